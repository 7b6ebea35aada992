// Save states and battery saves of the whole core: replay to the same picture and
// sound, refusals that leave the core untouched, and written tracks that survive a
// rebuilt core.

#include "emukit/Checksums.hpp"
#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

namespace {

// The time is fixed before the core is built, so that cores from separate calls start alike and
// their pictures, sound and states can be compared. Companions come on top of the demo disk and
// raise the disk count.
std::unique_ptr<X68kCore> demoCore(std::vector<DiskFile> companions = {}) {
    X68kSettings::fixedTime = 1700000000;
    auto context = firmwareContext();
    context.companionDisks = std::move(companions);
    return std::make_unique<X68kCore>(readFile(VANTILE_X68K_DEMO), "vantile-demo.xdf", context);
}

// Hash of the pictures and sound of `frames` frames.
uint64_t run(X68kCore& core, int frames) {
    // The hash depends on order as well as content: each value is mixed into the product of those
    // before it, so the same frames in another order give another result.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        const uint32_t* p = core.framebuffer();
        // Every seventh pixel is enough to notice a changed picture and keeps long runs quick.
        for (int k = 0; k < core.videoWidth() * core.videoHeight(); k += 7) mix(p[k]);
        int n = 0;
        // Reads until the queue is empty, so no sample is left to be counted in a later run. n
        // counts stereo pairs, hence 2 * n values.
        while ((n = core.readAudio(audio.data(), 4096)) > 0)
            for (int k = 0; k < 2 * n; ++k) mix(static_cast<uint16_t>(audio[static_cast<size_t>(k)]));
    }
    return h;
}

// 1,261,568 bytes are 154 tracks of 8 sectors of 1,024 bytes. Different fill bytes give images
// that differ in content and so in CRC.
std::vector<uint8_t> xdf(uint8_t fill) { return std::vector<uint8_t>(1261568, fill); }

}  // namespace

TEST(X68kState, ReplaysPictureAndSoundDuringAFloppyRead) {
    auto core = demoCore();
    auto& m = core->machine();
    int frames = 0;
    while (m.fdc.phase != chips::UPD765::Phase::execution && frames < 60) core->runFrame(), ++frames;
    ASSERT_EQ(m.fdc.phase, chips::UPD765::Phase::execution) << "a DMA read under way";
    std::vector<int16_t> drain(2 * 8192);
    // Sound queued before the save would enter the first run's hash but not the second's, which
    // starts with the queue emptied by the first.
    while (core->readAudio(drain.data(), 8192) > 0) {
    }
    const auto a = core->saveState();
    ASSERT_TRUE(a);
    const uint64_t h = run(*core, 300);
    EXPECT_TRUE(m.sound.playing) << "the ADPCM tone runs";
    // Loads into the same core after it has run 300 frames further, so whatever the state failed
    // to restore would show as a different hash.
    ASSERT_TRUE(core->loadState(*a));
    EXPECT_EQ(run(*core, 300), h);
}

TEST(X68kState, RefusedStatesLeaveTheCoreUntouched) {
    auto core = demoCore();
    for (int i = 0; i < 40; ++i) core->runFrame();
    const auto before = *core->saveState();

    X68kSettings::fixedTime = 1700000000;
    auto other = std::make_unique<X68kCore>(xdf(0), "other.xdf", firmwareContext());
    other->runFrame();
    auto trailing = before;
    trailing.push_back(0);
    // The same first disk plus a companion: the game matches and the number of disks alone is
    // wrong.
    auto twoDisks = demoCore({{"b.xdf", xdf(1)}});
    twoDisks->runFrame();
    // The processor's clock after the header, the check value and the registers: the
    // devices' checks add to it, so values past the range are refused before any sum.
    constexpr size_t cyclesAt = 18 + 16 * 4 + 4 + 4 + 4 * 2;
    int64_t cycles;
    std::memcpy(&cycles, before.data() + cyclesAt, 8);
    // Guards the offset above: if the layout before the clock changes, the test stops here instead
    // of altering some other field.
    ASSERT_EQ(cycles, core->machine().cpu().cycles);
    auto withCycles = [&](int64_t v) {
        auto s = before;
        std::memcpy(s.data() + cyclesAt, &v, 8);
        return s;
    };
    // The truncated case needs a state longer than 5,000,000 bytes, as the iterator range must
    // stay inside it. The clock cases change just the eight bytes of the clock, so nothing else
    // can cause the refusal.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"another game", *other->saveState()},
        {"one trailing byte", trailing},
        {"another disk count", *twoDisks->saveState()},
        {"truncated", std::vector<uint8_t>(before.begin(), before.begin() + 5'000'000)},
        {"clock at the top", withCycles(INT64_MAX)},
        {"clock at the bottom", withCycles(INT64_MIN)},
        {"clock past the machine's limit", withCycles((int64_t{1} << 60) + 1)},
        {"clock whose frame end would overflow", withCycles(int64_t{1} << 50)},
        {"clock negative", withCycles(-1)},
    };
    for (const auto& [what, state] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(core->loadState(state));
        // Saving again and comparing all bytes shows that a refused load has changed nothing that
        // a state holds. It also lets the next case start from the same core.
        EXPECT_EQ(*core->saveState(), before);
    }
}

