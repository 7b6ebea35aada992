// The C64 core on the project's own ROMs: media choice and its refusals, PAL/NTSC tags,
// the start by itself, joystick ports and states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cpu/mos6502/CPU6502Execute.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/commodore/c64/C64Core.hpp"
#include "systems/commodore/common/testing/CoreChecks.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/common/testing/DiskImageFixture.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

using cbm::testing::readFile;

// Points the core at the project's own firmware folder. The addresses and pulse lengths these
// tests rely on, such as the KERNAL wait loop at 0xE4E2, belong to that firmware.
CoreContext standInROMs() { return cbm::testing::firmwareFolder(BuiltInSystem::c64, VANTILE_C64_FIRMWARE); }

std::vector<uint8_t> autostartPRG() { return readFile(std::filesystem::path(VANTILE_C64_PROGRAMS) / "autostart.prg"); }

// Counts at 0xC100 each time it is started: inc $C100, rts.
std::vector<uint8_t> machineCodeAt(uint16_t address) {
    // A PRG starts with its load address, low byte first: 0xC000 gives 00 C0. The four code bytes
    // after it are INC $C100 (EE 00 C1) and RTS (60). The increment lets a test tell one start
    // from two.
    return {static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8), 0xEE, 0x00, 0xC1, 0x60};
}

// RAM cell 0x0288 holds the page of screen memory, so a value of 4 gives 4 * 256 = 0x0400. Reading
// the page from there keeps the helper right if the screen has been moved. The text matrix is 40
// columns by 25 rows.
cbm::testing::TextScreen textScreen(C64& m) { return {m.ram, m.ram[0x0288] * 256u, 40, 25}; }
bool onScreen(C64& m, const std::string& shown) { return textScreen(m).shows(shown); }

// Hashes the current picture together with the sound waiting to be read. Reading takes the sound
// out of the core, so two runs being compared must call this at the same points.
uint32_t frameHash(C64Core& core) {
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                               reinterpret_cast<const uint8_t*>(core.framebuffer()) +
                                   core.videoWidth() * core.videoHeight() * 4);
    std::vector<int16_t> sound(4096);
    // The count is in stereo frames, so 2048 frames fill the 4096 samples, and n * 2 samples are
    // hashed below.
    int n = core.readAudio(sound.data(), 2048);
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(sound.data()), reinterpret_cast<uint8_t*>(sound.data() + n * 2));
    return Checksums::crc32(bytes);
}

// A raw tape of equal pulses.
std::vector<uint8_t> rawTape(int pulses, uint8_t length = 0xFF) {
    std::vector<uint8_t> f(20, 0);
    // The TAP header is 20 bytes: a 12-byte signature, the version at 12, and a little-endian data
    // length at 16 to 19. For 6000 pulses (0x1770) the length bytes are 70 17 00 00.
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    for (int i = 0; i < 4; ++i) f[size_t(16 + i)] = uint8_t(pulses >> (8 * i));  // the bytes after the header
    f.insert(f.end(), pulses, length);
    return f;
}

// A TAP v1 file in the stand-in KERNAL's pulse code: 512-cycle pulses are 0 bits, 1024
// 1 bits, 1536 a sync mark; a header block (type, start, end) and a data block.
std::vector<uint8_t> ownCodeTape(uint16_t start, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> pulses;
    // Writes one block: 64 short pulses as a leader, one sync pulse, the data bits, then 8 short
    // pulses as a trailer. A TAP byte counts units of eight cycles, so 0x40 is 512 cycles, 0x80 is
    // 1024 and 0xC0 is 1536.
    auto block = [&](const std::vector<uint8_t>& bytes) {
        pulses.insert(pulses.end(), 64, 0x40);
        pulses.push_back(0xC0);
        // Bits go out lowest first. The header's type byte 1 becomes one 0x80 followed by seven
        // 0x40. The five header bytes make 40 bit pulses, and the block 64 + 1 + 40 + 8 = 113.
        for (uint8_t b : bytes)
            for (int i = 0; i < 8; ++i) pulses.push_back(((b >> i) & 1) ? 0x80 : 0x40);
        pulses.insert(pulses.end(), 8, 0x40);
    };
    // The end address is exclusive, one past the last byte. Ten bytes at 0x0801 give 0x080B.
    auto end = static_cast<uint16_t>(start + data.size());
    block({1, static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(end & 0xFF),
           static_cast<uint8_t>(end >> 8)});
    block(data);
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    // The pulse list has to be complete before this point, since its size goes into the header.
    // One byte per pulse makes the count equal to the data length.
    for (int i = 0; i < 4; ++i) f[static_cast<size_t>(16 + i)] = static_cast<uint8_t>(pulses.size() >> (8 * i));
    f.insert(f.end(), pulses.begin(), pulses.end());
    return f;
}

// The autostart program as a tape.
std::vector<uint8_t> autostartTape() {
    auto prg = autostartPRG();
    // The PRG's two address bytes are dropped because the tape carries the address in its header
    // block. 0x0801 is the usual start of BASIC text and must match the address the file was built
    // for.
    return ownCodeTape(0x0801, std::vector<uint8_t>(prg.begin() + 2, prg.end()));
}

uint32_t pictureCRC(const C64Core& core) {
    // Hashes the picture alone, four bytes per pixel, and leaves the waiting sound in the core,
    // unlike frameHash.
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                     static_cast<size_t>(core.videoWidth() * core.videoHeight()) * 4));
}

// Runs frames and folds every frame's picture and sound into one CRC.
uint32_t runHashed(C64Core& core, int frames) {
    // The CRC carries over from frame to frame, so a difference in one frame still shows in the
    // final value even if later frames agree again.
    uint32_t crc = 0;
    std::vector<int16_t> sound(2 * 8192);
    for (int f = 0; f < frames; ++f) {
        core.runFrame();
        // Draining the sound after each frame ties the samples to the frame that made them. A
        // stereo frame is two 16-bit samples, hence n * 4 bytes below.
        int n = core.readAudio(sound.data(), 8192);
        crc = Checksums::crc32Update(crc, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                                   static_cast<size_t>(core.videoWidth() * core.videoHeight()) * 4));
        crc = Checksums::crc32Update(
            crc, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sound.data()), static_cast<size_t>(n) * 4));
    }
    return crc;
}

}  // namespace

