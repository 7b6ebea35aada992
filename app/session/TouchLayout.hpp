#pragma once
// The on-screen game pad as data: each system's controls (d-pad or stick, face
// buttons, shoulder and system pills, the MENU, KEYPAD and KEYBOARD pills), placed by
// an anchor of the pad view and offsets in layout points, plus the sizing rules the
// pad view and the game screen share. Controls name PadButton ids; the input reader
// turns ids into port bits.

#include "emukit/BuiltInSystem.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::session {

struct TouchColor {
    uint8_t r = 255, g = 255, b = 255;
    bool operator==(const TouchColor&) const = default;
};

enum class TouchAnchor { leftBottom, rightBottom, centerBottom, leftTop, rightTop, centerTop };
enum class TouchAction { menu, keyboard, keypad };

inline bool isBottomAnchor(TouchAnchor a) {
    return a == TouchAnchor::leftBottom || a == TouchAnchor::rightBottom || a == TouchAnchor::centerBottom;
}

struct TouchControl {
    enum class Shape { dpad, stick, circle, pill };

    Shape shape = Shape::circle;
    std::string label;
    std::vector<std::string> ids;
    TouchAnchor anchor = TouchAnchor::rightBottom;
    double dx = 0, dy = 0;          // centre offset from the anchor at scale 1, y down
    double width = 0, height = 0;   // at scale 1
    TouchColor color;
    std::optional<TouchAction> action;
    bool staysUp = false;           // stays active while the number keypad is shown
    bool keypadKey = false;         // placed by the keypad rule

    bool operator==(const TouchControl&) const = default;
};

// View geometry in points.
struct TouchRect {
    double x = 0, y = 0, width = 0, height = 0;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool contains(double px, double py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
};
struct TouchInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};
struct TouchSize {
    double width = 0, height = 0;
};

namespace TouchColors {
inline constexpr TouchColor red{229, 72, 77};
inline constexpr TouchColor yellow{242, 199, 68};
inline constexpr TouchColor green{61, 184, 116};
inline constexpr TouchColor blue{76, 141, 240};
inline constexpr TouchColor purple{142, 124, 195};
inline constexpr TouchColor grey{184, 190, 200};
inline constexpr TouchColor gold{217, 164, 65};
inline constexpr TouchColor pink{255, 119, 168};
inline constexpr TouchColor white{255, 255, 255};
}  // namespace TouchColors

namespace TouchLayout {
// The complete list for the pad view; keyboard: the running core takes key events.
std::vector<TouchControl> controls(BuiltInSystem system, bool keyboard);
// The system's number keypad, empty for systems without one.
std::vector<TouchControl> keypad(BuiltInSystem system);

// Builders, exposed for tests.
std::vector<TouchControl> body(BuiltInSystem system);
std::vector<TouchControl> generic(BuiltInSystem system);
std::vector<TouchControl> arcade();
std::vector<TouchControl> row(const std::vector<std::pair<std::string, std::string>>& pairs);
std::vector<TouchControl> arrangedBottomRow(std::vector<TouchControl> list);

TouchControl menuPill();
TouchControl keypadPill();
TouchControl keyboardPill();
TouchControl standardDpad();
}  // namespace TouchLayout

// Width and cap height of a text in the bold caption font of a size.
using TextMeasure = std::function<std::pair<double, double>(const std::string& text, double size)>;

namespace TouchGeometry {
double layoutScale(TouchSize size);
// Vertical room the controls take; only safe.bottom is used.
double padNeed(const std::vector<TouchControl>& controls, TouchSize size, TouchInsets safe);
// Factor by which keypad keys shrink to fit between the MENU pill and the bottom.
double keypadShrink(TouchSize size, TouchInsets safe, double topInset);
// Frame of a control in a pad view of that size.
TouchRect rect(const TouchControl& control, TouchSize size, TouchInsets safe, double topInset);
// Font size of a control's caption.
double labelSize(const TouchControl& control, const TouchRect& frame, const TextMeasure& measure);
}  // namespace TouchGeometry

// The game screen shows the pad when a control presses something.
bool usesPad(BuiltInSystem system, bool keyboard);

}  // namespace vantile::session
