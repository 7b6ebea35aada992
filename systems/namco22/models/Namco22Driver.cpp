// System 22 board side: memories, DSP wiring, master ports, point memory, the point-data
// processor, DSP budgets, DSP control, DSP interrupts and the board's saved items.
#include "systems/namco22/models/Namco22Driver.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace vantile::namco22 {

namespace {
constexpr uint32_t kDspClock = 40000000;

// Moving bit 23 to the sign bit and shifting back copies it over the top byte: 0x800000 becomes
// 0xFF800000 (-8388608), while 0x7FFFFF stays as it is. Whatever the top byte held before is lost.
int32_t sext24(uint32_t v) { return static_cast<int32_t>(v << 8) >> 8; }
}  // namespace

// Sizes are in words, not bytes, and match the index masks used below: 32768 DSP RAM words for
// 0x7FFF, 8192 slave words for 0x1FFF. make_dsp() hands out pointers into some of these vectors,
// so they must not be resized once the DSPs exist. Point ROM and point RAM stay empty until
// init_tables().
Namco22Driver::Namco22Driver(int gametype_, bool is_super_)
    : is_super(is_super_),
      gametype(gametype_),
      dsp_ram(32768),
      palette_ram(24576),
      text_ram(32768),
      mixer_ram(8192),
      cz_ram(8192),
      sprite_ram(49152),
      vics_data(16384),
      vics_control(32),
      master_data_ram(12288),
      master_ext_ram(16384),
      slave_ext_ram(8192),
      internal_rom(4096) {}

// The large memories go to the next board built: fresh ones fault in page by page.
Namco22Driver::~Namco22Driver() {
    for (auto& r : regions) SpareBuffers<uint8_t>::shared().give(std::move(r));
    SpareBuffers<uint32_t>::shared().give(std::move(point_rom));
    SpareBuffers<uint32_t>::shared().give(std::move(point_ram));
}

// A null or unknown name is not an error: it falls through to region 3, so a misspelt name
// silently gives the sprite region.
std::vector<uint8_t>& Namco22Driver::memregion(const char* name) {
    const std::string n = name ? name : "";
    if (n == "pointrom") return regions[0];
    if (n == "textilemap") return regions[1];
    if (n == "textile") return regions[2];
    if (n == "gamma_proms") return regions[4];
    return regions[3];
}

void Namco22Driver::init_tables() {
    // Three byte planes of equal length: the first holds bits 0-7, the third bits 16-23.
    const auto& rom = regions[0];
    // The division rounds down, so one or two bytes left over at the end of the region are
    // ignored. An empty region gives an empty point ROM, and point_read() then looks only in point
    // RAM.
    const size_t n = rom.size() / 3;
    // Written whole, in the storage of a board gone where there is one (emukit/SpareBuffers.hpp).
    if (point_rom.capacity() != n) point_rom = SpareBuffers<uint32_t>::shared().take(n);
    point_rom.resize(n);
    const uint8_t *lo = rom.data(), *mid = lo + n, *hi = mid + n;
    // Bytes 0x01, 0x02 and 0x80 at the same index of the three planes make 0x800201, stored
    // sign-extended as 0xFF800201. The extension is done here once, so point_read() can return ROM
    // words as they are.
    for (size_t i = 0; i < n; ++i)
        point_rom[i] = static_cast<uint32_t>(sext24(static_cast<uint32_t>(hi[i] << 16 | mid[i] << 8 | lo[i])));
    // Until point RAM gets its size here, point_write() drops every write and pointram_read()
    // answers 0xFFFFFFFF.
    SpareBuffers<uint32_t>::fill(point_ram, kPointRamWords, 0);
    std::fill(dsp_ram.begin(), dsp_ram.end(), 0xCCCCCCCCu);
}

// --- DSPs ------------------------------------------------------------------------------

void Namco22Driver::setup_dsps(const uint8_t* rom) {
    // Without an image the DSPs get a ROM of zeros; with one, the caller must supply all 8192
    // bytes. The vector already has 4096 words, so refilling it keeps the address the DSPs were
    // given.
    internal_rom.assign(4096, 0);
    if (rom)
        for (unsigned i = 0; i < 4096; ++i) internal_rom[i] = static_cast<uint16_t>(rom[2 * i] << 8 | rom[2 * i + 1]);
    master = make_dsp(true);
    slave = make_dsp(false);
}

