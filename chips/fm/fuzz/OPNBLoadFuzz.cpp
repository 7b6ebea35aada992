// copfm_opnb_load with hostile blobs: padded or cut to the state size, or patched into
// a valid state with FM, ADPCM-A/-B, SSG and timers running; a loaded chip plays on.
#include "chips/fm/copfm.h"

#include <cstring>
#include <vector>

namespace {

// Selects the register, then writes its value. Registers from 0x100 go through ports 2 and 3, and
// the cast drops the bank bit: 0x190 sends 0x90 to port 2.
void put(copfm_opnb* h, uint32_t reg, uint8_t data) {
    copfm_opnb_write(h, reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
    copfm_opnb_write(h, reg >= 0x100 ? 3 : 1, data);
}

struct Live {
    copfm_opnb* chip = copfm_opnb_create();
    // The chip reads these bytes in place, so the vector must live unchanged as long as the chip
    // uses it.
    std::vector<uint8_t> rom = std::vector<uint8_t>(1 << 16);
    std::vector<uint8_t> valid;
    Live() {
        uint32_t seed = 1;
        // The fixed seed gives the same memory in every process; the first byte is 0xC6. Unsigned
        // overflow wraps by definition.
        for (auto& b : rom) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        // The regions overlap: region 0 sees the first 32768 bytes, region 1 all 65536.
        copfm_opnb_set_rom(chip, 0, rom.data(), rom.size() / 2);
        copfm_opnb_set_rom(chip, 1, rom.data(), rom.size());
        put(chip, 0x22, 0x0C);
        for (int c : {1, 2}) {
            put(chip, 0xB0 + c, 0x3D);
            put(chip, 0x190 + c, 0x0C);
            // The high frequency byte goes first, because the OPN latches it until the low byte is
            // written.
            put(chip, 0xA4 + c, 0x23);
            put(chip, 0xA0 + c, 0x55);
            put(chip, 0x50 + c, 0x12);
        }
        put(chip, 0x28, 0xF1);
        put(chip, 0x28, 0xF6);
        put(chip, 0x101, 0x3F);
        put(chip, 0x110, 0x02);
        put(chip, 0x120, 0x08);
        // Key-on comes after the level and address registers it depends on.
        put(chip, 0x100, 0x01);
        put(chip, 0x11, 0xC0);
        put(chip, 0x14, 0x20);
        put(chip, 0x1A, 0x90);
        put(chip, 0x1B, 0x80);
        put(chip, 0x10, 0x90);
        put(chip, 0x08, 0x1F);
        put(chip, 0x0D, 0x0A);
        put(chip, 0x24, 0xF8);
        put(chip, 0x26, 0xF0);
        // Starts the timers once their periods in 0x24 to 0x26 are set.
        put(chip, 0x27, 0x0F);
        for (int i = 0; i < 500; ++i) {
            int32_t l, r, s;
            copfm_opnb_generate(chip, &l, &r, &s);
            copfm_opnb_clock_timers(chip, 144);
        }
        valid.resize(copfm_opnb_save(chip, nullptr, 0));
        copfm_opnb_save(chip, valid.data(), valid.size());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Live live;
    std::vector<uint8_t> blob = live.valid;
    if (size >= 2 && (data[0] & 1)) {
        // Bytes 0x81 and 0x04 give 0x481 = 1153, which wraps to offset 11 in a 1142-byte state.
        size_t offset = (data[0] | (static_cast<size_t>(data[1]) << 8)) % blob.size();
        size_t n = std::min(size - 2, blob.size() - offset);
        std::memcpy(blob.data() + offset, data + 2, n);
    } else {
        std::fill(blob.begin(), blob.end(), 0);
        std::memcpy(blob.data(), data, std::min(size, blob.size()));
    }
    if (copfm_opnb_load(live.chip, blob.data(), blob.size())) {
        for (int i = 0; i < 64; ++i) {
            int32_t l, r, s;
            copfm_opnb_generate(live.chip, &l, &r, &s);
            // 9216 cycles per sample, 64 times the normal pace, so that loaded counters expire
            // sooner.
            copfm_opnb_clock_timers(live.chip, 144 * 64);
            // The result is dropped; the call is there to run the calculation on loaded counters.
            copfm_opnb_next_timer(live.chip);
        }
    }
    return 0;
}
