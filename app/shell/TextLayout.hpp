#pragma once
// The one text layout of the screens: words wrapped to a width, extra spacing between
// lines, an optional line limit with an ellipsis at the cut, alignment, and "**bold**"
// runs. Measuring is supplied by the caller (ImGui fonts in the app, a fixed advance
// in tests), so the layout itself needs no window.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vantile::shell {

enum class Weight { regular, medium, semibold, bold };
enum class Align { leading, center, trailing };

struct TextStyle {
    float size = 14;  // points
    Weight weight = Weight::regular;
    bool mono = false;
    bool isBold() const { return weight == Weight::semibold || weight == Weight::bold; }
};

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // Width in points of `text` (UTF-8) on one line.
    virtual float width(std::string_view text, const TextStyle& style) const = 0;
    // Height of one line without extra spacing.
    virtual float lineHeight(const TextStyle& style) const = 0;
};

struct TextOptions {
    float maxWidth = std::numeric_limits<float>::infinity();
    float lineSpacing = 0;  // extra points between lines
    int lineLimit = 0;      // 0: as many lines as needed
    Align align = Align::leading;
    bool markup = false;    // "**bold**" runs; the asterisks are not shown
    bool wrap = true;       // false: one line, cut at the end with an ellipsis
};

struct TextRun {
    std::string text;
    bool bold = false;
    float x = 0;  // from the block's left edge
    float width = 0;
};

struct TextLine {
    std::vector<TextRun> runs;
    float width = 0;
    float y = 0;  // top of the line from the block's top
};

struct TextBlock {
    std::vector<TextLine> lines;
    float width = 0;   // the widest line
    float height = 0;
    bool truncated = false;  // an ellipsis stands for text that did not fit
};

TextBlock layoutText(std::string_view text, const TextStyle& style, const TextOptions& options,
                     const TextMeasure& measure);

// The runs of a text with "**" markup: alternate plain and bold pieces, in order.
std::vector<std::pair<std::string, bool>> boldRuns(std::string_view text);

// The longest prefix of `text` that fits `width` with "…" after it (whole UTF-8
// characters only); the text itself when it fits.
std::string ellipsized(std::string_view text, float width, const TextStyle& style, const TextMeasure& measure);

}  // namespace vantile::shell
