#pragma once
// The X68000 keyboard as the computer sees it over its serial line: make and break
// bytes, auto-repeat of the last key pressed, and the commands the computer sends back.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantile::x68k {

class X68kKeyboard {
public:
    static constexpr int64_t never = INT64_MAX;
    static constexpr int64_t clocksPerMs = 10000;

    std::array<bool, 128> down{};
    bool enabled = false;
    int64_t delay = 500, repeatTime = 110;
    int64_t repeatKey = -1;
    int64_t nextRepeat = never;
    uint8_t leds = 0x7F;
    std::function<void(uint8_t)> send;

    // The X68000 code of a host key code, if the key is mapped.
    static std::optional<uint8_t> code(uint16_t hostKey);

    void key(uint8_t code, bool isDown, int64_t now);
    void advance(int64_t now);
    void releaseAll(int64_t now);
    void command(uint8_t byte);
    // Machine reset: everything but the held keys.
    void reset();

    void saveState(StateWriter& w) const;
    void loadState(StateReader& r, int64_t around);

private:
    void emit(uint8_t b) {
        if (send) send(b);
    }
    void stopRepeat() { repeatKey = -1, nextRepeat = never; }
};

}  // namespace vantile::x68k
