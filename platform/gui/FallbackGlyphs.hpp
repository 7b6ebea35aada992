#pragma once
// Letters the app's fonts lack (Chinese, Japanese, Korean) come from a fallback face of
// the system's fonts. Only the characters that text has needed so far are added to the
// font atlas, between frames: the start does not pay for tens of thousands of glyphs.

#include <string_view>
#include <utility>
#include <vector>

struct ImFont;

namespace vantile::platform::FallbackGlyphs {

// The fonts the fallback letters are merged into, each with its baked size.
void setTargets(std::vector<std::pair<ImFont*, float>> targets);
// Notes the characters of `utf8` that need the fallback face. Cheap for plain text.
void note(std::string_view utf8);
// Whether `codepoint` is one the fallback face serves.
bool needsFallback(char32_t codepoint);
// Merges newly noted characters into the targets and uploads the font texture again.
// Call with the GL context current, outside a frame. True when the atlas changed.
bool apply();
// The fallback face in use; empty when none of the known ones is installed.
const char* facePath();

}  // namespace vantile::platform::FallbackGlyphs
