// The machine below the core: image types, the memory map, snapshots, the cartridge's
// banks and address shifter, the EEPROM protocol, and Mikey's timers, serial port, audio
// mix and palette.
#include "emukit/Checksums.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vantile::lynx {
namespace {

struct Machine {
    LynxHost host;
    explicit Machine(const std::vector<uint8_t>& game, int rotation = 0) {
        const auto boot = testing::standInBootROM();
        EXPECT_EQ(lynxhost_open(&host, game.data(), uint32_t(game.size()), boot.data(), 512, rotation), 0);
    }
    LynxSystem& sys() { return *host.lynx; }
};

std::vector<uint8_t> cartImage(uint16_t page0, uint16_t page1, size_t dataBytes, uint8_t flags = 0, uint8_t eeprom = 0) {
    std::vector<uint8_t> c(64 + dataBytes);
    std::memcpy(c.data(), "LYNX", 4);
    c[4] = uint8_t(page0), c[5] = uint8_t(page0 >> 8);
    c[6] = uint8_t(page1), c[7] = uint8_t(page1 >> 8);
    c[8] = 1;
    c[59] = flags;
    c[60] = eeprom;
    for (size_t i = 0; i < dataBytes; ++i) c[64 + i] = uint8_t(i * 7 + (i >> 10));
    return c;
}

std::vector<uint8_t> bs93(uint16_t load, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p = {0x80, 0x08, uint8_t(load >> 8), uint8_t(load), 0, 0, 'B', 'S', '9', '3'};
    p.insert(p.end(), body.begin(), body.end());
    p[4] = uint8_t(p.size() >> 8), p[5] = uint8_t(p.size());
    return p;
}

TEST(LynxSystem, ImageTypes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t type;
    };
    std::vector<uint8_t> lys2(100, 0);
    std::memcpy(lys2.data(), "LYS2", 4);
    const Case cases[] = {
        {"header", cartImage(256, 0, 65536), LynxSystem::cartridge},
        {"bare 256 KiB", std::vector<uint8_t>(262144, 1), LynxSystem::rawImage},
        {"bare 100,000 bytes", std::vector<uint8_t>(100000, 1), LynxSystem::rawImage},
        {"RAM program", bs93(0x0400, std::vector<uint8_t>(20, 0xEA)), LynxSystem::ramProgram},
        {"old snapshot", lys2, LynxSystem::oldSnapshot},
        {"nothing", {}, LynxSystem::nothing},
    };
    for (const auto& c : cases) {
        Machine m(c.bytes);
        EXPECT_EQ(m.sys().imageType, c.type) << c.what;
    }
}

TEST(LynxSystem, RamProgramIsPlacedBelowItsLoadAddress) {
    std::vector<uint8_t> body(0x1000 - 10, 0x5A);
    auto prog = bs93(0x0400, body);
    prog[4] = 0x10, prog[5] = 0x00;  // length 0x1000
    Machine m(prog);
    const uint8_t* ram = m.sys().ramPointer();
    EXPECT_EQ(m.sys().gCPUBootAddress, 0x03F6u);
    EXPECT_EQ(m.sys().cpu->PC, 0x03F6u);
    EXPECT_EQ(ram[0x03F5], 0);
    EXPECT_EQ(ram[0x03F6], 0x80);
    EXPECT_EQ(ram[0x13F5], 0x5A);
    EXPECT_EQ(ram[0x13F6], 0);
}

