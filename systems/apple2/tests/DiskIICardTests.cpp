// The Disk II card as a slot driver: its commands, its motor-off timer, and a card of
// its own in another slot.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "CardSupport.hpp"
#include "emukit/testing/ScopedEnv.hpp"
#include "systems/apple2/debug/a2e_shell.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<a2e_t> diskMachine() {
    auto m = std::make_unique<a2e_t>();
    const auto fw = standIns();
    captured([&] { a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data()); });
    return m;
}

std::string writeImage(const TempFolder& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.path + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// The image file at `path` is `disk` with physical sector 4 of `track` (a .dsk file's
// order) replaced by `sector`, and no other byte changed.
void expectOnlySectorFourWritten(const std::string& path, const Bytes& disk, int track, const uint8_t* sector) {
    const Bytes after = readFile(path);
    ASSERT_EQ(after.size(), disk.size());
    const size_t at = size_t(track) * 4096 + size_t(a2e_dos_order[4]) * 256;
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], i >= at && i < at + 256 ? sector[i - at] : disk[i]) << i;
}

int command(a2e_t* m, int cmd, const void* parameter, std::string* out = nullptr) {
    int r = 0;
    const std::string text = captured([&] { r = a2e_slot_command(m, 6, cmd, const_cast<void*>(parameter)); });
    if (out) *out = text;
    return r;
}

// The sense bit the sequencer shifts in with Q6 on and Q7 off: the write protection
// the disk software reads before it writes.
uint8_t senseByte(a2e_t* m) {
    a2e_disk2_access(m, 0xC0E9, 0, false);  // motor on
    a2e_disk2_access(m, 0xC0ED, 0, false);  // Q6 on
    a2e_disk2_access(m, 0xC0EE, 0, false);  // Q7 off
    m->cpu.total += 40;
    const uint8_t b = a2e_disk2_access(m, 0xC0EC, 0, false);  // Q6 off: read the latch
    return b;
}

std::vector<std::string> d2Lines(a2e_t* m, const std::string& line) {
    a2sh_ctx_t ctx;
    ctx.a2e = m;
    std::istringstream in(captured([&] { a2sh_run_line(&ctx, line); }));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Moves `count` bits of a track from `from` on `by` bits later.
void slideBits(a2e_track_t& t, uint32_t from, uint32_t count, uint32_t by) {
    for (uint32_t i = count; i-- > 0;) {
        const int b = a2e_track_bit(t, from + i);
        const uint32_t p = from + i + by;
        if (b) t.data[p >> 3] |= uint8_t(0x80 >> (p & 7));
        else t.data[p >> 3] &= uint8_t(~(0x80 >> (p & 7)));
    }
}

}  // namespace

