/*
 * Emulates the NES sound channels and turns them into 16-bit samples. Register writes change
 * channel state and mark the mix dirty; runCycles then advances time, one cycle at a time around
 * events and in bulk through runTimers between them. Where the mix changes, only the difference
 * from lastMix goes to blip, stamped with frameCycles. endFrame or flushFrame closes the blip
 * frame, sets frameCycles back to 0 and drains the samples through the filters. The parity of the
 * cycle numbers passed in matters, because pulse, noise and DMC timers tick on odd cycles.
 */
#include "systems/nes/APU.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::nes {

namespace {

// Indexed by the top five bits of a length-load write: 0x08 picks entry 1 and loads 254, which
// halfFrame counts down unless the channel is halted.
constexpr uint8_t lengthTable[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                     12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

// The row is the duty, the column the step. runTimers moves the step downward (0, 7, 6 and so on),
// so a row is heard from right to left.
constexpr uint8_t dutyTable[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 0}};

// Periods in CPU cycles. The timers tick on odd cycles only, so they count half of these values;
// the entries of all four tables are even, which keeps the halving exact.
constexpr std::array<int, 16> noiseNTSC = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
constexpr std::array<int, 16> noisePAL = {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778};
constexpr std::array<int, 16> dmcNTSC = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
constexpr std::array<int, 16> dmcPAL = {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50};

constexpr int scratchFloats = 4096;

}  // namespace

// Indexed by triStep. powerOn starts at step 15, where the level is 0.
const std::array<uint8_t, 32> APU::triangleTable = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
                                                    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15};

// With timer 256 and shift 2 the change is 64: adding gives 320, negating gives 192, or 191 with
// onesComplement. The floor of 0 matters for shift 0, where timer minus itself minus one would be
// -1.
int APU::Pulse::targetPeriod() const {
    int change = timer >> sweepShift;
    if (!sweepNegate) return timer + change;
    return std::max(0, timer - change - (onesComplement ? 1 : 0));
}

// Level 0 to 15 for the mixer. The add-mode check holds for shift 0 as well: timer 1024 then has
// the target 2048 and is silent.
int APU::Pulse::output() const {
    if (length == 0 || timer < 8) return 0;
    // An add-mode target past the 11-bit range mutes even with the sweep disabled.
    if (!sweepNegate && timer + (timer >> sweepShift) > 2047) return 0;
    if (!dutyTable[duty][step]) return 0;
    return constant ? volume : envelopeDecay;
}

APU::APU(NESRegion region, double cpuClock)
    : region(region), blip(cpuClock, sampleRate, maxFrameClocks, 0, 0.94), flushScratch(scratchFloats) {
    const bool pal = region == NESRegion::pal;
    // The period tables and the frame counter steps must be in place before powerOn, which reads
    // the first entry of each table and fcStep1.
    noisePeriods = pal ? noisePAL : noiseNTSC;
    dmcPeriods = pal ? dmcPAL : dmcNTSC;
    if (pal) {
        fcStep1 = 8313, fcStep2 = 16627, fcStep3 = 24939, fcStep4 = 33253, fcStep5 = 41565;
    } else {
        fcStep1 = 7457, fcStep2 = 14913, fcStep3 = 22371, fcStep4 = 29829, fcStep5 = 37281;
    }
    pulseMix[0] = 0;
    // Indexed by the sum of both pulse levels, at most 15 + 15 = 30, where the value is about
    // 0.26. Entry 0 is set apart because the formula divides by n.
    for (int n = 1; n <= 30; ++n) pulseMix[n] = static_cast<float>(95.88 / (8128.0 / n + 100.0));
    tndMix.assign(16 * 2048, 0.0f);
    for (int t = 0; t < 16; ++t)
        for (int n = 0; n < 16; ++n)
            for (int d = 0; d < 128; ++d) {
                // Silence keeps the 0 from assign, as 1 / sum would divide by zero. The loudest
                // input, 15, 15 and 127, lands on index 30720 + 1920 + 127 = 32767, the last
                // entry, with a value of about 0.74.
                if (t == 0 && n == 0 && d == 0) continue;
                double sum = t / 8227.0 + n / 12241.0 + d / 22638.0;
                tndMix[t * 2048 + n * 128 + d] = static_cast<float>(159.79 / (1.0 / sum + 100.0));
            }
    pulse1.onesComplement = true;
    powerOn();
}

