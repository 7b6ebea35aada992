/*
 * Builds a board around a driver and checks its memories, DSP ports, point-data commands, run
 * control and saved state against fixed values. Most tests call the master's memory callbacks
 * directly, so a port's side effects show without any DSP instruction being run. The program tests
 * instead assemble a small ROM, give both DSPs clocks in slices and let serial pulses move a word
 * from the slave to the master. The state tests reuse that run, then patch single fields of the
 * saved bytes and require a refused load to leave the board as it was. Setting up a board follows
 * a fixed order: fill the point ROM region, start, set up the DSPs with the ROM bytes, reset.
 */
#include "systems/namco22/models/Namco22Driver.hpp"
#include "systems/namco22/tms320c25/tests/TMS320C25TestRig.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vantile::namco22 {
namespace {

using namespace testing::enc;

// Makes the 8 KiB byte image that setup_dsps reads, high byte first: 0x1234 becomes 0x12, 0x34.
// Programs shorter than 4096 words are padded with zeros, and words past 4096 are dropped.
std::vector<uint8_t> rom_bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> out(8192, 0);
    for (size_t i = 0; i < words.size() && i < 4096; ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    return out;
}

// A board with a small point ROM (four words) and the given internal ROM program.
struct Board {
    std::unique_ptr<Namco22Driver> d;
    std::vector<std::vector<uint16_t>> polys;

