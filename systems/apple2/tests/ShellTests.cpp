// The debug shell's command table and machine commands, and the Disk II signal trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include "CardSupport.hpp"
#include "systems/apple2/debug/a2e_shell.hpp"
#include "systems/apple2/debug/a2e_signal.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

struct Shell {
    std::unique_ptr<a2e_t> m;
    a2sh_ctx_t ctx;
    // The body reads the member m, since the parameter is null once it has been moved from.
    explicit Shell(std::unique_ptr<a2e_t> machine) : m(std::move(machine)) { ctx.a2e = m.get(); }
    // Returns the raw text with its newlines, which lets a one-line answer be compared exactly;
    // longer ones go through linesOf.
    std::string run(const std::string& line) {
        return captured([&] { a2sh_run_line(&ctx, line); });
    }
};

// $0300 JSR $0310; $0303 LDA #$42; $0305 STA $12; $0307 JMP $0307; $0310 INX; INX; RTS
const std::vector<uint8_t> kCall = {0x20, 0x10, 0x03, 0xA9, 0x42, 0x85, 0x12, 0x4C, 0x07, 0x03,
                                    0,    0,    0,    0,    0,    0,    0xE8, 0xE8, 0x60};

}  // namespace

TEST(Apple2Shell, TableInNameOrderAndPrefixLookup) {
    std::vector<std::string> order;
    for (const a2sh_cmd_t* c = a2sh_cmd_list(); c; c = c->next) order.push_back(c->names[0]);
    EXPECT_EQ(order, (std::vector<std::string>{"a2e", "a2sh", "audio", "bp", "bsave", "d2", "dd", "dis", "dm", "help",
                                               "history", "il", "mm", "mouse", "q", "s", "sr", "ssc", "text", "video"}));
    // The first word has to be the start of one of a command's names, and the first such command
    // in table order wins, even over an exact name further on. So h finds help before history, and
    // dis finds dd, not the command dis. An overlong word, an empty line or a leading space finds
    // nothing.
    const struct {
        const char* line;
        const char* found;  // first name, null for none
    } cases[] = {{"he", "help"},   {"h", "help"},   {"hi 3", "history"}, {"di", "dd"},  {"dis", "dd"},  {"dise", nullptr},
                 {"ne", "s"},      {"halt", "s"},   {"bl x 1", "bsave"}, {"a2", "a2e"}, {"mo", "mouse"},
                 {"m", "mm"},      {"zz", nullptr}, {"", nullptr},       {" a2e", nullptr}};
    for (const auto& c : cases) {
        const a2sh_cmd_t* cmd = a2sh_cmd_lookup(c.line);
        if (!c.found) EXPECT_EQ(cmd, nullptr) << c.line;
        else ASSERT_NE(cmd, nullptr) << c.line;
        if (c.found && cmd) EXPECT_STREQ(cmd->names[0], c.found) << c.line;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(a2sh_register_cmd_kind(nullptr, nullptr, nullptr, nullptr, 0, A2SH_KIND_CLIENT), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a2sh_register_cmd_kind invalid parameters\n");
}

TEST(Apple2Shell, MachineCommandLines) {
    Shell sh(programMachine(kCall));
    auto out = linesOf(sh.run("a2e"));
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], "a2e: RUNNING Target speed: 1.023MHz");
    EXPECT_EQ(out[1].rfind("PC:0300 ", 0), 0u);
    EXPECT_EQ(out[2], "80STORE:0 ALTCHARSET:0 80COL:0 TEXT:0 MIXED:0 PAGE2:0");
    EXPECT_EQ(out[5], "RGB Video Mode: 0");
    EXPECT_EQ(out[4], "BSRWRITE:1 BSRREAD:0 BSRPAGE2:1 BSRPREWRITE:0 DHIRES:0 INTC8ROM:0");
    // The rows run in order on one shell and build on each other: audio shows the defaults before
    // the volume changes. Values out of range are treated differently: speed 40 is refused, while
    // volume 20 is clamped to 10. Rows after q still run, because it sets a quit flag and does not
    // stop a2sh_run_line.
    const struct {
        const char* line;
        const char* first;  // the first printed line
    } cases[] = {
        {"a2e peek 300", "0300: 20"},
        {"a2e poke 2000 5a", "2000: 5a"},
        {"a2e peek", "peek: missing argument"},
        {"a2e rgb", "rgb: missing argument"},
        {"a2e speed 40", "speed: speed must be between 0.0 and 30.0"},
        {"a2e speed 2", "speed: 2.000MHz"},
        {"a2e speed 1.0227271", "speed: 1.023MHz"},
        {"a2e analog", "analog: 128 128 128 128"},
        {"a2e timers", "a2e: 3 cycle timers"},
        {"a2e irq", "a2e: 0 IRQs"},
        {"a2e roms", "rom: disk2_p5             disk2_p5         256 Disk II Card ROM"},
        {"a2e frobnicate", "a2e: unknown command frobnicate"},
        {"sr Q 1", "sr: unknown register Q"},
        {"sr", "sr: missing argument <A,X,Y,S,PC,P> <Value>)"},
        {"audio", "audio volume: 5.000 multiplier:1.000 muted:0"},
        {"audio volume 20", "audio: volume 10.000 (amp: 0.9100)"},
        {"audio mute on", "audio: muted"},
        {"video", "VIDEO mode 1"},
        {"video mono", "AN3 REG 0 -> 0"},
        {"video zoom", "Unknown video command zoom"},
        {"q", "a2sh: Quitting."},
        {"logout", "a2sh: can't disconnect console"},
        {"nothing", "\033[38;5;125ma2sh: Unknown command 'nothing'\033[0m"},
    };
    for (const auto& c : cases) {
        const auto l = linesOf(sh.run(c.line));
        ASSERT_FALSE(l.empty()) << c.line;
        EXPECT_EQ(l[0], c.first) << c.line;
    }
    EXPECT_EQ(sh.m->main[0x2000], 0x5A);
    EXPECT_TRUE(sh.ctx.quit);
    EXPECT_EQ(linesOf(sh.run("a2e timers"))[1].substr(0, 4), " 0: ");
    EXPECT_EQ(sh.run("sr A 7f").rfind("PC:0300 A:7F", 0), 0u);
    // Entries count from 0. The first a2e, the 23 rows and the two commands after them take 0 to
    // 25, so history itself is number 26; refused and unknown lines are kept too.
    EXPECT_EQ(linesOf(sh.run("history")).back(), "a2sh: 26 history");
}

