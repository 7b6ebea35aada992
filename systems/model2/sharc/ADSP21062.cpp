/*
 * Looks after the SHARC's state around the instructions: start and reset, the views of on-chip
 * memory, register access, the status stack, interrupt entry, the I/O processor and DMA. Host
 * writes enter through externalIopWrite, which routes them to an I/O register, to memory or, piece
 * by piece, into program words. A DMA control write with its enable bit set arms a delayed start;
 * when that fires, a channel's dma_op is filled, dmaRunCycle moves one unit per call, and
 * completion can raise a request that checkInterrupts turns into a jump to a vector. Whatever must
 * finish later sets m_pending, so the end of an instruction looks for it. Code that changes a
 * memory block must also bump its m_mem_gen, or words fetched earlier would still count as
 * current.
 */
#include "systems/model2/sharc/ADSP21062.hpp"

#include <cstring>

namespace vantile::model2 {

ADSP21062::ADSP21062(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock)
    : Model2CPU(config, tag, owner, clock)
{
    for (auto& b : m_block) {
        b.reset(new uint32_t[0x8000]);
        std::memset(b.get(), 0, 0x8000 * sizeof(uint32_t));
    }
    m_fetched.reset(new fetched_word[0x20000]);
    m_boot_mode = 1;
}

ADSP21062::~ADSP21062() = default;

void ADSP21062::deviceStart()
{
    // The state object is allocated once and then cleared in place, so pointers into it, such as
    // m_icountptr and the state field for pc, stay good if the device is started again.
    if (!m_core) m_core = std::make_unique<sharc_core_state>();
    *m_core = sharc_core_state{};
    m_plan.top = ~0u;
    if (!m_optable[0]) buildOpcodeTable();  // the same table every time: built once
    m_delayed_count = -1;
    m_icountptr = &m_core->icount;
    if (m_state_fields.empty()) add_state_field(0, &m_core->pc, 4);
}

void ADSP21062::deviceReset()
{
    sharc_core_state& c = *m_core;
    for (auto& b : m_block) std::memset(b.get(), 0, 0x8000 * sizeof(uint32_t));
    // The blocks were cleared without going through the write functions, so both generations are
    // bumped by hand; otherwise words fetched before the reset would still be executed.
    ++m_mem_gen[0];
    ++m_mem_gen[1];
    m_plan.top = ~0u;
    m_delayed_count = -1;
    m_delayed_param = 0;

    if (m_boot_mode != 0 && m_boot_mode != 1) m2_fatalerror("SHARC: Unimplemented boot mode %d\n", int(m_boot_mode));
    c.chreg[0][5] = 0x400000;  // EI6
    c.chreg[0][6] = 1;         // EM6
    c.chreg[0][7] = 0x600;     // EC6
    c.chreg[0][0] = 0x20000;   // II6
    c.chreg[0][1] = 1;         // IM6
    c.chreg[0][2] = 0x100;     // C6
    // Both values enable the channel and select external to internal. With 0xA1, bits 6-7 read 2,
    // so externalDmaWrite builds 48-bit words from three host pieces, and bit 8 is clear, so the
    // low piece comes first. The II6 and IM6 values above put the first word at 0x20000 and step
    // by one.
    c.dmac[0] = m_boot_mode == 1 ? 0xA1 : 0x2A1;
    if (m_boot_mode == 0) {
        // EPROM boot: 0x600 bytes from the external bus become 0x100 instructions.
        sharcDmaExec(6);
        // Runs the whole transfer here instead of one unit per cycle. Bit 5 of 0x2A1 gives pmode
        // 4, six bytes a word, so 0x600 / 6 = 0x100 steps fill 0x20000-0x200FF from 0x400000 on.
        // The interrupt bit it latches in irptl is wiped further down.
        dmaOp(6);
    }

    c.pc = 0x20004;
    c.daddr = 0x20005;
    c.faddr = 0x20006;
    c.nfaddr = 0x20007;
    c.epb0_piece = 0;
    c.idle = 0;

    c.mode1 = 0;
    // The top four bits of MODE2 and the four flag bits of ASTAT (19-22) survive a reset.
    c.mode2 &= 0xF0000000;
    c.astat &= 0x00780000;
    // PCEM, SSEM and LSEM together, the three "stack empty" bits; they must agree with the stack
    // pointers being zeroed below.
    c.stky = 0x5400000;
    c.irptl = 0;
    c.imask = 3;
    c.ustat1 = c.ustat2 = 0;

    c.lstkp = 0;
    // Packed as device_pre_save packs them, these three give 0xFFFFFFFF, the empty loop address.
    c.laddr_addr = 0xFFFFFF;
    c.laddr_code = 31;
    c.laddr_type = 3;
    c.pcstk = 0xFFFFFF;
    c.pcstkp = 0;
    c.curlcntr = 0xFFFFFFFF;
    c.lcntr = c.lcstack[0];

    c.status_stkp = 0;
    c.interrupt_active = 0;
    c.syscon = 0x10;
    c.host_pair_count = c.host_pair_latch = 0;
}

// The top of the PC and loop stacks lives in separate fields (pcstk, curlcntr, laddr_*) while
// running, so the array slots for the top can be out of date. This writes them back before a save.
// The range tests keep an empty or out-of-range pointer from indexing outside the arrays.
void ADSP21062::device_pre_save()
{
    sharc_core_state& c = *m_core;
    if (c.pcstkp >= 1 && c.pcstkp <= 30) c.pcstack[c.pcstkp - 1] = c.pcstk;
    if (c.lstkp >= 1 && c.lstkp <= 6) {
        c.lcstack[c.lstkp - 1] = c.curlcntr;
        // Address in bits 0-23, condition code in 24-28, type in 30-31: address 0x20123, code 15
        // and type 2 pack to 0x8F020123.
        c.lastack[c.lstkp - 1] = (c.laddr_addr & 0xFFFFFF) | (c.laddr_code & 0x1F) << 24 | (c.laddr_type & 3) << 30;
    }
    // lcntr belongs to the next free slot, which does not exist once all six levels are in use.
    if (c.lstkp <= 5) c.lcstack[c.lstkp] = c.lcntr;
}

void ADSP21062::execute_set_input(int line, int state)
{
    if (line < 0 || line > 2) return;
    uint32_t bit = 1u << (8 - line);
    if (state == 1)
        m_core->irq_pending |= bit;
    else
        m_core->irq_pending &= ~bit;
}

void ADSP21062::refuseOutputFlag(int flag)
{
    m2_fatalerror("sharc_set_flag_input: flag %d is set output!\n", flag);
}

// --- memory ---------------------------------------------------------------------

void ADSP21062::pmWrite48(uint32_t a, uint64_t v)
{
    // pmValid also guards the array bounds. Offset 0x4FFF uses slot 0x7FFF at most, while offset
    // 0x5000 would put its upper part at 0x8000, one past the block.
    if (!pmValid(a)) return;
    int n = (a & 0x18000) ? 1 : 0;
    ++m_mem_gen[n];
    uint32_t* blk = m_block[n].get();
    // Each 0x2000 addresses take 0x3000 slots. For 0x20005, i is 5: the upper 32 bits go to slot 5
    // and the low 16 to the top half of slot 0x1005. For 0x21005, i is again 5, but the upper bits
    // go to slot 0x2005 and the low 16 to the bottom half of that same slot 0x1005, so the
    // neighbour's half has to be preserved.
    uint32_t i = (a & 0xFFF) + 0x3000 * ((a >> 13) & 3);
    uint32_t lo = uint32_t(v & 0xFFFF);
    if (a & 0x1000) {
        blk[i + 0x2000] = uint32_t(v >> 16);
        blk[i + 0x1000] = (blk[i + 0x1000] & 0xFFFF0000) | lo;
    } else {
        blk[i] = uint32_t(v >> 16);
        blk[i + 0x1000] = (blk[i + 0x1000] & 0x0000FFFF) | lo << 16;
    }
}

void ADSP21062::pmWrite32(uint32_t a, uint32_t v)
{
    if (!pmValid(a)) return;
    int n = (a & 0x18000) ? 1 : 0;
    ++m_mem_gen[n];
    // Replaces the upper 32 bits and leaves the word's low 16 bits as they were.
    m_block[n][sharc_pm_upper_slot[a & 0x7FFF]] = v;
}

uint32_t ADSP21062::dmReadOther(uint32_t a)
{
    if (a < 0x100) return iopR(a);
    // Short-word view of the same blocks, two addresses per 32-bit word with the odd one in the
    // upper half: 0x40003 is the top half of slot 1, which is also normal word 0x20001.
    if (a >= 0x40000 && a <= 0x7FFFF) {
        uint32_t w = m_block[(a & 0x30000) ? 1 : 0][(a >> 1) & 0x7FFF];
        uint32_t half = (a & 1) ? w >> 16 : w & 0xFFFF;
        // With SSE set in MODE1, m_sw_zero_extend is 0 and a half of 0x8001 reads as 0xFFFF8001;
        // with SSE clear it reads as 0x00008001.
        return m_sw_zero_extend ? half : uint32_t(int32_t(int16_t(half)));
    }
    if (a >= 0x400000) return m_ext_read ? uint32_t(m_ext_read(m_ext_context, a, 4)) : 0;
    return 0;
}

void ADSP21062::dmWriteOther(uint32_t a, uint32_t v)
{
    if (a < 0x100) {
        iopW(a, v);
    } else if (a >= 0x40000 && a <= 0x7FFFF) {
        int n = (a & 0x30000) ? 1 : 0;
        // Short words overlay the storage that program words use, so this write has to outdate
        // fetched words as well.
        ++m_mem_gen[n];
        uint32_t& w = m_block[n][(a >> 1) & 0x7FFF];
        w = (a & 1) ? (w & 0xFFFF) | (v << 16) : (w & 0xFFFF0000) | (v & 0xFFFF);
    } else if (a >= 0x400000) {
        if (m_ext_write) m_ext_write(m_ext_context, a, v, 4);
    }
}

// --- universal registers --------------------------------------------------------

uint32_t ADSP21062::composedAstat() const
{
    const sharc_core_state& c = *m_core;
    // MODE2 bits 15-18 mark flags 0-3 as outputs, and shifting by 4 lines them up with ASTAT bits
    // 19-22. An output flag keeps its stored ASTAT bit; the loop below fills in an input flag from
    // its pin. With only bit 16 set, bit 20 comes from astat and bits 19, 21 and 22 from flag[].
    uint32_t v = c.astat & ((c.mode2 << 4) | ~0x780000u);
    for (int n = 0; n < 4; ++n)
        if (!(c.mode2 & (1u << (15 + n)))) v |= (c.flag[n] & 1) << (19 + n);
    return v;
}

uint32_t ADSP21062::getUreg(int ureg)
{
    sharc_core_state& c = *m_core;
    int reg = ureg & 0xF;
    switch (ureg & 0xF0) {
    case 0x00: return c.r[reg];
    case 0x10: return c.i[reg];
    // Modifiers 8-15 read back as signed 24-bit values: 0xFFFFFF returns 0xFFFFFFFF.
    case 0x20: return reg < 8 ? c.m[reg] : uint32_t(int32_t(c.m[reg] << 8) >> 8);
    case 0x30: return c.l[reg];
    case 0x40: return c.b[reg];
    case 0x60:
        if (reg == 4) return c.pcstk;
        if (reg == 5) return c.pcstkp;
        if (reg == 7) return c.curlcntr;
        if (reg == 8) return c.lcntr;
        break;
    case 0x70:
        switch (reg) {
        case 0x0: return c.ustat1;
        case 0x1: return c.ustat2;
        case 0x9: return c.irptl;
        case 0xA: return c.mode2;
        case 0xB: return c.mode1;
        case 0xC: return composedAstat();
        case 0xD: return c.imask;
        case 0xE: return c.stky;
        }
        break;
    case 0xD0:
        // Three windows on the 48-bit PX. With px = 0x123456789ABC, 0xB gives 0x56789ABC, 0xC
        // gives 0x9ABC and 0xD gives 0x12345678.
        if (reg == 0xB) return uint32_t(c.px);
        if (reg == 0xC) return uint32_t(c.px & 0xFFFF);
        if (reg == 0xD) return uint32_t((c.px >> 16) & 0xFFFFFFFF);
        break;
    }
    m2_fatalerror("%s: GET_UREG: unknown register %08X at %08X", "device", uint32_t(ureg), c.pc);
}

void ADSP21062::setUreg(int ureg, uint32_t data)
{
    sharc_core_state& c = *m_core;
    int reg = ureg & 0xF;
    switch (ureg & 0xF0) {
    case 0x00: c.r[reg] = data; return;
    case 0x10: c.i[reg] = data; return;
    case 0x20: c.m[reg] = data; return;
    case 0x30: c.l[reg] = data; return;
    case 0x40:
        c.b[reg] = data;
        // Writing a base register also loads its index, so code that wants to start elsewhere in
        // the buffer must write the index after the base.
        c.i[reg] = data;
        return;
    case 0x60:
        if (reg == 4) {
            // With an empty stack there is no top entry to replace, so the write is dropped.
            if (c.pcstkp >= 1 && c.pcstkp <= 30) c.pcstk = data & 0xFFFFFF;
            return;
        }
        if (reg == 5) {
            uint32_t old = c.pcstkp, depth = data & 31;
            if (old > 30) return;
            // The cached top goes back to its slot before the pointer moves, then the new top is
            // loaded from its own slot. Going from 3 to 1 stores pcstk in pcstack[2] and loads
            // pcstack[0]; entries above the new depth stay in the array, so going back to 3 finds
            // them again.
            if (old > 0) c.pcstack[old - 1] = c.pcstk;
            if (depth == old) return;
            if (depth < old) {
                if (depth == 0) {
                    c.pcstk = 0xFFFFFF;
                    c.stky |= PCEM;
                } else {
                    c.pcstk = c.pcstack[depth - 1];
                }
                c.stky &= ~PCFL;
            } else {
                // The pointer was masked to 0-31 and the stack holds 30 entries, so 31 is the one
                // value refused here.
                if (depth >= 31) m2_fatalerror("%s: PC Stack overflow!", "device");
                c.pcstk = c.pcstack[depth - 1];
                c.stky &= ~PCEM;
                if (depth == 30) c.stky |= PCFL;
            }
            c.pcstkp = depth;
            return;
        }
        if (reg == 7) {
            if (c.lstkp >= 1 && c.lstkp <= 6) c.curlcntr = data;
            return;
        }
        if (reg == 8) {
            if (c.lstkp <= 5) c.lcntr = data;
            return;
        }
        break;
    case 0x70:
        switch (reg) {
        case 0x0: c.ustat1 = data; return;
        case 0x1: c.ustat2 = data; return;
        case 0x9: c.irptl = data; return;
        case 0xA: c.mode2 = data; return;
        case 0xB: setMode1(data); return;
        case 0xC: c.astat = data; return;
        case 0xD:
            // Runs against the old mask, so a request that mask lets through can be entered before
            // the new one blocks it. A request that the new mask enables waits for a later check.
            checkInterrupts();
            c.imask = data;
            return;
        // Bits 21-26, which include the stack full and empty bits, follow the stacks themselves
        // and cannot be overwritten by a program.
        case 0xE: c.stky = (c.stky & 0x07E00000) | (data & ~0x07E00000u); return;
        }
        break;
    case 0xD0:
        if (reg == 0xC) {
            c.px = (c.px & ~0xFFFFull) | (data & 0xFFFF);
            return;
        }
        if (reg == 0xD) {
            c.px = (c.px & 0xFFFF) | uint64_t(data) << 16;
            return;
        }
        break;
    }
    m2_fatalerror("%s: SET_UREG: unknown register %08X at %08X", "device", uint32_t(ureg), c.pc);
}

// MODE1 takes its new value at once; its side effects (register bank swaps, short
// word extension) follow after the next instruction has run.
void ADSP21062::setMode1(uint32_t value)
{
    sharc_core_state& c = *m_core;
    // There is one latency slot, so an earlier write still waiting is applied first. If MODE1 goes
    // from 0 to 0x400 and at once to 0x408, the first change must swap r0-r7 here; the second then
    // differs by 0x8 alone, and the register swap would otherwise be lost.
    if (c.latency_cycles > 0) {
        c.latency_cycles = 0;
        systemregWriteLatencyEffect();
    }
    c.latency_prev = c.mode1;
    c.mode1 = value;
    c.latency_cycles = 2;
    c.latency_reg = 0x0B;
    c.latency_data = value;
    m_pending = 1;
}

// Exchanges contents, so the active set is the one in i, m, l and b and instructions need no bank
// test. Two swaps restore the original, which is why the caller must act on changed bits and not
// on bits that are set.
void ADSP21062::swapDag(int first)
{
    sharc_core_state& c = *m_core;
    for (int n = first; n < first + 4; ++n) {
        std::swap(c.i[n], c.i_alt[n]);
        std::swap(c.m[n], c.m_alt[n]);
        std::swap(c.l[n], c.l_alt[n]);
        std::swap(c.b[n], c.b_alt[n]);
    }
}

void ADSP21062::swapR(int first)
{
    sharc_core_state& c = *m_core;
    for (int n = first; n < first + 8; ++n) std::swap(c.r[n], c.reg_alt[n]);
}

void ADSP21062::systemregWriteLatencyEffect()
{
    sharc_core_state& c = *m_core;
    if (c.latency_reg != 0x0B)
        m2_fatalerror("%s: systemreg_latency_op: unknown register %02X at %08X\n", "device", c.latency_reg, c.pc);
    // Old value 0x1000 and new value 0x1408 differ by 0x408, which swaps DAG registers 4-7 and
    // r0-r7. Rewriting the same value swaps nothing.
    uint32_t changed = c.latency_prev ^ c.latency_data;
    if (changed & 1) m2_fatalerror("%s: systemreg_latency_op: enable I8 bit-reversing", "device");
    if (changed & 2) m2_fatalerror("%s: systemreg_latency_op: enable I0 bit-reversing", "device");
    if (changed & 4) m2_fatalerror("%s: systemreg_latency_op: enable MR alternate", "device");
    if (changed & 0x8) swapDag(4);
    if (changed & 0x10) swapDag(0);
    if (changed & 0x20) swapDag(12);
    if (changed & 0x40) swapDag(8);
    if (changed & 0x80) swapR(8);
    if (changed & 0x400) swapR(0);
    if (changed & SSE) m_sw_zero_extend = (c.latency_data & SSE) ? 0 : ~0u;
}

// --- stacks ---------------------------------------------------------------------

// pcstackPush, pcstackPop, pushLoop and popLoop sit beside the loop instructions
// (SharcOps.cpp), where they inline into the loop start and end.

void ADSP21062::pushStatusStack()
{
    sharc_core_state& c = *m_core;
    if (c.status_stkp >= 4) m2_fatalerror("%s: Status stack overflow!", "device");
    c.sts_mode1[c.status_stkp] = c.mode1;
    // Saves the input flags as they stand now, not the raw astat field.
    c.sts_astat[c.status_stkp] = composedAstat();
    c.status_stkp++;
    c.stky &= ~SSEM;
}

void ADSP21062::popStatusStack()
{
    sharc_core_state& c = *m_core;
    if (c.status_stkp == 0) m2_fatalerror("%s: Status stack underflow!", "device");
    c.status_stkp--;
    // Restoring through setMode1 gives the register banks the same delayed swap as a program's own
    // write would.
    setMode1(c.sts_mode1[c.status_stkp]);
    // The flag bits keep their present state, so an output changed inside the handler survives the
    // return: saved 0x00080001 with current 0x00700004 gives 0x00700001.
    c.astat = (c.sts_astat[c.status_stkp] & ~0x780000u) | (c.astat & 0x780000u);
    if (c.status_stkp == 0) c.stky |= SSEM;
}

// --- interrupts (the run loop is beside the instructions, in SharcOps.cpp) ------

void ADSP21062::checkInterrupts()
{
    sharc_core_state& c = *m_core;
    // interrupt_active blocks nesting: while one interrupt is being served, no other is entered.
    if (!(c.irq_pending & c.imask) || !(c.mode1 & IRPTEN) || c.interrupt_active) return;
    // Entry is held off in the two delay slots of a branch, where a single return address could
    // not bring back both the remaining slot and the branch target.
    if (c.pc == c.delay_slot1 || c.pc == c.delay_slot2) return;
    int n = __builtin_ctz(c.irq_pending);
    // An idle processor returns to the instruction after the idle one; otherwise execution resumes
    // at the next address in the pipeline.
    pcstackPush(c.idle ? c.pc + 1 : c.daddr);
    c.irptl |= 1u << n;
    // Only the three external lines save MODE1 and ASTAT on entry; a DMA interrupt (16 or 17) does
    // not.
    if (n >= 6 && n <= 8) pushStatusStack();
    c.pc = c.daddr = 0x20000 + 4 * n;
    c.faddr = c.pc + 1;
    c.nfaddr = c.pc + 2;
    c.active_irq_num = n;
    c.irq_pending &= ~(1u << n);
    c.interrupt_active = 1;
}

// --- I/O processor and DMA ------------------------------------------------------

uint32_t ADSP21062::iopR(uint32_t reg)
{
    if (reg == 0x00) return 0;
    if (reg == 0x37) return m_core->dma_status;
    m2_fatalerror("sharc_iop_r: Unimplemented IOP reg %02X at %08X\n", reg, m_core->pc);
}

void ADSP21062::iopW(uint32_t reg, uint32_t data)
{
    sharc_core_state& c = *m_core;
    switch (reg) {
    case 0x00: c.syscon = data; return;
    // Accepted without effect, whereas a register not listed at all stops emulation below.
    case 0x02: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
    case 0x14: case 0x17: case 0x20:
        return;
    case 0x04:
        externalDmaWrite(c.epb0_piece, data);
        // Counts the 16-bit pieces 0, 1, 2 so that externalDmaWrite knows which part of the 48-bit
        // word it is given.
        c.epb0_piece = (c.epb0_piece + 1) % 3;
        return;
    case 0x1C:
    case 0x1D:
        c.dmac[reg - 0x1C] = data;
        if (data & 1) {
            // The one delayed-write slot: channel 6 starts at the end of this
            // instruction, channel 7 thirty instructions on.
            c.iop_delayed_reg = reg;
            c.iop_delayed_data = data;
            m_delayed_count = reg == 0x1C ? 1 : 30;
            m_delayed_param = 0;
            m_pending = 1;
        }
        return;
    }
    if (reg >= 0x40 && reg <= 0x4F) {
        // Bit 3 picks the channel and the low three bits the register: 0x46 is chreg[0][6], 0x4D
        // is chreg[1][5].
        c.chreg[(reg >> 3) & 1][reg & 7] = data;
        return;
    }
    m2_fatalerror("sharc_iop_w: Unimplemented IOP reg %02X, %08X at %08X\n", reg, data, c.pc);
}

// Fires on the tick that finds 1 or less: a count of 1 fires on the first tick, 30 on the
// thirtieth. Call it only while a count is running, since the idle value -1 would pass the test
// too.
void ADSP21062::delayedWriteTick()
{
    int64_t before = m_delayed_count--;
    if (before <= 1) sharcIopDelayedWriteCallback(m_delayed_param);
}

// The saved data only confirms the enable bit. sharcDmaExec reads dmac and the channel registers
// as they are now, so parameters written between the control write and this point still count.
void ADSP21062::sharcIopDelayedWriteCallback(uint32_t)
{
    sharc_core_state& c = *m_core;
    if (c.iop_delayed_reg == 0x1C) {
        if (c.iop_delayed_data & 1) sharcDmaExec(6);
    } else if (c.iop_delayed_reg == 0x1D) {
        if (c.iop_delayed_data & 1) sharcDmaExec(7);
    } else {
        m2_fatalerror("SHARC: sharc_iop_delayed_write: unknown IOP register %02X\n", c.iop_delayed_reg);
    }
    m_delayed_count = -1;
    m_delayed_param = 0;
}

void ADSP21062::externalIopWrite(uint32_t address, uint32_t data)
{
    sharc_core_state& c = *m_core;
    // The data port bypasses the pairing below, because each write to it is already one 16-bit
    // piece.
    if (address == 4) {
        iopW(4, data);
        return;
    }
    if (c.syscon & 0x10) {
        // 16-bit host: two writes make one word, whatever their addresses.
        if ((c.host_pair_count++ & 1) == 0) {
            c.host_pair_latch = data & 0xFFFF;
            return;
        }
        // The low half comes first, and the second write's address is the one used: 0x5678 then
        // 0x1234 stores 0x12345678.
        data = c.host_pair_latch | data << 16;
    }
    // From the host this sets only the mode that externalDmaWrite follows; going through iopW, bit
    // 0 would also start a channel 6 transfer.
    if (address == 0x1C)
        c.dmac[0] = data;
    else if (address < 0x100)
        iopW(address, data);
    else if ((address >= 0x20000 && address <= 0x7FFFF) || address >= 0x400000)
        dmWrite32(address, data);
}

void ADSP21062::externalDmaWrite(uint32_t index, uint32_t data)
{
    sharc_core_state& c = *m_core;
    uint32_t& ii = c.chreg[0][0];
    uint32_t im = c.chreg[0][1];
    int mode = (c.dmac[0] >> 6) & 3;
    if (mode == 2) {
        uint32_t k = index % 3;
        // Bit 8 puts the most significant piece first: 0x1234, 0x5678, 0x9ABC become
        // 0x123456789ABC with it and 0x9ABC56781234 without. The word is read, patched and written
        // back for each piece, and the index moves on after the third.
        uint32_t slot = (c.dmac[0] & 0x100) ? 2 - k : k;
        if (pmValid(ii)) {
            uint64_t w = pmRead48(ii) & ~(0xFFFFull << (16 * slot));
            pmWrite48(ii, w | uint64_t(data & 0xFFFF) << (16 * slot));
        }
        if (k == 2) ii += im;
    } else if (mode == 0) {
        if (c.dmac[0] & 0x20)
            pmWrite32(ii, data);
        else if (ii >= 0x20000 && ii <= 0x3FFFF)
            dmWrite32(ii, data);
        // The index advances even when the address was out of range and the data was dropped.
        ii += im;
    } else {
        m2_fatalerror("sharc_external_dma_write: unimplemented packing mode %d\n", mode);
    }
}

void ADSP21062::sharcDmaExec(int channel)
{
    sharc_core_state& c = *m_core;
    uint32_t ctl = c.dmac[channel - 6];
    const uint32_t* r = c.chreg[channel - 6];
    if (ctl & 0x400) m2_fatalerror("SHARC: dma_exec: handshake not supported\n");
    if (ctl & 0x800) m2_fatalerror("SHARC: dma_exec: single-word interrupt enable not supported\n");
    // Bit 1 selects chaining: the parameters then come from a block in memory, and of the channel
    // registers just the chain pointer is used.
    if (ctl & 2) {
        scheduleChainedDmaOp(channel, r[3] & 0x1FFFF, (ctl >> 2) & 1);
        return;
    }
    sharc_dma_op& op = c.dma_op[channel];
    if (op.active) m2_fatalerror("schedule_dma_op: DMA operation already scheduled at %08X!\n", c.pc);
    uint32_t internal = 0x20000 | (r[0] & 0x1FFFF), external = r[5];
    if (ctl & 4) {
        op.src = internal, op.src_modifier = int32_t(r[1]), op.src_count = int32_t(r[2]);
        op.dst = external, op.dst_modifier = int32_t(r[6]), op.dst_count = int32_t(r[7]);
    } else {
        op.src = external, op.src_modifier = int32_t(r[6]), op.src_count = int32_t(r[7]);
        op.dst = internal, op.dst_modifier = int32_t(r[1]), op.dst_count = int32_t(r[2]);
    }
    // Bit 5 overrides the packing field and asks for 48-bit words built from bytes.
    op.pmode = (ctl & 0x20) ? 4 : int32_t((ctl >> 6) & 3);
    op.chain_ptr = 0;
    op.active = true;
    op.chained = false;
    // Nothing is moved yet. The status bit and m_pending get the transfer stepped as instructions
    // complete.
    c.dma_status |= 1u << channel;
    m_pending = 1;
}

void ADSP21062::scheduleChainedDmaOp(int channel, uint32_t pointer, uint32_t direction)
{
    sharc_core_state& c = *m_core;
    uint32_t a = 0x20000 | (pointer & 0x1FFFF);
    // The block is read downwards from the pointer. With 0x0107, II is at 0x20107, IM, count and
    // next pointer at 0x20106-0x20104, and EI, EM and EC at 0x20102-0x20100; 0x20103 is not read.
    uint32_t ii = dmRead32(a), im = dmRead32(a - 1), cnt = dmRead32(a - 2), next = dmRead32(a - 3);
    uint32_t ei = dmRead32(a - 5), em = dmRead32(a - 6), ec = dmRead32(a - 7);
    sharc_dma_op& op = c.dma_op[channel];
    if (op.active) m2_fatalerror("schedule_chained_dma_op: DMA operation already scheduled at %08X!\n", c.pc);
    if (direction) {
        op.src = ii, op.src_modifier = int32_t(im), op.src_count = int32_t(cnt);
        op.dst = ei, op.dst_modifier = int32_t(em), op.dst_count = int32_t(ec);
    } else {
        op.src = ei, op.src_modifier = int32_t(em), op.src_count = int32_t(ec);
        op.dst = ii, op.dst_modifier = int32_t(im), op.dst_count = int32_t(cnt);
    }
    op.pmode = 0;
    op.chain_ptr = next;
    op.chained_direction = int32_t(direction);
    op.active = true;
    op.chained = true;
    c.dma_status |= 1u << channel;
    m_pending = 1;
}

// One unit of a transfer; addresses go through the data-memory bus, so a transfer
// walking off internal memory reads 0 and drops its writes.
void ADSP21062::dmaStep(int channel)
{
    sharc_dma_op& op = m_core->dma_op[channel];
    switch (op.pmode) {
    case 4: {
        uint64_t w = 0;
        // Six consecutive addresses give one byte each, the first being the least significant.
        for (int k = 0; k < 6; ++k) w |= uint64_t(dmRead32(op.src + uint32_t(k)) & 0xFF) << (8 * k);
        pmWrite48(op.dst, w);
        op.src += uint32_t(6 * op.src_modifier);
        op.src_count -= 6;
        break;
    }
    case 1: {
        uint32_t first = dmRead32(op.src), second = dmRead32(op.src + 1);
        // The first half-word becomes the upper one: 0x1234 then 0x5678 writes 0x12345678.
        dmWrite32(op.dst, (second & 0xFFFF) | first << 16);
        op.src += uint32_t(2 * op.src_modifier);
        op.src_count -= 2;
        break;
    }
    case 0:
        dmWrite32(op.dst, dmRead32(op.src));
        op.src += uint32_t(op.src_modifier);
        op.src_count -= 1;
        break;
    default: m2_fatalerror("SHARC: dma_op: unimplemented packing mode %d\n", op.pmode);
    }
    // One destination step per unit, whatever the packing. dst_count is not counted down;
    // src_count decides when a transfer ends.
    op.dst += uint32_t(op.dst_modifier);
}

void ADSP21062::dmaRunCycle(int channel)
{
    sharc_core_state& c = *m_core;
    if (!(c.dma_status & (1u << channel))) return;
    dmaStep(channel);
    sharc_dma_op& op = c.dma_op[channel];
    // Tested after the step, so a transfer with a count of zero still moves one unit.
    if (op.src_count > 0) return;
    c.dma_status &= ~(1u << channel);
    op.active = false;
    // An unchained transfer raises its interrupt unconditionally; a chained block does so only if
    // bit 17 of its next pointer is set. Channel 6 uses bit 16 and channel 7 bit 17.
    if (!(op.chained && !(op.chain_ptr & 0x20000))) {
        uint32_t bit = 1u << (channel + 10);
        c.irptl |= bit;
        // The mask is consulted at completion: if the bit is masked now, irptl records the event
        // but no request is left pending.
        if (c.imask & bit) c.irq_pending |= bit;
    }
    // A next pointer whose low 17 bits are zero ends the chain. This must follow the clearing of
    // op.active, since scheduling refuses a channel that is still active.
    if (op.chain_ptr & 0x1FFFF) scheduleChainedDmaOp(channel, op.chain_ptr, uint32_t(op.chained_direction));
}

void ADSP21062::dmaOp(int channel)
{
    sharc_core_state& c = *m_core;
    sharc_dma_op& op = c.dma_op[channel];
    int32_t per = op.pmode == 4 ? 6 : op.pmode == 1 ? 2 : 1;
    if (op.pmode != 0 && op.pmode != 1 && op.pmode != 4)
        m2_fatalerror("SHARC: dma_op: unimplemented packing mode %d\n", op.pmode);
    // Whole units only: a remainder smaller than one unit is not moved, and a count of zero moves
    // nothing, unlike dmaRunCycle. Chain pointers are not followed here.
    for (int32_t n = op.src_count / per; n > 0; --n) dmaStep(channel);
    if (channel == 6) {
        c.irptl |= 1u << 16;
        if (c.imask & (1u << 16)) c.irq_pending |= 1u << 16;
    }
    c.dma_status &= ~(1u << channel);
    op.active = false;
}

}  // namespace vantile::model2
