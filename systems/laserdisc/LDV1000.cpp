/*
 * Models the player as a queue of timed events plus a disc position that two per-field steps move
 * and read. write collects bytes until a command byte arrives, then process acts on them in order,
 * changing mode, targets and status. fetchTrack moves the track and must come before readVBI,
 * which turns it into a frame number and ends searches and stops. Strobe pulses, park ticks and
 * timed stops wait in events, which runEvents handles in time order. Each of these entry points
 * stores its time in lastNow first, because setMode counts from it.
 */
#include "systems/laserdisc/LDV1000.hpp"

#include "systems/laserdisc/Switches.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vantile::laserdisc {

namespace {

// The codes follow no numeric order, so a table is needed; -1 tells callers that the byte is not a
// digit.
int digitOf(uint8_t byte) {
    switch (byte) {
    case 0x3F: return 0;
    case 0x0F: return 1;
    case 0x8F: return 2;
    case 0x4F: return 3;
    case 0x2F: return 4;
    case 0xAF: return 5;
    case 0x6F: return 6;
    case 0x1F: return 7;
    case 0x9F: return 8;
    case 0x5F: return 9;
    default: return -1;
    }
}

// The bytes that make the player act on everything it has received.
bool isCommand(uint8_t b) {
    // Digits count as commands here, so each one flushes the queue at once instead of waiting for
    // the command that uses the number.
    if (digitOf(b) >= 0) return true;
    if ((b >= 0xA0 && b <= 0xA7) || (b >= 0xB1 && b <= 0xBA)) return true;
    switch (b) {
    // Some of these codes, such as 0xBF and 0xCC, have no case in process: when accepted they
    // still use up the ready bit and clear the digits.
    case 0xBF: case 0xF5: case 0x7F: case 0xF1: case 0xF4: case 0xFC: case 0xFD: case 0xFB: case 0xF3:
    case 0xF7: case 0xF0: case 0xF8: case 0xF6: case 0xFE: case 0xF9: case 0xFF: case 0xCC: case 0xCD:
    case 0xCE: case 0xC2: case 0xC3: case 0xC4: case 0xC8:
        return true;
    default: return false;
    }
}

}  // namespace

LDV1000::LDV1000(int64_t lastFrame, double cyclesPerMicrosecond)
    : lastFrame(lastFrame), cyclesPerMicrosecond(cyclesPerMicrosecond) {}

// Rounds to the nearest whole cycle: at 4 cycles a microsecond, 26 microseconds are 104 cycles.
uint64_t LDV1000::cycles(double microseconds) const {
    return static_cast<uint64_t>(std::llround(microseconds * cyclesPerMicrosecond));
}

// With a last frame of 1000 the track stays within -200 to 1200, so it can leave the disc but not
// run away.
int64_t LDV1000::clamp(int64_t t) const { return std::clamp<int64_t>(t, -margin, lastFrame + margin); }

// Digits 1, 2, 3 give 123. No digits give 0, so a command that must tell "none" from zero checks
// digits.empty() as well.
int64_t LDV1000::number() const {
    int64_t n = 0;
    for (int64_t d : digits) n = n * 10 + d;
    return n;
}

void LDV1000::reset(uint64_t now) {
    status = 0xFC;
    preStopStatus = 0;
    // Set directly, not through setMode, which would do nothing if the player were already parked
    // and would otherwise count from an old lastNow. The park tick is queued at the end instead,
    // once the old events are gone.
    mode = Mode::park;
    currentFrame = 0;
    clearTargets();
    digits.clear();
    scanSpeed = scanAccumulator = 0;
    playSpeed = 0.0;
    audioEnable = {true, true};
    track = 0;
    field = 0;
    sliderSpeed = sliderAccumulator = 0.0;
    videoEnabled = false;
    audioOn = {false, false};
    statusStrobe = commandStrobe = true;
    events.clear();
    add(now + cycles(21000), Event::parkTick);
}

