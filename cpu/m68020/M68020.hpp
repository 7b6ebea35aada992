/*
 * Interprets 68020 code against a bus type chosen at compile time. Instruction words come through
 * fetchWord, which advances pc, calls fetchMiss on entering another long word and may take the
 * word from the pf fields instead of the bus. Data requests end in the rd and wr helpers, which
 * mask the address, call the bus and then add the bus time to cycles. regs[15] holds whichever
 * stack pointer stackSel names, so a change of the S or M bit must be paired with a stack switch,
 * as setSR does.
 */
#pragma once
// Motorola 68020 interpreter (integer unit only: no FPU, MMU or coprocessor; line F
// takes vector 11) counted in processor clocks: 2 per opcode word, one bus cycle per
// data request and per instruction-stream long word the 64-entry instruction cache
// does not supply, plus fixed internal clocks. Every bus request is one call on the
// bus in program order; misaligned operands are split into byte and word requests.

#include "cpu/m68020/M68020Bus.hpp"
#include "cpu/m68020/M68020Decode.hpp"
#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <functional>

namespace vantile::m68020 {

template <M68020BusType Bus>
class BasicM68020 final {
public:
    static constexpr int stateSize = 129;

    explicit BasicM68020(Bus& bus) : bus(&bus), decode_(m68020DecodeTable()) {}

    Bus* bus;  // not owned; the machine outlives the processor

    uint32_t regs[16] = {};  // D0-D7, A0-A7; A7 is the active stack pointer
    uint32_t pc = 0;
    uint32_t instrPC = 0;
    uint16_t ird = 0;
    bool flagX = false, flagN = false, flagZ = false, flagV = false, flagC = false;
    bool trace1 = false, trace0 = false;
    bool supervisor = true, master = false;
    int interruptMask = 7;
    // Must agree with supervisor and master; the defaults here (S set, M clear) give 1.
    int stackSel = 1;  // 0 user, 1 interrupt, 2 master
    // The slot of the active stack is out of date while regs[15] is in use; read through usp(),
    // isp() and msp() instead.
    uint32_t spUser = 0, spInterrupt = 0, spMaster = 0;
    uint32_t vbr = 0, cacr = 0, caar = 0, sfc = 0, dfc = 0;
    // Keeps 24 address bits by default, so 0x01000010 reaches the bus as 0x000010. The registers
    // themselves keep all 32 bits.
    uint32_t addressMask = 0x00FFFFFF;
    int64_t cycles = 0;
    // Clocks per bus cycle: at 3, a long request charged as two bus cycles costs 6.
    int64_t busCycleClocks = 3;
    int irqLevel = 0;
    bool nmiPending = false;
    bool stopped = false;
    bool halted = false;
    uint32_t eaAddress = 0;
    int64_t lastInstructionCycles = 0;
    std::function<void(BasicM68020&)> traceHook;
    uint32_t icTag[64] = {};
    uint64_t icValid = 0;
    // Long-word address of the last fetch. The value 0xFFFFFFFF can never match, because a real
    // line address has its two low bits clear.
    uint32_t fetchLine = 0xFFFFFFFF;
    // pfW0 is the word at pfPC and pfW1 the word at pfPC + 2; they count only while pfValid is
    // set.
    uint32_t pfPC = 0, pfW0 = 0, pfW1 = 0;
    bool pfValid = false;

