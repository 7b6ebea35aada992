// What the frame recorders (bench/*-trace/*FrameTrace.cpp) share: reading a file whole,
// the CRC of a block of memory, the small random generator of the stress runs and the
// firmware loaders reading a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/CoreTypes.hpp"

namespace vantile::frametrace {

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The CRC-32 of SIZE bytes at DATA, continuing SEED (crc(a + b) == crc(b, crc(a))).
inline uint32_t crc(const void* data, size_t size, uint32_t seed = 0) {
    return Checksums::crc32Update(seed, std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

// A 64-bit linear congruential generator: the same numbers from the same seed on every build.
struct Random {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// Firmware from the folder DIR: the first of the names the core asks for that is there.
inline BIOSLoader firmwareIn(const std::string& dir) {
    return [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names) {
            auto bytes = readFile(dir + "/" + n);
            if (!bytes.empty()) return bytes;
        }
        return std::nullopt;
    };
}

// Firmware from the folder DIR by the first name the core asks for only.
inline BIOSLoader firstFirmwareIn(const std::string& dir) {
    return [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        auto bytes = readFile(dir + "/" + names.front());
        if (bytes.empty()) return std::nullopt;
        return bytes;
    };
}

}  // namespace vantile::frametrace
