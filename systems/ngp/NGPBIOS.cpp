/*
 * Stands in for the console's firmware: small stubs in a 64 KiB image stop the processor on an
 * undefined opcode, and host code does the work. The image from build() must be in place before
 * the processor runs, since its tables lead to the stubs. The opcode hook, trap(), reads the byte
 * after the opcode and either starts the machine, passes an interrupt to the game's handler, or
 * makes a system call. Calls take their arguments from the processor's bank 3 registers, and those
 * that report a result put it in the low byte of XWA3. The flash calls change the cartridge image
 * held by the machine and mark it as changed.
 */
#include "systems/ngp/NGPBIOS.hpp"

#include "systems/ngp/NGPMachine.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace vantile::ngp {

namespace {

// The system font: a code in hexadecimal, then seven rows, "#" for a set pixel.
// Five-pixel glyphs sit one pixel in from the left edge.
const char* const asciiGlyphs = R"(
20 ..... ..... ..... ..... ..... ..... .....
21 ..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..
22 .#.#. .#.#. .#.#. ..... ..... ..... .....
23 .#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.
24 ..#.. .#### #.#.. .###. ..#.# ####. ..#..
25 ##... ##..# ...#. ..#.. .#... #..## ...##
26 .##.. #..#. #.#.. .#... #.#.# #..#. .##.#
27 .##.. ..#.. .#... ..... ..... ..... .....
28 ...#. ..#.. .#... .#... .#... ..#.. ...#.
29 .#... ..#.. ...#. ...#. ...#. ..#.. .#...
2A ..... ..#.. #.#.# .###. #.#.# ..#.. .....
2B ..... ..#.. ..#.. ##### ..#.. ..#.. .....
2C ..... ..... ..... ..... .##.. ..#.. .#...
2D ..... ..... ..... ##### ..... ..... .....
2E ..... ..... ..... ..... ..... .##.. .##..
2F ..... ....# ...#. ..#.. .#... #.... .....
30 .###. #...# #..## #.#.# ##..# #...# .###.
31 ..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.
32 .###. #...# ....# ...#. ..#.. .#... #####
33 ##### ...#. ..#.. ...#. ....# #...# .###.
34 ...#. ..##. .#.#. #..#. ##### ...#. ...#.
35 ##### #.... ####. ....# ....# #...# .###.
36 ..##. .#... #.... ####. #...# #...# .###.
37 ##### ....# ...#. ..#.. .#... .#... .#...
38 .###. #...# #...# .###. #...# #...# .###.
39 .###. #...# #...# .#### ....# ...#. .##..
3A ..... .##.. .##.. ..... .##.. .##.. .....
3B ..... .##.. .##.. ..... .##.. ..#.. .#...
3C ...#. ..#.. .#... #.... .#... ..#.. ...#.
3D ..... ..... ##### ..... ##### ..... .....
3E .#... ..#.. ...#. ....# ...#. ..#.. .#...
3F .###. #...# ....# ...#. ..#.. ..... ..#..
40 .###. #...# ....# .##.# #.#.# #.#.# .###.
41 .###. #...# #...# ##### #...# #...# #...#
42 ####. #...# #...# ####. #...# #...# ####.
43 .###. #...# #.... #.... #.... #...# .###.
44 ###.. #..#. #...# #...# #...# #..#. ###..
45 ##### #.... #.... ####. #.... #.... #####
46 ##### #.... #.... ####. #.... #.... #....
47 .###. #...# #.... #.### #...# #...# .####
48 #...# #...# #...# ##### #...# #...# #...#
49 .###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.
4A ..### ...#. ...#. ...#. ...#. #..#. .##..
4B #...# #..#. #.#.. ##... #.#.. #..#. #...#
4C #.... #.... #.... #.... #.... #.... #####
4D #...# ##.## #.#.# #.#.# #...# #...# #...#
4E #...# #...# ##..# #.#.# #..## #...# #...#
4F .###. #...# #...# #...# #...# #...# .###.
50 ####. #...# #...# ####. #.... #.... #....
51 .###. #...# #...# #...# #.#.# #..#. .##.#
52 ####. #...# #...# ####. #.#.. #..#. #...#
53 .#### #.... #.... .###. ....# ....# ####.
54 ##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..
55 #...# #...# #...# #...# #...# #...# .###.
56 #...# #...# #...# #...# #...# .#.#. ..#..
57 #...# #...# #...# #.#.# #.#.# #.#.# .#.#.
58 #...# #...# .#.#. ..#.. .#.#. #...# #...#
59 #...# #...# #...# .#.#. ..#.. ..#.. ..#..
5A ##### ....# ...#. ..#.. .#... #.... #####
5B .###. .#... .#... .#... .#... .#... .###.
5C ..... #.... .#... ..#.. ...#. ....# .....
5D .###. ...#. ...#. ...#. ...#. ...#. .###.
5E ..#.. .#.#. #...# ..... ..... ..... .....
5F ..... ..... ..... ..... ..... ..... #####
60 .#... ..#.. ...#. ..... ..... ..... .....
61 ..... ..... .###. ....# .#### #...# .####
62 #.... #.... #.##. ##..# #...# #...# ####.
63 ..... ..... .###. #.... #.... #...# .###.
64 ....# ....# .##.# #..## #...# #...# .####
65 ..... ..... .###. #...# ##### #.... .###.
66 ..##. .#..# .#... ###.. .#... .#... .#...
67 ..... .#### #...# #...# .#### ....# .###.
68 #.... #.... #.##. ##..# #...# #...# #...#
69 ..#.. ..... .##.. ..#.. ..#.. ..#.. .###.
6A ...#. ..... ..##. ...#. ...#. #..#. .##..
6B #.... #.... #..#. #.#.. ##... #.#.. #..#.
6C .##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.
6D ..... ..... ##.#. #.#.# #.#.# #...# #...#
6E ..... ..... #.##. ##..# #...# #...# #...#
6F ..... ..... .###. #...# #...# #...# .###.
70 ..... ..... ####. #...# ####. #.... #....
71 ..... ..... .##.# #..## .#### ....# ....#
72 ..... ..... #.##. ##..# #.... #.... #....
73 ..... ..... .###. #.... .###. ....# ####.
74 .#... .#... ###.. .#... .#... .#..# ..##.
75 ..... ..... #...# #...# #...# #..## .##.#
76 ..... ..... #...# #...# #...# .#.#. ..#..
77 ..... ..... #...# #...# #.#.# #.#.# .#.#.
78 ..... ..... #...# .#.#. ..#.. .#.#. #...#
79 ..... ..... #...# #...# .#### ....# .###.
7A ..... ..... ##### ...#. ..#.. .#... #####
7B ...#. ..#.. ..#.. .#... ..#.. ..#.. ...#.
7C ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..
7D .#... ..#.. ..#.. ...#. ..#.. ..#.. .#...
7E ..... ..... .#... #.#.# ...#. ..... .....
)";

