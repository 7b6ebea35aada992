// The SCSP with its 68000 running an assembled sound program: the timer A interrupt
// keys on a slot from a table the program wrote, the MIDI interrupt echoes input, and
// the wait states of a host that asks for them are charged.

#include "chips/scsp/tests/SCSPTestHost.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::chips;
using namespace vantile::chips::test;

namespace {

constexpr uint32_t timerAHandler = 0x500;
constexpr uint32_t midiHandler = 0x580;

std::vector<uint8_t> program() {
    std::ifstream in(VANTILE_SCSP_SOUNDCPU, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Running {
    FakeHost host;
    std::unique_ptr<SCSPSound> chip;
    std::vector<std::pair<uint32_t, int64_t>> entries;  // handler address, cycle
    std::vector<double> out;
    int64_t timerDue = -1;

    explicit Running(bool waits) {
        host.midi = true;
        host.waitStates = waits;
        chip = std::make_unique<SCSPSound>(host);
        std::vector<uint8_t> image = program();
        EXPECT_GT(image.size(), 0x600u) << VANTILE_SCSP_SOUNDCPU;
        std::copy(image.begin(), image.end(), chip->ram.begin());
        chip->cpu.traceHook = [this](SoundCPU& cpu) {
            uint32_t at = cpu.pc - 2;
            if (at == timerAHandler || at == midiHandler) entries.emplace_back(at, cpu.cycles);
        };
        chip->setReset(false);
    }
    uint16_t word(uint32_t a) const { return chip->ramRead16(a); }
    void samples(int n) {
        for (auto [l, r] : render(*chip, host, n)) out.push_back(l);
    }
    // Renders one sample at a time until the program has started timer A.
    void untilTimerSet() {
        for (int i = 0; i < 200 && chip->timerExpiry[0] < 0; ++i) samples(1);
        timerDue = chip->timerExpiry[0];
    }
};

// Wait cycles the chip adds to an interrupt acknowledge at this cycle count.
int64_t acknowledgeWaits(int64_t at) {
    int64_t r = at % 10;
    return (r < 7 ? 10 : 20) - r + 1;
}

}  // namespace

TEST(SCSPSoundCPU, TimerInterruptKeysOnTheTableSlotAtItsPitch) {
    Running run(false);
    run.untilTimerSet();
    ASSERT_GE(run.timerDue, 0) << "the program set timer A";
    size_t setAt = run.out.size();
    // 0xE0 with prescale x2: 62 samples of 256 cycles from the write.
    EXPECT_GT(run.timerDue, static_cast<int64_t>(setAt - 1) * 256 + 62 * 256);
    EXPECT_LE(run.timerDue, static_cast<int64_t>(setAt) * 256 + 62 * 256);
    for (double v : run.out) EXPECT_EQ(v, 0.0);

    run.samples(8192);
    EXPECT_EQ(run.word(0x3004), 0) << "no stray exception";
    EXPECT_EQ(run.word(0x3000), 1) << "one timer A interrupt";
    ASSERT_EQ(run.entries.size(), 1u);
    // Stopped at the expiry, the 68000 enters the handler after the 44-cycle exception.
    EXPECT_EQ(run.entries[0], (std::pair<uint32_t, int64_t>{timerAHandler, run.timerDue + 44}));

    // Slot 0 carries the table and sounds from the sample the handler keyed it in.
    EXPECT_EQ(run.chip->slots[0].data[8], 0x0955);
    EXPECT_EQ(run.chip->slots[0].data[3], 256);
    EXPECT_TRUE(run.chip->slots[0].active);
    size_t first = 0;
    while (first < run.out.size() && run.out[first] == 0) ++first;
    int64_t handlerSample = run.entries[0].second / 256;
    EXPECT_GE(static_cast<int64_t>(first), handlerSample);
    EXPECT_LE(static_cast<int64_t>(first), handlerSample + 2);

    // The triangle plays at step / 4096 waves of 256 samples per sample.
    std::vector<double> tone(run.out.begin() + static_cast<long>(first) + 16, run.out.end());
    double expected = SCSPSound::step(run.chip->slots[0]) / 4096.0 / 256.0;
    EXPECT_NEAR(cyclesPerSample(tone) / expected, 1.0, 0.001);
}

TEST(SCSPSoundCPU, MIDIInputIsEchoedAtTheOutputPace) {
    Running run(false);
    run.untilTimerSet();
    run.samples(100);
    run.entries.clear();
    const std::vector<uint8_t> bytes{0x90, 0x3C, 0x7F, 0x80};
    for (uint8_t b : bytes) run.chip->midiInput(b);
    // The echo loop takes about 90 cycles a byte; the bytes leave one per 14.112 samples.
    std::vector<int> arrivals;
    for (int i = 0; i < 80; ++i) {
        size_t before = run.host.midiBytes.size();
        run.samples(1);
        if (run.host.midiBytes.size() > before) arrivals.push_back(i);
    }
    ASSERT_EQ(run.entries.size(), 1u) << "one MIDI interrupt drains all four bytes";
    EXPECT_EQ(run.entries[0].first, midiHandler);
    EXPECT_EQ(run.word(0x3002), 4);
    EXPECT_EQ(run.chip->cpu.irqLevel, 0) << "the drained input drops the request";
    EXPECT_EQ(run.host.midiBytes, bytes);
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_GE(arrivals[0], 14);
    EXPECT_LE(arrivals[0], 16);
    EXPECT_EQ(arrivals[3] - arrivals[0], 42) << "3 x 14.112 samples";
    EXPECT_EQ(run.word(0x3000), 1) << "the MIDI level does not retake timer A";
}

TEST(SCSPSoundCPU, WaitStatesAreChargedPerAccessAndAcknowledge) {
    Running plain(false), slow(true);
    plain.untilTimerSet();
    slow.untilTimerSet();
    ASSERT_GE(plain.timerDue, 0);
    ASSERT_GE(slow.timerDue, 0);
    // The start-up code makes some 1,600 RAM accesses: each costs one cycle more.
    EXPECT_GT(slow.timerDue - plain.timerDue, 1500);
    slow.samples(200);
    ASSERT_EQ(slow.entries.size(), 1u);
    // Exception from STOP: the PC low word is pushed (6 + 1 + 4 cycles), then the
    // acknowledge waits; the other six accesses (two pushes, two vector words, two
    // prefetch words) cost one each.
    int64_t due = slow.timerDue;
    EXPECT_EQ(slow.entries[0].second, due + 44 + 7 + acknowledgeWaits(due + 11));

    // The MIDI echo runs the same with waits on.
    plain.samples(200);
    for (Running* r : {&plain, &slow}) {
        r->entries.clear();
        r->chip->midiInput(0x42);
        r->samples(2);
        ASSERT_EQ(r->entries.size(), 1u);
    }
    EXPECT_EQ(slow.word(0x3002), 1);
    EXPECT_EQ(plain.word(0x3002), 1);
}

TEST(SCSPSoundCPU, StateOfARunningProgramReplays) {
    Running run(false);
    run.untilTimerSet();
    run.samples(100);
    run.chip->midiInput(0x55);
    StateWriter w;
    run.chip->saveState(w);
    EXPECT_EQ(static_cast<int64_t>(w.data.size()), 707438 + 98 + 113);
    auto tail = [&] {
        size_t from = run.out.size();
        run.samples(3000);
        return std::vector<double>(run.out.begin() + static_cast<long>(from), run.out.end());
    };
    std::vector<double> first = tail();
    uint32_t pc = run.chip->cpu.pc;
    int64_t cycles = run.chip->cpu.cycles;
    StateReader r(w.data);
    run.chip->loadState(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(tail(), first);
    EXPECT_EQ(run.chip->cpu.pc, pc);
    EXPECT_EQ(run.chip->cpu.cycles, cycles);
    StateWriter again;
    run.chip->saveState(again);
    EXPECT_EQ(static_cast<int64_t>(again.data.size()), 707438 + 98 + 113);
}

TEST(SCSPSoundCPU, TraceSwitchPrintsEachInstruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SAT_68KTRACE", "0,0", 1);
            FakeHost host;
            SCSPSound chip(host);
            std::vector<uint8_t> image = program();
            std::copy(image.begin(), image.end(), chip.ram.begin());
            chip.setReset(false);
            render(chip, host, 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "68K 000400 0\\.[0-9][0-9]\n68K 000404 ");
}