    explicit Board(bool super = false, const std::vector<uint16_t>& rom = {}) {
        d = super ? std::make_unique<Namco22SDriver>(1) : std::make_unique<Namco22Driver>(1, false);
        // Words 0x123456, 0xFFFFFF (-1), 0x800000 (negative), 0x000001.
        d->memregion("pointrom") = {0x56, 0xFF, 0x00, 0x01, 0x34, 0xFF, 0x00, 0x00, 0x12, 0xFF, 0x80, 0x00};
        // The twelve region bytes above are three planes of four: low bytes, then middle bytes,
        // then high bytes. Word 0 is therefore bytes 0, 4 and 8, 0x56, 0x34 and 0x12, which make
        // 0x123456.
        d->start();
        const auto bytes = rom_bytes(rom);
        d->setup_dsps(bytes.data());
        d->machine_reset();
        // The sink captures this, so a Board must stay where it was built; a moved one would still
        // append to the old object's polys. The words are copied because the span is only a view.
        d->draw_direct_poly = [this](std::span<const uint16_t, 28> w) { polys.emplace_back(w.begin(), w.end()); };
    }
    // Space 2 is the master's I/O ports and space 1, used by dread and dwrite, its data memory.
    // The driver pointer is passed as the callback's context.
    uint16_t in(uint16_t port) { return Namco22Driver::master_space_read(d.get(), 2, port); }
    void out(uint16_t port, uint16_t v) { Namco22Driver::master_space_write(d.get(), 2, port, v); }
    uint16_t dread(uint16_t a) { return Namco22Driver::master_space_read(d.get(), 1, a); }
    void dwrite(uint16_t a, uint16_t v) { Namco22Driver::master_space_write(d.get(), 1, a, v); }
    // Sets the point address through two writes to port 3, high half first: 0xF00000 goes out as
    // 0x00F0, then 0x0000.
    void cursor(uint32_t a) {
        out(3, static_cast<uint16_t>(a >> 16));
        out(3, static_cast<uint16_t>(a));
    }
};

// --- Memories and tables -------------------------------------------------------------------

TEST(Namco22DriverTables, InitTablesDecodesPointRomClearsPointRamAndFillsDspRam) {
    Board b;
    ASSERT_EQ(b.d->point_rom.size(), 4u);
    EXPECT_EQ(b.d->point_rom[0], 0x123456u);
    // Point words are 24 bits and are sign-extended when decoded: 0xFFFFFF has bit 23 set and
    // becomes 0xFFFFFFFF, while 0x123456 stays as it is.
    EXPECT_EQ(b.d->point_rom[1], 0xFFFFFFFFu);
    EXPECT_EQ(b.d->point_rom[2], 0xFF800000u);
    EXPECT_EQ(b.d->point_rom[3], 0x000001u);
    EXPECT_EQ(b.d->point_ram.size(), 0x20000u);
    EXPECT_EQ(b.d->point_ram[0x1FFFF], 0u);
    // DSP RAM starts with a fill pattern, not zeros. The program test further down relies on it: a
    // master write to the low half leaves 0xCCCC in the upper half.
    EXPECT_EQ(b.d->dsp_ram[0], 0xCCCCCCCCu);
    EXPECT_EQ(b.d->dsp_ram[0x7FFF], 0xCCCCCCCCu);
    // Addresses are compared, not contents: a name that is not known yields the very same region
    // as "sprite".
    EXPECT_EQ(&b.d->memregion("sprite"), &b.d->memregion("anything else"));
    EXPECT_EQ(&b.d->memregion("textile"), &b.d->regions[2]);
}

TEST(Namco22DriverTables, DspPageMapsAndPins) {
    Board b;
    auto& m = *b.d->master;
    auto& s = *b.d->slave;
    b.d->master_ext_ram[0x10] = 0x1111;
    b.d->slave_ext_ram[0x20] = 0x2222;
    EXPECT_EQ(m.program.rd(0x4010), 0x1111);
    m.program.wr(0x4010, 0x9999);  // program writes to external RAM are dropped
    EXPECT_EQ(b.d->master_ext_ram[0x10], 0x1111);
    m.data.wr(0x4010, 0x3333);
    EXPECT_EQ(b.d->master_ext_ram[0x10], 0x3333);
    // The master's data RAM window begins at 0x1000, so address 0x1005 is its word 5.
    m.data.wr(0x1005, 0x4444);
    EXPECT_EQ(b.d->master_data_ram[5], 0x4444);
    // The slave sees its external RAM from 0x8000 in both program and data space; 0x9FFF is the
    // last of its 0x2000 words.
    EXPECT_EQ(s.program.rd(0x8020), 0x2222);
    s.data.wr(0x9FFF, 0x5555);
    EXPECT_EQ(b.d->slave_ext_ram[0x1FFF], 0x5555);
    EXPECT_EQ(s.data.rd(0x4010), 0);  // the slave does not see the master's RAM
    EXPECT_EQ(s.io.rd(3), 0x0010);
    EXPECT_EQ(s.io.rd(9), 0);
    // Port 9 tells the two processors apart: the master reads 0x63 and the slave 0. The shared ROM
    // in pair_rom branches on this.
    EXPECT_EQ(m.io.rd(9), 0x0063);
    EXPECT_EQ(s.bio_in(), 1);
    EXPECT_EQ(m.bio_in(), 0);
    EXPECT_EQ(m.hold_in(), 0);
    // Both run the shared internal ROM in microcomputer mode.
    EXPECT_EQ(m.mp_mc_mode, 0);
    // Comparing the page pointers shows that both processors read one and the same ROM array, not
    // two equal copies.
    EXPECT_EQ(m.program.page[0], s.program.page[0]);
    EXPECT_EQ(m.program.page[0], b.d->internal_rom.data());
}

TEST(Namco22DriverTables, InternalRomWordsAreBigEndian) {
    Board b(false, {0x1234, 0xABCD});
    EXPECT_EQ(b.d->internal_rom[0], 0x1234);
    EXPECT_EQ(b.d->master->program.rd(1), 0xABCD);
}

// --- Point memory through ports 0, 1 and 3 ----------------------------------------------------

struct PointCase {
    // Selects the board, and with it the window: the 0x20000 words of point RAM begin at 0xF00000
    // on System 22 and at 0xF80000 on Super System 22. The cases sit on the first and last word of
    // each window and just outside.
    bool super;
    uint32_t address;
    bool writable;  // inside the point RAM window
};

TEST(Namco22DriverPorts, PointReadsAndWritesInsideAndOutsideTheWindow) {
    const PointCase cases[] = {
        {false, 0xF00000, true},  {false, 0xF1FFFF, true},  {false, 0xF20000, false},
        {false, 0xF80000, false}, {true, 0xF80000, true},   {true, 0xF9FFFF, true},
        {true, 0xF7FFFF, false},  {true, 0xF00000, false},  {false, 0x000004, false},
    };
    for (const auto& c : cases) {
        Board b(c.super);
        // Port 1 holds the upper byte and the write to port 0 stores the whole word, so port 1 has
        // to come first: 0x00AB and 0xCDEF make 0xABCDEF.
        b.out(1, 0x00AB);
        b.cursor(c.address);
        b.out(0, 0xCDEF);
        // The cursor steps after a port 0 write even when the address is outside the window and
        // the word is dropped.
        EXPECT_EQ(b.d->point_cursor & 0xFFFFFF, (c.address + 1) & 0xFFFFFF);
        b.cursor(c.address);
        // Port 0 must be read before port 1: it fetches the word and steps the cursor, and port 1
        // then gives the upper byte of the word just fetched, with bit 15 set.
        const uint16_t low = b.in(0);
        const uint16_t high = b.in(1);
        if (c.writable) {
            EXPECT_EQ(low, 0xCDEF) << std::hex << c.address;
            EXPECT_EQ(high, 0x80AB) << std::hex << c.address;
            EXPECT_EQ(b.d->point_read(c.address), 0xFFABCDEFu);  // sign-extended from 24 bits
        } else {
            EXPECT_EQ(b.d->point_read(c.address), 0xFFFFFFFFu) << std::hex << c.address;
            EXPECT_EQ(low, 0xFFFF);
            EXPECT_EQ(high, 0x80FF);
        }
    }
}

TEST(Namco22DriverPorts, PointRomIsReadAndNeverWritten) {
    Board b;
    b.cursor(0);
    b.out(0, 0x7777);
    EXPECT_EQ(b.d->point_rom[0], 0x123456u);
    b.cursor(0);
    EXPECT_EQ(b.in(0), 0x3456);
    EXPECT_EQ(b.in(1), 0x8012);
    EXPECT_EQ(b.in(0), 0xFFFF);  // word 1
    // Two reads of port 0 moved the cursor by two; the read of port 1 between them did not move
    // it.
    EXPECT_EQ(b.d->point_cursor, 2u);
    // Word 4 is the first past the ROM; the RAM window starts far above.
    EXPECT_EQ(b.d->point_read(3), 1u);
    EXPECT_EQ(b.d->point_read(4), 0xFFFFFFFFu);
    // The renderer's read needs the whole address inside the window.
    b.d->point_ram[7] = 0x800001;
    EXPECT_EQ(b.d->pointram_read(0xF00007), 0xFF800001u);
    EXPECT_EQ(b.d->pointram_read(0x01F00007), 0xFFFFFFFFu);
    // Here bits above the low 24 are ignored, so 0x01F00007 reaches the same word as 0xF00007,
    // unlike in pointram_read above.
    EXPECT_EQ(b.d->point_read(0x01F00007), 0xFF800001u);
}

TEST(Namco22DriverPorts, Port2StartsPointDataAndPort3EndsIt) {
    for (bool super : {false, true}) {
        Board b(super);
        // A list at 0x100 writing 0x42 to point RAM word 3.
        b.d->dsp_ram[0x7FFF] = 0x100;
        // Command 0xFFF5 takes an address and a value. DSP RAM word 0x7FFF holds the offset at
        // which the list starts, and the zero after the value ends it.
        b.d->dsp_ram[0x100] = 0xFFF5;
        b.d->dsp_ram[0x101] = b.d->is_super ? 0xF80003 : 0xF00003;
        b.d->dsp_ram[0x102] = 0x42;
        b.d->dsp_ram[0x103] = 0;
        b.d->set_beam(10, 479);
        // The read itself does the work: it marks the scene ready, raises the master's BIO pin
        // and, on the Super board, runs the command list.
        EXPECT_EQ(b.in(2), 0);
        EXPECT_EQ(b.d->scene_ready, 1);
        EXPECT_EQ(b.d->scene_ready_frame, 10u);
        EXPECT_EQ(b.d->master->bio_in(), 1);
        EXPECT_EQ(b.d->point_ram[3], super ? 0x42u : 0u) << super;  // System 22 runs no commands
        b.d->set_beam(10, 480);
        b.in(2);
        EXPECT_EQ(b.d->scene_ready_frame, 11u);
        b.out(2, 0x5151);
        EXPECT_EQ(b.d->master_port2, 0x5151);
        EXPECT_EQ(b.in(3), 0);
        EXPECT_EQ(b.d->master->bio_in(), 0);
    }
}

// The low two bits of port 13 choose how the master's 16-bit accesses meet a 32-bit word: 0 is the
// low half, 1 the high half, 2 the whole word through a latch, and 3 reads 0 and drops writes. The
// steps build on each other, because w refers to the same word throughout.
TEST(Namco22DriverPorts, DspRamModesAndThe68020Side) {
    Board b;
    auto& w = b.d->dsp_ram[0x10];
    w = 0x12345678;
    EXPECT_EQ(b.dread(0x8010), 0x5678);  // mode 0
    b.dwrite(0x8010, 0xAAAA);
    EXPECT_EQ(w, 0x1234AAAAu);
    b.out(13, 1);
    EXPECT_EQ(b.dread(0x8010), 0x1234);
    b.dwrite(0x8010, 0xBBBB);
    EXPECT_EQ(w, 0xBBBBAAAAu);
    b.out(13, 2);
    b.d->dsp_ram[0x11] = 0x00C00001;
    EXPECT_EQ(b.dread(0x8011), 0x0001);  // latches 0x00C0
    // In mode 2 a write joins its value to the upper half latched by the last read, which came
    // from another word: 0x00C0 from 0x8011 and 0x4444 give 0x00C04444.
    b.dwrite(0x8010, 0x4444);
    EXPECT_EQ(w, 0x00C04444u);  // no sign adjustment on the master's side
    b.out(13, 3);
    EXPECT_EQ(b.dread(0x8010), 0);
    b.dwrite(0x8010, 0x9999);
    EXPECT_EQ(w, 0x00C04444u);
    b.out(13, 4);  // low 2 bits: mode 0
    EXPECT_EQ(b.dread(0x8010), 0x4444);
    EXPECT_EQ(b.dread(0x0010), 0);  // unmapped data
    // 68020: the top byte reads 0xFF; writes touching bits 16-23 sign-extend.
    EXPECT_EQ(b.d->sys22_dspram_r(0x10), 0xFFC04444u);
    // The write changes the byte at bits 16-23 to 0x80; its top bit is set, so the upper byte
    // becomes 0xFF. The next write touches the low byte alone and leaves the upper half as it is.
    b.d->sys22_dspram_w(0x10, 0x00800000, 0x00FF0000);
    EXPECT_EQ(w, 0xFF804444u);
    b.d->sys22_dspram_w(0x10, 0x00000012, 0x000000FF);
    EXPECT_EQ(w, 0xFF804412u);
    b.d->sys22_dspram_w(0x10, 0x00120000, 0xFFFFFFFF);
    EXPECT_EQ(w, 0x00120000u);
}

TEST(Namco22DriverPorts, SlaveUploadWrapsAndTakesStartCodesAsDataUntilPort3) {
    Board b;
    // With no upload open, the value 1 opens one; the next word is the address and those after it
    // are data. Data address 0x1FFF is followed by 0, so the four words land at 0x1FFE, 0x1FFF, 0
    // and 1.
    b.out(7, 1);
    b.out(7, 0x3FFE);  // upper bits ignored: word 0x1FFE
    for (uint16_t v : {0x1111, 0x2222, 0x0003, 0x0010}) b.out(7, v);
    EXPECT_EQ(b.d->slave_ext_ram[0x1FFE], 0x1111);
    EXPECT_EQ(b.d->slave_ext_ram[0x1FFF], 0x2222);
    EXPECT_EQ(b.d->slave_ext_ram[0], 0x0003);
    EXPECT_EQ(b.d->slave_ext_ram[1], 0x0010);
    EXPECT_EQ(b.d->slave_running, 0);
    // Reading port 3 closes the upload. Until then 3 and 16 are stored as data; afterwards the
    // same values start the slave.
    b.in(3);
    EXPECT_EQ(b.d->upload_state, 0);
    // A false PC and a cycle debt are planted so that a reset can be seen: both must be back at 0
    // after the start.
    b.d->slave->PC = 0x1234;
    b.d->slave_cycles = -3;
    b.out(7, 16);  // start: reset, since it was stopped
    EXPECT_EQ(b.d->slave_running, 1);
    EXPECT_EQ(b.d->slave_enabled, 1);
    EXPECT_EQ(b.d->slave->PC, 0);
    EXPECT_EQ(b.d->slave_cycles, 0);
    b.d->slave->PC = 0x55;
    b.out(7, 3);  // already running: no reset
    EXPECT_EQ(b.d->slave->PC, 0x55);
    b.out(7, 2);  // ignored
    EXPECT_EQ(b.d->upload_state, 0);
    b.out(7, 0);
    EXPECT_EQ(b.d->slave_running, 0);
    EXPECT_EQ(b.d->slave_enabled, 0);
}

TEST(Namco22DriverPorts, DirectPolygonReachesTheSinkAndThe29thWordIsDropped) {
    Board b;
    // A write to port 8 empties the word count and so begins a new polygon. Without the second one
    // below, the count would stay at 28 and further words would be dropped.
    b.out(8, 0);
    EXPECT_EQ(b.d->list_end_seen, 1);
    // The 28th word, 0x100 + 27 = 0x11B, completes the polygon and sends it to the sink; the 29th
    // changes neither the polygon nor the count.
    for (uint16_t i = 0; i < 29; ++i) b.out(12, static_cast<uint16_t>(0x100 + i));
    ASSERT_EQ(b.polys.size(), 1u);
    EXPECT_EQ(b.polys[0].front(), 0x100);
    EXPECT_EQ(b.polys[0].back(), 0x11B);
    EXPECT_EQ(b.d->direct_count, 28);
    b.out(8, 0);
    for (uint16_t i = 0; i < 28; ++i) b.out(12, i);
    ASSERT_EQ(b.polys.size(), 2u);
    EXPECT_EQ(b.polys[1][27], 27);
    EXPECT_EQ(b.in(12), 0);
}

// --- Point-data commands -------------------------------------------------------------------

struct PdpCase {
    // Names the case in a failure message through SCOPED_TRACE.
    const char* what;
    std::vector<uint32_t> list;  // at DSP RAM word 0x200
    std::function<void(Namco22Driver&)> check;
};

TEST(Namco22DriverPointData, TableOfCommands) {
    constexpr uint32_t R = 0xF00000;  // point RAM window of System 22
    const std::vector<PdpCase> cases = {
        {"below 0xFFF0 does nothing", {0x1234, 0xFFF5, R, 7},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[0], 0u); }},
        {"FFF0 then FFF5 point write", {0xFFF0, 0xFFF5, R + 2, 0x01ABCDEF, 0},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[2], 0xABCDEFu); }},
        {"FFF6 point read into DSP RAM", {0xFFF6, 0, 0x300, 0},
         [](Namco22Driver& d) { EXPECT_EQ(d.dsp_ram[0x300], 0x123456u); }},
        {"FFF7 copies DSP RAM ascending", {0xFFF7, 0x210, 0x211, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77},
         [](Namco22Driver& d) {
             // The list's 17th word puts 0x77 at 0x210, and the copy goes from 0x210 to 0x211 for
             // three words. Going upwards one word at a time, each step reads what the last one
             // wrote, so 0x77 spreads to 0x213; a copy that kept the overlapping source intact
             // would not give this.
             for (unsigned k = 0x210; k <= 0x213; ++k) EXPECT_EQ(d.dsp_ram[k], 0x77u);
         }},
        {"FFF8 skips one word", {0xFFF8, 0xFFF5, 0xFFF5, R + 1, 5, 0},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[1], 5u); }},
        {"FFFA point reads into DSP RAM", {0xFFFA, 1, 0x300, 2, 0},
         [](Namco22Driver& d) {
             // Values copied to DSP RAM keep the sign extension of a point read, whereas those
             // stored in point RAM are cut to 24 bits, as the 0xFFFC case shows.
             EXPECT_EQ(d.dsp_ram[0x300], 0xFFFFFFFFu);
             EXPECT_EQ(d.dsp_ram[0x301], 0xFF800000u);
         }},
        {"FFFB writes its data words", {0xFFFB, R + 8, 2, 0x11, 0x22, 0xFFF5, R, 9, 0},
         [](Namco22Driver& d) {
             EXPECT_EQ(d.point_ram[8], 0x11u);
             EXPECT_EQ(d.point_ram[9], 0x22u);
             EXPECT_EQ(d.point_ram[0], 9u);
         }},
        {"FFFB with 0 takes three words", {0xFFFB, R, 0, 0xFFF5, R + 1, 3, 0},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[1], 3u); }},
        {"FFFC point to point", {0xFFFC, 0, R + 4, 2, 0},
         [](Namco22Driver& d) {
             EXPECT_EQ(d.point_ram[4], 0x123456u);
             EXPECT_EQ(d.point_ram[5], 0xFFFFFFu);
         }},
        {"FFFD skips m words", {0xFFFD, 3, 0xFFF5, R, 1, 0xFFF5, R + 1, 2, 0},
         [](Namco22Driver& d) {
             // The three words skipped are a whole 0xFFF5 command, so only the second point write
             // takes place.
             EXPECT_EQ(d.point_ram[0], 0u);
             EXPECT_EQ(d.point_ram[1], 2u);
         }},
        {"FFFD with 0 takes two", {0xFFFD, 0, 0xFFF5, R, 6, 0},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[0], 6u); }},
        {"FFFE skips one word", {0xFFFE, 0xFFFF, 0xFFF5, R, 4, 0},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[0], 4u); }},
        {"FFFF jumps elsewhere", {0xFFFF, 0x8205, 0xFFF5, R, 1, 0xFFF5, R + 1, 2, 0},
         [](Namco22Driver& d) {
             // The jump target 0x8205 is taken modulo 0x8000, giving 0x205: five words into the
             // list, at the second 0xFFF5.
             EXPECT_EQ(d.point_ram[0], 0u);
             EXPECT_EQ(d.point_ram[1], 2u);
         }},
        {"FFFF to itself ends", {0xFFF0, 0xFFFF, 0x201, 0xFFF5, R, 1},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[0], 0u); }},
        {"FFF1 ends", {0xFFF1, 0xFFF5, R, 1}, [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[0], 0u); }},
        {"FFF9 ends", {0xFFF9, 0xFFF5, R, 1}, [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[0], 0u); }},
        {"write outside the window dropped", {0xFFF5, 0xF20000, 1, 0},
         [](Namco22Driver& d) { EXPECT_EQ(d.point_ram[0], 0u); }},
    };
    for (const auto& c : cases) {
        Board b;
        for (size_t k = 0; k < c.list.size(); ++k) b.d->dsp_ram[0x200 + k] = c.list[k];
        // A value below 0xFFF0 ends a list, so this zero stops each case that does not end by
        // itself.
        b.d->dsp_ram[0x200 + c.list.size()] = 0;
        b.d->pdp_handle_commands(0x8200);  // the offset is taken modulo 0x8000
        SCOPED_TRACE(c.what);
        c.check(*b.d);
    }
}

