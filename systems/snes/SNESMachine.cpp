#include "systems/snes/SNESMachine.hpp"

#include <algorithm>

#include "cpu/w65c816/CPU65816Execute.hpp"
#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESAPU.hpp"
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

template class vantile::w65c816::BasicCPU65816<vantile::snes::SNESMachine>;

namespace vantile::snes {

namespace {

// Positions in a line, in master clocks from its start (four per dot); NOTES.md gives
// the reasons.
constexpr int64_t kLineClocks = 1364;             // 341 dots
constexpr int64_t kLongLineClocks = 1368;         // PAL interlace, odd field, line 311
constexpr int64_t kShortLineClocks = 1360;        // NTSC non-interlace, odd field, line 240
constexpr int64_t kRefreshPosition = 538;         // DRAM refresh, less the CPU clock's phase
constexpr int64_t kRefreshClocks = 40;            // the CPU stands still for the refresh
constexpr int64_t kHDMASetupPosition = 12;        // HDMA channels reload at the frame's first line
constexpr int64_t kHDMARunPosition = 1104;        // dot 276: HDMA moves the next line's data
constexpr int64_t kNMIFlagPosition = 2;           // the NMI flag rises (vertical blank) and falls (line 0)
constexpr int64_t kNMIHoldEnd = 6;                // the flag cannot be cleared before this
constexpr int64_t kClocksPerDot = 4;
constexpr int64_t kHIRQDelay = 14;                // an H-IRQ fires this long after its dot starts
constexpr int64_t kAutoJoypadDelay = 385;         // auto-read starts at the next 256-clock step after this

constexpr int hdmaLengths[8] = {1, 2, 2, 4, 4, 4, 2, 4};

int transferOffset(int mode, int k) {
    switch (mode & 7) {
    case 1: case 5: return k & 1;
    case 3: case 7: return (k >> 1) & 1;
    case 4: return k & 3;
    default: return 0;
    }
}

bool validForDMA(uint32_t address) {
    if (address & 0x400000) return true;
    uint32_t o = address & 0xFFFF;
    return !((o >= 0x2100 && o <= 0x21FF) || (o >= 0x4000 && o <= 0x41FF) || (o >= 0x4200 && o <= 0x421F) ||
             (o >= 0x4300 && o <= 0x437F));
}

}  // namespace

SNESMachine::SNESMachine(Cartridge& cart) : cart(cart), pal(cart.info.pal), wram(131072, 0) {
    pageMasks.fill(0xFFF);
    ppu = std::make_unique<PPU>(pal);
    apu = std::make_unique<SNESAPU>(pal ? VideoStandard::pal : VideoStandard::ntsc);
    static constexpr uint8_t vectorPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
    gsuVectors.resize(4096);
    for (size_t i = 0; i < gsuVectors.size(); ++i) gsuVectors[i] = vectorPattern[i & 15];
    if (const auto& chip = cart.info.coprocessor) {
        if (*chip == SNESCartridgeInfo::superFX) {
            gsu = std::make_unique<SuperFX>(this, cart.rom.data(), cart.romSize, cart.sram.data(), cart.sramSize);
        } else if (*chip == SNESCartridgeInfo::sa1) {
            sa1 = std::make_unique<SA1>(this, cart.rom.data(), cart.romSize, cart.sram.data(), cart.sramSize);
        } else if (*chip == SNESCartridgeInfo::obc1) {
            obc1 = std::make_unique<OBC1>(cart.sram.data(), cart.sramSize);
        } else if (*chip == SNESCartridgeInfo::dsp1) {
            dsp = std::make_unique<DSP1>(DSP1::versionFor(cart.info.title));
        } else if (*chip == SNESCartridgeInfo::dsp2) {
            dsp = std::make_unique<DSP2>();
            dspLowBank = 0x20;
        } else if (*chip == SNESCartridgeInfo::spc7110) {
            spc7110 = std::make_unique<SPC7110>(this, cart.rom.data(), cart.romSize, cart.sram.data(), cart.sramSize,
                                                (cart.info.chipset & 0x0F) == 9, pal);
            if (cart.sramSize != 0) {
                std::fill(cart.sram.begin(), cart.sram.begin() + cart.sramSize, 0xFF);
                if (cart.sramSize >= 8192) {
                    const char* check = "SPC7110 CHECK OK";
                    std::copy(check, check + 16, cart.sram.begin() + 0x1FF0);
                }
            }
        } else if (*chip == SNESCartridgeInfo::cx4) {
            cx4 = std::make_unique<Cx4>(cart.rom.data(), cart.romSize, cart.sram.data(), cart.sramSize, pal);
        } else if (*chip == SNESCartridgeInfo::st010) {
            st010 = std::make_unique<ST010>(cart.sram.data());
        } else if (*chip == SNESCartridgeInfo::sdd1) {
            sdd1 = std::make_unique<SDD1>(this, cart.rom.data(), cart.romSize);
        } else if (*chip == SNESCartridgeInfo::sharpRTC) {
            sharpRTC = std::make_unique<SharpRTC>(pal);
            sharpRTC->setToNow();
        }
    }
    buildMemoryMap();
    cpuUnit = std::make_unique<CPUUnit>(*this);
    ppu->machine = this;
}

SNESMachine::~SNESMachine() = default;

void SNESMachine::resetChannels() {
    for (auto& c : channels) c = DMAChannel{};
}

void SNESMachine::buildMemoryMap() {
    readPages.fill(nullptr);
    writePages.fill(nullptr);
    pageMasks.fill(0xFFF);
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
    const bool ownLayout = gsu || sa1 || sdd1 || st010 || spc7110 || cx4;
    auto ramPage = [&](int page, int64_t offset) {
        if (sramSize < 4096) {
            readPages[page] = writePages[page] = sram;
            pageMasks[page] = static_cast<uint32_t>(sramSize - 1);
        } else {
            uint8_t* p = sram + ((static_cast<uint32_t>(offset) % static_cast<uint32_t>(sramSize)) & ~0xFFFu);
            readPages[page] = writePages[page] = p;
        }
    };
    for (int bank = 0; bank < 256 && !ownLayout; ++bank) {
        if (bank == 0x7E || bank == 0x7F) continue;
        const int b = bank & 0x7F;
        for (int i = 0; i < 16; ++i) {
            const int page = bank * 16 + i;
            const int64_t a = i * 0x1000;
            if (mode == SNESMapMode::loROM) {
                if (a >= 0x8000) {
                    readPages[page] = rom + Cartridge::mirror((int64_t{b} << 15) + (a & 0x7000), romSize);
                } else if (b >= 0x70 && b <= 0x7D && sramSize > 0) {
                    if (sramSize < 4096) ramPage(page, 0);
                    else {
                        uint32_t off = static_cast<uint32_t>((b - 0x70) * 0x8000 + a) % static_cast<uint32_t>(sramSize);
                        readPages[page] = writePages[page] = sram + (off & 0x7F000);
                    }
                } else if (b >= 0x40) {
                    readPages[page] = rom + Cartridge::mirror((int64_t{b} << 15) + a, romSize);
                }
            } else {
                const int64_t extra = (mode == SNESMapMode::exHiROM && bank < 0x80) ? 0x400000 : 0;
                if (b >= 0x40 || a >= 0x8000) {
                    readPages[page] = rom + Cartridge::mirror((int64_t{b & 0x3F} << 16) + a + extra, romSize);
                } else if (b >= 0x20 && b <= 0x3F && a >= 0x6000 && sramSize > 0) {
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
    for (int bank = 0; bank < 256; ++bank) {
        if (bank & 0x40) continue;
        for (int i = 0; i < 2; ++i) {
            readPages[bank * 16 + i] = writePages[bank * 16 + i] = wram.data() + i * 4096;
            pageMasks[bank * 16 + i] = 0xFFF;
        }
    }
}

bool SNESMachine::inDSPWindow(uint32_t address, bool& status) const {
    const uint32_t b = (address >> 16) & 0x7F, a = address & 0xFFFF;
    if (cart.info.mapMode != SNESMapMode::loROM) {
        status = a >= 0x7000;
        return b <= 0x1F && a >= 0x6000 && a < 0x8000;
    }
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
                if (c.expansion) readPages[page] = const_cast<uint8_t*>(c.expansion) + (bank - 0x40) * 0x10000 + a;
                continue;
            }
            if (!(bank >= 0xC0 || ((bank & 0x40) == 0 && a >= 0x8000))) continue;
            const int q = (bank >> 4) & 3;
            const int64_t o = (int64_t{bank & 0x0F} << 16) + a;
            auto program = [&](int64_t offset) {
                readPages[page] = const_cast<uint8_t*>(c.rom) + Cartridge::mirror(offset, c.promSize);
            };
            auto data = [&](uint8_t reg) {
                const int n = c.r4834 & 3;
                if ((n < 3 && (reg & 7) > 3) || c.dromSize <= 0) {
                    readPages[page] = zeroPage.data();
                    return;
                }
                const int64_t offset = (o + int64_t{reg & 7} * 0x100000) & ((int64_t{0x100000} << n) - 1);
                readPages[page] = const_cast<uint8_t*>(c.drom) + Cartridge::mirror(offset, c.dromSize);
            };
            if (q == 0) program(o);
            else if (q == 1) (c.r4834 & 4) ? program(o + 0x100000) : data(c.r4831);
            else if (q == 2) data(c.r4832);
            else data(c.r4833);
        }
    }
}

std::optional<uint8_t> SNESMachine::spc7110Read(uint32_t address) {
    SPC7110& c = *spc7110;
    const uint32_t bank = address >> 16, o = address & 0xFFFF;
    if (bank == 0x50 || bank == 0x58) return c.readRegister(address, mdr);
    if (bank & 0x40) return std::nullopt;
    if (o >= 0x4800 && o <= 0x483F) return c.readRegister(o, mdr);
    if (o >= 0x4840 && o <= 0x4842) {
        if (!c.rtc) return mdr;
        c.rtc->run(clock);
        return c.rtc->read(o, mdr);
    }
    if (o >= 0x6000 && o <= 0x7FFF) {
        if (!(c.r4830 & 0x80) || c.ramSize < 1) return uint8_t{0};
        return c.ram[o & (c.ramSize - 1) & 0x1FFF];
    }
    return std::nullopt;
}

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
                readPages[page] = mappedROMOwned ? gsuVectors.data()
                                                 : cart.rom.data() + Cartridge::mirror((int64_t{b} << 15) + (a & 0x7000), cart.romSize);
            } else if (b <= 0x3F && a >= 0x6000 && sramSize >= 1) {
                uint8_t* p = sram + ((a - 0x6000) & (sramSize - 1));
                writePages[page] = p;
                readPages[page] = mappedRAMOwned ? nullptr : p;
                pageMasks[page] = ramMask;
            } else if (b >= 0x40 && b <= 0x5F) {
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
                if ((b & 0xE0) == 0x20 && (sdd1->r4805 & 0x80)) b -= 0x20;
                if ((b & 0xE0) == 0xA0 && (sdd1->r4807 & 0x80)) b -= 0x20;
                readPages[page] = cart.rom.data() + Cartridge::mirror((int64_t{b & 0x3F} << 15) + (a & 0x7000), cart.romSize);
            }
        }
    }
}

