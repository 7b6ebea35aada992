// The sound unit: master-clock conversion, timers, ports and the test register, the
// S-DSP's envelopes, key-on, end flags and echo, the resampler and queue, SPC files
// and the unit's state.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <tuple>

#include "emukit/EmulatorError.hpp"
#include "systems/snes/SNESAPU.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;

// A core that runs a tight loop in RAM (BRA *) so time can pass without the boot ROM.
void parkAt0200(SMP& c) {
    // The offset $FE is -2, counted from $0202 after the two-byte instruction, so the branch lands
    // on $0200 again.
    c.ram[0x200] = 0x2F;
    c.ram[0x201] = 0xFE;
    c.cpu.pc = 0x200;
}

TEST(SNESSound, MasterClockConversion) {
    struct Case {
        VideoStandard video;
        int64_t masterClocks, cycles;
    };
    // Each pair is the exact ratio of the two clocks in lowest terms, so a whole run ends on a
    // full cycle with no fraction left.
    for (const Case& c : {Case{VideoStandard::ntsc, 118125, 5632}, Case{VideoStandard::pal, 2128137, 102400}}) {
        SMP once(c.video), pieces(c.video);
        parkAt0200(once);
        parkAt0200(pieces);
        once.run(c.masterClocks);
        // The remainder has to carry over between calls. 1000 NTSC master clocks are about 47.68
        // cycles, so rounding each piece down would give 47 * 118 + 5 = 5551 cycles instead of
        // 5632. The last piece is the 125 clocks left over.
        for (int64_t done = 0; done < c.masterClocks; done += 1000) pieces.run(std::min<int64_t>(1000, c.masterClocks - done));
        EXPECT_EQ(once.target, c.cycles);
        EXPECT_EQ(pieces.target, c.cycles);
        EXPECT_EQ(once.fraction, 0);
        int64_t before = once.target;
        // A run of zero or negative length must not move the target, least of all backwards.
        once.run(0);
        once.run(-5);
        EXPECT_EQ(once.target, before);
    }
}

TEST(SNESSound, TimerPeriods) {
    struct Case {
        int timer;
        uint8_t target;
        int64_t cycles;  // per output step
    };
    // Timers 0 and 1 tick every 128 cycles and timer 2 every 16, and the target multiplies that: 3
    // * 128 = 384. A target of 0 counts as 256, hence 256 * 128 = 32768.
    for (const Case& c : {Case{0, 1, 128}, Case{0, 0, 32768}, Case{2, 1, 16}, Case{1, 3, 384}}) {
        SMP core(VideoStandard::ntsc);
        core.writeIO(0xFA + c.timer, c.target);
        core.writeIO(0xF1, static_cast<uint8_t>(1 << c.timer));
        // Only the clock is moved and nothing is run, so the read itself has to bring the timer up
        // to date before it returns the count.
        core.clock += c.cycles * 5;
        EXPECT_EQ(core.readIO(static_cast<uint16_t>(0xFD + c.timer)), 5) << c.timer << " " << int(c.target);
        // The first read also cleared the output, so a second one at the same clock finds 0.
        EXPECT_EQ(core.readIO(static_cast<uint16_t>(0xFD + c.timer)), 0);
    }
    // Enabling resets the counters; enabling again while on does not.
    SMP core(VideoStandard::ntsc);
    core.writeIO(0xFA, 1);
    core.writeIO(0xF1, 1);
    core.clock += 128 * 3;
    // Writing the enable bit again while it is set must keep the three steps counted so far.
    core.writeIO(0xF1, 1);
    EXPECT_EQ(core.readIO(0xFD), 3);
    // Lowering the target below stage 2 runs on through 255.
    core.writeIO(0xFA, 10);
    core.clock += 128 * 5;
    // Stage 2 stands at 5, already past the new target of 2, so it misses the match. 200 more
    // ticks take it to 205 with no output. It wraps to 0 at tick 251 and meets 2 at tick 253,
    // which is where the next 53 ticks end.
    core.writeIO(0xFA, 2);
    core.clock += 128 * 200;
    EXPECT_EQ(core.readIO(0xFD), 0);
    core.clock += 128 * 53;
    EXPECT_EQ(core.readIO(0xFD), 1);
}

