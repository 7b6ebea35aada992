/*
 * Executes one instruction per step(): the oldest prefetched word is taken, the word two ahead is
 * fetched, the condition is tested, and a 256-entry table leads into execute(), which picks the
 * instruction class. Branches, loads of R15 and exceptions go through refill(), which leaves R15
 * one word short for the advance that closes step(). The current mode's registers live in r, and
 * switchMode() swaps them with the banks. Call reset() or load() before the first step(), since a
 * new core has an empty pipeline.
 */
#pragma once
// ARM2 interpreter: 26-bit address space with the flags and mode in R15, banked
// registers for FIQ, IRQ and SVC, a two-word prefetch pipeline. One instruction (or
// one exception entry) per step(); all time is charged by the bus, which sees every
// access and internal cycle in program order. `ARM2` calls a virtual `ARM2Bus`; a
// machine whose bus class is `final` uses `BasicARM2<ItsBus>` to have them inlined.

#include "cpu/arm2/ARM2Bus.hpp"
#include "emukit/HotInline.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace vantile::arm2 {

// Process-wide diagnostic switches, read once from the environment (ARC_TRACE,
// ARC_TRACE_COUNT, ARC_BREAK, ARC_PROFILE, ARC_SWILOG).
struct Diagnostics {
    std::set<uint32_t> breakpoints;
    // Tracing begins when the instruction at this address is reached and goes on until traceCount
    // lines are written. A count without a start address traces nothing.
    std::optional<uint32_t> traceStart;
    std::optional<std::pair<uint32_t, uint32_t>> swiLog;
    bool profile = false;
    int64_t traceCount = 2000;
    bool any = false;  // one of the per-instruction checks is on
    static const Diagnostics& get();
};
// 64-byte block number -> count, shared with the core (ARC_PROFILE).
std::map<uint32_t, uint64_t>& profileCounts();

// Borrowed views of a core's arrays, put together for one dump. They own nothing and are valid
// only as long as that core is.
struct Registers {
    const std::array<uint32_t, 16>* r;
    const std::array<uint32_t, 7>* userBank;
    const std::array<uint32_t, 7>* fiqBank;
    const std::array<uint32_t, 2>* irqBank;
    const std::array<uint32_t, 2>* svcBank;
    uint32_t psr, mode;
};
void writeDump(uint32_t address, const Registers& regs);
void writeTrace(uint32_t address, uint32_t word, bool refused, const std::array<uint32_t, 16>& r);
void writeSWILog(uint32_t comment, uint32_t address, const std::array<uint32_t, 16>& r,
                 const std::function<std::optional<uint8_t>(uint32_t)>& peek);

namespace detail {
// Bit (NZCV as a 4-bit number) of each condition's pass mask.
constexpr std::array<uint16_t, 16> makeConditions() {
    std::array<uint16_t, 16> t{};
    for (int c = 0; c < 16; ++c)
        for (int f = 0; f < 16; ++f) {
            bool n = f & 8, z = f & 4, cy = f & 2, v = f & 1, pass = false;
            switch (c) {
            case 0: pass = z; break;
            case 1: pass = !z; break;
            case 2: pass = cy; break;
            case 3: pass = !cy; break;
            case 4: pass = n; break;
            case 5: pass = !n; break;
            case 6: pass = v; break;
            case 7: pass = !v; break;
            case 8: pass = cy && !z; break;
            case 9: pass = !cy || z; break;
            case 10: pass = n == v; break;
            case 11: pass = n != v; break;
            case 12: pass = !z && n == v; break;
            case 13: pass = z || n != v; break;
            case 14: pass = true; break;
            default: pass = false; break;
            }
            if (pass) t[static_cast<size_t>(c)] = static_cast<uint16_t>(t[static_cast<size_t>(c)] | (1u << f));
        }
    return t;
}
inline constexpr std::array<uint16_t, 16> conditions = makeConditions();

// Bits set in each byte.
constexpr std::array<uint8_t, 256> makeBitCounts() {
    std::array<uint8_t, 256> t{};
    // The count for i is that of i without its lowest bit, already in the table, plus that bit: 13
    // is 1101 in binary, so t[6] = 2 plus 1 gives 3.
    for (size_t i = 1; i < 256; ++i) t[i] = static_cast<uint8_t>(t[i >> 1] + (i & 1));
    return t;
}
inline constexpr std::array<uint8_t, 256> bitCounts = makeBitCounts();
}  // namespace detail

