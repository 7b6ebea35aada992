/*
 * Runs the whole console from the S-CPU's bus cycles: each instruction step calls back into the
 * read, write and idle cycles here, and these move one master clock that everything else follows.
 * Positions within a line are compared with nextEventH, and reaching it runs events(), which ends
 * lines and frames, starts HDMA, raises interrupts and reads the joypads. Memory goes through 4 KB
 * page tables, and an access to a page without a pointer falls through to the I/O dispatch. Sound
 * and several coprocessors lag behind the clock and are caught up just before their state matters.
 * power() has to run startLine() and events() once to set up the first line's schedule.
 */
#include "systems/snes/SNESMachine.hpp"

#include <algorithm>
#include <cstring>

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

// Instantiates the processor's template members for this machine here, which is why the Execute
// header is included above.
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

}  // namespace

// The chips are handed raw pointers into the cartridge's ROM and SRAM, so those buffers must not
// be resized or moved while a chip uses them. The memory map comes after the chip, and the picture
// unit gets its pointer back to the machine last.
SNESMachine::SNESMachine(Cartridge& cart) : cart(cart), pal(cart.info.pal), wram(131072, 0) {
    pageMasks.fill(0xFFF);
    ppu = std::make_unique<PPU>(pal);
    apu = std::make_unique<SNESAPU>(pal ? VideoStandard::pal : VideoStandard::ntsc);
    static constexpr uint8_t vectorPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
    // One full 4 KB page, the 16-byte pattern repeated 256 times.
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
                // This chip's memory starts as 0xFF rather than zero. The 16 characters go to
                // 0x1FF0-0x1FFF, the end of the first 8 KB, hence the size test; the string's
                // terminator is not copied.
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

// Defined here, where the types behind the unique_ptr members are complete, as deleting them
// requires.
SNESMachine::~SNESMachine() = default;

void SNESMachine::resetChannels() {
    for (auto& c : channels) c = DMAChannel{};
}

// Also serves as the core's reset, so it has to put back state that an earlier run changed. The
// clock returns to 0, and what is measured against it (apuClock, the clock chip's lastClock) must
// return with it, or the next catch-up would work from a wrong difference.
void SNESMachine::power() {
    // memset: a fill through the vector's iterators is a byte-at-a-time loop under the
    // sanitizers, most of building a machine there.
    std::memset(wram.data(), 0x55, wram.size());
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
    // The largest nine-bit value, which no line reaches: 511 * 4 + 14 = 2058 clocks is past the
    // end of a line, and no frame has 511 lines.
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
    // 33 stands for an auto-read that is over; $4212 reports busy below it.
    joypadCounter = 33;
    ppu->power();
    apu->reset();
    apuClock = 0;
    cpu().power();
    // A chip that takes part in the mapping is powered first and the map rebuilt after it, so the
    // pages match the chip's fresh registers.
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
        // Only the access state and the clock reference are reset here; the time set in the
        // constructor is left running.
        sharpRTC->mode = SharpRTC::Mode::read;
        sharpRTC->index = -1;
        sharpRTC->lastClock = clock;
        sharpRTC->carry = 0;
    }
    // Needs the counters at 0 and the PPU powered, since it reads the vertical-blank line from the
    // PPU. It leaves nextEventH at 0, so the test below succeeds and events() works out the first
    // real event, 132 clocks into the line.
    startLine();
    irqLock = false;
    clock += 132;
    hcounter += 132;
    if (hcounter >= nextEventH) events();
}

// Runs whole instructions until events() reports the vertical-blank line, so a frame goes from one
// vertical blank to the next and the last instruction may run a little past it. Sound is caught up
// at the end to cover the whole frame.
void SNESMachine::runFrame() {
    frameDone = false;
    linesThisFrame = 0;
    auto& processor = cpu();
    while (!frameDone) {
        const uint16_t pc = processor.pc;
        processor.step();
        if (processor.waiting) skipQuietWait();
        else if (processor.pc == pc) spinBranchToSelf();
    }
    catchUpSound();
}

