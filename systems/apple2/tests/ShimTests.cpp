// The flat interface: numbers outside their ranges are ignored or refused, peeks never
// touch a soft switch, and a machine stopped by a trap runs its next frame.
#include <gtest/gtest.h>

#include "Apple2TestSupport.hpp"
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
