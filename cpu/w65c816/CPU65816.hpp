#pragma once
// Cycle-exact WDC 65C816 interpreter. It keeps no clock: every bus cycle is one call on
// the bus, in program order, and the owner turns calls into time. One `step()` runs one
// instruction, wait cycle, stop cycle, reset sequence or interrupt sequence.

#include "cpu/w65c816/CPU65816Bus.hpp"
#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <optional>

namespace vantile::w65c816 {

// The operations of the reading instructions. `and_` is AND (`and` is a C++ keyword).
enum class ReadOp : uint8_t { ora, and_, eor, adc, lda, cmp, sbc, bit, ldx, ldy, cpx, cpy };
// The operations of the read-modify-write and accumulator-shift instructions.
enum class ModifyOp : uint8_t { asl, lsr, rol, ror, inc, dec, tsb, trb };

inline std::optional<ReadOp> readOpFromRaw(uint8_t raw) {
    if (raw >= 12) return std::nullopt;
    return static_cast<ReadOp>(raw);
}
inline std::optional<ModifyOp> modifyOpFromRaw(uint8_t raw) {
    if (raw >= 8) return std::nullopt;
    return static_cast<ModifyOp>(raw);
}

// A formed operand address. `wrap`: the second byte is at the next offset in the same
// bank (direct page, stack relative); otherwise at the next 24-bit address.
struct EffectiveAddress {
    uint32_t address = 0;
    bool wrap = false;
};

// The interpreter, parameterised on the bus type. `CPU65816` (below) calls the bus
// through the virtual `CPU65816Bus`; a machine with a `final` bus class uses
// `BasicCPU65816<ItsBus>` (including CPU65816Execute.hpp once in that machine's .cpp)
// so every access is inlined. Both make exactly the same calls.
template <CPU65816BusType Bus>
class BasicCPU65816 final {
public:
    static constexpr int stateSize = 21;

    // The bus must outlive the processor. Construction leaves no reset pending: the
    // owner calls power() before the first step().
    explicit BasicCPU65816(Bus& bus) : bus(&bus) {}

    Bus* bus;

    uint16_t a = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t s = 0x01FF;
    uint16_t d = 0;
    uint16_t pc = 0;
    uint8_t pbr = 0;
    uint8_t dbr = 0;
    bool e = true;
    bool flagN = false, flagV = false, flagM = true, flagX = true;
    bool flagD = false, flagI = true, flagZ = false, flagC = false;
    bool waiting = false;
    bool stopped = false;
    bool nmiPending = false;  // raised by the bus in cpuLastCycle()
    bool irqPending = false;  // raised by the bus in cpuLastCycle() while flagI is clear
    bool resetPending = false;

    // The status byte N V M X D I Z C. Setting it keeps the mode invariants: M, X and
    // the page-1 stack forced in emulation mode, X and Y high bytes 0 while X is set.
    uint8_t p() const {
        return static_cast<uint8_t>(flagN << 7 | flagV << 6 | flagM << 5 | flagX << 4 | flagD << 3 | flagI << 2 |
                                    flagZ << 1 | static_cast<int>(flagC));
    }
    void setP(uint8_t v) {
        flagN = v & 0x80;
        flagV = v & 0x40;
        flagM = v & 0x20;
        flagX = v & 0x10;
        flagD = v & 0x08;
        flagI = v & 0x04;
        flagZ = v & 0x02;
        flagC = v & 0x01;
        if (e) {
            flagM = flagX = true;
            s = static_cast<uint16_t>(0x0100 | (s & 0xFF));
        }
        if (flagX) {
            x &= 0xFF;
            y &= 0xFF;
        }
    }

    // Power-on register state with a reset sequence pending.
    void power();

    // Waiting, stopped, reset, NMI, IRQ, or one instruction: first match wins.
    void step() {
        if (waiting | stopped | resetPending | nmiPending | irqPending) [[unlikely]] {
            special();
            return;
        }
        execute();
    }

    void execute();
    void resetSequence();
    void interrupt(uint16_t vector);
    void waitCycle();
    void softwareInterrupt(uint16_t vector);
    void blockMove(bool increment);
    void adc8(uint8_t m);
    void sbc8(uint8_t m);
    void adc16(uint16_t m);
    void sbc16(uint16_t m);

