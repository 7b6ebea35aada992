#pragma once
// Synthetic Mega-CD discs for the tests: one raw .bin holding a data track whose first
// sector carries the boot header and an audio track holding a sine, with a cue sheet.

#include "emukit/cdimage/CDImage.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vantile::md::testing {

using Bytes = std::vector<uint8_t>;

struct DiscSpec {
    std::string id = "SEGADISCSYSTEM  ";
    uint8_t regionByte = 0x7A;
    std::string ioField = "J";
    int dataSectors = 40;
    int audioSectors = 150;
    double sineHz = 1000.0;
    double sineLevel = 0.5;
    bool writeCue = true;
    bool writeCcd = false;
    std::string base = "game";
    Bytes sub;  // bytes placed in the data track from sector 1 on (the sub program's data)
};

// Sector s of the data track's user data (2,048 bytes) as the fixture writes it.
inline Bytes dataUserBytes(int64_t lba) { return cdimage::testing::userData(lba, 7); }

inline Bytes discBytes(const DiscSpec& spec) {
    Bytes bin;
    for (int s = 0; s < spec.dataSectors; ++s) {
        Bytes raw = cdimage::testing::rawSector(s, cdimage::CDImage::Mode::mode1, 7);
        if (s == 0) {
            std::memset(raw.data() + 16, 0, 2048);
            std::memcpy(raw.data() + 0x10, spec.id.data(), std::min<size_t>(spec.id.size(), 16));
            std::memcpy(raw.data() + 0x1A0, spec.ioField.data(), std::min<size_t>(spec.ioField.size(), 16));
            raw[0x21B] = spec.regionByte;
        }
        bin.insert(bin.end(), raw.begin(), raw.end());
    }
    int64_t frame = 0;
    for (int s = 0; s < spec.audioSectors; ++s)
        for (int f = 0; f < 588; ++f, ++frame) {
            double v = std::sin(2 * M_PI * spec.sineHz * double(frame) / 44100.0) * spec.sineLevel * 32767.0;
            auto sample = static_cast<int16_t>(std::lround(v));
            for (int side = 0; side < 2; ++side) {
                bin.push_back(static_cast<uint8_t>(sample));
                bin.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
            }
        }
    return bin;
}

inline std::string msfText(int64_t lba) {
    char s[16];
    std::snprintf(s, sizeof s, "%02d:%02d:%02d", int(lba / 4500), int(lba / 75 % 60), int(lba % 75));
    return s;
}

// Writes the disc into a fresh temporary folder; returns the path of the .bin.
inline std::string writeDisc(const DiscSpec& spec, std::string folder = "") {
    if (folder.empty()) folder = cdimage::testing::makeTempFolder();
    std::string bin = folder + "/" + spec.base + ".bin";
    cdimage::testing::writeFile(bin, discBytes(spec));
    std::string cue = "FILE \"" + spec.base + ".bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    if (spec.audioSectors > 0)
        cue += "  TRACK 02 AUDIO\n    INDEX 01 " + msfText(spec.dataSectors) + "\n";
    if (spec.writeCue) {
        std::string text = cue;
        cdimage::testing::writeFile(folder + "/" + spec.base + ".cue", Bytes(text.begin(), text.end()));
    }
    if (spec.writeCcd) {
        std::string t = "[CloneCD]\nVersion=3\n";
        auto entry = [&](int n, const char* point, int control, int64_t plba) {
            t += "[Entry " + std::to_string(n) + "]\nSession=1\nPoint=" + point + "\nControl=" + std::to_string(control) +
                 "\nPLBA=" + std::to_string(plba) + "\n";
        };
        entry(0, "0xa2", 0, spec.dataSectors + spec.audioSectors);
        entry(1, "0x01", 4, 0);
        if (spec.audioSectors > 0) entry(2, "0x02", 0, spec.dataSectors);
        cdimage::testing::writeFile(folder + "/" + spec.base + ".ccd", Bytes(t.begin(), t.end()));
        cdimage::testing::writeFile(folder + "/" + spec.base + ".img", discBytes(spec));
    }
    return bin;
}

inline std::shared_ptr<cdimage::CDImage> openDisc(const DiscSpec& spec = {}) {
    std::string bin = writeDisc(spec);
    return cdimage::CDImage::open(bin.substr(0, bin.size() - 4) + ".cue");
}

}  // namespace vantile::md::testing
