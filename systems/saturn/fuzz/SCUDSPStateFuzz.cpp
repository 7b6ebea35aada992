// Damaged DSP records: taken from a DSP in the middle of a program with loops, DMA and
// jumps, edited by the input. A refused record must leave the DSP as it was; an accepted
// one must run a bounded credit.
#include "systems/saturn/fuzz/RecordEdits.hpp"
#include "systems/saturn/scu/SCUDSP.hpp"
#include "systems/saturn/tests/DSPEncoder.hpp"

using namespace vantile;
using namespace vantile::saturn;

namespace {

struct Host : DSPHost {
    uint16_t memory[0x8000] = {};
    uint16_t dspRead16(uint32_t a) override { return memory[(a >> 1) & 0x7FFF]; }
    void dspWrite16(uint32_t a, uint16_t v) override { memory[(a >> 1) & 0x7FFF] = v; }
    void dspEnded() override {}
};

const std::vector<uint8_t>& saved() {
    static const std::vector<uint8_t> s = [] {
        using namespace dspasm;
        static Host host;
        SCUDSP dsp(host);
        const uint32_t program[] = {mvi(LOP, 5), mvi(RA0, 0x40), dma(false, 1, 8, 2), LPS,
                                    op(ADD, xToRX(4), yToRY(5), d1Mov(2, 9)), op(AD2, xMulToP(), yAluToA()),
                                    mviIf(PC, cond(1, false), 0), op(RL8), jmp(2), ENDI};
        for (uint32_t w : program) dsp.programDataWrite(w);
        dsp.programControlWrite(0x18000, 0xFFFFFFFF);
        dsp.run(37);
        return fuzz::record(dsp);
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] { return fuzz::seedsFor(saved()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    const std::vector<uint8_t> state = fuzz::edited(saved(), data, size);
    SCUDSP dsp(host);
    dsp.programControlWrite(0x10, 0xFF);
    if (!fuzz::loadsOrStaysUnchanged(dsp, state)) return 0;
    dsp.run(4000);
    dsp.programControlRead();
    return 0;
}
