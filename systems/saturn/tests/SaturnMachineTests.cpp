// The machine's memory map, acknowledge, FRT strobes, resets and its line events.
#include "systems/saturn/tests/SaturnFixture.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;

namespace {

std::unique_ptr<Saturn> machine(bool pal = false) {
    return std::make_unique<Saturn>(standInBIOS(), nullptr, pal);
}

}  // namespace

TEST(SaturnMemoryMap, ReadsOfFixedValues) {
    auto m = machine();
    struct Case {
        uint32_t address;
        int width;
        uint32_t value;
    } cases[] = {
        {0x04FFFFFF, 1, 0x5C}, {0x04FFFFFE, 1, 0xFF}, {0x04FFFFFE, 2, 0xFF5C}, {0x04FFFFFC, 2, 0xFFFF},
        {0x00180000, 2, 0xFF42},  // 0xFF, then the "B" of "BackUpRam Format"
        {0x00180001, 1, 0x42}, {0x00180000, 1, 0xFF}, {0x001FFFFF, 1, 0x00},
        {0x02400000, 4, 0xFFFFFFFF},  // cartridge RAM after construction
        {0x02000000, 2, 0xFFFF}, {0x03FFFFFE, 2, 0xFFFF},  // empty cartridge space
        {0x00300000, 4, 0}, {0x05000000, 2, 0}, {0x05900000, 2, 0}, {0x05FC0000, 2, 0}, {0x05FF0000, 4, 0},
        {0x01000000, 4, 0}, {0x01800000, 2, 0},
        {0x00080000, 4, be32At(standInBIOS(), 0)},  // the BIOS mirrored
    };
    for (const auto& c : cases) {
        const uint32_t v = c.width == 1 ? m->read8(c.address, 0) : c.width == 2 ? m->read16(c.address, 0)
                                                                                : m->read32(c.address, 0);
        EXPECT_EQ(v, c.value) << std::hex << c.address;
    }
}

TEST(SaturnMemoryMap, WritesReachTheirTargets) {
    auto m = machine();
    m->write8(0x00180000, 0x11, 0);  // even backup byte: nothing
    EXPECT_EQ(m->backupRAM[0], 'B');
    m->write32(0x00180000, 0x12345678, 0);
    EXPECT_EQ(m->backupRAM[0], 0x34);
    EXPECT_EQ(m->backupRAM[1], 0x78);
    m->write32(0x06000010, 0xA1B2C3D4, 0);
    EXPECT_EQ(m->read32(0x07F00010, 0), 0xA1B2C3D4u);  // work RAM high mirrored
    EXPECT_EQ(m->read16(0x06000012, 0), 0xC3D4);
    m->write16(0x00200100, 0xBEEF, 0);
    EXPECT_EQ(m->read8(0x00200101, 0), 0xEF);
    m->write8(0x00000010, 0x99, 0);  // BIOS: read-only
    EXPECT_EQ(m->bios[0x10], standInBIOS()[0x10]);
    m->write16(0x02400000, 0x1234, 0);
    EXPECT_EQ(m->cartRAM[0], 0x12);
    m->write32(0xC0000100, 0xCAFEF00D, 1);  // the slave's data array
    EXPECT_EQ(m->read32(0xC0000100, 1), 0xCAFEF00Du);
    EXPECT_EQ(m->read32(0xC0000100, 0), 0u);
    EXPECT_EQ(m->read32(0xC0001100, 1), 0xCAFEF00Du);  // 4 KiB mirrored
    m->write16(0x05E00020, 0x7C1F, 0);
    EXPECT_EQ(m->vdp2->vram[0x20], 0x7C);
    m->write16(0x05F00002, 0x03E0, 0);
    EXPECT_EQ(m->read16(0x05F01002, 0), 0x03E0);  // colour RAM mirrored
    m->write8(0x05F800AD, 0x34, 0);  // VDP2 register byte lanes
    m->write8(0x05F800AC, 0x12, 0);
    EXPECT_EQ(m->vdp2->reg(0xAC), 0x1234);
    m->write16(0x05C00040, 0x5555, 0);
    EXPECT_EQ(m->vdp1->vram[0x40], 0x55);
    m->write16(0x05C80040, 0x6666, 0);  // frame buffer half
    EXPECT_EQ(m->vdp1->frameBuffer()[0x40], 0x66);
    m->write16(0x05A00100, 0x4E71, 0);
    EXPECT_EQ(m->sound->ram[0x100], 0x4E);
    EXPECT_EQ(m->read16(0x05A80100, 0), 0x4E71);  // sound RAM mirrored
}

