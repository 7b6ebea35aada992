/*
 * Advances each object by one clock in tick(), visibleTick() or the like, or by a whole stretch in
 * run(), which must leave the same state and pixels as clocking one at a time. A position counter
 * reaching a start value sets a negative render counter; the lead-in up to zero delays the first
 * pixel. A clock works out its output before it advances, so output belongs to the state on entry.
 * The run() methods skip idle or hidden stretches and fall back to the single clock where a copy
 * starts or timing is irregular.
 */
#pragma once
// The TIA's movable objects: two players, two missiles and the ball. Each counts the
// 160 picture columns with its own position counter, starts a copy at fixed counter
// values and keeps a render counter that decides which of its pixels show.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>

namespace vantile::atari2600 {

// Value 156 starts the main copy in all modes. The others lie 16, 32 and 64 clocks after it,
// counting round 160: from 156 to 12 is 4 + 12 = 16.
constexpr bool copyStarts(int64_t counter, int64_t mode) {
    switch (counter) {
    case 156: return true;
    case 12: return mode == 1 || mode == 3;
    case 28: return mode == 2 || mode == 3 || mode == 6;
    case 60: return mode == 4 || mode == 6;
    default: return false;
    }
}

// Clocks from each counter value to the next copy start, for each NUSIZ mode.
inline constexpr auto copyStartDistance = [] {
    std::array<std::array<uint8_t, 160>, 8> d{};
    for (int m = 0; m < 8; ++m) {
        // Backwards twice round, so the distances past the last start wrap correctly.
        int dist = 0;
        // In mode 0 the first pass leaves 1 at counter 159; the second carries on from the 156 at
        // counter 0 and puts the right 157 there.
        for (int pass = 0; pass < 2; ++pass)
            for (int v = 159; v >= 0; --v) {
                dist = copyStarts(v, m) ? 0 : dist + 1;
                // The longest distance is 159, from 157 round to 156 in a mode with one copy, so a
                // byte holds it.
                d[m][v] = static_cast<uint8_t>(dist);
            }
    }
    return d;
}();

// Returns 0 on a start value itself, which run() uses to hand that clock to the full step. Needs c
// in 0..159 and mode in 0..7, as nothing is checked.
inline int64_t clocksToCopyStart(int64_t c, int64_t mode) { return copyStartDistance[mode][c]; }

// Counter value d clocks on (d < 160).
inline int64_t counterAfter(int64_t c, int64_t d) { return c + d >= 160 ? c + d - 160 : c + d; }

// A player copy: renderCounter times the lead-in and the pixel width, while sampleCounter picks
// the pattern bit and reaches 8 when the copy is done.
struct TIAPlayer {
    // One past the last offset save() writes, 89; a field added at the end must raise it.
    static constexpr int recordSize = 90;
    int64_t counter = 0, mode = 0;
    bool rendering = false;
    // dividerChangeCounter is -1 when no width change is pending. tripPoint is the first render
    // counter value that can show a pixel: 0 at single width, 1 at double or quadruple.
    int64_t renderCounter = -5, sampleCounter = 0, divider = 1, dividerPending = 1, dividerChangeCounter = -1,
            tripPoint = 0;
    bool mainCopy = false;
    uint8_t grpNew = 0, grpOld = 0;
    bool reflect = false, vdel = false;
    // The clocks read this prepared byte and not grpNew or grpOld, so it must be refreshed through
    // updatePattern().
    uint8_t pattern = 0;
    int64_t motion = 8;
    bool moving = false, output = false;

