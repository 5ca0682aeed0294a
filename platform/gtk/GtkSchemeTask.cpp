/*
 * Answers one WebKit custom scheme request from pieces delivered over time. The response details
 * and body chunks are stored in members, and didFinish turns them into one in-memory stream for
 * WebKit. m_done is set by the first didFinish or didFailWithError; later deliveries are ignored,
 * so the request is answered once.
 */
#include "platform/gtk/GtkSchemeTask.h"

#include "base/Log.h"
#include "base/Owned.h"

#include <libsoup/soup.h>

namespace tsr::gtk {

// Holds a reference so the request can be answered after WebKit's callback has returned. A URL
// that does not parse leaves m_url as default constructed.
GtkSchemeTask::GtkSchemeTask(WebKitURISchemeRequest* request)
    : m_request(GObjectPtr<WebKitURISchemeRequest>::retain(request))
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (auto url = Url::parse(uri ? uri : ""))
        m_url = *url;
}

GtkSchemeTask::~GtkSchemeTask()
{
    // A request left unanswered would keep the page waiting for ever.
    if (!m_done)
        didFailWithError("the request was not answered");
}

std::string GtkSchemeTask::httpMethod() const
{
    const char* method = webkit_uri_scheme_request_get_http_method(m_request.get());
    return method ? method : "GET";
}

std::optional<std::string> GtkSchemeTask::requestHeader(const std::string& name) const
{
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(m_request.get());
    if (!headers)
        return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void GtkSchemeTask::didReceiveResponse(int status, const std::string& contentType,
    const std::map<std::string, std::string>& headers, std::optional<std::uint64_t> expectedLength)
{
    if (m_done)
        return;
    m_haveResponse = true;
    m_status = status;
    m_contentType = contentType;
    m_headers = headers;
    // The expected length only reserves memory; the length given to WebKit is counted from the
    // bytes received.
    if (expectedLength)
        m_body.reserve(static_cast<std::size_t>(*expectedLength));
}

void GtkSchemeTask::didReceiveData(const std::uint8_t* data, std::size_t size)
{
    if (m_done)
        return;
    // Copied, so the caller may reuse its buffer after the call.
    m_body.insert(m_body.end(), data, data + size);
}

void GtkSchemeTask::didFinish()
{
    if (m_done)
        return;
    m_done = true;
    // The body moves to the heap without copying its bytes, and the GBytes deletes the vector when
    // its last reference goes. The stream holds a reference of its own, which is why bytes can be
    // reset below once the length is read.
    auto* buffer = new std::vector<std::uint8_t>(std::move(m_body));
    GBytesPtr bytes(g_bytes_new_with_free_func(buffer->data(), buffer->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, buffer));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    bytes.reset();

    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    if (!m_contentType.empty())
        webkit_uri_scheme_response_set_content_type(response.get(), m_contentType.c_str());
    // Status 0 is a plain response: only a type and a length, no HTTP status or headers.
    if (m_haveResponse && m_status > 0) {
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(m_status), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : m_headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The response takes over the headers.
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(m_request.get(), response.get());
}

// Body data gathered so far is not sent: WebKit receives just the error.
void GtkSchemeTask::didFailWithError(const std::string& message)
{
    if (m_done)
        return;
    m_done = true;
    GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, message.c_str()));
    webkit_uri_scheme_request_finish_error(m_request.get(), error.get());
}

} // namespace tsr::gtk
