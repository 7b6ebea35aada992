#pragma once
// Motorola MC6821 peripheral interface adapter at register level: two ports with
// direction registers, the edge inputs CA1/CB1, the C2 lines in input, manual,
// handshake and pulse modes, and the two interrupt outputs. The owner connects it
// through the hooks; the chip has no clock, every edge happens at the access or input
// change that causes it. Port A inputs nobody drives read 1, port B inputs read 0.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace vantile::chips {

class MC6821 {
public:
    static constexpr int stateSize = 23;
    // The MOS 6520 of the PET is register-compatible; it starts with CA1 seen high and
    // the port B input latch at 0 rather than 0xFF.
    enum class Model : uint8_t { mc6821, mos6520 };

    explicit MC6821(Model model = Model::mc6821)
        : inB(model == Model::mos6520 ? 0x00 : 0xFF), inCA1(model == Model::mos6520) {}

    std::function<uint8_t()> readA, readB;  // input providers, optional
    std::optional<uint8_t> threeStateB;      // level of port B lines that are not outputs, as seen by writeB
    std::function<void(uint8_t)> writeA, writeB;
    std::function<void(bool)> writeCA2, writeCB2;
    std::function<void(bool)> irqA, irqB;

    uint8_t inA = 0xFF, inB = 0xFF;
    bool inCA1 = false, inCA2 = true, inCB1 = false, inCB2 = false;
    uint8_t outA = 0, outB = 0;
    bool outCA2 = false, outCB2 = false, lastOutCB2Z = false;
    uint8_t ddrA = 0, ddrB = 0;
    uint8_t ctlA = 0, ctlB = 0;
    bool irqA1 = false, irqA2 = false, irqB1 = false, irqB2 = false;
    bool irqAState = false, irqBState = false;
    bool inAPushed = false, inBPushed = false;

    void reset();
    // register = address & 3: 0 port A / DDRA, 1 CRA, 2 port B / DDRB, 3 CRB.
    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    void ca1(bool level);
    void cb1(bool level);

    uint8_t inAValue() const;
    uint8_t inBValue() const;
    // The port B pins as driven: outputs from the register, other lines from threeStateB.
    uint8_t portBPins() const;
    void updateInterrupts();

    // Calls no hook on load; a byte other than 0 or 1 for a flag fails the reader.
    void save(StateWriter& writer) const;
    void load(StateReader& reader);

private:
    void sendA(uint8_t v) { if (writeA) writeA(v); }
    void sendB(uint8_t v) { if (writeB) writeB(v); }
    void sendCA2(bool v) { if (writeCA2) writeCA2(v); }
    void sendCB2(bool v) { if (writeCB2) writeCB2(v); }
    void setCB2(bool level, bool z);
};

}  // namespace vantile::chips
