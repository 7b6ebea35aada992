#pragma once
// The system control unit: the master SH-2's interrupt controller, the two SCU timers,
// the three-level DMA controller (direct and indirect, with start factors) and the DSP.
// Its DMA moves the data at once and times only the end; the scheduler calls
// `service(now)` when `nextEvent()` is due and `hblankIn()` once per line.

#include "emukit/StateSerializer.hpp"
#include "systems/saturn/scu/SCUDSP.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace vantile::saturn {

// What the SCU reaches: the machine bus as the SCU (processor 0, past the caches), the
// master SH-2's interrupt level, the master's cycle count, and the VDP1's end of drawing.
class SCUBus {
public:
    virtual ~SCUBus() = default;
    virtual uint16_t scuRead16(uint32_t address) = 0;
    virtual void scuWrite16(uint32_t address, uint16_t value) = 0;
    virtual uint32_t scuRead32(uint32_t address) = 0;
    virtual void scuWrite32(uint32_t address, uint32_t value) = 0;
    virtual void setMasterIRQ(int level, bool on) = 0;
    virtual int64_t masterCycles() const = 0;
    // The VDP1's side of a drawing ending; the SCU then raises its own interrupt.
    virtual void vdp1DrawingEnded() {}
    // The DMA trace (a line per transfer started) and the frame number it prints.
    virtual bool tracesDMA() const { return false; }
    virtual int64_t scuTraceFrame() const { return 0; }
};

class SCU final : private DSPHost {
public:
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();

    // Interrupt sources: the IST/IMS bit of each.
    enum Source : int {
        VBlankIn = 0, VBlankOut = 1, HBlankIn = 2, Timer0 = 3, Timer1 = 4, DSPEnd = 5, SoundRequest = 6,
        SystemManager = 7, Pad = 8, Level2DMAEnd = 9, Level1DMAEnd = 10, Level0DMAEnd = 11, DMAIllegal = 12,
        SpriteDrawEnd = 13,
    };
    // DMA start factors (DxMD bits 2-0); 7 is the DxEN start bit.
    enum Factor : int {
        FactorVBlankIn = 0, FactorVBlankOut = 1, FactorHBlankIn = 2, FactorTimer0 = 3, FactorTimer1 = 4,
        FactorSoundRequest = 5, FactorSpriteDrawEnd = 6, FactorStartBit = 7,
    };

    struct Channel {
        uint32_t src = 0, dst = 0, size = 0;
        uint32_t srcAdd = 4, dstAdd = 2;
        bool enabled = false, indirect = false, rup = false, wup = false;
        uint8_t startFactor = 7;
        int64_t endAt = none;
    };

    // Everything the saved state holds apart from the DSP.
    struct Registers {
        std::array<Channel, 3> dma{};
        uint32_t dmaStatus = 0;
        uint32_t ism = 0xBFFF, ist = 0;
        int64_t currentLevel = 0, currentVector = 0;
        uint32_t t0c = 0, t1s = 0;
        bool t1md = false, tenb = false;
        uint32_t timer0Counter = 0;
        int64_t timer1Due = none;
        bool retestPending = false;
        int64_t vdp1EndAt = none;
    };

    explicit SCU(SCUBus& bus);

    void reset();

    // Register access: offset within the SCU's block, value and the byte lanes written.
    uint32_t read32(uint32_t offset);
    void write32(uint32_t offset, uint32_t value, uint32_t mask);

    // Line and frame events from the scheduler and the chips.
    void hblankIn();
    void vblankIn() { factorEvent(FactorVBlankIn); }
    void vblankOut();  // line 0: timer 0 counts lines from here
    void soundRequest() { factorEvent(FactorSoundRequest); }
    void spriteDrawEnd() { factorEvent(FactorSpriteDrawEnd); }
    void raise(int source);

    void start(int level);
    void service(int64_t now);
    int64_t nextEvent() const {
        int64_t t = std::min(r_.timer1Due, r_.vdp1EndAt);
        for (const Channel& c : r_.dma) t = std::min(t, c.endAt);
        return t;
    }
    void setVDP1End(int64_t at) { r_.vdp1EndAt = at; }

    void testPendingIRQs();
    // The master takes the raised interrupt: the level drops and the vector is returned;
    // the next source is raised only at `retestIfPending()`, the scheduler's next step.
    int acknowledge();
    void retestIfPending();

    void saveState(StateWriter& w) const;
    bool loadState(StateReader& r);

    const Registers& registers() const { return r_; }
    Registers& registers() { return r_; }

    SCUDSP dsp;

private:
    uint16_t dspRead16(uint32_t a) override { return bus_.scuRead16(a); }
    void dspWrite16(uint32_t a, uint16_t v) override { bus_.scuWrite16(a, v); }
    void dspEnded() override { raise(DSPEnd); }

    void factorEvent(int factor);
    void startMatching(int factor);
    void writeChannel(int level, uint32_t reg, uint32_t value, uint32_t mask);
    uint32_t runIndirect(int level);
    struct Addresses {
        uint32_t src, dst;
    };
    Addresses transfer(int level, uint32_t src, uint32_t dst, uint32_t size);
    void armTimer1();

    SCUBus& bus_;
    Registers r_;
};

}  // namespace vantile::saturn
