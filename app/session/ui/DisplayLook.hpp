#pragma once
// The parameters with which the game view imitates the screen a system was played on:
// a television's curved glass, scanlines and mask, or a handheld LCD's grid, slow
// response and tint. A look whose numbers are all 0 and whose tint is none is plain.

#include "emukit/BuiltInSystem.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vantile::session {

struct DisplayLook {
    enum class Tint : uint32_t { none = 0, gameBoyGreen = 1, colourLCD = 2 };
    // Absent for raw values of 3 and more.
    static std::optional<Tint> tintFromRaw(uint32_t rawValue);

    float curvature = 0;
    float corner = 0;
    float vignette = 0;
    float scanlines = 0;
    float mask = 0;
    float glow = 0;
    float lumaBlur = 0;
    float chromaBlur = 0;
    float crosstalk = 0;
    float subcarrier = 0;
    float noise = 0;
    float ghost = 0;
    float lcdGrid = 0;
    float persistence = 0;
    Tint tint = Tint::none;

    bool operator==(const DisplayLook&) const = default;
    bool isPlain() const { return *this == DisplayLook{}; }

    // The built-in look of a system.
    static DisplayLook period(BuiltInSystem system);
};

// The user default that turns a system's period look on: "Period Look " + raw name.
std::string periodLookKey(BuiltInSystem system);

// The look the game view gets: the look system is snes for a Game Boy running as a
// Super Game Boy, else the core's system; its period look when the user turned it on.
// `periodLookOn` reads a user default (the app's own defaults when empty).
std::optional<DisplayLook> chosenLook(BuiltInSystem system, bool superGameBoy,
                                      const std::function<bool(const std::string&)>& periodLookOn = {});

}  // namespace vantile::session
