// Damaged CD block records: taken in the middle of a get-then-delete transfer with a
// directory loaded, edited by the input. Byte 0: bit 0 takes the rest as the whole
// record; otherwise bits 7-1 are bytes cut from the end, and the rest is quadruples of
// a 24-bit offset (little-endian, modulo the record's size) and the byte written there.
// A refused record must leave the block as it was; an accepted one must run on.
#include "systems/saturn/cd/CDBlock.hpp"
#include "systems/saturn/fuzz/CDFuzzDisc.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/saturn/fuzz/RecordEdits.hpp"

#include <memory>

using namespace vantile;
using namespace vantile::saturn;

namespace {

struct Host final : CDBlockHost {
    int64_t clock = 0;
    int64_t masterCycles() const override { return clock; }
    bool pal() const override { return false; }
    bool fastClock() const override { return false; }
    void pushCDAudio(const uint8_t*) override {}
};

std::shared_ptr<const CDImage> disc() {
    static auto d = fuzz::writeFuzzDisc(fuzz::sampleDirectory(), 4096);
    return d;
}

// Services at the present time, so a due time far in the past costs one call.
void run(Host& host, CDBlock& cd, int64_t cycles) {
    host.clock += cycles;
    while (cd.nextEvent() <= host.clock) cd.service(host.clock);
}

void command(Host& host, CDBlock& cd, uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
    cd.write16(0x90008, 0xFFFE);
    cd.write16(0x90018, c1), cd.write16(0x9001C, c2), cd.write16(0x90020, c3), cd.write16(0x90024, c4);
    run(host, cd, cd.commandDelay());
    cd.read16(0x90024);
}

const std::vector<uint8_t>& saved() {
    static const std::vector<uint8_t> s = [] {
        static Host host;
        CDBlock cd(host, disc());
        run(host, cd, 1);
        command(host, cd, 0x3000, 0, 0, 0);
        command(host, cd, 0x1080, 166, 0x0080, 6);
        run(host, cd, 10 * cd.sectorPeriod());
        command(host, cd, 0x6300, 0, 0, 3);
        for (int i = 0; i < 100; ++i) cd.dataLongRead();
        command(host, cd, 0x7300, 0, 0x00FF, 0xFFFF);
        cd.read16(0x98000);
        return fuzz::record(cd);
    }();
    return s;
}

std::vector<uint8_t> edited(const uint8_t* data, size_t size) {
    const auto& base = saved();
    if (size == 0) return base;
    if (data[0] & 1) return {data + 1, data + size};
    std::vector<uint8_t> out = base;
    for (size_t i = 1; i + 4 <= size; i += 4) out[size_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % out.size()] = data[i + 3];
    const size_t cut = data[0] >> 1;
    out.resize(out.size() > cut ? out.size() - cut : 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds{{0}};
        const size_t n = saved().size();
        for (size_t part = 0; part < 16; ++part) {
            const size_t at = n * part / 16 + (part == 15 ? n / 16 - 40 : 0);
            seeds.push_back({0, uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), saved()[at]});
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    const auto state = edited(data, size);
    // A block built afresh only after an accepted record: a refused one is checked to
    // leave the block as it was, and building one (its buffers fresh mappings under the
    // sanitizers) is most of such an input.
    static std::unique_ptr<CDBlock> block;
    if (!block) block = std::make_unique<CDBlock>(host, disc());
    CDBlock& cd = *block;
    if (!fuzz::loadsOrStaysUnchanged(cd, state)) return 0;
    struct Rebuild {
        ~Rebuild() { block.reset(); }
    } rebuild;
    host.clock = cd.nextEvent() == CDBlock::none ? 0 : std::min<int64_t>(cd.nextEvent(), int64_t(1) << 40);
    run(host, cd, 4 * cd.sectorPeriod());
    for (int i = 0; i < 3000; ++i) cd.read16(0x98000);
    for (int i = 0; i < 700; ++i) cd.dataLongRead(), cd.dataLongWrite(0x12345678);
    command(host, cd, 0x0600, 0, 0, 0);
    command(host, cd, 0x7000, 0, 0, 3);
    return 0;
}