void SNESMachine::power() {
    std::fill(wram.begin(), wram.end(), 0x55);
    clock = hcounter = vcounter = 0;
    lineLength = previousLineLength = 1364;
    field = interlaceLatched = false;
    linesInFrame = pal ? 312 : 262;
    frameDone = false;
    irqHoldUntil = 0;
    irqLock = false;
    mdr = 0;
    nmiEnable = hirqEnable = virqEnable = autoJoypad = false;
    nmiLine = nmiHold = nmiTransition = irqLine = false;
    htime = vtime = 511;
    romSpeed = 8;
    wrio = wrmpya = wrmpyb = wrdivb = 0xFF;
    wrdiva = 0xFFFF;
    rddiv = rdmpy = 0;
    wramAddress = 0;
    mpyCounter = divCounter = 0;
    aluShift = 0;
    padShift = {0, 0};
    cpuLatch = autoLatch = false;
    joy = {0, 0, 0, 0};
    resetChannels();
    dmaPending = hdmaPending = false;
    hdmaMode = 0;
    dmaActive = false;
    dmaCounter = 0;
    irqValidLine = -1;
    joypadStart = joypadNextEdge = none;
    joypadCounter = 33;
    ppu->power();
    apu->reset();
    apuClock = 0;
    cpu().power();
    if (gsu) {
        gsu->power();
        buildMemoryMap();
    }
    if (sa1) {
        sa1->power();
        buildMemoryMap();
    }
    if (sdd1) {
        sdd1->power();
        buildMemoryMap();
    }
    if (obc1) obc1->power();
    if (dsp) dsp->power();
    if (cx4) {
        cx4->power();
        buildMemoryMap();
    }
    if (st010) st010->started = false;
    if (spc7110) {
        spc7110->power(clock);
        buildMemoryMap();
    }
    if (sharpRTC) {
        sharpRTC->mode = SharpRTC::Mode::read;
        sharpRTC->index = -1;
        sharpRTC->lastClock = clock;
        sharpRTC->carry = 0;
    }
    startLine();
    irqLock = false;
    clock += 132;
    hcounter += 132;
    if (hcounter >= nextEventH) events();
}

