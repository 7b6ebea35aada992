#pragma once
// The manual viewer: a game's PDF manual in one scrolling column of pages under a
// title bar, with a "Back" hint; it closes on the menu command `back` while the menu
// input is on the manual layer. Pages are rendered with poppler and shown as
// textures, only those that come into view.

#include "app/session/MenuInput.hpp"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace poppler {
class document;
}

namespace vantile::session {

// The PDF side, without a window.
class ManualDocument {
public:
    struct Page {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top first
    };

    explicit ManualDocument(const std::filesystem::path& path);
    ~ManualDocument();
    ManualDocument(const ManualDocument&) = delete;
    ManualDocument& operator=(const ManualDocument&) = delete;

    // False for a missing, unreadable or locked file: the viewer then shows no pages.
    bool readable() const { return document_ != nullptr; }
    int pageCount() const;
    // Page size in points (width, height); (0, 0) for a bad index.
    std::pair<double, double> pageSize(int index) const;
    // The page drawn `width` pixels wide on white; absent for a bad index or size.
    std::optional<Page> render(int index, int width) const;

private:
    std::unique_ptr<poppler::document> document_;
};

class ManualView {
public:
    ManualView(const std::filesystem::path& path, std::string title, MenuInput* menu = nullptr);
    ~ManualView();
    ManualView(const ManualView&) = delete;
    ManualView& operator=(const ManualView&) = delete;

    // The viewer asks to be closed (the "Back" hint or the back command).
    std::function<void()> onDismiss;

    // The screens' look, set by the host before each draw: the ground of the screen and
    // the title's colour (0xRRGGBB) and face (semibold in the app; none: the window's).
    struct Look {
        uint32_t background = 0x121214;
        uint32_t text = 0xEBEBF0;
        ImFont* titleFace = nullptr;
    };
    Look look;

    // Draws the whole screen; inside an ImGui frame, with the window's GL context current.
    void draw(float width, float height);
    const ManualDocument& document() const { return document_; }
    const std::string& title() const { return title_; }

private:
    struct Texture {
        unsigned id = 0;
        int width = 0, height = 0;
    };
    void dismiss();
    void dropTextures();

    ManualDocument document_;
    std::string title_;
    MenuInput::Subscription subscription_;
    std::map<int, Texture> textures_;
    int textureWidth_ = 0;
    float scrollRequest_ = 0;
    // Whole views to move by (Page Down and Space: +1, Page Up: -1), and a move to either
    // end (Home: -1, End: +1), applied at the next draw when the view's height is known.
    int pageRequest_ = 0;
    int endRequest_ = 0;
};

}  // namespace vantile::session
