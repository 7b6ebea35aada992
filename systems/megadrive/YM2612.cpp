/*
 * Emulates an FM sound chip with six channels of four operators, one sample at a time. Register
 * writes are decoded into operator, channel and timer fields, and updateFrequency turns the pitch
 * settings into ready phase increments. On each call sample moves the timers, the LFO and, every
 * third time, the envelopes, then mixes the channels and sends changes of level to the left and
 * right outputs. Those work on times counted from the start of the frame, which endFrame moves
 * forward. The save and load functions share one fixed field order.
 */
#include "systems/megadrive/YM2612.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace vantile::md {

namespace {

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int nearest(double x) { return static_cast<int>(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// Sine, envelope and total level are added as logarithms and made linear once, through exp. 256
// units halve the output, and one envelope step counts as 4 units.
struct Tables {
    std::array<int, 256> logSin{};
    std::array<int, 256> exp{};
    std::array<int, 8> pm{};
    std::array<std::array<int, 8>, 64> eg{};
    Tables() {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < 256; ++i) {
            // A quarter sine as attenuation, taken at the middle of each step so that the sine is
            // never 0 and the logarithm stays finite. Entry 0 is 2137 and entry 255 is 0.
            logSin[i] = nearest(-256.0 * std::log2(std::sin((2 * i + 1) * pi / 1024.0)));
            // The fractional part of a halving, from 2042 at entry 0 down to 1024 at entry 255.
            // Whole halvings are a right shift in operatorOutput.
            exp[i] = nearest(std::pow(2.0, (255 - i) / 256.0) * 1024.0);
        }
        static constexpr double cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
        // Vibrato depth as a frequency ratio less one, in units of 1/65536: 80 cents give 3099.
        for (int p = 0; p < 8; ++p) pm[p] = nearest((std::pow(2.0, cents[p] / 1200.0) - 1) * 65536.0);
        static constexpr int low[4][8] = {
            {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
        // Increment by rate and by place in a cycle of eight updates. From rate 2 to 47 the low
        // two bits of the rate give 4, 5, 6 or 7 moves in eight; the rest of the speed comes from
        // how often stepEnvelope updates.
        for (int r = 0; r < 64; ++r) {
            for (int s = 0; s < 8; ++s) {
                int v = 0;
                if (r < 2) v = 0;
                else if (r < 48) v = low[r & 3][s];
                else if (r < 60) {
                    // From rate 48 the step itself grows. Rate 53 has x = 2 and y = 4, and adds 2
                    // six times and 4 twice in each eight.
                    int x = 1 << ((r - 48) >> 2), y = 2 * x;
                    static constexpr bool pattern[4][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                                           {0, 0, 0, 1, 0, 0, 0, 1},
                                                           {0, 1, 0, 1, 0, 1, 0, 1},
                                                           {0, 1, 1, 1, 0, 1, 1, 1}};
                    v = pattern[r & 3][s] ? y : x;
                } else v = 8;
                eg[r][s] = v;
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;  // thread-safe one-time initialisation
    return t;
}

// Detune by key code for dt 1 to 3, added before the multiplier. Bit 2 of dt is the sign and is
// applied in updateFrequency.
constexpr int detuneRows[3][32] = {
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};
// Samples per LFO step, with 128 steps to a cycle: setting 0 takes 108 * 128 = 13824 samples.
constexpr int lfoPeriods[8] = {108, 77, 71, 67, 62, 44, 8, 5};
// Entry 0 is not reached, since channelOutput skips tremolo for ams 0. The others bring the
// triangle's peak of 126 to 15, 63 and 126.
constexpr int amsShift[4] = {0, 3, 1, 0};
constexpr int slotOfOperatorBit[4] = {0, 2, 1, 3};  // bits 4-7 are OP1..OP4

}  // namespace

const std::array<int, 256>& YM2612::logSin() { return tables().logSin; }
const std::array<int, 256>& YM2612::expTable() { return tables().exp; }
const std::array<int, 8>& YM2612::pmDepth() { return tables().pm; }
int YM2612::egIncrement(int rate, int sub) { return tables().eg[rate & 63][sub & 7]; }
int YM2612::detune(int row, int keyCode) { return (row & 3) == 0 ? 0 : detuneRows[(row & 3) - 1][keyCode & 31]; }

YM2612::YM2612(int64_t frameClocks, double masterClock)
    : left(masterClock, 48000, frameClocks, 4.0, 0.94),
      right(masterClock, 48000, frameClocks, 4.0, 0.94),
      maxFrameClocks(frameClocks) {
    // Builds the shared tables along with the chip and not in the middle of the first sample.
    tables();
    reset();
}

// The output side is left alone: nextSample, frameStartMaster, lastLeft and lastRight keep their
// values, so the next delta still starts from the level last sent.
void YM2612::reset() {
    for (auto& o : ops) o = Operator{};
    for (auto& c : channels) c = Channel{};
    regs.fill(0);
    address = 0;
    fnumLatch.fill(0);
    ch3Fnum.fill(0);
    ch3Block.fill(0);
    ch3Latch = ch3Mode = 0;
    dacEnabled = false;
    dacValue = 0;
    timerA = timerB = timerACounter = timerBCounter = 0;
    timerALoad = timerBLoad = timerAEnable = timerBEnable = timerAOverflow = timerBOverflow = false;
    busyUntil = 0;
    lfoEnabled = false;
    lfoFrequency = lfoCounter = lfoStep = 0;
    egCounter = egDivider = 0;
}

// Writes the register held in address, whose bit 8 selects the second bank of three channels. The
// busy time restarts on each write, even one that is ignored below.
void YM2612::writeData(uint8_t v, int64_t master) {
    busyUntil = master + 1344;
    int a = address & 0x1FF;
    int r = a & 0xFF;
    int port = a > 0xFF ? 1 : 0;
    // Registers below 0x30 act in the first bank only; in the second the write is dropped before
    // it reaches regs.
    if (r < 0x30) {
        if (port == 0) writeGlobal(r, v);
        return;
    }
    regs[a] = v;
    int s = a & 3;
    // A bank has three channels, so a low pair of 3 belongs to none. The value stays in regs and
    // changes nothing else.
    if (s == 3) return;
    int c = s + 3 * port;
    if (r < 0xA0) {
        // Address 0x145 means bank 1, channel 1 + 3 = 4 and slot 1, thus ops[17]. Slots are in
        // register order, where OP3 comes before OP2.
        Operator& o = ops[c * 4 + ((a >> 2) & 3)];
        switch (r & 0xF0) {
        case 0x30: o.dt = (v >> 4) & 7; o.mul = v & 15; break;
        case 0x40: o.tl = v & 0x7F; break;
        case 0x50: o.ks = v >> 6; o.ar = v & 31; break;
        case 0x60: o.am = v & 0x80; o.dr = v & 31; break;
        case 0x70: o.sr = v & 31; break;
        case 0x80: o.sl = v >> 4; o.rr = v & 15; break;
        case 0x90: o.ssg = v & 15; break;
        }
        updateFrequency(c);
        return;
    }
    Channel& ch = channels[c];
    switch (r & 0xFC) {
    case 0xA0:
        // The high bits wait in fnumLatch for this low byte, so 0xA4 has to be written first. With
        // 0x22 latched and 0x69 written, fnum is 0x269 (617) and block is 4.
        ch.fnum = v | (fnumLatch[c] & 7) << 8;
        ch.block = (fnumLatch[c] >> 3) & 7;
        updateFrequency(c);
        break;
    case 0xA4: fnumLatch[c] = v & 0x3F; break;
    case 0xA8:
        if (port == 0) {
            // One latch serves all three extra pitches, whereas fnumLatch has an entry for each
            // channel.
            ch3Fnum[s] = v | (ch3Latch & 7) << 8;
            ch3Block[s] = (ch3Latch >> 3) & 7;
            updateFrequency(2);
        }
        break;
    case 0xAC:
        if (port == 0) ch3Latch = v & 0x3F;
        break;
    case 0xB0:
        ch.algorithm = v & 7;
        ch.feedback = (v >> 3) & 7;
        break;
    case 0xB4:
        ch.left = v & 0x80;
        ch.right = v & 0x40;
        ch.ams = (v >> 4) & 3;
        ch.pms = v & 7;
        break;
    default: break;
    }
}

void YM2612::writeGlobal(int r, uint8_t v) {
    regs[r] = v;
    switch (r) {
    case 0x22:
        lfoEnabled = v & 8;
        lfoFrequency = v & 7;
        // The tremolo triangle is at its peak at step 0, so with the LFO off an operator with am
        // set is still attenuated by the full depth of its channel's ams.
        if (!lfoEnabled) lfoCounter = lfoStep = 0;
        break;
    case 0x24: timerA = (timerA & 3) | v << 2; break;
    case 0x25: timerA = (timerA & 0x3FC) | (v & 3); break;
    case 0x26: timerB = v; break;
    case 0x27: {
        int mode = v >> 6;
        if (mode != ch3Mode) {
            ch3Mode = mode;
            updateFrequency(2);
        }
        // A counter is loaded only when its load bit goes from 0 to 1, so a write that keeps the
        // bit set, say to clear an overflow flag, lets the timer run on. These tests need the old
        // load flags and must come before the assignments below.
        if ((v & 1) && !timerALoad) timerACounter = timerA;
        if ((v & 2) && !timerBLoad) timerBCounter = timerB * 16;
        timerALoad = v & 1;
        timerBLoad = v & 2;
        timerAEnable = v & 4;
        timerBEnable = v & 8;
        if (v & 0x10) timerAOverflow = false;
        if (v & 0x20) timerBOverflow = false;
        break;
    }
    case 0x28: {
        // 0xF5 keys all four operators of channel 1 + 3 = 4. The values 3 and 7 name no channel.
        if ((v & 3) == 3) break;
        int c = (v & 3) + ((v & 4) ? 3 : 0);
        for (int b = 0; b < 4; ++b) {
            int op = c * 4 + slotOfOperatorBit[b];
            bool on = (v >> (4 + b)) & 1;
            // Only a change acts: keying an operator that is already on restarts neither its phase
            // nor its attack.
            if (on && !ops[op].keyOn) keyOnOperator(op);
            else if (!on && ops[op].keyOn) keyOffOperator(op);
            ops[op].keyOn = on;
        }
        break;
    }
    // Centres the byte on 0x80: 0 gives -8192, 0x80 gives 0 and 0xFF gives 8128.
    case 0x2A: dacValue = v * 64 - 8192; break;
    case 0x2B: dacEnabled = v & 0x80; break;
    default: break;
    }
}

// Has to run after a register changes fnum, block, dt, mul or ch3Mode, because the samples use the
// stored increment.
void YM2612::updateFrequency(int c) {
    const Channel& ch = channels[c];
    // In a nonzero ch3Mode, slots 0, 1 and 2 of the third channel take their pitch from 0xA9, 0xA8
    // and 0xAA in turn, while slot 3 keeps the channel's own.
    static constexpr int ch3Entry[3] = {1, 0, 2};
    for (int i = 0; i < 4; ++i) {
        Operator& o = ops[c * 4 + i];
        int f = ch.fnum, b = ch.block;
        if (c == 2 && ch3Mode != 0 && i < 3) {
            f = ch3Fnum[ch3Entry[i]];
            b = ch3Block[ch3Entry[i]];
        }
        int n4 = (f >> 10) & 1;
        int n3 = n4 ? ((f & 0x380) != 0) : ((f & 0x380) == 0x380);
        // The block and two bits drawn from the top of fnum make a key code of 0 to 31. For fnum
        // 617 and block 4, n4 and n3 are 0 and the code is 16.
        o.keyCode = b << 2 | n4 << 1 | n3;
        int32_t d = detune(o.dt & 3, o.keyCode);
        if (o.dt & 4) d = -d;
        int32_t v = ((f << b) >> 1) + d;
        // A negative detune at a very low pitch can go below 0, and the 17-bit mask wraps it: -1
        // becomes 0x1FFFF.
        uint32_t u = static_cast<uint32_t>(v) & 0x1FFFF;
        // A multiplier of 0 means one half. Fnum 617 in block 4 without detune gives 4936 for mul
        // 1 and 2468 for mul 0.
        o.increment = o.mul ? (u * static_cast<uint32_t>(o.mul)) & 0xFFFFF : u >> 1;
    }
}

// The attack starts from the attenuation the operator has now, which is not reset to silence. The
// caller updates keyOn.
void YM2612::keyOnOperator(int op) {
    Operator& o = ops[op];
    o.phase = 0;
    o.ssgInverted = false;
    o.stage = 0;
    // stepEnvelope moves an attack only up to rate 61, so faster ones reach full level here. An ar
    // of 31 gives 62 by itself.
    if (o.ar != 0 && 2 * o.ar + ksr(o) >= 62) {
        o.envelope = 0;
        o.stage = 1;
    }
}

void YM2612::keyOffOperator(int op) {
    Operator& o = ops[op];
    // While SSG-EG mirrors the output, the stored envelope is not the level heard. Release is not
    // mirrored, so the mirrored value is stored to avoid a jump: 100 becomes 412. This needs
    // ssgInverted before it is cleared.
    if ((o.ssg & 8) && (((o.ssg & 4) != 0) != o.ssgInverted)) o.envelope = (512 - o.envelope) & 0x3FF;
    o.ssgInverted = false;
    o.stage = 3;
}

// Keys the third channel on and off within one sample. Operators not held get a new phase and, if
// their attack is instant, full level; then all four go into release.
void YM2612::csmKey() {
    for (int i = 0; i < 4; ++i) {
        Operator& o = ops[8 + i];
        if (!o.keyOn) {
            o.phase = 0;
            o.ssgInverted = false;
            if (o.ar != 0 && 2 * o.ar + ksr(o) >= 62) o.envelope = 0;
        }
        keyOffOperator(8 + i);
        // Cleared for held operators too, so the next key-on through 0x28 counts as a change
        // again.
        o.keyOn = false;
    }
}

// One envelope clock for one operator. Stages are 0 attack, 1 decay, 2 sustain and 3 release;
// envelope is an attenuation, with 0 the loudest.
void YM2612::stepEnvelope(int op) {
    Operator& o = ops[op];
    // A released operator at full attenuation without SSG-EG stays as it is.
    if (o.stage == 3 && o.envelope == 0x3FF && !(o.ssg & 8)) return;
    int k = ksr(o);
    int rate;
    switch (o.stage) {
    case 0: rate = o.ar ? std::min(63, 2 * o.ar + k) : 0; break;
    case 1: rate = o.dr ? std::min(63, 2 * o.dr + k) : 0; break;
    case 2: rate = o.sr ? std::min(63, 2 * o.sr + k) : 0; break;
    // The added 2 keeps the release rate above 0, whereas a rate register of 0 stops the other
    // stages.
    default: rate = std::min(63, 4 * o.rr + 2 + k); break;
    }
    // In SSG-EG mode reaching 0x200 ends a cycle. Bit 0 of ssg stops there instead of repeating,
    // and bit 1 makes repeated cycles alternate between plain and mirrored.
    if ((o.ssg & 8) && o.stage != 0 && o.envelope >= 0x200) {
        if (o.ssg & 1) {
            if (o.ssg & 2) o.ssgInverted = true;
            if (o.stage != 3) o.envelope = 0x3FF;
        } else if (o.stage != 3) {
            if (o.ssg & 2) o.ssgInverted = !o.ssgInverted;
            else o.phase = 0;
            o.stage = 0;
            // The stage has just gone back to attack, so the rate chosen above no longer fits.
            rate = o.ar ? std::min(63, 2 * o.ar + k) : 0;
            if (rate >= 62) {
                o.envelope = 0;
                o.stage = 1;
            }
        }
    }
    if (rate > 0) {
        // Slow rates update once in 2^shift envelope clocks: rate 20 has shift 6 and updates every
        // 64 clocks, with increments of 0 and 1 by turns. The next three counter bits pick the
        // place in the cycle of eight.
        int shift = rate < 48 ? 11 - (rate >> 2) : 0;
        if ((egCounter & ((1 << shift) - 1)) == 0) {
            int inc = egIncrement(rate, (egCounter >> shift) & 7);
            if (o.stage == 0) {
                if (rate <= 61 && inc >= 1) {
                    // The step shrinks with the attenuation, which curves the attack: with inc 1,
                    // 1023 falls to 959 but 10 only to 9. The shift rounds down, so each move is
                    // at least 1 and the attack reaches 0.
                    o.envelope += (inc * (-o.envelope - 1)) >> 4;
                    if (o.envelope <= 0) {
                        o.envelope = 0;
                        o.stage = 1;
                    }
                }
            } else {
                int step = inc;
                // SSG-EG decays four times as fast and stops at 0x200, where the test above takes
                // over.
                if (o.ssg & 8) step = o.envelope < 0x200 ? 4 * inc : 0;
                o.envelope = std::min(0x3FF, o.envelope + step);
                if (o.envelope == 0x3FF && o.stage == 1) o.stage = 2;
            }
        }
    }
    // An attack that begins at full level would otherwise wait for its next update, and with ar 0
    // it would stay in stage 0.
    if (o.stage == 0 && o.envelope == 0) o.stage = 1;
    if (o.stage == 1) {
        // Setting 15 means 31 * 32 = 992 and not 480. With sl 0 decay passes to sustain at once.
        int level = o.sl == 15 ? 992 : o.sl * 32;
        if (o.envelope >= level) o.stage = 2;
    }
}

uint32_t YM2612::effectiveIncrement(const Channel& ch, uint32_t inc) const {
    if (ch.pms == 0 || !lfoEnabled) return inc;
    // A triangle from 0 to 32, down to -32 and back. The divisor is 32 * 65536, so the peak
    // applies the whole pmDepth ratio: an increment of 10000 at depth 3099 becomes 10472.
    int t = lfoStep < 32 ? lfoStep : lfoStep < 96 ? 64 - lfoStep : lfoStep - 128;
    int64_t v = int64_t{inc} + (int64_t{t} * inc * pmDepth()[ch.pms]) / 2097152;
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

int YM2612::operatorOutput(Operator& o, int m, int am, uint32_t inc) {
    // The top ten bits of the phase cover one wave in 1024 steps. Modulation may push p below 0 or
    // past the end, and the masks below wrap it. The phase is read before it advances, so an
    // operator must run once per sample.
    int p = m + static_cast<int>(o.phase >> 10);
    o.phase = (o.phase + inc) & 0xFFFFF;
    int e = o.envelope;
    if ((o.ssg & 8) && o.stage != 3 && (((o.ssg & 4) != 0) != o.ssgInverted)) e = (512 - e) & 0x3FF;
    int a = std::min(1023, e + o.tl * 8 + (o.am ? am : 0));
    // Bit 8 reads the quarter sine backwards and bit 9 makes the result negative.
    int q = (p & 0x100) ? 255 - (p & 0xFF) : (p & 0xFF);
    int L = logSin()[q] + a * 4;
    // The upper bits of L are whole halvings. The sine's peak without attenuation gives 2042 * 4 =
    // 8168, and 64 envelope steps more give 4084. After 13 halvings nothing is left.
    int mag = (L >> 8) < 13 ? (expTable()[L & 0xFF] * 4) >> (L >> 8) : 0;
    o.output = (p & 0x200) ? -mag : mag;
    return o.output;
}

// Tremolo is left out because it can only attenuate further, so an operator found silent here is
// silent with it too.
bool YM2612::silent(const Operator& o) {
    int e = o.envelope;
    if ((o.ssg & 8) && o.stage != 3 && (((o.ssg & 4) != 0) != o.ssgInverted)) e = (512 - e) & 0x3FF;
    return e + o.tl * 8 >= 832;
}

int YM2612::channelOutput(int c) {
    Channel& ch = channels[c];
    Operator* o = &ops[c * 4];
    int am = 0;
    if (ch.ams) {
        int tri = lfoStep < 64 ? 126 - 2 * lfoStep : 2 * (lfoStep - 64);
        am = tri >> amsShift[ch.ams];
    }
    // With every operator attenuated past the last audible step (832, where the
    // exponent reaches 13 even at the sine's peak) the channel is silent whatever the
    // modulation: only the phases move.
    if (silent(o[0]) && silent(o[1]) && silent(o[2]) && silent(o[3])) {
        for (int i = 0; i < 4; ++i) {
            o[i].phase = (o[i].phase + effectiveIncrement(ch, o[i].increment)) & 0xFFFFF;
            o[i].output = 0;
        }
        // The feedback history moves on as well, leaving what the full path would have left with
        // an output of 0.
        ch.feedback2 = ch.feedback1;
        ch.feedback1 = 0;
        return 0;
    }
    // Feedback uses OP1's last two outputs. At setting 7 two outputs of 8168 give 16336 >> 3 =
    // 2042 phase steps, about two waves.
    int fb = ch.feedback ? (ch.feedback1 + ch.feedback2) >> (10 - ch.feedback) : 0;
    // Slots 0, 2, 1, 3 are OP1, OP2, OP3, OP4.
    int op1 = operatorOutput(o[0], fb, am, effectiveIncrement(ch, o[0].increment));
    ch.feedback2 = ch.feedback1;
    ch.feedback1 = op1;
    auto run = [&](int slot, int m) { return operatorOutput(o[slot], m, am, effectiveIncrement(ch, o[slot].increment)); };
    int op2, op3, op4, out;
    // Each case runs a modulator before the operator it feeds, and runs all of them so that their
    // phases advance. A full output of 8168, halved, shifts the phase by 4084 steps, nearly four
    // waves.
    switch (ch.algorithm) {
    case 0: op2 = run(2, op1 >> 1); op3 = run(1, op2 >> 1); op4 = run(3, op3 >> 1); out = op4; break;
    case 1: op2 = run(2, 0); op3 = run(1, (op1 + op2) >> 1); op4 = run(3, op3 >> 1); out = op4; break;
    case 2: op2 = run(2, 0); op3 = run(1, op2 >> 1); op4 = run(3, (op1 + op3) >> 1); out = op4; break;
    case 3: op2 = run(2, op1 >> 1); op3 = run(1, 0); op4 = run(3, (op2 + op3) >> 1); out = op4; break;
    case 4: op2 = run(2, op1 >> 1); op3 = run(1, 0); op4 = run(3, op3 >> 1); out = op2 + op4; break;
    case 5: op2 = run(2, op1 >> 1); op3 = run(1, op1 >> 1); op4 = run(3, op1 >> 1); out = op2 + op3 + op4; break;
    case 6: op2 = run(2, op1 >> 1); op3 = run(1, 0); op4 = run(3, 0); out = op2 + op3 + op4; break;
    default: op2 = run(2, 0); op3 = run(1, 0); op4 = run(3, 0); out = op1 + op2 + op3 + op4; break;
    }
    // Four operators at full level could add up to 32672.
    return std::clamp(out, -8192, 8191);
}

void YM2612::sample(int64_t master) {
    // Counters run upwards: timer A lasts 1024 - timerA samples and timer B (256 - timerB) * 16.
    // The enable bits govern only the overflow flags; reloading and csmKey go on without them.
    if (timerALoad && ++timerACounter >= 1024) {
        timerACounter = timerA;
        if (timerAEnable) timerAOverflow = true;
        if (ch3Mode == 2) csmKey();
    }
    if (timerBLoad && ++timerBCounter >= 4096) {
        timerBCounter = timerB * 16;
        if (timerBEnable) timerBOverflow = true;
    }
    // The test is >= because a change to a shorter period can leave the counter already past it.
    if (lfoEnabled && ++lfoCounter >= lfoPeriods[lfoFrequency]) {
        lfoCounter = 0;
        lfoStep = (lfoStep + 1) & 127;
    }
    if (++egDivider >= 3) {
        egDivider = 0;
        egCounter = (egCounter + 1) & 0xFFF;
        for (int i = 0; i < 24; ++i) stepEnvelope(i);
    }
    int64_t sumL = 0, sumR = 0;
    for (int c = 0; c < 6; ++c) {
        int o = (c == 5 && dacEnabled) ? dacValue >> 5 : channelOutput(c) >> 5;
        // Each channel is pushed 4 away from 0, and a muted side still gets that 4 with the
        // channel's sign: -1 becomes -5, or -4 where muted.
        int v = o >= 0 ? o + 4 : o - 4;
        int side = v >= 0 ? 4 : -4;
        sumL += channels[c].left ? v : side;
        sumR += channels[c].right ? v : side;
    }
    int64_t t = master - frameStartMaster;
    // The outputs take changes of level, so a steady sum adds nothing.
    if (sumL != lastLeft) {
        left.addDelta(t, static_cast<float>(sumL - lastLeft) * volume * 8);
        lastLeft = sumL;
    }
    if (sumR != lastRight) {
        right.addDelta(t, static_cast<float>(sumR - lastRight) * volume * 8);
        lastRight = sumR;
    }
}

// catchUp comes first, while times still count from the old frame start, and frameStartMaster
// moves last.
void YM2612::endFrame(int64_t master) {
    catchUp(master);
    left.endFrame(master - frameStartMaster);
    right.endFrame(master - frameStartMaster);
    frameStartMaster = master;
}

// ---- State

namespace {
// An operator's or a channel's fields as the writer's integers (8 bytes), 32-bit words
// and booleans (1 byte) would lay them out, little-endian, gathered and written as one
// record: the state is saved for every load (the snapshot a refused state goes back
// to), and a call of the writer for each of the chip's 500 fields was much of that.
// The byte order is the writer's: a little-endian host stores each value as it is, with
// no loop per byte (traced per byte in the fuzz build, the same for every state).
struct Record {
    // An operator takes 123 bytes and a channel 66. put does not check the room, so a longer
    // record needs a larger array.
    std::array<uint8_t, 128> bytes{};
    size_t size = 0;
    template <typename U>
    void put(U v) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes.data() + size, &v, sizeof(U));
        } else {
            for (size_t i = 0; i < sizeof(U); ++i) bytes[size + i] = uint8_t(v >> (8 * i));
        }
        size += sizeof(U);
    }
    void integer(int64_t v) { put(uint64_t(v)); }
    void u32(uint32_t v) { put(v); }
    void boolean(bool v) { put(uint8_t(v ? 1 : 0)); }
};
// The reading side, over a record's bytes viewed in the state (null: the reader failed,
// and every value reads as 0).
struct RecordReader {
    const uint8_t* at;
    template <typename U>
    U get() {
        if (!at) return 0;
        U v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, at, sizeof(U));
        } else {
            for (size_t i = 0; i < sizeof(U); ++i) v |= U(U(at[i]) << (8 * i));
        }
        at += sizeof(U);
        return v;
    }
    int64_t integer() { return int64_t(get<uint64_t>()); }
    uint32_t u32() { return get<uint32_t>(); }
    bool boolean() { return get<uint8_t>() != 0; }
};
// Must equal what save puts into each record, or load would take the fields that follow from the
// wrong place.
constexpr int64_t operatorBytes = 14 * 8 + 2 * 4 + 3, channelBytes = 8 * 8 + 2;
}  // namespace

// load reads in exactly this order, so a field added here needs its counterpart there.
void YM2612::save(StateWriter& w) const {
    for (const Operator& o : ops) {
        Record x;
        x.integer(o.dt); x.integer(o.mul); x.integer(o.tl); x.integer(o.ks); x.integer(o.ar);
        x.boolean(o.am);
        x.integer(o.dr); x.integer(o.sr); x.integer(o.sl); x.integer(o.rr); x.integer(o.ssg);
        x.u32(o.phase); x.u32(o.increment);
        x.integer(o.keyCode); x.integer(o.envelope); x.integer(o.stage);
        x.boolean(o.keyOn); x.boolean(o.ssgInverted);
        x.integer(o.output);
        w.raw(x.bytes.data(), x.size);
    }
    for (const Channel& c : channels) {
        Record x;
        x.integer(c.fnum); x.integer(c.block); x.integer(c.algorithm); x.integer(c.feedback);
        x.boolean(c.left); x.boolean(c.right);
        x.integer(c.ams); x.integer(c.pms); x.integer(c.feedback1); x.integer(c.feedback2);
        w.raw(x.bytes.data(), x.size);
    }
    w.array(std::span<const uint8_t>(regs));
    w.integer(address);
    auto i32s = [&](auto& a) {
        std::vector<int32_t> v(a.begin(), a.end());
        w.array(v);
    };
    i32s(fnumLatch);
    i32s(ch3Fnum);
    i32s(ch3Block);
    w.integer(ch3Latch); w.integer(ch3Mode);
    w.boolean(dacEnabled);
    w.integer(dacValue); w.integer(timerA); w.integer(timerB); w.integer(timerACounter); w.integer(timerBCounter);
    w.boolean(timerALoad); w.boolean(timerBLoad); w.boolean(timerAEnable); w.boolean(timerBEnable);
    w.boolean(timerAOverflow); w.boolean(timerBOverflow);
    w.integer(busyUntil);
    w.boolean(lfoEnabled);
    w.integer(lfoFrequency); w.integer(lfoCounter); w.integer(lfoStep); w.integer(egCounter); w.integer(egDivider);
    w.integer(nextSample); w.integer(frameStartMaster); w.integer(lastLeft); w.integer(lastRight);
    left.save(w);
    right.save(w);
}

namespace {
// Reads an integer and fails the reader when it lies outside lo..hi.
int64_t ranged(StateReader& r, int64_t lo, int64_t hi) {
    int64_t v = r.integer();
    if (v < lo || v > hi) r.fail();
    // After a failure, here or earlier, the caller gets lo, so later sums still work on values in
    // range.
    return r.failed() ? lo : v;
}
}  // namespace

void YM2612::load(StateReader& r) {
    // Each operator's and channel's record viewed whole, then its fields taken from it.
    bool bad = false;
    // Notes a bad field in one flag, and the reader is failed once after all the records.
    auto within = [&bad](int64_t v, int64_t lo, int64_t hi) {
        const bool outside = v < lo || v > hi;
        bad = bad || outside;
        return int(outside ? lo : v);
    };
    std::array<Operator, 24> o{};
    for (Operator& x : o) {
        RecordReader f{r.view(operatorBytes)};
        x.dt = within(f.integer(), 0, 7); x.mul = within(f.integer(), 0, 15); x.tl = within(f.integer(), 0, 127);
        x.ks = within(f.integer(), 0, 3); x.ar = within(f.integer(), 0, 31);
        x.am = f.boolean();
        x.dr = within(f.integer(), 0, 31); x.sr = within(f.integer(), 0, 31); x.sl = within(f.integer(), 0, 15);
        x.rr = within(f.integer(), 0, 15); x.ssg = within(f.integer(), 0, 15);
        x.phase = f.u32(); x.increment = f.u32();
        bad = bad || x.phase > 0xFFFFF || x.increment > 0xFFFFF;
        x.keyCode = within(f.integer(), 0, 31); x.envelope = within(f.integer(), 0, 1023);
        x.stage = within(f.integer(), 0, 3);
        x.keyOn = f.boolean(); x.ssgInverted = f.boolean();
        x.output = within(f.integer(), -8192, 8191);
    }
    std::array<Channel, 6> ch{};
    for (Channel& c : ch) {
        RecordReader f{r.view(channelBytes)};
        c.fnum = within(f.integer(), 0, 2047); c.block = within(f.integer(), 0, 7);
        c.algorithm = within(f.integer(), 0, 7); c.feedback = within(f.integer(), 0, 7);
        c.left = f.boolean(); c.right = f.boolean();
        c.ams = within(f.integer(), 0, 3); c.pms = within(f.integer(), 0, 7);
        c.feedback1 = within(f.integer(), -8192, 8191); c.feedback2 = within(f.integer(), -8192, 8191);
    }
    if (bad) r.fail();
    auto rg = r.array<uint8_t>();
    // Sizes must match the members exactly, because the copies below write as many elements as
    // were read.
    if (rg.size() != 512) r.fail();
    int64_t addr = ranged(r, 0, 0x1FF);
    auto fl = r.array<int32_t>();
    auto cf = r.array<int32_t>();
    auto cb = r.array<int32_t>();
    if (fl.size() != 6 || cf.size() != 3 || cb.size() != 3) r.fail();
    for (int32_t v : fl) if (v < 0 || v > 63) r.fail();
    for (int32_t v : cf) if (v < 0 || v > 2047) r.fail();
    for (int32_t v : cb) if (v < 0 || v > 7) r.fail();
    int64_t latch = ranged(r, 0, 63), mode = ranged(r, 0, 3);
    bool dacOn = r.boolean();
    // 8128 is the most register 0x2A can give: 255 * 64 - 8192.
    int64_t dac = ranged(r, -8192, 8128);
    int64_t ta = ranged(r, 0, 1023), tb = ranged(r, 0, 255), tac = ranged(r, 0, 1023), tbc = ranged(r, 0, 4095);
    bool flags[6];
    for (bool& f : flags) f = r.boolean();
    // Keeps the clock figures far from the ends of int64_t, so the sums in the timeline test
    // cannot overflow.
    constexpr int64_t limit = int64_t{1} << 60;
    int64_t busy = ranged(r, -limit, limit);
    bool lfoOn = r.boolean();
    int64_t lf = ranged(r, 0, 7), lc = ranged(r, 0, 107), ls = ranged(r, 0, 127);
    int64_t ec = ranged(r, 0, 4095), ed = ranged(r, 0, 2);
    int64_t next = ranged(r, 0, limit), start = ranged(r, 0, limit);
    // Wider than sample can reach: six channels of at most 260 make 1560 either way.
    int64_t ll = ranged(r, -4096, 4096), lr = ranged(r, -4096, 4096);
    if (r.failed()) return;
    // The next sample is due within one sample period of the frame's timeline.
    if (next < start - samplePeriod || next > start + maxFrameClocks + samplePeriod) {
        r.fail();
        return;
    }
    left.load(r);
    right.load(r);
    if (r.failed()) return;
    ops = o;
    channels = ch;
    std::copy(rg.begin(), rg.end(), regs.begin());
    address = int(addr);
    std::copy(fl.begin(), fl.end(), fnumLatch.begin());
    std::copy(cf.begin(), cf.end(), ch3Fnum.begin());
    std::copy(cb.begin(), cb.end(), ch3Block.begin());
    ch3Latch = int(latch);
    ch3Mode = int(mode);
    dacEnabled = dacOn;
    dacValue = int(dac);
    timerA = int(ta); timerB = int(tb); timerACounter = int(tac); timerBCounter = int(tbc);
    timerALoad = flags[0]; timerBLoad = flags[1]; timerAEnable = flags[2]; timerBEnable = flags[3];
    timerAOverflow = flags[4]; timerBOverflow = flags[5];
    busyUntil = busy;
    lfoEnabled = lfoOn;
    lfoFrequency = int(lf); lfoCounter = int(lc); lfoStep = int(ls);
    egCounter = int(ec); egDivider = int(ed);
    nextSample = next;
    frameStartMaster = start;
    lastLeft = ll;
    lastRight = lr;
}

}  // namespace vantile::md
