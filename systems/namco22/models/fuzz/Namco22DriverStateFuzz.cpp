// The board's state load from arbitrary bytes. The input stands for the saved block from
// the board's first register on (the memories before it come from a fixed run of the
// test program pair); bytes beyond that are program words for both DSPs' external RAM.
// A refused block must leave the board as it was; an accepted one is run for a few
// lines with interrupts and point-data commands, after which its own state must still
// pass the check.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/models/Namco22Driver.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vantile::namco22;

namespace {

struct Fixture {
    std::unique_ptr<Namco22Driver> d = std::make_unique<Namco22Driver>(1, false);
    std::vector<uint8_t> baseline;
    size_t registers_at = 0;

    Fixture() {
        d->memregion("pointrom") = std::vector<uint8_t>(3 * 64, 0x5A);
        d->start();
        // A master that writes point RAM and DSP RAM and starts the slave.
        std::vector<uint8_t> rom(8192, 0);
        const uint16_t code[] = {0xCA03, 0x6060, 0xE760, 0xCAF0, 0x6061, 0xE361, 0xE061,
                                 0xC900, 0x6005, 0xC800, 0xEC60, 0xFF80, 0x0000};
        for (size_t i = 0; i < sizeof code / 2; ++i) {
            rom[2 * i] = static_cast<uint8_t>(code[i] >> 8);
            rom[2 * i + 1] = static_cast<uint8_t>(code[i]);
        }
        d->setup_dsps(rom.data());
        d->machine_reset();
        d->syscon_dspcontrol(1);
        for (int i = 0; i < 8; ++i) {
            d->run_dsps(700);
            d->dsp_serial_pulse();
        }
        baseline = d->save_state();
        std::vector<Namco22Processor::saved_item> items;
        d->state_items(items);
        for (const auto& i : items) {
            if (i.data == &d->master_running) break;
            registers_at += i.size;
        }
    }
};

Fixture& fixture() {
    static auto* f = new Fixture;
    return *f;
}

// The board's save_state() bytes written over `out`, whose storage is kept from input to
// input: a save grown afresh each time is a run of new mappings under the sanitizers.
void saveInto(Namco22Driver& d, std::vector<uint8_t>& out) {
    static std::vector<Namco22Processor::saved_item> list;
    list.clear();
    d.state_items(list);
    size_t total = 0;
    for (const auto& i : list) total += i.size;
    out.resize(total);
    size_t at = 0;
    for (const auto& i : list) {
        if (!i.size) continue;
        std::memcpy(out.data() + at, i.data, i.size);
        at += i.size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto& f = fixture();
        std::vector<uint8_t> seed(f.baseline.begin() + static_cast<long>(f.registers_at), f.baseline.end());
        const uint8_t program[] = {0x00, 0xCA, 0x60, 0x60, 0x80, 0xFF, 0x00, 0x80};
        seed.insert(seed.end(), program, program + sizeof program);
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& f = fixture();
    auto& d = *f.d;
    if (!d.load_state(f.baseline)) std::abort();
    const size_t tail = f.baseline.size() - f.registers_at;
    const size_t used = size < tail ? size : tail;
    static std::vector<uint8_t> block, before, after;
    block.assign(f.baseline.begin(), f.baseline.begin() + static_cast<long>(f.registers_at));
    block.insert(block.end(), data, data + used);
    saveInto(d, before);
    if (!d.load_state(block)) {
        saveInto(d, after);
        if (after != before) std::abort();
        return 0;
    }
    // Extra bytes: program words for both DSPs' external RAM.
    for (size_t i = 0; tail + 2 * i + 1 < size && i < 0x2000; ++i) {
        const uint16_t w = static_cast<uint16_t>(data[tail + 2 * i] | data[tail + 2 * i + 1] << 8);
        d.master_ext_ram[i] = w;
        d.slave_ext_ram[i] = w;
    }
    try {
        for (int line = 0; line < 6; ++line) {
            d.run_dsps(600);
            if (line == 2) d.dsp_vblank_irq();
            d.dsp_serial_pulse();
            d.pdp_handle_commands(static_cast<uint16_t>(d.dsp_ram[line]));
        }
    } catch (const ns22_fatal&) {
        // An opcode outside the dispatch tables: the board keeps the message.
    }
    saveInto(d, after);
    if (!d.check_state(after).empty()) std::abort();
    return 0;
}
