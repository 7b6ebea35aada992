#pragma once
// The project's own 6809 programs for the Vectrex, assembled at build time
// (programs/*.asm).

#include <cstdint>
#include <vector>

namespace vantile::vectrex::programs {

std::vector<uint8_t> execROM();  // the stand-in system ROM, 8 KB at $E000
std::vector<uint8_t> demo();     // games/vantile-demo.vec, 4 KB at $0000

}  // namespace vantile::vectrex::programs
