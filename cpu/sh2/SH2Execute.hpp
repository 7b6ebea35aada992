#pragma once
// SH-2 core: the slice loop, memory paths into the owner's bus, exceptions and the
// instruction set. Included by the one file of each owner that instantiates the core.
#include "cpu/sh2/SH2.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantile::sh2 {

namespace detail {

// Big-endian memory as single loads and stores on this little-endian host.
inline uint16_t be16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}
inline uint32_t be32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline void put16(uint8_t* p, uint16_t v) {
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline void put32(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline int32_t sext8(uint32_t v) { return int8_t(v); }
inline int32_t sext16(uint32_t v) { return int16_t(v); }

// Developer switches, read once per process.
struct Switches {
    bool altTiming = false;
    int64_t instructionTraceLimit = 0;
    int64_t writeTraceStart = 0, writeTraceLimit = 0;
    bool timeline = false;
    bool ringOn = false;
    uint32_t ringPC = 1;
    int64_t ringFrom = 0;
    int breakCPU = -1;  // off
    uint32_t breakPC = 0;
    int64_t breakCount = 8;
    bool breakMemOn = false;
    uint32_t breakMem = 0;
    int64_t frtLogFrom = -1;  // off
    bool dmaLog = false;
    bool dmaStatic = false, dmaLiveTCR = false;

    static bool parseInt(const char* s, int64_t& out) {
        if (!s) return false;
        std::string t(s);
        size_t i = 0;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i == t.size()) return false;
        for (size_t j = i; j < t.size(); ++j)
            if (t[j] < '0' || t[j] > '9') return false;
        errno = 0;
        long long v = std::strtoll(t.c_str(), nullptr, 10);
        if (errno) return false;
        out = v;
        return true;
    }
    static bool parseHex(const char* p, uint32_t& out) {
        if (!p || !*p) return false;
        char* end = nullptr;
        errno = 0;
        unsigned long long x = std::strtoull(p, &end, 16);
        if (errno || *end != 0 || *p == '-' || *p == '+' || x > 0xFFFFFFFFull) return false;
        out = uint32_t(x);
        return true;
    }
    // Pieces between colons, empty ones dropped.
    static std::vector<std::string> pieces(const char* w) {
        std::vector<std::string> out;
        std::string s(w);
        size_t at = 0;
        while (at <= s.size()) {
            size_t c = s.find(':', at);
            if (c == std::string::npos) c = s.size();
            if (c > at) out.push_back(s.substr(at, c - at));
            at = c + 1;
        }
        return out;
    }
    // The switches are environment variables named by the owner's prefix.
    explicit Switches(const char* prefix) {
        auto env = [&](const char* name) { return std::getenv((std::string(prefix) + name).c_str()); };
        altTiming = env("ALTTIMING") != nullptr;
        int64_t v = 0;
        if (parseInt(env("ITRACE"), v)) instructionTraceLimit = v;
        if (const char* w = env("WTRACE")) {
            std::vector<int64_t> parts;
            for (const std::string& part : pieces(w)) {
                int64_t n = 0;
                if (parseInt(part.c_str(), n)) parts.push_back(n);
            }
            if (parts.size() == 2) {
                writeTraceStart = parts[0];
                writeTraceLimit = parts[1];
            } else if (!parts.empty()) {
                writeTraceLimit = parts[0];
            }
        }
        timeline = env("TIMELINE") != nullptr;
        ringOn = env("RING") != nullptr;
        if (!parseHex(env("RING_PC"), ringPC)) ringPC = 1;
        if (parseInt(env("RING_FROM"), v)) ringFrom = v;
        if (const char* b = env("BREAK")) {
            std::vector<std::string> part = pieces(b);
            int64_t cpu = 0, count = 8;
            uint32_t at = 0;
            if (part.size() >= 2 && parseInt(part[0].c_str(), cpu) && cpu >= 0 && cpu <= 1 &&
                parseHex(part[1].c_str(), at)) {
                breakCPU = int(cpu);
                breakPC = at;
                if (part.size() >= 3 && parseInt(part[2].c_str(), count)) breakCount = count;
            }
        }
        breakMemOn = parseHex(env("BREAKMEM"), breakMem);
        if (const char* f = env("FRTLOG")) frtLogFrom = parseInt(f, v) && v > 0 ? v : 0;
        dmaLog = env("DMALOG") != nullptr;
        dmaStatic = env("DMASTATIC") != nullptr;
        dmaLiveTCR = env("DMALIVETCR") != nullptr;
    }
    // The Saturn's DMA registers follow a transfer unless a switch says otherwise;
    // the 32X's always keep their programmed values.
    DMARegisters dmaRegisters(bool saturn) const {
        if (!saturn || dmaStatic) return DMARegisters::programmed;
        return dmaLiveTCR ? DMARegisters::liveAddressesAndCount : DMARegisters::liveAddresses;
    }
};

template <class Bus>
const Switches& switches() {
    static const Switches s(Bus::diagnosticPrefix);
    return s;
}

}  // namespace detail

using namespace detail;

template <class Bus>
BasicSH2<Bus>::BasicSH2() {
    const Switches& s = switches<Bus>();
    altTimingOn = s.altTiming;
    instructionTraceEnd = s.instructionTraceLimit;
    writeTraceStart = s.writeTraceStart;
    writeTraceEnd = s.writeTraceLimit;
    timeline = s.timeline;
    ringOn = s.ringOn;
    ringPC = s.ringPC;
    ringFrom = s.ringFrom;
    breakCPU = s.breakCPU;
    breakPC = s.breakPC;
    breakCount = s.breakCount;
    breakMemOn = s.breakMemOn;
    breakMem = s.breakMem;
    frtLogFrom = s.frtLogFrom;
    dmaLog = s.dmaLog;
    dmaRegisters = s.dmaRegisters(saturnRules);
    traceOrRing = ringOn || instructionTraceEnd >= 1;
}

template <class Bus>
void BasicSH2<Bus>::reset() {
    for (int i = 0; i < 15; ++i) r[i] = 0;
    pc = pr = 0;
    pendingIRQ = 0;
    pendingNMI = false;
    sleepMode = 0;
    gbr = vbr = 0;
    delay = ea = 0;
    delayPending = false;
    mach = macl = 0;
    sr = 0xF0;
    testIRQ = false;
    internalIRQLevel = -1;
    internalIRQVector = 0;
    resetPeripherals();
    bus->cacheControl(uint8_t(p.ccr | 0x10));  // CP: a reset empties the cache
    pc = bus->read32(0);
    r[15] = bus->read32(4);
}

// ---- Memory paths

template <class Bus>
void BasicSH2<Bus>::setMasks(Masks& masks, uint32_t area, uint32_t mask) {
    masks[0][area] = mask;
    masks[1][area] = mask & ~1u;
    masks[2][area] = mask & ~3u;
}

template <class Bus>
void BasicSH2<Bus>::mapPages() {
    readBases = {};
    writeBases = {};
    readMasks = {};
    writeMasks = {};
    pagesBus = bus;
    pagesTraced = writeTraceEnd >= 1;
    if constexpr (requires(Bus& b, uint32_t a, uint32_t& mask) {
                      { b.dataPage(a, true, mask) } -> std::convertible_to<uint8_t*>;
                  }) {
        if (!bus) return;
        for (uint32_t area = 0; area < 256; ++area) {
            uint32_t mask = 0;
            if (uint8_t* base = bus->dataPage(area << 24, false, mask)) readBases[area] = base, setMasks(readMasks, area, mask);
            mask = 0;
            if (pagesTraced) continue;
            if (uint8_t* base = bus->dataPage(area << 24, true, mask)) writeBases[area] = base, setMasks(writeMasks, area, mask);
        }
    }
}

