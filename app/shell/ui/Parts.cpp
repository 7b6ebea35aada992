/*
 * Draws the bars and button badges that screens share, straight into the current ImGui window's
 * draw list, and lays them out again on every call. The top bar is settled from the right: clock,
 * then battery, then the status in whatever room is left, with the battery giving way to a long
 * status. The bottom bar measures its hints at several sizes before drawing any of them. What
 * lasts between frames is the defaults pointer and a cached battery reading. Measuring and drawing
 * are separate steps that repeat the same paddings, so both must change together.
 */
#include "app/shell/ui/Parts.hpp"

#include "platform/UserDefaults.hpp"

#include <cmath>
#include <ctime>

namespace vantile::shell::ui {

namespace {
// Not owned. RootView sets it on construction and clears it on destruction, so it must not outlive
// the object it points to; null falls back to the standard defaults.
platform::UserDefaults* appDefaults = nullptr;

// Zero stands for "draw no battery", both without a reading and with a negative level;
// topBarStatusLines relies on that.
float batteryWidth(const std::optional<BatteryReading>& b) {
    if (!b || b->level < 0) return 0;
    return 26 + 5 + textWidth(batteryPercent(b->level), style(13));
}

void drawBattery(ImDrawList* dl, float x, float midY, const BatteryReading& b) {
    float w = 26, h = 13, y = midY - h / 2;
    // The 0.75 offset is half the 1.5 stroke, which keeps the outline's outer edge on x and y.
    dl->AddRect(ImVec2(x + 0.75f, y + 0.75f), ImVec2(x + 0.75f + w - 4.5f, y + 0.75f + h - 1.5f),
                colour(Palette::text()), 3, 0, 1.5f);
    dl->AddRectFilled(ImVec2(x + w - 2.5f, y + 0.3f * h), ImVec2(x + w - 0.5f, y + 0.7f * h), colour(Palette::text()));
    // The charge has w - 8 = 18 points to fill, so a level of 0.5 draws a bar 9 wide. The level
    // must not be negative here.
    dl->AddRectFilled(ImVec2(x + 2.5f, y + 2.5f), ImVec2(x + 2.5f + (w - 8) * b.level, y + h - 2.5f),
                      colour(batteryChargeColour(b.level, b.charging)));
    TextStyle st = style(13);
    text(dl, x + w + 5, midY - measure().lineHeight(st) / 2, batteryPercent(b.level), st, Palette::text());
}
}  // namespace

void setDefaults(platform::UserDefaults* defaults) { appDefaults = defaults; }

bool buttonsSwapped() {
    auto& d = appDefaults ? *appDefaults : platform::UserDefaults::standard();
    // A missing value or one that isn't a boolean counts as not swapped.
    auto v = d.value("Menu Buttons Swapped");
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<BatteryReading> battery() {
    static std::optional<BatteryReading> reading;
    static double readAt = -1e9;
    double now = ImGui::GetTime();
    // The far past start makes the first call read at once. A clock that has gone backwards also
    // forces a read, or the old value could stay far longer than 30 s. An empty result is cached
    // like any other.
    if (now - readAt >= 30 || now < readAt) {
        reading = readBattery();
        readAt = now;
    }
    return reading;
}

// Repeats the sizes buttonGlyph draws with, a disc 20 across or the label plus 5 a side, times s,
// because bottomBar places hints by it before drawing.
float buttonGlyphWidth(Glyph glyph, float s) {
    if (glyphIsRound(glyph)) return 20 * s;
    return textWidth(glyphText(glyph, false), style(9 * s, Weight::bold)) + 10 * s;
}

float buttonGlyph(ImDrawList* dl, float x, float midY, Glyph glyph, float s, bool swapped) {
    std::string label = glyphText(glyph, swapped);
    if (glyphIsRound(glyph)) {
        float r = 10 * s;
        dl->AddCircleFilled(ImVec2(x + r, midY), r, colour(Palette::text()), 24);
        TextStyle st = style(11 * s, Weight::bold);
        float w = textWidth(label, st);
        text(dl, x + r - w / 2, midY - measure().lineHeight(st) / 2, label, st, Palette::bar());
        return 2 * r;
    }
    TextStyle st = style(9 * s, Weight::bold);
    float w = textWidth(label, st) + 10 * s, h = 18 * s;
    dl->AddRect(ImVec2(x, midY - h / 2), ImVec2(x + w, midY + h / 2), colour(Palette::text()), 5 * s, 0, 1.5f);
    text(dl, x + 5 * s, midY - measure().lineHeight(st) / 2, label, st, Palette::text());
    return w;
}

namespace {
constexpr float kStatusGap = 12;        // between the status and what is right of it
constexpr float kLeastStatusRoom = 60;  // below this the status is not shown
}  // namespace

StatusLines topBarStatusLines(const std::string& status, float width, float leftWidth, bool* batteryShown) {
    TextStyle clockStyle = style(15, Weight::medium);
    float clockW = textWidth(clockText(std::time(nullptr)), clockStyle);
    float batW = batteryWidth(battery());
    // The fixed parts are both margins, the left content, 8 after it, the clock and the status
    // gap. With width 640, left 100, clock 40 and battery 60, base is 192 and room 640 - 192 - 74
    // = 374; a status 400 wide drops the battery and then fits in 448.
    float base = 16 + leftWidth + 8 + clockW + 16 + kStatusGap;
    float room = width - base - (batW > 0 ? batW + 14 : 0);
    bool withBattery = batW > 0;
    StatusLines out{{}, style(12)};
    if (!status.empty() && withBattery && textWidth(status, out.style) > room) {
        // An error or a notice matters more than the charge.
        withBattery = false;
        room = width - base;
    }
    // Written before the early returns, so the caller learns about the battery even when there is
    // no status.
    if (batteryShown) *batteryShown = withBattery;
    if (status.empty() || room < kLeastStatusRoom) return out;
    if (textWidth(status, out.style) <= room) {
        out.lines.push_back(status);
        return out;
    }
    // Two lines, or three smaller ones (a failure naming a long folder beside a long
    // shelf name), still inside the bar's height.
    for (auto [size, lines] : {std::pair{11.0f, 2}, std::pair{10.0f, 3}}) {
        // The style goes back with the lines, as they fit only at that size. If both sizes are
        // cut, the last one, three lines at 10, stands.
        out.style = style(size);
        TextBlock block = layoutText(status, out.style, {.maxWidth = room, .lineLimit = lines}, measure());
        out.lines.clear();
        for (const auto& line : block.lines) {
            std::string text;
            for (const auto& run : line.runs) text += run.text;
            out.lines.push_back(std::move(text));
        }
        if (!block.truncated) break;
    }
    return out;
}

void topBar(const std::string& status, float width, float leftWidth, const LeftContent& left) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(width, kTopBarHeight), colour(Palette::bar()));
    float midY = kTopBarHeight / 2;
    TextStyle clockStyle = style(15, Weight::medium);
    std::string clock = clockText(std::time(nullptr));
    float clockW = textWidth(clock, clockStyle);
    auto bat = battery();
    bool batteryShown = false;
    StatusLines shown = topBarStatusLines(status, width, leftWidth, &batteryShown);
    left(dl, 16, midY);
    float x = width - 16 - clockW;
    text(dl, x, midY - measure().lineHeight(clockStyle) / 2, clock, clockStyle, Palette::text());
    if (batteryShown && bat) {
        // Must take the same 14 plus battery width that topBarStatusLines subtracted, or the
        // status would run into its neighbours.
        x -= 14 + batteryWidth(bat);
        drawBattery(dl, x, midY, *bat);
    }
    float lineH = measure().lineHeight(shown.style);
    float y = midY - lineH * static_cast<float>(shown.lines.size()) / 2;
    // Judged on the whole status, since a wrapped line alone may not show that it is a failure.
    uint32_t rgb = statusIsFailure(status) ? kLoginError : Palette::faint();
    float right = x - kStatusGap;
    for (const auto& line : shown.lines) {
        text(dl, right - textWidth(line, shown.style), y, line, shown.style, rgb);
        y += lineH;
    }
}

