// Debug shell command lines, one to a line, run against a machine with the demo disk
// and a few cards. Commands that write files are switched off. Each input starts from
// the same machine state. An input that ends in a newline then has the machine run a
// batch on: a frame under the sanitizers costs as much as many command lines, so the
// fuzzer chooses which inputs pay for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/apple2/cards/a2e_cards.hpp"
#include "systems/apple2/debug/a2e_shell.hpp"

using namespace vantile::apple2;

namespace {

struct Live {
    std::unique_ptr<Apple2Core> core;
    std::unique_ptr<a2e_t> saved;  // what each input starts from
    uint8_t protect[2] = {};       // the drives' flags then (the card's state is shared, not copied)
};

Live& live() {
    static Live l;
    if (!l.core) {
        auto demo = fuzz::demoDisk();
        l.core = fuzz::makeCore({{"demo.dsk", demo, demo}});
        a2e_t* m = &l.core->machine();
        std::freopen("/dev/null", "w", stdout);  // the commands print a lot
        a2e_slot_drv_register(m, 4, "mockingboard");
        a2e_slot_drv_register(m, 3, "mouse");
        a2e_slot_drv_register(m, 2, "eecard");
        for (int i = 0; i < 60; ++i) l.core->runFrame();
        l.saved = std::make_unique<a2e_t>(*m);
        for (int d = 0; d < 2; ++d) l.protect[d] = m->disk2->floppy[d].write_protect;
    }
    return l;
}

// Back to the saved machine: what the commands change (memory, registers, switches,
// speed, breakpoints, the drives' flags), without a whole snapshot load.
void restore(a2e_t* m, const a2e_t& s, const uint8_t protect[2]) {
    std::memcpy(m->main, s.main, sizeof m->main);
    std::memcpy(m->aux, s.aux, sizeof m->aux);
    std::memcpy(m->sw, s.sw, sizeof m->sw);
    m->cpu.pc = s.cpu.pc, m->cpu.a = s.cpu.a, m->cpu.x = s.cpu.x, m->cpu.y = s.cpu.y, m->cpu.s = s.cpu.s, m->cpu.p = s.cpu.p;
    m->sw_state = s.sw_state, m->state = 1, m->trace_cpu = 0, m->an3_mode = s.an3_mode;
    a2e_set_speed(m, s.speed);
    for (int i = 0; i < A2E_BREAKPOINTS; ++i) a2e_bp_clear(m, i);
    m->step_count = 0;
    for (int d = 0; d < 2; ++d) m->disk2->floppy[d].write_protect = protect[d];
    m->map_dirty = true;
    a2e_page_table_update(m);
}

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        live();
        return std::vector<std::vector<uint8_t>>{
            text("a2e\na2e peek 300\na2e poke 2000 5a\na2e mem\na2e timers\na2e irq\na2e speed 3"),
            text("a2e poke 2000 5a\na2e speed 3\n"),
            text("bp +300rws 10\nbp\nhalt\ns 3\nn\nbp -0\ncont"),
            text("bp +300rws 10\ns 3\ncont\n"),
            text("il c600\ndm 800\ndb 0\ndw fffc\nmm 7fffc\nmb 90000\nma 10d000"),
            text("d2\nd2 map\nd2 sector 0 0\nd2 track 0 64\nd2 sel 1\nd2 wp 3"),
            text("text\nvideo\nvideo mono\nvideo rom\naudio volume 3\nmouse\nssc\ndd\nhelp a2e\nhistory\na2sh backlog max 5"),
        };
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Live& l = live();
    a2e_t* m = &l.core->machine();
    restore(m, *l.saved, l.protect);
    a2sh_ctx_t ctx;
    ctx.a2e = m;
    ctx.no_files = true;
    std::string input(reinterpret_cast<const char*>(data), std::min<size_t>(size, 2048));
    size_t start = 0;
    for (int lines = 0; lines < 16 && start <= input.size(); ++lines) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, std::min<size_t>(end - start, 160));
        a2sh_run_line(&ctx, line);
        start = end + 1;
    }
    // The machine runs a batch on after whatever the commands did.
    if (size == 0 || data[size - 1] != '\n') return 0;
    if (m->state == 4) m->state = 1;
    a2e_run(m);
    return 0;
}