// Follows a whole tape load from the outside. PLAY is first released to see the prompt, then
// pressed, and the loop samples motor, interrupt mask, program counter and keyboard after each
// runFrame. Those samples are collected in flags because the events happen at different frames.
TEST(C64Core, StandInLoadsATapeWithPlayMotorFlagAndTheCommodoreKey) {
    C64Core core(autostartTape(), "game.tap", standInROMs());
    auto& m = core.machine();
    auto& tape = *m.activeTape();
    // Lets one runFrame add up to 20 machine frames while the tape loads. The loop below
    // recognises this by the machine's frame count rising by more than one.
    core.fastForwardFrames = 20;
    // The marker starts at a known 0, so the 1 expected at the end can only come from the loaded
    // program.
    m.ram[0xC000] = 0;
    // PLAY up: the KERNAL asks for it and keeps the motor still.
    core.setInput(2, 1);
    // The press toggled PLAY, which is down after power-on, to up. Returning the input to 0 lets
    // the next 1 count as a new press.
    core.setInput(2, 0);
    ASSERT_FALSE(tape.playing);
    for (int f = 0; f < 60; ++f) core.runFrame();
    EXPECT_TRUE(onScreen(m, "PRESS PLAY ON TAPE"));
    // Bit 4 of the processor port at address 1 is the cassette sense line. It is active low, so a
    // set bit means no button is down.
    EXPECT_EQ(m.peek(1) & 0x10, 0x10) << "sense high with PLAY up";
    EXPECT_FALSE(tape.motor);
    EXPECT_EQ(tape.position, 0);
    core.setInput(2, 1);
    ASSERT_TRUE(tape.playing);
    EXPECT_EQ(m.peek(1) & 0x10, 0) << "sense low with PLAY down";

    bool motorRan = false, flagEnabled = false, fastForwarded = false, tapped = false;
    int waitFrame = -1;
    // Two conditions end the loop: the program has run, and BASIC is waiting for input again.
    // Stopping at the marker alone would check the screen and interrupt mask too early. The 400
    // frames bound a load that never completes.
    for (int f = 0; f < 400 && !(m.ram[0xC000] == 1 && C64Core::basicWaiting(m, core.framesSincePower())); ++f) {
        int64_t before = m.frames;
        core.runFrame();
        motorRan |= tape.motor;
        // Bit 4 of CIA 1's interrupt mask enables the FLAG input, where the tape's pulses arrive.
        flagEnabled |= (m.cia1.imr & 0x10) != 0;
        fastForwarded |= m.frames - before > 1;
        if (m.cpu.pc >= 0xE4E2 && m.cpu.pc <= 0xE4EB && waitFrame < 0) {
            waitFrame = f;
            EXPECT_FALSE(tape.motor) << "the motor rests while the KERNAL waits";
            EXPECT_TRUE(onScreen(m, "FOUND"));
        }
        // The key may be held for just part of the load, so its state is gathered over all the
        // frames and not read once at the end.
        tapped |= m.keyboard.pressed[static_cast<size_t>(cbm::CBMKey::commodore)] != 0;
    }
    EXPECT_TRUE(motorRan);
    EXPECT_TRUE(flagEnabled) << "pulses are timed from FLAG interrupts";
    EXPECT_TRUE(fastForwarded);
    EXPECT_GE(waitFrame, 0) << "the KERNAL waited at the Commodore-key loop";
    EXPECT_TRUE(tapped) << "the core tapped the Commodore key";
    EXPECT_TRUE(onScreen(m, "LOADING"));
    EXPECT_TRUE(onScreen(m, "RUN"));
    EXPECT_TRUE(onScreen(m, "HELLO"));
    EXPECT_EQ(m.ram[0xC000], 1) << "the loaded program ran once";
    auto prg = autostartPRG();
    EXPECT_TRUE(std::equal(prg.begin() + 2, prg.end(), m.ram.begin() + 0x0801)) << "the program arrived whole";
    // Cells 0x2D and 0x2E hold the start of BASIC's variables, which is the first address after
    // the program. The file size less its two address bytes gives the length in memory.
    EXPECT_EQ(m.ram[0x2D] | m.ram[0x2E] << 8, 0x0801 + static_cast<int>(prg.size()) - 2) << "end of program";
    // With value 1 the mask has timer A alone enabled, the source of the regular KERNAL interrupt.
    // A leftover 0x10 would mean the loader had not put the interrupts back.
    EXPECT_EQ(m.cia1.imr, 0x01) << "the clock interrupt is back, FLAG off";
}

// Runs each file untouched for 120 frames and checks what the core typed. A BASIC program at
// 0x0801 is started with RUN, while other load addresses become a decimal SYS: 0xC000 is 49152 and
// 0x9000 is 36864.
TEST(C64Core, StartsProgramsByThemselvesTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* typed;
        uint16_t marker;
        uint8_t value;
    };
    for (const Case& k : {Case{"hello.prg", autostartPRG(), "RUN", 0xC000, 1},
                          Case{"code.prg", machineCodeAt(0xC000), "SYS49152", 0xC100, 1},
                          Case{"code (USA).bin", machineCodeAt(0x9000), "SYS36864", 0xC100, 1},
                          // A disk's first program, at its own load address.
                          Case{"hello.d64", cbm::testing::d64Holding(autostartPRG()), "RUN", 0xC000, 1},
                          Case{"code.d64", cbm::testing::d64Holding(machineCodeAt(0xC000)), "SYS49152", 0xC100, 1}}) {
        C64Core core(k.file, k.name, standInROMs());
        EXPECT_EQ(core.kind(), C64Core::Kind::program);
        // Both markers are cleared before the first frame, ahead of the load. Clearing them later
        // could erase the program's result, or its first byte at 0xC000.
        core.machine().ram[0xC000] = core.machine().ram[0xC100] = 0;
        for (int f = 0; f < 120; ++f) core.runFrame();
        EXPECT_EQ(core.start(), C64Core::Start::typed) << k.name;
        EXPECT_TRUE(onScreen(core.machine(), k.typed)) << k.name;
        // The machine-code rows increment their marker, so a second start would leave 2 and fail
        // here.
        EXPECT_EQ(core.machine().ram[k.marker], k.value) << k.name << ": started once";
        EXPECT_TRUE(C64Core::basicWaiting(core.machine(), core.framesSincePower())) << k.name << ": back at READY.";
    }
}

