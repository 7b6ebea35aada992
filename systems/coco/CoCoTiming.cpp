// The time base: attoseconds over a whole-second base, the table of 15 events, the
// processor's slices between them, and the replay of a step cut at a frame end while
// the processor was halted.

#include "emukit/Coverage.hpp"
#include "systems/coco/CoCoDiagnostics.hpp"
#include "systems/coco/CoCoMachine.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::coco {

void CoCoMachine::arm(int event, int64_t at, int64_t per) {
    const auto e = static_cast<size_t>(event);
    due[e] = at;
    period[e] = per;
    sequence[e] = ++armings;
    if (cpuRunning && nextEvent() == event) sliceEnds = true;
}

// Called at every slice's end: in the fuzz build its compares, traced each time over
// the whole table, would cost more than the processor's work.
VANTILE_NO_COVERAGE int CoCoMachine::nextEvent() const {
    const int64_t* d = due.data();
    const int64_t* s = sequence.data();
    int best = 0;
    int64_t first = d[0];
    for (int i = 1; i < eventCount; ++i) {
        if (d[i] < first || (d[i] == first && s[i] < s[best])) {
            best = i;
            first = d[i];
        }
    }
    return best;
}

int64_t CoCoMachine::cyclesTo(int64_t time) const {
    if (time == never) return never;
    const int64_t d = time - cpuTime;
    if (d < cpuAtto) return 0;
    return (d >> divShift) / divisor;
}

void CoCoMachine::computeSlice() {
    sliceStart = cpuTime;
    sliceDone = 0;
    sliceCycles = cyclesTo(due[static_cast<size_t>(nextEvent())]);
    if (tracesAll_) [[unlikely]] traceSlice();
}

void CoCoMachine::updateCPUClock() {
    const int hz = (samState & 0x1800) ? crystal / 8 : crystal / 16;
    if (attoPerSecond / hz == cpuAtto) {
        cpuHz = hz;
        return;
    }
    setCPUTiming(hz);
    if (tracesAll_) [[unlikely]] traceClock();
    // The cycles of this slice so far, the one making the change included, at the new rate.
    cpuTime = sliceStart + (sliceDone + 1) * cpuAtto;
}

void CoCoMachine::fire(int event, int64_t at) {
    const auto e = static_cast<size_t>(event);
    eventTime = at;
    if (period[e] > 0) {
        arm(event, at + period[e], period[e]);
    } else {
        due[e] = never;
        period[e] = 0;
    }
    switch (event) {
    case hsyncOn:
        lastHsyncOn = at;
        vdg.hsync(true);
        if (tracesAll_) [[unlikely]] traceHsync(event);
        break;
    case hsyncOff:
        if (vdg.horizontalSync) {
            vdg.horizontalSync = false;
            if (!vdg.syncSuppressed()) vdg.hsyncOut(false);
        }
        if (tracesAll_) [[unlikely]] traceHsync(event);
        break;
    case fsync:
        if (fsyncLevel != vdg.fieldSync) {
            vdg.fieldSync = fsyncLevel;
            vdg.fsyncOut(fsyncLevel);
            if (fsyncLevel) vdg.input(0xFFFFFFFFu);
        }
        break;
    case cartLine: cartLineTick(); break;
    case screenVBlank:
        frameDone = true;
        ++framesDone;
        if (diagnostics.hash) [[unlikely]] endFieldHash();
        break;
    case wdGen:
    case wdCmd:
    case wdTrack:
    case wdSector:
        if (fdc) fdc->wd.timerFired(event - wdGen);
        break;
    case index0:
    case index1:
        if (fdc) fdc->drives[static_cast<size_t>(event - index0)]->indexResync();
        break;
    case nmi0:
    case nmi1:
    case halt0:
    case halt1:
        if (fdc) fdc->lineTimerFired(static_cast<DiskTimer>(event - wdGen), parameter[e]);
        break;
    default: break;
    }
    eventTime.reset();
}

void CoCoMachine::fireEvents() {
    sliceEnds = false;
    int64_t limit = cpuTime;
    for (;;) {
        int e = nextEvent();
        int64_t t = due[static_cast<size_t>(e)];
        while (t <= limit) {
            fire(e, t);
            e = nextEvent();
            t = due[static_cast<size_t>(e)];
        }
        // Less than a whole cycle away: it belongs to this access.
        if (t != never && (t - cpuTime < cpuAtto || cyclesTo(t) == 0)) {
            limit = t;
            continue;
        }
        if (!cpuHalted || t == never) {
            sliceEnds = false;
            computeSlice();
            return;
        }
        if (frameDone) {
            abortStep();
            return;
        }
        cpuTime += cyclesTo(t) * cpuAtto;
        limit = std::max(cpuTime, limit);
    }
}

