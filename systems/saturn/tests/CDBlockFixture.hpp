#pragma once
// Test discs written on the fly and a stand-in machine around the CD block.
// - The data disc: an ISO 9660 track made with xorriso ("PROGRAM.BIN" of 5,000 bytes and
//   a folder "SUB" holding "INNER.TXT"), then an audio track with a 75-sector pregap
//   and 150 sectors of a 1 kHz tone, as a cue sheet over data.iso and audio.bin.
// - The mode 2 disc: 40 raw mode 2 sectors whose subheaders count through file numbers,
//   channels and form 2, each sector's user data filled with its index.

#include "emukit/cdimage/CDImage.hpp"
#include "systems/saturn/cd/CDBlock.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vantile::saturn::testing {

struct Discs {
    std::string folder, cue, iso, mode2cue;
    std::vector<uint8_t> isoBytes, program, inner;
    int dataSectors = 0;
    static constexpr int pregap = 75, toneSectors = 150;
    static constexpr double toneHz = 1000;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Subheader of mode 2 sector i on the mode 2 disc.
inline std::array<uint8_t, 4> mode2Subheader(int i) {
    return {uint8_t(i % 3), uint8_t(i % 2), uint8_t(i % 4 == 3 ? 0x28 : 0x08), 0};
}

inline const Discs& discs() {
    static Discs d = [] {
        Discs d;
        char pattern[] = "/tmp/vantile-saturncd-XXXXXX";
        d.folder = mkdtemp(pattern);
        static std::string removeAtExit = d.folder;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        const std::string src = d.folder + "/src";
        std::filesystem::create_directories(src + "/SUB");
        for (int i = 0; i < 5000; ++i) d.program.push_back(uint8_t(i * 7 + i / 256));
        writeBytes(src + "/PROGRAM.BIN", d.program);
        const std::string text = "inner file\n";
        d.inner.assign(text.begin(), text.end());
        writeBytes(src + "/SUB/INNER.TXT", d.inner);
        d.iso = d.folder + "/data.iso";
        const std::string cmd = "xorriso -as mkisofs -quiet -V SATTEST -o '" + d.iso + "' '" + src + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return d;
        d.isoBytes = readBytes(d.iso);
        d.dataSectors = int(d.isoBytes.size() / 2048);
        std::vector<uint8_t> audio(size_t(Discs::pregap) * 2352, 0);
        for (int i = 0; i < Discs::toneSectors * 588; ++i) {
            const auto v = int16_t(std::lround(12000 * std::sin(2 * M_PI * Discs::toneHz * i / 44100.0)));
            for (int c = 0; c < 2; ++c) audio.push_back(uint8_t(v)), audio.push_back(uint8_t(uint16_t(v) >> 8));
        }
        writeBytes(d.folder + "/audio.bin", audio);
        d.cue = d.folder + "/disc.cue";
        std::ofstream(d.cue) << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                "    INDEX 01 00:01:00\n";
        std::vector<uint8_t> raw;
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> s(2352, 0);
            CDImage::makeHeader(i, CDImage::Mode::mode2, s.data());
            const auto sh = mode2Subheader(i);
            for (int k = 0; k < 4; ++k) s[16 + k] = s[20 + k] = sh[k];
            std::fill(s.begin() + 24, s.end(), uint8_t(i));
            raw.insert(raw.end(), s.begin(), s.end());
        }
        writeBytes(d.folder + "/mode2.bin", raw);
        d.mode2cue = d.folder + "/mode2.cue";
        std::ofstream(d.mode2cue) << "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        return d;
    }();
    return d;
}

struct Host final : CDBlockHost {
    int64_t clock = 0;
    bool isPal = false, fast = false;
    std::vector<int16_t> samples;
    std::vector<int64_t> pushedAt;
    Caller caller;
    int64_t masterCycles() const override { return clock; }
    Caller traceCaller() const override { return caller; }
    bool pal() const override { return isPal; }
    bool fastClock() const override { return fast; }
    void pushCDAudio(const uint8_t* sector) override {
        pushedAt.push_back(clock);
        for (int i = 0; i < 2352; i += 2) samples.push_back(int16_t(sector[i] | sector[i + 1] << 8));
    }
};

using Answer = std::array<uint16_t, 4>;

// The CD block with its clock: commands go through the registers as a host program
// writes them, and time runs event by event.
struct Rig {
    Host host;
    std::unique_ptr<CDBlock> cd;

    explicit Rig(std::shared_ptr<const CDImage> disc) {
        cd = std::make_unique<CDBlock>(host, std::move(disc));
        runTo(0);
    }
    void runTo(int64_t t) {
        while (cd->nextEvent() <= t) {
            host.clock = std::max(host.clock, cd->nextEvent());
            cd->service(host.clock);
        }
        host.clock = std::max(host.clock, t);
    }
    // Runs n drive steps.
    void sectors(int n) {
        for (int i = 0; i < n; ++i) runTo(cd->state().sectorDue);
    }
    void write(uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
        cd->write16(0x90008, 0xFFFE);
        cd->write16(0x90018, c1);
        cd->write16(0x9001C, c2);
        cd->write16(0x90020, c3);
        cd->write16(0x90024, c4);
    }
    Answer command(uint16_t c1, uint16_t c2 = 0, uint16_t c3 = 0, uint16_t c4 = 0) {
        write(c1, c2, c3, c4);
        runTo(host.clock + cd->commandDelay());
        Answer a{cd->read16(0x90018), cd->read16(0x9001C), cd->read16(0x90020), cd->read16(0x90024)};
        return a;
    }
    uint16_t hirq() { return cd->read16(0x90008); }
    std::vector<uint8_t> readLongs(int count) {
        std::vector<uint8_t> out;
        for (int i = 0; i < count; ++i) {
            const uint32_t v = cd->dataLongRead();
            for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
        }
        return out;
    }
    // Plays `count` sectors from FAD `fad` into the selectors and waits for them.
    void playData(uint32_t fad, uint32_t count, int steps) {
        command(0x1000 | 0x80 | uint16_t(fad >> 16), uint16_t(fad), 0x0080 | uint16_t(count >> 16), uint16_t(count));
        sectors(steps);
    }
};

inline std::shared_ptr<const CDImage> dataDisc() { return CDImage::open(discs().cue); }
inline std::shared_ptr<const CDImage> mode2Disc() { return CDImage::open(discs().mode2cue); }

}  // namespace vantile::saturn::testing
