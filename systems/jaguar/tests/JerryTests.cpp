// Jerry on the console's bus and event line: the register map, pads and EEPROM port, the
// interrupt controller, timers and I2S capture, its DSP's slices and interrupts, and its
// state record.
#include "emukit/testing/Spectrum.hpp"
#include "systems/jaguar/Jerry.hpp"
#include "systems/jaguar/WaveTable.hpp"
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

using namespace vantile;
using namespace vantile::jaguar;
using EventID = EventScheduler::EventID;

namespace {

struct JerryBench {
    explicit JerryBench(VideoRegion region = VideoRegion::ntsc) : jerry(scheduler, region) { jerry.attachBus(&bus); }
    EventScheduler scheduler;
    JaguarBus bus;
    Jerry jerry;

    // DSP code at $F1B000, started at `start` (default the image's start).
    void loadDSP(const std::string& source) {
        const auto a = assembleJRisc(source, true);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.origin, 0xF1B000u);
        std::copy(a.bytes.begin(), a.bytes.end(), jerry.dspRam().begin());
        jerry.dsp().pc = 0xF1B000;
    }
    void startDSP() { bus.writeLong(0xF1A114, 1); }

    // The machine's loop for Jerry alone: half-lines and Jerry's events in time order.
    void runFor(double us) {
        const double end = scheduler.nowUs() + us;
        const double period = JaguarClock::halflinePeriodUs(VideoRegion::ntsc);
        if (!scheduler.scheduledTime(EventID::halfline)) scheduler.schedule(EventID::halfline, scheduler.nowUs());
        while (scheduler.nowUs() + scheduler.timeToNextEvent() <= end) {
            const auto id = *scheduler.dispatchNext();
            switch (id) {
            case EventID::halfline:
                scheduler.schedule(EventID::halfline, scheduler.nowUs() + period);
                jerry.startDSPHalfline(Jerry::halflineBudget, period);
                break;
            case EventID::jerryPIT1:
            case EventID::jerryPIT2:
                jerry.runDSPToNow();
                jerry.pitFired(id == EventID::jerryPIT1 ? 1 : 2);
                jerry.runDSPToNextEvent();
                break;
            case EventID::i2s:
                jerry.runDSPToNow();
                jerry.i2sFired();
                jerry.runDSPToNextEvent();
                break;
            default: break;
            }
        }
    }
};

std::vector<uint8_t> save(const Jerry& j) {
    StateWriter w;
    j.saveState(w);
    return w.data;
}

}  // namespace

TEST(Jerry, RegisterMapReadsBackWhatIsStored) {
    JerryBench b;
    struct Case {
        uint32_t address;
        uint16_t written;
        uint16_t read;
    };
    for (const Case c : {Case{0xF10010, 0x1234, 0x1234}, Case{0xF10014, 0xBEEF, 0xBEEF}, Case{0xF10034, 0x0102, 0x0102},
                         Case{0xF10032, 0xFFFF, 0x611F}, Case{0xF10032, 0x0000, 0x2100}, Case{0xF1A10C, 0x0001, 0x0001},
                         Case{0xF1A104, 0x0ABC, 0x0ABC}, Case{0xF1A108, 0xF1B0, 0xF1B0}, Case{0xF1A150, 0x0013, 0x0013},
                         Case{0xF1B124, 0x55AA, 0x55AA}, Case{0xF1A148, 0x1234, 0xFFFF},
                         Case{0xF10030, 0x1234, 0x0000}}) {
        SCOPED_TRACE(c.address);
        if (c.address & 1) {
            b.bus.writeByte(c.address, static_cast<uint8_t>(c.written));
            EXPECT_EQ(b.bus.readByte(c.address), static_cast<uint8_t>(c.read));
        } else {
            b.bus.writeWord(c.address, c.written);
            EXPECT_EQ(b.bus.readWord(c.address), c.read);
        }
    }
    // DSP registers: pc, modulo, remainder, accumulator's high byte, control with latches.
    b.bus.writeLong(0xF1A110, 0x00F1B020);
    EXPECT_EQ(b.jerry.dsp().pc, 0x00F1B020u);
    EXPECT_EQ(b.bus.readLong(0xF1A110), 0x00F1B020u);
    b.bus.writeLong(0xF1A118, 0xFFFFFF00);
    EXPECT_EQ(b.jerry.dsp().modulo, 0xFFFFFF00u);
    b.bus.writeLong(0xF1A11C, 1);  // the divide control, not the remainder
    EXPECT_EQ(b.jerry.dsp().divctrl, 1u);
    b.jerry.dsp().remain = 0x12345678;
    EXPECT_EQ(b.bus.readLong(0xF1A11C), 0x12345678u);
    b.jerry.dsp().accumulatorHigh = 0xABCD;
    EXPECT_EQ(b.bus.readLong(0xF1A120), 0xCDu);
    b.jerry.dsp().latches = 0x05;
    EXPECT_EQ(b.bus.readWord(0xF1A116), 0x2000 | 0x05 << 6);
    // The wave table reads through, and ignores writes like any unmapped byte.
    EXPECT_EQ(b.bus.readByte(0xF1D001), WaveTable::byte(1));
    std::vector<std::pair<uint16_t, bool>> unhandled;
    b.jerry.unhandledAccess = [&](uint16_t o, bool w) { unhandled.emplace_back(o, w); };
    b.bus.writeByte(0xF1D000, 0);
    EXPECT_EQ(b.bus.readByte(0xF1A148), 0xFF);
    EXPECT_EQ(unhandled, (std::vector<std::pair<uint16_t, bool>>{{0xD000, true}, {0xA148, false}}));
    b.bus.writeLong(0xF1A148, 0x00011234);
    b.bus.writeLong(0xF1A14C, 0xFFFF8000);
    EXPECT_EQ(b.jerry.ltxd(), 0x00011234u);
    EXPECT_EQ(b.jerry.rtxd(), 0xFFFF8000u);
}

