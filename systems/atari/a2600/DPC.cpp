/*
 * Models the DPC chip: eight data fetchers that step through 2K of graphics, a random number
 * generator, and three fetchers that can double as music voices. Reads and writes arrive as
 * offsets within the first 128 bytes of the window, with bits 0-2 naming the fetcher and the
 * higher bits the function. Music isn't clocked continuously; updateMusic catches up from the
 * cycle counter when the sound is read or a voice's mode is written.
 */
#include "systems/atari/a2600/DPC.hpp"

#include <cmath>

namespace vantile::atari2600 {

DPC::DPC(const std::vector<uint8_t>& image, double cpuClock, double oscillator)
    : oscillatorRatio(oscillator / cpuClock) {
    for (size_t i = 0; i < 2048; ++i) display[i] = 8192 + i < image.size() ? image[8192 + i] : 0;
}

void DPC::reset() {
    top.fill(0);
    bottom.fill(0);
    counter.fill(0);
    flag.fill(0);
    musicMode.fill(false);
    random = 1;
    lastCycle = cycleCounter();
    fractionalClocks = 0;
}

void DPC::updateMusic() {
    uint64_t now = cycleCounter();
    // Turns processor cycles into oscillator clocks and carries the remainder, so short gaps add
    // up even when the early return below is taken. The cycle counter must not run behind
    // lastCycle, as the unsigned difference would wrap.
    double x = oscillatorRatio * static_cast<double>(now - lastCycle) + fractionalClocks;
    int64_t n = static_cast<int64_t>(x);
    lastCycle = now;
    fractionalClocks = x - static_cast<double>(n);
    if (n < 1) return;
    for (int k = 0; k < 3; ++k) {
        if (!musicMode[k]) continue;
        int i = 5 + k;
        int64_t t = top[i], c;
        if (t == 0) {
            c = 0;
            flag[i] = 0;
        } else {
            // Counts down modulo top + 1: with top 9, a counter at 3 and 25 clocks, 3 - 5 = -2
            // becomes 8. With bottom 4 the flag is then on.
            c = (counter[i] & 0xFF) - (n % (t + 1));
            if (c < 0) c += t + 1;
            if (c > bottom[i]) {
                if (c <= t) flag[i] = 0xFF;
            } else {
                flag[i] = 0;
            }
        }
        counter[i] = (counter[i] & 0x700) | c;
    }
}

uint8_t DPC::read(int offset, uint8_t bus) {
    int i = offset & 7, f = offset >> 3;
    if (offset < 4) {
        uint8_t v = random;
        int fb = ((random >> 7) ^ (random >> 5) ^ (random >> 4) ^ (random >> 3)) & 1;
        // Shifts in the feedback bit and inverts it. From the reset value 1 the reads give 1, 3,
        // 7, 15, 30; 0xFF would map to itself.
        random = static_cast<uint8_t>(((random << 1) | fb) ^ 1);
        return v;
    }
    if (offset < 8) {
        updateMusic();
        int index = (musicMode[0] && flag[5] ? 1 : 0) + (musicMode[1] && flag[6] ? 2 : 0) +
                    (musicMode[2] && flag[7] ? 4 : 0);
        static constexpr uint8_t amplitude[8] = {0, 4, 5, 9, 6, 10, 11, 15};
        return amplitude[index];
    }
    if (offset >= 0x40) return bus;
    // The counter runs down while the data is read upwards: 0x7FF addresses display[0] and 0x7FE
    // display[1].
    uint8_t d = display[(~counter[i]) & 0x7FF];
    uint8_t low = static_cast<uint8_t>(counter[i] & 0xFF);
    // The flag changes before it masks the data: with top 0x10 and bottom 0x08, the eight reads
    // from 0x10 down to 0x09 show.
    if (top[i] == low) flag[i] = 0xFF;
    else if (bottom[i] == low) flag[i] = 0;
    uint8_t result = 0;
    switch (f) {
    case 1: result = d; break;
    case 2: result = d & flag[i]; break;
    case 3: result = static_cast<uint8_t>(((d << 4) | (d >> 4)) & flag[i]); break;
    case 4: {
        uint8_t rev = 0;
        for (int b = 0; b < 8; ++b)
            if (d & (1 << b)) rev |= static_cast<uint8_t>(0x80 >> b);
        result = rev & flag[i];
        break;
    }
    case 5: result = (d >> 1) & flag[i]; break;
    case 6: result = static_cast<uint8_t>((d << 1) & flag[i]); break;
    default: result = flag[i]; break;
    }
    // Voices in music mode are moved only by updateMusic, so reading them must not step them.
    if (!(i >= 5 && musicMode[i - 5])) counter[i] = (counter[i] - 1) & 0x7FF;
    return result;
}

void DPC::write(int offset, uint8_t value) {
    int i = offset & 7, f = offset >> 3;
    switch (f) {
    case 8:
        top[i] = value;
        flag[i] = 0;
        break;
    case 9: bottom[i] = value; break;
    case 10:
        counter[i] = (counter[i] & 0x700) | ((i >= 5 && musicMode[i - 5]) ? top[i] : value);
        break;
    case 11:
        counter[i] = (counter[i] & 0xFF) | ((value & 7) << 8);
        if (i >= 5) {
            // Settles the elapsed clocks under the old mode; otherwise a voice just switched on
            // would also be charged for the time before.
            updateMusic();
            musicMode[i - 5] = value & 0x10;
        }
        break;
    case 14: random = 1; break;
    default: break;
    }
}

void DPC::saveState(StateWriter& w) const {
    w.array(std::vector<uint8_t>(top.begin(), top.end()));
    w.array(std::vector<uint8_t>(bottom.begin(), bottom.end()));
    w.array(std::vector<int64_t>(counter.begin(), counter.end()));
    w.array(std::vector<uint8_t>(flag.begin(), flag.end()));
    w.array(std::vector<bool>(musicMode.begin(), musicMode.end()));
    w.u8(random);
    w.u64(lastCycle);
    w.f64(fractionalClocks);
}

void DPC::loadState(StateReader& r) {
    auto t = r.array<uint8_t>();
    auto b = r.array<uint8_t>();
    auto c = r.array<int64_t>();
    auto f = r.array<uint8_t>();
    auto m = r.boolArray();
    uint8_t rnd = r.u8();
    uint64_t lc = r.u64();
    double fc = r.f64Within(0.0, std::nextafter(1.0, 0.0));
    // Sizes are checked before the arrays are indexed, and nothing is assigned until every check
    // has passed.
    if (t.size() != 8 || b.size() != 8 || c.size() != 8 || f.size() != 8 || m.size() != 3) r.fail();
    for (int64_t v : c)
        if (v < 0 || v > 0x7FF) r.fail();
    if (r.failed()) return;
    for (int k = 0; k < 8; ++k) {
        top[k] = t[k];
        bottom[k] = b[k];
        counter[k] = c[k];
        flag[k] = f[k];
    }
    for (int k = 0; k < 3; ++k) musicMode[k] = m[k];
    random = rnd;
    lastCycle = lc;
    fractionalClocks = fc;
}

}  // namespace vantile::atari2600
