#include "systems/odyssey2/Odyssey2Core.hpp"
#include "systems/odyssey2/tests/O2Asm.hpp"
#include "systems/odyssey2/tests/O2Programs.hpp"
#include "systems/odyssey2/demo/Demo.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/testing/ScopedEnv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace vantile;
using namespace vantile::odyssey2;
using vantile::odyssey2::testing::O2Asm;
using vantile::odyssey2::testing::standInBIOS;
using vantile::odyssey2::testing::standInCharset;
using vantile::odyssey2::testing::cartridge;
using vantile::odyssey2::testing::pictureCartridge;

namespace {

uint32_t pictureHash(const Odyssey2Core& core) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                     size_t(core.videoWidth()) * core.videoHeight() * 4));
}

void writePNG(const Odyssey2Core& core, const std::string& name) {
    if (!std::getenv("VANTILE_O2_PNG")) return;
    auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(std::string(std::getenv("VANTILE_O2_PNG")) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

std::unique_ptr<Odyssey2Core> makeCore(const std::vector<uint8_t>& cart, const std::string& name = "test.bin") {
    return std::make_unique<Odyssey2Core>(cart, name, standInBIOS(), standInCharset());
}

uint8_t bank1(Odyssey2Core& core, int r) { return core.machine().cpu().ram[24 + r]; }

}  // namespace

TEST(Odyssey2, PictureOnNTSCAndPAL) {
    // Hashes pinned after looking at the pictures (VANTILE_O2_PNG=folder writes them).
    const std::pair<const char*, uint32_t> cases[] = {{"picture.bin", 0xfe54d3b4}, {"picture (Europe).bin", 0x80366214}};
    for (auto [name, hash] : cases) {
        SCOPED_TRACE(name);
        auto core = makeCore(pictureCartridge(), name);
        for (int i = 0; i < 5; ++i) core->runFrame();
        writePNG(*core, std::string(name) + ".png");
        // One vertical-blank interrupt per frame, and the minor object over the grid collided.
        const uint8_t frames = bank1(*core, 7);
        EXPECT_GE(frames, 4);
        EXPECT_LE(frames, 5);
        EXPECT_NE(bank1(*core, 6) & 0x02, 0);
        EXPECT_EQ(pictureHash(*core), hash) << std::hex << pictureHash(*core);
    }
}

// Each 2 KB of a cartridge image holds its bank number in every byte.
std::vector<uint8_t> numberedBanks(size_t size) {
    std::vector<uint8_t> cart(size);
    for (size_t i = 0; i < size; ++i) cart[i] = static_cast<uint8_t>(i / 2048);
    return cart;
}

TEST(Odyssey2, CartridgeBankSchemes) {
    const auto bios = standInBIOS(), charset = standInCharset();
    {  // 2 KB: every bank shows the same 2 KB, and 0xC00-0xFFF repeats 0x800-0xBFF.
        auto cart = numberedBanks(2048);
        for (size_t i = 0; i < cart.size(); ++i) cart[i] = uint8_t(i * 7);
        Odyssey2Machine m(bios, cart, charset, false);
        for (int bank = 0; bank < 4; ++bank) {
            m.p1 = uint8_t(0x80 | bank);
            EXPECT_EQ(m.programRead(0x400), cart[0]);
            EXPECT_EQ(m.programRead(0xC10), m.programRead(0x810));
        }
    }
    {  // 4 and 8 KB: port 1 bits 0-1 pick the bank.
        Odyssey2Machine m(bios, numberedBanks(8192), charset, false);
        m.p1 = 0x83;
        EXPECT_EQ(m.programRead(0x400), 3);
        Odyssey2Machine four(bios, numberedBanks(4096), charset, false);
        four.p1 = 0x83;
        EXPECT_EQ(four.programRead(0x400), 1);
        EXPECT_FALSE(four.fourInOne);
    }
    {  // 12 KB images mirror within the next power of two below.
        Odyssey2Machine m(bios, numberedBanks(12288), charset, false);
        EXPECT_EQ(m.cartMask, 0x1FFF);
        m.p1 = 0x82;
        EXPECT_EQ(m.programRead(0x400), 2);
    }
    {  // 16 KB: a write to 0x80 with RAM selected latches the bank; port 1 bit 0 shows the last.
        Odyssey2Machine m(bios, numberedBanks(16384), charset, false);
        m.p1 = 0x88;  // 8244 off, RAM and latch on
        m.externalWrite(0x80, 5);
        EXPECT_EQ(m.rallyBank, 5);
        EXPECT_EQ(m.programRead(0x400), 5);
        m.p1 = 0x89;
        EXPECT_EQ(m.programRead(0x400), 7);
        EXPECT_EQ(m.programRead(0x7FF), 7);
    }
    {  // Four-in-one by CRC: the whole 4 KB is program memory, and MOVX reads a data window.
        auto cart = numberedBanks(4096);
        vantile::testing::forceCRC(cart, 4092, 0x9B5E9356);
        Odyssey2Machine m(bios, cart, charset, false);
        ASSERT_TRUE(m.fourInOne);
        m.p1 = 0x98;  // RAM and 8244 off, window off
        EXPECT_EQ(m.programRead(0xC00), cart[0xC00]);
        EXPECT_EQ(m.externalRead(0x20), 0xFF);
        m.p1 = 0x9A;
        m.p2 = 0x09;
        EXPECT_EQ(m.externalRead(0x20), cart[0x920]);
    }
}

TEST(Odyssey2, ExternalBusSelectsRAMAndChip) {
    Odyssey2Machine m(standInBIOS(), numberedBanks(2048), standInCharset(), false);
    m.p1 = 0x80;  // RAM and 8244 both selected
    m.externalWrite(0x10, 0xF3);
    EXPECT_EQ(m.ram[0x10], 0xF3);
    EXPECT_EQ(m.vdc.reg[0x10], 0xF2);  // character Y keeps bit 0 clear
    EXPECT_EQ(m.externalRead(0x10), 0xF2);  // the AND of both
    m.p1 = 0x88;  // 8244 off
    EXPECT_EQ(m.externalRead(0x10), 0xF3);
    m.p1 = 0x98;  // both off
    EXPECT_EQ(m.externalRead(0x10), 0xFF);
    m.p1 = 0xC0;  // bit 6: no RAM writes, no 8244 reads, 8244 writes still reach it
    m.externalWrite(0x11, 0x44);
    EXPECT_EQ(m.ram[0x11], 0);
    EXPECT_EQ(m.vdc.reg[0x11], 0x44);
}

TEST(Odyssey2, KeyboardRowsAndJoysticks) {
    Odyssey2Machine m(standInBIOS(), numberedBanks(2048), standInCharset(), false);
    m.keyRows[3] = 0x12;  // columns 1 and 4 of row 3
    m.p1 = 0x80;
    m.p2 = 0x03;
    EXPECT_EQ(m.portRead(2), ((7 - 4) << 5) | 0x0F);
    m.p2 = 0x02;
    EXPECT_EQ(m.portRead(2), 0xFF);
    m.p1 = 0x84;
    m.p2 = 0x03;
    EXPECT_EQ(m.portRead(2), 0xFF);
    m.p1 = 0x80;
    for (int row : {6, 7}) {  // beyond the matrix: never a key
        m.keyRows[static_cast<size_t>(row)] = 0x01;
        m.p2 = static_cast<uint8_t>(row);
        EXPECT_EQ(m.portRead(2), 0xFF) << row;
    }
    m.joysticks = {stickUp | stickFire, stickLeft};
    m.p2 = 0;
    EXPECT_EQ(m.busRead(), uint8_t(~(stickUp | stickFire)));
    m.p2 = 1;
    EXPECT_EQ(m.busRead(), uint8_t(~stickLeft));
    m.p2 = 2;
    EXPECT_EQ(m.busRead(), 0xFF);
}

TEST(Odyssey2, FrameTimingAndVblankInterrupt) {
    Odyssey2Machine m(standInBIOS(), numberedBanks(2048), standInCharset(), false);
    const int64_t h = m.vdc.htotal;
    m.runFrame();
    EXPECT_GE(m.time, m.dotsPerFrame);
    EXPECT_LT(m.time, m.dotsPerFrame + 40);
    EXPECT_EQ(m.dotsPerFrame, 455 * 263);
    EXPECT_TRUE(m.vdc.irqLine);  // raised at line 242, dot 365, not yet acknowledged
    EXPECT_EQ(m.nextVblankIRQ, 2 * m.dotsPerFrame - h + 365);
    Odyssey2Machine pal(standInBIOS(), numberedBanks(2048), standInCharset(), true);
    EXPECT_EQ(pal.dotsPerFrame, 456 * 313);
}

// O2_ALTCLOCK: time follows the cycle count through both clocks' whole periods in
// attoseconds, which fall a little short of 20 (NTSC) or 18 (PAL) dots a cycle.
TEST(Odyssey2, AltClockDerivesTimeFromCycles) {
    const int64_t atto = 1'000'000'000'000'000'000;
    struct Case {
        bool pal;
        int64_t cycleHz, dotHz, dotsPerCycle;
    };
    for (Case c : {Case{false, 357955, 7159090, 20}, Case{true, 394100, 7093790, 18}}) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        std::unique_ptr<Odyssey2Machine> alt;
        {
            vantile::test::ScopedEnv on("O2_ALTCLOCK", "");
            alt = std::make_unique<Odyssey2Machine>(standInBIOS(), numberedBanks(2048), standInCharset(), c.pal);
        }
        Odyssey2Machine plain(standInBIOS(), numberedBanks(2048), standInCharset(), c.pal);
        for (int i = 0; i < 10; ++i) {
            alt->runFrame();
            plain.runFrame();
        }
        EXPECT_GT(alt->cycles, 50'000);
        EXPECT_EQ(alt->time, int64_t(__int128(alt->cycles) * (atto / c.cycleHz) / (atto / c.dotHz)));
        EXPECT_LT(alt->time, c.dotsPerCycle * alt->cycles);
        // Frames still end on their schedule.
        EXPECT_GE(alt->time, 10 * alt->dotsPerFrame);
        EXPECT_LT(alt->time, 10 * alt->dotsPerFrame + 40);
        EXPECT_EQ(plain.cycles, 0);
        EXPECT_EQ(plain.time % c.dotsPerCycle, 0);
        alt->powerOn();
        EXPECT_EQ(alt->time, 0);
        EXPECT_EQ(alt->cycles, 0);
    }
}

TEST(Odyssey2, CoreRefusesBadSizesAndFindsFirmware) {
    const auto bios = standInBIOS(), charset = standInCharset();
    EXPECT_NO_THROW(Odyssey2Core(std::vector<uint8_t>(1024), "a.bin", bios, charset));
    EXPECT_NO_THROW(Odyssey2Core(std::vector<uint8_t>(65536), "a.bin", bios, charset));
    for (auto [size, text] : {std::pair<size_t, const char*>{1023, "a.bin is too small to be a Magnavox Odyssey 2 cartridge."},
                              {65537, "a.bin is too large to be a Magnavox Odyssey 2 cartridge."}}) {
        try {
            Odyssey2Core(std::vector<uint8_t>(size), "a.bin", bios, charset);
            ADD_FAILURE() << size;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(e.description(), text);
        }
    }

    // Firmware: one name at a time, short files passed over, then archives by member.
    std::map<std::string, std::vector<uint8_t>> folder;
    std::vector<std::vector<std::string>> asked;
    CoreContext context{BuiltInSystem::odyssey2,
                        [&](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
                            asked.push_back(names);
                            for (const auto& n : names)
                                if (folder.count(n)) return folder[n];
                            return std::nullopt;
                        },
                        {}};
    auto cart = std::vector<uint8_t>(2048, 0);
    try {
        makeOdyssey2Core(cart, "a.bin", context);
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
        EXPECT_EQ(e.description(), Odyssey2Core::missingBIOSText);
    }
    for (const auto& names : asked) EXPECT_EQ(names.size(), 1u);
    folder["o2bios.rom"] = std::vector<uint8_t>(512, 1);   // short: passed over
    folder["odyssey2.bin"] = std::vector<uint8_t>(2048, 2);  // first 1 KB used
    auto found = Odyssey2Core::find(context, {"o2rom.bin", "o2bios.rom", "odyssey2.bin"}, {"odyssey2.zip"}, "o2bios.rom", 1024);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::vector<uint8_t>(1024, 2));
    try {
        makeOdyssey2Core(cart, "a.bin", context);
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), Odyssey2Core::missingCharsetText);
    }
    // The character ROM from an archive, its member in a folder with another letter case;
    // a damaged archive before it is skipped.
    folder["i8244.zip"] = vantile::testing::buildZip({{"set/CHARSET_I8244.BIN", charset}}).bytes;
    EXPECT_TRUE(makeOdyssey2Core(cart, "a.bin", context));
    folder["odyssey2.zip"] = {'P', 'K', 3, 4, 0, 0};
    folder.erase("odyssey2.bin");
    folder["videopac.zip"] = vantile::testing::buildZip({{"o2bios.rom", bios}}).bytes;
    EXPECT_TRUE(makeOdyssey2Core(cart, "a.bin", context));
}

