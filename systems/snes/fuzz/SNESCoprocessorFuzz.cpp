// Save states and battery files of coprocessor cartridges: the first byte picks the chip,
// the second whether the rest patches the tail of a real state (where the chips keep
// their fields) or is a battery image with clock bytes, and whether a frame runs after
// it (bit 1: a frame under the sanitizers costs as much as many loads, so the fuzzer
// chooses which inputs pay for it; the fourth byte's bits 1-5 how far, 1 to 31 lines
// or 31 for a whole frame, so most pay for a few lines). An accepted state must keep the machine runnable; a
// refused one must leave it as it was. The edited state and the check's save go into
// buffers kept from input to input: a fresh allocation of a whole state is a new mapping
// whose every page faults in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "systems/snes/SNESCore.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

using namespace vantile;
using namespace vantile::snes;

namespace {

struct Kind {
    uint8_t chipset, ramCode, mapByte, subtype;
    bool hiROM = false;
    bool sa1 = false;
};

// A loop that touches the chip's ports so states are taken mid-work.
const std::vector<uint8_t> program = {
    0xE6, 0x10, 0xA5, 0x10, 0x8D, 0xF6, 0x7F, 0x8D, 0xF1, 0x7F, 0xA9, 0x0D, 0x8D, 0x01,
    0x28, 0xAD, 0x00, 0x28, 0x85, 0x11, 0x80, 0xEA,
};

// SA-1: the S-CPU releases the SA-1 at $8040 and keeps reading I-RAM and BW-RAM while the
// SA-1 counts in both and multiplies.
const std::vector<uint8_t> sa1Program = {
    0xA9, 0x40, 0x8D, 0x03, 0x22, 0xA9, 0x80, 0x8D, 0x04, 0x22, 0x9C, 0x00, 0x22,
    0xAD, 0x00, 0x30, 0xAD, 0x00, 0x60, 0x80, 0xF8,
};
const std::vector<uint8_t> sa1Code = {
    0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0x8D, 0x27, 0x22, 0xEE, 0x00, 0x30, 0xAD, 0x00, 0x30, 0x8D, 0x51,
    0x22, 0x8D, 0x53, 0x22, 0x9C, 0x54, 0x22, 0xEE, 0x00, 0x60, 0x80, 0xEC,
};

const Kind kinds[] = {
    {0x25, 3, 0x20, 0},  // OBC1
    {0x55, 1, 0x20, 0},  // S-RTC
    {0x45, 1, 0x22, 0},  // S-DD1 with 2 KiB RAM
    {0xF6, 0, 0x20, 1},  // ST010
    {0x03, 0, 0x20, 0},  // DSP-1 (LoROM, 32 KiB: ports at $30-$3F:8000)
    {0xF9, 3, 0x3A, 0, true},  // SPC7110 with the Epson clock
    {0xF3, 0, 0x20, 0x10},     // Cx4
    {0x15, 1, 0x20, 0},        // Super FX with 2 KiB RAM
    {0x35, 1, 0x23, 0, false, true},  // SA-1 with 2 KiB BW-RAM
};
constexpr size_t kindCount = sizeof kinds / sizeof kinds[0];

struct Fixture {
    std::unique_ptr<SNESCore> core;
    std::vector<uint8_t> good;
    std::vector<uint8_t> state;  // `good` but for the tail the last input edited
};

Fixture& fixture(size_t k) {
    static Fixture all[kindCount];
    Fixture& f = all[k];
    if (!f.core) {
        testing::HeaderFields s;
        s.chipset = kinds[k].chipset;
        s.ramCode = kinds[k].ramCode;
        s.mapByte = kinds[k].mapByte;
        s.subtype = kinds[k].subtype;
        std::vector<uint8_t> image;
        if (kinds[k].hiROM) {
            image.assign(0x200000, 0);
            for (size_t i = 0x100000; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
            testing::writeHeader(image, 0xFFC0, s);
            std::copy(program.begin(), program.end(), image.begin() + 0x8000);
        } else if (kinds[k].sa1) {
            image = testing::loROM(s);
            std::copy(sa1Program.begin(), sa1Program.end(), image.begin());
            std::copy(sa1Code.begin(), sa1Code.end(), image.begin() + 0x40);
        } else {
            image = testing::loROM(s);
            std::copy(program.begin(), program.end(), image.begin());
        }
        f.core = std::make_unique<SNESCore>(image, "fuzz.sfc");
        for (int i = 0; i < 3; ++i) f.core->runFrame();
        f.good = *f.core->saveState();
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Fixture& f = fixture(data[0] % kindCount);
    SNESCore& core = *f.core;
    const bool frame = data[1] & 2;
    const auto run = [&] {
        const int lines = data[3] >> 1 & 31;
        if (lines == 31) core.runFrame();
        else core.runLines(lines + 1);
    };
    if (data[1] & 1) {
        std::vector<uint8_t> battery(data + 2, data + size);
        core.setBatteryRAM(battery);
        if (frame) run();
        if (!core.loadState(f.good)) std::abort();
        return 0;
    }
    // Inputs edit (or cut) only the tail of the chip's state: only that is put back, not
    // the whole state of megabytes (copied with memcpy: a range assign is a memmove, byte
    // by byte under the sanitizers).
    std::vector<uint8_t>& state = f.state;
    const size_t tail = std::min<size_t>(f.good.size(), kinds[data[0] % kindCount].sa1 ? 512 : 256);
    const size_t from = state.empty() ? 0 : f.good.size() - tail;  // a cut state is never shorter
    state.resize(f.good.size());
    std::memcpy(state.data() + from, f.good.data() + from, state.size() - from);
    const size_t at = state.size() - tail + data[2] % tail;
    const size_t n = std::min(size - 4, state.size() - at);
    std::memcpy(state.data() + at, data + 4, n);
    if (data[3] & 1) state.resize(at + n);
    if (core.loadState(state)) {
        if (frame) run();
        if (!core.loadState(f.good)) std::abort();
    } else if (!core.stateEquals(f.good)) {
        std::abort();  // a refused state changed the machine
    }
    return 0;
}
