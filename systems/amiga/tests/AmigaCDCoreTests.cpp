// The CD32 and CDTV inside the machine and the core: the factory rows with their
// firmware checks and sentences, the memory map of Akiko and the CDTV board with its
// autoconfiguration, CD audio reaching readAudio at its pitch beside Paula, and the
// battery data.
#include "emukit/EmulatorError.hpp"
#include "systems/amiga/cd/Akiko.hpp"
#include "systems/amiga/cd/CDTVHardware.hpp"
#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/tests/AmigaDiscFixture.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include "emukit/testing/ScopedEnv.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <functional>
#include <map>

namespace vantile::amiga {
namespace {

using namespace testing;

// Builds a 256 KiB extended ROM that is all zeros except for the text by which the core tells a
// CDTV ROM from another file of that size. Without the name the core has to pass it over.
std::vector<uint8_t> cdtvExtended(bool withName = true) {
    std::vector<uint8_t> rom(262144, 0);
    if (withName) {
        const char text[] = "CDTV Device Driver";
        // The 18 characters go in without the closing 0. The offset is arbitrary but shared: the
        // factory test reads 0xF01234 and expects the "CD" from here, which shows that the ROM is
        // mapped at 0xF00000.
        std::copy(text, text + 18, rom.begin() + 0x1234);
    }
    return rom;
}

// Stands in for the user's BIOS folder. Tests fill "files" by name, and "asked" records each
// request in order, so they can check which names the core looked for and how they were grouped.
struct Firmware {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::vector<std::string>> asked;
    CoreContext context(BuiltInSystem system) {
        CoreContext c;
        c.system = system;
        // The callback keeps a pointer to this object, so the Firmware must outlive the context
        // and any core that may still call it, and must not be moved once a context has been made.
        c.loadBIOS = [this](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            asked.push_back(names);
            // The first listed name that exists wins, whatever its content. In a request with
            // several names, an unsuitable file under an early name therefore hides a good one
            // under a later name.
            for (const auto& n : names)
                if (auto it = files.find(n); it != files.end()) return it->second;
            return std::nullopt;
        };
        return c;
    }
    static Firmware cd32() {
        Firmware f;
        f.files["amiga-os-310-cd32.rom"] = testKickstart(AmigaModel::cd32);
        // The fill byte 0x5A makes the extended ROM easy to recognise: a word read from it on the
        // bus is 0x5A5A.
        f.files["amiga-ext-310-cd32.rom"] = std::vector<uint8_t>(524288, 0x5A);
        return f;
    }
    static Firmware cdtv() {
        Firmware f;
        f.files["amiga-os-130.rom"] = testKickstart(AmigaModel::cdtv);
        f.files["kick34005.CDTV"] = cdtvExtended();
        return f;
    }
};

// Gives the description of an EmulatorError, or an empty string if the core was built without one.
// Other exceptions pass through and fail the test.
std::string cdErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

// Sets the shared GameLocation::path for as long as the object lives. The destructor clears it and
// does not restore an earlier value, so two of these must not overlap; the tests use inner blocks
// for that. It needs a name too, since a temporary would be gone before the core is built.
struct DiscPath {
    explicit DiscPath(const std::string& path) { GameLocation::path = path; }
    ~DiscPath() { GameLocation::path.reset(); }
};

// One sentence covers a ROM that is absent and one of the wrong size, so the tests compare against
// the same text for both.
constexpr const char* cd32Sentence =
    "The Amiga CD32 needs its two ROMs: amiga-os-310-cd32.rom and amiga-ext-310-cd32.rom (Kickstart 3.1 and its "
    "extended ROM) in Settings ▸ BIOS.";
constexpr const char* cdtvSentence =
    "The CDTV needs Kickstart 1.3 (amiga-os-130.rom) and its extended ROM (amiga-ext-130-cdtv.rom) in Settings ▸ BIOS.";

TEST(AmigaCDFactory, CD32RowFirmwareDiscAndVideoStandard) {
    Firmware none;
    // The disc is looked at before the firmware is asked for.
    EXPECT_EQ(cdErrorOf([&] { AmigaCore({}, "g.cue", none.context(BuiltInSystem::amigacd32)); }),
              "g.cue: the disc image's file wasn't given.");
    {
        DiscPath p(testDisc().cue);
        EXPECT_EQ(cdErrorOf([&] { AmigaCore({}, "g.cue", none.context(BuiltInSystem::amigacd32)); }), cd32Sentence);
    }
    auto fw = Firmware::cd32();
    // The ROMs are there now and the answer is the same as without them: a game name alone is not
    // enough, the path has to be set.
    EXPECT_EQ(cdErrorOf([&] { AmigaCore({}, "Game.cue", fw.context(BuiltInSystem::amigacd32)); }),
              "Game.cue: the disc image's file wasn't given.");
    {
        DiscPath p(testDisc().folder + "/missing.cue");
        std::string text = cdErrorOf([&] { AmigaCore({}, "missing.cue", fw.context(BuiltInSystem::amigacd32)); });
        EXPECT_NE(text.find("missing.cue"), std::string::npos) << text;
    }
    DiscPath p(testDisc().cue);
    auto small = Firmware::cd32();
    // 256 KiB is half of the 512 KiB that the CD32's extended ROM must have, so this file counts
    // as not found.
    small.files["amiga-ext-310-cd32.rom"] = std::vector<uint8_t>(262144, 0);
    EXPECT_EQ(cdErrorOf([&] { AmigaCore({}, "Game.cue", small.context(BuiltInSystem::amigacd32)); }), cd32Sentence);

    // The "(USA)" in the file name picks NTSC. The match depends on case: "(usa)" further down
    // gives a PAL machine.
    AmigaCore core({}, "Game (USA).cue", fw.context(BuiltInSystem::amigacd32));
    EXPECT_EQ(core.machine().model, AmigaModel::cd32);
    EXPECT_TRUE(core.machine().ntsc);
    EXPECT_TRUE(core.machine().ecs);
    EXPECT_EQ(core.machine().chipSize, 2048u * 1024);
    EXPECT_EQ(core.machine().fastSize, 0u);
    EXPECT_TRUE(core.machine().akiko);
    EXPECT_EQ(core.machine().extRomSize, 524288u);
    EXPECT_EQ(core.title(), "Game (USA)");
    EXPECT_EQ(core.diskCount(), 0);
    for (const auto& d : core.machine().drives) EXPECT_FALSE(d.present);
    // The CD32's extended names go out as one list in the last request, unlike the CDTV's, which
    // are asked for singly.
    EXPECT_EQ(fw.asked.back(), AmigaCore::cd32ExtendedNames());
    EXPECT_FALSE(AmigaCore({}, "Game (usa).cue", fw.context(BuiltInSystem::amigacd32)).machine().ntsc);
    // Akiko and the extended ROM on the bus
    AmigaMachine& m = core.machine();
    EXPECT_EQ(m.read16(0xB80002), 0xCAFE);
    EXPECT_EQ(m.read32(0xB80000), 0x0000CAFEu);
    EXPECT_EQ(m.read16(0xE00000), 0x5A5A);
    EXPECT_EQ(m.read8(0xF00000), 0);
}

TEST(AmigaCDFactory, CDTVRowAsksExtendedNamesOneAtATime) {
    DiscPath p(testDisc().iso);
    Firmware none;
    none.files["amiga-os-130.rom"] = testKickstart(AmigaModel::cdtv);
    // This file has the right size and lacks the driver name; the next one has the wrong size.
    // Both must be turned down, and the search must go on to the end of the list.
    none.files["amiga-ext-130-cdtv.rom"] = cdtvExtended(false);  // passed over: not the CDTV's
    none.files["kick34005.CDTV.ext"] = std::vector<uint8_t>(524288, 0);
    EXPECT_EQ(cdErrorOf([&] { AmigaCore({}, "Game.iso", none.context(BuiltInSystem::amigacdtv)); }), cdtvSentence);
    std::vector<std::vector<std::string>> expected = {{"amiga-os-130.rom", "kick34005.A500", "kick13.rom",
                                                       "amiga/amiga-os-130.rom", "Kickstart 1.3 (A500).rom"}};
    // The Kickstart names are asked for as one list, the extended names each in a request of their
    // own. That lets the core look at a file, reject it and try the next name, which one list
    // would not allow because the first existing file would be returned.
    for (const auto& n : AmigaCore::cdtvExtendedNames()) expected.push_back({n});
    EXPECT_EQ(none.asked, expected);

    Firmware nokick;
    EXPECT_EQ(cdErrorOf([&] { AmigaCore({}, "Game.iso", nokick.context(BuiltInSystem::amigacdtv)); }), cdtvSentence);

    auto fw = Firmware::cdtv();
    AmigaCore core({}, "Game (USA).iso", fw.context(BuiltInSystem::amigacdtv));
    AmigaMachine& m = core.machine();
    EXPECT_EQ(m.model, AmigaModel::cdtv);
    EXPECT_FALSE(m.ntsc);  // "(USA)" picks NTSC only on the CD32
    EXPECT_EQ(m.chipSize, 1024u * 1024);
    ASSERT_TRUE(m.cdtv);
    // The CDTV gets one floppy drive, with no disk in it, and no second drive. The CD32 has none
    // at all.
    EXPECT_TRUE(m.drives[0].present);
    EXPECT_FALSE(m.drives[0].image);
    EXPECT_FALSE(m.drives[1].present);
    EXPECT_EQ(m.read16(0xF01234), uint16_t('C' << 8 | 'D'));
}

TEST(AmigaCDCore, RegisterDumpHasTheCDTVLine) {
    const std::regex line("CDTV: dmac irq (true|false) tpi irq (true|false) istr [0-9A-F]+ cntr [0-9A-F]+ dma (true|false) "
                          "tpi air [0-9A-F]+ cr [0-9A-F]+ ddrc [0-9A-F]+ base [0-9A-F]+");
    // The variable is set for the length of the test and put back afterwards, so other tests do
    // not print register dumps.
    vantile::test::ScopedEnv dump("AMIGA_REGDUMP", "1");
    DiscPath p(testDisc().cue);
    for (bool cdtv : {true, false}) {
        SCOPED_TRACE(cdtv ? "CDTV" : "CD32");
        auto fw = cdtv ? Firmware::cdtv() : Firmware::cd32();
        AmigaCore core({}, "Game.iso", fw.context(cdtv ? BuiltInSystem::amigacdtv : BuiltInSystem::amigacd32));
        ::testing::internal::CaptureStdout();
        // Output is captured around a single frame, after the core has been built, so one dump is
        // expected: one CDTV line on the CDTV and none on the CD32.
        core.runFrame();
        int found = 0;
        for (const auto& l : vantile::test::linesOf(::testing::internal::GetCapturedStdout()))
            if (l.rfind("CDTV:", 0) == 0) {
                ++found;
                EXPECT_TRUE(std::regex_match(l, line)) << l;
            }
        EXPECT_EQ(found, cdtv ? 1 : 0);
    }
}

TEST(AmigaCDMachine, CDTVBoardAutoconfiguresAtE90000AndMapsItsMemories) {
    auto m = makeMachine(AmigaModel::cdtv);
    m->attachCDTV(cdtvExtended(), openTestDisc());
    m->powerOn();
    EXPECT_EQ(m->read16(0xE80000), 0xCFFF);
    EXPECT_EQ(m->read8(0xE80002), 0x1F);
    // The low part of the address is written first and the write to 0x48 completes the
    // configuration, so the order matters. Both writes carry 0, and the board is expected at
    // 0xE90000.
    m->write8(0xE8004A, 0x00);
    m->write8(0xE80048, 0x00);
    ASSERT_TRUE(m->cdtv->base);
    EXPECT_EQ(*m->cdtv->base, 0xE90000u);
    EXPECT_EQ(m->read8(0xE90041), 0x01);
    EXPECT_EQ(m->read16(0xE80000), 0xFFFF);  // the window holds no more boards
    m->write16(0xE90042, 0x0010);
    EXPECT_EQ(m->cdtv->cntr, 0x10);
    m->write8(0xDC8005, 0xA5);
    // The two addresses are 0x800 apart, the size of the battery memory, so they reach the same
    // byte.
    EXPECT_EQ(m->read8(0xDC8805), 0xA5);  // 2 KiB mirrored
    m->write16(0xE00010, 0x1234);
    EXPECT_EQ(m->read16(0xE40010), 0x1234);  // 256 KiB mirrored
    // Words are stored with the high byte first, so 0x1234 leaves 0x12 at the even offset.
    EXPECT_EQ(m->cdtv->memcard[0x10], 0x12);
    // Power-on clears the board's base; shut up, it stays out.
    m->powerOn();
    EXPECT_FALSE(m->cdtv->base);
    // A write to 0x4C tells the board to shut up. It then has no base and no longer answers in the
    // configuration window, which reads 0xFFFF as if it were empty.
    m->write8(0xE8004C, 0);
    EXPECT_TRUE(m->cdtv->configuredShutUp);
    EXPECT_EQ(m->read16(0xE80000), 0xFFFF);
}

// Plays a command ring packet into Akiko through chip memory, as the firmware does.
void akikoCommand(AmigaMachine& m, const std::vector<uint8_t>& bytes) {
    Akiko& a = *m.akiko;
    a.write(1, a.status0 & ~0x10000000u, 0xFFFFFFFF);
    // The ring has 256 bytes and starts 0x200 above the base that the caller must already have set
    // to 0x100000. The index wraps by itself, so later packets carry on where the last one ended.
    // Chip memory is filled directly, and the register write that follows it makes the new end
    // known, so the packet has to be complete by then.
    for (uint8_t b : bytes) m.chip[0x100200 + size_t(a.cmdEnd)] = b, a.cmdEnd = (a.cmdEnd + 1) & 255;
    m.write32(0xB8001C, uint32_t(a.cmdEnd) << 16);
}

// Empties the audio queue after each frame, so one frame's samples do not pile up behind
// another's. readAudio counts stereo pairs: 2,048 pairs fill the 4,096 values, and n pairs add 2 *
// n. Left is at the even positions and right at the odd ones.
std::vector<int16_t> runAndCollect(AmigaCore& core, int frames) {
    std::vector<int16_t> all;
    for (int f = 0; f < frames; ++f) {
        core.runFrame();
        int16_t buf[4096];
        int n;
        while ((n = core.readAudio(buf, 2048)) > 0) all.insert(all.end(), buf, buf + 2 * n);
    }
    return all;
}

TEST(AmigaCDMachine, CD32AudioReachesReadAudioAtItsPitchBesidePaula) {
    DiscPath p(testDisc().cue);
    auto fw = Firmware::cd32();
    AmigaCore core({}, "Game.cue", fw.context(BuiltInSystem::amigacd32));
    AmigaMachine& m = core.machine();
    // A few frames are run and their sound dropped, so the part that is measured later does not
    // contain the start of the machine.
    runAndCollect(core, 5);
    m.write32(0xB80014, 0x100000);
    // Paula channel 0 (left) plays a square wave of 32 bytes a cycle at period 222: 499 Hz.
    for (int i = 0; i < 32; ++i) m.chip[0x180000 + size_t(i)] = i < 16 ? 0x40 : 0xC0;
    m.customWrite(0x0A0, 0x0018, false);
    m.customWrite(0x0A2, 0x0000, false);
    m.customWrite(0x0A4, 16, false);
    m.customWrite(0x0A6, 222, false);
    m.customWrite(0x0A8, 64, false);
    m.customWrite(0x096, 0x8201, false);
    const int t2 = int(m.akiko->disc->tracks()[1].start);
    // Disc times start 150 sectors before sector 0, hence the offset. 200 sectors at 75 a second
    // last about 2.7 seconds, while the test listens for 40 frames, under one second, so the play
    // cannot run out and pass for a pause.
    auto s = Akiko::msf(t2 + 150), e = Akiko::msf(t2 + 150 + 200);
    akikoCommand(m, {0x04, s[0], s[1], s[2], e[0], e[1], e[2], 0, 0, 0, 0x04, 0, 0});
    ASSERT_TRUE(m.akiko->audioActive);
    auto playing = runAndCollect(core, 25);
    // The expected pitch comes from the machine's own clock: one sample every 222 ticks and 32
    // samples a cycle. It stays right if the machine's clock rate differs.
    const double paula = double(m.cckHz) / (222.0 * 32);
    // Paula's channel 0 goes to the left alone. The right side is therefore almost pure CD sound,
    // while on the left the two share the energy and each needs a lower limit.
    EXPECT_GT(toneShare(playing, 1, TestDisc::track2Hz, 48000), 0.9);  // right: the CD alone
    EXPECT_GT(toneShare(playing, 0, TestDisc::track2Hz, 48000), 0.2);
    EXPECT_GT(toneShare(playing, 0, paula, 48000), 0.2);
    EXPECT_LT(toneShare(playing, 1, paula, 48000), 0.01);
    // Paused: the CD is gone from the mix; resumed: back at its pitch.
    akikoCommand(m, {0x02, 0x00});
    auto paused = runAndCollect(core, 5);
    EXPECT_LT(toneShare(paused, 0, TestDisc::track2Hz, 48000), 0.01);
    int16_t peakRight = 0;
    for (size_t i = 1; i < paused.size(); i += 2) peakRight = std::max<int16_t>(peakRight, int16_t(std::abs(paused[i])));
    // With the CD paused and Paula on the left, nothing feeds the right side, so it must be
    // exactly 0. The tone check alone would miss a constant level or faint noise.
    EXPECT_EQ(peakRight, 0);
    akikoCommand(m, {0x03, 0x00});
    auto resumed = runAndCollect(core, 10);
    EXPECT_GT(toneShare(resumed, 1, TestDisc::track2Hz, 48000), 0.9);
    // Power-on starts the clock again: nothing of the old clock's schedule is left.
    core.reset();
    EXPECT_FALSE(m.akiko->audioActive);
    // INT64_MAX means that nothing is scheduled. A time kept from before the reset would lie far
    // ahead of the restarted clock and hold up the next event until then.
    EXPECT_EQ(m.akikoNext, INT64_MAX);
    EXPECT_EQ(m.cdNext, INT64_MAX);
}

TEST(AmigaCDMachine, CDTVDriveAudioIsMixedToo) {
    DiscPath p(testDisc().cue);
    auto fw = Firmware::cdtv();
    AmigaCore core({}, "Game.cue", fw.context(BuiltInSystem::amigacdtv));
    AmigaMachine& m = core.machine();
    const int t3 = int(m.cdtv->disc->tracks()[2].start);
    // The player is started directly, so this part checks the mixing without depending on the
    // drive's commands. 100 sectors last about 1.3 seconds, longer than the 35 frames that follow.
    m.cdtv->drive->audio->play(t3, t3 + 100);
    auto out = runAndCollect(core, 20);
    EXPECT_GT(toneShare(out, 1, TestDisc::track3Hz, 48000), 0.9);
    // The drive's pause command (0x8B with byte 1 = 0) holds it; byte 1 = 1 resumes.
    CR511B& drive = *m.cdtv->drive;
    // Both lines have to be set before the bytes are written, so that the drive takes them as a
    // command. A command is seven bytes, so the unused ones are sent as zeros.
    drive.enabled = drive.command = true;
    for (uint8_t b : {0x8B, 0, 0, 0, 0, 0, 0}) drive.write(b);
    auto held = runAndCollect(core, 5);
    EXPECT_LT(toneShare(held, 1, TestDisc::track3Hz, 48000), 0.01);
    EXPECT_TRUE(drive.audio->paused);
    for (uint8_t b : {0x8B, 1, 0, 0, 0, 0, 0}) drive.write(b);
    auto again = runAndCollect(core, 10);
    EXPECT_GT(toneShare(again, 1, TestDisc::track3Hz, 48000), 0.9);
}

// The CD32 test ROM as the core's Kickstart: it drives Akiko through the rings, its
// interrupt and the NVRAM port as the firmware does, and reports each step.
std::vector<uint8_t> cd32Program(const CDImage& disc) {
    // The test program is padded with 0xFF to 256 KiB, a Kickstart size the core accepts.
    auto rom = readFile(VANTILE_AMIGA_CD32ROM);
    rom.resize(262144, 0xFF);
    auto bcd = [](int64_t lba) {
        auto t = Akiko::msf(lba + 150);
        // Packs minute, second and frame into the low 24 bits. The top byte of the long word stays
        // 0.
        return uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2];
    };
    const int64_t t2 = disc.tracks()[1].start;
    for (int i = 0; i < 4; ++i) {
        // The program cannot know where the test disc's tracks lie, so the start of track 2 and a
        // point ten sectors later are written into it at 0x10 and 0x14. The shifts of 24, 16, 8
        // and 0 put the high byte first, as the 68000 reads a long word.
        rom[0x10 + size_t(i)] = uint8_t(bcd(t2) >> (24 - 8 * i));
        rom[0x14 + size_t(i)] = uint8_t(bcd(t2 + 10) >> (24 - 8 * i));
    }
    return rom;
}

TEST(AmigaCDMachine, CD32ProgramDrivesAkikoAsTheFirmwareDoes) {
    DiscPath p(testDisc().cue);
    auto fw = Firmware::cd32();
    fw.files["amiga-os-310-cd32.rom"] = cd32Program(*openTestDisc());
    std::vector<uint8_t> saved;
    {
        AmigaCore core({}, "Game.cue", fw.context(BuiltInSystem::amigacd32));
        AmigaMachine& m = core.machine();
        // The program leaves a marker at 0x400 when it has finished. The limit of 600 frames,
        // about 12 seconds of machine time, keeps a program that hangs from hanging the test.
        for (int f = 0; f < 600 && peek32(m, 0x400) != 0x444F4E45; ++f) core.runFrame();
        ASSERT_EQ(peek32(m, 0x400), 0x444F4E45u) << std::hex << peek32(m, 0x400);
        const char* steps[] = {"identity", "ring", "read", "or resume", "toc", "play", "subcode q", "c2p", "eeprom"};
        // Each step reports in two long words from 0x410 on: the result and then a detail value.
        // Step 2, "read", therefore has its result at 0x420 and its detail at 0x424.
        for (int n = 0; n < 9; ++n)
            EXPECT_EQ(peek32(m, 0x410 + 8 * uint32_t(n)), passWord)
                << steps[n] << " detail " << peek32(m, 0x414 + 8 * uint32_t(n));
        EXPECT_EQ(peek32(m, 0x414 + 8 * 2), 23u);  // 460 ms of spin-up and half a sector at double speed
        saved = *core.batteryRAM();
    }
    ASSERT_EQ(saved.size(), 1024u);
    EXPECT_EQ(saved[0x120], 0x12);
    EXPECT_EQ(saved[0x121], 0x34);
    auto plain = Firmware::cd32();
    // The second core runs the ordinary test Kickstart, not the program, so the 0x34 in its EEPROM
    // can only have come from setBatteryRAM.
    AmigaCore next({}, "Game.cue", plain.context(BuiltInSystem::amigacd32));
    next.setBatteryRAM(saved);
    EXPECT_EQ(next.machine().akiko->eeprom.data[0x121], 0x34);
}

// The CDTV test ROM as the core's Kickstart 1.3: autoconfiguration, drive commands
// through the TPI, DMA of one and of two sectors, the battery memories, a play.
TEST(AmigaCDMachine, CDTVProgramDrivesTheBoardAsTheFirmwareDoes) {
    DiscPath p(testDisc().cue);
    // The program takes the place of Kickstart 1.3, while the extended ROM stays the one from
    // Firmware::cdtv(), since the core refuses to start without it.
    auto fw = Firmware::cdtv();
    auto rom = readFile(VANTILE_AMIGA_CDTVROM);
    rom.resize(262144, 0xFF);
    fw.files["amiga-os-130.rom"] = rom;
    std::vector<uint8_t> saved;
    {
        AmigaCore core({}, "Game.cue", fw.context(BuiltInSystem::amigacdtv));
        AmigaMachine& m = core.machine();
        for (int f = 0; f < 600 && peek32(m, 0x400) != 0x444F4E45; ++f) core.runFrame();
        ASSERT_EQ(peek32(m, 0x400), 0x444F4E45u) << std::hex << peek32(m, 0x400);
        const char* steps[] = {"autoconfig", "status", "dma", "two sectors", "memories", "play"};
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(peek32(m, 0x410 + 8 * uint32_t(n)), passWord)
                << steps[n] << " detail " << peek32(m, 0x414 + 8 * uint32_t(n));
        EXPECT_EQ(peek32(m, 0x414 + 8 * 1), 0x41u);
        // The count matters as well as the result: a second interrupt for the same transfer would
        // still let the step pass but would show here.
        EXPECT_EQ(peek32(m, 0x414 + 8 * 2), 1u);  // one level-2 interrupt for the DMA
        ASSERT_TRUE(m.cdtv->base);
        EXPECT_EQ(*m.cdtv->base, 0xE90000u);
        saved = *core.batteryRAM();
    }
    // 2,048 bytes of battery memory come first, then the 262,144 of the memory card. The card's
    // byte 0 is therefore at 2048 in the saved data, and its last word, at 0xE3FFFE on the bus, is
    // at 2048 + 0x3FFFE.
    ASSERT_EQ(saved.size(), 264192u);
    EXPECT_EQ(saved[0], 15);
    EXPECT_EQ(saved[2048], 15 ^ 0xA5);
    EXPECT_EQ(saved[2048 + 0x3FFFE], 0xBE);
    auto plain = Firmware::cdtv();
    AmigaCore next({}, "Game.cue", plain.context(BuiltInSystem::amigacdtv));
    next.setBatteryRAM(saved);
    EXPECT_EQ(next.machine().read8(0xDC8000), 15);
    EXPECT_EQ(next.machine().read16(0xE3FFFE), 0xBEEF);
}

TEST(AmigaCDBattery, CD32EEPROMAlwaysTravelsAndIsRestored) {
    DiscPath p(testDisc().cue);
    auto fw = Firmware::cd32();
    std::vector<uint8_t> saved;
    {
        AmigaCore core({}, "Game.cue", fw.context(BuiltInSystem::amigacd32));
        auto fresh = core.batteryRAM();
        // Data is handed out even if the game has saved nothing. A fresh EEPROM is 1,024 bytes of
        // 0xFF.
        ASSERT_TRUE(fresh);
        EXPECT_EQ(*fresh, std::vector<uint8_t>(1024, 0xFF));
        core.machine().akiko->eeprom.data[0x123] = 0x42;
        saved = *core.batteryRAM();
    }
    AmigaCore next({}, "Game.cue", fw.context(BuiltInSystem::amigacd32));
    // Data one byte short must be ignored as a whole. A partial load would show up as zeros in the
    // comparison that follows.
    next.setBatteryRAM(std::vector<uint8_t>(1023, 0));
    EXPECT_EQ(*next.batteryRAM(), std::vector<uint8_t>(1024, 0xFF));
    next.setBatteryRAM(saved);
    EXPECT_EQ(next.batteryRAM()->at(0x123), 0x42);
    // A reset clears the schedule but must leave the EEPROM's content alone, as it would be on the
    // real chip.
    next.reset();
    EXPECT_EQ(next.batteryRAM()->at(0x123), 0x42);
    EXPECT_EQ(next.machine().akikoNext, INT64_MAX);
}

TEST(AmigaCDBattery, CDTVMemoriesWrittenOnTheBusComeBackInANewCore) {
    DiscPath p(testDisc().iso);
    auto fw = Firmware::cdtv();
    std::vector<uint8_t> saved;
    {
        AmigaCore core({}, "Game.iso", fw.context(BuiltInSystem::amigacdtv));
        core.runFrame();
        core.machine().write8(0xDC8010, 0x77);
        core.machine().write16(0xE3FFFE, 0xBEEF);
        saved = *core.batteryRAM();
        ASSERT_EQ(saved.size(), 264192u);
    }
    AmigaCore next({}, "Game.iso", fw.context(BuiltInSystem::amigacdtv));
    // 1,024 bytes is the size of a CD32 save. The CDTV has to refuse it, or its battery memory
    // would be filled with ones instead of reading 0.
    next.setBatteryRAM(std::vector<uint8_t>(1024, 1));
    EXPECT_EQ(next.machine().read8(0xDC8010), 0);
    next.setBatteryRAM(saved);
    EXPECT_EQ(next.machine().read8(0xDC8010), 0x77);
    // Written at 0xE3FFFE and read back 0x40000 higher, so this checks the restored card and its
    // mirror together.
    EXPECT_EQ(next.machine().read16(0xE7FFFE), 0xBEEF);
}

}  // namespace
}  // namespace vantile::amiga