// A page is 256 words: master page 0x40 is address 0x4000 and master_ext_ram[0], and page 0x7F
// ends at 0x7FFF with the last word, 16383. External RAM is mapped in both program and data space
// over the same storage, so both see the same words. Addresses left unmapped go to the space
// callbacks.
std::unique_ptr<TMS320C25> Namco22Driver::make_dsp(bool is_master) {
    auto dsp = std::make_unique<TMS320C25>(kDspClock);
    TMS320C25& d = *dsp;
    if (is_master) {
        for (unsigned pg = 0x40; pg < 0x80; ++pg) {
            d.program.map(pg, &master_ext_ram[(pg - 0x40) * 256], false);
            d.data.map(pg, &master_ext_ram[(pg - 0x40) * 256], true);
        }
        for (unsigned pg = 0x10; pg < 0x40; ++pg) d.data.map(pg, &master_data_ram[(pg - 0x10) * 256], true);
        // The pins are read through the board at the moment the DSP asks, so a change made by a
        // port read or a serial pulse is seen without further wiring. The lambdas hold the board's
        // address, which therefore has to stay put while the DSPs live.
        d.bio_in = [this] { return master_bio; };
        d.dr_in = [this] { return serial_word; };
    } else {
        for (unsigned pg = 0x80; pg < 0xA0; ++pg) {
            d.program.map(pg, &slave_ext_ram[(pg - 0x80) * 256], false);
            d.data.map(pg, &slave_ext_ram[(pg - 0x80) * 256], true);
        }
        d.bio_in = [] { return uint16_t{1}; };
        // The slave's output waits in serial_next; the master sees it only after
        // dsp_serial_pulse() has moved it to serial_word.
        d.dx_out = [this](uint16_t w) { serial_next = w; };
    }
    d.hold_in = [] { return uint16_t{0}; };
    for (TMS320Space* s : {&d.program, &d.data, &d.io}) {
        s->context = this;
        s->read = is_master ? &master_space_read : &slave_space_read;
        s->write = is_master ? &master_space_write : &slave_space_write;
    }
    d.mp_mc_mode = 0;
    d.internal_rom = internal_rom.data();
    d.deviceStart();
    d.save_extra();
    d.deviceReset();
    return dsp;
}

// Only the run flags, upload state and cycle balances are cleared; memories and DSP cores are left
// alone. With the running flags at 0, the next start through syscon_dspcontrol() or slave_upload()
// resets the core.
void Namco22Driver::machine_reset() {
    master_running = slave_running = slave_enabled = dsp_irq_on = 0;
    upload_state = 0;
    master_cycles = slave_cycles = 0;
}

// Marking all four depth-cue banks dirty keeps tables made from the earlier registers from being
// used with the loaded ones.
void Namco22Driver::post_load() {
    if (master) master->post_load();
    if (slave) slave->post_load();
    cz_dirty.fill(true);
}

// A DSP may overshoot its slice, and the debt is carried over: with a balance of 0 and 1000
// cycles, a run that returns -3 leaves -3, so the next 1000 hands out 997. A stopped DSP gathers
// no cycles. The master's slice ends before slave_running is read, so a slave it starts during
// that slice gets the same number of cycles.
void Namco22Driver::run_dsps(int cycles) {
    auto run = [cycles](TMS320C25* dsp, uint8_t running, int32_t& balance) {
        if (!dsp || !running) return;
        balance += cycles;
        if (balance >= 1) {
            const int32_t handed = balance;
            const int32_t left = dsp->run(handed);
            balance += left - handed;
        }
    };
    run(master.get(), master_running, master_cycles);
    run(slave.get(), slave_running, slave_cycles);
}

void Namco22Driver::syscon_dspcontrol(uint8_t value) {
    auto start_master = [this] {
        // The core is reset only on the change from stopped to running. Writing the same control
        // value again leaves a running DSP where it is.
        if (!master_running && master) {
            master->deviceReset();
            master_cycles = 0;
        }
        master_running = 1;
    };
    switch (value) {
        // This value starts the master with the DSP interrupts off and leaves the slave as it was,
        // running or not; value 1 starts both and turns the interrupts on.
        case 0xFF:
            start_master();
            dsp_irq_on = 0;
            break;
        case 1:
            start_master();
            if (!slave_running && slave) {
                slave->deviceReset();
                slave_cycles = 0;
            }
            slave_running = slave_enabled = dsp_irq_on = 1;
            break;
        case 0:
            master_running = slave_running = slave_enabled = dsp_irq_on = 0;
            break;
        default: break;
    }
}

