// The core and its factory: the boot ROM search and its sentences, headers for bare images,
// rotation, buttons, frame pacing, the EEPROM battery, saved states, and two cores at once.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vantile::lynx {
namespace {

std::string factoryError(const std::vector<uint8_t>& rom, const CoreContext& context) {
    try {
        makeLynxCore(rom, "game.lyx", context);  // a bare image: a .lnx starts with its header
    } catch (const EmulatorError& e) {
        return e.what();
    }
    return "";
}

const std::string needs =
    "The Atari Lynx needs its boot ROM, lynxboot.img (or the set lynx.zip). Choose the folder it is in in Settings ▸ BIOS.";
const std::string wrong =
    "The Atari Lynx's boot ROM in the BIOS folder is not the right one (lynxboot.img, CRC 0D973C9D). Choose the folder "
    "with the right one in Settings ▸ BIOS.";

std::vector<uint8_t> zipOf(const std::string& name, const std::vector<uint8_t>& data) {
    return vantile::testing::buildZip({{name, data, false}}).bytes;
}

// A RAM program (BS93 header, loaded at 0x0400) that powers the Lynx down and loops.
std::vector<uint8_t> powerDownProgram() {
    const uint8_t code[] = {0x9C, 0x87, 0xFD,  // stz SYSCTL1: power down
                            0x80, 0xFB};       // bra back
    std::vector<uint8_t> image = {0x80, 0x08, 0x04, 0x00, 0x00, 0x00, 'B', 'S', '9', '3'};
    image.insert(image.end(), std::begin(code), std::end(code));
    image[4] = uint8_t(image.size() >> 8);
    image[5] = uint8_t(image.size());
    return image;
}

// A program that powers the Lynx down (SYSCTL1 bit 1 clear) leaves it off until a reset:
// halted, not restarted within the frame (where each restart powered it down again, and
// the frame's clock, put back by every reset, never reached its end).
TEST(LynxCore, PowerDownHaltsUntilReset) {
    auto core = testing::coreFor(powerDownProgram());
    LynxSystem& system = *core->host().lynx;
    core->runFrame();
    EXPECT_EQ(system.gSystemHalt, 1u);
    const uint32_t clock = system.gSystemCycleCount;
    core->runFrame();
    EXPECT_EQ(system.gSystemCycleCount, clock);  // off: nothing runs
    core->reset();
    EXPECT_EQ(system.gSystemHalt, 0u);
    core->runFrame();
    EXPECT_EQ(system.gSystemHalt, 1u);  // the program runs again, and powers down again
}

TEST(LynxCore, BootROMSearch) {
    const auto boot = testing::standInBootROM();
    auto longer = boot;
    longer.resize(600, 0x11);
    auto shorter = boot;
    shorter.resize(511);
    const std::vector<uint8_t> game(1024, 0);
    struct Case {
        const char* what;
        std::map<std::string, std::vector<uint8_t>> files;
        std::string error;
    };
    const Case cases[] = {
        {"image of 512", {{"lynxboot.img", boot}}, ""},
        {"image of 600: its first 512", {{"lynxboot.img", longer}}, ""},
        {"image of 511, no set", {{"lynxboot.img", shorter}}, needs},
        {"image of 511, then the set", {{"lynxboot.img", shorter}, {"lynx.zip", zipOf("lynx.bin", boot)}}, ""},
        {"lynx.bin in a folder of the set", {{"lynx.zip", zipOf("bios/lynx.bin", boot)}}, ""},
        {"set without lynx.bin", {{"lynx.zip", zipOf("other.bin", boot)}}, needs},
        {"set that is not a zip", {{"lynx.zip", std::vector<uint8_t>(100, 7)}}, needs},
        {"nothing", {}, needs},
        {"another CRC", {{"lynxboot.img", std::vector<uint8_t>(512, 0)}}, wrong},
    };
    for (const auto& c : cases) EXPECT_EQ(factoryError(game, testing::contextWith(c.files)), c.error) << c.what;
}

TEST(LynxCore, BareImagesGetAHeaderAndRotation) {
    int rotation = -1;
    const std::vector<uint8_t> klax(256 * 1024, 0x42);
    auto out = LynxCore::prepareImage(klax, "Klax (USA)", rotation);
    EXPECT_EQ(rotation, 1);
    ASSERT_EQ(out.size(), klax.size() + 64);
    EXPECT_EQ(std::memcmp(out.data(), "LYNX", 4), 0);
    EXPECT_EQ(out[4], 0x00);
    EXPECT_EQ(out[5], 0x04);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 10)), "Klax (USA)");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 42)), "Vantile");
    EXPECT_EQ(out[58], 1);
    auto core = testing::coreFor(klax, "Klax (USA).lyx");
    EXPECT_EQ(core->videoWidth(), 102);
    EXPECT_EQ(core->videoHeight(), 160);
    EXPECT_EQ(core->title(), "Klax (USA)");

    struct Case {
        size_t size;
        const char* title;
        int rotation;
        size_t handed;  // bytes handed to the machine
    };
    const Case cases[] = {
        {96 * 1024, "Klax", 0, 96 * 1024},             // not a multiple of 64 KiB: as it is
        {128 * 1024, "Lexis (USA)", 2, 64 + 128 * 1024},
        {192 * 1024, "Raiden", 2, 64 + 256 * 1024},    // padded up to a bank of 1,024-byte pages
        {448 * 1024, "x", 0, 64 + 512 * 1024},
        {3, "Klax", 0, 3},
    };
    for (const auto& c : cases) {
        const auto bytes = LynxCore::prepareImage(std::vector<uint8_t>(c.size, 1), c.title, rotation);
        EXPECT_EQ(rotation, c.rotation) << c.size;
        EXPECT_EQ(bytes.size(), c.handed) << c.size;
        if (bytes.size() > c.size) {
            LynxHost host;
            const auto boot = testing::standInBootROM();
            ASSERT_EQ(lynxhost_open(&host, bytes.data(), uint32_t(bytes.size()), boot.data(), 512, rotation), 0);
            EXPECT_TRUE(host.lynx->cart->validLayout()) << c.size;
            EXPECT_EQ(bytes[bytes.size() - 1], c.size == 192 * 1024 || c.size == 448 * 1024 ? 0xFF : 1);
        }
    }
    std::vector<uint8_t> header(64, 0);
    std::memcpy(header.data(), "LYNX", 4);
    header[58] = 3;
    LynxCore::prepareImage(header, "Klax", rotation);
    EXPECT_EQ(rotation, 0);
    header[58] = 2;
    LynxCore::prepareImage(header, "x", rotation);
    EXPECT_EQ(rotation, 2);
    header.resize(58);
    LynxCore::prepareImage(header, "x", rotation);
    EXPECT_EQ(rotation, 0);
}