TEST(Odyssey2, PALRuleByName) {
    const std::pair<const char*, bool> cases[] = {
        {"Game (Europe).bin", true},    {"Game (Europe, USA).bin", false}, {"GAME (E).BIN", true},
        {"Videopac 01.bin", true},      {"Game (PAL).bin", true},          {"Game.bin", false},
        {"videopac (usa).bin", false},
    };
    for (auto [name, pal] : cases) EXPECT_EQ(Odyssey2Core::isPAL(name), pal) << name;
    auto core = makeCore(std::vector<uint8_t>(2048), "Game (Europe).bin");
    EXPECT_NEAR(core->frameRate(), 49.701, 0.001);
    EXPECT_NEAR(makeCore(std::vector<uint8_t>(2048))->frameRate(), 59.826, 0.001);
    EXPECT_EQ(core->title(), "Game (Europe)");
}

TEST(Odyssey2, PadsAndKeyboard) {
    auto core = makeCore(std::vector<uint8_t>(2048));
    auto& m = core->machine();
    // Until player 2 presses anything, both joysticks follow player 1.
    core->setInput(0, 1 | 16);
    EXPECT_EQ(m.joysticks[0], stickUp | stickFire);
    EXPECT_EQ(m.joysticks[1], stickUp | stickFire);
    core->setInput(1, 8);
    EXPECT_EQ(m.joysticks[1], stickRight);
    core->setInput(1, 0);
    core->setInput(0, 2);
    EXPECT_EQ(m.joysticks[0], stickDown);
    EXPECT_EQ(m.joysticks[1], 0);
    // Pad key1 and host key 1 hold the same position; releasing one keeps it held.
    core->setInput(0, 1u << 5);
    core->keyEvent(18, std::nullopt, HostModifiers(), true);
    EXPECT_EQ(m.keyRows[0], 0x02);
    core->keyEvent(18, std::nullopt, HostModifiers(), false);
    EXPECT_EQ(m.keyRows[0], 0x02);
    core->setInput(0, 0);
    EXPECT_EQ(m.keyRows[0], 0);
    // Return and keypad Enter share a position: releasing one releases it.
    core->keyEvent(36, std::nullopt, HostModifiers(), true);
    core->keyEvent(76, std::nullopt, HostModifiers(), true);
    EXPECT_EQ(m.keyRows[5], 0x80);
    core->keyEvent(76, std::nullopt, HostModifiers(), false);
    EXPECT_EQ(m.keyRows[5], 0);
    core->keyEvent(999, std::nullopt, HostModifiers(), true);  // not on the matrix
    core->keyEvent(0, std::nullopt, HostModifiers(), true);    // A
    EXPECT_EQ(m.keyRows[4], 0x01);
    core->releaseAllKeys();
    EXPECT_EQ(m.keyRows[4], 0);
}

