#include "platform/HTTPClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace vantile::platform {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    const HTTPRequest* request;
    std::vector<uint8_t>* memory;
    FILE* file;
    uint64_t received = 0;
    bool overCap = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->received + n > sink->request->maxBody) {
        sink->overCap = true;
        return 0;  // aborts the transfer
    }
    sink->received += n;
    if (sink->file) {
        return std::fwrite(data, 1, n, sink->file);
    }
    sink->memory->insert(sink->memory->end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
    return n;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

HTTPClient::HTTPClient() { globalInit(); }

HTTPClient& HTTPClient::shared() {
    static HTTPClient client;
    return client;
}

std::optional<URLParts> parseURL(const std::string& url) {
    globalInit();
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<URLParts> result;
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
        if (std::isalnum(c) && c < 0x80) {
            out += char(c);
        } else if (c < 0x80 && allowed.find(char(c)) != std::string::npos) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HTTPResponse HTTPClient::get(const HTTPRequest& request) const {
    HTTPResponse response;
    auto parts = parseURL(request.url);
    if (!parts || parts->scheme != "https") {
        response.outcome = HTTPResponse::Outcome::refused;
        return response;
    }
    CURL* curl = curl_easy_init();
    if (!curl) return response;

    FILE* file = nullptr;
    if (request.toFile) {
        file = std::fopen(request.toFile->c_str(), "wb");
        if (!file) {
            curl_easy_cleanup(curl);
            return response;
        }
    }
    Sink sink{&request, &response.body, file};
    curl_slist* headers = nullptr;
    bool agentGiven = false;
    for (const auto& [name, value] : request.headers) {
        if (lower(name) == "user-agent") agentGiven = true;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    if (!agentGiven) headers = curl_slist_append(headers, ("User-Agent: " + userAgent_).c_str());

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout * 1000));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(request.timeout, 15.0) * 1000));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBody));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = int(status);
        response.outcome = HTTPResponse::Outcome::ok;
    } else if (sink.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        response.outcome = HTTPResponse::Outcome::tooLarge;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        response.outcome = HTTPResponse::Outcome::timedOut;
    } else {
        response.outcome = HTTPResponse::Outcome::transport;
    }
    if (file && std::fclose(file) != 0 && response.ok()) response.outcome = HTTPResponse::Outcome::transport;
    if (!response.ok()) response.body.clear();
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

}  // namespace vantile::platform
