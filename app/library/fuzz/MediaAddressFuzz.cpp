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
    if (url && url->find("DEVSECRET") != std::string::npos) {
        auto parts = platform::parseURL(*url);
        if (!parts || parts->scheme != "https" ||
            (parts->host != "api.test" && parts->host != "media.test" && parts->host != "api.test:443" &&
             parts->host != "media.test:443"))
            __builtin_trap();
    }
    return 0;
}
