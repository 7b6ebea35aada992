/*
 * Advances the chip one processor cycle at a time and answers its register reads and writes. After
 * each full cycle in stepOnce, quietCycles forecasts how many of the next ones would only count,
 * and step() merely tallies those in `owed`. settle applies the tally, so read, write and the save
 * and load methods call it first; whatever changes the state must also zero `quiet`, because the
 * forecast came from the old registers. Saved state comes in three separate parts: sound,
 * controllers and serial port.
 */
#include "systems/atari/common/Pokey.hpp"

#include <algorithm>
#include <vector>

namespace vantile::atari {

namespace {

// Whole cycles of the four shift registers, one entry per processor cycle, so that skipping ahead
// is only an index move modulo the table length. The lengths are 2^n - 1 because one state of each
// register maps to itself and must never be entered.
struct Polys {
    std::array<uint8_t, 15> poly4{};
    std::array<uint8_t, 31> poly5{};
    std::vector<uint32_t> poly9 = std::vector<uint32_t>(511);
    std::vector<uint32_t> poly17 = std::vector<uint32_t>(131071);
    Polys() {
        // With inverted feedback the stuck state is all ones, so 0 is a valid seed: the table runs
        // 1, 3, 7, 14 and comes back to 0 in its last entry. The two XOR registers below stick at
        // 0 instead and start from all ones.
        uint32_t r = 0;
        for (auto& e : poly4) {
            r = ((r << 1) | (~((r >> 2) ^ (r >> 3)) & 1)) & 0xF;
            e = static_cast<uint8_t>(r);
        }
        r = 0;
        for (auto& e : poly5) {
            r = ((r << 1) | (~((r >> 2) ^ (r >> 4)) & 1)) & 0x1F;
            e = static_cast<uint8_t>(r);
        }
        r = 511;
        for (auto& e : poly9) {
            uint32_t bit = (r ^ (r >> 5)) & 1;
            r = (r >> 1) | (bit << 8);
            e = r;
        }
        r = 0x1FFFF;
        for (auto& e : poly17) {
            uint32_t b7 = ((r >> 8) ^ (r >> 13)) & 1;
            uint32_t b16 = r & 1;
            r = ((r >> 1) & 0xFF7F) | (b7 << 7) | (b16 << 16);
            e = r;
        }
    }
};

const Polys& polys() {
    static const Polys p;
    return p;
}

// v + n reduced below m, for v < m.
int64_t wrapAdd(int64_t v, int64_t n, int64_t m) {
    v += n;
    return v < m ? v : v - m < m ? v - m : v % m;
}

}  // namespace

Pokey::Pokey() { polys(); }

// Returns everything to the member defaults except the host's attachments and seroutByte. The
// fresh object owes nothing, so cycles not yet settled are dropped rather than applied.
void Pokey::reset() {
    uint8_t keep = seroutByte;
    auto serial = std::move(onSerialByte);
    auto kb = std::move(keyboard);
    auto pt = std::move(pots);
    bool hc = hasControllers;
    *this = Pokey();
    seroutByte = keep;
    onSerialByte = std::move(serial);
    keyboard = std::move(kb);
    pots = std::move(pt);
    hasControllers = hc;
}

uint8_t Pokey::read(int reg) {
    settle();
    reg &= 15;
    if (reg == 10) {
        if (audctl & 0x80) return static_cast<uint8_t>(polys().poly9[p9] & 0xFF);
        return static_cast<uint8_t>((polys().poly17[p17] >> 8) & 0xFF);
    }
    if (!hasControllers) return 0xFF;
    switch (reg) {
    // Internally a set bit means that pot has finished. The register shows this inverted, but raw
    // while the chip is held.
    case 8: return (skctl & 3) ? static_cast<uint8_t>(~allpot) : allpot;
    case 9: return kbcode;
    case 11:
    case 12: return 0xFF;
    case 13: return serin;
    case 14: return static_cast<uint8_t>(~irqst);
    case 15: return static_cast<uint8_t>(~skstat);
    default:
        // A finished pot reads its own value, an unfinished one the running count. With a value of
        // 100 the bit sets when potCounter reaches 101, and the read then stays at 100 until the
        // next scan.
        return (allpot >> reg) & 1 ? static_cast<uint8_t>(potValues[reg]) : static_cast<uint8_t>(potCounter & 0xFF);
    }
}

void Pokey::write(int reg, uint8_t value) {
    settle();
    quiet = 0;
    reg &= 15;
    switch (reg) {
    case 0: case 2: case 4: case 6: channels[reg / 2].audf = value; break;
    case 1: case 3: case 5: case 7:
        channels[reg / 2].audc = value;
        rawChanged = true;
        break;
    case 8:
        audctl = value;
        rawChanged = true;
        break;
    case 9:
        for (int c = 0; c < 4; ++c) {
            channels[c].borrowCount = 0;
            reload(c);
            channels[c].output = 0;
            channels[c].filterSample = c < 2 ? 1 : 0;
        }
        rawChanged = true;
        break;
    case 10: skstat &= 0x1F; break;
    case 11:
        if (!held()) potGo();
        break;
    case 13:
        serout = value;
        if (!held()) seroutFull = true;
        break;
    case 14:
        // Disabling an interrupt also drops its pending bit. Bit 3 is kept because it is the live
        // level of an idle serial output, not a latch: irqst 0x48 with value 0 becomes 0x08.
        if (irqst & ~value) irqst = static_cast<uint8_t>((value | 0x08) & irqst);
        irqen = value;
        break;
    case 15: {
        if (value == skctl) break;
        skctl = value;
        if (held()) {
            p4 = p5 = p9 = p17 = 0;
            clockCount = {0, 0, 0};
            irqen = 0;
            irqst = 0x08;
            serinShift = seroutShift = 1;
            seroutFull = false;
            skstat &= static_cast<uint8_t>(~0x22);
        }
        if (!(skctl & 2)) {
            skstat &= static_cast<uint8_t>(~0x04);
            kbdCount = 0;
            kbdState = 0;
        }
        if (!(skctl & 0x30)) serIclk = true;
        if (!(skctl & 0x60)) serOclk = false;
        // With the receiver waiting for a start bit, channels 3 and 4 go back to a full period, so
        // that the bit clock begins in step with the incoming byte once receiveHold ends.
        if ((skctl & 0x10) && !(skstat & 0x02)) {
            for (int c = 2; c < 4; ++c) {
                reload(c);
                channels[c].borrowCount = 0;
            }
        }
        break;
    }
    default: break;
    }
}

// Clocks the channel's output when its borrow lands. Without audc bit 7, a 0 from the 5-bit
// polynomial swallows the clock and the output keeps its level. Otherwise bit 5 means a plain
// toggle and takes precedence over the choice of noise.
void Pokey::process(int c) {
    Channel& ch = channels[c];
    const Polys& p = polys();
    rawChanged = true;
    if (!(ch.audc & 0x80) && !(p.poly5[p5] & 1)) return;
    if (ch.audc & 0x20) ch.output ^= 1;
    else if (ch.audc & 0x40) ch.output = p.poly4[p4] & 1;
    else if (audctl & 0x80) ch.output = p.poly9[p9] & 1;
    else ch.output = p.poly17[p17] & 1;
}

// Chooses which serial directions a channel 4 wrap clocks. In skctl, 0x10 clocks input only, 0x20
// both and 0x40 output only; 0x60 clocks input only here, because stepOnce then takes the output
// clock from channel 2.
void Pokey::channel4Wrap(bool& inEvent, bool& outEvent) {
    if (skctl & 0x30) {
        inEvent = true;
        int b56 = (skctl >> 5) & 3;
        if (b56 == 1 || b56 == 2) outEvent = true;
    } else if (skctl & 0x40) {
        outEvent = true;
    }
}

// Must leave the same state as n calls of stepOnce, which holds only because quietCycles lets no
// wrap, pot step or keyboard step fall among them. While the chip is held nothing counts, and the
// cycles are discarded.
void Pokey::settle() {
    if (owed == 0) return;
    int64_t n = owed;
    owed = 0;
    if (held()) return;
    p4 = wrapAdd(p4, n, 15);
    p5 = wrapAdd(p5, n, 31);
    p9 = wrapAdd(p9, n, 511);
    p17 = wrapAdd(p17, n, 131071);
    int64_t ticks = (audctl & 1) ? (clockCount[2] + n) / 114 : (clockCount[1] + n) / 28;
    clockCount[1] = wrapAdd(clockCount[1], n, 28);
    clockCount[2] = wrapAdd(clockCount[2], n, 114);
    bool receiveHold = (skctl & 0x10) && !(skstat & 0x12);
    if (receiveHold) serIclk = true;
    channels[0].counter += ticks;
    if (!(audctl & 0x10)) channels[1].counter += ticks;
    if (!receiveHold) {
        channels[2].counter += ticks;
        if (!(audctl & 0x08)) channels[3].counter += ticks;
    }
}

// How many coming cycles settle can replace. A pending borrow is tested before held(), since
// stepOnce finishes borrow countdowns even while the chip is held.
int64_t Pokey::quietCycles() const {
    if (rawChanged || (channels[0].borrowCount | channels[1].borrowCount | channels[2].borrowCount |
                       channels[3].borrowCount))
        return 0;
    if (held()) return INT64_MAX / 2;
    if ((audctl & 0x60) || ((skctl & 4) && potCounter < 228)) return 0;
    // Base clock ticks before a counted channel reaches its wrap.
    bool receiveHold = (skctl & 0x10) && !(skstat & 0x12);
    int64_t ticks = 255 - channels[0].counter;
    if (!(audctl & 0x10)) ticks = std::min(ticks, 255 - channels[1].counter);
    if (!receiveHold) {
        ticks = std::min(ticks, 255 - channels[2].counter);
        if (!(audctl & 0x08)) ticks = std::min(ticks, 255 - channels[3].counter);
    }
    // Stops one cycle short of the wrapping tick. A counter at 253 leaves 2 ticks; with
    // clockCount[1] at 5 that is 28 * 3 - 1 - 5 = 78 quiet cycles, and the 79th wraps.
    int64_t n = (audctl & 1) ? 114 * (ticks + 1) - 1 - clockCount[2] : 28 * (ticks + 1) - 1 - clockCount[1];
    // The pots and the keyboard scan move on the 15 kHz clock.
    if (potCounter < 228 || (skctl & 2)) n = std::min(n, 113 - clockCount[2]);
    return std::max<int64_t>(n, 0);
}

bool Pokey::stepCycle() {
    settle();
    bool changed = stepOnce();
    quiet = quietCycles();
    return changed;
}

// Runs one cycle in a fixed order: counting, borrow countdowns, serial clocks, mixing. Counting
// comes first so that a borrow started with delay 1 lands in the same cycle.
bool Pokey::stepOnce() {
    bool inEvent = false, outEvent = false;
    if (!held()) {
        if (++p4 == 15) p4 = 0;
        if (++p5 == 31) p5 = 0;
        if (++p9 == 511) p9 = 0;
        if (++p17 == 131071) p17 = 0;
        bool wrap1 = false, wrap2 = false;
        if (++clockCount[1] == 28) {
            clockCount[1] = 0;
            wrap1 = true;
        }
        if (++clockCount[2] == 114) {
            clockCount[2] = 0;
            wrap2 = true;
        }
        bool base = (audctl & 1) ? wrap2 : wrap1;
        // At the processor clock a delay of 4 lands the borrow three cycles after the wrap, and
        // the period becomes audf + 4: audf 10 gives 14 cycles. Joined channels use 7 with their
        // 16-bit value.
        if (audctl & 0x40) {
            if (count(0, (audctl & 0x10) ? 7 : 4) && (irqen & 1)) irqst |= 1;
        } else if (base) {
            if (count(0, 1) && (irqen & 1)) irqst |= 1;
        }
        // Waiting for a start bit stops channels 3 and 4 and keeps the input clock high, so the
        // first channel 4 wrap after release samples at once, half a bit in.
        bool receiveHold = (skctl & 0x10) && !(skstat & 0x12);
        if (receiveHold) {
            serIclk = true;
        } else if (audctl & 0x20) {
            count(2, (audctl & 0x08) ? 7 : 4);
        } else if (base) {
            count(2, 1);
        }
        if (base) {
            if (!(audctl & 0x10)) {
                int64_t old = channels[1].counter;
                if (count(1, 1) && (irqen & 2)) irqst |= 2;
                if (old == 255 && (skctl & 0x60) == 0x60) outEvent = true;
            }
            if (!receiveHold && !(audctl & 0x08)) {
                int64_t old = channels[3].counter;
                if (count(3, 1) && (irqen & 4)) irqst |= 4;
                if (old == 255) channel4Wrap(inEvent, outEvent);
            }
        }
        if ((wrap2 || (skctl & 4)) && potCounter < 228) stepPot();
        if (wrap2 && (skctl & 2)) stepKeyboard();
    }
    // Borrow countdowns: channel 3, 4, 1, 2.
    static constexpr int order[4] = {2, 3, 0, 1};
    bool pending = (channels[0].borrowCount | channels[1].borrowCount | channels[2].borrowCount |
                    channels[3].borrowCount) != 0;
    // Lower halves come before upper ones so that a borrow passed up lands in the same cycle.
    // Channels 3 and 4 come before 1 and 2 so that the high-pass sample is taken before the
    // sampled output can change.
    for (int c : order) {
        if (!pending) break;
        Channel& ch = channels[c];
        if (ch.borrowCount <= 0 || --ch.borrowCount != 0) continue;
        switch (c) {
        case 2:
            if (!(audctl & 0x08)) {
                reload(2);
            } else {
                // When joined, the low half is not reloaded here but runs on through 256 counts,
                // and its borrow moves the high half. Both reload when the high half's borrow
                // lands: low 40 and high 1 give 41 + 256 = 297 counts.
                Channel& c4 = channels[3];
                if (c4.counter == 255) {
                    c4.counter = 0;
                    channel4Wrap(inEvent, outEvent);
                    if (c4.borrowCount == 0) {
                        c4.borrowCount = 1;
                        if (irqen & 4) irqst |= 4;
                    }
                } else {
                    ++c4.counter;
                }
            }
            process(2);
            channels[0].filterSample = (audctl & 4) ? channels[0].output : 1;
            rawChanged = true;
            break;
        case 3:
            if (audctl & 0x08) reload(2);
            reload(3);
            process(3);
            channels[1].filterSample = (audctl & 2) ? channels[1].output : 1;
            rawChanged = true;
            break;
        case 0:
            if (!(audctl & 0x10)) {
                reload(0);
            } else {
                Channel& c2 = channels[1];
                if (c2.counter == 255) {
                    c2.counter = 0;
                    if ((skctl & 0x60) == 0x60) outEvent = true;
                    if (c2.borrowCount == 0) {
                        c2.borrowCount = 1;
                        if (irqen & 2) irqst |= 2;
                    }
                } else {
                    ++c2.counter;
                }
            }
            process(0);
            break;
        default:
            if (audctl & 0x10) reload(0);
            reload(1);
            process(1);
            break;
        }
    }
    // Each serial clock toggles on an event but acts on one edge only, so a bit takes two events.
    if (inEvent) {
        bool was = serIclk;
        serIclk = !serIclk;
        if (was) processSerin();
    }
    if (outEvent && (seroutFull || !(irqst & 0x08))) {
        bool was = serOclk;
        serOclk = !serOclk;
        if (!was) processSerout();
    }
    if (!rawChanged) return false;
    rawChanged = false;
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const Channel& ch = channels[c];
        // Bit 4 of audc puts the volume out whatever the output does. Each channel has its own
        // nibble: volume 8 on channel 2 adds 0x80.
        if ((ch.audc & 0x10) || ch.output != ch.filterSample) out |= static_cast<uint32_t>(ch.audc & 15) << (4 * c);
    }
    bool changed = out != outRaw;
    outRaw = out;
    return changed;
}

