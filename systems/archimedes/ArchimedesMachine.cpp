/*
 * Runs the computer as one clocked whole: the processor steps, each memory access adds its cost to
 * cycles, and the chips are brought up to that time only when an event is due or an access needs
 * them current. schedule sets the next such moment and catchUp spends the time owed. Addresses go
 * through the page table, kept both as tables and as direct 4 KB pointer maps that must be rebuilt
 * whenever the table, the protection or romAtZero changes. Line ends fetch video and close frames;
 * sound bytes become timed level steps. save, fieldsPass and loadFields share one field order.
 */
#include "systems/archimedes/ArchimedesMachine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vantile::arc {

ArchimedesMachine::ArchimedesMachine(const std::vector<uint8_t>& image, std::optional<std::vector<uint8_t>> cmosBytes)
    : cmosDefaults(std::move(cmosBytes)) {
    // A longer image is cut at memorySize; a shorter one fills only the start of rom.
    std::copy_n(image.begin(), std::min(image.size(), memorySize), rom.begin());
    ioLog_ = std::getenv("ARC_IOLOG") != nullptr;
    soundLog_ = std::getenv("ARC_SOUNDLOG") != nullptr;
    fixedTime_ = std::getenv("ARC_FIXED_TIME") != nullptr;
    // The callbacks are in place before powerOn resets the chips that use them.
    wire();
    powerOn();
}

void ArchimedesMachine::wire() {
    cpu.peek = [this](uint32_t a) { return peek(a); };
    ioc.linesChanged = [this] {
        cpu.irqLine = ioc.irq;
        cpu.firqLine = ioc.firq;
    };
    fdc.linesChanged = [this](bool intrq, bool drq) {
        // Bit 1 carries intrq and bit 0 drq, so both together give 3.
        ioc.levelF = static_cast<uint8_t>((intrq ? 2 : 0) + (drq ? 1 : 0));
        ioc.update();
    };
    keyboard.send = [this](uint8_t b) {
        ioc.rxData = b;
        ioc.rxFull = true;
        ioc.update();
    };
    ioc.sendToKeyboard = [this](uint8_t b) { keyboard.receive(b); };
    ioc.i2cChanged = [this](bool scl, bool sda) {
        // The order keeps a data change out of the clock's high time: data settles before a rising
        // clock, and a falling clock drops first. Only a change made while the clock stays high is
        // then seen as a start or stop.
        if (scl) {
            cmos.sdaWrite(sda);
            cmos.sclWrite(true);
        } else {
            cmos.sclWrite(false);
            cmos.sdaWrite(sda);
        }
        ioc.i2cSDAIn = cmos.sdar != 0;
    };
}

void ArchimedesMachine::powerOn() {
    std::fill(ram.begin(), ram.end(), 0);
    memcControl = 0;
    romCostN = romCost(false);
    romCostS = romCost(true);
    // The page table is emptied and romAtZero set before mapAll, which builds the maps from both.
    setPageSize(0);
    romAtZero = true;
    mapAll();
    vinit = vstart = vend = cinit = sstart = sendn = 0;
    videoPointer = cursorPointer = soundPointer = soundEnd = 0;
    latchA = latchB = 0xFF;
    cycles = debt = line = lineCycle = 0;
    synced = nextEvent = eventAt = 0;
    lineLength = 512;
    field = 0;
    frameStart = soundCycle = 0;
    // 16 means the FIFO is used up, so the first sound byte fetches a fresh block.
    soundFIFOIndex = 16;
    soundSlot = 0;
    slotL.fill(0);
    slotR.fill(0);
    levelL = levelR = outL = outR = 0;
    audioLeft.clear();
    audioRight.clear();
    ioc.reset();
    vidc.reset();
    keyboard.reset();
    // With ARC_FIXED_TIME the clock starts at the same second in each run, so runs can be
    // compared.
    cmos.powerOn(cmosDefaults, fixedTime_ ? std::time_t(725846400) : std::time(nullptr));
    fdc.reset();
    cpu.reset();
}

// Passes c cycles to the chips. At most one line ends per call, with the remainder kept in
// lineCycle, so callers must not let a long stretch pile up; schedule therefore never looks beyond
// the line's end.
void ArchimedesMachine::advance(int64_t c) {
    ioc.advance(c);
    keyboard.advance(c);
    cmos.advance(c);
    fdc.advance(c);
    lineCycle += c;
    if (lineCycle >= lineLength) {
        lineCycle -= lineLength;
        endLine();
    }
    if (memcControl & 0x800) {
        soundCycle += c;
        // A soundFrequency of 10 gives one sound byte every 96 cycles. The loop catches up if
        // several have fallen due.
        const int64_t period = vidc.soundFrequency * 8 + 16;
        while (soundCycle >= period) {
            soundCycle -= period;
            soundByte();
        }
    }
}

