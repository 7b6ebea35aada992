/*
 * Measures, cuts, wraps and paints text through ImGui draw lists, draws stars and a scroll bar,
 * and turns invisible buttons into taps, long presses and drags. The text functions build on one
 * another: wrap splits a text, limited caps the number of lines with the help of cut, and line
 * paints one of them, with face choosing the font. The painting functions keep no state here,
 * while touched and dragArea hold static records of a press, so they must be called in each frame
 * of it with the same id.
 */
#include "app/screens/ui/GamesDrawingKit.hpp"

#include "app/shell/Palette.hpp"
#include "platform/gui/FallbackGlyphs.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

namespace vantile::screens::ui {

ImU32 colour(uint32_t rgb, float alpha) {
    int a = static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255 + 0.5f);
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}

ImFont* face(const GamesDrawing& d, float size, bool semibold) {
    // Without a font callback, or when it gives none, ImGui's current font stands in.
    ImFont* f = d.font ? d.font(size, semibold) : nullptr;
    return f ? f : ImGui::GetFont();
}

float textWidth(const GamesDrawing& d, float size, bool semibold, const std::string& s) {
    platform::FallbackGlyphs::note(s);
    return face(d, size, semibold)->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

std::string cut(const GamesDrawing& d, float size, bool semibold, const std::string& s, float width) {
    if (textWidth(d, size, semibold, s) <= width) return s;
    // The longest start of the text, ending on a letter boundary, that fits with the
    // ellipsis after it.
    std::vector<size_t> ends;
    // Collects the byte positions where a UTF-8 letter ends, so a cut cannot split one. For the
    // bytes 61 C3 A9 these are 1 and 3, as A9 is a continuation byte.
    for (size_t i = 1; i <= s.size(); ++i)
        if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ends.push_back(i);
    size_t lo = 0, hi = ends.size();  // ends[0 .. lo) fit
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (textWidth(d, size, semibold, s.substr(0, ends[mid]) + "\u2026") <= width)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Not even one letter fits beside the ellipsis; line then draws nothing and returns 0.
    if (lo == 0) return "";
    return s.substr(0, ends[lo - 1]) + "\u2026";
}

float line(ImDrawList* dl, const GamesDrawing& d, float size, bool semibold, ImVec2 at, float width,
           const std::string& s, ImU32 ink) {
    if (s.empty() || width <= 0) return 0;
    std::string shown = cut(d, size, semibold, s, width);
    if (shown.empty()) return 0;
    ImFont* f = face(d, size, semibold);
    dl->AddText(f, size, at, ink, shown.data(), shown.data() + shown.size());
    return f->CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x;
}

std::vector<std::string> wrap(const GamesDrawing& d, float size, bool semibold, const std::string& s, float width) {
    std::vector<std::string> out;
    if (s.empty() || !(width > 0)) return out;
    ImFont* f = face(d, size, semibold);
    float scale = size / f->FontSize;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        const char* brk = f->CalcWordWrapPositionA(scale, p, end, width);
        // A newline before the wrap point ends the line early. Where two newlines follow each
        // other, the second stands at p itself, falls into the branch below and comes out as an
        // empty line, so a blank line keeps its height.
        const char* nl = std::find(p, brk, '\n');
        if (nl < brk) brk = nl;
        if (brk == p) {  // one letter wider than the line: take it anyway
            brk = p + 1;
            while (brk < end && (static_cast<unsigned char>(*brk) & 0xC0) == 0x80) ++brk;
        }
        std::string piece(p, brk);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\n')) piece.pop_back();
        out.push_back(std::move(piece));
        p = brk;
        if (p < end && *p == '\n') ++p;
    }
    return out;
}

namespace {
std::vector<std::string> limited(const GamesDrawing& d, float size, bool semibold, const std::string& s, float width,
                                 int maxLines) {
    auto lines = wrap(d, size, semibold, s, width);
    if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines) {
        // The last line shown runs on into the next, so it is cut with an ellipsis.
        std::string joined = lines[static_cast<size_t>(maxLines) - 1] + " " + lines[static_cast<size_t>(maxLines)];
        // The joined text must be built before this, as the line it borrows from is dropped here.
        // With maxLines 2 and four lines, the second and third are run together and cut.
        lines.resize(static_cast<size_t>(maxLines));
        lines.back() = cut(d, size, semibold, joined, width);
    }
    return lines;
}
}  // namespace

void centredLines(ImDrawList* dl, const GamesDrawing& d, float size, ImVec2 a, ImVec2 b, const std::string& s,
                  ImU32 ink, int maxLines) {
    float width = b.x - a.x;
    auto lines = limited(d, size, false, s, width, maxLines);
    float lineH = size + 2;
    // Three lines of size 11 are 39 points high, so in a box from 0 to 100 they start at 30.5. A
    // block taller than the box sticks out equally above and below.
    float y = (a.y + b.y - lines.size() * lineH) / 2;
    for (const auto& l : lines) {
        float lw = textWidth(d, size, false, l);
        // The extra point of width keeps a line that wrap just fitted from being cut when it is
        // measured again.
        line(dl, d, size, false, ImVec2((a.x + b.x - lw) / 2, y), width + 1, l, ink);
        y += lineH;
    }
}

