/*
 * Stores the window's rectangle as one settings object of four integers; the writer calls the
 * reader to learn whether anything changed.
 */
#include "app/shell/ui/WindowPlace.hpp"

namespace vantile::shell::ui {

namespace {
const char* kWindowPlaceKey = "Window Place";
constexpr int kLeast = 200, kMost = 16384;  // a size outside these is not a window's
}  // namespace

std::optional<platform::WindowRect> keptWindowPlace(const platform::UserDefaults& defaults) {
    auto value = defaults.value(kWindowPlaceKey);
    if (!value || !value->is_object()) return std::nullopt;
    auto whole = [&](const char* name) -> std::optional<int> {
        auto it = value->find(name);
        if (it == value->end() || !it->is_number_integer()) return std::nullopt;
        // Read at 64 bits so the range test comes before narrowing: 4294967496 cast straight to
        // int would typically become 200 and pass.
        int64_t v = it->get<int64_t>();
        // Negative x and y are kept down to -16384; a negative width or height passes here and
        // fails the kLeast test below.
        if (v < -kMost || v > kMost) return std::nullopt;
        return static_cast<int>(v);
    };
    auto x = whole("x"), y = whole("y"), width = whole("width"), height = whole("height");
    if (!x || !y || !width || !height || *width < kLeast || *height < kLeast) return std::nullopt;
    return platform::WindowRect{*x, *y, *width, *height};
}

void keepWindowPlace(const platform::Window& window, platform::UserDefaults& defaults) {
    auto place = window.place();
    if (!place || place->width < kLeast || place->height < kLeast) return;
    // A missing or malformed note reads as nullopt, which never equals a present place, so it gets
    // overwritten.
    if (keptWindowPlace(defaults) == place) return;  // no write for a window left where it was
    defaults.set(kWindowPlaceKey,
                 {{"x", place->x}, {"y", place->y}, {"width", place->width}, {"height", place->height}});
}

}  // namespace vantile::shell::ui
