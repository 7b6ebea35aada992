// The Model 1 sound board: its frame of cycles and output samples, the serial port's
// timing and status, the MultiPCM banking and the odd-byte word reads.
#include "systems/model2/board/Model1Sound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vantile::model2;

namespace {

// SSP 0xF10000, PC 0x400; at 0x400 the program waits forever (bra.s *).
std::vector<uint8_t> idleProgram() {
    std::vector<uint8_t> p(0x402, 0);
    const uint8_t vectors[8] = {0x00, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
    std::copy(std::begin(vectors), std::end(vectors), p.begin());
    p[0x400] = 0x60;
    p[0x401] = 0xFE;
    return p;
}

// Asynchronous mode, then transmit and receive enabled.
void enableSerial(Model1Sound& b, uint8_t command = 0x05) {
    b.write8(0xC20003, 0x4E);
    b.write8(0xC20003, command);
}

}  // namespace

TEST(Model1Sound, FrameRunsItsCyclesAndSamples) {
    Model1Sound b(idleProgram(), {}, {});
    EXPECT_EQ(b.cpu().pc & ~3u, 0x400u);  // started from the reset vector
    for (int frame = 0; frame < 3; ++frame) {
        const int64_t start = b.cycles();
        b.samples.clear();
        for (int line = 0; line < 424; ++line) b.runLine();
        EXPECT_EQ(b.cycles() - start, 173'840);
        EXPECT_TRUE(b.samples.size() == 766 || b.samples.size() == 767) << b.samples.size();
    }
}

TEST(Model1Sound, SerialBytesTakeTheirTime) {
    Model1Sound b(idleProgram(), {}, {});
    std::vector<std::pair<uint8_t, int64_t>> got;
    b.reply = [&](uint8_t v) { got.emplace_back(v, b.cycles()); };
    b.write8(0xC20001, 0x11);  // transmitter not enabled yet: lost
    enableSerial(b);
    b.write8(0xC20001, 0x22);
    EXPECT_EQ(b.read8(0xC20003) & 0x05, 0x01);  // in the shifter, room for one more
    b.write8(0xC20001, 0x33);
    EXPECT_EQ(b.read8(0xC20003) & 0x05, 0x00);
    for (int line = 0; line < 8 && got.size() < 1; ++line) b.runLine();
    EXPECT_EQ(b.read8(0xC20003) & 0x01, 0x00);  // clear until both are out
    for (int line = 0; line < 40; ++line) b.runLine();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<uint8_t, int64_t>{0x22, 3200}));
    EXPECT_EQ(got[1], (std::pair<uint8_t, int64_t>{0x33, 6400}));
    EXPECT_EQ(b.read8(0xC20003), 0x85);
    EXPECT_EQ(b.read16(0xC20002), 0xFF85);
}

TEST(Model1Sound, ReceivingRaisesLevelTwoAndReadingDropsIt) {
    Model1Sound b(idleProgram(), {}, {});
    b.receive(0x40);  // receiver off: lost
    EXPECT_EQ(b.status() & 0x02, 0);
    enableSerial(b);
    b.receive(0x41);
    EXPECT_EQ(b.cpu().irqLevel, 2);
    b.receive(0x42);
    EXPECT_EQ(b.status() & 0x12, 0x12);  // overrun
    EXPECT_EQ(b.read8(0xC20001), 0x42);
    EXPECT_EQ(b.status() & 0x02, 0);
    EXPECT_EQ(b.cpu().irqLevel, 0);
    // Reading with nothing received still clears the bit.
    EXPECT_EQ(b.read8(0xC20001), 0x42);
    EXPECT_EQ(b.status() & 0x02, 0);
    // Error reset clears the overrun.
    b.write8(0xC20003, 0x15);
    EXPECT_EQ(b.status() & 0x10, 0);
}

TEST(Model1Sound, SampleBanks) {
    std::vector<uint8_t> big(0x400000), small(0x200000);
    big[0x280000] = 0xAB;
    big[0x080000] = 0x12;
    small[0x180000 - 0x100000] = 0x34;
    Model1Sound b(idleProgram(), big, small);
    b.write8(0xC50001, 2);
    b.write16(0xC70000, 2);
    EXPECT_EQ(b.pcmBank(0), 2);
    EXPECT_EQ(b.pcmBank(1), 2);
    EXPECT_EQ(b.pcmRead(0, 0x180000), 0xAB);
    EXPECT_EQ(b.pcmRead(0, 0x080000), 0x12);  // below the bank window: fixed
    EXPECT_EQ(b.pcmRead(1, 0x180000), 0);     // past a 2 MiB ROM
    EXPECT_EQ(b.pcmRead(0, 0x200000), 0);
    b.write8(0xC70001, 0);
    EXPECT_EQ(b.pcmRead(1, 0x180000), 0x34);
    b.reset();
    EXPECT_EQ(b.pcmBank(0), 0);
}

