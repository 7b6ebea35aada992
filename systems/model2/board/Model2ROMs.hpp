#pragma once
// A Model 2 game's memory regions, assembled from the user's ROM dumps. The factory reads
// the game's archive (and its parent's) into two maps, by CRC-32 and by lower-case name;
// `load` picks the set of the family those files make up (the requested set first, then
// its relatives) and builds its regions.

#include "systems/model2/board/Model2Sets.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantile::model2 {

using Model2FilesByCRC = std::unordered_map<uint32_t, std::vector<uint8_t>>;
using Model2FilesByName = std::map<std::string, std::vector<uint8_t>>;  // as ROMLoader::zipContents gives them

class Model2Error : public std::exception {
public:
    enum class Kind {
        unknownSet,  // the table has no set of that name
        incomplete,  // no candidate has all its required ROMs
        noROMList,   // the requested set's files aren't listed yet
    };
    static Model2Error unknownSet(std::string name);
    // `files`: the missing ROMs' file names, which the sentence lists.
    static Model2Error incomplete(std::string set, std::vector<std::string> regions, std::vector<std::string> files);
    static Model2Error noROMList(std::string name);

    Kind kind() const { return kind_; }
    const std::string& setName() const { return set_; }
    const std::vector<std::string>& regions() const { return regions_; }
    // The sentence shown to the user.
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Model2Error(Kind kind, std::string set, std::vector<std::string> regions, std::vector<std::string> files = {});
    Kind kind_;
    std::string set_;
    std::vector<std::string> regions_;
    std::string text_;
};

class Model2ROMs {
public:
    Model2Set set;  // the chosen set; may differ from the requested one
    std::map<std::string, std::vector<uint8_t>> regions;
    std::optional<std::vector<uint8_t>> ioFirmware;  // filled in by the factory for first-generation sets

    // Throws Model2Error. `table` is the built-in one unless a test injects its own.
    static Model2ROMs load(const std::string& zip, const Model2FilesByCRC& files, const Model2FilesByName& named,
                           const Model2SetTable& table = model2Sets());

    // The set itself, then the other sets of its family sorted by name; empty for an
    // unknown name.
    static std::vector<const Model2Set*> candidates(const std::string& name, const Model2SetTable& table = model2Sets());

    // A ROM's file: by checksum (any length), else by name with exactly the listed length.
    static const std::vector<uint8_t>* find(const Model2ROM& rom, const Model2FilesByCRC& files, const Model2FilesByName& named);

    // The same, printing the SM2_LOG line only when `log` is set: choosing a set looks
    // each file up once more than building it does.
    static const std::vector<uint8_t>* find(const Model2ROM& rom, const Model2FilesByCRC& files, const Model2FilesByName& named,
                                            bool log);

    // Regions whose ROMs may be missing without making a set incomplete.
    static bool isOptionalRegion(const std::string& region);

    // The regions of `set` built from whatever files are found; never fails.
    static Model2ROMs build(const Model2Set& set, const Model2FilesByCRC& files, const Model2FilesByName& named);

    // Placement of one file into a region, clipped to the region (exposed for tests).
    static void place(std::vector<uint8_t>& region, const std::vector<uint8_t>& data, int64_t size, int64_t offset, int kind);
    static void copy(std::map<std::string, std::vector<uint8_t>>& regions, const Model2Copy& c);

    // SM2_LOG, read once: print a line for each file taken by name instead of checksum.
    struct Diagnostics {
        bool log = false;
    };
    static Diagnostics& diagnostics();
};

}  // namespace vantile::model2
