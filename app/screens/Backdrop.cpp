/*
 * Keeps the background's state between frames and blends it towards the selected shelf. show
 * records the target glow and, when the shelf's id changes, asks for its picture; frame then
 * notices when another picture has arrived and works out the opacities. The glow and the two
 * pictures each have their own start time on the one clock.
 */
#include "app/screens/Backdrop.hpp"

#include "app/shell/Palette.hpp"

#include <algorithm>

namespace vantile::screens {

namespace {
// Blends each 8-bit channel separately and rounds to nearest: 0 and 255 at t = 0.5 give 128. t
// must stay within 0 to 1, or a channel would spill into its neighbour.
uint32_t mix(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        out |= static_cast<uint32_t>(x + (y - x) * t + 0.5) << shift;
    }
    return out;
}
}  // namespace

uint32_t Backdrop::glow(const shell::Shelf* shelf) {
    if (shelf && shelf->id == "favorites") return shell::Palette::star();
    if (shelf && shelf->system) return shell::Palette::system(shelf->system->color);
    return shell::Palette::accent();
}

Backdrop::Backdrop(PictureSources sources, std::function<double()> clock, shell::WorkPool& pool,
                   platform::Executor& main)
    : sources_(std::move(sources)), clock_(std::move(clock)), picture_(pool, main) {}

double Backdrop::ease(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
    return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
}

double Backdrop::progress(double since) const { return ease((clock_() - since) / kFade); }

void Backdrop::show(const shell::Shelf* shelf) {
    std::optional<std::string> id = shelf ? std::optional<std::string>(shelf->id) : std::nullopt;
    uint32_t target = glow(shelf);
    if (!started_ || id != id_) {
        double now = clock_();
        // A change in mid-fade starts from the blend now on screen, so the glow does not jump.
        // This needs the old glowTo_ and glowSince_, so it comes before both are replaced.
        glowFrom_ = started_ ? mix(glowFrom_, glowTo_, progress(glowSince_)) : target;
        glowSince_ = now;
        started_ = true;
        id_ = id;
        if (!shelf || shelf->game || !shelf->system) {
            picture_.clear();
        } else {
            auto ask = sources_.systemArt;
            auto system = *shelf->system;
            // The task holds its own copies of the source and the system, so it does not depend on
            // the shelf pointer staying valid.
            picture_.show(shelf->id, [ask, system](std::stop_token) {
                return ask ? ask(system, library::SystemArtKind::background) : library::PicturePtr();
            });
        }
    }
    glowTo_ = target;  // follows a change of look at once
}

Backdrop::Frame Backdrop::frame() {
    double now = clock_();
    const auto& current = picture_.picture();
    // Picture fades start when the picture changes here, not when the selection moves, so a slow
    // load still fades in fully.
    if (current != shown_) {
        if (shown_) {
            leaving_ = shown_;
            leavingSince_ = now;
        }
        shown_ = current;
        shownSince_ = now;
    }
    Frame f;
    f.base = shell::Palette::background();
    f.glow = mix(glowFrom_, glowTo_, progress(glowSince_));
    f.picture = shown_;
    f.pictureOpacity = shown_ ? progress(shownSince_) : 0;
    double leaving = 1 - progress(leavingSince_);
    if (leaving_ && leaving > 0) {
        f.leaving = leaving_;
        f.leavingOpacity = leaving;
    } else {
        // Once faded out, the old picture is let go.
        leaving_ = nullptr;
    }
    return f;
}

}  // namespace vantile::screens
