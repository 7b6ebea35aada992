// The picture in each mode, drawn from memory the tests fill, and the demo's frame.
#include <gtest/gtest.h>


#include "Apple2TestSupport.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

struct Screen {
    std::unique_ptr<a2e_t> m = std::make_unique<a2e_t>();
    Screen(uint32_t switches) {
        const auto fw = standIns();
        a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data());
        m->sw_state = switches;
    }
    uint32_t at(int x, int y) {
        a2e_video_render_all(m.get());
        return m->pixels[y * A2E_WIDTH + x];
    }
};

}  // namespace

TEST(Apple2Video, TextDrawsGlyphsNormalAndInverse) {
    Screen s(SW_TEXT);
    s.m->main[0x0400] = 0xA0;  // normal space: all dark
    s.m->main[0x0401] = 0x20;  // inverse space: all lit
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 14; ++x) {
            EXPECT_EQ(s.at(x, y), kBlack);
            EXPECT_EQ(s.at(14 + x, y), kWhite);
        }
    // 80 columns: the first column comes from auxiliary memory, 7 pixels wide.
    Screen w(SW_TEXT | SW_80COL);
    w.m->aux[0x0400] = 0x20;
    w.m->main[0x0400] = 0xA0;
    EXPECT_EQ(w.at(3, 0), kWhite);
    EXPECT_EQ(w.at(10, 0), kBlack);
}

TEST(Apple2Video, LowResolutionNibbles) {
    Screen s(0);
    s.m->main[0x0400] = 0xF1;  // top block colour 1, bottom block colour 15 (white)
    EXPECT_NE(s.at(6, 0), kBlack);
    EXPECT_EQ(s.at(6, 4), kWhite);
    EXPECT_NE(s.at(6, 0), s.at(6, 4));
}

TEST(Apple2Video, HighResolutionWhiteAndColour) {
    Screen s(SW_HIRES);
    s.m->main[0x2000] = 0x7F;  // seven dots in a row: white
    s.m->main[0x2400] = 0x01;  // a lone dot on line 1: colour
    EXPECT_EQ(s.at(4, 0), kWhite);
    EXPECT_NE(s.at(1, 1), kWhite);
    EXPECT_NE(s.at(1, 1), kBlack);
    EXPECT_EQ(s.at(20, 1), kBlack);
    // Mixed mode: the last four text rows.
    Screen mixed(SW_HIRES | SW_MIXED);
    mixed.m->main[0x0650] = 0x20;  // row 20, inverse space
    EXPECT_EQ(mixed.at(0, 160), kWhite);
}

TEST(Apple2Video, DoubleHighResolution) {
    Screen s(SW_HIRES | SW_80COL | SW_DHIRES);
    s.m->aux[0x2000] = 0x7F;
    EXPECT_EQ(s.at(0, 0), kWhite);  // monochrome until the AN3 sequence sets the colour mode
    EXPECT_EQ(s.at(7, 0), kBlack);
    s.m->an3_mode = 3;
    EXPECT_EQ(s.at(3, 0), kWhite);  // four lit bits: colour 15
}

TEST(Apple2Video, DemoFrameHash) {
    auto core = makeCore(demoDisk(), "vantile-demo.dsk");
    runFrames(*core, 200);
    // The picture with the block in the middle, on the stand-in firmware.
    EXPECT_EQ(frameHash(*core), 0x852936C4u);
}

