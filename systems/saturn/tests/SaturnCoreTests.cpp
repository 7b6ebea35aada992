// SaturnCore: the factory's choices and refusals, states (round trip, refused loads
// leaving the game as it was), battery memory, sound and input.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "emukit/testing/StateEqualsChecks.hpp"
#include "systems/saturn/tests/CoreOutput.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;
using vantile::Checksums::crc32;

namespace {

// A core past its checks, busy: both SH-2s counting, the DSP restarted every frame, the
// audio track playing.
std::unique_ptr<SaturnCore> busyCore() {
    auto core = bootCore();
    for (int f = 0; f < 90 && results(core->machine()).word == 0; ++f) core->runFrame();
    for (int f = 0; f < 5; ++f) core->runFrame();
    return core;
}

uint32_t stateHash(SaturnCore& core) { return crc32(*core.saveState()); }

void put64(std::vector<uint8_t>& s, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}

// Where the machine's fields start in a state of the core titled `title`.
size_t fieldsOffset(const std::string& title) {
    const size_t machine = 4 + 6 + 4 + 4 + title.size();
    return machine + 2 * Saturn::workSize + Saturn::backupSize + 2 * 4096 + Saturn::cartSize;
}

}  // namespace

TEST(SaturnCoreState, RoundTripThroughThreeHundredFramesTwice) {
    auto core = busyCore();
    Saturn& m = core->machine();
    const Results before = results(m);
    ASSERT_EQ(before.word, 0x50415353u);
    const auto a = *core->saveState();
    auto run300 = [&] {
        for (int f = 0; f < 300; ++f) core->runFrame();
        return std::tuple{crc32(m.workHigh), crc32(m.workLow), stateHash(*core)};
    };
    const auto h1 = run300();
    // Everything kept moving: both processors, the DSP's program and the CD drive.
    const Results after = results(m);
    EXPECT_GT(after.masterLoops, before.masterLoops);
    EXPECT_GT(after.slaveLoops, before.slaveLoops);
    EXPECT_GT(after.dspEnds, before.dspEnds + 200);
    EXPECT_EQ((m.cd->state().cdStat >> 8) & 0xF, 3);  // playing
    ASSERT_TRUE(core->loadState(a));
    const auto h2 = run300();
    EXPECT_EQ(h1, h2);
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(run300(), h1);
}

