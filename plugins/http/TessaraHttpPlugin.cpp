#include "plugins/http/TessaraHttpPlugin.h"

#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRPluginResult.h"
#include "plugins/http/BinaryRequestSerializer.h"
#include "plugins/http/BinaryResponseSerializer.h"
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

TSRPluginResult resultWith(TSRCommandStatus status, Value dictionary)
{
    return TSRPluginResult::resultWithStatus(status, std::move(dictionary));
}

} // namespace

TessaraHttpPlugin::TessaraHttpPlugin(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : TSRPlugin(std::move(engine))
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
        m_defaultHeaders = httpdefaults::defaultHeadersForBundle(host ? host->bundle() : Bundle::main());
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
    auto manager = makeSessionManager();
    const std::string url = command.stringArgument(0);
    const Value data = command.argumentAtIndex(1);
    const std::string serializerName = command.stringArgument(2);
    const Value headers = command.argumentAtIndex(3, Value::object(), ValueClass::Dictionary);
    (void)command.numberArgument(4); // the connect timeout is read and not used
    const double timeout = command.numberArgument(5, 60);
    const bool followRedirect = command.boolArgument(6, true);
    const std::string responseType = command.stringArgument(7);
    const Value requestId = command.argumentAtIndex(8);

    setRequestSerializer(serializerName, *manager);
    setupAuthChallengeBlock(*manager);
    setRequestHeaders(headers, *manager);
    setTimeout(timeout, *manager);
    setRedirect(followRedirect, *manager);
    setResponseSerializer(responseType, *manager);
    auto activity = std::make_shared<ActivityToken>();

    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    auto success = [weakSelf, command, requestId, method, manager, activity](HttpTask& task, std::optional<Value> object) {
        activity->stop();
        auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
        if (self) {
            self->removeRequest(requestId, &task);
            Value dictionary = Value::object();
            handleSuccess(dictionary, task.response(), method == "HEAD" ? std::nullopt : object);
            self->sendPluginResult(resultWith(TSRCommandStatus_OK, std::move(dictionary)), command);
        }
        manager->invalidateSessionCancelingTasks();
    };
    auto failure = [weakSelf, command, requestId, manager, activity](HttpTask& task, const HttpError& error) {
        activity->stop();
        auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
        if (self) {
            self->removeRequest(requestId, &task);
            Value dictionary = Value::object();
            handleError(dictionary, task.response(), error);
            self->sendPluginResult(resultWith(TSRCommandStatus_ERROR, std::move(dictionary)), command);
        }
        manager->invalidateSessionCancelingTasks();
    };

    try {
        std::shared_ptr<HttpTask> task;
        if (serializerName == "multipart") {
            task = manager->multipartTask(method, url, [&data](MultipartFormData& form) {
                if (!data.is_object())
                    throw HttpSerializationException("The multipart data must be a dictionary.");
                auto field = [&data](const char* key) -> const Value& {
                    const auto found = data.find(key);
                    if (found == data.end() || !found->is_array())
                        throw HttpSerializationException(std::string("The multipart data has no \"") + key + "\" array.");
                    return *found;
                };
                const Value& buffers = field("buffers");
                const Value& fileNames = field("fileNames");
                const Value& names = field("names");
                const Value& types = field("types");
                if (fileNames.size() != buffers.size() || names.size() != buffers.size() || types.size() != buffers.size())
                    throw HttpSerializationException("The multipart arrays differ in length.");
                for (std::size_t i = 0; i < buffers.size(); ++i) {
                    if (!buffers[i].is_string() || !names[i].is_string())
                        throw HttpSerializationException("A multipart part has no data or no name.");
                    auto bytes = base64::decode(buffers[i].get<std::string>());
                    if (!bytes)
                        throw HttpSerializationException("A multipart part's data is not Base64.");
                    if (fileNames[i].is_null()) {
                        form.appendPartWithFormData(std::move(*bytes), names[i].get<std::string>());
                    } else {
                        if (!fileNames[i].is_string() || !types[i].is_string())
                            throw HttpSerializationException("A multipart file part needs a file name and a type.");
                        form.appendPartWithFileData(std::move(*bytes), names[i].get<std::string>(),
                            fileNames[i].get<std::string>(), types[i].get<std::string>());
                    }
                }
            }, success, failure);
        } else {
            task = manager->dataTask(method, url, data.is_null() ? nullptr : &data, success, failure);
        }
        addRequest(requestId, task);
    } catch (const HttpSerializationException& exception) {
        activity->stop();
        handleException(exception.userInfo(), command);
    } catch (const std::exception& exception) {
        activity->stop();
        handleException(Value::object({ { "reason", exception.what() } }), command);
    }
}

