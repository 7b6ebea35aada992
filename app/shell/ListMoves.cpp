#include "app/shell/ListMoves.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::shell {

using session::MenuCommand;

std::optional<int> listMove(MenuCommand command, int index, int count, int pageRows) {
    int page = std::max(pageRows, 1), target = index;
    switch (command) {
    case MenuCommand::up: target = index - 1; break;
    case MenuCommand::down: target = index + 1; break;
    // A page less one row: the row at the edge stays in view as the next page comes.
    case MenuCommand::pageUp: target = index - std::max(page - 1, 1); break;
    case MenuCommand::pageDown: target = index + std::max(page - 1, 1); break;
    case MenuCommand::first: target = 0; break;
    case MenuCommand::last: target = count - 1; break;
    default: return std::nullopt;
    }
    return std::clamp(target, 0, std::max(count - 1, 0));
}

int pageRows(float viewHeight, float rowHeight) {
    if (!(rowHeight > 0) || !(viewHeight > 0) || !std::isfinite(viewHeight)) return 1;
    return std::max(1, static_cast<int>(std::min(viewHeight / rowHeight, 1e6f)));
}

}  // namespace vantile::shell