void Namco22Driver::dsp_vblank_irq() {
    if (dsp_irq_on && master) master->execute_set_input(0, 2);
}

void Namco22Driver::dsp_serial_pulse() {
    if (!dsp_irq_on) return;
    // The word is latched before the interrupts are raised, so a receive handler reads the word
    // the slave sent before this pulse. Anything the slave sends afterwards waits for the next
    // one.
    serial_word = serial_next;
    for (TMS320C25* d : {master.get(), slave.get()}) {
        if (!d) continue;
        d->execute_set_input(4, 2);  // RINT
        d->execute_set_input(5, 2);  // XINT
    }
}

// --- DSP RAM from the 68020 ------------------------------------------------------------------

uint32_t Namco22Driver::sys22_dspram_r(uint32_t offset) const { return dsp_ram[offset & 0x7FFF] | 0xFF000000u; }

void Namco22Driver::sys22_dspram_w(uint32_t offset, uint32_t data, uint32_t mem_mask) {
    // A write that touches bits 16-23 also rewrites the top byte with their sign: data 0x00800000
    // under mask 0x00FF0000 stores 0xFF80 in the upper half. A write to the low half alone leaves
    // the upper half, sign included, unchanged.
    if (mem_mask & 0x00FF0000u) {
        mem_mask |= 0xFF000000u;
        data = static_cast<uint32_t>(sext24(data));
    }
    uint32_t& w = dsp_ram[offset & 0x7FFF];
    w = (w & ~mem_mask) | (data & mem_mask);
}

// --- Point memory ---------------------------------------------------------------------------


void Namco22Driver::point_write(uint32_t address, uint32_t value) {
    // The window is 0x20000 words from point_ram_base(), so on the Super board 0xF80000 to
    // 0xF9FFFF. Writes elsewhere, point ROM included, are dropped. Words are stored as 24 bits and
    // get their sign back in pointram_read().
    const uint32_t a = address & 0xFFFFFF;
    if ((a & 0xFE0000) != point_ram_base() || point_ram.empty()) return;
    point_ram[a - point_ram_base()] = value & 0xFFFFFF;
    if (point_writes) [[unlikely]]
        point_writes->push_back(a - point_ram_base());
}

// Walks a command list in DSP RAM from the given word. The low 16 bits of a word select the
// command, its operands follow, and each case works out where the next command starts. Positions
// wrap at 0x8000 words. The list ends at a jump to itself, at an unknown code, or when a bound is
// reached.
void Namco22Driver::pdp_handle_commands(uint16_t offset) {
    uint32_t i = offset & 0x7FFF;
    auto low = [this](uint32_t k) { return static_cast<uint16_t>(dsp_word(k)); };
    uint32_t work = 0;
    // The work bound is tested between commands, so the last one may run past it by its own
    // length. A loop of 65535-word copies costs 65536 a turn with its command word and ends after
    // 64 turns, at 4194304.
    for (unsigned done = 0; done < kMaxPointCommands && work < kMaxPointWork; ++done) {
        const uint16_t cmd = low(i);
        ++work;
        uint16_t next;
        switch (cmd) {
            case 0xFFF0: next = static_cast<uint16_t>(i + 1); break;
            case 0xFFF5:
                point_write(dsp_word(i + 1), dsp_word(i + 2));
                next = static_cast<uint16_t>(i + 3);
                break;
            case 0xFFF6:
                // Both operands are addresses: the first in point memory, the second a DSP RAM
                // index that dsp_word() wraps to 15 bits. A point address in neither memory stores
                // 0xFFFFFFFF.
                dsp_word(dsp_word(i + 2)) = point_read(dsp_word(i + 1));
                next = static_cast<uint16_t>(i + 3);
                break;
            case 0xFFF7:
            case 0xFFFA:
            case 0xFFFC: {
                // Source, destination and count are read before the copy, so a copy that
                // overwrites its own command still finishes as it began. Words move one at a time
                // in rising order: within DSP RAM, copying 3 words from 10 to 11 spreads word 10
                // over 11, 12 and 13.
                uint32_t s = dsp_word(i + 1), d = dsp_word(i + 2);
                const uint16_t n = low(i + 3);
                work += n;
                for (unsigned k = 0; k < n; ++k, ++s, ++d) {
                    if (cmd == 0xFFF7)
                        dsp_word(d) = dsp_word(s);
                    else if (cmd == 0xFFFA)
                        dsp_word(d) = point_read(s);
                    else
                        point_write(d, point_read(s));
                }
                next = static_cast<uint16_t>(i + 4);
                break;
            }
            case 0xFFF8:
            case 0xFFFE: next = static_cast<uint16_t>(i + 2); break;
            case 0xFFFB: {
                // The data lies in the list itself, after the address and count: a command at
                // 0x100 with a count of 4 takes 0x103 to 0x106 and goes on at 0x107.
                uint32_t a = dsp_word(i + 1);
                const uint16_t n = low(i + 2);
                work += n;
                for (unsigned k = 0; k < n; ++k) point_write(a++, dsp_word(i + 3 + k));
                next = static_cast<uint16_t>(i + 3 + n);
                break;
            }
            // The skip is relative to the word after the operand: 5 at position 0x100 leads to
            // 0x107. The sum wraps, so an operand of 0xFFFFFFF0 moves back to 0xF2.
            case 0xFFFD: next = static_cast<uint16_t>(i + dsp_word(i + 1) + 2); break;
            case 0xFFFF: {
                // A jump to its own position is the normal end of a list. Longer loops are stopped
                // by the two bounds of the for statement.
                const uint32_t t = dsp_word(i + 1) & 0x7FFF;
                if (t == i) return;
                next = static_cast<uint16_t>(t);
                break;
            }
            default: return;  // below 0xFFF0, or a code without a meaning
        }
        i = next & 0x7FFFu;
    }
}

