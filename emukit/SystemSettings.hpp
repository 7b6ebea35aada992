#pragma once
// Process-wide options that some system components read while a core is built. The
// launcher writes them from the user defaults right before it asks for a core, on the
// same thread, one launch at a time, so they need no lock.

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vantile {

// Initial values from GB_SGB and GB_SGB_COLOR ("1" = on); the launcher overwrites both.
struct GameBoySettings {
    static bool fromEnvironment(const char* name) {
        const char* v = std::getenv(name);
        return v && std::strcmp(v, "1") == 0;
    }
    static inline bool superGameBoy = fromEnvironment("GB_SGB");
    static inline bool superGameBoyForColour = fromEnvironment("GB_SGB_COLOR");
};

struct VectrexSettings {
    static inline bool overlays = true;
    static inline bool periodLook = false;
};

// The raw values are the stored "Virtual Boy Display" default.
enum class VirtualBoyDisplay : int { singleView = 0, sideBySide = 1, redCyanGlasses = 2 };

inline constexpr std::array<VirtualBoyDisplay, 3> allVirtualBoyDisplays{
    VirtualBoyDisplay::singleView, VirtualBoyDisplay::sideBySide, VirtualBoyDisplay::redCyanGlasses};

// The mode a stored value names; none for a value no mode has.
constexpr std::optional<VirtualBoyDisplay> virtualBoyDisplay(int raw) {
    for (VirtualBoyDisplay mode : allVirtualBoyDisplays)
        if (static_cast<int>(mode) == raw) return mode;
    return std::nullopt;
}

struct VirtualBoySettings {
    static inline VirtualBoyDisplay display = VirtualBoyDisplay::singleView;
};

struct Model2Settings {
    static inline int enhancedScale = 1;
};

struct Namco22Settings {
    static inline int enhancedScale = 1;
};

}  // namespace vantile
