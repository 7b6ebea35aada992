#pragma once
// The Hitachi SH-2 (SH7604) of the 32X and the Saturn: the instruction interpreter
// with its on-chip modules (interrupt controller, divider, free-running and watchdog
// timers, the two-channel DMA controller). `BasicSH2<Bus>` calls a `final` bus type
// directly, so the owner's memory map inlines into the interpreter; the definitions
// are in SH2Execute.hpp and SH2OnChip.hpp, included by the owner's one instantiating
// file.
//
// What a bus type provides (see SH2Bus concept below):
//   read8/16/32, write8/16/32   addresses below 0x40000000
//   readHigh, writeHigh         0x40000000 up to the on-chip registers (0xFFFFFE00)
//   fetchSlow                   an opcode fetch; sets base/mask when plain memory (with
//                               its mirrors) fills the whole 1 MB block of the address
//   dmaRead, dmaWrite           the DMA controller's data path
//   dmaRequest                  whether an external request lets a unit go now
//   externalVector              the vector of an accepted external interrupt
//   cacheControl                a CCR write (also at reset, with CP set)
//   addressMask                 the bits the address decoder sees of vectors and DMA
//   diagnosticPrefix            prefix of the developer switches' variable names
//   recordLayout                where the record keeps the pending-branch flag
//   peripheralRules             which owner's on-chip timer and DMA details apply
//   cpu                         the processor's number, for diagnostics
//   quietRead (optional)        whether a read has no side effect and its value cannot
//                               change while this processor runs its slice; short
//                               poll loops on such memory are then counted off whole
//   dataPage (optional)         a plain memory behind a 16 MB area of the data paths
//                               (reads or writes with no side effect and no cache in
//                               between): its base and mask, or null for the long way

#include "emukit/HotInline.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstring>
#include <cstdint>
#include <limits>
#include <utility>

// The interpreter's hot paths, folded into each instruction handler.
#define VANTILE_SH2_HOT VANTILE_HOT_INLINE

namespace vantile::sh2 {

// The two owners' records hold the same fields in the same order, except for the
// flag of a branch waiting for its slot: the 32X keeps it right after `ea`, the
// Saturn appends it at the end of its record (which also hands the loaded CCR to
// the cache).
enum class RecordLayout { pendingAfterEA, pendingAtEnd };

// Where the two machines' on-chip modules part ways. On the 32X an FRT update drops the
// part of a tick it has not counted yet, a compare value equal to FRC matches at once,
// the watchdog's request needs only OVF, and a running DMA channel leaves SAR, DAR and
// TCR as programmed. On the Saturn an update carries the part of a tick over, an equal
// compare value lies a full 65536 ticks away, the watchdog asks with OVF and TME, SAR
// and DAR follow the transfer (switches choose otherwise), and the machine strobes the
// FRT's input capture.
enum class PeripheralRules { mars, saturn };

// How a running DMA channel shows its progress in its registers.
enum class DMARegisters { programmed, liveAddresses, liveAddressesAndCount };

template <class B>
concept SH2Bus = requires(B& bus, uint32_t a, uint32_t v, int size, const uint8_t*& base, uint32_t& mask) {
    { bus.read8(a) } -> std::convertible_to<uint8_t>;
    { bus.read16(a) } -> std::convertible_to<uint16_t>;
    { bus.read32(a) } -> std::convertible_to<uint32_t>;
    bus.write8(a, uint8_t(v));
    bus.write16(a, uint16_t(v));
    bus.write32(a, v);
    { bus.readHigh(a, size) } -> std::convertible_to<uint32_t>;
    bus.writeHigh(a, v, size);
    { bus.fetchSlow(a, base, mask) } -> std::convertible_to<uint16_t>;
    { bus.dmaRead(a, size) } -> std::convertible_to<uint32_t>;
    bus.dmaWrite(a, v, size);
    { bus.dmaRequest(a, v) } -> std::convertible_to<bool>;
    { bus.externalVector(size) } -> std::convertible_to<int>;
    bus.cacheControl(uint8_t(v));
    { B::addressMask } -> std::convertible_to<uint32_t>;
    { B::diagnosticPrefix } -> std::convertible_to<const char*>;
    { B::recordLayout } -> std::convertible_to<RecordLayout>;
    { B::peripheralRules } -> std::convertible_to<PeripheralRules>;
};

template <class Bus>
class BasicSH2 {
    static_assert(SH2Bus<Bus>, "the bus type lacks a call the SH-2 makes");

public:
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();
    static constexpr int recordSize = 437;

