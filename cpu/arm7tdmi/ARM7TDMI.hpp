#pragma once
// ARMv4T interpreter (ARM and Thumb state) that executes one instruction per step().
// It owns no memory: every fetch and data access goes to the bus, which charges the
// access's cost to its `cycles`; the processor adds its internal cycles there too.
// The pipeline is modelled as two prefetched opcodes, so r15 reads as the executing
// instruction's address + 8 (Thumb + 4).

#include "cpu/arm7tdmi/ARM7TDMIBus.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::arm7tdmi {

inline constexpr uint32_t modeUser = 0x10;
inline constexpr uint32_t modeFIQ = 0x11;
inline constexpr uint32_t modeIRQ = 0x12;
inline constexpr uint32_t modeSupervisor = 0x13;
inline constexpr uint32_t modeAbort = 0x17;
inline constexpr uint32_t modeUndefined = 0x1B;
inline constexpr uint32_t modeSystem = 0x1F;

// `ARM7TDMI` (below) reaches the bus through the virtual `ARM7TDMIBus`; a machine with a
// `final` bus uses `BasicARM7TDMI<ItsBus>` and includes ARM7TDMIExecute.hpp in one .cpp.
// The bus may be incomplete where the processor is declared as its member; the
// concept is checked where the members are instantiated (ARM7TDMIExecute.hpp).
template <class Bus>
class BasicARM7TDMI final {
public:
    static constexpr int stateSize = 186;

    BasicARM7TDMI() = default;
    explicit BasicARM7TDMI(Bus& b) : bus(&b) {}

    Bus* bus = nullptr;

    std::array<uint32_t, 16> r{};
    bool fN = false, fZ = false, fC = false, fV = false;
    bool fI = true, fF = true, fT = false;
    uint32_t mode = modeSupervisor;
    std::array<uint32_t, 7> bankedUser{};
    std::array<uint32_t, 7> bankedFIQ{};
    std::array<uint32_t, 2> bankedIRQ{}, bankedSVC{}, bankedABT{}, bankedUND{};
    uint32_t spsrFIQ = 0, spsrIRQ = 0, spsrSVC = 0, spsrABT = 0, spsrUND = 0;
    bool branched = false;
    bool fetchIsNonSequential = true;
    bool halted = false;
    bool armDecodedAhead = false;
    bool r13Void = false;  // the mode number names no mode: r13 reads 0  // Thumb on, but the next instruction was decoded in ARM
    bool userBankEcho = false;  // the last instruction loaded user registers from a banked mode
    uint32_t pipe0 = 0, pipe1 = 0;
    bool shifterCarry = false;

    void step();

    uint32_t cpsr() const {
        return (fN ? 1u << 31 : 0) | (fZ ? 1u << 30 : 0) | (fC ? 1u << 29 : 0) | (fV ? 1u << 28 : 0) |
               (fI ? 0x80u : 0) | (fF ? 0x40u : 0) | (fT ? 0x20u : 0) | (mode & 0x1F);
    }
    void setCPSR(uint32_t v) {
        fN = v >> 31 & 1;
        fZ = v >> 30 & 1;
        fC = v >> 29 & 1;
        fV = v >> 28 & 1;
        fI = v >> 7 & 1;
        fF = v >> 6 & 1;
        fT = v >> 5 & 1;
        switchMode(v & 0x1F);
    }
    uint32_t spsr() const {
        const uint32_t* p = const_cast<BasicARM7TDMI*>(this)->spsrSlot();
        return p ? *p : validMode(mode) ? cpsr() : 0x10;  // a mode number that names no mode reads 0x10
    }
    static bool validMode(uint32_t m) {
        return m == modeUser || m == modeFIQ || m == modeIRQ || m == modeSupervisor || m == modeAbort ||
               m == modeUndefined || m == modeSystem;
    }
    void setSPSR(uint32_t v) {
        if (uint32_t* p = spsrSlot()) *p = v;
    }
    bool hasSPSR() const { return const_cast<BasicARM7TDMI*>(this)->spsrSlot() != nullptr; }

