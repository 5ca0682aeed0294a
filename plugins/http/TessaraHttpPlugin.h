#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/http/HttpHeaders.h"
#include "plugins/http/HttpSessionManager.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

class ClientCredential;
class DisplayScaleSource;
class HttpClient;
class HttpTask;
class HttpTrustSettings;
class SecurityPolicy;
struct HttpError;
struct HttpURLResponse;

// Native HTTP(S) requests for page scripts: the data requests (post, put, patch, get,
// delete, head, options), file uploads and downloads, abort by request id, and the
// plugin-wide server-trust mode and client certificate.
//
// Requests run on the plugin's HTTP client (libcurl's multi interface driven by the main
// loop); their callbacks, `reqDict` and every result are on the main thread. Each request
// is independent; cookies are neither stored nor sent natively.
class TessaraHttpPlugin final : public TSRPlugin {
public:
    // Asks the platform for a display-scale source (see DisplayScaleSource).
    explicit TessaraHttpPlugin(const TSRPluginCreation& creation);
    ~TessaraHttpPlugin() override;

    std::string className() const override { return "TessaraHttpPlugin"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void dispose() override;

    void post(const TSRInvokedUrlCommand& command);
    void put(const TSRInvokedUrlCommand& command);
    void patch(const TSRInvokedUrlCommand& command);
    void get(const TSRInvokedUrlCommand& command);
    void delete_(const TSRInvokedUrlCommand& command);
    void head(const TSRInvokedUrlCommand& command);
    void options(const TSRInvokedUrlCommand& command);
    void uploadFiles(const TSRInvokedUrlCommand& command);
    void downloadFile(const TSRInvokedUrlCommand& command);
    void abort(const TSRInvokedUrlCommand& command);
    void setServerTrustMode(const TSRInvokedUrlCommand& command);
    void setClientAuthMode(const TSRInvokedUrlCommand& command);

    std::shared_ptr<const SecurityPolicy> securityPolicy() const;
    std::shared_ptr<const ClientCredential> x509Credential() const;
    // Requests that may still be aborted.
    std::size_t trackedRequestCount() const { return m_reqDict.size(); }

    // The page's status number for an error without a response.
    static int getStatusCode(const HttpError& error);
    // Header names lower-cased; repeated fields joined with ", ".
    static Value copyHeaderFields(const HttpHeaders& headers);

    static void handleSuccess(Value& dictionary, const std::optional<HttpURLResponse>& response, const std::optional<Value>& data);
    static void handleError(Value& dictionary, const std::optional<HttpURLResponse>& response, const HttpError& error);

private:
    // How a request's session is set up, and how its completion answers the page.
    struct SessionOptions;
    struct Completion;
    using Success = HttpSessionManager::Success;
    using Failure = HttpSessionManager::Failure;

    void executeRequestWithData(const TSRInvokedUrlCommand& command, const std::string& method);
    void executeRequestWithoutData(const TSRInvokedUrlCommand& command, const std::string& method);

    // Every request action takes the request headers at `headersIndex` and, from
    // `connectTimeoutIndex` on, the connect timeout, the read timeout and the redirect flag.
    static SessionOptions readSessionOptions(const TSRInvokedUrlCommand& command, std::size_t headersIndex,
        std::size_t connectTimeoutIndex);
    std::shared_ptr<HttpSessionManager> makeSessionManager();
    // A new session manager set up as the options say.
    std::shared_ptr<HttpSessionManager> sessionManagerFor(const SessionOptions& options);
    // Starts the request's activity, then the task that `start` makes with the completion's
    // callbacks, and tracks it by request id. A request that cannot be built is answered
    // with the exception.
    void startRequest(Completion completion, const std::function<Result<std::shared_ptr<HttpTask>>(Success, Failure)>& start);
    void setRequestSerializer(const std::string& name, HttpSessionManager& manager);
    void setupAuthChallengeBlock(HttpSessionManager& manager);
    void setRequestHeaders(const Value& headers, HttpSessionManager& manager);
    void setTimeout(double timeout, HttpSessionManager& manager);
    void setRedirect(bool follow, HttpSessionManager& manager);
    void setResponseSerializer(const std::string& responseType, HttpSessionManager& manager);

    void addRequest(const Value& requestId, const std::shared_ptr<HttpTask>& task);
    // Untracks the id; with a task given, only when the id still names that task.
    void removeRequest(const Value& requestId, const HttpTask* task = nullptr);
    void handleException(const Value& userInfo, const TSRInvokedUrlCommand& command);

    std::shared_ptr<HttpClient> client();
    const HttpHeaders& defaultHeaders();
    std::filesystem::path bundlePath() const;

    std::shared_ptr<HttpClient> m_client;
    std::shared_ptr<HttpTrustSettings> m_trust;
    std::map<std::string, std::shared_ptr<HttpTask>> m_reqDict;
    std::optional<HttpHeaders> m_defaultHeaders;
    std::shared_ptr<DisplayScaleSource> m_displayScale;
};

} // namespace tsr
