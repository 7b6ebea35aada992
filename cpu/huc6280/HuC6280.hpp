#pragma once
// HuC6280: a 65C02-style core with eight page registers mapping 16-bit logical
// addresses onto a 21-bit physical space, two speeds, three maskable interrupt inputs
// and the extra instructions of the part (block moves, bit ops, memory-operand mode
// after SET, video stores). The machine decides which interrupt to take between
// instructions; the processor never samples lines itself.

#include "cpu/huc6280/HuC6280Bus.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::huc6280 {

inline constexpr uint16_t vectorTimer = 0xFFFA;
inline constexpr uint16_t vectorIRQ1 = 0xFFF8;
inline constexpr uint16_t vectorIRQ2 = 0xFFF6;  // also BRK
inline constexpr uint16_t vectorReset = 0xFFFE;

// Operations the addressing-mode routines apply to their operand.
enum class ALU : uint8_t { adc, and_, asl, bit, cmp, cpx, cpy, dec, eor, inc, ld, lsr, ora, rol, ror, sbc, trb, tsb };
enum class Block : uint8_t { tai, tdd, tia, tii, tin };

// Number of BRK reports wanted (PCE_BRK_TRACE), read once.
int brkTraceCount();

template <HuC6280BusType Bus>
class BasicHuC6280 final {
public:
    static constexpr int stateSize = 24;

    explicit BasicHuC6280(Bus& bus) : bus(&bus), brkTraces_(brkTraceCount()) {}

    Bus* bus;

    uint8_t a = 0, x = 0, y = 0, s = 0;
    uint16_t pc = 0;
    std::array<uint8_t, 8> mpr{};
    uint8_t mpl = 0;
    int cs = 12;  // master clocks per cycle: 12 low speed, 3 high speed
    bool fC = false, fZ = false, fI = true, fD = false, fB = true, fT = false, fV = false, fN = false;
    bool blockMove = false;  // true only while a block move transfers its bytes
    // Master clocks a block move's transfer may take before it stops, its progress kept
    // (moveStopped), for a slice that must end near its length (a fuzz program's): the
    // processor takes no interrupt inside one, and a random length runs for frames. A
    // stopped move goes on with resumeMove exactly as it would have; the 24-byte state
    // cannot hold it. Unbounded unless the machine sets it.
    static constexpr int64_t unbounded = INT64_MAX;
    int64_t moveBudget = unbounded;
    bool moveStopped() const { return moveStopped_; }

    std::array<uint32_t, 64> history{};
    int64_t historyIndex = 0;
    int brksTraced = 0;

    uint8_t p() const {
        return static_cast<uint8_t>(fN << 7 | fV << 6 | fT << 5 | fB << 4 | fD << 3 | fI << 2 | fZ << 1 | int(fC));
    }
    void setP(uint8_t v) {
        fN = v & 0x80; fV = v & 0x40; fT = v & 0x20; fB = v & 0x10;
        fD = v & 0x08; fI = v & 0x04; fZ = v & 0x02; fC = v & 0x01;
    }

    // Power-on and reset: registers and page registers 0, p = 0x14, low speed, PC from
    // the reset vector (two reads, no cycles charged).
    void power();
    // Exactly one instruction.
    void execute();
    // The rest of a stopped block move (moveStopped): the part of the instruction that
    // execute would have run.
    void resumeMove();
    // The 8-cycle interrupt sequence through `vector`.
    void interrupt(uint16_t vector);

    // The 24-byte register block.
    void save(StateWriter& w) const;
    void load(StateReader& r);

