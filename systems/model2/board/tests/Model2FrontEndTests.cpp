// The coprocessor front ends on their own: the TGP's function units and queues, the
// TGPx4's FIFOs of eight, the SHARC's queues of sixteen and its external bus, and the
// 315-5881's source words.
#include "systems/model2/board/Model2Crypt.hpp"
#include "systems/model2/board/Model2SHARC.hpp"
#include "systems/model2/board/Model2TGP.hpp"
#include "systems/model2/board/Model2TGPx4.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace vantile::model2;

namespace {

std::vector<uint8_t> wordsAsBytes(size_t count, uint32_t (*f)(uint32_t))
{
    std::vector<uint8_t> b(count * 4);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t v = f(k);
        std::memcpy(&b[4 * k], &v, 4);
    }
    return b;
}

uint32_t identity(uint32_t k) { return k; }

}  // namespace

TEST(Model2TGP, FunctionUnitsReadTheirTables)
{
    Model2TGP t(wordsAsBytes(0x10000, identity), wordsAsBytes(1024, [](uint32_t k) { return k * 3; }));
    t.ioWrite(0x20, 0);
    EXPECT_EQ(t.ioRead(0x21), 0x3FFFu);               // cosine of 0: the quarter wave's end
    EXPECT_EQ(t.ioRead(0x22), 0x80000000u);           // -sin: table[0] with its sign flipped
    t.ioWrite(0x20, 0x4000);
    EXPECT_EQ(t.ioRead(0x20), 0x3FFFu);               // sin 90
    EXPECT_EQ(t.ioRead(0x21), 0x80000000u);           // cos 90
    // Reciprocal of 2.0 and inverse square root of 4.0 over the identity table.
    t.ioWrite(0x28, 0x40000000);
    const uint32_t idx = 0x8000 | ((0x40000000u >> 10) & 0x1FFF) * 2;
    EXPECT_EQ(t.ioRead(0x28), ((idx - 0x40000000u + 0x3F800000u) & 0x7F800000u) | (idx & 0x7FFFFF));
    t.ioWrite(0x29, 0xC0000000);
    EXPECT_TRUE(t.ioRead(0x29) & 0x80000000u);
    EXPECT_FALSE(t.ioRead(0x28) & 0x80000000u);
    t.ioWrite(0x2B, 0xC0800000);
    EXPECT_FALSE(t.ioRead(0x2A) & 0x80000000u);
    // The data ROM window (bank bit 23) wraps at its size.
    t.bankReg = 0x00800000;
    EXPECT_EQ(t.ioRead(0x1234), 0x234u * 3);
    t.ioWrite(0x1234, 7);  // ignored
    EXPECT_EQ(t.ioRead(0x1234), 0x234u * 3);
    // The buffer RAM window (bit 22 alone).
    Model2Memory buffer(0x20000);
    t.bufferRAM = &buffer;
    t.bankReg = 0x00400000;
    t.ioWrite(0x8001, 0xABCD);
    EXPECT_EQ(buffer.read32(4), 0xABCDu);
    EXPECT_EQ(t.ioRead(1), 0xABCDu);
}

TEST(Model2TGP, ArctangentWithoutTablesAndTheQueues)
{
    Model2TGP t({}, {});
    auto atan = [&](float x, float y) {
        uint32_t xb, yb;
        std::memcpy(&xb, &x, 4);
        std::memcpy(&yb, &y, 4);
        t.ioWrite(0x24, xb);
        t.ioWrite(0x25, yb);
        return t.ioRead(0x24);
    };
    EXPECT_EQ(atan(1.0f, 2.0f), 0x4000u);
    EXPECT_EQ(atan(-1.0f, 0.5f), 0x8000u);
    EXPECT_EQ(t.ioRead(0x20), 0u);  // past the (empty) table: 0
    t.loadProgram(0x12345678, 4095);
    t.loadProgram(0x9ABCDEF0, 4096);  // beyond the program RAM: nothing
    EXPECT_EQ(t.program.read32(4095 * 4), 0x12345678u);
    // A DSP read of the empty input queue waits; the next run does nothing until a word comes.
    t.halted = false;
    EXPECT_EQ(Model2TGP::readCallback(&t, 0x30000004, 4), 0u);
    EXPECT_TRUE(t.waitingForInput);
    EXPECT_EQ(t.run(100), 0u);
    t.pushInput(9);
    EXPECT_FALSE(t.waitingForInput);
    EXPECT_EQ(Model2TGP::readCallback(&t, 0x30000004, 4), 9u);
    Model2TGP::writeCallback(&t, 0x30000008, 0x55, 4);
    Model2TGP::writeCallback(&t, 0x3000000C, 0x00C00000, 4);
    EXPECT_EQ(t.popOutput(), 0x55u);
    EXPECT_FALSE(t.popOutput());
    EXPECT_EQ(t.bankReg, 0x00C00000u);
    // Bulk compaction keeps the queue short.
    Model2WordQueue q;
    for (uint32_t k = 0; k < 1000; ++k) q.push(k);
    for (uint32_t k = 0; k < 600; ++k) EXPECT_EQ(q.take(), k);
    EXPECT_LT(q.words.size(), 1000u);
    EXPECT_EQ(q.waiting(), 400u);
    EXPECT_EQ(q.take(), 600u);
}

