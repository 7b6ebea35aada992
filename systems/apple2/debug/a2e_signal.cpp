/*
 * Passes a raised value from a signal to its hooks, which are callbacks or further signals, and
 * records chosen signals to a waveform file. The writer connects a listener of its own to each
 * source. Every raise that reaches a listener becomes a packed entry in a ring buffer, and text is
 * written when the ring fills or the trace stops. A writer is set up in the order init, add
 * signals, start, and its sources must outlive it, because closing edits their hook lists. The
 * last function applies this to the Disk II's signals.
 */
#include "systems/apple2/debug/a2e_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "systems/apple2/a2e/a2e.hpp"

namespace vantile::apple2 {

// The order must match the D2_SIG_ enum and the kBits widths in a2e_disk2_trace, since all three
// are read with the same index.
const char* const a2e_disk2_signal_names[D2_SIG_COUNT] = {
    "D2_DR",   "D2_WR",  "DRIVE", "MOTOR", "READ_DR", "LSS_CLK",    "LSS_SEQ",    "LSS_CMD",
    "LSS_WRITE", "LSS_LOAD", "LSS_QA", "LSS_RP", "LSS_WB", "LSS_RANDOM", "WRITE_CYCLE"};

// Adds the signal to the pool without looking for it there, so a second init with the same pool
// lists it twice. The pool holds a bare pointer and owns nothing.
void a2e_init_signal(a2e_signal_pool_t* pool, a2e_signal_t* s, uint32_t id, const char* name, uint32_t flags) {
    s->pool = pool;
    s->id = id;
    s->value = 0;
    s->flags = A2E_SIG_UNRAISED | flags;
    s->hooks.clear();
    s->name = name ? name : "";
    if (pool) pool->signals.push_back(s);
}

// The caller owns the array while the pool keeps pointers into it, so a pool that lives longer
// needs a2e_free_signal first. A null name brings a warning and an empty name, and the signal is
// still set up.
std::unique_ptr<a2e_signal_t[]> a2e_alloc_signal(a2e_signal_pool_t* pool, uint32_t base_id, int count,
                                                 const char* const* names, uint32_t flags) {
    auto out = std::make_unique<a2e_signal_t[]>(size_t(count));
    for (int i = 0; i < count; ++i) {
        const char* name = names ? names[i] : nullptr;
        if (!name) std::printf("WARNING %s() with NULL name for sig %d.\n", "a2e_alloc_signal", i);
        a2e_init_signal(pool, &out[size_t(i)], base_id + uint32_t(i), name, flags | A2E_SIG_ARRAY);
    }
    return out;
}

// Takes the signals out of their pool and clears them; the memory stays with its owner. Hooks in
// other signals that lead here are not found, so the caller removes those itself, as a2e_vcd_close
// does.
void a2e_free_signal(a2e_signal_t* signals, int count) {
    for (int i = 0; i < count; ++i) {
        a2e_signal_t* s = &signals[i];
        if (s->pool) {
            auto& v = s->pool->signals;
            v.erase(std::remove(v.begin(), v.end(), s), v.end());
        }
        s->hooks.clear();
        s->name.clear();
        s->pool = nullptr;
    }
}

// The same function with the same parameter is kept once, so registering again doesn't make it run
// twice per raise.
int a2e_signal_register_notify(a2e_signal_t* s, a2e_signal_fn fn, void* parameter) {
    for (const auto& h : s->hooks)
        if (h.notify == fn && h.parameter == parameter && !h.destination) return 0;
    s->hooks.push_back(a2e_signal_hook_t{0, nullptr, fn, parameter});
    return 0;
}

// A direct link to itself is refused. Longer loops are allowed and are cut by the busy count when
// a value is raised. A repeated connection returns 0 and adds nothing.
int a2e_connect_signal(a2e_signal_t* source, a2e_signal_t* destination) {
    if (!source || !destination || source == destination) {
        std::printf("error: %s invalid sig %p/%p", "a2e_connect_signal", static_cast<void*>(source),
                    static_cast<void*>(destination));
        return -1;
    }
    for (const auto& h : source->hooks)
        if (h.destination == destination) return 0;
    source->hooks.push_back(a2e_signal_hook_t{0, destination, nullptr, nullptr});
    return 0;
}

// Keeps the floating state of the last raise: a signal left floating stays so until
// a2e_raise_signal_float is called with false.
void a2e_raise_signal(a2e_signal_t* s, uint32_t value) { a2e_raise_signal_float(s, value, s->flags & A2E_SIG_FLOATING); }

void a2e_raise_signal_float(a2e_signal_t* s, uint32_t value, bool floating) {
    if (s->flags & A2E_SIG_INVERT) value = !value;
    // The first raise always gets through, even with value 0, because UNRAISED is still set; later
    // ones are dropped when the value is the same.
    if ((s->flags & A2E_SIG_ON_CHANGE) && !(s->flags & A2E_SIG_UNRAISED) && s->value == value) return;
    // The flags change before the hooks run because vcdNotify reads FLOATING from the signal. The
    // value is stored after them, so during a callback s->value is still the old one and the new
    // one is the argument.
    s->flags &= ~(A2E_SIG_UNRAISED | A2E_SIG_FLOATING);
    if (floating) s->flags |= A2E_SIG_FLOATING;
    for (size_t i = 0; i < s->hooks.size(); ++i) {
        a2e_signal_hook_t& h = s->hooks[i];
        if (h.busy) continue;  // a loop back to this signal
        ++h.busy;
        if (h.notify) h.notify(s, value, h.parameter);
        if (h.destination) a2e_raise_signal_float(h.destination, value, floating);
        --s->hooks[i].busy;
    }
    s->value = value;
}

namespace {

// Runs on the writer's listener, not on the source, so s->id is the trace's index. Value 5,
// driven, on trace 3 is packed as 5 << 9 | 3 = 2563.
void vcdNotify(a2e_signal_t* s, uint32_t value, void* parameter) {
    auto* vcd = static_cast<a2e_vcd_t*>(parameter);
    if (!vcd->file) {
        std::printf("%s: no output\n", "_a2e_vcd_notify");
        return;
    }
    // Equal read and write positions mean an empty ring, so one slot stays free and at most 255
    // entries wait. The flush must come before the store, or the ring would look empty.
    if (((vcd->write + 1) % A2E_VCD_LOG) == vcd->read) a2e_vcd_flush_log(vcd);
    const uint64_t index = uint64_t(s->id);
    const uint64_t cycle = vcd->now ? vcd->now : a2e_cycles(vcd->a2e);
    vcd->log[vcd->write] = {cycle, uint64_t(value) << 9 | uint64_t((s->flags & A2E_SIG_FLOATING) ? 1 : 0) << 8 | index};
    vcd->write = (vcd->write + 1) % A2E_VCD_LOG;
}

// Value 5 on a 4-bit trace with id & gives "b0101 &", highest bit first; a 1-bit trace has no
// prefix and no space. Floating puts x in every bit, and bits above the width are dropped.
void writeValue(FILE* f, const a2e_vcd_t::Trace& t, uint64_t value, bool floating) {
    if (t.bits == 1) {
        std::fprintf(f, "%c%c\n", floating ? 'x' : char('0' + (value & 1)), t.id);
        return;
    }
    std::fputc('b', f);
    for (int b = t.bits - 1; b >= 0; --b) std::fputc(floating ? 'x' : char('0' + ((value >> b) & 1)), f);
    std::fprintf(f, " %c\n", t.id);
}

std::string localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &t);
    return text;
}

}  // namespace

