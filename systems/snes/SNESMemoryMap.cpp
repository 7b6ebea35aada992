// The SNES memory map: the cartridge's ROM and RAM pages by mapping mode, and where
// each coprocessor sits in it.
#include "systems/snes/SNESMachine.hpp"

#include <algorithm>

#include "emukit/FillCopies.hpp"
#include "systems/snes/coprocessors/Cx4.hpp"
#include "systems/snes/coprocessors/DSP1.hpp"
#include "systems/snes/coprocessors/DSP2.hpp"
#include "systems/snes/coprocessors/OBC1.hpp"
#include "systems/snes/coprocessors/SDD1.hpp"
#include "systems/snes/coprocessors/SA1.hpp"
#include "systems/snes/coprocessors/SPC7110.hpp"
#include "systems/snes/coprocessors/ST010.hpp"
#include "systems/snes/coprocessors/SuperFX.hpp"
#include "systems/snes/coprocessors/SharpRTC.hpp"

namespace vantile::snes {

// Fills three tables with one entry per 4 KiB page, indexed by address >> 12. A pointer gives
// direct access to memory, null leaves the access to ioRead or ioWrite, and the mask limits the
// offset inside the page. Coprocessor layouts go in first, or the plain cartridge layout if there
// are none; work RAM and the DSP and OBC1 windows then overwrite what lies beneath, so the order
// of steps matters. superFXBusChanged and refreshCx4Routing remap when a chip takes or releases
// memory, while spc7110Read and spc7110Write serve addresses that chip answers itself.
void SNESMachine::buildMemoryMap() {
    // Cleared by copies: std::array::fill is a loop checked entry by entry under the
    // sanitizers, and the map is built again on every state loaded.
    fillByCopies<uint8_t*>(readPages.data(), readPages.size(), nullptr);
    // ROM pages are set for reading only and keep this null, so a store to them has no pointer
    // into the ROM image.
    fillByCopies<uint8_t*>(writePages.data(), writePages.size(), nullptr);
    fillByCopies<uint32_t>(pageMasks.data(), pageMasks.size(), 0xFFF);
    uint8_t* rom = cart.rom.data();
    const int64_t romSize = cart.romSize;
    const int64_t sramSize = cart.sramSize;
    uint8_t* sram = cart.sram.data();
    const SNESMapMode mode = cart.info.mapMode;
    mapSuperFX();
    mapSA1();
    mapSDD1();
    mapSPC7110();
    mapCx4();
    mapST010();
    // These chips lay out ROM and RAM themselves, so the plain layout is skipped for them. DSP and
    // OBC1 are not in the list: they keep the plain layout and have their windows cut out of it
    // further down.
    const bool ownLayout = gsu || sa1 || sdd1 || st010 || spc7110 || cx4;
    auto ramPage = [&](int page, int64_t offset) {
        // RAM smaller than a page is mapped whole and repeated by the mask. With 2 KiB the mask is
        // 0x7FF, so offset 0x800 reaches byte 0 again. This needs a power-of-two size above zero,
        // and the callers check for zero.
        if (sramSize < 4096) {
            readPages[page] = writePages[page] = sram;
            pageMasks[page] = static_cast<uint32_t>(sramSize - 1);
        } else {
            uint8_t* p = sram + ((static_cast<uint32_t>(offset) % static_cast<uint32_t>(sramSize)) & ~0xFFFu);
            readPages[page] = writePages[page] = p;
        }
    };
    for (int bank = 0; bank < 256 && !ownLayout; ++bank) {
        // The full bank number is tested, so $FE and $FF still receive cartridge pages; only $7E
        // and $7F are kept for work RAM.
        if (bank == 0x7E || bank == 0x7F) continue;
        const int b = bank & 0x7F;
        for (int i = 0; i < 16; ++i) {
            const int page = bank * 16 + i;
            const int64_t a = i * 0x1000;
            if (mode == SNESMapMode::loROM) {
                if (a >= 0x8000) {
                    // Each bank shows 32 KiB of ROM in its upper half: $81:9000 gives 1 * 0x8000 +
                    // 0x1000 = 0x9000.
                    readPages[page] = rom + Cartridge::mirror((int64_t{b} << 15) + (a & 0x7000), romSize);
                } else if (b >= 0x70 && b <= 0x7D && sramSize > 0) {
                    if (sramSize < 4096) ramPage(page, 0);
                    else {
                        // Banks step through the RAM 32 KiB at a time and wrap at its size. With
                        // 32 KiB, $71:1000 gives 0x9000, which wraps to 0x1000.
                        uint32_t off = static_cast<uint32_t>((b - 0x70) * 0x8000 + a) % static_cast<uint32_t>(sramSize);
                        readPages[page] = writePages[page] = sram + (off & 0x7F000);
                    }
                } else if (b >= 0x40) {
                    readPages[page] = rom + Cartridge::mirror((int64_t{b} << 15) + a, romSize);
                }
            } else {
                // ExHiROM puts the ROM beyond the first 4 MiB in the banks below $80, so $40:0000
                // starts at 0x400000 and $C0:0000 at 0.
                const int64_t extra = (mode == SNESMapMode::exHiROM && bank < 0x80) ? 0x400000 : 0;
                if (b >= 0x40 || a >= 0x8000) {
                    readPages[page] = rom + Cartridge::mirror((int64_t{b & 0x3F} << 16) + a + extra, romSize);
                } else if (b >= 0x20 && b <= 0x3F && a >= 0x6000 && sramSize > 0) {
                    // Each bank adds 8 KiB: $21:7000 is offset 0x3000, which an 8 KiB RAM wraps to
                    // 0x1000.
                    ramPage(page, (b & 0x1F) * 0x2000 + (a - 0x6000));
                }
            }
        }
    }
    for (int i = 0; i < 32; ++i) {
        readPages[0x7E0 + i] = writePages[0x7E0 + i] = wram.data() + i * 4096;
        pageMasks[0x7E0 + i] = 0xFFF;
    }
    if (dsp) {
        for (int page = 0; page < 4096; ++page) {
            bool status;
            // Testing the first address of a page is enough, because every boundary in inDSPWindow
            // is a multiple of 4 KiB.
            if (inDSPWindow(static_cast<uint32_t>(page) << 12, status)) readPages[page] = writePages[page] = nullptr;
        }
    }
    if (obc1) {
        // The chip's window answers through ioRead/ioWrite.
        for (int bank = 0; bank < 256; ++bank) {
            const int b = bank & 0x7F;
            for (int i = 0; i < 16; ++i) {
                const int64_t a = i * 0x1000;
                if ((b < 0x40 && a >= 0x6000 && a < 0x8000) || (b >= 0x70 && b <= 0x7D && a < 0x8000) ||
                    (b >= 0x70 && b <= 0x71 && a >= 0xE000))
                    readPages[bank * 16 + i] = writePages[bank * 16 + i] = nullptr;
            }
        }
    }
    // The first 8 KiB of work RAM appears at the bottom of banks $00-$3F and $80-$BF, so $80:1234
    // is byte 0x1234. The masks are set again in case a chip's layout narrowed them.
    for (int bank = 0; bank < 256; ++bank) {
        if (bank & 0x40) continue;
        for (int i = 0; i < 2; ++i) {
            readPages[bank * 16 + i] = writePages[bank * 16 + i] = wram.data() + i * 4096;
            pageMasks[bank * 16 + i] = 0xFFF;
        }
    }
}

// The window depends on the mapping mode and, for LoROM, on whether the ROM exceeds 1 MiB.
// `status` is written even when the result is false and means something only when it is true.
bool SNESMachine::inDSPWindow(uint32_t address, bool& status) const {
    const uint32_t b = (address >> 16) & 0x7F, a = address & 0xFFFF;
    if (cart.info.mapMode != SNESMapMode::loROM) {
        status = a >= 0x7000;
        return b <= 0x1F && a >= 0x6000 && a < 0x8000;
    }
    // With dspLowBank at 0x30, $30:8000 is the data port and $30:C000 the status port. Bit 7 of
    // the bank is dropped, so $B0 behaves the same.
    if (cart.romSize <= 0x100000) {
        status = a >= 0xC000;
        return b >= static_cast<uint32_t>(dspLowBank) && b <= 0x3F && a >= 0x8000;
    }
    status = a >= 0x4000;
    return (b & 0x70) == 0x60 && a < 0x8000;
}

void SNESMachine::mapSPC7110() {
    if (!spc7110) return;
    SPC7110& c = *spc7110;
    for (int bank = 0; bank < 256; ++bank) {
        for (int i = 0; i < 16; ++i) {
            const int page = bank * 16 + i;
            const int64_t a = i * 0x1000;
            if (bank >= 0x40 && bank <= 0x4F) {
                // The table holds non-const pointers, hence the cast; no write page is set, so
                // stores do not go through it.
                if (c.expansion) readPages[page] = const_cast<uint8_t*>(c.expansion) + (bank - 0x40) * 0x10000 + a;
                continue;
            }
            if (!(bank >= 0xC0 || ((bank & 0x40) == 0 && a >= 0x8000))) continue;
            // Bits 4 and 5 of the bank choose one of four 1 MiB areas, and `o` is the place within
            // it: $D2:4000 gives area 1, offset 0x24000.
            const int q = (bank >> 4) & 3;
            const int64_t o = (int64_t{bank & 0x0F} << 16) + a;
            auto program = [&](int64_t offset) {
                readPages[page] = const_cast<uint8_t*>(c.rom) + Cartridge::mirror(offset, c.promSize);
            };
            auto data = [&](uint8_t reg) {
                // The low two bits of r4834 set the data ROM span to 1 MiB << n, and the bank
                // register wraps inside it. With n = 1, register value 3 asks for 0x300000 and
                // lands at 0x100000. Values above 3 show zeros unless n is 3.
                const int n = c.r4834 & 3;
                if ((n < 3 && (reg & 7) > 3) || c.dromSize <= 0) {
                    readPages[page] = zeroPage.data();
                    return;
                }
                const int64_t offset = (o + int64_t{reg & 7} * 0x100000) & ((int64_t{0x100000} << n) - 1);
                readPages[page] = const_cast<uint8_t*>(c.drom) + Cartridge::mirror(offset, c.dromSize);
            };
            // Pointers are fixed from the bank registers as they stand now, so a changed register
            // shows in these pages only after mapping again.
            if (q == 0) program(o);
            else if (q == 1) (c.r4834 & 4) ? program(o + 0x100000) : data(c.r4831);
            else if (q == 2) data(c.r4832);
            else data(c.r4833);
        }
    }
}

// An empty result means the address is not the chip's and the caller has to look elsewhere; a
// locked RAM or absent clock chip still yields a value.
std::optional<uint8_t> SNESMachine::spc7110Read(uint32_t address) {
    SPC7110& c = *spc7110;
    const uint32_t bank = address >> 16, o = address & 0xFFFF;
    if (bank == 0x50 || bank == 0x58) return c.readRegister(address, mdr);
    if (bank & 0x40) return std::nullopt;
    if (o >= 0x4800 && o <= 0x483F) return c.readRegister(o, mdr);
    if (o >= 0x4840 && o <= 0x4842) {
        if (!c.rtc) return mdr;
        // The clock chip is brought up to the present before it is read, or it would answer with
        // an old time.
        c.rtc->run(clock);
        return c.rtc->read(o, mdr);
    }
    if (o >= 0x6000 && o <= 0x7FFF) {
        if (!(c.r4830 & 0x80) || c.ramSize < 1) return uint8_t{0};
        return c.ram[o & (c.ramSize - 1) & 0x1FFF];
    }
    return std::nullopt;
}

// True means the address belongs to the chip, even where the value is dropped because the RAM is
// locked or there is no clock chip.
bool SNESMachine::spc7110Write(uint32_t address, uint8_t value) {
    SPC7110& c = *spc7110;
    const uint32_t bank = address >> 16, o = address & 0xFFFF;
    if (bank == 0x50 || bank == 0x58) {
        c.writeRegister(address, value);
        return true;
    }
    if (bank & 0x40) return false;
    if (o >= 0x4800 && o <= 0x483F) {
        c.writeRegister(o, value);
        return true;
    }
    if (o >= 0x4840 && o <= 0x4842) {
        if (c.rtc) {
            c.rtc->run(clock);
            c.rtc->write(o, value);
        }
        return true;
    }
    if (o >= 0x6000 && o <= 0x7FFF) {
        if ((c.r4830 & 0x80) && c.ramSize >= 1) c.ram[o & (c.ramSize - 1) & 0x1FFF] = value;
        return true;
    }
    return false;
}

void SNESMachine::mapCx4() {
    if (!cx4) return;
    // While the chip is busy its ROM pages are null, so CPU reads there leave the table. The state
    // is remembered for refreshCx4Routing to compare with.
    cx4Routed = cx4->busy(clock);
    for (int bank = 0; bank < 256; ++bank) {
        if (bank & 0x40) continue;
        for (int i = 8; i < 16; ++i) {
            const int page = bank * 16 + i;
            readPages[page] = cx4Routed ? nullptr
                                        : cart.rom.data() + Cartridge::mirror((int64_t{bank & 0x3F} << 15) + (i & 7) * 0x1000,
                                                                              cart.romSize);
            pageMasks[page] = 0xFFF;
        }
    }
}

void SNESMachine::refreshCx4Routing() {
    // Both routings cover the same pages, so remapping just those is enough and the rest of the
    // table stays.
    if (cx4 && cx4->busy(clock) != cx4Routed) mapCx4();
}

void SNESMachine::mapST010() {
    if (!st010) return;
    for (int bank = 0; bank < 256; ++bank) {
        if ((bank & 0x7F) >= 0x7E) continue;
        for (int i = 8; i < 16; ++i)
            readPages[bank * 16 + i] =
                cart.rom.data() + Cartridge::mirror((int64_t{bank & 0x7F} << 15) + (i & 7) * 0x1000, cart.romSize);
    }
}

void SNESMachine::mapSuperFX() {
    if (!gsu) return;
    // Noted at mapping time so that superFXBusChanged can tell whether the table is out of date.
    mappedROMOwned = gsu->ownsROM();
    mappedRAMOwned = gsu->ownsRAM();
    const int64_t sramSize = cart.sramSize;
    uint8_t* sram = cart.sram.data();
    // A 2 KiB RAM must not be read 4 KiB at a time.
    const uint32_t ramMask = static_cast<uint32_t>(std::min<int64_t>(sramSize, 4096) - 1);
    for (int bank = 0; bank < 256; ++bank) {
        const int b = bank & 0x7F;
        for (int i = 0; i < 16; ++i) {
            const int page = bank * 16 + i;
            const int64_t a = i * 0x1000;
            if (b <= 0x3F && a >= 0x8000) {
                // While the chip holds the ROM, every ROM page points at the same vector page, so
                // the CPU reads that block repeated instead of the program.
                readPages[page] = mappedROMOwned ? gsuVectors.data()
                                                 : cart.rom.data() + Cartridge::mirror((int64_t{b} << 15) + (a & 0x7000), cart.romSize);
            } else if (b <= 0x3F && a >= 0x6000 && sramSize >= 1) {
                uint8_t* p = sram + ((a - 0x6000) & (sramSize - 1));
                writePages[page] = p;
                readPages[page] = mappedRAMOwned ? nullptr : p;
                pageMasks[page] = ramMask;
            } else if (b >= 0x40 && b <= 0x5F) {
                // These banks show the ROM in 64 KiB steps, so $41:0000 is the same byte as
                // $02:8000, offset 0x10000.
                readPages[page] = mappedROMOwned ? gsuVectors.data()
                                                 : cart.rom.data() + Cartridge::mirror((b - 0x40) * int64_t{0x10000} + a, cart.romSize);
            } else if ((b == 0x70 || b == 0x71) && sramSize >= 1) {
                uint8_t* p = sram + (((b - 0x70) * 0x10000 + a) & (sramSize - 1));
                writePages[page] = p;
                readPages[page] = mappedRAMOwned ? nullptr : p;
                pageMasks[page] = ramMask;
            }
        }
    }
}

void SNESMachine::superFXBusChanged() {
    if (!gsu) return;
    if (gsu->ownsROM() == mappedROMOwned && gsu->ownsRAM() == mappedRAMOwned) return;
    // The rebuild runs mapSuperFX, which refreshes both ownership flags, so a further call without
    // a change returns early.
    buildMemoryMap();
}

void SNESMachine::mapSA1() {
    if (!sa1) return;
    // ROM only, through the SA-1's bank slots; BW-RAM, I-RAM, the registers and the
    // vector page of bank $00 (which the SA-1 may substitute) answer through ioRead.
    for (int bank = 0; bank < 256; ++bank) {
        const bool high = bank >= 0xC0;
        if ((bank & 0x40) && !high) continue;
        for (int i = high ? 0 : 8; i < 16; ++i) {
            if (bank == 0 && i == 15) continue;
            const int page = bank * 16 + i;
            // The offset is looked up once per page, so a change to the bank slots needs the map
            // built again.
            readPages[page] = cart.rom.data() + sa1->romOffset(static_cast<uint32_t>(page) << 12);
            pageMasks[page] = 0xFFF;
        }
    }
}

void SNESMachine::mapSDD1() {
    if (!sdd1) return;
    const int64_t sramSize = cart.sramSize;
    uint8_t* sram = cart.sram.data();
    const uint32_t ramMask = static_cast<uint32_t>(std::min<int64_t>(sramSize, 4096) - 1);
    for (int bank = 0; bank < 256; ++bank) {
        for (int i = 0; i < 16; ++i) {
            const int page = bank * 16 + i;
            const int64_t a = i * 0x1000;
            if (bank >= 0x70 && bank <= 0x73) {
                if (sramSize >= 1) {
                    readPages[page] = writePages[page] = sram + (((bank - 0x70) * 0x10000 + a) & (sramSize - 1));
                    pageMasks[page] = ramMask;
                }
            } else if (bank & 0x40) {
                continue;  // answered by the chip
            } else if (a >= 0x6000 && a < 0x8000) {
                if (sramSize >= 1) {
                    readPages[page] = writePages[page] = sram + ((a - 0x6000) & (sramSize - 1));
                    pageMasks[page] = ramMask;
                }
            } else if (a >= 0x8000) {
                int b = bank;
                // With bit 7 set, banks $20-$3F repeat $00-$1F, so $25 reads as $05. r4807 does
                // the same for $A0-$BF: $A5 becomes $85, and the mask below turns that into ROM
                // bank 5 instead of 0x25.
                if ((b & 0xE0) == 0x20 && (sdd1->r4805 & 0x80)) b -= 0x20;
                if ((b & 0xE0) == 0xA0 && (sdd1->r4807 & 0x80)) b -= 0x20;
                readPages[page] = cart.rom.data() + Cartridge::mirror((int64_t{b & 0x3F} << 15) + (a & 0x7000), cart.romSize);
            }
        }
    }
}

}  // namespace vantile::snes