void APU::powerOn() {
    pulse1 = Pulse{};
    // The assignment above replaced the whole channel, this flag included, so it has to be set
    // again.
    pulse1.onesComplement = true;
    pulse2 = Pulse{};
    triControl = false;
    triLinearReload = triLinear = 0;
    triLinearReloadFlag = false;
    triTimer = triCounter = 0;
    triStep = 15;
    triLength = 0;
    triEnabled = false;
    noiseHalt = noiseConstant = false;
    noiseVolume = 0;
    noiseEnvelopeStart = false;
    noiseEnvelopeDivider = noiseEnvelopeDecay = 0;
    noiseMode = false;
    noisePeriod = noisePeriods[0];
    noiseCounter = 0;
    // The feedback is an exclusive or of two bits, so a register of 0 would stay 0 for good; it
    // has to start with a bit set.
    noiseShift = 1;
    noiseLength = 0;
    noiseEnabled = false;
    dmcIRQEnabled = dmcLoop = false;
    dmcPeriod = dmcPeriods[0];
    // Counted in odd cycles, hence half the period.
    dmcCounter = dmcPeriod / 2;
    dmcLevel = 0;
    dmcSampleAddress = 0xC000;
    dmcSampleLength = 1;
    dmcAddress = 0xC000;
    dmcRemaining = 0;
    dmcBuffer = 0;
    dmcBufferFull = false;
    dmcShift = 0;
    dmcBits = 8;
    dmcSilence = true;
    dmcIRQ = false;
    fcMode5 = fcInhibit = false;
    fcCycle = 0;
    fcNextEvent = fcStep1;
    frameIRQ = frameFlag = false;
    frameIRQClearAt = -1;
    // Far enough back that no cycle from 0 on falls in the one-to-two-cycle window that dmcClock
    // tests. For fcResetAt, -1 means that no reset is pending.
    dmcEndedAt = dmcEnableAt = -100;
    fcResetAt = -1;
    fcPendingValue = 0;
    halfFrameThisCycle = false;
    deferredAddress = 0;
    deferredValue = 0;
    expansionLevel = 0;
    lastMix = 0;
    frameCycles = 0;
    hp90Prev = hp90Out = hp440Prev = hp440Out = lp14k = 0;
    blip.clear();
    mixDirty = true;
}

void APU::reset(int64_t cycle) {
    // Writing 0 disables the four length-counted channels, zeroes their counters and stops the
    // sample. The last value written to 0x4017 is then written again, so the frame counter keeps
    // its mode across a reset.
    write(0x4015, 0, cycle);
    frameIRQ = frameFlag = false;
    // As if written two cycles before the CPU's reset sequence starts: a program timing
    // the frame interrupt then finds the nine-cycle delay of a console that was off.
    write(0x4017, fcPendingValue, cycle - 2);
}

// --- Frame counter -----------------------------------------------------------------------

namespace {

// A timer that counts down once per tick and reloads with `reload` when it ticks at 0
// (the reload is the channel's step). Runs `ticks` ticks; returns how many steps.
int64_t advanceTimer(int& counter, int reload, int64_t ticks) {
    // With counter 2, reload 5 and 10 ticks: the third tick reloads, 7 ticks follow, and 7 % 6 = 1
    // leaves the counter at 4. The result is 1 + 7 / 6 = 2 steps. The reload must not be negative,
    // or the period would be 0 and the division fail.
    if (ticks <= counter) {
        counter -= static_cast<int>(ticks);
        return 0;
    }
    const int64_t after = ticks - counter - 1;  // ticks since the first reload
    const int64_t period = int64_t(reload) + 1;
    counter = reload - static_cast<int>(after % period);
    return 1 + after / period;
}

}  // namespace

// Covers the cycles (from, to]. A cycle that holds an event goes through step alone; so does the
// next cycle after a register write or a changed expansion level, so that the new mix is placed
// there and not at the end of a bulk run.
void APU::runCycles(int64_t from, int64_t to) {
    while (from < to) {
        const int64_t event = nextEventCycle(from);
        if (event == from + 1 || mixDirty || expansionLevel != mixedExpansion) {
            step(++from);  // an event, or a mix change waiting for this cycle
            continue;
        }
        // Stops one cycle short of the event, which the next pass hands to step.
        const int64_t end = std::min(to, event - 1);
        runTimers(from, end);
        from = end;
    }
}