TEST(SaturnMemoryMap, SCURegisterLanes) {
    auto m = machine();
    struct Case {
        uint32_t address;
        int width;
        uint32_t value, expectIMS;
    } cases[] = {
        {0x05FE00A0, 4, 0x00001234, 0x00001234},
        {0x05FE00A2, 2, 0x0000ABCD, 0x0000ABCD},
        {0x05FE00A3, 1, 0x000000EF, 0x0000ABEF},  // value 0xEF in lane 0
        {0x05FE00A2, 1, 0x00000011, 0x000011EF},
    };
    for (const auto& c : cases) {
        if (c.width == 4) m->write32(c.address, c.value, 0);
        else if (c.width == 2) m->write16(c.address, uint16_t(c.value), 0);
        else m->write8(c.address, uint8_t(c.value), 0);
        EXPECT_EQ(m->scu->registers().ism, c.expectIMS) << std::hex << c.address;
    }
    EXPECT_EQ(m->read32(0x05FE00A0, 0), 0x000011EFu);
    EXPECT_EQ(m->read16(0x05FE00A2, 0), 0x11EF);
    EXPECT_EQ(m->read16(0x05FE00A0, 0), 0);
    EXPECT_EQ(m->read32(0x05FE00C8, 0), 4u);  // version
}

TEST(SaturnMachine, CaptureStrobesAndAcknowledge) {
    auto m = machine();
    m->write32(0x01000000, 1, 0);  // the slave is stopped: counted only
    EXPECT_EQ(m->captures[1], 1);
    EXPECT_EQ(m->slave().p.ftcsr & 0x80, 0);
    m->write8(0x01800003, 1, 1);
    EXPECT_EQ(m->captures[0], 1);
    EXPECT_EQ(m->master().p.ftcsr & 0x80, 0x80);
    m->slaveReset(false);
    m->write16(0x017FFFFE, 0, 0);
    EXPECT_EQ(m->captures[1], 2);
    EXPECT_EQ(m->slave().p.ftcsr & 0x80, 0x80);

    // The slave's vectors are fixed; its request at that level drops.
    m->slave().setIRQ(6, true);
    EXPECT_EQ(m->acknowledge(6, 1), 67);
    EXPECT_EQ(m->slave().pendingIRQ & (1 << 6), 0);
    EXPECT_EQ(m->acknowledge(2, 1), 65);
    // The master's comes from the SCU; a retest is due.
    m->write32(0x05FE00A0, 0xBFFE, 0);  // VBlank-in unmasked
    m->scu->vblankIn();
    EXPECT_EQ(m->scu->registers().currentLevel, 15);
    EXPECT_EQ(m->acknowledge(15, 0), 0x40);
    EXPECT_EQ(m->scu->registers().currentLevel, 0);
    EXPECT_TRUE(m->scu->registers().retestPending);
}

TEST(SaturnMachine, ResetsAndSlaveSwitch) {
    auto m = machine();
    m->write32(0x06000000, 0x11223344, 0);
    m->write32(0x02400000, 0x55667788, 0);
    m->slaveReset(false);
    EXPECT_TRUE(m->slaveRunning());
    m->slave().r[3] = 77;
    m->slaveReset(false);  // already running: nothing
    EXPECT_EQ(m->slave().r[3], 77u);
    m->slaveReset(true);
    EXPECT_FALSE(m->slaveRunning());
    m->systemReset();
    EXPECT_EQ(m->read32(0x06000000, 0), 0x11223344u);  // memories stay
    EXPECT_EQ(m->master().pc, be32At(standInBIOS(), 0));
    m->powerOn();
    EXPECT_EQ(m->read32(0x06000000, 0), 0u);
    EXPECT_EQ(m->read32(0x02400000, 0), 0x55667788u);  // the cartridge keeps its contents
    for (const auto& b : m->buses)
        for (uint32_t t : b.cache.tags) EXPECT_EQ(t, 0u);
}

TEST(SaturnMachine, LineEventsAndTiming) {
    auto m = machine();
    m->slaveReset(false);
    m->runFrame();
    EXPECT_EQ(m->master().totalCycles >= 263 * 1708, true);
    // A line starts where the master stopped: an instruction past the target is not paid back.
    EXPECT_LT(m->master().totalCycles, 263 * (1708 + 16));
    EXPECT_EQ(m->frames(), 1);
    // VBlank-in (line 224) and every line's HBlank reached the slave as requests.
    EXPECT_TRUE(m->slave().pendingIRQ & (1 << 6));
    EXPECT_TRUE(m->slave().pendingIRQ & (1 << 2));
    // The DSP gets no credit while it is idle.
    EXPECT_EQ(m->dspCredit(), 0);
    auto pal = machine(true);
    pal->runFrame();
    EXPECT_GE(pal->master().totalCycles, 313 * 1708);
    EXPECT_LT(pal->master().totalCycles, 313 * (1708 + 16));
    // The visible end for the SMPC's clock change.
    EXPECT_EQ(m->nextVisibleEnd(), m->lineStart() + 1708 * (224 - 262 + 263));
}

