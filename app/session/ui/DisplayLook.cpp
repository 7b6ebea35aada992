/*
 * Holds the table of built-in screen looks and decides which one, if any, the game view gets. The
 * choice first settles which system's look applies, then builds the user default's key from that
 * system, and reads the table only when the setting is on. Each look is a fresh value with no
 * shared state, so callers may change their copy freely. Parameters a table entry doesn't name
 * keep their defaults of 0 and no tint.
 */
#include "app/session/ui/DisplayLook.hpp"

#include "platform/UserDefaults.hpp"

namespace vantile::session {

// The range check comes before the cast, so a Tint from here is always a named one: 2 gives
// colourLCD, 3 gives an empty optional. The bound is tied to the last enumerator and must grow
// with the enum.
std::optional<DisplayLook::Tint> DisplayLook::tintFromRaw(uint32_t rawValue) {
    if (rawValue > 2) return std::nullopt;
    return static_cast<Tint>(rawValue);
}

// Pure lookup: the same system gives the same look, whatever the user's settings are. Designated
// initialisers must follow the order in which the struct declares its fields, so a new parameter
// has to be placed in that order here too. Systems that share a return share every number; to tune
// one of them alone, split its case out first.
DisplayLook DisplayLook::period(BuiltInSystem system) {
    switch (system) {
    case BuiltInSystem::apple2:
        return DisplayLook{.curvature = 0.01f, .corner = 0.045f, .vignette = 0.2f, .scanlines = 0.5f, .mask = 0.2f, .glow = 0.12f, .lumaBlur = 0.7f, .chromaBlur = 1.8f, .crosstalk = 0.2f, .subcarrier = 3.14159f};
    // This entry has the table's strongest noise, ghost, vignette and both blurs, so it is a good
    // extreme for checking a change to how looks are drawn.
    case BuiltInSystem::atari2600:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.25f, .scanlines = 0.55f, .mask = 0.25f, .glow = 0.12f, .lumaBlur = 0.85f, .chromaBlur = 2.2f, .crosstalk = 0.05f, .subcarrier = 6.28319f, .noise = 0.35f, .ghost = 0.12f};
    case BuiltInSystem::nes:
        return DisplayLook{.curvature = 0.01f, .corner = 0.045f, .vignette = 0.2f, .scanlines = 0.6f, .mask = 0.2f, .glow = 0.1f, .lumaBlur = 0.55f, .chromaBlur = 1.6f, .crosstalk = 0.18f, .subcarrier = 4.18879f};
    case BuiltInSystem::mastersystem:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.22f, .glow = 0.1f, .lumaBlur = 0.6f, .chromaBlur = 1.6f, .crosstalk = 0.1f, .subcarrier = 4.18879f, .noise = 0.05f};
    // Slightly softer than mastersystem: lumaBlur 0.65 against 0.6, chromaBlur 1.8 against 1.6 and
    // crosstalk 0.12 against 0.1. The other numbers are equal.
    case BuiltInSystem::sg1000:
    case BuiltInSystem::msx:
    case BuiltInSystem::colecovision:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.22f, .glow = 0.1f, .lumaBlur = 0.65f, .chromaBlur = 1.8f, .crosstalk = 0.12f, .subcarrier = 4.18879f, .noise = 0.05f};
    // Differs from the megadrive group only in mask (0.28 against 0.3) and lumaBlur (0.45 against
    // 0.5).
    case BuiltInSystem::pcengine:
    case BuiltInSystem::supergrafx:
    case BuiltInSystem::pcenginecd:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.18f, .scanlines = 0.5f, .mask = 0.28f, .glow = 0.1f, .lumaBlur = 0.45f, .chromaBlur = 0.9f, .crosstalk = 0.05f, .subcarrier = 4.18879f};
    case BuiltInSystem::megadrive:
    case BuiltInSystem::segacd:
    case BuiltInSystem::sega32x:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.18f, .scanlines = 0.5f, .mask = 0.3f, .glow = 0.1f, .lumaBlur = 0.5f, .chromaBlur = 0.9f, .crosstalk = 0.05f, .subcarrier = 4.18879f};
    // chromaBlur, crosstalk and subcarrier are left at 0 here. A Game Boy running as a Super Game
    // Boy gets this look as well, through chosenLook, so a change here shows there too.
    case BuiltInSystem::snes:
    case BuiltInSystem::openbor:
        return DisplayLook{.curvature = 0.006f, .corner = 0.04f, .vignette = 0.15f, .scanlines = 0.45f, .mask = 0.3f, .glow = 0.12f, .lumaBlur = 0.3f};
    case BuiltInSystem::zxspectrum:
        return DisplayLook{.curvature = 0.01f, .corner = 0.045f, .vignette = 0.2f, .scanlines = 0.45f, .mask = 0.2f, .glow = 0.1f, .lumaBlur = 0.5f, .chromaBlur = 1.4f, .crosstalk = 0.06f, .subcarrier = 3.98f, .noise = 0.03f};
    case BuiltInSystem::n64:
    case BuiltInSystem::psx:
    case BuiltInSystem::saturn:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.18f, .scanlines = 0.5f, .mask = 0.26f, .glow = 0.1f, .lumaBlur = 0.5f, .chromaBlur = 1.1f, .crosstalk = 0.06f, .subcarrier = 4.18879f};
    case BuiltInSystem::cps1:
    case BuiltInSystem::cps2:
    case BuiltInSystem::cps3:
    case BuiltInSystem::stv:
    case BuiltInSystem::model2:
    case BuiltInSystem::namco22:
        return DisplayLook{.curvature = 0.006f, .corner = 0.03f, .vignette = 0.15f, .scanlines = 0.5f, .mask = 0.3f, .glow = 0.12f, .lumaBlur = 0.25f};
    // Matches atari5200 except for a little more noise and ghost: 0.12 and 0.06 against 0.1 and
    // 0.05.
    case BuiltInSystem::atari7800:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.24f, .glow = 0.1f, .lumaBlur = 0.65f, .chromaBlur = 1.8f, .crosstalk = 0.05f, .subcarrier = 6.28319f, .noise = 0.12f, .ghost = 0.06f};
    case BuiltInSystem::amstradcpc:
    case BuiltInSystem::gx4000:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.16f, .scanlines = 0.5f, .mask = 0.28f, .glow = 0.12f, .lumaBlur = 0.55f};
    case BuiltInSystem::intellivision:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.24f, .glow = 0.1f, .lumaBlur = 0.7f, .chromaBlur = 2.0f, .crosstalk = 0.05f, .subcarrier = 6.28319f, .noise = 0.15f, .ghost = 0.08f};
    // Same as intellivision but for less noise (0.12 against 0.15) and ghost (0.06 against 0.08).
    case BuiltInSystem::vic20:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.24f, .glow = 0.1f, .lumaBlur = 0.7f, .chromaBlur = 2.0f, .crosstalk = 0.05f, .subcarrier = 6.28319f, .noise = 0.12f, .ghost = 0.06f};
    case BuiltInSystem::c64:
        return DisplayLook{.curvature = 0.01f, .corner = 0.045f, .vignette = 0.2f, .scanlines = 0.55f, .mask = 0.22f, .glow = 0.1f, .lumaBlur = 0.55f, .chromaBlur = 1.4f, .crosstalk = 0.08f, .subcarrier = 3.14159f, .noise = 0.04f, .ghost = 0.02f};
    // Only subcarrier differs from c64, so a change to the other numbers of one usually needs a
    // look at the other.
    case BuiltInSystem::plus4:
        return DisplayLook{.curvature = 0.01f, .corner = 0.045f, .vignette = 0.2f, .scanlines = 0.55f, .mask = 0.22f, .glow = 0.1f, .lumaBlur = 0.55f, .chromaBlur = 1.4f, .crosstalk = 0.08f, .subcarrier = 3.92699f, .noise = 0.04f, .ghost = 0.02f};
    case BuiltInSystem::laserdisc:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.18f, .scanlines = 0.2f, .mask = 0.25f, .glow = 0.1f, .lumaBlur = 0.45f, .chromaBlur = 1.2f, .crosstalk = 0.03f, .subcarrier = 1.85354f};
    case BuiltInSystem::neogeo:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.15f, .scanlines = 0.45f, .mask = 0.28f, .glow = 0.12f, .lumaBlur = 0.35f};
    case BuiltInSystem::atari5200:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.24f, .glow = 0.1f, .lumaBlur = 0.65f, .chromaBlur = 1.8f, .crosstalk = 0.05f, .subcarrier = 6.28319f, .noise = 0.1f, .ghost = 0.05f};
    // Equal to neogeo except for scanlines, 0.15 against 0.45, the faintest of the entries that
    // set them.
    case BuiltInSystem::cdi:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.15f, .scanlines = 0.15f, .mask = 0.28f, .glow = 0.12f, .lumaBlur = 0.35f};
    case BuiltInSystem::coco:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.22f, .glow = 0.1f, .lumaBlur = 0.65f, .chromaBlur = 1.8f, .crosstalk = 0.1f, .subcarrier = 3.14159f, .noise = 0.08f, .ghost = 0.04f};
    case BuiltInSystem::dragon32:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.22f, .glow = 0.1f, .lumaBlur = 0.65f, .chromaBlur = 1.6f, .crosstalk = 0.08f, .subcarrier = 3.92699f, .noise = 0.08f, .ghost = 0.04f};
    // The one entry with scanlines but no mask, and the one that joins a curved tube with
    // persistence.
    case BuiltInSystem::pet:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.18f, .scanlines = 0.45f, .glow = 0.16f, .lumaBlur = 0.45f, .persistence = 0.15f};
    case BuiltInSystem::x68000:
        return DisplayLook{.curvature = 0.006f, .corner = 0.03f, .vignette = 0.14f, .scanlines = 0.25f, .mask = 0.28f, .glow = 0.1f, .lumaBlur = 0.25f};
    case BuiltInSystem::atari800:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.24f, .glow = 0.1f, .lumaBlur = 0.55f, .chromaBlur = 1.6f, .crosstalk = 0.04f, .subcarrier = 6.28319f, .noise = 0.08f, .ghost = 0.04f};
    // chromaBlur is set while crosstalk and subcarrier stay 0; jaguar does the same. In the other
    // entries with chromaBlur, all three are set together.
    case BuiltInSystem::amiga:
    case BuiltInSystem::amiga1200:
    case BuiltInSystem::amigacdtv:
        return DisplayLook{.curvature = 0.01f, .corner = 0.04f, .vignette = 0.18f, .scanlines = 0.5f, .mask = 0.3f, .glow = 0.1f, .lumaBlur = 0.2f, .chromaBlur = 0.2f};
    case BuiltInSystem::amigacd32:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.16f, .scanlines = 0.45f, .mask = 0.28f, .glow = 0.12f, .lumaBlur = 0.35f};
    case BuiltInSystem::jaguar:
        return DisplayLook{.curvature = 0.01f, .corner = 0.04f, .vignette = 0.18f, .scanlines = 0.5f, .mask = 0.28f, .glow = 0.1f, .lumaBlur = 0.3f, .chromaBlur = 0.6f};
    case BuiltInSystem::bbcmicro:
        return DisplayLook{.curvature = 0.01f, .corner = 0.045f, .vignette = 0.18f, .scanlines = 0.45f, .mask = 0.28f, .glow = 0.12f, .lumaBlur = 0.5f};
    // Kept apart from msx, which has chromaBlur, crosstalk, subcarrier and noise; here those four
    // stay 0.
    case BuiltInSystem::msx2:
        return DisplayLook{.curvature = 0.01f, .corner = 0.045f, .vignette = 0.18f, .scanlines = 0.45f, .mask = 0.25f, .glow = 0.1f, .lumaBlur = 0.4f};
    case BuiltInSystem::archimedes:
        return DisplayLook{.curvature = 0.008f, .corner = 0.04f, .vignette = 0.16f, .scanlines = 0.45f, .mask = 0.26f, .glow = 0.1f, .lumaBlur = 0.4f};
    case BuiltInSystem::odyssey2:
        return DisplayLook{.curvature = 0.012f, .corner = 0.05f, .vignette = 0.22f, .scanlines = 0.55f, .mask = 0.24f, .glow = 0.1f, .lumaBlur = 0.7f, .chromaBlur = 1.8f, .crosstalk = 0.05f, .subcarrier = 3.14159f, .noise = 0.15f, .ghost = 0.08f};
    // From here on no entry sets curvature, corner, vignette, scanlines or mask. This one has the
    // strongest lcdGrid and persistence, and it is the only user of gameBoyGreen.
    case BuiltInSystem::gameboy:
        return DisplayLook{.lumaBlur = 0.35f, .lcdGrid = 0.35f, .persistence = 0.55f, .tint = DisplayLook::Tint::gameBoyGreen};
    case BuiltInSystem::gameboycolor:
        return DisplayLook{.lumaBlur = 0.3f, .lcdGrid = 0.25f, .persistence = 0.3f, .tint = DisplayLook::Tint::colourLCD};
    case BuiltInSystem::gamegear:
        return DisplayLook{.lumaBlur = 0.4f, .lcdGrid = 0.3f, .persistence = 0.45f, .tint = DisplayLook::Tint::colourLCD};
    case BuiltInSystem::gba:
        return DisplayLook{.lumaBlur = 0.25f, .lcdGrid = 0.2f, .persistence = 0.15f, .tint = DisplayLook::Tint::colourLCD};
    // Persistence is the only effect for this system and for vectrex, with no grid, blur or tint.
    case BuiltInSystem::gameandwatch:
        return DisplayLook{.persistence = 0.45f};
    case BuiltInSystem::vectrex:
        return DisplayLook{.persistence = 0.35f};
    // Listed although the result is plain. With the setting on, chosenLook still returns a value
    // for these systems, one for which isPlain() is true, not an empty optional.
    case BuiltInSystem::zcode:
    case BuiltInSystem::pico8:
        return DisplayLook{};
    // No tint, unlike wonderswancolor, and a longer persistence of 0.5 against 0.4.
    case BuiltInSystem::wonderswan:
        return DisplayLook{.lumaBlur = 0.3f, .lcdGrid = 0.3f, .persistence = 0.5f};
    case BuiltInSystem::wonderswancolor:
        return DisplayLook{.lumaBlur = 0.3f, .lcdGrid = 0.25f, .persistence = 0.4f, .tint = DisplayLook::Tint::colourLCD};
    case BuiltInSystem::ngpc:
        return DisplayLook{.lumaBlur = 0.25f, .lcdGrid = 0.22f, .persistence = 0.25f, .tint = DisplayLook::Tint::colourLCD};
    case BuiltInSystem::virtualBoy:
        return DisplayLook{.glow = 0.15f, .lumaBlur = 0.2f};
    case BuiltInSystem::lynx:
        return DisplayLook{.lumaBlur = 0.25f, .lcdGrid = 0.25f, .persistence = 0.35f, .tint = DisplayLook::Tint::colourLCD};
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a newly added system. A value that matches no case ends here with a plain look.
    return DisplayLook{};
}

// The key names a stored setting, so changing the prefix or a system's raw name would detach the
// choice a user has already saved. The prefix ends in a space that belongs to the key.
std::string periodLookKey(BuiltInSystem system) { return "Period Look " + rawValue(system); }

std::optional<DisplayLook> chosenLook(BuiltInSystem system, bool superGameBoy,
                                      const std::function<bool(const std::string&)>& periodLookOn) {
    // The flag wins whatever system is passed. It also picks the key, so with gameboy and the flag
    // set, the snes setting decides and the gameboy one is not read.
    BuiltInSystem lookSystem = superGameBoy ? BuiltInSystem::snes : system;
    std::string key = periodLookKey(lookSystem);
    // A given reader replaces the app's defaults entirely, which lets a caller decide without
    // touching stored settings. An empty one is never called.
    bool on = periodLookOn ? periodLookOn(key) : platform::UserDefaults::standard().boolean(key, false);
    // An empty optional means the setting is off, which callers can tell apart from a look that is
    // on but plain.
    if (!on) return std::nullopt;
    return DisplayLook::period(lookSystem);
}

}  // namespace vantile::session