TEST(LynxSystem, MemoryMapRegister) {
    Machine m(bs93(0x0400, {0xEA}));
    LynxSystem& s = m.sys();
    uint8_t* ram = s.ramPointer();
    for (uint32_t a = 0xFC00; a <= 0xFFFF; ++a) ram[a] = uint8_t(a * 3);
    s.poke(0xFFF9, 0x0F);
    int notRAM = 0;
    for (uint32_t a = 0xFC00; a <= 0xFFFF; ++a)
        if (a != 0xFFF9 && s.peek(a) != uint8_t(a * 3)) ++notRAM;
    EXPECT_EQ(notRAM, 0);
    EXPECT_EQ(s.peek(0xFFF9), 0x0F);
    EXPECT_EQ(s.peekWord(0xFFFF), uint16_t(ram[0xFFFF] | ram[0x0000] << 8));

    s.poke(0xFFF9, 0x04);  // boot ROM space hidden, vectors still from the ROM
    EXPECT_EQ(s.peek(0xFE10), uint8_t(0xFE10 * 3));
    EXPECT_EQ(s.peek(0xFFFC), 0x00);
    EXPECT_EQ(s.peek(0xFFFD), 0xFE);
    EXPECT_EQ(s.handlers[0xFD00], s.mikey.get());

    // A snapshot carries the map; loading it rebuilds the table.
    StateWriter fw;
    s.saveState(fw);
    std::vector<uint8_t> snap = fw.data;
    s.poke(0xFFF9, 0x00);
    StateReader g(snap);
    ASSERT_TRUE(s.loadState(g));
    EXPECT_EQ(s.peek(0xFFF9), 0x04);
    EXPECT_EQ(s.handlers[0xFE10], s.ram.get());
    EXPECT_EQ(s.handlers[0xFFFE], s.rom.get());
}

TEST(LynxSystem, SnapshotsOfAnotherCartridgeOrMagicAreRefusedUntouched) {
    Machine a(cartImage(256, 0, 65536));
    Machine b(cartImage(512, 0, 131072));
    StateWriter fw;
    b.sys().saveState(fw);
    std::vector<uint8_t> snap = fw.data;
    a.sys().gSystemCycleCount = 12345;
    StateReader g(snap);
    EXPECT_FALSE(a.sys().loadState(g));
    EXPECT_EQ(a.sys().gSystemCycleCount, 12345u);
    snap[0] = 'X';
    StateReader h(snap);
    EXPECT_FALSE(b.sys().loadState(h));
    // A record cut short anywhere is refused.
    for (size_t cut : {size_t(3), size_t(100), fw.data.size() / 2, fw.data.size() - 1}) {
        StateReader k(fw.data.data(), cut);
        EXPECT_FALSE(b.sys().loadState(k)) << cut;
    }
}

// The older snapshot form, made from a current one: no CRC, the cartridge block in its old
// layout with both banks, and the boot ROM after it.
std::vector<uint8_t> olderSnapshot(const std::vector<uint8_t>& lys3, const std::vector<uint8_t>& bank0,
                                   const std::vector<uint8_t>& bank1, uint32_t mask1) {
    const size_t cartAt = 8 + 23 + 18 * 4 + 23 + 16, cartEnd = cartAt + 21 + 12 * 4 + 4 + 65536;
    std::vector<uint8_t> out = {'L', 'Y', 'S', '2'};
    out.insert(out.end(), lys3.begin() + 8, lys3.begin() + std::ptrdiff_t(cartAt));
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    const char* tag = "LynxCart::ContextSave";
    out.insert(out.end(), tag, tag + 21);
    for (uint32_t v : {0u, 0u, 0u, 0u, 0u, 0u, 8u, 0xFFu, 8u, 0xFFu, 0u, 0xFFFFu, mask1}) put(v);
    out.insert(out.end(), bank0.begin(), bank0.end());
    out.insert(out.end(), bank1.begin(), bank1.end());
    const char* rom = "LynxBootROM::ContextSave";
    out.insert(out.end(), rom, rom + 24);
    out.insert(out.end(), 512, 0x77);
    out.insert(out.end(), lys3.begin() + std::ptrdiff_t(cartEnd), lys3.end());
    return out;
}

