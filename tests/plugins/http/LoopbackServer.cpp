#include "LoopbackServer.h"

#include "TestPki.h"
#include "base/Base64.h"
#include "base/Text.h"
#include "base/Value.h"

#include <chrono>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace tsr::testing {

namespace {

// Reads two digits per byte, so "c3a9" gives the bytes 0xC3 and 0xA9. A single digit left at the
// end is ignored, and an empty string gives no bytes.
Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

Value headersOf(const httplib::Request& request)
{
    Value headers = Value::object();
    for (const auto& [name, value] : request.headers) {
        // Lower-case names so tests can look fields up; repeated fields keep every value.
        std::string lower = name;
        // The cast to unsigned char matters: std::tolower is undefined for the negative values a
        // plain char can hold.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Values of a repeated field are joined by a line feed, which cannot occur inside a header
        // value: "X-A: 1" and "x-a: 2" become "x-a" with "1\n2".
        if (headers.contains(lower))
            headers[lower] = headers[lower].get<std::string>() + "\n" + value;
        else
            headers[lower] = value;
    }
    return headers;
}

void echo(const httplib::Request& request, httplib::Response& response, const std::string& body)
{
    // The body is sent as Base64 because it may hold bytes that are not valid UTF-8 and could not
    // stand in a JSON string.
    Value answer = {
        { "method", request.method },
        { "path", request.path },
        { "headers", headersOf(request) },
        { "body", base64::encode(body) },
    };
    response.set_content(answer.dump(), "application/json");
}

} // namespace

// For the HTTPS kinds identity must not be null, and HttpsRequiringClientCertificate needs
// clientIssuer as well; Kind::Http uses none of the three certificate arguments.
LoopbackServer::LoopbackServer(Kind kind, const TestIdentity* identity, std::vector<const TestIdentity*> chain,
    const TestIdentity* clientIssuer)
{
    if (kind == Kind::Http) {
        m_server = std::make_unique<httplib::Server>();
    } else {
        m_https = true;
        // httplib calls this setup function inside the SSLServer constructor, so capturing the
        // parameters by reference is enough.
        m_server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
            SSL_CTX_use_certificate(&context, identity->certificate());
            SSL_CTX_use_PrivateKey(&context, identity->key());
            // The add1 form takes its own reference to the certificate, so the identities keep
            // theirs. These certificates are sent after the server's own, in the order of the
            // vector.
            for (const auto* certificate : chain)
                SSL_CTX_add1_chain_cert(&context, certificate->certificate());
            if (kind == Kind::HttpsRequiringClientCertificate) {
                // SSL_CTX_set_cert_store() takes over this reference, so the store is not freed
                // here; the context frees it at its own end.
                X509_STORE* store = X509_STORE_new();
                X509_STORE_add_cert(store, clientIssuer->certificate());
                SSL_CTX_set_cert_store(&context, store);
                // VERIFY_PEER alone would ask for a certificate but accept a client that sends
                // none; the second flag makes the handshake fail in that case.
                SSL_CTX_set_verify(&context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
            }
            return true;
        });
    }
    // Accepted sockets inherit it from the listening one: without it the server's separate
    // header and body writes meet the client's delayed acknowledgement (40 ms each).
    m_server->set_tcp_nodelay(true);
    // Runs before the route lookup, so requests that match no route are counted too. Returning
    // Unhandled passes the request on to the normal routing.
    m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        ++m_requests;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding here rather than in start() makes the port known early, so a test can build URLs, or
    // routes that contain them, before the server runs.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("no loopback port");
}

