// The cartridge board: ROM interleave and mirror, address decoding, the DRAM window,
// the data port, DMA bursts into either chip, and the merged interrupt and vector.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "systems/cdi/DigitalVideoCartridge.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

std::vector<uint8_t> syntheticROM() {
    std::vector<uint8_t> even(65'536), odd(65'536);
    for (size_t i = 0; i < even.size(); ++i) {
        even[i] = uint8_t(i * 3);
        odd[i] = uint8_t(~i);
    }
    return DigitalVideoCartridge::interleave(even, odd);
}

struct DvcBoard {
    DigitalVideoCartridge cart{syntheticROM()};
    std::vector<bool> lines;
    std::map<uint32_t, uint16_t> memory;
    uint32_t dmaAddress = 0x1000;
    uint16_t dmaCount = 0;
    uint32_t advanced = 0;

    DvcBoard() {
        cart.interrupt = [this](bool l) { lines.push_back(l); };
        cart.dmaChannel = [this] { return std::pair<uint32_t, uint16_t>{dmaAddress, dmaCount}; };
        cart.dmaAdvance = [this](uint32_t n) { advanced += n; };
        cart.readMemory = [this](uint32_t a) { return memory.count(a) ? memory[a] : uint16_t(0); };
        cart.reset();
        lines.clear();
    }
};

}  // namespace

TEST(DigitalVideoCartridge, ROMInterleaveAndMirror) {
    DvcBoard b;
    EXPECT_EQ(b.cart.read(0xE40000), uint16_t(0x00FF));
    EXPECT_EQ(b.cart.read(0xE40002), uint16_t(0x03FE));
    EXPECT_EQ(b.cart.read(0xE60002), b.cart.read(0xE40002));
    EXPECT_TRUE(b.cart.write(0xE40002, 0x1234, 0xFFFF));
    EXPECT_EQ(b.cart.read(0xE40002), uint16_t(0x03FE));
}

TEST(DigitalVideoCartridge, RegisterWindowsReachEachChip) {
    DvcBoard b;
    EXPECT_EQ(b.cart.read(0xE04000 + 2 * 0x55), uint16_t(1800));  // video chip
    EXPECT_EQ(b.cart.read(0xE03000 + 2 * 7), uint16_t(0x42));     // audio chip
    EXPECT_EQ(b.cart.read(0xE13000 + 2 * 7), uint16_t(0x42));     // repeated every 64 KiB
    EXPECT_EQ(b.cart.read(0xE02000), uint16_t(0));
    b.cart.write(0xE04000 + 2 * 0x3D, 320, 0x00FF);  // the mask is not applied to registers
    EXPECT_EQ(b.cart.fmv.windowWidth, 320);
    b.cart.write(0xE03000 + 2 * 6, 0x4455, 0xFFFF);
    EXPECT_EQ(b.cart.fma.ivec, 0x4455);
}

TEST(DigitalVideoCartridge, DRAMWindowOpensOnThe64thRegisterWrite) {
    DvcBoard b;
    EXPECT_FALSE(b.cart.read(0xE80000));
    EXPECT_FALSE(b.cart.write(0xE80000, 1, 0xFFFF));
    for (int i = 0; i < 63; ++i) b.cart.write(0xE01000, 0, 0xFFFF);  // ignored registers count too
    EXPECT_FALSE(b.cart.read(0xE80000));
    b.cart.write(0xE01000, 0, 0xFFFF);
    ASSERT_TRUE(b.cart.read(0xE80000));
    EXPECT_TRUE(b.cart.write(0xE80002, 0xABCD, 0xFFFF));
    EXPECT_TRUE(b.cart.write(0xE80002, 0x1234, 0x00FF));
    EXPECT_EQ(b.cart.read(0xE80002), uint16_t(0xAB34));
    EXPECT_EQ(b.cart.fmv.dram[2], 0xAB);
    b.cart.reset();
    EXPECT_FALSE(b.cart.read(0xE80002));
}

