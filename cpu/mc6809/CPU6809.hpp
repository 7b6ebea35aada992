#pragma once
// Cycle-exact Motorola 6809 interpreter. Every cycle, internal ones included, is one
// call on the bus. Machines that abort an instruction mid-way and replay it later use
// `state()`, `noStop()`, `inputs()` and `instructionStart()`.

#include "emukit/StateSerializer.hpp"

#include <cstdint>

namespace vantile::mc6809 {

// Implemented by the owning machine. One call is one bus cycle.
class CPU6809Bus {
public:
    virtual uint8_t read(uint16_t address) = 0;  // also every internal cycle (a dummy read)
    virtual void write(uint16_t address, uint8_t value) = 0;
    virtual void idle() = 0;  // a cycle with no access: SYNC and CWAI waits, opcode 0x38
    virtual ~CPU6809Bus() = default;
};

// Everything needed to restart at an instruction boundary (neither ea nor noStop).
struct CPU6809State {
    uint8_t a = 0, b = 0;
    uint16_t x = 0, y = 0, u = 0, s = 0, pc = 0;
    uint8_t dp = 0, cc = 0;
    bool irqLine = false, firqLine = false, nmiLine = false, nmiPending = false, sSet = false;
    bool waitingCWAI = false, waitingSYNC = false, freeRun = false;
    uint64_t cycles = 0;
    uint16_t instructionStart = 0;
    bool operator==(const CPU6809State&) const = default;
};

// The four interrupt inputs, set and read without edge detection.
struct CPU6809Inputs {
    bool irq = false, firq = false, nmi = false, nmiPending = false;
    bool operator==(const CPU6809Inputs&) const = default;
};

// The interpreter, parameterised on the bus type. `CPU6809` calls the bus through the
// virtual interface; a machine with a `final` bus class can use `BasicCPU6809<ItsBus>`
// (include CPU6809Execute.hpp) for direct calls.
template <class Bus>
class BasicCPU6809 {
public:
    static constexpr uint8_t flagC = 0x01, flagV = 0x02, flagZ = 0x04, flagN = 0x08, flagI = 0x10, flagH = 0x20,
                             flagF = 0x40, flagE = 0x80;
    static constexpr int stateSize = 29;

    using State = CPU6809State;
    using Inputs = CPU6809Inputs;

    explicit BasicCPU6809(Bus& bus) : bus_(&bus) {}

    Bus& bus() const { return *bus_; }

    uint8_t a = 0, b = 0;
    uint16_t x = 0, y = 0, u = 0;
    uint16_t s = 0;  // writing it directly does not arm NMI
    uint16_t pc = 0;
    uint8_t dp = 0, cc = 0;
    bool irqLine = false, firqLine = false;
    bool freeRun = false;  // set by the halt-and-catch-fire opcodes

    uint16_t d() const { return static_cast<uint16_t>(a << 8 | b); }
    void setD(uint16_t value) {
        a = static_cast<uint8_t>(value >> 8);
        b = static_cast<uint8_t>(value);
    }

    bool nmiLine() const { return nmiLine_; }
    // A rising level latches NMI, but only once S has been loaded since reset.
    void setNMILine(bool level) {
        if (level && !nmiLine_ && sSet_) nmiPending_ = true;
        nmiLine_ = level;
    }

    uint64_t cycles() const { return cycles_; }
    bool nmiPending() const { return nmiPending_; }
    bool sSet() const { return sSet_; }
    bool waitingCWAI() const { return waitingCWAI_; }
    bool waitingSYNC() const { return waitingSYNC_; }
    // True during the bus calls at which the machine must not end its slice.
    bool noStop() const { return noStop_; }
    uint16_t instructionStart() const { return instructionStart_; }

    State state() const;
    void setState(const State& state);  // no edge detection, no bus activity
    Inputs inputs() const { return {irqLine, firqLine, nmiLine_, nmiPending_}; }
    void setInputs(const Inputs& in) {
        irqLine = in.irq;
        firqLine = in.firq;
        nmiLine_ = in.nmi;
        nmiPending_ = in.nmiPending;
    }

    void reset();
    // One instruction, one interrupt entry, or one waiting cycle.
    void step();