TEST(LynxCore, ButtonsFollowTheRotation) {
    EXPECT_EQ(LynxCore::buttonWord(1u << 3, 0), 0x20u);  // Right
    EXPECT_EQ(LynxCore::buttonWord(1u << 3, 1), 0x40u);
    EXPECT_EQ(LynxCore::buttonWord(1u << 3, 2), 0x80u);
    EXPECT_EQ(LynxCore::buttonWord(1u << 0, 1), 0x10u);  // Up
    EXPECT_EQ(LynxCore::buttonWord(0x1F0, 0), 0x10Fu);   // A, B, Option 1, Option 2, Pause
    EXPECT_EQ(LynxCore::buttonWord(0x600, 0), 0u);       // the turbo bits are not read
    auto core = testing::coreFor(testing::program("math"));
    core->setInput(1, 0xFF);
    core->setInput(0, 0x10);
    core->setInput(1, 0x20);  // ignored
    LynxSystem& s = *core->host().lynx;
    EXPECT_EQ(s.suzy->peek(0xFCB0), 0x01);
}

TEST(LynxCore, SeventyFiveFramesAreSixteenMillionClocks) {
    auto core = testing::coreFor(testing::program("audio"));
    uint64_t total = 0;
    const uint32_t before = core->host().lynx->gSystemCycleCount;
    for (int f = 0; f < 75; ++f) {
        core->runFrame();
        total += core->lastBudget();
    }
    EXPECT_EQ(total, 16000000u);
    // The run overruns its budget by at most an instruction or a timer skip.
    const uint32_t ran = core->host().lynx->gSystemCycleCount - before;
    EXPECT_GE(ran, 16000000u);
    EXPECT_LT(ran, 16000000u + 75 * 800);
}

