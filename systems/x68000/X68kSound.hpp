#pragma once
// The X68000's sound: a YM2151 through the shared FM engine, whose timers, interrupt
// line and CT outputs live here, and the MSM6258 4-bit ADPCM decoder fed a byte at a
// time by DMA channel 3. One mixed stereo frame per FM sample, 62,500 a second (the
// machine clock / 160). Everything catches up to a machine-clock time on each access.

#include "chips/fm/copfm.h"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::x68k {

class X68kSound {
public:
    static constexpr int64_t never = INT64_MAX;

    X68kSound();
    ~X68kSound();
    X68kSound(const X68kSound&) = delete;
    X68kSound& operator=(const X68kSound&) = delete;

    std::vector<int16_t> left, right;
    std::function<void(bool)> onIRQ;
    std::function<void(uint8_t)> onCT;
    std::function<void()> onADPCMRequest;

    int64_t sampleIndex = 0;
    std::array<uint8_t, 256> registers{};
    int64_t address = 0;
    int64_t timerA = never, timerB = never;  // FM clocks (machine clock x 2 / 5)
    bool flagA = false, flagB = false, irqLine = false, playing = false;
    uint8_t dataIn = 0;
    int64_t nibbleShift = 0, signal = -2, step = 0;
    bool clockHalf = false;
    int64_t rate = 0;
    uint8_t pan = 0;
    int64_t nextSample = 0, nextRequest = never;
    double previousOut = 0, currentOut = 0;
    int64_t currentAt = 0, previousAt = 0;

    void advance(int64_t clock);
    void writeAddress(uint8_t value) { address = value; }
    void writeData(uint8_t value, int64_t clock);
    uint8_t status() const { return static_cast<uint8_t>((flagB ? 2 : 0) | (flagA ? 1 : 0)); }
    void adpcmControl(uint8_t value, int64_t clock);
    void adpcmData(uint8_t value, int64_t clock);
    void setPan(uint8_t value, int64_t clock);
    void setADPCM(int64_t newRate, bool newClockHalf, int64_t clock);
    void reset(int64_t clock);
    // The machine time of the next timer expiry or ADPCM event.
    int64_t nextEvent() const;
    // Machine clocks per ADPCM sample.
    int64_t period() const { return period(rate, clockHalf); }
    static int64_t period(int64_t rate, bool half);

    void saveState(StateWriter& w) const;
    // Checks every count and time against what a running model holds at `clock` and
    // refuses (reader failed, model unchanged) anything else.
    void loadState(StateReader& r, int64_t clock);

private:
    copfm_opm* fm_;
    void advanceTimers(int64_t clock);
    void advanceADPCM(int64_t clock);
    void updateLine();
    int64_t periodA() const { return 64 * (1024 - (registers[0x10] << 2 | (registers[0x11] & 3))); }
    int64_t periodB() const { return 1024 * (256 - registers[0x12]); }
};

}  // namespace vantile::x68k
