/*
 * Turns the stored flux of a disk image into times, as a spinning disk delivers it, and turns
 * written flux back into stored positions. Both directions hang on revolutionStartTime, from which
 * findPosition() measures the angle; never means that the disk stands still. Reads go through
 * nextTransition(), which keeps one interval of the current track in a cache, so code here that
 * changes the track data, the cylinder or the rotation clears that cache. Writes go through
 * writeFlux(), which edits a copy of the track and stores it. The index timer leads to
 * indexResync(), which advances the revolution start and sets the timer for the next edge.
 */
#include "systems/coco/FloppyDrive.hpp"

#include <algorithm>
#include <bit>

namespace vantile::coco {

// save() and load() copy whole tracks as bytes, so another byte order would change the meaning of
// a saved state.
static_assert(std::endian::native == std::endian::little, "tracks are stored as raw little-endian words");

namespace {

// The top four bits of a track entry are its kind, the rest its angle. Kind 0 is a plain
// transition, 1 opens a neutral zone, 2 a damaged one, and 3 ends a zone.
constexpr uint32_t kindOf(uint32_t e) { return e >> 28; }
constexpr uint32_t posOf(uint32_t e) { return e & FloppyImage::positionMask; }
constexpr uint32_t kNeutral = 0x10000000, kDamaged = 0x20000000, kZoneEnd = 0x30000000;

}  // namespace

FloppyDrive::FloppyDrive(int n, DiskClock& c, DiskTimer timer) : number(n), clock(c), indexTimer(timer) {
    revTime = DiskTime::fromSeconds(static_cast<double>(60.0f / rpm));
    // Angle units per second, with 200,000,000 units to a revolution: 300 rpm, for example, would
    // give 1,000,000,000.
    angularSpeed = rpm / 60.0 * 200'000'000.0;
}

// Arithmetic wraps at 32 bits and nothing random enters, so equal inputs give equal noise in
// nextTransition().
uint32_t FloppyDrive::hash(uint32_t a) {
    a = (a + 0x7ED55D16u) + (a << 12);
    a = (a ^ 0xC761C23Cu) ^ (a >> 19);
    a = (a + 0x165667B1u) + (a << 5);
    a = (a + 0xD3A2646Cu) ^ (a << 9);
    a = (a + 0xFD7046C5u) + (a << 3);
    a = (a ^ 0xB55A4F09u) ^ (a >> 16);
    return a;
}

// A start time of zero marks the cache as empty; nextTransition() tests for it and refills.
void FloppyDrive::cacheClear() {
    cacheStartTime = cacheEndTime = cacheWeakStart = DiskTime::zero();
    cacheIndex = 0;
    cacheEntry = 0;
    cacheWeak = false;
}

void FloppyDrive::setImage(FloppyImage img) {
    image = std::move(img);
    cacheClear();
    imageDirty = false;
    revolutionStartTime = mon ? DiskTime::never() : now();
    revolutionCount = 0;
    indexResync();
    wpt = 0;
    // Set after indexResync(), so an index pulse raised by that call does not count towards the
    // two that ready waits for.
    if (!mon) readyCounter = 2;
}

// Level 0 runs the motor and 1 stops it. The ready flag is a line level too: true while the drive
// is stopped, false after two index pulses. Without an image, level 0 also takes the stopped
// branch, and setImage() starts the rotation later.
void FloppyDrive::setMotor(int level) {
    if (level == mon) return;
    mon = level;
    if (!mon && image) {
        revolutionStartTime = now();
        cacheClear();
        readyCounter = 2;
        indexResync();
    } else {
        cacheClear();
        revolutionStartTime = DiskTime::never();
        // When the timer fires, indexResync() finds no revolution running and lowers the index
        // line if it is still up.
        clock.diskAdjust(indexTimer, DiskTime::zero(), 0);
        if (!ready) {
            ready = true;
            if (readyChanged) readyChanged(true);
        }
    }
}

// Sets the stopped state directly, since setMotor(1) returns at once when the level is already 1.
// The image and the cylinder stay as they are.
void FloppyDrive::cartridgeReset() {
    revolutionStartTime = DiskTime::never();
    revolutionCount = 0;
    mon = 1;
    if (!ready) {
        ready = true;
        if (readyChanged) readyChanged(true);
    }
    cacheClear();
}

void FloppyDrive::step(int level) {
    if (level == stp) return;
    cacheClear();
    stp = level;
    // The head moves on the falling edge only; a nonzero dir leads towards cylinder 0. The clamp
    // holds the head at the ends, and load() accepts the same range of 0 to 41.
    if (level == 0) cyl = std::clamp<int64_t>(dir ? cyl - 1 : cyl + 1, 0, 41);
    subcyl = 0;
}

// Counts from the revolution start last recorded by indexResync(), without advancing it first.
DiskTime FloppyDrive::timeNextIndex() const {
    if (revolutionStartTime.isNever()) return DiskTime::never();
    return revolutionStartTime + revTime;
}

// May be called at any time: whole revolutions that have passed are added to the start and the
// count, and indexPulse is called only when the level changes.
void FloppyDrive::indexResync() {
    if (revolutionStartTime.isNever()) {
        if (idx == 0) return;
        idx = 0;
        if (indexPulse) indexPulse(0);
        return;
    }
    DiskTime delta = now() - revolutionStartTime;
    while (delta >= revTime) {
        delta -= revTime;
        revolutionStartTime += revTime;
        ++revolutionCount;
    }
    const auto position = static_cast<int32_t>(delta.toSeconds() * angularSpeed + 0.5);
    // The index line is high for the first 2,000,000 units, one hundredth of a revolution. Each
    // branch sets the timer to the next edge before it can return, otherwise the pulses would
    // stop.
    if (position > 1'999'999) {
        clock.diskAdjust(indexTimer, revTime - delta, 0);
        if (idx == 0) return;
        idx = 0;
        if (indexPulse) indexPulse(0);
    } else {
        clock.diskAdjust(indexTimer, DiskTime::fromSeconds(2'000'000 / angularSpeed) - delta, 0);
        if (idx == 1) return;
        idx = 1;
        if (ready && --readyCounter == 0) {
            ready = false;
            if (readyChanged) readyChanged(false);
        }
        if (indexPulse) indexPulse(1);
    }
}

// Returns the angle at a time and sets base to the start of the revolution holding it, which may
// lie before the recorded one. The disk must be turning: the loops need a revolution start other
// than never.
uint32_t FloppyDrive::findPosition(DiskTime& base, DiskTime when) const {
    base = revolutionStartTime;
    DiskTime delta = when - base;
    while (delta >= revTime) {
        delta -= revTime;
        base += revTime;
    }
    while (delta.seconds < 0) {
        delta += revTime;
        base -= revTime;
    }
    auto position = static_cast<uint32_t>(delta.toSeconds() * angularSpeed + 0.5);
    // Rounding can reach a full turn: 199,999,999.6 becomes 200,000,000, which is angle 0 of the
    // next revolution. Results therefore stay below one revolution, as track entries must.
    if (position >= FloppyImage::revolution) {
        position -= FloppyImage::revolution;
        base += revTime;
    }
    return position;
}

DiskTime FloppyDrive::positionTime(uint32_t position) const {
    return DiskTime::fromSeconds(static_cast<double>(position) / angularSpeed);
}

void FloppyDrive::cacheFill(DiskTime when) {
    const auto& buf = image->buffer(static_cast<int>(cyl), static_cast<int>(ss));
    // Too few entries to form an interval: the one value holds without end. The start stays zero,
    // so each query comes back here.
    if (buf.size() < 2) {
        cacheStartTime = DiskTime::zero();
        cacheEndTime = DiskTime::never();
        cacheIndex = 0;
        cacheEntry = buf.empty() ? kNeutral : buf[0];
        cacheWeaknessSetup();
        return;
    }
    DiskTime base;
    const uint32_t position = findPosition(base, when);
    // Finds the first entry beyond the angle; the one before it covers the time. With entries at
    // 100, 500 and 900, angle 600 gives low 2 and the interval from 500 to 900.
    size_t low = 0, high = buf.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (position < posOf(buf[mid])) high = mid;
        else low = mid + 1;
    }
    // Ahead of the first entry, the last one of the previous revolution still holds: with the same
    // entries, angle 50 falls in the interval from 900 to 100.
    if (low == 0) {
        base -= revTime;
        low = buf.size();
    }
    size_t index = low - 1;
    // Bounded: every pass moves one entry on, and a revolution later passes `when`.
    for (size_t guard = 0; guard <= 2 * buf.size() + 2; ++guard) {
        cacheIndex = static_cast<int64_t>(index);
        cacheEntry = buf[index];
        cacheStartTime = base + positionTime(posOf(cacheEntry));
        if (++index == buf.size()) {
            index = 0;
            base += revTime;
        }
        cacheEndTime = base + positionTime(posOf(buf[index]));
        if (cacheEndTime > when) break;
    }
    cacheWeaknessSetup();
}

