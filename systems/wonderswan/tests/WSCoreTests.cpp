// The core: refusing files, orientation, the pad, battery memory, achievements and save
// states, most of it on the bundled demo cartridge.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "systems/wonderswan/WSCore.hpp"
#include "systems/wonderswan/tests/WSTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace vantile::ws {
namespace {

using testing::cartridge;
using testing::Header;
using testing::idle;

std::vector<uint8_t> demo() {
    auto rom = testing::readFile(VANTILE_WS_DEMO);
    // A fatal ASSERT needs a function returning void, so a wrong size is reported here and the
    // caller goes on.
    EXPECT_EQ(rom.size(), 65536u);
    return rom;
}

uint32_t pictureHash(WSCore& core) {
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    // The hash covers the raw bytes of the 32-bit pixels, 224 * 144 * 4 = 129024 of them whichever
    // way the picture is turned.
    return Checksums::crc32(std::span<const uint8_t>(p, static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)));
}

// Writes the picture beside the test program when WS_PNG_DIR is set (for looking at it).
void maybeWritePNG(WSCore& core, const std::string& name) {
    const char* dir = std::getenv("WS_PNG_DIR");
    if (!dir) return;
    const auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(WSCore, RefusesWhatIsNotACartridge) {
    try {
        WSCore core(std::vector<uint8_t>(15, 0xEA), "dir.v/short.ws", false);
        FAIL() << "accepted a 15-byte file";
    } catch (const EmulatorError& e) {
        EXPECT_STREQ(e.what(), "dir.v/short.ws is not a WonderSwan cartridge.");
    }
    std::vector<uint8_t> noJump(40000, 0);
    EXPECT_THROW(WSCore(noJump, "x.ws", false), EmulatorError);
    // The header is the last 16 bytes, and its first byte must be 0xEA, the opcode of a far jump.
    // Setting that one byte makes the refused file acceptable.
    noJump[40000 - 16] = 0xEA;
    EXPECT_NO_THROW(WSCore(noJump, "x.ws", false));
    EXPECT_NO_THROW(WSCore(std::vector<uint8_t>(65536, 0), "x.ws", false)) << "64 KiB is not examined";
    WSCore titled(idle(), "games/My Game.v2.wsc", true);
    // Only the last extension is cut off; the folder and the earlier dot stay in the title.
    EXPECT_EQ(titled.title(), "games/My Game.v2");
    EXPECT_EQ(titled.system(), BuiltInSystem::wonderswancolor);
}

TEST(WSCore, ColourCartridgeRunsOnColourHardware) {
    WSCore core(idle({.color = 1}), "c.wsc", false);
    // The header's colour flag chooses the hardware even though the core was asked for the
    // monochrome system, and system() goes on reporting what was asked for.
    EXPECT_EQ(core.system(), BuiltInSystem::wonderswan);
    EXPECT_TRUE(core.machine().isColor);
    core.machine().portOut8(0x60, 0x80);
    EXPECT_EQ(core.machine().portIn8(0x60), 0x80);
    WSCore mono(idle(), "m.ws", false);
    EXPECT_FALSE(mono.machine().isColor);
    EXPECT_EQ(mono.frameRate(), 3072000.0 / (256 * 159));
}

TEST(WSCore, UprightGamesTurnPictureAndPad) {
    WSCore core(idle({.orientation = 1}), "v.ws", false);
    ASSERT_TRUE(core.vertical());
    EXPECT_EQ(core.videoWidth(), 144);
    EXPECT_EQ(core.videoHeight(), 224);
    auto& picture = core.machine().display.picture;
    // Each pixel holds its own index, 224 * row + column, so an output pixel tells where it came
    // from.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i);
    ASSERT_TRUE(core.loadState(*core.saveState()));  // copies the picture out
    EXPECT_EQ(core.framebuffer()[0], 223u) << "output (0,0) is row 0, column 223";
    EXPECT_EQ(core.framebuffer()[1], 224u + 223) << "output (0,1) is row 1, column 223";
    // The second output row begins one column further left. Output (x, y) comes from row x, column
    // 223 - y, a quarter turn anticlockwise.
    EXPECT_EQ(core.framebuffer()[144], 222u);

    // One pad bit per row with the key mask expected each way up. Bit 0, Up, is X1 (0x10) on a
    // flat game and Y2 (0x02) on an upright one, while A and Start do not move. Bit 11 has no key.
    struct {
        int bit;
        uint16_t horizontal, vertical;
    } keys[] = {{0, 0x0010, 0x0002}, {3, 0x0020, 0x0004}, {1, 0x0040, 0x0008}, {2, 0x0080, 0x0001},
                {4, 0x0001, 0x0020}, {7, 0x0008, 0x0010}, {8, 0x0400, 0x0400}, {10, 0x0200, 0x0200},
                {11, 0, 0}};
    WSCore flat(idle(), "h.ws", false);
    for (const auto& k : keys) {
        core.setInput(0, 1u << k.bit);
        flat.setInput(0, 1u << k.bit);
        EXPECT_EQ(core.machine().keys, k.vertical) << k.bit;
        EXPECT_EQ(flat.machine().keys, k.horizontal) << k.bit;
    }
    // The last row of the table left no key down, so a key appearing now could only come from port
    // 1.
    flat.setInput(1, 1);
    EXPECT_EQ(flat.machine().keys, 0) << "only port 0";
}

TEST(WSCore, KeyInterruptOnlyWhenAKeyGoesDown) {
    WSCore core(idle(), "k.ws", false);
    auto& m = core.machine();
    // Bit 1 of port 0xB2 enables the key request; without it a press would latch nothing.
    m.io[0xB2] = 0x02;
    core.setInput(0, 0x001);
    EXPECT_EQ(m.irqStatus & 0x02, 0x02);
    // Cleared by hand so that a second request would show. The same key is then set again before
    // and after a whole frame, and neither counts as a new press.
    m.irqStatus = 0;
    core.setInput(0, 0x001);
    core.runFrame();
    core.setInput(0, 0x001);
    EXPECT_EQ(m.irqStatus & 0x02, 0) << "held";
    core.setInput(0, 0x000);
    EXPECT_EQ(m.irqStatus & 0x02, 0) << "released";
    core.setInput(0, 0x101);
    EXPECT_EQ(m.irqStatus & 0x02, 0x02) << "A went down";
}

TEST(WSCore, BatteryMemory) {
    // With neither save memory nor a clock there is no battery buffer at all, not an empty one.
    EXPECT_FALSE(WSCore(idle(), "n.ws", false).batteryRAM());
    WSCore clockOnly(idle({.clock = 1}), "c.ws", false);
    auto block = clockOnly.batteryRAM();
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 16u);
    EXPECT_EQ((*block)[0], 'R');

    WSCore sram(idle({.save = 2, .clock = 1}), "s.ws", false);
    auto& m = sram.machine();
    // A fill value that the buffer does not contain shows where the copy stopped.
    std::fill(m.sram.begin(), m.sram.end(), 0x77);
    sram.setBatteryRAM(std::vector<uint8_t>(100, 0x11));
    EXPECT_EQ(m.sram[99], 0x11);
    EXPECT_EQ(m.sram[100], 0x77) << "no clock block at the end: all of it is SRAM";
    std::vector<uint8_t> withClock(40000, 0x22);
    auto clockBlock = m.clock.saved();
    // The offset is stored low byte first and was 0, so changing this one byte is enough to make
    // it 42.
    clockBlock[8] = 0x2A;  // offset 42
    // The clock block is found at the end of the buffer, not right after the SRAM: 39984 bytes
    // come before it, of which the first 32768 fit.
    std::copy(clockBlock.begin(), clockBlock.end(), withClock.end() - 16);
    sram.setBatteryRAM(withClock);
    EXPECT_EQ(m.clock.offset, 42);
    EXPECT_EQ(m.sram[32767], 0x22) << "the tail past the SRAM is dropped";
    auto back = sram.batteryRAM();
    ASSERT_EQ(back->size(), 32768u + 16);
    EXPECT_EQ((*back)[32768 + 8], 0x2A);
    std::vector<uint8_t> fifteen(clockBlock.begin() + 1, clockBlock.end());  // "TC..." 15 bytes
    // A value other than the 42 in the block, so that taking the block by mistake would show.
    m.clock.offset = 7;
    sram.setBatteryRAM(fifteen);
    EXPECT_EQ(m.clock.offset, 7) << "a 15-byte block is not a clock block";

    EXPECT_EQ(sram.achievementByte(0x0FFFF), m.ram[0xFFFF]);
    // Achievement addresses put the SRAM right after the 64 KiB of RAM. Byte 20 lies beyond the 15
    // bytes loaded last and still holds 0x22 from the buffer before; the first address past the
    // SRAM gives no value.
    EXPECT_EQ(sram.achievementByte(0x10000 + 20), 0x22);
    EXPECT_FALSE(sram.achievementByte(0x10000 + 32768));
    EXPECT_EQ(sram.achievementConsoleID(), 53);
}