TEST(Apple2Shell, VideoClutPrintsTheThreeColourGroups) {
    Shell sh(programMachine(kCall));
    const auto out = linesOf(sh.run("video clut"));
    ASSERT_EQ(out.size(), 16u);
    // Red in the low byte: look colour 6 (red-green-blue E31E60) prints as ff601ee3.
    EXPECT_EQ(out[0], "0: ff000000 ff000000 ff000000");
    EXPECT_EQ(out[1], "1: ff601ee3 ffbd4e60 ff601ee3");
    EXPECT_EQ(out[2], "2: ffbd4e60 ff60a300 ff037260");
    EXPECT_EQ(out[15], "f: ffffffff ffffffff ffffffff");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[size_t(i)].substr(0, 3), std::string(1, "0123456789abcdef"[i]) + ": ");
}

TEST(Apple2Shell, BreakpointStopsTheMachineAndStepsGoOverACall) {
    Shell sh(programMachine(kCall));
    // The address is read as hex: 12 is the byte that STA $12 writes.
    EXPECT_EQ(sh.run("bp +12w"), "breakpoint 0 set at 0012 size 1\n");
    EXPECT_EQ(linesOf(sh.run("bp"))[1], " 0 * 0012 -w- size: 1");
    captured([&] { a2e_run(sh.m.get()); });
    EXPECT_EQ(sh.m->state, 2);  // stopped at the write
    // The store is complete when the machine stops, and the star in the listing is gone after the
    // hit.
    EXPECT_EQ(sh.m->main[0x12], 0x42);
    EXPECT_EQ(linesOf(sh.run("bp list"))[1], " 0   0012 -w- size: 1");
    EXPECT_EQ(sh.run("bp -0"), "breakpoint 0 cleared\n");
    EXPECT_EQ(sh.run("bp -16"), "bp: invalid breakpoint '16'\n");

    // s and n from a stopped machine; c runs on, h stops.
    Shell st(programMachine(kCall));
    EXPECT_EQ(st.run("h").rfind("a2sh: Key binding", 0), 0u);  // "h" is help's: the first in order
    st.run("halt");
    EXPECT_EQ(st.m->state, 2);
    st.run("n");
    // The command only sets up the step; a2e_run has to carry it out. The 2 in the X register
    // shows that both INX in the subroutine ran, and the pc has passed the LDA and stands at the
    // STA.
    captured([&] { a2e_run(st.m.get()); });
    EXPECT_EQ(st.m->cpu.x, 2);
    EXPECT_EQ(st.m->cpu.pc, 0x0305);
    st.run("sr PC 300");
    st.run("s");
    captured([&] { a2e_run(st.m.get()); });
    // A single step enters the call instead: the pc is at the subroutine's first INX.
    EXPECT_EQ(st.m->cpu.pc, 0x0310);
    st.run("step 2");
    for (int i = 0; i < 3; ++i) captured([&] { a2e_run(st.m.get()); });
    EXPECT_EQ(st.m->cpu.pc, 0x0312);
    st.run("cont");
    EXPECT_EQ(st.m->state, 1);
    EXPECT_EQ(st.run("s"), "a2e: can't step/next, not stopped\n");
}

