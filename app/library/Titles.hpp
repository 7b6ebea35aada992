#pragma once
// The short title the screens show for a game name or file title, and the region tag
// of a name.

#include <optional>
#include <string>

namespace vantile::library::Titles {

// Drops everything from the first "(" or "[" on, trims, and turns a trailing
// article back to the front: "Legend of Zelda, The - A Link to the Past (USA)" gives
// "The Legend of Zelda - A Link to the Past".
std::string display(const std::string& name);

// The text of the first parenthesised group that begins with a region word
// ("USA, Europe" of "Tetris (USA, Europe) (Rev 1)").
std::optional<std::string> region(const std::optional<std::string>& name);

// The key under which names and file titles meet: the display title lower-cased,
// "&" read as "and", letters and numbers only.
std::string titleKey(const std::string& name);

}  // namespace vantile::library::Titles
