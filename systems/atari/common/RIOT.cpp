/*
 * Answers reads and writes of two ports, an interval timer and an edge detector on bit 7 of port
 * A, and resets, saves and restores them together with the RAM. Port A writes go through
 * portAChanged, which updates the edge detector before it tells the host the new output.
 */
#include "systems/atari/common/RIOT.hpp"

#include <cstdlib>

namespace vantile::atari {

namespace {
// The whole text must parse as hexadecimal, and its low byte is kept, so 1FF fills with 0xFF.
// Unset, empty or partly unreadable text gives 0.
int ramFill() {
    const char* v = std::getenv("ATARI2600_RAMFILL");
    if (!v || !*v) return 0;
    const char* p = v[0] == '+' ? v + 1 : v;
    char* end = nullptr;
    long n = std::strtol(p, &end, 16);
    if (end == p || *end) return 0;
    return static_cast<int>(n & 0xFF);
}
}  // namespace

uint8_t RIOT::read(int index) {
    if (!(index & 4)) {
        switch (index & 3) {
        // An output bit latched at 0 pulls its pin low, while input bits show the pin: ddrA 0xF0,
        // outA 0x50 and a portAInput of 0xFF read 0x5F.
        case 0: return static_cast<uint8_t>(portAInput & (outA | ~ddrA));
        case 1: return ddrA;
        case 2: return static_cast<uint8_t>((portBInput & ~ddrB) | (outB & ddrB));
        default: return ddrB;
        }
    }
    if (!(index & 1)) {
        // Reading INTIM acknowledges the wrap, except in the cycle it happened.
        if (timerFlag && !wrappedThisCycle) timerFlag = false;
        return timer;
    }
    // Reading the flags clears only the edge flag; the timer flag stays until a timer read or
    // write.
    uint8_t v = static_cast<uint8_t>((timerFlag ? 0x80 : 0) | (pa7Flag ? 0x40 : 0));
    pa7Flag = false;
    return v;
}

void RIOT::write(int index, uint8_t value) {
    if (!(index & 4)) {
        switch (index & 3) {
        case 0: outA = value; portAChanged(); break;
        case 1: ddrA = value; portAChanged(); break;
        case 2: outB = value; break;
        default: ddrB = value; break;
        }
        return;
    }
    if (index & 0x10) {
        static constexpr int64_t rates[4] = {1, 8, 64, 1024};
        timer = value;
        interval = rates[index & 3];
        prescaler = 1;
        timerFlag = false;
        wrappedThisCycle = false;
    } else {
        // Choosing the other edge does not set the flag by itself while the pin keeps its level.
        pa7Positive = index & 1;
        checkPA7();
    }
}

void RIOT::portAChanged() {
    checkPA7();
    if (portAWritten) portAWritten(static_cast<uint8_t>(outA | ~ddrA));
}

void RIOT::checkPA7() {
    bool level = (portAInput & (outA | ~ddrA)) & 0x80;
    if (level != lastPA7 && level == pa7Positive) pa7Flag = true;
    lastPA7 = level;
}

// The port inputs and the callback belong to the host and are left as they are.
void RIOT::reset() {
    ram.fill(static_cast<uint8_t>(ramFill()));
    timer = 255;
    interval = 1024;
    prescaler = 1024;
    timerFlag = wrappedThisCycle = pa7Flag = pa7Positive = false;
    lastPA7 = true;
    outA = ddrA = outB = ddrB = 0;
}

void RIOT::saveState(StateWriter& w) const {
    w.raw(ram.data(), ram.size());
    w.u8(timer);
    w.integer(interval);
    w.integer(prescaler);
    w.boolean(timerFlag);
    w.boolean(wrappedThisCycle);
    w.boolean(pa7Flag);
    w.boolean(pa7Positive);
    w.boolean(lastPA7);
    for (uint8_t v : {outA, ddrA, outB, ddrB, portAInput, portBInput}) w.u8(v);
}

// Fills a spare object and commits it only when the checks pass, so a refused state leaves the
// chip as it was. The host's callback is not in the saved data and is carried over.
void RIOT::loadState(StateReader& r) {
    RIOT n;
    r.raw(n.ram.data(), 128);
    n.timer = r.u8();
    n.interval = r.integer();
    n.prescaler = r.integer();
    n.timerFlag = r.boolean();
    n.wrappedThisCycle = r.boolean();
    n.pa7Flag = r.boolean();
    n.pa7Positive = r.boolean();
    n.lastPA7 = r.boolean();
    n.outA = r.u8(); n.ddrA = r.u8(); n.outB = r.u8(); n.ddrB = r.u8();
    n.portAInput = r.u8(); n.portBInput = r.u8();
    bool rateOK = n.interval == 1 || n.interval == 8 || n.interval == 64 || n.interval == 1024;
    if (!rateOK || n.prescaler < 0 || n.prescaler > n.interval) r.fail();
    if (r.failed()) return;
    n.portAWritten = std::move(portAWritten);
    *this = std::move(n);
}

}  // namespace vantile::atari
