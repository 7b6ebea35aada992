#pragma once
// Turns a chosen game file into a ready GameSession: refuses systems without an
// emulator, copies the play options into the components' settings, loads the game (or
// leaves its path for disc and arcade cores), gathers the other disks or parts of the
// same game and builds the core.

#include "app/session/GameSession.hpp"
#include "emukit/CoreTypes.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::session::GameLauncher {

// Called on the launch's background work. Throws EmulatorError or what the loader or
// the core factory throws.
std::shared_ptr<GameSession> makeSession(BuiltInSystem system, const std::string& systemName, const std::string& path);

std::optional<std::string> unsupportedReason(BuiltInSystem system);

// A disc image's identity for its checkpoint folder (the loader reads none of it up
// front): CRC-32 over the size and the first and last mebibyte of each track file a cue
// sheet names, of a CloneCD sheet's image, else of the named file itself.
uint32_t discIdentity(const std::string& path);
std::optional<std::string> diskSetName(const std::string& fileName, const std::vector<std::string>& extensions);
// Companions, parts and playlist entries are each held to the largest medium of their
// kind for `system` (without one, to companionCeiling), checked from the file's size
// before it is read; a larger one is left out like an unreadable one.
constexpr int64_t companionCeiling = 64 * 1024 * 1024;  // the Amiga's hard-disk games, the largest of them
int64_t companionLimit(std::optional<BuiltInSystem> system, const std::string& name);
std::vector<DiskFile> companionDisks(const std::string& path, const std::vector<std::string>& extensions, bool unpack,
                                     std::optional<BuiltInSystem> system = std::nullopt);
std::vector<DiskFile> cartridgeParts(const std::string& path, std::optional<BuiltInSystem> system = std::nullopt);
// A playlist naming a file outside its folder (an absolute path elsewhere, or one climbing
// with "..") is refused with a sentence naming it and the system.
std::vector<DiskFile> playlistDisks(const std::string& path, BuiltInSystem system = BuiltInSystem::x68000);
// The largest battery save read for a game, checked from the file's size: the largest
// medium of the game's kind (for a computer, with the disks its save may keep).
int64_t batterySaveLimit(BuiltInSystem system, const std::string& path);
std::string displayTitle(const EmulatorCore& core, const std::string& path);
std::string savePath(const std::string& systemName, const std::string& path);

// Rewrites the settings path of firmware messages for this program's screens, and
// their "the folder it is in in Settings" as "its folder in Settings".
std::string userFacingText(const std::string& errorText);

}  // namespace vantile::session::GameLauncher
