#pragma once
// Names inside archives are arbitrary bytes. Everything that shows or compares them
// wants valid UTF-8, so invalid sequences become U+FFFD.

#include <string>
#include <string_view>

namespace vantile::UTF8 {

// The text with every ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string repaired(std::string_view bytes);

}  // namespace vantile::UTF8
