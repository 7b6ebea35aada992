/*
 * Drives an emulated C352 sound chip directly and checks its registers, keying, sample fetching,
 * volume ramps, mixing and saved state against values worked out by hand. A small rig owns the
 * chip and the sample memory it reads. Tests fill that memory, write a voice's eight registers,
 * then issue the key command, since the register writes alone start nothing. From there they
 * either fetch bytes one at a time, which leaves pitch and volume out, or render whole frames of
 * four interleaved channels. Several expectations count frames from key-on, so an extra render or
 * fetch before a check shifts its result.
 */
#include "systems/namco22/models/C352.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vantile::namco22 {
namespace {

struct Chip {
    C352 c;
    std::vector<uint8_t> mem;
    int catchUps = 0;

    explicit Chip(size_t size = 0x30000) : mem(size, 0) {
        // The hook, sample pointer and size are in place before the device is started and reset.
        // `mem` must not be resized later, as the chip keeps the raw pointer.
        c.catch_up = [this] { ++catchUps; };
        c.sample_memory = mem.data();
        c.sample_size = mem.size();
        c.deviceStart();
        c.deviceReset();
    }
    // Writes voice `n`'s registers at `n * 8` in the chip's order. The key-on bit is added to
    // `flags` here, but the voice stays idle until key(), so several voices can be prepared and
    // started together.
    void voice(unsigned n, uint16_t flags, uint16_t pitch, uint16_t start, uint16_t end, uint16_t loop = 0,
               uint16_t bank = 0, uint16_t front = 0xFFFF, uint16_t rear = 0xFFFF) {
        const uint16_t regs[8] = {front, rear, pitch, static_cast<uint16_t>(flags | C352::kKeyOn), bank, start, end,
                                  loop};
        for (unsigned r = 0; r < 8; ++r) c.write(n * 8 + r, regs[r]);
    }
    void key() { c.write(C352::kKey, 0xFFFF); }
    std::vector<int16_t> render(int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 4);
        c.sound_stream_update(frames, out.data());
        return out;
    }
    // The bytes a voice reads, one fetch at a time (sample >> 8 of linear PCM).
    std::vector<int> fetches(unsigned n, int count) {
        // Calls the fetch step directly, so each call advances the voice by one byte whatever its
        // pitch. Linear PCM puts the byte in the high half of the sample: byte 0x13 becomes
        // 0x1300, and dividing by 256 gives 0x13 back.
        std::vector<int> got;
        for (int i = 0; i < count; ++i) {
            c.fetch_sample(c.voices[n]);
            got.push_back(c.voices[n].sample / 256);
        }
        return got;
    }
};

TEST(C352Tables, MulawEntries) {
    Chip chip;
    EXPECT_EQ(chip.c.mulaw[0], 0);
    EXPECT_EQ(chip.c.mulaw[1], 32);
    EXPECT_EQ(chip.c.mulaw[16], 512);
    EXPECT_EQ(static_cast<uint16_t>(chip.c.mulaw[127]), 0x7A00);
    // The negative half is offset by one step of 32: entry 128 is -0 - 32, and entry 255 is
    // -0x7A00 - 32 = -31264, which is 0x85E0.
    EXPECT_EQ(chip.c.mulaw[128], -32);
    EXPECT_EQ(static_cast<uint16_t>(chip.c.mulaw[255]), 0x85E0);
}

TEST(C352Registers, MapMasksAndTheKeyCommand) {
    Chip chip;
    chip.c.write(3 * 8 + 2, 0x1234);
    chip.c.write(3 * 8 + 2, 0xAB00, 0xFF00);
    EXPECT_EQ(chip.c.read(3 * 8 + 2), 0xAB34);
    chip.c.write(C352::kControl, 0x5A5A);
    EXPECT_EQ(chip.c.read(C352::kControl), 0x5A5A);
    EXPECT_EQ(chip.c.read(C352::kKey), 0);
    EXPECT_EQ(chip.c.read(0x150), 0);
    chip.c.write(0x150, 0xFFFF);  // ignored
    EXPECT_GT(chip.catchUps, 0);
    // Partial writes to the key command do nothing.
    chip.voice(0, 0, 0x8000, 0, 10);
    chip.c.write(C352::kKey, 0xFFFF, 0x00FF);
    chip.c.write(C352::kKey, 0xFFFF, 0xFF00);
    EXPECT_FALSE(chip.c.voices[0].flags & C352::kBusy);
    chip.key();
    EXPECT_TRUE(chip.c.voices[0].flags & C352::kBusy);
    EXPECT_FALSE(chip.c.voices[0].flags & C352::kKeyOn);
    // Starting one below the carry makes the first frame fetch at once for any pitch but zero.
    EXPECT_EQ(chip.c.voices[0].phase, 0xFFFFu);
}

