#pragma once
// Mitsubishi M37710 (7700 family): the System 22 sound and I/O processor. Four handler
// sets, one per accumulator/index width (M, X), each with a main page and the 0x42
// (accumulator B) and 0x89 (multiply, divide, ...) pages; a status write swaps sets.
// Instructions are counted in CPU cycles, timers and the A/D converter in oscillator
// ticks (two per cycle) as deadlines looked at between slices.

#include "systems/namco22/Namco22Device.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantile::namco22 {

// The bus the board gives the core: a page table of 4096 pages of 4 KiB over the
// 24-bit space, and slow operations for pages without host memory.
class ns22_mcu_bus {
public:
    virtual ~ns22_mcu_bus() = default;
    virtual uint8_t slow_r(uint32_t addr) = 0;
    virtual void slow_w(uint32_t addr, uint8_t value) = 0;
    virtual uint16_t slow_r16(uint32_t addr) = 0;
    virtual void slow_w16(uint32_t addr, uint16_t value) = 0;

    std::array<uint8_t*, 4096> read_page{};
    std::array<uint8_t*, 4096> write_page{};
};

class M37710CPU;
using M37710Handler = void (*)(M37710CPU&);

struct M37710HandlerSet {
    const M37710Handler* main;
    const M37710Handler* page42;
    const M37710Handler* page89;
};

// The four handler sets, by mode number (M0X0, M0X1, M1X0, M1X1).
const M37710HandlerSet& m37710_handler_set(unsigned mode);

class M37710CPU : public Namco22Processor {
public:
    static constexpr size_t kRecordSize = 409;
    // One A/D conversion, in oscillator ticks (half as many with bit 7 of its control set).
    static constexpr int kADTicks = 456;

    M37710CPU(uint32_t clock, ns22_mcu_bus& bus, bool external_bus);

    void deviceStart() override;
    void deviceReset() override;
    void execute_run() override;
    void execute_set_input(int line, int state) override;

    // The board's items after the core's own (timer and A/D deadlines, total cycles).
    void save_extra();

    int run(int cycles);

    // The saved record: the raw bytes of the saved items in order.
    std::vector<uint8_t> save_record() const;
    // Empty when a record may be restored, else why not. Nothing is changed.
    static std::string check_record(std::span<const uint8_t> record);
    // Checks, then copies and re-selects the handler set; a refused record changes nothing.
    bool restore_record(std::span<const uint8_t> record, std::string* error = nullptr);
    void m37710_restore_state();

    void m37710_set_irq_line(int line, int state);
    void m37710i_update_irqs();
    void m37710i_interrupt_software(uint32_t vector);
    void m37710i_set_execution_mode(unsigned mode);
    void set_ps(uint32_t p);  // status write in any mode
    // Register access by number, for debugging tools (the board never calls these):
    // -2 PPC (read only), 1 PC, 2 S, 3 P, 4 A, 5 B, 6 X, 7 Y, 8 program bank, 9 data bank,
    // 10 D (the last three read only), 13 pending lines (read) or the INT0 line (write).
    // Other numbers read 0 and ignore writes. The same numbering serves every width mode;
    // A, B, X and Y are written as the width holds them (a narrow A's high byte goes aside).
    uint32_t get_reg(int reg) const;
    void set_reg(int reg, uint32_t value);
    uint32_t get_ps() const {
        return flag_m | (flag_n & 0x80) | ((flag_v >> 1) & 0x40) | flag_x | flag_d | flag_i | (flag_z == 0 ? 2 : 0) |
               ((flag_c >> 8) & 1);
    }
    unsigned mode() const { return (flag_m | flag_x) >> 4; }

    uint8_t internal_r(uint32_t addr);
    void internal_w(uint32_t addr, uint8_t value);
    void ad_control_w(uint8_t v);
    void count_start_w(uint8_t v);

    int64_t now() const { return total_cycles + slice_cycles - icount; }

    // Page-table access.
    uint8_t rd8(uint32_t a) {
        const uint8_t* p = bus_.read_page[(a >> 12) & 0xFFF];
        return p ? p[a & 0xFFF] : bus_.slow_r(a);
    }
    uint16_t rd16(uint32_t a) {
        const uint8_t* p = bus_.read_page[(a >> 12) & 0xFFF];
        if (p && (a & 0xFFF) != 0xFFF) return static_cast<uint16_t>(p[a & 0xFFF] | (p[(a & 0xFFF) + 1] << 8));
        return bus_.slow_r16(a);
    }
    void wr8(uint32_t a, uint8_t v) {
        uint8_t* p = bus_.write_page[(a >> 12) & 0xFFF];
        if (p)
            p[a & 0xFFF] = v;
        else if (!bus_.read_page[(a >> 12) & 0xFFF])
            bus_.slow_w(a, v);
    }
    void wr16(uint32_t a, uint16_t v) {
        uint8_t* p = bus_.write_page[(a >> 12) & 0xFFF];
        if (p && (a & 0xFFF) != 0xFFF) {
            p[a & 0xFFF] = static_cast<uint8_t>(v);
            p[(a & 0xFFF) + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            bus_.slow_w16(a, v);
        }
    }

    // Registers (32-bit fields; see the width comments of each mode).
    uint32_t A = 0, AH = 0, B = 0, BH = 0, X = 0, Y = 0, XH = 0, YH = 0, S = 0, PC = 0, PPC = 0, PB = 0, DB = 0,
             D = 0;
    uint32_t reserved0 = 0;
    uint32_t flag_m = 0, flag_x = 0, flag_n = 0, flag_v = 0, flag_d = 0, flag_i = 0, flag_z = 0, flag_c = 0;
    uint32_t irq_pending = 0, IPL = 0, IR = 0;
    uint32_t im = 0, im2 = 0;  // working words that LDM and the bit instructions leave behind (saved)
    uint32_t reserved1[3] = {};
    uint32_t stopped = 0;

    uint8_t port_latch[11] = {}, port_dir[11] = {};
    uint8_t ad_control = 0, ad_sweep = 0;
    uint16_t ad_result[8] = {};
    uint8_t uart_mode[2] = {}, uart_baud[2] = {}, uart_ctrl0[2] = {}, uart_ctrl1[2] = {};
    uint8_t count_start = 0, one_shot_start = 0, up_down = 0;
    uint16_t timer_reg[8] = {};
    uint8_t timer_mode[8] = {};
    int64_t timer_reload[8] = {};
    uint32_t updown_pin[8] = {};
    uint8_t proc_mode = 0, wdt_freq = 0;
    uint8_t int_control[20] = {};

    int64_t timer_deadline[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int64_t ad_deadline = -1, ad_overshoot = 0;
    int64_t total_cycles = 0;

    int32_t icount = 0;
    int32_t slice_cycles = 0;
    bool external_bus;
    bool entering = false;  // an interrupt entry is stacking the state (not saved: never set between instructions)
    M37710HandlerSet handlers{};

    std::function<uint8_t()> port_in[11];
    std::function<void(uint8_t)> port_out[11];
    std::function<uint16_t()> analog_in[8];

    ns22_mcu_bus& bus() { return bus_; }

private:
    int execute(int cycles);
    bool ad_complete(int64_t r);
    void enter_line(int line, unsigned level);
    void stack_entry();

    ns22_mcu_bus& bus_;
};

}  // namespace vantile::namco22
