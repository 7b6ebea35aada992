/*
 * Drives the processor model through a simulated bus and compares registers, memory, cycle counts
 * and the order of bus accesses with expected values. Most tests build a fresh Core, put code at
 * 0x8000, choose a width mode, set registers, call step and look at what is left. The width mode
 * has to be set before the register values, because changing it moves high bytes between the
 * registers and their set-aside fields. Cycle counts are checked twice, from a list of chosen
 * cases and from a 256-entry table corrected by width, page and addressing form. Longer behaviour
 * cases go through runProgramCases as a setup, a number of steps and a check.
 */
#include "systems/namco22/m37710/M37710.hpp"
#include "systems/namco22/m37710/tests/M37710TestBus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace vantile::namco22 {
namespace {

using testing::TestBus;

// Joins one bus and one processor and leaves the processor reset. The bus is declared first
// because the processor is constructed with a reference to it. The bus keeps a pointer to the
// processor and page pointers into its own memory, so a copied Core would still point into the
// first one; build a new one and use saved records to carry state across.
struct Core {
    TestBus bus;
    M37710CPU cpu{16384000, bus, false};
    explicit Core(uint16_t resetVector = 0x8000) {
        // Set before anything runs: the bus sends addresses below 0x80 to the processor's
        // registers only while this pointer is set, and without it they would be plain memory and
        // the log would show time 0.
        bus.cpu = &cpu;
        cpu.deviceStart();
        cpu.save_extra();
        // The reset vector has to be in memory before deviceReset, which takes the starting PC
        // from it. A test that replaces the top of bank 0 afterwards has to reset again to use a
        // new vector.
        bus.word(0xFFFE, resetVector);
        cpu.deviceReset();
    }
    // Runs one instruction and returns its cycles.
    int step() { return cpu.run(1); }
};

// Reads a whole binary file through stream iterators. A file that cannot be opened gives an empty
// vector and no error here, so the caller has to check the size.
std::vector<uint8_t> readProgram(const char* name) {
    std::ifstream f(std::string(VANTILE_M37710_PROGRAMS) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Puts a 32 KiB image over 0x8000 to 0xFFFF. The image covers the vectors too, including the one
// the Core constructor wrote, hence the second reset at the end. The function returns void because
// ASSERT_EQ can only be used in a function that does.
void loadSelfCheck(Core& c) {
    const auto image = readProgram("selfcheck.bin");
    ASSERT_EQ(image.size(), 0x8000u);
    std::memcpy(&c.bus.mem[0x8000], image.data(), image.size());
    c.cpu.deviceReset();
}

// --- Self-checking program: every case in M0X0, M0X1, M1X0 and M1X1 ---------------

TEST(M37710Program, SelfCheckPassesInAllFourWidthModes) {
    Core c;
    loadSelfCheck(c);
    // At most 200 slices of 1000 cycles, so a program that never halts still ends the test after
    // about 200000 cycles. The loop leaves early once the program has stopped the processor.
    for (int i = 0; i < 200 && !c.cpu.stopped; ++i) c.cpu.run(1000);
    // The program leaves a 16-bit result at 0x0110 and the number of the failing case at 0x0112,
    // both low byte first. These addresses lie in the slow page but above the registers, so the
    // bus keeps them in its ordinary memory.
    const unsigned result = c.bus.mem[0x110] | (c.bus.mem[0x111] << 8);
    const unsigned failed = c.bus.mem[0x112] | (c.bus.mem[0x113] << 8);
    EXPECT_EQ(result, 0x600Du) << "failing case " << std::hex << failed;
}

// --- Cycle tables ---------------------------------------------------------------------

struct CycleCase {
    const char* what;
    unsigned mode;  // 0 M0X0, 1 M0X1, 2 M1X0, 3 M1X1
    std::vector<uint8_t> code;
    int cycles;
    // The default D also has a low byte of zero, so a case pays the extra direct-page cycle only
    // when it gives another D, such as 0x0101.
    uint32_t d = 0x0100, x = 0, y = 0;  // the direct page clear of the registers
};

// The leading :: is needed: inside vantile::namco22 the plain name testing finds the namespace
// that holds TestBus, not the one of GoogleTest.
class M37710Cycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(M37710Cycles, OneInstruction) {
    const CycleCase& k = GetParam();
    Core c;
    for (size_t i = 0; i < k.code.size(); ++i) c.bus.mem[0x8000 + i] = k.code[i];
    // With D = 0x0100 the operand 0x40 finds this pointer at 0x0140. Y = 0 stays at 0x12F0, while
    // Y = 0x20 reaches 0x1310 and leaves page 0x12, which costs the extra cycle.
    c.bus.word(0x0140, 0x12F0);  // pointer for (dp),Y
    // S is 0x0FFF, so a stack offset of 1 reads its pointer here. The pointer leads to 0x2000,
    // whose word is 2, so the DIV (sr),Y case divides by 2 and does not enter the zero-divide
    // routine.
    c.bus.word(0x1000, 0x2000);  // pointer for (sr),Y
    c.bus.word(0x2000, 0x0002);
    c.bus.word(0xFFFA, 0x9000);
    c.bus.word(0xFFFC, 0x9000);
    // Bit 1 of the mode becomes M (0x20) and bit 0 becomes X (0x10); 0x04 keeps interrupts masked.
    // The other flags end up clear, which decides the branch cases. It comes before the register
    // writes so that their values are taken in the new widths.
    c.cpu.set_ps(((k.mode & 2) ? 0x20 : 0) | ((k.mode & 1) ? 0x10 : 0) | 0x04);
    c.cpu.D = k.d;
    c.cpu.X = k.x;
    c.cpu.Y = k.y;
    c.cpu.S = 0x0FFF;
    EXPECT_EQ(c.step(), k.cycles) << k.what << " in mode " << k.mode;
}

std::vector<CycleCase> cycleCases() {
    std::vector<CycleCase> v;
    for (unsigned m = 0; m < 4; ++m) {
        const bool m8 = m & 2, x8 = m & 1;
        // An 8-bit accumulator or index saves one cycle per data access, so a read or a write
        // subtracts a or xi once and a read-modify-write subtracts 2 * a. The code bytes are sized
        // for the wide form; in a narrow mode a spare byte simply lies behind the instruction and
        // is not run.
        const int a = m8 ? 1 : 0, xi = x8 ? 1 : 0;
        v.push_back({"LDA dp", m, {0xA5, 0x10}, 4 - a, 0x0100});
        v.push_back({"LDA dp, D low byte set", m, {0xA5, 0x10}, 5 - a, 0x0101});
        v.push_back({"LDA dp,X never pays DL", m, {0xB5, 0x10}, 5 - a, 0x0101});
        v.push_back({"LDA imm", m, {0xA9, 0x00, 0x00}, 3 - a});
        v.push_back({"LDA (dp),Y no crossing", m, {0xB1, 0x40}, 6 - a, 0x0100, 0, 0x0000});
        v.push_back({"LDA (dp),Y crossing", m, {0xB1, 0x40}, 7 - a, 0x0100, 0, 0x0020});
        // 0x20F0 + 0x10 = 0x2100 leaves the page and costs 6 cycles; the next case stops at 0x20FF
        // and costs 5. Both indexes fit in 8 bits, so the same numbers serve all four modes.
        v.push_back({"LDA abs,X crossing", m, {0xBD, 0xF0, 0x20}, 6 - a, 0, 0x10});
        v.push_back({"LDA abs,X same page", m, {0xBD, 0xF0, 0x20}, 5 - a, 0, 0x0F});
        v.push_back({"STA abs,X", m, {0x9D, 0x00, 0x20}, 6 - a});
        v.push_back({"ADC long,X", m, {0x7F, 0x00, 0x20, 0x01}, 6 - a});
        v.push_back({"SBC (sr),Y", m, {0xF3, 0x01}, 8 - a});
        v.push_back({"ASL dp", m, {0x06, 0x10}, 7 - 2 * a});
        v.push_back({"INC abs,X", m, {0xFE, 0x00, 0x20}, 9 - 2 * a});
        v.push_back({"ASL A", m, {0x0A}, 2});
        v.push_back({"SEB dp", m, {0x04, 0x10, 0x01, 0x00}, 7 - 2 * a});
        v.push_back({"BBS dp taken (mask 0)", m, {0x24, 0x10, 0x00, 0x00, 0x00}, 7 - a});
        v.push_back({"BBC abs not taken", m, {0x3C, 0x00, 0x20, 0x00, 0x00, 0x00}, m8 ? 5 - a + 3 : 5 + 3});
        v.push_back({"LDM abs,X crossing", m, {0x9E, 0xFF, 0x20, 0x00, 0x00}, 6 - a, 0, 1});
        v.push_back({"LDX imm", m, {0xA2, 0x00, 0x00}, 3 - xi});
        v.push_back({"LDX abs,Y crossing", m, {0xBE, 0xFF, 0x20}, 6 - xi, 0, 0, 1});
        v.push_back({"CPY dp", m, {0xC4, 0x10}, 4 - xi});
        v.push_back({"STX dp,Y", m, {0x96, 0x10}, 5 - xi});
        v.push_back({"PHA", m, {0x48}, 4 - a});
        v.push_back({"PLA", m, {0x68}, 5 - a});
        v.push_back({"PHX", m, {0xDA}, 4 - xi});
        v.push_back({"PLY", m, {0x7A}, 5 - xi});
        v.push_back({"INX", m, {0xE8}, 2});
        v.push_back({"PHP", m, {0x08}, 3});
        v.push_back({"PLD", m, {0x2B}, 5});
        v.push_back({"PEI DL", m, {0xD4, 0x10}, 7, 0x0001});
        v.push_back({"JSR", m, {0x20, 0x00, 0x90}, 5});
        v.push_back({"JSR long", m, {0x22, 0x00, 0x90, 0x00}, 8});
        v.push_back({"JMP [abs]", m, {0xDC, 0x40, 0x00}, 6});
        v.push_back({"RTS", m, {0x60}, 6});
        v.push_back({"RTI", m, {0x40}, 8});
        v.push_back({"BRA", m, {0x80, 0x00}, 3});
        v.push_back({"BRA long", m, {0x82, 0x00, 0x00}, 4});
        v.push_back({"BCC not taken", m, {0x90, 0x00}, 3});  // C clear after set_ps: taken
        v.push_back({"BCS not taken", m, {0xB0, 0x00}, 2});
        v.push_back({"BRK", m, {0x00, 0x00}, 15});
        v.push_back({"MVN count 0", m, {0x54, 0x00, 0x00}, 7});
        v.push_back({"PSH A", m, {0xEB, 0x01}, 14});
        // Twelve cycles plus one for each byte of the full-width registers: two each for A, B, X,
        // Y and D, one each for the two banks and two for the status make 14. The charge does not
        // fall in the narrow modes, although fewer bytes are stacked there.
        v.push_back({"PSH all", m, {0xEB, 0xFF}, 12 + 14});
        v.push_back({"PUL D", m, {0xFB, 0x10}, 18});
        v.push_back({"CLP", m, {0xC2, 0x00}, 3});
        v.push_back({"SEM", m, {0xF8}, 3});
        v.push_back({"LDB imm", m, {0x42, 0xA9, 0x00, 0x00}, 5 - a});
        v.push_back({"STB abs,Y", m, {0x42, 0x99, 0x00, 0x20}, 8 - a});
        v.push_back({"PHB", m, {0x42, 0x48}, 6 - a});
        v.push_back({"INC B", m, {0x42, 0x3A}, 4});
        v.push_back({"undefined 0x42 pair", m, {0x42, 0x00}, 2});
        v.push_back({"MPY imm", m, {0x89, 0x09, 0x02, 0x00}, m8 ? 16 : 25});
        v.push_back({"MPY dp DL", m, {0x89, 0x05, 0x10}, m8 ? 18 : 27, 0x0001});
        v.push_back({"MPY abs,Y crossing", m, {0x89, 0x19, 0xFF, 0x20}, m8 ? 19 : 28, 0, 0, 1});
        v.push_back({"DIV imm", m, {0x89, 0x29, 0x02, 0x00}, m8 ? 27 : 43});
        // The first part is the cost of finding a zero divisor, 20 cycles with a 16-bit
        // accumulator; the 13 are the entry into the zero-divide routine, the same price as an
        // interrupt entry.
        v.push_back({"DIV by zero", m, {0x89, 0x29, 0x00, 0x00}, (m8 ? 19 : 20) + 13});
        // A divisor of 2 here: the operand form adds its own 8 cycles to 17 and a 16-bit division
        // adds 23 more, 48 in all. With M set it is 8 + 16 + 8 = 32.
        v.push_back({"DIV (sr),Y", m, {0x89, 0x33, 0x01}, m8 ? 24 + 8 : 25 + 23});
        v.push_back({"XAB", m, {0x89, 0x28}, 6});
        v.push_back({"RLA count 0 costs one cycle", m, {0x89, 0x49, 0x00, 0x00}, 1});
        // Six cycles per place rotated, so 3 places cost 18. A count of zero is the exception
        // above and costs 1.
        v.push_back({"RLA count 3", m, {0x89, 0x49, 0x03, 0x00}, 18});
        v.push_back({"LDT", m, {0x89, 0xC2, 0x01}, 2});
        v.push_back({"undefined 0x89 pair costs two", m, {0x89, 0x00}, 2});
    }
    return v;
}

// Runs the test once per case and names each after its mode and text, so a failure can be picked
// out by name.
INSTANTIATE_TEST_SUITE_P(Table, M37710Cycles, ::testing::ValuesIn(cycleCases()),
                         [](const ::testing::TestParamInfo<CycleCase>& info) {
                             // Appended piece by piece: GCC 12 warns falsely on a chain of +.
                             std::string name = "M";
                             // GoogleTest accepts only letters, digits and underscores and wants
                             // each name once. Mode 2 with "LDA dp" becomes M1X0_LDA_dp; the mode
                             // prefix keeps the four runs of one case apart, so two cases of one
                             // mode must not have texts that differ in punctuation alone.
                             name += std::to_string(info.param.mode >> 1);
                             name += "X";
                             name += std::to_string(info.param.mode & 1);
                             name += "_";
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Main page in mode M0X0 with operands of zero, D = 0x0100, X = Y = 0 and the flags
// clear: no DL or page cycle; BPL, BVC, BCC and BNE taken; BBS and BBC (mask 0)
// taken; BRK and the zero divide enter their routine; WIT and STP end the slice.
constexpr int kMainM0X0[256] = {
    15, 7, 2, 5, 7, 4, 7, 7, 3, 3, 2, 4, 8, 5, 8, 6,  3, 6, 6, 8, 7, 5, 8, 7, 2, 5, 2, 2, 8, 5, 9, 6,
    5,  7, 8, 5, 7, 4, 7, 7, 4, 3, 2, 5, 8, 5, 8, 6,  2, 6, 6, 8, 7, 5, 8, 7, 2, 5, 2, 2, 8, 5, 9, 6,
    8,  7, 2, 5, 7, 4, 7, 7, 4, 3, 2, 3, 3, 5, 8, 6,  3, 6, 6, 8, 7, 5, 8, 7, 2, 5, 4, 2, 4, 5, 9, 6,
    6,  7, 6, 5, 4, 4, 7, 7, 5, 3, 2, 6, 5, 5, 8, 6,  2, 6, 6, 8, 5, 5, 8, 7, 2, 5, 5, 2, 5, 5, 9, 6,
    3,  7, 4, 5, 4, 4, 4, 7, 2, 2, 2, 3, 5, 5, 5, 6,  3, 6, 6, 8, 5, 5, 5, 7, 2, 6, 2, 2, 5, 6, 5, 6,
    3,  7, 3, 5, 4, 4, 4, 7, 2, 3, 2, 4, 5, 5, 5, 6,  2, 6, 6, 8, 5, 5, 5, 7, 2, 5, 2, 2, 5, 5, 5, 6,
    3,  7, 3, 5, 4, 4, 7, 7, 2, 3, 2, 1, 5, 5, 8, 6,  3, 6, 6, 8, 6, 5, 8, 7, 3, 5, 4, 1, 6, 5, 9, 6,
    3,  7, 3, 5, 4, 4, 7, 7, 2, 3, 2, 12, 5, 5, 8, 6, 2, 6, 6, 8, 5, 5, 8, 7, 3, 5, 5, 14, 7, 5, 9, 6,
};

bool inList(int op, std::initializer_list<int> ops) {
    for (int o : ops)
        if (o == op) return true;
    return false;
}
// Recognises the accumulator group by the low five bits of the opcode, which give the addressing
// form; the upper three choose the operation. 0x89 fits the pattern of an immediate form (0x89 &
// 0x1F = 0x09) but is the prefix of the third opcode page, so it has to be left out.
bool isAluOpcode(int op) {
    return op != 0x89 && inList(op & 0x1F, {0x01, 0x03, 0x05, 0x07, 0x09, 0x0D, 0x0F, 0x11, 0x12, 0x13, 0x15, 0x17,
                                            0x19, 0x1D, 0x1F});
}

// What the width modes take off the M0X0 count of a main-page opcode.
int widthSaving(int op, bool m8, bool x8) {
    // The M lists and the X list share no opcode, so an opcode saves for one width only. With M
    // set ASL dp falls from 7 to 5, because it reads and writes a byte less; with X set LDX dp
    // falls from 4 to 3.
    int less = 0;
    if (m8) {
        if (isAluOpcode(op) || inList(op, {0x24, 0x2C, 0x34, 0x3C, 0x64, 0x74, 0x9C, 0x9E, 0x48, 0x68})) less += 1;
        if (inList(op, {0x06, 0x16, 0x0E, 0x1E, 0x26, 0x36, 0x2E, 0x3E, 0x46, 0x56, 0x4E, 0x5E, 0x66, 0x76, 0x6E,
                        0x7E, 0xC6, 0xD6, 0xCE, 0xDE, 0xE6, 0xF6, 0xEE, 0xFE, 0x04, 0x0C, 0x14, 0x1C}))
            less += 2;
    }
    // Index loads, stores, compares, pushes and pulls. They look at X alone, so in M1X0 they still
    // pay the full count.
    if (x8 && inList(op, {0xA0, 0xA4, 0xAC, 0xB4, 0xBC, 0xA2, 0xA6, 0xAE, 0xB6, 0xBE, 0x84, 0x8C, 0x94, 0x86, 0x8E,
                          0x96, 0xC0, 0xC4, 0xCC, 0xE0, 0xE4, 0xEC, 0x5A, 0xDA, 0x7A, 0xFA}))
        less += 1;
    return less;
}

// Builds the expected count for any opcode from the main table, so pages 1 and 2 need no tables of
// their own. Its numbers hold only for the conditions of opcodeCycles: zero operands, D with a
// zero low byte and no index.
int expectedCycles(int page, int op, bool m8, bool x8) {
    if (page == 0) return kMainM0X0[op] - widthSaving(op, m8, x8);
    if (page == 1) {
        // The prefix costs two cycles on top of the same instruction for A: LDB immediate is 2 + 3
        // = 5, or 4 with M set.
        if (isAluOpcode(op)) return 2 + kMainM0X0[op] - widthSaving(op, m8, x8);
        if (inList(op, {0x0A, 0x1A, 0x2A, 0x3A, 0x4A, 0x6A, 0x1B, 0x3B, 0x5B, 0x7B, 0x8A, 0x98, 0xA8, 0xAA})) return 4;
        if (op == 0x48) return m8 ? 5 : 6;
        if (op == 0x68) return m8 ? 6 : 7;
        return 2;
    }
    // MPY and DIV use the addressing forms of ORA, so the ORA entry in the first 32 places gives
    // the price of the operand. No width saving is taken off it; the narrow accumulator is already
    // in the constants. MPY immediate is 3 + 22 = 25 cycles, or 3 + 13 = 16 with M set.
    const int ora = op < 0x40 ? kMainM0X0[op & 0x1F] : 0;
    if (op < 0x20 && isAluOpcode(op)) return ora + (m8 ? 13 : 22);
    // Operands are zero in this walk, so a DIV here ends in the zero-divide routine: immediate
    // with a 16-bit accumulator is 3 + 17 + 13 = 33. The opcode is moved down by 0x20 to line up
    // with the ORA forms.
    if (op >= 0x20 && op < 0x40 && isAluOpcode(op - 0x20)) return ora + (m8 ? 16 : 17) + 13;  // divisor 0
    if (op == 0x28) return 6;
    if (op == 0x49) return 1;  // count 0
    return 2;                  // LDT and the undefined pairs
}

// Runs one opcode of a page (0 main, 1 after 0x42, 2 after 0x89) in a width mode from a
// fresh record and zeroed low memory, with operands of zero, and returns its cycles.
int opcodeCycles(Core& c, const std::vector<uint8_t>& fresh, unsigned mode, int page, int op, uint32_t d,
                 uint32_t index) {
    // Clears banks 0 and 1, which zero operands can reach, so that nothing written by one opcode
    // becomes an operand or a pointer of the next. The reset vector goes too, but nothing here
    // resets the processor.
    std::fill(c.bus.mem.begin(), c.bus.mem.begin() + 0x20000, 0);
    // Puts back the whole processor, including registers that the previous opcode may have changed
    // by writing below 0x80. Restoring one record is what allows a single Core to serve thousands
    // of runs.
    EXPECT_TRUE(c.cpu.restore_record(fresh));
    c.cpu.PC = 0x8000;
    uint32_t at = 0x8000;
    if (page == 1) c.bus.mem[at++] = 0x42;
    if (page == 2) c.bus.mem[at++] = 0x89;
    c.bus.mem[at] = static_cast<uint8_t>(op);
    // BRK and the zero divide take their vectors from these two words, which the fill above has
    // just cleared.
    c.bus.word(0xFFFA, 0x9000);
    c.bus.word(0xFFFC, 0x9000);
    // The widths come first, the registers after. A caller must not pass an index above 0xFF with
    // X set, since the fields are written directly and nothing here cuts the value to 8 bits.
    c.cpu.set_ps(((mode & 2) ? 0x20 : 0) | ((mode & 1) ? 0x10 : 0) | 4);
    c.cpu.S = 0x0FFF;
    c.cpu.D = d;
    c.cpu.X = c.cpu.Y = index;
    return c.step();
}

TEST(M37710Cycles, EveryOpcodeOfEveryPageAndModeMatchesTheTable) {
    Core c;  // one core, its record and low memory put back before each opcode
    // Taken before an instruction has run, so each opcode starts from the state just after reset.
    const auto fresh = c.cpu.save_record();
    for (unsigned m = 0; m < 4; ++m)
        for (int page = 0; page < 3; ++page)
            for (int op = 0; op < 256; ++op)
                EXPECT_EQ(opcodeCycles(c, fresh, m, page, op, 0x0100, 0), expectedCycles(page, op, m & 2, m & 1))
                    << "page " << page << " opcode " << std::hex << op << " mode " << m;
}

// The forms that pay one cycle when the low byte of D is not zero: direct, (dp), (dp),Y,
// [dp] and [dp],Y of the accumulator group (and of MPY and DIV), and the direct forms
// of the bit, LDM, shift, index, INC, DEC and PEI instructions. The indexed direct
// forms never pay it.
bool paysDirectPageCycle(int page, int op) {
    // dp, [dp], (dp),Y, (dp) and [dp],Y. The forms 0x01 and 0x15, which add X to the direct
    // address, are left out on purpose: they cost the same whatever D holds.
    const bool group = inList(op & 0x1F, {0x05, 0x07, 0x11, 0x12, 0x17});
    if (page == 2) return op < 0x40 && group;
    if (page == 1) return isAluOpcode(op) && group;
    return (isAluOpcode(op) && group) || inList(op, {0x04, 0x14, 0x24, 0x34, 0x64, 0x06, 0x26, 0x46, 0x66, 0x84, 0x86,
                                                      0xA4, 0xA6, 0xC4, 0xC6, 0xD4, 0xE4, 0xE6});
}

// The forms that pay one cycle when indexing leaves the base's page: (dp),Y, abs,Y and
// abs,X of the accumulator group (and of MPY and DIV), the read-modify-writes abs,X,
// LDM abs,X, LDY abs,X and LDX abs,Y; reads, writes and read-modify-writes alike.
bool paysPageCycle(int page, int op) {
    // 0x11 is (dp),Y, 0x19 is abs,Y and 0x1D is abs,X. Long indexed forms are missing because they
    // do not pay for a crossing.
    const bool group = inList(op & 0x1F, {0x11, 0x19, 0x1D});
    if (page == 2) return op < 0x40 && group;
    if (page == 1) return isAluOpcode(op) && group;
    return (isAluOpcode(op) && group) || inList(op, {0x1E, 0x3E, 0x5E, 0x7E, 0xDE, 0xFE, 0x9E, 0xBC, 0xBE});
}

// The extra charges walked over every opcode: D = 0x0101 adds the direct-page cycle
// exactly where the opcode tables give it; X = Y = 0x0100 (zero operands, so every
// indexed address leaves its base's page) adds the page cycle exactly there. An 8-bit
// index cannot leave the page of a base whose low byte is zero, so the page walk runs in
// the two modes with 16-bit indexes.
TEST(M37710Cycles, DirectPageAndPageChargesOnEveryOpcodeAndMode) {
    Core c;
    const auto fresh = c.cpu.save_record();
    for (unsigned m = 0; m < 4; ++m) {
        for (int page = 0; page < 3; ++page) {
            for (int op = 0; op < 256; ++op) {
                const int base = expectedCycles(page, op, m & 2, m & 1);
                // The bool counts as 0 or 1. LDA dp goes from 4 to 5 with D = 0x0101, while LDA
                // dp,X must stay at 5, so the walk finds a missing charge as well as one too many.
                EXPECT_EQ(opcodeCycles(c, fresh, m, page, op, 0x0101, 0), base + paysDirectPageCycle(page, op))
                    << "D low byte set: page " << page << " opcode " << std::hex << op << " mode " << m;
                // Modes 1 and 3 hold 8-bit indexes, and 0x0100 would not be a valid X or Y there.
                if (m & 1) continue;
                EXPECT_EQ(opcodeCycles(c, fresh, m, page, op, 0x0100, 0x0100), base + paysPageCycle(page, op))
                    << "page crossed: page " << page << " opcode " << std::hex << op << " mode " << m;
            }
        }
    }
}

// The counter at each access: base and DL before the operand fetch, the page cycle
// before the data access.
TEST(M37710Cycles, ChargesComeBeforeTheAccessesTheyPrecede) {
    Core c;
    c.bus.load(0x8000, {0xBD, 0xF0, 0x20});  // LDA abs,X crossing into 0x2100
    c.cpu.X = 0x10;
    // With every page slow each byte goes through slow_r or slow_w and is logged with the cycle
    // counter. The log is then emptied, so that entry 0 is the opcode fetch.
    c.bus.allSlow();
    c.bus.log.clear();
    EXPECT_EQ(c.step(), 6);
    // One opcode, two operand bytes and two data bytes. The 5 base cycles are charged between the
    // first and second fetch and the crossing cycle before entry 3, so the data is read at 6.
    // Charging everything at the end would give the same total and a wrong time for each device
    // access.
    ASSERT_EQ(c.bus.log.size(), 5u);
    EXPECT_EQ(c.bus.log[0].addr, 0x8000u);  // opcode, nothing charged yet
    EXPECT_EQ(c.bus.log[0].when, 0);
    EXPECT_EQ(c.bus.log[1].when, 5);  // operand after the base charge
    EXPECT_EQ(c.bus.log[3].addr, 0x2100u);
    EXPECT_EQ(c.bus.log[3].when, 6);  // data after the page charge
}

// --- Widths, flags and addressing -----------------------------------------------------

TEST(M37710Widths, StatusWritesSetAsideAndRestoreHighBytes) {
    // Walks M0X0 to M1X1, to M0X1 and back to M0X0. The set-aside bytes stay in bits 8 to 15, so A
    // = 0x34 with AH = 0x1200 still means 0x1234, and joining them again is a plain OR.
    Core c;
    c.cpu.A = 0x1234;
    c.cpu.B = 0x5678;
    c.cpu.X = 0x9ABC;
    c.cpu.Y = 0xDEF0;
    c.bus.load(0x8000, {0xE2, 0x30, 0xA9, 0x11, 0xC2, 0x20, 0xC2, 0x10});  // SEP #$30; LDA #$11; CLP #$20; CLP #$10
    c.step();
    EXPECT_EQ(c.cpu.mode(), 3u);
    EXPECT_EQ(c.cpu.A, 0x34u);
    EXPECT_EQ(c.cpu.AH, 0x1200u);
    EXPECT_EQ(c.cpu.XH, 0x9A00u);
    c.step();
    EXPECT_EQ(c.cpu.A, 0x11u);
    c.step();
    // The load while M was set changed only the low byte, so 0x1200 joins 0x11. AH has to be zero
    // once M is clear, or the old high byte would be counted twice.
    EXPECT_EQ(c.cpu.A, 0x1211u);
    EXPECT_EQ(c.cpu.B, 0x5678u);
    EXPECT_EQ(c.cpu.AH, 0u);
    c.step();
    EXPECT_EQ(c.cpu.mode(), 0u);
    EXPECT_EQ(c.cpu.X, 0x9ABCu);
    EXPECT_EQ(c.cpu.Y, 0xDEF0u);
}

// --- Logical operations, transfers and block moves -------------------------------------

// Puts the core in a width mode and gives A (or B) a value in that mode's representation:
// while M is set the high byte goes aside into AH (BH).
void setMode(Core& c, unsigned mode) { c.cpu.set_ps(((mode & 2) ? 0x20 : 0) | ((mode & 1) ? 0x10 : 0) | 0x04); }

// Read through get_ps because the flag fields are not kept as 0 and 1: N sits in bit 7 of flag_n,
// C in bit 8 of flag_c, and flag_z works the other way round, with zero meaning that Z is set.
bool flagN(const Core& c) { return (c.cpu.get_ps() & 0x80) != 0; }
bool flagZ(const Core& c) { return (c.cpu.get_ps() & 0x02) != 0; }

TEST(M37710Logic, OraAndEorSetTheAccumulatorAndNZInEveryWidthAndForm) {
    struct Case {
        uint8_t op;  // immediate form: 0x09 ORA, 0x29 AND, 0x49 EOR
        bool wide;   // M clear
        uint16_t acc, operand, result;
        bool n, z;
    };
    const Case cases[] = {
        {0x09, true, 0x00FF, 0xFF00, 0xFFFF, true, false},
        {0x09, true, 0x0000, 0x0000, 0x0000, false, true},
        {0x29, true, 0x1234, 0x0000, 0x0000, false, true},
        {0x29, true, 0xF0F0, 0x8F00, 0x8000, true, false},
        {0x49, true, 0x0000, 0x8000, 0x8000, true, false},
        {0x49, true, 0x5A5A, 0x5A5A, 0x0000, false, true},
        {0x49, true, 0x00FF, 0x0180, 0x017F, false, false},  // the high bytes take part
        {0x09, false, 0x01, 0x80, 0x81, true, false},
        {0x09, false, 0x00, 0x00, 0x00, false, true},
        {0x29, false, 0x80, 0x7F, 0x00, false, true},
        {0x29, false, 0xFF, 0xC3, 0xC3, true, false},
        {0x49, false, 0x00, 0x80, 0x80, true, false},
        {0x49, false, 0xFF, 0x0F, 0xF0, true, false},
    };
    for (const Case& k : cases) {
        // M decides the operand width and X must make no difference, so each case runs in both
        // modes that share its M: 0 and 1 when wide, 2 and 3 when narrow. With both accumulators
        // and both operand forms that is eight runs per case.
        for (unsigned mode : {k.wide ? 0u : 2u, k.wide ? 1u : 3u}) {
            for (bool formB : {false, true}) {
                for (bool direct : {false, true}) {
                    Core c;
                    setMode(c, mode);
                    // Setting the fields directly: C is bit 8 of its field and V is bit 7. The
                    // later mask 0x41 picks the same two flags out of the status byte.
                    c.cpu.flag_c = 0x100;  // C and V set: the operations leave them
                    c.cpu.flag_v = 0x80;
                    c.cpu.D = 0x0100;
                    std::vector<uint8_t> code;
                    if (formB) code.push_back(0x42);
                    if (direct) {
                        // The direct form of each of these operations lies 4 below its immediate
                        // form, for example 0x05 under 0x09. With D = 0x0100 the operand is read
                        // from 0x0110.
                        code.insert(code.end(), {static_cast<uint8_t>(k.op - 4), 0x10});  // the dp form
                        c.bus.word(0x0110, k.wide ? k.operand : (0xEE00 | k.operand));     // narrow: 0xEE unread
                    } else {
                        code.push_back(k.op);
                        code.push_back(static_cast<uint8_t>(k.operand));
                        if (k.wide) code.push_back(static_cast<uint8_t>(k.operand >> 8));
                    }
                    for (size_t i = 0; i < code.size(); ++i) c.bus.mem[0x8000 + i] = code[i];
                    uint32_t& acc = formB ? c.cpu.B : c.cpu.A;
                    uint32_t& other = formB ? c.cpu.A : c.cpu.B;
                    uint32_t& high = formB ? c.cpu.BH : c.cpu.AH;
                    acc = k.acc;
                    // The accumulator that is not named gets a value of its own, so an operation
                    // on the wrong one shows up in either direction.
                    other = k.wide ? 0x6666 : 0x66;
                    // The byte set aside while M is set must come through unchanged; only the low
                    // eight bits take part in a narrow operation.
                    if (!k.wide) high = 0x1200;
                    c.step();
                    const std::string what = "op " + std::to_string(k.op) + " mode " + std::to_string(mode) +
                                             (formB ? " B" : " A") + (direct ? " dp" : " imm") + " acc " +
                                             std::to_string(k.acc);
                    EXPECT_EQ(acc, k.result) << what;
                    EXPECT_EQ(flagN(c), k.n) << what;
                    EXPECT_EQ(flagZ(c), k.z) << what;
                    EXPECT_EQ(other, k.wide ? 0x6666u : 0x66u) << what;
                    if (!k.wide) {
                        EXPECT_EQ(high, 0x1200u) << what;
                    }
                    EXPECT_EQ(c.cpu.get_ps() & 0x41, 0x41u) << what;
                    EXPECT_EQ(c.cpu.PC, 0x8000u + code.size()) << what;
                }
            }
        }
    }
}

// A transfer follows the width of its destination, not of its source. In M1X0, A = 0x34 with AH =
// 0x1200 gives X = 0x1234; in M0X1, A = 0x1280 gives X = 0x80, sets N from bit 7 and leaves XH
// alone.
TEST(M37710Transfers, IndexStackAndRelativePushFollowTheWidths) {
    struct Case {
        const char* what;
        unsigned mode;
        std::vector<uint8_t> code;
        uint32_t a, ah, x, xh, s;          // before
        uint32_t outA, outAH, outX, outXH, outY, outS;  // after
        int n, z;                          // -1: as before (the transfer sets no flag)
    };
    const Case cases[] = {
        // TAX/TAY take all of A (with its set-aside byte) into a wide index, its low byte into a narrow one.
        {"TAX M1X0", 2, {0xAA}, 0x34, 0x1200, 0, 0, 0x0FFF, 0x34, 0x1200, 0x1234, 0, 0, 0x0FFF, 0, 0},
        {"TAX M1X0 N from bit 15", 2, {0xAA}, 0x00, 0x8000, 0, 0, 0x0FFF, 0x00, 0x8000, 0x8000, 0, 0, 0x0FFF, 1, 0},
        {"TAX M0X1", 1, {0xAA}, 0x1280, 0, 0x05, 0x3400, 0x0FFF, 0x1280, 0, 0x80, 0x3400, 0, 0x0FFF, 1, 0},
        {"TAX M1X1 zero", 3, {0xAA}, 0x00, 0x1200, 0x05, 0x3400, 0x0FFF, 0x00, 0x1200, 0x00, 0x3400, 0, 0x0FFF, 0, 1},
        {"TAX M0X0", 0, {0xAA}, 0x8001, 0, 0, 0, 0x0FFF, 0x8001, 0, 0x8001, 0, 0, 0x0FFF, 1, 0},
        {"TAY M1X0", 2, {0xA8}, 0x34, 0x1200, 0x77, 0, 0x0FFF, 0x34, 0x1200, 0x77, 0, 0x1234, 0x0FFF, 0, 0},
        {"TAY M0X1", 1, {0xA8}, 0x12FE, 0, 0x77, 0, 0x0FFF, 0x12FE, 0, 0x77, 0, 0xFE, 0x0FFF, 1, 0},
        // TSA is 16 bits always; with M set it splits into a and a_high.
        {"TSA M1X1", 3, {0x3B}, 0x00, 0x0000, 0, 0, 0x01FF, 0xFF, 0x0100, 0, 0, 0, 0x01FF, 0, 0},
        {"TSA M0X1", 1, {0x3B}, 0x1234, 0, 0, 0, 0x8000, 0x8000, 0, 0, 0, 0, 0x8000, 1, 0},
        {"TSA M1X0 zero", 2, {0x3B}, 0x55, 0x1200, 0, 0, 0x0000, 0x00, 0x0000, 0, 0, 0, 0x0000, 0, 1},
        // TXS takes X as held: a narrow X clears S's high byte; no flag changes.
        {"TXS M0X1", 1, {0x9A}, 0, 0, 0x80, 0x1200, 0x0FFF, 0, 0, 0x80, 0x1200, 0, 0x0080, -1, -1},
        {"TXS M0X0", 0, {0x9A}, 0, 0, 0x8234, 0, 0x0FFF, 0, 0, 0x8234, 0, 0, 0x8234, -1, -1},
        {"TXS M1X1 zero", 3, {0x9A}, 0, 0, 0x00, 0x1200, 0x0FFF, 0, 0, 0x00, 0x1200, 0, 0x0000, -1, -1},
    };
    for (const Case& k : cases) {
        Core c;
        setMode(c, k.mode);
        for (size_t i = 0; i < k.code.size(); ++i) c.bus.mem[0x8000 + i] = k.code[i];
        c.cpu.A = k.a;
        c.cpu.AH = k.ah;
        c.cpu.X = k.x;
        c.cpu.XH = k.xh;
        c.cpu.Y = 0;
        c.cpu.S = k.s;
        // The opposite of what a zero result would give, so an instruction that should set no flag
        // cannot pass by accident. The value -1 in a case asks for exactly this state afterwards.
        c.cpu.flag_n = 0x80;  // N set, Z clear: a flagless transfer keeps them
        c.cpu.flag_z = 1;
        EXPECT_EQ(c.step(), 2) << k.what;
        EXPECT_EQ(c.cpu.A, k.outA) << k.what;
        EXPECT_EQ(c.cpu.AH, k.outAH) << k.what;
        EXPECT_EQ(c.cpu.X, k.outX) << k.what;
        EXPECT_EQ(c.cpu.XH, k.outXH) << k.what;
        EXPECT_EQ(c.cpu.Y, k.outY) << k.what;
        EXPECT_EQ(c.cpu.S, k.outS) << k.what;
        EXPECT_EQ(flagN(c), k.n < 0 ? true : k.n == 1) << k.what;
        EXPECT_EQ(flagZ(c), k.z < 0 ? false : k.z == 1) << k.what;
    }

    // PER pushes the address after itself plus its operand, in bank 0, in every mode.
    for (unsigned mode = 0; mode < 4; ++mode) {
        Core c;
        setMode(c, mode);
        c.cpu.PC = 0x1000;
        c.cpu.S = 0x0200;
        // The address after the instruction is 0x1003 and the operand 0x0100, so 0x1103 is pushed,
        // high byte first: 0x11 at 0x0200 and 0x03 at 0x01FF. The widths play no part.
        c.bus.load(0x1000, {0x62, 0x00, 0x01});
        EXPECT_EQ(c.step(), 6) << mode;
        EXPECT_EQ(c.cpu.S, 0x01FEu) << mode;
        EXPECT_EQ(c.bus.mem[0x0200], 0x11) << mode;
        EXPECT_EQ(c.bus.mem[0x01FF], 0x03) << mode;
        EXPECT_EQ(c.cpu.PC, 0x1003u) << mode;

        c.cpu.PC = 0x1000;  // the sum wraps inside 16 bits
        c.bus.load(0x1000, {0x62, 0xFD, 0xEF});
        c.step();
        EXPECT_EQ(c.bus.mem[0x01FE] << 8 | c.bus.mem[0x01FD], 0x0000) << mode;
    }
}

// Each execution moves one byte and leaves PC on the instruction until the count runs out, so a
// block move can be interrupted between bytes. The count is all 16 bits of A whatever M says: A =
// 0x00 with AH = 0x0100 is 256 bytes. DB ends as the destination bank.
TEST(M37710BlockMoves, CountComesFromAllOfAAndEndsInEveryWidth) {
    struct Case {
        const char* what;
        unsigned mode;
        uint8_t op;  // 0x54 MVN, 0x44 MVP
        uint32_t a, ah, x, y;
        unsigned bytes;
        uint32_t endX, endY;
    };
    const Case cases[] = {
        {"MVN M1X1, count only in the set-aside byte", 3, 0x54, 0x00, 0x0100, 0x00, 0x00, 256, 0x00, 0x00},
        {"MVN M1X0, count split", 2, 0x54, 0x02, 0x0100, 0x1000, 0x3000, 0x102, 0x1102, 0x3102},
        {"MVP M1X0, X wraps to 0xFFFF", 2, 0x44, 0x01, 0x0100, 0x00FF, 0x30FF, 0x101, 0xFFFE, 0x2FFE},
        {"MVN M0X1", 1, 0x54, 3, 0, 0x10, 0x20, 3, 0x13, 0x23},
        {"MVP M1X1, X wraps to 0xFF", 3, 0x44, 0x02, 0, 0x00, 0x80, 2, 0xFE, 0x7E},
    };
    for (const Case& k : cases) {
        Core c;
        setMode(c, k.mode);
        c.bus.load(0x8000, {k.op, 0x02, 0x01, 0xEA});  // to bank 2 from bank 1; NOP
        // Bank 1 gets a pattern in which any 256 neighbouring bytes all differ, since 7 and 256
        // have no common factor. A copy that is off by a few bytes is therefore seen.
        for (uint32_t i = 0; i < 0x10000; ++i) c.bus.mem[0x010000 + i] = static_cast<uint8_t>(i * 7 + 1);
        c.cpu.A = k.a;
        c.cpu.AH = k.ah;
        c.cpu.X = k.x;
        c.cpu.Y = k.y;
        unsigned executions = 0;
        int cycles = 0;
        // Stops when the instruction has moved PC past itself. The limit of 0x20000 ends the test
        // if the count never runs out, and the comparison with the expected number then fails.
        while (c.cpu.PC == 0x8000 && executions < 0x20000) {
            cycles += c.step();
            ++executions;
        }
        EXPECT_EQ(executions, k.bytes) << k.what;
        EXPECT_EQ(cycles, 7 * static_cast<int>(k.bytes)) << k.what;
        EXPECT_EQ(c.cpu.PC, 0x8003u) << k.what;
        // After the last byte the count stands at 0xFFFF, split into 0xFF and 0xFF00 while M is
        // set.
        EXPECT_EQ(c.cpu.A | c.cpu.AH, 0xFFFFu) << k.what;
        if (k.mode & 2) {
            EXPECT_EQ(c.cpu.A, 0xFFu) << k.what;
            EXPECT_EQ(c.cpu.AH, 0xFF00u) << k.what;
        }
        EXPECT_EQ(c.cpu.X, k.endX) << k.what;
        EXPECT_EQ(c.cpu.Y, k.endY) << k.what;
        EXPECT_EQ(c.cpu.DB, 0x020000u) << k.what;
        // The first and the last byte moved.
        const uint32_t mask = (k.mode & 1) ? 0xFF : 0xFFFF;
        const int step = k.op == 0x54 ? 1 : -1;
        // Steps back once from the final index and wraps in the index width. For MVN in M1X1
        // ending at 0 this gives 0xFF; for MVP ending at 0xFFFE it gives 0xFFFF, the byte reached
        // after wrapping below 0.
        const uint32_t lastX = (k.endX - step) & mask, lastY = (k.endY - step) & mask;
        EXPECT_EQ(c.bus.mem[0x020000 | k.y], c.bus.mem[0x010000 | k.x]) << k.what;
        EXPECT_EQ(c.bus.mem[0x020000 | lastY], c.bus.mem[0x010000 | lastX]) << k.what;
    }
}

// Register numbers give whole values and hide the internal form: 4 and 5 join the set-aside byte,
// and 8 and 9 give the bank as a byte although PB and DB hold it shifted left by 16. Writes are
// cut to 16 bits, so 0x1ABCD in register 6 reads back as 0xABCD.
TEST(M37710Registers, AccessByNumber) {
    Core c;
    c.cpu.A = 0x1234;
    c.cpu.B = 0x5678;
    c.cpu.PB = 0x12 << 16;
    c.cpu.DB = 0x34 << 16;
    c.cpu.D = 0x0200;
    c.cpu.set_ps(0x20);  // M set: A's high byte set aside, still seen through register 4
    EXPECT_EQ(c.cpu.get_reg(4), 0x1234u);
    EXPECT_EQ(c.cpu.get_reg(5), 0x5678u);
    EXPECT_EQ(c.cpu.get_reg(3) & 0x20, 0x20u);
    EXPECT_EQ(c.cpu.get_reg(8), 0x12u);
    EXPECT_EQ(c.cpu.get_reg(9), 0x34u);
    EXPECT_EQ(c.cpu.get_reg(10), 0x0200u);
    EXPECT_EQ(c.cpu.get_reg(11), 0u);
    const struct {
        int reg;
        uint32_t value, expected;
    } writes[] = {{1, 0x18000, 0x8000}, {2, 0x10FF0, 0x0FF0}, {6, 0x1ABCD, 0xABCD}, {7, 0x1234, 0x1234}};
    for (const auto& w : writes) {
        c.cpu.set_reg(w.reg, w.value);
        EXPECT_EQ(c.cpu.get_reg(w.reg), w.expected) << w.reg;
    }
    c.cpu.set_reg(3, 0);  // back to the 16-bit set
    EXPECT_EQ(c.cpu.mode(), 0u);
    EXPECT_EQ(c.cpu.A, 0x1234u);
    c.cpu.set_reg(10, 0x9999);  // read only
    EXPECT_EQ(c.cpu.D, 0x0200u);
    c.cpu.set_reg(13, 1);  // raises INT0
    EXPECT_NE(c.cpu.get_reg(13) & (1u << 19), 0u);
    c.cpu.set_reg(13, 0);
    EXPECT_EQ(c.cpu.get_reg(13) & (1u << 19), 0u);
}

// The status is pulled first and its M and X apply at once to the rest of the same instruction. P
// = 0x20 at 0x0FF1 makes A a one-byte pull, so three bytes leave the stack (S = 0x0FF3), and the
// old high byte 0xAB goes to AH.
TEST(M37710Widths, PullsOfTheStatusSwitchHandlerSets) {
    Core c;
    c.cpu.S = 0x0FF0;
    c.cpu.A = 0xAB12;
    c.bus.mem[0x0FF1] = 0x20;  // P with M set
    c.bus.mem[0x0FF2] = 0x05;  // IPL byte
    c.bus.mem[0x0FF3] = 0x34;  // A's byte, pulled narrow
    c.bus.load(0x8000, {0xFB, 0x81});  // PUL P and A
    c.cpu.flag_i = 4;
    c.step();
    EXPECT_EQ(c.cpu.mode(), 2u);
    EXPECT_EQ(c.cpu.IPL, 5u);
    EXPECT_EQ(c.cpu.A, 0x34u);
    EXPECT_EQ(c.cpu.AH, 0xAB00u);
    EXPECT_EQ(c.cpu.S, 0x0FF3u);

    Core p;
    p.cpu.S = 0x0FF0;
    p.cpu.X = 0x1234;
    p.bus.mem[0x0FF1] = 0x14;  // P: X and I
    p.bus.mem[0x0FF2] = 0x00;
    p.bus.load(0x8000, {0x28, 0xE8});  // PLP; INX
    p.step();
    // INX is decoded with the widths that PLP has just pulled. The low byte goes from 0x34 to 0x35
    // while 0x12 waits in XH.
    p.step();
    EXPECT_EQ(p.cpu.X, 0x35u);
    EXPECT_EQ(p.cpu.XH, 0x1200u);
}

// Each digit carries at ten: 0x0158 + 0x0046 with carry gives 0x0205. For a subtraction C = 1
// means no borrow, so 0x1000 - 1 gives 0x0999 with C still set, and 0 - 1 gives 0x9999 with C
// clear.
TEST(M37710Arithmetic, DecimalAddAndSubtractCarryBetweenDigits) {
    struct Case {
        unsigned mode, a, m, cin;
        bool sub;
        unsigned r, cout;
    };
    const Case cases[] = {
        {0, 0x0009, 0x0009, 0, false, 0x0018, 0}, {2, 0x08, 0x08, 0, false, 0x16, 0},
        {0, 0x9999, 0x0001, 0, false, 0x0000, 1}, {0, 0x0099, 0x0001, 0, false, 0x0100, 0},
        {0, 0x1000, 0x0001, 1, true, 0x0999, 1},  {0, 0x0000, 0x0001, 1, true, 0x9999, 0},
        {2, 0x16, 0x08, 1, true, 0x08, 1},        {2, 0x00, 0x01, 1, true, 0x99, 0},
        {0, 0x0158, 0x0046, 1, false, 0x0205, 0},
    };
    for (const auto& k : cases) {
        Core c;
        c.cpu.set_ps(0x08 | 0x04 | k.cin | ((k.mode & 2) ? 0x20 : 0));
        c.cpu.A = k.a;
        if (k.mode & 2)
            c.bus.load(0x8000, {static_cast<uint8_t>(k.sub ? 0xE9 : 0x69), static_cast<uint8_t>(k.m)});
        else
            c.bus.load(0x8000, {static_cast<uint8_t>(k.sub ? 0xE9 : 0x69), static_cast<uint8_t>(k.m),
                                static_cast<uint8_t>(k.m >> 8)});
        c.step();
        EXPECT_EQ(c.cpu.A, k.r) << std::hex << k.a << (k.sub ? " - " : " + ") << k.m;
        EXPECT_EQ((c.cpu.flag_c >> 8) & 1, k.cout) << std::hex << k.a << (k.sub ? " - " : " + ") << k.m;
    }
}

// Three instructions in a row, each starting from registers set by hand. MPY leaves the low half
// in A and the high half in B: 0xFFFF * 0xFFFF = 0xFFFE0001.
TEST(M37710Arithmetic, MultiplyDivideAndRotate) {
    Core c;
    c.cpu.A = 0xFFFF;
    c.bus.load(0x8000, {0x89, 0x09, 0xFF, 0xFF, 0x89, 0x29, 0x01, 0x00, 0x89, 0x49, 0x11, 0x00});
    c.step();  // MPY #$FFFF
    EXPECT_EQ(c.cpu.A, 0x0001u);
    EXPECT_EQ(c.cpu.B, 0xFFFEu);
    EXPECT_TRUE(c.cpu.flag_n & 0x80);
    c.cpu.A = 0;
    c.cpu.B = 1;
    // The dividend is B above A, here 0x00010000. Its quotient by 1 needs 17 bits, so V and C are
    // set; A keeps the low 16 bits, which are zero, and Z follows from that.
    c.step();  // DIV #1 of 0x10000 overflows
    EXPECT_EQ(c.cpu.A, 0u);
    EXPECT_EQ(c.cpu.B, 0u);
    EXPECT_EQ(c.cpu.flag_z, 0u);
    EXPECT_TRUE(c.cpu.flag_v & 0x80);
    EXPECT_TRUE(c.cpu.flag_c & 0x100);
    c.cpu.A = 0x8001;
    // Seventeen places are one full turn of 16 bits plus one, so 0x8001 becomes 0x0003. The time
    // is still charged for all 17: 17 * 6 = 102.
    EXPECT_EQ(c.step(), 102);  // RLA #17
    EXPECT_EQ(c.cpu.A, 0x0003u);
}

TEST(M37710Addressing, WrapsOfBankZeroAndBanks) {
    Core c;
    // D + dp wraps to bank 0; (sr),Y wraps inside the data bank; (dp),Y carries into the next.
    c.cpu.D = 0xFFF0;
    // 0xFFF0 + 0x90 = 0x10080, and the direct address keeps only 16 bits, so the word comes from
    // 0x0080.
    c.bus.word(0x0080, 0xBEEF);
    c.bus.load(0x8000, {0xA5, 0x90});
    c.step();
    EXPECT_EQ(c.cpu.A, 0xBEEFu);

    Core s;
    s.cpu.S = 0xFFF0;
    s.cpu.DB = 0x120000;
    s.cpu.Y = 0x20;
    // The stack-relative address does carry out of bank 0: 0xFFF0 + 0x20 finds its pointer at
    // 0x010010. The pointer 0xFFF0 plus Y = 0x20 then stays in bank 0x12 for (sr),Y and reads
    // 0x120010, while (dp),Y goes on to 0x130010. The three sums follow three rules and cannot
    // share one helper without a choice of wrap.
    s.bus.word(0x010010, 0xFFF0);
    s.bus.word(0x120010, 0x1111);
    s.bus.word(0x130010, 0x2222);
    s.cpu.D = 0x0100;
    s.bus.word(0x0140, 0xFFF0);
    s.bus.load(0x8000, {0xB3, 0x20, 0xB1, 0x40});
    s.step();
    EXPECT_EQ(s.cpu.A, 0x1111u);
    s.step();
    EXPECT_EQ(s.cpu.A, 0x2222u);

    // PC wraps inside its bank; a later operand byte comes from the next bank.
    Core w;
    w.cpu.PB = 0x020000;
    w.cpu.PC = 0xFFFE;
    // The opcode and first operand byte end bank 2 and the second operand byte is read from
    // 0x030000, yet PC comes out as 0x0001 with PB unchanged. The next opcode is therefore fetched
    // from the start of bank 2.
    w.bus.load(0x02FFFE, {0xA9, 0x34});
    w.bus.mem[0x030000] = 0x12;
    w.step();
    EXPECT_EQ(w.cpu.A, 0x1234u);
    EXPECT_EQ(w.cpu.PC, 0x0001u);
    EXPECT_EQ(w.cpu.PB, 0x020000u);
}

TEST(M37710Addressing, ReadOnlyPagesDropWrites) {
    Core c;
    // A page with a read pointer and no write pointer is read-only for the bus. The word store
    // reaches slow_w16, and its byte writes are dropped because the page can still be read.
    c.bus.mapROM(0x2);
    c.bus.mem[0x2000] = 0x55;
    c.cpu.A = 0xAAAA;
    c.bus.load(0x8000, {0x8D, 0x00, 0x20});
    c.step();
    EXPECT_EQ(c.bus.mem[0x2000], 0x55);
}

// --- Interrupts -----------------------------------------------------------------------

TEST(M37710Interrupts, LevelsPriorityAndEntry) {
    // Entry pushes five bytes, from S = 0x0FFF down to 0x0FFA: program bank, PC high, PC low, IPL
    // and status. It then sets I, raises IPL to the accepted level and charges 13 cycles. Only the
    // accepted request is taken out of the pending bits.
    Core c;
    c.bus.word(0xFFF4, 0x9000);  // INT0
    c.bus.word(0xFFEE, 0x9100);  // timer A0
    c.bus.mem[0x9000] = 0xEA;
    c.cpu.flag_i = 0;
    c.cpu.S = 0x0FFF;
    c.cpu.int_control[19] = 3;
    c.cpu.int_control[16] = 3;
    c.cpu.m37710_set_irq_line(19, 1);
    c.cpu.irq_pending |= 1u << 16;
    c.cpu.m37710i_update_irqs();
    EXPECT_EQ(c.cpu.PC, 0x9000u);  // INT0 wins at equal level
    EXPECT_EQ(c.cpu.IPL, 3u);
    EXPECT_EQ(c.cpu.S, 0x0FFAu);
    EXPECT_EQ(c.cpu.icount, -13);
    EXPECT_EQ(c.cpu.irq_pending, 1u << 16);
    EXPECT_EQ(c.cpu.flag_i, 4u);
    EXPECT_EQ(c.bus.mem[0x0FFF], 0x00);  // PB
    EXPECT_EQ(c.bus.mem[0x0FFD], 0x00);  // PC low
    EXPECT_EQ(c.bus.mem[0x0FFE], 0x80);  // PC high

    // With I clear again and IPL 3, timer A0 (level 3) is not accepted; at level 4 it is.
    c.cpu.flag_i = 0;
    c.cpu.m37710i_update_irqs();
    EXPECT_EQ(c.cpu.PC, 0x9000u);
    c.cpu.int_control[16] = 4;
    c.cpu.m37710i_update_irqs();
    EXPECT_EQ(c.cpu.PC, 0x9100u);
}

// A stack over the interrupt control registers: the entry's pushes rewrite them, and a
// request they leave pending waits for the entry to end instead of nesting inside it.
TEST(M37710Interrupts, EntryStackingOverTheControlRegistersDoesNotNest) {
    Core c;
    c.bus.word(0xFFF4, 0x9000);  // INT0
    c.bus.word(0xFFEE, 0x9100);  // timer A0
    c.cpu.flag_i = 0;
    // Five pushes from 0x7F reach down to 0x7B. These addresses are below 0x80 in the slow page,
    // so the bytes go to internal_w and not to memory; 0x7D, the control register of INT0, is
    // among them.
    c.cpu.S = 0x007F;
    c.cpu.int_control[19] = 3;
    c.cpu.int_control[16] = 2;
    c.cpu.irq_pending |= 1u << 16;
    c.cpu.m37710_set_irq_line(19, 1);
    c.cpu.m37710i_update_irqs();
    EXPECT_EQ(c.cpu.PC, 0x9000u);
    EXPECT_EQ(c.cpu.S, 0x007Au);
    EXPECT_EQ(c.cpu.IPL, 3u);
    // Thirteen cycles are one entry. A second one inside it would double the charge and move S by
    // another five bytes.
    EXPECT_EQ(c.cpu.icount, -13);
    EXPECT_EQ(c.cpu.irq_pending, 1u << 16);
}

TEST(M37710Interrupts, ControlRegisterWriteAndCliAcceptAtOnceAndWitWakes) {
    Core c;
    c.bus.word(0xFFF4, 0x9000);
    c.bus.load(0x8000, {0xCB, 0xEA});  // WIT
    c.cpu.S = 0x0FFF;
    c.cpu.m37710_set_irq_line(19, 2);
    c.cpu.flag_i = 0;
    c.cpu.run(10);
    EXPECT_EQ(c.cpu.stopped, 1u);  // level 0: never accepted
    const int64_t t = c.cpu.total_cycles;
    // A halted processor still lets time pass: the 50 cycles are counted though nothing is
    // executed.
    c.cpu.run(50);
    EXPECT_EQ(c.cpu.total_cycles, t + 50);
    c.bus.mem[0x7D] = 0;
    // The write itself wakes the processor and enters the routine. The stacked PC is 0x8001, so
    // the return continues behind the WIT and does not halt again.
    c.cpu.internal_w(0x7D, 0x05);  // INT0 level 5
    EXPECT_EQ(c.cpu.stopped, 0u);
    EXPECT_EQ(c.cpu.PC, 0x9000u);
    EXPECT_EQ(c.bus.mem[0x0FFD], 0x01);  // returns after the WIT

    Core b;  // BRK frame and vector; IPL unchanged
    b.bus.word(0xFFFA, 0x9000);
    b.cpu.PC = 0x1234;
    b.cpu.IPL = 2;
    b.cpu.S = 0x0FFF;
    b.bus.load(0x1234, {0x00, 0x00});
    // BRK skips the byte after its opcode, so the stacked address is 0x1234 + 2 = 0x1236. Unlike
    // an interrupt line it leaves IPL at its old value.
    EXPECT_EQ(b.step(), 15);
    EXPECT_EQ(b.cpu.PC, 0x9000u);
    EXPECT_EQ(b.cpu.IPL, 2u);
    EXPECT_EQ(b.bus.mem[0x0FFD] | (b.bus.mem[0x0FFE] << 8), 0x1236);
}

// --- Peripherals ----------------------------------------------------------------------

TEST(M37710Peripherals, PortsReadLatchAndPins) {
    Core c;
    uint8_t out = 0;
    int outs = 0;
    c.cpu.port_in[4] = [] { return uint8_t{0x3C}; };
    c.cpu.port_out[4] = [&](uint8_t v) {
        out = v;
        ++outs;
    };
    c.cpu.internal_w(0x0A, 0xA5);
    EXPECT_EQ(outs, 0);  // all inputs: no output call
    // The low four pins become outputs. A read then mixes latch and pins: 0xA5 gives 0x05 from the
    // latch and 0x3C gives 0x30 from the pins, together 0x35. The output callback gets only the
    // output bits, 0x0F for a write of 0xFF.
    c.cpu.internal_w(0x0C, 0x0F);
    c.cpu.internal_w(0x0A, 0xA5);
    EXPECT_EQ(c.cpu.internal_r(0x0A), 0x35);
    c.cpu.internal_w(0x0A, 0xFF);
    EXPECT_EQ(out, 0x0F);
    EXPECT_EQ(c.cpu.internal_r(0x44), 0);
    c.cpu.internal_w(0x44, 0xFF);
    // Registers keep only the bits they have: five bits here, and bit 3 of 0x5E below always reads
    // back as zero.
    EXPECT_EQ(c.cpu.internal_r(0x44), 0x1F);
    c.cpu.internal_w(0x5E, 0xFF);
    EXPECT_EQ(c.cpu.internal_r(0x5E), 0xF7);
    c.cpu.uart_ctrl1[0] = 0xFF;
    // A write of zero leaves bits 1 and 3 standing, so software cannot clear them through this
    // register.
    c.cpu.internal_w(0x35, 0x00);
    EXPECT_EQ(c.cpu.uart_ctrl1[0], 0x0A);

    TestBus bus;
    // With the third constructor argument true, port 0 is not available: its direction register
    // ignores writes and its data register reads zero.
    M37710CPU ext(16384000, bus, true);
    ext.deviceStart();
    ext.internal_w(0x04, 0xFF);
    EXPECT_EQ(ext.port_dir[0], 0);
    EXPECT_EQ(ext.internal_r(0x02), 0);
}

// A program of NOPs at 0x8000 with the bank filled so it never ends.
void fillNops(Core& c) { std::memset(&c.bus.mem[0x8000], 0xEA, 0x8000); }

// Time inside the converter is counted in ticks, two to a cycle. A normal conversion takes 456
// ticks or 228 cycles, so the request is missing after 226 and there after 228. Each NOP takes 2
// cycles, so the slices end exactly on these numbers.
TEST(M37710Peripherals, ConverterOneShotRepeatAndSweep) {
    Core c;
    fillNops(c);
    c.cpu.analog_in[2] = [] { return uint16_t{0x2AB}; };
    c.cpu.internal_w(0x1E, 0x42);  // one-shot, channel 2
    c.cpu.run(226);
    EXPECT_FALSE(c.cpu.irq_pending & 0x10);
    c.cpu.run(2);
    EXPECT_TRUE(c.cpu.irq_pending & 0x10);
    EXPECT_EQ(c.cpu.ad_result[2], 0x2AB);
    // A one-shot conversion clears its own start bit when it ends; software polls this bit.
    EXPECT_EQ(c.cpu.internal_r(0x1E) & 0x40, 0);

    Core f;  // fast conversion: 228 ticks
    fillNops(f);
    f.cpu.internal_w(0x1E, 0xC0);
    f.cpu.run(112);
    EXPECT_FALSE(f.cpu.irq_pending & 0x10);
    f.cpu.run(2);
    EXPECT_TRUE(f.cpu.irq_pending & 0x10);

    Core s;
    fillNops(s);
    int conversions = 0;
    for (auto& in : s.cpu.analog_in) in = [&] { return static_cast<uint16_t>(++conversions); };
    s.cpu.ad_sweep = 1;
    // The write asks for channel 3, but a sweep starts again from channel 0. It converts four
    // inputs with this sweep setting, leaves 4 in the channel bits and raises its request; the 10
    // extra cycles let the last conversion finish.
    s.cpu.internal_w(0x1E, 0x53);  // sweep, channel bits cleared
    s.cpu.run(228 * 4 + 10);
    EXPECT_EQ(conversions, 4);
    EXPECT_EQ(s.cpu.ad_control & 7, 4);
    EXPECT_TRUE(s.cpu.irq_pending & 0x10);

    // A slice far longer than a conversion (a long RLA) completes the repeated
    // conversions that fell due and keeps the converter running.
    Core r;
    fillNops(r);
    int n = 0;
    r.cpu.analog_in[0] = [&] { return static_cast<uint16_t>(++n); };
    r.cpu.internal_w(0x1E, 0x48);  // repeat, channel 0
    r.bus.load(0x8000, {0x89, 0x49, 0x00, 0x01});  // RLA #256: 1536 cycles
    r.cpu.run(1);
    // 1536 / 228 is 6 whole conversions with 168 cycles left over. The samples are taken late but
    // none is lost.
    EXPECT_EQ(n, 1536 / 228);
    EXPECT_GT(r.cpu.ad_deadline, 0);
    EXPECT_LE(r.cpu.ad_deadline, 456);
    r.cpu.run(2000);
    // The 168 cycles must count towards the next conversion: 3536 / 228 = 15. Starting afresh
    // after the long instruction would give only 6 + 8 = 14.
    EXPECT_EQ(n, (1536 + 2000) / 228);
}

TEST(M37710Peripherals, TimersFireEveryPeriodAndCountEvents) {
    Core c;
    fillNops(c);
    // A register value of 99 means 100 counts, each of 16 ticks with this clock choice: 1600
    // ticks, which are 800 cycles. The request must be absent after 798 cycles and present after
    // 800.
    c.cpu.timer_reg[0] = 99;
    c.cpu.timer_mode[0] = 0x40;
    c.cpu.internal_w(0x40, 0x01);
    c.cpu.run(798);
    EXPECT_FALSE(c.cpu.irq_pending & (1u << 16));
    c.cpu.run(2);
    EXPECT_TRUE(c.cpu.irq_pending & (1u << 16));
    c.cpu.irq_pending = 0;
    c.cpu.run(800);
    EXPECT_TRUE(c.cpu.irq_pending & (1u << 16));
    // The timer has just fired for the second time, so a whole period lies ahead again. A deadline
    // that had drifted by even one tick would show here.
    EXPECT_EQ(c.cpu.timer_deadline[0], 1600);

    Core z;  // register 0, count source 0: nothing starts
    z.cpu.internal_w(0x40, 0x02);
    // A deadline of -1 means not armed. A start with a zero register must not arm the timer.
    EXPECT_EQ(z.cpu.timer_deadline[1], -1);

    Core e;  // event counter, direction from the up-down pin
    e.cpu.timer_mode[2] = 0x11;
    e.cpu.count_start = 0x04;
    e.cpu.execute_set_input(35, 1);
    // Each call with state 1 counts one event, also when the state was 1 before; a call with 0
    // counts nothing. Input 35 gives the direction: two up and one down leave 1.
    e.cpu.execute_set_input(27, 1);
    e.cpu.execute_set_input(27, 1);
    EXPECT_EQ(e.cpu.timer_reg[2], 2);
    e.cpu.execute_set_input(35, 0);
    e.cpu.execute_set_input(27, 1);
    EXPECT_EQ(e.cpu.timer_reg[2], 1);
    e.cpu.execute_set_input(27, 0);
    EXPECT_EQ(e.cpu.timer_reg[2], 1);
}

TEST(M37710Run, BudgetsAndSlicesCutAtDeadlines) {
    Core c;
    fillNops(c);
    // A budget of zero or less runs nothing. A budget of 1 runs a whole NOP and returns 2, so a
    // caller has to use the returned count and not the one it asked for.
    EXPECT_EQ(c.cpu.run(0), 0);
    EXPECT_EQ(c.cpu.run(-5), 0);
    EXPECT_EQ(c.cpu.run(1), 2);
    // A timer 7 ticks away cuts the slice at 4 cycles: the request is raised then.
    c.cpu.timer_deadline[0] = 7;
    c.cpu.timer_reload[0] = 1000;
    c.cpu.run(4);
    EXPECT_TRUE(c.cpu.irq_pending & (1u << 16));
}

// --- Saved record ---------------------------------------------------------------------

TEST(M37710Record, RestoredCoreRunsTheSame100000Instructions) {
    // A loop of loads, stores, arithmetic, page 0x42 and 0x89 instructions and width
    // switches, interrupted by timer A0 every 800 cycles.
    Core a;
    a.bus.load(0x8000, {0x58, 0xA2, 0x00, 0x00, 0xA0, 0x00, 0x01, 0xBD, 0x00, 0x20, 0x18, 0x69, 0x34, 0x12,
                        0x9D, 0x00, 0x30, 0x85, 0x90, 0xE6, 0x90, 0x42, 0xA5, 0x90, 0x89, 0x09, 0x03, 0x00,
                        0xE2, 0x20, 0xA5, 0x92, 0x0A, 0xC2, 0x20, 0xE8, 0xE8, 0x88, 0xD0, 0xDF, 0x80, 0xD7});
    a.bus.load(0x9000, {0xE6, 0xA0, 0x40});  // INC $A0; RTI
    a.bus.word(0xFFEE, 0x9000);
    a.cpu.D = 0x0100;
    a.cpu.S = 0x0FFF;
    a.cpu.int_control[16] = 3;
    a.cpu.timer_reg[0] = 99;
    a.cpu.timer_mode[0] = 0x40;
    a.cpu.internal_w(0x40, 0x01);
    // The record is taken in the middle of the work, with the timer armed and possibly inside its
    // routine or in a narrow mode, where more hidden state could be lost than after a reset.
    for (int i = 0; i < 1500; ++i) a.step();
    const auto record = a.cpu.save_record();
    ASSERT_EQ(record.size(), M37710CPU::kRecordSize);

    Core b;
    // The record holds the processor only, so memory is copied apart. Both vectors have the same
    // size, so the bytes are copied into the existing storage and the page pointers of b stay
    // valid.
    b.bus.mem = a.bus.mem;
    std::string why;
    ASSERT_TRUE(b.cpu.restore_record(record, &why)) << why;
    EXPECT_EQ(b.cpu.save_record(), record);
    // Both logs start empty here, so they can be compared whole later. Each entry has its address,
    // value, direction and time, so the cores must agree on when they touch the slow page and not
    // only on results.
    a.bus.log.clear();
    b.bus.log.clear();
    for (int i = 0; i < 100000; ++i) {
        const int ca = a.step(), cb = b.step();
        // ASSERT stops at the first instruction that differs; going on would only report the
        // consequences.
        ASSERT_EQ(ca, cb) << "instruction " << i;
        ASSERT_EQ(a.cpu.PC, b.cpu.PC) << "instruction " << i;
    }
    EXPECT_EQ(a.cpu.save_record(), b.cpu.save_record());
    EXPECT_TRUE(a.bus.mem == b.bus.mem);
    EXPECT_TRUE(a.bus.log == b.bus.log);
    EXPECT_EQ(a.cpu.total_cycles, b.cpu.total_cycles);
    // The routine does INC on 0xA0 with D = 0x0100, which is address 0x01A0. Without this check
    // the test could pass with no interrupt taken at all.
    EXPECT_GT(a.bus.mem[0x1A0], 0);  // the timer routine ran
    EXPECT_GT(a.bus.log.size(), 10000u);  // direct-page accesses, logged with their time
}

TEST(M37710Record, DamagedRecordsAreRefusedAndChangeNothing) {
    Core a;
    fillNops(a);
    a.cpu.run(100);
    const auto good = a.cpu.save_record();
    struct Damage {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Each entry overwrites one field of a good record, low byte first. Bytes 0, 0, 0x10, 0 set
    // bit 20 of the pending lines, one above the last real line; 0xFE followed by 0xFF bytes is
    // -2, below the -1 that marks an idle timer. An accepted value of this kind would be used
    // later as a level, a deadline or a mask.
    const Damage damages[] = {
        {"M flag field 0x30", 60, {0x30}},
        {"X flag field 0x11", 64, {0x11}},
        {"IPL 8", 96, {8}},
        {"pending line 25", 92, {0, 0, 0, 2}},
        {"pending line 20", 92, {0, 0, 0x10, 0}},
        {"armed timer without period", 321, {5, 0, 0, 0, 0, 0, 0, 0}},
        {"timer deadline below -1", 321, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"A/D deadline too far", 385, {0x00, 0x10, 0, 0, 0, 0, 0, 0}},
        {"A/D overshoot positive", 393, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"A/D overshoot too negative", 393, {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"halt state 4", 124, {4}},
        {"PC above 16 bits", 36, {0, 0, 1, 0}},
    };
    Core b;
    // This core has not run, unlike the one that made the record, so a restore that copied some
    // fields before refusing would leave a visible difference.
    const auto before = b.cpu.save_record();
    for (const auto& d : damages) {
        auto bad = good;
        std::memcpy(&bad[d.offset], d.bytes.data(), d.bytes.size());
        EXPECT_FALSE(M37710CPU::check_record(bad).empty()) << d.what;
        std::string why;
        EXPECT_FALSE(b.cpu.restore_record(bad, &why)) << d.what;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(b.cpu.save_record(), before) << d.what;
    }
    auto shortRecord = good;
    shortRecord.pop_back();
    EXPECT_FALSE(b.cpu.restore_record(shortRecord));
    // The undamaged record passes, so the refusals above come from the changed bytes and not from
    // something else in it.
    EXPECT_TRUE(M37710CPU::check_record(good).empty());
}

// --- Further rules: register writes by width, interrupt lines, bit instructions ------

TEST(M37710Registers, WritesByNumberKeepTheWidthsRepresentation) {
    // A and the indexes treat a narrow write differently. With M set, writing 0x1234 to A stores
    // both halves, 0x34 and AH = 0x1200; with X set, the same write to X stores 0x34 and keeps the
    // old XH.
    struct Case {
        unsigned mode;
        int reg;
        uint32_t value, field, high;  // the register's field and its set-aside byte after
    };
    const Case cases[] = {
        {2, 4, 0x1234, 0x34, 0x1200},    // M set: the high byte goes aside
        {3, 5, 0xABCD, 0xCD, 0xAB00},
        {1, 4, 0x1ABCD, 0xABCD, 0},      // M clear: all 16 bits
        {1, 6, 0x1234, 0x34, 0x5600},    // X set: the low byte only, the set-aside byte kept
        {3, 7, 0xFFFF, 0xFF, 0x5600},
        {2, 6, 0x1ABCD, 0xABCD, 0},      // X clear: all 16 bits
    };
    for (const Case& k : cases) {
        Core c;
        // Both are filled while still wide, so choosing a mode with X set moves 0x56 into XH and
        // YH, where the kept byte can be recognised.
        c.cpu.X = c.cpu.Y = 0x5678;
        setMode(c, k.mode);
        c.cpu.set_reg(k.reg, k.value);
        const uint32_t field = k.reg == 4 ? c.cpu.A : k.reg == 5 ? c.cpu.B : k.reg == 6 ? c.cpu.X : c.cpu.Y;
        const uint32_t high = k.reg == 4 ? c.cpu.AH : k.reg == 5 ? c.cpu.BH : k.reg == 6 ? c.cpu.XH : c.cpu.YH;
        EXPECT_EQ(field, k.field) << "register " << k.reg << " mode " << k.mode;
        EXPECT_EQ(high, k.high) << "register " << k.reg << " mode " << k.mode;
        EXPECT_TRUE(M37710CPU::check_record(c.cpu.save_record()).empty()) << "register " << k.reg;
    }
}

TEST(M37710Interrupts, OnlyLines0To19AndOnlyWithIClear) {
    Core c;
    for (uint32_t v = 0xFFF6; v <= 0xFFFC; v += 2) c.bus.word(v, 0x9000);
    c.bus.word(0xFFF4, 0x9100);  // INT0
    c.cpu.S = 0x0FFF;
    c.cpu.flag_i = 0;
    c.cpu.irq_pending = 0x1F00000;  // bits above line 19 name no line
    c.cpu.m37710i_update_irqs();
    EXPECT_EQ(c.cpu.PC, 0x8000u);
    EXPECT_EQ(c.cpu.S, 0x0FFFu);
    EXPECT_EQ(c.cpu.icount, 0);

    c.cpu.irq_pending = 1u << 19;  // level 7 waits while I is set
    c.cpu.int_control[19] = 7;
    c.cpu.flag_i = 4;
    c.cpu.m37710i_update_irqs();
    EXPECT_EQ(c.cpu.PC, 0x8000u);
    c.cpu.flag_i = 0;
    c.cpu.m37710i_update_irqs();
    EXPECT_EQ(c.cpu.PC, 0x9100u);
    EXPECT_EQ(c.cpu.IPL, 7u);
}

// SEB and CLB read the operand, fetch the mask and write; BBS and BBC read the operand,
// then fetch the mask and the offset. The working words are left behind (and saved).
TEST(M37710Bits, OperandReadBeforeTheMaskAndTheWorkingWords) {
    // The order matters when the operand is a device register, because the read happens before the
    // mask is fetched. SEB and CLB leave the operand in im and the mask in im2; BBS and BBC leave
    // them the other way round. For BBC, 0x0100 & 0x0101 is not zero, so the branch is not taken.
    struct Case {
        const char* what;
        unsigned mode;
        std::vector<uint8_t> code;
        uint16_t before, after;  // the operand at 0x0110 (direct) or 0x2000 (absolute)
        uint32_t im, im2;
        std::vector<uint32_t> order;  // addresses of the bus accesses
        uint32_t pc;
    };
    const Case cases[] = {
        {"SEB dp M1X1", 3, {0x04, 0x10, 0x81}, 0x02, 0x83, 0x02, 0x81,
         {0x8000, 0x8001, 0x0110, 0x8002, 0x0110}, 0x8003},
        {"CLB abs M0X1", 1, {0x1C, 0x00, 0x20, 0x0F, 0x00}, 0xFFFF, 0xFFF0, 0xFFFF, 0x000F,
         {0x8000, 0x8001, 0x8002, 0x2000, 0x2001, 0x8003, 0x8004, 0x2000, 0x2001}, 0x8005},
        {"BBS dp M1X0 taken", 2, {0x24, 0x10, 0x81, 0xFE}, 0xFF, 0xFF, 0x81, 0xFF,
         {0x8000, 0x8001, 0x0110, 0x8002, 0x8003}, 0x8002},
        {"BBC abs M0X1 not taken", 1, {0x3C, 0x00, 0x20, 0x01, 0x01, 0x10}, 0x0100, 0x0100, 0x0101, 0x0100,
         {0x8000, 0x8001, 0x8002, 0x2000, 0x2001, 0x8003, 0x8004, 0x8005}, 0x8006},
    };
    for (const Case& k : cases) {
        Core c;
        setMode(c, k.mode);
        c.cpu.D = 0x0100;
        const bool direct = k.code[0] == 0x04 || k.code[0] == 0x24;
        const uint32_t at = direct ? 0x0110 : 0x2000;
        c.bus.word(at, k.before);
        for (size_t i = 0; i < k.code.size(); ++i) c.bus.mem[0x8000 + i] = k.code[i];
        // With every page slow, a 16-bit access shows as two addresses, low byte first, and the
        // log gives the full order of fetches, reads and writes.
        c.bus.allSlow();
        c.bus.log.clear();
        c.step();
        std::vector<uint32_t> order;
        for (const auto& a : c.bus.log) order.push_back(a.addr);
        EXPECT_EQ(order, k.order) << k.what;
        EXPECT_EQ(c.bus.mem[at] | (c.bus.mem[at + 1] << 8), k.after) << k.what;
        EXPECT_EQ(c.cpu.im, k.im) << k.what;
        EXPECT_EQ(c.cpu.im2, k.im2) << k.what;
        EXPECT_EQ(c.cpu.PC, k.pc) << k.what;
    }
}

TEST(M37710Arithmetic, DecimalOverflowFlag) {
    // V is taken at different points in the two widths. In 8 bits 0x20 - 0x80 is 0xA0 in binary,
    // with its sign bit set, so V is set although the decimal result is 0x40. In 16 bits the
    // adjusted 0x4000 decides and V stays clear.
    struct Case {
        unsigned mode, a, m, cin;
        bool sub;
        unsigned r;
        bool v;
    };
    const Case cases[] = {
        {2, 0x20, 0x80, 1, true, 0x40, true},          // 8 bits: V of the binary difference 0xA0
        {0, 0x2000, 0x8000, 1, true, 0x4000, false},   // 16 bits: V of the adjusted result
        {0, 0x8000, 0x0001, 1, true, 0x7999, true},
        {2, 0x79, 0x01, 0, false, 0x80, true},
        {0, 0x4000, 0x4000, 0, false, 0x8000, true},
        {2, 0x42, 0x13, 1, true, 0x29, false},
    };
    for (const auto& k : cases) {
        Core c;
        c.cpu.set_ps(0x08 | 0x04 | k.cin | ((k.mode & 2) ? 0x20 : 0));
        c.cpu.A = k.a;
        const uint8_t op = k.sub ? 0xE9 : 0x69;
        if (k.mode & 2)
            c.bus.load(0x8000, {op, static_cast<uint8_t>(k.m)});
        else
            c.bus.load(0x8000, {op, static_cast<uint8_t>(k.m), static_cast<uint8_t>(k.m >> 8)});
        c.step();
        EXPECT_EQ(c.cpu.A, k.r) << std::hex << k.a << (k.sub ? " - " : " + ") << k.m;
        EXPECT_EQ((c.cpu.get_ps() & 0x40) != 0, k.v) << std::hex << k.a << (k.sub ? " - " : " + ") << k.m;
    }
}

// The loop runs one instruction at least and stops on the first that spends the budget;
// a halted processor reports the whole budget used and fetches nothing.
TEST(M37710Run, LoopBudgetAndHalt) {
    struct Case {
        int budget;
        uint32_t halt;
        int left;
        uint32_t pc;
    };
    // With NOPs of 2 cycles a budget of 5 goes 3, 1, -1 and stops after three. Budgets of 0 and -3
    // still run one. The halted cases end at exactly 0 with PC unmoved.
    const Case cases[] = {{5, 0, -1, 0x8003}, {0, 0, -2, 0x8001}, {-3, 0, -5, 0x8001}, {100, 1, 0, 0x8000},
                          {100, 2, 0, 0x8000}};
    for (const Case& k : cases) {
        Core c;
        fillNops(c);
        c.cpu.stopped = k.halt;
        c.cpu.icount = k.budget;
        // Called directly because run answers a budget of zero or less with 0, which would hide
        // how the inner loop behaves.
        c.cpu.execute_run();
        EXPECT_EQ(c.cpu.icount, k.left) << k.budget << " halt " << k.halt;
        EXPECT_EQ(c.cpu.PC, k.pc) << k.budget << " halt " << k.halt;
    }
}

// A word starting on a page's last byte takes one slow call with that address, also for
// a read-modify-write; inside a page it is one host access.
struct CallBus : testing::TestBus {
    // Records the 16-bit calls and passes them on, so the results stay those of TestBus. Byte
    // calls are not recorded here; they appear in the ordinary log.
    std::vector<std::pair<char, uint32_t>> calls;
    uint16_t slow_r16(uint32_t a) override {
        calls.push_back({'r', a});
        return TestBus::slow_r16(a);
    }
    void slow_w16(uint32_t a, uint16_t v) override {
        calls.push_back({'w', a});
        TestBus::slow_w16(a, v);
    }
};

// The word at 0x2FFF lies in two pages that need not be next to each other in host memory, so it
// goes to the bus as one call. At 0x2FFD the word fits in its page and is read straight from
// memory.
TEST(M37710Addressing, PageEndWordsTakeOneSlowCall) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        bool rom;
        std::vector<std::pair<char, uint32_t>> calls;
        uint16_t after;  // the word at 0x2FFF
    };
    const Case cases[] = {
        {"ROL abs at the page end", {0x2E, 0xFF, 0x2F}, false, {{'r', 0x2FFF}, {'w', 0x2FFF}}, 0x0000},
        {"STA abs at the page end", {0x8D, 0xFF, 0x2F}, false, {{'w', 0x2FFF}}, 0x1234},
        {"LDA abs at 0xFFD", {0xAD, 0xFD, 0x2F}, false, {}, 0x8000},
        {"STA to a read-only page", {0x8D, 0xFD, 0x2F}, true, {{'w', 0x2FFD}}, 0x8000},
        {"STA narrow to a read-only page: dropped without a call", {0xE2, 0x20, 0x8D, 0xFD, 0x2F}, true, {}, 0x8000},
    };
    for (const Case& k : cases) {
        CallBus bus;
        M37710CPU cpu(16384000, bus, false);
        bus.cpu = &cpu;
        cpu.deviceStart();
        bus.word(0xFFFE, 0x8000);
        cpu.deviceReset();
        // C is clear, so ROL turns 0x8000 into 0x0000. The last case sets M by itself with SEP and
        // so turns the same store into a byte store.
        cpu.set_ps(0x14);  // M0X1
        cpu.A = 0x1234;
        bus.word(0x2FFF, 0x8000);
        if (k.rom) bus.mapROM(0x2);
        for (size_t i = 0; i < k.code.size(); ++i) bus.mem[0x8000 + i] = k.code[i];
        bus.log.clear();
        while (cpu.PC < 0x8000 + k.code.size()) cpu.run(1);
        EXPECT_EQ(bus.calls, k.calls) << k.what;
        EXPECT_TRUE(bus.log.empty()) << k.what;  // no byte goes to slow_r or slow_w
        EXPECT_EQ(bus.mem[0x2FFF] | (bus.mem[0x3000] << 8), k.after) << k.what;
    }
}

// A program case runs from a fresh core (page 0 as RAM, S = 0x0FFF, D = 0): it sets up,
// runs its steps and checks what they left.
struct ProgramCase {
    // The setup runs after the code is loaded and may move PC or place other code. A case with
    // zero steps runs the processor from its check, and a check may step further to test a second
    // instruction.
    const char* what;
    unsigned mode;
    std::vector<uint8_t> code;  // at 0x8000
    std::function<void(Core&)> setup;
    int steps;
    std::vector<int> cycles;  // per step; empty: not checked
    std::function<void(Core&, const std::string&)> check;
};

void runProgramCases(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& k : cases) {
        Core c;
        // Makes addresses below 0x80 plain memory, so cases that wrap around to the bottom of bank
        // 0 find their bytes there and not in the registers.
        c.bus.mapRAM(0);
        setMode(c, k.mode);
        c.cpu.S = 0x0FFF;
        c.cpu.D = 0;
        for (size_t i = 0; i < k.code.size(); ++i) c.bus.mem[0x8000 + i] = k.code[i];
        k.setup(c);
        for (int i = 0; i < k.steps; ++i) {
            const int cycles = c.step();
            // A list of cycles that is not empty needs an entry for each step, as it is indexed
            // without a check. Counts include an interrupt entry caused by the step.
            if (!k.cycles.empty()) EXPECT_EQ(cycles, k.cycles[i]) << k.what << " step " << i;
        }
        k.check(c, k.what);
    }
}

TEST(M37710Programs, FlowStackAndPage89Cases) {
    runProgramCases({
        {"JSR (a,X) reads its pointer before pushing over it", 1, {0xFC, 0xFE, 0x0F},
         [](Core& c) { c.bus.word(0x0FFE, 0x4567); }, 1, {7},
         [](Core& c, const std::string& w) {
             // The pointer lies at 0x0FFE, exactly where the return address is pushed. Pushing
             // first would make the jump go to 0x8003.
             EXPECT_EQ(c.cpu.PC, 0x4567u) << w;
             EXPECT_EQ(c.bus.mem[0x0FFE] | (c.bus.mem[0x0FFF] << 8), 0x8003) << w;
         }},
        {"JMP (a,X) takes its pointer from the program bank, wrapping", 1, {},
         [](Core& c) {
             c.cpu.PB = 0x010000;
             c.cpu.PC = 0x2000;
             c.cpu.X = 0x10;
             c.bus.load(0x012000, {0x7C, 0xF8, 0xFF});
             // 0xFFF8 + 0x10 wraps to 0x0008 and stays in bank 1. The plain indirect jump in the
             // next case does not wrap and reads its high byte from bank 1.
             c.bus.word(0x010008, 0x4567);
         },
         1, {5}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC | c.cpu.PB, 0x014567u) << w; }},
        {"JMP (a) at 0xFFFF takes the high byte from 0x010000", 1, {0x6C, 0xFF, 0xFF},
         [](Core& c) {
             c.bus.mem[0xFFFF] = 0x34;
             c.bus.mem[0x10000] = 0x12;
         },
         1, {5}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC, 0x1234u) << w; }},
        {"JSR long and RTL", 1, {0x22, 0x00, 0x90, 0x03},
         [](Core& c) { c.bus.load(0x039000, {0x6B}); }, 2, {8, 6},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.bus.mem[0xFFF], 0x00) << w;
             EXPECT_EQ(c.bus.mem[0xFFE], 0x80) << w;
             EXPECT_EQ(c.bus.mem[0xFFD], 0x04) << w;
             EXPECT_EQ(c.cpu.PC | c.cpu.PB, 0x8004u) << w;
         }},
        {"BEQ backwards wraps inside the bank", 1, {},
         [](Core& c) {
             // After the branch PC is 0x0005, and the offset 0xF0 is -16, giving 0xFFF5 in the
             // same bank.
             c.cpu.PB = 0x010000;
             c.cpu.PC = 0x0003;
             c.bus.load(0x010003, {0xF0, 0xF0});
             c.cpu.flag_z = 0;
         },
         1, {3}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC | c.cpu.PB, 0x01FFF5u) << w; }},
        {"RTS pulls across the top of bank 0", 1, {0x60},
         [](Core& c) {
             c.cpu.S = 0xFFFE;
             c.bus.mem[0xFFFF] = 0x34;
             c.bus.mem[0x0000] = 0x12;
         },
         1, {6}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC, 0x1234u) << w; }},
        {"RTI with M set and X clear switches M0X1 to M1X0", 1, {0x40},
         [](Core& c) {
             c.cpu.A = 0x1234;
             c.cpu.X = 0x12;
             c.cpu.XH = 0xAB00;
             c.cpu.S = 0x0FF0;
             // The frame from low to high is status, IPL, PC low, PC high and bank. The new status
             // splits A and joins X in one instruction: A becomes 0x34 with 0x12 set aside, and X
             // becomes 0xAB12.
             c.bus.load(0x0FF1, {0x20, 0x00, 0x00, 0x90, 0x00});
         },
         1, {8},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.mode(), 2u) << w;
             EXPECT_EQ(c.cpu.A, 0x34u) << w;
             EXPECT_EQ(c.cpu.AH, 0x1200u) << w;
             EXPECT_EQ(c.cpu.X, 0xAB12u) << w;
             EXPECT_EQ(c.cpu.PC, 0x9000u) << w;
         }},
        {"RTI that clears I enters a pending line with the pulled PC in its frame", 1, {0x40},
         [](Core& c) {
             c.cpu.S = 0x0FF0;
             c.bus.word(0xFFF4, 0xA000);
             c.cpu.int_control[19] = 3;
             c.cpu.m37710_set_irq_line(19, 1);
             c.bus.load(0x0FF1, {0x00, 0x02, 0x00, 0x90, 0x00});
         },
         1, {8 + 13},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.PC, 0xA000u) << w;
             // RTI restores the whole frame first and only then looks for interrupts. The new
             // entry therefore stacks 0x9000 and IPL 2, the pulled values, in the place the old
             // frame had.
             EXPECT_EQ(c.bus.mem[0x0FF3] | (c.bus.mem[0x0FF4] << 8), 0x9000) << w;
             EXPECT_EQ(c.bus.mem[0x0FF2], 2) << w;
             EXPECT_EQ(c.cpu.IPL, 3u) << w;
         }},
        {"BRK frame: bank, PC + 2, IPL, status before I", 1, {},
         [](Core& c) {
             c.cpu.PB = 0x020000;
             c.cpu.PC = 0x1234;
             c.cpu.IPL = 5;
             c.cpu.flag_i = 0;
             c.bus.word(0xFFFA, 0x9000);
             c.bus.load(0x021234, {0x00, 0x00});
         },
         1, {15},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(std::vector<uint8_t>(&c.bus.mem[0xFFC], &c.bus.mem[0x1000]),
                       (std::vector<uint8_t>{5, 0x36, 0x12, 0x02})) << w;
             EXPECT_EQ(c.bus.mem[0xFFB] & 0x04, 0) << w;
             EXPECT_EQ(c.cpu.PC | c.cpu.PB, 0x9000u) << w;
             EXPECT_EQ(c.cpu.flag_i, 4u) << w;
             EXPECT_EQ(c.cpu.IPL, 5u) << w;
         }},
        {"PSH and PUL of A and the status", 1, {0xEB, 0x81, 0xFB, 0x81},
         [](Core& c) {
             c.cpu.A = 0x1234;
             c.cpu.IPL = 3;
         },
         1, {16},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(std::vector<uint8_t>(&c.bus.mem[0xFFD], &c.bus.mem[0x1000]),
                       (std::vector<uint8_t>{3, 0x34, 0x12})) << w;
             c.cpu.A = 0;
             c.cpu.IPL = 0;
             EXPECT_EQ(c.step(), 20) << w;
             EXPECT_EQ(c.cpu.A, 0x1234u) << w;
             EXPECT_EQ(c.cpu.IPL, 3u) << w;
             EXPECT_EQ(c.cpu.S, 0x0FFFu) << w;
         }},
        {"PUL ignores the program bank bit", 1, {0xFB, 0x40}, [](Core&) {}, 1, {14},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.S, 0x0FFFu) << w; }},
        {"PEI at 0xFFFF takes the high byte from 0x010000", 1, {0xD4, 0xFF},
         [](Core& c) {
             c.cpu.D = 0xFF00;
             c.bus.mem[0xFFFF] = 0x34;
             c.bus.mem[0x10000] = 0x12;
         },
         1, {6}, [](Core& c, const std::string& w) { EXPECT_EQ(c.bus.mem[0xFFF] << 8 | c.bus.mem[0xFFE], 0x1234) << w; }},
        {"SEI and SEP look at no interrupt", 1, {0xE2, 0x04, 0x78},
         [](Core& c) {
             c.cpu.flag_i = 4;
             c.cpu.int_control[19] = 1;
             c.cpu.m37710_set_irq_line(19, 1);
         },
         2, {3, 2}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC, 0x8003u) << w; }},
        {"SEP #$30 takes effect from the next opcode of the same slice", 1, {0xE2, 0x30, 0xA9, 0x12, 0xEA},
         [](Core& c) { c.cpu.A = 0xABCD; }, 0, {},
         [](Core& c, const std::string& w) {
             // A budget of 6 covers SEP (3), an 8-bit LDA (2) and a NOP (2), ending at -1. Had LDA
             // still been 16 bits wide, it would have taken 0xEA as its second operand byte and PC
             // would show no separate NOP.
             c.cpu.icount = 6;
             c.cpu.execute_run();
             EXPECT_EQ(c.cpu.PC, 0x8005u) << w;
             EXPECT_EQ(c.cpu.icount, -1) << w;
             EXPECT_EQ(c.cpu.A | c.cpu.AH, 0xAB12u) << w;
         }},
        {"XAB in 8 bits swaps the low bytes only", 3, {0x89, 0x28, 0xC2, 0x20},
         [](Core& c) {
             c.cpu.A = 0x34;
             c.cpu.AH = 0x1200;
             c.cpu.B = 0x78;
             c.cpu.BH = 0x5600;
         },
         2, {6, 3},
         [](Core& c, const std::string& w) {
             // The swap gives A = 0x78 and B = 0x34 and leaves AH and BH where they are. Only the
             // CLP afterwards joins them, so each high byte stays with its own accumulator.
             EXPECT_EQ(c.cpu.A, 0x1278u) << w;
             EXPECT_EQ(c.cpu.B, 0x5634u) << w;
         }},
        {"DIV by zero leaves A, B and the flags and returns after itself", 1, {0x89, 0x29, 0x00, 0x00},
         [](Core& c) {
             c.cpu.A = 5;
             c.cpu.B = 7;
             c.cpu.flag_n = 0x80;
             c.cpu.flag_c = 0x100;
             c.cpu.flag_z = 0;
             c.bus.word(0xFFFC, 0x9000);
         },
         1, {20 + 13},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.PC, 0x9000u) << w;
             EXPECT_EQ(c.cpu.A, 5u) << w;
             EXPECT_EQ(c.cpu.B, 7u) << w;
             EXPECT_EQ(c.bus.mem[0xFFD] | (c.bus.mem[0xFFE] << 8), 0x8004) << w;
             // The mask takes N, V, I, Z and C. A zero divide changes only I, which the entry sets
             // after pushing the status.
             EXPECT_EQ(c.cpu.get_ps() & 0xC7, 0x87u) << w;  // N, Z, C kept; I set
         }},
        {"DIV 8 bits: 0x0100 / 3", 3, {0x89, 0x29, 0x03},
         [](Core& c) {
             c.cpu.A = 0x00;
             c.cpu.B = 0x01;
         },
         1, {27},
         [](Core& c, const std::string& w) {
             // B above A is 0x0100, or 256; 256 / 3 is 85 (0x55) with 1 left in B.
             EXPECT_EQ(c.cpu.A, 0x55u) << w;
             EXPECT_EQ(c.cpu.B, 0x01u) << w;
         }},
        {"MPY 8 bits: 0x80 * 2 is not zero", 3, {0x89, 0x09, 0x02}, [](Core& c) { c.cpu.A = 0x80; }, 1, {16},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.A, 0u) << w;
             EXPECT_EQ(c.cpu.B, 1u) << w;
             // The product 0x0100 has a low byte of zero, so Z must be judged from both halves.
             EXPECT_NE(c.cpu.flag_z, 0u) << w;
         }},
        {"RLA 8 bits by 8 comes back", 3, {0x89, 0x49, 0x08}, [](Core& c) { c.cpu.A = 0x81; }, 1, {48},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.A, 0x81u) << w; }},
        {"RLA 16 bits by 4", 1, {0x89, 0x49, 0x04, 0x00}, [](Core& c) { c.cpu.A = 0x8001; }, 1, {24},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.A, 0x0018u) << w; }},
        {"LDT", 2, {0x89, 0xC2, 0x12}, [](Core&) {}, 1, {2},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.DB, 0x120000u) << w; }},
        {"BBC abs taken wraps inside the bank", 1, {},
         [](Core& c) {
             c.cpu.PC = 0xFFF8;
             c.bus.word(0x2000, 0x0000);
             // The instruction ends at 0xFFFE and the offset 0x10 leads to 0x1000E, which wraps to
             // 0x000E.
             c.bus.load(0xFFF8, {0x3C, 0x00, 0x20, 0x01, 0x00, 0x10});
         },
         1, {8}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC, 0x000Eu) << w; }},
    });
}

