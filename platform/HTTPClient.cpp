/*
 * Checks addresses, then runs HTTP exchanges through libcurl either on the caller's thread or in
 * the background. Both routes pass httpURLAllowed first and then fill a Transfer, whose start()
 * configures the handle and whose finish() turns the curl result into a response. get() performs
 * the transfer in place. send() queues it for the Dispatcher, where one thread drives all
 * transfers through a multi handle and a second runs the completions. Ownership of a queued
 * Transfer moves along by unique_ptr, from the incoming queue to the running map to the done
 * queue.
 */
#include "platform/HTTPClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vantile::platform {

namespace {

// call_once makes threads that arrive together wait until the one initialisation has finished, so
// none of them uses libcurl too early.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The lambda takes an unsigned char because tolower is undefined for negative values other than
// EOF, which a plain char above 127 could be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// "localhost", "[::1]" or 127.x.y.z, without a port.
bool loopbackHost(std::string host) {
    if (!host.empty() && host[0] == '[') {
        // "[::1]:8080" becomes "[::1]". Without a closing bracket, npos + 1 wraps to 0 and the
        // host becomes empty, which matches nothing below.
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host == "localhost" || host == "[::1]") return true;
    if (host.compare(0, 4, "127.") != 0) return false;
    // Only digits and dots may follow, so a DNS name such as "127.example.com" does not count as
    // loopback.
    return std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// Set as the program ends: waited-for transfers give up rather than hold the exit.
std::atomic<bool> endingWaits{false};

// A non-zero return makes libcurl abort the transfer, which finish() reports as a transport
// failure.
int abandonWhenEnding(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return endingWaits.load() ? 1 : 0; }

// One exchange: the request, the client's settings at the time, and where the reply goes.
// get() runs one to the end on the caller's thread; send() hands it to the dispatcher.
struct Transfer {
    HTTPRequest request;
    std::filesystem::path caFile;
    std::string userAgent;
    std::function<void(HTTPResponse)> completion;
    HTTPResponse response;
    // The Transfer owns these three raw resources and its destructor releases them, so a start()
    // that stops halfway needs no clean-up of its own.
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    FILE* file = nullptr;
    uint64_t received = 0;
    // Set by write() so that finish() can tell a body over the cap from other write errors, which
    // libcurl reports with the same code.
    bool overCap = false;

    ~Transfer() {
        if (file) std::fclose(file);
        // libcurl keeps a pointer to this list instead of copying it, so it has to live until the
        // transfer is over.
        if (headers) curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }

    static size_t write(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        // A body of exactly maxBody bytes passes: with a cap of 100 and 90 received, a chunk of 10
        // is taken and one of 11 ends the transfer with none of that chunk stored.
        if (t->received + n > t->request.maxBody) {
            t->overCap = true;
            return 0;  // aborts the transfer
        }
        t->received += n;
        // A short count from fwrite, for example on a full disk, also makes libcurl stop the
        // transfer.
        if (t->file) return std::fwrite(data, 1, n, t->file);
        t->response.body.insert(t->response.body.end(), reinterpret_cast<uint8_t*>(data),
                                reinterpret_cast<uint8_t*>(data) + n);
        return n;
    }

    // The handle, set up; false (the response says why) when none could be made.
    bool start() {
        const HTTPRequest& r = request;
        curl = curl_easy_init();
        if (!curl) return fail("No network handle");
        if (r.toFile) {
            // Opening with "wb" creates or empties the file before anything is sent, so its old
            // content is gone even if the transfer then fails.
            file = std::fopen(r.toFile->c_str(), "wb");
            if (!file) return fail("The file could not be written");
        }
        bool agentGiven = false, typeGiven = false;
        for (const auto& [name, value] : r.headers) {
            // Header names are case-insensitive, so they are compared in lower case; "USER-AGENT"
            // from the caller suppresses the default just as well.
            const std::string key = lower(name);
            agentGiven |= key == "user-agent";
            typeGiven |= key == "content-type";
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        }
        if (!agentGiven) headers = curl_slist_append(headers, ("User-Agent: " + userAgent).c_str());
        if (r.post) {
            if (!typeGiven) headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
            headers = curl_slist_append(headers, "Expect:");  // no wait for a 100 Continue
        }

        curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, r.allowLoopbackHTTP ? "http,https" : "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // When redirects are not followed, a 3xx reply comes back as an ordinary response with its
        // status.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, r.followRedirects && !r.post ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // Keeps libcurl from using signals for its time-outs, which matters because transfers run
        // on several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(r.timeout * 1000));
        // Connecting gets at most 15 seconds of the total: a timeout of 30 gives 15000 ms here, a
        // timeout of 5 gives 5000 ms.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(r.timeout, 15.0) * 1000));
        if (r.stallSeconds > 0) {
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            // The option takes whole seconds and 0 would switch the check off, so a stall limit of
            // 0.5, which truncates to 0, is raised to 1.
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(r.stallSeconds)));
        }
        // This refuses a reply whose announced length is over the cap before its body arrives; the
        // count in write() covers replies that announce no length.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxBody));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_PRIVATE, this);
        if (r.post) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // libcurl does not copy this body. It stays valid because the request lives in this
            // Transfer, which must therefore not be moved or destroyed while the handle is in use;
            // moving the unique_ptr leaves the object in place. The explicit size lets the body
            // contain zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.post->c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.post->size()));
        }
        return true;
    }

    // The outcome of the exchange. The error texts are libcurl's general ones (never its
    // detailed message, which can name the host).
    void finish(CURLcode code) {
        // Outcome ok only means an HTTP reply arrived: a 404 is ok with status 404, and callers
        // must look at the status themselves.
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            response.status = int(status);
            response.outcome = HTTPResponse::Outcome::ok;
        } else if (overCap || code == CURLE_FILESIZE_EXCEEDED) {
            // overCap is tested because the abort made by write() arrives as a general write
            // error, not as CURLE_FILESIZE_EXCEEDED.
            response.outcome = HTTPResponse::Outcome::tooLarge;
            response.error = "The reply is too long";
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            response.outcome = HTTPResponse::Outcome::timedOut;
            response.error = "No answer in time";
        } else {
            response.outcome = HTTPResponse::Outcome::transport;
            response.error = curl_easy_strerror(code);
        }
        if (file) {
            // Buffered bytes may reach the disk only in fclose, so a write failure can first
            // appear here. It turns a success into a failure but does not replace an earlier
            // error.
            if (std::fclose(file) != 0 && response.ok()) {
                response.outcome = HTTPResponse::Outcome::transport;
                response.error = "The file could not be written";
            }
            // Cleared so the destructor does not close the file a second time.
            file = nullptr;
        }
        // A failed exchange hands out no partial body.
        if (!response.ok()) response.body.clear();
    }

    bool fail(const char* why) {
        response.outcome = HTTPResponse::Outcome::transport;
        response.error = why;
        return false;
    }
};

