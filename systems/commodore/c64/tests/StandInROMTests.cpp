// The project's own KERNAL, BASIC and character set on the C64 board: boot to READY.,
// RUN and SYS from the keyboard buffer, a program placed in memory started by RUN.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "systems/commodore/c64/C64.hpp"
#include "cpu/mos6502/CPU6502Execute.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

// A file that can't be opened gives an empty vector rather than an error, which is why the program
// test checks the size before it reads the load address.
std::vector<uint8_t> romReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Builds a powered-on machine with an empty list of tape decks. Each call gives a fresh one, so no
// RAM or screen content passes from one test to another.
std::unique_ptr<C64> standIn(MOS6569::Model model = MOS6569::Model::pal6569) {
    std::filesystem::path dir(VANTILE_C64_FIRMWARE);
    auto m = std::make_unique<C64>(model, romReadFile(dir / "c64_basic.bin"), romReadFile(dir / "c64_kernal.bin"),
                                   romReadFile(dir / "c64_chargen.bin"), std::vector<std::unique_ptr<cbm::Datassette>>{});
    m->powerOn();
    return m;
}

// Screen codes of a text row from the screen page the KERNAL announces.
std::string romRow(C64& m, int r) {
    std::string s;
    for (int c = 0; c < 40; ++c) {
        // Byte 0x0288 holds the high byte of the screen address: with 4 there, row 1, column 0 is
        // read from 4 * 256 + 40 = 0x0428.
        uint8_t code = m.ram[m.ram[0x0288] * 256 + r * 40 + c];
        // Codes 1 to 26 are the letters, and 32 to 63 have the same values as in ASCII. Codes from
        // 64 up become #, so a reversed space (160), such as a blinking cursor, shows as #.
        s += code == 0 ? '@' : code < 27 ? char('A' + code - 1) : code < 64 ? char(code) : '#';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Trailing blanks are cut so that rows can be compared with plain text.
    return s;
}

std::string screen(C64& m) {
    std::string s;
    for (int r = 0; r < 25; ++r) s += romRow(m, r) + "\n";
    return s;
}

// The topmost row that equals the text exactly, or -1; a row that merely contains it does not
// count.
int findRow(C64& m, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (romRow(m, r) == text) return r;
    return -1;
}

// 0xCC is zero while the cursor blinks for input, and 0xC6 counts the characters still in the
// keyboard buffer. Testing both keeps freshly typed text from passing as finished.
bool waiting(C64& m) { return m.ram[0xCC] == 0 && m.ram[0xC6] == 0; }

// The keyboard buffer holds ten characters: longer texts go in as it empties.
void type(C64& m, const std::string& text) {
    for (char c : text) {
        for (int f = 0; f < 10 && m.ram[0xC6] >= 10; ++f) m.runFrame();
        // A failed assertion in a helper leaves just this function; the calling test goes on.
        ASSERT_LT(m.ram[0xC6], 10);
        // The character goes to the slot the count points at, then the count goes up: with 2
        // waiting it lands at 0x0279 and the count becomes 3.
        m.ram[0x0277 + m.ram[0xC6]++] = static_cast<uint8_t>(c);
    }
}

// The condition is tested after each frame, never before the first, so success is at least 1 and
// -1 means the limit ran out. Callers therefore assert a result above 0.
int framesUntil(C64& m, int limit, auto done) {
    for (int f = 1; f <= limit; ++f) {
        m.runFrame();
        if (done()) return f;
    }
    return -1;
}

}  // namespace

TEST(C64StandInROMs, BootsToReadyOnBothModels) {
    for (auto model : {MOS6569::Model::pal6569, MOS6569::Model::ntsc6567R8}) {
        auto m = standIn(model);
        int f = framesUntil(*m, 50, [&] { return findRow(*m, "READY.") >= 0 && waiting(*m); });
        ASSERT_GT(f, 0) << "no READY. on the screen";
        EXPECT_EQ(m->ram[0x0288], 0x04);
        uint32_t jiffies = m->ram[0xA2] | m->ram[0xA1] << 8;
        // Sixty PAL frames last about 1.2 seconds, or some 72 ticks at 60 Hz, while sixty NTSC
        // frames give about 60. The tolerance of 12 covers both.
        for (int i = 0; i < 60; ++i) m->runFrame();
        uint32_t later = m->ram[0xA2] | m->ram[0xA1] << 8;
        EXPECT_NEAR(static_cast<int>(later - jiffies), 60, 12) << "the clock interrupt should run at about 60 Hz";
    }
}

