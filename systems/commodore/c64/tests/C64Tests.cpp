/*
 * Checks the C64 board as a whole: memory banking, cassette lines, keyboard, serial bus, bus
 * timing, frame length and saved states. Each test gets a powered-on machine with small made-up
 * ROMs, sets up the chips through bus addresses or directly, lets time pass with whole frames or
 * single bus accesses, and then looks at the machine's public state. The ROM fill bytes differ, so
 * a value that is read back tells which ROM answered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "emukit/Checksums.hpp"
#include "systems/commodore/c64/C64.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

// A KERNAL of our own: reset loops at 0xE000, NMI counts into 0x02, IRQ returns.
std::vector<uint8_t> loopKernal() {
    std::vector<uint8_t> k(8192, 0xEA);
    const uint8_t loop[] = {0x4C, 0x00, 0xE0};
    std::memcpy(&k[0x0000], loop, sizeof loop);
    // INC $02 and RTI: location 2 goes up by one for each NMI taken, which the RESTORE test relies
    // on.
    const uint8_t nmi[] = {0xE6, 0x02, 0x40};
    std::memcpy(&k[0x0010], nmi, sizeof nmi);
    k[0x0020] = 0x40;
    // Low byte first: NMI at $E010, reset at $E000, IRQ at $E020.
    const uint8_t vectors[] = {0x10, 0xE0, 0x00, 0xE0, 0x20, 0xE0};
    std::memcpy(&k[0x1FFA], vectors, sizeof vectors);
    return k;
}

std::unique_ptr<C64> machine(std::vector<std::unique_ptr<cbm::Datassette>> tapes = {},
                             MOS6569::Model model = MOS6569::Model::pal6569) {
    std::vector<uint8_t> basic(8192, 0xBA), chars(4096, 0xC4);
    auto m = std::make_unique<C64>(model, basic, loopKernal(), chars, std::move(tapes));
    m->powerOn();
    return m;
}

// Builds a TAP image in memory: a 20-byte header with the signature and version 1, then the
// pulses. A byte of $30 stands for 48 * 8 = 384 cycles, so the 2000 pulses last 768000 cycles,
// about 39 PAL frames, well beyond the ten frames a test waits for one.
std::unique_ptr<cbm::Datassette> tape() {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    for (int i = 0; i < 2000; ++i) f.push_back(0x30);
    return cbm::Datassette::make(f, 985248.0);
}

}  // namespace

// RAM at power on: 00 00 FF FF FF FF 00 00 again and again, inverted in every odd
// 16 KiB; the picture black.
TEST(C64Board, PowerOnRAMPatternAndBlackPicture) {
    auto m = machine();
    size_t wrong = 0;
    // Bits 1, 2 and 14 of the address decide the byte: address 2 has one of them set and holds FF,
    // address 6 has two and holds 00, and $4000 has bit 14 alone and holds FF where address 0
    // holds 00.
    for (size_t a = 0; a < m->ram.size(); ++a)
        wrong += m->ram[a] != ((((a >> 1) ^ (a >> 2) ^ (a >> 14)) & 1) ? 0xFF : 0x00);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(std::count(m->vic.pixels.begin(), m->vic.pixels.end(), 0xFF000000u), std::ptrdiff_t(m->vic.pixels.size()));
    // A second machine, in the storage the first one's picture leaves, is black too.
    for (auto& p : m->vic.pixels) p = 0xFFFFFFFFu;
    // The first machine has to go before the second is built, or its memory could not be handed
    // out again.
    m.reset();
    auto again = machine();
    EXPECT_EQ(std::count(again->vic.pixels.begin(), again->vic.pixels.end(), 0xFF000000u),
              std::ptrdiff_t(again->vic.pixels.size()));
}

TEST(C64Board, ProcessorPortBankingTable) {
    struct Case {
        uint8_t ddr, data;
        uint8_t a, d, e;
    };
    using P = C64::Page;
    // The low three bits of the port choose the map, and a pin set as input counts as 1. That is
    // why direction 0 with data 0 gives the same map as $37. Bit 0 low removes BASIC, bit 1 low
    // removes BASIC and the KERNAL, and bit 2 low puts the characters in place of I/O.
    for (Case k : {Case{0x2F, 0x37, P::pageBASIC, P::pageIO, P::pageKERNAL},
                   Case{0x2F, 0x36, P::pageRAM, P::pageIO, P::pageKERNAL},
                   Case{0x2F, 0x35, P::pageRAM, P::pageIO, P::pageRAM},
                   Case{0x2F, 0x34, P::pageRAM, P::pageRAM, P::pageRAM},
                   Case{0xFF, 0x33, P::pageBASIC, P::pageCharacters, P::pageKERNAL},
                   Case{0x00, 0x00, P::pageBASIC, P::pageIO, P::pageKERNAL}}) {
        auto m = machine();
        m->poke(0, k.ddr);
        m->poke(1, k.data);
        EXPECT_EQ(m->pageMap[0xA], k.a) << std::hex << int(k.data);
        EXPECT_EQ(m->pageMap[0xD], k.d) << std::hex << int(k.data);
        EXPECT_EQ(m->pageMap[0xE], k.e) << std::hex << int(k.data);
    }
    auto m = machine();
    m->poke(0, 0xFF);
    m->poke(1, 0x33);
    EXPECT_EQ(m->peek(0xD123), 0xC4);
    // A write under a ROM lands in RAM while reads still return the ROM byte.
    m->poke(0xD123, 0x5A);
    EXPECT_EQ(m->peek(0xD123), 0xC4);
    EXPECT_EQ(m->ram[0xD123], 0x5A);
    EXPECT_EQ(m->peek(0xA000), 0xBA);
    m->poke(0xA000, 0x11);
    EXPECT_EQ(m->ram[0xA000], 0x11);
}

TEST(C64Board, CassetteSenseMotorAndFlag) {
    auto bare = machine();
    EXPECT_EQ(bare->peek(1), 0xFF);

    std::vector<std::unique_ptr<cbm::Datassette>> tapes;
    tapes.push_back(tape());
    auto m = machine(std::move(tapes));
    EXPECT_EQ(m->peek(1), 0xFF);
    m->tapes[0]->playing = true;
    // A playing tape pulls the sense line, bit 4, low: FF becomes EF. The motor stays off because
    // bit 5 is not an output yet.
    EXPECT_EQ(m->peek(1), 0xEF);
    EXPECT_FALSE(m->tapes[0]->motor);
    m->poke(0, 0x2F);
    m->poke(1, 0x07);  // bit 5 output low: motor on
    EXPECT_TRUE(m->tapes[0]->motor);
    // Bit 7 set means that the other bits are switched on in the interrupt mask, here bit 4, the
    // FLAG input fed by the tape pulses. The looping KERNAL never reads $DC0D, which would clear
    // the flag, so it is still there after the frame.
    m->cia1.write(13, 0x90);
    for (int i = 0; i < 10 && !(m->cia1.icr & 0x10); ++i) m->runFrame();
    EXPECT_EQ(m->cia1.icr & 0x10, 0x10);
    EXPECT_GT(m->tapes[0]->position, 0);
    m->poke(1, 0x27);
    EXPECT_FALSE(m->tapes[0]->motor);
}

TEST(C64Board, ColourRAMKeyboardAndSerialBus) {
    auto m = machine();
    m->poke(0xD800, 0xF7);
    EXPECT_EQ(m->colourRAM[0], 0x07);
    m->vic.lastFetch = 0xA5;
    // Colour RAM supplies only the low four bits; the upper four are left from the last VIC fetch,
    // so A5 and 07 read as A7. At $DE00 nothing answers and the whole A5 shows.
    EXPECT_EQ(m->peek(0xD800), 0xA7);
    EXPECT_EQ(m->peek(0xDE00), 0xA5);

    m->keyboard.keyEvent(125, std::nullopt, true);  // cursor down
    m->poke(0xDC02, 0xFF);
    // A low bit in port A selects a keyboard column. Cursor down sits in column 0 and pulls bit 7
    // of port B low; with column 1 selected it does not show.
    m->poke(0xDC00, 0xFE);
    EXPECT_EQ(m->peek(0xDC01), 0x7F);
    m->poke(0xDC00, 0xFD);
    EXPECT_EQ(m->peek(0xDC01), 0xFF);

    // Port 2 sees the keyboard's joystick bits (cursor down) and its own fire button.
    m->joysticks[1] = 0x10;
    m->poke(0xDC00, 0xFF);
    // FF without bit 1 (down) and bit 4 (fire) is ED. Once the keyboard's joystick moves to port
    // 1, only fire is left: EF.
    EXPECT_EQ(m->peek(0xDC00), 0xED);
    m->keyboardJoystickPort = 1;
    EXPECT_EQ(m->peek(0xDC00), 0xEF);

    m->poke(0xDD02, 0x3F);
    // The serial outputs are inverted: 0 releases the clock and data lines, which then read as 1,
    // and $30 pulls both low. The bank bits are inverted too, so 00 selects bank 3.
    m->poke(0xDD00, 0x00);
    EXPECT_EQ(m->peek(0xDD00) & 0xC0, 0xC0);
    m->poke(0xDD00, 0x30);
    EXPECT_EQ(m->peek(0xDD00) & 0xC0, 0x00);
    EXPECT_EQ(m->vic.bank, 3);
}

TEST(C64Board, ReadsWaitForTheVICWritesDoNot) {
    auto m = machine();
    m->vic.write(0x11, 0x1B);
    while (!(m->vic.line == 51 && m->vic.cycle == 20)) m->write(0x0400, 0);  // line 51 is a bad line
    // Cycle 20 is still to come here. The write uses it, then the read waits through the 34 cycles
    // from 21 to 54 and takes one of its own, 35 in all.
    uint64_t before = m->cycles;
    m->write(0x0400, 1);
    EXPECT_EQ(m->cycles - before, 1u);
    before = m->cycles;
    m->read(0x0400);
    // Cycle 21 up to 54 hold BA low; the read lands in cycle 55.
    EXPECT_EQ(m->cycles - before, 55u - 20u);
}

TEST(C64Board, FrameLengthsAndRestoreRaisesOneNMI) {
    struct Case {
        MOS6569::Model model;
        uint64_t cycles;
    };
    // 312 lines of 63 cycles make 19656, and 263 lines of 65 make 17095. The tolerance of 3 covers
    // the sum of ten frames, so a frame length wrong by one cycle is off by 10 and fails.
    for (Case k : {Case{MOS6569::Model::pal6569, 19656}, Case{MOS6569::Model::ntsc6567R8, 17095}}) {
        auto m = machine({}, k.model);
        m->runFrame();
        uint64_t start = m->cycles;
        for (int i = 0; i < 10; ++i) m->runFrame();
        EXPECT_NEAR(static_cast<double>(m->cycles - start), 10.0 * static_cast<double>(k.cycles), 3.0);
    }
    auto m = machine();
    m->runFrame();
    m->ram[2] = 0;
    m->keyboard.keyEvent(116, std::nullopt, true);
    // RESTORE stays down for all five frames and still counts once; it takes a release and a new
    // press to reach 2.
    for (int i = 0; i < 5; ++i) m->runFrame();
    EXPECT_EQ(m->ram[2], 1);
    m->keyboard.keyEvent(116, std::nullopt, false);
    for (int i = 0; i < 5; ++i) m->runFrame();
    m->keyboard.keyEvent(116, std::nullopt, true);
    m->runFrame();
    m->runFrame();
    EXPECT_EQ(m->ram[2], 2);
}

TEST(C64Board, StateRoundTripAndRefusals) {
    std::vector<std::unique_ptr<cbm::Datassette>> tapes;
    tapes.push_back(tape());
    auto a = machine(std::move(tapes));
    a->vic.write(0x11, 0x1B);
    a->vic.write(0x15, 0x01);
    a->sid.write(24, 0x0F, 0);
    for (int i = 0; i < 7; ++i) a->runFrame();
    StateWriter w;
    a->save(w);
    std::vector<std::unique_ptr<cbm::Datassette>> tapesB;
    tapesB.push_back(tape());
    auto b = machine(std::move(tapesB));
    StateReader r(w.data);
    b->load(r);
    ASSERT_TRUE(r.ok());
    for (int i = 0; i < 30; ++i) {
        a->runFrame();
        b->runFrame();
    }
    EXPECT_EQ(a->vic.pixels, b->vic.pixels);
    StateWriter wa, wb;
    // Comparing the saved bytes also finds differences that the picture does not show.
    a->save(wa);
    b->save(wb);
    EXPECT_EQ(wa.data, wb.data);

    // A state with a tape index for a tapeless machine, or cut short, leaves the machine as it was.
    auto c = machine();
    c->runFrame();
    StateWriter before;
    c->save(before);
    // The cut needs a state of at least 70000 bytes. Saving again after each refusal shows that
    // nothing was loaded halfway, and keeps the first save valid for the next round.
    for (const std::vector<uint8_t>& bad : {w.data, std::vector<uint8_t>(w.data.begin(), w.data.begin() + 70000)}) {
        StateReader rr(bad);
        c->load(rr);
        EXPECT_TRUE(rr.failed());
        StateWriter after;
        c->save(after);
        EXPECT_EQ(before.data, after.data);
    }
    // A tapeless machine takes its own state (index 0 without tapes).
    StateReader own(before.data);
    c->load(own);
    EXPECT_TRUE(own.ok());
}
