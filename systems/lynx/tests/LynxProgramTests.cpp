// Our own "BS93" programs (tests/programs, built with cc65), each leaving its results in RAM.
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace vantile::lynx {
namespace {

// Each program puts its result bytes from 0x0300 upwards and ends by writing 0xA5 to 0x03F0. The
// two addresses are 0xF0 apart, so a result index must stay below 240 or it would land on the done
// mark.
constexpr uint32_t resultAt = 0x0300, doneAt = 0x03F0;

// The core owns the machine, so a pointer from ram() or sys() is good for as long as this run, or
// the one it was moved into, is alive.
struct ProgramRun {
    std::unique_ptr<LynxCore> core;
    LynxSystem& sys() { return *core->host().lynx; }
    uint8_t* ram() { return sys().ramPointer(); }
    uint8_t result(int i) { return ram()[resultAt + i]; }
};

// The mark is looked at between frames, so a finished program may run on for the rest of its last
// frame. The run comes back whether or not the mark appeared: a caller that reads results has to
// assert on doneAt first.
ProgramRun runProgram(const std::string& name, int maxFrames = 120) {
    ProgramRun r{testing::coreFor(testing::program(name), name + ".o")};
    for (int f = 0; f < maxFrames && r.ram()[doneAt] != 0xA5; ++f) r.core->runFrame();
    return r;
}

TEST(LynxPrograms, SuzyMultipliesAndDivides) {
    ProgramRun r = runProgram("math");
    ASSERT_EQ(r.ram()[doneAt], 0xA5);
    // Results lie low byte first: 0x1234 * 0x10 = 0x12340 is stored as 40 23 01 00, and -2 * 3 =
    // -6 as FA FF FF FF.
    const uint8_t expected[] = {
        0x40, 0x23, 0x01, 0x00,  // 0x1234 * 0x10
        0xFA, 0xFF, 0xFF, 0xFF,  // -2 * 3
        24,                      // 3 * 4 accumulated twice
        14, 2,                   // 100 / 7
        0xFF, 0x40,              // by zero: all ones, status bit 6
    };
    for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(r.result(int(i)), expected[i]) << i;
}

TEST(LynxPrograms, TimersInterruptsAndSleep) {
    ProgramRun r = runProgram("timers");
    ASSERT_EQ(r.ram()[doneAt], 0xA5);
    EXPECT_EQ(r.result(0), 50);    // timer 1 woke WAI fifty times
    EXPECT_EQ(r.result(1), 10);    // timer 3, linked, every fifth
    EXPECT_EQ(r.result(2), 1);     // the one-shot fired once
    EXPECT_EQ(r.result(3), 0x77);  // the sleep register returned
    EXPECT_EQ(r.result(4), 0x08);  // and the one-shot is done
}

// The expected picture, straight from the program's video memory and palette.
uint32_t expectedPixel(LynxSystem& s, int x, int y) {
    // A line takes 80 bytes, two pixels to a byte, the left one in the high nibble. Pixel (3, 1)
    // is the low nibble of 0xC000 + 80 + 1 = 0xC051.
    const uint8_t byte = s.ramPointer()[0xC000 + y * 80 + x / 2];
    const uint32_t nibble = x & 1 ? byte & 15 : byte >> 4;
    // A palette entry has green in bits 0-3, red in bits 4-7 and blue from bit 8 up. Multiplying
    // by 0x11 repeats a nibble in both halves of the byte, so 15 becomes 255 and 8 becomes 0x88.
    const uint32_t g = s.mikey->palette(int(nibble)) & 15, br = s.mikey->palette(int(nibble)) >> 4;
    const uint32_t red = br & 15, blue = br >> 4;
    return 0xFF000000u | red * 0x11 << 16 | g * 0x11 << 8 | blue * 0x11;
}

TEST(LynxPrograms, DisplayInEachRotation) {
    const auto prog = testing::program("display");
    for (int rotation : {0, 1, 2}) {
        LynxHost host;
        const auto boot = testing::standInBootROM();
        ASSERT_EQ(lynxhost_open(&host, prog.data(), uint32_t(prog.size()), boot.data(), 512, rotation), 0);
        // The expected picture is worked out from memory as it stands after the last of these
        // frames, so the program must have its picture and palette settled by then.
        for (int f = 0; f < 6; ++f) lynxhost_run(&host, 213333);
        int32_t w = 0, h = 0;
        const uint32_t* pic = lynxhost_frame(&host, &w, &h);
        EXPECT_EQ(w, rotation ? 102 : 160);
        EXPECT_EQ(h, rotation ? 160 : 102);
        LynxSystem& s = *host.lynx;
        int wrong = 0;
        for (int y = 0; y < 102; ++y)
            for (int x = 0; x < 160; ++x) {
                // Memory keeps its 160 by 102 layout; only the host's picture turns. Memory pixel
                // (0, 0) is looked for at (101, 0), the top right, for rotation 1 and at (0, 159),
                // the bottom left, for rotation 2.
                int px = x, py = y;
                if (rotation == 1) px = 101 - y, py = x;  // turned clockwise
                if (rotation == 2) px = y, py = 159 - x;  // turned counterclockwise
                // The top byte is forced on both sides, so alpha is not compared. Counting the
                // misses gives one failure for a wrong picture instead of up to 16320.
                if ((pic[py * w + px] | 0xFF000000u) != expectedPixel(s, x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "rotation " << rotation;
    }
}

TEST(LynxPrograms, SpritesDrawScaleAndCollide) {
    ProgramRun r = runProgram("sprites");
    ASSERT_EQ(r.ram()[doneAt], 0xA5);
    const uint8_t* video = r.ram() + 0xC000;
    auto pen = [&](int x, int y) { return x & 1 ? video[y * 80 + x / 2] & 15 : video[y * 80 + x / 2] >> 4; };
    // Literal sprite at (10, 20): pens 1-4, then 5-8 on the next line.
    EXPECT_EQ(pen(10, 20), 1);
    EXPECT_EQ(pen(13, 20), 4);
    EXPECT_EQ(pen(10, 21), 5);
    EXPECT_EQ(pen(14, 20), 0);
    // Scaled twice at (50, 40): every data pixel two wide and two high.
    EXPECT_EQ(pen(50, 40), 1);
    EXPECT_EQ(pen(51, 41), 1);
    EXPECT_EQ(pen(52, 40), 2);
    // The data pixel is ((57 - 50) / 2, (43 - 40) / 2) = (3, 1), the last of the second row and so
    // pen 8. Column 58 is the first one past the right edge.
    EXPECT_EQ(pen(57, 43), 8);
    EXPECT_EQ(pen(58, 40), 0);
    // The third sprite met collision number 3 under it; the second met nothing.
    EXPECT_EQ(r.result(1), 0);
    EXPECT_EQ(r.result(2), 3);
    EXPECT_EQ(r.ram()[0xA000 + 40 * 80 + 25] >> 4, 5);
    // Packed run of four pen-9 pixels leftwards from (100, 60), the start column included.
    for (int x = 97; x <= 100; ++x) EXPECT_EQ(pen(x, 60), 9) << x;
    EXPECT_EQ(pen(96, 60), 0);
    EXPECT_EQ(pen(101, 60), 0);
    EXPECT_EQ(r.result(0) & 1, 0);
}

TEST(LynxPrograms, ScbLoopHaltsTheMachine) {
    // The done mark is not asserted here: what counts is the halt flag, which has to be up within
    // three frames.
    ProgramRun r = runProgram("scbloop", 3);
    EXPECT_EQ(r.sys().gSystemHalt, 1u);
}

TEST(LynxPrograms, AudioChannelSquareWave) {
    // 250 kHz / 256 counts / 2 = 488.28 Hz on both sides.
    auto core = testing::coreFor(testing::program("audio"), "audio.o");
    // Room for 2048 stereo frames, left and right interleaved. The sound is drained after each
    // frame, which is why this test drives the core itself instead of using runProgram().
    std::vector<int16_t> buf(4096);
    std::vector<float> left, right;
    for (int f = 0; f < 40; ++f) {
        core->runFrame();
        const int n = core->readAudio(buf.data(), 2048);
        // The first five frames are read, so that they leave the queue, but not kept: the start of
        // the program stays out of the measurement.
        if (f >= 5)
            for (int i = 0; i < n; ++i) left.push_back(buf[size_t(2 * i)]), right.push_back(buf[size_t(2 * i + 1)]);
    }
    // Goertzel's algorithm: the strength of one frequency without a whole transform. `a` and `b`
    // are the last two values of the recurrence. The result is not divided by the length, so it
    // can be compared between equally long signals, as left and right are here.
    auto power = [](const std::vector<float>& s, double freq) {
        const double c = 2 * std::cos(2 * M_PI * freq / 48000);
        double a = 0, b = 0;
        for (float x : s) {
            const double n = x + c * a - b;
            b = a;
            a = n;
        }
        return a * a + b * b - c * a * b;
    };
    // The tone has to stand out fiftyfold against a frequency below it and one above it, so noise
    // or a wrong pitch fails. The right side is then held to within 1% of the left.
    EXPECT_GT(power(left, 488.28), 50 * power(left, 420));
    EXPECT_GT(power(left, 488.28), 50 * power(left, 560));
    EXPECT_NEAR(power(right, 488.28) / power(left, 488.28), 1.0, 0.01);
}

// A machine built on a cartridge image, running one of our RAM programs in place of the
// boot ROM's loader; `setup` prepares RAM before it starts.
struct CartRun {
    LynxHost host;
    CartRun(const std::vector<uint8_t>& cart, const std::string& name, const std::function<void(uint8_t*)>& setup) {
        const auto boot = testing::standInBootROM();
        EXPECT_EQ(lynxhost_open(&host, cart.data(), uint32_t(cart.size()), boot.data(), 512, 0), 0);
        const auto prog = testing::program(name);
        // Bytes 2 and 3 hold the load address, high byte first, and the ten header bytes go just
        // in front of it: 0x02 0x0A gives 0x0200. Execution starts at this address too, on the
        // header's first byte.
        const uint32_t at = ((uint32_t(prog[2]) << 8 | prog[3]) - 10) & 0xFFFF;
        uint8_t* ram = host.lynx->ramPointer();
        std::copy(prog.begin(), prog.end(), ram + at);
        // This comes after the copy, so a byte that setup writes wins over the program's own.
        setup(ram);
        host.lynx->cpu->PC = at;
        for (int f = 0; f < 60 && ram[doneAt] != 0xA5; ++f) lynxhost_run(&host, 213333);
        EXPECT_EQ(ram[doneAt], 0xA5) << name;
    }
    uint8_t result(int i) { return host.lynx->ramPointer()[resultAt + i]; }
};

// An image is a 64-byte header and banks of 256 pages. With `alternate` there are four banks, the
// alternate bank 0 being the third.
std::vector<uint8_t> cartridge(uint16_t pageSize, bool alternate, uint8_t eeprom) {
    const size_t bank = size_t(pageSize) * 256;
    std::vector<uint8_t> c(64 + (alternate ? 4 : 1) * bank);
    std::memcpy(c.data(), "LYNX", 4);
    c[4] = uint8_t(pageSize), c[5] = uint8_t(pageSize >> 8);
    if (alternate) c[6] = c[4], c[7] = c[5];
    c[8] = 1;
    c[59] = alternate ? 1 : 0;
    c[60] = eeprom;
    // The second term tells distant parts apart, since the first repeats every 256 bytes. With
    // 256-byte pages, page 0x5B starts with 11 * 5 = 55 in bank 0 and with 75 * 5 = 375, cut to
    // 119, in the third bank.
    for (size_t i = 64; i < c.size(); ++i) c[i] = uint8_t((i - 64) * 13 + ((i - 64) >> 11) * 5);
    return c;
}

TEST(LynxPrograms, CartridgePortsReadPagesOfEverySize) {
    for (uint16_t pageSize : {256, 512, 1024, 2048}) {
        for (bool alternate : {false, true}) {
            if (alternate && pageSize > 256) continue;
            const auto cart = cartridge(pageSize, alternate, 0);
            const uint8_t page = 0x5B;
            // The program takes the page number to read from RAM at 0x201.
            CartRun r(cart, "cart", [&](uint8_t* ram) { ram[0x201] = page; });
            const size_t bank = size_t(pageSize) * 256, at = 64 + size_t(page) * pageSize;
            for (int i = 0; i < 8; ++i) EXPECT_EQ(r.result(i), cart[at + size_t(i)]) << pageSize << " " << i;
            // With I/O bit 4 set the alternate bank 0 answers, where there is one.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(r.result(8 + i), alternate ? cart[2 * bank + at + size_t(i)] : cart[at + size_t(i)])
                    << pageSize << " alternate " << i;
        }
    }
}

TEST(LynxPrograms, EepromOfEachTypeWritesAndReadsBack) {
    for (uint8_t type = 1; type <= 5; ++type) {
        const auto cart = cartridge(256, false, type);
        uint32_t bits = 0;
        {
            // The program learns the number of address bits from RAM, and the number comes from
            // the emulator's own table of types.
            bits = uint32_t(LynxSystem::eepromOfType(type)->addressBits());
        }
        CartRun r(cart, "eeprom", [&](uint8_t* ram) { ram[0x200] = uint8_t(bits); });
        EXPECT_EQ(r.result(0), 0x12) << int(type);
        EXPECT_EQ(r.result(1), 0x34) << int(type);
        EXPECT_EQ(r.result(2), 0x00) << int(type);  // the read's leading 0
        const std::vector<uint8_t> storage = lynxhost_eeprom(&r.host);
        // The size doubles with each type, from 128 bytes for type 1 to 2048 for type 5.
        ASSERT_EQ(storage.size(), size_t(128) << (type - 1));
        // The word 0x1234 is stored low byte first, while the program reports it high byte first.
        EXPECT_EQ(storage[10], 0x34);
        EXPECT_EQ(storage[11], 0x12);
    }
}

}  // namespace
}  // namespace vantile::lynx
