#include "systems/jaguar/SerialEEPROM.hpp"

namespace vantile::jaguar {

SerialEEPROM::Phase SerialEEPROM::phase() const {
    if (reading()) return Phase::dataOut;
    if (!started()) return Phase::idle;
    const int64_t bits = bitCount();
    if (bits < 8) return Phase::command;
    if (bits < 24) {
        // The command byte sits above the data bits shifted in after it.
        const unsigned command = (shiftRegister() >> (bits - 8)) & 0xFF;
        const bool write = (command >> 6) == 1 || (command >> 4) == 1;  // WRITE, or WRAL (00 01xxxx)
        if (write) return Phase::dataIn;
    }
    return Phase::done;
}

bool SerialEEPROM::loadBattery(std::span<const uint8_t> bytes) {
    if (bytes.size() != byteCount) return false;
    setContents(bytes);
    return true;
}

void SerialEEPROM::saveState(StateWriter& w) const {
    EEPROM93C46::saveState(w);
    w.boolean(hasData());
    w.i64(revision());
}

bool SerialEEPROM::loadState(StateReader& r) {
    SerialEEPROM loaded;
    if (!loaded.EEPROM93C46::loadState(r)) return false;
    const bool hasData = r.boolean();
    const int64_t revision = r.i64();
    if (r.failed() || revision < 0) {
        r.fail();
        return false;
    }
    loaded.setTracking(hasData, revision);
    *this = loaded;
    return true;
}

}  // namespace vantile::jaguar