// Cycles (from, to], none of which holds an event, with no mix change pending.
void APU::runTimers(int64_t from, int64_t to) {
    halfFrameThisCycle = false;
    // What can be heard changes only at events and register writes.
    const bool triAudible = triLength >= 1 && triLinear >= 1;
    // These repeat the first test of Pulse::output; the two must agree, or a bulk run would jump
    // over a change that can be heard.
    const bool pulse1Audible = pulse1.length != 0 && pulse1.timer >= 8;
    const bool pulse2Audible = pulse2.length != 0 && pulse2.timer >= 8;
    const bool noiseAudible = noiseLength >= 1;
    int64_t c = from;
    while (c < to) {
        // Up to the next step of an audible channel: the mix can change only there.
        int64_t next = to;
        // First odd cycle after c: 5 for c = 4, 7 for c = 5. A counter at k steps on its tick k +
        // 1, which falls on odd + 2 * k.
        const int64_t odd = (c + 1) | 1;  // pulse, noise and DMC timers tick on odd cycles
        if (triAudible) next = std::min(next, c + triCounter + 1);
        if (pulse1Audible) next = std::min(next, odd + 2 * int64_t(pulse1.counter));
        if (pulse2Audible) next = std::min(next, odd + 2 * int64_t(pulse2.counter));
        if (noiseAudible) next = std::min(next, odd + 2 * int64_t(noiseCounter));
        const int64_t cycles = next - c;
        // Number of odd cycles in (c, next]: for c = 4 and next = 9 it is 5 - 2 = 3, namely 5, 7
        // and 9.
        const int64_t odds = (next + 1) / 2 - (c + 1) / 2;

        // advanceTimer has to stand first in the condition: the timer runs on while the channel is
        // silent, and only the step is held. When audible, the slice ends at the first step, so
        // adding one is enough.
        if (advanceTimer(triCounter, triTimer, cycles) && triAudible) {
            triStep = (triStep + 1) & 31;
            mixDirty = true;
        }
        for (Pulse* p : {&pulse1, &pulse2}) {
            const int64_t steps = advanceTimer(p->counter, p->timer, odds);
            // A silent pulse may take many steps in one slice; the mask brings a negative result
            // back to 0 to 7, so step 1 less 3 steps gives 6.
            p->step = static_cast<int>((p->step - steps) & 7);
            if (steps && p->length != 0 && p->timer >= 8) mixDirty = true;
        }
        // A noise period of 4 gives reload 1, a shift on every second odd cycle. The register is
        // shifted even while silent, since its later contents depend on every shift.
        for (int64_t k = advanceTimer(noiseCounter, noisePeriod / 2 - 1, odds); k > 0; --k) {
            const int feedback = (noiseShift ^ (noiseShift >> (noiseMode ? 6 : 1))) & 1;
            noiseShift = (noiseShift >> 1) | (feedback << 14);
            if (noiseAudible) mixDirty = true;
        }
        dmcCounter -= static_cast<int>(odds);
        fcCycle += cycles;

        // The change belongs to the slice's last cycle: with frameCycles 100 and a slice of 5, the
        // delta is stamped 104 and the count ends at 105.
        frameCycles += cycles - 1;  // cycle `next`
        if (mixDirty) {
            mixDirty = false;
            const float mix = currentMix();
            if (mix != lastMix) {
                blip.addDelta(frameCycles, mix - lastMix);
                lastMix = mix;
            }
        }
        ++frameCycles;
        c = next;
    }
}

void APU::resetFrameCounter() {
    fcResetAt = -1;
    // The mode must be set before nextFrameEvent, which chooses its list by it. Five-step mode
    // clocks both units at once on reset; four-step mode waits for its first step.
    fcMode5 = fcPendingValue & 0x80;
    fcCycle = 0;
    fcNextEvent = nextFrameEvent(0);
    if (fcMode5) {
        quarterFrame();
        halfFrame();
    }
}

// Expects n to be an event cycle from nextFrameEvent. Four-step mode touches the interrupt on
// three cycles in a row and wraps on the last; five-step mode leaves it alone. With the non-PAL
// values the four-step wrap comes at 29830.
void APU::frameCounterStep(int64_t n) {
    if (n == fcStep1 || n == fcStep3) {
        quarterFrame();
    } else if (n == fcStep2) {
        quarterFrame();
        halfFrame();
    }
    if (!fcMode5) {
        if (n == fcStep4 - 1) {
            setFrameIRQ(false);
        } else if (n == fcStep4) {
            quarterFrame();
            halfFrame();
            setFrameIRQ(false);
        } else if (n == fcStep4 + 1) {
            setFrameIRQ(true);
            fcCycle = 0;
        }
    } else if (n == fcStep5) {
        quarterFrame();
        halfFrame();
    } else if (n == fcStep5 + 1) {
        fcCycle = 0;
    }
    fcNextEvent = nextFrameEvent(fcCycle);
}

// First event strictly after n, so an event just handled is not returned again.
int64_t APU::nextFrameEvent(int64_t n) const {
    const int64_t fourStep[] = {fcStep1, fcStep2, fcStep3, fcStep4 - 1, fcStep4, fcStep4 + 1};
    const int64_t fiveStep[] = {fcStep1, fcStep2, fcStep3, fcStep5, fcStep5 + 1};
    if (fcMode5) {
        for (int64_t e : fiveStep)
            if (e > n) return e;
    } else {
        for (int64_t e : fourStep)
            if (e > n) return e;
    }
    return n + 1;
}

