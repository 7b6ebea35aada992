// The diagnostic switches' value parsers on arbitrary text: they refuse or accept, and
// never read past the text or loop.

#include <cstddef>
#include <cstdint>
#include <string>

#include "systems/pcengine/PCEDiagnostics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();
    const auto watched = vantile::pce::parseRAMWatchList(c);
    if (watched.size() != 8192) __builtin_trap();
    if (auto r = vantile::pce::parseHexRange(c); r && (r->first < 0 || r->second < 0)) __builtin_trap();
    if (auto r = vantile::pce::parseFrameRange(c); r && (r->first < 0 || r->second < 0)) __builtin_trap();
    if (auto n = vantile::pce::parseFrameNumber(c); n && *n < 0) __builtin_trap();
    if (auto w = vantile::pce::parseSecondsWindow(c); w && (!(w->first >= 0) || !(w->second >= 0))) __builtin_trap();
    return 0;
}
