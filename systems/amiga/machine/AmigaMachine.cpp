// The Amiga machine: power-on and the frame, the processor's bus timing and memory map
// (8/16-bit and the 68020's 32-bit bus), the CIAs with drives, keyboard and interrupt
// level, diagnostics, expansion autoconfiguration, the battery clock and the CD32 pad.
// One file because all of it is the glue between the chips the machine owns.
#include "systems/amiga/machine/AmigaMachine.hpp"

#include "systems/amiga/cd/Akiko.hpp"
#include "systems/amiga/cd/CDTVHardware.hpp"
#include "systems/amiga/storage/GayleIDE.hpp"

#include "systems/amiga/machine/AmigaCPUs.hpp"

#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>

namespace vantile::amiga {

namespace {

// Connects the processor to memory, chips, drives, keyboard and expansion boards. A processor
// access arrives at a read or write function, which decodes the 24-bit address, charges waiting
// time straight into the processor's cycle counter, and settles the chip set's deferred clocks
// where the access could disturb them. CIA port writes and interrupts come back through callbacks
// that move the overlay and the drives and raise request bits, and updateIPL turns those bits into
// the processor's level. The constructor sizes memory, creates the processor and wires the CIAs
// before powerOn, which needs all three. The traces look at memory mostly through peek8, which
// takes no bus time.
bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// The whole text must be a decimal number: "12x" or an empty value gives the fallback. A parsed
// number is held within a million either way, so "5000000" becomes 1000000, while the fallback is
// returned as it is; callers use INT_MAX there for a trace that should not start.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end) return fallback;
    return static_cast<int>(std::clamp(n, -1000000L, 1000000L));
}

AmigaMachine::Switches readSwitches() {
    AmigaMachine::Switches s;
    if (const char* v = std::getenv("AMIGA_OPENBUS"); v && strcasecmp(v, "ff") == 0) {
        s.openBus16 = 0xFFFF;
        s.openBus8 = 0xFF;
    }
    // These three are on unless the variable is exactly "0". Most of the trace switches below only
    // ask whether the variable exists, so AMIGA_REGS=0 still turns that trace on.
    s.resetBoards = !envIs("AMIGA_RESET", "0");
    s.sprRegComparators = !envIs("AMIGA_SPRCOMP", "0");
    s.copjmpRead = !envIs("AMIGA_COPJMPREAD", "0");
    s.copReload = envInt("AMIGA_COPRELOAD", 1);
    s.copStartDelay = envInt("AMIGA_COPDELAY", 4);
    s.fetchOld = std::getenv("AMIGA_FETCH_OLD") != nullptr;
    s.descAdds = std::getenv("AMIGA_DESC_ADDS") != nullptr;
    s.audioNoStop = std::getenv("AMIGA_AUDIO_NOSTOP") != nullptr;
    s.noSprites = std::getenv("AMIGA_NOSPRITES") != nullptr;
    s.debugBus = std::getenv("AMIGA_BUSLOG") != nullptr;
    s.traceRegs = std::getenv("AMIGA_REGS") != nullptr;
    s.traceDMACON = std::getenv("AMIGA_DMACON") != nullptr;
    s.resetLog = std::getenv("AMIGA_RESETLOG") != nullptr;
    s.ringTrace = std::getenv("AMIGA_RING") != nullptr;
    s.breakAll = std::getenv("AMIGA_BREAK_ALL") != nullptr;
    s.traceDisk = std::getenv("AMIGA_DISKLOG") != nullptr;
    s.traceCopper = std::getenv("AMIGA_COPPER") != nullptr;
    if (const char* b = std::getenv("AMIGA_BLITS")) {
        s.traceBlits = true;
        s.traceBlitStacks = std::strcmp(b, "stack") == 0;
    }
    // Read as hexadecimal. Text that is no number gives 0, and 0 means no watch to the code that
    // tests it, so a window starting at address 0 cannot be chosen.
    if (const char* w = std::getenv("AMIGA_WATCH")) s.watch = static_cast<uint32_t>(std::strtoul(w, nullptr, 16));
    s.traceTraps = std::getenv("AMIGA_TRAPS") != nullptr;
    if (const char* w = std::getenv("AMIGA_CHANGEWATCH"))
        s.changeWatch = static_cast<uint32_t>(std::strtoul(w, nullptr, 16));
    s.ioLog = std::getenv("AMIGA_IOLOG") != nullptr;
    s.planLog = std::getenv("AMIGA_PLANLOG") != nullptr;
    s.planLogFrame = envInt("AMIGA_PLANLINE", -1);
    if (const char* v = std::getenv("AMIGA_LINEDUMP")) {
        char* end = nullptr;
        long long frame = std::strtoll(v, &end, 10);
        if (end != v && *end == ':' && frame >= 0) {
            const char* at = end + 1;
            long line = std::strtol(at, &end, 10);
            if (end != at && !*end && line >= 0) {
                s.lineDumpFrame = frame;
                s.lineDumpLine = static_cast<int>(std::min(line, 100000L));
            }
        }
    }
    return s;
}

// One black picture, copied into each machine's frame where no kept one is black.
const std::vector<uint32_t>& blackFrame() {
    static const std::vector<uint32_t> black(size_t(AmigaMachine::frameWidth) * AmigaMachine::frameHeight,
                                             0xFF000000u);
    return black;
}

// Pictures of machines gone, black again: the next machine built takes one as it is (a
// fuzz program builds a machine per input, and most draw a few rows of the picture).
class BlackPictures {
public:
    // An empty vector when nothing is kept; the constructor sees the wrong size and copies the
    // black picture instead.
    std::vector<uint32_t> take() {
        std::lock_guard lock(mutex_);
        if (kept_.empty()) return {};
        std::vector<uint32_t> v = std::move(kept_.back());
        kept_.pop_back();
        return v;
    }
    // False (v left as it was) where two are kept already.
    bool give(std::vector<uint32_t>& v) {
        std::lock_guard lock(mutex_);
        // At most two pictures are held, which bounds the memory that stays behind when many
        // machines go at once.
        if (kept_.size() == 2) return false;
        kept_.push_back(std::move(v));
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint32_t>> kept_;
};

// Never destroyed: machines held in statics may go after it.
BlackPictures& blackPictures() {
    static auto* pictures = new BlackPictures;
    return *pictures;
}

// Seconds the real keyboard waits for a handshake before it sends the next byte anyway.
constexpr double keyboardHandshakeTimeout = 0.143;

}  // namespace

// The environment is read once, at the first call. The result is a reference shared by all
// machines, so a change to it is seen by every one of them.
AmigaMachine::Switches& AmigaMachine::switches() {
    static Switches s = readSwitches();
    return s;
}

// Overwrites the shared switches in place, so references to them stay good. A machine already
// built keeps what its constructor took from them: its trapWatchEnd, and whether it has a program
// counter ring and the trace hook that fills it.
void AmigaMachine::reloadSwitches() { switches() = readSwitches(); }

AmigaMachine::AmigaMachine(const std::vector<uint8_t>& romImage, int chipKB, int slowKB, int fastKB, bool isNTSC,
                           AmigaModel m) {
    model = m;
    aga = m == AmigaModel::a1200 || m == AmigaModel::cd32;
    // The same ratio in two forms, for multiplying and for shifting: 4 processor clocks to a
    // colour clock is a shift of 2, and 2 is a shift of 1. They have to change together.
    clocksPerCCK = aga ? 4 : 2;
    cpuShift = aga ? 2 : 1;
    ntsc = isNTSC;
    // At 227 clocks a line, 312 lines make 70,824 clocks, about 50 frames a second at 3,546,895
    // Hz; 262 lines make 59,474, about 60 a second at the NTSC rate.
    linesPerFrameBase = ntsc ? 262 : 312;
    linesPerFrame = linesPerFrameBase;
    cckHz = ntsc ? 3579545 : 3546895;

    // Sizes outside what the map serves are clamped, so every mask stays inside its buffer.
    uint32_t chipBytes = 256 * 1024;
    while (chipBytes < uint32_t(std::clamp(chipKB, 256, 2048)) * 1024) chipBytes <<= 1;
    // The size is now a power of two from 256 KiB to 2 MiB, 300 KiB having become 512, because
    // chipMask works only then. With 512 KiB the mask is 0x7FFFF, and address 0x80000 lands on
    // byte 0 again.
    chipSize = chipBytes;
    chipMask = chipSize - 1;
    // Cleared by powerOn below: only sized here, in kept storage where there is some.
    if (chip.capacity() != chipSize + 16) chip = SpareBuffers<uint8_t>::shared().take(chipSize + 16);
    chip.resize(chipSize + 16);
    slowSize = uint32_t(std::clamp(slowKB, 0, 1536)) * 1024;
    SpareBuffers<uint8_t>::fill(slow, std::max<uint32_t>(slowSize, 16), 0);
    fastSize = uint32_t(std::clamp(fastKB, 0, 8192)) * 1024;
    SpareBuffers<uint8_t>::fill(fast, std::max<uint32_t>(fastSize, 16), 0);
    romSize = static_cast<uint32_t>(romImage.size());
    // At least two bytes, so even an empty image has a word to read, and it reads 0xFFFF. An image
    // of 300,000 bytes gets a buffer of 524,288, and one of 256 KiB gets the mask 0x3FFFF, which
    // makes it appear at both 0xF80000 and 0xFC0000.
    uint32_t romBuffer = 1;
    while (romBuffer < std::max<uint32_t>(romSize, 2)) romBuffer <<= 1;
    // The image, then 0xFF past it: each byte written once.
    if (rom.capacity() != romBuffer + 16) rom = SpareBuffers<uint8_t>::shared().take(romBuffer + 16);
    rom.resize(romBuffer + 16);
    if (!romImage.empty()) std::memcpy(rom.data(), romImage.data(), romImage.size());
    std::memset(rom.data() + romSize, 0xFF, rom.size() - romSize);
    // A ROM of an odd size is mirrored through the next power of two.
    romMask = romBuffer - 1;

    // A black picture kept from a machine gone, or a copy of one made with a single memory
    // copy: filled element by element it was most of building a machine in the fuzz build.
    frame = blackPictures().take();
    if (frame.size() != blackFrame().size()) SpareBuffers<uint32_t>::copy(frame, blackFrame());
    rgb.fill(0xFF000000u);

    trapWatchEnd = switches().traceTraps ? 0x100 : 0;
    cpu = makeAmigaCPU(*this, aga);
    // Bus waits are added through this pointer to the counter inside the processor object, so
    // replacing cpu means setting it again.
    cpuCycles = &cpu->cycles();
    copTraceFrom = envInt("AMIGA_COPFRAME", INT_MAX);
    if (switches().ringTrace) {
        // The size has to stay 65,536: every reader and writer of the ring takes its position
        // modulo that number. An empty ring tells the trap trace that no history is kept.
        pcRing.assign(65536, 0);
        pcLogFrom = envInt("AMIGA_PCLOG_FROM", INT_MAX);
        pcLogTo = envInt("AMIGA_PCLOG_TO", INT_MAX);
        if (const char* b = std::getenv("AMIGA_BREAK"); b && *b) {
            char* end = nullptr;
            unsigned long v = std::strtoul(b, &end, 16);
            // The address is taken only if all the text is hexadecimal; otherwise breakAt keeps
            // its initial value.
            if (!*end) breakAt = static_cast<uint32_t>(v);
        }
        cpu->installTrace([this](uint32_t pc) { traceInstruction(pc); });
    }
    // Five turns a second, the 300 a minute of a floppy drive: 709,379 clocks for one turn on a
    // PAL machine.
    for (auto& d : drives) d.clocksPerRevolution = cckHz / 5;
    wireCIAs();
    powerOn();
}

AmigaMachine::~AmigaMachine() {
    // Kept for the next machine built (emukit/SpareBuffers.hpp).
    for (auto* memory : {&chip, &slow, &fast, &rom}) SpareBuffers<uint8_t>::shared().give(std::move(*memory));
    // The picture back to black where it was drawn: a machine that ran less than a frame
    // puts back a few rows, not the whole picture.
    if (frame.size() == blackFrame().size()) {
        // The range takes in drawnRowsFrom and stops before drawnRowsTo. It has to cover every row
        // drawn, because the next machine takes a kept picture without looking at its pixels, and
        // a missed row would show up there.
        if (drawnRowsFrom < drawnRowsTo) {
            const size_t from = size_t(drawnRowsFrom) * frameWidth, count = size_t(drawnRowsTo - drawnRowsFrom) * frameWidth;
            std::memcpy(frame.data() + from, blackFrame().data() + from, count * sizeof(uint32_t));
        }
        if (blackPictures().give(frame)) return;
    }
    SpareBuffers<uint32_t>::shared().give(std::move(frame));
}

// ---------------------------------------------------------------------------
// Power-on and the frame

void AmigaMachine::powerOn() {
    // Any quiet window was worked out from the state about to be cleared, so it goes first.
    dropQuiet();
    settledAt = ccks;  // clocks not yet settled are dropped with the rest
    // One memset: the fuzz build instruments a fill loop at every byte of it.
    std::memset(chip.data(), 0, chip.size());
    // Must come before the processor's reset below, which fetches its stack pointer and start
    // address from address 0: with the overlay on they come from the ROM, with it off from the
    // chip memory just cleared.
    setOverlay(true);
    fastBase = 0;
    fastConfigured = fastShutup = false;
    acHigh = acLow = 0;
    acHaveHigh = acHaveLow = false;
    ciaA.reset();
    ciaB.reset();
    lof = true;
    intena = intreq = 0;
    copState = 3;
    blitBusy = false;
    blitZero = true;
    vpos = hpos = 0;
    ccks = settledAt = lineStartCCK = 0;
    frameDone = false;
    dmacon = adkcon = 0;
    // Set directly and not through updateIPL, which speaks to the processor only when the level
    // changes; that is why setIRQ(0) is called further down.
    ipl = 0;
    cop1lc = cop2lc = copPC = 0;
    copDanger = false;
    blitCyclesLeft = 0;
    for (int i = 0; i < 8; ++i) {
        bplpt[i] = sprpt[i] = 0;
        sprArmed[i] = sprArmedByDMA[i] = sprDMAActive[i] = false;
    }
    std::fill(std::begin(palette), std::end(palette), 0);
    std::fill(std::begin(paletteLo), std::end(paletteLo), 0);
    bplcon0 = bplcon1 = bplcon2 = bplcon3 = 0;
    bplcon4 = 0x0011;
    diwhigh = fmode = 0;
    diwhighWritten = false;
    clxcon = clxcon2 = clxdat = 0;
    bplmod1 = bplmod2 = 0;
    ddfstrt = ddfstop = diwstrt = diwstop = 0;
    for (int c = 0; c < 4; ++c) {
        audState[c] = 0;
        audOutput[c] = 0;
        audWordRequest[c] = false;
    }
    recomputeMix();
    audioSkipped = 0;
    audioPlan();
    denise.x = 0;
    denise.paletteDirty = true;
    denise.hamR = denise.hamG = denise.hamB = 0;
    denise.hamStarted = false;
    denise.hdiw = false;
    denise.loadedByWrite = false;
    denise.loadCursor[0] = denise.loadCursor[1] = 0;
    planeLoadCount = 0;
    dskLenArmed = dskActive = false;
    dskWordsLeft = 0;
    keyQueue.clear();
    keyWaitingAck = false;
    // Minus one means no handshake pulse is under way; a start at clock 0 is a real one.
    handshakeStart = -1;
    keyReadyClock = 0;
    for (auto& d : drives) {
        d.cylinder = 0;
        d.motorOn = false;
        d.spinning = false;
        // A drive that holds a disk starts with its change line quiet, an empty one with it
        // raised.
        d.changed = !d.image;
        d.idBit = 0;
        d.idShifting = false;
    }
    // All select and step lines high, so the first port write that pulls one low is seen as a
    // falling edge by diskControl.
    prbOut = 0xFF;
    cpu->setIRQ(0);
    // The cycle counter is zeroed after this, not before, so that whatever the reset itself costs
    // is dropped and the processor and ccks both start at 0.
    cpu->reset();
    *cpuCycles = 0;
    lineCCKs = 227;
    startFrame();
    startLine();
    cdPowerOn();
}

void AmigaMachine::runFrame() {
    ++frameCounter;
    // The processor's loop runs while this is false, so leaving it set from the last frame would
    // return at once without executing anything.
    frameDone = false;
    cpu->runFrame();
    settle();
}

void AmigaMachine::resetInstruction() {
    // Clocks already passed are run with the old registers before these are cleared. The
    // processor, the contents of memory and the clock itself are left alone; only the chips and
    // boards outside the processor go back to their reset state.
    settle();
    dropQuiet();
    if (switches().resetLog) {
        const uint32_t* r = cpu->regs();
        uint32_t pc = cpu->debugPC();
        auto word = [this](uint32_t a) { return unsigned(peek8(a)) << 8 | peek8(a + 1); };
        std::printf("RESET f%lld pc %06X a0 %08X a5 %08X a7 %08X  next words %04X %04X %04X\n",
                    static_cast<long long>(frameCounter), pc, r[8], r[13], r[15], word(pc), word(pc + 2), word(pc + 4));
    }
    ciaA.reset();
    ciaB.reset();
    setOverlay(true);
    dmacon = 0;
    intena = intreq = 0;
    updateIPL();
    // The fast memory loses its address and disappears from the map until a program configures it
    // again through autoconfigWrite, though its bytes are kept. With AMIGA_RESET=0 the boards stay
    // where they were.
    if (switches().resetBoards) {
        fastBase = 0;
        fastConfigured = fastShutup = false;
        acHigh = acLow = 0;
        acHaveHigh = acHaveLow = false;
        cdBoardsReset();
    }
}

// ---------------------------------------------------------------------------
// Bus timing

// The processor gets the next even clock that neither a planned slot, the copper nor the
// blitter takes; odd clocks are never its own. A free clock inside the quiet window is
// granted without stepping the whole chip set.
void AmigaMachine::chipAccessWait() {
    // Three attempts, cheapest first: inside the window already known, then inside one worked out
    // now, and last clock by clock with everything settled and caught up. The slow path ends only
    // when a clock is granted, so a busy copper or blitter can hold the processor for as long as
    // it keeps taking the even clocks.
    if (lazyAccess()) return;
    if (!quietValid) {
        quietBounds();
        if (lazyAccess()) return;
    }
    settle();
    catchUp();
    for (;;) {
        while (hpos & 1)
            if (!quietClock() && !quietSpan(ccks + 1)) stepCCK(false);
        // Kept before the clock is stepped, since this is the clock the access gets if it is
        // granted.
        int64_t c = ccks;
        bool granted;
        // Zero means the clock is outside the quiet window and the chip set has to be stepped,
        // with the processor asking for the slot.
        if (int q = quietClock()) {
            granted = q == 1;  // else refresh or a bitplane fetch had the slot
            if (granted) blitStreak = 0;
        } else {
            granted = stepCCK(true);
        }
        if (granted) {
            // The granted clock in processor clocks, less the processor's own count. On a 68000
            // granted clock 1000 with its count at 1995, the difference is 2000 - 1995, so 5
            // clocks are added. A processor already at or past that point is not moved back.
            int64_t w = clocksPerCCK * c - *cpuCycles;
            if (w >= 1) *cpuCycles += w;
            // Past the lazy window's end: the next access looks for a new one.
            if (ccks >= lazyEnd) dropQuiet();
            return;
        }
    }
}

void AmigaMachine::ciaWait() {
    catchUp();
    // CIA accesses line up with a slower clock of five colour clocks, 10 processor clocks on a
    // 68000. From count 1003 the wait is 7 to reach 1010 and 4 more for two colour clocks, ending
    // at 1014; from 1010 exactly it is just the 4. The catch-up after it brings the chips to that
    // later time before the caller reads or writes a register.
    int64_t e = 5 * clocksPerCCK;
    int64_t w = ((e - *cpuCycles % e) % e) + 2 * clocksPerCCK;
    *cpuCycles += w;
    catchUp();
}

// ---------------------------------------------------------------------------
// Memory map of 8- and 16-bit accesses

uint16_t AmigaMachine::read16Bus(uint32_t address) {
    // Bit 0 is dropped, and the tests below run upwards through the map, each relying on the
    // earlier ones having returned. A new range has to go in at its place in that order.
    uint32_t a = address & 0xFFFFFE;
    // Kickstart code first: most instruction fetches come from it.
    if (a >= 0xF80000) return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a & romMask) + 1]);
    if (a < 0x200000) {
        if (a < 0x100 && switches().traceTraps) [[unlikely]]
            traceTrap(a);
        // While the overlay is on, reads of the lowest 512 KiB come from the ROM and cost no chip
        // bus time; writes to the same addresses still go to chip memory.
        if (overlay && a < 0x80000) return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a & romMask) + 1]);
        chipAccessWait();
        return chipWord(a);
    }
    if (a < 0xA00000) {
        if (inFast(a)) {
            uint32_t o = a - fastBase;
            return static_cast<uint16_t>(fast[o] << 8 | fast[o + 1]);
        }
        return switches().openBus16;
    }
    // Asked before the open bus test that follows, so CD hardware at addresses below 0xBF0000 can
    // answer. The clocks are settled first, so its registers are read at the current time.
    if (cdMapped(a)) [[unlikely]] {
        settle();
        return cdRead16(a);
    }
    if (a < 0xBF0000) return switches().openBus16;
    if (a < 0xC00000) {
        ciaWait();
        // The two CIAs sit on different halves of the bus, and ciaRead gives 0xFF for a half that
        // is not its chip's. A word read at 0xBFE000 therefore has 0xFF above and CIA-A's register
        // 0 below.
        return static_cast<uint16_t>(ciaRead(a) << 8 | ciaRead(a | 1));
    }
    if (a < 0xD80000) {
        if (inSlow(a)) {
            chipAccessWait();
            uint32_t o = a - 0xC00000;
            return static_cast<uint16_t>(slow[o] << 8 | slow[o + 1]);
        }
        return switches().openBus16;
    }
    // Has to stand before the clock's range, which would otherwise take 0xDE0000. As a word that
    // block reads 0xFFFF; the identification is there only for byte reads, in read8.
    if (gayle && ((a >> 16) == 0xDA || (a >> 16) == 0xDE)) {
        chipAccessWait();
        settle();
        return (a >> 16) == 0xDA ? gayleRead16(a) : 0xFFFF;
    }
    if (a < 0xDC0000) return switches().openBus16;
    if (a < 0xDF0000) return rtcRead(a);
    if (a < 0xE00000) {
        chipAccessWait();
        // Only nine address bits reach the custom chips, so the registers repeat every 512 bytes:
        // 0xDFF096 and 0xDF0096 are both register 0x096.
        return customRead(static_cast<int>(a & 0x1FE));
    }
    if (a < 0xE80000) return switches().openBus16;
    if (a < 0xF00000) return autoconfigRead(a);
    if (a < 0xF80000) return switches().openBus16;
    return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a & romMask) + 1]);
}

