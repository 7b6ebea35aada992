/*
 * Steps the console line by line and answers the bus for its processors. runFrame drives runLine,
 * which runs the 68000 to set points in the line, then the add-on boards, and has syncZ80 bring
 * the Z80 up behind them. Time is counted in master clocks, 7 to a 68000 cycle and 15 to a Z80
 * T-state; sound accesses are dated by now() from the 68000 and by z80Clock from the Z80. A state
 * is read in two steps: readState takes the fields and notes where the memories lie, and
 * takeMemories copies them afterwards.
 */
#include "systems/megadrive/MegaDriveMachine.hpp"

#include "cpu/m68000/M68000Execute.hpp"
#include "cpu/z80/Z80Execute.hpp"
#include "systems/megadrive/MegaDriveMachineCPUs.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Explicit instantiation emits both CPU cores in this translation unit, with the machine as the
// bus they call.
template class vantile::m68000::BasicM68000<vantile::md::MegaDriveMachine>;
template class vantile::z80::BasicZ80<vantile::md::MegaDriveMachine>;

namespace vantile::md {

namespace {

// An unset or empty variable gives 0, and so does a number with anything after it: "12" gives 12,
// "12x" gives 0.
int64_t environmentInteger(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return 0;
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    if (*end != '\0') return 0;
    return n;
}

// Stops at the end of the image, so a short file gives a shorter string rather than a read past
// it.
std::string headerText(const std::vector<uint8_t>& image, size_t offset, size_t length) {
    std::string s;
    for (size_t i = offset; i < offset + length && i < image.size(); ++i) s += static_cast<char>(image[i]);
    return s;
}

}  // namespace

MegaDriveMachine::MegaDriveMachine(const std::vector<uint8_t>& image, bool isPal, bool isOverseas, bool six,
                                   std::vector<uint32_t> screen)
    : vdp(isPal, std::move(screen)),
      ym(maxSoundFrameClocks(isPal), isPal ? palClock : ntscClock),
      psg(chips::SN76489::Variant::sega, isPal ? palClock : ntscClock, 240, false, maxSoundFrameClocks(isPal), 48000),
      zram(8192, 0),
      pal(isPal),
      overseas(isOverseas),
      masterClock(isPal ? palClock : ntscClock),
      sixButton(six) {
    // Work RAM in the storage of a machine gone where there is one (emukit/SpareBuffers.hpp).
    SpareBuffers<uint8_t>::fill(ram, 65536, 0);
    // Extra master clocks for each banked read by the Z80, 0 unless the environment sets it;
    // read() adds them to z80Clock.
    bankWait = environmentInteger("MD_BANKWAIT");
    // Rounds up to a power of two so that romMask can replace a bounds check: a 0x180000 byte
    // image gets romSize 0x200000, and the 0x80000 bytes after it read 0xFF.
    romSize = 4096;
    while (romSize < image.size()) romSize <<= 1;
    romMask = romSize - 1;
    rom.assign(romSize, 0xFF);
    std::copy(image.begin(), image.end(), rom.begin());
    hasSSF2Mapper = image.size() > 0x400000;
    // The SVP is handed a pointer into rom, so rom must have its final size and contents by now
    // and must not be reallocated later.
    if (SVP::isSVPGame(image)) svp = std::make_unique<SVP>(rom.data(), romMask);
    setUpSRAM(image);
    // The CPUs have to exist before powerOn, which resets both and sets their clocks.
    cpus = std::make_unique<CPUs>(*this);
    powerOn();
}

// Moving ram out gives its storage to the pool that the constructor's fill draws on.
MegaDriveMachine::~MegaDriveMachine() { SpareBuffers<uint8_t>::shared().give(std::move(ram)); }

// The 68000's position in master clocks: 100 cycles are 700. Everything the 68000 touches is dated
// by it.
int64_t MegaDriveMachine::now() const { return cpus->cpu.cycles * 7; }

// Reads the header's save memory entry at 0x1B0. Without the "RA" mark, or with an image too short
// to hold the entry, sram stays empty and the cartridge range is plain ROM.
void MegaDriveMachine::setUpSRAM(const std::vector<uint8_t>& image) {
    if (image.size() < 0x1BD || image[0x1B0] != 'R' || image[0x1B1] != 'A') return;
    auto be32 = [&](size_t o) {
        return int64_t{image[o]} << 24 | int64_t{image[o + 1]} << 16 | int64_t{image[o + 2]} << 8 | image[o + 3];
    };
    int64_t start = be32(0x1B4), end = be32(0x1B8);
    // A two byte range with this type byte means a serial EEPROM behind two bus lines, not RAM.
    // The sizes here are those of the chip, not of the address range.
    if (image[0x1B2] == 0xE8 && start == 0x200000 && end == 0x200001) {
        bool large = headerText(image, 0x180, 14).find("T-81476") != std::string::npos;
        sramStart = 0x200000;
        sramEnd = 0x200001;
        sramOddOnly = sramEvenOnly = false;
        sramSize = large ? 8192 : 2048;
        sram.emplace(static_cast<size_t>(sramSize), 0xFF);
        // The EEPROM works on the sram vector through its address, so sram is emplaced first and
        // must not be replaced while the chip exists.
        eeprom = std::make_unique<SerialEEPROM>(static_cast<int>(sramSize), large ? 64 : 16, large, &*sram);
        return;
    }
    // A range that runs backwards, spans more than 1 MB or starts inside the ROM below 0x200000 is
    // not believed; odd bytes from 0x200001 to 0x20FFFF are assumed instead.
    if (end < start || end - start > 0x100000 || (start < 0x200000 && start < int64_t(image.size()))) {
        start = 0x200001;
        end = 0x20FFFF;
    }
    // The range is widened to whole words and both byte lanes are stored, even if one is unused:
    // 0x200001 to 0x20FFFF becomes 0x200000 to 0x20FFFF, 0x10000 bytes with sramOddOnly set.
    sramStart = start & ~int64_t{1};
    sramEnd = end | 1;
    sramOddOnly = (start & 1) && (end & 1);
    // Even addresses alone do not prove an even lane chip: the type byte must have bit 4 set too,
    // otherwise both lanes answer.
    sramEvenOnly = !(start & 1) && !(end & 1) && (image[0x1B2] & 0x10);
    sramSize = sramEnd - sramStart + 1;
    sram.emplace(static_cast<size_t>(sramSize), 0xFF);
    // A ROM over 2 MB occupies the same addresses, so there the RAM stays hidden until the program
    // sets bit 0 of 0xA130F1.
    sramEnabled = image.size() <= 0x200000;
}

void MegaDriveMachine::resetPorts() {
    ioData = {0x7F, 0x7F, 0x7F};
    ioControl = {0, 0, 0};
    serialTx = {0xFF, 0xFF, 0xFB};
    serialControl = {0, 0, 0};
    padPhase = {0, 0};
    lastTHChange = {0, 0};
}

// Brings the machine to its state at switch-on. Save memory and its mapping flags are left alone,
// so a battery save survives.
void MegaDriveMachine::powerOn() {
    // One memset each: the sanitizers check a fill byte by byte, and the cartridge fuzz
    // program builds a machine per input.
    std::memset(ram.data(), 0, ram.size());
    std::memset(zram.data(), 0, zram.size());
    vdp.reset();
    ym.reset();
    psg.reset();
    // Identity mapping: each of the eight cartridge slots shows the bank of its own number.
    for (int i = 0; i < 8; ++i) banks[i] = i;
    z80BusRequested = false;
    // The Z80 stays in reset until the 68000 writes a 1 to 0xA11200; until then syncZ80 only moves
    // its clock along.
    z80Reset = true;
    z80Bank = 0;
    cpus->z80.reset();
    resetPorts();
    frameStartMaster = 0;
    cpus->cpu.cycles = 0;
    z80Clock = 0;
    z80IrqEnd = 0;
    ym.nextSample = 0;
    ym.frameStartMaster = 0;
    if (svp) svp->reset();
    if (segaCD) segaCD->powerOn();
    if (mars) mars->powerOn();
    currentLineStart = 0;
    irqAfterNextInstruction = false;
    delayedIRQLevel = 0;
    // Last, because a 68000 reset fetches its stack pointer and program counter from the vectors,
    // by which time the memories and boards behind the bus must be ready.
    cpus->cpu.reset();
}

// ---- Scheduler

void MegaDriveMachine::runFrame() {
    int lines = linesPerFrame();
    int active = vdp.visibleLines();
    int64_t elapsed = ym.frameStartMaster - frameStartMaster;
    // Capped at the frame's line count: if that many have passed, the loop below runs none and the
    // next frame begins at once.
    int line = elapsed > -lineClocks ? static_cast<int>(std::min<int64_t>(elapsed / lineClocks, lines)) : 0;
    if (line >= active) {
        for (int l = line; l < lines; ++l) runLine(l, active);
        ++frameCount;
        frameStartMaster += lines * lineClocks;
        // Asked again because the program may have changed the picture height during the blanking
        // lines just run.
        active = vdp.visibleLines();
        line = 0;
    }
    for (int l = line; l < active; ++l) runLine(l, active);
    int64_t end = frameStartMaster + active * lineClocks;
    // The PSG's length is measured from the sound frame's start, so it is closed before
    // ym.endFrame moves that start to the new end.
    psg.endFrame(end - ym.frameStartMaster);
    ym.endFrame(end);
}

// Runs one line in slices, 68000 first. The slices end where the interrupts change: 788 clocks
// into the first line after the picture for VINT, and horizontal blank for HINT. The Z80 follows
// at the end of the line, or sooner when a 68000 access to its bus or reset registers calls
// syncZ80.
void MegaDriveMachine::runLine(int line, int active) {
    auto& cpu = cpus->cpu;
    int64_t start = frameStartMaster + line * lineClocks;
    currentLineStart = start;
    if (mars) mars->beginLine(line, active);
    vdp.beginLine(line, start);
    auto runTo = [&](int64_t t) {
        cpu.run(t / 7);
        while (irqAfterNextInstruction) {
            // The 68000 sees the level the write raised only after one more instruction,
            // and a rise that instruction makes one instruction later again.
            irqAfterNextInstruction = false;
            // Taken before the step, since a write in that instruction can raise delayedIRQLevel
            // again. The lower of this and the VDP's present level is then set, so an interrupt
            // the instruction switched off is not delivered.
            const int seen = delayedIRQLevel;
            cpu.step();
            cpu.setIRQ(std::min(seen, vdp.irqLevel()));
            if (cpu.cycles < t / 7) cpu.run(t / 7);
        }
        // The boards run to the full target time only after the 68000 has reached it; accesses
        // that cannot wait for this call segaCD->run themselves.
        if (segaCD) segaCD->run(t);
        if (mars) mars->run(t);
    };
    if (line == active) {
        int64_t t = start + 788;
        runTo(t);
        vdp.vintPending = true;
        // VINT at level 6 goes before HINT at level 4. With VINT disabled vintPending still stays
        // set, so enabling it later raises the interrupt through vdpWrite.
        if (vdp.regs[1] & 0x20) cpu.setIRQ(6);
        else if (vdp.hintPending && (vdp.regs[0] & 0x10)) cpu.setIRQ(4);
        else cpu.setIRQ(0);
        // The Z80 must reach this moment before its line goes up, or instructions that belong
        // before the interrupt would already see it.
        syncZ80(t);
        cpus->z80.irqLine = true;
        // The line stays up for 4208 - 788 = 3420 master clocks; syncZ80 takes it down.
        z80IrqEnd = start + 4208;
    }
    runTo(start + (vdp.h40() ? 2660 : 2640));
    // Armed for the next line (the last line of the frame arms line 0's).
    vdp.horizontalBlank();
    if (vdp.hintArmed) {
        vdp.hintArmed = false;
        vdp.hintPending = true;
        if (vdp.vintPending && (vdp.regs[1] & 0x20)) cpu.setIRQ(6);
        else if (vdp.regs[0] & 0x10) cpu.setIRQ(4);
        else cpu.setIRQ(0);
    }
    int64_t e = start + lineClocks;
    runTo(e);
    syncZ80(e);
    if (svp) svp->runLine();
}

// Runs the Z80 up to master time t. While it is in reset or off the bus its clock only moves
// forward, so the time spent stopped is not made up afterwards.
void MegaDriveMachine::syncZ80(int64_t t) {
    if (z80Reset || z80BusRequested) {
        z80Clock = std::max(z80Clock, t);
        return;
    }
    auto& z80 = cpus->z80;
    while (z80Clock < t) {
        // Zero means no interrupt is being timed. The check comes before each instruction, so one
        // that begins just before the end still sees the line up.
        if (z80IrqEnd != 0 && z80IrqEnd <= z80Clock) {
            z80.irqLine = false;
            z80IrqEnd = 0;
        }
        uint64_t before = z80.tStates;
        z80.step();
        // A 4 T-state instruction moves the clock by 60. Any bankWait that read() added during the
        // step counts on top, and the last instruction may overshoot t; the next call starts from
        // there.
        z80Clock += 15 * static_cast<int64_t>(z80.tStates - before);
        if (z80Reset || z80BusRequested) {
            z80Clock = std::max(z80Clock, t);
            return;
        }
    }
}

int MegaDriveMachine::interruptAcknowledge(int level) {
    // The VDP's acknowledge clears its highest enabled interrupt as it stands now, which
    // need not be the one the 68000 took: HINT taken just as VINT was enabled clears VINT.
    const int vdpLevel = level == 4 || level == 6 ? vdp.irqLevel() : 0;
    // When the VDP reports no enabled interrupt, the level the 68000 took decides which flag is
    // cleared. The result is the autovector number: 28 for level 4, 30 for level 6.
    if ((vdpLevel ? vdpLevel : level) == 4) vdp.hintPending = false;
    if ((vdpLevel ? vdpLevel : level) == 6) vdp.vintPending = false;
    cpus->cpu.setIRQ(vdp.irqLevel());
    return 24 + level;
}

// ---- Cartridge

uint8_t MegaDriveMachine::cartByte(uint32_t a) const {
    // The save range lies over the ROM while enabled. An EEPROM shows its data line in bit 0 at
    // both of its addresses, and the lane without a chip reads 0xFF.
    if (sram && sramEnabled && a >= sramStart && a <= sramEnd) [[unlikely]] {
        if (eeprom) return eeprom->sdaLevel() ? 1 : 0;
        if ((sramOddOnly && !(a & 1)) || (sramEvenOnly && (a & 1))) return 0xFF;
        return (*sram)[static_cast<size_t>((a - sramStart) % sramSize)];
    }
    return romByte(a);
}

// Writes outside enabled, writable save memory are dropped, ROM included.
void MegaDriveMachine::cartWrite(uint32_t a, uint8_t v) {
    if (!sram || !sramEnabled || !sramWritable || a < sramStart || a > sramEnd) return;
    if (eeprom) {
        // The odd byte sets the data line and the even byte the clock, each keeping the other as
        // it was. A word write arrives even byte first, so the clock changes before the data.
        if (a & 1)
            eeprom->set(eeprom->scl, v & 1);
        else
            eeprom->set(v & 1, eeprom->sda);
        sramUsed = eeprom->written;
        return;
    }
    if ((sramOddOnly && !(a & 1)) || (sramEvenOnly && (a & 1))) return;
    (*sram)[static_cast<size_t>((a - sramStart) % sramSize)] = v;
    sramUsed = true;
}

// ---- 68000 bus

uint16_t MegaDriveMachine::vdpRead(uint32_t a) {
    // The VDP is told the time first, as its answers depend on it. Byte reads come through here
    // too and perform the whole word access with its side effects, then pick a half.
    int64_t t = now();
    vdp.currentMaster = t;
    switch (a & 0x1F) {
    case 0: case 1: case 2: case 3: return vdp.readData();
    case 4: case 5: case 6: case 7: return vdp.readStatus(t);
    default:
        if ((a & 0x1F) < 0x10) return vdp.hvCounter(t);
        return 0xFFFF;
    }
}

void MegaDriveMachine::vdpWrite(uint32_t a, uint16_t w) {
    vdp.currentMaster = now();
    int port = a & 0x1F;
    if (port < 4) {
        vdp.writeData(w);
    } else if (port < 8) {
        int64_t stall = vdp.writeControl(w, *this);
        // The stall is in master clocks and is charged to the 68000 in whole cycles: 700 adds 100.
        if (stall >= 1) cpus->cpu.cycles += stall / 7;
        int level = vdp.irqLevel();
        // Only a rise is delayed. An equal or lower level is set at once, so an interrupt just
        // disabled cannot still be taken.
        if (level > cpus->cpu.irqLevel) {
            // An interrupt enabled while pending: the 68000 sampled its interrupt inputs
            // before this write, so it runs one more instruction before taking it.
            irqAfterNextInstruction = true;
            delayedIRQLevel = level;
            // Ends the 68000's run early so that runLine's runTo can step the single instruction.
            cpus->cpu.endSlice();
        } else {
            cpus->cpu.setIRQ(level);
        }
    }
}

// Boards are asked before the console's own map. The 32X may decline an address, which then falls
// through; the Mega-CD owns everything below 0x400000 and is first run up to now() where it shares
// memory or registers with the 68000.
uint8_t MegaDriveMachine::read8(uint32_t a) {
    if (mars && MarsBoard::mayAnswer(a)) [[unlikely]] {
        if (auto w = mars->mainRead16(a & ~1u)) return (a & 1) ? uint8_t(*w) : uint8_t(*w >> 8);
    }
    if (segaCD) [[unlikely]] {
        if (a < 0x400000) {
            if (a >= 0x200000) segaCD->run(now());
            uint16_t w = segaCD->mainRead16(a & 0x3FFFFE);
            return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
        }
        if (a >= 0xA12000 && a <= 0xA1203F) {
            segaCD->run(now());
            uint16_t w = segaCD->mainRegisterRead16(0xA12000 + (a & 0x3E));
            return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
        }
    } else if (a < 0x400000) {
        if (svp && a >= 0x300000) {
            uint16_t w = svp->read68k(a & 0x3FFFFE);
            return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
        }
        return cartByte(a);
    }
    // 64 KB repeated through the top 2 MB: 0xE08000 and 0xFF8000 are the same byte.
    if (a >= 0xE00000) return ram[a & 0xFFFF];
    if (a >= 0xC00000) {
        if (a >= 0xE00000) return 0xFF;
        uint16_t w = vdpRead(a);
        return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    if ((a & 0xFF0000) == 0xA10000) return ioRead(a & 0xFFFF);
    if ((a & 0xFF0000) == 0xA00000) return z80AreaRead(a & 0xFFFF);
    return 0xFF;
}

uint16_t MegaDriveMachine::read16(uint32_t a) {
    if (mars && MarsBoard::mayAnswer(a)) [[unlikely]] {
        if (auto w = mars->mainRead16(a)) return *w;
    }
    if (segaCD) [[unlikely]] {
        if (a < 0x400000) {
            if (a >= 0x200000) segaCD->run(now());
            return segaCD->mainRead16(a);
        }
        if (a >= 0xA12000 && a <= 0xA1203F) {
            segaCD->run(now());
            return segaCD->mainRegisterRead16(a);
        }
    } else if (a < 0x400000) {
        if (svp && a >= 0x300000) return svp->read68k(a & 0x3FFFFE);
        if (!sram) [[likely]] {
            // The common case of a cartridge with neither banks nor save memory: two masked reads,
            // high byte first. The mask also repeats a small ROM through the range.
            if (!hasSSF2Mapper) return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a | 1) & romMask]);
            return static_cast<uint16_t>(romByte(a) << 8 | romByte(a | 1));
        }
        return static_cast<uint16_t>(cartByte(a) << 8 | cartByte(a | 1));
    }
    if (a >= 0xE00000) return static_cast<uint16_t>(ram[a & 0xFFFF] << 8 | ram[(a & 0xFFFF) | 1]);
    if (a >= 0xC00000) return vdpRead(a);
    if ((a & 0xFF0000) == 0xA10000) {
        uint32_t r = a & 0xFFFF;
        if (svp && r >= 0x5000 && r <= 0x5007) return svpRegister(r);
        // Only the high byte holds the bus state; the low byte comes from the 68000's instruction
        // register.
        if (r == 0x1100) return static_cast<uint16_t>(ioRead(r) << 8 | (cpus->cpu.ir & 0xFF));
        // The I/O registers sit on odd addresses, and a word read shows the byte in both halves.
        uint8_t b = ioRead(r + 1);
        return static_cast<uint16_t>(b << 8 | b);
    }
    if ((a & 0xFF0000) == 0xA00000) {
        uint8_t b = z80AreaRead(a & 0xFFFF);
        return static_cast<uint16_t>(b << 8 | b);
    }
    return 0xFFFF;
}

