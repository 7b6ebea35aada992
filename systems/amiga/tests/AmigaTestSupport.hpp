/*
 * Builds machines that run the test Kickstart and reads their results back. makeMachine loads the
 * ROM for the model through testKickstart, which writes the scene number into it, so the scene
 * must be chosen before the machine exists. Tests then run frames and read memory with peek16 and
 * peek32 or hash pictures and sound with fnv.
 */
#pragma once
// Shared helpers of the Amiga tests: the test Kickstart, machines per model, results.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace vantile::amiga::testing {

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<uint8_t> readFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> testKickstart(AmigaModel model, uint32_t scene = 0) {
    bool is020 = model == AmigaModel::a1200 || model == AmigaModel::cd32;
    auto rom = readFile(is020 ? VANTILE_AMIGA_TESTKICK_020 : VANTILE_AMIGA_TESTKICK);
    // The scene number is a big-endian long at 0x10; a ROM too short to hold it is left as read.
    if (rom.size() >= 0x14) {
        rom[0x10] = uint8_t(scene >> 24);
        rom[0x11] = uint8_t(scene >> 16);
        rom[0x12] = uint8_t(scene >> 8);
        rom[0x13] = uint8_t(scene);
    }
    return rom;
}

// 512 KiB chip and 512 KiB slow memory on every model, so the map test sees the same
// mirrors; fast memory optional.
inline std::unique_ptr<AmigaMachine> makeMachine(AmigaModel model, uint32_t scene = 0, int fastKB = 0,
                                                 bool ntsc = false) {
    auto m = std::make_unique<AmigaMachine>(testKickstart(model, scene), 512, 512, fastKB, ntsc, model);
    m->ecs = model != AmigaModel::a500;
    return m;
}

inline uint32_t peek32(const AmigaMachine& m, uint32_t a) {
    return uint32_t(m.peek8(a)) << 24 | uint32_t(m.peek8(a + 1)) << 16 | uint32_t(m.peek8(a + 2)) << 8 |
           m.peek8(a + 3);
}
inline uint16_t peek16(const AmigaMachine& m, uint32_t a) {
    return static_cast<uint16_t>(m.peek8(a) << 8 | m.peek8(a + 1));
}

constexpr uint32_t passWord = 0x50415353, failWord = 0x4641494C, noneWord = 0x4E4F4E45;

// Pass an earlier result as h to continue a hash over several buffers.
inline uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    auto p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace vantile::amiga::testing