TEST(SaturnCoreState, DamagedAndForeignStatesAreRefusedAndTheGameRunsOnUnchanged) {
    auto core = busyCore();
    const auto good = *core->saveState();
    const std::string title = core->title();
    const size_t f = fieldsOffset(title);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"empty", [](auto& s) { s.clear(); }},
        {"header only", [](auto& s) { s.resize(14); }},
        {"cut in the work RAM", [](auto& s) { s.resize(1000000); }},
        {"cut in the processors", [&](auto& s) { s.resize(f + 200); }},
        {"cut in the CD block", [](auto& s) { s.resize(s.size() - 1441792 - 5000); }},
        {"cut in the picture", [](auto& s) { s.resize(s.size() - 100); }},
        {"other tag", [](auto& s) { s[4] = 'X'; }},
        {"other version", [](auto& s) { s[10] = 2; }},
        {"other game", [](auto& s) { s[18] ^= 0x20; }},
        {"line past the frame", [&](auto& s) { put64(s, f + 3, 263); }},
        {"negative line", [&](auto& s) { put64(s, f + 3, -1); }},
        {"no visible lines", [&](auto& s) { put64(s, f + 11, 0); }},
        {"line start far ahead", [&](auto& s) { put64(s, f + 19, int64_t(1) << 50); }},
        {"negative DSP credit", [&](auto& s) { put64(s, f + 36, -5); }},
        {"master's count at the end of its range", [&](auto& s) { put64(s, f + 44 + 100, int64_t(1) << 62); }},
        {"huge DSP credit", [&](auto& s) { put64(s, f + 36, int64_t(1) << 40); }},
        {"sample remainder not a number", [](auto& s) { std::memset(&s[s.size() - 8], 0xFF, 8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = good;
        c.edit(bad);
        EXPECT_FALSE(core->loadState(bad));
        EXPECT_EQ(*core->saveState(), good);
        EXPECT_TRUE(core->stateEquals(good));
    }
    // The next frame is the one an untouched core gives.
    auto reference = busyCore();
    ASSERT_TRUE(reference->loadState(good));
    ASSERT_TRUE(core->loadState(good));
    drain(*core), drain(*reference);
    core->runFrame();
    reference->runFrame();
    EXPECT_EQ(stateHash(*core), stateHash(*reference));
    EXPECT_EQ(drain(*core), drain(*reference));
    EXPECT_EQ(0, std::memcmp(core->framebuffer(), reference->framebuffer(), 320 * 224 * 4));
}

// The chips' large memories: VDP1 VRAM and frame buffers, VDP2 VRAM and colour RAM,
// the sound RAM and CD audio FIFO and the CD block's sector buffers.
std::vector<std::vector<uint8_t>> chipMemories(Saturn& m) {
    const auto* fifo = reinterpret_cast<const uint8_t*>(m.sound->cdFIFO.data());
    std::vector<std::vector<uint8_t>> out{m.vdp1->vram, m.vdp1->frameBuffers[0], m.vdp1->frameBuffers[1],
                                          m.vdp2->vram, m.vdp2->cram, m.sound->ram,
                                          std::vector<uint8_t>(fifo, fifo + 2 * m.sound->cdFIFO.size()), {}};
    for (const auto& b : m.cd->state().blocks) out.back().insert(out.back().end(), b.data.begin(), b.data.end());
    out.back().insert(out.back().end(), m.cd->state().curblock.data.begin(), m.cd->state().curblock.data.end());
    return out;
}

// A state refused late (past its memories and picture) that holds other memories and
// another picture than the core's: nothing of it is taken, the memories included (the
// machine's own and each chip's).
TEST(SaturnCoreState, LateRefusalTakesNoneOfTheStatesMemories) {
    auto core = busyCore();
    Saturn& m = core->machine();
    const auto good = *core->saveState();
    const auto goodChips = chipMemories(m);
    for (int f = 0; f < 20; ++f) core->runFrame();
    // Each chip's memories differ from the good state's somewhere, whatever the game drew.
    for (auto* mem : {&m.vdp1->vram, &m.vdp1->frameBuffers[0], &m.vdp1->frameBuffers[1], &m.vdp2->vram,
                      &m.vdp2->cram, &m.sound->ram})
        (*mem)[mem->size() / 3] ^= 0xA5;
    m.sound->cdFIFO[m.sound->cdFIFO.size() / 3] ^= 0x5A5;
    const_cast<CDBlock::State&>(m.cd->state()).blocks[123].data[77] ^= 0xA5;
    const_cast<CDBlock::State&>(m.cd->state()).curblock.data[9] ^= 0xA5;
    const auto later = *core->saveState();
    const auto laterChips = chipMemories(m);
    for (size_t i = 0; i < goodChips.size(); ++i) ASSERT_NE(goodChips[i], laterChips[i]) << i;
    ASSERT_TRUE(core->loadState(good));
    const size_t f = fieldsOffset(core->title());
    ASSERT_NE(0, std::memcmp(good.data(), later.data(), f));
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"line past the frame", [&](auto& s) { put64(s, f + 3, 263); }},
        {"cut in the CD block", [](auto& s) { s.resize(s.size() - 1441792 - 5000); }},
        {"cut in the picture", [](auto& s) { s.resize(s.size() - 100); }},
        {"sample remainder not a number", [](auto& s) { std::memset(&s[s.size() - 8], 0xFF, 8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = later;
        c.edit(bad);
        EXPECT_FALSE(core->loadState(bad));
        EXPECT_EQ(*core->saveState(), good);
        EXPECT_EQ(chipMemories(m), goodChips);
    }
    ASSERT_TRUE(core->loadState(later));
    EXPECT_EQ(*core->saveState(), later);
    EXPECT_EQ(chipMemories(m), laterChips);
}

// The comparison the fuzz programs make in place of a save: a byte changed in the work
// RAM, the fields, the picture or at the very end, or one byte short or over, differs.
TEST(SaturnCoreState, StateEqualsIsTheWholeSaveByteForByte) {
    auto core = busyCore();
    const auto good = *core->saveState();
    const size_t f = fieldsOffset(core->title());
    EXPECT_EQ(vantile::testing::stateEqualsFaults(
                  *core, good, {size_t(20), size_t(500000), f + 3, good.size() - 100, good.size() - 1}),
              "");
    core->runFrame();
    EXPECT_FALSE(core->stateEquals(good));
    EXPECT_TRUE(core->stateEquals(*core->saveState()));
}

// The fuzz programs' load of an edited state over the one the core is at: what loadState
// of it gives, the edited bytes taken in every memory (the work RAM, the cartridge RAM,
// each chip's, the picture) and in the fields; the real state loaded back the same way
// is the real state again.
TEST(SaturnCoreState, LoadOverTheStateItEditsIsLoadState) {
    auto core = busyCore();
    Saturn& m = core->machine();
    const auto good = *core->saveState();
    const size_t f = fieldsOffset(core->title());
    // The work RAM, the cartridge RAM, the frame count (a field) and the picture.
    std::vector<size_t> changed{30, 1500000, f - 100, f + 28, good.size() - 2000};
    // A byte of each chip's memories, where a save puts it.
    for (std::vector<uint8_t>* mem : {&m.vdp1->vram, &m.vdp1->frameBuffers[1], &m.vdp2->vram, &m.vdp2->cram,
                                      &m.sound->ram}) {
        (*mem)[mem->size() / 2] ^= 0xFF;
        const auto moved = *core->saveState();
        (*mem)[mem->size() / 2] ^= 0xFF;
        size_t at = 0;
        while (moved[at] == good[at]) ++at;
        changed.push_back(at);
    }
    auto edited = good;
    for (size_t at : changed) edited[at] ^= 0x01;
    ASSERT_TRUE(core->loadState(edited));
    const auto reference = *core->saveState();
    ASSERT_EQ(reference, edited);
    ASSERT_TRUE(core->loadState(good));
    const std::span<const size_t> over(changed);
    ASSERT_TRUE(core->loadStateOver(edited, &over, false));
    EXPECT_EQ(*core->saveState(), reference);
    ASSERT_TRUE(core->loadStateOver(good, &over, true));
    EXPECT_EQ(*core->saveState(), good);
    // Refused, it leaves the core as it was, as loadState does.
    edited.pop_back();
    EXPECT_FALSE(core->loadStateOver(edited, &over, false));
    EXPECT_EQ(*core->saveState(), good);
    // Without `changed` it is loadState, memories and all.
    ASSERT_TRUE(core->loadStateOver(reference, nullptr, true));
    EXPECT_EQ(*core->saveState(), reference);
}

TEST(SaturnCoreState, StateOfAnotherNameIsRefused) {
    auto a = bootCore("JUE", "Test (USA)");
    auto b = bootCore("JUE", "Other (USA)");
    const auto state = *a->saveState();
    const auto before = *b->saveState();
    EXPECT_FALSE(b->loadState(state));
    EXPECT_EQ(*b->saveState(), before);
}

TEST(SaturnCoreBattery, CompactBackupRAMRoundTripAndShortDataIgnored) {
    auto core = bootCore();
    Saturn& m = core->machine();
    // Fresh: formatted.
    auto fresh = *core->batteryRAM();
    ASSERT_EQ(fresh.size(), 32768u);
    EXPECT_EQ(std::string(fresh.begin(), fresh.begin() + 16), "BackUpRam Format");
    EXPECT_EQ(std::string(fresh.begin() + 48, fresh.begin() + 64), "BackUpRam Format");
    EXPECT_EQ(fresh[64], 0);
    // Odd bytes only; the CPU's view of byte i is address 0x00180001 + 2i.
    m.write8(0x00180001 + 2 * 100, 0xAB, 0);
    m.write8(0x00180000 + 2 * 101, 0xCD, 0);  // even: ignored
    m.write32(0x00180000 + 2 * 200, 0x12345678, 0);
    const auto saved = *core->batteryRAM();
    EXPECT_EQ(saved[100], 0xAB);
    EXPECT_EQ(saved[101], 0);
    EXPECT_EQ(saved[200], 0x34);
    EXPECT_EQ(saved[201], 0x78);
    EXPECT_TRUE(m.backupUsed);
    auto other = bootCore();
    other->setBatteryRAM(std::vector<uint8_t>(100, 7));  // short: ignored
    other->setBatteryRAM(std::nullopt);
    EXPECT_EQ(*other->batteryRAM(), fresh);
    auto longer = saved;
    longer.resize(40000, 9);
    other->setBatteryRAM(longer);
    EXPECT_EQ(*other->batteryRAM(), saved);
    EXPECT_EQ(other->machine().read8(0x00180001 + 2 * 100, 0), 0xAB);
    EXPECT_EQ(other->machine().read16(0x00180000 + 2 * 100, 0), 0xFFAB);
    // Reset keeps it.
    other->reset();
    EXPECT_EQ(*other->batteryRAM(), saved);
}

TEST(SaturnCoreSound, FramesOfSoundPerFrameAndTheAudioTrackAtItsPitch) {
    // 44,100 / 15,734.238 x 263 = 737.1 (NTSC) and 44,100 / 15,650 x 313 = 882 (PAL) a
    // frame; the sound processor's fraction may move one sample between frames.
    for (const auto& [area, name, low, high, total] : {std::tuple{"U", "Sound (USA)", 737, 738, 44229},
                                                       std::tuple{"E", "Sound (Europe)", 881, 883, 52920}}) {
        SCOPED_TRACE(name);
        auto core = bootCore(area, name);
        int sum = 0;
        for (int f = 0; f < 60; ++f) {
            core->runFrame();
            const auto frames = int(drain(*core).size() / 2);
            EXPECT_GE(frames, low);
            EXPECT_LE(frames, high);
            sum += frames;
        }
        EXPECT_NEAR(sum, total, 1);
    }
    // The audio track's 1 kHz tone reaches readAudio through the CD block and the SCSP.
    auto core = busyCore();
    for (int f = 0; f < 30; ++f) core->runFrame();
    drain(*core);
    std::vector<int16_t> sound;
    for (int f = 0; f < 30; ++f) {
        core->runFrame();
        auto s = drain(*core);
        sound.insert(sound.end(), s.begin(), s.end());
    }
    const double tone = test::goertzelPower(sound, toneHz, 44100), off = test::goertzelPower(sound, 1500, 44100);
    EXPECT_GT(tone, 1000 * off);
    EXPECT_GT(tone, 1e12);
}

TEST(SaturnCoreSound, FramesWithoutSamplesStillGiveTheirSilence) {
    for (const auto& [area, name, low, high] :
         {std::tuple{"U", "Silent (USA)", 737, 738}, std::tuple{"E", "Silent (Europe)", 882, 882}}) {
        SCOPED_TRACE(name);
        auto core = bootCore(area, name);
        int sum = 0;
        for (int f = 0; f < 100; ++f) {
            core->machine().sound->sampleFraction = -1e12;  // the sound processor renders nothing
            core->runFrame();
            const auto sound = drain(*core);
            const int frames = int(sound.size() / 2);
            EXPECT_GE(frames, low);
            EXPECT_LE(frames, high);
            EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](int16_t v) { return v == 0; }));
            sum += frames;
            EXPECT_GE(core->sampleRemainder(), 0.0);
            EXPECT_LT(core->sampleRemainder(), 1.0);
        }
        // The fraction is carried: 100 NTSC frames give 73,713 (44,100 / 59.826 each).
        EXPECT_EQ(sum, std::string(area) == "U" ? 73713 : 88200);
    }
}

