// The 2600's TIA: the clock-by-clock picture with its span fast paths (horizontal blank
// and visible spans with the writes that fall inside them), object motion, the delayed
// write queue, the registers and the saved state. One file because the spans must act
// exactly as the clocks do and share the object and queue steps.
#include "systems/atari/a2600/TIA.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::atari2600 {

namespace {

// An unset variable gives the caller's default. Otherwise exactly "0" means off and other text
// means on, so "false" also switches a quirk on.
bool envOn(const char* name, bool absent) {
    const char* v = std::getenv(name);
    if (!v) return absent;
    return std::strcmp(v, "0") != 0;
}

// Collision latches for every set of objects on: P0 1, M0 2, P1 4, M1 8, BL 16, PF 32.
const std::array<uint16_t, 64>& collisionTable() {
    // Entry i has bit b set when both objects of pair b are in i. The pair order fixes the latch
    // bit numbers that TIA::read looks up in bit7 and bit6, so the three tables must change
    // together. Example: P0 and M0 give i = 3, which matches only pair 1, so the entry is 2 and
    // read shows it as D6 of address 0.
    static const std::array<uint16_t, 64> table = [] {
        enum { P0 = 1, M0 = 2, P1 = 4, M1 = 8, BL = 16, PF = 32 };
        const int pairs[15][2] = {{M0, P1}, {M0, P0}, {M1, P0}, {M1, P1}, {P0, PF}, {P0, BL}, {P1, PF}, {P1, BL},
                                  {M0, PF}, {M0, BL}, {M1, PF}, {M1, BL}, {BL, PF}, {P0, P1}, {M0, M1}};
        std::array<uint16_t, 64> t{};
        for (int i = 0; i < 64; ++i)
            for (int b = 0; b < 15; ++b)
                if ((i & pairs[b][0]) && (i & pairs[b][1])) t[i] |= static_cast<uint16_t>(1 << b);
        return t;
    }();
    return table;
}

// Each byte with its bits in reverse order.
constexpr std::array<uint8_t, 256> rev8 = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) t[i] |= static_cast<uint8_t>(0x80 >> b);
    return t;
}();

// The 20 playfield bits in reverse order, for the mirrored right half.
uint32_t reverse20(uint32_t v) {
    // Bit n moves to bit 19 - n. The low byte lands in bits 12 to 19, the middle byte in 4 to 11,
    // and the top nibble, which rev8 leaves in the high half of its byte, is shifted down to 0 to
    // 3. Example: v = 1 gives 0x80 << 12, which is bit 19.
    return (uint32_t{rev8[v & 0xFF]} << 12) | (uint32_t{rev8[(v >> 8) & 0xFF]} << 4) | (rev8[(v >> 16) & 0xF] >> 4);
}

}  // namespace