TEST(SNESSound, TestRegisterAndRAMProtection) {
    SMP core(VideoStandard::ntsc);
    // With the P flag set, a write to $F0 is dropped and the register keeps its starting value
    // $0A.
    core.cpu.fP = true;
    core.writeIO(0xF0, 0x06);
    EXPECT_EQ(core.testRegister, 0x0A);
    core.cpu.fP = false;
    core.writeTest(0x0E, false);  // RAM disabled: reads $5A
    EXPECT_TRUE(core.slowBus);
    core.ram[0x1234] = 0x11;
    EXPECT_EQ(core.readSlow(0x1234), 0x5A);
    core.writeTest(0x08, false);  // RAM not writable
    core.writeSlow(0x1234, 0x22);
    EXPECT_EQ(core.ram[0x1234], 0x11);
    core.writeTest(0xCA, false);  // I/O waits of 10 cycles: an idle cycle is 10, timers see 8
    // timerLag gathers the cycles that the clock passed and the timers did not see, here 10 - 8 =
    // 2.
    int64_t clock = core.clock, lag = core.timerLag;
    core.idleSlow();
    EXPECT_EQ(core.clock - clock, 10);
    EXPECT_EQ(core.timerLag - lag, 2);
    // The boot ROM hides behind $F1 bit 7.
    SMP rom(VideoStandard::ntsc);
    // The byte is put in RAM directly, under the boot ROM. The first read still gets the ROM's
    // $CD, and clearing bit 7 of $F1 uncovers the $77.
    rom.ram[0xFFC0] = 0x77;
    EXPECT_EQ(rom.readSlow(0xFFC0), 0xCD);
    rom.writeIO(0xF1, 0x00);
    EXPECT_EQ(rom.readSlow(0xFFC0), 0x77);
}

TEST(SNESSound, BootProgramGreets) {
    SNESAPU apu(VideoStandard::ntsc);
    // A fiftieth of a second is some 20480 sound cycles, enough for the boot program to clear the
    // direct page and then post its two greeting bytes.
    apu.run(21477272 / 50);
    EXPECT_EQ(apu.readPort(0), 0xAA);
    EXPECT_EQ(apu.readPort(1), 0xBB);
    EXPECT_EQ(apu.smp.ram[0x0010], 0);  // the direct page was cleared
}

// A DSP on its own RAM, stepped one 32-step sample at a time.
struct DSPRig {
    // Must stay declared before dsp, which is built from its data pointer. Members are initialised
    // in order of declaration, and resizing the vector later would leave the DSP on freed memory.
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    SDSP dsp{ram.data()};
    DSPRig() {
        // Zero here means no mute and echo writes on. The echo test sets bits 5 and 6 of this
        // register to turn each the other way.
        dsp.regs[0x6C] = 0x00;
        dsp.resetInternals();
        dsp.sink = [](const int16_t*, int64_t) {};
        // Directory at $0100: sample 0 at $0200, a looping block of 7s.
        ram[0x100] = 0x00;
        // The entry holds two little-endian addresses, start and loop, both $0200, so the block
        // repeats itself.
        ram[0x101] = 0x02;
        ram[0x102] = 0x00;
        ram[0x103] = 0x02;
        // Header $B3: shift 11, filter 0, and the loop and end bits both set. Filter 0 uses no
        // earlier samples, so the decoded block does not depend on what was played before.
        ram[0x200] = 0xB3;
        for (int i = 1; i < 9; ++i) ram[0x200 + i] = 0x77;
        // The directory register holds a page number: 1 puts the directory at $0100.
        dsp.regs[0x5D] = 0x01;
    }
    void sample(int n = 1) {
        for (int i = 0; i < 32 * n; ++i) {
            dsp.stepOnce();
            // Winds the output back now and then, so a long run does not grow it without end. A
            // test that looks at the output sets the count to 0 itself first.
            if (dsp.outputCount > 8000) dsp.outputCount = 0;
        }
    }
    void keyOn(uint8_t bits) {
        // Sets both the register and the pending key-on bits, because writing regs directly skips
        // the port write that would set newKon.
        dsp.regs[0x4C] = bits;
        dsp.newKon = bits;
    }
};