// One live access: time, the access itself, the step log and traces when `slow`, then
// the slice's count. The plain path is built with `slow` false and has neither test.
template <char Kind>
[[gnu::always_inline]] inline uint8_t CoCoMachine::access(uint16_t address, uint8_t value, bool slow) {
    cpuTime += cpuAtto;
    uint8_t v = 0;
    if constexpr (Kind == 'R') v = mappedRead(address);
    if constexpr (Kind == 'W') samWrite(address, value);
    if (slow) {
        if (logsSteps) stepLog.push_back(v);
        if (watchesBus_) noteAccess(Kind, address, Kind == 'R' ? v : value);
    }
    if ((++sliceDone >= sliceCycles || sliceEnds) && !cpu_->noStop()) fireEvents();
    return v;
}

// With the step log or a trace on, accesses take this copy; the flag is tested first.
template <char Kind>
[[gnu::noinline]] uint8_t CoCoMachine::loggedAccess(uint16_t address, uint8_t value) {
    return access<Kind>(address, value, true);
}

uint8_t CoCoMachine::read(uint16_t address) {
    if (stepMode != StepMode::live) return stepMode == StepMode::replaying ? replayedAccess() : 0xFF;
    if (logsOrTraces) [[unlikely]]
        return loggedAccess<'R'>(address, 0);
    return access<'R'>(address, 0, false);
}

void CoCoMachine::write(uint16_t address, uint8_t value) {
    if (stepMode != StepMode::live) {
        if (stepMode == StepMode::replaying) replayedAccess();
        return;
    }
    if (logsOrTraces) [[unlikely]]
        loggedAccess<'W'>(address, value);
    else
        access<'W'>(address, value, false);
}

void CoCoMachine::idle() {
    if (stepMode != StepMode::live) {
        if (stepMode == StepMode::replaying) replayedAccess();
        return;
    }
    if (logsOrTraces) [[unlikely]]
        loggedAccess<'I'>(0, 0);
    else
        access<'I'>(0, 0, false);
}

void CoCoMachine::abortStep() {
    stepMode = StepMode::aborting;
    abortedInputs = cpu_->inputs();
    if (diag().replayLog)
        std::printf("HALTED ACROSS FRAME %lld after %zu accesses, pc %04x\n", static_cast<long long>(framesDone),
                    stepLog.size(), cpu_->instructionStart());
}

uint8_t CoCoMachine::replayedAccess() {
    if (stepMode != StepMode::replaying || replayIndex >= stepLog.size()) {
        stepMode = StepMode::live;
        return 0xFF;
    }
    const uint8_t v = stepLog[replayIndex++];
    if (replayIndex == stepLog.size()) {
        stepMode = StepMode::live;
        cpu_->setInputs(abortedInputs);
        fireEvents();
    }
    return v;
}

// Inlined into both runs: a call per instruction would cost the frame loop.
[[gnu::always_inline]] inline void CoCoMachine::stepInstruction() {
    if (logsSteps) {
        if (stepMode == StepMode::live) {
            stepStart = cpu_->state();
            stepLog.clear();
        } else if (stepMode == StepMode::replaying) {
            replayIndex = 0;
        }
    }
    cpu_->step();
    if (stepMode == StepMode::aborting) {
        if (stepStart) cpu_->setState(*stepStart);
        stepMode = StepMode::replaying;
    }
}

void CoCoMachine::endFrame() {
    const int64_t fieldEnd = due[screenVBlank] - screenFrame;
    audio.endFrame(std::max<int64_t>(1, (fieldEnd - frameStart) / vdgAtto));
    frameStart = fieldEnd;
    rebase();
}

void CoCoMachine::runFrame() {
    frameDone = false;
    cpuRunning = true;
    while (!frameDone) stepInstruction();
    cpuRunning = false;
    endFrame();
}

// Stops between instructions, where runFrame() picks up.
bool CoCoMachine::runFor(int64_t span) {
    const int64_t stop = cpuTime + span;
    frameDone = false;
    cpuRunning = true;
    while (!frameDone && cpuTime < stop) stepInstruction();
    cpuRunning = false;
    if (!frameDone) return false;
    endFrame();
    return true;
}

void CoCoMachine::rebase() {
    if (cpuTime < attoPerSecond) return;
    ++baseSeconds;
    cpuTime -= attoPerSecond;
    sliceStart -= attoPerSecond;
    frameStart -= attoPerSecond;
    lastHsyncOn -= attoPerSecond;
    for (auto& d : due)
        if (d != never) d -= attoPerSecond;
}

int64_t CoCoMachine::ticks(int64_t time) const {
    int64_t s = time / attoPerSecond, a = time % attoPerSecond;
    if (a < 0) {
        a += attoPerSecond;
        --s;
    }
    s += baseSeconds;
    const auto part = static_cast<int64_t>(static_cast<__int128>(vdgHz) * a / attoPerSecond);
    return part + static_cast<int64_t>(vdgHz) * s;
}

}  // namespace vantile::coco