    bool tick();
    // `m` visible clocks without motion: ORs `bit` into out[i] for each clock i that
    // shows a pixel, and tells whether there was one. Idle stretches jump the counter
    // straight to the next copy start.
    bool run(int64_t m, uint8_t* out, uint8_t bit);
    void setMode(int64_t m, bool hblank);
    void updatePattern();
    void save(uint8_t* b) const;
    // False for values outside the ranges the clock relies on.
    bool load(const uint8_t* b);

private:
    void applyDivider(int64_t d) {
        divider = d;
        tripPoint = d == 1 ? 0 : 1;
    }
};

// A missile keeps its set width and an effectiveWidth apart, because movement during the picture
// can stretch the copy to two clocks or leave nothing of it.
struct TIAMissile {
    static constexpr int recordSize = 74;
    int64_t counter = 0, mode = 0, width = 1, effectiveWidth = 0, lastMovementTick = 0;
    bool rendering = false;
    int64_t renderCounter = -4;
    // While locked, no copy starts and nothing shows, yet the position counter runs on and a copy
    // under way still counts out.
    bool enam = false, locked = false;
    int64_t motion = 8;
    bool moving = false, output = false;

    void tick(bool visibleClock, int64_t hctr);
    bool run(int64_t m, int64_t hctr, uint8_t* out, uint8_t bit);
    void tickV1(bool visibleClock);
    void setNusiz(uint8_t v);
    void reset(int64_t c, bool hblank);
    void save(uint8_t* b) const;
    bool load(const uint8_t* b);
};

struct TIABall {
    static constexpr int recordSize = 66;
    int64_t counter = 0, width = 1, effectiveWidth = 0, lastMovementTick = 0;
    bool rendering = false;
    int64_t renderCounter = -4;
    // The clocks test enabled alone; a change to the other three flags does not show until enabled
    // is set as well.
    bool enableNew = false, enableOld = false, vdel = false, enabled = false;
    int64_t motion = 8;
    bool moving = false, output = false;

