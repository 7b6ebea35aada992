/*
 * Answers questions about a system from one constant table that holds a row per enum value.
 * Lookups by system go through row(), which indexes the table directly, while lookups by text scan
 * the rows from the top and return an empty optional when nothing matches. The one rule apart from
 * the table is opensDiscByPath, a switch on the system and, in one case, the file extension.
 * Nothing here changes after it is set up, so calls need no order or locking.
 */
#include "emukit/BuiltInSystem.hpp"


namespace vantile {

namespace {

// The text fields are views of string literals, which live as long as the process, so they can be
// handed out without a copy.
struct SystemRow {
    BuiltInSystem system;
    std::string_view raw;
    std::string_view display;
    // The first name is the main one, since vantileSystems keeps this order. A fourth name for a
    // system needs a larger array here.
    std::array<std::string_view, 3> folders;  // unused entries are empty
    bool wholeArchive;
    bool zipWhole;
    // 1.0 leaves the level as it is; the rows run from 0.4 (coco) to 2.1 (vectrex).
    double gain;
};

using S = BuiltInSystem;
// In a row the first flag is wholeArchive and the second zipWhole: cps1 has W, _ and c64 has _, W.
// Both are bool, so a swapped pair still compiles.
constexpr bool W = true;  // whole archive / zip kept whole
constexpr bool _ = false;

// One row per system in declaration order; the row index equals the enum value.
const SystemRow rows[builtInSystemCount] = {
    {S::apple2, "apple2", "Apple II", {"apple2"}, _, _, 1.0},
    {S::atari2600, "atari2600", "Atari 2600", {"atari2600"}, _, _, 0.5},
    {S::nes, "nes", "Nintendo Entertainment System", {"nes", "famicom", "fds"}, _, _, 1.0},
    {S::gameboy, "gameboy", "Game Boy", {"gb"}, _, _, 1.0},
    {S::gameboycolor, "gameboycolor", "Game Boy Color", {"gbc"}, _, _, 1.0},
    {S::mastersystem, "mastersystem", "Sega Master System", {"mastersystem"}, _, _, 0.6},
    {S::gamegear, "gamegear", "Sega Game Gear", {"gamegear"}, _, _, 0.6},
    {S::sg1000, "sg1000", "Sega SG-1000", {"sg-1000"}, _, _, 0.6},
    {S::pcengine, "pcengine", "NEC PC Engine", {"pcengine"}, _, _, 1.0},
    {S::supergrafx, "supergrafx", "NEC SuperGrafx", {"supergrafx"}, _, _, 1.0},
    {S::pcenginecd, "pcenginecd", "NEC PC Engine CD-ROM\u00B2", {"pcenginecd"}, _, _, 1.0},
    {S::gba, "gba", "Game Boy Advance", {"gba"}, _, _, 1.0},
    {S::megadrive, "megadrive", "Sega Mega Drive", {"megadrive", "genesis"}, _, _, 1.0},
    {S::segacd, "segacd", "Sega Mega-CD", {"segacd"}, _, _, 1.0},
    {S::snes, "snes", "Super Nintendo", {"snes", "sfc"}, _, _, 1.0},
    {S::openbor, "openbor", "OpenBOR", {"openbor"}, _, _, 0.5},
    {S::zxspectrum, "zxspectrum", "ZX Spectrum", {"zxspectrum"}, _, _, 1.0},
    {S::gameandwatch, "gameandwatch", "Game & Watch", {"gameandwatch"}, _, _, 0.55},
    {S::n64, "n64", "Nintendo 64", {"n64"}, _, _, 1.0},
    {S::cps1, "cps1", "Capcom CPS-1", {"cps1"}, W, _, 0.67},
    {S::cps2, "cps2", "Capcom CPS-2", {"cps2"}, W, _, 0.67},
    {S::cps3, "cps3", "Capcom CPS-3", {"cps3"}, W, _, 0.67},
    {S::vectrex, "vectrex", "Vectrex", {"vectrex"}, _, _, 2.1},
    {S::msx, "msx", "MSX", {"msx1"}, _, _, 0.7},
    {S::atari7800, "atari7800", "Atari 7800", {"atari7800"}, _, _, 0.45},
    {S::amstradcpc, "amstradcpc", "Amstrad CPC", {"amstradcpc"}, _, _, 1.0},
    {S::gx4000, "gx4000", "Amstrad GX4000", {"gx4000"}, _, _, 1.0},
    {S::zcode, "zcode", "Infocom Z-Machine", {"zcode"}, _, _, 1.0},
    {S::wonderswan, "wonderswan", "WonderSwan", {"wonderswan"}, _, _, 0.6},
    {S::wonderswancolor, "wonderswancolor", "WonderSwan Color", {"wonderswancolor"}, _, _, 0.6},
    {S::intellivision, "intellivision", "Mattel Intellivision", {"intellivision"}, _, _, 1.7},
    {S::vic20, "vic20", "Commodore VIC-20", {"vic20"}, _, _, 1.0},
    {S::colecovision, "colecovision", "ColecoVision", {"colecovision"}, _, _, 0.95},
    {S::c64, "c64", "Commodore 64", {"c64"}, _, W, 1.0},
    {S::plus4, "plus4", "Commodore Plus/4", {"plus4"}, _, W, 1.0},
    {S::pico8, "pico8", "PICO-8", {"pico8"}, _, _, 1.2},
    {S::laserdisc, "laserdisc", "Laserdisc Arcade", {"laserdisc"}, _, _, 1.0},
    {S::ngpc, "ngpc", "Neo Geo Pocket Color", {"ngpc", "ngp"}, _, _, 1.0},
    {S::neogeo, "neogeo", "Neo Geo", {"neogeo"}, W, _, 1.0},
    {S::atari5200, "atari5200", "Atari 5200", {"atari5200"}, _, _, 1.0},
    {S::cdi, "cdi", "Philips CD-i", {"cdi"}, _, _, 1.8},
    {S::coco, "coco", "TRS-80 Color Computer", {"coco"}, _, _, 0.4},
    {S::dragon32, "dragon32", "Dragon 32", {"dragon32"}, _, _, 0.4},
    {S::pet, "pet", "Commodore PET", {"pet"}, _, _, 1.0},
    {S::psx, "psx", "Sony PlayStation", {"psx"}, _, _, 1.0},
    {S::x68000, "x68000", "Sharp X68000", {"x68000"}, _, _, 2.0},
    {S::atari800, "atari800", "Atari 400/800", {"atari800"}, _, _, 0.65},
    {S::amiga, "amiga", "Commodore Amiga 500", {"amiga", "amigademos"}, _, _, 1.0},
    {S::amiga1200, "amiga1200", "Commodore Amiga 1200", {"amiga1200"}, _, _, 1.0},
    {S::amigacd32, "amigacd32", "Commodore Amiga CD32", {"amigacd32"}, _, _, 1.0},
    {S::amigacdtv, "amigacdtv", "Commodore CDTV", {"cdtv", "amigacdtv"}, _, _, 1.0},
    {S::jaguar, "jaguar", "Atari Jaguar", {"atarijaguar"}, _, _, 1.3},
    {S::bbcmicro, "bbcmicro", "BBC Micro", {"bbcmicro"}, _, _, 1.3},
    {S::msx2, "msx2", "MSX2", {"msx2"}, _, _, 0.7},
    {S::archimedes, "archimedes", "Acorn Archimedes", {"archimedes"}, _, _, 1.0},
    {S::odyssey2, "odyssey2", "Magnavox Odyssey 2", {"odyssey2"}, _, _, 0.45},
    {S::virtualBoy, "virtualBoy", "Nintendo Virtual Boy", {"virtualboy"}, _, _, 1.5},
    {S::lynx, "lynx", "Atari Lynx", {"atarilynx"}, _, _, 2.0},
    {S::sega32x, "sega32x", "Sega 32X", {"sega32x"}, _, _, 1.0},
    {S::saturn, "saturn", "Sega Saturn", {"saturn"}, _, _, 1.0},
    {S::stv, "stv", "Sega ST-V", {"stv"}, W, _, 1.0},
    {S::model2, "model2", "Sega Model 2", {"model2"}, W, _, 1.0},
    {S::namco22, "namco22", "Namco System 22", {"namco22"}, W, _, 2.0},
};

// Depends on the table matching the enum both in order and in length. A row out of place gives one
// system another's data, and a missing row leaves an empty one at the end, with no compile error
// in either case.
const SystemRow& row(BuiltInSystem system) {
    auto index = static_cast<size_t>(system);
    // An out-of-range value can only come from a cast; answer with the first row
    // rather than reading outside the table.
    if (index >= builtInSystemCount) index = 0;
    // For example, nes is enum value 2 and gets the third row, while a cast 200 gets apple2's.
    return rows[index];
}

}  // namespace

const std::array<BuiltInSystem, builtInSystemCount>& allBuiltInSystems() {
    // Built on the first call and then shared; the language makes this initialization happen once
    // even when threads race to it, so the returned reference stays valid.
    static const std::array<BuiltInSystem, builtInSystemCount> all = [] {
        std::array<BuiltInSystem, builtInSystemCount> a{};
        for (int i = 0; i < builtInSystemCount; ++i) a[static_cast<size_t>(i)] = rows[i].system;
        return a;
    }();
    return all;
}

std::string rawValue(BuiltInSystem system) { return std::string(row(system).raw); }
// Allocates nothing, which suits the hash and the stream operator that call it.
std::string_view rawValueView(BuiltInSystem system) { return row(system).raw; }

// Matches the identifier, not a folder name: "gameboy" is found, "gb" is not.
std::optional<BuiltInSystem> builtInSystem(std::string_view raw) {
    for (const auto& r : rows)
        if (r.raw == raw) return r.system;
    return std::nullopt;
}

std::string displayName(BuiltInSystem system) { return std::string(row(system).display); }

std::string notInVantileText(BuiltInSystem system) { return displayName(system) + " is not in Vantile yet."; }

// The empty slots are dropped: nes gives nes, famicom, fds in that order, and lynx gives just
// atarilynx.
std::vector<std::string> vantileSystems(BuiltInSystem system) {
    std::vector<std::string> out;
    for (auto folder : row(system).folders)
        if (!folder.empty()) out.emplace_back(folder);
    return out;
}

std::optional<BuiltInSystem> forVantileSystem(std::string_view folder) {
    // Table order decides: were two rows to list the same folder, the earlier system would own it.
    // "genesis" gives megadrive.
    for (const auto& r : rows)
        for (auto f : r.folders)
            if (!f.empty() && f == folder) return r.system;
    // The empty check above matters for an empty folder argument, which would otherwise equal an
    // unused slot of the first row and come back as apple2.
    return std::nullopt;
}

bool playsWholeArchive(BuiltInSystem system) { return row(system).wholeArchive; }
bool keepsZipWhole(BuiltInSystem system) { return row(system).zipWhole; }
double outputGain(BuiltInSystem system) { return row(system).gain; }

// The extension is compared without a dot, and just for pcenginecd; the other systems answer alike
// for every file.
bool opensDiscByPath(BuiltInSystem system, std::string_view extension) {
    switch (system) {
    case S::segacd:
    case S::cdi:
    case S::saturn:
    case S::amigacd32:
    case S::amigacdtv: return true;
    // So "cue" or "chd" gives true, while "pce" gives false.
    case S::pcenginecd: return extension != "pce" && extension != "sgx" && extension != "zip" && extension != "7z";
    // A system added to the enum lands here and gets false until it has a case above.
    default: return false;
    }
}

}  // namespace vantile