namespace {

// A restart takes the place of the normal clock. Otherwise the decay drops once in period + 1
// clocks, with period 2 on each third one, from 15 to 0, and then holds or starts over at 15 if
// looping.
void clockEnvelope(bool& start, int& divider, int& decay, int period, bool loop) {
    if (start) {
        start = false;
        divider = period;
        decay = 15;
    } else if (divider != 0) {
        --divider;
    } else {
        divider = period;
        if (decay > 0) {
            --decay;
        } else if (loop) {
            decay = 15;
        }
    }
}

// The timer is moved before the divider is reloaded, so a pending sweepReload does not hold back a
// change that is due now. A timer below 8 or an add target above 2047 stays as it is, but the
// divider keeps running.
void clockSweep(APU::Pulse& p) {
    int target = p.targetPeriod();
    if (p.sweepDivider == 0 && p.sweepEnabled && p.sweepShift > 0 && p.timer >= 8 &&
        (p.sweepNegate || target <= 2047)) {
        p.timer = target;
    }
    if (p.sweepDivider == 0 || p.sweepReload) {
        p.sweepDivider = p.sweepPeriod;
        p.sweepReload = false;
    } else {
        --p.sweepDivider;
    }
}

}  // namespace

void APU::quarterFrame() {
    mixDirty = true;
    // The volume field doubles as the envelope period and the halt flag as its loop flag;
    // clockEnvelope depends on that pairing.
    for (Pulse* p : {&pulse1, &pulse2}) clockEnvelope(p->envelopeStart, p->envelopeDivider, p->envelopeDecay, p->volume, p->halt);
    clockEnvelope(noiseEnvelopeStart, noiseEnvelopeDivider, noiseEnvelopeDecay, noiseVolume, noiseHalt);
    if (triLinearReloadFlag) {
        triLinear = triLinearReload;
    } else if (triLinear > 0) {
        --triLinear;
    }
    // Cleared only after the test above has used it. While triControl is set the flag stays, so
    // the linear counter is reloaded on each quarter frame and never runs down.
    if (!triControl) triLinearReloadFlag = false;
}

void APU::halfFrame() {
    mixDirty = true;
    halfFrameThisCycle = true;
    if (pulse1.length > 0 && !pulse1.halt) --pulse1.length;
    if (pulse2.length > 0 && !pulse2.halt) --pulse2.length;
    if (triLength > 0 && !triControl) --triLength;
    if (noiseLength > 0 && !noiseHalt) --noiseLength;
    clockSweep(pulse1);
    clockSweep(pulse2);
    // Comes after the decrements, so a postponed halt flag does not affect this clock and a
    // postponed load is not reduced by it.
    if (deferredAddress) [[unlikely]] {
        applyLengthWrite(deferredAddress, deferredValue);
        deferredAddress = 0;
    }
}

// --- DMC -----------------------------------------------------------------------------------

void APU::dmcClock(int64_t cycle) {
    // Bits play from the lowest up, moving the level by 2. The limits keep it within 0 to 127: a
    // level of 126 ignores a 1 bit, and a level of 1 ignores a 0 bit. In silence the level holds.
    if (!dmcSilence) {
        mixDirty = true;
        if (dmcShift & 1) {
            if (dmcLevel <= 125) dmcLevel += 2;
        } else if (dmcLevel >= 2) {
            dmcLevel -= 2;
        }
    }
    dmcShift >>= 1;
    if (--dmcBits > 0) return;
    dmcBits = 8;
    if (!dmcBufferFull) {
        dmcSilence = true;
        return;
    }
    dmcSilence = false;
    dmcShift = dmcBuffer;
    dmcBufferFull = false;
    if (!host) return;
    // The buffer has just been emptied, so the next byte is asked for, but not before dmcEnableAt
    // if the sample was only now restarted. With no bytes left, a sample that ended at cycle 500
    // still causes an aborted fetch if the buffer empties at 501 or 502.
    if (dmcRemaining >= 1) host->requestDMCFetch(std::max(cycle + 1, dmcEnableAt));
    else if (cycle - dmcEndedAt >= 1 && cycle - dmcEndedAt <= 2) host->requestAbortedDMCFetch(cycle + 1);
}

void APU::dmcFill(uint8_t byte, int64_t cycle) {
    dmcBuffer = byte;
    dmcBufferFull = true;
    // The address wraps from 0xFFFF to 0x8000, not to the sample's start.
    dmcAddress = dmcAddress == 0xFFFF ? 0x8000 : dmcAddress + 1;
    if (--dmcRemaining > 0) return;
    // Also turns the -1 left by a byte that arrives with nothing remaining back into 0.
    dmcRemaining = 0;
    if (!dmcLoop) dmcEndedAt = cycle;
    if (dmcLoop) {
        restartSample();
    } else if (dmcIRQEnabled) {
        dmcIRQ = true;
    }
}

