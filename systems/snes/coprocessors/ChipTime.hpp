#pragma once
// What the chips that keep their time in 65,536ths of a machine clock share (Super FX, Cx4).

#include <cstdint>

namespace vantile::snes {

// The largest machine clock at which such a chip's state loads: its times then stay well
// inside 64 bits (2^46 clocks are 38 days of play).
inline constexpr int64_t maxStateClock = int64_t{1} << 46;

}  // namespace vantile::snes
