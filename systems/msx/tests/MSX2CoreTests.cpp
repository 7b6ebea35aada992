// The MSX2 core on C-BIOS: disk and tape refusal, expanded slot and memory mapper, boot
// picture at a fixed clock, the known-cartridge table, battery SRAM and save states.
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "systems/msx/MSX2Core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

namespace vantile::msx {
namespace {

uint64_t frameHash(const EmulatorCore& c) {
    return Checksums::fnv1a(c.framebuffer(), int64_t(c.videoWidth()) * c.videoHeight());
}

void dumpPNG(const EmulatorCore& c, const std::string& file) {
    if (!std::getenv("VANTILE_DUMP_PNG")) return;
    auto png = PNG::encode(c.framebuffer(), c.videoWidth(), c.videoHeight());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

void run(EmulatorCore& c, int frames) {
    std::vector<int16_t> sink(2 * 4096);
    for (int i = 0; i < frames; ++i) {
        c.runFrame();
        while (c.readAudio(sink.data(), 4096) > 0) {
        }
    }
}

std::vector<uint8_t> testCartridge(const char* which = "plain") {
    std::ifstream in(std::string(VANTILE_MSX_TESTCARTS) + "/" + which + ".rom", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using vantile::testing::forceCRC;

#define REQUIRE_CBIOS2()                                                               \
    auto firmware = MSX2Core::loadFirmware();                                          \
    if (!firmware) GTEST_SKIP() << "C-BIOS is not in the build's resources (cbios)";

TEST(MSX2Core, DisksAndTapesAreRefusedByName) {
    CoreContext context;
    for (const char* name : {"Game.DSK", "game.cas", "Game.Wav", "x.m3u"}) {
        try {
            makeMSX2Core(std::vector<uint8_t>(32768, 0xFF), name, context);
            FAIL() << name;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.description(), std::string("Vantile's MSX2 plays cartridges; disks and tapes need MSX-BASIC "
                                                   "and a drive, which it does not have. Open ") +
                                           name + " in another emulator.");
        }
    }
    try {
        makeMSX2Core(std::vector<uint8_t>(8191), "Tiny.rom", context);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Tiny.rom is too small to be an MSX cartridge.");
    }
}

TEST(MSX2Machine, ExpandedSlotAndMemoryMapper) {
    REQUIRE_CBIOS2();
    MSX2Core core(std::vector<uint8_t>(8192, 0xFF), "Empty.rom", *firmware);
    MSX2Machine& m = core.machine();
    m.powerOn();
    m.portWrite(0xA8, 0xFF);  // every page on slot 3, subslot 3-0
    EXPECT_EQ(m.read(0x0000), firmware->sub[0]);
    EXPECT_EQ(m.read(0x8000), 0xFF);
    m.write(0xFFFF, 0xAA);
    EXPECT_EQ(m.read(0xFFFF), 0x55);
    EXPECT_EQ(m.subslotOfPage[2], 2);
    m.portWrite(0xFE, 7);
    EXPECT_EQ(m.portRead(0xFE), 0xE7);
    m.write(0x8003, 0x42);
    EXPECT_EQ(m.ram[7 * 16384 + 3], 0x42);
    m.portWrite(0xA8, 0x3F);  // page 3 back on slot 0: the subslot register is not there
    m.write(0xFFFF, 0x00);
    EXPECT_EQ(m.subslotRegister, 0xAA);
}

TEST(MSX2Core, CBIOSBootsAtAFixedClock) {
    REQUIRE_CBIOS2();
    setenv("TZ", "UTC", 1);
    setenv("MSX_FIXED_TIME", "1", 1);
    tzset();
    MSX2Core core(std::vector<uint8_t>(8192, 0xFF), "Empty.rom", *firmware);
    unsetenv("MSX_FIXED_TIME");
    run(core, 300);
    dumpPNG(core, "msx2-cbios.png");
    EXPECT_EQ(core.videoWidth(), 544);
    EXPECT_EQ(core.videoHeight(), 588);  // the European C-BIOS switches the V9938 to 50 Hz
    // C-BIOS's own screen after its logo: "No cartridge found." (pinned after a look).
    EXPECT_EQ(frameHash(core), 14898676997933504565ull);
}

TEST(MSX2Core, Screen8PictureFromAnEightKilobyteBankedCartridge) {
    REQUIRE_CBIOS2();
    // Konami banks written through HL: a guess of ASCII 16 KB swaps out the code and
    // leaves C-BIOS's blue screen.
    MSX2Core core(testCartridge("screen8"), "screen8.rom", *firmware);
    EXPECT_EQ(core.machine().cartridge.mapper, CartridgeMapper::konami);
    run(core, 400);
    int green = 0, red = 0, lastGreen = -1, firstRed = 1 << 20;
    for (int y = 0; y < core.videoHeight(); ++y) {
        uint32_t p = core.framebuffer()[size_t(y) * 544 + 272] & 0xFFFFFF;
        if (p == 0x00FF00) ++green, lastGreen = y;
        if (p == 0xFF0000) ++red, firstRed = std::min(firstRed, y);
    }
    EXPECT_EQ(green, 64);  // 32 lines each, drawn twice as tall
    EXPECT_EQ(red, 64);
    EXPECT_EQ(firstRed, lastGreen + 1);
}

TEST(MSX2Core, KnownCartridgeTableAndBatterySRAM) {
    REQUIRE_CBIOS2();
    // Code that the scan would call Konami SCC, listed in the table as ASCII 8 KB with SRAM.
    std::vector<uint8_t> rom(131072, 0);
    rom[0] = 'A', rom[1] = 'B';
    for (int i = 0; i < 4; ++i) rom[size_t(0x100 + 3 * i)] = 0x32, rom[size_t(0x102 + 3 * i)] = 0x50;
    forceCRC(rom, 0x08A5CA60);
    MSX2Core core(rom, "Listed.rom", *firmware);
    EXPECT_EQ(core.machine().cartridge.mapper, CartridgeMapper::ascii8SRAM);
    EXPECT_EQ(core.machine().cartridge.sram.size(), 8192u);
    EXPECT_FALSE(core.batteryRAM().has_value());
    core.setBatteryRAM(std::vector<uint8_t>(100, 1));  // wrong size: ignored
    EXPECT_FALSE(core.batteryRAM().has_value());
    core.setBatteryRAM(std::vector<uint8_t>(8192, 9));
    ASSERT_TRUE(core.batteryRAM().has_value());
    EXPECT_EQ((*core.batteryRAM())[5], 9);
}

TEST(MSX2Core, StateReplaysAndRefusalsLeaveTheCoreUntouched) {
    REQUIRE_CBIOS2();
    MSX2Core core(testCartridge(), "Test.rom", *firmware);
    run(core, 200);
    auto state = *core.saveState();
    core.setInput(0, 8);
    run(core, 300);
    uint64_t hash = frameHash(core);
    auto after = *core.saveState();
    ASSERT_TRUE(core.loadState(state));
    run(core, 300);
    EXPECT_EQ(frameHash(core), hash);
    EXPECT_EQ(*core.saveState(), after);

    auto put = [](std::vector<uint8_t>& s, size_t at, int64_t v) {
        for (int i = 0; i < 8; ++i) s[at + size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
    };
    const size_t heightAt = state.size() - 8;
    const size_t frameCycleAt = 4 + 4 + 4 + 4 + 47 + 524288 + 32 + 3 + 4;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    auto edit = [&](const char* what, auto change) {
        bad.emplace_back(what, state);
        change(bad.back().second);
    };
    edit("height 0", [&](auto& s) { put(s, heightAt, 0); });
    edit("height 589", [&](auto& s) { put(s, heightAt, 589); });
    edit("truncated", [](auto& s) { s.pop_back(); });
    edit("other game", [](auto& s) { s[12] ^= 1; });
    edit("negative frame cycle", [&](auto& s) { put(s, frameCycleAt, -1); });
    for (const auto& [what, s] : bad) {
        EXPECT_FALSE(core.loadState(s)) << what;
        EXPECT_EQ(*core.saveState(), after) << what;
    }
    auto longer = state;
    longer.push_back(0);  // trailing bytes are not looked at
    EXPECT_TRUE(core.loadState(longer));
}

// The fuzz program's load over the state the core holds (loadStateOver: checked whole, of
// the RAM, VRAM and picture only the bytes in the range given copied) ends exactly where
// the whole load of the edited state does, picture shown included, and so does the load
// back over the edit, or over a frame run since; a refused edit leaves the core as it was.
TEST(MSX2Core, StateLoadedOverTheHeldOneEndsAsTheWholeLoad) {
    REQUIRE_CBIOS2();
    MSX2Core core(testCartridge(), "Test.rom", *firmware), whole(testCartridge(), "Test.rom", *firmware);
    run(core, 120);
    const auto state = *core.saveState();
    ASSERT_TRUE(core.loadState(state));
    ASSERT_TRUE(whole.loadState(state));
    const std::vector<uint32_t> picture(core.framebuffer(), core.framebuffer() + 544 * core.videoHeight());
    auto shown = [](const EmulatorCore& c) {
        return std::vector<uint32_t>(c.framebuffer(), c.framebuffer() + 544 * c.videoHeight());
    };

    const size_t ramAt = 4 + 4 + 4 + 4 + 47, vramAt = ramAt + 524288 + 32 + 3 + 4 + 8;
    StateWriter fields;
    core.machine().vdp.save(fields, false);
    const size_t pictureAt = vramAt + 0x30000 + fields.data.size(), pictureSize = core.machine().vdp.screen().size() * 4;
    const size_t heightAt = state.size() - 8;
    ASSERT_LT(pictureAt + pictureSize, heightAt);
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;  // XORed in
        bool loads;
    };
    const Case cases[] = {
        {"RAM", ramAt + 0x1000, {0xFF, 0x01}, true},
        {"VRAM", vramAt + 0x1234, {0x5A, 0x5A, 0x5A}, true},
        {"picture", pictureAt + 4 * (544 * 100 + 50) + 1, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, true},
        {"picture's end and the sound chip", pictureAt + pictureSize - 3, {1, 1, 1, 1, 1, 1}, true},
        {"height", heightAt, {(486 ^ 588) & 0xFF, (486 ^ 588) >> 8}, true},
        {"frame cycle", vramAt - 8, {0, 0, 0, 0, 0, 0, 0, 0x80}, false},
    };
    for (const Case& c : cases) {
        auto edited = state;
        for (size_t i = 0; i < c.bytes.size(); ++i) edited[c.at + i] ^= c.bytes[i];
        const size_t from = c.at, to = c.at + c.bytes.size();
        ASSERT_EQ(whole.loadState(edited), c.loads) << c.what;
        EXPECT_EQ(core.loadStateOver(edited, from, to), c.loads) << c.what;
        EXPECT_EQ(*core.saveState(), *whole.saveState()) << c.what;
        EXPECT_EQ(shown(core), shown(whole)) << c.what;
        EXPECT_TRUE(core.stateEquals(c.loads ? edited : state)) << c.what;
        ASSERT_TRUE(core.loadStateOver(state, from, to)) << c.what;
        EXPECT_EQ(*core.saveState(), state) << c.what;
        EXPECT_EQ(shown(core), picture) << c.what;
        ASSERT_TRUE(whole.loadState(state));
    }
    // The picture edit reaches what is shown.
    auto edited = state;
    edited[pictureAt + 4 * (544 * 100 + 50)] ^= 0xFF;
    ASSERT_TRUE(core.loadStateOver(edited, pictureAt + 4 * (544 * 100 + 50), pictureAt + 4 * (544 * 100 + 50) + 1));
    EXPECT_NE(shown(core), picture);
    // The load back after a frame ran, once the memories hold the state's bytes again (as
    // the fuzz program's watch puts them back): the shown picture, which the frame drew
    // over, is the state's again too.
    ASSERT_TRUE(whole.loadState(edited));
    core.runFrame();
    ASSERT_NE(shown(core), shown(whole));
    MSX2Machine& m = core.machine();
    std::memcpy(m.ram.data(), edited.data() + ramAt, m.ram.size());
    std::memcpy(m.vdp.vram().data(), edited.data() + vramAt, 0x30000);
    std::memcpy(const_cast<uint32_t*>(m.vdp.screen().data()), edited.data() + pictureAt, pictureSize);
    ASSERT_TRUE(core.loadStateOver(edited, 0, 0, /*mustLoad*/ true));
    EXPECT_EQ(*core.saveState(), edited);
    EXPECT_EQ(shown(core), shown(whole));
}

}  // namespace
}  // namespace vantile::msx
