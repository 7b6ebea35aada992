#pragma once
// The SCSP sound processor shared by the Saturn, the ST-V board and the Model 2 sound
// board: 32 sample-playback slots with envelopes and LFOs, an effect DSP, three timers,
// interrupts towards its own sound CPU and towards the host, MIDI FIFOs, DMA, a CD-DA
// input FIFO and 512 KiB of sound RAM. The host calls `runLine` once per video line and
// collects 44,100 Hz stereo float pairs with `takeSamples`.
//
// The sound CPU is a plain 68000 whose bus is this object (read8 ... resetInstruction),
// called directly through `SCSPSoundBus` so every access is inlined.

#include "cpu/m68000/M68000.hpp"
#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vantile::chips {

class SCSPSound;

// The 68000's view of the chip: a final bus type whose calls go straight to the chip's
// own bus functions (defined inline in SCSPSound.cpp, where the processor is built).
class SCSPSoundBus final {
public:
    explicit SCSPSoundBus(SCSPSound& chip) : chip_(&chip) {}
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    uint8_t tas(uint32_t address);
    int interruptAcknowledge(int level);
    void resetInstruction();
    uint16_t readProgram16(uint32_t address);
    uint16_t fetchProgram16(uint32_t address);

private:
    SCSPSound* chip_;
};

using SoundCPU = m68000::BasicM68000<SCSPSoundBus>;

class SCSPHost {
public:
    virtual ~SCSPHost() = default;
    virtual double soundLinesPerSecond() const = 0;
    virtual void soundInterrupt() = 0;
    virtual int64_t debugFrame() const = 0;
    virtual int64_t debugLine() const = 0;
    virtual std::optional<uint16_t> soundBusRead16(uint32_t address) { return std::nullopt; }
    virtual bool soundBusWrite16(uint32_t address, uint16_t value, uint16_t mask) { return false; }
    virtual bool midiConnected() const { return false; }
    virtual void midiOut(uint8_t byte) {}
    virtual bool soundCPUWaits() const { return false; }
};

class SCSPSound {
public:
    static constexpr int64_t ramSize = 524288;
    static constexpr int64_t cdFIFOSize = 88200;
    static constexpr double midiByteSamples = 14.112;

    enum class EGState : int64_t { attack = 0, decay1 = 1, decay2 = 2, release = 3 };

    struct EG {
        int32_t volume = 0;
        EGState state = EGState::release;
        int32_t ar = 0, d1r = 0, d2r = 0, rr = 0, dl = 0;
        bool eghold = false;
    };

    struct LFO {
        uint32_t phase = 0, phaseStep = 0;
        int64_t table = 0, scale = 0;
        bool amplitude = false;
    };

    struct Slot {
        std::array<uint16_t, 16> data{};
        bool active = false;
        bool backwards = false;
        uint32_t curAddr = 0, nxtAddr = 0, step = 0;
        EG eg;
        LFO plfo, alfo;
    };

    struct DSP {
        uint32_t rbp = 0;
        uint32_t rbl = 8192;
        std::array<int16_t, 64> coef{};
        std::array<uint16_t, 32> madrs{};
        std::array<uint16_t, 512> mpro{};
        std::array<int32_t, 128> temp{};
        std::array<int32_t, 32> mems{};
        uint32_t dec = 0;
        std::array<int32_t, 16> mixs{};
        std::array<int16_t, 2> exts{};
        std::array<int16_t, 16> efreg{};
        bool stopped = true;
        int64_t lastStep = 0;
    };

    explicit SCSPSound(SCSPHost& host);
    // The sound CPU holds a pointer back to this object.
    SCSPSound(const SCSPSound&) = delete;
    SCSPSound& operator=(const SCSPSound&) = delete;

    void reset();
    void setReset(bool hold);
    bool held() const { return isHeld; }
    bool halted = false;
    uint32_t cpuPC() const { return cpu.pc; }

    uint16_t ramRead16(int64_t address) const;
    void ramWrite8(int64_t address, uint8_t value);
    void ramWrite16(int64_t address, uint16_t value);

    uint16_t registerRead16(int64_t offset) { return r16(offset, true, true); }
    void registerWrite16(int64_t offset, uint16_t value) { w16(offset, value); }
    void registerWrite8(int64_t offset, uint8_t value);
    void midiInput(uint8_t byte);

    void runLine(int64_t line);
    void pushCDAudio(const uint8_t* sector);
    void takeSamples(const std::function<void(float, float)>& body);

    void saveState(StateWriter& w) const { saveState(w, true); }
    // A damaged section fails the reader and leaves the chip as it was.
    void loadState(StateReader& r) {
        StateMemories memories;
        if (readState(r, &memories)) memories.take();
    }
    // For a machine whose record goes on after the chip's: readState takes all but the
    // sound RAM and the CD audio FIFO, which it only notes in `memories` for the machine
    // to take once its whole record has read well (a refused one then never reaches
    // them). Without `memories` the record leaves them out (saveState with `memories`
    // false): the machine's snapshot after a refused load.
    void saveState(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, StateMemories* memories);

