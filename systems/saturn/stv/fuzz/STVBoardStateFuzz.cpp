// Arbitrary bytes loaded as the board's record: a refused one leaves the latches, the
// direction and the EEPROM as they were; then the rest drives the I/O registers.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/saturn/stv/STVBoard.hpp"

#include <cstdlib>

using namespace vantile;
using namespace vantile::saturn;

namespace {

std::vector<uint8_t> save(const STVBoard& b) {
    StateWriter w;
    b.saveState(w);
    return w.data;
}

STVBoard& board() {
    static STVBoard b = [] {
        STVSet s;
        s.name = "fuzz";
        STVBoard made(s, {});
        made.ioWrite8(0x00400011, 0x0F);
        made.ioWrite8(0x00400009, 0x5A);
        made.setDefaultEEPROM(std::vector<uint8_t>(128, 0x3C));
        return made;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{save(board())}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    STVBoard& b = board();
    const auto before = save(b);
    StateReader r(data, size);
    if (!b.loadState(r)) {
        if (save(b) != before) std::abort();
        return 0;
    }
    for (auto i = static_cast<size_t>(r.position()); i + 1 < size; i += 2) {
        if (data[i] & 0x80) b.ioWrite8(0x00400000u | data[i], data[i + 1]);
        else (void)b.ioRead8(0x00400000u | data[i]);
    }
    // Back to the seed for the next input.
    StateReader back(before);
    if (!b.loadState(back)) std::abort();
    return 0;
}
