// The synthetic ridgerac and timecrisa sets with the assembled programs: what the
// 68020, DSP and sound programs leave behind, the pictures and the tone they make, the
// gun, and save states (replay and hostile states).
#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"
#include "systems/namco22/models/NS22.hpp"
#include "systems/namco22/models/Sys22MCU.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace vantile::namco22 {
namespace {

using synthetic::builtPrograms;

const char* const kSets[] = {"ridgerac", "timecrisa"};

std::unique_ptr<Namco22Core> makeSynthetic(const std::string& set) {
    return makeNamco22Core(synthetic::archiveOf(set, true, true, builtPrograms()), set + ".zip", CoreContext{}, nullptr);
}

// Main RAM long words the 68020 program keeps (programs/board.s).
enum : size_t {
    kVBlanks = 0x00, kPosIRQs = 0x04, kResult = 0x08, kKey1 = 0x0C, kKey2 = 0x10, kPortSum = 0x14, kDips = 0x18,
    kInputs = 0x1C, kGunX = 0x20, kGunY = 0x24, kDSPValue = 0x28, kAnswer = 0x2C, kEEPROM = 0x30
};

uint32_t ramLong(Namco22Core& core, size_t at) {
    const auto& r = core.board().ram;
    return uint32_t(r[at]) << 24 | uint32_t(r[at + 1]) << 16 | uint32_t(r[at + 2]) << 8 | r[at + 3];
}

uint32_t syntheticPictureHash(Namco22Core& core) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                     size_t(core.videoWidth()) * core.videoHeight() * 4));
}

uint32_t pixel(Namco22Core& core, int x, int y) { return core.framebuffer()[y * core.videoWidth() + x] & 0xFFFFFF; }

std::vector<int16_t> drainAudio(Namco22Core& core) {
    std::vector<int16_t> out;
    int16_t buffer[2 * 4096];
    for (int n; (n = core.readAudio(buffer, 4096)) > 0;) out.insert(out.end(), buffer, buffer + 2 * n);
    return out;
}

// Runs `frames` frames; the hash covers every picture, all the sound and main RAM.
uint32_t runHashed(Namco22Core& core, int frames) {
    uint32_t h = 0;
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        h = Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                               size_t(core.videoWidth()) * core.videoHeight() * 4));
        const auto sound = drainAudio(core);
        h = Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sound.data()), sound.size() * 2));
    }
    return Checksums::crc32Update(h, core.board().ram);
}

void writePNG(Namco22Core& core, const std::string& name) {
    if (const char* dir = std::getenv("VANTILE_NS22_PNG_DIR")) {
        const auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
}

class Namco22Synthetic : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_NE(builtPrograms(), nullptr) << "the synthetic sets' programs were not assembled"; }
};

