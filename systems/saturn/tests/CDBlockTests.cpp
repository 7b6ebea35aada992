// The CD block through its registers: handshake and timing, the drive, buffers and
// selectors, the data port, the file system, TOC, subcode, CD audio and saved state.
#include "systems/saturn/fuzz/CDFuzzDisc.hpp"
#include "systems/saturn/tests/CDBlockFixture.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;

namespace {

// Keeps the upper byte of CR1. The lower byte is dropped because answers carry other data there,
// such as the top bits of a FAD: 0x0112 gives 0x0100. A refused command shows as 0xFF00.
uint16_t status(const Answer& a) { return a[0] & 0xFF00; }

// ---- Registers and handshake ----

TEST(CDBlockRegisters, ResetSignatureThenPeriodicReport) {
    // Built without a Rig, whose constructor already services the events due at time 0; here the
    // registers must be read before the first service.
    Host host;
    CDBlock cd(host, dataDisc());
    EXPECT_EQ(cd.read16(0x90008), 0x0001);
    // The reads alternate between 0x8xxxx and 0x9xxxx addresses, so the test also shows that both
    // reach the same registers. CR4 is left for last, since reading it gives the registers up to
    // reports.
    EXPECT_EQ(cd.read16(0x80018), 0x0043);
    EXPECT_EQ(cd.read16(0x9001C), 0x4442);
    EXPECT_EQ(cd.read16(0x80020), 0x4C4F);
    cd.service(0);
    EXPECT_EQ(cd.state().cdStat & 0x0F00, 0x0100);
    EXPECT_EQ(cd.read16(0x90018), 0x0043);  // no report until CR4 is read
    EXPECT_EQ(cd.read16(0x90024), 0x434B);
    // With CR4 read, the next drive step may overwrite the signature with a report of the paused
    // drive at FAD 150.
    cd.service(cd.state().sectorDue);
    EXPECT_EQ(cd.read16(0x90018), 0x2100);  // paused, periodic
    EXPECT_EQ(cd.read16(0x90024), 150);
}

// SAT_CDLOG: "2" adds the polls, the caller of each command and its answer.
TEST(CDBlockRegisters, TraceLinesOfBothLevels) {
    // A reference to one level shared by every CDBlock, so a change here would reach later tests
    // unless it is put back.
    int& level = CDBlock::logLevel();
    const int was = level;
    struct Case {
        int level;
        uint16_t code;
        std::vector<std::string> prefixes;
    };
    const Case cases[] = {
        {1, 0x0100, {"CD cmd 0100 0000 0000 0000 frame 0 free "}},
        {1, 0x0000, {}},
        {2, 0x0000,
         {"CD cmd 0000 0000 0000 0000 frame 0 free ", "  by pr 06004000 sp 060FFC00 sr 0F1 line 17",
          "  -> "}},
    };
    // The Rig is built and its host's caller filled in before the level is raised, so nothing
    // logged during construction ends up in the captured text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Rig r(dataDisc());
        r.host.caller = {0x06004000, 0x060FFC00, 0x0F1, 17};
        level = c.level;
        ::testing::internal::CaptureStdout();
        r.command(c.code);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Put back before the first ASSERT, which leaves the function on failure and would
        // otherwise keep the level raised.
        level = was;
        std::vector<std::string> lines;
        // Splits the text into lines and drops those starting with "CD status", so the count
        // covers the command's own lines. Text without a final newline still works: substr cuts
        // the overlong count, and the position then jumps to the end.
        for (size_t at = 0; at < out.size();) {
            const size_t end = out.find('\n', at);
            std::string l = out.substr(at, end - at);
            if (l.rfind("CD status", 0) != 0) lines.push_back(l);
            at = end == std::string::npos ? out.size() : end + 1;
        }
        ASSERT_EQ(lines.size(), c.prefixes.size()) << out;
        // rfind with position 0 can match at the start alone, so a result of 0 means "begins
        // with"; what follows the prefix, such as the free count, is left open.
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.prefixes[i], 0), 0u) << lines[i];
        if (c.level == 2) EXPECT_NE(lines.back().find(" frame 0 line 17"), std::string::npos) << lines.back();
    }
}

// The expected delays agree with 60 microseconds of each clock, cut to whole cycles. NTSC at the
// normal clock: 359363 * 75 is about 26.95 million cycles a second, and 60 millionths of that is
// 1617.
TEST(CDBlockRegisters, ClockRatesOfTheFourModes) {
    struct Case { bool pal, fast; int64_t delay, audio; } cases[] = {
        {false, false, 1617, 359363}, {false, true, 1723, 382928}, {true, false, 1603, 356402}, {true, true, 1708, 379773}};
    for (const auto& c : cases) {
        Host host;
        host.isPal = c.pal, host.fast = c.fast;
        // No disc is needed, as the rates follow from the host's two flags; these are set before
        // the block is built.
        CDBlock cd(host, nullptr);
        EXPECT_EQ(cd.commandDelay(), c.delay);
        EXPECT_EQ(cd.cyclesPerSecond() / 75, c.audio);
    }
    Host host;
    CDBlock cd(host, nullptr);
    // Half of the 359363 cycles that 1/75 second takes, cut down from 179681.5.
    EXPECT_EQ(cd.sectorPeriod(), 179681);  // NTSC, double speed
}

TEST(CDBlockRegisters, CommandRunsOneDelayAfterCR4) {
    Rig rig(dataDisc());
    // Two drive steps bring the block from reset to a settled pause, the starting point of many
    // tests below.
    rig.sectors(2);
    rig.write(0x0100, 0, 0, 0);
    const int64_t written = rig.host.clock;
    // One cycle short of the 1617-cycle delay. write() cleared HIRQ bit 0 before filling the
    // registers, so the bit coming back marks the moment the command was carried out.
    rig.runTo(written + 1616);
    EXPECT_EQ(rig.cd->read16(0x90008) & 1, 0);
    rig.runTo(written + 1617);
    EXPECT_EQ(rig.cd->read16(0x90008) & 1, 1);
    // CR2 of the status answer, the same word that the "status info" case below expects.
    EXPECT_EQ(rig.cd->read16(0x9001C), 0x0201);
}

// Two separate conditions keep a command from running: HIRQ bit 0 not cleared beforehand, and
// command registers left unwritten since CR4 was last read. Each half waits 2000 cycles, longer
// than the 1617-cycle delay, so a command that had been accepted would have run by then.
TEST(CDBlockRegisters, CommandRefusedWhileBit0SetOrRegistersMissing) {
    Rig rig(dataDisc());
    rig.sectors(2);
    // HIRQ bit 0 still set: not carried out.
    rig.cd->write16(0x90018, 0x0100);
    // CR2 is written as 0, so finding 0x0201 in it later could come just from the command having
    // run.
    rig.cd->write16(0x9001C, 0);
    rig.cd->write16(0x90020, 0);
    rig.cd->write16(0x90024, 0);
    rig.runTo(rig.host.clock + 2000);
    EXPECT_NE(rig.cd->read16(0x9001C), 0x0201);
    // Only CR1 and CR4 written since the last CR4 read.
    rig.cd->read16(0x90024);
    // Bit 0 is cleared this time, which leaves the unwritten CR2 and CR3 as the reason for the
    // refusal.
    rig.cd->write16(0x90008, 0xFFFE);
    rig.cd->write16(0x90018, 0x0100);
    rig.cd->write16(0x90024, 0);
    rig.runTo(rig.host.clock + 2000);
    EXPECT_EQ(rig.cd->read16(0x90008) & 1, 0);
}

TEST(CDBlockRegisters, UnlistedAndHighCodesOnlyAnswer) {
    for (uint16_t code : {0x05, 0x13, 0x9F, 0xA0, 0xE0, 0xE1, 0xFF}) {
        Rig rig(dataDisc());
        rig.sectors(2);
        // write() would clear bit 0 alone. Clearing all of them lets the test compare the whole
        // register with 0x0001 and so catch any other flag the code raises.
        rig.cd->write16(0x90008, 0);  // every flag clear
        rig.cd->write16(0x90018, uint16_t(code << 8));
        rig.cd->write16(0x9001C, 0x1234);
        rig.cd->write16(0x90020, 0x5678);
        rig.cd->write16(0x90024, 0x9ABC);
        // A copy, not a reference, so it still holds the old status after the command has run.
        const auto before = rig.cd->state();
        rig.runTo(rig.host.clock + rig.cd->commandDelay());
        EXPECT_EQ(rig.cd->state().hirqreg, 0x0001) << code;
        // CR2 still reads as the word written to it, so the code put no answer of its own there.
        EXPECT_EQ(rig.cd->read16(0x9001C), 0x1234) << code;
        EXPECT_EQ(rig.cd->state().cdStat, before.cdStat) << code;
    }
}

