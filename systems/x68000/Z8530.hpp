#pragma once
// The Z8530 serial controller as far as the mouse needs it: both channels' write
// registers, receive queues, interrupt pending and under-service bits, the vector with
// status, and the three-byte mouse packet sent on channel B when its RTS rises.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::x68k {

class Z8530 {
public:
    static constexpr int64_t never = INT64_MAX;
    static constexpr int64_t mouseByteClocks = 22916;

    struct Channel {
        std::array<uint8_t, 16> wr{};
        std::vector<uint8_t> rxFIFO;
        bool rxIP = false, txIP = false, extIP = false, firstChar = true;
    };
    std::array<Channel, 2> channels;  // 0 = A, 1 = B
    int pointer = 0;
    uint8_t vector = 0, ius = 0;
    bool irq = false;
    std::function<void(bool)> onIRQ;
    std::vector<uint8_t> mouseQueue;
    int64_t nextMouseByte = never;
    bool rtsB = false;
    uint8_t mouseButtons = 0;
    int64_t mouseDX = 0, mouseDY = 0;
    uint8_t lastButtons = 0;

    Z8530() { resetChannel(0), resetChannel(1); }

    // index bit 0: data (1) or control (0); bit 1: channel A (1) or B (0).
    uint8_t read(int index, int64_t clock);
    void write(int index, uint8_t value, int64_t clock);
    uint8_t acknowledge();
    void advance(int64_t clock);
    void resetChannel(int channel);
    void update();
    uint8_t pendingBits() const;

    void saveState(StateWriter& w) const;
    void loadState(StateReader& r, int64_t around);

private:
    uint8_t modifiedVector() const;
    uint8_t dataRead(int ch);
    void receive(int ch, uint8_t byte);
    void mousePacket(int64_t clock);
};

}  // namespace vantile::x68k
