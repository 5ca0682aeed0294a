#include "plugins/http/TessaraHttpPlugin.h"

#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRPluginResult.h"
#include "plugins/http/BinaryRequestSerializer.h"
#include "plugins/http/BinaryResponseSerializer.h"
#include "plugins/http/DisplayScaleSource.h"
#include "plugins/http/ClientCredential.h"
#include "plugins/http/DownloadFile.h"
#include "plugins/http/HttpClient.h"
#include "plugins/http/HttpDefaultHeaders.h"
#include "plugins/http/HttpFileSupport.h"
#include "plugins/http/HttpSessionManager.h"
#include "plugins/http/HttpTask.h"
#include "plugins/http/HttpTrustSettings.h"
#include "plugins/http/JsonRequestSerializer.h"
#include "plugins/http/MultipartFormData.h"
#include "plugins/http/NetworkActivityIndicator.h"
#include "plugins/http/PinnedCertificates.h"
#include "plugins/http/SecurityPolicy.h"
#include "plugins/http/TextRequestSerializer.h"
#include "plugins/http/TextResponseSerializer.h"

#include "base/Base64.h"

#include <charconv>

namespace tsr {

namespace {

// One start of the network activity indicator, stopped exactly once: by the request's
// callback, or when the request is dropped without one (plugin disposed).
class ActivityToken {
public:
    ActivityToken() { NetworkActivityIndicator::shared().start(); }
    ~ActivityToken() { stop(); }
    ActivityToken(const ActivityToken&) = delete;
    ActivityToken& operator=(const ActivityToken&) = delete;
    void stop()
    {
        if (!m_stopped) {
            m_stopped = true;
            NetworkActivityIndicator::shared().stop();
        }
    }

private:
    bool m_stopped = false;
};

// reqDict keys: page scripts send numbers, and 3 and 3.0 are the same request id.
std::string requestKey(const Value& requestId)
{
    if (requestId.is_number()) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, requestId.get<double>());
        return "n:" + std::string(buffer, result.ptr);
    }
    if (requestId.is_string())
        return "s:" + requestId.get<std::string>();
    return "v:" + requestId.dump();
}

std::optional<std::string> headerValueText(const Value& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return std::string(value.get<bool>() ? "1" : "0");
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
        return std::string(buffer, result.ptr);
    }
    return std::nullopt;
}

// The page's multipart data: four arrays of equal length ("buffers" in Base64, "fileNames"
// with null for a plain field, "names", "types"), one part per index.
Result<void> appendPageParts(const Value& data, MultipartFormData& form)
{
    if (!data.is_object())
        return serializationError("The multipart data must be a dictionary.");
    for (const char* key : { "buffers", "fileNames", "names", "types" }) {
        const auto found = data.find(key);
        if (found == data.end() || !found->is_array())
            return serializationError(std::string("The multipart data has no \"") + key + "\" array.");
    }
    const Value& buffers = data["buffers"];
    const Value& fileNames = data["fileNames"];
    const Value& names = data["names"];
    const Value& types = data["types"];
    if (fileNames.size() != buffers.size() || names.size() != buffers.size() || types.size() != buffers.size())
        return serializationError("The multipart arrays differ in length.");
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (!buffers[i].is_string() || !names[i].is_string())
            return serializationError("A multipart part has no data or no name.");
        auto bytes = base64::decode(buffers[i].get<std::string>());
        if (!bytes)
            return serializationError("A multipart part's data is not Base64.");
        if (fileNames[i].is_null()) {
            form.appendPartWithFormData(std::move(*bytes), names[i].get<std::string>());
        } else {
            if (!fileNames[i].is_string() || !types[i].is_string())
                return serializationError("A multipart file part needs a file name and a type.");
            form.appendPartWithFileData(std::move(*bytes), names[i].get<std::string>(),
                fileNames[i].get<std::string>(), types[i].get<std::string>());
        }
    }
    return {};
}

TSRPluginResult resultWith(TSRCommandStatus status, Value dictionary)
{
    return TSRPluginResult::resultWithStatus(status, std::move(dictionary));
}

} // namespace

// How a request's session is set up, as read from the action's arguments.
struct TessaraHttpPlugin::SessionOptions {
    // The request serialiser by name; none keeps the manager's plain one.
    std::optional<std::string> requestSerializer;
    // Whether the plugin's trust mode and client certificate answer the server's challenges.
    bool challengeHandler = true;
    Value headers = Value::object();
    double timeout = 60;
    bool followRedirect = true;
    // The response serialiser by response type; none takes the body as raw bytes.
    std::optional<std::string> responseType;
};