// --- The DSPs' unmapped addresses ----------------------------------------------------------

uint16_t Namco22Driver::master_space_read(void* ctx, int space, uint16_t address) {
    auto& b = *static_cast<Namco22Driver*>(ctx);
    if (space == 2) return b.master_port_read(address);
    if (space == 1 && address >= 0x8000) {
        const uint32_t w = b.dsp_ram[address - 0x8000];
        // The master's bus is 16 bits wide and DSP RAM words are 32, so the mode written to port
        // 13 selects the half seen at 0x8000 and above.
        switch (b.dspram_mode & 3) {
            case 0: return static_cast<uint16_t>(w);
            case 1: return static_cast<uint16_t>(w >> 16);
            // Mode 2 moves whole words with one read and one write. Reading 0x00123456 returns
            // 0x3456 and keeps 0x0012 in dspram_high; a following write of the value read puts
            // both halves back together at its own address. A write without a fresh read reuses
            // the last upper half.
            case 2: b.dspram_high = static_cast<uint16_t>(w >> 16); return static_cast<uint16_t>(w);
            default: return 0;
        }
    }
    return 0;
}

void Namco22Driver::master_space_write(void* ctx, int space, uint16_t address, uint16_t data) {
    auto& b = *static_cast<Namco22Driver*>(ctx);
    if (space == 2) {
        b.master_port_write(address, data);
        return;
    }
    if (space == 1 && address >= 0x8000) {
        uint32_t& w = b.dsp_ram[address - 0x8000];
        switch (b.dspram_mode & 3) {
            case 0: w = (w & 0xFFFF0000u) | data; break;
            case 1: w = (w & 0x0000FFFFu) | static_cast<uint32_t>(data) << 16; break;
            case 2: w = static_cast<uint32_t>(b.dspram_high) << 16 | data; break;
            default: break;
        }
    }
}

uint16_t Namco22Driver::slave_space_read(void*, int space, uint16_t address) {
    return space == 2 && address == 3 ? 0x0010 : 0;
}

void Namco22Driver::slave_space_write(void*, int, uint16_t, uint16_t) {}

uint16_t Namco22Driver::master_port_read(uint16_t port) {
    // Port reads have side effects, so they must not be repeated or made just to look. Port 0
    // fetches a point word and advances the cursor, and port 1 then gives the upper part of that
    // same word: for 0xFF800201 they return 0x0201 and 0x8080.
    switch (port) {
        case 0: {
            point_value = point_read(point_cursor);
            ++point_cursor;
            return static_cast<uint16_t>(point_value);
        }
        case 1: return static_cast<uint16_t>(((point_value >> 16) & 0xFF) | 0x8000);
        case 2:
            scene_ready_frame = screen_frame + (screen_line >= 480 ? 1 : 0);
            scene_ready = 1;
            master_bio = 1;
            // The last word of DSP RAM holds the position where the command list starts. The whole
            // list runs within this one port read.
            if (is_super) pdp_handle_commands(static_cast<uint16_t>(dsp_ram[0x7FFF]));
            return 0;
        case 3:
            master_bio = 0;
            // Once slave_upload() is taking data words it has no end mark of its own. This read
            // ends the upload, so the next word at port 7 is a command again.
            upload_state = 0;
            return 0;
        case 9: return 0x0063;
        default: return 0;
    }
}