uint8_t AmigaMachine::read8(uint32_t address) {
    uint32_t a = address & 0xFFFFFF;
    if (a < 0x200000) {
        if (overlay && a < 0x80000) return rom[a & romMask];
        chipAccessWait();
        return chip[a & chipMask];
    }
    if (a < 0xA00000) return inFast(a) ? fast[a - fastBase] : switches().openBus8;
    if (cdMapped(a)) [[unlikely]] {
        settle();
        return cdRead8(a);
    }
    if (a < 0xBF0000) return switches().openBus8;
    if (a < 0xC00000) {
        ciaWait();
        return ciaRead(a);
    }
    if (a < 0xD80000) {
        if (inSlow(a)) {
            chipAccessWait();
            return slow[a - 0xC00000];
        }
        return switches().openBus8;
    }
    if (gayle && ((a >> 16) == 0xDA || (a >> 16) == 0xDE)) {
        chipAccessWait();
        settle();
        return (a >> 16) == 0xDA ? gayleRead8(a) : gayleIDRead8(a);
    }
    if (a < 0xDC0000) return switches().openBus8;
    if (a < 0xDF0000) {
        uint16_t v = rtcRead(a & ~1u);
        return static_cast<uint8_t>((a & 1) ? v : v >> 8);
    }
    if (a < 0xE00000) {
        // A byte read is a full word read of the register with one half kept, the upper one at an
        // even address, so anything reading the register sets off happens here too.
        chipAccessWait();
        uint16_t v = customRead(static_cast<int>(a & 0x1FE));
        return static_cast<uint8_t>((a & 1) ? v : v >> 8);
    }
    if (a < 0xE80000) return switches().openBus8;
    if (a < 0xF00000) {
        uint16_t v = autoconfigRead(a & ~1u);
        return static_cast<uint8_t>((a & 1) ? v : v >> 8);
    }
    if (a < 0xF80000) return switches().openBus8;
    return rom[a & romMask];
}

