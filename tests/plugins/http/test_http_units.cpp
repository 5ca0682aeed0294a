// Unit tests of the HTTP plugin's pieces that need no server: form encoding, the request
// serialisers, the multipart layout, response text decoding, default headers, status
// numbers, the activity indicator and the check of libcurl's TLS library.
#include "base/Base64.h"
#include "plugins/http/BinaryRequestSerializer.h"
#include "plugins/http/BinaryResponseSerializer.h"
#include "plugins/http/CurlTlsBackend.h"
#include "plugins/http/HttpDefaultHeaders.h"
#include "plugins/http/HttpError.h"
#include "plugins/http/HttpFileSupport.h"
#include "plugins/http/JsonRequestSerializer.h"
#include "plugins/http/MultipartFormData.h"
#include "plugins/http/NetworkActivityIndicator.h"
#include "plugins/http/ResponseTextDecoding.h"
#include "plugins/http/TessaraHttpPlugin.h"
#include "plugins/http/TextRequestSerializer.h"
#include "plugins/http/TextResponseSerializer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace tsr;

namespace {

std::string bodyText(const HttpRequest& request)
{
    return request.body ? std::string(request.body->begin(), request.body->end()) : std::string("<none>");
}

// Drains the stream in small pieces. The default of 7 bytes makes reads stop in the middle of
// boundaries and headers: the first boundary line alone has 29 bytes. The chunk must be above
// zero, since a count of zero is taken as the end.
std::string readAll(HttpBodyStream& stream, std::size_t chunk = 7)
{
    std::string out;
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        auto count = stream.read(buffer.data(), buffer.size());
        // A failed read becomes a text that matches no expected body, so the comparison in the
        // test fails and shows it.
        if (!count)
            return "<read error>";
        if (*count == 0)
            return out;
        // A read may fill less than the buffer; bytes past the count are left from an earlier
        // round and must not be appended.
        out.append(reinterpret_cast<char*>(buffer.data()), *count);
    }
}

HttpURLResponse responseWith(long status, const std::string& contentType)
{
    HttpURLResponse response;
    response.url = "http://example.test/";
    response.statusCode = status;
    // An empty type leaves the header unset instead of setting it to "", which lets the tests
    // cover a response that names no type.
    if (!contentType.empty())
        response.headers.set("Content-Type", contentType);
    return response;
}

} // namespace

TEST(HttpFormEncoding, FlattensSortsAndEscapes)
{
    // The rows list keys out of order on purpose: "name" before "age" must come out with age
    // first, so sorting also applies inside nested dictionaries. Array elements keep their order
    // and repeat the key with "[]". The brackets are escaped like any reserved character, a space
    // becomes %20 and not a plus sign, while "/" and "?" stay as they are.
    struct Case {
        const char* name;
        Value parameters;
        std::string expected;
    } cases[] = {
        { "keys ascending", { { "b", "2" }, { "a", "1" } }, "a=1&b=2" },
        { "nested dictionary", { { "user", { { "name", "x" }, { "age", 3 } } } }, "user%5Bage%5D=3&user%5Bname%5D=x" },
        { "array", { { "ids", { 1, 2 } } }, "ids%5B%5D=1&ids%5B%5D=2" },
        { "array of dictionaries", { { "l", Value::array({ { { "k", "v" } } }) } }, "l%5B%5D%5Bk%5D=v" },
        { "null writes the field alone", { { "flag", nullptr } }, "flag" },
        { "booleans and numbers", { { "t", true }, { "f", false }, { "n", 1.5 } }, "f=0&n=1.5&t=1" },
        { "reserved characters", { { "q", ":#[]@!$&'()*+,;= ~-._/?" } }, "q=%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20~-._/?" },
        { "non-ASCII as UTF-8", { { "n", "\xC3\xA9" } }, "n=%C3%A9" },
        { "empty containers give nothing", { { "a", Value::object() }, { "b", Value::array() } }, "" },
    };
    for (const auto& c : cases) {
        auto query = queryStringFromParameters(c.parameters);
        // The assertion guards the dereference below; it also ends the test at the first row that
        // fails to encode, whereas a wrong string lets the later rows run.
        ASSERT_TRUE(query) << c.name;
        EXPECT_EQ(*query, c.expected) << c.name;
    }
    // Only a dictionary has field names to write, so an array at the top level is an error,
    // although arrays are fine as values inside one.
    auto notDictionary = queryStringFromParameters(Value::array({ 1 }));
    ASSERT_FALSE(notDictionary);
    // The whole details object is compared, so an extra key would fail the test just as a changed
    // reason would.
    EXPECT_EQ(notDictionary.error().details, Value::object({ { "reason", "The parameters must be a dictionary." } }));
    // Raw bytes have no form encoding. The reason differs from the one above because here the
    // outer value is a proper dictionary.
    auto bytes = queryStringFromParameters(Value::object({ { "b", makeBytes({ 1 }) } }));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().details, Value::object({ { "reason", "The parameters cannot be form encoded." } }));
}