// With nothing queued the result is the largest uint64_t, so it can go straight into a minimum
// with other deadlines.
uint64_t LDV1000::nextEventCycles() const {
    uint64_t next = std::numeric_limits<uint64_t>::max();
    for (const Pending& e : events) next = std::min(next, e.cycle);
    return next;
}

void LDV1000::cancel(Event kind) {
    std::erase_if(events, [kind](const Pending& e) { return e.kind == kind; });
}

// Setting the current mode again changes nothing, so a repeated park command does not restart the
// tick. Leaving park removes the tick and entering it starts one, which keeps a single chain of
// ticks alive.
void LDV1000::setMode(Mode m) {
    if (m != mode) {
        mode = m;
        cancel(Event::parkTick);
        if (m == Mode::park) add(lastNow + cycles(21000), Event::parkTick);
    }
}

// Handles everything due by `now`, earliest first; of two events at the same cycle the one queued
// first wins. The search starts afresh after each event because handling one may queue another
// that is already due.
void LDV1000::runEvents(uint64_t now) {
    lastNow = now;
    for (;;) {
        auto due = events.end();
        for (auto it = events.begin(); it != events.end(); ++it)
            if (it->cycle <= now && (due == events.end() || it->cycle < due->cycle)) due = it;
        if (due == events.end()) return;
        // Copied before the erase, since erasing invalidates the iterator and add may move the
        // vector's storage.
        const Pending e = *due;
        events.erase(due);
        switch (e.kind) {
        case Event::statusLow:
            statusStrobe = false;
            // Later edges are timed from the event's own cycle, not from `now`, so a late call
            // does not stretch the pulses. At 4 cycles a microsecond the status strobe is low for
            // cycles 0 to 104 and the command strobe for 216 to 316.
            add(e.cycle + cycles(26), Event::statusHigh);
            add(e.cycle + cycles(54), Event::commandLow);
            break;
        case Event::statusHigh: statusStrobe = true; break;
        case Event::commandLow:
            commandStrobe = false;
            add(e.cycle + cycles(25), Event::commandHigh);
            break;
        case Event::commandHigh: commandStrobe = true; break;
        // playSpeed is left as it was before the stop, so play resumes at the same speed, with the
        // sound on only if that was 1.0.
        case Event::resumeFromStop:
            setMode(Mode::play);
            status = preStopStatus;
            clearTargets();
            break;
        case Event::parkTick:
            if (mode == Mode::park) {
                // Due at this same cycle, so the loop above picks it up before returning. Each
                // tick queues the next, which keeps the strobes going while no track is being
                // read.
                add(e.cycle, Event::statusLow);
                add(e.cycle + cycles(21000), Event::parkTick);
            }
            break;
        }
    }
}

void LDV1000::fetchTrack(uint64_t now) {
    lastNow = now;
    // Fractions carry over between fields: at 0.25 the accumulator goes 0.25, 0.5, 0.75, and the
    // fourth field moves one whole track and leaves 0.
    if (sliderSpeed != 0) {
        const double a = sliderSpeed + sliderAccumulator;
        sliderAccumulator = a - std::trunc(a);
        track = clamp(track + static_cast<int64_t>(std::trunc(a)));
    }
    // The strobes follow the field by 500 microseconds; in park the tick drives them instead, and
    // doing both would double the pulses.
    if (mode != Mode::park) add(now + cycles(500), Event::statusLow);
    // These steps happen on every second field, once a frame. Search advances too, which readVBI
    // counts on for the last track or two.
    if (field == 1) {
        switch (mode) {
        case Mode::play:
        case Mode::search: track = clamp(track + 1); break;
        case Mode::scanForward:
        case Mode::scanReverse: {
            // Keeps the remainder so that no movement is lost: a speed of 4000 moves 66 tracks (40
            // left), then 67 (20 left), then 67 (0 left), 200 tracks in three frames.
            const int64_t a = scanAccumulator + scanSpeed;
            const int64_t q = a / 60;
            scanAccumulator = a - 60 * q;
            track = clamp(track + (mode == Mode::scanForward ? q : -q));
            break;
        }
        default: break;
        }
    }
    field = 1 - field;
}