TEST(Apple2Shell, ListingsDumpsAndTheTextPage) {
    Shell sh(programMachine(kCall));
    auto il = linesOf(sh.run("il 300"));
    ASSERT_EQ(il.size(), 20u);
    EXPECT_NE(il[0].find("JSR $0310"), std::string::npos) << il[0];
    EXPECT_NE(il[1].find("LDA #$42"), std::string::npos) << il[1];
    EXPECT_EQ(linesOf(sh.run("il")).size(), 20u);  // goes on

    auto dm = linesOf(sh.run("dm 300"));
    // One heading and eight rows of sixteen bytes, 128 in all, so dm without an address goes on at
    // $0380.
    ASSERT_EQ(dm.size(), 9u);
    EXPECT_EQ(dm[0], "dm: 0300");
    EXPECT_EQ(dm[1].substr(0, 30), "0300: 20 10 03 a9 42 85 12 4c ");
    EXPECT_EQ(linesOf(sh.run("dm"))[1].substr(0, 6), "0380: ");
    EXPECT_EQ(sh.run("db 304"), "0304: 42\n");
    // Words are little-endian: the bytes 20 10 read as 1020.
    EXPECT_EQ(sh.run("dw 300"), "0300: 1020\n");
    auto mm = linesOf(sh.run("mm 300"));
    EXPECT_EQ(mm[0], "mm: MAIN 0300");
    EXPECT_EQ(mm[1].substr(0, 20), "000300: 20 10 03 a9 ");
    // The digits before the last four are the bank: 7fffc is address fffc in bank 7, the last four
    // bytes of that bank.
    EXPECT_EQ(linesOf(sh.run("mm 7fffc"))[1].substr(0, 8), "07fffc: ");
    EXPECT_EQ(sh.run("mb 90300"), "090300: --\n");  // nothing of the switch page there
    // Ten banks, 0 to 9: index 10 and above are refused.
    for (const char* bad : {"mm a0300", "mw f0000", "ma 100000"})
        EXPECT_EQ(sh.run(bad).rfind("a2e: invalid bank index ", 0), 0u) << bad;

    const char* hello = "HELLO";
    // Normal characters have the high bit set on the screen: H, $48, is stored as $C8. The spaces
    // then fill $0405 to $0427, the 35 cells left of the 40 in that row.
    for (int i = 0; hello[i]; ++i) sh.m->main[0x400 + i] = uint8_t(hello[i] | 0x80);
    std::fill(sh.m->main + 0x405, sh.m->main + 0x428, 0xA0);
    auto text = linesOf(sh.run("text"));
    ASSERT_EQ(text.size(), 24u);
    EXPECT_EQ(text[0], "0400: HELLO" + std::string(35, ' '));
    EXPECT_EQ(text[1].substr(0, 6), "0480: ");
    // Text rows are interleaved in memory: rows 0 to 7 start $80 apart, then row 8 returns to
    // $0400 + $28.
    EXPECT_EQ(text[8].substr(0, 6), "0428: ");
}