void Namco22Driver::master_port_write(uint16_t port, uint16_t data) {
    switch (port) {
        // Writing goes the other way round from reading: the upper half goes to port 1 first,
        // because port 0 stores the word and advances the cursor. 0x0012 and then 0x3456 store
        // 0x123456. The upper half stays for later words.
        case 0:
            point_value = (point_value & 0xFFFF0000u) | data;
            point_write(point_cursor, point_value);
            ++point_cursor;
            break;
        case 1: point_value = (point_value & 0x0000FFFFu) | static_cast<uint32_t>(data) << 16; break;
        case 2: master_port2 = data; break;
        // The cursor is set by two writes, upper half first: 0x00F8 and then 0x0000 give
        // 0x00F80000. A single write pushes the old low half up.
        case 3: point_cursor = point_cursor << 16 | data; break;
        case 7: slave_upload(data); break;
        case 8:
            // Resetting the count opens the buffer for a new polygon; without it direct_word()
            // ignores everything after the 28th word.
            direct_count = 0;
            list_end_seen = 1;
            break;
        case 12: direct_word(data); break;
        case 13: dspram_mode = data; break;
        default: break;
    }
}

// The meaning of a word depends on the ones before it: in state 0 it is a command, in state 1 the
// load address, and from then on data. Command 1 begins an upload, 0 stops the slave, 3 or 16
// starts it, and others are ignored.
void Namco22Driver::slave_upload(uint16_t data) {
    switch (upload_state) {
        case 0:
            if (data == 1) {
                upload_state = 1;
            } else if (data == 0) {
                slave_running = slave_enabled = 0;
            } else if (data == 3 || data == 16) {
                if (!slave_running && slave) {
                    slave->deviceReset();
                    slave_cycles = 0;
                }
                slave_running = slave_enabled = 1;
            }
            break;
        case 1:
            upload_address = data;
            upload_state = 2;
            break;
        default:
            // The mask turns the slave's own addresses into indexes: 0x8000 becomes word 0, the
            // same word make_dsp() maps at 0x8000. Longer uploads wrap around within the 8192
            // words.
            slave_ext_ram[upload_address & 0x1FFF] = data;
            ++upload_address;
            break;
    }
}

void Namco22Driver::direct_word(uint16_t data) {
    if (direct_count < 0 || direct_count >= static_cast<int32_t>(kDirectWords)) return;
    direct_words[static_cast<size_t>(direct_count++)] = data;
    // The sink gets a view of the live buffer, which the next polygon overwrites, so it has to
    // copy the words it wants to keep. The count stays at 28, so a polygon is handed over once.
    if (direct_count == static_cast<int32_t>(kDirectWords) && draw_direct_poly)
        draw_direct_poly(std::span<const uint16_t, kDirectWords>(direct_words));
}

// --- Saved items ---------------------------------------------------------------------------

void Namco22SDriver::sys22s_chipselect_w(uint32_t, uint32_t data, uint32_t mem_mask) {
    // Any write reaching bits 16-23 takes the whole upper half, so 0x12340000 gives 0x1234; a
    // write to the top byte alone gives just that byte. The low half is ignored.
    if (mem_mask & 0x00FF0000u)
        chipselect = data >> 16;
    else if (mem_mask & 0xFF000000u)
        chipselect = data >> 24;
}