    struct Peripherals {
        uint8_t tier = 0x01, ftcsr = 0, ftcsrReadFlags = 0, frcTCR = 0, tocr = 0xE0;
        uint16_t frc = 0, ocra = 0xFFFF, ocrb = 0xFFFF, frcICR = 0;
        int64_t frcBase = 0, frtEvent = never;
        uint16_t wtcnt = 0, wtcsr = 0, rstcsr = 0, wtcw0 = 0, wtcw1 = 0;
        int64_t wdtEvent = never;
        uint16_t ipra = 0, iprb = 0, vcra = 0, vcrb = 0, vcrc = 0, vcrd = 0, vcrwdt = 0;
        uint32_t vcrdiv = 0;
        uint16_t icr = 0;
        std::array<uint32_t, 2> vcrdma{};
        uint32_t dvsr = 0, dvdntl = 0, dvdnth = 0;
        bool divuOVF = false, divuOVFIE = false;
        uint32_t dmaor = 0;
        std::array<bool, 2> dmaIRQ{};
        uint32_t bcr1 = 0, bcr2 = 0, wcr = 0, mcr = 0, rtcsr = 0, rtcnt = 0, rtcor = 0;
        uint8_t ccr = 0;
        uint16_t sbycr = 0;
        uint8_t smr = 0, brr = 0xFF, scr = 0, tdr = 0xFF, ssr = 0x84;
        uint16_t barah = 0, baral = 0, barbh = 0, barbl = 0;
    };

    struct DMAChannel {
        uint32_t sar = 0, dar = 0, tcr = 0, chcr = 0;
        uint8_t drcr = 0;
        uint32_t src = 0, dst = 0;
        int64_t count = 0;
        int incs = 0, incd = 0, size = 0;
    };

    BasicSH2();

    void reset();
    void run(int cycles);
    void setIRQ(int level, bool on);
    // Fires the FRT and watchdog events that are due (the test inline: it is made after
    // every run).
    void serviceTimers() {
        if (totalCycles >= std::min(p.frtEvent, p.wdtEvent)) [[unlikely]]
            fireTimers();
    }
    // The FRT's input capture, strobed by the owning machine: FRC goes to FICR and
    // ICF is set (with ICIE, an interrupt).
    void captureInput();

    void saveState(StateWriter& w) const;
    // Reads the record; a value out of its range fails the reader (the caller then
    // discards the whole state).
    void loadState(StateReader& r);

    int64_t now() const { return totalCycles + runStart - icount; }

    Bus* bus = nullptr;
    std::array<uint32_t, 16> r{};
    uint32_t pc = 0, pr = 0, sr = 0, gbr = 0, vbr = 0, mach = 0, macl = 0, delay = 0, ea = 0;
    // The four flags the run loop tests after each instruction, read as one word, and
    // the cycles left in the run right after them.
    struct {
        union {
            struct {
                // A delayed branch waits for its slot. Kept apart from `delay` so that a
                // branch to address 0 is still taken.
                bool delayPending;
                bool testIRQ;
                std::array<uint8_t, 2> dmaActive;
            };
            uint32_t attentionWord = 0;
        };
        int icount = 0;
    };
    int64_t totalCycles = 0;
    int runStart = 0;
    int pendingIRQ = 0;
    bool pendingNMI = false, nmiLine = false;
    int internalIRQLevel = -1, internalIRQVector = 0;
    bool altTimingOn = false;
    static constexpr bool saturnRules = Bus::peripheralRules == PeripheralRules::saturn;
    DMARegisters dmaRegisters = DMARegisters::programmed;
    // FRT lines of the master processor from this cycle on (-1: off), at most 200;
    // a line at every DMA channel start.
    int64_t frtLogFrom = -1;
    int frtLogLines = 0;
    bool dmaLog = false;
    int64_t instructionTraceEnd = 0, writeTraceEnd = 0, writeTraceStart = 0;
    bool timeline = false;
    bool ringOn = false;
    bool traceOrRing = false;  // one test per instruction while both are off
    // Units that only copy memory may run as one copy (copyUnits); off, every unit runs
    // by itself, as the tests compare.
    bool dmaCopies = true;
    int sleepMode = 0;
    Peripherals p;
    std::array<DMAChannel, 2> dma{};
    std::array<int64_t, 2> dmaNext{never, never};
    int64_t dmaClock = 0;
    std::array<int64_t, 128> vectorsTaken{};
    int64_t dmaUnits = 0, frtFires = 0, wdtFires = 0, sleeps = 0;
    struct RingEntry {
        uint32_t pc;
        uint16_t opcode;
        uint32_t r0, r15;
    };
    std::array<RingEntry, 64> ring{};
    int ringAt = 0;
    bool ringDone = false;
    // Ring dumps and breakpoint hits from this cycle on; the dump address (0: the first
    // instruction below 0x100000). The print-only breakpoint: processor, address, hits.
    uint32_t ringPC = 1;
    int64_t ringFrom = 0;
    int breakCPU = -1;
    uint32_t breakPC = 0;
    int64_t breakCount = 8, breakHits = 0;
    bool breakMemOn = false;
    uint32_t breakMem = 0;