TEST(LynxSystem, OlderSnapshotsAreRead) {
    const auto image = cartImage(256, 0, 65536);
    Machine m(image);
    LynxSystem& s = m.sys();
    s.ramPointer()[0x1234] = 0x99;
    StateWriter fw;
    s.saveState(fw);
    std::vector<uint8_t> lys3 = fw.data;
    ASSERT_EQ(std::memcmp(lys3.data() + 8 + 23 + 72 + 39, "LynxCart::ContextSave", 21), 0);
    std::vector<uint8_t> bank0(65536, 0xAB), bank1(65536, 0xCD);
    auto lys2 = olderSnapshot(lys3, bank0, bank1, 0xFFFF);
    s.ramPointer()[0x1234] = 0;
    StateReader g(lys2);
    ASSERT_TRUE(s.loadState(g));
    EXPECT_EQ(s.ramPointer()[0x1234], 0x99);
    EXPECT_EQ(s.cart->name(), "<** IMAGE **>");
    EXPECT_EQ(s.rom->peek(0xFE00), 0x77);
    EXPECT_EQ(s.cart->peek0(), 0xAB);
    // A bank mask that is not one of the page sizes is refused.
    auto bad = olderSnapshot(lys3, bank0, bank1, 0xFFFF);
    const size_t mask1At = 4 + 23 + 72 + 39 + 21 + 12 * 4;
    for (int i = 0; i < 4; ++i) bad[mask1At + size_t(i)] = 0xFF;
    StateReader h(bad);
    EXPECT_FALSE(s.loadState(h));
}

// An older record brings its own cartridge banks and boot ROM; refused part way (here its
// core state lacks what follows the record), the core keeps the cartridge and boot ROM it had.
TEST(LynxCore, RefusedOlderRecordKeepsTheCartridgeAndBootROM) {
    const auto image = cartImage(256, 0, 65536);
    auto core = testing::coreFor(image, "game.lnx");
    LynxSystem& s = *core->host().lynx;
    StateWriter fw;
    s.saveState(fw);
    std::vector<uint8_t> bank0(65536, 0xAB), bank1(65536, 0xCD);
    const auto lys2 = olderSnapshot(fw.data, bank0, bank1, 0xFFFF);
    StateWriter wrapped;  // a core state of the first version: the record as a block, nothing after
    wrapped.header("Lynx", 1);
    wrapped.i64(0);
    wrapped.u32(uint32_t(lys2.size()));
    wrapped.data.insert(wrapped.data.end(), lys2.begin(), lys2.end());
    const std::string name = s.cart->name();
    EXPECT_FALSE(core->loadState(wrapped.data));
    EXPECT_EQ(s.cart->name(), name);
    EXPECT_EQ(s.rom->peek(0xFE00), testing::standInBootROM()[0]);
    s.cart->bankSelect(0);
    for (uint32_t at : {0u, 1u, 0x1234u}) EXPECT_EQ(s.cart->peek(at), image[64 + at]) << at;
}

TEST(LynxCart, PageSizesAndLayout) {
    struct Case {
        uint16_t page0;
        uint32_t mask, shift;
        bool valid;
    };
    const Case cases[] = {{256, 0xFFFF, 8, true}, {512, 0x1FFFF, 9, true}, {1024, 0x3FFFF, 10, true},
                          {2048, 0x7FFFF, 11, true}, {768, 0, 0, false}};
    for (const auto& c : cases) {
        Machine m(cartImage(c.page0, 0, size_t(c.page0) * 256));
        LynxCart& cart = *m.sys().cart;
        EXPECT_EQ(cart.mask(0), c.mask) << c.page0;
        EXPECT_EQ(cart.validLayout(), c.valid) << c.page0;
        EXPECT_EQ(cart.mask(1), 0xFFFFu);  // no bank 1: 64 KiB of writable RAM
    }
    const auto image = cartImage(512, 0, 131072);
    Machine m(image);
    EXPECT_EQ(m.sys().cart->crc32(), Checksums::crc32(image));
}

// Shifts a page number in through Mikey's pins, as a game's loader does.
void selectPage(LynxSystem& s, uint8_t page) {
    s.poke(0xFD8A, 0x0A);  // IODIR: address data out
    for (int bit = 7; bit >= 0; --bit) {
        s.poke(0xFD8B, uint8_t((page >> bit) & 1 ? 0x02 : 0x00));
        s.poke(0xFD87, 0x03);  // strobe high: shifts the bit in, counter to 0
        s.poke(0xFD87, 0x02);
    }
}