TEST(Apple2Shell, BloadRefusesWhatWouldRunPastMemory) {
    Shell sh(programMachine(kCall));
    TempFolder dir;
    const std::string small = dir.write("small.bin", std::vector<uint8_t>(0x200, 0x77));
    const std::string big = dir.write("big.bin", std::vector<uint8_t>(70000, 0x66));
    EXPECT_EQ(sh.run("bload " + small + " 2000"), "bsave: " + small + " loaded 512 bytes at 2000\n");
    EXPECT_EQ(sh.m->main[0x21FF], 0x77);
    // Kept to show that a refused load writes nothing, not even the part that would have fitted.
    const auto before = std::vector<uint8_t>(sh.m->main, sh.m->main + 65536);
    // $FF00 plus $200 bytes ends at $10100, past the 64 KiB; the second file is larger than the
    // memory even from address 0.
    EXPECT_EQ(sh.run("bload " + small + " ff00"), "bsave: size too big\n");
    EXPECT_EQ(sh.run("bload " + big + " 0"), "bsave: size too big\n");
    EXPECT_EQ(std::vector<uint8_t>(sh.m->main, sh.m->main + 65536), before);
    const std::string saved = dir.path + "/saved.bin";
    // The size is hex as well: 13 means 19 bytes, the length of kCall. In the same way ff00 plus
    // 101 below passes the end by a single byte.
    EXPECT_EQ(sh.run("bsave " + saved + " 300 13"), "bsave: " + saved + " saved 19 bytes at 0300\n");
    EXPECT_EQ(readFile(saved), kCall);
    EXPECT_EQ(sh.run("bsave " + saved + " ff00 101"), "bsave: size too big\n");
    EXPECT_EQ(sh.run("bsave x"), "bsave: missing argument <file> <addr> <size>\n");
}

TEST(Apple2Shell, DrivesAndTheDiskIICommandsOnATestDisk) {
    auto core = makeCore(demoDisk(), "Demo.dsk");
    a2e_t& m = core->machine();
    a2sh_ctx_t ctx;
    ctx.a2e = &m;
    auto run = [&](const std::string& line) { return linesOf(captured([&] { a2sh_run_line(&ctx, line); })); };
    auto dd = run("dd");
    ASSERT_EQ(dd.size(), 4u);
    EXPECT_EQ(dd[1], " ID Card             Name                ");
    EXPECT_EQ(dd[2].substr(0, 41), "6:0 disk2            Disk ][ S:6 D:1     ");
    EXPECT_EQ(dd[3], "6:1 disk2            Disk ][ S:6 D:2      : *empty*");

    auto map = run("d2 map");
    ASSERT_EQ(map.size(), 36u);
    EXPECT_EQ(map[0], "Disk map:");
    for (int t = 0; t < 35; ++t) EXPECT_EQ(map[size_t(t) + 1], (t < 10 ? "Track  " : "Track ") + std::to_string(t) + ":      OK");

    const auto disk = demoDisk();
    auto sector = run("d2 sector 0 0");
    ASSERT_EQ(sector.size(), 18u);
    EXPECT_EQ(sector[0], "Track 0 Sector 0 OK");
    EXPECT_EQ(sector[1], "Sector (256/0x100):");
    char first[64];
    std::snprintf(first, sizeof first, "0000: %02x %02x %02x %02x ", disk[0], disk[1], disk[2], disk[3]);
    EXPECT_EQ(sector[2].substr(0, 18), first);
    EXPECT_EQ(run("d2 sector 0 16")[0], "Invalid sector 16");
    EXPECT_EQ(run("d2 sector 40 1")[0], "sector <track 0-34> <sector 0-15>");

    auto track = run("d2 track 0 16");
    ASSERT_EQ(track.size(), 2u);
    // Sixteen bytes are 128 bits, printed as two groups of 64 with one separator; the next check
    // finds that separator as the first character that is neither 0 nor 1.
    EXPECT_EQ(track[0].size(), 64u + 1 + 64);
    EXPECT_EQ(track[0].find_first_not_of("01"), 64u);
    EXPECT_EQ(run("d2 track 40")[0], "Invalid track 40");
    auto list = run("d2");
    EXPECT_EQ(list[0].rfind("LSS Status ", 0), 0u);
    EXPECT_EQ(list[1], "Drive 0 RW");
    EXPECT_EQ(run("d2 sel 1")[0], "Selected drive: 1");
    // Without a drive number wp acts on the drive selected just before, and the value is stored as
    // given, not reduced to 0 or 1.
    EXPECT_EQ(run("d2 wp 5")[0], "Drive 1 Write protected: 5");
    EXPECT_EQ(m.disk2->floppy[1].write_protect, 5);
}

