// The disk test programs (programs/disktest.s) on XDF and DIM images built here, booted
// by the stand-in IPL through the floppy controller and DMA channel 0. Each program
// reports a pass word in main memory; the test also looks at what it left behind
// (sectors, formatted tracks, SRAM, sound).

#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace vantile;
using namespace vantile::x68k;
using namespace vantile::x68k::testing;

namespace {

constexpr uint32_t passwordAt = 0x1A00, progressAt = 0x1A04, ticksAt = 0x1A06, detailAt = 0x1A08;
constexpr uint32_t passWord = 0x50415353, waitWord = 0x57414954;  // "PASS", "WAIT"
constexpr size_t sectorBytes = 1024, trackBytes = 8 * sectorBytes, tracks = 154;

// Byte i of a patterned sector is i ^ seed; the programs check the same rule.
void pattern(uint8_t* sector, uint8_t seed) {
    for (size_t i = 0; i < sectorBytes; ++i) sector[i] = static_cast<uint8_t>(i) ^ seed;
}
std::vector<uint8_t> patterned(uint8_t seed) {
    std::vector<uint8_t> s(sectorBytes);
    pattern(s.data(), seed);
    return s;
}
uint8_t* sectorOf(std::vector<uint8_t>& raw, int c, int h, int r) {
    return raw.data() + (static_cast<size_t>(c * 2 + h) * 8 + static_cast<size_t>(r - 1)) * sectorBytes;
}

// The tracks of a 2HD disk in file order: the program on the first track with its test
// number at offset 4 and the ADPCM setting at 6, cylinder 0 side 1 patterned with each
// sector's R.
std::vector<uint8_t> programTracks(int selector, uint16_t sound = 0x0900) {
    static const auto program = readFile(VANTILE_X68K_DISKTEST);
    EXPECT_GT(program.size(), 1024u);
    EXPECT_LE(program.size(), trackBytes);
    std::vector<uint8_t> raw(tracks * trackBytes, 0);
    std::copy(program.begin(), program.end(), raw.begin());
    raw[4] = static_cast<uint8_t>(selector >> 8);
    raw[5] = static_cast<uint8_t>(selector);
    raw[6] = static_cast<uint8_t>(sound >> 8);
    raw[7] = static_cast<uint8_t>(sound);
    for (int r = 1; r <= 8; ++r) pattern(sectorOf(raw, 0, 1, r), static_cast<uint8_t>(r));
    return raw;
}

// A DIM of type 0 (8 sectors of 1,024 bytes) holding the first `present` tracks; the
// others are flagged absent and take no room.
std::vector<uint8_t> toDIM(const std::vector<uint8_t>& raw, int present) {
    std::vector<uint8_t> dim(256, 0);
    for (int t = 0; t < present; ++t) dim[1 + static_cast<size_t>(t)] = 1;
    std::memcpy(dim.data() + 171, "DIFC HEADER", 11);
    dim.insert(dim.end(), raw.begin(), raw.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(present) * trackBytes));
    return dim;
}

// A data disk whose C 0 H 0 R 1 carries the pattern of `seed`.
std::vector<uint8_t> dataDisk(uint8_t seed) {
    std::vector<uint8_t> raw(tracks * trackBytes, 0);
    pattern(sectorOf(raw, 0, 0, 1), seed);
    return raw;
}

struct Outcome {
    uint32_t word = 0;
    int frames = 0;
    uint16_t step = 0;
};

// Boots the image and runs until the program reports (or 400 frames); `each` runs after
// every frame, for the test's side of a program (inputs, disk changes).
Outcome run(X68kCore& core, const std::function<void(X68kCore&)>& each = {}) {
    auto& m = core.machine();
    Outcome out;
    for (; out.frames < 400; ++out.frames) {
        core.runFrame();
        if (each) each(core);
        out.word = ramLong(m, passwordAt);
        if (out.word == passWord || (out.word >> 16) == 0x4641) break;
    }
    out.step = ramWord(m, progressAt);
    return out;
}