// The answers of the query and settings commands, each after its own setup, with the
// HIRQ bits each raises (HIRQ cleared before the command). Paused after reset: 0x0100.
TEST(CDBlockRegisters, AnswersOfQueryAndSettingCommands) {
    // Setup commands run first, then the command under test. In the filter range case, 0x4012
    // 0x3456 0x0278 0x9ABC sets filter 2 (upper byte of CR3) to FAD 0x123456 and range 0x789ABC;
    // command 0x41 must then give the same digits back without the filter number.
    struct Case {
        const char* what;
        std::vector<std::array<uint16_t, 4>> setup;
        std::array<uint16_t, 4> command;
        Answer answer;
        uint16_t hirq;
    };
    const std::vector<Case> cases = {
        {"status info", {}, {0x0100, 0, 0, 0}, {0x0100, 0x0201, 0x0000, 0x0400}, 0x0001},
        {"subcode of an unknown kind keeps the words", {}, {0x2002, 0x1111, 0x2222, 0x3333},
         {0x2002, 0x1111, 0x2222, 0x3333}, 0x0003},
        {"connection above 23 is kept as a number", {{0x3000, 0, 30 << 8, 0}}, {0x3100, 0, 0, 0},
         {0x0100, 0, 0x1E00, 0}, 0x0001},
        {"last destination after reset", {}, {0x3200, 0, 0, 0}, {0x0100, 0, 0xFF00, 0}, 0x0001},
        {"filter range", {{0x4012, 0x3456, 0x0278, 0x9ABC}}, {0x4100, 0, 0x0200, 0}, {0x0112, 0x3456, 0x0078, 0x9ABC},
         0x0001},
        {"filter subheader tests", {{0x4211, 0x2233, 0x0344, 0x5566}}, {0x4300, 0, 0x0300, 0},
         {0x0111, 0x2233, 0x0044, 0x5566}, 0x0041},
        {"filter mode", {{0x4415, 0, 0x0300, 0}}, {0x4500, 0, 0x0300, 0}, {0x0115, 0, 0, 0}, 0x0041},
        {"filter number taken modulo 24", {{0x4415, 0, (24 + 3) << 8, 0}}, {0x4500, 0, 0x0300, 0}, {0x0115, 0, 0, 0},
         0x0041},
        {"copy sector data answers nothing", {}, {0x6500, 1, 2, 3}, {0x6500, 1, 2, 3}, 0x0001},
        {"copy error", {}, {0x6700, 0, 0, 0}, {0x0100, 0, 0, 0}, 0x0001},
        {"0x90", {}, {0x9000, 0, 0, 0}, {0x0101, 0, 0x0010, 0x1000}, 0x0001},
        {"0x91", {}, {0x9100, 0, 0, 0}, {0x0100, 0x0005, 0, 0}, 0x0001},
        {"0x93 with CR2 1", {}, {0x9300, 1, 0, 0}, {0x0100, 0, 0, 0}, 0x1801},
        {"0x93 with CR2 0", {}, {0x9300, 0, 7, 7}, {0x0100, 0, 0, 0}, 0x0801},
        {"session info of another session changes nothing", {}, {0x0305, 0, 0, 0}, {0x0100, 0, 0, 0}, 0x0001},
        {"end of transfer with none open", {}, {0x0600, 0, 0, 0}, {0x01FF, 0xFFFF, 0, 0}, 0x0001},
    };
    for (const Case& c : cases) {
        Rig rig(dataDisc());
        rig.sectors(2);
        for (const auto& w : c.setup) rig.command(w[0], w[1], w[2], w[3]);
        // Setup commands leave their own flags behind, and command() clears bit 0 alone, so the
        // whole register is emptied here to leave just the flags of the tested command.
        rig.cd->write16(0x90008, 0);
        // command() reads CR4 last. Reading it earlier would let a periodic report replace the
        // remaining words of the answer.
        const Answer a = rig.command(c.command[0], c.command[1], c.command[2], c.command[3]);
        EXPECT_EQ(a, c.answer) << c.what;
        // Bit 0x0400 is masked out, so the table says nothing about it.
        EXPECT_EQ(rig.cd->state().hirqreg & ~0x0400, c.hirq) << c.what;
    }
}

TEST(CDBlockRegisters, HirqWriteAndsAndMaskReadsBack) {
    Rig rig(dataDisc());
    // Written through one address and read through its mirror.
    rig.cd->write16(0x8000C, 0xBEEF);
    EXPECT_EQ(rig.cd->read16(0x9000C), 0xBEEF);
    // A HIRQ write is ANDed into the register: a 0 bit clears its flag and a 1 bit leaves it,
    // which is why 0xFFFE acknowledges bit 0 alone elsewhere.
    rig.cd->write16(0x80008, 0);
    EXPECT_EQ(rig.cd->read16(0x80008) & ~0x0400, 0);
    EXPECT_EQ(rig.cd->read16(0x12345), 0);
}

// ---- Drive ----

TEST(CDBlockDrive, SeekByTrackPastTheLastGoesToLeadOut) {
    Rig rig(dataDisc());
    rig.sectors(2);
    auto disc = dataDisc();
    // With bit 7 of CR1 clear, the upper byte of CR2 is a track number. The disc has two tracks,
    // so track 3 is the first one past the end.
    const auto a = rig.command(0x1100, 0x0300);
    EXPECT_EQ(status(a), 0x0000);  // busy
    // FADs run 150 ahead of the image's sector numbers, hence the 150 added to LBA values
    // throughout these tests.
    EXPECT_EQ(rig.cd->state().cdFADSeek, uint32_t(disc->leadOut() + 150));
}

TEST(CDBlockDrive, SeekStepsAtDoubleSpeedAndArrivesExactly) {
    Rig rig(dataDisc());
    rig.sectors(2);
    // Bit 7 of CR1 makes this a FAD seek. The head moves 1500 sectors a step from FAD 150: 1650,
    // then 3150, then the last 100 to 3250 without overshooting.
    rig.command(0x1180, 0x0000 + 150 + 3100);  // FAD 3250
    rig.sectors(1);                              // busy -> seeking
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0400);
    rig.sectors(1);
    EXPECT_EQ(rig.cd->state().cdCurFAD, 150u + 1500);
    rig.sectors(1);
    EXPECT_EQ(rig.cd->state().cdCurFAD, 150u + 3000);
    rig.sectors(1);
    EXPECT_EQ(rig.cd->state().cdCurFAD, 3250u);
    // Arriving and pausing are separate: the head is on the target one step before the status
    // turns from seeking to paused.
    rig.sectors(1);
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0100);
}

TEST(CDBlockDrive, SeekToTrackZeroStops) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x1100, 0x0000);
    rig.sectors(1);
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0200);
    // With the drive stopped there is no position, and the current FAD reads as all ones.
    EXPECT_EQ(rig.cd->state().cdCurFAD, 0xFFFFFFFFu);
}

