// The batch loop against the general path: random GPU and DSP programs (every opcode,
// with loads and stores aimed at local RAM, DRAM, the watch window, the flags register
// and chip registers, branches back and forth, interrupts between slices) run twice, and
// the state record, both memories, the bus traffic and the statistics must match after
// every slice.
#include "systems/jaguar/tests/RiscTestSupport.hpp"

#include <random>

using namespace vantile;
using namespace vantile::jaguar;
using namespace vantile::jaguar::testing;

namespace {

struct Snapshot {
    std::vector<uint8_t> state, ram, dram;
    std::vector<std::string> log;
    int64_t sideEffects, skipped, cycles;
    uint32_t latches, ctrl;
    bool operator==(const Snapshot&) const = default;
};

std::vector<Snapshot> runRandomProgram(uint32_t seed, bool batch, bool selfModifying = false) {
    std::mt19937 rng(seed);
    const bool dsp = seed & 1;
    RiscBench b(dsp);
    b.bus.watchBase = 0x8000;
    b.bus.watchEnd = 0x8100;
    // Mostly the opcodes the batch loop runs itself, and some of every other one.
    static const int common[] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 15, 16, 17, 18,
                                 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 34, 35, 36, 37, 38, 41,
                                 43, 44, 47, 49, 50, 52, 53, 53, 53, 53, 57, 58, 59, 60, 61};
    const int length = 64 + int(rng() % 512);
    for (int i = 0; i < length; ++i) {
        const int op = rng() % 4 == 0 ? int(rng() % 64) : common[rng() % std::size(common)];
        int n = int(rng() % 32);
        const int d = op == 52 && rng() % 4 ? 0 : int(rng() % 32);
        if (op == 53 && rng() % 2) n = 16 + int(rng() % 16);  // backwards
        const uint16_t w = uint16_t(op << 10 | n << 5 | d);
        b.ram[2 * size_t(i)] = uint8_t(w >> 8);
        b.ram[2 * size_t(i) + 1] = uint8_t(w);
    }
    for (size_t i = 2 * size_t(length); i < b.ram.size(); ++i) b.ram[i] = uint8_t(rng());
    auto put = [&](int index, uint16_t w) {
        b.ram[2 * size_t(index)] = uint8_t(w >> 8);
        b.ram[2 * size_t(index) + 1] = uint8_t(w);
    };
    auto commonWord = [&] {
        const int op = common[rng() % std::size(common)];
        return uint16_t(op << 10 | int(rng() % 32) << 5 | int(rng() % 32));
    };
    // Code that stores into itself: r20-r25 point at words of the program, r26-r29 hold
    // pairs of instruction words. Each patch point gets a store a word or two before it,
    // often with a branch between, so the store lands in the next instruction, in the
    // delay slot or in the branch.
    std::vector<int> patchAt;
    if (selfModifying)
        for (int j = 0; j < 6; ++j) {
            const int at = 3 + int(rng() % uint32_t(length - 3));
            patchAt.push_back(at);
            const int storeAt = at - 1 - int(rng() % 2);
            const int viaR14 = rng() % 4 == 0;
            put(storeAt, uint16_t((viaR14 ? 60 : 47) << 10 | (viaR14 ? 0 : 20 + j) << 5 | (26 + int(rng() % 4))));
            if (storeAt + 1 < at && rng() % 2) put(storeAt + 1, uint16_t(53 << 10 | int(16 + rng() % 16) << 5 | int(rng() % 3)));
        }

    for (auto& byte : b.bus.dram) byte = uint8_t(rng());
    const uint32_t pool[] = {b.base, b.base + 0x100, b.base + 0x800, 0x1000, 0x2000, 0x8000, 0xF02100, 0xF1A100,
                             0xF02114, 0xF1A114, 0xF00000, 0x40, 0, 1, 0xFFFFFFFF, 0x80000000};
    std::vector<uint32_t> regs(64);
    for (auto& r : regs) r = rng() % 3 ? pool[rng() % std::size(pool)] + (rng() % 4) * 4 : uint32_t(rng());
    if (selfModifying)
        for (int bank = 0; bank < 64; bank += 32) {
            for (int j = 0; j < 6; ++j) regs[size_t(bank + 20 + j)] = b.base + 2 * uint32_t(patchAt[size_t(j)]);
            for (int j = 26; j < 30; ++j) regs[size_t(bank + j)] = uint32_t(commonWord()) << 16 | commonWord();
            regs[size_t(bank + 14)] = b.base + 2 * uint32_t(patchAt[0]);
            regs[size_t(bank)] = 0;
        }
    b.core.setRegisters(regs);
    b.core.setExternalLoadCycles(int(rng() % 5));
    b.core.loopShortcut = seed % 3 != 0;
    b.core.divctrl = rng() % 2;
    b.core.mtxc = uint16_t(rng() % 32);
    b.core.mtxa = uint16_t(rng());
    b.core.modulo = rng() % 2 ? 0xFF : 0;
    b.core.setFlags(rng() % 2 ? 0 : (uint32_t(rng()) & 0x41F7));
    b.core.pc = b.base;
    b.core.ctrl = 1;
    b.core.batchLoop = batch;

    std::vector<Snapshot> out;
    for (int slice = 0; slice < 12 && b.core.isRunning(); ++slice) {
        if (rng() % 3 == 0) b.core.latches |= 1u << (rng() % 6);
        // The host (or DMA, or the blitter) rewrites code between slices.
        if (selfModifying && rng() % 2) put(int(rng() % uint32_t(length)), commonWord());
        b.core.beginSlice();
        for (int entries = 0; b.core.run(200 + rng() % 900) && entries < 50; ++entries) {
            const int line = __builtin_ctz(b.core.interruptEnables() & b.core.latches);
            b.core.latches &= ~(1u << line);
            b.core.enterInterrupt(b.base + 16 * uint32_t(line));
        }
        StateWriter w;
        b.core.saveState(w);
        out.push_back({w.data, b.ram, b.bus.dram, b.bus.log, b.core.sideEffects, b.core.loopIterationsSkipped,
                       b.core.cyclesUsed, b.core.latches, b.core.ctrl});
    }
    return out;
}

TEST(RiscBatchLoop, SameStateAsTheGeneralPathOnSelfModifyingPrograms) {
    // The batch loop's decoded words must follow every write to local RAM: the core's own
    // stores into the next instruction, the delay slot or the branch, and the host's.
    int64_t slices = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        const auto general = runRandomProgram(seed, false, true);
        const auto batched = runRandomProgram(seed, true, true);
        ASSERT_EQ(general.size(), batched.size()) << "seed " << seed;
        for (size_t i = 0; i < general.size(); ++i) ASSERT_TRUE(general[i] == batched[i]) << "seed " << seed << " slice " << i;
        slices += int64_t(general.size());
    }
    EXPECT_GT(slices, 1000);
}

TEST(RiscBatchLoop, SameStateAsTheGeneralPathOnRandomPrograms) {
    int64_t slices = 0;
    for (uint32_t seed = 0; seed < 400; ++seed) {
        const auto general = runRandomProgram(seed, false);
        const auto batched = runRandomProgram(seed, true);
        ASSERT_EQ(general.size(), batched.size()) << "seed " << seed;
        for (size_t i = 0; i < general.size(); ++i) ASSERT_TRUE(general[i] == batched[i]) << "seed " << seed << " slice " << i;
        slices += int64_t(general.size());
    }
    EXPECT_GT(slices, 1000);
}

}  // namespace