void SNESMachine::runFrame() {
    frameDone = false;
    linesThisFrame = 0;
    auto& processor = cpu();
    while (!frameDone) processor.step();
    catchUpSound();
}

void SNESMachine::catchUpSound() {
    int64_t d = clock - apuClock;
    if (d >= 1) {
        apu->run(d);
        apuClock = clock;
    }
}

int64_t SNESMachine::vblankLine() const { return ppu->overscan ? 240 : 225; }

// ---------------------------------------------------------------------------------
// Bus cycles

uint8_t SNESMachine::cpuRead(uint32_t address, uint8_t) {
    const int64_t s = accessSpeedFor(address, romSpeed);
    if (dmaPending | hdmaPending) dmaEdge(s);
    advance(s - 4);
    busAddress = address;
    uint8_t v;
    const uint32_t page = address >> 12;
    if (uint8_t* p = readPages[page]) {
        v = p[address & pageMasks[page]];
        mdr = v;
    } else {
        v = ioRead(address);
    }
    advance(4);
    aluStep();
    return v;
}

void SNESMachine::cpuWrite(uint32_t address, uint8_t value, uint8_t) {
    aluStep();
    const int64_t s = accessSpeedFor(address, romSpeed);
    if (dmaPending | hdmaPending) dmaEdge(s);
    advance(s);
    mdr = value;
    busAddress = address;
    const uint32_t page = address >> 12;
    if (uint8_t* p = writePages[page]) p[address & pageMasks[page]] = value;
    else if (!readPages[page]) ioWrite(address, value);
}

void SNESMachine::cpuLastCycle() {
    if (gsu) gsu->run(clock);
    if (sa1) sa1->run(clock);
    if (cx4) {
        cx4->run(clock);
        refreshCx4Routing();
    }
    if (irqLock) return;
    auto& processor = cpu();
    if (nmiTransition) {
        nmiTransition = false;
        processor.waiting = false;
        processor.nmiPending = true;
    }
    if (irqLine && (hirqEnable || virqEnable) && clock >= irqHoldUntil) {
        processor.waiting = false;
        if (!processor.flagI) processor.irqPending = true;
    }
    if ((gsu && gsu->irqLine) || (sa1 && sa1->sCPUIRQLine) || (cx4 && cx4->irqLine)) {
        processor.waiting = false;
        if (!processor.flagI) processor.irqPending = true;
    }
}

uint8_t SNESMachine::peek(uint32_t address) const {
    address &= 0xFFFFFF;
    const uint32_t page = address >> 12;
    if (uint8_t* p = readPages[page]) return p[address & pageMasks[page]];
    return mdr;
}

// ---------------------------------------------------------------------------------
// I/O dispatch and the B bus

uint8_t SNESMachine::ioRead(uint32_t address) {
    if (dsp) {
        bool status;
        if (inDSPWindow(address, status)) return mdr = status ? dsp->readStatus() : dsp->readData();
    }
    if (sa1) {
        const uint16_t v = sa1->readFromSCPU(address);
        if (v < 256) return mdr = static_cast<uint8_t>(v);
    }
    if (obc1 && ((address & 0x400000) ? (address & 0x7E6000) == 0x706000 : (address & 0xE000) == 0x6000))
        return mdr = obc1->read(address);
    if (spc7110) {
        if (auto v = spc7110Read(address)) return mdr = *v;
    }
    if (cx4) {
        if (auto v = cx4->cpuRead(address, clock, mdr)) {
            refreshCx4Routing();
            return mdr = *v;
        }
    }
    if (st010) {
        if (auto v = st010->read(address)) return mdr = *v;
    }
    if (sdd1 && address >= 0xC00000) return mdr = sdd1->readHigh(address);
    if (address & 0x400000) return mdr;
    const uint32_t o = address & 0xFFFF;
    if (sdd1 && o >= 0x4800 && o <= 0x480F) return mdr = sdd1->readRegister(o);
    if (gsu && o >= 0x3000 && o <= 0x34FF) {
        gsu->run(clock);
        return mdr = gsu->readIO(o);
    }
    if (sharpRTC && (o == 0x2800 || o == 0x2801)) {
        sharpRTC->run(clock);
        return mdr = sharpRTC->read(o, mdr);
    }
    if (o >= 0x2100 && o <= 0x21FF) {
        uint8_t v = readB(static_cast<uint8_t>(o));
        mdr = v;
        return v;
    }
    if (o == 0x4016) return static_cast<uint8_t>((mdr & 0xFC) | readPad(0));
    if (o == 0x4017) return static_cast<uint8_t>(readPad(1) | (mdr & 0xE0) | 0x1C);
    if (o >= 0x4200 && o <= 0x421F) return readCPURegister(static_cast<int>(o));
    if (o >= 0x4300 && o <= 0x437F) return readDMARegister(static_cast<int>(o));
    return mdr;
}