TEST(Model1Sound, MemoryMap) {
    auto program = idleProgram();
    program.resize(0x40000 + 0x20, 0x5A);
    program[0x20000] = 0xC3;
    Model1Sound b(program, {}, {});
    EXPECT_EQ(b.read8(0x080000), 0xC3);  // the window at 0x80000 shows offset 0x20000
    EXPECT_EQ(b.read16(0x3FFFE), 0x5A5A);
    EXPECT_EQ(Model1Sound(idleProgram(), {}, {}).read16(0x1000), 0xFFFF);  // past the ROM
    b.write16(0xF01234, 0xBEEF);
    EXPECT_EQ(b.read16(0xF01234), 0xBEEF);
    EXPECT_EQ(b.tas(0xF01234), 0xBE);
    EXPECT_EQ(b.read8(0xF01234), 0xBE | 0x80);
    EXPECT_EQ(b.read16(0xC40000), 0xFF00);
    EXPECT_EQ(b.read16(0xE00000), 0xFFFF);
    // A word write to a MultiPCM register lands as its low byte at the odd address.
    b.write16(0xC40002, 0x0109);  // register 1: slot 8
    EXPECT_EQ(b.pcm(0).currentSlot(), 8);
    b.reset();
    EXPECT_EQ(b.read16(0xF01234), 0);
}

// A program that answers every received byte with the byte plus one:
//   0x400 wait:  move.b 0xC20003,d0 ; btst #1,d0 ; beq.s wait
//                move.b 0xC20001,d0 ; addq.b #1,d0 ; move.b d0,0xC20001 ; bra.s wait
TEST(Model1Sound, ProgramAnswersOverTheSerialLine) {
    auto program = idleProgram();
    const std::vector<uint8_t> code = {0x10, 0x39, 0x00, 0xC2, 0x00, 0x03, 0x08, 0x00, 0x00, 0x01, 0x67, 0xF4, 0x10, 0x39, 0x00, 0xC2,
                                       0x00, 0x01, 0x52, 0x00, 0x13, 0xC0, 0x00, 0xC2, 0x00, 0x01, 0x60, 0xE4};
    program.resize(0x400 + code.size());
    std::copy(code.begin(), code.end(), program.begin() + 0x400);
    Model1Sound b(program, {}, {});
    enableSerial(b);
    std::vector<uint8_t> got;
    b.reply = [&](uint8_t v) { got.push_back(v); };
    for (uint8_t v : {0x10, 0x7F, 0xFF}) {
        b.receive(v);
        for (int line = 0; line < 20; ++line) b.runLine();
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{0x11, 0x80, 0x00}));
}

