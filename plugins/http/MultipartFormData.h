#pragma once

#include "base/Result.h"
#include "base/Value.h"
#include "plugins/http/HttpRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// Builds a multipart/form-data body. Parts are kept as written headers plus either bytes or
// an open file, and streamed when the request is sent:
//
//   --boundary CRLF headers CRLF bytes  (CRLF --boundary CRLF headers CRLF bytes)*  CRLF --boundary-- CRLF
class MultipartFormData {
public:
    explicit MultipartFormData(std::string boundary = makeBoundary());
    ~MultipartFormData();
    MultipartFormData(MultipartFormData&&) noexcept;
    MultipartFormData& operator=(MultipartFormData&&) noexcept;

    // "Boundary+" and two random 32-bit numbers as eight upper-case hexadecimal digits each.
    static std::string makeBoundary();

    const std::string& boundary() const { return m_boundary; }
    std::string contentType() const { return "multipart/form-data; boundary=" + m_boundary; }

    void appendPartWithFormData(Bytes data, const std::string& name);
    void appendPartWithFileData(Bytes data, const std::string& name, const std::string& fileName, const std::string& mimeType);
    // Appends the file a file URL names under its last path component and the MIME type of
    // its extension. False with a reason when the URL is not a file URL ("Expected URL to be
    // a file URL"), the file is missing ("File URL not reachable.") or cannot be read.
    // `nativePath`, when given, says where the URL's path leads (a path in one of the file
    // plugin's folders is read beneath it); its error makes the file unreachable.
    using NativePathLookup = std::function<Result<std::string>(const std::string& path)>;
    bool appendPartWithFileURL(const std::string& fileUrl, const std::string& name, std::string& error,
        const NativePathLookup& nativePath = {});

    bool empty() const { return m_parts.empty(); }
    std::size_t partCount() const { return m_parts.size(); }
    std::uint64_t contentLength() const;
    // The body as a stream; the builder is left empty.
    std::shared_ptr<HttpBodyStream> takeStream();

    struct Part;

private:
    std::string m_boundary;
    std::vector<std::unique_ptr<Part>> m_parts;
};

} // namespace tsr
