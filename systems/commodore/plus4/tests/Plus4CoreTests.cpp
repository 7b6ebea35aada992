// The Plus/4 core on the project's own ROMs: media and their refusals, PAL/NTSC tags,
// starting programs and tapes (with the Commodore key at the tape-found wait), the
// console buttons, states and the demo's picture and tune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/commodore/plus4/Plus4Core.hpp"

using namespace vantile;
using namespace vantile::plus4;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

CoreContext standInROMs() {
    CoreContext c;
    c.system = BuiltInSystem::plus4;
    c.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        auto p = std::filesystem::path(VANTILE_PLUS4_FIRMWARE) / names.front();
        if (!std::filesystem::exists(p)) return std::nullopt;
        return readFile(p);
    };
    return c;
}

std::vector<uint8_t> autostartPRG() { return readFile(std::filesystem::path(VANTILE_PLUS4_PROGRAMS) / "autostart.prg"); }

std::string row(Plus4& m, int r) {
    std::string s;
    for (int c = 0; c < 40; ++c) {
        uint8_t code = m.ram[0x0C00 + r * 40 + c];
        s += code == 0 ? '@' : code < 27 ? char('A' + code - 1) : code < 64 ? char(code) : '#';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool onScreen(Plus4& m, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (row(m, r) == text) return true;
    return false;
}

std::string screen(Plus4& m) {
    std::string s;
    for (int r = 0; r < 25; ++r) s += row(m, r) + "\n";
    return s;
}

uint32_t frameHash(Plus4Core& core) {
    return Checksums::crc32(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                 reinterpret_cast<const uint8_t*>(core.framebuffer()) +
                                                     core.videoWidth() * core.videoHeight() * 4));
}

// A tape in the stand-in KERNAL's own pulse code: leader, a long pulse, the start and
// end address, the bytes (bits low first, short 0 and long 1), then a short tail.
std::vector<uint8_t> ownTape(uint16_t start, const std::vector<uint8_t>& bytes, uint8_t standard = 0) {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    f[14] = standard;
    f.insert(f.end(), 64, 0x30);
    f.push_back(0x60);
    uint16_t end = static_cast<uint16_t>(start + bytes.size());
    std::vector<uint8_t> all = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                                static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)};
    all.insert(all.end(), bytes.begin(), bytes.end());
    for (uint8_t b : all)
        for (int bit = 0; bit < 8; ++bit) f.push_back((b >> bit) & 1 ? 0x60 : 0x30);
    f.insert(f.end(), 8, 0x30);
    uint32_t length = static_cast<uint32_t>(f.size() - 20);
    for (int i = 0; i < 4; ++i) f[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return f;
}

void run(Plus4Core& core, int frames) {
    for (int f = 0; f < frames; ++f) core.runFrame();
}

}  // namespace

TEST(Plus4Core, BootsToREADYOnBothStandards) {
    for (const char* name : {"game.prg", "game (USA).prg"}) {
        Plus4Core core(autostartPRG(), name, standInROMs());
        core.fastForwardFrames = 0;
        auto& m = core.machine();
        for (int f = 0; f < 30; ++f) core.runFrame();
        EXPECT_TRUE(onScreen(m, "READY.")) << screen(m);
    }
}