// Samples the pots once, at the start of a scan. A value of 0 or less is finished at once; without
// a callback they end with the timeout at 228.
void Pokey::potGo() {
    potCounter = 0;
    allpot = 0;
    for (int n = 0; n < 8; ++n) {
        if (pots) {
            int v = pots(n);
            potValues[n] = std::clamp(v, 0, 228);
            if (v < 1) allpot |= static_cast<uint8_t>(1 << n);
        } else {
            potValues[n] = 228;
        }
    }
}

void Pokey::stepPot() {
    ++potCounter;
    for (int n = 0; n < 8; ++n)
        if (potValues[n] < potCounter || potCounter >= 228) allpot |= static_cast<uint8_t>(1 << n);
}

// Scans one key code per call, 64 to a round. Bit 0 of the callback's answer is the key at that
// code; bit 1 is a separate line, used only at counts 0, 32 and 48. The states are idle, seen,
// down and perhaps released; with debounce, each move after the first waits until the scan returns
// to the latched code.
void Pokey::stepKeyboard() {
    kbdCount = (kbdCount + 1) & 63;
    if (!keyboard) return;
    uint8_t r = keyboard(static_cast<int>(kbdCount));
    bool line = r & 2;
    if (kbdCount == 0) kbdLatch = static_cast<uint8_t>((kbdLatch & 0x7F) | (line ? 0x80 : 0));
    if (kbdCount == 32) {
        kbdLatch = static_cast<uint8_t>((kbdLatch & 0xBF) | (line ? 0x40 : 0));
        skstat = static_cast<uint8_t>((skstat & ~0x08) | (line ? 0x08 : 0));
    }
    if (kbdCount == 48 && line && (irqen & 0x80)) irqst |= 0x80;
    bool pressed = r & 1;
    bool debounce = skctl & 1;
    bool atLatched = kbdCount == (kbdLatch & 0x3F);
    switch (kbdState) {
    case 0:
        if (pressed) {
            kbdLatch = static_cast<uint8_t>((kbdLatch & 0xC0) | kbdCount);
            kbdState = 1;
        }
        break;
    case 1:
        if (debounce && !atLatched) break;
        if (pressed) {
            kbcode = debounce ? kbdLatch : static_cast<uint8_t>((kbdLatch & 0xC0) | kbdCount);
            skstat |= 0x04;
            if (irqen & 0x40) {
                if (irqst & 0x40) skstat |= 0x44;
                irqst |= 0x40;
            }
            kbdState = 2;
        } else {
            kbdState = 0;
        }
        break;
    case 2:
        if (debounce && !atLatched) break;
        if (!pressed) kbdState = 3;
        break;
    default:
        if (debounce && !atLatched) break;
        if (!pressed) {
            skstat &= static_cast<uint8_t>(~0x04);
            kbdState = 0;
        } else {
            kbdState = 2;
        }
        break;
    }
}