// Charges the cycles that video and sound fetches took from the processor, then runs the chips if
// an event has come. With synced at 1000, an access of 2 cycles ending at 1050 and a debt of 5,
// cycles becomes 1055; the chips first advance 48, then 7 for the access itself.
void ArchimedesMachine::catchUp(int64_t n) {
    const int64_t c = debt + n;
    cycles += debt;
    debt = 0;
    // Only the debt brought us here: it is paid, no event is due yet, and the chips can stay
    // behind.
    if (cycles < eventAt) {
        nextEvent = eventAt;
        return;
    }
    // The chips up to this access, then through it.
    if (const int64_t behind = cycles - c - synced) advance(behind);
    advance(c);
    synced = cycles;
    schedule();
}

// Finds the nearest moment a chip needs attention. With 12 cycles left of the line and 6 to the
// next sound byte, eventAt is 6 cycles ahead, unless another chip is sooner. It relies on the
// chips being synced, since their counters are measured from there.
void ArchimedesMachine::schedule() {
    int64_t d = lineLength - lineCycle;
    if (memcControl & 0x800) d = std::min(d, vidc.soundFrequency * 8 + 16 - soundCycle);
    d = std::min(d, ioc.cyclesToEvent());
    if (!keyboard.outbox.empty()) d = std::min(d, keyboard.delay);
    d = std::min(d, fdc.cyclesToEvent());
    eventAt = cycles + d;
    // An unpaid debt makes the next event due at once, so that catchUp charges it.
    nextEvent = debt ? cycles : eventAt;
}

void ArchimedesMachine::runFrame() {
    frameDone = false;
    // The core and the tests may have changed the chips between frames.
    sync();
    schedule();
    // Ends the run even if no line closes the frame within frameLimit cycles.
    const int64_t limit = cycles + frameLimit;
    while (cycles < limit) {
        cpu.step();
        if (frameDone) break;
    }
    sync();
    // Sound steps are placed relative to frameStart, so it moves only after both channels have
    // closed the frame.
    const int64_t clocks = cycles - frameStart;
    audioLeft.endFrame(clocks);
    audioRight.endFrame(clocks);
    frameStart = cycles;
}

// Runs at most budget cycles, or to the frame's end. Unlike runFrame it leaves the audio frame
// open and frameStart where it is.
void ArchimedesMachine::runSlice(int64_t budget) {
    frameDone = false;
    sync();
    schedule();
    const int64_t limit = cycles + std::min(budget, frameLimit);
    while (cycles < limit && !frameDone) cpu.step();
    sync();
}

// Gives the physical address, or -1 for an unmapped page or a forbidden user access. Normally
// users may write level 0 and read levels 0 and 1; with control bit 0x1000 they read every level
// and write 0 and 1. mapChunk applies the same rule to the direct pointers, so the two must change
// together.
int64_t ArchimedesMachine::translate(uint32_t a, bool write) const {
    const uint32_t page = a >> pageShift;
    const int32_t base = logicalPage[page];
    if (base < 0) return -1;
    if (!privileged) {
        const uint8_t level = logicalPPL[page];
        if (memcControl & 0x1000) {
            if (write && level >= 2) return -1;
        } else if (write ? level >= 1 : level >= 2) {
            return -1;
        }
    }
    return static_cast<int64_t>((a & pageMask) | static_cast<uint32_t>(base));
}

uint32_t ArchimedesMachine::decodeRead32(uint32_t address, bool sequential) {
    const uint32_t a = address & 0x3FFFFFC;
    if (a < 0x2000000) {
        // Until the ROM is read at its own address, it also answers throughout logical memory,
        // without the page table.
        if (romAtZero) {
            step(romCost(sequential));
            return romWord(a);
        }
        const int64_t phys = translate(a, false);
        step(sequential ? 1 : 2);
        if (phys < 0) {
            aborted = true;
            return 0;
        }
        return ramWord(static_cast<uint32_t>(phys));
    }
    // This test comes before the privilege check, so user code can read the ROM.
    if (a >= 0x3800000) {
        step(romCost(sequential));
        // The first read at the ROM's own address ends its appearance at zero, and the maps must
        // then show the page table instead.
        if (romAtZero) {
            romAtZero = false;
            mapAll();
        }
        return romWord(a);
    }
    if (!privileged) {
        step(2);
        aborted = true;
        return 0;
    }
    if (a < 0x3000000) {
        step(sequential ? 1 : 2);
        return ramWord(a);
    }
    if (a < 0x3400000) {
        step(ioCost(a));
        // The device's byte appears in all four lanes: 0x5A reads as 0x5A5A5A5A.
        return ioRead(a) * 0x01010101u;
    }
    step(2);
    return 0xFFFFFFFFu;
}