TEST(C352Keys, KeyOnAndOffTogetherLeaveTheVoiceStoppedAtItsStart) {
    Chip chip;
    chip.c.voices[0].sample = 123;
    // voice() adds key-on to the key-off given here, so both requests are pending when key() runs.
    // The position is still loaded, as bank 2 over start 0x0010.
    chip.voice(0, C352::kKeyOff, 0x8000, 0x0010, 0x0020, 0, 0x0002);
    chip.key();
    const auto& v = chip.c.voices[0];
    EXPECT_FALSE(v.flags & (C352::kBusy | C352::kKeyOff | C352::kKeyOn));
    EXPECT_EQ(v.position, 0x00020010u);
    EXPECT_EQ(v.sample, 0);
    EXPECT_EQ(v.previous_sample, 0);
}

// Fetches over a number of frames at a pitch, counted by the voice's position.
int fetchesAt(uint16_t pitch, int frames) {
    // Position equals the fetch count because the voice starts at 0 and does not reach its end.
    // Each frame adds the pitch to the phase and a carry out of 16 bits fetches. At 0xFFFF for
    // 65536 frames the total is 0xFFFF + 65536 x 65535 = 0xFFFFFFFF, so 65535 carries.
    Chip chip;
    chip.voice(0, 0, pitch, 0, 0xFFFF);
    chip.key();
    chip.render(frames);
    return static_cast<int>(chip.c.voices[0].position);
}

TEST(C352Pitch, FetchesPerFrame) {
    EXPECT_EQ(fetchesAt(0x8000, 100), 50);
    EXPECT_EQ(fetchesAt(0xFFFF, 65536), 65535);
    EXPECT_EQ(fetchesAt(0, 1000), 0);
    EXPECT_EQ(fetchesAt(1, 1), 1);  // phase 0xFFFF after key-on
}

TEST(C352Pitch, PitchZeroPlaysSilence) {
    Chip chip;
    // Nonzero memory makes a stray fetch audible; without one, the sample stays at the zero set by
    // key-on.
    std::fill(chip.mem.begin(), chip.mem.end(), 0x50);
    chip.voice(0, 0, 0, 0, 100);
    chip.key();
    for (int16_t s : chip.render(500)) EXPECT_EQ(s, 0);
}

TEST(C352Samples, OneShotLoopReverseAndPingPong) {
    struct Case {
        const char* what;
        uint16_t flags, start, end, loop;
        std::vector<int> want;
        bool stops;
    };
    // A one-shot does not play its end byte: reaching it gives 0 and stops the voice, so start =
    // end yields a single 0. Loops do play it. Reverse with loop runs back and forth between the
    // end and loop addresses, sounding each turning point once.
    const std::vector<Case> cases = {
        {"one shot", 0, 1, 4, 0, {1, 2, 3, 0}, true},
        {"one shot of one byte", 0, 2, 2, 0, {0}, true},
        {"forward loop", C352::kLoop, 0, 3, 1, {0, 1, 2, 3, 1, 2, 3, 1}, false},
        {"reverse one shot", C352::kReverse, 5, 2, 0, {5, 4, 3, 0}, true},
        {"reverse loop", C352::kReverse | C352::kLoop, 1, 4, 1, {1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3},
         false},
    };
    for (const auto& c : cases) {
        Chip chip;
        for (int i = 0; i < 16; ++i) chip.mem[i] = static_cast<uint8_t>(i);
        chip.voice(0, c.flags, 0x8000, c.start, c.end, c.loop);
        chip.key();
        EXPECT_EQ(chip.fetches(0, static_cast<int>(c.want.size())), c.want) << c.what;
        EXPECT_EQ((chip.c.voices[0].flags & C352::kBusy) == 0, c.stops) << c.what;
        EXPECT_EQ((chip.c.voices[0].flags & C352::kKeyOff) != 0, c.stops) << c.what;
        if (c.flags == C352::kLoop) {
            EXPECT_TRUE(chip.c.voices[0].flags & C352::kLooped) << c.what;
        }
    }
}

TEST(C352Samples, OneShotLastFrameInterpolatesTowardZero) {
    Chip chip;
    chip.mem[0] = chip.mem[1] = 0x40;  // 16384
    // At pitch 0x8000 the fetches fall on frames 1, 3 and 5, so the third one lands on end address
    // 2.
    chip.voice(0, 0, 0x8000, 0, 2);
    chip.key();
    const auto out = chip.render(6);
    // Frame 5 fetches the end byte: the voice stops with sample 0 but still sounds half way
    // from 16384 toward 0 (8192) at ramp 5: ((8192 x 5) >> 8) >> 3 = 20. Frame 6 is silent.
    EXPECT_EQ(out[4 * 4 + 1], 20);
    EXPECT_EQ(out[5 * 4 + 1], 0);
    EXPECT_FALSE(chip.c.voices[0].flags & C352::kBusy);
}

