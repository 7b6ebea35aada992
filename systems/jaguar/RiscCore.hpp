#pragma once
// The 32-bit RISC processor of the Jaguar, used twice: as Tom's graphics processor and
// as Jerry's DSP (`isDSP` selects the DSP's instruction variants and its sixth
// interrupt line). It has no clock of its own: the host gives it a budget of cycles per
// call, latches its interrupt lines and starts and stops it through `ctrl`.
//
// The code is split by concern: RiscCore.cpp (state, run loop, interrupts, state
// record), RiscInstructions.cpp (decode and execute), RiscMemory.cpp (local RAM, the
// flags register, DRAM fast paths, the bus and the host's hooks).

#include "emukit/StateSerializer.hpp"
#include "systems/jaguar/RiscBus.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace vantile::jaguar {

class RiscCore {
public:
    // Flags register bits.
    static constexpr uint32_t flagZ = 1, flagC = 2, flagN = 4;
    static constexpr uint32_t flagIMask = 8;
    static constexpr uint32_t flagRegPage = 0x4000;

    // The largest slice any host gives, plus room for one instruction: a loaded
    // `cyclesUsed` beyond it cannot come from a real save.
    static constexpr int64_t maxCyclesUsed = int64_t(1) << 20;
    static constexpr int maxExternalLoadCycles = 64;

    RiscCore();

    // Runs until stopped or `cyclesUsed` reaches `budget`; true when it stopped because
    // an enabled interrupt is latched and not masked.
    bool run(int64_t budget);
    // One instruction, no interrupt check; returns its cycles (also added to cyclesUsed).
    int step();
    void beginSlice(int64_t at = 0) { cyclesUsed = at; }
    void enterInterrupt(uint32_t vector);

    uint32_t flags() const { return znc_ | flagsUpper_; }
    void setFlags(uint32_t value);
    uint32_t interruptEnables() const {
        return ((flagsUpper_ >> 4) & 0x1F) | (isDSP ? (flagsUpper_ >> 11) & 0x20 : 0);
    }
    bool isRunning() const { return (ctrl & 1) != 0; }

    // Register 0..31 of the current bank.
    uint32_t readRegister(int index) const { return regs_[bankOffset_ + (index & 31)]; }
    void writeRegister(int index, uint32_t value) { regs_[bankOffset_ + (index & 31)] = value; }
    // All 64, bank 0 first.
    std::vector<uint32_t> registers() const { return {regs_.begin(), regs_.end()}; }
    void setRegisters(const std::vector<uint32_t>& values);
    int bankOffset() const { return bankOffset_; }

    uint32_t localRamBase() const { return localRamBase_; }
    uint32_t localRamEnd() const { return localRamEnd_; }
    void setLocalRam(uint32_t base, uint32_t end, uint8_t* ptr);
    void setLocalRamBase(uint32_t base);
    void setLocalRamEnd(uint32_t end);

    int externalLoadCycles() const { return externalLoadCycles_; }
    // Clamped to 0..64: a negative charge would let a slice never reach its budget.
    void setExternalLoadCycles(int cycles);

    bool hasPendingFlagsWrite() const { return pendingFlagsWrite_.has_value(); }

    void saveState(StateWriter& w) const;
    // False (and nothing changed) when the record is short or holds a value out of range.
    bool loadState(StateReader& r);

    // Plain fields the host's register windows and set-up use.
    uint32_t pc = 0;
    uint32_t ctrl = 0;
    uint32_t hidata = 0;
    uint32_t remain = 0;
    uint32_t divctrl = 0;
    uint16_t mtxc = 0;
    uint16_t mtxa = 0;
    int64_t accumulator = 0;
    uint32_t accumulatorHigh = 0;
    int64_t cyclesUsed = 0;
    // run() also returns once cyclesUsed reaches this: the host's own event in the slice
    // (a blit's end), set while the core runs.
    int64_t stopAt = std::numeric_limits<int64_t>::max();
    uint32_t latches = 0;
    int64_t sideEffects = 0;  // only ever compared for equality
    bool isDSP = false;
    uint32_t modulo = 0;
    bool traceToStderr = false;
    // Skips whole iterations of idle and counted polling loops; off only to compare.
    bool loopShortcut = true;
    int64_t loopIterationsSkipped = 0;  // a statistic for tests and benches
    // Runs instructions in batches with the hot state in locals; off (every instruction
    // through step()) only to compare the two.
    bool batchLoop = true;

    // Rare paths: the host's hooks serve what neither local RAM nor the bus takes.
    std::function<uint32_t(uint32_t)> read32;
    std::function<void(uint32_t, uint32_t)> write32;
    std::function<uint16_t(uint32_t)> read16;
    std::function<void(uint32_t, uint16_t)> write16;
    std::function<uint8_t(uint32_t)> read8;
    std::function<void(uint32_t, uint8_t)> write8;
    std::function<void()> cpuInterrupt;  // kept for the host; the core never calls it
    std::function<uint8_t(int)> localRamRead;        // when no pointer is given
    std::function<void(int, uint8_t)> localRamWrite;
    std::optional<uint32_t> flagsRegisterAddress;
    std::function<uint32_t(uint32_t)> flagsWriteHook;
    RiscBus* bus = nullptr;  // not owned