uint32_t ArchimedesMachine::decodeRead8(uint32_t address, bool sequential) {
    const uint32_t a = address & 0x3FFFFFF;
    if (privileged && a >= 0x3000000 && a < 0x3400000) {
        step(ioCost(a));
        return ioRead(a);
    }
    // The byte is picked from its word: an address ending in 2 shifts right by 16. User accesses
    // to devices also come this way and abort in decodeRead32.
    return decodeRead32(a, sequential) >> (8 * (a & 3)) & 0xFF;
}

void ArchimedesMachine::decodeWrite32(uint32_t address, uint32_t value, bool sequential) {
    const uint32_t a = address & 0x3FFFFFF;
    if (a < 0x2000000) {
        // While the ROM lies over logical memory a write takes its time and is dropped.
        if (romAtZero) {
            step(sequential ? 1 : 2);
            return;
        }
        const int64_t phys = translate(a, true);
        step(sequential ? 1 : 2);
        if (phys < 0) {
            aborted = true;
            return;
        }
        // The mask aligns the address to a word and wraps it within 2 MB; the bytes are stored
        // lowest first.
        uint8_t* p = &ram[static_cast<uint32_t>(phys) & 0x1FFFFC];
        p[0] = static_cast<uint8_t>(value), p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16), p[3] = static_cast<uint8_t>(value >> 24);
        return;
    }
    // Unlike a read, a user write aborts over the ROM's range too.
    if (!privileged) {
        step(2);
        aborted = true;
        return;
    }
    if (a < 0x3000000) {
        step(sequential ? 1 : 2);
        uint8_t* p = &ram[a & 0x1FFFFC];
        p[0] = static_cast<uint8_t>(value), p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16), p[3] = static_cast<uint8_t>(value >> 24);
        return;
    }
    if (a < 0x3400000) {
        step(ioCost(a));
        // The chips reach the present before the register changes, so earlier cycles run with the
        // old value; afterwards the next event may have moved and is sought again.
        sync();
        // Devices take their byte from bits 16 to 23 of the word.
        ioWrite(a, static_cast<uint8_t>(value >> 16));
        schedule();
        return;
    }
    step(2);
    sync();
    if (ioLog_) {
        const uint32_t at = (cpu.r[15] - 8) & 0x3FFFFFC;
        if (a < 0x3600000)
            std::fprintf(stderr, "%08X VIDC %08X\n", at, value);
        else
            std::fprintf(stderr, "%08X %s %07X\n", at, a < 0x3800000 ? "MEMC" : "CAM ", a);
    }
    if (a < 0x3600000)
        vidc.write(value);
    else if (a < 0x3800000)
        memcWrite(a);
    else
        camWrite(a);
    schedule();
}

void ArchimedesMachine::decodeWrite8(uint32_t address, uint32_t value, bool sequential) {
    const uint32_t a = address & 0x3FFFFFF;
    const uint8_t b = static_cast<uint8_t>(value);
    // Repeating the byte in all lanes puts it in bits 16 to 23, where the device write looks for
    // it.
    if (a >= 0x3000000) return decodeWrite32(a & ~3u, b * 0x01010101u, sequential);
    if (a < 0x2000000) {
        if (romAtZero) {
            step(sequential ? 1 : 2);
            return;
        }
        const int64_t phys = translate(a, true);
        step(sequential ? 1 : 2);
        if (phys < 0) {
            aborted = true;
            return;
        }
        ram[static_cast<uint32_t>(phys) & 0x1FFFFF] = b;
        return;
    }
    if (!privileged) {
        step(2);
        aborted = true;
        return;
    }
    step(sequential ? 1 : 2);
    ram[a & 0x1FFFFF] = b;
}

// Looks at memory without spending time, checking privilege or touching a chip. Unmapped pages and
// the range from 0x3000000 to 0x3800000 give no value.
std::optional<uint8_t> ArchimedesMachine::peek(uint32_t address) const {
    const uint32_t a = address & 0x3FFFFFF;
    if (a < 0x2000000) {
        const int32_t base = logicalPage[a >> pageShift];
        if (base < 0) return std::nullopt;
        return ram[((a & pageMask) | static_cast<uint32_t>(base)) & 0x1FFFFF];
    }
    if (a < 0x3000000) return ram[a & 0x1FFFFF];
    if (a < 0x3800000) return std::nullopt;
    return rom[a & 0x1FFFFF];
}

