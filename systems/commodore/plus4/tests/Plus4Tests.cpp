// The Plus/4 board: the TED-timed bus (stalls and slow cycles), ROM banking, the
// memory map's special places, the processor port and tape sense, the keyboard latch,
// the tape decks, the frame bound and the machine's state checks.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "systems/commodore/plus4/Plus4.hpp"

using namespace vantile;
using namespace vantile::plus4;

namespace {

std::vector<uint8_t> filled(uint8_t v) { return std::vector<uint8_t>(16384, v); }

// A ROM whose reset vector points at an endless loop at $C000 (jmp $C000).
std::vector<uint8_t> loopKernal() {
    auto k = filled(0xEA);
    k[0] = 0x4C;
    k[1] = 0x00;
    k[2] = 0xC0;
    k[0x3FFC] = 0x00;
    k[0x3FFD] = 0xC0;
    return k;
}

std::unique_ptr<cbm::Datassette> tape() {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C16-TAPE-RAW", 12);
    f.insert(f.end(), 100, 0x30);
    return cbm::Datassette::make(f, 886724.0);
}

std::unique_ptr<Plus4> machine(int tapes = 0) {
    std::vector<std::unique_ptr<cbm::Datassette>> decks;
    for (int i = 0; i < tapes; ++i) decks.push_back(tape());
    auto m = std::make_unique<Plus4>(MOS7360::Model::pal, filled(0xB0), loopKernal(), filled(0xF1), filled(0xF2),
                                     std::move(decks));
    m->powerOn();
    return m;
}

}  // namespace

TEST(Plus4, BusCyclesTable) {
    struct Case {
        const char* what;
        bool fetchLine, displayLine;
        uint8_t reg19, reg7;
        int startDot;
        bool isWrite;
        int endDot;
        uint64_t cycles;
    };
    const Case cases[] = {
        {"read on a fetch line waits for dot 296", true, true, 0, 0, 0, false, 304, 38},
        {"write there does not wait", true, true, 0, 0, 0, true, 8, 1},
        {"read at 408 waits too", true, true, 0, 0, 408, false, 304, 44},
        {"display line outside 336-399: slow", false, true, 0, 0, 200, false, 208, 1},
        {"display line inside 336-399: fast", false, true, 0, 0, 344, false, 348, 1},
        {"border: fast", false, false, 0, 0, 200, false, 204, 1},
        {"border refresh 296-335: slow", false, false, 0, 0, 304, false, 312, 1},
        {"single clock forced, border", false, false, 2, 0, 200, false, 208, 1},
        {"single clock forced, odd dot: fast", false, false, 2, 0, 204, false, 208, 1},
        {"TED stopped", false, false, 0, 0x20, 0, false, 8, 1},
    };
    for (const auto& c : cases) {
        auto m = machine();
        auto& ted = m->ted;
        ted.line = 100;
        ted.attributeLine = c.fetchLine;
        ted.displayLine = c.displayLine;
        ted.regs[19] = c.reg19;
        ted.regs[7] = c.reg7;
        ted.dot = c.startDot;
        m->cycles = 0;
        if (c.isWrite) m->write(0x2000, 1);
        else m->read(0x2000);
        EXPECT_EQ(ted.dot, c.endDot) << c.what;
        EXPECT_EQ(m->cycles, c.cycles) << c.what;
    }
}