// The console's Reset restarts the program and keeps the external RAM.
TEST(Odyssey2, ConsoleResetKeepsRAM) {
    auto core = makeCore(pictureCartridge());
    core->runFrame();
    core->machine().ram[5] = 0x5A;
    core->setInput(2, 1);
    EXPECT_EQ(core->machine().cpu().pc, 0);
    EXPECT_EQ(core->machine().ram[5], 0x5A);
    core->setInput(2, 1);  // held: no second reset
    core->runFrame();
    EXPECT_NE(core->machine().cpu().pc, 0);
}

namespace {
// Offsets of fields inside a core state: header (16), CRC (4), processor, 8244, machine.
struct StateLayout {
    size_t cpu = 20;
    size_t vdc = 20 + 126;
    size_t machineTimes = 0;
    explicit StateLayout(Odyssey2Core& core) {
        StateWriter w;
        core.machine().vdc.save(w);
        machineTimes = vdc + w.data.size() + (4 + 128) + 3 + (4 + 8) + (4 + 2);
    }
};
void put64(std::vector<uint8_t>& s, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}
int64_t get64(const std::vector<uint8_t>& s, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(s[at + i]) << (8 * i);
    return int64_t(v);
}
}  // namespace

TEST(Odyssey2, StateRoundTripAndRefusals) {
    auto core = makeCore(pictureCartridge());
    for (int i = 0; i < 10; ++i) core->runFrame();
    const auto a = *core->saveState();
    for (int i = 0; i < 300; ++i) core->runFrame();
    const uint32_t h = pictureHash(*core);
    const auto after = *core->saveState();
    ASSERT_TRUE(core->loadState(a));
    for (int i = 0; i < 300; ++i) core->runFrame();
    EXPECT_EQ(pictureHash(*core), h);
    EXPECT_EQ(*core->saveState(), after);

    // Refused states leave the game as it is.
    StateLayout at(*core);
    auto other = makeCore(numberedBanks(2048));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    bad.push_back({"other cartridge", *other->saveState()});
    auto longer = a;
    longer.push_back(0);
    bad.push_back({"one byte appended", longer});
    auto shorter = a;
    shorter.pop_back();
    bad.push_back({"one byte short", shorter});
    auto field = [&](const char* what, size_t offset, int64_t value) {
        auto s = a;
        put64(s, offset, value);
        bad.push_back({what, s});
    };
    field("processor a11", at.cpu + 19, 0x400);
    field("processor prevPC", at.cpu + 8, 0x1000);
    field("processor prescaler", at.cpu + 30, 40);
    field("processor mode", at.cpu + 54, 3);
    const size_t vdcScalars = at.machineTimes - (4 + 128) - 3 - (4 + 8) - (4 + 2) - 87480 - 1 - 24;
    field("drawing line", vdcScalars + 8, -5);
    field("drawing line", vdcScalars + 8, 400);
    field("drawing dot", vdcScalars + 16, 9999);
    const int64_t now = get64(a, at.machineTimes);
    field("frame end far ahead", at.machineTimes + 40, now + (int64_t(1) << 40));
    field("line event far behind", at.machineTimes + 16, now - (int64_t(1) << 30));
    field("sound frame far back", at.machineTimes + 48, now - (int64_t(1) << 30));
    field("time negative", at.machineTimes, -1);
    auto sticks = a;  // a joystick array of three entries
    sticks[at.machineTimes - 6] = 3;
    bad.push_back({"three joysticks", sticks});
    const auto before = *core->saveState();
    for (const auto& [what, state] : bad) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(core->loadState(state));
        EXPECT_EQ(*core->saveState(), before);
    }
}