// Three bold capitals, eight pixels wide.
const char* const boldGlyphs = R"(
1C .######. ###..### ###..... .######. .....### ###..### .######.
1D ###...## ####..## #####.## ##.##### ##..#### ##...### ##....##
1E ###..### ###.###. ######.. #####... ######.. ###.###. ###..###
)";

// Fills in rows 0 to 6 of each listed code; row 7 and unlisted codes keep what `font` held.
// `firstBit` is the mask of the leftmost column and moves right per column: with 0x40, ".###."
// becomes 0x20 + 0x10 + 0x08 = 0x38.
void parseGlyphs(const char* text, uint8_t firstBit, size_t width, std::array<std::array<uint8_t, 8>, 256>& font) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string s;
        while (fields >> s) f.push_back(s);
        // Skips the empty first line of the raw string and anything else that is not a code and
        // seven rows. The size test comes first because the later tests and the row loop index
        // f[0] to f[7].
        if (f.size() < 8 || f[0].size() != 2 || !std::isxdigit(static_cast<unsigned char>(f[0][0])) ||
            !std::isxdigit(static_cast<unsigned char>(f[0][1])))
            continue;
        size_t code = std::stoul(f[0], nullptr, 16);
        for (size_t row = 0; row < 7; ++row) {
            uint8_t bits = 0;
            for (size_t j = 0; j < width && j < f[row + 1].size(); ++j)
                if (f[row + 1][j] == '#') bits |= static_cast<uint8_t>(firstBit >> j);
            font[code][row] = bits;
        }
    }
}