TEST(Apple2DiskII, CommandsLoadEjectProtectAndList) {
    TempFolder dir;
    const std::string demo = writeImage(dir, "demo.dsk", demoDisk());
    const std::string other = writeImage(dir, "other.po", Bytes(A2E_DSK_SIZE, 0x11));
    auto m = diskMachine();
    a2e_disk2_t& c = *m->disk2;
    std::string out;

    int32_t drives = 0;
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_DRIVES, &drives), 0);
    EXPECT_EQ(drives, 2);
    a2e_floppy_t* list[2] = {};
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_FLOPPIES, list), 0);
    EXPECT_EQ(list[0], &c.floppy[0]);
    EXPECT_EQ(list[1], &c.floppy[1]);

    struct Case {
        const char* what;
        int cmd;
        const char* path;
        int result;
        const char* firstLine;  // what the command prints first
    } loads[] = {
        {"load drive 1", A2E_DISK2_CMD_LOAD, demo.c_str(), 0, "a2e_floppy_dsk_load opening "},
        {"load drive 2", A2E_DISK2_CMD_LOAD + 1, other.c_str(), 0, "a2e_floppy_dsk_load opening "},
        {"the same file again", A2E_DISK2_CMD_LOAD + 1, other.c_str(), 0, "_a2e_disk2_command D1 Same file, not reloading\n"},
        {"a missing file", A2E_DISK2_CMD_LOAD, "/nonexistent/x.dsk", -1, "a2e_dd_file_load: /nonexistent/x.dsk: Failed to open: No such file or directory\n"},
        {"an unknown command", 99, nullptr, -1, ""},
    };
    vantile::test::ScopedEnv log("APPLE2_START_LOG", "1");  // a load says what it opens
    for (const auto& l : loads) {
        SCOPED_TRACE(l.what);
        // The same-file check must not rebuild the tracks: mark one bit to see.
        c.floppy[1].tracks[2].data[0] ^= 0x40;
        const Bytes before(c.floppy[1].tracks[2].data, c.floppy[1].tracks[2].data + 8);
        EXPECT_EQ(command(m.get(), l.cmd, l.path, &out), l.result);
        EXPECT_EQ(out.substr(0, std::strlen(l.firstLine)), l.firstLine);
        if (std::string(l.what) == "the same file again")
            EXPECT_EQ(Bytes(c.floppy[1].tracks[2].data, c.floppy[1].tracks[2].data + 8), before);
    }
    // The failed load left drive 1 as it was.
    EXPECT_EQ(c.path[0], demo);
    EXPECT_EQ(c.path[1], other);
    EXPECT_EQ(c.format[1], a2e_format::po);

    // Write protection: the sense bit follows it; printed with the bits before.
    const int32_t on = 1, off = 0;
    EXPECT_EQ(senseByte(m.get()) & 0x80, 0);
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_PROTECT, &on, &out), 0);
    EXPECT_EQ(out, "Drive 0 WP: 0x0 set ON\n");
    EXPECT_EQ(senseByte(m.get()) & 0x80, 0x80);
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_PROTECT, &off, &out), 0);
    EXPECT_EQ(out, "Drive 0 WP: 0x1 set OFF\n");
    EXPECT_EQ(senseByte(m.get()) & 0x80, 0);
    // A new disk starts unprotected by the user; the image file's read-only bit is
    // the file's own and stays through the command.
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_PROTECT + 1, &on), 0);
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_LOAD + 1, demo.c_str()), 0);
    EXPECT_EQ(c.floppy[1].write_protect, 0);
    c.floppy[1].write_protect = 2;
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_PROTECT + 1, &off, &out), 0);
    EXPECT_EQ(out, "Drive 1 WP: 0x2 set OFF\n");
    EXPECT_EQ(c.floppy[1].write_protect, 2);

    // Eject empties the drive: noise tracks, no file, no write-back; a later load works.
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_LOAD, ""), 0);
    EXPECT_TRUE(c.path[0].empty());
    EXPECT_TRUE(c.image[0].empty());
    EXPECT_EQ(c.format[0], a2e_format::none);
    for (const auto& t : c.floppy[0].tracks) EXPECT_TRUE(t.flags & A2E_TRACK_NOISE);
    EXPECT_EQ(a2e_disk2_flush(m.get(), 0, true), -1);
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_LOAD, nullptr), 0);  // no path ejects too
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_LOAD, demo.c_str()), 0);
    EXPECT_EQ(c.path[0], demo);
    EXPECT_EQ(c.floppy[0].tracks[0].bit_count, 51552u);
}

TEST(Apple2DiskII, MotorRunsOnAboutASecondAndWritesBackWhenItStops) {
    TempFolder dir;
    const Bytes demo = demoDisk();
    const std::string path = writeImage(dir, "demo.dsk", demo);
    auto m = diskMachine();
    a2e_disk2_t& c = *m->disk2;
    ASSERT_EQ(command(m.get(), A2E_DISK2_CMD_LOAD, path.c_str()), 0);
    // A program that keeps the processor busy while the timers run.
    putProgram(m.get(), {0x4C, 0x00, 0x03});
    m->cpu_state &= ~A2E_BUS_RESET;
    m->cpu.pc = 0x300;
    captured([&] {
        a2e_disk2_access(m.get(), 0xC0E9, 0, false);  // motor on
        a2e_disk2_access(m.get(), 0xC0E8, 0, false);  // motor off: runs on
    });
    EXPECT_EQ(a2e_timer_get(m.get(), c.timer_off_id), 1022727);
    uint8_t sector[256];
    for (int i = 0; i < 256; ++i) sector[i] = uint8_t(255 - i);
    writeSector(c.floppy[0], 9, 4, sector);
    // Motor on again before the stop cancels it; off again starts a new second.
    captured([&] { runCycles(m.get(), 500000); });
    EXPECT_EQ(c.floppy[0].motor, 1);
    captured([&] {
        a2e_disk2_access(m.get(), 0xC0E9, 0, false);
        a2e_disk2_access(m.get(), 0xC0E8, 0, false);
    });
    captured([&] { runCycles(m.get(), 1000000); });
    EXPECT_EQ(c.floppy[0].motor, 1);
    EXPECT_EQ(readFile(path), demo);  // nothing written while it turns
    const std::string out = captured([&] { runCycles(m.get(), 40000); });
    EXPECT_EQ(c.floppy[0].motor, 0);
    EXPECT_EQ(a2e_timer_get(m.get(), c.timer_lss_id), 0);  // the sequencer stopped with it
    EXPECT_NE(out.find("a2e_floppy_update_tracks: track 9 is dirty, saving\n"), std::string::npos) << out;
    expectOnlySectorFourWritten(path, demo, 9, sector);
}

