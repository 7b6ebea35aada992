/*
 * Interprets the processor one instruction at a time against the machine's memory, adding the cost
 * of each to a clock. resume runs a slice up to a target: between instructions it takes interrupts
 * and the address trap, then fetch reads a halfword and execute carries it out through the memory,
 * bit string and floating-point helpers. A faulting instruction sets pc back to itself before
 * calling exception, which saves pc as it finds it. effects_ counts changes beyond the registers
 * and PSW; backwardBranch and blankRun compare it to jump the clock over repeated work without
 * changing where a slice ends.
 */
#include "systems/virtualboy/v810/V810.hpp"

#include "systems/virtualboy/VirtualBoyMachine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantile::vb {

namespace {
// Flipping the sign bit and subtracting it again extends the sign without a branch. For 9 bits,
// 0x1FE becomes 0x0FE, then 0x0FE - 0x100 = 0xFFFFFFFE, which is -2. bits must stay below 32, or
// the shift is undefined.
inline uint32_t sext(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return ((v & ((1u << bits) - 1)) ^ m) - m;
}
inline uint32_t fbits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float bitsf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

// While this is set, resume counts instructions by address, and blankRun and backwardBranch take
// no shortcuts, so repeated passes really run.
bool V810::histogramOn = false;

std::unordered_map<uint32_t, int64_t>& V810::histogram() {
    static std::unordered_map<uint32_t, int64_t> table;
    return table;
}

V810::V810(VirtualBoyMachine& machine) : machine_(machine) {
    // No address can give this tag: address >> 10 is 0x3FFFFF at most. An unused line therefore
    // misses.
    cacheTag.fill(0xFFFFFFFF);
    cacheValid.fill(0);
}

// Sets only what is listed: the other general registers and the clock keep their values. pc lands
// 16 bytes before the end of the cartridge's image, since the mask folds the address into it. With
// NP set, an exception raised before the program clears it stops the processor.
void V810::reset() {
    r[0] = 0;
    pc = 0xFFFFFFF0;
    psw = NP;
    ecr = 0x0000FFF0;
    chcw = 0;
    halted = stopped = false;
    lastAccess = 0;
    cacheTag.fill(0xFFFFFFFF);
    cacheValid.fill(0);
}

// ---- memory -------------------------------------------------------------------------

uint8_t V810::read8(uint32_t a) {
    switch ((a >> 24) & 7) {
    case 0: return static_cast<uint8_t>(machine_.vip.read16(a & 0x7FFFE) >> (8 * (a & 1)));
    case 2: return machine_.readHardware(a & 0x07FFFFFF);
    case 5: return machine_.wram[a & 0xFFFF];
    case 6: return machine_.sram[a & 0x1FFF];
    case 7: return machine_.rom[(a & 0x07FFFFFF) & machine_.romMask];
    default: return 0;
    }
}

uint16_t V810::read16(uint32_t a) {
    a &= ~1u;
    switch ((a >> 24) & 7) {
    case 0: return machine_.vip.read16(a & 0x7FFFE);
    case 2: return machine_.readHardware(a & 0x07FFFFFE);
    case 5: {
        const uint32_t o = a & 0xFFFF;
        return static_cast<uint16_t>(machine_.wram[o] | machine_.wram[o + 1] << 8);
    }
    case 6: {
        const uint32_t o = a & 0x1FFF;
        return static_cast<uint16_t>(machine_.sram[o] | machine_.sram[o + 1] << 8);
    }
    case 7: {
        const uint32_t o = (a & 0x07FFFFFE) & machine_.romMask;
        return static_cast<uint16_t>(machine_.rom[o] | machine_.rom[o + 1] << 8);
    }
    default: return 0;
    }
}

uint32_t V810::read32(uint32_t a) {
    a &= ~3u;
    const uint32_t region = (a >> 24) & 7;
    if (region == 5) {
        uint32_t v;
        // memcpy uses the host's byte order, which agrees with the halfword path below on a
        // little-endian host.
        std::memcpy(&v, &machine_.wram[a & 0xFFFF], 4);
        return v;
    }
    if (region == 7) {
        uint32_t v;
        std::memcpy(&v, &machine_.rom[(a & 0x07FFFFFC) & machine_.romMask], 4);
        return v;
    }
    return read16(a) | static_cast<uint32_t>(read16(a + 2)) << 16;
}

void V810::write8(uint32_t a, uint8_t v) {
    const uint32_t region = (a >> 24) & 7;
    // Counted for any store, even to a region that ignores it, so a loop that stores is not taken
    // for a waiting loop.
    ++effects_;
    if (VirtualBoyMachine::ioLog()) machine_.logIO(a & 0x07FFFFFF, v, 1);
    switch (region) {
    case 0: machine_.vip.write8(a & 0x7FFFF, v); break;
    case 1: machine_.vsu.write(a & 0x07FFFFFF, v, cycles); break;
    case 2: machine_.writeHardware(a & 0x07FFFFFF, v); break;
    case 5: machine_.wram[a & 0xFFFF] = v; break;
    case 6:
        machine_.sram[a & 0x1FFF] = v;
        machine_.sramUsed = true;
        break;
    default: break;  // nothing at 3 and 4; ROM
    }
}

void V810::write16(uint32_t a, uint16_t v) {
    a &= ~1u;
    ++effects_;
    if (VirtualBoyMachine::ioLog()) machine_.logIO(a & 0x07FFFFFE, v, 2);
    switch ((a >> 24) & 7) {
    case 0: machine_.vip.write16(a & 0x7FFFE, v); break;
    case 1: machine_.vsu.write(a & 0x07FFFFFE, static_cast<uint8_t>(v), cycles); break;
    case 2: machine_.writeHardware(a & 0x07FFFFFE, static_cast<uint8_t>(v)); break;
    case 5: {
        const uint32_t o = a & 0xFFFF;
        machine_.wram[o] = static_cast<uint8_t>(v);
        machine_.wram[o + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 6: {
        const uint32_t o = a & 0x1FFF;
        machine_.sram[o] = static_cast<uint8_t>(v);
        machine_.sram[o + 1] = static_cast<uint8_t>(v >> 8);
        machine_.sramUsed = true;
        break;
    }
    default: break;
    }
}

void V810::write32(uint32_t a, uint32_t v) {
    a &= ~3u;
    ++effects_;
    if (((a >> 24) & 7) == 5) {
        std::memcpy(&machine_.wram[a & 0xFFFF], &v, 4);
        return;
    }
    write16(a, static_cast<uint16_t>(v));
    write16(a + 2, static_cast<uint16_t>(v >> 16));
}

int V810::waitCost(uint32_t address, int bitSet, int bitClear) const {
    // Bit 1 of the wait control governs the expansion at region 4, bit 0 the save RAM and the
    // cartridge. Callers pass the wait for their whole access, so a word gives twice a halfword's:
    // 2 or 4 instead of 1 or 2.
    switch ((address >> 24) & 7) {
    case 4: return (machine_.wcr & 2) ? bitSet : bitClear;
    case 6:
    case 7: return (machine_.wcr & 1) ? bitSet : bitClear;
    default: return 0;
    }
}

// Inlined into the run loop and the second halfword's fetch: it runs for every
// instruction, nearly always from ROM.
[[gnu::always_inline]] inline uint16_t V810::fetch(uint32_t address, bool second) {
    const uint32_t region = (address >> 24) & 7;
    uint16_t value;
    if (region == 7) {
        const uint32_t o = (address & 0x07FFFFFE) & machine_.romMask;
        value = static_cast<uint16_t>(machine_.rom[o] | machine_.rom[o + 1] << 8);
    } else {
        value = read16(address);
    }
    const bool slow = region == 4 || region == 6 || region == 7;
    const bool shortWait = region == 4 ? (machine_.wcr & 2) : (machine_.wcr & 1);
    if (chcw & 2) {
        const uint32_t line = (address >> 3) & 0x7F, tag = address >> 10;
        const uint8_t bit = (address & 4) ? 2 : 1;
        if (cacheTag[line] != tag) {
            cacheTag[line] = tag;
            cacheValid[line] = 0;
        }
        // A hit costs nothing. The cache holds only tags and valid bits: the value has already
        // come from memory, so code changed by the program is seen at once.
        if (cacheValid[line] & bit) return value;
        cacheValid[line] |= bit;
        // A fill makes the next pass over this code cheaper, so a loop that has just filled must
        // not be counted off as if its passes were alike.
        ++effects_;
        cycles += !slow ? 4 : shortWait ? 6 : 8;
        return value;
    }
    if (!slow) cycles += second ? 2 : 0;
    else cycles += second ? (shortWait ? 3 : 4) : (shortWait ? 1 : 2);
    return value;
}

// ---- system registers and exceptions -------------------------------------------------

uint32_t V810::loadSystemRegister(uint32_t id, uint32_t value) {
    // backwardBranch compares only r and PSW, so a write to another system register has to show
    // through effects_.
    ++effects_;
    switch (id) {
    case 0: eipc = value & ~1u; break;
    case 1: eipsw = value & pswMask; break;
    case 2: fepc = value & ~1u; break;
    case 3: fepsw = value & pswMask; break;
    case 5: psw = value & pswMask; break;
    case 24:
        chcw = value & 2;
        if (value & 1) {
            const uint32_t cen = value >> 20, cec = (value >> 8) & 0xFFF;
            for (uint32_t i = cen; i < 128 && i < cen + cec; ++i) {
                cacheTag[i] = 0xFFFFFFFF;
                cacheValid[i] = 0;
            }
        }
        break;
    case 25: adtre = value & ~1u; break;
    case 29: sr29 = value; break;
    case 31: sr31 = value; break;
    default: break;
    }
    return value;
}

uint32_t V810::storeSystemRegister(uint32_t id) const {
    switch (id) {
    case 0: return eipc;
    case 1: return eipsw;
    case 2: return fepc;
    case 3: return fepsw;
    case 4: return ecr;
    case 5: return psw;
    case 6: return 0x00005346;
    case 7: return 0x000000E0;
    case 24: return chcw;
    case 25: return adtre;
    case 29: return sr29;
    case 30: return 4;
    case 31: {
        // Reads back the absolute value of what was written: 0xFFFFFFFE gives 2. The unsigned
        // subtraction leaves 0x80000000 as it is, where negating the signed number would overflow.
        const int32_t s = static_cast<int32_t>(sr31);
        return s < 0 ? 0u - sr31 : sr31;
    }
    default: return 0;
    }
}

void V810::exception(uint32_t handler, uint32_t code) {
    // Three levels, told apart by the PSW. The first saves to eipc and eipsw and sets EP; one
    // raised while EP is set saves to fepc and fepsw, sets NP and goes to its own handler with the
    // code in the upper half of ecr; one raised while NP is set stops the processor. pc is saved
    // as it stands, so a caller that wants its instruction run again sets it back first.
    ++effects_;
    if (psw & NP) {
        // Fatal: a record at the start of video memory, then the processor stops.
        const uint16_t record[6] = {static_cast<uint16_t>(code), 0xFFFF, static_cast<uint16_t>(psw),
                                    static_cast<uint16_t>(psw >> 16), static_cast<uint16_t>(pc),
                                    static_cast<uint16_t>(pc >> 16)};
        for (int i = 0; i < 6; ++i) {
            if (VirtualBoyMachine::ioLog()) machine_.logIO(static_cast<uint32_t>(2 * i), record[i], 2);
            machine_.vip.vram[static_cast<size_t>(i)] = record[i];
        }
        stopped = true;
        return;
    }
    if (psw & EP) {
        fepc = pc;
        fepsw = psw;
        ecr = (ecr & 0xFFFF) | (code << 16);
        psw = (psw | NP | ID) & ~AE;
        pc = 0xFFFFFFD0;
        return;
    }
    eipc = pc;
    eipsw = psw;
    ecr = (ecr & 0xFFFF0000) | (code & 0xFFFF);
    // Clearing AE keeps the address trap from firing inside the handler; the saved PSW still has
    // it for the return.
    psw = (psw & ~(NP | AE)) | EP | ID;
    pc = handler;
}

// ---- run loop --------------------------------------------------------------------------

void V810::resume(int64_t target, int64_t waitEnd) {
    // Runs until the clock reaches target, which the last instruction may overshoot. Bit strings
    // look at target part way through as well. waitEnd is how far past it the shortcuts may go
    // while the slice has had no effect, and it is never taken as less than target.
    stringTarget = target;
    waitEnd_ = std::max(waitEnd, target);
    sliceEffects_ = effects_;
    if (cycles >= target) return;
    const bool counting = histogramOn;  // set between frames only
    for (;;) {
        bool accepted = false;
        if (interruptAcceptable()) {
            const uint32_t level = static_cast<uint32_t>(irqLevel);
            // Also wakes a halted processor. The halt has already moved pc past itself, so the
            // return goes on after it.
            halted = false;
            eipc = pc;
            eipsw = psw;
            // Level 1 gives code 0xFE10, pc 0xFFFFFE10 and interrupt level 2 in the PSW; the mask
            // clears bits 12 to 19 before the new level, EP and ID go in.
            ecr = (ecr & 0xFFFF0000) | (0xFE00 + 16 * level);
            pc = 0xFFFFFE00 + 16 * level;
            psw = (psw & ~0x000FF000u) | (std::min(level + 1, 15u) << 16) | EP | ID;
            cycles += 14;
            accepted = true;
            ++effects_;
        }
        if ((!accepted && halted) || stopped) {
            if (cycles < target) cycles = target;
            return;
        }
        currentPC = pc;
        // Checked before the fetch, so the saved pc is the trapped address itself and its
        // instruction has not run.
        if ((psw & AE) && pc == adtre) {
            exception(0xFFFFFFC0, 0xFFC0);
            cycles += 14;
            if (cycles >= target) return;
            continue;
        }
        // Loads and stores set this during execute. Copied to lastAccess, it tells the next
        // instruction whether it follows an access of its own kind; an instruction without an
        // access clears it.
        thisAccess = 0;
        if (counting) ++histogram()[pc];
        const uint16_t op = fetch(pc, false);
        pc += 2;
        // execute changes cycles itself as well, through the second fetch and backwardBranch. The
        // right side is evaluated before cycles is read here, which C++17 guarantees, so those
        // additions are kept.
        cycles += execute(op);
        lastAccess = thisAccess;
        if (cycles >= target) return;
    }
}

// A program gone astray slides through blank memory, where every halfword is 0000,
// mov r0,r0: nothing changed but the pc, so nothing the loop checks between instructions
// changes either. Each costs one cycle, and in the slow regions (the cartridge, its save
// RAM and its expansion) one more for the fetch's wait, or two at the slow wait setting.
// With the cache off (whose fills would count) and no histogram, the rest of such a run is
// counted off at once, up to where the loop would end the slice (or past it, as a waiting
// loop's passes, while the slice has had no effect) or stop at the address trap: the
// cycles the loop would have spent on it past this one, the pc and currentPC left where it
// would leave them. A run stops at the end of the memory's copy it is in; in the space
// whose reads nothing answers (the sound unit's region, 3 and 4) at the region's end.
[[gnu::noinline]] int V810::blankRun() {
    const uint32_t region = (pc >> 24) & 7;
    if ((chcw & 2) || histogramOn || region == 2) return 0;
    const int64_t end = effects_ == sliceEffects_ ? waitEnd_ : stringTarget;
    const int64_t room = end - cycles - 1;  // this instruction's cycle is not counted yet
    if (room <= 0) return 0;
    const bool slow = region == 4 || region == 6 || region == 7;
    const bool shortWait = region == 4 ? (machine_.wcr & 2) : (machine_.wcr & 1);
    // Must agree with what fetch adds for a first halfword. With cost 3 and room 10 the loop would
    // start 4 more instructions, with 10, 7, 4 and 1 cycles left, the last ending 2 past the end.
    const uint32_t cost = !slow ? 1 : shortWait ? 2 : 3;
    // The instructions the loop would still start: each while the clock is short of `end`.
    uint32_t most = static_cast<uint32_t>(std::min<int64_t>((room + cost - 1) / cost, 0x40000));
    // pc is already past this instruction, so a trap address equal to pc allows none. Otherwise
    // the run goes no further than leaving pc on the trap address, where resume takes the trap.
    if ((psw & AE) && adtre >= pc) most = std::min(most, (adtre - pc) / 2);
    const uint32_t inRegion = (0x01000000 - (pc & 0x00FFFFFE)) / 2;
    uint32_t n;
    if (region == 0) {
        n = machine_.vip.zeroRun(pc, most);
    } else if (region == 5) {
        const uint32_t o = pc & 0xFFFE;
        n = zeroHalfwords(&machine_.wram[o], std::min(most, (0x10000 - o) / 2));
    } else if (region == 6) {
        const uint32_t o = pc & 0x1FFE;
        n = zeroHalfwords(&machine_.sram[o], std::min(most, (0x2000 - o) / 2));
    } else if (region == 7) {
        // Within the image's copy and the region (an image of 32 MB spans two).
        const uint32_t o = (pc & 0x07FFFFFE) & machine_.romMask;
        n = zeroHalfwords(&machine_.rom[o], std::min({most, (machine_.romMask + 1 - o) / 2, inRegion}));
    } else {
        n = std::min(most, inRegion);  // reads as 0 throughout
    }
    if (n == 0) return 0;
    pc += 2 * n;
    currentPC = pc - 2;
    return static_cast<int>(n * cost);
}

// ---- instructions ----------------------------------------------------------------------

namespace {
// The low three bits choose a test and bit 3 inverts it: 2 is zero, 10 is not zero, 5 is always
// true and 13 never. s != ov is signed less than.
bool condition(uint32_t psw, uint32_t c) {
    const bool z = psw & V810::Z, s = psw & V810::S, ov = psw & V810::OV, cy = psw & V810::CY;
    bool t;
    switch (c & 7) {
    case 0: t = ov; break;
    case 1: t = cy; break;
    case 2: t = z; break;
    case 3: t = cy || z; break;
    case 4: t = s; break;
    case 5: t = true; break;
    case 6: t = s != ov; break;
    default: t = z || (s != ov); break;
    }
    return (c & 8) ? !t : t;
}

uint32_t zs(uint32_t psw, uint32_t v) {
    psw &= ~(V810::Z | V810::S);
    if (v == 0) psw |= V810::Z;
    if (v & 0x80000000u) psw |= V810::S;
    return psw;
}
}  // namespace

// Inlined into the run loop, its only caller: the registers it needs are then set up once
// per slice rather than once per instruction.
[[gnu::always_inline]] inline int V810::execute(uint32_t opcode) {
    // Carries out the instruction at currentPC and returns its cycles without the fetch waits,
    // which fetch has added itself. pc is already past the first halfword, so branches and faults
    // go by currentPC.
    const uint32_t op = opcode >> 10;
    const uint32_t reg2 = (opcode >> 5) & 31, reg1 = opcode & 31;
    const uint32_t a = r[reg1], b = r[reg2];
    auto addFlags = [&](uint32_t x, uint32_t y) {
        const uint32_t res = x + y;
        uint32_t p = zs(psw, res) & ~(OV | CY);
        // A sum that wrapped is smaller than x. Overflow means the result's sign differs from both
        // operands': 0x7FFFFFFF + 1 = 0x80000000 sets S and OV but not CY.
        if (res < x) p |= CY;
        if (((res ^ x) & (res ^ y)) >> 31) p |= OV;
        psw = p;
        return res;
    };
    auto subFlags = [&](uint32_t x, uint32_t y) {
        const uint32_t res = x - y;
        uint32_t p = zs(psw, res) & ~(OV | CY);
        // CY is the borrow. Overflow needs operands of different sign and a result whose sign is
        // not x's: 0x80000000 - 1 = 0x7FFFFFFF sets OV alone.
        if (x < y) p |= CY;
        if (((res ^ x) & (x ^ y)) >> 31) p |= OV;
        psw = p;
        return res;
    };
    auto logic = [&](uint32_t res) {
        psw = zs(psw, res) & ~OV;
        setReg(reg2, res);
        return 1;
    };
    auto shift = [&](uint32_t count, int kind) {
        count &= 31;
        uint32_t res = b, cy = 0;
        // A count of 0 leaves the value and clears CY; it is kept out of the shifts because b >>
        // 32 is undefined. Otherwise CY is the last bit shifted out: 0x80000001 shifted left by 1
        // gives 2 with CY set.
        if (count) {
            if (kind == 0) {
                cy = (b >> (32 - count)) & 1;
                res = b << count;
            } else if (kind == 1) {
                cy = (b >> (count - 1)) & 1;
                res = b >> count;
            } else {
                cy = (b >> (count - 1)) & 1;
                res = static_cast<uint32_t>(static_cast<int32_t>(b) >> count);
            }
        }
        psw = zs(psw, res) & ~(OV | CY);
        if (cy) psw |= CY;
        setReg(reg2, res);
        return 1;
    };
    auto illegal = [&]() {
        pc = currentPC;
        exception(0xFFFFFF90, 0xFF90);
        return 1;
    };

    if (op < 0x20) {
        const uint32_t imm5 = reg1, simm5 = sext(reg1, 5);
        switch (op) {
        case 0x00:
            setReg(reg2, a);
            return opcode == 0 ? 1 + blankRun() : 1;
        case 0x01: setReg(reg2, addFlags(b, a)); return 1;
        case 0x02: setReg(reg2, subFlags(b, a)); return 1;
        case 0x03: subFlags(b, a); return 1;
        case 0x04: return shift(a, 0);
        case 0x05: return shift(a, 1);
        case 0x06: pc = a & ~1u; return 3;
        case 0x07: return shift(a, 2);
        case 0x08: {
            const int64_t p = static_cast<int64_t>(static_cast<int32_t>(b)) * static_cast<int32_t>(a);
            const uint32_t lo = static_cast<uint32_t>(p);
            // r30 is written first, so when reg2 is 30 the low half is what remains.
            setReg(30, static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32));
            setReg(reg2, lo);
            psw = zs(psw, lo) & ~OV;
            if (p != static_cast<int32_t>(lo)) psw |= OV;
            return 13;
        }
        case 0x09: {
            if (a == 0) {
                pc = currentPC;
                exception(0xFFFFFF80, 0xFF80);
                return 38;
            }
            uint32_t q, rem;
            bool ov = false;
            // This quotient, 2^31, does not fit: the C++ division would be undefined, so the
            // result is written out by hand.
            if (a == 0xFFFFFFFF && b == 0x80000000) {
                q = 0x80000000;
                rem = 0;
                ov = true;
            } else {
                q = static_cast<uint32_t>(static_cast<int32_t>(b) / static_cast<int32_t>(a));
                rem = static_cast<uint32_t>(static_cast<int32_t>(b) % static_cast<int32_t>(a));
            }
            setReg(30, rem);
            setReg(reg2, q);
            psw = zs(psw, q) & ~OV;
            if (ov) psw |= OV;
            return 38;
        }
        case 0x0A: {
            const uint64_t p = static_cast<uint64_t>(b) * a;
            const uint32_t lo = static_cast<uint32_t>(p), hi = static_cast<uint32_t>(p >> 32);
            setReg(30, hi);
            setReg(reg2, lo);
            psw = zs(psw, lo) & ~OV;
            if (hi) psw |= OV;
            return 13;
        }
        case 0x0B: {
            if (a == 0) {
                pc = currentPC;
                exception(0xFFFFFF80, 0xFF80);
                return 36;
            }
            const uint32_t q = b / a;
            setReg(30, b % a);
            setReg(reg2, q);
            psw = zs(psw, q) & ~OV;
            return 36;
        }
        case 0x0C: return logic(b | a);
        case 0x0D: return logic(b & a);
        case 0x0E: return logic(b ^ a);
        case 0x0F: return logic(~a);
        case 0x10: setReg(reg2, simm5); return 1;
        case 0x11: setReg(reg2, addFlags(b, simm5)); return 1;
        case 0x12: setReg(reg2, condition(psw, imm5 & 15) ? 1 : 0); return 1;
        case 0x13: subFlags(b, simm5); return 1;
        case 0x14: return shift(imm5, 0);
        case 0x15: return shift(imm5, 1);
        case 0x16: psw &= ~ID; return 12;
        case 0x17: return shift(imm5, 2);
        // pc stays after the instruction, so the handler returns past the trap. Numbers 0 to 15
        // share one handler and 16 to 31 another, while the codes run on from 0xFFA0 to 0xFFBF.
        case 0x18: exception(imm5 < 16 ? 0xFFFFFFA0 : 0xFFFFFFB0, 0xFFA0 + imm5); return 15;
        case 0x19:
            // NP tells which pair the last exception saved to. It has to be tested before the PSW
            // is replaced.
            if (psw & NP) {
                pc = fepc;
                psw = fepsw;
            } else {
                pc = eipc;
                psw = eipsw;
            }
            return 10;
        case 0x1A:
            halted = true;
            ++effects_;
            return 1;
        case 0x1B: return illegal();
        case 0x1C: loadSystemRegister(imm5, b); return 8;
        case 0x1D: setReg(reg2, storeSystemRegister(imm5)); return 8;
        case 0x1E: psw |= ID; return 12;
        default: ++effects_; return bitString(imm5);
        }
    }
    if (op < 0x28) {
        if (!condition(psw, (opcode >> 9) & 15)) return 1;
        // Counted from the branch's own address: low bits 0x1FC give -4. A branch to itself has
        // displacement 0 and so does not count as backward.
        const uint32_t displacement = sext(opcode, 9);
        pc = (currentPC + displacement) & ~1u;
        if (displacement & 0x80000000u) backwardBranch();
        return 3;
    }
    if (op == 0x32 || op == 0x36) return illegal();
    const uint32_t second = fetch(pc, true);
    pc += 2;
    const uint32_t imm16 = second, simm16 = sext(second, 16);
    const uint32_t ea = a + simm16;
    auto loadCost = [&](int base, int baseRepeat, uint8_t kind, int set, int clear) {
        // Kinds are 1 for loads, 2 and 3 for the two groups of stores, and 0 for accesses that get
        // no repeat cost. Two word loads running from work RAM cost 5 then 4, while two byte
        // stores cost 1 then 2. waitCost looks only at the region, so the unaligned ea will do.
        const int cost = (lastAccess == kind && kind != 0 ? baseRepeat : base) + waitCost(ea, set, clear);
        thisAccess = kind;
        return cost;
    };
    switch (op) {
    case 0x28: setReg(reg2, a + simm16); return 1;
    case 0x29: setReg(reg2, addFlags(a, simm16)); return 1;
    case 0x2A:
    case 0x2B: {
        if (op == 0x2B) r[31] = currentPC + 4;
        const uint32_t displacement = sext((opcode & 0x3FF) << 16 | second, 26);
        pc = (currentPC + displacement) & ~1u;
        if (op == 0x2A && (displacement & 0x80000000u)) backwardBranch();
        return 3;
    }
    case 0x2C: return logic(a | imm16);
    case 0x2D: return logic(a & imm16);
    case 0x2E: return logic(a ^ imm16);
    case 0x2F: setReg(reg2, a + (imm16 << 16)); return 1;
    case 0x30: setReg(reg2, sext(read8(ea), 8)); return loadCost(3, 2, 1, 1, 2);
    case 0x31: setReg(reg2, sext(read16(ea), 16)); return loadCost(3, 2, 1, 1, 2);
    case 0x33: setReg(reg2, read32(ea)); return loadCost(5, 4, 1, 2, 4);
    case 0x34: write8(ea, static_cast<uint8_t>(b)); return loadCost(1, 2, 2, 1, 2);
    case 0x35: write16(ea, static_cast<uint16_t>(b)); return loadCost(1, 2, 2, 1, 2);
    case 0x37: write32(ea, b); return loadCost(3, 4, 2, 2, 4);
    case 0x38: setReg(reg2, read8(ea)); return loadCost(3, 3, 0, 1, 2);
    case 0x39: setReg(reg2, read16(ea)); return loadCost(3, 3, 0, 1, 2);
    case 0x3A: {
        const uint32_t address = ea & ~3u;
        const uint32_t word = read32(address);
        subFlags(b, word);
        // Writes in both cases: r30 if the word matched, else the same word again. reg2 takes the
        // old word either way, and the flags are those of comparing reg2 with it.
        write32(address, b == word ? r[30] : word);
        setReg(reg2, word);
        return loadCost(26, 26, 0, 4, 8);
    }
    case 0x3B: setReg(reg2, read32(ea)); return loadCost(5, 5, 0, 2, 4);
    case 0x3C: write8(ea, static_cast<uint8_t>(b)); return loadCost(1, 2, 3, 1, 2);
    case 0x3D: write16(ea, static_cast<uint16_t>(b)); return loadCost(1, 2, 3, 1, 2);
    case 0x3E: return formatVII(second >> 10, reg1, reg2);
    default: write32(ea, b); return loadCost(3, 4, 3, 2, 4);  // 0x3F OUT.W
    }
}

void V810::backwardBranch() {
    // A branch met again with registers, PSW and effects_ unchanged closes a pass that moved only
    // the clock, so further passes can be added up instead of run. The first meeting only records
    // these values; the second can compare.
    if (currentPC == loopPC_ && effects_ == loopEffects_ && psw == loopPsw_ && r == loopRegs_ && !histogramOn) {
        // This branch ends the pass at cycles + 3; the passes after it end `period` apart.
        const int64_t end = effects_ == sliceEffects_ ? waitEnd_ : stringTarget;
        const int64_t period = cycles - loopCycles_, room = end - 3 - cycles;
        // Whole passes only, and never the one that reaches the end: with a period of 20, a room
        // of 105 adds 100 and a room of 100 adds 80. The rest runs normally, so the slice stops at
        // the same instruction.
        if (period > 0 && room > period) cycles += (room - 1) / period * period;
        loopCycles_ = cycles;
        return;
    }
    loopPC_ = currentPC;
    loopEffects_ = effects_;
    loopPsw_ = psw;
    loopRegs_ = r;
    loopCycles_ = cycles;
}

// ---- bit strings -----------------------------------------------------------------------

int V810::bitString(uint32_t subop) {
    if (subop < 4) return bitSearch(subop);
    if (subop < 8 || subop > 15) {
        pc = currentPC;
        exception(0xFFFFFF90, 0xFF90);
        return 1;
    }
    if (r[28] == 0) {
        r[26] &= 31;
        r[27] &= 31;
        r[29] &= ~3u;
        r[30] &= ~3u;
        return 14;
    }
    const uint32_t operation = subop & 3;
    const bool complement = subop & 4;
    uint32_t d = r[26] & 31, s = r[27] & 31, A = r[29] & ~3u, B = r[30] & ~3u;
    int cost = 0, written = 0;
    bool loaded = false;
    uint32_t S = 0;
    for (;;) {
        if (!loaded) {
            S = read32(B);
            cost += 4 + waitCost(B, 2, 4);
            loaded = true;
        }
        uint32_t D = read32(A);
        cost += 4 + waitCost(A, 2, 4);
        uint32_t lastD;
        for (;;) {
            uint32_t bit = (S >> s) & 1;
            if (complement) bit ^= 1;
            const uint32_t mask = 1u << d;
            switch (operation) {
            case 0: if (bit) D |= mask; break;
            case 1: if (!bit) D &= ~mask; break;
            case 2: if (bit) D ^= mask; break;
            default: D = bit ? (D | mask) : (D & ~mask); break;
            }
            // When both strings are in the same word, later source bits must see the ones just
            // written, which are not in memory yet.
            if (B == A) S = D;
            --r[28];
            lastD = d;
            const uint32_t nd = (d + 1) & 31, ns = (s + 1) & 31;
            const bool sourceEnd = s == 31;
            d = nd;
            s = ns;
            if (sourceEnd) {
                B += 4;
                loaded = false;
                // Leaves before reading the next source word when the string or the destination
                // word is finished, so no word past the string's end is read.
                if (r[28] == 0 || lastD == 31) break;
                S = (B == A) ? D : read32(B);
                cost += 4 + waitCost(B, 2, 4);
                loaded = true;
            } else if (r[28] == 0 || lastD == 31) {
                break;
            }
        }
        write32(A, D);
        cost += 4 + waitCost(A, 2, 4);
        ++written;
        if (lastD == 31) A += 4;
        // Progress goes into the registers after each word written, before either exit: run again
        // from pc, the instruction picks up where it stopped.
        r[26] = d;
        r[27] = s;
        r[29] = A;
        r[30] = B;
        if (r[28] == 0) return cost + (written > 1 ? 29 : 26);
        // cost is not in cycles yet, so it is added for the comparison. With pc set back, an
        // interrupt returns to this instruction and the rest of the string follows.
        if (interruptAcceptable() || cycles + cost >= stringTarget) {
            pc = currentPC;
            return cost;
        }
    }
}

int V810::bitSearch(uint32_t subop) {
    // Bit 0 of the subop chooses the direction and bit 1 the value sought. r28 counts the bits
    // left and r29 gains one for each bit passed over; it is not zeroed here, so a search taken up
    // again goes on counting.
    const bool up = !(subop & 1);
    const uint32_t sought = (subop >> 1) & 1;
    if (r[28] == 0) {
        psw |= Z;
        return up ? 13 : 15;
    }
    uint32_t address = r[30] & ~3u, bit = r[27] & 31;
    int cost = 0, words = 0;
    const int extra = up ? 9 : 17;
    for (;;) {
        const uint32_t word = read32(address);
        cost += 5 + waitCost(address, 2, 4);
        ++words;
        for (;;) {
            if (((word >> bit) & 1) == sought) {
                psw &= ~Z;
                // Leaves the position one bit back from the match: found going up at bit 5 gives
                // 4, and at bit 0 gives bit 31 of the word before. The matching bit is not taken
                // from r28.
                if (up) {
                    if (bit == 0) {
                        bit = 31;
                        address -= 4;
                    } else {
                        --bit;
                    }
                } else {
                    if (bit == 31) {
                        bit = 0;
                        address += 4;
                    } else {
                        ++bit;
                    }
                }
                r[27] = bit;
                r[30] = address;
                return cost + (up ? 26 : 23) + (words > 1 ? extra : 0);
            }
            bool left = false;
            if (up) {
                if (bit == 31) {
                    bit = 0;
                    address += 4;
                    left = true;
                } else {
                    ++bit;
                }
            } else {
                if (bit == 0) {
                    bit = 31;
                    address -= 4;
                    left = true;
                } else {
                    --bit;
                }
            }
            --r[28];
            ++r[29];
            if (r[28] == 0) {
                r[27] = bit;
                r[30] = address;
                psw |= Z;
                return cost + (up ? 26 : 25) + (words > 1 ? extra : 0);
            }
            if (left) {
                r[27] = bit;
                r[30] = address;
                if (interruptAcceptable() || cycles + cost >= stringTarget) {
                    pc = currentPC;
                    return cost;
                }
                break;
            }
        }
    }
}

// ---- format VII ------------------------------------------------------------------------

void V810::floatFlags(float f) {
    const uint32_t u = fbits(f);
    psw &= ~(Z | S | OV | CY);
    if ((u & 0x7FFFFFFF) == 0) psw |= Z;
    else if (u & 0x80000000u) psw |= S | CY;
}

bool V810::reservedTrap(uint32_t v) {
    if (!reservedOperand(v)) return false;
    // Set before exception saves the PSW, so the handler finds the reason in the saved copy. True
    // tells the caller to leave its destination alone.
    psw |= FRO;
    pc = currentPC;
    exception(0xFFFFFF60, 0xFF60);
    return true;
}

int V810::floatToInt(uint32_t reg1, uint32_t reg2, bool truncate) {
    if (reservedTrap(r[reg1])) return 14;
    const double x = bitsf(r[reg1]);
    // nearbyint follows the host's rounding mode, by default to nearest with ties to even, so 2.5
    // gives 2.
    const double rounded = truncate ? std::trunc(x) : std::nearbyint(x);
    // Written as a negation so that a NaN is refused too.
    if (!(rounded < 2147483648.0) || rounded < -2147483648.0) {
        psw |= FIV;
        pc = currentPC;
        exception(0xFFFFFF60, 0xFF70);
        return 14;
    }
    if (rounded != x) psw |= FPR;
    const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(rounded));
    setReg(reg2, v);
    psw = zs(psw, v) & ~OV;
    return 14;
}

void V810::floatArithmetic(uint32_t reg1, uint32_t reg2, int operation) {
    if (reservedTrap(r[reg2]) || reservedTrap(r[reg1])) return;
    const float x = bitsf(r[reg2]), y = bitsf(r[reg1]);
    if (operation == 3 && (r[reg1] & 0x7FFFFFFF) == 0) {
        if ((r[reg2] & 0x7FFFFFFF) == 0) {
            psw |= FIV;
            pc = currentPC;
            exception(0xFFFFFF60, 0xFF70);
        } else {
            psw |= FZD;
            pc = currentPC;
            exception(0xFFFFFF60, 0xFF68);
        }
        return;
    }
    float single;
    double wide;
    const double dx = x, dy = y;
    switch (operation) {
    case 0: single = x + y; wide = dx + dy; break;
    case 1: single = x - y; wide = dx - dy; break;
    case 2: single = x * y; wide = dx * dy; break;
    default: single = x / y; wide = dx / dy; break;
    }
    if (wide != static_cast<double>(single)) psw |= FPR;
    if (std::isinf(single)) {
        // An overflowed result is stored scaled by 2^-192 before the exception: 2^100 * 2^100
        // leaves 2^8, or 256.
        const float scaled = static_cast<float>(wide * 0x1p-192);
        setReg(reg2, fbits(scaled));
        floatFlags(scaled);
        psw |= FOV;
        pc = currentPC;
        exception(0xFFFFFF60, 0xFF64);
        return;
    }
    const uint32_t u = fbits(single);
    // Results too small for a normal number become a zero of the same sign, with no exception.
    // Testing wide catches those that single precision already rounded to 0, such as 2^-100 *
    // 2^-100.
    if (((u >> 23) & 0xFF) == 0 && ((u & 0x7FFFFF) != 0 || wide != 0.0)) {
        single = bitsf(u & 0x80000000u);
        psw |= FUD | FPR;
    }
    setReg(reg2, fbits(single));
    floatFlags(single);
}

int V810::formatVII(uint32_t subop, uint32_t reg1, uint32_t reg2) {
    switch (subop) {
    case 0x00: {
        if (reservedTrap(r[reg2]) || reservedTrap(r[reg1])) return 10;
        const float x = bitsf(r[reg2]), y = bitsf(r[reg1]);
        psw &= ~(Z | S | OV | CY);
        if (x == y) psw |= Z;
        if (x < y) psw |= S | CY;
        return 10;
    }
    case 0x02: {
        const int32_t i = static_cast<int32_t>(r[reg1]);
        const float f = static_cast<float>(i);
        // 16777217 has no exact float and becomes 16777216, which sets FPR.
        if (static_cast<double>(f) != static_cast<double>(i)) psw |= FPR;
        setReg(reg2, fbits(f));
        floatFlags(f);
        return 16;
    }
    case 0x03: return floatToInt(reg1, reg2, false);
    case 0x04: floatArithmetic(reg1, reg2, 0); return 24;
    case 0x05: floatArithmetic(reg1, reg2, 1); return 26;
    case 0x06: floatArithmetic(reg1, reg2, 2); return 27;
    case 0x07: floatArithmetic(reg1, reg2, 3); return 44;
    case 0x08: {
        const uint32_t v = r[reg2];
        setReg(reg2, (v & 0xFFFF0000) | (v & 0xFF) << 8 | ((v >> 8) & 0xFF));
        return 6;
    }
    case 0x09: setReg(reg2, r[reg2] << 16 | r[reg2] >> 16); return 1;
    case 0x0A: {
        uint32_t v = r[reg1], out = 0;
        for (int i = 0; i < 32; ++i, v >>= 1) out = out << 1 | (v & 1);
        setReg(reg2, out);
        return 22;
    }
    case 0x0B: return floatToInt(reg1, reg2, true);
    // Multiplies by the low 17 bits of reg1 taken as signed, so 0x1FFFF counts as -1. The low 32
    // bits are kept and no flags change.
    case 0x0C: setReg(reg2, r[reg2] * sext(r[reg1], 17)); return 9;
    default:
        pc = currentPC;
        exception(0xFFFFFF90, 0xFF90);
        return 1;
    }
}

// ---- state -----------------------------------------------------------------------------

void V810::save(StateWriter& w) const {
    // load reads the same fields in the same order and widths; a change here needs the same change
    // there.
    for (uint32_t v : r) w.u32(v);
    for (uint32_t v : {pc, psw, eipc, eipsw, fepc, fepsw, ecr, chcw, adtre, sr29, sr31}) w.u32(v);
    w.boolean(halted);
    w.boolean(stopped);
    w.i64(cycles);
    w.u8(lastAccess);
    w.array(std::span<const uint32_t>(cacheTag));
    w.array(std::span<const uint8_t>(cacheValid));
}

void V810::load(StateReader& rd) {
    for (uint32_t& v : r) v = rd.u32();
    // Forced back to 0 whatever was stored, since execute reads r[0] like any other register.
    r[0] = 0;
    for (uint32_t* v : {&pc, &psw, &eipc, &eipsw, &fepc, &fepsw, &ecr, &chcw, &adtre, &sr29, &sr31}) *v = rd.u32();
    halted = rd.boolean();
    stopped = rd.boolean();
    cycles = rd.i64();
    lastAccess = rd.u8();
    const auto tags = rd.array<uint32_t>();
    const auto valid = rd.array<uint8_t>();
    // Only what this processor writes: one of the four access kinds, and a clock the
    // devices' event times can be counted from without overflowing.
    if (tags.size() != 128 || valid.size() != 128 || lastAccess > 3 || cycles < 0 || cycles > maxCycles) {
        // The registers and the clock are already overwritten here and only the cache is not, so a
        // caller cannot carry on from a failed load.
        rd.fail();
        return;
    }
    std::copy(tags.begin(), tags.end(), cacheTag.begin());
    std::copy(valid.begin(), valid.end(), cacheValid.begin());
}

}  // namespace vantile::vb
