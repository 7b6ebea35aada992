#include "systems/ngp/NGPCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/ngp/tests/NGPTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace vantile;
using namespace vantile::ngp;
using namespace vantile::ngp::testing;

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> demo() {
    static const auto rom = readFile(VANTILE_NGP_DEMO);
    return rom;
}

// Every test starts its clock at 2000-01-01 unless it says otherwise.
struct FixedTime {
    explicit FixedTime(const char* value = "0") { setenv("NGP_FIXED_TIME", value, 1); }
    ~FixedTime() { unsetenv("NGP_FIXED_TIME"); }
};

uint32_t frameHash(const NGPCore& core) {
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(std::vector<uint8_t>(p, p + 160 * 152 * 4));
}

// Hash of picture and sound over `frames` frames.
uint32_t runHash(NGPCore& core, int frames) {
    std::vector<uint8_t> all;
    std::vector<int16_t> sound(4096 * 2);
    for (int f = 0; f < frames; ++f) {
        core.setInput(0, (f / 20) % 2 ? 0x18 : 0x05);
        core.runFrame();
        int n = core.readAudio(sound.data(), 4096);
        const auto* p = reinterpret_cast<const uint8_t*>(sound.data());
        all.insert(all.end(), p, p + n * 4);
    }
    const auto* px = reinterpret_cast<const uint8_t*>(core.framebuffer());
    all.insert(all.end(), px, px + 160 * 152 * 4);
    return Checksums::crc32(all);
}

std::vector<uint8_t> withStart(uint32_t start, size_t size = 64) {
    std::vector<uint8_t> rom(size, 0);
    for (int i = 0; i < 4; ++i) rom[0x1C + static_cast<size_t>(i)] = static_cast<uint8_t>(start >> (8 * i));
    return rom;
}

TEST(NGPCore, RefusesSmallFilesAndStartsOutsideTheCartridge) {
    FixedTime fixed;
    try {
        NGPCore core(std::vector<uint8_t>(63, 0), "tiny.ngc");
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_STREQ(e.what(), "tiny.ngc is too small to be a Neo Geo Pocket game.");
    }
    struct Case {
        uint32_t start;
        bool accepted;
    };
    for (Case c : {Case{0x200000, true}, Case{0x3FFFFF, true}, Case{0x800000, true}, Case{0x9FFFFF, true},
                   Case{0x1FFFFF, false}, Case{0x400000, false}, Case{0x7FFFFF, false}, Case{0xA00000, false}}) {
        SCOPED_TRACE(c.start);
        if (c.accepted) {
            NGPCore core(withStart(c.start), "game.ngc");
            EXPECT_EQ(core.machine().memRead(0x200040), 0xFF);  // past the file: blank flash
        } else {
            try {
                NGPCore core(withStart(c.start), "game.ngc");
                FAIL();
            } catch (const EmulatorError& e) {
                EXPECT_STREQ(e.what(),
                             "game.ngc is not a Neo Geo Pocket game (its header has no start address in the cartridge).");
            }
        }
    }
    NGPCore core(withStart(0x200000), "dir/My Game.ngc");
    EXPECT_EQ(core.title(), "dir/My Game");
    EXPECT_EQ(core.batteryRAM()->size(), 24u);
}

TEST(NGPCore, PadByteOnPortZeroOnly) {
    FixedTime fixed;
    NGPCore core(demo(), "demo.ngc");
    core.setInput(0, 0xFFFFFFFF);
    EXPECT_EQ(core.machine().memRead(0xB0), 0x7F);
    core.setInput(1, 0x00);
    EXPECT_EQ(core.machine().memRead(0xB0), 0x7F);
}