// Neutral and damaged zones read as noise from their start. After any other entry the signal holds
// for amplifierFreakoutTime, and noise begins only if the next entry is further away than that.
void FloppyDrive::cacheWeaknessSetup() {
    const uint32_t kind = kindOf(cacheEntry);
    if (kind == 1 || kind == 2) {
        cacheWeak = true;
        cacheWeakStart = cacheStartTime;
    } else if (!cacheEndTime.isNever() && cacheEndTime - cacheStartTime < amplifierFreakoutTime) {
        cacheWeak = false;
        cacheWeakStart = DiskTime::never();
    } else {
        cacheWeak = true;
        cacheWeakStart = cacheStartTime.isNever() ? DiskTime::never() : cacheStartTime + amplifierFreakoutTime;
    }
}

// Gives the first transition later than the asked time, or never if there is no image or the motor
// is off.
DiskTime FloppyDrive::nextTransition(DiskTime when) {
    if (!image || mon) return DiskTime::never();
    if (when < cacheStartTime || cacheStartTime.isZero() || (!cacheEndTime.isNever() && when >= cacheEndTime))
        cacheFill(when);
    if (!cacheWeak) return cacheEndTime;
    if (cacheWeakStart.isNever()) return cacheEndTime;
    int64_t k = 0;
    // Noise comes in cells of 4 microseconds with a possible transition in the middle. At 9
    // microseconds into the zone k is 2 and t is 10; at 11, t is already past, so the loop moves
    // on to 14.
    if (when >= cacheWeakStart) {
        const DiskTime d = when - cacheWeakStart;
        k = d.seconds * 250'000 + d.attoseconds / 4'000'000'000'000;
    }
    const DiskTime four = chips::microseconds(4);
    DiskTime t = cacheWeakStart + chips::microseconds(2).times(2 * k + 1);
    // Revolution, entry and cell choose the bit, so repeating a query within a revolution gives
    // the same answer while the next revolution gets a new seed.
    const uint32_t seed = hash(hash(revolutionCount) ^ 0x4242);
    for (;;) {
        if (t >= cacheEndTime) return cacheEndTime;
        if (t > when) {
            const uint32_t test = hash(hash(seed + static_cast<uint32_t>(cacheIndex)) + static_cast<uint32_t>(k));
            if (test & 1) return t;
        }
        t += four;
        ++k;
    }
}