TEST(CDBlockDrive, PlayRanges) {
    // Bit 7 of CR1 marks the start as a FAD, and bit 7 of CR3 marks CR4 as a sector count. Start 0
    // is raised to 150, so a count of 4 ends at 153. Start 160 with count 0 ends at 159, one below
    // its first sector.
    struct Case { uint16_t cr1, cr2, cr3, cr4; uint32_t first, last, toPlay; bool empty; } cases[] = {
        {0x1080, 0x0000, 0x0080, 0x0004, 150, 153, 4, false},  // FAD 0 starts at 150
        {0x1080, 0x00A0, 0x0080, 0x0000, 160, 159, 0, true},   // count 0: empty range
        {0x1000, 0x0100, 0x0000, 0x0100, 150, 0, 0, false},    // track 1 to track 1
    };
    auto disc = dataDisc();
    for (const auto& c : cases) {
        Rig rig(disc);
        rig.sectors(2);
        // Cleared so that bit 0x0010, checked below, can come from this play command alone.
        rig.cd->write16(0x90008, 0);
        rig.command(c.cr1, c.cr2, c.cr3, c.cr4);
        const auto& s = rig.cd->state();
        EXPECT_EQ(s.playFirst, c.first);
        // CR4 of 0x0100 picks out the track case. Its end depends on the size of the generated
        // ISO, so it is worked out from the disc: start + 150 is track 2's first FAD, and one less
        // is the last FAD of the range, with track 2's pregap included.
        if (c.cr4 == 0x0100) {
            EXPECT_EQ(s.playLast, uint32_t(disc->tracks()[1].start + 149));
        } else {
            EXPECT_EQ(s.playLast, c.last);
            EXPECT_EQ(s.fadsToPlay, c.toPlay);
        }
        // An empty range has nothing to play, so its end flag is up as soon as the command has
        // run.
        EXPECT_EQ((s.hirqreg & 0x0010) != 0, c.empty);
    }
}

// The limit comes from the low four bits of CR3's upper byte: 0x0380 gives 3 and 0x0F00 gives 15.
// An upper byte of 0x7F is the exception and keeps the earlier 3.
TEST(CDBlockDrive, RepeatLimitKeptByMode7FAndEndless15) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x1080, 150, 0x0380, 2);  // repeat 3
    EXPECT_EQ(rig.cd->state().cddaMaxRepeat, 3);
    rig.command(0x1080, 150, 0x7F80, 2);
    EXPECT_EQ(rig.cd->state().cddaMaxRepeat, 3);
    rig.command(0x1004, 0x00, 0x0F00, 0x0);  // 0x0F: endless; start is track 4 here
    EXPECT_EQ(rig.cd->state().cddaMaxRepeat, 15);
}

TEST(CDBlockDrive, InitializeSoftResetConnectsFilters) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x0411);  // software reset, single speed
    const auto& s = rig.cd->state();
    // The software reset links each filter's true output to the partition of the same number.
    for (int i = 0; i < CDBlock::filterCount; ++i) EXPECT_EQ(s.filters[i].condtrue, i);
    EXPECT_EQ(s.cdSpeed, 1);
    EXPECT_EQ(s.hirqreg & 0x03C1, 0x03C1);
    EXPECT_EQ(s.cdFADSeek, 150u);
    // Single speed takes the full 1/75 second per sector, against 179681 cycles at double speed.
    EXPECT_EQ(rig.cd->sectorPeriod(), 359363);
}

// ---- Buffers, selectors, data port ----

TEST(CDBlockBuffers, DataSectorsReachPartitionAndDataPort) {
    const auto& d = discs();
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);  // drive to filter 0, whose sectors go to partition 0
    // Three sectors from LBA 16, with eight drive steps allowed because starting the play and
    // ending it take steps of their own.
    rig.playData(150 + 16, 3, 8);
    EXPECT_EQ(rig.command(0x5100, 0, 0x0000, 0)[3], 3);
    // CR2 is the number of free buffers: 200 less the 3 sectors stored.
    EXPECT_EQ(rig.command(0x5000)[1], 197);
    // FAD and attributes of slot 1.
    const auto info = rig.command(0x5400, 1, 0x0000, 0);
    // CR2 holds the lower 16 bits of the sector's FAD, enough for this small disc.
    EXPECT_EQ(info[1], 150 + 17);
    // Slot 1's 2,048 bytes are LBA 17 of the ISO.
    rig.command(0x6100, 1, 0x0000, 1);
    const auto bytes = rig.readLongs(512);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.isoBytes.begin() + 17 * 2048));
    // A read past the requested sector gives all ones instead of running on into the next one.
    EXPECT_EQ(rig.cd->dataLongRead(), 0xFFFFFFFFu);
    const auto end = rig.command(0x0600);
    // 512 longs were moved, which makes 1024 words; the extra read is not counted.
    EXPECT_EQ(end[1], 1024);  // words moved
    // Command 0x61 reads without deleting, so the partition still has its three sectors.
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 3);
}

TEST(CDBlockBuffers, WordReadsTakeUpperHalves) {
    const auto& d = discs();
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);
    rig.playData(150 + 16, 1, 6);
    rig.command(0x6100, 0, 0x0000, 1);
    // While sector data is being transferred, each word read uses up a whole long and returns its
    // upper half. The first read gives bytes 0-1 and the second bytes 4-5; bytes 2-3 are passed
    // over. Both addresses reach the same port.
    const uint16_t w0 = rig.cd->read16(0x98000);
    const uint16_t w1 = rig.cd->read16(0x18000);
    const uint8_t* u = d.isoBytes.data() + 16 * 2048;
    EXPECT_EQ(w0, u[0] << 8 | u[1]);
    EXPECT_EQ(w1, u[4] << 8 | u[5]);
}

// Command 0x63 frees its sectors once they are read, at one of two moments: on the first read past
// the end, or on the end-transfer command if that read never came. Either way the partition ends
// up empty and all 200 buffers are free.
TEST(CDBlockBuffers, GetThenDeleteFreesOnExtraReadOrOnEnd) {
    for (bool extraRead : {true, false}) {
        Rig rig(dataDisc());
        rig.sectors(2);
        rig.command(0x3000, 0, 0x0000, 0);
        rig.playData(150 + 16, 2, 8);
        rig.command(0x6300, 0, 0x0000, 2);
        // Two sectors of 512 longs each, exactly the amount requested.
        rig.readLongs(1024);
        if (extraRead) EXPECT_EQ(rig.cd->dataLongRead(), 0xFFFFFFFFu);
        // Cleared after the reads, so a 0x0080 flag seen below was raised by the end command
        // itself. That happens just where the sectors were still waiting to be deleted.
        rig.cd->write16(0x90008, 0);
        rig.command(0x0600);
        EXPECT_EQ(rig.cd->state().hirqreg & 0x0081, extraRead ? 0x0001 : 0x0081);
        EXPECT_EQ(rig.cd->state().partitions[0].numblks, 0);
        EXPECT_EQ(rig.cd->state().freeblocks, 200);
    }
}

TEST(CDBlockBuffers, DeleteLastWithCountThreeLowersCountByThree) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);
    rig.playData(150 + 16, 4, 10);
    // 0xFFFF in CR2 stands for the partition's last sector; the count of 3 takes the partition
    // from 4 sectors to 1.
    rig.command(0x6200, 0xFFFF, 0x0000, 3);
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 1);
    EXPECT_EQ(rig.cd->state().freeblocks, 197);
}

TEST(CDBlockBuffers, FullBufferPausesAndResumesAfterDelete) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x6400, 0, 0x0500, 196);  // 196 buffers put into partition 5
    rig.command(0x0600);
    rig.command(0x3000, 0, 0x0000, 0);
    rig.playData(150 + 16, 10, 12);
    // Only four buffers were left, so LBA 16-19 are stored and the drive waits at LBA 20, which it
    // must offer again later.
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 4);
    EXPECT_TRUE(rig.hirq() & 0x0008);
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0100);
    // This marks the pause as one the drive took by itself because the buffers ran out, so freeing
    // some is enough to make it go on.
    EXPECT_TRUE(rig.cd->state().buffullTempPause);
    EXPECT_EQ(rig.cd->state().cdCurFAD, 150u + 20);
    // Freeing two buffers of partition 5 drops the full flag without a HIRQ write and lets the
    // drive pick up LBA 20 and 21.
    rig.command(0x6200, 0, 0x0500, 2);
    EXPECT_FALSE(rig.hirq() & 0x0008);
    rig.sectors(4);  // resumes: play, then the next two sectors fill it again
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 6);
    EXPECT_EQ(rig.cd->state().cdCurFAD, 150u + 22);
}

