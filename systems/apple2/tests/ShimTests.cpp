// The flat interface: numbers outside their ranges are ignored or refused, peeks never
// touch a soft switch, and a machine stopped by a trap runs its next frame; slots filled
// through it, and preparing.
#include <gtest/gtest.h>

#include <cstring>

#include "CardSupport.hpp"
#include "emukit/testing/ScopedEnv.hpp"
#include "systems/apple2/core/a2e_shim.hpp"

using namespace vantile::apple2;
using namespace vantile::apple2::test;

TEST(Apple2Shim, RangesPeeksAndTraps) {
    const auto fw = standIns();
    a2e_t* h = a2e_shim_create(fw.rom.data(), fw.video.data(), fw.p5.data());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(a2e_shim_peek(h, 0xC030), 0);
    EXPECT_EQ(h->click_count, 0u);
    EXPECT_EQ(a2e_shim_peek(h, 0xC600), fw.p5[0]);
    const uint8_t before = h->sw[0x64];
    a2e_shim_set_button(h, 3, 1);
    EXPECT_EQ(h->sw[0x64], before);
    a2e_shim_set_button(h, 0, 1);
    EXPECT_EQ(h->sw[0x61], 0x80);
    EXPECT_EQ(a2e_shim_disk_seed(h, 5, 0), 0u);
    EXPECT_EQ(a2e_shim_disk_flush(h, 6, 1, 0), -1);
    EXPECT_EQ(a2e_shim_load_disk(h, 6, 0, "/nonexistent/disk.dsk"), -1);
    EXPECT_EQ(a2e_shim_load_disk(h, 6, 2, "/nonexistent/disk.dsk"), -1);
    a2e_shim_run_frame(h);
    const uint64_t* clicks = nullptr;
    a2e_shim_speaker_clear(h);
    EXPECT_EQ(a2e_shim_speaker_clicks(h, &clicks), 0u);
    // A trap with no handler stops the machine; the next frame runs in full.
    h->main[0x300] = 0xEB, h->main[0x301] = 0xFB, h->main[0x302] = 0x01, h->main[0x303] = 0x80, h->main[0x304] = 0xFE;
    h->cpu.pc = 0x0300;
    a2e_shim_run_frame(h);
    EXPECT_NEAR(double(a2e_shim_run_frame(h)), 17030.0, 8.0);
    EXPECT_EQ(a2e_shim_pc(h), 0x0303);
    uint64_t size = 0;
    uint8_t* state = a2e_shim_state_save(h, &size);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(a2e_shim_state_load(h, state, size), 0);
    EXPECT_EQ(a2e_shim_state_load(h, state, size - 1), -1);
    a2e_shim_state_free(state);
    a2e_shim_destroy(h);
}

