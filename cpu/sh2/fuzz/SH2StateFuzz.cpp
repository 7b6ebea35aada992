// Damaged SH-2 records on the Saturn test bus: the processor's record in either layout
// (the Saturn's and the 32X's) and the cache's, each taken from a processor running a
// mixed program, with the input's edits applied (byte 0 picks the records and the
// layout, then pairs of a 16-bit offset and a byte). A refused record must leave the
// processor as it was; an accepted one must run a bounded slice.
#include "cpu/sh2/SH2OnChip.hpp"
#include "cpu/sh2/tests/Rig.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace vantile;
using namespace vantile::sh2;
using namespace vantile::sh2::test;

template class vantile::sh2::BasicSH2<SaturnTestBus>;
template class vantile::sh2::BasicSH2<MarsLayoutTestBus>;

namespace {

struct Saved {
    std::vector<uint8_t> processor, cache;
};

template <class Bus>
const Saved& saved() {
    static const Saved s = [] {
        BasicRig<Bus> rig(mixedProgram);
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

std::vector<uint8_t> cacheRecord(const Cache& c) {
    StateWriter w;
    c.saveState(w);
    return w.data;
}

// A rig as a new one is, without its bus's megabytes allocated again for each input (a
// fresh mapping under AddressSanitizer whose every page faults in): the bus is copied
// over from one never used, memories included, and the processor is new.
template <class Bus>
BasicRig<Bus>& freshRig() {
    static const Bus pristine;
    static BasicRig<Bus> rig;
    *rig.bus = pristine;
    rig.cpu = std::make_unique<BasicSH2<Bus>>();
    rig.start();
    return rig;
}

template <class Bus>
void fuzz(const uint8_t* data, size_t size) {
    Saved s = saved<Bus>();
    std::vector<uint8_t>& target = (data[0] & 1) ? s.cache : s.processor;
    for (size_t i = 1; i + 3 <= size; i += 3) {
        size_t at = size_t(data[i] | data[i + 1] << 8) % target.size();
        target[at] = data[i + 2];
    }
    if (data[0] & 2) target.resize(target.size() - data[0] % 7);

    BasicRig<Bus>& rig = freshRig<Bus>();
    std::vector<uint8_t> before = rig.record();
    std::vector<uint8_t> cacheBefore = cacheRecord(rig.bus->cache);
    StateReader r(s.processor);
    rig.cpu->loadState(r);
    if (!r.ok()) {
        if (rig.record() != before || cacheRecord(rig.bus->cache) != cacheBefore) __builtin_trap();
        return;
    }
    cacheBefore = cacheRecord(rig.bus->cache);
    StateReader rc(s.cache);
    rig.bus->cache.loadState(rc);
    if (!rc.ok() && cacheRecord(rig.bus->cache) != cacheBefore) __builtin_trap();
    for (int i = 0; i < 20; ++i) rig.cpu->run(100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 4) fuzz<MarsLayoutTestBus>(data, size);
    else fuzz<SaturnTestBus>(data, size);
    return 0;
}