// Checks that the core leaves BASIC's memory as a normal LOAD would. Without this, the first
// variable the program sets could overwrite its own text.
TEST(C64Core, BASICProgramPointersAndLinks) {
    auto prg = autostartPRG();
    C64Core core(prg, "hello.prg", standInROMs());
    for (int f = 0; f < 60; ++f) core.runFrame();
    auto& ram = core.machine().ram;
    uint16_t end = static_cast<uint16_t>(0x0801 + prg.size() - 2);
    // The three pointers mark the start of variables, the start of arrays and the end of arrays.
    // They are equal when the program has stored no variables, and each is a little-endian pair.
    for (int p : {0x2D, 0x2F, 0x31}) EXPECT_EQ(ram[p] | ram[p + 1] << 8, end) << p;
    // A BASIC line starts with the address of the next one. A link of 0x080C means the first line
    // fills 0x0801 to 0x080B, 11 bytes including its closing zero.
    EXPECT_EQ(ram[0x0801] | ram[0x0802] << 8, 0x080C) << "the first line's link points after its zero byte";
}

// The region tag in the file name picks the chip model, and an untagged name is treated as PAL.
// The PAL rate follows from the clock: 985248 / (312 lines * 63 cycles) is about 50.1245 Hz,
// within the tolerance of the table's 50.1246.
TEST(C64Core, VideoStandardFromNameTags) {
    struct Case {
        const char* name;
        int height;
        double rate, aspect;
    };
    for (Case k : {Case{"game.prg", 272, 50.1246, 0.93568}, Case{"game (USA).prg", 247, 59.8261, 0.75},
                   Case{"game (Japan).prg", 247, 59.8261, 0.75}, Case{"game (NTSC).prg", 247, 59.8261, 0.75},
                   Case{"game (Canada).prg", 247, 59.8261, 0.75}, Case{"game (Europe).prg", 272, 50.1246, 0.93568}}) {
        C64Core core(machineCodeAt(0xC000), k.name, standInROMs());
        EXPECT_EQ(core.videoHeight(), k.height) << k.name;
        EXPECT_NEAR(core.frameRate(), k.rate, 0.0001) << k.name;
        EXPECT_NEAR(core.pixelAspectRatio(), k.aspect, 0.0001) << k.name;
        // The output rate stays the same on both standards, although the number of samples in a
        // frame differs with the frame rate.
        EXPECT_EQ(core.audioSampleRate(), 48000);
        // The C64 has no achievement support of its own.
        EXPECT_EQ(dynamic_cast<AchievementCore*>(static_cast<EmulatorCore*>(&core)), nullptr) << k.name;
    }
}

// Pins both the error kind and its exact sentence, since the sentence is what the user reads. The
// tiny.prg rows show the order of checks: the file is judged before the firmware, so a bad file
// gives the same answer with or without ROMs.
TEST(C64Core, RefusalsTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool firmware;
        EmulatorError::Kind kind;
        std::string text;
    };
    std::string missing = C64Core::missingROMsText;
    for (const Case& k :
         {Case{"bad.tap", std::vector<uint8_t>(40, 7), true, EmulatorError::Kind::unsupportedROM,
               "bad.tap is not a tape Vantile's Commodore 64 can read."},
          Case{"tiny.prg", {1, 8}, true, EmulatorError::Kind::unsupportedROM,
               "tiny.prg is not a C64 tape or program Vantile can read."},
          Case{"tiny.prg", {1, 8}, false, EmulatorError::Kind::unsupportedROM,
               "tiny.prg is not a C64 tape or program Vantile can read."},
          Case{"empty.d64", cbm::testing::Disk(false).image, true, EmulatorError::Kind::unsupportedROM,
               "empty.d64 is a disk whose directory lists no program to start."},
          Case{"good.prg", machineCodeAt(0xC000), false, EmulatorError::Kind::missingBIOS, missing}}) {
        // An empty context has no firmware loader at all, which must be reported as missing
        // firmware and not fail in another way.
        CoreContext context = k.firmware ? standInROMs() : CoreContext{};
        try {
            C64Core core(k.file, k.name, context);
            ADD_FAILURE() << k.name << " was accepted";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), k.kind) << k.name;
            EXPECT_EQ(std::string(e.what()), k.text) << k.name;
        }
    }
    // A short ROM counts as missing.
    CoreContext shortROMs = standInROMs();
    // The original loader is copied out first and captured by value. The new function replaces the
    // member it came from, so calling shortROMs.loadBIOS inside it would call itself.
    auto full = shortROMs.loadBIOS;
    shortROMs.loadBIOS = [full](const std::vector<std::string>& names) {
        auto bytes = full(names);
        // One byte is cut from the 8192-byte KERNAL and the other ROMs pass unchanged, so the
        // refusal can come only from the KERNAL's length.
        if (bytes && names.front() == "c64_kernal.bin") bytes->resize(8191);
        return bytes;
    };
    EXPECT_THROW(C64Core(machineCodeAt(0xC000), "good.prg", shortROMs), EmulatorError);
}

