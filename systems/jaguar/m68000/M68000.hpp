#pragma once
// The console's own 680x0 interpreter: one class for the 68000 the console has and the
// 68020/68030 flavours (frames, index words, 68020 instructions, MMU instructions).
// It is a template over its bus so the machine's `final` JaguarBus is called directly
// and tests can use a flat memory. The bus throws `BusError`; step() turns that, and
// every M68kError an instruction throws, into the 68000 exception a program sees.
//
// Inside an instruction the bus's error is left to travel to step() as it is (that is
// where it becomes the bus-error or address-error exception, whichever access raised
// it, MOVEP and bit-field write-back included); the public entry points used from
// outside an instruction wrap it as M68kError::bus.
//
// Two faults that a program can raise at every step are taken without a C++ throw
// (costly, most of all under the sanitizers), as the throw would have taken them: an
// odd program counter (every bus raises the address error for an odd word read, so
// the fetch is not asked), and a word the processor rejects outright (execute() then
// returns `rejectedWord` for the illegal-instruction exception).

#include "emukit/StateSerializer.hpp"
#include "systems/jaguar/m68000/M68000Decode.hpp"
#include "systems/jaguar/m68000/M68kTypes.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantile::jaguar {

template <typename Bus>
class M68000 {
public:
    static constexpr int stateSize = 99;

    M68000(Bus& b, CPUModel m) : bus(b), model(m), decode_(&decodeTable(m)) {}

    std::array<uint32_t, 8> d{};
    std::array<uint32_t, 8> a{};  // a[7] is the active stack pointer
    uint32_t pc = 0;
    StatusRegister sr{};
    uint32_t usp = 0;  // valid while supervisor
    uint32_t ssp = 0;  // valid while user
    bool stopped = false;
    std::function<void()> ramReadSync;
    Bus& bus;
    const CPUModel model;
    uint32_t vbr = 0;
    uint32_t cacr = 0;
    std::array<double, 8> fp{};
    uint32_t fpcr = 0, fpsr = 0, fpiar = 0;
    uint32_t caar = 0;
    std::map<uint16_t, uint64_t> mmuRegisters;
    uint32_t sfc = 0, dfc = 0;
    uint32_t msp = 0;
    std::vector<uint32_t> pcHistory;
    std::vector<uint16_t> opcodeHistory;
    int historyWriteIndex = 0;
    uint16_t currentOpcode = 0;
    std::function<void(int, uint32_t)> exceptionHook;
    std::function<void(uint16_t, uint32_t)> illegalOpcodeHook;
    std::function<void(uint32_t, uint16_t)> instructionHook;
    bool recordHistory = false;
    // What PMOVE to TC last set, kept here as well for a bus that has no such fields.
    bool mmuEnabled = false;
    uint32_t mmuAddressMask = 0xFFFFFFFF;

    // ---- running ----

    void reset() {
        sr = StatusRegister();
        stopped = false;
        usp = 0;
        wrapBus([&] {
            a[7] = bus.readLong(0);
            pc = bus.readLong(4);
        });
        ssp = a[7];
    }

    int step() {
        if (stopped) return 0;
        const uint32_t pc0 = pc;
        if (pc0 & 1) [[unlikely]] {
            triggerAddressError(pc0 & 0xFFFFFF, false);
            return 50;
        }
        int n;
        try {
            const uint16_t opcode = fetchWord();
            currentOpcode = opcode;
            if (recordHistory) record(pc0, opcode);
            const bool traceBefore = sr.trace;
            n = execute(opcode, pc0);
            if (n != rejectedWord && traceBefore && sr.trace && !stopped) {
                dispatch(9, pc);
                return n + 34;
            }
        } catch (const BusError& e) {
            return busFault(e, pc0);
        } catch (const M68kError& e) {
            if (e.kind == M68kError::Kind::bus) return busFault(*e.busError, pc0);
            if (e.kind == M68kError::Kind::divideByZero) {
                dispatchException(5, pc0);
                return 50;
            }
            return illegalInstruction(pc0);
        }
        // Outside the try, as from the handler: a fault while stacking leaves step().
        if (n == rejectedWord) [[unlikely]]
            return illegalInstruction(pc0);
        if (model == CPUModel::m68000) return n;
        return 5 * n > 10 ? 5 * n / 11 : 1;
    }

    // ---- exceptions ----