TEST(Model2TGPx4, FIFOsOfEightWithOverflowInOrder)
{
    Model2TGPx4 x(wordsAsBytes(16, identity));
    for (uint32_t k = 0; k < 8; ++k) EXPECT_TRUE(x.pushInput(k));
    EXPECT_TRUE(x.input.full());
    EXPECT_FALSE(x.pushInput(8));
    EXPECT_EQ(x.input.pop(), 0u);     // the first word, and the ninth moves in
    EXPECT_TRUE(x.input.extra.empty());
    EXPECT_FALSE(x.pushInput(9));     // a full FIFO again
    EXPECT_EQ(x.input.pop(), 1u);
    EXPECT_FALSE(x.pushInput(10));    // each pop let one waiting word in: full again
    std::vector<uint32_t> order;
    while (auto w = x.input.pop()) order.push_back(*w);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A push while words wait goes behind them even when the FIFO has room.
    Model2FIFO<8> f;
    for (uint32_t k = 0; k < 9; ++k) f.push(k);
    --f.count;  // room in the FIFO (its last word taken back), the ninth still waiting
    EXPECT_FALSE(f.push(99));
    EXPECT_EQ(f.extra, (std::vector<uint32_t>{8, 99}));

    x.loadProgram(0x55555555, 5);
    x.loadProgram(0x44444444, 4);
    EXPECT_EQ(x.program[2], 0x5555555544444444ull);
    x.loadProgram(1, 8192);  // beyond: nothing
    EXPECT_EQ(x.memoryRead(0x800010 * 4), 0u);  // past a 16-word data ROM
    EXPECT_EQ(x.memoryRead(0x80000F * 4), 15u);
    x.reset();
    x.pushInput(1);
    EXPECT_FALSE(x.runnable());  // held until the board boots it
    EXPECT_EQ(x.run(100), 0u);
    x.halted = false;
    EXPECT_TRUE(x.runnable());
}

TEST(Model2SHARC, QueuesOfSixteenAndTheExternalBus)
{
    Model2SHARC s(wordsAsBytes(8, identity));
    Model2Memory buffer(0x20000);
    s.bufferRAM = &buffer;
    s.reset();
    for (uint32_t k = 0; k < 17; ++k) s.pushInput(k);
    EXPECT_EQ(s.input.extra, std::vector<uint32_t>{16});
    EXPECT_EQ(s.busRead(0x00400000), 0u);  // the first word, the seventeenth moves in
    EXPECT_TRUE(s.input.extra.empty());
    EXPECT_EQ(s.input.live(), 16u);
    for (uint32_t k = 1; k < 17; ++k) EXPECT_EQ(s.busRead(0x00400000 + k), k);
    EXPECT_EQ(s.busRead(0x00400000), 0u);  // empty: 0
    for (uint32_t k = 0; k < 16; ++k) s.busWrite(0x00C00000, 100 + k);
    EXPECT_EQ(s.output.live(), 16u);
    EXPECT_EQ(s.popOutput(), 100u);
    s.output.clear();
    EXPECT_FALSE(s.popOutput());
    s.busWrite(0x01400000, 0xFEED);
    EXPECT_EQ(s.busRead(0x01408000), 0xFEEDu);  // the window repeats every 0x8000 words
    EXPECT_EQ(buffer.read32(0), 0xFEEDu);
    EXPECT_EQ(s.busRead(0x01C00007), 7u);
    EXPECT_EQ(s.busRead(0x01C00008), 0u);  // past the data table
    s.busWrite(0x01C00001, 5);              // dropped
    EXPECT_EQ(s.busRead(0x01C00001), 1u);
    EXPECT_EQ(s.busRead(0x02000000), 0u);
    EXPECT_EQ(s.error(), nullptr);
    EXPECT_EQ(model2SignedSwitch("+25"), 25);
    EXPECT_EQ(model2SignedSwitch("-3"), -3);
    EXPECT_EQ(model2SignedSwitch("abc"), 0);
    EXPECT_EQ(model2SignedSwitch(""), 0);
    EXPECT_EQ(model2SignedSwitch(nullptr), 0);
}

TEST(Model2Crypt, SourceWordsAreBigEndianAndZeroPastTheRAM)
{
    Model2Crypt c(0x01020304);
    c.ram.write32(0, 0x11223344);
    EXPECT_EQ(c.sourceWord(0), 0x4433u);
    EXPECT_EQ(c.sourceWord(1), 0x2211u);
    EXPECT_EQ(c.sourceWord(0x7FFF), 0u);
    EXPECT_EQ(c.sourceWord(0xFFFFFFFF), 0u);
    c.write(0x0008, 0, 0xFFFF);
    EXPECT_EQ(c.decrypt(), 0u);  // the dummy read
}