void AmigaMachine::write16(uint32_t address, uint16_t value) {
    uint32_t a = address & 0xFFFFFE;
    // Reported before the write is decoded, so a write that no memory takes is reported as well.
    if (switches().watch) [[unlikely]]
        watchWrite(a, value, true);
    if (a < 0x200000) {
        chipAccessWait();
        settle();  // bitplane fetches of the clocks before this one read memory first
        setChipWord(a, value);
        return;
    }
    // Writes where no fast memory answers are dropped without any bus time.
    if (a < 0xA00000) {
        if (inFast(a)) {
            uint32_t o = a - fastBase;
            fast[o] = static_cast<uint8_t>(value >> 8);
            fast[o + 1] = static_cast<uint8_t>(value);
        }
        return;
    }
    if (cdMapped(a)) [[unlikely]] {
        settle();
        cdWrite16(a, value);
        return;
    }
    if (a < 0xBF0000) return;
    if (a < 0xC00000) {
        ciaWait();
        // A word write reaches one chip at most: CIA-B takes the upper byte at 0xBFDxxx, CIA-A the
        // lower one at 0xBFExxx. A word of 0x1234 to 0xBFE001 or 0xBFE000 gives CIA-A 0x34. At
        // other addresses in the range only the waiting time is spent.
        if (((a >> 12) & 15) == 0xD) ciaWrite(a & ~1u, static_cast<uint8_t>(value >> 8));
        else if (((a >> 12) & 15) == 0xE) ciaWrite(a | 1, static_cast<uint8_t>(value));
        return;
    }
    if (a < 0xD80000) {
        if (inSlow(a)) {
            chipAccessWait();
            uint32_t o = a - 0xC00000;
            slow[o] = static_cast<uint8_t>(value >> 8);
            slow[o + 1] = static_cast<uint8_t>(value);
        }
        return;
    }
    if (gayle && ((a >> 16) == 0xDA || (a >> 16) == 0xDE)) {
        chipAccessWait();
        settle();
        if ((a >> 16) == 0xDA) gayleWrite16(a, value);
        return;
    }
    if (a < 0xDF0000) return;
    if (a < 0xE00000) {
        chipAccessWait();
        customWrite(static_cast<int>(a & 0x1FE), value, false);
        return;
    }
    // The boards listen on the upper half of the bus, so only that byte of the word is passed on.
    if (a >= 0xE80000 && a < 0xF00000) autoconfigWrite(a, static_cast<uint8_t>(value >> 8));
}