struct Program {
    int selector;
    const char* what;
};
constexpr Program programs[] = {
    {1, "READ DATA by DMA (C0 H1 R1-2, TC at EOT)"},
    {2, "READ DATA by polling, non-DMA mode (C0 H1 R3)"},
    {3, "SEEK, WRITE DATA by DMA (C1 H0 R1), read back"},
    {4, "SEEK, WRITE DATA by polling (C1 H0 R2)"},
    {5, "FORMAT TRACK C2 (IDs by DMA), READ ID, READ DATA"},
    {6, "disk change in drive 1: media interrupt, read the new disk"},
    {7, "joysticks through the 8255 (up on A, button A on B)"},
    {8, "SRAM written behind the system port's key"},
    {9, "FM note keyed by timer A's interrupt on GPIP 3"},
    {10, "ADPCM by DMA channel 3, 15.6 kHz, right only"},
};

class X68kDiskPrograms : public ::testing::TestWithParam<std::tuple<Program, bool>> {};

TEST_P(X68kDiskPrograms, ReportsPass) {
    const Program program = std::get<0>(GetParam());
    const bool dim = std::get<1>(GetParam());
    X68kSettings::fixedTime = 1700000000;
    auto context = firmwareContext();
    // Disks sort by name: the booted one first, then zb (drive 1) and zc.
    if (program.selector == 6) context.companionDisks = {{"zb.xdf", dataDisk(0x11)}, {"zc.xdf", dataDisk(0x5A)}};
    const auto raw = programTracks(program.selector);
    auto core = dim ? std::make_unique<X68kCore>(toDIM(raw, 6), "tests.dim", context)
                    : std::make_unique<X68kCore>(raw, "tests.xdf", context);
    auto& m = core->machine();
    bool changed = false;
    std::vector<int16_t> left, right, buffer(2 * 4096);
    auto listen = [&](X68kCore& c) {
        int n = 0;
        while ((n = c.readAudio(buffer.data(), 4096)) > 0)
            for (int k = 0; k < n; ++k) left.push_back(buffer[2 * k]), right.push_back(buffer[2 * k + 1]);
    };
    const Outcome out = run(*core, [&](X68kCore& c) {
        listen(c);
        if (program.selector == 6 && !changed && ramLong(m, passwordAt) == waitWord) {
            c.selectDisk(2);
            changed = true;
        }
        if (program.selector == 7) {
            const uint16_t at = ramWord(m, progressAt);
            if (at >= 2) c.setInput(0, 1u << 0);  // up
            if (at >= 3) c.setInput(1, 1u << 4);  // button A
        }
    });
    std::printf("disk program %2d on %s: %s after %d frames (step %d): %s\n", program.selector, dim ? "DIM" : "XDF",
                out.word == passWord ? "PASS" : "FAIL", out.frames, out.step, program.what);
    ASSERT_EQ(out.word, passWord) << std::hex << "word " << out.word << " step " << out.step << " result "
                                  << ramLong(m, detailAt) << ' ' << ramLong(m, detailAt + 4);
    EXPECT_EQ(ramWord(m, 0x1700 + 10), 1) << "booted through the IPL's DMA read";

    const auto& disk = *core->disks()[0];
    switch (program.selector) {
    case 3:
        EXPECT_EQ(disk.tracks[2][0].data, patterned(0x31));
        EXPECT_TRUE(disk.changed.count(2));
        break;
    case 4:
        EXPECT_EQ(disk.tracks[2][1].data, patterned(0x42));
        EXPECT_EQ(disk.tracks[2][0].data, std::vector<uint8_t>(sectorBytes, 0)) << "R1 untouched";
        break;
    case 5: {
        ASSERT_EQ(disk.tracks[4].size(), 8u);
        const uint8_t order[8] = {1, 4, 7, 2, 5, 8, 3, 6};
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(disk.tracks[4][i].r, order[i]);
            EXPECT_EQ(disk.tracks[4][i].c, 2);
            EXPECT_EQ(disk.tracks[4][i].data, std::vector<uint8_t>(sectorBytes, 0xE5));
        }
        break;
    }
    case 6: EXPECT_EQ(m.fdc.drives[1].disc, core->disks()[2].get()); break;
    case 8:
        EXPECT_EQ(m.sram[0x3F00], 0x12);
        EXPECT_EQ(m.sram[0x3F01], 0x34);
        EXPECT_EQ(m.sram[0x3F04], 0xCA);
        EXPECT_EQ(m.sram[0x3F07], 0x0D);
        EXPECT_EQ(m.sram[0x3F08], 0x00) << "written while locked";
        break;
    case 9:
    case 10: {
        for (int i = 0; i < 20; ++i) core->runFrame(), listen(*core);
        if (program.selector == 9) {
            EXPECT_GE(ramWord(m, ticksAt), 8);
            EXPECT_GT(toneShare(left, 48000, 440.0 * 4000000.0 / 3579545.0), 0.5) << "the note at its pitch";
        } else {
            EXPECT_GT(toneShare(right, 48000, 15625.0 / 4), 0.3) << "the tone at a quarter of 15.6 kHz";
            EXPECT_LT(toneShare(left, 48000, 15625.0 / 4), 0.001) << "ADPCM off on the left";
        }
        break;
    }
    default: break;
    }
}