    // A stretch of the host's read-only memory the sound CPU reads as plain big-endian
    // words: the host's soundBusRead16 would give the same words for every even address
    // inside it, without side effects, so word reads there skip the host call. Only
    // addresses the host is asked about (0x101000 and up) are taken; none by default.
    void setHostROMWindow(uint32_t base, const uint8_t* bytes, size_t size);

    // The sound CPU's bus.
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address)
    {
        if (const uint32_t o = (address & 0xFFFFFE) - hostROMBase_; o < hostROMSpan_)
            return static_cast<uint16_t>(hostROM_[o] << 8 | hostROM_[o + 1]);
        return read16Bus(address);
    }
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    uint8_t tas(uint32_t address);
    int interruptAcknowledge(int level);
    void resetInstruction() {}
    uint16_t readProgram16(uint32_t address) { return read16(address); }
    uint16_t fetchProgram16(uint32_t address) { return read16(address); }

    // Internal steps, public for the host's diagnostics and the tests.
    uint16_t r16(int64_t offset, bool sideEffects, bool takesMIDIByte);
    void w16(int64_t offset, uint16_t value);
    void setTimer(int n);
    void timersExpired(int64_t t);
    void checkPendingIRQ();
    void execDMA();
    static uint32_t step(const Slot& slot);
    void computeLFO(Slot& slot);
    void dspStart();
    void dspRun();

    SCSPHost& host;
    std::vector<uint8_t> ram;
    SCSPSoundBus cpuBus{*this};
    SoundCPU cpu{cpuBus};
    bool waits = false;
    bool isHeld = true;
    std::array<uint8_t, 32> midiIn{};
    int64_t midiW = 0, midiR = 0;
    bool midiInOverflow = false;
    std::array<uint8_t, 32> midiOutFIFO{};
    int64_t midiOutW = 0, midiOutR = 0;
    double midiOutLeft = 0;
    int64_t cpuCycles = 0;
    double sampleFraction = 0;
    std::vector<std::pair<float, float>> samples;
    std::vector<int16_t> cdFIFO;
    int64_t cdRead = 0, cdWrite = 0, cdCount = 0;
    std::vector<int16_t> loadCD;
    std::array<Slot, 32> slots{};
    std::array<uint16_t, 24> common{};
    std::array<int32_t, 64> ringBuffer{};
    int64_t bufPtr = 0;
    std::array<uint32_t, 3> timerCount{0xFFFF, 0xFFFF, 0xFFFF};
    std::array<int64_t, 3> timerExpiry{-1, -1, -1};
    int64_t nextTimerExpiry = std::numeric_limits<int64_t>::max();
    int64_t irqTimA = 0, irqTimBC = 0, irqMidi = 0, irqCPU = 0, irqDMA = 0;
    uint16_t mcieb = 0, mcipd = 0;
    int64_t latchedMSLC = 0;
    uint16_t latchedMSLCData = 0;
    uint32_t dmaMEA = 0, dmaRGA = 0, dmaTLG = 0;
    bool dmaDir = false, dmaGate = false;
    int64_t cpuIRQLevel = 0;
    DSP dsp;
    int64_t ramWatchCount = 0;

private:
    void renderSample();
    void slotPass(int64_t& left, int64_t& right);
    void outputStage(int64_t left, int64_t right);
    void keyScan();
    void recomputeNextTimer();
    void recomputeLevels();
    void hostCheck();
    void interruptReset(uint16_t scire);
    uint16_t midiStatus(bool sideEffects, bool takesMIDIByte);
    void midiOutWrite(uint8_t byte);
    void midiOutPace();
    void updateMonitor();
    void watch(int64_t address, int width, uint32_t value, const char* writer);
    uint32_t noise(int slot) const;

    uint16_t read16Bus(uint32_t address);

    bool dmaRunning_ = false;
    const uint8_t* hostROM_ = nullptr;
    uint32_t hostROMBase_ = 0, hostROMSpan_ = 0;  // whole words at base .. base + span - 1

    // The DSP program decoded once per change of its words (written only through the
    // register window or a loaded state).
    struct DecodedStep {
        uint8_t TRA, TWT, TWA, XSEL, YSEL, IRA, IWT, IWA, TABLE, MWT, MRD, EWT, EWA, ADRL, FRCL, SHIFT, YRL, NEGB, ZERO,
            BSEL, NOFL, COEF, MASA, ADREB, NXADR;
    };
    std::array<DecodedStep, 128> decoded_{};
    bool programDecoded_ = false;
    bool watching_ = false;
    void decodeProgram();
};

// The effect DSP's 16-bit memory float format.
uint16_t scspFloatEncode(int32_t value);
int32_t scspFloatDecode(uint16_t word);

}  // namespace vantile::chips

namespace vantile::m68000 {
extern template class BasicM68000<chips::SCSPSoundBus>;
}
