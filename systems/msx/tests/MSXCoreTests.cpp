// The MSX core on C-BIOS: firmware and size refusals, boot picture, an "AB" cartridge
// running, key click, input mapping and save states.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/msx/MSXCore.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vantile::msx {
namespace {

// Takes a pixel count, not a byte count, and assumes the fixed 256 by 192 picture.
uint64_t coreFrameHash(const EmulatorCore& c) { return Checksums::fnv1a(c.framebuffer(), 256 * 192); }

// Does nothing unless VANTILE_DUMP_PNG is set, so ordinary runs write no files. The name is
// relative, so the picture lands in the working directory.
void coreDumpPNG(const EmulatorCore& c, const std::string& file) {
    if (!std::getenv("VANTILE_DUMP_PNG")) return;
    auto png = PNG::encode(c.framebuffer(), 256, 192);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

// Drains the audio after each frame until readAudio returns 0, so nothing is left over for the
// next capture. Samples are interleaved stereo; only the left channel is kept, scaled to -1..1.
// Many callers ignore the result and use this just to advance the machine.
std::vector<float> coreRun(EmulatorCore& c, int frames) {
    std::vector<float> left;
    std::vector<int16_t> buffer(2 * 4096);
    for (int i = 0; i < frames; ++i) {
        c.runFrame();
        int n;
        while ((n = c.readAudio(buffer.data(), 4096)) > 0)
            for (int k = 0; k < n; ++k) left.push_back(buffer[size_t(2 * k)] / 32768.0f);
    }
    return left;
}

// A file that can't be opened gives an empty vector here, not an error.
std::vector<uint8_t> coreTestCartridge(const char* which = "plain") {
    std::ifstream in(std::string(VANTILE_MSX_TESTCARTS) + "/" + which + ".rom", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Loudest of the five bins around hz, which tolerates a tone falling between bins. The bin assumes
// a transform of the next power of two: 880.8 Hz in 8192 samples is 880.8 * 8192 / 48000 = 150.3,
// so bins 148 to 152 are searched. hz must land on bin 2 or above, as the index is unsigned.
double levelAt(const std::vector<double>& db, size_t samples, double hz) {
    size_t n = 1;
    while (n < samples) n <<= 1;
    size_t bin = static_cast<size_t>(hz * double(n) / 48000.0 + 0.5);
    double best = -1e9;
    for (size_t b = bin - 2; b <= bin + 2 && b < db.size(); ++b) best = std::max(best, db[b]);
    return best;
}

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test
// itself; it also declares `firmware` in the test's scope.
#define REQUIRE_CBIOS()                                                                \
    auto firmware = MSXCore::loadFirmware();                                           \
    if (!firmware) GTEST_SKIP() << "C-BIOS is not in the build's resources (cbios)";

// Has no REQUIRE_CBIOS, so in a build without C-BIOS the two size refusals must come before the
// firmware is looked for. The sizes are one byte below 8 KB and one above 2 MB.
TEST(MSXCore, SizeAndFirmwareSentences) {
    CoreContext context;
    try {
        makeMSXCore(std::vector<uint8_t>(8191, 0xFF), "Tiny.rom", context);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Tiny.rom is too small to be an MSX cartridge.");
    }
    try {
        makeMSXCore(std::vector<uint8_t>(2097153, 0xFF), "Huge.rom", context);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Huge.rom is too large to be an MSX cartridge.");
    }
    const char* saved = std::getenv("VANTILE_RESOURCES");
    setenv("VANTILE_RESOURCES", "/nonexistent", 1);
    try {
        // 8192 bytes is an accepted size, so the refusal can only be about the firmware.
        makeMSXCore(std::vector<uint8_t>(8192, 0xFF), "Game.rom", context);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(e.description(), "C-BIOS, the MSX's BIOS, is missing from Vantile.");
    }
    if (saved) setenv("VANTILE_RESOURCES", saved, 1);
    else unsetenv("VANTILE_RESOURCES");
}

TEST(MSXCore, CBIOSBootsWithoutACartridgeHeader) {
    REQUIRE_CBIOS();
    MSXCore core(std::vector<uint8_t>(8192, 0xFF), "Empty.rom", *firmware);
    coreRun(core, 300);
    coreDumpPNG(core, "msx-cbios.png");
    // C-BIOS's own screen after its logo: "No cartridge found." (pinned after a look).
    EXPECT_EQ(coreFrameHash(core), 15448485799941038889ull);
}

TEST(MSXCore, CartridgeRunsWithToneJoystickAndClick) {
    REQUIRE_CBIOS();
    MSXCore core(coreTestCartridge(), "Test.rom", *firmware);
    EXPECT_EQ(core.machine().cartridge.mapper, CartridgeMapper::plain);
    coreRun(core, 200);  // C-BIOS shows its logo for about 130 frames before starting the cartridge
    // About 70 frames have passed since the logo, too few for this byte-sized count to wrap back
    // to 0.
    uint8_t frames = *core.achievementByte(0xE001);
    EXPECT_GT(frames, 0);
    core.setInput(0, joyUp | joyTriggerA);
    core.setInput(1, joyDown);
    coreRun(core, 2);
    // Joystick lines read low when pressed: up clears bit 0 and trigger A bit 4, so 0xFF becomes
    // 0xEE. Port 1's down would clear bit 1 as well and give 0xEC if it leaked into port 0.
    EXPECT_EQ(*core.achievementByte(0xE000), 0xEE);
    auto sound = coreRun(core, 20);
    // PSG tone frequency for period 254: 3579545 / 8128 is about 440.4 Hz.
    double expected = 3579545.0 / (32.0 * 254);
    EXPECT_NEAR(test::risingCrossingFrequency(sound, 48000), expected, expected * 0.02);

    // The click follows bit 4 of the frame count.
    bool sawOn = false, sawOff = false;
    // Bit 4 flips every 16 frames, so 40 frames are sure to show both levels.
    for (int i = 0; i < 40; ++i) {
        coreRun(core, 1);
        (core.machine().clickLevel > 0 ? sawOn : sawOff) = true;
    }
    EXPECT_TRUE(sawOn && sawOff);
}

TEST(MSXCore, EachMapperCartridgeIsRecognisedAndSwitches) {
    REQUIRE_CBIOS();
    struct Case {
        const char* cart;
        CartridgeMapper mapper;
        // For plain16 this is the header's own 'A', because a 16 KB image repeats and shows at
        // 0x8000 too.
        uint8_t signature;  // first byte that the program found at 0x8000
    } cases[] = {
        {"plain16", CartridgeMapper::plain, 'A'},       {"plain32", CartridgeMapper::plain, 0xB2},
        {"konami", CartridgeMapper::konami, 0xB5},      {"scc", CartridgeMapper::konamiSCC, 0xB5},
        {"ascii8", CartridgeMapper::ascii8, 0xB5},      {"ascii16", CartridgeMapper::ascii16, 0xB4},
        // Konami cartridges the guess can't tell: stores to 0x6000 only, a register three
        // schemes share, are ASCII 16 KB, whose switch of the code's own page loses the
        // program; a 64 KB image with no store the scan sees is plain, laid out from 0x0000
        // where the firmware finds no header. Neither program gets to store what it read.
        {"konami6000", CartridgeMapper::ascii16, 0x00},  {"konami64", CartridgeMapper::plain, 0x00},
        // SCC bank 5 at 0x6000, the other registers written through HL; ASCII 16 KB bank
        // 20 of 32.
        {"scc7000", CartridgeMapper::konamiSCC, 0xB5},  {"ascii16big", CartridgeMapper::ascii16, 0xD4},
    };
    for (const auto& c : cases) {
        // No mapper is passed in, so the core has to work it out from the image.
        MSXCore core(coreTestCartridge(c.cart), std::string(c.cart) + ".rom", *firmware);
        EXPECT_EQ(core.machine().cartridge.mapper, c.mapper) << c.cart;
        coreRun(core, 160);
        EXPECT_EQ(*core.achievementByte(0xE010), c.signature) << c.cart;
    }
}

TEST(MSXCore, SCCAndPSGMixInOneBuffer) {
    REQUIRE_CBIOS();
    MSXCore core(coreTestCartridge("scc"), "scc.rom", *firmware);
    coreRun(core, 170);
    auto sound = coreRun(core, 30);
    ASSERT_GT(sound.size(), 8192u);
    // A power of two, so levelAt's bins match the capture exactly; 30 frames give about 24,000
    // samples.
    sound.resize(8192);
    auto db = test::spectrumDb(sound);
    EXPECT_GT(levelAt(db, sound.size(), 880.8), -12.0);  // the SCC
    EXPECT_GT(levelAt(db, sound.size(), 440.4), -12.0);  // the PSG
    // 660 Hz lies midway between the two tones, so a low level here shows two separate peaks and
    // not broadband noise.
    EXPECT_LT(levelAt(db, sound.size(), 660.0), -30.0);
}

TEST(MSXCore, PadButtonsHoldKeysOnPortZeroOnly) {
    REQUIRE_CBIOS();
    MSXCore core(std::vector<uint8_t>(8192, 0xFF), "Keys.rom", *firmware);
    core.setInput(1, 1u << 14);
    // Rows are active low: 0xFF means no key of the row is held.
    EXPECT_EQ(core.machine().keyboard.rows[7], 0xFF);
    core.setInput(0, 1u << 14);
    EXPECT_EQ(core.machine().keyboard.rows[7] & 0x10, 0);  // STOP
    core.setInput(2, 0xFFFF);
    // Still 0 after both calls: bit 14 on port 0 became a key and not a joystick line, and port 2
    // does not spill into port 0.
    EXPECT_EQ(core.machine().joystick[0], 0u);
    core.keyEvent(0x00, std::nullopt, HostModifiers(1), true);
    // Bit 6 of row 2 is the A key; the modifier pulls down SHIFT, bit 0 of row 6.
    EXPECT_EQ(core.machine().keyboard.rows[2], 0xBF);
    EXPECT_EQ(core.machine().keyboard.rows[6] & 1, 0);
    core.releaseAllKeys();
    EXPECT_EQ(core.machine().keyboard.rows[2], 0xFF);
    EXPECT_FALSE(core.keepsEscapeKey());
}

TEST(MSXCore, StateReplaysAndRefusalsLeaveTheCoreUntouched) {
    REQUIRE_CBIOS();
    MSXCore core(coreTestCartridge(), "Test.rom", *firmware);
    coreRun(core, 200);
    auto state = *core.saveState();
    core.setInput(0, joyRight);
    coreRun(core, 300);
    uint64_t hash = coreFrameHash(core);
    auto after = *core.saveState();
    // setInput is not repeated after the load, so the held pad must survive loadState: the program
    // stores what it reads in RAM, and the states would differ otherwise.
    ASSERT_TRUE(core.loadState(state));
    coreRun(core, 300);
    EXPECT_EQ(coreFrameHash(core), hash);
    EXPECT_EQ(*core.saveState(), after);

    // Byte offset of the click level, 65600, with the 8-byte frame cycle 4 bytes later. A field
    // added or resized before it in the saved state must be added to this sum.
    const size_t clickAt = 4 + 3 + 4 + 4 + 47 + 65536 + 2;
    auto put = [](std::vector<uint8_t>& s, size_t at, uint64_t v, int bytes) {
        // Little-endian, lowest byte first: 119473 (0x1D2B1) is stored as B1 D2 01 and then zeros.
        for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    auto edit = [&](const char* what, auto change) {
        bad.emplace_back(what, state);
        change(bad.back().second);
    };
    edit("truncated", [](auto& s) { s.pop_back(); });
    // Unlike the MSX2 core, which ignores trailing bytes, this one refuses even a single extra
    // byte.
    edit("too long", [](auto& s) { s.push_back(0); });
    edit("other game", [](auto& s) { s[11] ^= 1; });
    edit("click level 0.05", [&](auto& s) { put(s, clickAt, std::bit_cast<uint32_t>(0.05f), 4); });
    edit("negative frame cycle", [&](auto& s) { put(s, clickAt + 4, uint64_t(-1), 8); });
    // One cycle more than two frames of 59,736.
    edit("frame cycle 119,473", [&](auto& s) { put(s, clickAt + 4, 119473, 8); });
    {
        auto same = state;
        put(same, clickAt + 4, 0, 8);
        EXPECT_TRUE(core.loadState(same));  // the offsets are right
        // The load above succeeded and changed the core, so `after` is put back for the
        // comparisons below.
        ASSERT_TRUE(core.loadState(after));
    }
    for (const auto& [what, s] : bad) {
        EXPECT_FALSE(core.loadState(s)) << what;
        // Catches a load that had already changed some fields before it refused.
        EXPECT_EQ(*core.saveState(), after) << what;
    }
}

}  // namespace
}  // namespace vantile::msx
