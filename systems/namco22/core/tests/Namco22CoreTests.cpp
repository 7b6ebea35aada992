#include "systems/namco22/core/Namco22Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/tests/ZipBuilder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vantile::namco22 {
namespace {

// The System 22 program, as 32-bit words: vertical blanks (source 4 on level 5) are
// counted in the long word at the start of main RAM.
std::vector<uint8_t> program22() {
    std::vector<uint8_t> p(240, 0);
    auto w16 = [&](size_t at, uint16_t v) {
        p[at] = static_cast<uint8_t>(v >> 8);
        p[at + 1] = static_cast<uint8_t>(v);
    };
    auto w32 = [&](size_t at, uint32_t v) {
        w16(at, static_cast<uint16_t>(v >> 16));
        w16(at + 2, static_cast<uint16_t>(v));
    };
    w32(0, 0x10010000);  // stack
    w32(4, 0x10);        // start
    w32(0x74, 0x40);     // autovector 5
    size_t a = 0x10;
    for (uint16_t v : {0x13FC, 0x0015, 0x4000, 0x0004,  // move.b #$15,$40000004: vblank on level 5
                       0x46FC, 0x2000,                  // move.w #$2000,sr
                       0x60FE})                         // bra.s *
        w16(a, v), a += 2;
    a = 0x40;
    for (uint16_t v : {0x52B9, 0x1000, 0x0000,          // addq.l #1,$10000000
                       0x13FC, 0x0000, 0x4000, 0x0009,  // acknowledge the vertical blank
                       0x4E73})                         // rte
        w16(a, v), a += 2;
    return p;
}

// A set's archive whose members carry the rows' checksums: small members (placement
// takes the shorter length), the program split into its four byte lanes, and the two
// internal ROMs.
std::vector<uint8_t> archiveOf(const std::string& set, bool c71 = true, bool c74 = true) {
    std::vector<testing::ZipMember> members;
    std::set<uint32_t> seen;
    const std::vector<uint8_t> program = program22();
    uint8_t seed = 1;
    for (const Namco22ROM& row : namco22BuiltInRows().at(set)) {
        if (!seen.insert(row.crc).second) continue;
        std::vector<uint8_t> f(64);
        for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i);
        seed = static_cast<uint8_t>(seed + 16);
        if (row.region == "maincpu" && row.kind == 3)
            for (size_t k = 0; k < 60; ++k) f[k] = program[4 * k + row.offset];
        testing::forceCRC(f, f.size() - 4, row.crc);
        members.push_back({row.name, f});
    }
    if (c71) {
        std::vector<uint8_t> dsp;
        for (int i = 0; i < 4096; ++i) dsp.insert(dsp.end(), {0x7F, 0x80});
        testing::forceCRC(dsp, 0x100, Namco22ROMs::kC71);
        members.push_back({"c71.bin", dsp});
    }
    if (c74) {
        std::vector<uint8_t> mcu(16384, 0);
        testing::forceCRC(mcu, 0x100, Namco22ROMs::kC74);
        members.push_back({"c74.bin", mcu});
    }
    return testing::buildZip(members).bytes;
}

std::unique_ptr<Namco22Core> make(const std::string& set, bool c71 = true, bool c74 = true) {
    return makeNamco22Core(archiveOf(set, c71, c74), set + ".zip", CoreContext{}, nullptr);
}

std::string errorOf(const std::string& set, bool c71, bool c74, EmulatorError::Kind* kind = nullptr) {
    try {
        make(set, c71, c74);
    } catch (const EmulatorError& e) {
        if (kind) *kind = e.kind();
        return e.description();
    }
    return "";
}

uint32_t hashOf(Namco22Core& core) {
    uint32_t h = Checksums::crc32(core.board().ram);
    const uint32_t* p = core.framebuffer();
    return Checksums::crc32Update(
        h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(p), size_t(core.videoWidth()) * core.videoHeight() * 4));
}