TEST(Namco22DriverPointData, ListsThatLeadBackIntoThemselvesAreBounded) {
    Board b;
    // 0xFFFD with m = 0xFFFE lands on itself.
    b.d->dsp_ram[0x10] = 0xFFFD;
    b.d->dsp_ram[0x11] = 0xFFFE;
    // From 0x10 the command goes to 0x10 + 2 + 0xFFFE = 0x10010, which is 0x10 again modulo
    // 0x8000. There is no value to check: the test passes this point when the call returns.
    b.d->pdp_handle_commands(0x10);
    // Two jumps chasing each other, with a point write in between counting the laps.
    b.d->dsp_ram[0x20] = 0xFFF5;
    b.d->dsp_ram[0x21] = 0xF00000;
    b.d->dsp_ram[0x22] = 0x1;
    b.d->dsp_ram[0x23] = 0xFFFF;
    b.d->dsp_ram[0x24] = 0x30;
    b.d->dsp_ram[0x30] = 0xFFFF;
    b.d->dsp_ram[0x31] = 0x20;
    b.d->pdp_handle_commands(0x20);
    EXPECT_EQ(b.d->point_ram[0], 1u);
    // A loop of the longest copies ends on the words it moved, well before 0x8000 laps.
    b.d->dsp_ram[0x40] = 0xFFF7;
    // Source and destination are equal, so the copy of 0xFFFF words, which wraps through the whole
    // 0x8000-word RAM and over the list itself, leaves the list unchanged and the loop intact.
    b.d->dsp_ram[0x41] = 0x1000;
    b.d->dsp_ram[0x42] = 0x1000;
    b.d->dsp_ram[0x43] = 0xFFFF;
    b.d->dsp_ram[0x44] = 0xFFFD;
    b.d->dsp_ram[0x45] = 0xFFFA;  // back to 0x40
    b.d->pdp_handle_commands(0x40);
    // Index arithmetic wraps at 0x8000.
    b.d->dsp_ram[0x7FFF] = 0xFFF5;
    b.d->dsp_ram[0] = 0xF00005;
    b.d->dsp_ram[1] = 0x33;
    b.d->dsp_ram[2] = 0;
    // The list starts on the last word of DSP RAM, so its address, value and end are fetched from
    // words 0, 1 and 2.
    b.d->pdp_handle_commands(0x7FFF);
    EXPECT_EQ(b.d->point_ram[5], 0x33u);
}