// Inputs 0 and 1 are the players' pads and input 2 carries the console switches. The joysticks
// array is indexed by control port less one, so the first player's pad lands in joysticks[1].
TEST(C64Core, JoystickPortsAndSwap) {
    C64Core core(machineCodeAt(0xC000), "code.prg", standInROMs());
    auto& m = core.machine();
    core.setInput(0, 0x10);
    core.setInput(1, 0x01);
    EXPECT_EQ(m.joysticks[1], 0x10) << "the first player plays on control port 2";
    EXPECT_EQ(m.joysticks[0], 0x01);
    // Bit 3 of input 2 swaps the ports when it goes from 0 to 1. The pad bits already held must
    // move too: 0x10 appears in joysticks[0] without another call for player one.
    core.setInput(2, 8);
    EXPECT_TRUE(core.portsSwapped());
    EXPECT_EQ(m.keyboardJoystickPort, 1);
    EXPECT_EQ(m.joysticks[0], 0x10);
    core.setInput(2, 8);  // held: acts once
    EXPECT_TRUE(core.portsSwapped());
    core.setInput(0, 0x04);
    EXPECT_EQ(m.joysticks[0], 0x04);
    // The release arms the switch again, and the next press swaps the ports back.
    core.setInput(2, 0);
    core.setInput(2, 8);
    EXPECT_FALSE(core.portsSwapped());
    EXPECT_EQ(m.keyboardJoystickPort, 2);
    core.reset();
    core.setInput(3, 0xFF);  // no such port
    EXPECT_FALSE(core.portsSwapped());
}

// Saves after 20 frames, runs 300, goes back and runs the same 300 again. Picture, sound and final
// state must repeat exactly, which fails if something that affects later frames is left out of the
// state.
TEST(C64Core, StateRoundTripAndRefusals) {
    C64Core core(autostartPRG(), "hello.prg", standInROMs());
    for (int f = 0; f < 20; ++f) core.runFrame();
    auto a = core.saveState();
    ASSERT_TRUE(a);
    for (int f = 0; f < 300; ++f) core.runFrame();
    uint32_t h = frameHash(core);
    // Taken after frameHash in both passes. The hash reads sound out of the core, so a different
    // order could make the two states differ.
    auto later = core.saveState();
    ASSERT_TRUE(core.loadState(*a));
    for (int f = 0; f < 300; ++f) core.runFrame();
    EXPECT_EQ(frameHash(core), h);
    EXPECT_EQ(core.saveState(), later);

    C64Core other(machineCodeAt(0xC000), "other.prg", standInROMs());
    for (int f = 0; f < 5; ++f) other.runFrame();
    auto truncated = *a;
    truncated.resize(truncated.size() / 2);
    auto badStart = *a;
    // The offset counts 21 bytes back from the end of the state. A field added or widened after
    // the start value moves it, and this line and its two copies in the next test must follow.
    badStart[badStart.size() - 1 - 4 - 8 - 8] = 2;  // start, low byte
    auto wrongTag = *a;
    // Byte 4 lies inside the tag at the head of the state, so this copy fails at the first check
    // while badStart fails near the very end.
    wrongTag[4] = 'X';
    // The first entry is a sound state from another game, which the game CRC in the header rules
    // out. The empty vector covers a state with no header at all.
    cbm::testing::expectRefused(core, {*other.saveState(), truncated, badStart, wrongTag, std::vector<uint8_t>{}});
}

// A state may be accepted whose frames then carry the core where its own state no longer
// reads back (here: steps still settling in the sound buffer, each in range, whose sum the
// level reaches once they are read). A state refused after that must still change nothing:
// not the SID, the picture or the sound of the next frame.
TEST(C64Core, RefusedStateAfterFramesOnAHostileOneChangesNothing) {
    C64Core source(autostartPRG(), "hello.prg", standInROMs());
    for (int f = 0; f < 40; ++f) source.runFrame();
    auto valid = *source.saveState();
    // Steps still waiting in the sound buffer: each within range, and summing to 9e8, near
    // the most a level may reach. Twelve of 6e8 would pass it and are refused outright.
    {
        C64Core over(autostartPRG(), "hello.prg", standInROMs());
        ASSERT_TRUE(over.loadState(valid));
        // The loop adds steps at clocks 0, 1000 up to 11000, twelve in all. Their sum is 12 * 6e8
        // = 7.2e9, far over the limit although each one is in range, so the reader has to judge
        // the sum.
        for (int64_t clock = 0; clock < 12000; clock += 1000) over.machine().sid.audio.addDelta(clock, 6e8f);
        const auto tooMuch = *over.saveState();
        C64Core fresh(autostartPRG(), "hello.prg", standInROMs());
        // A few frames give the core a state of its own, so a partly applied load would be visible
        // in the comparison.
        for (int f = 0; f < 3; ++f) fresh.runFrame();
        const auto before = fresh.saveState();
        EXPECT_FALSE(fresh.loadState(tooMuch));
        EXPECT_TRUE(fresh.saveState() == before);
    }
    // Twelve steps of 7.5e7 sum to 9e8, which is still accepted. Saving right away, before another
    // frame runs, keeps them waiting in the buffer.
    for (int64_t clock = 0; clock < 12000; clock += 1000) source.machine().sid.audio.addDelta(clock, 7.5e7f);
    const auto hostile = *source.saveState();

    // The three refused states fail at different depths: one at a bad value near the end, one at
    // the last byte and one half way. The late failures matter most, because by then nearly all
    // fields have been read.
    auto badStart = valid;
    badStart[badStart.size() - 1 - 4 - 8 - 8] = 2;  // start, low byte
    auto lastByteCut = valid;
    lastByteCut.pop_back();
    auto halfCut = valid;
    halfCut.resize(halfCut.size() / 2);
    for (const auto& refused : {badStart, lastByteCut, halfCut}) {
        // Two cores in the same place; one of them is offered the refused state.
        C64Core tried(autostartPRG(), "hello.prg", standInROMs()), untouched(autostartPRG(), "hello.prg", standInROMs());
        // Both cores load the same state and run the same two frames. The frames let the waiting
        // steps reach the sound level, which is the situation the refused load must cope with.
        for (C64Core* c : {&tried, &untouched}) {
            ASSERT_TRUE(c->loadState(hostile));
            c->runFrame();
            c->runFrame();
        }
        const auto before = tried.saveState();
        // The rate counter is compared directly as well as through the saved state, so a change in
        // the live chip is noticed even if saving did not show it.
        const uint32_t sidEnvelope = static_cast<uint32_t>(tried.machine().sid.voices[0].rateCounter);
        EXPECT_FALSE(tried.loadState(refused));
        EXPECT_TRUE(tried.saveState() == before);
        EXPECT_EQ(static_cast<uint32_t>(tried.machine().sid.voices[0].rateCounter), sidEnvelope);
        // Equal states alone would not reveal a change in something that is not saved. Three more
        // frames of picture and sound from both cores bring such a difference out.
        EXPECT_EQ(runHashed(tried, 3), runHashed(untouched, 3));
        // This comparison must come before the loads below, which put the tried core back three
        // frames.
        EXPECT_TRUE(tried.saveState() == untouched.saveState());
        // The core's own states after the hostile one still load.
        EXPECT_TRUE(tried.loadState(*before));
        EXPECT_TRUE(tried.loadState(*tried.saveState()));
    }
}

