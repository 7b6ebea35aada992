// The Disk II card of slot 6: stepper, motor, drive select, and the logic state
// sequencer that moves bits between the head and the data latch, two ticks a cycle.
#include <fcntl.h>
#include "systems/apple2/a2e/a2e_start_log.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "systems/apple2/a2e/a2e.hpp"
#include "systems/apple2/debug/a2e_signal.hpp"

namespace vantile::apple2 {

namespace {

// Sequencer table: index Q7 Q6 QA RP in the high nibble, the state in the low nibble;
// entry: next state in the high nibble, command in the low one.
const uint8_t kLss[256] = {
    0x18, 0x2D, 0x38, 0x48, 0x58, 0x68, 0x78, 0x88, 0x98, 0x29, 0xBD, 0x59, 0xD9, 0x08, 0xFD, 0x4D,
    0x18, 0x2D, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xCD, 0xD9, 0xD9, 0xD8, 0xFD, 0xDD,
    0x18, 0x38, 0x28, 0x48, 0x58, 0x68, 0x78, 0x88, 0x98, 0xA8, 0xB8, 0xC8, 0xA0, 0xE8, 0xF8, 0xE0,
    0x18, 0x38, 0x08, 0x48, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xD8, 0xE8, 0xF8, 0xE0,
#define A 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    A A A A
#undef A
#define R8 0x18, 0x28, 0x39, 0x48, 0x58, 0x68, 0x78, 0x08, 0x98, 0xA8, 0xB9, 0xC8, 0xD8, 0xE8, 0xF8, 0x88,
#define RA 0x18, 0x28, 0x39, 0x48, 0x58, 0x68, 0x78, 0x88, 0x98, 0xA8, 0xB9, 0xC8, 0xD8, 0xE8, 0xF8, 0x08,
#define RC 0x18, 0x28, 0x3B, 0x48, 0x58, 0x68, 0x78, 0x08, 0x98, 0xA8, 0xBB, 0xC8, 0xD8, 0xE8, 0xF8, 0x88,
#define RE 0x18, 0x28, 0x3B, 0x48, 0x58, 0x68, 0x78, 0x88, 0x98, 0xA8, 0xBB, 0xC8, 0xD8, 0xE8, 0xF8, 0x08,
    R8 R8 RA RA RC RC RE RE
#undef R8
#undef RA
#undef RC
#undef RE
};
// Half-track steps by (last phase * 4 + new phase).
const int8_t kStep[16] = {0, 1, 2, -1, -1, 0, 1, 2, -2, -1, 0, 1, 1, -2, -1, 0};

constexpr uint32_t kBlankTrackBits = 51200;
constexpr int64_t kMotorOffMax = int64_t(1) << 31;  // the longest stop a snapshot takes

uint32_t xorshift(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// One sequencer tick; `t` is the track under the head (the head does not move between
// card accesses), 35 for none.
inline void tick(a2e_disk2_t& c, a2e_floppy_t& f, int& t) {
    c.clock = uint8_t(c.clock + 4);
    int pulse = 0;
    const bool cell = c.clock >= 32;
    if (cell) {
        int bit;
        if (t == A2E_NOISE_TRACK) bit = (xorshift(f.seed) & 7) == 0;  // unformatted: sparse random flux
        else bit = a2e_track_bit(f.tracks[t], f.bit_position);
        const uint8_t old = c.head;
        c.head = uint8_t((bit | (old & 7) << 1) & 15);
        pulse = c.head ? (old & 1) : int(xorshift(f.seed) & 1);
    }
    const uint8_t index = uint8_t(c.q7 << 7 | c.q6 << 6 | (c.data_register >> 7) << 5 | pulse << 4 | c.lss_state);
    const uint8_t e = kLss[index];
    const uint8_t cmd = e & 15;
    c.last_cmd = cmd, c.last_pulse = uint8_t(pulse);
    if (cmd < 8) c.data_register = 0;
    else if (cmd == 9 || cmd == 0xD) c.data_register = uint8_t(c.data_register << 1 | ((e >> 2) & 1));
    else if (cmd == 0xA || cmd == 0xE) c.data_register = uint8_t((f.write_protect ? 0x80 : 0) | c.data_register >> 1);
    else if (cmd == 0xB || cmd == 0xF) {
        c.data_register = c.write_register;
        ++f.seed_dirty;
    }
    if (c.q7 && (c.lss_state & 7) == 0) {
        // Writing: a track never written before gets its bits now, from its first bit.
        int wt = f.qtrack < A2E_QTRACKS ? f.track_id[f.qtrack] : A2E_NOISE_TRACK;
        if (wt < A2E_TRACKS) {
            a2e_track_t& track = f.tracks[wt];
            if (track.bit_count == 0) {
                track.bit_count = kBlankTrackBits;
                f.bit_position = 0;
                t = wt;
            }
            if (track.flags & A2E_TRACK_NOISE) {
                track.flags &= uint8_t(~A2E_TRACK_NOISE);
                f.bit_position = 0;
            }
            track.flags |= A2E_TRACK_DIRTY;
            ++f.seed_dirty;
            const uint32_t p = f.bit_position % track.bit_count;
            const uint8_t mask = uint8_t(0x80 >> (p & 7));
            if (c.data_register & 0x80) track.data[p >> 3] |= mask;
            else track.data[p >> 3] &= uint8_t(~mask);
        }
    }
    c.lss_state = e >> 4;
    if (cell) {
        c.clock = uint8_t(c.clock - 32);
        if (t != A2E_NOISE_TRACK && ++f.bit_position >= f.tracks[t].bit_count) f.bit_position = 0;
    }
}

// Reading (Q7 off), the common case: the same ticks without the write path.
void readTicks(a2e_disk2_t& c, a2e_floppy_t& f, int t, uint64_t n) {
    const uint8_t q6 = uint8_t(c.q6 << 6), protect = f.write_protect ? 0x80 : 0;
    const a2e_track_t* track = t != A2E_NOISE_TRACK ? &f.tracks[t] : nullptr;
    uint8_t clock = c.clock, state = c.lss_state, dr = c.data_register, head = c.head;
    uint32_t pos = f.bit_position;
    for (; n; --n) {
        clock = uint8_t(clock + 4);
        int pulse = 0;
        if (clock >= 32) {
            clock = uint8_t(clock - 32);
            const int bit = track ? a2e_track_bit(*track, pos) : (xorshift(f.seed) & 7) == 0;
            const uint8_t old = head;
            head = uint8_t((bit | (old & 7) << 1) & 15);
            pulse = head ? (old & 1) : int(xorshift(f.seed) & 1);
            if (track && ++pos >= track->bit_count) pos = 0;
        }
        const uint8_t e = kLss[q6 | (dr >> 7) << 5 | pulse << 4 | state];
        const uint8_t cmd = e & 15;
        if (cmd < 8) dr = 0;
        else if (cmd == 9 || cmd == 0xD) dr = uint8_t(dr << 1 | ((e >> 2) & 1));
        else if (cmd == 0xA || cmd == 0xE) dr = uint8_t(protect | dr >> 1);
        else if (cmd == 0xB || cmd == 0xF) dr = c.write_register, ++f.seed_dirty;
        state = e >> 4;
    }
    c.clock = clock, c.lss_state = state, c.data_register = dr, c.head = head;
    f.bit_position = pos;
}

// Every tick with its signals, while a trace runs.
void tracedTicks(a2e_t* m, a2e_disk2_t& c, a2e_floppy_t& f, int t, uint64_t n) {
    a2e_disk2_trace_t& tr = *m->d2trace;
    a2e_signal_t* s = tr.signals.get();
    for (uint64_t k = 0; k < n; ++k) {
        tr.vcd->now = c.lss_cycle + k / 2;
        const uint8_t clockBefore = c.clock;
        tick(c, f, t);
        a2e_raise_signal(&s[D2_SIG_DR], c.data_register);
        a2e_raise_signal(&s[D2_SIG_WR], c.write_register);
        a2e_raise_signal(&s[D2_SIG_DRIVE], c.selected);
        a2e_raise_signal(&s[D2_SIG_MOTOR], f.motor);
        a2e_raise_signal(&s[D2_SIG_READ_DR], 0);
        a2e_raise_signal(&s[D2_SIG_LSS_CLK], clockBefore + 4 >= 32);
        a2e_raise_signal(&s[D2_SIG_LSS_SEQ], c.lss_state);
        a2e_raise_signal(&s[D2_SIG_LSS_CMD], c.last_cmd);
        a2e_raise_signal(&s[D2_SIG_LSS_WRITE], c.q7);
        a2e_raise_signal(&s[D2_SIG_LSS_LOAD], c.q6);
        a2e_raise_signal(&s[D2_SIG_LSS_QA], c.data_register >> 7);
        a2e_raise_signal(&s[D2_SIG_LSS_RP], c.last_pulse);
        a2e_raise_signal(&s[D2_SIG_LSS_WB], c.q7 ? c.data_register >> 7 : 0);
        a2e_raise_signal(&s[D2_SIG_LSS_RANDOM], 0);
        a2e_raise_signal(&s[D2_SIG_WRITE_CYCLE], c.q7 && (c.lss_state & 7) == 0);
    }
    tr.vcd->now = 0;
}

void runTo(a2e_t* m, a2e_disk2_t& c, uint64_t until) {
    a2e_floppy_t& f = c.floppy[c.selected];
    if (f.motor && until > c.lss_cycle) {
        int t = a2e_floppy_track(&f);
        if (t != A2E_NOISE_TRACK && f.bit_position >= f.tracks[t].bit_count) f.bit_position = 0;
        if (m->d2trace && m->d2trace->vcd) tracedTicks(m, c, f, t, (until - c.lss_cycle) * 2);
        else if (!c.q7) readTicks(c, f, t, (until - c.lss_cycle) * 2);
        else
            for (uint64_t n = (until - c.lss_cycle) * 2; n; --n) tick(c, f, t);
    }
    c.lss_cycle = until;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    // The image file exists (it was loaded from); it is never created or truncated here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(done));
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == data.size();
}

// The whole image file. Opened for reading only: a missing file is never created.
bool readImage(const std::string& path, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::printf("%s: %s: Failed to open: %s\n", "a2e_dd_file_load", path.c_str(),
                    std::strerror(fd < 0 ? errno : EINVAL));
        if (fd >= 0) ::close(fd);
        return false;
    }
    out.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(done));
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != out.size()) {
        std::printf("%s: %s: %s\n", "a2e_dd_file_load", path.c_str(), "short read");
        return false;
    }
    return true;
}