LoopbackServer::~LoopbackServer()
{
    // Has to come before stop() and join(): a /slow handler looks at this flag every 5 ms, and
    // without it the join would wait out the handler's full delay.
    stopping = true;
    m_server->stop();
    // The thread is not joinable if start() was never called, and join() would then throw.
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::start()
{
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Connections are accepted from the bind on; the accept loop runs as soon as the thread
    // is scheduled. Waiting for it keeps the first request's timing out of the tests.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::url(const std::string& path, const std::string& host) const
{
    return std::string(m_https ? "https://" : "http://") + host + ":" + std::to_string(m_port) + path;
}

std::string LoopbackServer::redirectTo(const std::string& target) const
{
    // The target travels as a single query value. An unencoded "&" in it would end the url
    // parameter early, and the redirect would lead to a shortened address.
    return url("/redirect-to?url=" + text::percentEncode(target, "-._~"));
}

// Routes:
//   /text                 "hello" as text/plain; charset=utf-8
//   /echo                 any method: the request's method, path, headers and Base64 body as JSON
//   /upload               the parsed multipart files as JSON
//   /status/<n>           status n with the body "status <n> body"
//   /redirect             GET or POST: 302 to /text
//   /redirect-to?url=<u>  GET: 302 to u
//   /slow?ms=<n>          GET or POST: answers after n milliseconds
//   /expect?header=<h>&value=<v>
//                         GET or POST: 200 "ok" when the request carries header h with value
//                         v, 412 otherwise
//   /bytes?hex=..&type=.. the given bytes with the given Content-Type
//   /nocontent            204 without a body
//   /download?size=<n>    n bytes (i % 251), streamed
//   /headers              mixed-case and repeated header fields
//   /client               the subject of the client certificate, if any
void LoopbackServer::installStandardRoutes()
{
    auto& s = *m_server;
    s.Get("/text", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello", "text/plain; charset=utf-8");
    });
    // With a ContentReader handler httplib leaves request.body empty and hands over the body in
    // pieces, so they are put together here before the echo.
    auto echoWithBody = [](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* data, size_t length) {
            body.append(data, length);
            return true;
        });
        echo(request, response, body);
    };
    // For handlers without a reader httplib has already read any body into request.body.
    auto echoPlain = [](const httplib::Request& request, httplib::Response& response) { echo(request, response, request.body); };
    s.Get("/echo", echoPlain);
    s.Post("/echo", echoWithBody);
    s.Put("/echo", echoWithBody);
    s.Patch("/echo", echoWithBody);
    s.Delete("/echo", echoPlain);
    s.Options("/echo", echoPlain);
    s.Post("/upload", [](const httplib::Request& request, httplib::Response& response) {
        Value files = Value::array();
        for (const auto& [key, file] : request.files) {
            files.push_back({ { "name", file.name }, { "filename", file.filename }, { "type", file.content_type },
                { "content", base64::encode(file.content) } });
        }
        response.set_content(Value({ { "files", files } }).dump(), "application/json");
    });
    // The pattern admits digits only, so "/status/404" yields status 404 and the body "status 404
    // body".
    s.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content("status " + std::string(request.matches[1]) + " body", "text/plain");
    });
    auto redirect = [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/text");
        response.set_content("moved", "text/plain");
    };
    s.Get("/redirect", redirect);
    s.Post("/redirect", redirect);
    s.Get("/redirect-to", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", request.get_param_value("url"));
        response.set_content("moved", "text/plain");
    });
    auto slow = [this](const httplib::Request& request, httplib::Response& response) {
        // Without an ms parameter the delay is one second.
        const int ms = request.has_param("ms") ? std::stoi(request.get_param_value("ms")) : 1000;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Sleeps in short steps instead of once, so that a stopping server gets its thread back
        // quickly; the answer is then sent early.
        while (std::chrono::steady_clock::now() < until && !stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content("slow done", "text/plain");
    };
    s.Get("/slow", slow);
    s.Post("/slow", slow);
    auto expect = [](const httplib::Request& request, httplib::Response& response) {
        const std::string header = request.get_param_value("header");
        // has_header() is needed because get_header_value() gives an empty string for an absent
        // field, which would equal an empty or absent value parameter.
        const bool carried = request.has_header(header) && request.get_header_value(header) == request.get_param_value("value");
        response.status = carried ? 200 : 412;
        response.set_content(carried ? "ok" : "header missing", "text/plain");
    };
    s.Get("/expect", expect);
    s.Post("/expect", expect);
    s.Get("/bytes", [](const httplib::Request& request, httplib::Response& response) {
        const Bytes bytes = fromHex(request.get_param_value("hex"));
        // An optional status parameter replaces the 200, which lets a test pair chosen bytes with
        // an error status.
        response.status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 200;
        // Built from iterators, so zero bytes in the content do not cut it short.
        response.set_content(std::string(bytes.begin(), bytes.end()), request.get_param_value("type").c_str());
    });
    s.Get("/nocontent", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    s.Get("/download", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t size = std::stoull(request.get_param_value("size"));
        // httplib calls the provider again with a growing offset until size bytes have been sent,
        // so a large download is never held in memory whole.
        response.set_content_provider(size, "application/octet-stream",
            [](size_t offset, size_t length, httplib::DataSink& sink) {
                std::string chunk(std::min<size_t>(length, 64 * 1024), '\0');
                // The value depends on the position in the whole download, not in the chunk. A
                // second chunk at offset 65536 starts with 65536 % 251 = 25, right after the 24
                // that ended the first, so lost or swapped chunks show up as a break in the
                // pattern.
                for (size_t i = 0; i < chunk.size(); ++i)
                    chunk[i] = static_cast<char>((offset + i) % 251);
                sink.write(chunk.data(), chunk.size());
                return true;
            });
    });
    s.Get("/headers", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Mixed-Case", "Value");
        response.set_header("Set-Cookie", "a=1");
        // set_header() adds a field rather than replacing one, so the response carries two
        // Set-Cookie lines.
        response.set_header("Set-Cookie", "b=2");
        response.set_content("{}", "application/json");
    });
    s.Get("/client", [](const httplib::Request& request, httplib::Response& response) {
        std::string subject = "none";
        // request.ssl is null on a plain HTTP connection, and the answer then stays "none", as it
        // does when the client presented no certificate.
        if (request.ssl) {
            // The get1 form returns a reference of its own, which X509_free() below gives back.
            if (X509* peer = SSL_get1_peer_certificate(request.ssl)) {
                char buffer[256] = {};
                // Writes at most the buffer's size including the closing zero, so a very long
                // subject is cut.
                X509_NAME_oneline(X509_get_subject_name(peer), buffer, sizeof buffer);
                subject = buffer;
                X509_free(peer);
            }
        }
        response.set_content(subject, "text/plain");
    });
}

} // namespace tsr::testing