TEST_P(Namco22Synthetic, TheProgramsDriveTheWholeBoard) {
    auto core = makeSynthetic(GetParam());
    for (int i = 0; i < 30; ++i) core->runFrame();
    NS22* m = core->board().m;
    // The 68020's own checks, then what they saw.
    EXPECT_EQ(ramLong(*core, kResult), 0x5AFFu);
    EXPECT_NE(ramLong(*core, kKey1), ramLong(*core, kKey2));  // the key chip never repeats an answer
    EXPECT_EQ(ramLong(*core, kPortSum), 20u);
    EXPECT_EQ(ramLong(*core, kDips), 0xFFFFFFFFu);
    EXPECT_EQ(ramLong(*core, kDSPValue), 0xFF123456u);  // the top byte reads 0xFF on the 68020 side
    EXPECT_EQ(ramLong(*core, kAnswer), 0x600Du);
    EXPECT_EQ(ramLong(*core, kEEPROM), 0x56323221u);
    const auto battery = *core->batteryRAM();
    EXPECT_EQ(std::string(battery.begin(), battery.begin() + 4), "V22!");
    // Vertical blanks and position interrupts: one of each a frame; the master DSP
    // wakes for every vertical blank too.
    const uint32_t* dsp = ns22_memory(m, 0);
    const uint32_t vblanks = ramLong(*core, kVBlanks), positions = ramLong(*core, kPosIRQs), woken = dsp[synthetic::kDSPFramesAt] & 0xFFFF;
    EXPECT_GT(vblanks, 20u);
    for (int i = 0; i < 10; ++i) core->runFrame();
    EXPECT_EQ(ramLong(*core, kVBlanks), vblanks + 10);
    EXPECT_EQ(ramLong(*core, kPosIRQs), positions + 10);
    EXPECT_EQ(dsp[synthetic::kDSPFramesAt] & 0xFFFF, woken + 10);
    // DSP RAM after the DSP program: the two halves and the product.
    EXPECT_EQ(dsp[synthetic::kDSPValueAt], 0x00123456u);
    EXPECT_EQ(dsp[synthetic::kDSPProductAt] & 0xFFFF, 0x0123u * 0x42u);
    EXPECT_TRUE(ns22_master_running(m));
    EXPECT_TRUE(ns22_slave_running(m));
    EXPECT_EQ(ns22_error(m), nullptr);
    // The sound program: keyed once, its main loop running.
    const auto& shared = core->board().shared;
    EXPECT_EQ(shared[0], 0);
    EXPECT_EQ(shared[1], 0x600D);
    EXPECT_EQ(shared[3], 1);
    EXPECT_GT(shared[0x0A], 100);
}

TEST_P(Namco22Synthetic, TheInputWordReachesTheProgram) {
    auto core = makeSynthetic(GetParam());
    for (int i = 0; i < 20; ++i) core->runFrame();
    const uint32_t idle = ramLong(*core, kInputs);
    EXPECT_EQ(idle, core->board().inputs);
    core->setInput(2, Namco22IO::kTest);
    core->setInput(0, Namco22IO::kStart);
    for (int i = 0; i < 3; ++i) core->runFrame();
    EXPECT_NE(core->board().inputs, idle);
    EXPECT_EQ(ramLong(*core, kInputs), core->board().inputs);
}

TEST_P(Namco22Synthetic, TheSoundProgramPlaysItsToneAtItsPitch) {
    auto core = makeSynthetic(GetParam());
    for (int i = 0; i < 10; ++i) core->runFrame();
    drainAudio(*core);
    std::vector<int16_t> pcm;
    for (int i = 0; i < 12; ++i) {
        core->runFrame();
        const auto s = drainAudio(*core);
        pcm.insert(pcm.end(), s.begin(), s.end());
    }
    ASSERT_GT(pcm.size(), 2u * 8000);  // about 0.2 s at 48 kHz
    const double tone = test::goertzelPower(pcm, synthetic::kToneHz);
    EXPECT_DOUBLE_EQ(synthetic::kToneHz, 1000.0);
    for (double other : {500.0, 750.0, 1250.0, 2000.0}) EXPECT_GT(tone, 100 * test::goertzelPower(pcm, other)) << other;
    EXPECT_GT(tone, 1e9);
    // A second command through shared RAM at half as much again: the tone follows.
    auto& shared = core->board().shared;
    shared[2] = synthetic::kPitch * 3 / 2;
    shared[0] = 1;
    for (int i = 0; i < 2; ++i) core->runFrame();
    EXPECT_EQ(shared[3], 2);  // commands served
    drainAudio(*core);
    pcm.clear();
    for (int i = 0; i < 12; ++i) {
        core->runFrame();
        const auto s = drainAudio(*core);
        pcm.insert(pcm.end(), s.begin(), s.end());
    }
    const double higher = test::goertzelPower(pcm, 1.5 * synthetic::kToneHz);
    EXPECT_GT(higher, 100 * test::goertzelPower(pcm, synthetic::kToneHz));
    EXPECT_GT(higher, 1e9);
}