TEST(SNESSound, DSPEnvelopes) {
    struct Case {
        const char* what;
        uint8_t adsr0, adsr1, gain;
        int samples;
        int64_t envelope;
        int64_t mode;
    };
    // Modes as expected here: 1 attack, 2 decay, 3 sustain. The top of $7FF >> 8 is 7, so sustain
    // level 7 is met at once while level 0 stays in decay. Direct GAIN gives $7F * 16 = $7F0. The
    // nine samples include the key-on delay, which leaves the linear case just three steps of 32.
    const Case cases[] = {
        {"attack 15 reaches the top in two samples, decay finds sustain level 7", 0x8F, 0xE0, 0, 9, 0x7FF, 3},
        {"attack 15 then decay toward sustain level 0", 0x8F, 0x00, 0, 9, 0x7FF, 2},
        {"GAIN direct $7F", 0x00, 0x00, 0x7F, 9, 0x7F0, 1},
        {"GAIN linear increase at rate 31", 0x00, 0x00, 0xDF, 9, 32 * 3, 1},
    };
    for (const Case& c : cases) {
        DSPRig rig;
        rig.dsp.regs[0x05] = c.adsr0;
        rig.dsp.regs[0x06] = c.adsr1;
        rig.dsp.regs[0x07] = c.gain;
        rig.dsp.regs[0x02] = 0x00;
        // Pitch $1000 plays one source sample for each output sample.
        rig.dsp.regs[0x03] = 0x10;
        rig.keyOn(1);
        rig.sample(c.samples);
        EXPECT_EQ(rig.dsp.voices[0].envelope, c.envelope) << c.what;
        EXPECT_EQ(rig.dsp.voices[0].envMode, c.mode) << c.what;
    }
}

TEST(SNESSound, DSPKeyOnEndFlagsAndEcho) {
    DSPRig rig;
    rig.dsp.regs[0x05] = 0x8F;
    rig.dsp.regs[0x03] = 0x10;
    rig.keyOn(1);
    rig.sample(2);
    // Key-on takes a few samples to start the voice, and until that delay has run out the envelope
    // stays at 0.
    EXPECT_GT(rig.dsp.voices[0].konDelay, 0);
    EXPECT_EQ(rig.dsp.voices[0].envelope, 0);
    rig.sample(6);
    EXPECT_EQ(rig.dsp.voices[0].konDelay, 0);
    EXPECT_GT(rig.dsp.voices[0].envelope, 0);
    // An end block without loop silences the voice and sets its end flag.
    rig.ram[0x200] = 0xB1;
    rig.sample(20);
    EXPECT_EQ(rig.dsp.voices[0].envelope, 0);
    EXPECT_EQ(rig.dsp.voices[0].envMode, 0);
    EXPECT_TRUE(rig.dsp.regs[0x7C] & 1);

    // Echo delay 0 reads and writes the same 4 bytes at ESA * 256; echo writes off keep RAM.
    DSPRig echo;
    echo.dsp.regs[0x6D] = 0x40;
    echo.dsp.regs[0x7D] = 0;
    echo.dsp.regs[0x0D] = 0x7F;
    // Sends voice 0 into the echo. With the volumes set on the next line, the echo buffer gets
    // something other than zero.
    echo.dsp.regs[0x4D] = 1;
    echo.dsp.regs[0x00] = echo.dsp.regs[0x01] = 0x7F;
    echo.dsp.regs[0x05] = 0x8F;
    echo.dsp.regs[0x06] = 0xE0;
    echo.dsp.regs[0x03] = 0x10;
    echo.keyOn(1);
    echo.sample(40);
    EXPECT_NE(echo.ram[0x4000] | echo.ram[0x4001], 0);
    for (int i = 4; i < 64; ++i) EXPECT_EQ(echo.ram[0x4000 + i], 0) << i;
    echo.dsp.regs[0x6C] = 0x20;
    // Cleared after the writes are turned off, so any byte that is not zero later could only come
    // from a new echo write.
    std::memset(&echo.ram[0x4000], 0, 4);
    echo.sample(10);
    EXPECT_EQ(echo.ram[0x4000] | echo.ram[0x4001] | echo.ram[0x4002] | echo.ram[0x4003], 0);
    // Mute: zeros out, echo still written.
    echo.dsp.regs[0x6C] = 0x40;
    echo.dsp.outputCount = 0;
    echo.sample(10);
    // Ten samples of two channels are 20 values, counted from the output just wound back to 0.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(echo.dsp.output[i], 0);
    EXPECT_NE(echo.ram[0x4000] | echo.ram[0x4001], 0);
}

