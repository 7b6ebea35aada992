#pragma once
// System 22 and Super System 22 sets: the table of sets Vantile knows, the choice of the
// set an archive's files satisfy, and the assembly of that set's memory regions.
// The set records and the ROM rows are separate tables: rows are built in for the sets
// whose lists Vantile has, and may be supplied for the others; a set without rows is
// refused rather than booted from empty regions.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::namco22 {

struct Namco22ROM {
    std::string region;
    std::string name;  // lower case
    uint32_t crc;
    size_t size;
    size_t offset;
    int kind;  // 0 copy, 1 byte-swapped words, 3 a byte per 32-bit word, 5 a swapped word per 32-bit word
};

struct Namco22Region {
    std::string name;
    size_t size;
    uint8_t fill;
};

struct Namco22Set {
    std::string name;
    std::optional<std::string> parent;
    std::string title, year, maker, config, inputs, board, initName;
    bool workingInSetList;
    std::vector<Namco22Region> regions;
    std::vector<Namco22ROM> roms;
};

using Namco22Rows = std::map<std::string, std::vector<Namco22ROM>>;

// The 42 set records (without rows) and the rows built in, by set name.
const std::vector<Namco22Set>& namco22SetRecords();
const std::map<std::string, std::vector<Namco22ROM>>& namco22BuiltInRows();

class Namco22Error : public std::runtime_error {
public:
    enum class Kind { unknownSet, incomplete, noRows };
    Namco22Error(Kind kind, std::string name, std::vector<std::string> missing = {});
    Kind kind;
    std::string name;
    std::vector<std::string> missing;
};

class Namco22ROMs {
public:
    Namco22Set set;
    std::map<std::string, std::vector<uint8_t>> regions;
    std::map<std::string, bool> filled;  // whether any file was placed in a region
    std::vector<uint8_t> c71, c74;

    Namco22ROMs() = default;
    Namco22ROMs(const Namco22ROMs&) = delete;
    Namco22ROMs& operator=(const Namco22ROMs&) = delete;
    ~Namco22ROMs();

    // The sets worth trying for an archive of that name, best first (empty when unknown).
    // Rows come from the built-in table, then from `extraRows`.
    static std::vector<Namco22Set> candidates(const std::string& name, const Namco22Rows* extraRows = nullptr);
    // Chooses a set and assembles it; throws Namco22Error.
    static std::shared_ptr<Namco22ROMs> load(const std::string& zip, const std::map<uint32_t, std::vector<uint8_t>>& files,
                                             const std::map<std::string, std::vector<uint8_t>>& named,
                                             const Namco22Rows* extraRows = nullptr);
    // Places n bytes of a file into a region by load kind, never past the region's end.
    static void place(std::vector<uint8_t>& region, std::span<const uint8_t> file, size_t offset, int kind);

    static constexpr uint32_t kC71 = 0x47C623AB, kC74 = 0xA3DCE360;
};

}  // namespace vantile::namco22