// Addressing at the ends of banks, the stack and status instructions, the accumulator-B
// page and the multiply and divide results (mode M0X0 unless a case says otherwise), and
// the operand widths of the narrow modes.
TEST(M37710Programs, AddressingStackAccumulatorBAndArithmeticCases) {
    auto word = [](const Core& c, uint32_t a) { return c.bus.mem[a] | (c.bus.mem[a + 1] << 8); };
    // Every register byte has its own value, so a byte that lands in the wrong place on the stack
    // can be traced to its register.
    auto regsOfPush = [](Core& c) {
        c.cpu.A = 0xA1A0;
        c.cpu.B = 0xB1B0;
        c.cpu.X = 0xC1C0;
        c.cpu.Y = 0xD1D0;
        c.cpu.D = 0xE1E0;
        c.cpu.DB = 0x660000;
        c.cpu.IPL = 5;
    };
    // Line 19 requested at level 3 while I holds it back.
    auto heldBackLine = [](Core& c) {
        c.bus.word(0xFFF4, 0xA000);
        c.cpu.int_control[19] = 3;
        c.cpu.m37710_set_irq_line(19, 1);
    };
    runProgramCases({
        {"[dp] with its pointer at 0xFFFF reads 0x00FFFF, 0x010000, 0x010001", 0, {0xA7, 0xFF},
         [](Core& c) {
             c.cpu.D = 0xFF00;
             // The three pointer bytes run on from bank 0 into bank 1 and give 0x052000. Direct
             // indexed addresses, as in the STA dp,X case further down, wrap inside bank 0
             // instead.
             c.bus.load(0xFFFF, {0x00, 0x20, 0x05});
             c.bus.word(0x052000, 0xBEEF);
         },
         1, {7}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.A, 0xBEEFu) << w; }},
        {"abs,X from data bank 0xFF carries out of the 24-bit space", 0, {0xBD, 0xF0, 0xFF},
         [](Core& c) {
             c.cpu.DB = 0xFF0000;
             c.cpu.X = 0x20;
             // 0xFFFFF0 + 0x20 is 0x1000010, cut to 24 bits.
             c.bus.word(0x000010, 0x1234);
         },
         1, {6}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.A, 0x1234u) << w; }},
        {"STA abs,X past offset 0xFFFF writes the next bank", 0, {0x9D, 0xFF, 0xFF},
         [](Core& c) {
             c.cpu.DB = 0x120000;
             c.cpu.X = 1;
             c.cpu.A = 0x5678;
         },
         1, {7}, [&](Core& c, const std::string& w) { EXPECT_EQ(word(c, 0x130000), 0x5678) << w; }},
        {"STA dp,X past 0xFFFF wraps inside bank 0", 0, {0x95, 0x00},
         [](Core& c) {
             c.cpu.D = 0xFFF0;
             c.cpu.X = 0x20;
             c.cpu.A = 0x4321;
         },
         1, {5},
         [&](Core& c, const std::string& w) {
             EXPECT_EQ(word(c, 0x0010), 0x4321) << w;
             EXPECT_EQ(word(c, 0x010010), 0) << w;
         }},
        {"CMP #$0001 with A = 0x8000: C, not N, not Z", 0, {0xC9, 0x01, 0x00}, [](Core& c) { c.cpu.A = 0x8000; }, 1,
         {3}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.get_ps() & 0x83, 0x01u) << w; }},
        {"CMP #$8000 with A = 0x0001: N, not C", 0, {0xC9, 0x00, 0x80}, [](Core& c) { c.cpu.A = 0x0001; }, 1, {3},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.get_ps() & 0x83, 0x80u) << w; }},
        {"PLT of 0x80 sets the data bank and N, clears Z", 0, {0xAB},
         [](Core& c) {
             c.cpu.S = 0x0FF0;
             c.bus.mem[0x0FF1] = 0x80;
         },
         1, {4},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.DB, 0x800000u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x82, 0x80u) << w;
         }},
        {"PLT of 0x00 sets Z whatever A holds", 0, {0xAB},
         [](Core& c) {
             c.cpu.S = 0x0FF0;
             // The flags come from the pulled byte, so A holds a value that would give the
             // opposite Z.
             c.cpu.A = 0xFFFF;
         },
         1, {4}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.get_ps() & 0x82, 0x02u) << w; }},
        {"TXS leaves N and Z, TSX sets them from S", 0, {0x9A, 0xBA},
         [](Core& c) {
             c.cpu.X = 0x8000;
             c.cpu.flag_n = 0;
             c.cpu.flag_z = 0;
         },
         1, {2},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.S, 0x8000u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x82, 0x02u) << w;
             c.cpu.X = 0;
             EXPECT_EQ(c.step(), 2) << w;
             EXPECT_EQ(c.cpu.X, 0x8000u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x82, 0x80u) << w;
         }},
        {"TDA of 0 sets Z", 0, {0x7B},
         [](Core& c) {
             c.cpu.A = 0x1234;
             c.cpu.flag_z = 1;
         },
         1, {2},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.A, 0u) << w;
             EXPECT_EQ(c.cpu.flag_z, 0u) << w;
         }},
        {"PLD of 0 leaves Z clear", 0, {0x2B},
         [](Core& c) {
             c.cpu.S = 0x0FF0;
             c.cpu.D = 0x1234;
             c.cpu.flag_z = 1;
         },
         1, {5},
         [](Core& c, const std::string& w) {
             // D becomes zero and flag_z stays 1: this pull leaves Z alone, unlike TDA above,
             // which sets it from the same zero.
             EXPECT_EQ(c.cpu.D, 0u) << w;
             EXPECT_NE(c.cpu.flag_z, 0u) << w;
         }},
        {"opcode 02 is one byte of nothing", 0, {0x02}, [](Core&) {}, 1, {2},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC, 0x8001u) << w; }},
        {"PSH 0xFF stacks A, B, X, Y, D, DB, PB, IPL, P from high to low", 0, {0xEB, 0xFF}, regsOfPush, 1, {26},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.S, 0x0FF1u) << w;
             EXPECT_EQ(std::vector<uint8_t>(&c.bus.mem[0x0FF2], &c.bus.mem[0x1000]),
                       (std::vector<uint8_t>{0x04, 5, 0x00, 0x66, 0xE0, 0xE1, 0xD0, 0xD1, 0xC0, 0xC1, 0xB0, 0xB1, 0xA0,
                                             0xA1}))
                 << w;
         }},
        {"PUL 0xFF after PSH 0xFF takes the program bank as the data bank, the rest a byte off", 0,
         {0xEB, 0xFF, 0xFB, 0xFF}, regsOfPush, 2, {26, 14 + 3 + 3 + 4 + 4 * 3},
         [](Core& c, const std::string& w) {
             // PUL skips the program bank bit without taking its byte, so that byte becomes DB and
             // each later pull starts one byte early. D takes 0x66 and 0xE0, giving 0xE066, and S
             // ends one short of where it began. A mask with bit 0x40 clear, as in the next case,
             // restores everything.
             EXPECT_EQ(c.cpu.S, 0x0FFEu) << w;
             EXPECT_EQ(c.cpu.IPL, 5u) << w;
             EXPECT_EQ(c.cpu.DB, 0u) << w;
             EXPECT_EQ(c.cpu.D, 0xE066u) << w;
             EXPECT_EQ(c.cpu.Y, 0xD0E1u) << w;
             EXPECT_EQ(c.cpu.X, 0xC0D1u) << w;
             EXPECT_EQ(c.cpu.B, 0xB0C1u) << w;
             EXPECT_EQ(c.cpu.A, 0xA0B1u) << w;
         }},
        {"PSH 0xBF then PUL 0xBF puts everything back", 0, {0xEB, 0xBF, 0xFB, 0xBF}, regsOfPush, 1, {25},
         [](Core& c, const std::string& w) {
             c.cpu.A = c.cpu.B = c.cpu.X = c.cpu.Y = c.cpu.D = c.cpu.DB = c.cpu.IPL = 0;
             c.cpu.flag_i = 0;
             EXPECT_EQ(c.step(), 36) << w;
             EXPECT_EQ(c.cpu.S, 0x0FFFu) << w;
             EXPECT_EQ(c.cpu.A, 0xA1A0u) << w;
             EXPECT_EQ(c.cpu.B, 0xB1B0u) << w;
             EXPECT_EQ(c.cpu.X, 0xC1C0u) << w;
             EXPECT_EQ(c.cpu.Y, 0xD1D0u) << w;
             EXPECT_EQ(c.cpu.D, 0xE1E0u) << w;
             EXPECT_EQ(c.cpu.DB, 0x660000u) << w;
             EXPECT_EQ(c.cpu.IPL, 5u) << w;
             EXPECT_EQ(c.cpu.get_ps(), 0x04u) << w;
         }},
        {"PUL 0xBF of a status with M set pulls B and A as single bytes", 0, {0xEB, 0xBF, 0xFB, 0xBF}, regsOfPush,
         1, {25},
         [](Core& c, const std::string& w) {
             // With M set in the pulled status, B and A take one byte each: 0xB0 and 0xB1, which
             // are the two halves of the stacked B. The two bytes of A stay on the stack, so S
             // ends at 0x0FFD.
             c.bus.mem[0x0FF3] |= 0x20;  // the stacked P
             c.step();
             EXPECT_EQ(c.cpu.mode(), 2u) << w;
             EXPECT_EQ(c.cpu.B, 0xB0u) << w;
             EXPECT_EQ(c.cpu.A, 0xB1u) << w;
             EXPECT_EQ(c.cpu.S, 0x0FFDu) << w;
         }},
        {"PSH 0 writes nothing", 0, {0xEB, 0x00}, [](Core& c) { c.bus.mem[0x0FFF] = 0x5A; }, 1, {12},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.S, 0x0FFFu) << w;
             EXPECT_EQ(c.bus.mem[0x0FFF], 0x5A) << w;
         }},
        {"PUL of a status with I clear enters the line I was holding back", 0, {0xFB, 0x80},
         [&](Core& c) {
             heldBackLine(c);
             // The pulled status clears I, so the instruction pays 14 + 3 cycles for itself and 13
             // for the entry that follows at once.
             c.cpu.S = 0x0FF0;  // P 0x00 and IPL 0 on the stack
         },
         1, {14 + 3 + 13}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC, 0xA000u) << w; }},
        {"CLP #$04 enters the line I was holding back", 0, {0xC2, 0x04}, heldBackLine, 1, {3 + 13},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC, 0xA000u) << w; }},
        {"CLP #$30 in M0X0 changes nothing", 0, {0xC2, 0x30}, [](Core& c) { c.cpu.A = 0x1234; }, 1, {3},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.mode(), 0u) << w;
             EXPECT_EQ(c.cpu.A, 0x1234u) << w;
         }},
        {"JSR (a,X) reads its pointer from the program bank, not the data bank", 0, {},
         [](Core& c) {
             c.cpu.PB = 0x120000;
             c.cpu.PC = 0x2000;
             c.cpu.DB = 0x340000;
             c.bus.load(0x122000, {0xFC, 0x00, 0x30});
             c.bus.word(0x123000, 0x4567);
             // A different word at the same offset in the data bank, so taking the pointer from
             // the wrong bank would give 0x9999.
             c.bus.word(0x343000, 0x9999);
         },
         1, {7},
         [&](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.PC | c.cpu.PB, 0x124567u) << w;
             EXPECT_EQ(word(c, 0x0FFE), 0x2003) << w;
         }},
        {"JMP [a] reads its pointer in bank 0 and changes the program bank", 0, {0xDC, 0x00, 0x30},
         [](Core& c) {
             c.cpu.DB = 0x340000;
             c.bus.load(0x003000, {0x56, 0x34, 0x07});
         },
         1, {6}, [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.PC | c.cpu.PB, 0x073456u) << w; }},
        {"LDM writes its datum as a word and leaves the flags", 0, {0x9C, 0x00, 0x20, 0x34, 0x12}, [](Core&) {}, 1,
         {5},
         [&](Core& c, const std::string& w) {
             EXPECT_EQ(word(c, 0x2000), 0x1234) << w;
             EXPECT_EQ(c.cpu.get_ps(), 0x04u) << w;
         }},
        {"LDB #imm loads B only", 0, {0x42, 0xA9, 0x34, 0x12}, [](Core& c) { c.cpu.A = 0x7777; }, 1, {5},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.B, 0x1234u) << w;
             EXPECT_EQ(c.cpu.A, 0x7777u) << w;
             EXPECT_EQ(c.cpu.PC, 0x8004u) << w;
         }},
        {"decimal SBCB 0x1000 - 1 gives 0x0999 with C, A untouched", 0, {0x42, 0xE9, 0x01, 0x00},
         [](Core& c) {
             c.cpu.set_ps(0x08 | 0x04 | 0x01);
             c.cpu.A = 0x7777;
             c.cpu.B = 0x1000;
         },
         1, {5},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.B, 0x0999u) << w;
             EXPECT_EQ(c.cpu.A, 0x7777u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x01, 0x01u) << w;
         }},
        {"decimal SBCB 0 - 1 gives 0x9999 without C", 0, {0x42, 0xE9, 0x01, 0x00},
         [](Core& c) {
             c.cpu.set_ps(0x08 | 0x04 | 0x01);
             c.cpu.B = 0x0000;
         },
         1, {5},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.B, 0x9999u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x81, 0x80u) << w;
         }},
        {"PHB stacks B high byte first, PLB takes it back", 0, {0x42, 0x48, 0x42, 0x68},
         [](Core& c) { c.cpu.B = 0xABCD; }, 1, {6},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.bus.mem[0x0FFF], 0xAB) << w;
             EXPECT_EQ(c.bus.mem[0x0FFE], 0xCD) << w;
             // B is cleared so that the pull has to bring the value back from the stack. The same
             // is done for other pairs in this list.
             c.cpu.B = 0;
             EXPECT_EQ(c.step(), 7) << w;
             EXPECT_EQ(c.cpu.B, 0xABCDu) << w;
             EXPECT_EQ(c.cpu.S, 0x0FFFu) << w;
         }},
        {"0x42 0x00 is two bytes of nothing, not a BRK", 0, {0x42, 0x00}, [](Core& c) { c.cpu.B = 0x55; }, 1, {2},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.PC, 0x8002u) << w;
             EXPECT_EQ(c.cpu.S, 0x0FFFu) << w;
             EXPECT_EQ(c.cpu.B, 0x55u) << w;
         }},
        {"TBS leaves the flags, TSB sets N from bit 15 of S", 0, {0x42, 0x1B, 0x42, 0x3B},
         [](Core& c) {
             c.cpu.B = 0x8000;
             c.cpu.flag_n = 0;
             c.cpu.flag_z = 1;
         },
         1, {4},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.S, 0x8000u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x82, 0x00u) << w;
             c.cpu.B = 0;
             c.step();
             // TSB judges N from the 16-bit value it copies, and TBS before it leaves both flags
             // alone even for 0x8000.
             EXPECT_EQ(c.cpu.B, 0x8000u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x82, 0x80u) << w;
         }},
        {"MPY 0xFFFF * 0xFFFF: N, not Z, C cleared", 0, {0x89, 0x09, 0xFF, 0xFF},
         [](Core& c) {
             c.cpu.A = 0xFFFF;
             c.cpu.flag_c = 0x100;
         },
         1, {25},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.A, 0x0001u) << w;
             EXPECT_EQ(c.cpu.B, 0xFFFEu) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x83, 0x80u) << w;
         }},
        {"MPY 0 * 0x1234 sets Z", 0, {0x89, 0x09, 0x34, 0x12}, [](Core& c) { c.cpu.B = 0x5555; }, 1, {25},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.A | c.cpu.B, 0u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0x02, 0x02u) << w;
         }},
        {"DIV overflow sets V and C and keeps N", 0, {0x89, 0x29, 0x01, 0x00},
         [](Core& c) {
             c.cpu.A = 0;
             c.cpu.B = 1;
             c.cpu.flag_n = 0x80;
         },
         1, {43},
         [](Core& c, const std::string& w) {
             // The dividend is 0x10000 and the divisor 1. On overflow N keeps its old value, while
             // Z still follows the cut quotient of zero.
             EXPECT_EQ(c.cpu.A | c.cpu.B, 0u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0xC3, 0xC3u) << w;
         }},
        {"DIV 100 / 7 gives 14 remainder 2, V, C and N clear", 0, {0x89, 0x29, 0x07, 0x00},
         [](Core& c) {
             c.cpu.A = 100;
             c.cpu.B = 0;
             c.cpu.flag_v = 0x80;
             c.cpu.flag_c = 0x100;
         },
         1, {43},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.A, 14u) << w;
             EXPECT_EQ(c.cpu.B, 2u) << w;
             EXPECT_EQ(c.cpu.get_ps() & 0xC3, 0x00u) << w;
         }},
        {"MVN with a count of 0 moves nothing, sets the data bank and leaves A at 0", 0, {0x54, 0x02, 0x01},
         [](Core& c) {
             c.cpu.A = 0;
             c.bus.mem[0x010000] = 0x77;
         },
         1, {7},
         [](Core& c, const std::string& w) {
             // A count of zero is not 65536 bytes: nothing is copied and A stays at 0, not 0xFFFF.
             // DB changes all the same.
             EXPECT_EQ(c.cpu.PC, 0x8003u) << w;
             EXPECT_EQ(c.cpu.A, 0u) << w;
             EXPECT_EQ(c.cpu.DB, 0x020000u) << w;
             EXPECT_EQ(c.bus.mem[0x020000], 0) << w;
         }},
        {"MVN of 3 bytes runs three times and ends with A = 0xFFFF", 0, {0x54, 0x02, 0x01},
         [](Core& c) {
             c.cpu.A = 3;
             c.cpu.X = 0x0100;
             c.cpu.Y = 0x0200;
             c.bus.load(0x010100, {0x11, 0x22, 0x33, 0x44});
         },
         3, {7, 7, 7},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.PC, 0x8003u) << w;
             EXPECT_EQ(c.cpu.A, 0xFFFFu) << w;
             EXPECT_EQ(c.cpu.X, 0x0103u) << w;
             EXPECT_EQ(c.cpu.Y, 0x0203u) << w;
             EXPECT_EQ(std::vector<uint8_t>(&c.bus.mem[0x020200], &c.bus.mem[0x020204]),
                       (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x00})) << w;
         }},
        {"PEA takes a 16-bit operand in M1X1 too", 3, {0xF4, 0x34, 0x12}, [](Core&) {}, 1, {5},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.bus.mem[0x0FFF], 0x12) << w;
             EXPECT_EQ(c.bus.mem[0x0FFE], 0x34) << w;
             EXPECT_EQ(c.cpu.PC, 0x8003u) << w;
         }},
        {"TAD and TAS in M1X0 take AH OR A", 2, {0x5B, 0x1B},
         [](Core& c) {
             c.cpu.A = 0x34;
             c.cpu.AH = 0x1200;
         },
         2, {2, 2},
         [](Core& c, const std::string& w) {
             // D and S are always 16 bits, so the set-aside byte takes part even while M is set.
             EXPECT_EQ(c.cpu.D, 0x1234u) << w;
             EXPECT_EQ(c.cpu.S, 0x1234u) << w;
         }},
        {"LDM in M1X0 writes a one-byte datum", 2, {0x64, 0x10, 0x55},
         [](Core& c) { c.bus.mem[0x11] = 0xAA; }, 1, {3},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.bus.mem[0x10], 0x55) << w;
             // The neighbour byte must survive: a narrow LDM takes a one-byte datum and stores one
             // byte, and PC moves by 3, not 4.
             EXPECT_EQ(c.bus.mem[0x11], 0xAA) << w;
             EXPECT_EQ(c.cpu.PC, 0x8003u) << w;
         }},
        {"LDX #imm in M0X1 takes one byte", 1, {0xA2, 0x34, 0x12}, [](Core&) {}, 1, {2},
         [](Core& c, const std::string& w) {
             EXPECT_EQ(c.cpu.X, 0x34u) << w;
             EXPECT_EQ(c.cpu.PC, 0x8002u) << w;
         }},
        {"LDT #$7F sends absolute operands to bank 0x7F", 0, {0x89, 0xC2, 0x7F, 0xAD, 0x00, 0x20},
         [](Core& c) { c.bus.word(0x7F2000, 0x4242); }, 2, {2, 5},
         [](Core& c, const std::string& w) { EXPECT_EQ(c.cpu.A, 0x4242u) << w; }},
    });
}

}  // namespace
}  // namespace vantile::namco22
