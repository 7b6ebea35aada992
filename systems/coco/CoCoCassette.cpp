#include "systems/coco/CoCoCassette.hpp"

#include "emukit/Coverage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::coco {

namespace {

constexpr int8_t kSine[16] = {0, 48, 89, 117, 127, 117, 89, 48, 0, -48, -89, -117, -127, -117, -89, -48};

bool envPresent(const char* name) { return std::getenv(name) != nullptr; }
bool casLog() {
    static const bool on = envPresent("COCO_CASLOG");
    return on;
}
bool plainTape() {
    static const bool on = envPresent("COCO_PLAINTAPE");
    return on;
}

int64_t sampleAt(double t) { return static_cast<int64_t>(std::floor(t * CoCoCassette::sampleRate + 0.5)); }

// The leader byte 0x55 at exactly 40 samples a 1 bit and 80 a 0 bit.
const std::vector<int8_t>& leaderByte() {
    static const std::vector<int8_t> wave = [] {
        std::vector<int8_t> w;
        for (int bit = 0; bit < 8; ++bit) {
            int n = ((0x55 >> bit) & 1) ? 40 : 80;
            for (int k = 0; k < n; ++k) w.push_back(kSine[16 * k / n]);
        }
        return w;
    }();
    return wave;
}

}  // namespace

std::optional<std::pair<std::vector<uint8_t>, int>> CoCoCassette::nextBlock(const std::vector<uint8_t>& bytes,
                                                                            size_t& pos, size_t limit) {
    if (pos >= limit) return std::nullopt;
    uint32_t window = 0;  // the newest bit in bit 7
    int sync = 0;
    bool synced = false;
    int bitsSinceSync = 0;
    std::vector<uint8_t> block;
    size_t need = 0;  // bytes of the block still to come once its length is known
    for (size_t i = pos; i < limit; ++i) {
        for (int b = 0; b < 8; ++b) {
            window = (window >> 1) | (((bytes[i] >> b) & 1u) << 7);
            uint8_t w = static_cast<uint8_t>(window);
            if (!synced) {
                if (w == 0x55) ++sync;
                else if (w == 0x3C) synced = true, bitsSinceSync = 0;
                continue;
            }
            if (++bitsSinceSync < 8) continue;
            bitsSinceSync = 0;
            block.push_back(w);
            if (block.size() == 2) need = static_cast<size_t>(w) + 3;
            if (block.size() >= 2 && block.size() == need) {
                unsigned sum = 0;
                for (size_t k = 0; k + 1 < block.size(); ++k) sum += block[k];
                if ((sum & 0xFF) != block.back()) return std::nullopt;
                pos = i + 1;
                return std::make_pair(std::move(block), sync);
            }
        }
    }
    return std::nullopt;
}

namespace {
// One bit's cycle of the sine, the same loop whatever the tape: no coverage hooks per
// sample in the fuzz build (not inlined, or they come back with the caller's).
// Made in a local array and copied in one go: sample by sample, the sanitizers' checks
// of the tape's buffer cost more than the sine.
// The cycles of every length up to 128 samples are made once: a division a sample was
// most of a tape's rendering.
using Cycles = std::array<std::array<int8_t, 128>, 129>;
const Cycles& shortCycles() {
    static const Cycles table = [] {
        Cycles c{};
        for (int64_t n = 1; n <= 128; ++n)
            for (int64_t k = 0; k < n; ++k) c[static_cast<size_t>(n)][static_cast<size_t>(k)] = kSine[16 * k / n];
        return c;
    }();
    return table;
}
VANTILE_NO_COVERAGE void putCycle(int8_t* out, int64_t n) {
    if (n > 128) {
        for (int64_t k = 0; k < n; ++k) out[k] = kSine[16 * k / n];
        return;
    }
    std::memcpy(out, shortCycles()[static_cast<size_t>(n)].data(), static_cast<size_t>(n));
}
}  // namespace

