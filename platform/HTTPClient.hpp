#pragma once
// A small HTTPS client over libcurl: a GET or a POST, waited for (get) or completed
// later (send), into memory or into a file, with a body cap and time-outs. Only https
// addresses are fetched (plain http to this machine's loopback addresses when a request
// allows it), the peer's certificate and host name are always verified, no cookies are
// kept, and redirects are followed only when the caller asks, never for a POST and only
// to https (never for requests that carry credentials).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::platform {

struct HTTPRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    double timeout = 30;                    // seconds for the whole transfer
    uint64_t maxBody = 8ull << 20;          // a larger body fails the request
    bool followRedirects = false;
    std::optional<std::filesystem::path> toFile;  // stream the body here instead of memory
    // A POST with this body, else a GET. Its type is the request's Content-Type header,
    // else application/x-www-form-urlencoded.
    std::optional<std::string> post;
    double stallSeconds = 0;         // no byte for this long ends it; 0: no limit
    bool allowLoopbackHTTP = false;  // plain http to a loopback host (local services, tests)
};

struct HTTPResponse {
    enum class Outcome { ok, refused, transport, timedOut, tooLarge };
    Outcome outcome = Outcome::transport;
    int status = 0;                 // valid when outcome is ok
    std::vector<uint8_t> body;      // empty when streamed to a file
    std::string error;              // why no answer came; never holds the address
    bool ok() const { return outcome == Outcome::ok; }
    std::string text() const { return std::string(body.begin(), body.end()); }
};

// Whether an address may be fetched: https anywhere; http only to a loopback host and
// only with `loopbackHTTP`. `why` gets the reason for a refusal.
bool httpURLAllowed(const std::string& url, bool loopbackHTTP, std::string* why = nullptr);

class HTTPClient {
public:
    HTTPClient();
    // Trusts the certificates in this file in place of the system's (tests only).
    void setCAFile(std::filesystem::path file) { caFile_ = std::move(file); }
    // Sent on every request unless the request names its own.
    void setUserAgent(std::string agent) { userAgent_ = std::move(agent); }
    // Never throws. Errors carry no address: callers must not log the request either.
    HTTPResponse get(const HTTPRequest& request) const;
    // The same without waiting: the completion runs exactly once, at once on the caller's
    // thread for a refused address, else later on the one thread that runs every
    // client's completions in the order the replies arrive (so never wait there for
    // another reply). Transfers in flight at exit are abandoned.
    void send(HTTPRequest request, std::function<void(HTTPResponse)> completion) const;

    // As the program ends: every get() still waiting, and every later one, ends at once
    // as a transport failure (nothing it fetches is kept past the exit: box art, game
    // information), so the workers running them are joined without waiting on the
    // network. send() transfers are not touched. False again for tests.
    static void setEnding(bool ending);

    // The client the app shares for plain downloads (media, manuals).
    static HTTPClient& shared();

private:
    std::filesystem::path caFile_;
    std::string userAgent_ = "Vantile";
};

// The scheme and host (with ":port" when given) of an address, lower-cased; none when
// it does not parse as an absolute URL.
struct URLParts {
    std::string scheme;
    std::string host;  // host[:port]
    std::string path;
    std::optional<std::string> query;
};
std::optional<URLParts> parseURL(const std::string& url);

// Percent-encodes every byte of `text` outside ASCII letters, digits and `allowed` as
// "%" and two upper-case hexadecimal digits.
std::string percentEncode(const std::string& text, const std::string& allowed);

}  // namespace vantile::platform
