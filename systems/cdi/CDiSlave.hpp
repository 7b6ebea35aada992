#pragma once
// The input and front-panel controller, answering its byte protocol on four channels:
// pointer reports, the sound attenuation and on/off commands, the front-panel text and
// a few identification replies, each announced by the controller's interrupt.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "emukit/StateSerializer.hpp"
#include "systems/cdi/AttoTime.hpp"

namespace vantile::cdi {

class CDiSlave {
public:
    struct Channel {
        std::array<uint8_t, 4> out{};
        int64_t index = 0;
        int64_t count = 0;
        uint8_t command = 0;
    };
    struct Motion {
        int dx = 0, dy = 0;
        uint8_t buttons = 0;
    };
    static constexpr int64_t inBytes = 17;
    static constexpr AttoTime replyDelay{0, 100'000'000'000'000};
    static constexpr AttoTime reportDelay{0, 250'000'000'000'000'000};

    CDiSlave();
    void reset();
    uint16_t read(int index);
    void write(int index, uint16_t value);
    void pollInputs();
    void clearIn();

    void save(StateWriter& w) const;
    // Validates every field first; a refused input leaves the controller as it was.
    bool load(StateReader& r);

    std::array<Channel, 4> channels{};
    std::array<uint8_t, inBytes> inBuffer{};
    int64_t inIndex = 0;
    int64_t inCount = 0;
    bool pollingActive = false;
    bool xbusInterrupts = false;
    std::array<uint8_t, 16> lcd{};
    uint16_t inputMouseX = 0xFFFF, inputMouseY = 0xFFFF;
    uint8_t inputButtons = 0;
    int64_t mouseX = 0, mouseY = 0;
    uint16_t portX = 0, portY = 0;
    std::optional<std::pair<uint16_t, uint16_t>> scriptedPorts;
    std::optional<uint8_t> scriptedButtons;

    std::function<void(bool)> interrupt = [](bool) {};
    std::function<void(std::optional<AttoTime>)> scheduleInterrupt = [](std::optional<AttoTime>) {};
    std::function<void(uint32_t)> attenuation = [](uint32_t) {};
    std::function<void(bool)> audioEnabled = [](bool) {};
    std::function<Motion()> pointer = [] { return Motion{}; };

private:
    void reply(int channel, std::array<uint8_t, 4> bytes, int64_t count, uint8_t command);
};

}  // namespace vantile::cdi
