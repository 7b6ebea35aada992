#pragma once
// What the Saturn's and the ST-V's core tests take of a core's output: the picture's CRC,
// the picture as a PNG to look at, and the sound waiting to be read.

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/PNG.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace vantile::saturn::testing {

inline uint32_t pictureHash(const EmulatorCore& core) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(std::span(bytes, size_t(core.videoWidth()) * size_t(core.videoHeight()) * 4));
}

// With VANTILE_SATURN_PNG naming a folder, the picture is written there as `name`.
inline void savePNG(const EmulatorCore& core, const std::string& name) {
    const char* folder = std::getenv("VANTILE_SATURN_PNG");
    if (!folder) return;
    const auto file = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// All the sound the core holds, as interleaved stereo samples.
inline std::vector<int16_t> drain(EmulatorCore& core) {
    std::vector<int16_t> out;
    int16_t buf[4096];
    for (int n; (n = core.readAudio(buf, 2048)) > 0;) out.insert(out.end(), buf, buf + 2 * n);
    return out;
}

}  // namespace vantile::saturn::testing