void SNESMachine::ioWrite(uint32_t address, uint8_t value) {
    if (dsp) {
        bool status;
        if (inDSPWindow(address, status)) {
            if (!status) dsp->writeData(value);
            return;
        }
    }
    if (sa1 && sa1->writeFromSCPU(address, value)) return;
    if (cx4 && cx4->cpuWrite(address, value, clock)) {
        refreshCx4Routing();
        return;
    }
    if (st010 && st010->write(address, value)) return;
    if (obc1 && ((address & 0x400000) ? (address & 0x7E6000) == 0x706000 : (address & 0xE000) == 0x6000)) {
        obc1->write(address, value);
        return;
    }
    if (spc7110 && spc7110Write(address, value)) return;
    if (address & 0x400000) return;
    const uint32_t o = address & 0xFFFF;
    if (sharpRTC && (o == 0x2800 || o == 0x2801)) {
        sharpRTC->run(clock);
        sharpRTC->write(o, value);
        return;
    }
    if (gsu && o >= 0x3000 && o <= 0x34FF) {
        gsu->run(clock);
        gsu->writeIO(o, value);
        return;
    }
    if (o >= 0x2100 && o <= 0x21FF) writeB(static_cast<uint8_t>(o), value);
    else if (o == 0x4016) {
        cpuLatch = value & 1;
        updatePadLatch();
    } else if (o >= 0x4200 && o <= 0x421F) writeCPURegister(static_cast<int>(o), value);
    else if (o >= 0x4300 && o <= 0x437F) {
        writeDMARegister(static_cast<int>(o), value);
        if (sdd1) sdd1->dmaRegisterWritten(o, value);
    } else if (sdd1 && o >= 0x4800 && o <= 0x480F) sdd1->writeRegister(o, value);
}

uint8_t SNESMachine::readB(uint8_t reg) {
    if (reg < 0x40) return ppu->readRegister(reg, mdr);
    if (reg < 0x80) {
        catchUpSound();
        return apu->readPort(reg & 3);
    }
    if (reg == 0x80) {
        uint8_t v = wram[static_cast<size_t>(wramAddress)];
        wramAddress = (wramAddress + 1) & 0x1FFFF;
        return v;
    }
    return mdr;
}

void SNESMachine::writeB(uint8_t reg, uint8_t value) {
    if (reg < 0x40) {
        ppu->writeRegister(reg, value);
    } else if (reg < 0x80) {
        catchUpSound();
        apu->writePort(reg & 3, value);
    } else if (reg == 0x80) {
        wram[static_cast<size_t>(wramAddress)] = value;
        wramAddress = (wramAddress + 1) & 0x1FFFF;
    } else if (reg == 0x81) {
        wramAddress = (wramAddress & 0x1FF00) | value;
    } else if (reg == 0x82) {
        wramAddress = (wramAddress & 0x100FF) | value << 8;
    } else if (reg == 0x83) {
        wramAddress = (wramAddress & 0xFFFF) | (value & 1) << 16;
    }
}

// ---------------------------------------------------------------------------------
// Lines, frames, events and interrupts

void SNESMachine::startLine() {
    lineLength = kLineClocks;
    if (pal) {
        if (interlaceLatched && field && vcounter == 311) lineLength = kLongLineClocks;
    } else if (!interlaceLatched && field && vcounter == 240) {
        lineLength = kShortLineClocks;
    }
    const int64_t s = clock - hcounter;
    refreshPosition = kRefreshPosition - (s & 7);
    refreshDone = false;
    if (vcounter == 0) {
        hdmaSetupPosition = kHDMASetupPosition + (s & 7);
        hdmaSetupDone = false;
        nmiClearDone = false;
    }
    const int64_t vblank = vblankLine();
    hdmaRunDone = vcounter >= vblank;
    if (vcounter == vblank) {
        nmiFlagDone = nmiHoldDone = false;
        joypadStart = (s + kAutoJoypadDelay) & ~int64_t{255};
    }
    if (irqValidLine != vcounter) irqValidLine = -1;
    scheduleIRQ(false);
    nextEventH = 0;
}

void SNESMachine::events() {
    for (;;) {
        if (hcounter >= lineLength) {
            previousLineLength = lineLength;
            hcounter -= lineLength;
            vcounter += 1;
            if (vcounter == 128) {
                interlaceLatched = ppu->interlace;
                linesInFrame = (pal ? 312 : 262) + (interlaceLatched && !field ? 1 : 0);
            } else if (vcounter >= linesInFrame) {
                vcounter = 0;
                field = !field;
                linesInFrame = pal ? 312 : 262;
            }
            startLine();
            ppu->lineStarted(vcounter);
            // A program that turns overscan on and off around lines 225-240 can step over
            // the vertical-blank line; two frames' worth of lines ends the frame anyway.
            if (vcounter == vblankLine() || ++linesThisFrame > 2 * 313) frameDone = true;
            continue;
        }
        if (!refreshDone && hcounter >= refreshPosition) {
            refreshDone = true;
            for (int i = 0; i < 5; ++i) aluStep();
            clock += kRefreshClocks;
            hcounter += kRefreshClocks;
            continue;
        }
        break;
    }
    int64_t n = refreshDone ? lineLength : std::min(refreshPosition, lineLength);
    if (!hdmaSetupDone) {
        if (hcounter >= hdmaSetupPosition) {
            hdmaSetupDone = true;
            bool any = false;
            for (auto& c : channels) {
                c.hdmaCompleted = c.hdmaDoTransfer = false;
                any |= c.hdmaEnabled;
            }
            if (any) {
                hdmaPending = true;
                hdmaMode = 0;
            }
        } else {
            n = std::min(n, hdmaSetupPosition);
        }
    }
    if (!hdmaRunDone) {
        if (hcounter >= kHDMARunPosition) {
            hdmaRunDone = true;
            bool any = false;
            for (auto& c : channels) any |= c.hdmaEnabled && !c.hdmaCompleted;
            if (any) {
                hdmaPending = true;
                hdmaMode = 1;
            }
        } else {
            n = std::min<int64_t>(n, kHDMARunPosition);
        }
    }
    if (!nmiFlagDone) {
        if (hcounter >= kNMIFlagPosition) {
            nmiFlagDone = nmiLine = nmiHold = true;
        } else {
            n = std::min<int64_t>(n, kNMIFlagPosition);
        }
    }
    if (!nmiHoldDone) {
        if (hcounter >= kNMIHoldEnd) {
            nmiHoldDone = true;
            nmiHold = false;
            if (nmiEnable) nmiTransition = true;
        } else {
            n = std::min<int64_t>(n, kNMIHoldEnd);
        }
    }
    if (!nmiClearDone) {
        if (hcounter >= kNMIFlagPosition) {
            nmiClearDone = true;
            nmiLine = false;
        } else {
            n = std::min<int64_t>(n, kNMIFlagPosition);
        }
    }
    if (irqTriggerH != none) {
        if (hcounter >= irqTriggerH) {
            irqLine = true;
            irqHoldUntil = clock - (hcounter - irqTriggerH) + 4;
            irqTriggerH = none;
        } else {
            n = std::min(n, irqTriggerH);
        }
    }
    if (joypadStart == none && joypadNextEdge == none) {
        nextEventH = n;
        return;
    }
    const int64_t c = clock, h = hcounter;
    if (c >= joypadStart) {
        joypadStart = none;
        beginAutoJoypad();
    }
    while (clock >= joypadNextEdge) joypadEdge();
    const int64_t m = std::min(joypadNextEdge, joypadStart);
    if (m != none) n = std::min(n, std::max(h - c + m, hcounter + 1));
    nextEventH = n;
}