// The answer to one request: for whom, and what sets the action's results apart from the
// plain ones.
struct TessaraHttpPlugin::Completion {
    Completion(TSRInvokedUrlCommand command, Value requestId)
        : command(std::move(command))
        , requestId(std::move(requestId))
    {
    }

    TSRInvokedUrlCommand command;
    Value requestId;
    // HEAD answers without the response object.
    bool dropsData = false;
    // Builds the result of a success in place of the response and its object.
    std::function<TSRPluginResult(TessaraHttpPlugin& self, HttpTask& task, std::optional<Value> object)> successResult;
    // Amends the failure dictionary once the response and the error are in it.
    std::function<void(Value& dictionary)> completeFailure;
    // Lets go of what the request made when it fails or nobody is left to answer.
    std::function<void()> abandon;
    // The session invalidated, cancelling its tasks, once the request has completed.
    std::shared_ptr<HttpSessionManager> session;
    std::shared_ptr<ActivityToken> activity;

    void finish() const
    {
        activity->stop();
        if (session)
            session->invalidateSessionCancelingTasks();
    }
};

TessaraHttpPlugin::TessaraHttpPlugin(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_displayScale(creation.presenters.make<DisplayScaleSource>(creation.presenterContext()))
{
}

TessaraHttpPlugin::~TessaraHttpPlugin() = default;

const TSRPlugin::ActionTable& TessaraHttpPlugin::actions() const
{
    static const ActionTable table = {
        { "post", action(&TessaraHttpPlugin::post) },
        { "put", action(&TessaraHttpPlugin::put) },
        { "patch", action(&TessaraHttpPlugin::patch) },
        { "get", action(&TessaraHttpPlugin::get) },
        { "delete", action(&TessaraHttpPlugin::delete_) },
        { "head", action(&TessaraHttpPlugin::head) },
        { "options", action(&TessaraHttpPlugin::options) },
        { "uploadFiles", action(&TessaraHttpPlugin::uploadFiles) },
        { "downloadFile", action(&TessaraHttpPlugin::downloadFile) },
        { "abort", action(&TessaraHttpPlugin::abort) },
        { "setServerTrustMode", action(&TessaraHttpPlugin::setServerTrustMode) },
        { "setClientAuthMode", action(&TessaraHttpPlugin::setClientAuthMode) },
    };
    return table;
}

void TessaraHttpPlugin::pluginInitialize()
{
    m_trust = std::make_shared<HttpTrustSettings>();
    m_reqDict.clear();
    // Reading the distribution's CA bundle takes a while; the main thread should not pay
    // for it in the middle of a handshake.
    Dispatcher::shared().dispatchBackground([] { SecurityPolicy::loadSystemTrustStore(); });
}

void TessaraHttpPlugin::dispose()
{
    // Running requests are dropped without results: their temporary download files are
    // removed and their activity is stopped as their transfers are destroyed.
    m_reqDict.clear();
    m_client.reset();
    TSRPlugin::dispose();
}

std::shared_ptr<HttpClient> TessaraHttpPlugin::client()
{
    if (!m_client)
        m_client = std::make_shared<HttpClient>();
    return m_client;
}

std::filesystem::path TessaraHttpPlugin::bundlePath() const
{
    if (auto host = viewController())
        return host->bundle().bundlePath();
    return Bundle::main().bundlePath();
}

const HttpHeaders& TessaraHttpPlugin::defaultHeaders()
{
    if (!m_defaultHeaders) {
        auto host = viewController();
        const double scale = m_displayScale ? m_displayScale->displayScale() : httpdefaults::environmentDisplayScale();
        m_defaultHeaders = httpdefaults::defaultHeadersForBundle(host ? host->bundle() : Bundle::main(), scale);
    }
    return *m_defaultHeaders;
}

std::shared_ptr<const SecurityPolicy> TessaraHttpPlugin::securityPolicy() const
{
    return m_trust ? m_trust->securityPolicy() : SecurityPolicy::defaultPolicy();
}

std::shared_ptr<const ClientCredential> TessaraHttpPlugin::x509Credential() const
{
    return m_trust ? m_trust->credential() : nullptr;
}

// Actions ---------------------------------------------------------------------------------

void TessaraHttpPlugin::post(const TSRInvokedUrlCommand& command) { executeRequestWithData(command, "POST"); }
void TessaraHttpPlugin::put(const TSRInvokedUrlCommand& command) { executeRequestWithData(command, "PUT"); }
void TessaraHttpPlugin::patch(const TSRInvokedUrlCommand& command) { executeRequestWithData(command, "PATCH"); }
void TessaraHttpPlugin::get(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "GET"); }
void TessaraHttpPlugin::delete_(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "DELETE"); }
void TessaraHttpPlugin::head(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "HEAD"); }
void TessaraHttpPlugin::options(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "OPTIONS"); }