std::optional<TIATrace> TIATrace::parse(const char* value) {
    if (!value) return std::nullopt;
    auto number = [](const std::string& t) -> std::optional<int64_t> {
        if (t.empty()) return std::nullopt;
        char* end = nullptr;
        long long v = std::strtoll(t.c_str(), &end, 10);
        if (*end) return std::nullopt;
        return v;
    };
    std::string v(value);
    size_t comma = v.find(',');
    if (comma == std::string::npos || v.find(',', comma + 1) != std::string::npos) return std::nullopt;
    auto f = number(v.substr(0, comma));
    if (!f) return std::nullopt;
    TIATrace t;
    t.frame = *f;
    std::string range = v.substr(comma + 1);
    std::optional<int64_t> a, b;
    for (size_t start = 0;;) {
        size_t dash = range.find('-', start);
        // Pieces that are not whole numbers are skipped. The first good one sets the start and the
        // latest good one the end, so "10-20-30" gives 10 to 30. As the dash is always a separator
        // here, line numbers cannot be negative.
        if (auto n = number(range.substr(start, dash == std::string::npos ? std::string::npos : dash - start))) {
            if (!a) a = n;
            b = n;
        }
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (a) {
        t.first = *a;
        t.last = *b;
    }
    return t;
}

const char* TIA::registerName(int address) {
    static const char* const names[64] = {
        "VSYNC", "VBLANK", "WSYNC", "RSYNC", "NUSIZ0", "NUSIZ1", "COLUP0", "COLUP1", "COLUPF", "COLUBK",
        "CTRLPF", "REFP0", "REFP1", "PF0", "PF1", "PF2", "RESP0", "RESP1", "RESM0", "RESM1", "RESBL", "AUDC0",
        "AUDC1", "AUDF0", "AUDF1", "AUDV0", "AUDV1", "GRP0", "GRP1", "ENAM0", "ENAM1", "ENABL", "HMP0", "HMP1",
        "HMM0", "HMM1", "HMBL", "VDELP0", "VDELP1", "VDELBL", "RESMP0", "RESMP1", "HMOVE", "HMCLR", "CXCLR",
        "2D", "2E", "2F", "30", "31", "32", "33", "34", "35", "36", "37", "38", "39", "3A", "3B", "3C", "3D",
        "3E", "3F"};
    return names[address & 63];
}

const TIAQuirks& TIAQuirks::get() {
    // Read once per process, so changing the environment later has no effect. The values are
    // positional and must follow the field order of TIAQuirks. Only the RESMP release quirk is on
    // when its variable is unset.
    static const TIAQuirks q{envOn("TIA_LATE", false), envOn("TIA_MISSILE_V1", false),
                             envOn("TIA_RESMP_RELEASE", true), envOn("TIA_RESMP_CONT", false),
                             std::getenv("ATARI2600_DEBUG") != nullptr};
    return q;
}

TIA::TIA(const uint32_t* palette_, int frameRows, atari::TIAAudio& audio_, Paddles& paddles_)
    : audio(audio_), palette(palette_), frame(static_cast<size_t>(frameRows) * 160, 0xFF000000u),
      frameCapacityRows(frameRows), windowHeight(frameRows), paddles(paddles_),
      trace(TIATrace::parse(std::getenv("ATARI2600_TRACE_TIA"))), quirks(TIAQuirks::get()) {
    // Builds the shared table now, so that the first collision does not pay for it during
    // emulation.
    collisionTable();
    reset();
}

// Puts the chip in its power-on state at the start of a blanked line, outside any frame. The
// window position and height, framesSeen and potReads are left alone, so a reset neither moves the
// picture nor restarts the frame numbering that the trace uses.
void TIA::reset() {
    hctr = 0;
    hblank = true;
    extendedHblank = rdyLow = movementInProgress = false;
    xDelta = movementClock = 0;
    p0 = {};
    p1 = {};
    m0 = {};
    m1 = {};
    bl = {};
    pfBits = 0;
    pfReflect = pfReflectActive = pfOutput = scoreMode = pfPriority = false;
    pfX = colP0 = colP1 = colPF = colBK = 0;
    collisions = 0;
    collisionUpdateRequired = vsync = vblank = inFrame = lineUnblanked = frameReady = false;
    frameLine = 0;
    row = -1;
    rowBase = nullptr;
    nextRow = linesThisFrame = lastFrameLines = 0;
    activeFirst = activeLast = lastActiveFirst = lastActiveLast = -1;
    clocks = 0;
    queueCount.fill(0);
    // 0xFF marks a register with no entry in the queue. It has to be set along with the zeroed
    // slot counts, because enqueue trusts a pending slot number and searches that slot.
    queuePending.fill(0xFF);
    queueIndex = queueBusy = 0;
    fire = {false, false};
    inputLatchEnabled = false;
    inputLatch = {true, true};
    paddleDump = false;
    std::fill(frame.begin(), frame.end(), 0xFF000000u);
    audio.reset();
    audioOwed = 0;
    lineOn.fill(0);
    deferredHead = deferredCount = 0;
    // No row is assumed to be black already, so the next frame end clears every row the frame did
    // not reach.
    blackFrom = INT64_MAX;
}

// Empties one slot of the delay queue in stored order. Slot s owns cells s * 6 to s * 6 + 5.
// Resetting queuePending for each register keeps it in step with the counts; a stale slot number
// would send a later enqueue looking for an entry that is gone.
void TIA::applySlot(int s) {
    int64_t n = queueCount[s];
    queueCount[s] = 0;
    queueBusy -= n;
    for (int j = 0; j < n; ++j) {
        uint8_t reg = queueAddress[s * 6 + j];
        queuePending[reg] = 0xFF;
        applyDelayed(reg, queueValue[s * 6 + j]);
    }
}

// One colour clock in the exact order that run's spans must reproduce: due writes, motion pulse,
// picture, collisions, line end, audio.
void TIA::clock() {
    if (queueBusy == 0) {
        queueIndex = (queueIndex + 1) & 7;
    } else {
        int s = static_cast<int>(queueIndex);
        // The index steps before the slot is applied. A write queued between clocks with delay 1
        // therefore lets one whole clock pass and acts at the start of the second: with queueIndex
        // 3 it sits in slot 4, while the next clock still handles slot 3.
        queueIndex = (queueIndex + 1) & 7;
        if (queueCount[s]) applySlot(s);
    }
    collisionUpdateRequired = false;
    // Motion pulses come every fourth clock, and before the picture step, so an object moved on
    // this clock is drawn from its new position.
    if (movementInProgress && (hctr & 3) == 0) movementStep();
    if (hblank) hblankClock();
    else visibleClock();
    if (collisionUpdateRequired && !vblank) {
        // The bit values are those of collisionTable and of the marks visibleSpan puts in lineOn.
        // The flag tested above is also set by movementStep, so collisions can latch during the
        // blank while objects are being moved.
        int idx = (p0.output ? 1 : 0) | (m0.output ? 2 : 0) | (p1.output ? 4 : 0) | (m1.output ? 8 : 0) |
                  (bl.output ? 16 : 0) | (pfOutput ? 32 : 0);
        collisions |= collisionTable()[idx];
    }
    if (++hctr >= 228) endLine();
    // Clocks that run has counted in audioOwed have to reach the audio before this clock's own
    // tick, or sound would be produced out of order.
    settleAudio();
    audio.tick();
    ++clocks;
}

// The blank normally ends on clock 67, so clock 68 is the first visible one and shows column 0.
// After an HMOVE it lasts until clock 75, which hides columns 0 to 7. The line start also releases
// the processor by clearing rdyLow.
void TIA::hblankClock() {
    if (hctr == 0) {
        extendedHblank = false;
        rdyLow = false;
    } else if (hctr == 67) {
        if (!extendedHblank) hblank = false;
    } else if (hctr == 75 && extendedHblank) {
        hblank = false;
    }
    // The playfield keeps running under the extended blank, so pfOutput is already right when the
    // picture begins in the middle of the line at column 8.
    if (hctr >= 68 && extendedHblank) updatePlayfield(hctr + xDelta - 68);
}

// Advances n clocks, in spans where possible and through clock() where per-clock behaviour
// matters. Both routes must leave the same state, since a saved state can be taken after either. A
// span never crosses a line end and stops before a queued VBLANK or HMOVE write.
void TIA::run(int64_t n) {
    // These two quirks depend on the step-by-step order of missile and player ticks, which
    // visibleSpan does not follow, so they force the clock-by-clock route.
    const bool exact = quirks.missileV1 || quirks.resmpContinuous;
    while (n > 0) {
        takeDeferred();
        int64_t k = n;
        if (queueBusy) {
            // Writes due on this clock act first; the span then runs up to the next due slot.
            if (queueCount[queueIndex]) applySlot(static_cast<int>(queueIndex));
            // Looks for the next occupied slot in the ring of eight. An entry two slots ahead
            // limits the span to 2 clocks, because it must act before the third.
            int64_t j = 1;
            while (j < 8 && queueCount[(queueIndex + j) & 7] == 0) ++j;
            if (j < k) k = j;
        }
        // Tested after the due slot was applied, since an HMOVE in that slot starts motion on this
        // very clock. clock() then finds the slot empty, so its writes are not applied twice.
        if (movementInProgress || exact || p0.moving || p1.moving || m0.moving || m1.moving || bl.moving) {
            clock();
            --n;
            continue;
        }
        int64_t m = std::min(k, 228 - hctr);
        if (m <= 0) {
            clock();
            --n;
            continue;
        }
        // Slots of writes that only change the objects or the playfield act inside the
        // span, at their clock, and so do the deferred writes that fall inside it.
        while (k < 8 && k < n && k < 228 - hctr && queueCount[(queueIndex + k) & 7] &&
               actsInSpan(static_cast<int>((queueIndex + k) & 7))) {
            int64_t j = k + 1;
            while (j < 8 && queueCount[(queueIndex + j) & 7] == 0) ++j;
            // With no further occupied slot in the ring the queue no longer limits the span, and
            // it may use the rest of n. Otherwise it grows to the next slot, and the loop asks
            // again whether that one can act inside.
            k = j < 8 ? std::min(n, j) : n;
        }
        m = std::min(k, 228 - hctr);
        SpanWrite objectWrites[512], pfWrites[512];
        int objectCount = 0;
        if (hblank) {
            // Nothing in the blank reads the registers these writes change, so they act
            // together at the end of the stretch.
            m = hblankSpan(m);
            int pfCount = collectSpanWrites(m, objectWrites, objectCount, pfWrites);
            // Applying the objects' writes before the playfield's is harmless here: the playfield
            // registers only change pfBits, and each list keeps its own clock order.
            for (int e = 0; e < objectCount; ++e) applyDelayed(objectWrites[e].reg, objectWrites[e].value);
            for (int e = 0; e < pfCount; ++e) applyDelayed(pfWrites[e].reg, pfWrites[e].value);
            // The flag ends up as clock() would leave it after a blank clock without motion. It
            // goes into the saved state, so the two routes have to agree.
            collisionUpdateRequired = false;
        } else {
            int pfCount = collectSpanWrites(m, objectWrites, objectCount, pfWrites);
            visibleSpan(m, objectWrites, objectCount, pfWrites, pfCount);
            collisionUpdateRequired = true;
        }
        // collectSpanWrites puts queueIndex back to the start of the span, so the whole advance is
        // made here, once. The audio clocks are only counted, and are settled before the next
        // single clock or audio register write.
        queueIndex = (queueIndex + m) & 7;
        audioOwed += m;
        clocks += static_cast<uint64_t>(m);
        n -= m;
        hctr += m;
        if (hctr >= 228) endLine();
    }
    takeDeferred();
}

// Steps the write queue through clocks 1..m-1 of a span ahead of drawing it: deferred
// writes enter the queue at their clock and due slots empty into the lists of object
// and playfield writes, in clock order, for the span to apply where they fall.
int TIA::collectSpanWrites(int64_t m, SpanWrite* objectWrites, int& objectCount, SpanWrite* pfWrites) {
    int pfCount = 0;
    // Nothing can act within the span when the queue is empty and the first deferred write falls
    // at offset m or later. Deferred times are absolute clocks, so subtracting clocks turns them
    // into span offsets.
    if (!queueBusy && (!deferredCount || deferred[deferredHead].at - clocks >= static_cast<uint64_t>(m))) return 0;
    const int64_t start = queueIndex;
    SpanWrite overflow[64];
    int overflowCount = 0;
    // While these pointers are set, enqueue hands a write that meets a full slot to this list
    // instead of applying it, so that it acts at its own place in the span and not before the span
    // is drawn.
    spanOverflow = overflow;
    spanOverflowCount = &overflowCount;
    // The playfield has its own list because visibleSpan draws it in a separate pass after the
    // objects.
    auto add = [&](int64_t at, uint8_t reg, uint8_t value) {
        if (reg >= 0x0D && reg <= 0x0F) pfWrites[pfCount++] = {at, reg, value};
        else objectWrites[objectCount++] = {at, reg, value};
    };
    // Each round goes to the nearest offset where a deferred write arrives or a slot is due. The
    // search starts at 1 because run has already emptied the slot of clock 0.
    for (int64_t o = 1;;) {
        int64_t next = m;
        if (deferredCount) next = std::min<int64_t>(next, static_cast<int64_t>(deferred[deferredHead].at - clocks));
        if (queueBusy)
            for (int64_t j = o; j < next && j < o + 8; ++j)
                if (queueCount[(start + j) & 7]) {
                    next = j;
                    break;
                }
        if (next >= m) break;
        // Moved for the moment so that enqueue counts its delay from the clock of the write and
        // not from the start of the span.
        queueIndex = (start + next) & 7;
        spanOffset = next;
        while (deferredCount && deferred[deferredHead].at == clocks + static_cast<uint64_t>(next)) {
            const DeferredWrite& d = deferred[deferredHead++];
            --deferredCount;
            // A write that nothing else meets on its way through the queue (no entry in
            // the slots it passes, no other write before it acts, no earlier entry of
            // its register) goes straight to its clock of the span: most playfield and
            // graphics writes of a kernel.
            const int delay = d.reg >= 0x0D && d.reg <= 0x0F ? 2 : 1;
            const int64_t due = next + delay;
            bool direct = due < m && overflowCount == 0 && queuePending[d.reg] == 0xFF &&
                          (d.reg != 0x1B || queuePending[65] == 0xFF) &&
                          (d.reg != 0x1C || (queuePending[64] == 0xFF && queuePending[66] == 0xFF)) &&
                          (!deferredCount || deferred[deferredHead].at - clocks > static_cast<uint64_t>(due));
            // The slots from the write's own clock through its due clock must be empty, or entries
            // there would have to be ordered against it. In that case it takes the normal queue.
            for (int j = 0; j <= delay && direct; ++j) direct = queueCount[(start + next + j) & 7] == 0;
            if (!direct) {
                enqueueWrite(d.reg, d.value);
                continue;
            }
            // The slot's cells hold what the queue would have left there (they are saved).
            const int slot = static_cast<int>((start + due) & 7) * 6;
            auto put = [&](int j, uint8_t reg, uint8_t value) {
                queueAddress[slot + j] = reg;
                queueValue[slot + j] = value;
                add(due, reg, value);
            };
            put(0, d.reg, d.value);
            if (d.reg == 0x1B) {
                put(1, 65, 0);
            } else if (d.reg == 0x1C) {
                put(1, 64, 0);
                put(2, 66, 0);
            }
        }
        // Writes that met a full slot act at this offset, ahead of the slot due on the same clock,
        // just as an immediate write would before the clock runs.
        for (int i = 0; i < overflowCount; ++i) add(overflow[i].at, overflow[i].reg, overflow[i].value);
        overflowCount = 0;
        int s = static_cast<int>(queueIndex);
        // Same steps as applySlot, but the writes are listed for the span rather than applied.
        // Counts and pending marks must be cleared here too, because later deferred writes in this
        // loop test them.
        if (int64_t c = queueCount[s]) {
            queueCount[s] = 0;
            queueBusy -= c;
            for (int j = 0; j < c; ++j) {
                uint8_t reg = queueAddress[s * 6 + j];
                queuePending[reg] = 0xFF;
                add(next, reg, queueValue[s * 6 + j]);
            }
        }
        o = next + 1;
    }
    spanOverflow = nullptr;
    spanOverflowCount = nullptr;
    // run adds m to the index itself, so leaving it advanced would skip slots.
    queueIndex = start;
    return pfCount;
}

// Up to m clocks of horizontal blank: only the line start, the end of the blank and the
// extended blank's playfield clocks act, so the stretches between them are skipped.
int64_t TIA::hblankSpan(int64_t m) {
    if (hctr == 0) {
        // The line start ends any extended blank, so nothing acts again before clock 67,
        // which ends the blank.
        hblankClock();
        // Clocks 0 to 67 are taken in one step, and hblank is cleared by hand because clock 67 is
        // inside the step. A shorter request stops at 67 at the latest, which leaves that clock to
        // the branch below.
        if (m >= 68) {
            hblank = false;
            return 68;
        }
        return std::min<int64_t>(m, 67);
    }
    if (hctr == 67 || (extendedHblank && hctr >= 68)) {
        hblankClock();
        return 1;
    }
    // From clock 20 a request for 100 returns 47 and stops right before clock 67. Past 67, a blank
    // that is not extended has no event until the line ends; an RSYNC during the blank leads here
    // with hctr at 225.
    int64_t to = hctr < 67 ? 67 : 228;
    return std::min(m, to - hctr);
}

namespace {

// Which colour register shows for each set of objects on (the collisionTable index),
// for normal, score and playfield-priority modes and the left and right halves:
// 0 P0, 1 P1, 2 PF, 3 BK.
struct ColourSelect {
    uint8_t sel[3][2][64];
    ColourSelect() {
        for (int mode = 0; mode < 3; ++mode)
            for (int half = 0; half < 2; ++half)
                for (int i = 0; i < 64; ++i) {
                    // P0 and P1 stand for a player or its missile, which share a colour: bits 1
                    // and 2, and bits 4 and 8. The order of choice must match visibleClock.
                    // Example: player 0 over the playfield, i = 33, gives P0 in normal mode and PF
                    // in priority mode. The playfield alone, i = 32, gives P0 on the left and P1
                    // on the right in score mode.
                    bool P0 = i & 3, P1 = i & 12, bl = i & 16, pf = i & 32;
                    int c;
                    if (mode == 2) c = (pf || bl) ? 2 : P0 ? 0 : P1 ? 1 : 3;
                    else if (mode == 1) c = P0 ? 0 : pf ? half : P1 ? 1 : bl ? 2 : 3;
                    else c = P0 ? 0 : P1 ? 1 : (pf || bl) ? 2 : 3;
                    sel[mode][half][i] = static_cast<uint8_t>(c);
                }
    }
};

}  // namespace

// VBLANK and HMOVE change how the whole span is drawn or clocked, so their slots end
// it; the other delayed writes act inside it.
bool TIA::actsInSpan(int s) const {
    // visibleSpan reads vblank once for the whole span, and motion needs single clocks, so neither
    // write may fall in the middle.
    for (int j = 0; j < queueCount[s]; ++j)
        if (queueAddress[s * 6 + j] == 0x01 || queueAddress[s * 6 + j] == 0x2A) return false;
    return true;
}

// m clocks of picture without motion pulses, m <= 228 - hctr; the listed writes act at
// their clocks of the span.
void TIA::visibleSpan(int64_t m, const SpanWrite* objectWrites, int objectCount, const SpanWrite* pfWrites,
                      int pfCount) {
    // Column of the first clock. It is not always below 160: an RSYNC at clock 100 sets xDelta to
    // 125, so clock 225 becomes column 282. That is why drawing is clipped and blocks from 40 on
    // are treated as empty.
    const int64_t x0 = hctr + xDelta - 68;
    if (!vblank) lineUnblanked = true;
    // One byte per clock in which the objects and the playfield set their bits. The marks are only
    // ever added, so endLine has to clear the line before it is used again.
    uint8_t* on = lineOn.data() + hctr;
    int sources;
    if (objectCount == 0) {
        sources = p0.run(m, on, 1) + m0.run(m, hctr, on, 2) + p1.run(m, on, 4) + m1.run(m, hctr, on, 8) +
                  bl.run(m, on, 16);
    } else {
        bool s0 = false, s1 = false, s2 = false, s3 = false, s4 = false;
        // Cuts the object drawing at each write, and the extra round with e == objectCount draws
        // the tail. With m = 20 and writes at 5 and 12 the objects run 5, 7 and 8 clocks. Writes
        // on the same clock give b == a and run nothing between them.
        for (int e = 0, a = 0; e <= objectCount; ++e) {
            int64_t b = e < objectCount ? objectWrites[e].at : m;
            if (b > a) {
                s0 |= p0.run(b - a, on + a, 1);
                s1 |= m0.run(b - a, hctr + a, on + a, 2);
                s2 |= p1.run(b - a, on + a, 4);
                s3 |= m1.run(b - a, hctr + a, on + a, 8);
                s4 |= bl.run(b - a, on + a, 16);
                a = static_cast<int>(b);
            }
            if (e < objectCount) applyDelayed(objectWrites[e].reg, objectWrites[e].value);
        }
        // An object that shows in several pieces still counts once, so the sum stays the number of
        // different objects seen.
        sources = s0 + s1 + s2 + s3 + s4;
    }
    // The playfield changes only on multiples of four, and where its registers change.
    // Its 40 blocks of the line come from a mask of the 20 register bits, plain or
    // mirrored on the right half.
    bool pf = false;
    // Under VBLANK the playfield state still advances, but no marks are set, so nothing collides
    // and the output is right when the picture returns.
    const bool show = !vblank;
    int e = 0;
    for (int64_t i = 0; i < m;) {
        while (e < pfCount && pfWrites[e].at == i) {
            applyDelayed(pfWrites[e].reg, pfWrites[e].value);
            ++e;
        }
        const int64_t stop = e < pfCount ? pfWrites[e].at : m;
        // The mirrored bits are only needed while a half can reflect.
        if ((pfReflect || pfReflectActive) && pfBits != pfMirrorOf) {
            // The reversed copy is cached with the pfBits it was made from, so it is rebuilt only
            // after the playfield registers change.
            pfMirrorOf = pfBits;
            pfMirror = reverse20(pfBits);
        }
        // Bit g of these 40-bit masks is block g, columns 4g to 4g + 3. Only the upper 20 bits
        // differ between the repeated and the mirrored line.
        const uint64_t plain = pfBits | (uint64_t{pfBits} << 20), mirrored = pfBits | (uint64_t{pfMirror} << 20);
        while (i < stop) {
            const int64_t x = x0 + i;
            int64_t len;
            if ((x & 3) == 0 && x >= 0 && i + 4 <= stop) {
                // Whole blocks up to the next write, taken a half line at a time (the
                // mirroring latches at the start of each half) by their set bits.
                int64_t g = x >> 2;
                const int64_t g0 = g, gEnd = g + (stop - i) / 4;
                bool bit = false;
                while (g < gEnd) {
                    // CTRLPF's reflect bit is taken over only at columns 0 and 80. A change in the
                    // middle of a half therefore waits for the next one.
                    if (g == 0 || g == 20) pfReflectActive = pfReflect;
                    const int64_t to = g < 20 ? std::min<int64_t>(gEnd, 20) : g < 40 ? std::min<int64_t>(gEnd, 40) : gEnd;
                    if (g < 40) {
                        // Keeps just the blocks g to to - 1. Stretches end at block 20 so that the
                        // right half gets its own latch, and at 40 because the masks hold no
                        // picture beyond it.
                        uint64_t bits = ((pfReflectActive ? mirrored : plain) >> g) & ((uint64_t{1} << (to - g)) - 1);
                        // The last block of the stretch is remembered, because pfOutput must carry
                        // on into a following partial block or span.
                        bit = (bits >> (to - g - 1)) & 1;
                        if (show && bits) {
                            pf = true;
                            for (; bits; bits &= bits - 1) {
                                // The lowest set bit gives the block, which is turned into a byte
                                // offset from i. Example: i = 0 starting at block 2 with bit 3 set
                                // marks bytes 12 to 15. The copy through q sets four marks at once
                                // without requiring an aligned address.
                                uint8_t* p = on + i + 4 * (g - g0 + __builtin_ctzll(bits));
                                uint32_t q;
                                std::memcpy(&q, p, 4);
                                q |= 0x20202020u;
                                std::memcpy(p, &q, 4);
                            }
                        }
                    } else {
                        bit = false;
                    }
                    g = to;
                }
                pfOutput = bit;
                i += 4 * (gEnd - g0);
                continue;
            }
            if ((x & 3) == 0) {
                // Reached when fewer than four clocks remain before the next write or the span
                // end, or left of column 0. The new block's value is latched now, although only
                // part of it is drawn here.
                if (x == 0 || x == 80) pfReflectActive = pfReflect;
                pfOutput = x >= 0 && x < 160 && (((pfReflectActive ? mirrored : plain) >> (x >> 2)) & 1);
                if (i + 4 <= stop) {
                    if (pfOutput && show) {
                        uint32_t q;
                        std::memcpy(&q, on + i, 4);
                        q |= 0x20202020u;
                        std::memcpy(on + i, &q, 4);
                        pf = true;
                    }
                    i += 4;
                    continue;
                }
                len = stop - i;
            } else {
                // In the middle of a block the old pfOutput holds until the next multiple of four,
                // even if a playfield register has just changed. At x = 6 this covers at most 2
                // clocks.
                len = std::min<int64_t>(stop - i, 4 - (x & 3));
            }
            if (pfOutput && show) {
                pf = true;
                for (int64_t k = 0; k < len; ++k) on[i + k] |= 32;
            }
            i += len;
        }
    }
    if (vblank) {
        if (rowBase) {
            int64_t a = std::max<int64_t>(x0, 0), b = std::min<int64_t>(x0 + m, 160);
            // A blanked span overwrites the row with palette entry 0, so nothing from the previous
            // frame stays visible.
            if (a < b) std::fill(rowBase + a, rowBase + b, palette[0]);
        }
    } else {
        // Collisions need two sources showing in the span.
        if (sources + pf >= 2) {
            // One bit per combination of objects, which fits because the marks stay below 64. Each
            // combination is then looked up once, however many columns show it. Combinations with
            // fewer than two objects have an empty table entry and add nothing.
            uint64_t seen = 0;
            int64_t i = 0;
            // Eight columns at a time where the same objects show on all eight.
            for (; i + 8 <= m; i += 8) {
                uint64_t q;
                std::memcpy(&q, on + i, 8);
                // Multiplying the first byte by 0x01 repeated copies it into all eight bytes, so
                // equality means eight identical columns.
                if (q == (q & 0xFF) * 0x0101010101010101u) seen |= uint64_t{1} << (q & 0xFF);
                else
                    for (int k = 0; k < 8; ++k) seen |= uint64_t{1} << on[i + k];
            }
            for (; i < m; ++i) seen |= uint64_t{1} << on[i];
            for (; seen; seen &= seen - 1) collisions |= collisionTable()[__builtin_ctzll(seen)];
        }
        if (rowBase) {
            static const ColourSelect select;
            const auto& sel = select.sel[pfPriority ? 2 : scoreMode ? 1 : 0];
            // Looked up once per span, which is sound because applyDelayed changes none of the
            // colour registers.
            const uint32_t colour[4] = {palette[colP0], palette[colP1], palette[colPF], palette[colBK]};
            auto draw = [&](int64_t a, int64_t b, const uint8_t* s) {
                // Both halves are clipped to the span, and one that lies outside it leaves a >= b
                // and draws nothing. Shifting on back by x0 lets the same x index both the marks
                // and the row.
                a = std::max(a, x0);
                b = std::min(b, x0 + m);
                const uint8_t* o = on - x0;
                int64_t x = a;
                // Eight, then four columns at a time where the same objects show on all.
                for (; x + 8 <= b; x += 8) {
                    uint64_t q;
                    std::memcpy(&q, o + x, 8);
                    if (q == (q & 0xFF) * 0x0101010101010101u) {
                        uint32_t c = colour[s[q & 0xFF]];
                        uint32_t* r = rowBase + x;
                        r[0] = r[1] = r[2] = r[3] = r[4] = r[5] = r[6] = r[7] = c;
                    } else {
                        for (int k = 0; k < 8; ++k) rowBase[x + k] = colour[s[o[x + k]]];
                    }
                }
                for (; x + 4 <= b; x += 4) {
                    uint32_t q;
                    std::memcpy(&q, o + x, 4);
                    if (q == (q & 0xFF) * 0x01010101u) {
                        uint32_t c = colour[s[q & 0xFF]];
                        rowBase[x] = rowBase[x + 1] = rowBase[x + 2] = rowBase[x + 3] = c;
                    } else {
                        for (int k = 0; k < 4; ++k) rowBase[x + k] = colour[s[o[x + k]]];
                    }
                }
                for (; x < b; ++x) rowBase[x] = colour[s[o[x]]];
            };
            // The halves are drawn apart because score mode gives the playfield a different colour
            // on each side.
            draw(0, 80, sel[0]);
            draw(80, 160, sel[1]);
        }
    }
    pfX = x0 + m - 1;
}

void TIA::placeMissile(TIAMissile& m, const TIAPlayer& p) {
    // The distance behind the player depends on its width: 5 for divider 1, 8 for 2, otherwise 12.
    // Adding 160 before the second remainder keeps the result in 0 to 159. Example: player counter
    // 3 with divider 1 gives -2, which becomes 158.
    int64_t k = p.divider == 1 ? 5 : p.divider == 2 ? 8 : 12;
    m.counter = ((p.counter - k) % 160 + 160) % 160;
}

// The single-clock counterpart of visibleSpan; a change to the colour order or the clipping in one
// has to be made in the other. Both missiles tick before the players, so a missile placed on its
// player here first moves from the new position on the next clock.
void TIA::visibleClock() {
    int64_t x = hctr + xDelta - 68;
    collisionUpdateRequired = true;
    if (!vblank) lineUnblanked = true;
    updatePlayfield(x);
    if (quirks.missileV1) {
        m0.tickV1(true);
        m1.tickV1(true);
    } else {
        m0.tick(true, hctr);
        m1.tick(true, hctr);
    }
    if (p0.tick() && m0.locked && quirks.resmpContinuous) placeMissile(m0, p0);
    if (p1.tick() && m1.locked && quirks.resmpContinuous) placeMissile(m1, p1);
    bl.visibleTick();
    if (rowBase && x >= 0 && x < 160) {
        int64_t c;
        if (vblank) {
            // Index 0 is the same palette entry the spans use for blanked columns.
            c = 0;
        } else {
            bool P0 = p0.output || m0.output, P1 = p1.output || m1.output;
            if (pfPriority) {
                c = (pfOutput || bl.output) ? colPF : P0 ? colP0 : P1 ? colP1 : colBK;
            } else if (scoreMode) {
                c = P0 ? colP0 : pfOutput ? (x < 80 ? colP0 : colP1) : P1 ? colP1 : bl.output ? colPF : colBK;
            } else {
                c = P0 ? colP0 : P1 ? colP1 : (pfOutput || bl.output) ? colPF : colBK;
            }
        }
        rowBase[x] = palette[c];
    }
}

// One HMOVE pulse. A moving object gets an extra tick until the pulse count equals its motion
// value, then stops. The stored value is the register's high nibble with its top bit flipped: 0x10
// is stored as 9 and gives 9 pulses when none is blocked, while the neutral value 8 gives 8.
void TIA::movementStep() {
    // Outside the blank a pulse is still counted but moves nothing. The late-pulse quirk lets
    // pulses through again from clock 220.
    bool blocked = quirks.latePulses ? (!hblank && hctr < 220) : !hblank;
    // After sixteen pulses the comparison stays at 0. An object whose motion was rewritten to a
    // nonzero value already passed is therefore not stopped, and keeps receiving pulses until its
    // motion becomes 0 or a new HMOVE restarts the count.
    int64_t compare = movementClock < 16 ? movementClock : 0;
    auto missile = [&](TIAMissile& m) {
        // Taken before the pulse, because the tick below changes the counter.
        m.lastMovementTick = m.counter;
        if (m.motion != compare) {
            if (m.moving && !blocked) {
                if (quirks.missileV1) m.tickV1(false);
                else m.tick(false, hctr);
            }
        } else {
            m.moving = false;
        }
    };
    missile(m0);
    missile(m1);
    auto player = [&](TIAPlayer& p, TIAMissile& m) {
        if (p.motion != compare) {
            // The order of the conditions matters: tick() advances the player, so it may only run
            // when the object is moving and not blocked. A locked missile follows its player here
            // whatever the continuous RESMP quirk says.
            if (p.moving && !blocked && p.tick() && m.locked) placeMissile(m, p);
        } else {
            p.moving = false;
        }
    };
    player(p0, m0);
    player(p1, m1);
    bl.lastMovementTick = bl.counter;
    if (bl.motion != compare) {
        if (bl.moving && !blocked) bl.movementTick();
    } else {
        bl.moving = false;
    }
    bool any = m0.moving || m1.moving || p0.moving || p1.moving || bl.moving;
    // Once the last object stops, this lets run go back to spans.
    movementInProgress = collisionUpdateRequired = any;
    ++movementClock;
}

// Closes the line and prepares the next: blank on, horizontal shift from an RSYNC dropped, marks
// cleared. Lines that had VBLANK off at some visible clock widen the active range, which starts at
// -1 for a frame without picture.
void TIA::endLine() {
    lineOn.fill(0);
    if (lineUnblanked && inFrame) {
        if (activeFirst < 0) activeFirst = frameLine;
        activeLast = frameLine;
    }
    lineUnblanked = false;
    hctr = 0;
    hblank = true;
    xDelta = 0;
    pfX = 0;
    // Loads the left half's state for the new line, so the output is defined before column 0
    // updates it.
    pfReflectActive = pfReflect;
    pfOutput = pfBits & 1;
    ++linesThisFrame;
    ++frameLine;
    // A program that never raises VSYNC still gets its frames cut here. endFrame clears inFrame,
    // so the next frame has to be opened by hand. linesThisFrame counts from the previous frame
    // end, but frameLine from the release of VSYNC, so the two differ by the VSYNC lines.
    if (linesThisFrame >= maxFrameLines) {
        endFrame();
        inFrame = true;
        frameLine = 0;
        nextRow = 0;
    }
    selectRow();
}

void TIA::selectRow() {
    int64_t r = frameLine - windowStart;
    if (inFrame && r >= 0 && r < windowHeight && r < frameCapacityRows) {
        row = r;
        rowBase = frame.data() + r * 160;
        if (nextRow < r + 1) nextRow = r + 1;
    } else {
        row = -1;
        rowBase = nullptr;
    }
}

void TIA::endFrame() {
    if (inFrame) {
        // Rows this frame did not reach go black; those from `blackFrom` on already are,
        // cleared at the last frame's end and not drawn since (only rows below
        // `nextRow` are drawn).
        const int64_t end = std::min(windowHeight, frameCapacityRows);
        const int64_t from = std::max<int64_t>(nextRow, 0);
        // Example: with 210 rows, nextRow 192 and blackFrom 200, only rows 192 to 199 are cleared.
        // If this frame got to 205 instead, nothing is cleared and blackFrom moves to 205.
        for (int64_t r = from; r < std::min(end, blackFrom); ++r)
            std::fill_n(frame.data() + r * 160, 160, 0xFF000000u);
        blackFrom = from;
    }
    // The VSYNC write sets vsync before it calls here, so false means the line limit ended the
    // frame.
    bool cut = vsync == false;
    inFrame = false;
    row = -1;
    rowBase = nullptr;
    lastFrameLines = linesThisFrame;
    ++framesSeen;
    // The finished frame's range is kept before it is reset, so it can be read while the next
    // frame is being drawn.
    lastActiveFirst = activeFirst;
    lastActiveLast = activeLast;
    activeFirst = activeLast = -1;
    if (quirks.debug && linesThisFrame >= 401)
        std::fprintf(stderr, "long frame: %lld lines%s\n", static_cast<long long>(linesThisFrame),
                     cut ? " (no VSYNC)" : "");
    linesThisFrame = 0;
    frameReady = true;
}

// Queues a write to act after the given delay, with at most one entry per register: a newer write
// replaces one still waiting and takes its own later slot. The delay must stay below 8, or it
// would wrap round the ring and act too early.
void TIA::enqueue(int reg, uint8_t value, int delay) {
    uint8_t pending = queuePending[reg];
    if (pending != 0xFF) {
        int s = pending;
        for (int j = 0; j < queueCount[s]; ++j) {
            if (queueAddress[s * 6 + j] == reg) {
                int last = static_cast<int>(queueCount[s]) - 1;
                // The hole is filled with the slot's last entry to keep the cells contiguous,
                // since applySlot reads the first queueCount cells. This can change the order of
                // different registers within a slot.
                queueAddress[s * 6 + j] = queueAddress[s * 6 + last];
                queueValue[s * 6 + j] = queueValue[s * 6 + last];
                if (j != last) queuePending[queueAddress[s * 6 + j]] = static_cast<uint8_t>(s);
                --queueCount[s];
                --queueBusy;
                break;
            }
        }
        queuePending[reg] = 0xFF;
    }
    int s = static_cast<int>((queueIndex + delay) & 7);
    if (queueCount[s] >= 6) {
        // A full slot: act at once rather than lose the write.
        if (spanOverflow) spanOverflow[(*spanOverflowCount)++] = {spanOffset, static_cast<uint8_t>(reg), value};
        else applyDelayed(reg, value);
        return;
    }
    int j = static_cast<int>(queueCount[s]++);
    queueAddress[s * 6 + j] = static_cast<uint8_t>(reg);
    queueValue[s * 6 + j] = value;
    queuePending[reg] = static_cast<uint8_t>(s);
    ++queueBusy;
}

// The effects of queued writes. Numbers 64 to 66 are internal entries and not chip addresses: they
// copy the new graphics or ball enable to the delayed copy, and their value is ignored.
void TIA::applyDelayed(int reg, uint8_t value) {
    switch (reg) {
    case 0x01: vblank = value & 2; break;
    case 0x0B: p0.reflect = value & 8; p0.updatePattern(); break;
    case 0x0C: p1.reflect = value & 8; p1.updatePattern(); break;
    // The three playfield registers fill bits 0 to 3, 4 to 11 and 12 to 19 in screen order. PF1
    // runs the other way and is reversed: its bit 7 becomes block 4, while bit 4 of PF0 is block 0
    // and bit 0 of PF2 is block 12.
    case 0x0D: pfBits = (pfBits & ~0xFu) | ((value >> 4) & 0xF); break;
    case 0x0E: pfBits = (pfBits & ~0xFF0u) | (uint32_t{rev8[value]} << 4); break;
    case 0x0F: pfBits = (pfBits & ~0xFF000u) | (static_cast<uint32_t>(value) << 12); break;
    case 0x1B: p0.grpNew = value; p0.updatePattern(); break;
    case 0x1C: p1.grpNew = value; p1.updatePattern(); break;
    case 0x1D: m0.enam = value & 2; break;
    case 0x1E: m1.enam = value & 2; break;
    case 0x1F:
        bl.enableNew = value & 2;
        bl.enabled = bl.vdel ? bl.enableOld : bl.enableNew;
        break;
    // Flipping the top bit turns the signed nibble into a pulse count from 0 to 15: -8 becomes 0,
    // 0 becomes 8 and 7 becomes 15.
    case 0x20: p0.motion = ((value >> 4) & 15) ^ 8; break;
    case 0x21: p1.motion = ((value >> 4) & 15) ^ 8; break;
    case 0x22: m0.motion = ((value >> 4) & 15) ^ 8; break;
    case 0x23: m1.motion = ((value >> 4) & 15) ^ 8; break;
    case 0x24: bl.motion = ((value >> 4) & 15) ^ 8; break;
    case 0x2A:
        // A second HMOVE restarts the pulse count and sets every object moving again, even when
        // the first has not finished.
        movementClock = 0;
        movementInProgress = true;
        if (!extendedHblank) {
            extendedHblank = true;
            // The extended blank skips the drawing of columns 0 to 7, so they are blackened here,
            // or they would keep the previous frame's pixels. A write that takes effect after the
            // blank has ended leaves the picture alone.
            if (hblank && rowBase) std::fill_n(rowBase, 8, palette[0]);
        }
        p0.moving = p1.moving = m0.moving = m1.moving = bl.moving = true;
        break;
    case 0x2B: p0.motion = p1.motion = m0.motion = m1.motion = bl.motion = 8; break;
    case 64: p0.grpOld = p0.grpNew; p0.updatePattern(); break;
    case 65: p1.grpOld = p1.grpNew; p1.updatePattern(); break;
    // Right with or without the vertical delay, because after the copy the old and new enables are
    // equal.
    case 66: bl.enableOld = bl.enableNew; bl.enabled = bl.enableOld; break;
    default: break;
    }
}

// Registers handled directly here act between two clocks; the others go into the queue with their
// delay. The trace prints before any effect, so it shows the beam position at which the write
// arrived.
void TIA::write(int address, uint8_t value) {
    if (trace && framesSeen == trace->frame && frameLine >= trace->first && frameLine <= trace->last)
        std::fprintf(stderr, "f%lld line %3lld h %3lld (cpu %2lld) %-7s = %02X\n", static_cast<long long>(framesSeen),
                     static_cast<long long>(frameLine), static_cast<long long>(hctr),
                     static_cast<long long>(hctr / 3), registerName(address), value);
    switch (address) {
    case 0x00: {
        bool on = value & 2;
        if (on == vsync) return;
        vsync = on;
        if (on) {
            endFrame();
        } else {
            inFrame = true;
            frameLine = 0;
            nextRow = 0;
            selectRow();
        }
        return;
    }
    case 0x01:
        // Clearing bit 6 sets both trigger latches high again, whether or not latching was on
        // before.
        if (!(value & 0x40)) inputLatch = {true, true};
        inputLatchEnabled = value & 0x40;
        if (bool dump = value & 0x80; dump != paddleDump) {
            // The charge time starts when the dump bit goes from 1 to 0, so the release clock is
            // stored only on that edge. Unlike the blanking bit, the dump acts at once.
            if (!dump && paddleDump) paddles.released = clocks;
            paddles.dumped = dump;
            paddleDump = dump;
        }
        enqueue(0x01, value, 1);
        return;
    // Only raises the flag that holds the processor; hblankClock drops it at the start of the next
    // line.
    case 0x02: rdyLow = true; return;
    case 0x03: {
        // Jumps to three clocks before the line end and blackens the rest of the row. During the
        // blank h2 is 68, so the whole row is cleared. xDelta puts the remaining clocks beyond the
        // right edge, and endLine sets it back to 0.
        int64_t h = hctr, h2 = std::max<int64_t>(hctr, 68);
        xDelta = 225 - h2;
        if (rowBase && h < 228) std::fill(rowBase + (h2 - 68), rowBase + 160, palette[0]);
        hctr = 225;
        return;
    }
    case 0x04:
    case 0x05: {
        TIAMissile& m = address == 4 ? m0 : m1;
        TIAPlayer& p = address == 4 ? p0 : p1;
        m.setNusiz(value);
        p.setMode(value & 7, hblank);
        return;
    }
    // Bit 0 is dropped, which leaves an index into 128 colours: 0x1E gives 15.
    case 0x06: colP0 = (value >> 1) & 127; return;
    case 0x07: colP1 = (value >> 1) & 127; return;
    case 0x08: colPF = (value >> 1) & 127; return;
    case 0x09: colBK = (value >> 1) & 127; return;
    case 0x0A:
        pfReflect = value & 1;
        scoreMode = value & 2;
        pfPriority = value & 4;
        // Bits 4 and 5 choose a width of 1, 2, 4 or 8 clocks; 0x30 gives 8.
        bl.width = int64_t{1} << ((value >> 4) & 3);
        return;
    case 0x10:
    case 0x11: {
        TIAPlayer& p = address == 0x10 ? p0 : p1;
        int64_t c = resetCounterValue();
        p.counter = c;
        // A copy that has been started but whose counter is still at -2 or lower is timed again
        // from the new position. One that is further along finishes where it was.
        if (p.rendering && p.renderCounter <= -2) p.renderCounter = c - 162;
        return;
    }
    case 0x12: m0.reset(resetCounterValue(), hblank); return;
    case 0x13: m1.reset(resetCounterValue(), hblank); return;
    case 0x14:
        bl.counter = resetCounterValue();
        bl.rendering = true;
        bl.renderCounter = bl.counter - 161;
        return;
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A: writeAudio(address, value); return;
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24: enqueue(address, value, 2); return;
    case 0x25: p0.vdel = value & 1; p0.updatePattern(); return;
    case 0x26: p1.vdel = value & 1; p1.updatePattern(); return;
    case 0x27:
        bl.vdel = value & 1;
        bl.enabled = bl.vdel ? bl.enableOld : bl.enableNew;
        return;
    case 0x28:
    case 0x29: {
        TIAMissile& m = address == 0x28 ? m0 : m1;
        bool lock = value & 2;
        // Only the change from locked to free places the missile at its player. Writing 0 to a
        // missile that is already free does not move it.
        if (m.locked && !lock && quirks.resmpRelease) placeMissile(m, address == 0x28 ? p0 : p1);
        m.locked = lock;
        return;
    }
    // HMOVE has the longest delay in the queue. VBLANK and HMOVE are the two writes that end a
    // span, see actsInSpan.
    case 0x2A: enqueue(0x2A, value, 6); return;
    case 0x2B: enqueue(0x2B, value, 2); return;
    case 0x2C: collisions = 0; return;
    default:
        if (deferrable(address)) enqueueWrite(address, value);
        return;
    }
}

// Sets the delays of the writes that can also arrive deferred. A GRP0 write latches player 1's
// delayed graphics, and a GRP1 write latches player 0's and the ball's, which is how the vertical
// delay works. collectSpanWrites repeats these delays and companions and must be changed along
// with this.
void TIA::enqueueWrite(int address, uint8_t value) {
    switch (address) {
    case 0x0D:
    case 0x0E:
    case 0x0F: enqueue(address, value, 2); return;
    case 0x1B:
        enqueue(0x1B, value, 1);
        enqueue(65, 0, 1);
        return;
    case 0x1C:
        enqueue(0x1C, value, 1);
        enqueue(64, 0, 1);
        enqueue(66, 0, 1);
        return;
    default: enqueue(address, value, 1); return;
    }
}

void TIA::writeAudio(int address, uint8_t value) {
    // Clocks already run must be played with the old register values before the new one is stored.
    settleAudio();
    switch (address) {
    case 0x15: audio.channel0.control = value & 15; return;
    case 0x16: audio.channel1.control = value & 15; return;
    case 0x17: audio.channel0.frequency = value & 31; return;
    case 0x18: audio.channel1.frequency = value & 31; return;
    case 0x19: audio.setVolume(0, value); return;
    case 0x1A: audio.setVolume(1, value); return;
    default: return;
    }
}

// The chip drives only the top two bits; bits 0 to 5 keep what was on the data bus. Addresses
// repeat every 16.
uint8_t TIA::read(int address, uint8_t dataBus) {
    address &= 15;
    uint8_t low = dataBus & 0x3F;
    if (address < 8) {
        // Collision bit shown in D7 and D6 for each address, following the pair order of
        // collisionTable. Address 6 has no second latch, hence -1.
        static constexpr int bit7[8] = {0, 2, 4, 6, 8, 10, 12, 13};
        static constexpr int bit6[8] = {1, 3, 5, 7, 9, 11, -1, 14};
        uint8_t v = low | (dataBus & 0x40);
        v = static_cast<uint8_t>(v & 0x3F);
        if ((collisions >> bit7[address]) & 1) v |= 0x80;
        if (bit6[address] >= 0 && ((collisions >> bit6[address]) & 1)) v |= 0x40;
        return v;
    }
    if (address < 12) {
        ++potReads;
        // The input reads low as long as the capacitors are being dumped, then goes high once
        // enough clocks have passed since the release.
        bool high = !paddleDump && paddles.charged(address - 8, clocks);
        return static_cast<uint8_t>(low | (high ? 0x80 : 0));
    }
    if (address < 14) {
        int port = address - 12;
        bool held = fire[port];
        bool high;
        if (!inputLatchEnabled) {
            high = !held;
        } else if (held) {
            // With latching on, a press seen by a read holds the input low after the button is let
            // go, until VBLANK is written with bit 6 clear.
            inputLatch[port] = false;
            high = false;
        } else {
            high = inputLatch[port];
        }
        return static_cast<uint8_t>(low | (high ? 0x80 : 0));
    }
    return low;
}

// The field order is the format, so loadState must read in step with it. Record sizes and the row
// capacity are stored for checking. Deferred writes and the line marks are not recorded, and a
// load clears both.
void TIA::saveState(StateWriter& w) const {
    w.integer(windowStart);
    w.integer(windowHeight);
    w.integer(hctr);
    w.boolean(hblank);
    w.boolean(extendedHblank);
    w.integer(xDelta);
    w.boolean(rdyLow);
    w.boolean(movementInProgress);
    w.integer(movementClock);
    w.integer(TIAPlayer::recordSize);
    w.integer(TIAMissile::recordSize);
    w.integer(TIABall::recordSize);
    uint8_t rec[96];
    p0.save(rec); w.raw(rec, TIAPlayer::recordSize);
    p1.save(rec); w.raw(rec, TIAPlayer::recordSize);
    m0.save(rec); w.raw(rec, TIAMissile::recordSize);
    m1.save(rec); w.raw(rec, TIAMissile::recordSize);
    bl.save(rec); w.raw(rec, TIABall::recordSize);
    w.u32(pfBits);
    w.boolean(pfReflect);
    w.boolean(pfReflectActive);
    w.boolean(pfOutput);
    for (int64_t v : {pfX, colP0, colP1, colPF, colBK}) w.integer(v);
    w.boolean(scoreMode);
    w.boolean(pfPriority);
    w.integer(collisions);
    w.boolean(collisionUpdateRequired);
    w.boolean(vsync);
    w.boolean(vblank);
    for (int64_t v : {frameLine, row, nextRow, linesThisFrame}) w.integer(v);
    w.boolean(frameReady);
    w.integer(lastFrameLines);
    w.integer(static_cast<int64_t>(clocks));
    w.raw(queueAddress.data(), 48);
    w.raw(queueValue.data(), 48);
    for (int64_t c : queueCount) w.i64(c);
    w.raw(queuePending.data(), 256);
    w.integer(queueIndex);
    w.integer(queueBusy);
    w.integer(potReads);
    for (bool b : {fire[0], fire[1], inputLatchEnabled, inputLatch[0], inputLatch[1], paddleDump, lineUnblanked})
        w.boolean(b);
    for (int64_t v : {activeFirst, activeLast, lastActiveFirst, lastActiveLast}) w.integer(v);
    w.boolean(inFrame);
    w.integer(framesSeen);
    w.integer(frameCapacityRows);
    w.raw(frame.data(), frame.size() * 4);
}

void TIA::loadState(StateReader& r) {
    // Everything is read into locals and checked before anything changes.
    auto bad = [&] { r.fail(); };
    int64_t ws = r.integer(), wh = r.integer(), hc = r.integer();
    bool hb = r.boolean(), ehb = r.boolean();
    int64_t xd = r.integer();
    bool rdy = r.boolean(), mip = r.boolean();
    int64_t mclk = r.integer();
    // Must be settled before the raw reads below, which would otherwise take the wrong number of
    // bytes and shift everything after them.
    if (r.integer() != TIAPlayer::recordSize || r.integer() != TIAMissile::recordSize ||
        r.integer() != TIABall::recordSize) {
        bad();
        return;
    }
    uint8_t rec[5][96];
    r.raw(rec[0], TIAPlayer::recordSize);
    r.raw(rec[1], TIAPlayer::recordSize);
    r.raw(rec[2], TIAMissile::recordSize);
    r.raw(rec[3], TIAMissile::recordSize);
    r.raw(rec[4], TIABall::recordSize);
    TIAPlayer np0, np1;
    TIAMissile nm0, nm1;
    TIABall nbl;
    // Marks the reader as failed but reads on; the check after the last small field then leaves
    // without changing anything.
    if (!np0.load(rec[0]) || !np1.load(rec[1]) || !nm0.load(rec[2]) || !nm1.load(rec[3]) || !nbl.load(rec[4])) bad();
    uint32_t pf = r.u32();
    bool pfr = r.boolean(), pfra = r.boolean(), pfo = r.boolean();
    int64_t px = r.integer(), c0 = r.integer(), c1 = r.integer(), cpf = r.integer(), cbk = r.integer();
    bool sm = r.boolean(), pp = r.boolean();
    int64_t col = r.integer();
    bool cur = r.boolean(), vs = r.boolean(), vb = r.boolean();
    int64_t fl = r.integer(), rw = r.integer(), nr = r.integer(), ltf = r.integer();
    bool fr = r.boolean();
    int64_t lfl = r.integer();
    uint64_t clk = static_cast<uint64_t>(r.integer());
    std::array<uint8_t, 48> qa{}, qv{};
    std::array<int64_t, 8> qc{};
    std::array<uint8_t, 256> qp{};
    r.raw(qa.data(), 48);
    r.raw(qv.data(), 48);
    for (int64_t& c : qc) c = r.i64();
    r.raw(qp.data(), 256);
    int64_t qi = r.integer(), qb = r.integer(), pr = r.integer();
    bool f0 = r.boolean(), f1 = r.boolean(), ile = r.boolean(), il0 = r.boolean(), il1 = r.boolean(),
         pd = r.boolean(), lu = r.boolean();
    int64_t af = r.integer(), al = r.integer(), laf = r.integer(), lal = r.integer();
    bool inf = r.boolean();
    int64_t fs = r.integer();
    if (r.integer() != frameCapacityRows) bad();
    if (r.failed()) return;

    auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    // These limits protect later indexing: colours stay within 128 palette entries, row stays
    // inside the window and so inside the frame buffer, and hctr stays on the line. A window
    // taller than the buffer is refused too.
    bool ok = in(ws, 0, 100000) && in(wh, 0, frameCapacityRows) && in(hc, 0, 227) && in(xd, -300, 300) &&
              in(mclk, 0, 1 << 20) && pf < (1u << 20) && in(px, -300, 300) && in(c0, 0, 127) && in(c1, 0, 127) &&
              in(cpf, 0, 127) && in(cbk, 0, 127) && in(col, 0, 0x7FFF) && in(fl, 0, 1 << 30) &&
              in(rw, -1, wh - 1) && in(nr, 0, wh) && in(ltf, 0, 1 << 30) && in(lfl, 0, 1 << 30) && in(qi, 0, 7) &&
              in(pr, 0, INT64_MAX);
    int64_t total = 0;
    // The queue must be consistent from both sides. Here each slot holds at most six entries, with
    // known register numbers whose pending mark names that slot, and the counts must add up to
    // queueBusy, since a wrong sum would make run skip or search slots wrongly.
    for (int s = 0; s < 8 && ok; ++s) {
        if (!in(qc[s], 0, 6)) ok = false;
        total += qc[s];
        for (int j = 0; j < qc[s] && ok; ++j) {
            uint8_t reg = qa[s * 6 + j];
            if (reg > 66 || qp[reg] != s) ok = false;
        }
    }
    if (ok && total != qb) ok = false;
    // The other direction: a pending mark must point to a slot that really holds the register.
    for (int reg = 0; reg < 256 && ok; ++reg) {
        if (qp[reg] == 0xFF) continue;
        if (qp[reg] > 7) { ok = false; break; }
        bool found = false;
        for (int j = 0; j < qc[qp[reg]]; ++j) found |= qa[qp[reg] * 6 + j] == reg;
        if (!found) ok = false;
    }
    if (!ok) {
        bad();
        return;
    }
    // The picture is read into a kept buffer and swapped in: no allocation per load.
    pictureScratch.resize(frame.size());
    r.raw(pictureScratch.data(), static_cast<int64_t>(pictureScratch.size() * 4));
    if (r.failed()) return;

    // From here on nothing can fail, so the state changes as a whole or not at all.
    windowStart = ws; windowHeight = wh; hctr = hc; hblank = hb; extendedHblank = ehb; xDelta = xd;
    rdyLow = rdy; movementInProgress = mip; movementClock = mclk;
    p0 = np0; p1 = np1; m0 = nm0; m1 = nm1; bl = nbl;
    pfBits = pf; pfReflect = pfr; pfReflectActive = pfra; pfOutput = pfo;
    pfX = px; colP0 = c0; colP1 = c1; colPF = cpf; colBK = cbk; scoreMode = sm; pfPriority = pp; collisions = col;
    collisionUpdateRequired = cur; vsync = vs; vblank = vb;
    frameLine = fl; row = rw; nextRow = nr; linesThisFrame = ltf; frameReady = fr; lastFrameLines = lfl; clocks = clk;
    queueAddress = qa; queueValue = qv; queueCount = qc; queuePending = qp; queueIndex = qi; queueBusy = qb;
    potReads = pr;
    fire = {f0, f1}; inputLatchEnabled = ile; inputLatch = {il0, il1}; paddleDump = pd; lineUnblanked = lu;
    activeFirst = af; activeLast = al; lastActiveFirst = laf; lastActiveLast = lal; inFrame = inf; framesSeen = fs;
    frame.swap(pictureScratch);
    // The loaded picture may hold pixels in any row, so the knowledge of rows already black is
    // dropped.
    blackFrom = INT64_MAX;
    // Marks left of the current clock have already been drawn and those to the right must start
    // empty, so a load in the middle of a line can clear them all.
    lineOn.fill(0);
    deferredHead = deferredCount = 0;
    // Worked out after the swap, because the old pointer refers to the buffer that is now the
    // scratch one.
    rowBase = row >= 0 ? frame.data() + row * 160 : nullptr;
}

}  // namespace vantile::atari2600