// The environment is looked at on the first call and the answer kept, so setting the variable
// later has no effect. Any value turns it on, even an empty one.
bool logCalls() {
    static const bool on = std::getenv("NGP_LOG") != nullptr;
    return on;
}
bool countTraps() {
    static const bool on = std::getenv("NGP_PC") != nullptr;
    return on;
}

// Vector-table offset -> the RAM word holding the game's handler.
struct UserVector {
    // `offset` is four times the stub's code, so code 11 is found as 0x2C.
    uint32_t offset, word;
};
// Searched from the front by offset, so the order is free: 0x64 stands before 0x60 here. The word
// 0x6FEC belongs to no entry, though startUp() fills it too.
constexpr UserVector userVectors[] = {
    {0x0C, 0x6FB8}, {0x10, 0x6FBC}, {0x14, 0x6FC0}, {0x18, 0x6FC4}, {0x28, 0x6FC8}, {0x2C, 0x6FCC},
    {0x30, 0x6FD0}, {0x40, 0x6FD4}, {0x44, 0x6FD8}, {0x48, 0x6FDC}, {0x4C, 0x6FE0}, {0x64, 0x6FE4},
    {0x60, 0x6FE8}, {0x74, 0x6FF0}, {0x78, 0x6FF4}, {0x7C, 0x6FF8}, {0x80, 0x6FFC}};

// Programming clears bits only: each byte of `out` ANDed with its byte of `in`, in order,
// as a byte at a time would (the source may be the image itself: one just behind the
// target reads the bytes already written, so that overlap goes a byte at a time). Sixteen
// bytes at a time elsewhere: a call may write megabytes.
using Words = uint64_t __attribute__((vector_size(16)));
void andInto(uint8_t* out, const uint8_t* in, size_t n) {
    const auto to = reinterpret_cast<uintptr_t>(out), from = reinterpret_cast<uintptr_t>(in);
    size_t k = 0;
    // A source at or after the target is read before it is overwritten, so blocks give the
    // byte-by-byte result even when the two overlap. With the source one byte behind, in[1] is
    // out[0] after its update, which a block load would miss.
    if (from >= to || from + n <= to) {
        for (; k + sizeof(Words) <= n; k += sizeof(Words)) {
            Words a, b;
            // Copied through memcpy because neither pointer need be aligned to sixteen bytes.
            std::memcpy(&a, out + k, sizeof a);
            std::memcpy(&b, in + k, sizeof b);
            a &= b;
            std::memcpy(out + k, &a, sizeof a);
        }
    }
    // Finishes the last 0 to 15 bytes, or does the whole run when the overlap ruled out blocks.
    for (; k < n; ++k) out[k] &= in[k];
}

enum Reg { PC = 0, SR = 1, XIX = 2, XSP = 5, XWA3 = 28, XBC3 = 29, XDE3 = 30, XHL3 = 31 };

}  // namespace

// Parsed on first use and shared from then on. Starting narrow glyphs at 0x40 leaves the leftmost
// pixel clear; the bold ones use all eight columns. A code in neither list is a blank glyph.
const std::array<std::array<uint8_t, 8>, 256>& NGPBIOS::font() {
    static const auto glyphs = [] {
        std::array<std::array<uint8_t, 8>, 256> f{};
        parseGlyphs(asciiGlyphs, 0x40, 5, f);
        parseGlyphs(boldGlyphs, 0x80, 8, f);
        return f;
    }();
    return glyphs;
}