    void dispatchException(int vector, uint32_t at) { wrapBus([&] { dispatch(vector, at); }); }
    void triggerAddressError(uint32_t faultAddress, bool isWrite) {
        if (exceptionHook) exceptionHook(3, faultAddress);
        wrapBus([&] {
            groupZeroFrame(pc, faultAddress, isWrite);
            pc = bus.readLong(vbr + 12);
        });
    }
    void triggerIllegalInstruction(uint32_t at) { dispatchException(4, at); }
    void triggerLineATrap(uint32_t at) { dispatchException(10, at); }
    void triggerCHKException() { dispatchException(6, pc); }
    bool pendingInterruptAccepted(int level) const { return level > sr.interruptMask; }
    void triggerInterrupt(int level) { triggerVectoredInterrupt(level, 24 + level); }
    void triggerVectoredInterrupt(int level, int vector) {
        stopped = false;
        dispatchException(vector, pc);
        sr.interruptMask = uint8_t(level & 7);
    }

    void pushLong(uint32_t v) { wrapBus([&] { pushL(v); }); }
    void pushWord(uint16_t v) { wrapBus([&] { pushW(v); }); }
    uint16_t popWord() {
        uint16_t v = 0;
        wrapBus([&] { v = popW(); });
        return v;
    }
    uint32_t popLong() {
        uint32_t v = 0;
        wrapBus([&] { v = popL(); });
        return v;
    }

    void loadSR(uint16_t value) {
        const StatusRegister next(value);
        if (next.supervisor != sr.supervisor) {
            if (next.supervisor) {
                usp = a[7];
                a[7] = ssp;
            } else {
                ssp = a[7];
                a[7] = usp;
            }
        }
        sr = next;
    }

    void returnFromException() { wrapBus([&] { rte(); }); }

    void checkJumpTarget(uint32_t target, uint32_t fromPC) {
        if (target >= 0x400 || bus.overlay) return;
        uint32_t top = 0;
        try {
            top = bus.readLong(a[7]);
        } catch (const BusError&) {
            top = 0;
        }
        throw M68kError::badJumpTarget(target, fromPC, a[7], currentOpcode, 0, top);
    }

    // ---- operands (public forms wrap the bus's error) ----

    uint16_t fetchWord() {
        const uint16_t v = bus.readWord(pc);
        pc += 2;
        return v;
    }
    int16_t fetchSignedWord() { return int16_t(fetchWord()); }
    uint32_t fetchLong() {
        const uint32_t v = bus.readLong(pc);
        pc += 4;
        return v;
    }

    EffectiveAddress resolveEffectiveAddress(int mode, int reg, OperandSize size);
    uint32_t readOperand(EffectiveAddress ea, OperandSize size);
    void writeOperand(EffectiveAddress ea, OperandSize size, uint32_t value);
    static int effectiveAddressCycles(int mode, int reg, OperandSize size) {
        return eaTime(mode, reg, size == OperandSize::longWord);
    }
    static int controlFlowEACycles(ControlFlowInstruction which, int mode, int reg) {
        return controlTime(which, mode, reg);
    }
    static int moveInstructionCycles(int srcMode, int srcReg, int destMode, int destReg, OperandSize size) {
        const int s = moveCategory(srcMode, srcReg);
        int t = moveCategory(destMode, destReg);
        if (t > 8) t = 8;  // no column for a PC-relative or immediate destination
        return size == OperandSize::longWord ? moveTimes.longs[s][t] : moveTimes.byteWord[s][t];
    }

    // ---- diagnostics ----

    std::vector<uint32_t> pcHistoryInOrder() const {
        if (pcHistory.size() < 16) return pcHistory;
        std::vector<uint32_t> out(pcHistory.begin() + historyWriteIndex, pcHistory.end());
        out.insert(out.end(), pcHistory.begin(), pcHistory.begin() + historyWriteIndex);
        return out;
    }
    std::string registerDump() const {
        std::string s;
        char b[24];
        for (int i = 0; i < 8; ++i) {
            std::snprintf(b, sizeof b, "%sD%d=0x%08X", i ? " " : "", i, d[i]);
            s += b;
        }
        s += '\n';
        for (int i = 0; i < 8; ++i) {
            std::snprintf(b, sizeof b, "%sA%d=0x%08X", i ? " " : "", i, a[i]);
            s += b;
        }
        return s;
    }

    // ---- state: 99 bytes ----