TEST_P(Namco22Synthetic, PicturesShowWhatTheProgramsSent) {
    auto core = makeSynthetic(GetParam());
    const bool super = std::string(GetParam()) == "timecrisa";
    std::vector<uint32_t> hashes;
    for (int frame = 1; frame <= 60; ++frame) {
        core->runFrame();
        if (frame == 30 || frame == 60) {
            hashes.push_back(syntheticPictureHash(*core));
            writePNG(*core, std::string(GetParam()) + "_frame" + std::to_string(frame));
        }
    }
    const uint32_t background = pixel(*core, 600, 450);
    // The object from point ROM: a textured square around the middle in two pen pairs
    // per tile.
    EXPECT_NE(pixel(*core, 300, 200), background);
    EXPECT_NE(pixel(*core, 300, 200), pixel(*core, 300 + 16, 200));
    EXPECT_EQ(pixel(*core, 240, 240), background);
    // The direct polygon: flat, 100 pixels wide, moved right one pixel a frame modulo 64.
    const int left = static_cast<int>(ramLong(*core, kVBlanks) - 1) % 64;
    EXPECT_NE(pixel(*core, left + 50, 80), background);
    EXPECT_EQ(pixel(*core, left + 50, 80), pixel(*core, left + 90, 60));
    // Text on map row 2 (lines 32-47), columns 2-17 (x 32-287).
    uint32_t textRow = 0;
    for (int x = 0; x < 640; ++x) textRow += pixel(*core, x, 33) != pixel(*core, x, 34);
    EXPECT_GT(textRow, 100u);
    EXPECT_EQ(pixel(*core, 20, 33), pixel(*core, 20, 34));
    EXPECT_EQ(pixel(*core, 300, 33), pixel(*core, 300, 34));
    if (super) {
        EXPECT_NE(pixel(*core, 425, 316), background);  // the right half of a sprite ring
        EXPECT_EQ(pixel(*core, 416, 316), background);  // its clear middle
        EXPECT_NE(pixel(*core, 410, 412), background);  // the fourth sprite, twice the size
        EXPECT_EQ(pixel(*core, 432, 412), background);
    }
    // The whole pictures at frames 30 and 60 (looked at: the three layers above).
    const std::vector<uint32_t> pinned = super ? std::vector<uint32_t>{0xFB3ED00Fu, 0x6DD91EDBu}
                                               : std::vector<uint32_t>{0xC87544D4u, 0xE4076BDCu};
    EXPECT_EQ(hashes, pinned);
}


// --- Save states -------------------------------------------------------------------------

// Where the board's rows sit in a core's state (the "Namco22" stream: header, set
// identity, the 68020's record, memories, registers, the device block, the picture).
struct Layout {
    size_t syscontrol, romBank, lfsr, portbits, eeprom, block, soundTimers;
    uint32_t blockSize;
};

size_t soundTimersOffset() {
    std::vector<uint16_t> shared(0x4000);
    std::vector<uint8_t> rom(sys22_mcu::kInternalROMSize);
    const float speakers[8] = {1, 0, 0, 1, 0, 0, 0, 0};
    sys22_mcu m(6, false, shared.data(), rom.data(), nullptr, 0, nullptr, 0, speakers);
    size_t at = 0;
    for (const auto& item : m.state_items()) {
        if (item.data == &m.timers[0]) return at;
        at += item.size;
    }
    return 0;
}

uint32_t u32At(const std::vector<uint8_t>& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, &s[at], 4);
    return v;
}

Layout layoutOf(Namco22Core& core, const std::vector<uint8_t>& s) {
    Namco22Board& b = core.board();
    StateWriter cpu;
    b.cpu().saveState(cpu);
    Layout l{};
    size_t at = 4 + 7 + 4 + 4 + cpu.data.size() + b.ram.size() + b.sciBuffer.size() + 2 * b.shared.size();
    l.syscontrol = at;
    at += 4 + 32 + 8 + 8 + 1 + 1;
    l.romBank = at;
    at += 8 + 2;
    l.lfsr = at;
    at += 4;
    l.portbits = at;
    at += 4 + 2 * 2 + 4 + 4 + 8 + 4 + 4;
    l.eeprom = at;
    at += 4 + 8192 + 5 * 8 + 8;
    l.block = at;
    l.blockSize = u32At(s, at);
    l.soundTimers = at + 4 + l.blockSize - sys22_mcu::kStateSize + soundTimersOffset();
    return l;
}

