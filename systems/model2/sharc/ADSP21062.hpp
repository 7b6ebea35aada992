#pragma once
// Analog Devices ADSP-21062 ("SHARC"): the Model 2B geometry DSP. An interpreter of
// its 48-bit instructions over two blocks of on-chip memory; everything outside the
// chip is reached through two callbacks. Refusals throw m2_fatal (the flat functions
// catch it).
#include "systems/model2/cpu/Model2CPU.hpp"
#include "systems/model2/sharc/SharcFloat.hpp"
#include "systems/model2/sharc/SharcLoopCode.hpp"
#include "emukit/HotInline.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace vantile::model2 {

// Where the upper 32 bits of a 48-bit program word live within its block, by the
// word's address within the block (0-0x4FFF; the rest holds no program words).
inline constexpr auto sharc_pm_upper_slot = [] {
    std::array<uint16_t, 0x5000> t{};
    for (uint32_t o = 0; o < 0x5000; ++o) {
        uint32_t i = (o & 0xFFF) + 0x3000 * ((o >> 13) & 3);
        t[o] = uint16_t((o & 0x1000) ? i + 0x2000 : i);
    }
    return t;
}();

struct sharc_dma_op {
    uint32_t src = 0, dst = 0, chain_ptr = 0;
    int32_t src_modifier = 0, dst_modifier = 0;
    int32_t src_count = 0, dst_count = 0;
    int32_t pmode = 0, chained_direction = 0;
    bool active = false, chained = false;
};

struct sharc_core_state {
    uint32_t r[16], reg_alt[16];
    uint32_t pc, daddr, faddr, nfaddr;
    uint64_t mrf, mrb;

    uint32_t pcstack[30], pcstk, pcstkp;
    uint32_t lcstack[6], lastack[6];
    uint32_t laddr_addr, laddr_code, laddr_type;
    uint32_t curlcntr, lcntr, lstkp;

    // Index, modifier, base and length registers: 0-7 DAG1, 8-15 DAG2.
    uint32_t i[16], m[16], b[16], l[16];
    uint32_t i_alt[16], m_alt[16], b_alt[16], l_alt[16];

    uint32_t mode1, mode2, astat, stky, irptl, imask, ustat1, ustat2;
    uint32_t flag[4];
    uint64_t px;
    uint32_t sts_mode1[4], sts_astat[4], status_stkp;

    // I/O processor: SYSCON, DMAC6/7, then II, IM, C, CP, GP, EI, EM, EC per channel.
    uint32_t syscon, dmac[2], chreg[2][8];
    uint32_t epb0_piece, host_pair_count, host_pair_latch;
    sharc_dma_op dma_op[8];
    uint32_t dma_status;

    uint32_t irq_pending, active_irq_num, interrupt_active, delay_slot1, delay_slot2;
    uint32_t iop_delayed_reg, iop_delayed_data;
    uint32_t latency_cycles, latency_reg, latency_data, latency_prev;
    uint32_t astat_old, astat_old_old, astat_drc;

    int32_t icount;
    uint64_t opcode;
    uint32_t idle;
};

// Names: the upper-case enumerators are the part's own mnemonics for the bits of ASTAT,
// STKY and MODE1 (AZ, AVS, IRPTEN, ...), kept in their documented form, as are the
// lower-case register names of sharc_core_state. The class's own functions are camelCase;
// the Model2CPU overrides keep that interface's names, which the other Model 2 processors
// share, and the data members keep the m_ prefix.
class ADSP21062 : public Model2CPU {
public:
    enum : uint32_t { AZ = 1u << 0, AV = 1u << 1, AN = 1u << 2, AC = 1u << 3, AS = 1u << 4, AI = 1u << 5,
                      MN = 1u << 6, MV = 1u << 7, MU = 1u << 8, MI = 1u << 9, AF = 1u << 10,
                      SV = 1u << 11, SZ = 1u << 12, SS = 1u << 13, BTF = 1u << 18 };
    enum : uint32_t { AUS = 1u << 0, AVS = 1u << 1, AOS = 1u << 2, AIS = 1u << 5, MVS = 1u << 7,
                      MUS = 1u << 8, MIS = 1u << 9, PCFL = 1u << 21, PCEM = 1u << 22, SSEM = 1u << 24,
                      LSEM = 1u << 26 };
    enum : uint32_t { IRPTEN = 1u << 12, ALUSAT = 1u << 13, SSE = 1u << 14, TRUNC = 1u << 15 };

