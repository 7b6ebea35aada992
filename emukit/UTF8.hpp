#pragma once
// Names inside archives are arbitrary bytes. Everything that shows or compares them
// wants valid UTF-8, so invalid sequences become U+FFFD.

#include <string>
#include <string_view>

namespace vantile::UTF8 {

// The text with every ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string repaired(std::string_view bytes);

// Valid UTF-8 text without the white space, line breaks and control or format
// characters at either end (the ASCII ones, the no-break spaces, NEL, the Unicode
// spaces and separators, the C1 controls, zero-width and direction marks, the BOM).
std::string trimmedOfSpaceAndControls(std::string_view text);

}  // namespace vantile::UTF8
