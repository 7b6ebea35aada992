#pragma once
// The project's own CP1610 programs and stand-in firmware, assembled at build time
// with tools/ascp1610.py (Programs.cmake).

#include <cstdint>
#include <vector>

namespace vantile::intv::programs {

std::vector<uint8_t> exec();  // stand-in executive ROM, 8,192 bytes
std::vector<uint8_t> grom();  // stand-in graphics ROM, 2,048 bytes
std::vector<uint8_t> demo();  // the bundled demo, a segmented image
std::vector<uint8_t> arithmetic();  // tests/programs: runs from $5000 on the stand-in executive
std::vector<uint8_t> frames();

}  // namespace vantile::intv::programs