a2e_disk2_t* cardOf(a2e_slot_t* slot) { return static_cast<a2e_disk2_t*>(slot->card.get()); }

int flush(a2e_disk2_t& c, int drive, bool force) {
    if (drive < 0 || drive > 1 || c.path[drive].empty()) return -1;
    a2e_floppy_t& f = c.floppy[drive];
    if (force) {
        for (int t = 0; t < A2E_TRACKS; ++t) {
            a2e_track_t& track = f.tracks[t];
            const bool woz = c.format[drive] == a2e_format::woz1 || c.format[drive] == a2e_format::woz2;
            if (!(track.flags & A2E_TRACK_NOISE) && ((track.flags & A2E_TRACK_MAPPED) || (woz && track.bit_count)))
                track.flags |= A2E_TRACK_DIRTY;
        }
        ++f.seed_dirty;
    }
    if (f.seed_dirty == f.seed_saved) return 0;
    if (!a2e_floppy_update_tracks(&f, c.format[drive], c.image[drive], force)) return -1;
    return writeFile(c.path[drive], c.image[drive]) ? 0 : -1;
}

// The motor-off step: what changed goes back to the file, then the motor stops.
void motorOff(a2e_disk2_t& c) {
    a2e_floppy_t& f = c.floppy[c.selected];
    if (!c.path[c.selected].empty() && f.seed_dirty != f.seed_saved) flush(c, c.selected, false);
    f.motor = 0;
}