    // ---- Status register and stacks
    uint16_t ccr() const {
        return static_cast<uint16_t>((flagX << 4) | (flagN << 3) | (flagZ << 2) | (flagV << 1) | int(flagC));
    }
    uint16_t sr() const {
        // Supervisor state with mask 7 and all else clear gives 0x2000 | 0x0700 = 0x2700.
        return static_cast<uint16_t>(ccr() | (interruptMask << 8) | (master ? 0x1000 : 0) | (supervisor ? 0x2000 : 0) |
                                     (trace0 ? 0x4000 : 0) | (trace1 ? 0x8000 : 0));
    }
    void setCCR(uint16_t v) {
        flagC = v & 1;
        flagV = (v >> 1) & 1;
        flagZ = (v >> 2) & 1;
        flagN = (v >> 3) & 1;
        flagX = (v >> 4) & 1;
    }
    // The SR bits without any stack switch.
    void storeSRBits(uint16_t v) {
        // stackSel and regs[15] are left alone, so the caller must complete the change with
        // switchStack or the active stack no longer fits S and M.
        setCCR(v);
        interruptMask = (v >> 8) & 7;
        trace1 = (v >> 15) & 1;
        trace0 = (v >> 14) & 1;
        supervisor = (v >> 13) & 1;
        master = (v >> 12) & 1;
    }
    // M matters only while S is set: 0x1000 gives 0, 0x2000 gives 1 and 0x3000 gives 2.
    static int stackFor(uint16_t v) { return !(v & 0x2000) ? 0 : (v & 0x1000) ? 2 : 1; }
    void setSR(uint16_t v) {
        storeSRBits(v);
        int target = stackFor(v);
        if (target != stackSel) switchStack(target);
    }
    uint32_t& stackSlot(int s) { return s == 0 ? spUser : s == 1 ? spInterrupt : spMaster; }
    void switchStack(int target) {
        // The outgoing pointer is saved before regs[15] is overwritten, and stackSel changes last
        // because it names the slot to save into.
        stackSlot(stackSel) = regs[15];
        regs[15] = stackSlot(target);
        stackSel = target;
    }
    uint32_t usp() const { return stackSel == 0 ? regs[15] : spUser; }
    uint32_t isp() const { return stackSel == 1 ? regs[15] : spInterrupt; }
    uint32_t msp() const { return stackSel == 2 ? regs[15] : spMaster; }
    // Writes the live register when the user stack is active; writing the slot then would be lost
    // at the next switch.
    void setUSP(uint32_t v) { (stackSel == 0 ? regs[15] : spUser) = v; }
    void setISP(uint32_t v) { (stackSel == 1 ? regs[15] : spInterrupt) = v; }
    void setMSP(uint32_t v) { (stackSel == 2 ? regs[15] : spMaster) = v; }
    // pc moves on with each word fetched, so the instruction's own address is kept apart in
    // instrPC.
    uint32_t formalPC() const { return instrPC; }

    // ---- Operations of the machine
    void reset();
    void step();
    void run(int64_t target);
    void setIRQ(int level) {
        // Level 7 is latched on the change to 7 only: repeating setIRQ(7) does not set it again,
        // and lowering the level does not clear it.
        if (level == 7 && irqLevel != 7) nmiPending = true;
        irqLevel = level;
    }
    void addWaitStates(int64_t clocks) { cycles += clocks; }

    // The 129-byte record. A short record, a stack selector that is not 0-2 or does
    // not match the saved S and M bits, an interrupt level outside 0-7 or a cycle count
    // beyond +-2^62 fails the reader and leaves every field (cache state included) as
    // it was.
    void saveState(StateWriter& writer) const;
    void loadState(StateReader& reader);

    static const char* className(uint16_t opcode) { return m68020OpName(m68020DecodeTable()[opcode]); }

    // ---- Engine (public for the machines' tests)
    void setPC(uint32_t address) {
        // Jumps need this rather than a plain write to pc: it drops the remembered line and the
        // held words, so the next fetchWord calls fetchMiss even for a target in the same long
        // word.
        pc = address;
        fetchLine = 0xFFFFFFFF;
        pfValid = false;
    }
    uint16_t fetchWord() {
        uint32_t a = pc;
        pc = a + 2;
        // Words at 0x1000 and 0x1002 share one line, so straight-line code calls fetchMiss once
        // per two words.
        if ((a & 0xFFFFFFFCu) != fetchLine) [[unlikely]]
            fetchMiss(a & 0xFFFFFFFCu);
        if (pfValid) [[unlikely]] {
            // The pair stays valid after its first word because the second is still to come;
            // delivering the second ends it. An address matching neither goes to the bus.
            if (a == pfPC) return static_cast<uint16_t>(pfW0);
            if (a == pfPC + 2) {
                pfValid = false;
                return static_cast<uint16_t>(pfW1);
            }
        }
        return busFetch16(a & addressMask);
    }
    void fetchMiss(uint32_t line);
    void writeCACR(uint32_t value);
    void execute(uint16_t opcode);