// While the instruction from address A executes, r[15] is A + 8, pipe0 holds the word at A + 4 and
// pipe1 the word at A + 8. For A = 0x8000 that makes R15 0x8008. The PC offsets below rely on
// this. The bus is borrowed by pointer and must outlive the core.
template <class Bus>
class BasicARM2 {
public:
    explicit BasicARM2(Bus& b)
        : bus(&b), traceLeft(Diagnostics::get().traceCount), diagnosing(Diagnostics::get().any) {}

    Bus* bus;
    // r[8] to r[14] belong to the current mode. The flags and mode are kept apart, and r[15]
    // carries only the address.
    std::array<uint32_t, 16> r{};
    bool fN = false, fZ = false, fC = false, fV = false, fI = true, fF = true;
    uint32_t mode = 3;
    // Entries 0 to 6 stand for R8 to R14. In userBank the first five are current only in FIQ mode
    // and the last two only outside user mode; at other times the live values are in r.
    std::array<uint32_t, 7> userBank{}, fiqBank{};
    std::array<uint32_t, 2> irqBank{}, svcBank{};
    // Line levels, sampled at the start of each step. The core does not clear them, so a line that
    // stays high interrupts again once its mask bit is cleared.
    bool irqLine = false, firqLine = false;
    uint32_t pipe0 = 0, pipe1 = 0;
    // Each flag travels with its pipeline word, because a refused fetch matters only if that word
    // is executed.
    bool abort0 = false, abort1 = false;
    // Set by data transfers, so that the next opcode fetch is charged as non-sequential.
    bool nextFetchN = true;
    uint64_t instructions = 0;
    int64_t traceLeft;
    bool tracing = false;
    std::function<void(uint32_t)> swiHook;
    std::function<std::optional<uint8_t>(uint32_t)> peek;
    bool diagnosing;  // the switches are read once; keep the per-step check cheap
    // The 4 KB piece sequential fetches come from (see ARM2Bus::fetchMemory); fetchBase
    // is its address, or a value no fetch address matches.
    static constexpr uint32_t noFetchPage = 0xFFFFF000u;
    // Points into memory the bus owns and is read only for addresses that match fetchBase. A bus
    // that remaps memory must call forgetFetchPage(), or the core goes on reading the old piece.
    const uint8_t* fetchPage = nullptr;
    uint32_t fetchBase = noFetchPage;
    std::array<int, 2> fetchCost{};  // an S fetch's cycles there, then an N fetch's

    void forgetFetchPage() { fetchBase = noFetchPage; }

    uint32_t psr() const {
        return (fN ? 1u << 31 : 0) | (fZ ? 1u << 30 : 0) | (fC ? 1u << 29 : 0) | (fV ? 1u << 28 : 0) |
               (fI ? 1u << 27 : 0) | (fF ? 1u << 26 : 0) | mode;
    }
    // R15 as instructions see it with the status.
    uint32_t pcWithStatus() const { return (r[15] & 0x3FFFFFC) | psr(); }

    // Writes the mode directly, without switchMode(), since the banks have just been cleared and
    // there is nothing to swap. Privilege is set before refill(), so the first two fetches are
    // made as supervisor.
    void reset() {
        for (int i = 0; i < 15; ++i) r[static_cast<size_t>(i)] = 0;
        userBank.fill(0);
        fiqBank.fill(0);
        irqBank.fill(0);
        svcBank.fill(0);
        fN = fZ = fC = fV = false;
        fI = fF = true;
        mode = 3;
        bus->privileged = true;
        forgetFetchPage();
        refill(0);
        r[15] = 8;  // refill leaves the step's closing advance to come
    }

    void setPSR(uint32_t v) {
        fN = v >> 31 & 1;
        fZ = v >> 30 & 1;
        fC = v >> 29 & 1;
        fV = v >> 28 & 1;
        // User mode can change only N, Z, C and V; the interrupt masks and the mode bits are
        // ignored there.
        if (mode != 0) {
            fI = v >> 27 & 1;
            fF = v >> 26 & 1;
            switchMode(v & 3);
        }
    }

    // Stores the old mode's registers before loading the new one's. Passing from one mode to
    // another always goes through the user layout: leaving FIQ puts R8 to R12 back, entering it
    // sets them aside. R13 and R14 are swapped in every case.
    void switchMode(uint32_t newMode) {
        if (newMode == mode) return;
        switch (mode) {
        case 3: svcBank = {r[13], r[14]}; break;
        case 2: irqBank = {r[13], r[14]}; break;
        case 0: userBank[5] = r[13], userBank[6] = r[14]; break;
        default:
            for (size_t i = 0; i < 7; ++i) fiqBank[i] = r[8 + i];
            for (size_t i = 0; i < 5; ++i) r[8 + i] = userBank[i];
            break;
        }
        switch (newMode) {
        case 3: r[13] = svcBank[0], r[14] = svcBank[1]; break;
        case 2: r[13] = irqBank[0], r[14] = irqBank[1]; break;
        case 0: r[13] = userBank[5], r[14] = userBank[6]; break;
        default:
            for (size_t i = 0; i < 5; ++i) userBank[i] = r[8 + i];
            for (size_t i = 0; i < 7; ++i) r[8 + i] = fiqBank[i];
            break;
        }
        mode = newMode;
        bus->privileged = newMode != 0;
        // The bus may map memory differently for the new privilege, so the kept piece is not
        // carried over.
        forgetFetchPage();
    }

