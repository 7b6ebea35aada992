/*
 * Changes players, missiles and the ball outside their inline clock paths: mode and width changes,
 * missile repositioning, pattern preparation, two further clock steps and state records. A
 * register change acts on the copy being drawn, so it can drop, shift or shorten it.
 * TIAPlayer::setMode() may leave a width change pending, which TIAPlayer::tick() then finishes.
 * Each save() and load() pair agrees on byte offsets by hand, so both must change together. A
 * load() that refuses a record leaves the object as it was.
 */
#include "systems/atari/a2600/TIAObjects.hpp"

#include <cstring>

namespace vantile::atari2600 {

namespace {
// The low byte goes first whatever the host's byte order, so 300 is stored as 44, 1 and six zeros.
// Shifting the unsigned form keeps negative counters such as -5 bit for bit.
void putInt(uint8_t* b, int64_t v) {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
int64_t getInt(const uint8_t* b) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return static_cast<int64_t>(v);
}
// Flags are tested as bytes before they become bool, since converting 2 would give true and hide a
// damaged record.
bool flagOK(uint8_t v) { return v < 2; }
bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }
bool widthOK(int64_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }
}  // namespace


// Switches the copy layout at once, but the pixel width (divider) may have to wait. How long
// depends on how far the current copy has got and on whether the line is in horizontal blank.
void TIAPlayer::setMode(int64_t m, bool hblank) {
    int64_t prev = mode;
    int64_t o = divider;
    int64_t d = m == 5 ? 2 : m == 7 ? 4 : 1;
    mode = m;
    dividerPending = d;
    if (rendering) {
        bool examine = ((d == 2 || d == 4) && (prev == 1 || prev == 2 || prev == 3 || prev == 4 || prev == 6)) ||
                       (d == 1 && m != prev && !((prev == 5 || prev == 7) && m == 0));
        // In its first two clocks a copy can still be cancelled, if the new mode has no start
        // where this one began.
        if (examine && (renderCounter == -5 || renderCounter == -4)) {
            // Works back to the counter value that started the copy. One clock after a start at
            // 12, counter is 13 and renderCounter is -5, so (13 + 5 + 154) % 160 = 12.
            int64_t s = ((counter - renderCounter + 154) % 160 + 160) % 160;
            if (!copyStarts(s, m)) {
                rendering = false;
                if (o != d) applyDivider(d);
                return;
            }
        }
    }
    if (o == d) return;
    if (!rendering) {
        applyDivider(d);
        return;
    }
    // Clocks passed since the copy started, as renderCounter begins at -5.
    int64_t delta = renderCounter + 5;
    if (o == 1) {
        if (!hblank) {
            // A count of 1 lets one more examined clock pass in tick() and applies the new divider
            // on the following one; a count of 0 applies it on the next.
            if (delta <= 2) applyDivider(d);
            else dividerChangeCounter = 1;
        } else {
            if (delta <= 3) applyDivider(d);
            else dividerChangeCounter = delta == 4 ? 1 : 0;
        }
    } else if (d == 1) {
        if (!hblank) {
            if (delta <= 2) {
                applyDivider(d);
            } else if (renderCounter < 0) {
                applyDivider(d);
                // A wide copy first shows at render counter 1, a single one at 0. Stepping back
                // keeps the left edge in place: from -1 the wide copy needs two clocks to reach 1,
                // and from -2 the single one needs two to reach 0.
                --renderCounter;
            } else {
                dividerChangeCounter = 1;
            }
        } else {
            if (delta <= 3) {
                applyDivider(d);
            } else if (delta == 4 || delta == 5) {
                applyDivider(d);
                --renderCounter;
            } else {
                dividerChangeCounter = 0;
            }
        }
    } else {
        if (renderCounter < 1 || (hblank && renderCounter % o == 1)) applyDivider(d);
        else dividerChangeCounter = o - ((renderCounter - 1) % o);
    }
}

// Puts the leftmost pixel in bit 0, because the clock paths shift right by sampleCounter.
// Unreflected graphics are therefore the ones reversed: 0xC0 becomes 0x03. Must run after a change
// to grpNew, grpOld, reflect or vdel for it to show.
void TIAPlayer::updatePattern() {
    uint8_t g = vdel ? grpOld : grpNew;
    if (!reflect) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (g & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
        g = r;
    }
    pattern = g;
}