void TessaraHttpPlugin::executeRequestWithData(const TSRInvokedUrlCommand& command, const std::string& method)
{
    const std::string url = command.stringArgument(0);
    const Value data = command.argumentAtIndex(1);
    const std::string serializerName = command.stringArgument(2);
    SessionOptions options = readSessionOptions(command, 3, 4);
    options.requestSerializer = serializerName;
    options.responseType = command.stringArgument(7);
    const Value requestId = command.argumentAtIndex(8);

    auto manager = sessionManagerFor(options);
    Completion completion(command, requestId);
    completion.session = manager;
    startRequest(std::move(completion), [&](Success success, Failure failure) {
        if (serializerName != "multipart")
            return manager->dataTask(method, url, data.is_null() ? nullptr : &data, std::move(success), std::move(failure));
        return manager->multipartTask(method, url, [&data](MultipartFormData& form) { return appendPageParts(data, form); },
            std::move(success), std::move(failure));
    });
}

void TessaraHttpPlugin::executeRequestWithoutData(const TSRInvokedUrlCommand& command, const std::string& method)
{
    const std::string url = command.stringArgument(0);
    // Query parameters are part of the URL already.
    SessionOptions options = readSessionOptions(command, 1, 2);
    options.requestSerializer = "default";
    options.responseType = command.stringArgument(5);
    const Value requestId = command.argumentAtIndex(6);

    auto manager = sessionManagerFor(options);
    Completion completion(command, requestId);
    completion.dropsData = method == "HEAD";
    completion.session = manager;
    startRequest(std::move(completion), [&](Success success, Failure failure) {
        return manager->dataTask(method, url, nullptr, std::move(success), std::move(failure));
    });
}

void TessaraHttpPlugin::uploadFiles(const TSRInvokedUrlCommand& command)
{
    const std::string url = command.stringArgument(0);
    SessionOptions options = readSessionOptions(command, 1, 4);
    const Value filePaths = command.argumentAtIndex(2, Value::array(), ValueClass::Array);
    const Value names = command.argumentAtIndex(3, Value::array(), ValueClass::Array);
    options.responseType = command.stringArgument(7);
    const Value requestId = command.argumentAtIndex(8);

    // Uploads keep the default request serialiser and no challenge handler: the system's
    // trust evaluation applies whatever the trust mode, and no client certificate is sent.
    // Their session is not invalidated when they complete.
    options.challengeHandler = false;
    auto manager = sessionManagerFor(options);
    // Files in the file plugin's folders are read beneath them.
    MultipartFormData::NativePathLookup nativePath;
    if (auto delegate = commandDelegate())
        nativePath = [delegate](const std::string& path) { return httpfiles::nativePathForPage(*delegate, path); };
    startRequest(Completion(command, requestId), [&](Success success, Failure failure) {
        return manager->multipartTask("POST", url, [&](MultipartFormData& form) {
            bool failed = false;
            for (std::size_t i = 0; i < filePaths.size(); ++i) {
                if (i >= names.size())
                    return Result<void>(serializationError("Every file needs a form field name."));
                std::string reason;
                const std::string fileUrl = filePaths[i].is_string() ? filePaths[i].get<std::string>() : std::string();
                const std::string name = names[i].is_string() ? names[i].get<std::string>() : std::string();
                if (!form.appendPartWithFileURL(fileUrl, name, reason, nativePath))
                    failed = true;
            }
            // The request still goes out with the parts that could be added; its own result
            // follows on the same callback id.
            if (failed) {
                removeRequest(requestId);
                sendPluginResult(resultWith(TSRCommandStatus_ERROR,
                                     Value::object({ { "status", 500 }, { "error", "Could not add file to post body." } })),
                    command);
                NetworkActivityIndicator::shared().stop();
            }
            return Result<void>();
        }, std::move(success), std::move(failure));
    });
}