// Runs after fetchTrack has flipped `field`, so a 1 here marks a field in which the frame step was
// not taken. Picture and sound switch only on those fields, not halfway through a frame.
void LDV1000::readVBI(uint64_t now) {
    lastNow = now;
    if (mode == Mode::park) return;
    if (field == 1) {
        videoEnabled = mode == Mode::play || mode == Mode::stop;
        audioOn = mode == Mode::play && playSpeed == 1.0 ? audioEnable : std::array<bool, 2>{false, false};
    }
    const int64_t previous = currentFrame;
    // Off the disc the frame number does not follow the track: before frame 1 it reads 0, past the
    // last frame 54000.
    currentFrame = track < 1 ? 0 : track > lastFrame ? 54000 : track;
    if (mode == Mode::stop) return;
    if (stopFrame >= 0 && searchFrame < 0) {
        // Catches a target that was jumped over as well as one hit exactly. With the stop at 100,
        // going from 98 to 103 turns `before` true and `after` false, and the same test works
        // backwards.
        const bool before = stopFrame - previous >= 0, after = stopFrame - currentFrame >= 0;
        if (currentFrame == stopFrame || before != after) {
            stopFrame = -1;
            mode = Mode::stop;
            cancel(Event::parkTick);
            // Keeps the ready bit as the handshake left it and replaces only the low seven bits.
            status = static_cast<uint8_t>((status & 0x80) | 0x65);
        }
    }
    if (searchFrame >= 0) {
        // Halves the distance each field: 100 frames short jumps 50. One or two frames short needs
        // no jump, as the normal frame step gets there. Going back moves at least 2, so the track
        // lands before the target and can step forward onto it.
        const int64_t d = searchFrame - currentFrame;
        if (d == 0) {
            searchFrame = -1;
            setMode(Mode::stop);
            status = 0xD0;
        } else if (d >= 3) {
            track = clamp(track + d / 2);
        } else if (d < 0) {
            track = clamp(track - std::max<int64_t>(-d / 2, 2));
        }
    }
}

void LDV1000::write(uint8_t byte, uint64_t now) {
    lastNow = now;
    pendingBytes.push_back(byte);
    if (!isCommand(byte)) {
        // Nothing but command bytes empties the queue; keep it bounded all the same.
        if (pendingBytes.size() > static_cast<size_t>(maxQueued)) pendingBytes.erase(pendingBytes.begin());
        return;
    }
    // Swapped out first, so the queue is already empty while the bytes are being processed.
    std::vector<uint8_t> bytes;
    bytes.swap(pendingBytes);
    for (uint8_t b : bytes) process(b, now);
}