// Later steps need start below end, so a span crossing the index is cut in two: from 199,999,000
// to 500 becomes 199,999,000 to 200,000,000 and 0 to 500. The positions must be in time order,
// because the first one below the start marks the cut.
void FloppyDrive::splitOnWrap(std::vector<WriteSpan>& spans) {
    const size_t count = spans.size();
    for (size_t i = 0; i < count; ++i) {
        if (spans[i].end >= spans[i].start) continue;
        auto& s = spans[i];
        const auto cut = std::find_if(s.positions.begin(), s.positions.end(), [&](uint32_t p) { return p < s.start; });
        WriteSpan after{0, s.end, std::vector<uint32_t>(cut, s.positions.end())};
        s.positions.erase(cut, s.positions.end());
        s.end = FloppyImage::revolution;
        // This can move the vector's storage, so s must not be used afterwards.
        spans.push_back(std::move(after));
    }
}

// Damaged zones cannot be written, so they are cut out of the spans. A span's end is exclusive
// while de is inclusive: a zone from 100 to 200 turns the span 50 to 300 into 50 to 100 and 201 to
// 300.
void FloppyDrive::removeDamaged(std::vector<WriteSpan>& spans, const std::vector<uint32_t>& buffer) {
    for (size_t b = 0; b < buffer.size(); ++b) {
        if ((buffer[b] & 0xF0000000u) != kDamaged) continue;
        const uint32_t ds = posOf(buffer[b]);
        const uint32_t de = b + 1 < buffer.size() ? posOf(buffer[b + 1]) : FloppyImage::revolution - 1;
        for (size_t i = 0; i < spans.size();) {
            auto& s = spans[i];
            if (!(s.start <= de && s.end > ds)) {
                ++i;
                continue;
            }
            if (s.start < ds && s.end > de + 1) {
                WriteSpan tail{de + 1, s.end, {}};
                for (uint32_t p : s.positions)
                    if (p > de) tail.positions.push_back(p);
                std::erase_if(s.positions, [&](uint32_t p) { return p >= ds; });
                s.end = ds;
                // The tail joins the list being walked, so it is tested as well. As s may dangle
                // after this, its end is set first.
                spans.push_back(std::move(tail));
                ++i;
            } else if (s.start < ds) {
                s.end = ds;
                std::erase_if(s.positions, [&](uint32_t p) { return p >= ds; });
                ++i;
            } else if (s.end <= de + 1) {
                // The next span slides into this slot, so i stays.
                spans.erase(spans.begin() + static_cast<long>(i));
            } else {
                s.start = de + 1;
                std::erase_if(s.positions, [&](uint32_t p) { return p <= de; });
                ++i;
            }
        }
    }
}

