#pragma once
// NEC V30MZ interpreter: the 8086/80186 instruction set with the V30MZ's own costs,
// segmented 20-bit addressing and byte-wide memory. It counts whole instructions (a
// fixed cost per opcode and operand form, and the few waits that the instruction before
// or a taken jump's refill add) and knows nothing of the machine: all traffic goes
// through the bus. The owner decides when interrupts are delivered and saves the
// registers itself, with all that lasts from one instruction to the next (the interrupt
// shadow, an unfinished repeat, the prior step's registers, the late code word, held code).

#include "systems/wonderswan/v30mz/V30MZBus.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vantile::ws {

namespace v30 {
inline constexpr uint16_t CF = 0x0001;
inline constexpr uint16_t PF = 0x0004;
inline constexpr uint16_t AF = 0x0010;
inline constexpr uint16_t ZF = 0x0040;
inline constexpr uint16_t SF = 0x0080;
inline constexpr uint16_t TF = 0x0100;
inline constexpr uint16_t IF = 0x0200;
inline constexpr uint16_t DF = 0x0400;
inline constexpr uint16_t OF = 0x0800;
inline constexpr uint16_t fixedOnes = 0xF002;  // bits 1 and 12-15 always read 1

struct ParityTable {
    std::array<bool, 256> even{};
    constexpr ParityTable() {
        for (int i = 0; i < 256; ++i) {
            int bits = 0;
            for (int b = 0; b < 8; ++b) bits += (i >> b) & 1;
            even[static_cast<std::size_t>(i)] = (bits & 1) == 0;
        }
    }
};
inline constexpr ParityTable parity{};
}  // namespace v30

// `V30MZ` (below) calls the virtual `V30MZBus`; a machine whose bus class is `final`
// uses `BasicV30MZ<ItsClass>` and includes V30MZExecute.hpp once in its .cpp.
template <class Bus>
class BasicV30MZ final {
public:
    static constexpr int AX = 0, CX = 1, DX = 2, BX = 3, SP = 4, BP = 5, SI = 6, DI = 7;
    static constexpr int ES = 0, CS = 1, SS = 2, DS = 3;

    explicit BasicV30MZ(Bus& bus) : bus(&bus) {}

    Bus* bus;
    std::array<uint16_t, 8> r{};
    std::array<uint16_t, 4> s{};
    uint16_t ip = 0;
    uint16_t flags = v30::fixedOnes;
    bool halted = false;
    bool interruptShadow = false;  // no interrupt at the next boundary (after STI, MOV SS, ...)
    bool repeating = false;        // the last step left a repeated string instruction unfinished
    bool resumingRepeat = false;   // this step goes on with one (its start-up already paid)
    // A step did FF FF (1) or 00 00 (2), the instructions skipPadding and addZeros go on
    // with: set only, for the owner to clear.
    int runHint = 0;
    // The colour model's chip sets ZF after MUL; the mono model's leaves it clear.
    bool multiplySetsZero = true;
    // Whether the last multiplication needed its high half: the divider's byte forms show
    // it in CF and OF.
    bool multiplyCarry = false;
    int entryCycles = 0;  // of traps during the current step
    int addressCycles = 0;  // of the current step's memory operand
    // The registers as the previous instruction found them: a base register it changed is
    // not yet at hand for the next memory operand's address. And that instruction's opcode
    // (an I/O access through DX follows another one a cycle sooner). An interrupt entry
    // starts both afresh.
    std::array<uint16_t, 8> priorRegs{};
    uint8_t priorOp = 0;
    // A taken conditional jump brings the target's first two code words; the fetch of the
    // third starts two cycles later, or at once for an instruction that wants it sooner,
    // and takes `wordFetchCycles`: it is there `lateCodeCycles` after the jump at the
    // latest, and an instruction started before then that reaches into it waits for it.
    // The word's offset, the cycles until it is there at the latest, and whether the
    // current step is the jump that began the wait.
    static constexpr int lateCodeCycles = 4;
    static constexpr int wordFetchCycles = 2;
    uint16_t lateCodeFrom = 0;
    int lateCodeWait = 0;
    bool lateCodeFresh = false;