// Like runFrame, but also stops once enough lines have started. The line that begins vertical
// blank ends the run through frameDone and is not counted; with lines at 0 or less no instruction
// runs.
bool SNESMachine::runLines(int64_t lines) {
    frameDone = false;
    linesThisFrame = 0;
    auto& processor = cpu();
    while (!frameDone && linesThisFrame < lines) {
        const uint16_t pc = processor.pc;
        processor.step();
        if (processor.waiting) skipQuietWait();
        else if (processor.pc == pc) spinBranchToSelf();
    }
    catchUpSound();
    return frameDone;
}

// A "BRA *" loop (waiting for a coprocessor or an interrupt) does the same three cycles
// over and over: its two fetches, the poll, the idle cycle. They are replayed here with
// the same clocks, bus address and polls, so coprocessors run to the same points; any
// event, DMA, ALU work, interrupt or change of the loop's bytes or mapping goes back to
// the processor.
void SNESMachine::spinBranchToSelf() {
    auto& processor = cpu();
    const uint32_t at = static_cast<uint32_t>(processor.pbr) << 16 | processor.pc;
    const uint32_t operand = static_cast<uint32_t>(processor.pbr) << 16 | static_cast<uint16_t>(processor.pc + 1);
    // In emulation mode a branch into another page takes a cycle more.
    if (processor.e && ((processor.pc + 2) & 0xFF00) != (processor.pc & 0xFF00)) return;
    const int64_t opcodeSpeed = accessSpeedFor(at, romSpeed), operandSpeed = accessSpeedFor(operand, romSpeed);
    // Two fetches and a 6-clock idle cycle: with 8-clock memory a round is 8 + 8 + 6 = 22 clocks.
    const int64_t loop = opcodeSpeed + operandSpeed + 6;
    // With the SA-1 or the Super FX alone beside it and the loop in work RAM (which neither
    // can reach), only the coprocessor's IRQ line can end the loop before the next event:
    // the coprocessor runs ahead to the last iteration at once, and the iterations before
    // the one that would see its line rise (or see it stop running) are counted off together.
    auto inWRAM = [](uint32_t a) { return (a >> 17) == 0x3F || (!(a & 0x400000) && (a & 0xFFFF) < 0x2000); };
    const bool runAhead = ((sa1 && !gsu) || (gsu && !sa1)) && !cx4 && inWRAM(at) && inWRAM(operand);
    for (;;) {
        if (frameDone | processor.waiting | processor.stopped | processor.resetPending | processor.nmiPending |
            processor.irqPending)
            return;
        if (dmaPending | hdmaPending | (mpyCounter > 0) | (divCounter > 0)) return;
        // A round that would reach the next event is left to the processor, so events() is not
        // needed inside this loop.
        if (hcounter + loop >= nextEventH) return;
        // Looked up again on each round, because a coprocessor run by the poll may have changed
        // the mapping or the bytes. 0x80 0xFE is BRA with an offset of -2, back to its own opcode.
        const uint8_t* opcodePage = readPages[at >> 12];
        const uint8_t* operandPage = readPages[operand >> 12];
        if (!opcodePage || !operandPage || opcodePage[at & pageMasks[at >> 12]] != 0x80 ||
            operandPage[operand & pageMasks[operand >> 12]] != 0xFE)
            return;
        if (runAhead && !irqLock && !nmiTransition && !irqLine && (sa1 ? sa1->canRunAhead() : gsu->canRunAhead())) {
            // Whole rounds that end before the event: with nextEventH 1000, hcounter 100 and 22
            // clocks a round, 899 / 22 = 40. The interrupt poll of the first one falls at `first`,
            // after both fetches.
            const int64_t n = (nextEventH - 1 - hcounter) / loop;
            if (n >= 2) {
                const int64_t first = clock + opcodeSpeed + operandSpeed;
                busAddress = operand;
                mdr = 0xFE;
                const int64_t start = sa1 ? sa1->runAhead(first + (n - 1) * loop) : gsu->runAhead(first + (n - 1) * loop);
                // Counts the rounds whose poll comes no later than start; a negative start lets
                // all n go. With first 1000, 22 clocks a round and start 1050, k is 3 (polls at
                // 1000, 1022 and 1044), and the poll at 1066 is done for real.
                const int64_t k = start < 0 ? n : start < first ? 0 : (start - first) / loop + 1;
                // With none counted off, the iteration below is the one that sees it.
                if (k > 0) {
                    clock += k * loop;
                    hcounter += k * loop;
                    irqLock = false;
                    continue;
                }
            }
        }
        clock += opcodeSpeed + operandSpeed;
        hcounter += opcodeSpeed + operandSpeed;
        irqLock = false;
        // What the operand fetch would have left on the bus; later open-bus reads return mdr.
        busAddress = operand;
        mdr = 0xFE;
        cpuLastCycle();
        idleCycle();
    }
}

