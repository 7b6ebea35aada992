/*
 * Loads a PDF through poppler, turns its pages into pictures on demand and lays them out in a
 * scrolling ImGui child window between two bars. Scroll commands only add up requests in the
 * subscribed handler; the next draw turns them into scroll positions. Draw then walks the pages,
 * asks the document for each size, and renders and uploads those in view. The textures belong to
 * one page width and are freed when it changes, when a page is scrolled far away and on
 * destruction, so the GL context must be current at those times.
 */
#include "app/session/ui/ManualView.hpp"

#include "app/session/MenuInput.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace vantile::session {

namespace {
// Pages are never rendered wider than this, however wide the window.
constexpr int kMaxPageWidth = 2048;
// Space above the first page, between pages and below the last, and the least margin at either
// side.
constexpr float kPageGap = 8;
const ImVec4 kDocumentBackground{0.11f, 0.12f, 0.14f, 1.0f};
ImVec4 opaque(uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f};
}
}  // namespace

ManualDocument::ManualDocument(const std::filesystem::path& path) {
    // A broken manual just shows no pages; poppler's complaints are not the user's business.
    static const bool quiet = [] {
        // The handler is global to poppler, so the static sets it once, before the first document
        // is loaded.
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    // document_ stays null for a file that needs a password or has no pages, and the other methods
    // test for that instead of throwing.
    if (doc && !doc->is_locked() && doc->pages() > 0) document_ = std::move(doc);
}

// Defined here because the header only forward-declares poppler::document, and unique_ptr needs
// the complete type to delete it.
ManualDocument::~ManualDocument() = default;

int ManualDocument::pageCount() const { return document_ ? document_->pages() : 0; }

std::pair<double, double> ManualDocument::pageSize(int index) const {
    if (!document_ || index < 0 || index >= document_->pages()) return {0, 0};
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page) return {0, 0};
    poppler::rectf box = page->page_rect(poppler::media_box);
    // The media box ignores the page's rotation, so a 612 x 792 box turned to landscape is
    // reported as 792 x 612.
    bool turned = page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
    return turned ? std::make_pair(box.height(), box.width()) : std::make_pair(box.width(), box.height());
}

std::optional<ManualDocument::Page> ManualDocument::render(int index, int width) const {
    auto [pw, ph] = pageSize(index);
    // pageSize gives zeros without a document or for a bad index, so past this test document_ is
    // set and the index is in range.
    if (pw <= 0 || ph <= 0 || width < 1 || width > kMaxPageWidth * 2) return std::nullopt;
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page) return std::nullopt;
    // A point is 1/72 inch: a page 612 points wide asked for at 1224 pixels needs 144 dpi, and 792
    // points of height become 1584 pixels.
    double dpi = 72.0 * width / pw;
    // A page shaped like a ribbon must not ask for a huge picture.
    if (ph * dpi / 72.0 > 16384) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xFFFFFFFF);
    poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    // The copy below takes four bytes a pixel, so another format cannot go through it.
    if (!image.is_valid() || image.format() != poppler::image::format_argb32) return std::nullopt;
    Page out;
    // The renderer rounds for itself, so the picture's own size is kept, not the width asked for.
    out.width = image.width();
    out.height = image.height();
    out.pixels.resize(size_t(out.width) * out.height);
    // Rows are copied one at a time because bytes_per_row may be larger than width * 4, while
    // out.pixels has no padding.
    const char* data = image.const_data();
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.pixels[size_t(y) * out.width], data + size_t(y) * image.bytes_per_row(), size_t(out.width) * 4);
    return out;
}

// Without a menu nothing is subscribed, and the view is then closed by its button alone.
ManualView::ManualView(const std::filesystem::path& path, std::string title, MenuInput* menu)
    : document_(path), title_(std::move(title)) {
    if (menu) {
        subscription_ = menu->subscribe([this, menu](MenuCommand c) {
            // Commands meant for another layer pass by without leaving a request behind.
            if (menu->layer() != MenuInput::Layer::manual) return;
            if (c == MenuCommand::back) dismiss();
            // Controllers and keys scroll the pages too.
            if (c == MenuCommand::down) scrollRequest_ += 120;
            // Steps between two draws add up: two downs and an up leave +120.
            if (c == MenuCommand::up) scrollRequest_ -= 120;
            // As a document reader pages: Page Down and Space a screenful on, Page Up
            // one back, Home and End to the first and the last page.
            if (c == MenuCommand::pageDown || c == MenuCommand::settings) ++pageRequest_;
            if (c == MenuCommand::pageUp) --pageRequest_;
            // Not a sum like the others: of Home and End before the same draw, the later one wins.
            if (c == MenuCommand::first) endRequest_ = -1;
            if (c == MenuCommand::last) endRequest_ = 1;
        });
    }
}

ManualView::~ManualView() { dropTextures(); }

void ManualView::dismiss() {
    if (onDismiss) onDismiss();
}

// An id of 0 marks a page that could not be rendered; it has an entry but no GL texture.
void ManualView::dropTextures() {
    for (auto& [index, t] : textures_)
        if (t.id) glDeleteTextures(1, &t.id);
    textures_.clear();
}

