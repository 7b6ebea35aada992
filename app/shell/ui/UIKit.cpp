#include "app/shell/ui/UIKit.hpp"

#include "app/shell/ui/MediumFace.hpp"

#include "platform/gui/FallbackGlyphs.hpp"

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

namespace vantile::shell::ui {

namespace {

const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
// Small text gets a face of its own: the 14-point one scaled to 10 points draws a
// one-pixel stroke (a hyphen) shorter than a pixel, which then covers no pixel centre.
// It is added last, so the atlas's first font (ImGui's default) stays the 14-point one.
constexpr float kBaked[] = {14, 22, 32, 10};
constexpr int kBakedCount = int(sizeof kBaked / sizeof kBaked[0]);

struct FaceSet {
    ImFont* sizes[kBakedCount] = {};
};
// sans, sans bold, mono, mono bold, then the medium weights: DejaVu has no medium file,
// so the regular one is drawn again with each stroke thickened by a 48th of the em, about
// half the way to the bold file's stems (FreeType's own synthetic bold takes a 24th,
// which draws as heavy as the bold file).
constexpr int kFaceCount = 6;
constexpr float kMediumStroke = 1.0f / 48;
FaceSet faces[kFaceCount];
bool ready = false;
// Marks the ImGui context the faces were added to (a new context starts without it).
char installedMarker;

const ImWchar* glyphRanges() {
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Latin and Latin-1 (· included)
        0x0100, 0x017F,  // Latin Extended-A
        0x2000, 0x206F,  // punctuation: … ‹ ›
        0x2190, 0x21FF,  // arrows
        0x25A0, 0x25FF,  // geometric shapes: ◀ ▶ ▸
        0x2700, 0x27BF,  // dingbats: ✓
        0xFFFD, 0xFFFD,  // the replacement character of unreadable names
        0,
    };
    return ranges;
}

int faceIndex(const TextStyle& s) {
    if (s.weight == Weight::medium) return s.mono ? 5 : 4;
    return (s.mono ? 2 : 0) + (s.isBold() ? 1 : 0);
}

}  // namespace

