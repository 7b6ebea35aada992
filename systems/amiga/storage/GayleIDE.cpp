/*
 * Emulates a PIO ATA drive and the Gayle registers in front of it, and maps both into the
 * machine's address space. A command sets up a transfer in one shared buffer. The data port then
 * moves it a word at a time, and the word that completes a block calls blockDone, which stores or
 * refills the buffer and steps the address registers. Completion goes through raise, which latches
 * bit 7 of gayleIRQ and calls irqChanged, so the machine can request an interrupt if gayleINT
 * enables it.
 */
#include "systems/amiga/storage/GayleIDE.hpp"

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::amiga {

// The environment is looked up once, on the first call, so setting the variable later has no
// effect.
bool GayleIDE::trace() {
    static const bool on = std::getenv("AMIGA_IDELOG") != nullptr;
    return on;
}

// Shifts 0xD0 out from its top bit, one bit per read: 0x80, 0x80, 0x00, 0x80, then four times
// 0x00, after which it repeats. Starting at the first bit needs idCount at 0, which gayleIDWrite
// sets.
uint8_t GayleIDE::readID() {
    if (trace()) std::printf("GAYLE ID read %d\n", idCount);
    uint8_t v = (0xD0 >> (7 - idCount % 8)) & 1 ? 0x80 : 0x00;
    ++idCount;
    return v;
}

uint8_t GayleIDE::gayleRead(int offset) {
    if (trace()) std::printf("GAYLE read %04X\n", offset);
    switch ((offset >> 12) & 15) {
    // Bit 7 is the drive's live interrupt line, which a status read drops. The latched copy is in
    // gayleIRQ and outlasts it.
    case 0x8: return uint8_t((intrq ? 0x80 : 0) | (gayleCS & 0x7F));
    case 0x9: return gayleIRQ;
    case 0xA: return gayleINT;
    case 0xB: return gayleCFG;
    default: return 0;
    }
}

void GayleIDE::gayleWrite(int offset, uint8_t value) {
    if (trace()) std::printf("GAYLE write %04X <- %02X\n", offset, value);
    switch ((offset >> 12) & 15) {
    case 0x8: gayleCS = value & 0x7F; break;
    case 0x9:
        // Writing 0 to a bit clears it and writing 1 keeps it, except that bits 0 and 1 take the
        // written value. With 0x80 latched, writing 0x7F leaves 0x03.
        gayleIRQ = uint8_t((gayleIRQ | 0x03) & value);
        if (irqChanged) irqChanged();
        break;
    case 0xA:
        gayleINT = value;
        if (irqChanged) irqChanged();
        break;
    case 0xB: gayleCFG = value; break;
    default: break;
    }
}

uint8_t GayleIDE::readRegister(int reg, int block) {
    uint8_t v;
    // With no disk the bus reads 0xFF; with the absent second drive selected it reads 0x00.
    // driveHead still reads back, and writeRegister still accepts it, so the host can select the
    // master again.
    if (!answers()) {
        uint8_t idle = disk ? 0x00 : 0xFF;
        v = (block == 0 && reg == 6) ? driveHead : idle;
        if (trace() && reg == 6) std::printf("IDE read reg %d -> %02X\n", reg, v);
        return v;
    }
    if (block == 1) {
        // The alternate status gives the same value as register 7 but leaves intrq up, so polling
        // here does not acknowledge the interrupt.
        v = reg == 6 ? status : 0x00;
    } else {
        switch (reg) {
        case 1: v = errorRegister; break;
        case 2: v = sectorCount; break;
        case 3: v = sectorNumber; break;
        case 4: v = cylinderLow; break;
        case 5: v = cylinderHigh; break;
        case 6: v = driveHead; break;
        case 7:
            v = status;
            intrq = false;
            break;
        default: v = 0; break;
        }
        if (trace()) std::printf("IDE read reg %d -> %02X\n", reg, v);
    }
    return v;
}

void GayleIDE::writeRegister(int reg, int block, uint8_t value) {
    if (trace()) std::printf("IDE write reg %d block %d <- %02X\n", reg, block, value);
    if (block == 1) {
        if (reg != 6) return;
        bool wasResetting = deviceControl & 0x04;
        deviceControl = value;
        // Acts only as the reset bit goes from 0 to 1, so holding it set does not reset again. The
        // registers take the values by which ATA software recognises a disk after reset, and a
        // transfer under way is dropped.
        if (!wasResetting && (value & 0x04)) {
            errorRegister = 0x01;
            sectorCount = 1;
            sectorNumber = 1;
            cylinderLow = cylinderHigh = 0;
            driveHead = 0xA0;
            status = 0x50;
            writing = false;
            position = length = 0;
            sectorsLeft = 0;
        }
        return;
    }
    switch (reg) {
    case 1: features = value; break;
    case 2: sectorCount = value; break;
    case 3: sectorNumber = value; break;
    case 4: cylinderLow = value; break;
    case 5: cylinderHigh = value; break;
    case 6: driveHead = value | 0xA0; break;
    case 7: command(value); break;
    default: break;
    }
}

void GayleIDE::raise() {
    // Bit 1 of the device control register disables interrupts. Nothing is latched for later then,
    // and the host must poll the status.
    if (deviceControl & 0x02) return;
    intrq = true;
    gayleIRQ |= 0x80;
    if (irqChanged) irqChanged();
}

void GayleIDE::success() {
    status = 0x50;
    raise();
}

void GayleIDE::abort() {
    errorRegister = 0x04;
    status = 0x51;
    raise();
}

void GayleIDE::command(uint8_t code) {
    if (trace())
        std::printf("IDE command %02X count %d sector %d cyl %d head %02X\n", code, sectorCount, sectorNumber,
                    cylinderHigh * 256 + cylinderLow, driveHead);
    if (!answers()) return;
    intrq = false;
    errorRegister = 0;
    switch (code) {
    case 0x20: case 0x21: transfer(false, 1); break;
    case 0x30: case 0x31: transfer(true, 1); break;
    // multiple is 0 until the host sets it, and a block of 0 sectors would never advance, hence
    // the minimum of 1.
    case 0xC4: transfer(false, std::max(multiple, 1)); break;
    case 0xC5: transfer(true, std::max(multiple, 1)); break;
    case 0xC6:
        // 16 sectors of 512 bytes fill the 8,192-byte buffer exactly. A larger count turns
        // multiple mode off, so that no block can overrun it.
        multiple = sectorCount <= 16 ? sectorCount : 0;
        success();
        break;
    case 0xEC: identify(); break;
    case 0x91:
        // The host passes the highest head number, not the count: driveHead 0xAF gives 16 heads.
        logicalHeads = (driveHead & 0x0F) + 1;
        logicalSectors = std::max<int>(sectorCount, 1);
        success();
        break;
    case 0x90:
        // For the diagnostic command 0x01 is the code for a pass, not an error. success leaves
        // errorRegister alone, so the host can read it.
        errorRegister = 0x01;
        success();
        break;
    case 0x40: case 0x41: case 0xEF:
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE5: case 0xE6: case 0xE7: case 0xE8: success(); break;
    default:
        // The recalibrate and seek ranges have no mechanism to move, so they just report
        // completion.
        if ((code & 0xF0) == 0x10 || (code & 0xF0) == 0x70) success();
        else abort();
        break;
    }
}

// Bit 6 of driveHead chooses a 28-bit LBA; otherwise the address is CHS with sectors counted from
// 1. With 16 heads and 63 sectors, cylinder 2, head 3, sector 4 is (2 * 16 + 3) * 63 + 3 = 2208.
int64_t GayleIDE::currentSector() const {
    if (driveHead & 0x40)
        return int64_t(driveHead & 0x0F) << 24 | int64_t(cylinderHigh) << 16 | int64_t(cylinderLow) << 8 | sectorNumber;
    int64_t cylinder = cylinderHigh * 256 + cylinderLow, head = driveHead & 0x0F;
    return (cylinder * logicalHeads + head) * logicalSectors + sectorNumber - 1;
}

// The inverse of currentSector, in the addressing mode the host chose. Sector 2208 with 1,008 per
// cylinder gives cylinder 2, remainder 192, so head 3 and sector 4.
void GayleIDE::showAddress(int64_t s) {
    if (driveHead & 0x40) {
        sectorNumber = uint8_t(s);
        cylinderLow = uint8_t(s >> 8);
        cylinderHigh = uint8_t(s >> 16);
        driveHead = uint8_t((driveHead & 0xF0) | ((s >> 24) & 0x0F));
        return;
    }
    // -1 arrives here when an identify is read out before a transfer has moved lba from 0.
    if (s < 0) s = 0;
    int64_t t = int64_t(logicalSectors) * logicalHeads;
    int64_t cylinder = s / t, head = (s - cylinder * t) / logicalSectors;
    sectorNumber = uint8_t(s - cylinder * t - head * logicalSectors + 1);
    cylinderLow = uint8_t(cylinder);
    cylinderHigh = uint8_t(cylinder >> 8);
    driveHead = uint8_t((driveHead & 0xB0) | (head & 0x0F));
}

void GayleIDE::transfer(bool write, int sectorsPerBlock) {
    // A count register of 0 asks for 256 sectors. The whole range is checked before data moves, so
    // a request running past the end transfers nothing.
    int64_t count = sectorCount ? sectorCount : 256;
    sectorsLeft = count;
    lba = currentSector();
    blockSectors = sectorsPerBlock;
    writing = write;
    // A CHS sector number of 0 names no sector: out of range like a sector past the end.
    bool chsSectorZero = !(driveHead & 0x40) && sectorNumber == 0;
    if (chsSectorZero || lba < 0 || lba + count > disk->sectorCount()) {
        sectorsLeft = 0;
        writing = false;
        abort();
        return;
    }
    if (!write) {
        loadBlock();
        return;
    }
    // The first block of a write is requested through the status alone, without an interrupt;
    // blockDone raises one after each block it stores.
    position = 0;
    length = int(std::min<int64_t>(count, blockSectors) * 512);
    status = 0x58;
}

void GayleIDE::loadBlock() {
    int64_t n = std::min<int64_t>(sectorsLeft, blockSectors);
    for (int64_t i = 0; i < n; ++i) {
        uint8_t* to = buffer.data() + i * 512;
        int64_t s = lba + i;
        if (s >= 0 && s < disk->sectorCount()) std::memcpy(to, disk->bytes.data() + s * 512, 512);
        else std::memset(to, 0, 512);
    }
    position = 0;
    length = int(n * 512);
    status = 0x58;
    raise();
}

// Runs when the buffer has been fully read or filled. lba and sectorsLeft must advance before the
// next block is sized: 5 sectors in blocks of 4 give 2,048 bytes, then 512.
void GayleIDE::blockDone() {
    int64_t n = std::min<int64_t>(sectorsLeft, blockSectors);
    if (writing) {
        for (int64_t i = 0; i < n; ++i) {
            int64_t s = lba + i;
            if (s < 0 || s >= disk->sectorCount()) continue;
            std::memcpy(disk->bytes.data() + s * 512, buffer.data() + i * 512, 512);
            // Marks the sector as changed since the build; rewriting it adds no second entry.
            disk->dirty.insert(s);
        }
    }
    lba += n;
    sectorsLeft -= n;
    showAddress(lba - 1);
    sectorCount = uint8_t(sectorsLeft);
    if (sectorsLeft <= 0) {
        status = 0x50;
        // A finished read raises nothing, since loadBlock already did so when its last block
        // became ready.
        if (writing) raise();
        return;
    }
    if (!writing) {
        loadBlock();
        return;
    }
    position = 0;
    length = int(std::min<int64_t>(sectorsLeft, blockSectors) * 512);
    status = 0x58;
    raise();
}

uint16_t GayleIDE::readData() {
    if (!answers() || !(status & 0x08) || writing) return 0;
    if (position + 1 >= length) return 0;
    // The word is taken before blockDone runs, because that may refill the buffer. The first byte
    // in the buffer is the high half.
    uint16_t w = uint16_t(buffer[size_t(position)] << 8 | buffer[size_t(position) + 1]);
    position += 2;
    if (position >= length) blockDone();
    return w;
}

void GayleIDE::writeData(uint16_t value) {
    if (!answers() || !(status & 0x08) || !writing) return;
    if (position + 1 >= int(buffer.size())) return;
    buffer[size_t(position)] = uint8_t(value >> 8);
    buffer[size_t(position) + 1] = uint8_t(value);
    position += 2;
    if (position >= length) blockDone();
}

void GayleIDE::identify() {
    std::vector<uint16_t> words(256, 0);
    int cylinders = std::min(disk->cylinders, 16383);
    // Pads with spaces to the field's width, two characters to a word with the first in the high
    // byte.
    auto text = [&](int first, int count, const char* s) {
        std::string t(s);
        t.resize(size_t(count) * 2, ' ');
        for (int k = 0; k < count; ++k)
            words[size_t(first + k)] = uint16_t(uint8_t(t[size_t(2 * k)]) << 8 | uint8_t(t[size_t(2 * k + 1)]));
    };
    words[0] = 0x0040;
    words[1] = uint16_t(cylinders);
    words[3] = 16;
    words[6] = 63;
    text(10, 10, "VANTILE0001");
    text(23, 4, "1.0");
    text(27, 20, "Vantile Amiga Hard Disk");
    words[47] = 0x8010;
    words[49] = 0x0200;
    words[53] = 0x0001;
    words[54] = uint16_t(cylinders);
    words[55] = 16;
    words[56] = 63;
    // Words 57 and 58 count the sectors within the capped cylinders, words 60 and 61 the whole
    // disk, low word first. 100 cylinders make 100,800 sectors: 0x89C0, then 1.
    uint32_t chs = uint32_t(cylinders) * 1008, total = uint32_t(disk->cylinders) * 1008;
    words[57] = uint16_t(chs), words[58] = uint16_t(chs >> 16);
    words[59] = multiple > 0 ? uint16_t(multiple | 0x0100) : 0;
    words[60] = uint16_t(total), words[61] = uint16_t(total >> 16);
    // Words are stored low byte first while readData puts the first byte on top, so word 0
    // (0x0040) reaches the guest as 0x4000.
    for (size_t k = 0; k < 256; ++k) {
        buffer[2 * k] = uint8_t(words[k]);
        buffer[2 * k + 1] = uint8_t(words[k] >> 8);
    }
    position = 0;
    length = 512;
    // With no sectors left, blockDone ends the command after the 256th word instead of loading
    // disk data.
    sectorsLeft = 0;
    blockSectors = 1;
    writing = false;
    status = 0x58;
    raise();
}

// ---- The machine's side: the 64 KB window at 0xDA0000 and the interrupt wire.

void AmigaMachine::attachGayle(std::unique_ptr<GayleIDE> ide) {
    gayle = std::move(ide);
    // The callback keeps the machine's address, so the machine must stay in place while gayle can
    // call it. It only requests the interrupt and never withdraws one.
    gayle->irqChanged = [this] {
        if (gaylePending()) setIntreq(0x0008);
    };
}

bool AmigaMachine::gaylePending() const { return gayle && ((gayle->gayleIRQ & gayle->gayleINT) & 0x80); }

uint8_t AmigaMachine::gayleRead8(uint32_t address) {
    if (!gayle) return 0xFF;
    int offset = int(address & 0xFFFF);
    if (offset & 0xC000) return gayle->gayleRead(offset);
    // Address bits 2 to 4 pick the register and bit 12 the block: offset 0x201C is register 7 of
    // block 0, and 0x3018 is register 6 of block 1.
    int reg = (offset >> 2) & 7, block = (offset >> 12) & 1;
    if (reg == 0 && block == 0) {
        // Even a byte read takes a whole word from the buffer; the low address bit only picks
        // which half is returned.
        uint16_t w = gayle->readData();
        return uint8_t((offset & 1) ? w : w >> 8);
    }
    return gayle->readRegister(reg, block);
}

uint16_t AmigaMachine::gayleRead16(uint32_t address) {
    if (!gayle) return 0xFFFF;
    int offset = int(address & 0xFFFF);
    if (!(offset & 0xC000) && ((offset >> 2) & 7) == 0 && !((offset >> 12) & 1)) return gayle->readData();
    // Other registers are 8 bits wide and appear in both halves, so status 0x50 reads as 0x5050.
    return uint16_t(gayleRead8(address) * 0x0101);
}

void AmigaMachine::gayleWrite8(uint32_t address, uint8_t value) {
    if (!gayle) return;
    int offset = int(address & 0xFFFF);
    if (offset & 0xC000) {
        gayle->gayleWrite(offset, value);
        return;
    }
    int reg = (offset >> 2) & 7, block = (offset >> 12) & 1;
    if (reg == 0 && block == 0) gayle->writeData(uint16_t(value * 0x0101));
    else gayle->writeRegister(reg, block, value);
}

void AmigaMachine::gayleWrite16(uint32_t address, uint16_t value) {
    if (!gayle) return;
    int offset = int(address & 0xFFFF);
    if (!(offset & 0xC000) && ((offset >> 2) & 7) == 0 && !((offset >> 12) & 1)) {
        gayle->writeData(value);
        return;
    }
    // Outside the data port only the high byte of the word is used.
    gayleWrite8(address, uint8_t(value >> 8));
}

// 0xDE0000-0xDEFFFF: only 0xDE1000 answers, Gayle's ID shifted out in bit 7.
uint8_t AmigaMachine::gayleIDRead8(uint32_t address) {
    if (!gayle || (address & 0xFFFF) != 0x1000) return 0xFF;
    return gayle->readID();
}

void AmigaMachine::gayleIDWrite() {
    if (gayle) gayle->idCount = 0;
}

}  // namespace vantile::amiga
