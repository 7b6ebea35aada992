/*
 * Plays the keyboard's end of a serial conversation: received bytes step a small state machine,
 * and its replies wait in outbox until drain hands them to send, a byte gap apart. Key events and
 * mouse movement collect separately, and sendNext starts one pair when the state is idle and
 * allowed permits it. Each pair needs two answers, 0x3F for the second byte and 0x30 to 0x33 to
 * return to idle, which is also what starts the next pair.
 */
#include "systems/archimedes/ArchimedesKeyboard.hpp"

#include <algorithm>
#include <vector>

namespace vantile::arc {

// Only a byte entering an empty outbox starts the gap; one joining others must not restart the
// wait of the byte ahead.
void ArchimedesKeyboard::push(uint8_t byte) {
    if (outbox.empty()) delay = byteGap;
    outbox.push_back(byte);
}

void ArchimedesKeyboard::sendPair(uint8_t first, uint8_t second) {
    pendingSecond = second;
    state = State::waitBACK;
    push(first);
}

void ArchimedesKeyboard::drain(int64_t cycles) {
    delay -= cycles;
    // The overshoot is carried on: a delay of 100 after 300 cycles is -200, so the next byte waits
    // 2360 and the rate holds.
    while (delay < 1 && !outbox.empty()) {
        if (send) {
            uint8_t b = outbox.front();
            outbox.pop_front();
            send(b);
        }
        delay += byteGap;
    }
}

void ArchimedesKeyboard::receive(uint8_t byte) {
    switch (byte) {
    // Accepted in any state. Clearing allowed holds events back until a 0x30 to 0x33 byte permits
    // them again.
    case 0xFF:
        state = State::waitRAK1;
        allowed = 0;
        outbox.clear();
        push(0xFF);
        return;
    // A handshake byte out of turn starts the whole handshake over with 0xFF.
    case 0xFE:
        if (state == State::waitRAK1) {
            state = State::waitRAK2;
            push(0xFE);
        } else {
            state = State::resetting;
            push(0xFF);
        }
        return;
    case 0xFD:
        if (state == State::waitRAK2) {
            state = State::idle;
            push(0xFD);
        } else {
            state = State::resetting;
            push(0xFF);
        }
        return;
    case 0x3F:
        if (state == State::waitBACK) {
            state = State::waitAck;
            push(pendingSecond);
        }
        return;
    // Bit 0 allows keys and bit 1 the mouse, so 0x31 lets only keys through. In the other states
    // the permission is noted but nothing is sent.
    case 0x30: case 0x31: case 0x32: case 0x33:
        allowed = byte & 3;
        if (state == State::waitAck || state == State::idle) {
            state = State::idle;
            sendNext();
        }
        return;
    case 0x20: push(0x81); return;
    case 0x22: {
        // At most 63 or -64 goes at a time and the rest stays: a mouseX of 100 sends 63 and keeps
        // 37. Negative steps go as seven bits, -5 as 0x7B.
        int64_t x = std::clamp<int64_t>(mouseX, -64, 63), y = std::clamp<int64_t>(mouseY, -64, 63);
        mouseX -= x;
        mouseY -= y;
        sendPair(static_cast<uint8_t>(x & 0x7F), static_cast<uint8_t>(y & 0x7F));
        return;
    }
    default:
        if (byte <= 7) leds = byte;
        return;
    }
}

// Keys go before the mouse, so movement waits while permitted key events remain.
void ArchimedesKeyboard::sendNext() {
    if (state != State::idle) return;
    if ((allowed & 1) && !events.empty()) {
        Event e = events.front();
        events.pop_front();
        const uint8_t p = e.down ? 0xC0 : 0xD0;
        // The code travels as two nibbles: 0x3A pressed is 0xC3 then 0xCA, released 0xD3 then
        // 0xDA.
        sendPair(static_cast<uint8_t>(p | e.code >> 4), static_cast<uint8_t>(p | (e.code & 0x0F)));
    } else if ((allowed & 2) && (mouseX || mouseY)) {
        int64_t x = std::clamp<int64_t>(mouseX, -64, 63), y = std::clamp<int64_t>(mouseY, -64, 63);
        mouseX -= x;
        mouseY -= y;
        sendPair(static_cast<uint8_t>(x & 0x7F), static_cast<uint8_t>(y & 0x7F));
    }
}

void ArchimedesKeyboard::queue(uint8_t code, bool isDown) {
    // Bounded as a loaded state's queue is: events wait while key data is not allowed.
    if (events.size() < maxEvents) events.push_back({code, isDown});
    sendNext();
}

// A repeated press, or the release of a key not held, changes nothing and sends nothing.
void ArchimedesKeyboard::key(uint8_t code, bool isDown) {
    if (isDown == (down.count(code) != 0)) return;
    if (isDown)
        down.insert(code);
    else
        down.erase(code);
    queue(code, isDown);
}

void ArchimedesKeyboard::releaseAll() {
    // A copy, because the loop erases from the set it would otherwise be walking.
    std::vector<uint8_t> held(down.begin(), down.end());
    for (uint8_t c : held) {
        down.erase(c);
        queue(c, false);
    }
}

void ArchimedesKeyboard::reset() {
    state = State::resetting;
    allowed = 0;
    pendingSecond = 0;
    outbox.clear();
    events.clear();
    delay = 0;
    mouseX = mouseY = 0;
    leds = 0;
    push(0xFF);
}

void ArchimedesKeyboard::save(StateWriter& w) const {
    w.u8(static_cast<uint8_t>(state));
    w.integer(allowed);
    w.u8(pendingSecond);
    std::vector<uint8_t> out(outbox.begin(), outbox.end());
    w.array(out);
    w.integer(delay);
    w.integer(static_cast<int64_t>(events.size()));
    for (const Event& e : events) {
        w.u8(e.code);
        w.boolean(e.down);
    }
    std::vector<uint8_t> held(down.begin(), down.end());
    w.array(held);
    w.integer(mouseX);
    w.integer(mouseY);
    w.u8(leds);
}

// Reads in save's order. An unknown state byte becomes idle, while the other limits refuse the
// load, possibly with some fields already replaced.
void ArchimedesKeyboard::load(StateReader& r) {
    uint8_t s = r.u8();
    state = s > 5 ? State::idle : static_cast<State>(s);
    allowed = r.integer();
    pendingSecond = r.u8();
    auto out = r.array<uint8_t>();
    delay = r.integer();
    int64_t n = r.integer();
    // A queue longer than the controller ever holds, or timing beyond a byte gap, is damage.
    if (n < 0 || n > static_cast<int64_t>(maxEvents) || out.size() > 4096 || allowed < 0 || allowed > 3 ||
        delay > byteGap)
        return r.fail();
    outbox.assign(out.begin(), out.end());
    events.clear();
    for (int64_t i = 0; i < n; ++i) {
        uint8_t code = r.u8();
        bool d = r.boolean();
        events.push_back({code, d});
    }
    auto held = r.array<uint8_t>();
    down = std::set<uint8_t>(held.begin(), held.end());
    mouseX = r.integer();
    mouseY = r.integer();
    leds = r.u8();
    if (mouseX < -(1 << 24) || mouseX > (1 << 24) || mouseY < -(1 << 24) || mouseY > (1 << 24)) r.fail();
}

}  // namespace vantile::arc
