// The second public collection of GBA hardware tests beside the checkout
// (shared/testroms/gba/hw-test): each program runs on the console's BIOS, prints its checks
// through the libgba text console (one 8x8 character a map entry of BG0) or draws a picture
// whose rows the collection describes. Each verdict is read the way the collection reports it.
#include "emukit/PNG.hpp"
#include "systems/gba/GBACore.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vantile::gba {
namespace {

namespace fs = std::filesystem;

fs::path collectionDir() { return fs::path(VANTILE_SHARED_DIR) / "testroms" / "gba" / "hw-test"; }

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The console's text, a string for each of the screen's 20 rows of 30 map entries: libgba's
// console puts a character's code in the map entry's tile number.
std::vector<std::string> consoleText(GBAMachine& m) {
    const uint16_t bg0 = m.ppu.regs[0x08 >> 1];
    const uint32_t map = (bg0 >> 8 & 31) * 0x800u;
    std::vector<std::string> rows;
    for (int y = 0; y < 20; ++y) {
        std::string row;
        for (int x = 0; x < 30; ++x) {
            const uint32_t at = map + uint32_t(y * 32 + x) * 2;
            const int tile = (m.ppu.vram[at] | m.ppu.vram[at + 1] << 8) & 0x3FF;
            row += tile >= 32 && tile < 127 ? char(tile) : '?';
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const auto& r : rows)
        if (!r.empty()) s += "  " + r + "\n";
    return s;
}

bool holds(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

int five(int channel) { return (channel * 31 + 127) / 255; }

// A frame pixel as 5-bit components.
struct Colour {
    int r, g, b;
    bool operator==(const Colour&) const = default;
};
Colour at(const uint32_t* picture, int x, int y) {
    const uint32_t p = picture[y * 240 + x];
    return {five(int(p >> 16 & 0xFF)), five(int(p >> 8 & 0xFF)), five(int(p & 0xFF))};
}

// A screenshot showing the 240x160 picture `scale` times at (left, top), each pixel
// compared with the middle of its square. The shots were taken through a colour
// correction, so a colour of the picture must stand for one colour of the shot and the
// other way round; the window's rounded corners (3 pixels each way at the bottom) are left out.
// A negative left finds the picture as the first pixel of the shot's
// middle row and column that has the colour of its middle (the dark backdrop there).
bool matchesScreenshot(const uint32_t* picture, const PNG::Image& shot, double left, double top, double scale,
                       std::string& first) {
    auto shotAt = [&](int sx, int sy) {
        const uint8_t* e = &shot.rgba[size_t((sy * shot.width + sx) * 4)];
        return uint32_t(e[3]) << 24 | uint32_t(e[0] << 16 | e[1] << 8 | e[2]);
    };
    if (left < 0) {
        const uint32_t dark = shotAt(shot.width / 2, shot.height / 2);
        int x = 0, y = 0;
        while (x < shot.width && shotAt(x, shot.height / 2) != dark) ++x;
        while (y < shot.height && shotAt(shot.width / 2, y) != dark) ++y;
        left = x, top = y;
        if (std::getenv("VANTILE_DUMP_PNG")) std::fprintf(stderr, "picture at %d, %d\n", x, y);
    }
    std::map<uint32_t, uint32_t> mine, theirs;
    int wrong = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const int sx = int(left + (x + 0.5) * scale), sy = int(top + (y + 0.5) * scale);
            const uint32_t g = picture[y * 240 + x] | 0xFF000000;
            const uint32_t e = sx < shot.width && sy < shot.height ? shotAt(sx, sy) : 0xFFFFFFFF;
            // The window's rounded bottom corners cover the picture's corner pixels there.
            if (e >> 24 != 0xFF || (y >= 157 && (x < 3 || x >= 237))) continue;
            const bool same = mine.try_emplace(g, e).first->second == e && theirs.try_emplace(e, g).first->second == g;
            if (!same && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08X where the shot's %08X stands for %08X", x, y, g, e,
                              theirs[e]);
                first = text;
            }
        }
    if (wrong) first += ", " + std::to_string(wrong) + " pixels differ";
    return wrong == 0;
}

using Judge = std::function<std::string(GBACore&)>;  // "PASS", or what differs

struct Program {
    const char* path;
    int frames;  // most frames of its time the verdict may take
    Judge judge;
    uint32_t input = 0;  // keys pressed and released before it runs (menu entries)
};

// The first line reading FAIL, or the whole text where none does.
std::string firstFailure(const std::vector<std::string>& rows) {
    for (const auto& r : rows)
        if (r.find("FAIL") != std::string::npos) return r;
    return "no verdict";
}

// "congratulations!" under the checks, printed when each matched the console's value.
std::string congratulated(GBACore& core) {
    const auto rows = consoleText(core.machine());
    if (holds(rows, "congratulations!")) return "PASS";
    return firstFailure(rows) + "\n" + joined(rows);
}

// Every one of `count` result lines reads PASS.
Judge everyLinePasses(int count) {
    return [count](GBACore& core) -> std::string {
        const auto rows = consoleText(core.machine());
        int passes = 0;
        for (const auto& r : rows)
            if (r.ends_with("PASS") || r.find(": PASS") != std::string::npos) ++passes;
        if (passes == count && !holds(rows, "FAIL")) return "PASS";
        return firstFailure(rows) + " (" + std::to_string(passes) + " of " + std::to_string(count) + " lines pass)\n" +
               joined(rows);
    };
}

bool finished(GBACore& core) {
    const auto rows = consoleText(core.machine());
    return holds(rows, "congratulations!") || holds(rows, "total:");
}

// BG2X written during a line is latched for the next: the white pixel (bitmap x 239) shows
// only at x 0 on line 0 and only at x 129 on the lines below.
std::string bgxJudge(GBACore& core) {
    const Colour white{31, 31, 31};
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const bool want = y == 0 ? x == 0 : x == 129;
            if ((at(core.framebuffer(), x, y) == white) != want) {
                std::string where;
                for (int w = 0; w < 240; ++w)
                    if (at(core.framebuffer(), w, y) == white) where += " " + std::to_string(w);
                return "line " + std::to_string(y) + " x " + std::to_string(x) + (want ? " is not white" : " is white") +
                       " (white at" + (where.empty() ? " none" : where) + ")";
            }
        }
    return "PASS";
}

