// The floppy controller and DMA channel 0 in the machine: the stand-in IPL's boot read,
// disk programs that read, write and format by DMA and by polling, and disk changes.

#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

namespace {
constexpr uint32_t boot = 0x1700;
}

TEST(X68kFloppy, StandInIPLBootsTheDemoDisk) {
    X68kSettings::fixedTime = 1700000000;
    auto core = std::make_unique<X68kCore>(readFile(VANTILE_X68K_DEMO), "vantile-demo.xdf", firmwareContext());
    auto& m = core->machine();
    int frames = 0;
    while (ramWord(m, boot + 10) != 1 && frames < 60) core->runFrame(), ++frames;
    ASSERT_EQ(ramWord(m, boot + 10), 1) << "booted; interrupts " << ramWord(m, boot + 8);
    EXPECT_EQ(ramWord(m, boot + 8), 3) << "the floppy controller's and the channel's interrupts";
    EXPECT_EQ(m.ram[boot], 0x00) << "ST0: normal termination";
    EXPECT_EQ(m.ram[boot + 3], 1) << "C moved on after the terminal count at EOT";
    EXPECT_LT(frames, 30);
    EXPECT_EQ(m.ram[0x2000], 0x60);
    EXPECT_TRUE(std::equal(m.ram.begin() + 0x2000, m.ram.begin() + 0x2400, core->disks()[0]->tracks[0][0].data.begin()));
}

TEST(X68kFloppy, DemoDiskPlaysItsTuneAndADPCMTone) {
    X68kSettings::fixedTime = 1700000000;
    auto core = std::make_unique<X68kCore>(readFile(VANTILE_X68K_DEMO), "vantile-demo.xdf", firmwareContext());
    for (int i = 0; i < 30; ++i) core->runFrame();
    std::vector<int16_t> drop(2 * 8192);
    while (core->readAudio(drop.data(), 8192) > 0) {
    }
    // About 2.3 s: the four notes of the tune (each half a second) and the ADPCM tone.
    std::vector<int16_t> left, right, buffer(2 * 4096);
    for (int i = 0; i < 128; ++i) {
        core->runFrame();
        int n = 0;
        while ((n = core->readAudio(buffer.data(), 4096)) > 0)
            for (int k = 0; k < n; ++k) left.push_back(buffer[2 * k]), right.push_back(buffer[2 * k + 1]);
    }
    ASSERT_GT(left.size(), 100000u);
    EXPECT_NEAR(static_cast<double>(left.size()), 128 * 48000 / 55.4577, 400);
    const double clock = 4000000.0 / 3579545.0;
    // Each note holds about half a second: some 0.2 s window carries it nearly alone.
    auto best = [&](double f) {
        double top = 0;
        for (size_t at = 0; at + 9600 <= left.size(); at += 2400)
            top = std::max(top, toneShare(std::vector<int16_t>(left.begin() + static_cast<ptrdiff_t>(at),
                                                               left.begin() + static_cast<ptrdiff_t>(at + 9600)),
                                          48000, f));
        return top;
    };
    for (double note : {440.0, 554.365, 659.255, 880.0}) {
        SCOPED_TRACE(note);
        EXPECT_GT(best(note * clock), 0.8) << "an FM note at its pitch";
        EXPECT_LT(best(note), 0.05);
    }
    EXPECT_GT(toneShare(right, 48000, 15625.0 / 4), 0.3) << "the ADPCM tone at a quarter of 15.6 kHz";
    EXPECT_LT(toneShare(left, 48000, 15625.0 / 4), 0.001) << "ADPCM off on the left";
}