uint8_t ArchimedesMachine::ioRead(uint32_t a) {
    uint8_t v = 0xFF;
    if (a >= 0x3200000) {
        // Bits 16 to 18 choose the device and bits 2 to 6 its register: 0x3210014 is register 5 of
        // the fdc. Addresses nobody answers read as 0xFF.
        const int index = static_cast<int>(a >> 2 & 31);
        switch (a >> 16 & 7) {
        // What the IOC shows changes only at events and writes (timer values are read
        // through the latch, taken at a write), so its reads need no catching up.
        case 0: v = ioc.read(index); break;
        case 1:
            sync();  // the status shows the disc's index hole
            v = fdc.read(index);
            break;
        default: break;
        }
        if (ioLog_)
            std::fprintf(stderr, "%08X IO read  %07X = %02X\n", (cpu.r[15] - 8) & 0x3FFFFFC, a, v);
    }
    // A read moves no timer, line, sound, keyboard or floppy event: the schedule holds.
    return v;
}

void ArchimedesMachine::ioWrite(uint32_t a, uint8_t value) {
    if (ioLog_) std::fprintf(stderr, "%08X IO write %07X = %02X\n", (cpu.r[15] - 8) & 0x3FFFFFC, a, value);
    if (a < 0x3200000) return;
    const int index = static_cast<int>(a >> 2 & 31);
    switch (a >> 16 & 7) {
    case 0: ioc.write(index, value); break;
    case 1: fdc.write(index, value); break;
    case 5:
        if (index == 16) {
            latchA = value;
            // A clear bit selects, and the lowest one wins: 0x0E gives drive 0, 0x0D drive 1, and
            // 0x0F none.
            fdc.drive = !(value & 1) ? 0 : !(value & 2) ? 1 : !(value & 4) ? 2 : !(value & 8) ? 3 : -1;
            fdc.side = (value & 0x10) ? 0 : 1;
        } else if (index == 6) {
            // Only the change of bit 3 from high to low resets the controller; holding it low does
            // not repeat the reset.
            if ((latchB & 8) && !(value & 8)) fdc.reset();
            latchB = value;
        }
        break;
    default: break;
    }
}

// The value is carried by the address, not the data: bits 17 to 19 choose the register, and the
// bits below, shifted left by 2, give a multiple of 16. A write to 0x3600400 sets vinit to 0x1000.
void ArchimedesMachine::memcWrite(uint32_t a) {
    const int64_t value = static_cast<int64_t>((a << 2) & 0x7FFF0);
    switch (a >> 17 & 7) {
    case 0: vinit = value; break;
    case 1: vstart = value; break;
    case 2: vend = value; break;
    case 3: cinit = value; break;
    case 4:
    case 5:
        ((a >> 17 & 7) == 4 ? sstart : sendn) = value;
        // Naming a new buffer withdraws the request that soundByte raised when it took the last
        // one.
        ioc.levelB = static_cast<uint8_t>(ioc.levelB & ~2);
        ioc.update();
        break;
    // Starts the named buffer at once; marking the FIFO used up drops what was left of the old
    // block.
    case 6:
        soundPointer = sstart;
        soundEnd = sendn;
        soundFIFOIndex = 16;
        break;
    default: {
        const uint32_t old = memcControl;
        memcControl = a & 0x3FFC;
        romCostN = romCost(false);
        romCostS = romCost(true);
        cpu.forgetFetchPage();  // it holds the ROM's old timing
        // setPageSize empties the page table, so it runs only when the size bits really changed;
        // rewriting the same size must keep the mappings.
        if ((old ^ memcControl) & 0xC) setPageSize(memcControl >> 2 & 3);
        // Bit 0x1000 changes what users may reach, so the direct pointers need rebuilding for it
        // as well as for a new page size.
        if ((old ^ memcControl) & 0x100C) mapAll();
        break;
    }
    }
}

// Sizes 0 to 3 give pages of 4, 8, 16 and 32 KB. Old entries are numbered in the old page size, so
// both tables are emptied; the caller must run mapAll afterwards.
void ArchimedesMachine::setPageSize(uint32_t size) {
    pageShift = 12 + static_cast<int>(size);
    pageMask = (1u << pageShift) - 1;
    std::fill(logicalPage.begin(), logicalPage.end(), -1);
    std::fill(physicalOwner.begin(), physicalOwner.end(), -1);
}