// The motor-off timer: about a second after the last $C0n8.
int64_t motorOffTimer(a2e_t* m, void* parameter) {
    a2e_disk2_t& c = *static_cast<a2e_disk2_t*>(parameter);
    runTo(m, c, m->timer[c.timer_off_id].due);
    motorOff(c);
    return 0;
}

// The sequencer's timer. The sequencer only shows through the card's soft switches,
// and each access runs it up to the access first, so between accesses it needs no
// more than an occasional catch-up; it stops with the motor.
constexpr int64_t kLssCatchUp = 4096;
int64_t lssTimer(a2e_t* m, void* parameter) {
    a2e_disk2_t& c = *static_cast<a2e_disk2_t*>(parameter);
    if (!c.floppy[c.selected].motor) return 0;
    runTo(m, c, a2e_cycles(m));
    return kLssCatchUp;
}

void catchUp(a2e_t* m, a2e_disk2_t& c) { runTo(m, c, a2e_cycles(m)); }

uint8_t access(a2e_t* m, a2e_disk2_t& c, uint16_t addr, uint8_t byte, bool is_write) {
    catchUp(m, c);
    const int s = addr & 15;
    a2e_floppy_t* f = &c.floppy[c.selected];
    if (s < 8) {
        if (s & 1) {
            const int p = s >> 1;
            const int step = kStep[(f->stepper & 3) * 4 + p];
            int q = f->qtrack + 2 * step;
            q = q < 0 ? 0 : q > A2E_QTRACKS - 1 ? A2E_QTRACKS - 1 : q;
            if (q != f->qtrack) {
                const int from = a2e_floppy_track(f);
                f->qtrack = uint8_t(q);
                const int to = a2e_floppy_track(f);
                if (from == 0 && to != 0 && m->d2trace && m->d2trace->vcd) a2e_disk2_trace(m, false);  // off track 0
                if (from != to && to != A2E_NOISE_TRACK) {
                    // Noise stands for an unformatted track of the blank length.
                    const uint32_t oldBits = from != A2E_NOISE_TRACK ? f->tracks[from].bit_count : kBlankTrackBits;
                    f->bit_position = oldBits ? uint32_t(uint64_t(f->bit_position) * f->tracks[to].bit_count / oldBits) : 0;
                    f->bit_position %= f->tracks[to].bit_count;
                }
            }
            f->stepper = uint8_t(p);
        }
    } else if (s == 8) {
        // About a second more than whatever was pending (held below what a snapshot
        // keeps, half an hour or so, however often software touches it).
        const int64_t pending = a2e_timer_get(m, c.timer_off_id);
        const int64_t when = int64_t(double(m->speed) * 1000000.0 + double(pending));
        a2e_timer_set(m, c.timer_off_id, std::min<int64_t>(when, kMotorOffMax));
    } else if (s == 9) {
        a2e_timer_set(m, c.timer_off_id, 0);
        if (!f->motor) c.lss_cycle = a2e_cycles(m);
        f->motor = 1;
        a2e_timer_set(m, c.timer_lss_id, 1);
    } else if (s == 10 || s == 11) {
        const uint8_t d = uint8_t(s & 1);
        if (d != c.selected) {
            c.floppy[d].motor = f->motor;
            f->motor = 0;
            c.selected = d;
            f = &c.floppy[d];
        }
    } else if (s == 12 || s == 13) {
        c.q6 = uint8_t(s & 1);
    } else {
        c.q7 = uint8_t(s & 1);
    }
    if (!c.q7 && !c.q6) {
        if (m->d2trace && m->d2trace->vcd) a2e_raise_signal(&m->d2trace->signals[D2_SIG_READ_DR], 1);
        return c.data_register;
    }
    if (!c.q7) return c.iwm_mode;
    if (!c.q6) return 0xC0;
    if (is_write) {
        if (f->motor) c.write_register = byte;
        else c.iwm_mode = byte;
    }
    return f->motor ? c.data_register : c.iwm_mode;
}