void MegaDriveMachine::write8(uint32_t a, uint8_t v) {
    if (mars) [[unlikely]] {
        // A byte goes to the 32X as a word with the byte in both halves, plus a mask for the half
        // that counts: 0xFF00 for an even address, 0x00FF for an odd one.
        if (mars->mainWrite(a & ~1u, uint16_t(v * 0x101), (a & 1) ? 0x00FF : 0xFF00)) return;
    }
    if (segaCD) [[unlikely]] {
        if (a < 0x400000) {
            if (a >= 0x200000) segaCD->run(now());
            segaCD->mainWrite8(a, v);
            return;
        }
        if (a >= 0xA12000 && a <= 0xA1203F) {
            segaCD->run(now());
            segaCD->mainRegisterWrite8(a, v);
            return;
        }
    } else if (a < 0x400000) {
        if (svp && a >= 0x300000) svp->write68k(a, v);
        else cartWrite(a, v);
        return;
    }
    if (a >= 0xE00000) {
        ram[a & 0xFFFF] = v;
    } else if (a >= 0xC00000) {
        if ((a & 0x18) == 0x10) {
            // The PSG takes bytes at odd addresses only. Its time is relative to the sound frame's
            // start and never below 0.
            if (a & 1) psg.write(v, std::max<int64_t>(0, now() - ym.frameStartMaster));
        } else {
            // The VDP takes whole words, so a byte write of 0x12 reaches it as 0x1212.
            vdpWrite(a, uint16_t(v * 0x101));
        }
    } else if ((a & 0xFF0000) == 0xA10000) {
        ioWrite(a & 0xFFFF, v);
    } else if ((a & 0xFF0000) == 0xA00000) {
        z80AreaWrite(a & 0xFFFF, v);
    }
}

