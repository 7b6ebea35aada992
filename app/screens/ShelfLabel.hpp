#pragma once
// How a shelf is named in its label: a game's title, the shelf's logo, or its name.

#include "app/shell/Screen.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace vantile::screens {

struct ShelfLabel {
    enum class Content { gameName, logo, name };
    struct Choice {
        Content content;
        double textSize;     // for names
        double lineSpacing;  // for names
        bool operator==(const Choice&) const = default;
    };
    // `hasLogo` answers whether the logo picture of a key exists.
    static Choice choose(const shell::Shelf& shelf, double textSize, const std::function<bool(const std::string&)>& hasLogo);
    // Text colour: the look's text on dark or in a retro look, else dark ink.
    static uint32_t colour(bool onDark);
    static constexpr uint32_t kInk = 0x16181C;
};

}  // namespace vantile::screens
