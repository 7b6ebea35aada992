// the text screen.
#include "systems/zmachine/ZScreen.hpp"

#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::zmachine {

namespace {
// Whole rows alike: no coverage hooks per cell in the fuzz build (not inlined, or they
// come back with the caller's), where a story that restarts in a loop builds a screen
// each time.
VANTILE_NO_COVERAGE void fillCells(ZCell* cells, size_t count, ZCell value) {
    for (size_t i = 0; i < count; ++i) cells[i] = value;
}
}  // namespace

// The history starts with one empty line, and clearLower() puts one back, so lines.back() is valid
// wherever text is added.
ZScreen::ZScreen(int storyVersion) : version(storyVersion) {
    for (auto& row : upper) fillCells(row.data(), row.size(), blank());
    lines.push_back(ZLine{{}, defaultBackground});
    // From version 5 on, text too short to fill the lower window sits at its top; in earlier
    // versions it sits at the bottom. lowerRows() applies this.
    topAligned = version > 4;
}

std::optional<uint32_t> ZScreen::paletteColour(int number) {
    static const uint32_t palette[] = {0x16191F, 0xD03C3C, 0x3CB43C, 0xE0D040, 0x4060E0, 0xC050C0,
                                       0x40C8D0, 0xE4E4E0, 0xB4B4B4, 0x888888, 0x585858};
    // Number 2 is the first entry, so 3 gives palette[1]. For a number outside 2 to 12 the empty
    // result makes setColour() leave that colour as it was.
    if (number < 2 || number > 12) return std::nullopt;
    return palette[number - 2];
}

std::u32string ZScreen::text(const ZLine& line) {
    std::u32string s;
    for (const auto& c : line.cells) s.push_back(static_cast<char32_t>(c.scalar));
    return s;
}

// Blanks with the colours set at the time of the call; a row off the screen is ignored.
void ZScreen::blankUpperRow(int row) {
    if (row >= 0 && row < rows) fillCells(upper[static_cast<size_t>(row)].data(), upper[static_cast<size_t>(row)].size(), blank());
}

void ZScreen::print(const std::u32string& text) {
    dirty = true;
    // Any print, even of empty text, brings a scrolled-back view to the newest lines again.
    scrollBack = 0;
    // The transcript gets lower-window text as it was printed, before wrapping, so soft breaks do
    // not appear in it.
    if (window == 0 && transcript) transcript->append(text);
    if (text.empty()) return;
    if (window == 1) {
        const int offset = statusOffset();
        for (char32_t ch : text) {
            // Bound by reference: the moves below change upperCursor itself, and the next call
            // carries on from there.
            auto& [row, column] = upperCursor;
            if (ch == U'\n') {
                row += 1;
                column = 0;
                continue;
            }
            // Below the last screen row characters are dropped, though line breaks still count.
            // The limit is the screen and not upperHeight: cells under the split are stored, but
            // composedCells() does not copy them.
            if (row + offset > 24) continue;
            // The wrap waits for the next character, so a row filled exactly to column 79 followed
            // by a line break moves down one row, not two.
            if (column >= columns) {
                row += 1;
                column = 0;
                if (row + offset > 24) continue;
            }
            if (row < 0 || column < 0) continue;
            upper[static_cast<size_t>(row + offset)][static_cast<size_t>(column)] = cellFor(static_cast<uint32_t>(ch));
            column += 1;
        }
        return;
    }
    const char32_t* chars = text.data();
    const size_t count = text.size();
    for (size_t i = 0; i < count;) {
        const char32_t ch = chars[i];
        if (ch == U'\n') {
            // The waiting word belongs before the break, so it has to be placed first.
            flushWord();
            newLine(false);
            ++i;
        } else if (!buffering) {
            place(cellFor(static_cast<uint32_t>(ch)));
            ++i;
        } else if (ch != U' ') {
            // A word's letters all share the current style and colours: taken in one go.
            size_t end = i + 1;
            while (end < count && chars[end] != U'\n' && chars[end] != U' ') ++end;
            // A word can arrive in pieces over several calls: "lan" and then "tern " are wrapped
            // together as seven cells.
            const size_t from = pendingWord.size();
            pendingWord.resize(from + (end - i));
            ZCell* to = pendingWord.data() + from;
            ZCell cell = cellFor(0);
            for (size_t k = i; k < end; ++k, ++to) {
                cell.scalar = static_cast<uint32_t>(chars[k]);
                *to = cell;
            }
            i = end;
        } else {
            flushWord();
            // place() for a space, the usual case (room on the line, not the start of a
            // soft-wrapped one) written out.
            std::vector<ZCell>& line = lines.back().cells;
            // The reference to the line is taken after flushWord(), which can add to lines and so
            // move its elements.
            if (line.size() < static_cast<size_t>(columns) && !line.empty()) {
                softWrapped = false;
                line.push_back(cellFor(32));
            } else {
                // On a full line place() breaks softly and then drops this space, so the new line
                // has no stray indent. After a hard line break the space is kept.
                place(cellFor(32));
            }
            ++i;
        }
    }
}