// --- Control, budgets, interrupts ----------------------------------------------------------

TEST(Namco22DriverControl, DspControlValues) {
    Board b(false, {BR, 0x0000});
    auto& d = *b.d;
    // As the steps below show, 0xFF runs the master alone, 1 runs both processors and enables the
    // interrupts, 2 changes nothing and 0 stops everything.
    d.syscon_dspcontrol(0xFF);
    EXPECT_EQ(d.master_running, 1);
    EXPECT_EQ(d.slave_running, 0);
    EXPECT_EQ(d.dsp_irq_on, 0);
    // The PC serves as a marker: a reset would set it to 0, so finding 0x33 again proves that the
    // running master was left alone.
    d.master->PC = 0x33;
    d.syscon_dspcontrol(1);  // master already running: not reset
    EXPECT_EQ(d.master->PC, 0x33);
    EXPECT_EQ(d.slave_running, 1);
    EXPECT_EQ(d.slave_enabled, 1);
    EXPECT_EQ(d.dsp_irq_on, 1);
    d.slave->PC = 0x44;
    d.syscon_dspcontrol(1);
    EXPECT_EQ(d.slave->PC, 0x44);
    d.syscon_dspcontrol(2);
    // The sum covers three flags that are 0 or 1, so 3 means that each of them is still set.
    EXPECT_EQ(d.master_running + d.slave_running + d.dsp_irq_on, 3);
    d.syscon_dspcontrol(0);
    EXPECT_EQ(d.master_running + d.slave_running + d.slave_enabled + d.dsp_irq_on, 0);
    d.syscon_dspcontrol(0xFF);
    EXPECT_EQ(d.master->PC, 0);  // stopped, so released through a reset
}

