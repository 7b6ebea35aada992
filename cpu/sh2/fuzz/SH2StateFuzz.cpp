// Damaged SH-2 records on the Saturn test bus: the processor's record and the cache's,
// each taken from a processor running a mixed program, with the input's edits applied
// (byte 0 picks the records, then pairs of a 16-bit offset and a byte). A refused record
// must leave the processor as it was; an accepted one must run a bounded slice.
#include "cpu/sh2/SH2OnChip.hpp"
#include "cpu/sh2/tests/Rig.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vantile;
using namespace vantile::sh2;
using namespace vantile::sh2::test;

template class vantile::sh2::BasicSH2<SaturnTestBus>;

namespace {

struct Saved {
    std::vector<uint8_t> processor, cache;
};

const Saved& saved() {
    static const Saved s = [] {
        Rig rig(mixedProgram);
        rig.cpu->write8(0xFFFFFE92, Cache::CE);
        rig.cpu->run(5000);
        Saved out;
        out.processor = rig.record();
        StateWriter w;
        rig.bus->cache.saveState(w);
        out.cache = w.data;
        return out;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Saved s = saved();
    std::vector<uint8_t>& target = (data[0] & 1) ? s.cache : s.processor;
    for (size_t i = 1; i + 3 <= size; i += 3) {
        size_t at = size_t(data[i] | data[i + 1] << 8) % target.size();
        target[at] = data[i + 2];
    }
    if (data[0] & 2) target.resize(target.size() - data[0] % 7);

    Rig rig;
    std::vector<uint8_t> before = rig.record();
    StateWriter cacheBefore;
    rig.bus->cache.saveState(cacheBefore);
    StateReader r(s.processor);
    rig.cpu->loadState(r);
    if (!r.ok()) {
        if (rig.record() != before) __builtin_trap();
        return 0;
    }
    StateReader rc(s.cache);
    rig.bus->cache.loadState(rc);
    if (!rc.ok()) {
        StateWriter w;
        rig.bus->cache.saveState(w);
        if (w.data != cacheBefore.data) __builtin_trap();
    }
    for (int i = 0; i < 20; ++i) rig.cpu->run(100);
    return 0;
}