void ManualView::draw(float width, float height) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({width, height});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, opaque(look.background));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##manual", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Over everything drawn before it in the frame (the game screen and its menu).
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const float barHeight = 48;
    // Fetched before the child window begins, so the title and the glyph go to the outer window.
    // That window sits at (0, 0), which makes its coordinates equal to the screen's.
    ImDrawList* list = ImGui::GetWindowDrawList();

    // Title bar.
    ImFont* font = ImGui::GetFont();
    list->AddText(look.titleFace ? look.titleFace : font, 18, {16, (barHeight - 18) / 2},
                  ImGui::ColorConvertFloat4ToU32(opaque(look.text)), title_.c_str());

    // Pages.
    ImGui::SetCursorPos({0, barHeight});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kDocumentBackground);
    // At least 1, because ImGui reads a child size of zero or less as relative to the space left.
    ImGui::BeginChild("##pages", {width, std::max(1.0f, height - 2 * barHeight)}, false);
    if (pageRequest_ != 0) {
        // A screenful less a line's worth, so the line at the edge shows again.
        scrollRequest_ += float(pageRequest_) * std::max(1.0f, ImGui::GetWindowHeight() - 40);
        pageRequest_ = 0;
    }
    // Runs after the page request, which was folded into the same sum. SetScrollY sets a target
    // for the next frame, so GetScrollY below still gives the current position.
    if (scrollRequest_ != 0) {
        ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() + scrollRequest_));
        scrollRequest_ = 0;
    }
    if (endRequest_ != 0) {
        // ImGui clamps a scroll to the bottom of the laid-out pages, so a large one
        // reaches the last page.
        ImGui::SetScrollY(endRequest_ < 0 ? 0.0f : 1e9f);
        endRequest_ = 0;
    }
    // A 1280 wide window gives pages of 1264; a 4000 wide one stops at 2048, centred with 976 on
    // each side.
    float pageWidth = std::max(1.0f, std::min(width - 2 * kPageGap, float(kMaxPageWidth)));
    int pixelWidth = int(std::lround(pageWidth));
    // Old textures have the wrong resolution now. They go before this frame records an image that
    // would refer to them.
    if (pixelWidth != textureWidth_) {
        dropTextures();
        textureWidth_ = pixelWidth;
    }
    float y = kPageGap;
    float top = ImGui::GetScrollY(), bottom = top + ImGui::GetWindowHeight();
    for (int i = 0; i < document_.pageCount(); ++i) {
        auto [pw, ph] = document_.pageSize(i);
        if (pw <= 0) continue;
        // Height follows the page's own proportions: 612 x 792 points shown 1264 wide is about
        // 1636 high.
        float shownHeight = float(pageWidth * ph / pw);
        ImGui::SetCursorPos({(width - pageWidth) / 2, y});
        bool visible = y + shownHeight >= top && y <= bottom;
        auto it = textures_.find(i);
        if (visible && it == textures_.end()) {
            // Stored even when rendering fails, with id 0, so a bad page is not tried again on
            // each frame.
            Texture t;
            if (auto page = document_.render(i, pixelWidth)) {
                glGenTextures(1, &t.id);
                glBindTexture(GL_TEXTURE_2D, t.id);
                // No mipmaps are uploaded; with the default minifying filter the texture would be
                // incomplete.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                // 0xAARRGGBB words are B, G, R, A bytes in memory.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, page->width, page->height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                             page->pixels.data());
                t.width = page->width;
                t.height = page->height;
            }
            it = textures_.emplace(i, t).first;
        } else if (!visible && it != textures_.end() && std::abs(y - top) > 4 * ImGui::GetWindowHeight()) {
            // Far out of view: let the memory go.
            if (it->second.id) glDeleteTextures(1, &it->second.id);
            // The distance of four views keeps pages just out of sight, so scrolling back and
            // forth does not render them anew.
            textures_.erase(it);
            it = textures_.end();
        }
        // A page without a texture still takes its full space, so the scroll range does not depend
        // on what is loaded.
        if (it != textures_.end() && it->second.id)
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(it->second.id)), {pageWidth, shownHeight});
        else
            ImGui::Dummy({pageWidth, shownHeight});
        y += shownHeight + kPageGap;
    }
    // Moving the cursor alone does not extend the content; the tiny item makes the last gap
    // scrollable.
    ImGui::SetCursorPos({0, y});
    ImGui::Dummy({1, 1});
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // Bottom bar: the "Back" hint, its glyph the controller's B button or, after the
    // keyboard, the key that goes back.
    bool keys = lastInputDevice() == InputDevice::keyboard;
    const char* key = keys ? keyboardKeyName(MenuCommand::back) : "B";
    float keySize = keys ? 10 : 13;
    ImVec2 k = font->CalcTextSizeA(keySize, FLT_MAX, 0, key);
    float glyphW = keys ? k.x + 10 : 20;
    float spaceW = std::max(font->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, " ").x, 1.0f);
    // The spaces push "Back" to the right of the glyph: a 20 wide glyph and 4 wide spaces give 28
    // / 4 = 7 of them.
    std::string label(static_cast<size_t>(std::ceil((glyphW + 8) / spaceW)), ' ');
    label += "Back";
    ImGui::SetCursorPos({16, height - barHeight + (barHeight - 32) / 2});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 16);
    // A click calls dismiss in mid-frame; the rest of draw still runs so that Begin and the style
    // pushes get their End and pops.
    if (ImGui::Button(label.c_str(), {glyphW + 76, 32})) dismiss();
    ImGui::PopStyleVar();
    // Refers to the last item, so it must be read before another one is submitted.
    ImVec2 button = ImGui::GetItemRectMin();
    ImVec2 glyph{button.x + 12 + glyphW / 2, button.y + 16};
    if (keys)
        list->AddRect({glyph.x - glyphW / 2, glyph.y - 9}, {glyph.x + glyphW / 2, glyph.y + 9}, IM_COL32(235, 235, 240, 255),
                      5, 0, 1.5f);
    else
        list->AddCircleFilled(glyph, 10, IM_COL32(235, 235, 240, 255), 24);
    list->AddText(font, keySize, {glyph.x - k.x / 2, glyph.y - k.y / 2},
                  keys ? IM_COL32(235, 235, 240, 255) : IM_COL32(20, 20, 24, 255), key);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

}  // namespace vantile::session