TEST(CDBlockBuffers, RangesPastSlot199AreCut) {
    Rig rig(dataDisc());
    rig.sectors(2);
    // Put 5 sectors from slot 198: only 198 and 199 are taken.
    rig.command(0x6400, 198, 0x0000, 5);
    EXPECT_EQ(rig.cd->state().freeblocks, 198);
    // The transfer itself is cut to two sectors, not just the buffer allocation.
    EXPECT_EQ(rig.cd->state().xfersectnum, 2);
    // Two sectors take 1024 longs; the writes beyond that must leave the buffers alone.
    for (int i = 0; i < 2000; ++i) rig.cd->dataLongWrite(0x11223344);
    rig.command(0x0600);
    // Get 5 from slot 198 of a partition of 2: refused (not enough sectors).
    const auto a = rig.command(0x6100, 198, 0x0000, 5);
    EXPECT_EQ(a[0] & 0x8000, 0x8000);
    // Delete from slot 5 with "all": negative count, nothing happens.
    rig.command(0x6200, 5, 0x0000, 0xFFFF);
    // "All" means from the first slot to the end of the partition: 2 sectors less slot 5 gives -3,
    // which has to count as nothing to do.
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 2);
    // Move from slot 5 with "all": nothing moves.
    rig.command(0x6601, 5, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.cd->state().partitions[1].numblks, 0);
    // The delete compacted the two sectors into slots 0 and 1; now all of them move.
    rig.command(0x6601, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.cd->state().partitions[1].numblks, 2);
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 0);
}

TEST(CDBlockBuffers, MoveSectorData) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);
    rig.playData(150 + 16, 3, 8);
    rig.cd->write16(0x90008, 0);
    // CR1's low byte is the destination, CR3's upper byte the source, CR2 the first slot and CR4
    // the count.
    rig.command(0x6605, 1, 0x0000, 2);  // slots 1-2 of partition 0 to partition 5
    EXPECT_EQ(rig.cd->state().hirqreg & 0x0101, 0x0101);
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 1);
    EXPECT_EQ(rig.cd->state().partitions[5].numblks, 2);
    // The first moved sector, LBA 17, now sits in slot 0 of partition 5.
    EXPECT_EQ(rig.command(0x5400, 0, 0x0500, 0)[1], 150 + 17);
    // 0x18 is 24, one past the last partition number, and the command is refused.
    EXPECT_EQ(status(rig.command(0x6618, 0, 0x0000, 1)), 0xFF00);  // destination 24
}

// A move into the partition the sectors come from leaves the partition whole: no buffer
// is lost, even with a range reaching past its last sector.
TEST(CDBlockBuffers, MoveIntoTheSamePartitionLosesNoBuffer) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);
    rig.playData(150 + 16, 3, 8);
    ASSERT_EQ(rig.cd->state().partitions[0].numblks, 3);
    rig.cd->write16(0x90008, 0);
    // The range asks for five slots while the partition has three, so the count must be cut as
    // well as the sectors kept.
    rig.command(0x6600, 0, 0x0000, 5);  // slots 0-4 of partition 0 to partition 0
    EXPECT_EQ(rig.cd->state().hirqreg & 0x0101, 0x0101);
    const auto& s = rig.cd->state();
    EXPECT_EQ(s.partitions[0].numblks, 3);
    EXPECT_EQ(s.freeblocks, CDBlock::blockCount - 3);
    // The sectors must also keep their order: slots 0-2 still hold LBA 16-18.
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(rig.command(0x5400, uint16_t(slot), 0x0000, 0)[1], 150 + 16 + slot) << slot;
    // Deleting everything must bring the free count back to the full total; a buffer lost or
    // counted twice in the move would show here.
    rig.command(0x6200, 0, 0x0000, 0xFFFF);
    EXPECT_EQ(rig.cd->state().freeblocks, CDBlock::blockCount);
}

// Selector cases over the mode 2 disc; sector i has file i % 3, channel i % 2, and
// form 2 when i % 4 == 3.
TEST(CDBlockSelectors, ConnectionRulesAndTests) {
    // How the expected lists come about: "form 2" masks the submode with 0x20, which 0x28 passes
    // and 0x08 does not, leaving sectors 3 and 7. "Range 152+3" covers FAD 152-154, that is
    // sectors 2-4. Mode 0x10 reverses the outcome of the subheader tests, so with no tests chosen,
    // where everything would pass, everything is refused.
    struct Case {
        const char* name;
        uint8_t mode, fid, chan, smmask, smval;
        uint32_t fad, range;
        std::vector<int> stored;  // sectors 0-7 accepted by filter 0
    } cases[] = {
        {"no tests", 0x00, 0, 0, 0, 0, 0, 0xFFFFFFFF, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"file 1", 0x01, 1, 0, 0, 0, 0, 0xFFFFFFFF, {1, 4, 7}},
        {"channel 1", 0x02, 0, 1, 0, 0, 0, 0xFFFFFFFF, {1, 3, 5, 7}},
        {"form 2", 0x04, 0, 0, 0x20, 0x20, 0, 0xFFFFFFFF, {3, 7}},
        {"reversed, no tests", 0x10, 0, 0, 0, 0, 0, 0xFFFFFFFF, {}},
        {"range 152+3", 0x40, 0, 0, 0, 0, 152, 3, {2, 3, 4}},
        {"empty range", 0x40, 0, 0, 0, 0, 150, 0, {}},
    };
    for (const auto& c : cases) {
        Rig rig(mode2Disc());
        rig.sectors(2);
        rig.command(0x0401);  // filter i -> partition i
        // Gives the initialize command time to finish before the filter is set up.
        rig.sectors(4);
        // The FAD and the range are split into 8 upper and 16 lower bits. The & 0xFF keeps the
        // range out of CR3's upper byte, which is the filter number and must stay 0.
        rig.command(0x4000 | uint16_t(c.fad >> 16), uint16_t(c.fad), uint16_t(c.range >> 16 & 0xFF), uint16_t(c.range));
        rig.command(0x4200 | c.chan, uint16_t(c.smmask << 8), c.fid, uint16_t(c.smval << 8));
        rig.command(0x4400 | c.mode, 0, 0, 0);
        rig.command(0x4603, 0x0001, 0, 0);  // refused sectors go on to filter 1 -> partition 1
        rig.command(0x3000, 0, 0x0000, 0);
        rig.playData(150, 8, 14);
        const auto& p0 = rig.cd->state().partitions[0];
        std::vector<int> got;
        // A partition's slots hold buffer numbers, so the sector is found through the block table;
        // its FAD less 150 is its index on the disc.
        for (int i = 0; i < p0.numblks; ++i) got.push_back(rig.cd->state().blocks[p0.blocks[i]].fad - 150);
        EXPECT_EQ(got, c.stored) << c.name;
        // Every one of the eight sectors ends in partition 0 or 1, so a refused sector was passed
        // on and not dropped.
        EXPECT_EQ(p0.numblks + rig.cd->state().partitions[1].numblks, 8) << c.name;
    }
}

TEST(CDBlockSelectors, Form2SectorKeeps2324BytesFromOffset24) {
    Rig rig(mode2Disc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);
    // Sector 3 is the first with i % 4 == 3, and so the first of form 2.
    rig.playData(150 + 3, 1, 6);
    const auto& s = rig.cd->state();
    const auto& b = s.blocks[s.partitions[0].blocks[0]];
    EXPECT_EQ(b.size, 2324);
    // The fill value begins at byte 24 of the raw sector. Data kept from byte 16 would start with
    // the subheader, whose first byte here is file number 0.
    EXPECT_EQ(b.data[0], 3);
    EXPECT_EQ(b.subm, 0x28);
    // Command 0x52 adds up the size and 0x53 reads the result, in words: 2324 / 2 = 1162.
    rig.command(0x5200, 0, 0x0000, 1);
    EXPECT_EQ(rig.command(0x5300)[1], 1162);
}