float leftLines(ImDrawList* dl, const GamesDrawing& d, float size, bool semibold, ImVec2 at, float width,
                const std::string& s, ImU32 ink, int maxLines, float spacing) {
    auto lines = limited(d, size, semibold, s, width, maxLines);
    float y = at.y;
    for (const auto& l : lines) {
        line(dl, d, size, semibold, ImVec2(at.x, y), width + 1, l, ink);
        y += size + spacing + 1;
    }
    return y - at.y;
}

void favouriteStar(ImDrawList* dl, ImVec2 c, float size, ImU32 ink) {
    if (!ink) ink = colour(shell::Palette::star());
    float outer = size / 2, inner = outer * 0.42f;
    ImVec2 p[10];
    for (int i = 0; i < 10; ++i) {
        double angle = -M_PI / 2 + i * M_PI / 5;
        float r = i % 2 ? inner : outer;
        p[i] = ImVec2(c.x + r * static_cast<float>(std::cos(angle)), c.y + r * static_cast<float>(std::sin(angle)));
    }
    // The outline is not convex, so it is filled as a fan of triangles around the centre; the
    // modulo closes it from point 9 to point 0.
    for (int i = 0; i < 10; ++i) dl->AddTriangleFilled(c, p[i], p[(i + 1) % 10], ink);
}

void ratingStars(ImDrawList* dl, ImVec2 at, double rating, float size) {
    // A rating of 0.7 becomes 3.5: three full stars, the fourth clipped to its left half, the
    // fifth left faint. A rating that is not finite counts as 0.
    double r = std::clamp(std::isfinite(rating) ? rating : 0.0, 0.0, 1.0) * 5;
    for (int i = 0; i < 5; ++i) {
        ImVec2 c(at.x + i * (size + 2) + size / 2, at.y + size / 2);
        favouriteStar(dl, c, size, colour(shell::Palette::faint()));
        double fill = std::clamp(r - i, 0.0, 1.0);
        if (fill <= 0) continue;
        dl->PushClipRect(ImVec2(c.x - size / 2, c.y - size / 2), ImVec2(c.x - size / 2 + float(fill) * size, c.y + size / 2),
                         true);
        favouriteStar(dl, c, size);
        dl->PopClipRect();
    }
}

Touch touched(const char* id, int index, ImVec2 a, ImVec2 b) {
    // InvisibleButton does not accept a zero size, so an empty area ends here.
    if (!(b.x > a.x) || !(b.y > a.y) || !ImGui::GetCurrentContext()) return Touch::none;
    static ImGuiID pressedLong = 0;  // the area whose long press fired, until released
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(index);
    ImGuiID key = ImGui::GetID(id);
    bool pressed = ImGui::InvisibleButton(id, ImVec2(b.x - a.x, b.y - a.y));
    bool active = ImGui::IsItemActive();
    ImGui::PopID();
    const ImGuiIO& io = ImGui::GetIO();
    if (active && pressedLong != key && io.MouseDownDuration[0] >= 0.45f && io.MouseDragMaxDistanceSqr[0] <= 100) {
        pressedLong = key;
        return Touch::longPress;
    }
    // The release after a long press ends here, before pressed is looked at; otherwise lifting the
    // finger would count as a tap too.
    if (!active && pressedLong == key) {
        pressedLong = 0;
        return Touch::none;
    }
    return pressed && io.MouseDragMaxDistanceSqr[0] < 64 ? Touch::tap : Touch::none;
}

DragState dragArea(const char* id, ImVec2 a, ImVec2 b) {
    DragState s;
    if (!(b.x > a.x) || !(b.y > a.y)) return s;
    ImGui::SetCursorScreenPos(a);
    ImGui::InvisibleButton(id, ImVec2(b.x - a.x, b.y - a.y));
    ImGuiIO& io = ImGui::GetIO();
    static std::unordered_map<ImGuiID, ImVec2> speeds;  // while held
    ImGuiID key = ImGui::GetID(id);
    // The furthest distance since the press, not the present one: a drag that returns to its start
    // remains a drag.
    bool far = io.MouseDragMaxDistanceSqr[0] >= 64;
    ImVec2 total(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y);
    if (ImGui::IsItemActive()) {
        s.moving = far;
        s.delta = io.MouseDelta;
        s.total = total;
        // The speed of the last frame: a finger that rests before it lifts flings nothing.
        if (io.DeltaTime > 0) speeds[key] = ImVec2(io.MouseDelta.x / io.DeltaTime, io.MouseDelta.y / io.DeltaTime);
    }
    if (ImGui::IsItemDeactivated()) {
        s.released = true;
        s.moved = far;
        s.total = total;
        s.at = io.MousePos;
        // The item is no longer active in the release frame, so this is the speed stored in the
        // last frame it was held. A press that stored none reads as zero.
        s.velocity = speeds[key];
        speeds.erase(key);
    }
    return s;
}

void scrollIndicator(ImDrawList* dl, ImVec2 a, ImVec2 b, double offset, double content) {
    double h = b.y - a.y;
    if (!(content > h) || !(h > 0)) return;
    // The bar is to the track as the view is to the content: 400 points showing 1600 give a bar of
    // 100, and at offset 600 of 1200 it starts 150 down. The minimum of 24 keeps it visible in
    // long content.
    double bar = std::max(24.0, h * h / content);
    double y = a.y + (h - bar) * std::clamp(offset / (content - h), 0.0, 1.0);
    dl->AddRectFilled(ImVec2(b.x - 5, float(y)), ImVec2(b.x - 2, float(y + bar)), colour(shell::Palette::faint(), 0.8f),
                      1.5f);
}

}  // namespace vantile::screens::ui