void AmigaMachine::write8(uint32_t address, uint8_t value) {
    uint32_t a = address & 0xFFFFFF;
    if (switches().watch) [[unlikely]]
        watchWrite(a, value, false);
    if (a < 0x200000) {
        chipAccessWait();
        settle();
        chip[a & chipMask] = value;
        return;
    }
    if (a < 0xA00000) {
        if (inFast(a)) fast[a - fastBase] = value;
        return;
    }
    if (cdMapped(a)) [[unlikely]] {
        settle();
        cdWrite8(a, value);
        return;
    }
    if (a < 0xBF0000) return;
    if (a < 0xC00000) {
        ciaWait();
        ciaWrite(a, value);
        return;
    }
    if (a < 0xD80000) {
        if (inSlow(a)) {
            chipAccessWait();
            slow[a - 0xC00000] = value;
        }
        return;
    }
    if (gayle && ((a >> 16) == 0xDA || (a >> 16) == 0xDE)) {
        chipAccessWait();
        settle();
        if ((a >> 16) == 0xDA) gayleWrite8(a, value);
        else if ((a & 0xFFFF) == 0x1000) gayleIDWrite();
        return;
    }
    if (a < 0xDF0000) return;
    if (a < 0xE00000) {
        chipAccessWait();
        // The 68000 puts a byte on both halves of the bus, so the register receives it twice: 0x12
        // is written as 0x1212, whichever of the two addresses was used.
        customWrite(static_cast<int>(a & 0x1FE), static_cast<uint16_t>(value * 0x0101), false);
        return;
    }
    if (a >= 0xE80000 && a < 0xF00000) autoconfigWrite(a, value);
}

// A look at memory with no waiting and no side effects, following the overlay as the processor
// would. Chip registers, CIAs and boards read as 0xFF here, because reading them for real could
// change their state.
uint8_t AmigaMachine::peek8(uint32_t address) const {
    uint32_t a = address & 0xFFFFFF;
    if (a < 0x200000) return (overlay && a < 0x80000) ? rom[a & romMask] : chip[a & chipMask];
    if (a < 0xA00000) return inFast(a) ? fast[a - fastBase] : 0xFF;
    if (a >= 0xC00000 && a < 0xD80000) return inSlow(a) ? slow[a - 0xC00000] : 0xFF;
    if (a >= 0xF80000) return rom[a & romMask];
    return 0xFF;
}

std::string AmigaMachine::peekString(uint32_t address) const {
    std::string s;
    for (int i = 0; i < 40; ++i) {
        uint8_t c = peek8(address + i);
        if (!c) break;
        // Characters from 0x80 up are taken as Latin-1 and turned into two bytes of UTF-8: 0xE9
        // becomes 0xC3 0xA9. Forty characters read can therefore give up to 80 bytes.
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// The 68020's 32-bit bus

uint32_t AmigaMachine::read32(uint32_t address) {
    uint32_t a = address & 0xFFFFFF;
    if (a < 0x200000) {
        if (a < 0x100 && switches().traceTraps) [[unlikely]]
            traceTrap(a);
        if (overlay && a < 0x80000) {
            // Each half is masked on its own, so a long word starting on the last word of the ROM
            // buffer takes its second half from the beginning and does not run past the end.
            uint32_t p = a & romMask & ~1u, q = (a + 2) & romMask & ~1u;
            return uint32_t(rom[p]) << 24 | uint32_t(rom[p + 1]) << 16 | uint32_t(rom[q]) << 8 | rom[q + 1];
        }
        // One wait covers both words, since this bus moves 32 bits at a time. The second address
        // is masked, so a read at the top of chip memory wraps to address 0.
        chipAccessWait();
        uint32_t hi = chipWord(a & 0x1FFFFE), lo = chipWord((a + 2) & chipMask);
        return hi << 16 | lo;
    }
    // Both ends must lie on the board. A long word that hangs over its edge falls through to the
    // two word reads at the end, where each half is decoded separately.
    if (a < 0xA00000 && inFast(a) && inFast(a + 3)) {
        uint32_t o = a - fastBase;
        return uint32_t(fast[o]) << 24 | uint32_t(fast[o + 1]) << 16 | uint32_t(fast[o + 2]) << 8 | fast[o + 3];
    }
    if (a >= 0xF80000) {
        uint32_t p = a & romMask & ~1u, q = (a + 2) & romMask & ~1u;
        return uint32_t(rom[p]) << 24 | uint32_t(rom[p + 1]) << 16 | uint32_t(rom[q]) << 8 | rom[q + 1];
    }
    // The mask leaves a block of 64 bytes, 0xB80000 to 0xB8003F, that is passed on as a whole long
    // word and not split in two.
    if (akiko && (a & 0xFFFFC0) == 0xB80000) [[unlikely]] {
        settle();
        return akikoRead32(a);
    }
    // Everything else is on a 16-bit path: two separate word reads, upper word first, each paying
    // its own wait.
    uint32_t hi = read16(a);
    return hi << 16 | read16(a + 2);
}

void AmigaMachine::write32(uint32_t address, uint32_t value) {
    uint32_t a = address & 0xFFFFFF;
    if (switches().watch) [[unlikely]]
        watchWrite32(a, value);
    if (a < 0x200000) {
        chipAccessWait();
        settle();
        setChipWord(a, static_cast<uint16_t>(value >> 16));
        setChipWord((a + 2) & chipMask, static_cast<uint16_t>(value));
        return;
    }
    if (a < 0xA00000 && inFast(a) && inFast(a + 3)) {
        uint32_t o = a - fastBase;
        fast[o] = static_cast<uint8_t>(value >> 24);
        fast[o + 1] = static_cast<uint8_t>(value >> 16);
        fast[o + 2] = static_cast<uint8_t>(value >> 8);
        fast[o + 3] = static_cast<uint8_t>(value);
        return;
    }
    if (akiko && (a & 0xFFFFC0) == 0xB80000) [[unlikely]] {
        settle();
        akikoWrite32(a, value);
        return;
    }
    // Two word writes with the upper half first, the order in which registers holding a pointer
    // see their two parts. With a watch set, these halves can be reported again after the long
    // word was.
    write16(a, static_cast<uint16_t>(value >> 16));
    write16(a + 2, static_cast<uint16_t>(value));
}

uint16_t AmigaMachine::fetch16(uint32_t address) {
    // Gives the instruction word without charging any bus time; chargeFetch does that separately.
    // Empty addresses read 0xFFFF here whatever AMIGA_OPENBUS says.
    uint32_t a = address & 0xFFFFFE;
    if (a >= 0xF80000) return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a & romMask) + 1]);
    if (a < 0x200000) {
        if (overlay && a < 0x80000) return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a & romMask) + 1]);
        return chipWord(a);
    }
    if (a < 0xA00000) {
        if (inFast(a)) return static_cast<uint16_t>(fast[a - fastBase] << 8 | fast[a - fastBase + 1]);
        return 0xFFFF;
    }
    if (a >= 0xC00000 && a < 0xD80000) {
        if (inSlow(a)) return static_cast<uint16_t>(slow[a - 0xC00000] << 8 | slow[a - 0xC00000 + 1]);
        return 0xFFFF;
    }
    if (a >= 0xE00000 && a < 0xF80000 && cdMapped(a)) [[unlikely]] {
        settle();
        return cdRead16(a);
    }
    if (a >= 0xF80000) return static_cast<uint16_t>(rom[a & romMask] << 8 | rom[(a & romMask) + 1]);
    return 0xFFFF;
}