namespace {

double power(const std::vector<std::pair<float, float>>& x, double freq, double rate) {
    const double k = 2.0 * std::cos(2.0 * 3.141592653589793 * freq / rate);
    double s1 = 0, s2 = 0;
    for (const auto& v : x) {
        const double s0 = v.first + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

double peakNear(const std::vector<std::pair<float, float>>& x, double expected, double rate) {
    double best = 0, bestPower = -1;
    for (double f = expected * 0.97; f <= expected * 1.03; f += expected * 0.0002) {
        const double p = power(x, f, rate);
        if (p > bestPower) bestPower = p, best = f;
    }
    return best;
}

void fm(Model1Sound& b, uint8_t reg, uint8_t value) {
    b.write8(0xD00001, reg);
    b.write8(0xD00003, value);
}

}  // namespace

TEST(Model1Sound, FMNoteSoundsAtItsPitch) {
    Model1Sound b(idleProgram(), {}, {});
    fm(b, 0x22, 0);
    fm(b, 0x27, 0);
    fm(b, 0x28, 0);
    fm(b, 0xB0, 0x07);  // algorithm 7: operator 4 alone is a sine
    fm(b, 0xB4, 0xC0);
    for (uint8_t op : {0x00, 0x04, 0x08, 0x0C}) {
        fm(b, static_cast<uint8_t>(0x30 + op), 0x01);
        fm(b, static_cast<uint8_t>(0x40 + op), op == 0x0C ? 0x00 : 0x7F);
        fm(b, static_cast<uint8_t>(0x50 + op), 0x1F);
        fm(b, static_cast<uint8_t>(0x60 + op), 0);
        fm(b, static_cast<uint8_t>(0x70 + op), 0);
        fm(b, static_cast<uint8_t>(0x80 + op), 0x0F);
        fm(b, static_cast<uint8_t>(0x90 + op), 0);
    }
    const int fnum = 1000, block = 5;
    fm(b, 0xA4, static_cast<uint8_t>(block << 3 | fnum >> 8));
    fm(b, 0xA0, static_cast<uint8_t>(fnum & 0xFF));
    fm(b, 0x28, 0xF0);
    for (int line = 0; line < 424 * 60; ++line) b.runLine();
    const double expected = fnum * (8'000'000.0 / 144.0) * (1 << (block - 1)) / 1048576.0;
    ASSERT_GT(b.samples.size(), 40000u);
    EXPECT_NEAR(peakNear(b.samples, expected, 44'100.0) / expected, 1.0, 0.001);
    EXPECT_GT(power(b.samples, expected, 44'100.0), 100 * power(b.samples, expected * 1.5, 44'100.0));
}

// A banked 8-bit sine on the second chip, keyed through the bus as the program would.
TEST(Model1Sound, BankedSampleSoundsAtItsPitch) {
    std::vector<uint8_t> rom(0x300000);
    const uint32_t data = 0x240000;  // bank 2 seen through the window at 0x140000
    for (int i = 0; i < 64; ++i) rom[data + i] = static_cast<uint8_t>(std::lround(std::sin(2 * 3.141592653589793 * i / 64) * 100));
    const uint32_t start = 0x140000;
    const uint8_t header[12] = {static_cast<uint8_t>(start >> 16), static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start), 0, 0, 0xFF, 0xC0,
                                0, 0xF0, 0x00, 0xFF, 0};
    std::copy(std::begin(header), std::end(header), rom.begin() + 3 * 12);
    Model1Sound b(idleProgram(), {}, rom);
    b.write8(0xC70001, 2);
    auto slot = [&](int reg, uint8_t v) {
        b.write8(0xC60003, 2);  // slot 2
        b.write8(0xC60005, static_cast<uint8_t>(reg));
        b.write8(0xC60001, v);
    };
    slot(2, 0);
    slot(1, 3);
    slot(3, 0x20);  // octave 2, pitch 0
    slot(5, 0x01);
    slot(4, 0x80);
    for (int line = 0; line < 424 * 60; ++line) b.runLine();
    const double expected = 10'000'000.0 / 224.0 * 2 / 64;
    EXPECT_NEAR(peakNear(b.samples, expected, 44'100.0) / expected, 1.0, 0.001);
    EXPECT_GT(power(b.samples, expected, 44'100.0), 100 * power(b.samples, expected * 1.5, 44'100.0));
}

// Two boards fed the same bytes give the same samples; reset stops the voices and keeps
// the rendered list for the core to take.
TEST(Model1Sound, RunsAreRepeatableAndResetStopsVoices) {
    std::vector<uint8_t> rom(0x1000);
    for (size_t i = 0x100; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 37 >> 3);
    const uint8_t header[12] = {0, 0x01, 0x00, 0x00, 0x10, 0xF0, 0x00, 0x2A, 0xF0, 0x00, 0xFF, 0x03};
    std::copy(std::begin(header), std::end(header), rom.begin());
    auto run = [&] {
        Model1Sound b(idleProgram(), rom, rom);
        for (uint32_t base : {0xC40000u, 0xC60000u}) {
            for (int slot = 0; slot < 28; slot += 3) {
                b.write8(base + 3, static_cast<uint8_t>(slot / 7 * 8 + slot % 7));
                for (auto [reg, v] : {std::pair{2, slot * 8}, {1, 0}, {3, 0x10 + slot % 4}, {0, slot * 16}, {5, 1}, {4, 0x80}}) {
                    b.write8(base + 5, static_cast<uint8_t>(reg));
                    b.write8(base + 1, static_cast<uint8_t>(v));
                }
            }
        }
        for (int line = 0; line < 424 * 5; ++line) b.runLine();
        auto out = b.samples;
        b.reset();
        EXPECT_EQ(b.samples.size(), out.size());
        for (int slot = 0; slot < 28; ++slot) EXPECT_FALSE(b.pcm(0).slot(slot).playing || b.pcm(1).slot(slot).playing);
        return out;
    };
    const auto a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const auto& s) { return s.first != 0.f; }));
}

namespace {

// A sample header as the MultiPCM reads it: start, loop, end, full attack and release.
void sampleHeader(std::vector<uint8_t>& rom, int number, uint32_t start, bool twelveBit, uint16_t loop, uint16_t end) {
    uint8_t* p = &rom[static_cast<size_t>(number) * 12];
    const uint16_t e = static_cast<uint16_t>(0x10000 - end);
    const uint8_t h[12] = {static_cast<uint8_t>(((start >> 16) & 0x3F) | (twelveBit ? 0x40 : 0)), static_cast<uint8_t>(start >> 8),
                           static_cast<uint8_t>(start), static_cast<uint8_t>(loop >> 8), static_cast<uint8_t>(loop),
                           static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e), 0, 0xF0, 0x00, 0xFF, 0};
    std::copy(std::begin(h), std::end(h), p);
}

int sine(int i, int period, double amplitude) {
    return static_cast<int>(std::lround(std::sin(2 * 3.141592653589793 * i / period) * amplitude));
}

}  // namespace

// The project's assembled sound program, driven over the serial line as the i960 drives
// it: every command is answered, and each voice it keys sounds at its pitch.
TEST(Model1Sound, AssembledProgramPlaysWhatTheSerialCommandsAsk) {
    std::ifstream in(std::string(VANTILE_MODEL2_IO_PROGRAMS) + "/model1sound.bin", std::ios::binary);
    std::vector<uint8_t> program{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(program.size(), 0x400u);

    // Chip 1: an 8-bit sine of 64 samples and a packed 12-bit one of 50, both looping whole.
    std::vector<uint8_t> pcm1(0x4000), pcm2(0x300000);
    for (int i = 0; i < 64; ++i) pcm1[0x1000 + static_cast<size_t>(i)] = static_cast<uint8_t>(sine(i, 64, 100));
    for (int i = 0; i < 50; ++i) {
        const uint16_t u = static_cast<uint16_t>(sine(i, 50, 1600)) & 0xFFF;
        uint8_t* p = &pcm1[0x2000 + static_cast<size_t>(i / 2) * 3];
        if (i % 2 == 0) p[0] = static_cast<uint8_t>(u >> 4), p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (u & 0x0F));
        else p[2] = static_cast<uint8_t>(u >> 4), p[1] = static_cast<uint8_t>((p[1] & 0x0F) | (u & 0x0F) << 4);
    }
    sampleHeader(pcm1, 0, 0x1000, false, 0, 64);
    sampleHeader(pcm1, 1, 0x2000, true, 0, 50);
    // Chip 2: a sine of 40 in bank 2, seen through the window at 0x100000.
    for (int i = 0; i < 40; ++i) pcm2[0x240000 + static_cast<size_t>(i)] = static_cast<uint8_t>(sine(i, 40, 100));
    sampleHeader(pcm2, 3, 0x140000, false, 0, 40);

    Model1Sound b(program, pcm1, pcm2);
    std::vector<uint8_t> replies;
    b.reply = [&](uint8_t v) { replies.push_back(v); };
    for (int line = 0; line < 424; ++line) b.runLine();  // the program sets itself up
    auto send = [&](std::initializer_list<uint8_t> bytes) {
        for (uint8_t v : bytes) {
            b.receive(v);
            for (int line = 0; line < 16; ++line) b.runLine();
        }
        for (int line = 0; line < 64; ++line) b.runLine();
        b.samples.clear();
    };
    auto listen = [&] {
        for (int line = 0; line < 424 * 30; ++line) b.runLine();
        return b.samples;
    };
    const double rate = 44'100.0, pcmRate = 10'000'000.0 / 224.0;
    struct Tone {
        std::initializer_list<uint8_t> command;
        double frequency;
    };
    const double fmFrequency = 1000 * (8'000'000.0 / 144.0) * (1 << 4) / 1048576.0;  // block 5, F-number 1000
    for (const Tone& t : {Tone{{0x01, 0x00, 0x00}, pcmRate / 64}, Tone{{0x04, 0x00}, 0}, Tone{{0x01, 0x01, 0x01}, pcmRate / 50},
                          Tone{{0x04, 0x01}, 0}, Tone{{0x02, 0x02, 0x03}, pcmRate * 2 / 40},
                          Tone{{0x03, 5 << 3 | 1000 >> 8, 1000 & 0xFF}, fmFrequency}}) {
        SCOPED_TRACE(t.frequency);
        send(t.command);
        if (t.frequency == 0) continue;
        const auto out = listen();
        ASSERT_GT(out.size(), 20000u);
        EXPECT_NEAR(peakNear(out, t.frequency, rate) / t.frequency, 1.0, 0.001);
        EXPECT_GT(power(out, t.frequency, rate), 100 * power(out, t.frequency * 1.5, rate));
    }
    EXPECT_EQ(replies, (std::vector<uint8_t>{0x81, 0x84, 0x81, 0x84, 0x82, 0x83}));
    send({0x55});
    EXPECT_EQ(replies.back(), 0xEE);
    EXPECT_EQ(b.pcmBank(1), 2);
}
