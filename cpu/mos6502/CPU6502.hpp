#pragma once
// Cycle-exact NMOS 6502 / Ricoh 2A03 interpreter. Every clock cycle is one call on
// the bus, dummy accesses included, so machines can clock their chips from it.

#include "emukit/HotInline.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace vantile::mos6502 {

enum class CPU6502Variant : uint8_t {
    nmos6502,   // D switches ADC, SBC, RRA, ISC and ARR to decimal
    ricoh2A03,  // D is stored but arithmetic is always binary
};

struct CPU6502Status {
    static constexpr bool isImplemented = true;
};

// Implemented by the owning machine. One call is one bus cycle.
class CPU6502Bus {
public:
    virtual uint8_t read(uint16_t address) = 0;
    virtual void write(uint16_t address, uint8_t value) = 0;
    virtual ~CPU6502Bus() = default;
};

// The interpreter, parameterised on the bus type. `CPU6502` (below) calls the bus
// through the virtual interface; a machine whose bus class is `final` can use
// `BasicCPU6502<ItsBus>` (include CPU6502Execute.hpp) so every access is a direct,
// inlinable call.
template <class Bus>
class BasicCPU6502 {
public:
    static constexpr uint8_t flagC = 0x01, flagZ = 0x02, flagI = 0x04, flagD = 0x08, flagB = 0x10,
                             flagU = 0x20, flagV = 0x40, flagN = 0x80;
    static constexpr int stateSize = 20;

    // The bus must outlive the CPU. No bus access here: call powerOn() or reset().
    explicit BasicCPU6502(Bus& bus, CPU6502Variant variant = CPU6502Variant::nmos6502)
        : variant_(variant), bus_(&bus), decimalEnabled_(variant == CPU6502Variant::nmos6502) {}

    CPU6502Variant variant() const { return variant_; }
    Bus& bus() const { return *bus_; }

    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t s = 0;
    uint16_t pc = 0;
    uint8_t p = 0x24;
    bool irqLine = false;  // level, sampled at each poll while I is clear

    bool nmiLine() const { return nmiLine_; }
    // A rising level latches an NMI request; lowering it never cancels one.
    void setNMILine(bool level) {
        if (level && !nmiLine_) nmiEdge_ = true;
        nmiLine_ = level;
    }

    uint64_t cycles() const { return cycles_; }
    bool nmiEdge() const { return nmiEdge_; }
    bool interruptPending() const { return interruptPending_; }
    bool isJammed() const { return isJammed_; }

    void powerOn();
    void reset();
    // One instruction, one interrupt entry, or one jammed cycle.
    void step();
    // Steps until done() is true, with the step compiled into the loop (for a machine whose
    // frame loop does nothing else between instructions). The bus calls inline as far as
    // the machine marks them: its hot read and write paths always_inline, the rare ones not.
    template <class Done>
    void stepUntil(Done done) {
        while (!done()) execute();
    }

    // For machines that keep the registers in a state layout of their own.
    void restoreInternalState(bool nmiEdge, bool interruptPending, bool isJammed, uint64_t cycles) {
        nmiEdge_ = nmiEdge;
        interruptPending_ = interruptPending;
        isJammed_ = isJammed;
        cycles_ = cycles;
    }

