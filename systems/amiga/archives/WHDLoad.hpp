#pragma once
// WHDLoad start-up: from a game's LHA archive and the WHDLoad files in the user's
// firmware folder, the file list of a boot hard disk, its volume name and the command
// line its Startup-Sequence runs. Names and texts here are Latin-1 bytes, one character
// per byte, as on the Amiga (they become disk names and script text unchanged).

#include "systems/amiga/storage/HDFile.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::amiga {

struct LHAEntry;

struct WHDGame {
    std::vector<HDFile> files;
    std::string volume;
    std::string gameFolder;  // "/"-separated, empty when the slave lies at the top
    std::string slave;
    std::string arguments;  // the command line, as the script holds it
};

class WHDError : public std::runtime_error {
public:
    enum class Kind { noSlave, noWHDLoad };
    static WHDError noSlave();
    static WHDError noWHDLoad();
    Kind kind;

private:
    WHDError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
};

struct WHDLoad {
    using SupportLoader = std::function<std::optional<std::vector<uint8_t>>(const std::vector<std::string>&)>;
    struct Support {
        std::vector<std::string> names;  // candidates in the firmware folder
        std::string path;                // where the file goes on the disk
        bool required = false;
    };
    static const std::vector<Support>& support();

    // Throws LHAError (unchanged) or WHDError.
    static WHDGame prepare(const std::vector<uint8_t>& archive, const SupportLoader& loadSupport);
    // The same from the archive's unpacked entries.
    static WHDGame prepare(const std::vector<LHAEntry>& entries, const SupportLoader& loadSupport);
    // The game's slave among them: the shallowest .slave file, then the first by path;
    // throws WHDError::noSlave() where there is none.
    static const LHAEntry& slave(const std::vector<LHAEntry>& entries);
    static std::string toolTypeArguments(const std::vector<std::string>& toolTypes);
    // A name between double quotes in an AmigaDOS command line: * " and line breaks escaped.
    static std::string quoted(const std::string& text);
    static const std::string& defaultPrefs();
};

}  // namespace vantile::amiga
