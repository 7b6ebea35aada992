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

// How much of a T64 entry's data offset (entry bytes 8-11) is read: the C64 and Plus/4
// take three bytes, the PET all four (an entry whose fourth byte is set points past any
// file there and does not count).
enum class T64Offset { bits24, bits32 };

// The load address and bytes of a program file, or none when it cannot be one.
std::optional<Program> programFile(std::span<const uint8_t> data, const std::string& name,
                                   T64Offset offset = T64Offset::bits24);

// The side, tape, part or disk number in a name's tag such as "(Side 2)" or "(disk b)".
std::optional<int64_t> sideNumber(const std::string& name);

// Is a before b: numbered sides by number, every name without one after them, then
// plain string order. A strict weak order, so sorting is safe on any names.
bool sideOrder(const std::string& a, const std::string& b);

}  // namespace vantile::cbm