// Sends one bit per call. A loaded word holds a 0 start bit, eight data bits and a 1 stop bit;
// nine shifts bring that top 1 down to bit 0, so the value 1 means empty.
void Pokey::processSerout() {
    if (seroutShift != 1) {
        seroutShift >>= 1;
        if (seroutShift == 1 && onSerialByte) onSerialByte(seroutByte);
        return;
    }
    if (seroutFull) {
        seroutShift = 0x200 | (static_cast<int64_t>(serout) << 1);
        seroutByte = serout;
        seroutFull = false;
        irqst &= static_cast<uint8_t>(~0x08);
        if (irqen & 0x10) irqst |= 0x10;
    } else {
        irqst |= 0x08;
    }
}

// Samples one bit per call, low bit first. A start bit sets the marker 0x200, which eight data
// samples and one stop sample push down to bit 0; the byte then lies in bits 1 to 8 and the stop
// bit in bit 9.
void Pokey::processSerin() {
    if (skstat & 0x02) {
        serinShift = (serinShift >> 1) | ((skstat & 0x10) ? 0 : 0x200);
        if (serinShift & 1) {
            skstat &= static_cast<uint8_t>(~0x02);
            serinReady();
        }
    } else if (skstat & 0x10) {
        serinShift = 0x200;
        skstat |= 0x02;
    }
}