    uint32_t ea(int mode, int reg, int size);
    uint32_t indexedAddress(uint32_t base);
    uint32_t readData(uint32_t address, int size);
    void writeData(uint32_t address, int size, uint32_t value);
    uint32_t readOperand(int mode, int reg, int size);
    bool condition(int cc) const;
    uint32_t shift(int kind, bool left, uint32_t value, int count, int size);

    void exception(int vector, int format, uint32_t stackedPC, uint32_t instructionAddress);
    void faultException(int vector);
    void busFaultException(int vector, uint32_t address);
    void interruptException();
    void pushFrame(int format, int vector, uint32_t stackedPC, uint32_t instructionAddress, uint16_t srValue);
    void vectorFetch(int vector);

private:
    const Op20* decode_;

    // ---- Bus requests, masked and charged one bus cycle each
    void charge(int n = 1) { cycles += busCycleClocks * n; }
    // Picks fetch16 at compile time if the bus has it. It charges nothing, unlike the data helpers
    // below.
    uint16_t busFetch16(uint32_t a) {
        if constexpr (requires { bus->fetch16(a); })
            return bus->fetch16(a);
        else
            return bus->read16(a);
    }
    uint8_t rd8(uint32_t a) {
        uint8_t v = bus->read8(a & addressMask);
        // Charged after the call, so a bus that looks at cycles while serving the read does not
        // yet see this access; waits it adds meanwhile are kept.
        charge();
        return v;
    }
    uint16_t rd16(uint32_t a) {
        uint16_t v = bus->read16(a & addressMask);
        charge();
        return v;
    }
    // The caller supplies the number of bus cycles, as the address is not examined for alignment
    // here.
    uint32_t rd32(uint32_t a, int busCycles) {
        uint32_t m = a & addressMask;
        uint32_t v;
        if constexpr (requires { bus->read32(m); }) {
            v = bus->read32(m);
        } else {
            // The high word is read in its own statement so that the order of the two bus calls is
            // certain.
            uint32_t hi = bus->read16(m);
            v = hi << 16 | bus->read16(m + 2);
        }
        charge(busCycles);
        return v;
    }
    void wr8(uint32_t a, uint8_t v) {
        bus->write8(a & addressMask, v);
        charge();
    }
    void wr16(uint32_t a, uint16_t v) {
        bus->write16(a & addressMask, v);
        charge();
    }
    void wr32(uint32_t a, uint32_t v, int busCycles) {
        uint32_t m = a & addressMask;
        if constexpr (requires { bus->write32(m, v); }) {
            bus->write32(m, v);
        } else {
            bus->write16(m, static_cast<uint16_t>(v >> 16));
            bus->write16(m + 2, static_cast<uint16_t>(v));
        }
        charge(busCycles);
    }
    void push32(uint32_t v) {
        regs[15] -= 4;
        writeData(regs[15], 2, v);
    }
    uint32_t pop32() {
        uint32_t a = regs[15];
        regs[15] = a + 4;
        return readData(a, 2);
    }