void AmigaMachine::chargeFetch(uint32_t address) {
    uint32_t a = address & 0xFFFFFF;
    // Chip and slow memory share the chip bus and make the fetch wait. The ROM, also when seen
    // through the overlay, and fast memory cost nothing extra.
    if ((a < 0x200000 && !(overlay && a < 0x80000)) || inSlow(a)) chipAccessWait();
}

// ---------------------------------------------------------------------------
// CIA wiring, drives, keyboard and interrupt level

void AmigaMachine::wireCIAs() {
    ciaA.pinsA = [this] { return ciaAPins(); };
    ciaA.portAWritten = [this](uint8_t) {
        // A pin set as an input counts as high, as if pulled up. After a CIA reset with all pins
        // inputs, bit 0 is therefore 1 and the overlay is on until a program drives it low.
        uint8_t p = static_cast<uint8_t>(ciaA.pra | ~ciaA.ddra);
        if (model != AmigaModel::cd32) {
            if (switches().debugBus && overlay != bool(p & 1))
                std::printf("OVL -> %s at cck %lld\n", (p & 1) ? "true" : "false", static_cast<long long>(ccks));
            setOverlay(p & 1);
            ledFilter = !(p & 2);
        } else {
            // On the CD32 the same pins do other work: bit 0 goes to the CD sound's mute and the
            // fire lines clock the pads. The overlay is switched off in ciaWrite instead.
            ledFilter = false;
            cdMute(p & 1);
            cd32FireLinesWritten(p, ciaA.ddra);
        }
    };
    ciaA.irqChanged = [this](bool on) {
        // The request bit is only ever set here. When the CIA lets go of its line the bit stays,
        // until the program clears it in intreq.
        if (on) intreq |= 0x0008;
        updateIPL();
    };
    ciaB.portBWritten = [this](uint8_t) { diskControl(); };
    ciaB.irqChanged = [this](bool on) {
        if (on) intreq |= 0x2000;
        updateIPL();
    };
}

uint8_t AmigaMachine::ciaAPins() {
    // All these inputs are active low: start with every line high and let each pressed button or
    // selected drive pull its own down. With several drives selected, any one of them can hold a
    // line low.
    uint8_t v = 0xFF;
    if ((joy0Buttons & 1) || joy0Fire) v &= ~0x40;
    if (joy1Fire) v &= ~0x80;
    if (model == AmigaModel::cd32) {
        if (padButtons[0] & 0x20) v &= ~0x40;
        if (padButtons[1] & 0x20) v &= ~0x80;
    }
    uint8_t s = static_cast<uint8_t>(ciaB.prb | ~ciaB.ddrb);
    for (int i = 0; i < 4; ++i) {
        const AmigaDrive& d = drives[i];
        if ((s >> (3 + i)) & 1 || !d.present) continue;
        if (d.cylinder == 0) v &= ~0x10;
        // The ready line is low while the motor is off, and again once a drive with a disk has
        // turned for more than 212,000 clocks, about 60 ms on a PAL machine. An empty drive with
        // its motor on does not become ready.
        if (!d.motorOn || (d.image && ccks - d.spinStart > 212000)) v &= ~0x20;
        if (!d.image) v &= ~0x08;
        if (!d.image || d.changed) v &= ~0x04;
    }
    return v;
}

void AmigaMachine::diskControl() {
    uint8_t now = static_cast<uint8_t>(ciaB.prb | ~ciaB.ddrb);
    uint8_t old = prbOut;
    prbOut = now;
    driveSide = (now & 4) ? 0 : 1;
    for (int i = 0; i < 4; ++i) {
        int bit = 1 << (3 + i);
        // The motor line, bit 7, is taken over only at the moment a drive's select line falls;
        // changing it while the drive stays selected does nothing. Going from 0xFF to 0x77 pulls
        // bits 7 and 3 low and starts drive 0, and selecting it again with bit 7 high stops it.
        if ((old & bit) && !(now & bit)) {
            AmigaDrive& d = drives[i];
            if (!(now & 0x80) && d.present) {
                // Selecting a drive that already turns must not move spinStart, or it would stop
                // being ready for another 60 ms.
                if (!d.motorOn) {
                    d.spinStart = ccks;
                    d.spinning = true;
                }
                d.motorOn = true;
            } else {
                d.motorOn = false;
                d.spinning = false;
                d.idShifting = true;
            }
        }
    }
    // One step for each fall of bit 0, on every drive selected in the new value, so a single write
    // can both select and step. Bit 1 high moves towards cylinder 0, low moves inwards, and the
    // head stays within 0 to 81.
    if ((old & 1) && !(now & 1)) {
        for (int i = 0; i < 4; ++i) {
            AmigaDrive& d = drives[i];
            if ((now >> (3 + i)) & 1 || !d.present) continue;
            if (now & 2)
                d.cylinder = std::max(d.cylinder - 1, 0);
            else
                d.cylinder = std::min(d.cylinder + 1, 81);
            // The change line is cleared by a step and only with a disk in the drive; this is how
            // a program polls for a new disk.
            if (d.image) d.changed = false;
            if (switches().traceDisk)
                std::printf("disk f%lld step -> cylinder %d\n", static_cast<long long>(frameCounter), d.cylinder);
        }
    }
}

uint8_t AmigaMachine::ciaRead(uint32_t address) {
    settle();
    int r = (address >> 8) & 15;
    int sel = (address >> 12) & 15;
    // Address bits 8 to 11 are the register and bits 12 to 15 pick the chip: 0xBFE001 is register
    // 0 of CIA-A, on odd addresses, and 0xBFD100 is register 1 of CIA-B, on even ones.
    if (sel == 0xE && (address & 1)) return ciaA.read(r);
    if (sel == 0xD && !(address & 1)) return ciaB.read(r);
    return 0xFF;
}

void AmigaMachine::ciaWrite(uint32_t address, uint8_t value) {
    // Passed clocks run with the old register values, and the quiet window is given up because the
    // write may change what it was based on.
    settle();
    dropQuiet();
    if (switches().traceRegs)
        std::printf("f%lld CIA-%s reg %X <- %02X  pc %06X cck %lld\n", static_cast<long long>(frameCounter),
                    ((address >> 12) & 15) == 0xE ? "A" : "B", unsigned(address >> 8) & 15, value, cpu->debugPC(),
                    static_cast<long long>(ccks));
    int r = (address >> 8) & 15;
    int sel = (address >> 12) & 15;
    if (sel == 0xE && (address & 1)) {
        uint8_t oldCRA = ciaA.cra;
        // The CD32 leaves the overlay at the first write to any CIA-A register, whatever the
        // value.
        if (model == AmigaModel::cd32 && overlay) {
            if (switches().debugBus)
                std::printf("OVL -> false (first CIA-A write) at cck %lld\n", static_cast<long long>(ccks));
            setOverlay(false);
        }
        ciaA.write(r, value);
        // Register 14 holds the serial direction bit, which programs switch to answer the
        // keyboard, so its values before and after the write are compared.
        if (r == 14) keyboardHandshake(oldCRA, ciaA.cra);
    } else if (sel == 0xD && !(address & 1)) {
        ciaB.write(r, value);
    }
}

void AmigaMachine::keyEvent(int code, bool down) {
    // The code moves up one bit, the release flag goes in bit 0 and the whole byte is inverted, as
    // the keyboard sends it. Code 0x45 gives 0x75 when pressed and 0x74 when released.
    uint8_t byte = static_cast<uint8_t>(~(((code & 0x7F) << 1) | (down ? 0 : 1)));
    bool wasEmpty = keyQueue.empty();
    keyQueue.push_back(byte);
    // Only a key that meets an idle keyboard sets the time, 20,000 clocks or about 5.6 ms ahead.
    // Later keys wait in the queue for the handshake of the one before.
    if (wasEmpty && !keyWaitingAck) keyReadyClock = ccks + 20000;
}

