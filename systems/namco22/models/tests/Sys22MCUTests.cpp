// The sound and I/O board: memory map, ports and analog wiring, volume chip, scanline
// interrupts, cabinet timers, catch-up, the saved block, and a program of our own that
// keys a C352 voice on a shared-RAM command.
#include "systems/namco22/models/Sys22MCU.hpp"

#include "emukit/testing/Spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

namespace vantile::namco22 {
namespace {

std::vector<uint8_t> programImage(const char* name) {
    std::string path = VANTILE_SYS22_MCU_PROGRAMS "/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 32-byte sine wave, looped by the program's voice.
std::vector<uint8_t> sineSamples() {
    std::vector<uint8_t> s(256, 0);
    for (int i = 0; i < 32; ++i)
        s[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(2 * std::numbers::pi * i / 32))));
    return s;
}

struct Board {
    std::vector<uint16_t> shared = std::vector<uint16_t>(16384, 0);
    std::vector<uint8_t> rom = programImage("keyvoice.bin");
    std::vector<uint8_t> program;
    std::vector<uint8_t> samples = sineSamples();
    float mix[8] = {1, 0, 0, 1, 0.5f, 0, 0, 0.5f};
    std::unique_ptr<sys22_mcu> mcu;

    // System 22 runs the internal ROM; Super System 22 the same image from the program.
    explicit Board(int gametype = 0, bool super = false, size_t program_size = 0x80000) {
        program.assign(program_size, 0);
        if (program_size >= 0x10000) std::copy(rom.begin(), rom.end(), program.begin() + 0xC000);
        mcu = std::make_unique<sys22_mcu>(gametype, super, shared.data(), rom.data(), program.data(), program.size(),
                                          samples.data(), samples.size(), mix);
    }
    sys22_mcu& operator*() { return *mcu; }
    sys22_mcu* operator->() { return mcu.get(); }
    // Runs whole lines of 260 cycles, as the board's frame does.
    void lines(int count, bool super = false, int first = 0) {
        for (int l = 0; l < count; ++l) {
            if (super) mcu->scanline((first + l) % 525);
            mcu->run(260);
        }
    }
    std::vector<float> collect() {
        int frames = 0;
        const float* p = mcu->audio(&frames);
        return {p, p + 2 * frames};
    }
};

std::vector<int16_t> toPCM(const std::vector<float>& f) {
    std::vector<int16_t> out;
    for (float v : f) out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
    return out;
}

size_t offsetOf(sys22_mcu& m, const void* p) {
    size_t at = 0;
    for (const auto& item : m.state_items()) {
        if (item.data == p) return at;
        at += item.size;
    }
    ADD_FAILURE() << "no such item";
    return 0;
}

TEST(Sys22MCUMap, MemoryAndPorts) {
    ASSERT_EQ(Board().rom.size(), 0x4000u) << "test program not built";
    Board b;
    // Internal RAM ends at 0x280 on System 22, 0x880 on Super.
    b->slow_w(0x27F, 0x5A);
    b->slow_w(0x280, 0x5A);
    EXPECT_EQ(b->slow_r(0x27F), 0x5A);
    EXPECT_EQ(b->slow_r(0x280), 0);
    Board s(0, true);
    s->slow_w(0x87F, 0x33);
    EXPECT_EQ(s->slow_r(0x87F), 0x33);
    // The C352 by lanes: an odd address is the register's high byte.
    b->slow_w16(0x2004, 0x1234);
    EXPECT_EQ(b->c352.voices[0].pitch, 0x1234);
    EXPECT_EQ(b->slow_r(0x2004), 0x34);
    EXPECT_EQ(b->slow_r(0x2005), 0x12);
    b->slow_w(0x2005, 0xAB);
    EXPECT_EQ(b->c352.voices[0].pitch, 0xAB34);
    b->slow_w(0x2004, 0xCD);
    EXPECT_EQ(b->slow_r16(0x2004), 0xABCD);
    // Shared RAM, ROM and program through the pages; ROM writes and unmapped ones dropped.
    b.shared[2] = 0xBEEF;
    EXPECT_EQ(b->slow_r16(0x4004), 0xBEEF);
    EXPECT_EQ(b->read_page[0xC][0], b.rom[0]);
    const uint8_t before = b->read_page[0xF][0xFFF];
    b->slow_w16(0xFFFF, 0x0000);  // straddles the last ROM byte and beyond
    EXPECT_EQ(b->read_page[0xF][0xFFF], before);
    b->slow_w(0x100000, 0x77);
    EXPECT_EQ(b->slow_r(0x100000), 0);
    EXPECT_EQ(s->read_page[0x200 + 0xC][0], b.rom[0]);  // program bank 0x20 holds the image
    EXPECT_EQ(s->read_page[0xC][0], b.rom[0]);          // and Super maps 0xC000 from it
    // Ports: System 22 port 4 reads 0x10; Super port 6 reads 0 and port 4 what was written.
    EXPECT_EQ(b->cpu.internal_r(0x0A), 0x10);
    EXPECT_EQ(s->cpu.internal_r(0x0E), 0x00);
    s->cpu.internal_w(0x0C, 0xFF);
    s->cpu.internal_w(0x0A, 0x5C);
    s->cpu.internal_w(0x0C, 0x00);
    EXPECT_EQ(s->cpu.internal_r(0x0A), 0x5C);
    // Port 5 gives the input word's low byte with port 4 bit 3 set, else its high byte.
    s->inputs = 0xA5C3;
    EXPECT_EQ(s->cpu.internal_r(0x0B), 0xC3);
    s->port4 = 0;
    EXPECT_EQ(s->cpu.internal_r(0x0B), 0xA5);
}

TEST(Sys22MCUMap, ProgramRegionIsCutOrPadded) {
    Board shorter(0, true, 0x100);
    EXPECT_EQ(shorter->program.size(), 0x80000u);
    EXPECT_EQ(shorter->read_page[0x27F][0xFFF], 0);
    std::vector<uint8_t> longer(0x90000, 0x11);
    std::vector<uint16_t> shared(16384);
    sys22_mcu m(0, true, shared.data(), nullptr, longer.data(), longer.size(), nullptr, 0, nullptr);
    EXPECT_EQ(m.program.size(), 0x80000u);
    EXPECT_EQ(m.sample_rom.size(), 1u);  // an empty sample region is one 0 byte
}

TEST(Sys22MCUAnalog, SuperWiresAN4ToAN7ToTheFirstFourChannels) {
    for (bool super : {true, false}) {
        Board b(0, super);
        b->adc = {100, 200, 300, 400, 500, 600, 700, 800};
        b->enable(true);
        for (int ch = 0; ch < 8; ++ch) {
            b->cpu.internal_w(0x1E, static_cast<uint8_t>(0x40 | ch));
            b.lines(2);
            const uint16_t want = super && ch >= 4 ? static_cast<uint16_t>(100 * (ch - 3)) : 0;
            EXPECT_EQ(b->cpu.ad_result[ch], want) << "channel " << ch << (super ? " super" : "");
        }
    }
}

TEST(Sys22MCUVolume, WordsSelectGainsAndControlAloneChangesNothing) {
    struct Case {
        uint16_t word;
        uint8_t index;
    } cases[] = {{0x1C0, 64}, {0x0FF, 0}, {0x07F, 0}, {0x040, 63}, {0x03F, 65}, {0x060, 31}, {0x140, 64}};
    for (const auto& c : cases) EXPECT_EQ(sys22_mcu::volume_index_of(c.word), c.index) << std::hex << c.word;
    const auto& g = sys22_mcu::gain_table();
    EXPECT_FLOAT_EQ(g[0], 1.0f);
    EXPECT_NEAR(g[63], std::pow(10.0, -31.5 / 20), 1e-7);
    EXPECT_EQ(g[65], 0.0f);

    Board b(0, true);
    EXPECT_EQ(b->channel_gain, (std::array<float, 4>{1, 1, 1, 1}));
    b->slow_w(0x308002, 0x04 | 1);  // enable bit for volume channel 1
    EXPECT_EQ(b->volume_control, 0x05);
    EXPECT_EQ(b->channel_gain, (std::array<float, 4>{1, 1, 1, 1}));
    b->slow_w(0x308000, 0x20);
    EXPECT_EQ(b->volume_word[1], 0x060);
    EXPECT_EQ(b->volume_index[1], 31);
    EXPECT_EQ(b->channel_gain[2], g[31]);  // volume channel 1 is the rear-left output
    b->slow_w(0x308002, 0x1F);             // channel 3 with all three control bits
    b->slow_w(0x308000, 0x3F);
    EXPECT_EQ(b->volume_word[3], 0x1FF);
    EXPECT_EQ(b->channel_gain[0], g[64]);
    // The volume chip is not on System 22 boards.
    Board plain;
    plain->slow_w(0x308002, 0x03);
    plain->slow_w(0x308000, 0x00);
    EXPECT_EQ(plain->volume_word[3], 0x7F);
}

TEST(Sys22MCUVolume, SamplesMadeBeforeAChangeKeepTheOldGain) {
    Board b(0, true);
    b.lines(40);
    EXPECT_EQ(b->frames_made, 0);
    b->slow_w(0x308002, 0x00);
    b->slow_w(0x308000, 0x00);  // channel 0 muted: catches up first
    EXPECT_EQ(b->frames_made, 40 * 260 / 96);
}

TEST(Sys22MCUInterrupts, Lines480And240LatchInt0AndInt2AndTheProgramTakesThem) {
    Board b(0, true);
    b->scanline(100);
    EXPECT_EQ(b->cpu.irq_pending, 0u);
    b->scanline(480);
    EXPECT_EQ(b->cpu.irq_pending, 1u << 19);
    b->scanline(240);
    EXPECT_EQ(b->cpu.irq_pending, (1u << 19) | (1u << 17));

    Board run(0, true);
    run->enable(true);
    run.lines(525 * 3, true);
    EXPECT_EQ(run.shared[0x10 / 2], 3);  // INT0 count
    EXPECT_EQ(run.shared[0x12 / 2], 3);  // INT2 count
}

TEST(Sys22MCUTimers, AlpineMotorMovesOnPortFourBitFive) {
    Board b(1, true);
    auto port = [&](uint32_t data, uint8_t v) {
        b->cpu.internal_w(data + 2, 0xFF);
        b->cpu.internal_w(data, v);
    };
    port(0x0B, 0x06);  // port 5: bits 1 and 2
    EXPECT_EQ(b->port5, 0x06);
    port(0x0A, 0x20);  // port 4 bit 5 rises
    EXPECT_EQ(b->motor_state, 0);
    EXPECT_EQ(b->p5_on_bit5, 0x06);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerA].countdown, 4096000);
    b->inputs = 0xFFFF;
    b->cpu.internal_w(0x0D, 0x00);
    b->port4 = 0x08;
    EXPECT_EQ(b->cpu.internal_r(0x0B), 0x7F);  // motor state 0 in bits 7-8: low byte bit 7 clear
    b->port4 = 0x20;
    b->run(4096000);  // the countdown reaches 0; the move ends when it passes below
    EXPECT_EQ(b->motor_state, 0);
    b->run(1);
    EXPECT_EQ(b->motor_state, 1);
    b->port4 = 0x00;
    EXPECT_EQ(b->cpu.internal_r(0x0B), 0xFE);  // state 1 clears bit 8 of the word
    // From 1, a rise with only bit 2 set travels back to 2.
    port(0x0B, 0x04);
    port(0x0A, 0x20);
    EXPECT_EQ(b->motor_state, 0);
    b->run(4096001);
    EXPECT_EQ(b->motor_state, 2);
    // Not an Alpine game: no motor.
    Board other(2, true);
    other->cpu.internal_w(0x0D, 0xFF);
    other->cpu.internal_w(0x0B, 0x06);
    other->cpu.internal_w(0x0C, 0xFF);
    other->cpu.internal_w(0x0A, 0x20);
    EXPECT_EQ(other->motor_state, 2);
}