void TessaraHttpPlugin::executeRequestWithoutData(const TSRInvokedUrlCommand& command, const std::string& method)
{
    auto manager = makeSessionManager();
    const std::string url = command.stringArgument(0);
    const Value headers = command.argumentAtIndex(1, Value::object(), ValueClass::Dictionary);
    (void)command.numberArgument(2); // the connect timeout is read and not used
    const double timeout = command.numberArgument(3, 60);
    const bool followRedirect = command.boolArgument(4, true);
    const std::string responseType = command.stringArgument(5);
    const Value requestId = command.argumentAtIndex(6);

    setRequestSerializer("default", *manager);
    setupAuthChallengeBlock(*manager);
    setRequestHeaders(headers, *manager);
    setTimeout(timeout, *manager);
    setRedirect(followRedirect, *manager);
    setResponseSerializer(responseType, *manager);
    auto activity = std::make_shared<ActivityToken>();

    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    auto success = [weakSelf, command, requestId, method, manager, activity](HttpTask& task, std::optional<Value> object) {
        activity->stop();
        auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
        if (self) {
            self->removeRequest(requestId, &task);
            Value dictionary = Value::object();
            handleSuccess(dictionary, task.response(), method == "HEAD" ? std::nullopt : object);
            self->sendPluginResult(resultWith(TSRCommandStatus_OK, std::move(dictionary)), command);
        }
        manager->invalidateSessionCancelingTasks();
    };
    auto failure = [weakSelf, command, requestId, manager, activity](HttpTask& task, const HttpError& error) {
        activity->stop();
        auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
        if (self) {
            self->removeRequest(requestId, &task);
            Value dictionary = Value::object();
            handleError(dictionary, task.response(), error);
            self->sendPluginResult(resultWith(TSRCommandStatus_ERROR, std::move(dictionary)), command);
        }
        manager->invalidateSessionCancelingTasks();
    };

    try {
        addRequest(requestId, manager->dataTask(method, url, nullptr, success, failure));
    } catch (const HttpSerializationException& exception) {
        activity->stop();
        handleException(exception.userInfo(), command);
    } catch (const std::exception& exception) {
        activity->stop();
        handleException(Value::object({ { "reason", exception.what() } }), command);
    }
}

