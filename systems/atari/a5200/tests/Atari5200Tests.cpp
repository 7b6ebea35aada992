/*
 * Checks the 5200 core through its frame interface and its machine through single bus accesses:
 * the factory's refusals, cartridge boards, WSYNC timing, input, sound, a pinned picture and save
 * states. The core tests start from testCore, run whole frames and read what the test cartridge
 * leaves in RAM at 0x80-0x86, so their numbers depend on that program. The long runs take
 * repeatable input from script and are compared by hash.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/ForceCRC.hpp"
#include "systems/atari/a5200/Atari5200Core.hpp"
#include "systems/atari/a5200/tests/programs/Programs5200.hpp"

using namespace vantile;
using namespace vantile::atari5200;

namespace {

// Folds whole 32-bit words, xor first and multiply after, so order counts as well as content.
// Changing either constant changes the value pinned by the 600-frame test.
uint64_t hash(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The test cartridge, past the BIOS's start-up.
std::unique_ptr<Atari5200Core> testCore() {
    auto core = std::make_unique<Atari5200Core>(programs::cartridge(), programs::bios(), "test.a52");
    // These frames count towards later totals: the sound test adds ten and expects the samples of
    // 15.
    for (int f = 0; f < 5; ++f) core->runFrame();
    return core;
}

// Keypad pad bits: 9-17 are keys 1-9, 18 is 0, 19 *, 20 #; 6 Start, 7 Pause, 8 Reset.
constexpr uint32_t keypad(int digit) { return 1u << (digit == 0 ? 18 : 8 + digit); }

// The scripted input of the long run: stick sweeps, fire now and then, keys in turn.
uint32_t script(int frame) {
    // A pure function of the frame number, so a replay gets identical input. Frame 150: 150/40 = 3
    // gives left and up (5), 150/25 = 6 is a multiple of 3 and gives fire (16), and 150 % 50 = 0
    // presses key 3 (bit 11), in total 0x815.
    uint32_t s = 0;
    if ((frame / 40) % 4 == 2) s |= 8;        // right
    if ((frame / 40) % 4 == 3) s |= 4 | 1;    // left and up
    if ((frame / 25) % 3 == 0) s |= 1u << 4;  // lower fire
    if (frame % 50 < 6) s |= keypad((frame / 50) % 10);
    return s;
}

}  // namespace

TEST(Atari5200Factory, RefusesMissingBIOSAndWrongSizesWithTheirSentences) {
    CoreContext none;
    CoreContext shortBIOS;
    // One byte short of 2 KB, which must end in the same sentence as having no loader. The file
    // names are compared in order too.
    shortBIOS.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        EXPECT_EQ(names, (std::vector<std::string>{"5200.rom", "5200.bin", "atari5200.rom"}));
        return std::vector<uint8_t>(2047, 0);
    };
    const std::string biosSentence =
        "The Atari 5200 needs its BIOS, 5200.rom (2 KB), in the BIOS folder (Settings \u25B8 BIOS).";
    for (const CoreContext* c : {&none, &shortBIOS}) {
        try {
            makeAtari5200Core(programs::cartridge(), "x.a52", *c);
            // Reached only when nothing was thrown; otherwise an accepted image would pass
            // unnoticed.
            ADD_FAILURE();
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
            EXPECT_EQ(std::string(e.what()), biosSentence);
        }
    }
    // The game is checked before the firmware is looked for.
    try {
        makeAtari5200Core({}, "empty.a52", none);
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(std::string(e.what()), "empty.a52 is not an Atari 5200 cartridge (4, 8, 16, 32 or 40 KB).");
    }
    CoreContext good;
    good.loadBIOS = [](const std::vector<std::string>&) { return std::optional(programs::bios()); };
    // 16400 is 16 KB plus a 16-byte header. It loads with CART at the front, while the loop below
    // expects the same size without that mark to be refused.
    std::vector<uint8_t> headed(16400, 0);
    std::copy_n("CART", 4, headed.begin());
    EXPECT_NO_THROW(makeAtari5200Core(headed, "headed.a52", good));
    for (size_t size : {size_t{16400}, size_t{0}, size_t{2048}, size_t{12288}, size_t{65536}}) {
        try {
            makeAtari5200Core(std::vector<uint8_t>(size, 0), "Game.a52", good);
            ADD_FAILURE() << size;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(std::string(e.what()), "Game.a52 is not an Atari 5200 cartridge (4, 8, 16, 32 or 40 KB).");
        }
    }
}

TEST(Atari5200Machine, CartridgeBoardsMapTheirWindows) {
    std::vector<uint8_t> bios(2048, 0xEA);
    std::vector<uint8_t> small(4096);
    // 4 KB must repeat through all eight 4 KB steps from 0x4000 to 0xBFFF; offset 0x123 holds 291
    // * 7 + 3 = 2040, cut to 0xF8.
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 7 + 3);
    Atari5200Machine plain(small, bios);
    for (uint16_t a = 0x4000; a < 0xC000; a += 0x1000) EXPECT_EQ(plain.peek(static_cast<uint16_t>(a + 0x123)), small[0x123]);

    std::vector<uint8_t> bob(40960);
    // The high digit names the 4 KB block of the file and the low digit the offset's last four
    // bits, so a wrong bank shows in the value: 0x3FF7 holds 0x37.
    for (size_t i = 0; i < bob.size(); ++i) bob[i] = static_cast<uint8_t>((i >> 12) * 16 + (i & 15));
    Atari5200Machine bb(bob, bios);
    ASSERT_EQ(bb.board, Atari5200Board::bountyBob);
    // The read that selects bank 1 already returns bank 1's byte, 0x37; bank 0 would have given
    // 0x27. The first window's banks start at 0x2000 in the file, the second's at 0x6000.
    EXPECT_EQ(bb.read(0x4FF7), bob[0x2000 + 0x1000 + 0xFF7]);
    EXPECT_EQ(bb.banks[0], 1);
    bb.write(0x5FF9, 0);
    EXPECT_EQ(bb.banks[1], 3);
    EXPECT_EQ(bb.peek(0x5010), bob[0x6000 + 0x3000 + 0x010]);
    EXPECT_EQ(bb.peek(0x4FF6), bob[0x3FF6]);  // ANTIC's reads switch nothing
    EXPECT_EQ(bb.banks[0], 1);
    EXPECT_EQ(bb.peek(0x6800), 0xFF);
    EXPECT_EQ(bb.peek(0xA123), bob[0x0123]);

    std::vector<uint8_t> two(16384);
    for (size_t i = 0; i < two.size(); ++i) two[i] = static_cast<uint8_t>(i >> 8);
    // 16 KB alone does not tell the two boards apart: an image of that size filled with 1 is
    // expected to be plain below. The checksum is forced after filling, since later edits would
    // change it.
    vantile::testing::forceCRC(two, 100, 0x4019ECEC);
    Atari5200Machine chips(two, bios);
    ASSERT_EQ(chips.board, Atari5200Board::twoChips);
    // Bytes hold their page number, so these two expect 0x02 and 0x22: the first 8 KB answers at
    // 0x6200 and the second at 0xA200.
    EXPECT_EQ(chips.peek(0x6200), two[0x0200]);
    EXPECT_EQ(chips.peek(0xA200), two[0x2200]);
    EXPECT_EQ(Atari5200Machine::boardFor(std::vector<uint8_t>(16384, 1)), Atari5200Board::plain);
}

TEST(Atari5200Machine, WSYNCResumesAtCycle103OfThisOrTheNextLine) {
    std::vector<uint8_t> rom(8192, 0xEA);
    struct Case { int cycle, line; };
    for (const Case& c : {Case{101, 50}, Case{102, 51}, Case{20, 50}}) {
        Atari5200Machine m(rom, std::vector<uint8_t>(2048, 0xEA));
        // Reads advance the machine's clock, so repeated reads of address 0 bring it to the exact
        // cycle without running the processor.
        m.powerOn();
        while (m.line != 50 || m.lineCycle != c.cycle) m.read(0x0000);
        m.write(0xD40A, 0);
        m.read(0x0000);  // the access after the one that resumes the processor
        EXPECT_EQ(m.line, c.line) << c.cycle;
        EXPECT_EQ(m.lineCycle, 104) << c.cycle;
    }
}

TEST(Atari5200Core, StandInBIOSStartsTheCartridgeWithInterrupts) {
    auto core = testCore();
    for (int f = 0; f < 10; ++f) core->runFrame();
    auto& m = core->machine();
    EXPECT_GE(m.ram[0x83], 10);                   // a VBI per frame
    EXPECT_EQ(m.ram[0x84], m.ram[0x83]);         // one DLI per frame
    EXPECT_EQ(m.ram[0x80], 114);                 // POT0 with the stick centred
    EXPECT_EQ(m.ram[0x81], 114);
    EXPECT_EQ(m.ram[0x85], 1);                   // TRIG0 up
    std::vector<int16_t> sound(2 * 16384);
    // readAudio counts stereo frames, so the buffer holds twice as many samples as the limit
    // passed here.
    int got = core->readAudio(sound.data(), 16384);
    EXPECT_GT(got, 11000);  // 15 frames of 800 samples
    int changes = 0;
    // Steps by two to compare a channel with itself; neighbouring samples belong to different
    // channels. Counting changes tells a tone from a constant level.
    for (int i = 2; i < 2 * got; i += 2) changes += sound[i] != sound[i - 2];
    EXPECT_GT(changes, 100);  // the tone plays
}

TEST(Atari5200Core, SticksAndKeypadReachPotsAndKBCODE) {
    auto core = testCore();
    auto& m = core->machine();
    // Digital directions go to the ends of the range around the centre of 114: left is 114 - 106 =
    // 8 and down is 114 + 106 = 220.
    core->setInput(0, 4 | 2);  // left and down on the digital pad
    core->runFrame();
    core->runFrame();
    EXPECT_EQ(m.ram[0x80], 8);
    EXPECT_EQ(m.ram[0x81], 220);
    // The digital directions are released first, so the pots below follow the analogue stick
    // alone.
    core->setInput(0, 0);
    core->setStick(0, 0.5, -0.25);
    core->runFrame();
    core->runFrame();
    EXPECT_EQ(m.ram[0x80], 167);  // 0.5 * 106 + 114
    EXPECT_EQ(m.ram[0x81], 88);   // -26.5 + 114, halves away from zero
    core->setStick(0, 0, 0);

    struct Key { uint32_t bit; int code; };
    for (const Key& k : {Key{keypad(1), 15}, Key{keypad(5), 10}, Key{keypad(0), 2}, Key{1u << 19, 3},
                         Key{1u << 20, 1}, Key{1u << 6, 12}, Key{1u << 7, 8}, Key{1u << 8, 4}}) {
        core->setInput(0, k.bit);
        core->runFrame();
        // The program stores the key code shifted up one with bit 0 set: key 5 has code 10 and
        // leaves 21.
        EXPECT_EQ(m.ram[0x82], 2 * k.code + 1) << k.code;
        // Released frames between keys make the next one a new press.
        core->setInput(0, 0);
        core->runFrame();
        core->runFrame();
    }
    // Only the controller CONSOL selects is scanned.
    m.ram[0x82] = 0;
    core->setInput(1, keypad(5));
    for (int f = 0; f < 3; ++f) core->runFrame();
    // Stored key values are odd, so the zero written above can only remain if no key was taken.
    EXPECT_EQ(m.ram[0x82], 0);
    core->setInput(1, 0);

    core->setInput(0, 1u << 4);
    core->runFrame();
    EXPECT_EQ(m.ram[0x85], 0);  // TRIG0 pressed
    const uint8_t breaks = m.ram[0x86];
    core->setInput(0, 1u << 5);  // upper button: the break interrupt and SKSTAT bit 3
    core->runFrame();
    EXPECT_GT(m.ram[0x86], breaks);
    // The bit is active low and is read while the button is still held.
    EXPECT_EQ(m.pokey.read(15) & 0x08, 0);
}

TEST(Atari5200Core, ScriptedSixHundredFramesGiveAFixedPicture) {
    // Both runs start from a fresh core and differ in input alone, so the last check proves that
    // the script reaches the picture.
    auto run = [](bool scripted) {
        auto core = testCore();
        for (int f = 0; f < 600; ++f) {
            if (scripted) core->setInput(0, script(f));
            core->runFrame();
        }
        // Set the variable to a path to look at the scripted picture; the hash is the same with or
        // without it.
        if (const char* path = std::getenv("ATARI5200_TEST_PNG"); path && scripted) {
            auto png = PNG::encode(core->framebuffer(), 384, 240);
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
        }
        return hash(core->framebuffer(), 384 * 240);
    };
    const uint64_t h = run(true);
    std::printf("5200 frame hash after 600 scripted frames: %016llx\n", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0x6dc18f80786f48b1ull);
    EXPECT_NE(h, run(false));
}

TEST(Atari5200Core, StatesReplayExactlyAndBadOnesChangeNothing) {
    auto core = testCore();
    for (int f = 0; f < 30; ++f) {
        core->setInput(0, script(f));
        core->runFrame();
    }
    const auto a = *core->saveState();
    // Continues the script at frame 30, where the state was taken, so both plays see the same
    // input. The second hash covers 4096 words, which is the 16 KB of RAM, and catches differences
    // that never reach the screen.
    auto play = [&] {
        for (int f = 30; f < 330; ++f) {
            core->setInput(0, script(f));
            core->runFrame();
        }
        return hash(core->framebuffer(), 384 * 240) ^ hash(reinterpret_cast<const uint32_t*>(core->machine().ram.data()), 4096);
    };
    const uint64_t h = play();
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(play(), h);

    // The reference for the refused loads below: saving again afterwards must give these exact
    // bytes.
    const auto now = *core->saveState();
    Atari5200Core other(std::vector<uint8_t>(8192, 0xEA), programs::bios(), "other.a52");
    EXPECT_FALSE(other.loadState(a));  // another cartridge

    // A pending WSYNC far beyond the next line, and a truncated state.
    auto far = a;
    // Finds the field by counting back from the end: one byte, four bytes, the blip data, whose
    // size is measured by saving it to a scratch writer, then the field's own eight bytes.
    // Anything saved after the field must be added to this sum.
    const size_t wsyncAt = a.size() - 1 - 4 - [&] {
        StateWriter w(1000);
        core->machine().blip.save(w);
        return w.data.size();
    }() - 8;
    far[wsyncAt + 3] = 0x10;
    auto cut = a;
    cut.resize(a.size() / 2);
    for (const auto* bad : {&far, &cut}) {
        EXPECT_FALSE(core->loadState(*bad));
        EXPECT_EQ(*core->saveState(), now);
    }
    auto none = a;  // the same field at -1 (no halt) is a sound state
    // Eight 0xFF bytes are -1 in two's complement, whatever the byte order.
    std::fill_n(none.begin() + static_cast<std::ptrdiff_t>(wsyncAt), 8, 0xFF);
    EXPECT_TRUE(core->loadState(none));
}
