#pragma once
// The home screen drawn with ImGui draw lists: backdrop, title bar, the theme's layout
// of shelves with their pictures and logos, the bottom hints and the theme toast. The
// view also lists, each frame, the rectangles that take taps (cards, plates, arrows,
// strip labels, hints); its page turns those into buttons and calls `tap`.

#include "app/screens/Backdrop.hpp"
#include "app/screens/CoverFlowRow.hpp"
#include "app/screens/EmptyLibrary.hpp"
#include "app/screens/ShelfCard.hpp"
#include "app/screens/ShelfFacts.hpp"
#include "app/screens/ShelfPicture.hpp"
#include "app/screens/SnapScroller.hpp"
#include "app/screens/SystemsScreen.hpp"
#include "app/screens/Toast.hpp"
#include "app/shell/TextLayout.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ImDrawList;

struct ImFont;

namespace vantile::screens {

namespace ui {
class CoverTextures;
}
struct CoverPlacement;
// A shelf's name in at most two lines of `room` points: broken between words (inside a
// word only when it alone is too wide), the second line ending in "..." when the rest
// does not fit. `width` measures a text.
std::vector<std::string> labelLines(const std::string& name, double room,
                                    const std::function<double(const std::string&)>& width);

class SystemsScreenView {
public:
    // Draws a picture into a frame: `fill` covers it (cut to shape), else fits it whole.
    using ImageDrawer = std::function<void(ImDrawList*, const library::PicturePtr&, const Rect&, bool fill)>;
    // The same, clipped to a rounded rectangle of `radius` at `corners` (ImDrawFlags_RoundCorners…).
    using RoundedImageDrawer =
        std::function<void(ImDrawList*, const library::PicturePtr&, const Rect&, bool fill, double radius, int corners)>;
    // A shelf's logo picture by its key (none when it has none).
    using LogoSource = std::function<library::PicturePtr(const std::string&)>;

    // `clock` times the toast (seconds); without one the toast stays up.
    SystemsScreenView(SystemsScreen& screen, HomeHost& host, ShelfFacts& facts, Backdrop& backdrop,
                      std::function<double()> clock = nullptr)
        : screen_(screen), host_(host), facts_(facts), backdrop_(backdrop), clock_(std::move(clock)),
          toastsSeen_(screen.toastCount()) {}

    // Where pictures come from and how they are drawn; without a drawer cards show
    // their colours only. The logo source defaults to the shared logo pictures.
    // Loads run on `pool` and land through `main`.
    void setPictures(PictureSources sources, ImageDrawer drawer, LogoSource logos = nullptr,
                     shell::WorkPool& pool = shell::WorkPool::shared(),
                     platform::Executor& main = platform::mainExecutor());

    // Pictures against a card's rounded top corners are drawn through this one; without
    // it they keep square corners.
    void setRoundedPictures(RoundedImageDrawer drawer) { rounded_ = std::move(drawer); }
    // The faces by size and weight, the look's: every text of the screen is drawn in
    // them (ImGui's own font without them).
    void setFonts(std::function<ImFont*(float size, shell::Weight weight)> fonts) { fonts_ = std::move(fonts); }
    // Two faces only: the bold one for the semibold and bold weights.
    void setFonts(std::function<ImFont*(float size, bool semibold)> fonts) {
        fonts_ = [fonts = std::move(fonts)](float size, shell::Weight weight) {
            return fonts(size, weight == shell::Weight::semibold || weight == shell::Weight::bold);
        };
    }

    // Draws the whole screen into the current ImGui frame's background list.
    void draw(double width, double height);

    struct Tap {
        enum class Kind {
            choose,  // a card or plate: selects it, or opens it when it is the selection
            open,    // opens the shelf at once (the middle card of a row, a full page)
            select,  // selects the shelf (arrows, neighbour labels)
            hint,    // a bottom-bar hint, by index into kHomeHints
            empty,   // a button or link of the empty library
        };
        Rect area;
        Kind kind;
        std::string shelfID;
        int hint = -1;
        EmptyLibrary::Action action = EmptyLibrary::Action::none;
        int ordinal = 0;  // among taps of the same kind, shelf and hint (an arrow and a label)
        bool card = false;  // a shelf's own card, tile or page (not an arrow or a strip label)
        std::string name() const;  // a stable identity for a button
    };
    // The tap areas of the last frame, back to front (where they overlap, the last wins).
    const std::vector<Tap>& taps() const { return taps_; }
    // Whether the mouse reaches the screen (not while a layer or dialog lies over it).
    bool pointerInput = true;
    // Runs a tap; the empty library's help is the page's to show (`onHelp`). The second
    // click of a double-click on a card opens the shelf the first click selected, though
    // the row has slid another card under the pointer since.
    void tap(const Tap& tap, bool secondClick = false);
    std::function<void()> onHelp;
    // The empty library's pill the keys reach (an index of EmptyLibrary::kPills), drawn
    // with a ring: Return chooses it, Left and Right move it.
    int emptyFocus = 1;