TEST(Jerry, JoystickMatrixAndTheEEPROMBit) {
    struct Case {
        VideoRegion region;
        uint16_t joyOut;
        uint32_t pad1, pad2;
        uint16_t joy, buttons;
    };
    const uint32_t up = 1, a = 1 << 4, pause = 1 << 8, key5 = 1 << 13, key3 = 1 << 11, option = 1 << 7;
    for (const Case c : {Case{VideoRegion::ntsc, 0xFFFF, up | a, 0, 0xFFFF, 0xFFFF},
                         Case{VideoRegion::ntsc, 0xFFFE, up | a, 0, 0xFEFF, 0xFFFD},
                         Case{VideoRegion::pal, 0xFFFE, up | a, 0, 0xFEFF, 0xFFED},
                         Case{VideoRegion::ntsc, 0xFFF0, 0, key5, 0xDFFF, 0xFFFF},
                         Case{VideoRegion::ntsc, 0xFFFE, 0, pause, 0xFFFF, 0xFFFB},
                         Case{VideoRegion::ntsc, 0xFFF7, key3 | option, 0, 0xFEFF, 0xFFFD},
                         Case{VideoRegion::ntsc, 0xFFFD, key3 | option, 0, 0xFFFF, 0xFFFF}}) {
        JerryBench b(c.region);
        b.jerry.pads = {c.pad1, c.pad2};
        b.bus.writeWord(0xF14000, c.joyOut);
        EXPECT_EQ(b.bus.readWord(0xF14000), c.joy) << std::hex << c.joyOut;
        EXPECT_EQ(b.bus.readWord(0xF14002), c.buttons) << std::hex << c.joyOut;
    }
    // READ of word 3 through the port: select, start bit and command, then clock out
    // the dummy bit and the data, which shows in bit 0 of the joystick word.
    JerryBench b;
    std::vector<uint8_t> image(128, 0);
    image[6] = 0xA5, image[7] = 0x0F;
    b.jerry.eeprom().setContents(image);
    b.bus.readByte(0xF15001);
    for (int bit : {1, 1, 0, 0, 0, 0, 0, 1, 1}) b.bus.writeByte(0xF14801, static_cast<uint8_t>(bit));
    EXPECT_EQ(b.bus.readWord(0xF14000), 0xFFFE);  // the dummy 0
    uint16_t word = 0;
    for (int i = 0; i < 16; ++i) {
        b.bus.readByte(0xF14801);
        word = static_cast<uint16_t>(word << 1 | (b.bus.readWord(0xF14000) & 1));
    }
    EXPECT_EQ(word, 0xA50F);
    b.bus.writeByte(0xF15001, 0);
    EXPECT_EQ(b.bus.readWord(0xF14000), 0xFFFF);
}