    void saveState(StateWriter& w) const {
        for (uint32_t v : d) w.u32(v);
        for (uint32_t v : a) w.u32(v);
        w.u32(pc);
        w.u16(sr.rawValue());
        w.u32(usp);
        w.u32(ssp);
        w.u8(stopped ? 1 : 0);
        w.u32(vbr);
        w.u32(cacr);
        w.u32(msp);
        w.u32(sfc);
        w.u32(dfc);
    }
    // A short block is refused whole: the processor keeps its previous state.
    bool loadState(StateReader& r) {
        std::array<uint32_t, 8> nd{}, na{};
        for (auto& v : nd) v = r.u32();
        for (auto& v : na) v = r.u32();
        const uint32_t npc = r.u32();
        const uint16_t nsr = r.u16();
        const uint32_t nusp = r.u32(), nssp = r.u32();
        const bool nstopped = r.u8() != 0;
        const uint32_t nvbr = r.u32(), ncacr = r.u32(), nmsp = r.u32(), nsfc = r.u32(), ndfc = r.u32();
        if (!r.ok()) return false;
        d = nd;
        a = na;
        pc = npc;
        sr = StatusRegister(nsr);
        usp = nusp;
        ssp = nssp;
        stopped = nstopped;
        vbr = nvbr;
        cacr = ncacr;
        msp = nmsp;
        sfc = nsfc;
        dfc = ndfc;
        return true;
    }

    // The instruction set; called by step() only (public for the decoder tests). The
    // cycles, or rejectedWord for a word the processor refuses (illegal instruction).
    static constexpr int rejectedWord = -1;
    int execute(uint16_t opcode, uint32_t instructionPC);

private:
    template <typename F>
    static void wrapBus(F&& f) {
        try {
            f();
        } catch (const BusError& e) {
            throw M68kError::bus(e);
        }
    }

    void record(uint32_t at, uint16_t opcode) {
        if (pcHistory.size() < 16) {
            pcHistory.push_back(at);
            opcodeHistory.push_back(opcode);
        } else {
            const int i = historyWriteIndex % 16;
            pcHistory[size_t(i)] = at;
            opcodeHistory[size_t(i)] = opcode;
            historyWriteIndex = (i + 1) % 16;
        }
        if (instructionHook) instructionHook(at, opcode);
    }

    int illegalInstruction(uint32_t pc0) {
        if (illegalOpcodeHook) illegalOpcodeHook(currentOpcode, pc0);
        dispatchException(4, pc0);
        return 34;
    }

    int busFault(const BusError& e, uint32_t pc0) {
        if (e.kind == BusError::Kind::unmapped) {
            if (exceptionHook) exceptionHook(2, e.address);
            wrapBus([&] {
                groupZeroFrame(pc0, e.address, e.isWrite);
                pc = bus.readLong(vbr + 8);
            });
        } else {
            triggerAddressError(e.address, e.isWrite);
        }
        return 50;
    }

    void pushL(uint32_t v) {
        a[7] -= 4;
        bus.writeLong(a[7], v);
    }
    void pushW(uint16_t v) {
        a[7] -= 2;
        bus.writeWord(a[7], v);
    }
    uint16_t popW() {
        const uint16_t v = bus.readWord(a[7]);
        a[7] += 2;
        return v;
    }
    uint32_t popL() {
        const uint32_t v = bus.readLong(a[7]);
        a[7] += 4;
        return v;
    }

    void enterSupervisor() {
        if (!sr.supervisor) {
            usp = a[7];
            a[7] = ssp;
        }
        sr.supervisor = true;
        sr.trace = false;
    }

    void dispatch(int vector, uint32_t at) {
        if (exceptionHook) exceptionHook(vector, at);
        const uint16_t old = sr.rawValue();
        if (!sr.supervisor) {
            usp = a[7];
            a[7] = ssp;
        }
        if (model != CPUModel::m68000) pushW(uint16_t((vector & 0x3FF) << 2));
        pushL(at);
        pushW(old);
        sr.supervisor = true;
        sr.trace = false;
        pc = bus.readLong(vbr + uint32_t(vector) * 4);
    }

    void groupZeroFrame(uint32_t stackedPC, uint32_t faultAddress, bool isWrite) {
        const uint16_t old = sr.rawValue();
        enterSupervisor();
        pushL(stackedPC);
        pushW(old);
        pushW(currentOpcode);
        pushL(faultAddress);
        pushW(isWrite ? 0x8000 : 0);
    }

    void rte() {
        const uint16_t status = popW();
        const uint32_t newPC = popL();
        if (model != CPUModel::m68000) {
            const int format = popW() >> 12;
            if (format == 1) {
                loadSR(status);
                rte();
                return;
            }
            if (format == 2) popL();
            if (format == 0xA) a[7] += 24;
            if (format == 0xB) a[7] += 84;
        }
        loadSR(status);
        pc = newPC;
    }