    // The 21-byte register record, no tag. A short record fails the reader and leaves
    // the processor exactly as it was.
    void saveState(StateWriter& writer) const;
    void loadState(StateReader& reader);

private:
    enum class Mode : uint8_t {
        dp, dpX, dpY, dpInd, dpXInd, dpIndY, dpLong, dpLongY,
        abs, absX, absY, lng, lngX, sr, srIndY
    };
    enum class Access : uint8_t { read, write, modify };
    enum class Store : uint8_t { a, x, y, zero };

    void special();

    uint32_t pcAddress() const { return static_cast<uint32_t>(pbr) << 16 | pc; }
    uint8_t fetchProgram() {
        uint8_t v = bus->cpuRead(pcAddress(), CPUSignal::program);
        pc = static_cast<uint16_t>(pc + 1);
        return v;
    }
    uint8_t read(uint32_t address) { return bus->cpuRead(address, CPUSignal::data); }
    void write(uint32_t address, uint8_t v) { bus->cpuWrite(address, v, CPUSignal::data); }
    void idle(uint32_t address) { bus->cpuIdle(address); }
    void poll() { bus->cpuLastCycle(); }
    // The final cycle of the two-cycle implied instructions.
    void idleOrRefetch() {
        if (nmiPending | irqPending) bus->cpuRead(pcAddress(), CPUSignal::opcode);
        else bus->cpuIdle(pcAddress());
    }
    static uint32_t nextAddress(EffectiveAddress ea) {
        return ea.wrap ? (ea.address & 0xFF0000) | ((ea.address + 1) & 0xFFFF) : (ea.address + 1) & 0xFFFFFF;
    }

    void pushWrapped(uint8_t v) {
        write(s, v);
        s = e ? static_cast<uint16_t>(0x0100 | ((s - 1) & 0xFF)) : static_cast<uint16_t>(s - 1);
    }
    uint8_t pullWrapped() {
        s = e ? static_cast<uint16_t>(0x0100 | ((s + 1) & 0xFF)) : static_cast<uint16_t>(s + 1);
        return read(s);
    }
    void pushFree(uint8_t v) {
        write(s, v);
        s = static_cast<uint16_t>(s - 1);
    }
    uint8_t pullFree() {
        s = static_cast<uint16_t>(s + 1);
        return read(s);
    }
    void fixStack() {
        if (e) s = static_cast<uint16_t>(0x0100 | (s & 0xFF));
    }

    void setNZ8(uint8_t v) {
        flagN = v & 0x80;
        flagZ = v == 0;
    }
    void setNZ16(uint16_t v) {
        flagN = v & 0x8000;
        flagZ = v == 0;
    }
    void setA8(uint8_t v) { a = static_cast<uint16_t>((a & 0xFF00) | v); }

    template <Mode M, Access A>
    EffectiveAddress address(uint16_t opAddress);
    uint32_t directIndexed(uint8_t operand, uint16_t index);
    void directIdle(uint16_t opAddress) {
        if (d & 0xFF) idle(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 1));
    }
    void indexIdle(uint32_t base24, uint32_t sum24, bool read);

    template <ReadOp OP>
    void apply8(uint8_t v);
    template <ReadOp OP>
    void apply16(uint16_t v);
    template <ModifyOp OP>
    uint8_t modify8(uint8_t v);
    template <ModifyOp OP>
    uint16_t modify16(uint16_t v);

    template <ReadOp OP, Mode M>
    void readOp(uint16_t opAddress);
    template <ReadOp OP>
    void readImmediate();
    template <Store R, Mode M>
    void storeOp(uint16_t opAddress);
    template <ModifyOp OP, Mode M>
    void modifyOp(uint16_t opAddress);
    template <ModifyOp OP>
    void modifyAccumulator();

    void branch(bool taken, uint16_t opAddress);
    void pushRegister(uint16_t value, bool wide, uint16_t opAddress);
    uint16_t pullRegister(bool wide, uint16_t opAddress);

    template <int W>
    void add(uint32_t m);
    template <int W>
    void subtract(uint32_t m);
};

extern template class BasicCPU65816<CPU65816Bus>;

// The 65C816 of every owner that reaches its bus through the virtual interface.
using CPU65816 = BasicCPU65816<CPU65816Bus>;

}  // namespace vantile::w65c816