TEST(Jerry, InterruptControlAndTimers) {
    JerryBench b;
    b.jerry.pitFired(1);
    EXPECT_EQ(b.jerry.pendingBits(), Jerry::srcTimer1);
    b.bus.writeWord(0xF10020, 0x0005);  // enables only
    EXPECT_EQ(b.jerry.enables(), 0x05);
    EXPECT_EQ(b.jerry.enabledPending(), Jerry::srcTimer1);
    EXPECT_EQ(b.bus.readWord(0xF10020), Jerry::srcTimer1);
    b.bus.writeWord(0xF10020, 0x0400);  // acknowledge timer 1, enables cleared
    EXPECT_EQ(b.jerry.pendingBits(), 0);
    EXPECT_EQ(b.jerry.enables(), 0);

    // Events at (prescaler + 1) × (divider + 1) system clocks, both regions and timers.
    for (VideoRegion region : {VideoRegion::ntsc, VideoRegion::pal}) {
        JerryBench t(region);
        t.bus.writeWord(0xF10002, 9);
        t.bus.writeWord(0xF10000, 99);  // armed by the low byte
        t.bus.writeWord(0xF10006, 0);
        t.bus.writeWord(0xF10004, 4);
        const double hz = JaguarClock::systemHz(region);
        EXPECT_DOUBLE_EQ(*t.scheduler.scheduledTime(EventID::jerryPIT1), 100.0 * 10 / hz * 1e6);
        EXPECT_DOUBLE_EQ(*t.scheduler.scheduledTime(EventID::jerryPIT2), 5.0 / hz * 1e6);
        EXPECT_EQ(t.bus.readLong(0xF10036), 0x00630009u);  // the read-back copy
    }
    // Prescaler 0 stops re-arming; the queued event still fires once.
    JerryBench s;
    s.bus.writeWord(0xF10000, 9);
    s.bus.writeWord(0xF10000, 0);
    s.runFor(10);
    EXPECT_EQ(s.jerry.pendingBits(), Jerry::srcTimer1);
    EXPECT_FALSE(s.scheduler.scheduledTime(EventID::jerryPIT1));
}

TEST(Jerry, I2SCapturesPairsAtItsRate) {
    JerryBench b;
    b.bus.writeWord(0xF1A150, 19);
    EXPECT_DOUBLE_EQ(b.jerry.i2sRate(), 26'590'906.0 / 1280);
    b.bus.writeLong(0xF1A148, 0x00001234);
    b.bus.writeLong(0xF1A14C, 0x0000FFFE);
    b.bus.writeWord(0xF1A154, 1);
    const double step = 1280 / 26'590'906.0 * 1e6;
    EXPECT_DOUBLE_EQ(*b.scheduler.scheduledTime(EventID::i2s), step);
    b.runFor(step * 10 + step / 2);
    ASSERT_EQ(b.jerry.audioPairs.size(), 20u);
    EXPECT_EQ(b.jerry.audioPairs[0], 0x1234);
    EXPECT_EQ(b.jerry.audioPairs[1], -2);
    // A new clock at 0xA153 replaces the queued event; smode bit 0 clear stops after it.
    b.bus.writeWord(0xF1A152, 39);
    EXPECT_DOUBLE_EQ(*b.scheduler.scheduledTime(EventID::i2s), b.scheduler.nowUs() + 2 * step);
    b.bus.writeWord(0xF1A156, 0);
    b.runFor(step * 10);
    EXPECT_EQ(b.jerry.audioPairs.size(), 22u);
    EXPECT_FALSE(b.scheduler.scheduledTime(EventID::i2s));
    EXPECT_EQ(b.jerry.takeAudio().size(), 22u);
    EXPECT_TRUE(b.jerry.audioPairs.empty());

    // Full: the pair is dropped, the DSP's line 1 still latched.
    b.jerry.audioPairs.assign(Jerry::maxAudioValues, 0);
    b.jerry.dsp().ctrl = 1;
    b.jerry.i2sFired();
    EXPECT_EQ(b.jerry.audioPairs.size(), Jerry::maxAudioValues);
    EXPECT_EQ(b.jerry.dsp().latches, 2u);
}

