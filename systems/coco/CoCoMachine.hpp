#pragma once
// The main board of a Color Computer 2 or a Dragon 32 behind the 6809: RAM, the 16 KiB
// BASIC ROM, an optional cartridge, the two MC6821s, the MC6847, the tape, the 6-bit
// DAC and the single-bit sound. The MC6883 address multiplexer (SAM) is the machine's
// own state: its register, memory map, video address counter and processor rate.
// Time is counted in attoseconds over a whole-second base; every source of time is an
// entry of one event table, and the processor runs in slices between events
// (CoCoTiming.cpp). The machine itself has no virtual functions: the disk cartridge
// sees its clock through a small adaptor, so that a call into the bus or a member read
// carries no dynamic type check in the sanitizer builds.

#include "chips/mc6821/MC6821.hpp"
#include "cpu/mc6809/CPU6809.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/coco/CoCoCassette.hpp"
#include "systems/coco/CoCoDiagnostics.hpp"
#include "systems/coco/CoCoFDC.hpp"
#include "systems/coco/DiskClock.hpp"
#include "systems/coco/FloppyImage.hpp"
#include "systems/coco/MC6847.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::coco {

class CoCoMachine final {
public:
    enum class Model : int { coco2 = 0, coco2b = 1, dragon32 = 2 };
    enum Event : int {
        hsyncOn, hsyncOff, fsync, cartLine, screenVBlank,
        wdGen, wdCmd, wdTrack, wdSector, index0, index1, nmi0, nmi1, halt0, halt1,
        eventCount
    };
    enum class StepMode : int { live = 0, replaying = 1, aborting = 2 };
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();
    static constexpr int64_t attoPerSecond = 1'000'000'000'000'000'000;
    static constexpr size_t maxStepLog = 64;

    // `rom` is the 16 KiB image for 0x8000-0xBFFF. A disk ROM plugs in the disk
    // cartridge (mapped at 0xC000) with the first two disks in its drives.
    CoCoMachine(Model model, std::vector<uint8_t> rom, std::optional<std::vector<uint8_t>> cartridge,
                std::optional<CoCoCassette> cassette, std::optional<std::vector<uint8_t>> diskROM = std::nullopt,
                std::vector<FloppyImage> disks = {});
    ~CoCoMachine();

    // The disk cartridge's clock: its timers are events 5 to 14.
    DiskTime diskNow() const;
    void diskAdjust(int timer, DiskTime after, int64_t param);
    bool diskArmed(int timer) const;
    CoCoMachine(const CoCoMachine&) = delete;
    CoCoMachine& operator=(const CoCoMachine&) = delete;

    void powerOn();
    // Runs to the end of the next host frame (one video field).
    void runFrame();
    // At most `span` attoseconds of it, ending the frame (true) if its end comes first; a
    // frame left part run is finished by the next runFrame(). For the fuzz programs.
    bool runFor(int64_t span);
    // One instruction of a frame's run, and the frame's end: the two runs' shared parts.
    void stepInstruction();
    void endFrame();
    void pollKeyboard();
    bool showsTextScreen() const;
    double secondsNow() const;

    // The processor's bus: one call per cycle.
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    void idle();

    uint8_t samRead(uint16_t address);
    void samWrite(uint16_t address, uint8_t value);
    uint8_t samDisplayRead(uint32_t da0);

    // The event table.
    void arm(int event, int64_t at, int64_t period);
    int nextEvent() const;
    int64_t cyclesTo(int64_t time) const;
    void computeSlice();
    void fireEvents();
    void rebase();
    int64_t ticks(int64_t time) const;
    void updateCPUClock();
    int64_t now() const { return eventTime ? *eventTime : cpuTime; }

    void save(StateWriter& w) const;
    // Checks rates, times, counts and modes before anything is used; on failure the
    // reader is failed and the caller restores its own copy.
    void load(StateReader& r);

    mc6809::BasicCPU6809<CoCoMachine>& cpu() { return *cpu_; }
    const mc6809::BasicCPU6809<CoCoMachine>& cpu() const { return *cpu_; }