// Timer A3 (and A2) as event counters, counting by their up/down pins.
void countPulses(sys22_mcu& m) {
    for (int t : {2, 3}) {
        m.cpu.timer_mode[t] = 0x11;
        m.cpu.timer_reg[t] = 0x8000;
    }
    m.cpu.count_start = 0x0C;
}

TEST(Sys22MCUTimers, PropCyclePedalPulsesTimerA3) {
    sys22_mcu::set_pedal_scale(1.0);
    struct Case {
        uint16_t pedal;
        int64_t period;  // -1: stopped; 0.10075 s of cycles truncates to 825343 in doubles
        int direction;
    } cases[] = {{128, -1, 0}, {127, 825343, +1}, {129, 825343, -1}, {0, 12543, +1}, {255, 12594, -1}};
    for (const auto& c : cases) {
        Board b(4, true);
        EXPECT_EQ(b->timers[sys22_mcu::kTimerB].period, 0x28000);
        countPulses(*b);
        b->opt[0] = c.pedal;
        b->run(0x28001);  // the 20 ms update
        EXPECT_EQ(b->timers[sys22_mcu::kTimerC].period, c.period) << c.pedal;
        if (c.period < 0) {
            EXPECT_EQ(b->timers[sys22_mcu::kTimerC].countdown, -1);
            continue;
        }
        const int64_t span = std::max<int64_t>(c.period * 3, 0x28000);
        for (int64_t done = 0; done < span; done += 100000) b->run(100000);
        const int moved = static_cast<int16_t>(b->cpu.timer_reg[3] - 0x8000);
        EXPECT_EQ(moved > 0 ? 1 : moved < 0 ? -1 : 0, c.direction) << c.pedal;
        EXPECT_GE(std::abs(moved), 3) << c.pedal;
    }
}