// Replaces whatever `image` held. Each stub is four bytes apart: 0x1F, its code, then a return
// instruction that runs if trap() leaves PC alone. Offsets here are relative to `base`, while
// table entries are full addresses.
void NGPBIOS::build(std::vector<uint8_t>& image) {
    image.assign(0x10000, 0);
    // Lowest byte first, the order read32() also uses.
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Vector stubs carry codes 0 to 32. For n = 11 the table word at 0xFF2C points to 0xFF102C.
    for (uint32_t n = 0; n <= 32; ++n) {
        image[0x1000 + 4 * n] = 0x1F;
        image[0x1001 + 4 * n] = static_cast<uint8_t>(n);
        image[0x1002 + 4 * n] = 0x07;  // RETI
        put32(0xFF00 + 4 * n, base + 0x1000 + 4 * n);
    }
    // System call stubs carry 0x40 to 0x5F, which keeps them apart from the vector codes in
    // trap(). Call 5 has its table word at 0xFE14, pointing to 0xFF1114.
    for (uint32_t i = 0; i < 32; ++i) {
        image[0x1100 + 4 * i] = 0x1F;
        image[0x1101 + 4 * i] = static_cast<uint8_t>(0x40 + i);
        image[0x1102 + 4 * i] = 0x0E;  // RET
        put32(0xFE00 + 4 * i, base + 0x1100 + 4 * i);
    }
    // The target of `defaultHandler`: a lone RETI, so an interrupt the game has not claimed simply
    // returns.
    image[0x1200] = 0x07;
    // The target of `haltLoop`. The jump's offset counts from the byte after it, 0x1213, and
    // 0x1213 - 3 is 0x1210, so an interrupt that wakes the processor sends it back to HALT.
    image[0x1210] = 0x05;  // HALT, then JR -3 back to it
    image[0x1211] = 0x68;
    image[0x1212] = 0xFD;
}

uint32_t NGPBIOS::read32(uint32_t address) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(machine_.memRead(address + i)) << (8 * i);
    return v;
}

void NGPBIOS::write32(uint32_t address, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) machine_.memWrite(address + i, static_cast<uint8_t>(value >> (8 * i)));
}

// Changes the low byte of XWA3 only; the upper 24 bits stay as the game left them.
void NGPBIOS::setA3(uint8_t value) {
    uint32_t xwa = vt_tlcs900_reg(machine_.cpu, XWA3);
    vt_tlcs900_set_reg(machine_.cpu, XWA3, (xwa & ~0xFFu) | value);
}

// On entry PC is already past the opcode and on the code byte. Vector 11's stub at 0xFF102C
// arrives with PC 0xFF102D, and stepping over the code leaves PC on the RETI at 0xFF102E. Every
// path that does not set PC again therefore returns to the caller.
void NGPBIOS::trap(uint8_t opcode) {
    vt_tlcs900* cpu = machine_.cpu;
    uint32_t pc = vt_tlcs900_reg(cpu, PC) & 0xFFFFFF;
    // An opcode from outside the image, or from its tables at 0xFFFE00 and up, is ignored. The
    // bounds also keep the index into `bios` in range.
    if (opcode != 0x1F || pc < base || pc > 0xFFFDFF) return;
    uint8_t code = machine_.bios[pc - base];
    vt_tlcs900_set_reg(cpu, PC, pc + 1);
    if (code >= 0x40) {
        systemCall(code - 0x40u);
        return;
    }
    if (countTraps()) ++trapCounts[code * 4];
    // The second way into a system call: the number is in bits 8 to 15 of XWA3 instead of in the
    // stub.
    if (code == 1) {
        systemCall((vt_tlcs900_reg(cpu, XWA3) >> 8) & 0xFF);
        return;
    }
    if (code == 0) {
        startUp();
        return;
    }
    // A code with no entry falls out of the loop and meets the stub's RETI.
    for (const UserVector& v : userVectors) {
        if (v.offset != code * 4u) continue;
        // Stored before the handler gets control, so the handler finds the current buttons in RAM.
        if (code == 11) machine_.memWrite(0x6F82, machine_.pad);
        uint32_t handler = read32(v.word) & 0xFFFFFF;
        // The stack is not touched, so the game's handler ends with its own RETI. A zero word
        // leaves PC on the stub's RETI instead.
        if (handler) vt_tlcs900_set_reg(cpu, PC, handler);
        return;
    }
}

// The mode at 0x7E2 is written between 0xAA and 0x55 at 0x7F0; keep the three in this order.
void NGPBIOS::setDisplayMode(bool colour) {
    machine_.video.vram[0x7F0] = 0xAA;
    machine_.video.write(0x7E2, colour ? 0x00 : 0x80);
    machine_.video.vram[0x7F0] = 0x55;
}