TEST(CDBlockSelectors, LoopingChainIsCutAndZeroedFilterChainsToFilterZero) {
    Rig rig(mode2Disc());
    rig.sectors(2);
    // Mode 0x10 reverses a test that passes everything. Together with the false link back to
    // filter 0, a sector would go round without end if the chain were not cut.
    rig.command(0x4410, 0, 0x0000, 0);  // filter 0 refuses mode 2 sectors
    rig.command(0x4602, 0x0000, 0x0000, 0);  // and sends them back to itself
    rig.command(0x3000, 0, 0x0000, 0);
    rig.playData(150, 2, 8);
    EXPECT_EQ(rig.cd->state().freeblocks, 200);
    // The drive has not moved on, because the sector found no partition to go to.
    EXPECT_EQ(rig.cd->state().cdCurFAD, 150u);  // the same sector is offered again
    rig.command(0x4480, 0, 0x0100, 0);  // filter 1 zeroed: its false link is 0
    // Zeroing sets the link to 0, which names filter 0; an unconnected link would be 0xFF, as in
    // the reset test below.
    EXPECT_EQ(rig.cd->state().filters[1].condfalse, 0);
    EXPECT_EQ(rig.cd->state().filters[1].range, 0u);
}

TEST(CDBlockSelectors, ResetSelectorFlags) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);
    rig.playData(150 + 16, 2, 8);
    // Gives filter 3 links of its own, 5 and 7, so that the reset below has something to undo.
    rig.command(0x4603, 0x0507, 0x0300, 0);
    rig.command(0x4800, 0, 0x0000, 0);  // empty partition 0
    EXPECT_EQ(rig.cd->state().freeblocks, 200);
    EXPECT_FALSE(rig.cd->state().sectorstore);
    // With flag bits set, the command resets links and the drive connection. Filter 3 goes back to
    // its own partition with no false link, and the drive to no filter (-1).
    rig.command(0x48E0, 0, 0, 0);
    EXPECT_EQ(rig.cd->state().filters[3].condtrue, 3);
    EXPECT_EQ(rig.cd->state().filters[3].condfalse, 0xFF);
    EXPECT_EQ(rig.cd->state().cddevice, -1);
}

// ---- File system, TOC, subcode ----

TEST(CDBlockFiles, RootDirectoryLoadedAtReset) {
    Rig rig(dataDisc());
    const auto a = rig.command(0x7200);
    EXPECT_EQ(a[1], 4);  // ".", "..", PROGRAM.BIN, SUB
    // The first file number: 0 and 1 are "." and "..", so real entries begin at 2.
    EXPECT_EQ(a[3], 2);
    EXPECT_EQ(rig.cd->state().curdir[2].length, 5000u);
    // Bit 1 of the flags marks a directory, here SUB.
    EXPECT_EQ(rig.cd->state().curdir[3].flags & 2, 2);
}

TEST(CDBlockFiles, FileInformationOneAndAll) {
    Rig rig(dataDisc());
    rig.sectors(2);
    const auto a = rig.command(0x7300, 0, 0, 2);
    EXPECT_EQ(a[1], 6);
    std::vector<uint16_t> w;
    // In this transfer each word read gives the next word, unlike sector data. Words 0-1 are the
    // FAD, 2-3 the size, and the upper byte of word 5 is the file number.
    for (int i = 0; i < 6; ++i) w.push_back(rig.cd->read16(0x98000));
    const auto& e = rig.cd->state().curdir[2];
    EXPECT_EQ(uint32_t(w[0]) << 16 | w[1], e.firstfad);
    EXPECT_EQ(uint32_t(w[2]) << 16 | w[3], 5000u);
    EXPECT_EQ(w[5] >> 8, 2);
    // File number 0xFFFFFF asks for all files: 254 entries of 6 words, 1524 in all. Numbering
    // starts at 2, so entry n describes file n + 2, and numbers without a file still get an entry.
    rig.command(0x7300, 0, 0x00FF, 0xFFFF);
    std::vector<uint16_t> all;
    for (int i = 0; i < 1524; ++i) all.push_back(rig.cd->read16(0x98000));
    for (int n = 0; n < 254; ++n) EXPECT_EQ(all[n * 6 + 5] >> 8, (n + 2) & 0xFF);
    EXPECT_EQ(all[(5 - 2) * 6 + 0], 0);  // file 5 does not exist
    EXPECT_EQ(uint32_t(all[0]) << 16 | all[1], e.firstfad);
}

TEST(CDBlockFiles, ReadFileThroughSelectorsAndDataPort) {
    const auto& d = discs();
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.cd->write16(0x90008, 0);
    // The command names the filter itself (CR3), so no drive connection has to be made first.
    rig.command(0x7400, 0, 0x0000, 2);
    rig.sectors(8);
    EXPECT_EQ(rig.cd->state().partitions[0].numblks, 3);  // 5,000 bytes in 2,048-byte sectors
    EXPECT_EQ(rig.cd->state().hirqreg & 0x0210, 0x0210);
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0100);
    rig.command(0x6300, 0, 0x0000, 3);
    const auto bytes = rig.readLongs(3 * 512);
    // The three sectors give 6144 bytes; the comparison stops after the file's 5000 and ignores
    // the rest of the last sector.
    EXPECT_TRUE(std::equal(d.program.begin(), d.program.end(), bytes.begin()));
    rig.command(0x0600);
    EXPECT_EQ(rig.cd->state().freeblocks, 200);
}

TEST(CDBlockFiles, ChangeDirectoryAndReadInnerFile) {
    const auto& d = discs();
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x7000, 0, 0, 3);  // into SUB
    const auto a = rig.command(0x7200);
    // SUB lists ".", ".." and INNER.TXT.
    EXPECT_EQ(a[1], 3);
    EXPECT_EQ(rig.cd->state().curdir[2].length, d.inner.size());
    rig.command(0x7000, 0, 0, 99);  // no such record: ignored
    EXPECT_EQ(rig.cd->state().numfiles, 3);
    EXPECT_EQ(status(rig.command(0x7400, 0, 0x0000, 9)), 0xFF00);
    rig.command(0x7400, 0, 0x0000, 2);
    rig.sectors(6);
    rig.command(0x6100, 0, 0x0000, 1);
    // Three longs are 12 bytes, just enough for the 11 bytes of text.
    const auto bytes = rig.readLongs(3);
    EXPECT_TRUE(std::equal(d.inner.begin(), d.inner.end(), bytes.begin()));
    // Record 1 is "..", so this returns to the root with its four records.
    rig.command(0x7000, 0, 0, 1);  // back up
    EXPECT_EQ(rig.cd->state().numfiles, 4);
}

TEST(CDBlockFiles, TableOfContents) {
    auto disc = dataDisc();
    Rig rig(disc);
    rig.sectors(2);
    const auto a = rig.command(0x0200);
    // 102 longs of two words: 99 tracks, then the first track, the last track and the lead-out.
    EXPECT_EQ(a[1], 204);
    std::vector<uint16_t> w;
    for (int i = 0; i < 204; ++i) w.push_back(rig.cd->read16(0x98000));
    EXPECT_EQ(rig.cd->read16(0x98000), 0xFFFF);  // 205th closes it
    EXPECT_EQ(rig.cd->state().xfertype, CDBlock::Transfer::none);
    // The upper byte is 0x41 for the data track and 0x01 for the audio track; the FAD fills the
    // other 24 bits. Tracks that do not exist read as all ones.
    EXPECT_EQ(w[0], 0x4100);
    EXPECT_EQ(w[1], 150);
    const uint32_t t2 = uint32_t(disc->tracks()[1].start + 150);
    EXPECT_EQ(w[2], 0x0100 | (t2 >> 16));
    EXPECT_EQ(w[3], uint16_t(t2));
    EXPECT_EQ(w[4], 0xFFFF);
    EXPECT_EQ(w[99 * 2], 0x4101);
    EXPECT_EQ(w[100 * 2], 0x0102);
    const uint32_t lead = uint32_t(disc->leadOut() + 150);
    EXPECT_EQ(w[101 * 2 + 1], uint16_t(lead));
    // Session information answers with the lead-out.
    const auto si = rig.command(0x0300);
    EXPECT_EQ(si[3], uint16_t(lead));
}

TEST(CDBlockFiles, TableOfContentsWithoutDisc) {
    Rig rig(nullptr);
    rig.command(0x0200);
    std::vector<uint16_t> w;
    for (int i = 0; i < 204; ++i) w.push_back(rig.cd->read16(0x98000));
    // With no disc the three closing entries are still filled in: first track 1, last track 0, and
    // a lead-out at 0x96, which is FAD 150.
    EXPECT_EQ(w[0], 0xFFFF);
    EXPECT_EQ(w[198], 0xFF01);
    EXPECT_EQ(w[200], 0xFF00);
    EXPECT_EQ(w[203], 0x0096);
}

