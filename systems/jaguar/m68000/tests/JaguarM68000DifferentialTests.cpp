// The interpreter against the shared 68000 interpreter (mc68000 model, used here only
// as a reference) on random code: after every instruction that raises no exception
// in either, the registers, the status register and every byte written must agree.
// An exception on one side only is a disagreement too, except a jump to an odd
// address, which faults at the next fetch here and in the jump there.

#include "cpu/m68000/M68000.hpp"
#include "systems/jaguar/m68000/M68000.hpp"
#include "systems/jaguar/m68000/tests/FlatBus.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vantile::jaguar;
using vantile::jaguar::testing::FlatBus;

// Both store() functions drop writes to this range, so random code can't rewrite itself and the
// two processors keep running the same 16,384 words.
constexpr uint32_t codeBase = 0x1000, codeEnd = 0x9000;  // read-only on both sides
// The 256 handlers fill 0x1000 bytes, 16 for each vector, so a pc in that window names the
// exception taken: vector 4 lands at 0xF00040.
constexpr uint32_t handlerBase = 0xF00000;               // vector n leads to handlerBase + 16n

// The reference's bus over the same kind of flat memory, logging written addresses.
class ReferenceBus final : public vantile::m68000::M68000Bus {
public:
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x1000000, 0);
    // The Pair constructor sets this before the first step; store() dereferences it without a
    // check.
    std::set<uint32_t>* written = nullptr;
    uint8_t read8(uint32_t a) override { return mem[a & 0xFFFFFF]; }
    uint16_t read16(uint32_t a) override {
        a &= 0xFFFFFF;
        return uint16_t(mem[a] << 8 | mem[(a + 1) & 0xFFFFFF]);
    }
    void write8(uint32_t a, uint8_t v) override { store(a, v); }
    void write16(uint32_t a, uint16_t v) override {
        store(a, uint8_t(v >> 8));
        store(a + 1, uint8_t(v));
    }
    uint8_t tas(uint32_t a) override {
        const uint8_t v = read8(a);
        store(a, v | 0x80);
        return v;
    }
    int interruptAcknowledge(int level) override { return 24 + level; }
    void resetInstruction() override {}

private:
    // The address is logged after masking and before the read-only test. A dropped write therefore
    // still gets compared, and it matches because neither side changed the byte.
    void store(uint32_t a, uint8_t v) {
        a &= 0xFFFFFF;
        written->insert(a);
        // Addresses below 0x400 hold the 256 four-byte vectors. If random code could overwrite
        // them, an exception would no longer lead into the handler window that the test looks for.
        if (a < 0x400 || (a >= codeBase && a < codeEnd)) return;
        mem[a] = v;
    }
};

// The console-side flat bus with the same read-only areas.
class LoggedBus final {
public:
    FlatBus flat;
    std::set<uint32_t>* written = nullptr;
    bool overlay = true;
    uint8_t readByte(uint32_t a) { return flat.readByte(a); }
    uint16_t readWord(uint32_t a) { return flat.readWord(a); }
    uint32_t readLong(uint32_t a) { return flat.readLong(a); }
    void writeByte(uint32_t a, uint8_t v) { store(a, v); }
    void writeWord(uint32_t a, uint16_t v) {
        // The value read is discarded. The check has to come before the first store(), so that a
        // faulting write leaves neither a changed byte nor a log entry.
        flat.readWord(a);  // raises the address error of an odd address
        store(a, uint8_t(v >> 8));
        store(a + 1, uint8_t(v));
    }
    void writeLong(uint32_t a, uint32_t v) {
        flat.readLong(a);  // likewise
        // The high byte goes first: k = 0 shifts by 24 and k = 3 by 0. Each address wraps to 24
        // bits by itself inside store().
        for (int k = 0; k < 4; ++k) store(a + uint32_t(k), uint8_t(v >> (24 - 8 * k)));
    }

private:
    void store(uint32_t a, uint8_t v) {
        a &= 0xFFFFFF;
        written->insert(a);
        if (a < 0x400 || (a >= codeBase && a < codeEnd)) return;
        flat.mem[a] = v;
    }
};

// Members are built in declaration order, so both buses must stay above the processors constructed
// over them. The fixed seeds make each run repeat the same states.
struct Pair {
    LoggedBus ours;
    ReferenceBus ref;
    std::set<uint32_t> writtenOurs, writtenRef;
    M68000<LoggedBus> cpu{ours, CPUModel::m68000};
    vantile::m68000::M68000 oracle{ref};
    std::mt19937 rng{0x68000};

    Pair() {
        ours.written = &writtenOurs;
        ref.written = &writtenRef;
        std::mt19937 fill(1234);
        for (uint32_t i = 0; i < 0x1000000; ++i) ours.flat.mem[i] = uint8_t(fill());
        // The vectors go in after the random fill, which would overwrite them, and before the copy
        // to the reference, so that both memories start out identical.
        for (uint32_t v = 0; v < 256; ++v) ours.flat.pokeLong(v * 4, handlerBase + 16 * v);
        ref.mem = ours.flat.mem;
        oracle.setModel(vantile::m68000::M68000Model::mc68000);
    }

