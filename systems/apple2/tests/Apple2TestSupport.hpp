/*
 * Gives the tests a core or its parts, built from the firmware and demo disk at paths fixed at
 * build time. A context hands the firmware to the core's factory by file name, as a front end
 * would, and the core comes back as its concrete type so that tests can reach the machine inside.
 * Other helpers run frames, reduce the picture to one number and change a sector directly in a
 * floppy's bit track.
 */
#pragma once
// Shared helpers: the stand-in firmware and demo disk built with the project, and a
// core made from a list of disks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emukit/Checksums.hpp"
#include "systems/apple2/core/Apple2Core.hpp"

namespace vantile::apple2::test {

// A file that can't be opened gives an empty vector, which the firmware lookup below takes as not
// found.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline Apple2Firmware standIns() {
    const std::string dir = VANTILE_APPLE2_FIRMWARE;
    return {readFile(dir + "/iiee.rom"), readFile(dir + "/iiee_video.rom"), readFile(dir + "/disk2_p5.rom")};
}

inline std::vector<uint8_t> demoDisk() { return readFile(VANTILE_APPLE2_DEMO); }

inline CoreContext standInContext(std::vector<DiskFile> companions = {}) {
    CoreContext c;
    // The names are tried in order and the first file with any bytes wins; nullopt is returned
    // only when none of them has.
    c.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names) {
            auto bytes = readFile(std::string(VANTILE_APPLE2_FIRMWARE) + "/" + n);
            if (!bytes.empty()) return bytes;
        }
        return std::nullopt;
    };
    c.companionDisks = std::move(companions);
    return c;
}

inline std::unique_ptr<Apple2Core> makeCore(const std::vector<uint8_t>& disk, const std::string& name,
                                            std::vector<DiskFile> companions = {}) {
    auto core = makeApple2Core(disk, name, standInContext(std::move(companions)));
    // Ownership moves from the base pointer to one of the concrete type, which gives access to
    // members such as machine().
    return std::unique_ptr<Apple2Core>(dynamic_cast<Apple2Core*>(core.release()));
}

// Covers 4 bytes for each pixel, with the rows taken as lying one after another without padding.
inline uint32_t frameHash(const EmulatorCore& core) {
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(std::span<const uint8_t>(p, size_t(core.videoWidth()) * core.videoHeight() * 4));
}

inline void runFrames(EmulatorCore& core, int n) {
    for (int i = 0; i < n; ++i) core.runFrame();
}

// Writes `data` over a sector's data field in the track, as the drive would.
inline void writeSector(a2e_floppy_t& f, int track, int sector, const uint8_t* data) {
    a2e_track_t& t = f.tracks[track];
    uint8_t latch = 0;
    std::vector<uint32_t> ends;
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < t.bit_count; ++p) {
        latch = uint8_t(latch << 1 | a2e_track_bit(t, p));
        // A disk byte is complete when its top bit arrives. `ends` keeps the position of its last
        // bit, since bytes need not start at a multiple of 8 in the track.
        if (latch & 0x80) bytes.push_back(latch), ends.push_back(p), latch = 0;
    }
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] != 0xD5 || bytes[i + 1] != 0xAA || bytes[i + 2] != 0x96) continue;
        // The sector number is split over two bytes, odd bits first. Sector 5 is stored as AA AF:
        // (AA << 1 | 1) & AF = 5.
        if ((((bytes[i + 7] << 1) | 1) & bytes[i + 8]) != sector) continue;
        for (size_t j = i; j < bytes.size(); ++j)
            if (bytes[j] == 0xD5 && bytes[j + 1] == 0xAA && bytes[j + 2] == 0xAD) {
                uint8_t nib[343];
                a2e_floppy_encode_sector(data, nib);
                // The data begins one bit after the last bit of the D5 AA AD mark; the mark itself
                // is kept.
                uint32_t p = ends[j + 2] + 1;
                for (uint8_t b : nib)
                    for (int k = 7; k >= 0; --k, ++p) {
                        const uint8_t mask = uint8_t(0x80 >> (p & 7));
                        // Bits go in from the highest down, each set or cleared alone, so the
                        // neighbours in a shared byte survive.
                        if ((b >> k) & 1) t.data[p >> 3] |= mask;
                        else t.data[p >> 3] &= uint8_t(~mask);
                    }
                t.flags |= A2E_TRACK_DIRTY;
                ++f.seed_dirty;
                return;
            }
    }
    // Reached when no matching address field has a data mark after it; the track is then unchanged
    // and the test fails.
    ADD_FAILURE() << "no sector " << sector;
}

}  // namespace vantile::apple2::test
