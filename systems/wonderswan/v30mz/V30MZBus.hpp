#pragma once
// The machine side of the V30MZ: byte-wide memory by 20-bit physical address and 8- or
// 16-bit ports. Memory words are always two byte calls, low byte first.

#include <concepts>
#include <cstdint>

namespace vantile::ws {

class V30MZBus {
public:
    virtual ~V30MZBus() = default;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual uint8_t portIn8(uint16_t port) = 0;
    virtual void portOut8(uint16_t port, uint8_t value) = 0;
    virtual uint16_t portIn16(uint16_t port) = 0;
    virtual void portOut16(uint16_t port, uint16_t value) = 0;
};

// What `BasicV30MZ<Bus>` needs of a bus type; a `final` machine class gets inlined calls.
template <class B>
concept V30MZBusType = requires(B& bus, uint32_t address, uint16_t port, uint8_t byte, uint16_t word) {
    { bus.read8(address) } -> std::convertible_to<uint8_t>;
    bus.write8(address, byte);
    { bus.portIn8(port) } -> std::convertible_to<uint8_t>;
    bus.portOut8(port, byte);
    { bus.portIn16(port) } -> std::convertible_to<uint16_t>;
    bus.portOut16(port, word);
};

}  // namespace vantile::ws
