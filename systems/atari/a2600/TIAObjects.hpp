#pragma once
// The TIA's movable objects: two players, two missiles and the ball. Each counts the
// 160 picture columns with its own position counter, starts a copy at fixed counter
// values and keeps a render counter that decides which of its pixels show.

#include <array>
#include <cstdint>

namespace vantile::atari2600 {

inline bool copyStarts(int64_t counter, int64_t mode) {
    switch (counter) {
    case 156: return true;
    case 12: return mode == 1 || mode == 3;
    case 28: return mode == 2 || mode == 3 || mode == 6;
    case 60: return mode == 4 || mode == 6;
    default: return false;
    }
}

struct TIAPlayer {
    static constexpr int recordSize = 90;
    int64_t counter = 0, mode = 0;
    bool rendering = false;
    int64_t renderCounter = -5, sampleCounter = 0, divider = 1, dividerPending = 1, dividerChangeCounter = -1,
            tripPoint = 0;
    bool mainCopy = false;
    uint8_t grpNew = 0, grpOld = 0;
    bool reflect = false, vdel = false;
    uint8_t pattern = 0;
    int64_t motion = 8;
    bool moving = false, output = false;

    bool tick();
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

struct TIAMissile {
    static constexpr int recordSize = 74;
    int64_t counter = 0, mode = 0, width = 1, effectiveWidth = 0, lastMovementTick = 0;
    bool rendering = false;
    int64_t renderCounter = -4;
    bool enam = false, locked = false;
    int64_t motion = 8;
    bool moving = false, output = false;

    void tick(bool visibleClock, int64_t hctr);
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
    bool enableNew = false, enableOld = false, vdel = false, enabled = false;
    int64_t motion = 8;
    bool moving = false, output = false;

    void visibleTick();
    void movementTick();
    void save(uint8_t* b) const;
    bool load(const uint8_t* b);
};

}  // namespace vantile::atari2600
