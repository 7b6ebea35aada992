#pragma once
// A small HTTPS client over libcurl: one GET at a time per call, into memory or into a
// file, with a body cap and a time-out. Only https addresses are fetched, the peer's
// certificate and host name are always verified, and redirects are followed only when
// the caller asks (never for requests that carry credentials).

#include <cstdint>
#include <filesystem>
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
};

struct HTTPResponse {
    enum class Outcome { ok, refused, transport, timedOut, tooLarge };
    Outcome outcome = Outcome::transport;
    int status = 0;                 // valid when outcome is ok
    std::vector<uint8_t> body;      // empty when streamed to a file
    bool ok() const { return outcome == Outcome::ok; }
};

class HTTPClient {
public:
    HTTPClient();
    // Trusts the certificates in this file in place of the system's (tests only).
    void setCAFile(std::filesystem::path file) { caFile_ = std::move(file); }
    // Sent on every request unless the request names its own.
    void setUserAgent(std::string agent) { userAgent_ = std::move(agent); }
    // Never throws. Errors carry no address: callers must not log the request either.
    HTTPResponse get(const HTTPRequest& request) const;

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
