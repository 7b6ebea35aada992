#pragma once
// What the Commodore cores' tests and fuzz programs share: files read whole, a context
// whose firmware comes from the project's stand-in ROM folder, a picture's hash, frames
// run, the sound's swing, screen codes and text screens as letters and a tape in the stand-in KERNALs' own
// pulse code.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"

namespace vantile::cbm::testing {

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each firmware part by its first name in `folder`; absent where that file is.
inline CoreContext firmwareFolder(BuiltInSystem system, std::filesystem::path folder) {
    CoreContext c;
    c.system = system;
    c.loadBIOS = [folder = std::move(folder)](const std::vector<std::string>& names)
        -> std::optional<std::vector<uint8_t>> {
        auto p = folder / names.front();
        if (!std::filesystem::exists(p)) return std::nullopt;
        return readFile(p);
    };
    return c;
}

// The CRC of the picture the core shows.
inline uint32_t frameHash(const EmulatorCore& core) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(
        std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(core.videoWidth() * core.videoHeight()) * 4));
}

inline void run(EmulatorCore& core, int frames) {
    for (int f = 0; f < frames; ++f) core.runFrame();
}

// From the lowest sample (or 0) to the highest (or 0): how loud the sound swings.
inline int sampleSpan(std::span<const int16_t> samples) {
    int low = 0, high = 0;
    for (int16_t s : samples) {
        low = std::min<int>(low, s);
        high = std::max<int>(high, s);
    }
    return high - low;
}

// A screen code as the letter it shows: '@' for 0, letters, digits and signs as
// themselves, '#' for the graphics above.
inline char screenChar(uint8_t code) {
    return code == 0 ? '@' : code < 27 ? char('A' + code - 1) : code < 64 ? char(code) : '#';
}

// A text screen in RAM: `rows` rows of `columns` screen codes from `at`, read as letters
// with the spaces at a row's end cut.
struct TextScreen {
    std::span<const uint8_t> ram;
    size_t at;
    int columns, rows;

    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < columns; ++c) s += screenChar(ram[at + static_cast<size_t>(r * columns + c)]);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // Whether a whole row reads `text`.
    bool shows(const std::string& text) const {
        for (int r = 0; r < rows; ++r)
            if (row(r) == text) return true;
        return false;
    }
    // Every row, one a line (for failure messages).
    std::string text() const {
        std::string s;
        for (int r = 0; r < rows; ++r) s += row(r) + "\n";
        return s;
    }
};

// A tape in the stand-in KERNALs' own pulse code: leader, a long pulse, the start and
// end address, the bytes (bits low first, short 0 and long 1), then a short tail.
// `standard` is the header's video standard.
inline std::vector<uint8_t> ownTape(uint16_t start, const std::vector<uint8_t>& bytes, uint8_t standard = 0) {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    f[14] = standard;
    f.insert(f.end(), 64, 0x30);
    f.push_back(0x60);
    uint16_t end = static_cast<uint16_t>(start + bytes.size());
    std::vector<uint8_t> all = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                                static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)};
    all.insert(all.end(), bytes.begin(), bytes.end());
    for (uint8_t b : all)
        for (int bit = 0; bit < 8; ++bit) f.push_back((b >> bit) & 1 ? 0x60 : 0x30);
    f.insert(f.end(), 8, 0x30);
    uint32_t length = static_cast<uint32_t>(f.size() - 20);
    for (int i = 0; i < 4; ++i) f[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return f;
}

}  // namespace vantile::cbm::testing