// The order and sizes of these items are the whole state format, since save_state() joins their
// bytes without names or lengths. Adding, moving or resizing one breaks blocks already saved,
// unless it is tied to a new layout as the geometry registers are.
void Namco22Driver::state_items(std::vector<Namco22Processor::saved_item>& list, int layout) {
    // Room for all of them and the DSPs' at once: every load and save lists them, and
    // growing the list step by step is an allocation a step.
    list.reserve(list.size() + 160);
    // Vectors must go through mem, which lists their contents; item lists the object's own bytes,
    // and for a vector those would be its pointers.
    auto mem = [&list](auto& v) { list.push_back({v.data(), v.size() * sizeof(v[0])}); };
    auto item = [&list](auto& f) { list.push_back({&f, sizeof f}); };
    const bool geometry = layout >= 2;
    mem(cz_ram);
    mem(sprite_ram);
    mem(slave_ext_ram);
    mem(master_ext_ram);
    mem(palette_ram);
    mem(text_ram);
    mem(dsp_ram);
    mem(mixer_ram);
    mem(vics_data);
    mem(vics_control);
    mem(master_data_ram);
    mem(point_ram);
    item(master_running);
    item(slave_running);
    item(master_cycles);
    item(slave_cycles);
    item(dsp_irq_on);
    item(master_bio);
    item(point_cursor);
    item(point_value);
    item(serial_next);
    item(serial_word);
    item(direct_count);
    item(direct_words);
    item(pending_direct_count);
    item(pending_direct);
    item(upload_state);
    item(upload_address);
    if (geometry) {
        item(object_attributes);
        item(object_pen_mode);
    }
    item(dspram_mode);
    item(dspram_high);
    item(slave_enabled);
    // The geometry registers last from the display list that set them to the next one
    // that does, often across many frames.
    if (geometry) {
        item(base_priority);
        item(object_depth_shift);
        item(camera_matrix);
        item(mirror_flags);
        item(cull_inverted);
        item(normal_shades);
        item(shade_count);
        item(shade_cursor);
        for (int32_t* f : {&view_x, &view_y, &clip_top, &clip_bottom, &clip_left, &clip_right}) item(*f);
        item(focal_length);
        item(light_vector);
        item(ambient_level);
        item(diffuse_level);
    }
    item(scene_ready);
    item(list_end_seen);
    item(scene_ready_frame);
    item(master_port2);
    // The video registers (the scroll lines are the current frame's and start afresh).
    item(tilemap_attr);
    // A DSP that has not been built adds nothing, so a block only fits a board on which
    // setup_dsps() has run, or not run, as on the one that saved it.
    for (TMS320C25* d : {master.get(), slave.get()})
        if (d)
            for (const auto& i : d->saved_items()) list.push_back(i);
}

// The Super board's items follow the base list, after the DSP records, and are present in both
// layouts.
void Namco22SDriver::state_items(std::vector<Namco22Processor::saved_item>& list, int layout) {
    Namco22Driver::state_items(list, layout);
    list.push_back({&chipselect, sizeof chipselect});
    // Depth cue and spot registers; the depth-cue tables are rebuilt from them.
    list.push_back({&cz_attr, sizeof cz_attr});
    list.push_back({&cz_banks, sizeof cz_banks});
    list.push_back({spot_ram.data(), spot_ram.size() * sizeof(spot_ram[0])});
    list.push_back({&spot_address, sizeof spot_address});
    list.push_back({&spot_control, sizeof spot_control});
}

std::vector<uint8_t> Namco22Driver::save_state() {
    std::vector<Namco22Processor::saved_item> list;
    state_items(list);
    std::vector<uint8_t> out;
    for (const auto& i : list) {
        if (!i.size) continue;  // point RAM before init_tables
        const auto* p = static_cast<const uint8_t*>(i.data);
        out.insert(out.end(), p, p + i.size);
    }
    return out;
}

namespace {

// The fields check_state looks at, by the check each takes.
enum class Checked : uint8_t {
    flag, geometry, mirror, object, pen_mode, shade_count, shade_cursor, view, level, direct_count, upload_state,
    pending_count, cycles, dsp_record
};
struct CheckedItem {
    size_t at;
    size_t size;
    Checked check;
    const void* data;
};

// Where each checked field lies in the block, in the list's order (the DSPs' records at
// their first items): the fields sorted by address, each item's looked up among them.
// The search's branches are the same whatever the block.
VANTILE_NO_COVERAGE void find_checked(const std::vector<Namco22Processor::saved_item>& list,
                                      std::pair<const void*, Checked>* fields, size_t count,
                                      std::vector<CheckedItem>& out) {
    // std::less gives pointers to unrelated objects a total order, which the plain operator does
    // not promise. The search below must use the same order as the sort.
    std::sort(fields, fields + count, [](const auto& x, const auto& y) { return std::less<const void*>()(x.first, y.first); });
    const Namco22Processor::saved_item* items = list.data();
    size_t at = 0;
    for (size_t k = 0, n = list.size(); k < n; ++k) {
        const void* data = items[k].data;
        size_t lo = 0, hi = count;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (std::less<const void*>()(fields[mid].first, data))
                lo = mid + 1;
            else
                hi = mid;
        }
        // The null test matters: a DSP that is not there has a null entry among the fields, and an
        // empty vector in the list may have a null address too.
        if (data && lo < count && fields[lo].first == data) out.push_back({at, items[k].size, fields[lo].second, data});
        at += items[k].size;
    }
}

}  // namespace