TEST(Jerry, DSPControlAndFlagsFromTheHost) {
    JerryBench b;
    b.loadDSP(".dsp\n .org $F1B000\nidle: jr t, idle\n nop\n");
    b.startDSP();
    EXPECT_TRUE(b.jerry.dsp().isRunning());
    b.bus.writeWord(0xF1A116, 0x0005);  // running, and force line 0
    EXPECT_EQ(b.jerry.dsp().latches, 1u);
    b.bus.writeWord(0xF1A116, 0x0003);  // interrupt the 68000
    EXPECT_EQ(b.jerry.pendingBits(), Jerry::srcDSP);
    b.jerry.raiseDSPInterrupt(4);
    b.jerry.raiseDSPInterrupt(40);  // no such line
    EXPECT_EQ(b.jerry.dsp().latches, 0x11u);
    // A flags write clears latches by bits 9-13 and selects bank 1 only while unmasked.
    b.bus.writeLong(0xF1A100, 0x00004000 | 1 << 13);
    EXPECT_EQ(b.jerry.dsp().latches, 0x01u);
    EXPECT_EQ(b.jerry.dsp().flags(), 0x4000u);
    EXPECT_EQ(b.jerry.dsp().bankOffset(), 32);
    b.bus.writeLong(0xF1A100, 0x00004008);
    EXPECT_EQ(b.jerry.dsp().bankOffset(), 0);
    b.bus.writeLong(0xF1A114, 0);
    EXPECT_FALSE(b.jerry.dsp().isRunning());
    EXPECT_EQ(b.jerry.dsp().latches, 0u);
    b.jerry.raiseDSPInterrupt(4);  // a stopped DSP latches nothing
    EXPECT_EQ(b.jerry.dsp().latches, 0u);
}

TEST(Jerry, SliceBudgetFollowsTheClockAndTheNextEvent) {
    JerryBench b;
    b.loadDSP(".dsp\n .org $F1B000\nloop: addq #1, r1\n jr t, loop\n nop\n");
    b.jerry.dsp().loopShortcut = false;
    b.startDSP();
    const double p = JaguarClock::halflinePeriodUs(VideoRegion::ntsc);
    b.jerry.startDSPHalfline(845, p);
    EXPECT_GE(b.jerry.dsp().cyclesUsed, 845);  // nothing queued: the whole slice
    b.scheduler.schedule(EventID::halfline, p);
    b.scheduler.dispatchNext();
    b.scheduler.schedule(EventID::i2s, p + p / 4);
    b.jerry.startDSPHalfline(845, p);
    const int64_t quarter = b.jerry.dsp().cyclesUsed;
    EXPECT_GE(quarter, 211);
    EXPECT_LT(quarter, 211 + 5);
    b.scheduler.schedule(EventID::jerryPIT2, 100 * p);  // past the slice: changes nothing
    b.scheduler.schedule(EventID::i2s, p + p / 2);
    b.scheduler.dispatchNext();
    ASSERT_DOUBLE_EQ(b.scheduler.nowUs(), p + p / 2);
    b.jerry.runDSPToNow();
    EXPECT_GE(b.jerry.dsp().cyclesUsed, 422);
    EXPECT_LT(b.jerry.dsp().cyclesUsed, 422 + 5);
    const uint32_t r1 = b.jerry.dsp().readRegister(1);
    b.jerry.runDSPSlice(100, true);  // at or below what is used: nothing runs
    EXPECT_EQ(b.jerry.dsp().readRegister(1), r1);
    EXPECT_EQ(b.jerry.sliceBudgetAt(-1e300), 0);
    EXPECT_EQ(b.jerry.sliceBudgetAt(1e300), 845);
}

TEST(Jerry, DSPStartedMidSliceSkipsWhatHasPassed) {
    for (auto [position, expected] : {std::pair<uint64_t, int64_t>{500, 500}, {845, 7}, {900, 7}}) {
        JerryBench b;
        b.loadDSP(".dsp\n .org $F1B000\nidle: jr t, idle\n nop\n");
        b.jerry.startDSPHalfline(845, JaguarClock::halflinePeriodUs(VideoRegion::ntsc));
        b.jerry.dsp().cyclesUsed = 7;
        b.jerry.halflinePosition = [position = position] { return position; };
        b.scheduler.schedule(EventID::i2s, 0);  // keeps the DSP from running on
        b.startDSP();
        EXPECT_EQ(b.jerry.dsp().cyclesUsed, expected) << position;
    }
}