TEST(C352Samples, LinkedLoopTakesItsBankFromStart) {
    Chip chip;
    for (int i = 0; i < 8; ++i) {
        chip.mem[i] = static_cast<uint8_t>(i);
        chip.mem[0x20000 + i] = static_cast<uint8_t>(0x10 + i);
    }
    // Start serves twice: 0x0002 is the first offset in bank 0, and after the end byte it becomes
    // the bank for loop offset 3, giving 0x20003. Bank 2 holds 0x10 more per byte, so the jump
    // shows.
    chip.voice(0, C352::kLoop | C352::kLink, 0x8000, 0x0002, 0x0004, 0x0003);
    chip.key();
    EXPECT_EQ(chip.fetches(0, 7), (std::vector<int>{2, 3, 4, 0x13, 0x14, 0x13, 0x14}));
}

TEST(C352Samples, SampleAddressesWrapAroundTheMemory) {
    Chip chip(0x100);
    chip.mem[0x10] = 0x22;
    chip.voice(0, 0, 0x8000, 0x0110, 0x0120);
    chip.key();
    EXPECT_EQ(chip.fetches(0, 1), (std::vector<int>{0x22}));
}

TEST(C352Samples, MulawAndNoise) {
    Chip chip;
    chip.mem[0] = 0x7F;
    chip.mem[1] = 0x80;
    chip.voice(0, C352::kMulaw, 0x8000, 0, 4);
    chip.voice(1, C352::kNoise, 0x8000, 0, 4);
    chip.key();
    chip.c.fetch_sample(chip.c.voices[0]);
    EXPECT_EQ(static_cast<uint16_t>(chip.c.voices[0].sample), 0x7A00);
    chip.c.fetch_sample(chip.c.voices[0]);
    EXPECT_EQ(chip.c.voices[0].sample, -32);
    // Each value is the previous one shifted right, xored with 0xFFF6 when the bit shifted out was
    // 1. 0x091A is even and gives 0x048D; that is odd, so 0x0246 ^ 0xFFF6 = 0xFDB0. Noise reads no
    // memory, so the position stays put.
    const uint16_t want[3] = {0x091A, 0x048D, 0xFDB0};
    for (uint16_t w : want) {
        chip.c.fetch_sample(chip.c.voices[1]);
        EXPECT_EQ(static_cast<uint16_t>(chip.c.voices[1].sample), w);
    }
    EXPECT_EQ(chip.c.voices[1].position, 0u);
}

TEST(C352Volume, RampsFromZeroAtOneStepPerCrossing) {
    Chip chip;
    // Each volume register holds two channels, high byte first: 0xFF40 sets targets 255 and 0x40,
    // and 0x0010 sets 0 and 0x10. A ramp moves by one whenever the phase crosses a half, which at
    // pitch 0x8000 is every frame, and holds at its target.
    chip.voice(0, 0, 0x8000, 0, 0xFFFF, 0, 0, 0xFF40, 0x0010);
    chip.voice(1, 0, 0x4000, 0, 0xFFFF, 0, 0, 0xFF00, 0);
    chip.key();
    chip.render(10);
    EXPECT_EQ(chip.c.voices[0].ramp[0], 10);
    EXPECT_EQ(chip.c.voices[0].ramp[1], 10);
    EXPECT_EQ(chip.c.voices[0].ramp[3], 10);
    EXPECT_EQ(chip.c.voices[1].ramp[0], 5);  // twice per sample period of four frames
    chip.render(300);
    EXPECT_EQ(chip.c.voices[0].ramp[0], 255);
    EXPECT_EQ(chip.c.voices[0].ramp[1], 0x40);
    EXPECT_EQ(chip.c.voices[0].ramp[2], 0);
    EXPECT_EQ(chip.c.voices[0].ramp[3], 0x10);
}