TEST(Namco22Core, FactorySentences) {
    EmulatorError::Kind kind{};
    EXPECT_NE(errorOf("ridgerac", false, false, &kind).find("needs its DSPs' internal ROM, c71.bin"), std::string::npos);
    EXPECT_EQ(kind, EmulatorError::Kind::missingBIOS);
    EXPECT_NE(errorOf("ridgerac", true, false).find("needs its sound processor's internal ROM, c74.bin in the set namcoc74.zip"),
              std::string::npos);
    EXPECT_EQ(errorOf("timecrisa", true, false), "");  // Super sets run without c74
    try {
        makeNamco22Core(archiveOf("ridgerac"), "nosuchset.zip", CoreContext{}, nullptr);
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
    }
}

TEST(Namco22Core, FirmwareFromTheBIOSFolder) {
    // The game's archive without the internal ROMs; they come through loadBIOS.
    std::vector<std::string> asked;
    CoreContext context;
    context.loadBIOS = [&](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        asked.insert(asked.end(), names.begin(), names.end());
        std::vector<uint8_t> whole = archiveOf("ridgerac");
        return whole;
    };
    auto core = makeNamco22Core(archiveOf("ridgerac", false, false), "ridgerac.zip", context, nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"namcoc71.zip", "namcoc74.zip"}));
    EXPECT_EQ(core->title(), "Ridge Racer (World, RR2 Ver.B)");
}

TEST(Namco22Core, ProgramCountsVerticalBlanks) {
    auto core = make("ridgerac");
    EXPECT_EQ(core->framebuffer()[0], 0xFF000000u);  // black until the first vertical blank
    for (int i = 0; i < 5; ++i) core->runFrame();
    const auto& ram = core->board().ram;
    EXPECT_EQ(uint32_t(ram[0]) << 24 | ram[1] << 16 | ram[2] << 8 | ram[3], 5u);
    EXPECT_EQ(core->board().frameNumber, 5u);
    EXPECT_EQ(core->framebuffer()[123] >> 24, 0xFFu);
    int16_t sound[2 * 4096];
    EXPECT_GT(core->readAudio(sound, 4096), 0);  // the sound board's (silent) output reaches 48 kHz
}

TEST(Namco22Core, InputsBatteryAndGun) {
    auto core = make("timecrisa");
    EXPECT_TRUE(core->hasLightGun());
    EXPECT_FALSE(make("ridgerac")->hasLightGun());
    core->setInput(3, 0xFFFF);
    core->setInput(2, Namco22IO::kTest);
    EXPECT_EQ(core->board().io.players[2], Namco22IO::kTest);
    core->gunAim(320, 240);
    ASSERT_TRUE(core->board().io.gunAim.has_value());
    EXPECT_DOUBLE_EQ(core->board().io.gunAim->x, 0.5);
    core->gunAim(std::nullopt, 12);
    EXPECT_FALSE(core->board().io.gunAim.has_value());
    auto before = *core->batteryRAM();
    core->setBatteryRAM(std::vector<uint8_t>(8191, 1));
    core->setBatteryRAM(std::vector<uint8_t>(8193, 1));
    EXPECT_EQ(*core->batteryRAM(), before);
    core->setBatteryRAM(std::vector<uint8_t>(8192, 2));
    EXPECT_EQ(core->board().eeprom[100], 2);
}

TEST(Namco22Core, StatesReplayAndHostileStatesChangeNothing) {
    auto core = make("ridgerac");
    for (int i = 0; i < 3; ++i) core->runFrame();
    auto a = *core->saveState();
    for (int i = 0; i < 10; ++i) core->runFrame();
    uint32_t h = hashOf(*core);
    ASSERT_TRUE(core->loadState(a)) << core->stateError();
    for (int i = 0; i < 10; ++i) core->runFrame();
    EXPECT_EQ(hashOf(*core), h);

    auto now = *core->saveState();
    std::vector<std::vector<uint8_t>> hostile;
    hostile.push_back(std::vector<uint8_t>(a.begin(), a.end() - 3));  // the resampler cut short
    hostile.push_back(std::vector<uint8_t>(a.begin(), a.begin() + 40));
    auto other = a;
    other[15] ^= 1;  // set identity
    hostile.push_back(other);
    hostile.push_back(*make("timecrisa")->saveState());  // another set's state
    for (const auto& s : hostile) {
        EXPECT_FALSE(core->loadState(s));
        EXPECT_EQ(*core->saveState(), now);
    }
}

}  // namespace
}  // namespace vantile::namco22
