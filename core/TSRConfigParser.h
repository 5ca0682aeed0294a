/*
 * Gathers plugins, preferences and start page while the XML parser reports elements, with the open
 * feature kept between callbacks so that each param is credited to the feature around it.
 */
#pragma once

#include "core/TSRPreferences.h"
#include "core/TSRXmlParser.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// Reads config.xml: plugin map, start-up plugins, preferences and start page.
class TSRConfigParser final : public TSRXmlParserDelegate {
public:
    void didStartElement(std::string_view name, const Attributes& attributes) override;
    void didEndElement(std::string_view name) override;
    void parseErrorOccurred(long line, long column) override;

    const std::map<std::string, std::string>& pluginsDict() const { return m_pluginsDict; }
    const TSRPreferences& settings() const { return m_settings; }
    const std::vector<std::string>& startupPluginNames() const { return m_startupPluginNames; }
    const std::optional<std::string>& startPage() const { return m_startPage; }
    // Set after a parse error: line and column.
    std::optional<std::pair<long, long>> parseError() const { return m_parseError; }

private:
    std::map<std::string, std::string> m_pluginsDict;
    TSRPreferences m_settings;
    // Lowercased names in document order; a name can appear twice when both onload forms hold.
    std::vector<std::string> m_startupPluginNames;
    std::optional<std::string> m_startPage;
    // Set from a feature's start to its end; while it is empty, params are ignored.
    std::optional<std::string> m_currentFeature;
    std::optional<std::pair<long, long>> m_parseError;
};

} // namespace tsr
