#pragma once
// Test discs written on the fly: an ISO 9660 data track made with xorriso (a file
// "HELLO.TXT" holding a known line) followed by two audio tracks of known tones, as a
// CUE sheet over data.iso and audio.bin; the bare ISO too. A fake bus stands in for
// the machine around Akiko and the CDTV hardware.

#include "emukit/cdimage/CDImage.hpp"
#include "systems/amiga/cd/CDBus.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vantile::amiga::testing {

struct TestDisc {
    std::string folder, cue, iso;
    int dataSectors = 0;  // track 1 is LBA 0 .. dataSectors - 1
    static constexpr int track2Sectors = 225, track3Sectors = 150;
    static constexpr double track2Hz = 1000, track3Hz = 2500;
    static constexpr int amplitude = 12000;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One stereo tone sector after another, the phase running on across sectors.
inline std::vector<uint8_t> toneSectors(int sectors, double hz, int amplitude, int64_t& frame) {
    std::vector<uint8_t> out;
    out.reserve(size_t(sectors) * 2352);
    for (int i = 0; i < sectors * 588; ++i, ++frame) {
        auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * double(frame) / 44100.0)));
        for (int c = 0; c < 2; ++c) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    return out;
}

inline const TestDisc& testDisc() {
    static TestDisc disc = [] {
        TestDisc d;
        char pattern[] = "/tmp/vantile-amigacd-XXXXXX";
        d.folder = mkdtemp(pattern);
        static std::string removeAtExit = d.folder;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        std::string src = d.folder + "/src";
        std::system(("mkdir -p '" + src + "'").c_str());
        std::ofstream(src + "/HELLO.TXT") << "Hello from the test disc\n";
        d.iso = d.folder + "/data.iso";
        std::string cmd = "xorriso -as mkisofs -quiet -V CDTEST -o '" + d.iso + "' '" + src + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return d;
        std::ifstream f(d.iso, std::ios::binary | std::ios::ate);
        d.dataSectors = int(int64_t(f.tellg()) / 2048);
        int64_t frame = 0;
        auto audio = toneSectors(TestDisc::track2Sectors, TestDisc::track2Hz, TestDisc::amplitude, frame);
        auto more = toneSectors(TestDisc::track3Sectors, TestDisc::track3Hz, TestDisc::amplitude, frame);
        audio.insert(audio.end(), more.begin(), more.end());
        writeBytes(d.folder + "/audio.bin", audio);
        d.cue = d.folder + "/Test Disc.cue";
        std::ofstream(d.cue) << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                                "  TRACK 03 AUDIO\n    INDEX 01 00:03:00\n";
        return d;
    }();
    return disc;
}

inline std::shared_ptr<CDImage> openTestDisc() { return CDImage::open(testDisc().cue); }

// Goertzel power of `hz` in one channel of interleaved stereo samples, relative to the
// signal's total power (1 for a pure tone at that frequency).
inline double toneShare(const std::vector<int16_t>& stereo, int channel, double hz, double rate) {
    double s1 = 0, s2 = 0, total = 0;
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    size_t n = 0;
    for (size_t i = size_t(channel); i < stereo.size(); i += 2, ++n) {
        double x = stereo[i];
        double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
        total += x * x;
    }
    double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return total > 0 ? 2 * power / (double(n) * total) : 0;
}

class FakeBus final : public CDBus {
public:
    int64_t clock = 0;
    int64_t hz = 3546895;
    std::vector<uint8_t> memory = std::vector<uint8_t>(2 << 20, 0);
    int raised = 0;
    int64_t next = INT64_MAX;

    int64_t ccks() const override { return clock; }
    int64_t cckHz() const override { return hz; }
    uint8_t dmaRead8(uint32_t a) const override { return a < memory.size() ? memory[a] : 0; }
    void dmaWrite8(uint32_t a, uint8_t v) override {
        if (a < memory.size()) memory[a] = v;
    }
    void raisePorts() override { ++raised; }
    void setNextEvent(int64_t due) override { next = due; }

    // Runs the device's events up to and including colour clock t.
    template <class Device>
    void runTo(int64_t t, Device& device) {
        while (next <= t) {
            clock = std::max(clock, next);
            device.event();
        }
        clock = std::max(clock, t);
    }
    uint32_t peek32(uint32_t a) const {
        return uint32_t(memory[a]) << 24 | uint32_t(memory[a + 1]) << 16 | uint32_t(memory[a + 2]) << 8 | memory[a + 3];
    }
};

}  // namespace vantile::amiga::testing
