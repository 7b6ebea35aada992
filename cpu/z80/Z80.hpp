#pragma once
// Z80 interpreter counted in T-states. Every memory, I/O and idle cycle is one call
// on the bus, in program order, so machines with contended memory or wait states see
// each access. Flags include the undocumented bits 5 and 3 and the MEMPTR (`wz`) and
// `q` effects on them.

#include "cpu/z80/Z80Bus.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace vantile::z80 {

inline constexpr uint8_t FC = 0x01;  // carry
inline constexpr uint8_t FN = 0x02;  // subtract
inline constexpr uint8_t FP = 0x04;  // parity / overflow
inline constexpr uint8_t FX = 0x08;  // copy of result bit 3
inline constexpr uint8_t FH = 0x10;  // half carry
inline constexpr uint8_t FY = 0x20;  // copy of result bit 5
inline constexpr uint8_t FZ = 0x40;  // zero
inline constexpr uint8_t FS = 0x80;  // sign

enum class Z80Model : uint8_t {
    nmos,  // OUT (C),0 writes 0x00; an interrupt right after LD A,I/R clears P/V
    cmos,  // OUT (C),0 writes 0xFF; P/V is left alone
};

namespace detail {
struct FlagTables {
    std::array<uint8_t, 256> sz53{};
    std::array<uint8_t, 256> sz53p{};
};
constexpr FlagTables makeFlagTables() {
    FlagTables t;
    for (int v = 0; v < 256; ++v) {
        uint8_t f = static_cast<uint8_t>(v & 0xA8);
        if (v == 0) f |= FZ;
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
        t.sz53[v] = f;
        t.sz53p[v] = static_cast<uint8_t>(f | ((bits & 1) ? 0 : FP));
    }
    return t;
}
inline constexpr FlagTables flagTables = makeFlagTables();
}  // namespace detail

// The interpreter, parameterised on the bus type. `Z80` (below) calls the bus through
// the virtual `Z80Bus`; a machine with a `final` bus class can use `BasicZ80<ItsBus>`
// (include Z80Execute.hpp once in that machine's .cpp) to have every access inlined.
template <Z80BusType Bus>
class BasicZ80 final {
public:
    static constexpr int stateSize = 47;

    // The bus must outlive the CPU. Registers start at 0xFF, SP/IX/IY at 0xFFFF, PC 0.
    explicit BasicZ80(Bus& bus) : bus(&bus) {}

    Bus* bus;

    uint8_t a = 0xFF, f = 0xFF, b = 0xFF, c = 0xFF, d = 0xFF, e = 0xFF, h = 0xFF, l = 0xFF;
    uint8_t a2 = 0xFF, f2 = 0xFF, b2 = 0xFF, c2 = 0xFF, d2 = 0xFF, e2 = 0xFF, h2 = 0xFF, l2 = 0xFF;
    uint16_t ix = 0xFFFF;
    uint16_t iy = 0xFFFF;
    uint16_t sp = 0xFFFF;
    uint16_t pc = 0;
    uint8_t i = 0;
    uint8_t r = 0;  // bit 7 only changes through LD R,A and state loading
    bool iff1 = false;
    bool iff2 = false;
    int interruptMode = 0;
    bool halted = false;
    bool irqLine = false;  // level, sampled at every instruction boundary while iff1 is set
    uint64_t tStates = 0;  // only ever grows
    uint16_t wz = 0;       // MEMPTR
    uint8_t q = 0;         // F as written by the last instruction, 0 if it wrote none
    bool eiDelay = false;
    bool afterLDAIR = false;
    bool nmiPending = false;
    uint8_t pendingPrefix = 0;  // 0, or 0xDD / 0xFD fetched but not yet acted on
    Z80Model model = Z80Model::nmos;

    static constexpr const std::array<uint8_t, 256>& sz53 = detail::flagTables.sz53;
    static constexpr const std::array<uint8_t, 256>& sz53p = detail::flagTables.sz53p;

    bool nmiLine() const { return nmiLine_; }
    // A rising edge latches an NMI request; lowering the line never cancels one.
    void setNMILine(bool level) {
        if (level && !nmiLine_) nmiPending = true;
        nmiLine_ = level;
    }

    uint16_t af() const { return static_cast<uint16_t>(a << 8 | f); }
    uint16_t bc() const { return static_cast<uint16_t>(b << 8 | c); }
    uint16_t de() const { return static_cast<uint16_t>(d << 8 | e); }
    uint16_t hl() const { return static_cast<uint16_t>(h << 8 | l); }
    void setAF(uint16_t v) { a = static_cast<uint8_t>(v >> 8); f = static_cast<uint8_t>(v); }
    void setBC(uint16_t v) { b = static_cast<uint8_t>(v >> 8); c = static_cast<uint8_t>(v); }
    void setDE(uint16_t v) { d = static_cast<uint8_t>(v >> 8); e = static_cast<uint8_t>(v); }
    void setHL(uint16_t v) { h = static_cast<uint8_t>(v >> 8); l = static_cast<uint8_t>(v); }
    // What the CPU puts on the address bus during refresh.
    uint16_t refreshAddress() const { return static_cast<uint16_t>(i << 8 | r); }

    // Reset line: BC, DE, HL, the alternate set, IX, IY, the lines, tStates and model stay.
    void reset();

    // One unit of work: a halted cycle, an interrupt entry, the instruction after a
    // pending prefix, or one instruction.
    void step() {
        if (needsSpecial() && special()) return;
        execute(fetchOpcode());
    }

