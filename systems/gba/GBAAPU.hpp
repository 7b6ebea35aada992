#pragma once
// The sound unit: two square channels (the first with sweep), a wave channel, a noise
// channel and the two direct-sound FIFOs, mixed into a left and a right BlipBuffer at
// the machine clock. It is caught up lazily (`run(until:)`) at register accesses, timer
// overflows and frame ends.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::gba {

class GBAMachine;

class GBAAPU {
public:
    static constexpr int64_t sequencerPeriod = 32768;  // 512 Hz frame sequencer

    GBAAPU();

    GBAMachine* machine = nullptr;
    BlipBuffer left, right;
    int64_t time = 0;         // machine cycle up to which the unit has run
    int64_t frameOrigin = 0;  // machine cycle of the buffers' clock 0

    void power(int64_t now = 0);
    void run(int64_t until);
    void writeRegister8(uint32_t offset, uint8_t value);
    uint8_t readByte(uint32_t offset) const;
    void writeFIFO(int channel, uint32_t value);
    void timerOverflow(int timer, int64_t at);
    int fifoCount(int n) const { return fifo[n & 1].count; }

    void save(StateWriter& w) const;
    // Fails the reader unless every time lies within a frame of `now`.
    void load(StateReader& r, int64_t now);

private:
    struct Channel {
        bool on = false;
        int volume = 0;
        int envStart = 0, envPace = 0, envTimer = 0;
        bool envUp = false;
        int length = 0;
        bool lengthEnable = false;
        int frequency = 0;
        int64_t next = 0;  // machine cycle of the channel's next step
        int position = 0;
        int output = 0;    // the level 0-15 now on the DAC
        int sweepPace = 0, sweepTimer = 0, sweepShift = 0;
        bool sweepDown = false, sweepEnabled = false;
        int shadow = 0;
        uint32_t lfsr = 0x7FFF;
    };
    struct FIFO {
        std::array<int8_t, 32> data{};
        int read = 0, count = 0;
        int sample = 0;
        uint32_t word = 0;  // bytes written one at a time; the top byte queues the word
    };

    void stepChannel(int n, int64_t until);
    void clockSequencer();
    void trigger(int n);
    int64_t period(int n) const;
    int dacLevel(int n) const;
    void updateMix(int64_t at);

    std::array<uint8_t, 0x50> regs{};  // 0x060-0x0AF
    std::array<uint8_t, 32> waveRAM{};  // two banks of 16 bytes
    std::array<Channel, 4> ch{};
    std::array<FIFO, 2> fifo{};
    int64_t sequencerNext = sequencerPeriod;
    int sequencerStep = 0;
    int lastLeft = 0, lastRight = 0;
};

}  // namespace vantile::gba