// A bitmap line rewritten by a DMA while it is drawn: each span shows the colour the one
// fetched pixel had when the picture unit read it. In mode 3 and 4 the program's transfer
// (616 units, two cycles each, from an H-blank) ends after the next line's H-blank has
// begun; enabled again then, it waits for the one after: the lines rewritten are every
// other one, the odd ones (the first transfer starts at line 0's H-blank), the others
// show the last colour written.
Judge spansJudge(std::vector<std::tuple<int, int, Colour>> spans, std::vector<int> lines) {
    return [spans, lines](GBACore& core) -> std::string {
        for (int y : lines)
            for (const auto& [x0, x1, c] : spans)
                for (int x = x0; x <= x1; ++x)
                    if (!(at(core.framebuffer(), x, y) == c)) {
                        const Colour g = at(core.framebuffer(), x, y);
                        return "line " + std::to_string(y) + " x " + std::to_string(x) + " shows " + std::to_string(g.r) +
                               "," + std::to_string(g.g) + "," + std::to_string(g.b);
                    }
        return "PASS";
    };
}

// DISPCNT changed from the H-blank interrupt (its source; the screenshot beside it is
// scaled 2.5 times with smoothing, so its rows are read: the white band of forced blank
// covers its rows 40-65, lines 16-25, where the text rows above and below line up with
// ours): BG0's text, switched off for line 0 and on for line 8, shows from line 10; forced
// blank set for line 16 shows at once and, lifted for line 24, still blanks lines 24 and
// 25; WIN0, on for lines 32-39 with
// nothing inside it, hides BG0 there (the picture shows none of its rows); the object at line 64 (16x16), switched off for
// line 64 and on for line 72, shows from line 74.
std::string dispcntLatchJudge(GBACore& core) {
    const uint32_t* pic = core.framebuffer();
    auto px = [&](int x, int y) { return pic[y * 240 + x] & 0xFFFFFF; };
    const uint32_t backdrop = px(239, 159), white = 0xFFFFFF;
    uint32_t text = backdrop;
    for (int y = 40; y < 48 && text == backdrop; ++y)
        for (int x = 16; x < 240 && text == backdrop; ++x) text = px(x, y);
    if (text == backdrop) return "no text in lines 40-47";
    auto count = [&](int y, int x0, int x1, auto pred) {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += pred(px(x, y));
        return n;
    };
    auto hasText = [&](int y) { return count(y, 16, 240, [&](uint32_t c) { return c == text; }) > 0; };
    auto blank = [&](int y) { return count(y, 0, 240, [&](uint32_t c) { return c == white; }) == 240; };
    auto object = [&](int y) { return count(y, 0, 16, [&](uint32_t c) { return c != backdrop && c != text; }) > 0; };
    for (int y : {8, 9})
        if (hasText(y)) return "BG0 shows on line " + std::to_string(y);
    if (!hasText(10) && !hasText(11)) return "BG0 does not show on lines 10-11";
    for (int y = 16; y <= 25; ++y)
        if (!blank(y)) return "line " + std::to_string(y) + " is not blank";
    if (blank(26)) return "line 26 is blank";
    for (int y = 32; y < 40; ++y)
        if (hasText(y)) return "BG0 shows inside WIN0 on line " + std::to_string(y);
    for (int y : {72, 73})
        if (object(y)) return "the object shows on line " + std::to_string(y);
    for (int y = 74; y < 80; ++y)
        if (!object(y)) return "the object does not show on line " + std::to_string(y);
    return "PASS";
}