// Replaces the entries from each span's start up to its end with the new positions, and keeps the
// zones around it closed and in order. Spans must neither wrap nor touch damaged zones.
void FloppyDrive::writeSpans(const std::vector<WriteSpan>& spans, std::vector<uint32_t>& buf) {
    for (const auto& span : spans) {
        size_t count = buf.size();
        size_t s = 0;
        while (s < count && posOf(buf[s]) < span.start) ++s;
        if (s == count) {
            buf.insert(buf.end(), span.positions.begin(), span.positions.end());
            continue;
        }
        size_t e = s;
        while (e < count && posOf(buf[e]) < span.end) ++e;
        size_t ins = s;
        if (kindOf(buf[s]) == 3) {
            if (e != s) {
                // The zone ends inside the span, so its end mark moves back to just before the
                // start.
                buf[s] = kZoneEnd | (span.start - 1);
                ins = s + 1;
            } else {
                // The span lies wholly inside a zone, which is split and reopened with its own
                // kind. Writing 1000 to 2000 on a blank track gives neutral at 0, an end at 999,
                // the new positions, neutral at 2000 and the old end.
                const uint32_t kind = s > 0 ? (buf[s - 1] & 0xF0000000u) : kNeutral;
                buf.insert(buf.begin() + static_cast<long>(s), kZoneEnd | (span.start - 1));
                buf.insert(buf.begin() + static_cast<long>(s + 1), kind | span.end);
                ins = e = s + 1;
                count = buf.size();
            }
        }
        // The span ends inside a zone that began within it, so the last entry to be replaced
        // becomes the zone's new start at the span's end.
        if (e < count && kindOf(buf[e]) == 3 && e > ins) {
            buf[e - 1] = kNeutral | span.end;
            --e;
        }
        e = std::max(e, ins);
        buf.erase(buf.begin() + static_cast<long>(ins), buf.begin() + static_cast<long>(e));
        buf.insert(buf.begin() + static_cast<long>(ins), span.positions.begin(), span.positions.end());
    }
}