void SNESMachine::scheduleIRQ(bool fromWrite) {
    irqTriggerH = none;
    if (!hirqEnable && !virqEnable) return;
    const int64_t v = vcounter;
    const int64_t p = (v == 0 ? linesInFrame : v) - 1;
    int64_t t = none;
    if (hirqEnable) {
        const int64_t h = htime * kClocksPerDot + kHIRQDelay;
        if (!(h >= lineLength || (virqEnable && v != vtime))) {
            t = h;
            irqTriggerH = h;
        }
        const int64_t d = h - previousLineLength;
        if (d >= 0 && d <= 9 && !(v == 0 && d == 6) && (!virqEnable || p == vtime)) {
            t = std::min(d, t);
            irqTriggerH = t;
        }
        if (t == none) return;
        if (t < hcounter) {
            irqTriggerH = none;
            return;
        }
    } else {
        if (v != vtime || irqValidLine == v) return;
        t = std::max<int64_t>(fromWrite ? hcounter : 10, 10);
        irqTriggerH = t;
        irqValidLine = v;
    }
    nextEventH = std::min(nextEventH, t);
    if (fromWrite && hcounter >= t) nextEventH = hcounter;
}

// ---------------------------------------------------------------------------------
// CPU I/O registers, multiplier/divider, joypads

void SNESMachine::aluStepSlow() {
    if (mpyCounter > 0) {
        --mpyCounter;
        if (rddiv & 1) rdmpy = static_cast<uint16_t>(rdmpy + aluShift);
        rddiv >>= 1;
        aluShift <<= 1;
    }
    if (divCounter > 0) {
        --divCounter;
        rddiv = static_cast<uint16_t>(rddiv << 1);
        aluShift >>= 1;
        if (aluShift <= rdmpy) {
            rdmpy = static_cast<uint16_t>(rdmpy - aluShift);
            rddiv |= 1;
        }
    }
}

uint8_t SNESMachine::readCPURegister(int address) {
    switch (address) {
    case 0x4210: {
        uint8_t v = static_cast<uint8_t>((nmiLine ? 0x80 : 0) | (mdr & 0x70) | 2);
        if (!nmiHold) nmiLine = false;
        return v;
    }
    case 0x4211: {
        uint8_t v = static_cast<uint8_t>((irqLine ? 0x80 : 0) | (mdr & 0x7F));
        if (clock >= irqHoldUntil) irqLine = false;
        return v;
    }
    case 0x4212: {
        bool vblank = vcounter >= vblankLine();
        bool hblank = hcounter < 3 || hcounter >= 1096;
        return static_cast<uint8_t>((vblank ? 0x80 : 0) | (hblank ? 0x40 : 0) | (mdr & 0x3E) |
                                    (autoJoypad && joypadCounter < 33 ? 1 : 0));
    }
    case 0x4213: return wrio;
    case 0x4214: return static_cast<uint8_t>(rddiv);
    case 0x4215: return static_cast<uint8_t>(rddiv >> 8);
    case 0x4216: return static_cast<uint8_t>(rdmpy);
    case 0x4217: return static_cast<uint8_t>(rdmpy >> 8);
    default:
        if (address >= 0x4218 && address <= 0x421F) {
            uint16_t w = joy[(address - 0x4218) >> 1];
            return static_cast<uint8_t>((address & 1) ? w >> 8 : w);
        }
        return mdr;
    }
}

void SNESMachine::writeCPURegister(int address, uint8_t value) {
    switch (address) {
    case 0x4200: {
        autoJoypad = value & 1;
        if (joypadCounter == 0) {
            autoLatch = value & 1;
            updatePadLatch();
        } else if (!(value & 1) && joypadCounter >= 2) {
            joypadNextEdge = none;
            joypadCounter = 33;
        }
        hirqEnable = value & 0x10;
        virqEnable = value & 0x20;
        bool wasNMI = nmiEnable;
        nmiEnable = value & 0x80;
        if (!hirqEnable && !virqEnable) irqLine = false;
        if (nmiEnable && !wasNMI && nmiLine) nmiTransition = true;
        irqLock = true;
        scheduleIRQ(true);
        break;
    }
    case 0x4201:
        if ((wrio & 0x80) && !(value & 0x80)) ppu->latchCounters();
        wrio = value;
        break;
    case 0x4202: wrmpya = value; break;
    case 0x4203:
        rdmpy = 0;
        if (mpyCounter > 0 || divCounter > 0) break;
        wrmpyb = value;
        rddiv = static_cast<uint16_t>(wrmpya + 256 * value);
        mpyCounter = 8;
        aluShift = value;
        break;
    case 0x4204: wrdiva = static_cast<uint16_t>((wrdiva & 0xFF00) | value); break;
    case 0x4205: wrdiva = static_cast<uint16_t>((wrdiva & 0x00FF) | value << 8); break;
    case 0x4206:
        rdmpy = wrdiva;
        if (mpyCounter > 0 || divCounter > 0) break;
        wrdivb = value;
        divCounter = 16;
        aluShift = static_cast<uint32_t>(value) << 16;
        break;
    case 0x4207: htime = (htime & 0x100) | value; scheduleIRQ(true); break;
    case 0x4208: htime = (htime & 0xFF) | (value & 1) << 8; scheduleIRQ(true); break;
    case 0x4209: vtime = (vtime & 0x100) | value; scheduleIRQ(true); break;
    case 0x420A: vtime = (vtime & 0xFF) | (value & 1) << 8; scheduleIRQ(true); break;
    case 0x420B:
        for (int i = 0; i < 8; ++i) channels[i].dmaEnabled = value & (1 << i);
        if (value) dmaPending = true;
        break;
    case 0x420C:
        for (int i = 0; i < 8; ++i) channels[i].hdmaEnabled = value & (1 << i);
        break;
    case 0x420D: romSpeed = (value & 1) ? 6 : 8; break;
    default: break;
    }
}