// Wrapping is decided here, once the whole word is known. Code that reads or rearranges the lower
// window calls this first, or the last word would be missing from lines.
void ZScreen::flushWord() {
    if (pendingWord.empty()) return;
    const ZLine& last = lines.back();
    // With 75 cells on the line a word of 5 still fits and one of 6 moves down. An empty line is
    // exempt, since breaking it would only leave a blank line above an overlong word.
    if (!last.cells.empty() && last.cells.size() + pendingWord.size() > static_cast<size_t>(columns)) newLine(true);
    // Cell by cell this is place(): a full line gets a soft break first, and a space
    // starting a soft-wrapped line is dropped. Runs of other cells go in a line's worth
    // at a time.
    const ZCell* cells = pendingWord.data();
    const size_t count = pendingWord.size();
    for (size_t i = 0; i < count;) {
        if (cells[i].scalar == 32) {
            place(cells[i++]);
            continue;
        }
        if (lines.back().cells.size() >= static_cast<size_t>(columns)) newLine(true);
        std::vector<ZCell>& line = lines.back().cells;
        if (line.empty()) line.reserve(static_cast<size_t>(columns));
        size_t end = i + 1;
        // At least 1, because a full line was broken just above, so each pass makes progress. A
        // word of 200 cells on an empty line goes in as 80, 80 and 40.
        const size_t room = static_cast<size_t>(columns) - line.size();
        while (end < count && end - i < room && cells[end].scalar != 32) ++end;
        line.insert(line.end(), cells + i, cells + end);
        softWrapped = false;
        i = end;
    }
    pendingWord.clear();
}

void ZScreen::place(const ZCell& cell) {
    // This comes before the last line is bound, because newLine() can move or erase the elements
    // of lines.
    if (lines.back().cells.size() >= static_cast<size_t>(columns)) newLine(true);
    ZLine& last = lines.back();
    // Just one space is swallowed after a soft break: clearing the flag lets a second one through.
    if (cell.scalar == 32 && softWrapped && last.cells.empty()) {
        softWrapped = false;
        return;
    }
    softWrapped = false;
    // A line holds at most a row of cells: room for all of them at once rather than
    // growing (and copying) it cell by cell.
    if (last.cells.empty()) last.cells.reserve(static_cast<size_t>(columns));
    last.cells.push_back(cell);
}

void ZScreen::newLine(bool soft) {
    if (lines.size() >= historyLimit) {
        // At 4000 lines, 4001 - 3000 = 1001 are removed, which leaves 3000 once the new line is
        // added. Cutting in bulk keeps the costly erase at the front rare.
        const size_t removed = lines.size() + 1 - historyKept;
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(removed));
        // Indices have shifted down by the lines removed, so readMark shifts too and stays on the
        // same line, or goes to 0 if that line was cut.
        readMark = std::max<int64_t>(readMark - static_cast<int64_t>(removed), 0);
    }
    // The line keeps the background of this moment; composedCells() paints it to the right of the
    // text.
    lines.push_back(ZLine{{}, background});
    softWrapped = soft;
}