// The transfers of send(): one multi handle on a worker thread, completions on one
// serial thread. Never destroyed: transfers may still be finishing while the program
// exits.
class Dispatcher {
public:
    static Dispatcher& shared() {
        static Dispatcher* dispatcher = new Dispatcher;
        return *dispatcher;
    }

    void add(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard lock(lock_);
            incoming_.push_back(std::move(t));
        }
        // curl_multi_wakeup may be called from another thread. It ends the worker's poll, or the
        // next one if the worker is not polling yet, so a new transfer need not wait out the
        // poll's time limit.
        curl_multi_wakeup(multi_);
    }

private:
    Dispatcher() : multi_(curl_multi_init()) {
        // The threads start in the constructor body, when all members, including the queues and
        // locks, have been built.
        std::thread([this] { work(); }).detach();
        std::thread([this] { complete(); }).detach();
    }

    void done(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard lock(doneLock_);
            done_.push_back(std::move(t));
        }
        doneReady_.notify_one();
    }

    void work() {
        // Owns the transfers in flight, keyed by their curl handle. Only this thread uses the map,
        // so it needs no lock.
        std::map<CURL*, std::unique_ptr<Transfer>> running;
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> fresh;
            {
                std::lock_guard lock(lock_);
                // Taking the whole queue in one swap keeps the lock short; start(), which may open
                // files, then runs without blocking add().
                fresh.swap(incoming_);
            }
            for (auto& t : fresh) {
                if (!t->start()) {
                    // A transfer that could not start takes the same way out as a finished one, so
                    // its completion still runs, on the completion thread.
                    done(std::move(t));
                    continue;
                }
                curl_multi_add_handle(multi_, t->curl);
                CURL* handle = t->curl;
                running[handle] = std::move(t);
            }
            int active = 0;
            curl_multi_perform(multi_, &active);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                CURL* handle = m->easy_handle;
                // Copied before the handle is removed, because removal invalidates the message m
                // points to.
                const CURLcode result = m->data.result;
                curl_multi_remove_handle(multi_, handle);
                auto it = running.find(handle);
                if (it == running.end()) continue;
                std::unique_ptr<Transfer> t = std::move(it->second);
                running.erase(it);
                t->finish(result);
                done(std::move(t));
            }
            // Sleeps until a socket is ready, a wakeup arrives or 1000 ms pass, then goes round
            // again.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void complete() {
        for (;;) {
            std::unique_ptr<Transfer> t;
            {
                std::unique_lock lock(doneLock_);
                // The predicate guards against spurious wake-ups and also notices entries queued
                // while this thread was busy with a completion.
                doneReady_.wait(lock, [&] { return !done_.empty(); });
                t = std::move(done_.front());
                done_.pop_front();
            }
            auto completion = std::move(t->completion);
            HTTPResponse response = std::move(t->response);
            t.reset();  // the handle and its file are closed before the caller hears
            // No lock is held here, so a completion may itself call send().
            completion(std::move(response));
        }
    }

    CURLM* multi_;
    std::mutex lock_;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::mutex doneLock_;
    std::condition_variable doneReady_;
    std::deque<std::unique_ptr<Transfer>> done_;
};

}  // namespace