// The picture shown is each pixel's colour number (its low four bits) through the
// palette, pixel by pixel, whatever the high bits hold: each number's colour taken from
// a picture of that number alone, then a picture of every byte value in turn.
TEST(Odyssey2, PictureIsEachPixelsColourNumberThroughThePalette) {
    auto core = makeCore(pictureCartridge());
    auto& bitmap = core->machine().vdc.bitmap;
    auto show = [&] { ASSERT_TRUE(core->loadState(*core->saveState())); };
    std::array<uint32_t, 16> colour{};
    for (int v = 0; v < 16; ++v) {
        std::fill(bitmap.begin(), bitmap.end(), uint8_t(v | 0xA0));
        show();
        colour[size_t(v)] = core->framebuffer()[0];
    }
    for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(i * 7 + i / 360);
    show();
    const size_t pixels = size_t(core->videoWidth()) * size_t(core->videoHeight());
    size_t wrong = 0;
    for (size_t i = 0; i < pixels; ++i) wrong += core->framebuffer()[i] != colour[bitmap[i] & 15];
    EXPECT_EQ(wrong, 0u);
}

TEST(Odyssey2, SoundShifterAndInterrupt) {
    // The shifter played at full volume: a square wave from the pattern, with the sound
    // interrupt every 24 shifts.
    O2Asm a = cartridge();
    a.vdc(0xA7, 0xF0);
    a.vdc(0xA8, 0xF0);
    a.vdc(0xA9, 0xF0);
    a.vdc(0xAA, 0x8F);
    a.vdc(0xA0, 0x04);  // sound interrupt on
    a.enI();
    a.label("loop");
    a.jmp("loop");
    auto core = makeCore(a.build());
    for (int i = 0; i < 30; ++i) core->runFrame();
    std::vector<int16_t> samples(2 * 48000);
    const int frames = core->readAudio(samples.data(), 48000);
    EXPECT_GT(frames, 20000);
    int16_t peak = 0;
    for (int i = 0; i < frames; ++i) peak = std::max<int16_t>(peak, int16_t(std::abs(samples[2 * i])));
    EXPECT_GT(peak, 5000);
    // 263 lines, a shift every 16 lines, an interrupt every 24 shifts: about 0.68 per frame
    // besides the vertical blank's.
    EXPECT_GT(bank1(*core, 7), 40);

    // Noise: bit 15 and bit 23 take bit 0 XOR bit 5 of the low byte.
    I8244 chip(false, standInCharset());
    chip.write(0xA9, 0x01);
    chip.write(0xAA, 0x90);
    for (int i = 0; i < 16; ++i) chip.hblankBegins();  // the write's line skips, then 15 more lines
    chip.hblankBegins();
    EXPECT_EQ(chip.shOutput, 1);
    EXPECT_EQ(chip.reg[0xA7], 0x80);
    EXPECT_EQ(chip.reg[0xA8], 0x80);
    EXPECT_EQ(chip.reg[0xA9], 0x00);
    // Level: volume 15 with the output bit set.
    float level = -1;
    chip.soundChanged = [&](float v) { level = v; };
    chip.write(0xAA, 0x8F);
    EXPECT_FLOAT_EQ(level, 0.46875f);
}

