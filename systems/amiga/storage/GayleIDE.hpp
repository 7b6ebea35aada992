#pragma once
// The IDE interface of the Gayle chip (A600, A1200): one ATA drive, the master, backed
// by a built hard disk, plus Gayle's interrupt, configuration and ID registers. Programmed
// I/O only, one 16-bit word per data access; every command completes at once.

#include "systems/amiga/storage/AmigaHardDisk.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vantile::amiga {

class GayleIDE {
public:
    std::shared_ptr<AmigaHardDisk> disk;  // none: an empty interface
    std::function<void()> irqChanged;

    uint8_t errorRegister = 0x01, features = 0, sectorCount = 1, sectorNumber = 1, cylinderLow = 0,
            cylinderHigh = 0, driveHead = 0xA0, status = 0x50, deviceControl = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(8192, 0);
    int position = 0, length = 0;
    int64_t sectorsLeft = 0, lba = 0;
    int blockSectors = 1;
    bool writing = false;
    int multiple = 0;
    int logicalHeads = 16, logicalSectors = 63;
    uint8_t gayleIRQ = 0, gayleINT = 0, gayleCFG = 0, gayleCS = 0;
    int idCount = 0;
    bool intrq = false;

    uint16_t readData();
    void writeData(uint16_t value);
    uint8_t readRegister(int reg, int block);
    void writeRegister(int reg, int block, uint8_t value);
    uint8_t gayleRead(int offset);
    void gayleWrite(int offset, uint8_t value);
    uint8_t readID();

    static bool trace();

private:
    bool answers() const { return disk && !(driveHead & 0x10); }
    void raise();
    void abort();
    void success();
    void command(uint8_t code);
    void transfer(bool write, int sectorsPerBlock);
    void loadBlock();
    void blockDone();
    void identify();
    int64_t currentSector() const;
    void showAddress(int64_t sector);
};

}  // namespace vantile::amiga
