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
    const uint32_t* framebuffer() const { return ppu_->framebuffer.data(); }
    // Runs to the end of the next frame (or a frame's worth of cycles when the picture
    // unit never gets there) and closes the audio frame.
    void runFrame();
    void powerOn();
    void setInput(int port, uint32_t state);
    int readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audioOut_.read(into, maxFrames)); }
    std::optional<uint8_t> achievementByte(uint32_t address) const;

    // The Disk System's board, or null for a cartridge.
    FDSBoard* disk() const { return diskBoard_; }

    // Saved states: the machine after the core's header. `catchUp` first brings the
    // picture and audio units up to the bus's time; `loadFrom` may leave the machine
    // half written when it fails.
    void catchUp() {
        syncPictureIfLazy(masterClock_);
        syncAudioIfLazy();
    }
    void saveInto(StateWriter& w) const;
    // `version`: the state's (1 lacks the audio unit's deferred length write, 2 the
    // controller port's output latch and held bit, 3 the sprite units' counting state).
    bool loadFrom(StateReader& r, int version = stateVersion);
    static constexpr int stateVersion = 4;

    // CPU6502Bus: one call is one CPU cycle.
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    // The read just made was held by a DMA first (the CPU's RDY input was low).
    bool readWasHalted() const { return dmaEndCycle_ == cycleCount_ - 1; }

    // BoardHost
    int64_t cpuCycleCount() const override { return cycleCount_; }
    int64_t cpuCycleAt(int64_t time) const override {
        // Cycle k covers the master-clock times after the previous cycle's end, up to its own.
        return time >= masterClock_ ? cycleCount_ : cycleCount_ - (masterClock_ - time) / cpuDivider_;
    }
    uint8_t ppuControl() const override { return ppu_->ctrl; }

    // APUHost
    void requestDMCFetch(int64_t firstCycle) override {
        dmcDMAPending_ = true;
        dmcDMAAttempt_ = firstCycle;
        dmcDMAAborted_ = false;
    }
    void requestAbortedDMCFetch(int64_t firstCycle) override {
        if (dmcDMAPending_) return;
        dmcDMAPending_ = dmcDMAAborted_ = true;
        dmcDMAAttempt_ = firstCycle;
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
    const Cartridge& cartridge() const { return *cart_; }
    const Mapper& board() const { return *mapper_; }
    Mapper& board() { return *mapper_; }
    const PPU& picture() const { return *ppu_; }
    int64_t cpuCycles() const { return cycleCount_; }

private:
    using CPU = mos6502::BasicCPU6502<NESMachine>;

    void runUntilFrameOr(int64_t cycles);
    void beginCycle() {
        ++cycleCount_;
        accessTime_ = masterClock_ + accessOffset_;
        masterClock_ += cpuDivider_;
        if (!lazyPicture_) catchUpPicture(accessTime_);
        if (!lazyAudio_) {
            apu_->step(cycleCount_);
        } else if (cycleCount_ >= audioDue_) {
            syncAudio();
        }
    }
    // The audio unit likewise runs behind between its own events (frame counter, DMC,
    // full buffer), brought up to the present cycle before its registers, the DMC's DMA,
    // the end of a frame or a saved state see it. Not with the Disk System's sound.
    void syncAudio() {
        apu_->runCycles(audioCycle_, cycleCount_);
        audioCycle_ = cycleCount_;
        audioDue_ = apu_->nextEventCycle(cycleCount_);
        linesToCheck_ = 2;
        quietUntil_ = 0;
    }
    void syncAudioIfLazy() {
        if (lazyAudio_) syncAudio();
    }
    // With a board that never watches the picture unit, or only counts its A12 rises
    // (told with the time of each), the picture unit runs behind the CPU in bursts: it is brought up to time before anything that can see or change
    // it (its registers, the board, the sprite DMA, a saved state, the end of a run) and
    // at its own next NMI or end-of-frame point, so every observable result is as if it
    // had been ticked every cycle.
    void syncPicture(int64_t time) {
        ppu_->catchUp(time);
        planPicture();
    }
    // The next point the picture unit must be brought up to: its own next event, or the
    // earliest time a board counting A12 rises could raise its IRQ.
    void planPicture() {
        pictureDue_ = ppu_->nextEventTime();
        if (countedIRQ_) [[unlikely]] planBoardIRQ();
        linesToCheck_ = 2;
        quietUntil_ = 0;
    }
    [[gnu::noinline]] void planBoardIRQ() {
        pictureDue_ = std::min(pictureDue_, ppu_->a12RiseBound(mapper_->clocksUntilIRQ()));
    }
    // After a CPU access that may have changed when a counting board's IRQ comes.
    void replanPicture() {
        if (countedIRQ_) planPicture();
    }
    void syncPictureIfLazy(int64_t time) {
        if (lazyPicture_) syncPicture(time);
    }
    void endCycle();
    void catchUpPicture(int64_t time) {
        PPU& p = *ppu_;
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
    uint8_t dmaRead(uint16_t address, uint16_t cpuAddress, bool sprite);
    uint8_t dmaBusRead(uint16_t address, uint16_t cpuAddress, bool sprite);
    void writePadLatch(uint8_t value);
    void applyPadLatch(uint8_t value);
    void settlePadLatch() {
        if (padLatchPending_ && cycleCount_ > padLatchCycle_) {
            padLatchPending_ = false;
            applyPadLatch(padLatchValue_);
        }
    }
    void checkTestResult();

    double frameRate_ = 60.0;
    NESRegion region_ = NESRegion::ntsc;

    std::unique_ptr<Cartridge> cart_;
    std::unique_ptr<CPUMap> cpuMap_;
    std::unique_ptr<PPUMap> ppuMap_;
    // The chips live inside the core so the per-cycle path reaches them without a pointer hop.
    std::optional<PPU> ppu_;
    std::optional<APU> apu_;
    std::unique_ptr<Mapper> mapper_;
    FDSBoard* diskBoard_ = nullptr;  // the board, when it is the Disk System's
    std::optional<CPU> cpu_;

    std::array<uint8_t, 2048> ram_{};

    bool lazyPicture_ = false;
    bool countedIRQ_ = false;  // lazy, with a board whose IRQ counts A12 rises
    bool lazyAudio_ = false;
    bool fastBus_ = false;  // both lazy and no board read hook: the short read path
    int64_t audioCycle_ = 0;  // the last cycle the audio unit has run
    int64_t audioDue_ = 0;    // the next cycle it must run in step with the CPU
    // Cycles left in which the interrupt lines are sampled anew: a sync or a register
    // access may have moved them, and a change the picture unit made after this cycle's
    // sample point is seen in the next one. Otherwise they hold.
    int linesToCheck_ = 2;
    // Cycles before this one need no sync and no line sample: the short read path.
    int64_t quietUntil_ = 0;
    int64_t pictureDue_ = 0;  // the picture unit must be caught up by this master-clock time

    int64_t cpuDivider_ = 12;
    int64_t masterClock_ = 0;
    int64_t cycleCount_ = 0;
    int64_t accessTime_ = 0;
    int64_t accessOffset_ = 4;
    int64_t nmiSampleOffset_ = 4;

    uint8_t openBus_ = 0;
    // The CPU's side of the data bus differs from the outer one (openBus_) after a $4015
    // read (which drives only the inner side) or a DMA read (only the outer), until the
    // CPU's next access; $4015's bit 5 comes from the inner side. The first CPU read after
    // either takes the slow path, which sets them equal again.
    uint8_t internalBus_ = 0;
    bool busSplit_ = false;
    bool oamDMAPending_ = false;
    int64_t oamDMAPage_ = 0;
    bool dmcDMAPending_ = false;
    int64_t dmcDMAAttempt_ = 0;
    bool dmcDMAAborted_ = false;  // the request is cut after its halt cycle

    std::array<uint32_t, 2> pads_{};
    std::array<int64_t, 2> padShift_{};
    bool padStrobe_ = false;
    // A $4016 write reaches the controllers' strobe line as a get cycle ends: one made on a
    // put cycle waits for the next get, and a write in between replaces it.
    bool padLatchPending_ = false;
    uint8_t padLatchValue_ = 0;
    int64_t padLatchCycle_ = 0;
    // Consecutive reads of a port hold its clock line low: they see one bit, clocked once.
    std::array<uint8_t, 2> padBit_{};
    int64_t lastReadAddress_ = -1;
    int64_t dmaEndCycle_ = -2;

    AudioAccumulator audioOut_{32768};
    std::vector<float> audioScratch_ = std::vector<float>(4096);

    bool reportTestResults_ = false;
    bool testReported_ = false;
    int64_t testFrames_ = 0;
    int64_t testResetFrame_ = -1;  // when the reset a program asked for is pressed
};

// Bytes of a test program's report as one line of text, each byte one character (its
// code taken as U+0000-U+00FF, written in UTF-8), newlines as " | ". Control characters
// (C0, DEL and C1) are written as \xNN instead, so a program's bytes cannot send control
// sequences to the developer's terminal.
std::string printableTestText(const std::vector<uint8_t>& bytes);

}  // namespace vantile::nes
