/*
 * Decodes a two-wire serial bus from successive line levels and serves a byte array over it. set()
 * sorts each change into start, stop, rising or falling edge; rising edges sample a bit and count
 * it, and fallingEdge() uses that count to drive pullsDown and move between modes. Nine clocks
 * make up a byte: eight bits, then the acknowledge.
 */
#include "systems/amiga/cd/EEPROM24C08.hpp"

#include <cstddef>

namespace vantile::amiga {

void EEPROM24C08::set(bool scl, bool sda) {
    bool oldSCL = masterSCL, oldSDA = masterSDA;
    masterSCL = scl;
    masterSDA = sda;
    if (oldSCL && scl) {
        // Data moving while the clock is high: start or stop.
        if (!oldSDA && sda) {
            pullsDown = false;
            mode = Mode::idle;
        } else if (oldSDA && !sda) {
            pullsDown = false;
            mode = Mode::control;
            startSend = false;
            clocks = 0;
            shift = 0;
        }
        return;
    }
    if (!oldSCL && scl) {
        switch (mode) {
        case Mode::idle: break;
        case Mode::send:
            if (clocks == 8) masterAcknowledged = !sda;
            ++clocks;
            break;
        default:
            // Bits arrive highest first, and the ninth clock is counted without being shifted in.
            if (clocks < 8) shift = shift * 2 + (sda ? 1 : 0);
            ++clocks;
            break;
        }
        return;
    }
    if (oldSCL && !scl) fallingEdge();
}

void EEPROM24C08::fallingEdge() {
    const int c = clocks;
    if (mode == Mode::idle) return;
    if (mode == Mode::send) {
        if (c >= 1 && c <= 7) {
            // loadNextByte() has already put out bit 7, so after the first clock bit 6 follows.
            pullsDown = !((outByte >> (7 - c)) & 1);
        } else if (c == 8) {
            pullsDown = false;
        } else if (c == 9) {
            if (!masterAcknowledged) {
                pullsDown = false;
                mode = Mode::idle;
            } else {
                clocks = 0;
                loadNextByte();
            }
        }
        return;
    }
    if (c == 8) {
        const int b = shift & 0xFF;
        switch (mode) {
        case Mode::control:
            if ((b >> 4) != 0xA) {
                mode = Mode::idle;  // another device's address: no acknowledge
                return;
            }
            // 0xA5 selects block 2 and, with its low bit set, asks for a read.
            block = (b >> 1) & 3;
            pullsDown = true;
            if (b & 1)
                startSend = true;
            else
                mode = Mode::address;
            break;
        case Mode::address:
            address = b;
            pullsDown = true;
            mode = Mode::write;
            break;
        case Mode::write:
            data[std::size_t(block * 256 + address)] = static_cast<uint8_t>(b);
            // Only the low four bits advance: 0x1F is followed by 0x10.
            address = (address & 0xF0) | ((address + 1) & 0x0F);
            pullsDown = true;
            break;
        default: break;
        }
    } else if (c == 9) {
        pullsDown = false;
        clocks = 0;
        shift = 0;
        // Sending waits until the acknowledge clock is over, because until then pullsDown carries
        // the acknowledge and not data.
        if (startSend) {
            startSend = false;
            mode = Mode::send;
            loadNextByte();
        }
    }
}

void EEPROM24C08::loadNextByte() {
    outByte = data[std::size_t(block * 256 + address)];
    // Reading past 0xFF goes on at 0x00 of the same block.
    address = (address + 1) & 0xFF;
    pullsDown = !(outByte & 0x80);
}

}  // namespace vantile::amiga