void MegaDriveMachine::write16(uint32_t a, uint16_t w) {
    if (mars) [[unlikely]] {
        if (mars->mainWrite(a, w, 0xFFFF)) return;
    }
    if (segaCD) [[unlikely]] {
        if (a < 0x400000) {
            if (a >= 0x200000) segaCD->run(now());
            segaCD->mainWrite8(a & 0x3FFFFE, uint8_t(w >> 8));
            segaCD->mainWrite8(a | 1, uint8_t(w));
            return;
        }
        if (a >= 0xA12000 && a <= 0xA1203F) {
            segaCD->run(now());
            segaCD->mainRegisterWrite16(a, w);
            return;
        }
    } else if (a < 0x400000) {
        if (svp && a >= 0x300000) {
            svp->write68k(a, uint8_t(w >> 8));
            svp->write68k(a | 1, uint8_t(w));
        } else {
            cartWrite(a, uint8_t(w >> 8));
            cartWrite(a + 1, uint8_t(w));
        }
        return;
    }
    if (a >= 0xE00000) {
        ram[a & 0xFFFF] = uint8_t(w >> 8);
        ram[(a | 1) & 0xFFFF] = uint8_t(w);
    } else if (a >= 0xC00000) {
        if ((a & 0x18) == 0x10)
            psg.write(uint8_t(w), std::max<int64_t>(0, now() - ym.frameStartMaster));
        else
            vdpWrite(a, w);
    } else if ((a & 0xFF0000) == 0xA10000) {
        uint32_t r = a & 0xFFFF;
        if (svp && r >= 0x5000 && r <= 0x5007)
            svpRegisterWrite(r, w);
        else if (r == 0x1100 || r == 0x1200)
            ioWrite(r, uint8_t(w >> 8));
        else
            ioWrite(r + 1, uint8_t(w));
    } else if ((a & 0xFF0000) == 0xA00000) {
        // Only the high byte of a word reaches the Z80's side.
        z80AreaWrite(a & 0xFFFF, uint8_t(w >> 8));
    }
}

