#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tsr {

// Receives the events of an XML parse, in document order.
class TSRXmlParserDelegate {
public:
    using Attributes = std::map<std::string, std::string, std::less<>>;
    virtual ~TSRXmlParserDelegate() = default;
    virtual void parserDidStartDocument() { }
    virtual void didStartElement(std::string_view name, const Attributes& attributes) = 0;
    virtual void didEndElement(std::string_view name) { (void)name; }
    virtual void parserDidEndDocument() { }
    // Line and column of the first error; the parse stops there.
    virtual void parseErrorOccurred(long line, long column) = 0;
};

// Event-driven parse of a whole document; returns false after reporting an error.
bool parseXml(std::string_view document, TSRXmlParserDelegate& delegate);
// Reads the file and parses it; false (without events) when the file cannot be read.
bool parseXmlFile(const std::filesystem::path& file, TSRXmlParserDelegate& delegate);

} // namespace tsr