void AmigaMachine::keyboardDelivery() {
    // The keyboard gives up waiting for a handshake after about 143 ms and goes on
    // with the next key, so a program that never answers does not lose the keyboard.
    if (keyWaitingAck && ccks - keySentClock >= int64_t(keyboardHandshakeTimeout * double(cckHz))) {
        // The byte left unanswered is not sent again; it was taken from the queue when it was
        // delivered.
        keyWaitingAck = false;
        handshakeStart = -1;
        if (!keyQueue.empty()) keyReadyClock = std::max(keyReadyClock, ccks);
    }
    // One byte at a time: nothing is sent until the last one was acknowledged or timed out and
    // keyReadyClock has been reached.
    if (keyQueue.empty() || keyWaitingAck || ccks < keyReadyClock) return;
    uint8_t b = keyQueue.front();
    keyQueue.pop_front();
    keyWaitingAck = true;
    keySentClock = ccks;
    ciaA.receiveSerial(b);
}

void AmigaMachine::keyboardHandshake(uint8_t before, uint8_t after) {
    bool was = before & 0x40, is = after & 0x40;
    // The answer is a pulse on bit 6: up marks its start, down its end. It counts if it lasted at
    // least 121 clocks, about 34 microseconds, and then the next key follows 2,000 clocks later. A
    // shorter pulse is forgotten, and the program has to begin again.
    if (!was && is) {
        handshakeStart = ccks;
    } else if (was && !is) {
        if (handshakeStart >= 0 && ccks - handshakeStart >= 121) {
            keyWaitingAck = false;
            if (!keyQueue.empty()) keyReadyClock = ccks + 2000;
        }
        handshakeStart = -1;
    }
}

void AmigaMachine::updateIPL() {
    int level = 0;
    // Nothing gets through without the master bit 0x4000. The groups are tested from the highest
    // down, so the most urgent wins: requests 0x0028, both enabled, give level 3 from 0x0020 and
    // not 2 from 0x0008. Code that changes intena or intreq has to call this afterwards, or the
    // processor keeps the old level.
    if (intena & 0x4000) {
        uint16_t a = intreq & intena;
        if (a & 0x6000) level = 6;
        else if (a & 0x1800) level = 5;
        else if (a & 0x0780) level = 4;
        else if (a & 0x0070) level = 3;
        else if (a & 0x0008) level = 2;
        else if (a & 0x0007) level = 1;
    }
    if (level != ipl) {
        ipl = level;
        cpu->setIRQ(level);
    }
}

// ---------------------------------------------------------------------------
// Diagnostics

void AmigaMachine::watchWrite(uint32_t a, uint32_t value, bool word) {
    uint32_t w = switches().watch;
    // The window is the 16 bytes from the watched address on.
    if (a < w || a >= w + 16) return;
    if (word)
        std::printf("WATCH write16 %06X <- %04X at pc %06X f%lld\n", a, value, cpu->debugPC(),
                    static_cast<long long>(frameCounter));
    else
        std::printf("WATCH write8 %06X <- %02X at pc %06X f%lld\n", a, value, cpu->debugPC(),
                    static_cast<long long>(frameCounter));
}

// A long word reaches the window from three bytes below it.
void AmigaMachine::watchWrite32(uint32_t a, uint32_t value) {
    uint32_t w = switches().watch;
    if (a + 3 < w || a >= w + 16) return;
    std::printf("WATCH write32 %06X <- %08X at pc %06X f%lld\n", a, value, cpu->debugPC(),
                static_cast<long long>(frameCounter));
}

// A word the blitter or the disk stores reaches the window from one byte below it.
void AmigaMachine::watchDMAWrite(uint32_t address, uint16_t value) {
    uint32_t a = address & 0xFFFFFF, w = switches().watch;
    if (a + 1 < w || a >= w + 16) return;
    std::printf("WATCH dma write %06X <- %04X at pc %06X f%lld (blitter/DMA)\n", a, value, cpu->debugPC(),
                static_cast<long long>(frameCounter));
}

namespace {

uint32_t peekLong(const AmigaMachine& m, uint32_t a) {
    return uint32_t(m.peek8(a)) << 24 | uint32_t(m.peek8(a + 1)) << 16 | uint32_t(m.peek8(a + 2)) << 8 | m.peek8(a + 3);
}

unsigned peekWord(const AmigaMachine& m, uint32_t a) { return unsigned(m.peek8(a)) << 8 | m.peek8(a + 1); }

// Program counters with each run of steps the test accepts shortened to its first and
// "..last", so a straight stretch of code takes one entry.
template <typename Step>
std::string pcRuns(const std::vector<uint32_t>& pcs, Step inRun) {
    std::string out;
    char buf[16];
    for (size_t i = 0; i < pcs.size(); ++i) {
        // With steps of 2 accepted, the counters 1000, 1002, 1004, 2000 come out as "
        // 001000..001004 002000": the middle of a run is left out, and a run is closed when the
        // next counter does not continue it.
        bool continues = i > 0 && inRun(pcs[i - 1], pcs[i]);
        bool runEnds = continues && (i + 1 == pcs.size() || !inRun(pcs[i], pcs[i + 1]));
        if (!continues) {
            std::snprintf(buf, sizeof buf, " %06X", pcs[i]);
            out += buf;
        } else if (runEnds) {
            std::snprintf(buf, sizeof buf, "..%06X", pcs[i]);
            out += buf;
        }
    }
    return out;
}

}  // namespace

// Exception vector reads (AMIGA_TRAPS): the processor fetching vector address / 4 with
// its frame already stacked, so the interrupted status and pc are at the stack pointer.
void AmigaMachine::traceTrap(uint32_t a) {
    // The two reset vectors, addresses inside a vector and the first 100 frames are skipped. A
    // program that reads a vector as plain data is traced too, and then the status and pc shown
    // are just whatever lies on its stack.
    if (a < 8 || (a & 3) || frameCounter < 101) return;
    const int vector = static_cast<int>(a / 4);
    const uint32_t* r = cpu->regs();
    const uint32_t sp = r[15];
    const unsigned sr = peekWord(*this, sp);
    const uint32_t stackedPC = peekLong(*this, sp + 2);
    const bool ring = !pcRing.empty();
    std::printf("TRAP vector %d at f%lld: sr %04X pc %08X (sp %08X) d0-d3 %08X %08X %08X %08X a0-a3 %08X %08X %08X %08X "
                "code %04X %04X %04X %04X\n",
                vector, static_cast<long long>(frameCounter), sr, stackedPC, sp, r[0], r[1], r[2], r[3], r[8], r[9],
                r[10], r[11], peekWord(*this, stackedPC), peekWord(*this, stackedPC + 2), peekWord(*this, stackedPC + 4),
                peekWord(*this, stackedPC + 6));
    const bool privilege = vector == 8 && stackedPC != 0xF80BBE;
    if (privilege)
        std::printf("   a4 %08X a5 %08X a6 %08X; (a4+36) %08X (a4) %08X\n", r[12], r[13], r[14],
                    peekLong(*this, r[12] + 36), peekLong(*this, r[12]));
    auto lastPCs = [this](int64_t count) {
        std::vector<uint32_t> pcs;
        // pcRingPos counts every instruction traced and is never wrapped itself; only the slot is.
        // Early on, the start is held at 0 so that no unfilled slot is read.
        for (int64_t i = std::max<int64_t>(pcRingPos - count, 0); i < pcRingPos; ++i)
            pcs.push_back(pcRing[size_t(i % 65536)]);
        return pcs;
    };
    if (ring && ((vector >= 2 && vector <= 5) || vector == 11)) {
        std::string line;
        char buf[16];
        for (uint32_t pc : lastPCs(24)) {
            std::snprintf(buf, sizeof buf, " %06X", pc);
            line += buf;
        }
        std::printf("   EXC vector %d, last PCs:%s\n", vector, line.c_str());
        std::printf("   memory at stacked pc: %04X %04X %04X %04X; at 5C30: %04X %04X\n", peekWord(*this, stackedPC),
                    peekWord(*this, stackedPC + 2), peekWord(*this, stackedPC + 4), peekWord(*this, stackedPC + 6),
                    peekWord(*this, 0x5C30), peekWord(*this, 0x5C32));
    }
    // Vectors 25 to 31 are the autovectored interrupts, so the level is the vector less 24.
    if (vector >= 25 && vector <= 31)
        std::printf("   IRQ level %d: intena %04X intreq %04X dmacon %04X sr %04X audio state %d %d %d %d\n",
                    vector - 24, intena, intreq, dmacon, sr, audState[0], audState[1], audState[2], audState[3]);
    if (ring && vector == 11) {
        const char* between = std::getenv("AMIGA_TRACE_BETWEEN");
        const char* colon = between ? std::strchr(between, ':') : nullptr;
        char* end = nullptr;
        uint32_t x = 0, y = 0;
        // The form is X:Y in hexadecimal, such as "F80100:F80200". Both sides must be present and
        // read to their end, otherwise the search below does not run.
        bool parsed = colon && colon != between;
        if (parsed) {
            x = static_cast<uint32_t>(std::strtoul(between, &end, 16));
            parsed = end == colon && colon[1];
        }
        if (parsed) {
            y = static_cast<uint32_t>(std::strtoul(colon + 1, &end, 16));
            parsed = !*end;
        }
        // Newest first: Y within the last 65,000 counters, then X at or before it.
        const int64_t oldest = std::max<int64_t>(pcRingPos - 65000, 0);
        int64_t yAt = -1, xAt = -1;
        for (int64_t i = pcRingPos - 1; parsed && i >= oldest && yAt < 0; --i)
            if (pcRing[size_t(i % 65536)] == y) yAt = i;
        for (int64_t i = yAt; yAt >= 0 && i >= oldest && xAt < 0; --i)
            if (pcRing[size_t(i % 65536)] == x) xAt = i;
        if (xAt >= 0) {
            std::vector<uint32_t> pcs;
            for (int64_t i = xAt; i <= yAt; ++i) pcs.push_back(pcRing[size_t(i % 65536)]);
            auto line = pcRuns(pcs, [](uint32_t p, uint32_t q) { return q == p + 2 || q == p + 4 || q == p + 6; });
            std::printf("   BETWEEN:%s\n", line.c_str());
        }
    }
    if (ring && privilege) {
        auto line = pcRuns(lastPCs(65000), [](uint32_t p, uint32_t q) { return q == p + 4; });
        std::printf("   last PCs:%s\n", line.c_str());
    }
    // The status word tells what was interrupted. For supervisor code the frame lies on the same
    // stack, so sp is used; for user code the processor has since changed to the supervisor stack,
    // and the program's own pointer is the other one.
    const uint32_t userStack = (sr & 0x2000) ? sp : cpu->debugState().otherSP;
    std::string stack;
    char buf[16];
    for (int i = 0; i < 14; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %08X" : "%08X", peekLong(*this, userStack + 4 * uint32_t(i)));
        stack += buf;
    }
    std::printf("   user stack %08X: %s\n", userStack, stack.c_str());
}