// Builds zips in memory and checks which members the core takes. A readable tape wins over a
// program, sides are ordered by their number, and an unreadable tape is passed over in favour of a
// program.
TEST(C64Core, ZipMediaTable) {
    using vantile::testing::buildZip;
    struct Case {
        const char* what;
        std::vector<vantile::testing::ZipMember> members;
        C64Core::Kind kind;
        size_t tapes;
        size_t firstTapePulses;
    };
    const Case cases[] = {
        {"programs in plain name order", {{"b.prg", machineCodeAt(0xC000)}, {"a.prg", autostartPRG()}},
         C64Core::Kind::program, 0, 0},
        {"tapes by side, not by name",
         {{"game (side 2).tap", rawTape(200)}, {"game (side 1).tap", rawTape(100)}, {"a.prg", autostartPRG()}},
         C64Core::Kind::tape, 2, 100},
        {"a bad tape is skipped", {{"bad.tap", std::vector<uint8_t>(30, 1)}, {"x.p00", {}}, {"a.prg", autostartPRG()}},
         C64Core::Kind::program, 0, 0},
    };
    // In the second row side 2 comes first in the archive and has 200 pulses, while side 1 has
    // 100. A first tape of 100 pulses therefore proves the order came from the side number.
    for (const auto& c : cases) {
        C64Core core(buildZip(c.members).bytes, "game.zip", standInROMs());
        EXPECT_EQ(core.kind(), c.kind) << c.what;
        ASSERT_EQ(core.machine().tapes.size(), c.tapes) << c.what;
        if (c.tapes) {
            EXPECT_EQ(core.machine().tapes[0]->pulses.size(), c.firstTapePulses) << c.what;
            EXPECT_TRUE(core.machine().tapes[0]->playing) << c.what << ": PLAY is down after power-on";
        }
    }
    // The first program member is the only one tried.
    for (const auto& members : {std::vector<vantile::testing::ZipMember>{{"readme.txt", autostartPRG()}},
                                std::vector<vantile::testing::ZipMember>{{"a.prg", {1}}, {"b.prg", autostartPRG()}}}) {
        // In the first archive the content is a valid program but the name readme.txt is not one.
        // In the second, a.prg is one byte long and fails, and the valid b.prg after it does not
        // rescue the archive.
        try {
            C64Core core(buildZip(members).bytes, "game.zip", standInROMs());
            ADD_FAILURE() << "accepted";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(std::string(e.what()), "game.zip holds no Commodore 64 tape or program Vantile can read.");
        }
    }
}

// Counts the machine frames inside one runFrame while the tape motor runs. A limit of 5 gives the
// normal frame plus 5 extra, 6 in all, and zero or a negative limit gives just the normal one.
// Without a limit elapsed time decides, and a clock that stands still ends at 400 extra frames.
TEST(C64Core, TapeCoreTypesLoadAndFastForwardsTable) {
    struct Case {
        std::optional<int64_t> limit;
        int64_t clockStep;  // ns per clock reading
        int64_t frames;     // machine frames in one runFrame
    };
    for (Case k : {Case{5, 0, 6}, Case{0, 0, 1}, Case{-3, 0, 1}, Case{std::nullopt, 0, 401},
                   Case{std::nullopt, 5000000, 3}, Case{std::nullopt, 20000000, 1}}) {
        // A length byte of 0xFF is 2040 cycles, so 6000 pulses last 12,240,000 cycles, about 622
        // PAL frames. That outlasts the 60 frames below and the longest case of 401, so the tape
        // cannot run out first.
        C64Core core(rawTape(6000), "game.tap", standInROMs());
        ASSERT_EQ(core.kind(), C64Core::Kind::tape);
        // Fast-forward is off during the start, so these 60 calls are 60 machine frames and each
        // case begins at the same place.
        core.fastForwardFrames = 0;
        for (int f = 0; f < 60; ++f) core.runFrame();
        EXPECT_EQ(core.start(), C64Core::Start::typed);
        EXPECT_TRUE(onScreen(core.machine(), "LOAD"));
        auto& tape = *core.machine().activeTape();
        EXPECT_TRUE(tape.motor) << "LOAD runs the motor, searching this tape without a block";
        core.fastForwardFrames = k.limit;
        int64_t now = 0;
        // Replaces real time with a counter that moves by clockStep on each reading, so the result
        // does not depend on the speed of the host. The function refers to the local variable now,
        // so it must not be called after this iteration.
        core.clock = [&] { return std::chrono::nanoseconds(now += k.clockStep); };
        int64_t before = core.machine().frames;
        core.runFrame();
        // The -99 is just a label in the failure message for the cases without a limit.
        EXPECT_EQ(core.machine().frames - before, k.frames) << (k.limit ? *k.limit : -99) << " " << k.clockStep;
        EXPECT_GT(tape.position, 0);
    }
}

// The whole text must be a number with an optional sign. An empty text, a lone sign, a leading
// space or a trailing letter gives no value, while a number too large to hold is cut to
// 1000000000.
TEST(C64Core, FastForwardSwitchParsingTable) {
    struct Case {
        const char* text;
        std::optional<int64_t> frames;
    };
    for (Case k : {Case{"12", 12}, Case{"+3", 3}, Case{"-4", -4}, Case{"0", 0}, Case{"", std::nullopt},
                   Case{"+", std::nullopt}, Case{"3x", std::nullopt}, Case{" 3", std::nullopt},
                   Case{"99999999999999999999", 1000000000}}) {
        EXPECT_EQ(C64Core::parseFrames(k.text), k.frames) << k.text;
    }
    EXPECT_EQ(C64Core::parseFrames(nullptr), std::nullopt);
}