    void step() {
        // FIQ is tested first and so wins when both lines are up. The waiting instruction is
        // discarded unexecuted, and the link is its address plus 4.
        if ((firqLine && !fF) || (irqLine && !fI)) [[unlikely]] {
            if (firqLine && !fF)
                exception(0x1C, 1, -4, true);
            else
                exception(0x18, 2, -4, false);
            r[15] = (r[15] + 4) & 0x3FFFFFF;
            return;
        }
        const uint32_t op = pipe0;
        const bool refused = abort0;
        pipe0 = pipe1;
        abort0 = abort1;
        // The fetch comes before execution, so the bus sees it ahead of the instruction's own
        // accesses. The sequential flag is cleared right after it, because the handler may set it
        // again for the next step.
        pipe1 = fetch(r[15] & 0x3FFFFFC, !nextFetchN, abort1);
        nextFetchN = false;
        ++instructions;
        if (diagnosing) diagnose(op, refused);
        // Most instructions are unconditional: the flags are gathered only for the rest.
        if (op >> 28 == 14 || passes(op >> 28)) {
            // A refused prefetch turns into an abort only here, so a word that is skipped by its
            // condition or thrown away by a branch raises nothing.
            if (refused)
                exception(0x0C, 3, -4, false);
            else
                handlers[op >> 20 & 0xFF](*this, op);
        }
        r[15] = (r[15] + 4) & 0x3FFFFFF;
    }

    // The order of fields is the format and has to match load(). The fetch piece, the trace state
    // and the hooks are left out; they belong to the running process.
    void save(StateWriter& w) const {
        for (uint32_t v : r) w.u32(v);
        for (bool f : {fN, fZ, fC, fV, fI, fF}) w.boolean(f);
        w.u32(mode);
        for (uint32_t v : userBank) w.u32(v);
        for (uint32_t v : fiqBank) w.u32(v);
        for (uint32_t v : irqBank) w.u32(v);
        for (uint32_t v : svcBank) w.u32(v);
        w.boolean(irqLine);
        w.boolean(firqLine);
        w.u32(pipe0);
        w.u32(pipe1);
        w.boolean(abort0);
        w.boolean(abort1);
        w.boolean(nextFetchN);
        w.u64(instructions);
    }

    void load(StateReader& rd) {
        for (auto& v : r) v = rd.u32();
        for (bool* f : {&fN, &fZ, &fC, &fV, &fI, &fF}) *f = rd.boolean();
        // Masked so that a record cannot set a mode outside 0 to 3. R15 is cut to 26 bits below
        // for the same reason.
        mode = rd.u32() & 3;
        for (auto& v : userBank) v = rd.u32();
        for (auto& v : fiqBank) v = rd.u32();
        for (auto& v : irqBank) v = rd.u32();
        for (auto& v : svcBank) v = rd.u32();
        irqLine = rd.boolean();
        firqLine = rd.boolean();
        pipe0 = rd.u32();
        pipe1 = rd.u32();
        abort0 = rd.boolean();
        abort1 = rd.boolean();
        nextFetchN = rd.boolean();
        instructions = rd.u64();
        r[15] &= 0x3FFFFFF;
        // Privilege and the fetch piece are not in the record. They are derived again from the
        // mode, or the next fetch could use those of the state before the load.
        bus->privileged = mode != 0;
        forgetFetchPage();
    }

private:
    bool passes(uint32_t condition) const {
        const uint32_t nzcv = (fN ? 8u : 0) | (fZ ? 4u : 0) | (fC ? 2u : 0) | (fV ? 1u : 0);
        return detail::conditions[condition] >> nzcv & 1;
    }