TEST(LynxCart, ShifterCounterAndPorts) {
    const auto image = cartImage(1024, 0, 262144);
    Machine m(image);
    LynxSystem& s = m.sys();
    selectPage(s, 0x12);
    EXPECT_EQ(s.cart->shifter(), 0x12u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(s.peek(0xFCB2), image[64 + 0x12 * 1024 + i]) << i;
    // With the strobe held high the counter stays at 0 (its rising edge shifted a 0 in).
    s.poke(0xFD87, 0x03);
    EXPECT_EQ(s.cart->shifter(), 0x24u);
    EXPECT_EQ(s.peek(0xFCB2), image[64 + 0x24 * 1024]);
    EXPECT_EQ(s.peek(0xFCB2), image[64 + 0x24 * 1024]);
    s.poke(0xFD87, 0x02);
    // Reads walk the page and the counter wraps after 2,048.
    for (int i = 0; i < 2048; ++i) s.peek(0xFCB2);
    EXPECT_EQ(s.cart->counter(), 0u);
    // Bank 0 is not writable; the write still moves the counter.
    s.poke(0xFCB2, 0x99);
    EXPECT_EQ(s.cart->counter(), 1u);
    selectPage(s, 0x12);
    EXPECT_EQ(s.peek(0xFCB2), image[64 + 0x12 * 1024]);
    // Bank 1 is RAM here: a write reads back.
    selectPage(s, 0x03);
    s.poke(0xFCB3, 0x5C);
    selectPage(s, 0x03);
    EXPECT_EQ(s.peek(0xFCB3), 0x5C);
}

TEST(LynxCart, AlternateBanksFollowIoBit4) {
    auto image = cartImage(256, 256, 4 * 65536, 0x01);
    Machine m(image);
    LynxSystem& s = m.sys();
    selectPage(s, 2);
    EXPECT_EQ(s.peek(0xFCB2), image[64 + 2 * 256]);
    s.poke(0xFD8B, 0x10);  // I/O bit 4: the alternate pair
    selectPage(s, 2);
    s.poke(0xFD8B, 0x10);
    EXPECT_EQ(s.peek(0xFCB2), image[64 + 2 * 65536 + 2 * 256]);
    EXPECT_EQ(s.peek(0xFCB3), image[64 + 3 * 65536 + 2 * 256 + 1]);
}

// The cartridge's EEPROM as the machine wires it: data in latched from I/O bit 4, chip
// select and clock from the cartridge counter.
struct Eeprom {
    explicit Eeprom(uint8_t type) : chip(LynxSystem::eepromOfType(type)) {}
    std::unique_ptr<chips::EEPROM93C46> chip;
    uint8_t dataIn = 0;
    void counter(uint32_t c) { chip->write((c >> 7) & 1, (c >> 1) & 1, dataIn); }
    int dataOut() const { return chip->dataOut() ? 1 : 0; }
    uint8_t byte(size_t i) const { return chip->image()[i]; }
    size_t size() const { return chip->imageSize(); }
};
// One bit into the EEPROM: data in on I/O bit 4, then a rising clock with chip select.
void clockIn(Eeprom& e, int bit) {
    e.dataIn = uint8_t(bit ? 1 : 0);
    e.counter(0x80);
    e.counter(0x82);
}
void send(Eeprom& e, uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) clockIn(e, (bits >> i) & 1);
}

