#pragma once
// TMP95C061: the TLCS-900/H core with its on-chip peripherals (ports, four 8-bit timers,
// A/D converter, interrupt controller, micro-DMA; the rest as plain registers).
#include "cpu/tlcs900/TLCS900.hpp"

namespace vantile::tlcs900 {

// Port index order of the callbacks and latches.
enum : int { PORT_1, PORT_2, PORT_5, PORT_6, PORT_7, PORT_8, PORT_9, PORT_A, PORT_B, PORT_COUNT };

class TMP95C061 : public TLCS900H {
public:
    struct analog_channel {
        uint16_t (*read)(void* context) = nullptr;
        void* context = nullptr;
        uint16_t value = 0;
    };
    struct port_callbacks {
        uint8_t (*read)(void* context, int offset) = nullptr;
        void (*write)(void* context, int offset, uint8_t value) = nullptr;
        void* context = nullptr;
        uint8_t default_value = 0;
    };

    analog_channel analog_input[4];
    port_callbacks ports[PORT_COUNT];

    uint8_t port_latch[PORT_COUNT]{}, port_cr[PORT_COUNT]{}, port_fc[PORT_COUNT]{};
    uint8_t trun = 0, treg[4]{}, t01mod = 0, t23mod = 0, tffcr = 0, trdc = 0, tff1 = 0, tff3 = 0;
    uint16_t treg16[4]{}, cap[4]{};
    uint8_t t4mod = 0, t5mod = 0, t4ffcr = 0, t5ffcr = 0, t45cr = 0;
    uint8_t pg0reg = 0, pg1reg = 0, pg01cr = 0, wdmod = 0, sc0cr = 0, sc1cr = 0, sc0mod = 0, sc1mod = 0, br0cr = 0,
            br1cr = 0, ode = 0;
    uint16_t adreg[4]{};
    uint8_t admod = 0;
    uint8_t inte[11]{};
    uint8_t iimc = 0, dmav[4]{};
    uint8_t bcs[4]{}, bexcs = 0, msar[4]{}, mamr[4]{}, drefcr = 0, dmemcr = 0;

    TMP95C061(uint32_t clock_hz);
    void deviceStart();
    void deviceReset();
    void device_resolve_objects();
    void execute_set_input(int line, int state);
    void execute_run();
    int32_t after_instruction();  // the cycles micro-DMA added
    void skip_idle_halted_steps();

    uint8_t onchip_read(uint32_t address) override;
    void onchip_write(uint32_t address, uint8_t value) override;

    void tlcs900_check_irqs();
    void tlcs900_handle_ad();
    void tlcs900_handle_timers();  // the owed cycles and this step's
    // Owed cycles moved onto the prescaler (none of them crosses a tick), or dropped
    // when the prescaler has been set anew (reset, a loaded block).
    void sync_timers();
    void drop_owed_timer_cycles();
    bool tlcs900_check_hdma();  // whether a transfer ran
    void tlcs900_process_hdma(int channel);

    uint8_t port_a_value() const;
    void send_port_a();

private:
    void write_register(uint32_t address, uint8_t value);
    void advance_timers();
    int64_t next_timer_tick() const;
    bool timer_ticks_waiting() const;
    // Cycles of steps since the timers last ran (not saved: a run ends with none owed),
    // and the owed total at which the prescaler crosses its next 128-clock tick.
    int64_t timer_cycles_owed = 0;
    int64_t timer_tick_limit = 0;
    uint8_t port_read(int port);
    void port_write(int port, uint8_t value);
    void timer_step(int timer, uint32_t old_prescaler);
    bool io_log = false;
    bool io_log_checked = false;
};

}  // namespace vantile::tlcs900