std::string Namco22Driver::check_state(std::span<const uint8_t> bytes, int layout) {
    if (!known_layout(layout)) return "System 22 board state layout " + std::to_string(layout) + " is not known";
    const std::vector<Namco22Processor::saved_item>& list = listed_items(layout);
    size_t total = 0;
    for (const auto& i : list) total += i.size;
    // The exact length is settled first because the readers below take offsets from the item list
    // and do no bounds test of their own.
    if (bytes.size() != total)
        return "System 22 board state is " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(total);
    // Byte-sized items come before wider ones in the block, so a value may lie at an unaligned
    // offset and has to be copied out.
    auto i32 = [&](size_t off) {
        int32_t v;
        std::memcpy(&v, bytes.data() + off, 4);
        return v;
    };
    // The geometry values the display list can set: fractions and focal lengths of at
    // most 2^32, so anything else (not finite included) is damage.
    auto floats_ok = [&](size_t off, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            float v;
            std::memcpy(&v, bytes.data() + off + 4 * k, 4);
            // The comparison is written in the negative so that a NaN, for which every comparison
            // is false, is refused along with infinities and large values.
            if (!(std::fabs(v) <= 0x1p33f)) return false;
        }
        return true;
    };
    auto in = [&](size_t off, int64_t lo, int64_t hi) { return i32(off) >= lo && i32(off) <= hi; };
    // Each checked field found by its place in the list, then checked in the list's order.
    std::pair<const void*, Checked> fields[] = {
        {&master_running, Checked::flag},       {&slave_running, Checked::flag},
        {&dsp_irq_on, Checked::flag},           {&slave_enabled, Checked::flag},
        {&scene_ready, Checked::flag},          {&list_end_seen, Checked::flag},
        {&cull_inverted, Checked::flag},        {&camera_matrix, Checked::geometry},
        {&focal_length, Checked::geometry},     {&light_vector, Checked::geometry},
        {&mirror_flags, Checked::mirror},       {&object_attributes, Checked::object},
        {&object_depth_shift, Checked::object}, {&object_pen_mode, Checked::pen_mode},
        {&shade_count, Checked::shade_count},   {&shade_cursor, Checked::shade_cursor},
        {&view_x, Checked::view},               {&view_y, Checked::view},
        {&base_priority, Checked::level},       {&ambient_level, Checked::level},
        {&diffuse_level, Checked::level},       {&direct_count, Checked::direct_count},
        {&upload_state, Checked::upload_state}, {&pending_direct_count, Checked::pending_count},
        {&master_cycles, Checked::cycles},      {&slave_cycles, Checked::cycles},
        {master && !master->saved_items().empty() ? master->saved_items().front().data : nullptr, Checked::dsp_record},
        {slave && !slave->saved_items().empty() ? slave->saved_items().front().data : nullptr, Checked::dsp_record},
    };
    std::vector<CheckedItem> checked;
    checked.reserve(std::size(fields));
    // Fields that the layout does not list are simply not found, so a layout 1 block is accepted
    // without any test of the geometry registers.
    find_checked(list, fields, std::size(fields), checked);
    for (const CheckedItem& c : checked) {
        const size_t at = c.at;
        switch (c.check) {
        case Checked::flag:
            // One of these fields is a bool, and a bool holding any byte but 0 or 1 is undefined
            // behaviour once the block is copied in.
            if (bytes[at] > 1) return "System 22 board flag out of range";
            break;
        case Checked::geometry:
            if (!floats_ok(at, c.size / 4)) return "System 22 camera or light out of range";
            break;
        case Checked::mirror:
            if (bytes[at] & ~0x30) return "System 22 mirror flags out of range";
            break;
        case Checked::object:
            // The registers are unsigned but read here as signed, so a value with the top bit set
            // shows up as negative and is refused as well.
            if (!in(at, 0, 0xFFFFFF)) return "System 22 object registers out of range";
            break;
        case Checked::pen_mode:
            if (!in(at, 0, 7)) return "System 22 object registers out of range";
            break;
        case Checked::shade_count:
            if (!in(at, 0, kMaxShades)) return "System 22 normal shades out of range";
            break;
        case Checked::shade_cursor:
            if (!in(at, 0, 4 * static_cast<int64_t>(kMaxSimulationWords))) return "System 22 normal shades out of range";
            break;
        case Checked::view:
            if (!in(at, -2048, 2047)) return "System 22 view or light levels out of range";
            break;
        case Checked::level:
            if (!in(at, 0, 0xFFFF)) return "System 22 view or light levels out of range";
            break;
        case Checked::direct_count:
            // 28 itself is valid: it is the state after a finished polygon, before port 8 opens
            // the next.
            if (i32(at) < 0 || i32(at) > static_cast<int32_t>(kDirectWords))
                return "System 22 direct polygon count out of range";
            break;
        case Checked::upload_state:
            if (i32(at) < 0 || i32(at) > 2) return "System 22 slave upload state out of range";
            break;
        case Checked::pending_count:
            // apply_state() uses this count to walk pending_direct, so a larger one would read
            // past the array.
            if (i32(at) < 0 || i32(at) > static_cast<int32_t>(kPendingDirectPolys))
                return "System 22 pending direct polygon count out of range";
            break;
        case Checked::cycles:
            if (i32(at) < -kMaxCycleBalance || i32(at) > kMaxCycleBalance) return "System 22 DSP cycle balance out of range";
            break;
        case Checked::dsp_record:
            break;  // after the board's fields
        }
    }
    // Each DSP's record starts at its first item.
    for (const CheckedItem& c : checked) {
        if (c.check != Checked::dsp_record) continue;
        // Only the first item of a DSP that exists can be found, so if the address is not the
        // master's it is the slave's, and d is not null. state_items() adds a DSP's items in one
        // run, which is why a single span covers the record.
        TMS320C25* d = master && c.data == master->saved_items().front().data ? master.get() : slave.get();
        const std::string why = d->check_record(bytes.subspan(c.at, d->saved_size()));
        if (!why.empty()) return (d == master.get() ? "master " : "slave ") + why;
    }
    return {};
}