    // An instruction word, as read32 would give it, through the kept piece when it holds
    // the address.
    VANTILE_HOT uint32_t fetch(uint32_t address, bool sequential, bool& refused) {
        // The XOR is below 0x1000 only if both addresses share their upper 20 bits, so one
        // comparison covers both ends of the piece.
        if ((address ^ fetchBase) >= 0x1000) [[unlikely]] {
            int costS = 0, costN = 0;
            const uint8_t* page = bus->fetchMemory(address, costS, costN);
            if (!page) {
                // With no direct memory for this address the word goes through the ordinary read,
                // which charges its own time and may abort. The piece kept before stays valid.
                const uint32_t word = bus->read32(address, sequential);
                refused = takeAbort();
                return word;
            }
            fetchPage = page;
            fetchBase = address & ~0xFFFu;
            fetchCost = {costS, costN};
        }
        bus->idle(fetchCost[sequential ? 0 : 1]);
        uint32_t word;
        std::memcpy(&word, fetchPage + (address & 0xFFC), 4);  // little-endian host
        refused = false;
        return word;
    }

    // Reads and clears the bus's abort flag, so one refused access cannot be blamed on the next.
    bool takeAbort() {
        bool a = bus->aborted;
        bus->aborted = false;
        return a;
    }

    void refill(uint32_t target) {
        target &= 0x3FFFFFC;
        // An offset of 0xFF8 still has its second word inside the piece. At 0xFFC that word lies
        // in the next one, so the slow path is taken.
        if ((target ^ fetchBase) < 0xFFC) {  // both words in the kept piece
            bus->idle(fetchCost[1]);
            std::memcpy(&pipe0, fetchPage + (target & 0xFFC), 4);  // little-endian host
            bus->idle(fetchCost[0]);
            std::memcpy(&pipe1, fetchPage + (target & 0xFFC) + 4, 4);
            abort0 = abort1 = false;
        } else {
            pipe0 = fetch(target, false, abort0);
            pipe1 = fetch((target + 4) & 0x3FFFFFC, true, abort1);
        }
        // One word short of the next fetch: every step ends by advancing R15 a word, and
        // nothing reads R15 after a refill in the same step.
        r[15] = (target + 4) & 0x3FFFFFF;
        // The two fetches above were non-sequential and then sequential, so the following one
        // continues in sequence even if a transfer had set the flag.
        nextFetchN = false;
    }

    // The link is built before switchMode(), while psr() still shows the interrupted mode, and
    // stored after it, so it lands in the new mode's R14. For an instruction at 0x8000, offset -4
    // links 0x8004 and offset 0 links 0x8008. Only a FIQ masks further FIQs, so an FIQ can still
    // interrupt the other handlers.
    void exception(uint32_t vector, uint32_t newMode, int linkOffset, bool fiq) {
        const uint32_t link = ((r[15] + static_cast<uint32_t>(linkOffset)) & 0x3FFFFFC) | psr();
        switchMode(newMode);
        r[14] = link;
        fI = true;
        if (fiq) fF = true;
        refill(vector);
    }

    [[gnu::noinline]] void undefined() {
        bus->idle(1);
        exception(0x04, 3, -4, false);
    }

    void diagnose(uint32_t op, bool refused) {
        const auto& d = Diagnostics::get();
        // The address of the instruction about to run. It is word aligned, so a breakpoint that is
        // not a multiple of 4 never matches.
        const uint32_t at = (r[15] - 8) & 0x3FFFFFC;
        if (!d.breakpoints.empty() && d.breakpoints.count(at))
            writeDump(at, Registers{&r, &userBank, &fiqBank, &irqBank, &svcBank, psr(), mode});
        // Takes one instruction in 997 as a sample, which keeps the cost of the map low.
        if (d.profile && instructions % 997 == 0) ++profileCounts()[(at >> 6) & 0xFFFFF];
        if (d.traceStart && !tracing && at == *d.traceStart) tracing = true;
        if (tracing && traceLeft > 0) {
            --traceLeft;
            writeTrace(at, op, refused, r);
        }
    }

    // One handler for each value of bits 27-20 (the class, and the opcode and S bit or the
    // transfer's P, U, B/S, W and L bits): each sees those bits as constants, so the
    // decode below folds down to the one form's work.
    using Handler = void (*)(BasicARM2&, uint32_t);
    template <uint32_t Bits>
    static void handle(BasicARM2& cpu, uint32_t op) {
        // Puts the constant back in place of bits 27 to 20. The value does not change, since
        // step() chose the handler by the same bits.
        cpu.execute((op & 0xF00FFFFFu) | Bits << 20);
    }
    template <size_t... Bits>
    static constexpr std::array<Handler, 256> makeHandlers(std::index_sequence<Bits...>) {
        return {&handle<static_cast<uint32_t>(Bits)>...};
    }
    static constexpr std::array<Handler, 256> handlers = makeHandlers(std::make_index_sequence<256>{});

