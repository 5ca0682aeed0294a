#pragma once

#include "base/Value.h"
#include "plugins/http/HttpError.h"
#include "plugins/http/HttpRequestSerializer.h"
#include "plugins/http/HttpResponseSerializer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsr {

class DownloadFile;
class HttpClient;
class HttpTask;
class HttpTrustSettings;
class MultipartFormData;

// The settings of one request (its "session"): request and response serialisers, trust
// settings, redirect rule. Starts the request on the plugin's HTTP client and calls back
// on the main queue. Each request action makes a manager of its own.
class HttpSessionManager {
public:
    using Success = std::function<void(HttpTask& task, std::optional<Value> responseObject)>;
    using Failure = std::function<void(HttpTask& task, const HttpError& error)>;

    // The manager's default request serialiser is the plain (form) one with these headers.
    HttpSessionManager(std::weak_ptr<HttpClient> client, HttpHeaders defaultHeaders);

    HttpRequestSerializer& requestSerializer() { return *m_requestSerializer; }
    void setRequestSerializer(std::unique_ptr<HttpRequestSerializer> serializer);
    void setResponseSerializer(std::shared_ptr<const HttpResponseSerializer> serializer);
    // The trust settings consulted at each handshake; without them a request gets the
    // default evaluation and presents no client certificate.
    void setTrustSettings(std::shared_ptr<HttpTrustSettings> trust) { m_trust = std::move(trust); }
    void setFollowsRedirects(bool follow) { m_followRedirects = follow; }

    // These answer a serialisation error when the parameters cannot be encoded (or the
    // client has gone); the request is then not started.
    Result<std::shared_ptr<HttpTask>> dataTask(const std::string& method, const std::string& url, const Value* parameters,
        Success success, Failure failure);
    Result<std::shared_ptr<HttpTask>> multipartTask(const std::string& method, const std::string& url,
        const std::function<Result<void>(MultipartFormData&)>& block, Success success, Failure failure);
    // The body goes to the file; success receives no response object.
    Result<std::shared_ptr<HttpTask>> downloadTask(const std::string& url, std::shared_ptr<DownloadFile> file,
        Success success, Failure failure);

    // Cancels every task of this manager that has not completed.
    void invalidateSessionCancelingTasks();

private:
    Result<std::shared_ptr<HttpTask>> start(Result<HttpRequest> request, std::shared_ptr<DownloadFile> file, Success success,
        Failure failure);

    std::weak_ptr<HttpClient> m_client;
    std::unique_ptr<HttpRequestSerializer> m_requestSerializer;
    std::shared_ptr<const HttpResponseSerializer> m_responseSerializer;
    std::shared_ptr<HttpTrustSettings> m_trust;
    bool m_followRedirects = true;
    std::vector<std::weak_ptr<HttpTask>> m_tasks;
};

} // namespace tsr