void ZScreen::splitWindow(int count) {
    // The waiting word is wrapped into the lower window before its size changes.
    flushWord();
    upperHeight = std::clamp(count, 0, maxUpperHeight());
    // Version 3 clears the new upper window. Rows start at 1 because row 0 holds the status line.
    if (version == 3 && upperHeight > 0)
        for (int r = 1; r <= upperHeight; ++r) blankUpperRow(r);
    // A cursor the new split leaves outside the upper window goes home; one still inside stays.
    if (upperCursor.first >= upperHeight) upperCursor = {0, 0};
    dirty = true;
}

// Resets all that describes the history together: readMark and scrollBack count lines that no
// longer exist, and softWrapped would swallow a leading space.
void ZScreen::clearLower() {
    lines.clear();
    lines.push_back(ZLine{{}, background});
    readMark = 0;
    lowerFill = background;
    pendingWord.clear();
    softWrapped = false;
    scrollBack = 0;
    topAligned = version > 4;
}

void ZScreen::eraseWindow(int which) {
    flushWord();
    switch (which) {
    case 0: clearLower(); break;
    case 1:
        for (int r = 0; r < upperHeight; ++r) blankUpperRow(statusOffset() + r);
        upperCursor = {0, 0};
        break;
    case -2:
        // Covers all 25 rows, the status row included, and keeps the split. Case -1 also closes
        // the upper window and selects the lower one.
        for (int r = 0; r < rows; ++r) blankUpperRow(r);
        clearLower();
        break;
    case -1:
        upperHeight = 0;
        for (int r = 0; r < rows; ++r) blankUpperRow(r);
        clearLower();
        window = 0;
        break;
    default: break;
    }
    dirty = true;
}

// Works in the upper window only, from the cursor to the right edge, without moving the cursor.
void ZScreen::eraseLine() {
    dirty = true;
    if (window != 1) return;
    const int row = upperCursor.first + statusOffset();
    if (row > 24 || row < 0) return;
    for (int c = std::max(upperCursor.second, 0); c < columns; ++c)
        upper[static_cast<size_t>(row)][static_cast<size_t>(c)] = blank();
}

// Gives a row and column counted from 1. In the lower window the waiting word is flushed first so
// that its cells count in the column. With one line of 3 cells at the top of an unsplit version 5
// screen the result is {1, 4}.
std::pair<int, int> ZScreen::cursor() {
    if (window == 1) return {upperCursor.first + 1, upperCursor.second + 1};
    flushWord();
    const auto shown = lowerRows();
    const int64_t lastIndex = static_cast<int64_t>(lines.size()) - 1;
    const int column = static_cast<int>(lines.back().cells.size()) + 1;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == lastIndex) return {firstLowerRow() + static_cast<int>(i) + 1, column};
    // The newest line is not on show, as when scrolled back or waiting at "[MORE]", so the bottom
    // row stands in for it.
    return {firstLowerRow() + visibleRows(), column};
}

// 1 restores the default; 0 and other numbers without a palette entry change nothing.
void ZScreen::setColour(int fg, int bg) {
    if (fg == 1)
        foreground = defaultForeground;
    else if (auto c = paletteColour(fg))
        foreground = *c;
    if (bg == 1)
        background = defaultBackground;
    else if (auto c = paletteColour(bg))
        background = *c;
}

