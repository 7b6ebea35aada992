// Gayle IDE driven by any byte sequence: register writes and reads, data words, Gayle's
// own registers and the ID register, over a built disk (restored after every input).
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/storage/GayleIDE.hpp"

#include <cstring>

using namespace vantile;

namespace {
std::shared_ptr<amiga::AmigaHardDisk> builtDisk() {
    return amiga::AmigaHardDisk::build({{{'S', '/', 'x'}, false, std::vector<uint8_t>(2000, 9), 0}}, "Fuzz", 0);
}
}  // namespace

// Seeds: IDENTIFY and a read of two sectors; SET MULTIPLE then WRITE MULTIPLE of three.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        // each operation: kind, register/block or offset, value
        std::vector<uint8_t> identify = {0, 6, 0xA0, 0, 7, 0xEC};
        for (int i = 0; i < 256; ++i) identify.insert(identify.end(), {2, 0, 0});
        std::vector<uint8_t> read = {0, 6, 0xE0, 0, 3, 5, 0, 2, 2, 0, 7, 0x20};
        for (int i = 0; i < 512; ++i) read.insert(read.end(), {2, 0, 0});
        std::vector<uint8_t> write = {0, 2, 4, 0, 7, 0xC6, 0, 6, 0xE0, 0, 3, 9, 0, 2, 3, 0, 7, 0xC5};
        for (int i = 0; i < 768; ++i) write.insert(write.end(), {3, uint8_t(i), uint8_t(i >> 8)});
        return std::vector<std::vector<uint8_t>>{identify, read, write};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto pristine = builtDisk();
    static const auto disk = builtDisk();
    amiga::GayleIDE ide;
    ide.disk = disk;
    int interrupts = 0;
    ide.irqChanged = [&] { ++interrupts; };
    for (size_t i = 0; i + 3 <= size && i < 3 * 20000; i += 3) {
        uint8_t a = data[i + 1], v = data[i + 2];
        switch (data[i] % 7) {
        case 0: ide.writeRegister(a & 7, (a >> 3) & 1, v); break;
        case 1: (void)ide.readRegister(a & 7, (a >> 3) & 1); break;
        case 2: (void)ide.readData(); break;
        case 3: ide.writeData(uint16_t(a | v << 8)); break;
        case 4: ide.gayleWrite((a << 8) & 0xFFFF, v); break;
        case 5: (void)ide.gayleRead((a << 8) & 0xFFFF); break;
        default: (void)ide.readID(); break;
        }
    }
    for (int64_t s : disk->dirty) std::memcpy(disk->bytes.data() + s * 512, pristine->bytes.data() + s * 512, 512);
    disk->dirty.clear();
    return 0;
}
