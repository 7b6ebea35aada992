// The Disk II card as a slot driver: its commands, its motor-off timer, and a card of
// its own in another slot.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "CardSupport.hpp"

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
        {"a missing file", A2E_DISK2_CMD_LOAD, "/nonexistent/x.dsk", -1, "_a2e_disk2_command: /nonexistent/x.dsk: Failed to open\n"},
        {"an unknown command", 99, nullptr, -1, ""},
    };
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
    // A protected drive keeps its protection through a new disk; the image file's
    // read-only bit is the file's own.
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_PROTECT + 1, &on), 0);
    EXPECT_EQ(command(m.get(), A2E_DISK2_CMD_LOAD + 1, demo.c_str()), 0);
    EXPECT_EQ(c.floppy[1].write_protect, 1);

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
    const Bytes after = readFile(path);
    const size_t at = 9 * 4096 + size_t(a2e_dos_order[4]) * 256;
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], i >= at && i < at + 256 ? sector[i - at] : demo[i]) << i;
}

TEST(Apple2DiskII, ASecondCardHasItsOwnDrivesAndTimers) {
    TempFolder dir;
    const std::string path = writeImage(dir, "demo.dsk", demoDisk());
    auto m = diskMachine();
    std::string out = captured([&] { ASSERT_EQ(a2e_slot_drv_register(m.get(), 5, "disk2"), 0); });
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
