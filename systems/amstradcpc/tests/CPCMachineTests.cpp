/*
 * Drives CPCMachine through its ports and watches the page pointers, port reads, CPU and frameT
 * clock for the effect. Each ROM or cartridge page is filled with one marker byte, so a single
 * read tells which one is mapped, while RAM is recognised by its address. The tests build their
 * own machines, and time passes in them only when a test steps the CPU, runs a frame or changes
 * frameT itself.
 */
#include "systems/amstradcpc/CPCMachine.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile;
using namespace vantile::cpc;

// The marker bytes tell the ROMs apart: 0x11 shows in slot 0, 0x22 in slot 3, and 0x77 in slot 3
// once ROM 7 is selected.
std::unique_ptr<CPCMachine> cpc6128() {
    return std::make_unique<CPCMachine>(CPCModel::cpc6128, std::vector<uint8_t>(16384, 0x11),
                                        std::vector<uint8_t>(16384, 0x22), std::vector<uint8_t>(16384, 0x77),
                                        std::vector<std::vector<uint8_t>>{});
}

std::unique_ptr<CPCMachine> gx4000(int pages = 4) {
    std::vector<std::vector<uint8_t>> cart;
    for (int i = 0; i < pages; ++i) cart.emplace_back(16384, static_cast<uint8_t>(0xA0 + i));
    return std::make_unique<CPCMachine>(CPCModel::gx4000, std::vector<uint8_t>{}, std::vector<uint8_t>{},
                                        std::vector<uint8_t>{}, cart);
}

uint8_t* bank(CPCMachine& m, int n) { return m.ram.data() + n * CPCMachine::bankSize; }

TEST(CPCMachine, PagingOfThe6128) {
    auto m = cpc6128();
    EXPECT_EQ(m->readPages[0][0], 0x11);
    EXPECT_EQ(m->readPages[3][0], 0x22);
    EXPECT_EQ(m->writePages[0], bank(*m, 0));
    EXPECT_EQ(m->writePages[3], bank(*m, 3));
    for (auto [select, shown] : {std::pair{7, 0x77}, {6, 0x22}, {8, 0x22}, {255, 0x22}, {0, 0x22}}) {
        m->writePort(0xDF00, static_cast<uint8_t>(select));
        EXPECT_EQ(m->readPages[3][0], shown) << select;
    }
    m->writePort(0x7F00, 0xC1);
    // Only the write side is checked, because the upper ROM still covers reads in slot 3. The next
    // configuration replaces this one as a whole, so slot 3 falls back to bank 3.
    EXPECT_EQ(m->writePages[3], bank(*m, 7));
    m->writePort(0x7F00, 0xC4);
    EXPECT_EQ(m->writePages[1], bank(*m, 4));
    EXPECT_EQ(m->writePages[3], bank(*m, 3));
    m->writePort(0x7F00, 0x8C);  // both ROMs off
    EXPECT_EQ(m->readPages[0], bank(*m, 0));
    EXPECT_EQ(m->readPages[3], bank(*m, 3));
}

TEST(CPCMachine, PagingOfTheGX4000) {
    auto m = gx4000();
    EXPECT_EQ(m->readPages[0][0], 0xA0);
    EXPECT_EQ(m->readPages[3][0], 0xA1);  // upper ROM select below 0x80 shows page 1
    m->writePort(0x7F00, 0xC1);
    m->writePort(0x7F00, 0xC4);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(m->writePages[static_cast<size_t>(s)], bank(*m, s));
    m->asic->unlocked = true;
    m->writePort(0x7F00, 0xB8);  // RMR2 0x18: lower ROM page 0 in slot 0, register page
    EXPECT_TRUE(m->registerPage);
    EXPECT_EQ(m->readPages[0][0], 0xA0);
    // In 0x12 the low three bits give page 2 and the two above them give slot 2. The lower ROM has
    // left slot 0, so RAM shows there again.
    m->writePort(0x7F00, 0xB2);  // RMR2 0x12: page 2 at 0x8000
    EXPECT_FALSE(m->registerPage);
    EXPECT_EQ(m->readPages[2][0], 0xA2);
    EXPECT_EQ(m->readPages[0], bank(*m, 0));
    m->writePort(0xDF00, 0x83);
    EXPECT_EQ(m->readPages[3][0], 0xA3);
    m->writePort(0xDF00, 0x85);  // 5 mod 4 pages
    EXPECT_EQ(m->readPages[3][0], 0xA1);
    m->writePort(0xDF00, 0x07);
    EXPECT_EQ(m->readPages[3][0], 0xA1);
}

