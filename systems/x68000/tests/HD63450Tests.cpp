// The DMA controller on a plain 64 K memory: starts, chains, continue mode, pacing,
// errors and the rotating interrupt.

#include "systems/x68000/HD63450.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vantile;
using namespace vantile::x68k;

namespace {

// Register indices (byte offset / 2) within a channel's 64-byte window.
enum Reg { CSR = 0, DCR_OCR = 2, SCR_CCR = 3, MTC = 5, MARH = 6, MARL = 7, DARH = 10, DARL = 11, BTC = 13,
           BARH = 14, BARL = 15, NIV = 18, EIV = 19, CPR = 22 };

// The callbacks capture this, so a Rig must stay where it was built: a copy or a move would leave
// them working on the old object's memory and logs.
struct Rig {
    HD63450 dma;
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> device;  // bytes the channel-0 device hands over
    size_t devicePos = 0;
    std::vector<uint8_t> deviceGot;
    std::vector<int> ended;
    int irqEdges = 0;
    bool line = false;
    uint32_t faultAt = 0xFFFFFFFF;

    Rig() {
        dma.read8 = [this](uint32_t a) { return at(a); };
        dma.write8 = [this](uint32_t a, uint8_t v) { at(a) = v; };
        // Big-endian, as on the 68000 bus: the byte at the lower address is the high half. Both
        // halves go through at(), so either one can raise the bus error.
        dma.read16 = [this](uint32_t a) { return static_cast<uint16_t>(at(a) << 8 | at(a + 1)); };
        dma.write16 = [this](uint32_t a, uint16_t v) { at(a) = static_cast<uint8_t>(v >> 8), at(a + 1) = static_cast<uint8_t>(v); };
        // An empty result means the device has no byte ready. Once the vector is used up the
        // controller sees this on every further attempt, until a test supplies more bytes.
        dma.deviceRead = [this](int) -> std::optional<uint8_t> {
            if (devicePos >= device.size()) return std::nullopt;
            return device[devicePos++];
        };
        dma.deviceWrite = [this](int, uint8_t v) { deviceGot.push_back(v); };
        dma.onEnd = [this](int ch) { ended.push_back(ch); };
        // irqEdges counts every call, falling as well as rising, so a count that stays at 1 shows
        // the line was neither dropped nor raised again in between.
        dma.onIRQ = [this](bool on) { line = on, ++irqEdges; };
    }
    // Addresses 0xE00000-0xE0FFFF and faultAt set the controller's busError flag, but the
    // reference is still returned, wrapped to 64 K. 0xE94005 lies outside that range and lands on
    // mem[0x4005] without a fault.
    uint8_t& at(uint32_t a) {
        if ((a & 0xFFFF0000) == 0x00E00000 || a == faultAt) dma.busError = true;
        return mem[a & 0xFFFF];
    }
    // Each channel's window is 32 words, so register 5 of channel 2 is word 2 * 32 + 5 = 69.
    void w(int ch, int reg, uint16_t v, uint16_t mask = 0xFFFF) { dma.write(ch * 32 + reg, v, mask); }
    uint16_t r(int ch, int reg) const { return dma.read(ch * 32 + reg); }
    // The sequence control byte is written with mask 0xFF00 so the channel control half of the
    // same word stays untouched; start() writes that half later with mask 0x00FF, once every
    // address and count is in place.
    void program(int ch, uint8_t dcr, uint8_t ocr, uint8_t scr, uint32_t mar, uint32_t dar, uint16_t mtc) {
        w(ch, DCR_OCR, static_cast<uint16_t>(dcr << 8 | ocr));
        w(ch, SCR_CCR, static_cast<uint16_t>(scr << 8), 0xFF00);
        w(ch, MARH, static_cast<uint16_t>(mar >> 16)), w(ch, MARL, static_cast<uint16_t>(mar));
        w(ch, DARH, static_cast<uint16_t>(dar >> 16)), w(ch, DARL, static_cast<uint16_t>(dar));
        w(ch, MTC, mtc);
    }
    void put16(uint32_t a, uint16_t v) { mem[a] = static_cast<uint8_t>(v >> 8), mem[a + 1] = static_cast<uint8_t>(v); }
    // 0x80 is the start bit. The default 0x08 enables the channel's interrupt; 0x48 adds continue
    // mode.
    void start(int ch, uint8_t extra = 0x08) { w(ch, SCR_CCR, 0x80 | extra, 0x00FF); }
};

TEST(HD63450, BurstBlocksCompleteInTheStartWrite) {
    struct Case {
        const char* what;
        uint8_t ocr, scr;
        uint16_t mtc;
        int units;
    };
    // OCR bits 5-4 give the unit size and the low bits 01 ask for maximum-rate internal requests;
    // SCR 0x05 counts both addresses up. The first three cases each move 16 bytes: 16 x 1, 8 x 2
    // and 4 x 4.
    const std::vector<Case> cases = {
        {"bytes, memory to memory counting up", 0x01, 0x05, 16, 16},
        {"words", 0x11, 0x05, 8, 8},
        {"longs", 0x21, 0x05, 4, 4},
        {"MTC 0 performs one unit and ends", 0x01, 0x05, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Source byte i holds i + 1, so the last byte copied equals the byte count. A unit too
        // many would bring over a nonzero value and fail the check for 0 just past the block.
        for (int i = 0; i < 64; ++i) rig.mem[0x1000 + i] = static_cast<uint8_t>(i + 1);
        rig.program(1, 0x00, c.ocr, c.scr, 0x1000, 0x2000, c.mtc);
        rig.start(1);
        EXPECT_EQ(rig.r(1, CSR) >> 8, 0xE0) << "COC, BTC, NDT; ACT cleared";
        EXPECT_EQ(rig.r(1, MTC), 0);
        const int bytes = c.units * (c.ocr == 0x11 ? 2 : c.ocr == 0x21 ? 4 : 1);
        EXPECT_EQ(rig.mem[0x2000 + bytes - 1], bytes);
        EXPECT_EQ(rig.mem[0x2000 + bytes], 0);
        // The cost is 4.5 per unit, rounded down over the block: 16 units give 72, 8 give 36, 4
        // give 18, and the single unit of the MTC 0 case gives 4.
        EXPECT_EQ(rig.dma.busHeld, 72 * c.units / 16);
        EXPECT_EQ(rig.ended, std::vector<int>{1});
        EXPECT_TRUE(rig.line);
        EXPECT_EQ(rig.dma.vector(), 0x0F);
    }
}

TEST(HD63450, BurstOnAChannelZeroDeviceWithNothingReadyReturnsAtOnce) {
    // A burst read from a floppy controller that has no byte yet: the write ends
    // without spinning, and the units follow at the burst pace as bytes come.
    Rig rig;
    rig.program(0, 0x00, 0x81, 0x04, 0x3000, 0, 0xFFFF);
    rig.start(0, 0x48);  // continue mode too
    EXPECT_EQ(rig.dma.busHeld, 0);
    EXPECT_EQ(rig.r(0, CSR) >> 8, 0x08);
    rig.device = {1, 2, 3};
    // Advancing by the controller's own estimate avoids fixing the retry interval here; it only
    // has to lead to the next attempt, which now finds a byte.
    rig.dma.advance(rig.dma.clocksToNextEvent());
    EXPECT_EQ(rig.mem[0x3000], 1);
    EXPECT_EQ(rig.dma.clocksToNextEvent(), 32);
    // Long enough for the other two bytes at 32 clocks each and many empty attempts after them.
    // Only real units count down: 0xFFFF - 3 = 0xFFFC.
    rig.dma.advance(1000);
    EXPECT_EQ(rig.mem[0x3002], 3);
    EXPECT_EQ(rig.r(0, MTC), 0xFFFC);

    // Continue mode: a burst ends its write when the block reloads.
    Rig cont;
    cont.program(2, 0x00, 0x01, 0x05, 0x1000, 0x2000, 4);
    // In continue mode the base registers hold the next block: BAR is copied to MAR and BTC to MTC
    // when the first block ends. The bus time below covers four units only, so the second block
    // has not begun moving in the write.
    cont.w(2, BARL, 0x1800), cont.w(2, BTC, 4);
    cont.start(2, 0x48);
    EXPECT_EQ(cont.dma.busHeld, 72 * 4 / 16);
    EXPECT_EQ(cont.r(2, CSR) >> 8, 0x48) << "BTC set, still active";
    EXPECT_EQ(cont.r(2, MARL), 0x1800);
    EXPECT_EQ(cont.r(2, MTC), 4);
}

TEST(HD63450, ChannelZeroMovesBytesThroughTheDevicePort) {
    Rig rig;
    rig.device = {0xAA, 0xBB};
    // The port address would wrap to mem[0x4005], which is zero, so 0xAA and 0xBB can only have
    // come through deviceRead.
    rig.program(0, 0x80, 0x82, 0x04, 0x4000, 0xE94005, 2);  // device to memory, requests
    rig.start(0);
    EXPECT_TRUE(rig.dma.takesRequests(0));
    EXPECT_EQ(rig.dma.clocksToNextEvent(), INT64_MAX) << "no timed units on request";
    EXPECT_TRUE(rig.dma.transferUnit(0));
    EXPECT_TRUE(rig.dma.transferUnit(0));
    EXPECT_EQ(rig.mem[0x4001], 0xBB);
    EXPECT_EQ(rig.ended, std::vector<int>{0});

    Rig out;
    out.mem[0x5000] = 0x12, out.mem[0x5001] = 0x34;
    out.program(0, 0x80, 0x02, 0x04, 0x5000, 0xE94005, 2);
    out.start(0);
    out.dma.transferUnit(0), out.dma.transferUnit(0);
    EXPECT_EQ(out.deviceGot, (std::vector<uint8_t>{0x12, 0x34}));
}

TEST(HD63450, ChainsAndContinueMode) {
    // Array chain: two entries (MAR, MTC), BTC 2.
    Rig arr;
    for (int i = 0; i < 16; ++i) arr.mem[0x1000 + i] = static_cast<uint8_t>(0x40 + i);
    // An array entry is six bytes, a 32-bit address and a 16-bit count, so the second starts at
    // 0x806. The two move 2 + 3 = 5 bytes, which leaves 0x2005 untouched.
    arr.put16(0x800, 0), arr.put16(0x802, 0x1000), arr.put16(0x804, 2);
    arr.put16(0x806, 0), arr.put16(0x808, 0x1008), arr.put16(0x80A, 3);
    arr.program(1, 0x00, 0x09, 0x04, 0, 0x2000, 0);
    arr.w(1, BARL, 0x800), arr.w(1, BTC, 2);
    // program() left the device address fixed (SCR 0x04). 0x05 makes it count up; otherwise all
    // five bytes would land on 0x2000.
    arr.w(1, SCR_CCR, 0x0500, 0xFF00);
    arr.start(1);
    EXPECT_EQ(arr.r(1, CSR) >> 8, 0xE0);
    EXPECT_EQ(arr.mem[0x2000], 0x40);
    EXPECT_EQ(arr.mem[0x2002], 0x48) << "second entry after two bytes";
    EXPECT_EQ(arr.mem[0x2004], 0x4A);
    EXPECT_EQ(arr.mem[0x2005], 0);
    EXPECT_EQ(arr.r(1, BTC), 0);

    // Link array: the second link's address is 0, which ends the transfer.
    Rig link;
    for (int i = 0; i < 16; ++i) link.mem[0x1000 + i] = static_cast<uint8_t>(0x60 + i);
    // A link entry is ten bytes: address, count, then the address of the next entry. The chain
    // goes from 0x900 to 0x920 and needs no BTC, since the zero link ends it.
    link.put16(0x900, 0), link.put16(0x902, 0x1004), link.put16(0x904, 2), link.put16(0x906, 0), link.put16(0x908, 0x920);
    link.put16(0x920, 0), link.put16(0x922, 0x100C), link.put16(0x924, 1), link.put16(0x926, 0), link.put16(0x928, 0);
    link.program(1, 0x00, 0x0D, 0x05, 0, 0x2000, 0);
    link.w(1, BARL, 0x900);
    link.start(1);
    EXPECT_EQ(link.r(1, CSR) >> 8, 0xE0);
    EXPECT_EQ(link.mem[0x2000], 0x64);
    EXPECT_EQ(link.mem[0x2001], 0x65);
    EXPECT_EQ(link.mem[0x2002], 0x6C);
    EXPECT_EQ(link.mem[0x2003], 0);
}

TEST(HD63450, CycleStealPacingAndTimedUnits) {
    Rig rig;
    for (int i = 0; i < 4; ++i) rig.mem[0x1000 + i] = static_cast<uint8_t>(i + 1);
    rig.program(3, 0x80, 0x00, 0x04, 0x1000, 0xE9A001, 4);  // ADPCM-like: memory to a port
    rig.dma.read8 = [&rig](uint32_t a) { return rig.mem[a & 0xFFFF]; };
    std::vector<uint8_t> port;
    // The port address stays fixed, so memory would keep just the last byte; the vector keeps
    // every byte in order.
    rig.dma.write8 = [&](uint32_t, uint8_t v) { port.push_back(v); };
    rig.start(3);
    EXPECT_EQ(rig.dma.clocksToNextEvent(), 5000) << "first unit 5,000 clocks after the start";
    rig.dma.advance(4999);
    EXPECT_TRUE(port.empty());
    rig.dma.advance(1);
    EXPECT_EQ(port, std::vector<uint8_t>{1});
    EXPECT_EQ(rig.dma.clocksToNextEvent(), 1280);
    // One call spans three periods, so advance() has to run every unit that falls due, not just
    // the first.
    rig.dma.advance(1280 * 3);
    EXPECT_EQ(port, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(rig.r(3, CSR) >> 8, 0xE0);
}

TEST(HD63450, ErrorsAndStatusClearing) {
    Rig rig;
    rig.program(1, 0x80, 0x02, 0x05, 0x1000, 0x2000, 10);
    rig.w(1, SCR_CCR, 0x0010, 0x00FF);  // SAB while idle: nothing
    EXPECT_EQ(rig.r(1, CSR), 0);
    rig.start(1);
    // 0x08 is repeated so the same write does not turn off the interrupt enable. The status then
    // reads COC and ERR in the high byte and error code 0x11 in the low one.
    rig.w(1, SCR_CCR, 0x0018, 0x00FF);  // SAB while active
    EXPECT_EQ(rig.r(1, CSR), 0x9011);
    EXPECT_TRUE(rig.line);
    // The vector is looked up when asked for: EIV is written after the error and is still the one
    // presented.
    rig.w(1, EIV, 0x66);
    EXPECT_EQ(rig.dma.vector(), 0x66);
    rig.w(1, CSR, 0xFF00);  // clears all but ACT and PCS, and CER
    EXPECT_EQ(rig.r(1, CSR), 0);
    EXPECT_FALSE(rig.line);

    // A bus error in a unit stops the channel with 0x09 and leaves the counters.
    Rig bus;
    bus.program(2, 0x00, 0x01, 0x05, 0x1000, 0xE00000, 3);
    bus.start(2);
    EXPECT_EQ(bus.r(2, CSR), 0x9009);
    EXPECT_EQ(bus.r(2, MTC), 3);
    EXPECT_EQ(bus.r(2, MARL), 0x1000);
}

TEST(HD63450, TwoChannelsEndingTogetherRotate) {
    Rig rig;
    rig.w(1, CPR, 2), rig.w(2, CPR, 1);
    rig.w(1, NIV, 0x61), rig.w(2, NIV, 0x62);
    for (int ch : {1, 2}) rig.program(ch, 0x00, 0x01, 0x05, 0x1000, 0x2000, 2);
    rig.start(1);
    rig.start(2);
    EXPECT_EQ(rig.dma.vector(), 0x62) << "lower CPR presented";
    EXPECT_EQ(rig.irqEdges, 1);
    rig.w(2, CSR, 0xF000);
    EXPECT_EQ(rig.dma.vector(), 0x61) << "the other pending channel, line held";
    EXPECT_EQ(rig.irqEdges, 1);
    rig.w(1, CSR, 0xF000);
    EXPECT_FALSE(rig.line);
    EXPECT_EQ(rig.dma.vector(), 24);
}

TEST(HD63450, StateRoundTripAndRefusals) {
    Rig rig;
    rig.program(3, 0x80, 0x00, 0x04, 0x1000, 0x2000, 100);
    rig.start(3);
    // One unit runs at 5,000 clocks and the next is 1,000 clocks into its 1,280, so the saved
    // state holds a wait that is partly used up.
    rig.dma.advance(6000);
    StateWriter w;
    rig.dma.saveState(w);
    HD63450 copy;
    StateReader r(w.data);
    copy.loadState(r);
    ASSERT_TRUE(r.ok());
    StateWriter again;
    copy.saveState(again);
    EXPECT_EQ(again.data, w.data);

    const size_t channelBytes = 6 + 2 + 4 + 4 + 2 + 4 + 7 + 1 + 8;
    for (const auto& [what, at, value] : std::vector<std::tuple<const char*, size_t, int64_t>>{
             {"wait past any start", channelBytes - 8, 80001},
             {"negative wait", 3 * channelBytes - 8, -5},
             {"interrupt channel 4", 4 * channelBytes, 4}}) {
        SCOPED_TRACE(what);
        auto bad = w.data;
        for (int i = 0; i < 8; ++i) bad[at + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t(value) >> (8 * i));
        HD63450 keep;
        // A marker in the first channel: the interrupt channel comes after all four channels in
        // the state, so a load must check everything before it changes anything.
        keep.channels[0].mtc = 77;
        StateReader br(bad);
        keep.loadState(br);
        EXPECT_FALSE(br.ok());
        EXPECT_EQ(keep.channels[0].mtc, 77);
    }
}

}  // namespace
