// The ColecoVision on the project's test BIOS: firmware and size checks, memory map,
// MegaCart, controllers, timing, Super Game Module, pictures, sound and save states.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/colecovision/ColecoVisionCore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vantile::coleco {
namespace {

// A file that can't be opened yields an empty vector, not an exception, so a wrong program folder
// first shows up as a size or BIOS error from the core.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
std::vector<uint8_t> program(const char* name) {
    std::string path = VANTILE_COLECO_PROGRAMS "/";
    path += name;
    path += ".bin";
    return readFile(path);
}

// The name carries no region mark, so these cores run at the 60 Hz timing that the pitch and cycle
// figures below assume.
std::unique_ptr<ColecoVisionCore> core(const char* which) {
    return std::make_unique<ColecoVisionCore>(program(which), std::string(which) + ".col", program("bios"));
}

uint64_t frameHash(const EmulatorCore& c) { return Checksums::fnv1a(c.framebuffer(), 256 * 192); }

// Does nothing unless the environment variable is set. The picture is then written to the working
// directory, to be looked at when a pinned hash changes.
void dumpPNG(const EmulatorCore& c, const std::string& file) {
    if (!std::getenv("VANTILE_DUMP_PNG")) return;
    auto png = PNG::encode(c.framebuffer(), 256, 192);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

// Drains the audio after each frame until readAudio returns 0, so nothing is left over for a later
// measurement. The buffer holds 4096 stereo pairs; only the left sample of each is kept, scaled to
// -1..1.
std::vector<float> run(EmulatorCore& c, int frames) {
    std::vector<float> left;
    std::vector<int16_t> buffer(2 * 4096);
    for (int i = 0; i < frames; ++i) {
        c.runFrame();
        int n;
        while ((n = c.readAudio(buffer.data(), 4096)) > 0)
            for (int k = 0; k < n; ++k) left.push_back(buffer[size_t(2 * k)] / 32768.0f);
    }
    return left;
}

// An empty optional stands for a BIOS that was not found. The lambda holds its own copy, so the
// context may outlive the argument, and it also checks that the core asks for exactly its
// published names.
CoreContext contextWith(std::optional<std::vector<uint8_t>> bios) {
    CoreContext context;
    context.system = BuiltInSystem::colecovision;
    context.loadBIOS = [bios](const std::vector<std::string>& names) {
        EXPECT_EQ(names, ColecoVisionCore::biosNames);
        return bios;
    };
    return context;
}

TEST(ColecoVisionSetup, BIOSAndSizeSentences) {
    const std::string missing =
        "The ColecoVision needs its BIOS, colecovision.rom. Choose the folder it is in in Settings ▸ BIOS.";
    auto game = program("normal");
    // No file at all and a file one byte short of 8 KiB must give the same sentence.
    for (auto bios : {std::optional<std::vector<uint8_t>>{}, std::optional(std::vector<uint8_t>(8191))}) {
        try {
            makeColecoVisionCore(game, "Game.col", contextWith(bios));
            FAIL();
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
            EXPECT_EQ(e.description(), missing);
        }
    }
    // The game is checked before the firmware is looked for.
    try {
        makeColecoVisionCore({}, "Empty.col", contextWith(std::nullopt));
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Empty.col is too small to be a ColecoVision game.");
    }
    // A 16 KiB file is accepted; only its first 8 KiB are the BIOS.
    auto big = program("bios");
    big.resize(16384, 0x77);
    auto accepted = makeColecoVisionCore(game, "Game.col", contextWith(big));
    EXPECT_EQ(accepted->system(), BuiltInSystem::colecovision);

    auto bios = program("bios");
    try {
        ColecoVisionCore(std::vector<uint8_t>(1023), "Tiny.col", bios);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Tiny.col is too small to be a ColecoVision game.");
    }
    try {
        // One byte more than 1 MiB (1048576).
        ColecoVisionCore(std::vector<uint8_t>(1048577), "Huge.col", bios);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Huge.col is too large to be a ColecoVision game.");
    }
    // The region comes from the file name, and a name that lists USA beside Europe runs at 60 Hz:
    // 3579545 / 59736 cycles is 59.92 frames a second.
    EXPECT_NEAR(ColecoVisionCore(game, "Game (Europe).col", bios).frameRate(), 49.70, 0.01);
    EXPECT_NEAR(ColecoVisionCore(game, "Game (USA, Europe).col", bios).frameRate(), 59.92, 0.01);
}

TEST(ColecoVisionMachine, MegaCartSwitchesByReads) {
    auto bios = program("bios");
    std::vector<uint8_t> rom(33 * 1024);
    // Each byte holds the number of its own 16 KiB bank, so a read tells which bank is mapped. 33
    // KiB fills banks 0 and 1 and the first 1 KiB of bank 2.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i >> 14);
    ColecoVisionMachine m(bios, rom, false);
    // The bank count is rounded up from three to four, which puts the fixed last bank wholly past
    // the data.
    EXPECT_EQ(m.megaBanks, 4);
    EXPECT_EQ(m.read(0x8000), 0xFF);  // bank 3: beyond the image
    EXPECT_EQ(m.read(0xC000), 0);
    // The low bits of the address choose the bank: 0xFFC2 selects bank 2 at 0xC000, while the
    // value read is of no interest here.
    m.read(0xFFC2);
    EXPECT_EQ(m.read(0xC000), 2);
    m.write(0xFFC1, 0);  // writes never switch
    EXPECT_EQ(m.megaBank, 2);

    std::vector<uint8_t> eight(128 * 1024);
    for (size_t i = 0; i < eight.size(); ++i) eight[i] = static_cast<uint8_t>(i >> 14);
    ColecoVisionMachine big(bios, eight, false);
    EXPECT_EQ(big.read(0xFFC5), 5);  // the byte comes from the newly selected bank
    EXPECT_EQ(big.read(0x8000), 7);

    ColecoVisionMachine plain(bios, std::vector<uint8_t>(32768, 0x42), false);
    // Exactly 32 KiB fills the cartridge space without banks, and a count of 0 marks such a plain
    // cartridge.
    EXPECT_EQ(plain.megaBanks, 0);
    ColecoVisionMachine small(bios, std::vector<uint8_t>(8192, 0x43), false);
    EXPECT_EQ(small.read(0xE000), 0x43);  // 8 KiB repeats over the 32 KiB
}

TEST(ColecoVisionMachine, MemoryMapAndSGMRAM) {
    auto bios = program("bios");
    ColecoVisionMachine m(bios, program("normal"), false);
    EXPECT_EQ(m.read(0x0000), bios[0]);
    EXPECT_EQ(m.read(0x2000), 0xFF);
    EXPECT_EQ(m.read(0x6000), uint8_t(90));  // power-on pattern
    // The 1 KiB of RAM repeats through its region: 0x7C05 and 0x6005 both have offset 5 in their
    // low ten bits.
    m.write(0x7C05, 0x11);
    EXPECT_EQ(m.read(0x6005), 0x11);
    // Bit 1 decides: 0x0D has it clear and puts RAM over the BIOS, 0x0F has it set and brings the
    // BIOS back.
    m.portWrite(0x7F, 0x0D);
    m.write(0x0010, 0x99);
    EXPECT_EQ(m.read(0x0010), 0x99);
    m.portWrite(0x7F, 0x0F);
    EXPECT_EQ(m.read(0x0010), bios[0x10]);
    // The 24 KiB upper RAM covers 0x2000-0x7FFF and so hides the console's own RAM: 0x6005 now
    // reads the module's 0 and not the 0x11 stored above.
    m.portWrite(0x53, 1);
    m.write(0x2000, 0x12);
    EXPECT_EQ(m.sgmUpper[0], 0x12);
    EXPECT_EQ(m.read(0x6005), 0);
}

TEST(ColecoVisionMachine, ControllerCodesAndPSGWriteCost) {
    ColecoVisionMachine m(program("bios"), program("normal"), false);
    // Pressed lines read as 0 against an idle 0x7F. Up clears bit 0 and left fire bit 6, giving
    // 0x3E; right, down and left clear bits 1, 2 and 3, giving 0x71. In keypad mode the low four
    // bits are a key code, and two keys held together AND their codes.
    struct Case {
        uint32_t pad;
        bool keypad;
        uint8_t value;
    } cases[] = {
        {0, false, 0x7F},
        {padUp | padLeftFire, false, 0x3E},
        {padRight | padDown | padLeft, false, 0x71},
        {0, true, 0x7F},
        {keypadKey(1) | keypadKey(2), true, 0x75},  // 0xD AND 0x7
        {keypadStar, true, 0x79},
        {keypadHash | padRightFire, true, 0x36},
        {keypadKey(0), true, 0x7A},
    };
    for (const auto& c : cases) {
        m.pads[1] = c.pad;
        // A write to port 0x80 selects the keypad half of both controllers, one to 0xC0 the
        // joystick half.
        m.portWrite(c.keypad ? 0x80 : 0xC0, 0);
        EXPECT_EQ(m.portRead(0xFF), c.value) << c.pad << " " << c.keypad;
        EXPECT_EQ(m.portRead(0xFC), 0x7F);  // pad 0 idle reads the same in both modes
    }
    int64_t before = m.frameCycle;
    m.portWrite(0xFF, 0x9F);
    // The 4 cycles of a port access, as the video port below shows, plus 32 wait cycles from the
    // sound chip.
    EXPECT_EQ(m.frameCycle - before, 36);
    before = m.frameCycle;
    m.portWrite(0xBE, 0);
    EXPECT_EQ(m.frameCycle - before, 4);
    before = m.frameCycle;
    m.fetch(0x8000);
    // An opcode fetch takes the Z80's 4 T-states plus one wait state.
    EXPECT_EQ(m.frameCycle - before, 5);
}

TEST(ColecoVisionProgram, BootsCountsFramesAndReadsControllers) {
    auto c = core("normal");
    run(*c, 30);
    dumpPNG(*c, "coleco-normal.png");
    auto& m = c->machine();
    EXPECT_GE(m.read(0x7000), 20);  // frames counted by the NMI
    c->setInput(0, padUp | keypadKey(5));
    run(*c, 2);
    // Up clears bit 0 of 0x7F; key 5 has the code 3, hence 0x73 from the keypad half.
    EXPECT_EQ(m.read(0x7001), 0x7E);
    EXPECT_EQ(m.read(0x7002), 0x73);
    EXPECT_EQ(m.vdp.regs()[7], 3);  // the keypad code as backdrop
    EXPECT_EQ(frameHash(*c), 8110488794657080101ull);  // pinned after a look at the PNG

    auto sound = run(*c, 20);
    // The chip divides the clock by 32 times the tone period, here 254: about 440.4 Hz.
    double expected = 3579545.0 / (32.0 * 254);
    EXPECT_NEAR(test::risingCrossingFrequency(sound, 48000), expected, expected * 0.01);
}

TEST(ColecoVisionProgram, MegaCartAndSuperGameModule) {
    auto mega = core("megacart");
    run(*mega, 5);
    EXPECT_EQ(mega->machine().read(0x7003), 0xB2);

    auto sgm = core("sgm");
    run(*sgm, 20);
    auto& m = sgm->machine();
    EXPECT_TRUE(m.sgmLowerOn);
    EXPECT_TRUE(m.sgmUpperOn);
    EXPECT_EQ(m.sgmLower[0x100], 0x5A);
    EXPECT_EQ(m.read(0x7004), 0x5A);
    EXPECT_GE(m.read(0x7000), 5);  // the NMI reaches the program through the RAM vector
    EXPECT_TRUE(m.ayUsed);
    auto sound = run(*sgm, 20);
    double frequency = test::risingCrossingFrequency(sound, 48000);
    // The period 127 gives about 880.8 Hz, an octave above the tone of the normal program, so the
    // two can't be confused within 1%.
    EXPECT_NEAR(frequency, 3579545.0 / (32.0 * 127), 3579545.0 / (32.0 * 127) * 0.01);
}

TEST(ColecoVisionProgram, AYStaysSilentUntilWritten) {
    auto c = core("normal");
    // Sets channel A's volume directly on the chip, past the ports, so that only ayUsed can keep
    // it out of the mix.
    c->machine().ay.selectRegister(8);
    c->machine().ay.writeSelected(15, 0);  // a level the program never asked for
    c->machine().ayUsed = false;
    // These frames let the program start its tone; their sound is thrown away.
    run(*c, 20);
    auto sound = run(*c, 10);
    double expected = 3579545.0 / (32.0 * 254);
    EXPECT_NEAR(test::risingCrossingFrequency(sound, 48000), expected, expected * 0.01);
}

TEST(ColecoVisionProgram, ResetButtonKeepsRAMAndPowerOnRefillsIt) {
    auto c = core("normal");
    run(*c, 30);
    auto& m = c->machine();
    m.write(0x7100, 0xEE);
    c->setInput(2, 1);
    // The reset acts within setInput, before another frame runs.
    EXPECT_EQ(m.cpu().pc, 0);
    c->setInput(2, 1);
    run(*c, 1);
    EXPECT_EQ(m.read(0x7100), 0xEE);
    c->reset();
    // The fill is offset * 37 + 90 cut to a byte. Offset 0x100 contributes a multiple of 256,
    // leaving 90.
    EXPECT_EQ(m.read(0x7100), uint8_t(0x100 * 37 + 90));
}

TEST(ColecoVisionProgram, StateReplaysAndRefusalsLeaveTheCoreUntouched) {
    for (const char* which : {"normal", "megacart", "sgm"}) {
        auto c = core(which);
        run(*c, 30);
        auto state = *c->saveState();
        // Pressed after the save and not sent again after the load, so the second run matches only
        // if the buttons still count as held.
        c->setInput(0, padRight | keypadKey(7));
        run(*c, 300);
        uint64_t hash = frameHash(*c);
        auto after = *c->saveState();
        ASSERT_TRUE(c->loadState(state)) << which;
        run(*c, 300);
        EXPECT_EQ(frameHash(*c), hash) << which;
        EXPECT_EQ(*c->saveState(), after) << which;

        const size_t header = 4 + 12 + 4 + 4;
        // Byte offset of the bank number: 33867, with the frame cycle eight bytes later. It skips
        // the console RAM and both module RAMs, so a change to the saved layout must be followed
        // here, or the edits below hit other fields.
        const size_t bankAt = header + 47 + 1024 + 8192 + 24576 + 4;
        // Integers are stored as eight bytes, lowest first; -1 becomes eight bytes of 0xFF.
        auto put = [](std::vector<uint8_t>& s, size_t at, int64_t v) {
            for (int i = 0; i < 8; ++i) s[at + size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
        };
        std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
        // Each edit starts from a fresh copy of the good state, so a refusal is due to that one
        // change.
        auto edit = [&](const char* what, auto change) {
            auto s = state;
            change(s);
            bad.emplace_back(what, std::move(s));
        };
        edit("truncated", [](auto& s) { s.pop_back(); });
        edit("too long", [](auto& s) { s.push_back(0); });
        edit("other game", [](auto& s) { s[20] ^= 1; });
        edit("bank 4", [&](auto& s) { put(s, bankAt, 4); });
        edit("negative bank", [&](auto& s) { put(s, bankAt, -1); });
        edit("negative frame cycle", [&](auto& s) { put(s, bankAt + 8, -1); });
        // The limit is twice a 60 Hz frame of 59736 cycles; 119473 is one past it.
        edit("frame cycle too large", [&](auto& s) { put(s, bankAt + 8, 2 * 59736 + 1); });
        for (const auto& [what, s] : bad) {
            EXPECT_FALSE(c->loadState(s)) << which << " " << what;
            // The core stands 300 frames past the edited state, so even a partly applied load
            // would show as a difference from `after`.
            EXPECT_EQ(*c->saveState(), after) << which << " " << what;
        }
    }
}

}  // namespace
}  // namespace vantile::coleco