TEST(Odyssey2, ChipRegisters) {
    I8244 chip(false, standInCharset());
    int line = 100, dot = 200;
    chip.beam = [&] { return std::pair<int, int>(line, dot); };
    chip.write(0xB3, 0x38);  // mirrors 0xA3
    EXPECT_EQ(chip.reg[0xA3], 0x38);
    chip.write(0x58, 77);  // quad 1 character 2's Y is the quad's
    EXPECT_EQ(chip.reg[0x50], 76);
    chip.collisionStatus = 0x21;
    EXPECT_EQ(chip.read(0xA2), 0x21);
    EXPECT_EQ(chip.read(0xA2), 0);
    chip.controlStatus = 0xCC;
    chip.irqLine = true;
    chip.write(0xA0, 0x02);
    EXPECT_EQ(chip.read(0xA1), 0xCE);
    EXPECT_FALSE(chip.irqLine);
    EXPECT_EQ(chip.controlStatus, 0x00);
    EXPECT_EQ(chip.read(0xA4), 100);
    EXPECT_EQ(chip.read(0xA5), 100);
    chip.write(0xA0, 0x20);  // latches the beam; objects shown lock their registers
    line = 5;
    EXPECT_EQ(chip.read(0xA4), 100);
    chip.write(0x11, 9);
    EXPECT_EQ(chip.reg[0x11], 0);
    EXPECT_EQ(chip.read(0x11), 0);
    // A colour change in mid-line shows from the beam on.
    chip.write(0xA0, 0);
    chip.lastPartialScan = 0;
    chip.partialScanHpos = 0;
    chip.reg[0xA3] = 0;
    line = 50;
    dot = 100;
    chip.write(0xA3, 0x00);  // the same value does not split the drawing
    EXPECT_EQ(chip.lastPartialScan, 0);
    EXPECT_EQ(chip.partialScanHpos, 0);
    chip.write(0xA3, 0x08);
    chip.updatePartial(242);
    EXPECT_EQ(chip.bitmap[50 * 360 + 99], 0);
    EXPECT_EQ(chip.bitmap[50 * 360 + 100], 4);
    EXPECT_EQ(chip.bitmap[49 * 360 + 100], 0);
}