// GREENSWAP held at 1 by a DMA from each H-blank into the next line: pixel 0 (red beside
// green) cannot stay plain red on line 80 while pixel 2 (blue beside red) stays blue.
std::string greenswapJudge(GBACore& core) {
    const Colour p0 = at(core.framebuffer(), 0, 80), p2 = at(core.framebuffer(), 2, 80);
    if (p0 == Colour{31, 0, 0} && p2 == Colour{0, 0, 31}) return "pixel 0 plain red while pixel 2 stays blue";
    return "PASS";
}

Judge screenshotJudge(const char* file, double left, double top, double scale) {
    return [=](GBACore& core) -> std::string {
        const auto png = PNG::decode(readFile(collectionDir() / file));
        if (!png) return std::string("cannot read ") + file;
        std::string first;
        if (matchesScreenshot(core.framebuffer(), *png, left, top, scale, first)) return "PASS";
        if (std::getenv("VANTILE_DUMP_PNG")) {
            const auto mine = PNG::encode(core.framebuffer(), 240, 160);
            std::ofstream(fs::path(file).parent_path().filename().string() + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(mine.data()), long(mine.size()));
        }
        return "first differing pixel " + first;
    };
}

constexpr uint32_t keyDown = 1u << 1, keyA = 1u << 4;

