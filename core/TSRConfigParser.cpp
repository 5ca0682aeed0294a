#include "core/TSRConfigParser.h"

#include "base/Log.h"

namespace tsr {

namespace {

const std::string* attribute(const TSRXmlParserDelegate::Attributes& attributes, std::string_view name)
{
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

} // namespace

void TSRConfigParser::didStartElement(std::string_view name, const Attributes& attributes)
{
    if (name == "preference") {
        // A preference needs a name to be looked up by and a value to give; an element
        // lacking either says nothing usable and is skipped, so reads of that key fall back
        // to their defaults (and a boolean read logs that it did).
        const std::string* preferenceName = attribute(attributes, "name");
        const std::string* value = attribute(attributes, "value");
        if (preferenceName && value)
            m_settings.setTessaraSetting(*value, *preferenceName);
        return;
    }

    if (name == "feature") {
        // A feature without a name cannot be mapped to a service. It opens no feature, so
        // its params are ignored like params outside any feature rather than being credited
        // to a feature read earlier.
        const std::string* featureName = attribute(attributes, "name");
        if (featureName)
            m_currentFeature = toLower(*featureName);
        else
            m_currentFeature.reset();
        return;
    }

    if (name == "param") {
        if (!m_currentFeature)
            return;
        const std::string* paramNameAttribute = attribute(attributes, "name");
        const std::string* value = attribute(attributes, "value");
        std::string paramName = paramNameAttribute ? toLower(*paramNameAttribute) : std::string();

        if (paramName == "ios-package" && value)
            m_pluginsDict[*m_currentFeature] = *value;

        // The "onload" param and the onload attribute are two independent ways to mark a
        // feature for start-up; each one that holds lists it, and the registry creates a
        // plugin listed twice only once.
        if (paramName == "onload" && value && *value == "true")
            m_startupPluginNames.push_back(*m_currentFeature);
        const std::string* onload = attribute(attributes, "onload");
        if (onload && toLower(*onload) == "true")
            m_startupPluginNames.push_back(*m_currentFeature);
        return;
    }

    if (name == "content") {
        // A content element without src clears the start page, so the host uses its default.
        const std::string* src = attribute(attributes, "src");
        if (src)
            m_startPage = *src;
        else
            m_startPage.reset();
    }
}

void TSRConfigParser::didEndElement(std::string_view name)
{
    if (name == "feature")
        m_currentFeature.reset();
}

void TSRConfigParser::parseErrorOccurred(long line, long column)
{
    m_parseError = std::make_pair(line, column);
    logf("config.xml parse error line {} col {}", line, column);
}

} // namespace tsr
