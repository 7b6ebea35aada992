/*
 * Joins the processor, video, sound and the optional CD and expansion units into one console on a
 * single master clock. Instructions move the clock, and the other units lag behind until a
 * register access or the end of a slice brings them up to it. Cartridge banks are served through a
 * table of page pointers built from the board and its selected bank, with slower functions that
 * work out the same places byte by byte. Hardware accesses are sorted by address area, and many
 * have side effects on timing, interrupts or the backup memory lock. Saved states carry the fields
 * themselves, while the page table is derived again after a load.
 */
#include "systems/pcengine/PCEMachine.hpp"

#include "cpu/huc6280/HuC6280Execute.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantile::huc6280 {
template class BasicHuC6280<pce::PCEMachine>;
}

namespace vantile::pce {

PCEMachine::PCEMachine(std::vector<uint8_t> image, Board b, bool sgx, std::unique_ptr<PCECD> unit,
                       bool superSystemCard, bool japanese)
    : video(std::make_unique<PCEVideo>()),
      cd(std::move(unit)),
      japaneseCard(japanese),
      superGrafx(sgx),
      rom(std::move(image)),
      board(b) {
    // Taken from the member, since the parameter was emptied by the move above.
    romSize = int64_t(rom.size());
    if (cd && superSystemCard) {
        // 0x30000 bytes are 24 banks of 8 KiB, seen at banks 0x68 to 0x7F. An empty vector is how
        // the rest of the code tells that this memory is absent.
        superRAM.assign(0x30000, 0);
        arcade = std::make_unique<PCEArcadeCard>();
    }
    if (cd) {
        // The callbacks capture this machine's address, as do the processor and the video units
        // below, so the object must stay where it was built.
        cd->audioOut = [this](int64_t master, float left, float right) { cdAudio(master, left, right); };
        cd->debugLocation = [this] { return cpuLocation(); };
    }
    if (arcade) arcade->debugLocation = [this] { return cpuLocation(); };
    if (superGrafx) video2 = std::make_unique<PCEVideo>();
    sixButtonPad = board == Board::banked;
    processor_ = std::make_unique<PCEProcessor>(*this);
    video->machine = this;
    if (video2) {
        video2->machine = this;
        video2->drawsPicture = false;
        video->secondary = video2.get();
        video->vpc = &vpc;
    }
    formatBackupRAM();
    powerOn();
}

PCEMachine::~PCEMachine() = default;

// Resets by hand what powerOn leaves alone: card RAM, pads, the processor object and backup
// memory. Until powerOn rebuilds the read map, its pointers still lead into the old image, whose
// buffer has been given away, so nothing may read the cartridge in between.
void PCEMachine::insertCard(std::vector<uint8_t> image, Board b) {
    // The card taken out is kept for the next one of its size (emukit/SpareBuffers.hpp).
    SpareBuffers<uint8_t>::shared().give(std::exchange(rom, std::move(image)));
    romSize = int64_t(rom.size());
    board = b;
    video->renew();
    if (video2) video2->renew();
    std::memset(cartRAM.data(), 0, cartRAM.size());
    cartRAMUsed = false;
    pad = {};
    sixButtonPad = board == Board::banked;
    processor_ = std::make_unique<PCEProcessor>(*this);
    formatBackupRAM();
    powerOn();
}

// Kept apart from powerOn, so switching the console on again does not wipe the battery memory;
// only building the machine and changing the card do.
void PCEMachine::formatBackupRAM() {
    std::memset(backupRAM.data(), 0, backupRAM.size());
    std::copy(backupHeader.begin(), backupHeader.end(), backupRAM.begin());
}

void PCEMachine::powerOn() {
    // memset, not std::fill through the vectors' iterators: that is a byte-at-a-time
    // loop under the sanitizers, much of a fuzz program's card change.
    std::memset(ram.data(), 0, ram.size());
    // Assigned in place: on a SuperGrafx the video holds a pointer to this member.
    vpc = PCEVPC{};
    clock = 0;
    timerCounter = timerValue = timerReload = 0;
    timerEnable = timerLine = false;
    irq2Disable = irq1Disable = tiqDisable = false;
    irq1Pending = tiqPending = irq2Pending = false;
    ioBuffer = 0;
    padSelect = padClear = multitap = false;
    multitapCounter = 0;
    padHalf = {false, false};
    romBank = 0;
    backupEnabled = false;
    // Has to follow the reset of romBank, which decides where the upper banks of a banked board
    // point.
    rebuildReadMap();
    video->power();
    if (video2) video2->power();
    // The sound and CD units are given the clock as their starting time, so it must already be
    // zero here.
    psg.power(clock);
    if (cd) cd->power(clock);
    if (!superRAM.empty()) std::memset(superRAM.data(), 0, superRAM.size());
    if (arcade) arcade->powerOn();
    cpu().power();
    frameStartClock = clock;
}

// Gives each cartridge bank that lies whole in the image a direct pointer and leaves the others
// null. Must run again whenever rom, board or romBank changes, and must agree with readCartridge
// about where a bank lies.
void PCEMachine::rebuildReadMap() {
    readMap_.fill(nullptr);
    const uint8_t* base = rom.data();
    auto whole = [&](int64_t address) { return address >= 0 && address + 0x2000 <= romSize; };
    for (int bank = 0; bank < 128; ++bank) {
        // Stays -1 when the board has no image bytes at this bank, which whole() refuses, so the
        // pointer remains null.
        int64_t a = -1;
        switch (board) {
            case Board::linear:
            case Board::withRAM:
            case Board::systemCard:
                // Above bank 0x3F these two boards have RAM or nothing, which readCartridge
                // handles.
                if (board != Board::linear && bank >= 0x40) break;
                // Smaller images repeat through the banks. A page gets a pointer only if the wrap
                // cannot fall inside it, hence the multiple of 8 KiB. With a 0x60000-byte image,
                // bank 0x35 starts at 0x6A000, which wraps to 0xA000.
                if (romSize % 0x2000 == 0) a = (int64_t(bank) * 0x2000) % romSize;
                break;
            case Board::split384:
                // The first 256 KiB repeat below bank 0x40 and the 128 KiB after them repeat
                // above. Bank 0x41 gives 0x82000, masked to 0x2000, so it shows image offset
                // 0x42000.
                a = bank < 0x40 ? (int64_t(bank) * 0x2000) & 0x3FFFF : 0x40000 + ((int64_t(bank) * 0x2000) & 0x1FFFF);
                break;
            case Board::banked:
                // The first 512 KiB are fixed, and the upper half shows one of four further 512
                // KiB pieces. With romBank 2, bank 0x41 starts at 0x80000 + 0x100000 + 0x2000 =
                // 0x182000.
                a = bank < 0x40 ? int64_t(bank) * 0x2000 : 0x80000 + romBank * 0x80000 + int64_t(bank & 0x3F) * 0x2000;
                break;
        }
        if (whole(a)) readMap_[size_t(bank)] = base + a;
    }
}

// ---------------------------------------------------------------------------------
// Frame

// The processor's next instruction, or the interrupt it takes first.
[[gnu::always_inline]] inline void PCEMachine::step() {
    auto& processor = cpu();
    // The order of the tests is the priority: timer, then IRQ1, then IRQ2. An interrupt is taken
    // in place of an instruction, so one step never does both.
    if (!(tiqPending | irq1Pending | irq2Pending)) processor.execute();
    else if (tiqPending) processor.interrupt(huc6280::vectorTimer);
    else if (irq1Pending) processor.interrupt(huc6280::vectorIRQ1);
    else processor.interrupt(huc6280::vectorIRQ2);
}

// The limit ends the call even if the video never reports a finished picture.
void PCEMachine::runFrame() { runFor(frameLimit); }

bool PCEMachine::runFor(int64_t clocks, bool stopInsideMoves) {
    auto& processor = cpu();
    // Cleared first, so true on return means that a picture was finished during this slice.
    video->pictureDone = false;
    // The end is checked between steps, so the clock may pass it by the rest of an instruction;
    // with stopInsideMoves a block move is cut short as well.
    const int64_t end = clock + std::min(clocks, frameLimit);
    if (stopInsideMoves) {
        runStoppingInsideMoves(end);
    } else {
        // A move stopped by an earlier slice ends first, as the instruction would have.
        if (processor.moveStopped()) processor.resumeMove();
        while (!video->pictureDone && clock < end) step();
    }
    // All units are brought to the same clock before the slice ends. CD sound goes into the
    // generator's buffers through cdAudio, so the CD unit has to catch up before endFrame.
    video->run(clock);
    if (cd) cd->catchUp(clock);
    psg.run(clock);
    psg.endFrame(clock);
    return video->pictureDone;
}

// Out of line: the frame's loop above stays as short as it was.
[[gnu::noinline]] void PCEMachine::runStoppingInsideMoves(int64_t end) {
    auto& processor = cpu();
    while (!video->pictureDone && clock < end) {
        // Worked out afresh on each pass, since the clocks left shrink with every step. A stopped
        // move is resumed before any new instruction or interrupt.
        processor.moveBudget = end - clock;
        if (processor.moveStopped()) processor.resumeMove();
        else step();
    }
    // Put back so that moves run whole again in the plain loop of runFor.
    processor.moveBudget = processor.unbounded;
}

// CD audio and ADPCM reach the output through the sound generator's buffers.
void PCEMachine::cdAudio(int64_t masterClock, float left, float right) {
    // The buffers keep the generator's own time, so the master clock is converted first. They take
    // changes of level, not levels, which is why a zero needs no entry.
    const int64_t at = psg.clockOf(masterClock);
    if (left != 0) psg.left.addDelta(at, left);
    if (right != 0) psg.right.addDelta(at, right);
}

void PCEMachine::timerTick() {
    // A loop, because more than one step may have passed since the last call. The reload happens
    // on the step after zero: a reload value of 3 counts 3, 2, 1, 0 and then reloads, a period of
    // four steps. With the timer disabled the value reloads but no interrupt line is raised.
    while (timerCounter < 0) {
        if (timerValue == 0) {
            timerValue = timerReload;
            if (timerEnable) timerLine = true;
        } else {
            --timerValue;
        }
        timerCounter += timerStep;
    }
}

void PCEMachine::extraCycle() { cycle(cpu().cs); }

void PCEMachine::waitForVDCDMA(PCEVideo& v) {
    // Each pass spends one processor cycle and runs the video over it; without that run the flags
    // would not clear and the loop would not end. The primary unit is run even when v is the
    // second one, which it holds as its secondary.
    while (v.vramDMAActive || v.satbDMAActive) {
        extraCycle();
        video->run(clock);
    }
}

void PCEMachine::displayWait(const PCEVideo& addressed) {
    // The first run brings vstate up to the present, so the decision below fits the moment of the
    // access. The second covers the added cycle, so the register access that follows meets the
    // video at the current clock.
    video->run(clock);
    if (!addressed.latchedBurst && addressed.vstate == VState::display) {
        extraCycle();
        video->run(clock);
    }
}

void PCEMachine::store(int port, uint8_t value) {
    // The flag counts only where there is a second controller, so a plain PC Engine stores to its
    // one unit.
    PCEVideo& target = (vpc.storeToSecond && video2) ? *video2 : *video;
    displayWait(target);
    // Ports 0, 1 and 2 reach register addresses 0, 2 and 3, as address 1 has no port of its own.
    static constexpr int addresses[3] = {0, 2, 3};
    target.writeVDC(addresses[port % 3], value);
}

// ---------------------------------------------------------------------------------
// Memory map

uint8_t PCEMachine::readOther(uint8_t bank, uint16_t offset) {
    if (bank < 0x80) return readCartridge(bank, offset);
    if (bank == 0xFF) return readHardware(offset);
    // The 2 KiB fill the first quarter of the bank. Beyond them, or while locked, reads give 0xFF
    // and writes are dropped.
    if (bank == 0xF7) return backupEnabled && offset < 2048 ? backupRAM[offset] : 0xFF;
    return 0xFF;
}

void PCEMachine::writeOther(uint8_t bank, uint16_t offset, uint8_t value) {
    if (bank >= 0xF8 && bank <= 0xFB) {
        watchedRAMWrite(bank, offset, value);
    } else if (bank == 0xFF) {
        writeHardware(offset, value);
    } else if (bank < 0x80) {
        writeCartridge(bank, offset, value);
    } else if (bank == 0xF7) {
        if (backupEnabled && offset < 2048) backupRAM[offset] = value;
    }
}

uint8_t PCEMachine::readCartridge(uint8_t bank, uint16_t offset) {
    // Guards the remainders by romSize below.
    if (romSize == 0) return 0xFF;
    const int64_t a = int64_t(bank) * 0x2000 + offset;
    switch (board) {
        case Board::split384:
            return bank < 0x40 ? rom[size_t(a & 0x3FFFF)] : rom[size_t(0x40000 + (a & 0x1FFFF))];
        case Board::banked:
            if (bank < 0x40) return rom[size_t(a)];
            return rom[size_t(0x80000 + romBank * 0x80000 + int64_t(bank & 0x3F) * 0x2000 + offset)];
        case Board::withRAM:
            if (bank < 0x40) return rom[size_t(a % romSize)];
            // 32 KiB of RAM spread over four banks: bank 0x41 at offset 5 gives 0x82005, masked to
            // 0x2005. The write side uses the same mask.
            return bank < 0x44 ? cartRAM[size_t(a & 0x7FFF)] : 0xFF;
        case Board::systemCard:
            if (bank < 0x40) return rom[size_t(a % romSize)];
            // The offset is not used: each of these four banks is a port, and the Arcade Card's
            // own address for that port picks the byte.
            if (bank < 0x44) return arcade ? arcade->dram[arcade->address(bank - 0x40)] : 0xFF;
            if (bank >= 0x68 && !superRAM.empty()) return superRAM[size_t(bank - 0x68) * 0x2000 + offset];
            return 0xFF;
        case Board::linear:
        default:
            return rom[size_t(a % romSize)];
    }
}

void PCEMachine::writeCartridge(uint8_t bank, uint16_t offset, uint8_t value) {
    switch (board) {
        case Board::banked:
            // The address picks the piece and the written value is ignored: offset 0x1FF6 selects
            // 2. The read map must follow at once, or the upper banks would go on showing the old
            // piece.
            if (bank == 0 && offset >= 0x1FF0) {
                romBank = offset & 3;
                rebuildReadMap();
            }
            break;
        case Board::systemCard:
            if (bank >= 0x40 && bank < 0x44 && arcade) arcade->dram[arcade->address(bank - 0x40)] = value;
            else if (bank >= 0x68 && bank < 0x80 && !superRAM.empty())
                superRAM[size_t(bank - 0x68) * 0x2000 + offset] = value;
            break;
        case Board::withRAM:
            if (bank >= 0x40 && bank < 0x44) {
                cartRAM[size_t((int64_t(bank) * 0x2000 + offset) & 0x7FFF)] = value;
                cartRAMUsed = true;
            }
            break;
        default: break;
    }
}

uint8_t PCEMachine::readHardware(uint16_t offset) {
    // Bits 10 to 12 split the bank into eight areas of 1 KiB: offset 0x0C01 is in area 3, the
    // timer.
    const int area = (offset >> 10) & 7;
    // A block move reads 0 from these areas. The CD test comes before the one for area 6, so a
    // move can still read the CD unit's registers.
    if (area >= 2 && area <= 5 && cpu().blockMove) return 0;
    if (area == 6 && cd) return readCDArea(offset);
    if (area == 6 && cpu().blockMove) return 0;
    switch (area) {
        case 0:
            if (superGrafx) {
                // The ports repeat every 32 bytes: 0 to 7 are the first controller, 8 to 15 the
                // vpc, 16 to 23 the second controller. Offset 0x32 gives 0x12, so it reaches the
                // second.
                const int r = offset & 0x1F;
                if (r < 8) {
                    displayWait(*video);
                    return video->readVDC(r);
                }
                if (r < 16) {
                    video->run(clock);
                    return vpc.read(r);
                }
                if (r < 24) {
                    displayWait(*video2);
                    return video2->readVDC(r);
                }
                video->run(clock);
                return 0xFF;
            }
            displayWait(*video);
            return video->readVDC(offset);
        case 1:
            // The colour unit costs the extra cycle on every access, unlike displayWait, which
            // charges it only in some states of the video.
            extraCycle();
            video->run(clock);
            return video->readVCE(offset);
        // ioBuffer holds the last byte written to areas 2 to 5. Bits that a register does not
        // supply read back from it, such as bit 7 of the timer below.
        case 2: return ioBuffer;
        case 3: return uint8_t((ioBuffer & 0x80) | (timerValue & 0x7F));
        // Bits 4 and 5 read as set, and a clear bit 7 shows that a CD unit is attached.
        case 4: return uint8_t(controllerNibble() | 0x30 | (cd ? 0 : 0x80));
        case 5:
            switch (offset & 3) {
                case 2: return uint8_t((ioBuffer & 0xF8) | irq2Disable | irq1Disable << 1 | tiqDisable << 2);
                case 3: {
                    // Both units are brought up to now, since their lines may have changed since
                    // they last ran. The bits match the disable register: 0 for the CD unit, 1 for
                    // video, 2 for the timer.
                    video->run(clock);
                    if (cd) cd->catchUp(clock);
                    const bool vdc = video->irqLine || (video2 && video2->irqLine);
                    const bool unit = cd && cd->irqLine();
                    return uint8_t((ioBuffer & 0xF8) | unit | vdc << 1 | timerLine << 2);
                }
                default: return ioBuffer;
            }
        case 6:
            // The backup memory lock of a HuCard system.
            if ((offset & 15) == 7) return backupEnabled ? 0x80 : 0x00;
            // The read itself locks the memory; a write to register 7 with bit 7 set unlocks it.
            if ((offset & 15) == 3) {
                backupEnabled = false;
                return ioBuffer;
            }
            return 0xFF;
        default: return 0xFF;
    }
}

void PCEMachine::writeHardware(uint16_t offset, uint8_t value) {
    const int area = (offset >> 10) & 7;
    switch (area) {
        case 0:
            if (superGrafx) {
                const int r = offset & 0x1F;
                if (r < 8) {
                    displayWait(*video);
                    video->writeVDC(r, value);
                } else if (r < 16) {
                    // The video is run and its window flushed before the write, so that what came
                    // before this clock keeps the old priorities and window positions.
                    video->run(clock);
                    video->flushWindow();
                    vpc.write(r, value);
                } else if (r < 24) {
                    displayWait(*video2);
                    video2->writeVDC(r, value);
                } else {
                    video->run(clock);
                }
                return;
            }
            displayWait(*video);
            video->writeVDC(offset, value);
            return;
        case 1:
            extraCycle();
            video->run(clock);
            video->writeVCE(offset, value);
            return;
        case 2:
            ioBuffer = value;
            psg.write(offset, value, clock);
            return;
        case 3:
            ioBuffer = value;
            if (!(offset & 1)) {
                // Changes only the reload value; a running count goes on and picks it up after
                // reaching zero.
                timerReload = value & 0x7F;
            } else {
                const bool start = value & 1;
                // Only going from stopped to started restarts the count, with a whole step before
                // the first tick. Writing 1 to a running timer leaves it undisturbed.
                if (!timerEnable && start) {
                    timerCounter = timerStep;
                    timerValue = timerReload;
                }
                timerEnable = start;
            }
            return;
        case 4:
            ioBuffer = value;
            writePad(value);
            return;
        case 5:
            ioBuffer = value;
            if ((offset & 3) == 2) {
                irq2Disable = value & 1;
                irq1Disable = value & 2;
                tiqDisable = value & 4;
            } else if ((offset & 3) == 3) {
                // Any write here, whatever its value, acknowledges the timer interrupt.
                timerLine = false;
            }
            return;
        case 6:
            if (cd) writeCDArea(offset, value);
            else if ((offset & 15) == 7 && (value & 0x80)) backupEnabled = true;
            return;
        default: return;
    }
}

uint8_t PCEMachine::readCDArea(uint16_t offset) {
    const int r = offset & 0x3FF;
    if (r <= 0xC3) {
        // The unit must reach the present before it answers, or its status would be that of an
        // earlier moment.
        cd->catchUp(clock);
        const uint8_t v = cd->readRegister(r, backupEnabled);
        if (cd->traceWindow) traceCDAccess(false, r, v);
        return v;
    }
    // These identification bytes exist only together with the extra RAM; the two middle ones
    // change places with the card's region.
    if (r >= 0xC4 && r <= 0xC7 && !superRAM.empty()) {
        static constexpr uint8_t japanese[4] = {0x00, 0xAA, 0x55, 0x03}, other[4] = {0x00, 0x55, 0xAA, 0x03};
        return (japaneseCard ? japanese : other)[r - 0xC4];
    }
    // Adding 0x1800, the start of area 6, restores the offset within the bank: r of 0x200 becomes
    // 0x1A00. A register that returns no value reads as 0xFF.
    if (r >= 0x200 && r <= 0x2FF && arcade) return arcade->read(uint16_t(0x1800 + r)).value_or(0xFF);
    return 0xFF;
}

void PCEMachine::writeCDArea(uint16_t offset, uint8_t value) {
    const int r = offset & 0x3FF;
    if (r <= 0xC3) {
        cd->catchUp(clock);
        // Traced before the write, so the line comes ahead of anything the unit logs while
        // handling it.
        if (cd->traceWindow) traceCDAccess(true, r, value);
        cd->write(r, value, backupEnabled);
    } else if (r >= 0x200 && r <= 0x2FF && arcade) {
        arcade->write(uint16_t(0x1800 + r), value);
    }
}

// ---------------------------------------------------------------------------------
// Diagnostics

void PCEMachine::useDiagnostics(const PCEDiagnostics& d) {
    diagnostics_ = d;
    ramWriteBanks_ = d.watchingRAM ? 0 : 4;
    // The timing report and the colour table are the primary unit's; both controllers
    // trace their ports.
    video->traceTiming = d.traceTiming;
    video->watchCRAM = d.watchCRAM;
    video->traceVDC = d.traceVDC;
    if (video2) video2->traceVDC = d.traceVDC;
    if (cd) {
        cd->logging = d.cdLog;
        cd->traceWindow = d.cdTrace;
    }
    if (arcade) arcade->logging = d.arcadeLog;
}

std::string PCEMachine::cpuLocation() const {
    const auto& p = cpu();
    // The top three bits of the address select the mapping register: 0xE123 uses mpr[7].
    return diagnosticFormat("pc %02x:%04x", p.mpr[p.pc >> 13], p.pc);
}

void PCEMachine::watchedRAMWrite(uint8_t bank, uint16_t offset, uint8_t value) {
    // A SuperGrafx has 32 KiB over the four banks, while a PC Engine shows the same 8 KiB in each:
    // bank 0xF9 at offset 0x10 is byte 0x2010 on the first and 0x10 on the second. The cell is
    // written last, so the report can still show its old value.
    uint8_t& cell = ram[superGrafx ? size_t(bank - 0xF8) * 0x2000 + offset : offset];
    if (diagnostics_.watchedRAM.test(offset & 0x1FFF)) {
        const auto& p = cpu();
        std::string stack;
        // The index wraps within the 256 bytes at 0x100: from 0xFE the bytes shown are 0x1FF,
        // 0x100, 0x101 and so on.
        for (int i = 1; i <= 8; ++i) stack += diagnosticFormat(" %02x", ram[size_t(0x100 + ((p.s + i) & 0xFF))]);
        stack.erase(0, 1);
        diagnosticLine(diagnosticFormat("[ram] %8.4f s  $%04X = %02X (was %02X)  pc %02x:%04x  stack %s\n",
                                        double(clock) / 21477270.0, 0x2000 + (offset & 0x1FFF), value, cell,
                                        p.mpr[p.pc >> 13], p.pc, stack.c_str()));
    }
    cell = value;
}

void PCEMachine::traceCDAccess(bool write, int r, uint8_t value) {
    // Seconds by the CD unit's own clock, compared with both ends of the window included. Callers
    // have checked that a window is set, as it is dereferenced here unconditionally.
    const double at = double(cd->now) / double(PCECD::cdRate);
    if (at < cd->traceWindow->first || at > cd->traceWindow->second) return;
    cd->trace(diagnosticFormat(write ? "write $18%02X = %02X" : "read  $18%02X = %02X", r, value));
}

// ---------------------------------------------------------------------------------
// Joypad port

uint8_t PCEMachine::padNibble(int index, bool select) const {
    const uint32_t w = pad[size_t(index)];
    auto pressed = [&](int bit) { return (w >> bit) & 1; };
    int held = 0;
    if (select) {
        bool up = pressed(0), down = pressed(1), left = pressed(2), right = pressed(3);
        // Opposite directions cancel each other, so a game is not given a pair that a real pad's
        // cross does not press together.
        if (up && down) up = down = false;
        if (left && right) left = right = false;
        held = up | right << 1 | down << 2 | left << 3;
    } else if (sixButtonPad && padHalf[size_t(index)]) {
        held = pressed(8) | pressed(9) << 1 | pressed(10) << 2 | pressed(11) << 3;
    } else {
        held = pressed(4) | pressed(5) << 1 | pressed(6) << 2 | pressed(7) << 3;
    }
    // Pressed buttons read as 0: up and right give held 3, which is returned as 0x0C.
    return uint8_t(~held & 0x0F);
}

uint8_t PCEMachine::controllerNibble() const {
    if (!multitap) return padNibble(0, padSelect);
    // Counts 0 and 1 are the two pads, 2 to 4 are empty ports with nothing pressed, and anything
    // later reads 0.
    if (multitapCounter <= 1) return padNibble(int(multitapCounter), padSelect);
    if (multitapCounter <= 4) return 0x0F;
    return 0x00;
}

void PCEMachine::writePad(uint8_t value) {
    const bool sel = value & 1, clr = value & 2;
    const bool oldSel = padSelect, oldClr = padClear;
    padSelect = sel;
    padClear = clr;
    if (clr) {
        // A set clear bit puts the port in multitap mode until power-on or a loaded state changes
        // it. The count returns to the first pad only if clear has just risen with select high.
        multitap = true;
        if (sel && !oldClr) multitapCounter = 0;
    } else if (multitap && sel && !oldSel && multitapCounter < 1000) {
        // Held at 1000: every count past the fifth port reads the same, and a state's
        // count can then be checked against a bound.
        ++multitapCounter;
    }
    if (sixButtonPad && sel && !oldSel) {
        // Comes after the count has moved, so the half that flips belongs to the pad now
        // addressed. Ports beyond the second have no half to flip.
        const int64_t index = multitap ? multitapCounter : 0;
        if (index == 0 || index == 1) padHalf[size_t(index)] = !padHalf[size_t(index)];
    }
}

// ---------------------------------------------------------------------------------
// State

void PCEMachine::save(StateWriter& w, bool memories) const {
    // load reads these fields in the same order and with the same conditions, so a field added or
    // moved here needs the same change there. With memories false the large arrays are left out.
    w.integer(clock);
    cpu().save(w);
    if (memories) {
        // Only the PC Engine's 8 KiB; the SuperGrafx's other 24 KiB follow in its own section
        // below.
        w.raw(ram.data(), 8192);
        w.raw(cartRAM.data(), cartRAM.size());
    }
    w.boolean(cartRAMUsed);
    if (memories) w.raw(backupRAM.data(), backupRAM.size());
    w.boolean(backupEnabled);
    for (int64_t v : {romBank, timerCounter, timerValue, timerReload}) w.integer(v);
    for (bool b : {timerEnable, timerLine, irq2Disable, irq1Disable, tiqDisable, irq1Pending, tiqPending})
        w.boolean(b);
    w.u8(ioBuffer);
    w.boolean(padSelect); w.boolean(padClear); w.boolean(multitap);
    w.integer(multitapCounter);
    w.boolean(padHalf[0]); w.boolean(padHalf[1]);
    w.integer(frameStartClock);
    video->save(w, memories);
    psg.save(w);
    if (superGrafx) {
        if (memories) w.raw(ram.data() + 8192, 24576);
        w.u8(vpc.priority[0]); w.u8(vpc.priority[1]);
        w.integer(vpc.window1); w.integer(vpc.window2);
        w.boolean(vpc.storeToSecond);
        video2->save(w, memories);
    }
    if (cd) {
        w.boolean(irq2Pending);
        cd->save(w, memories);
        if (memories && !superRAM.empty()) w.raw(superRAM.data(), superRAM.size());
        if (arcade) arcade->save(w, memories);
    }
}

void PCEMachine::load(StateReader& r, StateMemories& memories) {
    clock = r.integer();
    cpu().load(r);
    // The large arrays go through memories because a refused state must leave them untouched. The
    // small fields are overwritten at once.
    memories.read(r, ram.data(), 8192);
    memories.read(r, cartRAM.data(), cartRAM.size());
    cartRAMUsed = r.boolean();
    memories.read(r, backupRAM.data(), backupRAM.size());
    backupEnabled = r.boolean();
    // The mask keeps the bank within the four pieces of a banked card, as the timer masks below
    // keep 7-bit values.
    romBank = r.integer() & 3;
    timerCounter = r.integer();
    timerValue = r.integer() & 0x7F;
    timerReload = r.integer() & 0x7F;
    for (bool* b : {&timerEnable, &timerLine, &irq2Disable, &irq1Disable, &tiqDisable, &irq1Pending, &tiqPending})
        *b = r.boolean();
    ioBuffer = r.u8();
    padSelect = r.boolean(); padClear = r.boolean(); multitap = r.boolean();
    multitapCounter = r.integer();
    // Elements of a braced list are evaluated from left to right, so the two halves are read in
    // the order they were saved.
    padHalf = {r.boolean(), r.boolean()};
    frameStartClock = r.integer();
    video->load(r, memories);
    psg.load(r);
    if (superGrafx) {
        memories.read(r, ram.data() + 8192, 24576);
        vpc.priority[0] = r.u8(); vpc.priority[1] = r.u8();
        vpc.window1 = r.integer() & 0x3FF; vpc.window2 = r.integer() & 0x3FF;
        vpc.storeToSecond = r.boolean();
        video2->load(r, memories);
    }
    if (cd) {
        irq2Pending = r.boolean();
        cd->load(r, memories);
        // Without this RAM the size is 0, which matches save writing nothing for it.
        memories.read(r, superRAM.data(), superRAM.size());
        if (arcade) arcade->load(r, memories);
    }
    // The state holds no pointers, and romBank may have changed.
    rebuildReadMap();
    // Values that would make the machine loop for ages or reach outside its buffers.
    const int64_t sinceOrigin = clock - psg.frameOriginMaster;
    const bool valid = clock >= 0 && multitapCounter >= 0 && multitapCounter <= 1000 &&
                       timerCounter > -timerStep && timerCounter <= timerStep && sinceOrigin >= 0 &&
                       sinceOrigin < 6 * (psgMaxFrameClocks - 4096) && psg.time >= 0 && psg.time <= sinceOrigin / 6;
    // The CD unit's clock stands where the machine's does (within a fiftieth of a second).
    const bool cdValid = !cd || (cd->origin >= 0 && cd->origin <= clock && cd->now >= 0 &&
                                 cd->ticksAt(clock) - cd->now >= -2 && cd->ticksAt(clock) - cd->now <= PCECD::cdRate / 50);
    // Reports the refusal through the reader. The small fields already hold the refused values by
    // now, so the caller has to restore them from its snapshot.
    if (!valid || !cdValid) r.fail();
}

}  // namespace vantile::pce