// The address holds the whole mapping. With 4 KB pages, 0x3808105 puts physical page 5 at logical
// page 8 with level 1, so logical 0x8000 reads from 0x5000. Larger pages rearrange the low bits of
// the physical number, as the cases show.
void ArchimedesMachine::camWrite(uint32_t a) {
    const uint8_t level = static_cast<uint8_t>(a >> 8 & 3);
    const uint32_t hi = a >> 10 & 3;
    uint32_t ppn, lpn;
    switch (pageShift) {
    case 12:
        ppn = a & 0x7F;
        lpn = (a >> 12 & 0x7FF) | hi << 11;
        break;
    case 13:
        ppn = (a >> 1 & 0x3F) | (a & 1) << 6;
        lpn = (a >> 13 & 0x3FF) | hi << 10;
        break;
    case 14:
        ppn = (a >> 2 & 0x1F) | (a & 3) << 5;
        lpn = (a >> 14 & 0x1FF) | hi << 9;
        break;
    default:
        ppn = (a >> 3 & 0xF) | (a & 1) << 4 | (a >> 2 & 1) << 5 | (a >> 1 & 1) << 6;
        lpn = (a >> 15 & 0xFF) | hi << 8;
        break;
    }
    const int64_t base = static_cast<int64_t>(ppn) << pageShift;
    // A physical page beyond the fitted RAM is ignored, before any table is touched.
    if (base >= static_cast<int64_t>(memorySize)) return;
    const int32_t owner = physicalOwner[ppn];
    // A physical page has one logical owner, so the former one loses it, but only if it still
    // points here: it may since have been given another physical page.
    if (owner >= 0 && logicalPage[static_cast<size_t>(owner)] == base) logicalPage[static_cast<size_t>(owner)] = -1;
    physicalOwner[ppn] = static_cast<int32_t>(lpn);
    logicalPage[lpn] = static_cast<int32_t>(base);
    logicalPPL[lpn] = level;
    // The old owner's pointers are refreshed as well, or accesses there would still reach the page
    // it lost.
    if (owner >= 0) mapLogicalPage(static_cast<uint32_t>(owner));
    mapLogicalPage(lpn);
}

// Sets the direct pointers for one 4 KB piece, the user's in the first half of each map and the
// supervisor's in the second. A null entry marks an access with no direct pointer. While the ROM
// covers logical memory all its pieces stay null.
inline void ArchimedesMachine::mapChunk(uint32_t chunk) {
    const uint32_t a = chunk << 12;
    uint8_t* user = nullptr;
    uint8_t* userWrite = nullptr;
    uint8_t* supervisor = nullptr;
    if (a >= 0x2000000) {
        supervisor = ram.data() + (a & 0x1FF000);
    } else if (!romAtZero) {
        const uint32_t page = a >> pageShift;
        if (const int32_t base = logicalPage[page]; base >= 0) {
            supervisor = ram.data() + (((a & pageMask) | static_cast<uint32_t>(base)) & 0x1FF000);
            const uint8_t level = logicalPPL[page];
            const bool os = memcControl & 0x1000;
            if (os || level < 2) user = supervisor;
            // Writing is stricter than reading by one level, so a readable piece may have no write
            // pointer.
            if (os ? level < 2 : level < 1) userWrite = supervisor;
        }
    }
    cpu.forgetFetchPage();  // it may hold this piece
    readMap[chunk] = user;
    writeMap[chunk] = userWrite;
    readMap[mapChunks + chunk] = supervisor;
    writeMap[mapChunks + chunk] = supervisor;
}

void ArchimedesMachine::mapLogicalPage(uint32_t page) {
    // A 32 KB page covers eight pieces: logical page 3 sets pieces 24 to 31.
    const uint32_t chunks = 1u << (pageShift - 12);
    // A loaded state's owner may lie beyond the 32 MB of logical space: nothing to map.
    for (uint32_t i = 0; i < chunks; ++i)
        if (page * chunks + i < (0x2000000u >> 12)) mapChunk(page * chunks + i);
}

void ArchimedesMachine::mapAll() {
    for (uint32_t i = 0; i < mapChunks; ++i) mapChunk(i);
}

