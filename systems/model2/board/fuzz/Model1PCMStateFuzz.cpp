// The MultiPCM's state record and register writes: any bytes either load or are refused
// leaving the chip exactly as it was; a loaded record saves again into the same bytes;
// then the rest of the input drives the registers and the voices play on fuzzed sample
// ROM bytes, every output sample in range.
//   byte 0-1  length n of the state record (little-endian)
//   n bytes   the record
//   rest      pairs of (register, value) writes, which also form the sample ROM
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/board/Model1PCM.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vantile;
using namespace vantile::model2;

namespace {

std::vector<uint8_t> save(const Model1PCM& pcm) {
    StateWriter w;
    pcm.saveState(w);
    return w.data;
}

// A chip with a few voices going: sample 0 an 8-bit loop, sample 1 a 12-bit one.
const int bank0 = 0;
const std::vector<uint8_t> noROM;

Model1PCM busy(const std::vector<uint8_t>& rom) {
    Model1PCM pcm(10'000'000.0, Model1PCM::SampleROM{&rom, &bank0});
    for (int slot : {0, 5, 13, 27}) {
        pcm.write(1, static_cast<uint8_t>(slot / 7 * 8 + slot % 7));
        const uint8_t regs[8] = {0x30, static_cast<uint8_t>(slot & 1), 0x84, 0x17, 0x80, 0x22, 0x1B, 0x03};
        for (int reg : {0, 2, 1, 3, 5, 6, 7, 4}) {
            pcm.write(2, static_cast<uint8_t>(reg));
            pcm.write(0, regs[reg]);
        }
    }
    for (int i = 0; i < 64; ++i) pcm.generate();
    return pcm;
}

const std::vector<uint8_t> seedROM = [] {
    std::vector<uint8_t> rom(256);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 29 + 3);
    return rom;
}();

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        const auto state = save(busy(seedROM));
        std::vector<uint8_t> seed = {static_cast<uint8_t>(state.size()), static_cast<uint8_t>(state.size() >> 8)};
        seed.insert(seed.end(), state.begin(), state.end());
        seed.insert(seed.end(), seedROM.begin(), seedROM.end());
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t n = std::min<size_t>(size - 2, data[0] | size_t{data[1]} << 8);
    const std::vector<uint8_t> rom(data + 2 + n, data + size);
    Model1PCM pcm = busy(rom);
    const auto before = save(pcm);
    StateReader r(data + 2, n);
    if (!pcm.loadState(r)) {
        if (save(pcm) != before) std::abort();
    } else {
        const auto loaded = save(pcm);
        Model1PCM again(10'000'000.0, Model1PCM::SampleROM{&noROM, &bank0});
        StateReader r2(loaded);
        if (!again.loadState(r2) || save(again) != loaded) std::abort();
    }
    for (size_t i = 0; i + 1 < rom.size(); i += 2) {
        pcm.write(rom[i] & 3, rom[i + 1]);
        if ((i & 15) == 0) pcm.generate();
    }
    for (int i = 0; i < 256; ++i) {
        const auto [l, rt] = pcm.generate();
        if (!(l >= -1.f && l < 1.f && rt >= -1.f && rt < 1.f)) std::abort();
    }
    return 0;
}
