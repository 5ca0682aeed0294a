/*
 * Starts HTTP transfers and brings each result back to a success or failure callback. The task
 * methods have the request serialiser build a request and pass it to start, which creates the
 * task, hands the client a completion and remembers the task weakly for later cancelling. The
 * completion sorts out transfer errors, lets the response serialiser judge the rest, and ends in
 * one delivery step on the main thread. Large bodies take a detour through the background queue. A
 * request that cannot be built or started is reported by the returned Result, without calling
 * either callback.
 */
#include "plugins/http/HttpSessionManager.h"

#include "base/Dispatcher.h"
#include "plugins/http/DownloadFile.h"
#include "plugins/http/HttpClient.h"
#include "plugins/http/HttpTask.h"
#include "plugins/http/MultipartFormData.h"

namespace tsr {

namespace {

// What the main thread needs of a finished transfer once its serialiser has judged it.
struct Outcome {
    std::optional<HttpURLResponse> response;
    std::optional<Value> responseObject;
    std::optional<HttpError> error;
};

// Bodies above this size are serialised off the main thread.
constexpr std::size_t kLargeBody = 64 * 1024;

} // namespace

HttpSessionManager::HttpSessionManager(std::weak_ptr<HttpClient> client, HttpHeaders defaultHeaders)
    : m_client(std::move(client))
    , m_requestSerializer(std::make_unique<HttpRequestSerializer>(std::move(defaultHeaders)))
    , m_responseSerializer(std::make_shared<HttpResponseSerializer>())
{
}

// Sole ownership is enough because the request serialiser is used only while a task is being
// created. Tasks already started are unaffected by the change.
void HttpSessionManager::setRequestSerializer(std::unique_ptr<HttpRequestSerializer> serializer)
{
    m_requestSerializer = std::move(serializer);
}

// Each completion holds its own reference to the serialiser current at its start, so a replacement
// applies to later tasks only.
void HttpSessionManager::setResponseSerializer(std::shared_ptr<const HttpResponseSerializer> serializer)
{
    m_responseSerializer = std::move(serializer);
}

Result<std::shared_ptr<HttpTask>> HttpSessionManager::dataTask(const std::string& method, const std::string& url,
    const Value* parameters, Success success, Failure failure)
{
    return start(m_requestSerializer->requestWithMethod(method, url, parameters), nullptr, std::move(success), std::move(failure));
}

Result<std::shared_ptr<HttpTask>> HttpSessionManager::multipartTask(const std::string& method, const std::string& url,
    const std::function<Result<void>(MultipartFormData&)>& block, Success success, Failure failure)
{
    return start(m_requestSerializer->multipartFormRequestWithMethod(method, url, block), nullptr, std::move(success),
        std::move(failure));
}

Result<std::shared_ptr<HttpTask>> HttpSessionManager::downloadTask(const std::string& url, std::shared_ptr<DownloadFile> file,
    Success success, Failure failure)
{
    // The file is what marks a transfer as a download; the other task methods pass null.
    return start(m_requestSerializer->requestWithMethod("GET", url, nullptr), std::move(file), std::move(success),
        std::move(failure));
}

void HttpSessionManager::invalidateSessionCancelingTasks()
{
    // Entries are weak, so tasks that are already gone are skipped. The client is left alone, and
    // new tasks can still be started afterwards.
    for (auto& weakTask : m_tasks) {
        if (auto task = weakTask.lock())
            task->cancel();
    }
    m_tasks.clear();
}

Result<std::shared_ptr<HttpTask>> HttpSessionManager::start(Result<HttpRequest> made, std::shared_ptr<DownloadFile> file,
    Success success, Failure failure)
{
    if (!made)
        return made.error();
    HttpRequest request = std::move(*made);
    auto client = m_client.lock();
    if (!client)
        return serializationError("The HTTP client has been shut down.");
    // The task must exist before the transfer starts because the completion captures it; 0 holds
    // the place of the identifier until the client returns one.
    auto task = std::make_shared<HttpTask>(client, 0);
    HttpTransferOptions options;
    options.followRedirects = m_followRedirects;
    options.trust = m_trust;
    options.download = file;

    // Runs on the main thread when the transfer is over. The response serialiser judges
    // the response; a large body is decoded or encoded on the background queue so the main
    // thread never spends long on it.
    auto completion = [task, serializer = m_responseSerializer, isDownload = file != nullptr, success = std::move(success),
                          failure = std::move(failure)](HttpTransferResult&& result) {
        // Shared by the direct and the background path. The completed check makes delivery happen
        // at most once, and the task is marked and given its response before a callback runs, so
        // the callback can read both from it.
        auto deliver = [task, success, failure](Outcome outcome) {
            if (task->isCompleted())
                return;
            task->markCompleted();
            task->setResponse(std::move(outcome.response));
            // An abort that raced with the end of the transfer still wins: the page was
            // told the request was aborted.
            if (task->isCancelled() && (!outcome.error || outcome.error->code != HttpErrorCode::Cancelled))
                outcome.error = HttpError::cancelled();
            if (outcome.error)
                failure(*task, *outcome.error);
            else
                success(*task, std::move(outcome.responseObject));
        };
        Outcome outcome;
        outcome.response = std::move(result.response);
        if (result.error) {
            // A download whose file failed mid-way still ran to a good response: the
            // plugin reports the file, not the network.
            const bool fileFailure = isDownload && result.error->code == HttpErrorCode::CannotWriteToFile && outcome.response
                && HttpResponseSerializer::isAcceptableStatusCode(outcome.response->statusCode);
            // With the error left out, delivery calls success with no response object. Status 200
            // with CannotWriteToFile takes that way; status 404 with the same code, or
            // CannotCreateFile with any status, goes to failure.
            if (!fileFailure)
                outcome.error = std::move(result.error);
        } else if (!outcome.response) {
            // Neither an error nor a response arrived; the serialiser needs a response, so the
            // error is made here.
            outcome.error = HttpError::url(HttpErrorCode::BadServerResponse, "The server returned a bad response.");
        } else if (result.body && result.body->size() > kLargeBody) {
            // A body of exactly 65536 bytes is still handled inline. The shared pair lets outcome
            // and body move between threads without copying, as the queued lambdas copy only the
            // pointer.
            auto shared = std::make_shared<std::pair<Outcome, Bytes>>(std::move(outcome), std::move(*result.body));
            Dispatcher::shared().dispatchBackground([shared, serializer, deliver] {
                auto& [pending, body] = *shared;
                auto serialized = serializer->responseObjectForResponse(*pending.response, &body);
                pending.responseObject = std::move(serialized.responseObject);
                pending.error = std::move(serialized.error);
                // Frees the raw body on the background thread instead of holding it until the main
                // thread gets to the delivery.
                body = Bytes();
                Dispatcher::shared().dispatchMain([shared, deliver] { deliver(std::move(shared->first)); });
            });
            // Delivery now belongs to the queued block; falling through would deliver the
            // moved-from outcome.
            return;
        } else {
            auto serialized = serializer->responseObjectForResponse(*outcome.response, result.body ? &*result.body : nullptr);
            outcome.responseObject = std::move(serialized.responseObject);
            outcome.error = std::move(serialized.error);
        }
        deliver(std::move(outcome));
    };
    task->setTaskIdentifier(client->start(std::move(request), std::move(options), std::move(completion)));
    m_tasks.push_back(task);
    return task;
}

} // namespace tsr