TEST(HttpRequestSerializers, BodiesAndContentTypes)
{
    // These defaults go to each serializer in the table; the loop checks that they arrive in every
    // request, including those without a body.
    HttpHeaders defaults;
    defaults.set("User-Agent", "Test/1");
    const Value form = { { "a", "1" } };
    const Value text = { { "text", "gr\xC3\xBC\xC3\x9F" } };
    // The zero byte comes first and 255 last, so a body handled as a C string or as UTF-8 text
    // would come out cut or changed. The expected string gives its length of 4 for the same
    // reason.
    const Value bytes = makeBytes({ 0, 1, 2, 255 });
    const Value json = { { "list", { 1, "two" } } };

    // One row is one request. The serializer is held through the base class, so the loop makes the
    // same call for form, JSON, text and raw data and the overrides decide the outcome.
    struct Case {
        const char* name;
        std::unique_ptr<HttpRequestSerializer> serializer;
        std::string method;
        // Null stands for a call without parameters. The other pointers refer to the values above,
        // which outlive the table.
        const Value* parameters;
        std::string expectedBody;
        // Without a value the header must be missing altogether; an empty Content-Type would not
        // match.
        std::optional<std::string> expectedType;
        // Rows that leave this out expect the URL to pass through unchanged; the GET rows with
        // parameters expect "?a=1" added to it.
        std::string expectedUrl = "http://h/p";
    };
    Case cases[] = {
        { "form POST", std::make_unique<HttpRequestSerializer>(defaults), "POST", &form, "a=1", "application/x-www-form-urlencoded" },
        { "form OPTIONS without parameters: empty body, form type", std::make_unique<HttpRequestSerializer>(defaults), "OPTIONS",
            nullptr, "", "application/x-www-form-urlencoded" },
        { "form GET puts parameters in the query", std::make_unique<HttpRequestSerializer>(defaults), "GET", &form, "<none>",
            std::nullopt, "http://h/p?a=1" },
        { "form DELETE without parameters", std::make_unique<HttpRequestSerializer>(defaults), "DELETE", nullptr, "<none>",
            std::nullopt },
        { "json", std::make_unique<JsonRequestSerializer>(defaults), "PUT", &json, R"({"list":[1,"two"]})", "application/json" },
        { "json without data has no body", std::make_unique<JsonRequestSerializer>(defaults), "POST", nullptr, "<none>",
            std::nullopt },
        { "utf8", std::make_unique<TextRequestSerializer>(defaults), "POST", &text, "gr\xC3\xBC\xC3\x9F",
            "text/plain; charset=utf-8" },
        { "utf8 without text: the type and no body", std::make_unique<TextRequestSerializer>(defaults), "POST", &form, "<none>",
            "text/plain; charset=utf-8" },
        { "raw", std::make_unique<BinaryRequestSerializer>(defaults), "PATCH", &bytes, std::string("\0\1\2\xFF", 4),
            "application/octet-stream" },
        { "raw GET falls back to the query", std::make_unique<BinaryRequestSerializer>(defaults), "GET", &form, "<none>",
            std::nullopt, "http://h/p?a=1" },
    };
    // Taken by reference because a row owns its serializer through a unique_ptr and cannot be
    // copied.
    for (auto& c : cases) {
        const auto made = c.serializer->requestWithMethod(c.method, "http://h/p", c.parameters);
        ASSERT_TRUE(made) << c.name;
        const HttpRequest& request = *made;
        EXPECT_EQ(bodyText(request), c.expectedBody) << c.name;
        EXPECT_EQ(request.headers.value("Content-Type"), c.expectedType) << c.name;
        EXPECT_EQ(request.url, c.expectedUrl) << c.name;
        // Asked for in lower case although it was set as "User-Agent", so this also holds the
        // lookup to ignoring letter case.
        EXPECT_EQ(request.headers.value("user-agent"), "Test/1") << c.name;
    }
}

