// Addresses from replies and caches: removing and adding credentials must never crash,
// and credentials must never be added for another host or plain http.
#include "app/library/ScreenScraper.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vantile;
using namespace vantile::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HTTPClient http;
    static ScreenScraper scraper(
        ScreenScraperConfig{"DEVID", "DEVSECRET", "Vantile", "api.test", {"media.test"}, 30, 60}, http);
    std::string address(reinterpret_cast<const char*>(data), size);
    std::string stripped = ScreenScraper::withoutLogins(address);
    auto url = scraper.mediaURL(stripped, "user", "USERSECRET");
    // The address itself may spell the secret; only what the client adds counts.
    auto occurrences = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("DEVSECRET"); at != std::string::npos; at = text.find("DEVSECRET", at + 1))
            ++count;
        return count;
    };
    if (url && occurrences(*url) > occurrences(stripped)) {
        auto parts = platform::parseURL(*url);
        if (!parts || parts->scheme != "https" ||
            (parts->host != "api.test" && parts->host != "media.test" && parts->host != "api.test:443" &&
             parts->host != "media.test:443"))
            __builtin_trap();
    }
    return 0;
}