void APU::restartSample() {
    dmcAddress = dmcSampleAddress;
    dmcRemaining = dmcSampleLength;
}

// --- Registers -------------------------------------------------------------------------------

void APU::loadLength(int& length, bool enabled, uint8_t value) {
    // A disabled channel ignores the load, so its counter stays at 0.
    if (enabled) length = lengthTable[value >> 3];
}

// The length counters' side of a register write: the halt flags and the loads.
void APU::applyLengthWrite(int address, uint8_t value) {
    switch (address) {
    case 0x4000: pulse1.halt = value & 0x20; break;
    case 0x4004: pulse2.halt = value & 0x20; break;
    case 0x4008: triControl = value & 0x80; break;
    case 0x400C: noiseHalt = value & 0x20; break;
    case 0x4003: loadLength(pulse1.length, pulse1.enabled, value); break;
    case 0x4007: loadLength(pulse2.length, pulse2.enabled, value); break;
    case 0x400B: loadLength(triLength, triEnabled, value); break;
    case 0x400F: loadLength(noiseLength, noiseEnabled, value); break;
    default: break;
    }
}

void APU::write(int address, uint8_t value, int64_t cycle) {
    // Makes runCycles take the next cycle singly and work out the mix again, whichever register
    // was written.
    mixDirty = true;
    // Always odd: a write at cycle 10 gives 13, one at 11 gives 15.
    const int64_t later = cycle + (cycle & 1) + 3;
    switch (address) {
    case 0x4000: case 0x4003: case 0x4004: case 0x4007: case 0x4008: case 0x400B: case 0x400C: case 0x400F:
        // The length counters see a write one cycle late: written just before a
        // half-frame clock, a halt flag changes after it, and a load lands after it,
        // or is lost when the clock found the counter above zero.
        if (halfFrameNext(cycle)) [[unlikely]] {
            // The load registers end in 3, 7, B or F, so their low two bits are both set; the
            // other registers of this case carry halt flags.
            const bool load = (address & 3) == 3;
            const int length = address < 0x4004 ? pulse1.length : address < 0x4008 ? pulse2.length
                             : address < 0x400C ? triLength : noiseLength;
            if (!load || length == 0) {
                deferredAddress = address;
                deferredValue = value;
            }
        } else {
            applyLengthWrite(address, value);
        }
        break;
    default:
        break;
    }
    // The rest of the write acts at once, even when its length-counter side has been postponed or
    // dropped above.
    switch (address) {
    case 0x4000:
    case 0x4004: {
        Pulse& p = address == 0x4000 ? pulse1 : pulse2;
        p.duty = value >> 6;
        p.constant = value & 0x10;
        p.volume = value & 15;
        break;
    }
    case 0x4001:
    case 0x4005: {
        Pulse& p = address == 0x4001 ? pulse1 : pulse2;
        p.sweepEnabled = value & 0x80;
        p.sweepPeriod = (value >> 4) & 7;
        p.sweepNegate = value & 0x08;
        p.sweepShift = value & 7;
        p.sweepReload = true;
        break;
    }
    case 0x4002:
    case 0x4006: {
        Pulse& p = address == 0x4002 ? pulse1 : pulse2;
        // The period has 11 bits: this register gives the low 8 and the next one the high 3. The
        // running counter is not touched; it takes the new period at its next reload.
        p.timer = (p.timer & 0x700) | value;
        break;
    }
    case 0x4003:
    case 0x4007: {
        Pulse& p = address == 0x4003 ? pulse1 : pulse2;
        p.timer = (p.timer & 0xFF) | ((value & 7) << 8);
        p.step = 0;
        p.envelopeStart = true;
        break;
    }
    case 0x4008:
        triLinearReload = value & 0x7F;
        break;
    case 0x400A:
        triTimer = (triTimer & 0x700) | value;
        break;
    case 0x400B:
        triTimer = (triTimer & 0xFF) | ((value & 7) << 8);
        triLinearReloadFlag = true;
        break;
    case 0x400C:
        noiseConstant = value & 0x10;
        noiseVolume = value & 15;
        break;
    case 0x400E:
        noiseMode = value & 0x80;
        noisePeriod = noisePeriods[value & 15];
        break;
    case 0x400F:
        noiseEnvelopeStart = true;
        break;
    case 0x4010:
        dmcIRQEnabled = value & 0x80;
        dmcLoop = value & 0x40;
        dmcPeriod = dmcPeriods[value & 15];
        if (!dmcIRQEnabled) dmcIRQ = false;
        break;
    case 0x4011:
        dmcLevel = value & 0x7F;
        break;
    case 0x4012:
        dmcSampleAddress = 0xC000 + value * 64;
        break;
    case 0x4013:
        // The largest value, 255, gives 4081, which still fits the 12-bit mask in readFields.
        dmcSampleLength = value * 16 + 1;
        break;
    case 0x4015:
        pulse1.enabled = value & 1;
        pulse2.enabled = value & 2;
        triEnabled = value & 4;
        noiseEnabled = value & 8;
        // Disabling clears the counter at once. Enabling loads nothing; the channel stays silent
        // until its length register is written.
        if (!pulse1.enabled) pulse1.length = 0;
        if (!pulse2.enabled) pulse2.length = 0;
        if (!triEnabled) triLength = 0;
        if (!noiseEnabled) noiseLength = 0;
        dmcIRQ = false;
        if (!(value & 0x10)) {
            // Recorded only if a sample was really cut off, since dmcClock uses it to detect the
            // aborted fetch. A byte already in the buffer still plays.
            if (dmcRemaining > 0) dmcEndedAt = cycle;
            dmcRemaining = 0;
        } else if (dmcRemaining == 0) {
            restartSample();
            dmcEnableAt = later;
            // With a full buffer no fetch is due yet; dmcClock asks for it once the buffer is
            // emptied, using dmcEnableAt as the earliest cycle. A sample still running is not
            // restarted.
            if (!dmcBufferFull && host) host->requestDMCFetch(later);
        }
        break;
    case 0x4017:
        // The mode change waits for the reset, when resetFrameCounter reads this value, while the
        // inhibit bit acts immediately.
        fcPendingValue = value;
        fcResetAt = later;
        fcInhibit = value & 0x40;
        if (fcInhibit) frameIRQ = frameFlag = false;
        break;
    default:
        break;
    }
}

