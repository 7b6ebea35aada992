// The picture in each mode, drawn from memory the tests fill, and the demo's frame.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "CardSupport.hpp"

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
        // Mixed mode: a text row of the bottom window is drawn again, a picture line too.
        {SW_HIRES | SW_MIXED | SW_ALTCHARSET, 0x0650, 8}, {SW_HIRES | SW_MIXED | SW_ALTCHARSET, 0x2000, 1},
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

namespace {

// One picture per look: a low-resolution block of colour 1, a high-resolution run of
// seven dots, a lone dot and an inverse space.
struct LookPicture {
    uint32_t loresEdge, loresInside, loresFourth;  // x 0, 3 and 4 of the block
    uint32_t hiresRun, hiresDot, hiresDotSecond;   // x 2 of the run, x 0 and 1 of the dot
    uint32_t text;
};

LookPicture pictureOf(int look) {
    LookPicture p{};
    Screen lores(0);
    a2e_video_set_mode(lores.m.get(), look);
    lores.m->main[0x0400] = 0x11;
    p.loresEdge = lores.at(0, 0), p.loresInside = lores.at(3, 0), p.loresFourth = lores.at(4, 0);
    Screen hires(SW_HIRES);
    a2e_video_set_mode(hires.m.get(), look);
    hires.m->main[0x2000] = 0x7F;
    hires.m->main[0x2400] = 0x01;
    p.hiresRun = hires.at(2, 0), p.hiresDot = hires.at(0, 1), p.hiresDotSecond = hires.at(1, 1);
    Screen text(SW_TEXT);
    a2e_video_set_mode(text.m.get(), look);
    text.m->main[0x0400] = 0x20;
    p.text = text.at(5, 3);
    return p;
}

}  // namespace