TEST(X68kFloppy, DiskChangeAndEjectReachTheController) {
    X68kSettings::fixedTime = 1700000000;
    auto context = firmwareContext();
    context.companionDisks = {{"b.xdf", blankXDF()}, {"c.xdf", blankXDF()}};
    auto core = std::make_unique<X68kCore>(blankXDF(), "a.xdf", context);
    auto& m = core->machine();
    ASSERT_EQ(core->diskCount(), 3);
    EXPECT_EQ(m.fdc.drives[0].disc, core->disks()[0].get());
    EXPECT_EQ(m.fdc.drives[1].disc, core->disks()[1].get());
    for (int i = 0; i < 5; ++i) core->runFrame();
    m.iocStatus &= 0x0F;
    core->selectDisk(2);
    EXPECT_EQ(m.fdc.drives[1].disc, core->disks()[2].get());
    EXPECT_EQ(m.iocStatus & 0x40, 0x40) << "media interrupt";
    core->selectDisk(7);  // outside the list: nothing
    EXPECT_EQ(m.fdc.drives[1].disc, core->disks()[2].get());

    // Eject through the drive control register (drive 1 chosen, then eject).
    m.iocStatus &= 0x0F;
    m.write8(0xE94005, 0x02);
    m.write8(0xE94005, 0x20);
    EXPECT_EQ(m.fdc.drives[1].disc, nullptr);
    EXPECT_EQ(m.fdc.drives[1].readyAt, chips::UPD765::never);
    EXPECT_EQ(m.iocStatus & 0x40, 0x40);
}

TEST(X68kFloppy, BootedDemoPicture) {
    // Frame 120 after power-on, looked at as a PNG before pinning: the scene, the
    // sprite at its start and the frame counter at 0x61 (the boot took 23 frames).
    X68kSettings::fixedTime = 1700000000;
    auto core = std::make_unique<X68kCore>(readFile(VANTILE_X68K_DEMO), "vantile-demo.xdf", firmwareContext());
    for (int i = 0; i < 120; ++i) core->runFrame();
    EXPECT_EQ(ramLong(core->machine(), 0x1604), 0x62u) << "the count drawn lags a frame";
    uint64_t h = 1469598103934665603ull;
    const uint32_t* p = core->framebuffer();
    for (int k = 0; k < core->videoWidth() * core->videoHeight(); ++k) h = (h ^ p[k]) * 1099511628211ull;
    EXPECT_EQ(core->videoWidth(), 768);
    EXPECT_EQ(h, 0x9b09ddc3d6336b5bull) << std::hex << h;
}

TEST(X68kFloppy, SectorWrittenByDMAThroughTheBus) {
    // With the demo running, the bus programs channel 0 (memory to controller) and a
    // WRITE DATA of C 0 H 0 R 6; the sector lands on the disk and is marked written.
    X68kSettings::fixedTime = 1700000000;
    auto core = std::make_unique<X68kCore>(readFile(VANTILE_X68K_DEMO), "vantile-demo.xdf", firmwareContext());
    for (int i = 0; i < 40; ++i) core->runFrame();
    auto& m = core->machine();
    m.write8(0xE9C001, 0x00);  // no floppy interrupt to the demo
    for (int i = 0; i < 1024; ++i) m.ram[0x20000 + static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    m.write8(0xE84000, 0xFF);
    m.write8(0xE84004, 0x80), m.write8(0xE84005, 0x02), m.write8(0xE84006, 0x04);
    m.write16(0xE8400A, 1024);
    m.write16(0xE8400C, 0x0002), m.write16(0xE8400E, 0x0000);
    m.write8(0xE84007, 0x80);
    for (uint8_t b : {0x45, 0x00, 0x00, 0x00, 0x06, 0x03, 0x06, 0x1B, 0xFF}) m.write8(0xE94003, b);
    EXPECT_EQ(m.fdc.phase, chips::UPD765::Phase::execution);
    for (int i = 0; i < 30 && m.fdc.phase != chips::UPD765::Phase::result; ++i) core->runFrame();
    ASSERT_EQ(m.fdc.phase, chips::UPD765::Phase::result);
    std::vector<uint8_t> result;
    for (int i = 0; i < 7; ++i) result.push_back(m.read8(0xE94003));
    EXPECT_EQ(result, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03})) << "terminal count at EOT";
    const auto& sector = core->disks()[0]->tracks[0][5].data;
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), m.ram.begin() + 0x20000));
    EXPECT_EQ(core->disks()[0]->changed, std::set<int>{0});
    EXPECT_EQ(m.read8(0xE84000), 0xE0) << "channel 0 complete";
}