TEST(LynxEEPROM, Types) {
    struct Case {
        uint8_t b;
        uint32_t size, width, addressBits;
    };
    const Case cases[] = {{1, 128, 16, 6},   {2, 256, 16, 8},   {3, 512, 16, 8},  {4, 1024, 16, 10},
                          {5, 2048, 16, 10}, {0x81, 128, 8, 7}, {0x82, 256, 8, 9}, {0x85, 2048, 8, 11}};
    for (const auto& c : cases) {
        Eeprom e(c.b);
        ASSERT_NE(e.chip, nullptr) << int(c.b);
        EXPECT_EQ(e.size(), c.size) << int(c.b);
        EXPECT_EQ(uint32_t(e.chip->wordBits()), c.width) << int(c.b);
        EXPECT_EQ(uint32_t(e.chip->addressBits()), c.addressBits) << int(c.b);
        EXPECT_EQ(e.chip->image(), std::vector<uint8_t>(c.size, 0xFF)) << int(c.b);
    }
    for (uint8_t none : {0, 6, 7, 0x80, 0x86}) EXPECT_EQ(LynxSystem::eepromOfType(none), nullptr) << int(none);
}

TEST(LynxEEPROM, WriteReadAndErase) {
    for (uint8_t type = 1; type <= 5; ++type) {
        Eeprom e(type);
        const int a = e.chip->addressBits();
        const uint32_t all = (1u << a) - 1;
        // Without write enable nothing is stored.
        send(e, 1, 1), send(e, 1, 2), send(e, 5, a), send(e, 0x1234, 16);
        EXPECT_EQ(e.byte(10), 0xFF);
        // EWEN, then WRITE address 5, chip select held high throughout.
        send(e, 1, 1), send(e, 0, 2), send(e, all, a);
        send(e, 1, 1), send(e, 1, 2), send(e, 5, a), send(e, 0x1234, 16);
        EXPECT_EQ(e.byte(10), 0x34) << int(type);
        EXPECT_EQ(e.byte(11), 0x12) << int(type);
        // READ address 5: a 0, then the word from its top bit, then the next word.
        send(e, 1, 1), send(e, 2, 2), send(e, 5, a);
        EXPECT_EQ(e.dataOut(), 0);
        uint32_t word = 0;
        for (int i = 0; i < 16; ++i) {
            clockIn(e, 0);
            word = word << 1 | uint32_t(e.dataOut());
        }
        EXPECT_EQ(word, 0x1234u) << int(type);
        auto image = e.chip->image();
        image[12] = 0x00, image[13] = 0x80;
        e.chip->setContents(image);
        clockIn(e, 0);
        EXPECT_EQ(e.dataOut(), 1);  // top bit of word 6
        // Chip select low ends the read.
        e.counter(0x00);
        EXPECT_EQ(e.dataOut(), 1);
        // ERAL after EWEN: everything erased.
        send(e, 1, 1), send(e, 0, 2), send(e, 2u << (a - 2), a);
        EXPECT_EQ(e.chip->image(), std::vector<uint8_t>(e.size(), 0xFF)) << int(type);
    }
}

TEST(LynxEEPROM, ByteOrganisationStoresOneByteAWord) {
    Eeprom e(0x81);  // 128 bytes, 7 address bits
    send(e, 1, 1), send(e, 0, 2), send(e, 0x7F, 7);                  // EWEN
    send(e, 1, 1), send(e, 1, 2), send(e, 100, 7), send(e, 0xA5, 8);  // WRITE byte 100
    EXPECT_EQ(e.byte(100), 0xA5);
    EXPECT_EQ(e.byte(101), 0xFF);
    send(e, 1, 1), send(e, 2, 2), send(e, 100, 7);
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) clockIn(e, 0), v = v << 1 | uint32_t(e.dataOut());
    EXPECT_EQ(v, 0xA5u);
}