TEST(CDBlockFiles, SubcodeQ) {
    auto disc = dataDisc();
    // Bytes 7-9 are left at 0 in the table and filled in below, as they depend on the size of the
    // generated disc. In the last case, 80 sectors into track 2 is 75 + 5, so the relative time is
    // 1 second and 5 frames.
    struct Case { uint32_t fad; std::array<uint8_t, 10> q; } cases[] = {
        {150, {0x41, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0}},
        // Pregap of track 2: index 0, relative time 0.
        {uint32_t(disc->tracks()[1].pregap + 150 + 5), {0x01, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0}},
        {uint32_t(disc->tracks()[1].start + 150 + 80), {0x01, 0x02, 0x01, 0, 0x01, 0x05, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Rig rig(disc);
        rig.sectors(2);
        rig.command(0x1180, uint16_t(c.fad));
        rig.sectors(6);
        // The answer describes where the head is, so the comparison means nothing unless the seek
        // has arrived.
        ASSERT_EQ(rig.cd->state().cdCurFAD, c.fad);
        EXPECT_EQ(rig.command(0x2000)[1], 5);
        std::array<uint8_t, 10> q{};
        for (int i = 0; i < 5; ++i) {
            const uint16_t w = rig.cd->read16(0x98000);
            q[i * 2] = uint8_t(w >> 8), q[i * 2 + 1] = uint8_t(w);
        }
        // Absolute time: the disc position as M:S:F.
        const auto m = CDImage::msf(int64_t(c.fad) - 150);
        // Puts decimal digits in separate halves of the byte: 34 becomes 0x34.
        auto bcd = [](int v) { return uint8_t((v / 10) << 4 | v % 10); };
        auto want = c.q;
        want[7] = bcd(m.minute), want[8] = bcd(m.second), want[9] = bcd(m.frame);
        EXPECT_EQ(q, want) << c.fad;
    }
}

// Directories of two sectors (LBA 18-19) written record by record.
struct DirBuilder {
    // All zero at first, so any place without a record reads as a record length of 0.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
    void record(size_t at, uint8_t length, uint32_t lba, uint32_t size = 10) {
        // Fills in the length, the position and the size of an ISO 9660 directory record; the
        // other fields stay 0. memcpy stores the numbers in the host's byte order, which matches
        // the record's first copy of each on a little-endian machine.
        bytes[at] = length;
        std::memcpy(&bytes[at + 2], &lba, 4);
        std::memcpy(&bytes[at + 10], &size, 4);
    }
};

std::vector<uint32_t> listed(const DirBuilder& d, uint32_t rootLength) {
    Host host;
    // The block reads the root directory while it is being built, so the list is ready without
    // running any events.
    CDBlock cd(host, fuzz::writeFuzzDisc(d.bytes, rootLength));
    std::vector<uint32_t> out;
    for (const auto& e : cd.state().curdir) out.push_back(e.firstfad - 150);
    return out;
}

TEST(CDBlockFiles, DirectoryRecordsAcrossAndAtSectorEnds) {
    {  // sector 0 filled to its last byte, then sector 1
        DirBuilder d;
        size_t at = 0;
        // 31 records of 64 bytes take up 1984 bytes; one more ends at 2048. No zero length is left
        // to mark the end of the sector, so the reader must cross over by position.
        for (uint32_t i = 0; i < 31; ++i, at += 64) d.record(at, 64, i);
        d.record(at, 64, 31);  // ends at byte 2048 exactly
        d.record(2048, 40, 100);
        const auto got = listed(d, 4096);
        ASSERT_EQ(got.size(), 33u);
        EXPECT_EQ(got[31], 31u);
        EXPECT_EQ(got[32], 100u);
    }
    // Each case gives the records and the root length on one side and the LBAs that must be listed
    // on the other. A zero length hides whatever follows it in the same sector, such as the record
    // at byte 80 in the first case.
    struct Case { const char* name; std::function<void(DirBuilder&)> make; uint32_t length; std::vector<uint32_t> want; } cases[] = {
        {"zero mid-sector skips to the next",
         [](DirBuilder& d) { d.record(0, 40, 1), d.record(80, 40, 2), d.record(2048, 40, 3); }, 4096, {1, 3}},
        {"record running past its sector ends it",
         [](DirBuilder& d) { d.record(0, 40, 1), d.record(40, 250, 2), d.record(1990, 100, 5), d.record(2048, 40, 3); },
         4096, {1, 2, 3}},
        {"record too short for its fields ends the sector",
         [](DirBuilder& d) { d.record(0, 40, 1), d.bytes[40] = 5, d.record(2048, 40, 3); }, 4096, {1, 3}},
        {"one sector", [](DirBuilder& d) { d.record(0, 40, 1), d.record(2048, 40, 3); }, 2048, {1}},
        {"shorter than a sector lists nothing", [](DirBuilder& d) { d.record(0, 40, 1); }, 2000, {}},
    };
    for (const auto& c : cases) {
        DirBuilder d;
        c.make(d);
        EXPECT_EQ(listed(d, c.length), c.want) << c.name;
    }
    // A length past the disc reads 256 KiB at most, whatever the sectors hold.
    DirBuilder d;
    d.record(0, 40, 1);
    const auto got = listed(d, 0xFFFFFFFF);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], 1u);
    // Allows for at least 28 bytes to each listed record in the largest amount read.
    EXPECT_LE(got.size(), size_t(CDBlock::dirBufferBytes / 28));
}

// ---- Command timing during status changes ----

TEST(CDBlockRegisters, CommandDuringStatusChangeCompletesItOrWaits) {
    for (bool wait : {false, true}) {
        // A switch shared by all blocks; it is put back to false after the loop.
        CDBlock::waitStatus() = wait;
        Rig rig(dataDisc());
        rig.sectors(2);
        rig.command(0x1180, 170);  // a seek: busy until the next drive step
        // Noted before the second command, which is then written while the change to seeking is
        // still pending. The two command delays together are far shorter than a drive step, so no
        // step comes in between.
        const int64_t step = rig.cd->state().sectorDue;
        rig.write(0x0000, 0, 0, 0);
        rig.runTo(rig.host.clock + rig.cd->commandDelay());
        // When waiting, the command is held and bit 0 stays clear; otherwise the block finishes
        // the status change early and answers at once.
        EXPECT_EQ(rig.hirq() & 1, wait ? 0 : 1) << wait;
        if (!wait) EXPECT_EQ(rig.cd->read16(0x90018) & 0x0F00, 0x0400);  // completed first
        rig.runTo(step + rig.cd->commandDelay());
        EXPECT_EQ(rig.hirq() & 1, 1) << wait;
    }
    CDBlock::waitStatus() = false;
}

TEST(CDBlockDrive, WithoutDiscTheDriveNeverArrives) {
    Rig rig(nullptr);
    rig.sectors(2);
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0700);
    rig.command(0x1180, 300);
    rig.sectors(10);
    // The seek is accepted, but without a disc the status stays at seeking however many steps
    // pass.
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0400);
    EXPECT_EQ(rig.command(0x7200)[1], 0);
    rig.cd->write16(0x90008, 0);
    rig.command(0x7400, 0, 0, 0);  // no file 0: refused
    EXPECT_EQ(rig.cd->state().hirqreg & 0x0081, 0x0001);
}

// ---- CD audio ----

