// SCSPSound::loadState with hostile scalars: a valid section of a busy chip (the
// sound RAM and CD ring are too big for the fuzzer's inputs) whose scalar fields are
// replaced by the fuzz bytes; a chip that takes the state renders on.
#include "chips/scsp/SCSPSound.hpp"

#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::chips;

namespace {

struct Host : SCSPHost {
    bool midi = true;
    double soundLinesPerSecond() const override { return 15750; }
    void soundInterrupt() override {}
    int64_t debugFrame() const override { return 0; }
    int64_t debugLine() const override { return 0; }
    bool midiConnected() const override { return midi; }
};

struct Live {
    Host host;
    SCSPSound chip{host};
    std::vector<uint8_t> valid;
    size_t headAt = 0, tailAt = 0;
    Live() {
        chip.registerWrite16(0x400, 0x000F);
        for (int i = 0; i < 2048; ++i) chip.ramWrite16(0x1000 + 2 * i, static_cast<uint16_t>(i * 1237));
        for (int n = 0; n < 32; ++n) {
            int base = n * 32;
            chip.registerWrite16(base + 2, 0x1000);
            chip.registerWrite16(base + 6, 2000);
            chip.registerWrite16(base + 8, static_cast<uint16_t>(0x0800 | n));
            chip.registerWrite16(base + 14, static_cast<uint16_t>(n * 0x0421));
            chip.registerWrite16(base + 16, static_cast<uint16_t>(n * 0x0100));
            chip.registerWrite16(base + 18, static_cast<uint16_t>(0x6000 | (n & 3) << 8 | 0x60 | (n & 3) << 3 | 3));
            chip.registerWrite16(base + 20, static_cast<uint16_t>(n << 3 | 3));
            chip.registerWrite16(base + 22, 0xE0E0);
            chip.registerWrite16(base, static_cast<uint16_t>(0x1820 | ((n % 3) << 7)));
        }
        for (int i = 0; i < 512; ++i) chip.registerWrite16(0x800 + 2 * i, static_cast<uint16_t>(i * 2654435761u >> 7));
        chip.registerWrite16(0xBF0, 0x1234);
        chip.registerWrite16(0x418, 0x0200);
        chip.registerWrite16(0x41E, 0x01F8);
        std::vector<uint8_t> sector(2352, 0x35);
        chip.pushCDAudio(sector.data());
        for (int i = 0; i < 40; ++i) chip.runLine(i);
        StateWriter w;
        chip.saveState(w);
        valid = w.data;
        // the scalars between the sound RAM and the CD ring, and everything after it
        headAt = 524288;
        tailAt = headAt + static_cast<size_t>(SoundCPU::stateSize) + 1 + 8 + 8 + 4 + 176400;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Live live;
    // Kept from input to input: a fresh copy of the whole state is a new mapping under
    // the sanitizers whose every page faults in.
    static std::vector<uint8_t> blob;
    blob.assign(live.valid.begin(), live.valid.end());
    size_t headLen = live.tailAt - live.headAt - 176400 + 4;  // up to the ring's count
    size_t n = std::min(size, headLen);
    std::memcpy(blob.data() + live.headAt, data, n);
    if (size > n) {
        size_t rest = std::min(size - n, blob.size() - live.tailAt);
        std::memcpy(blob.data() + live.tailAt, data + n, rest);
    }
    if (size > 0 && (data[0] & 0x80)) blob.resize(blob.size() - (data[size - 1] % 64));  // some cut short
    StateReader r(blob);
    live.chip.loadState(r);
    if (r.ok()) {
        for (int i = 0; i < 4; ++i) live.chip.runLine(i);
        live.chip.takeSamples([](float, float) {});
    }
    return 0;
}