TEST(SaturnMachine, DSPCreditFollowsMasterTime) {
    auto m = machine();
    // A DSP program that loops for ever: JMP 0.
    m->write32(0x05FE0080, 0x8000, 0);
    m->write32(0x05FE0084, 0xD0000000, 0);
    m->write32(0x05FE0080, 0x18000, 0);
    for (int f = 0; f < 60; ++f) m->runFrame();
    const int64_t master = m->master().totalCycles;
    const int64_t expected = master * 14318182 / (1708 * 263 * 60);
    EXPECT_EQ(m->dspCredit(), master * 14318182 - expected * (1708 * 263 * 60));
}

TEST(SaturnMachine, StoppedSlaveGetsNoRequestsAndCatchesUpWhenTurnedOn) {
    // A BIOS that only loops at 0x200 (BRA to itself, NOP): the slave stays off.
    std::vector<uint8_t> loop(Saturn::biosSize, 0);
    const uint8_t code[] = {0, 0, 2, 0, 0x06, 0, 0x20, 0};
    std::copy(std::begin(code), std::end(code), loop.begin());
    loop[0x200] = 0xAF, loop[0x201] = 0xFE, loop[0x202] = 0x00, loop[0x203] = 0x09;
    auto m = std::make_unique<Saturn>(loop, nullptr, false);
    m->runFrame();
    EXPECT_FALSE(m->slaveRunning());
    EXPECT_EQ(m->slave().pendingIRQ, 0);
    EXPECT_EQ(m->slave().totalCycles, 0);
    m->slaveReset(false);
    EXPECT_EQ(m->slave().totalCycles, m->master().totalCycles);
    EXPECT_EQ(m->slave().pc, 0x200u);
    EXPECT_EQ(m->master().pc & ~3u, 0x200u);
}

TEST(SaturnMachine, ExtenReadLatchesTheCounters) {
    auto m = machine();
    m->runFrame();
    m->write16(0x05F80002, 0x0000, 0);  // EXTEN bit 9 clear: reads latch
    m->read16(0x05F80002, 0);
    const int h = int((m->master().totalCycles - m->lineStart()) * 427 / 1708);
    EXPECT_EQ(m->read16(0x05F80008, 0), uint16_t((h << 1) & 0x3FF));
    EXPECT_EQ(m->read16(0x05F8000A, 0), 262 * 2);  // the line count sits in bits 9-1 outside the exclusive modes
    m->write16(0x05F80002, 0x0200, 0);  // bit 9 set: no latch
    m->runFrame();
    m->read16(0x05F80002, 0);
    EXPECT_EQ(m->read16(0x05F8000A, 0), 262 * 2);
    EXPECT_EQ(m->read16(0x05F80008, 0), uint16_t((h << 1) & 0x3FF));
}

TEST(SaturnMachine, DumpGoesIntoAFreshPrivateFolder) {
    auto m = machine();
    m->switches().dumpFrame = 1;
    ::testing::internal::CaptureStdout();
    m->runFrame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "memory dumped to ";
    const auto at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string folder = out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
    EXPECT_NE(folder, "/tmp");
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    for (const char* name : {"sat_whigh.bin", "sat_wlow.bin", "sat_vdp2.bin", "sat_cram.bin", "sat_sound.bin",
                             "sat_vdp1.bin", "sat_fb0.bin", "sat_fb1.bin", "sat_vdp2regs.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name)) << name;
    EXPECT_EQ(std::filesystem::file_size(folder + "/sat_whigh.bin"), 1u << 20);
    std::filesystem::remove_all(folder);
}

TEST(SaturnMachine, PictureIsTheBackScreenColourWhileTheDisplayIsOn) {
    auto m = machine();
    m->runFrame();
    EXPECT_EQ(m->vdp2->output()[0], 0xFF000000u);  // display off: black
    m->write16(0x05E01000, 0x7C1F, 0);              // blue 31, red 31
    m->write16(0x05F800AC, 0x0000, 0);              // BKTA: word 0x800 (byte 0x1000)
    m->write16(0x05F800AE, 0x0800, 0);
    m->write16(0x05F80000, 0x8000, 0);              // TVMD: display on
    m->runFrame();
    const uint32_t* p = m->vdp2->output();
    EXPECT_EQ(p[0], 0xFFF800F8u);
    EXPECT_EQ(p[320 * 224 - 1], 0xFFF800F8u);
    EXPECT_EQ(m->read16(0x05F80004, 0) & 1, 0);  // TVSTAT: NTSC
    EXPECT_EQ(machine(true)->read16(0x05F80004, 0) & 1, 1);
}