template <class Bus>
uint8_t BasicSH2<Bus>::dataRead8(uint32_t a) {
    const DataPage page = readPage<1>(a);
    if (page.base) return page.base[a & page.mask];
    if (a >= 0x40000000) return uint8_t(readHigh(a, 1));
    return bus->read8(a);
}

template <class Bus>
uint16_t BasicSH2<Bus>::dataRead16(uint32_t a) {
    const DataPage page = readPage<2>(a);
    if (page.base) return be16(page.base + (a & page.mask));
    if (a >= 0x40000000) return uint16_t(readHigh(a & ~1u, 2));
    return bus->read16(a);
}

template <class Bus>
uint32_t BasicSH2<Bus>::dataRead32(uint32_t a) {
    const DataPage page = readPage<4>(a);
    if (page.base) return be32(page.base + (a & page.mask));
    if (a >= 0x40000000) return readHigh(a & ~3u, 4);
    return bus->read32(a);
}

// A load into a register: the register is written here or by the long way's own
// function, so the handler's fast path ends in a jump and keeps no registers.
template <class Bus>
template <int size>
void BasicSH2<Bus>::load(uint32_t& to, uint32_t a) {
    const DataPage page = readPage<size>(a);
    if (page.base) [[likely]] {
        if constexpr (size == 1) to = uint32_t(sext8(page.base[a & page.mask]));
        else if constexpr (size == 2) to = uint32_t(sext16(be16(page.base + (a & page.mask))));
        else to = be32(page.base + (a & page.mask));
        return;
    }
    return loadSlow<size>(to, a);
}

template <class Bus>
template <int size>
void BasicSH2<Bus>::loadSlow(uint32_t& to, uint32_t a) {
    if constexpr (size == 1) to = uint32_t(sext8(dataRead8(a)));
    else if constexpr (size == 2) to = uint32_t(sext16(dataRead16(a)));
    else to = dataRead32(a);
}

template <class Bus>
void BasicSH2<Bus>::dataWrite8(uint32_t a, uint8_t v) {
    const DataPage page = writePage<1>(a);
    if (page.base) {
        page.base[a & page.mask] = v;
        return;
    }
    busWrite8(a, v);
}

template <class Bus>
void BasicSH2<Bus>::dataWrite16(uint32_t a, uint16_t v) {
    const DataPage page = writePage<2>(a);
    if (page.base) return put16(page.base + (a & page.mask), v);
    busWrite16(a, v);
}

template <class Bus>
void BasicSH2<Bus>::dataWrite32(uint32_t a, uint32_t v) {
    const DataPage page = writePage<4>(a);
    if (page.base) return put32(page.base + (a & page.mask), v);
    busWrite32(a, v);
}

template <class Bus>
void BasicSH2<Bus>::busWrite8(uint32_t a, uint8_t v) {
    if (writeTraceEnd >= 1) [[unlikely]]
        traceWrite(a, v, 1);
    if (a >= 0x40000000) return writeHigh(a, v, 1);
    bus->write8(a, v);
}

template <class Bus>
void BasicSH2<Bus>::busWrite16(uint32_t a, uint16_t v) {
    if (writeTraceEnd >= 1) [[unlikely]]
        traceWrite(a, v, 2);
    if (a >= 0x40000000) return writeHigh(a & ~1u, v, 2);
    bus->write16(a, v);
}

template <class Bus>
void BasicSH2<Bus>::busWrite32(uint32_t a, uint32_t v) {
    if (writeTraceEnd >= 1) [[unlikely]]
        traceWrite(a, v, 4);
    if (a >= 0x40000000) return writeHigh(a & ~3u, v, 4);
    bus->write32(a, v);
}

// The host's and the DMA controller's paths take the bus every time, so a write trace
// switched on between slices sees them.
template <class Bus>
uint8_t BasicSH2<Bus>::read8(uint32_t a) { return dataRead8(a); }
template <class Bus>
uint16_t BasicSH2<Bus>::read16(uint32_t a) { return dataRead16(a); }
template <class Bus>
uint32_t BasicSH2<Bus>::read32(uint32_t a) { return dataRead32(a); }
template <class Bus>
void BasicSH2<Bus>::write8(uint32_t a, uint8_t v) { busWrite8(a, v); }
template <class Bus>
void BasicSH2<Bus>::write16(uint32_t a, uint16_t v) { busWrite16(a, v); }
template <class Bus>
void BasicSH2<Bus>::write32(uint32_t a, uint32_t v) { busWrite32(a, v); }

template <class Bus>
uint16_t BasicSH2<Bus>::fetchSlow(uint32_t pcAddress) {
    // Plain memories come back with a base and mask, kept for the next fetches from
    // the same 16 MB area of the program counter.
    const uint8_t* base = nullptr;
    uint32_t mask = 0;
    uint16_t op = bus->fetchSlow(pcAddress, base, mask);
    if (base) {
        fetchKey = pcAddress & fetchBlock;
        fetchBase = base;
        fetchMask = mask;
        const uint32_t low = mask & ~fetchBlock;
        copyKey = pcAddress & ~(low | 1u);
        copyOutside = ~uint64_t(low);
        // The block's own bits of the mask, when the memory is larger than a block.
        copyBase = base + (fetchKey & mask);
    }
    return op;
}

template <class Bus>
uint32_t BasicSH2<Bus>::readHigh(uint32_t a, int size) {
    if (a < 0xFFFFFE00) return bus->readHigh(a, size);
    uint32_t v = readRegister(a, size);
    if (writeTraceEnd >= 1) [[unlikely]] {
        int64_t t = now();
        if (t >= writeTraceStart && t < writeTraceEnd) {
            uint32_t lane = size == 4 ? 0xFFFFFFFF : size == 2 ? ((a & 2) ? 0xFFFF : 0xFFFF0000) : (0xFF000000u >> (8 * (a & 3)));
            int shift = size == 4 ? 0 : size == 2 ? ((a & 2) ? 0 : 16) : 24 - 8 * int(a & 3);
            std::printf("%lld RD %08X %08X %08X pc %08X\n", (long long)t, a & ~3u, (v << shift) & lane, lane, pc);
        }
    }
    return v;
}

template <class Bus>
void BasicSH2<Bus>::writeHigh(uint32_t a, uint32_t v, int size) {
    if (a < 0xFFFFFE00) return bus->writeHigh(a, v, size);
    if (timeline) [[unlikely]] {
        uint32_t o = a & 0x1FF;
        if ((o >= 0x10 && o <= 0x1F) || (o >= 0x80 && o <= 0x8F)) {
            uint32_t lane = size == 4 ? 0xFFFFFFFF : size == 2 ? ((a & 2) ? 0xFFFF : 0xFFFF0000) : (0xFF000000u >> (8 * (a & 3)));
            int shift = size == 4 ? 0 : size == 2 ? ((a & 2) ? 0 : 16) : 24 - 8 * int(a & 3);
            std::printf("%lld %s %08X %08X %08X pc %08X\n", (long long)now(), o >= 0x80 ? "WDT" : "W", a & ~3u,
                        (v << shift) & lane, lane, pc);
        }
    }
    writeRegister(a, v, size);
}

template <class Bus>
void BasicSH2<Bus>::traceWrite(uint32_t a, uint32_t v, int size) {
    int64_t t = now();
    if (t < writeTraceStart || t >= writeTraceEnd) return;
    uint32_t shown = a < 0x40000000 ? (a & Bus::addressMask) : a;
    uint32_t lane = size == 4 ? 0xFFFFFFFF : size == 2 ? ((a & 2) ? 0xFFFF : 0xFFFF0000) : (0xFF000000u >> (8 * (a & 3)));
    int shift = size == 4 ? 0 : size == 2 ? ((a & 2) ? 0 : 16) : 24 - 8 * int(a & 3);
    std::printf("%lld WR %08X %08X %08X pc %08X\n", (long long)t, shown & ~3u, (v << shift) & lane, lane, pc);
}

