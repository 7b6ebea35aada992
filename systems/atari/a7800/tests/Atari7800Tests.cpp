#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/atari/a7800/Atari7800Core.hpp"
#include "systems/atari/a7800/tests/Programs.hpp"

using namespace vantile;
using namespace vantile::atari7800;

namespace {

using namespace vantile::atari7800::testing;

uint64_t hash(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(Atari7800Core, DisplayListFrameDMAAndInterrupts) {
    Atari7800Core core(displayListProgram(), "dl.a78");
    EXPECT_EQ(core.machine().cart.board, Cartridge7800::Board::plain);
    EXPECT_FALSE(core.machine().cart.hasPokey);
    for (int f = 0; f < 3; ++f) core.runFrame();
    uint64_t h = hash(core.framebuffer(), 320 * 224);
    std::printf("7800 display-list frame hash: %016llx\n", static_cast<unsigned long long>(h));
    // One interrupt per frame.
    EXPECT_EQ(*core.achievementByte(0x2001), 3);
    auto& m = core.machine();
    // DMA per line: 16 + 8 + 4 x 3 (160A) + 10 + 4 x 3 (160B) = 58, + 6 on a zone's
    // last line, + 23 when the next zone carries the interrupt.
    EXPECT_EQ(m.dmaCycles[20], 58);
    EXPECT_EQ(m.dmaCycles[32], 64);
    EXPECT_EQ(m.dmaCycles[80], 58 + 23 - 0);
    EXPECT_EQ(m.dmaCycles[10], 0);
    std::printf("DMA clocks per line 16-40:");
    for (int l = 16; l <= 40; ++l) std::printf(" %d", m.dmaCycles[l]);
    std::printf("\n");
    // The objects show in the picture: 160A pixels at column 40 (x2 = 80 on screen).
    const uint32_t* fb = core.framebuffer();
    uint32_t bg = 0xFF000000u | Atari7800Palette::ntsc[0x0F];
    bool object = false;
    for (int x = 80; x < 112; ++x) object |= fb[20 * 320 + x] != bg;
    EXPECT_TRUE(object);
    EXPECT_EQ(fb[20 * 320 + 0], bg);
    // Determinism through a state.
    auto a = core.saveState();
    for (int f = 0; f < 300; ++f) core.runFrame();
    uint64_t h1 = hash(core.framebuffer(), 320 * 224) ^ *core.achievementByte(0x2000);
    ASSERT_TRUE(core.loadState(*a));
    for (int f = 0; f < 300; ++f) core.runFrame();
    EXPECT_EQ(hash(core.framebuffer(), 320 * 224) ^ *core.achievementByte(0x2000), h1);
}

TEST(Atari7800Core, PokeyToneInTheSound) {
    Atari7800Core core(displayListProgram(true), "pokey.a78");
    ASSERT_TRUE(core.machine().cart.hasPokey);
    for (int f = 0; f < 5; ++f) core.runFrame();
    std::vector<int16_t> buf(8192), mono;
    while (core.readAudio(buf.data(), 4096) > 0) {}
    for (int f = 0; f < 120; ++f) {
        core.runFrame();
        int n;
        while ((n = core.readAudio(buf.data(), 4096)) > 0)
            for (int i = 0; i < n; ++i) mono.push_back(buf[2 * i]);
    }
    int rising = 0;
    for (size_t i = 1; i < mono.size(); ++i) rising += mono[i - 1] < 0 && mono[i] >= 0;
    double measured = rising / (mono.size() / 48000.0);
    double cpu = 454.0 / 4.0 * 263.0 * 59.95787340245557;
    double expected = cpu / 28.0 / 32.0 / 2.0;
    EXPECT_NEAR(measured, expected, expected * 0.01);
    std::printf("POKEY tone: %.1f Hz measured, %.1f Hz expected\n", measured, expected);
    // A state of a POKEY game round-trips.
    auto s = core.saveState();
    EXPECT_TRUE(core.loadState(*s));
}

TEST(Atari7800Core, SizesAndBadStates) {
    struct Case {
        size_t size;
        bool ok;
    };
    for (const Case& c : {Case{4095, false}, Case{4096, true}, Case{262272, true}, Case{262273, false}}) {
        std::vector<uint8_t> rom(c.size, 0);
        try {
            Atari7800Core core(rom, "x.a78");
            EXPECT_TRUE(c.ok) << c.size;
        } catch (const EmulatorError& e) {
            EXPECT_FALSE(c.ok) << c.size;
            EXPECT_EQ(e.description(), std::string("x.a78 is too ") + (c.size < 4096 ? "small" : "large") +
                                           " to be an Atari 7800 cartridge.");
        }
    }
    Atari7800Core core(displayListProgram(), "dl.a78");
    core.runFrame();
    auto good = *core.saveState();
    // The tail: line, lineCycle, dmaDone, stall, waitForLine.
    auto patch = [&](size_t fromEnd, int64_t value) {
        auto s = good;
        size_t at = s.size() - fromEnd;
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        return core.loadState(s);
    };
    EXPECT_FALSE(patch(1 + 8 + 1 + 8 + 8, -1));    // line
    EXPECT_FALSE(patch(1 + 8 + 1 + 8 + 8, 263));
    EXPECT_FALSE(patch(8 + 1, 115));                   // stall
    EXPECT_FALSE(patch(8 + 1, -5));
    EXPECT_TRUE(patch(8 + 1, 114));
    ASSERT_TRUE(core.loadState(good));
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(core.loadState(longer));
    EXPECT_EQ(*core.saveState(), good);
}

TEST(Cartridge7800, Boards) {
    Cartridge7800 plain48(std::vector<uint8_t>(49152, 1));
    EXPECT_EQ(plain48.board, Cartridge7800::Board::plain);
    EXPECT_EQ(plain48.read(0x4000), 1);
    Cartridge7800 plain32(std::vector<uint8_t>(32768, 1));
    EXPECT_EQ(plain32.read(0x4000), 0xFF);
    std::vector<uint8_t> big(131072);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i / 16384);
    Cartridge7800 sg(big);
    EXPECT_EQ(sg.board, Cartridge7800::Board::superGame);
    EXPECT_EQ(sg.bankMask, 7);
    EXPECT_EQ(sg.read(0x4000), 6);
    EXPECT_EQ(sg.read(0xC000), 7);
    sg.write(0x8000, 0x0B);
    EXPECT_EQ(sg.read(0x8000), 3);
    EXPECT_FALSE(sg.ramByte(0));
    std::vector<uint8_t> nine(147456);
    for (size_t i = 0; i < nine.size(); ++i) nine[i] = static_cast<uint8_t>(i / 16384);
    Cartridge7800 s9(nine);
    EXPECT_EQ(s9.board, Cartridge7800::Board::superGame9);
    EXPECT_EQ(s9.read(0x4000), 0);
    EXPECT_EQ(s9.read(0xC000), 8);
    s9.write(0x8000, 2);
    EXPECT_EQ(s9.read(0x8000), 3);
    std::vector<uint8_t> headed(131200, 0);
    std::memcpy(headed.data() + 1, "ATARI7800", 9);
    EXPECT_EQ(Cartridge7800(headed).rom.size(), 131072u);
    Cartridge7800 small(std::vector<uint8_t>(4096, 9));
    EXPECT_EQ(small.read(0xF000), 9);
    EXPECT_EQ(small.read(0xE000), 0xFF);
}

// The TIA input ports: either joystick button reads as the one fire button at 0xC until
// the program drives port B bit 2 low; the two buttons always read at 0x8 and 0x9.
TEST(Atari7800Machine, ButtonPortsAndConsoleSwitches) {
    Atari7800Machine m(std::vector<uint8_t>(16384, 0xEA));
    struct Case {
        uint32_t pad0;
        bool twoButton;
        uint8_t p8, p9, pC;
    };
    const Case cases[] = {
        {0, false, 0, 0, 0x80},        {16, false, 0, 0x80, 0},        {32, false, 0x80, 0, 0},
        {16 | 32, false, 0x80, 0x80, 0}, {16, true, 0, 0x80, 0x80},    {32, true, 0x80, 0, 0x80},
    };
    for (const auto& c : cases) {
        m.riot.write(3, c.twoButton ? 0x04 : 0x00);  // port B direction: bit 2 driven
        m.riot.write(2, 0x00);                       // driven low
        m.pads = {c.pad0, 0};
        m.updateInputs();
        EXPECT_EQ(m.read(0x08), c.p8) << c.pad0 << " " << c.twoButton;
        EXPECT_EQ(m.read(0x09), c.p9) << c.pad0 << " " << c.twoButton;
        EXPECT_EQ(m.read(0x0C), c.pC) << c.pad0 << " " << c.twoButton;
        EXPECT_EQ(m.read(0x10C), c.pC) << "mirror at 0x100";
        EXPECT_EQ(m.read(0x0D), 0x80) << "joystick 1 holds nothing";
    }
    EXPECT_EQ(m.read(0x0E), 0xFF);
    EXPECT_EQ(m.read(0x03), 0x00);
    m.riot.write(3, 0);
    m.pads = {1 | 8, 2 | 4};  // up+right, down+left
    m.console = 1 | 2;        // pause, reset
    m.updateInputs();
    EXPECT_EQ(m.riot.portAInput, static_cast<uint8_t>(~(0x10 | 0x80 | 0x02 | 0x04)));
    EXPECT_EQ(m.riot.portBInput, static_cast<uint8_t>(~(0x01 | 0x08)));
}

// Lines of 113.5 cycles alternate 114 and 113; MARIA's VBLANK bit covers lines 258-15;
// WSYNC holds to the line's end, except when the line ends in the write itself.
TEST(Atari7800Machine, LineLengthsVBlankAndWSync) {
    Atari7800Machine m(std::vector<uint8_t>(16384, 0xEA));
    // Run to the start of a line with DMA off (after power-on) by single reads.
    auto cycleToLineStart = [&] {
        const int64_t l = m.line;
        while (m.line == l) m.read(0x1800);
    };
    cycleToLineStart();
    std::vector<int> lengths;
    for (int n = 0; n < 6; ++n) {
        const int64_t l = m.line;
        int c = 0;
        while (m.line == l) {
            m.read(0x1800);
            ++c;
        }
        lengths.push_back(c);
    }
    for (size_t i = 1; i < lengths.size(); ++i) {
        EXPECT_EQ(lengths[i] + lengths[i - 1], 227);
        EXPECT_TRUE(lengths[i] == 113 || lengths[i] == 114);
    }
    // VBLANK per line over a whole frame, read in each line's middle.
    while (m.line != 0) cycleToLineStart();
    for (int line = 0; line < 263; ++line) {
        for (int i = 0; i < 50; ++i) m.read(0x1800);
        EXPECT_EQ(m.read(0x28), (line >= 16 && line <= 257) ? 0 : 0x80) << "line " << line;
        cycleToLineStart();
    }
    // WSYNC in mid-line ends the line; in the line's last cycle it holds nothing more.
    for (int i = 0; i < 40; ++i) m.read(0x1800);
    int64_t l = m.line;
    m.write(0x24, 0);
    EXPECT_EQ(m.line, l + 1);
    EXPECT_LT(m.lineCycle, 4);
    while (m.lineCycle < Atari7800Machine::lineClocks - 4) m.read(0x1800);
    l = m.line;
    m.write(0x24, 0);
    EXPECT_EQ(m.line, l + 1);
    EXPECT_LT(m.lineCycle, 4);
    m.read(0x1800);
    EXPECT_EQ(m.line, l + 1) << "the next line is not held";
}

// With a POKEY the processor reaches it at 0x4000-0x7FFF, while MARIA reads the
// cartridge there; a state of another game is refused before the machine is touched.
TEST(Atari7800Core, PokeyWindowAndForeignStates) {
    Atari7800Core pokeyCore(displayListProgram(true), "pokey.a78");
    auto& m = pokeyCore.machine();
    ASSERT_TRUE(m.pokey);
    const uint8_t viaCart = m.cart.read(0x4000);
    EXPECT_EQ(m.dmaRead(0x4000), viaCart);
    m.write(0x4008, 0x55);
    EXPECT_EQ(m.pokey->audctl, 0x55) << "the processor's write reaches AUDCTL";
    m.write(0x7FF8, 0x0F);
    EXPECT_EQ(m.pokey->audctl, 0x0F) << "and its mirrors up to 0x7FFF";
    EXPECT_EQ(m.dmaRead(0x4008), m.cart.read(0x4008));

    Atari7800Core core(displayListProgram(), "dl.a78");
    core.runFrame();
    const auto before = *core.saveState();
    pokeyCore.runFrame();
    EXPECT_FALSE(core.loadState(*pokeyCore.saveState()));
    EXPECT_EQ(*core.saveState(), before);
}

// Boards known by checksum: the checksum is that of the image as stored, before an
// Activision image's halves are put back in order.
TEST(Cartridge7800, BoardsByChecksum) {
    auto image = [](size_t size, uint32_t crc) {
        std::vector<uint8_t> img(size);
        for (size_t i = 0; i < size; ++i) img[i] = static_cast<uint8_t>((i >> 8) ^ (i >> 13) * 7);
        forceCRC(img, 0x100, crc);
        return img;
    };
    struct Case {
        uint32_t crc;
        size_t size;
        Cartridge7800::Board board;
        bool pokey;
    };
    const Case cases[] = {
        {0x3B1F2F47, 131072, Cartridge7800::Board::superGameRAM, false},
        {0x4407BA04, 131072, Cartridge7800::Board::superGameRAM, false},
        {0x63D1C7C1, 65536, Cartridge7800::Board::absolute, false},
        {0xF20773D5, 131072, Cartridge7800::Board::activision, false},
        {0x9A74FBF2, 49152, Cartridge7800::Board::mirrorRAM, false},
        {0xA4C4808B, 49152, Cartridge7800::Board::plain, true},
        {0xCD1A98C5, 131072, Cartridge7800::Board::superGame, true},
    };
    for (const auto& c : cases) {
        Cartridge7800 cart(image(c.size, c.crc));
        EXPECT_EQ(cart.board, c.board) << std::hex << c.crc;
        EXPECT_EQ(cart.hasPokey, c.pokey) << std::hex << c.crc;
    }
    {
        const auto stored = image(131072, 0xAA265865);
        Cartridge7800 cart(stored);
        ASSERT_EQ(cart.board, Cartridge7800::Board::activision);
        EXPECT_EQ(cart.rom[0], stored[0x2000]);
        EXPECT_EQ(cart.rom[0x2000], stored[0]);
        EXPECT_EQ(cart.read(0x4000), stored[0x1A000]);
        EXPECT_EQ(cart.read(0xE000), stored[0x1C000]);
        cart.write(0xE003, 0);  // the address selects bank 3
        EXPECT_EQ(cart.read(0xC000), stored[3 * 0x4000 + 0x2000]);
        EXPECT_FALSE(cart.ramByte(0));
    }
    {
        const auto stored = image(65536, 0x63D1C7C1);
        Cartridge7800 cart(stored);
        cart.write(0x8000, 2);
        EXPECT_EQ(cart.read(0x4000), stored[0x4000]);
        cart.write(0x8000, 0);  // neither bit: no change
        cart.write(0x8001, 1);  // not the register
        EXPECT_EQ(cart.read(0x4000), stored[0x4000]);
        cart.write(0x8000, 3);
        EXPECT_EQ(cart.read(0x4000), stored[0]);
        EXPECT_EQ(cart.read(0x9234), stored[0x9234]);
    }
    {
        Cartridge7800 cart(image(49152, 0x9A74FBF2));
        cart.write(0x4100, 0x42);  // address bit 8 is not wired
        EXPECT_EQ(cart.read(0x4000), 0x42);
        EXPECT_EQ(cart.ramByte(0x100), std::optional<uint8_t>(0x42));
        cart.reset();
        EXPECT_EQ(cart.read(0x4000), 0);
    }
    {
        const auto stored = image(131072, 0x65AE616E);
        Cartridge7800 cart(stored);
        cart.write(0x4005, 7);
        EXPECT_EQ(cart.read(0x4005), 7);
        EXPECT_EQ(cart.ramByte(0x4005), std::optional<uint8_t>(7));
        cart.write(0x8000, 0x0A);
        EXPECT_EQ(cart.read(0x8000), stored[2 * 0x4000]);
        EXPECT_EQ(cart.read(0xC000), stored[7 * 0x4000]);
    }
}

// A line whose DMA costs 426 clocks or more holds the processor to the end of that line
// rather than for a counted stall that would run into the next one.
TEST(Atari7800Machine, LongDMAHoldsToTheLineEnd) {
    Atari7800Machine m(std::vector<uint8_t>(16384, 0xEA));
    for (int zone = 0; zone < 20; ++zone) {  // zones of 16 lines, all on one display list
        m.ramA[zone * 3] = 0x0F;
        m.ramA[zone * 3 + 1] = 0x19;
        m.ramA[zone * 3 + 2] = 0x00;
    }
    for (int k = 0; k < 6; ++k) {  // six objects of 31 bytes: more than a line holds
        m.ramA[0x100 + 4 * k] = 0x00;
        m.ramA[0x100 + 4 * k + 1] = 0x01;
        m.ramA[0x100 + 4 * k + 2] = 0x20;
        m.ramA[0x100 + 4 * k + 3] = static_cast<uint8_t>(k * 8);
    }
    m.maria.write(0x0C, 0x18);
    m.maria.write(0x10, 0x00);
    m.maria.write(0x1C, 0x40);
    while (m.line != 30) m.read(0x1800);
    while (m.line == 30) m.read(0x1800);
    EXPECT_GE(m.dmaCycles[30], 426);
    EXPECT_LT(m.lineCycle, 4) << "the hold ends with the line";
    EXPECT_EQ(m.line, 31);
}

namespace {

// A headered image of `size` bytes whose header declares `type` and the ports, or one
// whose header is not valid (no size of its own, no closing text).
std::vector<uint8_t> headered(size_t size, unsigned type, uint8_t port0 = 1, uint8_t port1 = 1, bool valid = true) {
    std::vector<uint8_t> file(128 + size, 0xEA);
    std::fill(file.begin(), file.begin() + 128, 0);
    std::memcpy(file.data() + 1, "ATARI7800", 9);
    if (valid) {
        for (int i = 0; i < 4; ++i) file[49 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        std::memcpy(file.data() + 100, "ACTUAL CART DATA STARTS HERE", 28);
    }
    file[53] = static_cast<uint8_t>(type >> 8);
    file[54] = static_cast<uint8_t>(type);
    file[55] = port0;
    file[56] = port1;
    return file;
}

std::vector<uint8_t> testCart(const char* name) {
    std::ifstream in(std::string(VANTILE_A7800_TESTCARTS) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The header's cartridge type bits wire the cartridge; an image without a valid header,
// or whose header declares none, keeps the checksum table and the size rules.
TEST(Cartridge7800, HeaderDeclaresTheWiring) {
    using B = Cartridge7800::Board;
    struct Case {
        size_t size;
        unsigned type;
        B board;
        bool pokey;
        int pokeyBase;
    };
    const Case cases[] = {
        {32768, 0x0001, B::plain, true, 0x4000},         {131072, 0x0001, B::superGame, true, 0x4000},
        {32768, 0x0040, B::plain, true, 0x0450},         {32768, 0x0400, B::plain, true, 0x0440},
        {32768, 0x0004, B::plainRAM, false, 0x4000},     {131072, 0x0002, B::superGame, false, 0x4000},
        {131072, 0x0006, B::superGameRAM, false, 0x4000}, {147456, 0x000A, B::superGame9, false, 0x4000},
        {131072, 0x0012, B::superGame, false, 0x4000},   {131072, 0x0046, B::superGameRAM, true, 0x0450},
        {49152, 0x0080, B::mirrorRAM, false, 0x4000},    {65536, 0x0200, B::absolute, false, 0x4000},
        {131072, 0x0100, B::activision, false, 0x4000},
    };
    for (const auto& c : cases) {
        Cartridge7800 cart(headered(c.size, c.type, 5, 0));
        EXPECT_TRUE(cart.declared) << std::hex << c.type;
        EXPECT_EQ(cart.board, c.board) << std::hex << c.type;
        EXPECT_EQ(cart.hasPokey, c.pokey) << std::hex << c.type;
        if (c.pokey) EXPECT_EQ(cart.pokeyBase, c.pokeyBase) << std::hex << c.type;
        EXPECT_EQ(cart.controllers[0], Cartridge7800::k2600Joystick);
        EXPECT_EQ(cart.controllers[1], Cartridge7800::kNoController);
        EXPECT_EQ(cart.rom.size(), c.size);
    }
    // Cartridge RAM in a flat image: $4000-$7FFF reads back, the ROM above is untouched.
    Cartridge7800 ram(headered(32768, 0x0004));
    ram.write(0x4123, 0x5A);
    EXPECT_EQ(ram.read(0x4123), 0x5A);
    EXPECT_EQ(ram.ramByte(0x123), 0x5A);
    EXPECT_EQ(ram.read(0x8000), 0xEA);
    // An invalid header: neither its bits nor its controllers are taken.
    Cartridge7800 invalid(headered(131072, 0x0046, 5, 0, false));
    EXPECT_FALSE(invalid.declared);
    EXPECT_EQ(invalid.board, B::superGame);
    EXPECT_FALSE(invalid.hasPokey);
    EXPECT_EQ(invalid.controllers[0], Cartridge7800::kProLineJoystick);
    // A known checksum decides without a header, behind an invalid one, and behind a valid
    // one that declares nothing (type 0; no controller in either port is none declared).
    for (bool valid : {false, true}) {
        auto known = headered(131072, 0, 0, 0, valid);
        std::vector<uint8_t> image(known.begin() + 128, known.end());
        forceCRC(image, 0x100, 0x3B1F2F47);
        std::copy(image.begin(), image.end(), known.begin() + 128);
        Cartridge7800 cart(known);
        EXPECT_FALSE(cart.declared);
        EXPECT_EQ(cart.board, B::superGameRAM);
        EXPECT_EQ(cart.controllers[1], Cartridge7800::kProLineJoystick);
        EXPECT_EQ(Cartridge7800(image).board, B::superGameRAM);
    }
}

// Own cartridges that declare their hardware and use it: a SuperGame board's RAM at
// $4000, its banks and a POKEY at $0450; without the header the same image is a plain
// SuperGame board by its size, no RAM and no POKEY.
TEST(Atari7800Core, DeclaredSuperGameRAMBanksAndPokey) {
    const auto file = testCart("supergame.a78");
    ASSERT_EQ(file.size(), 128u + 131072u) << "test cartridge not built";
    Atari7800Core core(file, "supergame.a78");
    ASSERT_EQ(core.machine().cart.board, Cartridge7800::Board::superGameRAM);
    for (int f = 0; f < 3; ++f) core.runFrame();
    const auto& ramB = core.machine().ramB;
    ASSERT_EQ(ramB[0x20], 0x55);
    EXPECT_EQ(ramB[0x00], 0) << "RAM bytes that did not read back";
    for (int bank = 0; bank < 7; ++bank) EXPECT_EQ(ramB[1 + bank], bank);
    EXPECT_EQ(core.achievementByte(0x4000), 0x5A);
    const std::set<uint8_t> random(ramB.begin() + 0x10, ramB.begin() + 0x18);
    EXPECT_GE(random.size(), 4u) << "POKEY RANDOM at $045A";

    Atari7800Core bare(std::vector<uint8_t>(file.begin() + 128, file.end()), "supergame.bin");
    EXPECT_EQ(bare.machine().cart.board, Cartridge7800::Board::superGame);
    EXPECT_FALSE(bare.machine().cart.hasPokey);
    for (int f = 0; f < 3; ++f) bare.runFrame();
    ASSERT_EQ(bare.machine().ramB[0x20], 0x55);
    EXPECT_NE(bare.machine().ramB[0x00], 0);
    EXPECT_EQ(std::set<uint8_t>(bare.machine().ramB.begin() + 0x10, bare.machine().ramB.begin() + 0x18).size(), 1u);
}

// A POKEY at $4000 that plays and answers RANDOM, and the declared controllers: a 2600
// joystick's one button on INPT4 in two-button mode and nothing on INPT0; an empty right
// port. The same program declaring two-button joysticks reads them as the console's own.
TEST(Atari7800Core, DeclaredPokeyAt4000AndControllers) {
    auto file = testCart("pokey4000.a78");
    ASSERT_EQ(file.size(), 128u + 32768u) << "test cartridge not built";
    Atari7800Core core(file, "pokey4000.a78");
    ASSERT_TRUE(core.machine().cart.hasPokey);
    core.setInput(0, 48);
    core.setInput(1, 48);
    std::vector<int16_t> buf(8192);
    int loud = 0;
    for (int f = 0; f < 30; ++f) {
        core.runFrame();
        int n;
        while ((n = core.readAudio(buf.data(), 4096)) > 0)
            for (int i = 0; i < n; ++i) loud += std::abs(buf[2 * i]) > 1000;
    }
    const auto& ramB = core.machine().ramB;
    ASSERT_EQ(ramB[0x20], 0x55);
    EXPECT_GE(std::set<uint8_t>(ramB.begin() + 0x10, ramB.begin() + 0x18).size(), 4u) << "POKEY RANDOM at $400A";
    EXPECT_GT(loud, 1000) << "the POKEY's tone";
    EXPECT_EQ(ramB[0x30] & 0x80, 0) << "INPT0: a 2600 joystick has no second line";
    EXPECT_EQ(ramB[0x31] & 0x80, 0) << "INPT4: its button";
    EXPECT_EQ(ramB[0x32] & 0x80, 0x80) << "INPT5: the right port is empty";

    file[55] = file[56] = Cartridge7800::kProLineJoystick;
    Atari7800Core proLine(file, "pokey4000.a78");
    proLine.setInput(0, 48);
    proLine.setInput(1, 48);
    for (int f = 0; f < 3; ++f) proLine.runFrame();
    EXPECT_EQ(proLine.machine().ramB[0x30] & 0x80, 0x80);
    EXPECT_EQ(proLine.machine().ramB[0x31] & 0x80, 0x80);
    EXPECT_EQ(proLine.machine().ramB[0x32] & 0x80, 0x80);
}