    // 20 bytes, no tag. loadState refuses a short block or a Boolean byte other than
    // 0 or 1 (reader.fail()) and then leaves the CPU unchanged.
    void saveState(StateWriter& writer) const;
    void loadState(StateReader& reader);

private:
    // The helpers below are forced into each opcode, so the hot ones (bus cycles, addressing
    // modes, flags) cost no call; the rare ones (interrupt entry, BRK, decimal arithmetic,
    // the undocumented read-modify-writes and high-byte stores, JAM) stay calls, so the
    // opcodes, with the bus code inlined at each of their accesses, stay small. The opcodes
    // are one switch or, for a bus with cpuOpcodeFunctions (see execute), a function each.
    VANTILE_HOT inline void execute();
    [[gnu::noinline]] void interruptOrJam();
    template <int Op>
    VANTILE_HOT inline void instruction();
    // Defined out of line (not inline), so a machine can compile them in files of its own
    // (CPU6502Opcodes.hpp).
    template <int Op>
    [[gnu::noinline]] static void opcodeFunction(BasicCPU6502& cpu);
    // Compiles the opcode functions First to First + Count - 1 where it is instantiated.
    template <int First, int Count>
    static const void* compileOpcodes();
    // Opcodes that do the same (the undocumented NOPs, ANC, JAM) share the function of the
    // first of them.
    static constexpr int sharedOpcode(int op) {
        switch (op) {
            case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: return 0xEA;
            case 0x82: case 0x89: case 0xC2: case 0xE2: return 0x80;
            case 0x44: case 0x64: return 0x04;
            case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: return 0x14;
            case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: return 0x1C;
            case 0x2B: return 0x0B;
            case 0x12: case 0x22: case 0x32: case 0x42: case 0x52: case 0x62: case 0x72: case 0x92: case 0xB2:
            case 0xD2: case 0xF2: return 0x02;
            default: return op;
        }
    }
    template <int First, size_t... Op>
    static constexpr std::array<void (*)(BasicCPU6502&), sizeof...(Op)> opcodeTable(std::index_sequence<Op...>) {
        return {&opcodeFunction<sharedOpcode(First + static_cast<int>(Op))>...};
    }
    VANTILE_HOT uint8_t read(uint16_t address) {
        ++cycles_;
        return bus_->read(address);
    }
    VANTILE_HOT void write(uint16_t address, uint8_t value) {
        ++cycles_;
        bus_->write(address, value);
    }
    VANTILE_HOT uint8_t fetch() { return read(pc++); }
    VANTILE_HOT void push(uint8_t v) { write(0x0100 | s--, v); }
    VANTILE_HOT uint8_t pull() { return read(0x0100 | ++s); }
    VANTILE_HOT void poll() { interruptPending_ = nmiEdge_ || (irqLine && !(p & flagI)); }
    VANTILE_HOT void setNZ(uint8_t v) {
        p = static_cast<uint8_t>((p & ~(flagN | flagZ)) | (v & flagN) | (v ? 0 : flagZ));
    }
    VANTILE_HOT void setFlag(uint8_t f, bool on) { p = static_cast<uint8_t>(on ? (p | f) : (p & ~f)); }

    // Read kind: every cycle of the mode, the poll, then the final read.
    VANTILE_HOT inline uint8_t readImmediate();
    VANTILE_HOT inline uint8_t readZeroPage();
    VANTILE_HOT inline uint8_t readZeroPageIndexed(uint8_t index);
    VANTILE_HOT inline uint8_t readAbsolute();
    VANTILE_HOT inline uint8_t readAbsoluteIndexed(uint8_t index);
    VANTILE_HOT inline uint8_t readIndexedIndirect();
    VANTILE_HOT inline uint8_t readIndirectIndexed();
    // Write and modify kinds: every cycle before the data access; returns EA.
    VANTILE_HOT inline uint16_t addressZeroPage();
    VANTILE_HOT inline uint16_t addressZeroPageIndexed(uint8_t index);
    VANTILE_HOT inline uint16_t addressAbsolute();
    VANTILE_HOT inline uint16_t addressAbsoluteIndexed(uint8_t index);  // the unfixed read always happens
    VANTILE_HOT inline uint16_t addressIndexedIndirect();
    VANTILE_HOT inline uint16_t addressIndirectIndexed();  // the unfixed read always happens
    VANTILE_HOT void store(uint16_t ea, uint8_t value) {
        poll();
        write(ea, value);
    }
    template <uint8_t (BasicCPU6502::*Op)(uint8_t)>
    VANTILE_HOT void modify(uint16_t ea) {
        uint8_t v = read(ea);
        write(ea, v);
        uint8_t r = (this->*Op)(v);
        poll();
        write(ea, r);
    }
    VANTILE_HOT void implied() {
        poll();
        read(pc);
    }
    VANTILE_HOT inline void branch(bool condition);
    [[gnu::noinline]] void highByteStore(uint16_t base, uint8_t index, uint8_t value);
    [[gnu::noinline]] void illegalModify(uint8_t opcode);