    void switchMode(uint32_t newMode);
    void enterException(uint32_t exceptionMode, uint32_t vector, uint32_t lr);
    // The return address an IRQ taken now must leave in r14.
    uint32_t irqReturnAddress() const { return fT ? r[15] : r[15] - 4; }
    // Taking an interrupt spends the cycle of the next opcode fetch (whose opcode is
    // dropped) before the vector's two.
    void raiseIRQ() {
        const bool seq = !fetchIsNonSequential;
        if (fT)
            bus->fetch16(r[15] & ~1u, seq);
        else
            bus->fetch32(r[15] & ~3u, seq);
        enterException(modeIRQ, 0x18, irqReturnAddress());
    }
    void powerOnAsBIOS();
    void softReset(uint32_t address) {
        powerOnAsBIOS();
        refillARM(address);
    }
    void repeatInstruction();
    // Refills the pipeline at `target` in the current state.
    void refill(uint32_t target) {
        if (fT)
            refillThumb(target);
        else
            refillARM(target);
    }
    void refillARM(uint32_t target);
    void refillThumb(uint32_t target);

    void save(StateWriter& w) const;
    void load(StateReader& rd);

    static int multiplyCycles(uint32_t rs, bool isSigned) {
        if (isSigned) return multiplyCyclesSigned(rs);
        if (rs < 0x100) return 1;
        if (rs < 0x10000) return 2;
        if (rs < 0x1000000) return 3;
        return 4;
    }
    static int multiplyCyclesSigned(uint32_t rs) {
        uint32_t t = rs >> 8;
        if (t == 0 || t == 0xFFFFFF) return 1;
        t >>= 8;
        if (t == 0 || t == 0xFFFF) return 2;
        t >>= 8;
        if (t == 0 || t == 0xFF) return 3;
        return 4;
    }

    // The carry flag a multiply leaves is the multiplier array's own: the array adds the
    // multiplicand times one radix-4 Booth digit of the multiplier (-2 to 2) at a time,
    // four digits (8 bits of RS) a cycle, in carry-save form (a sum and a carry vector,
    // the accumulator in the sum from the start), and stops after the cycle that leaves
    // the rest of RS all zeros (all ones for a signed multiply), adding the one digit that
    // the stop leaves over (the last bit taken against the rest). A negative digit adds
    // the inverted multiple with a one carried in at its lowest bit, and the columns below
    // a digit's are settled. The flag is the carry its last addition drops off the top
    // column, bit WIDTH - 1 (32 for MUL and MLA, 64 for the long forms). UMULL of -1 by -1
    // leaves it set: -M, then M << 32, two ones in bit 63. The two vectors' sum is the
    // product (plus the accumulator) in WIDTH bits.
    struct MultiplierOutput {
        uint64_t product;
        bool carry;
    };
    static MultiplierOutput multiplierArray(bool isSigned, uint32_t multiplicand, uint32_t rs, uint64_t accumulator,
                                            int width) {
        const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
        const int64_t m = isSigned ? int64_t{static_cast<int32_t>(multiplicand)} : int64_t{multiplicand};
        const int64_t multiplier = isSigned ? int64_t{static_cast<int32_t>(rs)} : int64_t{rs};
        uint64_t sum = accumulator & mask, carry = 0;
        bool dropped = false;
        auto add = [&](int digit, int at) {
            const uint64_t settled = (uint64_t{1} << at) - 1;
            uint64_t a = (static_cast<uint64_t>(m * (digit < 0 ? -digit : digit)) << at) & mask;
            if (digit < 0) a = ~a & mask & ~settled;
            const uint64_t s = sum & ~settled, c = carry & ~settled;
            const uint64_t majority = (s & c) | (s & a) | (c & a);
            dropped = majority >> (width - 1) & 1;
            sum = (s ^ c ^ a) | (sum & settled);
            carry = ((majority << 1) & mask) | (carry & settled) | (digit < 0 ? uint64_t{1} << at : 0);
        };
        int previous = 0, cycles = 0;
        while (cycles < 4) {
            for (int j = 0; j < 4; ++j) {
                const int i = cycles * 4 + j;
                const int b0 = static_cast<int>(multiplier >> (2 * i) & 1), b1 = static_cast<int>(multiplier >> (2 * i + 1) & 1);
                add(b0 + previous - 2 * b1, 2 * i);
                previous = b1;
            }
            const int64_t rest = multiplier >> (8 * ++cycles);
            if (rest == 0 || (isSigned && rest == -1)) break;
        }
        const int last = previous - (multiplier >> (8 * cycles) == -1 ? 1 : 0);
        if (last && 8 * cycles < width) add(last, 8 * cycles);
        return {(sum + carry) & mask, dropped};
    }

