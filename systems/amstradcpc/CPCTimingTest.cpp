/*
 * Measures single Z80 instructions on a live CPCMachine and compares each with an expected whole
 * number of microseconds. The table supplies the opcode bytes, the expected time and, where a flag
 * or counter decides the path, a setup function that adjusts the registers. The run loop pokes the
 * bytes into RAM at 4000, loads fixed register values, applies the setup, steps the processor once
 * and takes the difference in the machine's T-state clock. That clock is rounded up to a
 * microsecond boundary on both sides of the step, so the comparison is exact. Mismatches are
 * collected as text ahead of the final count.
 */
#include "systems/amstradcpc/CPCTimingTest.hpp"

#include "systems/amstradcpc/CPCMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace vantile::cpc::CPCTimingTest {

namespace {

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int microseconds;
    // Runs after the common register values are loaded, so it has the last word. An empty function
    // means those values already suit the case.
    std::function<void(CPCMachine&)> setup;
};

// The table is built on the first call and shared afterwards. The helpers return lambdas that hold
// v by value, so the stored setups stay valid once this function has returned.
const std::vector<Case>& cases() {
    // B decides DJNZ and OTIR: with 1 it counts down to 0 and the instruction falls through, with
    // 2 it reaches 1 and the jump or repeat is taken, 3 against 4 microseconds for DJNZ.
    auto b = [](int v) { return [v](CPCMachine& m) { m.cpu().b = static_cast<uint8_t>(v); }; };
    // F steers the conditional cases: 40 is the zero flag alone, so the NZ condition fails, and 00
    // lets it succeed.
    auto f = [](int v) { return [v](CPCMachine& m) { m.cpu().f = static_cast<uint8_t>(v); }; };
    auto bc = [](int v) { return [v](CPCMachine& m) { m.cpu().setBC(static_cast<uint16_t>(v)); }; };
    // POP IX (fetch, fetch, read, read: 14 T-states) and CPI (fetch, fetch, read and
    // 5 idle T-states: 16) both end within their fourth microsecond on this bus.
    static const std::vector<Case> table = {
        {"NOP", {0x00}, 1, {}}, {"LD BC,nn", {0x01, 0x34, 0x12}, 3, {}}, {"INC BC", {0x03}, 2, {}},
        {"DEC BC", {0x0B}, 2, {}}, {"INC B", {0x04}, 1, {}}, {"LD B,n", {0x06, 0x12}, 2, {}},
        {"RLCA", {0x07}, 1, {}}, {"EX AF,AF'", {0x08}, 1, {}}, {"ADD HL,BC", {0x09}, 3, {}},
        {"LD A,(BC)", {0x0A}, 2, {}}, {"LD (BC),A", {0x02}, 2, {}},
        {"DJNZ (not taken)", {0x10, 0x00}, 3, b(1)}, {"DJNZ (taken)", {0x10, 0x00}, 4, b(2)},
        {"JR d", {0x18, 0x00}, 3, {}}, {"JR NZ (not taken)", {0x20, 0x00}, 2, f(0x40)},
        {"JR NZ (taken)", {0x20, 0x00}, 3, f(0x00)}, {"LD (nn),HL", {0x22, 0x00, 0x90}, 5, {}},
        {"LD HL,(nn)", {0x2A, 0x00, 0x90}, 5, {}}, {"DAA", {0x27}, 1, {}}, {"LD A,(nn)", {0x3A, 0x00, 0x90}, 4, {}},
        {"LD (nn),A", {0x32, 0x00, 0x90}, 4, {}}, {"INC (HL)", {0x34}, 3, {}}, {"LD (HL),n", {0x36, 0x12}, 3, {}},
        {"SCF", {0x37}, 1, {}}, {"LD B,C", {0x41}, 1, {}}, {"LD B,(HL)", {0x46}, 2, {}},
        {"LD (HL),B", {0x70}, 2, {}}, {"ADD A,B", {0x80}, 1, {}}, {"ADD A,(HL)", {0x86}, 2, {}},
        {"RET", {0xC9}, 3, {}}, {"RET NZ (not taken)", {0xC0}, 2, f(0x40)}, {"RET NZ (taken)", {0xC0}, 4, f(0x00)},
        {"POP BC", {0xC1}, 3, {}}, {"PUSH BC", {0xC5}, 4, {}},
        {"JP NZ,nn (not taken)", {0xC2, 0x00, 0x50}, 3, f(0x40)}, {"JP NZ,nn (taken)", {0xC2, 0x00, 0x50}, 3, f(0x00)},
        {"JP nn", {0xC3, 0x00, 0x50}, 3, {}}, {"CALL nn", {0xCD, 0x00, 0x50}, 5, {}},
        {"CALL NZ,nn (not taken)", {0xC4, 0x00, 0x50}, 3, f(0x40)},
        {"CALL NZ,nn (taken)", {0xC4, 0x00, 0x50}, 5, f(0x00)}, {"ADD A,n", {0xC6, 0x12}, 2, {}},
        {"AND n", {0xE6, 0x12}, 2, {}}, {"RST 38", {0xFF}, 4, {}}, {"RLC B", {0xCB, 0x00}, 2, {}},
        {"RLC (HL)", {0xCB, 0x06}, 4, {}}, {"BIT 0,B", {0xCB, 0x40}, 2, {}}, {"BIT 0,(HL)", {0xCB, 0x46}, 3, {}},
        {"RES 0,(HL)", {0xCB, 0x86}, 4, {}}, {"IN A,(n)", {0xDB, 0xFF}, 3, {}}, {"OUT (n),A", {0xD3, 0xFF}, 3, {}},
        {"EXX", {0xD9}, 1, {}}, {"ADD IX,BC", {0xDD, 0x09}, 4, {}}, {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, 4, {}},
        {"LD (nn),IX", {0xDD, 0x22, 0x00, 0x90}, 6, {}}, {"LD IX,(nn)", {0xDD, 0x2A, 0x00, 0x90}, 6, {}},
        {"INC IX", {0xDD, 0x23}, 3, {}}, {"INC IXH", {0xDD, 0x24}, 2, {}}, {"LD IXH,n", {0xDD, 0x26, 0x12}, 3, {}},
        {"INC (IX+d)", {0xDD, 0x34, 0x01}, 6, {}}, {"LD (IX+d),n", {0xDD, 0x36, 0x01, 0x12}, 6, {}},
        {"LD B,IXH", {0xDD, 0x44}, 2, {}}, {"LD B,(IX+d)", {0xDD, 0x46, 0x01}, 5, {}},
        {"LD (IX+d),B", {0xDD, 0x70, 0x01}, 5, {}}, {"ADD A,(IX+d)", {0xDD, 0x86, 0x01}, 5, {}},
        {"RLC (IX+d)", {0xDD, 0xCB, 0x01, 0x06}, 7, {}}, {"BIT 0,(IX+d)", {0xDD, 0xCB, 0x01, 0x46}, 6, {}},
        {"RES 0,(IX+d)", {0xDD, 0xCB, 0x01, 0x86}, 7, {}}, {"PUSH IX", {0xDD, 0xE5}, 5, {}},
        {"POP IX", {0xDD, 0xE1}, 4, {}}, {"EX (SP),IX", {0xDD, 0xE3}, 7, {}}, {"JP (IX)", {0xDD, 0xE9}, 2, {}},
        {"EX (SP),HL", {0xE3}, 6, {}}, {"LD SP,IX", {0xDD, 0xF9}, 3, {}}, {"JP (HL)", {0xE9}, 1, {}},
        {"EX DE,HL", {0xEB}, 1, {}}, {"IN B,(C)", {0xED, 0x40}, 4, {}}, {"OUT (C),B", {0xED, 0x41}, 4, {}},
        {"SBC HL,BC", {0xED, 0x42}, 4, {}}, {"LD (nn),BC", {0xED, 0x43, 0x00, 0x90}, 6, {}},
        {"LD BC,(nn)", {0xED, 0x4B, 0x00, 0x90}, 6, {}}, {"NEG", {0xED, 0x44}, 2, {}}, {"IM 1", {0xED, 0x56}, 2, {}},
        {"LD I,A", {0xED, 0x47}, 3, {}}, {"LD A,I", {0xED, 0x57}, 3, {}}, {"DI", {0xF3}, 1, {}},
        {"EI", {0xFB}, 1, {}}, {"LD SP,HL", {0xF9}, 2, {}}, {"RLD", {0xED, 0x6F}, 5, {}},
        {"LDI", {0xED, 0xA0}, 5, {}}, {"LDD", {0xED, 0xA8}, 5, {}}, {"OUTI", {0xED, 0xA3}, 5, {}},
        {"LDIR (BC 1)", {0xED, 0xB0}, 5, bc(1)}, {"LDIR (BC 2)", {0xED, 0xB0}, 6, bc(2)},
        {"RETN", {0xED, 0x45}, 4, {}}, {"ED 00", {0xED, 0x00}, 2, {}}, {"CPI", {0xED, 0xA1}, 4, {}},
        {"INI", {0xED, 0xA2}, 5, {}},
        {"CPIR (BC 2, no match)", {0xED, 0xB1}, 6,
         [](CPCMachine& m) {
             // The byte at HL is zeroed before the case, so A = 77 cannot match it, and BC goes
             // from 2 to 1. Both reasons to stop are absent, so the step takes the repeating path
             // of 6 microseconds, against 4 for a plain CPI.
             m.cpu().setBC(2);
             m.cpu().a = 0x77;
             m.cpu().f = 0;
         }},
        {"OTIR (B 2)", {0xED, 0xB3}, 6, b(2)}, {"OTIR (B 1)", {0xED, 0xB3}, 5, b(1)}, {"HALT", {0x76}, 1, {}},
    };
    return table;
}

}  // namespace