TEST(WSCore, DemoKeepsItsCounterInTheEEPROM) {
    const auto rom = demo();
    WSCore first(rom, "vantile-demo.wsc", true);
    for (int i = 0; i < 3; ++i) first.runFrame();
    auto saved = first.batteryRAM();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 128u);
    // The demo counts its starts in the first EEPROM word, low byte first. The second core gets
    // the saved bytes before it runs a frame, so it reads 1 and stores 2.
    EXPECT_EQ((*saved)[0] | (*saved)[1] << 8, 1);
    WSCore second(rom, "vantile-demo.wsc", true);
    second.setBatteryRAM(saved);
    for (int i = 0; i < 3; ++i) second.runFrame();
    EXPECT_EQ((*second.batteryRAM())[0], 2);
    // The demo also keeps the new count in RAM, which shows that the program itself read the
    // EEPROM.
    EXPECT_EQ(second.machine().ram[0x180C], 2);
}

// Power of one frequency in interleaved stereo (left channel), Goertzel's way.
double power(const std::vector<int16_t>& stereo, double hz) {
    // The angle the wanted frequency turns through in one sample at 48000 a second.
    const double w = 2 * std::numbers::pi * hz / 48000;
    double s1 = 0, s2 = 0;
    // Steps over the right channel's samples. s1 and s2 are the last two values of a resonator
    // tuned to the frequency, and the squared size of its response follows from them alone.
    for (size_t i = 0; i < stereo.size(); i += 2) {
        const double s = stereo[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(WSCore, DemoTunePlaysItsNotes) {
    WSCore core(demo(), "vantile-demo.wsc", true);
    struct {
        int firstFrame;
        double hz;
    } notes[] = {{4, 440.37}, {28, 524.59}};
    // Not reset between notes: the first note is taken from frames 4 to 19, the second from 28 to
    // 43.
    int frame = 0;
    for (const auto& n : notes) {
        std::vector<int16_t> audio, buffer(2 * 2048);
        for (; frame < n.firstFrame + 16; ++frame) {
            core.runFrame();
            // Sound is also read in the frames between the notes and thrown away, so that none of
            // it is left to be counted in the next note.
            const int got = core.readAudio(buffer.data(), 2048);
            if (frame >= n.firstFrame) audio.insert(audio.end(), buffer.begin(), buffer.begin() + 2 * got);
        }
        // A frame is 256 * 159 = 40704 cycles, 318 mixes of 128 cycles, each giving two stereo
        // frames: 636.
        ASSERT_EQ(audio.size(), 16u * 636 * 2);
        const double at = power(audio, n.hz);
        // Sixteen frames tell apart frequencies about 48000 / 10176 = 4.7 Hz from each other, and
        // 15% of 440 Hz is 66 Hz, so a right note stands well clear of these.
        for (double other : {n.hz * 0.85, n.hz * 1.15, n.hz * 1.5})
            EXPECT_GT(at, 20 * power(audio, other)) << n.hz << " against " << other;
    }
}

TEST(WSCore, DemoPicturesAndStates) {
    WSCore core(demo(), "vantile-demo.wsc", true);
    std::vector<uint32_t> hashes;
    for (int frame = 1; frame <= 120; ++frame) {
        // Sets the keys anew on every frame, so the presses at 100 and 110 below last a single
        // frame. The hashes hold for exactly this sequence of keys.
        core.setInput(0, frame >= 60 && frame < 90 ? 0x0009u : 0u);  // Up and Right, then nothing
        if (frame == 100) core.setInput(0, 1u << 8);                 // A: screen 2 off
        if (frame == 110) core.setInput(0, 1u << 5);                 // Y2: other colours
        core.runFrame();
        if (frame == 30 || frame == 90 || frame == 120) {
            hashes.push_back(pictureHash(core));
            maybeWritePNG(core, "demo-" + std::to_string(frame));
        }
    }
    // Looked at: the ball over both screens at 30, moved up and right at 90, screen 2 gone
    // and screen 1 in the second colour set at 120.
    EXPECT_EQ(hashes, (std::vector<uint32_t>{2652331098u, 2247994255u, 3202779279u}));

    // State A, 300 frames: the same picture and sound after loading A again.
    std::vector<int16_t> drain(2 * 4096);
    // Sound left from the 120 frames would otherwise be read, and hashed, in the first run and not
    // in the second.
    while (core.readAudio(drain.data(), 4096) > 0) {
    }
    const auto a = *core.saveState();
    auto run300 = [&] {
        std::vector<int16_t> buffer(2 * 4096);
        uint32_t h = 0;
        for (int i = 0; i < 300; ++i) {
            // The keys change every 40 frames, in the same order in both runs, so input handled
            // after a load is compared too.
            core.setInput(0, (i / 40) % 2 ? 0x0020u : 0x0040u);
            core.runFrame();
            const int got = core.readAudio(buffer.data(), 4096);
            // Sound is chained into the hash frame by frame, four bytes for each stereo frame, so
            // a difference at any point changes the result.
            h = Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer.data()),
                                                                   static_cast<size_t>(got) * 4));
        }
        return Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                                  224u * 144 * 4));
    };
    // Both runs start with no key down; a key still held would make the first press differ.
    core.setInput(0, 0);
    const uint32_t first = run300();
    ASSERT_TRUE(core.loadState(a));
    core.setInput(0, 0);
    EXPECT_EQ(run300(), first);
}