// Each call adds its clocks to a running processor's balance, which then runs while the balance is
// above zero. Instructions are not split, so the balance can go negative and later calls pay it
// back: 1 - 8 = -7, then -7 + 5 = -2, then -2 + 10 = 8.
TEST(Namco22DriverControl, RunDspsCarriesOverrunsAndStoppedDspsAccumulateNothing) {
    Board b(false, {LALK(0), 0x1234, BR, 0x0000});
    auto& d = *b.d;
    d.run_dsps(100);
    // The 100 clocks given while the master was stopped are not kept; otherwise it would run far
    // ahead once released.
    EXPECT_EQ(d.master_cycles, 0);
    d.syscon_dspcontrol(0xFF);
    d.run_dsps(1);  // LALK takes 8 clocks
    EXPECT_EQ(d.master_cycles, -7);
    EXPECT_EQ(d.master->ACC, 0x1234u);
    d.run_dsps(5);  // still in debt: not run
    EXPECT_EQ(d.master_cycles, -2);
    EXPECT_EQ(d.master->PC, 2);
    d.run_dsps(10);  // 8 clocks of BR: balance 8 run, 0 left
    EXPECT_EQ(d.master_cycles, 0);
    EXPECT_EQ(d.master->PC, 0);
    EXPECT_EQ(d.slave_cycles, 0);
}