TEST(Apple2DiskII, ASecondCardHasItsOwnDrivesAndTimers) {
    TempFolder dir;
    const std::string path = writeImage(dir, "demo.dsk", demoDisk());
    auto m = diskMachine();
    std::string out;
    {
        vantile::test::ScopedEnv log("APPLE2_START_LOG", "1");
        out = captured([&] { ASSERT_EQ(a2e_slot_drv_register(m.get(), 5, "disk2"), 0); });
    }
    EXPECT_EQ(out, "_a2e_disk2_init loading in slot 5\n");
    auto* second = static_cast<a2e_disk2_t*>(m->slot[4].card.get());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, m->disk2);
    EXPECT_STREQ(m->timer[second->timer_off_id].name, "Disk ][ S:5 motor off");
    EXPECT_STREQ(m->timer[second->timer_lss_id].name, "Disk ][ S:5 LSS");
    EXPECT_EQ(std::memcmp(&m->card_rom[0x500], &m->card_rom[0x600], 256), 0);  // its boot ROM
    int loaded = -1;
    captured([&] { loaded = a2e_slot_command(m.get(), 5, A2E_DISK2_CMD_LOAD + 1, const_cast<char*>(path.c_str())); });
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(second->path[1], path);
    EXPECT_TRUE(m->disk2->path[1].empty());
    // Its soft switches are its own: $C0D9 turns slot 5's motor on, not slot 6's.
    m->cpu_state &= ~A2E_BUS_RESET;
    a2e_write_one(m.get(), 0x300, 0xAD), a2e_write_one(m.get(), 0x301, 0xD9), a2e_write_one(m.get(), 0x302, 0xC0);
    a2e_write_one(m.get(), 0x303, 0x4C), a2e_write_one(m.get(), 0x304, 0x03), a2e_write_one(m.get(), 0x305, 0x03);
    m->cpu.pc = 0x300;
    captured([&] { runCycles(m.get(), 100); });
    EXPECT_EQ(second->floppy[0].motor, 1);
    EXPECT_EQ(m->disk2->floppy[0].motor, 0);
    EXPECT_GT(a2e_timer_get(m.get(), second->timer_lss_id), 0);
}

TEST(Apple2DiskII, ShellMapReportsFieldsAwayFromTheWriteBacksMap) {
    auto core = makeCore(demoDisk(), "Demo.dsk");
    a2e_t& m = core->machine();
    a2e_floppy_t& f = m.disk2->floppy[0];
    auto lines = d2Lines(&m, "d2 map");
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[0], "Disk map:");
    EXPECT_EQ(lines[9], "Track  8:      OK");

    // Sector 3 of track 8 rewritten 7 bits later; track 5 wiped.
    a2e_track_t& t8 = f.tracks[8];
    const a2e_sector_map_t stored = t8.map[3];
    slideBits(t8, stored.data, 24 + 343 * 8 + 24, 7);
    std::memset(f.tracks[5].data, 0, sizeof f.tracks[5].data);
    lines = d2Lines(&m, "d2 map");
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l); };
    ASSERT_NE(at("Track  8:      OK"), lines.end());
    const auto mismatch = at("Track  8 sector  3 mismatch");
    ASSERT_NE(mismatch, lines.end());
    ASSERT_LT(mismatch + 2, lines.end());
    char want[96];
    std::snprintf(want, sizeof want, "   3: h: %4d:%5d d: %3d:%5d %08x:%08x", int(stored.hsync), int(stored.header),
                  int(stored.dsync), int(stored.data), a2e_floppy_read_track_bits(t8, stored.header, 32),
                  a2e_floppy_read_track_bits(t8, stored.data, 32));
    EXPECT_EQ(mismatch[1], want);
    a2e_sector_map_t found[16];
    uint32_t mask = 0;
    EXPECT_EQ(a2e_floppy_map_track(t8, 8, found, &mask, 0), 0);
    EXPECT_EQ(found[3].header, stored.header);
    EXPECT_EQ(found[3].data, stored.data + 7);
    std::snprintf(want, sizeof want, "   3: h: %4d:%5d d: %3d:%5d %08x:%08x", int(found[3].hsync), int(found[3].header),
                  int(found[3].dsync), int(found[3].data), a2e_floppy_read_track_bits(t8, found[3].header, 32),
                  a2e_floppy_read_track_bits(t8, found[3].data, 32));
    EXPECT_EQ(a2e_floppy_read_track_bits(t8, found[3].data, 24), 0xD5AAADu);
    EXPECT_EQ(mismatch[2], want);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("mismatch") != std::string::npos; }), 1);
    const auto wiped = at("Track  5: Invalid");
    ASSERT_NE(wiped, lines.end());
    EXPECT_EQ(wiped[1], "Track 5 has 51552 bits");
    EXPECT_EQ(wiped[2], "Track  6:      OK");  // nothing found, nothing listed
    // The list shows the sequencer's whole index: Q7 and Q6 in its top bits.
    a2e_disk2_access(&m, 0xC0E8, 0, false);
    a2e_disk2_access(&m, 0xC0ED, 0, false);
    a2e_disk2_access(&m, 0xC0EF, 0, false);
    m.disk2->lss_state = 3, m.disk2->data_register = 0x80, m.disk2->last_pulse = 1;
    EXPECT_EQ(d2Lines(&m, "d2")[0], "LSS Status f3 Q6:1 Q7:1");
    // The sector still reads through the map.
    EXPECT_EQ(d2Lines(&m, "d2 sector 8 3")[0], "Track 8 Sector 3 OK");
    EXPECT_EQ(d2Lines(&m, "d2 sector 5 0")[0], "Track 5 Sector 0 Invalid");
}