TEST(Sys22MCUTimers, PedalScaleOfNothingUsefulIsOne) {
    struct Case {
        const char* text;
        double scale;
    } cases[] = {{nullptr, 1.0}, {"", 1.0}, {"0", 1.0},   {"-2", 1.0}, {"1e400", 1.0},
                 {"nan", 1.0},   {"x", 1.0}, {"2.5", 2.5}, {"inf", 1.0}};
    for (const auto& c : cases) EXPECT_EQ(sys22_mcu::parse_pedal_scale(c.text), c.scale) << (c.text ? c.text : "none");
    // A huge scale arms one cycle, not zero; a tiny one the longest period. Both return.
    for (double s : {1e300, 1e-300}) {
        sys22_mcu::set_pedal_scale(s);
        Board b(4, true);
        countPulses(*b);
        b->opt[0] = 0;
        b->run(0x28001);
        const int64_t period = b->timers[sys22_mcu::kTimerC].period;
        EXPECT_EQ(period, s > 1 ? 1 : sys22_mcu::kMaxPeriod);
        b->run(1000);
        EXPECT_GE(b->timers[sys22_mcu::kTimerC].countdown, 0);
    }
    sys22_mcu::set_pedal_scale(std::nan(""));
    EXPECT_EQ(sys22_mcu::pedal_scale(), 1.0);
}