    static constexpr int frcDivider[4] = {3, 5, 7, 0};
    static constexpr int wdtShift[8] = {1, 6, 7, 8, 9, 10, 12, 13};

    // Data paths (public for the host's tests and the DMA controller).
    uint8_t read8(uint32_t a);
    uint16_t read16(uint32_t a);
    uint32_t read32(uint32_t a);
    void write8(uint32_t a, uint8_t v);
    void write16(uint32_t a, uint16_t v);
    void write32(uint32_t a, uint32_t v);
    uint16_t fetch(uint32_t a) {
        // Runs of code stay in one memory: its base and mask are kept from the last
        // fetch that went the long way.
        if ((a & fetchBlock) == fetchKey) [[likely]] {
            uint16_t v;
            std::memcpy(&v, fetchBase + (a & fetchMask), 2);
            return __builtin_bswap16(v);
        }
        return fetchSlow(a);
    }
    // Forgets the kept fetch memory and maps the data pages again (after the memories
    // or the bus were replaced).
    void forgetFetch() {
        forgetFetchedCode();
        mapPages();
    }
    // Forgets the kept fetch memory only: after the memories' bytes changed where the bus
    // maps the same storage (a state loaded into them), for a bus whose data pages do
    // not depend on the machine's registers. A changed bus is still mapped afresh.
    void forgetFetchedCode() {
        fetchKey = 1;
        copyKey = noCopy;
        copyOutside = ~uint64_t(0);
        pollRefusedAt = 1;
        pollSeen.at = 1;
    }