// What a run shows after each frame: the picture, RAM and how far the processor's time
// has gone (the cycles the frame's last instruction ran over, where it stands).
struct FrameRecord {
    uint32_t picture = 0, ram = 0;
    int64_t overrun = 0;
    uint16_t cs = 0, ip = 0;
    std::array<uint16_t, 8> regs{};
    bool operator==(const FrameRecord&) const = default;
};

void PrintTo(const FrameRecord& f, std::ostream* os) {
    *os << "picture " << f.picture << " RAM " << f.ram << " overrun " << f.overrun << " at " << std::hex << f.cs << ":"
        << f.ip << " CX " << f.regs[1] << std::dec;
}

std::vector<FrameRecord> runRecording(WSCore& core, int frames) {
    std::vector<FrameRecord> out;
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        const WSMachine& m = core.machine();
        // The cycle budget and the processor's position show a timing difference before it reaches
        // the picture or RAM.
        out.push_back({pictureHash(core), Checksums::crc32(std::span<const uint8_t>(m.ram)), m.cycleBudget,
                       m.cpu.s[m.cpu.CS], m.cpu.ip, m.cpu.r});
    }
    return out;
}

// For rewind and replays a loaded state goes on exactly as the run it was taken from:
// saved after each of many frames of programs busy with tight loops (carried.asm runs
// through each thing the processor carries from one instruction to the next, each of
// which some of these moments fall into), a new core loading the state runs the next
// frames with the same pictures, RAM and cycles, and ends with the same state.
TEST(WSCore, LoadedStatesRunOnAsTheRunTheyCameFrom) {
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;
        bool colour;
    };
    const auto program = [](const char* name) { return testing::readFile(std::string(VANTILE_WS_PROGRAMS) + "/" + name); };
    std::vector<Case> cases = {
        {"demo", demo(), true},
        {"carried", program("carried.ws"), false},
        {"carried colour", program("carried.ws"), true},
        {"cpuloop", program("cpuloop.ws"), false},
    };
    const auto timing = testing::readFile(std::string(VANTILE_SHARED_DIR) + "/testroms/wonderswan/timingtest.ws");
    // This ROM is optional: without it the test still runs on the other four cases.
    if (!timing.empty())
        cases.push_back({"timingtest", timing, false});
    else
        std::printf("timingtest.ws is not beside the checkout: checked on the project's own programs only\n");
    constexpr int moments = 96, framesAfter = 1;
    for (const auto& c : cases) {
        ASSERT_FALSE(c.rom.empty()) << c.name;
        WSCore straight(c.rom, "s.ws", c.colour);
        for (int k = 0; k < moments; ++k) {
            // The straight core runs one frame here and one in runRecording, so states are saved
            // after frames 1, 3, 5 and so on up to 191.
            straight.runFrame();
            const auto state = *straight.saveState();
            // A new core for each moment, so nothing left from an earlier load can hide a value
            // the state lacks.
            WSCore loaded(c.rom, "s.ws", c.colour);
            ASSERT_TRUE(loaded.loadState(state)) << c.name;
            const auto expected = runRecording(straight, framesAfter);
            EXPECT_EQ(runRecording(loaded, framesAfter), expected) << c.name << ", saved at moment " << k;
            // The whole states are compared as well, which finds differences in fields that
            // FrameRecord does not hold.
            EXPECT_TRUE(*loaded.saveState() == *straight.saveState()) << c.name << ", saved at moment " << k;
        }
    }
}