void TIAPlayer::save(uint8_t* b) const {
    // Clears the gaps between fields too, so equal states give equal records.
    std::memset(b, 0, recordSize);
    putInt(b, counter);
    putInt(b + 8, mode);
    b[16] = rendering;
    putInt(b + 24, renderCounter);
    putInt(b + 32, sampleCounter);
    putInt(b + 40, divider);
    putInt(b + 48, dividerPending);
    putInt(b + 56, dividerChangeCounter);
    putInt(b + 64, tripPoint);
    b[72] = mainCopy;
    b[73] = grpNew;
    b[74] = grpOld;
    b[75] = reflect;
    b[76] = vdel;
    b[77] = pattern;
    putInt(b + 80, motion);
    b[88] = moving;
    b[89] = output;
}

bool TIAPlayer::load(const uint8_t* b) {
    // Filled and checked apart from the live object, which is replaced after the last check.
    TIAPlayer p;
    p.counter = getInt(b);
    p.mode = getInt(b + 8);
    p.renderCounter = getInt(b + 24);
    p.sampleCounter = getInt(b + 32);
    p.divider = getInt(b + 40);
    p.dividerPending = getInt(b + 48);
    p.dividerChangeCounter = getInt(b + 56);
    p.tripPoint = getInt(b + 64);
    p.motion = getInt(b + 80);
    for (int o : {16, 72, 75, 76, 88, 89})
        if (!flagOK(b[o])) return false;
    auto divOK = [](int64_t d) { return d == 1 || d == 2 || d == 4; };
    // counter and mode index copyStartDistance, so a value out of range would read outside the
    // table.
    if (!in(p.counter, 0, 159) || !in(p.mode, 0, 7) || !in(p.renderCounter, -200, 200) ||
        !in(p.sampleCounter, 0, 8) || !divOK(p.divider) || !divOK(p.dividerPending) ||
        !in(p.dividerChangeCounter, -1, 4) || !in(p.tripPoint, 0, 1) || !in(p.motion, 0, 15))
        return false;
    p.rendering = b[16];
    p.mainCopy = b[72];
    p.grpNew = b[73];
    p.grpOld = b[74];
    p.reflect = b[75];
    p.vdel = b[76];
    p.pattern = b[77];
    p.moving = b[88];
    p.output = b[89];
    *this = p;
    return true;
}


// Clocks the missile with its width settled when the copy starts, from lastMovementTick, where
// tick() settles it later from hctr. With lastMovementTick 5, q is 3 and a one-clock missile
// becomes two wide; with 6, q is 2 and it vanishes while moving in the picture.
void TIAMissile::tickV1(bool visibleClock) {
    bool starfield = moving && visibleClock;
    output = rendering && renderCounter >= 0 && enam && !locked;
    if (!locked && copyStarts(counter, mode)) {
        rendering = true;
        renderCounter = -4;
        int64_t q = ((-lastMovementTick) % 4 + 4) % 4;
        if (q == 2) {
            effectiveWidth = 0;
        } else if (q == 3) {
            effectiveWidth = width == 1 ? 2 : width;
            if (starfield && width < 4) renderCounter = -3;
        } else {
            effectiveWidth = width;
        }
        counter = counter == 159 ? 0 : counter + 1;
        return;
    }
    if (rendering) {
        ++renderCounter;
        if (renderCounter == (starfield ? effectiveWidth : width)) rendering = false;
    }
    counter = counter == 159 ? 0 : counter + 1;
}

void TIAMissile::setNusiz(uint8_t v) {
    mode = v & 7;
    width = int64_t{1} << ((v >> 4) & 3);
    // A copy already past the new width ends here: 8 wide at render counter 3, cut to 2, stops at
    // once.
    if (rendering && renderCounter >= width) rendering = false;
}