TEST(NGPCore, ClockStartsFromFixedTimeAndRunsWithFrames) {
    {
        FixedTime fixed("0");
        NGPCore core(demo(), "demo.ngc");
        auto b = core.machine().rtcBytes();
        const uint8_t expect[7] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x06};  // Saturday
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(b[i], expect[i]) << i;
        for (int f = 0; f < 60; ++f) core.runFrame();
        EXPECT_EQ(core.machine().rtcSeconds, 1);
        core.reset();
        EXPECT_EQ(core.machine().rtcSeconds, 1);
        EXPECT_EQ(core.machine().memRead(0x96), 0x01);
    }
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    for (Case c : {Case{"0", 0}, Case{"+86400", 86400}, Case{"-5", 0}, Case{"99999999999999999999", std::nullopt},
                   Case{"9223372036854775807", NGPMachine::rtcLimit - 1}, Case{"12a", std::nullopt},
                   Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"9223372036854775808", std::nullopt},
                   Case{"-9223372036854775808", 0}, Case{"-9223372036854775809", std::nullopt}}) {
        EXPECT_EQ(NGPCore::parseFixedTime(c.text), c.value) << c.text;
    }
    // The host date path: 2024-03-01 is day 8826 after 2000-01-01.
    EXPECT_EQ(NGPCore::secondsFromDate(2024, 3, 1, 12, 30, 15), 8826 * 86400 + 12 * 3600 + 30 * 60 + 15);
    EXPECT_EQ(NGPCore::secondsFromDate(1999, 1, 1, 0, 0, 0), 0);
}

TEST(NGPCore, DemoPictureSpriteAndTune) {
    FixedTime fixed;
    NGPCore core(demo(), "demo.ngc");
    for (int f = 0; f < 60; ++f) core.runFrame();
    auto& m = core.machine();
    EXPECT_EQ(m.video.vram[0x7E2], 0x00);  // colour mode
    uint8_t x = m.video.vram[0x802], y = m.video.vram[0x803];
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 68);
    // Right and down for 10 frames move the ship 10 pixels each way.
    core.setInput(0, 0x0A);
    for (int f = 0; f < 10; ++f) core.runFrame();
    core.setInput(0, 0);
    core.runFrame();
    EXPECT_EQ(m.video.vram[0x802], x + 10);
    EXPECT_EQ(m.video.vram[0x803], y + 10);
    // The ship's pixels follow: its white centre row at the new place.
    uint32_t shipPixel = core.framebuffer()[(y + 10 + 7) * 160 + x + 10 + 7];
    EXPECT_EQ(shipPixel, 0xFFFFFFFFu);

    // The tune: C5 (period 183, 524.6 Hz) first, at volume 2 on both sides.
    NGPCore fresh(demo(), "demo.ngc");
    std::vector<int16_t> sound;
    std::vector<int16_t> block(4096 * 2);
    for (int f = 0; f < 12; ++f) {
        fresh.runFrame();
        int n = fresh.readAudio(block.data(), 4096);
        if (f >= 2) sound.insert(sound.end(), block.begin(), block.begin() + n * 2);
    }
    double note = 96000.0 / 183, off = 96000.0 / 146;
    double at = test::goertzelPower(sound, note), other = test::goertzelPower(sound, off);
    EXPECT_GT(at, other * 50);
    int16_t peak = 0;
    for (int16_t s : sound) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    // Volume 2 (0.103 x 0.631): a square of 0.065 swings about half of it each way.
    EXPECT_GT(peak, 800);
    EXPECT_LT(peak, 2400);
}

