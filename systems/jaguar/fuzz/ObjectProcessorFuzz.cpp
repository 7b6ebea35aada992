// Object lists over fuzzed DRAM, walked by a real Tom (GPU objects run its GPU): nothing
// may crash or touch memory outside Tom's and the bus's, and no line may cost more than
// the line buffer's width for each of its 600 objects.
//   byte 0: flags (bit 0 GPU running, bit 1 fault policy); bytes 1-3: olp; bytes 4-5 vc
//   of the first line; the rest fills DRAM from 0, then Tom's colour table
// One Tom and bus for the process (a new bus's DRAM and Tom's picture are fresh mappings
// under AddressSanitizer, most of an input's cost), put back before each input: DRAM
// cleared, Tom and the scheduler loaded from their saves taken once just built.
#include "systems/jaguar/Tom.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

struct Rig {
    EventScheduler scheduler;
    JaguarBus bus;
    Tom tom{scheduler, VideoRegion::ntsc};
    std::vector<uint8_t> freshScheduler, freshTom;

    Rig() {
        tom.attachBus(&bus);
        tom.configureFramebuffer(320, 240);
        StateWriter s, t;
        scheduler.saveState(s);
        tom.saveState(t);
        freshScheduler = std::move(s.data);
        freshTom = std::move(t.data);
    }

    void restore() {
        std::memset(bus.dramPtr, 0, bus.dramCount);
        bus.unmappedPolicy = UnmappedPolicy::openBus;
        StateReader s(freshScheduler), t(freshTom);
        if (!scheduler.loadState(s) || !tom.loadState(t)) std::abort();
        tom.op().pixelSteps = 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    static Rig rig;
    rig.restore();
    JaguarBus& bus = rig.bus;
    Tom& tom = rig.tom;
    if (data[0] & 2) bus.unmappedPolicy = UnmappedPolicy::fault;
    tom.olp = uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    const uint32_t firstLine = (uint32_t(data[4]) << 8 | data[5]) & 0x7FF;
    size_t i = 6;
    const size_t dram = std::min<size_t>(size - i, 0x10000);
    std::memcpy(bus.dramPtr, data + i, dram);
    i += dram;
    for (uint32_t a = 0; i < size && a < 0x200; ++a) tom.ram()[0x400 + a] = data[i++];
    if (data[0] & 1) tom.gpu().ctrl = 1;
    tom.gpu().pc = 0xF03000;
    constexpr int lines = 4;
    try {
        for (int n = 0; n < lines; ++n) tom.op().processLine(firstLine + 2 * uint32_t(n));
    } catch (const BusError&) {
        // a list running into nothing ends the walk: the frame loop's business
    }
    if (tom.op().pixelSteps > uint64_t(lines) * ObjectProcessor::maxObjectsPerLine * ObjectProcessor::maxPixels)
        std::abort();
    return 0;
}
