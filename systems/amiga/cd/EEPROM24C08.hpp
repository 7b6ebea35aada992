#pragma once
// The CD32's 1 KiB serial EEPROM (a 24C08) behind Akiko's NVRAM port: an I2C slave
// seen through the two line levels the port presents. Four 256-byte blocks chosen by
// the control byte; writes land byte by byte at once, wrapping inside a 16-byte page;
// reads run on through their block.

#include <array>
#include <cstdint>

namespace vantile::amiga {

class EEPROM24C08 {
public:
    enum class Mode : uint8_t { idle, control, address, write, send };

    EEPROM24C08() { data.fill(0xFF); }

    // New levels of the clock and data lines as the master drives them.
    void set(bool scl, bool sda);

    std::array<uint8_t, 1024> data;
    bool masterSCL = true, masterSDA = true;
    bool pullsDown = false;  // the chip holds the data line low
    Mode mode = Mode::idle;
    int clocks = 0;
    int shift = 0;
    int block = 0;
    int address = 0;
    int outByte = 0;
    bool startSend = false;
    bool masterAcknowledged = false;

private:
    void fallingEdge();
    void loadNextByte();
};

}  // namespace vantile::amiga