void ZScreen::setTrueColour(int fg, int bg) {
    auto rgb = [](int c) {
        // Widens 5 bits to 8 by repeating the top bits below, so 31 becomes 255 and 16 becomes
        // 132. Red is in the lowest five bits: 0x001F gives 0xFF0000.
        auto eight = [](uint32_t v) { return v << 3 | v >> 2; };
        const auto u = static_cast<uint32_t>(c);
        return eight(u & 31) << 16 | eight((u >> 5) & 31) << 8 | eight((u >> 10) & 31);
    };
    if (fg == -1)
        foreground = defaultForeground;
    else if (fg >= 0)
        foreground = rgb(fg);
    if (bg == -1)
        background = defaultBackground;
    else if (bg >= 0)
        background = rgb(bg);
}

void ZScreen::showStatus(const std::u32string& location, int first, int second, bool isTime) {
    std::u32string left = U" " + location;
    std::string right;
    if (!isTime) {
        right = "Score: " + std::to_string(first) + "   Moves: " + std::to_string(second) + " ";
    } else {
        const int h24 = first % 24;
        // Hour 0 shows as 12 am and hour 15 as 3 pm.
        const int h12 = h24 % 12;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Time: %d:%02d %s ", h12 == 0 ? 12 : h12, second, h24 < 12 ? "am" : "pm");
        right = buffer;
    }
    auto& row = upper[0];
    row.fill(ZCell{32, 1, defaultForeground, defaultBackground});
    for (size_t i = 0; i < left.size() && i < static_cast<size_t>(columns); ++i)
        row[i].scalar = static_cast<uint32_t>(left[i]);
    const int leftLength = static_cast<int>(std::min<size_t>(left.size(), 1000000));
    // The right part ends at the edge unless the left part reaches too far; then it starts one
    // cell after that and is cut at column 80. A right part of 21 cells starts at 59, but after a
    // left part of 65 cells it starts at 66.
    const int start = std::max(columns - static_cast<int>(right.size()), std::min(leftLength + 1, columns));
    for (size_t i = 0; i < right.size(); ++i) {
        const int column = start + static_cast<int>(i);
        if (column >= columns) break;
        row[static_cast<size_t>(column)].scalar = static_cast<unsigned char>(right[i]);
    }
    dirty = true;
}

// Gives for each visible row an index into lines, or -1 for a row with no line. cursor() and
// composedCells() both rely on it, so they agree on where a line stands.
std::vector<int64_t> ZScreen::lowerRows() const {
    const int visible = visibleRows();
    std::vector<int64_t> shown(static_cast<size_t>(visible), -1);
    const int64_t count = static_cast<int64_t>(lines.size());
    if (visible >= count - readMark) {
        const int64_t end = count - scrollBack;
        // With 3 lines in 5 rows this gives 0, 1, 2, -1, -1; without topAligned the branch below
        // gives -1, -1, 0, 1, 2.
        if (end < visible && topAligned) {
            for (int64_t i = 0; i < end; ++i) shown[static_cast<size_t>(i)] = i;
        } else {
            for (int i = 0; i < visible; ++i) {
                const int64_t index = end - visible + i;
                if (index >= 0 && index < count) shown[static_cast<size_t>(i)] = index;
            }
        }
    } else {
        for (int i = 0; i + 1 < visible; ++i) {
            const int64_t index = readMark + i;
            if (index >= 0 && index < count) shown[static_cast<size_t>(i)] = index;
        }
    }
    return shown;
}

void ZScreen::scroll(int pages) {
    const int visible = visibleRows();
    // One line less than the window, so neighbouring pages share a line. With 100 lines and 24
    // rows, four pages up give 23, 46, 69 and then 76, where the oldest line is at the top.
    const int64_t page = visible >= 2 ? visible - 1 : 1;
    const int64_t count = static_cast<int64_t>(lines.size());
    const int64_t largest = std::max<int64_t>(lowerHeight() >= 2 ? count - visible : count - 1, 0);
    scrollBack = std::clamp<int64_t>(scrollBack + page * pages, 0, largest);
    dirty = true;
}

