/*
 * Paints the pad and the keyboard from the views' current state, without changing it, as ImGui
 * draw list shapes. Positions stay in view coordinates until at() adds the origin, so a view can
 * be placed anywhere in the list. Text goes through caption(), which turns arrow strings into
 * triangles and centres the rest in ImGui's current font. That font must be set, so the drawing
 * functions belong inside an ImGui frame. Later shapes cover earlier ones, which fixes the order
 * of fill, outline and text.
 */
#include "app/session/ui/TouchPadDrawing.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vantile::session {

namespace {
// The window's current font (its body font).
ImFont* font() { return ImGui::GetFont(); }

// Alpha is clamped before it is scaled to a byte, so 0.25 gives 64 and anything above 1 gives 255.
ImU32 rgba(TouchColor c, double alpha) {
    return IM_COL32(c.r, c.g, c.b, static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255)));
}
ImU32 white(double alpha) { return rgba(TouchColors::white, alpha); }
// The platform's system blue.
constexpr TouchColor systemBlue{0, 122, 255};

ImVec2 at(ImVec2 origin, double x, double y) { return {origin.x + float(x), origin.y + float(y)}; }

void roundedRect(ImDrawList* list, ImVec2 origin, double x, double y, double w, double h, double radius, ImU32 fill) {
    // The radius is held to half the shorter side, so a thin rectangle ends in round caps at most.
    list->AddRectFilled(at(origin, x, y), at(origin, x + w, y + h), fill, float(std::min(radius, std::min(w, h) / 2)));
}

// Arrow captions are drawn as triangles: the caption fonts hold no arrow glyphs.
// Returns false for any other text.
bool arrowCaption(ImDrawList* list, ImVec2 origin, const std::string& text, double size, double cx, double cy,
                  ImU32 colour) {
    struct Arrow {
        const char* text;
        double dx, dy;  // the way the point faces
        int count;
    };
    // The match is on the whole string, so a label that merely contains an arrow is drawn as text.
    static const Arrow arrows[] = {{"\u2190", -1, 0, 1}, {"\u2191", 0, -1, 1}, {"\u2192", 1, 0, 1}, {"\u2193", 0, 1, 1},
                                   {"\u25C0\u25C0", -1, 0, 2}, {"\u25B6\u25B6", 1, 0, 2}};
    for (const auto& a : arrows) {
        if (text != a.text) continue;
        // Half the triangle's length and half its base: at size 20, h is 7.2 and the arrow fills a
        // square of 14.4.
        double h = size * 0.36;
        for (int i = 0; i < a.count; ++i) {
            // A double arrow sits 0.9 h to either side of the centre. With h 7.2 the triangles are
            // shifted by 6.48 and overlap by 1.44, so they read as one sign.
            double shift = a.count == 1 ? 0 : (i == 0 ? -h : h) * 0.9;
            double x = cx + shift * (a.dx != 0 ? 1 : 0), y = cy;
            ImVec2 tip = at(origin, x + a.dx * h, y + a.dy * h);
            // The base corners lie h behind the centre and h to each side, found by turning the
            // direction a quarter. For left (-1, 0) the tip is at x - h and the corners at x + h,
            // y - h and y + h.
            ImVec2 b1 = at(origin, x - a.dx * h + a.dy * h, y - a.dy * h + a.dx * h);
            ImVec2 b2 = at(origin, x - a.dx * h - a.dy * h, y - a.dy * h - a.dx * h);
            list->AddTriangleFilled(tip, b1, b2, colour);
        }
        return true;
    }
    return false;
}

// A caption centred on a frame; text wider than `maxWidth` is drawn smaller.
void caption(ImDrawList* list, ImVec2 origin, const std::string& text, double size, double cx, double cy, ImU32 colour,
             double maxWidth = 0) {
    if (text.empty() || size <= 0) return;
    // Arrows return here, before maxWidth is looked at, so they are not shrunk to fit.
    if (arrowCaption(list, origin, text, size, cx, cy, colour)) return;
    ImVec2 box = font()->CalcTextSizeA(float(size), FLT_MAX, 0, text.c_str());
    if (maxWidth > 0 && box.x > maxWidth) {
        // Scaling by the overshoot fits in one step: text 60 wide at size 13 with 48 allowed
        // becomes size 10.4. It is then measured again, because the centring below needs the new
        // box.
        size *= maxWidth / box.x;
        box = font()->CalcTextSizeA(float(size), FLT_MAX, 0, text.c_str());
    }
    list->AddText(font(), float(size), at(origin, cx - box.x / 2, cy - box.y / 2), colour, text.c_str());
}
}  // namespace

// Measures with the same font that caption() draws with; otherwise the label sizes worked out from
// it would not fit their controls.
std::pair<double, double> measureCaption(const std::string& text, double size) {
    ImVec2 box = font()->CalcTextSizeA(float(size), FLT_MAX, 0, text.c_str());
    // DejaVu Sans: capitals stand 0.73 of the size.
    return {box.x, 0.73 * size};
}

