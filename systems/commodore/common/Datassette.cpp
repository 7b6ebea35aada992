/*
 * Turns a tape file into a list of pulse lengths and keeps the playing position within it. make()
 * picks the decoder from the file's leading tag; audio, whether WAV or headerless, ends up in
 * pulsesFromSamples(). startPulse() sets up the pulse at `position`, and clocking then counts
 * `remaining` down, raising the level at `half` for full waves. `pulses` and `halfWaves` must be
 * settled before startPulse() runs, and load() checks a state against both.
 */
#include "systems/commodore/common/Datassette.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "emukit/ROMLoader.hpp"

namespace vantile::cbm {

namespace {

uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
bool tagAt(std::span<const uint8_t> b, size_t at, const char* tag) {
    size_t n = std::strlen(tag);
    return b.size() >= at + n && std::memcmp(b.data() + at, tag, n) == 0;
}

}  // namespace

std::vector<int32_t> Datassette::pulsesFromSamples(const std::vector<int32_t>& raw, double rate, double clock) {
    if (raw.size() <= 1000 || rate <= 0) return {};
    std::vector<int64_t> s(raw.begin(), raw.end());
    // Averages three neighbouring samples against noise, reading from `raw` so that smoothed
    // values don't feed into later ones.
    for (size_t i = 2; i < raw.size(); ++i)
        s[i] = (static_cast<int64_t>(raw[i]) + raw[i - 1] + raw[i - 2]) / 3;
    int64_t r = static_cast<int64_t>(rate);
    // The weight makes the running averages follow about a fiftieth of a second: 1/882 at 44100
    // Hz. The fixed 1/8 for low rates also avoids a zero divisor below 50 Hz.
    double w = r < 450 ? 1.0 / 8.0 : 1.0 / static_cast<double>(r / 50);
    double m = 0, a = 1000;
    bool above = s[0] > 0;
    bool started = false;
    double previous = 0;
    std::vector<int32_t> out;
    for (size_t i = 0; i < s.size(); ++i) {
        double x = static_cast<double>(s[i]);
        m += w * (x - m);
        a += w * (std::fabs(x - m) - a);
        // `m` tracks the signal's centre and `a` its mean distance from it. A quarter of that
        // distance, at least 64, is the margin a swing must pass, so ripple around the centre
        // makes no pulses.
        double h = std::max(a / 4, 64.0);
        if (!above) {
            if (x > m + h) above = true;
            continue;
        }
        if (!(x < m - h)) continue;
        above = false;
        if (i == 0) continue;  // no previous sample to interpolate from
        double p = static_cast<double>(s[i - 1]);
        // Places the crossing between the two samples: from 300 to -100 around a centre of 0 gives
        // f = 0.75. The clamp covers a previous sample already below the centre.
        double f = p == x ? 0.0 : std::clamp((p - m) / (p - x), 0.0, 1.0);
        double at = static_cast<double>(i - 1) + f;
        // A pulse spans two falling crossings, so the first one just sets the starting point. At
        // 985248 Hz, 44 samples of a 44100 Hz recording make 983 cycles.
        if (started) {
            double cycles = (at - previous) * clock / rate;
            int64_t len = static_cast<int64_t>(cycles);
            if (len <= 8) len = 8;
            out.push_back(static_cast<int32_t>(std::min<int64_t>(len, INT32_MAX)));
        }
        started = true;
        previous = at;
    }
    return out;
}

std::vector<int32_t> Datassette::pulsesFromWAV(std::span<const uint8_t> f, double clock) {
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    std::span<const uint8_t> data;
    bool haveData = false;
    size_t at = 12;
    while (at + 8 <= f.size()) {
        uint32_t size = le32(f, at + 4);
        size_t start = at + 8;
        size_t avail = std::min<size_t>(size, f.size() - start);
        if (tagAt(f, at, "fmt ") && avail >= 16) {
            if (le16(f, start) != 1) return {};
            channels = le16(f, start + 2);
            rate = le32(f, start + 4);
            bits = le16(f, start + 14);
            haveFormat = true;
        } else if (tagAt(f, at, "data") && !haveData) {
            data = f.subspan(start, avail);
            haveData = true;
        }
        // Chunks are padded to an even length. The sum is 64-bit so that a huge size field can't
        // wrap `at` backwards and loop.
        uint64_t next = static_cast<uint64_t>(start) + size + (size & 1);
        if (next >= f.size()) break;
        at = static_cast<size_t>(next);
    }
    if (!haveFormat || !haveData || rate == 0 || channels == 0 || (bits != 8 && bits != 16)) return {};
    size_t frame = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
    std::vector<int32_t> samples;
    samples.reserve(data.size() / frame);
    for (size_t i = 0; i + frame <= data.size(); i += frame) {
        // Takes the first channel of each frame. Unsigned 8-bit samples are centred and widened to
        // the 16-bit scale: 128 becomes 0, 255 becomes 32512.
        int32_t v = bits == 8 ? 256 * data[i] - 32768 : static_cast<int16_t>(le16(data, i));
        samples.push_back(-v);
    }
    return pulsesFromSamples(samples, rate, clock);
}

std::unique_ptr<Datassette> Datassette::make(std::span<const uint8_t> f, double wavClock) {
    // Also covers the reads of bytes 12 to 14 and the 20-byte header below.
    if (f.size() < 20) return nullptr;
    auto deck = std::make_unique<Datassette>();
    if (f.size() >= 45 && tagAt(f, 0, "RIFF") && tagAt(f, 8, "WAVE")) {
        deck->pulses = pulsesFromWAV(f, wavClock);
    } else if (tagAt(f, 0, "C64-TAPE-RAW") || tagAt(f, 0, "C16-TAPE-RAW")) {
        int version = f[12];
        deck->halfWaves = version == 2;
        deck->machine = f[13];
        deck->videoStandard = f[14];
        for (size_t i = 20; i < f.size();) {
            uint8_t b = f[i++];
            if (b != 0) {
                deck->pulses.push_back(b * 8);
            } else if (version == 0) {
                deck->pulses.push_back(2048);
            } else {
                // A zero byte introduces a three-byte length in cycles, low byte first: 00 10 20
                // 00 is 8208. A length cut off by the end of the file is dropped.
                if (f.size() - i < 3) break;
                int32_t n = f[i] | (f[i + 1] << 8) | (f[i + 2] << 16);
                i += 3;
                deck->pulses.push_back(n <= 8 ? 8 : n);
            }
        }
    } else {
        // The loader judges a tape's start by the same rule before reading the rest.
        if (f.size() <= 100000 || !ROMLoader::centredSamples(f)) return nullptr;
        std::vector<int32_t> samples(f.size());
        // The same scaling and inversion as for 8-bit WAV samples.
        for (size_t i = 0; i < f.size(); ++i) samples[i] = 32768 - 256 * f[i];
        deck->pulses = pulsesFromSamples(samples, 44100, wavClock);
    }
    if (deck->pulses.empty()) return nullptr;
    deck->position = 0;
    // `edge` is still the empty default here, so a level change at this point reaches no listener.
    deck->startPulse();
    return deck;
}

void Datassette::startPulse() {
    if (position >= static_cast<int64_t>(pulses.size())) {
        remaining = 0;
        return;
    }
    int32_t p = pulses[static_cast<size_t>(position)];
    remaining = p;
    if (!halfWaves) {
        // A full wave is low first and high for its last `half` cycles: a pulse of 9 is low for 5
        // and high for 4.
        half = p / 2;
        if (level) {
            level = false;
            edge(false);
        }
    } else {
        // A pulse counted down from its length ends at 0 before it could reach -1, so the level
        // holds throughout. It follows the parity of `position`, which keeps it right after a
        // rewind too.
        half = -1;
        bool want = (position & 1) != 0;
        if (want != level) {
            level = want;
            edge(want);
        }
    }
}

// Decodes from the pulse list alone, leaving the playing position untouched. It first looks for a
// leader, 201 pulses in a row within a fifth of `ref`, then measures the data pulses against that
// length.
std::optional<Datassette::Header> Datassette::firstHeader() const {
    const int64_t count = static_cast<int64_t>(pulses.size());
    int64_t ref = 0, run = 0, leaderEnd = -1;
    for (int64_t i = 0; i < std::min<int64_t>(count, 200000); ++i) {
        int64_t p = pulses[static_cast<size_t>(i)];
        if (i > 0 && std::llabs(p - ref) <= ref / 5) {
            if (++run > 200) {
                leaderEnd = i;
                break;
            }
        } else {
            ref = p;
            run = 0;
        }
    }
    if (leaderEnd < 0 || ref <= 0) return std::nullopt;
    const int64_t last = std::min(count, leaderEnd + 200000);
    // With a leader pulse of 384, lengths below 460.8 are short, below 633.6 medium and below
    // 998.4 long.
    auto kind = [&](int64_t i) {  // 0 short, 1 medium, 2 long, 3 other
        double p = pulses[static_cast<size_t>(i)], r = static_cast<double>(ref);
        if (p < 1.2 * r) return 0;
        if (p < 1.65 * r) return 1;
        if (p < 2.6 * r) return 2;
        return 3;
    };
    std::vector<uint8_t> bytes;
    int64_t i = leaderEnd;
    while (i + 1 < last && bytes.size() < 30) {
        // A long and a medium pulse mark the start of a byte; nine pulse pairs follow, eight data
        // bits from the lowest up and one more that doesn't enter the value.
        if (!(kind(i) == 2 && kind(i + 1) == 1)) {
            ++i;
            continue;
        }
        int64_t marker = i;
        int64_t j = i + 2;
        int value = 0;
        bool error = false;
        for (int bit = 0; bit < 9; ++bit, j += 2) {
            if (j + 1 >= last) {
                error = true;
                break;
            }
            int a = kind(j), b = kind(j + 1);
            int v;
            if (a == 0 && b == 1) v = 0;
            else if (a == 1 && b == 0) v = 1;
            else {
                error = true;
                break;
            }
            if (bit < 8) value |= v << bit;
        }
        if (error) {
            // A broken byte discards what was gathered, and the search resumes at the failing
            // pair, which may itself be a marker.
            bytes.clear();
            i = j;
            if (j + 1 >= last) break;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        // Gathering begins at a 0x89 byte; anything before it is thrown away.
        if (bytes.size() == 1 && bytes[0] != 0x89) bytes.clear();
        i = marker + 20;
    }
    // Nine leading bytes are skipped, then type, start and end take five, hence 14. The limit of
    // 30 leaves room for a 16-character name.
    if (bytes.size() < 14) return std::nullopt;
    std::vector<uint8_t> rest(bytes.begin() + 9, bytes.end());
    Header h;
    h.type = rest[0];
    h.start = rest[1] | (rest[2] << 8);
    h.end = rest[3] | (rest[4] << 8);
    std::string name;
    for (size_t k = 5; k < rest.size() && k < 21; ++k)
        name.push_back((rest[k] >= 32 && rest[k] <= 126) ? static_cast<char>(rest[k]) : ' ');
    size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
    h.name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    return h;
}

void Datassette::save(StateWriter& w) const {
    w.boolean(motor);
    w.boolean(playing);
    w.boolean(level);
    w.integer(position);
    w.integer(remaining);
    w.integer(half);
}

// Reads the fields in the order save() writes them and assigns them after all checks pass. `edge`
// isn't called for the restored level.
void Datassette::load(StateReader& r) {
    bool m = r.boolean(), p = r.boolean(), l = r.boolean();
    int64_t pos = r.integer(), rem = r.integer(), hf = r.integer();
    if (r.failed()) return;
    const int64_t count = static_cast<int64_t>(pulses.size());
    bool ok = pos >= 0 && pos <= count;
    if (ok && pos < count) {
        int64_t len = pulses[static_cast<size_t>(pos)];
        // `half` follows from the pulse, so a state must agree with it: a full wave of 384 needs
        // 192.
        ok = rem >= 0 && rem <= len && hf == (halfWaves ? -1 : len / 2);
    } else if (ok) {
        // Past the last pulse `half` is a leftover of an earlier one, so just its range is
        // checked.
        ok = rem == 0 && hf >= -1 && hf <= INT32_MAX;
    }
    if (!ok) {
        r.fail();
        return;
    }
    motor = m;
    playing = p;
    level = l;
    position = pos;
    remaining = rem;
    half = hf;
}

}  // namespace vantile::cbm
