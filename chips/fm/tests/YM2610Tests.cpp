// The YM2610's ADPCM-A, ADPCM-B and SSG units, against reference decoders written
// here from the data sheet's step tables, and its ports and end-of-sample flags.

#include "chips/fm/YM2610.hpp"
#include "chips/fm/copfm.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantile::opfm;

namespace {

// Checks the sample and tone units twice over: directly as engines fed by a small memory
// interface, and through the chip handle with register writes. The engine tests step a plain
// reference decoder beside the real one and compare after each clock, so both must consume the
// same nibble at the same time. The handle tests watch status flags, port reads and output levels
// over many samples. Sample memory here is split in two, one part for ADPCM-A and one for other
// accesses, and reads past its end give 0.
struct RomInterface : FMInterface {
    std::vector<uint8_t> rom[2];
    uint8_t externalRead(AccessClass type, uint32_t address) override {
        const auto& r = rom[type == AccessClass::adpcmA ? 0 : 1];
        return address < r.size() ? r[address] : 0;
    }
};

// The same seed gives the same bytes, so a failure can be repeated. The seed advances before each
// byte is taken from bits 16 to 23.
std::vector<uint8_t> noiseBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// Reference ADPCM-A decoder: 12-bit accumulator that wraps.
struct RefADPCMA {
    static constexpr int steps[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,   73,
                                      80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337,  371,
                                      408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
    static constexpr int adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
    int acc = 0, index = 0;
    // Feeds one nibble and returns the accumulator as 0 to 4095, not sign-extended. From reset,
    // nibble 7 adds 15 * 16 / 8 = 30 and moves the index to 9; a second 7 adds 15 * 37 / 8 = 69,
    // giving 99. The division comes before the sign is applied, so both directions round alike.
    int decode(int nibble) {
        int delta = ((nibble & 7) * 2 + 1) * steps[index] / 8;
        if (nibble & 8) delta = -delta;
        acc = (acc + delta) & 0xFFF;
        // The index must stay within 0 to 48, the bounds of the step table.
        index = std::clamp(index + adjust[nibble & 7], 0, 48);
        return acc;
    }
};

// Reference ADPCM-B decoder: 16-bit accumulator that clips, multiplicative step.
struct RefADPCMB {
    static constexpr int scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
    int acc = 0, step = 127;
    // From reset, nibble 7 adds (15 * 127) >> 3 = 238 and raises the step to 127 * 153 / 64 = 303.
    // Small nibbles shrink the step by 57 / 64, but never below 127.
    int decode(int nibble) {
        int delta = (((nibble & 7) * 2 + 1) * step) >> 3;
        if (nibble & 8) delta = -delta;
        acc = std::clamp(acc + delta, -32768, 32767);
        step = std::clamp(step * scale[nibble & 7] / 64, 127, 24576);
        return acc;
    }
};

// Reads a 12-bit value as two's complement: 0x7FF is 2047, 0x800 is -2048.
int signed12(int v) { return (v & 0x800) ? v - 0x1000 : v; }

}  // namespace

TEST(ADPCMA, DecodesAgainstReferenceWrapsAndEndsAfter512Nibbles) {
    RomInterface intf;
    // unit 1 holds a run of strong positive nibbles (to force the wrap), then noise;
    // the region ends 100 bytes into the unit, so the rest reads 0
    intf.rom[0].assign(256, 0x00);
    // 32 nibbles of 7. The sixth takes the accumulator from 1581 to 3767, which is -329 in signed
    // 12 bits, so the wrap comes early.
    for (int i = 0; i < 16; ++i) intf.rom[0].push_back(0x77);
    auto noise = noiseBytes(84, 7);
    intf.rom[0].insert(intf.rom[0].end(), noise.begin(), noise.end());
    // Mirrors the interface's rule that reads past the end give 0, which the reference needs from
    // nibble 200 on.
    auto byteAt = [&](uint32_t a) { return a < intf.rom[0].size() ? intf.rom[0][a] : 0; };

    ADPCMAEngine engine(intf, 8);
    engine.reset();
    engine.write(0x10, 0x01);  // start unit 1
    engine.write(0x18, 0x00);
    engine.write(0x20, 0x01);  // end unit 1: 256 bytes
    engine.write(0x28, 0x00);
    engine.write(0x00, 0x01);  // key on channel 0

    RefADPCMA ref;
    bool wrapped = false;
    int previous = 0;
    for (int n = 0; n < 512; ++n) {
        // The mask 0x3F clocks all six channels, and the result has a bit set for each channel
        // that ended on this clock.
        ASSERT_EQ(engine.clock(0x3F), 0u) << "ended early at nibble " << n;
        uint8_t b = byteAt(256 + n / 2);
        // The high nibble of each byte is played first.
        int expected = ref.decode((n & 1) ? (b & 15) : (b >> 4));
        ASSERT_EQ(engine.debugChannel(0).accumulator(), expected) << "nibble " << n;
        int now = signed12(expected);
        // A clipping decoder would stay near the top; a jump from above 1500 to below 0 within the
        // run of 7s can only be the wrap.
        if (previous > 1500 && now < 0 && n < 32) wrapped = true;
        previous = now;
    }
    EXPECT_TRUE(wrapped) << "the accumulator wraps from the top to the bottom instead of clipping";
    EXPECT_EQ(engine.clock(0x3F), 1u) << "the 513th clock ends the sample";
    EXPECT_FALSE(engine.debugChannel(0).playing());
}

TEST(ADPCMA, OutputLevels) {
    RomInterface intf;
    intf.rom[0].assign(512, 0x70);
    ADPCMAEngine engine(intf, 8);
    engine.reset();
    engine.write(0x10, 0x01);
    engine.write(0x20, 0x01);
    engine.write(0x00, 0x01);
    engine.write(0x01, 0x3F);  // total level 63, instrument level 31: v = 0
    engine.clock(0x3F);
    int acc = signed12(engine.debugChannel(0).accumulator());
    // A zero accumulator would let the level checks below pass without testing anything.
    ASSERT_NE(acc, 0);
    std::array<int32_t, 2> out{};
    engine.output(out, 0x3F);
    // The first nibble is 7, so the accumulator is 30 and the result is (30 * 16 * 15) >> 5 = 225,
    // then 224 once the low two bits are dropped.
    EXPECT_EQ(out[0], static_cast<int16_t>(((acc * 16 * 15) >> 5) & ~3));
    EXPECT_EQ(out[1], out[0]);
    // v = 63 + 31 is silent.
    engine.write(0x01, 0x00);
    engine.write(0x08, 0xC0);
    // Cleared so that the previous 224 cannot remain and hide whether the channel is silent.
    out = {};
    engine.output(out, 0x3F);
    EXPECT_EQ(out[0], 0);
}

TEST(ADPCMB, DeltaNPacingInterpolationAndReference) {
    RomInterface intf;
    intf.rom[1].assign(256, 0);
    auto data = noiseBytes(256, 99);
    intf.rom[1].insert(intf.rom[1].end(), data.begin(), data.end());
    ADPCMBEngine engine(intf, 8);
    engine.reset();
    engine.write(0x01, 0xC0);
    engine.write(0x02, 0x01);
    engine.write(0x04, 0x01);
    engine.write(0x09, 0x00);
    engine.write(0x0A, 0x40);  // delta-N 0x4000: one nibble every four samples
    engine.write(0x0B, 0xFF);
    engine.write(0x00, 0xA0);  // start, external memory

    RefADPCMB ref;
    int prev = 0, cur = 0, overflows = 0, nibble = 0;
    uint32_t pos = 0;
    // 1600 samples give 400 overflows, hence 399 decoded nibbles. The unit holds 512, so playback
    // does not reach its end.
    for (int s = 0; s < 4 * 400; ++s) {
        engine.clock();
        pos += 0x4000;
        if (pos >= 0x10000) {
            pos &= 0xFFFF;
            if (overflows++ > 0) {  // the first overflow only fills the buffer
                uint8_t b = data[nibble / 2];
                prev = cur;
                cur = ref.decode((nibble & 1) ? (b & 15) : (b >> 4));
                ++nibble;
            }
        }
        // Output glides from the previous sample to the current one, so it lags a nibble behind.
        // With prev 0, cur 238 and pos 0x4000 it is 59, and level 255 makes that (59 * 255) >> 9 =
        // 29. The int64_t casts matter: pos is unsigned, and a negative int multiplied by it would
        // turn into a large positive number.
        int64_t interp = (static_cast<int64_t>(prev) * (0x10000 - pos) + static_cast<int64_t>(cur) * pos) >> 16;
        int32_t expected = static_cast<int32_t>((interp * 255) >> 9);
        std::array<int32_t, 2> out{};
        engine.output(out, 1);
        ASSERT_EQ(out[0], expected) << "sample " << s;
        ASSERT_EQ(out[1], expected);
    }
    EXPECT_GT(nibble, 390);

    // Delta-N 0 never advances.
    engine.write(0x09, 0x00);
    engine.write(0x0A, 0x00);
    // Started again so that the hold is checked on a playing channel, not on one that has stopped.
    engine.write(0x00, 0xA0);
    std::array<int32_t, 2> before{};
    engine.clock();
    engine.output(before, 1);
    for (int i = 0; i < 1000; ++i) engine.clock();
    std::array<int32_t, 2> out{};
    engine.output(out, 1);
    EXPECT_EQ(out[0], before[0]);
    EXPECT_TRUE(engine.status() & ADPCMBChannel::STATUS_PLAYING);
}

namespace {

void ymOpnbWrite(copfm_opnb* h, uint32_t reg, uint8_t data) {
    copfm_opnb_write(h, reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
    copfm_opnb_write(h, reg >= 0x100 ? 3 : 1, data);
}

// Advances the chip n samples and, if asked, reports the left output of the last one. With n = 0
// the caller's value is left as it was.
void generate(copfm_opnb* h, int n, int32_t* lastLeft = nullptr) {
    for (int i = 0; i < n; ++i) {
        int32_t l, r, s;
        copfm_opnb_generate(h, &l, &r, &s);
        if (lastLeft) *lastLeft = l;
    }
}

}  // namespace

TEST(YM2610, ADPCMBRepeatRaisesEndFlagEachPassAndStopsWithout) {
    std::vector<uint8_t> rom = noiseBytes(512, 3);
    copfm_opnb* h = copfm_opnb_create();
    copfm_opnb_set_rom(h, 1, rom.data(), rom.size());
    ymOpnbWrite(h, 0x11, 0xC0);
    ymOpnbWrite(h, 0x12, 0x01);
    ymOpnbWrite(h, 0x14, 0x01);
    ymOpnbWrite(h, 0x19, 0xFF);
    ymOpnbWrite(h, 0x1A, 0xFF);
    ymOpnbWrite(h, 0x1B, 0xFF);
    ymOpnbWrite(h, 0x10, 0x90);  // start + repeat; external memory is forced on
    int passes = 0;
    for (int i = 0; i < 4000; ++i) {
        generate(h, 1);
        if (copfm_opnb_read(h, 2) & 0x80) {
            ++passes;
            // Writing the bit clears the flag but also hides it; the write of 0 shows it again, so
            // the next pass can be counted.
            ymOpnbWrite(h, 0x1C, 0x80);
            ymOpnbWrite(h, 0x1C, 0x00);
        }
    }
    // A pass is 256 bytes or 512 nibbles, and delta-N 0xFFFF plays almost one nibble a sample, so
    // 4000 samples hold between seven and eight passes.
    EXPECT_GE(passes, 6);
    EXPECT_LE(passes, 8);

    // Without repeat one pass ends it; written as 0x80, the start reads from memory.
    ymOpnbWrite(h, 0x10, 0x01);
    ymOpnbWrite(h, 0x10, 0x80);
    // Stays at -1 if the flag never rises, which fails the check below just as an early end does.
    int ended = -1;
    for (int i = 0; i < 2000 && ended < 0; ++i) {
        generate(h, 1);
        if (copfm_opnb_read(h, 2) & 0x80) ended = i;
    }
    EXPECT_GT(ended, 400);
    // nothing more is decoded: the output holds
    int32_t left = 0, later = 1;
    // The two variables start out different, so they can only match if both are filled with the
    // same held output.
    generate(h, 2, &left);
    generate(h, 50, &later);
    EXPECT_EQ(left, later);
    copfm_opnb_destroy(h);
}

TEST(YM2610, ADPCMAEndFlagsHiddenBy1CAndRegionEdges) {
    std::vector<uint8_t> rom(1024, 0x11);
    copfm_opnb* h = copfm_opnb_create();
    copfm_opnb_set_rom(h, 0, rom.data(), rom.size());
    copfm_opnb_set_rom(h, 2, nullptr, 0);  // ignored
    ymOpnbWrite(h, 0x110, 0x01);
    ymOpnbWrite(h, 0x120, 0x01);
    ymOpnbWrite(h, 0x101, 0x3F);
    auto playOnce = [&] {
        ymOpnbWrite(h, 0x100, 0x01);
        // ADPCM-A takes a nibble every third sample and ends on its 513th clock; the 6 extra
        // samples allow two more clocks.
        generate(h, 3 * 513 + 6);
    };
    playOnce();
    EXPECT_EQ(copfm_opnb_read(h, 2), 0x01);
    ymOpnbWrite(h, 0x1C, 0x01);
    EXPECT_EQ(copfm_opnb_read(h, 2), 0x00);
    playOnce();
    EXPECT_EQ(copfm_opnb_read(h, 2), 0x00) << "hidden while the mask bit is set";
    // The end event from the second pass is still pending behind the mask. Writing the bit again
    // discards it before the next line lifts the mask.
    ymOpnbWrite(h, 0x1C, 0x01);
    ymOpnbWrite(h, 0x1C, 0x00);
    EXPECT_EQ(copfm_opnb_read(h, 2), 0x00) << "cleared by the set bit";
    playOnce();
    EXPECT_EQ(copfm_opnb_read(h, 2), 0x01) << "new end events show again";

    // Ports: chip identity, absent SSG ports, and lower writes after an upper address.
    copfm_opnb_write(h, 0, 0xFF);
    EXPECT_EQ(copfm_opnb_read(h, 1), 1);
    copfm_opnb_write(h, 0, 0x0E);
    EXPECT_EQ(copfm_opnb_read(h, 1), 0xFF);
    copfm_opnb_write(h, 0, 0x05);
    copfm_opnb_write(h, 1, 0x0A);
    copfm_opnb_write(h, 2, 0x05);
    copfm_opnb_write(h, 1, 0x0B);  // ignored: the address has bit 8
    // The lower address has to be set again, because the upper write left the latch at 0x105.
    copfm_opnb_write(h, 0, 0x05);
    EXPECT_EQ(copfm_opnb_read(h, 1), 0x0A);
    copfm_opnb_destroy(h);
}

TEST(YM2610, HostClearsRomBeforeFreeing) {
    // On the heap, so that it can be freed while the chip is still alive.
    auto* rom = new std::vector<uint8_t>(noiseBytes(4096, 5));
    copfm_opnb* h = copfm_opnb_create();
    copfm_opnb_set_rom(h, 0, rom->data(), rom->size());
    copfm_opnb_set_rom(h, 1, rom->data(), rom->size());
    ymOpnbWrite(h, 0x110, 0x00);
    ymOpnbWrite(h, 0x120, 0x0F);
    ymOpnbWrite(h, 0x101, 0x3F);
    ymOpnbWrite(h, 0x100, 0x01);
    ymOpnbWrite(h, 0x11, 0xC0);
    ymOpnbWrite(h, 0x14, 0x0F);
    ymOpnbWrite(h, 0x1A, 0x80);
    ymOpnbWrite(h, 0x1B, 0xFF);
    ymOpnbWrite(h, 0x10, 0x80);
    int32_t left = 0;
    // At 200 samples both units are well inside their 8192 nibbles, so they are still fetching
    // when the memory is taken away.
    generate(h, 200, &left);
    // Both ROM slots must be cleared before the delete, as both point at the same vector.
    copfm_opnb_set_rom(h, 0, nullptr, 0);
    copfm_opnb_set_rom(h, 1, nullptr, 0);
    delete rom;
    // Playing on reads zeros: both decoders settle towards silence without touching
    // the freed bytes (the sanitizer build checks the reads).
    generate(h, 3000);
    copfm_opnb_destroy(h);
    SUCCEED();
}

TEST(SSG, EnvelopeCoursesOver32Steps) {
    FMInterface intf;
    SSGEngine ssg(intf);
    static constexpr int32_t amp[32] = {0,    32,   78,   141,  178,  222,  262,   306,   369,   441,  509,
                                        585,  701,  836,  965,  1112, 1334, 1595,  1853,  2146,  2576, 3081,
                                        3576, 4135, 5000, 6006, 7023, 8155, 9963, 11976, 14132, 16382};
    // Expected amplitude index after k envelope steps. Shape 10 falls for k below 32 and then
    // rises: k = 31 gives 0 and k = 33 gives 1. Shape 13 rises once and then holds 31.
    auto course = [](int shape, int k) {
        int down = 31 - (k & 31), up = k & 31;
        bool first = k < 32;
        switch (shape) {
        case 0: case 1: case 2: case 3: case 9: return first ? down : 0;
        case 4: case 5: case 6: case 7: case 15: return first ? up : 0;
        case 8: return down;
        case 10: return ((k >> 5) & 1) ? up : down;
        case 11: return first ? down : 31;
        case 12: return up;
        case 13: return first ? up : 31;
        default: return ((k >> 5) & 1) ? down : up;  // 14
        }
    };
    for (int shape = 0; shape < 16; ++shape) {
        ssg.reset();
        // Tone and noise are off on all three channels, so the output is the bare level. With
        // envelope period 0 the envelope moves one step per clock.
        ssg.write(7, 0x3F);
        ssg.write(8, 0x10);
        ssg.write(11, 0);
        ssg.write(12, 0);
        ssg.write(13, static_cast<uint8_t>(shape));
        // Starts at 1 because a clock comes before the first output; 99 steps cover three full
        // ramps, enough to tell holding from repeating shapes.
        for (int k = 1; k < 100; ++k) {
            ssg.clock();
            SSGEngine::OutputData out{};
            ssg.output(out);
            ASSERT_EQ(out[0], amp[course(shape, k)]) << "shape " << shape << " step " << k;
        }
    }
    // Fixed levels: 15 is index 31, 1 is index 3.
    ssg.reset();
    ssg.write(7, 0x3F);
    ssg.write(8, 15);
    ssg.write(9, 1);
    ssg.clock();
    SSGEngine::OutputData out{};
    ssg.output(out);
    EXPECT_EQ(out[0], 16382);
    EXPECT_EQ(out[1], 141);
    // Level 0 is silent and does not follow the 2n + 1 index of the other levels, which would give
    // 32.
    EXPECT_EQ(out[2], 0);
}

TEST(SSG, TonePitchThroughThe2To9Resampler) {
    copfm_opnb* h = copfm_opnb_create();
    // all disabled: a DC level, 16382 x 9 x 2 / 27 on every sample
    ymOpnbWrite(h, 0x07, 0x3F);
    ymOpnbWrite(h, 0x08, 0x0F);
    for (int i = 0; i < 10; ++i) {
        int32_t l, r, s;
        copfm_opnb_generate(h, &l, &r, &s);
        // The division truncates 10921.33 to 10921.
        ASSERT_EQ(s, 16382 * 9 * 2 / 27);
    }
    // Tone A with period 100: 200 SSG clocks a cycle, 4.5 clocks a sample.
    ymOpnbWrite(h, 0x00, 100);
    ymOpnbWrite(h, 0x01, 0);
    ymOpnbWrite(h, 0x07, 0x3E);
    int rising = 0;
    int32_t previous = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        int32_t l, r, s;
        copfm_opnb_generate(h, &l, &r, &s);
        // Counts upward crossings of a line between 0 and the full 10921, so an in-between sample
        // at an edge does not count a cycle twice.
        if (s > 6000 && previous <= 6000) ++rising;
        previous = s;
    }
    // 20000 samples are 90000 SSG clocks, or 450 cycles. The tolerance covers cycles cut off at
    // either end.
    EXPECT_NEAR(rising, n * 4.5 / 200, 2);
    copfm_opnb_destroy(h);
}

TEST(YM2610, FMChannels0And3AreNeverHeard) {
    copfm_opnb* h = copfm_opnb_create();
    for (int bank : {0, 0x100}) {
        ymOpnbWrite(h, bank + 0xB0, 0x07);
        ymOpnbWrite(h, bank + 0xB4, 0xC0);
        // Offset 12 is operator 4. Algorithm 7 sends every operator straight to the output, so
        // this one alone makes a sound.
        ymOpnbWrite(h, bank + 0x30 + 12, 0x01);
        ymOpnbWrite(h, bank + 0x50 + 12, 0x1F);
        ymOpnbWrite(h, bank + 0x80 + 12, 0x0F);
        ymOpnbWrite(h, bank + 0xA4, 0x22);
        ymOpnbWrite(h, bank + 0xA0, 0x80);
    }
    ymOpnbWrite(h, 0x28, 0x80);
    // Channel bits 4 select the first channel of the second bank, which is channel 3.
    ymOpnbWrite(h, 0x28, 0x84);
    int32_t loud = 0;
    for (int i = 0; i < 2000; ++i) {
        int32_t l, r, s;
        copfm_opnb_generate(h, &l, &r, &s);
        loud = std::max(loud, std::abs(l));
    }
    EXPECT_EQ(loud, 0);
    // The same voice on channel 1 is heard.
    ymOpnbWrite(h, 0xB1, 0x07);
    ymOpnbWrite(h, 0xB5, 0xC0);
    ymOpnbWrite(h, 0x30 + 13, 0x01);
    ymOpnbWrite(h, 0x50 + 13, 0x1F);
    ymOpnbWrite(h, 0x80 + 13, 0x0F);
    ymOpnbWrite(h, 0xA5, 0x22);
    ymOpnbWrite(h, 0xA1, 0x80);
    ymOpnbWrite(h, 0x28, 0x81);
    for (int i = 0; i < 2000; ++i) {
        int32_t l, r, s;
        copfm_opnb_generate(h, &l, &r, &s);
        loud = std::max(loud, std::abs(l));
    }
    EXPECT_GT(loud, 1000);
    copfm_opnb_destroy(h);
}

TEST(ADPCMB, WithoutExternalMemoryPlaybackWaitsInsteadOfHanging) {
    // Only reachable on the YM2610 through a loaded state (writes force external
    // memory on): a fetch adds nothing while ready is set.
    RomInterface intf;
    ADPCMBEngine engine(intf, 8);
    engine.reset();
    engine.write(0x09, 0xFF);
    engine.write(0x0A, 0xFF);
    engine.write(0x00, 0x80);
    // Delta-N 0xFFFF asks for data on nearly every clock, so the waiting case comes up many times.
    for (int i = 0; i < 1000; ++i) engine.clock();
    EXPECT_TRUE(engine.status() & ADPCMBChannel::STATUS_PLAYING);
}

TEST(ADPCMB, AUnitBuiltWithoutAShiftTakesItFromTheMemoryType) {
    // Records the address of every sample-memory read.
    struct Recorder : FMInterface {
        std::vector<uint32_t> reads;
        uint8_t externalRead(AccessClass, uint32_t address) override {
            reads.push_back(address);
            return 0x11;
        }
    };
    struct Case {
        // A shift of 0 leaves the unit size to the memory type: type 0 gives 4-byte units and
        // types 1 to 3 give 32-byte units. A built shift of 8 wins over any type, so unit 1 starts
        // at 256.
        uint32_t builtShift;
        uint8_t memoryType;
        uint32_t firstAddress;  // of start unit 1
    } cases[] = {{0, 0, 4}, {0, 1, 32}, {0, 2, 32}, {0, 3, 32}, {8, 0, 256}, {8, 3, 256}};
    for (const Case& c : cases) {
        Recorder intf;
        ADPCMBEngine engine(intf, c.builtShift);
        engine.reset();
        engine.write(0x01, c.memoryType);
        engine.write(0x02, 0x01);  // start unit 1
        engine.write(0x04, 0x01);  // end unit 1
        engine.write(0x09, 0xFF);
        engine.write(0x0A, 0xFF);
        engine.write(0x00, 0xA0);  // start, external memory
        // Position passes 0x10000 on the second clock, so four clocks are enough for the first
        // read.
        for (int i = 0; i < 4 && intf.reads.empty(); ++i) engine.clock();
        // Must stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(intf.reads.empty()) << c.builtShift << " " << int(c.memoryType);
        EXPECT_EQ(intf.reads.front(), c.firstAddress) << c.builtShift << " " << int(c.memoryType);
    }
}