// Prepares RAM, video and registers as a game expects to find them, then enters the game. It runs
// when the processor meets the stub for vector 0, and the PC set at the end replaces the one
// trap() stepped forward.
void NGPBIOS::startUp() {
    NGPMachine& m = machine_;
    auto& ram = m.ram;  // 0x4000-based
    ram[0x6F80 - 0x4000] = 0xFF;
    ram[0x6F81 - 0x4000] = 0x03;
    ram[0x6F84 - 0x4000] = 0x40;
    ram[0x6F85 - 0x4000] = 0x00;
    ram[0x6F86 - 0x4000] = 0;
    ram[0x6F87 - 0x4000] = language;
    ram[0x6F91 - 0x4000] = 0x10;
    uint8_t header = 0;
    // Page 0x200 of 4 KiB is address 0x200000, the cartridge's start. Without a mapped page the
    // flash image is read, and without a first chip the header byte stays 0, which selects
    // monochrome.
    if (const uint8_t* page = m.readPages[0x200]) header = page[0x23];
    else if (m.chips[0].present) header = m.flash[0x23];
    bool colour = header & 0x10;
    ram[0x6F95 - 0x4000] = colour ? 0x10 : 0;
    // Every handler word gets a valid target before the game installs its own.
    for (uint32_t a = 0x6FB8; a <= 0x6FFC; a += 4) write32(a, defaultHandler);
    // In the layout intLevelSet() writes, this is level 4 in the low half and level 0 in the high
    // half.
    vt_tlcs900_write8(m.cpu, 0x71, 0x8C);
    setDisplayMode(colour);
    if (colour) {
        m.video.write(0x3E0, 0xFF);
        m.video.write(0x3E1, 0x0F);
    } else {
        // A grey ramp repeated every eight entries, from 0xFFF down to 0x111 in steps of two. At
        // 0x382, v is 13, giving bytes 0xDD and 0x0D: the colour 0xDDD.
        for (uint32_t a = 0x380; a < 0x400; a += 2) {
            uint32_t v = 15 - (a & 14);
            m.video.write(a, static_cast<uint8_t>(v * 0x11));
            m.video.write(a + 1, static_cast<uint8_t>(v));
        }
    }
    for (uint32_t r = 0x002; r <= 0x005; ++r) m.video.vram[r] = 0;
    m.video.write(0x000, 0xC0);
    m.ioWrite(0xB8 - 0x80, 0xAA);
    m.ioWrite(0xB9 - 0x80, 0xAA);
    // Includes interrupt mask level 7, so maskable interrupts wait until the game lowers it.
    vt_tlcs900_set_reg(m.cpu, SR, 0xF800);
    vt_tlcs900_set_reg(m.cpu, XSP, 0x6C00);
    vt_tlcs900_set_reg(m.cpu, XIX, 0x9800);
    // The header's start address, the same four bytes NGPCore::checkCartridge() tests at 0x1C.
    vt_tlcs900_set_reg(m.cpu, PC, read32(0x20001C) & 0xFFFFFF);
}

// Arguments are copied out before the switch, so a case may overwrite the registers freely. An
// unlisted number changes nothing and returns to the game.
void NGPBIOS::systemCall(uint32_t number) {
    vt_tlcs900* cpu = machine_.cpu;
    uint32_t xwa = vt_tlcs900_reg(cpu, XWA3), xbc = vt_tlcs900_reg(cpu, XBC3);
    uint8_t a3 = xwa & 0xFF, b3 = (xbc >> 8) & 0xFF, c3 = xbc & 0xFF;
    if (logCalls()) {
        std::fprintf(stderr, "[bios] call %02X  A3 %02X B3 %02X C3 %02X XDE3 %06X XHL3 %06X  from %06X\n", number, a3,
                     b3, c3, vt_tlcs900_reg(cpu, XDE3) & 0xFFFFFF, vt_tlcs900_reg(cpu, XHL3) & 0xFFFFFF,
                     read32(vt_tlcs900_reg(cpu, XSP)) & 0xFFFFFF);
    }
    switch (number) {
    case 0:
        poweredOff = true;
        // Replaces the return path, so this call never comes back to the game.
        vt_tlcs900_set_reg(cpu, PC, haltLoop);
        break;
    case 1: clockGear = b3; break;
    case 2: {
        // As the processor writes: a destination below 0x80 reaches its own registers.
        auto bytes = machine_.rtcBytes();
        uint32_t to = vt_tlcs900_reg(cpu, XHL3);
        for (uint32_t i = 0; i < 7; ++i) vt_tlcs900_write8(cpu, to + i, bytes[i]);
        break;
    }
    case 4: intLevelSet(b3, c3); break;
    case 5: systemFont(a3); break;
    case 6: flashWrite(); break;
    case 7: flashEraseAll(); break;
    case 8: flashErase(); break;
    case 9: case 11: case 13: case 19: setA3(0); break;
    case 14: setDisplayMode(a3 & 0x10); break;
    case 20: setA3(1); break;
    case 23: case 24: vt_tlcs900_set_reg(cpu, XWA3, xwa & ~0xFFFFu); break;
    // Moves XHL3 on by B and clears B, keeping C: 0x5000 with B = 0x10 becomes 0x5010.
    case 25:
        vt_tlcs900_set_reg(cpu, XHL3, vt_tlcs900_reg(cpu, XHL3) + b3);
        vt_tlcs900_set_reg(cpu, XBC3, xbc & ~0xFF00u);
        break;
    default: break;
    }
}