uint8_t APU::readStatus(int64_t cycle) {
    // Taken before the flags are cleared, so the read reports the frame flag it then removes. The
    // DMC interrupt is reported but left set.
    uint8_t status = static_cast<uint8_t>((pulse1.length > 0 ? 0x01 : 0) | (pulse2.length > 0 ? 0x02 : 0) |
                                          (triLength > 0 ? 0x04 : 0) | (noiseLength > 0 ? 0x08 : 0) |
                                          (dmcRemaining > 0 ? 0x10 : 0) | (frameFlag ? 0x40 : 0) |
                                          (dmcIRQ ? 0x80 : 0));
    // The line drops at once; the bit is cleared as a put cycle ends, so a read on a get
    // cycle leaves it for the next.
    frameIRQ = false;
    if (cycle & 1) frameIRQClearAt = cycle + 2;
    else frameFlag = false;
    return status;
}

// --- Output ----------------------------------------------------------------------------------

void APU::endFrame(AudioAccumulator& out, float* scratch, int capacity) {
    // Kept for flushFrame, which gets no output of its own; the accumulator must therefore outlive
    // any later flush.
    lastOutput = &out;
    blip.endFrame(frameCycles);
    frameCycles = 0;
    drain(&out, scratch, capacity);
}

// A frame that has not ended by maxFrameClocks (the machine stalled short of vertical
// blank) is closed here, so that no step lands past what the buffer holds.
void APU::flushFrame() {
    blip.endFrame(frameCycles);
    frameCycles = 0;
    drain(lastOutput, flushScratch.data(), static_cast<int>(flushScratch.size()));
}

void APU::drain(AudioAccumulator* out, float* scratch, int capacity) {
    if (capacity <= 0) return;
    for (;;) {
        int64_t n = blip.read(scratch, capacity);
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i) {
            float x = scratch[i];
            // High-pass step: it uses the previous input and output, so both are replaced only
            // afterwards. The filter state carries on across frames, which avoids a jump at the
            // border.
            float y = (x + hp90Out - hp90Prev) * hp90;
            hp90Out = y;
            hp90Prev = x;
            lp14k += (y - lp14k) * lpCoefficient;
            // A filtered 0.5 becomes about 24903; 0.7 would give about 34864 and is held at 32767.
            float sample = std::clamp(lp14k * 1.52f * 32767.0f, -32768.0f, 32767.0f);
            // A NaN passes through clamp and is the one value unequal to itself; it becomes 0
            // because converting it to an integer is undefined. Without an output the samples are
            // still filtered, then dropped.
            if (out) out->push(static_cast<int16_t>(sample == sample ? sample : 0.0f));
        }
    }
}

// --- State -----------------------------------------------------------------------------------