TEST(Apple2Shell, DiskIIResyncRotatesTracksToSectorZero) {
    auto core = makeCore(demoDisk(), "Demo.dsk");
    a2e_t& m = core->machine();
    a2e_floppy_t& f = m.disk2->floppy[0];
    a2sh_ctx_t ctx;
    ctx.a2e = &m;
    auto run = [&](const std::string& line) { return linesOf(captured([&] { a2sh_run_line(&ctx, line); })); };

    // A fresh disk starts every track at sector 0's sync run: nothing to do.
    const uint32_t seed = f.seed_dirty;
    EXPECT_EQ(run("d2 resync"), std::vector<std::string>{"Resyncing tracks"});
    EXPECT_EQ(f.seed_dirty, seed);

    // Turn track 3 by 5,000 bits and wipe track 5's bits.
    a2e_track_t& t3 = f.tracks[3];
    const a2e_track_t original = t3;
    const int start = a2e_floppy_sector0_sync(original);
    ASSERT_GE(start, 0);
    ASSERT_LE(start, 10);
    const uint32_t n = t3.bit_count, turn = 5000;
    // Cleared first because the loop only sets bits. Bit i of the turned track is bit (i + 5000)
    // mod n of the original, and bits count from the top of each byte: bit 10 is mask 0x20 in byte
    // 1.
    std::memset(t3.data, 0, sizeof t3.data);
    for (uint32_t i = 0; i < n; ++i)
        if (a2e_track_bit(original, (i + turn) % n)) t3.data[i >> 3] |= uint8_t(0x80 >> (i & 7));
    std::memset(f.tracks[5].data, 0, sizeof f.tracks[5].data);
    const auto sectorBefore = run("d2 sector 3 0");
    ASSERT_EQ(sectorBefore[0], "Track 3 Sector 0 OK");

    // The run is found where the turned track's search meets it: near bit n - turn
    // (sector 15's closing sync byte may join it across the old end).
    const int found = a2e_floppy_sector0_sync(t3);
    // The original's bit 0 now sits at n - 5000, as (n - 5000 + 5000) mod n is 0.
    EXPECT_NEAR(found, int(n - turn), 10);
    char moved[80];
    std::snprintf(moved, sizeof moved, "Disk ][ S:6 D:1: track  3 resync from bit %5d/%5d", found, int(n));
    // Tracks already at sector 0 are passed over in silence; only the turned and the wiped one are
    // reported.
    EXPECT_EQ(run("d2 resync"), (std::vector<std::string>{"Resyncing tracks", moved, "Disk ][ S:6 D:1: track  5 has no sync"}));
    EXPECT_EQ(a2e_floppy_sector0_sync(t3), 0);
    // Two turns add up: bit i after the resync was bit i + found before it, and so bit i + found +
    // 5000 of the original, mod n.
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(a2e_track_bit(t3, i), a2e_track_bit(original, (i + turn + uint32_t(found)) % n)) << i;
    // The rotated track is marked dirty and the untouched track 4 is not; the disk's two seeds now
    // differ because there is something to save.
    EXPECT_TRUE(t3.flags & A2E_TRACK_DIRTY);
    EXPECT_FALSE(f.tracks[4].flags & A2E_TRACK_DIRTY);
    EXPECT_NE(f.seed_dirty, f.seed_saved);
    EXPECT_EQ(run("d2 sector 3 0"), sectorBefore);
    EXPECT_EQ(run("d2 resync").size(), 2u);  // only the wiped track is left
}

