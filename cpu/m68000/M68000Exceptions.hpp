/*
 * Drives the processor in slices: run repeats step until the cycle count reaches runTarget, with
 * separate step routines for the 68000 and the SCC68070. A step takes a due interrupt or executes
 * the opcode in ir, then a trace exception if one is owed. A faulting access throws
 * M68000AddressError, which the step catches and turns into an exception frame. Exception entry
 * relies on enterSupervisor to capture SR and switch stacks before anything is pushed through
 * regs[15]. On the SCC68070 instruction costs come from tables, and bus errors are counted during
 * a step and taken at the start of the next run.
 */
#pragma once
// The slice loop, the step of each model, reset, interrupts, traps, group-0 faults,
// the SCC68070's frames and deferred bus errors, and the register record.

#include "cpu/m68000/M68000Access.hpp"

namespace vantile::m68000 {

// Returns SR as it was before entry, for the caller to stack. regs[15] is the active stack pointer
// and otherSP the inactive one, so the swap must happen just when coming from user mode. Since pc
// may move here, callers that stack pc - 2 on the 68000 read it after this call.
template <M68000BusType Bus>
uint16_t BasicM68000<Bus>::enterSupervisor() {
    uint16_t captured = sr();
    // The mc68000's STOP leaves its PC at the instruction; leaving the stopped state
    // moves it past the immediate word.
    if (stopped && !scc()) pc += 4;
    if (!supervisor) {
        std::swap(regs[15], otherSP);
        supervisor = true;
        fcBase = 4;
    }
    trace = false;
    stopped = false;
    return captured;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::reset() {
    nmiPending = stopped = halted = trace = false;
    if (!supervisor) {
        std::swap(regs[15], otherSP);
        supervisor = true;
    }
    fcBase = 4;
    // Together with the six words read below at 4 cycles each this makes 40 cycles, before any
    // SCC68070 wait states.
    cycles += 16;
    interruptMask = 7;
    functionCode = 6;
    auto word = [&](uint32_t a) -> uint16_t {
        functionCode = 6;
        uint16_t v = scc() ? busFetchProgram(a & addressMask) : busReadProgram(a & addressMask);
        cycles += 4;
        return v;
    };
    uint32_t sp = uint32_t{word(0)} << 16;
    sp |= word(2);
    regs[15] = sp;
    uint32_t newPC = uint32_t{word(4)} << 16;
    newPC |= word(6);
    pc = newPC;
    // The low bit is masked for the fetch alone, so an odd reset PC does not fault here.
    // Afterwards ir holds the first opcode, irc the word after it, and pc is the address of the
    // word in irc.
    ir = irc = word(pc & ~1u);
    pc += 2;
    irc = word(pc & ~1u);
    busErrorPending = false;
    if (scc()) {
        costTable_ = M68070Timing::cycles();
        waitCycles = 0;
        stepStart = cycles;
        runTarget = INT64_MAX;
        prefetchCursor = 0;
        busErrorAddress = 0;
        oddFetch = false;
        // Asks for the wait states of program addresses 0, 2, 4, 6 and 8, then folds the collected
        // waitCycles into the clock. runTarget is wide open meanwhile and ends at 0, so nothing
        // runs until run sets a target.
        programWaitState(0);
        for (int i = 0; i < 4; ++i) {
            prefetchCursor += 2;
            programWaitState(prefetchCursor);
        }
        cycles += waitCycles;
        waitCycles = 0;
        stepStart = cycles;
        runTarget = 0;
    }
}

// An instruction that starts before the target is completed, so cycles may end beyond it. The loop
// compares with runTarget and not with target, because recordBusError can lower runTarget in the
// middle of a slice.
template <M68000BusType Bus>
void BasicM68000<Bus>::run(int64_t target) {
    runTarget = target;
    if (scc()) {
        // Errors counted in the previous slice get their frames before any further instruction
        // runs.
        if (pendingBusErrors >= 1) takeBusErrors();
        interruptCheck = true;
    }
    for (;;) {
        if (cycles >= runTarget) return;
        if (stopped || halted) [[unlikely]] {
            // A stopped processor with no interrupt due, or a halted one in any case, leaves the
            // loop, and the rest of the slice is spent in one go below.
            if (!interruptDue() || halted) break;
            if (scc() && !interruptCheck) break;
        }
        step();
    }
    cycles = runTarget;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::step() {
    if (scc())
        stepSCC();
    else
        stepMC();
}

// Works out the program counter to stack from the two adjustment flags. With pc at 0x1004, pcAhead
// alone gives 0x1006, displacementLag alone 0x1002, and both 0x1004. faultIsBusError is cleared
// before the exception is built because a second fault during stacking may set it again.
template <M68000BusType Bus>
void BasicM68000<Bus>::routeFault() {
    const bool busError = faultIsBusError;
    faultIsBusError = false;
    uint32_t stacked = pc;
    if (displacementLag) stacked -= 2;
    if (pcAhead) stacked += 2;
    pcAhead = false;
    addressErrorException(busError ? 2 : 3, stacked);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::stepMC() {
    const int64_t start = cycles;
    try {
        if (interruptDue()) [[unlikely]] {
            interruptException();
        } else if (stopped || halted) [[unlikely]] {
            // Reached when step is called directly, as run does not step an idle processor; time
            // then passes 4 cycles at a time.
            cycles += 4;
            lastInstructionCycles = 4;
            return;
        } else {
            ird = ir;
            if (traceHook) [[unlikely]]
                traceHook(*this);
            // The trace bit is sampled before execution, so an instruction that sets it is not
            // itself traced.
            if (!trace) [[likely]] {
                execute(ird);
            } else {
                // An odd vector's fault taken in place ends the step as a throw would,
                // before the trace.
                vectorFaulted = false;
                execute(ird);
                if (!vectorFaulted) traceException();
            }
        }
    } catch (const M68000AddressError&) {
        routeFault();
    }
    lastInstructionCycles = cycles - start;
}

// Takes in place a fault that fetchVectorAndJump recorded without throwing, and marks it so that
// stepMC leaves out the trace.
template <M68000BusType Bus>
void BasicM68000<Bus>::oddVectorFault() {
    vectorFaulted = true;
    routeFault();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::stepSCC() {
    const int64_t start = cycles;
    waitCycles = 0;
    stepStart = start;
    // The request is consumed here, so interrupts are sampled when interruptCheck has been set, as
    // run does at the start of a slice, and not before each instruction.
    bool check = interruptCheck;
    interruptCheck = false;
    if (!costTable_) costTable_ = M68070Timing::cycles();
    try {
        if (check && interruptDue()) {
            stopped = false;
            instructionCost = 0;
            interruptException070();
        } else if (stopped || halted) {
            cycles += 4;
            stepStart = cycles;
            lastInstructionCycles = 4;
            return;
        } else if (oddFetch) {
            instructionStart = pc - 2;
            addressError070();
        } else {
            ird = ir;
            instructionStart = pc - 2;
            instructionCost = costTable_[ird];
            uint32_t at = instructionStart & addressMask & 0xFFFFFFFEu;
            // After a one-word instruction at 0x1000 the cursor is at 0x1002 and that word is
            // already accounted for, so straight-line code skips this call. After a jump the
            // cursor differs and the opcode's own word is accounted for too.
            if (instructionStart != prefetchCursor) programWaitState(at);
            prefetchCursor = instructionStart + 2;
            programWaitState(prefetchCursor & addressMask & 0xFFFFFFFEu);
            if (traceHook) traceHook(*this);
            bool traced = trace;
            execute(ird);
            // An instruction that changed SR may have let a waiting interrupt through, which is
            // then taken in the same step. interruptException070 overwrites instructionCost, so
            // the instruction's own cost is put aside and added back, and the trace is dropped.
            if (srChanged) {
                srChanged = false;
                if (interruptDue()) {
                    int64_t own = instructionCost;
                    interruptException070();
                    instructionCost += own;
                    traced = false;
                }
            }
            if (traced) traceException();
        }
    } catch (const M68000AddressError&) {
        // Cleared because the throw skipped the test above, and a leftover flag would act on the
        // next instruction.
        srChanged = false;
        routeFault();
    }
    if (stopWipe) {
        // STOP uses up the slice: the clock goes to runTarget plus the table cost of opcode
        // 0x4E72, which is STOP.
        stopWipe = false;
        cycles = runTarget + costTable_[0x4E72];
    } else {
        // Rebuilt from start, so whatever the shared handlers added to cycles along the way has no
        // effect on this model.
        cycles = start + instructionCost + waitCycles;
    }
    lastInstructionCycles = cycles - start;
    stepStart = cycles;
    instructionCost = 0;
    waitCycles = 0;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::interruptException() {
    if (scc()) {
        interruptException070();
        return;
    }
    // A pending NMI counts as level 7 and is cleared at once, so it is taken a single time.
    int level = nmiPending ? 7 : irqLevel;
    nmiPending = false;
    cycles += 6;
    displacementLag = pcAhead = false;
    uint16_t saved = enterSupervisor();
    uint32_t sp = regs[15];
    if (sp & 1) fault(sp - 2, 0x01);
    uint32_t savedPC = pc - 2;
    // The low PC word is pushed before the acknowledge cycle, and SR and the high word after it.
    // regs[15] moves last, so a fault while stacking finds it still at its old value.
    writeWord(sp - 2, static_cast<uint16_t>(savedPC));
    functionCode = 7;
    int vector = bus->interruptAcknowledge(level) & 0xFF;
    // Raised after SR was captured, so the stacked copy keeps the old mask for RTE to restore.
    interruptMask = level;
    cycles += 8;
    writeWord(sp - 6, saved);
    writeWord(sp - 4, static_cast<uint16_t>(savedPC >> 16));
    regs[15] = sp - 6;
    if (!fetchVectorAndJump(vector)) [[unlikely]]
        oddVectorFault();
}

// By now ir holds the following opcode, so pc - 2 is the address at which execution resumes.
template <M68000BusType Bus>
void BasicM68000<Bus>::traceException() {
    cycles += 4;
    uint16_t saved = enterSupervisor();
    exceptionFrame(9, pc - 2, saved);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::trapException(int vector, uint32_t savedPC) {
    cycles += 4;
    uint16_t saved = enterSupervisor();
    exceptionFrame(vector, savedPC, saved);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::divideByZero() {
    cycles += 8;
    uint16_t saved = enterSupervisor();
    exceptionFrame(5, pc, saved);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::exceptionFrame(int vector, uint32_t savedPC, uint16_t savedSR) {
    if (scc()) {
        int cost = M68070Timing::exception()[vector & 0xFF];
        // For illegal, privileged, line A, line F and format errors the exception's cost replaces
        // that of the instruction, which was not carried out. Other vectors, such as 5 for a
        // divide by zero, add to the cost already run up.
        if (vector == 4 || vector == 8 || vector == 10 || vector == 11 || vector == 14)
            instructionCost = cost;
        else
            instructionCost += cost;
        frame0070(vector, savedPC, savedSR);
        // The result can be ignored: on this model the function returns true or leaves by a throw.
        fetchVectorAndJump(vector);
        return;
    }
    // The stacking has its own fault addresses: no PC adjustment of the instruction's
    // accesses applies to it.
    displacementLag = pcAhead = false;
    uint32_t sp = regs[15];
    if (sp & 1) fault(sp - 2, 0x01);
    writeWord(sp - 2, static_cast<uint16_t>(savedPC));
    writeWord(sp - 6, savedSR);
    writeWord(sp - 4, static_cast<uint16_t>(savedPC >> 16));
    regs[15] = sp - 6;
    if (!fetchVectorAndJump(vector)) [[unlikely]]
        oddVectorFault();
}

// Returns false for an odd target on the 68000, and the caller must then take the recorded fault.
// Otherwise both queue words are refilled, with pc left at newPC + 2, the address of irc.
template <M68000BusType Bus>
bool BasicM68000<Bus>::fetchVectorAndJump(int vector) {
    uint32_t a = static_cast<uint32_t>(vector & 0xFF) * 4;
    uint32_t newPC = uint32_t{readWord(a)} << 16;
    newPC |= readWord(a + 2);
    if (scc()) {
        jump(newPC);
        return true;
    }
    // Set before the odd test, so that the fault stacks an address derived from the new target and
    // not from the old pc.
    pc = newPC - 2;
    if (newPC & 1) [[unlikely]] {
        // Recorded as fault() records it, not thrown: the caller takes it.
        faultAddress = newPC;
        faultInfo = static_cast<uint16_t>(fcBase | 0x12);
        return false;
    }
    pc = newPC;
    fetchIRC(newPC);
    cycles += 2;
    ir = irc;
    pc = newPC + 2;
    fetchIRC(pc);
    return true;
}

// Builds the seven-word group-0 frame. A further fault while doing so halts the processor, as a
// double fault does on the 68000.
template <M68000BusType Bus>
void BasicM68000<Bus>::addressErrorException(int vector, std::optional<uint32_t> savedPC) {
    if (scc()) {
        addressError070();
        return;
    }
    // The instruction register as the fault left it: after a prefetch it already
    // holds the next opcode.
    const uint16_t opcode = ir;
    // The upper eleven bits come from the opcode and the lower five from the fault: opcode 0x2081
    // with faultInfo 0x05 gives 0x2085.
    const uint16_t status = static_cast<uint16_t>((opcode & 0xFFE0) | faultInfo);
    const uint32_t address = faultAddress;
    // An odd-address fault also spends the aborted bus cycle (4, charged here) and
    // 4 more internal cycles before stacking, as the recorded single-step vectors show.
    cycles += vector == 3 ? 12 : 4;
    uint16_t saved = enterSupervisor();
    uint32_t stackedPC = savedPC ? *savedPC : pc - 2;
    uint32_t sp = regs[15];
    if (sp & 1) {
        faultAddress = sp - 2;
        faultInfo = static_cast<uint16_t>(fcBase | 1);
        halted = true;
        return;
    }
    functionCode = fcBase | 1;
    // Listed in the order of the bus writes, not of the addresses. In memory, from sp - 14 upward,
    // lie status, fault address, opcode, SR and PC.
    const std::pair<uint32_t, uint16_t> frame[7] = {
        {sp - 2, static_cast<uint16_t>(stackedPC)},   {sp - 6, saved},
        {sp - 4, static_cast<uint16_t>(stackedPC >> 16)}, {sp - 8, opcode},
        {sp - 10, static_cast<uint16_t>(address)},    {sp - 14, status},
        {sp - 12, static_cast<uint16_t>(address >> 16)},
    };
    for (auto [at, value] : frame) {
        functionCode = fcBase | 1;
        // Goes straight to the bus, so an error shows up as busErrorPending and can be handled
        // here as a halt.
        bus->write16(at & addressMask, value);
        cycles += 4;
        if (busErrorPending) {
            busErrorPending = false;
            faultIsBusError = true;
            faultAddress = at;
            faultInfo = static_cast<uint16_t>(fcBase | 1);
            halted = true;
            return;
        }
    }
    regs[15] = sp - 14;
    // This already runs inside the step's catch handler, so an exception that got out would leave
    // the step; it ends here as a halt.
    try {
        if (!fetchVectorAndJump(vector)) {
            faultIsBusError = false;
            halted = true;
        }
    } catch (const M68000AddressError&) {
        faultIsBusError = false;
        halted = true;
    }
}

// ---------------------------------------------------------------------------------
// SCC68070

template <M68000BusType Bus>
void BasicM68000<Bus>::recordBusError(uint32_t address) {
    busErrorPending = false;
    // One address is kept, that of the latest error, while pendingBusErrors counts how many there
    // were.
    busErrorAddress = address & 0x00FFFFFEu;
    pendingBusErrors += 1;
    // The target falls to no more than the start of the step plus its waits, so run returns once
    // the current instruction is done.
    runTarget = std::min(runTarget, stepStart + waitCycles);
}

// Pushes one 34-byte frame for each counted error, so two errors lower the stack by 68 bytes, then
// jumps once through vector 2. The clock fields are saved first and restored at the end, which
// makes the stacking take no emulated time.
template <M68000BusType Bus>
void BasicM68000<Bus>::takeBusErrors() {
    int64_t n = pendingBusErrors;
    pendingBusErrors = 0;
    const int64_t keepCycles = cycles, keepWait = waitCycles, keepTarget = runTarget;
    runTarget = INT64_MAX;
    if (n > 0) {
        // Taken before the loop, so that nested frames share one return address.
        const uint32_t stackedPC = pc - 2;
        uint32_t newPC = 0;
        auto write = [&](uint32_t a, uint16_t v) {
            functionCode = fcBase | 1;
            bus->write16(a & addressMask, v);
            if (busErrorPending) recordBusError(a);
        };
        auto read = [&](uint32_t a) -> uint16_t {
            functionCode = fcBase | 1;
            uint16_t v = bus->read16(a & addressMask);
            if (busErrorPending) recordBusError(a);
            return v;
        };
        for (int64_t i = 0; i < n && !halted; ++i) {
            uint16_t saved = enterSupervisor();
            uint32_t sp = regs[15];
            if (sp & 1) {
                faultAddress = sp - 4;
                faultInfo = static_cast<uint16_t>(fcBase | 1);
                halted = true;
                break;
            }
            uint32_t s = sp - 34;
            write(s + 30, 0);
            write(s + 28, ird);
            write(s + 24, 0);
            write(s + 26, 0);
            write(s + 20, static_cast<uint16_t>(busErrorAddress >> 16));
            write(s + 22, static_cast<uint16_t>(busErrorAddress));
            write(s + 16, 0);
            write(s + 18, 0);
            write(s + 10, 0);
            write(s + 8, 0);
            // The low twelve bits are the vector offset, 8 for vector 2; addressError070 stores
            // 0x00C for vector 3 in the same place.
            write(s + 6, 0xF008);
            write(s + 2, static_cast<uint16_t>(stackedPC >> 16));
            write(s + 4, static_cast<uint16_t>(stackedPC));
            write(s + 0, saved);
            regs[15] = s;
            newPC = uint32_t{read(8)} << 16;
            newPC |= read(10);
        }
        if (!halted) {
            try {
                jump(newPC);
            } catch (const M68000AddressError&) {
            }
        }
    }
    // Errors raised by the stacking itself are dropped here instead of being carried into the next
    // slice.
    busErrorPending = false;
    pendingBusErrors = 0;
    cycles = keepCycles;
    waitCycles = keepWait;
    stepStart = keepCycles;
    runTarget = keepTarget;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::interruptException070() {
    int level = nmiPending ? 7 : irqLevel;
    nmiPending = false;
    stopped = false;
    functionCode = 7;
    int vector = bus->interruptAcknowledge(level) & 0xFF;
    uint16_t saved = enterSupervisor();
    interruptMask = level;
    uint32_t newPC = uint32_t{readWord(static_cast<uint32_t>(vector) * 4)} << 16;
    newPC |= readWord(static_cast<uint32_t>(vector) * 4 + 2);
    // An empty vector falls back to the one at address 60, number 15, the uninitialized-interrupt
    // vector. The frame still records the vector that the device gave.
    if (newPC == 0) {
        newPC = uint32_t{readWord(60)} << 16;
        newPC |= readWord(62);
    }
    frame0070(vector, pc - 2, saved);
    jump(newPC);
    // Assigned, not added, so a caller that has already run up a cost must save it first, as
    // stepSCC does.
    instructionCost = M68070Timing::exception()[vector];
}

// Pushes the four-word frame: vector offset at sp - 2, PC at sp - 6 and SR at sp - 8. Vector 9 is
// stored as 36. Unlike in exceptionFrame, regs[15] moves ahead of each push, so a fault leaves it
// partly lowered.
template <M68000BusType Bus>
void BasicM68000<Bus>::frame0070(int vector, uint32_t savedPC, uint16_t savedSR) {
    uint32_t sp = regs[15];
    regs[15] = sp - 2;
    if (sp & 1) fault(sp - 2, 0x01);
    writeWord(sp - 2, static_cast<uint16_t>((vector & 0xFF) * 4));
    regs[15] = sp - 6;
    writeWord(sp - 6, static_cast<uint16_t>(savedPC >> 16));
    writeWord(sp - 4, static_cast<uint16_t>(savedPC));
    regs[15] = sp - 8;
    writeWord(sp - 8, savedSR);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::addressError070() {
    instructionCost = int64_t{M68070Timing::exception()[3]} - costTable_[ird];
    uint16_t saved = enterSupervisor();
    uint32_t sp = regs[15];
    regs[15] = sp - 4;
    // An odd stack pointer cannot take the frame, so the processor halts with regs[15] already
    // lowered by 4.
    if (sp & 1) {
        faultAddress = sp - 4;
        faultInfo = static_cast<uint16_t>(fcBase | 1);
        halted = true;
        return;
    }
    uint32_t s = sp - 34;
    auto write = [&](uint32_t a, uint16_t v) {
        functionCode = fcBase | 1;
        bus->write16(a & addressMask, v);
        if (busErrorPending) recordBusError(a);
    };
    write(s + 30, 0);
    write(s + 28, ird);
    write(s + 24, 0);
    write(s + 26, 0);
    write(s + 20, static_cast<uint16_t>(busErrorAddress >> 16));
    write(s + 22, static_cast<uint16_t>(busErrorAddress));
    write(s + 16, 0);
    write(s + 18, 0);
    write(s + 10, 0);
    write(s + 8, 0);
    write(s + 6, 0xF00C);
    // The frame holds the start of the instruction, which stepSCC recorded, and not the current
    // pc.
    write(s + 2, static_cast<uint16_t>(instructionStart >> 16));
    write(s + 4, static_cast<uint16_t>(instructionStart));
    write(s + 0, saved);
    regs[15] = s;
    try {
        fetchVectorAndJump(3);
    } catch (const M68000AddressError&) {
        halted = true;
    }
}

// ---------------------------------------------------------------------------------
// Register record

template <M68000BusType Bus>
void BasicM68000<Bus>::saveState(StateWriter& w) const {
    // The order and widths are the record format, and loadState must read them back in the same
    // sequence. The active stack pointer travels as regs[15]; SR tells on loading which of the two
    // it is.
    for (uint32_t r : regs) w.u32(r);
    w.u32(otherSP);
    w.u32(pc);
    w.u16(ird);
    w.u16(ir);
    w.u16(irc);
    w.u16(sr());
    w.integer(cycles);
    w.integer(irqLevel);
    w.boolean(stopped);
    w.boolean(halted);
}

// Reads the whole record into locals and checks it before touching the processor, so a short or
// out-of-range record leaves the state unchanged.
template <M68000BusType Bus>
void BasicM68000<Bus>::loadState(StateReader& r) {
    uint32_t savedRegs[16];
    for (uint32_t& v : savedRegs) v = r.u32();
    uint32_t savedOther = r.u32();
    uint32_t savedPC = r.u32();
    uint16_t savedIrd = r.u16(), savedIr = r.u16(), savedIrc = r.u16(), savedSR = r.u16();
    int64_t savedCycles = r.integer();
    int64_t savedLevel = r.integer();
    uint8_t savedStopped = r.u8(), savedHalted = r.u8();
    // The cycle count is bounded so that slice arithmetic cannot overflow.
    constexpr int64_t cycleLimit = int64_t{1} << 62;
    if (savedLevel < 0 || savedLevel > 7 || savedStopped > 1 || savedHalted > 1 || savedCycles > cycleLimit ||
        savedCycles < -cycleLimit)
        r.fail();
    if (r.failed()) return;
    bool s = savedSR & 0x2000;
    // Passes the user stack pointer first and the supervisor one second. With a saved SR of 0x2700
    // the S bit is set, so regs[15] was the supervisor's and otherSP the user's.
    loadTestState(savedSR, s ? savedOther : savedRegs[15], s ? savedRegs[15] : savedOther);
    // Stops at 14 because loadTestState has been given both stack pointers.
    for (int i = 0; i < 15; ++i) regs[i] = savedRegs[i];
    pc = savedPC;
    ird = savedIrd;
    ir = savedIr;
    irc = savedIrc;
    cycles = savedCycles;
    setIRQ(static_cast<int>(savedLevel));
    stopped = savedStopped;
    halted = savedHalted;
}

}  // namespace vantile::m68000