void TessaraHttpPlugin::downloadFile(const TSRInvokedUrlCommand& command)
{
    const std::string url = command.stringArgument(0);
    SessionOptions options = readSessionOptions(command, 1, 3);
    std::string filePath = command.stringArgument(2);
    if (filePath.rfind("file://", 0) == 0)
        filePath.erase(0, 7);
    const Value requestId = command.argumentAtIndex(6);

    // No response type: the body is taken as raw bytes. The session is not invalidated
    // when the download completes.
    auto manager = sessionManagerFor(options);
    // A target in one of the file plugin's folders is written beneath that folder: a link
    // that another program left there must not lead the download out of it.
    std::filesystem::path target = filePath;
    std::optional<std::string> refusal;
    if (auto delegate = commandDelegate()) {
        auto beneath = httpfiles::nativePathForPage(*delegate, filePath);
        if (beneath)
            target = *beneath;
        else
            refusal = beneath.error().message;
    }
    auto file = std::make_shared<DownloadFile>(target, refusal);
    Completion completion(command, requestId);
    completion.successResult = [file, filePath](TessaraHttpPlugin& self, HttpTask& task, std::optional<Value>) {
        if (const auto& directoryError = file->directoryError()) {
            file->discard();
            const std::string message = directoryError->empty()
                ? std::string("Could not create path to save downloaded file")
                : "Could not create path to save downloaded file: " + *directoryError;
            return resultWith(TSRCommandStatus_ERROR, Value::object({ { "status", 500 }, { "error", message } }));
        }
        if (!file->commit()) {
            return resultWith(TSRCommandStatus_ERROR,
                Value::object({ { "status", 500 }, { "error", "Could not write the data to the given filePath." } }));
        }
        Value dictionary = Value::object();
        handleSuccess(dictionary, task.response(), std::nullopt);
        if (auto delegate = self.commandDelegate()) {
            if (auto entry = httpfiles::fileEntryForPath(*delegate, filePath))
                dictionary["file"] = std::move(*entry);
        }
        return resultWith(TSRCommandStatus_OK, std::move(dictionary));
    };
    completion.completeFailure = [](Value& dictionary) { dictionary["error"] = "There was an error downloading the file"; };
    completion.abandon = [file] { file->discard(); };
    startRequest(std::move(completion), [&](Success success, Failure failure) {
        return manager->downloadTask(url, file, std::move(success), std::move(failure));
    });
}

void TessaraHttpPlugin::abort(const TSRInvokedUrlCommand& command)
{
    const Value requestId = command.argumentAtIndex(0);
    bool aborted = false;
    if (auto found = m_reqDict.find(requestKey(requestId)); found != m_reqDict.end()) {
        try {
            found->second->cancel();
            aborted = true;
        } catch (const std::exception& exception) {
            sendPluginResult(resultWith(TSRCommandStatus_ERROR,
                                 Value::object({ { "error", Value::object({ { "reason", exception.what() } }) }, { "status", -1 } })),
                command);
            return;
        }
    }
    sendPluginResult(resultWith(TSRCommandStatus_OK, Value::object({ { "aborted", aborted } })), command);
}

void TessaraHttpPlugin::setServerTrustMode(const TSRInvokedUrlCommand& command)
{
    const std::string mode = command.stringArgument(0);
    std::shared_ptr<SecurityPolicy> policy;
    if (mode == "default" || mode == "legacy" || mode == "nocheck" || mode == "pinned") {
        policy = std::make_shared<SecurityPolicy>(mode == "pinned" ? SSLPinningMode::Certificate : SSLPinningMode::None,
            PinnedCertificates::forBundle(bundlePath()));
        policy->setAllowInvalidCertificates(mode == "nocheck");
        policy->setValidatesDomainName(mode != "nocheck");
    }
    if (policy) {
        if (!m_trust)
            m_trust = std::make_shared<HttpTrustSettings>();
        m_trust->setSecurityPolicy(std::move(policy));
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
}

void TessaraHttpPlugin::setClientAuthMode(const TSRInvokedUrlCommand& command)
{
    const std::string mode = command.stringArgument(0);
    if (!m_trust)
        m_trust = std::make_shared<HttpTrustSettings>();
    if (mode == "none") {
        m_trust->setCredential(nullptr);
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
    } else if (mode == "systemstore") {
        (void)command.argumentAtIndex(1); // the key alias has no meaning here
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "mode 'systemstore' is not supported on iOS"),
            command);
    } else if (mode == "buffer") {
        const Value pkcs12 = command.argumentAtIndex(2, Value(), ValueClass::Data);
        const Value passphrase = command.argumentAtIndex(3, Value(), ValueClass::String);
        std::shared_ptr<const ClientCredential> credential;
        if (pkcs12.is_binary()) {
            credential = ClientCredential::importPkcs12(pkcs12.get_binary(),
                passphrase.is_string() ? std::optional<std::string>(passphrase.get<std::string>()) : std::nullopt);
        }
        if (!credential) {
            // The previous credential stays in force.
            sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR), command);
            return;
        }
        m_trust->setCredential(std::move(credential));
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
    } else {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR,
                             "mode '" + mode + "' is not a known client authentication mode"),
            command);
    }
}

