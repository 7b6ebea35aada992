#pragma once
// The text screen of a Z-machine story: 80 x 25 cells shared by the upper
// window (a grid with a cursor), the lower window (a history of wrapped lines with
// scroll-back and a "[MORE]" pager) and, in versions 1 to 3, the status line on row 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::zmachine {

struct ZCell {
    uint32_t scalar = 32;
    uint8_t style = 0;  // 1 reverse, 2 bold, 4 italic, 8 fixed, 16 character graphics
    uint32_t foreground = 0xE4E4E0;
    uint32_t background = 0x16191F;
    bool operator==(const ZCell&) const = default;
};

struct ZLine {
    std::vector<ZCell> cells;
    uint32_t fill = 0x16191F;
};

class ZScreen {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    static constexpr uint32_t defaultForeground = 0xE4E4E0;
    static constexpr uint32_t defaultBackground = 0x16191F;
    static constexpr size_t historyLimit = 4000;
    static constexpr size_t historyKept = 3000;

    explicit ZScreen(int version);

    // Z-machine colour numbers 2 to 12; none for others.
    static std::optional<uint32_t> paletteColour(int number);

    void print(const std::u32string& text);
    void flushWord();
    void splitWindow(int lines);
    void eraseWindow(int window);
    void eraseLine();
    std::pair<int, int> cursor();
    void setColour(int foreground, int background);
    // 15-bit true colours; -1 gives the default colour, other negative values change nothing.
    void setTrueColour(int foreground, int background);
    void showStatus(const std::u32string& location, int first, int second, bool isTime);
    void scroll(int pages);
    bool needsMore() const { return visibleRows() < static_cast<int64_t>(lines.size()) - readMark; }
    std::vector<int64_t> lowerRows() const;
    struct Composed {
        std::vector<ZCell> cells;
        std::optional<std::pair<int, int>> caret;
    };
    Composed composedCells() const;

    int statusOffset() const { return version < 4 ? 1 : 0; }
    int lowerHeight() const { return (version < 4 ? 24 : 25) - upperHeight; }
    int visibleRows() const { return std::max(lowerHeight(), 1); }
    int firstLowerRow() const { return std::min(upperHeight + statusOffset(), 24); }
    int maxUpperHeight() const { return version < 4 ? 24 : 25; }
    ZCell blank() const { return ZCell{32, 0, foreground, background}; }
    ZCell cellFor(uint32_t scalar) const {
        return ZCell{scalar, static_cast<uint8_t>(style | (font == 3 ? 16 : 0)), foreground, background};
    }
    // The text of a lower-window line (tests and diagnostics).
    static std::u32string text(const ZLine& line);

    void place(const ZCell& cell);
    void newLine(bool soft);
    void clearLower();
    void blankUpperRow(int row);

    int version;
    bool dirty = true;
    int window = 0;
    uint8_t style = 0;
    int font = 1;
    uint32_t foreground = defaultForeground;
    uint32_t background = defaultBackground;
    bool buffering = true;
    int upperHeight = 0;
    std::array<std::array<ZCell, columns>, rows> upper{};
    std::pair<int, int> upperCursor{0, 0};
    std::vector<ZLine> lines;
    int64_t readMark = 0;
    uint32_t lowerFill = defaultBackground;
    bool topAligned = false;
    std::vector<ZCell> pendingWord;
    bool softWrapped = false;
    int64_t scrollBack = 0;
    std::optional<std::vector<uint32_t>> inputEcho;
    int64_t inputCaret = 0;
    bool caretVisible = true;
    std::optional<std::u32string> transcript;
};

}  // namespace vantile::zmachine