TEST(Apple2Video, EveryLookColoursTheSamePicture) {
    // Colour looks soften the first step of a colour and a lone high-resolution dot; the
    // tinted looks draw low resolution as the nibble's dots (lit at 3, not at 4) and
    // darken the first half of a dot that starts.
    const struct {
        int look;
        const char* name;
        LookPicture want;
    } cases[] = {
        {0, "Color NTSC", {0xFFAA3B60, 0xFFE31E60, 0xFFE31E60, 0xFFFFFFFF, 0xFFBF56BE, 0xFFBF56BE, 0xFFFFFFFF}},
        {1, "NTSC 2", {0xFF772C46, 0xFF9F1B48, 0xFF9F1B48, 0xFFF1F1F1, 0xFFA855BF, 0xFFA855BF, 0xFFF1F1F1}},
        {2, "Color Mega2", {0xFFA43A4E, 0xFFDB1F42, 0xFFDB1F42, 0xFFFFFFFF, 0xFFA54FA8, 0xFFA54FA8, 0xFFFFFFFF}},
        {3, "Green", {0xFF021906, 0xFF054911, 0xFF021906, 0xFF13F43B, 0xFF00C000, 0xFF13F43B, 0xFF13F43B}},
        {4, "Amber", {0xFF1D1702, 0xFF4B3D05, 0xFF1D1702, 0xFFFCCE13, 0xFFC0C000, 0xFFFCCE13, 0xFFFCCE13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(a2e_video_look_name(c.look), c.name);
        const LookPicture got = pictureOf(c.look);
        EXPECT_EQ(got.loresEdge, c.want.loresEdge);
        EXPECT_EQ(got.loresInside, c.want.loresInside);
        EXPECT_EQ(got.loresFourth, c.want.loresFourth);
        EXPECT_EQ(got.hiresRun, c.want.hiresRun);
        EXPECT_EQ(got.hiresDot, c.want.hiresDot);
        EXPECT_EQ(got.hiresDotSecond, c.want.hiresDotSecond);
        EXPECT_EQ(got.text, c.want.text);
    }
    // A look past the table is the first.
    Screen s(0);
    a2e_video_set_mode(s.m.get(), 3);
    EXPECT_TRUE(s.m->monochrome);
    a2e_video_set_mode(s.m.get(), 5);
    EXPECT_EQ(s.m->color_mode, 0);
    EXPECT_FALSE(s.m->monochrome);
    EXPECT_EQ(a2e_video_clut(s.m.get(), 1), 0xFF601EE3u);  // red in the low byte
    EXPECT_EQ(a2e_video_look_name(5), nullptr);
}

TEST(Apple2Video, DoubleHighResolutionIsMonochromeInATintedLook) {
    Screen s(SW_HIRES | SW_80COL | SW_DHIRES);
    s.m->aux[0x2000] = 0x05;  // dots 0 and 2
    s.m->an3_mode = 3;
    const uint32_t colour = s.at(1, 0);
    EXPECT_NE(colour, kBlack);
    EXPECT_NE(colour, kWhite);
    a2e_video_set_mode(s.m.get(), 4);  // amber, whatever the AN3 sequence said
    EXPECT_EQ(s.at(0, 0), 0xFFFCCE13u);
    EXPECT_EQ(s.at(1, 0), kBlack);
    EXPECT_EQ(s.at(2, 0), 0xFFFCCE13u);
}

TEST(Apple2Video, EveryDrawnLineHasItsDarkerRow) {
    // Drawn by the line timer of a running machine, in each kind of picture.
    for (uint32_t switches : {uint32_t(SW_TEXT), uint32_t(0), uint32_t(SW_HIRES), uint32_t(SW_HIRES | SW_80COL | SW_DHIRES)}) {
        Screen s(switches);
        a2e_t* m = s.m.get();
        for (int i = 0; i < 0x400; ++i) m->main[0x0400 + i] = uint8_t(i * 7), m->aux[0x2000 + i] = uint8_t(i * 3);
        for (int i = 0; i < 0x2000; ++i) m->main[0x2000 + i] = uint8_t(i * 13 + 5);
        m->cpu_state &= ~A2E_BUS_RESET;
        m->main[0x300] = 0x4C, m->main[0x301] = 0x00, m->main[0x302] = 0x03;  // JMP $0300
        m->cpu.pc = 0x300;
        for (int f = 0; f < 3; ++f) a2e_run(m);
        int lit = 0;
        for (int i = 0; i < A2E_WIDTH * A2E_HEIGHT; ++i) {
            ASSERT_EQ(m->pixels_dark[i], m->pixels[i] & 0xFFC0C0C0u) << switches << " pixel " << i;
            lit += m->pixels[i] != kBlack;
        }
        EXPECT_GT(lit, 1000) << switches;
    }
}

TEST(Apple2Video, AnEightKilobyteCharacterRomHasASecondSet) {
    Screen s(SW_TEXT | SW_ALTCHARSET);
    a2e_t* m = s.m.get();
    m->main[0x0400] = 0xA0;  // a normal space
    std::vector<uint8_t> rom(A2E_VIDEO_ROM_MAX, 0xFF);  // first set: nothing lit
    std::fill(rom.begin() + A2E_VIDEO_ROM_SIZE, rom.end(), 0x00);  // second set: every dot lit
    captured([&] {
        EXPECT_EQ(a2e_video_rom_bank(m, 1), -1);  // the machine's own ROM has one set
        EXPECT_EQ(a2e_video_rom_add(m, "iiee_video_uk", std::vector<uint8_t>(4096)), -1);  // wrong length
        EXPECT_EQ(a2e_video_rom_add(m, "iiee", rom), -1);  // not a character ROM
        EXPECT_EQ(a2e_video_rom_select(m, "iiee_video_fr"), -1);  // not given
    });
    EXPECT_EQ(m->rom_bank, 0);
    EXPECT_STREQ(m->video_rom_name, "iiee_video");
    ASSERT_EQ(a2e_video_rom_add(m, "iiee_video_uk", rom), 0);
    ASSERT_EQ(a2e_video_rom_select(m, "iiee_video_uk"), 0);
    EXPECT_STREQ(m->video_rom_name, "iiee_video_uk");
    EXPECT_EQ(s.at(3, 2), kBlack);
    ASSERT_EQ(a2e_video_rom_bank(m, 1), 0);
    EXPECT_EQ(s.at(3, 2), kWhite);
    // Back on the 4 KiB ROM the choice stays but there is only the one set.
    ASSERT_EQ(a2e_video_rom_select(m, "iiee_video"), 0);
    EXPECT_EQ(m->rom_bank, 1);
    EXPECT_EQ(s.at(3, 2), kBlack);  // the stand-in's normal space
}

TEST(Apple2Video, LookAndCharacterSetTravelInTheSnapshot) {
    Screen a(SW_TEXT);
    std::vector<uint8_t> rom(A2E_VIDEO_ROM_MAX, 0x55);
    ASSERT_EQ(a2e_video_rom_add(a.m.get(), "iiee_video_fr", rom), 0);
    ASSERT_EQ(a2e_video_rom_select(a.m.get(), "iiee_video_fr"), 0);
    ASSERT_EQ(a2e_video_rom_bank(a.m.get(), 1), 0);
    a2e_video_set_mode(a.m.get(), 3);
    const auto snapshot = a2e_state_save(a.m.get());
    // No cards: the snapshot ends with the look, the set and seven empty card blocks.
    const size_t look = snapshot.size() - 7 * 4 - 2;
    ASSERT_EQ(snapshot[look], 3);
    ASSERT_EQ(snapshot[look + 1], 1);

    Screen b(SW_TEXT);
    ASSERT_EQ(a2e_video_rom_add(b.m.get(), "iiee_video_fr", rom), 0);
    ASSERT_EQ(a2e_video_rom_select(b.m.get(), "iiee_video_fr"), 0);
    std::string why;
    ASSERT_TRUE(a2e_state_load(b.m.get(), snapshot.data(), snapshot.size(), &why)) << why;
    EXPECT_EQ(b.m->color_mode, 3);
    EXPECT_TRUE(b.m->monochrome);
    EXPECT_EQ(b.m->rom_bank, 1);
    EXPECT_EQ(a2e_video_clut(b.m.get(), 61), a2e_video_clut(a.m.get(), 61));
    a2e_video_render_all(a.m.get());
    EXPECT_EQ(std::memcmp(b.m->pixels, a.m->pixels, sizeof a.m->pixels), 0);

    // Out of range: refused, the machine as it was.
    Screen c(SW_TEXT);
    const auto before = a2e_state_save(c.m.get());
    for (const auto& [at, value, reason] : {std::tuple{look, uint8_t(5), "the video look is out of range"},
                                             std::tuple{look + 1, uint8_t(2), "the character set is out of range"}}) {
        auto bad = snapshot;
        bad[at] = value;
        EXPECT_FALSE(a2e_state_load(c.m.get(), bad.data(), bad.size(), &why));
        EXPECT_EQ(why, reason);
        EXPECT_EQ(a2e_state_save(c.m.get()), before);
    }

    // A snapshot from before the looks were saved loads and keeps the machine's look.
    auto older = snapshot;
    older.erase(older.begin() + std::ptrdiff_t(look), older.begin() + std::ptrdiff_t(look) + 2);
    older[8] = 3;
    a2e_video_set_mode(c.m.get(), 2);
    ASSERT_TRUE(a2e_state_load(c.m.get(), older.data(), older.size(), &why)) << why;
    EXPECT_EQ(c.m->color_mode, 2);
    EXPECT_EQ(c.m->rom_bank, 0);
}

// Flashing text: with the primary set a character $40-$7F shows as $80-$BF for 16
// frames and as $00-$3F for the next 16.
TEST(Apple2Video, FlashingCharactersChangeGlyphEverySixteenFrames) {
    auto cell = [](uint8_t ch, uint32_t frame) {
        Screen s(SW_TEXT);
        s.m->main[0x0400] = ch;
        s.m->frame_count = frame;
        std::vector<uint32_t> px;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 14; ++x) px.push_back(s.at(x, y));
        return px;
    };
    ASSERT_NE(cell(0x81, 0), cell(0x01, 0));
    EXPECT_EQ(cell(0x41, 0), cell(0x81, 0));
    EXPECT_EQ(cell(0x41, 15), cell(0x81, 0));
    EXPECT_EQ(cell(0x41, 16), cell(0x01, 0));
    EXPECT_EQ(cell(0x41, 31), cell(0x01, 0));
    EXPECT_EQ(cell(0x41, 32), cell(0x81, 0));
}

// $C055 reads its status; the AN3 sequence $C05E then $C05F with 80 columns on sets
// mode 3 and leaves double high resolution off; a second $C05F changes nothing.
TEST(Apple2Video, PageTwoStatusAndTheAn3Sequence) {
    Screen s(SW_TEXT);
    a2e_t* m = s.m.get();
    EXPECT_EQ(m->sw[0x5F], 1);
    // LDA $C055; STA $10; STA $C00D; LDA $C05E; LDA $C05F; STA $C00C; LDA $C05F; LDA $C054
    const uint8_t program[] = {0xAD, 0x55, 0xC0, 0x85, 0x10, 0x8D, 0x0D, 0xC0, 0xAD, 0x5E, 0xC0, 0xAD, 0x5F,
                               0xC0, 0x8D, 0x0C, 0xC0, 0xAD, 0x5F, 0xC0, 0xAD, 0x54, 0xC0, 0x4C, 0x17, 0x03};
    for (size_t i = 0; i < sizeof program; ++i) m->main[0x300 + i] = program[i];
    m->cpu_state &= ~A2E_BUS_RESET;
    m->cpu.pc = 0x300;
    a2e_run(m);
    ASSERT_EQ(m->cpu.pc, 0x0317);
    EXPECT_EQ(m->main[0x10], 0x80);
    EXPECT_EQ(m->an3_mode, 3);
    EXPECT_EQ(m->sw[0x5F], 3);
    EXPECT_FALSE(m->sw_state & SW_DHIRES);
    EXPECT_EQ(m->sw[0x7F], 0);
    EXPECT_FALSE(m->sw_state & SW_PAGE2);
}

// Turning 80 columns on redraws the whole text screen at once, though the text
// renderer draws both widths.
TEST(Apple2Video, EightyColumnsOnRedrawsTheTextScreen) {
    Screen s(SW_TEXT | SW_ALTCHARSET);
    a2e_t* m = s.m.get();
    // $0300: JMP *; $0303: STA $C00D; JMP *
    const uint8_t program[] = {0x4C, 0x00, 0x03, 0x8D, 0x0D, 0xC0, 0x4C, 0x06, 0x03};
    for (size_t i = 0; i < sizeof program; ++i) m->main[0x300 + i] = program[i];
    m->cpu_state &= ~A2E_BUS_RESET;
    m->cpu.pc = 0x300;
    for (int f = 0; f < 3; ++f) a2e_run(m);
    uint32_t before = m->lines_drawn;
    a2e_run(m);
    EXPECT_EQ(m->lines_drawn - before, 0u);  // nothing changed, nothing drawn
    m->cpu.pc = 0x303;  // the switch comes as the frame's first line is drawn
    before = m->lines_drawn;
    a2e_run(m);
    a2e_run(m);
    EXPECT_TRUE(m->sw_state & SW_80COL);
    EXPECT_GE(m->lines_drawn - before, 191u);
    before = m->lines_drawn;
    a2e_run(m);
    EXPECT_EQ(m->lines_drawn - before, 0u);
}