TEST(Jerry, InterruptsAreTakenLowestFirstAndFlagsWritesClearLatches) {
    JerryBench b;
    // Lines 1 and 2 enabled (flags bits 5 and 6). Each handler records its line in r10
    // and stays masked; the main program counts in r1.
    b.loadDSP(R"(
        .dsp
        .org $F1B000
        movei #start, r0
        jump t, (r0)
        nop
        .org $F1B010
h1:     moveq #1, r10
        jr t, h1
        nop
        .org $F1B020
h2:     moveq #2, r10
        jr t, h2
        nop
start:  movei #$F1C000, r31
        movei #$F1A100, r1
        movei #$460, r2         ; lines 1 and 2, and bit 10: clears latch 1 as it is stored
        store r2, (r1)
        nop
        nop
idle:   jr t, idle
        nop
    )");
    // Latch 1 is set as the program stores its flags: bit 10 of that store clears it, so
    // no interrupt follows, and the bit is not kept.
    b.jerry.dsp().latches = 0x02;
    b.startDSP();
    b.jerry.startDSPHalfline(845, 31.7778);
    EXPECT_EQ(b.jerry.dsp().flags() & 0x23E00u, 0u);
    EXPECT_EQ(b.jerry.dsp().flags() & 0x60u, 0x60u);
    EXPECT_EQ(b.jerry.dsp().latches, 0u);
    EXPECT_EQ(b.jerry.dsp().readRegister(10), 0u);
    // Lines 1 and 2 together: line 1 first, and line 2 waits while its handler is masked.
    b.jerry.dsp().latches = 0x06;
    b.jerry.startDSPHalfline(845, 31.7778);
    EXPECT_EQ(b.jerry.dsp().readRegister(10), 1u);
    EXPECT_EQ(b.jerry.dsp().latches, 0x04u);
    EXPECT_EQ(b.jerry.dsp().pc & 0xFFFFF0, 0xF1B010u);
}

// The DSP's sixth line: flags bit 17 clears latch 5 the way bits 9-13 clear lines 0-4,
// and neither is stored.
TEST(Jerry, FlagsBitSeventeenClearsLatchFive) {
    JerryBench b;
    b.loadDSP(R"(
        .dsp
        .org $F1B000
        movei #$F1A100, r1
        movei #$21E00, r2       ; bit 17 and bits 9-12
        store r2, (r1)
        nop
        nop
idle:   jr t, idle
        nop
    )");
    b.jerry.dsp().latches = 0x3F;
    b.startDSP();
    b.jerry.startDSPHalfline(845, 31.7778);
    EXPECT_EQ(b.jerry.dsp().latches, 0x10u);  // bit 13 was not written: line 4 stays
    EXPECT_EQ(b.jerry.dsp().flags() & 0x23E00u, 0u);
}

TEST(Jerry, TraceLinesThenTheFastPathAgain) {
    JerryBench b;
    b.loadDSP(".dsp\n .org $F1B000\nloop: addq #1, r1\n jr t, loop\n nop\n");
    b.startDSP();
    const int saved = Jerry::traceRemaining();
    Jerry::traceRemaining() = 3;
    ::testing::internal::CaptureStdout();
    b.jerry.startDSPHalfline(845, 31.7778);
    const std::string out = ::testing::internal::GetCapturedStdout();
    Jerry::traceRemaining() = saved;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    EXPECT_EQ(out.substr(0, 17), "DSP F1B000: 0821 ") << out;
    EXPECT_GE(b.jerry.dsp().cyclesUsed, 845);

    // The escape hook fires once, with the program counters before the jump out.
    JerryBench e;
    e.loadDSP(".dsp\n .org $F1B000\n movei #$4000, r0\n jump t, (r0)\n nop\n");
    e.startDSP();
    std::vector<uint32_t> ring;
    int calls = 0;
    e.jerry.dspEscapeHook = [&](const std::vector<uint32_t>& pcs) { ring = pcs, ++calls; };
    e.jerry.startDSPHalfline(845, 31.7778);
    e.jerry.startDSPHalfline(845, 31.7778);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(ring.size(), 24u);
    EXPECT_EQ(ring[21], 0u);
    EXPECT_EQ(ring[22], 0xF1B000u);
    EXPECT_EQ(ring[23], 0xF1B006u);  // the jump runs with its delay slot
}