double CoCoCassette::putData(const uint8_t* bytes, size_t count, double t, Pass pass) {
    const double start = t;
    if (pass != Pass::measure) {
        // The samples grown once for all the bits, to the end of the last: grown bit by
        // bit, each growth's clearing cost more than the bit's cycle.
        double u = t;
        int64_t last = -1;
        for (size_t i = 0; i < count; ++i)
            for (int bit = 0; bit < 8; ++bit) {
                const int64_t s0 = sampleAt(u);
                u += ((bytes[i] >> bit) & 1) ? 1.0 / 2400 : 1.0 / 1200;
                const int64_t s1 = sampleAt(u);
                last = std::max(last, s0 < s1 ? s1 - 1 : s1);
            }
        if (pass == Pass::layout) extent_ = std::max(extent_, last + 1);
        else if (static_cast<int64_t>(samples.size()) <= last) samples.resize(static_cast<size_t>(last + 1), 0);
    }
    const bool render = pass == Pass::render;
    for (size_t i = 0; i < count; ++i)
        for (int bit = 0; bit < 8; ++bit) {
            int64_t s0 = sampleAt(t);
            t += ((bytes[i] >> bit) & 1) ? 1.0 / 2400 : 1.0 / 1200;
            if (!render) continue;
            int64_t s1 = sampleAt(t);
            int64_t e = s0 < s1 ? s1 - 1 : s1;
            int64_t n = e - s0 + 1;
            if (static_cast<int64_t>(samples.size()) <= e) samples.resize(static_cast<size_t>(e + 1), 0);
            putCycle(samples.data() + s0, n);
        }
    return t - start;
}

void CoCoCassette::putSilence(double t, double d, Pass pass) {
    if (d == 0 || pass == Pass::measure) return;
    int64_t s1 = sampleAt(t + d);
    if (pass == Pass::layout) extent_ = std::max(extent_, s1);
    else if (static_cast<int64_t>(samples.size()) < s1) samples.resize(static_cast<size_t>(s1), 0);
}

bool CoCoCassette::advance(const std::vector<uint8_t>& cas, Cursor& c, Pass pass) {
    static const std::vector<uint8_t> leader128(128, 0x55);
    const uint8_t one55 = 0x55, prefix[2] = {0x55, 0x3C};
    const bool layout = pass == Pass::layout;
    double& t = c.t;
    switch (c.stage) {
    case Cursor::start:
        putSilence(t, 1.0, pass);
        t = 1.0;
        c.stage = Cursor::blocks;
        return true;
    case Cursor::blocks: {
        const size_t limit = plainTape() ? cas.size() % 65536 : cas.size();
        auto found = nextBlock(cas, c.pos, limit);
        if (!found) {
            c.stage = Cursor::trailing;
            return true;
        }
        const auto& [block, sync] = *found;
        const uint8_t type = block[0];
        if (type == 1 && !files.empty() && c.prevType != 0xFF && layout) files.back().size += block[1];
        if (c.prevType == 0 || c.prevType == 0xFF || type == 0) {
            putSilence(t, 1.0, pass);
            t += 1.0;
            t += putData(leader128.data(), leader128.size(), t, pass);
        } else {
            for (int k = 0; k < sync; ++k) t += putData(&one55, 1, t, pass);
        }
        if (casLog() && layout) std::printf("CAS block %02x len %d at %.4f s\n", type, block[1], t);
        if (type == 0 && block.size() >= 17 && layout)
            files.push_back({t, block[10], 0, static_cast<uint16_t>(block[13] << 8 | block[14]),
                             static_cast<uint16_t>(block[15] << 8 | block[16])});
        const double spanStart = t;
        t += putData(prefix, 2, t, pass);
        t += putData(block.data(), block.size(), t, pass);
        if (layout) blockSpans.emplace_back(spanStart, t);
        t += putData(&one55, 1, t, pass);
        c.prevType = type;
        return t <= longestTape;
    }
    case Cursor::trailing:
        if (c.pos < cas.size()) t += putData(cas.data() + c.pos, cas.size() - c.pos, t, pass);
        c.stage = Cursor::done;
        return t <= longestTape;
    case Cursor::done: break;
    }
    return true;
}