// One pixel of pen `pen` painted by a sprite of `type` at (10, 5), over video 0x77 and
// collision 0x33; collision number 5.
struct PixelResult {
    uint8_t video, collision, depository;
};
PixelResult paintOnePixel(int type, int pen) {
    Machine m(bs93(0x0400, {0x80, 0xFE}));
    LynxSystem& s = m.sys();
    uint8_t* ram = s.ramPointer();
    std::fill(ram + 0x4000, ram + 0x4000 + 8160, 0x77);
    std::fill(ram + 0x6000, ram + 0x6000 + 8160, 0x33);
    const uint8_t scb[] = {uint8_t(0xC0 | type), 0x90, 0x05, 0x00, 0x00, 0x00, 0x31, 10, 0, 5, 0, 0x00, 0x01, 0x00, 0x01,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::copy(std::begin(scb), std::end(scb), ram + 0x3000);
    ram[0x3020] = 0xEE;  // depository
    ram[0x3100] = 2, ram[0x3101] = uint8_t(pen << 4), ram[0x3102] = 0;
    auto poke16 = [&](uint32_t a, uint16_t v) {
        s.poke(a, uint8_t(v));
        s.poke(a + 1, uint8_t(v >> 8));
    };
    poke16(0xFC08, 0x4000);
    poke16(0xFC0A, 0x6000);
    poke16(0xFC24, 0x20);
    poke16(0xFC10, 0x3000);
    s.poke(0xFC92, 0x00);
    s.poke(0xFC90, 1);
    s.poke(0xFC91, 1);
    EXPECT_GT(s.suzy->paintSprites(), 0u);
    const uint32_t at = 5 * 80 + 5;
    return {ram[0x4000 + at], ram[0x6000 + at], ram[0x3020]};
}

TEST(Suzy, PixelTypesAndCollisions) {
    // Per type, for pens 0, 5, 14 and 15: W writes the pen, X exclusive-ors it, M marks the
    // collision buffer with 5, C collides (reads 3 into the depository, then marks), - nothing.
    const char* table[8][4] = {
        {"WM", "WM", "W", "WM"}, {"W", "W", "W", "W"},   {"-", "WC", "-", "C"},  {"-", "WC", "WC", "C"},
        {"-", "WC", "WC", "WC"}, {"-", "W", "W", "W"},   {"-", "XC", "X", "XC"}, {"-", "WC", "W", "WC"},
    };
    const int pens[4] = {0, 5, 14, 15};
    for (int type = 0; type < 8; ++type)
        for (int p = 0; p < 4; ++p) {
            const std::string what = table[type][p];
            const int pen = pens[p];
            const PixelResult r = paintOnePixel(type, pen);
            uint8_t video = 0x77;
            if (what.find('W') != std::string::npos) video = uint8_t(pen << 4 | 7);
            if (what.find('X') != std::string::npos) video = uint8_t((7 ^ pen) << 4 | 7);
            const bool marks = what.find('M') != std::string::npos || what.find('C') != std::string::npos;
            EXPECT_EQ(r.video, video) << "type " << type << " pen " << pen;
            EXPECT_EQ(r.collision, marks ? 0x53 : 0x33) << "type " << type << " pen " << pen;
            const bool keeps = type == 2 || type == 3 || type == 4 || type == 6 || type == 7;
            const uint8_t depository = what.find('C') != std::string::npos ? 3 : 0;
            EXPECT_EQ(r.depository, keeps ? depository : 0xEE) << "type " << type << " pen " << pen;
        }
}

TEST(Suzy, RegistersMathSignsAndButtons) {
    Machine m(bs93(0x0400, {0x80, 0xFE}));
    LynxSystem& s = m.sys();
    s.poke(0xFC11, 0xAB);
    s.poke(0xFC10, 0x34);  // the low byte clears the high one
    EXPECT_EQ(s.peek(0xFC11), 0);
    s.poke(0xFC11, 0x12);
    EXPECT_EQ(s.peek(0xFC10) | s.peek(0xFC11) << 8, 0x1234);
    // Signed: 0 counts as negative, so 0 x 5 is the negation of 0.
    s.poke(0xFC92, 0x80);
    s.poke(0xFC52, 0);
    s.poke(0xFC53, 0);
    s.poke(0xFC54, 5);
    s.poke(0xFC55, 0);
    EXPECT_EQ(s.suzy->product(), 0u);
    // -2 x 3 leaves factor 1 at 2.
    s.poke(0xFC52, 0xFE);
    s.poke(0xFC53, 0xFF);
    EXPECT_EQ(s.suzy->factors() & 0xFFFF, 2u);
    // An empty chain returns no clocks and clears sprite go.
    s.poke(0xFC10, 0);
    s.poke(0xFC11, 0);
    s.poke(0xFC90, 1);
    s.poke(0xFC91, 1);
    EXPECT_EQ(s.suzy->paintSprites(), 0u);
    // With the joystick swapped (the default), bits 4/5 and 6/7 trade places.
    s.suzy->setButtons(0x40);
    EXPECT_EQ(s.peek(0xFCB0), 0x80);
    s.poke(0xFC92, 0x08);
    EXPECT_EQ(s.peek(0xFCB0), 0x40);
}

// A machine whose cartridge carries a 128-byte EEPROM, and one bit into it through Mikey's
// and the cartridge's registers as a game sends it.
std::vector<uint8_t> eepromCart() { return cartImage(256, 0, 65536, 0, 1); }
void machineBit(LynxSystem& s, int bit) {
    s.poke(0xFD8A, 0x1A);
    s.poke(0xFD8B, bit ? 0x10 : 0x00);
    s.eepromCounter(0x80);
    s.eepromCounter(0x82);
}
void machineSend(LynxSystem& s, uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) machineBit(s, (bits >> i) & 1);
}