TEST(LynxCore, BatteryIsTheEEPROM) {
    std::vector<uint8_t> cart(64 + 65536, 0);
    std::memcpy(cart.data(), "LYNX", 4);
    cart[5] = 1;  // 256-byte pages
    cart[8] = 1;
    cart[60] = 1;  // 128-byte EEPROM
    auto core = testing::coreFor(cart, "save.lnx");
    ASSERT_TRUE(core->batteryRAM().has_value());
    EXPECT_EQ(core->batteryRAM()->size(), 128u);
    std::vector<uint8_t> stored(200);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = uint8_t(i);
    core->setBatteryRAM(stored);
    EXPECT_EQ(*core->batteryRAM(), std::vector<uint8_t>(stored.begin(), stored.begin() + 128));

    auto none = testing::coreFor(testing::program("math"));
    EXPECT_FALSE(none->batteryRAM().has_value());
    none->setBatteryRAM(stored);
    EXPECT_FALSE(none->batteryRAM().has_value());
}

// A hash of what the player sees and hears over some frames.
uint64_t playHash(LynxCore& core, int frames) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    std::vector<int16_t> sound(4096);
    for (int f = 0; f < frames; ++f) {
        core.setInput(0, (f / 20) % 2 ? 0x18 : 0x01);
        core.runFrame();
        for (int i = 0; i < core.videoWidth() * core.videoHeight(); ++i) mix(core.framebuffer()[i]);
        const int n = core.readAudio(sound.data(), 2048);
        for (int i = 0; i < 2 * n; ++i) mix(uint16_t(sound[size_t(i)]));
    }
    return h;
}

TEST(LynxCore, StateRoundTripReplaysTheSameFrames) {
    auto core = testing::coreFor(testing::program("sprites"));
    for (int f = 0; f < 30; ++f) core->runFrame();
    const auto state = core->saveState();
    ASSERT_TRUE(state);
    std::vector<int16_t> drain(8192);
    while (core->readAudio(drain.data(), 4096) > 0) {
    }
    const uint64_t h = playHash(*core, 300);
    ASSERT_TRUE(core->loadState(*state));
    EXPECT_EQ(playHash(*core, 300), h);
    EXPECT_EQ(core->saveState()->size(), state->size());
}

// States of the first version (the machine's record as a block behind its byte count), kept
// as a fixture: the sprites program 90 frames in, and a cartridge with a 128-byte EEPROM
// stopped inside the WRITE of the eeprom program, 14 bits into the command.
std::map<std::string, std::vector<uint8_t>> firstVersionStates() {
    const auto zip = testing::readFile(std::filesystem::path(VANTILE_LYNX_FIXTURES) / "lynx-v1-states.zip");
    return ROMLoader::zipContents(zip);
}
std::vector<uint8_t> eepromCartridge() {
    std::vector<uint8_t> c(64 + 65536);
    std::memcpy(c.data(), "LYNX", 4);
    c[5] = 1, c[8] = 1, c[60] = 1;
    for (size_t i = 64; i < c.size(); ++i) c[i] = uint8_t((i - 64) * 13 + ((i - 64) >> 11) * 5);
    return c;
}

TEST(LynxCore, FirstVersionStatesStillLoadAndPlayOn) {
    const auto states = firstVersionStates();
    ASSERT_EQ(states.count("sprites-v1.state"), 1u);
    ASSERT_EQ(states.count("eeprom-v1.state"), 1u);
    const auto& sprites = states.at("sprites-v1.state");
    // The hash the first version's own core gave over the 60 frames after saving it.
    const uint64_t played = 0xba43774f807cd2fbull;
    auto core = testing::coreFor(testing::program("sprites"));
    ASSERT_TRUE(core->loadState(sprites));
    const auto now = core->saveState();
    EXPECT_EQ(playHash(*core, 60), played);
    // Saved again in the current version, it plays the same on a fresh core.
    auto fresh = testing::coreFor(testing::program("sprites"));
    ASSERT_TRUE(fresh->loadState(*now));
    EXPECT_EQ(playHash(*fresh, 60), played);

    // The EEPROM's command goes on where it stopped: the word is stored and read back.
    auto cart = testing::coreFor(eepromCartridge(), "eeprom.lnx");
    ASSERT_TRUE(cart->loadState(states.at("eeprom-v1.state")));
    uint8_t* ram = cart->host().lynx->ramPointer();
    for (int f = 0; f < 60 && ram[0x3F0] != 0xA5; ++f) cart->runFrame();
    ASSERT_EQ(ram[0x3F0], 0xA5);
    EXPECT_EQ(ram[0x300], 0x12);
    EXPECT_EQ(ram[0x301], 0x34);
    EXPECT_EQ(ram[0x302], 0x00);
    EXPECT_EQ((*cart->batteryRAM())[10], 0x34);
    EXPECT_EQ((*cart->batteryRAM())[11], 0x12);

    // A first-version state refused part way leaves the core as it was: its block cut
    // short, its size past the end, or its EEPROM phase out of range.
    const auto before = *core->saveState();
    auto cut = sprites;
    for (int i = 0; i < 4; ++i) cut[20 + size_t(i)] = 0x20;  // 0x20202020 bytes
    auto shortBlock = sprites;
    const uint32_t size = uint32_t(sprites[20]) | uint32_t(sprites[21]) << 8 | uint32_t(sprites[22]) << 16 |
                          uint32_t(sprites[23]) << 24;
    for (int i = 0; i < 4; ++i) shortBlock[20 + size_t(i)] = uint8_t((size - 40) >> (8 * i));
    auto badPhase = sprites;
    badPhase[24 + size - 6 * 4] = 9;
    for (const auto* bad : {&cut, &shortBlock, &badPhase}) {
        EXPECT_FALSE(core->loadState(*bad));
        EXPECT_EQ(*core->saveState(), before);
    }
}