    ADSP21062(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock);
    ~ADSP21062() override;

    void deviceStart() override;
    void deviceReset() override;
    void device_pre_save() override;
    void execute_run() override;
    void execute_set_input(int line, int state) override;
    uint32_t execute_min_cycles() const override { return 8; }
    uint32_t execute_max_cycles() const override { return 8; }

    void setExternal(void* context, m2_read_fn read, m2_write_fn write)
    {
        m_ext_context = context;
        m_ext_read = read;
        m_ext_write = write;
    }
    void setBootMode(uint32_t mode) { m_boot_mode = mode; }
    uint32_t run(int cycles);
    uint32_t pc() const { return m_core->pc; }
    // Runs every instruction through the plain path (no counted-loop runner): the
    // reference the tests compare the fast paths with.
    void setReference(bool on) { m_reference = on; }
    // Whole passes through host code generated for the loop body where the host allows
    // it (on by default); off, the runner's own passes, which it matches bit for bit.
    void setGeneratedCode(bool on)
    {
        m_generated = on;
        m_plan.top = ~0u;  // planned again, with or without the code
    }
    // The board sets FLAG0/FLAG1 on every queue change: the common case stays inline.
    void setFlagInput(int flag, int state)
    {
        flag &= 3;  // four inputs: a number from outside never indexes past them
        if (m_core->mode2 & (1u << (15 + flag))) [[unlikely]]
            refuseOutputFlag(flag);
        m_core->flag[flag] = state != 0;
    }
    void externalIopWrite(uint32_t address, uint32_t data);
    void externalDmaWrite(uint32_t index, uint32_t data);

    // Register file and memories, for the front end's diagnostics and the tests.
    sharc_core_state& core() { return *m_core; }
    uint32_t getUreg(int ureg);
    void setUreg(int ureg, uint32_t data);
    void executeCompute(uint32_t opcode);
    // Normal words of internal memory take the inline path; the rest decode below.
    uint32_t dmRead32(uint32_t address)
    {
        uint32_t at = address - 0x20000u;
        if (at < 0x20000u) return m_block[at >= 0x8000u][address & 0x7FFF];
        return dmReadOther(address);
    }
    void dmWrite32(uint32_t address, uint32_t data)
    {
        if (address - 0x20000u < 0x20000u) {
            int n = (address & 0x18000) ? 1 : 0;
            m_block[n][address & 0x7FFF] = data;
            ++m_mem_gen[n];
        } else {
            dmWriteOther(address, data);
        }
    }
    // Two 48-bit words share three 32-bit words: the upper 32 bits in their own word,
    // the lower 16 bits in one half of a shared word 0x1000 further on.
    uint64_t pmRead48(uint32_t a) const
    {
        if (!pmValid(a)) return 0;
        const uint32_t* blk = m_block[(a & 0x18000) ? 1 : 0].get();
        uint32_t i = (a & 0xFFF) + 0x3000 * ((a >> 13) & 3);
        if (a & 0x1000) return uint64_t(blk[i + 0x2000]) << 16 | (blk[i + 0x1000] & 0xFFFF);
        return uint64_t(blk[i]) << 16 | (blk[i + 0x1000] >> 16);
    }
    // The upper-32-bit slot of a 48-bit word (32-bit program-memory data).
    uint32_t pmRead32(uint32_t a) const
    {
        if (!pmValid(a)) return 0;
        return m_block[(a & 0x18000) ? 1 : 0][sharc_pm_upper_slot[a & 0x7FFF]];
    }
    void pmWrite48(uint32_t address, uint64_t data);
    void pmWrite32(uint32_t address, uint32_t data);
    // Raw access to a block: the caller may write through it, so fetched words are
    // read again from memory.
    uint32_t* block(int n)
    {
        ++m_mem_gen[n & 1];
        return m_block[n & 1].get();
    }

private:
    using handler = void (ADSP21062::*)();
    struct opcode_row {
        const char* bits;  // opcode bits 47-39, 'x' = any
        handler fn;
    };