    // Held code: bytes captured before a bank switch, used while execution runs straight on.
    std::array<uint8_t, 16> queue{};
    int queueStart = 0;
    int queuedCount = 0;
    uint16_t queuedCS = 0;
    uint16_t queuedIP = 0;

    // The last ModR/M byte and memory operand.
    int mod = 0, reg = 0, rm = 0;
    int eaSegment = 0;
    uint16_t eaOffset = 0;
    int overrideSegment = -1;

    // General registers 0, CS:IP = FFFF:0000, flags 0xF002, held code dropped.
    void reset();
    // One instruction with its prefixes; the cycles it took (1 while halted).
    int step();
    // A run of FF FF at CS:IP (FF /7, no operation: what a cartridge's 0xFF padding
    // decodes to, an endless chain once code runs into it), at most `most` of them done
    // at once, each as step() does it (a cycle each, the same reads in the same order).
    // For a bus whose reads change nothing. Returns how many ran: none when the next
    // instruction is not one, or while halted, trapping or running held code, where
    // step() is the way on. The owner delivers no interrupt between them itself.
    int skipPadding(int most);
    // The same for a run of 00 00 (ADD [BX+SI],AL: what code run into zeroed RAM decodes
    // to), five cycles each (`addZeroCycles`); the added byte may be the code ahead.
    int addZeros(int most);
    static constexpr int addZeroCycles = 5;  // ADD r/m,r with a memory operand at a register sum
    // Enters interrupt `vector`: flags, CS and IP pushed, TF and IF cleared.
    void interrupt(int vector);
    bool acceptsInterrupt() const { return (flags & v30::IF) && !interruptShadow; }
    bool interruptsEnabled() const { return (flags & v30::IF) != 0; }
    // Captures the next 16 code bytes so a bank switch does not change them.
    void holdPrefetchedCode();
    void dropPrefetchedCode() {
        queuedCount = 0;
        forgetPriorStep();
    }
    void forgetPriorStep() {
        priorRegs = r;
        priorOp = 0;
        lateCodeWait = 0;
        lateCodeFresh = false;
    }
    // The wait of an instruction whose last byte is at `end - 1` for the late word.
    int lateCodeStall(uint16_t end) const {
        return static_cast<uint16_t>(end - 1 - lateCodeFrom) < 16 ? std::min(lateCodeWait, wordFetchCycles) : 0;
    }
    int lateCodeStep(uint16_t start, int cycles);
    // The cycles the instruction being run waits for its late code word: it waits before
    // its own bus work, so a port access inside it happens that much later.
    int codeWaitSoFar() const { return lateCodeWait > 0 && !lateCodeFresh ? lateCodeStall(ip) : 0; }

    // Instruction level, used by the step and by tests.
    int execute(int opcode, int rep, uint16_t start);
    // The next code byte: from held code while it lasts, else from memory at CS:IP.
    uint8_t fetchQueued() {
        if (queuedCount == 0) [[likely]] {
            const uint8_t v = bus->read8(physical(s[CS], ip));
            ip = static_cast<uint16_t>(ip + 1);
            return v;
        }
        return fetchHeld();
    }
    void decodeModRM();
    void registerPairAddress();
    void divideError() { trap(0); }
    // An interrupt the instruction raises itself: its entry (the pushes and the vector
    // fetch) costs as much as a requested one's, added to the instruction's cycles.
    static constexpr int entryCost = 32;
    // The trace trap after an instruction run with TF set costs a cycle more.
    static constexpr int traceEntryCost = entryCost + 1;
    void trap(int vector) {
        interrupt(vector);
        entryCycles += entryCost;
    }

    uint8_t alu8(int op, uint8_t a, uint8_t b);
    uint16_t alu16(int op, uint16_t a, uint16_t b);
    uint8_t add8(uint8_t a, uint8_t b, int c);
    uint8_t sub8(uint8_t a, uint8_t b, int c);
    uint16_t add16(uint16_t a, uint16_t b, int c);
    uint16_t sub16(uint16_t a, uint16_t b, int c);
    void logic8(uint8_t v);
    void logic16(uint16_t v);
    uint8_t inc8(uint8_t v);
    uint8_t dec8(uint8_t v);
    uint16_t inc16(uint16_t v);
    uint16_t dec16(uint16_t v);
    uint8_t shift8(int op, uint8_t v, int count);
    uint16_t shift16(int op, uint16_t v, int count);
    void daa();
    void das();
    void aaa();
    void aas();
    void asciiAdjust(int step);
    bool condition(int n) const;

