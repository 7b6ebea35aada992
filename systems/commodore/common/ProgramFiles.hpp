#pragma once
// Commodore program files (PRG, P00 and T64 containers) and the order of the sides of a
// multi-tape game inside an archive.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::cbm {

struct Program {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};

// The load address and bytes of a program file, or none when it cannot be one.
std::optional<Program> programFile(std::span<const uint8_t> data, const std::string& name);

// The side, tape, part or disk number in a name's tag such as "(Side 2)" or "(disk b)".
std::optional<int64_t> sideNumber(const std::string& name);

// Is a before b: numbered sides by number, every name without one after them, then
// plain string order. A strict weak order, so sorting is safe on any names.
bool sideOrder(const std::string& a, const std::string& b);

}  // namespace vantile::cbm