// Field offsets in a state of the demo (colour, no SRAM, 1024-word internal and 64-word
// cartridge EEPROM).
struct Layout {
    // The offsets follow the order in which the machine is saved, and arrays have a 4-byte count
    // before their elements: 4 + 65536 is the RAM. A field added, moved or resized in a save has
    // to be changed here too, or the tests below edit the wrong bytes.
    static constexpr size_t header = 4 + 10 + 4 + 4;
    static constexpr size_t cpu = header + 4 + 65536 + 4 + 256 + 4 + 0;
    static constexpr size_t line = cpu + 4 + 16 + 4 + 8 + 2 + 2 + 1;
    static constexpr size_t cycleBudget = line + 8 + 1 + 2 + 2;
    static constexpr size_t banks = cycleBudget + 8 + 2;
    static constexpr size_t dmaSource = banks + 4 * 8;
    static constexpr size_t dmaLength = dmaSource + 8;
    static constexpr size_t eeproms = dmaLength + 16;
    static constexpr size_t sprites = eeproms + (4 + 2048 + 8) + (4 + 128 + 8);
    static constexpr size_t spriteCount = sprites + 4 + 512;
    static constexpr size_t sound = spriteCount + 8 + 4 + 32256 * 4;
    static constexpr size_t soundIndex = sound + 4 + 16;
    // After the wave positions WSSound stores the noise register in 2 bytes, three 8-byte integers
    // and four doubles: 2 + 24 + 32 bytes.
    static constexpr size_t clock = soundIndex + 4 + 16 + 2 + 8 * 3 + 8 * 4;
    // From the end: the processor's carried state, and the held line 0 before it.
    static constexpr size_t carried = 4 + 16 + 1 + 2 + 8 + 4 + (4 + 16) + 8 + 8 + 2 + 2;
    static constexpr size_t firstLine = 4 + 224 * 4;
    // Within the carried state.
    static constexpr size_t priorRegs = 0, lateCodeWait = 4 + 16 + 1 + 2, lateCodeFresh = lateCodeWait + 8,
                            multiplyCarry = lateCodeFresh + 3, queue = multiplyCarry + 1, queueStart = queue + 4 + 16,
                            queuedCount = queueStart + 8;
};