void LDV1000::process(uint8_t byte, uint64_t now) {
    if (switches().playerLog)
        std::fprintf(stderr, "[ldv] cycle %llu: byte %02X status %02X number %d (frame %d, track %d) audio %d%d on %d%d\n",
                     static_cast<unsigned long long>(now), byte, status, static_cast<int>(number()),
                     static_cast<int>(currentFrame), static_cast<int>(track), audioEnable[0], audioEnable[1], audioOn[0],
                     audioOn[1]);
    // Bit 7 of the status is the ready bit. While it is clear, only 0xFF has an effect, setting it
    // again, and other bytes are lost. An accepted byte clears it, so 0x0F, 0xFF, 0x8F, 0xFF
    // enters the number 12.
    if (!(status & 0x80)) {
        if (byte == 0xFF) status |= 0x80;
        return;
    }
    status &= 0x7F;
    if (const int d = digitOf(byte); d >= 0) {
        // A sixth digit is dropped, which keeps the number at 99,999 or less; load relies on that
        // limit for timed stops.
        if (digits.size() < static_cast<size_t>(maxDigits)) digits.push_back(d);
        return;
    }
    const int64_t n = number();
    const bool haveNumber = !digits.empty();
    auto play = [&](double speed, double slider) {
        sliderSpeed = slider;
        sliderAccumulator = 0;
        setMode(Mode::play);
        playSpeed = speed;
    };
    switch (byte) {
    case 0xFD:
        play(1.0, 0.0);
        clearTargets();
        status = 0x64;
        break;
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5: case 0xA6: case 0xA7: {
        static constexpr double speeds[] = {0, 0.25, 0.5, 1, 2, 3, 4, maxSpeed};
        const double s = speeds[byte - 0xA0];
        play(s, s);
        clearTargets();
        status = 0x2E;
        break;
    }
    case 0xF3:
        // A frame already passed must be searched for, while one at or ahead of the current frame
        // is played up to. At frame 500, 300 starts a search and 700 plays until readVBI sees 700
        // reached or passed.
        if (n < currentFrame) {
            setMode(Mode::search);
            searchFrame = n;
            stopFrame = -1;
            status = 0x50;
        } else {
            play(1.0, 0.0);
            // readVBI ignores stopFrame while a search target is set, so the old one has to go.
            searchFrame = -1;
            stopFrame = n;
            status = 0x54;
        }
        break;
    case 0xF7:
        setMode(Mode::search);
        searchFrame = n;
        stopFrame = -1;
        status = 0x50;
        break;
    case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xB8: case 0xB9: case 0xBA:
        setMode(Mode::search);
        searchFrame = -1;
        // Skips ahead by tens: 0xB3 at frame 500 stops at 530. With no search target, search mode
        // just steps a track a frame, with picture and sound off.
        stopFrame = currentFrame + 10 * (byte - 0xB0);
        break;
    case 0xFB:
        // An earlier timed stop must not resume this one, even when no number was given and the
        // stop has no end.
        cancel(Event::resumeFromStop);
        if (haveNumber) {
            preStopStatus = status;
            // The number is in tenths of a second: 25 resumes play after 2.5 seconds.
            add(now + cycles(static_cast<double>(n) * 100000.0), Event::resumeFromStop);
        }
        setMode(Mode::stop);
        status = 0x65;
        break;
    case 0xF6:
    case 0xFE:
        track = clamp(track + (byte == 0xF6 ? 1 : -1));
        setMode(Mode::stop);
        clearTargets();
        status = 0x65;
        break;
    case 0xF0:
    case 0xF8:
        setMode(byte == 0xF0 ? Mode::scanForward : Mode::scanReverse);
        scanSpeed = 4000;
        scanAccumulator = 0;
        clearTargets();
        status = 0x4C;
        break;
    case 0xF9:
        setMode(Mode::park);
        clearTargets();
        status = 0x7C;
        break;
    case 0xF4:
    case 0xFC: {
        bool& flag = audioEnable[byte == 0xF4 ? 0 : 1];
        // With a number, its last digit decides: odd turns the channel on, even off. Without one
        // the channel toggles. The change is heard once readVBI next updates audioOn.
        flag = haveNumber ? (digits.back() & 1) != 0 : !flag;
        break;
    }
    case 0xF5: userRAM[0] = haveNumber ? n : currentFrame; break;
    case 0xFF: status |= 0x80; break;
    default: break;
    }
    // Digits and the 0xFF that follows each of them return earlier, so a number survives until the
    // next other accepted byte, even one with no case above.
    digits.clear();
}

// load reads the same fields in the same order, so the two must change together. Only userRAM[0]
// is written by the commands, so only that slot is kept.
void LDV1000::save(StateWriter& w) const {
    w.u8(status);
    w.u8(preStopStatus);
    w.u8(static_cast<uint8_t>(mode));
    w.integer(currentFrame);
    w.integer(searchFrame);
    w.integer(stopFrame);
    w.integer(static_cast<int64_t>(digits.size()));
    for (int64_t d : digits) w.integer(d);
    w.integer(userRAM[0]);
    w.integer(scanSpeed);
    w.integer(scanAccumulator);
    w.f64(playSpeed);
    w.boolean(audioEnable[0]);
    w.boolean(audioEnable[1]);
    w.integer(track);
    w.integer(field);
    w.f64(sliderSpeed);
    w.f64(sliderAccumulator);
    w.boolean(videoEnabled);
    w.boolean(audioOn[0]);
    w.boolean(audioOn[1]);
    w.boolean(statusStrobe);
    w.boolean(commandStrobe);
    w.integer(static_cast<int64_t>(pendingBytes.size()));
    for (uint8_t b : pendingBytes) w.u8(b);
    w.integer(static_cast<int64_t>(events.size()));
    for (const Pending& e : events) {
        w.integer(static_cast<int64_t>(e.cycle));
        w.integer(static_cast<int64_t>(e.kind));
    }
    w.integer(static_cast<int64_t>(lastNow));
}

