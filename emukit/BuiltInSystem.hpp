#pragma once
// The closed catalogue of the machines Vantile knows. The raw value (the case's own
// name) is how every other part names a system: the core factory switches on it,
// cores report it, and per-system folders and mappings are keyed by it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vantile {

// Declaration order is fixed: it orders allBuiltInSystems() and the folder search.
enum class BuiltInSystem : uint8_t {
    apple2,
    atari2600,
    nes,
    gameboy,
    gameboycolor,
    mastersystem,
    gamegear,
    sg1000,
    pcengine,
    supergrafx,
    pcenginecd,
    gba,
    megadrive,
    segacd,
    snes,
    openbor,
    zxspectrum,
    gameandwatch,
    n64,
    cps1,
    cps2,
    cps3,
    vectrex,
    msx,
    atari7800,
    amstradcpc,
    gx4000,
    zcode,
    wonderswan,
    wonderswancolor,
    intellivision,
    vic20,
    colecovision,
    c64,
    plus4,
    pico8,
    laserdisc,
    ngpc,
    neogeo,
    atari5200,
    cdi,
    coco,
    dragon32,
    pet,
    psx,
    x68000,
    atari800,
    amiga,
    amiga1200,
    amigacd32,
    amigacdtv,
    jaguar,
    bbcmicro,
    msx2,
    archimedes,
    odyssey2,
    virtualBoy,
    lynx,
    sega32x,
    saturn,
    stv,
    model2,
    namco22,
};

inline constexpr int builtInSystemCount = 63;

// All systems in declaration order, apple2 first and namco22 last.
const std::array<BuiltInSystem, builtInSystemCount>& allBuiltInSystems();

// The identifier, e.g. "virtualBoy" (case significant).
std::string rawValue(BuiltInSystem system);
std::string_view rawValueView(BuiltInSystem system);
// The system whose identifier is exactly `raw`, or absent.
std::optional<BuiltInSystem> builtInSystem(std::string_view raw);

// The name shown to the user.
std::string displayName(BuiltInSystem system);
// The sentence of a system that has no emulator: "<display name> is not in Vantile yet.".
// Kept here so that the factory and the entries of boards not built yet say it alike.
// It names no platform ("not in iOS Vantile"): this Vantile runs on the desktop, where a
// sentence about an iOS build would send the player looking for one.
std::string notInVantileText(BuiltInSystem system);

// Game folder names of the system; never empty, the first is its main folder name.
std::vector<std::string> vantileSystems(BuiltInSystem system);
// The system that owns a game folder name (exact, case significant), or absent.
std::optional<BuiltInSystem> forVantileSystem(std::string_view folder);

// An arcade ROM-set archive that the core receives whole.
bool playsWholeArchive(BuiltInSystem system);
// A zip archive reaches the core unopened.
bool keepsZipWhole(BuiltInSystem system);
// A game file (by its lower-case extension) that the system's core opens itself, by
// GameLocation::path: a disc image, of which a launch reads nothing (hundreds of
// megabytes, or a whole CHD) before the core does. A PC Engine CD's HuCard (pce, sgx)
// or archive is read as usual.
bool opensDiscByPath(BuiltInSystem system, std::string_view extension);
// Linear factor on the system's sound.
double outputGain(BuiltInSystem system);

inline std::ostream& operator<<(std::ostream& out, BuiltInSystem system) { return out << rawValueView(system); }

}  // namespace vantile

// A system hashes as its raw value does.
template <>
struct std::hash<vantile::BuiltInSystem> {
    size_t operator()(vantile::BuiltInSystem system) const noexcept {
        return std::hash<std::string_view>{}(vantile::rawValueView(system));
    }
};