TEST(SNESSound, ENDXAndKONThroughThePort) {
    SMP core(VideoStandard::ntsc);
    // $F2 selects a DSP register and $F3 is its data. Writing the end flags clears them whatever
    // the value, so $FF leaves 0.
    core.writeIO(0xF2, 0x7C);
    core.writeIO(0xF3, 0xFF);
    EXPECT_EQ(core.dsp.regs[0x7C], 0);
    core.writeIO(0xF2, 0x4C);
    core.writeIO(0xF3, 0x05);
    EXPECT_EQ(core.dsp.newKon, 0x05);
    // With bit 7 of the address set, a write is dropped, but a read still returns the register at
    // the low seven bits, here $05.
    core.writeIO(0xF2, 0x85);
    core.writeIO(0xF3, 0x33);
    EXPECT_EQ(core.dsp.regs[0x05], 0);
    EXPECT_EQ(core.readIO(0xF3), core.dsp.regs[0x05]);
}

TEST(SNESSound, ResamplerReport) {
    auto [text, passed] = SNESAPU::resamplerReport();
    std::printf("%s\n", text.c_str());
    EXPECT_TRUE(passed) << text;
    // rfind from position 0 can match only at the very start, so this tests the heading as a
    // prefix.
    EXPECT_EQ(text.rfind("32->48 kHz resampler (tone at -6 dBFS):\n", 0), 0u);
}

TEST(SNESSound, ResamplerAndQueue) {
    Resampler32to48 r;
    SampleFIFO q(8);
    int16_t one[2] = {1000, -1000};
    r.process(one, 1, q);
    // 32 to 48 kHz makes three frames out of two, so the calls add 2 and 1 by turns.
    EXPECT_EQ(q.count, 2);
    r.process(one, 1, q);
    EXPECT_EQ(q.count, 3);
    // Enough frames to fill the filter's history with one constant level, which must come out
    // unchanged but for rounding. The queue holds 8 frames, so the early ones from the silent
    // start have been pushed out.
    for (int i = 0; i < 200; ++i) r.process(one, 1, q);
    int16_t out[2];
    q.read(out, 1);
    EXPECT_NEAR(out[0], 1000, 1);
    EXPECT_NEAR(out[1], -1000, 1);
    SampleFIFO full(4);
    // A full queue drops its oldest frame: of 0 to 9 only 6 to 9 stay. The frames are left/right
    // pairs, so the last left value is at index 6.
    for (int16_t i = 0; i < 10; ++i) full.push(i, i);
    EXPECT_EQ(full.count, 4);
    int16_t all[8];
    EXPECT_EQ(full.read(all, 100), 4);
    EXPECT_EQ(all[0], 6);
    EXPECT_EQ(all[6], 9);
    EXPECT_EQ(full.read(all, 100), 0);
}

