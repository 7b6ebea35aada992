#pragma once
// The localized text comparisons of the library (ICU): the order of game lists (case
// ignored, runs of digits by value), the order of playlist names (case ignored), and
// locale-free case folding and lower-casing.

#include <string>
#include <string_view>

namespace vantile::library::collation {

// Selects the locale of the two orders ("" is ICU's default locale, "root" the
// locale-neutral order the tests use). Takes effect for comparisons made afterwards.
void setLocale(const std::string& name);
// Changes with every setLocale.
int generation();

// <0, 0 or >0: the game-list order ("Game 2" before "Game 10", case ignored).
int standardCompare(std::string_view a, std::string_view b);
// Bytes whose plain comparison gives the order of standardCompare.
std::string standardSortKey(std::string_view text);
// <0, 0 or >0: the playlist-name order (case ignored, no numeric runs).
int caseInsensitiveCompare(std::string_view a, std::string_view b);
// Equal after full Unicode case folding, without regard to any locale.
bool caseFoldedEqual(std::string_view a, std::string_view b);
// Unicode lower case, locale-neutral.
std::string lowercased(std::string_view text);
// The title key: only the letters and numbers of `text` (any script), in order.
std::string lettersAndDigits(std::string_view text);

// `text` without the white space and line breaks (any Unicode ones) at either end.
std::string trimmedWhitespace(std::string_view text);

}  // namespace vantile::library::collation
