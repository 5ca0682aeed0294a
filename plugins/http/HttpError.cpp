/*
 * Builds error values for the URL layer and folds their codes into the small negative numbers the
 * page sees. The domain is not consulted, so a code without a case of its own falls through to the
 * range check and then to -1.
 */
#include "plugins/http/HttpError.h"

namespace tsr {

int HttpError::statusCode(const HttpError& error)
{
    switch (error.code) {
    case HttpErrorCode::CannotFindHost:
        return -3;
    case HttpErrorCode::TimedOut:
        return -4;
    case HttpErrorCode::UnsupportedURL:
        return -5;
    case HttpErrorCode::NotConnectedToInternet:
        return -6;
    case HttpErrorCode::Cancelled:
        return -8;
    default:
        break;
    }
    // The codes are negative, so the numerically lowest one is the lower bound: -1202 lies in
    // -1204..-1200 and gives -2, while ClientCertificateRejected (-1205) is outside and gives -1.
    if (error.code >= HttpErrorCode::ServerCertificateNotYetValid && error.code <= HttpErrorCode::SecureConnectionFailed)
        return -2;
    return -1;
}

HttpError HttpError::url(int code, std::string description)
{
    return HttpError { HttpErrorDomain::URL, code, std::move(description), std::nullopt };
}

HttpError HttpError::cancelled()
{
    return url(HttpErrorCode::Cancelled, "cancelled");
}

HttpError HttpError::timedOut()
{
    return url(HttpErrorCode::TimedOut, "The request timed out.");
}

} // namespace tsr