TEST(Namco22DriverControl, InterruptsOnlyWhileEnabled) {
    Board b;
    auto& d = *b.d;
    d.serial_next = 0x77;
    d.dsp_vblank_irq();
    d.dsp_serial_pulse();
    EXPECT_EQ(d.master->IFR, 0);
    EXPECT_EQ(d.serial_word, 0);
    d.syscon_dspcontrol(1);
    d.dsp_vblank_irq();
    EXPECT_EQ(d.master->IFR, 0x01);
    d.dsp_serial_pulse();
    EXPECT_EQ(d.serial_word, 0x77);
    // Bit 0 is left from the vertical blank and the serial pulse adds 0x30, the receive and
    // transmit bits. The slave shows 0x30 alone, since the vertical blank goes only to the master.
    EXPECT_EQ(d.master->IFR, 0x31);
    EXPECT_EQ(d.slave->IFR, 0x30);
    d.machine_reset();
    EXPECT_EQ(d.master_running + d.slave_running + d.dsp_irq_on, 0);
}

// --- A master and slave program pair -------------------------------------------------------

// The shared internal ROM: each processor asks port 9 who it is (the master reads 0x63).
// The master stops the slave, uploads its program through port 7, starts it, then keeps
// copying the serial word it last received to DSP RAM word 5 and point RAM word 0x10.
// The slave keeps 0x05A5 in its transmit register; its XINT hands it to the board.
std::vector<uint16_t> pair_rom() {
    // Assembled to run at 0x8000, where the slave sees its external RAM. Data words 4 and 1 are
    // the interrupt mask and the transmit register, so 0x20 lets through the transmit interrupt
    // alone. The branch is word 7 and jumps to itself at 0x8007; inserting a word before it means
    // changing that address.
    const std::vector<uint16_t> slave = {
        LDPK(0), LACK(0x20), dir(SACL(0), 0x04), LALK(0), 0x05A5, dir(SACL(0), 0x01), EINT, BR, 0x8007,
    };
    std::vector<uint16_t> r(0x20, 0);
    r[0] = BR;
    r[1] = 0x0020;
    // The receive and transmit vectors, two words each, hold the whole handler. Taking an
    // interrupt disables further ones, so without EINT before the return each processor would take
    // just one.
    r[0x1A] = EINT;
    r[0x1B] = RET;
    r[0x1C] = EINT;
    r[0x1D] = RET;
    auto put = [&r](std::initializer_list<uint16_t> w) { r.insert(r.end(), w); };
    // Emits four words that load v, store it at data word 0x60 and send it to port 7.
    auto port7 = [&](uint16_t v) { put({LALK(0), v, dir(SACL(0), 0x60), dir(OUT(7), 0x60)}); };
    // The slave reads 0 from port 9 and branches to its uploaded program at 0x8000; the master
    // reads 0x63 and goes on to the upload.
    put({LDPK(0), dir(IN(9), 0x60), dir(LAC(0), 0x60), 0xF680 /* BZ */, 0x8000});
    // The values are 0 to stop the slave, 1 to open an upload and 0 for the address. Stopping
    // comes first because a slave that is already running is not reset by a start.
    port7(0);
    port7(1);
    port7(0);
    for (uint16_t w : slave) port7(w);
    // The upload has to be closed before the 3 is sent, or the 3 would be stored as one more
    // program word.
    put({dir(IN(3), 0x61)});
    port7(3);
    put({LACK(0x10), dir(SACL(0), 0x04), EINT});
    // Taken here, after everything that runs once, so that the final branch repeats only the
    // copying.
    const uint16_t loop = static_cast<uint16_t>(r.size());
    // Data word 0 is the receive register. Page 0x100 of 128 words begins at 0x8000, the DSP RAM
    // window, so offset 5 there is DSP RAM word 5. The page must go back to 0 before the scratch
    // words are used again.
    put({dir(LAC(0), 0x00), dir(SACL(0), 0x62), LDPK(0x100), dir(SACL(0), 0x05), LDPK(0)});
    // Sends 0x00F0 and 0x0010 to port 3 on each lap, because the point write that follows steps
    // the cursor past the word.
    put({LACK(0xF0), dir(SACL(0), 0x63), dir(OUT(3), 0x63), LACK(0x10), dir(SACL(0), 0x63), dir(OUT(3), 0x63)});
    put({dir(OUT(0), 0x62), BR, loop});
    return r;
}

// Runs both DSPs in three stretches of 40 x 2500 clocks with a serial pulse between them. The
// first stretch covers the upload, the first pulse makes the slave transmit, and the second
// delivers that word to the master, which copies it in the last stretch. The optional snapshot is
// taken before the second pulse.
std::vector<uint8_t> run_pair(Board& b, std::vector<uint32_t>* afterFirstPulse = nullptr) {
    auto& d = *b.d;
    d.syscon_dspcontrol(1);
    constexpr int kLineClocks = 2500;
    for (int line = 0; line < 40; ++line) d.run_dsps(kLineClocks);
    d.dsp_serial_pulse();
    for (int line = 0; line < 40; ++line) d.run_dsps(kLineClocks);
    if (afterFirstPulse) *afterFirstPulse = {d.dsp_ram[5], d.point_ram[0x10], d.serial_next};
    d.dsp_serial_pulse();
    for (int line = 0; line < 40; ++line) d.run_dsps(kLineClocks);
    return d.save_state();
}