double toneShare(const std::vector<int16_t>& stereo, int channel, double hz) {
    double s1 = 0, s2 = 0, total = 0;
    // Goertzel's method: a two-term recurrence tuned to one frequency, here for 44100 samples a
    // second.
    const double k = 2 * std::cos(2 * M_PI * hz / 44100.0);
    size_t n = 0;
    // The samples alternate between left and right, so a step of 2 stays on the chosen channel.
    for (size_t i = size_t(channel); i < stereo.size(); i += 2, ++n) {
        const double x = stereo[i];
        const double s = x + k * s1 - s2;
        s2 = s1, s1 = s;
        total += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // Scaled so that a pure tone gives about 1. With amplitude A over n samples, the power is (A *
    // n / 2) squared and the total A * A * n / 2, so the quotient comes to 1. Silence gives 0
    // instead of dividing by zero.
    return total > 0 ? 2 * power / (double(n) * total) : 0;
}

TEST(CDBlockAudio, TrackTwoPlaysItsToneAtOneSeventyFifth) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x1000, 0x0200, 0x0000, 0x0200);  // track 2 to track 2
    rig.sectors(60);
    // Must stop the test on failure, since entries 9 and 10 are read next.
    ASSERT_GE(rig.host.pushedAt.size(), 50u);
    // Audio sectors come at 1/75 second each, although data is read at double speed after reset.
    EXPECT_EQ(rig.host.pushedAt[10] - rig.host.pushedAt[9], 359363);
    EXPECT_GT(toneShare(rig.host.samples, 0, Discs::toneHz), 0.9);
    EXPECT_GT(toneShare(rig.host.samples, 1, Discs::toneHz), 0.9);
    EXPECT_EQ(rig.cd->state().freeblocks, 200);  // audio takes no buffer
    EXPECT_TRUE(rig.cd->state().audioFAD.has_value());
    rig.sectors(200);
    // Exactly the 150 tone sectors: neither the pregap nor any repeated sector reaches the host.
    EXPECT_EQ(rig.host.pushedAt.size(), size_t(Discs::toneSectors));
    EXPECT_EQ(rig.cd->state().cdStat & 0x0F00, 0x0100);
    EXPECT_FALSE(rig.cd->state().audioFAD.has_value());
}

// ---- Saved state ----

std::vector<uint8_t> record(const CDBlock& cd) {
    // The tests compare these bytes as a whole, so a difference in any saved field shows up.
    StateWriter w;
    cd.saveState(w);
    return w.data;
}

TEST(CDBlockState, RoundTripMidTransferAndRunsOnAlike) {
    auto disc = dataDisc();
    Rig a(disc);
    a.sectors(2);
    a.command(0x3000, 0, 0x0000, 0);
    a.playData(150 + 16, 20, 8);
    // Leaves a transfer open with 7 of its 512 longs read, so the record has to carry the position
    // inside the sector.
    a.command(0x6100, 0, 0x0000, 1);
    a.readLongs(7);
    const auto saved = record(*a.cd);
    Rig b(disc);
    StateReader r(saved);
    ASSERT_TRUE(b.cd->loadState(r));
    EXPECT_EQ(record(*b.cd), saved);
    EXPECT_EQ(b.cd->state().curdir, a.cd->state().curdir);
    // The clock belongs to the host and is not in the block's record. The due times are measured
    // against it, so it has to be carried over by hand for the two to run in step.
    b.host.clock = a.host.clock;
    a.sectors(20);
    b.sectors(20);
    EXPECT_EQ(a.readLongs(100), b.readLongs(100));
    EXPECT_EQ(record(*a.cd), record(*b.cd));
}

// Offsets in the record, from its layout: 201 blocks of 2,368 bytes, 24 partitions
// of 1,820, 24 filters of 17, then the connection and the four tables.
constexpr size_t blockBytes = 2368, partitionBytes = 1820;
// Each offset is built on the one before, so a field added to or resized in the saved record moves
// everything after it and these sums must follow. The partitions start at 201 * 2368 = 475968 and
// the filters 24 * 1820 bytes later, at 519648.
constexpr size_t partitionsAt = 201 * blockBytes;
constexpr size_t filtersAt = partitionsAt + 24 * partitionBytes;
constexpr size_t cddeviceAt = filtersAt + 24 * 17;
constexpr size_t sectlenAt = cddeviceAt + 16 + 4 + 408 + 4 + 12 + 4 + 24 + 4 + 256;
constexpr size_t xfersectposAt = sectlenAt + 4 + 4 + 1 + 2 + 8 + 8 + 8 + 4 + 8 + 8;
constexpr size_t transpartAt = xfersectposAt + 8 + 8 + 4;
constexpr size_t flagsAt = transpartAt + 8 + 18 + 20;
constexpr size_t cdSpeedAt = flagsAt + 1 + 1 + 8 + 1 + 8 + 1;
constexpr size_t dirCountAt = cdSpeedAt + 8 + 8 + 8 + 1;

void put64(std::vector<uint8_t>& s, size_t at, int64_t v) {
    // Lowest byte first. The cast to unsigned gives the shift a defined result for negative values
    // too.
    for (int i = 0; i < 8; ++i) s[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}
void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = uint8_t(v >> (8 * i));
}

TEST(CDBlockState, DamagedRecordsRefusedAndBlockUnchanged) {
    auto disc = dataDisc();
    Rig src(disc);
    src.sectors(2);
    const auto good = record(*src.cd);
    {  // the layout above is right: rewriting each place with its own value loads
        Rig rig(disc);
        auto s = good;
        put64(s, cdSpeedAt, 2);
        StateReader r(s);
        ASSERT_TRUE(rig.cd->loadState(r));
    }
    {  // a filter link of any byte is one the chain can follow (modulo 24)
        Rig rig(disc);
        auto s = good;
        s[filtersAt + 8] = 30;
        StateReader r(s);
        ASSERT_TRUE(rig.cd->loadState(r));
        EXPECT_EQ(rig.cd->state().filters[0].condfalse, 30);
    }
    // Each edit spoils one thing in a copy of a good record. Limits are exceeded by as little as
    // possible in some cases (slot 200, count 201, device 24). The wrapping case needs a check
    // that does not add position and count in 32 bits, where the sum would turn negative and pass.
    struct Case { const char* name; std::function<void(std::vector<uint8_t>&)> edit; } cases[] = {
        {"truncated", [](auto& s) { s.resize(s.size() - 3); }},
        {"buffer data short", [](auto& s) { put32(s, 8, 2351); }},
        {"buffer size 3000", [](auto& s) { put32(s, 0, 3000); }},
        {"partition slot 200", [](auto& s) { put64(s, partitionsAt + 8, 200); }},
        {"partition count 201", [](auto& s) { put64(s, partitionsAt + partitionBytes - 8, 201); }},
        {"device 24", [](auto& s) { put64(s, cddeviceAt, 24); }},
        {"sector length 1000", [](auto& s) { put32(s, sectlenAt, 1000); }},
        {"transfer slots past 199", [](auto& s) { put64(s, xfersectposAt, 199), put64(s, xfersectposAt + 8, 5); }},
        {"transfer slots whose sum wraps", [](auto& s) { put64(s, xfersectposAt, INT32_MAX), put64(s, xfersectposAt + 8, INT32_MAX); }},
        {"transfer slot count past 200", [](auto& s) { put64(s, xfersectposAt + 8, INT32_MAX); }},
        {"transfer partition 24", [](auto& s) { put64(s, transpartAt, 24); }},
        {"speed 0", [](auto& s) { put64(s, cdSpeedAt, 0); }},
        {"speed 3", [](auto& s) { put64(s, cdSpeedAt, 3); }},
        {"directory count 0", [](auto& s) { put64(s, dirCountAt, 0); }},
        {"directory count huge", [](auto& s) { put64(s, dirCountAt, 99999); }},
        {"free count 300", [](auto& s) { put64(s, flagsAt + 2, 300); }},
    };
    for (const auto& c : cases) {
        Rig rig(disc);
        rig.sectors(3);
        rig.command(0x3000, 0, 0x0000, 0);
        // Gives the target block sectors and settings that the good record lacks, so a load that
        // wrote part of its data before failing would change the record compared below.
        rig.playData(160, 3, 8);
        const auto before = record(*rig.cd);
        auto s = good;
        c.edit(s);
        StateReader r(s);
        EXPECT_FALSE(rig.cd->loadState(r)) << c.name;
        // The reader itself must be marked as failed, so that whatever reads on from it notices
        // too.
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(record(*rig.cd), before) << c.name;
    }
}

}  // namespace