TEST(C64Core, DemoSpriteFollowsTheJoystickAndPlaysOnBothStandards) {
    auto demo = readFile(VANTILE_C64_DEMO);
    ASSERT_GT(demo.size(), 100u);
    for (const char* name : {"vantile-demo.prg", "vantile-demo (USA).prg"}) {
        C64Core core(demo, name, standInROMs());
        std::vector<int16_t> sound(4096 * 2);
        // The sound is read and thrown away here, so the samples taken later come from the frames
        // after the start.
        for (int f = 0; f < 120; ++f) {
            core.runFrame();
            core.readAudio(sound.data(), 4096);
        }
        auto& m = core.machine();
        // These registers are the sprite's position. The moves keep x between 150 and 170, so its
        // ninth bit, kept in another register, is not needed.
        int x = m.peek(0xD000), y = m.peek(0xD001);
        ASSERT_EQ(x, 160) << name;
        struct Move {
            uint32_t pad;
            int dx, dy;
        };
        // Pad bits 3, 2, 1 and 0 are right, left, down and up. The demo moves one pixel per frame,
        // so ten frames give ten pixels.
        for (Move k : {Move{1u << 3, 10, 0}, Move{1u << 2, -10, 0}, Move{1u << 1, 0, 10}, Move{1u << 0, 0, -10}}) {
            core.setInput(0, k.pad);
            for (int f = 0; f < 10; ++f) core.runFrame();
            core.setInput(0, 0);
            // One frame with the stick released follows each move. A sprite that kept moving would
            // be at eleven pixels and fail the checks below.
            core.runFrame();
            EXPECT_EQ(m.peek(0xD000), x + k.dx) << name;
            EXPECT_EQ(m.peek(0xD001), y + k.dy) << name;
            // Positions are read again after each move, so an expected value is relative to the
            // last place and not to the start.
            x = m.peek(0xD000);
            y = m.peek(0xD001);
        }
        // The chord is heard.
        for (int f = 0; f < 5; ++f) core.runFrame();
        int n = core.readAudio(sound.data(), 4096);
        ASSERT_GT(n, 400) << name;
        // The samples alternate between left and right, so n stereo frames are n * 2 values.
        EXPECT_GT(cbm::testing::sampleSpan(std::span<const int16_t>(sound.data(), static_cast<size_t>(n) * 2)), 1000)
            << name;
        // The split: the background above and inside the band differ.
        const uint32_t* px = core.framebuffer();
        int border = (core.videoHeight() == 272) ? 35 : 23;  // rows above the text window
        uint32_t above = px[(border + 10) * 384 + 200], inside = px[(border + 70) * 384 + 200];
        EXPECT_NE(above, inside) << name;
    }
}

TEST(C64Core, DemoPicturesArePinnedOnBothStandards) {
    // Looked at as pictures before pinning: the title, the red band between lines 100 and
    // 200 on blue, the scrolling line and the white sprite.
    struct Case {
        const char* name;
        int frame;
        uint32_t crc;
    };
    auto demo = readFile(VANTILE_C64_DEMO);
    for (Case k : {Case{"vantile-demo.prg", 100, 0x463718c0}, Case{"vantile-demo.prg", 300, 0x54860f65},
                   Case{"vantile-demo (USA).prg", 100, 0xe7932f8f}, Case{"vantile-demo (USA).prg", 300, 0x022330b8}}) {
        C64Core core(demo, k.name, standInROMs());
        std::vector<int16_t> sound(2 * 8192);
        for (int f = 0; f < k.frame; ++f) {
            core.runFrame();
            core.readAudio(sound.data(), 8192);
        }
        // The values depend on the exact frame count and on the demo and firmware used. A change
        // to any of these moves the CRC, so a new value needs the picture looked at again.
        EXPECT_EQ(pictureCRC(core), k.crc) << k.name << " frame " << k.frame;
    }
}

TEST(C64Core, DemoTunePitchAndLevelOnBothStandards) {
    auto demo = readFile(VANTILE_C64_DEMO);
    for (const char* name : {"vantile-demo.prg", "vantile-demo (USA).prg"}) {
        C64Core core(demo, name, standInROMs());
        auto& m = core.machine();
        std::vector<int16_t> chunk(2 * 8192), held;
        for (int f = 0; f < 120; ++f) {
            core.runFrame();
            core.readAudio(chunk.data(), 8192);
        }
        // Frames while the chord holds still (voice 1's frequency unchanged).
        auto word = [&](int v) { return m.sid.regs[static_cast<size_t>(7 * v)] | m.sid.regs[static_cast<size_t>(7 * v + 1)] << 8; };
        // A voice has seven registers, the first two its frequency, low byte first. Voice 0's word
        // tells when the tune has moved to another chord.
        int first = word(0), frames = 0;
        while (frames < 12) {
            core.runFrame();
            int n = core.readAudio(chunk.data(), 8192);
            // When the note changes, what was gathered so far is dropped together with this
            // frame's sound, which can hold parts of both chords. Counting starts again until 12
            // frames in a row share one frequency.
            if (word(0) != first) {
                held.clear();
                first = word(0);
                frames = 0;
                continue;
            }
            held.insert(held.end(), chunk.begin(), chunk.begin() + 2 * n);
            ++frames;
        }
        // Twelve frames at 48000 Hz are about 11490 stereo frames on PAL and 9628 on NTSC, so both
        // pass 9000. The factor 2 is for the two channels.
        ASSERT_GT(held.size(), 2u * 9000) << name;
        // Triangle, pulse and sawtooth on the three notes of the chord, at this clock.
        for (int v = 0; v < 3; ++v) {
            // The accumulator has 24 bits and grows by the frequency word each clock, so the pitch
            // is word * clock / 2^24. A word of 4096 at 985248 Hz gives about 240.5 Hz.
            double hz = word(v) * m.vic.clock / 16777216.0;
            // The same measurement is made 3 percent above and below, about half a semitone. A
            // note must carry over 20 times the power of its neighbours, so a tune played with the
            // other standard's clock, about 4 percent away, would not pass.
            double on = test::goertzelPower(held, hz), up = test::goertzelPower(held, hz * 1.03),
                   down = test::goertzelPower(held, hz / 1.03);
            EXPECT_GT(on, 20 * up) << name << " voice " << v << " at " << hz << " Hz";
            EXPECT_GT(on, 20 * down) << name << " voice " << v << " at " << hz << " Hz";
        }
        // The level: the sustained chord at full volume, well inside the sample range.
        double sum = 0, mean = 0;
        // The mean is taken off first because the SID's output has a constant offset, which would
        // otherwise count as loudness. Stepping by two measures the left channel.
        for (size_t i = 0; i < held.size(); i += 2) mean += held[i];
        mean /= static_cast<double>(held.size() / 2);
        for (size_t i = 0; i < held.size(); i += 2) sum += (held[i] - mean) * (held[i] - mean);
        double rms = std::sqrt(sum / static_cast<double>(held.size() / 2));
        EXPECT_GT(rms, 1500) << name;
        EXPECT_LT(rms, 12000) << name;
    }
}

