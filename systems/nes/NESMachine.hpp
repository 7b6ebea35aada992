#pragma once
// The NES (Famicom) machine: the 2A03 CPU and its bus, work RAM, the picture and audio
// units, the controllers and the cartridge board, clocked in master-clock time.
// Every CPU bus cycle advances the master clock, brings the picture unit up to that
// time, steps the audio unit and samples the interrupt lines.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu/mos6502/CPU6502.hpp"
#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/nes/APU.hpp"
#include "systems/nes/Cartridge.hpp"
#include "systems/nes/FDSBoard.hpp"
#include "systems/nes/Mapper.hpp"
#include "systems/nes/NESRegion.hpp"
#include "systems/nes/PPU.hpp"

namespace vantile::nes {

class NESMachine final : public mos6502::CPU6502Bus, public BoardHost, public APUHost {
public:
    // Throws EmulatorError for files that are not a playable cartridge.
    // With `fdsBIOS` the file is a Disk System image played on the RAM adapter.
    NESMachine(const std::vector<uint8_t>& rom, const std::string& name,
               const std::optional<std::vector<uint8_t>>& fdsBIOS = std::nullopt);
    ~NESMachine() override;
    NESMachine(const NESMachine&) = delete;
    NESMachine& operator=(const NESMachine&) = delete;

    double frameRate() const { return frameRate_; }
    const uint32_t* framebuffer() const { return ppu->framebuffer.data(); }
    // Runs to the end of the next frame (or a frame's worth of cycles when the picture
    // unit never gets there) and closes the audio frame.
    void runFrame();
    void powerOn();
    void setInput(int port, uint32_t state);
    int readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audioOut.read(into, maxFrames)); }
    std::optional<uint8_t> achievementByte(uint32_t address) const;

    // The Disk System's board, or null for a cartridge.
    FDSBoard* disk() const { return diskBoard; }

    // Saved states: the machine after the core's header. `catchUp` first brings the
    // picture and audio units up to the bus's time; `loadFrom` may leave the machine
    // half written when it fails.
    void catchUp() {
        syncPictureIfLazy(masterClock);
        syncAudioIfLazy();
    }
    void saveInto(StateWriter& w) const;
    // `version`: the state's (1 lacks the audio unit's deferred length write).
    bool loadFrom(StateReader& r, int version = stateVersion);
    static constexpr int stateVersion = 2;

    // CPU6502Bus: one call is one CPU cycle.
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;

    // BoardHost
    int64_t cpuCycleCount() const override { return cycleCount; }
    int64_t cpuCycleAt(int64_t time) const override {
        // Cycle k covers the master-clock times after the previous cycle's end, up to its own.
        return time >= masterClock ? cycleCount : cycleCount - (masterClock - time) / cpuDivider;
    }
    uint8_t ppuControl() const override { return ppu->ctrl; }

    // APUHost
    void requestDMCFetch(int64_t firstCycle) override {
        dmcDMAPending = true;
        dmcDMAAttempt = firstCycle;
    }

    // Runs whole instructions for at least `cycles` CPU cycles, stopping early at the end
    // of a frame, and closes the audio frame like runFrame: a slice of a frame for tests
    // and fuzzing that land at points inside a frame.
    void runCPUCycles(int64_t cycles);

    // A side-effect-free peek for diagnostics.
    uint8_t debugRead(uint16_t address) const;
    // The reset button: CPU and picture/audio registers only; RAM and cartridge stay.
    void softReset();

    NESRegion region() const { return region_; }
    const Cartridge& cartridge() const { return *cart; }
    const Mapper& board() const { return *mapper; }
    Mapper& board() { return *mapper; }
    const PPU& picture() const { return *ppu; }
    int64_t cpuCycles() const { return cycleCount; }