template <class Bus>
void BasicSH2<Bus>::recordRing(uint16_t op) {
    ring[ringAt & 63] = {pc, op, r[0], r[15]};
    ++ringAt;
    int64_t t = now();
    if (t < ringFrom) return;
    if (breakCPU >= 0 && pc == breakPC && breakHits < breakCount && (bus ? bus->cpu : 0) == breakCPU)
        printBreak();
    if (!ringDone && ((pc & 1) || pc == ringPC || (ringPC == 0 && pc < 0x100000))) printRing("PC", pc);
}

template <class Bus>
void BasicSH2<Bus>::printRing(const char* reason, uint32_t at) {
    ringDone = true;
    std::printf("SH-2 (cpu %d) %s %08X at cycle %lld, vbr %08X sr %03X pr %08X; the last instructions (pc, opcode, "
                "r0, r15):\n",
                bus ? bus->cpu : 0, reason, at, (long long)now(), vbr, sr, pr);
    for (int i = 0; i < 64; ++i) {
        const RingEntry& e = ring[(ringAt + i) & 63];
        std::printf("  %08X %04X r0 %08X sp %08X\n", e.pc, e.opcode, e.r0, e.r15);
    }
}

// Prints the processor's state and goes on; the memory shown is read as the program
// would read it (through the cache below 0x40000000).
template <class Bus>
void BasicSH2<Bus>::printBreak() {
    ++breakHits;
    std::string line;
    auto add = [&](auto... args) {
        char buf[160];
        std::snprintf(buf, sizeof buf, args...);
        line += buf;
    };
    add("BREAK cpu %d pc %08X cycle %lld pr %08X sr %03X ccr %02X\n ", bus ? bus->cpu : 0, pc, (long long)now(), pr,
        sr, p.ccr);
    for (int i = 0; i < 16; ++i) add(" r%d=%08X", i, r[i]);
    add("\n  tier %02X ftcsr %02X frc %04X ocra %04X ocrb %04X tcr %02X tocr %02X wtcsr %02X ipra %04X iprb %04X "
        "vcrc %04X vcrd %04X",
        p.tier, p.ftcsr, p.frc, p.ocra, p.ocrb, p.frcTCR, p.tocr, p.wtcsr, p.ipra, p.iprb, p.vcrc, p.vcrd);
    if (breakMemOn && bus) {
        add("\n  mem %08X:", breakMem);
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t a = breakMem + 4 * i;
            uint32_t v = a < 0x40000000 ? bus->read32(a)
                         : a < 0xC0000000 ? bus->dmaRead(a & 0x07FFFFFF, 4)
                                          : bus->dmaRead(a, 4);
            add(" %08X", v);
        }
    }
    std::printf("%s\n", line.c_str());
}

// ---- Slice loop

template <class Bus>
void BasicSH2<Bus>::diagnose(uint16_t op) {
    if (instructionTraceEnd >= 1) {
        int64_t t = now();
        if (t < instructionTraceEnd) {
            if (dmaAny())
                std::printf("%lld I %08X %04X dma\n", (long long)t, pc, op);
            else
                std::printf("%lld I %08X %04X r0 %08X r3 %08X r4 %08X r13 %08X sr %03X\n", (long long)t, pc, op, r[0],
                            r[3], r[4], r[13], sr);
        }
    }
    if (ringOn) recordRing(op);
}


template <class Bus>
void BasicSH2<Bus>::step() {
    stepInline();
}

template <class Bus>
inline void BasicSH2<Bus>::stepInline() {
    uint16_t op = fetch(pc);
    if (traceOrRing) [[unlikely]]
        diagnose(op);
    if (delayPending) {
        pc = delay;
        delay = 0;
        delayPending = false;
    } else {
        pc += 2;
    }
    execute(op);
    if (testIRQ && !delayPending) {
        acceptIRQ();
        testIRQ = false;
    }
    icount -= 1;
}

template <class Bus>
void BasicSH2<Bus>::run(int cycles) {
    icount = runStart = cycles;
    checkPages();
    if (dmaAny()) return runWithDMA();
    if (traceOrRing) [[unlikely]]
        return runTraced();
    slotsInline = true;
    runFast();
    slotsInline = false;
}

// The loop of step() without the diagnostics, which are off for the whole run. The
// decoder's table and the kept code memory stay in registers (the memory changes only
// in fetchSlow); one test of the flags word after each instruction covers a pending
// interrupt test, a running DMA channel and a branch waiting for its slot.
template <class Bus>
void BasicSH2<Bus>::runFast() {
    const Handler* const table = decode;
    if (delayPending) [[unlikely]] {
        // The slot of a branch that ended the last slice.
        uint16_t op = fetch(pc);
        pc = delay;
        delay = 0;
        delayPending = false;
        table[op](*this, op);
        if (settle()) return;
    }
    // The program counter minus the kept copy's key is the offset into the copy when no
    // bit outside is set, so one subtraction and one test stand for the block compare
    // and the mask.
    uint64_t key = copyKey, outside = copyOutside;
    const uint8_t* base = copyBase;
    for (;;) {
        const uint32_t at = pc;
        uint32_t op;
        if (const uint64_t offset = uint64_t(at) - key; (offset & outside) == 0) [[likely]] {
            uint16_t raw;
            std::memcpy(&raw, base + offset, 2);
            op = __builtin_bswap32(raw) >> 16;
        } else {
            op = fetchSlow(at);
            key = copyKey;
            outside = copyOutside;
            base = copyBase;
        }
        pc = at + 2;
        table[op](*this, uint16_t(op));
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        // The flags test and the count on memory, two instructions each: the compilers
        // load, test, count and store in separate steps.
        static_assert(sizeof attentionWord == 4 && sizeof icount == 4);
        asm goto("cmpl $0, (%0)\n\t"
                 "jne %l[attend]\n\t"
                 "subl $1, 4(%0)\n\t"  // icount
                 "jle %l[done]"
                 :
                 : "r"(&attentionWord)
                 : "cc", "memory"
                 : attend, done);
        continue;
    attend:
        if (settle()) return;
        continue;
    done:
        return fold();
#else
        if (attentionWord) [[unlikely]] {
            if (settle()) return;
            continue;
        }
        if (--icount <= 0) [[unlikely]]
            return fold();
#endif
    }
}

// The end of an instruction that left something to attend to, as step() ends, and the
// slots of branches that wait for them; true when the run ends here.
template <class Bus>
bool BasicSH2<Bus>::settle() {
    for (;;) {
        // Byte tests: a word read over the flags just written by a branch would wait
        // for the store on the host.
        if (testIRQ && !delayPending) {
            acceptIRQ();
            testIRQ = false;
        }
        icount -= 1;
        if (dmaAny()) {
            fold();
            dmaClock = totalCycles;
            slotsInline = false;
            if (icount > 0) runWithDMA();
            return true;
        }
        if (icount <= 0) {
            fold();
            return true;
        }
        if (!delayPending) return false;
        uint16_t op = fetch(pc);
        pc = delay;
        delay = 0;
        delayPending = false;
        execute(op);
    }
}

// When the loop would go straight on to the slot (no diagnostics, no DMA, cycles left
// after this instruction's), the slot runs here with the program counter at the
// target, as the loop would run it; the loop then ends the slot's instruction. A
// branch in the slot does the same in turn (each such call is a jump on the host).
template <class Bus>
void BasicSH2<Bus>::delayedBranch(uint32_t target, int cycles) {
    // The branch's own cycles and the slot's counted in one store.
    const int left = icount - cycles;
    if (slotsInline && left > 1 && !dmaAny()) [[likely]] {
        icount = left - 1;
        const uint64_t offset = uint64_t(pc) - copyKey;
        if (offset & copyOutside) [[unlikely]]
            return slotFromBus(target);
        uint16_t op;
        std::memcpy(&op, copyBase + offset, 2);
        op = __builtin_bswap16(op);
        pc = target;
        return decode[op](*this, op);
    }
    icount = left;
    delay = target;
    delayPending = true;
}

