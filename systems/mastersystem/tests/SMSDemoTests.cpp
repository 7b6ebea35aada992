// The bundled demo on both consoles, through the core: picture, sound, pad, pause,
// battery RAM and save states.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/mastersystem/SMSCore.hpp"
#include "systems/mastersystem/tests/SMSTestImages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace vantile::sms {
namespace {

using testing::image;
using testing::readFile;

// Demo work RAM, as achievement addresses. The demo needs about 12 frames to start.
constexpr uint32_t frameCountAt = 0x100, pausedAt = 0x101, spriteXAt = 0x102, spriteYAt = 0x103;

uint64_t frameHash(const EmulatorCore& core) {
    return Checksums::fnv1a(core.framebuffer(), int64_t(core.videoWidth()) * core.videoHeight());
}

// VANTILE_DUMP_PNG=1 writes the picture next to the test for a look.
void dumpPNG(const EmulatorCore& core, const std::string& file) {
    if (!std::getenv("VANTILE_DUMP_PNG")) return;
    auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

std::unique_ptr<SMSCore> demo(BuiltInSystem system, const char* name = nullptr) {
    bool gg = system == BuiltInSystem::gamegear;
    return std::make_unique<SMSCore>(readFile(gg ? VANTILE_GG_DEMO : VANTILE_SMS_DEMO),
                                              name ? name : (gg ? "vantile-demo.gg" : "vantile-demo.sms"), system);
}

// Runs frames and returns the sound as left and right sample lists.
std::pair<std::vector<float>, std::vector<float>> run(EmulatorCore& core, int frames) {
    std::vector<float> left, right;
    std::vector<int16_t> buffer(2 * 4096);
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        int n;
        while ((n = core.readAudio(buffer.data(), 4096)) > 0)
            for (int k = 0; k < n; ++k) {
                left.push_back(buffer[size_t(2 * k)] / 32768.0f);
                right.push_back(buffer[size_t(2 * k + 1)] / 32768.0f);
            }
    }
    return {left, right};
}

float peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
}

TEST(SMSDemo, PicturesPinnedAfterALook) {
    struct Case {
        BuiltInSystem system;
        int width, height;
        uint64_t hash;
        const char* png;
    } cases[] = {
        {BuiltInSystem::mastersystem, 256, 192, 0xd3f2c8e5efbee941ull, "sms-demo.png"},
        {BuiltInSystem::gamegear, 160, 144, 0x38ed1d63c8198986ull, "gg-demo.png"},
    };
    for (const auto& c : cases) {
        auto core = demo(c.system);
        run(*core, 120);
        dumpPNG(*core, c.png);
        EXPECT_EQ(core->videoWidth(), c.width);
        EXPECT_EQ(core->videoHeight(), c.height);
        EXPECT_EQ(frameHash(*core), c.hash) << std::hex << frameHash(*core);
    }
}

TEST(SMSDemo, TuneStartsAt440HzAndGameGearSendsItLeft) {
    auto sms = demo(BuiltInSystem::mastersystem);
    run(*sms, 4);
    auto [left, right] = run(*sms, 20);
    double period254 = 3579545.0 / (32.0 * 254);
    EXPECT_NEAR(test::risingCrossingFrequency(left, 48000), period254, period254 * 0.01);
    EXPECT_EQ(left, right);

    auto gg = demo(BuiltInSystem::gamegear);
    run(*gg, 4);
    auto [ggLeft, ggRight] = run(*gg, 20);
    EXPECT_NEAR(test::risingCrossingFrequency(ggLeft, 48000), period254, period254 * 0.01);
    EXPECT_GT(peak(ggLeft), 0.05f);
    EXPECT_LT(peak(ggRight), 0.001f);
}

TEST(SMSDemo, PadMovesTheSprite) {
    auto core = demo(BuiltInSystem::mastersystem);
    run(*core, 30);
    uint8_t x = *core->achievementByte(spriteXAt), y = *core->achievementByte(spriteYAt);
    core->setInput(0, padRight | padDown);
    run(*core, 10);
    EXPECT_EQ(*core->achievementByte(spriteXAt), x + 10);
    EXPECT_EQ(*core->achievementByte(spriteYAt), y + 10);
}