// ---- I/O area

void MegaDriveMachine::padTimeout(int p) {
    // A six button pad forgets its count of TH changes 1.5 ms after the last one.
    if (now() - lastTHChange[p] > static_cast<int64_t>(masterClock * 0.0015)) padPhase[p] = 0;
}

// Builds the pad's lines from the button bits and the TH level; a six button pad also looks at how
// often TH has changed. From rest with TH high, the fifth change (low) clears the bottom four
// lines, the sixth (high) puts Z, Y, X and Mode on them, and the seventh (low) sets all four.
uint8_t MegaDriveMachine::padRead(int p) {
    if (sixButton) padTimeout(p);
    uint32_t s = pads[p];
    auto up = [&](int bit) { return ((s >> bit) & 1) ? 0 : 1; };  // a line is 0 while pressed
    int64_t ph = padPhase[p];
    int lines;
    if (thLevel(p)) {
        if (sixButton && ph >= 6)
            lines = up(10) | up(9) << 1 | up(8) << 2 | up(11) << 3 | up(5) << 4 | up(6) << 5 | 0x40;
        else
            lines = up(0) | up(1) << 1 | up(2) << 2 | up(3) << 3 | up(5) << 4 | up(6) << 5 | 0x40;
    } else {
        if (sixButton && ph == 5)
            lines = up(4) << 4 | up(7) << 5;
        else if (sixButton && ph >= 7)
            lines = 0x0F | up(4) << 4 | up(7) << 5;
        else
            lines = up(0) | up(1) << 1 | up(4) << 4 | up(7) << 5;
    }
    // Pins set as outputs, and always bit 7, read back what was written; the rest come from the
    // pad.
    return static_cast<uint8_t>((ioData[p] & (ioControl[p] | 0x80)) | (lines & ~ioControl[p]));
}

