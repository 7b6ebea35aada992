/*
 * Advances a 64-bit linear congruential state and returns its high half, because the low bits
 * repeat soonest.
 */
#include "systems/gameandwatch/rl.hpp"

namespace vantile::gw {

void rl_srand(rl_layer& rl, uint64_t seed) { rl.seed = seed; }

uint32_t rl_rand(rl_layer& rl) {
    rl.seed = rl.seed * 6364136223846793005ull + 1;
    return static_cast<uint32_t>(rl.seed >> 32);
}

int32_t rl_random(rl_layer& rl, int32_t min, int32_t max) {
    const uint64_t r = rl_rand(rl);
    const auto span = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u));
    // Scales r to 0..span-1: for 1 to 6, r = 0x80000000 gives 3, so the result is 4.
    const auto scaled = static_cast<uint32_t>((r * static_cast<uint64_t>(span)) >> 32);
    return static_cast<int32_t>(static_cast<uint32_t>(min) + scaled);
}

}  // namespace vantile::gw