TEST(CPCMachine, BusTimingStretchesToMicroseconds) {
    auto m = cpc6128();
    std::fill(m->osROM.begin(), m->osROM.end(), 0x00);  // NOPs
    m->updatePages();
    const int64_t start = m->frameT;
    for (int i = 0; i < 100; ++i) m->cpu().step();
    EXPECT_EQ(m->frameT - start, 400);
    // Interrupt mode 1 taken at a multiple of 4: the next fetch 20 T-states later.
    auto& z = m->cpu();
    z.interruptMode = 1;
    z.iff1 = z.iff2 = true;
    z.sp = 0xC000;
    m->gateArray.interruptRequest = true;
    z.irqLine = true;
    const int64_t before = m->frameT;
    ASSERT_EQ(before % 4, 0);
    z.step();
    EXPECT_EQ(z.pc, 0x38);
    // Rounding up to a multiple of 4 gives the moment the next fetch can start, so an elapsed time
    // of 17 to 20 T-states passes.
    EXPECT_EQ(((m->frameT + 3) & ~int64_t(3)) - before, 20);
    EXPECT_FALSE(m->gateArray.interruptRequest);
}

TEST(CPCMachine, PPIAndSoundChipReads) {
    auto m = cpc6128();
    // Port B as input: 0x5E with VSYNC in bit 0.
    const uint8_t b = m->readPort(0xF500);
    EXPECT_EQ(b & 0xFE, 0x5E);
    // A PSG read with register 16 selected gives 0xFF.
    m->ay.selected = 16;
    m->writePort(0xF600, 0x40);
    EXPECT_EQ(m->readPort(0xF400), 0xFF);
    // Keyboard line 9 through register 14.
    m->keyboard.pads[0] = 0x05;
    m->keyboard.recompute();
    m->writePort(0xF700, 0x82);
    m->writePort(0xF400, 14);
    m->writePort(0xF600, 0xC0);
    m->writePort(0xF700, 0x92);
    m->writePort(0xF600, 0x49);
    EXPECT_EQ(m->readPort(0xF400), 0xFF & ~0x05);
    // Unselected port.
    EXPECT_EQ(m->readPort(0xFFFF), 0xFF);
    // CRTC register reads: R12 reads back, R4 reads 0.
    m->writePort(0xBC00, 12);
    m->writePort(0xBD00, 0x30);
    EXPECT_EQ(m->readPort(0xBF00), 0x30);
    m->writePort(0xBC00, 4);
    m->writePort(0xBD00, 38);
    EXPECT_EQ(m->readPort(0xBF00), 0);
}

TEST(CPCMachine, StateRoundTripAndRefusedClock) {
    auto m = gx4000();
    m->runFrame();
    m->runFrame();
    StateWriter w(0);
    m->save(w);
    auto copy = gx4000();
    StateReader r(w.data);
    copy->load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(copy->frameT, m->frameT);
    auto bad = w.data;
    // The offset follows the order in which save writes its fields, so a field added ahead of the
    // clock must be counted here too. The value goes in low byte first: 159809 is 0x27041, giving
    // 0x41, 0x70, 0x02 and five zeros.
    const size_t at = z80::BasicZ80<CPCMachine>::stateSize + 8 * CPCMachine::bankSize + 8 + 5;
    const int64_t t = 159809;
    for (int i = 0; i < 8; ++i) bad[at + static_cast<size_t>(i)] = static_cast<uint8_t>(t >> (8 * i));
    auto other = gx4000();
    StateReader rb(bad);
    other->load(rb);
    EXPECT_TRUE(rb.failed());
}

}  // namespace

#include "systems/amstradcpc/CPCTimingTest.hpp"

