#pragma once
// Motorola 68000 interpreter counted in processor clock cycles, with two models: the
// MC68000 (24-bit addresses, every access charged as it is made) and the Philips
// SCC68070 of the CD-i (32-bit addresses, a table cost per instruction, deferred bus
// errors and its own exception frames). Every bus access is one call on the bus in
// program order, so machines see the exact access sequence of each instruction.

#include "cpu/m68000/M68000Bus.hpp"
#include "cpu/m68000/M68000Decode.hpp"
#include "cpu/m68000/M68070Timing.hpp"
#include "emukit/StateSerializer.hpp"

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vantile::m68000 {

enum class M68000Model : uint8_t {
    mc68000,
    scc68070,
};

// Thrown by the access steps when an address error (or, on the mc68000, a bus error)
// has been recorded in the fault fields; step() turns it into the exception.
struct M68000AddressError {};

// The interpreter over a bus type. `M68000` (below) calls the bus through the virtual
// `M68000Bus`; a machine with a `final` bus class can use `BasicM68000<ItsBus>` (include
// M68000Execute.hpp once in that machine's .cpp) to have every access inlined.
template <M68000BusType Bus>
class BasicM68000 final {
public:
    static constexpr int stateSize = 98;

    explicit BasicM68000(Bus& bus) : bus(&bus), decode_(m68000DecodeTable()) {}

    Bus* bus;  // not owned; the machine outlives the processor

    // Setting the model also sets the address mask.
    M68000Model model() const { return model_; }
    void setModel(M68000Model m) {
        model_ = m;
        addressMask = m == M68000Model::mc68000 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    }
    uint32_t addressMask = 0x00FFFFFF;

    bool busErrorPending = false;
    bool faultIsBusError = false;
    bool displacementLag = false;
    // The 68000 has already advanced its PC by a word past the current access (-(An)
    // word operands, MOVE destination writes): a fault stacks one word further on.
    bool pcAhead = false;
    int64_t instructionCost = 0;
    int64_t waitCycles = 0;
    int64_t stepStart = 0;
    uint32_t instructionStart = 0;

    uint32_t regs[16] = {};  // D0-D7, A0-A7; A7 is the active stack pointer
    uint32_t pc = 0;         // address of the word in irc
    uint16_t ird = 0;
    uint16_t ir = 0;
    uint16_t irc = 0;
    uint32_t otherSP = 0;    // USP in supervisor state, SSP in user state
    bool flagX = false, flagN = false, flagZ = false, flagV = false, flagC = false;
    bool trace = false;
    bool supervisor = true;
    int interruptMask = 7;
    int64_t cycles = 0;
    int functionCode = 6;
    int fcBase = 4;
    int irqLevel = 0;
    bool nmiPending = false;
    bool stopped = false;
    bool halted = false;
    uint32_t faultAddress = 0;
    uint16_t faultInfo = 0;
    uint32_t eaAddress = 0;
    int64_t lastInstructionCycles = 0;
    std::function<void(BasicM68000&)> traceHook;
    int64_t runTarget = 0;
    bool interruptCheck = false;
    bool srChanged = false;
    bool stopWipe = false;
    uint32_t prefetchCursor = 0;
    bool refilling = false;
    int64_t pendingBusErrors = 0;
    uint32_t busErrorAddress = 0;
    bool oddFetch = false;

    // ---- Status register and stack pointers
    uint32_t formalPC() const { return pc - 2; }
    int64_t now() const { return stepStart + waitCycles; }
    uint16_t ccr() const {
        return static_cast<uint16_t>((flagX << 4) | (flagN << 3) | (flagZ << 2) | (flagV << 1) | int(flagC));
    }
    uint16_t sr() const {
        return static_cast<uint16_t>(ccr() | (interruptMask << 8) | (supervisor ? 0x2000 : 0) | (trace ? 0x8000 : 0));
    }
    void setCCR(uint16_t v) {
        flagC = v & 1;
        flagV = (v >> 1) & 1;
        flagZ = (v >> 2) & 1;
        flagN = (v >> 3) & 1;
        flagX = (v >> 4) & 1;
    }
    void setSR(uint16_t v) {
        setCCR(v);
        interruptMask = (v >> 8) & 7;
        trace = (v >> 15) & 1;
        bool s = (v >> 13) & 1;
        if (s != supervisor) {
            std::swap(regs[15], otherSP);
            supervisor = s;
            fcBase = s ? 4 : 0;
        }
        if (model_ == M68000Model::scc68070) srChanged = true;
    }
    uint32_t usp() const { return supervisor ? otherSP : regs[15]; }
    uint32_t ssp() const { return supervisor ? regs[15] : otherSP; }
    void setUSP(uint32_t v) { (supervisor ? otherSP : regs[15]) = v; }
    void setSSP(uint32_t v) { (supervisor ? regs[15] : otherSP) = v; }

    // ---- Operations of the machine
    void reset();
    void run(int64_t target);
    void step();
    // A change to 7 from any other level latches a level-7 edge.
    void setIRQ(int level) {
        if (level == 7 && irqLevel != 7) nmiPending = true;
        irqLevel = level;
    }
    void addWaitStates(int64_t n) {
        if (model_ == M68000Model::mc68000) {
            cycles += n;
            return;
        }
        if (n > 0) {
            int64_t room;
            if (__builtin_sub_overflow(runTarget, stepStart + waitCycles, &room)) room = INT64_MAX;
            if (room < 1) return;
            if (n > room) n = room;
        }
        waitCycles += n;
    }
    void takeBusErrors();
    void abortSlice() { runTarget = std::min(runTarget, stepStart + waitCycles); }
    void endSlice() { runTarget = std::min(runTarget, cycles); }

    // Positions the processor at an instruction with the given queue.
    void setState(uint32_t formalPC, uint16_t prefetch0, uint16_t prefetch1) {
        pc = formalPC + 2;
        ir = prefetch0;
        irc = prefetch1;
        stopped = halted = false;
    }
    // Status register and both stack pointers as a test state gives them (no swap).
    void loadTestState(uint16_t srValue, uint32_t uspValue, uint32_t sspValue) {
        setCCR(srValue);
        interruptMask = (srValue >> 8) & 7;
        trace = (srValue >> 15) & 1;
        supervisor = (srValue >> 13) & 1;
        fcBase = supervisor ? 4 : 0;
        regs[15] = supervisor ? sspValue : uspValue;
        otherSP = supervisor ? uspValue : sspValue;
    }

    // The 98-byte register record, no tag. A short record, or one whose interrupt level
    // is outside 0-7, whose Boolean bytes are not 0/1 or whose cycle count is beyond
    // +-2^62, fails the reader and leaves the processor as it was.
    void saveState(StateWriter& writer) const;
    void loadState(StateReader& reader);

    static const Op* decodeTable() { return m68000DecodeTable(); }
    // SCC68070 cost of an opcode word, and of the exception of a vector (low 8 bits).
    static int scc68070Cost(uint16_t opcode) { return M68070Timing::cycles()[opcode]; }
    static int scc68070VectorCost(int vector) { return M68070Timing::exception()[vector & 0xFF]; }
    static std::pair<std::vector<uint16_t>, std::vector<uint16_t>> scc68070LegalityMismatches() {
        return M68070Timing::legalityMismatches(m68000DecodeTable());
    }

    static int divuCycles(uint32_t dividend, uint32_t divisor);
    static int divsCycles(int32_t dividend, int16_t divisor);
    bool condition(int cc) const;
    uint32_t shift(int kind, bool left, uint32_t value, int count, int size);

    // ---- Exception processing (internal; public for the machines' tests)
    void interruptException();
    void traceException();
    void trapException(int vector, uint32_t savedPC);
    void exceptionFrame(int vector, uint32_t savedPC, uint16_t savedSR);
    void divideByZero();
    // False for an odd vector: its address error recorded (pc, faultAddress, faultInfo)
    // but not thrown. Such a fault arises at every exception of a program whose vectors
    // are odd, and a throw costs far more than the rest of the step.
    bool fetchVectorAndJump(int vector);
    void addressErrorException(int vector, std::optional<uint32_t> savedPC);

    // ---- Access steps
    uint32_t eaCalc(int mode, int reg, int size);
    uint32_t readOperand(int mode, int reg, int size);
    void jump(uint32_t address);
    void refill() { jump(pc); }
    void execute(uint16_t opcode);
    // Turns the fault recorded by a thrown M68000AddressError into its exception.
    void routeFault();
    // Takes an odd vector's fault where it arises: every exception ends its instruction,
    // so nothing is left to run but stepMC's end, which skips the trace.
    void oddVectorFault();
    bool vectorFaulted = false;

private:
    M68000Model model_ = M68000Model::mc68000;
    const Op* decode_;
    const uint8_t* costTable_ = nullptr;

    bool scc() const { return model_ == M68000Model::scc68070; }
    bool interruptDue() const { return irqLevel > interruptMask || nmiPending; }
    uint32_t& D(int n) { return regs[n]; }
    uint32_t& A(int n) { return regs[8 + n]; }
    uint16_t enterSupervisor();
    void stepMC();
    void stepSCC();

    // scc68070 exception processing
    void interruptException070();
    void frame0070(int vector, uint32_t savedPC, uint16_t savedSR);
    void addressError070();
    void recordBusError(uint32_t address);
    void notifyProgramWord() {
        prefetchCursor += 2;
        programWaitState(prefetchCursor & addressMask & 0xFFFFFFFEu);
    }
    void programWaitState(uint32_t address) {
        if constexpr (requires { bus->programWaitStates(address); }) bus->programWaitStates(address);
    }
    uint16_t busReadProgram(uint32_t address) {
        if constexpr (requires { bus->readProgram16(address); })
            return bus->readProgram16(address);
        else
            return bus->read16(address);
    }
    uint16_t busFetchProgram(uint32_t address) {
        if constexpr (requires { bus->fetchProgram16(address); })
            return bus->fetchProgram16(address);
        else
            return busReadProgram(address);
    }

    [[noreturn, gnu::noinline, gnu::cold]] void fault(uint32_t address, int code) {
        faultAddress = address;
        faultInfo = static_cast<uint16_t>(fcBase | code);
        throw M68000AddressError{};
    }
    [[gnu::noinline, gnu::cold]] void busErrorAt(uint32_t address, int code) {
        busErrorPending = false;
        if (scc()) {
            recordBusError(address);
            return;
        }
        faultIsBusError = true;
        fault(address, code);
    }
    void busCheck(uint32_t address, int code) {
        if (busErrorPending) [[unlikely]]
            busErrorAt(address, code);
    }

    // Program fetch of the word at a into irc, scc68070 model.
    [[gnu::noinline]] void fetchIRC070(uint32_t a) {
        oddFetch = a & 1;
        if (oddFetch) {
            irc = 0;
            return;
        }
        displacementLag = false;
        functionCode = fcBase | 2;
        irc = busFetchProgram(a & addressMask);
        if (!refilling) notifyProgramWord();
        cycles += 4;
        busCheck(a, 0x12);
    }
    // Program fetch of the word at a into irc.
    void fetchIRC(uint32_t a) {
        if (scc()) [[unlikely]] {
            fetchIRC070(a);
            return;
        }
        if (a & 1) [[unlikely]]
            fault(a, 0x12);
        displacementLag = false;
        pcAhead = false;
        functionCode = fcBase | 2;
        irc = busReadProgram(a & addressMask);
        cycles += 4;
        busCheck(a, 0x12);
    }
    // The last step of every instruction: ir takes irc and the next word is fetched.
    void prefetch() {
        ir = irc;
        uint32_t a = pc + 2;
        if (scc()) [[unlikely]] {
            pc = a;
            refilling = true;
            fetchIRC(a);
            refilling = false;
            return;
        }
        if (a & 1) [[unlikely]]
            fault(a, 0x12);
        pc = a;
        fetchIRC(a);
    }
    // A prefetch step that leaves ir alone (skips the word in irc).
    void skipWord() {
        uint16_t keep = ir;
        prefetch();
        ir = keep;
    }
    // Takes the extension word in irc and fetches the next one.
    uint16_t fetchExtension() {
        uint16_t w = irc;
        pc += 2;
        fetchIRC(pc);
        return w;
    }
    uint32_t index(uint16_t ext) const {
        uint32_t x = regs[ext >> 12];
        if (!(ext & 0x0800)) x = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(x)));
        return x + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ext & 0xFF)));
    }

    // Data accesses.
    uint8_t readByte(uint32_t a) {
        functionCode = fcBase | 1;
        uint8_t v = bus->read8(a & addressMask);
        cycles += 4;
        busCheck(a, 0x11);
        return v;
    }
    uint16_t readWord(uint32_t a) {
        functionCode = fcBase | 1;
        if (a & 1) [[unlikely]]
            fault(a, 0x11);
        uint16_t v = bus->read16(a & addressMask);
        cycles += 4;
        busCheck(a, 0x11);
        return v;
    }
    uint32_t readLong(uint32_t a) {
        uint32_t hi = readWord(a);
        return hi << 16 | readWord(a + 2);
    }
    uint32_t readSized(uint32_t a, int size) {
        return size == 0 ? readByte(a) : size == 1 ? readWord(a) : readLong(a);
    }
    void writeByte(uint32_t a, uint8_t v) {
        functionCode = fcBase | 1;
        bus->write8(a & addressMask, v);
        cycles += 4;
        busCheck(a, 0x01);
    }
    void writeWord(uint32_t a, uint16_t v) {
        functionCode = fcBase | 1;
        if (a & 1) [[unlikely]]
            fault(a, 0x01);
        bus->write16(a & addressMask, v);
        cycles += 4;
        busCheck(a, 0x01);
    }
    void writeLong(uint32_t a, uint32_t v) {
        writeWord(a, static_cast<uint16_t>(v >> 16));
        writeWord(a + 2, static_cast<uint16_t>(v));
    }
    // Low word first at a + 2, then the high word (results written after a read).
    void writeLongLowFirst(uint32_t a, uint32_t v) {
        functionCode = fcBase | 1;
        if (a & 1) [[unlikely]]
            fault(a + 2, 0x01);
        writeWord(a + 2, static_cast<uint16_t>(v));
        writeWord(a, static_cast<uint16_t>(v >> 16));
    }
    void writeSized(uint32_t a, uint32_t v, int size) {
        if (size == 0)
            writeByte(a, static_cast<uint8_t>(v));
        else if (size == 1)
            writeWord(a, static_cast<uint16_t>(v));
        else
            writeLong(a, v);
    }
    void writeResult(uint32_t a, uint32_t v, int size) {
        if (size == 2)
            writeLongLowFirst(a, v);
        else
            writeSized(a, v, size);
    }
    // A PC-relative operand read: readProgram16 in data space, no bus-error check.
    uint16_t readPCWord(uint32_t a) {
        functionCode = fcBase | 2;
        uint16_t v = busReadProgram(a & addressMask);
        cycles += 4;
        return v;
    }
    void push32(uint32_t v) {
        regs[15] -= 4;
        uint32_t sp = regs[15];
        if (sp & 1) fault(sp, 0x01);
        writeWord(sp, static_cast<uint16_t>(v >> 16));
        writeWord(sp + 2, static_cast<uint16_t>(v));
    }
    void setDSized(int r, uint32_t v, int size) {
        if (size == 0)
            regs[r] = (regs[r] & 0xFFFFFF00u) | (v & 0xFF);
        else if (size == 1)
            regs[r] = (regs[r] & 0xFFFF0000u) | (v & 0xFFFF);
        else
            regs[r] = v;
    }
    int increment(int reg, int size) const { return size == 0 ? (reg == 7 ? 2 : 1) : size == 1 ? 2 : 4; }
    void setNZ(uint32_t v, int size) {
        static constexpr uint32_t msb[3] = {0x80, 0x8000, 0x80000000u};
        static constexpr uint32_t mask[3] = {0xFF, 0xFFFF, 0xFFFFFFFFu};
        flagN = (v & msb[size]) != 0;
        flagZ = (v & mask[size]) == 0;
    }
    void setLogicFlags(uint32_t v, int size) {
        setNZ(v, size);
        flagV = flagC = false;
    }
    uint32_t controlAddress(int mode, int reg);
    uint32_t addFlags(uint32_t s, uint32_t d, int size, bool setX);
    uint32_t subFlags(uint32_t s, uint32_t d, int size, bool setX);

    // Handlers, one per instruction family.
    void opMove(uint16_t op, int size);
    void opMovea(uint16_t op, int size);
    void opMovep(uint16_t op);
    void opLea(uint16_t op);
    void opPea(uint16_t op);
    void opSwap(uint16_t op);
    void opExt(uint16_t op, bool isLong);
    void opBit(uint16_t op, bool immediate);
    void opMoveFromSR(uint16_t op);
    void opMoveToCCR(uint16_t op);
    void opMoveToSR(uint16_t op);
    void opChk(uint16_t op);
    void opNbcd(uint16_t op);
    void opTst(uint16_t op);
    void opTas(uint16_t op);
    void opMovemToMem(uint16_t op);
    void opMovemToReg(uint16_t op);
    void opBcc(uint16_t op);
    void opBsr(uint16_t op);
    void opDbcc(uint16_t op);
    void opScc(uint16_t op);
    void opJmp(uint16_t op);
    void opJsr(uint16_t op);
    void opRts();
    void opRtr();
    void opMulu(uint16_t op);
    void opMuls(uint16_t op);
    void opDivu(uint16_t op);
    void opDivs(uint16_t op);
    void opMoveq(uint16_t op);
    void opExg(uint16_t op);
    void opEor(uint16_t op);
    void opCmpm(uint16_t op);
    void opLink(uint16_t op);
    void opUnlk(uint16_t op);
    void opMoveUSP(uint16_t op, bool toUSP);
    void opReset();
    void opStop();
    void opRte();
    void opTrapv();
    void opImmediate(uint16_t op);
    void opToRegister(uint16_t op);
    void opToMemory(uint16_t op);
    void opAddressArithmetic(uint16_t op);
    void opQuick(uint16_t op);
    void opShiftRegister(uint16_t op);
    void opShiftMemory(uint16_t op);
    void opSingle(uint16_t op);
    void opExtended(uint16_t op);
    void opBCD(uint16_t op);
    void opLogicToCCR(uint16_t op);
    void opLogicToSR(uint16_t op);
};

using M68000 = BasicM68000<M68000Bus>;
extern template class BasicM68000<M68000Bus>;

}  // namespace vantile::m68000
