#pragma once
// The ST-V ROM sets the system can play: each set's name, parent, title, the ROM chips its
// cartridge is built from (by checksum, size and place), its default EEPROM image and the
// turn of its picture.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::saturn {

// One ROM chip of a cartridge. An odd offset is an 8-bit ROM on the low byte lane; an
// even one a 16-bit ROM stored low byte first.
struct STVROM {
    uint32_t crc = 0;
    int64_t size = 0;
    int64_t offset = 0;
};

struct STVSet {
    std::string name;    // lower case, the game file's name without extension
    std::string parent;  // empty, or the set whose archive supplies shared ROMs
    std::string title;   // with region letters, date and version in parentheses
    std::string year;
    std::string maker;
    std::string protection;         // an extra chip on the cartridge, for information only
    std::optional<uint32_t> eeprom;  // CRC-32 of the default EEPROM image
    int rotation = 0;                // degrees: 0, or 270 for a quarter turn anticlockwise
    std::vector<STVROM> roms;        // in the order they are written; empty where not known yet
};

using STVSetTable = std::map<std::string, STVSet>;

// The built-in table, made on first use. Sets whose ROM list Vantile does not have yet
// hold an empty `roms`; the factory refuses them instead of booting an empty cartridge.
const STVSetTable& stvSets();

// A table from a list of sets (tests inject their own).
STVSetTable makeSTVSetTable(std::span<const STVSet> sets);

}  // namespace vantile::saturn