TEST(SMSDemo, PauseButtonRaisesNMIOnMasterSystemAndStartOnlyInMasterSystemMode) {
    auto sms = demo(BuiltInSystem::mastersystem);
    run(*sms, 30);
    sms->setInput(2, 1);  // console port: pause
    run(*sms, 2);
    EXPECT_EQ(*sms->achievementByte(pausedAt), 1);
    uint8_t frozen = *sms->achievementByte(frameCountAt);
    sms->setInput(2, 0);
    run(*sms, 10);
    EXPECT_EQ(*sms->achievementByte(frameCountAt), frozen);
    sms->setInput(2, 1);
    run(*sms, 10);
    EXPECT_GT(*sms->achievementByte(frameCountAt), frozen);

    // Game Gear mode: start is read on port 0x00 (the demo turns the backdrop red).
    auto gg = demo(BuiltInSystem::gamegear);
    run(*gg, 30);
    gg->setInput(0, padStart);
    run(*gg, 2);
    EXPECT_EQ(*gg->achievementByte(pausedAt), 0);
    EXPECT_EQ(gg->machine().vdp.regs[7], 1);

    // The same program as a Master System game on the Game Gear: start is pause.
    auto smsMode = demo(BuiltInSystem::gamegear, "vantile-demo.sms");
    run(*smsMode, 30);
    smsMode->setInput(0, padStart);
    run(*smsMode, 2);
    EXPECT_EQ(*smsMode->achievementByte(pausedAt), 1);
}

TEST(SMSDemo, BatteryRAMAndResetKeepIt) {
    auto core = demo(BuiltInSystem::mastersystem);
    EXPECT_FALSE(core->batteryRAM().has_value());
    core->setBatteryRAM(std::vector<uint8_t>{5});
    run(*core, 30);  // past the start-up
    auto saved = core->batteryRAM();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 32768u);
    EXPECT_EQ((*saved)[0], 6);  // the demo counts its boots in cartridge RAM
    EXPECT_EQ(*core->achievementByte(0x2000), 6);
    EXPECT_FALSE(core->achievementByte(0xA000).has_value());
    core->reset();
    run(*core, 30);
    EXPECT_EQ((*core->batteryRAM())[0], 7);

    SMSCore codemasters([] {
        auto rom = image(0x10000);
        rom[0x7FE6] = 0x34, rom[0x7FE7] = 0x12, rom[0x7FE8] = 0xCC, rom[0x7FE9] = 0xED;
        return rom;
    }(), "Codemasters.sms", BuiltInSystem::mastersystem);
    codemasters.machine().write(0x4000, 0x80);
    codemasters.machine().write(0xA000, 0x99);
    ASSERT_TRUE(codemasters.batteryRAM().has_value());
    EXPECT_EQ(codemasters.batteryRAM()->size(), 8192u);
    EXPECT_EQ((*codemasters.batteryRAM())[0], 0x99);
}

// A reset puts the picture chip back as a new core has it (a new machine takes its chip
// as built, a reset clears it): memories, registers, beam and the picture, on both consoles,
// after frames drawn and after a state loaded with nothing drawn since (the picture a
// reset clears is the rows drawn or loaded).
TEST(SMSDemo, ResetClearsThePictureChipAsANewCoreHasIt) {
    for (auto system : {BuiltInSystem::mastersystem, BuiltInSystem::gamegear}) {
        SCOPED_TRACE(system == BuiltInSystem::gamegear ? "Game Gear" : "Master System");
        auto fresh = demo(system), used = demo(system), loaded = demo(system);
        run(*used, 40);
        ASSERT_TRUE(loaded->loadState(*used->saveState()));
        auto chip = [](SMSCore& core) {
            const SMSVDP& v = core.machine().vdp;
            return std::make_tuple(v.vram, v.cram, v.regs, v.address, v.line, v.lineCycle, v.lineCounter, v.screen);
        };
        for (SMSCore* core : {used.get(), loaded.get()}) {
            ASSERT_NE(chip(*core), chip(*fresh));
            core->reset();
            EXPECT_TRUE(chip(*core) == chip(*fresh));
            EXPECT_EQ(frameHash(*core), frameHash(*fresh));
        }
    }
}

TEST(SMSDemo, StateReplaysExactly) {
    for (auto system : {BuiltInSystem::mastersystem, BuiltInSystem::gamegear}) {
        auto core = demo(system);
        run(*core, 50);
        auto state = *core->saveState();
        core->setInput(0, padLeft);
        run(*core, 300);
        uint64_t hash = frameHash(*core);
        auto after = *core->saveState();
        EXPECT_TRUE(core->loadState(state));
        run(*core, 300);
        EXPECT_EQ(frameHash(*core), hash);
        EXPECT_EQ(*core->saveState(), after);
    }
}

