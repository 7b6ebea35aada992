#pragma once
// The bridge between the library's system identifiers and the achievement service's
// console numbers: which consoles a system's games may be, in the order to try them.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace achievements::RAConsole {

inline constexpr uint32_t megaDrive = 1;
inline constexpr uint32_t nintendo64 = 2;
inline constexpr uint32_t superNintendo = 3;
inline constexpr uint32_t gameBoy = 4;
inline constexpr uint32_t gameBoyAdvance = 5;
inline constexpr uint32_t gameBoyColor = 6;
inline constexpr uint32_t nes = 7;
inline constexpr uint32_t pcEngine = 8;
inline constexpr uint32_t masterSystem = 11;
inline constexpr uint32_t gameGear = 15;
inline constexpr uint32_t atari2600 = 25;
inline constexpr uint32_t arcade = 27;
inline constexpr uint32_t sg1000 = 33;
inline constexpr uint32_t appleII = 38;
inline constexpr uint32_t vectrex = 46;
inline constexpr uint32_t zxSpectrum = 59;
inline constexpr uint32_t gameAndWatch = 60;

// The consoles a library system's games may belong to, first to try first; empty for a
// system without achievements. The identifier is compared exactly (case matters).
const std::vector<uint32_t>& ids(const std::string& librarySystem);
// Every console some system maps to, each once, ascending.
const std::vector<uint32_t>& everyConsole();
// Consoles whose games are hashed from their file rather than from the loaded bytes.
const std::set<uint32_t>& discConsoles();
// "Unknown" for an id the service does not name.
std::string name(uint32_t console);

}  // namespace achievements::RAConsole