// A waiting S-CPU polls its interrupt lines once per 6-clock idle cycle. Until the next
// event none of what it polls can change, so those cycles are counted off at once; the
// cycle that reaches the event is stepped as before. Coprocessors raise their lines at
// any clock and keep the cycle-by-cycle loop.
void SNESMachine::skipQuietWait() {
    auto& processor = cpu();
    if (processor.stopped | processor.resetPending | processor.nmiPending | processor.irqPending) return;
    if (nmiTransition | irqLine | dmaPending | hdmaPending) return;
    if (gsu || sa1 || cx4 || mpyCounter > 0 || divCounter > 0) return;
    // The -1 keeps the position short of the event: from hcounter 100 with the event at 538, 437 /
    // 6 = 72 cycles lead to 532, and the next real cycle reaches 538.
    const int64_t cycles = (nextEventH - 1 - hcounter) / 6;
    if (cycles <= 0) return;
    irqLock = false;
    clock += 6 * cycles;
    hcounter += 6 * cycles;
}

// Sound runs in batches, up to the present clock, before an access to its ports and at the end of
// runFrame and runLines. A port access without this would see the sound processor at an earlier
// moment.
void SNESMachine::catchUpSound() {
    int64_t d = clock - apuClock;
    if (d >= 1) {
        apu->run(d);
        apuClock = clock;
    }
}

// Follows the PPU's present overscan setting, so the answer can change in the middle of a frame.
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

// The value lands at the end of the cycle. The multiplier steps before the write, so a write that
// starts a multiplication or division does not also perform its first step.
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

// The interrupt poll of an instruction. Coprocessors run up to the clock first so their lines are
// current. While irqLock is set nothing is taken, but nmiTransition and the IRQ lines stay as they
// are and a later poll finds them.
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

// A look without side effects: no clocks pass, mdr stays, and an I/O page gives the open-bus value
// instead of a register read, which could clear flags or shift a joypad.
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
        // A result of 256 or more means the SA-1 does not answer at this address, and the search
        // goes on.
        if (v < 256) return mdr = static_cast<uint8_t>(v);
    }
    // Bit 15 is not tested in the high banks: 0x716123 & 0x7E6000 is 0x706000 and matches, and so
    // does 0x70E000.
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
    // Bits 2-4 always read as 1 and the top three come from the bus: with mdr 0x40 and a 1 from
    // the pad the result is 0x5D.
    if (o == 0x4017) return static_cast<uint8_t>(readPad(1) | (mdr & 0xE0) | 0x1C);
    if (o >= 0x4200 && o <= 0x421F) return readCPURegister(static_cast<int>(o));
    if (o >= 0x4300 && o <= 0x437F) return readDMARegister(static_cast<int>(o));
    return mdr;
}

// Claims are tested much as in ioRead, and the first taker ends the search. A write to the DSP's
// status window is taken and dropped.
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
        // The S-DD1 sees the write as well as the channel, not instead of it.
        if (sdd1) sdd1->dmaRegisterWritten(o, value);
    } else if (sdd1 && o >= 0x4800 && o <= 0x480F) sdd1->writeRegister(o, value);
}