TEST(DigitalVideoCartridge, DataPortFollowsTheLatestBurst) {
    DvcBoard b;
    // After reset the port feeds the video chip, high byte first.
    for (uint16_t w : {0x0000, 0x01E0, 0x0004, 0x0F00, 0x0001, 0x0000}) b.cart.write(0xE040DE, w, 0xFFFF);
    EXPECT_EQ(b.cart.fmv.videoES.size(), 3u);
    EXPECT_EQ(b.cart.fmv.picturesInInputFIFO, 0u);
    // An audio burst moves the whole count, advances the channel and clears command bit 15.
    b.memory = {{0x1000, 0x0000}, {0x1002, 0x01C0}, {0x1004, 0x0003}, {0x1006, 0x0FAB}, {0x1008, 0xCD00}};
    b.dmaCount = 5;
    b.cart.write(0xE03000, 0x8000, 0xFFFF);
    EXPECT_EQ(b.advanced, 10u);
    EXPECT_EQ(b.cart.fma.cmd & 0x8000, 0);
    EXPECT_EQ(b.cart.fma.buffered(), 2);
    EXPECT_TRUE(b.cart.transferForFMA);
    b.cart.write(0xE040DE, 0x1122, 0xFFFF);  // to the audio chip, past its packet: no payload
    EXPECT_EQ(b.cart.fma.buffered(), 2);
    EXPECT_EQ(b.cart.fmv.videoES.size(), 3u);
    // A video burst (system command bit 15) turns the port back.
    b.dmaCount = 0;
    b.cart.write(0xE04000 + 2 * 0x60, 0x8000, 0xFFFF);
    EXPECT_FALSE(b.cart.transferForFMA);
    EXPECT_EQ(b.advanced, 10u);
}

TEST(DigitalVideoCartridge, MergedInterruptAndVector) {
    DvcBoard b;
    b.cart.fmv.writeRegister(0x6E, 0x0280);  // vector 0x50 after the shift
    b.cart.fma.writeRegister(6, 0x0161);
    b.cart.fmv.writeRegister(0x30, 0x0800);
    b.cart.fmv.vblank(true);
    EXPECT_EQ(b.lines, std::vector<bool>{true});
    EXPECT_EQ(b.cart.interruptAcknowledge(), 0x50);
    // The video chip's timer tick reaches the audio chip as status 0x100.
    b.cart.fma.writeRegister(14, 0x100);
    b.cart.fmv.timTick();
    EXPECT_EQ(b.cart.interruptAcknowledge(), 0x61);
    EXPECT_EQ(b.cart.fma.readRegister(13), 0x100);
    EXPECT_EQ(b.lines.size(), 1u);  // still up for the video chip
    EXPECT_EQ(b.cart.interruptAcknowledge(), 0x50);
    b.cart.fmv.readRegister(0x31);
    EXPECT_EQ(b.lines, (std::vector<bool>{true, false}));
}

TEST(DigitalVideoCartridge, StateRoundTripAndRefusal) {
    DvcBoard b;
    for (int i = 0; i < 64; ++i) b.cart.write(0xE01000, 0, 0xFFFF);
    b.cart.write(0xE80010, 0x5A5A, 0xFFFF);
    StateWriter w;
    b.cart.save(w);
    DvcBoard c;
    StateReader r(w.data);
    ASSERT_TRUE(c.cart.load(r));
    EXPECT_TRUE(c.cart.ramEnabled);
    EXPECT_EQ(c.cart.read(0xE80010), uint16_t(0x5A5A));
    EXPECT_EQ(r.remaining(), 0) << "a load reads past both chips";
    // A damaged part of either chip refuses the whole and leaves both chips as they were.
    DvcBoard fresh;
    StateWriter audio;
    fresh.cart.fma.save(audio);
    const struct {
        const char* what;
        size_t at;
    } damages[] = {
        {"audio stream number", w.data.size() - audio.data.size() + 2 * 4 + 1},
        {"video stream number", 11 + MCD251::dramBytes + 2 * 10},
    };
    for (const auto& dmg : damages) {
        std::vector<uint8_t> bad = w.data;
        bad[dmg.at] = 16;
        DvcBoard d;
        StateReader r0(w.data);
        ASSERT_TRUE(d.cart.load(r0));
        d.cart.write(0xE80010, 0x1234, 0xFFFF);
        d.cart.fma.ier = 0x0010;
        StateWriter before;
        d.cart.save(before);
        StateReader rb(bad);
        EXPECT_FALSE(d.cart.load(rb)) << dmg.what;
        StateWriter after;
        d.cart.save(after);
        EXPECT_EQ(after.data, before.data) << dmg.what;
    }
}