    uint32_t readHigh(uint32_t a, int size);
    void writeHigh(uint32_t a, uint32_t v, int size);
    void recalcIRQ();

private:
    // Plain memories behind 16 MB areas, taken by the data paths without a call to the
    // bus. Mapped for `pagesBus`; the write pages stay empty while writes are traced.
    struct DataPage {
        uint8_t* base = nullptr;
        uint32_t mask = 0;
    };
    // Bases and masks apart, so a lookup indexes each by the area with no multiply. A
    // mask per access size (bytes, words, longwords) with the alignment bits already
    // cleared.
    std::array<uint8_t*, 256> readBases{}, writeBases{};
    using Masks = std::array<std::array<uint32_t, 256>, 3>;
    Masks readMasks{}, writeMasks{};
    static constexpr int sizeIndex(int size) { return size == 1 ? 0 : size == 2 ? 1 : 2; }
    template <int size>
    DataPage readPage(uint32_t a) const { return {readBases[a >> 24], readMasks[sizeIndex(size)][a >> 24]}; }
    template <int size>
    DataPage writePage(uint32_t a) const { return {writeBases[a >> 24], writeMasks[sizeIndex(size)][a >> 24]}; }
    const Bus* pagesBus = nullptr;
    bool pagesTraced = false;
    void mapPages();
    static void setMasks(Masks& masks, uint32_t area, uint32_t mask);
    void checkPages() {
        if (pagesBus != bus || pagesTraced != (writeTraceEnd >= 1)) [[unlikely]]
            mapPages();
    }
    void runTraced();
    void runFast();
    [[gnu::noinline]] bool settle();
    // A delayed branch to `target` taking `cycles` beyond the loop's one: its slot runs
    // at once when nothing comes between the two, else the branch waits for the loop to
    // fetch it.
    VANTILE_SH2_HOT void delayedBranch(uint32_t target, int cycles);
    [[gnu::noinline]] void slotFromBus(uint32_t target);
    // Set while the fast loop runs.
    bool slotsInline = false;
    // Code is kept by 1 MB blocks of the program counter.
    static constexpr uint32_t fetchBlock = 0xFFF00000;
    [[gnu::noinline]] uint16_t fetchSlow(uint32_t a);
    uint32_t fetchKey = 1;  // never a key: keys have the low 20 bits clear
    const uint8_t* fetchBase = nullptr;
    uint32_t fetchMask = 0;
    // The same memory as the run loop keeps it: the start of the copy (one mirror) of
    // the last kept fetch as a 64-bit key, far from every address while there is none,
    // the bits outside the copy's even offsets, and the copy's bytes.
    static constexpr uint64_t noCopy = uint64_t(1) << 40;
    uint64_t copyKey = noCopy, copyOutside = ~uint64_t(0);
    const uint8_t* copyBase = nullptr;
    void step();
    // step() itself, inlined into the loop that runs beside a DMA transfer.
    [[gnu::always_inline]] inline void stepInline();
    void runWithDMA();
    // Both channels' flags in one test.
    bool dmaAny() const { return std::bit_cast<uint16_t>(dmaActive) != 0; }
    void fold() {
        totalCycles += runStart - icount;
        runStart = icount;
    }
    void acceptIRQ();
    void checkPendingIRQ();
    [[gnu::noinline]] void exception(int level);
    [[gnu::noinline]] void illegal();
    [[gnu::noinline]] void sleep();
    void branch(uint32_t target) {
        delay = target;
        delayPending = true;
    }
    // One handler per opcode shape: the decoder's switch is folded away for the
    // bits that pick the instruction, so the dispatch is one indirect call.
    using Handler = void (*)(BasicSH2&, uint16_t);
    void execute(uint16_t op) { decode[op](*this, op); }
    template <unsigned Group, unsigned Sub>
    static void fixedOp(BasicSH2& c, uint16_t op);
    template <unsigned Group, size_t... Sub>
    static constexpr std::array<Handler, sizeof...(Sub)> groupHandlers(std::index_sequence<Sub...>) {
        return {&fixedOp<Group, Sub>...};
    }
    static const Handler* decodeTable();
    const Handler* decode = decodeTable();
    // The data paths as the instructions use them, inlined into each handler.
    VANTILE_SH2_HOT uint8_t dataRead8(uint32_t a);
    VANTILE_SH2_HOT uint16_t dataRead16(uint32_t a);
    VANTILE_SH2_HOT uint32_t dataRead32(uint32_t a);
    VANTILE_SH2_HOT void dataWrite8(uint32_t a, uint8_t v);
    VANTILE_SH2_HOT void dataWrite16(uint32_t a, uint16_t v);
    VANTILE_SH2_HOT void dataWrite32(uint32_t a, uint32_t v);
    template <int size>
    VANTILE_SH2_HOT void load(uint32_t& to, uint32_t a);
    template <int size>
    [[gnu::noinline]] void loadSlow(uint32_t& to, uint32_t a);
    // The long way of a write: tracing, the high areas, the bus.
    void busWrite8(uint32_t a, uint8_t v);
    void busWrite16(uint32_t a, uint16_t v);
    void busWrite32(uint32_t a, uint32_t v);
    VANTILE_SH2_HOT void op1(uint16_t op);
    VANTILE_SH2_HOT void op3(uint16_t op);
    VANTILE_SH2_HOT void op5(uint16_t op);
    VANTILE_SH2_HOT void op7(uint16_t op);
    VANTILE_SH2_HOT void op8(uint16_t op);
    VANTILE_SH2_HOT void op9(uint16_t op);
    VANTILE_SH2_HOT void opA(uint16_t op);
    VANTILE_SH2_HOT void opB(uint16_t op);
    VANTILE_SH2_HOT void op1100(uint16_t op);
    VANTILE_SH2_HOT void opD(uint16_t op);
    VANTILE_SH2_HOT void opE(uint16_t op);
    void opF(uint16_t op);
    VANTILE_SH2_HOT void op0000Memory(uint16_t op);
    [[gnu::noinline]] void skipPollLoop(uint32_t top, uint32_t at);
    [[gnu::noinline]] void analysePollLoop(uint32_t top, uint32_t at, int64_t span);
    // A poll loop's load of 1, 2 or 4 bytes through the data paths.
    VANTILE_SH2_HOT uint32_t pollRead(uint32_t a, int size) {
        return size == 1 ? dataRead8(a) : size == 2 ? dataRead16(a) : dataRead32(a);
    }
    // Counts off whole rounds of a loop of `cycles`: every instruction of them but the
    // last branch must still find cycles left, as when they ran; that branch may end
    // the slice. With a DMA transfer running, `span` (dmaQuietSpan) bounds them too:
    // the rounds, and one more, end before the transfer's last unit.
    void countOffRounds(int cycles, int64_t span = 0) {
        int rounds = (icount - 1) / cycles;
        if (span > 0) rounds = int(std::min<int64_t>(rounds, (span - 3) / cycles - 1));
        if (rounds > 0) icount -= rounds * cycles;
    }
    // The channel control registers: reads without side effects, whose value only this
    // processor's writes and the end of the channel's transfer change.
    static bool isCHCR(uint32_t a) { return dmaPolls && a >= 0xFFFFFE00 && (a & 0x1EC) == 0x18C; }
    static constexpr bool dmaPolls = requires(const Bus& b, uint64_t v, uint32_t a) {
        { b.plainDMA(v, v, v, v, a, a) } -> std::convertible_to<bool>;
    };
    // With a DMA transfer running, for a poll loop from `top` to `at` that reads only the
    // channel control registers: the cycles from now until the transfer's last unit sets
    // TE (0: the loop is not counted off). Only a bus that says which transfers just copy
    // memory takes part (plainDMA), with one auto-requested channel running: its units
    // then move memory the loop neither reads nor runs from, so they run all at once
    // after the rounds counted off as they would have between them.
    int64_t dmaQuietSpan(uint32_t top, uint32_t at) const;
    // The branch of the last loop found not to be a quiet poll, with the register
    // whose value made it so and that value (16: an instruction, for good).
    uint32_t pollRefusedAt = 1, pollRefusedValue = 0;
    uint8_t pollRefusedReg = 16;
    // The last loop counted off: its code, registers, T and what its reads found. Found
    // the same again, it is counted off without going through its instructions.
    struct PollSeen {
        uint32_t at = 1, top = 0, t = 0;
        int cycles = 0, reads = 0;
        std::array<uint32_t, 16> regs{};
        std::array<uint16_t, 4> code{};
        std::array<uint32_t, 4> address{}, value{};
        std::array<uint8_t, 4> size{};
    } pollSeen;
    bool pollRefused(uint32_t at) const {
        return at == pollRefusedAt && (pollRefusedReg == 16 || r[pollRefusedReg] == pollRefusedValue);
    }
    VANTILE_SH2_HOT void op2Memory(uint16_t op);
    VANTILE_SH2_HOT void op0100Memory(uint16_t op);
    VANTILE_SH2_HOT void op6Memory(uint16_t op);
    VANTILE_SH2_HOT void op8Memory(uint16_t op);
    [[gnu::noinline]] void macL(int m, int n);
    VANTILE_SH2_HOT void macW(int m, int n);
    VANTILE_SH2_HOT void div1(int m, int n);
    void traceWrite(uint32_t a, uint32_t v, int size);
    void recordRing(uint16_t op);
    void printRing(const char* reason, uint32_t at);
    void printBreak();
    [[gnu::noinline]] void diagnose(uint16_t op);