    [[noreturn]] void refuseOutputFlag(int flag);

    // Memory and stacks.
    static bool pmValid(uint32_t a) { return a - 0x20000u < 0x20000u && (a & 0x7FFF) < 0x5000; }
    uint32_t dmReadOther(uint32_t address);
    void dmWriteOther(uint32_t address, uint32_t data);
    void pcstackPush(uint32_t value);
    uint32_t pcstackPop();
    void pushLoop();
    void popLoop();
    void pushStatusStack();
    void popStatusStack();
    uint32_t composedAstat() const;
    void setMode1(uint32_t value);
    void systemregWriteLatencyEffect();
    void checkInterrupts();
    void swapDag(int first);
    void swapR(int first);

    // Compute units.
    uint32_t aluFixed(int op, uint32_t x, uint32_t y, int rn, int ra);
    uint32_t fpResult(float r);
    uint32_t fpAdd(uint32_t x, uint32_t y, bool sub, bool halve, bool absolute);
    uint32_t fpMul(uint32_t x, uint32_t y);
    uint32_t fpFix(uint32_t x, int32_t scale, bool scaled, bool multi);
    uint32_t fpFloat(uint32_t x, int32_t scale, bool scaled, bool multi);
    uint32_t fpScale(uint32_t value, int32_t scale, uint32_t& flags);
    uint32_t fpAbs(uint32_t x);
    uint32_t fpMinmax(uint32_t x, uint32_t y, bool max);
    uint64_t addAndSubtract(uint32_t x, uint32_t y);
    void computeAlu(int op, int rn, int rx, int ry, uint32_t compute);
    void computeMul(int op, int rn, int rx, int ry, uint32_t compute);
    void computeMulti(uint32_t compute);
    // The geometry code's multi-function float multiply with add (op 24) or subtract
    // (op 25): when the adder's operands are normal and both results are normal, only
    // the sign flags can be set. Returns false, having changed nothing, when the
    // general path must run.
    VANTILE_HOT_INLINE bool multiFmulFaddQuick(uint32_t compute)
    {
        return multiFmulFaddQuick((compute >> 6) & 3, 4 + ((compute >> 4) & 3), 8 + ((compute >> 2) & 3),
                                     12 + (compute & 3), (compute >> 12) & 0xF, (compute >> 8) & 0xF,
                                     (compute & 0x10000) != 0);
    }
    VANTILE_HOT_INLINE bool multiFmulFaddQuick(int rxm, int rym, int rxa, int rya, int rm, int ra, bool sub)
    {
        sharc_core_state& c = *m_core;
        constexpr uint32_t EXP = 0x7F800000u;
        uint32_t xm = c.r[rxm], ym = c.r[rym], xa = c.r[rxa], ya = c.r[rya];
        // Only the adder flushes its operands: a zero or denormal one takes the general
        // path. A NaN or infinite operand of either unit cannot give a normal result,
        // so the result tests below send those there too.
        if (!((xa & EXP) && (ya & EXP))) return false;
        uint32_t mres = sharc_bits(sharc_float(xm) * sharc_float(ym));
        uint32_t ares = sharc_bits(sub ? sharc_float(xa) - sharc_float(ya) : sharc_float(xa) + sharc_float(ya));
        if (!(sharc_normal(mres) && sharc_normal(ares))) return false;
        c.astat = (c.astat & ~0x3FFu) | AF | (ares >> 31) * AN | (mres >> 31) * MN;
        c.r[rm] = mres;
        c.r[ra] = ares;
        return true;
    }
    void shiftOp(int op, uint32_t count, int rn, int rx, bool immediate, uint32_t compute);
    void shiftOperationImm(int shiftop, int data, int rn, int rx) { shiftOp(shiftop, uint32_t(data), rn, rx, true, 0); }
    uint32_t fixedAdd(uint32_t x, uint32_t y, bool saturate);

