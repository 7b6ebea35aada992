// The VIC-20 board: the memory map with its open bus, expansions and cartridge blocks,
// the adapters' decode and ports, RESTORE and states.
#include <gtest/gtest.h>

#include <vector>

#include "systems/commodore/vic20/VIC20.hpp"

using namespace vantile;
using namespace vantile::vic20;

namespace {

// A KERNAL that loops at $E000 and counts NMIs at $10.
std::vector<uint8_t> loopKernal() {
    std::vector<uint8_t> k(8192, 0xEA);
    // The NMI handler starts at $E003, right after the three-byte jump, and the vector at $FFFA
    // points there. It acknowledges nothing at the adapter, so one held request adds one to $10.
    const uint8_t code[] = {0x4C, 0x00, 0xE0, 0xE6, 0x10, 0x40};  // jmp $E000; nmi: inc $10, rti
    std::copy(std::begin(code), std::end(code), k.begin());
    k[0x1FFA] = 0x03;
    k[0x1FFB] = 0xE0;
    k[0x1FFC] = 0x00;
    k[0x1FFD] = 0xE0;
    k[0x1FFE] = 0x00;
    k[0x1FFF] = 0xE0;
    return k;
}

std::unique_ptr<VIC20> board(Expansion e = {}, std::unique_ptr<cbm::Datassette> tape = nullptr) {
    std::vector<uint8_t> basic(8192, 0xBA), chars(4096);
    // The product is cut to 8 bits, so neighbouring bytes differ: characters[0x10] is 0x30. A read
    // from a wrong offset then shows up.
    for (size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<uint8_t>(i * 3);
    auto m = std::make_unique<VIC20>(MOS656x::Model::pal6561, basic, loopKernal(), chars, e, std::move(tape));
    m->powerOn();
    return m;
}

}  // namespace

// Bytes alternate between 0xFF and 0x00, and the order flips every 64 bytes: 0 and 65 hold 0xFF, 1
// and 64 hold 0x00, and 129 is back in the first order.
TEST(VIC20, PowerOnPatterns) {
    auto m = board();
    EXPECT_EQ(m->ram[0], 0xFF);
    EXPECT_EQ(m->ram[1], 0x00);
    EXPECT_EQ(m->ram[64], 0x00);
    EXPECT_EQ(m->ram[65], 0xFF);
    EXPECT_EQ(m->ram[129], 0x00);
    EXPECT_EQ(m->colourRAM[3], 5);
}

TEST(VIC20, MemoryMapTable) {
    Expansion none, all{true, true, true, true, true};
    struct Case {
        const char* what;
        Expansion e;
        uint16_t address;
        bool keepsWrite;
    };
    const Case cases[] = {
        {"built-in RAM", none, 0x0300, true},   {"no 3K", none, 0x0400, false},
        {"3K", all, 0x0FFF, true},              {"built-in at $1000", none, 0x1000, true},
        {"no block 1", none, 0x2000, false},    {"block 1", all, 0x3FFF, true},
        {"block 3", all, 0x6000, true},         {"character ROM", all, 0x8000, false},
        {"no block 5", none, 0xA000, false},    {"block 5", all, 0xBFFF, true},
        {"BASIC", all, 0xC000, false},          {"KERNAL", all, 0xE000, false},
        {"unconnected", all, 0x9800, false},
    };
    for (const auto& c : cases) {
        auto m = board(c.e);
        // A known last fetch makes open bus recognisable: where no RAM answers below $8000, the
        // read must give 0x5C.
        m->vic.lastFetch = 0x5C;
        uint8_t before = m->peek(c.address);
        // XOR with 0x33 always gives a value other than the one just read, so a write that is kept
        // can't be mistaken for an unchanged byte.
        m->poke(c.address, static_cast<uint8_t>(before ^ 0x33));
        EXPECT_EQ(m->peek(c.address) == (before ^ 0x33), c.keepsWrite) << c.what;
        if (!c.keepsWrite && c.address < 0x8000) {
            EXPECT_EQ(m->peek(c.address), 0x5C) << c.what << ": open bus";
        }
    }
    auto m = board();
    m->vic.lastFetch = 0xA7;
    // The VIC's own addresses differ from the CPU's: 0x2000-0x3FFF reach $0000-$1FFF, and
    // 0x0000-0x1FFF reach $8000-$9FFF. So 0x2400 is $0400, 0x3E00 is $1E00 and 0x1405 is colour
    // RAM at $9405.
    EXPECT_EQ(m->vicRead(0x2400), 0xA7) << "the VIC sees open bus without 3K";
    EXPECT_EQ(m->vicRead(0x3E00), m->ram[0x1E00]);
    EXPECT_EQ(m->vicRead(0x0010), m->characters[0x10]);
    EXPECT_EQ(m->vicRead(0x1400 + 5), m->colourRAM[5]);
    EXPECT_EQ(m->vicRead(0x1000), 0xA7);
    // Colour RAM keeps 4 bits; the upper nibble is the VIC's last fetch.
    m->poke(0x9405, 0xFE);
    // Of 0xFE only the low nibble 0x0E is stored. The read joins it with the upper nibble of the
    // last fetch 0xA7, which gives 0xAE.
    EXPECT_EQ(m->colourRAM[5], 0x0E);
    EXPECT_EQ(m->peek(0x9405), 0xAE);
    EXPECT_EQ(m->peek(0x9805), 0xA7);
    // VIC registers repeat every 16 bytes.
    m->poke(0x903F, 0x1B);
    EXPECT_EQ(m->vic.registers[15], 0x1B);
    EXPECT_EQ(m->peek(0x900F), 0x1B);
    // load() leaves I/O and ROM alone.
    m->load(std::vector<uint8_t>(0x3000, 0x11), 0x7000);
    // The 0x3000 bytes span $7000-$9FFF, so $7FFF is the last address that takes them and $8000
    // the first that doesn't.
    EXPECT_EQ(m->ram[0x7FFF], 0x11);
    EXPECT_NE(m->ram[0x8000], 0x11);
    EXPECT_NE(m->ram[0x9FFF], 0x11);
}

TEST(VIC20, CartridgeBlocksHideRAM) {
    auto m = board(Expansion{false, true, false, false, true});
    m->placeCartridge(0xA000, std::vector<uint8_t>(100, 0x77));
    EXPECT_EQ(m->peek(0xA000), 0x77);
    // $A064 is $A000 + 100, the first byte after the 100 given ones.
    EXPECT_EQ(m->peek(0xA064), 0xFF) << "the rest of a new block is 0xFF";
    m->poke(0xA000, 0x12);
    EXPECT_EQ(m->peek(0xA000), 0x77);
    EXPECT_NE(m->ram[0xA000], 0x12);
    // A part running past block 3 stops at block 4.
    m->placeCartridge(0x7000, std::vector<uint8_t>(0x3000, 0x66));
    EXPECT_EQ(m->peek(0x7FFF), 0x66);
    // Blocks are 8K, so index 4 starts at $8000. The part would run to $9FFF, yet only its first
    // 0x1000 bytes are placed, and the start of block 3, which it doesn't cover, reads 0xFF.
    EXPECT_FALSE(m->cartridge[4]);
    EXPECT_EQ(m->peek(0x6000), 0xFF);
}

TEST(VIC20, AdapterDecodeAndPorts) {
    auto m = board();
    // $9130 selects both adapters for a write; a read comes from VIA 1.
    m->poke(0x9133, 0x5A);
    // Address bit 4 selects VIA 1 and bit 5 selects VIA 2; the low four bits pick the register,
    // here 3, the direction of port A. $9133 has both bits set, $9123 only the second, $9100
    // neither.
    EXPECT_EQ(m->via1.ddra(), 0x5A);
    EXPECT_EQ(m->via2.ddra(), 0x5A);
    m->poke(0x9123, 0x00);
    EXPECT_EQ(m->peek(0x9133), 0x5A);
    m->vic.lastFetch = 0x3C;
    EXPECT_EQ(m->peek(0x9100), 0x3C) << "neither adapter";
    m->poke(0x9113, 0x00);
    // Joystick: right on VIA 2 port B bit 7, the rest on VIA 1 port A.
    struct Case {
        uint8_t pad;
        uint8_t via1Low, via2Low;
    };
    // Bit 7 of VIA 2 port B becomes an input so that the joystick can pull it, while the other
    // bits stay outputs.
    m->poke(0x9122, 0x7F);
    for (auto c : {Case{1, 0x04, 0}, Case{2, 0x08, 0}, Case{4, 0x10, 0}, Case{16, 0x20, 0}, Case{8, 0, 0x80}}) {
        m->padJoystick = c.pad;
        // Pressed switches read as 0, so the inverted port shows them as 1: pad value 4 clears bit
        // 4 and gives 0x10. VIA 1 port A was made all inputs above, otherwise its latch would be
        // read instead of the pins.
        EXPECT_EQ(static_cast<uint8_t>(~m->peek(0x911F)), c.via1Low) << int(c.pad);
        EXPECT_EQ(static_cast<uint8_t>(~m->peek(0x9120) & 0x80), c.via2Low) << int(c.pad);
    }
    m->padJoystick = 0;
    // Keyboard: A is column 1, row 2 of the matrix; drive column 1 low and row 2 reads low.
    m->poke(0x9122, 0xFF);
    m->poke(0x9120, static_cast<uint8_t>(~(1 << 1)));
    m->keyboard.pressed[static_cast<size_t>(cbm::CBMKey::a)] = true;
    auto pos = cbm::vic20Table()[static_cast<size_t>(cbm::CBMKey::a)];
    // Port B drives the columns and port A, still all inputs since the write to $9123, returns the
    // rows. The position comes from the same table the board's keys are laid out in.
    m->poke(0x9120, static_cast<uint8_t>(~(1 << pos.column)));
    EXPECT_EQ(m->peek(0x912F), static_cast<uint8_t>(~(1 << pos.row)));
    // With no column driven low, the held key can't pull its row down.
    m->poke(0x9120, 0xFF);
    EXPECT_EQ(m->peek(0x912F), 0xFF);
}

TEST(VIC20, RestoreIsANonMaskableInterrupt) {
    auto m = board();
    m->runFrame();
    // Bit 7 of the value means set and bit 1 names CA1, so 0x82 enables that one source.
    m->poke(0x911E, 0x82);  // VIA 1: CA1 interrupt on
    uint8_t before = m->ram[0x10];
    m->keyboard.restore = true;
    m->runFrame();
    EXPECT_TRUE(m->via1.ifr() & 0x02);
    m->runFrame();
    // The CA1 flag stays set, but an NMI is taken on the edge of its line, so the count rises by
    // exactly one. The cast lets a power-on byte of 0xFF wrap to 0.
    EXPECT_EQ(m->ram[0x10], static_cast<uint8_t>(before + 1));
    // Without the interrupt enabled nothing happens.
    auto quiet = board();
    quiet->runFrame();
    uint8_t q = quiet->ram[0x10];
    quiet->keyboard.restore = true;
    quiet->runFrame();
    quiet->runFrame();
    EXPECT_EQ(quiet->ram[0x10], q);
}

TEST(VIC20, StateRoundTripAndRefusal) {
    auto m = board(Expansion{true, false, false, false, false});
    for (int i = 0; i < 3; ++i) m->runFrame();
    m->padJoystick = 5;
    StateWriter w;
    m->save(w);
    // The receiving board has the same expansions but has run no frame, so what matches afterwards
    // comes from the state.
    auto other = board(Expansion{true, false, false, false, false});
    StateReader r(w.data);
    other->load(r);
    ASSERT_FALSE(r.failed());
    // Both boards run one more frame before the comparison, so a difference in timing or chip
    // state can show in RAM, cycles or pixels.
    m->runFrame();
    other->runFrame();
    EXPECT_EQ(other->ram, m->ram);
    EXPECT_EQ(other->cycles, m->cycles);
    EXPECT_EQ(other->vic.pixels, m->vic.pixels);
    EXPECT_EQ(other->padJoystick, 5);

    StateWriter w2;
    other->save(w2);
    auto cut = w2.data;
    // Without its last three bytes the state must be refused, and saving again must give the same
    // bytes as before the attempt.
    cut.resize(cut.size() - 3);
    StateReader bad(cut);
    other->load(bad);
    EXPECT_TRUE(bad.failed());
    StateWriter w3;
    other->save(w3);
    EXPECT_EQ(w3.data, w2.data);
}