// stateEquals says whether a save now would be the state given, byte for byte: the
// core's own save is, and no state differing from it in one byte, in its length, in the
// game or in the frame it was taken is.
TEST(SMSDemo, StateEqualsOnlyTheSaveByteForByte) {
    for (auto system : {BuiltInSystem::mastersystem, BuiltInSystem::gamegear}) {
        SCOPED_TRACE(system == BuiltInSystem::gamegear ? "Game Gear" : "Master System");
        auto core = demo(system);
        run(*core, 30);
        const auto save = *core->saveState();
        EXPECT_TRUE(core->stateEquals(save));
        std::vector<std::pair<const char*, std::vector<uint8_t>>> others;
        auto edit = [&](const char* what, auto change) {
            auto s = save;
            change(s);
            others.emplace_back(what, std::move(s));
        };
        edit("first byte", [](auto& s) { s[0] ^= 1; });
        edit("game checksum", [](auto& s) { s[20] ^= 0x80; });
        edit("work RAM", [](auto& s) { s[24 + 47 + 100] ^= 4; });
        edit("middle", [](auto& s) { s[s.size() / 2] ^= 1; });
        edit("last byte", [](auto& s) { s.back() ^= 1; });
        edit("one byte short", [](auto& s) { s.pop_back(); });
        edit("one byte over", [](auto& s) { s.push_back(0); });
        edit("empty", [](auto& s) { s.clear(); });
        {
            auto later = demo(system);
            run(*later, 31);
            others.emplace_back("a frame later", *later->saveState());
        }
        for (const auto& [what, state] : others) EXPECT_FALSE(core->stateEquals(state)) << what;
        EXPECT_EQ(*core->saveState(), save);  // comparing changed nothing
    }
}

// An image loaded into a used core leaves it as a new core for that image: the same
// state, then the same pictures, sound and states frame after frame (region, Game Gear
// mode, mapper and picture size change between images). The machine is rebuilt in place
// where its sound chip's clock and outputs stay (the same region, and Game Gear mode or
// not), else built anew; the used core ran 20 frames of its first image (the demo's
// write its cartridge RAM) and, with `loaded`, last loaded a state of its own.
TEST(SMSDemo, AnImageLoadedIntoAUsedCoreMatchesANewCore) {
    auto codemasters = readFile(VANTILE_SMS_DEMO);
    codemasters.resize(0x20000, 0);
    const uint8_t checksum[4] = {0x34, 0x12, 0xCC, 0xED};  // checksum and complement: a Codemasters header
    std::memcpy(&codemasters[0x7FE6], checksum, 4);
    struct Case {
        BuiltInSystem system;
        std::vector<uint8_t> first, second;
        const char* firstName;
        const char* secondName;
        bool rebuilt;
        bool loaded = false;
    };
    const auto sms = readFile(VANTILE_SMS_DEMO), gg = readFile(VANTILE_GG_DEMO);
    const Case cases[] = {
        {BuiltInSystem::mastersystem, sms, image(0x8000), "demo.sms", "Game (Europe).sms", false},
        {BuiltInSystem::mastersystem, image(0x8000), sms, "Game (Europe).sms", "demo (Japan).sms", false},
        {BuiltInSystem::mastersystem, sms, codemasters, "demo.sms", "codemasters.sms", true},
        {BuiltInSystem::mastersystem, codemasters, sms, "codemasters.sms", "demo.sms", true, true},
        {BuiltInSystem::mastersystem, sms, image(0x8000), "demo (Europe).sms", "Game (Europe).sms", true, true},
        {BuiltInSystem::mastersystem, sms, image(0xC00, {0x3E, 0x80, 0xD3, 0xBF, 0x18, 0xFE}), "demo.sms",
         "small.sms", true},
        {BuiltInSystem::gamegear, gg, sms, "demo.gg", "demo.sms", false},
        {BuiltInSystem::gamegear, sms, gg, "demo.sms", "demo.gg", false},
        {BuiltInSystem::gamegear, gg, gg, "first.gg", "demo.gg", true, true},
        {BuiltInSystem::gamegear, gg, sms, "first.sms", "demo.sms", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondName);
        SMSCore used(c.first, c.firstName, c.system);
        used.setInput(0, padStart);
        run(used, 20);
        if (c.loaded) {
            auto state = *used.saveState();
            run(used, 1);
            ASSERT_TRUE(used.loadState(state));
        }
        const SMSMachine* before = &used.machine();
        used.loadImage(c.second, c.secondName);
        EXPECT_EQ(&used.machine() == before, c.rebuilt);
        SMSCore fresh(c.second, c.secondName, c.system);
        EXPECT_EQ(used.machine().mapper, fresh.machine().mapper);
        EXPECT_EQ(used.title(), fresh.title());
        EXPECT_EQ(used.crc(), fresh.crc());
        EXPECT_EQ(used.frameRate(), fresh.frameRate());
        EXPECT_EQ(used.videoWidth(), fresh.videoWidth());
        EXPECT_EQ(used.videoHeight(), fresh.videoHeight());
        EXPECT_EQ(frameHash(used), frameHash(fresh));
        ASSERT_EQ(*used.saveState(), *fresh.saveState());
        for (int i = 0; i < 40; ++i) {
            for (auto* core : {&used, &fresh}) core->setInput(0, i % 8 < 4 ? padLeft : padStart);
            auto a = run(used, 1), b = run(fresh, 1);
            ASSERT_EQ(frameHash(used), frameHash(fresh)) << "frame " << i;
            ASSERT_EQ(a, b) << "frame " << i;
        }
        EXPECT_EQ(used.batteryRAM(), fresh.batteryRAM());
        EXPECT_EQ(*used.saveState(), *fresh.saveState());
    }
}