// The inline slot of a delayed branch when it is not in the kept copy of the code memory.
template <class Bus>
void BasicSH2<Bus>::slotFromBus(uint32_t target) {
    uint16_t op = fetchSlow(pc);
    pc = target;
    execute(op);
}

template <class Bus>
void BasicSH2<Bus>::runTraced() {
    for (;;) {
        step();
        if (dmaAny()) [[unlikely]] {
            fold();
            dmaClock = totalCycles;
            if (icount > 0) return runWithDMA();
            return;
        }
        if (icount <= 0) {
            fold();
            return;
        }
    }
}

template <class Bus>
void BasicSH2<Bus>::runWithDMA() {
    do {
        stepInline();
        // Most instructions end before the next unit is due (one every two cycles): the
        // channels are stepped only when one's is, as stepDMA would find.
        const int64_t t = now();
        if (dmaNext[0] <= t || dmaNext[1] <= t) stepDMA(t);
    } while (icount >= 1);
    fold();
}

template <class Bus>
void BasicSH2<Bus>::acceptIRQ() {
    if (pendingNMI) {
        pendingNMI = false;
        exception(16);
        return;
    }
    int level = pendingIRQ ? 31 - __builtin_clz(uint32_t(pendingIRQ)) : -1;
    if (internalIRQLevel > level) level = internalIRQLevel;
    if (level >= 0) exception(level);
}

template <class Bus>
void BasicSH2<Bus>::checkPendingIRQ() { acceptIRQ(); }

template <class Bus>
void BasicSH2<Bus>::setIRQ(int level, bool on) {
    if (level == 16) {
        if (on == nmiLine) return;
        nmiLine = on;
        if (!on) return;
        pendingNMI = true;
    } else {
        if (level < 0 || level > 15) return;
        bool set = (pendingIRQ >> level) & 1;
        if (set == on) return;
        if (!on) {
            pendingIRQ &= ~(1 << level);
            return;
        }
        pendingIRQ |= 1 << level;
    }
    if (delayPending) testIRQ = true;
    else checkPendingIRQ();
}

template <class Bus>
void BasicSH2<Bus>::exception(int level) {
    int vector;
    if (level != 16) {
        if (level <= int((sr >> 4) & 15)) return;
        if (level == internalIRQLevel) {
            vector = internalIRQVector;
            internalIRQLevel = -1;
        } else {
            vector = bus->externalVector(level);
        }
    } else {
        vector = 11;
    }
    if (!altTimingOn && sleepMode == 1) {
        pc += 2;
        sleepMode = 0;
    }
    ++vectorsTaken[vector & 127];
    r[15] -= 4;
    write32(r[15], sr);
    r[15] -= 4;
    write32(r[15], pc);
    sr = (sr & ~0xF0u) | uint32_t(level == 16 ? 15 : level) << 4;
    pc = read32(vbr + uint32_t(vector) * 4) & Bus::addressMask;
    if (altTimingOn && sleepMode == 1) sleepMode = 2;
}

template <class Bus>
void BasicSH2<Bus>::illegal() {
    if (ringOn && !ringDone) [[unlikely]]
        printRing("illegal instruction at", pc - 2);
    r[15] -= 4;
    write32(r[15], sr);
    r[15] -= 4;
    write32(r[15], pc - 2);
    pc = read32(vbr + 16) & Bus::addressMask;
    icount -= 5;
}

template <class Bus>
void BasicSH2<Bus>::sleep() {
    ++sleeps;
    if (sleepMode == 2) {
        icount -= 2;
        sleepMode = 0;
        return;
    }
    pc -= 2;
    icount -= 2;
    if (sleepMode == 0) sleepMode = 1;
}

// ---- Instructions

#define RN r[(op >> 8) & 15]
#define RM r[(op >> 4) & 15]

template <class Bus>
void BasicSH2<Bus>::op1(uint16_t op) {
    ea = RN + (op & 15) * 4;
    return dataWrite32(ea, RM);
}

template <class Bus>
void BasicSH2<Bus>::op2Memory(uint16_t op) {
    switch (op & 15) {
    case 0x0: ea = RN; return dataWrite8(ea, uint8_t(RM));
    case 0x1: ea = RN; return dataWrite16(ea, uint16_t(RM));
    case 0x2: ea = RN; return dataWrite32(ea, RM);
    case 0x3: return illegal();
    case 0x4: {
        uint32_t v = RM;
        RN -= 1;
        return dataWrite8(RN, uint8_t(v));
    }
    case 0x5: {
        uint32_t v = RM;
        RN -= 2;
        return dataWrite16(RN, uint16_t(v));
    }
    case 0x6: {
        uint32_t v = RM;
        RN -= 4;
        return dataWrite32(RN, v);
    }
    case 0x7: {
        uint32_t q = RN >> 31, m = RM >> 31;
        sr = (sr & ~0x301u) | q << 8 | m << 9 | (q ^ m);
        return;
    }
    case 0x8: sr = (sr & ~1u) | ((RN & RM) == 0); return;
    case 0x9: RN &= RM; return;
    case 0xA: RN ^= RM; return;
    case 0xB: RN |= RM; return;
    case 0xC: {
        uint32_t x = RN ^ RM;
        bool t = !(x & 0xFF000000) || !(x & 0xFF0000) || !(x & 0xFF00) || !(x & 0xFF);
        sr = (sr & ~1u) | t;
        return;
    }
    case 0xD: RN = (RM << 16) | (RN >> 16); return;
    case 0xE: macl = (RN & 0xFFFF) * (RM & 0xFFFF); return;
    case 0xF: macl = uint32_t(sext16(RN) * sext16(RM)); return;
    }
    return;
}

template <class Bus>
void BasicSH2<Bus>::op3(uint16_t op) {
    uint32_t& n = RN;
    uint32_t m = RM;
    switch (op & 15) {
    case 0x0: sr = (sr & ~1u) | (n == m); return;
    case 0x2: sr = (sr & ~1u) | (n >= m); return;
    case 0x3: sr = (sr & ~1u) | (int32_t(n) >= int32_t(m)); return;
    case 0x4: return div1((op >> 4) & 15, (op >> 8) & 15);
    case 0x5: {
        uint64_t x = uint64_t(n) * m;
        mach = uint32_t(x >> 32);
        macl = uint32_t(x);
        icount -= 1;
        return;
    }
    case 0x6: sr = (sr & ~1u) | (n > m); return;
    case 0x7: sr = (sr & ~1u) | (int32_t(n) > int32_t(m)); return;
    case 0x8: n -= m; return;
    case 0xA: {
        uint32_t t = sr & 1;
        uint32_t tmp = n - m;
        bool b1 = n < m;
        uint32_t res = tmp - t;
        bool b2 = tmp < t;
        n = res;
        sr = (sr & ~1u) | (b1 || b2);
        return;
    }
    case 0xB: {
        uint32_t res = n - m;
        bool v = ((n ^ m) & (n ^ res)) >> 31;
        n = res;
        sr = (sr & ~1u) | v;
        return;
    }
    case 0xC: n += m; return;
    case 0xD: {
        int64_t x = int64_t(int32_t(n)) * int32_t(m);
        mach = uint32_t(uint64_t(x) >> 32);
        macl = uint32_t(x);
        icount -= 1;
        return;
    }
    case 0xE: {
        uint32_t t = sr & 1;
        uint32_t tmp = n + m;
        bool c1 = tmp < n;
        uint32_t res = tmp + t;
        bool c2 = res < tmp;
        n = res;
        sr = (sr & ~1u) | (c1 || c2);
        return;
    }
    case 0xF: {
        uint32_t res = n + m;
        bool v = (~(n ^ m) & (n ^ res)) >> 31;
        n = res;
        sr = (sr & ~1u) | v;
        return;
    }
    default: return illegal();
    }
}

