// copfm_opm_load with hostile blobs: the input, padded or cut to the state size, or
// patched into a valid mid-note state at an offset it chooses; a loaded chip plays on.
#include "chips/fm/copfm.h"

#include <cstring>
#include <vector>

namespace {

// Builds the valid state once: eight keyed channels with noise and LFO registers written, run for
// 500 samples so that the saved fields are in mid-course.
struct Live {
    copfm_opm* chip = copfm_opm_create();
    std::vector<uint8_t> valid;
    Live() {
        for (int c = 0; c < 8; ++c) {
            copfm_opm_write(chip, static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(0xC0 | c | (c << 3)));
            copfm_opm_write(chip, static_cast<uint8_t>(0x28 + c), static_cast<uint8_t>(0x20 + 9 * c));
            // 0x78 sets the four operator bits and the low three bits pick the channel.
            copfm_opm_write(chip, 0x08, static_cast<uint8_t>(0x78 | c));
        }
        for (int o = 0; o < 32; ++o) copfm_opm_write(chip, static_cast<uint8_t>(0x80 + o), 0x1A);
        copfm_opm_write(chip, 0x0F, 0x85);
        copfm_opm_write(chip, 0x18, 0xF0);
        copfm_opm_write(chip, 0x19, 0xFF);
        for (int i = 0; i < 500; ++i) {
            int32_t l, r;
            copfm_opm_generate(chip, &l, &r);
        }
        // The first call, with no buffer, only returns the size.
        valid.resize(copfm_opm_save(chip, nullptr, 0));
        copfm_opm_save(chip, valid.data(), valid.size());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Live live;
    // A fresh copy for each input, so patches do not pile up.
    std::vector<uint8_t> blob = live.valid;
    if (size >= 2 && (data[0] & 1)) {
        // Bytes 0x91 and 0x02 give 0x291 = 657, which wraps to offset 9 in a 648-byte state.
        size_t offset = (data[0] | (static_cast<size_t>(data[1]) << 8)) % blob.size();
        // Stops the patch at the end of the blob.
        size_t n = std::min(size - 2, blob.size() - offset);
        std::memcpy(blob.data() + offset, data + 2, n);
    } else {
        std::fill(blob.begin(), blob.end(), 0);
        std::memcpy(blob.data(), data, std::min(size, blob.size()));
    }
    // The chip is shared by all inputs, so an accepted state carries over to the next one.
    if (copfm_opm_load(live.chip, blob.data(), blob.size())) {
        for (int i = 0; i < 64; ++i) {
            int32_t l, r;
            copfm_opm_generate(live.chip, &l, &r);
        }
    }
    return 0;
}