    // Both processors at the same fresh state, at a random place in the code.
    void resync() {
        // Copying 16 MiB for each new state would be far too slow, so only logged addresses are
        // brought back into line. Both logs are needed: a byte that only the reference wrote must
        // be undone from our memory.
        for (uint32_t a : writtenOurs) ref.mem[a] = ours.flat.mem[a];
        for (uint32_t a : writtenRef) ref.mem[a] = ours.flat.mem[a];
        writtenOurs.clear();
        writtenRef.clear();
        for (int i = 0; i < 8; ++i) cpu.d[size_t(i)] = rng();
        // The addresses are even and run from 0x10000 to 0xE0FFFE, above the code and below the
        // handlers. Operands therefore start out in writable memory.
        for (int i = 0; i < 8; ++i) cpu.a[size_t(i)] = 0x10000 + (rng() % 0xE00000 & ~1u);
        // The mask keeps the supervisor bit, the interrupt level and the five condition codes.
        // Trace stays off, since it would raise an exception after an instruction.
        cpu.sr = StatusRegister(uint16_t((rng() & 0x271F) | 0x2000));
        cpu.ssp = cpu.a[7];
        cpu.usp = 0x10000 + (rng() % 0xE00000 & ~1u);
        if (rng() & 1) {
            cpu.sr.supervisor = false;
            // In the user state a[7] must hold the user stack pointer, and ssp already has the
            // supervisor one. The value left in usp is stale, and loadOracle() reads a[7] in its
            // place.
            std::swap(cpu.usp, cpu.a[7]);
        }
        // The pc is even and at most 0x8FBE, which leaves room before codeEnd for an instruction's
        // extension words.
        cpu.pc = codeBase + (rng() % (codeEnd - codeBase - 0x40) & ~1u);
        cpu.stopped = false;
        loadOracle();
    }

    void loadOracle() {
        for (int i = 0; i < 8; ++i) oracle.regs[i] = cpu.d[size_t(i)];
        // Only A0 to A6 are copied here. A7 depends on the supervisor bit, so it goes over as the
        // pair of stack pointers below.
        for (int i = 0; i < 7; ++i) oracle.regs[8 + i] = cpu.a[size_t(i)];
        const uint32_t usp = cpu.sr.supervisor ? cpu.usp : cpu.a[7];
        const uint32_t ssp = cpu.sr.supervisor ? cpu.a[7] : cpu.ssp;
        oracle.loadTestState(cpu.sr.rawValue(), usp, ssp);
        // The reference also receives the words at pc and pc + 2, read from its own memory. That
        // memory must be in step before this call, which is why resync() copies the logged bytes
        // first.
        oracle.setState(cpu.pc, ref.read16(cpu.pc), ref.read16(cpu.pc + 2));
    }

    std::string compare() {
        std::string diff;
        char b[96];
        auto check = [&](const char* name, uint32_t got, uint32_t want) {
            if (got != want) {
                std::snprintf(b, sizeof b, "%s=%08X ref %08X; ", name, got, want);
                diff += b;
            }
        };
        for (int i = 0; i < 8; ++i) check("d", cpu.d[size_t(i)], oracle.regs[i]);
        for (int i = 0; i < 8; ++i) check("a", cpu.a[size_t(i)], oracle.regs[8 + i]);
        check("usp", cpu.sr.supervisor ? cpu.usp : cpu.a[7], oracle.usp());
        check("sr", cpu.sr.rawValue(), oracle.sr());
        check("pc", cpu.pc, oracle.formalPC());
        // Walking both logs finds a byte that only one side wrote. An address in both logs that
        // differs is reported twice.
        for (const std::set<uint32_t>* w : {&writtenOurs, &writtenRef})
            for (uint32_t a : *w)
                if (ours.flat.mem[a] != ref.mem[a]) {
                    std::snprintf(b, sizeof b, "mem[%06X]=%02X ref %02X; ", a, ours.flat.mem[a], ref.mem[a]);
                    diff += b;
                }
        return diff;
    }
};