void TessaraHttpPlugin::uploadFiles(const TSRInvokedUrlCommand& command)
{
    auto manager = makeSessionManager();
    const std::string url = command.stringArgument(0);
    const Value headers = command.argumentAtIndex(1, Value::object(), ValueClass::Dictionary);
    const Value filePaths = command.argumentAtIndex(2, Value::array(), ValueClass::Array);
    const Value names = command.argumentAtIndex(3, Value::array(), ValueClass::Array);
    (void)command.numberArgument(4); // the connect timeout is read and not used
    const double timeout = command.numberArgument(5, 60);
    const bool followRedirect = command.boolArgument(6, true);
    const std::string responseType = command.stringArgument(7);
    const Value requestId = command.argumentAtIndex(8);

    // Uploads keep the default request serialiser and no challenge handler: the system's
    // trust evaluation applies whatever the trust mode, and no client certificate is sent.
    setRequestHeaders(headers, *manager);
    setTimeout(timeout, *manager);
    setRedirect(followRedirect, *manager);
    setResponseSerializer(responseType, *manager);
    auto activity = std::make_shared<ActivityToken>();

    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    auto success = [weakSelf, command, requestId, activity](HttpTask& task, std::optional<Value> object) {
        activity->stop();
        auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
        if (!self)
            return;
        self->removeRequest(requestId, &task);
        Value dictionary = Value::object();
        handleSuccess(dictionary, task.response(), object);
        self->sendPluginResult(resultWith(TSRCommandStatus_OK, std::move(dictionary)), command);
    };
    auto failure = [weakSelf, command, requestId, activity](HttpTask& task, const HttpError& error) {
        activity->stop();
        auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
        if (!self)
            return;
        self->removeRequest(requestId, &task);
        Value dictionary = Value::object();
        handleError(dictionary, task.response(), error);
        self->sendPluginResult(resultWith(TSRCommandStatus_ERROR, std::move(dictionary)), command);
    };

    try {
        auto task = manager->multipartTask("POST", url, [&](MultipartFormData& form) {
            bool failed = false;
            for (std::size_t i = 0; i < filePaths.size(); ++i) {
                if (i >= names.size())
                    throw HttpSerializationException("Every file needs a form field name.");
                std::string reason;
                const std::string fileUrl = filePaths[i].is_string() ? filePaths[i].get<std::string>() : std::string();
                const std::string name = names[i].is_string() ? names[i].get<std::string>() : std::string();
                if (!form.appendPartWithFileURL(fileUrl, name, reason))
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
        }, success, failure);
        addRequest(requestId, task);
    } catch (const HttpSerializationException& exception) {
        activity->stop();
        handleException(exception.userInfo(), command);
    } catch (const std::exception& exception) {
        activity->stop();
        handleException(Value::object({ { "reason", exception.what() } }), command);
    }
}

void TessaraHttpPlugin::downloadFile(const TSRInvokedUrlCommand& command)
{
    auto manager = makeSessionManager();
    manager->setResponseSerializer(std::make_shared<HttpResponseSerializer>());
    const std::string url = command.stringArgument(0);
    const Value headers = command.argumentAtIndex(1, Value::object(), ValueClass::Dictionary);
    std::string filePath = command.stringArgument(2);
    if (filePath.rfind("file://", 0) == 0)
        filePath.erase(0, 7);
    (void)command.numberArgument(3); // the connect timeout is read and not used
    const double timeout = command.numberArgument(4, 60);
    const bool followRedirect = command.boolArgument(5, true);
    const Value requestId = command.argumentAtIndex(6);

    setRequestHeaders(headers, *manager);
    setupAuthChallengeBlock(*manager);
    setTimeout(timeout, *manager);
    setRedirect(followRedirect, *manager);
    auto activity = std::make_shared<ActivityToken>();

    try {
        auto file = std::make_shared<DownloadFile>(filePath);
        std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
        auto success = [weakSelf, command, requestId, file, filePath, activity](HttpTask& task, std::optional<Value>) {
            auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
            if (!self) {
                file->discard();
                activity->stop();
                return;
            }
            self->removeRequest(requestId, &task);
            if (const auto& directoryError = file->directoryError()) {
                file->discard();
                const std::string message = directoryError->empty()
                    ? std::string("Could not create path to save downloaded file")
                    : "Could not create path to save downloaded file: " + *directoryError;
                self->sendPluginResult(resultWith(TSRCommandStatus_ERROR, Value::object({ { "status", 500 }, { "error", message } })),
                    command);
            } else if (!file->commit()) {
                self->sendPluginResult(resultWith(TSRCommandStatus_ERROR,
                                           Value::object({ { "status", 500 }, { "error", "Could not write the data to the given filePath." } })),
                    command);
            } else {
                Value dictionary = Value::object();
                handleSuccess(dictionary, task.response(), std::nullopt);
                if (auto delegate = self->commandDelegate()) {
                    if (auto entry = httpfiles::fileEntryForPath(*delegate, filePath))
                        dictionary["file"] = std::move(*entry);
                }
                self->sendPluginResult(resultWith(TSRCommandStatus_OK, std::move(dictionary)), command);
            }
            activity->stop();
        };
        auto failure = [weakSelf, command, requestId, file, activity](HttpTask& task, const HttpError& error) {
            file->discard();
            auto self = std::static_pointer_cast<TessaraHttpPlugin>(weakSelf.lock());
            if (self) {
                self->removeRequest(requestId, &task);
                Value dictionary = Value::object();
                handleError(dictionary, task.response(), error);
                dictionary["error"] = "There was an error downloading the file";
                self->sendPluginResult(resultWith(TSRCommandStatus_ERROR, std::move(dictionary)), command);
            }
            activity->stop();
        };
        addRequest(requestId, manager->downloadTask(url, file, success, failure));
    } catch (const std::exception& exception) {
        activity->stop();
        handleException(Value::object({ { "reason", exception.what() } }), command);
    }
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

std::shared_ptr<HttpSessionManager> TessaraHttpPlugin::makeSessionManager()
{
    return std::make_shared<HttpSessionManager>(client(), defaultHeaders());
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
