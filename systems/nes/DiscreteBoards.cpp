/*
 * Bank switching for boards whose registers are plain latches. The powerOn methods set the
 * starting banks and mirroring, and the cpuWrite methods decode a written byte into new ones,
 * handing addresses outside the board's registers to Mapper::cpuWrite in most cases. Bank numbers
 * count in units of the size passed beside them. Quattro alone keeps register fields of its own
 * here, and so saves and loads them.
 */
#include "systems/nes/DiscreteBoards.hpp"

namespace vantile::nes {

void UxROM::powerOn() {
    setPRG(0x8000, 16384, 0);
    // The last bank stays at 0xC000 because cpuWrite changes only the lower half, which keeps the
    // CPU's vectors at 0xFFFA to 0xFFFF in place.
    setPRG(0xC000, 16384, lastPRGBank(16384));
    setCHR(0, 8192, 0);
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
}

void UxROM::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    setPRG(0x8000, 16384, value);
}

void CNROM::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    setCHR(0, 8192, value);
}

void AxROM::powerOn() {
    setPRG(0x8000, 32768, 0);
    setCHR(0, 8192, 0);
    mapDefaultPRGRAM();
    // The header's mirroring is not used: bit 4 of each register write picks one of the two single
    // screens.
    setMirroring(Mirroring::singleLow);
}

void AxROM::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    setPRG(0x8000, 32768, value & 15);
    setMirroring((value & 0x10) ? Mirroring::singleHigh : Mirroring::singleLow);
}

void ColorDreams::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    setPRG(0x8000, 32768, value & 3);
    // A write of 0x52 selects program bank 2 and character bank 5.
    setCHR(0, 8192, (value >> 4) & 15);
}

void CPROM::powerOn() {
    setPRG(0x8000, 32768, 0);
    setCHR(0, 4096, 0);
    setCHR(4, 4096, 0);
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
}

void CPROM::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    // Only the upper 4 KB of pattern memory switches, among four banks; the lower half keeps bank
    // 0 from powerOn.
    setCHR(4, 4096, value & 3);
}

void Mapper34::powerOn() {
    // Two different boards share this mapper number, and isNINA() decides between them here and in
    // cpuWrite.
    if (!isNINA()) return Mapper::powerOn();
    setPRG(0x8000, 32768, 0);
    setCHR(0, 8192, 0);
    if (cart.prgRAMSize == 0) unmapCPU(0x6000, 8192);
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
}

void Mapper34::cpuWrite(int address, uint8_t value) {
    if (!isNINA()) {
        if (address < 0x8000) return Mapper::cpuWrite(address, value);
        setPRG(0x8000, 32768, value);
        return;
    }
    // In this variant writes to the ROM area do nothing; the registers lie at the top of the work
    // RAM range.
    if (address >= 0x8000) return;
    // NINA-001's registers sit inside its work RAM: the byte is stored as well.
    switch (address) {
        case 0x7FFD: setPRG(0x8000, 32768, value & 1); break;
        case 0x7FFE: setCHR(0, 4096, value & 15); break;
        case 0x7FFF: setCHR(4, 4096, value & 15); break;
        default: break;
    }
    Mapper::cpuWrite(address, value);
}

void GxROM::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    setPRG(0x8000, 32768, (value >> 4) & 3);
    setCHR(0, 8192, value & 3);
}

void Camerica::powerOn() {
    setPRG(0x8000, 16384, 0);
    setPRG(0xC000, 16384, lastPRGBank(16384));
    setCHR(0, 8192, 0);
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
}

void Camerica::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    // The bank register answers from 0xC000 up and mirroring only at 0x9000 to 0x9FFF; other
    // writes from 0x8000 up have no effect.
    if (address >= 0xC000) setPRG(0x8000, 16384, value);
    else if (address >= 0x9000 && address < 0xA000)
        setMirroring((value & 0x10) ? Mirroring::singleHigh : Mirroring::singleLow);
}

void NINA03::cpuWrite(int address, uint8_t value) {
    if (address >= 0x6000) return Mapper::cpuWrite(address, value);
    // Only the top three address bits and bit 8 are decoded, so 0x4100 and 0x4300 reach the
    // register while 0x4200 does not.
    if ((address & 0xE100) != 0x4100) return;
    if (!is113) {
        setPRG(0x8000, 32768, (value >> 3) & 1);
        setCHR(0, 8192, value & 7);
    } else {
        setPRG(0x8000, 32768, (value >> 3) & 7);
        // Bit 6 moves down to become bit 3 of the character bank: 0x4A gives program bank 1 and
        // character bank 10.
        setCHR(0, 8192, ((value >> 3) & 8) | (value & 7));
        setMirroring((value & 0x80) ? Mirroring::vertical : Mirroring::horizontal);
    }
}

void Quattro::powerOn() {
    outer = inner = 0;
    update();
    setCHR(0, 8192, 0);
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
}

void Quattro::update() {
    // `outer` picks a block of four 16 KB banks and `inner` one bank within it, while the upper
    // half shows the block's last. Outer 2 with inner 1 maps banks 9 and 11.
    setPRG(0x8000, 16384, outer * 4 + inner);
    setPRG(0xC000, 16384, outer * 4 + 3);
}

void Quattro::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    if (address < 0xC000) outer = (value >> 3) & 3;
    else inner = value & 3;
    update();
}

void Quattro::saveBoard(StateWriter& w) const {
    // loadBoard reads these two values in the same order.
    w.integer(outer);
    w.integer(inner);
}

void Quattro::loadBoard(StateReader& r) {
    const int64_t o = r.integer(), i = r.integer();
    // Both values are checked before either is stored, so a refused state leaves the registers as
    // they were.
    if (o < 0 || o > 3 || i < 0 || i > 3) return r.fail();
    outer = static_cast<int>(o);
    inner = static_cast<int>(i);
}

}  // namespace vantile::nes