    // Called by the GPU's SAT8 with a negative operand (address, old value); unset by
    // default. Per core, so two consoles in one process never share it.
    std::function<void(uint32_t, uint32_t)> negativeSat8Hook;

    // Memory access (RiscMemory.cpp); public so the hosts' tests can reach them.
    uint16_t fetch16Slow(uint32_t address);
    uint32_t load32(uint32_t address);
    uint16_t load16External(uint32_t address);
    uint8_t load8External(uint32_t address);
    void store32(uint32_t address, uint32_t value);
    void store16External(uint32_t address, uint16_t value);
    void store8External(uint32_t address, uint8_t value);

    // Decode and execute one word (pc already past it); returns base cycles.
    int execute(uint16_t word);

private:
    // The loop shortcut's watch over one run() call.
    struct LoopDetector {
        uint32_t head = 0xFFFFFFFF;
        int64_t effectsAtHead = 0;
        int countdown = 0;
        bool snapshotValid = false;
        int64_t snapshotCycles = 0;
    };
    // Runs instructions from local RAM with the hot state in locals until the budget is
    // spent or an instruction needs the general path (which it then runs); false when
    // not even one instruction could start here.
    bool runBatch(int64_t budget, LoopDetector& loop);
    // A backward jump (or one to itself) from `at` was taken: pc is the loop's head.
    void onBackwardJump(LoopDetector& loop, uint32_t at, int64_t budget);
    // With QuickGiven, n is already the count 1-32 of a quick opcode (risc::takesQuick).
    template <int Op, typename Flags, bool QuickGiven = false>
    void alu(uint32_t* r, int n, int d, Flags& flags);
    uint16_t fetch(uint32_t address);
    void commitPendingFlags();
    void executeDelaySlot(uint16_t word);
    int executeMMult(int n, int d);
    int executeMTOI(int n, int d);
    int executeChipSpecific(int opcode, int n, int d);
    int branch(int opcode, int n, int d);
    bool inLocalRam(uint32_t a) const { return a - localRamBase_ < localRamEnd_ - localRamBase_ && localRamBase_ < localRamEnd_; }
    void chargeExternalLoad(uint32_t a);
    void snapshotLoop();
    bool loopStateUnchanged() const;
    bool countedLoopSteps(uint32_t head, uint32_t branchAt);
    // The batch loop's decoded copy of the code in local RAM (see runBatch).
    void resetDecoded() { decoded_.clear(); }
    void checkDecoded();
    void localCodeWritten(uint32_t offset);

    std::array<uint32_t, 64> regs_{};
    uint32_t znc_ = 0;
    uint32_t flagsUpper_ = 0;
    int bankOffset_ = 0;
    uint32_t localRamBase_ = 0, localRamEnd_ = 0, localRamFetchLimit_ = 0;
    uint8_t* localRamPtr_ = nullptr;
    int externalLoadCycles_ = 0;
    int extraCycles_ = 0;
    std::optional<uint32_t> pendingFlagsWrite_;
    bool pendingFlagsHeld_ = false;
    bool inDelaySlot_ = false;
    std::array<uint8_t, 32> conditionBits_{};
    // The loop shortcut's snapshot: 64 registers, then znc, flagsUpper, remain, hidata,
    // accumulatorHigh, accumulator low and high, latches, ctrl.
    std::array<uint32_t, 73> loopState_{};
    uint64_t stepMask_ = 0, stepTouched_ = 0;
    std::array<uint32_t, 64> stepScratch_{};

    // One entry per word of local RAM, decoded on first execution; `label` is the batch
    // loop's handler (`decodeLabel_` until decoded), `op` 64 until decoded. The entries
    // are kept right by the core's own stores (localCodeWritten) and, for everyone
    // else's writes (the host, DMA, the blitter, the other processor), by comparing the
    // decoded bytes with local RAM whenever control has been outside the batch loop.
    struct DecodedWord {
        const void* label = nullptr;
        uint32_t target = 0;  // JR: the taken target
        uint8_t op = 64, n = 0, d = 0;
        uint16_t word() const { return uint16_t(op << 10 | (n & 31) << 5 | d); }
    };
    std::vector<DecodedWord> decoded_;  // plus an end marker
    std::vector<uint8_t> decodedBytes_;  // the bytes the entries were decoded from
    uint32_t decodedLo_ = 0, decodedHi_ = 0;  // byte range of the decoded entries
    const void* decodeLabel_ = nullptr;
    bool checkDecoded_ = true;
};

}  // namespace vantile::jaguar
