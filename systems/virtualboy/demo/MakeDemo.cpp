// Writes the bundled Virtual Boy demo (argv[1]): two background worlds at different depths,
// a block of objects the left pad moves in front of them, a tune on wave channel 1 with a
// noise tick on each note, a power-on counter in save RAM and a Shift JIS header title.
#include "systems/virtualboy/v810/tests/V810Encoder.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

using namespace vantile::vb::testing;

namespace {

constexpr uint32_t dataStart = 0x4000;  // image offset of the tables the program copies into video memory

// One 8x8 character: eight rows of eight 2-bit pixels, leftmost pixel in the low bits.
using Character = std::array<uint16_t, 8>;

Character character(const char* rows) {  // 64 digits 0-3, row by row
    Character c{};
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) c[static_cast<size_t>(r)] |= static_cast<uint16_t>((rows[8 * r + x] - '0') << (2 * x));
    return c;
}

struct Block {
    uint32_t target;  // video memory address
    std::vector<uint16_t> halves;
};

// Frequency fields for 5 MHz / (32 x (2048 - F)); the first note is 440.1 Hz.
constexpr uint16_t tune[] = {1693, 1749, 1782, 1811, 1782, 1749, 1693, 1657, 1693, 1749, 1811, 1868, 0xFFFF};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.vb\n", argv[0]);
        return 2;
    }
    std::vector<Block> blocks;
    // Characters 0-5 at 0x6000: blank, star, checker, brick, ball, diamond.
    const Character chars[] = {
        character("0000000000000000000000000000000000000000000000000000000000000000"),
        character("0000000000030000003330000333330000333000000300000000000000000000"),
        character("2020202002020202202020200202020220202020020202022020202002020202"),
        character("1111111311111113111111133333333311131111111311111113111133333333"),
        character("0023320002333320233333323333333333333333233333320233332000233200"),
        character("0002200000222200022222202222222222222222022222200022220000022000"),
    };
    Block c{0x6000, {}};
    for (const auto& ch : chars) c.halves.insert(c.halves.end(), ch.begin(), ch.end());
    blocks.push_back(c);
    // Map 0 (far): scattered stars over a brick floor in the bottom rows.
    Block far{0x20000, std::vector<uint16_t>(64 * 64, 0)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint16_t& cell = far.halves[static_cast<size_t>(64 * y + x)];
            if (y >= 24 && y < 28) cell = 3;
            else if ((x * 7 + y * 13) % 11 == 0) cell = 1;
        }
    blocks.push_back(far);
    // Map 1 (near): checkered platforms floating in the middle.
    Block near{0x22000, std::vector<uint16_t>(64 * 64, 0)};
    for (int x = 4; x < 16; ++x) near.halves[static_cast<size_t>(64 * 8 + x)] = 2;
    for (int x = 28; x < 42; ++x) near.halves[static_cast<size_t>(64 * 14 + x)] = 2;
    for (int x = 12; x < 22; ++x) near.halves[static_cast<size_t>(64 * 19 + x)] = 2;
    blocks.push_back(near);
    // Worlds 31 (far, map 0), 30 (near, map 1), 29 (objects) and 28 ending the list.
    Block worlds{0x3D800 + 32 * 28, std::vector<uint16_t>(4 * 16, 0)};
    auto world = [&](int w, uint16_t head, int16_t parallax) {
        uint16_t* a = &worlds.halves[static_cast<size_t>(16 * (w - 28))];
        a[0] = head;
        a[2] = static_cast<uint16_t>(parallax);
        a[7] = 383;
        a[8] = 223;
    };
    world(31, 0xC000 | 0, 4);                // behind the screen
    world(30, 0xC000 | 1, -3);               // in front of it
    world(29, 0xC000 | 3u << 12, 0);         // objects, group 3
    world(28, 0x0040, 0);
    blocks.push_back(worlds);
    // Objects 1-4 the pad moves (a 16x16 ball, nearest), 5-8 diamonds fixed in depth.
    Block objects{0x3E008, {}};
    const int fixed[4][3] = {{40, 30, 2}, {300, 50, -1}, {200, 150, 5}, {330, 180, -5}};
    for (int i = 0; i < 4; ++i)
        objects.halves.insert(objects.halves.end(), {static_cast<uint16_t>(180 + 8 * (i & 1)), static_cast<uint16_t>(0xC000 | (static_cast<uint16_t>(-6) & 0x3FF)),
                                                     static_cast<uint16_t>(100 + 8 * (i >> 1)), 4});
    for (const auto& f : fixed)
        objects.halves.insert(objects.halves.end(), {static_cast<uint16_t>(f[0]), static_cast<uint16_t>(0xC000 | (static_cast<uint16_t>(f[2]) & 0x3FF)),
                                                     static_cast<uint16_t>(f[1]), 0x4000 | 5});
    blocks.push_back(objects);

    V810Encoder e;
    uint32_t data = dataStart;
    std::vector<std::pair<uint32_t, const Block*>> placed;
    for (const Block& b : blocks) {
        placed.push_back({data, &b});
        for (uint16_t h : b.halves) {
            e.image[data] = static_cast<uint8_t>(h);
            e.image[data + 1] = static_cast<uint8_t>(h >> 8);
            data += 2;
        }
    }
    const uint32_t tuneAt = data;
    for (uint16_t f : tune) {
        e.image[data] = static_cast<uint8_t>(f);
        e.image[data + 1] = static_cast<uint8_t>(f >> 8);
        data += 2;
    }
    if (data > 0xFDE0) return 1;
    // The header: title in Shift JIS (Vantile followed by "demo" in katakana), maker, code, version.
    const std::string title = "VANTILE \x83\x66\x83\x82";
    for (size_t i = 0; i < 20; ++i) e.image[0xFDE0 + i] = i < title.size() ? static_cast<uint8_t>(title[i]) : ' ';
    const char* rest = "\0\0\0\0\0" "VTVANE";
    for (int i = 0; i < 11; ++i) e.image[0xFDF4 + i] = static_cast<uint8_t>(rest[i]);

    // Registers: r10 display unit, r11 hardware, r12 save RAM, r15 sound unit.
    e.li(0x0005F800, 10);
    e.li(0x02000000, 11);
    e.li(0x06000000, 12);
    e.li(0x01000000, 15);
    // Copy every table into video memory, a halfword at a time.
    int n = 0;
    for (const auto& [from, block] : placed) {
        const std::string loop = "copy" + std::to_string(n++);
        e.li(V810Encoder::base + from, 6);
        e.li(block->target, 7);
        e.li(static_cast<uint32_t>(block->halves.size()), 8);
        e.label(loop);
        e.ldh(0, 6, 9);
        e.sth(9, 0, 7);
        e.addi5(2, 6);
        e.addi5(2, 7);
        e.addi5(-1, 8);
        e.b(NE, loop);
    }
    auto reg = [&](uint32_t offset, uint32_t value) {
        e.movea(static_cast<int32_t>(value), 0, 1);
        e.sth(1, static_cast<int32_t>(offset), 10);
    };
    reg(0x48, 0);
    reg(0x4A, 0);
    reg(0x4C, 0);
    reg(0x4E, 8);       // group 3: objects 1-8
    reg(0x60, 0xE4);    // palettes: pixel value n shows level n
    reg(0x62, 0x90);
    reg(0x68, 0xE4);
    reg(0x6A, 0xE0);
    reg(0x24, 32);      // brightness levels
    reg(0x26, 64);
    reg(0x28, 32);
    reg(0x22, 0x0202);  // display and synchronisation on
    reg(0x42, 0x0002);  // drawing on
    // Sound: a square wave in wave 0, channel 1 on it at full volume, the noise channel at half.
    e.movea(63, 0, 1);
    for (int i = 0; i < 16; ++i) e.stb(1, 4 * i, 15);
    auto sound = [&](uint32_t offset, uint32_t value) {
        e.movea(static_cast<int32_t>(value), 0, 1);
        e.stb(1, static_cast<int32_t>(offset), 15);
    };
    sound(0x404, 0xFF);
    sound(0x410, 0xF0);
    sound(0x418, 0);
    sound(0x544, 0x66);
    sound(0x548, 0x00);
    sound(0x54C, 0x07);
    sound(0x550, 0xA1);  // noise envelope: from 10 down, one step per interval
    sound(0x554, 0x01);
    // Count this power-on in save RAM.
    e.ldb(0, 12, 1);
    e.addi5(1, 1);
    e.stb(1, 0, 12);
    // r20, r21: the ball's position; r26 frames left on this note; r25 the note's offset.
    e.movea(180, 0, 20);
    e.movea(100, 0, 21);
    e.movi(1, 26);
    e.movi(0, 25);
    e.li(V810Encoder::base + tuneAt, 27);
    e.li(0x0003E008, 13);

    e.label("frame");
    e.ldh(0, 10, 1);
    e.andi(0x0008, 1, 1);  // wait for the start of a game frame
    e.b(E, "frame");
    e.movea(0x0008, 0, 1);
    e.sth(1, 4, 10);
    // Read the pad and move the ball two pixels per frame with the left pad.
    e.movi(4, 1);
    e.stb(1, 0x28, 11);
    e.label("pad");
    e.ldb(0x28, 11, 1);
    e.andi(0x02, 1, 1);
    e.b(NE, "pad");
    e.ldb(0x14, 11, 2);
    const struct { uint32_t bit; uint32_t reg; int step; } moves[] = {{0x02, 20, -2}, {0x01, 20, 2}, {0x08, 21, -2}, {0x04, 21, 2}};
    int m = 0;
    for (const auto& mv : moves) {
        const std::string skip = "nomove" + std::to_string(m++);
        e.andi(mv.bit, 2, 1);
        e.b(E, skip);
        e.addi5(mv.step, mv.reg);
        e.label(skip);
    }
    e.addi(8, 20, 22);
    e.addi(8, 21, 23);
    e.sth(20, 0, 13);
    e.sth(21, 4, 13);
    e.sth(22, 8, 13);
    e.sth(21, 12, 13);
    e.sth(20, 16, 13);
    e.sth(23, 20, 13);
    e.sth(22, 24, 13);
    e.sth(23, 28, 13);
    // The tune: a new note every 12 frames, from the start again after the last.
    e.addi5(-1, 26);
    e.b(NE, "frame");
    e.movea(12, 0, 26);
    e.mov(27, 3);
    e.add(25, 3);
    e.ldh(0, 3, 4);
    e.andi(0xFFFF, 4, 4);
    e.li(0xFFFF, 5);
    e.cmp(5, 4);
    e.b(NE, "note");
    e.movi(0, 25);
    e.mov(27, 3);
    e.ldh(0, 3, 4);
    e.label("note");
    e.addi5(2, 25);
    e.stb(4, 0x408, 15);
    e.II(0x15, 8, 4);  // SHR 8: the high bits
    e.stb(4, 0x40C, 15);
    sound(0x400, 0x80);  // (re)start channel 1
    sound(0x540, 0xA7);  // a noise tick that stops by itself
    e.jr("frame");
    e.org(0xFE00);
    e.reti();
    const auto image = e.finish();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}