TEST(Sys22MCUTimers, TrackballWrapsRotatesAndCarriesLargeSteps) {
    Board b(16, true);
    b->opt = {0xFFFF, 0};
    b->reset();
    b->opt = {0x0001, 0};
    b->trackball_update();
    EXPECT_EQ(b->ball_rest[0], 0);
    const double u = 2.0 / 127 * 0.7071067811865475;
    const auto period = static_cast<int64_t>(8192000.0 / (u * 1250 + 20));
    EXPECT_EQ(b->timers[sys22_mcu::kTimerC].period, period);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerC].parameter, 2);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerD].period, period);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerD].parameter, 1);
    // 300 counts at once: 127, 127, 46.
    b->opt = {301, 0};
    b->trackball_update();
    EXPECT_EQ(b->ball_rest[0], 173);
    b->trackball_update();
    EXPECT_EQ(b->ball_rest[0], 46);
    b->trackball_update();
    EXPECT_EQ(b->ball_rest[0], 0);
    b->trackball_update();
    EXPECT_EQ(b->timers[sys22_mcu::kTimerC].countdown, -1);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerD].parameter, 1);
    // Without the rotation Y drives timer C (A3, parameter bit 0 clear) and X timer D (A2).
    b->rotated_ball = 0;
    countPulses(*b);
    b->opt = {301 + 127, 127};  // both axes up by 127
    b->trackball_update();
    EXPECT_EQ(b->timers[sys22_mcu::kTimerC].parameter, 2);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerD].parameter, 1);
    b->run(8192000 / 1270 * 4);
    EXPECT_GT(static_cast<int16_t>(b->cpu.timer_reg[3] - 0x8000), 0);  // A3 up
    EXPECT_LT(static_cast<int16_t>(b->cpu.timer_reg[2] - 0x8000), 0);  // A2 down
}