    // Works until tStates reaches `until`; the last instruction may end beyond it.
    void run(uint64_t until) {
        while (tStates < until) step();
    }

    // The 47-byte register block, no tag. A block with an out-of-range value (Boolean
    // byte other than 0/1, interrupt mode above 2, a pending prefix other than DD/FD)
    // or a short one fails the reader and leaves the CPU as it was.
    void saveState(StateWriter& writer) const;
    void loadState(StateReader& reader);

    // Instruction entry points; each opcode byte given has already been fetched and
    // counted. execute() also runs the acknowledged byte of interrupt mode 0.
    void execute(uint8_t opcode);
    void executeCB(uint8_t opcode);
    void executeED(uint8_t opcode);
    void executeIndexed(bool useIY);
    void executeIndexedCB(bool useIY);
    void daa();
    void adc16(uint16_t value);
    void sbc16(uint16_t value);

private:
    bool nmiLine_ = false;
    uint8_t prevQ_ = 0;  // q of the instruction before the one executing (SCF/CCF)

    bool needsSpecial() const {
        return halted | eiDelay | afterLDAIR | nmiPending | (pendingPrefix != 0) | (irqLine & iff1);
    }
    bool special();
    void nmiEntry();
    void interruptEntry();

    void incR() { r = static_cast<uint8_t>((r & 0x80) | ((r + 1) & 0x7F)); }
    uint8_t fetchOpcode() {
        uint8_t op = bus->fetch(pc);
        pc = static_cast<uint16_t>(pc + 1);
        incR();
        tStates += 4;
        return op;
    }
    uint8_t rd(uint16_t address) {
        uint8_t v = bus->read(address);
        tStates += 3;
        return v;
    }
    void wr(uint16_t address, uint8_t value) {
        bus->write(address, value);
        tStates += 3;
    }
    uint8_t portIn(uint16_t port) {
        uint8_t v = bus->portRead(port);
        tStates += 4;
        return v;
    }
    void portOut(uint16_t port, uint8_t value) {
        bus->portWrite(port, value);
        tStates += 4;
    }
    void idle(int count) {
        bus->internalCycles(count);
        tStates += static_cast<uint64_t>(count);
    }
    uint8_t imm() {
        uint8_t v = rd(pc);
        pc = static_cast<uint16_t>(pc + 1);
        return v;
    }
    uint16_t imm16() {
        uint8_t lo = imm();
        uint8_t hi = imm();
        return static_cast<uint16_t>(hi << 8 | lo);
    }
    void push(uint16_t v) {
        sp = static_cast<uint16_t>(sp - 1);
        wr(sp, static_cast<uint8_t>(v >> 8));
        sp = static_cast<uint16_t>(sp - 1);
        wr(sp, static_cast<uint8_t>(v));
    }
    uint16_t pop() {
        uint8_t lo = rd(sp);
        sp = static_cast<uint16_t>(sp + 1);
        uint8_t hi = rd(sp);
        sp = static_cast<uint16_t>(sp + 1);
        return static_cast<uint16_t>(hi << 8 | lo);
    }
    void setF(uint8_t v) {
        f = v;
        q = v;
    }

    // Decoding helpers; IDX selects IX/IY (passed as xy) in place of HL.
    template <int R>
    uint8_t& reg();
    template <int R, bool IDX>
    uint8_t get8(const uint16_t& xy);
    template <int R, bool IDX>
    void set8(uint16_t& xy, uint8_t v);
    template <bool IDX>
    uint16_t getHL(const uint16_t& xy) const { return IDX ? xy : hl(); }
    template <bool IDX>
    void setHL(uint16_t& xy, uint16_t v) {
        if constexpr (IDX) xy = v;
        else setHL(v);
    }
    template <int P, bool IDX>
    uint16_t getRP(const uint16_t& xy) const;
    template <int P, bool IDX>
    void setRP(uint16_t& xy, uint16_t v);
    template <bool IDX>
    uint16_t indexedAddress(const uint16_t& xy);
    template <int CC>
    bool condition() const;

    template <int OP, bool IDX>
    void op(uint16_t& xy);
    template <int OP>
    void cbOp();
    void executeIndexedCBWith(uint16_t& xy);

    void alu(int operation, uint8_t v);
    uint8_t inc8(uint8_t v);
    uint8_t dec8(uint8_t v);
    uint8_t rotate(int operation, uint8_t v);
    void bitTest(int bit, uint8_t v, uint8_t xySource);
    void blockRepeat();
    void blockIORepeat(uint8_t v);
    void ldBlock(int dir, bool repeat);
    void cpBlock(int dir, bool repeat);
    void inBlock(int dir, bool repeat);
    void outBlock(int dir, bool repeat);
    uint8_t ioFlags(uint8_t v, int k) const;
};

extern template class BasicZ80<Z80Bus>;

// The Z80 of every machine that reaches its bus through the virtual interface.
using Z80 = BasicZ80<Z80Bus>;

// How a machine that is its own Z80's bus holds the processor: BasicZ80 checks its bus type
// when named, and the machine's class is not complete where its members are declared, so
// the machine keeps a std::unique_ptr<OwnedZ80<Machine>> and reaches the Z80 through it.
template <class Machine>
struct OwnedZ80 {
    explicit OwnedZ80(Machine& machine) : z80(machine) {}
    BasicZ80<Machine> z80;
};

}  // namespace vantile::z80