// Finishes a scan line: fetches its pixels and cursor while their windows are open, draws it, then
// moves the counters and signals that follow the line number. The fetches use ram as it stands at
// the line's end.
void ArchimedesMachine::endLine() {
    const auto& T = vidc.timing;
    const uint8_t* pixels = nullptr;
    const uint8_t* cursor = nullptr;
    if (memcControl & 0x400) {
        if (line >= T[11] + 1 && line < T[12] + 1) {
            // Fetches come in whole blocks of 16 bytes: 90 bytes become 96, limited to 4096 in
            // all.
            const int n = std::min((vidc.bytesPerLine() + 15) & ~15, 4096);
            for (int k = 0; k < n / 16; ++k) {
                std::copy_n(&ram[static_cast<size_t>(videoPointer & 0x7FFF0)], 16, &lineBytes[static_cast<size_t>(16 * k)]);
                videoPointer += 16;
                // The screen memory is a ring from vstart to vend, so a picture can begin anywhere
                // in it and run round.
                if (videoPointer > vend) videoPointer = vstart;
            }
            // Each block costs the processor 5 cycles, so an 80-byte line adds 25, which catchUp
            // charges later.
            debt += (n / 16) * 5;
            pixels = lineBytes.data();
        }
        if (line >= T[14] + 1 && line < T[15] + 1) {
            std::copy_n(&ram[static_cast<size_t>(cursorPointer & 0x7FFF8)], 8, cursorBytes.data());
            cursorPointer += 8;
            debt += 3;
            cursor = cursorBytes.data();
        }
    }
    vidc.drawLine(static_cast<int>(line), pixels, cursor, static_cast<int>(field));
    const int64_t old = line++;
    // The last displayed line has just ended: flyback starts and its request is raised once for
    // the frame.
    if (old == T[12]) {
        ioc.flyback = true;
        ioc.requestA |= 0x08;
        ioc.update();
    }
    if (line == T[11] + 1) ioc.flyback = false;
    // Outside the displayed lines the pointers are held at their starting values, so a new vinit
    // or cinit written then applies to the next picture.
    if (line < T[11] + 1 || line > T[12]) {
        videoPointer = vinit;
        cursorPointer = cinit;
    }
    // A programmed line count is used only from 199 to 1099; otherwise the frame ends after 312
    // lines, so it ends whatever the registers hold.
    const bool end = (T[8] >= 199 && T[8] <= 1099) ? line > T[8] : line >= 312;
    if (end) {
        line = 0;
        field ^= 1;
        frameDone = true;
    }
    // Recomputed on every line because the timing may change. A T[0] of 63 at a rate of 2 gives
    // 512 cycles; the floor of 128 is also the least a loaded state may hold.
    lineLength = std::max<int64_t>(128, (T[0] * 16 + 16) / vidc.rate());
}

void ArchimedesMachine::soundByte() {
    if (soundFIFOIndex >= 16) {
        std::copy_n(&ram[static_cast<size_t>(soundPointer & 0x7FFF0)], 16, soundFIFO.data());
        soundPointer += 16;
        // The end address names the last block itself: with an end of 0x1010 the block at 0x1010
        // is still fetched, and then the next buffer is taken and another requested.
        if (soundPointer > soundEnd) {
            if (soundLog_) {
                int loud = 0;
                float peak = 0;
                for (int64_t p = sstart; p <= sendn + 15; ++p) {
                    const uint8_t b = ram[static_cast<size_t>(p & 0x7FFFF)];
                    if (b >= 2) {
                        ++loud;
                        peak = std::max(peak, std::abs(VIDC::soundLevels()[b]));
                    }
                }
                std::fprintf(stderr, "%08X SOUND cycle %lld buffer %05llX-%05llX loud %d peak %.3f SFR %lld\n",
                             (cpu.r[15] - 8) & 0x3FFFFFC, static_cast<long long>(cycles),
                             static_cast<long long>(sstart), static_cast<long long>(sendn), loud, peak,
                             static_cast<long long>(vidc.soundFrequency));
            }
            soundPointer = sstart;
            soundEnd = sendn;
            ioc.levelB |= 2;
            ioc.update();
        }
        soundFIFOIndex = 0;
        debt += 5;
    }
    const uint8_t b = soundFIFO[static_cast<size_t>(soundFIFOIndex)];
    const size_t slot = static_cast<size_t>(soundSlot);
    ++soundFIFOIndex;
    // Bytes belong to eight slots in turn, each with its own stereo position.
    soundSlot = (soundSlot + 1) & 7;
    const float v = VIDC::soundLevels()[b] * 2.5f;
    const size_t image = static_cast<size_t>(vidc.stereo[slot]);
    const float l = v * VIDC::panLeft[image], r = v * VIDC::panRight[image];
    // The level is a running sum of the eight slots at an eighth each, so only this slot's change
    // is added: going from 0 to 0.8 raises it by 0.1.
    levelL += (l - slotL[slot]) * 0.125f;
    levelR += (r - slotR[slot]) * 0.125f;
    slotL[slot] = l;
    slotR[slot] = r;
    // Levels up to 0.75 pass unchanged and louder ones bend smoothly towards 1: a level of 1.0
    // comes out at about 0.94.
    auto limit = [](float x) {
        const float m = std::abs(x);
        if (m <= 0.75f) return x;
        return std::copysign(std::tanh((m - 0.75f) * 4.0f) * 0.25f + 0.75f, x);
    };
    const float xl = limit(levelL), xr = limit(levelR);
    // Only a change is recorded, at its time within the frame; outL remembers the level already
    // sent.
    if (xl != outL) {
        audioLeft.addDelta(cycles - frameStart, xl - outL);
        outL = xl;
    }
    if (xr != outR) {
        audioRight.addDelta(cycles - frameStart, xr - outR);
        outR = xr;
    }
}