// Fields are overwritten as they are read and a failure is only noted in the reader, so after a
// refusal the caller has to put the old state back.
void LDV1000::load(StateReader& r, uint64_t cpuTime) {
    status = r.u8();
    preStopStatus = r.u8();
    const uint8_t m = r.u8();
    mode = m > 5 ? Mode::park : static_cast<Mode>(m);
    currentFrame = r.integer();
    searchFrame = r.integer();
    stopFrame = r.integer();
    const int64_t digitCount = r.integer();
    digits.clear();
    // The loop is capped before the count is checked, so a huge count cannot grow the vector; the
    // test near the end then refuses the state.
    for (int64_t i = 0; i < std::min<int64_t>(digitCount, maxDigits); ++i) {
        const int64_t d = r.integer();
        if (d < 0 || d > 9) r.fail();
        digits.push_back(d);
    }
    userRAM[0] = r.integer();
    scanSpeed = r.integer();
    scanAccumulator = r.integer();
    // Speeds are the commands' own (0 to 5 fields a field); the slider's accumulator
    // keeps the fraction of a track a field has moved, in [0, 1).
    playSpeed = r.f64Within(0.0, maxSpeed);
    audioEnable[0] = r.boolean();
    audioEnable[1] = r.boolean();
    track = r.integer();
    field = r.integer();
    sliderSpeed = r.f64Within(0.0, maxSpeed);
    sliderAccumulator = r.f64Within(0.0, std::nextafter(1.0, 0.0));
    videoEnabled = r.boolean();
    audioOn[0] = r.boolean();
    audioOn[1] = r.boolean();
    statusStrobe = r.boolean();
    commandStrobe = r.boolean();
    const int64_t byteCount = r.integer();
    pendingBytes.clear();
    for (int64_t i = 0; i < std::min<int64_t>(byteCount, maxQueued); ++i) pendingBytes.push_back(r.u8());
    const int64_t eventCount = r.integer();
    events.clear();
    // Timed stops may resume up to 99,999 tenths of a second later; every other event
    // falls within a second of the CPU's time.
    const uint64_t second = cycles(1000000), longestStop = cycles(99999.0 * 100000.0);
    for (int64_t i = 0; i < std::min<int64_t>(eventCount, maxQueued) && r.ok(); ++i) {
        const uint64_t cycle = static_cast<uint64_t>(r.integer());
        const int64_t kind = r.integer();
        if (kind < 0 || kind > 5) {
            r.fail();
            break;
        }
        const Event k = static_cast<Event>(kind);
        const uint64_t ahead = k == Event::resumeFromStop ? longestStop : second;
        // The lower bound adds to the event's cycle instead of subtracting from cpuTime, which
        // would wrap round in the first second after power on.
        if (cycle + second < cpuTime || cycle > cpuTime + ahead) r.fail();
        events.push_back({cycle, k});
    }
    lastNow = static_cast<uint64_t>(r.integer());
    if (digitCount > maxDigits || byteCount < 0 || byteCount > maxQueued || eventCount < 0 || eventCount > maxQueued)
        r.fail();
    // Values no running player reaches would make a field run for hours or never end.
    if (track < -margin || track > lastFrame + margin || (field != 0 && field != 1) ||
        std::abs(scanSpeed) > 1000000 || std::abs(scanAccumulator) >= 60 || lastNow + second < cpuTime ||
        lastNow > cpuTime + second || currentFrame < 0 || currentFrame > 54000)
        r.fail();
}

}  // namespace vantile::laserdisc
