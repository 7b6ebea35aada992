#pragma once
// The home screen's rules: what each theme shows, the selected shelf and how menu
// commands move it, opening a shelf and cycling the theme. The view draws from this
// and feeds it taps and commands; the app side is reached through `HomeHost`.

#include "app/library/Game.hpp"
#include "app/session/MenuInput.hpp"
#include "app/shell/Screen.hpp"
#include "app/shell/SystemTheme.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantile::screens {

// What the home screen needs of the app model.
class HomeHost {
public:
    virtual ~HomeHost() = default;
    virtual std::vector<shell::Shelf> shelves() const = 0;
    virtual shell::SystemTheme theme() const = 0;
    virtual void setTheme(shell::SystemTheme theme) = 0;            // saved as "System Theme"
    virtual std::optional<std::string> selectedShelfID() const = 0;
    virtual void setSelectedShelfID(std::optional<std::string> id) = 0;  // saved as "Selected Shelf"
    virtual int gridColumns() const = 0;
    // The grid tells the columns it lays out, so that up and down move by a whole row.
    virtual void setGridColumns(int) {}
    virtual void push(shell::Screen screen) = 0;
    virtual void launch(const library::Game& game) = 0;
    // For the empty library: whether a scan runs, the status line, and the folder the
    // ROMs and bios folders are copied into (named by its real path).
    virtual bool scanning() const { return false; }
    virtual std::string status() const { return ""; }
    virtual std::string documentsFolder() const { return "the documents folder"; }
    virtual void rescan() {}
};

enum class HomeBackground { backdrop, coverFlowGradient };

// The veil laid over a system picture in each layout; cover flow draws its gradient.
double layoutDim(shell::SystemLayout layout);
HomeBackground background(shell::SystemLayout layout);
// Seconds of the ease-out with which `layout` brings a new selection in: the full
// pager and the cover flow glide every change alike; the line glides a tapped tile a
// little slower than a move; the rest follow the tiles' own 0.2 s.
double selectionGlide(shell::SystemLayout layout, bool tapped);

// The cover-flow ground: top to bottom, #1E2024 then black then black.
inline constexpr uint32_t kCoverFlowGradient[3] = {0x1E2024, 0x000000, 0x000000};

// The index of the first shelf whose id is `position`; 0 when absent or unmatched.
int shelfIndex(const std::vector<shell::Shelf>& shelves, const std::optional<std::string>& position);
// The shelf drawn as selected: the matched one, else the first; none when empty.
const shell::Shelf* currentShelf(const std::vector<shell::Shelf>& shelves, const std::optional<std::string>& position);

struct BottomHint {
    shell::Glyph glyph;
    const char* label;
};
inline constexpr BottomHint kHomeHints[3] = {
    {shell::Glyph::a, "Open"}, {shell::Glyph::y, "Theme"}, {shell::Glyph::select, "Settings"}};

class SystemsScreen {
public:
    explicit SystemsScreen(HomeHost& host) : host_(host) {}

    // The screen came on top: restores the selection and remembers the shelf list.
    void show();
    // Called on each redraw: a changed list of shelf ids moves a lost selection to the
    // first shelf.
    void refresh();

    const std::optional<std::string>& position() const { return position_; }
    // The layouts' binding: a user selection, saved through the host.
    void setPosition(std::optional<std::string> id, double animation = 0);
    // Seconds of the ease-out the last position change asked for (0: none).
    double positionAnimation() const { return animation_; }

    const std::string& toast() const { return toast_; }
    // Counts the toasts shown (a repeated text still flashes again).
    int toastCount() const { return toastCount_; }

    void open(const shell::Shelf& shelf);
    void changeTheme();
    void hear(session::MenuCommand command);
    // The hints' actions, by index into kHomeHints.
    void tapHint(int index);

    std::vector<shell::Shelf> shelves() const { return host_.shelves(); }

private:
    void move(int by);

    HomeHost& host_;
    std::optional<std::string> position_;
    std::vector<std::string> ids_;
    std::string toast_;
    int toastCount_ = 0;
    double animation_ = 0;
};

}  // namespace vantile::screens
