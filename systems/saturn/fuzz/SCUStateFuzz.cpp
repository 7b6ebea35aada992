// Damaged SCU records (with the DSP's after them): taken from an SCU with DMA levels
// set up, timers running and an interrupt outstanding, edited by the input. A refused
// record must leave the SCU as it was; an accepted one must take its events, a line and
// an acknowledge. The bus reads every word as a last-entry mark so that indirect tables
// stay one entry long.
#include "systems/saturn/fuzz/RecordEdits.hpp"
#include "systems/saturn/scu/SCU.hpp"

using namespace vantile;
using namespace vantile::saturn;

namespace {

struct Bus : SCUBus {
    uint16_t scuRead16(uint32_t) override { return 0x8000; }
    void scuWrite16(uint32_t, uint16_t) override {}
    uint32_t scuRead32(uint32_t) override { return 0x80008000; }
    void scuWrite32(uint32_t, uint32_t) override {}
    void setMasterIRQ(int level, bool) override {
        if (level < 1 || level > 15) __builtin_trap();
    }
    int64_t masterCycles() const override { return 1000; }
};

const std::vector<uint8_t>& saved() {
    static const std::vector<uint8_t> s = [] {
        static Bus bus;
        SCU scu(bus);
        scu.write32(0xA0, 0, 0xFFFFFFFF);
        scu.write32(0x98, 0x001, 0xFFFFFFFF);
        scu.write32(0x94, 20, 0xFFFFFFFF);
        for (int level = 0; level < 3; ++level) {
            const uint32_t b = 0x20 * level;
            scu.write32(b + 0x00, 0x00200000, 0xFFFFFFFF);
            scu.write32(b + 0x04, 0x06000000, 0xFFFFFFFF);
            scu.write32(b + 0x08, 0x40, 0xFFFFFFFF);
            scu.write32(b + 0x14, level == 1 ? 0x01000102 : 0x00010107, 0xFFFFFFFF);
            scu.write32(b + 0x10, 0x101, 0xFFFFFFFF);
        }
        scu.hblankIn();
        scu.dsp.programDataWrite(0xF8000000);
        return fuzz::record(scu);
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] { return fuzz::seedsFor(saved()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bus bus;
    const std::vector<uint8_t> state = fuzz::edited(saved(), data, size);
    SCU scu(bus);
    if (!fuzz::loadsOrStaysUnchanged(scu, state)) return 0;
    scu.retestIfPending();
    scu.service(2000000);
    scu.hblankIn();
    scu.acknowledge();
    scu.retestIfPending();
    for (uint32_t offset = 0; offset < 0x100; offset += 4) scu.read32(offset);
    scu.dsp.run(1000);
    return 0;
}