a2e_vcd_t::~a2e_vcd_t() { a2e_vcd_close(this); }

void a2e_vcd_init(a2e_t* a2e, const char* filename, a2e_vcd_t* vcd, double period) {
    vcd->a2e = a2e;
    vcd->filename = filename ? filename : "";
    vcd->period = period;
}

// The hook stores the address of vcd, so the writer must not move once it has signals.
int a2e_vcd_add_signal(a2e_vcd_t* vcd, a2e_signal_t* source, int bits, const char* name) {
    if (vcd->traces.size() >= A2E_VCD_SIGNALS) {
        std::printf(" %s: unable add signal '%s'\n", "a2e_vcd_add_signal", name);
        return -1;
    }
    a2e_vcd_t::Trace t;
    // Ids run from '!' for trace 0 to '`' for trace 63, all printable single characters.
    t.id = char('!' + vcd->traces.size());
    t.bits = std::clamp(bits, 1, 32);
    t.name = std::string(name).substr(0, 32);
    // The listener sits on the heap so that its address, held in the source's hook, stays good
    // when the traces vector grows.
    t.listener = std::make_unique<a2e_signal_t>();
    const std::string listen = t.bits >= 2 ? std::to_string(t.bits) + ">vcd." + t.name : ">vcd." + t.name;
    a2e_init_signal(&vcd->pool, t.listener.get(), uint32_t(vcd->traces.size()), listen.c_str());
    a2e_signal_register_notify(t.listener.get(), vcdNotify, vcd);
    if (a2e_connect_signal(source, t.listener.get()) != 0) return -1;
    t.source = source;
    vcd->traces.push_back(std::move(t));
    return 0;
}

