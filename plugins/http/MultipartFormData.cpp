/*
 * Collects form parts and turns them into one body that is read piece by piece. The append methods
 * write each part's headers at once and keep its bytes, or an open descriptor for a file.
 * takeStream then moves the parts into a MultipartStream, which adds the delimiters and the
 * trailer and copies from the parts as read is called. File contents are therefore never held in
 * memory whole, while their sizes are fixed when the part is added, so that the length is known
 * before sending.
 */
#include "plugins/http/MultipartFormData.h"

#include "base/Url.h"
#include "plugins/http/HttpFileSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

constexpr const char* kCRLF = "\r\n";

// Header values go between double quotes; a quote or line break inside would end the
// value early or start a new header, so those are escaped the way browsers do.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // The name `a"b` becomes `"a%22b"`. Other characters pass unchanged, the percent sign
        // included.
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace

// One part of the body, held through unique_ptr so that its descriptor has a single owner and is
// closed once, whether the part ends in the builder or in a stream.
struct MultipartFormData::Part {
    std::string headers; // header lines and the empty line, without the boundary
    Bytes data;
    int fd = -1; // a file body when >= 0
    std::uint64_t fileSize = 0;

    ~Part()
    {
        if (fd >= 0)
            ::close(fd);
    }
    std::uint64_t bodyLength() const { return fd >= 0 ? fileSize : data.size(); }
};

namespace {

// The body as a sequence of segments: in-memory text, in-memory bytes or a file range.
class MultipartStream final : public HttpBodyStream {
public:
    MultipartStream(std::string boundary, std::vector<std::unique_ptr<MultipartFormData::Part>> parts)
        : m_parts(std::move(parts))
    {
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            // The line break before "--" belongs to the delimiter and not to the preceding body,
            // so the first part goes without it. With boundary B the first delimiter is "--B"
            // CRLF, 5 bytes, and later ones take 7.
            const std::string delimiter = (i == 0 ? std::string() : std::string(kCRLF)) + "--" + boundary + kCRLF;
            m_heads.push_back(delimiter + m_parts[i]->headers);
        }
        m_trailer = std::string(kCRLF) + "--" + boundary + "--" + kCRLF;
        // Must add up exactly what read delivers, since length() announces this sum.
        for (std::size_t i = 0; i < m_parts.size(); ++i)
            m_length += m_heads[i].size() + m_parts[i]->bodyLength();
        m_length += m_trailer.size();
    }

    std::uint64_t length() const override { return m_length; }

    std::optional<std::size_t> read(std::uint8_t* buffer, std::size_t size) override
    {
        // Fills the buffer across as many segments as fit. A short count means that the end was
        // reached, 0 that nothing is left, and nullopt that a file could not be read.
        std::size_t copied = 0;
        while (copied < size) {
            // Segments: for part i, 2i is its head and 2i+1 its body; 2n is the trailer.
            const std::size_t segmentCount = m_parts.size() * 2 + 1;
            if (m_segment >= segmentCount)
                break;
            std::size_t available = 0;
            // With two parts there are five segments: 0 and 2 are heads, 1 and 3 bodies, 4 the
            // trailer.
            if (m_segment == segmentCount - 1) {
                available = copyText(m_trailer, buffer + copied, size - copied);
            } else if (m_segment % 2 == 0) {
                available = copyText(m_heads[m_segment / 2], buffer + copied, size - copied);
            } else {
                const auto& part = *m_parts[m_segment / 2];
                if (part.fd < 0) {
                    available = copyBytes(part.data.data(), part.data.size(), buffer + copied, size - copied);
                } else {
                    // Limited to the size recorded when the file was added, so bytes appended to
                    // the file since then are not sent.
                    const std::uint64_t left = part.fileSize - m_offset;
                    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size - copied));
                    if (want > 0) {
                        // pread takes its position from m_offset and leaves the descriptor's own
                        // offset alone, which is why rewind needs no seek.
                        const ssize_t got = ::pread(part.fd, buffer + copied, want, static_cast<off_t>(m_offset));
                        if (got < 0 && errno == EINTR)
                            continue;
                        // A file that shrank since it was added cannot fill its announced length.
                        if (got <= 0)
                            return std::nullopt;
                        available = static_cast<std::size_t>(got);
                        m_offset += available;
                    }
                    // Stands outside the check on want, so that an empty file also moves on to the
                    // next segment instead of looping forever.
                    if (m_offset == part.fileSize)
                        nextSegment();
                    copied += available;
                    continue;
                }
            }
            copied += available;
        }
        return copied;
    }

    bool rewind() override
    {
        // Resetting the position is enough to send the body again: heads, bytes and descriptors
        // are all kept until the stream is destroyed.
        m_segment = 0;
        m_offset = 0;
        return true;
    }

