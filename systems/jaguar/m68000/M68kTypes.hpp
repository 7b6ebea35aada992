/*
 * Defines the values passed between instruction decoding, operand access and error handling,
 * together with compile-time timing tables. An operand size supplies the width, mask and sign bit,
 * while an EffectiveAddress records where an operand lives once resolved. M68kError carries the
 * details of a failure as plain fields and formats them only on request. MOVE times are built from
 * the effective-address times, so changing an entry in eaTime() changes the MOVE table as well.
 */
#pragma once
// The value types of the console's own 680x0 interpreter: models, the status register,
// operand sizes, resolved operands, the error an instruction throws, and the 68000's
// published effective-address and MOVE times.

#include "systems/jaguar/JaguarBus.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

namespace vantile::jaguar {

// resolveIndexedAddress() tests only for m68000, so the other two models share the scaled and
// full-format indexing.
enum class CPUModel : uint8_t { m68000, m68020, m68030 };

// Flags are kept as separate bools and packed only when the 16-bit form is needed. The defaults,
// supervisor mode with all three mask bits set, pack to 0x2700.
struct StatusRegister {
    bool carry = false;
    bool overflow = false;
    bool zero = false;
    bool negative = false;
    bool extend = false;
    uint8_t interruptMask = 7;
    bool supervisor = true;
    bool trace = false;

    StatusRegister() = default;
    // Bits without a field are dropped, so a round trip is not an identity for every input: 0xFFFF
    // comes back from rawValue() as 0xA71F.
    explicit StatusRegister(uint16_t raw)
        : carry(raw & 1), overflow(raw & 2), zero(raw & 4), negative(raw & 8), extend(raw & 0x10),
          interruptMask(uint8_t((raw >> 8) & 7)), supervisor(raw & 0x2000), trace(raw & 0x8000) {}
    uint16_t rawValue() const {
        // Masking to three bits stops an oversized interruptMask from spilling into bit 11 and
        // above.
        return uint16_t(int(carry) | int(overflow) << 1 | int(zero) << 2 | int(negative) << 3 | int(extend) << 4 |
                        (interruptMask & 7) << 8 | int(supervisor) << 13 | int(trace) << 15);
    }
};

enum class OperandSize : uint8_t { byte, word, longWord };

constexpr uint32_t sizeBytes(OperandSize s) { return s == OperandSize::byte ? 1 : s == OperandSize::word ? 2 : 4; }
constexpr uint32_t sizeMask(OperandSize s) {
    return s == OperandSize::byte ? 0xFFu : s == OperandSize::word ? 0xFFFFu : 0xFFFFFFFFu;
}
// The top bit of a value of that size, for testing its sign after sizeMask() has cut it down.
constexpr uint32_t signBit(OperandSize s) {
    return s == OperandSize::byte ? 0x80u : s == OperandSize::word ? 0x8000u : 0x80000000u;
}

// A resolved operand: every side effect of its addressing mode has already happened.
struct EffectiveAddress {
    enum class Kind : uint8_t { dataRegister, addressRegister, memory, immediate };
    // The kind decides how value is read. For the register kinds, readOperand() and writeOperand()
    // use only its low three bits.
    Kind kind;
    uint32_t value;  // register number, address or constant
    static EffectiveAddress dataRegister(int n) { return {Kind::dataRegister, uint32_t(n)}; }
    static EffectiveAddress addressRegister(int n) { return {Kind::addressRegister, uint32_t(n)}; }
    static EffectiveAddress memory(uint32_t a) { return {Kind::memory, a}; }
    static EffectiveAddress immediate(uint32_t v) { return {Kind::immediate, v}; }
    bool isMemory() const { return kind == Kind::memory; }
};

// The order matters: controlTime() uses the enumerator's number as its table row, so a reordering
// or insertion here must be matched there.
enum class ControlFlowInstruction : uint8_t { jmp, jsr, lea, pea };

// What goes wrong inside an instruction; step() turns it into a processor exception.
class M68kError : public std::exception {
public:
    enum class Kind : uint8_t {
        unimplementedOpcode,
        unimplementedAddressingMode,
        divideByZero,
        badJumpTarget,
        bus,
        invalidAddressRegisterByteAccess,
        cannotWriteImmediate,
    };
    Kind kind;
    // Only the fields that belong to the kind are filled in by its factory function; the rest stay
    // zero, so check kind before reading them.
    uint16_t opcode = 0, nextWord = 0;
    uint32_t pc = 0, target = 0, fromPC = 0, stackPtr = 0, stackTop = 0;
    int mode = 0, reg = 0;
    std::optional<BusError> busError;

