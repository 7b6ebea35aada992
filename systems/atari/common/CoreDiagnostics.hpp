#pragma once
// The developer switches the Atari 5200's and 800's cores both read, once per process.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vantile::atari {

// ATARI_PC: the processor and chip registers printed after every frame.
inline const bool tracePC = std::getenv("ATARI_PC") != nullptr;

// ATARI_DUMP "frame:path": the RAM written to `path` after that frame (none: frame -1).
struct FrameDump {
    int64_t frame = -1;
    std::string path;
    FrameDump() {
        if (const char* d = std::getenv("ATARI_DUMP")) {
            const std::string s(d);
            const size_t colon = s.find(':');
            if (colon != std::string::npos) frame = std::atoll(s.substr(0, colon).c_str()), path = s.substr(colon + 1);
        }
    }
};
inline const FrameDump dump;

}  // namespace vantile::atari