// One pass over the file.
bool CoCoCassette::build(const std::vector<uint8_t>& cas, Pass pass, double* end) {
    Cursor c;
    while (c.stage != Cursor::done)
        if (!advance(cas, c, pass)) return false;
    if (end) *end = c.t;
    return true;
}

std::optional<CoCoCassette> CoCoCassette::fromCAS(const std::vector<uint8_t>& cas) {
    if (cas.empty()) return std::nullopt;
    CoCoCassette tape;
    double end = 0;
    if (!tape.build(cas, Pass::measure, &end)) return std::nullopt;  // measured first: refused before any rendering
    tape.build(cas, Pass::layout);
    tape.cas_ = cas;
    // Room for the whole wave at once (grown as rendered, each larger copy would be a
    // fresh mapping under the sanitizers); its pages are only touched as it is rendered,
    // as far as the tape plays (most cores built never play it to the end).
    tape.samples.reserve(static_cast<size_t>(tape.extent_));
    return tape;
}

void CoCoCassette::renderThrough(int64_t i) {
    while (rendered_.stage != Cursor::done && static_cast<int64_t>(samples.size()) <= i) advance(cas_, rendered_, Pass::render);
}

void CoCoCassette::update(double time) {
    if (stopped || !motorOn) {
        positionTime = time;
        return;
    }
    if (pad) {
        if (time < pad->second) {
            const auto& leader = leaderByte();
            int64_t k = static_cast<int64_t>(std::floor((time - pad->first) * sampleRate));
            value = leader[static_cast<size_t>(((k % 480) + 480) % 480)];
            positionTime = time;
            return;
        }
        positionTime = pad->second;
        pad.reset();
    }
    position += time - positionTime;
    int64_t i = sampleAt(position);
    if (i >= 0) renderThrough(i);
    value = (i >= 0 && i < static_cast<int64_t>(samples.size())) ? samples[static_cast<size_t>(i)] : 0;
    if (position > length()) {
        stopped = true;
        position = length();
    }
    positionTime = time;
}

bool CoCoCassette::needsLeader(double p) const {
    if (p <= 0 || blockSpans.empty()) return false;
    for (const auto& [start, end] : blockSpans)
        if (start <= p && p < end) return false;
    for (const auto& span : blockSpans)
        if (span.first >= p) return span.first - p < 0.8;
    return false;
}

void CoCoCassette::setMotor(bool on, double time) {
    if (on == motorOn) return;
    update(time);
    motorOn = on;
    pad.reset();
    if (on && !stopped && !plainTape() && needsLeader(position)) pad = std::make_pair(time, time + 1.0);
    if (casLog())
        std::printf("CAS motor %s at tape %.4f s (machine %.4f s)%s\n", on ? "on" : "off", position, time,
                    pad ? " +leader" : "");
}

void CoCoCassette::save(StateWriter& w) const {
    w.boolean(motorOn);
    w.boolean(stopped);
    w.f64(position);
    w.f64(positionTime);
    w.u8(static_cast<uint8_t>(value));
    w.boolean(pad.has_value());
    w.f64(pad ? pad->first : 0);
    w.f64(pad ? pad->second : 0);
}

void CoCoCassette::load(StateReader& r) {
    bool motor = r.boolean(), stop = r.boolean();
    // Times are the machine's seconds since power on (a billion is over thirty years).
    constexpr double longestRun = 1e9;
    double pos = r.f64Within(0.0, length()), posTime = r.f64Within(0.0, longestRun);
    int8_t v = static_cast<int8_t>(r.u8());
    bool hasPad = r.boolean();
    double padStart = r.f64Within(0.0, longestRun), padEnd = r.f64Within(0.0, longestRun + 1.0);
    if (!r.ok()) return;
    if (hasPad && !(padStart <= padEnd && padEnd - padStart <= 1.0 + 1e-6)) {
        r.fail();
        return;
    }
    motorOn = motor;
    stopped = stop;
    position = pos;
    positionTime = posTime;
    value = v;
    if (hasPad) pad = std::make_pair(padStart, padEnd);
    else pad.reset();
}

}  // namespace vantile::coco
