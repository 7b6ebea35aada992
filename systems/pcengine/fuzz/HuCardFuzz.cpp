// HuCard preparation and board choice: the input becomes a card image of a size the
// first bytes choose (around the 8 KiB, 384 KiB, 2.5 MiB and 4 MiB limits, with and
// without a 512-byte header), filled with the input repeated. A refused image must be
// an EmulatorError; an accepted one must, where byte 1's bit 3 asks for it, run: bits
// 4-7 choose 1 to 16 lines, or, with byte 1 0xF8 or 0xFC and byte 0's top three bits
// 010, a whole frame (a frame under the sanitizers costs as much as many card checks, so
// the fuzzer chooses which inputs pay for it and how much, most pay for a few lines, and
// its favourite bytes 0xFF and 0x00 pick slices; short ones, as campaigns come to keep
// mostly running cards); a slice may stop inside a block move (PCEMachine::runFor),
// whose random 16-bit length would otherwise run for frames however short the slice,
// and the next card's power on drops it. One core per console takes card after card: a
// new core per input spends most of its time building and clearing megabytes of
// buffers.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pcengine/PCECore.hpp"

using namespace vantile;
using namespace vantile::pce;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef VANTILE_PCE_DEMO
    // The demo card whole (its size is one of the bases), not run and run for 4 lines.
    testing::writeFuzzSeeds([] {
        std::ifstream in(VANTILE_PCE_DEMO, std::ios::binary);
        std::vector<uint8_t> card{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::vector<uint8_t>> seeds;
        const uint8_t base = card.size() == 0x2000 ? 0 : card.size() == 0x4000 ? 1 : 3;
        for (uint8_t run : {uint8_t(0), uint8_t(8 | 0x30)}) {
            std::vector<uint8_t> seed{base, run};
            seed.insert(seed.end(), card.begin(), card.end());
            seeds.push_back(std::move(seed));
        }
        return seeds;
    });
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const size_t bases[] = {0x2000, 0x4000, 0x60000, 0x80000, 0x100000, 0x280000, 0x400000, 0x1FFF};
    size_t length = bases[data[0] & 7];
    if (data[0] & 8) length += 512;
    if (data[0] & 16) length += 8192;
    const char* names[] = {"game.pce", "Populous.pce", "game.sgx", "x"};
    // The input repeated, by doubling copies rather than byte by byte, into the storage of
    // an earlier card of this size (a fresh one of megabytes is a new mapping whose pages
    // all fault in): every byte is written below. The cards the cores give back are kept
    // here by size, one of each of the few sizes, where the shared spares keep only a
    // few and lose the rest as inputs go from size to size.
    static std::map<size_t, std::vector<uint8_t>> kept;
    std::vector<uint8_t> image;
    if (auto found = kept.find(length); found != kept.end()) {
        image = std::move(found->second);
        kept.erase(found);
    } else {
        image = SpareBuffers<uint8_t>::shared().take(length);
    }
    image.resize(length);
    const size_t first = std::min(length, size - 2);
    std::memcpy(image.data(), data + 2, first);
    for (size_t filled = first; filled < length;) {
        const size_t n = std::min(filled, length - filled);
        std::memcpy(image.data() + filled, image.data(), n);
        filled += n;
    }
    static std::array<std::unique_ptr<PCECore>, 2> cores;
    static std::array<size_t, 2> held{};  // the storage size of the card each core holds
    const bool superGrafx = data[1] & 4;
    auto& core = cores[superGrafx];
    if (!core) core = std::make_unique<PCECore>(std::vector<uint8_t>(0x2000, 0), "blank.pce", superGrafx);
    try {
        // Moved in: a second copy of a card of megabytes costs more than the checks.
        core->loadCard(std::move(image), names[data[1] & 3]);
        // The card taken out, given to the shared spares, kept here.
        if (auto out = SpareBuffers<uint8_t>::shared().take(held[superGrafx]); out.capacity())
            kept[held[superGrafx]] = std::move(out);
        held[superGrafx] = length;
        if (data[1] & 8) {
            const int slices = data[1] >> 4;
            if ((data[1] & 0xFB) == 0xF8 && (data[0] & 0xE0) == 0x40) core->runFrame();
            else core->runFor((slices + 1) * PCEVideo::lineClocks, /*stopInsideMoves*/ true);
        }
        (void)core->batteryRAM();
    } catch (const EmulatorError&) {
        // A refused card's storage, given to the shared spares, kept here too.
        if (auto refused = SpareBuffers<uint8_t>::shared().take(length); refused.capacity())
            kept[length] = std::move(refused);
    }
    return 0;
}