// Each register holds two levels, in bits 0 to 2 and 4 to 6; the other one is kept, and bits 3 and
// 7 are always written as ones. Number 3 at level 4 over an old 0x25 gives 0x05 | 0x40 | 0x88 =
// 0xCD.
void NGPBIOS::intLevelSet(uint32_t level, uint32_t number) {
    static const struct {
        uint32_t reg;
        bool high;
    } table[10] = {{0x70, false}, {0x71, true},  {0x73, false}, {0x73, true},  {0x74, false},
                   {0x74, true},  {0x79, false}, {0x79, true},  {0x7A, false}, {0x7A, true}};
    if (number > 9) return;
    uint8_t old = vt_tlcs900_read8(machine_.cpu, table[number].reg);
    uint8_t v = table[number].high ? static_cast<uint8_t>((old & 0x07) | (level & 7) << 4)
                                   : static_cast<uint8_t>((old & 0x70) | (level & 7));
    vt_tlcs900_write8(machine_.cpu, table[number].reg, v | 0x88);
}

// Bits 0 and 1 of `colours` choose the set pixels' colour, bits 4 and 5 the clear pixels': 0x21
// selects image 1 + 2 * 4 = 9.
void NGPBIOS::systemFont(uint8_t colours) {
    // The font's 4 KiB of tiles for each of the 16 pairs of set and clear colours, worked
    // out once per process: the call is part of every boot.
    using Tiles = std::array<uint8_t, 0x1000>;
    static const std::array<Tiles, 16> images = [] {
        std::array<Tiles, 16> all{};
        const auto& f = font();
        for (size_t pair = 0; pair < 16; ++pair) {
            const uint16_t set = pair & 3, clear = pair >> 2;
            for (size_t c = 0; c < 256; ++c) {
                for (size_t r = 0; r < 8; ++r) {
                    const uint8_t g = f[c][r];
                    uint16_t word = 0;
                    // Two bits a pixel, the leftmost in the top two. The top row of "A" is 0x38;
                    // with set 3 and clear 0 it becomes 0x0FC0, stored as 0xC0, 0x0F.
                    for (int p = 0; p < 8; ++p)
                        word |= static_cast<uint16_t>(((g & (0x80 >> p)) ? set : clear) << (14 - 2 * p));
                    all[pair][16 * c + 2 * r] = word & 0xFF;
                    all[pair][16 * c + 2 * r + 1] = word >> 8;
                }
            }
        }
        return all;
    }();
    const Tiles& tiles = images[(colours & 3) | ((colours >> 4) & 3) << 2];
    std::copy(tiles.begin(), tiles.end(), machine_.video.vram.begin() + 0x2000);
}

