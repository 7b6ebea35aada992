#pragma once
// The games screen's content drawn with ImGui: the list beside the information panel,
// the grid of cards, the two carousels and the cover flow, chosen by the games layout,
// and the toast over them. Only the rows, cards, plates and covers in view are built;
// each picture and each information lookup is a task slot keyed by what it shows, so
// an answer that arrives after the view moved on is dropped. The bars around the
// content belong to the page that owns this view. Main thread.

#include "app/screens/GameArt.hpp"
#include "app/screens/GamesScreenModel.hpp"
#include "app/screens/InfoPanelModel.hpp"
#include "app/screens/SnapScroller.hpp"
#include "app/screens/CoverFlowRow.hpp"

#include <imgui.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantile::screens::ui {

// What the shell lends the view: pictures in the current look (`fill` covers the frame,
// otherwise the picture is fitted and centred) and its faces at a point size.
// `later` runs an action once the frame's drawing is done (a tap may start a game);
// without one the view runs its actions at the end of its own drawing.
struct GamesDrawing {
    std::function<void(ImDrawList*, const PicturePtr&, ImVec2 min, ImVec2 max, bool fill)> picture;
    // The picture clipped to a rounded rectangle (radius, ImDrawFlags_RoundCorners…);
    // without it `picture` draws square corners.
    std::function<void(ImDrawList*, const PicturePtr&, ImVec2 min, ImVec2 max, bool fill, float radius,
                       ImDrawFlags corners)>
        roundedPicture;
    std::function<ImFont*(float size, bool semibold)> font;
    std::function<void(std::function<void()>)> later;
};

// A picture of one game: the box-art view keeps the old picture until the new one
// arrives; cards and covers clear it at once.
class BoxArtSlot {
public:
    void show(PictureServices& services, const Game& game, ArtKind kind);
    const PicturePtr& image() const { return slot_.image(); }
    const PictureSlot& slot() const { return slot_; }

private:
    PictureSlot slot_;
};

// The synopsis: still for 4 s, then a glide up at about 22 points a second, 3 s at
// the bottom, a jump back; a new game or text starts over at the top.
class ScrollingText {
public:
    // The offset for `text` of game `id` in a box `boxHeight` high, its laid-out height
    // `textHeight`, at `now`.
    double offset(const std::string& id, const std::string& text, double textHeight, double boxHeight, double now);

private:
    std::string key_;
    // The pass under way: when it began and the distance it glides, measured once its
    // wait at the top is over (a box or text that changes size takes effect at the next
    // pass; negative while not yet measured).
    double passStart_ = 0, passDistance_ = -1;
};

class InfoPanel {
public:
    InfoPanel(PictureServices& pictures, InfoSource info) : pictures_(pictures), lookup_(std::move(info)) {}
    void draw(ImDrawList* dl, const GamesDrawing& drawing, ImVec2 min, ImVec2 max, const Game* game, bool mixed,
              bool overPicture, double now);
    const InfoLookup& lookup() const { return lookup_; }
    const BoxArtSlot& boxArt() const { return boxArt_; }

private:
    PictureServices& pictures_;
    InfoLookup lookup_;
    BoxArtSlot boxArt_;
    ScrollingText synopsis_;
};

// The offscreen pictures of the cover flow: each cover (picture or placeholder card)
// rendered once into a framebuffer texture, cached by game, art, look and size.
class CoverTextures;

class GamesScreenView {
public:
    GamesScreenView(GamesScreenModel& model, PictureServices& pictures, InfoSource info, GamesDrawing drawing,
                    std::function<CoverArt()> art);
    ~GamesScreenView();

    // Draws the content between the bars, in the current ImGui window, and the toast in
    // the area of the whole screen.
    void draw(ImDrawList* dl, ImVec2 min, ImVec2 max, bool upright, double now);
    void drawToast(ImDrawList* dl, ImVec2 min, ImVec2 max, double now);

    // What was built in the last frame (tests and the benchmark).
    int builtItems() const { return built_; }
    // The picture of the card or cover at position `index`; none when it is not built.
    PicturePtr pictureAt(int index) const;
    const InfoPanel& panel() const { return panel_; }
    const CoverFlowRow& coverRow() const { return row_; }
    // A drag of the cover flow's row, by a finger that moved `dx` points and lifted
    // with `predicted` points of end translation (the window's mouse does the same).
    void coverDrag(double dx, int count);
    void coverRelease(double predicted, double now);

private:
    struct Scroll {
        double offset = 0, from = 0, to = 0, start = -1;
        double at(double now) const;
        void glide(double target, double now);
    };

    void drawEmpty(ImDrawList* dl, ImVec2 min, ImVec2 max);
    void drawList(ImDrawList* dl, ImVec2 min, ImVec2 max, bool upright, double now);
    void drawGrid(ImDrawList* dl, ImVec2 min, ImVec2 max, double now);
    void drawCarousel(ImDrawList* dl, ImVec2 min, ImVec2 max, bool upright, bool left, double now);
    void drawCoverFlow(ImDrawList* dl, ImVec2 min, ImVec2 max, double now);
    // The mouse wheel over [min, max) moves `scroll` by `step` points a notch, a finger
    // dragging there by as much as it moves, within 0…`most`; returns the offset to draw at.
    static double wheelScroll(Scroll& scroll, ImVec2 min, ImVec2 max, double step, double most, double now);
    void later(std::function<void()> action);
    void runPending();
    PictureSlot& slotAt(int index);
    void keepSlots(int first, int last);
    const std::string& title(const Game& game);
    int currentIndex();
    bool followSelection(int index);

    GamesScreenModel& model_;
    PictureServices& pictures_;
    GamesDrawing drawing_;
    std::function<CoverArt()> art_;
    InfoPanel panel_;
    Scroll list_, grid_;
    SnapScroller wheel_{52};
    CoverFlowRow row_;
    std::unique_ptr<CoverTextures> covers_;
    std::map<int, std::unique_ptr<PictureSlot>> slots_;
    std::unordered_map<std::string, std::string> titles_;
    uint64_t titlesRevision_ = 0;
    uint64_t indexRevision_ = 0;
    std::optional<std::string> indexSelection_;
    int cachedIndex_ = 0;
    std::optional<std::string> shownSelection_;
    bool firstFrame_ = true;
    int built_ = 0;
    int layout_ = -1;
    CoverArt slotsArt_ = CoverArt::box3d;
    std::vector<std::function<void()>> pending_;
};

}  // namespace vantile::screens::ui