void APU::save(StateWriter& w) const {
    // The order and width of these writes are the state format; readFields must read them in the
    // same sequence.
    for (const Pulse* p : {&pulse1, &pulse2}) {
        w.integer(p->duty);
        w.boolean(p->halt);
        w.boolean(p->constant);
        w.integer(p->volume);
        w.boolean(p->envelopeStart);
        w.integer(p->envelopeDivider);
        w.integer(p->envelopeDecay);
        w.boolean(p->sweepEnabled);
        w.integer(p->sweepPeriod);
        w.boolean(p->sweepNegate);
        w.integer(p->sweepShift);
        w.boolean(p->sweepReload);
        w.integer(p->sweepDivider);
        w.integer(p->timer);
        w.integer(p->counter);
        w.integer(p->step);
        w.integer(p->length);
        w.boolean(p->enabled);
    }
    w.boolean(triControl);
    w.integer(triLinearReload);
    w.integer(triLinear);
    w.boolean(triLinearReloadFlag);
    w.integer(triTimer);
    w.integer(triCounter);
    w.integer(triStep);
    w.integer(triLength);
    w.boolean(triEnabled);
    w.boolean(noiseHalt);
    w.boolean(noiseConstant);
    w.integer(noiseVolume);
    w.boolean(noiseEnvelopeStart);
    w.integer(noiseEnvelopeDivider);
    w.integer(noiseEnvelopeDecay);
    w.boolean(noiseMode);
    w.integer(noisePeriod);
    w.integer(noiseCounter);
    w.integer(noiseShift);
    w.integer(noiseLength);
    w.boolean(noiseEnabled);
    w.boolean(dmcIRQEnabled);
    w.boolean(dmcLoop);
    for (int64_t x : {int64_t(dmcPeriod), int64_t(dmcCounter), int64_t(dmcLevel), int64_t(dmcSampleAddress),
                      int64_t(dmcSampleLength), int64_t(dmcAddress), int64_t(dmcRemaining), int64_t(dmcBuffer)})
        w.integer(x);
    w.boolean(dmcBufferFull);
    w.integer(dmcShift);
    w.integer(dmcBits);
    w.boolean(dmcSilence);
    w.boolean(dmcIRQ);
    w.boolean(fcMode5);
    w.boolean(fcInhibit);
    w.integer(fcCycle);
    w.boolean(frameIRQ);
    w.integer(fcResetAt);
    w.integer(fcPendingValue);
    w.boolean(halfFrameThisCycle);
    w.integer(deferredAddress);
    w.u8(deferredValue);
    w.integer(frameIRQClearAt);
    w.integer(dmcEndedAt);
    w.integer(dmcEnableAt);
    w.boolean(frameFlag);
    w.f32(lastMix);
    w.integer(frameCycles);
    for (float x : {expansionLevel, hp90Prev, hp90Out, hp440Prev, hp440Out, lp14k}) w.f32(x);
    blip.save(w);
}

void APU::load(StateReader& r, int version) {
    if (r.failed()) return;
    // Keep the running state so that a refused one changes nothing.
    StateWriter backup;
    // readFields writes straight into the members, so a failure halfway would leave a mixture of
    // old and new state.
    save(backup);
    if (readFields(r, version)) return;
    r.fail();
    StateReader restore(backup.data);
    // The backup comes from save, so this number must match the layout save writes now; a new
    // version has to change both.
    readFields(restore, 3);
}

