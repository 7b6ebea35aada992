// Hostile tape files: construction answers deck or no deck, and a deck built on them
// plays, decodes its header and takes states without leaving its pulse list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/commodore/common/Datassette.hpp"

using namespace vantile;
using namespace vantile::cbm;

// Seeds: a small TAP image with a leader and a WAV recording of a square wave.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<uint8_t> tap = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 300; ++i) tap.push_back(0x30);
        for (int i = 0; i < 200; ++i) tap.push_back(i % 3 == 0 ? 0x56 : (i % 2 ? 0x42 : 0x30));
        tap.insert(tap.end(), {0x00, 0x10, 0x20, 0x00});
        std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                    1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0,
                                    'd', 'a', 't', 'a', 0xA0, 0x0F, 0, 0};
        for (int i = 0; i < 4000; ++i) wav.push_back((i / 20) % 2 ? 40 : 216);
        return std::vector<std::vector<uint8_t>>{tap, wav};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    auto deck = Datassette::make(file, 985248.0);
    if (!deck) return 0;
    (void)deck->firstHeader();
    deck->motor = deck->playing = true;
    // Cycles counted at once between the tape's events (the same as one by one, checked
    // by the deck's tests): a cycle at a time under the sanitizers was most of an input.
    deck->clock(20000);
    // The file's tail doubles as a state for this deck.
    StateReader r(file.subspan(size > 27 ? size - 27 : 0));
    deck->load(r);
    deck->clock(20000);
    return 0;
}