// Fetch-window traces: AMIGA_PLANLOG where the two group rules disagree (once per
// window), AMIGA_PLANLINE each change of window in the chosen frame.
void AmigaMachine::tracePlan(bool hires, int start, int stop, int width, int unit, int groupsNew, int groupsOld) {
    const std::array<int, 4> key{hires, start, stop, width};
    const char* hiresText = hires ? "true" : "false";
    // Each distinct window is remembered, so a disagreement is printed once and not on every line
    // that repeats it.
    if (switches().planLog && groupsNew != groupsOld && frameCounter >= 101 &&
        std::find(planKeysLogged.begin(), planKeysLogged.end(), key) == planKeysLogged.end()) {
        planKeysLogged.push_back(key);
        std::printf("PLAN f%lld vpos %d fs %X fe %X hires %s width %d unit %d new %d old %d bplcon0 %04X fmode %d\n",
                    static_cast<long long>(frameCounter), vpos, start, stop, hiresText, width, unit, groupsNew, groupsOld,
                    bplcon0, fmode);
    }
    // Compared only with the window printed last, so going back to an earlier window within the
    // frame prints it again.
    if (frameCounter == switches().planLogFrame && key != lastPlanKey) {
        lastPlanKey = key;
        std::printf("PLANLINE f%lld vpos %d fs %X fe %X hires %s width %d unit %d new %d old %d bplcon0 %04X fmode %d "
                    "mod %d %d bpl1pt %06X\n",
                    static_cast<long long>(frameCounter), vpos, start, stop, hiresText, width, unit, groupsNew, groupsOld,
                    bplcon0, fmode, bplmod1, bplmod2, bplpt[0]);
    }
}