    // On-chip registers
    uint32_t readRegister(uint32_t a, int size);
    void writeRegister(uint32_t a, uint32_t v, int size);
    static bool is16(uint32_t o);
    static bool is32Block(uint32_t o);
    uint32_t reg32Read(uint32_t o);
    void reg32Write(uint32_t o, uint32_t v, uint32_t mask);
    uint16_t reg16Read(uint32_t o);
    void reg16Write(uint32_t o, uint16_t v, uint16_t mask);
    uint8_t reg8Read(uint32_t o);
    void reg8Write(uint32_t o, uint8_t v);
    uint16_t read16Unit(uint32_t o) {
        // On the Saturn a word read of CCR gives the byte in both halves.
        if (saturnRules && o == 0x92) {
            const uint8_t c = reg8Read(0x92);
            return uint16_t(c << 8 | c);
        }
        return is16(o) ? reg16Read(o) : uint16_t(reg8Read(o) << 8 | reg8Read(o + 1));
    }
    bool storeQuotientIfFits(int64_t x, int32_t d);
    void divide(int64_t x);
    void altDivide(int64_t x);
    void resetPeripherals();

    // Timers
    void shorten(int64_t event);
    void frtResync(int64_t t);
    void frtResync() { frtResync(now()); }
    void frtActivate();
    void frtLog(const char* what, int value = -1);
    void frtEventFire();
    void fireTimers();
    void wdtRecalc();
    void wdtActivate();

    // DMA
    void writeCHCR(int ch, uint32_t v, uint32_t mask);
    void dmacCheck(int ch);
    void stepDMA(int64_t until);
    // The units of channel `ch` due by `until`, but the last, as one copy, where the bus
    // says they only copy memory (copyDMA): both addresses stepping up, an auto request.
    void copyUnits(int ch, int64_t until);
    static constexpr bool copiesDMA = requires(Bus& b, uint32_t a) {
        { b.copyDMA(a, a, a) } -> std::convertible_to<bool>;
    };
    void dmaUnit(int ch);
};

}  // namespace vantile::sh2
