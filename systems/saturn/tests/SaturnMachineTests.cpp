// The machine's memory map, acknowledge, FRT strobes, resets and its line events.
#include "systems/saturn/tests/SaturnFixture.hpp"

#include "emukit/testing/ScopedEnv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <regex>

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

// The field flag (TVSTAT bit 1) flips at each frame's start, the first frame being odd;
// in double-density interlace the even field adds 1 to the latched line count. A power-on
// leaves the flag running.
TEST(SaturnMachine, FieldFlagFlipsFromAnOddFirstFrame) {
    auto m = machine();
    m->write16(0x05F80000, 0x80C0, 0);  // TVMD: double-density interlace, display on
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 3) m->powerOn(), m->write16(0x05F80000, 0x80C0, 0);
        m->runFrame();
        const bool odd = frame % 2 == 0;
        EXPECT_EQ((m->read16(0x05F80004, 0) >> 1) & 1, odd ? 1 : 0);
        m->read16(0x05F80002, 0);  // EXTEN: latches the counters at the last line
        EXPECT_EQ(m->read16(0x05F8000A, 0), 2 * (m->linesPerFrame() - 1) + (odd ? 0 : 1));
    }
}

namespace {

std::vector<std::string> lines(const std::string& text, const std::string& prefix = "") {
    std::vector<std::string> out;
    for (const auto& l : vantile::test::linesOf(text))
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

}  // namespace

TEST(SaturnDiagnostics, FrameAndLineTraces) {
    auto m = machine();
    m->switches().vdp2RegsFrame = 2;
    m->switches().lineTraceFrame = 1;
    m->switches().pcSampleFrom = 0;
    m->switches().pcSampleTo = 1;
    ::testing::internal::CaptureStdout();
    for (int f = 0; f < 3; ++f) m->runFrame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The registers after frame 2: eight a line, 144 in all.
    const auto regs = lines(out, "VDP2 ");
    ASSERT_EQ(regs.size(), 18u);
    EXPECT_TRUE(std::regex_match(regs[0], std::regex("VDP2 000:( [0-9A-F]{4}){8}"))) << regs[0];
    EXPECT_EQ(regs[17].rfind("VDP2 110:", 0), 0u);
    char first[8];
    std::snprintf(first, sizeof first, " %04X", m->vdp2->regs[0]);
    EXPECT_EQ(regs[0].substr(9, 5), first);
    // One line per scan line in frames 1 and 2.
    const auto scan = lines(out, "frame ");
    ASSERT_EQ(scan.size(), 2u * 263);
    EXPECT_TRUE(std::regex_match(
        scan[0], std::regex("frame 1 line   0 master pc [0-9A-F]{8} pr [0-9A-F]{8} sr [0-9A-F]{3} \\| slave pc "
                            "[0-9A-F]{8} \\| ist [0-9A-F]{4}")))
        << scan[0];
    EXPECT_EQ(scan.back().rfind("frame 2 line 262 ", 0), 0u) << scan.back();
    // Samples are taken while the count is 0 or 1 and printed once it reaches 1: the
    // printed lists hold frame 0's 263 line starts, the histograms keep frame 1's too.
    const auto all = vantile::test::linesOf(out);
    const auto histogramAt = std::find_if(all.begin(), all.end(), [](const std::string& l) {
        return std::regex_match(l, std::regex("[0-9A-F]{8} x\\d+(, [0-9A-F]{8} x\\d+)*"));
    });
    ASSERT_TRUE(histogramAt != all.end() && histogramAt + 1 != all.end());
    for (const std::string& h : {*histogramAt, *(histogramAt + 1)}) {
        std::regex entry("([0-9A-F]{8}) x(\\d+)");
        int64_t total = 0, last = INT64_MAX, entries = 0;
        for (auto it = std::sregex_iterator(h.begin(), h.end(), entry); it != std::sregex_iterator(); ++it, ++entries) {
            const int64_t n = std::stoll((*it)[2]);
            EXPECT_LE(n, last) << "highest count first: " << h;
            last = n;
            total += n;
        }
        EXPECT_LE(entries, 24);
        if (entries < 24) EXPECT_EQ(total, 263) << h;
    }
    int64_t counted = 0;
    for (const auto& [pc, n] : m->pcHistogram) {
        EXPECT_EQ(pc & 3, 0u);
        counted += n;
    }
    EXPECT_EQ(counted, 2 * 263);
}

TEST(SaturnDiagnostics, SCUAndSMPCLines) {
    auto m = machine();
    m->runFrame();
    m->switches().dmaLog = true;
    m->switches().scuLog = true;
    m->switches().dspLog = true;
    ::testing::internal::CaptureStdout();
    // Level 0 from work RAM high to itself, started by its enable bit.
    m->write32(0x05FE0000, 0x06000000, 0);
    m->write32(0x05FE0004, 0x06010000, 0);
    m->write32(0x05FE0008, 0x10, 0);
    m->write32(0x05FE000C, 0x101, 0);
    m->write32(0x05FE0014, 0x07, 0);
    m->write32(0x05FE0010, 0x101, 0);
    m->write32(0x05FE00A0, 0xBFFE, 0);
    // The DSP's program address, then its data port.
    m->write32(0x05FE0084, 0x05, 0);
    m->write32(0x05FE008C, 0x1234, 0);
    m->write8(0x00100075, 0x60, 0);
    m->write8(0x00100001, 0x40, 0);
    m->write8(0x0010001F, 0x19, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto regs = lines(out, "SCU reg ");
    ASSERT_EQ(regs.size(), 6u) << out;
    EXPECT_TRUE(std::regex_match(regs[0], std::regex("SCU reg 00 <- 06000000 mask FFFFFFFF frame 1 master pc [0-9A-F]{8} "
                                                     "slave pc [0-9A-F]{8}")))
        << regs[0];
    EXPECT_EQ(lines(out, "DMA"), std::vector<std::string>{"DMA0 06000000 -> 06010000 size 10 add 4/2 frame 1"});
    const auto ism = lines(out, "SCU ISM <- ");
    ASSERT_EQ(ism.size(), 1u) << out;
    EXPECT_TRUE(std::regex_match(ism[0], std::regex("SCU ISM <- 0000BFFE = 0000BFFE at \\d+, frame 1, master pc "
                                                    "[0-9A-F]{8} pr [0-9A-F]{8}, slave pc [0-9A-F]{8}")))
        << ism[0];
    const auto data = lines(out, "SCU DSP data port ");
    ASSERT_EQ(data.size(), 1u) << out;
    EXPECT_EQ(data[0].rfind("SCU DSP data port 8C <- 00001234 mask FFFFFFFF frame 1 master pc ", 0), 0u) << data[0];
    const auto smpc = lines(out, "SMPC ");
    ASSERT_EQ(smpc.size(), 3u) << out;
    EXPECT_EQ(smpc[0].rfind("SMPC port reg 75 <- 60 frame 1 master pc ", 0), 0u) << smpc[0];
    EXPECT_TRUE(std::regex_match(smpc[1], std::regex("SMPC IREG0 <- 40 frame 1 line \\d+ \\(sf \\d stage \\d+ busy \\d\\) "
                                                     "master pc [0-9A-F]{8}")))
        << smpc[1];
    EXPECT_TRUE(std::regex_match(smpc[2], std::regex("SMPC command 19 at \\d+, frame 1, master pc [0-9A-F]{8} \\(ireg 40 "
                                                     "[0-9A-F]{2} [0-9A-F]{2}\\)")))
        << smpc[2];
    // A transfer started by its factor (VBlank-in) prints its line too.
    m->write32(0x05FE0020, 0x06000000, 0);
    m->write32(0x05FE0024, 0x06020000, 0);
    m->write32(0x05FE0028, 0x8, 0);
    m->write32(0x05FE002C, 0x101, 0);
    m->write32(0x05FE0034, 0x00, 0);
    m->write32(0x05FE0030, 0x100, 0);
    ::testing::internal::CaptureStdout();
    m->runFrame();
    EXPECT_EQ(lines(::testing::internal::GetCapturedStdout(), "DMA1 "),
              std::vector<std::string>{"DMA1 06000000 -> 06020000 size 8 add 4/2 frame 1"});
    // The ports while the DSP's 137th to 140th programs start.
    for (int starts : {135, 136, 139, 140}) {
        m->scu->dsp.starts = starts;
        ::testing::internal::CaptureStdout();
        m->write32(0x05FE0080, 0, 0);
        const auto port = lines(::testing::internal::GetCapturedStdout(), "SCU DSP port ");
        EXPECT_EQ(port.size(), starts >= 136 && starts <= 139 ? 1u : 0u) << starts;
        if (!port.empty())
            EXPECT_TRUE(std::regex_match(port[0], std::regex("SCU DSP port 80 <- 00000000 mask FFFFFFFF master pc [0-9A-F]{8} "
                                                             "pr [0-9A-F]{8} slave pc [0-9A-F]{8}")))
                << port[0];
    }
}

TEST(SaturnDiagnostics, SampledProcessorIsTheSlaveWithItsSwitch) {
    std::map<uint32_t, int64_t> sampled[2];
    for (int slave : {0, 1}) {
        auto m = machine();
        m->switches().pcSampleFrom = 0;
        m->switches().pcSampleTo = 5;
        m->switches().pcSampleSlave = slave;
        m->runFrame();
        m->runFrame();
        int64_t total = 0;
        for (const auto& [pc, n] : m->pcHistogram) total += n;
        EXPECT_EQ(total, 2 * 263);
        sampled[slave] = m->pcHistogram;
    }
    // The same two frames, sampled on the other processor.
    EXPECT_NE(sampled[0], sampled[1]);
}

TEST(SaturnDiagnostics, WriteWatches) {
    auto m = machine();
    m->runFrame();
    auto& sw = m->switches();
    sw.highWatch = {0x100, 0x10F};
    sw.lowWatch = {0x10, 0x13};
    sw.vramWatch = {0x200, 0x201};
    sw.shadowWatch = true;
    sw.watchChanges = true;
    m->applyWatches();
    m->workHigh[0x104] = 0x5A;
    ::testing::internal::CaptureStdout();
    m->write8(0x06000104, 0x5A, 1);    // unchanged: skipped
    m->write8(0x06000104, 0x77, 1);
    m->write32(0x06000110, 1, 0);      // outside
    m->write16(0x00200012, 0xBEEF, 0);
    m->write16(0x00200014, 0xBEEF, 0);  // outside
    m->write16(0x05C00200, 0x1234, 1);
    m->write32(0x06000348, 0xCAFEF00D, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto all = vantile::test::linesOf(out);
    ASSERT_EQ(all.size(), 4u) << out;
    EXPECT_TRUE(std::regex_match(all[0], std::regex("WRAM-H 00104 <- 77 \\(8\\) cpu 1 pc [0-9A-F]{8} pr [0-9A-F]{8} sr "
                                                    "[0-9A-F]{3} frame 1 line \\d+")))
        << all[0];
    EXPECT_TRUE(std::regex_match(all[1], std::regex("WRAM-L 00012 <- BEEF \\(16\\) cpu 0 master pc [0-9A-F]{8} slave pc "
                                                    "[0-9A-F]{8} frame 1 line \\d+")))
        << all[1];
    EXPECT_EQ(all[2].rfind("VDP1 VRAM 00200 <- 1234 (16) cpu 1 master pc ", 0), 0u) << all[2];
    EXPECT_TRUE(std::regex_match(all[3], std::regex("shadow <- CAFEF00D by slave pc [0-9A-F]{8} pr [0-9A-F]{8} at \\d+ "
                                                    "frame 1 \\(master pc [0-9A-F]{8} sr [0-9A-F]{3}\\)")))
        << all[3];
    // Not before SAT_VWATCHFROM's frame; off again without the switches.
    sw.watchFrom = 5;
    ::testing::internal::CaptureStdout();
    m->write8(0x06000105, 0x01, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    sw = SaturnSwitches{};
    m->applyWatches();
    ::testing::internal::CaptureStdout();
    m->write32(0x06000348, 1, 0);
    m->runFrame();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The first lines of a frame run as the frame runs them: all its lines are the frame but
// for the count of frames, and a part of them stops where the frame had reached.
TEST(SaturnMachine, FirstLinesOfAFrameRunAsTheFrame) {
    auto whole = bootCore();
    for (int f = 0; f < 30; ++f) whole->runFrame();
    const auto start = *whole->saveState();
    auto part = bootCore();
    ASSERT_TRUE(part->loadState(start));
    Saturn& w = whole->machine();
    Saturn& p = part->machine();
    const int lines = w.linesPerFrame();
    w.runFrame();
    p.runFirstLines(lines);
    EXPECT_EQ(p.frameCount() + 1, w.frameCount());
    EXPECT_EQ(p.master().totalCycles, w.master().totalCycles);
    EXPECT_EQ(p.workHigh, w.workHigh);
    EXPECT_EQ(p.workLow, w.workLow);
    // A part stops at a line's end: from the same start, 16 lines take 16 lines' cycles.
    ASSERT_TRUE(part->loadState(start));
    const int64_t from = p.master().totalCycles;
    p.runFirstLines(16);
    EXPECT_GE(p.master().totalCycles - from, 16 * int64_t(p.cyclesPerLine()));
    EXPECT_LT(p.master().totalCycles - from, 17 * int64_t(p.cyclesPerLine()));
}
