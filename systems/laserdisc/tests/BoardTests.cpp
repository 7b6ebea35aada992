// The game board: field lengths, the interrupt, the hook points, the player's port,
// the LEDs, the controls and the DIP switches, and the checks on loaded states.
#include "systems/laserdisc/DragonsLairBoard.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::laserdisc;

namespace {

std::vector<uint8_t> program(std::initializer_list<uint8_t> bytes) { return bytes; }

TEST(DragonsLairBoard, FieldLengthsCarryTheFraction) {
    DragonsLairBoard b(program({0x18, 0xFE}), 1000, 0, 0);  // jr $
    std::vector<int64_t> lengths;
    for (int i = 0; i < 7; ++i) {
        b.runField();
        lengths.push_back(b.fieldLength);
    }
    EXPECT_EQ(lengths, (std::vector<int64_t>{66733, 66733, 66733, 66734, 66733, 66733, 66734}));
}

TEST(DragonsLairBoard, Long60000FieldsTotal) {
    DragonsLairBoard b(program({0x76}), 1000, 0, 0);  // halt
    for (int i = 0; i < 60000; ++i) b.runField();
    EXPECT_EQ(b.fieldStart, 4003999999u);
}

TEST(DragonsLairBoard, InterruptEvery131072CyclesAndOnlyOnePending) {
    // im 1; ei; loop: jr loop; at 0x38: inc (hl) with hl = 0xA000, ei, ret
    std::vector<uint8_t> rom(0x40, 0);
    const uint8_t start[] = {0x21, 0x00, 0xA0, 0xED, 0x56, 0xFB, 0x18, 0xFE};
    std::copy(std::begin(start), std::end(start), rom.begin());
    const uint8_t handler[] = {0x34, 0xFB, 0xC9};
    std::copy(std::begin(handler), std::end(handler), rom.begin() + 0x38);
    DragonsLairBoard b(rom, 1000, 0, 0);
    for (int i = 0; i < 60; ++i) b.runField();  // 4,004,000 cycles
    EXPECT_EQ(b.ram[0], 30);                   // 4,004,000 / 131,072 = 30.5
    EXPECT_EQ(b.nextIRQ, 31u * 131072u);

    // With interrupts off, two periods leave one request that is taken on ei.
    std::vector<uint8_t> late = rom;
    late[5] = 0x00;  // no ei at start
    DragonsLairBoard d(late, 1000, 0, 0);
    for (int i = 0; i < 4; ++i) d.runField();  // two periods pass
    EXPECT_TRUE(d.cpu().irqLine);
    EXPECT_EQ(d.ram[0], 0);
    d.cpu().iff1 = d.cpu().iff2 = true;
    d.runField();
    EXPECT_EQ(d.ram[0], 1);
}

TEST(DragonsLairBoard, StatusStrobeFollowsTheFetchPoint) {
    // ld hl,0; loop: inc hl; ld a,(0xC010); and 0x40; jr nz,loop; ld (0xA000),hl; halt
    DragonsLairBoard b(program({0x21, 0, 0, 0x23, 0x3A, 0x10, 0xC0, 0xE6, 0x40, 0x20, 0xF8, 0x22, 0x00, 0xA0, 0x76}),
                       1000, 0, 0);
    b.player.mode = LDV1000::Mode::play;
    b.player.events.clear();
    b.runField();
    // 10 cycles, then 38 per pass: the strobe falls 4,194 + 2,000 cycles into the field.
    const int passes = b.ram[0] | b.ram[1] << 8;
    EXPECT_GE(passes * 38 + 10, 6194 - 38);
    EXPECT_LE(passes * 38 + 10, 6194 + 80);
    EXPECT_EQ(b.player.field, 1);
    EXPECT_TRUE(b.player.videoEnabled);  // the VBI point came after the track was fetched
}

// The fuzz programs' slice of a field (runFieldStart): the field's first cycles as
// runField runs them, the player's reads of the disc included once they are reached, and
// none of the field's end; a state saved before it loads back over it, and the board then
// runs its next field as one that never ran the slice.
TEST(DragonsLairBoard, FieldStartRunsAsTheFieldAndStopsInside) {
    // The strobe poll above: passes counted into RAM until the status strobe falls.
    const auto rom = program({0x21, 0, 0, 0x23, 0x3A, 0x10, 0xC0, 0xE6, 0x40, 0x20, 0xF8, 0x22, 0x00, 0xA0, 0x76});
    auto playing = [&](DragonsLairBoard& b) {
        b.player.mode = LDV1000::Mode::play;
        b.player.events.clear();
        b.player.track = 500;  // the frame number the VBI read reports
    };
    DragonsLairBoard whole(rom, 1000, 0, 0);
    playing(whole);
    StateWriter before;
    whole.save(before);
    whole.runField();
    StateWriter wholeSave;
    whole.save(wholeSave);

    struct Case {
        uint64_t cycles;
        bool fetched, vbiRead, strobeFell;
    };
    const Case cases[] = {
        {0, false, false, false},       {4000, false, false, false}, {4600, true, false, false},
        {5200, true, true, false},      {6400, true, true, true},    {66733, true, true, true},
        {1000000, true, true, true},  // no further than the field
    };
    for (const Case& c : cases) {
        DragonsLairBoard b(rom, 1000, 0, 0);
        playing(b);
        const uint64_t start = b.fieldStart;
        const int64_t field = b.player.field;
        ASSERT_NE(b.player.currentFrame, 500);
        b.runFieldStart(c.cycles);
        EXPECT_GE(b.cpu().tStates, start + std::min<uint64_t>(c.cycles, 66733)) << c.cycles;
        EXPECT_LT(b.cpu().tStates, start + std::min<uint64_t>(c.cycles, 66733) + 24) << c.cycles;
        EXPECT_EQ(b.fieldStart, start) << c.cycles;
        EXPECT_EQ(b.fieldFraction, 0.0) << c.cycles;
        EXPECT_EQ(b.player.field != field, c.fetched) << c.cycles;
        EXPECT_EQ(b.player.currentFrame == 500, c.vbiRead) << c.cycles;
        EXPECT_EQ((b.ram[0] | b.ram[1]) != 0, c.strobeFell) << c.cycles;
        if (c.cycles >= 66733) {
            // The whole field's work but for its end.
            EXPECT_EQ(b.cpu().tStates, whole.cpu().tStates);
            EXPECT_EQ(b.ram, whole.ram);
            StateWriter p, q;
            b.player.save(p);
            whole.player.save(q);
            EXPECT_EQ(p.data, q.data);
        }
        StateReader r(before.data);
        b.load(r);
        ASSERT_TRUE(r.ok()) << c.cycles;
        b.runField();
        StateWriter after;
        b.save(after);
        EXPECT_EQ(after.data, wholeSave.data) << c.cycles;
    }
}

TEST(DragonsLairBoard, LatchHandOverOnTheFallingEdgeOfBit5) {
    struct Case {
        std::vector<uint8_t> misc;
        size_t handed;
    };
    for (const Case& c : {Case{{0x20, 0x00}, 1}, Case{{0x00, 0x00}, 0}, Case{{0x00, 0x20}, 0}, Case{{0x20, 0x00, 0x00}, 1},
                          Case{{0x20, 0x00, 0x20, 0x00}, 2}}) {
        DragonsLairBoard b({}, 1000, 0, 0);
        b.write(0xE020, 0x01);  // not a command: it stays queued in the player
        for (uint8_t m : c.misc) b.write(0xE008, m);
        EXPECT_EQ(b.player.pendingBytes.size(), c.handed);
    }
}

TEST(DragonsLairBoard, LEDsControlsAndStrobes) {
    DragonsLairBoard b({}, 1000, 0x30, 0x79);
    b.write(0xE03F, 0xF3);
    b.write(0xE030, 0x24);
    b.write(0xE037, 0x09);
    EXPECT_EQ(b.leds[7], 3);
    EXPECT_EQ(b.leds[8], 4);
    EXPECT_EQ(b.leds[15], 9);
    EXPECT_EQ(b.leds[0], 0x0F);

    EXPECT_EQ(b.read(0xC008), 0xFF);
    b.joystick = 0x11;  // sword and up
    EXPECT_EQ(b.read(0xC008), 0xEE);
    EXPECT_EQ(b.read(0xC010), 0x7F);
    b.player.commandStrobe = false;
    EXPECT_EQ(b.read(0xC010), 0xFF);
    b.player.commandStrobe = true;
    b.system = 4;
    EXPECT_EQ(b.read(0xC010), 0x7B);
    EXPECT_EQ(b.read(0xC020), 0xFC);
    EXPECT_EQ(b.read(0xC018), 0);
    EXPECT_EQ(b.read(0xE000), 0);
    EXPECT_EQ(b.read(0xA801), b.read(0xA001));

    b.write(0xE010, 14);
    EXPECT_EQ(b.read(0xC000), 0x30);
    b.write(0xE010, 15);
    EXPECT_EQ(b.read(0xC000), 0x79);
}

TEST(DragonsLairBoard, ROMImageIsCutOrPadded) {
    DragonsLairBoard small(std::vector<uint8_t>(10, 0xAA), 1000, 0, 0);
    EXPECT_EQ(small.read(9), 0xAA);
    EXPECT_EQ(small.read(10), 0);
    std::vector<uint8_t> big(0xB000, 0x55);
    DragonsLairBoard large(big, 1000, 0, 0);
    EXPECT_EQ(large.rom.size(), 0xA000u);
    EXPECT_EQ(large.read(0x9FFF), 0x55);
}

TEST(DragonsLairBoard, StatesWithClocksOutOfReachAreRefused) {
    DragonsLairBoard b(program({0x18, 0xFE}), 1000, 0, 0);
    for (int i = 0; i < 3; ++i) b.runField();
    StateWriter w;
    b.save(w);
    {
        DragonsLairBoard c(program({0x18, 0xFE}), 1000, 0, 0);
        StateReader r(w.data);
        c.load(r);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0);
    }
    const size_t at = z80::BasicZ80<DragonsLairBoard>::stateSize + 2048 + 4 + 16 + 4;  // fieldStart
    auto refused = [&](size_t offset, uint64_t value) {
        std::vector<uint8_t> s = w.data;
        for (int i = 0; i < 8; ++i) s[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        DragonsLairBoard c(program({0x18, 0xFE}), 1000, 0, 0);
        StateReader r(s);
        c.load(r);
        return r.failed();
    };
    EXPECT_FALSE(refused(at, b.fieldStart));
    EXPECT_TRUE(refused(at, b.fieldStart - 70000));
    EXPECT_TRUE(refused(at, 0));
    EXPECT_TRUE(refused(at + 8, std::bit_cast<uint64_t>(1.5)));
    EXPECT_TRUE(refused(at + 8, std::bit_cast<uint64_t>(-0.25)));
    EXPECT_TRUE(refused(at + 16, b.cpu().tStates + 200000));
    EXPECT_TRUE(refused(at + 16, 0));
    // The LED count must be 16.
    std::vector<uint8_t> s = w.data;
    s[z80::BasicZ80<DragonsLairBoard>::stateSize + 2048] = 15;
    DragonsLairBoard c(program({0x18, 0xFE}), 1000, 0, 0);
    StateReader r(s);
    c.load(r);
    EXPECT_TRUE(r.failed());
}

}  // namespace