// Drive `drive` takes the image at `path`; an empty path empties it.
int load(a2e_t* m, a2e_disk2_t& c, int drive, const char* path) {
    static const char* fn = "_a2e_disk2_command";
    if (drive < 0 || drive > 1) return -1;
    const std::string p = path ? path : "";
    if (!p.empty() && p == c.path[drive]) {
        std::printf("%s D%d Same file, not reloading\n", fn, drive);
        return 0;
    }
    catchUp(m, c);
    a2e_floppy_t loaded;
    loaded.seed = c.floppy[drive].seed;
    std::vector<uint8_t> image;
    a2e_format format = a2e_format::none;
    if (!p.empty()) {
        if (!readImage(p, image)) return -1;
        const std::string name = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
        format = a2e_floppy_format(name, image);
        if (format == a2e_format::none) {
            std::printf("%s: %s: unsupported format\n", fn, p.c_str());
            return -1;
        }
        if (!a2e_floppy_load(&loaded, format, image, p.c_str())) return -1;
        loaded.write_protect = ::access(p.c_str(), W_OK) == 0 ? 0 : 2;
    } else {
        a2e_floppy_init(&loaded);
    }
    // A new disk starts unprotected by the user; the file's own read-only bit came with it.
    // The motor is the drive's, not the disk's: a disk changed while it turns (the core
    // swaps disks on a running machine) keeps turning, in step with the card's timers,
    // so a program reading at that moment reads on instead of waiting forever.
    loaded.motor = c.floppy[drive].motor;
    c.floppy[drive] = loaded;
    c.format[drive] = format;
    c.image[drive] = std::move(image);
    c.path[drive] = p;
    return 0;
}