// Repeats 300 frames from a saved state, once for a program and once for a tape. The tape case
// also covers the motor, the pulse position and the loader's timing, which a program core does not
// use.
TEST(C64Core, StatesReplayExactlyForProgramAndTapeCores) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int before;
    };
    for (const Case& k : {Case{"hello.prg", autostartPRG(), 20}, Case{"game.tap", autostartTape(), 60}}) {
        C64Core core(k.file, k.name, standInROMs());
        core.fastForwardFrames = 20;
        core.machine().ram[0xC000] = 0;
        std::vector<int16_t> sound(2 * 8192);
        for (int f = 0; f < k.before; ++f) {
            core.runFrame();
            core.readAudio(sound.data(), 8192);
            // Stops at the first frame with the motor on, so the state is taken in the middle of a
            // load. The limit of 60 frames is therefore an upper bound for the tape row.
            if (core.kind() == C64Core::Kind::tape && core.machine().activeTape()->motor) break;
        }
        if (core.kind() == C64Core::Kind::tape)
            EXPECT_TRUE(core.machine().activeTape()->motor) << "state taken while the tape runs";
        auto a = core.saveState();
        ASSERT_TRUE(a);
        uint32_t h = runHashed(core, 300);
        auto later = core.saveState();
        ASSERT_TRUE(core.loadState(*a)) << k.name;
        EXPECT_EQ(runHashed(core, 300), h) << k.name;
        EXPECT_EQ(core.saveState(), later) << k.name;
        // The marker was cleared before the save, so a 1 here means the load resumed from the
        // state and went on to start the program.
        if (core.kind() == C64Core::Kind::tape) EXPECT_EQ(core.machine().ram[0xC000], 1) << "the tape's program ran";
        // Another game's state is refused and leaves this one untouched.
        bool tape = core.kind() == C64Core::Kind::tape;
        // The other core is of the opposite kind, so both directions are tried: a tape's state
        // offered to a program core and a program's state to a tape core.
        C64Core other(tape ? autostartPRG() : autostartTape(), tape ? "other.prg" : "other.tap", standInROMs());
        other.runFrame();
        auto mine = core.saveState();
        EXPECT_FALSE(core.loadState(*other.saveState())) << k.name;
        EXPECT_EQ(core.saveState(), mine) << k.name;
    }
}

TEST(C64Core, ChipTimingProgramReportsInRAM) {
    auto prg = readFile(std::filesystem::path(VANTILE_C64_PROGRAMS) / "chiptiming.prg");
    ASSERT_GT(prg.size(), 100u);
    for (const char* name : {"chiptiming.prg", "chiptiming (USA).prg"}) {
        C64Core core(prg, name, standInROMs());
        auto& ram = core.machine().ram;
        ram[0xC00F] = 0;
        // The program writes 0xAA to 0xC00F when its measurements are complete. Reading the other
        // cells before that could give half-written results.
        for (int f = 0; f < 120 && ram[0xC00F] != 0xAA; ++f) core.runFrame();
        ASSERT_EQ(ram[0xC00F], 0xAA) << name;
        // In 0xF1 bit 7 is the summary, bit 0 the raster interrupt, and the unused bits 4 to 6
        // read as ones. No collision or light-pen bit is set.
        EXPECT_EQ(ram[0xC000], 120) << name << ": the handler runs on the compare line";
        EXPECT_EQ(ram[0xC001], 0xF1) << name << ": raster bit and the IRQ summary";
        // The timer counts down from 0xFFFF, so the elapsed cycles are the difference. A stored
        // 0xFF32 means 0xFFFF - 0xFF32 = 205 cycles.
        auto elapsed = [&](int at) { return 0xFFFF - (ram[static_cast<size_t>(at)] | ram[static_cast<size_t>(at + 1)] << 8); };
        int plain = elapsed(0xC002), bad = elapsed(0xC004), sprite = elapsed(0xC006);
        EXPECT_GE(plain, 200) << name;
        EXPECT_LE(plain, 210) << name;
        // The video chip takes 40 cycles for the character fetches. Before them come up to three
        // in which the processor may still write but stops at its first read, so the total depends
        // on the instruction it meets.
        EXPECT_GE(bad - plain, 40) << name << ": a bad line takes 40 to 43 cycles";
        EXPECT_LE(bad - plain, 43) << name;
        // Five cycles are two for the sprite's data and three of notice before them. Over three
        // lines that makes 15, and measuring against the plain run cancels the cost of the
        // measuring code.
        EXPECT_EQ(sprite - plain, 3 * 5) << name << ": sprite 0 takes five cycles on each of the three lines";
        EXPECT_EQ(ram[0xC008], 0x03) << name;
        EXPECT_EQ(ram[0xC009], 0x03) << name;
        EXPECT_EQ(ram[0xC00A], 0x00) << name << ": reading clears the collision register";
    }
}