// A RAM program restarts on a reset after a state is loaded, or refused and read back.
TEST(LynxCore, ResetAfterALoadRestartsTheProgram) {
    auto core = testing::coreFor(powerDownProgram());
    LynxSystem& system = *core->host().lynx;
    const auto state = *core->saveState();
    const std::vector<uint8_t> cut(state.begin(), state.end() - 1);
    struct {
        const char* name;
        const std::vector<uint8_t>& load;
        bool accepted;
    } cases[] = {{"loaded", state, true}, {"refused", cut, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core->loadState(c.load), c.accepted);
        core->reset();
        core->runFrame();
        EXPECT_EQ(system.gSystemHalt, 1u);  // the program ran from its start and powered down
    }
}

// RAM programs have no cartridge: a state names its program by the program's CRC-32, so
// one program's state is refused by another; one saved with 0 there (as states were before)
// still loads.
TEST(LynxCore, ProgramStatesNameTheirProgram) {
    auto timers = testing::coreFor(testing::program("timers"));
    auto math = testing::coreFor(testing::program("math"));
    timers->runFrame();
    const auto timersState = *timers->saveState();
    const auto mathBefore = *math->saveState();
    EXPECT_FALSE(math->loadState(timersState));
    EXPECT_EQ(*math->saveState(), mathBefore);
    auto unnamed = timersState;
    const size_t crcAt = 20 + 4;  // the wrapper, then "LYS3"
    uint32_t crc = 0;
    for (int i = 0; i < 4; ++i) crc |= uint32_t(unnamed[crcAt + size_t(i)]) << (8 * i);
    EXPECT_EQ(crc, Checksums::crc32(testing::program("timers")));
    std::fill_n(unnamed.begin() + std::ptrdiff_t(crcAt), 4, uint8_t{0});
    EXPECT_TRUE(timers->loadState(unnamed));
    EXPECT_TRUE(timers->loadState(timersState));
}