int driverInit(a2e_t* m, a2e_slot_t* slot) {
    const int n = slot->id + 1;
    if (a2e_start_log()) std::printf("%s loading in slot %d\n", "_a2e_disk2_init", n);
    auto card = std::make_shared<a2e_disk2_t>();
    card->slot = uint8_t(n);
    for (auto& f : card->floppy) a2e_floppy_init(&f);
    std::snprintf(card->timer_off_name, sizeof card->timer_off_name, "Disk ][ S:%d motor off", n);
    std::snprintf(card->timer_lss_name, sizeof card->timer_lss_name, "Disk ][ S:%d LSS", n);
    card->timer_off_id = a2e_timer_register(m, motorOffTimer, card.get(), 0, card->timer_off_name);
    card->timer_lss_id = a2e_timer_register(m, lssTimer, card.get(), 0, card->timer_lss_name);
    if (card->timer_off_id == A2E_NO_TIMER || card->timer_lss_id == A2E_NO_TIMER) {
        a2e_timer_unregister(m, card->timer_off_id);
        a2e_timer_unregister(m, card->timer_lss_id);
        return -1;
    }
    card->lss_cycle = a2e_cycles(m);
    // The boot ROM came with the machine, in slot 6's page.
    if (n != 6) std::memcpy(&m->card_rom[size_t(n) * 256], &m->card_rom[0x600], 256);
    if (!m->disk2) m->disk2 = card.get();
    slot->card = std::move(card);
    return 0;
}

uint8_t driverAccess(a2e_t* m, a2e_slot_t* slot, uint16_t addr, uint8_t byte, bool is_write) {
    return access(m, *cardOf(slot), addr, byte, is_write);
}