// The picture is read straight into place when it is the display's size; one of another
// size is read past (the picture kept), and a count past the state is refused.
TEST(WSCore, StatePictureOfAnotherSizeIsReadPast) {
    WSCore core(demo(), "vantile-demo.wsc", true);
    for (int i = 0; i < 20; ++i) core.runFrame();
    const auto good = *core.saveState();
    // The picture's pixel count comes right after the 8-byte sprite count.
    const size_t count = Layout::spriteCount + 8, words = 224 * 144;
    ASSERT_EQ(good[count] | good[count + 1] << 8 | good[count + 2] << 16, int(words));
    auto& picture = core.machine().display.picture;
    // A pattern the demo does not draw, so the picture being kept and being replaced can be told
    // apart.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i * 7);
    const auto before = picture;

    auto small = good;
    small.erase(small.begin() + static_cast<long>(count + 4), small.begin() + static_cast<long>(count + 4 + words * 4));
    small[count] = 10, small[count + 1] = small[count + 2] = small[count + 3] = 0;
    // Ten pixels of four bytes, matching the new count. The fields behind them are unchanged, so
    // the load succeeds only if exactly these 40 bytes are passed over.
    small.insert(small.begin() + static_cast<long>(count + 4), 40, 0x55);
    ASSERT_TRUE(core.loadState(small));
    EXPECT_EQ(core.machine().display.picture, before);

    ASSERT_TRUE(core.loadState(good));
    EXPECT_NE(core.machine().display.picture, before);
    const auto loaded = *core.saveState();
    EXPECT_EQ(loaded, good);
    auto huge = good;
    // A count of 0xFFFFFFFF asks for far more than the state holds. It must be refused with the
    // machine left as it was.
    huge[count] = huge[count + 1] = huge[count + 2] = huge[count + 3] = 0xFF;
    EXPECT_FALSE(core.loadState(huge));
    EXPECT_EQ(*core.saveState(), loaded);
}