    // Operand reads inside an instruction: the DRAM window lets the GPU catch up first.
    uint32_t readMemory(uint32_t address, OperandSize size) {
        if ((address & 0xE00000) == 0 && ramReadSync) ramReadSync();
        switch (size) {
        case OperandSize::byte: return bus.readByte(address);
        case OperandSize::word: return bus.readWord(address);
        default: return bus.readLong(address);
        }
    }
    void writeMemory(uint32_t address, OperandSize size, uint32_t v) {
        switch (size) {
        case OperandSize::byte: bus.writeByte(address, uint8_t(v)); break;
        case OperandSize::word: bus.writeWord(address, uint16_t(v)); break;
        default: bus.writeLong(address, v); break;
        }
    }
    uint32_t resolveIndexedAddress(uint32_t base);
    bool evaluateCondition(int cc) const;
    void setLogicFlags(uint32_t result, OperandSize size) {
        sr.negative = (result & signBit(size)) != 0;
        sr.zero = (result & sizeMask(size)) == 0;
        sr.overflow = false;
        sr.carry = false;
    }
    uint32_t addWithFlags(uint32_t x, uint32_t y, OperandSize size);
    uint32_t subWithFlags(uint32_t dst, uint32_t src, OperandSize size, bool setX);
    void writeDataRegister(int n, OperandSize size, uint32_t value) {
        const uint32_t m = sizeMask(size);
        d[size_t(n)] = (d[size_t(n)] & ~m) | (value & m);
    }
    int privilegeViolation(uint32_t instructionPC) {
        dispatch(8, instructionPC);
        return 34;
    }
    // The operands writeOperand() refuses: an immediate, a byte into an address register.
    static bool unwritable(EffectiveAddress ea, OperandSize size) {
        return ea.kind == EffectiveAddress::Kind::immediate ||
               (ea.kind == EffectiveAddress::Kind::addressRegister && size == OperandSize::byte);
    }
    uint32_t controlAddress(int mode, int reg) {
        const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::longWord);
        if (!ea.isMemory()) throw M68kError::unimplementedAddressingMode(mode, reg);
        return ea.value;
    }

    int executeMove(uint16_t op);
    int executeMovem(uint16_t op);
    int executeMovep(uint16_t op);
    int executeBranch(uint16_t op, uint32_t instructionPC);
    int executeDbcc(uint16_t op);
    int executeScc(uint16_t op);
    int executeImmediate(uint16_t op, uint32_t instructionPC);
    int executeArithmetic(uint16_t op, int kind, uint32_t instructionPC);
    int executeBitwise(uint16_t op, bool isAnd, uint32_t instructionPC);
    int executeQuick(uint16_t op, uint32_t instructionPC);
    int executeUnary(uint16_t op, M68kOp which, uint32_t instructionPC);
    int executeTst(uint16_t op);
    int executeChk(uint16_t op);
    int executeMultiply(uint16_t op, bool isSigned);
    int executeDivide(uint16_t op, bool isSigned);
    int executeBcd(uint16_t op, bool add);
    int executeNbcd(uint16_t op);
    int executeLongMulDiv(uint16_t op);
    int executeShiftRotate(uint16_t op);
    int executeMemoryShift(uint16_t op);
    int executeBitOp(uint16_t op, bool isStatic);
    int executeBitField(uint16_t op);
    int executeMovec(uint16_t op, uint32_t instructionPC);
    int executeMmu(uint16_t op, uint32_t instructionPC);

public:
    // The floating-point unit (68020 and 68030): none when it declines the word.
    std::optional<int> executeFPU(uint16_t op, uint32_t instructionPC);
    uint32_t resolveFPAddress(int mode, int reg, uint32_t byteCount);
    void setFPConditions(double v);
    bool fpTestCondition(int predicate) const;

private:
    std::optional<int> executeFPGeneral(uint16_t op);
    std::optional<int> performFPOperation(int opmode, double source, int destination);
    double readFPOperand(int format, int mode, int reg);
    void writeFPOperand(double value, int format, int mode, int reg);

    const M68kDecodeTable* decode_;
};

}  // namespace vantile::jaguar

#include "systems/jaguar/m68000/M68000Operands.hpp"
#include "systems/jaguar/m68000/M68000Instructions.hpp"
#include "systems/jaguar/m68000/M68000FPU.hpp"