void SNESMachine::updatePadLatch() {
    if (cpuLatch || autoLatch) padShift = padButtons;
}

uint8_t SNESMachine::readPad(int port) {
    if (cpuLatch || autoLatch) return (padButtons[port] >> 15) & 1;
    uint8_t bit = (padShift[port] >> 15) & 1;
    padShift[port] = static_cast<uint16_t>(padShift[port] << 1 | 1);
    return bit;
}

void SNESMachine::beginAutoJoypad() {
    joypadCounter = 0;
    autoLatch = autoJoypad;
    updatePadLatch();
    if (autoJoypad) joy = {0, 0, 0, 0};
    joypadNextEdge = clock + 128;
    autoShift = padButtons;
}

void SNESMachine::joypadEdge() {
    ++joypadCounter;
    if (joypadCounter == 1) {
        autoLatch = false;
        updatePadLatch();
        padShift = autoShift;
        joypadNextEdge += 128;
        return;
    }
    if (!autoJoypad) {
        joypadNextEdge = none;
        joypadCounter = 33;
        return;
    }
    if (joypadCounter & 1) {
        for (int p = 0; p < 2; ++p) {
            joy[p] = static_cast<uint16_t>(joy[p] << 1 | ((padShift[p] >> 15) & 1));
            padShift[p] = static_cast<uint16_t>(padShift[p] << 1 | 1);
        }
    }
    if (joypadCounter < 33) joypadNextEdge += 128;
    else joypadNextEdge = none;
}

// ---------------------------------------------------------------------------------
// DMA and HDMA

uint8_t SNESMachine::readDMARegister(int address) const {
    const DMAChannel& c = channels[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0: return c.control;
    case 0x1: return c.bAddress;
    case 0x2: return static_cast<uint8_t>(c.aAddress);
    case 0x3: return static_cast<uint8_t>(c.aAddress >> 8);
    case 0x4: return c.aBank;
    case 0x5: return static_cast<uint8_t>(c.count);
    case 0x6: return static_cast<uint8_t>(c.count >> 8);
    case 0x7: return c.indirectBank;
    case 0x8: return static_cast<uint8_t>(c.tableAddress);
    case 0x9: return static_cast<uint8_t>(c.tableAddress >> 8);
    case 0xA: return c.lineCounter;
    case 0xB: case 0xF: return c.unused;
    default: return mdr;
    }
}

void SNESMachine::writeDMARegister(int address, uint8_t v) {
    DMAChannel& c = channels[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0: c.control = v; break;
    case 0x1: c.bAddress = v; break;
    case 0x2: c.aAddress = static_cast<uint16_t>((c.aAddress & 0xFF00) | v); break;
    case 0x3: c.aAddress = static_cast<uint16_t>((c.aAddress & 0x00FF) | v << 8); break;
    case 0x4: c.aBank = v; break;
    case 0x5: c.count = static_cast<uint16_t>((c.count & 0xFF00) | v); break;
    case 0x6: c.count = static_cast<uint16_t>((c.count & 0x00FF) | v << 8); break;
    case 0x7: c.indirectBank = v; break;
    case 0x8: c.tableAddress = static_cast<uint16_t>((c.tableAddress & 0xFF00) | v); break;
    case 0x9: c.tableAddress = static_cast<uint16_t>((c.tableAddress & 0x00FF) | v << 8); break;
    case 0xA: c.lineCounter = v; break;
    case 0xB: case 0xF: c.unused = v; break;
    default: break;
    }
}

void SNESMachine::dmaEdge(int64_t n) {
    if (!dmaActive) {
        dmaActive = dmaPending || hdmaPending;
        return;
    }
    auto anyDMA = [&] {
        for (const auto& c : channels)
            if (c.dmaEnabled) return true;
        return false;
    };
    if (hdmaPending) {
        hdmaPending = false;
        bool anyHDMA = false;
        for (const auto& c : channels) anyHDMA |= c.hdmaEnabled;
        if (anyHDMA) {
            if (!anyDMA()) {
                dmaCounter = 8 - (clock & 7);
                advance(dmaCounter);
            }
            if (hdmaMode == 0) hdmaSetup();
            else hdmaRun();
            if (!anyDMA()) {
                advance(n - (dmaCounter % n));
                dmaActive = false;
            }
        }
    }
    if (dmaPending) {
        dmaPending = false;
        if (anyDMA()) {
            dmaCounter = 8 - (clock & 7);
            advance(dmaCounter);
            dmaRun();
            advance(n - (dmaCounter % n));
            dmaActive = false;
        }
        dmaActive = dmaPending || hdmaPending;
        return;
    }
    if (!dmaActive && (dmaPending || hdmaPending)) dmaActive = true;
}

uint8_t SNESMachine::dmaReadA(uint32_t address) {
    if (gsu) gsu->run(clock);
    if (sa1) sa1->run(clock);
    spend(4);
    uint8_t v = 0;
    if (validForDMA(address)) {
        const uint32_t page = address >> 12;
        if (uint8_t* p = readPages[page]) v = p[address & pageMasks[page]];
        else v = ioRead(address);
    }
    mdr = v;
    spend(4);
    return v;
}

void SNESMachine::transfer(uint32_t a, uint8_t b, bool toA) {
    const uint32_t bank = a >> 16;
    const bool invalid = b == 0x80 && ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && (a & 0xFFFF) < 0x2000));
    if (!toA) {
        uint8_t v = dmaReadA(a);
        if (!invalid) writeB(b, v);
        return;
    }
    spend(4);
    uint8_t v = 0;
    if (!invalid) {
        if (b < 0x40) v = ppu->readRegister(b, mdr);
        else v = readB(b);
    }
    mdr = v;
    spend(4);
    if (validForDMA(a)) {
        const uint32_t page = a >> 12;
        if (uint8_t* p = writePages[page]) p[a & pageMasks[page]] = v;
        else if (!readPages[page]) ioWrite(a, v);
    }
}

