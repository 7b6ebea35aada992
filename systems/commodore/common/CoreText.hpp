#pragma once
// Text helpers the Commodore cores share for game names (their "(PAL)"-style tags and
// archive members) and for the frame counts read from the environment.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vantile::cbm {

// `s` in lower case (ASCII letters only).
std::string lower(std::string s);

bool endsWith(std::string_view s, std::string_view tail);

// True when `s` holds any of `tags`.
bool containsAny(std::string_view s, std::initializer_list<const char*> tags);

// A whole number of frames with an optional sign, capped at 1,000,000,000; absent for
// null, empty or anything else.
std::optional<int64_t> parseFrames(const char* text);

}  // namespace vantile::cbm
