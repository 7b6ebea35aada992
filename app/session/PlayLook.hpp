#pragma once
// The screens' current look and the colours the play screens' menus and achievement
// panels take from it. Colours are 0xRRGGBB, opaque.

#include <cstdint>

namespace vantile::session {

enum class Look { normal, eightBit, green, amber, monochrome };

// Process-wide; set by the app's root screen, read on the UI thread.
Look currentLook();
void setCurrentLook(Look look);

struct LookColours {
    uint32_t accent;
    uint32_t secondaryText;
    uint32_t row;
    uint32_t keyLetter;
};

LookColours lookColours(Look look);

// The card accent of a rare achievement, whatever the look.
constexpr uint32_t kRareAccent = 0xFFC94D;
// A failure's text (a checkpoint that could not be written).
constexpr uint32_t kErrorText = 0xFF7A7A;
// Panel and card grounds: (28, 30, 35).
constexpr uint32_t kPanelGround = 0x1C1E23;

}  // namespace vantile::session