    explicit M68kError(Kind k) : kind(k) {}
    static M68kError unimplementedOpcode(uint16_t op, uint32_t at) {
        M68kError e(Kind::unimplementedOpcode, 0);
        e.opcode = op;
        e.pc = at;
        return e;
    }
    // The mode may be -1: resolveIndexedAddress() passes that with register 4 for a reserved
    // indirection select, where no plain mode number applies.
    static M68kError unimplementedAddressingMode(int mode, int reg) {
        M68kError e(Kind::unimplementedAddressingMode, 0);
        e.mode = mode;
        e.reg = reg;
        return e;
    }
    static M68kError divideByZero(uint32_t at) {
        M68kError e(Kind::divideByZero, 0);
        e.pc = at;
        return e;
    }
    static M68kError badJumpTarget(uint32_t target, uint32_t fromPC, uint32_t stackPtr, uint16_t opcode,
                                   uint16_t nextWord, uint32_t stackTop) {
        M68kError e(Kind::badJumpTarget, 0);
        e.target = target;
        e.fromPC = fromPC;
        e.stackPtr = stackPtr;
        e.opcode = opcode;
        e.nextWord = nextWord;
        e.stackTop = stackTop;
        return e;
    }
    static M68kError bus(const BusError& b) {
        M68kError e(Kind::bus, 0);
        e.busError = b;
        return e;
    }
    // The text is written when first asked for: step() turns most errors into the
    // processor's exceptions without reading it.
    const char* what() const noexcept override {
        // An empty first character marks text not yet written. Once it is written, later changes
        // to the fields do not show in it. The returned pointer refers to this object's own buffer
        // and dies with it, whereas description() returns a copy.
        if (!text_[0]) describe();
        return text_;
    }
    std::string description() const { return what(); }

private:
    M68kError(Kind k, int) : kind(k) {}
    void describe() const {
        char* b = text_;
        switch (kind) {
        case Kind::unimplementedOpcode:
            std::snprintf(b, sizeof text_, "unimplemented opcode 0x%04X at PC 0x%06X", opcode, pc);
            break;
        case Kind::unimplementedAddressingMode:
            std::snprintf(b, sizeof text_, "unimplemented addressing mode %d, register %d", mode, reg);
            break;
        case Kind::divideByZero:
            std::snprintf(b, sizeof text_, "divide by zero at PC 0x%06X (exception vector 5 not yet implemented)", pc);
            break;
        case Kind::badJumpTarget:
            std::snprintf(b, sizeof text_,
                          "jump to 0x%06X from PC 0x%06X (A7=0x%06X)\n  opcode at jump: 0x%04X  next word: "
                          "0x%04X\n  long at A7: 0x%08X",
                          target, fromPC, stackPtr, opcode, nextWord, stackTop);
            break;
        case Kind::bus:
            // Passing the bus message through "%s" keeps a percent sign in it from being taken as
            // a format.
            std::snprintf(b, sizeof text_, "%s", busError ? busError->what() : "bus error");
            break;
        case Kind::invalidAddressRegisterByteAccess:
            std::snprintf(b, sizeof text_, "byte-sized access to an address register is invalid");
            break;
        case Kind::cannotWriteImmediate:
            std::snprintf(b, sizeof text_, "cannot write to an immediate operand");
            break;
        }
    }
    // A fixed buffer means formatting needs no std::string inside the noexcept what(); snprintf
    // cuts longer text to 199 characters. It is mutable because what() is const.
    mutable char text_[200] = {};
};

// The MC68000's effective-address calculation times by mode (0-7) and, for mode 7,
// register (0-4); [0] byte and word, [1] long.
constexpr int eaTime(int mode, int reg, bool isLong) {
    constexpr int shortTimes[12] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
    constexpr int longTimes[12] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
    int index;
    if (mode < 7)
        index = mode;
    else if (mode == 7 && reg <= 4)
        index = 7 + reg;
    else
        return 0;
    return isLong ? longTimes[index] : shortTimes[index];
}

// JMP, JSR, LEA, PEA by control mode: (An), d16(An), d8(An,Xi), abs.W, abs.L, d16(PC), d8(PC,Xi).
constexpr int controlTime(ControlFlowInstruction which, int mode, int reg) {
    constexpr int table[4][7] = {
        {8, 10, 14, 10, 12, 10, 14},
        {16, 18, 22, 18, 20, 18, 22},
        {4, 8, 12, 8, 12, 8, 12},
        {12, 16, 20, 16, 20, 16, 20},
    };
    int column = 0;
    if (mode == 5)
        column = 1;
    else if (mode == 6)
        column = 2;
    else if (mode == 7 && reg <= 3)
        column = 3 + reg;
    return table[int(which)][column];
}

// Source category (0-11) by destination category (0-8): the MC68000's MOVE times.
struct MoveTimes {
    std::array<std::array<int, 9>, 12> byteWord{};
    std::array<std::array<int, 9>, 12> longs{};
};

// Mode 7 spreads over categories 7 to 11, so (7, 2) gives 9. Destination rows hold just nine
// entries, ending at absolute long, so a category above 8 must never be used as a destination
// index.
constexpr int moveCategory(int mode, int reg) {
    if (mode == 0 || mode > 7) return 0;
    if (mode < 7) return mode;
    return 7 + (reg < 4 ? reg : 4);
}

// Each entry is a base of 4 plus the source and destination address times. A long move between two
// absolute long addresses costs 4 + 16 + 16 = 36.
constexpr MoveTimes buildMoveTimes() {
    MoveTimes t;
    // Category to (mode, reg) for the effective-address time.
    constexpr int modeOf[12] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7};
    constexpr int regOf[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    for (int s = 0; s < 12; ++s)
        for (int dst = 0; dst < 9; ++dst) {
            // A -(An) destination costs what (An) does.
            const int dm = dst == 4 ? 2 : modeOf[dst];
            t.byteWord[s][dst] = 4 + eaTime(modeOf[s], regOf[s], false) + eaTime(dm, regOf[dst], false);
            t.longs[s][dst] = 4 + eaTime(modeOf[s], regOf[s], true) + eaTime(dm, regOf[dst], true);
        }
    return t;
}

// Evaluated at compile time, so a lookup at run time is a plain array read; inline gives all
// including sources one shared table.
inline constexpr MoveTimes moveTimes = buildMoveTimes();

}  // namespace vantile::jaguar