    // Physical bank of a logical address.
    uint8_t bankOf(uint16_t logical) const { return mpr[logical >> 13]; }

private:
    int brkTraces_;  // BRK reports wanted, read once
    // A stopped block move: its kind and where its transfer stands.
    bool moveStopped_ = false;
    Block moveKind_ = Block::tii;
    uint16_t moveSource_ = 0, moveDestination_ = 0, moveLength_ = 0;
    bool moveSecond_ = false;
#define VHUC_INLINE [[gnu::always_inline]] inline
    VHUC_INLINE void cycle() { bus->cycle(cs); }
    VHUC_INLINE void cycles(int n) { for (int i = 0; i < n; ++i) bus->cycle(cs); }
    VHUC_INLINE void lc() { bus->lastCycle(); }
    VHUC_INLINE uint8_t read(uint16_t address) { return bus->readPhysical(mpr[address >> 13], address & 0x1FFF); }
    VHUC_INLINE void write(uint16_t address, uint8_t v) {
        bus->writePhysical(mpr[address >> 13], address & 0x1FFF, v);
    }
    VHUC_INLINE uint8_t readZP(uint8_t z) { return bus->readPhysical(mpr[1], z); }
    VHUC_INLINE void writeZP(uint8_t z, uint8_t v) { bus->writePhysical(mpr[1], z, v); }
#undef VHUC_INLINE
    [[gnu::always_inline]] void push(uint8_t v) {
        bus->writePhysical(mpr[1], static_cast<uint16_t>(0x100 + s), v);
        --s;
    }
    [[gnu::always_inline]] uint8_t pull() {
        ++s;
        return bus->readPhysical(mpr[1], static_cast<uint16_t>(0x100 + s));
    }
    [[gnu::always_inline]] uint8_t fetch() {
        uint8_t v = read(pc);
        pc = static_cast<uint16_t>(pc + 1);
        return v;
    }
    [[gnu::always_inline]] uint16_t zpWord(uint8_t z) {
        uint8_t lo = readZP(z);
        cycle();
        uint8_t hi = readZP(static_cast<uint8_t>(z + 1));
        return static_cast<uint16_t>(hi << 8 | lo);
    }
    [[gnu::always_inline]] void setZN(uint8_t v) {
        fZ = v == 0;
        fN = v & 0x80;
    }

    template <ALU op> uint8_t alu(uint8_t v);
    template <ALU op> uint8_t immediate();
    template <ALU op> uint8_t implied(uint8_t reg);
    template <ALU op> uint8_t zeroPageRead(uint8_t index);
    template <ALU op> uint8_t absoluteRead(uint8_t index);
    template <ALU op> uint8_t indirectRead(uint8_t index);
    template <ALU op> uint8_t indirectYRead();
    template <ALU op> void zeroPageModify(uint8_t index);
    template <ALU op> void absoluteModify(uint8_t index);
    void zeroPageWrite(uint8_t v, uint8_t index);
    void absoluteWrite(uint8_t v, uint8_t index);
    void indirectWrite(uint8_t v, uint8_t index);
    void indirectYWrite(uint8_t v);
    void branch(bool taken);
    void jumpAbsolute();
    void jumpIndirect(uint8_t index);
    void callAbsolute();
    void branchSubroutine();
    void returnSubroutine();
    void returnInterrupt();
    void breakInstruction();
    void pushRegister(uint8_t v);
    uint8_t pullRegister();
    void pullStatus();
    uint8_t transfer(uint8_t v);
    void flagInstruction(bool& flag, bool value);
    void nop();

    bool memoryForm(uint8_t opcode);
    template <ALU op> void memoryOperate(uint8_t target, uint8_t v);
    template <ALU op> void memoryImmediate();
    template <ALU op> void memoryZeroPage(uint8_t index);
    template <ALU op> void memoryAbsolute(uint8_t index);
    template <ALU op> void memoryIndirect(uint8_t index);
    template <ALU op> void memoryIndirectY();
    // `resuming`: the rest of a stopped one, from where its transfer stands.
    template <Block kind> void blockMoveInstruction(bool resuming = false);
    void resetMemoryBit(int bit);
    void setMemoryBit(int bit);
    void branchOnBit(int bit, bool set);
    void testZeroPage(uint8_t index);
    void testAbsolute(uint8_t index);
    void transferAccumulatorToMPR();
    void transferMPRToAccumulator();
    void storeImplied(int port);
    void lastCycleSwap(uint8_t& r1, uint8_t& r2);
    void clearRegister(uint8_t& r);
    void setSpeed(int newCs);
    void setInstruction();
    void brkReport();
};

extern template class BasicHuC6280<HuC6280Bus>;

// The processor of every machine that reaches its bus through the virtual interface.
using HuC6280 = BasicHuC6280<HuC6280Bus>;

}  // namespace vantile::huc6280