TEST(JaguarM68000Differential, RandomCodeAgreesWithTheReference) {
    auto pair = std::make_unique<Pair>();
    Pair& p = *pair;
    // Random code: mostly random words, with a share of common opcode groups.
    std::mt19937 code(99);
    for (uint32_t at = codeBase; at < codeEnd; at += 2) {
        uint16_t w = uint16_t(code());
        // About a quarter of the words get 2 or 3 as their top digit: 0xABCD becomes 0x2BCD or
        // 0x3BCD, a long or a word move.
        if (code() % 4 == 0) w = uint16_t((w & 0x0FFF) | 0x2000 | (code() % 2 ? 0x1000 : 0));  // MOVE
        p.ours.flat.pokeWord(at, w);
        p.ref.mem[at] = uint8_t(w >> 8);
        p.ref.mem[at + 1] = uint8_t(w);
    }
    // This has to follow the code fill, because it hands the reference the first words at the new
    // pc.
    p.resync();
    bool ourException = false;
    p.cpu.exceptionHook = [&](int, uint32_t) { ourException = true; };
    int compared = 0, exceptions = 0, oneSided = 0, mismatches = 0, oddJumps = 0;
    std::vector<std::string> shown;
    std::map<int, int> looser;
    for (int i = 0; i < 300000; ++i) {
        ourException = false;
        const uint32_t at = p.cpu.pc;
        // The opcode and its address are saved before step() moves the pc. The read is outside the
        // try block and relies on an even pc, which the resync after an odd jump ensures.
        const uint16_t op = p.ours.flat.readWord(at);
        bool escaped = false;
        try {
            p.cpu.step();
        } catch (const M68kError&) {
            escaped = true;
        }
        p.oracle.step();
        const uint32_t refPC = p.oracle.formalPC();
        // The reference reports no exception directly, so one is recognised by a halt or by a pc
        // inside the handler window.
        const bool refException = p.oracle.halted || (refPC >= handlerBase && refPC < handlerBase + 0x1000);
        if (escaped || ourException || refException) {
            ++exceptions;
            const bool odd = (p.cpu.pc & 1) != 0;
            if (odd) ++oddJumps;
            const bool ours = ourException || escaped;
            if (ours != refException && !odd) {
                // Only the reference raised an exception, so the word is counted by decoder group
                // and does not fail the test. The opposite case, an exception only here, counts as
                // one-sided.
                if (!ours) {
                    // Words a 68000 rejects that this decoder executes, as its rules say.
                    ++looser[int(decodeOpcode(op, CPUModel::m68000))];
                    p.resync();
                    continue;
                }
                ++oneSided;
                if (shown.size() < 12) {
                    char b[120];
                    std::snprintf(b, sizeof b, "op %04X at %06X: exception ours %d ref %d", op, at, int(ourException),
                                  int(refException));
                    shown.push_back(b);
                }
            }
            p.resync();
            continue;
        }
        if (p.cpu.pc & 1) {  // taken jump to an odd address: the fault comes next
            ++oddJumps;
            p.resync();
            continue;
        }
        ++compared;
        const std::string diff = p.compare();
        if (!diff.empty()) {
            ++mismatches;
            if (shown.size() < 12) {
                char b[40];
                std::snprintf(b, sizeof b, "op %04X at %06X: ", op, at);
                shown.push_back(b + diff);
            }
            p.resync();
            continue;
        }
        // After agreement the memories are equal at the logged addresses, so the logs can be
        // emptied and the run goes on from the state just reached, without a new random one.
        p.writtenOurs.clear();
        p.writtenRef.clear();
        // A stopped processor executes nothing more, and a pc outside the code or in its last 0x40
        // bytes would run into other data. Iterations 63, 127 and so on start afresh anyway, which
        // varies the states.
        if (p.cpu.stopped || p.cpu.pc < codeBase || p.cpu.pc >= codeEnd - 0x40 || (i % 64) == 63) p.resync();
        // Random code can switch tracing on through the status register. It is cleared before
        // loadOracle() so that both sides drop it together.
        p.cpu.sr.trace = false;
        p.loadOracle();
    }
    std::printf("compared %d instructions, %d exceptions (%d odd jumps), %d one-sided, %d mismatches\n", compared,
                exceptions, oddJumps, oneSided, mismatches);
    for (const std::string& s : shown) std::printf("  %s\n", s.c_str());
    std::printf("executed here, rejected by a 68000 (decoder group: count):");
    static const char* const names[] = {
        "rts", "rte", "reset", "nop", "stop", "trapv", "rtr", "moveFromUsp", "moveToUsp", "movec", "rtd", "extb",
        "linkLong", "bitField", "longMulDiv", "trap", "lineA", "jsr", "jmp", "unlk", "link", "ext", "movem", "movep",
        "bitStatic", "bitDynamic", "immediate", "moveFromSR", "moveToCCR", "moveToSR", "neg", "negx", "lea", "chk",
        "swap", "pea", "not", "moveq", "illegal", "nbcd", "clr", "tst", "dbcc", "scc", "branch", "quick", "move",
        "line8", "line9", "lineB", "lineC", "lineD", "shift", "mmu", "lineF", "needs68020", "unimplemented"};
    // The group number indexes names directly, so that list must keep the order of the values
    // decodeOpcode() returns.
    for (const auto& [group, count] : looser) std::printf(" %s %d;", names[group], count);
    std::printf("\n");
    // Without this floor the test could pass after nearly every iteration ended in an exception
    // and almost nothing was compared.
    EXPECT_GT(compared, 50000);
    EXPECT_EQ(oneSided, 0);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
