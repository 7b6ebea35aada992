#include "systems/cdi/CDiSound.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "emukit/Coverage.hpp"

namespace vantile::cdi {

namespace {
bool knownRate(int64_t rate) { return rate == 18900 || rate == 37800 || rate == 44100; }

// A pair as one little-endian word: left in the low half.
uint32_t pairWord(int16_t left, int16_t right) { return uint32_t(uint16_t(left)) | uint32_t(uint16_t(right)) << 16; }

// The queue's `count` pairs from `from` on (around the ring) as little-endian left, right
// words, and back into the ring's start.
VANTILE_NO_COVERAGE void packPairs(const int16_t* left, const int16_t* right, int64_t from, int64_t count,
                                   uint8_t* into) {
    // Up to the ring's end, then from its start.
    const int64_t first = std::min(count, CDiSound::slots - from);
    for (int64_t part = 0, at = from, n = first; part < 2; ++part, at = 0, n = count - first)
        for (int64_t i = 0; i < n; ++i, into += 4) {
            const uint32_t word = pairWord(left[at + i], right[at + i]);
            const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
            std::memcpy(into, bytes, 4);
        }
}

VANTILE_NO_COVERAGE void unpackPairs(const uint8_t* from, int64_t count, int16_t* left, int16_t* right) {
    for (int64_t i = 0; i < count; ++i, from += 4) {
        uint8_t b[4];
        std::memcpy(b, from, 4);
        left[i] = int16_t(uint16_t(b[0] | b[1] << 8));
        right[i] = int16_t(uint16_t(b[2] | b[3] << 8));
    }
}
}  // namespace

PCMResampler& CDiSound::resampler(int64_t r) {
    auto& slot = resamplers_[r];
    if (!slot) slot = std::make_unique<PCMResampler>(double(r), 48000.0, 4096);
    return *slot;
}

void CDiSound::advance(int64_t t) {
    if (t <= lastTime) return;
    owed += rate * (t - lastTime);
    lastTime = t;
    PCMResampler& r = resampler(rate);
    while (owed >= clock) {
        owed -= clock;
        if (readIndex == writeIndex) {
            r.push(0.0f, 0.0f);
            continue;
        }
        const int16_t l = left[size_t(readIndex)], rr = right[size_t(readIndex)];
        readIndex = (readIndex + 1) % slots;
        if (volumeOn) r.push(float(l) / 32767.0f, float(rr) / 32767.0f);
        else r.push(0.0f, 0.0f);
    }
}

void CDiSound::play(const int16_t* l, const int16_t* r, int count, int64_t newRate, int64_t time, AudioAccumulator& drainTo) {
    advance(time);
    if (newRate != rate) {
        PCMResampler& old = resampler(rate);
        old.drain(drainTo);
        old.clear();
        rate = newRate;
        owed = 0;
    }
    volumeOn = true;
    for (int i = 0; i < count; ++i) {
        const int64_t next = (writeIndex + 1) % slots;
        if (next == readIndex) break;  // full: the rest of the block is dropped
        left[size_t(writeIndex)] = l[i];
        right[size_t(writeIndex)] = r[i];
        writeIndex = next;
    }
}

void CDiSound::setVolume(bool on, int64_t time) {
    advance(time);
    volumeOn = on;
}

void CDiSound::endFrame(int64_t time, AudioAccumulator& into) {
    advance(time);
    resampler(rate).drain(into);
}

void CDiSound::clear() {
    readIndex = writeIndex = 0;
    lastTime = owed = 0;
    for (auto& [r, resampler] : resamplers_) resampler->clear();
}

void CDiSound::save(StateWriter& w) const {
    w.integer(rate);
    w.boolean(volumeOn);
    w.integer(lastTime);
    w.integer(owed);
    const int64_t q = queued();
    w.integer(q);
    // The pairs in one block: a field each is most of a save under the sanitizers.
    w.place(size_t(q) * 4, [this, q](uint8_t* into) { packPairs(left.data(), right.data(), readIndex, q, into); });
    const auto it = resamplers_.find(rate);
    if (it != resamplers_.end()) {
        it->second->save(w);
    } else {
        PCMResampler fresh(double(rate), 48000.0, 4096);
        fresh.save(w);
    }
}

bool CDiSound::load(StateReader& r, int64_t now) {
    const int64_t newRate = r.integer();
    const bool newVolume = r.boolean();
    const int64_t newLast = r.integer();
    const int64_t newOwed = r.integer();
    const int64_t q = std::clamp<int64_t>(r.integer(), 0, slots - 1);
    // A time far behind the machine's would owe billions of samples at the next frame.
    if (!r.ok() || !knownRate(newRate) || newOwed < 0 || newOwed >= clock || newLast < 0 || newLast > now ||
        now - newLast > maxLag || r.remaining() < q * 4) {
        r.fail();
        return false;
    }
    // Taken in once all has read well.
    const uint8_t* pairs = r.view(q * 4);
    // Read into the rate's own resampler (its filter table is costly to build, so each
    // rate's is built once); a refused record leaves it as it was.
    PCMResampler& loaded = resampler(newRate);
    loaded.load(r);
    if (!r.ok()) return false;
    rate = newRate;
    volumeOn = newVolume;
    lastTime = newLast;
    owed = newOwed;
    readIndex = 0;
    writeIndex = q;
    unpackPairs(pairs, q, left.data(), right.data());
    for (auto& [k, resampler] : resamplers_)
        if (k != rate) resampler->clear();
    return true;
}

void CDiSound::mix(AudioAccumulator& cd, AudioAccumulator& cartridge, AudioAccumulator& out) {
    const int64_t n = std::min<int64_t>({cd.availableFrames(), cartridge.availableFrames(), 4096});
    if (n < 1) return;
    static thread_local std::vector<int16_t> a, b;
    a.resize(size_t(n) * 2);
    b.resize(size_t(n) * 2);
    cd.read(a.data(), n);
    cartridge.read(b.data(), n);
    for (int64_t i = 0; i < n; ++i) {
        const int l = std::clamp(a[size_t(2 * i)] + b[size_t(2 * i)], -32768, 32767);
        const int r = std::clamp(a[size_t(2 * i + 1)] + b[size_t(2 * i + 1)], -32768, 32767);
        out.push(int16_t(l), int16_t(r));
    }
}

}  // namespace vantile::cdi