void SNESMachine::dmaRun() {
    spend(8);
    dmaEdge(8);
    for (int i = 0; i < 8; ++i) {
        DMAChannel& c = channels[i];
        if (!c.dmaEnabled) continue;
        spend(8);
        dmaEdge(8);
        int k = 0;
        do {
            const uint32_t a = static_cast<uint32_t>(c.aBank) << 16 | c.aAddress;
            transfer(a, static_cast<uint8_t>(c.bAddress + transferOffset(c.control & 7, k)), c.control & 0x80);
            if (!(c.control & 0x08)) c.aAddress = static_cast<uint16_t>(c.aAddress + ((c.control & 0x10) ? -1 : 1));
            c.count = static_cast<uint16_t>(c.count - 1);
            dmaEdge(8);
            ++k;
        } while (c.dmaEnabled && c.count != 0);
        c.dmaEnabled = false;
    }
    irqLock = true;
}

void SNESMachine::hdmaSetup() {
    spend(8);
    for (int i = 0; i < 8; ++i) {
        DMAChannel& c = channels[i];
        c.hdmaDoTransfer = true;
        if (!c.hdmaEnabled) continue;
        c.dmaEnabled = false;
        c.tableAddress = c.aAddress;
        c.lineCounter = 0;
        hdmaReload(i);
    }
    irqLock = true;
}

void SNESMachine::hdmaRun() {
    spend(8);
    for (auto& c : channels) {
        if (!c.hdmaEnabled || c.hdmaCompleted) continue;
        c.dmaEnabled = false;
        if (!c.hdmaDoTransfer) continue;
        const int mode = c.control & 7;
        for (int k = 0; k < hdmaLengths[mode]; ++k) {
            uint32_t a;
            if (c.control & 0x40) a = static_cast<uint32_t>(c.indirectBank) << 16 | c.count++;
            else a = static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress++;
            transfer(a, static_cast<uint8_t>(c.bAddress + transferOffset(mode, k)), c.control & 0x80);
        }
    }
    for (int i = 0; i < 8; ++i) {
        DMAChannel& c = channels[i];
        if (!c.hdmaEnabled || c.hdmaCompleted) continue;
        c.lineCounter = static_cast<uint8_t>(c.lineCounter - 1);
        c.hdmaDoTransfer = c.lineCounter & 0x80;
        hdmaReload(i);
    }
    irqLock = true;
}

void SNESMachine::hdmaReload(int i) {
    DMAChannel& c = channels[i];
    uint8_t value = dmaReadA(static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress);
    if (c.lineCounter & 0x7F) return;
    c.lineCounter = value;
    ++c.tableAddress;
    c.hdmaCompleted = value == 0;
    c.hdmaDoTransfer = value != 0;
    if (c.control & 0x40) {
        uint8_t low = dmaReadA(static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress);
        ++c.tableAddress;
        c.count = static_cast<uint16_t>(low << 8);
        if (c.hdmaCompleted) {
            bool later = false;
            for (int j = i + 1; j < 8; ++j) later |= channels[j].hdmaEnabled && !channels[j].hdmaCompleted;
            if (!later) return;
        }
        uint8_t high = dmaReadA(static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress);
        ++c.tableAddress;
        c.count = static_cast<uint16_t>(high << 8 | c.count >> 8);
    }
}

// ---------------------------------------------------------------------------------
// Save state

void SNESMachine::saveState(StateWriter& w) {
    cpu().saveState(w);
    w.raw(wram.data(), wram.size());
    w.integer(cart.sramSize);
    if (cart.sramSize >= 1) w.raw(cart.sram.data(), static_cast<size_t>(cart.sramSize));
    for (int64_t v : {clock, hcounter, vcounter, lineLength, previousLineLength}) w.integer(v);
    w.boolean(field);
    w.boolean(interlaceLatched);
    w.integer(linesInFrame);
    w.integer(nextEventH);
    w.boolean(frameDone);
    w.integer(refreshPosition);
    w.boolean(refreshDone);
    w.integer(hdmaSetupPosition);
    for (bool b : {hdmaSetupDone, hdmaRunDone, nmiFlagDone, nmiHoldDone, nmiClearDone}) w.boolean(b);
    for (int64_t v : {irqTriggerH, irqValidLine, joypadStart, joypadNextEdge, joypadCounter}) w.integer(v);
    w.u8(mdr);
    for (bool b : {nmiEnable, hirqEnable, virqEnable, autoJoypad, nmiLine, nmiHold, nmiTransition, irqLine}) w.boolean(b);
    w.integer(irqHoldUntil);
    w.boolean(irqLock);
    for (int64_t v : {htime, vtime, romSpeed}) w.integer(v);
    w.u8(wrio);
    w.u8(wrmpya);
    w.u8(wrmpyb);
    w.u16(wrdiva);
    w.u8(wrdivb);
    w.u16(rddiv);
    w.u16(rdmpy);
    w.integer(mpyCounter);
    w.integer(divCounter);
    w.u32(aluShift);
    w.integer(wramAddress);
    w.array(std::span<const uint16_t>(padButtons));
    w.array(std::span<const uint16_t>(padShift));
    w.boolean(cpuLatch);
    w.boolean(autoLatch);
    w.array(std::span<const uint16_t>(joy));
    for (const auto& c : channels) {
        w.u8(c.control);
        w.u8(c.bAddress);
        w.u16(c.aAddress);
        w.u8(c.aBank);
        w.u16(c.count);
        w.u8(c.indirectBank);
        w.u16(c.tableAddress);
        w.u8(c.lineCounter);
        w.u8(c.unused);
        w.boolean(c.dmaEnabled);
        w.boolean(c.hdmaEnabled);
        w.boolean(c.hdmaCompleted);
        w.boolean(c.hdmaDoTransfer);
    }
    w.boolean(dmaPending);
    w.boolean(hdmaPending);
    w.integer(hdmaMode);
    w.boolean(dmaActive);
    w.integer(dmaCounter);
    w.integer(apuClock);
    ppu->saveState(w);
    apu->saveState(w);
    if (gsu) gsu->saveState(w);
    if (sa1) sa1->saveState(w);
    if (sdd1) sdd1->saveState(w);
    if (obc1) obc1->saveState(w);
    if (sharpRTC) sharpRTC->saveState(w);
    if (spc7110) spc7110->saveState(w);
    if (dsp) dsp->saveState(w);
    if (cx4) cx4->saveState(w);
    if (st010) w.boolean(st010->started);
}

