// TMS320C25 core: memory decoding, operand access, the execution loop with its timer,
// interrupts, repeat, idle and hold, reset and the saved record.
#include "systems/namco22/tms320c25/TMS320C25.hpp"

#include <cstring>

namespace vantile::namco22 {

// The numbers tell the spaces apart in the read and write callbacks, which receive them as their
// `space` argument.
TMS320C2x::TMS320C2x(uint32_t clock) : Namco22Processor(clock) {
    icount_ptr_ = &icount;
    tag_ = "cpu";
    program.number = 0;
    data.number = 1;
    io.number = 2;
}

// The order and sizes here fix the layout of the saved record, and check_record reads it by
// hard-coded offsets. The items before timer_remainder add up to 70 bytes, so it sits at byte 70,
// and external_access at 73. Inserting, resizing or moving an item means changing those offsets
// and kCoreRecordSize too.
void TMS320C2x::register_items() {
    save_item(&prev_pc, 2);
    save_item(&PC, 2);
    save_item(&PFC, 2);
    save_item(&ST0, 2);
    save_item(&ST1, 2);
    save_item(&IFR, 1);
    save_item(&RPTC, 1);
    save_item(&ACC, 4);
    save_item(&ALU, 4);
    save_item(&P, 4);
    save_item(&T, 2);
    save_item(AR, 16);
    save_item(stack, 16);
    save_item(&DRR, 2);
    save_item(&DXR, 2);
    save_item(&TIM, 2);
    save_item(&PRD, 2);
    save_item(&IMR, 2);
    save_item(&GREG, 2);
    save_item(&timer_remainder, 1);
    save_item(&idle, 1);
    save_item(&hold, 1);
    save_item(&external_access, 4);
    save_item(&block_address_state, 4);
    save_item(&acc_before, 4);
    save_item(&operand_address, 4);
    save_item(&waiting_for_frame, 1);
}

void TMS320C2x::deviceStart() {
    prev_pc = PFC = ST0 = T = 0;
    ACC = P = ALU = 0;
    std::memset(AR, 0, sizeof AR);
    std::memset(stack, 0, sizeof stack);
    DRR = DXR = 0;
    timer_remainder = 0;
    opcode = 0;
    external_access = acc_before = operand_address = 0;
    waiting_for_frame = 0;
    // CNF is clear in this value, which agrees with B0 being mapped into data page 2 just below.
    ST1 = fixed_st1;
    data.map(2, B0, true);
    data.map(3, B1, true);
    register_items();
}

void TMS320C25::deviceStart() {
    TMS320C2x::deviceStart();
    map_rom();
    // Registered after the 90 bytes of the base class, so the mode lands at offset 90 and
    // completes the 91 bytes of kCoreRecordSize.
    save_item(&mp_mc_mode, 1);
}

void TMS320C2x::map_rom() {
    if (!internal_rom) return;
    for (unsigned pg = 0; pg < 16; ++pg) {
        // Dropping const is harmless because the page is mapped as not writable, and wr ignores
        // stores to such a page.
        auto* host = const_cast<uint16_t*>(internal_rom + pg * 256);
        if (mp_mc_mode == 0)
            program.map(pg, host, false);
        else if (program.page[pg] == host)
            program.map(pg, nullptr, false);
    }
}

void TMS320C2x::save_extra() {
    save_item(B0, sizeof B0);
    save_item(B1, sizeof B1);
    save_item(B2, sizeof B2);
}

void TMS320C2x::deviceReset() {
    // B0 has to move back to data page 2 while CNF still shows where it is. The mask below clears
    // CNF in any case, but would leave the page tables unchanged.
    if (ST1 & ST1_CNF) {
        ST1 &= ~ST1_CNF;
        apply_cnf();
    }
    PC = 0;
    ST0 = static_cast<uint16_t>((ST0 & ~ST0_OV) | ST0_INTM | ST0_ONE);
    // Keeps ARB, TC and the two fixed bits, then sets SXM, C, HM, FSM and XF. For example, 0x0803
    // becomes 0x0983 with the fixed bits, 0x0980 after the mask and 0x0FF0 at the end.
    ST1 = static_cast<uint16_t>((((ST1 | fixed_st1) & 0xE980) | 0x0670));
    IFR = 0;
    RPTC = 0;
    if (xf_out) xf_out(1);
    TIM = PRD = 0xFFFF;
    IMR = 0xFFC0;
    GREG = 0;
    idle = hold = 0;
    block_address_state = 1;
    cycles = 0;
}

// B0 sits in data page 2 while CNF = 0 and in program page 0xFF while CNF = 1.
void TMS320C2x::apply_cnf() {
    if (ST1 & ST1_CNF) {
        program.map(0xFF, B0, true);
        data.map(2, nullptr, false);
    } else {
        program.map(0xFF, nullptr, false);
        data.map(2, B0, true);
    }
}

void TMS320C2x::cnfd() {
    if (!(ST1 & ST1_CNF)) return;
    ST1 = static_cast<uint16_t>((ST1 & ~ST1_CNF) | fixed_st1);
    apply_cnf();
}

void TMS320C2x::cnfp() {
    if (ST1 & ST1_CNF) return;
    ST1 = static_cast<uint16_t>(ST1 | ST1_CNF | fixed_st1);
    apply_cnf();
}

void TMS320C2x::post_load() {
    // Page tables hold host pointers, which are not in the record, so they are rebuilt from the
    // restored CNF bit and mp_mc_mode.
    apply_cnf();
    map_rom();
}

// --- Operand access ------------------------------------------------------------------


void TMS320C2x::register_write(uint16_t a, uint16_t w) {
    switch (a) {
        case 0: DRR = w; break;
        case 1:
            DXR = w;
            if (ST1 & ST1_TXM) {
                if (ST1 & ST1_FSM)
                    waiting_for_frame = 1;
                else
                    IFR |= 0x20;
            }
            break;
        case 2: TIM = w; break;
        case 3: PRD = w; break;
        case 4: IMR = w; break;
        case 5: GREG = w; break;
        default:
            // Addresses 0x60 to 0x7F reach B2[0] to B2[31]; 6 to 0x5F are dropped.
            if (a >= 0x60) B2[a - 0x60] = w;
            break;
    }
}





// Status stores: direct addressing always lands in data page 0.
void TMS320C2x::putdata_sst(uint16_t w) {
    const bool indirect = opcode & 0x80;
    const uint16_t a = indirect ? AR[arp()] : static_cast<uint16_t>(opcode & 0x7F);
    operand_address = a;
    external_access = a > 0x07FF;
    data_write(a, w);
    // Passing false still steps the auxiliary register but leaves ARP and ARB alone, even when
    // opcode bit 3 is set.
    if (indirect) modify_ar_arp(false);
}

// --- Stack, interrupts, timer -----------------------------------------------------------

void TMS320C2x::push(uint16_t v) {
    // The top of the stack is index 7. A ninth push loses the oldest entry, without any error.
    std::memmove(&stack[0], &stack[1], 7 * sizeof(uint16_t));
    stack[7] = v;
}

uint16_t TMS320C2x::pop() {
    const uint16_t v = stack[7];
    // Index 0 keeps its value, so popping past the bottom repeats the deepest entry.
    std::memmove(&stack[1], &stack[0], 7 * sizeof(uint16_t));
    return v;
}

// Returns the input clocks spent: 12 when an interrupt is taken, otherwise 0. timer_advance feeds
// the result back into its loop, so the timer also runs during interrupt entry.
int TMS320C2x::process_IRQs() {
    if ((ST0 & ST0_INTM) || opcode == 0xCE00) return 0;
    const unsigned pending = IFR & IMR & 0x3F;
    if (!pending) return 0;
    static constexpr uint16_t kVectors[6] = {0x0002, 0x0004, 0x0006, 0x0018, 0x001A, 0x001C};
    push(PC);
    // The lowest set bit wins. With 0x28 pending, bit 3 goes to vector 0x0018 and bit 5 stays in
    // IFR for later.
    unsigned bit = 0;
    while (!(pending & (1u << bit))) ++bit;
    if (bit == 4) DRR = dr_in ? dr_in() : 0xFFFF;
    if (bit == 5 && dx_out) dx_out(DXR);
    PC = kVectors[bit];
    IFR = static_cast<uint8_t>(IFR & ~(1u << bit));
    idle = 0;
    ST0 |= ST0_INTM | ST0_ONE;
    return 12;
}


// --- Execution ----------------------------------------------------------------------------

// execute_run sits with the instruction handlers (TMS320C25Ops.cpp), so that the common
// ones are expanded in its loop.

void TMS320C2x::execute_set_input(int line, int state) {
    // Requests are latched: releasing a line does not withdraw a bit already set in IFR.
    if (!state) return;
    if (line >= 0 && line <= 5) {
        IFR = static_cast<uint8_t>(IFR | (1u << line));
    } else if (line == 7 && waiting_for_frame) {
        waiting_for_frame = 0;
        IFR = 0x20;
    }
}

// --- Saved record ---------------------------------------------------------------------------

std::vector<uint8_t> TMS320C2x::save_record() const {
    std::vector<uint8_t> out;
    out.reserve(saved_size());
    for (const auto& item : saved_items()) {
        const auto* p = static_cast<const uint8_t*>(item.data);
        out.insert(out.end(), p, p + item.size);
    }
    return out;
}

std::string TMS320C2x::check_record(std::span<const uint8_t> record) const {
    if (record.size() != saved_size())
        return "DSP record is " + std::to_string(record.size()) + " bytes, expected " + std::to_string(saved_size());
    // Guards the fixed offsets below, the last of which is byte 90, even if fewer items were
    // registered.
    if (record.size() < kCoreRecordSize) return "DSP record is too short";
    auto u32 = [&](size_t at) {
        // The top byte is widened before its shift, since shifting it as an int could reach the
        // sign bit.
        return static_cast<uint32_t>(record[at] | (record[at + 1] << 8) | (record[at + 2] << 16) |
                                     (static_cast<uint32_t>(record[at + 3]) << 24));
    };
    // Offsets of the bookkeeping fields within the processor's own items.
    if (record[70] > 3) return "DSP timer remainder out of range";
    if (record[71] > 1) return "DSP idle flag out of range";
    if (record[72] > 1) return "DSP hold flag out of range";
    if (u32(73) > 1) return "DSP external access flag out of range";
    if (u32(77) > 2) return "DSP block address state out of range";
    if (record[89] > 1) return "DSP frame wait flag out of range";
    if (record[90] > 1) return "DSP MP/MC mode out of range";
    return {};
}

bool TMS320C2x::restore_record(std::span<const uint8_t> record, std::string* error) {
    // Everything is checked before the first copy, so a refused record cannot leave the processor
    // half restored.
    const std::string why = check_record(record);
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    size_t at = 0;
    for (const auto& item : saved_items()) {
        std::memcpy(item.data, record.data() + at, item.size);
        at += item.size;
    }
    post_load();
    return true;
}

}  // namespace vantile::namco22