TEST(Plus4, MemoryMapTable) {
    auto m = machine();
    // Power-on pattern.
    EXPECT_EQ(m->ram[0x0002], 0xFF);
    EXPECT_EQ(m->ram[0x0000], 0x00);
    EXPECT_EQ(m->peek(0x8000), 0xB0);
    EXPECT_EQ(m->peek(0xC100), 0xEA);
    // $FDD5: function ROM low and high; $FC00-$FCFF still KERNAL.
    m->poke(0xFDD5, 0);
    EXPECT_EQ(m->romLatch, 5);
    EXPECT_EQ(m->peek(0x8000), 0xF1);
    EXPECT_EQ(m->peek(0xC100), 0xF2);
    EXPECT_EQ(m->peek(0xFC10), 0xEA);
    EXPECT_EQ(m->peek(0xFFFC), 0xF2);
    // Empty banks read 0xFF.
    m->poke(0xFDDA, 0);
    EXPECT_EQ(m->peek(0x8000), 0xFF);
    EXPECT_EQ(m->peek(0xC000), 0xFF);
    m->poke(0xFDD0, 0);
    // Writes under ROM land in RAM.
    m->poke(0x9000, 0x42);
    EXPECT_EQ(m->peek(0x9000), 0xB0);
    // $FF3F unmaps the ROMs and also lands in RAM; $FF10 goes to the TED only.
    m->poke(0xFF3F, 0x77);
    EXPECT_FALSE(m->ted.romMapped);
    EXPECT_EQ(m->ram[0xFF3F], 0x77);
    EXPECT_EQ(m->peek(0x9000), 0x42);
    uint8_t under = m->ram[0xFF10];
    m->poke(0xFF10, 0x03);
    EXPECT_EQ(m->ram[0xFF10], under);
    EXPECT_EQ(m->ted.regs[16], 0x03);
    m->poke(0xFF3E, 0);
    EXPECT_TRUE(m->ted.romMapped);
    EXPECT_EQ(m->peek(0xFF40), 0xEA);
    // Unmapped I/O reads 0xFF; the keyboard latch reads back.
    EXPECT_EQ(m->peek(0xFD00), 0xFF);
    m->poke(0xFD30, 0x7F);
    EXPECT_EQ(m->peek(0xFD3F), 0x7F);
}

TEST(Plus4, PortTapeSenseAndMotor) {
    auto none = machine();
    EXPECT_EQ(none->peek(0xFD10), 0xFF);
    EXPECT_EQ(none->peek(0x0001) & 0x10, 0x10);
    auto m = machine(1);
    auto* t = m->activeTape();
    EXPECT_EQ(m->peek(0xFD10), 0xFF);
    t->playing = true;
    EXPECT_EQ(m->peek(0xFD10), 0xFB);
    // Pin 0 as an input would read 1 on bit 7; a playing tape pulls it to 0.
    m->poke(0x0000, 0x0F);
    m->poke(0x0001, 0x08);
    EXPECT_EQ(m->peek(0x0001) & 0x80, 0);
    EXPECT_FALSE(t->motor);
    m->poke(0x0001, 0x00);
    EXPECT_TRUE(t->motor) << "pin 3 low runs the motor";
    // Pins 0 and 1 read back inverted on bits 7 and 6.
    t->playing = false;
    m->poke(0x0001, 0x02);
    EXPECT_EQ(m->peek(0x0001) & 0xC0, 0x80);
}

TEST(Plus4, KeyboardLatchAndJoysticks) {
    auto m = machine();
    using K = cbm::CBMKey;
    m->keyboard.pressed[static_cast<size_t>(K::commodore)] = true;  // column 7, row 5
    m->keyboard.pressed[static_cast<size_t>(K::a)] = true;          // column 1, row 2
    m->poke(0xFD30, 0xFF);
    EXPECT_EQ(m->keyboardLines(0xFF), 0xFF) << "no column: only the joysticks";
    m->poke(0xFD30, 0x7F);
    EXPECT_EQ(m->keyboardLines(0xFF), 0xDF);
    m->poke(0xFD30, 0xFD);
    EXPECT_EQ(m->keyboardLines(0xFF), 0xFB);
    m->poke(0xFD30, 0x7D);
    EXPECT_EQ(m->keyboardLines(0xFF), 0xDB);
    m->poke(0xFD30, 0xFF);
    m->joysticks = {0x11, 0x02};  // 1: up and fire; 2: down
    EXPECT_EQ(m->keyboardLines(0xFB), 0xFE & 0xBF);
    EXPECT_EQ(m->keyboardLines(0xFD), 0xFD);
    EXPECT_EQ(m->keyboardLines(0xF9), 0xFC & 0xBF);
    // Through register 8.
    m->poke(0xFF08, 0xFD);
    EXPECT_EQ(m->peek(0xFF08), 0xFD);
}

TEST(Plus4, NextTapeCyclesAndKeepsPlaying) {
    auto one = machine(1);
    one->nextTape();
    EXPECT_EQ(one->tapeIndex, 0);
    auto m = machine(3);
    m->activeTape()->playing = true;
    m->tapes[1]->position = 7;
    for (int want : {1, 2, 0}) {
        m->nextTape();
        EXPECT_EQ(m->tapeIndex, want);
        EXPECT_TRUE(m->activeTape()->playing);
        EXPECT_EQ(m->activeTape()->position, 0);
    }
    EXPECT_FALSE(m->tapes[1]->playing);
}

