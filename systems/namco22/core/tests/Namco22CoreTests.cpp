#include "systems/namco22/core/Namco22Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/StateEqualsChecks.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace vantile::namco22 {
namespace {

using synthetic::archiveOf;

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

// Version 1 states carry the device block without the geometry registers: a state
// marked 1 is measured against that layout, and a newer version is refused by name.
TEST(Namco22Core, StateVersionsPickTheDeviceLayoutAndNewerOnesAreRefused) {
    auto core = make("ridgerac");
    core->runFrame();
    const auto now = *core->saveState();
    ASSERT_EQ(now[11], 2) << "the version after the tag";
    auto older = now, newer = now;
    older[11] = 1;
    newer[11] = 3;
    EXPECT_FALSE(core->loadState(older));
    EXPECT_EQ(core->stateError(), "the device block has the wrong size");
    EXPECT_FALSE(core->loadState(newer));
    EXPECT_EQ(core->stateError(), "not a System 22 state, or one from a newer version");
    EXPECT_EQ(*core->saveState(), now);
}

// The refused-load check of the state fuzzer compares with stateEquals in place of a
// save: it must see a change anywhere in the stream, the device block (given to the
// writer item by item) and the picture included, and a stream cut short or run long.
TEST(Namco22Core, StateEqualsIsTheWholeSaveByteForByte) {
    for (const char* set : {"ridgerac", "timecrisa"}) {
        SCOPED_TRACE(set);
        auto core = make(set);
        for (int i = 0; i < 3; ++i) core->runFrame();
        const auto good = *core->saveState();
        // The device block follows its size, written as a platform integer and then as
        // the byte block's length.
        const uint64_t n = ns22_state_size(core->board().m);
        std::vector<uint8_t> mark(12);
        std::memcpy(mark.data(), &n, 8);
        const uint32_t n32 = static_cast<uint32_t>(n);
        std::memcpy(mark.data() + 8, &n32, 4);
        const auto found = std::search(good.begin(), good.end(), mark.begin(), mark.end());
        ASSERT_NE(found, good.end());
        const size_t block = static_cast<size_t>(found - good.begin()) + 12;
        ASSERT_LT(block + n, good.size());
        std::vector<uint8_t> device(n);
        ns22_state_save(core->board().m, device.data());
        EXPECT_TRUE(std::equal(device.begin(), device.end(), good.begin() + static_cast<std::ptrdiff_t>(block)));
        EXPECT_EQ(vantile::testing::stateEqualsFaults(
                      *core, good, {size_t(20), block, block + n / 2, block + n - 1, block + n + 8, good.size() - 1}),
                  "");
        core->runFrame();
        EXPECT_FALSE(core->stateEquals(good));
        EXPECT_TRUE(core->stateEquals(*core->saveState()));
    }
}

// The state fuzz program loads its edits with loadStateOver over a machine that holds
// the state edited, and puts the state back the same way: told which bytes differ, it
// must refuse what loadState refuses, leave a refused machine as it was, and end exactly
// where loadState ends (the save, and a frame run after it), at edits across the whole
// stream (the 68020, the RAM, the board, the device block, the picture, the resampler).
TEST(Namco22Core, StateLoadedOverTheHeldOneEndsAsTheWholeLoad) {
    for (const char* set : {"ridgerac", "timecrisa"}) {
        SCOPED_TRACE(set);
        auto source = make(set);
        for (int i = 0; i < 3; ++i) source->runFrame();
        const auto base = *source->saveState();
        auto over = make(set), whole = make(set);
        ASSERT_TRUE(over->loadState(base));
        // Spread over the stream, its last bytes, and the device block's two lengths.
        std::vector<size_t> edits;
        for (size_t k = 0; k < 40; ++k) edits.push_back(base.size() * k / 40 + 9 * k);
        for (size_t k = 1; k <= 8; ++k) edits.push_back(base.size() - 4 * k);
        const uint64_t n = ns22_state_size(over->board().m);
        std::vector<uint8_t> mark(8);
        std::memcpy(mark.data(), &n, 8);
        const size_t lengths = static_cast<size_t>(std::search(base.begin(), base.end(), mark.begin(), mark.end()) - base.begin());
        ASSERT_LT(lengths, base.size());
        edits.insert(edits.end(), {lengths, lengths + 8});
        size_t refused = 0, accepted = 0;
        for (const size_t at : edits) {
            SCOPED_TRACE(at);
            const size_t to = std::min(at + 4, base.size());
            auto edited = base;
            for (size_t i = at; i < to; ++i) edited[i] ^= static_cast<uint8_t>(0x5A + i);
            ASSERT_TRUE(whole->loadState(base));
            const bool loads = whole->loadState(edited);
            ASSERT_EQ(over->loadStateOver(edited, at, to), loads);
            if (!loads) {
                ++refused;
                EXPECT_TRUE(over->stateEquals(base));
                continue;
            }
            ++accepted;
            EXPECT_EQ(*over->saveState(), *whole->saveState());
            // Put back over the edit, the machine is the base again.
            ASSERT_TRUE(over->loadStateOver(base, at, to));
            EXPECT_TRUE(over->stateEquals(base));
            // And the edit loaded over it again runs as the whole load does.
            ASSERT_TRUE(over->loadStateOver(edited, at, to));
            over->runFrame();
            whole->runFrame();
            EXPECT_EQ(hashOf(*over), hashOf(*whole));
            EXPECT_EQ(*over->saveState(), *whole->saveState());
            ASSERT_TRUE(over->loadState(base));
        }
        EXPECT_GT(refused, 2u);
        EXPECT_GT(accepted, 30u);
    }
}

// The state fuzz program puts a machine back after a run by writing the held state's
// bytes into the large blocks a save compares through its block check (its watch of the
// pages written), then loading the state over with nothing changed: everything else must
// be loaded whole, so the machine ends exactly as a whole load leaves it, whatever the run
// (a few lines, the vertical blank and its picture, a whole frame) and with an edit
// loaded over before it.
TEST(Namco22Core, StateLoadedOverAPutBackRunEndsAsTheWholeLoad) {
    struct Blocks final : StateWriter::BlockCheck {
        struct Block {
            const uint8_t* at;
            const uint8_t* expected;
            size_t count;
        };
        std::vector<Block> seen;
        bool same(const uint8_t* at, const uint8_t* expected, size_t count) override {
            seen.push_back({at, expected, count});
            return std::memcmp(at, expected, count) == 0;
        }
        void putBack() const {
            for (const Block& b : seen) std::memcpy(const_cast<uint8_t*>(b.at), b.expected, b.count);
        }
    };
    // With the assembled programs, when the build made them, the DSPs and the sound
    // board run too.
    auto running = [](const std::string& set) {
        return makeNamco22Core(archiveOf(set, true, true, synthetic::builtPrograms()), set + ".zip", CoreContext{}, nullptr);
    };
    for (const char* set : {"ridgerac", "timecrisa"}) {
        SCOPED_TRACE(set);
        auto source = running(set);
        for (int i = 0; i < 30; ++i) source->runFrame();
        const auto base = *source->saveState();
        auto over = running(set), whole = running(set);
        ASSERT_TRUE(over->loadState(base));
        Blocks blocks;
        ASSERT_TRUE(over->stateEquals(base, &blocks));
        // The RAM and the picture shown are among them.
        auto find = [&](const void* p) {
            return std::find_if(blocks.seen.begin(), blocks.seen.end(), [&](const auto& b) { return b.at == p; });
        };
        const auto ram = find(over->board().ram.data());
        ASSERT_NE(ram, blocks.seen.end());
        EXPECT_NE(find(over->framebuffer()), blocks.seen.end());
        // An edit of the RAM, loaded over the state before the run.
        const size_t ramAt = static_cast<size_t>(ram->expected - base.data());
        const std::function<void(Namco22Core&)> runs[] = {
            [](Namco22Core& c) { c.board().runFirstLines(4); },
            [](Namco22Core& c) { c.board().runLines(Namco22Board::kVBlankLine - 1, 2); },
            [](Namco22Core& c) { c.runFrame(); },
        };
        for (int edit = 0; edit < 2; ++edit) {
            for (size_t k = 0; k < std::size(runs); ++k) {
                SCOPED_TRACE(::testing::Message() << "run " << k << " edit " << edit);
                size_t from = 0, to = 0;
                if (edit) {
                    auto edited = base;
                    from = ramAt + 0x1234, to = from + 4;
                    for (size_t i = from; i < to; ++i) edited[i] ^= 0xA5;
                    ASSERT_TRUE(over->loadStateOver(edited, from, to));
                }
                runs[k](*over);
                EXPECT_FALSE(over->stateEquals(base));
                blocks.putBack();
                ASSERT_TRUE(over->loadStateOver(base, from, to));
                EXPECT_TRUE(over->stateEquals(base));
                ASSERT_TRUE(whole->loadState(base));
                EXPECT_EQ(*over->saveState(), *whole->saveState());
                over->runFrame();
                whole->runFrame();
                EXPECT_EQ(hashOf(*over), hashOf(*whole));
                EXPECT_EQ(*over->saveState(), *whole->saveState());
                blocks.putBack();
                ASSERT_TRUE(over->loadStateOver(base, 0, 0));
                EXPECT_TRUE(over->stateEquals(base));
            }
        }
    }
}

}  // namespace
}  // namespace vantile::namco22