// An image refused by a used core changes nothing in it, and it goes on running.
TEST(SMSDemo, ARefusedImageLeavesTheCoreAsItWas) {
    auto core = demo(BuiltInSystem::mastersystem);
    run(*core, 5);
    const auto before = *core->saveState();
    EXPECT_THROW(core->loadImage(std::vector<uint8_t>(100, 0), "tiny.sms"), EmulatorError);
    EXPECT_EQ(*core->saveState(), before);
    EXPECT_EQ(core->title(), "vantile-demo");
    run(*core, 1);  // draws into the picture buffer it kept
}

// Offsets into a Master System state, from the fixed layout.
struct Layout {
    size_t slot0 = 24 + 47 + 8192 + 32768 + 2;
    size_t frameCycle = slot0 + 24 + 3 + 11;
    size_t vdp = frameCycle + 8;
    size_t lineCycle = vdp + 16384 + 64 + 20 + 16 + 7 + 8;
    size_t lineIndices = lineCycle + 16 + 3;
    size_t outputX = lineIndices + 257;
    size_t nextSprite0 = outputX + 24;  // X, then row
    size_t tail;                        // pause, width, height, picture
    explicit Layout(size_t size) : tail(size - (1 + 16 + 256 * 240 * 4)) {}
};

void putInt(std::vector<uint8_t>& s, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
}

TEST(SMSDemo, RefusedStatesLeaveTheCoreUntouched) {
    auto core = demo(BuiltInSystem::mastersystem);
    run(*core, 30);
    auto good = *core->saveState();
    run(*core, 7);
    auto before = *core->saveState();
    Layout at(good.size());

    // The layout is right: a field written back unchanged loads.
    {
        auto same = good;
        putInt(same, at.lineCycle, int64_t(good[at.lineCycle]) | int64_t(good[at.lineCycle + 1]) << 8);
        EXPECT_TRUE(core->loadState(same));
        EXPECT_TRUE(core->loadState(before));
    }

    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    auto edit = [&](const char* what, auto change) {
        auto s = good;
        change(s);
        bad.emplace_back(what, std::move(s));
    };
    edit("truncated", [](auto& s) { s.pop_back(); });
    edit("too long", [](auto& s) { s.push_back(0); });
    edit("other tag", [](auto& s) { s[4] = 'N'; });
    edit("other game", [](auto& s) { s[20] ^= 1; });
    edit("negative slot", [&](auto& s) { putInt(s, at.slot0, -1); });
    edit("negative frame cycle", [&](auto& s) { putInt(s, at.frameCycle, -1); });
    edit("frame cycle too large", [&](auto& s) { putInt(s, at.frameCycle, 59737); });
    edit("negative line cycle", [&](auto& s) { putInt(s, at.lineCycle, -1); });
    edit("line cycle 228", [&](auto& s) { putInt(s, at.lineCycle, 228); });
    edit("line index 32", [&](auto& s) { s[at.lineIndices + 7] = 32; });
    edit("output x 257", [&](auto& s) { putInt(s, at.outputX, 257); });
    edit("unaligned sprite row", [&](auto& s) { putInt(s, at.nextSprite0 + 8, 0x101); });
    edit("sprite row past VRAM", [&](auto& s) { putInt(s, at.nextSprite0 + 8, 0x4000); });
    edit("width 200", [&](auto& s) { putInt(s, at.tail + 1, 200); });
    edit("height 0", [&](auto& s) { putInt(s, at.tail + 9, 0); });
    edit("empty", [](auto& s) { s.clear(); });

    auto otherGame = std::make_unique<SMSCore>(image(0x8000), "Other.sms", BuiltInSystem::mastersystem);
    bad.emplace_back("state of another game", *otherGame->saveState());

    for (const auto& [what, state] : bad) {
        EXPECT_FALSE(core->loadState(state)) << what;
        EXPECT_EQ(*core->saveState(), before) << what;
    }
}

}  // namespace
}  // namespace vantile::sms
