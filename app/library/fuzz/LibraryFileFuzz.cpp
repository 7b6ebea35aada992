// library.json and playlists.json from hostile bytes: records are read one by one and
// bad ones dropped, never a crash. The first byte picks the reader; a valid record
// array is laid under the rest so mutations reach the per-record checks.

#include "app/library/LibraryStore.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

using namespace vantile::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool playlists = data[0] & 1;
    bool wrap = data[0] & 2;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (wrap) {
        text = playlists ? "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"Mine\",\"games\":[\"nes/a\"]}," + text + "]"
                         : "[{\"id\":\"nes/nes/A.nes\",\"systemID\":\"nes\",\"path\":\"nes/A.nes\",\"title\":\"A\","
                           "\"favorite\":true,\"playCount\":1,\"crc\":4294967295,\"lastPlayed\":1.5}," + text + "]";
    }
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    bool damaged = false;
    if (playlists) {
        for (const auto& p : decodePlaylists(bytes, damaged)) (void)p.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
        for (const auto& [system, list] : decodeLibrary(bytes, damaged))
            for (const auto& g : list) {
                if (!isSafeGamePath(g.path)) __builtin_trap();
                (void)g.sortKey();
                (void)g.fileTitle();
                (void)g.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
    }
    return 0;
}
