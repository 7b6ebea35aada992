/*
 * Brings two timers, the FM engine and a 4-bit ADPCM decoder up to a given machine clock and mixes
 * the result into left and right. Calls that change how the sound goes on, such as writeData or
 * setPan, run advance to their own time first, so frames already due are made with the old
 * settings. Timers count in FM clocks and ADPCM times in machine clocks, so comparisons need the
 * factor 2 / 5. reset and loadState set the state outright, without advancing.
 */
#include "systems/x68000/X68kSound.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::x68k {

namespace {
struct Tables {
    std::array<std::array<int16_t, 16>, 49> diff{};
    Tables() {
        for (int i = 0; i < 49; ++i) {
            const int s = static_cast<int>(std::floor(16.0 * std::pow(1.1, i)));
            for (int n = 0; n < 16; ++n) {
                // Bits 0 to 2 add a quarter, a half and the whole of s to a fixed eighth, and bit
                // 3 turns the sign. At step 0, s is 16, so nibble 7 gives 2 + 4 + 8 + 16 = 30 and
                // nibble 15 gives -30.
                const int m = s / 8 + ((n & 1) ? s / 4 : 0) + ((n & 2) ? s / 2 : 0) + ((n & 4) ? s : 0);
                diff[static_cast<size_t>(i)][static_cast<size_t>(n)] = static_cast<int16_t>(n < 8 ? m : -m);
            }
        }
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}
constexpr int moves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int64_t dividers[4] = {1024, 768, 512, 512};
}  // namespace

X68kSound::X68kSound() : fm_(copfm_opm_create()) { tables(); }
X68kSound::~X68kSound() { copfm_opm_destroy(fm_); }

// The half clock doubles the period: rate 0 takes 10 * 1024 / 8 = 1280 machine clocks, or 2560 at
// half.
int64_t X68kSound::period(int64_t r, bool half) { return (half ? 20 : 10) * dividers[r & 3] / 8; }

void X68kSound::updateLine() {
    const bool line = (flagA && (registers[0x14] & 0x04)) || (flagB && (registers[0x14] & 0x08));
    if (line == irqLine) return;
    irqLine = line;
    if (onIRQ) onIRQ(line);
}

void X68kSound::advanceTimers(int64_t clock) {
    const int64_t now = clock * 2 / 5;
    bool changed = false;
    if (now >= timerA) {
        const int64_t p = periodA();
        // Several expiries in one catch-up set the flag once. With timerA at 1000, p at 64 and now
        // at 1100 the next expiry is 1000 + 2 * 64 = 1128, past now. The period registers are read
        // only here and at a start, so a new value waits for the next expiry.
        timerA += ((now - timerA) / p + 1) * p;
        flagA = changed = true;
    }
    if (now >= timerB) {
        const int64_t p = periodB();
        timerB += ((now - timerB) / p + 1) * p;
        flagB = changed = true;
    }
    if (changed) updateLine();
}

void X68kSound::advanceADPCM(int64_t clock) {
    const auto& diff = tables().diff;
    while (clock >= std::min(nextSample, nextRequest)) {
        // At equal times the request goes first, so a byte handed over in the callback is there
        // for that sample. nextRequest moves on before the call, because a callback that comes
        // back in with this time would otherwise raise the same request again.
        if (nextRequest <= nextSample) {
            nextRequest += 2 * period();
            if (onADPCMRequest) onADPCMRequest();
            continue;
        }
        const int64_t t = nextSample;
        nextSample += period();
        previousOut = currentOut;
        previousAt = currentAt;
        currentAt = t;
        if (playing) {
            const int nibble = (dataIn >> nibbleShift) & 15;
            // The low nibble goes first: 0x5A decodes as 10, then 5.
            nibbleShift ^= 4;
            // The difference uses the step from before this nibble. From signal -2 and step 0,
            // nibble 7 gives signal 28 and step 8.
            signal = std::clamp<int64_t>(signal + diff[static_cast<size_t>(step)][static_cast<size_t>(nibble)], -512, 511);
            step = std::clamp<int64_t>(step + moves[nibble & 7], 0, 48);
            currentOut = static_cast<double>(signal * 16);
        } else {
            currentOut = 0;
        }
    }
}

void X68kSound::advance(int64_t clock) {
    advanceTimers(clock);
    const int64_t target = clock * 2 / 5 / 64;
    while (sampleIndex < target) {
        ++sampleIndex;
        // The decoder is brought to each FM sample's time first, so the sample lies
        // between its last two outputs (run to the end first, a long catch-up would
        // extrapolate every earlier sample far past the decoder's range).
        const int64_t at = sampleIndex * 160;
        advanceADPCM(at);
        int32_t l = 0, r = 0;
        copfm_opm_generate(fm_, &l, &r);
        double a = currentOut;
        if (currentAt > previousAt) {
            // The output trails by one ADPCM period: at currentAt itself f is 0 and previousOut is
            // heard, so no sample still to come is needed.
            const double f = std::clamp(static_cast<double>(at - currentAt) / static_cast<double>(currentAt - previousAt), 0.0, 1.0);
            a = previousOut + f * (currentOut - previousOut);
        }
        const double outL = l * 0.5 + ((pan & 1) ? 0.0 : a * 0.5);
        const double outR = r * 0.5 + ((pan & 2) ? 0.0 : a * 0.5);
        left.push_back(static_cast<int16_t>(std::clamp<long>(std::lround(outL), -32768, 32767)));
        right.push_back(static_cast<int16_t>(std::clamp<long>(std::lround(outR), -32768, 32767)));
    }
    advanceADPCM(clock);
}

void X68kSound::writeData(uint8_t value, int64_t clock) {
    advance(clock);
    const auto a = static_cast<size_t>(address & 255);
    const uint8_t old = registers[a];
    registers[a] = value;
    copfm_opm_write(fm_, static_cast<uint8_t>(a), value);
    if (a == 0x1B && ((old ^ value) & 0xC0)) {
        if (onCT) onCT(static_cast<uint8_t>(value >> 6));
    } else if (a == 0x14) {
        const int64_t now = clock * 2 / 5;
        if (value & 0x10) flagA = false;
        if (value & 0x20) flagB = false;
        // A running timer keeps its expiry when its load bit is written again; only a start from
        // never counts a full period from now.
        if (!(value & 0x01))
            timerA = never;
        else if (timerA == never)
            timerA = now + periodA();
        if (!(value & 0x02))
            timerB = never;
        else if (timerB == never)
            timerB = now + periodB();
        updateLine();
    }
}

void X68kSound::adpcmControl(uint8_t value, int64_t clock) {
    advance(clock);
    // Only 2 in the low bits starts; 3 stops as well. A start while playing is ignored, so the
    // decoder's signal and step carry on.
    if ((value & 3) == 2) {
        if (playing) return;
        playing = true;
        step = 0;
        nibbleShift = 0;
        signal = -2;
    } else {
        playing = false;
    }
}

void X68kSound::adpcmData(uint8_t value, int64_t clock) {
    advance(clock);
    dataIn = value;
    nibbleShift = 0;
}

void X68kSound::setPan(uint8_t value, int64_t clock) {
    advance(clock);
    pan = value & 3;
}

void X68kSound::setADPCM(int64_t newRate, bool newClockHalf, int64_t clock) {
    advance(clock);
    newRate &= 3;
    if (newRate == rate && newClockHalf == clockHalf) return;
    // The time left to the request is scaled to the new period: 1000 clocks left at rate 0 become
    // 2 * 640 * 1000 / 2560 = 500 at rate 2. period() must be read before rate and clockHalf
    // change.
    const int64_t oldRequest = 2 * period();
    const int64_t pNew = period(newRate, newClockHalf);
    const int64_t remaining = nextRequest == never ? oldRequest : nextRequest - clock;
    nextRequest = clock + std::max<int64_t>(2 * pNew * remaining / oldRequest, 1);
    nextSample = std::min(clock + pNew, nextSample);
    rate = newRate;
    clockHalf = newClockHalf;
}

void X68kSound::reset(int64_t clock) {
    copfm_opm_reset(fm_);
    registers.fill(0);
    address = 0;
    timerA = timerB = never;
    flagA = flagB = false;
    if (irqLine) {
        irqLine = false;
        if (onIRQ) onIRQ(false);
    }
    playing = false;
    dataIn = 0;
    nibbleShift = 0;
    signal = -2;
    step = 0;
    clockHalf = false;
    rate = 0;
    pan = 0;
    nextSample = clock + 1280;
    nextRequest = clock + 2560;
    previousOut = currentOut = 0;
    currentAt = previousAt = clock;
    sampleIndex = clock / 160;
}

int64_t X68kSound::nextEvent() const {
    int64_t t = nextRequest;
    const int64_t timer = std::min(timerA, timerB);
    // Rounded up so that converting back reaches the expiry: FM clock 3 is 7.5 machine clocks, and
    // 8 * 2 / 5 is 3 where 7 would give 2. The test for never keeps the product from overflowing.
    if (timer != never) t = std::min(t, (timer * 5 + 1) / 2);
    return t;
}

void X68kSound::saveState(StateWriter& w) const {
    std::vector<uint8_t> blob(copfm_opm_save(fm_, nullptr, 0));
    copfm_opm_save(fm_, blob.data(), blob.size());
    w.bytes(blob);
    w.integer(sampleIndex);
    w.bytes(std::span<const uint8_t>(registers));
    w.integer(address);
    w.integer(timerA);
    w.integer(timerB);
    for (bool b : {flagA, flagB, irqLine, playing}) w.boolean(b);
    w.u8(dataIn);
    w.integer(nibbleShift);
    w.integer(signal);
    w.integer(step);
    w.boolean(clockHalf);
    w.integer(rate);
    w.u8(pan);
    w.integer(nextSample);
    w.integer(nextRequest);
    w.f64(previousOut);
    w.f64(currentOut);
    w.integer(currentAt);
    w.integer(previousAt);
}

void X68kSound::loadState(StateReader& r, int64_t clock) {
    const auto blob = r.bytes();
    const int64_t index = r.integer();
    const auto regs = r.bytes();
    const int64_t addr = r.integer(), tA = r.integer(), tB = r.integer();
    const bool fA = r.boolean(), fB = r.boolean(), line = r.boolean(), play = r.boolean();
    const uint8_t data = r.u8();
    const int64_t shift = r.integer(), sig = r.integer(), st = r.integer();
    const bool half = r.boolean();
    const int64_t rt = r.integer();
    const uint8_t p = r.u8();
    const int64_t nS = r.integer(), nR = r.integer();
    const double pOut = r.f64Within(-8192, 8192), cOut = r.f64Within(-8192, 8192);
    const int64_t cAt = r.integer(), pAt = r.integer();
    if (!r.ok()) return;
    auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    auto out = [](double v) { return std::isfinite(v) && std::fabs(v) <= 8192; };
    constexpr int64_t span = int64_t{1} << 60;
    // A model brought to `clock` holds its ADPCM times within a few periods of it and
    // its timers within a period of the FM clock; far ones would stall or never fire.
    constexpr int64_t window = 1'000'000, timerWindow = 4 * 262144;
    const int64_t now = clock * 2 / 5;
    const bool good = in(clock, 0, span) && regs.size() == 256 && in(addr, 0, 255) && in(index, clock / 160 - 62500, clock / 160 + 1) &&
                      (tA == never || in(tA, now - timerWindow, now + timerWindow)) &&
                      (tB == never || in(tB, now - timerWindow, now + timerWindow)) && (shift == 0 || shift == 4) &&
                      in(sig, -512, 511) && in(st, 0, 48) && in(rt, 0, 3) && p <= 3 &&
                      in(nS, clock - window, clock + window) && (nR == never || in(nR, clock - window, clock + window)) &&
                      out(pOut) && out(cOut) && in(cAt, clock - window, clock + window) && in(pAt, cAt - window, cAt);
    // The FM engine is loaded last, once the other checks hold, because from there on the model
    // changes.
    if (!good || !copfm_opm_load(fm_, blob.data(), blob.size())) {
        r.fail();
        return;
    }
    sampleIndex = index;
    std::copy(regs.begin(), regs.end(), registers.begin());
    address = addr;
    timerA = tA;
    timerB = tB;
    flagA = fA, flagB = fB, irqLine = line, playing = play;
    dataIn = data;
    nibbleShift = shift, signal = sig, step = st;
    clockHalf = half;
    rate = rt;
    pan = p;
    nextSample = nS, nextRequest = nR;
    previousOut = pOut, currentOut = cOut;
    currentAt = cAt, previousAt = pAt;
    left.clear();
    right.clear();
}

}  // namespace vantile::x68k