TEST(C64StandInROMs, TypedLinesTable) {
    struct Case {
        const char* line;
        const char* shown;  // the row after the echoed line
        uint8_t marker;     // the value at 0xC000 afterwards
    };
    // 49152 is 0xC000; 0x60 there is RTS, so SYS returns to READY.
    for (Case k : {Case{"SYS 49152", "READY.", 0x60}, Case{"  SYS49152", "READY.", 0x60},
                   Case{"LIST", "?SYNTAX  ERROR", 0x60}, Case{"RUN", "READY.", 0x60}}) {
        auto m = standIn();
        ASSERT_GT(framesUntil(*m, 50, [&] { return waiting(*m); }), 0);
        // Written after the boot, so that nothing the start-up does to RAM can replace it.
        m->ram[0xC000] = 0x60;
        type(*m, std::string(k.line) + "\r");
        ASSERT_GT(framesUntil(*m, 20, [&] { return waiting(*m); }), 0) << k.line;
        int echoed = -1;
        // The last match wins, so the row checked below belongs to the latest echo.
        for (int r = 0; r < 25; ++r)
            if (romRow(*m, r) == k.line) echoed = r;
        ASSERT_GE(echoed, 0) << k.line << "\n" << screen(*m);
        EXPECT_EQ(romRow(*m, echoed + 1), k.shown) << k.line;
        EXPECT_EQ(m->ram[0xC000], k.marker) << k.line;
    }
}

TEST(C64StandInROMs, RunStartsAProgramPlacedInMemory) {
    auto m = standIn();
    ASSERT_GT(framesUntil(*m, 50, [&] { return waiting(*m); }), 0);
    auto prg = romReadFile(std::filesystem::path(VANTILE_C64_PROGRAMS) / "autostart.prg");
    ASSERT_GT(prg.size(), 2u);
    // The first two bytes are the load address, low byte first: 01 08 is 0x0801.
    uint16_t start = prg[0] | prg[1] << 8;
    ASSERT_EQ(start, 0x0801);
    std::copy(prg.begin() + 2, prg.end(), m->ram.begin() + start);
    // One past the last program byte; the two address bytes are not part of the program. A file of
    // 12 bytes ends at 0x080B.
    uint16_t end = static_cast<uint16_t>(start + prg.size() - 2);
    m->ram[0x2D] = end & 0xFF;
    m->ram[0x2E] = end >> 8;
    // Cleared first, so that the 1 expected below can come only from the program.
    m->ram[0xC000] = 0;
    type(*m, "RUN\r");
    ASSERT_GT(framesUntil(*m, 20, [&] { return waiting(*m); }), 0);
    EXPECT_EQ(m->ram[0xC000], 1) << "the program ran once";
    int hello = findRow(*m, "HELLO");
    ASSERT_GE(hello, 1) << screen(*m);
    EXPECT_EQ(romRow(*m, hello - 1), "RUN");
    EXPECT_EQ(romRow(*m, hello + 1), "READY.");
}

TEST(C64StandInROMs, ScreenScrollsWhenFull) {
    auto m = standIn();
    ASSERT_GT(framesUntil(*m, 50, [&] { return waiting(*m); }), 0);
    // Fourteen rounds of three rows make 42, more than the 25 on the screen, so it has to scroll.
    for (int i = 0; i < 14; ++i) {
        type(*m, "LIST\r");
        ASSERT_GT(framesUntil(*m, 20, [&] { return waiting(*m); }), 0);
    }
    // Each LIST adds three rows; the last READY. stays on the bottom rows.
    EXPECT_EQ(romRow(*m, 23), "READY.");
    EXPECT_EQ(romRow(*m, 22), "?SYNTAX  ERROR");
    EXPECT_EQ(romRow(*m, 21), "LIST");
    EXPECT_EQ(m->ram[0xD6], 24);
}

TEST(C64StandInROMs, KeyboardScanFillsTheBuffer) {
    using cbm::CBMKey;
    auto m = standIn();
    ASSERT_GT(framesUntil(*m, 50, [&] { return waiting(*m); }), 0);
    m->ram[0xC000] = 0x60;
    // A held key counts once, keys without a character (shift, Commodore) not at all.
    m->keyboard.tap(CBMKey::leftShift, 3);
    m->keyboard.tap(CBMKey::commodore, 3);
    // Six frames outlast both three-frame taps, so a character they caused would already be in the
    // buffer.
    for (int f = 0; f < 6; ++f) m->runFrame();
    EXPECT_EQ(m->ram[0x0277], 0);
    EXPECT_TRUE(waiting(*m));
    for (CBMKey k : {CBMKey::s, CBMKey::y, CBMKey::s, CBMKey::k4, CBMKey::k9, CBMKey::k1, CBMKey::k5,
                     CBMKey::k2}) {
        // Ten frames down must still give one character, and the four frames after them leave the
        // key up before the next tap.
        m->keyboard.tap(k, 10);
        for (int f = 0; f < 14; ++f) m->runFrame();
    }
    EXPECT_GE(findRow(*m, "SYS49152"), 0) << screen(*m);
    m->keyboard.tap(CBMKey::ret, 3);
    ASSERT_GT(framesUntil(*m, 20, [&] { return waiting(*m) && m->ram[0xCC] == 0; }), 0);
    int echoed = findRow(*m, "SYS49152");
    ASSERT_GE(echoed, 0);
    EXPECT_EQ(romRow(*m, echoed + 1), "READY.");
}