// Older states load: those that end after the held line 0 (saved before the processor's
// carried state was kept), the carried state starting afresh, and those that end after
// the clock, the frame after them also carrying on from the state's picture.
TEST(WSCore, OlderStatesStillLoad) {
    WSCore core(testing::readFile(std::string(VANTILE_WS_PROGRAMS) + "/cpuloop.ws"), "cpuloop.ws", false);
    for (int i = 0; i < 20; ++i) core.runFrame();
    const auto good = *core.saveState();
    const auto& m = core.machine();
    for (const size_t cut : {Layout::carried, Layout::carried + Layout::firstLine}) {
        const std::vector<uint8_t> older(good.begin(), good.end() - static_cast<long>(cut));
        // Moves the machine on, so values left over from the running game would not pass for
        // loaded ones.
        for (int i = 0; i < 5; ++i) core.runFrame();
        ASSERT_TRUE(core.loadState(older)) << cut;
        if (cut > Layout::carried)
            EXPECT_TRUE(std::equal(m.display.firstLine.begin(), m.display.firstLine.end(), m.display.picture.begin()));
        EXPECT_EQ(m.cpu.priorRegs, m.cpu.r) << cut;
        EXPECT_EQ(m.cpu.priorOp, 0) << cut;
        EXPECT_EQ(m.cpu.lateCodeWait, 0) << cut;
        EXPECT_EQ(m.cpu.queuedCount, 0) << cut;
        EXPECT_FALSE(m.cpu.interruptShadow || m.cpu.repeating || m.cpu.multiplyCarry) << cut;
        const auto again = *core.saveState();
        // Newer fields were added at the end, so a state saved now must begin with exactly the
        // bytes of the older one.
        EXPECT_TRUE(std::equal(older.begin(), older.end(), again.begin())) << cut;
        core.runFrame();
    }
}