// Program 10 at each rate (three dividers on the 8 and the 4 MHz clock) and each pan:
// the tone at a quarter of the rate where the decoder is heard, silence where not.
struct Sound {
    uint8_t portC, ct;  // 8255 port C (rate in bits 2-3, left off bit 0, right off bit 1); FM register 0x1B
    double rate;
};
constexpr Sound sounds[] = {
    {0x01, 0x00, 8e6 / 1024}, {0x05, 0x00, 8e6 / 768}, {0x09, 0x00, 8e6 / 512},
    {0x01, 0x80, 4e6 / 1024}, {0x05, 0x80, 4e6 / 768}, {0x09, 0x80, 4e6 / 512},
    {0x0A, 0x00, 8e6 / 512},  {0x08, 0x00, 8e6 / 512},
};

class X68kADPCMProgram : public ::testing::TestWithParam<Sound> {};

TEST_P(X68kADPCMProgram, PlaysAtItsRateAndPan) {
    const Sound c = GetParam();
    X68kSettings::fixedTime = 1700000000;
    auto core = std::make_unique<X68kCore>(programTracks(10, static_cast<uint16_t>(c.portC << 8 | c.ct)), "adpcm.xdf",
                                             firmwareContext());
    std::vector<int16_t> left, right, buffer(2 * 4096);
    const Outcome out = run(*core, [&](X68kCore& k) {
        int n = 0;
        while ((n = k.readAudio(buffer.data(), 4096)) > 0)
            for (int i = 0; i < n; ++i) left.push_back(buffer[2 * i]), right.push_back(buffer[2 * i + 1]);
    });
    std::printf("ADPCM program at %.0f Hz, %s: %s after %d frames\n", c.rate,
                (c.portC & 3) == 0 ? "both" : (c.portC & 1) ? "right" : "left", out.word == passWord ? "PASS" : "FAIL",
                out.frames);
    ASSERT_EQ(out.word, passWord) << std::hex << out.word;
    EXPECT_EQ(core->machine().sound.rate, (c.portC >> 2) & 3);
    EXPECT_EQ(core->machine().sound.clockHalf, c.ct != 0);
    const double tone = c.rate / 4;
    // About 18 frames to boot and start, then the block lasts its 8,192 samples.
    EXPECT_NEAR(static_cast<double>(out.frames), 18 + 8192 / c.rate * 55.4577, 3);
    for (const auto& [side, heard] : {std::pair{&left, !(c.portC & 1)}, std::pair{&right, !(c.portC & 2)}}) {
        if (heard) EXPECT_GT(toneShare(*side, 48000, tone), 0.3) << "a quarter of the rate";
        else EXPECT_LT(toneShare(*side, 48000, tone), 0.001) << "panned off";
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndPans, X68kADPCMProgram, ::testing::ValuesIn(sounds));

std::string caseName(const ::testing::TestParamInfo<std::tuple<Program, bool>>& info) {
    return "Program" + std::to_string(std::get<0>(info.param).selector) + (std::get<1>(info.param) ? "DIM" : "XDF");
}

INSTANTIATE_TEST_SUITE_P(Images, X68kDiskPrograms, ::testing::Combine(::testing::ValuesIn(programs), ::testing::Bool()),
                         caseName);

}  // namespace