TEST(LynxEEPROM, SnapshotTakenMidCommandLoads) {
    // Stopped 12 bits into a WRITE's data, 4 bits into a READ's address, and 5 bits into a
    // READ's word: each snapshot goes on as the machine would have.
    Machine m(eepromCart());
    LynxSystem& s = m.sys();
    machineSend(s, 1, 1), machineSend(s, 0, 2), machineSend(s, 0x3F, 6);                  // EWEN
    machineSend(s, 1, 1), machineSend(s, 1, 2), machineSend(s, 5, 6), machineSend(s, 0x12, 12);
    StateWriter fw;
    s.saveState(fw);
    Machine other(eepromCart());
    StateReader g(fw.data);
    ASSERT_TRUE(other.sys().loadState(g));
    machineSend(other.sys(), 0x4, 4);
    EXPECT_EQ(other.sys().eeprom->image()[10], 0x24);
    EXPECT_EQ(other.sys().eeprom->image()[11], 0x01);

    machineSend(s, 0x4, 4);
    machineSend(s, 1, 1), machineSend(s, 2, 2), machineSend(s, 0x1, 4);  // READ, 4 of 6 address bits
    for (int stage = 0; stage < 2; ++stage) {
        StateWriter hw;
        s.saveState(hw);
        Machine again(eepromCart());
        StateReader k(hw.data);
        ASSERT_TRUE(again.sys().loadState(k)) << stage;
        EXPECT_EQ(again.sys().eeprom->protocol().bits, s.eeprom->protocol().bits) << stage;
        for (int i = 0; i < 12; ++i) {
            machineBit(s, 0), machineBit(again.sys(), 0);
            EXPECT_EQ(again.sys().eeprom->dataOut(), s.eeprom->dataOut()) << stage << " " << i;
        }
    }
}

TEST(Mikey, TimerUnderflowReloadAndOneShot) {
    Machine m(bs93(0x0400, {0x80, 0xFE}));
    LynxSystem& s = m.sys();
    s.poke(0xFD04, 9);
    s.poke(0xFD06, 9);
    s.poke(0xFD05, 0x98);  // interrupt, reload, count, 1 MHz
    const uint32_t c = s.gSystemCycleCount;
    s.gSystemCycleCount = c + 159;
    s.mikey->update();
    EXPECT_EQ(s.mikey->interruptStatus() & 2, 0u);
    s.gSystemCycleCount = c + 160;
    s.mikey->update();
    EXPECT_EQ(s.mikey->interruptStatus() & 2, 2u);
    EXPECT_EQ(s.gSystemIRQ, 1u);
    EXPECT_EQ(s.mikey->timer(1).count, 9);
    // Without reload it stops at 0 after one underflow, done set.
    s.poke(0xFD80, 0xFF);
    s.poke(0xFD06, 0);
    s.poke(0xFD05, 0x08);
    s.gSystemCycleCount += 16;
    s.mikey->update();
    EXPECT_EQ(s.mikey->timer(1).count, 0);
    EXPECT_NE(s.mikey->timer(1).done, 0u);
    s.gSystemCycleCount += 64;
    s.mikey->update();
    EXPECT_EQ(s.mikey->timer(1).count, 0);
}

