#pragma once
// The one place where a system and a game become a running core. Every call builds a
// new core; whatever a system's factory throws reaches the caller unchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/BuiltInSystem.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/EmulatorError.hpp"

namespace vantile::Emulation {

// rom: the game file's bytes, the chosen archive member, or for arcade boards the
// whole set archive; empty for systems that read their disc from GameLocation::path.
// Throws EmulatorError (or a system's own error) when no core can be built; a system
// without an emulator gives unsupportedROM "<display name> is not in Vantile yet.".
std::unique_ptr<EmulatorCore> makeCore(BuiltInSystem system, const std::vector<uint8_t>& rom, const std::string& name,
                                       BIOSLoader loadBIOS, std::vector<DiskFile> companionDisks = {});

// Reads the game itself: sets GameLocation::path to `path` first (it stays set when
// loading fails), loads it with ROMLoader for the system, then builds as above with no
// companion disks. The loader's errors pass through unchanged; a core's refusal of a
// game taken from an archive names the archive too (inArchive).
std::unique_ptr<EmulatorCore> makeCore(BuiltInSystem system, const std::string& path, BIOSLoader loadBIOS);

// A core's refusal of `member`, unpacked from the archive the user chose (`archive`, a
// file name): the sentence as it was where it names the archive already, or asks for
// firmware, else led by "In <archive>, ".
EmulatorError inArchive(const EmulatorError& refusal, const std::string& archive, const std::string& member);

// Stores options in the settings the system components read while a core is built
// (SystemSettings.hpp).
void setModel2Options(int scale);
void setNamco22Options(int scale);
void setGameBoyOptions(bool superGameBoy, bool superGameBoyForColour);
void setVectrexOptions(bool overlays, bool periodLook);
// The games that come with the Vectrex (share/vantile/Vectrex/Games/*.vec), full paths
// sorted by file name; empty when the folder is missing.
std::vector<std::string> vectrexBundledGames();
// 1: side by side, 2: red/cyan glasses, anything else: single view.
void setVirtualBoyOptions(int display);
// Where the key that signs PICO-8 save states comes from (the app's keychain). Without
// one, or when it answers nothing, the key is a per-install file in the config folder.
void setPico8StateKeyProvider(std::function<std::optional<std::vector<uint8_t>>()> provider);

// The system whose picture look suits the core (a Game Boy game in Super Game Boy
// mode is framed like a Super NES picture); otherwise the core's own system.
BuiltInSystem screenSystem(const EmulatorCore& core);

}  // namespace vantile::Emulation
