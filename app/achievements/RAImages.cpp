// The badge and avatar image cache.
#include "app/achievements/RAImages.hpp"

#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/achievements/Support.hpp"
#include "platform/Files.hpp"
#include "platform/HTTPClient.hpp"
#include "platform/ImageCodec.hpp"
#include "platform/Threads.hpp"

namespace achievements {

namespace {
// Badges come as PNG or JPEG; told apart by their first bytes.
std::optional<vantile::PNG::Image> decodePicture(std::span<const uint8_t> bytes)
{
    // The length is tested before the bytes are read. Whatever does not open with the JPEG marker
    // goes to the PNG decoder, which decides whether it is a picture at all.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        auto jpeg = vantile::platform::decodeJPEG(bytes);
        if (!jpeg)
            return std::nullopt;
        vantile::PNG::Image image;
        image.width = jpeg->width;
        image.height = jpeg->height;
        image.rgba = std::move(jpeg->rgba);
        return image;
    }
    return vantile::PNG::decode(bytes);
}
}  // namespace

RAImages& RAImages::shared()
{
    // Built on first use and never deleted, so the detached threads and HTTP callbacks that hold
    // its address stay valid until the process ends. An empty XDG_CACHE_HOME counts as unset.
    static RAImages* images = [] {
        std::filesystem::path base;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
            base = xdg;
        else if (const char* home = std::getenv("HOME"))
            base = std::filesystem::path(home) / ".cache";
        else
            base = std::filesystem::temp_directory_path();
        return new RAImages(base / "vantile" / "RetroAchievements" / "Images");
    }();
    return *images;
}

RAImages::RAImages(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
}

std::filesystem::path RAImages::fileFor(const std::string& url) const
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
    // Twelve digest bytes become 24 hex digits, a short legal file name for any URL. Each snprintf
    // writes two digits and a terminator that the next one overwrites; the last terminator lands
    // at index 24 of 32.
    char name[32];
    for (int i = 0; i < 12; ++i)
        std::snprintf(name + 2 * i, 3, "%02x", digest[i]);
    // The extension is the same for JPEG bytes, because decodePicture looks at the content and not
    // at the name.
    return folder_ / (std::string(name) + ".png");
}

RAImages::Image RAImages::cached(const std::string& url)
{
    std::lock_guard lock(memoryLock_);
    auto it = index_.find(url);
    if (it == index_.end())
        return nullptr;
    // Moves the entry to the front without invalidating the iterators that index_ holds.
    recent_.splice(recent_.begin(), recent_, it->second);
    return it->second->second;
}

void RAImages::remember(const std::string& key, Image image)
{
    std::lock_guard lock(memoryLock_);
    // An older entry goes first so that the list and index_ keep exactly one element per key.
    if (auto it = index_.find(key); it != index_.end()) {
        recent_.erase(it->second);
        index_.erase(it);
    }
    recent_.emplace_front(key, std::move(image));
    index_[key] = recent_.begin();
    // Entry 401 pushes out the one unused longest. Its key must leave index_ before the list node
    // is destroyed, since the key is read from that node.
    while (recent_.size() > memoryLimit) {
        index_.erase(recent_.back().first);
        recent_.pop_back();
    }
}

void RAImages::finish(const std::string& key, Image image)
{
    // Failures are not remembered, so a later load tries again. Storing the picture before the
    // waiting list is cleared lets a caller who comes after that find it in memory.
    if (image)
        remember(key, image);
    std::vector<std::function<void(Image)>> callers;
    {
        std::lock_guard lock(lock_);
        auto it = waiting_.find(key);
        if (it != waiting_.end()) {
            // The callers are taken out under the lock but run later without it, so a completion
            // may call load again.
            callers = std::move(it->second);
            waiting_.erase(it);
        }
    }
    vantile::platform::mainExecutor().post([callers = std::move(callers), image] {
        for (auto& c : callers)
            c(image);
    });
}

void RAImages::load(const std::string& url, std::function<void(Image)> completion)
{
    if (Image hit = cached(url)) {
        completion(hit);
        return;
    }
    {
        std::lock_guard lock(lock_);
        auto it = waiting_.find(url);
        if (it != waiting_.end()) {
            it->second.push_back(std::move(completion));
            return;
        }
        // An entry in waiting_ means a thread is already at work for this URL. Every path below
        // must reach finish, or these callers would wait forever.
        waiting_[url].push_back(std::move(completion));
    }
    std::filesystem::path file = fileFor(url);
    std::thread([this, url, file] {
        // A cached file that does not decode is treated like a missing one, and the next good
        // download replaces it.
        if (auto bytes = vantile::platform::readFile(file)) {
            if (auto decoded = decodePicture(*bytes)) {
                finish(url, std::make_shared<const vantile::PNG::Image>(std::move(*decoded)));
                return;
            }
        }
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
            finish(url, nullptr);
            return;
        }
        vantile::platform::HTTPRequest request;
        request.url = url;
        request.headers.emplace_back("User-Agent", RANetwork::userAgent());
        request.timeout = 60;
        request.stallSeconds = 20;
        request.allowLoopbackHTTP = true;
        request.maxBody = maxDownload;   // a picture is small; anything larger is refused
        request.followRedirects = true;  // only ever to https
        vantile::platform::HTTPClient::shared().send(request, [this, url, file](vantile::platform::HTTPResponse reply) {
            std::optional<vantile::PNG::Image> decoded;
            if (reply.ok() && reply.status == 200 && !reply.body.empty())
                decoded = decodePicture(reply.body);
            if (!decoded) {
                finish(url, nullptr);
                return;
            }
            // Only bytes that decoded are stored, and they are stored as received, not encoded
            // again.
            vantile::platform::writeFileAtomically(file, reply.body);
            finish(url, std::make_shared<const vantile::PNG::Image>(std::move(*decoded)));
        });
    }).detach();
}

}  // namespace achievements