bool APU::readFields(StateReader& r, int version) {
    bool ok = true;
    // Refuses the state when a value is out of bounds, yet still returns a value within them, so
    // reading can go on. Fields masked with & are instead cut to size without refusal.
    auto range = [&ok](int64_t v, int64_t low, int64_t high) {
        if (v < low || v > high) ok = false;
        return static_cast<int>(std::clamp(v, low, high));
    };
    for (Pulse* p : {&pulse1, &pulse2}) {
        p->duty = static_cast<int>(r.integer() & 3);
        p->halt = r.boolean();
        p->constant = r.boolean();
        p->volume = range(r.integer(), 0, 15);
        p->envelopeStart = r.boolean();
        p->envelopeDivider = static_cast<int>(r.integer() & 15);
        p->envelopeDecay = range(r.integer(), 0, 15);
        p->sweepEnabled = r.boolean();
        p->sweepPeriod = static_cast<int>(r.integer() & 7);
        p->sweepNegate = r.boolean();
        p->sweepShift = static_cast<int>(r.integer() & 7);
        p->sweepReload = r.boolean();
        p->sweepDivider = static_cast<int>(r.integer() & 7);
        p->timer = static_cast<int>(r.integer() & 0x7FF);
        p->counter = static_cast<int>(r.integer() & 0x7FF);
        p->step = static_cast<int>(r.integer() & 7);
        p->length = static_cast<int>(r.integer() & 0xFF);
        p->enabled = r.boolean();
    }
    triControl = r.boolean();
    triLinearReload = range(r.integer(), 0, 127);
    triLinear = static_cast<int>(r.integer() & 0x7F);
    triLinearReloadFlag = r.boolean();
    triTimer = static_cast<int>(r.integer() & 0x7FF);
    triCounter = static_cast<int>(r.integer() & 0x7FF);
    triStep = static_cast<int>(r.integer() & 31);
    triLength = static_cast<int>(r.integer() & 0xFF);
    triEnabled = r.boolean();
    noiseHalt = r.boolean();
    noiseConstant = r.boolean();
    noiseVolume = static_cast<int>(r.integer() & 15);
    noiseEnvelopeStart = r.boolean();
    noiseEnvelopeDivider = static_cast<int>(r.integer() & 15);
    noiseEnvelopeDecay = static_cast<int>(r.integer() & 15);
    noiseMode = r.boolean();
    // The lower bound of 2 keeps the reload, noisePeriod / 2 - 1, at 0 or more; a 0 here would end
    // in a division by zero in advanceTimer.
    noisePeriod = range(r.integer(), 2, 4068);
    noiseCounter = static_cast<int>(r.integer() & 0xFFF);
    noiseShift = static_cast<int>(r.integer() & 0x7FFF);
    noiseLength = static_cast<int>(r.integer() & 0xFF);
    noiseEnabled = r.boolean();
    dmcIRQEnabled = r.boolean();
    dmcLoop = r.boolean();
    dmcPeriod = range(r.integer(), 2, 428);
    dmcCounter = static_cast<int>(r.integer() & 0x1FF);
    dmcLevel = static_cast<int>(r.integer() & 127);
    dmcSampleAddress = static_cast<int>(r.integer() & 0xFFFF);
    dmcSampleLength = static_cast<int>(r.integer() & 0xFFF);
    dmcAddress = static_cast<int>(r.integer() & 0xFFFF);
    dmcRemaining = static_cast<int>(r.integer() & 0xFFF);
    dmcBuffer = static_cast<uint8_t>(r.integer());
    dmcBufferFull = r.boolean();
    dmcShift = static_cast<uint8_t>(r.integer());
    dmcBits = range(r.integer(), 1, 8);
    dmcSilence = r.boolean();
    dmcIRQ = r.boolean();
    fcMode5 = r.boolean();
    fcInhibit = r.boolean();
    // The limit depends on fcMode5, which therefore has to be read first.
    fcCycle = range(r.integer(), 0, (fcMode5 ? fcStep5 : fcStep4) + 1);
    frameIRQ = r.boolean();
    fcResetAt = r.integer();
    if (fcResetAt < -1) ok = false;
    fcPendingValue = static_cast<uint8_t>(r.integer());
    halfFrameThisCycle = r.boolean();
    deferredAddress = 0;
    deferredValue = 0;
    if (version >= 2) {
        deferredAddress = static_cast<int>(r.integer());
        deferredValue = r.u8();
        // Only 0, meaning nothing is postponed, or a register that write can postpone is accepted.
        switch (deferredAddress) {
        case 0: case 0x4000: case 0x4003: case 0x4004: case 0x4007: case 0x4008: case 0x400B: case 0x400C: case 0x400F:
            break;
        default: ok = false;
        }
    }
    // Older states lack these four fields: the first three get their powerOn values, and the flag
    // follows the interrupt line.
    frameIRQClearAt = version >= 3 ? r.integer() : -1;
    dmcEndedAt = version >= 3 ? r.integer() : -100;
    dmcEnableAt = version >= 3 ? r.integer() : -100;
    frameFlag = version >= 3 ? r.boolean() : frameIRQ;
    // The mix of the five channels and the disk's sound reaches about 1.1; the filters
    // after it stay within a few times that (a step's overshoot, a high-pass's swing).
    lastMix = r.f32Within(0.0f, 2.0f);
    // A frame longer than the buffer holds would have been closed already.
    frameCycles = range(r.integer(), 0, maxFrameClocks);
    expansionLevel = r.f32Within(0.0f, 1.0f);
    hp90Prev = r.f32Within(-4.0f, 4.0f);
    hp90Out = r.f32Within(-4.0f, 4.0f);
    hp440Prev = r.f32Within(-4.0f, 4.0f);
    hp440Out = r.f32Within(-4.0f, 4.0f);
    lp14k = r.f32Within(-4.0f, 4.0f);
    mixDirty = true;
    // Not stored in the state but derived from the position and mode just read.
    fcNextEvent = nextFrameEvent(fcCycle);
    // blip is loaded only once the fields have passed; if it fails too, load puts everything back
    // from the backup.
    if (r.failed() || !ok) return false;
    blip.load(r);
    return r.ok();
}

}  // namespace vantile::nes