// Request pipeline -------------------------------------------------------------------------

TessaraHttpPlugin::SessionOptions TessaraHttpPlugin::readSessionOptions(const TSRInvokedUrlCommand& command,
    std::size_t headersIndex, std::size_t connectTimeoutIndex)
{
    SessionOptions options;
    options.headers = command.argumentAtIndex(headersIndex, Value::object(), ValueClass::Dictionary);
    (void)command.numberArgument(connectTimeoutIndex); // the connect timeout is read and not used
    options.timeout = command.numberArgument(connectTimeoutIndex + 1, 60);
    options.followRedirect = command.boolArgument(connectTimeoutIndex + 2, true);
    return options;
}

std::shared_ptr<HttpSessionManager> TessaraHttpPlugin::makeSessionManager()
{
    return std::make_shared<HttpSessionManager>(client(), defaultHeaders());
}

std::shared_ptr<HttpSessionManager> TessaraHttpPlugin::sessionManagerFor(const SessionOptions& options)
{
    auto manager = makeSessionManager();
    if (options.requestSerializer)
        setRequestSerializer(*options.requestSerializer, *manager);
    if (options.challengeHandler)
        setupAuthChallengeBlock(*manager);
    setRequestHeaders(options.headers, *manager);
    setTimeout(options.timeout, *manager);
    setRedirect(options.followRedirect, *manager);
    if (options.responseType)
        setResponseSerializer(*options.responseType, *manager);
    else
        manager->setResponseSerializer(std::make_shared<HttpResponseSerializer>());
    return manager;
}

void TessaraHttpPlugin::startRequest(Completion completion, const std::function<Result<std::shared_ptr<HttpTask>>(Success, Failure)>& start)
{
    completion.activity = std::make_shared<ActivityToken>();
    auto shared = std::make_shared<const Completion>(std::move(completion));
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();

    // A request that completes after the plugin has gone answers nobody; it still stops its
    // activity and lets go of its session.
    Success success = [weakSelf, shared](HttpTask& task, std::optional<Value> object) {
        const Completion& completion = *shared;
        if (auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock())) {
            self->removeRequest(completion.requestId, &task);
            TSRPluginResult result = [&] {
                if (completion.successResult)
                    return completion.successResult(*self, task, std::move(object));
                Value dictionary = Value::object();
                handleSuccess(dictionary, task.response(), completion.dropsData ? std::nullopt : object);
                return resultWith(TSRCommandStatus_OK, std::move(dictionary));
            }();
            self->sendPluginResult(result, completion.command);
        } else if (completion.abandon) {
            completion.abandon();
        }
        completion.finish();
    };
    Failure failure = [weakSelf, shared](HttpTask& task, const HttpError& error) {
        const Completion& completion = *shared;
        if (completion.abandon)
            completion.abandon();
        if (auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock())) {
            self->removeRequest(completion.requestId, &task);
            Value dictionary = Value::object();
            handleError(dictionary, task.response(), error);
            if (completion.completeFailure)
                completion.completeFailure(dictionary);
            self->sendPluginResult(resultWith(TSRCommandStatus_ERROR, std::move(dictionary)), completion.command);
        }
        completion.finish();
    };

    try {
        auto task = start(std::move(success), std::move(failure));
        if (task) {
            addRequest(shared->requestId, *task);
        } else {
            shared->activity->stop();
            handleException(task.error().details, shared->command);
        }
    } catch (const std::exception& exception) {
        shared->activity->stop();
        handleException(Value::object({ { "reason", exception.what() } }), shared->command);
    }
}

