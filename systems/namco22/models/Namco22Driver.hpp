#pragma once
// The System 22 machine object, board side: ROM regions, the video and geometry boards'
// memories, the two TMS320C25 geometry DSPs with their page maps, pins and the master's
// I/O ports, point memory and the point-data processor, DSP budgets, DSP control and the
// interrupts sent to the DSPs. Namco22SDriver is the Super System 22 board.

#include "systems/namco22/NS22Device.hpp"
#include "systems/namco22/tms320c25/TMS320C25.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vantile::namco22 {

class Namco22Driver {
public:
    static constexpr unsigned kDirectWords = 28;
    static constexpr uint32_t kPointRamWords = 0x20000;
    // Longest point-data run of one call: a list that leads back into itself stops here.
    static constexpr unsigned kMaxPointCommands = 0x8000;
    // And the most words one call moves: a loop of long copies ends here too. Far more
    // than an honest list moves (point RAM and DSP RAM hold 160K words together).
    static constexpr uint32_t kMaxPointWork = 1u << 22;
    // After a run a DSP's balance is at most 0 and at least minus the longest overshoot
    // (a repeated block move); a saved balance beyond this bound is refused so budgets
    // never overflow and a load never hands a DSP a huge run.
    static constexpr int32_t kMaxCycleBalance = 0x10000;

    Namco22Driver(int gametype, bool is_super);
    virtual ~Namco22Driver() = default;
    Namco22Driver(const Namco22Driver&) = delete;
    Namco22Driver& operator=(const Namco22Driver&) = delete;

    // Regions: 0 "pointrom", 1 "textilemap", 2 "textile", 3 "sprite", 4 "gamma_proms".
    std::array<std::vector<uint8_t>, 5> regions;
    std::vector<uint8_t>& memregion(const char* name);

    // Point memory share of the video start: point ROM words, point RAM, DSP RAM fill.
    virtual void init_tables();
    void start() { init_tables(); }
    // The 8192-byte DSP internal ROM image (big-endian words); builds and wires both DSPs.
    void setup_dsps(const uint8_t* rom);
    void machine_reset();
    void post_load();
    void run_dsps(int cycles);
    void syscon_dspcontrol(uint8_t value);
    void dsp_vblank_irq();
    void dsp_serial_pulse();

    // The 68020's view of DSP RAM.
    uint32_t sys22_dspram_r(uint32_t offset) const;
    void sys22_dspram_w(uint32_t offset, uint32_t data, uint32_t mem_mask);

    uint32_t pointram_read(uint32_t address) const;
    uint32_t point_read(uint32_t address) const;
    void point_write(uint32_t address, uint32_t value);
    void pdp_handle_commands(uint16_t offset);

    static uint16_t master_space_read(void* ctx, int space, uint16_t address);
    static void master_space_write(void* ctx, int space, uint16_t address, uint16_t data);
    static uint16_t slave_space_read(void* ctx, int space, uint16_t address);
    static void slave_space_write(void* ctx, int space, uint16_t address, uint16_t data);

    // The screen's beam as the board last set it (frame number and line).
    void set_beam(uint64_t frame, int line) {
        screen_frame = frame;
        screen_line = line;
    }

    // Finished direct polygons (28 words each) go here; the renderer connects it.
    std::function<void(std::span<const uint16_t, kDirectWords>)> draw_direct_poly;

    // The board's saved items in order, then the master's and the slave's.
    virtual void state_items(std::vector<NS22CPU::saved_item>& list);
    std::vector<uint8_t> save_state();
    // Empty when the bytes may be restored, else why not. Nothing is changed.
    std::string check_state(std::span<const uint8_t> bytes);
    // Checks, copies and runs post_load; a refused block keeps the previous state.
    bool load_state(std::span<const uint8_t> bytes, std::string* error = nullptr);

    const bool is_super;
    const int gametype;

    // Memories (host-endian words).
    std::vector<uint32_t> dsp_ram, palette_ram, text_ram, mixer_ram, cz_ram, sprite_ram, vics_data, vics_control;
    std::vector<uint16_t> master_data_ram, master_ext_ram, slave_ext_ram, internal_rom;
    std::vector<uint32_t> point_ram, point_rom;

    std::unique_ptr<TMS320C25> master, slave;

    uint8_t master_running = 0, slave_running = 0;
    int32_t master_cycles = 0, slave_cycles = 0;
    uint8_t dsp_irq_on = 0;
    uint16_t master_bio = 0;
    uint32_t point_cursor = 0, point_value = 0;
    uint16_t serial_next = 0, serial_word = 0;
    int32_t direct_count = 0;
    std::array<uint16_t, kDirectWords> direct_words{};
    int32_t upload_state = 0;
    uint32_t upload_address = 0;
    uint16_t dspram_mode = 0, dspram_high = 0;
    uint8_t slave_enabled = 0, scene_ready = 0;
    uint64_t scene_ready_frame = 0;
    uint8_t list_end_seen = 0;
    uint16_t master_port2 = 0;

    uint64_t screen_frame = 0;
    int screen_line = 0;

protected:
    uint32_t point_ram_base() const { return is_super ? 0xF80000 : 0xF00000; }

private:
    std::unique_ptr<TMS320C25> make_dsp(bool is_master);
    uint16_t master_port_read(uint16_t port);
    void master_port_write(uint16_t port, uint16_t data);
    void slave_upload(uint16_t data);
    void direct_word(uint16_t data);
    uint32_t& dsp_word(uint32_t k) { return dsp_ram[k & 0x7FFF]; }
};

class Namco22SDriver : public Namco22Driver {
public:
    explicit Namco22SDriver(int gametype) : Namco22Driver(gametype, true) {}
    void sys22s_chipselect_w(uint32_t offset, uint32_t data, uint32_t mem_mask);
    void state_items(std::vector<NS22CPU::saved_item>& list) override;

    uint32_t chipselect = 0;
};

}  // namespace vantile::namco22