TEST(Apple2Shim, SlotsRegisteredThroughTheShim) {
    const auto fw = standIns();
    a2e_t* h = a2e_shim_create(fw.rom.data(), fw.video.data(), fw.p5.data());
    ASSERT_NE(h, nullptr);
    for (const auto& s : h->slot) EXPECT_EQ(s.driver, nullptr);  // made without a card
    // Refusals leave the slots as they were, each with the registry's line.
    const struct {
        int slot;
        const char* driver;
        const char* line;
    } refused[] = {
        {0, "disk2", "a2e_slot_drv_register invalid slot id 0\n"},
        {8, "disk2", "a2e_slot_drv_register invalid slot id 8\n"},
        {5, "floppy", "a2e_slot_drv_register driver floppy not found\n"},
        {5, nullptr, "a2e_slot_drv_register invalid args\n"},
    };
    for (const auto& c : refused) {
        int result = 0;
        EXPECT_EQ(captured([&] { result = a2e_shim_slot_register(h, c.slot, c.driver); }), c.line);
        EXPECT_EQ(result, -1) << c.line;
    }
    for (const auto& s : h->slot) EXPECT_EQ(s.driver, nullptr);

    // A Disk II in slot 5 (not the first card the machine has) answers for its own slot.
    TempFolder dir;
    const std::string path = dir.write("Game.dsk", demoDisk());
    EXPECT_EQ(a2e_shim_load_disk(h, 5, 1, path.c_str()), -1);  // no card yet
    captured([&] {
        EXPECT_EQ(a2e_shim_slot_register(h, 6, "disk2"), 0);
        EXPECT_EQ(a2e_shim_slot_register(h, 5, "disk2"), 0);
    });
    EXPECT_EQ(captured([&] { EXPECT_EQ(a2e_shim_slot_register(h, 5, "disk2"), -1); }),
              "a2e_slot_drv_register slot 5 already has a driver (disk2)\n");
    captured([&] {
        EXPECT_EQ(a2e_shim_load_disk(h, 5, 2, path.c_str()), -1);  // the card has two drives
        EXPECT_EQ(a2e_shim_load_disk(h, 5, 1, (dir.path + "/none.dsk").c_str()), -1);
        EXPECT_EQ(a2e_shim_load_disk(h, 5, 1, path.c_str()), 0);
    });
    ASSERT_EQ(h->slot[4].driver->name, std::string("disk2"));
    auto& card = *static_cast<a2e_disk2_t*>(h->slot[4].card.get());
    EXPECT_EQ(card.path[1], path);
    EXPECT_EQ(h->disk2->path[1], "");  // slot 6's card has no disk
    // Its floppy's changes show, and go back into its file, through slot 5 only.
    uint8_t sector[256];
    for (int i = 0; i < 256; ++i) sector[i] = uint8_t(i * 7);
    writeSector(card.floppy[1], 17, 4, sector);
    EXPECT_EQ(a2e_shim_disk_dirty(h, 5, 1), 1);
    EXPECT_EQ(a2e_shim_disk_dirty(h, 6, 1), 0);
    EXPECT_EQ(a2e_shim_disk_seed(h, 5, 1), card.floppy[1].seed_dirty);
    EXPECT_EQ(a2e_shim_disk_flush(h, 6, 1, 0), -1);  // slot 6's drive has no file
    captured([&] { EXPECT_EQ(a2e_shim_disk_flush(h, 5, 1, 0), 0); });
    EXPECT_EQ(a2e_shim_disk_dirty(h, 5, 1), 0);
    const auto file = readFile(path);
    ASSERT_EQ(file.size(), A2E_DSK_SIZE);
    EXPECT_EQ(std::memcmp(&file[17 * 4096 + a2e_dos_order[4] * 256], sector, 256), 0);
    a2e_shim_destroy(h);
    a2e_shim_destroy(nullptr);
}

namespace {

struct DriverCalls {
    int started = 0, disposed = 0;
};

}  // namespace

TEST(Apple2Shim, PrepareProbesEveryDriverThenStartsTheSink) {
    const auto fw = standIns();
    a2e_t* h = a2e_shim_create(fw.rom.data(), fw.video.data(), fw.p5.data());
    ASSERT_NE(h, nullptr);
    DriverCalls calls;
    const a2e_audio_driver_t driver{[](a2e_t*, void* p) { ++static_cast<DriverCalls*>(p)->started; },
                                    [](a2e_t*, void* p) { ++static_cast<DriverCalls*>(p)->disposed; }, &calls};
    h->audio.driver = &driver;
    std::string listing;
    for (const a2e_slot_driver_t* d = a2e_slot_drivers()->head; d; d = d->next)
        listing += std::string("a2e_prepare driver: ") + d->name + "\n";
    // Flags 0, the core's: every driver listed (when the switch asks), no probe installs anything.
    {
        vantile::test::ScopedEnv list("APPLE2_START_LOG", "1");
        EXPECT_EQ(captured([&] { a2e_shim_prepare(h, 0); }), listing);
    }
    EXPECT_EQ(calls.started, 1);
    EXPECT_EQ(h->nsc.installed, 0);
    EXPECT_EQ(h->titan, 0);
    EXPECT_EQ(calls.disposed, 0);
    a2e_shim_destroy(h);
    EXPECT_EQ(calls.disposed, 1);
}