TEST(Plus4Core, StartsProgramsAndTapesTable) {
    auto prg = autostartPRG();
    ASSERT_GT(prg.size(), 10u);
    std::vector<uint8_t> body(prg.begin() + 2, prg.end());
    // SYS for machine code elsewhere: inc $3000, rts at $2000.
    std::vector<uint8_t> sysPRG = {0x00, 0x20, 0xEE, 0x00, 0x30, 0x60};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* shown;
        Plus4Core::Kind kind;
    };
    const Case cases[] = {
        {"hello.prg", prg, "HELLO", Plus4Core::Kind::program},
        {"hello (NTSC).prg", prg, "HELLO", Plus4Core::Kind::program},
        {"code.prg", sysPRG, "SYS8192", Plus4Core::Kind::program},
        {"hello.tap", ownTape(0x1001, body), "HELLO", Plus4Core::Kind::tape},
        {"hello (USA).tap", ownTape(0x1001, body), "HELLO", Plus4Core::Kind::tape},
    };
    for (const auto& c : cases) {
        Plus4Core core(c.file, c.name, standInROMs());
        core.fastForwardFrames = 50;
        EXPECT_EQ(core.kind(), c.kind) << c.name;
        auto& m = core.machine();
        bool waited = false;
        for (int f = 0; f < 150; ++f) {
            core.runFrame();
            waited = waited || Plus4Core::inFoundWait(m);
        }
        EXPECT_EQ(m.ram[0x3000], 1) << c.name << "\n" << screen(m);
        EXPECT_TRUE(onScreen(m, c.shown)) << c.name << "\n" << screen(m);
        EXPECT_EQ(core.start(), Plus4Core::Start::typed);
        if (c.kind == Plus4Core::Kind::tape) {
            EXPECT_TRUE(onScreen(m, "FOUND")) << screen(m);
            EXPECT_TRUE(waited) << "the KERNAL waited for the Commodore key";
            EXPECT_FALSE(m.activeTape()->motor) << "the stand-in stops the motor after the block";
            EXPECT_GT(core.framesSincePower(), 150) << "frames ran fast while the motor ran";
        }
    }
}

TEST(Plus4Core, DemoPictureJoystickAndTune) {
    auto demo = readFile(VANTILE_PLUS4_DEMO);
    ASSERT_GT(demo.size(), 100u);
    struct Case {
        const char* name;
        uint32_t hash;
    };
    for (const Case& c : {Case{"vantile-demo-plus4.prg", 1231033231u}, Case{"vantile-demo-plus4 (USA).prg", 4123276143u}}) {
        Plus4Core core(demo, c.name, standInROMs());
        auto& m = core.machine();
        // Voice 1's first note $307 and voice 2's $207: single clock / 8 / (1023 - value).
        const double single = m.ted.clock / 2;
        const double melodyHz = single / 8 / (1023 - 0x307), bassHz = single / 8 / (1023 - 0x207);
        std::vector<int16_t> sound(8192 * 2), first;
        for (int f = 0; f < 300; ++f) {
            core.runFrame();
            int n = core.readAudio(sound.data(), 8192);
            if (m.ted.regs[14] == 0x07 && (m.ted.regs[18] & 3) == 3 && m.ted.regs[15] == 0x07)
                first.insert(first.end(), sound.begin(), sound.begin() + n * 2);
        }
        if (std::getenv("PLUS4_DEMO_PNG")) {
            auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
            std::ofstream(std::string(std::getenv("PLUS4_DEMO_PNG")) + c.name + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        EXPECT_EQ(frameHash(core), c.hash) << c.name;
        ASSERT_GT(first.size(), 4000u) << c.name;
        for (double hz : {melodyHz, bassHz}) {
            // The frames are pieces of several notes, so the peak is judged against its
            // neighbours a major third away on either side.
            double at = test::goertzelPower(first, hz);
            EXPECT_GT(at, 5 * test::goertzelPower(first, hz * 0.8)) << c.name << " " << hz;
            EXPECT_GT(at, 5 * test::goertzelPower(first, hz * 1.25)) << c.name << " " << hz;
        }
        int16_t low = 0, high = 0;
        for (int16_t s : first) {
            low = std::min(low, s);
            high = std::max(high, s);
        }
        EXPECT_GT(high - low, 4000) << c.name;
        uint8_t x = m.ram[0xD8], y = m.ram[0xD9];
        // Player 1 (joystick 2) moves the ball right and up, a step every fourth frame.
        core.setInput(0, 8 | 1);
        run(core, 16);
        core.setInput(0, 0);
        run(core, 4);
        EXPECT_EQ(m.ram[0xD8], x + 4) << c.name;
        EXPECT_EQ(m.ram[0xD9], y - 4) << c.name;
        // Fire turns the border red.
        core.setInput(0, 16);
        run(core, 2);
        EXPECT_EQ(m.ted.regs[25], 0x32) << c.name;
    }
}