template <class Bus>
void BasicSH2<Bus>::op5(uint16_t op) {
    ea = RM + (op & 15) * 4;
    return load<4>(RN, ea);
}

template <class Bus>
void BasicSH2<Bus>::op6Memory(uint16_t op) {
    int n = (op >> 8) & 15, m = (op >> 4) & 15;
    switch (op & 15) {
    case 0x0: ea = r[m]; return load<1>(r[n], ea);
    case 0x1: ea = r[m]; return load<2>(r[n], ea);
    case 0x2: ea = r[m]; return load<4>(r[n], ea);
    case 0x3: r[n] = r[m]; return;
    case 0x4: {
        uint32_t v = uint32_t(sext8(dataRead8(r[m])));
        if (n != m) r[m] += 1;
        r[n] = v;
        return;
    }
    case 0x5: {
        uint32_t v = uint32_t(sext16(dataRead16(r[m])));
        if (n != m) r[m] += 2;
        r[n] = v;
        return;
    }
    case 0x6: {
        uint32_t v = dataRead32(r[m]);
        if (n != m) r[m] += 4;
        r[n] = v;
        return;
    }
    case 0x7: r[n] = ~r[m]; return;
    case 0x8: r[n] = (r[m] & 0xFFFF0000) | (r[m] & 0xFF) << 8 | (r[m] >> 8 & 0xFF); return;
    case 0x9: r[n] = r[m] << 16 | r[m] >> 16; return;
    case 0xA: {
        uint32_t t = sr & 1;
        uint32_t v = r[m];
        r[n] = 0 - v - t;
        sr = (sr & ~1u) | (v != 0 || t);
        return;
    }
    case 0xB: r[n] = 0 - r[m]; return;
    case 0xC: r[n] = r[m] & 0xFF; return;
    case 0xD: r[n] = r[m] & 0xFFFF; return;
    case 0xE: r[n] = uint32_t(sext8(r[m])); return;
    case 0xF: r[n] = uint32_t(sext16(r[m])); return;
    }
    return;
}

template <class Bus>
void BasicSH2<Bus>::op9(uint16_t op) {
    ea = pc + 2 + (op & 0xFF) * 2;
    return load<2>(RN, ea);
}

template <class Bus>
void BasicSH2<Bus>::opA(uint16_t op) {
    int32_t d = int32_t(uint32_t(op & 0xFFF) << 20) >> 20;
    ea = pc + 2 + uint32_t(d * 2);
    return delayedBranch(ea, 1);
}

template <class Bus>
void BasicSH2<Bus>::opB(uint16_t op) {
    int32_t d = int32_t(uint32_t(op & 0xFFF) << 20) >> 20;
    pr = pc + 2;
    ea = pc + 2 + uint32_t(d * 2);
    return delayedBranch(ea, 1);
}

template <class Bus>
void BasicSH2<Bus>::opD(uint16_t op) {
    ea = ((pc + 2) & ~3u) + (op & 0xFF) * 4;
    return load<4>(RN, ea);
}

template <class Bus>
void BasicSH2<Bus>::op7(uint16_t op) { RN += uint32_t(sext8(op)); }

template <class Bus>
void BasicSH2<Bus>::opE(uint16_t op) { RN = uint32_t(sext8(op)); }

template <class Bus>
void BasicSH2<Bus>::opF(uint16_t) { illegal(); }

template <class Bus>
void BasicSH2<Bus>::op8(uint16_t op) {
    unsigned sub = (op >> 8) & 15;
    if (sub == 0x9 || sub == 0xB) {
        if ((sr & 1) != (sub == 0x9 ? 1u : 0u)) return;
        int8_t d = int8_t(op);
        ea = pc + 2 + uint32_t(d * 2);
        // A branch back over one to four instructions may close a poll loop.
        if (d <= -3 && d >= -6 && !pollRefused(pc - 2)) [[unlikely]]
            skipPollLoop(ea, pc - 2);
        pc = ea;
        icount -= 2;
        return;
    }
    if (sub == 0xD || sub == 0xF) {
        if ((sr & 1) != (sub == 0xD ? 1u : 0u)) return;
        ea = pc + 2 + uint32_t(sext8(op) * 2);
        return delayedBranch(ea, 1);
    }
    if (sub == 0x8) {
        sr = (sr & ~1u) | (r[0] == uint32_t(sext8(op)));
        return;
    }
    return op8Memory(op);
}

// A short loop that only reads memory nothing else can change during this slice, and
// tests what it read, comes back to the very same state each time round: it would go
// on until the slice ends, so the whole rounds left are counted off at once. Only a
// bus that says which reads are quiet takes part. Called from a taken BT/BF at `at`
// back to `top`, before its own cycles are counted.
template <class Bus>
void BasicSH2<Bus>::skipPollLoop(uint32_t top, uint32_t at) {
    if constexpr (requires(Bus& b, uint32_t a) {
                      { b.quietRead(a) } -> std::convertible_to<bool>;
                  }) {
        if (traceOrRing || testIRQ || writeTraceEnd >= 1) return;
        // The loop's code must come from a plain memory, so fetching it is harmless.
        if ((top & fetchBlock) != fetchKey || (at & fetchBlock) != fetchKey) return;
        int64_t span = 0;  // with DMA running: the cycles the rounds must end within
        if (dmaAny()) {
            span = dmaQuietSpan(top, at);
            // Too short for a round to be counted off (countOffRounds): a round is at
            // least one instruction and the branch.
            if (span < 3 + 2 * 4) return;
        }
        uint32_t t = sr & 1;
        // The loads go through their own data paths (quiet addresses lie below the high areas).
        PollSeen& seen = pollSeen;
        // The registers compared as one sum of differences (no call to compare memory),
        // through plain pointers: a subscript of a std::array is a call of its own under
        // the sanitizers, and this runs on every round not counted off.
        auto sameRegisters = [&] {
            const uint32_t *now = r.data(), *then = seen.regs.data();
            uint32_t differ = 0;
            for (size_t i = 0; i < 16; ++i) differ |= now[i] ^ then[i];
            return differ == 0;
        };
        if (at == seen.at && top == seen.top && t == seen.t && sameRegisters()) {
            // The same code reading the same values from the same registers: the same
            // round as last time (quiet reads have no side effect, so reading them again
            // below, should anything differ, changes nothing). Beside a transfer only
            // the channel control registers are quiet.
            bool same = true;
            for (uint32_t a = top, i = 0; same && a != at; a += 2, ++i) same = fetch(a) == seen.code[i];
            for (int i = 0; same && i < seen.reads; ++i)
                same = (span == 0 || isCHCR(seen.address[i])) && pollRead(seen.address[i], seen.size[i]) == seen.value[i];
            if (same) return countOffRounds(seen.cycles, span);
        }
        // A delay loop: DT Rn, perhaps with NOPs, closed by BF. Each round only counts Rn
        // down, and the branch is taken until Rn reaches 0 (it is not 0 now, the branch
        // being taken), so all rounds before the last are counted off that may be.
        if ((fetch(at) & 0xFF00) == 0x8B00) {
            int counter = -1, body = 0;
            for (uint32_t a = top; a != at; a += 2, ++body) {
                const uint16_t op = fetch(a);
                if ((op & 0xF0FF) == 0x4010 && counter < 0) counter = (op >> 8) & 15;
                else if (op != 0x0009) { counter = -1; break; }
            }
            if (counter >= 0) {
                const int cycles = 3 + body;
                int64_t rounds = std::min<int64_t>((icount - 1) / cycles, int64_t(r[counter]) - 1);
                if (span > 0) rounds = std::min<int64_t>(rounds, (span - 3) / cycles - 1);
                if (rounds > 0) {
                    r[counter] -= uint32_t(rounds);
                    icount -= int(rounds) * cycles;
                }
                return;
            }
        }
        return analysePollLoop(top, at, span);
    }
}

