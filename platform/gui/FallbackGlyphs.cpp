#include "platform/gui/FallbackGlyphs.hpp"

#include "platform/Files.hpp"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace vantile::platform::FallbackGlyphs {

namespace {

constexpr const char* kConfigName = "fallback";

std::mutex lock;
std::vector<std::pair<ImFont*, float>> targets;
std::set<char32_t> wanted, merged;
std::vector<uint8_t> faceBytes;  // read at the first need, kept for the atlas
ImVector<ImWchar> ranges;        // the atlas reads them at each build

// Decodes one UTF-8 sequence at `at`; 0xFFFD for a broken one.
char32_t decode(std::string_view s, size_t& at) {
    unsigned char c = static_cast<unsigned char>(s[at++]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    for (int i = 0; i < extra; ++i) {
        if (at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[at++]) & 0x3F);
    }
    return cp;
}

}  // namespace

const char* facePath() {
    static const std::string path = [] {
        // Noto CJK has Korean too; Droid's fallback (the smaller package) has Chinese and
        // Japanese.
        for (const char* p : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                              "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"})
            if (std::filesystem::exists(p)) return std::string(p);
        return std::string();
    }();
    return path.c_str();
}

void setTargets(std::vector<std::pair<ImFont*, float>> fonts) {
    std::lock_guard guard(lock);
    targets = std::move(fonts);
    merged.clear();  // a new atlas has none of them
}

bool needsFallback(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF);
}

void note(std::string_view utf8) {
    size_t at = 0;
    while (at < utf8.size()) {
        if (static_cast<unsigned char>(utf8[at]) < 0x80) {
            ++at;
            continue;
        }
        char32_t cp = decode(utf8, at);
        if (!needsFallback(cp)) continue;
        std::lock_guard guard(lock);
        wanted.insert(cp);
    }
}

bool apply() {
    std::lock_guard guard(lock);
    if (targets.empty() || !*facePath() || !ImGui::GetCurrentContext()) return false;
    bool fresh = false;
    for (char32_t cp : wanted)
        if (!merged.count(cp)) fresh = true;
    if (!fresh) return false;
    if (faceBytes.empty()) {
        auto bytes = readFile(facePath());
        if (!bytes || bytes->empty()) return false;
        faceBytes = std::move(*bytes);
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // The earlier fallback entries give way to one with every character so far.
    for (int i = atlas->ConfigData.Size - 1; i >= 0; --i)
        if (std::string_view(atlas->ConfigData[i].Name) == kConfigName) atlas->ConfigData.erase(&atlas->ConfigData[i]);
    ImFontGlyphRangesBuilder builder;
    for (char32_t cp : wanted)
        if (cp <= IM_UNICODE_CODEPOINT_MAX) builder.AddChar(static_cast<ImWchar>(cp));
    ranges.clear();
    builder.BuildRanges(&ranges);
    for (auto [font, size] : targets) {
        ImFontConfig config;
        config.MergeMode = true;
        config.FontDataOwnedByAtlas = false;
        config.OversampleH = config.OversampleV = 1;
        std::snprintf(config.Name, sizeof config.Name, "%s", kConfigName);
        atlas->AddFontFromMemoryTTF(faceBytes.data(), static_cast<int>(faceBytes.size()), size, &config, ranges.Data);
        atlas->ConfigData.back().DstFont = font;  // merged into this face, not the last one added
    }
    atlas->Build();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    merged = wanted;
    return true;
}

}  // namespace vantile::platform::FallbackGlyphs
