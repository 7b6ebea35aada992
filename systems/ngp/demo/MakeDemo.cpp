// Builds the Vantile Neo Geo Pocket Color demo cartridge: a program assembled with the
// TLCS-900/H encoder of the processor's tests, its graphics, and the Z80 sound driver
// assembled beforehand. Usage: MakeDemo <sound driver binary> <output .ngc>.
//
// The game: two scrolling planes, a 16 x 16 ship of four chained sprites moved by the
// pad; A raises the score, B keeps it as the best score in the cartridge flash (erase
// block 8, then the firmware's flash-write call), Option brings the rear plane forward.
#include "cpu/tlcs900/tests/TLCS900TestSupport.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vantile::tlcs900::testing;

namespace {

constexpr uint32_t cartBase = 0x200000;
constexpr uint32_t program = 0x200100, graphics = 0x201000, palettes = 0x201400, spriteTable = 0x201600,
                   spritePalettes = 0x201640, maps = 0x202000, driver = 0x203000, blank = 0x20F000;
constexpr uint32_t saveAddress = 0x278000;  // 8 KiB erase block 8 of the 512 KiB chip
constexpr uint8_t saveBlock = 8;
// RAM.
constexpr uint16_t frameFlag = 0x5000, score = 0x5001, best = 0x5002, frames = 0x5003, buffer = 0x5100;
// Firmware calls, at the addresses the table at 0xFFFE00 holds.
constexpr uint32_t sysCall(int n) { return 0xFF1100 + 4u * static_cast<uint32_t>(n); }

// One 8 x 8 tile from eight rows of eight characters: '.' 0, '1'-'3' pixel values.
std::vector<uint8_t> tile(const char* const rows[8]) {
    std::vector<uint8_t> out;
    for (int r = 0; r < 8; ++r) {
        uint16_t v = 0;
        for (int p = 0; p < 8; ++p) {
            char c = rows[r][p];
            uint16_t value = c >= '1' && c <= '3' ? static_cast<uint16_t>(c - '0') : 0;
            v |= static_cast<uint16_t>(value << (14 - 2 * p));
        }
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

void put(std::vector<uint8_t>& rom, uint32_t address, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + (address - cartBase));
}

void putWord(std::vector<uint8_t>& rom, uint32_t address, uint16_t v) {
    rom[address - cartBase] = static_cast<uint8_t>(v);
    rom[address - cartBase + 1] = static_cast<uint8_t>(v >> 8);
}

// Tests bit `mask` of the pad byte held in B; runs `body` when it is set.
template <typename F>
void ifPressed(Asm& a, uint8_t mask, F body) {
    a.ldrr(A, B).alui(AND, A, mask);
    size_t at = a.bytes.size();
    a.db({0x66, 0x00});  // JR Z, patched below
    body(a);
    a.bytes[at + 1] = static_cast<uint8_t>(a.bytes.size() - at - 2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeDemo <sound driver> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> sound((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (sound.empty() || sound.size() > 0x1000) {
        std::fprintf(stderr, "MakeDemo: the sound driver %s is missing or larger than 4 KiB\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> rom(0x10000, 0xFF);
    const char header[] = "VANTILE DEMO CARTRIDGE      ";
    std::memcpy(rom.data(), header, 28);
    for (int i = 0; i < 4; ++i) rom[0x1C + static_cast<size_t>(i)] = static_cast<uint8_t>(program >> (8 * i));
    rom[0x20] = 0x01;  // catalogue number
    rom[0x21] = 0x00;
    rom[0x22] = 0x00;
    rom[0x23] = 0x10;  // colour
    std::memcpy(rom.data() + 0x24, "VANTILE DEMO", 12);
    std::fill(rom.begin() + 0x30, rom.begin() + 0x40, 0);

    // Tiles 256-262 at character memory 0xB000.
    static const char* const checkerA[8] = {"11112222", "11112222", "11112222", "11112222",
                                            "22221111", "22221111", "22221111", "22221111"};
    static const char* const star[8] = {"........", "...2....", "...2....", ".22322..",
                                        "...2....", "...2....", "........", "........"};
    static const char* const shipTL[8] = {".......1", "......12", "......12", ".....123",
                                          "....1233", "...12333", "..123333", ".1233333"};
    static const char* const shipTR[8] = {"1.......", "21......", "21......", "321.....",
                                          "3321....", "33321...", "333321..", "3333321."};
    static const char* const shipBL[8] = {"12333333", "12333322", "1233322.", "123322..",
                                          "12222...", ".1111...", "..1.1...", "........"};
    static const char* const shipBR[8] = {"33333321", "22333321", ".2233321", "..223321",
                                          "...22221", "...1111.", "...1.1..", "........"};
    static const char* const checkerB[8] = {"33.33.33", "3..3..3.", "........", "33.33.33",
                                            "3..3..3.", "........", "33.33.33", "3..3..3."};
    std::vector<uint8_t> tiles;
    for (auto* t : {checkerA, star, shipTL, shipTR, shipBL, shipBR, checkerB}) {
        auto bytes = tile(t);
        tiles.insert(tiles.end(), bytes.begin(), bytes.end());
    }
    put(rom, graphics, tiles);

    // Palette RAM image (256 entries): sprites 0-3, plane 1 64-67, plane 2 128-131, background 0xF0.
    std::vector<uint8_t> pal(512, 0);
    auto colour = [&](int entry, uint16_t bgr) {
        pal[static_cast<size_t>(entry) * 2] = static_cast<uint8_t>(bgr);
        pal[static_cast<size_t>(entry) * 2 + 1] = static_cast<uint8_t>(bgr >> 8);
    };
    colour(1, 0x00F);   // red
    colour(2, 0x0FF);   // yellow
    colour(3, 0xFFF);   // white
    colour(65, 0xFFF);  // plane 1: white text
    colour(66, 0xFF0);  // cyan stars
    colour(67, 0x0F0);
    colour(129, 0x420); // plane 2: dark blue
    colour(130, 0x730); // blue
    colour(131, 0x808); // purple
    colour(0xF0, 0x200);
    put(rom, palettes, pal);

    // Sprites: 0 at (72, 68), 1-3 chained to it.
    put(rom, spriteTable, {0x02, 0x19, 72, 68, 0x03, 0x1F, 8, 0, 0x04, 0x1F, 0xF8, 8, 0x05, 0x1F, 8, 0});
    put(rom, spritePalettes, {0, 0, 0, 0});

    // Plane 1: the score line and scattered stars; plane 2: two checker tiles.
    std::vector<uint8_t> planeMaps(0x1000, 0);
    const char line[] = " SCORE 000  BEST 000";
    for (size_t c = 0; c + 1 < sizeof line; ++c) planeMaps[c * 2] = static_cast<uint8_t>(line[c]);
    for (int i = 0; i < 40; ++i) {
        size_t row = 2 + static_cast<size_t>((i * 7) % 30), col = static_cast<size_t>((i * 13 + 5) % 32);
        planeMaps[(row * 32 + col) * 2] = 0x01;      // tile 257
        planeMaps[(row * 32 + col) * 2 + 1] = 0x01;
    }
    for (size_t row = 0; row < 32; ++row)
        for (size_t col = 0; col < 32; ++col) {
            size_t at = 0x800 + (row * 32 + col) * 2;
            bool b = ((row >> 1) + (col >> 1)) & 1;
            planeMaps[at] = b ? 0x06 : 0x00;  // tile 262 or 256
            planeMaps[at + 1] = 0x01;
        }
    put(rom, maps, planeMaps);
    put(rom, driver, sound);

    Asm a(program);
    // Font into tiles 0-255: set pixels pen 1, clear ones pen 0.
    a.ldf(3).ld(A, 0x01).call(sysCall(5)).ldf(0);
    auto copy = [&](uint32_t from, uint32_t to, uint16_t count) {
        a.ld(XHL, from).ld(XDE, to).ld(BC, count).ldir();
    };
    copy(graphics, 0xB000, static_cast<uint16_t>(tiles.size()));
    copy(palettes, 0x8200, 512);
    copy(spriteTable, 0x8800, 16);
    copy(spritePalettes, 0x8C00, 4);
    copy(maps, 0x9000, 0x1000);
    copy(blank, buffer, 256);
    copy(saveAddress, best, 1);
    copy(driver, 0x7000, static_cast<uint16_t>(sound.size()));
    // A blank best score reads 0xFF: start from 0.
    a.ldAbs(A, best).alui(CP, A, 0xFF);
    a.jr(NZ, a.here() + 2 + 2 + 4);
    a.ld(A, 0).stAbs(best, A);
    a.ld(A, 0).stAbs(score, A).stAbs(frameFlag, A).stAbs(frames, A);
    // The window over the whole screen (the firmware leaves it empty).
    a.ld(A, 160).stAbs(0x8004, A).ld(A, 152).stAbs(0x8005, A);
    // Sound on, Z80 on.
    a.ld(A, 0x55).stAbs(0xB8, A).stAbs(0xB9, A);
    // Vertical-blank handler into the firmware's RAM vector.
    uint32_t handlerAt = program + 0x300;
    a.ld(XWA, handlerAt).stAbs(0x6FCC, XWA);
    a.ei(0);

    uint32_t loop = a.here();
    a.halt();
    a.ldAbs(A, frameFlag).alui(CP, A, 0);
    a.jr(Z, loop);
    a.ld(A, 0).stAbs(frameFlag, A);
    a.ldAbs(A, 0x6F82).ldrr(B, A);  // the pad, copied by the firmware
    ifPressed(a, 0x01, [](Asm& s) { s.ldAbs(C, 0x8803).dec(C, 1).stAbs(0x8803, C); });
    ifPressed(a, 0x02, [](Asm& s) { s.ldAbs(C, 0x8803).inc(C, 1).stAbs(0x8803, C); });
    ifPressed(a, 0x04, [](Asm& s) { s.ldAbs(C, 0x8802).dec(C, 1).stAbs(0x8802, C); });
    ifPressed(a, 0x08, [](Asm& s) { s.ldAbs(C, 0x8802).inc(C, 1).stAbs(0x8802, C); });
    ifPressed(a, 0x10, [](Asm& s) {  // A: score up to 0xFF
        s.ldAbs(A, score).alui(CP, A, 0xFF);
        size_t at = s.bytes.size();
        s.db({0x66, 0x00});  // JR Z over the increment, patched
        s.inc(A, 1).stAbs(score, A);
        s.bytes[at + 1] = static_cast<uint8_t>(s.bytes.size() - at - 2);
    });
    ifPressed(a, 0x20, [](Asm& s) {  // B: keep a new best score in flash
        s.ldAbs(A, score).ldAbs(C, best).alu(CP, A, C);
        size_t at = s.bytes.size();
        s.db({0x63, 0x00});  // JR ULE, patched
        s.stAbs(best, A).stAbs(buffer, A);
        s.ldf(3).ld(A, 0).ld(B, saveBlock).call(sysCall(8));
        s.ld(A, 0).ld(BC, 1).ld(XDE, saveAddress).ld(XHL, buffer).call(sysCall(6)).ldf(0);
        s.bytes[at + 1] = static_cast<uint8_t>(s.bytes.size() - at - 2);
    });
    // Option: the rear plane in front while held.
    a.ldrr(A, B).alui(AND, A, 0x40).alu(ADD, A, A).stAbs(0x8030, A);
    // Scrolling: plane 2 one pixel a frame, plane 1 one every fourth frame.
    a.ldAbs(A, 0x8034).inc(A, 1).stAbs(0x8034, A);
    a.ldAbs(A, 0x8035).inc(A, 1).stAbs(0x8035, A);
    a.ldAbs(A, frames).inc(A, 1).stAbs(frames, A).alui(AND, A, 3);
    a.jr(NZ, a.here() + 2 + 4 + 2 + 4);
    a.ldAbs(A, 0x8032).inc(A, 1).stAbs(0x8032, A);
    // The two numbers in decimal on the score line, over its "000"s (columns 7 and 17):
    // WA / 10 leaves the quotient in A and the remainder in W.
    auto number = [&](uint16_t from, uint16_t mapAt) {
        a.ld(W, 0).ldAbs(A, from).ld(D, 10).div(WA, D).ldrr(E, W);  // E = ones
        a.ld(W, 0).div(WA, D);                                      // A = hundreds, W = tens
        a.alui(ADD, A, '0').stAbs(mapAt, A);
        a.ldrr(A, W).alui(ADD, A, '0').stAbs(static_cast<uint16_t>(mapAt + 2), A);
        a.ldrr(A, E).alui(ADD, A, '0').stAbs(static_cast<uint16_t>(mapAt + 4), A);
    };
    number(score, 0x9000 + 7 * 2);
    number(best, 0x9000 + 17 * 2);
    a.jrl(T, loop);
    if (a.here() > handlerAt) {
        std::fprintf(stderr, "MakeDemo: the main program runs into its frame handler\n");
        return 1;
    }
    put(rom, program, a.bytes);

    Asm vbl(handlerAt);
    vbl.push(XWA).ld(A, 1).stAbs(frameFlag, A).pop(XWA).reti();
    put(rom, handlerAt, vbl.bytes);

    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    return out ? 0 : 1;
}