// The rest of skipPollLoop, a function of its own so that a poll found again saves no
// registers and a delay loop is counted off there: the loop's instructions walked once.
template <class Bus>
void BasicSH2<Bus>::analysePollLoop(uint32_t top, uint32_t at, int64_t span) {
    if constexpr (requires(Bus& b, uint32_t a) {
                      { b.quietRead(a) } -> std::convertible_to<bool>;
                  }) {
        uint32_t t = sr & 1;
        PollSeen& seen = pollSeen;
        std::array<uint32_t, 16> x = r;
        int cycles = 3;  // the branch taken
        int reads = 0;
        std::array<uint16_t, 4> code{};
        auto read = [&](uint32_t a, int size) -> uint32_t {
            const uint32_t v = pollRead(a, size);
            if (reads < 4) {
                seen.address[reads] = a;
                seen.size[reads] = uint8_t(size);
                seen.value[reads] = v;
            }
            ++reads;
            return v;
        };
        seen.at = 1;  // filled in again only when this round passes
        // A read of a register's value that has side effects, or an instruction outside
        // the list, refuses the loop until the branch or that value changes.
        // Beside a transfer only the channel control registers are quiet, and the loop
        // is not refused for good: it may be counted off once the transfer ends.
        auto quiet = [&](int m, uint32_t disp = 0) {
            const uint32_t a = x[m] + disp;
            if (isCHCR(a)) return true;
            if (span > 0) return false;
            if (a < 0x40000000 && bus->quietRead(a)) return true;
            pollRefusedAt = at;
            pollRefusedReg = uint8_t(m);
            pollRefusedValue = x[m];
            return false;
        };
        for (uint32_t a = top; a != at; a += 2, ++cycles) {
            uint16_t op = fetch(a);
            code[(a - top) / 2] = op;
            int n = (op >> 8) & 15, m = (op >> 4) & 15;
            switch (op & 0xF00F) {
            case 0x6000: if (!quiet(m)) return; x[n] = uint32_t(sext8(uint8_t(read(x[m], 1)))); continue;
            case 0x6001: if (!quiet(m)) return; x[n] = uint32_t(sext16(uint16_t(read(x[m], 2)))); continue;
            case 0x6002: if (!quiet(m)) return; x[n] = read(x[m], 4); continue;
            case 0x6003: x[n] = x[m]; continue;
            case 0x600C: x[n] = x[m] & 0xFF; continue;
            case 0x600D: x[n] = x[m] & 0xFFFF; continue;
            case 0x3000: t = x[n] == x[m]; continue;
            case 0x3002: t = x[n] >= x[m]; continue;
            case 0x3003: t = int32_t(x[n]) >= int32_t(x[m]); continue;
            case 0x3006: t = x[n] > x[m]; continue;
            case 0x3007: t = int32_t(x[n]) > int32_t(x[m]); continue;
            case 0x2008: t = (x[n] & x[m]) == 0; continue;
            default: break;
            }
            if ((op & 0xF000) == 0x5000) {
                uint32_t disp = (op & 15) * 4u;
                if (!quiet(m, disp)) return;
                x[n] = read(x[m] + disp, 4);
                continue;
            }
            switch (op & 0xFF00) {
            case 0x8400: {
                uint32_t disp = op & 15u;
                if (!quiet(m, disp)) return;
                x[0] = uint32_t(sext8(uint8_t(read(x[m] + disp, 1))));
                continue;
            }
            case 0x8500: {
                uint32_t disp = (op & 15) * 2u;
                if (!quiet(m, disp)) return;
                x[0] = uint32_t(sext16(uint16_t(read(x[m] + disp, 2))));
                continue;
            }
            case 0x8800: t = x[0] == uint32_t(sext8(op)); continue;
            case 0xC800: t = (x[0] & (op & 0xFF)) == 0; continue;
            case 0xC900: x[0] &= op & 0xFF; continue;
            default: break;
            }
            if ((op & 0xF0FF) == 0x4011) t = int32_t(x[n]) >= 0;
            else if ((op & 0xF0FF) == 0x4015) t = int32_t(x[n]) > 0;
            else {
                pollRefusedAt = at;
                pollRefusedReg = 16;
                return;
            }
        }
        // The same registers and T again (so the branch is taken again): every further
        // round is this one.
        if (t != (sr & 1) || x != r) return;
        if (reads <= 4) {
            seen.at = at;
            seen.top = top;
            seen.t = t;
            seen.cycles = cycles;
            seen.reads = reads;
            seen.regs = r;
            seen.code = code;
        }
        countOffRounds(cycles, span);
    }
}

// The handler of one opcode shape: the bits that choose the instruction within its
// group are constants here, so the group's decoder folds down to that one case.
template <class Bus>
template <unsigned Group, unsigned Sub>
void BasicSH2<Bus>::fixedOp(BasicSH2& c, uint16_t op) {
    if constexpr (Group == 0x0) c.op0000Memory(uint16_t((op & 0xFFC0) | Sub));
    else if constexpr (Group == 0x1) c.op1(uint16_t((op & 0xF00F) | Sub << 4));
    else if constexpr (Group == 0x2) c.op2Memory(uint16_t((op & 0xFFF0) | Sub));
    else if constexpr (Group == 0x3) c.op3(uint16_t((op & 0xFFF0) | Sub));
    else if constexpr (Group == 0x4) c.op0100Memory(uint16_t((op & 0xFFC0) | Sub));
    else if constexpr (Group == 0x5) c.op5(uint16_t((op & 0xF00F) | Sub << 4));
    else if constexpr (Group == 0x6) c.op6Memory(uint16_t((op & 0xFFF0) | Sub));
    else if constexpr (Group == 0x7) c.op7(uint16_t((op & 0xF0FF) | Sub << 8));
    else if constexpr (Group == 0x8) c.op8(uint16_t((op & 0xF0FF) | Sub << 8));
    else if constexpr (Group == 0x9) c.op9(uint16_t((op & 0xF0FF) | Sub << 8));
    else if constexpr (Group == 0xA) c.opA(op);
    else if constexpr (Group == 0xB) c.opB(op);
    else if constexpr (Group == 0xC) c.op1100(uint16_t((op & 0xF0FF) | Sub << 8));
    else if constexpr (Group == 0xD) c.opD(uint16_t((op & 0xF0FF) | Sub << 8));
    else if constexpr (Group == 0xE) c.opE(uint16_t((op & 0xF0FF) | Sub << 8));
    else c.opF(op);
}

