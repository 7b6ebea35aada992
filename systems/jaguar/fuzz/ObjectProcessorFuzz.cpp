// Object lists over fuzzed DRAM, walked by a real Tom (GPU objects run its GPU): nothing
// may crash or touch memory outside Tom's and the bus's, and no line may cost more than
// the line buffer's width for each of its 600 objects.
//   byte 0: flags (bit 0 GPU running, bit 1 fault policy); bytes 1-3: olp; bytes 4-5 vc
//   of the first line; the rest fills DRAM from 0, then Tom's colour table
#include "systems/jaguar/Tom.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vantile::jaguar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    EventScheduler scheduler;
    JaguarBus bus;
    Tom tom(scheduler, VideoRegion::ntsc);
    tom.attachBus(&bus);
    tom.configureFramebuffer(320, 240);
    if (data[0] & 2) bus.unmappedPolicy = UnmappedPolicy::fault;
    tom.olp = uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    const uint32_t firstLine = (uint32_t(data[4]) << 8 | data[5]) & 0x7FF;
    size_t i = 6;
    for (uint32_t a = 0; i < size && a < 0x10000; ++a) bus.writeByte(a, data[i++]);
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
