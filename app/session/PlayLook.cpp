/*
 * Keeps the current look in a process-wide atomic and maps a look to its four fixed colours.
 */
#include "app/session/PlayLook.hpp"

#include <atomic>

namespace vantile::session {

namespace {
std::atomic<Look> look{Look::normal};
}

Look currentLook() { return look.load(); }
void setCurrentLook(Look value) { look = value; }

// The values follow the field order of LookColours: accent, secondary text, row, key letter.
LookColours lookColours(Look value) {
    switch (value) {
        case Look::normal: return {0x3DDC84, 0xA3ABB8, 0x31353D, 0x16181C};
        case Look::eightBit: return {0xFFD84A, 0xA9AFFF, 0x2A2AB0, 0x05052A};
        case Look::green: return {0x3CFF6E, 0x2FAE56, 0x0C2A14, 0x020D05};
        case Look::amber: return {0xFFB000, 0xB27800, 0x2E1D00, 0x0C0700};
        case Look::monochrome: return {0xFFFFFF, 0x9A9A9A, 0x2A2A2A, 0x080808};
    }
    // Reached only by a value outside the enumeration.
    return lookColours(Look::normal);
}

}  // namespace vantile::session