// The order written here is the format: fieldsPass and loadFields read the same sequence, so a
// change needs making in all three. Without memories the RAM is left out, and vidc is told the
// same.
void ArchimedesMachine::save(StateWriter& w, bool memories) const {
    cpu.save(w);
    if (memories) w.raw(ram.data(), ram.size());
    w.u32(memcControl);
    w.array(logicalPage);
    w.array(logicalPPL);
    w.array(physicalOwner);
    w.boolean(romAtZero);
    for (int64_t v : {vinit, vstart, vend, cinit, sstart, sendn, videoPointer, cursorPointer, soundPointer, soundEnd})
        w.integer(v);
    w.u8(latchA);
    w.u8(latchB);
    for (int64_t v : {cycles, debt, line, lineCycle, lineLength, field, frameStart, soundCycle}) w.integer(v);
    w.array(std::span<const uint8_t>(soundFIFO));
    w.integer(soundFIFOIndex);
    w.integer(soundSlot);
    for (float v : slotL) w.f32(v);
    for (float v : slotR) w.f32(v);
    for (float v : {levelL, levelR, outL, outR}) w.f32(v);
    ioc.save(w);
    vidc.save(w, memories);
    keyboard.save(w);
    cmos.save(w);
    fdc.save(w);
    audioLeft.save(w);
    audioRight.save(w);
}

void ArchimedesMachine::load(StateReader& r, StateMemories* memories) {
    loadFields(r, memories);
    // Whatever part was read, the maps follow the page table as it now stands.
    romCostN = romCost(false);
    romCostS = romCost(true);
    mapAll();
}

// Checks a state without altering the machine, up to the sound levels; the chips' own blocks after
// them are not examined here. Its limits repeat those in loadFields and must stay equal to them.
bool ArchimedesMachine::fieldsPass(StateReader& r) const {
    // The processor's block has the same length in every state (none of it refused).
    static const int64_t cpuBytes = [this] {
        StateWriter w;
        cpu.save(w);
        return static_cast<int64_t>(w.data.size());
    }();
    r.skip(cpuBytes);
    // The RAM is expected in the state, so one saved without memories does not fit this check.
    r.skip(static_cast<int64_t>(ram.size()));
    if (r.u32() & ~0x3FFCu) return false;
    // Kept from check to check: the tables are 40 KB.
    thread_local std::vector<int32_t> pages, owners;
    thread_local std::vector<uint8_t> levels;
    r.array(pages);
    r.array(levels);
    r.array(owners);
    if (r.failed() || pages.size() != 8192 || levels.size() != 8192 || owners.size() != 128) return false;
    for (int32_t p : pages)
        if (p < -1 || p >= static_cast<int32_t>(memorySize)) return false;
    for (int32_t o : owners)
        if (o < -1 || o >= 8192) return false;
    for (uint8_t l : levels)
        if (l > 3) return false;
    r.boolean();
    for (int i = 0; i < 10; ++i) {
        const int64_t v = r.integer();
        // 0x80000 itself is accepted; the fetches mask it back to 0.
        if (v < 0 || v > 0x80000) return false;
    }
    r.u8(), r.u8();
    int64_t c[8];  // cycles, debt, line, lineCycle, lineLength, field, frameStart, soundCycle
    for (int64_t& v : c) v = r.integer();
    const int64_t cyc = c[0], dbt = c[1], ln = c[2], lc = c[3], ll = c[4], fld = c[5], fs = c[6], sc = c[7];
    // The sound limit starts from 2056, the period for a soundFrequency of 255, with 100000 cycles
    // of slack, as for the line.
    if (r.failed() || cyc < 0 || fs < 0 || fs > cyc || cyc - fs > maxFrameClocks || dbt < 0 || dbt > 100000 ||
        ln < 0 || ln > 1200 || ll < 128 || ll > 2048 || lc < 0 || lc >= ll + 100000 || (fld != 0 && fld != 1) ||
        sc < 0 || sc > 2056 + 100000)
        return false;
    thread_local std::vector<uint8_t> fifo;
    r.array(fifo);
    if (fifo.size() != 16) return false;
    const int64_t index = r.integer(), slot = r.integer();
    if (index < 0 || index > 16 || slot < 0 || slot > 7) return false;
    // The last four values are levelL, levelR, outL and outR.
    for (size_t i = 0; i < slotL.size() + slotR.size() + 4; ++i) {
        r.f32Within(-16.0f, 16.0f);
        if (r.failed()) return false;
    }
    return r.ok();
}