    uint32_t& D(int n) { return regs[n]; }
    uint32_t& A(int n) { return regs[8 + n]; }
    // Sizes are coded 0 byte, 1 word and 2 long in all these helpers, which is not the coding of
    // the MOVE opcodes.
    static constexpr uint32_t maskOf(int size) { return size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu; }
    static constexpr uint32_t msbOf(int size) { return size == 0 ? 0x80u : size == 1 ? 0x8000u : 0x80000000u; }
    static int32_t signExtend(uint32_t v, int size) {
        return size == 0 ? static_cast<int8_t>(v) : size == 1 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
    }
    // Bits above the size survive: writing byte 0x12 into 0xAABBCCDD leaves 0xAABBCC12.
    void setDSized(int r, uint32_t v, int size) {
        uint32_t m = maskOf(size);
        regs[r] = (regs[r] & ~m) | (v & m);
    }
    // Only the sized part counts: 0x100 as a byte sets Z and clears N.
    void setNZ(uint32_t v, int size) {
        flagN = (v & msbOf(size)) != 0;
        flagZ = (v & maskOf(size)) == 0;
    }
    // X is deliberately untouched, since logical operations do not affect it.
    void setLogic(uint32_t v, int size) {
        setNZ(v, size);
        flagV = flagC = false;
    }
    // A byte step on A7 is 2 instead of 1, which keeps the stack pointer even.
    int step_(int reg, int size) const { return size == 0 ? (reg == 7 ? 2 : 1) : size == 1 ? 2 : 4; }
    uint32_t immediate(int size);
    uint32_t addFlags(uint32_t s, uint32_t d, int size, bool withX, bool keepZ);
    uint32_t subFlags(uint32_t s, uint32_t d, int size, bool withX, bool keepZ, bool setX = true);
    void compare(uint32_t s, uint32_t d, int size);
    void writeDest(int mode, int reg, int size, uint32_t v);

    // Handlers.
    void opLogicToCCR(uint16_t op);
    void opLogicToSR(uint16_t op);
    void opImmediate(uint16_t op);
    void opBit(uint16_t op, bool immediateForm);
    void opMovep(uint16_t op);
    void opCmp2(uint16_t op);
    void opCas(uint16_t op);
    void opCas2(uint16_t op);
    void opMoves(uint16_t op);
    void opMove(uint16_t op, int size);
    void opMovea(uint16_t op, int size);
    void opSingle(uint16_t op);
    void opMoveFromSR(uint16_t op, bool ccrOnly);
    void opMoveToCCR(uint16_t op);
    void opMoveToSR(uint16_t op);
    void opChk(uint16_t op);
    void opNbcd(uint16_t op);
    void opTst(uint16_t op);
    void opLea(uint16_t op);
    void opPea(uint16_t op);
    void opExt(uint16_t op);
    void opMovemToMem(uint16_t op);
    void opMovemToReg(uint16_t op);
    void opTas(uint16_t op);
    void opMulL(uint16_t op);
    void opDivL(uint16_t op);
    void opLink(uint16_t op, bool isLong);
    void opUnlk(uint16_t op);
    void opReset();
    void opStop();
    void opRte();
    void opRtd();
    void opRts();
    void opRtr();
    void opMovec(uint16_t op);
    void opJsr(uint16_t op);
    void opJmp(uint16_t op);
    void opScc(uint16_t op);
    void opDbcc(uint16_t op);
    void opTrapcc(uint16_t op);
    void opBsr(uint16_t op);
    void opBcc(uint16_t op);
    void opQuick(uint16_t op);
    void opToRegister(uint16_t op);
    void opToMemory(uint16_t op);
    void opAddressArithmetic(uint16_t op);
    void opExtended(uint16_t op);
    void opEor(uint16_t op);
    void opCmpm(uint16_t op);
    void opExg(uint16_t op);
    void opMulWord(uint16_t op, bool isSigned);
    void opDivu(uint16_t op);
    void opDivs(uint16_t op);
    void opBCD(uint16_t op);
    void opPack(uint16_t op);
    void opUnpk(uint16_t op);
    void opShiftRegister(uint16_t op);
    void opShiftMemory(uint16_t op);
    void opBitfield(uint16_t op);
    uint32_t branchDisplacement(uint16_t op);
};

using M68020 = BasicM68020<M68020Bus>;
// Stops including files from instantiating the class themselves; they link against the single
// instance instead.
extern template class BasicM68020<M68020Bus>;

}  // namespace vantile::m68020