const std::vector<Program>& programs() {
    static const std::vector<Program> list = {
        {"bus/128kb-boundary/128kb-boundary.gba", 120, everyLinePasses(18)},
        {"dma/burst-into-tears/burst-into-tears.gba", 120, congratulated},
        {"dma/force-nseq-access/force-nseq-access.gba", 120, congratulated},
        {"dma/latch/latch.gba", 120, congratulated},
        {"dma/start-delay/start-delay.gba", 120, congratulated},
        {"haltcnt/haltcnt.gba", 120, congratulated},
        {"irq/irq-delay/irq-delay.gba", 120, congratulated},
        {"timer/reload/reload.gba", 120, congratulated},
        {"timer/start-stop/start-stop.gba", 120, congratulated},
        {"ppu/vram-mirror/vram-mirror.gba", 120, congratulated},
        {"archive/ppu/basic-timing/basic-timing.gba", 600, congratulated},
        {"archive/ppu/exact-timing/exact-timing.gba", 600, congratulated},
        {"archive/irq/cancel-irq-ie/cancel-irq-ie.gba", 60, everyLinePasses(8)},
        {"archive/irq/cancel-irq-if/cancel-irq-if.gba", 60, everyLinePasses(8)},
        {"archive/irq/cancel-irq-ime/cancel-irq-ime.gba", 60, everyLinePasses(8)},
        {"ppu/status-irq-dma/status-irq-dma.gba#DISPSTAT", 4000, congratulated, 0},
        {"ppu/status-irq-dma/status-irq-dma.gba#VCOUNT", 400, congratulated, 1},
        {"ppu/status-irq-dma/status-irq-dma.gba#IRQ", 3000, congratulated, 2},
        {"ppu/status-irq-dma/status-irq-dma.gba#DMA", 60, everyLinePasses(3), 3},
        {"ppu/bgx/bgx.gba", 10, bgxJudge},
        {"ppu/dispcnt-latch/dispcnt-latch.gba", 10, dispcntLatchJudge},
        {"ppu/sprite-hmosaic/sprite-hmosaic.gba", 10, screenshotJudge("ppu/sprite-hmosaic/expected.png", -1, -1, 8)},
        {"ppu/greenswap/greenswap.gba", 10, greenswapJudge},
        {"archive/ppu/mode2/mode2.gba", 10,
         spansJudge({{155, 155, Colour{0, 0, 0}}, {215, 215, Colour{0, 0, 31}}}, {26, 80})},
        {"archive/ppu/mode3/mode3.gba", 10,
         spansJudge({{0, 119, Colour{31, 0, 0}}, {120, 179, Colour{31, 31, 0}}, {180, 239, Colour{0, 31, 0}}}, {1, 79, 159})},
        {"archive/ppu/mode4/mode4.gba", 10,
         spansJudge({{0, 119, Colour{31, 0, 0}}, {120, 179, Colour{0, 31, 0}}, {180, 239, Colour{0, 0, 31}}}, {1, 79, 159})},
    };
    return list;
}

// Programs that do not pass yet, with the start of what their verdict shows. A program
// leaving this list is a step forward: take it out.
const std::map<std::string, std::string> knownFailures = {};

std::string run(const Program& p) {
    std::string file = p.path;
    const size_t hash = file.find('#');
    const bool menu = hash != std::string::npos;
    if (menu) file.resize(hash);
    const auto rom = readFile(collectionDir() / file);
    GBACore core(rom, file);
    if (menu) {
        for (int f = 0; f < 30; ++f) core.runFrame();
        auto press = [&](uint32_t key) {
            core.setInput(0, key);
            for (int f = 0; f < 4; ++f) core.runFrame();
            core.setInput(0, 0);
            for (int f = 0; f < 4; ++f) core.runFrame();
        };
        for (uint32_t i = 0; i < p.input; ++i) press(keyDown);
        press(keyA);
    }
    for (int f = 0; f < p.frames; ++f) {
        core.runFrame();
        if (f % 8 == 7 && finished(core)) break;
    }
    return p.judge(core);
}

}  // namespace

// Each program with a verdict (all but ppu/ram-access-timing, a viewer, and ppu/bgpd, whose
// answer picture is not here), run until its verdict shows.
TEST(GBAHwTest, LongEveryProgramShowsItsHardwareVerdict) {
    if (!fs::is_directory(collectionDir()))
        GTEST_SKIP() << "the public GBA hw-test collection is not beside the checkout (shared/testroms/gba/hw-test)";
    int passed = 0, ran = 0;
    std::string summary;
    for (const Program& p : programs()) {
        // GBA_HWTEST_ONLY=text runs only the programs whose path holds the text.
        if (const char* only = std::getenv("GBA_HWTEST_ONLY"); only && std::string(p.path).find(only) == std::string::npos)
            continue;
        const std::string verdict = run(p);
        ++ran;
        if (verdict == "PASS") ++passed;
        summary += std::string(p.path) + ": " + verdict + "\n";
        const auto known = knownFailures.find(p.path);
        if (known == knownFailures.end())
            EXPECT_EQ(verdict, "PASS") << p.path;
        else if (verdict == "PASS")
            ADD_FAILURE() << p.path << " passes now: take it out of the known failures";
        else
            EXPECT_TRUE(verdict.starts_with(known->second)) << p.path << " shows another verdict than its known failure:\n" << verdict;
    }
    std::cout << summary << passed << " of " << ran << " programs pass\n";
}

}  // namespace vantile::gba