    // Sequencer.
    void buildOpcodeTable();
    bool ifConditionCode(int cond);
    bool doConditionCode(int cond);
    bool condition(int cond);
    void changeFlow(uint32_t target, bool delayed);
    void clearInterrupt();
    void abortLoop();
    [[gnu::flatten]] void loopEndTest(uint32_t astat_before);
    void postModify(int n, int32_t modifier);
    uint32_t readMem(bool pm, uint32_t address);
    void writeMem(bool pm, uint32_t address, uint32_t data);
    void dregTransfer(bool pm, bool store, int dreg, int ireg, int mreg, uint32_t stored);

    void dualMove(uint64_t op);
    void opComputeDregDmDregPm();
    void opCompute();
    void opComputeUregDmpmPremod();
    void opComputeUregDmpmPostmod();
    void computeUregDmpm(bool postmodify);
    void opComputeDmToDregImmmod();
    void opComputeDregToDmImmmod();
    void opComputePmToDregImmmod();
    void opComputeDregToPmImmmod();
    void computeImmmod(bool pm, bool store);
    void opComputeUregToUreg();
    void opImmShiftDregDmpm();
    void opImmShift();
    void opComputeModify();
    void opDirectJump();
    void opDirectCall();
    void opRelativeJump();
    void opRelativeCall();
    void opIndirectJump();
    void opIndirectCall();
    void opRelativeJumpCompute();
    void opRelativeCallCompute();
    void jumpCompute(uint32_t target, bool call, bool jump);
    void opIndirectJumpComputeDregDm();
    void opRelativeJumpComputeDregDm();
    void jumpElseTransfer(uint32_t target);
    void opRts();
    void opRti();
    void doReturn();
    void opDoUntilCounterImm();
    void opDoUntilCounterUreg();
    void doCounted(uint32_t count);
    void opDoUntil();
    void opDmToUregDirect();
    void opUregToDmDirect();
    void opPmToUregDirect();
    void opUregToPmDirect();
    void uregMemory(bool pm, bool store, uint32_t address);
    void opDmToUregIndirect();
    void opUregToDmIndirect();
    void opPmToUregIndirect();
    void opUregToPmIndirect();
    void opImmToDmpm();
    void opImmToUreg();
    void opSysregBitop();
    void opModify();
    void opBitReverse();
    void opPushPopStacks();
    void opNop();
    void opIdle();
    void opUnimplemented();

    // I/O processor and DMA.
    uint32_t iopR(uint32_t reg);
    void iopW(uint32_t reg, uint32_t data);
    void sharcDmaExec(int channel);
    void scheduleChainedDmaOp(int channel, uint32_t pointer, uint32_t direction);
    void dmaStep(int channel);
    void dmaRunCycle(int channel);
    void dmaFinish(int channel);
    void dmaOp(int channel);
    void delayedWriteTick();
    void sharcIopDelayedWriteCallback(uint32_t param);

