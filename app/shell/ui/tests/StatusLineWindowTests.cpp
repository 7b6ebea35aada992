// The status line in the top bar of the games and settings screens: a long sentence (the
// game information service off, a failed write naming its folder) is shown whole, on
// two or three where one is too short, and cut only where even three are.
#include "ShellHarness.hpp"

#include "app/shell/ui/Parts.hpp"

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {
// The letters of the lines, or of a sentence, without the spaces a wrap takes away (a
// word longer than the room, a folder's path, is broken inside).
std::string letters(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        for (char c : line)
            if (c != ' ') out += c;
    return out;
}
std::string letters(const std::string& sentence) { return letters(std::vector<std::string>{sentence}); }
}  // namespace

TEST(StatusLineWindow, ALongStatusFitsOrWrapsBesideTheShelfName) {
    Harness h("status-line", {"vantile"}, 800, 500);
    SKIP_WITHOUT_WINDOW(h);
    h.open({"vantile"}, false);
    h.frames(1);
    TextStyle name = ui::style(18, Weight::semibold), small = ui::style(14);
    // The games screen's left content: arrows around the shelf's name, and its count.
    float shelf = 36 + ui::textWidth("Nintendo Entertainment System", name) + 36 + 8 + ui::textWidth("1 game", small);
    const std::string off = "Game info is off: no usable screenscraper.json in /root/.config/vantile";
    const std::string failed =
        "Couldn't save the library: /home/someone/.local/share/vantile/Vantile: No space left on device";
    struct Case {
        std::string status;
        float width;
        size_t lines;
    };
    for (const Case& c : {Case{off, 1280, 1}, Case{off, 800, 2}, Case{failed, 1280, 1}, Case{failed, 800, 3},
                          Case{"Looking in Nintendo Entertainment System", 800, 1}}) {
        SCOPED_TRACE(c.status + " at " + std::to_string(int(c.width)));
        auto shown = ui::topBarStatusLines(c.status, c.width, shelf);
        EXPECT_EQ(shown.lines.size(), c.lines);
        EXPECT_EQ(letters(shown.lines), letters(c.status)) << "cut";
        float clock = ui::textWidth("12:00 PM", ui::style(15, Weight::medium));
        for (const auto& line : shown.lines)
            EXPECT_LE(ui::textWidth(line, shown.style), c.width - 16 - shelf - clock - 16) << "over the shelf's name: " << line;
    }
    // At any width: at most three lines, none over the shelf's name, and a cut shown
    // by "…" at the end.
    float clock = ui::textWidth("12:00 PM", ui::style(15, Weight::medium));
    bool cutSeen = false;
    for (float width = shelf + 100; width <= 1280; width += 10) {
        SCOPED_TRACE(width);
        auto shown = ui::topBarStatusLines(failed, width, shelf);
        EXPECT_LE(shown.lines.size(), 3u);
        for (const auto& line : shown.lines) EXPECT_LE(ui::textWidth(line, shown.style), width - 16 - shelf - clock - 16);
        if (shown.lines.empty() || letters(shown.lines) == letters(failed)) continue;
        cutSeen = true;
        EXPECT_EQ(shown.lines.back().substr(shown.lines.back().size() - 3), "\u2026");
    }
    EXPECT_TRUE(cutSeen);
    EXPECT_TRUE(ui::topBarStatusLines(off, shelf + 100, shelf).lines.empty()) << "no room beside the name";
}
