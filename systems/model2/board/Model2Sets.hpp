#pragma once
// The Model 2 games Vantile knows: one record per ROM set with its display data, board
// variant, configuration and input layout, and the recipe for its memory images (the
// regions to create, which ROM file goes where in which byte arrangement, and the block
// copies made afterwards).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::model2 {

struct Model2Region {
    std::string name;
    int64_t size = 0;
    uint8_t fill = 0x00;
    bool operator==(const Model2Region&) const = default;
};

// Byte arrangements of a ROM file in its region (any other value places as `plain`).
enum Model2ROMKind : int {
    kindPlain = 0,          // file byte i to o + i
    kindSwapped = 1,        // 16-bit words byte-swapped
    kindWordPairs = 2,      // 16-bit words into every other 16-bit slot
    kindEveryFourth = 3,    // bytes into every fourth byte
    kindEveryOther = 4,     // bytes into every other byte
    kindSwappedPairs = 5,   // byte-swapped 16-bit words into every other 16-bit slot
};

struct Model2ROM {
    std::string region;
    std::string name;            // lower case, as the archive names it
    std::optional<uint32_t> crc; // absent where the dump's checksum is not on record:
                                 // such a file is found by its name and length only
    int64_t size = 0;            // the file's length, and the most taken from it
    int64_t offset = 0;
    int kind = kindPlain;
    bool operator==(const Model2ROM&) const = default;
};

struct Model2Copy {
    std::string region;  // destination
    std::string source;
    int64_t from = 0;
    int64_t to = 0;
    int64_t size = 0;
    bool operator==(const Model2Copy&) const = default;
};

struct Model2Set {
    std::string name;                   // lower case; the table key
    std::optional<std::string> parent;  // for a clone: the set whose archive holds the shared files
    std::string title;
    std::string year;
    std::string maker;
    std::string config;    // machine configuration ("daytona", "model2a_5881", ...)
    std::string inputs;    // input layout ("vf2", "indy500", ...)
    std::string board;     // "Model2ODriver", "Model2OMaxxDriver", "Model2OGtxDriver",
                           // "Model2ADriver", "Model2BDriver" or "Model2CDriver"
    std::string initName;  // "empty_init", "init_doa", "init_zerogun", "init_pltkids", "init_sgt24h"
    bool workingInSetList = false;
    // The set's program is encrypted for the 315-5881. The key itself is data Vantile
    // does not hold yet: `cryptKey` stays absent until it is supplied.
    bool usesCryptChip = false;
    std::optional<uint32_t> cryptKey;
    std::vector<Model2Region> regions;
    std::vector<Model2ROM> roms;  // in placing order; empty where the list isn't known yet
    std::vector<Model2Copy> copies;
};

using Model2SetTable = std::map<std::string, Model2Set>;

// The built-in table, built once on first use (thread-safe) and never changed.
const Model2SetTable& model2Sets();

// A table from a list of records, keyed by name (tests inject their own).
Model2SetTable makeModel2SetTable(std::span<const Model2Set> sets);

// Whether the record carries its ROM list. A record without one would assemble as
// complete and boot empty regions, so it is refused with `noROMListMessage`.
bool hasROMList(const Model2Set& set);
std::string noROMListMessage(const std::string& name);

// The first-generation boards ("Model2ODriver" and its Maxx and GTX variants).
bool isFirstGenerationBoard(const std::string& board);

}  // namespace vantile::model2