    bool conditionPasses(uint32_t cond) const;
    void executeARM(uint32_t op);
    void executeThumb(uint32_t op);

private:
    uint32_t* spsrSlot() {
        switch (mode) {
        case modeFIQ: return &spsrFIQ;
        case modeIRQ: return &spsrIRQ;
        case modeSupervisor: return &spsrSVC;
        case modeAbort: return &spsrABT;
        case modeUndefined: return &spsrUND;
        default: return nullptr;
        }
    }
    std::array<uint32_t, 2>* bankFor(uint32_t m) {
        switch (m) {
        case modeIRQ: return &bankedIRQ;
        case modeSupervisor: return &bankedSVC;
        case modeAbort: return &bankedABT;
        case modeUndefined: return &bankedUND;
        default: return nullptr;
        }
    }
    bool privileged() const { return mode != modeUser && mode != modeSystem && hasSPSR(); }
    void setNZ(uint32_t v) {
        fN = v >> 31;
        fZ = v == 0;
    }
    void internal(int n) { bus->cycles += n; }

    uint32_t shiftImmediate(uint32_t value, uint32_t type, uint32_t amount);
    uint32_t shiftRegister(uint32_t value, uint32_t type, uint32_t amount);
    void dataProcessing(uint32_t op);
    void psrTransfer(uint32_t op);
    void multiply(uint32_t op);
    void multiplyLong(uint32_t op);
    void swap(uint32_t op);
    void writeBackHalfwordBase(uint32_t rn, uint32_t updated, uint32_t offset, bool up);
    void branchExchangeFamily(uint32_t op);
    void stepDecodedAsARM();
    void halfwordTransfer(uint32_t op);
    void singleDataTransfer(uint32_t op);
    void blockDataTransfer(uint32_t op);
    void echoUserBank(uint32_t op);
    static uint32_t registersWritten(uint32_t op);
    void softwareInterrupt(uint32_t comment);
    void undefinedInstruction();

    void thumbALU(uint32_t op);
    void thumbHighRegister(uint32_t op);
    void thumbLoadStoreRegister(uint32_t op);
    void thumbPushPop(uint32_t op);
    void thumbBlockTransfer(uint32_t op);

    // The address goes out whole (an 8-bit memory answers at it); the rotation is the
    // processor's.
    uint32_t loadWord(uint32_t address, bool seq) {
        uint32_t v = bus->read32(address, seq);
        uint32_t rot = (address & 3) * 8;
        return rot ? (v >> rot) | (v << (32 - rot)) : v;
    }
    uint32_t loadHalf(uint32_t address) {
        uint32_t v = bus->read16(address, false);
        return (address & 1) ? (v >> 8) | (v << 24) : v;
    }
    uint32_t loadSignedHalf(uint32_t address) {
        if (address & 1) return static_cast<uint32_t>(static_cast<int8_t>(bus->read8(address, false)));
        return static_cast<uint32_t>(static_cast<int16_t>(bus->read16(address, false)));
    }
};

// The virtual-bus processor, compiled once in the library.
using ARM7TDMI = BasicARM7TDMI<ARM7TDMIBus>;
extern template class BasicARM7TDMI<ARM7TDMIBus>;

}  // namespace vantile::arm7tdmi