// Groups 0 and 4 choose by the low six bits, 2, 3 and 6 by the low four, 8 and C by
// bits 8-11. The common moves with a displacement (1 and 5) have a handler for each
// pair of registers, and the moves and adds of a constant (7, 9, D, E) one for each
// register, so they decode no register number; the others are one instruction each.
template <class Bus>
auto BasicSH2<Bus>::decodeTable() -> const Handler* {
    static const std::array<Handler, 65536> table = [] {
        constexpr auto g0 = groupHandlers<0x0>(std::make_index_sequence<64>());
        constexpr auto g2 = groupHandlers<0x2>(std::make_index_sequence<16>());
        constexpr auto g3 = groupHandlers<0x3>(std::make_index_sequence<16>());
        constexpr auto g4 = groupHandlers<0x4>(std::make_index_sequence<64>());
        constexpr auto g6 = groupHandlers<0x6>(std::make_index_sequence<16>());
        constexpr auto g8 = groupHandlers<0x8>(std::make_index_sequence<16>());
        constexpr auto gC = groupHandlers<0xC>(std::make_index_sequence<16>());
        constexpr auto g1 = groupHandlers<0x1>(std::make_index_sequence<256>());
        constexpr auto g5 = groupHandlers<0x5>(std::make_index_sequence<256>());
        constexpr auto g7 = groupHandlers<0x7>(std::make_index_sequence<16>());
        constexpr auto g9 = groupHandlers<0x9>(std::make_index_sequence<16>());
        constexpr auto gD = groupHandlers<0xD>(std::make_index_sequence<16>());
        constexpr auto gE = groupHandlers<0xE>(std::make_index_sequence<16>());
        constexpr Handler single[16] = {nullptr,          nullptr,          nullptr,          nullptr,
                                        nullptr,          nullptr,          nullptr,          nullptr,
                                        nullptr,          nullptr,          &fixedOp<0xA, 0>, &fixedOp<0xB, 0>,
                                        nullptr,          nullptr,          nullptr,          &fixedOp<0xF, 0>};
        std::array<Handler, 65536> t{};
        for (unsigned op = 0; op < 65536; ++op) {
            switch (op >> 12) {
            case 0x0: t[op] = g0[op & 0x3F]; break;
            case 0x2: t[op] = g2[op & 15]; break;
            case 0x3: t[op] = g3[op & 15]; break;
            case 0x4: t[op] = g4[op & 0x3F]; break;
            case 0x6: t[op] = g6[op & 15]; break;
            case 0x8: t[op] = g8[(op >> 8) & 15]; break;
            case 0xC: t[op] = gC[(op >> 8) & 15]; break;
            case 0x1: t[op] = g1[(op >> 4) & 0xFF]; break;
            case 0x5: t[op] = g5[(op >> 4) & 0xFF]; break;
            case 0x7: t[op] = g7[(op >> 8) & 15]; break;
            case 0x9: t[op] = g9[(op >> 8) & 15]; break;
            case 0xD: t[op] = gD[(op >> 8) & 15]; break;
            case 0xE: t[op] = gE[(op >> 8) & 15]; break;
            default: t[op] = single[op >> 12]; break;
            }
        }
        return t;
    }();
    return table.data();
}

template <class Bus>
void BasicSH2<Bus>::op0000Memory(uint16_t op) {
    int n = (op >> 8) & 15, m = (op >> 4) & 15;
    switch (op & 0x3F) {
    case 0x02: r[n] = sr; return;
    case 0x12: r[n] = gbr; return;
    case 0x22: r[n] = vbr; return;
    case 0x03:
        pr = pc + 2;
        return delayedBranch(pc + 2 + r[n], 1);
    case 0x23:
        return delayedBranch(pc + 2 + r[n], 1);
    case 0x04: case 0x14: case 0x24: case 0x34: ea = r[0] + r[n]; return dataWrite8(ea, uint8_t(r[m]));
    case 0x05: case 0x15: case 0x25: case 0x35: ea = r[0] + r[n]; return dataWrite16(ea, uint16_t(r[m]));
    case 0x06: case 0x16: case 0x26: case 0x36: ea = r[0] + r[n]; return dataWrite32(ea, r[m]);
    case 0x07: case 0x17: case 0x27: case 0x37:
        macl = r[n] * r[m];
        icount -= 1;
        return;
    case 0x08: sr &= ~1u; return;
    case 0x18: sr |= 1; return;
    case 0x28: mach = macl = 0; return;
    case 0x09: return;
    case 0x19: sr &= ~0x301u; return;
    case 0x29: r[n] = sr & 1; return;
    case 0x0A: r[n] = mach; return;
    case 0x1A: r[n] = macl; return;
    case 0x2A: r[n] = pr; return;
    case 0x0B:
        ea = pr;
        return delayedBranch(pr, 1);
    case 0x1B: return sleep();
    case 0x2B: {
        ea = r[15];
        uint32_t target = dataRead32(r[15]);
        r[15] += 4;
        ea = r[15];
        sr = dataRead32(r[15]) & 0x3F3;
        r[15] += 4;
        testIRQ = true;
        return delayedBranch(target, 3);
    }
    case 0x0C: case 0x1C: case 0x2C: case 0x3C: ea = r[0] + r[m]; r[n] = uint32_t(sext8(dataRead8(ea))); return;
    case 0x0D: case 0x1D: case 0x2D: case 0x3D: ea = r[0] + r[m]; r[n] = uint32_t(sext16(dataRead16(ea))); return;
    case 0x0E: case 0x1E: case 0x2E: case 0x3E: ea = r[0] + r[m]; r[n] = dataRead32(ea); return;
    case 0x0F: case 0x1F: case 0x2F: case 0x3F: return macL(m, n);
    default: return illegal();
    }
}

template <class Bus>
void BasicSH2<Bus>::op0100Memory(uint16_t op) {
    int n = (op >> 8) & 15, m = (op >> 4) & 15;
    uint32_t& rn = r[n];
    switch (op & 0x3F) {
    case 0x00: case 0x20: sr = (sr & ~1u) | rn >> 31; rn <<= 1; return;
    case 0x01: sr = (sr & ~1u) | (rn & 1); rn >>= 1; return;
    case 0x21: sr = (sr & ~1u) | (rn & 1); rn = uint32_t(int32_t(rn) >> 1); return;
    case 0x04: sr = (sr & ~1u) | rn >> 31; rn = rn << 1 | rn >> 31; return;
    case 0x05: sr = (sr & ~1u) | (rn & 1); rn = rn >> 1 | rn << 31; return;
    case 0x24: {
        uint32_t t = sr & 1;
        sr = (sr & ~1u) | rn >> 31;
        rn = rn << 1 | t;
        return;
    }
    case 0x25: {
        uint32_t t = sr & 1;
        sr = (sr & ~1u) | (rn & 1);
        rn = t << 31 | rn >> 1;
        return;
    }
    case 0x08: rn <<= 2; return;
    case 0x18: rn <<= 8; return;
    case 0x28: rn <<= 16; return;
    case 0x09: rn >>= 2; return;
    case 0x19: rn >>= 8; return;
    case 0x29: rn >>= 16; return;
    case 0x10: rn -= 1; sr = (sr & ~1u) | (rn == 0); return;
    case 0x11: sr = (sr & ~1u) | (int32_t(rn) >= 0); return;
    case 0x15: sr = (sr & ~1u) | (int32_t(rn) > 0); return;
    case 0x02: rn -= 4; ea = rn; return dataWrite32(rn, mach);
    case 0x12: rn -= 4; ea = rn; return dataWrite32(rn, macl);
    case 0x22: rn -= 4; ea = rn; return dataWrite32(rn, pr);
    case 0x03: rn -= 4; ea = rn; icount -= 1; return dataWrite32(rn, sr);
    case 0x13: rn -= 4; ea = rn; icount -= 1; return dataWrite32(rn, gbr);
    case 0x23: rn -= 4; ea = rn; icount -= 1; return dataWrite32(rn, vbr);
    // The 4m.. forms: the source register sits in bits 11-8.
    case 0x06: ea = rn; mach = dataRead32(rn); rn += 4; return;
    case 0x16: ea = rn; macl = dataRead32(rn); rn += 4; return;
    case 0x26: ea = rn; pr = dataRead32(rn); rn += 4; return;
    case 0x07:
        ea = rn;
        sr = dataRead32(rn) & 0x3F3;
        rn += 4;
        testIRQ = true;
        icount -= 2;
        return;
    case 0x17: ea = rn; gbr = dataRead32(rn); rn += 4; icount -= 2; return;
    case 0x27: ea = rn; vbr = dataRead32(rn); rn += 4; icount -= 2; return;
    case 0x0A: mach = rn; return;
    case 0x1A: macl = rn; return;
    case 0x2A: pr = rn; return;
    case 0x0E: sr = rn & 0x3F3; testIRQ = true; return;
    case 0x1E: gbr = rn; return;
    case 0x2E: vbr = rn; return;
    case 0x0B:
        pr = pc + 2;
        ea = rn;
        return delayedBranch(rn, 1);
    case 0x2B:
        ea = rn;
        return delayedBranch(rn, altTimingOn ? 0 : 1);
    case 0x1B: {
        ea = rn;
        uint8_t b = dataRead8(ea);
        sr = (sr & ~1u) | (b == 0);
        dataWrite8(ea, b | 0x80);
        icount -= 3;
        return;
    }
    case 0x0F: case 0x1F: case 0x2F: case 0x3F: return macW(m, n);
    default: return illegal();
    }
}