// A wrapped ring is saved oldest first (a count, then left/right pairs, little-endian)
// and loads back in that order.
TEST(SNESSound, QueueStateKeepsTheWrappedRingInOrder) {
    SampleFIFO full(4);
    for (int16_t i = 0; i < 10; ++i) full.push(i, static_cast<int16_t>(-i));
    StateWriter w;
    full.save(w);
    // The count is saved in eight bytes, low byte first.
    std::vector<uint8_t> want{4, 0, 0, 0, 0, 0, 0, 0};
    for (int16_t i = 6; i < 10; ++i)
        for (int16_t v : {i, static_cast<int16_t>(-i)}) {
            want.push_back(static_cast<uint8_t>(v));
            // Goes through uint16_t so that a negative sample shifts as its bit pattern: -6 is
            // $FFFA, saved as $FA, $FF.
            want.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    EXPECT_EQ(w.data, want);
    SampleFIFO back(4);
    // A frame already queued must be replaced by the load, not kept in front of the loaded ones.
    back.push(99, 99);
    StateReader r(w.data);
    back.load(r);
    ASSERT_TRUE(r.ok());
    int16_t all[8];
    ASSERT_EQ(back.read(all, 100), 4);
    EXPECT_EQ(all[0], 6);
    EXPECT_EQ(all[1], -6);
    EXPECT_EQ(all[7], -9);
}

// The resampler's history is 16-bit samples, each channel's twice over: a state with a
// value past 16 bits, a fraction, not a number or halves that differ is refused (a NaN
// reached the output's conversion to 16 bits), and the resampler starts again from silence.
TEST(SNESSound, ResamplerStateRefusesHistoryNoSampleCouldMake) {
    Resampler32to48 made;
    SampleFIFO q(64);
    // 70 frames are more than the 64 the history holds per channel, so the saved state is one that
    // has wrapped.
    for (int16_t i = 0; i < 70; ++i) {
        const int16_t frame[2] = {static_cast<int16_t>(i * 400 - 14000), static_cast<int16_t>(-i * 3)};
        made.process(frame, 1, q);
    }
    StateWriter w;
    made.save(w);
    // 16 bytes come before the history, then two channels of 64 samples, each stored twice: 256
    // floats.
    ASSERT_EQ(w.data.size(), 16u + 256u * sizeof(float));
    auto loads = [&](const std::vector<uint8_t>& bytes) {
        Resampler32to48 r;
        StateReader reader(bytes);
        r.load(reader);
        return std::pair{!reader.failed(), r.history};
    };
    auto [good, history] = loads(w.data);
    EXPECT_TRUE(good);
    EXPECT_EQ(history, made.history);
    const float nan = std::nanf("");
    // No frame fed above holds a 12 (left values are multiples of 400, right ones zero or below),
    // so entry 200 alone is sure to differ from its twin.
    for (auto [entry, value, mirrored] : {std::tuple{5, nan, true}, {5, 40000.0f, true}, {130, -32769.0f, true},
                                          {7, 0.5f, true}, {200, 12.0f, false}, {0, std::numeric_limits<float>::infinity(), true}}) {
        std::vector<uint8_t> bad = w.data;
        // entry ^ 64 is the same sample in the other half, as 5 and 69. Changing both keeps the
        // halves equal, so the value itself must be what is refused.
        for (int at : {entry, mirrored ? entry ^ 64 : entry})
            std::memcpy(bad.data() + 16 + at * sizeof(float), &value, sizeof(float));
        auto [loaded, cleared] = loads(bad);
        EXPECT_FALSE(loaded) << "entry " << entry << " = " << value;
        EXPECT_EQ(cleared, decltype(cleared){}) << "entry " << entry;
    }
}

// RAM starts at 0x100 in the file, the DSP registers at 0x10100 and the block hidden under the
// boot ROM at 0x101C0. The size must reach past 0x1010C, the last byte written without a check.
std::vector<uint8_t> spcFile(size_t size) {
    std::vector<uint8_t> f(size, 0);
    std::memcpy(f.data(), "SNES-SPC700 Sound File Data", 27);
    f[0x25] = 0x00;
    f[0x26] = 0x02;
    f[0x27] = 0x12;
    f[0x2B] = 0xCF;
    f[0x100 + 0x200] = 0x2F;
    f[0x100 + 0x201] = 0xFE;
    // Bit 7 shows the boot ROM, the case in which the loader takes $FFC0 up from the hidden block.
    // The two copies differ, $11 and $22, to tell which was used.
    f[0x100 + 0xF1] = 0x80;
    f[0x100 + 0xFFC0] = 0x11;
    if (size >= 0x10200) f[0x101C0] = 0x22;
    f[0x10100 + 0x0C] = 0x7F;
    return f;
}

TEST(SNESSound, SPCFiles) {
    SNESAPU apu(VideoStandard::ntsc);
    // The shortest file accepted: it ends with the 128 DSP registers and has no hidden block, so
    // RAM keeps its own $11. One byte less is refused below.
    apu.loadSPC(spcFile(0x10180));
    EXPECT_EQ(apu.registers().pc, 0x200);
    EXPECT_EQ(apu.registers().a, 0x12);
    EXPECT_EQ(apu.registers().sp, 0xCF);
    EXPECT_EQ(apu.dspRegister(0x0C), 0x7F);
    EXPECT_EQ(apu.smp.ram[0xFFC0], 0x11);
    apu.loadSPC(spcFile(0x10200));
    EXPECT_EQ(apu.smp.ram[0xFFC0], 0x22);
    auto bad = spcFile(0x10200);
    bad[5] ^= 1;
    // A marker: if it survives, the bad file was refused before any register changed.
    apu.smp.cpu.a = 0x99;
    EXPECT_THROW(apu.loadSPC(bad), EmulatorError);
    EXPECT_EQ(apu.smp.cpu.a, 0x99);
    EXPECT_THROW(apu.loadSPC(spcFile(0x1017F)), EmulatorError);
}

TEST(SNESSound, StateRoundTripAndRefusal) {
    SNESAPU apu(VideoStandard::ntsc);
    apu.run(300000);
    StateWriter w;
    apu.saveState(w);
    apu.run(100000);
    int64_t clockAfter = apu.smp.clock;
    StateReader r(w.data);
    apu.loadState(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    apu.run(100000);
    // The same run from the restored state must end on the same clock, including any cycles a last
    // instruction ran over.
    EXPECT_EQ(apu.smp.clock, clockAfter);

    std::vector<uint8_t> truncated(w.data.begin(), w.data.end() - 10);
    int64_t pc = apu.smp.cpu.pc;
    StateReader bad(truncated);
    apu.loadState(bad);
    EXPECT_TRUE(bad.failed());
    // A state cut short must leave the unit as it was, not half loaded.
    EXPECT_EQ(apu.smp.cpu.pc, pc);
}

}  // namespace

namespace {

TEST(SNESSound, SPCFileSetsThePortsAndTimersFromItsRAM) {
    auto f = spcFile(0x10200);
    f[0x100 + 0xF1] = 0x05;  // timers 0 and 2; boot ROM hidden, so the hidden block is not used
    for (int i = 0; i < 4; ++i) f[0x100 + 0xF4 + i] = static_cast<uint8_t>(0x40 + i);
    f[0x100 + 0xFA] = 0x33;
    // The output counters are four bits wide, so $1E loads as $0E.
    f[0x100 + 0xFD] = 0x1E;
    f[0x100 + 0xF2] = 0x4C;
    f[0x100 + 0xF8] = 0x77;
    SNESAPU apu(VideoStandard::ntsc);
    apu.loadSPC(f);
    const auto& c = apu.smp;
    EXPECT_EQ(c.ram[0xFFC0], 0x11);
    EXPECT_FALSE(c.iplEnabled);
    EXPECT_TRUE(c.timerEnable[0]);
    EXPECT_FALSE(c.timerEnable[1]);
    EXPECT_TRUE(c.timerEnable[2]);
    EXPECT_EQ(c.portIn[2], 0x42);
    // The same four bytes fill both directions of the ports, what the program reads and what it
    // has written.
    EXPECT_EQ(c.portOut[3], 0x43);
    EXPECT_EQ(c.timerTarget[0], 0x33);
    EXPECT_EQ(c.timerStage3[0], 0x0E);
    EXPECT_EQ(c.dspAddress, 0x4C);
    EXPECT_EQ(c.aux4, 0x77);
    // The file's RAM holds 0 at $F0, yet the test register has its usual $0A: that byte is not
    // taken over.
    EXPECT_EQ(c.testRegister, 0x0A);
    f[3] = 'x';
    try {
        apu.loadSPC(f);
        ADD_FAILURE() << "a wrong signature loaded";
    } catch (const EmulatorError& e) {
        EXPECT_STREQ(e.what(), "not an SPC file");
    }
}

}  // namespace

namespace {

TEST(SNESSound, DummyReadsReachTheRegisters) {
    struct Case {
        const char* what;
        uint16_t pc;
        uint8_t opcode, operand;
        uint8_t stage3After;
    };
    // Timer 0's output reads as its count and then 0; only a read of $FD clears it.
    const Case cases[] = {
        {"NOP at $00FC (fetched from the target register, 0) dummy-reads $00FD", 0x00FC, 0x00, 0x00, 0},
        {"NOP at $00EF dummy-reads $00F0 only", 0x00EF, 0x00, 0x00, 5},
        {"MOV $FD, A reads its destination first", 0x0300, 0xC4, 0xFD, 0},
        {"MOV $FE, A leaves timer 0 alone", 0x0300, 0xC4, 0xFE, 5},
    };
    for (const Case& c : cases) {
        SMP core(VideoStandard::ntsc);
        // Timer 0 has to be off, or its own ticks could change the planted count of 5.
        core.writeIO(0xF1, 0x00);  // timers off: no new ticks
        core.timerStage3[0] = 5;
        // At $00FC the opcode comes from the timer target register, which reads as 0, a NOP. RAM
        // there would not be fetched, so none is written.
        if (c.pc != 0x00FC) {
            core.ram[c.pc] = c.opcode;
            core.ram[c.pc + 1] = c.operand;
        }
        core.cpu.pc = c.pc;
        core.cpu.step();
        EXPECT_EQ(core.timerStage3[0], c.stage3After) << c.what;
    }
}

}  // namespace