TEST(Apple2Shell, MouseAndSerialCardListings) {
    Shell sh(programMachine(kCall));
    captured([&] {
        ASSERT_EQ(a2e_slot_drv_register(sh.m.get(), 4, "mouse"), 0);
        // The ROM has to be set before the card is registered, as the card's init fails without
        // it.
        ASSERT_EQ(a2e_card_firmware_set(sh.m.get(), "ssc", cardFixture("ssc.rom")), 0);
        ASSERT_EQ(a2e_slot_drv_register(sh.m.get(), 2, "ssc"), 0);
    });
    // $077C is $0778 plus the slot number 4. The value $A2 has bits 7, 5 and 1 set, which the
    // listing names from the high bit down as BUT0, MOVED and MOVE_IRQ, with a dot for each clear
    // bit.
    sh.m->main[0x077C] = 0xA2;
    auto mouse = linesOf(sh.run("mouse"));
    ASSERT_EQ(mouse.size(), 10u);
    EXPECT_EQ(mouse[1], "mouse 4:");
    EXPECT_EQ(mouse[6], " $077c: STATUS    : $a2");
    EXPECT_EQ(mouse[8], "BUT0 . MOVED . . . MOVE_IRQ . ");
    auto ssc = linesOf(sh.run("ssc"));
    ASSERT_EQ(ssc.size(), 5u);
    EXPECT_EQ(ssc[1].rfind("SSC 2: stopped FD: ", 0), 0u);
    EXPECT_EQ(ssc[3], "  DIPSW1: 10000000 DIPSW2: 00000001");
    EXPECT_EQ(ssc[4], "  CONTROL: 00000000 COMMAND: 00000010 STATUS: 00010000");
}

