// Color Computer disks through the core: the disk branch's refusals, the cartridge's
// latch and lines, and the stand-in Disk BASIC starting each kind of disk by itself.
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include "emukit/EmulatorError.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::coco;

namespace {

std::unique_ptr<CoCoCore> diskCore(const std::vector<uint8_t>& image, const std::string& name) {
    return test::makeCore(BuiltInSystem::coco, image, name);
}

// Runs host frames until `done` holds (at most `frames`).
template <class Done>
bool runUntil(CoCoCore& core, int frames, Done done) {
    // The condition is tested only after a frame has run, and the core is left at the end of the
    // first frame where it holds. Tests that save a state right afterwards depend on that.
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        if (done()) return true;
    }
    return false;
}

}  // namespace

TEST(CoCoDisk, RefusalsNameTheirReason) {
    struct Case {
        const char* what;
        BuiltInSystem system;
        std::vector<uint8_t> file;
        CoreContext context;
        std::string sentence;
    };
    // The sizes pick the reason. 161,296 bytes are 35 tracks of 4,608 plus 16 more, and 1,000
    // bytes are not even one track. 80 * 4608 + 1 bytes, all of value 18, read as a one-byte JVC
    // header giving 18 sectors a track and then whole tracks, so there it is the number of tracks
    // that is put to the test.
    const Case cases[] = {
        {"DMK", BuiltInSystem::coco, std::vector<uint8_t>(161'296, 0), test::standIns(),
         "x.dsk is a DMK disk image (a copy-protected disk's own track layout), which Vantile's Color Computer "
         "cannot read yet."},
        {"unreadable", BuiltInSystem::coco, std::vector<uint8_t>(1000, 0), test::standIns(),
         "x.dsk is not a disk image Vantile's TRS-80 Color Computer can read (a JVC image of whole tracks)."},
        {"80 tracks", BuiltInSystem::coco, std::vector<uint8_t>(80 * 4608 + 1, 18), test::standIns(),
         "x.dsk is not a disk image Vantile's TRS-80 Color Computer can read (a JVC image of whole tracks)."},
        {"no Disk BASIC", BuiltInSystem::coco, test::diskImage({}), test::standIns(true, false),
         "Color Computer disks need Disk Extended Color BASIC: disk11.rom, on its own or in the set coco_fdc.zip, in "
         "the BIOS folder (Settings ▸ BIOS)."},
        {"Dragon", BuiltInSystem::dragon32, test::diskImage({}), test::standIns(),
         "x.dsk is a disk; Vantile's Dragon 32 has no disk drive (DragonDOS) yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            test::makeCore(c.system, c.file, "x.dsk", c.context);
            // Reached only when the constructor did not throw. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.description(), c.sentence);
        }
    }
}

TEST(CoCoDisk, LatchSelectsDriveSideAndDensity) {
    auto core = diskCore(test::diskImage({}), "blank.dsk");
    auto& m = core->machine();
    auto& fdc = *m.fdc;
    struct Case {
        uint8_t value;
        int drive;
        int side;
        bool singleDensity;
        bool motor;
    };
    const Case cases[] = {{0xA8, 0, 0, false, true}, {0x41, 0, 1, true, false}, {0x40, -1, 0, true, false},
                          {0x2A, 1, 0, false, true}, {0x04, -1, 0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        m.write(0xFF40, c.value);
        EXPECT_EQ(fdc.selectedDrive(), c.drive);
        // A value that selects no drive gives -1, which must not be used as an index; the side in
        // such a row is not compared.
        if (c.drive >= 0) {
            EXPECT_EQ(fdc.drives[static_cast<size_t>(c.drive)]->ss, c.side);
        }
        // Bit 5 chooses double density, which leaves dden false: 0x2A has the bit and 0x41 does
        // not.
        EXPECT_EQ(fdc.wd.dden, c.singleDensity);
        // The motor line is active low, so mon is 0 while bit 3 keeps the motor running. It is
        // read on drive 0 even when another drive is selected, as with 0x2A.
        EXPECT_EQ(fdc.drives[0]->mon == 0, c.motor);
    }
}

TEST(CoCoDisk, HaltAndNMIFollowTheControllerAfterTheirDelays) {
    auto core = diskCore(test::diskImage({}), "blank.dsk");
    auto& m = core->machine();
    auto& fdc = *m.fdc;
    const DiskTime cycle = DiskTime::fromCycles(1, fdc.slotHz);
    // HALT enabled with DRQ low: the line rises 6 cycles of the slot clock later.
    fdc.wd.drqChanged(false);
    m.write(0xFF40, 0xA8);
    // timerIndex has already moved on when it is read here, so flipping its lowest bit names the
    // timer just armed. It must be worked out anew after each change of the line.
    const int64_t haltEvent = CoCoMachine::halt0 + static_cast<int64_t>(fdc.halt.timerIndex ^ 1);
    auto dueAfter = [&](int64_t event) {
        // Due times are absolute, in attoseconds; taking the machine's present time away leaves
        // the delay.
        return DiskTime::fromAttoseconds(m.due[static_cast<size_t>(event)]) - DiskTime::fromAttoseconds(m.now());
    };
    EXPECT_EQ(dueAfter(haltEvent), cycle.times(6));
    // The parameter is the level the line takes when the timer fires: 1 to halt the processor, 0
    // to let it go.
    EXPECT_EQ(m.parameter[static_cast<size_t>(haltEvent)], 1);
    // A DRQ releases it, again after 6 cycles.
    fdc.wd.drqChanged(true);
    const int64_t release = CoCoMachine::halt0 + static_cast<int64_t>(fdc.halt.timerIndex ^ 1);
    EXPECT_NE(release, haltEvent);  // the two changes use the line's two timers
    EXPECT_EQ(m.parameter[static_cast<size_t>(release)], 0);
    EXPECT_EQ(dueAfter(release), cycle.times(6));
    // INTRQ with bit 5 set: NMI 12 cycles later, HALT enable cleared at once.
    fdc.wd.intrqChanged(true);
    EXPECT_EQ(fdc.dskreg & 0x80, 0);
    const int64_t nmi = CoCoMachine::nmi0 + static_cast<int64_t>(fdc.nmi.timerIndex ^ 1);
    EXPECT_EQ(m.parameter[static_cast<size_t>(nmi)], 1);
    EXPECT_EQ(dueAfter(nmi), cycle.times(12));
    // With bit 5 clear no NMI is raised.
    fdc.wd.intrqChanged(false);
    m.write(0xFF40, 0x08);
    fdc.wd.intrqChanged(true);
    // The value belongs to the timer armed last, so 0 means that the latest change scheduled for
    // the line does not raise it.
    EXPECT_EQ(m.parameter[static_cast<size_t>(CoCoMachine::nmi0 + (fdc.nmi.timerIndex ^ 1))], 0);
}

TEST(CoCoDisk, StandInStartsEachKindOfDiskFromPowerOn) {
    struct Case {
        const char* what;
        std::string title;
        std::vector<uint8_t> image;
        std::string command;
        uint16_t mark;
        uint8_t value;
    };
    const auto loaded = test::machineCode(0x3000, programs::loaded(), 0x3000);
    std::vector<uint8_t> track34 = programs::diskBoot();
    const Case cases[] = {
        {"a program by RUN", "Game (1984)",
         test::diskImage({{"NOTES", "TXT", 1, {1, 2, 3}}, {"GAME", "BAS", 0, programs::diskRun()}}),
         "RUN\"GAME\"\r", 0x0153, 'B'},
        {"machine code by LOADM:EXEC", "Hello", test::diskImage({{"HELLO", "BIN", 2, loaded}}),
         "LOADM\"HELLO\":EXEC\r", 0x0151, 'M'},
        {"a long machine-code file across granules", "Big",
         test::diskImage({{"BIG", "BIN", 2, test::machineCode(0x3000, [&] {
                              // 5,000 bytes exceed two granules of 2,304 (4,608 together), so the
                              // loader has to follow the file's chain to a third. The padding
                              // comes after the program's own code and does not change what it
                              // does.
                              auto code = programs::loaded();
                              code.resize(5000, 0x12);
                              return code;
                          }(), 0x3000)}}),
         "LOADM\"BIG\":EXEC\r", 0x0151, 'M'},
        {"a DOS boot", "OS-9 Boot", test::diskImage({}, track34), "DOS\r", 0x0155, 'D'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto core = diskCore(c.image, c.title + ".dsk");
        // The command is settled when the core is built, before any frame has run; a wrong choice
        // shows here and not as a timeout below.
        EXPECT_EQ(core->diskCommand(), c.command);
        // Each program leaves its own letter at its own address, so the mark proves that this
        // disk's code ran and not merely that a command was typed.
        EXPECT_TRUE(runUntil(*core, 900, [&] { return core->machine().ram[c.mark] == c.value; }))
            << test::screenText(*core);
        EXPECT_EQ(core->start(), CoCoCore::Start::done);
    }
}

TEST(CoCoDisk, DirListsTheDirectory) {
    auto core = diskCore(test::diskImage({{"README", "TXT", 1, {1}}, {"SCORES", "DAT", 1, {2, 3}}}), "Data.dsk");
    EXPECT_EQ(core->diskCommand(), "DIR\r");
    EXPECT_TRUE(runUntil(*core, 900, [&] {
        const auto text = test::screenText(*core);
        // The name is padded to eight columns and followed by a space. SCORES is the second entry,
        // so once it shows, README must have been listed before it.
        return text.find("SCORES   DAT 1") != std::string::npos;
    })) << test::screenText(*core);
    EXPECT_NE(test::screenText(*core).find("README   TXT 1"), std::string::npos);
    // Long after the last command the controller's engine and the drive's cache hold old
    // times; a state taken then still loads.
    core->setFastForwardFrames(0);
    for (int i = 0; i < 700; ++i) core->runFrame();
    const auto state = *core->saveState();
    // The second core is built from the same image and name, because a state is accepted only for
    // the file it was taken with.
    auto other = diskCore(test::diskImage({{"README", "TXT", 1, {1}}, {"SCORES", "DAT", 1, {2, 3}}}), "Data.dsk");
    EXPECT_TRUE(other->loadState(state));
}

namespace {

// 6,000 bytes take more than 23 sectors of 256 bytes, over a track's worth at 18 a track, which
// gives the tests below a long read to stop in.
std::vector<uint8_t> bigDisk() {
    auto code = programs::loaded();
    code.resize(6000, 0x12);
    return test::diskImage({{"BIG", "BIN", 2, test::machineCode(0x3000, code, 0x3000)}});
}

// True only while the controller is busy (status bit 0) and both of its state numbers match. The
// numbers are the controller's own, so renumbering its states means changing them here too.
bool midSectorRead(CoCoCore& core) {
    const auto& wd = core.machine().fdc->wd;
    return wd.mainState == 4 && wd.curLive.state >= 39 && wd.curLive.state <= 42 && (wd.status & 1);
}

}  // namespace

TEST(CoCoDisk, StateTakenMidSectorReadReplaysTheSameFrames) {
    auto core = diskCore(bigDisk(), "Big.dsk");
    // Without extra frames one call to runFrame is one frame of machine time, which both cores
    // need for their 300 frames to cover the same stretch.
    core->setFastForwardFrames(0);
    ASSERT_TRUE(runUntil(*core, 900,
                         [&] { return midSectorRead(*core) && core->machine().fdc->wd.curLive.state == 41; }));
    const auto a = *core->saveState();
    for (int i = 0; i < 300; ++i) core->runFrame();
    const auto h = *core->saveState();
    EXPECT_EQ(core->machine().ram[0x0151], 'M');  // the program was loaded and started

    // A fresh core shows that the state carries everything the read needs. Loading it again into
    // the first core, further down, shows that nothing left over from the 300 frames survives a
    // load.
    auto other = diskCore(bigDisk(), "Big.dsk");
    other->setFastForwardFrames(0);
    ASSERT_TRUE(other->loadState(a));
    EXPECT_TRUE(midSectorRead(*other));
    for (int i = 0; i < 300; ++i) other->runFrame();
    // Whole states are compared, so a difference in any saved part of the machine counts, not only
    // one visible on the screen.
    EXPECT_EQ(*other->saveState(), h);
    // And back on the first core.
    ASSERT_TRUE(core->loadState(a));
    for (int i = 0; i < 300; ++i) core->runFrame();
    EXPECT_EQ(*core->saveState(), h);
}

TEST(CoCoDisk, FrameEndingUnderDRQHaltReplaysTheStep) {
    auto core = diskCore(bigDisk(), "Big.dsk");
    core->setFastForwardFrames(0);
    std::vector<uint8_t> before;
    auto& m = core->machine();
    bool cut = false;
    for (int i = 0; i < 900 && !cut; ++i) {
        // Saved ahead of every frame because it is known only afterwards whether the frame was
        // cut; when the loop ends, this is the state the cut frame started from.
        before = *core->saveState();
        core->runFrame();
        // Still replaying after runFrame means that the frame ended in the middle of an
        // instruction, which the next step has to repeat from its log.
        cut = m.stepMode == CoCoMachine::StepMode::replaying;
    }
    ASSERT_TRUE(cut);
    ASSERT_TRUE(m.cpuHalted || !m.stepLog.empty());
    // The vertical blank is already due for the next frame, so one frame less is the end at which
    // the step was cut.
    const int64_t frameEnd = m.due[CoCoMachine::screenVBlank] - m.screenFrame;
    // The cut run: the next step replays the log without touching anything, then goes on.
    m.replayIndex = 0;
    m.frameDone = false;
    m.cpuRunning = true;
    m.cpu().step();
    m.cpuRunning = false;
    // Back to live means the log was used up and the instruction went on past the cut.
    ASSERT_EQ(m.stepMode, CoCoMachine::StepMode::live);
    const auto cutState = m.cpu().state();
    const int64_t cutTime = m.cpuTime;

    // The uncut run, from the state before that frame, with the frame's end moved away.
    auto other = diskCore(bigDisk(), "Big.dsk");
    ASSERT_TRUE(other->loadState(before));
    auto& o = other->machine();
    // One frame later, the blank can no longer fall inside the instruction under comparison.
    o.due[CoCoMachine::screenVBlank] += o.screenFrame;
    o.frameDone = false;
    o.cpuRunning = true;
    for (int guard = 0; guard < 200'000; ++guard) {
        const int64_t start = o.cpuTime;
        // The loop stands in for runFrame, so it records the processor's state and empties the log
        // before each step.
        o.stepStart = o.cpu().state();
        o.stepLog.clear();
        o.cpu().step();
        // The step that starts before the frame's end and finishes at or after it is the
        // instruction that was cut in the other run. The guard bounds the search if none does.
        if (start < frameEnd && o.cpuTime >= frameEnd) break;
    }
    o.cpuRunning = false;
    EXPECT_EQ(o.cpuTime, cutTime);
    const auto uncut = o.cpu().state();
    EXPECT_TRUE(uncut == cutState) << std::hex << uncut.pc << " " << cutState.pc << " x " << uncut.x << " "
                                   << cutState.x << " cycles " << std::dec << uncut.cycles << " " << cutState.cycles;
    // Equal memory shows that no store was lost or made at the wrong place by cutting the
    // instruction.
    EXPECT_EQ(o.ram, m.ram);
}

TEST(CoCoDisk, ProgramWritesFormatsAndVerifiesThroughDiskBASIC) {
    const auto disk =
        test::diskImage({{"RWTEST", "BIN", 2, test::machineCode(0x3000, programs::rwTest(), 0x3000)}});
    auto core = diskCore(disk, "RW Test.dsk");
    EXPECT_EQ(core->diskCommand(), "LOADM\"RWTEST\":EXEC\r");
    auto& ram = core->machine().ram;
    ASSERT_TRUE(runUntil(*core, 1500, [&] { return ram[0x0165] == 'V'; })) << test::screenText(*core);
    EXPECT_EQ(ram[0x0160], 0);  // write sector: no error
    EXPECT_EQ(ram[0x0161], 0);  // read back: no error
    EXPECT_EQ(ram[0x0162], 1);  // the same bytes
    EXPECT_EQ(ram[0x0163], 0);  // write track: no error
    EXPECT_EQ(ram[0x0164], 18);  // all 18 new sectors read back
    const auto& image = *core->machine().fdc->drives[0]->image;
    // The set holds twice the track number, so tracks 9 and 20 appear as 18 and 40. Exact equality
    // also rules out a stray write elsewhere, such as the directory on track 17.
    EXPECT_EQ(image.writtenTracks, (std::set<int>{9 * 2, 20 * 2}));

    // The writes live in save states only: a new core from the file has none, and gets
    // them back, flux and all, from a state.
    const auto state = *core->saveState();
    auto other = diskCore(disk, "RW Test.dsk");
    // The reference is taken before loadState and read after it, so loading has to fill this image
    // in place and not put another in the drive.
    auto& otherImage = *other->machine().fdc->drives[0]->image;
    EXPECT_TRUE(otherImage.writtenTracks.empty());
    ASSERT_TRUE(other->loadState(state));
    EXPECT_EQ(otherImage.writtenTracks, image.writtenTracks);
    EXPECT_EQ(otherImage.buffers, image.buffers);
}

TEST(CoCoDisk, DiskTimersArmAndCancel) {
    auto core = diskCore(test::diskImage({}), "blank.dsk");
    auto& m = core->machine();
    // Disk timers have their own numbers from 0, while the machine's event table holds them from
    // wdGen on. Plain wdTrack is the disk number; CoCoMachine::wdTrack is the place in the table.
    const auto due = [&](int timer) { return m.due[static_cast<size_t>(timer + CoCoMachine::wdGen)]; };
    m.diskAdjust(wdTrack, chips::microseconds(10), 7);
    EXPECT_TRUE(m.diskArmed(wdTrack));
    EXPECT_EQ(m.parameter[CoCoMachine::wdTrack], 7);
    EXPECT_EQ(DiskTime::fromAttoseconds(due(wdTrack)) - DiskTime::fromAttoseconds(m.now()), chips::microseconds(10));
    m.diskAdjust(wdTrack, DiskTime::never(), 0);  // never cancels
    EXPECT_FALSE(m.diskArmed(wdTrack));
    EXPECT_EQ(due(wdTrack), CoCoMachine::never);
    m.diskAdjust(wdSector, DiskTime{-1, 0}, 0);  // a negative delay is now
    EXPECT_EQ(due(wdSector), m.now());
    // Stopping the motor cancels nothing but re-arms the index timer at once; a drive
    // without its motor has no index timer afterwards.
    m.samWrite(0xFF40, 0x09);  // the decode alone: no bus cycle, no events fired
    EXPECT_TRUE(m.diskArmed(index0));
    m.samWrite(0xFF40, 0x00);
    // The index timer is due now but has not fired, since no time has passed; the frames below let
    // it run, and with the motor off it does not arm itself again.
    EXPECT_EQ(due(index0), m.now());
    for (int i = 0; i < 3; ++i) core->runFrame();
    EXPECT_FALSE(m.diskArmed(index0));
    EXPECT_EQ(m.fdc->drives[0]->idx, 0);
}
