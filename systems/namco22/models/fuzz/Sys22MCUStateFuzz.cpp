// The sound board's saved block from arbitrary bytes. Byte 0 picks one of three boards
// (bits 0-1: Alpine motor, Prop Cycle pedal, trackball) and the edit (bit 2 set: the
// rest is a whole block; clear: bytes 1-2 give an offset into the board's own save and
// the rest is written over it there). A refused block must leave the board as it was;
// an accepted one is run for a few lines with interrupts, volume writes and sample
// collection, after which its own save must still pass the check.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/namco22/models/Sys22MCU.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vantile::namco22;

namespace {

// A program that keys a C352 voice on a shared-RAM command and counts INT0 and INT2
// (the test program keyvoice.s, assembled for 0xC000).
const uint8_t kProgram[] = {
    0xA2, 0x7F, 0x02, 0x9A, 0xA9, 0x00, 0x00, 0x5B, 0x8D, 0x06, 0x40, 0xA9, 0x03, 0x03, 0x85, 0x7D, 0xA9, 0x03, 0x00,
    0x85, 0x7F, 0x58, 0xAD, 0x00, 0x40, 0xF0, 0xFB, 0xA9, 0xFF, 0xFF, 0x8D, 0x00, 0x20, 0x8D, 0x02, 0x20, 0xAD, 0x04,
    0x40, 0x8D, 0x04, 0x20, 0xA9, 0x00, 0x00, 0x8D, 0x08, 0x20, 0x8D, 0x0A, 0x20, 0x8D, 0x0E, 0x20, 0xA9, 0x1F, 0x00,
    0x8D, 0x0C, 0x20, 0xA9, 0x02, 0x40, 0x8D, 0x06, 0x20, 0xA9, 0xFF, 0xFF, 0x8D, 0x04, 0x24, 0xA9, 0x00, 0x00, 0x8D,
    0x00, 0x40, 0xAD, 0x06, 0x40, 0x3A, 0x8D, 0x06, 0x40, 0xA9, 0x0D, 0x60, 0x8D, 0x02, 0x40, 0x80, 0xB9, 0x48, 0xAD,
    0x10, 0x40, 0x3A, 0x8D, 0x10, 0x40, 0x68, 0x40, 0x48, 0xAD, 0x12, 0x40, 0x3A, 0x8D, 0x12, 0x40, 0x68, 0x40,
};

struct Rig {
    std::vector<uint16_t> shared = std::vector<uint16_t>(16384, 0);
    std::vector<uint8_t> program = std::vector<uint8_t>(0x10000, 0xEA);
    std::vector<uint8_t> samples = std::vector<uint8_t>(512);
    std::unique_ptr<sys22_mcu> mcu;
    std::vector<uint8_t> baseline;
    int line = 0;

    explicit Rig(int gametype) {
        std::copy(std::begin(kProgram), std::end(kProgram), program.begin() + 0xC000);
        const uint8_t vectors[] = {0x67, 0xC0, 0x00, 0x00, 0x5D, 0xC0, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0};
        std::copy(std::begin(vectors), std::end(vectors), program.begin() + 0xFFF0);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 37);
        mcu = std::make_unique<sys22_mcu>(gametype, true, shared.data(), nullptr, program.data(), program.size(),
                                          samples.data(), samples.size(), nullptr);
        mcu->enable(true);
        mcu->opt = {90, 300};
        shared[2] = 0x2345;
        shared[0] = 1;
        lines(600);
        mcu->slow_w(0x308002, 0x06);
        mcu->slow_w(0x308000, 0x11);
        lines(600);
        baseline = mcu->save_state();
    }
    void lines(int n) {
        for (int i = 0; i < n; ++i) {
            mcu->scanline(line);
            line = (line + 1) % 525;
            mcu->run(260);
        }
    }
};

Rig& rig(int which) {
    static Rig* rigs[3] = {new Rig(1), new Rig(4), new Rig(16)};
    return *rigs[which];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t m = 0; m < 3; ++m) {
            std::vector<uint8_t> whole{static_cast<uint8_t>(4 | m)};
            whole.insert(whole.end(), rig(m).baseline.begin(), rig(m).baseline.end());
            seeds.push_back(whole);
            // The fields after the processor and the C352: a small edit there.
            const size_t at = sys22_mcu::kStateSize - 200;
            std::vector<uint8_t> edit{m, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8)};
            edit.insert(edit.end(), rig(m).baseline.begin() + static_cast<long>(at),
                        rig(m).baseline.begin() + static_cast<long>(at) + 16);
            seeds.push_back(edit);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Rig& r = rig((data[0] & 3) % 3);
    sys22_mcu& m = *r.mcu;
    if (!m.load_state(r.baseline)) std::abort();
    std::vector<uint8_t> block;
    if (data[0] & 4) {
        block.assign(data + 1, data + size);
    } else {
        if (size < 3) return 0;
        block = r.baseline;
        const size_t at = (data[1] | size_t{data[2]} << 8) % (block.size() + 1);
        const size_t n = std::min(size - 3, block.size() - at);
        std::memcpy(block.data() + at, data + 3, n);
    }
    const auto before = m.save_state();
    if (!m.load_state(block)) {
        if (m.save_state() != before) std::abort();
        return 0;
    }
    r.lines(40);
    m.slow_w(0x308002, data[0]);
    m.slow_w(0x308000, size > 1 ? data[1] : 0);
    m.opt = {static_cast<uint16_t>(size * 7), static_cast<uint16_t>(size * 13)};
    r.lines(40);
    int frames = 0;
    m.audio(&frames);
    if (frames < 0 || static_cast<size_t>(frames) * 2 > sys22_mcu::kOutputFloats) std::abort();
    if (!m.check_state(m.save_state()).empty()) std::abort();
    return 0;
}
