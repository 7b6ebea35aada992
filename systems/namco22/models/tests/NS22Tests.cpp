// The flat interface: creation and teardown, guarded calls keeping the fatal message,
// the sound board behind the handle, and the device block checked whole before loading.
#include "systems/namco22/models/NS22.hpp"
#include "systems/namco22/models/Sys22MCU.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vantile::namco22 {
namespace {

struct Handle {
    NS22* h;
    std::vector<uint16_t> shared = std::vector<uint16_t>(16384, 0);
    std::vector<uint8_t> rom;
    std::vector<uint8_t> dsp_rom;

    // `dsp_word`: every word of the DSPs' internal ROM.
    explicit Handle(bool super = false, uint16_t dsp_word = 0x7F80 /* NOP */) : h(ns22_create(1, super)) {
        std::ifstream in(std::string(VANTILE_SYS22_MCU_PROGRAMS) + "/keyvoice.bin", std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::vector<uint8_t> pointrom(3 * 64, 0), tilemap(0x280000, 0), textile(256, 0), sprite(1024, 0),
            gamma(768, 0x80);
        ns22_set_region(h, 0, pointrom.data(), pointrom.size());
        ns22_set_region(h, 1, tilemap.data(), tilemap.size());
        ns22_set_region(h, 2, textile.data(), textile.size());
        ns22_set_region(h, 3, sprite.data(), sprite.size());
        ns22_set_region(h, 4, gamma.data(), gamma.size());
        for (int i = 0; i < 4096; ++i) {
            dsp_rom.push_back(static_cast<uint8_t>(dsp_word >> 8));
            dsp_rom.push_back(static_cast<uint8_t>(dsp_word));
        }
        ns22_start(h, dsp_rom.data());
        std::vector<uint8_t> program(0x80000, 0);
        std::copy(rom.begin(), rom.end(), program.begin() + 0xC000);
        ns22_mcu_start(h, shared.data(), rom.data(), program.data(), program.size(), nullptr, 0, nullptr);
        ns22_reset(h);
    }
    ~Handle() { ns22_destroy(h); }
    std::vector<uint8_t> save() {
        std::vector<uint8_t> s(ns22_state_size(h));
        ns22_state_save(h, s.data());
        return s;
    }
    void lines(int n) {
        for (int i = 0; i < n; ++i) {
            ns22_run_dsps(h, 1272);
            ns22_mcu_run(h, 260);
        }
    }
};

TEST(NS22Interface, CreationEdgesAndDiagnostics) {
    ns22_destroy(nullptr);
    Handle a;
    EXPECT_EQ(ns22_error(a.h), nullptr);
    const auto before = a.save();
    const uint8_t junk[4] = {1, 2, 3, 4};
    ns22_set_region(a.h, 5, junk, sizeof junk);
    ns22_set_region(a.h, -1, junk, sizeof junk);
    EXPECT_EQ(a.save(), before);
    EXPECT_EQ(ns22_memory(a.h, 8), nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_NE(ns22_memory(a.h, i), nullptr) << i;
    EXPECT_EQ(ns22_czattr_r(a.h, 0), 0);  // Super-only registers answer 0 on System 22
    ns22_chipselect_w(a.h, 0xFFFFFFFF, 0xFFFFFFFF);
}

TEST(NS22Interface, SoundBoardBehindTheHandle) {
    Handle a;
    int frames = -1;
    ns22_mcu_enable(a.h, 1);
    a.lines(50);
    ASSERT_NE(ns22_audio(a.h, &frames), nullptr);
    EXPECT_GE(frames, 50 * 260 / 96);  // the last instruction of a line may run over
    EXPECT_LE(frames, 50 * 270 / 96);
    ns22_audio(a.h, &frames);
    EXPECT_EQ(frames, 0);
    EXPECT_GE(ns22_mcu_pc(a.h), 0xC000u);  // running the internal ROM
    a.shared[0x10] = 0x1234;
    EXPECT_EQ(ns22_mcu_read16(a.h, 0x4020), 0x1234);
    EXPECT_EQ(ns22_mcu_read16(a.h, 0xC000), a.rom[0] | a.rom[1] << 8);
    // Starting the sound board again replaces it: the new one reads the new shared RAM.
    std::vector<uint16_t> other(16384, 0x7777);
    ns22_mcu_start(a.h, other.data(), a.rom.data(), nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(ns22_mcu_read16(a.h, 0x4020), 0x7777);
    EXPECT_EQ(ns22_mcu_run(a.h, 100), 100);
}

TEST(NS22Interface, FatalDSPErrorIsKeptAndThePictureStaysOpaque) {
    Handle a(false, 0xD0F8);  // an opcode outside the DSP's tables
    ns22_dsp_control(a.h, 1);
    ns22_run_dsps(a.h, 2000);
    ASSERT_NE(ns22_error(a.h), nullptr);
    EXPECT_NE(std::string(ns22_error(a.h)).find("Should never get here"), std::string::npos);
    const uint32_t* px = ns22_render(a.h);
    ASSERT_EQ(px, ns22_native_picture(a.h));
    for (size_t i = 0; i < 640 * 480; ++i) ASSERT_EQ(px[i] >> 24, 0xFFu) << i;
    EXPECT_NE(ns22_error(a.h), nullptr);
}

// Saved states hold the device block whole, so its size per board kind is fixed; a
// block of the other kind is refused by its length alone and changes nothing.
TEST(NS22Interface, BlockSizesPerBoardKindAndTheOtherKindIsRefused) {
    struct Case {
        bool super;
        size_t size, layout1;
    };
    const Case cases[] = {{false, 1307130, 1306864}, {true, 1313298, 1313032}};
    for (const Case& c : cases) {
        Handle a(c.super), other(!c.super);
        EXPECT_EQ(ns22_state_size(a.h), c.size) << c.super;
        EXPECT_EQ(ns22_state_size_of_layout(a.h, 1), c.layout1) << c.super;
        const auto mine = a.save();
        const auto theirs = other.save();
        EXPECT_FALSE(ns22_state_load(a.h, theirs.data(), theirs.size())) << c.super;
        EXPECT_NE(std::string(ns22_state_error(a.h)).find("expected"), std::string::npos);
        EXPECT_EQ(a.save(), mine);
    }
}

TEST(NS22Interface, StateRoundTripAndWholeBlockChecks) {
    for (bool super : {false, true}) {
        Handle a(super);
        ns22_mcu_enable(a.h, 1);
        ns22_dsp_control(a.h, 1);
        a.lines(300);
        const auto s = a.save();
        EXPECT_EQ(s.size(), ns22_state_size(a.h));
        EXPECT_EQ(s, a.save());
        a.lines(300);
        const auto later = a.save();
        ASSERT_TRUE(ns22_state_load(a.h, s.data(), s.size())) << ns22_state_error(a.h);
        EXPECT_EQ(a.save(), s);
        a.lines(300);
        EXPECT_EQ(a.save(), later);

        // A block whose machine part would load but whose sound board part is bad
        // changes neither.
        auto bad = later;
        const size_t board = bad.size() - sys22_mcu::kStateSize;
        std::memset(bad.data(), 0x11, 64);                        // the machine part, edited
        bad[board + sys22_mcu::kStateSize - 8 - 4 - 96 - 4 - 2 - 8 - 4] = 99;  // a volume index
        ASSERT_TRUE(ns22_state_load(a.h, s.data(), s.size()));
        EXPECT_FALSE(ns22_state_load(a.h, bad.data(), bad.size()));
        EXPECT_NE(std::string(ns22_state_error(a.h)), "");
        EXPECT_EQ(a.save(), s);
        EXPECT_FALSE(ns22_state_load(a.h, s.data(), s.size() - 1));
        EXPECT_EQ(a.save(), s);
    }
    // The older layout is the current one without the 266 bytes of geometry registers.
    for (bool super : {false, true}) {
        Handle a(super);
        EXPECT_EQ(ns22_state_size_of_layout(a.h, 1) + 266, ns22_state_size(a.h));
        EXPECT_EQ(ns22_state_size_of_layout(a.h, 3), 0u);
        const auto s = a.save();
        EXPECT_FALSE(ns22_state_load_layout(a.h, s.data(), s.size(), 1));
        EXPECT_FALSE(ns22_state_load_layout(a.h, s.data(), s.size(), 0));
        EXPECT_NE(std::string(ns22_state_error(a.h)).find("layout"), std::string::npos);
        EXPECT_TRUE(ns22_state_load_layout(a.h, s.data(), s.size(), ns22_state_layout));
    }
    Handle plain(false), super(true);
    const auto p = plain.save();
    EXPECT_GT(super.save().size(), p.size());
    RecordProperty("machine_bytes", static_cast<int>(p.size() - sys22_mcu::kStateSize));
    EXPECT_FALSE(ns22_state_load(super.h, p.data(), p.size()));
}

// A save into a buffer that already holds one: the large items go to the caller's copy
// (where they lie in the block and their bytes), everything else is written as a save
// writes it.
TEST(NS22Interface, SaveOverGivesTheLargeItemsToTheCopy) {
    for (bool super : {false, true}) {
        Handle a(super);
        ns22_mcu_enable(a.h, 1);
        ns22_dsp_control(a.h, 1);
        a.lines(300);
        const auto whole = a.save();
        struct Given {
            std::vector<uint8_t>* block;
            std::vector<std::pair<size_t, size_t>> items;
            bool copies;
        };
        const auto copy = [](void* context, uint8_t* into, const uint8_t* from, size_t count) {
            auto& g = *static_cast<Given*>(context);
            g.items.emplace_back(static_cast<size_t>(into - g.block->data()), count);
            if (g.copies) std::memcpy(into, from, count);
        };
        std::vector<uint8_t> over(whole.size(), 0xA5);
        Given kept{&over, {}, false};
        ns22_state_save_over(a.h, over.data(), copy, &kept);
        ASSERT_FALSE(kept.items.empty());
        size_t end = 0, large = 0;
        for (const auto& [at, count] : kept.items) {
            SCOPED_TRACE(at);
            EXPECT_GE(count, ns22_state_over_whole_below);
            ASSERT_GE(at, end);  // in block order, none overlapping
            ASSERT_LE(at + count, whole.size() - sys22_mcu::kStateSize);  // the machine's items only
            EXPECT_TRUE(std::equal(whole.begin() + static_cast<long>(end), whole.begin() + static_cast<long>(at),
                                   over.begin() + static_cast<long>(end)));
            EXPECT_TRUE(std::all_of(over.begin() + static_cast<long>(at), over.begin() + static_cast<long>(at + count),
                                    [](uint8_t b) { return b == 0xA5; }));
            end = at + count;
            large += count;
        }
        EXPECT_TRUE(std::equal(whole.begin() + static_cast<long>(end), whole.end(), over.begin() + static_cast<long>(end)));
        EXPECT_GT(large, whole.size() / 2) << "the memories are most of the block";
        Given copied{&over, {}, true};
        ns22_state_save_over(a.h, over.data(), copy, &copied);
        EXPECT_EQ(copied.items, kept.items);
        EXPECT_EQ(over, whole);
        EXPECT_EQ(a.save(), whole);  // a save changes nothing
    }
}

}  // namespace
}  // namespace vantile::namco22