bool httpURLAllowed(const std::string& url, bool loopbackHTTP, std::string* why) {
    auto refuse = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    const auto parts = parseURL(url);
    if (!parts || parts->host.empty()) return refuse("Bad address");
    if (parts->scheme == "https") return true;
    if (parts->scheme != "http") return refuse("Bad address");
    if (!loopbackHTTP || !loopbackHost(parts->host)) return refuse("Plain HTTP is refused; use https");
    return true;
}

HTTPClient::HTTPClient() { globalInit(); }

HTTPClient& HTTPClient::shared() {
    static HTTPClient client;
    return client;
}

std::optional<URLParts> parseURL(const std::string& url) {
    // Needed here too, since this function can be called before any HTTPClient exists.
    globalInit();
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<URLParts> result;
    // The flag lets schemes libcurl cannot fetch parse as well, leaving the caller to judge them;
    // text without a scheme fails.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        char* path = nullptr;
        char* query = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            URLParts parts;
            parts.scheme = lower(scheme);
            parts.host = lower(host);
            if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK) parts.host += std::string(":") + port;
            if (curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) parts.path = path;
            if (curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK) parts.query = std::string(query);
            result = parts;
        }
        // The pointers start as null and freeing null does nothing, so all five can be released
        // whichever parts were found.
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
        curl_free(path);
        curl_free(query);
    }
    curl_url_cleanup(u);
    return result;
}

std::string percentEncode(const std::string& text, const std::string& allowed) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The 0x80 test keeps the result independent of the locale, where isalnum might accept
        // higher bytes.
        if (std::isalnum(c) && c < 0x80) {
            out += char(c);
        } else if (c < 0x80 && allowed.find(char(c)) != std::string::npos) {
            out += char(c);
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes "%20". Multi-byte characters are encoded byte by byte, so C3 A9 becomes
            // "%C3%A9".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HTTPResponse HTTPClient::get(const HTTPRequest& request) const {
    HTTPResponse response;
    if (!httpURLAllowed(request.url, request.allowLoopbackHTTP, &response.error)) {
        response.outcome = HTTPResponse::Outcome::refused;
        return response;
    }
    Transfer t;
    t.request = request;
    t.caFile = caFile_;
    t.userAgent = userAgent_;
    if (t.start()) {
        // Called while connecting and transferring, idle or not: ends the wait at exit.
        curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, &abandonWhenEnding);
        // libcurl skips the progress callback unless this option is set to 0.
        curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
        t.finish(curl_easy_perform(t.curl));
    }
    // A failed start() also ends here, with its reason already in the response. The explicit move
    // is needed because a member of a local is not moved automatically on return.
    return std::move(t.response);
}

void HTTPClient::setEnding(bool ending) { endingWaits = ending; }

void HTTPClient::send(HTTPRequest request, std::function<void(HTTPResponse)> completion) const {
    HTTPResponse refusal;
    if (!httpURLAllowed(request.url, request.allowLoopbackHTTP, &refusal.error)) {
        refusal.outcome = HTTPResponse::Outcome::refused;
        // This runs before send() returns, so the caller must not hold a lock that the completion
        // takes.
        completion(std::move(refusal));
        return;
    }
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    // The settings are copied into the transfer, so setters called later affect only later
    // requests.
    t->caFile = caFile_;
    t->userAgent = userAgent_;
    t->completion = std::move(completion);
    Dispatcher::shared().add(std::move(t));
}

}  // namespace vantile::platform