    VANTILE_HOT void execute(uint32_t op) {
        switch (op >> 25 & 7) {
        case 0:
            // Multiply shares class 0 with data processing and is told apart by bits 27 to 22
            // being zero and bits 7 to 4 being 1001. It must be tested first, because the next
            // line would take it as undefined.
            if ((op & 0x0FC000F0) == 0x90) return multiply(op);
            if ((op & 0x90) == 0x90) return undefined();
            return dataProcessing(op);
        case 1: return dataProcessing(op);
        case 2: return singleTransfer(op);
        case 3:
            if (op & 0x10) return undefined();
            return singleTransfer(op);
        case 4: return blockTransfer(op);
        case 5: {
            // The shifts turn the 24-bit word offset into bytes. No sign extension is needed,
            // since the sum is cut to 26 bits: offset 0xFFFFFE becomes 0x3FFFFF8, which is -8, and
            // a branch at A with R15 = A + 8 goes back to A.
            const uint32_t target = (r[15] + (op << 8 >> 6)) & 0x3FFFFFC;
            // The link has to be written before refill() changes R15. It is the address of the
            // next instruction together with the status.
            if (op & (1u << 24)) r[14] = ((r[15] - 4) & 0x3FFFFFC) | psr();
            return refill(target);
        }
        case 6: return undefined();
        default:
            if ((op >> 24 & 0xF) == 0xF) {
                const uint32_t comment = op & 0xFFFFFF;
                const auto& d = Diagnostics::get();
                if (d.swiLog) {
                    uint32_t c = comment & ~0x20000u;
                    if (c >= d.swiLog->first && c <= d.swiLog->second)
                        writeSWILog(comment, (r[15] - 8) & 0x3FFFFFC, r, peek);
                }
                // Log and hook run before the exception entry, so they see the caller's registers
                // and mode.
                if (swiHook) swiHook(comment);
                return exception(0x08, 3, -4, false);
            }
            return undefined();
        }
    }

    // Shift by an immediate amount (0 has its special meanings); carry to `carry`.
    uint32_t shiftImmediate(uint32_t v, uint32_t type, uint32_t amount, bool& carry) const {
        switch (type) {
        case 0:
            if (amount == 0) return carry = fC, v;
            carry = v >> (32 - amount) & 1;
            return v << amount;
        case 1:
            if (amount == 0) return carry = v >> 31, 0;
            carry = v >> (amount - 1) & 1;
            return v >> amount;
        case 2:
            if (amount == 0) return carry = v >> 31, (v >> 31) ? 0xFFFFFFFFu : 0;
            carry = v >> (amount - 1) & 1;
            return static_cast<uint32_t>(static_cast<int32_t>(v) >> amount);
        default:
            if (amount == 0) {
                carry = v & 1;
                return (fC ? 0x80000000u : 0) | v >> 1;
            }
            v = v >> amount | v << (32 - amount);
            carry = v >> 31;
            return v;
        }
    }

    // Unlike the immediate form, an amount of 0 here changes nothing for any type. Amounts run up
    // to 255, so 32 and more are handled apart: a left shift by 32 gives 0 with the old bit 0 as
    // carry, by 33 gives 0 with carry clear. Rotations use the amount modulo 32.
    uint32_t shiftRegister(uint32_t v, uint32_t type, uint32_t amount, bool& carry) const {
        if (amount == 0) return carry = fC, v;
        switch (type) {
        case 0:
            if (amount < 32) return carry = v >> (32 - amount) & 1, v << amount;
            carry = amount == 32 ? (v & 1) : false;
            return 0;
        case 1:
            if (amount < 32) return carry = v >> (amount - 1) & 1, v >> amount;
            carry = amount == 32 ? (v >> 31) : false;
            return 0;
        case 2:
            if (amount < 32) return carry = v >> (amount - 1) & 1, static_cast<uint32_t>(static_cast<int32_t>(v) >> amount);
            carry = v >> 31;
            return (v >> 31) ? 0xFFFFFFFFu : 0;
        default:
            // A multiple of 32 leaves the value as it is but still copies bit 31 to the carry.
            amount &= 31;
            if (amount) v = v >> amount | v << (32 - amount);
            carry = v >> 31;
            return v;
        }
    }