TEST(LynxCore, HostileStatesAreRefusedAndChangeNothing) {
    auto core = testing::coreFor(testing::program("timers"));
    for (int f = 0; f < 10; ++f) core->runFrame();
    const auto good = *core->saveState();
    for (int f = 0; f < 5; ++f) core->runFrame();
    const auto before = *core->saveState();
    ASSERT_NE(good, before);

    // Offsets inside the machine's record (after the 20-byte wrapper), and its length.
    const size_t snap = 20;
    StateWriter recordOnly;
    ASSERT_TRUE(lynxhost_save_state(&core->host(), recordOnly));
    const size_t record = recordOnly.data.size();
    auto word = [&](std::vector<uint8_t>& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[snap + at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto readWord = [&](const std::vector<uint8_t>& s, size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(s[snap + at + size_t(i)]) << (8 * i);
        return v;
    };
    // The system words follow "LYS3", the CRC, the 23-byte tag and the carried word.
    const size_t words = 4 + 4 + 23 + 4;
    const uint32_t clock = readWord(good, words);
    // The cartridge block follows the memory map's; its RAM flag is set (no bank 1), then the mask.
    const size_t cartTag = words + 17 * 4 + 23 + 16;
    const size_t cartMask = cartTag + 21 + 12 * 4;
    // Mikey's timers follow its tag and 27 words (display address, reserved, status and
    // mask, the palette, I/O and display control); each is eleven words, its count the fifth.
    const char mikeyTag[] = "MikeyChip::ContextSave";
    const auto mikey = std::search(good.begin(), good.end(), mikeyTag, mikeyTag + 22);
    ASSERT_NE(mikey, good.end());
    const size_t timers = size_t(mikey - good.begin()) - snap + 22 + 27 * 4;
    for (size_t t = 0; t < 8; ++t) {  // the words found are timers': reload, the two enable bits, select, count
        EXPECT_LE(readWord(good, timers + t * 44), 0xFFu);
        EXPECT_EQ((readWord(good, timers + t * 44 + 4) | readWord(good, timers + t * 44 + 8)) & ~0x18u, 0u);
        EXPECT_LE(readWord(good, timers + t * 44 + 12), 7u);
        EXPECT_LE(readWord(good, timers + t * 44 + 16), 0xFFu);
    }

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    const Case cases[] = {
        {"version 3", [](auto& s) { s[8] = 3; }},
        {"other tag", [](auto& s) { s[4] = 'X'; }},
        {"snapshot cut inside an item", [&](auto& s) {
             const size_t end = snap + record;
             s.erase(s.begin() + std::ptrdiff_t(end - 3), s.begin() + std::ptrdiff_t(end));
         }},
        {"pictures cut", [](auto& s) { s.resize(s.size() - 100); }},
        {"cut wrapper", [](auto& s) { s.resize(30); }},
        {"magic", [&](auto& s) { s[snap] = 'Q'; }},
        {"other cartridge", [&](auto& s) { s[snap + 4] ^= 1; }},
        {"timer event far away", [&](auto& s) { word(s, words + 4, clock + 0x40000000); }},
        {"sound frame start in the future", [&](auto& s) { word(s, words + 16 * 4, clock + 5000); }},
        {"wake-up far away", [&](auto& s) { word(s, words + 8, clock - 0x50000000); }},
        {"cartridge RAM mask 0xFFFFFFFF", [&](auto& s) { word(s, cartMask, 0xFFFFFFFF); }},
        {"cartridge RAM mask not a page size", [&](auto& s) { word(s, cartMask, 0x2FFFF); }},
        {"remainder", [](auto& s) { s[12] = 80; }},
        {"timer 0 count past its eight bits", [&](auto& s) { word(s, timers + 4 * 4, 0x7FFFFFFF); }},
        {"timer 7 count past its eight bits", [&](auto& s) { word(s, timers + 7 * 44 + 4 * 4, 0x100); }},
        {"timer 3 count far below zero", [&](auto& s) { word(s, timers + 3 * 44 + 4 * 4, 0x80000000u); }},
    };
    ASSERT_EQ(std::memcmp(good.data() + snap + cartTag, "LynxCart::ContextSave", 21), 0);
    for (const auto& c : cases) {
        auto bad = good;
        c.edit(bad);
        EXPECT_FALSE(core->loadState(bad)) << c.what;
        EXPECT_EQ(*core->saveState(), before) << c.what;
    }
    // The EEPROM block sits at the end: state, bit counts and address.
    const size_t eepromWords = snap + record - 9 * 4;
    const struct {
        const char* what;
        size_t word;
        uint32_t value;
    } eeprom[] = {{"EEPROM state", 3, 7}, {"EEPROM bit count", 2, 40}, {"EEPROM address", 5, 0x1000}, {"read bits", 7, 99}};
    for (const auto& e : eeprom) {
        auto bad = good;
        for (int i = 0; i < 4; ++i) bad[eepromWords + e.word * 4 + size_t(i)] = uint8_t(e.value >> (8 * i));
        EXPECT_FALSE(core->loadState(bad)) << e.what;
        EXPECT_EQ(*core->saveState(), before) << e.what;
    }
    EXPECT_TRUE(core->loadState(good));
}

TEST(LynxCore, TwoCoresRunTheirOwnPrograms) {
    auto alone = testing::coreFor(testing::program("sprites"));
    const uint64_t expected = playHash(*alone, 60);
    alone.reset();
    auto first = testing::coreFor(testing::program("sprites"));
    auto second = testing::coreFor(testing::program("math"));
    for (int f = 0; f < 10; ++f) second->runFrame();
    EXPECT_EQ(playHash(*first, 60), expected);
    second.reset();
    first->runFrame();
    EXPECT_EQ(first->host().lynx->ramPointer()[0x3F0], 0xA5);
}

}  // namespace
}  // namespace vantile::lynx
