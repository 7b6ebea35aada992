#pragma once
// The keyboard and mouse on the IOC's serial link: the reset handshake, the identity,
// key-down/up and mouse pairs, each byte acknowledged by the computer. Bytes leave
// 2,560 machine cycles (320 us) apart.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <utility>

namespace vantile::arc {

class ArchimedesKeyboard {
public:
    enum class State : uint8_t { resetting, waitRAK1, waitRAK2, idle, waitBACK, waitAck };
    struct Event {
        uint8_t code;
        bool down;
    };
    static constexpr int64_t byteGap = 2560;
    static constexpr size_t maxEvents = 1024;

    void receive(uint8_t byte);
    void advance(int64_t cycles) {
        if (!outbox.empty()) drain(cycles);
    }
    void key(uint8_t code, bool down);
    void releaseAll();
    void sendNext();
    void reset();
    // Press or release without the held-set check, used by the pad and the start.
    void queue(uint8_t code, bool down);
    void save(StateWriter& w) const;
    void load(StateReader& r);

    std::function<void(uint8_t)> send;
    State state = State::resetting;
    int64_t allowed = 0;
    uint8_t pendingSecond = 0;
    std::deque<uint8_t> outbox;
    int64_t delay = 0;
    std::deque<Event> events;
    std::set<uint8_t> down;
    int64_t mouseX = 0, mouseY = 0;
    uint8_t leds = 0;

private:
    void push(uint8_t byte);
    void sendPair(uint8_t first, uint8_t second);
    void drain(int64_t cycles);
};

}  // namespace vantile::arc
