#pragma once

#include <optional>
#include <string>

namespace tsr {

// Error codes of the URL-loading layer. The plugin reports these to the page only through
// the negative status numbers of `HttpError::statusCode`.
namespace HttpErrorCode {
inline constexpr int Unknown = -1;
inline constexpr int Cancelled = -999;
inline constexpr int BadURL = -1000;
inline constexpr int TimedOut = -1001;
inline constexpr int UnsupportedURL = -1002;
inline constexpr int CannotFindHost = -1003;
inline constexpr int CannotConnectToHost = -1004;
inline constexpr int NetworkConnectionLost = -1005;
inline constexpr int BadServerResponse = -1011;
inline constexpr int NotConnectedToInternet = -1009;
inline constexpr int CannotDecodeContentData = -1016;
inline constexpr int SecureConnectionFailed = -1200;
inline constexpr int ServerCertificateHasBadDate = -1201;
inline constexpr int ServerCertificateUntrusted = -1202;
inline constexpr int ServerCertificateHasUnknownRoot = -1203;
inline constexpr int ServerCertificateNotYetValid = -1204;
inline constexpr int ClientCertificateRejected = -1205;
inline constexpr int CannotCreateFile = -3000;
inline constexpr int CannotWriteToFile = -3003;
} // namespace HttpErrorCode

// Which layer produced an error: the transfer itself, or a response serialiser that judged
// a complete response (bad status, undecodable text).
enum class HttpErrorDomain { URL, Serialization };

struct HttpError {
    HttpErrorDomain domain = HttpErrorDomain::URL;
    int code = HttpErrorCode::Unknown;
    // The localized description; empty for serialisation errors that carry none.
    std::string description;
    // The response body decoded as text, carried by serialisation errors when available.
    std::optional<std::string> decodedBody;

    // The page's status number for an error without a response: -2 TLS, -3 host not found,
    // -4 timeout, -5 unsupported URL, -6 offline, -8 cancelled, -1 anything else.
    static int statusCode(const HttpError& error);

    static HttpError url(int code, std::string description);
    static HttpError cancelled();
    static HttpError timedOut();
};

} // namespace tsr
