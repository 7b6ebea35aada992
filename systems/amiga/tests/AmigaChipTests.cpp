// Table tests straight on the chips: bus map and timing, register file, slot plan,
// copper, blitter, Paula, the 8520, the keyboard line and the CD32 pad.

#include "systems/amiga/machine/AmigaCPUs.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cstdlib>

namespace vantile::amiga {
namespace {

using namespace testing;

// A 256 KiB ROM whose program loops on itself: the chips are driven by hand.
std::vector<uint8_t> loopROM() {
    std::vector<uint8_t> rom(256 * 1024, 0);
    const uint8_t head[] = {0x00, 0x07, 0xFF, 0x00, 0x00, 0xF8, 0x00, 0x08, 0x60, 0xFE};
    std::copy(std::begin(head), std::end(head), rom.begin());
    rom[0x1000] = 0xA5;
    return rom;
}

std::unique_ptr<AmigaMachine> bare(AmigaModel model = AmigaModel::a500, int chipKB = 512, int fastKB = 0) {
    auto m = std::make_unique<AmigaMachine>(loopROM(), chipKB, 512, fastKB, false, model);
    m->ecs = model != AmigaModel::a500;
    return m;
}

void stepTo(AmigaMachine& m, int64_t cck) {
    while (m.ccks < cck) m.stepCCK(false);
    *m.cpuCycles = std::max<int64_t>(*m.cpuCycles, m.ccks << m.cpuShift);
}

TEST(AmigaBus, MapEdges) {
    auto m = bare();
    // overlay: reads see the ROM, writes reach chip memory
    EXPECT_EQ(m->read16(4), 0x00F8);
    m->write16(4, 0x1234);
    EXPECT_EQ(m->read16(4), 0x00F8);
    m->overlay = false;
    EXPECT_EQ(m->read16(4), 0x1234);
    // 512 KiB chip mirrors, 256 KiB ROM mirror, 24-bit wrap
    for (uint32_t a : {0x080004u, 0x100004u, 0x180004u}) EXPECT_EQ(m->read16(a), 0x1234) << std::hex << a;
    EXPECT_EQ(m->read8(0xF81000), 0xA5);
    EXPECT_EQ(m->read8(0xFC1000), 0xA5);
    m->write8(0xDFF180, 0x12);
    EXPECT_EQ(m->palette[0], 0x0212);
    m->write16(0x1DFF182, 0x0ABC);
    EXPECT_EQ(m->palette[1], 0x0ABC);
    // CIA word accesses: A in the low byte at 0xBFE000, B in the high byte at 0xBFD000
    m->ciaA.ddra = 0x03;
    EXPECT_EQ(m->read16(0xBFE200), 0xFF03);
    m->ciaB.ddrb = 0x5A;
    EXPECT_EQ(m->read16(0xBFD300), 0x5AFF);
    m->write16(0xBFE200, 0x1103);
    EXPECT_EQ(m->ciaA.ddra, 0x03);
    // open bus and unconfigured fast memory
    EXPECT_EQ(m->read16(0xA00000), 0);
    EXPECT_EQ(m->read16(0x200000), 0);
    setenv("AMIGA_OPENBUS", "FF", 1);
    AmigaMachine::reloadSwitches();
    EXPECT_EQ(m->read16(0xA00000), 0xFFFF);
    setenv("AMIGA_OPENBUS", "0xff", 1);
    AmigaMachine::reloadSwitches();
    EXPECT_EQ(m->read16(0xA00000), 0);
    unsetenv("AMIGA_OPENBUS");
    AmigaMachine::reloadSwitches();
}

// A machine's memories and picture are kept for the next machine built: it starts with
// clear chip memory, its own ROM, mirrored, with 0xFF past an image of an odd size, and a
// black picture, whether the machine before drew a few lines or whole frames.
TEST(AmigaBus, KeptMemoriesStartClean) {
    for (int round = 0; round < 3; ++round) {
        {
            auto dropped = bare();
            std::fill(dropped->chip.begin(), dropped->chip.end(), 0x77);
            std::fill(dropped->rom.begin(), dropped->rom.end(), 0x66);
            dropped->write16(0xDFF180, 0x0F00);  // a red border
            if (round == 1) {
                dropped->cpu->runUntil(60 * 227);
            } else {
                for (int f = 0; f < 2; ++f) dropped->runFrame();
            }
            EXPECT_EQ(dropped->frame[size_t(20) * AmigaMachine::frameWidth + 300], 0xFFFF0000u) << round;
        }
        std::vector<uint8_t> rom = loopROM();
        rom.resize(200 * 1024);
        auto m = std::make_unique<AmigaMachine>(rom, 512, 512, 0, false, AmigaModel::a500);
        EXPECT_TRUE(std::all_of(m->chip.begin(), m->chip.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::equal(rom.begin(), rom.end(), m->rom.begin()));
        EXPECT_TRUE(std::all_of(m->rom.begin() + long(rom.size()), m->rom.end(), [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(m->read8(0xF81000), 0xA5);
        EXPECT_EQ(m->read8(0xF80000 + 210 * 1024), 0xFF);
        EXPECT_TRUE(std::all_of(m->frame.begin(), m->frame.end(), [](uint32_t p) { return p == 0xFF000000u; })) << round;
    }
}

TEST(AmigaBus, CIAAccessWaitsForTheEClock) {
    auto m = bare();
    for (auto [start, extra] : {std::pair{10000, 4}, std::pair{20001, 13}, std::pair{30005, 9}}) {
        *m->cpuCycles = start;
        m->read8(0xBFE001);
        EXPECT_EQ(*m->cpuCycles - start, extra) << start;
        stepTo(*m, m->ccks + 200);
    }
}

TEST(AmigaBus, ChipAccessesWithoutDMAAreTwoCCKsApart) {
    auto m = bare();
    m->overlay = false;
    stepTo(*m, m->ccks + (227 - m->hpos) + 101);  // odd position mid-line
    ASSERT_EQ(m->hpos, 101);
    m->read16(0x100);
    EXPECT_EQ(m->hpos, 103);  // stepped to 102 and granted it
    *m->cpuCycles = m->ccks << 1;
    m->read16(0x100);
    EXPECT_EQ(m->hpos, 105);
}

TEST(AmigaBus, BlitterHogsUnlessBLTPRIIsOff) {
    for (bool pri : {false, true}) {
        auto m = bare();
        m->customWrite(0x096, static_cast<uint16_t>(0x8240 | (pri ? 0x400 : 0)), false);
        m->customWrite(0x040, 0x0100, false);
        m->customWrite(0x058, (20 << 6) | 20, false);  // 802 cycles
        int grants = 0;
        for (int i = 0; i < 400; ++i) grants += m->stepCCK(true);
        if (pri)
            EXPECT_EQ(grants, 0);
        else
            EXPECT_GT(grants, 20);
        EXPECT_TRUE(m->blitBusy);
    }
}

TEST(AmigaBus, ThirtyTwoBitBusOfThe68020) {
    auto m = bare(AmigaModel::a1200, 2048);
    m->write32(0, 0xDEADBEEF);  // under the overlay: chip memory
    EXPECT_EQ(m->read32(0), 0x0007FF00u);
    m->overlay = false;
    EXPECT_EQ(m->read32(0), 0xDEADBEEFu);
    m->write16(0x1FFFFE, 0x1111);
    EXPECT_EQ(m->read32(0x1FFFFE), 0x1111DEADu);
    EXPECT_EQ(m->fetch16(0xDFF002), 0xFFFF);
    EXPECT_EQ(m->fetch16(0xF80008), 0x60FE);
    // a long chip access takes one slot
    int64_t before = m->ccks;
    *m->cpuCycles = (m->ccks + 10) << 2;
    m->read32(0x100);
    EXPECT_LE(m->ccks - before, 12);
}

TEST(AmigaRegisters, DMACONAndTakeover) {
    auto m = bare();
    m->customWrite(0x096, 0x8010, false);
    EXPECT_EQ(m->dmacon, 0x0010);
    m->customWrite(0x096, 0x0010, false);
    EXPECT_EQ(m->dmacon, 0);
    m->customWrite(0x096, 0xF800 | 0x0200, false);
    EXPECT_EQ(m->dmacon, 0x0200);
    EXPECT_EQ(m->customRead(0x002) & 0x6000, 0x2000);  // BZERO from the blitter, not the write
    m->frameCounter = 120;
    m->customWrite(0x096, 0x7FFF, false);
    EXPECT_FALSE(m->takeoverSeen);
    m->frameCounter = 121;
    m->customWrite(0x096, 0x7FFF, false);
    EXPECT_TRUE(m->takeoverSeen);
}

TEST(AmigaRegisters, JoystickWords) {
    struct {
        uint8_t dir;
        uint16_t word;
    } cases[] = {{1, 0x0100}, {2, 0x0001}, {4, 0x0300}, {8, 0x0003}, {5, 0x0200}, {10, 0x0002}, {0, 0}};
    for (auto c : cases) EXPECT_EQ(AmigaMachine::joyWord(c.dir), c.word) << int(c.dir);
    auto m = bare();
    m->mouseX = 0x1234;
    m->mouseY = 0x56;
    EXPECT_EQ(m->customRead(0x00A), 0x5634);
    m->joy0Dir = 1;
    EXPECT_EQ(m->customRead(0x00A), 0x0100);
}

TEST(AmigaRegisters, ChipIdentification) {
    struct {
        AmigaModel model;
        bool ntsc;
        uint16_t vposr, deniseid;
    } cases[] = {{AmigaModel::a500, false, 0x8000, 0xFFFF},
                 {AmigaModel::a600, false, 0xA000, 0xFFFC},
                 {AmigaModel::a600, true, 0xB000, 0xFFFC},
                 {AmigaModel::a1200, false, 0xA300, 0x00F8},
                 {AmigaModel::a1200, true, 0xB300, 0x00F8}};
    for (auto c : cases) {
        AmigaMachine m(loopROM(), 512, 0, 0, c.ntsc, c.model);
        m.ecs = c.model != AmigaModel::a500;
        EXPECT_EQ(m.customRead(0x004), c.vposr);
        EXPECT_EQ(m.customRead(0x07C), c.deniseid);
    }
    auto m = bare();
    m->customWrite(0x1E4, 0x2000, false);
    EXPECT_FALSE(m->diwhighWritten);  // no DIWHIGH on OCS
}

// Registers whose reads or writes do more than store: each case writes, then reads twice.
TEST(AmigaRegisters, ReadsAndWritesWithSideEffects) {
    struct Case {
        const char* what;
        std::function<void(AmigaMachine&)> write;
        int readRegister;
        uint16_t first, second;
    };
    const Case cases[] = {
        {"SERDAT empties the transmitter and requests TBE", [](AmigaMachine& m) { m.customWrite(0x030, 0x0141, false); },
         0x018, 0x3000, 0x3000},
        {"the TBE request of that write",
         [](AmigaMachine& m) {
             m.customWrite(0x09C, 0x7FFF, false);  // the frame start's VERTB away
             m.customWrite(0x030, 0x0141, false);
         },
         0x01E, 0x0001, 0x0001},
        {"CLXDAT clears itself when read", [](AmigaMachine& m) { m.clxdat = 0x0203; }, 0x00E, 0x8203, 0x8000},
        {"ADKCON set and clear, read without bit 15",
         [](AmigaMachine& m) {
             m.customWrite(0x09E, 0x8411, false);
             m.customWrite(0x09E, 0x0010, false);
         },
         0x010, 0x0401, 0x0401},
        {"the pot counters read 0", [](AmigaMachine&) {}, 0x012, 0x0000, 0x0000},
        {"an unlisted register reads all ones", [](AmigaMachine&) {}, 0x000, 0xFFFF, 0xFFFF},
        {"a write-only register reads all ones", [](AmigaMachine& m) { m.customWrite(0x180, 0x0123, false); }, 0x180,
         0xFFFF, 0xFFFF},
        {"VHPOSR frozen by ERSY while the beam runs on",
         [](AmigaMachine& m) {
             stepTo(m, 3 * 227 + 40);  // line 3, clock 40
             m.customWrite(0x100, 0x0002, false);
             stepTo(m, 5 * 227 + 10);
         },
         0x006, 0x0328, 0x0328},
    };
    for (const auto& c : cases) {
        auto m = bare();
        m->powerOn();
        c.write(*m);
        EXPECT_EQ(m->customRead(c.readRegister), c.first) << c.what;
        EXPECT_EQ(m->customRead(c.readRegister), c.second) << c.what;
    }
    // ERSY cleared again: the live beam position.
    auto m = bare();
    m->powerOn();
    m->customWrite(0x100, 0x0002, false);
    stepTo(*m, 2 * 227 + 20);
    m->customWrite(0x100, 0x0000, false);
    EXPECT_EQ(m->customRead(0x006), (m->vpos << 8) | m->hpos);
    EXPECT_NE(m->customRead(0x006), 0x0000);
}

TEST(AmigaRegisters, AGAColourBanksAndLOCT) {
    auto m = bare(AmigaModel::a1200);
    m->customWrite(0x106, 0x2000, false);
    m->customWrite(0x18A, 0x0ABC, false);
    EXPECT_EQ(m->palette[37], 0x0ABC);
    EXPECT_EQ(m->paletteLo[37], 0x0ABC);
    m->customWrite(0x106, 0x2200, false);
    m->customWrite(0x18A, 0x0123, false);
    EXPECT_EQ(m->palette[37], 0x0ABC);
    EXPECT_EQ(m->paletteLo[37], 0x0123);
    m->updatePalette();
    EXPECT_EQ(m->rgb[37], 0xFFA1B2C3u);
}

// A powered-on machine whose display window and fetch span the usual low-resolution
// screen (DIWSTRT 0x2C81, DDFSTRT 0x38, DDFSTOP 0xD0), ending at `diwstop`.
std::unique_ptr<AmigaMachine> poweredWithWindow(AmigaModel model = AmigaModel::a500, uint16_t diwstop = 0x2CC1) {
    auto m = bare(model);
    m->powerOn();
    m->customWrite(0x08E, 0x2C81, false);
    m->customWrite(0x090, diwstop, false);
    m->customWrite(0x092, 0x0038, false);
    m->customWrite(0x094, 0x00D0, false);
    return m;
}

// One line of a standard low-resolution screen, fetched by DMA from chip memory: the
// colours of its first two pixels under the colour modes Denise knows.
TEST(AmigaDenise, ColourModesOfTheFirstPixels) {
    struct Case {
        const char* what;
        int planes;
        uint16_t bplcon0Mode, bplcon2;
        uint8_t pixel0, pixel1;  // plane value of pixels 0 and 1
        std::vector<std::pair<int, uint16_t>> colours;
        uint32_t expected0, expected1;
    };
    const Case cases[] = {
        {"plain colours", 3, 0, 0, 5, 0, {{0, 0x0123}, {5, 0x0F80}}, 0xFFFF8800, 0xFF112233},
        {"extra half-brite colour 40 is colour 8 halved", 6, 0, 0, 40, 8, {{8, 0x0EEE}}, 0xFF777777, 0xFFEEEEEE},
        {"HAM6: control 1 changes blue only, control 0 loads", 6, 0x0800, 0, 0x1F, 0x02, {{0, 0x0123}, {2, 0x0456}},
         0xFF1122FF, 0xFF445566},
        {"HAM6 starts from colour 0 at the line's first pixel", 6, 0x0800, 0, 0x2A, 0x3B, {{0, 0x0123}},
         0xFFAA2233, 0xFFAABB33},
        {"bad PF2 priority shows colour 16 where plane 5 is set", 5, 0, 5 << 3, 0x11, 0x01,
         {{16, 0x0F00}, {17, 0x00F0}, {1, 0x000F}}, 0xFFFF0000, 0xFF0000FF},
        {"good PF2 priority shows the colour itself", 5, 0, 4 << 3, 0x11, 0x01, {{16, 0x0F00}, {17, 0x00F0}, {1, 0x000F}},
         0xFF00FF00, 0xFF0000FF},
        {"dual playfield: PF2 (planes 2, 4, 6) colours from 8", 4, 0x0400, 0x0040, 0x02, 0x01,
         {{9, 0x0808}, {1, 0x0080}}, 0xFF880088, 0xFF008800},
    };
    for (const auto& c : cases) {
        auto m = poweredWithWindow();
        m->customWrite(0x100, static_cast<uint16_t>(c.planes << 12 | c.bplcon0Mode), false);
        m->customWrite(0x104, c.bplcon2, false);
        for (auto [i, v] : c.colours) m->customWrite(0x180 + 2 * i, v, false);
        for (int q = 0; q < c.planes; ++q) {
            const uint32_t at = 0x10000 + 0x100 * uint32_t(q);
            const uint16_t word = static_cast<uint16_t>(((c.pixel0 >> q) & 1) << 15 | ((c.pixel1 >> q) & 1) << 14);
            m->chip[at] = uint8_t(word >> 8);
            m->chip[at + 1] = uint8_t(word);
        }
        stepTo(*m, 100 * 227);
        for (int q = 0; q < c.planes; ++q) {
            m->customWrite(0x0E0 + 4 * q, 0x0001, false);
            m->customWrite(0x0E2 + 4 * q, static_cast<uint16_t>(0x0000 + 0x100 * q), false);
        }
        m->customWrite(0x096, 0x8300, false);
        stepTo(*m, 101 * 227);
        const uint32_t* row = m->frame.data() + size_t(100 - 26) * 2 * 720;
        EXPECT_EQ(row[40], c.expected0) << c.what;
        EXPECT_EQ(row[41], c.expected0) << c.what;
        EXPECT_EQ(row[42], c.expected1) << c.what;
    }
}

// Sprites written by the processor at the window's first pixel, over an empty one-plane
// playfield: a pair's colours, attached or not.
TEST(AmigaDenise, SpritePairColours) {
    struct Case {
        const char* what;
        int pair;
        bool attach;
        uint32_t expected;
    };
    const Case cases[] = {
        {"pair 0, even sprite 1: colour 17", 0, false, 0xFF000011},
        {"pair 1, even sprite 1: colour 21", 1, false, 0xFF000055},
        {"pair 0 attached, 1 + 4 x 3: colour 29", 0, true, 0xFF0000DD},
        {"pair 1 attached: colour 29 too", 1, true, 0xFF0000DD},
    };
    for (const auto& c : cases) {
        auto m = poweredWithWindow();
        m->customWrite(0x100, 0x1000, false);
        for (int i = 16; i < 32; ++i) m->customWrite(0x180 + 2 * i, static_cast<uint16_t>(i - 16), false);
        stepTo(*m, 100 * 227);
        m->customWrite(0x096, 0x8300, false);
        const int even = 2 * c.pair, odd = even + 1;
        for (int n : {even, odd}) {
            const int base = 0x140 + 8 * n;
            m->customWrite(base + 0, 0x6440, false);  // start at low-resolution pixel 0x81
            m->customWrite(base + 2, static_cast<uint16_t>(0x7000 | (n == odd && c.attach ? 0x80 : 0)), false);
            m->customWrite(base + 6, n == odd ? 0x8000 : 0x0000, false);  // DATB
            m->customWrite(base + 4, 0x8000, false);                      // DATA, which arms
        }
        stepTo(*m, 101 * 227);
        const uint32_t* row = m->frame.data() + size_t(100 - 26) * 2 * 720;
        EXPECT_EQ(row[40], c.expected) << c.what;
        EXPECT_EQ(row[42], 0xFF000000u) << c.what;  // the sprites are one pixel wide here
    }
}

// With border blank on (ECS), the left border of the next line shows whether the window
// closed: a stop of 456 or more never closes on its line, so the next line starts open.
TEST(AmigaDenise, WindowStopPastTheLineStaysOpen) {
    struct Case {
        uint16_t diwstop;
        uint32_t nextLineLeft;
    };
    const Case cases[] = {{0x2CC1, 0xFF000000}, {0x2CC7, 0xFF000000}, {0x2CC8, 0xFFFF0000}, {0x2CD0, 0xFFFF0000}};
    for (const auto& c : cases) {
        auto m = poweredWithWindow(AmigaModel::a600, c.diwstop);
        m->customWrite(0x100, 0x1001, false);  // one plane, ECS border features
        m->customWrite(0x106, 0x0020, false);  // border blank
        m->customWrite(0x180, 0x0F00, false);
        stepTo(*m, 100 * 227);
        m->customWrite(0x096, 0x8300, false);
        stepTo(*m, 102 * 227);
        const uint32_t* next = m->frame.data() + size_t(101 - 26) * 2 * 720;
        EXPECT_EQ(next[0], c.nextLineLeft) << std::hex << c.diwstop;
    }
}

TEST(AmigaSlotPlan, FetchWindows) {
    struct {
        AmigaModel model;
        uint16_t bplcon0, ddfstrt, ddfstop, fmode;
        int start, groups, end, words;
    } cases[] = {
        {AmigaModel::a500, 0x1200, 0x38, 0xD0, 0, 56, 20, 216, 20},
        {AmigaModel::a500, 0x9200, 0x3C, 0xD4, 0, 60, 40, 220, 40},
        {AmigaModel::a500, 0x1200, 0x10, 0xF0, 0, 24, 25, 224, 25},  // clamped to 0x18 and 0xD8
        {AmigaModel::a500, 0x1200, 0x3A, 0xD0, 0, 56, 20, 216, 20},  // masked to 0x38 on OCS
        {AmigaModel::a1200, 0x1200, 0x3A, 0xD0, 0, 64, 20, 224, 20}, // next CCK = 56 mod 8
        {AmigaModel::a1200, 0x1200, 0x18, 0xD8, 3, 24, 7, 224, 28},   // 4 words per 32-CCK group
    };
    for (auto c : cases) {
        auto m = bare(c.model);
        m->vpos = 100;
        m->diwstrt = 0x2C81;
        m->diwstop = 0x2CC1;
        m->bplcon0 = c.bplcon0;
        m->ddfstrt = c.ddfstrt;
        m->ddfstop = c.ddfstop;
        m->fmode = c.fmode;
        m->dmacon = 0x0300;
        m->buildPlan();
        EXPECT_EQ(m->fetchStartCCK, c.start) << std::hex << c.ddfstrt;
        EXPECT_EQ(m->fetchGroups, c.groups) << std::hex << c.ddfstrt;
        EXPECT_EQ(m->fetchEndCCK, c.end) << std::hex << c.ddfstrt;
        EXPECT_EQ(m->fetchWords, c.words) << std::hex << c.ddfstrt;
    }
}

TEST(AmigaSlotPlan, BitplaneFetchCutsSpriteSlots) {
    auto m = bare();
    m->vpos = 100;
    m->diwstrt = 0x2C81;
    m->diwstop = 0x2CC1;
    m->bplcon0 = 0x1200;
    m->ddfstrt = 0x30;
    m->ddfstop = 0xD0;
    m->dmacon = 0x0320;
    m->buildPlan();
    EXPECT_EQ(m->plan[45], 16 + 12);  // sprite 6, first word
    EXPECT_NE(m->plan[47], 16 + 13);  // its second word and sprite 7 are gone
    EXPECT_NE(m->plan[49], 16 + 14);
    m->vpos = 10;  // outside the window: all sixteen
    m->buildPlan();
    for (int s = 21; s <= 51; s += 2) EXPECT_EQ(m->plan[s], 16 + (s - 21) / 2);
}

TEST(AmigaSlotPlan, NTSCLinesAlternateAndInterlaceFrames) {
    AmigaMachine ntsc(loopROM(), 512, 0, 0, true, AmigaModel::a500);
    int64_t start = ntsc.ccks;
    ntsc.runFrame();
    ntsc.frameDone = false;
    int64_t s2 = ntsc.ccks;
    ntsc.runFrame();
    EXPECT_NEAR(double(ntsc.ccks - s2), 262 * 227.5, 8);
    (void)start;
    auto pal = bare();
    pal->customWrite(0x100, 0x0004, false);
    std::vector<int> lengths;
    for (int f = 0; f < 4; ++f) {
        pal->runFrame();
        lengths.push_back(pal->linesPerFrame);
    }
    EXPECT_NE(lengths[0], lengths[1]);
    EXPECT_EQ(lengths[0], lengths[2]);
}

TEST(AmigaCopper, MoveRulesAndWaitEnd) {
    auto m = bare();
    m->overlay = false;
    // MOVE BLTCON0 (0x40) needs CDANG; MOVE 0x3E stops even with it
    auto list = [&](std::initializer_list<uint16_t> words) {
        uint32_t a = 0x1000;
        for (uint16_t w : words) {
            m->chip[a++] = uint8_t(w >> 8);
            m->chip[a++] = uint8_t(w);
        }
        m->cop1lc = 0x1000;
        m->customWrite(0x088, 0, false);
    };
    m->customWrite(0x096, 0x8280, false);
    list({0x0040, 0x1234, 0x0180, 0x0FFF, 0xFFFF, 0xFFFE});
    stepTo(*m, m->ccks + 50);
    EXPECT_EQ(m->copState, 3);
    EXPECT_NE(m->bltcon0, 0x1234);
    m->customWrite(0x02E, 2, false);
    list({0x0040, 0x1234, 0x0180, 0x0FFF, 0xFFFF, 0xFFFE});
    stepTo(*m, m->ccks + 50);
    EXPECT_EQ(m->bltcon0, 0x1234);
    EXPECT_EQ(m->palette[0], 0x0FFF);
    EXPECT_EQ(m->copState, 2);  // the end-of-list WAIT never wakes in a PAL frame
    list({0x003E, 0x0000, 0x0180, 0x0000});
    stepTo(*m, m->ccks + 50);
    EXPECT_EQ(m->copState, 3);
    EXPECT_EQ(m->palette[0], 0x0FFF);
}

TEST(AmigaCopper, WaitHoldsWhileTheBlitterRunsUnlessBFD) {
    for (bool bfd : {false, true}) {
        auto m = bare();
        m->overlay = false;
        const uint16_t words[] = {0x0001, uint16_t(bfd ? 0xFFFE : 0x7FFE), 0x0180, 0x0F00};
        for (int i = 0; i < 4; ++i) {
            m->chip[0x1000 + 2 * i] = uint8_t(words[i] >> 8);
            m->chip[0x1001 + 2 * i] = uint8_t(words[i]);
        }
        m->cop1lc = 0x1000;
        m->customWrite(0x096, 0x8280, false);  // copper on, blitter DMA off: the blit stays busy
        m->customWrite(0x040, 0x0100, false);
        m->customWrite(0x058, (1 << 6) | 1, false);
        m->customWrite(0x088, 0, false);
        stepTo(*m, m->ccks + 100);
        EXPECT_EQ(m->palette[0], bfd ? 0x0F00 : 0) << bfd;
    }
}

TEST(AmigaBlitter, BusyTimeAndBigBlits) {
    struct {
        uint16_t con0;
        int w, h;
        int64_t cycles;
    } cases[] = {{0x0100, 3, 5, 2 + 2 * 15}, {0x0F00, 3, 5, 2 + 4 * 15}, {0x0D00, 2, 2, 2 + 3 * 4}};
    for (auto c : cases) {
        auto m = bare();
        m->customWrite(0x040, c.con0, false);
        m->customWrite(0x058, static_cast<uint16_t>(c.h << 6 | c.w), false);
        EXPECT_EQ(m->blitCyclesLeft, c.cycles);
        m->customWrite(0x096, 0x8240, false);
        int n = 0;
        while (m->blitBusy) {
            m->stepCCK(false);
            ++n;
        }
        EXPECT_GE(n, c.cycles);
        EXPECT_TRUE(m->intreq & 0x40);
    }
    auto m = bare();
    m->customWrite(0x05C, 1024, false);
    m->customWrite(0x05E, 0, false);
    EXPECT_EQ(m->bltsize, 0);
    EXPECT_EQ(m->blitCyclesLeft, 2 + 2 * 64 * 1024);
}

TEST(AmigaBlitter, DescendingShiftAndNoDestination) {
    auto m = bare();
    m->overlay = false;
    const uint8_t words[] = {0x12, 0x34, 0x56, 0x78};
    std::copy(std::begin(words), std::end(words), m->chip.begin() + 0x2000);
    m->customWrite(0x040, 0x49F0, false);  // ASH 4, A -> D
    m->customWrite(0x042, 0x0002, false);  // descending
    m->bltpt[2] = 0x2002;
    m->bltpt[3] = 0x3002;
    m->customWrite(0x058, (1 << 6) | 2, false);
    EXPECT_EQ(m->peek8(0x3002) << 8 | m->peek8(0x3003), 0x6780);  // shifted left, low bits from the word above
    EXPECT_EQ(m->peek8(0x3000) << 8 | m->peek8(0x3001), 0x2345);
    // USED off: memory untouched, BZERO from the results
    m->customWrite(0x040, 0x09F0, false);
    m->customWrite(0x042, 0, false);
    m->bltpt[2] = 0x2000;
    m->bltpt[3] = 0x4000;
    m->customWrite(0x058, (1 << 6) | 1, false);
    EXPECT_FALSE(m->blitZero);
}

TEST(AmigaCIA, TimersAndTOD) {
    CIA8520 c;
    c.write(4, 0);
    c.write(5, 0);
    c.write(14, 0x11);  // load latch 0, start continuous
    c.tick();           // the pending start tick
    EXPECT_EQ(c.icrData & 1, 0);
    c.tick();
    EXPECT_EQ(c.icrData & 1, 1);
    c.read(13);
    c.tick();
    EXPECT_EQ(c.icrData & 1, 1);
    // timer B counting timer A underflows
    CIA8520 d;
    d.write(4, 1);
    d.write(5, 0);
    d.write(6, 2);
    d.write(7, 0);
    d.write(15, 0x41 | 0x10);
    d.write(14, 0x11);
    for (int i = 0; i < 7; ++i) d.tick();
    EXPECT_EQ(d.icrData & 2, 2);
    // TOD latch and stop
    CIA8520 e;
    e.tod = 0x0102FF;
    EXPECT_EQ(e.read(10), 0x01);
    e.todPulse();
    EXPECT_EQ(e.read(9), 0x02);
    EXPECT_EQ(e.read(8), 0xFF);
    EXPECT_EQ(e.read(8), 0x00);
    e.write(10, 0x05);
    e.todPulse();
    EXPECT_EQ(e.tod, 0x050300u);
    e.write(8, 0x10);
    e.todPulse();
    EXPECT_EQ(e.tod, 0x050311u);
    // a masked flag asserts as soon as its mask is set
    CIA8520 f;
    bool line = false;
    f.irqChanged = [&](bool on) { line = on; };
    f.receiveSerial(0x55);
    EXPECT_FALSE(line);
    f.write(13, 0x88);
    EXPECT_TRUE(line);
    EXPECT_EQ(f.read(13), 0x88);
    EXPECT_FALSE(line);
}

TEST(AmigaInterrupts, LevelsByPriority) {
    auto m = bare();
    m->customWrite(0x09A, 0x8020, false);  // VERTB without the master enable
    m->customWrite(0x09C, 0x8020, false);
    EXPECT_EQ(m->ipl, 0);
    m->customWrite(0x09A, 0xC000, false);
    EXPECT_EQ(m->ipl, 3);
    m->customWrite(0x09A, 0xA000, false);  // EXTER
    m->ciaB.write(13, 0x88);
    m->ciaB.receiveSerial(0x12);           // CIA B's line: level 6 over the pending level 3
    EXPECT_EQ(m->ipl, 6);
    EXPECT_EQ(m->interruptAcknowledge(6), 30);
}

TEST(AmigaCIA, DriveLinesAndStepping) {
    auto m = bare();
    m->drives[0].image = std::make_shared<AmigaDiskImage>(AmigaDiskImage::load(std::vector<uint8_t>(901120), "blank.adf"));
    m->ciaB.write(1, 0xFF);
    m->ciaB.write(3, 0xFF);
    m->ciaB.write(1, 0x7F);           // motor on
    m->ciaB.write(1, 0x77);           // select DF0: motor latched
    EXPECT_TRUE(m->drives[0].motorOn);
    stepTo(*m, m->ccks + 212001);
    uint8_t pa = m->ciaA.read(0);
    EXPECT_EQ(pa & 0x30, 0);          // ready and track 0
    EXPECT_EQ(pa & 0x08, 0x08);       // not write protected
    EXPECT_EQ(pa & 0x04, 0);          // changed until stepped
    m->ciaB.write(1, 0x74);           // direction in, step low
    m->ciaB.write(1, 0x75);
    EXPECT_EQ(m->drives[0].cylinder, 1);
    EXPECT_EQ(m->ciaA.read(0) & 0x04, 0x04);
    m->ciaB.write(1, 0x77);
    m->ciaB.write(1, 0x76);           // out
    m->ciaB.write(1, 0x77);
    m->ciaB.write(1, 0x76);           // out at 0 stays 0
    EXPECT_EQ(m->drives[0].cylinder, 0);
}

TEST(AmigaKeyboard, HandshakeAndTimeout) {
    auto m = bare();
    m->keyEvent(0x44, true);
    m->keyEvent(0x44, false);
    stepTo(*m, m->ccks + 19000);
    EXPECT_FALSE(m->keyWaitingAck);
    stepTo(*m, m->ccks + 2000);
    EXPECT_TRUE(m->keyWaitingAck);
    EXPECT_EQ(m->ciaA.sdr, 0x77);
    // a 120-CCK pulse is no handshake
    m->ciaWrite(0xBFEE01, 0x40);
    stepTo(*m, m->ccks + 120);
    m->ciaWrite(0xBFEE01, 0x00);
    EXPECT_TRUE(m->keyWaitingAck);
    // never answered: the keyboard gives up after about 143 ms and sends the next byte
    stepTo(*m, m->ccks + int64_t(0.15 * 3546895));
    EXPECT_EQ(m->ciaA.sdr, 0x76);
    // a proper handshake releases the next byte 2,000 CCKs later
    m->keyEvent(0x60, true);
    m->ciaWrite(0xBFEE01, 0x40);
    stepTo(*m, m->ccks + 121);
    m->ciaWrite(0xBFEE01, 0x00);
    EXPECT_FALSE(m->keyWaitingAck);
    stepTo(*m, m->ccks + 2300);
    EXPECT_EQ(m->ciaA.sdr, 0x3F);
}

TEST(AmigaPaula, OutputRateVolumeAndFilter) {
    auto m = bare();
    m->audioSamples.clear();
    stepTo(*m, m->ccks + 3546895);
    EXPECT_NEAR(double(m->audioSamples.size()) / 2, 48000, 1);
    m->customWrite(0x0A8, 0x47, false);
    EXPECT_EQ(m->audVol[0], 64);
    m->customWrite(0x0A8, 0x3F, false);
    EXPECT_EQ(m->audVol[0], 63);
    // a CPU-driven channel plays its word once and holds the last sample
    m->ledFilter = false;
    m->customWrite(0x0A8, 64, false);
    m->customWrite(0x0A6, 10, false);
    m->customWrite(0x0AA, 0x7F80, false);
    stepTo(*m, m->ccks + 100);
    EXPECT_EQ(m->audState[0], 0);
    EXPECT_EQ(m->audOutput[0], -128);
    m->audioSamples.clear();
    stepTo(*m, m->ccks + 200);
    EXPECT_EQ(m->audioSamples.back(), 0);  // the right side is silent
    EXPECT_EQ(m->audioSamples[m->audioSamples.size() - 2], -16384);
}

// The lazy window passes audio DMA slots and channel events and settles them later; the
// sound and the channels must come out as the clock-by-clock steps give them, enabled
// channel interrupts at their own clocks and masked ones by the time INTREQR is read,
// whatever the processor reads in between.
TEST(AmigaPaula, DMAChannelsPlayAlikeWhenTheBeamSkipsAhead) {
    auto setUp = [](bool interrupts) {
        auto m = bare();
        m->overlay = false;
        for (int i = 0; i < 64; ++i) m->chip[0x2000 + i] = static_cast<uint8_t>(i * 37 - 90);
        // Short samples, so fetches reach their sample's end (and interrupt) often.
        const int periods[4] = {124, 129, 131, 137}, lengths[4] = {3, 4, 5, 16};
        for (int c = 0; c < 4; ++c) {
            const int base = 0x0A0 + 16 * c;
            m->customWrite(base, 0, false);
            m->customWrite(base + 2, static_cast<uint16_t>(0x2000 + 8 * c), false);
            m->customWrite(base + 4, static_cast<uint16_t>(lengths[c]), false);
            m->customWrite(base + 6, static_cast<uint16_t>(periods[c]), false);
            m->customWrite(base + 8, static_cast<uint16_t>(20 + 10 * c), false);
        }
        if (interrupts) m->customWrite(0x09A, 0xC780, false);
        m->customWrite(0x096, 0x820F, false);
        m->audioSamples.clear();
        return m;
    };
    const int64_t clocks = 227 * 600;
    for (bool interrupts : {true, false})
        for (int gap : {3, 37, 150}) {
            SCOPED_TRACE(::testing::Message() << "interrupts " << interrupts << ", gap " << gap);
            auto stepped = setUp(interrupts), lazy = setUp(interrupts);
            const int64_t start = stepped->ccks;
            ASSERT_EQ(lazy->ccks, start);
            int levelMismatches = 0, readMismatches = 0;
            for (int64_t t = start + gap; t < start + clocks; t += gap) {
                *lazy->cpuCycles = t << lazy->cpuShift;
                lazy->catchUp();
                lazy->read16(0x100);  // a processor chip access in the lazy window
                while (stepped->ccks < lazy->ccks) stepped->stepCCK(false);
                // Enabled interrupts are raised at once, the lazy clocks' work unsettled.
                levelMismatches += lazy->ipl != stepped->ipl;
                if (interrupts) levelMismatches += lazy->intreq != stepped->intreq;
                if ((t / gap) % 50 == 0) {
                    // The read sees its slot's clock done, in both machines.
                    const uint16_t seen = lazy->read16(0xDFF01E);
                    while (stepped->ccks < lazy->ccks) stepped->stepCCK(false);
                    readMismatches += seen != stepped->customRead(0x01E);
                    lazy->customWrite(0x09C, 0x0780, false);  // acknowledge them
                    stepped->customWrite(0x09C, 0x0780, false);
                }
            }
            EXPECT_EQ(levelMismatches, 0);
            EXPECT_EQ(readMismatches, 0);
            lazy->settle();
            EXPECT_EQ(lazy->intreq, stepped->intreq);
            EXPECT_EQ(lazy->audioSamples, stepped->audioSamples);
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(lazy->audPtr[c], stepped->audPtr[c]) << "channel " << c;
                EXPECT_EQ(lazy->audLeft[c], stepped->audLeft[c]) << "channel " << c;
                EXPECT_EQ(lazy->audDat[c], stepped->audDat[c]) << "channel " << c;
                EXPECT_EQ(lazy->audOutput[c], stepped->audOutput[c]) << "channel " << c;
            }
        }
}

TEST(AmigaCD32Pad, SerialShiftThroughPOTGO) {
    auto m = bare(AmigaModel::cd32);
    m->padButtons[0] = 0x40 | 0x04;  // bit 6 and bit 2
    m->customWrite(0x034, 0x0300, false);  // X pin driven high: reset
    m->customWrite(0x034, 0x0200, false);  // X low, output
    m->ciaA.write(2, 0x40);
    std::vector<int> bits;
    for (int i = 0; i < 9; ++i) {
        bits.push_back((m->customRead(0x016) >> 10) & 1);
        m->ciaA.write(0, 0x40);
        m->ciaA.write(0, 0x00);
    }
    std::vector<int> expected = {0, 1, 1, 1, 0, 1, 1, 1, 0};
    EXPECT_EQ(bits, expected);
}

}  // namespace
}  // namespace vantile::amiga