private:
    void nextSegment()
    {
        ++m_segment;
        m_offset = 0;
    }

    std::size_t copyText(const std::string& text, std::uint8_t* out, std::size_t room)
    {
        return copyBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out, room);
    }

    std::size_t copyBytes(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t room)
    {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size - m_offset, room));
        if (count)
            std::memcpy(out, data + m_offset, count);
        m_offset += count;
        // Also true at once for an empty body, which is thus passed over with nothing copied.
        if (m_offset == size)
            nextSegment();
        return count;
    }

    std::vector<std::unique_ptr<MultipartFormData::Part>> m_parts;
    std::vector<std::string> m_heads;
    std::string m_trailer;
    std::uint64_t m_length = 0;
    std::size_t m_segment = 0;
    std::uint64_t m_offset = 0;
};

} // namespace

MultipartFormData::MultipartFormData(std::string boundary)
    : m_boundary(std::move(boundary))
{
}

// Destructor and moves are defined here because unique_ptr needs the complete Part to delete it,
// and the header only declares that type.
MultipartFormData::~MultipartFormData() = default;
MultipartFormData::MultipartFormData(MultipartFormData&&) noexcept = default;
MultipartFormData& MultipartFormData::operator=(MultipartFormData&&) noexcept = default;

std::string MultipartFormData::makeBoundary()
{
    // One generator per thread, seeded on first use, so no lock is needed.
    static thread_local std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<std::uint32_t> distribution;
    // The text takes 9 + 8 + 8 = 25 characters and a terminator, which fits.
    char text[32];
    std::snprintf(text, sizeof text, "Boundary+%08X%08X", distribution(generator), distribution(generator));
    return text;
}

void MultipartFormData::appendPartWithFormData(Bytes data, const std::string& name)
{
    auto part = std::make_unique<Part>();
    // The second CRLF is the empty line that separates the headers from the body.
    part->headers = "Content-Disposition: form-data; name=" + quoted(name) + kCRLF + kCRLF;
    part->data = std::move(data);
    m_parts.push_back(std::move(part));
}

void MultipartFormData::appendPartWithFileData(Bytes data, const std::string& name, const std::string& fileName,
    const std::string& mimeType)
{
    auto part = std::make_unique<Part>();
    part->headers = "Content-Disposition: form-data; name=" + quoted(name) + "; filename=" + quoted(fileName) + kCRLF
        + "Content-Type: " + mimeType + kCRLF + kCRLF;
    part->data = std::move(data);
    m_parts.push_back(std::move(part));
}

bool MultipartFormData::appendPartWithFileURL(const std::string& fileUrl, const std::string& name, std::string& error,
    const NativePathLookup& nativePath)
{
    const auto url = Url::parse(fileUrl);
    if (!url || !url->isFileUrl()) {
        error = "Expected URL to be a file URL";
        return false;
    }
    std::string path = url->path();
    // The lookup may replace the path that is opened, but the messages and the file name sent
    // still come from the URL. Its own error text is dropped in favour of the general one.
    if (nativePath && !path.empty()) {
        auto found = nativePath(path);
        if (!found) {
            error = "File URL not reachable.";
            return false;
        }
        path = std::move(*found);
    }
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        error = "File URL not reachable.";
        return false;
    }
    // Tested before opening, because opening a named pipe for reading would block until a writer
    // appears, and a directory has no content to send.
    if (!S_ISREG(info.st_mode)) {
        error = "The file \"" + url->lastPathComponent() + "\" is not a regular file.";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "The file \"" + url->lastPathComponent() + "\" couldn't be opened: " + std::strerror(errno);
        return false;
    }
    const std::string fileName = url->lastPathComponent();
    auto part = std::make_unique<Part>();
    part->headers = "Content-Disposition: form-data; name=" + quoted(name) + "; filename=" + quoted(fileName) + kCRLF
        + "Content-Type: " + httpfiles::mimeTypeForFileName(fileName) + kCRLF + kCRLF;
    // From here the part owns the descriptor and closes it in its destructor.
    part->fd = fd;
    part->fileSize = static_cast<std::uint64_t>(info.st_size);
    m_parts.push_back(std::move(part));
    return true;
}

// Computes the length from the same pieces as MultipartStream's constructor, so a change to the
// delimiters must be made in both. With boundary B and one part of 50 header and 10 body bytes it
// is 9 + 5 + 50 + 10 = 74.
std::uint64_t MultipartFormData::contentLength() const
{
    if (m_parts.empty())
        return 0;
    const std::uint64_t delimiter = 2 + m_boundary.size() + 2; // "--" boundary CRLF
    std::uint64_t length = 2 + 2 + m_boundary.size() + 2 + 2; // CRLF "--" boundary "--" CRLF
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        length += (i == 0 ? 0 : 2) + delimiter + m_parts[i]->headers.size() + m_parts[i]->bodyLength();
    return length;
}

// Read contentLength() before this call, as it answers 0 afterwards. The boundary is copied, so
// contentType() stays usable for the request's header.
std::shared_ptr<HttpBodyStream> MultipartFormData::takeStream()
{
    auto stream = std::make_shared<MultipartStream>(m_boundary, std::move(m_parts));
    // A moved-from vector has no guaranteed content; clearing it makes the builder reliably empty.
    m_parts.clear();
    return stream;
}

} // namespace tsr
