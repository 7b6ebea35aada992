#pragma once
// Signals a device publishes and listeners follow, and a value-change-dump writer
// that records chosen signals with their machine cycle for waveform viewers.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vantile::apple2 {

struct a2e_t;
struct a2e_signal_t;

enum : uint32_t {
    A2E_SIG_INVERT = 1,
    A2E_SIG_ON_CHANGE = 2,  // listeners hear a change of value only
    A2E_SIG_ARRAY = 4,
    A2E_SIG_UNRAISED = 8,   // never raised yet
    A2E_SIG_FLOATING = 16,  // undriven
};

using a2e_signal_fn = void (*)(a2e_signal_t* signal, uint32_t value, void* parameter);
struct a2e_signal_hook_t {
    int busy = 0;
    a2e_signal_t* destination = nullptr;
    a2e_signal_fn notify = nullptr;
    void* parameter = nullptr;
};

struct a2e_signal_pool_t {
    std::vector<a2e_signal_t*> signals;
};

struct a2e_signal_t {
    a2e_signal_pool_t* pool = nullptr;
    std::string name;
    uint32_t id = 0, value = 0, flags = A2E_SIG_UNRAISED;
    std::vector<a2e_signal_hook_t> hooks;
};

// `count` signals with ids base_id + i, registered in the pool.
std::unique_ptr<a2e_signal_t[]> a2e_alloc_signal(a2e_signal_pool_t* pool, uint32_t base_id, int count,
                                                 const char* const* names, uint32_t flags = 0);
void a2e_init_signal(a2e_signal_pool_t* pool, a2e_signal_t* signal, uint32_t id, const char* name, uint32_t flags = 0);
void a2e_free_signal(a2e_signal_t* signals, int count);
int a2e_signal_register_notify(a2e_signal_t* signal, a2e_signal_fn fn, void* parameter);
int a2e_connect_signal(a2e_signal_t* source, a2e_signal_t* destination);
void a2e_raise_signal(a2e_signal_t* signal, uint32_t value);
void a2e_raise_signal_float(a2e_signal_t* signal, uint32_t value, bool floating);

// The writer. Times are (cycle - start) x period / 10 in units of 10 ns.
constexpr int A2E_VCD_SIGNALS = 64;
constexpr int A2E_VCD_LOG = 256;
using a2e_vcd_date_fn = std::string (*)();  // the "$date" text; null: the local time

struct a2e_vcd_t {
    a2e_t* a2e = nullptr;
    std::string filename;
    FILE* file = nullptr;
    struct Trace {
        std::unique_ptr<a2e_signal_t> listener;
        a2e_signal_t* source = nullptr;
        char id = 0;
        int bits = 1;
        std::string name;
    };
    std::vector<Trace> traces;
    uint64_t start = 0;
    double period = 0;
    uint64_t now = 0;  // the cycle the publisher is at; 0: the machine's
    struct Entry {
        uint64_t cycle;
        uint64_t word;  // value << 9 | floating << 8 | index
    } log[A2E_VCD_LOG];
    uint32_t read = 0, write = 0;
    uint64_t last_time = UINT64_MAX;
    std::vector<uint64_t> changed_at;  // per signal, the last time it was written at
    a2e_vcd_date_fn date = nullptr;
    a2e_signal_pool_t pool;
    ~a2e_vcd_t();
};

void a2e_vcd_init(a2e_t* a2e, const char* filename, a2e_vcd_t* vcd, double period);
int a2e_vcd_add_signal(a2e_vcd_t* vcd, a2e_signal_t* source, int bits, const char* name);
int a2e_vcd_start(a2e_vcd_t* vcd);  // 0, or -1 when the file can't be opened
void a2e_vcd_stop(a2e_vcd_t* vcd);
void a2e_vcd_close(a2e_vcd_t* vcd);
void a2e_vcd_flush_log(a2e_vcd_t* vcd);

// The Disk II's 15 signals and its trace into /tmp/disk2.vcd.
enum : int {
    D2_SIG_DR, D2_SIG_WR, D2_SIG_DRIVE, D2_SIG_MOTOR, D2_SIG_READ_DR, D2_SIG_LSS_CLK, D2_SIG_LSS_SEQ, D2_SIG_LSS_CMD,
    D2_SIG_LSS_WRITE, D2_SIG_LSS_LOAD, D2_SIG_LSS_QA, D2_SIG_LSS_RP, D2_SIG_LSS_WB, D2_SIG_LSS_RANDOM,
    D2_SIG_WRITE_CYCLE, D2_SIG_COUNT
};
extern const char* const a2e_disk2_signal_names[D2_SIG_COUNT];
struct a2e_disk2_trace_t {
    a2e_signal_pool_t pool;
    std::unique_ptr<a2e_signal_t[]> signals;
    std::unique_ptr<a2e_vcd_t> vcd;  // running trace, or none
};
// Starts (on) or stops the Disk II trace into `path` (normally "/tmp/disk2.vcd").
int a2e_disk2_trace(a2e_t* a2e, bool on, const char* path = "/tmp/disk2.vcd");

}  // namespace vantile::apple2
