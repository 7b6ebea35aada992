#pragma once
// Process-wide options that some system components read while a core is built. The
// launcher writes them from the user defaults right before it asks for a core, on the
// same thread, one launch at a time, so they need no lock.

namespace vantile {

struct GameBoySettings {
    static inline bool superGameBoy = true;
    static inline bool superGameBoyForColour = false;
};

struct VectrexSettings {
    static inline bool overlays = true;
    static inline bool periodLook = false;
};

enum class VirtualBoyDisplay { singleView, sideBySide, redCyanGlasses };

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
