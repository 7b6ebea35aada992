#pragma once
// Shared helpers of the core tests: the demo and test-program images, frame running and
// hashing of picture and sound.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "systems/snes/SNESCore.hpp"

namespace vantile::snes::testing {

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> demoImage() { return readFile(VANTILE_SNES_DEMO); }
inline std::vector<uint8_t> programImage(const std::string& name) {
    return readFile(std::string(VANTILE_SNES_PROGRAMS) + "/" + name + ".sfc");
}

// Peak absolute sample of each channel over the sound one frame produced.
struct Levels {
    int left = 0, right = 0;
    int frames = 0;
};

inline uint32_t pictureHash(const SNESCore& core) {
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(std::span<const uint8_t>(p, static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)));
}

// Runs n frames; returns a CRC over every picture and all sound of those frames.
inline uint32_t runAndHash(SNESCore& core, int n, Levels* levels = nullptr) {
    uint32_t crc = 0;
    std::vector<int16_t> audio(4096 * 2);
    for (int f = 0; f < n; ++f) {
        core.runFrame();
        const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
        crc = Checksums::crc32Update(crc, std::span<const uint8_t>(p, static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)));
        int got = core.readAudio(audio.data(), 4096);
        crc = Checksums::crc32Update(crc, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(audio.data()),
                                                                   static_cast<size_t>(got) * 4));
        if (levels) {
            levels->frames += got;
            for (int i = 0; i < got; ++i) {
                levels->left = std::max(levels->left, std::abs(int{audio[2 * i]}));
                levels->right = std::max(levels->right, std::abs(int{audio[2 * i + 1]}));
            }
        }
    }
    return crc;
}

}  // namespace vantile::snes::testing