TEST(SaturnCoreSound, SoundCPUToneProgramReachesReadAudio) {
    // The SH-2 side loads the 68000's program into sound RAM and turns it on (SNDON), as
    // a game does; the program keys a slot on a 689 Hz triangle.
    auto core = bootCore("JUE", "Tone (USA)");
    Saturn& m = core->machine();
    for (int f = 0; f < 90 && results(m).word == 0; ++f) core->runFrame();
    const auto program = readFile(std::string(VANTILE_SATURN_PROGRAMS) + "/tone68k.bin");
    ASSERT_GT(program.size(), 0x400u);
    for (size_t i = 0; i + 1 < program.size(); i += 2) m.write16(0x05A00000 + uint32_t(i), uint16_t(program[i] << 8 | program[i + 1]), 0);
    EXPECT_TRUE(m.sound->held());
    m.write8(0x0010001F, 0x06, 0);  // SNDON
    for (int f = 0; f < 10; ++f) core->runFrame();
    EXPECT_FALSE(m.sound->held());
    EXPECT_EQ(m.read16(0x05A03000, 0), 0x600D);
    drain(*core);
    std::vector<int16_t> sound;
    for (int f = 0; f < 20; ++f) {
        core->runFrame();
        auto s = drain(*core);
        sound.insert(sound.end(), s.begin(), s.end());
    }
    const double tone = test::goertzelPower(sound, 44100.0 * 4 / 256, 44100),
                 off = test::goertzelPower(sound, 1300, 44100);
    EXPECT_GT(tone, 1000 * off);
}

TEST(SaturnCoreInput, PadsReachTheSMPCOnPortsZeroAndOneOnly) {
    auto core = bootCore();
    core->setInput(0, 0x1FFFF);
    core->setInput(1, SMPC::A | SMPC::Start);
    core->setInput(2, 0xFFFF);
    EXPECT_EQ(core->machine().smpc->padState[0], 0x1FFF);
    EXPECT_EQ(core->machine().smpc->padState[1], SMPC::A | SMPC::Start);
}

TEST(SaturnCoreInput, TheBIOSReadsHeldButtonsThroughIntback) {
    auto core = bootCore();
    core->setInput(0, SMPC::Start);
    for (int f = 0; f < 10; ++f) core->runFrame();
    const uint32_t pads = be32At(core->machine().workHigh, 0x260);
    EXPECT_EQ(pads >> 16, 0xF7FFu);  // Start reads 0 in bit 11 of port 1's word
    EXPECT_EQ(pads & 0xFFFF, 0xFFFFu);
}
