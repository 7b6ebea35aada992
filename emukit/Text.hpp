#pragma once
// Small text helpers the readers of outside text files share (CUE sheets, CloneCD
// control files, CHD metadata, playlists), and the byte lists of trace lines.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::text {

// The non-empty lines of `text`. Lines end at LF, CR, VT, FF and the UTF-8 forms of
// NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
std::vector<std::string> lines(const std::string& text);

// `text` without the spaces and tabs at either end.
std::string trimmed(const std::string& text);

// A whole decimal integer with an optional leading '+' or '-', or absent when `text`
// holds anything else or the value does not fit in 64 bits.
std::optional<int64_t> decimal(const std::string& text);

// The bytes as two-digit upper-case hex numbers separated by single spaces ("0A FF").
std::string hexBytes(const uint8_t* bytes, int length);

}  // namespace vantile::text