    VANTILE_HOT void dataProcessing(uint32_t op) {
        const uint32_t opcode = op >> 21 & 15, rn = op >> 16 & 15, rd = op >> 12 & 15;
        const bool s = op & (1u << 20);
        uint32_t a = rn == 15 ? (r[15] & 0x3FFFFFC) : r[rn];
        uint32_t b;
        bool carry;
        if (op & (1u << 25)) {
            // The 8-bit constant is rotated right by twice the 4-bit field: 0xFF with field 4
            // rotates by 8 and gives 0xFF000000, carry set. Without rotation the carry stays as it
            // was.
            const uint32_t rot = (op >> 8 & 15) * 2;
            b = op & 0xFF;
            if (rot) {
                b = b >> rot | b << (32 - rot);
                carry = b >> 31;
            } else {
                carry = fC;
            }
        } else {
            const uint32_t rm = op & 15, type = op >> 5 & 3;
            uint32_t v = rm == 15 ? pcWithStatus() : r[rm];
            if (op & 0x10) {
                // A shift by register takes one more internal cycle, and R15 read as an operand is
                // then 12 bytes past the instruction instead of 8.
                bus->idle(1);
                if (rm == 15) v += 4;
                if (rn == 15) a += 4;
                b = shiftRegister(v, type, r[op >> 8 & 15] & 0xFF, carry);
            } else {
                b = shiftImmediate(v, type, op >> 7 & 31, carry);
            }
        }
        uint32_t result;
        uint64_t wide = 0;
        bool logical = false;
        switch (opcode) {
        case 0: case 8: result = a & b; logical = true; break;
        case 1: case 9: result = a ^ b; logical = true; break;
        // Subtraction adds the complement in 64 bits, so bit 32 is the carry and means no borrow:
        // 5 - 3 gives 0x100000002, result 2 with C set, while 3 - 5 gives 0xFFFFFFFE with C clear.
        case 2: case 10: wide = uint64_t(a) + uint64_t(~b) + 1; break;
        case 3: wide = uint64_t(b) + uint64_t(~a) + 1; break;
        case 4: case 11: wide = uint64_t(a) + b; break;
        case 5: wide = uint64_t(a) + b + (fC ? 1 : 0); break;
        case 6: wide = uint64_t(a) + uint64_t(~b) + (fC ? 1 : 0); break;
        case 7: wide = uint64_t(b) + uint64_t(~a) + (fC ? 1 : 0); break;
        case 12: result = a | b; logical = true; break;
        case 13: result = b; logical = true; break;
        case 14: result = a & ~b; logical = true; break;
        default: result = ~b; logical = true; break;
        }
        if (!logical) result = static_cast<uint32_t>(wide);
        const bool test = opcode >= 8 && opcode <= 11;
        if (!s) {
            // A compare without the S bit has no effect at all here.
            if (test) return;
            if (rd == 15) return refill(result);
            r[rd] = result;
            return;
        }
        if (rd == 15) {
            // The status goes first, so that refill() fetches with the privilege of the mode being
            // returned to. A compare with R15 as destination changes only the status and keeps the
            // pipeline.
            setPSR(result);
            if (!test) refill(result);
            return;
        }
        fN = result >> 31;
        fZ = result == 0;
        if (logical) {
            // Logical operations take C from the shifter and leave V as it was.
            fC = carry;
        } else {
            fC = wide >> 32 & 1;
            switch (opcode) {
            // Addition overflows when both operands have the same sign and the result has the
            // other: 0x7FFFFFFF + 1 gives 0x80000000 and sets V. For a subtraction the operands
            // must differ in sign, and the reversed forms compare the result with b.
            case 4: case 5: case 11: fV = ((a ^ result) & ~(a ^ b)) >> 31; break;
            case 2: case 6: case 10: fV = ((a ^ result) & (a ^ b)) >> 31; break;
            default: fV = ((b ^ result) & (a ^ b)) >> 31; break;
            }
        }
        if (!test) r[rd] = result;
    }

    [[gnu::noinline]] void multiply(uint32_t op) {
        const uint32_t rd = op >> 16 & 15, rn = op >> 12 & 15, rs = op >> 8 & 15, rm = op & 15;
        uint32_t sv = r[rs];
        int m = 1;
        // One cycle for each two bits of the multiplier up to its highest set bit, at least 1 and
        // at most 16: a multiplier of 3 takes 1 cycle, 0x100 takes 5. Swapping the operands would
        // keep the product but change the time.
        for (uint32_t t = sv; t >= 4 && m < 16; t >>= 2) ++m;
        bus->idle(m);
        uint32_t result = r[rm] * sv;
        if (op & (1u << 21)) result += r[rn];
        if (op & (1u << 20)) {
            fN = result >> 31;
            fZ = result == 0;
        }
        // A result for R15 is dropped, since writing it without a refill would break the link
        // between R15 and the pipeline.
        if (rd != 15) r[rd] = result;
    }