    // The pictures the view keeps loading (tests: nothing lingers for shelves off screen).
    size_t pictureCount() const { return cards_.size() + boxes_.size() + cells_.size(); }
    // How many times the cover flow's cards were rendered offscreen (tests: once per card
    // while nothing on it changes).
    int flowCardRenders() const;
    // The fractional shelf index that the full pager or the cover flow's row showed in
    // the middle in the last frame (tests: the glide to a new selection).
    double slidePosition() const { return slide_; }
    // The console photo of the about panel and the full page.
    const KeyedPicture& photo() const { return *photo_; }

private:
    void drawEmptyLibrary(ImDrawList* list, double mx, double my, double mw, double mh);
    // One frame's shelves, selection and main area (between the bars), from which each
    // theme's layout draws.
    struct Scene {
        ImDrawList* list;
        const std::vector<shell::Shelf>& shelves;
        const shell::Shelf* current;
        shell::SystemLayout layout;
        int index;
        double now, width, height;
        bool upright;
        double mx, my, mw, mh;
    };
    // Each theme's layout, in a file of its own.
    void drawLine(const Scene& scene);
    void drawGrid(const Scene& scene);
    void drawCarousel(const Scene& scene);
    void drawFull(const Scene& scene);
    void drawCoverFlow(const Scene& scene);
    // A tap area; `ordinal` counts the areas of the same kind, shelf and hint before it.
    void addTap(Rect area, Tap::Kind kind, const std::string& id, int hint = -1, bool card = false);
    void addCardTap(Rect area, Tap::Kind kind, const std::string& id) { addTap(area, kind, id, -1, true); }

    struct Effect {
        double scaleX = 1, scaleY = 1, opacity = 1;
    };
    // `ring`: the selection ring's opacity (0: none).
    void drawCard(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w, Effect effect, double ring,
                  const std::optional<std::string>& badge = std::nullopt);
    // A tile's scale, opacity and ring opacity, easing over 0.2 s as the selection moves.
    struct TileLook {
        Effect effect;
        double ring = 0;
    };
    TileLook tileLook(int i, int index, bool calm, double now) const;
    void drawBoxArtPlaceholder(ImDrawList* list, const library::Game& game, const Rect& card);
    void drawPicture(ImDrawList* list, const shell::Shelf& shelf, const Rect& area);
    void drawLabel(ImDrawList* list, const shell::Shelf& shelf, const Rect& area, double textSize, bool onDark,
                   double opacity = 1);
    void drawAbout(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w, double h, bool upright);
    void image(ImDrawList* list, const library::PicturePtr& picture, const Rect& frame, bool fill);
    library::PicturePtr logo(const shell::Shelf& shelf);
    // The cover flow's card rendered offscreen and drawn in perspective with its reflection.
    void drawFlowCard(ImDrawList* list, const shell::Shelf& shelf, double cx, double cardCentre, double w, double card,
                      double reflection, const CoverPlacement& place);
    // The rounded corners of the card being drawn that `frame` reaches (ImDrawFlags).
    int cardCorners(const Rect& frame) const;

    template <typename T>
    struct Kept {
        std::unique_ptr<T> value;
        uint64_t frame = 0;
    };
    template <typename T, typename Make>
    T& keep(std::unordered_map<std::string, Kept<T>>& map, const std::string& key, Make make);

    SystemsScreen& screen_;
    HomeHost& host_;
    ShelfFacts& facts_;
    Backdrop& backdrop_;
    std::function<double()> clock_;
    Toast toast_;
    int toastsSeen_ = 0;

    PictureSources sources_;
    ImageDrawer drawer_;
    RoundedImageDrawer rounded_;
    // The picture area of the card being drawn and its corner radius (0: no card).
    Rect cardArea_;
    double cardRadius_ = 0;
    LogoSource logos_;
    uint64_t frame_ = 0;
    std::unordered_map<std::string, Kept<ShelfPicture>> cards_;
    std::unordered_map<std::string, Kept<KeyedPicture>> boxes_;
    std::unordered_map<std::string, Kept<KeyedPicture>> cells_;
    std::unordered_map<std::string, std::pair<library::PicturePtr, uint64_t>> logoCache_;
    shell::WorkPool* pool_ = &shell::WorkPool::shared();
    platform::Executor* main_ = &platform::mainExecutor();
    std::unique_ptr<KeyedPicture> photo_ = std::make_unique<KeyedPicture>();
    std::vector<Tap> taps_;
    std::optional<std::string> clickSelected_;  // the shelf the last click on a card selected
    // The cover flow's cards as textures (with a GL renderer only), and while a card is
    // probed, the pictures it draws (its cache key).
    std::shared_ptr<ui::CoverTextures> flowCards_;
    std::vector<const void*>* seenPictures_ = nullptr;

    // Drags and scrolling: the line row, the wheel and the pager glide to the selection
    // and follow a finger (or the mouse), snapping on release; cover flow keeps a drag.
    void gestures(const std::vector<shell::Shelf>& shelves, shell::SystemLayout layout, int index, double top,
                  double bottom, double width, double height, double now);
    SnapScroller line_, wheel_, pager_;
    int followed_ = -1;
    std::optional<shell::SystemLayout> followedLayout_;
    double followedStep_ = 0;
    struct Gesture {
        bool active = false, moved = false;
        double startX = 0, startY = 0, lastX = 0, lastY = 0, lastTime = 0, velocity = 0;
    } gesture_;
    double flowDrag_ = 0;        // the cover flow's drag so far, in points
    CoverFlowRow flow_;          // the cover flow's row: drag, settle and glide
    double slide_ = 0;
    int previous_ = -1;          // the tile that was selected before the last move
    double movedAt_ = -1e9;
    // The grid's scroll (points from the top), where it glides to from `gridFrom_` in the
    // 0.2 s after `gridStart_`; `gridFollow_` asks the next grid frame to bring the
    // selection into view (`gridGlide_`: gliding, else at once).
    double gridScroll_ = 0, gridFrom_ = 0, gridStart_ = -1e9;
    bool gridFollow_ = true, gridGlide_ = false;
    double emptyScroll_ = 0, emptyHeight_ = 0;  // the empty library's page
    std::function<ImFont*(float size, shell::Weight weight)> fonts_;
    bool suppressTap_ = false;  // the press that ends was a drag, not a tap
};

}  // namespace vantile::screens
