/*
 * Follows the two wires edge by edge: set() sees each change of clock or data, shifts a bit in on
 * a rising clock and lets fall() act on the falling one. After the eighth clock fall() hands the
 * byte to receive(), which picks the next phase and whether to acknowledge, and the ninth clock
 * carries that acknowledge. In a read the roles turn round and fall() puts the memory's bits on
 * the line, top bit first. pullingLow is the chip's own hold on the data line, which sdaLevel()
 * combines with the level the machine drives.
 */
#include "systems/megadrive/SerialEEPROM.hpp"

namespace vantile::md {

void SerialEEPROM::set(bool c, bool d) {
    if (c == scl) {
        if (d != sda) {
            sda = d;
            // A data change counts as start or stop only while the clock is high; with the clock
            // low it is just the next bit being set up.
            if (scl) {
                if (d) {  // stop
                    clocks = 0;
                    pullingLow = false;
                    phase = Phase::idle;
                } else {  // start
                    pullingLow = false;
                    phase = Phase::device;
                    clocks = 0;
                    shift = 0;
                }
            }
        }
        return;
    }
    if (c) {
        sda = d;
        scl = true;
        ++clocks;
        // Eight clocks fill the byte; the ninth belongs to the acknowledge and must not shift.
        if ((phase == Phase::device || phase == Phase::address || phase == Phase::write ||
             phase == Phase::addressHigh) &&
            clocks < 9)
            shift = ((shift & 0x7F) << 1) + (d ? 1 : 0);
        if (phase == Phase::read && clocks == 9) acknowledged = !d;
        return;
    }
    scl = false;
    fall();
    sda = d;
}

void SerialEEPROM::fall() {
    switch (phase) {
    case Phase::device:
    case Phase::address:
    case Phase::write:
    case Phase::readPending:
    case Phase::addressHigh:
        if (clocks == 8) {
            pullingLow = receive(static_cast<uint8_t>(shift));
        } else if (clocks == 9) {
            pullingLow = false;
            clocks = 0;
            shift = 0;
            if (phase == Phase::readPending) {
                // Bit 7 goes out on this same fall; clocks 1 to 7 then bring bits 6 to 0.
                phase = Phase::read;
                pullingLow = !bit(7);
            }
        }
        break;
    case Phase::read:
        if (clocks < 8) {
            pullingLow = !bit(7 - clocks);
        } else if (clocks == 8) {
            pullingLow = false;
        } else if (clocks == 9) {
            clocks = 0;
            if (!acknowledged) {
                phase = Phase::ignore;
            } else {
                address = (address + 1) % size;
                pullingLow = !bit(7);
            }
        }
        break;
    default: break;
    }
}

bool SerialEEPROM::receive(uint8_t b) {
    switch (phase) {
    case Phase::device:
        if ((b >> 4) != 0xA) {
            phase = Phase::ignore;
            return false;
        }
        // Small parts take address bits 8 to 10 from the device byte: 0xA4 selects block 2, so 512
        // plus the old low byte.
        if (!wide) address = ((address & 0xFF) + ((b >> 1) & 7) * 256) % size;
        phase = (b & 1) ? Phase::readPending : wide ? Phase::addressHigh : Phase::address;
        return true;
    case Phase::addressHigh:
        address = ((address & 0xFF) + b * 256) % size;
        phase = Phase::address;
        return true;
    case Phase::address:
        address = ((address & ~0xFF) + b) % size;
        phase = Phase::write;
        return true;
    case Phase::write:
        (*memory)[address] = b;
        written = true;
        // Writes wrap inside the page, while reads run on through the memory: with 8-byte pages,
        // 15 is followed by 8. The masks need a power-of-two page size.
        address = (address & ~(pageSize - 1)) + ((address + 1) & (pageSize - 1));
        return true;
    default: return false;
    }
}

void SerialEEPROM::save(StateWriter& w) const {
    w.boolean(scl);
    w.boolean(sda);
    w.boolean(pullingLow);
    w.integer(static_cast<int>(phase));
    w.integer(clocks);
    w.integer(shift);
    w.integer(address);
    w.boolean(acknowledged);
    w.boolean(written);
}

void SerialEEPROM::load(StateReader& r) {
    bool c = r.boolean(), d = r.boolean(), pull = r.boolean();
    int64_t ph = r.integer(), clk = r.integer(), sh = r.integer(), ad = r.integer();
    bool ack = r.boolean(), wr = r.boolean();
    if (r.failed()) return;
    // The address indexes the memory; the counters stay within a byte's handshake.
    if (ad < 0 || ad >= size || clk < 0 || clk > 9 || sh < 0 || sh > 0xFF) {
        r.fail();
        return;
    }
    scl = c;
    sda = d;
    pullingLow = pull;
    phase = (ph < 0 || ph >= 8) ? Phase::idle : static_cast<Phase>(ph);
    clocks = static_cast<int>(clk);
    shift = static_cast<int>(sh);
    address = static_cast<int>(ad);
    acknowledged = ack;
    written = wr;
}

}  // namespace vantile::md