void ArchimedesMachine::loadFields(StateReader& r, StateMemories* memories) {
    cpu.load(r);
    if (memories) memories->read(r, ram.data(), ram.size());
    else r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    memcControl = r.u32();
    if (memcControl & ~0x3FFCu) return r.fail();
    // Set directly rather than through setPageSize, which would empty the page table.
    pageShift = 12 + static_cast<int>(memcControl >> 2 & 3);
    pageMask = (1u << pageShift) - 1;
    auto pages = r.array<int32_t>();
    auto levels = r.array<uint8_t>();
    auto owners = r.array<int32_t>();
    if (pages.size() != 8192 || levels.size() != 8192 || owners.size() != 128) return r.fail();
    // Page bases are physical addresses below 2 MB, owners logical page numbers.
    for (int32_t p : pages)
        if (p < -1 || p >= static_cast<int32_t>(memorySize)) return r.fail();
    for (int32_t o : owners)
        if (o < -1 || o >= 8192) return r.fail();
    for (uint8_t l : levels)
        if (l > 3) return r.fail();
    // The tables are replaced only after all three have passed, because load runs mapAll even
    // after a refusal and needs them at full size with valid entries.
    logicalPage = std::move(pages);
    logicalPPL = std::move(levels);
    physicalOwner = std::move(owners);
    romAtZero = r.boolean();
    for (int64_t* v : {&vinit, &vstart, &vend, &cinit, &sstart, &sendn, &videoPointer, &cursorPointer, &soundPointer,
                       &soundEnd}) {
        *v = r.integer();
        // The loop goes on after a failure; the refusal takes effect at a later return.
        if (*v < 0 || *v > 0x80000) r.fail();
    }
    latchA = r.u8();
    latchB = r.u8();
    for (int64_t* v : {&cycles, &debt, &line, &lineCycle, &lineLength, &field, &frameStart, &soundCycle}) *v = r.integer();
    // The chips' blocks were saved at this same time, so no cycles are owed to them. The zeroed
    // event times are old ones no longer valid; schedule works out new ones before a frame runs.
    synced = cycles;
    nextEvent = eventAt = 0;
    // Counters that bound the clock step's loops and the line and slot indexes.
    if (cycles < 0 || frameStart < 0 || frameStart > cycles || cycles - frameStart > maxFrameClocks || debt < 0 ||
        debt > 100000 || line < 0 || line > 1200 || lineLength < 128 || lineLength > 2048 || lineCycle < 0 ||
        lineCycle >= lineLength + 100000 || (field != 0 && field != 1) || soundCycle < 0 || soundCycle > 2056 + 100000)
        return r.fail();
    auto fifo = r.array<uint8_t>();
    if (fifo.size() != 16) return r.fail();
    std::copy(fifo.begin(), fifo.end(), soundFIFO.begin());
    soundFIFOIndex = r.integer();
    soundSlot = r.integer();
    if (soundFIFOIndex < 0 || soundFIFOIndex > 16 || soundSlot < 0 || soundSlot > 7) return r.fail();
    auto sane = [&] { return r.f32Within(-16.0f, 16.0f); };
    for (float& v : slotL) v = sane();
    for (float& v : slotR) v = sane();
    levelL = sane(), levelR = sane(), outL = sane(), outR = sane();
    if (r.failed()) return;
    ioc.load(r);
    // Each block is read only if the one before it passed, since a refused block leaves the
    // reader's place meaningless.
    if (r.failed()) return;
    vidc.load(r, memories);
    if (r.failed()) return;
    keyboard.load(r);
    if (r.failed()) return;
    cmos.load(r);
    if (r.failed()) return;
    fdc.load(r);
    if (r.failed()) return;
    audioLeft.load(r);
    audioRight.load(r);
    // The processor was loaded before the ioc, so its interrupt lines are taken again from the
    // loaded chip.
    cpu.irqLine = ioc.irq;
    cpu.firqLine = ioc.firq;
}

}  // namespace vantile::arc