private:
    using CPU = mos6502::BasicCPU6502<NESMachine>;

    void runUntilFrameOr(int64_t cycles);
    void beginCycle() {
        ++cycleCount;
        accessTime = masterClock + accessOffset;
        masterClock += cpuDivider;
        if (!lazyPicture) catchUpPicture(accessTime);
        if (!lazyAudio) {
            apu->step(cycleCount);
        } else if (cycleCount >= audioDue) {
            syncAudio();
        }
    }
    // The audio unit likewise runs behind between its own events (frame counter, DMC,
    // full buffer), brought up to the present cycle before its registers, the DMC's DMA,
    // the end of a frame or a saved state see it. Not with the Disk System's sound.
    void syncAudio() {
        apu->runCycles(audioCycle, cycleCount);
        audioCycle = cycleCount;
        audioDue = apu->nextEventCycle(cycleCount);
        linesToCheck = 2;
        quietUntil = 0;
    }
    void syncAudioIfLazy() {
        if (lazyAudio) syncAudio();
    }
    // With a board that never watches the picture unit, or only counts its A12 rises
    // (told with the time of each), the picture unit runs behind the CPU in bursts: it is brought up to time before anything that can see or change
    // it (its registers, the board, the sprite DMA, a saved state, the end of a run) and
    // at its own next NMI or end-of-frame point, so every observable result is as if it
    // had been ticked every cycle.
    void syncPicture(int64_t time) {
        ppu->catchUp(time);
        planPicture();
    }
    // The next point the picture unit must be brought up to: its own next event, or the
    // earliest time a board counting A12 rises could raise its IRQ.
    void planPicture() {
        pictureDue = ppu->nextEventTime();
        if (countedIRQ) [[unlikely]] planBoardIRQ();
        linesToCheck = 2;
        quietUntil = 0;
    }
    [[gnu::noinline]] void planBoardIRQ() {
        pictureDue = std::min(pictureDue, ppu->a12RiseBound(mapper->clocksUntilIRQ()));
    }
    // After a CPU access that may have changed when a counting board's IRQ comes.
    void replanPicture() {
        if (countedIRQ) planPicture();
    }
    void syncPictureIfLazy(int64_t time) {
        if (lazyPicture) syncPicture(time);
    }
    void endCycle();
    void catchUpPicture(int64_t time) {
        PPU& p = *ppu;
        while (time >= p.nextDotTime) {
            p.tick();
            p.nextDotTime += p.dotLength;
        }
    }
    uint8_t busRead(uint16_t address);
    uint8_t readPorts(uint16_t address);
    // Samples both interrupt lines for the CPU at this cycle's sample point (lazy mode).
    [[gnu::noinline]] void sampleLines();
    [[gnu::noinline]] uint8_t readSlow(uint16_t address);
    uint8_t readIO(uint16_t address);
    void runDMA(uint16_t haltAddress);
    void checkTestResult();

    double frameRate_ = 60.0;
    NESRegion region_ = NESRegion::ntsc;

    std::unique_ptr<Cartridge> cart;
    std::unique_ptr<CPUMap> cpuMap;
    std::unique_ptr<PPUMap> ppuMap;
    // The chips live inside the core so the per-cycle path reaches them without a pointer hop.
    std::optional<PPU> ppu;
    std::optional<APU> apu;
    std::unique_ptr<Mapper> mapper;
    FDSBoard* diskBoard = nullptr;  // the board, when it is the Disk System's
    std::optional<CPU> cpu;

    std::array<uint8_t, 2048> ram{};

    bool lazyPicture = false;
    bool countedIRQ = false;  // lazy, with a board whose IRQ counts A12 rises
    bool lazyAudio = false;
    bool fastBus = false;  // both lazy and no board read hook: the short read path
    int64_t audioCycle = 0;  // the last cycle the audio unit has run
    int64_t audioDue = 0;    // the next cycle it must run in step with the CPU
    // Cycles left in which the interrupt lines are sampled anew: a sync or a register
    // access may have moved them, and a change the picture unit made after this cycle's
    // sample point is seen in the next one. Otherwise they hold.
    int linesToCheck = 2;
    // Cycles before this one need no sync and no line sample: the short read path.
    int64_t quietUntil = 0;
    int64_t pictureDue = 0;  // the picture unit must be caught up by this master-clock time

    int64_t cpuDivider = 12;
    int64_t masterClock = 0;
    int64_t cycleCount = 0;
    int64_t accessTime = 0;
    int64_t accessOffset = 4;
    int64_t nmiSampleOffset = 4;

    uint8_t openBus = 0;
    bool oamDMAPending = false;
    int64_t oamDMAPage = 0;
    bool dmcDMAPending = false;
    int64_t dmcDMAAttempt = 0;

    std::array<uint32_t, 2> pads{};
    std::array<int64_t, 2> padShift{};
    bool padStrobe = false;
    int64_t lastReadAddress = -1;

    AudioAccumulator audioOut{32768};
    std::vector<float> audioScratch = std::vector<float>(4096);

    bool reportTestResults = false;
    bool testReported = false;
    int64_t testFrames = 0;
    int64_t testResetFrame = -1;  // when the reset a program asked for is pressed
};

// Bytes of a test program's report as one line of text: printable ASCII as is, newlines
// as " | ", anything else as \xNN.
std::string printableTestText(const std::vector<uint8_t>& bytes);

}  // namespace vantile::nes