namespace {

TEST(CPCTimingTest, EveryInstructionTakesTheTablesTime) {
    auto m = cpc6128();
    const std::string report = vantile::cpc::CPCTimingTest::run(*m);
    EXPECT_EQ(report, "101 of 101 instructions take the table's time\n");
    // A failure line shows the measured time with its fraction.
    using vantile::cpc::CPCTimingTest::microseconds;
    // Four T-states make a microsecond: 12 / 4 is 3.0, with one decimal kept for whole values, and
    // 3 / 4 is 0.75.
    for (auto [t, text] : {std::pair{12, "3.0"}, {10, "2.5"}, {3, "0.75"}, {5, "1.25"}, {0, "0.0"}, {400, "100.0"}})
        EXPECT_EQ(microseconds(t), text) << t;
}

}  // namespace

#include "systems/amstradcpc/DiskImage.hpp"

#include <cstring>

namespace {

// The firmware's way: motor on, Read data of one sector through ports 0xFB7E/0xFB7F.
TEST(CPCMachine, FloppyControllerOnThePorts) {
    std::vector<uint8_t> file(256, 0);
    std::memcpy(file.data(), "EXTENDED", 8);
    file[0x30] = 1;
    file[0x31] = 1;
    file[0x34] = 3;
    std::vector<uint8_t> block(256, 0);
    std::memcpy(block.data(), "Track-Info", 10);
    block[0x15] = 1;
    block[0x16] = 0x4E;
    block[0x18 + 2] = 0xC1;
    block[0x18 + 3] = 2;
    block[0x18 + 7] = 2;
    for (int i = 0; i < 512; ++i) block.push_back(static_cast<uint8_t>(i * 7));
    file.insert(file.end(), block.begin(), block.end());
    DiskImage disc(file);
    auto m = cpc6128();
    m->fdc.drives[0].disc = &disc;
    m->writePort(0xFA7E, 1);
    // Read data from drive 0, cylinder 0, head 0, sector 0xC1, size code 2. The last-sector byte
    // is 0xC1 as well, so the command ends after one sector.
    for (int b : {0x46, 0, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}) m->writePort(0xFB7F, static_cast<uint8_t>(b));
    std::vector<uint8_t> got;
    for (int guard = 0; guard < 100000 && got.size() < 512; ++guard) {
        // Nothing else moves the clock here, and the controller needs time to pass before the next
        // byte is ready. Status bits 7-4 all set mean that a data byte is waiting in the execution
        // phase.
        m->frameT += 64;
        if ((m->readPort(0xFB7E) & 0xF0) == 0xF0) got.push_back(m->readPort(0xFB7F));
    }
    ASSERT_EQ(got.size(), 512u);
    EXPECT_EQ(got[5], 35);
    while ((m->readPort(0xFB7E) & 0xD0) != 0xD0) m->frameT += 64;
    // Reaching the last sector without a terminal count ends with 0x40 in ST0 and end of cylinder,
    // 0x80, in ST1, the usual finish of a CPC read.
    EXPECT_EQ(m->readPort(0xFB7F), 0x40);
    EXPECT_EQ(m->readPort(0xFB7F), 0x80);
    // The GX4000 has no controller: the ports read 0xFF.
    auto g = gx4000();
    EXPECT_EQ(g->readPort(0xFB7E), 0xFF);
}

}  // namespace

namespace {

// Raster and DMA interrupts on the GX4000: the vector comes from the ASIC and the
// line stays up while a DMA flag is set.
TEST(CPCMachine, PlusInterruptAcknowledgeVectors) {
    auto m = gx4000();
    m->asic->ivr = 0x50;
    m->gateArray.interruptRequest = true;
    m->asic->dcsr = 0x40;
    // The low bits name the source: 6 for raster, 4 for DMA channel 0. With bit 0 of ivr clear,
    // acknowledging the DMA interrupt also drops its flag, so the line falls after the second
    // call.
    EXPECT_EQ(m->interruptAcknowledge(), 0x56);  // raster first
    EXPECT_TRUE(m->cpu().irqLine);               // DMA channel 0 still pending
    EXPECT_EQ(m->interruptAcknowledge(), 0x54);
    EXPECT_FALSE(m->cpu().irqLine);
}

}  // namespace
