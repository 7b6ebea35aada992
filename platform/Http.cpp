// HTTP on libcurl's multi interface.
#include "platform/Http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>

namespace vantile::platform {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The host part of an authority ("user@host:port", "[::1]:80").
std::string hostOf(const std::string& rest)
{
    // The authority ends at the first slash, question mark or hash. With none of them
    // find_first_of gives npos, and substr then takes the whole rest.
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' counts, so a user part that itself holds one is dropped whole: "a@b@host:80"
    // leaves "host:80".
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    // An IPv6 literal has colons of its own, so it is cut at its bracket instead of at a colon.
    // "[::1]:80" gives "[::1]" with the brackets kept, the form loopbackHost compares with. An
    // unclosed bracket gives an empty host, which httpURLAllowed refuses.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        return close == std::string::npos ? "" : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool loopbackHost(const std::string& host)
{
    std::string h = lower(host);
    if (h == "localhost" || h == "[::1]")
        return true;
    if (h.compare(0, 4, "127.") != 0)
        return false;
    // The rest must be digits and dots too, so a name that only begins like an address, such as
    // "127.0.0.name", is not taken for loopback.
    return std::all_of(h.begin(), h.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

void curlOnce()
{
    // libcurl's global set-up must come before its other calls and is not thread-safe in every
    // build, so it runs once per process however many clients are made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool httpURLAllowed(const std::string& url, std::string* why)
{
    std::string l = lower(url);
    auto refuse = [&](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (l.compare(0, 8, "https://") == 0)
        return hostOf(url.substr(8)).empty() ? refuse("Bad address") : true;
    if (l.compare(0, 7, "http://") == 0) {
        std::string host = hostOf(url.substr(7));
        if (host.empty())
            return refuse("Bad address");
        if (!loopbackHost(host))
            return refuse("Plain HTTP is refused; use https");
        return true;
    }
    return refuse("Bad address");
}

// All that one request needs, owned in turn by incoming_, the worker's running map and the
// completion job. It stays at one heap address because curl keeps raw pointers into it: the write
// target, the error buffer and the POST body, which curl does not copy.
struct HttpClient::Transfer {
    HttpRequest request;
    std::function<void(HttpReply)> completion;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpReply reply;
    // Set by write before it aborts, so the worker can name the cap as the reason instead of
    // curl's general write error.
    bool tooLong = false;
    char errorText[CURL_ERROR_SIZE] = {};

    // The easy handle must be off the multi handle by now. Both pointers are still null for a
    // transfer the worker never set up.
    ~Transfer()
    {
        if (headers)
            curl_slist_free_all(headers);
        if (easy)
            curl_easy_cleanup(easy);
    }

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        // Tested before the append, so the body never grows past the cap. With maxBody 100 and 90
        // bytes held, a chunk of 10 is taken and one of 20 is refused.
        if (t->request.maxBody && t->reply.body.size() + n > t->request.maxBody) {
            t->tooLong = true;
            return 0;  // aborts the transfer
        }
        t->reply.body.insert(t->reply.body.end(), data, data + n);
        return n;
    }
};

HttpClient::HttpClient()
{
    curlOnce();
    // The multi handle must exist before the worker starts, since that thread reads it at once.
    multi_ = curl_multi_init();
    worker_ = std::thread([this] { worker(); });
    completer_ = std::thread([this] { completer(); });
}

// The order matters. The worker goes first because it feeds done_; only then is the completer told
// to stop, so it sees every queued job. The multi handle goes last, as a completion may still call
// send, which wakes it.
HttpClient::~HttpClient()
{
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    worker_.join();
    {
        std::lock_guard lock(doneLock_);
        doneStopping_ = true;
    }
    doneReady_.notify_all();
    completer_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpClient& HttpClient::shared()
{
    // Never destroyed: transfers may still be finishing while the program exits.
    static HttpClient* client = new HttpClient;
    return *client;
}

void HttpClient::send(HttpRequest request, std::function<void(HttpReply)> completion)
{
    std::string why;
    if (!httpURLAllowed(request.url, &why)) {
        HttpReply reply;
        reply.status = -2;
        reply.error = why;
        // The reason is also put in the body, so text() shows it just as error does.
        reply.body.assign(why.begin(), why.end());
        completion(std::move(reply));
        return;
    }
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->completion = std::move(completion);
    {
        std::lock_guard lock(lock_);
        incoming_.push_back(std::move(t));
    }
    // Ends the worker's poll early. A wakeup sent between two polls makes the next one return at
    // once, so a request queued just after the worker emptied the queue does not wait.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

HttpReply HttpClient::sendAndWait(HttpRequest request)
{
    std::promise<HttpReply> promise;
    auto future = promise.get_future();
    // The promise lives on this stack frame, which get() holds open until the reply is set. Called
    // from a completion with an allowed URL this would hang, because the one completion thread
    // would be waiting for a job only it can run.
    send(std::move(request), [&promise](HttpReply reply) { promise.set_value(std::move(reply)); });
    return future.get();
}

void HttpClient::worker()
{
    CURLM* multi = static_cast<CURLM*>(multi_);
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> fresh;
        {
            std::lock_guard lock(lock_);
            if (stopping_)
                break;
            // Takes the whole queue in one step, so senders are not held up while the handles are
            // set up.
            fresh.swap(incoming_);
        }
        for (auto& t : fresh) {
            const HttpRequest& r = t->request;
            CURL* e = curl_easy_init();
            t->easy = e;
            curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            bool follow = r.followRedirects && !r.post;
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.timeoutMillis);
            // Connecting gets at most 30 seconds of the total: 60000 gives 30000, while 10000
            // stays 10000.
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(r.timeoutMillis, 30000));
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, r.stallSeconds);
            // Keeps curl from using signals for timeouts, which would not work well in a program
            // with several threads.
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_USERAGENT, r.userAgent.c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
            curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
            curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
            if (r.post) {
                curl_easy_setopt(e, CURLOPT_POST, 1L);
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.post->c_str());
                // The explicit size lets the body hold zero bytes, which would otherwise end it.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.post->size()));
                std::string type = "Content-Type: " + r.contentType.value_or("application/x-www-form-urlencoded");
                t->headers = curl_slist_append(t->headers, type.c_str());
            }
            // A header name without a value removes it. Otherwise curl may send "Expect:
            // 100-continue" with a larger POST and pause for the server's answer.
            t->headers = curl_slist_append(t->headers, "Expect:");
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
            curl_multi_add_handle(multi, e);
            running[e] = std::move(t);
        }
        int active = 0;
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            CURL* e = m->easy_handle;
            auto it = running.find(e);
            curl_multi_remove_handle(multi, e);
            if (it == running.end())
                continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            running.erase(it);
            if (m->data.result == CURLE_OK) {
                long code = 0;
                curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
                // A 404 or 500 arrives here as well, with its body, since curl is not asked to
                // fail on HTTP errors.
                t->reply.status = static_cast<int>(code);
            } else {
                t->reply.status = -2;
                t->reply.error = t->tooLong ? std::string("The reply is too long")
                                 : t->errorText[0] ? std::string(t->errorText)
                                                   : std::string(curl_easy_strerror(m->data.result));
                t->reply.body.assign(t->reply.error.begin(), t->reply.error.end());
            }
            // std::function needs a callable that can be copied, which a captured unique_ptr would
            // prevent.
            auto shared = std::shared_ptr<Transfer>(std::move(t));
            {
                std::lock_guard lock(doneLock_);
                done_.push_back([shared] { shared->completion(std::move(shared->reply)); });
            }
            doneReady_.notify_one();
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // The handles must leave the multi handle before the map's destructor cleans them up.
    for (auto& [e, t] : running)
        curl_multi_remove_handle(multi, e);
}

void HttpClient::completer()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(doneLock_);
            // Stopping alone does not end the loop: it returns only once done_ is empty, so jobs
            // queued earlier still run.
            doneReady_.wait(lock, [&] { return !done_.empty() || doneStopping_; });
            if (done_.empty())
                return;
            job = std::move(done_.front());
            done_.pop_front();
        }
        // Runs without doneLock_, so the worker can queue more replies meanwhile.
        job();
    }
}

}  // namespace vantile::platform