// The whole block is checked before the first byte is copied, so a refusal changes nothing. On
// success the error string is left as it was, not cleared.
bool Namco22Driver::load_state(std::span<const uint8_t> bytes, std::string* error, int layout) {
    const std::string why = check_state(bytes, layout);
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    apply_state(bytes, layout, 0, bytes.size());
    return true;
}

void Namco22Driver::apply_state(std::span<const uint8_t> bytes, int layout, size_t from, size_t to) {
    const std::vector<Namco22Processor::saved_item>& list = listed_items(layout);
    size_t at = 0;
    for (const auto& i : list) {
        // A small item is copied whole: its few bytes cost nothing, and a caller that put
        // back only the large memories before a load over (a fuzz program's watch of
        // them) has the rest loaded as a whole load would.
        const bool whole = i.size < kOverWholeBelow;
        // For a large item at offset 100000 of 40000 bytes, a range of 110000 to 120000 copies
        // 10000 bytes to its position 10000. An item outside the range ends with lo at or above hi
        // and is skipped.
        const size_t lo = whole ? at : std::max(at, from), hi = whole ? at + i.size : std::min(at + i.size, to);
        if (lo < hi) std::memcpy(static_cast<uint8_t*>(i.data) + (lo - at), bytes.data() + lo, hi - lo);
        at += i.size;
    }
    // The scene waiting for the next picture is the saved one: what was queued before
    // the load is dropped, the saved direct polygons queued again.
    if (renderer) {
        renderer->walk_scene([](sys22_scenenode&) {});
        // The count and the words both come from the copy above, so the nodes can be made only
        // after it.
        for (int32_t k = 0; k < pending_direct_count; ++k)
            make_direct_node(std::span<const uint16_t, kDirectWords>(pending_direct.data() + static_cast<size_t>(k) * kDirectWords, kDirectWords));
    }
    // This comes last because the DSPs and the depth-cue tables have to follow the values just
    // copied.
    post_load();
}

}  // namespace vantile::namco22
