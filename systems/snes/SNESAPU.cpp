/*
 * Joins the emulated sound processor to the host's audio queue, and saves, restores and measures
 * that chain. While the processor runs, its DSP hands blocks of stereo samples to a sink, which
 * copies them to the 32 kHz capture if one is active and resamples them into the FIFO that
 * readAudio empties. Saving and reading a state walk the same fields in the same order, so the two
 * lists have to change together. A guarded load first snapshots the unit and reads that snapshot
 * back if the new state fails. SPC files take another path: a reset, then registers and memory
 * filled straight from the file.
 */
#include "systems/snes/SNESAPU.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "emukit/EmulatorError.hpp"

namespace vantile::snes {

SNESAPU::SNESAPU(VideoStandard video) : smp(video) { installSink(); }

// The callback holds this, so it is valid only while the object stays at its address; the deleted
// copy operations ensure that.
void SNESAPU::installSink() {
    smp.dsp.sink = [this](const int16_t* values, int64_t count) {
        if (capture32k) capture32k->insert(capture32k->end(), values, values + count);
        // The sink counts single values with left and right interleaved, while the resampler
        // counts frames: 4096 values are 2048 frames.
        resampler.process(values, count / 2, fifo);
    };
}

// Clears the resampler's history and the queue along with the chip, so sound from before the reset
// does not run on into the new start. A capture in progress keeps the samples it has.
void SNESAPU::reset() {
    smp.powerOn();
    resampler.clear();
    fifo.clear();
}

void SNESAPU::saveState(StateWriter& w, bool memories) {
    // Pending DSP output is not part of the format, so it is pushed through the sink first. It
    // then reaches the state as resampler and FIFO contents, and readInto can start with an empty
    // output buffer.
    if (smp.dsp.outputCount >= 1) {
        if (smp.dsp.sink) smp.dsp.sink(smp.dsp.output.data(), smp.dsp.outputCount);
        smp.dsp.outputCount = 0;
    }
    w.header("SNESAPU", 1);
    SMP& c = smp;
    // Timers are only brought up to date when something touches them. Catching up here makes the
    // stage counters and timerTime agree with the clock written below.
    c.updateTimers();
    w.u16(c.cpu.pc);
    w.u8(c.cpu.a);
    w.u8(c.cpu.x);
    w.u8(c.cpu.y);
    w.u8(c.cpu.sp);
    w.u8(c.cpu.psw());
    w.boolean(c.cpu.halted);
    w.integer(c.clock);
    w.integer(c.target);
    w.integer(c.fraction);
    w.u8(c.testRegister);
    w.boolean(c.iplEnabled);
    w.u8(c.dspAddress);
    w.raw(c.portIn.data(), 4);
    w.raw(c.portOut.data(), 4);
    w.u8(c.aux4);
    w.u8(c.aux5);
    for (bool b : c.timerEnable) w.boolean(b);
    w.raw(c.timerTarget.data(), 3);
    w.raw(c.timerStage2.data(), 3);
    w.raw(c.timerStage3.data(), 3);
    w.integer(c.timerTime);
    w.integer(c.timerLag);
    w.boolean(c.timerGate);
    if (memories) w.raw(c.ram.data(), 65536);
    SDSP& d = c.dsp;
    w.raw(d.regs.data(), 128);
    for (const DSPVoice& v : d.voices) {
        w.integer(v.bufferPosition);
        w.integer(v.interpPosition);
        w.integer(v.brrAddress);
        w.integer(v.brrOffset);
        w.integer(v.konDelay);
        w.integer(v.envMode);
        w.integer(v.envelope);
        w.integer(v.hiddenEnvelope);
        w.u8(v.envxOut);
    }
    for (const auto& ring : d.brrBuffer)
        for (int32_t s : ring) w.i32(s);
    for (const auto& h : d.echoHistory)
        for (int32_t s : h) w.i32(s);
    w.integer(d.step);
    w.boolean(d.everyOtherSample);
    w.integer(d.counter);
    w.integer(d.noise);
    for (uint8_t b : {d.kon, d.newKon, d.tKoff, d.tPmon, d.tNon, d.tEon, d.tDir, d.tSrcn}) w.u8(b);
    w.integer(d.tDirAddress);
    w.integer(d.tBrrNextAddress);
    w.u8(d.tAdsr0);
    w.u8(d.tBrrHeader);
    w.u8(d.tBrrByte);
    w.integer(d.tPitch);
    w.integer(d.tOutput);
    for (uint8_t b : {d.tLooped, d.outxBuffer, d.envxBuffer, d.endxBuffer}) w.u8(b);
    for (int64_t v : {d.tMainOutL, d.tMainOutR, d.tEchoOutL, d.tEchoOutR, d.tEchoInL, d.tEchoInR, d.echoHistoryPosition,
                      d.echoOffset, d.echoLength})
        w.integer(v);
    w.u8(d.tEsa);
    w.integer(d.tEchoPointer);
    w.u8(d.tEchoDisabled);
    resampler.save(w);
    fifo.save(w);
}

// Overwrites the unit field by field and checks ranges afterwards, so a rejected state leaves it
// part-changed and the caller has to put it back. Only a wrong header returns before anything is
// touched.
void SNESAPU::readInto(StateReader& r, StateMemories* later) {
    if (!r.header("SNESAPU", 1)) {
        r.fail();
        return;
    }
    SMP& c = smp;
    c.cpu.pc = r.u16();
    c.cpu.a = r.u8();
    c.cpu.x = r.u8();
    c.cpu.y = r.u8();
    c.cpu.sp = r.u8();
    c.cpu.setPSW(r.u8());
    c.cpu.halted = r.boolean();
    c.clock = r.integer();
    c.target = r.integer();
    c.fraction = r.integer();
    c.testRegister = r.u8();
    c.iplEnabled = r.boolean();
    c.dspAddress = r.u8();
    r.raw(c.portIn.data(), 4);
    r.raw(c.portOut.data(), 4);
    c.aux4 = r.u8();
    c.aux5 = r.u8();
    for (bool& b : c.timerEnable) b = r.boolean();
    r.raw(c.timerTarget.data(), 3);
    r.raw(c.timerStage2.data(), 3);
    r.raw(c.timerStage3.data(), 3);
    c.timerTime = r.integer();
    c.timerLag = r.integer();
    bool gate = r.boolean();
    if (later) later->read(r, c.ram.data(), 65536);
    else r.raw(c.ram.data(), 65536);
    // Rebuilds what the state does not hold, the wait states, RAM flags and slowBus, from the test
    // register. The force argument matters: without it updateTimers and the tick on a closing gate
    // could alter the timer values just read.
    c.writeTest(c.testRegister, true);
    c.timerGate = gate;
    SDSP& d = c.dsp;
    r.raw(d.regs.data(), 128);
    bool bad = false;
    for (DSPVoice& v : d.voices) {
        v.bufferPosition = r.integer();
        v.interpPosition = r.integer();
        v.brrAddress = r.integer();
        v.brrOffset = r.integer();
        v.konDelay = r.integer();
        v.envMode = r.integer();
        v.envelope = r.integer();
        v.hiddenEnvelope = r.integer();
        v.envxOut = r.u8();
        // A negative number turns into a huge unsigned one, so one comparison checks both ends: -1
        // becomes 2^64 - 1 and fails the test against 11.
        auto u = [](int64_t x) { return static_cast<uint64_t>(x); };
        if (u(v.bufferPosition) > 11 || u(v.interpPosition) > 0x7FFF || u(v.brrAddress) > 0xFFFF ||
            v.brrOffset < 1 || v.brrOffset > 9 || u(v.konDelay) > 5 || u(v.envMode) > 3 || u(v.envelope) > 0x7FF)
            bad = true;
    }
    for (auto& ring : d.brrBuffer)
        for (int32_t& s : ring) s = r.i32();
    for (auto& h : d.echoHistory)
        for (int32_t& s : h) s = r.i32();
    d.step = r.integer();
    d.everyOtherSample = r.boolean();
    d.counter = r.integer();
    d.noise = r.integer();
    for (uint8_t* b : {&d.kon, &d.newKon, &d.tKoff, &d.tPmon, &d.tNon, &d.tEon, &d.tDir, &d.tSrcn}) *b = r.u8();
    d.tDirAddress = r.integer();
    d.tBrrNextAddress = r.integer();
    d.tAdsr0 = r.u8();
    d.tBrrHeader = r.u8();
    d.tBrrByte = r.u8();
    d.tPitch = r.integer();
    d.tOutput = r.integer();
    for (uint8_t* b : {&d.tLooped, &d.outxBuffer, &d.envxBuffer, &d.endxBuffer}) *b = r.u8();
    for (int64_t* v : {&d.tMainOutL, &d.tMainOutR, &d.tEchoOutL, &d.tEchoOutR, &d.tEchoInL, &d.tEchoInR,
                       &d.echoHistoryPosition, &d.echoOffset, &d.echoLength})
        *v = r.integer();
    d.tEsa = r.u8();
    d.tEchoPointer = r.integer();
    d.tEchoDisabled = r.u8();
    // Samples still waiting belong to the run being replaced. The saved state was drained before
    // writing, so nothing of it is lost.
    d.outputCount = 0;
    auto u = [](int64_t x) { return static_cast<uint64_t>(x); };
    // run() leaves the remainder of a division by cyclesDenominator here, so a valid value lies
    // from 0 to one below it. The limit depends on the video standard: 118124 or, for PAL,
    // 2128136.
    if (c.fraction < 0 || c.fraction >= c.cyclesDenominator) bad = true;
    for (uint8_t s3 : c.timerStage3)
        if (s3 > 15) bad = true;
    if (c.clock < 0) bad = true;
    // A target far ahead would make the next catch-up run for hours; timer time can
    // never pass the processor's own clock.
    const int64_t frameCycles = 1024000 / 50;  // one 50 Hz frame, the longer of the two
    // The clock limit is tested first, so the sum with frameCycles is only formed for a clock of
    // at most 2^52 and cannot overflow. With a clock of 1000000, the target may be at most
    // 1020480.
    if (c.clock > (int64_t{1} << 52) || c.target < 0 || c.target > c.clock + frameCycles || c.timerLag < 0 ||
        c.timerLag > c.clock || c.timerTime < 0 || c.timerTime > c.clock)
        bad = true;
    // Latches that feed multiplications: keep them in the ranges the chip produces.
    auto in16 = [](int64_t v) { return v >= -32768 && v <= 32767; };
    if (d.tPitch < 0 || d.tPitch > 0x7FFF || !in16(d.tOutput) || !in16(d.tMainOutL) || !in16(d.tMainOutR) ||
        !in16(d.tEchoOutL) || !in16(d.tEchoOutR) || d.tEchoInL < -(1 << 20) || d.tEchoInL > (1 << 20) ||
        d.tEchoInR < -(1 << 20) || d.tEchoInR > (1 << 20))
        bad = true;
    if (u(d.step) > 31 || u(d.counter) > 0x77FF || u(d.noise) > 0x7FFF || u(d.echoHistoryPosition) > 7 ||
        u(d.echoOffset) > 0x10000 || u(d.echoLength) > 0x7800 || u(d.tDirAddress) > 0xFFFF ||
        u(d.tBrrNextAddress) > 0xFFFF || u(d.tEchoPointer) > 0xFFFF)
        bad = true;
    // Failure is collected in one flag and reported here, after the chip's fields have been
    // overwritten.
    if (bad) r.fail();
    resampler.load(r);
    fifo.load(r);
}

void SNESAPU::loadState(StateReader& r) {
    // The backup goes into a buffer kept between loads: a fresh one per load costs more
    // under the sanitizers than the load.
    StateWriter backup;
    backup.data = std::move(loadBackup_);
    backup.data.clear();
    backup.data.reserve(69632);
    // Taken with the sound RAM, because readInto without a StateMemories object writes straight
    // into it.
    saveState(backup);
    readInto(r);
    if (r.failed()) {
        // The snapshot gets a reader of its own, so r stays failed and the caller still learns
        // that the load was refused.
        StateReader again(backup.data);
        readInto(again);
    }
    loadBackup_ = std::move(backup.data);
}

void SNESAPU::loadSPC(std::span<const uint8_t> file) {
    static const char signature[] = "SNES-SPC700 Sound File Data";
    // The size test comes first so that memcmp cannot run past a short file. The minimum is 0x100
    // bytes of header, 65536 of RAM and 128 DSP registers, together 0x10180. Throwing before
    // reset() leaves the running unit as it was.
    if (file.size() < 0x10180 || std::memcmp(file.data(), signature, 27) != 0)
        throw EmulatorError::corrupt("not an SPC file");
    reset();
    SMP& c = smp;
    c.cpu.pc = static_cast<uint16_t>(file[0x25] | file[0x26] << 8);
    c.cpu.a = file[0x27];
    c.cpu.x = file[0x28];
    c.cpu.y = file[0x29];
    c.cpu.setPSW(file[0x2A]);
    c.cpu.sp = file[0x2B];
    std::memcpy(c.ram.data(), file.data() + 0x100, 65536);
    uint8_t control = c.ram[0xF1];
    // While the boot ROM is mapped it hides the top 64 bytes of RAM, and the file keeps those
    // bytes separately at 0x101C0. They end at 0x10200, hence the size test.
    if (file.size() >= 0x10200 && (control & 0x80)) std::memcpy(c.ram.data() + 0xFFC0, file.data() + 0x101C0, 64);
    // Ordinary bus settings: RAM writable, timers running, one cycle per access. The test register
    // is not taken from the file's RAM image.
    c.writeTest(0x0A, true);
    c.iplEnabled = control & 0x80;
    // Set directly and not through writeIO, where control bits 0x10 and 0x20 would clear the input
    // ports and a newly enabled timer would lose its counts.
    for (int n = 0; n < 3; ++n) c.timerEnable[n] = control & (1 << n);
    c.dspAddress = c.ram[0xF2];
    for (int i = 0; i < 4; ++i) c.portIn[i] = c.portOut[i] = c.ram[0xF4 + i];
    c.aux4 = c.ram[0xF8];
    c.aux5 = c.ram[0xF9];
    for (int n = 0; n < 3; ++n) {
        c.timerTarget[n] = c.ram[0xFA + n];
        c.timerStage2[n] = 0;
        // The readable timer counter has four bits, so the upper half of the RAM byte is dropped.
        c.timerStage3[n] = c.ram[0xFD + n] & 15;
    }
    std::memcpy(c.dsp.regs.data(), file.data() + 0x10100, 128);
    c.dsp.resetInternals();
}

// Plays six tones through the resampler and measures each one's level and that of its mirror
// image. Levels up to 13000 Hz must be within 0.2 dB and images of tones below 15500 Hz at least
// 80 dB down; the 15500 Hz tone is only reported.
std::pair<std::string, bool> SNESAPU::resamplerReport() {
    std::string text = "32->48 kHz resampler (tone at -6 dBFS):\n";
    bool passed = true;
    const double freqs[] = {1000, 5000, 10000, 13000, 14500, 15500};
    std::vector<std::string> lines;
    for (double f : freqs) {
        // A new resampler for each tone, so no filter history carries over from the last one.
        Resampler32to48 resampler;
        SampleFIFO fifo(65536);
        std::vector<int16_t> input(64000);
        for (int n = 0; n < 32000; ++n) {
            double v = std::round(16000.0 * std::sin(2 * M_PI * f * n / 32000.0));
            input[2 * n] = input[2 * n + 1] = static_cast<int16_t>(v);
        }
        resampler.process(input.data(), 32000, fifo);
        std::vector<int16_t> out(static_cast<size_t>(fifo.count) * 2);
        int64_t frames = fifo.read(out.data(), fifo.count);
        // The first 1000 output frames are skipped to leave out the filter's start-up, and at most
        // half a second is measured.
        int64_t n = std::min<int64_t>(frames - 1000, 24000);
        // Goertzel's algorithm: a two-term recurrence that yields the strength of one frequency
        // without a full transform. The Hann window averages one half, so the scale is 4 / n where
        // an unwindowed tone would need 2 / n.
        auto amplitude = [&](double F) {
            double coeff = 2 * std::cos(2 * M_PI * F / 48000.0), s1 = 0, s2 = 0;
            for (int64_t k = 0; k < n; ++k) {
                double window = 0.5 - 0.5 * std::cos(2 * M_PI * k / (n - 1));
                double s = window * out[static_cast<size_t>(1000 + k) * 2] + coeff * s1 - s2;
                s2 = s1;
                s1 = s;
            }
            // Rounding can push the power slightly below zero when the tone is almost absent, and
            // the square root would then give NaN.
            return 4.0 / n * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2));
        };
        // Raising the rate from 32 kHz leaves an image at 32000 - f: 13000 Hz appears again at
        // 19000. For 1000 Hz the image is at 31000, above half the output rate, and the
        // measurement finds it folded to 17000.
        double a = amplitude(f), image = amplitude(32000 - f);
        double gain = 20 * std::log10(a / 16000.0);
        // The floor on the image avoids dividing by zero when nothing of it is left.
        double rejection = 20 * std::log10(a / std::max(image, 1e-9));
        if ((f <= 13000 && std::fabs(gain) > 0.2) || (f < 15500 && rejection < 80)) passed = false;
        char line[160];
        std::snprintf(line, sizeof line, "  %7.0f Hz: gain %+.2f dB, image at %5.0f Hz %.1f dB below", f, gain, 32000 - f,
                      rejection);
        lines.push_back(line);
    }
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return {text, passed};
}

}  // namespace vantile::snes