TEST(HttpRequestSerializers, PageHeadersWinAndBadDataIsRefused)
{
    HttpRequestSerializer base;
    // The field name is in lower case on purpose. A count of one rules out a second User-Agent
    // entry that differs only in its letters.
    base.setValueForHTTPHeaderField("Mine/2", "user-agent");
    EXPECT_EQ(base.HTTPRequestHeaders().fields().size(), 1u);

    TextRequestSerializer text;
    // Set by the page before the request is made, this must replace the "text/plain;
    // charset=utf-8" that the serializer would otherwise write, again whatever the letter case.
    text.setValueForHTTPHeaderField("text/markdown", "content-type");
    const Value data = { { "text", "# hi" } };
    auto request = text.requestWithMethod("POST", "http://h/?x=1", &data);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers.value("Content-Type"), "text/markdown");
    EXPECT_EQ(bodyText(*request), "# hi");

    HttpRequestSerializer form;
    const Value query = { { "b", "2" } };
    // The URL already has a query and a fragment: the new parameter must be joined with "&"
    // instead of "?", and must go before "#frag", since what follows the "#" is not part of the
    // query.
    EXPECT_EQ(form.requestWithMethod("GET", "http://h/?x=1#frag", &query)->url, "http://h/?x=1&b=2#frag");

    const Value number = 5;
    // A "text" that is present but not a string is an error. A dictionary without "text" is not:
    // in the table of the test above it gives a request with no body.
    const Value noText = { { "text", 5 } };
    // The requests are made while the table is built, from serializers that are mostly
    // temporaries; each row keeps just the result, which the loop then inspects.
    struct Refusal {
        Result<HttpRequest> made;
        const char* reason;
    } refusals[] = {
        { JsonRequestSerializer().requestWithMethod("POST", "http://h/", &number), "The `parameters` argument is not valid JSON." },
        { TextRequestSerializer().requestWithMethod("POST", "http://h/", &noText), "The data's \"text\" must be a string." },
        { BinaryRequestSerializer().requestWithMethod("POST", "http://h/", &query), "The data must be an array buffer." },
        { form.requestWithMethod("POST", "http://h/", &number), "The parameters must be a dictionary." },
    };
    for (const auto& refusal : refusals) {
        ASSERT_FALSE(refusal.made) << refusal.reason;
        EXPECT_EQ(refusal.made.error().details, Value::object({ { "reason", refusal.reason } }));
    }
}

TEST(HttpMultipart, LayoutOfFieldsDataAndFiles)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto directory = std::filesystem::temp_directory_path() / ("tsr-mp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // form looks at the file.
    std::ofstream(directory / "note.txt") << "file body";

    // A fixed boundary makes the whole body predictable byte for byte; the random kind is checked
    // at the end of the test.
    MultipartFormData form("Boundary+0000000100000002");
    form.appendPartWithFormData({ 'v', '1' }, "field");
    form.appendPartWithFileData({ 'P', 'N', 'G' }, "pic", "a.png", "image/png");
    std::string error;
    ASSERT_TRUE(form.appendPartWithFileURL("file://" + (directory / "note.txt").string(), "doc", error)) << error;
    // A refused part must leave no trace in the form. The expected body below has three parts, the
    // field, the picture and the note, and nothing named "bad".
    EXPECT_FALSE(form.appendPartWithFileURL("http://example.test/x", "bad", error));
    EXPECT_EQ(error, "Expected URL to be a file URL");
    // The scheme is right here but the file does not exist, which has its own message, so the
    // check goes beyond the form of the URL.
    EXPECT_FALSE(form.appendPartWithFileURL("file://" + (directory / "missing.txt").string(), "bad", error));
    EXPECT_EQ(error, "File URL not reachable.");

    // The first boundary has no line break before it, the later ones start with one, and the last
    // ends in "--". A plain field has no type line; the file added by URL gets its file name from
    // the path and its type from the extension.
    const std::string expected = "--Boundary+0000000100000002\r\n"
                                 "Content-Disposition: form-data; name=\"field\"\r\n\r\n"
                                 "v1"
                                 "\r\n--Boundary+0000000100000002\r\n"
                                 "Content-Disposition: form-data; name=\"pic\"; filename=\"a.png\"\r\n"
                                 "Content-Type: image/png\r\n\r\n"
                                 "PNG"
                                 "\r\n--Boundary+0000000100000002\r\n"
                                 "Content-Disposition: form-data; name=\"doc\"; filename=\"note.txt\"\r\n"
                                 "Content-Type: text/plain\r\n\r\n"
                                 "file body"
                                 "\r\n--Boundary+0000000100000002--\r\n";
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=Boundary+0000000100000002");
    // The announced length must equal the bytes really sent, headers and boundaries included, or
    // the receiver would wait for more or stop early.
    EXPECT_EQ(form.contentLength(), expected.size());
    auto stream = form.takeStream();
    EXPECT_EQ(stream->length(), expected.size());
    // This pass uses the 7-byte default, so single reads end inside a part and the stream has to
    // remember its place.
    EXPECT_EQ(readAll(*stream), expected);
    ASSERT_TRUE(stream->rewind());
    // After the rewind the stream must give the same bytes again. With 4096 the buffer is larger
    // than the entire body, so one read may run across several parts.
    EXPECT_EQ(readAll(*stream, 4096), expected);
    // Comes after both passes, so that a part which is read from disk still finds its file.
    std::filesystem::remove_all(directory);

    const auto boundary = MultipartFormData::makeBoundary();
    // regex_match covers the whole string: the prefix and exactly 16 upper-case hexadecimal
    // digits, with nothing after them.
    EXPECT_TRUE(std::regex_match(boundary, std::regex("Boundary\\+[0-9A-F]{16}"))) << boundary;
    EXPECT_NE(boundary, MultipartFormData::makeBoundary());
}