void topBarTitle(const std::string& title, float width, const std::string& status) {
    TextStyle st = style(18, Weight::semibold);
    topBar(status, width, textWidth(title, st), [&](ImDrawList* dl, float x, float midY) {
        text(dl, x, midY - measure().lineHeight(st) / 2, title, st, Palette::text());
    });
}

void bottomBar(const std::vector<Hint>& hints, const std::string& note, float y, float width, bool upright) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, y), ImVec2(width, y + kBottomBarHeight), colour(Palette::bar()));
    float inset = upright ? 8 : 16;
    bool swapped = buttonsSwapped();
    // Used for choosing the variant, for the total and for each step while drawing, so the three
    // agree.
    auto hintWidth = [&](const Hint& h, float s) {
        float gap = s * (upright ? 4 : 6), pad = s * (upright ? 4 : 6);
        return pad + buttonGlyphWidth(h.glyph, s) + gap + textWidth(h.label, style(s * (upright ? 12 : 13))) + pad;
    };
    TextStyle noteStyle = style(13);
    float noteW = note.empty() ? 0 : std::min(textWidth(note, noteStyle), 220.0f);
    std::vector<float> widths;
    for (const auto& variant : bottomVariants()) {
        float w = 2 * inset + 4 + (variant.note ? noteW : 0);
        // The spacing comes before each hint but the first: three hints add 12, or nothing when
        // upright.
        for (size_t i = 0; i < hints.size(); ++i) w += hintWidth(hints[i], variant.size) + (i ? (upright ? 0 : 6) : 0);
        widths.push_back(w);
    }
    // The result indexes bottomVariants(), so widths must hold one entry per variant in the same
    // order.
    int chosen = firstFitting(widths, width);
    const auto& variant = bottomVariants()[chosen];
    float midY = y + kBottomBarHeight / 2;
    if (variant.note && !note.empty())
        text(dl, inset, midY - measure().lineHeight(noteStyle) / 2, ellipsized(note, 220, noteStyle, measure()),
             noteStyle, Palette::secondary());
    float total = 0;
    for (size_t i = 0; i < hints.size(); ++i) total += hintWidth(hints[i], variant.size) + (i ? (upright ? 0 : 6) : 0);
    float x = width - inset - total;
    for (size_t i = 0; i < hints.size(); ++i) {
        const Hint& h = hints[i];
        float s = variant.size, w = hintWidth(h, s);
        float pad = s * (upright ? 4 : 6), gap = s * (upright ? 4 : 6);
        float gx = x + pad;
        gx += buttonGlyph(dl, gx, midY, h.glyph, s, swapped) + gap;
        TextStyle ls = style(s * (upright ? 12 : 13));
        text(dl, gx, midY - measure().lineHeight(ls) / 2, h.label, ls, Palette::text());
        // The index keeps two hints with the same label apart. The action waits until RootView
        // runs the deferred calls at the end of the frame, so a tap that changes the screen
        // doesn't destroy the page while it is still drawing.
        if (tapTarget("hint" + std::to_string(i) + h.label, {x, y, w, kBottomBarHeight}) ) later(h.action);
        x += w + (upright ? 0 : 6);
    }
}

bool shelfArrow(const char* id, float x, float y, const std::string& arrow) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    TextStyle st = style(26, Weight::semibold);
    float w = textWidth(arrow, st);
    // Centred by its measured width in the 36 × 40 box that takes the tap: an arrow 12 wide starts
    // at x + 12.
    text(dl, x + (36 - w) / 2, y + (40 - measure().lineHeight(st)) / 2, arrow, st, Palette::secondary());
    return tapTarget(id, {x, y, 36, 40});
}

}  // namespace vantile::shell::ui