void FloppyDrive::writeFlux(DiskTime start, DiskTime end, const std::vector<DiskTime>& transitions, size_t count) {
    if (!image || mon || wpt) return;
    imageDirty = true;
    cacheClear();
    DiskTime base;
    WriteSpan span;
    span.start = findPosition(base, start);
    span.end = findPosition(base, end);
    for (size_t i = 0; i < count && i < transitions.size(); ++i)
        span.positions.push_back(findPosition(base, transitions[i]));
    std::vector<WriteSpan> spans{std::move(span)};
    splitOnWrap(spans);
    auto buf = image->buffer(static_cast<int>(cyl), static_cast<int>(ss));
    // A track without data becomes one neutral zone over the whole turn, which gives writeSpans()
    // borders to split.
    if (buf.empty()) buf = {kNeutral, kZoneEnd | (FloppyImage::revolution - 1)};
    removeDamaged(spans, buf);
    writeSpans(spans, buf);
    image->setBuffer(static_cast<int>(cyl), static_cast<int>(ss), std::move(buf));
    cacheClear();
}

// ---- State ----

namespace {

void saveTime(StateWriter& w, DiskTime t) {
    w.integer(t.seconds);
    w.integer(t.attoseconds);
}

DiskTime loadTime(StateReader& r) {
    DiskTime t;
    t.seconds = r.integer();
    t.attoseconds = r.integer();
    return t;
}

}  // namespace

// The order of the fields is the format, and load() must read them alike. Only tracks written
// since loading are stored, so the same image has to be in the drive before a load.
void FloppyDrive::save(StateWriter& w) const {
    for (int64_t v : {dir, stp, mon, ss, actualSS, idx, wpt}) w.integer(v);
    w.boolean(ready);
    w.integer(readyCounter);
    saveTime(w, revolutionStartTime);
    w.u32(revolutionCount);
    w.integer(cyl);
    w.integer(subcyl);
    saveTime(w, cacheStartTime);
    saveTime(w, cacheEndTime);
    saveTime(w, cacheWeakStart);
    w.integer(cacheIndex);
    w.u32(cacheEntry);
    w.boolean(cacheWeak);
    w.boolean(imageDirty);
    if (!image) {
        w.integer(0);
        return;
    }
    w.integer(static_cast<int64_t>(image->writtenTracks.size()));
    for (int index : image->writtenTracks) {
        const auto& buf = image->buffers[static_cast<size_t>(index)];
        w.integer(index);
        w.integer(static_cast<int64_t>(buf.size()));
        // One copy: the host's byte order is the stream's (a track is thousands of words).
        w.raw(buf.data(), buf.size() * sizeof(uint32_t));
    }
}

