// The Super Serial Card: a 6551's registers in the card's I/O space, connected to a
// host terminal device or pseudo-terminal through two 16-entry rings. One host thread
// serves every card: it starts with the first card installed and ends with the last.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "systems/apple2/cards/a2e_cards.hpp"

namespace vantile::apple2 {

namespace {

constexpr int kBaud[16] = {1152000, 50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2400, -3600, 4800, -7200, 9600, 19200};
constexpr int kBits[4] = {8, 7, 6, 5};

// Single producer, single consumer; 4-bit indices, so 15 bytes at most.
struct Ring {
    uint8_t buffer[16] = {};
    std::atomic<uint8_t> read{0}, write{0};
    unsigned count() const { return unsigned(write.load(std::memory_order_acquire) - read.load(std::memory_order_acquire)) & 15; }
    bool full() const { return count() == 15; }
    bool empty() const { return count() == 0; }
    bool push(uint8_t b) {
        const uint8_t w = write.load(std::memory_order_relaxed);
        if (((w + 1) & 15) == read.load(std::memory_order_acquire)) return false;
        buffer[w] = b;
        write.store(uint8_t((w + 1) & 15), std::memory_order_release);
        return true;
    }
    bool pop(uint8_t* b) {
        const uint8_t r = read.load(std::memory_order_relaxed);
        if (r == write.load(std::memory_order_acquire)) return false;
        *b = buffer[r];
        read.store(uint8_t((r + 1) & 15), std::memory_order_release);
        return true;
    }
    void clear() {
        read.store(0, std::memory_order_release);
        write.store(0, std::memory_order_release);
    }
};

enum : uint8_t { kIdle = 0, kStarting = 1, kRunning = 2, kStopped = 4 };

struct Ssc {
    a2e_t* m = nullptr;
    uint8_t slot = 0;
    uint8_t irq = 255, timer = A2E_NO_TIMER;
    std::shared_ptr<const std::vector<uint8_t>> rom;
    a2e_ssc_conf_t conf;
    std::string path;
    int fd = -1;        // the host device; guarded by the host lock
    int slave = -1;     // a pseudo-terminal's other side, kept open so reads don't fail
    std::string description;
    std::atomic<uint8_t> state{kIdle};
    uint64_t rx_total = 0, tx_total = 0;
    uint32_t period = 11520;
    Ring rx, tx;
    uint8_t dipsw1 = 0x8E, dipsw2 = 0x01, control = 0, command = 0x02, status = 0x10;
    uint8_t modem = 0;  // the DTR and RTS last set on the device
    bool selected = false;
    ~Ssc();
};

// The host side: the cards, the thread and its wake-up socket.
struct Host {
    std::mutex lock;
    std::vector<Ssc*> cards, running;
    std::thread thread;
    std::atomic<bool> alive{false};
    bool terminate = false;
    int wake[2] = {-1, -1};
};
Host& host() {
    static Host h;
    return h;
}

void wakeHost() {
    Host& h = host();
    if (h.wake[0] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::send(h.wake[0], &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

void closeDevice(Ssc* c) {
    if (c->fd >= 0) ::close(c->fd);
    if (c->slave >= 0) ::close(c->slave);
    c->fd = c->slave = -1;
}

void hostThread() {
    Host& h = host();
    int badWaits = 0;
    for (;;) {
        fd_set rd, wr;
        FD_ZERO(&rd);
        FD_ZERO(&wr);
        int top = h.wake[1];
        FD_SET(h.wake[1], &rd);
        {
            std::lock_guard g(h.lock);
            if (h.terminate) break;
            for (Ssc* c : h.running) {
                if (c->fd < 0 || c->fd >= FD_SETSIZE) continue;
                if (!c->rx.full()) FD_SET(c->fd, &rd);
                if (!c->tx.empty()) FD_SET(c->fd, &wr);
                top = std::max(top, c->fd);
            }
        }
        const int r = ::select(top + 1, &rd, &wr, nullptr, nullptr);
        if (r < 0) {
            // A device closed while waiting: look again, but not for ever.
            if (errno == EINTR || (errno == EBADF && ++badWaits < 100)) continue;
            std::printf("%s ssc select: %s\n", "ssc", std::strerror(errno));
            break;
        }
        badWaits = 0;
        if (FD_ISSET(h.wake[1], &rd)) {
            char drain[64];
            while (::recv(h.wake[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
        }
        std::lock_guard g(h.lock);
        if (h.terminate) break;
        for (Ssc* c : h.running) {
            if (c->fd < 0 || c->fd >= FD_SETSIZE) continue;
            if (FD_ISSET(c->fd, &rd)) {
                uint8_t in[16];
                const unsigned room = 15 - c->rx.count();
                const ssize_t n = room ? ::read(c->fd, in, room) : 0;
                if (n < 0 && errno != EINTR && errno != EAGAIN) {
                    std::printf("%s ssc read: %s\n", "ssc", std::strerror(errno));
                    closeDevice(c);
                    continue;
                }
                for (ssize_t i = 0; i < n; ++i) c->rx.push(in[i]);
            }
            if (FD_ISSET(c->fd, &wr)) {
                uint8_t out[16];
                unsigned n = 0;
                const uint8_t r0 = c->tx.read.load(std::memory_order_relaxed);
                const unsigned waiting = c->tx.count();
                for (unsigned i = 0; i < waiting; ++i) out[n++] = c->tx.buffer[(r0 + i) & 15];
                const ssize_t done = ::write(c->fd, out, n);
                if (done < 0 && errno != EINTR && errno != EAGAIN) std::printf("%s ssc write: %s\n", "ssc", std::strerror(errno));
                if (done > 0) c->tx.read.store(uint8_t((r0 + done) & 15), std::memory_order_release);
            }
        }
    }
    h.alive.store(false, std::memory_order_release);
}

// The configuration's character format; out-of-range indices give 8 data bits, no
// parity and one stop bit.
struct HostFormat {
    int bits, parity, stop;  // parity: 0 none, 1 odd, 2 even, 3 mark
};
HostFormat hostFormat(uint32_t format) {
    const unsigned data = format & 15, parity = format >> 4 & 15, stop = format >> 8 & 15;
    return {data < 4 ? kBits[data] : 8, parity < 4 ? int(parity) : 0, stop == 1 ? 2 : 1};
}

void configureTerminal(Ssc* c) {
    termios t{};
    if (c->fd < 0 || ::tcgetattr(c->fd, &t) != 0) return;
    ::cfmakeraw(&t);
    static const speed_t speeds[][2] = {{50, B50},     {75, B75},     {110, B110},   {134, B134},     {150, B150},
                                        {300, B300},   {600, B600},   {1200, B1200}, {1800, B1800},   {2400, B2400},
                                        {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {115200, B115200}};
    for (const auto& s : speeds)
        if (s[0] == c->conf.baud) ::cfsetspeed(&t, s[1]);
    const HostFormat f = hostFormat(c->conf.format);
    static const tcflag_t size[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & ~CSIZE) | size[f.bits - 5];
    t.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
    if (f.parity == 1) t.c_cflag |= PARENB | PARODD;
    if (f.parity >= 2) t.c_cflag |= PARENB;
    if (f.stop == 2) t.c_cflag |= CSTOPB;
    if (c->conf.format >> 12 & 15) t.c_cflag |= CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(c->fd, TCSANOW, &t);
}

void applyConf(Ssc* c, const a2e_ssc_conf_t& conf, bool force) {
    if (!force && conf.baud == c->conf.baud && (conf.format & 0x7FFFF) == (c->conf.format & 0x7FFFF) &&
        conf.reserved == c->conf.reserved && std::strncmp(conf.path, c->conf.path, sizeof conf.path) == 0)
        return;
    std::lock_guard g(host().lock);
    closeDevice(c);
    c->conf = conf;
    c->conf.path[sizeof c->conf.path - 1] = 0;
    c->path = c->conf.path;
    if (conf.format & A2E_SSC_PTY) {
        int master = -1, slave = -1;
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::printf("SSC%d openpty: %s\n", c->slot, std::strerror(errno));
        } else {
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            c->fd = master, c->slave = slave;
            c->path = name;
        }
    } else {
        c->fd = ::open(c->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (c->fd < 0) std::printf("SSC%d open(%s): %s\n", c->slot, c->path.c_str(), std::strerror(errno));
    }
    if (c->fd >= 0) {
        ::fcntl(c->fd, F_SETFL, ::fcntl(c->fd, F_GETFL) | O_NONBLOCK);
        if (c->slave >= 0) {  // the far end raw too, so bytes pass unchanged
            termios t{};
            if (::tcgetattr(c->slave, &t) == 0) ::cfmakeraw(&t), ::tcsetattr(c->slave, TCSANOW, &t);
        }
        configureTerminal(c);
    }
    const HostFormat f = hostFormat(conf.format);
    char text[64];
    std::snprintf(text, sizeof text, "Baud:%u %d%c%d", conf.baud, f.bits, "noeb"[f.parity], f.stop);
    c->description = text;
    c->dipsw1 = uint8_t(uint8_t(conf.baud) | 0x80);
    c->dipsw2 = 1;
    c->rx.clear();
    c->tx.clear();
}

void startCard(Ssc* c) {
    Host& h = host();
    {
        std::lock_guard g(h.lock);
        if (std::find(h.running.begin(), h.running.end(), c) == h.running.end()) h.running.push_back(c);
    }
    std::printf("%s: start slot %d\n", "ssc", c->slot);
    c->state = kRunning;
    a2e_timer_set(c->m, c->timer, c->period);
    wakeHost();
}

void stopCard(Ssc* c) {
    Host& h = host();
    {
        std::lock_guard g(h.lock);
        h.running.erase(std::remove(h.running.begin(), h.running.end(), c), h.running.end());
    }
    if (c->state == kRunning) std::printf("%s: stop slot %d\n", "ssc", c->slot);
    c->state = kStopped;
    wakeHost();
}

Ssc::~Ssc() {
    Host& h = host();
    bool last = false;
    {
        std::lock_guard g(h.lock);
        h.running.erase(std::remove(h.running.begin(), h.running.end(), this), h.running.end());
        h.cards.erase(std::remove(h.cards.begin(), h.cards.end(), this), h.cards.end());
        closeDevice(this);
        last = h.cards.empty();
        if (last) h.terminate = true;
    }
    std::printf("SSC%d: stopped\n", slot);
    if (!last) return;
    // The last card: the thread ends (at once if a failed wait already ended it).
    std::printf("SSC%d: stopping thread\n", slot);
    wakeHost();
    if (h.thread.joinable()) h.thread.join();
    for (int& fd : h.wake)
        if (fd >= 0) ::close(fd), fd = -1;
    std::printf("SSC%d: thread stopped\n", slot);
}

Ssc* card(const a2e_slot_t* s) { return static_cast<Ssc*>(s->card.get()); }

void raise(Ssc* c) {
    c->status |= 0x80;
    a2e_irq_raise(c->m, c->irq);
}

int64_t byteTimer(a2e_t* m, void* parameter) {
    auto* c = static_cast<Ssc*>(parameter);
    c->m = m;  // the machine may be a copy of the one the card was installed in
    if (c->state != kRunning) return 0;
    const bool waiting = !c->rx.empty(), room = !c->tx.full();
    c->status = uint8_t((c->status & ~0x18) | (waiting ? 0x08 : 0) | (room ? 0x10 : 0));
    if ((waiting && !(c->command & 2)) || ((c->command & 0x0C) == 0x04 && room)) raise(c);
    return c->period;
}

void setControl(Ssc* c, uint8_t v) {
    c->control = v;
    const int baud = std::abs(kBaud[v & 15]);
    const int data = kBits[v >> 5 & 3], stop = (v & 0x80) ? 2 : 1;
    const int parity = (c->command & 0x60) ? 1 : 0;
    const int bits = data + (v >> 6) + stop + parity + 1;
    c->period = uint32_t(double(c->m->speed) * 1e6 / (double(baud) / bits));
    if (c->period < 1) c->period = 1;
    std::printf("SSC%d: baud:%5d stop:%d data:%d parity:%d (total %d)\n", c->slot, baud, stop, data, parity, bits);
    if (kBaud[v & 15] > 0 && c->fd >= 0) {
        a2e_ssc_conf_t conf = c->conf;
        conf.baud = uint32_t(kBaud[v & 15]);
        conf.format = (conf.format & ~0xFFFu) | uint32_t(v >> 5 & 3) | (stop == 2 ? 0x100u : 0);
        c->conf = conf;
        std::lock_guard g(host().lock);
        configureTerminal(c);
    }
    if (c->state == kRunning && a2e_timer_get(c->m, c->timer) > int64_t(c->period)) a2e_timer_set(c->m, c->timer, c->period);
}

void setCommand(Ssc* c, uint8_t v) {
    const uint8_t was = c->command;
    c->command = v;
    if ((v & 1) && !(was & 1)) {
        applyConf(c, c->conf, true);
        startCard(c);
    }
    std::lock_guard g(host().lock);
    if (c->fd < 0) {
        std::printf("SSC%d: %s TTY not open, skip\n", c->slot, "command");
        return;
    }
    if (!(v & 2) && (was & 2) && (c->status & 0x80)) a2e_irq_raise(c->m, c->irq);
    const uint8_t modem = uint8_t((v & 1) | ((v & 0x0C) == 0 ? 2 : 0));
    if (modem != c->modem) {
        int lines = 0;
        if (::ioctl(c->fd, TIOCMGET, &lines) == 0) {
            lines = (modem & 1) ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
            lines = (modem & 2) ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
            if (::ioctl(c->fd, TIOCMSET, &lines) != 0) std::printf("SSC%d: DTR/RTS: %s\n", c->slot, std::strerror(errno));
        }
        std::printf("%s%d: $%04x DTR %d RTS %d\n", "SSC", c->slot, c->m->cpu.pc, modem & 1, modem >> 1);
        c->modem = modem;
    }
}

uint8_t access(a2e_t* m, a2e_slot_t* s, uint16_t addr, uint8_t byte, bool write) {
    Ssc* c = card(s);
    c->m = m;
    switch (addr & 15) {
    case 1:
        if (write) break;
        std::printf("%s%d: $%04x read DIPSW1 : %02x\n", "SSC", c->slot, m->cpu.pc, c->dipsw1);
        if (c->state == kIdle && (m->cpu.pc >> 8) == 0xCB) startCard(c);
        return c->dipsw1;
    case 2:
        if (write) break;
        std::printf("%s%d: $%04x read DIPSW2 : %02x\n", "SSC", c->slot, m->cpu.pc, c->dipsw2);
        return c->dipsw2;
    case 8:
        if (c->state != kRunning) break;
        if (write) {
            const bool wasEmpty = c->tx.empty();
            if (c->tx.push(byte)) ++c->tx_total;
            if (wasEmpty) wakeHost();
            if (c->tx.full()) c->status &= ~0x10;
            return byte;
        } else {
            const bool wasFull = c->rx.full();
            uint8_t b = 0;
            if (c->rx.pop(&b)) ++c->rx_total;
            if (wasFull) wakeHost();
            if (!c->rx.empty() && !(c->command & 2)) raise(c);
            if (c->rx.empty()) c->status &= ~0x08;
            return b;
        }
    case 9:
        if (write) {
            std::printf("SSC%d: RESET request\n", c->slot);
            c->command = 0x10;
            return byte;
        } else {
            const uint8_t v = c->status;
            c->status &= 0x7F;
            a2e_irq_clear(m, c->irq);
            return v;
        }
    case 10:
        if (write) return setCommand(c, byte), byte;
        return c->command;
    case 11:
        if (write) return setControl(c, byte), byte;
        return c->control;
    default: break;
    }
    return write ? byte : a2e_video_get_vapor(m);
}

// Touching the slot page selects the card's $C800 space.
bool select(a2e_t* m, void* parameter, uint16_t, uint8_t*, bool) {
    auto* c = static_cast<Ssc*>(parameter);
    c->m = m;
    if (c->selected) return false;
    c->selected = true;
    std::printf("SSC%d SELECT auxrom PC:%04x\n", c->slot, m->cpu.pc);
    if (c->state != kRunning) {
        std::printf("SSC%d: start card from ROM poke? (PC $%04x)?\n", c->slot, m->cpu.pc);
        if (m->cpu.pc >= 0xC000) {
            applyConf(c, c->conf, true);
            startCard(c);
        }
    }
    std::memcpy(&m->card_rom[0x800], c->rom->data(), 2048);
    for (auto& s : m->slot)  // the other cards' expansion spaces are deselected
        if (s.driver == &a2e_ssc_driver && card(&s) != c) card(&s)->selected = false;
    return false;
}

int init(a2e_t* m, a2e_slot_t* s) {
    const std::vector<uint8_t>* rom = a2e_card_firmware(m, "ssc");
    if (!rom) {
        std::printf("%s: the Super Serial card needs its ROM \"ssc\" (2,048 bytes)\n", "ssc");
        return -1;
    }
    auto c = std::make_shared<Ssc>();
    c->m = m;
    c->slot = uint8_t(s->id + 1);
    c->rom = m->card_firmware[1];
    char name[16];
    std::snprintf(name, sizeof name, "SSC %d", c->slot);
    c->description = name;
    c->irq = a2e_irq_register(m, "SSC");
    c->timer = a2e_timer_register(m, byteTimer, c.get(), 0, "SSC");
    if (c->irq == 255 || c->timer == A2E_NO_TIMER) {
        a2e_irq_unregister(m, c->irq);
        a2e_timer_unregister(m, c->timer);
        return -1;
    }
    std::memcpy(&m->card_rom[c->slot * 256], rom->data() + 1792, 256);
    m->card_hook[c->slot] = a2e_page_hook_t{select, c.get()};
    m->card_hook_map = uint16_t(m->card_hook_map | 1u << c->slot);
    Host& h = host();
    {
        std::lock_guard g(h.lock);
        h.cards.push_back(c.get());
        if (!h.alive.load(std::memory_order_acquire)) {
            if (h.thread.joinable()) h.thread.join();  // one that ended on a failed wait
            if (h.wake[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, h.wake) != 0) h.wake[0] = h.wake[1] = -1;
            if (h.wake[0] >= 0) {
                h.terminate = false;
                h.alive.store(true, std::memory_order_release);
                std::printf("%s: starting thread\n", "ssc");  // here: the thread itself prints only failures
                std::fflush(stdout);
                h.thread = std::thread(hostThread);
            }
        }
    }
    a2e_ssc_conf_t conf;
    applyConf(c.get(), conf, true);
    s->card = c;
    return 0;
}

void dispose(a2e_t* m, a2e_slot_t* s) {
    Ssc* c = card(s);
    if (!c) return;
    c->m = m;
    stopCard(c);
    a2e_timer_unregister(m, c->timer);
    a2e_irq_clear(m, c->irq);
    a2e_irq_unregister(m, c->irq);
    m->card_hook[c->slot] = {};
    m->card_hook_map = uint16_t(m->card_hook_map & ~(1u << c->slot));
}

int command(a2e_t* m, a2e_slot_t* s, int cmd, void* parameter) {
    Ssc* c = card(s);
    c->m = m;
    if (cmd == A2E_SSC_CMD_GET_CONF && parameter) {
        *static_cast<a2e_ssc_conf_t*>(parameter) = c->conf;
        return 0;
    }
    if (cmd == A2E_SSC_CMD_SET_CONF && parameter) {
        applyConf(c, *static_cast<const a2e_ssc_conf_t*>(parameter), true);
        std::printf("SSC%d: set tty %s: %s\n", c->slot, c->path.c_str(), c->fd >= 0 ? "ok" : "failed");
        return c->fd >= 0 ? 0 : -1;
    }
    return -1;
}

void save(const a2e_t*, const a2e_slot_t* s, StateWriter& w) {
    const Ssc* c = card(s);
    w.u8(c->dipsw1), w.u8(c->dipsw2), w.u8(c->control), w.u8(c->command), w.u8(c->status);
    w.u32(c->period), w.u8(c->state == kRunning ? 1 : 0);
}

bool load(a2e_t* m, a2e_slot_t* s, StateReader& r, bool apply, std::string* why) {
    Ssc* c = card(s);
    const uint8_t reg[5] = {r.u8(), r.u8(), r.u8(), r.u8(), r.u8()};
    const uint32_t period = r.u32();
    const uint8_t running = r.u8();
    if (!r.ok()) return false;
    if (period == 0 || period > 40000000 || running > 1) {
        if (why) *why = "its byte period or run state is out of range";
        return false;
    }
    if (!apply) return true;
    c->m = m;
    c->dipsw1 = reg[0], c->dipsw2 = reg[1], c->control = reg[2], c->command = reg[3], c->status = reg[4];
    c->period = period;
    if (running && c->state != kRunning) startCard(c);
    if (!running && c->state == kRunning) stopCard(c);
    if (c->status & 0x80) a2e_irq_raise(m, c->irq);
    else a2e_irq_clear(m, c->irq);
    return true;
}

}  // namespace

bool a2e_ssc_status(const a2e_t* m, int slot, a2e_ssc_status_t* out) {
    if (slot < 1 || slot > 7 || m->slot[slot - 1].driver != &a2e_ssc_driver) return false;
    Ssc* c = card(&m->slot[slot - 1]);
    std::lock_guard g(host().lock);
    *out = a2e_ssc_status_t{c->fd, c->state == kRunning, c->path, c->description, c->dipsw1, c->dipsw2, c->control, c->command,
                            c->status, c->period, c->rx.count(), c->tx.count(), c->rx_total, c->tx_total};
    return true;
}

int a2e_ssc_thread_running() { return host().alive.load(std::memory_order_acquire) ? 1 : 0; }

a2e_slot_driver_t a2e_ssc_driver = [] {
    a2e_slot_driver_t d;
    d.name = "ssc";
    d.description = "Super Serial card";
    d.init = init;
    d.dispose = dispose;
    d.access = access;
    d.command = command;
    d.save = save;
    d.load = load;
    return d;
}();

}  // namespace vantile::apple2
