/*
 * Answers the chip's host callbacks from plain fields, which a test sets beforehand or reads
 * afterwards. Rendering changes the host's line rate for a moment, runs the chip line by line and
 * then collects its samples, so it must be given the same host the chip was built with. The
 * remaining helpers write slot registers and measure the pitch of the collected output.
 */
#pragma once
// A scripted host for the SCSP tests: line rate, interrupts counted, an optional
// window above 0x101000, MIDI out collected.

#include "chips/scsp/SCSPSound.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vantile::chips::test {

struct FakeHost : SCSPHost {
    double lines = 15750;
    int interrupts = 0;
    bool midi = false;
    bool waitStates = false;
    bool serveWindow = false;
    int windowReads = 0;
    std::vector<std::pair<uint32_t, uint16_t>> windowWrites;
    std::vector<uint8_t> midiBytes;

    double soundLinesPerSecond() const override { return lines; }
    void soundInterrupt() override { ++interrupts; }
    int64_t debugFrame() const override { return 0; }
    int64_t debugLine() const override { return 0; }
    std::optional<uint16_t> soundBusRead16(uint32_t address) override {
        // Counts refused reads too. A served read returns the low address byte under 0xBE, so
        // 0x101234 gives 0xBE34.
        ++windowReads;
        if (serveWindow) return static_cast<uint16_t>(0xBE00 | (address & 0xFF));
        return std::nullopt;
    }
    bool soundBusWrite16(uint32_t address, uint16_t value, uint16_t mask) override {
        // Unlike reads, refused writes leave no trace; accepted ones are kept with the mask
        // applied.
        if (!serveWindow) return false;
        windowWrites.emplace_back(address, static_cast<uint16_t>(value & mask));
        return true;
    }
    bool midiConnected() const override { return midi; }
    void midiOut(uint8_t byte) override { midiBytes.push_back(byte); }
    bool soundCPUWaits() const override { return waitStates; }
};

// Renders whole samples: one line at 44,100 lines per second is one sample.
inline std::vector<std::pair<float, float>> render(SCSPSound& chip, FakeHost& host, int n) {
    double saved = host.lines;
    host.lines = 44100;
    for (int i = 0; i < n; ++i) chip.runLine(0);
    // Puts back the rate the test had chosen.
    host.lines = saved;
    std::vector<std::pair<float, float>> out;
    chip.takeSamples([&](float l, float r) { out.emplace_back(l, r); });
    return out;
}

// Measures frequency from rising crossings of the mean, so a constant offset does not matter.
// Fewer than two crossings give 0.
inline double cyclesPerSample(const std::vector<double>& x) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0 && b >= 0) {
            // Places the crossing between two samples by linear interpolation: a = -1 and b = 3
            // put it a quarter of the way along.
            double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) / (last - first);
}

// Slot n word w through the register window.
inline void slotWrite(SCSPSound& chip, int slot, int word, uint16_t value) {
    // A slot takes 32 bytes and a word 2, so slot 3 word 7 is at 0x6E.
    chip.registerWrite16(slot * 32 + word * 2, value);
}

}  // namespace vantile::chips::test