TEST(Namco22DriverPrograms, MasterUploadsTheSlaveAndReceivesItsSerialWord) {
    Board b(false, pair_rom());
    std::vector<uint32_t> mid;
    const auto state = run_pair(b, &mid);
    auto& d = *b.d;
    EXPECT_EQ(d.slave_ext_ram[4], 0x05A5);
    EXPECT_EQ(d.slave_running, 1);
    EXPECT_EQ(d.upload_state, 0);
    EXPECT_GE(d.slave->PC, 0x8007);  // the slave runs its uploaded loop
    // After the first pulse the slave has transmitted, the master not yet received.
    EXPECT_EQ(mid[0], 0xCCCC0000u);
    EXPECT_EQ(mid[1], 0u);
    EXPECT_EQ(mid[2], 0x05A5u);
    EXPECT_EQ(d.serial_word, 0x05A5);
    EXPECT_EQ(d.master->DRR, 0x05A5);
    EXPECT_EQ(d.dsp_ram[5], 0xCCCC05A5u);
    EXPECT_EQ(d.point_ram[0x10], 0x05A5u);

    // A second board given the same ROM and the same clocks must end in exactly the same bytes, so
    // a run may not depend on anything outside its state.
    Board again(false, pair_rom());
    EXPECT_EQ(run_pair(again), state);
}

// --- Saved state ---------------------------------------------------------------------------

