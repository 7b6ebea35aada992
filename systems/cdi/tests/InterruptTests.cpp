// The processor's interrupt level: sources and their levels, the acknowledge rules,
// IN4 shared by the disc interface and the cartridge, the INT1 latch, and the state.

#include <gtest/gtest.h>

#include "systems/cdi/CDiInterrupts.hpp"

namespace {

using namespace vantile;
using namespace vantile::cdi;

struct Rig {
    CDiInterrupts irq;
    std::vector<int> levels;
    int cuts = 0;
    Rig() {
        irq.setIRQ = [this](int l) { levels.push_back(l); };
        irq.levelChanged = [this] { ++cuts; };
        irq.cdicVector = [] { return uint8_t(0x42); };
        irq.dvcVector = [] { return uint8_t(0x77); };
    }
};

TEST(CDiInterrupts, AcknowledgeWithdrawsOneRequestAtATime) {
    Rig r;
    r.irq.picr1 = 0x03;
    r.irq.picr2 = 0x30;
    r.irq.timerInt = r.irq.uartRXInt = true;
    r.irq.updateIPL();
    EXPECT_EQ(r.irq.ipl, 3);
    EXPECT_EQ(r.irq.acknowledge(3), 59);
    EXPECT_FALSE(r.irq.timerInt);
    EXPECT_EQ(r.irq.ipl, 3);  // the UART still asks
    EXPECT_EQ(r.irq.acknowledge(3), 59);
    EXPECT_FALSE(r.irq.uartRXInt);
    EXPECT_EQ(r.irq.ipl, 0);
    EXPECT_EQ(r.levels, (std::vector<int>{3, 0}));
    EXPECT_EQ(r.cuts, 2);
    // Nothing at level 6: vector 62, nothing changes.
    EXPECT_EQ(r.irq.acknowledge(6), 62);
    EXPECT_EQ(r.levels.size(), 2u);
    // I2C at level 5 with picr2 = 0.
    r.irq.picr1 = 0x50;
    r.irq.picr2 = 0;
    r.irq.i2cInt = true;
    r.irq.updateIPL();
    EXPECT_EQ(r.irq.ipl, 5);
    EXPECT_EQ(r.irq.acknowledge(5), 61);
    EXPECT_FALSE(r.irq.i2cInt);
    // A level field of 0 never raises the level.
    r.irq.picr1 = 0;
    r.irq.timerInt = true;
    r.irq.updateIPL();
    EXPECT_EQ(r.irq.ipl, 0);
}

TEST(CDiInterrupts, FixedInputsAndTheirVectors) {
    struct Case {
        bool CDiInterrupts::*input;
        int level, vector;
    };
    for (const Case& c : {Case{&CDiInterrupts::in2, 2, 26}, Case{&CDiInterrupts::in5, 5, 29}, Case{&CDiInterrupts::nmi, 7, 31}}) {
        Rig r;
        r.irq.*c.input = true;
        r.irq.updateIPL();
        EXPECT_EQ(r.irq.ipl, c.level);
        EXPECT_EQ(r.irq.acknowledge(c.level), c.vector);
        EXPECT_EQ(r.irq.ipl, c.level);  // the device lowers its own line
    }
    // DMA: a finished transfer with interrupts on holds its level through acknowledges.
    Rig r;
    r.irq.dma[1] = {true, 0x08 | 6};
    r.irq.updateIPL();
    EXPECT_EQ(r.irq.ipl, 6);
    EXPECT_EQ(r.irq.acknowledge(6), 62);
    EXPECT_EQ(r.irq.ipl, 6);
    r.irq.dma[1].request = false;
    r.irq.updateIPL();
    EXPECT_EQ(r.irq.ipl, 0);
    r.irq.dma[0] = {true, 6};  // interrupts off
    r.irq.updateIPL();
    EXPECT_EQ(r.irq.ipl, 0);
}

TEST(CDiInterrupts, IN4IsHeldByOneDeviceAtATime) {
    Rig r;
    r.irq.setCDIC(true);
    EXPECT_EQ(r.irq.in4Owner, CDiInterrupts::IN4Owner::cdic);
    r.irq.setDVC(true);
    EXPECT_EQ(r.irq.in4Owner, CDiInterrupts::IN4Owner::cdic);
    EXPECT_EQ(r.irq.acknowledge(4), 0x42);
    EXPECT_TRUE(r.irq.in4);
    r.irq.setCDIC(false);
    EXPECT_EQ(r.irq.in4Owner, CDiInterrupts::IN4Owner::dvc);
    EXPECT_TRUE(r.irq.in4);
    EXPECT_EQ(r.irq.acknowledge(4), 0x77);
    r.irq.setDVC(false);
    EXPECT_FALSE(r.irq.in4);
    EXPECT_EQ(r.irq.ipl, 0);
    // Both rising with IN4 free: the disc interface gets it.
    r.irq.dvcInterrupt = true;
    r.irq.setCDIC(true);
    EXPECT_EQ(r.irq.in4Owner, CDiInterrupts::IN4Owner::cdic);
}

TEST(CDiInterrupts, INT1LatchesRisingEdges) {
    Rig r;
    r.irq.lir = 0x40;  // INT1 at level 4
    r.irq.setINT1(true);
    EXPECT_EQ(r.irq.lir, 0xC0);
    EXPECT_EQ(r.irq.ipl, 4);
    EXPECT_EQ(r.irq.acknowledge(4), 60);
    EXPECT_EQ(r.irq.lir, 0x40);
    r.irq.setINT1(true);  // a line that stays high does not latch again
    EXPECT_EQ(r.irq.lir, 0x40);
    r.irq.setINT1(false);
    r.irq.setINT1(true);
    r.irq.setINT1(false);
    r.irq.setINT1(true);  // a second edge before the acknowledge is lost
    EXPECT_EQ(r.irq.acknowledge(4), 60);
    EXPECT_EQ(r.irq.ipl, 0);
    // The RESET instruction clears the on-chip part only.
    r.irq.in2 = true;
    r.irq.timerInt = true;
    r.irq.picr1 = 3;
    r.irq.resetOnChip();
    r.irq.updateIPL();
    EXPECT_EQ(r.irq.ipl, 2);
    EXPECT_EQ(r.irq.picr1, 0);
}

TEST(CDiInterrupts, StateRoundTripsAndRefusesBadValues) {
    Rig r;
    r.irq.lir = 0xC3;
    r.irq.setCDIC(true);
    StateWriter w;
    r.irq.save(w);
    Rig other;
    StateReader rd(w.data);
    ASSERT_TRUE(other.irq.load(rd));
    EXPECT_EQ(rd.remaining(), 0);
    EXPECT_EQ(other.levels.back(), r.irq.ipl);
    StateWriter again;
    other.irq.save(again);
    EXPECT_EQ(again.data, w.data);
    for (auto [offset, value] : std::vector<std::pair<size_t, uint8_t>>{{15, 3}, {16, 8}, {23, 0x80}}) {
        auto bytes = w.data;
        bytes[offset] = value;
        Rig target;
        target.irq.lir = 0x12;
        StateReader bad(bytes);
        EXPECT_FALSE(target.irq.load(bad)) << offset;
        EXPECT_EQ(target.irq.lir, 0x12);
    }
}

}  // namespace