// A single character's height follows its line and pointer; NTSC draws none above
// line 14. Each picture is the whole frame drawn from registers set beforehand.
TEST(Odyssey2, MajorCharacterHeightAndTheNTSCTopLine) {
    struct Case { const char* what; bool pal; int y, pointer, firstLine, lines; };
    const Case cases[] = {{"cl 7: eight rows", false, 20, 5, 20, 16},
                          {"cl 0: seven rows", false, 20, 6, 20, 14},
                          {"line 12 on NTSC", false, 12, 5, 0, 0},
                          {"line 12 on PAL (cl 3)", true, 12, 5, 12, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        I8244 chip(c.pal, std::vector<uint8_t>(512, 0xFF));
        chip.write(0x10, static_cast<uint8_t>(c.y));
        chip.write(0x11, 100);  // dots 210-225, clear of the other objects, which sit at X 0
        chip.write(0x12, static_cast<uint8_t>(c.pointer));
        chip.write(0xA0, 0x20);
        chip.updatePartial(242);
        std::vector<int> lit;
        for (int y = 0; y < 243; ++y)
            if (chip.bitmap[static_cast<size_t>(y * 360 + 210)] == 8) lit.push_back(y);
        EXPECT_EQ(static_cast<int>(lit.size()), c.lines);
        if (!lit.empty()) {
            EXPECT_EQ(lit.front(), c.firstLine);
            EXPECT_EQ(lit.back(), c.firstLine + c.lines - 1);
        }
    }
}

// A minor object right of a vertical grid segment touches it through the dot before its
// first one, unless it is double size.
TEST(Odyssey2, NeighbourCollisionLeavesOutDoubleSizeMinorObjects) {
    for (bool doubleSize : {false, true}) {
        SCOPED_TRACE(doubleSize);
        I8244 chip(false, standInCharset());
        chip.write(0xE0, 0x01);  // column 0, row 0: lines 24-47, dots 26-29
        chip.write(0x00, 30);    // minor object 0 on line 30 ...
        chip.write(0x01, 10);    // ... from dot 30
        chip.write(0x02, doubleSize ? 0x04 : 0x00);
        for (int row = 0; row < 8; ++row) chip.write(0x80 + row, 0xFF);
        chip.write(0xA2, 0x10);  // collisions with vertical segments
        chip.write(0xA0, 0x28);
        chip.updatePartial(242);
        EXPECT_EQ(chip.collisionStatus & 0x01, doubleSize ? 0 : 1);
    }
}

// A write to the shift register skips a shift that falls due on the next line event and
// starts the count of 24 shifts again.
TEST(Odyssey2, ShifterWriteSkipsTheDueShiftAndRestartsTheCount) {
    I8244 chip(false, standInCharset());
    chip.write(0xAA, 0xA0);  // on, fast: a shift every fourth line
    chip.write(0xA9, 0x01);
    for (int i = 0; i < 4; ++i) chip.hblankBegins();  // the write's line, then the shift on the fourth
    EXPECT_EQ(chip.reg[0xA7], 0x80);
    EXPECT_EQ(chip.shCount, 1);
    for (int i = 0; i < 3; ++i) chip.hblankBegins();
    chip.write(0xA9, 0x01);
    chip.hblankBegins();  // due, but the write wins
    EXPECT_EQ(chip.reg[0xA9], 0x01);
    EXPECT_EQ(chip.reg[0xA7], 0x80);
    EXPECT_EQ(chip.shCount, 0);
    chip.hblankBegins();  // the shift waited for this line
    EXPECT_EQ(chip.reg[0xA9], 0x00);
    EXPECT_EQ(chip.reg[0xA7], 0xC0);
    EXPECT_EQ(chip.shCount, 1);
}

namespace {
// The strength of `hz` in mono samples at 48 kHz (Goertzel).
double goertzel(const std::vector<int16_t>& stereo, int frames, double hz) {
    const double w = 2 * M_PI * hz / 48000.0, coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < frames; ++i) {
        const double s0 = stereo[2 * size_t(i)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2) / frames;
}
}  // namespace

TEST(Odyssey2, DemoPictureJoystickAndTune) {
    auto core = makeCore(demo::demoCartridge(), "vantile-demo.bin");
    for (int i = 0; i < 10; ++i) core->runFrame();
    writePNG(*core, "demo.png");
    EXPECT_EQ(pictureHash(*core), 0x5d086e63u) << std::hex << pictureHash(*core);
    // The joystick moves the ball: right and down for 20 frames.
    const uint8_t x = core->machine().vdc.reg[1], y = core->machine().vdc.reg[0];
    core->setInput(0, 8 | 2);
    for (int i = 0; i < 20; ++i) core->runFrame();
    core->setInput(0, 0);
    core->runFrame();
    EXPECT_GE(core->machine().vdc.reg[1], x + 18);
    EXPECT_GE(core->machine().vdc.reg[0], y + 18);
    writePNG(*core, "demo-moved.png");
    EXPECT_EQ(pictureHash(*core), 0x649d508eu) << std::hex << pictureHash(*core);

    // The tune: each 30-frame note is strongest at its own pitch. The shifter moves every
    // 4 lines (15,734 lines a second); a pattern of p bits sounds at 15,734 / 4 / p Hz.
    const double line = 7159090.0 / 455;
    const double pitch[4] = {line / 16, line / 24, line / 32, line / 48};
    auto fresh = makeCore(demo::demoCartridge(), "vantile-demo.bin");
    std::vector<int16_t> samples(2 * 48000);
    int note = 1;  // the first note played is pattern 1
    for (int n = 0; n < 4; ++n, note = (note + 1) & 3) {
        SCOPED_TRACE(n);
        for (int i = 0; i < 5; ++i) fresh->runFrame();  // let the note settle
        fresh->readAudio(samples.data(), 48000);
        for (int i = 0; i < 20; ++i) fresh->runFrame();
        const int frames = fresh->readAudio(samples.data(), 48000);
        ASSERT_GT(frames, 15000);
        int best = 0;
        double strengths[4];
        for (int k = 0; k < 4; ++k) {
            strengths[k] = goertzel(samples, frames, pitch[k]);
            if (strengths[k] > strengths[best]) best = k;
        }
        EXPECT_EQ(best, note) << strengths[0] << " " << strengths[1] << " " << strengths[2] << " " << strengths[3];
        for (int i = 0; i < 5; ++i) fresh->runFrame();
    }
}

// A program scans keyboard row 5 and joystick 1 each frame through port 2 and BUS and
// keeps what it read in RAM 0x20 and 0x21 (bank 0).
TEST(Odyssey2, ProgramScansKeysAndJoystick) {
    O2Asm a = cartridge();
    a.enI();
    a.label("loop");
    a.movA(0xF5);
    a.outP2();  // row 5, the upper half high to read it
    a.inP2();
    a.movR(1, 0x20);
    a.db({0xA1});  // MOV @R1,A
    a.movA(0xF1);
    a.outP2();  // joystick 1
    a.insBus();
    a.incR(1);
    a.db({0xA1});
    a.jmp("loop");
    auto core = makeCore(a.build());
    core->runFrame();
    auto& ram = core->machine().cpu().ram;
    // IN A,P2 ANDs the pins with the latch: the upper half carries the key.
    EXPECT_EQ(ram[0x20] & 0xF0, 0xF0);
    EXPECT_EQ(ram[0x21], 0xFF);
    core->keyEvent(16, std::nullopt, HostModifiers(), true);  // Y: row 5, column 4
    core->setInput(0, 1u << 11);                              // pad "enter": row 5, column 7
    core->setInput(1, 4 | 16);                                // player 2: left and fire
    core->runFrame();
    EXPECT_EQ(ram[0x20] & 0xF0, (7 - 7) << 5);  // the highest column wins, bit 4 low
    EXPECT_EQ(ram[0x21], uint8_t(~(stickLeft | stickFire)));
    core->setInput(0, 0);
    core->runFrame();
    EXPECT_EQ(ram[0x20] & 0xF0, (7 - 4) << 5);
}

namespace {
// A cartridge of `size` bytes whose every 2 KB bank holds the same program and, at bank
// offset 0x3F0, the marker 0x40 + its bank number. The program selects banks 0 to n - 1
// in turn (port 1 bits 0-1, or the 16 KB latch) and keeps each bank's marker in internal
// RAM from 0x20 on; the bank changes under the running code, which is the same in each.
std::vector<uint8_t> bankProgram(size_t size, int banks, bool latch) {
    O2Asm a(0x400, 2048);
    a.jmp("main");
    a.org(0x403);
    a.retr();
    a.org(0x407);
    a.retr();
    a.org(0x410);
    a.label("main");
    a.movR(1, 0x20);
    for (int n = 0; n < banks; ++n) {
        if (latch) {
            a.movA(0x88);  // 8244 off, RAM and latch on
            a.outP1();
            a.movR(0, 0x80);
            a.movA(n);
            a.movxW(0);
        } else {
            a.movA(0x80 | n);
            a.outP1();
        }
        a.call("read");
        a.db({0xA1});  // MOV @R1,A
        a.incR(1);
    }
    a.label("done");
    a.jmp("done");
    a.org(0x700);
    a.label("read");
    a.movA(0xF0);
    a.db({0xA3});  // MOVP A,@A: the marker of the bank in the window
    a.ret();
    auto bank = a.build();
    std::vector<uint8_t> cart(size);
    for (size_t at = 0; at < size; at += 2048) {
        std::copy(bank.begin(), bank.end(), cart.begin() + at);
        cart[at + 0x3F0] = uint8_t(0x40 + at / 2048);
    }
    return cart;
}
}  // namespace

TEST(Odyssey2, ProgramsSwitchCartridgeBanks) {
    struct Case {
        size_t size;
        int banks;
        bool latch;
        std::vector<uint8_t> markers;
    };
    const Case cases[] = {
        {2048, 4, false, {0x40, 0x40, 0x40, 0x40}},
        {4096, 4, false, {0x40, 0x41, 0x40, 0x41}},
        {8192, 4, false, {0x40, 0x41, 0x42, 0x43}},
        {12288, 4, false, {0x40, 0x41, 0x42, 0x43}},
        {16384, 8, true, {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto core = makeCore(bankProgram(c.size, c.banks, c.latch));
        core->runFrame();
        auto& ram = core->machine().cpu().ram;
        EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x20, ram.begin() + 0x20 + c.banks), c.markers);
    }
}