TEST(Apple2DiskII, SnapshotsKeepTheSectorMapsAndWhatIsStillToBeWritten) {
    TempFolder dir;
    const Bytes demo = demoDisk();
    const std::string path = writeImage(dir, "demo.dsk", demo);
    auto a = diskMachine();
    ASSERT_EQ(command(a.get(), A2E_DISK2_CMD_LOAD, path.c_str()), 0);
    uint8_t data[256];
    for (int i = 0; i < 256; ++i) data[i] = uint8_t(i * 3);
    writeSector(a->disk2->floppy[0], 10, 4, data);
    const Bytes snapshot = a2e_state_save(a.get());

    // Another machine with the same file: the snapshot's bits, maps where the tracks
    // have their fields, and the dirty sector still goes to the file.
    auto b = diskMachine();
    ASSERT_EQ(command(b.get(), A2E_DISK2_CMD_LOAD, path.c_str()), 0);
    std::string why;
    ASSERT_TRUE(a2e_state_load(b.get(), snapshot.data(), snapshot.size(), &why)) << why;
    const a2e_floppy_t& fa = a->disk2->floppy[0];
    const a2e_floppy_t& fb = b->disk2->floppy[0];
    for (int t = 0; t < A2E_TRACKS; ++t) {
        ASSERT_EQ(fb.tracks[t].flags, fa.tracks[t].flags) << t;
        for (int s = 0; s < 16; ++s) {
            ASSERT_EQ(fb.tracks[t].map[s].header, fa.tracks[t].map[s].header) << t << " " << s;
            ASSERT_EQ(fb.tracks[t].map[s].data, fa.tracks[t].map[s].data) << t << " " << s;
            ASSERT_EQ(fb.tracks[t].map[s].dsk_position, fa.tracks[t].map[s].dsk_position) << t << " " << s;
        }
    }
    EXPECT_EQ(a2e_state_save(b.get()), snapshot);
    const std::string out = captured([&] { EXPECT_EQ(a2e_disk2_flush(b.get(), 0, false), 0); });
    EXPECT_NE(out.find("T 10 S  4 has changed, writing sector"), std::string::npos) << out;
    expectOnlySectorFourWritten(path, demo, 10, data);
}