TEST(C352Output, InversionAndThirtyTwoFullVoicesWrap) {
    Chip chip;
    chip.mem[0] = 0x7F;
    // Start, end and loop all at 0 repeat one byte, giving a constant level once 300 frames have
    // completed the ramp.
    chip.voice(0, C352::kLoop | C352::kNoInterpolation | C352::kInvertFrontLeft, 0x8000, 0, 0, 0);
    chip.key();
    auto out = chip.render(300);
    // (0x7F00 x 255) >> 8 = 32385; >> 3 is 4048, and -4049 for the inverted side.
    EXPECT_EQ(out[299 * 4 + 0], -4049);
    EXPECT_EQ(out[299 * 4 + 1], 4048);
    EXPECT_EQ(out[299 * 4 + 2], 4048);
    EXPECT_EQ(out[299 * 4 + 3], 4048);

    Chip all;
    all.mem[0] = 0x7F;
    for (unsigned n = 0; n < 32; ++n) all.voice(n, C352::kLoop | C352::kNoInterpolation, 0x8000, 0, 0, 0);
    all.key();
    out = all.render(300);
    // 32 x 32385 = 1036320, and >> 3 gives 129540. Its low 16 bits are 64004, which reads as -1532
    // in a signed sample.
    const int32_t sum = 32 * ((0x7F00 * 255) >> 8);
    EXPECT_GT(sum >> 3, 32767);
    EXPECT_EQ(out[299 * 4 + 0], static_cast<int16_t>(static_cast<uint16_t>(sum >> 3)));
    EXPECT_LT(out[299 * 4 + 0], 0);  // wrapped, not clipped
}

TEST(C352Output, InterpolationHandlesFullScaleSteps) {
    Chip chip;
    chip.mem[0] = 0x80;  // -32768
    chip.mem[1] = 0x7F;  // +32512
    // The two bytes differ by 65280, too wide for int16_t and, multiplied by a 16-bit phase, for
    // int32_t. Pitch 0x4000 gives points between them, and the output must stay within the two
    // levels at full volume, about -4080 to 4048.
    chip.voice(0, C352::kLoop, 0x4000, 0, 1, 0);
    chip.key();
    auto out = chip.render(400);
    for (size_t i = 0; i < out.size(); i += 4) {
        EXPECT_GE(out[i + 1], -32768 * 255 / 256 / 8 - 1);
        EXPECT_LE(out[i + 1], 32512 * 255 / 256 / 8 + 1);
    }
}

// Goertzel power of one frequency in a run of samples.
double goertzel(const std::vector<double>& x, double freq, double rate) {
    // The result is a squared magnitude that is not scaled by the run length, so compare it only
    // between runs of equal length.
    const double w = 2 * M_PI * freq / rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(C352Output, SampledSinePlaysAtItsPitch) {
    constexpr double kRate = 85333.0 + 1.0 / 3.0;
    for (uint16_t pitch : {uint16_t(0x4000), uint16_t(0x8000), uint16_t(0x1000)}) {
        Chip chip;
        for (int i = 0; i < 64; ++i) chip.mem[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(2 * M_PI * i / 64))));
        chip.voice(0, C352::kLoop, pitch, 0, 63, 0);
        chip.key();
        chip.render(1000);  // past the ramp
        const auto out = chip.render(16384);
        std::vector<double> fr;
        for (size_t i = 1; i < out.size(); i += 4) fr.push_back(out[i]);
        // One sine period is 64 bytes, so the tone is the fetch rate over 64: pitch 0x8000 fetches
        // 42666.7 bytes a second and sounds at about 666.7 Hz.
        const double f = kRate * pitch / 65536.0 / 64.0;
        const double at = goertzel(fr, f, kRate);
        EXPECT_GT(at, 100 * goertzel(fr, f * 1.5, kRate)) << pitch;
        EXPECT_GT(at, 100 * goertzel(fr, f * 0.7, kRate)) << pitch;
    }
}

TEST(C352State, PhaseOutOfRangeAndWrongSizesAreRefused) {
    Chip chip;
    chip.voice(5, C352::kLoop, 0x1234, 0, 100);
    chip.key();
    chip.render(77);
    std::vector<Namco22Processor::saved_item> items;
    chip.c.state_data(items);
    ASSERT_EQ(items.size(), 3u);
    std::vector<uint8_t> bytes;
    // Joining the items in the order state_data lists them builds the block that check_state
    // expects.
    for (auto& it : items) {
        auto* p = static_cast<uint8_t*>(it.data);
        bytes.insert(bytes.end(), p, p + it.size);
    }
    EXPECT_EQ(bytes.size(), C352::kStateSize);
    EXPECT_EQ(C352::check_state(bytes), "");
    auto bad = bytes;
    // Voices take 32 bytes each, with a little-endian 32-bit phase at byte 4. Its third byte holds
    // bits 16 to 23, so a 1 there puts voice 5's phase past the 16-bit limit.
    bad[5 * 32 + 4 + 2] = 1;  // phase 0x10000 and more
    EXPECT_NE(C352::check_state(bad), "");
    bad.pop_back();
    EXPECT_NE(C352::check_state(bad), "");
}

}  // namespace
}  // namespace vantile::namco22
