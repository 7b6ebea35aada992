#pragma once
// A small disc for the CD block's fuzz programs, written into a private folder: track 1
// holds 40 mode 1 sectors with a primary volume descriptor at LBA 16 whose root
// directory (LBA 18, two sectors, `rootLength` bytes) comes from the caller; track 2 is
// 20 sectors of audio. Rewritten in place for every input.

#include "emukit/cdimage/CDImage.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vantile::saturn::fuzz {

inline const std::string& fuzzFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/vantile-cdfuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        static std::string removeAtExit = made ? made : "";
        std::atexit([] {
            if (removeAtExit.empty()) return;
            std::remove((removeAtExit + "/disc.bin").c_str());
            std::remove((removeAtExit + "/disc.cue").c_str());
            std::remove(removeAtExit.c_str());
        });
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// A valid directory: ".", "..", then two files of 3,000 and 100 bytes.
inline std::vector<uint8_t> sampleDirectory() {
    std::vector<uint8_t> d(4096, 0);
    size_t at = 0;
    auto record = [&](uint32_t lba, uint32_t length, uint8_t flags, uint8_t nameLength) {
        const uint8_t L = uint8_t(33 + nameLength + (nameLength % 2 == 0));
        d[at] = L;
        std::memcpy(&d[at + 2], &lba, 4);
        std::memcpy(&d[at + 10], &length, 4);
        d[at + 25] = flags;
        d[at + 32] = nameLength;
        at += L;
    };
    record(18, 4096, 2, 1);
    record(18, 4096, 2, 1);
    record(20, 3000, 0, 8);
    record(22, 100, 0, 8);
    return d;
}

inline std::shared_ptr<const CDImage> writeFuzzDisc(const std::vector<uint8_t>& directory, uint32_t rootLength) {
    const std::string bin = fuzzFolder() + "/disc.bin", cue = fuzzFolder() + "/disc.cue";
    // The sectors that never change are made once; each disc rewrites the volume
    // descriptor's root length and the root's two sectors.
    static std::vector<uint8_t> raw = [] {
        std::vector<uint8_t> r(60 * 2352, 0);
        for (int lba = 0; lba < 40; ++lba) {
            uint8_t* s = r.data() + lba * 2352;
            CDImage::makeHeader(lba, CDImage::Mode::mode1, s);
            uint8_t* u = s + 16;
            if (lba == 16) {
                u[0] = 1;
                std::memcpy(u + 1, "CD001", 5);
                u[156] = 34;
                const uint32_t extent = 18;
                std::memcpy(u + 158, &extent, 4);
                u[181] = 2;
            } else if (lba == 17) {
                u[0] = 255;
                std::memcpy(u + 1, "CD001", 5);
            } else if (lba != 18 && lba != 19) {
                for (int i = 0; i < 2048; ++i) u[i] = uint8_t(lba * 31 + i);
            }
        }
        for (size_t i = 40 * 2352; i < r.size(); ++i) r[i] = uint8_t(i * 13);
        return r;
    }();
    std::memcpy(raw.data() + 16 * 2352 + 16 + 166, &rootLength, 4);
    for (int lba = 18; lba < 20; ++lba) {
        uint8_t* u = raw.data() + lba * 2352 + 16;
        const size_t from = size_t(lba - 18) * 2048;
        const size_t n = from < directory.size() ? std::min<size_t>(2048, directory.size() - from) : 0;
        if (n) std::memcpy(u, directory.data() + from, n);
        std::memset(u + n, 0, 2048 - n);
    }
    std::ofstream(bin, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(raw.data()),
                                                                 std::streamsize(raw.size()));
    static bool sheet = [&] {
        std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 00:00:40\n";
        return true;
    }();
    (void)sheet;
    try {
        return CDImage::open(cue);
    } catch (const CDImageError&) {
        return nullptr;
    }
}

}  // namespace vantile::saturn::fuzz