// Everything is read into locals and checked before the first field changes, so a bad state leaves
// the drive as it was.
void FloppyDrive::load(StateReader& r) {
    int64_t lines[7];
    for (auto& v : lines) v = r.integer();
    const uint8_t readyByte = r.u8();
    const int64_t counter = r.integer();
    const DiskTime revStart = loadTime(r);
    const uint32_t revCount = r.u32();
    const int64_t cylinder = r.integer(), sub = r.integer();
    const DiskTime cStart = loadTime(r), cEnd = loadTime(r), cWeak = loadTime(r);
    const int64_t cIndex = r.integer();
    const uint32_t cEntry = r.u32();
    const uint8_t weak = r.u8(), dirty = r.u8();
    const int64_t written = r.integer();
    if (!r.ok()) return;
    const int64_t bufferCount = image ? static_cast<int64_t>(image->buffers.size()) : 0;
    if (written < 0 || written > bufferCount) {
        r.fail();
        return;
    }
    // A track holds at most one transition per bit cell; anything longer is not a save.
    constexpr int64_t maxEntries = 400'000;
    std::vector<std::pair<int64_t, std::vector<uint32_t>>> tracksRead;
    for (int64_t i = 0; i < written && r.ok(); ++i) {
        const int64_t index = r.integer(), count = r.integer();
        // Checked before the buffer is allocated, so a false count cannot claim a large amount of
        // memory.
        if (count < 0 || count > maxEntries || count * 4 > r.remaining()) {
            r.fail();
            return;
        }
        std::vector<uint32_t> buf(static_cast<size_t>(count));
        r.raw(buf.data(), count * static_cast<int64_t>(sizeof(uint32_t)));
        // Positions must not fall from one entry to the next, since cacheFill() searches by
        // halves.
        for (size_t k = 0; k < buf.size(); ++k)
            if (kindOf(buf[k]) > 3 || posOf(buf[k]) >= FloppyImage::revolution ||
                (k > 0 && posOf(buf[k]) < posOf(buf[k - 1]))) {
                r.fail();
                return;
            }
        tracksRead.emplace_back(index, std::move(buf));
    }
    if (!r.ok()) return;
    const DiskTime present = now();
    // findPosition() and indexResync() step one revolution at a time, so a start far from the
    // present would keep them looping for long. The clock must already hold its restored time
    // here.
    auto near = [&](DiskTime t) {
        if (!t.valid()) return false;
        if (t.isNever() || t.isZero()) return true;
        const DiskTime span{4, 0};
        return t + span >= present && t <= present + span;
    };
    bool bad = readyByte > 1 || counter < 0 || counter > 2 || cylinder < 0 || cylinder > 41 || sub != 0 || weak > 1 ||
               dirty > 1 || !near(revStart) || revStart.isZero() || !cStart.valid() || !cEnd.valid() ||
               !cWeak.valid() ||
               cIndex < 0 || cIndex > maxEntries;
    for (int i = 0; i < 7; ++i) bad = bad || lines[i] < 0 || lines[i] > 1;
    if (bad) {
        r.fail();
        return;
    }
    dir = lines[0];
    stp = lines[1];
    mon = lines[2];
    ss = lines[3];
    actualSS = lines[4];
    idx = lines[5];
    wpt = lines[6];
    ready = readyByte;
    readyCounter = counter;
    revolutionStartTime = revStart;
    revolutionCount = revCount;
    cyl = cylinder;
    subcyl = sub;
    cacheStartTime = cStart;
    cacheEndTime = cEnd;
    cacheWeakStart = cWeak;
    cacheIndex = cIndex;
    cacheEntry = cEntry;
    cacheWeak = weak;
    imageDirty = dirty;
    if (image) {
        // Tracks written after the save was made go back to their loaded contents before the saved
        // ones are put in.
        image->resetToLoaded();
        for (auto& [index, buf] : tracksRead)
            if (index >= 0 && index < bufferCount) {
                image->buffers[static_cast<size_t>(index)] = std::move(buf);
                image->writtenTracks.insert(static_cast<int>(index));
            }
    }
    // The cache may be old (it is refilled when a query falls outside it); one that names
    // no entry of the current track is refilled at once.
    if (image) {
        const size_t entries = image->buffer(static_cast<int>(cyl), static_cast<int>(ss)).size();
        if (static_cast<size_t>(cacheIndex) >= std::max<size_t>(1, entries)) cacheClear();
    }
}

}  // namespace vantile::coco