namespace {

std::string readText(const std::string& path) {
    const auto b = readFile(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(Apple2Vcd, WriterHeaderIdentifiersAndChangesInOneCycle) {
    TempFolder dir;
    auto m = programMachine(kCall);
    a2e_signal_pool_t pool;
    const char* const names[4] = {"D2_DR", "D2_WR", "DRIVE", "MOTOR"};
    auto sig = a2e_alloc_signal(&pool, 0, 4, names);
    {
        a2e_vcd_t vcd;
        a2e_vcd_init(m.get(), (dir.path + "/t.vcd").c_str(), &vcd, 1000.0);
        // Set before the header is written; the real clock would make the text differ from run to
        // run.
        vcd.date = [] { return std::string("Fri Dec 18 10:00:00 2026"); };
        EXPECT_EQ(a2e_vcd_add_signal(&vcd, &sig[0], 8, "D2_DR"), 0);
        // Identifiers follow the order of adding, from ! upward, so MOTOR as the fourth signal
        // gets $.
        for (int i = 1; i < 4; ++i) EXPECT_EQ(a2e_vcd_add_signal(&vcd, &sig[size_t(i)], 1, names[i]), 0);
        vcd.now = 1000;
        ASSERT_EQ(a2e_vcd_start(&vcd), 0);
        vcd.now = 1003;
        // Time counts from the start at 1000, with 100 units of 10 ns to a cycle: cycle 1003
        // becomes #300 and 1010 becomes #1000. The fall in the same cycle would hide the rise at
        // one time stamp, so it goes to #301, and the D2_DR change joins it there.
        a2e_raise_signal(&sig[3], 1);
        a2e_raise_signal(&sig[3], 0);  // the same cycle
        a2e_raise_signal(&sig[0], 0xA5);
        vcd.now = 1010;
        a2e_raise_signal(&sig[3], 1);
        a2e_vcd_close(&vcd);
    }
    EXPECT_EQ(readText(dir.path + "/t.vcd"),
              "$date Fri Dec 18 10:00:00 2026$end\n$version Vantile 1.0.0 $end\n$timescale 10ns $end\n"
              "$scope module logic $end\n$var wire 8 ! D2_DR $end\n$var wire 1 \" D2_WR $end\n"
              "$var wire 1 # DRIVE $end\n$var wire 1 $ MOTOR $end\n$upscope $end\n$enddefinitions $end\n"
              "$dumpvars\nbxxxxxxxx !\nx\"\nx#\nx$\n$end\n"
              "#300\n1$\n#301\n0$\nb10100101 !\n#1000\n1$\n");
    EXPECT_TRUE(sig[3].hooks.empty());  // the writer let go of its sources
    a2e_free_signal(sig.get(), 4);
    EXPECT_TRUE(pool.signals.empty());
}

TEST(Apple2Vcd, DiskIITraceWhileTheTestDiskBootsAndAPlantedLinkRefused) {
    TempFolder dir;
    const std::string path = dir.path + "/disk2.vcd";
    auto core = makeCore(demoDisk(), "Demo.dsk");
    a2e_t& m = core->machine();
    ASSERT_EQ(a2e_disk2_trace(&m, true, path.c_str()), 0);
    for (int i = 0; i < 25; ++i) captured([&] { core->runFrame(); });
    ASSERT_NE(m.d2trace->vcd, nullptr);
    // The head is still at track 0 after the frames, so the step below is what ends the trace.
    ASSERT_EQ(a2e_floppy_track(&m.disk2->floppy[0]), 0);
    // The head stepping off track 0 ends the trace.
    a2e_disk2_access(&m, 0xC0E3, 0, false);
    // $C0E3 and $C0E5 switch on phases 1 and 2 of the stepper in slot 6, one after the other,
    // which pulls the head inward.
    a2e_disk2_access(&m, 0xC0E5, 0, false);
    EXPECT_NE(a2e_floppy_track(&m.disk2->floppy[0]), 0);
    EXPECT_EQ(m.d2trace->vcd, nullptr);
    const auto text = readText(path);
    const auto l = linesOf(text);
    ASSERT_GT(l.size(), 1000u);
    EXPECT_EQ(l[1], "$version Vantile 1.0.0 $end");
    EXPECT_EQ(l[4], "$var wire 8 ! D2_DR $end");
    EXPECT_EQ(l[7], "$var wire 1 $ MOTOR $end");
    EXPECT_EQ(l[18], "$var wire 1 / WRITE_CYCLE $end");
    EXPECT_NE(text.find("\n1$\n"), std::string::npos);  // the motor came on
    uint64_t last = 0;
    bool first = true;
    for (const auto& line : l)
        if (line[0] == '#') {
            const uint64_t t = std::stoull(line.substr(1));
            // Times must rise strictly. The first one is exempt, since it may be 0, the start
            // value of last.
            if (!first) ASSERT_GT(t, last);
            last = t, first = false;
        }

    // A link planted at the trace's name is not followed; the file it points to stays.
    const std::string victim = dir.write("victim", {1, 2, 3});
    const std::string planted = dir.path + "/planted.vcd";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    std::string out = captured([&] { EXPECT_EQ(a2e_disk2_trace(&m, true, planted.c_str()), -1); });
    // The return of -1 alone would not prove this: an open that truncated the file before refusing
    // would still leave the target empty.
    EXPECT_EQ(readFile(victim), (std::vector<uint8_t>{1, 2, 3}));
}