void TessaraHttpPlugin::setRequestSerializer(const std::string& name, HttpSessionManager& manager)
{
    if (name == "json")
        manager.setRequestSerializer(std::make_unique<JsonRequestSerializer>(defaultHeaders()));
    else if (name == "utf8")
        manager.setRequestSerializer(std::make_unique<TextRequestSerializer>(defaultHeaders()));
    else if (name == "raw")
        manager.setRequestSerializer(std::make_unique<BinaryRequestSerializer>(defaultHeaders()));
    else
        manager.setRequestSerializer(std::make_unique<HttpRequestSerializer>(defaultHeaders()));
}

void TessaraHttpPlugin::setupAuthChallengeBlock(HttpSessionManager& manager)
{
    if (!m_trust)
        m_trust = std::make_shared<HttpTrustSettings>();
    manager.setTrustSettings(m_trust);
}

void TessaraHttpPlugin::setRequestHeaders(const Value& headers, HttpSessionManager& manager)
{
    if (!headers.is_object())
        return;
    for (const auto& [name, value] : headers.items()) {
        if (auto text = headerValueText(value))
            manager.requestSerializer().setValueForHTTPHeaderField(std::move(*text), name);
        else
            logf("HTTP request header \"{}\" ignored: its value is not text", name);
    }
}

void TessaraHttpPlugin::setTimeout(double timeout, HttpSessionManager& manager)
{
    manager.requestSerializer().setTimeoutInterval(timeout);
}

void TessaraHttpPlugin::setRedirect(bool follow, HttpSessionManager& manager)
{
    manager.setFollowsRedirects(follow);
}

void TessaraHttpPlugin::setResponseSerializer(const std::string& responseType, HttpSessionManager& manager)
{
    if (responseType == "text" || responseType == "json")
        manager.setResponseSerializer(std::make_shared<TextResponseSerializer>());
    else
        manager.setResponseSerializer(std::make_shared<BinaryResponseSerializer>());
}

void TessaraHttpPlugin::addRequest(const Value& requestId, const std::shared_ptr<HttpTask>& task)
{
    m_reqDict[requestKey(requestId)] = task;
}

void TessaraHttpPlugin::removeRequest(const Value& requestId, const HttpTask* task)
{
    auto found = m_reqDict.find(requestKey(requestId));
    if (found == m_reqDict.end())
        return;
    // A request id the page reused for a newer request stays tracked for that request.
    if (task && found->second.get() != task)
        return;
    m_reqDict.erase(found);
}

void TessaraHttpPlugin::handleException(const Value& userInfo, const TSRInvokedUrlCommand& command)
{
    Value dictionary = Value::object();
    if (!userInfo.is_null())
        dictionary["error"] = userInfo;
    dictionary["status"] = -1;
    sendPluginResult(resultWith(TSRCommandStatus_ERROR, std::move(dictionary)), command);
}

// Results -------------------------------------------------------------------------------

int TessaraHttpPlugin::getStatusCode(const HttpError& error)
{
    return HttpError::statusCode(error);
}

Value TessaraHttpPlugin::copyHeaderFields(const HttpHeaders& headers)
{
    Value dictionary = Value::object();
    for (const auto& [name, value] : headers.fields()) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto found = dictionary.find(lower);
        if (found == dictionary.end())
            dictionary[lower] = value;
        else
            found->get_ref<std::string&>() += ", " + value;
    }
    return dictionary;
}

void TessaraHttpPlugin::handleSuccess(Value& dictionary, const std::optional<HttpURLResponse>& response,
    const std::optional<Value>& data)
{
    if (response) {
        dictionary["url"] = response->url;
        dictionary["status"] = response->statusCode;
        dictionary["headers"] = copyHeaderFields(response->headers);
    }
    if (data)
        dictionary["data"] = *data;
}

void TessaraHttpPlugin::handleError(Value& dictionary, const std::optional<HttpURLResponse>& response, const HttpError& error)
{
    const bool cancelled = error.code == HttpErrorCode::Cancelled;
    if (cancelled) {
        dictionary["status"] = -8;
        dictionary["error"] = "Request was aborted";
    }
    if (response) {
        dictionary["url"] = response->url;
        dictionary["headers"] = copyHeaderFields(response->headers);
        if (!cancelled) {
            dictionary["status"] = response->statusCode;
            if (error.decodedBody)
                dictionary["error"] = *error.decodedBody;
        }
    } else if (!cancelled) {
        dictionary["status"] = getStatusCode(error);
        dictionary["error"] = error.description;
    }
}

} // namespace tsr