TEST(Jerry, DSPWithoutABusReadsZero) {
    EventScheduler s;
    Jerry j(s, VideoRegion::ntsc);
    EXPECT_EQ(j.dsp().load16External(0x1000), 0);
    EXPECT_EQ(j.dsp().load32(0x1000), 0u);
    j.dsp().store32(0x1000, 5);  // dropped
}

TEST(Jerry, DSPProgramPlaysASineThroughI2S) {
    JerryBench b;
    std::ifstream in(std::string(JAGUAR_PROGRAMS_DIR) + "/i2ssine.bin", std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(image.size(), 64u);
    std::copy(image.begin(), image.end(), b.jerry.dspRam().begin());
    b.jerry.dsp().pc = 0xF1B000;
    b.bus.writeWord(0xF1A150, 19);
    b.bus.writeWord(0xF1A154, 1);
    b.startDSP();
    b.runFor(100'000);  // 0.1 s
    const auto pairs = b.jerry.takeAudio();
    ASSERT_GT(pairs.size(), 2 * 2000u);
    for (size_t i = 0; i < pairs.size(); i += 2) EXPECT_EQ(pairs[i], pairs[i + 1]);
    const double rate = b.jerry.i2sRate(), tone = rate / 32;
    EXPECT_GT(test::goertzelPower(pairs, tone, rate), 1000 * test::goertzelPower(pairs, tone * 1.5, rate));
    EXPECT_GT(*std::max_element(pairs.begin(), pairs.end()), 11000);
}

TEST(Jerry, StateRoundTripsAndHostileRecordsChangeNothing) {
    JerryBench b;
    b.loadDSP(".dsp\n .org $F1B000\nloop: addq #1, r1\n jr t, loop\n nop\n");
    b.bus.writeWord(0xF10002, 3);
    b.bus.writeWord(0xF10000, 50);
    b.bus.writeWord(0xF10020, 0x0009);
    b.bus.writeWord(0xF1A150, 19);
    b.bus.writeWord(0xF1A154, 1);
    b.startDSP();
    b.runFor(200);
    b.jerry.eeprom().setContents(std::vector<uint8_t>(128, 0x42));
    const auto a = save(b.jerry);

    JerryBench c;
    c.scheduler.schedule(EventID::halfline, b.scheduler.nowUs());
    c.scheduler.dispatchNext();
    StateReader r(a);
    ASSERT_TRUE(c.jerry.loadState(r));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(save(c.jerry), a);
    EXPECT_TRUE(c.jerry.audioPairs.empty());
    EXPECT_EQ(c.jerry.pendingBits(), b.jerry.pendingBits());

    // Field offsets in the record: 14 words, enables, pending, latches, then after the
    // RAM block the DSP and EEPROM records and the slice's four fields at the end.
    const size_t enablesAt = 28, pendingAt = 29, latchesAt = 30, tail = a.size() - 24;
    auto patched = [&](size_t at, const std::vector<uint8_t>& bytes) {
        auto s = a;
        std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<ptrdiff_t>(at));
        return s;
    };
    auto f64 = [](double v) {
        std::vector<uint8_t> out(8);
        const auto u = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
        return out;
    };
    const std::vector<std::vector<uint8_t>> hostile = {
        patched(enablesAt, {0x40}),
        patched(pendingAt, {0x80}),
        patched(latchesAt, {0x40, 0, 0, 0}),
        patched(tail + 8, f64(0.0)),                       // slice period
        patched(tail + 8, f64(-31.0)),
        patched(tail + 8, f64(std::nan(""))),
        patched(tail, f64(b.scheduler.nowUs() + 1000)),   // start far from the clock
        patched(tail + 16, {0x4E, 0x03, 0, 0}),            // budget 846
        {a.begin(), a.end() - 1},                          // short
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        StateReader h(hostile[i]);
        EXPECT_FALSE(c.jerry.loadState(h)) << i;
        EXPECT_EQ(save(c.jerry), a) << i;
    }
    // A DSP RAM block of another size.
    auto wrongRAM = a;
    ASSERT_EQ(wrongRAM[44], 0x20);
    wrongRAM[44] = 0x10;  // a block of 0x1000 bytes instead of 0x2000
    StateReader w(wrongRAM);
    EXPECT_FALSE(c.jerry.loadState(w));
    EXPECT_EQ(save(c.jerry), a);
}
