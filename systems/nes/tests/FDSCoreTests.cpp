// The Disk System in the whole machine, booted by the tests' own firmware stand-in
// (tests/programs/boot.s), which reads and writes files through the drive registers.
#include <gtest/gtest.h>

#if defined(VANTILE_FDS_TEST_BIOS) && __has_include("systems/nes/NESCore.hpp")

#include <fstream>
#include <iterator>
#include <string>

#include "FDSFixture.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/nes/NESCore.hpp"

using namespace vantile;
using namespace vantile::nes;
using namespace vantile::nes::testing;

namespace {

// Reads the firmware file as raw bytes. If the file cannot be opened, the stream iterators meet at
// once and the result is an empty vector.
std::vector<uint8_t> testBIOS() {
    std::ifstream in(VANTILE_FDS_TEST_BIOS, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Passing std::nullopt stands for a BIOS folder without the file. The callback holds its own copy
// of the bytes, so it stays valid after this function returns.
CoreContext contextWith(std::optional<std::vector<uint8_t>> bios) {
    CoreContext context;
    context.system = BuiltInSystem::nes;
    context.loadBIOS = [bios](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        // The match is on the whole list: a request for another name, or for several names, gets
        // nothing. A change in what the core asks for therefore shows up as a missing BIOS.
        if (names != std::vector<std::string>{"disksys.rom"}) return std::nullopt;
        return bios;
    };
    return context;
}

// Side A and side B of disk 1, each with one program file of its own.
std::vector<uint8_t> twoSidedGame() {
    return makeImage({makeSide(0, 0, {{1, 0x6000, 0, {'S', 'I', 'D', 'E', '-', 'A'}}}),
                      makeSide(0, 1, {{1, 0x6000, 0, {'S', 'I', 'D', 'E', '-', 'B'}}})});
}

// The factory returns a more general pointer, while the tests need machine() and the disk calls of
// NESCore. The cast gives null for any other kind of core, which the factory test checks before
// using the result.
std::unique_ptr<NESCore> boot(const std::vector<uint8_t>& image) {
    auto core = makeNESCore(image, "Game.fds", contextWith(testBIOS()));
    return std::unique_ptr<NESCore>(dynamic_cast<NESCore*>(core.release()));
}

// Runs until the boot program reports in $0200; returns the report.
int runToReport(NESCore& core, int maxFrames = 400) {
    // Zero means that no report has been made yet, and it is also what a timeout returns, so
    // callers comparing with 1 or 2 fail instead of hanging. In these tests 1 follows a boot
    // without usable saved data, and 2 a boot that found the saved file.
    for (int i = 0; i < maxFrames && core.machine().debugRead(0x0200) == 0; ++i) core.runFrame();
    return core.machine().debugRead(0x0200);
}

std::string readText(const NESCore& core, uint16_t address, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>(core.machine().debugRead(static_cast<uint16_t>(address + i)));
    return s;
}

}  // namespace

TEST(FDSCore, FactoryChoosesTheDiskSystemAndChecksTheFirmware) {
    const auto image = twoSidedGame();
    auto core = boot(image);
    ASSERT_TRUE(core);
    EXPECT_EQ(core->title(), "Game");
    EXPECT_EQ(core->achievementConsoleID(), 81);
    EXPECT_EQ(core->diskCount(), 2);
    EXPECT_EQ(core->machine().region(), NESRegion::ntsc);

    struct Case {
        std::vector<uint8_t> image;
        std::optional<std::vector<uint8_t>> bios;
        EmulatorError::Kind kind;
        std::string text;
    };
    const std::string missing =
        "Famicom Disk System games need the Disk System's BIOS, disksys.rom, in the BIOS folder (Settings ▸ BIOS).";
    // Firmware one byte short of 8192 counts as missing. The 60000-byte image still has its header
    // but less than one 65500-byte side, so it is refused as corrupt and not as an unknown format.
    const Case cases[] = {
        {image, std::nullopt, EmulatorError::Kind::missingBIOS, missing},
        {image, std::vector<uint8_t>(8191, 0), EmulatorError::Kind::missingBIOS, missing},
        {std::vector<uint8_t>(image.begin(), image.begin() + 60000), testBIOS(), EmulatorError::Kind::corrupt,
         "The disk image has no complete side."},
        // Neither a disk nor a cartridge: the sentence names both, and the file.
        {std::vector<uint8_t>(65500, 0x42), testBIOS(), EmulatorError::Kind::unsupportedROM,
         "Game.fds has no \"NES\" header, so it is neither a Nintendo Entertainment System game (iNES, .nes) nor a Famicom Disk System disk."},
    };
    for (const auto& c : cases) {
        try {
            // Reaching the next line means that nothing was thrown. Only EmulatorError is caught,
            // so another exception type also fails the test.
            makeNESCore(c.image, "Game.fds", contextWith(c.bios));
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.description(), c.text);
        }
    }
}

TEST(FDSCore, FirmwareHeaderCheckInsertsTheSideTheGameAsksFor) {
    auto core = boot(twoSidedGame());
    EXPECT_EQ(core->currentDisk(), 0);
    ASSERT_EQ(runToReport(*core), 1);
    // No selectDisk call is made here: the change from side 0 to side 1 comes from the boot
    // program's request alone. The text at $6000, where both sides load their file, then shows
    // which side was really read.
    EXPECT_EQ(core->currentDisk(), 1);
    EXPECT_EQ(readText(*core, 0x6000, 6), "SIDE-B");
    EXPECT_EQ(readText(*core, 0x0301, 14), "*NINTENDO-HVC*");
}

TEST(FDSCore, PlayerChangesSidesThroughMultiDiskCore) {
    auto core = boot(twoSidedGame());
    runToReport(*core);
    auto& multi = static_cast<MultiDiskCore&>(*core);
    multi.selectDisk(0);
    // currentDisk() already names the side that was chosen, while insertedSide below stays empty
    // until the insert delay has passed.
    EXPECT_EQ(multi.currentDisk(), 0);  // waiting to go in
    const auto& board = dynamic_cast<const FDSBoard&>(core->machine().board());
    EXPECT_FALSE(board.insertedSide);
    // The delay has to end after frame 59 and no later than frame 62, so the checks allow for
    // where in a frame the selection fell.
    for (int i = 0; i < 59; ++i) core->runFrame();
    EXPECT_FALSE(board.insertedSide);  // about a second
    for (int i = 0; i < 3; ++i) core->runFrame();
    EXPECT_EQ(board.insertedSide, 0);

    // Valid sides are 0 and 1. An accepted request would have emptied insertedSide first, so
    // finding 0 there shows that both calls were ignored.
    multi.selectDisk(2);
    multi.selectDisk(-1);
    EXPECT_EQ(multi.currentDisk(), 0);
    EXPECT_EQ(board.insertedSide, 0);
}

TEST(FDSCore, WriteBackSurvivesSaveRestartAndReload) {
    const auto image = twoSidedGame();
    auto first = boot(image);
    EXPECT_FALSE(first->batteryRAM());  // nothing written yet
    ASSERT_EQ(runToReport(*first), 1);
    const auto saved = first->batteryRAM();
    ASSERT_TRUE(saved);

    // The written blocks are in side B's stream with their CRCs.
    const FDSDisk disk = FDSDisk::load(image);
    const auto sides = FDSDisk::decodeSave(*saved, disk.sides);
    ASSERT_TRUE(sides);
    EXPECT_EQ((*sides)[0], disk.sides[0]);
    const auto& b = (*sides)[1];
    // A string made from a range keeps zero bytes, so find() can search the whole stream past the
    // lead-in and the gaps.
    const std::string text(b.begin(), b.end());
    const auto at = text.find("PROGRESS");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(b[at - 2], 0x80);
    // The span covers the $80 mark and the block code (2), the nine data bytes that begin with the
    // text (9) and the stored CRC (2). A CRC run over its own stored value ends at zero.
    EXPECT_EQ(FDSDisk::crc16(std::span<const uint8_t>(b).subspan(at - 2, 2 + 9 + 2)), 0);

    // A restart with the saved data finds the file and loads it.
    auto second = boot(image);
    // The saved data goes in before the first frame, so the boot program already sees the written
    // disk when it looks for its file.
    second->setBatteryRAM(saved);
    EXPECT_EQ(second->batteryRAM(), saved);
    ASSERT_EQ(runToReport(*second), 2);
    EXPECT_EQ(readText(*second, 0x7000, 8), "PROGRESS");
    EXPECT_EQ(second->batteryRAM(), saved);  // byte for byte

    // Data of another game leaves the disk as loaded.
    auto other = boot(image);
    // A record with one side does not fit this two-sided image. The boot program finds no file and
    // reports 1, as on a first run.
    other->setBatteryRAM(FDSDisk::encodeSave({disk.sides[0]}));
    EXPECT_EQ(runToReport(*other), 1);
}

TEST(FDSCore, StatesCarryTheDriveAndTheWrittenDisk) {
    auto core = boot(twoSidedGame());
    // Twenty frames end before the boot program reports, so the state is taken with work still to
    // do. The original then runs on and serves as the reference for the copy.
    for (int i = 0; i < 20; ++i) core->runFrame();  // mid-transfer
    const auto state = core->saveState();
    ASSERT_TRUE(state);
    ASSERT_EQ(runToReport(*core), 1);
    const auto after = core->batteryRAM();

    auto copy = boot(twoSidedGame());
    ASSERT_TRUE(copy->loadState(*state));
    ASSERT_EQ(runToReport(*copy), 1);
    EXPECT_EQ(copy->batteryRAM(), after);
    // Equal cycle counts show that the copy took exactly as long to finish as the original, so
    // drive timing was restored along with the disk contents.
    EXPECT_EQ(copy->machine().cpuCycles(), core->machine().cpuCycles());

    // A state of a disk with another side count is refused and changes nothing.
    auto single = boot(makeImage({makeSide(0, 1, {{1, 0x6000, 0, {1}}})}));
    // Comparing whole states before and after the refused load would reveal a field that was
    // changed before the refusal.
    const auto before = single->saveState();
    EXPECT_FALSE(single->loadState(*state));
    EXPECT_EQ(single->saveState(), before);
}

TEST(FDSCore, WavetableToneReachesTheMixAtItsPitch) {
    auto core = boot(twoSidedGame());
    ASSERT_EQ(runToReport(*core), 1);
    for (int i = 0; i < 5; ++i) core->runFrame();
    std::vector<int16_t> samples;
    int16_t chunk[4096 * 2];
    for (int i = 0; i < 60; ++i) {
        core->runFrame();
        // readAudio counts stereo frames, so n frames are n * 2 interleaved values. Reading until
        // it returns 0 empties the buffer after every video frame.
        for (int n; (n = core->readAudio(chunk, 4096)) > 0;) samples.insert(samples.end(), chunk, chunk + n * 2);
    }
    // Left channel; rising crossings of the mean over a second of sound.
    std::vector<double> left;
    for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
    ASSERT_GT(left.size(), 40000u);
    double mean = 0;
    for (double v : left) mean += v;
    mean /= static_cast<double>(left.size());
    double low = 1e9, high = -1e9;
    for (double v : left) low = std::min(low, v), high = std::max(high, v);
    // The level is checked as well as the pitch, because even a very faint signal crosses its own
    // mean.
    EXPECT_GT(high - low, 2000);  // clearly audible
    int64_t first = -1, last = -1, rises = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        if (left[i - 1] < mean && left[i] >= mean) {
            // The first crossing only marks the start, and each later one completes a period.
            // Crossings at samples 100, 292 and 484 give 2 periods in 384 samples, or 250 Hz at
            // 48000 samples per second.
            if (first < 0) first = static_cast<int64_t>(i);
            else ++rises;
            last = static_cast<int64_t>(i);
        }
    }
    const double measured = static_cast<double>(rises) * 48000.0 / static_cast<double>(last - first);
    // Pitch $400 gives 1789772.7 x 1024 / 4194304, about 437 Hz, or roughly 110 output samples per
    // period.
    const double expected = 21477272.727272727 / 12 * 0x400 / 4194304.0;
    EXPECT_NEAR(measured, expected, expected * 0.005);
}

#endif