    uint8_t reg8(int n) const { return n < 4 ? static_cast<uint8_t>(r[n]) : static_cast<uint8_t>(r[n - 4] >> 8); }
    void setReg8(int n, uint8_t v) {
        if (n < 4)
            r[n] = static_cast<uint16_t>((r[n] & 0xFF00) | v);
        else
            r[n - 4] = static_cast<uint16_t>((r[n - 4] & 0x00FF) | v << 8);
    }
    static uint32_t physical(uint16_t segment, uint16_t offset) {
        return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
    }

private:
    void setFlag(uint16_t mask, bool on) { flags = static_cast<uint16_t>(on ? flags | mask : flags & ~mask); }
    void setSZP8(uint8_t v) {
        setFlag(v30::ZF, v == 0);
        setFlag(v30::SF, (v & 0x80) != 0);
        setFlag(v30::PF, v30::parity.even[v]);
    }
    void setSZP16(uint16_t v) {
        setFlag(v30::ZF, v == 0);
        setFlag(v30::SF, (v & 0x8000) != 0);
        setFlag(v30::PF, v30::parity.even[v & 0xFF]);
    }
    void loadFlags(uint16_t v) { flags = static_cast<uint16_t>((v & 0xFFD5) | v30::fixedOnes); }

    uint8_t mem8(int seg, uint16_t offset) { return bus->read8(physical(s[seg], offset)); }
    uint16_t mem16(int seg, uint16_t offset) {
        uint8_t lo = mem8(seg, offset);
        uint8_t hi = mem8(seg, static_cast<uint16_t>(offset + 1));
        return static_cast<uint16_t>(hi << 8 | lo);
    }
    void setMem8(int seg, uint16_t offset, uint8_t v) { bus->write8(physical(s[seg], offset), v); }
    void setMem16(int seg, uint16_t offset, uint16_t v) {
        setMem8(seg, offset, static_cast<uint8_t>(v));
        setMem8(seg, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
    }
    uint16_t fetch16() {
        uint8_t lo = fetchQueued();
        uint8_t hi = fetchQueued();
        return static_cast<uint16_t>(hi << 8 | lo);
    }
    void push(uint16_t v) {
        r[SP] = static_cast<uint16_t>(r[SP] - 2);
        setMem16(SS, r[SP], v);
    }
    uint16_t pop() {
        uint16_t v = mem16(SS, r[SP]);
        r[SP] = static_cast<uint16_t>(r[SP] + 2);
        return v;
    }
    int dataSegment() const { return overrideSegment >= 0 ? overrideSegment : DS; }

    uint8_t getRM8() { return mod == 3 ? reg8(rm) : mem8(eaSegment, eaOffset); }
    void setRM8(uint8_t v) {
        if (mod == 3)
            setReg8(rm, v);
        else
            setMem8(eaSegment, eaOffset, v);
    }
    uint16_t getRM16() { return mod == 3 ? r[rm] : mem16(eaSegment, eaOffset); }
    void setRM16(uint16_t v) {
        if (mod == 3)
            r[rm] = v;
        else
            setMem16(eaSegment, eaOffset, v);
    }

    void multiplyFlags(bool high, bool zero);
    void divideFlags(bool carried, uint16_t extra);
    static uint16_t oddExactFlag(uint16_t quotient, uint16_t remainder);
    uint16_t zeroDivisorOfMinimum(uint16_t quotient);
    uint8_t fetchHeld();
    int group3byte();
    int group3word();
    int group5();
    int string(int opcode, int rep, uint16_t start);
    void stringOnce(int opcode);
    int enter();
    int portChainCycles() const { return priorOp >= 0xEC && priorOp <= 0xEF ? 5 : 6; }
};

extern template class BasicV30MZ<V30MZBus>;

// The processor over the virtual bus, for tests and tools.
using V30MZ = BasicV30MZ<V30MZBus>;

}  // namespace vantile::ws