TEST(C64Core, BorderOpeningProgramShowsIdleGraphicsInTheLowerBorder) {
    // Looked at as pictures before pinning: the red side borders run down the whole frame,
    // and above and below the text window the blue background shows the black stripes of
    // the idle byte 0x55, with the white sprite in the lower part.
    struct Case {
        const char* name;
        int borderRow;  // a picture row in the lower border, below the sprite on PAL
        int leftBorderColumn;
        uint32_t crc;
    };
    auto prg = readFile(std::filesystem::path(VANTILE_C64_PROGRAMS) / "borderopen.prg");
    ASSERT_GT(prg.size(), 100u);
    for (Case k : {Case{"borderopen.prg", 280 - 16, 20, 0x79913c22},
                   Case{"borderopen (USA).prg", 258 - 22, 20, 0x8f44d85a}}) {
        C64Core core(prg, k.name, standInROMs());
        auto& ram = core.machine().ram;
        ram[0xC00F] = 0;
        // Declared outside the loop because the second loop carries on from it. The picture is
        // then taken after exactly 200 frames, whenever the program reported, which the pinned CRC
        // needs.
        int frame = 0;
        for (; frame < 200 && ram[0xC00F] != 0xAA; ++frame) core.runFrame();
        ASSERT_EQ(ram[0xC00F], 0xAA) << k.name;
        EXPECT_EQ(ram[0xC000], 0x01) << k.name << ": the sprite meets the idle graphics in the opened border";
        EXPECT_EQ(ram[0xC001], 0x00) << k.name << ": the closed border hides them";
        for (; frame < 200; ++frame) core.runFrame();
        // The table gives the row as a raster line less the first line shown: 280 - 16 = 264 on
        // PAL and 258 - 22 = 236 on NTSC.
        const uint32_t* px = core.framebuffer() + k.borderRow * core.videoWidth();
        EXPECT_EQ(px[k.leftBorderColumn], MOS6569::palette[2]) << k.name << ": the side border stays";
        int black = 0, blue = 0;
        for (int x = 220; x < 340; ++x) {
            black += px[x] == MOS6569::palette[0];
            blue += px[x] == MOS6569::palette[6];
        }
        // Columns 220 to 339 are 120 pixels, or 15 bytes' worth. The idle byte 0x55 has four of
        // its eight bits set, so 15 * 4 = 60 pixels are black and the other 60 show the
        // background.
        EXPECT_EQ(black, 60) << k.name << ": half the pixels are the idle byte's";
        EXPECT_EQ(blue, 60) << k.name;
        EXPECT_EQ(pictureCRC(core), k.crc) << k.name;
    }
}

// Steps the processor by hand and remembers the last two positions. When the handler is reached,
// it checks where the interrupted NOP began: two cycles for the NOP and seven for the interrupt
// sequence make nine.
TEST(C64Core, RasterInterruptHandlerStartsNineCyclesAfterTheInterruptedNOP) {
    // The compare raises the interrupt in cycle 1 of the line (cycle 2 on line 0). A NOP whose
    // opcode fetch falls on that cycle or the next polls it and is finished; then come the
    // seven cycles of the interrupt sequence, so the handler's first instruction runs in
    // cycle 10 or 11 (11 or 12 on line 0).
    auto prg = readFile(std::filesystem::path(VANTILE_C64_PROGRAMS) / "rastercycle.prg");
    ASSERT_GT(prg.size(), 100u);
    for (const char* name : {"rastercycle.prg", "rastercycle (USA).prg"}) {
        C64Core core(prg, name, standInROMs());
        C64& m = core.machine();
        m.ram[0xC010] = 0;
        for (int f = 0; f < 200 && m.ram[0xC010] == 0; ++f) core.runFrame();
        ASSERT_GT(m.ram[0xC010], 0) << name;
        // The vector is read from the RAM under the KERNAL, which the processor uses when that ROM
        // is switched out. It is read after the first interrupt has been counted, when the program
        // has surely set it.
        const uint16_t handler = static_cast<uint16_t>(m.ram[0xFFFE] | m.ram[0xFFFF] << 8);
        struct At {
            int line, cycle;
            uint16_t pc;
        };
        At before[2]{};
        std::set<std::pair<int, int>> seen;
        int timed = 0;
        for (int step = 0; step < 400000 && m.ram[0xC010] < 16; ++step) {
            // Line, cycle and program counter are noted before the step, so they describe the
            // start of the instruction about to run.
            At now{m.vic.line, m.vic.cycle, m.cpu.pc};
            // before[1] is the interrupt sequence, before[0] the instruction it followed.
            if (now.pc == handler && m.ram[before[0].pc] == 0xEA) {
                const At& cut = before[0];
                const int raised = now.line == 0 ? 2 : 1;
                EXPECT_EQ(cut.line, now.line) << name;
                EXPECT_TRUE(cut.cycle == raised || cut.cycle == raised + 1) << name << " NOP in cycle " << cut.cycle;
                EXPECT_EQ(now.cycle, cut.cycle + 9) << name << " line " << now.line;
                seen.insert({now.line, now.cycle});
                ++timed;
            }
            // The history moves on after the check and before the step. Moving it earlier would
            // make before[0] the interrupt sequence and not the NOP.
            before[0] = before[1];
            before[1] = now;
            m.cpu.step();
        }
        ASSERT_EQ(m.ram[0xC010], 16) << name;
        // Some interrupts may cut an instruction other than a NOP and are not timed, so at least
        // half of the 16 is asked for here. The set below then demands that both phases were met
        // on both lines.
        EXPECT_GE(timed, 8) << name;
        const std::set<std::pair<int, int>> both = {{0, 11}, {0, 12}, {100, 10}, {100, 11}};
        EXPECT_EQ(seen, both) << name << ": both phases on both lines";
        // The handler's own reading of the line, for each interrupt.
        for (int i = 0; i < 16; ++i) {
            const int want = (i & 2) ? 0 : 100;
            EXPECT_EQ(m.ram[static_cast<size_t>(0xC000 + i)], want) << name << " interrupt " << i;
        }
    }
}