// A reset stops both motors, each after writing back what changed; drive 0 ends selected.
void driverReset(a2e_t* m, a2e_slot_t* slot) {
    a2e_disk2_t& c = *cardOf(slot);
    catchUp(m, c);
    for (int d = 1; d >= 0; --d) {
        c.selected = uint8_t(d);
        motorOff(c);
    }
    a2e_timer_set(m, c.timer_off_id, 0);
    a2e_timer_set(m, c.timer_lss_id, 0);
}

void driverSave(const a2e_t* m, const a2e_slot_t* slot, StateWriter& w) {
    a2e_disk2_state_save(m, *static_cast<const a2e_disk2_t*>(slot->card.get()), w);
}

bool driverLoad(a2e_t* m, a2e_slot_t* slot, StateReader& r, bool apply, std::string* why) {
    return a2e_disk2_state_load(m, *cardOf(slot), r, apply, why);
}

int driverCommand(a2e_t* m, a2e_slot_t* slot, int command, void* parameter) {
    a2e_disk2_t& c = *cardOf(slot);
    if (command == A2E_DISK2_CMD_LOAD || command == A2E_DISK2_CMD_LOAD + 1)
        return load(m, c, command - A2E_DISK2_CMD_LOAD, static_cast<const char*>(parameter));
    if (command == A2E_DISK2_CMD_DRIVES) {
        if (!parameter) return -1;
        *static_cast<int32_t*>(parameter) = 2;
        return 0;
    }
    if (command == A2E_DISK2_CMD_PROTECT || command == A2E_DISK2_CMD_PROTECT + 1) {
        if (!parameter) return -1;
        const int d = command - A2E_DISK2_CMD_PROTECT;
        a2e_floppy_t& f = c.floppy[d];
        const bool on = *static_cast<const int32_t*>(parameter) != 0;
        std::printf("Drive %d WP: 0x%x set %s\n", d, unsigned(f.write_protect), on ? "ON" : "OFF");
        f.write_protect = uint8_t((f.write_protect & 6) | (on ? 1 : 0));
        return 0;
    }
    if (command == A2E_DISK2_CMD_FLOPPIES) {
        if (!parameter) return -1;
        auto** out = static_cast<a2e_floppy_t**>(parameter);
        out[0] = &c.floppy[0], out[1] = &c.floppy[1];
        return 0;
    }
    return -1;
}

}  // namespace

void a2e_disk2_catch_up(a2e_t* m) {
    for (auto& slot : m->slot)
        if (slot.driver == &a2e_disk2_driver) catchUp(m, *cardOf(&slot));
}

uint8_t a2e_disk2_access(a2e_t* m, uint16_t addr, uint8_t byte, bool is_write) {
    return m->disk2 ? access(m, *m->disk2, addr, byte, is_write) : 0;
}

int a2e_disk2_load(a2e_t* m, int drive, const std::string& path) {
    return m->disk2 ? load(m, *m->disk2, drive, path.c_str()) : -1;
}

int a2e_disk2_flush(a2e_t* m, int drive, bool force) { return m->disk2 ? flush(*m->disk2, drive, force) : -1; }
int a2e_disk2_card_flush(a2e_disk2_t* card, int drive, bool force) { return card ? flush(*card, drive, force) : -1; }

void a2e_disk2_restored(a2e_t* m, a2e_disk2_t* card, uint32_t motor_left) {
    a2e_disk2_t& c = *card;
    a2e_timer_set(m, c.timer_off_id, motor_left);
    a2e_timer_set(m, c.timer_lss_id, c.floppy[c.selected].motor ? 1 : 0);
    for (int d = 0; d < 2; ++d) a2e_floppy_remap(&c.floppy[d], c.format[d], c.image[d]);
}

a2e_slot_driver_t a2e_disk2_driver = {
    nullptr, 0, "disk2", "Apple Disk ][", nullptr, driverInit, nullptr, driverReset, driverAccess, driverCommand,
    driverSave, driverLoad,
};

}  // namespace vantile::apple2