    void visibleTick();
    bool run(int64_t m, uint8_t* out, uint8_t bit);
    void movementTick();
    void save(uint8_t* b) const;
    bool load(const uint8_t* b);
};

// The per-clock paths, inline so the TIA clock calls no functions for them.
VANTILE_HOT inline bool TIAPlayer::tick() {
    output = rendering && renderCounter >= tripPoint && sampleCounter >= 0 && sampleCounter <= 7 &&
             ((pattern >> sampleCounter) & 1);
    // A start value restarts the copy even if one is still being drawn, and leaves a pending width
    // change alone.
    if (copyStarts(counter, mode)) {
        rendering = true;
        renderCounter = -5;
        sampleCounter = 0;
        mainCopy = counter == 156;
        counter = counter == 159 ? 0 : counter + 1;
        return false;
    }
    if (rendering) {
        int64_t r = ++renderCounter;
        bool examine;
        if (divider == 1) {
            if (r > 0) ++sampleCounter;
            examine = r >= 0;
        } else {
            // Holds each sample for divider clocks: at divider 2, sample 0 shows at render
            // counters 1 and 2, and 3 brings sample 1.
            if (r >= 2 && (r - 1) % divider == 0) ++sampleCounter;
            examine = r > 0;
        }
        // A pending change counts down on examined clocks alone, so the lead-in does not use it
        // up.
        if (examine && dividerChangeCounter >= 0) {
            if (dividerChangeCounter == 0) applyDivider(dividerPending);
            --dividerChangeCounter;
        }
        if (sampleCounter > 7) rendering = false;
    }
    counter = counter == 159 ? 0 : counter + 1;
    return rendering && mainCopy && sampleCounter == 4;
}

VANTILE_HOT inline void TIAMissile::tick(bool visibleClock, int64_t hctr) {
    bool starfield = moving && visibleClock;
    // A moving missile of width 1 or 2 can show one clock early, at render counter -1, when hctr %
    // 4 is 2. The matching branch below then allows for the pixel already shown.
    output = rendering && enam && !locked &&
             (renderCounter >= 0 || (renderCounter == -1 && starfield && width <= 2 && hctr % 4 == 2));
    if (!locked && copyStarts(counter, mode)) {
        rendering = true;
        renderCounter = -4;
        counter = counter == 159 ? 0 : counter + 1;
        return;
    }
    if (rendering) {
        if (renderCounter == -1) {
            effectiveWidth = width;
            if (starfield && (hctr + 1) % 4 == 3) {
                effectiveWidth = width == 1 ? 2 : width;
                // Skipping to 1 counts the early pixel: effective width 2 leaves one more clock,
                // two in all. Widths 4 and 8 had no early pixel and go on from 0.
                renderCounter = width < 4 ? 1 : 0;
            } else if (starfield && (hctr + 1) % 4 == 2) {
                // Zero width ends the copy on this same clock, as the render counter reaches 0, so
                // nothing shows.
                effectiveWidth = 0;
                ++renderCounter;
            } else {
                ++renderCounter;
            }
        } else {
            ++renderCounter;
        }
        if (renderCounter >= (moving ? effectiveWidth : width)) rendering = false;
    }
    counter = counter == 159 ? 0 : counter + 1;
}

VANTILE_HOT inline void TIABall::visibleTick() {
    output = rendering && renderCounter >= 0 && enabled;
    if (counter == 156) {
        rendering = true;
        renderCounter = -4;
        // The remainder is made non-negative first: a lastMovementTick of 5 gives -1, then 3. That
        // case starts a narrow moving ball one clock early and widens a one-clock ball to two; 6
        // gives 2 and an empty ball.
        int64_t q = ((-lastMovementTick) % 4 + 4) % 4;
        if (q == 2) {
            effectiveWidth = 0;
        } else if (q == 3) {
            effectiveWidth = width == 1 ? 2 : width;
            if (moving && width < 4) renderCounter = -3;
        } else {
            effectiveWidth = width;
        }
    } else if (rendering) {
        ++renderCounter;
        if (renderCounter >= (moving ? effectiveWidth : width)) rendering = false;
    }
    counter = counter == 159 ? 0 : counter + 1;
}

// Bits are ORed in, so the caller clears out beforehand and several objects can share it. The
// return value of tick() is dropped here; a caller that needs the sample 4 signal has to clock
// singly.
VANTILE_HOT inline bool TIAPlayer::run(int64_t m, uint8_t* out, uint8_t bit) {
    bool any = false;
    for (int64_t i = 0; i < m;) {
        if (!rendering) {
            if (int64_t d = clocksToCopyStart(counter, mode); d > 0) {
                d = d < m - i ? d : m - i;
                counter = counterAfter(counter, d);
                output = false;
                i += d;
                continue;
            }
        }
        if (int64_t d = clocksToCopyStart(counter, mode); d > 0 && divider == 1 && dividerChangeCounter < 0) {
            // A copy at single width with no width change pending: shift the pattern out
            // up to the next copy start.
            int64_t len = d < m - i ? d : m - i;
            if (pattern == 0 && sampleCounter <= 7) {
                // Nothing to show: count the copy out at once. The sample counter moves
                // on every clock that takes the render counter above zero.
                int64_t quiet = renderCounter < 0 ? -renderCounter : 0;
                // A blank copy just started has quiet = 5 and sampleCounter 0, so it ends after 13
                // clocks. If the span holds 7, the sample counter moves to 2 and the next call
                // goes on from there.
                int64_t t = quiet + 8 - sampleCounter;
                if (t <= len) {
                    rendering = false;
                    sampleCounter = 8;
                } else {
                    t = len;
                    if (t > quiet) sampleCounter += t - quiet;
                }
                renderCounter += t;
                counter = counterAfter(counter, t);
                output = false;
                i += t;
                continue;
            }
            for (int64_t end = i + len; i < end && rendering; ++i) {
                output = renderCounter >= tripPoint && sampleCounter <= 7 && ((pattern >> sampleCounter) & 1);
                if (output) {
                    out[i] |= bit;
                    any = true;
                }
                if (++renderCounter > 0) ++sampleCounter;
                if (sampleCounter > 7) rendering = false;
                counter = counter == 159 ? 0 : counter + 1;
            }
            continue;
        }
        // Wide copies, pending width changes and start clocks need the full step.
        tick();
        if (output) {
            out[i] |= bit;
            any = true;
        }
        ++i;
    }
    return any;
}

VANTILE_HOT inline bool TIAMissile::run(int64_t m, int64_t hctr, uint8_t* out, uint8_t bit) {
    bool any = false;
    for (int64_t i = 0; i < m;) {
        if (!rendering) {
            // A locked missile has no start to stop for, so the whole rest of the span counts as
            // free.
            int64_t d = locked ? m - i : clocksToCopyStart(counter, mode);
            if (d > 0) {
                d = d < m - i ? d : m - i;
                counter = counterAfter(counter, d);
                output = false;
                i += d;
                continue;
            }
        }
        // Movement rules out the shortcut, since the width then depends on hctr at the clock where
        // the render counter is -1.
        if (int64_t d = locked ? m - i : clocksToCopyStart(counter, mode); d > 0 && !moving) {
            // Between copy starts the missile only counts its width out.
            int64_t len = d < m - i ? d : m - i;
            if ((!enam || locked) && renderCounter < width) {
                // Hidden: count the width out at once.
                int64_t t = width - renderCounter;
                if (t <= len) rendering = false;
                else t = len;
                // Latches the width just as tick() would on leaving -1, so a move beginning later
                // in the copy finds the right value. From -4 at width 4, t is 8 and passes -1; a
                // span of 3 stops at -1 and leaves it to the next.
                if (renderCounter <= -1 && renderCounter + t > -1) effectiveWidth = width;
                renderCounter += t;
                counter = (counter + t) % 160;  // a locked missile's span can pass 160 clocks
                output = false;
                i += t;
                continue;
            }
            for (int64_t end = i + len; i < end && rendering; ++i) {
                output = enam && !locked && renderCounter >= 0;
                if (output) {
                    out[i] |= bit;
                    any = true;
                }
                if (renderCounter == -1) effectiveWidth = width;
                if (++renderCounter >= width) rendering = false;
                counter = counter == 159 ? 0 : counter + 1;
            }
            continue;
        }
        // hctr belongs to the first clock of the span, so i is added to keep the phase tests
        // right.
        tick(true, hctr + i);
        if (output) {
            out[i] |= bit;
            any = true;
        }
        ++i;
    }
    return any;
}

VANTILE_HOT inline bool TIABall::run(int64_t m, uint8_t* out, uint8_t bit) {
    bool any = false;
    for (int64_t i = 0; i < m;) {
        if (!rendering) {
            // The ball has one start, 156, so no table is needed: from 157 the distance is 316 -
            // 157 = 159.
            if (int64_t d = counter <= 156 ? 156 - counter : 316 - counter; d > 0) {
                d = d < m - i ? d : m - i;
                counter = counterAfter(counter, d);
                output = false;
                i += d;
                continue;
            }
        }
        if (int64_t d = counter <= 156 ? 156 - counter : 316 - counter; d > 0 && !moving) {
            int64_t len = d < m - i ? d : m - i;
            // No width is latched here, unlike the missile, because visibleTick() settles
            // effectiveWidth on the start clock. The test on renderCounter keeps t above zero, so
            // the loop moves on.
            if (!enabled && renderCounter < width) {
                // Hidden: count the width out at once.
                int64_t t = width - renderCounter;
                if (t <= len) rendering = false;
                else t = len;
                renderCounter += t;
                counter = counterAfter(counter, t);
                output = false;
                i += t;
                continue;
            }
            for (int64_t end = i + len; i < end && rendering; ++i) {
                output = renderCounter >= 0 && enabled;
                if (output) {
                    out[i] |= bit;
                    any = true;
                }
                if (++renderCounter >= width) rendering = false;
                counter = counter == 159 ? 0 : counter + 1;
            }
            continue;
        }
        visibleTick();
        if (output) {
            out[i] |= bit;
            any = true;
        }
        ++i;
    }
    return any;
}

}  // namespace vantile::atari2600
