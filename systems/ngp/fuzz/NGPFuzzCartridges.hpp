#pragma once
// The bundled demo, and a battery buffer of it holding a best score, for the fuzz programs.

#include "systems/ngp/NGPCore.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantile::ngp::fuzzing {

inline std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_NGP_DEMO, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo without its blank (0xFF) tail: a cartridge reads blank past its end, so it
// runs the same, in a fifth of the bytes.
inline std::vector<uint8_t> trimmedDemo() {
    std::vector<uint8_t> d = demo();
    while (!d.empty() && d.back() == 0xFF) d.pop_back();
    return d;
}

// The demo after A is held for a few frames and B keeps the score in flash.
inline std::vector<uint8_t> savedBattery() {
    NGPCore core(demo(), "demo.ngc");
    for (int f = 0; f < 20; ++f) core.runFrame();
    core.setInput(0, 0x10);
    for (int f = 0; f < 5; ++f) core.runFrame();
    core.setInput(0, 0x20);
    core.runFrame();
    return *core.batteryRAM();
}

}  // namespace vantile::ngp::fuzzing
