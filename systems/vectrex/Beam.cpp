/*
 * Turns a queue of scheduled analogue changes into the list of points that describes the beam's
 * path. For a change of value, apply first moves the beam to that moment under the old values and
 * only then lets the change take effect; update carries the beam on from there. The queue
 * therefore has to be applied up to a time before update goes to that time, or the changes would
 * find lastUpdate already past them. Entries before pendingHead are used up, and the other methods
 * skip them.
 */
#include "systems/vectrex/Beam.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantile::vectrex {

namespace {
// Saturates instead of wrapping: x and y have 64 bits, while a point's 32 bits reach about 32,768
// screen units either way.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
// Beam times in a state stay within a frame and a little beyond it (changes scheduled
// near its end); positions within what a frame of full-speed ramping can reach.
constexpr double frameCycles = 30000, timeSlack = 64;
// A beam left without changes for longer than this has left the picture (or, as a dot,
// saturated the phosphor) long ago; holding its time here keeps every later step count
// small.
constexpr double oldestUpdate = -2.0 * 65536;
constexpr int64_t reach = int64_t{1} << 40;
}  // namespace

void Beam::addPoint(uint8_t intensity, float cycles) {
    points.push_back({clamp32(x), clamp32(y), intensity, cycles});
}

// Moves the beam from lastUpdate to the given time with the values now in force and records where
// that piece ends. An earlier time changes nothing, so lastUpdate never runs back here.
void Beam::integrate(double to) {
    const double dt = to - lastUpdate;
    if (dt < 0) return;
    const bool lit = blank && brightness > 0;
    const uint8_t intensity = lit ? static_cast<uint8_t>(brightness * 2) : 0;
    if (ramp) {
        // With horizontal at 100, the zero reference at 0 and 10 cycles to cover, steps is 5,500
        // and x grows by 550,000, about 8.4 screen units. A fraction of a step is dropped.
        const auto steps = static_cast<int64_t>(dt * unitsPerCycle);
        x += (zeroReference + horizontal) * steps;
        y += (vertical + zeroReference) * steps;
        addPoint(intensity, static_cast<float>(dt));
    } else if (lit) {
        // A lit beam at rest burns a dot, so its dwell time is recorded; a dark one at rest adds
        // no point.
        addPoint(intensity, static_cast<float>(dt));
    }
    lastUpdate = to;
}

void Beam::update(double to) { integrate(to); }

void Beam::apply(double upTo) {
    while (pendingHead < pending.size() && pending[pendingHead].time <= upTo) {
        const Change c = pending[pendingHead++];
        switch (c.code) {
        case Code::cancelled: break;
        case Code::zero: {
            // Both axes land off centre by one cycle's worth of the zero reference: 10 gives
            // 5,500, about 0.08 of a screen unit.
            const int64_t z = zeroReference * unitsPerCycle;
            x = centreX + z;
            y = centreY + z;
            addPoint(0, 0);
            break;
        }
        default:
            // The stretch up to the change belongs to the old values. A touch does only this and
            // alters nothing.
            integrate(c.time);
            // The converter value is port A when the change is applied, not when it was scheduled.
            if (c.code == Code::dac) horizontal = static_cast<int8_t>(portA);
            else if (c.code == Code::ramp) ramp = c.a != 0;
            else if (c.code == Code::channel) {
                if (c.a == 0) vertical = c.b;
                else if (c.a == 1) zeroReference = c.b;
                else if (c.a == 2) brightness = c.b;
            }
            break;
        }
    }
    if (pendingHead >= pending.size()) {
        pending.clear();
        pendingHead = 0;
    }
}

void Beam::zero(double at) {
    // Only the newest zeroing stays in force. Older ones are cancelled in place, which leaves the
    // rest of the queue in order.
    for (size_t i = pendingHead; i < pending.size(); ++i)
        if (pending[i].code == Code::zero) pending[i].code = Code::cancelled;
    schedule(at + delay, Code::zero);
}

void Beam::rebase(double by) {
    lastUpdate = std::max(lastUpdate - by, oldestUpdate);
    for (size_t i = pendingHead; i < pending.size(); ++i) pending[i].time -= by;
}

void Beam::reset() {
    horizontal = vertical = zeroReference = brightness = 0;
    ramp = blank = false;
    x = centreX;
    y = centreY;
    lastUpdate = 0;
    points.clear();
    pending.clear();
    pendingHead = 0;
}

void Beam::save(StateWriter& w) const {
    w.i8(horizontal);
    w.i8(vertical);
    w.i8(zeroReference);
    w.i8(brightness);
    w.boolean(ramp);
    w.boolean(blank);
    w.i64(x);
    w.i64(y);
    w.f64(lastUpdate);
    w.u8(portA);
    w.integer(static_cast<int64_t>(pending.size() - pendingHead));
    for (size_t i = pendingHead; i < pending.size(); ++i) {
        w.f64(pending[i].time);
        w.u8(static_cast<uint8_t>(pending[i].code));
        w.u8(pending[i].a);
        w.i8(pending[i].b);
    }
}

void Beam::load(StateReader& r) {
    // Fields are read in the order save writes them, into locals, because a refusal further down
    // must not leave a half-loaded beam.
    const int8_t h = r.i8(), v = r.i8(), z = r.i8(), b = r.i8();
    const bool rp = r.boolean(), bl = r.boolean();
    const int64_t nx = r.i64(), ny = r.i64();
    const double last = r.f64();
    const uint8_t pa = r.u8();
    const int64_t n = r.integer();
    if (!r.ok() || n < 0 || n >= maxPending) {
        r.fail();
        return;
    }
    // Times beyond the frame would make the next catch-up integrate (and overflow) a
    // step count of any size.
    auto inFrame = [](double t) { return std::isfinite(t) && t >= -timeSlack && t <= frameCycles + timeSlack; };
    std::vector<Change> loaded;
    loaded.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n && r.ok(); ++i) {
        Change c;
        c.time = r.f64();
        const uint8_t code = r.u8();
        c.a = r.u8();
        c.b = r.i8();
        c.code = code <= 4 ? static_cast<Code>(code) : Code::cancelled;
        if (c.code == Code::ramp) c.a = c.a != 0;
        if (c.code == Code::zero || c.code == Code::touch || c.code == Code::cancelled || c.code == Code::dac)
            c.a = 0, c.b = 0;
        if (!inFrame(c.time)) r.fail();
        loaded.push_back(c);
    }
    if (!r.ok() || !std::isfinite(last) || last < oldestUpdate || last > frameCycles + timeSlack || nx < -reach || nx > reach || ny < -reach || ny > reach) {
        r.fail();
        return;
    }
    horizontal = h;
    vertical = v;
    zeroReference = z;
    brightness = b;
    ramp = rp;
    blank = bl;
    x = nx;
    y = ny;
    lastUpdate = last;
    portA = pa;
    pending = std::move(loaded);
    pendingHead = 0;
    points.clear();
    // Points are not part of the state, so the path restarts with a dark point at the loaded
    // position.
    addPoint(0, 0);
}

}  // namespace vantile::vectrex