    [[gnu::noinline]] void interrupt();
    [[gnu::noinline]] void brk();
    inline void enterThroughVector(uint8_t status);
    [[gnu::noinline]] void jam();

    // Operations.
    VANTILE_HOT void ora(uint8_t v) { setNZ(a |= v); }
    VANTILE_HOT void andOp(uint8_t v) { setNZ(a &= v); }
    VANTILE_HOT void eor(uint8_t v) { setNZ(a ^= v); }
    VANTILE_HOT inline void adc(uint8_t v);
    VANTILE_HOT inline void sbc(uint8_t v);
    VANTILE_HOT inline void adcBinary(uint8_t v);
    [[gnu::noinline]] void adcDecimal(uint8_t v);
    [[gnu::noinline]] void sbcDecimal(uint8_t v);
    [[gnu::noinline]] void arr(uint8_t v);
    VANTILE_HOT void compare(uint8_t reg, uint8_t v) {
        setFlag(flagC, reg >= v);
        setNZ(static_cast<uint8_t>(reg - v));
    }
    VANTILE_HOT void bit(uint8_t v) {
        p = static_cast<uint8_t>((p & ~(flagN | flagV | flagZ)) | (v & (flagN | flagV)) | ((a & v) ? 0 : flagZ));
    }
    VANTILE_HOT uint8_t asl(uint8_t v) {
        setFlag(flagC, v & 0x80);
        v = static_cast<uint8_t>(v << 1);
        setNZ(v);
        return v;
    }
    VANTILE_HOT uint8_t lsr(uint8_t v) {
        setFlag(flagC, v & 1);
        v >>= 1;
        setNZ(v);
        return v;
    }
    VANTILE_HOT uint8_t rol(uint8_t v) {
        uint8_t r = static_cast<uint8_t>((v << 1) | (p & flagC));
        setFlag(flagC, v & 0x80);
        setNZ(r);
        return r;
    }
    VANTILE_HOT uint8_t ror(uint8_t v) {
        uint8_t r = static_cast<uint8_t>((v >> 1) | ((p & flagC) << 7));
        setFlag(flagC, v & 1);
        setNZ(r);
        return r;
    }
    VANTILE_HOT uint8_t inc(uint8_t v) {
        setNZ(++v);
        return v;
    }
    VANTILE_HOT uint8_t dec(uint8_t v) {
        setNZ(--v);
        return v;
    }
    VANTILE_HOT uint8_t slo(uint8_t v) {
        v = asl(v);
        ora(v);
        return v;
    }
    VANTILE_HOT uint8_t rla(uint8_t v) {
        v = rol(v);
        andOp(v);
        return v;
    }
    VANTILE_HOT uint8_t sre(uint8_t v) {
        v = lsr(v);
        eor(v);
        return v;
    }
    VANTILE_HOT uint8_t rra(uint8_t v) {
        v = ror(v);
        adc(v);
        return v;
    }
    VANTILE_HOT uint8_t dcp(uint8_t v) {
        --v;
        compare(a, v);
        return v;
    }
    VANTILE_HOT uint8_t isc(uint8_t v) {
        ++v;
        sbc(v);
        return v;
    }

    CPU6502Variant variant_;
    Bus* bus_;
    bool nmiLine_ = false;
    uint64_t cycles_ = 0;
    bool nmiEdge_ = false;
    bool interruptPending_ = false;
    bool isJammed_ = false;
    bool decimalEnabled_;
};

using CPU6502 = BasicCPU6502<CPU6502Bus>;
extern template class BasicCPU6502<CPU6502Bus>;

}  // namespace vantile::mos6502
