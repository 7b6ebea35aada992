/*
 * Text becomes plain and bold runs, then lines of pieces, and finally positioned runs. When
 * wrapping, the runs are first cut into words with their trailing spaces, and lines are filled
 * greedily by measured width; without wrapping, everything goes on one line. Cutting with an
 * ellipsis is shared by the single-line case, the line limit and ellipsized(). No state is kept
 * between calls, and all widths come from the caller's measure.
 */
#include "app/shell/TextLayout.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::shell {

namespace {

const std::string kEllipsis = "\u2026";

// The lead byte's high bits give the length: 0xE2 shifted right by 4 is 0xE, so 3 bytes. A stray
// continuation byte counts as 1, which keeps the caller moving forward.
size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// Markup raises only the lighter weights; a semibold style already counts as bold and keeps its
// weight.
TextStyle styled(const TextStyle& style, bool bold) {
    TextStyle s = style;
    if (bold && !s.isBold()) s.weight = Weight::bold;
    return s;
}

// A stretch of a line in one weight. append() merges neighbours of equal weight, so a line holds
// as few pieces as its changes of weight allow.
struct Piece {
    std::string text;
    bool bold;
};

struct Token {
    std::string word;   // without the spaces after it
    std::string space;  // the spaces after it
    bool bold = false;
    bool breakAfter = false;  // a line break follows
};

// Splits "a  b\nc" into "a" with two spaces, "b" with a break after it, and "c". The word may be
// empty, for leading spaces or a blank line, but each token consumes at least one character, so
// the loop ends.
std::vector<Token> tokens(const std::vector<std::pair<std::string, bool>>& runs) {
    std::vector<Token> out;
    for (const auto& [text, bold] : runs) {
        size_t i = 0;
        while (i < text.size()) {
            Token t;
            t.bold = bold;
            while (i < text.size() && text[i] != ' ' && text[i] != '\n') t.word += text[i++];
            while (i < text.size() && text[i] == ' ') t.space += text[i++];
            if (i < text.size() && text[i] == '\n') {
                t.breakAfter = true;
                ++i;
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

float piecesWidth(const std::vector<Piece>& pieces, const TextStyle& style, const TextMeasure& m) {
    float w = 0;
    for (const auto& p : pieces) w += m.width(p.text, styled(style, p.bold));
    return w;
}

void append(std::vector<Piece>& line, const std::string& text, bool bold) {
    if (text.empty()) return;
    if (!line.empty() && line.back().bold == bold)
        line.back().text += text;
    else
        line.push_back({text, bold});
}

// Drops trailing spaces of the line.
void trimEnd(std::vector<Piece>& line) {
    while (!line.empty()) {
        auto& t = line.back().text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        // A piece of nothing but spaces is removed and the one before it is trimmed in turn.
        if (!t.empty()) return;
        line.pop_back();
    }
}

// Cuts the line so that it and an ellipsis fit `width`.
void ellipsizeLine(std::vector<Piece>& line, float width, const TextStyle& style, const TextMeasure& m) {
    trimEnd(line);
    for (;;) {
        float w = piecesWidth(line, style, m) + m.width(kEllipsis, style);
        // With a fixed advance of 10 and a width of 50, "abcdefg" shrinks to "abcd", since 40 + 10
        // fits. An empty line also stops the loop, so the ellipsis is placed even where it is
        // wider than the width.
        if (w <= width || line.empty()) break;
        auto& t = line.back().text;
        // Remove the last whole UTF-8 character.
        size_t cut = t.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
        t.erase(cut);
        if (t.empty()) line.pop_back();
        // Trimming after each cut keeps a space from standing before the ellipsis.
        trimEnd(line);
    }
    append(line, kEllipsis, line.empty() ? false : line.back().bold);
}

}  // namespace

// "a **b** c" gives "a " plain, "b" bold and " c" plain. Empty stretches yield no run, and an
// opening mark without a closing one stays in the text as asterisks.
std::vector<std::pair<std::string, bool>> boldRuns(std::string_view text) {
    std::vector<std::pair<std::string, bool>> runs;
    bool bold = false;
    std::string current;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "**") == 0) {
            // A "**" opens bold only when a closing one follows.
            if (bold || text.find("**", i + 2) != std::string_view::npos) {
                if (!current.empty()) runs.emplace_back(current, bold);
                current.clear();
                bold = !bold;
                i += 2;
                continue;
            }
        }
        current += text[i++];
    }
    if (!current.empty()) runs.emplace_back(current, bold);
    return runs;
}

std::string ellipsized(std::string_view text, float width, const TextStyle& style, const TextMeasure& measure) {
    if (measure.width(text, style) <= width) return std::string(text);
    std::vector<Piece> line{{std::string(text), false}};
    ellipsizeLine(line, width, style, measure);
    // Text and ellipsis are both plain, so append() has joined them into one piece.
    return line.empty() ? kEllipsis : line[0].text;
}

TextBlock layoutText(std::string_view text, const TextStyle& style, const TextOptions& options,
                     const TextMeasure& measure) {
    std::vector<std::pair<std::string, bool>> runs;
    if (options.markup)
        runs = boldRuns(text);
    else
        runs.emplace_back(std::string(text), false);

    // Starting with one line means that empty text still gives a block one line high.
    std::vector<std::vector<Piece>> lines(1);
    bool truncated = false;
    float max = options.maxWidth;
    if (!options.wrap) {
        for (const auto& [t, b] : runs) {
            std::string flat = t;
            // On a single line, a newline is shown as a space.
            std::replace(flat.begin(), flat.end(), '\n', ' ');
            append(lines[0], flat, b);
        }
        if (piecesWidth(lines[0], style, measure) > max) {
            ellipsizeLine(lines[0], max, style, measure);
            truncated = true;
        }
    } else {
        for (const Token& t : tokens(runs)) {
            auto& line = lines.back();
            TextStyle s = styled(style, t.bold);
            float lineWidth = piecesWidth(line, style, measure);
            float wordWidth = measure.width(t.word, s);
            // The word is tested without its trailing spaces, which may hang over the edge until
            // trimmed. At 10 per character and a maximum of 100, "hello " takes 60 and "world" 50,
            // so "world" moves down. An empty line is never left behind for a long word.
            if (!line.empty() && lineWidth + wordWidth > max) {
                trimEnd(line);
                lines.emplace_back();
            }
            // Taken again because emplace_back may have moved the lines, leaving the earlier
            // reference invalid.
            auto* target = &lines.back();
            if (measure.width(t.word, s) > max) {
                // A word wider than the whole line is broken between characters.
                std::string part;
                for (size_t i = 0; i < t.word.size();) {
                    // The limit keeps a character cut short at the word's end from reaching past
                    // it.
                    size_t n = std::min(utf8Length(static_cast<unsigned char>(t.word[i])), t.word.size() - i);
                    std::string ch = t.word.substr(i, n);
                    // A line gets at least one character, even if that is wider than the maximum.
                    // At 10 per character and a maximum of 30, "abcdefg" becomes "abc", "def" and
                    // "g", and the line with "g" stays open for the next word.
                    if (!part.empty() && piecesWidth(*target, style, measure) + measure.width(part + ch, s) > max) {
                        append(*target, part, t.bold);
                        part.clear();
                        lines.emplace_back();
                        target = &lines.back();
                    }
                    part += ch;
                    i += n;
                }
                append(*target, part, t.bold);
            } else {
                append(*target, t.word, t.bold);
            }
            append(*target, t.space, t.bold);
            if (t.breakAfter) {
                trimEnd(*target);
                lines.emplace_back();
            }
        }
        for (auto& l : lines) trimEnd(l);
        if (options.lineLimit > 0 && static_cast<int>(lines.size()) > options.lineLimit) {
            lines.resize(options.lineLimit);
            // The last kept line gets the ellipsis even if its own text fits, because it stands
            // for the dropped lines.
            ellipsizeLine(lines.back(), max, style, measure);
            truncated = true;
        }
    }

    TextBlock block;
    block.truncated = truncated;
    float lineHeight = measure.lineHeight(style);
    std::vector<float> widths;
    for (const auto& l : lines) {
        widths.push_back(piecesWidth(l, style, measure));
        block.width = std::max(block.width, widths.back());
    }
    // Alignment is within the maximum width when that is finite, else within the widest line. For
    // a frame of 200 and a line of 120, centred text starts at 40 and trailing text at 80.
    float frame = std::isfinite(max) ? max : block.width;
    float y = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        TextLine line;
        line.width = widths[i];
        line.y = y;
        float x = options.align == Align::leading  ? 0
                  : options.align == Align::center ? (frame - line.width) / 2
                                                   : frame - line.width;
        for (const auto& p : lines[i]) {
            float w = measure.width(p.text, styled(style, p.bold));
            line.runs.push_back({p.text, p.bold, x, w});
            x += w;
        }
        block.lines.push_back(std::move(line));
        // Spacing goes between lines only: three lines of 20 with spacing 4 make 68.
        y += lineHeight + (i + 1 < lines.size() ? options.lineSpacing : 0);
    }
    block.height = y;
    return block;
}

}  // namespace vantile::shell