void Pokey::serinReady() {
    if (!(serinShift & 0x200)) skstat |= 0x80;
    serin = static_cast<uint8_t>((serinShift >> 1) & 0xFF);
    // The previous byte's interrupt is still pending, so this records an overrun; serin already
    // holds the new byte.
    if (irqst & 0x20) skstat |= 0x20;
    else if (irqen & 0x20) irqst |= 0x20;
}

// Twenty periods, as each of ten bits takes two wraps. Joined at the processor clock, low 40 and
// high 0 give 20 * (40 + 7) = 940 cycles.
int64_t Pokey::serialByteCycles() const {
    int64_t base = (audctl & 1) ? 114 : 28;
    int64_t f16 = channels[2].audf + 256 * channels[3].audf;
    int64_t p;
    if (audctl & 0x08) p = (audctl & 0x20) ? f16 + 7 : base * (f16 + 1);
    else p = (audctl & 0x20) ? channels[3].audf + 4 : base * (channels[3].audf + 1);
    return p < 21 ? 400 : std::min<int64_t>(20 * p, 40000);
}

void Pokey::save(StateWriter& w) const {
    const_cast<Pokey*>(this)->settle();
    for (const Channel& c : channels) {
        w.u8(c.audf);
        w.u8(c.audc);
        w.integer(c.borrowCount);
        w.integer(c.counter);
        w.u8(c.output);
        w.u8(c.filterSample);
    }
    w.u8(audctl);
    w.u8(skctl);
    for (int64_t c : clockCount) w.integer(c);
    for (int64_t p : {p4, p5, p9, p17}) w.integer(p);
    w.u32(outRaw);
}