// Bit 0 of XWA3 picks the chip, XHL3 is the source, XDE3 the destination and the low half of XBC3
// the length in 256-byte units, so 2 means 512 bytes. The low byte of XWA3 returns 0, or 0xFF when
// the chip is absent.
void NGPBIOS::flashWrite() {
    vt_tlcs900* cpu = machine_.cpu;
    size_t chip = vt_tlcs900_reg(cpu, XWA3) & 1;
    if (!machine_.chips[chip].present) {
        setA3(0xFF);
        return;
    }
    uint32_t count = (vt_tlcs900_reg(cpu, XBC3) & 0xFFFF) * 256u;
    uint32_t from = vt_tlcs900_reg(cpu, XHL3), to = vt_tlcs900_reg(cpu, XDE3);
    // Held as far as the bytes reach, or the whole window when they wrap around it.
    const uint32_t first = to & 0x1FFFFF;
    uint8_t* data = machine_.flashUpTo(chip, uint64_t(first) + count <= FlashChip::window ? first + count : FlashChip::window);
    // The source as the processor reads it (its own registers below 0x80): a page that
    // reads without side effects a page at a time, up to 16 MiB in one call.
    for (uint32_t i = 0; i < count;) {
        const uint32_t at = (from + i) & 0xFFFFFF;
        const uint8_t* page = at >= 0x80 ? machine_.plainPage(at) : nullptr;
        // Its own registers and pages without a plain view go through the processor's read, one
        // byte at a time.
        if (!page) {
            data[(to + i) & 0x1FFFFF] &= vt_tlcs900_read8(cpu, from + i);
            ++i;
            continue;
        }
        // As far as the source page and the window's end go, in one run (most of a
        // write of megabytes reads where nothing answers).
        const uint32_t within = at & 0xFFF, target = (to + i) & 0x1FFFFF;
        // Stopping at the window's end lets the next run start again at its beginning. A source at
        // 0x201F80 is 0xF80 into its page, so that run is at most 0x80 bytes.
        const uint32_t n = std::min({count - i, 0x1000 - within, FlashChip::window - target});
        // ANDing with zeros gives zeros, so the shared zero page needs no reading.
        if (page == NGPMachine::zeroPage()) std::memset(data + target, 0, n);
        else andInto(data + target, page + within, n);
        i += n;
    }
    machine_.flashChanged = true;
    setA3(0);
}

// Walks the chip's blocks until blockNumber() has no more, setting erased bytes to 0xFF so that
// later writes can clear their bits.
void NGPBIOS::flashEraseAll() {
    size_t chip = vt_tlcs900_reg(machine_.cpu, XWA3) & 1;
    const FlashChip& c = machine_.chips[chip];
    if (!c.present) {
        setA3(0xFF);
        return;
    }
    uint8_t* data = machine_.flashUpTo(chip, c.size());
    for (int n = 0;; ++n) {
        auto b = c.blockNumber(n);
        if (!b) break;
        // `start` counts from the chip's own beginning, while blankInCartridge() takes an offset
        // over both chips, hence the added window.
        auto [start, length] = *b;
        // Blocks that held the game's own data stay as they are.
        if (machine_.blankInCartridge(chip * FlashChip::window + start, length))
            std::fill(data + start, data + start + length, uint8_t(0xFF));
    }
    machine_.flashChanged = true;
    setA3(0);
}

// Erases the one block numbered in bits 8 to 15 of XBC3. Unlike flashEraseAll(), it does not ask
// whether the cartridge had data there.
void NGPBIOS::flashErase() {
    uint32_t xwa = vt_tlcs900_reg(machine_.cpu, XWA3), xbc = vt_tlcs900_reg(machine_.cpu, XBC3);
    size_t chip = xwa & 1;
    const FlashChip& c = machine_.chips[chip];
    // An absent chip and an unknown block number both end as an empty value, answered with 0xFF.
    auto b = c.present ? c.blockNumber(static_cast<int>((xbc >> 8) & 0xFF)) : std::nullopt;
    if (!b) {
        setA3(0xFF);
        return;
    }
    uint8_t* data = machine_.flashUpTo(chip, b->first + b->second);
    std::fill(data + b->first, data + b->first + b->second, uint8_t(0xFF));
    machine_.flashChanged = true;
    setA3(0);
}

// load() reads these fields in the same order. The trap counts are left out.
void NGPBIOS::save(StateWriter& w) const {
    w.boolean(poweredOff);
    w.u8(clockGear);
    w.u8(language);
}

// Everything is read into locals first, so a record cut short leaves the current values untouched.
void NGPBIOS::load(StateReader& r) {
    bool off = r.boolean();
    uint8_t gear = r.u8(), lang = r.u8();
    if (r.failed()) return;
    poweredOff = off;
    clockGear = gear;
    language = lang;
}

}  // namespace vantile::ngp
