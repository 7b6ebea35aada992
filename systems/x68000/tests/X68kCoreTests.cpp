// The core: firmware and image errors, the disk list, frame lengths, pads and keys
// through the whole machine, the stand-in IPL's clock and mouse programs, and pictures.

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

namespace {
// Compared character for character with what the core reports, so a change to the wording there
// has to be made here as well.
const std::string firmwareSentence =
    "The X68000 needs its IPL ROM and character ROM (iplrom.dat and cgrom.dat, also accepted in an x68000 folder) in "
    "the BIOS folder (Settings \u25B8 BIOS).";

// The loader looks at the first name asked for: iplrom.dat gets `ipl` and any other request gets
// `cg`. Passing nullopt therefore stands for a missing ROM. The lambda captures by value, so the
// context stays usable after the arguments are gone.
CoreContext contextWith(std::optional<std::vector<uint8_t>> ipl, std::optional<std::vector<uint8_t>> cg) {
    CoreContext c;
    c.loadBIOS = [=](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        return names[0] == "iplrom.dat" ? ipl : cg;
    };
    return c;
}

// Builds a core just to see whether the constructor throws. An empty string means it succeeded; an
// exception of another type is not caught here and fails the test.
std::string errorOf(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& c) {
    try {
        X68kCore core(file, name, c);
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}
}  // namespace

// The image is judged first: a bad one is refused with its own sentence whatever firmware
// there is; a good one without the firmware (or with a short one) gets the firmware's.
TEST(X68kCore, TheImageIsJudgedBeforeTheFirmware) {
    auto shortIPL = standInIPL();
    shortIPL.pop_back();
    const std::vector<uint8_t> bad(10);
    const std::string badSentence = "bad.xdf is not a Sharp X68000 disk image Vantile can read (.dim, .xdf, .hdm).";
    // In order: no IPL, an IPL one byte short, a character ROM one byte under 768 KB (786,432),
    // and neither ROM. A length that is off by one has to read the same as a missing file.
    for (const CoreContext& c : {contextWith(std::nullopt, standInCGROM()), contextWith(shortIPL, standInCGROM()),
                                 contextWith(standInIPL(), std::vector<uint8_t>(786431)), contextWith(std::nullopt, std::nullopt)}) {
        EXPECT_EQ(errorOf(bad, "bad.xdf", c), badSentence);
        EXPECT_EQ(errorOf(blankXDF(), "good.xdf", c), firmwareSentence);
    }
    EXPECT_EQ(errorOf(bad, "bad.xdf", firmwareContext()), badSentence);
    // Needs no failure branch of its own for a constructor that returns: the expectation above
    // already fails in that case.
    try {
        X68kCore core(bad, "bad.xdf", firmwareContext());
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
    }
}

// Names sort by the number in them, so Disk 10 follows Disk 3. The text file and the empty image
// are dropped, leaving four of the six entries. The image passed to the constructor boots in
// drives[0], and the one after it in the sorted list goes into drives[1].
TEST(X68kCore, DisksSortByNameWithTheNextInDriveOne) {
    auto context = firmwareContext();
    context.companionDisks = {{"Disk 3.xdf", blankXDF()}, {"Disk 10.xdf", blankXDF()}, {"Disk 1.xdf", blankXDF()},
                              {"notes.txt", {1, 2, 3}}, {"empty.xdf", {}}};
    X68kCore core(blankXDF(), "Disk 2.xdf", context);
    ASSERT_EQ(core.diskCount(), 4);
    std::vector<std::string> names;
    for (const auto& d : core.disks()) names.push_back(d->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Disk 1.xdf", "Disk 2.xdf", "Disk 3.xdf", "Disk 10.xdf"}));
    // The index is that of the disk in drives[1], not the booted one: Disk 3 is entry 2, while
    // Disk 2 is entry 1.
    EXPECT_EQ(core.currentDisk(), 2);
    EXPECT_EQ(core.machine().drives[0]->name, "Disk 2.xdf");
    EXPECT_EQ(core.machine().drives[1]->name, "Disk 3.xdf");
    EXPECT_EQ(core.title(), "Disk 2");
    core.selectDisk(0);
    EXPECT_EQ(core.machine().drives[1]->name, "Disk 1.xdf");
    EXPECT_EQ(core.machine().iocStatus & 0x40, 0x40) << "media interrupt";
    // With four disks the valid indices are 0 to 3; one past the end and a negative index both
    // leave the selection alone.
    core.selectDisk(4);
    core.selectDisk(-1);
    EXPECT_EQ(core.currentDisk(), 0);

    // Booting the last disk makes "the next" wrap round to the first.
    auto last = firmwareContext();
    last.companionDisks = {{"Disk 1.xdf", blankXDF()}, {"Disk 2.xdf", blankXDF()}};
    X68kCore wraps(blankXDF(), "Disk 3.xdf", last);
    EXPECT_EQ(wraps.machine().drives[1]->name, "Disk 1.xdf");

    // With one disk there is nothing for the second drive, and selecting that disk again must not
    // raise the media interrupt.
    X68kCore single(blankXDF(), "one.xdf", firmwareContext());
    EXPECT_EQ(single.diskCount(), 1);
    EXPECT_FALSE(single.machine().drives[1]);
    single.selectDisk(0);
    EXPECT_EQ(single.machine().iocStatus & 0x40, 0);
}

// frameEnd16 counts clocks in 1/65,536ths. A frame is 11,817,286,576 / 65,536 = 180,317.48 clocks,
// so whole-clock targets lie 180,317 or 180,318 apart depending on the carried fraction.
TEST(X68kCore, FrameTargets) {
    auto core = coreRunning(2);
    const int64_t start = core->frameEnd16();
    int64_t last = start / 65536;
    for (int i = 0; i < 20; ++i) {
        core->runFrame();
        const int64_t target = core->frameEnd16() / 65536;
        EXPECT_TRUE(target - last == 180317 || target - last == 180318) << target - last;
        // The CPU may overrun a target by up to 199 clocks. The next target is still measured from
        // the previous target and not from where the CPU stopped, so overruns do not add up.
        EXPECT_GE(core->machine().cpu().cycles, target);
        EXPECT_LT(core->machine().cpu().cycles, target + 200);
        last = target;
    }
    // The fraction carries: 65,536 frames are exactly 11,817,286,576 clocks.
    int64_t end16 = 0, sum = 0, prev = 0;
    // The differences telescope to the final end16 / 65536, which after 65,536 frames is
    // frameClocks16 itself. Rounding each frame on its own would lose almost half a clock a frame.
    for (int i = 0; i < 65536; ++i) {
        end16 += X68kCore::frameClocks16;
        sum += end16 / 65536 - prev;
        prev = end16 / 65536;
    }
    EXPECT_EQ(sum, 11817286576);
    EXPECT_NEAR(core->frameRate(), 55.4577, 0.0001);
    // A 4:3 screen showing 768 by 512 pixels gives 1.3333 / 1.5, or about 0.889: pixels slightly
    // narrower than they are tall.
    EXPECT_DOUBLE_EQ(core->pixelAspectRatio(), (4.0 / 3.0) / (768.0 / 512.0));
}

namespace {
// The running program leaves a count word at 0x11FC and the received bytes from 0x1200 on. The log
// grows from boot, so callers skip the bytes they have already checked.
std::vector<uint8_t> keyBytes(X68kCore& core) {
    const auto& m = core.machine();
    const int n = ramWord(m, 0x11FC);
    return {m.ram.begin() + 0x1200, m.ram.begin() + 0x1200 + n};
}
}  // namespace

TEST(X68kCore, KeysReachTheProgramThroughTheMFP) {
    auto core = coreRunning(5);
    // Gives the program time to boot and enable the keyboard before the first key is sent.
    for (int i = 0; i < 5; ++i) core->runFrame();
    ASSERT_TRUE(core->machine().keyboard.enabled) << "the program sent 0x49";
    core->keyEvent(0x00, "a", HostModifiers(), true);  // A
    core->runFrame();
    core->keyEvent(0x00, "a", HostModifiers(), false);
    core->keyEvent(0x39, std::nullopt, HostModifiers(), true);  // caps lock: not mapped
    core->modifiersChanged(HostModifiers::shift);
    core->modifiersChanged(HostModifiers());
    for (int i = 0; i < 3; ++i) core->runFrame();
    // A break code is the make code with bit 7 set: 0x1E then 0x9E for A, 0x70 then 0xF0 for
    // shift. The modifier change produces its own make and break, and caps lock adds no byte.
    EXPECT_EQ(keyBytes(*core), (std::vector<uint8_t>{0x1E, 0x9E, 0x70, 0xF0}));
    // Held: make, repeats after 500 ms then every 110 ms, break.
    core->keyEvent(0x01, "s", HostModifiers(), true);
    // Repeats fall at 500, 610 and 720 ms, the last just inside the 721 ms. With the make code
    // that gives four 0x1F before the break, so the expected list depends on this frame count.
    for (int i = 0; i < 40; ++i) core->runFrame();  // 721 ms
    core->keyEvent(0x01, "s", HostModifiers(), false);
    for (int i = 0; i < 3; ++i) core->runFrame();
    const auto bytes = keyBytes(*core);
    const std::vector<uint8_t> held(bytes.begin() + 4, bytes.end());
    EXPECT_EQ(held, (std::vector<uint8_t>{0x1F, 0x1F, 0x1F, 0x1F, 0x9F}));
}

// A key held from two sources counts as one key: a single make code when the first presses it, and
// a break code once both have let go.
TEST(X68kCore, PadKeysShareTheHostKeys) {
    auto core = coreRunning(5);
    for (int i = 0; i < 5; ++i) core->runFrame();
    core->setInput(0, 1u << 6);                           // Space on the pad
    core->keyEvent(0x31, " ", HostModifiers(), true);     // and on the keyboard
    core->setInput(0, 0);                                  // pad released: still held
    core->runFrame();
    EXPECT_TRUE(core->machine().keyboard.down[0x35]);
    core->keyEvent(0x31, " ", HostModifiers(), false);
    core->runFrame();
    core->runFrame();
    EXPECT_EQ(keyBytes(*core), (std::vector<uint8_t>{0x35, 0xB5}));
    // Port 0 ignores bits 12 and up, port 1 bits 6 and up, so no key byte arrives and the joystick
    // stays at 0xFF, its idle value.
    core->setInput(0, 0xFFFFF000u);  // bits 12 and up: nothing
    core->setInput(1, 0xFFFFFFC0u);
    core->runFrame();
    EXPECT_EQ(keyBytes(*core).size(), 2u);
    EXPECT_EQ(core->machine().joystick[1], 0xFF);
    // Joystick lines are active low. The six inputs clear bits 0 to 3, 5 and 6, leaving 0x90, and
    // a bus read at 0xE9A003 must return the same byte.
    core->setInput(1, 0x3F);
    EXPECT_EQ(core->machine().joystick[1], 0x90);
    EXPECT_EQ(core->machine().read8(0xE9A003), 0x90);
    core->setInput(7, 0x3F);
}

TEST(X68kCore, ClockProgramReadsTheStartDateAndCounts) {
    auto core = coreRunning(6, 0, 1700000000);  // the host zone's date of it
    const ClockDate start = ClockDate::local(1700000000);
    for (int i = 0; i < 60; ++i) core->runFrame();  // over a second
    const auto& m = core->machine();
    // The program stores one decimal digit per clock register, low digit first: the first reading
    // at 0x1300 and a later one at 0x1320.
    auto reg = [&](uint32_t base, int i) { return m.ram[base + static_cast<uint32_t>(i)]; };
    // The clock counts years from 1980: 2023 is 43, stored as 3 in register 11 and 4 in register
    // 12.
    EXPECT_EQ(reg(0x1300, 11) + 10 * reg(0x1300, 12), ((start.year - 1980) % 100 + 100) % 100);
    EXPECT_EQ(reg(0x1300, 9) + 10 * reg(0x1300, 10), start.month);
    EXPECT_EQ(reg(0x1300, 7) + 10 * reg(0x1300, 8), start.day);
    const int s0 = reg(0x1300, 0) + 10 * reg(0x1300, 1);
    const int s1 = reg(0x1320, 0) + 10 * reg(0x1320, 1);
    EXPECT_EQ(s0, start.second);
    // 60 frames last about 1.08 s, so one second has passed. Adding 60 before the remainder covers
    // a step from 59 to 0.
    EXPECT_EQ((s1 - s0 + 60) % 60, 1);
}

TEST(X68kCore, MousePacketsAfterRTS) {
    auto core = coreRunning(7);
    core->runFrame();
    core->runFrame();
    auto& scc = core->machine().scc;
    // Motion is set straight on the serial chip. It should come out as one three-byte packet of
    // buttons, X and Y, with -3 sent as 0xFD in two's complement.
    scc.mouseDX = 20;
    scc.mouseDY = -3;
    scc.mouseButtons = 1;
    for (int i = 0; i < 3; ++i) core->runFrame();
    const auto& m = core->machine();
    const std::vector<uint8_t> got(m.ram.begin() + 0x1400, m.ram.begin() + 0x1400 + ramWord(m, 0x13FC));
    EXPECT_EQ(got, (std::vector<uint8_t>{0x01, 20, 0xFD}));
    EXPECT_EQ(ramLong(m, 0x1040), 3u) << "one level-5 interrupt per byte";
}

TEST(X68kCore, PicturesOfTheThreeModes) {
    struct Case {
        int mode, width, height;
        uint64_t hash;
    } cases[] = {{0, 768, 512, 0xD3C1A5C67E5DA731}, {1, 512, 512, 0x0A13FB4D49DC76D1}, {2, 256, 256, 0x6B9E7B6426542901}};
    for (const auto& c : cases) {
        auto core = coreRunning(2, c.mode);
        for (int i = 0; i < 20; ++i) core->runFrame();
        // Stops the test before hashing if the program has not left its word, since the hash of an
        // unfinished picture would say nothing useful.
        ASSERT_EQ(ramLong(core->machine(), 0x1504), 0x600DF00Du);
        EXPECT_EQ(core->videoWidth(), c.width);
        EXPECT_EQ(core->videoHeight(), c.height);
        // The hash covers width times height pixels, 393,216 in mode 0, so an intended change to
        // the rendering needs new constants in the table.
        const uint64_t h = Checksums::fnv1a(core->framebuffer(), int64_t{c.width} * c.height);
        EXPECT_EQ(h, c.hash) << c.mode;
    }
}
