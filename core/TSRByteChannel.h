#pragma once

#include "base/MemoryFile.h"
#include "base/Url.h"
#include "base/Value.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tsr {

// The byte path of the bridge: large byte buffers travel between the page and native code
// beside the script messages, as memory files, instead of as Base64 text inside them. The
// page side (js/tessara.js, through a channel the web view's content process offers the main
// frame) hands an argument's bytes over first and then posts its command with a reference
// { TSRType: "ArrayBuffer", transfer: <id> } in its place; the command queue puts the bytes
// back before the plugin sees the command. A large array-buffer result goes to the page the
// same way just before its callback script, whose message then holds the reference, and the
// page takes the bytes while the callback runs, so results keep their order. Plugins see
// byte buffers as always; pages that post Base64 themselves are served as before.
//
// Only the page the bridge serves can use it. The channel is offered to the main frame of
// the engine's web view alone; it opens only for a document whose origin is the one the
// engine serves, with an unguessable token per document; every id is taken once; and a new
// document, an ended content process or a closed engine drop everything of the last one.
// Owned by the host for its whole life; the engine's web view is its port to the page.
class TSRByteChannel {
public:
    // Array-buffer results smaller than this go as Base64 inside their callback script,
    // which costs less than a transfer. The page side has its own bound for arguments.
    static constexpr std::size_t kResultMinimum = 32 * 1024;
    // The most one transfer may carry, and the most the channel holds for a page at once:
    // what a single argument of a script message can carry as Base64 (the page's longest
    // string, 2^31 - 1 characters, in whole groups of four).
    static constexpr std::uint64_t kMaxBytes = (std::uint64_t { 0x7fffffff } / 4) * 3;

    // The web view the channel talks to. Main thread.
    class Port {
    public:
        virtual ~Port() = default;
        // The page side of a document that asked for the channel learns its token.
        virtual void sendToken(const std::string& documentId, const std::string& token) = 0;
        // A result's bytes, for the page to take under the id.
        virtual void sendResultBytes(const std::string& token, const std::string& id, MemoryFile file) = 0;
    };

    // One result's bytes on their way to the page.
    struct ResultTransfer {
        std::string token;
        std::string id;
        MemoryFile file;
    };

    // "scheme://host[:port]" in lower case, "file://" for file URLs: origins as the page
    // side reports them.
    static std::string originOf(const Url& url);
    // Ids of the page's transfers: 32 lower-case hexadecimal digits.
    static bool isTransferId(const std::string& id);

    // Main thread. The engine attaches its web view, with the origin it serves the page
    // from ("file://", "app://localhost"); nullptr detaches it and drops everything.
    void attach(Port* port, std::string servedOrigin);
    // Main thread. A new document committed in the main frame, or the content process ended
    // (no URL): the last document's token and bytes go.
    void pageChanged(const std::optional<Url>& committedURL);
    // Main thread. The page side of the current document asks for the channel. Answered with
    // a fresh token through the port when the committed page and the asking document both
    // have the served origin; refused with a log line otherwise.
    bool open(const std::string& documentId, const std::string& documentOrigin);
    // Main thread. Bytes the page sent ahead of a command. Refused (and logged) unless the
    // token is the current document's, the id is a new transfer id and the bytes fit.
    bool receive(const std::string& token, const std::string& id, MemoryFile file);
    // Main thread. The bytes the page sent under the id, once; nothing when there are none.
    std::optional<Bytes> take(const std::string& id);

    // Any thread. A result's bytes ready for the page: nothing when the page has not opened
    // the channel, the bytes are below kResultMinimum or above kMaxBytes, or no memory file
    // could be made (the result then goes as Base64).
    std::optional<ResultTransfer> prepareResult(const Bytes& bytes);
    // Main thread. Hands a prepared result to the page, unless the page has changed since.
    void deliver(ResultTransfer transfer);

    // What the channel holds from the page, for tests and the log.
    std::size_t pendingTransfers() const;
    std::uint64_t pendingBytes() const;
    bool isOpen() const;

private:
    void dropPage();

    mutable std::mutex m_lock;
    Port* m_port = nullptr;
    std::string m_servedOrigin;
    std::optional<std::string> m_committedOrigin;
    // The current document's token; empty while it has none.
    std::string m_token;
    std::map<std::string, MemoryFile> m_uploads;
    std::uint64_t m_uploadBytes = 0;
    std::uint64_t m_nextResult = 0;
};

} // namespace tsr
