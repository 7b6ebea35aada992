#pragma once
// Host keys to Atari keyboard positions (the 6-bit codes POKEY reports in KBCODE
// without its SHIFT and CONTROL bits). Host key codes are Macintosh virtual key codes.

#include <cstdint>
#include <optional>
#include <string>

namespace vantile::atari800 {

struct AtariKeyPress {
    uint8_t code = 0;
    std::optional<bool> shift;  // forced on or off while held; none: the host decides
    bool ctrl = false;
    bool operator==(const AtariKeyPress&) const = default;
};

namespace Atari800Keys {

// The Atari key for a host key and the text it typed; the modifiers do not change it.
std::optional<AtariKeyPress> translate(uint16_t keyCode, const std::optional<std::string>& characters);

}  // namespace Atari800Keys

}  // namespace vantile::atari800
