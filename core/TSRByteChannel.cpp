/*
 * Moves byte buffers between the page and native code under a token that belongs to one document.
 * Uploads wait in a map until a command takes them by id, and results go out through the port.
 * Nothing moves before open has issued a token; attach and pageChanged clear it together with the
 * waiting uploads. One mutex guards this state because results may be prepared on any thread,
 * while port calls, file reads and file copies happen after it is released.
 */
#include "core/TSRByteChannel.h"

#include "base/Assertions.h"
#include "base/Log.h"
#include "base/RandomToken.h"
#include "base/Text.h"

namespace tsr {

std::string TSRByteChannel::originOf(const Url& url)
{
    std::string origin = toLower(url.scheme()) + "://";
    if (url.isFileUrl())
        return origin;
    origin += toLower(url.host());
    if (auto port = url.port())
        origin += ":" + std::to_string(*port);
    return origin;
}

bool TSRByteChannel::isTransferId(const std::string& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void TSRByteChannel::attach(Port* port, std::string servedOrigin)
{
    TSR_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    m_port = port;
    m_servedOrigin = std::move(servedOrigin);
    // With no committed origin, open refuses until pageChanged reports a page for the new port.
    m_committedOrigin.reset();
    dropPage();
}

// Callers hold m_lock. m_nextResult keeps counting, so a page change does not bring result ids
// back into use.
void TSRByteChannel::dropPage()
{
    m_token.clear();
    m_uploads.clear();
    m_uploadBytes = 0;
}

void TSRByteChannel::pageChanged(const std::optional<Url>& committedURL)
{
    TSR_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    if (committedURL)
        m_committedOrigin = originOf(*committedURL);
    else
        m_committedOrigin.reset();
    dropPage();
}

bool TSRByteChannel::open(const std::string& documentId, const std::string& documentOrigin)
{
    TSR_ASSERT_MAIN_THREAD();
    Port* port = nullptr;
    std::string token;
    {
        std::lock_guard lock(m_lock);
        if (!m_port || m_servedOrigin.empty())
            return false;
        // An absent committed origin compares unequal to any string, so a channel without a
        // committed page is refused here too.
        if (!isTransferId(documentId) || m_committedOrigin != m_servedOrigin || documentOrigin != m_servedOrigin) {
            logf("ERROR: The byte path is not opened for a page of {} (document {}); the bridge serves {}",
                cutForLog(m_committedOrigin.value_or("no committed page")), cutForLog(documentOrigin), m_servedOrigin);
            return false;
        }
        // The token is made before dropPage runs, so a failure leaves the earlier token and its
        // uploads in place.
        token = randomToken();
        if (token.empty()) {
            logLine("ERROR: The byte path has no random source for its token; byte buffers travel as Base64");
            return false;
        }
        // A document that asks again (a page restored from the back-forward cache) starts
        // afresh: what was sent under its last token is no longer claimed by anyone.
        dropPage();
        m_token = token;
        port = m_port;
    }
    // Called without the lock, so a port that calls back into the channel does not block on the
    // mutex its own thread holds.
    port->sendToken(documentId, token);
    return true;
}

bool TSRByteChannel::receive(const std::string& token, const std::string& id, MemoryFile file)
{
    TSR_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    // The first check that fails gives the logged reason. The size limit covers what is still
    // waiting: kMaxBytes is 1,610,612,733, so a page already holding 1,000,000,000 bytes can add
    // 610,612,733 at most. Neither term exceeds the limit when they are added, so the 64-bit sum
    // cannot wrap.
    const char* refusal = nullptr;
    if (m_token.empty() || !sameToken(token, m_token))
        refusal = "its token is not the current page's";
    else if (!isTransferId(id))
        refusal = "its id is malformed";
    else if (m_uploads.count(id))
        refusal = "its id was used before";
    else if (file.size() > kMaxBytes || m_uploadBytes + file.size() > kMaxBytes)
        refusal = "the page would hold more than the bridge takes";
    if (refusal) {
        logf("ERROR: Refusing {} bytes from the page: {}", file.size(), refusal);
        return false;
    }
    m_uploadBytes += file.size();
    m_uploads.emplace(id, std::move(file));
    return true;
}

std::optional<Bytes> TSRByteChannel::take(const std::string& id)
{
    TSR_ASSERT_MAIN_THREAD();
    std::optional<MemoryFile> file;
    {
        std::lock_guard lock(m_lock);
        auto found = m_uploads.find(id);
        if (found == m_uploads.end())
            return std::nullopt;
        // The file leaves the map before it is read, so a failed read also uses up the id and
        // frees its share of the total.
        file = std::move(found->second);
        m_uploads.erase(found);
        m_uploadBytes -= file->size();
    }
    auto bytes = file->read();
    if (!bytes)
        logf("ERROR: The {} bytes the page sent could not be read", file->size());
    return bytes;
}

std::optional<TSRByteChannel::ResultTransfer> TSRByteChannel::prepareResult(const Bytes& bytes)
{
    // Both bounds are inclusive: 32,767 bytes are declined and 32,768 are accepted.
    if (bytes.size() < kResultMinimum || bytes.size() > kMaxBytes)
        return std::nullopt;
    ResultTransfer transfer;
    {
        std::lock_guard lock(m_lock);
        if (!m_port || m_token.empty())
            return std::nullopt;
        transfer.token = m_token;
        // Counted up under the lock, so results prepared at the same time on several threads get
        // different ids, starting with "1".
        transfer.id = std::to_string(++m_nextResult);
    }
    // The copy into the file happens on the caller's thread, outside the lock.
    auto file = MemoryFile::withBytes(bytes.data(), bytes.size());
    if (!file)
        return std::nullopt;
    transfer.file = std::move(*file);
    return transfer;
}

void TSRByteChannel::deliver(ResultTransfer transfer)
{
    TSR_ASSERT_MAIN_THREAD();
    Port* port = nullptr;
    {
        std::lock_guard lock(m_lock);
        // A result prepared for an earlier document is dropped with its file.
        if (!m_port || m_token.empty() || !sameToken(transfer.token, m_token))
            return;
        port = m_port;
    }
    port->sendResultBytes(transfer.token, transfer.id, std::move(transfer.file));
}

std::size_t TSRByteChannel::pendingTransfers() const
{
    std::lock_guard lock(m_lock);
    return m_uploads.size();
}

std::uint64_t TSRByteChannel::pendingBytes() const
{
    std::lock_guard lock(m_lock);
    return m_uploadBytes;
}

bool TSRByteChannel::isOpen() const
{
    std::lock_guard lock(m_lock);
    return !m_token.empty();
}

} // namespace tsr