uint8_t SNESMachine::readB(uint8_t reg) {
    if (reg < 0x40) return ppu->readRegister(reg, mdr);
    if (reg < 0x80) {
        catchUpSound();
        // The four ports repeat through 0x40-0x7F: register 0x47 is port 3.
        return apu->readPort(reg & 3);
    }
    if (reg == 0x80) {
        // Each access steps the 17-bit address, wrapping from 0x1FFFF to 0.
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
        // Replaces the middle byte and keeps bit 16 and the low byte.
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
    // The clock at which the line began. Some events follow the clock's 8-clock phase: a line
    // starting at clock 1364 has s & 7 = 4, so its refresh comes at 534 rather than 538.
    const int64_t s = clock - hcounter;
    refreshPosition = kRefreshPosition - (s & 7);
    refreshDone = false;
    if (vcounter == 0) {
        hdmaSetupPosition = kHDMASetupPosition + (s & 7);
        hdmaSetupDone = false;
        nmiClearDone = false;
    }
    const int64_t vblank = vblankLine();
    // Marked done from vertical blank on, so HDMA moves data only on the lines before it.
    hdmaRunDone = vcounter >= vblank;
    if (vcounter == vblank) {
        nmiFlagDone = nmiHoldDone = false;
        // An absolute clock, unlike the other positions: a line starting at 306900 gives 307285,
        // rounded down to 307200, 300 clocks into the line.
        joypadStart = (s + kAutoJoypadDelay) & ~int64_t{255};
    }
    if (irqValidLine != vcounter) irqValidLine = -1;
    scheduleIRQ(false);
    // Makes the next check call events(), which replaces this with a real position.
    nextEventH = 0;
}

// Entered when hcounter has reached nextEventH, perhaps by a long way after a DMA. The loop
// settles line ends and refreshes until the position is final. After that each open event either
// happens, if its position has passed, or lowers n, and the smallest n becomes the next
// nextEventH.
void SNESMachine::events() {
    for (;;) {
        if (hcounter >= lineLength) {
            previousLineLength = lineLength;
            // The overshoot is carried over: 1370 on a 1364-clock line starts the next one at 6.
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
            // The multiplier and divider go on working while the CPU stands still.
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
                // A new frame revives all channels, including those whose table ended and those
                // not enabled.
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
                // Tells dmaEdge to run hdmaRun rather than hdmaSetup.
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
            // The NMI itself comes when the hold ends, 4 clocks after the flag, and only if
            // enabled at that moment.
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
            // Four clocks after the exact trigger, not after now: at clock 1000 with hcounter 210
            // and the trigger at 206, it is 1000 - 4 + 4 = 1000.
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
    // Turns the absolute clock m into a line position: at clock 307000 and hcounter 100, an edge
    // at 307200 lies at 300. At least hcounter + 1, so the next event is ahead of the present
    // position.
    if (m != none) n = std::min(n, std::max(h - c + m, hcounter + 1));
    nextEventH = n;
}

// Works out where on this line, if anywhere, the timer IRQ fires. Called at each line start and,
// with fromWrite, after writes to $4200 and $4207-$420A, which may move the trigger or cancel it.
void SNESMachine::scheduleIRQ(bool fromWrite) {
    irqTriggerH = none;
    if (!hirqEnable && !virqEnable) return;
    const int64_t v = vcounter;
    const int64_t p = (v == 0 ? linesInFrame : v) - 1;
    int64_t t = none;
    if (hirqEnable) {
        const int64_t h = htime * kClocksPerDot + kHIRQDelay;
        // An htime of 100 fires at 414; with 339 the 1370 lies beyond a 1364-clock line, so
        // nothing fires on this line.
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
        // The position has already passed, so there is no IRQ on this line.
        if (t < hcounter) {
            irqTriggerH = none;
            return;
        }
    } else {
        // A V-only IRQ is armed once per line; irqValidLine keeps a second register write on the
        // same line from firing it again. A write that arms it late in the line fires at the
        // present position.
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
        // $4214 holds the $4202 operand under the $4203 one and shifts right a step, its
        // low bit choosing whether the $4203 operand, shifted left along, is added: reads
        // during the eight steps see these partial sums and the shifted $4214/$4215.
        --mpyCounter;
        if (rddiv & 1) rdmpy = static_cast<uint16_t>(rdmpy + aluShift);
        rddiv >>= 1;
        aluShift <<= 1;
    }
    // One bit of a long division per step: aluShift starts as the divisor times 65536 and moves
    // down, and what is left in rdmpy becomes the remainder. After 16 steps 100 / 7 leaves 14 in
    // rddiv and 2 in rdmpy. A divisor of 0 fits every time, giving 0xFFFF and the dividend as
    // remainder.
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
        // Reading clears the flag, except during the hold just after it rises, when the flag stays
        // for the next read.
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
            // Two bytes per pad, low first: $421B is the high byte of joy[1].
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
        // Counter 0 is the latch phase, where the new bit drives the latch directly. From 2 on,
        // switching off cuts the read short with the bits taken so far; at 1 it is left to
        // joypadEdge.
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
        // Switching both timers off also acknowledges an IRQ already raised.
        if (!hirqEnable && !virqEnable) irqLine = false;
        // Enabling NMI while the flag still stands raises one at once, so a program can get a
        // second NMI in the same vertical blank by toggling the bit without reading $4210.
        if (nmiEnable && !wasNMI && nmiLine) nmiTransition = true;
        irqLock = true;
        scheduleIRQ(true);
        break;
    }
    case 0x4201:
        // Bit 7 falling from 1 to 0 latches the PPU's counters; writing 0 again does nothing more.
        if ((wrio & 0x80) && !(value & 0x80)) ppu->latchCounters();
        wrio = value;
        break;
    case 0x4202: wrmpya = value; break;
    case 0x4203:
        // Cleared even when a calculation is running, though the rest of the write is then
        // ignored.
        rdmpy = 0;
        if (mpyCounter > 0 || divCounter > 0) break;
        wrmpyb = value;
        // Both operands share the register while it works: 3 times 5 starts as 0x0503 and ends as
        // 5, with 15 in rdmpy.
        rddiv = static_cast<uint16_t>(wrmpya | value << 8);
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
        // One place above the first trial position, as aluStepSlow shifts right before it
        // compares.
        aluShift = static_cast<uint32_t>(value) << 16;
        break;
    case 0x4207: htime = (htime & 0x100) | value; scheduleIRQ(true); break;
    case 0x4208: htime = (htime & 0xFF) | (value & 1) << 8; scheduleIRQ(true); break;
    case 0x4209: vtime = (vtime & 0x100) | value; scheduleIRQ(true); break;
    case 0x420A: vtime = (vtime & 0xFF) | (value & 1) << 8; scheduleIRQ(true); break;
    case 0x420B:
        // The write sets all eight channels, so a 0 bit also disables one. The transfer does not
        // start here but through dmaEdge at later bus cycles.
        for (int i = 0; i < 8; ++i) channels[i].dmaEnabled = value & (1 << i);
        if (value) dmaPending = true;
        break;
    case 0x420C:
        // Requests nothing itself; events() looks at these bits at its HDMA positions.
        for (int i = 0; i < 8; ++i) channels[i].hdmaEnabled = value & (1 << i);
        break;
    case 0x420D: romSpeed = (value & 1) ? 6 : 8; break;
    default: break;
    }
}

// While either latch is held the shift registers keep taking the live buttons; once both are
// released they hold the last copy.
void SNESMachine::updatePadLatch() {
    if (cpuLatch || autoLatch) padShift = padButtons;
}

// Under the latch each read gives the first button again without shifting. Otherwise 1s are
// shifted in from below, so from the 17th read on the pad returns 1.
uint8_t SNESMachine::readPad(int port) {
    if (cpuLatch || autoLatch) return (padButtons[port] >> 15) & 1;
    uint8_t bit = (padShift[port] >> 15) & 1;
    padShift[port] = static_cast<uint16_t>(padShift[port] << 1 | 1);
    return bit;
}

// Starts a sequence of edges 128 clocks apart. The buttons are copied now, so a change during the
// read does not mix two states.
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
    // The start and first edge run even with auto-read off; the sequence ends here.
    if (!autoJoypad) {
        joypadNextEdge = none;
        joypadCounter = 33;
        return;
    }
    // Odd edges from 3 to 33 take one bit each, 16 in all, highest first. Only two pads are
    // shifted, so joy[2] and joy[3] stay 0 here.
    if (joypadCounter & 1) {
        for (int p = 0; p < 2; ++p) {
            joy[p] = static_cast<uint16_t>(joy[p] << 1 | ((padShift[p] >> 15) & 1));
            padShift[p] = static_cast<uint16_t>(padShift[p] << 1 | 1);
        }
    }
    // The last edge comes 33 * 128 = 4224 clocks after the start, and the counter staying at 33
    // clears the busy bit in $4212.
    if (joypadCounter < 33) joypadNextEdge += 128;
    else joypadNextEdge = none;
}

}  // namespace vantile::snes