namespace {

TEST(CDBlockBuffers, PutOverFilledSlotsKeepsTheirBuffers) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x6400, 0, 0x0200, 3);
    rig.command(0x0600);
    rig.command(0x6400, 1, 0x0200, 3);  // slots 1-2 written over, slot 3 new
    // Three sectors of 512 longs fill the whole transfer, including the two slots written over.
    for (int i = 0; i < 3 * 512; ++i) rig.cd->dataLongWrite(0xA5A5A5A5);
    rig.command(0x0600);
    // Four slots use four buffers. If the rewritten slots had taken new ones, 194 would be left.
    EXPECT_EQ(rig.cd->state().freeblocks, 196);
    EXPECT_EQ(rig.cd->state().partitions[2].numblks, 4);
    rig.command(0x6202, 0, 0x0200, 0xFFFF);
    EXPECT_EQ(rig.cd->state().freeblocks, 200);
}

// Links above 23 are kept as written: the chain follows them modulo 24, the last
// destination (0x32) reads back the link as written, and resetting the false links that
// name a filter (0x48 bit 5) leaves one above 23 alone.
TEST(CDBlockSelectors, LinksAreKeptAsWrittenAndFollowedModulo24) {
    Rig rig(dataDisc());
    rig.sectors(2);
    rig.command(0x3000, 0, 0x0000, 0);        // drive to filter 0
    // 25 modulo 24 is 1, so refused sectors go on to filter 1, whose true link 29 leads to
    // partition 5.
    rig.command(0x4602, 0x0019, 0x0000, 0);   // filter 0: false link 25 (filter 1)
    rig.command(0x4400, 0, 0x0000, 0);        // filter 0 tests nothing...
    rig.command(0x4440, 0, 0x0000, 0);        // ...but the range
    rig.command(0x4000, 0, 0x0000, 0);        // range FAD 0 + 0: refuses every sector
    rig.command(0x4601, 0x1D00, 0x0100, 0);   // filter 1: true link 29 (partition 5)
    EXPECT_EQ(rig.cd->state().filters[0].condfalse, 25);
    EXPECT_EQ(rig.cd->state().filters[1].condtrue, 29);
    rig.playData(150 + 16, 1, 6);
    EXPECT_EQ(rig.cd->state().partitions[5].numblks, 1);
    // The answer gives the link's own value, 29, and not the partition 5 it led to.
    EXPECT_EQ(rig.command(0x3200)[2], 29 << 8);
    rig.command(0x4820, 0, 0, 0);             // false links below 24 become none
    // 25 is not below 24, so the reset passes it by even though the chain treats it as filter 1.
    EXPECT_EQ(rig.cd->state().filters[0].condfalse, 25);
    StateWriter w;
    rig.cd->saveState(w);
    Rig other(dataDisc());
    StateReader r(w.data);
    ASSERT_TRUE(other.cd->loadState(r));
    // Loading must not reduce the link modulo 24 either, or a later readback would differ.
    EXPECT_EQ(other.cd->state().filters[1].condtrue, 29);
}

}  // namespace

namespace {

std::shared_ptr<const CDImage> discWithProduct(const std::string& product) {
    // Inside the shared test folder, so it is removed with it at exit; the product name keeps the
    // discs apart.
    const std::string folder = discs().folder + "/product-" + product;
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> raw(20 * 2352, 0);
    for (int lba = 0; lba < 20; ++lba) CDImage::makeHeader(lba, CDImage::Mode::mode1, raw.data() + lba * 2352);
    // Past the 16-byte header of the first raw sector, at offset 32 of its user data, which is
    // where the block finds the product number.
    std::memcpy(raw.data() + 16 + 32, product.data(), product.size());
    writeBytes(folder + "/d.bin", raw);
    // The stream is a temporary and closes at the end of the statement, so the cue sheet is
    // completely written before it is opened.
    std::ofstream(folder + "/d.cue") << "FILE \"d.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    return CDImage::open(folder + "/d.cue");
}

TEST(CDBlockRegisters, TwoDiscsHoldCommandsDuringStatusChanges) {
    for (const char* product : {"T-07013H", "MK-81002", "MK-81003"}) {
        Host host;
        CDBlock cd(host, discWithProduct(product));
        // The disc decides this when the block is built: the first two products hold commands, the
        // third does not.
        EXPECT_EQ(cd.holdsCommands(), std::string(product) != "MK-81003") << product;
    }
    Rig rig(discWithProduct("MK-81002"));
    rig.sectors(2);
    // The hold now comes from the disc, with the shared waitStatus() switch left off.
    rig.command(0x1180, 160);
    rig.write(0x0000, 0, 0, 0);
    rig.runTo(rig.host.clock + rig.cd->commandDelay());
    EXPECT_EQ(rig.hirq() & 1, 0);  // waits for the drive step
    rig.runTo(rig.cd->state().sectorDue + rig.cd->commandDelay());
    EXPECT_EQ(rig.hirq() & 1, 1);
}

}  // namespace

namespace {

TEST(CDBlockBuffers, GetLengthChoosesTheKeptPartOfTheSector) {
    const auto disc = dataDisc();
    // "From" is where the kept part starts in the raw sector: 16 skips sync and header, 12 skips
    // the sync alone, and 0 keeps all 2352 bytes.
    struct Case { uint16_t choice; int size, from; } cases[] = {{0, 2048, 16}, {1, 2336, 16}, {2, 2340, 12}, {3, 2352, 0}};
    for (const auto& c : cases) {
        Rig rig(disc);
        rig.sectors(2);
        // The length is set before playing, so that it already applies when the sector is stored.
        rig.command(uint16_t(0x6000 | c.choice), 0x0400);  // 4: put length unchanged
        EXPECT_EQ(rig.cd->state().sectlenout, 2048);
        rig.command(0x3000, 0, 0x0000, 0);
        rig.playData(150 + 17, 1, 6);
        rig.command(0x6100, 0, 0x0000, 1);
        const auto got = rig.readLongs(c.size / 4);
        std::vector<uint8_t> raw(2352);
        // The raw sector straight from the image serves as the reference for every choice.
        disc->readSector(17, raw.data());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin() + c.from)) << c.size;
        EXPECT_EQ(rig.cd->dataLongRead(), 0xFFFFFFFFu) << c.size;
        EXPECT_EQ(rig.command(0x0600)[1], c.size / 2) << c.size;
    }
}

// A busy block powered on again with a disc is one newly built with it: the same record,
// directory and command hold, and it runs on alike.
TEST(CDBlockState, PowerOnIsANewBlock) {
    // Pairs of the disc used first and the disc powered on with. They switch the command hold on
    // and off, change the disc type, and go from a disc to none and back.
    const std::vector<std::pair<std::shared_ptr<const CDImage>, std::shared_ptr<const CDImage>>> cases = {
        {discWithProduct("MK-81002"), dataDisc()},
        {dataDisc(), discWithProduct("T-07013H")},
        {dataDisc(), mode2Disc()},
        {discWithProduct("MK-81002"), nullptr},
        {nullptr, dataDisc()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [first, second] = cases[i];
        Rig used(first);
        // Leaves stored sectors, a filter connection and a half-read transfer behind, all of which
        // must be gone after power-on.
        used.sectors(2);
        used.command(0x3000, 0, 0x0000, 0);
        used.playData(150 + 16, 20, 8);
        used.command(0x6100, 0, 0x0000, 1);
        used.readLongs(7);
        used.cd->powerOn(second);
        // A new Rig starts at time 0 and services what is due then, so the used one is put through
        // the same steps before the comparison.
        used.host.clock = 0;
        used.runTo(0);
        Rig fresh(second);
        EXPECT_EQ(record(*used.cd), record(*fresh.cd)) << i;
        // The directory and the command hold are compared in their own right, next to the record.
        EXPECT_EQ(used.cd->state().curdir, fresh.cd->state().curdir) << i;
        EXPECT_EQ(used.cd->holdsCommands(), fresh.cd->holdsCommands()) << i;
        // Equal records could still hide a difference in what is not saved, so both blocks do the
        // same work and are compared once more.
        used.sectors(2), fresh.sectors(2);
        used.playData(150 + 16, 4, 6), fresh.playData(150 + 16, 4, 6);
        used.command(0x6100, 0, 0x0000, 1), fresh.command(0x6100, 0, 0x0000, 1);
        EXPECT_EQ(used.readLongs(64), fresh.readLongs(64)) << i;
        EXPECT_EQ(record(*used.cd), record(*fresh.cd)) << i;
    }
}

}  // namespace