    VANTILE_HOT void singleTransfer(uint32_t op) {
        const bool p = op & (1u << 24), u = op & (1u << 23), byte = op & (1u << 22), w = op & (1u << 21),
                   load = op & (1u << 20);
        const uint32_t rn = op >> 16 & 15, rd = op >> 12 & 15;
        uint32_t offset;
        if (op & (1u << 25)) {
            const uint32_t rm = op & 15;
            bool carry;  // unused: a transfer's offset sets no flags
            offset = shiftImmediate(rm == 15 ? pcWithStatus() : r[rm], op >> 5 & 3, op >> 7 & 31, carry);
        } else {
            offset = op & 0xFFF;
        }
        const uint32_t base = rn == 15 ? (r[15] & 0x3FFFFFC) : r[rn];
        const uint32_t indexed = u ? base + offset : base - offset;
        const uint32_t address = p ? indexed : base;
        // Post-indexing writes the base back in any case, so there the W bit asks for a user-mode
        // access instead.
        const bool translate = !p && w;
        if (translate) setPrivileged(false);
        nextFetchN = true;
        if (address >= 0x4000000) {
            exception(0x14, 3, 0, false);
            setPrivileged(mode != 0);
            return;
        }
        const bool writeBack = (!p || w) && rn != 15;
        if (load) {
            uint32_t value;
            if (byte) {
                value = bus->read8(address, false);
            } else {
                value = bus->read32(address & 0x3FFFFFC, false);
                // An unaligned word load reads the aligned word and rotates the addressed byte to
                // the bottom: 0x11223344 read at offset 1 gives 0x44112233.
                const uint32_t rot = (address & 3) * 8;
                if (rot) value = value >> rot | value << (32 - rot);
            }
            const bool refused = takeAbort();
            bus->idle(1);
            // The base is updated before the destination, so the loaded value wins if both are the
            // same register. It is also updated when the access is refused, but then the
            // destination keeps its old value.
            if (writeBack) r[rn] = indexed;
            // Restored before refill() or an exception can fetch, so those fetches use the mode's
            // own privilege.
            if (translate) setPrivileged(mode != 0);
            if (refused) return exception(0x10, 3, 0, false);
            if (rd == 15) return refill(value);
            r[rd] = value;
        } else {
            // Read before the write-back, so storing the base register stores its old value. R15
            // is stored as the instruction's address plus 12, with the status.
            const uint32_t value = rd == 15 ? pcWithStatus() + 4 : r[rd];
            if (byte)
                bus->write8(address, value & 0xFF, false);
            else
                bus->write32(address, value, false);
            const bool refused = takeAbort();
            // Done before the exception, which may swap R13 and R14: the base has to be updated in
            // the mode that ran the instruction.
            if (writeBack) r[rn] = indexed;
            if (translate) setPrivileged(mode != 0);
            if (refused) exception(0x10, 3, 0, false);
        }
    }

    // The T forms' user-mode access: the kept fetch piece belongs to the other mode.
    void setPrivileged(bool on) {
        bus->privileged = on;
        forgetFetchPage();
    }

    // Finds the user-mode copy of a register. R8 to R12 are banked away only in FIQ mode, R13 and
    // R14 in every mode but user; R13 is entry 5 of the bank.
    uint32_t& userRegister(uint32_t i) {
        if (mode == 1 && i >= 8 && i <= 12) return userBank[i - 8];
        if (mode != 0 && (i == 13 || i == 14)) return userBank[i - 8];
        return r[i];
    }

    // Registers in a 16-bit list (no popcnt on the baseline x86-64).
    static int bitCount(uint32_t list) { return detail::bitCounts[list & 0xFF] + detail::bitCounts[list >> 8 & 0xFF]; }