std::string microseconds(int64_t tStates) {
    // Quarters of a microsecond: two decimals at most, one at least.
    char text[32];
    // A quarter is exact in binary, so two decimals lose nothing: 12 T-states give "3.00" and 3
    // give "0.75". Just one trailing zero is dropped below, which is why whole values keep a
    // decimal. The 32 characters hold even the largest 64-bit count.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(tStates) * 0.25);
    std::string s = text;
    if (s.back() == '0') s.pop_back();
    return s;
}

std::string run(CPCMachine& machine) {
    std::string report;
    int passed = 0;
    // Sent to the Gate Array, 8C switches out both the lower and the upper ROM, leaving RAM
    // visible to the processor. It is sent once, ahead of the loop.
    machine.writePort(0x7F00, 0x8C);
    auto& z = machine.cpu();
    // Stores straight through the page table, so it costs no T-states and does not touch the bus.
    // The top two address bits pick the 16 KiB page: 9000 is page 2, offset 1000.
    auto poke = [&machine](int address, uint8_t v) { machine.writePages[static_cast<size_t>(address >> 14)][address & 0x3FFF] = v; };
    for (const Case& c : cases()) {
        // Selects RAM configuration 0 again for each case, because the table contains output
        // instructions and the pokes below depend on the paging.
        machine.writePort(0x7F00, 0xC0);
        // Clearing the code window removes the tail of a longer previous instruction and leaves
        // NOPs after the new one.
        for (int a = 0x4000; a < 0x4010; ++a) poke(a, 0);
        for (int a = 0x9000; a < 0x9020; ++a) poke(a, 0);
        for (int a = 0x5000; a < 0x5010; ++a) poke(a, 0);
        for (size_t i = 0; i < c.bytes.size(); ++i) poke(0x4000 + static_cast<int>(i), c.bytes[i]);
        // The word on top of the stack is 5000, low byte first, so RET and RETN land in the
        // cleared area at 5000 and POP reads a known value. Pushes go below it, to 8FFC and 8FFD.
        poke(0x8FFE, 0x00);
        poke(0x8FFF, 0x50);
        z.pc = 0x4000;
        z.sp = 0x8FFE;
        z.ix = 0x9000;
        z.a = 0xFF;
        z.f = 0x00;
        // With B = FF, IN B,(C) and OUT (C),B use port FF10. CPC devices are selected by a low
        // line in the upper half of the port address, so these two cases disturb none of them.
        z.setBC(0xFF10);
        z.setDE(0x9100);
        z.setHL(0x9000);
        // The HALT case leaves the processor halted and EI leaves interrupts enabled. Without
        // these resets a later step could spend its time idling or acknowledging an interrupt
        // instead of running the opcode under test.
        z.halted = false;
        z.iff1 = z.iff2 = false;
        z.irqLine = false;
        if (c.setup) c.setup(machine);
        // Rounds up to the next multiple of 4, so the instruction starts on a microsecond
        // boundary; a start partway through one would change how its first fetch is stretched.
        machine.frameT = (machine.frameT + 3) & ~int64_t(3);
        const int64_t start = machine.frameT;
        z.step();
        // An instruction that ends inside a microsecond is charged for all of it, since the next
        // fetch has to wait for the boundary. INC BC needs 6 T-states, which round to 8, the
        // table's 2 microseconds.
        machine.frameT = (machine.frameT + 3) & ~int64_t(3);
        const int64_t took = machine.frameT - start;
        if (took == 4 * c.microseconds) {
            ++passed;
        } else {
            report += "  " + std::string(c.name) + ": " + microseconds(took) + " µs, the table says " +
                      std::to_string(c.microseconds) + "\n";
        }
        // Keep the frame clock inside a frame.
        if (machine.frameT > 100000) machine.runFrame();
    }
    // The total comes from the table itself, so adding a case needs no change here, though the
    // header's text quotes the count.
    report += std::to_string(passed) + " of " + std::to_string(cases().size()) + " instructions take the table's time\n";
    return report;
}

}  // namespace vantile::cpc::CPCTimingTest
