#pragma once
// HTTP on libcurl: one multi handle on a worker thread, completions on one serial
// thread in the order replies arrive. https only (plain http only to this machine's
// loopback addresses), certificate checks on, no cookies or cache, no redirect for a
// POST and none to another scheme.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantile::platform {

struct HttpRequest {
    std::string url;
    std::optional<std::string> post;  // a POST with this form body, else a GET
    std::optional<std::string> contentType;
    std::string userAgent;
    long timeoutMillis = 60000;   // the whole exchange
    long stallSeconds = 30;       // no byte for this long ends it
    size_t maxBody = 0;           // 0: no cap; a longer body fails the request
    bool followRedirects = false; // GET only, and only to https
};

struct HttpReply {
    int status = -2;  // the HTTP status, or -2 when no HTTP answer came
    std::vector<uint8_t> body;
    std::string error;  // why no answer came
    std::string text() const { return std::string(body.begin(), body.end()); }
};

// Whether a URL may be fetched: https anywhere, http only to a loopback host.
bool httpURLAllowed(const std::string& url, std::string* why = nullptr);

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The completion runs exactly once: at once on the caller's thread for a refused
    // URL, else later on the completion thread.
    void send(HttpRequest request, std::function<void(HttpReply)> completion);
    // Blocks until the reply; never call it from a completion.
    HttpReply sendAndWait(HttpRequest request);

    static HttpClient& shared();

private:
    struct Transfer;
    void worker();
    void completer();

    std::mutex lock_;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    bool stopping_ = false;
    void* multi_ = nullptr;

    std::mutex doneLock_;
    std::condition_variable doneReady_;
    std::deque<std::function<void()>> done_;
    bool doneStopping_ = false;

    std::thread worker_;
    std::thread completer_;
};

}  // namespace vantile::platform