// Paints in layers, later ones over earlier ones: lower fill, upper rows, lower lines with typed
// input, the bottom-row prompt, then input in the upper window. The screen's own state is not
// changed.
ZScreen::Composed ZScreen::composedCells() const {
    Composed out;
    out.cells.assign(static_cast<size_t>(columns * rows), ZCell{32, 0, defaultForeground, lowerFill});
    auto at = [&](int r, int c) -> ZCell& { return out.cells[static_cast<size_t>(r * columns + c)]; };
    const int upperRows = std::min(upperHeight + statusOffset(), rows);
    for (int r = 0; r < upperRows; ++r)
        for (int c = 0; c < columns; ++c) at(r, c) = upper[static_cast<size_t>(r)][static_cast<size_t>(c)];

    const bool waiting = needsMore();
    const auto shown = lowerRows();
    const int64_t lastIndex = static_cast<int64_t>(lines.size()) - 1;
    std::optional<std::pair<int, int>> caret;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int row = firstLowerRow() + static_cast<int>(i);
        if (row > 24) break;
        if (shown[i] < 0) continue;
        const ZLine& line = lines[static_cast<size_t>(shown[i])];
        for (int c = 0; c < columns; ++c) {
            if (c < static_cast<int>(line.cells.size()))
                at(row, c) = line.cells[static_cast<size_t>(c)];
            else
                at(row, c) = ZCell{32, 0, foreground, line.fill};
        }
        // Typed input belongs after the newest line, and only when that line is on show and the
        // lower window is selected.
        if (shown[i] == lastIndex && !waiting && scrollBack == 0 && window == 0) {
            const int64_t n = static_cast<int64_t>(line.cells.size());
            if (inputEcho) {
                // Slides the input left to keep the caret on the row: with 70 cells of text and
                // the caret at 15, the shift is 6, the input starts at column 64 over the end of
                // the text, and the caret is at 79.
                const int64_t shift = std::max<int64_t>(0, n + inputCaret - 79);
                for (size_t k = 0; k < inputEcho->size(); ++k) {
                    const int64_t column = n + static_cast<int64_t>(k) - shift;
                    if (column < 0 || column > 79) continue;
                    at(row, static_cast<int>(column)) = ZCell{(*inputEcho)[k], 0, foreground, line.fill};
                }
                caret = std::pair<int, int>{row, static_cast<int>(std::min<int64_t>(n + inputCaret - shift, 79))};
            } else {
                caret = std::pair<int, int>{row, static_cast<int>(std::min<int64_t>(n, 79))};
            }
        }
    }
    const int bottom = std::min(firstLowerRow() + visibleRows() - 1, 24);
    if (waiting) {
        static const char more[] = "[MORE]";
        for (int c = 0; c < columns; ++c)
            at(bottom, c) = ZCell{c < 6 ? static_cast<uint32_t>(more[c]) : 32u, static_cast<uint8_t>(c < 6 ? 1 : 0),
                                  defaultForeground, lowerFill};
    } else if (scrollBack >= 1) {
        static const char looking[] = "[Looking back: Page Down returns]";
        // Covers the 33 cells of the message; the rest of the row keeps its text.
        for (int c = 0; c < 33; ++c)
            at(bottom, c) = ZCell{static_cast<uint32_t>(looking[c]), 1, defaultForeground, lowerFill};
    }
    if (window == 1 && !waiting) {
        const int row = upperCursor.first + statusOffset();
        if (row >= 0 && row < 25) {
            const int column = upperCursor.second;
            if (inputEcho) {
                for (size_t k = 0; k < inputEcho->size(); ++k) {
                    const int64_t c = column + static_cast<int64_t>(k);
                    // Here input past the right edge is cut off, not shifted as in the lower
                    // window.
                    if (c < 0 || c >= 80) continue;
                    at(row, static_cast<int>(c)) = ZCell{(*inputEcho)[k], 0, foreground, background};
                }
            }
            caret = std::pair<int, int>{row, static_cast<int>(std::clamp<int64_t>(column + inputCaret, 0, 79))};
        }
    }
    if (caretVisible && caret) out.caret = caret;
    return out;
}

}  // namespace vantile::zmachine