void SNESMachine::loadState(StateReader& r) {
    cpu().loadState(r);
    r.raw(wram.data(), static_cast<int64_t>(wram.size()));
    if (r.integer() != cart.sramSize) {
        r.fail();
        return;
    }
    if (cart.sramSize >= 1) r.raw(cart.sram.data(), cart.sramSize);
    for (int64_t* v : {&clock, &hcounter, &vcounter, &lineLength, &previousLineLength}) *v = r.integer();
    field = r.boolean();
    interlaceLatched = r.boolean();
    linesInFrame = r.integer();
    nextEventH = r.integer();
    frameDone = r.boolean();
    refreshPosition = r.integer();
    refreshDone = r.boolean();
    hdmaSetupPosition = r.integer();
    for (bool* b : {&hdmaSetupDone, &hdmaRunDone, &nmiFlagDone, &nmiHoldDone, &nmiClearDone}) *b = r.boolean();
    for (int64_t* v : {&irqTriggerH, &irqValidLine, &joypadStart, &joypadNextEdge, &joypadCounter}) *v = r.integer();
    mdr = r.u8();
    for (bool* b : {&nmiEnable, &hirqEnable, &virqEnable, &autoJoypad, &nmiLine, &nmiHold, &nmiTransition, &irqLine})
        *b = r.boolean();
    irqHoldUntil = r.integer();
    irqLock = r.boolean();
    htime = r.integer() & 0x1FF;
    vtime = r.integer() & 0x1FF;
    romSpeed = r.integer() == 6 ? 6 : 8;
    wrio = r.u8();
    wrmpya = r.u8();
    wrmpyb = r.u8();
    wrdiva = r.u16();
    wrdivb = r.u8();
    rddiv = r.u16();
    rdmpy = r.u16();
    mpyCounter = r.integer();
    divCounter = r.integer();
    aluShift = r.u32();
    wramAddress = r.integer() & 0x1FFFF;
    auto buttons = r.array<uint16_t>();
    auto shift = r.array<uint16_t>();
    cpuLatch = r.boolean();
    autoLatch = r.boolean();
    auto joyWords = r.array<uint16_t>();
    if (buttons.size() == 2 && shift.size() == 2 && joyWords.size() == 4) {
        std::copy(buttons.begin(), buttons.end(), padButtons.begin());
        std::copy(shift.begin(), shift.end(), padShift.begin());
        std::copy(joyWords.begin(), joyWords.end(), joy.begin());
    } else {
        r.fail();
    }
    for (auto& c : channels) {
        c.control = r.u8();
        c.bAddress = r.u8();
        c.aAddress = r.u16();
        c.aBank = r.u8();
        c.count = r.u16();
        c.indirectBank = r.u8();
        c.tableAddress = r.u16();
        c.lineCounter = r.u8();
        c.unused = r.u8();
        c.dmaEnabled = r.boolean();
        c.hdmaEnabled = r.boolean();
        c.hdmaCompleted = r.boolean();
        c.hdmaDoTransfer = r.boolean();
    }
    dmaPending = r.boolean();
    hdmaPending = r.boolean();
    hdmaMode = r.integer();
    dmaActive = r.boolean();
    dmaCounter = r.integer();
    apuClock = r.integer();
    ppu->loadState(r);
    apu->loadState(r);
    if (gsu) {
        gsu->loadState(r, clock);
        buildMemoryMap();
    }
    if (sa1) {
        sa1->loadState(r, clock);
        buildMemoryMap();
    }
    if (sdd1) {
        sdd1->loadState(r);
        buildMemoryMap();
    }
    if (obc1) obc1->loadState(r);
    if (sharpRTC) sharpRTC->loadState(r, clock);
    if (spc7110) {
        spc7110->loadState(r, clock);
        buildMemoryMap();
    }
    if (dsp) dsp->loadState(r);
    if (cx4) {
        cx4->loadState(r, clock);
        buildMemoryMap();
    }
    if (st010) st010->started = r.boolean();
    if (hcounter < 0 || hcounter > 1400 || vcounter < 0 || vcounter > 313 || lineLength < 1360 || lineLength > 1368)
        r.fail();
    // Values that would stall the frame loop: an event position past any line, a
    // joypad read that never ends, a frame that never wraps, a runaway multiplier, or
    // a sound unit that is behind by more than a frame.
    const bool framesOK = linesInFrame == 262 || linesInFrame == 263 || linesInFrame == 312 || linesInFrame == 313;
    if (nextEventH < 0 || nextEventH > 1400 || joypadCounter < 0 || joypadCounter > 33 || !framesOK ||
        mpyCounter < 0 || mpyCounter > 8 || divCounter < 0 || divCounter > 16 || clock < 0 ||
        clock > (int64_t{1} << 52) || apuClock < 0 || apuClock > clock || clock - apuClock > 313 * 1368)
        r.fail();
    // Positions the event arithmetic subtracts from: within a line, or none.
    if ((irqTriggerH != none && (irqTriggerH < 0 || irqTriggerH > 1400)) || previousLineLength < 1360 ||
        previousLineLength > 1368 || dmaCounter < -(int64_t{1} << 40) || dmaCounter > (int64_t{1} << 40) ||
        refreshPosition < -1400 || refreshPosition > 1400 || hdmaSetupPosition < -1400 || hdmaSetupPosition > 1400 ||
        (joypadStart != none && (joypadStart < -(int64_t{1} << 53) || joypadStart > (int64_t{1} << 53))) ||
        (joypadNextEdge != none && (joypadNextEdge < -(int64_t{1} << 53) || joypadNextEdge > (int64_t{1} << 53))))
        r.fail();
}

}  // namespace vantile::snes