TEST(HttpMultipart, UnknownExtensionIsOctetStreamAndEmptyFormKeepsFormRequest)
{
    EXPECT_EQ(httpfiles::mimeTypeForFileName("blob.zzqx"), "application/octet-stream");
    EXPECT_EQ(httpfiles::mimeTypeForFileName("page.html"), "text/html");
    HttpRequestSerializer serializer;
    // The block succeeds but adds no part. The request then stays what the form serializer makes
    // of a POST without parameters, with a form type, an empty body and no stream, instead of a
    // multipart body with no parts.
    const auto request
        = serializer.multipartFormRequestWithMethod("POST", "http://h/", [](MultipartFormData&) { return Result<void>(); });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers.value("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(bodyText(*request), "");
    EXPECT_FALSE(request->bodyStream);
    // The block's error is the request's.
    const auto refused = serializer.multipartFormRequestWithMethod(
        "POST", "http://h/", [](MultipartFormData&) { return Result<void>(serializationError("no parts")); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no parts");
}

TEST(HttpResponseText, DecodingOrderAndNamedCharsets)
{
    using responsetext::decodeResponseData;
    using responsetext::getEncoding;
    // With no usable charset the order is UTF-8, Windows-1252, then Latin-1. Byte 0x80 alone is
    // invalid UTF-8 and becomes the euro sign through Windows-1252; 0x81 is undefined there, so
    // Latin-1 turns it into U+0081. A named charset gets no such second try: 0xE9 under us-ascii
    // fails. A charset that is known but not supported fails even for plain "abc", while an
    // unknown name counts as none.
    struct Case {
        const char* name;
        std::string contentType;
        // Held as a std::string so that a row can contain zero bytes; those rows pass their
        // length, because a plain literal would end at the first zero.
        std::string bytes;
        std::optional<std::string> expected;
    } cases[] = {
        { "utf-8 named", "text/plain; charset=utf-8", "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F" },
        { "utf-8 named but invalid", "text/plain; charset=UTF-8", "\xFF\xFE", std::nullopt },
        { "no charset, valid UTF-8", "text/plain", "\xE2\x82\xAC", "\xE2\x82\xAC" },
        { "no charset, Windows-1252", "text/plain", "\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D" },
        { "no charset, Latin-1 when 1252 rejects 0x81", "", "a\x81\xE9", "a\xC2\x81\xC3\xA9" },
        { "latin-2 named", "text/html; charset=ISO-8859-2", "\xB1", "\xC4\x85" },
        { "quoted charset", "text/plain; charset=\"iso-8859-1\"", "\xE9", "\xC3\xA9" },
        { "ascii named rejects high bytes", "text/plain; charset=us-ascii", "\xE9", std::nullopt },
        { "utf-16 with BOM", "text/plain; charset=utf-16", std::string("\xFF\xFE" "h\0i\0", 6), "hi" },
        { "utf-16 without BOM is big-endian", "text/plain; charset=utf-16", std::string("\0h\0i", 4), "hi" },
        { "known charset outside the six", "text/plain; charset=koi8-r", "abc", std::nullopt },
        { "unknown charset counts as none", "text/plain; charset=x-no-such", "\xE9", "\xC3\xA9" },
        { "NUL is a character", "text/plain; charset=utf-8", std::string("a\0b", 3), std::string("a\0b", 3) },
    };
    for (const auto& c : cases) {
        const auto response = responseWith(200, c.contentType);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        // The size is passed along with the pointer, so "a", NUL, "b" decodes to three characters
        // and does not stop after one.
        EXPECT_EQ(decodeResponseData(data, c.bytes.size(), getEncoding(response)), c.expected) << c.name;
    }
    // Names are matched without regard to letter case, and common aliases such as "latin1" lead to
    // the same encoding as the full name.
    EXPECT_EQ(responsetext::encodingForCharsetName("Windows-1252"), StringEncoding::WindowsCP1252);
    EXPECT_EQ(responsetext::encodingForCharsetName("latin1"), StringEncoding::ISOLatin1);
}

TEST(HttpResponseSerializers, StatusAndDecodingErrors)
{
    // 0xFF cannot occur anywhere in UTF-8, so decoding fails at the first byte.
    const Bytes invalidUtf8 = { 0xFF, 'x' };
    const Bytes notFound = { 'g', 'o', 'n', 'e' };

    TextResponseSerializer text;
    // The status is 200, yet the result is an error because the named charset does not fit the
    // bytes. The explanation takes the place of the body and the description stays empty.
    auto undecodable = text.responseObjectForResponse(responseWith(200, "text/plain; charset=utf-8"), &invalidUtf8);
    ASSERT_TRUE(undecodable.error);
    EXPECT_EQ(undecodable.error->decodedBody, "Could not decode response data due to invalid or unknown charset encoding");
    EXPECT_EQ(undecodable.error->description, "");

    // Here the status fails and the text is fine: the server's own words go into the decoded body,
    // and the description is built from the status name and number.
    auto missing = text.responseObjectForResponse(responseWith(404, "text/plain"), &notFound);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->decodedBody, "gone");
    EXPECT_EQ(missing.error->description, "Request failed: not found (404)");

    // No data at all is not a decoding error: with a 2xx status the result has neither an error
    // nor an object.
    auto empty = text.responseObjectForResponse(responseWith(204, ""), nullptr);
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(empty.responseObject);

    BinaryResponseSerializer binary;
    const Bytes raw = { 0, 1, 2, 0xFF };
    auto ok = binary.responseObjectForResponse(responseWith(200, "application/octet-stream"), &raw);
    EXPECT_FALSE(ok.error);
    // Raw bytes reach the page as Base64 text, so the expected value is encoded from the same
    // bytes.
    EXPECT_EQ(ok.responseObject, Value(base64::encode(raw)));
    // A failed binary request still gives its body as readable text and not as Base64, since it
    // most likely holds a message.
    auto failed = binary.responseObjectForResponse(responseWith(500, "text/plain"), &notFound);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->decodedBody, "gone");
    EXPECT_EQ(failed.error->description, "Request failed: internal server error (500)");

    HttpResponseSerializer plain;
    // With no data in play the status alone decides: 299 is still a success and 302 is already an
    // error.
    EXPECT_TRUE(plain.responseObjectForResponse(responseWith(302, ""), nullptr).error);
    EXPECT_FALSE(plain.responseObjectForResponse(responseWith(299, ""), nullptr).error);
}

TEST(HttpDefaults, AcceptLanguageAndUserAgent)
{
    // The weight starts at 1 and falls by 0.1 for each place. The list below has eight languages
    // but ends after six, at 0.5, so "g" and "h" are left out.
    EXPECT_EQ(httpdefaults::acceptLanguage({ "de-AT", "en" }), "de-AT;q=1, en;q=0.9");
    EXPECT_EQ(httpdefaults::acceptLanguage({ "a", "b", "c", "d", "e", "f", "g", "h" }),
        "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
    // The scale is written with two decimals, so 2 becomes "2.00".
    EXPECT_EQ(httpdefaults::userAgent("Showcase", "1.2", "x86_64", "Linux", "6.1.0", 2),
        "Showcase/1.2 (x86_64; Linux 6.1.0; Scale/2.00)");
    // Transliterated where a Latin form exists; dropped where none does.
    EXPECT_EQ(httpdefaults::userAgent("Caf\xC3\xA9\xE2\x98\x83", "1", "m", "s", "v", 1.25), "Cafe/1 (m; s v; Scale/1.25)");

    // The environment belongs to the whole process, so the test remembers these four variables and
    // puts them back at the end; otherwise later tests would see its values.
    const char* saved[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    // An optional keeps "not set" apart from "set to an empty string", which must be restored
    // differently.
    std::vector<std::optional<std::string>> previous;
    for (const char* name : saved) {
        // The text is copied before unsetenv, since the pointer from getenv may no longer be valid
        // once the variable changes.
        const char* value = std::getenv(name);
        previous.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    EXPECT_EQ(httpdefaults::preferredLanguages(), std::vector<std::string>({ "en" }));
    ::setenv("LANG", "de_AT.UTF-8", 1);
    ::setenv("LANGUAGE", "fr_CA:fr", 1);
    // LANGUAGE comes first and is split at its colons, then LANG follows. Underscores become
    // hyphens and the encoding is cut, so "de_AT.UTF-8" gives "de-AT".
    EXPECT_EQ(httpdefaults::preferredLanguages(), std::vector<std::string>({ "fr-CA", "fr", "de-AT" }));
    ::setenv("LANG", "C", 1);
    // LANGUAGE still holds "fr_CA:fr" here, but the C locale in LANG switches it off and leaves
    // the fallback "en".
    EXPECT_EQ(httpdefaults::preferredLanguages(), std::vector<std::string>({ "en" }));
    // Only EXPECT checks stand between saving and restoring, so a failed one still reaches this
    // loop.
    for (std::size_t i = 0; i < std::size(saved); ++i) {
        if (previous[i])
            ::setenv(saved[i], previous[i]->c_str(), 1);
        else
            ::unsetenv(saved[i]);
    }
}

TEST(HttpStatusCodes, PlatformErrorsMapToPageNumbers)
{
    // The rows mark the edges of the groups: -1200 to -1204 share -2, while -1205 already falls to
    // the general -1. Codes without a number of their own, such as -1005 and -1004, also end at
    // -1.
    struct Case {
        int code;
        int status;
    } cases[] = {
        { -1003, -3 }, { -1001, -4 }, { -1009, -6 }, { -1002, -5 }, { -1200, -2 }, { -1201, -2 }, { -1202, -2 },
        { -1203, -2 }, { -1204, -2 }, { -1205, -1 }, { -999, -8 }, { -1005, -1 }, { -1004, -1 }, { -1, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TessaraHttpPlugin::getStatusCode(HttpError::url(c.code, "x")), c.status) << c.code;
}

TEST(HttpResults, HeadersAreLowerCasedAndErrorsShaped)
{
    HttpHeaders headers;
    headers.append("Content-Type", "text/plain");
    headers.append("Set-Cookie", "a=1");
    // The name differs from the entry before only in letter case. Both values must survive, joined
    // with a comma under one lower-case key.
    headers.append("set-cookie", "b=2");
    EXPECT_EQ(TessaraHttpPlugin::copyHeaderFields(headers), Value({ { "content-type", "text/plain" }, { "set-cookie", "a=1, b=2" } }));

    HttpURLResponse response;
    response.url = "http://h/x";
    response.statusCode = 404;
    response.headers = headers;

    // handleError fills the value it is given, so each case starts from its own empty object.
    Value withBody = Value::object();
    // The response's 404 becomes the status, and the decoded body is preferred over "Request
    // failed" as the error text.
    TessaraHttpPlugin::handleError(withBody, response, HttpError { HttpErrorDomain::Serialization, -1011, "Request failed", "body" });
    EXPECT_EQ(withBody["status"], 404);
    EXPECT_EQ(withBody["error"], "body");
    EXPECT_EQ(withBody["url"], "http://h/x");

    Value cancelled = Value::object();
    // The same 404 response is passed again, but a cancelled request must report -8; the response
    // still supplies the headers.
    TessaraHttpPlugin::handleError(cancelled, response, HttpError::cancelled());
    EXPECT_EQ(cancelled["status"], -8);
    EXPECT_EQ(cancelled["error"], "Request was aborted");
    EXPECT_TRUE(cancelled.contains("headers"));

    Value noResponse = Value::object();
    // With no response the status comes from the error alone. Comparing the whole object proves
    // that no "url" or "headers" key is added.
    TessaraHttpPlugin::handleError(noResponse, std::nullopt, HttpError::timedOut());
    EXPECT_EQ(noResponse, Value({ { "status", -4 }, { "error", "The request timed out." } }));
}

TEST(HttpActivityIndicator, CountsAndNeverGoesBelowZero)
{
    auto& indicator = NetworkActivityIndicator::shared();
    // The indicator is shared by the process and may already be counting something, so the test
    // compares with this value and does not assume zero.
    const int base = indicator.count();
    std::vector<bool> changes;
    indicator.setVisibilityObserver([&](bool visible) { changes.push_back(visible); });
    std::vector<std::thread> threads;
    // Each thread makes its 1000 starts before its 1000 stops, so it never takes away more than it
    // added, however the four interleave. The floor at zero therefore cannot hide a lost update in
    // the final count.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 1000; ++k)
                indicator.start();
            for (int k = 0; k < 1000; ++k)
                indicator.stop();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(indicator.count(), base);
    // An extra stop is only tried when nothing else is being counted; otherwise it would take away
    // another user's start.
    if (base == 0) {
        indicator.stop();
        EXPECT_EQ(indicator.count(), 0);
        ASSERT_FALSE(changes.empty());
        EXPECT_FALSE(changes.back());
    }
    // The observer holds a reference to the local list, so it has to be gone before the test
    // returns.
    indicator.setVisibilityObserver(nullptr);
}

TEST(HttpCurlTlsBackend, OnlyTheLinkedOpenSslIsTrusted)
{
    using Facts = CurlTlsBackend::Facts;
    // The defaults describe a libcurl that passes, so each row names just what differs. The
    // version text has no default because every message but two quotes it.
    auto facts = [](std::string version, int selection = 0, bool hasSsl = true, int setopt = 0, unsigned major = 3) {
        Facts made;
        made.selection = selection;
        made.sslVersion = std::move(version);
        made.hasSsl = hasSsl;
        made.contextCallbackSetopt = setopt;
        made.linkedOpenSslMajor = major;
        return made;
    };
    // In the version text, parentheses mark a library that is present but not in use, so the same
    // two libraries pass or fail depending on which is bracketed. The major version is compared as
    // a number: "30.0.1" begins with a 3 but is not 3. Selection 2 leaves the verdict to the
    // version text, passing OpenSSL/3.0.19 and refusing NSS/3.87.1.
    struct Case {
        const char* name;
        Facts facts;
        std::optional<std::string> problem;
    } cases[] = {
        { "OpenSSL", facts("OpenSSL/3.0.19"), std::nullopt },
        { "OpenSSL selected before someone else initialised curl", facts("OpenSSL/3.0.19", 2), std::nullopt },
        { "several libraries, OpenSSL in use", facts("OpenSSL/3.0.19 (GnuTLS/3.7.9)"), std::nullopt },
        { "several libraries, another in use", facts("(OpenSSL/3.0.19) GnuTLS/3.7.9", 2),
            "libcurl's TLS is (OpenSSL/3.0.19) GnuTLS/3.7.9, not OpenSSL" },
        { "GnuTLS only", facts("GnuTLS/3.7.9", 1), "libcurl has no OpenSSL backend (its TLS is GnuTLS/3.7.9)" },
        { "NSS, selection too late to tell", facts("NSS/3.87.1", 2), "libcurl's TLS is NSS/3.87.1, not OpenSSL" },
        { "a fork under another name", facts("LibreSSL/3.8.2", 2), "libcurl's TLS is LibreSSL/3.8.2, not OpenSSL" },
        { "another OpenSSL major version", facts("OpenSSL/1.1.1w"),
            "libcurl's TLS is OpenSSL/1.1.1w, but this program runs with OpenSSL 3" },
        { "a major version that only starts alike", facts("OpenSSL/30.0.1"),
            "libcurl's TLS is OpenSSL/30.0.1, but this program runs with OpenSSL 3" },
        { "no TLS at all", facts("", 3, false), "libcurl was built without TLS" },
        { "no context callback", facts("OpenSSL/3.0.19", 0, true, 4), "libcurl does not take an SSL context callback (error 4)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurlTlsBackend::problemWith(c.facts), c.problem) << c.name;

    // The libcurl this program runs with passes.
    EXPECT_EQ(CurlTlsBackend::check(), std::nullopt);
}