void TIAMissile::reset(int64_t c, bool hblank) {
    counter = c;
    if (!rendering) return;
    if (renderCounter < 0) {
        // Keeps the usual lead-in for a copy not yet visible: c = 157 gives -4, just as if the
        // copy had started at 156, and 159 gives -2.
        renderCounter = c - 161;
        return;
    }
    switch (width) {
    // The second half of an 8-wide missile stays in that half: with c = 158, render counter 6
    // becomes 5, while 2 becomes 1.
    case 8: renderCounter = renderCounter >= 4 ? c - 157 + 4 : c - 157; break;
    case 4: renderCounter = c - 157; break;
    case 2:
        if (hblank) rendering = renderCounter >= 2;
        else if (renderCounter == 0) renderCounter = 1;
        break;
    default:
        if (hblank) rendering = renderCounter > 0;
        break;
    }
}

void TIAMissile::save(uint8_t* b) const {
    std::memset(b, 0, recordSize);
    putInt(b, counter);
    putInt(b + 8, mode);
    putInt(b + 16, width);
    putInt(b + 24, effectiveWidth);
    putInt(b + 32, lastMovementTick);
    b[40] = rendering;
    putInt(b + 48, renderCounter);
    b[56] = enam;
    b[57] = locked;
    putInt(b + 64, motion);
    b[72] = moving;
    b[73] = output;
}

bool TIAMissile::load(const uint8_t* b) {
    TIAMissile m;
    m.counter = getInt(b);
    m.mode = getInt(b + 8);
    m.width = getInt(b + 16);
    m.effectiveWidth = getInt(b + 24);
    m.lastMovementTick = getInt(b + 32);
    m.renderCounter = getInt(b + 48);
    m.motion = getInt(b + 64);
    for (int o : {40, 56, 57, 72, 73})
        if (!flagOK(b[o])) return false;
    if (!in(m.counter, 0, 159) || !in(m.mode, 0, 7) || !widthOK(m.width) || !in(m.effectiveWidth, 0, 8) ||
        !in(m.lastMovementTick, 0, 159) || !in(m.renderCounter, -200, 200) || !in(m.motion, 0, 15))
        return false;
    m.rendering = b[40];
    m.enam = b[56];
    m.locked = b[57];
    m.moving = b[72];
    m.output = b[73];
    *this = m;
    return true;
}


// Steps the ball at its plain width, without the stretched or empty widths visibleTick() derives
// from lastMovementTick.
void TIABall::movementTick() {
    if (rendering) {
        output = renderCounter >= 0 && enabled;
        if (counter != 156) {
            ++renderCounter;
            if (renderCounter >= width) rendering = false;
        }
    } else {
        output = false;
    }
    if (counter == 156) {
        rendering = true;
        renderCounter = -4;
        effectiveWidth = width;
    }
    counter = counter == 159 ? 0 : counter + 1;
}

void TIABall::save(uint8_t* b) const {
    std::memset(b, 0, recordSize);
    putInt(b, counter);
    putInt(b + 8, width);
    putInt(b + 16, effectiveWidth);
    putInt(b + 24, lastMovementTick);
    b[32] = rendering;
    putInt(b + 40, renderCounter);
    b[48] = enableNew;
    b[49] = enableOld;
    b[50] = vdel;
    b[51] = enabled;
    putInt(b + 56, motion);
    b[64] = moving;
    b[65] = output;
}

bool TIABall::load(const uint8_t* b) {
    TIABall l;
    l.counter = getInt(b);
    l.width = getInt(b + 8);
    l.effectiveWidth = getInt(b + 16);
    l.lastMovementTick = getInt(b + 24);
    l.renderCounter = getInt(b + 40);
    l.motion = getInt(b + 56);
    for (int o : {32, 48, 49, 50, 51, 64, 65})
        if (!flagOK(b[o])) return false;
    if (!in(l.counter, 0, 159) || !widthOK(l.width) || !in(l.effectiveWidth, 0, 8) ||
        !in(l.lastMovementTick, 0, 159) || !in(l.renderCounter, -200, 200) || !in(l.motion, 0, 15))
        return false;
    l.rendering = b[32];
    l.enableNew = b[48];
    l.enableOld = b[49];
    l.vdel = b[50];
    l.enabled = b[51];
    l.moving = b[64];
    l.output = b[65];
    *this = l;
    return true;
}

}  // namespace vantile::atari2600
