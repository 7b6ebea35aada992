#pragma once
// The home screen drawn with ImGui draw lists: backdrop, title bar, the theme's layout
// of shelves, the bottom hints and the theme toast. Pictures are not drawn yet: cards
// show their backdrop colour or the system's colour.

#include "app/screens/Backdrop.hpp"
#include "app/screens/EmptyLibrary.hpp"
#include "app/screens/ShelfFacts.hpp"
#include "app/screens/SystemsScreen.hpp"
#include "app/screens/Toast.hpp"

#include <functional>

struct ImDrawList;

namespace vantile::screens {

class SystemsScreenView {
public:
    // `clock` times the toast (seconds); without one the toast stays up.
    SystemsScreenView(SystemsScreen& screen, HomeHost& host, ShelfFacts& facts, Backdrop& backdrop,
                      std::function<double()> clock = nullptr)
        : screen_(screen), host_(host), facts_(facts), backdrop_(backdrop), clock_(std::move(clock)),
          toastsSeen_(screen.toastCount()) {}

    // Draws the whole screen into the current ImGui frame's background list.
    void draw(double width, double height);

private:
    void drawCard(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w, double scale,
                  double opacity, bool ring, double squeeze = 1);
    void drawAbout(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w, double h, bool upright);

    SystemsScreen& screen_;
    HomeHost& host_;
    ShelfFacts& facts_;
    Backdrop& backdrop_;
    std::function<double()> clock_;
    Toast toast_;
    int toastsSeen_ = 0;
};

}  // namespace vantile::screens