    std::unique_ptr<sharc_core_state> m_core;
    std::unique_ptr<uint32_t[]> m_block[2];
    // Fetched program words by address (0x20000 on): an entry holds while no write to
    // its block has happened since it was filled. Every write to a block counts in its
    // m_mem_gen (64 bits: it never wraps), so a program that modifies its own code, a
    // DMA or an upload is always seen by the next fetch; data kept in the other block
    // than the code, as programs usually do, costs the fetch nothing.
    // A compute with two data moves, the bulk of a geometry program, also keeps its
    // fields decoded beside the word (dual != 0), filled and dropped with the word.
    // The fields are 16-bit: unlike bytes they cannot alias the 32-bit register file
    // and memory, so they can be read where they are used, after stores.
    // 64 bytes, so that an entry's address is a shift of the word's.
    struct alignas(64) fetched_word {
        uint64_t opcode = 0, gen = 0;
        int32_t compute = 0;
        uint16_t pm_dreg = 0, pm_m = 0, pm_i = 0, dm_dreg = 0, dm_m = 0, dm_i = 0;
        uint16_t stores = 0;  // bit 0: to program memory, bit 1: to data memory
        uint16_t dual = 0;    // 1: a dual move; 2: one whose compute may take the multiply-add short path
        // Multiply-add form: operands, result registers, subtract.
        uint16_t xm = 0, ym = 0, xa = 0, ya = 0, rm = 0, ra = 0, sub = 0;
        // The dual move's form in the counted-loop runner: 0 the general path, else
        // 1 + 4 * (0 moves only, 1 multiply-add, 2 multiply-subtract) + stores.
        uint16_t form = 0;
        // Other words the run loop does in place, their fields in compute (address,
        // target or loop count) and xm, ym (registers or condition).
        enum : uint16_t { none, jump, r_to_dm, dm_to_r, r_move, counted_loop };
        uint16_t quick = none;
    };
    static_assert(sizeof(fetched_word) == 64);
    std::unique_ptr<fetched_word[]> m_fetched;
    uint64_t m_mem_gen[2] = {1, 1};
    const fetched_word& fetch(uint32_t pc);
    static void decodeWord(fetched_word& f);
    void dualMoveDecoded(const fetched_word& f);
    bool quickWord(const fetched_word& f);
    void dualTransfers(const fetched_word& f, uint32_t pm_value, uint32_t dm_value);
    // Nonzero while a MODE1 latency, a DMA transfer or a delayed IOP write is under way:
    // the end of an instruction tests this one word. Set by whatever starts one of them,
    // worked out again from the state after each pending step and at the start of a run.
    uint32_t m_pending = 0;
    void refreshPending()
    {
        const sharc_core_state& c = *m_core;
        m_pending = c.latency_cycles | (c.dma_status & 0xC0) | uint32_t(m_delayed_count >= 0);
    }
    void runPending();
    template <bool tracing> void runLoop();
    struct astat_history;
    void runCountedLoop(astat_history& h);
    void runGeneratedLoop(astat_history& h, const fetched_word* body);
    [[gnu::noinline]] void buildLoopCode(const fetched_word* body);
    [[gnu::noinline]] void planCountedLoop(astat_history& h, uint32_t top, uint32_t end);
    template <int form, bool pm_store, bool dm_store>
    bool dualKernel(sharc_core_state& c, uint32_t* const* blocks, uint32_t& astat, const fetched_word& f);
    bool dualFast(sharc_core_state& c, uint32_t* const* blocks, uint32_t& astat, const fetched_word& f);
    // One side of a dual move in a loop whose addresses were all found to stay inside
    // one stretch of internal memory: the modifier, buffer and where words sit.
    // 64-bit fields: stores to registers and memory (uint32_t) cannot alias them.
    struct move_side {
        uint32_t* i;
        uint32_t* dreg;     // the data register moved
        uint32_t* words;    // indexed by address + base
        uint64_t m, b, l;
        uint64_t wrap;      // added when the stepped index leaves B..B+L: -L, +L or 0
        uint64_t base, block;
    };
    // A word's registers as pointers, so the passes read no indices.
    struct planned_word {
        const fetched_word* f;
        uint32_t *xm, *ym, *xa, *ya, *rm, *ra;
        move_side pm, dm;
    };
    bool planSide(move_side& s, int ireg, int mreg, bool pm, uint64_t accesses);
    // Whole passes of a two- to four-word body of multiply-adds beside two reads, every
    // data-memory read through one index and every program-memory read through
    // another: the steps of each index before each word (and for the pass) and each
    // word's offset from the index to where the words sit.
    // No initialisers: a runner entry's own plan is filled only when it is needed.
    struct whole_plan {
        // Each word's registers and where its two words sit from the pass's indexes,
        // side by side so a pass reads them from one base.
        struct pass_word {
            const uint32_t *xm, *ym, *xa, *ya;
            uint32_t *rm, *ra, *pm_dreg, *dm_dreg;
            uint32_t pm_adj, dm_adj;
        } pw[4];
        uint32_t *dm_i, *pm_i;
        uint32_t *dm_words, *pm_words;
        int64_t dm_total, pm_total;
        uint32_t dm_b, dm_l, pm_b, pm_l;
        uint32_t dm_pre[5], pm_pre[5];
        uint32_t dm_adj[5], pm_adj[5];
        bool ok;
    };
    static void planWhole(whole_plan& wp, const planned_word* plan, uint32_t words);
    template <int form, uint32_t words, uint32_t count>
    [[gnu::noinline]] static uint32_t wholeRun(const whole_plan& wp, uint32_t vd, uint32_t vp, uint32_t n,
                                                uint32_t (*ring)[words][2]);
    // The last loop planned with circular buffers on every side: it holds again while
    // its block is unwritten, each side's M, B and L are as planned and its index is
    // inside its buffer (then every address the passes reach stays good).
    using passes_fn = void (ADSP21062::*)(astat_history&, const fetched_word*, const planned_word*, uint32_t, uint32_t,
                                          int);
    static passes_fn pickPasses(uint16_t form, uint32_t last);
    struct loop_plan {
        passes_fn passes = nullptr;  // countedPasses for the form and length
        uint32_t top = ~0u, end = 0;
        uint64_t gen = 0;
        uint16_t form = 0;
        planned_word w[16];
        whole_plan whole{};
        SharcLoopCode::passes_fn code = nullptr;  // the whole passes as host code, if built
        bool code_tried = false;
        // Each index and modifier pair the sides use, once, with the M, B and L seen.
        struct pair {
            uint32_t ireg, mreg, m, b, l;
        } pairs[32];
        uint32_t npairs = 0;
    };
    loop_plan m_plan;
    SharcLoopCode m_loop_code;
    bool m_generated = true;
    bool planHolds(uint32_t top, uint32_t end, uint64_t gen) const;
    void runPlanned(astat_history& h, const fetched_word* body, const planned_word* plan, uint16_t form,
                     uint32_t top, uint32_t last, int blk);
    template <int form, bool pm_store, bool dm_store>
    bool plannedKernel(sharc_core_state& c, uint32_t& astat, const planned_word& w);
    template <int form = 0> bool plannedFast(sharc_core_state& c, uint32_t& astat, const planned_word& w);
    template <bool planned, int form, uint32_t words = 0>
    void countedPasses(astat_history& h, const fetched_word* body, const planned_word* plan, uint32_t top,
                        uint32_t last, int blk);
    // Tests compare the fast paths with the plain one instruction at a time.
    bool m_reference = false;
    uint32_t m_boot_mode = 1;
    uint32_t m_sw_zero_extend = ~0u;
    handler m_optable[512] = {};
    void* m_ext_context = nullptr;
    m2_read_fn m_ext_read = nullptr;
    m2_write_fn m_ext_write = nullptr;
    int64_t m_delayed_count = -1;
    uint32_t m_delayed_param = 0;
};

}  // namespace vantile::model2