    // 29 bytes, no tag. load refuses a short block or a Boolean byte other than 0 or 1
    // (reader.fail()) and then leaves the CPU unchanged.
    void save(StateWriter& writer) const;
    void load(StateReader& reader);

private:
    uint8_t read(uint16_t address) {
        ++cycles_;
        return bus_->read(address);
    }
    uint8_t readNoStop(uint16_t address) {
        noStop_ = true;
        ++cycles_;
        uint8_t v = bus_->read(address);
        noStop_ = false;
        return v;
    }
    void write(uint16_t address, uint8_t value) {
        ++cycles_;
        bus_->write(address, value);
    }
    void idle() {
        ++cycles_;
        bus_->idle();
    }
    uint8_t fetch() { return read(pc++); }                 // P
    uint8_t fetchNoStop() { return readNoStop(pc++); }     // P*
    void dummyPC() { read(pc); }                           // p
    void dummy() { read(0xFFFF); }                         // D
    void dummyNoStop() { readNoStop(0xFFFF); }             // D*
    uint16_t fetch16() {
        uint8_t high = fetch();
        return static_cast<uint16_t>(high << 8 | fetch());
    }
    void push(uint16_t& sp, uint8_t v) { write(--sp, v); }
    uint8_t pull(uint16_t& sp) { return read(sp++); }
    void push16(uint16_t& sp, uint16_t v) {
        push(sp, static_cast<uint8_t>(v));
        push(sp, static_cast<uint8_t>(v >> 8));
    }
    uint16_t pull16(uint16_t& sp) {
        uint8_t high = pull(sp);
        return static_cast<uint16_t>(high << 8 | pull(sp));
    }

    void setNZ8(uint8_t r) { cc = static_cast<uint8_t>((cc & ~(flagN | flagZ)) | ((r & 0x80) ? flagN : 0) | (r ? 0 : flagZ)); }
    void setNZ16(uint16_t r) {
        cc = static_cast<uint8_t>((cc & ~(flagN | flagZ)) | ((r & 0x8000) ? flagN : 0) | (r ? 0 : flagZ));
    }
    void setFlag(uint8_t f, bool on) { cc = static_cast<uint8_t>(on ? (cc | f) : (cc & ~f)); }
    void logic8(uint8_t r) {
        setNZ8(r);
        cc &= ~flagV;
    }
    void logic16(uint16_t r) {
        setNZ16(r);
        cc &= ~flagV;
    }

    void executePage0(uint8_t opcode);
    void executePage2(uint8_t opcode);
    void executePage3(uint8_t opcode);

    void direct();
    void extended();
    void indexed();
    void address(int mode);  // 1 direct, 2 indexed, 3 extended

    uint8_t readModifyWrite(int operation, uint8_t m);
    void memoryReadModifyWrite(int operation);
    void accumulatorReadModifyWrite(int operation, uint8_t& reg);
    void accumulatorOp(uint8_t opcode, bool useB);
    uint8_t sub8(uint8_t r, uint8_t m, int carry);
    uint8_t add8(uint8_t r, uint8_t m, int carry);
    uint16_t operand16(int mode);
    uint16_t subtract16(uint16_t reg, int mode);
    uint16_t add16(uint16_t reg, int mode);
    uint16_t load16(int mode);
    void store16(uint16_t value, int mode);
    bool branchCondition(int condition) const;
    void branch(bool taken);
    void longBranch(bool taken);
    void subroutine(uint16_t target);
    uint16_t transferRegister(int code, bool exchange168) const;
    void setTransferRegister(int code, uint16_t value);
    void softwareInterrupt(uint16_t vector, bool maskInterrupts, bool setE);
    void pushRegisters(uint8_t mask, bool onU);
    void pullRegisters(uint8_t mask, bool onU);
    void interruptVector(uint16_t vector);
    void interruptEntry(uint16_t vector, bool fast, uint8_t mask);
    void daa();

    Bus* bus_;
    bool nmiLine_ = false;
    uint64_t cycles_ = 0;
    bool nmiPending_ = false;
    bool sSet_ = false;
    bool waitingCWAI_ = false;
    bool waitingSYNC_ = false;
    uint16_t ea_ = 0;
    bool noStop_ = false;
    uint16_t instructionStart_ = 0;
};

using CPU6809 = BasicCPU6809<CPU6809Bus>;
extern template class BasicCPU6809<CPU6809Bus>;

}  // namespace vantile::mc6809