// From `from`, loads `state`, then checks that the next frame makes `expect` (what it
// makes from `from`).
void expectRefused(Namco22Core& core, const std::vector<uint8_t>& from, const std::vector<uint8_t>& state, uint32_t expect,
                   const std::string& what) {
    ASSERT_TRUE(core.loadState(from));
    EXPECT_FALSE(core.loadState(state)) << what;
    EXPECT_FALSE(core.stateError().empty()) << what;
    EXPECT_EQ(runHashed(core, 1), expect) << what;
}

TEST_P(Namco22Synthetic, HostileStatesAreRefusedAndTheNextFrameIsUnchanged) {
    auto core = makeSynthetic(GetParam());
    for (int i = 0; i < 40; ++i) core->runFrame();
    const std::vector<uint8_t> a = *core->saveState();
    const Layout l = layoutOf(*core, a);
    // The layout is where the counts say it is.
    ASSERT_EQ(u32At(a, l.syscontrol), 32u);
    ASSERT_EQ(u32At(a, l.portbits), 2u);
    ASSERT_EQ(u32At(a, l.eeprom), 8192u);
    uint64_t n;
    std::memcpy(&n, &a[l.block - 8], 8);
    ASSERT_EQ(n, l.blockSize);
    // The machine's part starts with its memories (CZ, sprite, slave and master external,
    // palette, text, DSP, mixer and VICS RAM, VICS control, master data RAM, point
    // RAM), then its registers, the master-running flag first.
    const size_t masterRunning = l.block + 4 + 4 * (8192 + 49152 + 24576 + 32768 + 32768 + 8192 + 16384 + 32 + 0x20000) +
                                 2 * (8192 + 16384 + 12288);
    ASSERT_EQ(a[masterRunning], 1);
    // Then the running flags, the cycle balances, the IRQ flag, BIO, the point cursor
    // and value, the serial words, the direct polygon being collected, and the count of
    // finished ones waiting for the next picture: the one sent after the vertical blank.
    const size_t pendingDirect = masterRunning + 1 + 1 + 4 + 4 + 1 + 2 + 4 + 4 + 2 + 2 + 4 + 56;
    ASSERT_EQ(u32At(a, pendingDirect), 1u);
    ASSERT_TRUE(core->loadState(a));
    const uint32_t next = runHashed(*core, 1);

    auto resized = [&](size_t count, uint32_t entries, int delta) {
        return [=](std::vector<uint8_t>& s) {
            std::memcpy(&s[count], &entries, 4);
            if (delta < 0) s.erase(s.begin() + static_cast<ptrdiff_t>(count + 4), s.begin() + static_cast<ptrdiff_t>(count + 4 - delta));
            else s.insert(s.begin() + static_cast<ptrdiff_t>(count + 4), static_cast<size_t>(delta), uint8_t{0xFF});
        };
    };
    auto timer = [&](int k, int64_t countdown, int64_t period) {
        return [=](std::vector<uint8_t>& s) {
            std::memcpy(&s[l.soundTimers + 24 * static_cast<size_t>(k)], &countdown, 8);
            std::memcpy(&s[l.soundTimers + 24 * static_cast<size_t>(k) + 8], &period, 8);
        };
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    const Case cases[] = {
        {"truncated in the middle", [](auto& s) { s.resize(s.size() / 2); }},
        {"truncated by a byte", [](auto& s) { s.pop_back(); }},
        {"a byte too many", [](auto& s) { s.push_back(0); }},
        {"device block a byte short",
         [&](auto& s) {
             const uint32_t shorter = l.blockSize - 1;
             const uint64_t n64 = shorter;
             std::memcpy(&s[l.block - 8], &n64, 8);
             std::memcpy(&s[l.block], &shorter, 4);
             s.erase(s.begin() + static_cast<ptrdiff_t>(l.block + 4));
         }},
        {"device block's master-running flag 2", [&](auto& s) { s[masterRunning] = 2; }},
        {"257 direct polygons waiting", [&](auto& s) { s[pendingDirect] = 1, s[pendingDirect + 1] = 1; }},
        {"syscontrol of 31", resized(l.syscontrol, 31, -1)},
        {"syscontrol of 33", resized(l.syscontrol, 33, 1)},
        {"portbits of 3", resized(l.portbits, 3, 2)},
        {"portbits of 1", resized(l.portbits, 1, -2)},
        {"eeprom of 8191", resized(l.eeprom, 8191, -1)},
        {"romBank 3", [&](auto& s) { s[l.romBank] = 3; }},
        {"romBank -1", [&](auto& s) { std::memset(&s[l.romBank], 0xFF, 8); }},
        {"key chip generator 0", [&](auto& s) { std::memset(&s[l.lfsr], 0, 4); }},
        {"sound timer B with period 0", timer(1, 100, 0)},
        {"sound timer C with a negative period", timer(2, -5, -5)},
        {"sound timer D counting without a period", timer(3, 10, -1)},
        {"sound motor timer with a period", timer(0, 5, 5)},
    };
    for (const Case& c : cases) {
        auto s = a;
        c.edit(s);
        expectRefused(*core, a, s, next, c.what);
    }
    // A state of the other set.
    auto other = makeSynthetic(std::string(GetParam()) == "ridgerac" ? "timecrisa" : "ridgerac");
    for (int i = 0; i < 3; ++i) other->runFrame();
    expectRefused(*core, a, *other->saveState(), next, "another set's state");
    EXPECT_EQ(core->stateError(), "the state is of another set");
}

TEST_P(Namco22Synthetic, LongStateReplaysThreeHundredFrames) {
    auto core = makeSynthetic(GetParam());
    for (int i = 0; i < 40; ++i) core->runFrame();
    drainAudio(*core);
    const std::vector<uint8_t> a = *core->saveState();
    const uint32_t h = runHashed(*core, 300);
    ASSERT_TRUE(core->loadState(a)) << core->stateError();
    EXPECT_TRUE(*core->saveState() == a);  // saved again before a frame: the same state, picture too
    EXPECT_EQ(runHashed(*core, 300), h);
    // And a fresh core of the set takes the same state to the same place.
    auto fresh = makeSynthetic(GetParam());
    ASSERT_TRUE(fresh->loadState(a)) << fresh->stateError();
    EXPECT_EQ(runHashed(*fresh, 300), h);
}

// A version 1 state is this version's without the geometry registers (the object words
// after the slave upload's, the rest after the slave flag): it loads, and as the program
// sends its camera every frame, runs on as the version 2 state does.
TEST_P(Namco22Synthetic, VersionOneStatesLoadWithoutTheGeometryRegisters) {
    auto core = make(GetParam());
    for (int i = 0; i < 40; ++i) core->runFrame();
    drainAudio(*core);
    const std::vector<uint8_t> a = *core->saveState();
    const Layout l = layoutOf(*core, a);
    const size_t masterRunning = l.block + 4 + 4 * (8192 + 49152 + 24576 + 32768 + 32768 + 8192 + 16384 + 32 + 0x20000) +
                                 2 * (8192 + 16384 + 12288);
    const size_t objectWords = masterRunning + 1 + 1 + 4 + 4 + 1 + 2 + 4 + 4 + 2 + 2 + 4 + 56 + 4 + 2 * 28 * 256 + 4 + 4;
    const size_t registers = objectWords + 8 + 2 + 2 + 1;
    auto older = a;
    older.erase(older.begin() + static_cast<ptrdiff_t>(registers), older.begin() + static_cast<ptrdiff_t>(registers + 258));
    older.erase(older.begin() + static_cast<ptrdiff_t>(objectWords), older.begin() + static_cast<ptrdiff_t>(objectWords + 8));
    const uint32_t size = l.blockSize - 266;
    const uint64_t size64 = size;
    std::memcpy(&older[l.block - 8], &size64, 8);
    std::memcpy(&older[l.block], &size, 4);
    older[11] = 1;

    const uint32_t h = runHashed(*core, 60);
    auto fresh = make(GetParam());
    ASSERT_TRUE(fresh->loadState(older)) << fresh->stateError();
    EXPECT_EQ(runHashed(*fresh, 60), h);
    // The same bytes marked version 2 are a block of the wrong size.
    older[11] = 2;
    EXPECT_FALSE(fresh->loadState(older));
    EXPECT_EQ(fresh->stateError(), "the device block has the wrong size");
}

// The 68020 program waits for each vertical blank in a polling loop on main RAM; the
// board adds that loop's passes at once. Stepping every pass instead must give the same
// processor (cycles included), memory, picture and sound after every frame.
TEST_P(Namco22Synthetic, SkippedPollingPassesChangeNothing) {
    auto fast = makeSynthetic(GetParam());
    auto slow = makeSynthetic(GetParam());
    slow->board().skipPolling = false;
    for (int f = 1; f <= 120; ++f) {
        fast->runFrame();
        slow->runFrame();
        const auto& a = fast->board().cpu();
        const auto& b = slow->board().cpu();
        ASSERT_EQ(a.cycles, b.cycles) << "frame " << f;
        ASSERT_EQ(a.pc, b.pc) << "frame " << f;
        ASSERT_TRUE(std::equal(std::begin(a.regs), std::end(a.regs), std::begin(b.regs))) << "frame " << f;
        ASSERT_EQ(a.sr(), b.sr()) << "frame " << f;
        ASSERT_TRUE(fast->board().ram == slow->board().ram) << "frame " << f;
        ASSERT_TRUE(fast->board().shared == slow->board().shared) << "frame " << f;
        ASSERT_EQ(syntheticPictureHash(*fast), syntheticPictureHash(*slow)) << "frame " << f;
        ASSERT_EQ(drainAudio(*fast), drainAudio(*slow)) << "frame " << f;
    }
    EXPECT_GT(fast->board().pollPassesSkipped, 100000u);  // the loop was taken in bulk
    EXPECT_EQ(slow->board().pollPassesSkipped, 0u);
    EXPECT_TRUE(*fast->saveState() == *slow->saveState());
}

INSTANTIATE_TEST_SUITE_P(Sets, Namco22Synthetic, ::testing::ValuesIn(kSets));

TEST(Namco22SyntheticGun, TimeCrisisReadsTheGunAt0x430000) {
    ASSERT_NE(builtPrograms(), nullptr);
    auto core = makeSynthetic("timecrisa");
    for (int i = 0; i < 20; ++i) core->runFrame();
    core->gunAim(160, 120);
    for (int i = 0; i < 2; ++i) core->runFrame();
    const uint32_t x1 = ramLong(*core, kGunX), y1 = ramLong(*core, kGunY);
    EXPECT_EQ(x1, core->board().gunX);
    EXPECT_EQ(y1, core->board().gunY);
    core->gunAim(480, 360);
    for (int i = 0; i < 2; ++i) core->runFrame();
    EXPECT_EQ(ramLong(*core, kGunX), core->board().gunX);
    EXPECT_EQ(ramLong(*core, kGunY), core->board().gunY);
    EXPECT_GT(ramLong(*core, kGunX), x1);
    EXPECT_GT(ramLong(*core, kGunY), y1);
}

}  // namespace
}  // namespace vantile::namco22