TEST(WSCore, HostileStatesAreRefusedAndChangeNothing) {
    WSCore core(demo(), "vantile-demo.wsc", true);
    for (int i = 0; i < 20; ++i) core.runFrame();
    const auto good = *core.saveState();
    // Writes the lowest `bytes` bytes of v, low byte first, into a copy, so `good` stays whole for
    // the next case. The unsigned cast makes -1 come out as 0xFF bytes; a count of 0 gives a plain
    // copy.
    auto put = [](std::vector<uint8_t> s, size_t at, int64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        return s;
    };
    ASSERT_EQ(good[Layout::line], static_cast<uint8_t>(core.machine().line));
    // Counted from the end, since the carried state is the last thing saved.
    const size_t carried = good.size() - Layout::carried;
    struct {
        const char* name;
        std::vector<uint8_t> state;
    } cases[] = {
        {"line 159", put(good, Layout::line, 159, 8)},
        {"line -1", put(good, Layout::line, -1, 8)},
        {"budget of hours", put(good, Layout::cycleBudget, int64_t(1) << 40, 8)},
        {"bank beyond 10 bits", put(good, Layout::banks, 0x400, 8)},
        {"sound DMA source beyond 20 bits", put(good, Layout::dmaSource, 0x100000, 8)},
        {"sound DMA length beyond 20 bits", put(good, Layout::dmaLength, 0x100000, 8)},
        {"sprite count 129", put(good, Layout::spriteCount, 129, 8)},
        {"wave index 32", put(good, Layout::soundIndex + 4, 32, 4)},
        {"wave index -1", put(good, Layout::soundIndex + 8, -1, 4)},
        {"clock index -1", put(good, Layout::clock + 8 + 1 + 2 + 1 + 2 + 4, -1, 8)},
        {"held line 0 of 223 pixels", put(good, carried - Layout::firstLine, 223, 4)},
        {"7 prior registers", put(good, carried + Layout::priorRegs, 7, 4)},
        {"late code word 5 cycles away", put(good, carried + Layout::lateCodeWait, 5, 8)},
        {"late code word -1 cycles away", put(good, carried + Layout::lateCodeWait, -1, 8)},
        {"fresh jump flag 2", put(good, carried + Layout::lateCodeFresh, 2, 1)},
        {"multiply carry 2", put(good, carried + Layout::multiplyCarry, 2, 1)},
        {"17 bytes of held code", put(good, carried + Layout::queue, 17, 4)},
        {"held code from byte 17", put(good, carried + Layout::queueStart, 17, 8)},
        {"held code from byte -1", put(good, carried + Layout::queueStart, -1, 8)},
        {"17 held bytes", put(good, carried + Layout::queuedCount, 17, 8)},
        {"held bytes past the queue", put(put(good, carried + Layout::queueStart, 1, 8), carried + Layout::queuedCount, 16, 8)},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"long", put(good, 0, 0, 0)},
        {"other cartridge", *WSCore(idle({.color = 1, .save = 0x10}), "o.wsc", true).saveState()},
    };
    // Gives the case named "long" its extra byte. It is found by its place, second from the end,
    // so a case added after it means changing this index.
    cases[std::size(cases) - 2].state.push_back(0);
    for (const auto& c : cases) {
        EXPECT_FALSE(core.loadState(c.state)) << c.name;
        // The comparison with the same saved state after each refusal finds a load that changed
        // part of the machine before it failed.
        EXPECT_EQ(*core.saveState(), good) << c.name;
    }
    // A clock position past its bytes is no transfer left to finish: the state loads with
    // the clock idle.
    EXPECT_TRUE(core.loadState(put(good, Layout::clock + 8 + 1 + 2 + 1 + 2 + 4, 1, 8)));
    EXPECT_FALSE(core.machine().clock.busy);
    EXPECT_TRUE(core.loadState(good));
}

}  // namespace
}  // namespace vantile::ws
