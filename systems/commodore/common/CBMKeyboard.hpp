#pragma once
// The keyboard matrix of the C64, VIC-20 and Plus/4, fed by host key events and
// scripted taps. Every press is held for at least three frames so that the machines'
// keyboard scans see even the shortest host tap; the cursor keys and Space double as
// a joystick.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::cbm {

enum class CBMKey : uint8_t {
    del, ret, cursorRight, f7, f1, f3, f5, cursorDown,
    k3, w, a, k4, z, s, e, leftShift,
    k5, r, d, k6, c, f, t, x,
    k7, y, g, k8, b, h, u, v,
    k9, i, j, k0, m, k, o, n,
    plus, p, l, minus, period, colon, at, comma,
    pound, asterisk, semicolon, home, rightShift, equals, upArrow, slash,
    k1, leftArrow, ctrl, k2, space, commodore, q, runStop,
    cursorUp, cursorLeft, escape, help, f2,
};

constexpr int cbmKeyCount = 69;

// A key's place in a machine's matrix: the select line driven low and the sense line read.
struct MatrixPosition {
    int column = 0;
    int row = 0;
    bool operator==(const MatrixPosition&) const = default;
};

// A raw value of 69 or more is no key.
std::optional<CBMKey> cbmKeyFromRaw(int raw);
const std::array<MatrixPosition, 64>& vic20Table();
const std::array<std::optional<MatrixPosition>, cbmKeyCount>& plus4Table();

class CBMKeyboard {
public:
    enum class Layout { vic20c64, plus4 };

    struct Press {
        std::vector<CBMKey> keys;
        std::optional<bool> shift;
        uint8_t joystick = 0;
        bool restore = false;
        int age = 0;
        bool released = false;
    };

    explicit CBMKeyboard(Layout layout = Layout::vic20c64) : layout(layout) {}

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown);
    void setModifiers(HostModifiers modifiers);
    // A host key with the modifiers held with it.
    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) {
        setModifiers(modifiers);
        keyEvent(keyCode, characters, isDown);
    }
    void releaseAll();
    void tap(CBMKey key, int frames);
    // Once per emulated frame.
    void tick();

    void save(StateWriter& w) const;
    // Fails the reader on a bad key count and then keeps the previous keys.
    void load(StateReader& r);

    std::optional<Press> mapping(uint16_t keyCode, const std::optional<std::string>& characters) const;
    bool isPressed(CBMKey key) const { return pressed[static_cast<size_t>(key)]; }

    Layout layout;
    std::array<bool, cbmKeyCount> pressed{};
    bool restore = false;
    uint8_t joystick = 0;
    std::map<uint16_t, Press> held;
    bool shiftHeld = false, controlHeld = false, optionHeld = false;

private:
    void recompute();
};

}  // namespace vantile::cbm
