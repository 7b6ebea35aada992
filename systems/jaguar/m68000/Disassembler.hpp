/*
 * Decoding is one pass over a stream of words: the opcode picks a pattern, and a cursor shared by
 * the helpers hands out the extension words behind it. Where that cursor stops is the
 * instruction's length, so each operand has to be described exactly once and in the order its
 * words lie in memory. A wrong read count or order garbles this line and shifts the start of the
 * ones after it in a listing. All functions are static and keep nothing between calls; the bus
 * comes in as a template argument and needs only a readWord.
 */
#pragma once
// A developer's 68000 disassembler over the console's bus: one line of text per
// instruction, the integer instruction set of the 68000 only. It never fails: an
// unreadable word reads as 0 and a word it does not decode becomes a DC.W line.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantile::jaguar {

struct DisassembledInstruction {
    uint32_t address = 0;
    int length = 0;  // bytes: the opcode and every extension word read
    std::string text;
};

class Disassembler {
public:
    template <typename Bus>
    static DisassembledInstruction disassemble(Bus& bus, uint32_t address) {
        // The cursor starts past the opcode, so an instruction without extension words ends with
        // length 2.
        Cursor<Bus> c{bus, address + 2};
        DisassembledInstruction out;
        out.address = address;
        out.text = describe(read(bus, address), c);
        // Valid only after describe has run, since reading the operands is what moves the cursor.
        // For example, 0x6000 followed by 0x0010 takes one extension word and gives length 4.
        out.length = int(c.address - address);
        return out;
    }

    template <typename Bus>
    static std::vector<DisassembledInstruction> disassemble(Bus& bus, uint32_t address, int count) {
        std::vector<DisassembledInstruction> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(disassemble(bus, address));
            // Stepping by the decoded length keeps extension words from being taken for opcodes.
            // The floor of 2 makes the loop advance whatever length came back. The address wraps
            // modulo 2^32.
            address += uint32_t(out.back().length > 2 ? out.back().length : 2);
        }
        return out;
    }