TEST(Apple2DiskII, ASecondCardsStateTravelsInItsSlotsBlock) {
    TempFolder dir;
    const std::string path = writeImage(dir, "demo.dsk", demoDisk());
    auto m = diskMachine();
    captured([&] { ASSERT_EQ(a2e_slot_drv_register(m.get(), 5, "disk2"), 0); });
    auto* second = static_cast<a2e_disk2_t*>(m->slot[4].card.get());
    captured([&] { ASSERT_EQ(a2e_slot_command(m.get(), 5, A2E_DISK2_CMD_LOAD, const_cast<char*>(path.c_str())), 0); });
    second->floppy[0].qtrack = 40, second->floppy[0].stepper = 2, second->iwm_mode = 0x1F;
    const Bytes snapshot = a2e_state_save(m.get());
    second->floppy[0].qtrack = 0, second->iwm_mode = 0;
    std::string why;
    ASSERT_TRUE(a2e_state_load(m.get(), snapshot.data(), snapshot.size(), &why)) << why;
    EXPECT_EQ(second->floppy[0].qtrack, 40);
    EXPECT_EQ(second->iwm_mode, 0x1F);
    EXPECT_EQ(m->disk2->floppy[0].qtrack, 15);  // the first card's is its own
    // A value out of range refuses the snapshot; nothing changes.
    second->floppy[0].qtrack = 200;
    const Bytes bad = a2e_state_save(m.get());
    second->floppy[0].qtrack = 40;
    const Bytes before = a2e_state_save(m.get());
    EXPECT_FALSE(a2e_state_load(m.get(), bad.data(), bad.size(), &why));
    EXPECT_EQ(why, "the Apple Disk ][ in slot 5: the head is past the last quarter track");
    EXPECT_EQ(a2e_state_save(m.get()), before);
}

TEST(Apple2DiskII, SoftSwitchesMoveTheHeadSelectAndRead) {
    auto m = diskMachine();
    a2e_disk2_t& c = *m->disk2;
    a2e_floppy_t& f = c.floppy[0];
    EXPECT_EQ(f.qtrack, 15);  // a fresh floppy sits on track 4, phase 0 last
    EXPECT_EQ(f.stepper, 0);
    // Stepper: from quarter track 0 with phase 0 last, phase 1 moves two quarter
    // tracks in; phase 3 asks for half a track out and stays (clamped); phase-off
    // addresses change nothing.
    struct Step {
        uint8_t from, last;
        uint16_t addr;
        uint8_t to, phase;
    } steps[] = {
        {0, 0, 0xC0E3, 2, 1}, {0, 0, 0xC0E7, 0, 3}, {0, 0, 0xC0E2, 0, 0},
        {20, 2, 0xC0E1, 16, 0}, {139, 1, 0xC0E5, 139, 2}, {10, 3, 0xC0E3, 6, 1},
    };
    for (const auto& s : steps) {
        f.qtrack = s.from, f.stepper = s.last;
        a2e_disk2_access(m.get(), s.addr, 0, false);
        EXPECT_EQ(f.qtrack, s.to) << std::hex << s.addr << std::dec << " from " << int(s.from);
        EXPECT_EQ(f.stepper, s.phase) << std::hex << s.addr;
    }
    // The head keeps its place along the track when the tracks differ in length.
    f.tracks[5].bit_count = 51200, f.tracks[5].flags = 0;
    f.tracks[6].bit_count = 50000, f.tracks[6].flags = 0;
    f.qtrack = 20, f.stepper = 0, f.bit_position = 25600;
    a2e_disk2_access(m.get(), 0xC0E3, 0, false);  // phase 1: half a track in
    a2e_disk2_access(m.get(), 0xC0E5, 0, false);  // phase 2: on to track 6
    EXPECT_EQ(f.qtrack, 24);
    EXPECT_EQ(f.bit_position, 25000u);

    // Reads by Q7 and Q6: the latch, the mode byte, 0xC0, and with the motor off the
    // byte written in load mode.
    a2e_disk2_access(m.get(), 0xC0EF, 0, false);  // Q7 on
    EXPECT_EQ(a2e_disk2_access(m.get(), 0xC0EC, 0, false), 0xC0);  // Q6 off
    EXPECT_EQ(a2e_disk2_access(m.get(), 0xC0ED, 0x1B, true), 0x1B);  // Q6 on, motor off: the mode byte
    a2e_disk2_access(m.get(), 0xC0EE, 0, false);  // Q7 off
    EXPECT_EQ(a2e_disk2_access(m.get(), 0xC0ED, 0, false), 0x1B);  // sense: the mode byte
    EXPECT_EQ(c.iwm_mode, 0x1B);

    // Drive select moves the running motor to the other drive.
    a2e_disk2_access(m.get(), 0xC0E9, 0, false);  // motor on
    a2e_disk2_access(m.get(), 0xC0EB, 0, false);  // drive 2
    EXPECT_EQ(c.selected, 1);
    EXPECT_EQ(c.floppy[1].motor, 1);
    EXPECT_EQ(c.floppy[0].motor, 0);
    a2e_disk2_access(m.get(), 0xC0EA, 0, false);
    EXPECT_EQ(c.floppy[0].motor, 1);
    EXPECT_EQ(c.floppy[1].motor, 0);
}
