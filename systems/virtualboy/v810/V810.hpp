#pragma once
// The Virtual Boy's NEC V810: 32 registers, the program status word, system registers,
// exceptions and interrupts, and the timing of the 1 KB instruction cache. It has no bus
// object: each access is decoded by address region straight into the machine's memory and
// the VIP's, VSU's and hardware registers' entry points.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace vantile::vb {

class VirtualBoyMachine;

class V810 {
public:
    enum Psw : uint32_t {
        Z = 1u << 0, S = 1u << 1, OV = 1u << 2, CY = 1u << 3,
        FPR = 1u << 4, FUD = 1u << 5, FOV = 1u << 6, FZD = 1u << 7, FIV = 1u << 8, FRO = 1u << 9,
        ID = 1u << 12, AE = 1u << 13, EP = 1u << 14, NP = 1u << 15,
    };
    static constexpr uint32_t pswMask = 0x000FF3FF;

    explicit V810(VirtualBoyMachine& machine);
    V810(const V810&) = delete;
    V810& operator=(const V810&) = delete;

    void reset();
    // Runs until `cycles` reaches target; may end a little past it at an instruction
    // boundary. A halted or stopped processor spends the whole slice.
    void run(int64_t target) {
        touched();
        resume(target, target);
    }
    // The same for the machine's own slices, between which nothing the processor reads
    // has changed unless touched() said so: a waiting loop found in one slice is still
    // one in the next. The machine's events before `waitEnd` (at least `target`) change
    // nothing the processor reads either, so while the slice has done nothing with an
    // effect (which might arm an event or make one matter), a waiting loop's passes may
    // be counted off up to there; the slice then ends at the branch closing the last.
    void resume(int64_t target, int64_t waitEnd);
    void touched() { ++effects_; }

    void save(StateWriter& w) const;
    // Fails the reader on cache arrays of another length (the cache then stays as it was).
    void load(StateReader& r);

    std::array<uint32_t, 32> r{};
    uint32_t pc = 0xFFFFFFF0, psw = NP;
    uint32_t eipc = 0, eipsw = 0, fepc = 0, fepsw = 0;
    uint32_t ecr = 0x0000FFF0, chcw = 0, adtre = 0, sr29 = 0, sr31 = 0;
    bool halted = false, stopped = false;
    int irqLevel = -1;  // highest pending level 0-15, -1 none; written by the machine
    int64_t cycles = 0;
    // The largest clock a saved state may hold (centuries of running): the devices'
    // checks add a frame to it.
    static constexpr int64_t maxCycles = int64_t{1} << 60;
    uint32_t currentPC = 0;
    uint8_t lastAccess = 0, thisAccess = 0;
    std::array<uint32_t, 128> cacheTag{};
    std::array<uint8_t, 128> cacheValid{};
    int64_t stringTarget = 0;

    // Per-address instruction counts while histogramOn; process-wide, emulation thread only.
    static std::unordered_map<uint32_t, int64_t>& histogram();
    static bool histogramOn;

    uint32_t loadSystemRegister(uint32_t id, uint32_t value);
    uint32_t storeSystemRegister(uint32_t id) const;
    void exception(uint32_t handler, uint32_t code);

    // Data accesses by the processor's rules (public for tests and the debugger).
    uint8_t read8(uint32_t a);
    uint16_t read16(uint32_t a);
    uint32_t read32(uint32_t a);
    void write8(uint32_t a, uint8_t v);
    void write16(uint32_t a, uint16_t v);
    void write32(uint32_t a, uint32_t v);

private:
    int execute(uint32_t opcode);
    int blankRun();
    int bitString(uint32_t subop);
    int bitSearch(uint32_t subop);
    int formatVII(uint32_t subop, uint32_t reg1, uint32_t reg2);
    int floatToInt(uint32_t reg1, uint32_t reg2, bool truncate);
    void floatArithmetic(uint32_t reg1, uint32_t reg2, int operation);

    uint16_t fetch(uint32_t address, bool second);
    bool interruptAcceptable() const {
        return irqLevel >= 0 && !(psw & (NP | EP | ID)) && irqLevel >= static_cast<int>((psw >> 16) & 15);
    }
    int waitCost(uint32_t address, int bitSet, int bitClear) const;
    bool reservedOperand(uint32_t v) const {
        const uint32_t e = (v >> 23) & 0xFF;
        return (v & 0x7FFFFFFF) != 0 && (e == 0 || e == 255);
    }
    bool reservedTrap(uint32_t v);
    void setReg(uint32_t n, uint32_t v) {
        if (n) r[n] = v;
    }
    void floatFlags(float f);

    // Waiting loops. Within one run() nothing but the processor changes what it reads, so
    // a pass of a loop that returns to its branch with every register as before, having
    // done nothing with an effect beyond the registers (`effects_` counts stores,
    // exceptions, interrupts, system register loads, cache fills, bit strings and halts),
    // repeats exactly, pass after pass: the passes that end before the slice's target are
    // counted off at once. Data reads must stay free of effects for this to hold.
    [[gnu::noinline]] void backwardBranch();
    uint32_t effects_ = 0, loopEffects_ = 0, loopPC_ = 1;
    int64_t waitEnd_ = 0;
    uint32_t sliceEffects_ = 0;
    uint32_t loopPsw_ = 0;
    int64_t loopCycles_ = 0;
    std::array<uint32_t, 32> loopRegs_{};

    VirtualBoyMachine& machine_;
};

}  // namespace vantile::vb