void Fonts::install() {
    ImGuiIO& io = ImGui::GetIO();
    if (installed()) return;
    io.UserData = &installedMarker;
    forgetEmboldenedFaces(io.Fonts);
    io.Fonts->FontBuilderIO = emboldeningBuilder();
    const char* files[kFaceCount] = {"DejaVuSans.ttf",          "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                     "DejaVuSansMono-Bold.ttf", "DejaVuSans.ttf",      "DejaVuSansMono.ttf"};
    for (int f = 0; f < kFaceCount; ++f) {
        std::string path = std::string(kFontFolder) + files[f];
        for (int s = 0; s < kBakedCount; ++s) {
            ImFontConfig config;
            config.OversampleH = config.OversampleV = 1;
            if (f >= 4 && std::filesystem::exists(path))
                faces[f].sizes[s] = addEmboldenedFace(io.Fonts, path, kBaked[s], glyphRanges(), kMediumStroke);
            else if (std::filesystem::exists(path))
                faces[f].sizes[s] = io.Fonts->AddFontFromFileTTF(path.c_str(), kBaked[s], &config, glyphRanges());
            if (!faces[f].sizes[s]) {
                ImFontConfig fallback;
                fallback.SizePixels = kBaked[s];
                faces[f].sizes[s] = io.Fonts->AddFontDefault(&fallback);
            }
        }
    }
    // Chinese, Japanese and Korean letters join these faces when text first needs them.
    std::vector<std::pair<ImFont*, float>> targets;
    for (int f = 0; f < kFaceCount; ++f)
        for (int s = 0; s < kBakedCount; ++s) targets.emplace_back(faces[f].sizes[s], kBaked[s]);
    platform::FallbackGlyphs::setTargets(std::move(targets));
    ready = true;
}

bool Fonts::installed() { return ready && ImGui::GetCurrentContext() && ImGui::GetIO().UserData == &installedMarker; }

ImFont* Fonts::face(const TextStyle& style, float pointSize) {
    if (!installed()) return ImGui::GetFont();
    const FaceSet& set = faces[faceIndex(style)];
    // The smallest face baked at the size or above, else the largest.
    int best = -1, largest = 0;
    for (int s = 0; s < kBakedCount; ++s) {
        if (kBaked[s] >= pointSize && (best < 0 || kBaked[s] < kBaked[best])) best = s;
        if (kBaked[s] > kBaked[largest]) largest = s;
    }
    return set.sizes[best >= 0 ? best : largest];
}

bool monoText() { return Palette::look() != Look::normal; }

TextStyle style(float size, Weight weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.mono = monoText();
    return s;
}

float ImGuiMeasure::width(std::string_view text, const TextStyle& style) const {
    if (text.empty()) return 0;
    platform::FallbackGlyphs::note(text);
    ImFont* font = Fonts::face(style, style.size);
    return font->CalcTextSizeA(style.size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

float ImGuiMeasure::lineHeight(const TextStyle& style) const { return std::round(style.size * 1.2f); }

const ImGuiMeasure& measure() {
    static ImGuiMeasure m;
    return m;
}

float textWidth(std::string_view s, const TextStyle& st) { return measure().width(s, st); }

float text(ImDrawList* dl, float x, float y, std::string_view s, const TextStyle& st, uint32_t rgb, float alpha) {
    if (s.empty()) return 0;
    ImFont* font = Fonts::face(st, st.size);
    // Centre the font's line in the layout's line height.
    float offset = (measure().lineHeight(st) - st.size) / 2;
    dl->AddText(font, st.size, ImVec2(std::round(x), std::round(y + offset)), colour(rgb, alpha), s.data(),
                s.data() + s.size());
    return textWidth(s, st);
}

float textBlock(ImDrawList* dl, float x, float y, std::string_view s, const TextStyle& st, uint32_t rgb,
                const TextOptions& options) {
    TextBlock block = layoutText(s, st, options, measure());
    for (const auto& line : block.lines)
        for (const auto& run : line.runs) {
            TextStyle rs = st;
            if (run.bold && !rs.isBold()) rs.weight = Weight::bold;
            text(dl, x + run.x, y + line.y, run.text, rs, rgb);
        }
    return block.height;
}

float blockHeight(std::string_view s, const TextStyle& st, const TextOptions& options) {
    return layoutText(s, st, options, measure()).height;
}

void star(ImDrawList* dl, float x, float y, float size, ImU32 fill, float clipWidth) {
    auto p = starPoints(x, y, size, size);
    float R = size * 0.5f;
    ImVec2 centre(x + R, y + R + size * 0.04f);
    if (clipWidth >= 0) dl->PushClipRect(ImVec2(x, y), ImVec2(x + clipWidth, y + size), true);
    // A fan of triangles from the centre: each pair of neighbouring outline points.
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    dl->PrimReserve(30, 30);
    for (int i = 0; i < 10; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % 10];
        ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        dl->PrimWriteVtx(centre, uv, fill);
        dl->PrimWriteVtx(ImVec2(a.x, a.y), uv, fill);
        dl->PrimWriteVtx(ImVec2(b.x, b.y), uv, fill);
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    }
    if (clipWidth >= 0) dl->PopClipRect();
}

void stars(ImDrawList* dl, float x, float y, double rating, float size) {
    int halves = ratingHalves(rating);
    for (int k = 0; k < 5; ++k) {
        float sx = x + k * (size + 2);
        star(dl, sx, y, size, colour(Palette::faint()));
        int f = starFill(halves, k);
        if (f >= 1) star(dl, sx, y, size, colour(Palette::star()), f == 2 ? size : size * 0.5f);
    }
}

void beginLayer(const char* id, float width, float height, bool takesInput) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
    if (!takesInput) flags |= ImGuiWindowFlags_NoInputs;
    ImGui::Begin(id, nullptr, flags);
    // Layers lie in the order they are drawn, whatever was clicked last.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

void endLayer() {
    ImGui::End();
    ImGui::PopStyleVar(2);
}

namespace {
std::vector<std::function<void()>>& pending() {
    static std::vector<std::function<void()>> list;
    return list;
}
}  // namespace

void later(std::function<void()> action) {
    if (action) pending().push_back(std::move(action));
}

void runLater() {
    auto list = std::move(pending());
    pending().clear();
    for (auto& a : list) a();
}

void dropLater() { pending().clear(); }

bool tapTarget(const char* id, const Rect& r) {
    if (r.w <= 0 || r.h <= 0) return false;
    ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(r.min());
    bool tapped = ImGui::InvisibleButton(id, ImVec2(r.w, r.h));
    ImGui::SetCursorScreenPos(keep);
    return tapped;
}

bool tapTarget(const std::string& id, const Rect& r) { return tapTarget(id.c_str(), r); }

namespace {
constexpr float kKeyStep = 48;  // one arrow press: about a line of a list
}

void scrollArea(const char* id, const Rect& r, float contentHeight, ScrollModel& model,
                const std::function<void(float top)>& content, std::optional<std::pair<float, float>> scrollTo,
                bool fingerDrag) {
    double now = ImGui::GetTime();
    ImGui::SetCursorScreenPos(r.min());
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, 0);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, colour(Palette::faint(), 0.8f));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6);
    ImGui::BeginChild(id, ImVec2(r.w, r.h), false, ImGuiWindowFlags_NoBackground);
    ImGui::Dummy(ImVec2(std::max(r.w - 8, 1.0f), contentHeight));
    float shown = ImGui::GetScrollY();
    if (scrollTo) model.scrollIntoView(scrollTo->first, scrollTo->second, r.h, contentHeight, now);
    float wanted = model.offset(now);
    // The frame after the animation ends still applies its last value: a slow frame
    // may have skipped from part way straight past the end.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGuiID animatingKey = ImGui::GetID("##animating");
    bool animating = scrollTo || model.animating(now);
    bool wasAnimating = storage->GetBool(animatingKey, false);
    storage->SetBool(animatingKey, animating);
    if (animating || wasAnimating) {
        if (std::abs(wanted - shown) > 0.5f) {
            ImGui::SetScrollY(wanted);
            shown = wanted;
        }
    } else if (std::abs(wanted - shown) > 0.5f) {
        model.setOffset(shown, now);  // the wheel or the scroll bar moved it
    }
    if (model.byKeys && !ImGui::GetIO().WantTextInput) {
        auto pressed = [](ImGuiKey key, bool repeat = true) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); };
        float last = std::max(contentHeight - r.h, 0.0f), target = shown;
        if (pressed(ImGuiKey_DownArrow)) target += kKeyStep;
        if (pressed(ImGuiKey_UpArrow)) target -= kKeyStep;
        if (pressed(ImGuiKey_PageDown)) target += r.h * 0.9f;
        if (pressed(ImGuiKey_PageUp)) target -= r.h * 0.9f;
        if (pressed(ImGuiKey_Home, false)) target = 0;
        if (pressed(ImGuiKey_End, false)) target = last;
        target = std::clamp(target, 0.0f, last);
        if (target != shown) {
            ImGui::SetScrollY(target);
            model.setOffset(target, now);
            shown = target;
        }
    }
    content(r.y - shown);
    if (fingerDrag) {
        // The press is taken where it lands (a row's button is already active by now);
        // from then on the content follows the finger, within its ends.
        const ImGuiIO& io = ImGui::GetIO();
        ImGuiID ownKey = ImGui::GetID("##finger"), startKey = ImGui::GetID("##fingerStart");
        if (ImGui::IsMouseClicked(0) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows)) {
            storage->SetBool(ownKey, true);
            storage->SetFloat(startKey, shown);
        }
        if (!io.MouseDown[0]) storage->SetBool(ownKey, false);
        float drag = Gesture::kDragStart;
        if (storage->GetBool(ownKey, false) && io.MouseDragMaxDistanceSqr[0] >= drag * drag) {
            float moved = io.MousePos.y - io.MouseClickedPos[0].y;
            float next = std::clamp(storage->GetFloat(startKey, shown) - moved, 0.0f, ImGui::GetScrollMaxY());
            if (next != shown) {
                ImGui::SetScrollY(next);
                model.setOffset(next, now);
            }
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

}  // namespace vantile::shell::ui