    VANTILE_HOT void blockTransfer(uint32_t op) {
        const bool p = op & (1u << 24), u = op & (1u << 23), s = op & (1u << 22), w = op & (1u << 21),
                   load = op & (1u << 20);
        const uint32_t rn = op >> 16 & 15, list = op & 0xFFFF;
        const uint32_t base = rn == 15 ? (r[15] & 0x3FFFFFC) : r[rn];
        const int count = bitCount(list);
        // An empty list moves no register but shifts the base by one word.
        const uint32_t n = 4u * static_cast<uint32_t>(count ? count : 1);
        const uint32_t final = u ? base + n : base - n;
        // Transfers run upwards from the lowest address in each form. With base 0x8000 and three
        // registers, increment-after starts at 0x8000 and ends with base 0x800C, while
        // decrement-before starts at 0x7FF4 and leaves the base there.
        uint32_t address = u ? (p ? base + 4 : base) : (p ? base - n : base - n + 4);
        nextFetchN = true;
        // The unmasked start address is tested, so a base that falls below 0 wraps to a large
        // value and is caught too.
        if (address > 0x3FFFFFF) return exception(0x14, 3, 0, false);
        const bool pcListed = list & 0x8000;
        // In a load that lists R15 the S bit restores the status instead, and the registers go to
        // the current mode.
        const bool userRegs = s && (!load || !pcListed);
        const bool writeBack = w && rn != 15;
        bool aborted = false;
        // Registers in ascending order, visiting only those listed.
        if (load) {
            if (const uint8_t* p = count ? bus->blockMemory(address, count, false) : nullptr) {
                // No abort can come: the base is written back and the words land directly.
                bus->idle(1);
                if (writeBack) r[rn] = final;
                auto word = [&p] {
                    uint32_t v;
                    std::memcpy(&v, p, 4);  // little-endian host
                    p += 4;
                    return v;
                };
                if (userRegs) {
                    // l &= l - 1 clears the lowest set bit, so the list is walked from R0 up. The
                    // base was written back first, so a base that is also loaded ends with the
                    // loaded value.
                    for (uint32_t l = list & 0x7FFF; l; l &= l - 1) userRegister(static_cast<uint32_t>(std::countr_zero(l))) = word();
                } else {
                    for (uint32_t l = list & 0x7FFF; l; l &= l - 1) r[static_cast<size_t>(std::countr_zero(l))] = word();
                }
                if (pcListed) {
                    const uint32_t pc = word();
                    // R0 to R14 are already in place, as setPSR() may switch banks. The refill
                    // comes last and fetches in the new mode.
                    if (s) setPSR(pc);
                    refill(pc);
                }
                return;
            }
            // Words are gathered here first, so that an abort anywhere in the list leaves the
            // listed registers unloaded. Only entries named in the list are filled in and read
            // back.
            std::array<uint32_t, 16> words;
            {
                bool first = true;
                for (uint32_t l = list; l; l &= l - 1) {
                    const uint32_t i = static_cast<uint32_t>(std::countr_zero(l));
                    words[i] = bus->read32(address & 0x3FFFFFC, !first);
                    first = false;
                    // An abort does not end the loop: the remaining accesses still take place and
                    // are charged.
                    if (takeAbort()) aborted = true;
                    address += 4;
                }
            }
            bus->idle(1);
            if (writeBack) r[rn] = final;
            if (aborted) return exception(0x10, 3, 0, false);
            for (uint32_t l = list & 0x7FFF; l; l &= l - 1) {
                const uint32_t i = static_cast<uint32_t>(std::countr_zero(l));
                (userRegs ? userRegister(i) : r[i]) = words[i];
            }
            if (pcListed) {
                if (s) setPSR(words[15]);
                refill(words[15]);
            }
        } else {
            if (uint8_t* p = count ? bus->blockMemory(address, count, true) : nullptr) {
                uint8_t* const start = p;
                for (uint32_t l = list & 0x7FFF; l; l &= l - 1, p += 4) {
                    const uint32_t i = static_cast<uint32_t>(std::countr_zero(l));
                    std::memcpy(p, userRegs ? &userRegister(i) : &r[i], 4);  // little-endian host
                }
                if (pcListed) {
                    const uint32_t value = pcWithStatus() + 4;
                    std::memcpy(p, &value, 4);
                }
                // A written-back base listed after the first register is stored as its new value.
                const uint32_t below = list & ((1u << rn) - 1);
                // The slot is the number of listed registers below the base. With R0, R1 and R2
                // stored through R2, two lie below it, so the new base goes to byte 8. A base that
                // comes first keeps its old value.
                if (w && rn != 15 && (list >> rn & 1) && below) std::memcpy(start + 4 * bitCount(below), &final, 4);
                if (writeBack) r[rn] = final;
                return;
            }
            bool first = true;
            for (uint32_t l = list; l; l &= l - 1) {
                const uint32_t i = static_cast<uint32_t>(std::countr_zero(l));
                uint32_t value;
                if (i == 15)
                    value = pcWithStatus() + 4;
                else if (i == rn && w && !first)
                    value = final;
                else
                    value = userRegs ? userRegister(i) : r[i];
                bus->write32(address & 0x3FFFFFC, value, !first);
                first = false;
                if (takeAbort()) aborted = true;
                address += 4;
            }
            // The base is written back even when a store was refused, and before the exception can
            // switch the banks.
            if (writeBack) r[rn] = final;
            if (aborted) exception(0x10, 3, 0, false);
        }
    }
};

using ARM2 = BasicARM2<ARM2Bus>;

}  // namespace vantile::arm2
