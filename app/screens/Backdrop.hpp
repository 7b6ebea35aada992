#pragma once
// The home screen's background: the look's base colour, a glow in the selected
// shelf's colour and, for a system, its background picture under a veil. Moving the
// selection cross-fades the glow and fades the pictures over 0.32 s of the given clock.

#include "app/screens/ShelfPicture.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vantile::screens {

class Backdrop {
public:
    static constexpr double kFade = 0.32;
    static constexpr double kGlowOpacity = 0.22;
    static constexpr double kGlowRadius = 900;

    // The glow colour of a shelf in the current look.
    static uint32_t glow(const shell::Shelf* shelf);

    Backdrop(PictureSources sources, std::function<double()> clock, shell::WorkPool& pool = shell::WorkPool::shared(),
             platform::Executor& main = platform::mainExecutor());

    // Called on each frame with the selected shelf (none when there are no shelves).
    void show(const shell::Shelf* shelf);

    struct Frame {
        uint32_t base = 0;
        uint32_t glow = 0;  // blended during a cross-fade
        library::PicturePtr picture;  // the current picture and how far it has faded in
        double pictureOpacity = 0;
        library::PicturePtr leaving;  // the previous picture fading out
        double leavingOpacity = 0;
    };
    Frame frame();

private:
    static double ease(double t);
    double progress(double since) const;

    PictureSources sources_;
    std::function<double()> clock_;
    KeyedPicture picture_;
    std::optional<std::string> id_;
    bool started_ = false;
    uint32_t glowFrom_ = 0, glowTo_ = 0;
    double glowSince_ = -1e9;
    library::PicturePtr shown_;
    double shownSince_ = -1e9;
    library::PicturePtr leaving_;
    double leavingSince_ = -1e9;
};

}  // namespace vantile::screens