// Settles first so that old owed cycles are not added to the loaded counters, then reads into
// locals and commits only if nothing failed. The polynomial positions index tables, so even
// negative ones are brought into range.
void Pokey::load(StateReader& r) {
    settle();
    quiet = 0;
    std::array<Channel, 4> ch{};
    for (Channel& c : ch) {
        c.audf = r.u8();
        c.audc = r.u8();
        c.borrowCount = r.integer();
        c.counter = r.integer();
        c.output = r.u8();
        c.filterSample = r.u8();
        // Counters outside their ranges would never wrap or fire as the chip does.
        if (c.borrowCount < 0 || c.borrowCount > 7 || c.counter < 0 || c.counter > 255 || c.output > 1 ||
            c.filterSample > 1)
            r.fail();
    }
    uint8_t ac = r.u8(), sk = r.u8();
    std::array<int64_t, 3> cc{};
    for (int64_t& c : cc) c = r.integer();
    int64_t q4 = r.integer(), q5 = r.integer(), q9 = r.integer(), q17 = r.integer();
    uint32_t out = r.u32();
    if (cc[1] < 0 || cc[1] > 27 || cc[2] < 0 || cc[2] > 113) r.fail();
    if (r.failed()) return;
    auto mod = [](int64_t v, int64_t m) { return ((v % m) + m) % m; };
    channels = ch;
    audctl = ac;
    skctl = sk;
    clockCount = cc;
    p4 = mod(q4, 15);
    p5 = mod(q5, 31);
    p9 = mod(q9, 511);
    p17 = mod(q17, 131071);
    outRaw = out;
    rawChanged = true;
}