template <class Bus>
void BasicSH2<Bus>::op8Memory(uint16_t op) {
    int n = (op >> 4) & 15;
    uint32_t d4 = op & 15;
    switch ((op >> 8) & 15) {
    case 0x0: ea = r[n] + d4; return dataWrite8(ea, uint8_t(r[0]));
    case 0x1: ea = r[n] + d4 * 2; return dataWrite16(ea, uint16_t(r[0]));
    case 0x4: ea = r[n] + d4; r[0] = uint32_t(sext8(dataRead8(ea))); return;
    case 0x5: ea = r[n] + d4 * 2; r[0] = uint32_t(sext16(dataRead16(ea))); return;
    case 0x8: sr = (sr & ~1u) | (r[0] == uint32_t(sext8(op))); return;
    case 0x9:
    case 0xB: {
        bool take = (sr & 1) == (((op >> 8) & 15) == 0x9 ? 1u : 0u);
        if (!take) return;
        ea = pc + 2 + uint32_t(sext8(op) * 2);
        pc = ea;
        icount -= 2;
        return;
    }
    case 0xD:
    case 0xF: {
        bool take = (sr & 1) == (((op >> 8) & 15) == 0xD ? 1u : 0u);
        if (!take) return;
        ea = pc + 2 + uint32_t(sext8(op) * 2);
        branch(ea);
        icount -= 1;
        return;
    }
    default: return illegal();
    }
}

template <class Bus>
void BasicSH2<Bus>::op1100(uint16_t op) {
    uint32_t i = op & 0xFF;
    switch ((op >> 8) & 15) {
    case 0x0: ea = gbr + i; return dataWrite8(ea, uint8_t(r[0]));
    case 0x1: ea = gbr + i * 2; return dataWrite16(ea, uint16_t(r[0]));
    case 0x2: ea = gbr + i * 4; return dataWrite32(ea, r[0]);
    case 0x3:
        ea = vbr + i * 4;
        r[15] -= 4;
        dataWrite32(r[15], sr);
        r[15] -= 4;
        dataWrite32(r[15], pc);
        pc = dataRead32(ea);
        icount -= 7;
        return;
    case 0x4: ea = gbr + i; r[0] = uint32_t(sext8(dataRead8(ea))); return;
    case 0x5: ea = gbr + i * 2; r[0] = uint32_t(sext16(dataRead16(ea))); return;
    case 0x6: ea = gbr + i * 4; r[0] = dataRead32(ea); return;
    case 0x7: r[0] = ((pc + 2) & ~3u) + i * 4; ea = r[0]; return;
    case 0x8: sr = (sr & ~1u) | ((r[0] & i) == 0); return;
    case 0x9: r[0] &= i; return;
    case 0xA: r[0] ^= i; return;
    case 0xB:
        r[0] |= i;
        if (altTimingOn) icount -= 2;
        return;
    case 0xC: ea = gbr + r[0]; sr = (sr & ~1u) | ((dataRead8(ea) & i) == 0); icount -= 2; return;
    case 0xD: ea = gbr + r[0]; dataWrite8(ea, dataRead8(ea) & i); icount -= 2; return;
    case 0xE: ea = gbr + r[0]; dataWrite8(ea, dataRead8(ea) ^ i); icount -= 2; return;
    case 0xF:
        ea = gbr + r[0];
        dataWrite8(ea, dataRead8(ea) | i);
        if (!altTimingOn) icount -= 2;
        return;
    }
}

#undef RN
#undef RM

template <class Bus>
void BasicSH2<Bus>::macL(int m, int n) {
    int32_t a = int32_t(dataRead32(r[n]));
    r[n] += 4;
    int32_t b = int32_t(dataRead32(r[m]));
    r[m] += 4;
    int64_t p = int64_t(a) * b;
    uint64_t acc = uint64_t(mach) << 32 | macl;
    if (!(sr & 2)) {
        acc += uint64_t(p);
        mach = uint32_t(acc >> 32);
        macl = uint32_t(acc);
    } else if (!altTimingOn) {
        // The sum of a 64-bit accumulator and a product near 2^62 needs more than 64 bits.
        __int128 s = __int128(int64_t(acc)) + p;
        constexpr int64_t lo = -(int64_t(1) << 47), hi = (int64_t(1) << 47) - 1;
        uint64_t out;
        if (s < lo || s > hi) out = (a ^ b) < 0 ? 0xFFFF800000000000ull : 0x00007FFFFFFFFFFFull;
        else out = uint64_t(s);
        mach = uint32_t(out >> 32);
        macl = uint32_t(out);
    } else {
        uint64_t lo64 = uint64_t(macl) + (uint64_t(p) & 0xFFFFFFFF);
        uint32_t lo = uint32_t(lo64);
        uint32_t c = uint32_t(lo64 >> 32);
        int32_t h = int32_t((mach & 0xFFFF) + uint32_t(uint64_t(p) >> 32) + c);
        if (h < -0x8000) {
            mach = 0x8000;
            macl = 0;
        } else if (h >= 1) {
            macl = h < 0x8000 ? lo : 0xFFFFFFFF;
            mach = uint32_t(h < 0x7FFF ? h : 0x7FFF);
        } else {
            mach = uint32_t(h);
            macl = lo;
        }
    }
    icount -= 2;
}

template <class Bus>
void BasicSH2<Bus>::macW(int m, int n) {
    int32_t a = sext16(dataRead16(r[n]));
    r[n] += 2;
    int32_t b = sext16(dataRead16(r[m]));
    r[m] += 2;
    int32_t p = a * b;
    if (!(sr & 2)) {
        uint64_t acc = (uint64_t(mach) << 32 | macl) + uint64_t(int64_t(p));
        mach = uint32_t(acc >> 32);
        macl = uint32_t(acc);
    } else {
        uint32_t l = macl + uint32_t(p);
        bool sameSign = ((macl ^ uint32_t(p)) >> 31) == 0;
        if (sameSign && ((l ^ macl) >> 31)) {
            macl = int32_t(macl) >= 0 ? 0x7FFFFFFF : 0x80000000;
            if (!altTimingOn) mach |= 1;
        } else {
            macl = l;
        }
    }
    icount -= 2;
}

template <class Bus>
void BasicSH2<Bus>::div1(int m, int n) {
    uint32_t& rn = r[n];
    uint32_t rm = r[m];
    bool oldQ = (sr >> 8) & 1;
    bool M = (sr >> 9) & 1;
    bool q = rn >> 31;
    rn = (rn << 1) | (sr & 1);
    uint32_t t0 = rn;
    if (oldQ == M) {
        rn -= rm;
        bool borrow = rn > t0;
        q = !oldQ ? (q ^ borrow) : !(q ^ borrow);
    } else {
        rn += rm;
        bool carry = rn < t0;
        q = !oldQ ? !(q ^ carry) : (q ^ carry);
    }
    sr = (sr & ~0x101u) | uint32_t(q) << 8 | uint32_t(q == M);
}

}  // namespace vantile::sh2