int a2e_vcd_start(a2e_vcd_t* vcd) {
    vcd->start = vcd->now ? vcd->now : a2e_cycles(vcd->a2e);
    vcd->read = vcd->write = 0;
    vcd->last_time = UINT64_MAX;
    vcd->changed_at.assign(vcd->traces.size(), UINT64_MAX);
    if (vcd->file) a2e_vcd_stop(vcd);
    // A fixed name in a shared folder: never through a planted link, private to the user.
    const int fd = ::open(vcd->filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // fdopen takes over the descriptor when it succeeds; when it fails, the descriptor is still
    // ours and is closed below.
    vcd->file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!vcd->file) {
        std::printf("%s: %s\n", vcd->filename.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return -1;
    }
    FILE* f = vcd->file;
    std::fprintf(f, "$date %s$end\n", (vcd->date ? vcd->date() : localDate()).c_str());
    std::fprintf(f, "$version Vantile 1.0.0 $end\n");
    std::fprintf(f, "$timescale 10ns $end\n");
    std::fprintf(f, "$scope module logic $end\n");
    for (const auto& t : vcd->traces) std::fprintf(f, "$var wire %d %c %s $end\n", t.bits, t.id, t.name.c_str());
    std::fprintf(f, "$upscope $end\n$enddefinitions $end\n$dumpvars\n");
    // Each trace starts as x, since no value is known until its first raise.
    for (const auto& t : vcd->traces) writeValue(f, t, 0, true);
    std::fprintf(f, "$end\n");
    return 0;
}

void a2e_vcd_flush_log(a2e_vcd_t* vcd) {
    if (!vcd->file) return;
    while (vcd->read != vcd->write) {
        const auto e = vcd->log[vcd->read];
        vcd->read = (vcd->read + 1) % A2E_VCD_LOG;
        const size_t index = size_t(e.word & 0xFF);
        if (index >= vcd->traces.size()) continue;
        // With a period of 980, an entry 3 cycles after the start lands at 3 x 980 / 10 = 294. An
        // entry older than the start counts as 0.
        uint64_t time = uint64_t(double(e.cycle - std::min(e.cycle, vcd->start)) * vcd->period / 10);
        // Times never run backwards in the file. If a signal changes twice at 294, the second
        // change moves to 295, and other signals' entries that would fall at or before 295 are
        // then written at 295 too.
        if (vcd->last_time != UINT64_MAX && time <= vcd->last_time) {
            time = vcd->last_time;
            if (vcd->changed_at[index] == time) ++time;  // a second change in one cycle
        }
        if (time != vcd->last_time) std::fprintf(vcd->file, "#%llu\n", static_cast<unsigned long long>(time));
        vcd->last_time = time;
        vcd->changed_at[index] = time;
        writeValue(vcd->file, vcd->traces[index], e.word >> 9, (e.word >> 8) & 1);
    }
}

// The flush needs the open file, so it comes first. The listeners stay connected, and a raise
// after this prints "no output" until the next start or close.
void a2e_vcd_stop(a2e_vcd_t* vcd) {
    a2e_vcd_flush_log(vcd);
    if (vcd->file) std::fclose(vcd->file);
    vcd->file = nullptr;
}

// Can be called again, as the destructor does after an explicit close: the file is null and the
// traces are gone. The filename is cleared too, so a new start needs a2e_vcd_init first.
void a2e_vcd_close(a2e_vcd_t* vcd) {
    a2e_vcd_stop(vcd);
    for (auto& t : vcd->traces) {
        // Detach from the source: the listener goes away with the writer.
        auto& hooks = t.source->hooks;
        hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                                   [&](const a2e_signal_hook_t& h) { return h.destination == t.listener.get(); }),
                    hooks.end());
        a2e_free_signal(t.listener.get(), 1);
    }
    vcd->traces.clear();
    vcd->filename.clear();
}

}  // namespace vantile::apple2

namespace vantile::apple2 {

// The signals are made on first use and kept when the trace stops; the writer exists just while a
// trace runs. Starting during a trace returns 0 and ignores the new path.
int a2e_disk2_trace(a2e_t* m, bool on, const char* path) {
    if (!m->d2trace) {
        auto t = std::make_shared<a2e_disk2_trace_t>();
        t->signals = a2e_alloc_signal(&t->pool, 0, D2_SIG_COUNT, a2e_disk2_signal_names, A2E_SIG_ON_CHANGE);
        m->d2trace = t;
    }
    a2e_disk2_trace_t& t = *m->d2trace;
    if (!on) {
        if (t.vcd) a2e_vcd_close(t.vcd.get());
        t.vcd.reset();
        return 0;
    }
    if (t.vcd) return 0;
    static const int kBits[D2_SIG_COUNT] = {8, 8, 1, 1, 1, 1, 4, 4, 1, 1, 1, 1, 1, 1, 1};
    auto vcd = std::make_unique<a2e_vcd_t>();
    // The speed is read once here. A speed of 1.0 gives a period of 1000, so one cycle takes 100
    // units of 10 ns in the file.
    a2e_vcd_init(m, path, vcd.get(), 1000.0 / double(m->speed));
    for (int i = 0; i < D2_SIG_COUNT; ++i) {
        t.signals[size_t(i)].flags |= A2E_SIG_UNRAISED;  // the first change after starting is written
        a2e_vcd_add_signal(vcd.get(), &t.signals[size_t(i)], kBits[i], a2e_disk2_signal_names[i]);
    }
    if (a2e_vcd_start(vcd.get()) != 0) {
        a2e_vcd_close(vcd.get());
        return -1;
    }
    t.vcd = std::move(vcd);
    return 0;
}

}  // namespace vantile::apple2
