/*
 * Plays the channels as one sum and sends only its changes to the buffer. countdown holds the
 * clocks left to a channel's next sample, and time is the clock up to which all of them have run.
 * Register accesses first call catchUp for their own clock, so the time before a write is played
 * with the old values. The write then calls emit, which sends the difference from level, the last
 * output sent.
 */
#include "systems/msx/SCC.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantile::msx {

namespace {
const float sampleScale = std::bit_cast<float>(0x38BAC711u);  // 8.90625e-5
}

SCC::SCC(BlipBuffer& audio) : audio_(&audio) { reset(); }

void SCC::reset() {
    for (auto& table : wave) table.fill(0);
    period.fill(0);
    volume.fill(0);
    // At least 1, because catchUp moves forward by the smallest audible countdown and a 0 would
    // not advance time.
    countdown.fill(1);
    position.fill(0);
    enable = 0;
    time = 0;
    level = 0;
}

float SCC::output() const {
    int sum = 0;
    for (size_t ch = 0; ch < 5; ++ch) {
        // catchUp picks the channels to follow with the same test, so the two must change together
        // or audible steps would be missed.
        if (!(enable & (1 << ch)) || period[ch] < 9) continue;
        const auto& table = wave[std::min<size_t>(ch, 3)];
        sum += static_cast<int>(volume[ch]) * table[static_cast<size_t>(position[ch])];
    }
    return static_cast<float>(sum) * sampleScale;
}

void SCC::emit(int64_t at) {
    float now = output();
    if (now != level) {
        audio_->addDelta(at, now - level);
        level = now;
    }
}

// Channels step independently, so each one is advanced arithmetically; only the steps
// of channels that can be heard are visited one by one, since only they move the output.
void SCC::catchUp(int64_t to) {
    auto advanceAll = [&](int64_t clocks) {
        for (size_t ch = 0; ch < 5; ++ch) {
            int64_t& c = countdown[ch];
            if (c > clocks) {
                c -= clocks;
                continue;
            }
            int64_t length = period[ch] + 1;
            // With period 9, countdown 3 and 25 clocks, samples change at 3, 13 and 23: steps is 1
            // + 22 / 10 = 3, and the new countdown is 3 - 25 + 30 = 8.
            int64_t steps = 1 + (clocks - c) / length;
            position[ch] = (position[ch] + steps) & 31;
            c = c - clocks + steps * length;
        }
    };
    for (;;) {
        int64_t step = -1;
        for (size_t ch = 0; ch < 5; ++ch)
            if ((enable & (1 << ch)) && period[ch] >= 9 && (step < 0 || countdown[ch] < step)) step = countdown[ch];
        if (step < 0 || time + step > to) break;
        advanceAll(step);
        time += step;
        emit(time);
    }
    // No audible channel changes its sample in this rest, so nothing is emitted, but silent
    // channels advance too and keep their phase. A target at or before time changes nothing.
    if (to - time >= 1) {
        advanceAll(to - time);
        time = to;
    }
}

uint8_t SCC::read(int offset, int64_t at) {
    catchUp(at);
    offset &= 0xFF;
    if (offset < 0x80) return static_cast<uint8_t>(wave[static_cast<size_t>(offset >> 5)][static_cast<size_t>(offset & 31)]);
    if (offset >= 0xA0 && offset < 0xC0) return static_cast<uint8_t>(wave[3][static_cast<size_t>(offset & 31)]);
    return 0xFF;
}

void SCC::write(int offset, uint8_t value, int64_t at) {
    catchUp(at);
    offset &= 0xFF;
    if (offset < 0x80) {
        wave[static_cast<size_t>(offset >> 5)][static_cast<size_t>(offset & 31)] = static_cast<int8_t>(value);
    } else if (offset < 0xA0) {
        int reg = offset & 0x0F;
        if (reg < 10) {
            auto ch = static_cast<size_t>(reg >> 1);
            // Writing 0x34 to register 2 and 0x12 to register 3 gives ch 1 the period 0x234. The
            // running countdown is not reloaded, so the new period counts from the next sample on.
            if (reg & 1) period[ch] = (period[ch] & 0xFF) | (value & 0x0F) << 8;
            else period[ch] = (period[ch] & 0xF00) | value;
        } else if (reg < 15) {
            volume[static_cast<size_t>(reg - 10)] = value & 0x0F;
        } else {
            enable = value & 0x1F;
        }
    } else {
        // Writes from 0xA0 up are dropped, although read shows the last table at 0xA0 to 0xBF.
        return;
    }
    emit(at);
}

void SCC::save(StateWriter& w) const {
    for (const auto& table : wave) w.raw(table.data(), table.size());
    for (size_t ch = 0; ch < 5; ++ch) {
        // The four fields are interleaved per channel, and load reads them in this order.
        w.integer(period[ch]);
        w.integer(volume[ch]);
        w.integer(countdown[ch]);
        w.integer(position[ch]);
    }
    w.u8(enable);
    w.integer(time);
    w.f32(level);
}

void SCC::load(StateReader& r) {
    std::array<std::array<int8_t, 32>, 4> tables{};
    for (auto& table : tables) r.raw(table.data(), 32);
    std::array<int64_t, 5> p{}, v{}, c{}, pos{};
    for (size_t ch = 0; ch < 5; ++ch) {
        p[ch] = r.integer();
        v[ch] = r.integer();
        c[ch] = r.integer();
        pos[ch] = r.integer();
        // Out-of-range values would index past the tables or stall the catch-up loop.
        if (p[ch] < 0 || p[ch] > 4095 || v[ch] < 0 || v[ch] > 15 || c[ch] < 1 || c[ch] > 4096 || pos[ch] < 0 ||
            pos[ch] > 31)
            r.fail();
    }
    uint8_t en = r.u8();
    int64_t t = r.integer();
    const float l = r.f32Within(-1.0f, 1.0f);  // five voices of 15 times 128 reach 0.86
    if (t < 0 || t > maxFrameClocks) r.fail();
    if (r.failed()) return;
    wave = tables;
    period = p;
    volume = v;
    countdown = c;
    position = pos;
    enable = en & 0x1F;
    time = t;
    level = l;
}

}  // namespace vantile::msx