    const Model model;
    const int crystal, vdgHz;
    const int64_t vdgAtto;
    const int ramSize;
    MC6847 vdg;
    chips::MC6821 pia0, pia1;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0xFF);
    std::vector<uint8_t> rom;
    std::optional<std::vector<uint8_t>> cartridge;
    bool isPak = false;
    std::optional<CoCoCassette> cassette;
    // The three calls above as the disk cartridge's DiskClock.
    struct Clock final : DiskClock {
        explicit Clock(CoCoMachine& m) : machine(m) {}
        DiskTime diskNow() const override;
        void diskAdjust(int timer, DiskTime after, int64_t param) override;
        bool diskArmed(int timer) const override;
        CoCoMachine& machine;
    } diskClock{*this};
    std::unique_ptr<CoCoFDC> fdc;
    BlipBuffer audio;

    int cpuHz = 0;
    int64_t cpuAtto = 0;
    int divShift = 0;
    int64_t divisor = 1;
    int64_t screenFrame = 0, screenLine = 0;
    int screenVBlankLine = 0;
    int64_t baseSeconds = 0, cpuTime = 0;
    std::optional<int64_t> eventTime;
    std::array<int64_t, eventCount> due{}, period{}, sequence{}, parameter{};
    int64_t armings = 0;
    bool fsyncLevel = false;
    bool cpuRunning = false;
    int64_t sliceStart = 0, sliceDone = 0, sliceCycles = 0;
    bool sliceEnds = false;
    uint16_t samState = 0, counter = 0;
    uint8_t counterXDiv = 0, counterYDiv = 0;
    uint16_t counterMask = 0x0FFF;
    std::array<uint8_t, 7> keyboardRows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::array<int, 4> joystickAxes{512, 512, 512, 512};
    uint8_t joystickButtons = 0;
    int64_t tapeReads = 0;
    uint8_t dacOutput = 0, analogAudioLevel = 0;
    bool singleBit = false;
    float audioLevel = 0;
    int64_t frameStart = 0;
    bool cartQ = false, cartLineLevel = false;
    int64_t cartQCount = 0;
    bool cpuHalted = false;
    StepMode stepMode = StepMode::live;
    bool logsSteps = false;  // only a disk cartridge halts the processor
    bool logsOrTraces = false;  // logsSteps, or a bus trace on (set at construction)
    std::vector<uint8_t> stepLog;
    std::optional<mc6809::CPU6809State> stepStart;
    size_t replayIndex = 0;
    mc6809::CPU6809Inputs abortedInputs;
    int64_t framesDone = 0;
    uint8_t vhdSelect = 0;
    bool inFloatingBusRead = false;
    int64_t lastHsyncOn = 0;
    bool frameDone = false;
    // The bus and keyboard traces and the read hash (COCO_TAP, COCO_TAPALL, COCO_HASH).
    const CoCoDiagnostics diagnostics = CoCoDiagnostics::fromEnvironment();
    uint32_t hashValue = 0;
    int64_t hashReads = 0;
    // The processor's cycles since power-on, as the traces count them.
    int64_t cycleCount() const;

private:
    // In CoCoTrace.cpp, behind flags read at construction.
    const bool watchesBus_ = diagnostics.watchesBus(), tracesAll_ = diagnostics.tapAll.has_value();
    void noteAccess(char kind, uint16_t address, uint8_t value);
    void printTime() const;
    void traceSlice();
    void traceHsync(int event);
    void traceClock();
    void endFieldHash();
    void wire();
    void setCPUTiming(int hz);
    void fire(int event, int64_t at);
    void abortStep();
    uint8_t replayedAccess();
    template <char Kind>
    uint8_t access(uint16_t address, uint8_t value, bool slow);
    template <char Kind>
    uint8_t loggedAccess(uint16_t address, uint8_t value);
    uint8_t floatingBusRead();
    void samInternalWrite(int reg);
    void counterCarryBit3();
    void samHorizontalSync();
    void updateSound();
    void setAudio();
    void setIRQ(bool level);
    void setFIRQ(bool level);
    void cartLineTick();
    uint8_t tapeInput();
    uint8_t memorySense() const;
    void recomputeMask();
    // The read map: per 256-byte page of the processor's space, the bytes a read there
    // returns, or null where samRead must decide (I/O, the vectors, odd cartridge sizes).
    // Rebuilt when the SAM's map bits change; reads are the bus's commonest access.
    void remapReads();
    [[gnu::always_inline]] uint8_t mappedRead(uint16_t address) {
        const uint8_t* page = readPages_[address >> 8];
        return page ? page[address & 0xFF] : samRead(address);
    }
    // A plain array: indexed by the address's high byte it needs no bounds check.
    const uint8_t* readPages_[256] = {};

    std::unique_ptr<mc6809::BasicCPU6809<CoCoMachine>> cpu_;
};

}  // namespace vantile::coco