void drawTouchPad(ImDrawList* list, const TouchPadView& pad, ImVec2 origin) {
    if (!pad.controlsVisible) return;
    using Shape = TouchControl::Shape;
    const auto& pressed = pad.pressed();
    for (const TouchControl& c : pad.active()) {
        TouchRect f = pad.rect(c);
        bool lit = pad.isLit(c);
        double cx = f.midX(), cy = f.midY();
        switch (c.shape) {
        case Shape::dpad: {
            // For a frame 100 wide the bars are 34 thick with corners of 10.2. Only the width is
            // used, so the cross stays square. The two translucent bars overlap, which makes the
            // hub brighter than the arms.
            double t = 0.34 * f.width, w = f.width, r = 0.3 * t;
            ImVec2 h0 = at(origin, cx - w / 2, cy - t / 2), h1 = at(origin, cx + w / 2, cy + t / 2);
            ImVec2 v0 = at(origin, cx - t / 2, cy - w / 2), v1 = at(origin, cx + t / 2, cy + w / 2);
            list->AddRectFilled(h0, h1, white(0.25), float(r));
            list->AddRectFilled(v0, v1, white(0.25), float(r));
            list->AddRect(h0, h1, white(0.55), float(r), 0, 1.5f);
            list->AddRect(v0, v1, white(0.55), float(r), 0, 1.5f);
            // Length of one arm outside the hub, 33 for a width of 100. Pressed arms are lit
            // separately, so a diagonal lights two and the hub keeps its look.
            double arm = w / 2 - t / 2;
            if (pressed.count("up")) roundedRect(list, origin, cx - t / 2, cy - w / 2, t, arm, r, white(0.6));
            if (pressed.count("down")) roundedRect(list, origin, cx - t / 2, cy + t / 2, t, arm, r, white(0.6));
            if (pressed.count("left")) roundedRect(list, origin, cx - w / 2, cy - t / 2, arm, t, r, white(0.6));
            if (pressed.count("right")) roundedRect(list, origin, cx + t / 2, cy - t / 2, arm, t, r, white(0.6));
            break;
        }
        case Shape::stick: {
            double r = f.width / 2;
            auto [tx, ty] = pad.stickTilt();
            bool tilted = tx != 0 || ty != 0;
            list->AddCircleFilled(at(origin, cx, cy), float(r), white(0.18), 48);
            list->AddCircle(at(origin, cx, cy), float(r), white(tilted ? 0.7 : 0.5), 48, 1.5f);
            // The knob's centre travels 0.6 r at a tilt of 1; with its own radius of 0.42 r it
            // then reaches just past the rim, to 1.02 r.
            ImVec2 knob = at(origin, cx + 0.6 * r * tx, cy + 0.6 * r * ty);
            list->AddCircleFilled(knob, float(0.42 * r), white(tilted ? 0.7 : 0.45), 32);
            list->AddCircle(knob, float(0.42 * r), white(0.8), 32, 1.2f);
            break;
        }
        case Shape::circle:
            list->AddCircleFilled(at(origin, cx, cy), float(f.width / 2), rgba(c.color, lit ? 0.75 : 0.3), 40);
            list->AddCircle(at(origin, cx, cy), float(f.width / 2), white(lit ? 0.95 : 0.55), 40, 1.5f);
            break;
        case Shape::pill:
            list->AddRectFilled(at(origin, f.x, f.y), at(origin, f.maxX(), f.maxY()), rgba(c.color, lit ? 0.75 : 0.28),
                                float(f.height / 2));
            list->AddRect(at(origin, f.x, f.y), at(origin, f.maxX(), f.maxY()), white(lit ? 0.95 : 0.5),
                          float(f.height / 2), 0, 1.2f);
            break;
        }
        // No maximum width is passed, since labelSize has already chosen the size from the
        // control's frame.
        if (!c.label.empty()) caption(list, origin, c.label, TouchGeometry::labelSize(c, f, measureCaption), cx, cy, white(0.9));
    }
}

void drawKeyboard(ImDrawList* list, const KeyboardView& keyboard, ImVec2 origin) {
    TouchRect p = keyboard.panel();
    list->AddRectFilled(at(origin, p.x, p.y), at(origin, p.maxX(), p.maxY()), IM_COL32(0, 0, 0, 209), 12);
    for (const auto& placed : keyboard.frames()) {
        const auto& key = placed.key;
        const TouchRect& f = placed.rect;
        ImU32 fill;
        // A lit key turns blue whatever its kind. Otherwise character keys are brighter than the
        // rest, and a modifier counts with the rest even if it has a character.
        if (keyboard.isLit(key))
            fill = rgba(systemBlue, 0.85);
        else
            fill = white(key.character && !key.modifier ? 0.24 : 0.14);
        list->AddRectFilled(at(origin, f.x, f.y), at(origin, f.maxX(), f.maxY()), fill, 6);
        std::string text = keyboard.caption(key);
        // The 4 points taken off the width leave at least 2 clear on each side of the text.
        caption(list, origin, text, keyboard.captionSize(text, f), f.midX(), f.midY(), white(1), f.width - 4);
    }
    // Drawn after the keys, so the two buttons lie on top where they meet a key.
    for (auto [frame, text] : {std::pair{keyboard.hideButton(), "Hide"}, std::pair{keyboard.menuButton(), "MENU"}}) {
        list->AddRectFilled(at(origin, frame.x, frame.y), at(origin, frame.maxX(), frame.maxY()), white(0.22), 16);
        caption(list, origin, text, 13, frame.midX(), frame.midY(), white(1), frame.width - 4);
    }
}

}  // namespace vantile::session