TEST(X68kState, FormattedTracksOfManySectorsTravelInBothStreams) {
    auto core = demoCore();
    auto& disk = *core->disks()[0];
    std::vector<std::array<uint8_t, 4>> ids;
    for (int i = 0; i < 100; ++i) ids.push_back({82, 0, static_cast<uint8_t>(i + 1), 0});
    // Cylinder 82, head 0 is track 82 * 2 + 0 = 164, past the 154 tracks of the image, so the disk
    // has to grow to 165.
    ASSERT_TRUE(disk.formatTrack(82, 0, ids, 0xE5, 16));
    const auto state = *core->saveState();
    const auto battery = *core->batteryRAM();
    // Undoes the format after both streams are taken, so the 100 sectors found below can only have
    // come from the loaded state.
    disk.restoreOriginal();
    ASSERT_TRUE(core->loadState(state));
    EXPECT_EQ(disk.tracks[164].size(), 100u);

    auto rebuilt = demoCore();
    rebuilt->setBatteryRAM(battery);
    const auto& again = *rebuilt->disks()[0];
    ASSERT_EQ(again.tracks.size(), 165u);
    EXPECT_EQ(again.tracks[164].size(), 100u);
    EXPECT_EQ(again.gap3[164], 16);
    EXPECT_EQ(again.gap3[160], 116) << "tracks grown empty between";
    EXPECT_TRUE(again.tracks[160].empty());
}

TEST(X68kBattery, WritesAndSRAMSurviveARebuiltCore) {
    auto core = demoCore();
    // Right after launch: SRAM, one disk, its name and image CRCs, no tracks.
    const auto fresh = *core->batteryRAM();
    // The reads below must follow the order in which the stream was written, since each one starts
    // where the last ended.
    StateReader r(fresh);
    ASSERT_TRUE(r.header("X68KSAVE", 1));
    EXPECT_EQ(r.bytes().size(), 16384u);
    EXPECT_EQ(r.integer(), 1);
    const std::string name = "vantile-demo.xdf";
    EXPECT_EQ(r.u32(), Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size())));
    EXPECT_EQ(r.u32(), Checksums::crc32(readFile(VANTILE_X68K_DEMO)));
    EXPECT_EQ(r.integer(), 0);
    EXPECT_EQ(r.remaining(), 0);

    auto& m = core->machine();
    m.sram[0x100] = 0x5A;
    std::vector<uint8_t> sector(1024, 0xA5);
    // Cylinder 40, head 1 is track 40 * 2 + 1 = 81. The third argument is the sector's place in
    // the track counted from 0, as the check on tracks[81][3] shows.
    ASSERT_TRUE(core->disks()[0]->write(40, 1, 3, sector));
    const auto battery = *core->batteryRAM();
    auto rebuilt = demoCore();
    rebuilt->setBatteryRAM(battery);
    EXPECT_EQ(rebuilt->machine().sram[0x100], 0x5A);
    EXPECT_EQ(rebuilt->disks()[0]->tracks[81][3].data, sector);

    // A track 160 on a disk loaded with 154: the disk grows to 161 tracks.
    auto dim = demoCore();
    auto& d = *dim->disks()[0];
    // Track 160 is cylinder 80, head 0; its one sector has size code 2, which is 128 << 2 = 512
    // bytes.
    d.putTrack(160, 84, {{80, 0, 1, 2, std::vector<uint8_t>(512, 7)}});
    auto grown = demoCore();
    grown->setBatteryRAM(*dim->batteryRAM());
    EXPECT_EQ(grown->disks()[0]->tracks.size(), 161u);
}

TEST(X68kBattery, EntriesMatchByNameAndImage) {
    // Written with disks a and b; given to a core that loaded only b.
    X68kSettings::fixedTime = 1700000000;
    auto two = std::make_unique<X68kCore>(xdf(0), "a.xdf", [] {
        auto c = firmwareContext();
        c.companionDisks = {{"b.xdf", xdf(1)}};
        return c;
    }());
    ASSERT_EQ(two->diskCount(), 2);
    std::vector<uint8_t> data(1024, 0x11);
    // The two disks get different sectors and different bytes, so a track restored to the wrong
    // disk shows up in the checks below.
    two->disks()[0]->write(0, 0, 1, data);
    data.assign(1024, 0x22);
    two->disks()[1]->write(0, 0, 2, data);
    const auto battery = *two->batteryRAM();

    auto onlyB = std::make_unique<X68kCore>(xdf(1), "b.xdf", firmwareContext());
    // The save lists a.xdf first, so b's entry has to be found by its name and image and not by
    // its position; a's entry must be read past to reach it.
    onlyB->setBatteryRAM(battery);
    EXPECT_EQ(onlyB->disks()[0]->tracks[0][2].data[0], 0x22) << "b's track restored";
    EXPECT_EQ(onlyB->disks()[0]->tracks[0][1].data[0], 0x01) << "a's track skipped";

    // Another image under the name b.xdf takes none of b's tracks.
    auto impostor = std::make_unique<X68kCore>(xdf(9), "b.xdf", firmwareContext());
    impostor->setBatteryRAM(battery);
    EXPECT_EQ(impostor->disks()[0]->tracks[0][2].data[0], 0x09);
    // No track may be marked as written either, since nothing was restored.
    EXPECT_TRUE(impostor->disks()[0]->changed.empty());
}