TEST(Namco22DriverState, RoundTripAndRefusedLoadsKeepThePreviousState) {
    Board b(false, pair_rom());
    const auto saved = run_pair(b);
    Board other(false, pair_rom());
    ASSERT_TRUE(other.d->load_state(saved));
    EXPECT_EQ(other.d->save_state(), saved);
    EXPECT_EQ(other.d->dsp_ram[5], 0xCCCC05A5u);

    // Offsets of checked fields, found from the item list.
    std::vector<Namco22Processor::saved_item> items;
    other.d->state_items(items);
    // Finds a field's place in the saved bytes by adding the sizes of the items listed before it.
    // The address must belong to the board that filled items; an address not in the list gives the
    // total size.
    auto offset_of = [&](const void* p) {
        size_t at = 0;
        for (const auto& i : items) {
            if (i.data == p) return at;
            at += i.size;
        }
        return at;
    };
    struct Bad {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // The fixed 70 and 90 in the table count bytes from a processor's first saved item, so they
    // must be adapted when the order or size of its saved items changes.
    const size_t master_at = offset_of(other.d->master->saved_items().front().data);
    const size_t slave_at = offset_of(other.d->slave->saved_items().front().data);
    const Bad bad[] = {
        {"direct_count 29", offset_of(&other.d->direct_count), {29, 0, 0, 0}},
        {"direct_count -1", offset_of(&other.d->direct_count), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"upload_state 3", offset_of(&other.d->upload_state), {3, 0, 0, 0}},
        {"master_running 2", offset_of(&other.d->master_running), {2}},
        {"list_end_seen 9", offset_of(&other.d->list_end_seen), {9}},
        {"master cycles huge", offset_of(&other.d->master_cycles), {0, 0, 0, 0x40}},
        {"master timer remainder 4", master_at + 70, {4}},
        {"slave MP/MC 2", slave_at + 90, {2}},
    };
    for (const auto& c : bad) {
        auto bytes = saved;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.at));
        Board fresh(false, pair_rom());
        // Makes the fresh board differ from the saved state. A load that copied some fields before
        // refusing would then show against the bytes taken on the next line.
        fresh.d->dsp_ram[1] = 0x5555;
        const auto before = fresh.d->save_state();
        std::string why;
        EXPECT_FALSE(fresh.d->load_state(bytes, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(fresh.d->save_state(), before) << c.what;
    }
    // Edge values accepted.
    auto edge = saved;
    // Only the lowest byte is patched, which is enough because the stored values are small; 28 and
    // 2 are the largest values accepted.
    edge[offset_of(&other.d->direct_count)] = 28;
    edge[offset_of(&other.d->upload_state)] = 2;
    EXPECT_TRUE(other.d->load_state(edge));
    auto shorter = saved;
    shorter.pop_back();
    EXPECT_FALSE(other.d->load_state(shorter));
}

// The bytes of a layout's items, as a save of that layout writes them.
std::vector<uint8_t> saved_as(Namco22Driver& d, int layout) {
    std::vector<Namco22Processor::saved_item> items;
    d.state_items(items, layout);
    std::vector<uint8_t> out;
    for (const auto& i : items) {
        const auto* p = static_cast<const uint8_t*>(i.data);
        out.insert(out.end(), p, p + i.size);
    }
    return out;
}

TEST(Namco22DriverState, GeometryRegistersAreSavedAndTheOlderLayoutLeavesThem) {
    Board b;
    auto& d = *b.d;
    // The registers get values that differ from a fresh board's, so that a register left out of
    // the saved state would show in the comparisons below.
    d.camera_matrix[1][2] = -0.5f;
    d.focal_length = 320.0f;
    d.light_vector = {0.25f, -0.5f, 1.0f};
    d.mirror_flags = 0x10;
    d.cull_inverted = true;
    d.base_priority = 5;
    d.object_attributes = 0x801234;
    d.object_pen_mode = 2;
    d.object_depth_shift = 0x240010;
    d.view_x = -12;
    d.clip_left = -300;
    d.ambient_level = 0x40;
    d.diffuse_level = 0x80;
    d.normal_shades[3] = 0x77;
    d.shade_count = 4;
    d.shade_cursor = 9;
    const auto saved = d.save_state();
    EXPECT_EQ(saved, saved_as(d, Namco22Driver::kStateLayout));
    EXPECT_EQ(saved.size(), saved_as(d, 1).size() + 266);  // the geometry registers' bytes

    Board fresh;
    ASSERT_TRUE(fresh.d->load_state(saved));
    EXPECT_EQ(fresh.d->save_state(), saved);
    EXPECT_EQ(fresh.d->camera_matrix, d.camera_matrix);
    EXPECT_EQ(fresh.d->light_vector, d.light_vector);
    EXPECT_EQ(fresh.d->normal_shades, d.normal_shades);

    // A block of the older layout loads and leaves the registers it lacks as they are.
    Board older;
    const auto before = older.d->camera_matrix;
    std::string why;
    ASSERT_TRUE(older.d->load_state(saved_as(d, 1), &why, 1)) << why;
    EXPECT_EQ(older.d->camera_matrix, before);
    EXPECT_EQ(older.d->shade_count, 0);
    // Saving both boards in layout 1 shows that the part the two layouts share was in fact loaded.
    EXPECT_EQ(saved_as(*older.d, 1), saved_as(d, 1));
    // Without a layout argument the block is taken to be of the current layout, and this one is
    // 266 bytes too short for that.
    EXPECT_FALSE(older.d->load_state(saved_as(d, 1), &why)) << "the current layout is longer";
    EXPECT_FALSE(older.d->load_state(saved, &why, 3)) << "a layout that is not known";
    EXPECT_NE(why.find("layout"), std::string::npos);

    // Values the display list cannot set are refused and change nothing.
    std::vector<Namco22Processor::saved_item> items;
    d.state_items(items);
    auto offset_of = [&](const void* p) {
        size_t at = 0;
        for (const auto& i : items) {
            if (i.data == p) return at;
            at += i.size;
        }
        return at;
    };
    // The value's bytes are copied as they lie in memory, the same form in which saved_as writes
    // an item.
    auto i32 = [](int32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f32 = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        const void* field;
        // Bytes into the item, for arrays: 4 * 6 is the seventh float of the camera matrix and 8
        // the third of the light vector.
        size_t offset;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"shade count 129", &d.shade_count, 0, i32(129)},
        {"shade count -1", &d.shade_count, 0, i32(-1)},
        {"shade cursor -1", &d.shade_cursor, 0, i32(-1)},
        {"shade cursor huge", &d.shade_cursor, 0, i32(INT32_MAX)},
        {"cull flag 2", &d.cull_inverted, 0, {2}},
        {"mirror flags 0x01", &d.mirror_flags, 0, {0x01}},
        {"camera not finite", &d.camera_matrix, 4 * 6, f32(inf)},
        {"camera NaN", &d.camera_matrix, 0, f32(nan)},
        {"focal length huge", &d.focal_length, 0, f32(1e20f)},
        {"light NaN", &d.light_vector, 8, f32(nan)},
        {"pen mode 8", &d.object_pen_mode, 0, i32(8)},
        {"object attributes past 24 bits", &d.object_attributes, 0, i32(0x1000000)},
        {"depth shift past 24 bits", &d.object_depth_shift, 0, i32(-1)},
        {"view x 2048", &d.view_x, 0, i32(2048)},
        {"view y -2049", &d.view_y, 0, i32(-2049)},
        {"ambient -1", &d.ambient_level, 0, i32(-1)},
        {"diffuse 0x10000", &d.diffuse_level, 0, i32(0x10000)},
        {"base priority -1", &d.base_priority, 0, i32(-1)},
    };
    for (const auto& c : bad) {
        auto bytes = saved;
        // The field pointers in the table belong to d, whose items offset_of walks; the patched
        // bytes then go to a separate board, which must come out unchanged.
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(offset_of(c.field) + c.offset));
        Board keep;
        const auto kept = keep.d->save_state();
        EXPECT_FALSE(keep.d->load_state(bytes, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(keep.d->save_state(), kept) << c.what;
    }
}

TEST(Namco22DriverState, BoardBeforeItsTablesSavesAndRefusesAStartedBoardsState) {
    // This board is never started, so its tables are still empty. Its state is shorter than a
    // started board's, and the refusal names the byte count.
    Namco22Driver bare(1, false);
    bare.setup_dsps(nullptr);
    const auto small = bare.save_state();
    EXPECT_TRUE(bare.load_state(small));
    Board started;
    std::string why;
    EXPECT_FALSE(bare.load_state(started.d->save_state(), &why));
    EXPECT_NE(why.find("bytes"), std::string::npos);
}

TEST(Namco22DriverState, SuperBoardKeepsItsChipSelect) {
    auto s = std::make_unique<Namco22SDriver>(3);
    s->start();
    s->setup_dsps(rom_bytes({}).data());
    // The mask selects which byte lane reaches the chip select: bits 16-23 give 0xAB here and bits
    // 24-31 give 0xCD next, while a write to the low half leaves it alone.
    s->sys22s_chipselect_w(0, 0x00AB0000, 0x00FF0000);
    EXPECT_EQ(s->chipselect, 0xABu);
    s->sys22s_chipselect_w(0, 0xCD000000, 0xFF000000);
    EXPECT_EQ(s->chipselect, 0xCDu);
    s->sys22s_chipselect_w(0, 0x12345678, 0x0000FFFF);
    EXPECT_EQ(s->chipselect, 0xCDu);
    const auto saved = s->save_state();
    // Cleared so that the value found after loading can only have come from the saved state.
    s->chipselect = 0;
    ASSERT_TRUE(s->load_state(saved));
    EXPECT_EQ(s->chipselect, 0xCDu);
}

}  // namespace
}  // namespace vantile::namco22
