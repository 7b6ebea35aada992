#pragma once
// The Mega Drive's FM chip: six four-operator channels (the sixth replaceable by an
// 8-bit DAC), two timers, the LFO and channel 3's special frequency mode. One sample
// every 1,008 master clocks; the summed left and right levels go as steps into two
// band-limited buffers that also carry the add-on boards' sound.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::md {

class YM2612 {
public:
    struct Operator {
        int dt = 0, mul = 0, tl = 0, ks = 0, ar = 0;
        bool am = false;
        int dr = 0, sr = 0, sl = 0, rr = 0, ssg = 0;
        uint32_t phase = 0, increment = 0;
        int keyCode = 0, envelope = 1023, stage = 3;
        bool keyOn = false, ssgInverted = false;
        int output = 0;
    };
    struct Channel {
        int fnum = 0, block = 0, algorithm = 0, feedback = 0;
        bool left = true, right = true;
        int ams = 0, pms = 0, feedback1 = 0, feedback2 = 0;
    };

    static constexpr int64_t samplePeriod = 1008;

    YM2612(int64_t maxFrameClocks, double masterClock);

    void reset();
    void writeData(uint8_t value, int64_t master);
    void sample(int64_t master);
    // Produces every sample due up to `master` (the machine's catch-up before each access).
    void catchUp(int64_t master) {
        while (master >= nextSample) {
            sample(nextSample);
            nextSample += samplePeriod;
        }
    }
    void endFrame(int64_t master);
    uint8_t status(int64_t master) const {
        return static_cast<uint8_t>((master < busyUntil ? 0x80 : 0) | (timerBOverflow ? 2 : 0) | (timerAOverflow ? 1 : 0));
    }

    void save(StateWriter& w) const;
    // Range-checks every field; a bad one fails the reader and leaves the chip unchanged.
    void load(StateReader& r);

    // Voice engine
    void updateFrequency(int channel);
    void stepEnvelope(int op);
    int channelOutput(int channel);
    void keyOnOperator(int op);
    void keyOffOperator(int op);

    // Shared tables (computed once).
    static const std::array<int, 256>& logSin();
    static const std::array<int, 256>& expTable();
    static const std::array<int, 8>& pmDepth();
    static int egIncrement(int rate, int sub);
    static int detune(int row, int keyCode);

    std::array<Operator, 24> ops{};
    std::array<Channel, 6> channels{};
    std::array<uint8_t, 512> regs{};
    int address = 0;
    std::array<int, 6> fnumLatch{};
    std::array<int, 3> ch3Fnum{}, ch3Block{};
    int ch3Latch = 0, ch3Mode = 0;
    bool dacEnabled = false;
    int dacValue = 0;
    int timerA = 0, timerB = 0, timerACounter = 0, timerBCounter = 0;
    bool timerALoad = false, timerBLoad = false, timerAEnable = false, timerBEnable = false;
    bool timerAOverflow = false, timerBOverflow = false;
    int64_t busyUntil = 0;
    bool lfoEnabled = false;
    int lfoFrequency = 0, lfoCounter = 0, lfoStep = 0;
    int egCounter = 0, egDivider = 0;
    int64_t nextSample = 0;
    BlipBuffer left, right;
    int64_t lastLeft = 0, lastRight = 0;
    int64_t frameStartMaster = 0;
    float volume = 1.0f / 8192.0f;
    int64_t maxFrameClocks;

private:
    int ksr(const Operator& o) const { return o.keyCode >> (3 - o.ks); }
    int operatorOutput(Operator& o, int m, int am, uint32_t inc);
    static bool silent(const Operator& o);
    uint32_t effectiveIncrement(const Channel& ch, uint32_t inc) const;
    void writeGlobal(int r, uint8_t v);
    void csmKey();
};

}  // namespace vantile::md