void MegaDriveMachine::padWrite(int p, uint8_t v) {
    bool before = thLevel(p);
    ioData[p] = v;
    if (thLevel(p) != before && sixButton) {
        int64_t t = now();
        // A change after a long pause counts as the first of a new sequence, so the phase goes to
        // 1. It stops at 8, which readFields relies on as its upper limit.
        if (t - lastTHChange[p] > static_cast<int64_t>(masterClock * 0.0015)) padPhase[p] = 0;
        lastTHChange[p] = t;
        padPhase[p] = std::min<int64_t>(padPhase[p] + 1, 8);
    }
}

uint8_t MegaDriveMachine::ioRead(uint32_t r) {
    if (r <= 0x1F) {
        switch (r >> 1) {
        // Bit 7 marks an overseas console and bit 6 a PAL one; bit 5 is set when no Mega-CD is
        // attached.
        case 0: return static_cast<uint8_t>((overseas ? 0x80 : 0) | (pal ? 0x40 : 0) | (segaCD ? 0 : 0x20));
        case 1: return padRead(0);
        case 2: return padRead(1);
        case 3: return ioData[2];
        case 4: return ioControl[0];
        case 5: return ioControl[1];
        case 6: return ioControl[2];
        default: {
            // Three registers per port from 0x0E on: 0x14 gives k = 3, port 1's transmit byte. The
            // receive byte between the other two reads 0.
            int k = static_cast<int>(r / 2) - 7;
            int port = k / 3, kind = k % 3;
            return kind == 0 ? serialTx[port] : kind == 1 ? 0 : serialControl[port];
        }
        }
    }
    if (r == 0x1100) {
        syncZ80(now());
        // 0 means the 68000 has the Z80's bus. It reads 1 while the Z80 is in reset, even if the
        // bus was requested.
        return (z80BusRequested && !z80Reset) ? 0 : 1;
    }
    if (r == 0x1101) return 0;
    if (svp && r >= 0x5000 && r <= 0x5007) {
        uint16_t w = svpRegister(r & ~1u);
        return (r & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    return 0xFF;
}

uint16_t MegaDriveMachine::svpRegister(uint32_t r) {
    if (r < 0x5004) return svp->xst;
    if (r < 0x5006) {
        uint16_t v = svp->xst2;
        // Reading the status clears its bit 0, so a second read no longer shows it.
        // svpRegisterWrite sets bit 1 when the 68000 leaves a word.
        svp->xst2 &= ~1;
        return v;
    }
    return 0;
}

void MegaDriveMachine::svpRegisterWrite(uint32_t r, uint16_t w) {
    if (r < 0x5004) {
        svp->xst = w;
        svp->xst2 |= 2;
    }
}

void MegaDriveMachine::ioWrite(uint32_t r, uint8_t v) {
    if (r <= 0x1F) {
        switch (r >> 1) {
        case 0: return;
        case 1: padWrite(0, v); return;
        case 2: padWrite(1, v); return;
        case 3: ioData[2] = v; return;
        case 4: ioControl[0] = v; return;
        case 5: ioControl[1] = v; return;
        case 6: ioControl[2] = v; return;
        default: {
            int k = static_cast<int>(r / 2) - 7;
            int port = k / 3, kind = k % 3;
            if (kind == 0) serialTx[port] = v;
            else if (kind == 2) serialControl[port] = v & 0xF8;
            return;
        }
        }
    }
    if (r == 0x1100) {
        // The Z80 first runs up to now under the old setting; flipping the flag first would lose
        // that time.
        syncZ80(now());
        z80BusRequested = v & 1;
        return;
    }
    if (r == 0x1200) {
        int64_t t = now();
        syncZ80(t);
        // Only the edge into reset clears the Z80 and the YM chip. The chip is caught up first, so
        // that sound before this moment is produced with its old registers.
        if (!(v & 1) && !z80Reset) {
            cpus->z80.reset();
            ym.catchUp(t);
            ym.reset();
        }
        z80Reset = !(v & 1);
        return;
    }
    if (svp && r >= 0x5000 && r <= 0x5007) {
        svpRegisterWrite(r, uint16_t(v * 0x101));
        return;
    }
    if (r == 0x30F1) {
        if (sram && !eeprom) {
            // Bit 0 maps the save memory over the ROM and bit 1 protects it from writing. A ROM of
            // at most 2 MB does not overlap it, so there it stays mapped.
            sramEnabled = (v & 1) || romSize <= 0x200000;
            sramWritable = !(v & 2);
        }
        return;
    }
    if (r >= 0x30F3 && r <= 0x30FF && (r & 1)) {
        // 0xA130F3 sets slot 1 and 0xA130FF slot 7; slot 0 has no register here.
        if (hasSSF2Mapper) banks[(r - 0x30F1) / 2] = v & 0x3F;
    }
}

uint8_t MegaDriveMachine::z80AreaRead(uint32_t r) {
    if (r < 0x4000) return zram[r & 0x1FFF];
    if (r < 0x6000) return ymStatus(now());
    return 0xFF;
}

void MegaDriveMachine::z80AreaWrite(uint32_t r, uint8_t v) {
    if (r < 0x4000) zram[r & 0x1FFF] = v;
    else if (r < 0x6000) ymWrite(static_cast<int>(r), v, now());
    else if (r < 0x6100) z80Bank = ((z80Bank >> 1) + (v & 1) * 0x100) & 0x1FF;
    else if (r >= 0x7F10 && r <= 0x7F17) psg.write(v, std::max<int64_t>(0, now() - ym.frameStartMaster));
}

void MegaDriveMachine::ymWrite(int port, uint8_t v, int64_t master) {
    // Samples up to this moment must be made before a register changes. Ports 0 and 2 only latch
    // an address, the latter in the second half at 0x100; ports 1 and 3 both write to whichever
    // address was latched last.
    ym.catchUp(master);
    switch (port & 3) {
    case 0: ym.address = v; break;
    case 2: ym.address = v + 0x100; break;
    default: ym.writeData(v, master); break;
    }
}

// ---- Z80 side

uint8_t MegaDriveMachine::read(uint16_t z) {
    if (z < 0x4000) return zram[z & 0x1FFF];
    if (z < 0x6000) return ymStatus(z80Clock);
    if (z < 0x8000) return 0xFF;
    z80Clock += bankWait;
    // The bank supplies the address above bit 14: bank 0x1FF with 0x8000 gives 0xFF8000.
    return bankRead(uint32_t(z80Bank) << 15 | (z & 0x7FFF));
}

void MegaDriveMachine::write(uint16_t z, uint8_t v) {
    if (z < 0x4000) {
        zram[z & 0x1FFF] = v;
    } else if (z < 0x6000) {
        ymWrite(z, v, z80Clock);
    } else if (z < 0x6100) {
        z80Bank = ((z80Bank >> 1) + (v & 1) * 0x100) & 0x1FF;
    } else if (z >= 0x7F10 && z <= 0x7F17) {
        psg.write(v, std::max<int64_t>(0, z80Clock - ym.frameStartMaster));
    } else if (z >= 0x8000) {
        uint32_t b = uint32_t(z80Bank) << 15 | (z & 0x7FFF);
        if (mars && mars->mainWrite(b & ~1u, uint16_t(v * 0x101), (b & 1) ? 0x00FF : 0xFF00)) return;
        // Bank 0x1C0 begins at 0xE00000, the start of work RAM. From 0x400000 up to there the
        // write is dropped, so the Z80 can read the VDP through its window but not write to it.
        if (z80Bank >= 0x1C0) ram[b & 0xFFFF] = v;
        else if (b >= 0x400000) return;
        else if (svp && b >= 0x300000) svp->write68k(b, v);
        else cartWrite(b, v);
    }
}

uint8_t MegaDriveMachine::bankRead(uint32_t b) {
    if (mars) {
        if (auto w = mars->mainRead16(b & ~1u)) return (b & 1) ? uint8_t(*w) : uint8_t(*w >> 8);
    }
    if (b >= 0xE00000) return ram[b & 0xFFFF];
    if (b >= 0xC00000) {
        uint16_t w = vdpRead(b);
        return (b & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    if (b > 0x3FFFFF) return 0xFF;
    if (svp && b >= 0x300000) {
        uint16_t w = svp->read68k(b & 0x3FFFFE);
        return (b & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    return cartByte(b);
}

uint16_t MegaDriveMachine::dmaRead(uint32_t a) {
    // The SVP's DRAM answers DMA one word late.
    if (svp && a >= 0x300000 && a <= 0x31FFFF) a -= 2;
    if (segaCD && a < 0x400000) {
        if (a < 0x200000) return segaCD->mainRead16(a);
        // The Mega-CD's word RAM is also one word late for DMA: a request for 0x200002 reads
        // 0x200000.
        return segaCD->mainWordRAMRead16(a - 2);
    }
    if (mars) {
        if (auto w = mars->dmaRead(a)) return *w;
    }
    if (a <= 0x3FFFFF) {
        if (svp && a >= 0x300000) return svp->read68k(a & 0x3FFFFE);
        return static_cast<uint16_t>(cartByte(a) << 8 | cartByte(a | 1));
    }
    if (a >= 0xE00000) return static_cast<uint16_t>(ram[a & 0xFFFE] << 8 | ram[(a & 0xFFFE) | 1]);
    return 0xFFFF;
}

// ---- State

void MegaDriveMachine::save(StateWriter& w, bool memories) const {
    // The order of these calls is the format; readState and readFields must take the fields in the
    // same order. Without memories the large blocks are left out, but sramSize is still written so
    // that the reader can check the shape.
    cpus->cpu.saveState(w);
    cpus->z80.saveState(w);
    if (memories) {
        w.raw(ram.data(), ram.size());
        w.raw(zram.data(), zram.size());
    }
    w.integer(sramSize);
    if (sram && memories) w.raw(sram->data(), sram->size());
    w.boolean(sramEnabled);
    w.boolean(sramWritable);
    w.boolean(sramUsed);
    std::vector<int32_t> b(banks.begin(), banks.end());
    w.array(b);
    w.boolean(z80BusRequested);
    w.boolean(z80Reset);
    w.integer(z80Bank);
    w.integer(z80Clock);
    w.integer(z80IrqEnd);
    w.boolean(cpus->z80.irqLine);
    w.array(std::span<const uint32_t>(pads));
    w.array(std::span<const uint8_t>(ioData));
    std::vector<uint8_t> control;
    control.insert(control.end(), ioControl.begin(), ioControl.end());
    control.insert(control.end(), serialTx.begin(), serialTx.end());
    control.insert(control.end(), serialControl.begin(), serialControl.end());
    w.array(control);
    w.array(std::span<const int64_t>(padPhase));
    w.array(std::span<const int64_t>(lastTHChange));
    w.integer(frameStartMaster);
    w.integer(frameCount);
    vdp.save(w, memories);
    ym.save(w);
    psg.saveState(w);
    if (svp) svp->save(w);
    if (segaCD) segaCD->save(w);
    if (mars) mars->save(w, memories);
    if (eeprom) eeprom->save(w);
}

// Copies the blocks readState noted, so the state's bytes must still be alive. With a span given,
// only the part of each block inside it is copied. The pointers are cleared, so a second call
// cannot copy from a state that is gone.
void MegaDriveMachine::takeMemories(const RecordSpan* within) {
    if (ramRead) takeBlock(ram.data(), ramRead, ram.size(), within);
    if (zramRead) takeBlock(zram.data(), zramRead, zram.size(), within);
    if (sramRead) takeBlock(sram->data(), sramRead, size_t(sramSize), within);
    ramRead = zramRead = sramRead = nullptr;
    vdp.takeMemories(within);
    if (mars) {
        if (within) mars->takeMemoriesWithin(*within);
        else mars->takeMemories();
    }
}

bool MegaDriveMachine::readState(StateReader& r, bool memories) {
    // Noted where they lie, copied by takeMemories: a refused state then leaves them as
    // they were, so the core's snapshot need not hold them.
    ramRead = zramRead = sramRead = nullptr;
    cpus->cpu.loadState(r);
    cpus->z80.loadState(r);
    if (memories) {
        ramRead = r.view(int64_t(ram.size()));
        zramRead = r.view(int64_t(zram.size()));
    }
    // A state from a cartridge with another save size is refused here, before any of the fields
    // below are changed.
    if (r.integer() != sramSize) r.fail();
    else if (sram && memories) sramRead = r.view(sramSize);
    if (r.ok()) readFields(r, memories);
    if (r.ok()) return true;
    // Without this a later takeMemories would copy from the refused state.
    ramRead = zramRead = sramRead = nullptr;
    return false;
}

void MegaDriveMachine::readFields(StateReader& r, bool memories) {
    sramEnabled = r.boolean();
    sramWritable = r.boolean();
    sramUsed = r.boolean();
    auto b = r.array<int32_t>();
    if (b.size() == 8) {
        // Masked to the same six bits as a write to the bank registers, so a state cannot select a
        // bank the program could not.
        for (int i = 0; i < 8; ++i) banks[i] = b[i] & 0x3F;
    } else {
        r.fail();
    }
    z80BusRequested = r.boolean();
    z80Reset = r.boolean();
    int64_t bank = r.integer();
    if (bank < 0 || bank > 0x1FF) r.fail();
    z80Bank = static_cast<int>(bank & 0x1FF);
    z80Clock = r.integer();
    z80IrqEnd = r.integer();
    cpus->z80.irqLine = r.boolean();
    auto p = r.array<uint32_t>();
    if (p.size() == 2) std::copy(p.begin(), p.end(), pads.begin());
    else r.fail();
    auto d = r.array<uint8_t>();
    if (d.size() == 3) std::copy(d.begin(), d.end(), ioData.begin());
    else r.fail();
    auto c = r.array<uint8_t>();
    if (c.size() == 9) {
        std::copy(c.begin(), c.begin() + 3, ioControl.begin());
        std::copy(c.begin() + 3, c.begin() + 6, serialTx.begin());
        // Nine bytes hold ioControl, serialTx and serialControl, three each. Three bytes hold
        // ioControl alone, and the serial registers then get their resetPorts values.
        std::copy(c.begin() + 6, c.end(), serialControl.begin());
    } else if (c.size() == 3) {
        std::copy(c.begin(), c.end(), ioControl.begin());
        serialTx = {0xFF, 0xFF, 0xFB};
        serialControl = {0, 0, 0};
    } else {
        r.fail();
    }
    auto ph = r.array<int64_t>();
    if (ph.size() == 2 && ph[0] >= 0 && ph[0] <= 8 && ph[1] >= 0 && ph[1] <= 8) std::copy(ph.begin(), ph.end(), padPhase.begin());
    else r.fail();
    auto th = r.array<int64_t>();
    if (th.size() == 2) std::copy(th.begin(), th.end(), lastTHChange.begin());
    else r.fail();
    frameStartMaster = r.integer();
    frameCount = r.integer();
    vdp.readState(r, memories);
    ym.load(r);
    psg.loadState(r);
    if (svp) svp->load(r);
    if (segaCD) segaCD->load(r);
    if (mars) mars->readState(r, memories);
    if (eeprom) eeprom->load(r);
    // After a failure the clocks hold nothing worth checking.
    if (r.failed()) return;
    // Every clock must lie near the frame the machine rests in: a far one would make the
    // next frame run (or wait) for hours. The 68000 has always run up to the start of that
    // frame (each line runs it to the line's end), so it lies at most a line behind it: one
    // further behind would run the lines it missed, up to frames of them, in the next.
    constexpr int64_t window = 4 * 313 * lineClocks;
    auto near = [&](int64_t t) { return t >= frameStartMaster - window && t <= frameStartMaster + window; };
    // How far the sound has run into the frame; runFrame derives its first line from it, so it
    // must lie between 0 and one frame.
    int64_t fm = ym.frameStartMaster - frameStartMaster;
    // The cap of 2 to the 56th keeps the sums with window far from overflow. A z80IrqEnd of 0
    // means no interrupt is timed, so it is exempt from the nearness test.
    if (frameStartMaster < 0 || frameStartMaster > (int64_t{1} << 56) || fm < 0 || fm > 313 * lineClocks ||
        cpus->cpu.cycles < (frameStartMaster - lineClocks) / 7 || cpus->cpu.cycles > (frameStartMaster + window) / 7 ||
        !near(z80Clock) || (z80IrqEnd != 0 && !near(z80IrqEnd)) || !near(ym.nextSample) ||
        !near(vdp.lineStartMaster) || frameCount < 0)
        r.fail();
}

}  // namespace vantile::md
