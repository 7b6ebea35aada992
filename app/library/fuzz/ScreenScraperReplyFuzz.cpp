// Reply handling of the ScreenScraper client: the first two bytes choose the HTTP
// status, the rest is the body; the result, the record and the system list must never
// crash, and the record must survive its cache form.
#include "app/library/ScreenScraper.hpp"

#include <cstddef>
#include <cstdint>

using namespace vantile;
using namespace vantile::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int statuses[] = {200, 200, 200, 200, 400, 404, 401, 403, 423, 426, 429, 430, 431, 500, 302, 0};
    platform::HTTPResponse response;
    response.outcome = platform::HTTPResponse::Outcome::ok;
    response.status = statuses[data[0] & 15];
    response.body.assign(data + 2, data + size);
    std::atomic<double> pause{1.2};
    auto reply = ScreenScraper::interpret(response, pause);
    if (pause.load() < 0.5 && pause.load() != 1.2) __builtin_trap();
    if (reply.game) {
        GameInfo info = ScreenScraper::parse(*reply.game);
        auto back = GameInfo::fromJSON(info.toJSON());
        if (!back || !(*back == info)) __builtin_trap();
    }
    ScreenScraper::interpretSystemList(response, {"background", "photo"});
    GameInfo::decode(response.body);
    return 0;
}