TEST(Apple2Disk, SequencerWritesBitsWhileWriting) {
    // A machine with the demo disk in drive 1, the motor on and the card in write mode.
    Screen s(0);
    const std::string path = std::filesystem::temp_directory_path() / "apple2-lss-write.dsk";
    {
        std::ofstream out(path, std::ios::binary);
        const auto demo = demoDisk();
        out.write(reinterpret_cast<const char*>(demo.data()), std::streamsize(demo.size()));
    }
    ASSERT_EQ(a2e_disk2_load(s.m.get(), 0, path), 0);
    a2e_t* m = s.m.get();
    a2e_disk2_access(m, 0xC0E9, 0, false);  // motor on
    a2e_disk2_access(m, 0xC0EF, 0, false);  // Q7 on
    a2e_disk2_access(m, 0xC0ED, 0xFF, true);  // Q6 on: load 0xFF
    const a2e_floppy_t& f = m->disk2->floppy[0];
    const uint32_t dirty0 = f.seed_dirty;
    const int track = a2e_floppy_track(&f);
    ASSERT_NE(track, A2E_NOISE_TRACK);
    const uint32_t start = f.bit_position;
    m->cpu.total += 400;  // 100 bit cells
    a2e_disk2_catch_up(m);
    EXPECT_GT(f.seed_dirty, dirty0);
    EXPECT_TRUE(f.tracks[track].flags & A2E_TRACK_DIRTY);
    int ones = 0;
    for (uint32_t p = start; p < start + 90; ++p) ones += a2e_track_bit(f.tracks[track], p);
    EXPECT_GT(ones, 60);  // mostly ones: FF bytes
    std::filesystem::remove(path);
}

TEST(Apple2Video, OnlyTheLinesAWriteShowsOnAreDrawnAgain) {
    const struct {
        uint32_t switches;
        uint16_t address;
        uint32_t lines;  // drawn each frame while a loop keeps writing there
    } cases[] = {
        {SW_HIRES, 0x2000, 1},  {SW_HIRES, 0x2400, 1}, {SW_HIRES, 0x2028, 1}, {SW_HIRES, 0x3FF7, 1},
        {SW_HIRES, 0x2078, 0},  // a screen hole
        {SW_HIRES, 0x1000, 0},  // not display memory
        {SW_TEXT | SW_ALTCHARSET, 0x0400, 8}, {SW_TEXT | SW_ALTCHARSET, 0x07D0, 8},
        {SW_TEXT | SW_ALTCHARSET, 0x047A, 0},
    };
    for (const auto& c : cases) {
        Screen s(c.switches);
        a2e_t* m = s.m.get();
        const uint8_t program[] = {0x8D, uint8_t(c.address), uint8_t(c.address >> 8), 0x4C, 0x00, 0x03};
        for (size_t i = 0; i < sizeof program; ++i) m->main[0x300 + i] = program[i];
        m->cpu_state &= ~A2E_BUS_RESET;
        m->cpu.pc = 0x300;
        for (int f = 0; f < 3; ++f) a2e_run(m);
        for (int f = 0; f < 3; ++f) {
            const uint32_t before = m->lines_drawn;
            a2e_run(m);
            EXPECT_EQ(m->lines_drawn - before, c.lines) << std::hex << c.address << " frame " << f;
        }
    }
}

TEST(Apple2Video, FloatingBusFollowsTheScan) {
    const struct {
        uint32_t switches;
        uint16_t line;  // 192: the vertical blank
        uint64_t into;  // cycles into the line (or the blank)
        uint16_t address;
    } cases[] = {
        {SW_TEXT, 0, 25, 0x0400},          {SW_TEXT, 0, 64, 0x0427},
        {SW_TEXT, 0, 0, 0x03E7},           // horizontal blank: the bytes before the line
        {SW_TEXT, 9, 30, 0x0485},          {SW_TEXT, 64, 25, 0x0428},
        {SW_TEXT | SW_PAGE2, 0, 25, 0x0800}, {SW_HIRES, 0, 30, 0x2005},
        {SW_HIRES, 1, 25, 0x2400},         {SW_HIRES | SW_PAGE2, 130, 25, 0x4000 + 2 * 1024 + 0 * 128 + 2 * 40},
        {SW_HIRES | SW_MIXED, 170, 25, 0x0400 + 5 * 128 + 2 * 40},  // the text window
        {SW_HIRES, 192, 100, 0x2000 + 75}, {SW_TEXT, 192, 4549, uint16_t(0x0400 + 4549 - 25)},
    };
    for (const auto& c : cases) {
        Screen s(c.switches);
        const uint64_t start = 1000000;
        s.m->line = c.line;
        s.m->next_line = start + (c.line < 192 ? 65 : 4550);
        EXPECT_EQ(a2e_video_vapor_address(s.m.get(), start + c.into), c.address)
            << "line " << c.line << " cycle " << c.into;
    }
}