TEST(Plus4, FramesEndAfterTheLineIsMovedPastTheFrame) {
    auto m = machine();
    m->runFrame();
    m->ted.write(28, 1);
    m->ted.write(29, 400 - 256);
    m->runFrame();
    EXPECT_TRUE(m->ted.frameDone);
    m->runFrame();
    EXPECT_TRUE(m->ted.frameDone);
    EXPECT_EQ(m->ted.line, 254);
}

TEST(Plus4, AProgramHoldingTheLineStillEndsItsFrames) {
    // lda #0, sta $FF1D, jmp $C000: the line never reaches the frame's end.
    auto k = loopKernal();
    const uint8_t code[] = {0xA9, 0x00, 0x8D, 0x1D, 0xFF, 0x4C, 0x00, 0xC0};
    std::copy(std::begin(code), std::end(code), k.begin());
    Plus4 m(MOS7360::Model::pal, filled(0xB0), k, std::nullopt, std::nullopt, {});
    m.powerOn();
    m.ted.write(17, 0x18);  // a voice on, so the sound frame fills too
    m.ted.write(14, 0x00);
    for (int f = 0; f < 3; ++f) {
        m.runFrame();
        EXPECT_FALSE(m.ted.frameDone);
    }
    EXPECT_LE(m.ted.audio.samplesAvailable(), 3 * 2 * 48000 / 49);
    EXPECT_GT(m.ted.audio.samplesAvailable(), 3 * 48000 / 50);
}

TEST(Plus4, StateRoundTripAndRefusals) {
    auto m = machine(2);
    for (int f = 0; f < 3; ++f) m->runFrame();
    StateWriter w(120000);
    m->save(w);
    auto n = machine(2);
    StateReader r(w.data);
    n->load(r);
    ASSERT_FALSE(r.failed());
    StateWriter again(120000);
    n->save(again);
    EXPECT_EQ(again.data, w.data);

    // A tape index beyond the decks fails and keeps the state as it was.
    const size_t indexAt = 20 + 65536 + 8 + 3 + [&] {
        StateWriter t(4096);
        m->ted.save(t);
        return t.data.size();
    }();
    auto bad = w.data;
    bad[indexAt] = 2;
    auto o = machine(2);
    o->runFrame();
    StateWriter before(120000);
    o->save(before);
    StateReader br(bad);
    o->load(br);
    EXPECT_TRUE(br.failed());
    StateWriter after(120000);
    o->save(after);
    EXPECT_EQ(after.data, before.data);
    // A truncated state, too.
    auto cut = w.data;
    cut.resize(cut.size() - 3);
    StateReader cr(cut);
    o->load(cr);
    EXPECT_TRUE(cr.failed());
    StateWriter after2(120000);
    o->save(after2);
    EXPECT_EQ(after2.data, before.data);
}

TEST(Plus4, DiagnosticsSwitchesParse) {
    auto d = Plus4::parseDiagnostics("12:300", "fd30, 0c00,xyz,ff3f", "50:/tmp/ram.bin", "3-7");
    EXPECT_TRUE(d.trace);
    EXPECT_EQ(d.traceFrame, 12);
    EXPECT_EQ(d.traceCount, 300);
    EXPECT_EQ(d.watch, (std::vector<uint16_t>{0xFD30, 0x0C00, 0xFF3F}));
    EXPECT_TRUE(d.dump);
    EXPECT_EQ(d.dumpFrame, 50);
    EXPECT_EQ(d.dumpPath, "/tmp/ram.bin");
    EXPECT_TRUE(d.io);
    EXPECT_EQ(d.ioFrom, 3);
    EXPECT_EQ(d.ioTo, 7);
    auto single = Plus4::parseDiagnostics("12", nullptr, "x:", "9");
    EXPECT_FALSE(single.trace);
    EXPECT_FALSE(single.dump);
    EXPECT_TRUE(single.io);
    EXPECT_EQ(single.ioTo, 9);
    EXPECT_FALSE(Plus4::parseDiagnostics(nullptr, nullptr, nullptr, "a-b").io);
}