void Pokey::saveControllers(StateWriter& w) const {
    const_cast<Pokey*>(this)->settle();
    for (uint8_t v : {irqen, irqst, skstat, kbcode}) w.u8(v);
    w.integer(kbdCount);
    w.u8(kbdLatch);
    w.integer(kbdState);
    for (int64_t v : potValues) w.integer(v);
    w.integer(potCounter);
    w.u8(allpot);
}

// Odd counts are clamped or wrapped here rather than refused as in load.
void Pokey::loadControllers(StateReader& r) {
    settle();
    quiet = 0;
    uint8_t ie = r.u8(), is = r.u8(), ss = r.u8(), kc = r.u8();
    int64_t cnt = r.integer();
    uint8_t latch = r.u8();
    int64_t state = r.integer();
    std::array<int64_t, 8> pv{};
    for (int64_t& v : pv) v = std::clamp<int64_t>(r.integer(), 0, 228);
    int64_t pc = std::clamp<int64_t>(r.integer(), 0, 228);
    uint8_t ap = r.u8();
    if (r.failed()) return;
    irqen = ie;
    irqst = is;
    skstat = ss;
    kbcode = kc;
    kbdCount = ((cnt % 64) + 64) % 64;
    kbdLatch = latch;
    kbdState = ((state % 4) + 4) % 4;
    potValues = pv;
    potCounter = pc;
    allpot = ap;
}

void Pokey::saveSerial(StateWriter& w) const {
    const_cast<Pokey*>(this)->settle();
    w.u8(serout);
    w.u8(serin);
    w.integer(serinShift);
    w.integer(seroutShift);
    w.boolean(seroutFull);
    w.boolean(serOclk);
    w.boolean(serIclk);
    w.u8(seroutByte);
}

void Pokey::loadSerial(StateReader& r) {
    settle();
    quiet = 0;
    uint8_t so = r.u8(), si = r.u8();
    int64_t is = r.integer(), os = r.integer();
    bool full = r.boolean(), oc = r.boolean(), ic = r.boolean();
    uint8_t b = r.u8();
    if (r.failed()) return;
    // Keeps ten bits and turns 0 into 1, the empty state: an output shifter at 0 would shift on
    // without ever reaching 1.
    auto fix = [](int64_t v) {
        v = ((v % 1024) + 1024) % 1024;
        return v == 0 ? int64_t{1} : v;
    };
    serout = so;
    serin = si;
    serinShift = fix(is);
    seroutShift = fix(os);
    seroutFull = full;
    serOclk = oc;
    serIclk = ic;
    seroutByte = b;
}

}  // namespace vantile::atari