void AmigaMachine::traceInstruction(uint32_t pc) {
    // Taken before this instruction's own address is stored; 0 stands for no earlier one.
    const uint32_t previous = pcRingPos > 0 ? pcRing[size_t((pcRingPos - 1) % 65536)] : 0;
    pcRing[size_t(pcRingPos % 65536)] = pc;
    ++pcRingPos;
    if (uint32_t w = switches().changeWatch) {
        // The value is compared before each instruction, so a change belongs to the previous one
        // or to DMA that ran meanwhile. The first look only records the value.
        uint32_t now = peekLong(*this, w);
        if (changeWatchValid && now != changeWatchValue)
            std::printf("CHANGE %06X: %08X -> %08X before the instruction at %06X (previous %06X) f%lld\n", w,
                        changeWatchValue, now, pc, previous, static_cast<long long>(frameCounter));
        changeWatchValue = now;
        changeWatchValid = true;
    }
    if (pcLogFrom <= frameCounter && frameCounter < pcLogTo) pcLog.push_back(pc);
    if (switches().ioLog && frameCounter >= 41) {
        if (!ioAddressesRead) {
            // Exec's jump table: DoIO and SendIO sit 454 and 460 bytes below its base.
            ioAddressesRead = true;
            // Address 4 holds Exec's base. Each jump table entry is a two-byte opcode and then its
            // target, so the long words read here are the targets themselves, to be compared with
            // the pc. They are read once, and a function patched later is not followed.
            uint32_t base = peekLong(*this, 4);
            ioAddresses = {peekLong(*this, base - 454), peekLong(*this, base - 460)};
        }
        if (pc == ioAddresses[0] || pc == ioAddresses[1]) {
            const uint32_t* r = cpu->regs();
            // The request is passed in A1. The offsets are the fields of Exec's I/O request:
            // device at 20, command 28, flags 30, length 36, data 40 and offset 44. The long word
            // at the stack pointer is the return address.
            uint32_t req = r[9];
            std::printf("IO f%lld %s cmd %04X len %d off %d data %08X flags %02X req %08X dev %08X caller %08X\n",
                        static_cast<long long>(frameCounter), pc == ioAddresses[0] ? "DoIO  " : "SendIO",
                        peekWord(*this, req + 28), static_cast<int32_t>(peekLong(*this, req + 36)),
                        static_cast<int32_t>(peekLong(*this, req + 44)), peekLong(*this, req + 40), peek8(req + 30), req,
                        peekLong(*this, req + 20), peekLong(*this, r[15]));
        }
    }
    // Six hits are printed and the rest passed over, unless AMIGA_BREAK_ALL is set.
    if (pc != breakAt || (breakHits >= 6 && !switches().breakAll)) return;
    ++breakHits;
    const uint32_t* r = cpu->regs();
    auto word = [this](uint32_t a) { return unsigned(peek8(a)) << 8 | peek8(a + 1); };
    std::string line;
    char buf[64];
    std::snprintf(buf, sizeof buf, "BREAK %06X f%lld [%04X %04X]: ", pc, static_cast<long long>(frameCounter), word(pc),
                  word(pc + 2));
    line += buf;
    for (int i = 0; i < 8; ++i) {
        std::snprintf(buf, sizeof buf, "D%d=%08X ", i, r[i]);
        line += buf;
    }
    for (int i = 0; i < 8; ++i) {
        std::snprintf(buf, sizeof buf, "A%d=%08X ", i, r[8 + i]);
        line += buf;
    }
    std::printf("%s\n", line.c_str());
    std::printf("  intena %04X intreq %04X dmacon %04X adkcon %04X vpos %d hpos %d audio state %d %d %d %d len %d %d %d "
                "%d per %d %d %d %d\n",
                intena, intreq, dmacon, adkcon, vpos, hpos, audState[0], audState[1], audState[2], audState[3], audLen[0],
                audLen[1], audLen[2], audLen[3], audPer[0], audPer[1], audPer[2], audPer[3]);
    // The stack is read through the bus, taking bus time like the program's own reads.
    std::string stack = "  stack:";
    for (int i = 0; i < 12; ++i) {
        uint32_t a = r[15] + 4 * uint32_t(i);
        std::snprintf(buf, sizeof buf, " %08X", uint32_t(read16(a)) << 16 | read16(a + 2));
        stack += buf;
    }
    std::printf("%s\n", stack.c_str());
    if (const char* n = std::getenv("AMIGA_BREAK_RING")) {
        int count = std::atoi(n);
        if (count >= 1) {
            std::string ring = "  last PCs:";
            // The newest entry is the break instruction itself, stored above, so the list ends one
            // before it.
            int64_t from = std::max<int64_t>(pcRingPos - 1 - count, 0);
            uint32_t prev = 0;
            bool inRun = false;
            for (int64_t i = from; i < pcRingPos - 1; ++i) {
                uint32_t v = pcRing[size_t(i % 65536)];
                // A forward move of at most 8 bytes counts as straight code; a backward jump, a
                // longer one or a repeat starts a new entry.
                bool continues = i > from && v > prev && v - prev <= 8;
                if (continues) {
                    inRun = true;
                } else {
                    if (inRun) {
                        std::snprintf(buf, sizeof buf, "..%06X", prev);
                        ring += buf;
                    }
                    inRun = false;
                    std::snprintf(buf, sizeof buf, " %06X", v);
                    ring += buf;
                }
                prev = v;
            }
            // A run still open at the end of the list has no following entry to close it, so its
            // last address is added here.
            if (inRun) {
                std::snprintf(buf, sizeof buf, "..%06X", prev);
                ring += buf;
            }
            std::printf("%s\n", ring.c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// Expansion autoconfiguration and the battery clock

uint16_t AmigaMachine::autoconfigRead(uint32_t address) const {
    bool fastDone = fastConfigured || fastShutup || fastSize == 0;
    // Boards are offered one after another: while the fast memory waits for its address it
    // answers, and once it is configured, shut up or absent the CDTV's board gets its turn.
    if (fastDone) return cdtvAutoconfigRead(address);
    uint32_t o = address & 0xFFFF;
    // The board's size as its configuration code, rounded up to a size that has one. 2 MiB gives
    // 6, read at offset 2 as 0x6FFF; 8 MiB gives 0. Information is in the top four bits of each
    // word, the rest being ones.
    int code = fastSize < (1u << 20) ? 4 : fastSize < (2u << 20) ? 5 : fastSize < (4u << 20) ? 6 : fastSize < (8u << 20) ? 7 : 0;
    switch (o) {
    case 0x00: return 0xEFFF;
    case 0x02: return static_cast<uint16_t>(code * 0x1000 + 0xFFF);
    case 0x06: return 0xEFFF;
    case 0x12: return 0x8FFF;
    case 0x14: return 0x2FFF;
    case 0x16: return 0x4FFF;
    case 0x1E: return 0xEFFF;
    case 0x26: return 0xEFFF;
    default: return 0xFFFF;
    }
}

void AmigaMachine::autoconfigWrite(uint32_t address, uint8_t value) {
    bool fastDone = fastConfigured || fastShutup || fastSize == 0;
    uint32_t o = address & 0xFFFF;
    // The address comes as two nibbles, bits 16 to 19 at 0x4A and bits 20 to 23 at 0x48, each in
    // the upper half of its byte. Either may come first; the board is placed when the second
    // arrives. 0x00 to 0x4A and then 0x20 to 0x48 gives 0x200000.
    if (o == 0x4A) {
        acLow = value >> 4;
        acHaveLow = true;
        if (!acHaveHigh) return;
    } else if (o == 0x48) {
        acHigh = value >> 4;
        acHaveHigh = true;
    } else if (o == 0x4C) {
        // A write here turns the current board away: it gets no address, and the next one starts
        // to answer.
        if (!fastDone) fastShutup = true;
        else cdtvShutUp();
        return;
    } else {
        return;
    }
    if (!acHaveLow) return;
    // Both nibbles are used up, so the next board needs a pair of its own.
    acHaveHigh = acHaveLow = false;
    if (fastDone) {
        cdtvConfigure(uint32_t(acHigh) << 20 | uint32_t(acLow) << 16);
        return;
    }
    uint32_t base = uint32_t(acHigh) << 20 | uint32_t(acLow) << 16;
    // Checked against the board's end as well as its start: 4 MiB at 0x800000 would reach
    // 0xC00000, past the window's end at 0xA00000, and goes to 0x200000 instead.
    fastBase = base ? base : 0x200000;
    // A base the map cannot serve leaves the board where the map's fast window starts.
    if (fastBase < 0x200000 || fastBase + fastSize > 0xA00000) fastBase = 0x200000;
    fastConfigured = true;
}

uint16_t AmigaMachine::rtcRead(uint32_t address) const {
    // One register every four bytes, each holding a single decimal digit in its low four bits with
    // ones above. 0xDC0010 is register 4, the units of the hour, so at 23 o'clock it reads 0xFFF3.
    int r = static_cast<int>((address - 0xDC0000) >> 2);
    if (r >= 15) return 0xFFF0 | 4;
    double seconds;
    const char* fixed = std::getenv("AMIGA_FIXED_TIME");
    char* end = nullptr;
    // The test itself sets seconds, which is why its branch is empty. AMIGA_FIXED_TIME is seconds
    // since 1970, still shown in local time; text that is not wholly a number falls back to the
    // host's clock, which is read afresh for each digit.
    if (fixed && *fixed && (seconds = std::strtod(fixed, &end), *end == 0)) {
    } else {
        seconds = double(std::time(nullptr));
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    int v = 0;
    switch (r) {
    case 0: v = tm.tm_sec % 10; break;
    case 1: v = tm.tm_sec / 10; break;
    case 2: v = tm.tm_min % 10; break;
    case 3: v = tm.tm_min / 10; break;
    case 4: v = tm.tm_hour % 10; break;
    case 5: v = tm.tm_hour / 10; break;
    case 6: v = tm.tm_mday % 10; break;
    case 7: v = tm.tm_mday / 10; break;
    case 8: v = (tm.tm_mon + 1) % 10; break;
    case 9: v = (tm.tm_mon + 1) / 10; break;
    // The year is counted from 1900 and only its last two digits are given: 2024 is 124, giving 4
    // here and 2 in the next register.
    case 10: v = tm.tm_year % 10; break;
    case 11: v = (tm.tm_year / 10) % 10; break;
    case 12: v = tm.tm_wday; break;
    default: v = 0; break;
    }
    return static_cast<uint16_t>(0xFFF0 | (v & 15));
}

// ---------------------------------------------------------------------------
// CD32 pad over POTGO and the fire lines

void AmigaMachine::cd32PotgoWritten(uint16_t value) {
    // Bits 15, 13, 11 and 9 switch the pins to output and are always taken from the write. The
    // data bit below each is taken only if its output bit is set in the same write, otherwise the
    // old one stays. From 0, writing 0x0300 stores 0x0300, but writing 0x0100 stores 0.
    uint16_t oe = 0xAA00;
    uint16_t v = static_cast<uint16_t>((potgoValue & ~oe) | (value & oe));
    for (int bit = 8; bit <= 14; bit += 2)
        if (value & (1 << (bit + 1))) v = static_cast<uint16_t>((v & ~(1 << bit)) | (value & (1 << bit)));
    potgoValue = v;
    // Output and data both high on a port's mode pin load its pad's shift register, and 8 is its
    // position before the first clock.
    if ((potgoValue & 0x0300) == 0x0300) padShifter[0] = 8;
    if ((potgoValue & 0x3000) == 0x3000) padShifter[1] = 8;
}

void AmigaMachine::cd32FireLinesWritten(uint8_t pra, uint8_t ddr) {
    for (int p = 0; p < 2; ++p) {
        uint16_t xHigh = p == 0 ? 0x0300 : 0x3000;
        uint8_t bit = p == 0 ? 0x40 : 0x80;
        bool driven = (potgoValue & xHigh) == xHigh;
        // A clock is a fall of the fire line while the program drives it as an output and the pad
        // is not being loaded. The count stops at 0, so extra clocks do no harm.
        if (!driven && (ddr & bit) && !(pra & bit) && padOldFire[p]) padShifter[p] = std::max(padShifter[p] - 1, 0);
        padOldFire[p] = pra & bit;
    }
}

uint16_t AmigaMachine::cd32Potgor() {
    uint16_t v = potgoValue;
    // A data pin not driven as an output floats high, and the pad may then pull it low below.
    if (!(v & 0x0800)) v |= 0x0400;
    if (!(v & 0x8000)) v |= 0x4000;
    for (int p = 0; p < 2; ++p) {
        uint16_t xHigh = p == 0 ? 0x0300 : 0x3000;
        uint16_t dat = p == 0 ? 0x0400 : 0x4000;
        // While the load pin is held high the register cannot move, so every read shows the first
        // button.
        if ((potgoValue & xHigh) == xHigh) padShifter[p] = 8;
        // Positions 8 down to 2 show button bits 6 down to 0, low when pressed: at 7 it is bit 5,
        // the one ciaAPins also puts on the fire line. Position 1 stays high and 0 is low, a fixed
        // ending after the seven buttons.
        int s = padShifter[p];
        if (s == 0) v &= ~dat;
        else if (s >= 2 && (padButtons[p] >> (s - 2)) & 1) v &= ~dat;
    }
    return v;
}

}  // namespace vantile::amiga
