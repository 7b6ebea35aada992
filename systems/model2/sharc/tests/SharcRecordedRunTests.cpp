// Recorded results of long runs: the geometry loop and a set of pseudo-random
// programs. The fingerprints were taken from the plain interpreter; any change to how
// instructions are fetched, decoded or scheduled must reproduce them exactly (output
// queue, register file, flags, stacks and the cycles each slice used).
#include "SharcTestKit.hpp"

#include <string>

using namespace sharc_test;
using namespace enc;

namespace {

struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void add(uint64_t v)
    {
        for (int k = 0; k < 8; ++k) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    void add(const std::string& s)
    {
        for (char ch : s) add(uint64_t(uint8_t(ch)));
    }
    void add_core(ADSP21062& dsp)
    {
        const auto& c = dsp.core();
        for (int n = 0; n < 16; ++n) add(uint64_t(c.r[n]) << 32 | c.i[n]);
        for (int n = 0; n < 16; ++n) add(uint64_t(c.m[n]) << 32 | c.l[n]);
        add(c.mrf), add(c.mrb);
        add(uint64_t(c.pc) << 32 | c.daddr), add(uint64_t(c.faddr) << 32 | c.nfaddr);
        add(uint64_t(c.astat) << 32 | c.stky), add(uint64_t(c.mode1) << 32 | c.mode2);
        add(uint64_t(c.pcstkp) << 32 | c.lstkp), add(uint64_t(c.curlcntr) << 32 | c.lcntr);
        add(uint64_t(c.irptl) << 32 | c.dma_status), add(c.idle);
    }
};

class SharcRecordedRun : public SharcFixture {};

}  // namespace

TEST_F(SharcRecordedRun, GeometryLoopMatchesItsRecordedResults)
{
    upload_image(dsp, geometry_program());
    geometry_tables(dsp);
    Fingerprint f;
    uint32_t seed = 777;
    for (int done = 0; done < 2000000;) {
        if (bus.input.size() < 4) {
            for (int k = 0; k < 64; ++k) {
                seed = seed * 1103515245u + 12345u;
                bus.input.push_back(fbits(float(seed >> 16) / 65536.0f - 0.25f));
            }
            bus.flags();
        }
        int slice = 29 + (done / 29) % 71;
        uint32_t ran = dsp.run(slice);
        f.add(ran);
        done += slice;
        if (bus.output.size() >= 16) {
            for (uint32_t v : bus.output) f.add(v);
            bus.output.clear();
            bus.flags();
        }
    }
    f.add_core(dsp);
    EXPECT_EQ(f.h, 3183306215322769575ull);
}

// Random words, half of them steered into the compute-with-moves and multi-function
// forms so that the common paths are well covered; each program runs until it ends in
// a refusal or its cycles are used up.
TEST_F(SharcRecordedRun, RandomProgramsMatchTheirRecordedResults)
{
    Fingerprint f;
    uint64_t seed = 0x5DEECE66Dull;
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 16;
    };
    for (int program = 0; program < 200; ++program) {
        SetUp();
        bus.table = {1, 2, 3, 4};
        for (uint32_t k = 0; k < 64; ++k) bus.input.push_back(uint32_t(next()));
        bus.flags();
        std::map<uint32_t, uint64_t> image;
        for (uint32_t k = 0; k < 0x100; ++k) {
            uint64_t w = next() & 0xFFFFFFFFFFFFull;
            switch (next() % 4) {
            case 0: w = (w & 0x1FFFFFFFFFFFull) | 0x200000000000ull; break;             // compute, dual move
            case 1: w = (w & 0x1FFFFF3FFFFFull) | 0x200000400000ull | (w & 1ull << 21 ? 0x300000 : 0); break;
            default: break;
            }
            image[0x20000 + k] = w;
        }
        upload(image);
        std::string why;
        try {
            for (int slice = 0; slice < 16; ++slice) {
                dsp.execute_set_input(slice % 3, slice & 1);
                f.add(dsp.run(97 + slice));
                if (bus.output.size() > 4096) bus.output.clear();
            }
        } catch (const m2_fatal& e) {
            why = e.what();
        }
        f.add(why);
        for (uint32_t v : bus.output) f.add(v);
        f.add_core(dsp);
    }
    EXPECT_EQ(f.h, 17437810842986272008ull);
}

// A program that rewrites an instruction it has already run, through a data-memory
// store or a program-memory store, runs the new word the next time it gets there.
TEST_F(SharcRecordedRun, RewrittenInstructionIsRunAsWritten)
{
    const uint64_t old_word = ureg_imm(0x01, 5), new_word = ureg_imm(0x04, 5);  // R1 = 5, then R4 = 5
    // The routine in either block (its upper 32 bits at the same data address), the
    // store by either bus.
    for (uint32_t t : {0x20020u, 0x28020u})
        for (uint64_t store : {ureg_to_dm(0x02, t), ureg_to_pm(0x02, t)}) {
            SetUp();
            load({call(t), ureg_imm(0x01, 0), ureg_imm(0x02, uint32_t(new_word >> 16)), store, call(t), idle()},
                 {{t, old_word}, {t + 1, rts()}});
            dsp.run(100);
            EXPECT_EQ(R(1), 0u) << std::hex << t;
            EXPECT_EQ(R(4), 5u) << std::hex << t;
            EXPECT_EQ(dsp.pmRead48(t), new_word);
        }
    // Words changed from outside between slices are fetched anew as well.
    SetUp();
    load({ureg_imm(0x01, 1), jump(0x20005)});
    dsp.run(50);
    // The upper 32 bits only: the low 16 (the immediate, 1) stay.
    dsp.block(0)[0x05] = uint32_t(ureg_imm(0x03, 1) >> 16);
    dsp.pmWrite48(0x20006, ureg_imm(0x04, 8));
    dsp.run(50);
    EXPECT_EQ(R(3), 1u);
    EXPECT_EQ(R(4), 8u);
}