private:
    template <typename Bus>
    static uint16_t read(Bus& bus, uint32_t at) {
        // Whatever exception the bus throws ends here, so a listing can run across unmapped
        // addresses.
        try {
            return bus.readWord(at);
        } catch (...) {
            return 0;
        }
    }

    // Passed by reference through the helpers, so every word taken shows in the final length. It
    // advances even when the read failed and gave 0.
    template <typename Bus>
    struct Cursor {
        Bus& bus;
        uint32_t address;
        uint16_t word() {
            const uint16_t w = read(bus, address);
            address += 2;
            return w;
        }
        uint32_t fetchLong() {
            // The high word needs its own statement: C++ leaves the order of the operands of |
            // open, and both calls move the cursor. Words 0x0080 and 0x2000 give 0x802000.
            const uint32_t high = word();
            return high << 16 | word();
        }
    };

    // Signed hexadecimal; callers put the $ in front, so -2 prints as $-2. Negating in 64 bits
    // keeps the most negative value from overflowing.
    static std::string hex(int32_t v) {
        char b[16];
        if (v < 0)
            std::snprintf(b, sizeof b, "-%X", unsigned(-int64_t(v)));
        else
            std::snprintf(b, sizeof b, "%X", unsigned(v));
        return b;
    }
    static std::string uhex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%X", v);
        return b;
    }
    // Takes the 0, 1, 2 size numbering used throughout; any other value gives an empty string
    // instead of reading outside the table.
    static const char* suffix(int size) {
        static const char* const s[3] = {".B", ".W", ".L"};
        return size >= 0 && size < 3 ? s[size] : "";
    }
    static const char* condition(int cc) {
        static const char* const names[16] = {"T",  "F",  "HI", "LS", "CC", "CS", "NE", "EQ",
                                              "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};
        // The mask lets callers pass op >> 8 with the opcode's upper bits still in it.
        return names[cc & 15];
    }
    static std::string reg(char kind, int n) { return std::string(1, kind) + std::to_string(n); }

    // Splits the extension word: bit 15 picks A or D, bits 12-14 the index register, bit 11 its
    // size, the low byte a signed displacement. 0x1804 on A0 gives $4(A0,D1.L).
    static std::string describeIndexed(const std::string& base, uint16_t ext) {
        return "$" + hex(int8_t(ext & 0xFF)) + "(" + base + "," + ((ext & 0x8000) ? "A" : "D") +
               std::to_string((ext >> 12) & 7) + "." + ((ext & 0x800) ? "L" : "W") + ")";
    }

    // Takes from the cursor just the words the mode needs. The size matters only for an immediate,
    // where it decides between one word and two; a byte immediate still uses a whole word and
    // keeps its low half.
    template <typename C>
    static std::string describeEA(int mode, int r, int size, C& c) {
        const std::string n = std::to_string(r);
        switch (mode) {
        case 0: return "D" + n;
        case 1: return "A" + n;
        case 2: return "(A" + n + ")";
        case 3: return "(A" + n + ")+";
        case 4: return "-(A" + n + ")";
        case 5: return "$" + hex(int16_t(c.word())) + "(A" + n + ")";
        case 6: return describeIndexed("A" + n, c.word());
        case 7:
            switch (r) {
            case 0: return "$" + hex(int16_t(c.word())) + ".W";
            case 1: return "$" + uhex(c.fetchLong()) + ".L";
            case 2: {
                // PC-relative displacements count from the extension word's own address, so it is
                // saved before word() moves on. At 0x802002, a displacement of 0xFFFE gives
                // $802000(PC).
                const uint32_t at = c.address;
                return "$" + uhex(at + uint32_t(int32_t(int16_t(c.word())))) + "(PC)";
            }
            case 3: return describeIndexed("PC", c.word());
            case 4:
                if (size == 0) return "#$" + uhex(c.word() & 0xFFu);
                if (size == 1) return "#$" + uhex(c.word());
                return "#$" + uhex(c.fetchLong());
            default: return "?";
            }
        default: return "?";
        }
    }

    // The first matching test wins, so narrow patterns must stay ahead of the wider ones that
    // contain them. Each return of dcw comes before any extension word is read, which keeps such a
    // line at 2 bytes.
    template <typename C>
    static std::string describe(uint16_t op, C& c) {
        const int mode = (op >> 3) & 7, r = op & 7, rx = (op >> 9) & 7, size = (op >> 6) & 3;
        const std::string dcw = "DC.W $" + uhex(op);
        auto ea = [&](int sz) { return describeEA(mode, r, sz, c); };
        if (op == 0x4E71) return "NOP";
        if (op == 0x4E73) return "RTE";
        if (op == 0x4E75) return "RTS";
        if (op == 0x4E7A || op == 0x4E7B) return "MOVEC (illegal)";
        if ((op & 0xF000) == 0xA000) return "TRAP #$" + uhex(op) + " (A-line)";
        if ((op & 0xFFC0) == 0x4E80) return "JSR " + ea(2);
        if ((op & 0xFFC0) == 0x4EC0) return "JMP " + ea(2);
        if ((op & 0xFFF8) == 0x4E58) return "UNLK A" + std::to_string(r);
        if ((op & 0xFFF8) == 0x4E50) return "LINK A" + std::to_string(r) + ",#" + hex(int16_t(c.word()));
        // EXT is the data register mode of the MOVEM pattern below; tested later, it would swallow
        // the next word as a register mask.
        if ((op & 0xFFB8) == 0x4880) return std::string("EXT.") + ((op & 0x40) ? "L" : "W") + " D" + std::to_string(r);
        if ((op & 0xFB80) == 0x4880) {
            // The mask lies ahead of the operand's own extension words, so it is read first.
            const uint16_t mask = c.word();
            const std::string s = (op & 0x40) ? "L" : "W";
            const std::string operand = ea((op & 0x40) ? 2 : 1);
            if (op & 0x400) return "MOVEM." + s + " " + operand + ",#$" + uhex(mask);
            return "MOVEM." + s + " #$" + uhex(mask) + "," + operand;
        }
        // MOVEP takes the address register mode of the register-numbered bit instructions, so it
        // has to be tested before them.
        if ((op & 0xF138) == 0x0108) {
            const std::string memory = "$" + hex(int16_t(c.word())) + "(A" + std::to_string(r) + ")";
            const std::string s = (op & 0x40) ? ".L" : ".W";
            if (op & 0x80) return "MOVEP" + s + " D" + std::to_string(rx) + "," + memory;
            return "MOVEP" + s + " " + memory + ",D" + std::to_string(rx);
        }
        if ((op & 0xFF00) == 0x0800 || (op & 0xF100) == 0x0100) {
            static const char* const names[4] = {"BTST", "BCHG", "BCLR", "BSET"};
            const std::string source = (op & 0xFF00) == 0x0800 ? "#$" + uhex(c.word()) : "D" + std::to_string(rx);
            return std::string(names[size]) + " " + source + "," + ea(mode == 0 ? 2 : 0);
        }
        switch (op & 0xFF00) {
        case 0x0000:
        case 0x0200:
        case 0x0400:
        case 0x0600:
        case 0x0A00:
        case 0x0C00: {
            // Indexed by bits 9-11. Slot 4 only fills the gap at 0x0800, which the bit
            // instructions above have already taken.
            static const char* const names[7] = {"ORI", "ANDI", "SUBI", "ADDI", "?", "EORI", "CMPI"};
            if (size == 3) return dcw;
            const std::string name = std::string(names[rx]) + suffix(size);
            // Mode 7 register 4 would be an immediate as a source; here it names the status
            // register as destination. 0x003C, 0x0001 gives ORI.B #$1,CCR.
            if (mode == 7 && r == 4) {
                const uint16_t w = c.word();
                return name + " #$" + uhex(size == 0 ? (w & 0xFFu) : w) + "," + (size == 0 ? "CCR" : "SR");
            }
            uint32_t imm;
            if (size == 0)
                imm = c.word() & 0xFFu;
            else if (size == 1)
                imm = c.word();
            else
                imm = c.fetchLong();
            return name + " #$" + uhex(imm) + "," + ea(size);
        }
        default: break;
        }
        auto unary = [&](const char* name) { return size == 3 ? dcw : std::string(name) + suffix(size) + " " + ea(size); };
        // The moves to and from SR and CCR use size 3 within the NEGX, NEG and NOT rows, so each
        // is tested before its row, where unary would print DC.W.
        if ((op & 0xFFC0) == 0x40C0) return "MOVE SR," + ea(1);
        if ((op & 0xFFC0) == 0x44C0) return "MOVE " + ea(1) + ",CCR";
        if ((op & 0xFF00) == 0x4000) return unary("NEGX");
        if ((op & 0xFFC0) == 0x46C0) return "MOVE " + ea(1) + ",SR";
        if ((op & 0xFF00) == 0x4400) return unary("NEG");
        if ((op & 0xF1C0) == 0x41C0) return "LEA " + ea(2) + ",A" + std::to_string(rx);
        if ((op & 0xF1C0) == 0x4180) return "CHK " + ea(1) + ",D" + std::to_string(rx);
        // SWAP is the data register mode of the PEA pattern, hence its place before it.
        if ((op & 0xFFF8) == 0x4840) return "SWAP D" + std::to_string(r);
        if ((op & 0xFFC0) == 0x4840) return "PEA " + ea(2);
        if ((op & 0xFF00) == 0x4600) return unary("NOT");
        if ((op & 0xF100) == 0x7000) return "MOVEQ #$" + hex(int8_t(op & 0xFF)) + ",D" + std::to_string(rx);
        if ((op & 0xFF00) == 0x4200) return unary("CLR");
        if ((op & 0xFF00) == 0x4A00) return size == 3 ? "TAS/ILLEGAL $" + uhex(op) : unary("TST");
        // DBcc is the address register mode of Scc, and both are size 3 of the ADDQ/SUBQ row, so
        // the three tests must keep this order.
        if ((op & 0xF0F8) == 0x50C8) {
            const uint32_t at = c.address;
            const int16_t disp = int16_t(c.word());
            return std::string("DB") + condition(op >> 8) + " D" + std::to_string(r) + ",$" +
                   uhex(at + uint32_t(int32_t(disp)));
        }
        if ((op & 0xF0C0) == 0x50C0) return std::string("S") + condition(op >> 8) + " " + ea(0);
        if ((op & 0xF000) == 0x6000) {
            // The base is the address after the opcode, even when a zero low byte means the
            // displacement is in the next word. 0x60FE at 0x802000 gives 0x802002 - 2, a branch to
            // itself.
            const uint32_t after = c.address;
            int32_t disp = int8_t(op & 0xFF);
            if (disp == 0) disp = int16_t(c.word());
            const int cc = (op >> 8) & 15;
            const std::string name = cc == 0 ? "BRA" : cc == 1 ? "BSR" : std::string("B") + condition(cc);
            return name + " $" + uhex(after + uint32_t(disp));
        }
        if ((op & 0xF000) == 0x5000) {
            if (size == 3) return dcw;
            // Three bits hold the counts 1 to 8, with 0 standing for 8: 0x5048 is ADDQ.W #8,A0.
            // The shifts below do the same with an immediate count.
            return std::string((op & 0x100) ? "SUBQ" : "ADDQ") + suffix(size) + " #" + std::to_string(rx ? rx : 8) + "," +
                   ea(size);
        }
        if ((op & 0xC000) == 0 && (op & 0x3000) != 0) {
            const int field = (op >> 12) & 3;
            // MOVE numbers its sizes its own way: 1 is byte, 3 word and 2 long.
            const int sz = field == 1 ? 0 : field == 3 ? 1 : 2;
            // The source is described first because its extension words come first. The
            // destination has its fields swapped, register in bits 9-11 and mode in bits 6-8.
            // 0x33FC, 0x0101, 0x00F0, 0x00E0 gives MOVE.W #$101,$F000E0.L.
            const std::string source = ea(sz);
            const int dmode = (op >> 6) & 7;
            const std::string destination = describeEA(dmode, rx, sz, c);
            return std::string(dmode == 1 ? "MOVEA" : "MOVE") + suffix(sz) + " " + source + "," + destination;
        }
        if ((op & 0xF000) == 0xE000) {
            if (size == 3) return dcw;
            static const char* const stems[4] = {"AS", "LS", "ROX", "RO"};
            const std::string count = (op & 0x20) ? "D" + std::to_string(rx) : "#" + std::to_string(rx ? rx : 8);
            return std::string(stems[(op >> 3) & 3]) + ((op & 0x100) ? "L" : "R") + suffix(size) + " " + count + ",D" +
                   std::to_string(r);
        }
        // Joins the size to the direction bit above it: 0-2 operate into the data register, 4-6
        // out of it with size opmode - 4, and 3 and 7 select the multiply, divide and address
        // register forms.
        const int opmode = (op >> 6) & 7;
        const std::string Rx = std::to_string(rx), R = std::to_string(r);
        if ((op & 0xF000) == 0x8000 || (op & 0xF000) == 0xC000) {
            const bool isAnd = (op & 0xF000) == 0xC000;
            const std::string name = isAnd ? "AND" : "OR";
            if (opmode == 3 || opmode == 7) {
                const char* mul = isAnd ? (opmode == 3 ? "MULU" : "MULS") : (opmode == 3 ? "DIVU" : "DIVS");
                return std::string(mul) + ".W " + ea(1) + ",D" + Rx;
            }
            if (opmode < 3) return name + suffix(opmode) + " " + ea(opmode) + ",D" + Rx;
            if (mode >= 2) return name + suffix(opmode - 4) + " D" + Rx + "," + ea(opmode - 4);
            // With a register mode there is no memory destination, and these encodings serve EXG
            // and the BCD instructions instead. 0xC141 is EXG.L D0,D1.
            if (isAnd && opmode == 5) return mode == 0 ? "EXG.L D" + Rx + ",D" + R : "EXG.L A" + Rx + ",A" + R;
            if (isAnd && opmode == 6) return "EXG.L D" + Rx + ",A" + R;
            const std::string bcd = isAnd ? "ABCD" : "SBCD";
            if (mode == 0) return bcd + " D" + R + ",D" + Rx;
            return bcd + " -(A" + R + "),-(A" + Rx + ")";
        }
        if ((op & 0xF000) == 0xD000 || (op & 0xF000) == 0x9000 || (op & 0xF000) == 0xB000) {
            const int group = (op & 0xF000) == 0xD000 ? 0 : (op & 0xF000) == 0x9000 ? 1 : 2;
            static const char* const names[3] = {"ADD", "SUB", "CMP"};
            const std::string name = names[group];
            if (opmode == 3 || opmode == 7) {
                const int sz = opmode == 3 ? 1 : 2;
                return name + "A" + suffix(sz) + " " + ea(sz) + ",A" + Rx;
            }
            if (opmode < 3) return name + suffix(opmode) + " " + ea(opmode) + ",D" + Rx;
            const int sz = opmode - 4;
            // In the compare row the outward direction is EOR, except that address register mode
            // means CMPM.
            if (group == 2) {
                if (mode == 1) return std::string("CMPM") + suffix(sz) + " (A" + R + ")+,(A" + Rx + ")+";
                return std::string("EOR") + suffix(sz) + " D" + Rx + "," + ea(sz);
            }
            // The extended forms print the low register field first, as it is the source: 0xD101
            // is ADDX.B D1,D0.
            if (mode == 0) return name + "X" + suffix(sz) + " D" + R + ",D" + Rx;
            if (mode == 1) return name + "X" + suffix(sz) + " -(A" + R + "),-(A" + Rx + ")";
            return name + suffix(sz) + " D" + Rx + "," + ea(sz);
        }
        return dcw;
    }
};

}  // namespace vantile::jaguar
