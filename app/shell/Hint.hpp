#pragma once
// One button hint of a bottom bar: the badge, its word and what tapping it does.

#include "app/shell/Palette.hpp"

#include <functional>
#include <string>

namespace vantile::shell {

struct Hint {
    Glyph glyph;
    std::string label;
    std::function<void()> action;  // none: drawn, does nothing
};

}  // namespace vantile::shell
