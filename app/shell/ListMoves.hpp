#pragma once
// Where a list's selection goes on a navigation command: up and down a row, Page Up
// and Page Down a page of rows, Home and End to the ends. Shared by the lists that
// move a selection (settings, credits, folders, playlists, dialog choices).

#include "app/session/MenuInput.hpp"

#include <optional>

namespace vantile::shell {

// The new selection in a list of `count` rows showing about `pageRows` at a time,
// held to the list; none for a command that is no move (the caller's own).
std::optional<int> listMove(session::MenuCommand command, int index, int count, int pageRows);

// Rows of `rowHeight` a page of `viewHeight` shows: at least one.
int pageRows(float viewHeight, float rowHeight);

}  // namespace vantile::shell