TEST(Sys22MCUTimers, ATimerWithoutAPeriodStopsInsteadOfLooping) {
    Board b(0, true);
    b->timers[sys22_mcu::kTimerC] = {0, 0, 0, 0};
    b->timers[sys22_mcu::kTimerD] = {5, -3, 0, 0};
    b->run(100);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerC].countdown, -1);
    EXPECT_EQ(b->timers[sys22_mcu::kTimerD].period, -1);
}

TEST(Sys22MCUSound, CatchUpPacesFramesAndAudioEmpties) {
    Board b;
    b.lines(1000);
    EXPECT_EQ(b.collect().size(), 2u * (1000 * 260 / 96));
    EXPECT_TRUE(b.collect().empty());
    b->run(96 * 70000);  // more than the buffer holds: it starts again
    const auto frames = b.collect().size() / 2;
    EXPECT_LE(frames, sys22_mcu::kOutputFloats / 2);
    EXPECT_GT(frames, 0u);
}

TEST(Sys22MCUProgram, KeysAVoiceOnASharedRAMCommand) {
    Board b;
    ASSERT_EQ(b.rom.size(), 0x4000u);
    b->enable(true);
    b.lines(200);
    const auto silence = b.collect();
    ASSERT_FALSE(silence.empty());
    for (float v : silence) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(b.shared[1], 0);
    b.shared[2] = 0x4000;  // a fetch every fourth frame: 32 samples make 666 2/3 Hz
    b.shared[0] = 1;
    b.lines(100);
    EXPECT_EQ(b.shared[0], 0);
    EXPECT_EQ(b.shared[1], 0x600D);
    EXPECT_EQ(b.shared[3], 1);
    b.collect();
    b.lines(3300);  // about 0.1 s
    const auto pcm = toPCM(b.collect());
    ASSERT_GT(pcm.size(), 16000u);
    const double rate = 8192000.0 / 96;
    const double tone = test::goertzelPower(pcm, 2000.0 / 3, rate);
    for (double other : {500.0, 800.0, 1000.0, 1333.3})
        EXPECT_GT(tone, 100 * test::goertzelPower(pcm, other, rate)) << other;
    EXPECT_GT(tone, 1e9);
}

TEST(Sys22MCUState, BlockSizeRoundTripAndRepeatability) {
    Board b(4, true);
    EXPECT_EQ(b->save_state().size(), sys22_mcu::kStateSize);
    b->enable(true);
    b.shared[2] = 0x3000;
    b.shared[0] = 1;
    b->opt[0] = 90;
    b.lines(2000, true);
    const auto a = b->save_state();
    EXPECT_EQ(a, b->save_state());
    b.collect();
    b.lines(3000, true, 2000);
    const auto first = b.collect();
    const auto after = b->save_state();
    ASSERT_TRUE(b->load_state(a));
    b.lines(3000, true, 2000);
    EXPECT_EQ(b.collect(), first);
    EXPECT_EQ(b->save_state(), after);
    // Another board of the same kind takes it; a block of the wrong size is refused.
    Board other(4, true);
    EXPECT_TRUE(other->load_state(a));
    std::string why;
    EXPECT_FALSE(other->load_state(std::span(a).first(a.size() - 1), &why));
    EXPECT_NE(why.find("3768"), std::string::npos);
}