TEST(Mikey, SerialLoopBackAndBreak) {
    Machine m(bs93(0x0400, {0x80, 0xFE}));
    LynxSystem& s = m.sys();
    s.poke(0xFD10, 0);     // timer 4 reload 0: a bit every 128 ticks
    s.poke(0xFD11, 0x18);
    s.poke(0xFD8C, 0x40);  // receive interrupts
    s.poke(0xFD8D, 0x41);
    for (int i = 0; i < 13; ++i) {
        s.gSystemCycleCount += 128;
        s.mikey->update();
    }
    EXPECT_EQ(s.peek(0xFD8C) & 0x40, 0x40);
    EXPECT_EQ(s.mikey->interruptStatus() & 0x10, 0x10u);
    EXPECT_EQ(s.peek(0xFD8D), 0x41);
    EXPECT_EQ(s.peek(0xFD8C) & 0x40, 0);
    s.poke(0xFD8C, 0x02);  // break
    for (int i = 0; i < 13; ++i) {
        s.gSystemCycleCount += 128;
        s.mikey->update();
    }
    EXPECT_EQ(s.peek(0xFD8C) & 0x02, 0x02);
}

TEST(Mikey, AudioShiftRegisterAndMix) {
    Machine m(bs93(0x0400, {0x80, 0xFE}));
    LynxSystem& s = m.sys();
    s.poke(0xFD20, 64);    // volume
    s.poke(0xFD21, 0x01);  // tap on bit 0
    s.poke(0xFD23, 0x01);  // register 0x001
    s.poke(0xFD24, 5);
    s.poke(0xFD26, 0);
    s.poke(0xFD25, 0x18);  // reload, count, 1 MHz
    s.gSystemCycleCount += 16;
    s.mikey->update();
    EXPECT_EQ(s.mikey->audio(0).shifter & 0xFFF, 0x002u);
    EXPECT_EQ(s.mikey->output(0), -64);


    s.poke(0xFD25, 0x00);
    m.host.sound.clear();
    s.poke(0xFD22, 100);   // output 100
    s.poke(0xFD40, 0x83);  // attenuation
    m.host.sound.clear();
    s.poke(0xFD44, 0x11);  // attenuation on for both sides of channel 0
    int32_t left = 0, right = 0;
    // Sum every change since the output was 100 on both sides.
    for (const auto& c : m.host.sound) (c.side ? right : left) += c.delta;
    EXPECT_EQ(100 + left, 50);
    EXPECT_EQ(100 + right, 18);
    m.host.sound.clear();
    s.poke(0xFD50, 0xFF);  // every side muted
    int32_t l2 = 0, r2 = 0;
    for (const auto& c : m.host.sound) (c.side ? r2 : l2) += c.delta;
    EXPECT_EQ(50 + l2, 0);
    EXPECT_EQ(18 + r2, 0);
}

TEST(Mikey, PaletteToHostPixels) {
    Machine m(bs93(0x0400, {0x80, 0xFE}));
    LynxSystem& s = m.sys();
    s.poke(0xFDA3, 0x0A);
    s.poke(0xFDB3, 0xF0);
    EXPECT_EQ(s.mikey->palette(3), 0xF0Au);
    EXPECT_EQ(s.peek(0xFDA3), 0x0A);
    EXPECT_EQ(s.peek(0xFDB3), 0xF0);
}

}  // namespace
}  // namespace vantile::lynx