TEST(NGPCore, DemoFrameHashes) {
    FixedTime fixed;
    NGPCore core(demo(), "demo.ngc");
    const std::string shots = std::string(VANTILE_TEST_OUTPUT) + "/ngp-demo";  // beside the build, for looking at
    std::filesystem::create_directories(shots);
    std::map<int, uint32_t> hashes;
    for (int f = 1; f <= 120; ++f) {
        core.setInput(0, f > 60 && f < 90 ? 0x19 : 0);
        core.runFrame();
        if (f == 30 || f == 120) {
            hashes[f] = frameHash(core);
            auto png = PNG::encode(core.framebuffer(), 160, 152);
            std::ofstream(shots + "/frame" + std::to_string(f) + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
    }
    // Looked at: the score line (" SCORE 000  BEST 000"), stars, checker planes and the ship;
    // then up-right with A held for 29 frames, the score reading 029.
    EXPECT_EQ(hashes[30], 0xD59A2A59u) << std::hex << hashes[30];
    EXPECT_EQ(hashes[120], 0x101AE201u) << std::hex << hashes[120];
}

TEST(NGPCore, BestScoreKeptInFlashAndBattery) {
    FixedTime fixed;
    NGPCore core(demo(), "demo.ngc");
    EXPECT_EQ(core.batteryRAM()->size(), 24u);
    for (int f = 0; f < 30; ++f) core.runFrame();
    core.setInput(0, 0x10);  // A: score up
    for (int f = 0; f < 20; ++f) core.runFrame();
    core.setInput(0, 0x20);  // B: keep it
    core.runFrame();
    core.setInput(0, 0);
    core.runFrame();
    auto& m = core.machine();
    EXPECT_EQ(m.memRead(0x5002), 20);
    EXPECT_EQ(m.memRead(0x278000), 20);
    EXPECT_TRUE(m.flashChanged);
    // Both numbers in decimal under their labels, ones in the last column of each.
    auto scoreLine = [&m] {
        std::string text;
        for (size_t c = 0; c < 20; ++c) text += static_cast<char>(m.video.vram[0x1000 + c * 2]);
        return text;
    };
    EXPECT_EQ(scoreLine(), " SCORE 020  BEST 020");
    core.setInput(0, 0x10);  // 235 more: past 255 the score stays there
    for (int f = 0; f < 240; ++f) core.runFrame();
    core.setInput(0, 0);
    core.runFrame();
    EXPECT_EQ(scoreLine(), " SCORE 255  BEST 020");
    auto battery = core.batteryRAM();
    EXPECT_FALSE(m.flashChanged);
    ASSERT_EQ(battery->size(), 24u + 4 + 4096);  // one changed page
    EXPECT_EQ((*battery)[20], 1);                // N
    EXPECT_EQ((*battery)[24], 0x78);             // page 0x78 (0x78000)

    NGPCore next(demo(), "demo.ngc");
    next.setBatteryRAM(battery);
    EXPECT_EQ(next.machine().flash, m.flash);
    for (int f = 0; f < 10; ++f) next.runFrame();
    EXPECT_EQ(next.machine().memRead(0x5002), 20);  // the game reads its best score back

    // Buffers that change nothing.
    auto other = *battery;
    other[16] ^= 1;  // another game's CRC
    auto page1024 = *battery;
    page1024[24] = 0x00;
    page1024[25] = 0x04;
    auto cut = *battery;
    cut.resize(cut.size() - 100);
    auto hugeCount = *battery;
    hugeCount[20] = 0xFF;  // N far past the buffer
    hugeCount[21] = 0xFF;
    for (const auto& bad : {other, page1024, cut, hugeCount}) {
        NGPCore target(demo(), "demo.ngc");
        target.setBatteryRAM(bad);
        EXPECT_EQ(target.machine().flash, target.machine().original);
    }
}

// The first chip's byte program command, as a game sends it.
void programFlash(NGPMachine& m, uint32_t offset, uint8_t value) {
    for (auto [at, v] : {std::pair<uint32_t, uint8_t>{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {offset, value}})
        m.memWrite(0x200000 + at, v);
}

// The image is held only as far as the cartridge reaches until a chip is written: bytes
// programmed far past a small cartridge, and a page in the absent second chip's window,
// still read back, reach the battery and a state, and come back on a fresh core.
TEST(NGPCore, FlashPastASmallCartridgeIsKept) {
    FixedTime fixed;
    NGPCore core(withStart(0x200000), "small.ngc");
    NGPMachine& m = core.machine();
    auto program = [&](uint32_t offset, uint8_t value) { programFlash(m, offset, value); };
    EXPECT_EQ(m.memRead(0x3F0123), 0xFF);
    program(0x1F0123, 0x5A);
    EXPECT_TRUE(m.flashChanged);
    EXPECT_EQ(m.memRead(0x3F0123), 0x5A);
    EXPECT_EQ(m.memRead(0x3F0124), 0xFF);
    EXPECT_EQ(m.memRead(0x800000), 0);  // no second chip
    EXPECT_EQ(m.changedPages(), std::vector<uint32_t>{0x1F0});

    // A battery naming the second window's page 0x200 as well: taken, and given back.
    auto battery = *core.batteryRAM();
    ASSERT_EQ(battery.size(), 24u + 4 + 4096);
    battery[20] = 2;
    battery.insert(battery.begin() + 28, {0x00, 0x02, 0x00, 0x00});
    std::vector<uint8_t> page(4096, 0x11);
    battery.insert(battery.end(), page.begin(), page.end());
    NGPCore next(withStart(0x200000), "small.ngc");
    next.setBatteryRAM(battery);
    EXPECT_EQ(next.machine().memRead(0x3F0123), 0x5A);
    EXPECT_EQ(next.machine().changedPages(), (std::vector<uint32_t>{0x1F0, 0x200}));
    EXPECT_EQ(*next.batteryRAM(), battery);

    // Through a state into a core that never wrote its flash, and back to blank on a
    // state of such a core.
    auto state = *next.saveState();
    NGPCore other(withStart(0x200000), "small.ngc");
    auto blank = *other.saveState();
    ASSERT_TRUE(other.loadState(state));
    EXPECT_EQ(other.machine().memRead(0x3F0123), 0x5A);
    EXPECT_EQ(*other.saveState(), state);
    ASSERT_TRUE(other.loadState(blank));
    EXPECT_EQ(other.machine().memRead(0x3F0123), 0xFF);
    EXPECT_TRUE(other.machine().changedPages().empty());
    EXPECT_EQ(*other.saveState(), blank);
}

// A load puts the state's flash pages over the cartridge, writing only pages that differ
// and, while nothing else was written since, comparing only the pages the last load put:
// a page the game writes after a load, or one a battery buffer brings, must still go.
TEST(NGPCore, ALoadLeavesTheFlashAsTheStateHasIt) {
    FixedTime fixed;
    NGPCore core(withStart(0x200000), "small.ngc");
    NGPMachine& m = core.machine();
    auto program = [&](uint32_t offset, uint8_t value) { programFlash(m, offset, value); };
    const auto blank = *core.saveState();
    program(0x1F0123, 0x5A);
    const auto one = *core.saveState();
    const auto battery = *core.batteryRAM();
    const std::pair<const char*, std::function<void()>> between[] = {
        {"nothing", [] {}},
        {"the game writes another page", [&] { program(0x1E0000, 0x12); }},
        {"the game writes the state's page", [&] { program(0x1F0124, 0x00); }},
        {"a battery buffer", [&] { core.setBatteryRAM(battery); }},
    };
    for (const auto& [what, change] : between) {
        SCOPED_TRACE(what);
        for (const auto* state : {&one, &one, &blank, &blank, &one}) {
            change();
            ASSERT_TRUE(core.loadState(*state));
            EXPECT_EQ(*core.saveState(), *state);
            EXPECT_EQ(m.memRead(0x3F0123), state == &one ? 0x5A : 0xFF);
            EXPECT_EQ(m.memRead(0x3F0124), 0xFF);
            EXPECT_EQ(m.memRead(0x3E0000), 0xFF);
        }
    }
}

// Byte offsets of the fields a hostile state changes.
struct Layout {
    size_t ram, soundRAM, cpuClock, z80FrameStart, rtcSeconds, pageCount, vram, window, screen, psgNextTick,
        psgLastClock;
};
Layout layout(NGPCore& core) {
    auto& m = core.machine();
    Layout l{};
    size_t at = 4 + 12 + 4 + 4;  // header and CRC
    at += 4 + vt_tlcs900_state_size(m.cpu);
    at += static_cast<size_t>(z80::BasicZ80<NGPMachine>::stateSize);
    l.ram = at;
    l.soundRAM = at + 12288;
    at += 12288 + 4096 + 4 + 64 + 1;
    l.cpuClock = at;
    l.z80FrameStart = at + 8 + 3;
    l.rtcSeconds = l.z80FrameStart + 8 + 8;
    l.pageCount = l.rtcSeconds + 16 + 18;
    size_t pages = m.changedPages().size();
    size_t video = l.pageCount + 4 + pages * 4100;
    l.vram = video;
    l.window = video + 16384 + 1;
    l.screen = video + 16384 + 1 + 32;
    size_t psg = video + 16384 + 1 + 32 + 97280;
    l.psgNextTick = psg + 8 * 18 + 1 + 48 + 32;
    l.psgLastClock = l.psgNextTick + 8;
    return l;
}

void put64(std::vector<uint8_t>& s, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
}

// A save after a load lists, in ascending order and once each, the pages that differ from
// the cartridge: a state listing its pages out of order, one of them twice, or one that
// holds the cartridge's own bytes saves as the state of its changed pages in order.
TEST(NGPCore, ASaveAfterALoadListsTheChangedPagesInOrder) {
    FixedTime fixed;
    NGPCore core(withStart(0x200000), "small.ngc");
    NGPMachine& m = core.machine();
    programFlash(m, 0x1E0000, 0x12);
    programFlash(m, 0x1F0123, 0x5A);
    const auto ordered = *core.saveState();
    const Layout l = layout(core);
    ASSERT_EQ(m.changedPages(), (std::vector<uint32_t>{0x1E0, 0x1F0}));
    const size_t pagesAt = l.pageCount + 4 + 2 * 4;
    const std::vector<uint8_t> blank(4096, 0xFF);
    auto page = [&](uint32_t p) {
        if (p == 0x1E0) return std::vector<uint8_t>(ordered.begin() + pagesAt, ordered.begin() + pagesAt + 4096);
        if (p == 0x1F0) return std::vector<uint8_t>(ordered.begin() + pagesAt + 4096, ordered.begin() + pagesAt + 8192);
        return blank;
    };
    // The state with these pages listed in place of its own two.
    auto listing = [&](const std::vector<uint32_t>& pages) {
        std::vector<uint8_t> s(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(l.pageCount));
        for (uint32_t v : std::vector<uint32_t>{static_cast<uint32_t>(pages.size())}) s.insert(s.end(), {uint8_t(v), 0, 0, 0});
        for (uint32_t p : pages) s.insert(s.end(), {uint8_t(p), uint8_t(p >> 8), 0, 0});
        for (uint32_t p : pages) {
            const auto bytes = page(p);
            s.insert(s.end(), bytes.begin(), bytes.end());
        }
        s.insert(s.end(), ordered.begin() + static_cast<std::ptrdiff_t>(pagesAt + 8192), ordered.end());
        return s;
    };
    ASSERT_EQ(listing({0x1E0, 0x1F0}), ordered);
    const std::pair<const char*, std::vector<uint32_t>> lists[] = {
        {"out of order", {0x1F0, 0x1E0}},
        {"a page twice", {0x1E0, 0x1F0, 0x1E0}},
        {"a page as the cartridge has it", {0x1E0, 0x100, 0x1F0}},
    };
    for (const auto& [what, pages] : lists) {
        SCOPED_TRACE(what);
        NGPCore other(withStart(0x200000), "small.ngc");
        ASSERT_TRUE(other.loadState(listing(pages)));
        EXPECT_EQ(other.machine().changedPages(), (std::vector<uint32_t>{0x1E0, 0x1F0}));
        EXPECT_EQ(*other.saveState(), ordered);
        EXPECT_EQ(other.machine().memRead(0x3E0000), 0x12);
        EXPECT_EQ(other.machine().memRead(0x3F0123), 0x5A);
    }
}

TEST(NGPCore, StateRoundTripAndRefusals) {
    FixedTime fixed;
    NGPCore core(demo(), "demo.ngc");
    std::vector<int16_t> drain(4096 * 2);
    for (int f = 0; f < 90; ++f) {
        core.runFrame();
        core.readAudio(drain.data(), 4096);
    }
    auto a = core.saveState();
    ASSERT_TRUE(a);
    uint32_t h = runHash(core, 300);
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(runHash(core, 300), h);

    // A fresh core given the state plays the same.
    NGPCore fresh(demo(), "demo.ngc");
    ASSERT_TRUE(fresh.loadState(*a));
    EXPECT_EQ(runHash(fresh, 300), h);

    // A state taken on an odd frame carries half a Z80 clock: a fresh core given it
    // must end in the very state the original reaches.
    {
        ASSERT_TRUE(core.loadState(*a));
        core.runFrame();
        core.readAudio(drain.data(), 4096);
        auto odd = core.saveState();
        ASSERT_TRUE(odd);
        for (int f = 0; f < 5; ++f) {
            core.runFrame();
            core.readAudio(drain.data(), 4096);
        }
        NGPCore other(demo(), "demo.ngc");
        ASSERT_TRUE(other.loadState(*odd));
        for (int f = 0; f < 5; ++f) {
            other.runFrame();
            other.readAudio(drain.data(), 4096);
        }
        EXPECT_EQ(*other.saveState(), *core.saveState());
    }

    ASSERT_TRUE(core.loadState(*a));
    Layout l = layout(core);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    auto edit = [&](const char* what, size_t at, int64_t v) {
        auto s = *a;
        put64(s, at, v);
        bad.emplace_back(what, s);
    };
    auto trailing = *a;
    trailing.push_back(0);
    bad.emplace_back("trailing byte", trailing);
    auto carry = *a;  // the machine's last byte, before the shown picture
    carry[carry.size() - 160 * 152 * 4 - 1] = 2;
    bad.emplace_back("half-clock carry of 2", carry);
    edit("cpuClock negative", l.cpuClock, -1);
    edit("cpuClock past a frame", l.cpuClock, 200000);
    edit("z80FrameStart far away", l.z80FrameStart, int64_t(1) << 40);
    edit("rtcSeconds before 2000", l.rtcSeconds, -1);
    edit("rtcSeconds after 2199", l.rtcSeconds, NGPMachine::rtcLimit);
    edit("window left", l.window, 256);
    edit("window height", l.window + 24, -3);
    edit("psg nextTick", l.psgNextTick, int64_t(1) << 45);
    edit("psg lastClock", l.psgLastClock, -50);
    {
        auto s = *a;
        s[l.pageCount] = 0x01;  // 1,025 pages
        s[l.pageCount + 1] = 0x04;
        bad.emplace_back("page count above 1024", s);
        s[l.pageCount] = 0xFF;
        s[l.pageCount + 1] = 0x03;  // 1,023: more than the buffer holds
        bad.emplace_back("page count past the buffer", s);
    }
    {
        std::vector<uint8_t> otherRom = demo();
        otherRom[0x30] ^= 0xFF;
        NGPCore otherCore(otherRom, "other.ngc");
        bad.emplace_back("another cartridge", *otherCore.saveState());
    }
    auto before = core.saveState();
    core.runFrame();
    uint32_t next = frameHash(core);
    for (const auto& [what, s] : bad) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(core.loadState(*a));
        EXPECT_FALSE(core.loadState(s));
        EXPECT_EQ(core.saveState(), before);
        core.runFrame();
        EXPECT_EQ(frameHash(core), next);
    }
}

// The state fuzz program's load over: a machine holding a save loads an edit of it over
// what it holds, copying of the RAM, sound RAM and pictures only the edited bytes, and then
// the save back over the edit. The edit plays as the whole load of it on another core,
// the save comes back byte for byte, and an edit refused leaves the machine as it was.
TEST(NGPCore, ALoadOverEndsAsTheWholeLoad) {
    FixedTime fixed;
    NGPCore core(demo(), "demo.ngc");
    std::vector<int16_t> drain(4096 * 2);
    for (int f = 0; f < 40; ++f) {
        core.runFrame();
        core.readAudio(drain.data(), 4096);
    }
    const auto a = *core.saveState();
    const Layout l = layout(core);
    const size_t shown = a.size() - 160 * 152 * 4;
    struct Edit {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    const Edit edits[] = {
        {"RAM", l.ram + 0x100, {0x12, 0x34, 0x56}, true},
        {"RAM into sound RAM", l.ram + 12286, {0xA5, 0x5A, 0xC3, 0x3C}, true},
        {"sound RAM's end", l.soundRAM + 4094, {0x00, 0x01}, true},
        {"video memory (a palette)", l.vram + 0x380, {0xFF, 0x0F, 0x00, 0xF0}, true},
        {"picture", l.screen + 160 * 4 * 50, {0x11, 0x22, 0x33, 0x44, 0x55}, true},
        {"picture's end", l.screen + 160 * 152 * 4 - 2, {0x99, 0x98}, true},
        {"shown picture", shown + 160 * 4 * 151, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, true},
        {"nothing", l.ram, {}, true},
        {"clock past a frame", l.cpuClock, {0x40, 0x0D, 0x03, 0, 0, 0, 0, 0}, false},
        {"window left", l.window, {0x00, 0x01}, false},
        {"half-clock carry of 2", shown - 1, {0x02}, false},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        auto edited = a;
        std::copy(e.bytes.begin(), e.bytes.end(), edited.begin() + static_cast<std::ptrdiff_t>(e.at));
        const size_t from = e.at, to = e.at + e.bytes.size();
        if (!e.accepted) {
            EXPECT_FALSE(core.loadStateOver(edited, from, to, false));
            EXPECT_EQ(*core.saveState(), a);
            continue;
        }
        ASSERT_TRUE(core.loadStateOver(edited, from, to, false));
        NGPCore whole(demo(), "demo.ngc");
        ASSERT_TRUE(whole.loadState(edited));
        EXPECT_EQ(*core.saveState(), *whole.saveState());
        // Loaded back over the edit with nothing run since, then the edit again to run it.
        ASSERT_TRUE(core.loadStateOver(a, from, to, true));
        EXPECT_EQ(*core.saveState(), a);
        ASSERT_TRUE(core.loadStateOver(edited, from, to, true));
        EXPECT_EQ(runHash(core, 3), runHash(whole, 3));
        EXPECT_EQ(*core.saveState(), *whole.saveState());
        ASSERT_TRUE(core.loadState(a));
    }
}

// The construction fuzz program's runs shorter than a line (NGPMachine::runLineStart) in
// the running demo: the processor runs to the clock asked within the line, past the
// horizontal blank's falling edge or short of it, and the line's row is drawn as a whole line's
// run draws it; a state saved there loads into another core and plays on as the machine
// that saved it; and the whole 515 clocks of a line with the next line end byte for byte
// as the two lines run whole (the sound processor caught up at the next line's end).
TEST(NGPCore, ALineStartRunsTheProcessorToItsClock) {
    FixedTime fixed;
    NGPCore core(demo(), "demo.ngc");
    std::vector<int16_t> drain(4096 * 2);
    for (int f = 0; f < 30; ++f) {
        core.runFrame();
        core.readAudio(drain.data(), 4096);
    }
    const auto start = *core.saveState();
    struct Case {
        int64_t line, clocks;
    };
    const Case cases[] = {{0, 0},    {0, 32},    {40, 256},  {40, 500},  {40, 515},
                          {151, 480}, {152, 481}, {152, 515}, {197, 300}, {197, 515}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "line " << c.line << ", " << c.clocks << " clocks");
        NGPCore whole(demo(), "demo.ngc");
        ASSERT_TRUE(core.loadState(start));
        ASSERT_TRUE(whole.loadState(start));
        NGPMachine& m = core.machine();
        NGPMachine& w = whole.machine();
        for (int64_t line = 0; line < c.line; ++line) {
            m.runLine(line);
            w.runLine(line);
        }
        // The horizontal blank's pin raised at the line's start (the demo leaves it alone).
        m.video.vram[0] |= 0x40;
        w.video.vram[0] |= 0x40;
        const int64_t lineStart = c.line * NGPMachine::lineClocks;
        m.runLineStart(c.line, c.clocks);
        EXPECT_GE(m.cpuClock, lineStart + c.clocks);
        w.runLine(c.line);
        if (c.line < K2GE::height) {
            const auto row = [&](const NGPMachine& x) {
                const auto from = x.video.screen.begin() + c.line * K2GE::width;
                return std::vector<uint32_t>(from, from + K2GE::width);
            };
            EXPECT_EQ(row(m), row(w));
        }
        // Saved where it stopped: another core given the state goes on as this one.
        const auto mid = *core.saveState();
        if (c.clocks == NGPMachine::lineClocks) {
            // The processor's part of the state (after the header and the cartridge's
            // checksum) as the whole line leaves it: only the sound processor lags.
            const auto w0 = *whole.saveState();
            const size_t from = 24, to = from + 4 + vt_tlcs900_state_size(m.cpu);
            EXPECT_TRUE(std::equal(mid.begin() + from, mid.begin() + to, w0.begin() + from));
        }
        NGPCore other(demo(), "demo.ngc");
        ASSERT_TRUE(other.loadState(mid));
        EXPECT_EQ(*other.saveState(), mid);
        if (c.line + 1 < NGPMachine::lines) {
            m.runLine(c.line + 1);
            other.machine().runLine(c.line + 1);
            EXPECT_EQ(*other.saveState(), *core.saveState());
            if (c.clocks == NGPMachine::lineClocks) {
                w.runLine(c.line + 1);
                EXPECT_EQ(*core.saveState(), *whole.saveState());
            }
        }
    }
}

// The fuzz programs' rebuild: a core that has run a game (its flash written, its sound
// unread) and is rebuilt for another cartridge from a save of a core as built plays frame
// for frame as a core built for that cartridge, picture, sound, state and battery; a
// file the constructor refuses leaves it as it was.
TEST(NGPCore, RebuiltForAnotherCartridgePlaysAsBuilt) {
    FixedTime fixed("86400");
    NGPCore used(demo(), "demo.ngc");
    const auto asBuilt = *used.saveState();
    auto play = [&](int frames, uint8_t pad) {
        used.setInput(0, pad);
        for (int f = 0; f < frames; ++f) used.runFrame();
    };
    play(20, 0);
    play(5, 0x10);  // A: a score
    play(1, 0x20);  // B: kept in flash
    play(3, 0);
    ASSERT_FALSE(used.machine().changedPages().empty());

    std::vector<uint8_t> edited = demo();
    edited[0x1000] ^= 0x5A;  // a tile
    std::vector<uint8_t> large = demo();
    large.resize(0x280000, 0xFF);  // a second flash chip
    large[0x210000] = 0x12;
    const std::pair<const char*, std::vector<uint8_t>> carts[] = {
        {"the demo", demo()},
        {"the demo with a tile changed", edited},
        {"past 2 MiB", large},
        {"the demo again after a large one", demo()},
        {"64 bytes", withStart(0x200040)},
    };
    std::vector<int16_t> a(4096 * 2), b(4096 * 2);
    for (const auto& [what, rom] : carts) {
        SCOPED_TRACE(what);
        NGPCore built(rom, "game.ngc");
        ASSERT_TRUE(used.rebuild(rom, "game.ngc", asBuilt));
        EXPECT_EQ(used.crc(), built.crc());
        EXPECT_EQ(used.title(), built.title());
        EXPECT_EQ(used.frames(), built.frames());
        EXPECT_EQ(*used.saveState(), *built.saveState());
        for (uint32_t address : {0x200000u, 0x27FFFFu, 0x3FFFFFu, 0x810000u})
            EXPECT_EQ(used.machine().memRead(address), built.machine().memRead(address)) << std::hex << address;
        for (int f = 0; f < 40; ++f) {
            const uint8_t pad = f < 25 ? 0 : f < 32 ? 0x10 : f == 32 ? 0x20 : 0x04;
            used.setInput(0, pad);
            built.setInput(0, pad);
            used.runFrame();
            built.runFrame();
            const int na = used.readAudio(a.data(), 4096), nb = built.readAudio(b.data(), 4096);
            ASSERT_EQ(na, nb) << "frame " << f;
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + na * 2, b.begin())) << "frame " << f;
            ASSERT_EQ(frameHash(used), frameHash(built)) << "frame " << f;
        }
        EXPECT_EQ(*used.saveState(), *built.saveState());
        EXPECT_EQ(used.batteryRAM(), built.batteryRAM());
        // Sound left unread for the next rebuild to drop.
        used.runFrame();
    }

    const auto before = *used.saveState();
    EXPECT_THROW(used.rebuild(withStart(0x100000), "bad.ngc", asBuilt), EmulatorError);
    EXPECT_THROW(used.rebuild(std::vector<uint8_t>(63, 0), "bad.ngc", asBuilt), EmulatorError);
    EXPECT_EQ(*used.saveState(), before);
    EXPECT_EQ(used.crc(), Checksums::crc32(withStart(0x200040)));
}

TEST(NGPCore, MemoryDumpWritesBothFiles) {
    FixedTime fixed;
    const std::string folder = std::string(::testing::TempDir()) + "/ngp-dump-test/inner";
    std::filesystem::remove_all(folder);
    setenv("NGP_DUMP", ("3:" + folder).c_str(), 1);
    NGPCore core(demo(), "demo.ngc");
    core.runFrame();
    core.reset();
    core.runFrame();
    EXPECT_FALSE(std::filesystem::exists(folder + "/ram.bin"));
    core.runFrame();
    unsetenv("NGP_DUMP");
    EXPECT_EQ(std::filesystem::file_size(folder + "/ram.bin"), 16384u);
    EXPECT_EQ(std::filesystem::file_size(folder + "/vram.bin"), 16384u);
    std::filesystem::remove_all(std::string(::testing::TempDir()) + "/ngp-dump-test");
}

}  // namespace
