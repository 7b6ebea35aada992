/*
 * Loads the firmware and the demo disk from paths fixed at build time and makes a core that owns
 * its copies. The same disk, once loaded as bit tracks, can be packed into a WOZ 2 image as a seed
 * for the floppy loader. File reading does not report errors: a missing file comes back as an
 * empty vector and goes on to the caller.
 */
#pragma once
// The stand-in firmware and demo disk for the fuzz programs, and a core on them.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/apple2/core/Apple2Core.hpp"

namespace vantile::apple2::fuzz {

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline std::vector<uint8_t> demoDisk() { return readFile(VANTILE_APPLE2_DEMO); }

inline std::unique_ptr<Apple2Core> makeCore(std::vector<Apple2Core::Disk> disks) {
    const std::string dir = VANTILE_APPLE2_FIRMWARE;
    Apple2Firmware fw{readFile(dir + "/iiee.rom"), readFile(dir + "/iiee_video.rom"), readFile(dir + "/disk2_p5.rom")};
    return std::make_unique<Apple2Core>(std::move(disks), 0, std::move(fw));
}

// A WOZ 2 image of a floppy's tracks.
inline std::vector<uint8_t> woz2Of(const a2e_floppy_t& f) {
    std::vector<uint8_t> d(1536 + 35 * 13 * 512, 0);
    // The four bytes after these eight, the checksum, stay zero, which in this format means that
    // none is given.
    std::memcpy(d.data(), "WOZ2\xFF\x0A\x0D\x0A", 8);
    auto put32 = [&d](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(&d[12], "INFO", 4), put32(16, 60), d[20] = 2, d[21] = 1;
    std::memcpy(&d[80], "TMAP", 4), put32(84, 160);
    // The map has four entries to a track, and each track answers at its own quarter and the ones
    // beside it: entries 3, 4 and 5 give track 1, entry 6 gives none (0xFF).
    for (int q = 0; q < 160; ++q) d[88 + size_t(q)] = q < 138 && q % 4 != 2 ? uint8_t((q + 2) / 4) : 0xFF;
    std::memcpy(&d[248], "TRKS", 4), put32(252, uint32_t(d.size() - 256));
    for (int t = 0; t < 35; ++t) {
        const size_t e = 256 + size_t(t) * 8;
        d[e] = uint8_t(3 + t * 13), d[e + 2] = 13;
        put32(e + 4, f.tracks[t].bit_count);
        // Each track has 13 blocks, 6,656 bytes, from block 3 on; the bit count is rounded up to
        // whole bytes.
        std::memcpy(&d[size_t(3 + t * 13) * 512], f.tracks[t].data, (f.tracks[t].bit_count + 7) / 8);
    }
    return d;
}

}  // namespace vantile::apple2::fuzz
