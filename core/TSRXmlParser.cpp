#include "core/TSRXmlParser.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include <expat.h>

namespace tsr {

namespace {

struct ExpatParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<XML_ParserStruct, ExpatParserDeleter>;

// Expat calls back through C; a delegate that throws must not unwind through it. The
// callbacks stop the parser instead and the exception is rethrown once expat has returned.
struct ParseContext {
    XML_Parser parser;
    TSRXmlParserDelegate& delegate;
    std::exception_ptr failure;
};

template <typename Function> void guarded(ParseContext& context, Function&& function)
{
    if (context.failure)
        return;
    try {
        function();
    } catch (...) {
        context.failure = std::current_exception();
        XML_StopParser(context.parser, XML_FALSE);
    }
}

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto& context = *static_cast<ParseContext*>(userData);
    guarded(context, [&] {
        TSRXmlParserDelegate::Attributes map;
        for (const XML_Char** attribute = attributes; attribute && attribute[0]; attribute += 2)
            map.emplace(attribute[0], attribute[1]);
        context.delegate.didStartElement(name, map);
    });
}

void XMLCALL endElement(void* userData, const XML_Char* name)
{
    auto& context = *static_cast<ParseContext*>(userData);
    guarded(context, [&] { context.delegate.didEndElement(name); });
}

// Expat takes at most INT_MAX bytes per call, so very large documents go in slices.
constexpr std::size_t kSliceSize = 1 << 24;

} // namespace

bool parseXml(std::string_view document, TSRXmlParserDelegate& delegate)
{
    // Namespace processing stays off: element names arrive as written, prefix included.
    ExpatParser parser(XML_ParserCreate(nullptr));
    if (!parser)
        return false;

    ParseContext context { parser.get(), delegate, nullptr };
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), startElement, endElement);

    delegate.parserDidStartDocument();

    bool ok = true;
    std::size_t offset = 0;
    do {
        std::size_t length = std::min(kSliceSize, document.size() - offset);
        bool isFinal = offset + length == document.size();
        if (XML_Parse(parser.get(), document.data() + offset, static_cast<int>(length), isFinal) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        offset += length;
    } while (offset < document.size());

    if (context.failure)
        std::rethrow_exception(context.failure);

    if (!ok) {
        // Expat counts lines from 1 and columns from 0; both are reported from 1, the way
        // an editor shows them.
        delegate.parseErrorOccurred(static_cast<long>(XML_GetCurrentLineNumber(parser.get())),
            static_cast<long>(XML_GetCurrentColumnNumber(parser.get())) + 1);
        return false;
    }

    delegate.parserDidEndDocument();
    return true;
}

bool parseXmlFile(const std::filesystem::path& file, TSRXmlParserDelegate& delegate)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return false;
    std::string document((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return false;
    return parseXml(document, delegate);
}

} // namespace tsr