TEST(Sys22MCUState, HostileBlocksAreRefusedAndChangeNothing) {
    Board b(16, true);
    b->enable(true);
    b->opt = {40, 9000};
    b.lines(3000, true);
    const auto good = b->save_state();
    auto& m = *b;
    auto put = [](std::vector<uint8_t>& s, size_t at, const void* p, size_t n) { std::memcpy(&s[at], p, n); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    const size_t timers = offsetOf(m, &m.timers[0]);
    auto timer = [&](int k, int64_t countdown, int64_t period) {
        return [=](std::vector<uint8_t>& s) {
            put(s, timers + 24 * static_cast<size_t>(k), &countdown, 8);
            put(s, timers + 24 * static_cast<size_t>(k) + 8, &period, 8);
        };
    };
    const int64_t elapsed = m.cpu.total_cycles;
    const Case cases[] = {
        {"volume index 66", [&](auto& s) { s[offsetOf(m, m.volume_index.data()) + 1] = 66; }},
        {"volume index 200", [&](auto& s) { s[offsetOf(m, m.volume_index.data())] = 200; }},
        {"index not its word", [&](auto& s) { s[offsetOf(m, m.volume_index.data()) + 2] = 5; }},
        {"word above 9 bits", [&](auto& s) { s[offsetOf(m, m.volume_word.data()) + 1] = 0x02; }},
        {"gain not its index",
         [&](auto& s) {
             const float g = 0.5f;
             put(s, offsetOf(m, m.channel_gain.data()), &g, 4);
         }},
        {"frames ahead of the processor",
         [&](auto& s) {
             const int64_t f = elapsed / 96 + 1;
             put(s, offsetOf(m, &m.frames_made), &f, 8);
         }},
        {"frames far behind",
         [&](auto& s) {
             const int64_t t = elapsed + 96 * (sys22_mcu::kMaxFramesBehind + 10);
             put(s, offsetOf(m, &m.cpu.total_cycles), &t, 8);
         }},
        {"negative frames",
         [&](auto& s) {
             const int64_t f = -1;
             put(s, offsetOf(m, &m.frames_made), &f, 8);
         }},
        {"timer B period 0", timer(1, 100, 0)},
        {"timer C negative period", timer(2, -5, -5)},
        {"timer D countdown without period", timer(3, 10, -1)},
        {"timer C stopped oddly", timer(2, -2, -1)},
        {"timer C huge period", timer(2, 0, sys22_mcu::kMaxPeriod + 1)},
        {"motor timer with a period", timer(0, 5, 5)},
        {"motor state 3", [&](auto& s) { s[offsetOf(m, &m.motor_state)] = 3; }},
        {"run flag 2", [&](auto& s) { s[offsetOf(m, &m.enabled)] = 2; }},
        {"volume data above 6 bits", [&](auto& s) { s[offsetOf(m, &m.volume_data)] = 0x40; }},
        {"trackball rest huge",
         [&](auto& s) {
             const int32_t r = 1 << 30;
             put(s, offsetOf(m, m.ball_rest.data()), &r, 4);
         }},
        {"processor record", [&](auto& s) { s[offsetOf(m, &m.cpu.IPL)] = 9; }},
        {"C352 phase", [&](auto& s) { s[offsetOf(m, m.c352.voices.data()) + 6] = 1; }},
    };
    for (const auto& c : cases) {
        auto bad = good;
        c.edit(bad);
        std::string why;
        EXPECT_FALSE(m.load_state(bad, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(m.save_state(), good) << c.what;
    }
    // A stopped timer (both -1) is fine.
    auto stopped = good;
    timer(2, -1, -1)(stopped);
    EXPECT_TRUE(m.load_state(stopped));
}

}  // namespace
}  // namespace vantile::namco22
