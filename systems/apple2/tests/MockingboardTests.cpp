// The Mockingboard: generators set through the adapters' ports by a program, tone
// pitch on the ring, envelope shapes, noise, timer interrupts, floating-bus reads and
// the card's snapshot block.
#include <gtest/gtest.h>

#include <cmath>

#include "CardSupport.hpp"
#include "emukit/testing/ScopedEnv.hpp"
#include "systems/apple2/cards/mockingboard/mb_board.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

// Sets generator registers through the adapter at `base` ($C400 or $C480): the pairs
// at $0340 (register, value), ended by $FF; then waits at $0333.
std::vector<uint8_t> setRegisters(uint16_t base, const std::vector<uint8_t>& pairs) {
    std::vector<uint8_t> p = diskProgram(base == 0xC400 ? "mb_regs_c400" : "mb_regs_c480");
    p.resize(0x40, 0);
    p.insert(p.end(), pairs.begin(), pairs.end());
    p.push_back(0xFF);
    return p;
}

std::unique_ptr<a2e_t> withBoard(const std::vector<uint8_t>& program) {
    auto m = programMachine(program);
    EXPECT_EQ(a2e_slot_drv_register(m.get(), 4, "mockingboard"), 0);
    return m;
}

// Samples the core would mix in, over `cycles`: the audio sink's mix, frame by frame.
std::vector<float> listen(a2e_t* m, uint64_t cycles) {
    std::vector<float> out;
    float chunk[4096];
    for (uint64_t done = 0; done < cycles; done += A2E_FRAME_CYCLES) {
        runCycles(m, A2E_FRAME_CYCLES);
        for (int n; (n = a2e_audio_run(m, chunk, 4096)) > 0;) out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

double goertzel(const std::vector<float>& x, double freq, double rate) {
    const double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1, s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace

TEST(Apple2Mockingboard, ToneFollowsThePeriodOnEitherGenerator) {
    for (uint16_t base : {0xC400, 0xC480}) {
        for (uint16_t period : {0x100, 0x080, 0x2A0}) {
            // Tone A only, full amplitude.
            auto m = withBoard(setRegisters(base, {0, uint8_t(period), 1, uint8_t(period >> 8), 7, 0x3E, 8, 0x0F}));
            const auto samples = listen(m.get(), 600000);
            ASSERT_GT(samples.size(), 20000u);
            const std::vector<float> tail(samples.end() - 16384, samples.end());
            const double f = 1022727.0 / (16.0 * period);
            const double on = goertzel(tail, f, 44100), off = goertzel(tail, f * 1.37, 44100);
            EXPECT_GT(on, 50 * off) << "base " << base << " period " << period;
            float peak = 0;
            for (float v : tail) peak = std::max(peak, std::fabs(v));
            EXPECT_NEAR(peak, 0.166667, 0.001);  // one channel at amplitude 15
        }
    }
    // Nothing enabled: silence.
    auto quiet = withBoard(setRegisters(0xC400, {7, 0x3F, 8, 0x0F}));
    for (float v : listen(quiet.get(), 200000)) ASSERT_EQ(v, 0.0f);
}

TEST(Apple2Mockingboard, RenderLogLinesOnlyWhenAskedFor) {
    auto m = withBoard(setRegisters(0xC400, {0, 0x00, 1, 0x01, 7, 0x3E, 8, 0x0F}));
    EXPECT_EQ(captured([&] { listen(m.get(), 100000); }), "") << "nothing without the switch";
    vantile::test::ScopedEnv log("APPLE2_MB_LOG", "1");
    const std::string lines = captured([&] { listen(m.get(), 100000); });
    // About 100,000 cycles at 512 samples a render: four or five renders, each a summary
    // and two lines for each generator.
    size_t audio = 0, render = 0, window = 0;
    for (size_t at = 0; (at = lines.find("MB Audio cycle ", at)) != std::string::npos; ++at) ++audio;
    for (size_t at = 0; (at = lines.find("ay3_render: duration=", at)) != std::string::npos; ++at) ++render;
    for (size_t at = 0; (at = lines.find("render_window_secs=", at)) != std::string::npos; ++at) ++window;
    EXPECT_GE(audio, 3u) << lines;
    EXPECT_EQ(render, 2 * audio);
    EXPECT_EQ(window, 2 * audio);
    EXPECT_NE(lines.find(", channel=1, out_limit=1024, samples_per_frame=2, samples_per_second=44100\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find(" max 0.1667\n"), std::string::npos) << "a full-amplitude tone peaks at a sixth\n" << lines;
}

namespace {

void setRegister(mb_board_t& b, uint8_t reg, uint8_t value) {
    mb_io_write(&b, 0xFF, 3), mb_io_write(&b, 0x07, 2);
    mb_io_write(&b, reg, 1);  // ORA: the register number
    mb_io_write(&b, 0x07, 0), mb_io_write(&b, 0x04, 0);  // latch
    mb_io_write(&b, value, 1);
    mb_io_write(&b, 0x06, 0), mb_io_write(&b, 0x04, 0);
}

// Generator 0's samples over `seconds`, channel A at the highest pitch so each sample's
// size is the amplitude the envelope gives.
std::vector<float> board(const std::vector<std::pair<uint8_t, uint8_t>>& regs, double seconds) {
    mb_board_t b;
    mb_io_reset(&b, 0, 1022727.0);
    for (auto [r, v] : regs) setRegister(b, r, v);
    std::vector<float> out;
    const uint64_t cycles = uint64_t(seconds * 1022727.0);
    float buf[2 * 1024];
    for (uint64_t c = 0; c < cycles; c += 10000) {
        mb_io_sync(&b, (c + 10000) * MB_UNITS_PER_CYCLE);
        const int n = mb_ay3_render(&b, buf, 1024, 2, 44100, 1022727.0);
        for (int i = 0; i < n; ++i) out.push_back(buf[2 * i]);
    }
    return out;
}

}  // namespace

TEST(Apple2Mockingboard, EnvelopeShapes) {
    static const double kFactor[16] = {0.0,   0.01,  0.015, 0.022, 0.031, 0.046, 0.064, 0.106,
                                       0.132, 0.216, 0.297, 0.391, 0.513, 0.637, 0.819, 1.0};
    const double period = 256.0 * 16 / 1022727.0;  // envelope period $0010
    // Level at 0.28, 1.28 and 5.28 periods.
    const struct {
        uint8_t shape;
        int level[3];
    } cases[] = {
        {0, {11, 0, 0}},   {4, {4, 0, 0}},    {8, {11, 11, 11}}, {10, {11, 4, 4}}, {11, {11, 15, 15}},
        {12, {4, 4, 4}},   {13, {4, 15, 15}}, {14, {4, 11, 11}}, {15, {4, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto s = board({{0, 0}, {1, 0}, {7, 0x3E}, {8, 0x10}, {11, 0x10}, {12, 0}, {13, c.shape}}, 8 * period);
        const double at[3] = {0.28, 1.28, 5.28};
        for (int k = 0; k < 3; ++k) {
            const size_t i = size_t(at[k] * period * 44100);
            ASSERT_LT(i, s.size());
            EXPECT_NEAR(std::fabs(s[i]), kFactor[c.level[k]] * 0.166667, 1e-4) << "shape " << int(c.shape) << " at " << at[k];
        }
    }
}

TEST(Apple2Mockingboard, NoiseGatesTheTone) {
    const auto tone = board({{0, 0x40}, {7, 0x3E}, {8, 0x0F}}, 0.05);
    const auto noisy = board({{0, 0x40}, {6, 0x05}, {7, 0x36}, {8, 0x0F}}, 0.05);
    ASSERT_EQ(tone.size(), noisy.size());
    int differ = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        differ += tone[i] != noisy[i];
        ASSERT_LE(std::fabs(noisy[i]), 0.166668f);
    }
    EXPECT_GT(differ, int(tone.size()) / 10);
    // Noise alone (tone off) gives no output.
    for (float v : board({{6, 0x05}, {7, 0x37}, {8, 0x0F}}, 0.02)) ASSERT_EQ(v, 0.0f);
}

TEST(Apple2Mockingboard, TimerOneInterruptsAtItsPeriod) {
    // Continuous timer 1 of $1000 cycles, enabled; the program polls the flag, clears
    // it by reading the counter and counts at $10.
    const std::vector<uint8_t> program = diskProgram("mb_timer1");
    auto m = withBoard(program);
    runCycles(m.get(), 10000);
    const uint8_t before = m->main[0x10];
    runCycles(m.get(), 1000000);
    const int count = uint8_t(m->main[0x10] - before);
    EXPECT_NEAR(count, 1000000.0 / (0x1000 + 28), 3);
    // The line to the processor follows the enabled flag.
    a2e_mb_view_t v;
    ASSERT_TRUE(a2e_mb_view(m.get(), 4, &v));
    m->main[0x320] = 0x4C, m->main[0x321] = 0x20, m->main[0x322] = 0x03;  // stop clearing: JMP $0320
    runCycles(m.get(), 10000);
    ASSERT_TRUE(a2e_mb_view(m.get(), 4, &v));
    EXPECT_TRUE(v.irq_raised);
}

TEST(Apple2Mockingboard, UnansweredAddressesReadTheFloatingBus) {
    // LDA $C420; STA $11; LDA $C0C0; STA $12; JMP *
    auto m = withBoard(diskProgram("mb_floating"));
    std::fill(m->main + 0x320, m->main + 0xC000, 0xA5);  // wherever the scan is
    runCycles(m.get(), 100);
    EXPECT_EQ(m->main[0x11], 0xA5);
    EXPECT_EQ(m->main[0x12], 0xA5);
}

namespace {

// The byte offset of slot `slot`'s card block in a snapshot (the last seven blocks,
// each a length and its bytes; the slots after it hold none).
size_t cardBlockAt(const std::vector<uint8_t>& s, int slot) {
    const size_t end = s.size() - 4 * size_t(7 - slot);
    for (size_t p = end - 4; p > 0; --p) {
        const uint32_t len = uint32_t(s[p]) | s[p + 1] << 8 | s[p + 2] << 16 | uint32_t(s[p + 3]) << 24;
        if (len >= 40 && p + 4 + len == end) return p + 4;
    }
    return 0;
}

}  // namespace

TEST(Apple2Mockingboard, SnapshotsRoundTripAndRefuseABadBoard) {
    auto a = withBoard(setRegisters(0xC400, {0, 0x80, 7, 0x3E, 8, 0x0F}));
    runCycles(a.get(), 30000);
    const auto state = a2e_state_save(a.get());
    runCycles(a.get(), 50000);
    const auto later = a2e_state_save(a.get());
    ASSERT_TRUE(a2e_state_load(a.get(), state.data(), state.size()));
    runCycles(a.get(), 50000);
    EXPECT_EQ(a2e_state_save(a.get()), later);

    // Another machine with the same card takes it; one with another card or none doesn't.
    auto same = withBoard(diskProgram("idle"));
    std::string why;
    EXPECT_TRUE(a2e_state_load(same.get(), state.data(), state.size(), &why)) << why;
    auto mouse = programMachine(diskProgram("idle"));
    ASSERT_EQ(a2e_slot_drv_register(mouse.get(), 4, "mouse"), 0);
    EXPECT_FALSE(a2e_state_load(mouse.get(), state.data(), state.size(), &why));
    EXPECT_EQ(why, "the snapshot has a \"mockingboard\" card in slot 4, this machine a \"mouse\" card");

    // A board state out of range is refused whole.
    const size_t at = cardBlockAt(state, 4);
    ASSERT_NE(at, 0u);
    const struct {
        size_t offset;  // in the card block
        uint8_t value;
        const char* why;
    } bad[] = {
        {0, 2, "the Mockingboard in slot 4: its started flag is out of range"},
        {5 + 17, 9, "the Mockingboard in slot 4: an adapter's state is out of range"},
    };
    for (const auto& b : bad) {
        auto broken = state;
        broken[at + b.offset] = b.value;
        const auto before = a2e_state_save(same.get());
        EXPECT_FALSE(a2e_state_load(same.get(), broken.data(), broken.size(), &why));
        EXPECT_EQ(why, b.why);
        EXPECT_EQ(a2e_state_save(same.get()), before);
    }
    auto cut = state;
    cut.resize(at + 10);
    EXPECT_FALSE(a2e_state_load(same.get(), cut.data(), cut.size(), &why));
}

namespace {

// Tone A of the board in `slot` at `period`, full amplitude, set through its first
// adapter's ports as a program would.
void playTone(a2e_t* m, int slot, uint8_t period) {
    const a2e_page_hook_t h = m->card_hook[slot];
    auto put = [&](uint16_t addr, uint8_t v) { h.fn(m, h.parameter, addr, &v, true); };
    const uint16_t base = uint16_t(0xC000 + slot * 0x100);
    put(base + 3, 0xFF), put(base + 2, 0x07);
    const uint8_t regs[][2] = {{0, period}, {1, 0}, {7, 0x3E}, {8, 0x0F}};
    for (const auto& r : regs) {
        put(base + 1, r[0]), put(base, 0x07), put(base, 0x04);
        put(base + 1, r[1]), put(base, 0x06), put(base, 0x04);
    }
}

std::unique_ptr<a2e_t> twoBoards() {
    auto m = programMachine(diskProgram("idle"));
    captured([&] {
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 4, "mockingboard"), 0);
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 5, "mockingboard"), 0);
    });
    playTone(m.get(), 4, 0x80);
    playTone(m.get(), 5, 0x53);
    return m;
}

}  // namespace

TEST(Apple2AudioSink, MixesWhatItsSourcesHandOut) {
    // Two machines alike: one's sources pulled one by one and added in list order, the
    // other's through the sink in chunks of another size. The same samples, bit for bit.
    auto pulled = twoBoards(), mixed = twoBoards();
    std::vector<float> bySource, bySink;
    float chunk[700];
    for (int frame = 0; frame < 120; ++frame) {
        runCycles(pulled.get(), A2E_FRAME_CYCLES);
        runCycles(mixed.get(), A2E_FRAME_CYCLES);
        std::vector<float> sum;
        for (a2e_audio_source_t* s = pulled->audio.sources; s; s = s->next) {
            size_t at = 0;
            for (int n; (n = s->pull(s->parameter, chunk, 700)) > 0;)
                for (int i = 0; i < n; ++i, ++at) {
                    if (sum.size() <= at) sum.push_back(0.0f);
                    sum[at] += chunk[i];
                }
        }
        bySource.insert(bySource.end(), sum.begin(), sum.end());
        for (int n; (n = a2e_audio_run(mixed.get(), chunk, 333)) > 0;) bySink.insert(bySink.end(), chunk, chunk + n);
    }
    ASSERT_GT(bySink.size(), 80000u);  // two seconds
    EXPECT_EQ(bySink, bySource);
    float peak = 0;
    for (float v : bySink) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 2 * 0.166667, 0.002);  // both tones at amplitude 15
    // Disposed, the sink lets its sources go and mixes nothing.
    a2e_audio_dispose(mixed.get());
    EXPECT_EQ(mixed->audio.sources, nullptr);
    runCycles(mixed.get(), A2E_FRAME_CYCLES);
    EXPECT_EQ(a2e_audio_run(mixed.get(), chunk, 700), 0);
}

TEST(Apple2AudioSink, CyclesPerSampleFollowTheSpeed) {
    vantile::test::ScopedEnv log("APPLE2_START_LOG", "1");
    const auto fw = standIns();
    auto m = std::make_unique<a2e_t>();
    const std::string made = captured([&] { a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data(), false); });
    // The start's lines in the order the machine is made: auxiliary memory, sound, the
    // internal $C800 ROM's watch.
    EXPECT_EQ(made,
              "a2e_bank_update_ramworks: RAMWORKS alloc bank  0 (64KB / 0KB)\n"
              "a2e_audio_run: 23.69 cycles per sample\n"
              "a2e_bank_install_access_cb ROM install access cb page 03:03\n");
    EXPECT_NEAR(m->audio.cycles_per_sample, 1.022727131843567e6 / 44100 + 0.5, 1e-4);
    float chunk[16];
    EXPECT_EQ(captured([&] { EXPECT_EQ(a2e_audio_run(m.get(), chunk, 16), 0); }), "");  // no source, same speed
    a2e_set_speed(m.get(), 3.579545f);  // the accelerator's fast setting
    EXPECT_EQ(captured([&] { a2e_audio_run(m.get()); }), "a2e_audio_run: 81.67 cycles per sample\n");
    EXPECT_EQ(captured([&] { a2e_audio_run(m.get()); }), "");
}

TEST(Apple2AudioSink, TheCoresSoundWithTwoBoardsIsUnchanged) {
    // The demo with two boards playing tones: the core's 48 kHz output over 300 frames,
    // as the core has always made it.
    auto core = makeCore(demoDisk(), "Demo.dsk");
    captured([&] {
        a2e_t* m = &core->machine();
        EXPECT_EQ(a2e_slot_drv_register(m, 4, "mockingboard"), 0);
        EXPECT_EQ(a2e_slot_drv_register(m, 5, "mockingboard"), 0);
        playTone(m, 4, 0x80);
        playTone(m, 5, 0x53);
    });
    uint32_t h = 0;
    std::vector<int16_t> audio(2 * 4096);
    for (int f = 0; f < 300; ++f) {
        core->runFrame();
        const int n = core->readAudio(audio.data(), 4096);
        h = Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(audio.data()), size_t(n) * 4));
    }
    EXPECT_EQ(h, 0xCE68751Eu);
}
