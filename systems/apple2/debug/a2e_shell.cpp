/*
 * Runs typed debug commands against an emulated Apple II. A line is split into words, its first
 * word is looked up in a sorted linked list of commands, and the handler found gets the words as
 * argc and argv plus a context. The built-in commands enter that list on its first use. Handlers
 * print to standard output and work on the machine the context points at, while the context also
 * carries state from one line to the next: history, the addresses where dumps continue, the
 * selected drive and the quit flags. Most return 0, or -1 for input they refuse.
 */
#include "systems/apple2/debug/a2e_shell.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>

#include "systems/apple2/a2e/a2e.hpp"
#include "systems/apple2/cards/a2e_cards.hpp"
#include "systems/apple2/debug/a2e_signal.hpp"

namespace vantile::apple2 {

namespace {

// Head of the command list, kept sorted by each command's first name. Entries are never removed
// here, so a pointer got from a lookup stays valid.
a2sh_cmd_t* gList = nullptr;
// Guards the one run of registerAll, which a2sh_cmd_list triggers. registerAll must therefore not
// call a2sh_cmd_list or a2sh_cmd_lookup itself, since that would enter the same call_once again.
std::once_flag gOnce;
void registerAll();

// Parses base 16 with or without a 0x prefix; null counts as empty text. Parsing stops at the
// first character that is no hex digit, so "12zz" gives 0x12 and "zz" gives 0. `ok` is true only
// when the text is not empty and was used up to its end; callers that pass no `ok` accept those
// partial results.
unsigned long hex(const char* s, bool* ok = nullptr) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s ? s : "", &end, 16);
    if (ok) *ok = s && *s && end && *end == 0;
    return v;
}

constexpr const char* kGreen = "\033[38;5;28m";
constexpr const char* kRed = "\033[38;5;125m";
constexpr const char* kPlain = "\033[0m";

// Joins a null-terminated name list with commas, so "q" and "quit" become "q,quit". The terminator
// is what ends the loop; an empty list gives an empty string.
std::string joined(const char* const* names) {
    std::string s;
    for (int i = 0; names[i]; ++i) {
        if (i) s += ',';
        s += names[i];
    }
    return s;
}

// ---- Shell commands ----

int cmdHelp(a2sh_ctx_t*, int argc, const char** argv) {
    // Each argument is looked up like a typed command, so a prefix is enough here too. An unknown
    // name is reported and the rest are still shown, and the result stays 0.
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            const a2sh_cmd_t* c = a2sh_cmd_lookup(argv[i]);
            if (!c) {
                std::printf("%sa2sh: Unknown command '%s'%s\n", kRed, argv[i], kPlain);
                continue;
            }
            std::printf("%s%s%s\n", kGreen, joined(c->names).c_str(), kPlain);
            for (int h = 0; c->help[h]; ++h) std::printf("  %s\n", c->help[h]);
        }
        return 0;
    }
    std::printf("a2sh: Key binding\n");
    std::printf("  Ctrl-A/Ctrl-E: start/end of line\n  Ctrl-K: cut to the end of the line\n");
    std::printf("  Up/Down: history\n  Tab: complete the command name\n");
    std::printf("List of commands\n");
    // The first help line serves as the one-line summary, while help for a named command prints
    // every line. A command may be registered with an empty help list, hence the test for a null
    // first entry.
    for (const a2sh_cmd_t* c = a2sh_cmd_list(); c; c = c->next)
        std::printf("  %s%s%s - %s\n", kGreen, joined(c->names).c_str(), kPlain, c->help[0] ? c->help[0] : "");
    return 0;
}

int cmdHistory(a2sh_ctx_t* ctx, int, const char**) {
    for (size_t i = 0; i < ctx->history.size(); ++i) std::printf("%3d %s\n", int(i), ctx->history[i].c_str());
    std::printf("a2sh: %d history\n", int(ctx->history.size()));
    return 0;
}

int cmdDisconnect(a2sh_ctx_t* ctx, int, const char**) {
    if (ctx->console) {
        std::printf("a2sh: can't disconnect console\n");
        return 0;
    }
    std::printf("a2sh: telnet: logout\n");
    // Nothing is closed here: the handler only raises a flag in the context, for whoever owns the
    // session to act on. cmdQuit works the same way with `quit`, and neither touches the machine's
    // run state, which "a2e quit" sets.
    ctx->close_client = true;
    return 0;
}

int cmdQuit(a2sh_ctx_t* ctx, int, const char**) {
    std::printf("a2sh: Quitting.\n");
    ctx->quit = true;
    return 0;
}

int cmdA2sh(a2sh_ctx_t* ctx, int argc, const char** argv) {
    // Counts one byte more than each line's text, as for a line end, and rounds down to whole KB:
    // a backlog of 1,000 bytes shows as 0KB.
    auto kb = [&] {
        size_t n = 0;
        for (const auto& l : ctx->backlog) n += l.size() + 1;
        return int(n / 1024);
    };
    if (argc < 2) {
        std::printf("a2sh: a2sh command.\n");
        std::printf("  Backlog: %d lines (%dKB) telnet port: %d\n", int(ctx->backlog.size()), kb(), 0);
        std::printf("  Client: r: %d w: %d %s %s\n", 0, 0, ctx->console ? "console" : "telnet session", "(dumb)");
        std::printf("          max sizes: vector: %d input: %d\n", 0, 0);
        return 0;
    }
    const std::string sub = argv[1];
    if (sub == "clear") {
        std::printf("Clearing backlog\n");
        ctx->backlog.clear();
    } else if (sub == "backlog") {
        if (argc < 3) {
            std::printf("Backlog: %6d/%6d lines (%5dKB)\n", int(ctx->backlog.size()), ctx->backlog_max, kb());
        } else if (std::string(argv[2]) == "clear") {
            std::printf("Clearing backlog\n");
            ctx->backlog.clear();
        } else {
            // The limit can be given as "backlog max 500" or plainly as "backlog 500". With "max"
            // and no number the word itself is parsed, fails as a number and is refused below.
            const char* n = std::string(argv[2]) == "max" && argc > 3 ? argv[3] : argv[2];
            char* end = nullptr;
            const long v = std::strtol(n, &end, 10);
            // The whole word must be a decimal number from 0 to 1000000, which also makes the
            // narrowing to int below lossless. Only the limit changes here; lines already held are
            // not trimmed by this command.
            if (end == n || *end || v < 0 || v > 1000000) {
                std::printf("Unknown backlog command '%s'\n", argv[2]);
                return -1;
            }
            ctx->backlog_max = int(v);
            std::printf("Backlog max lines set to %d\n", ctx->backlog_max);
        }
    } else {
        std::printf("Unknown backlog command '%s'\n", argv[1]);
    }
    return 0;
}

// ---- Machine commands ----

const char* const kRunState[] = {"INIT", "RUNNING", "STOPPED", "STEP", "TERMINATE"};
// Entry i names bit i of sw_state, because the status print shifts by the index. A change in the
// order of the bits needs the same change here.
const char* const kSwitchNames[18] = {"80STORE", "ALTCHARSET", "80COL",    "TEXT",     "MIXED",       "PAGE2",
                                      "HIRES",   "RAMRD",      "RAMWRT",   "INTCXROM", "ALTZP",       "SLOTC3ROM",
                                      "BSRWRITE", "BSRREAD",   "BSRPAGE2", "BSRPREWRITE", "DHIRES",   "INTC8ROM"};
// Indexed by the bank numbers that bankByte switches on, so the two must stay in step. The loops
// over banks and the range check in cmdBankDump also rely on there being ten.
const char* const kBankNames[10] = {"MAIN", "BSR", "BSR P2", "AUX_BASE", "AUX", "AUX BSR", "AUX BSR P2", "ROM", "CARD ROM", "SW"};

// The byte of bank `b` at `a`, or null where the bank has none.
uint8_t* bankByte(a2e_t* m, int b, uint16_t a) {
    // The second 4 KiB bank at $D000 is stored in the $C000-$CFFF part of the same 64 KiB array, a
    // range that banks 0 and 4 leave out. Address $D123 in bank 2 is therefore main[0xC123], and
    // in bank 1 it is main[0xD123]. The ROM arrays start at $C000, so $C000 is their index 0.
    switch (b) {
    case 0: return a < 0xC000 ? &m->main[a] : nullptr;
    case 1: return a >= 0xD000 ? &m->main[a] : nullptr;
    case 2: return a >= 0xD000 && a < 0xE000 ? &m->main[a - 0x1000] : nullptr;
    case 3: return a < 0x200 ? &m->aux[a] : nullptr;
    case 4: return a < 0xC000 ? &m->aux[a] : nullptr;
    case 5: return a >= 0xD000 ? &m->aux[a] : nullptr;
    case 6: return a >= 0xD000 && a < 0xE000 ? &m->aux[a - 0x1000] : nullptr;
    case 7: return a >= 0xC000 ? &m->rom[a - 0xC000] : nullptr;
    case 8: return a >= 0xC000 && a < 0xD000 ? &m->card_rom[a - 0xC000] : nullptr;
    case 9: return (a >> 8) == 0xC0 ? &m->sw[a & 0xFF] : nullptr;
    default: return nullptr;
    }
}

// The bank number a page-map pointer lies in, -1 for none.
int bankOf(a2e_t* m, const uint8_t* p, uint8_t page) {
    // Finds the bank by comparing the map pointer with the address of that page's first byte in
    // each bank. The lowest number wins where banks overlap: auxiliary pages 0 and 1 belong to
    // both 3 and 4 and are reported as 3. A pointer into anything else, such as a buffer outside
    // these arrays, gives -1.
    if (!p) return -1;
    for (int b = 0; b < 10; ++b)
        if (bankByte(m, b, uint16_t(page << 8)) == p) return b;
    return -1;
}

// With no argument it prints the machine's state; otherwise argv[1] picks an action. Settings such
// as the speed or the video mode go through the machine's own functions, while the run state and
// the trace flag are written directly. An unknown or incomplete command returns -1.
int cmdA2e(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    if (argc < 2) {
        // A state past the five names falls back to the first one, so the table is never read
        // beyond its end.
        std::printf("a2e: %s Target speed: %.3fMHz\n", kRunState[m->state <= 4 ? m->state : 0], double(m->speed));
        a2e_dump_trace_state(m);
        for (int i = 0; i < 18; ++i)
            std::printf("%s:%d%s", kSwitchNames[i], int(m->sw_state >> i & 1), (i % 6 == 5 || i == 17) ? "\n" : " ");
        std::printf("RGB Video Mode: %d\n", m->color_mode);
        return 0;
    }
    const std::string sub = argv[1];
    // `n` is compared with argc, which counts the command and the subcommand too: 3 asks for one
    // argument after the subcommand and 4 for two.
    auto need = [&](int n, const char* what) {
        if (argc >= n) return true;
        std::printf("%s: missing argument\n", what);
        return false;
    };
    if (sub == "reset") {
        a2e_reset(m, false);
    } else if (sub == "rgb") {
        if (!need(3, "rgb")) return -1;
        bool ok = false;
        const unsigned long mode = hex(argv[2], &ok);
        if (!ok) {
            std::printf("rgb: invalid mode %s\n", argv[2]);
            return -1;
        }
        a2e_video_set_mode(m, mode > 0xFF ? 0 : int(mode));  // past the looks: the first
        std::printf("RGB Video Mode: %d %s\n", m->color_mode, a2e_video_look_name(m->color_mode));
    } else if (sub == "mem") {
        for (int b = 0; b < 10; ++b) std::printf("%d: %s\n", b, kBankNames[b]);
        // The page table is brought up to date only when marked dirty, so it can lag behind the
        // switches. Without this call the listing could show the mapping from before the last
        // switch change.
        if (m->map_dirty) a2e_page_table_update(m);
        // Prints one entry a page: the read bank, then the write bank, as single hex digits. The
        // mask turns -1 into f, which no bank uses. An entry "d0:7f" means that page $D0 reads
        // from ROM and its write pointer lies in none of the ten banks.
        for (int p = 0; p < 256; ++p)
            std::printf("%02x:%x%x%s", p, bankOf(m, m->rmap[p], uint8_t(p)) & 15, bankOf(m, m->wmap[p], uint8_t(p)) & 15,
                        (p & 15) == 15 ? "\n" : " ");
    } else if (sub == "analog") {
        std::printf("analog: %3d %3d %3d %3d\n", m->paddle[0], m->paddle[1], m->paddle[2], m->paddle[3]);
    } else if (sub == "trace") {
        m->trace_cpu = !m->trace_cpu;
        std::printf("trace_cpu %d\n", m->trace_cpu);
    } else if (sub == "poke") {
        if (!need(4, "poke")) return -1;
        const uint16_t a = uint16_t(hex(argv[2]));
        a2e_write_one(m, a, uint8_t(hex(argv[3])));
        // Reads the address back rather than repeating the value given, so the output shows what
        // the processor's view now holds. The two can differ, for example where the address is
        // mapped to ROM.
        std::printf("%04x: %02x\n", a, a2e_read_one(m, a));
    } else if (sub == "peek") {
        if (!need(3, "peek")) return -1;
        const uint16_t a = uint16_t(hex(argv[2]));
        std::printf("%04x: %02x\n", a, a2e_read_one(m, a));
    } else if (sub == "speed") {
        if (!need(3, "speed")) return -1;
        const double mhz = std::strtod(argv[2], nullptr);
        // Text that is no number parses as 0 and is refused. The test is written as a negated
        // range so that NaN, which fails every comparison, is refused as well.
        if (!(mhz >= 0.1 && mhz <= 30)) {
            std::printf("speed: speed must be between 0.0 and 30.0\n");
            return -1;
        }
        a2e_set_speed(m, float(mhz));
        std::printf("speed: %.3fMHz\n", mhz);
    } else if (sub == "stop") {
        m->state = 2;
    } else if (sub == "quit" || sub == "exit") {
        m->state = 4;
        std::printf("a2e: terminating\n");
    } else if (sub == "timers") {
        // The map has one bit for each timer slot in use, so its bit count is the number of live
        // timers. Slots with a clear bit are skipped below, and a timer without a name prints an
        // empty one.
        std::printf("a2e: %d cycle timers\n", __builtin_popcountll(m->timer_map));
        for (int i = 0; i < A2E_TIMERS; ++i)
            if (m->timer_map >> i & 1)
                std::printf("%2d: %8ld %s\n", i, long(a2e_timer_get(m, uint8_t(i))), m->timer[i].name ? m->timer[i].name : "");
    } else if (sub == "roms") {
        for (const a2e_rom_t* r = a2e_roms()->head; r; r = r->next)
            std::printf("rom: %-20s %-12s %7d %s\n", r->name, r->cls, int(r->len), r->description);
    } else if (sub == "irq") {
        std::printf("a2e: %d IRQs\n", __builtin_popcount(m->irq_map));
        for (int i = 0; i < 16; ++i)
            if (m->irq_map >> i & 1) std::printf("%2d: %-10s %6d\n", i, m->irq[i].name ? m->irq[i].name : "", m->irq[i].count);
    } else {
        std::printf("a2e: unknown command %s\n", argv[1]);
        return -1;
    }
    return 0;
}

int cmdBp(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    if (argc < 2 || std::string(argv[1]) == "list") {
        std::printf("breakpoints: map %04x\n", m->bp_map);
        for (int i = 0; i < A2E_BREAKPOINTS; ++i) {
            // A breakpoint is packed into one 64-bit word with the address in bits 8-23, the size
            // in bits 24-31 and the flags in other bits. Address $0300 with size 2 contributes
            // 0x02030000. Unused entries are listed too, without the star.
            const uint64_t bp = m->bp[i];
            std::printf("%2d %c %04x %c%c%c size:%2d\n", i, (m->bp_map >> i & 1) ? '*' : ' ', unsigned(bp >> 8 & 0xFFFF),
                        (bp & A2E_BP_READ) ? 'r' : '-', (bp & A2E_BP_WRITE) ? 'w' : '-', (bp & A2E_BP_STICKY) ? 's' : '-',
                        int(bp >> 24 & 0xFF));
        }
        return 0;
    }
    const char* arg = argv[1];
    if (arg[0] == '+') {
        int next = 2;
        std::string spec = arg + 1;
        // Both "+300rw 2" and "+ 300rw 2" are accepted. In the second form the address is the next
        // word, and `next` moves on so that the size is taken from the word after it.
        if (spec.empty() && argc > 2) spec = argv[next++];
        char* end = nullptr;
        // The address and its flag letters share one word. Parsing can stop at the first letter
        // because r, w and s are not hex digits: "300rw" gives $0300 and leaves "rw" for the loop
        // below, which ignores letters it does not know.
        const unsigned long addr = std::strtoul(spec.c_str(), &end, 16);
        if (end == spec.c_str() || addr > 0xFFFF) {
            std::printf("bp: invalid address '%s'\n", spec.c_str());
            return -1;
        }
        uint64_t flags = 0;
        for (const char* p = end; *p; ++p) {
            if (*p == 'r') flags |= A2E_BP_READ;
            else if (*p == 'w') flags |= A2E_BP_WRITE;
            else if (*p == 's') flags |= A2E_BP_STICKY;
        }
        // A breakpoint that watches neither reads nor writes gets the read flag, so "+300" and
        // "+300s" both watch reads.
        if (!(flags & (A2E_BP_READ | A2E_BP_WRITE))) flags |= A2E_BP_READ;
        // The size is read as hex, so "10" means 16 bytes. It has to fit the eight bits it is
        // packed into; anything outside 1-255 becomes 1.
        unsigned long size = argc > next ? hex(argv[next]) : 1;
        if (size < 1 || size > 255) size = 1;
        int slot = -1;
        // An active breakpoint at the same address is taken over first, so setting it again
        // replaces its size and flags instead of using a second entry. Only when there is none
        // does the next loop take the lowest free entry.
        for (int i = 0; i < A2E_BREAKPOINTS && slot < 0; ++i)
            if ((m->bp_map >> i & 1) && (m->bp[i] >> 8 & 0xFFFF) == addr) slot = i;
        for (int i = 0; i < A2E_BREAKPOINTS && slot < 0; ++i)
            if (!(m->bp_map >> i & 1)) slot = i;
        if (slot < 0) {
            std::printf("bp: no free breakpoint\n");
            return -1;
        }
        a2e_bp_set(m, slot, a2e_bp_make(uint16_t(addr), uint8_t(size), flags));
        std::printf("breakpoint %d set at %04x size %d\n", slot, unsigned(addr), int(size));
        return 0;
    }
    if (arg[0] == '-') {
        // Accepts "-3" and "- 3". The index is decimal, unlike addresses and sizes, and must be
        // the whole word. Clearing an entry that is not active is not refused.
        const char* n = arg[1] ? arg + 1 : (argc > 2 ? argv[2] : "");
        char* end = nullptr;
        const long i = std::strtol(n, &end, 10);
        if (end == n || *end || i < 0 || i >= A2E_BREAKPOINTS) {
            std::printf("bp: invalid breakpoint '%s'\n", n);
            return -1;
        }
        a2e_bp_clear(m, int(i));
        std::printf("breakpoint %d cleared\n", int(i));
        return 0;
    }
    std::printf("bp: unknown command %s\n", arg);
    return -1;
}

int cmdIl(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    // Without an address it continues where the last listing ended, so repeated "il" commands page
    // through the code.
    uint16_t pc = argc > 1 ? uint16_t(hex(argv[1])) : ctx->il_next;
    for (int i = 0; i < 20; ++i) {
        uint8_t b[3];
        // Three bytes are fetched because that is the longest instruction of this processor
        // family. The cast makes the fetch wrap from $FFFF to $0000.
        for (int k = 0; k < 3; ++k) b[k] = a2e_read_one(m, uint16_t(pc + k));
        char line[80];
        const int len = a2e_cpu_disasm_one(b, pc, line, sizeof line, 3);
        std::printf("%s\n", line);
        // A length of zero or less counts as one byte, so the listing moves on instead of
        // repeating the same address.
        pc = uint16_t(pc + (len > 0 ? len : 1));
    }
    ctx->il_next = pc;
    return 0;
}

// Prints 16 bytes as hex and then as text. Bytes marked absent show as "--" and as a dot, so a gap
// in a bank cannot be mistaken for a zero. A width of 6 makes room for the bank digit in front of
// the address; any other width prints four digits.
void dumpLine(uint32_t at, const uint8_t* bytes, const bool* present, int width) {
    std::printf(width == 6 ? "%06x: " : "%04x: ", at);
    for (int i = 0; i < 16; ++i) present[i] ? std::printf("%02x ", bytes[i]) : std::printf("-- ");
    for (int i = 0; i < 16; ++i) std::putchar(present[i] && bytes[i] >= 32 && bytes[i] < 127 ? bytes[i] : '.');
    std::putchar('\n');
}

int cmdDump(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    // One handler serves all the dump names and tells them apart by the second letter typed: m for
    // a block of 128 bytes, b for one byte, anything else for a 16-bit word. Reads go through the
    // processor's current mapping, unlike cmdBankDump, which looks into a bank whether it is
    // mapped or not.
    const char k = argv[0][1];
    uint16_t a = argc > 1 ? uint16_t(hex(argv[1])) : uint16_t(ctx->dump_next);
    if (k == 'm') {
        std::printf("dm: %04x\n", a);
        for (int l = 0; l < 8; ++l, a = uint16_t(a + 16)) {
            uint8_t b[16];
            bool present[16];
            for (int i = 0; i < 16; ++i) b[i] = a2e_read_one(m, uint16_t(a + i)), present[i] = true;
            dumpLine(a, b, present, 4);
        }
    } else if (k == 'b') {
        std::printf("%04x: %02x\n", a, a2e_read_one(m, a));
        a = uint16_t(a + 1);
    } else {
        std::printf("%04x: %04x\n", a, a2e_read_word(m, a));
        a = uint16_t(a + 2);
    }
    // The address after the last one shown is kept, so the next dump without an argument continues
    // there, whichever of the forms is used. It is 16 bits wide and wraps past $FFFF to $0000.
    ctx->dump_next = a;
    return 0;
}

int cmdBankDump(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    const char k = argv[0][1];
    uint32_t at = argc > 1 ? uint32_t(hex(argv[1])) : ctx->bank_next;
    // The number holds the bank in bits 16-19 and the address below them: 41000 is address $1000
    // of bank 4.
    const int bank = int(at >> 16 & 15);
    // The test of the bits above 19 is needed as well: 100000 would otherwise be masked down to
    // bank 0 and accepted.
    if (bank >= 10 || (at >> 20)) {  // ten banks, 0-9
        std::printf("a2e: invalid bank index %d (0:7)\n", int(at >> 16));
        return -1;
    }
    uint16_t a = uint16_t(at);
    auto byte = [&](uint16_t x, bool* ok) {
        const uint8_t* p = bankByte(m, bank, x);
        *ok = p != nullptr;
        return p ? *p : uint8_t(0);
    };
    if (k == 'm') {
        std::printf("mm: %s %04x\n", kBankNames[bank], a);
        for (int l = 0; l < 8; ++l, a = uint16_t(a + 16)) {
            uint8_t b[16];
            bool present[16];
            for (int i = 0; i < 16; ++i) b[i] = byte(uint16_t(a + i), &present[i]);
            dumpLine(uint32_t(bank) << 16 | a, b, present, 6);
        }
    } else {
        // `ok1` starts true because the byte form never reads a second byte. A word is printed
        // only when the bank has both of its bytes, low byte first; otherwise the whole value
        // shows as missing.
        bool ok0 = false, ok1 = true;
        const uint8_t lo = byte(a, &ok0), hi = k == 'b' ? 0 : byte(uint16_t(a + 1), &ok1);
        if (!ok0 || (k != 'b' && !ok1)) std::printf("%06x: --\n", unsigned(bank) << 16 | a);
        else if (k == 'b') std::printf("%06x: %02x\n", unsigned(bank) << 16 | a, lo);
        else std::printf("%06x: %04x\n", unsigned(bank) << 16 | a, unsigned(hi << 8 | lo));
        a = uint16_t(a + (k == 'b' ? 1 : 2));
    }
    // The bank is put back beside the 16-bit address, so a dump that runs past $FFFF wraps within
    // its bank and does not carry into the next one.
    ctx->bank_next = uint32_t(bank) << 16 | a;
    return 0;
}

int cmdStep(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    // The first letter typed selects the action, which covers the short and long names of each.
    // Continue and halt just set the run state, 1 for running and 2 for stopped.
    switch (argv[0][0]) {
    case 's': {
        // The count is decimal. A missing, unreadable, zero, negative or too large count steps
        // once, with 999999 as the largest accepted.
        const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
        a2e_cpu_step(m, uint32_t(n > 0 && n < 1000000 ? n : 1));
        break;
    }
    case 'n': a2e_cpu_next(m); break;
    case 'c': m->state = 1; break;
    case 'h': m->state = 2; break;
    default: break;
    }
    return 0;
}

int cmdSr(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    if (argc < 3) {
        std::printf("sr: missing argument <A,X,Y,S,PC,P> <Value>)\n");
        return -1;
    }
    const std::string r = argv[1];
    const unsigned long v = hex(argv[2]);
    if (r == "A" || r == "a") m->cpu.a = uint8_t(v);
    else if (r == "X" || r == "x") m->cpu.x = uint8_t(v);
    else if (r == "Y" || r == "y") m->cpu.y = uint8_t(v);
    else if (r == "S" || r == "s") m->cpu.s = uint8_t(v);
    else if (r == "PC" || r == "pc") m->cpu.pc = uint16_t(v);
    else if (r == "P" || r == "p") m->cpu.p = uint8_t((v | A2E_U) & ~A2E_B);
    else {
        std::printf("sr: unknown register %s\n", argv[1]);
        return -1;
    }
    a2e_dump_trace_state(m);
    return 0;
}

char textChar(uint8_t b) {
    // Maps a screen code to plain ASCII by dropping the top bit, which on this screen marks normal
    // text. Codes below $20 are the capitals and their neighbours, so $C1 and $01 both become 'A',
    // and $A0 becomes a space. Inverse and flashing text therefore look the same as normal text.
    const uint8_t c = b & 0x7F;
    if (c < 0x20) return char(c + 0x40);
    return c == 0x7F ? ' ' : char(c);
}

int cmdText(a2sh_ctx_t* ctx, int, const char**) {
    a2e_t* m = ctx->a2e;
    const uint32_t sw = m->sw_state;
    // With 80STORE on, the PAGE2 switch selects between main and auxiliary memory instead of the
    // page shown, so the display stays on page 1.
    const uint16_t base = (sw & SW_PAGE2) && !(sw & SW_80STORE) ? 0x0800 : 0x0400;
    const bool cols80 = sw & SW_80COL;
    for (int row = 0; row < 24; ++row) {
        // Text rows are interleaved in memory: each of eight 128-byte blocks holds three rows of
        // 40 bytes from different thirds of the screen. Row 9 is 1 * 128 + 1 * 40 = 168 bytes in,
        // which is $04A8 on page 1.
        const uint16_t at = uint16_t(base + (row & 7) * 128 + (row >> 3) * 40);
        std::string line;
        for (int c = 0; c < 40; ++c) {
            // In 80 columns each address holds two characters, and the one in auxiliary memory is
            // on the left, so it has to be added first.
            if (cols80) line += textChar(m->aux[at + c]);
            line += textChar(m->main[at + c]);
        }
        std::printf("%04x: %s\n", at, line.c_str());
    }
    return 0;
}

int cmdAudio(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    if (argc < 2) {
        // The multiplier is the gain against the gain as made.
        std::printf("audio volume: %.3f multiplier:%.3f muted:%d\n", double(m->audio_volume),
                    double(m->audio_gain / A2E_AUDIO_DEFAULT_GAIN), m->audio_muted);
        return 0;
    }
    const std::string sub = argv[1];
    if (sub == "record") {
        ctx->recording = !ctx->recording;
        std::printf(ctx->recording ? "audio: start recording\n" : "audio: stop recording\n");
    } else if (sub == "mute") {
        const std::string how = argc > 2 ? argv[2] : "toggle";
        if (how != "on" && how != "off" && how != "toggle") {
            std::printf("audio: mute [on|off|toggle]\n");
            return -1;
        }
        a2e_audio_mute(m, how == "on" ? true : how == "off" ? false : !m->audio_muted);
        std::printf("audio: %s\n", m->audio_muted ? "muted" : "unmuted");
    } else if (sub == "volume") {
        if (argc < 3) {
            std::printf("audio: missing volume\n");
            return -1;
        }
        char* end = nullptr;
        const double v = std::strtod(argv[2], &end);
        // The whole word must be a number, so "0.5x" is refused rather than read as 0.5. The line
        // printed afterwards shows the volume and gain the machine now holds, not the number
        // typed.
        if (end == argv[2] || *end) {
            std::printf("audio: invalid volume %s\n", argv[2]);
            return -1;
        }
        a2e_audio_volume(m, v);
        std::printf("audio: volume %.3f (amp: %.4f)\n", double(m->audio_volume), double(m->audio_gain));
    } else {
        std::printf("audio: unknown command %s\n", argv[1]);
        return -1;
    }
    return 0;
}

int cmdBsave(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    // Shared by both names: the second letter typed separates "bsave" from "bload". Loading needs
    // no size because the file's length decides. Both work on the main memory array directly, so
    // the bank switches have no influence, and $C000-$CFFF there is the second $D000 bank rather
    // than the I/O area.
    const bool save = argv[0][1] == 's';
    if (argc < (save ? 4 : 3)) {
        std::printf("bsave: missing argument <file> <addr> <size>\n");
        return -1;
    }
    // Where the context forbids file access, the command ends quietly and reports success.
    if (ctx->no_files) return 0;
    const unsigned long addr = hex(argv[2]) & 0xFFFF;
    if (save) {
        const unsigned long size = hex(argv[3]);
        if (addr + size > 65536) {
            std::printf("bsave: size too big\n");
            return -1;
        }
        FILE* f = std::fopen(argv[1], "wb");
        if (!f) {
            std::printf("bsave: can't open %s\n", argv[1]);
            return -1;
        }
        std::fwrite(&m->main[addr], 1, size, f);
        std::fclose(f);
        std::printf("bsave: %s saved %d bytes at %04x\n", argv[1], int(size), unsigned(addr));
        return 0;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::printf("bsave: can't open %s\n", argv[1]);
        return -1;
    }
    // One byte more than main memory holds, so that an oversized file is noticed: at address 0 it
    // reads 65537 bytes and fails the check below instead of being cut to fit. The file goes into
    // this buffer first, so a refused load leaves memory unchanged.
    std::vector<uint8_t> data(65537);
    const size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    // The load must end inside main memory, as a save must.
    if (addr + got > 65536) {
        std::printf("bsave: size too big\n");
        return -1;
    }
    std::memcpy(&m->main[addr], data.data(), got);
    // The copy bypasses the machine's write path, so the picture has to be drawn again in case the
    // bytes landed in a display page.
    a2e_video_render_all(m);
    std::printf("bsave: %s loaded %d bytes at %04x\n", argv[1], int(got), unsigned(addr));
    return 0;
}

int cmdDd(a2sh_ctx_t* ctx, int, const char**) {
    a2e_t* m = ctx->a2e;
    std::printf("dd %p %p drives\n", static_cast<void*>(m), static_cast<void*>(m->disk2));
    std::printf(" ID %-16s %-20s\n", "Card", "Name");
    for (int s = 1; s <= 7; ++s) {
        const a2e_slot_t& slot = m->slot[s - 1];
        if (!slot.driver) continue;
        // The driver's address identifies the card type, and that is what makes the cast below
        // valid. Disk II drives are listed from the card's own paths; other cards are asked for up
        // to four drives. The ID column counts drives from 0, the name from 1.
        if (slot.driver == &a2e_disk2_driver) {
            for (int d = 0; d < 2; ++d) {
                char name[32];
                std::snprintf(name, sizeof name, "Disk ][ S:%d D:%d", s, d + 1);
                const auto* card = static_cast<const a2e_disk2_t*>(slot.card.get());
                std::printf("%d:%d %-16s %-20s : %s\n", s, d, slot.driver->name, name,
                            card->path[d].empty() ? "*empty*" : card->path[d].c_str());
            }
            continue;
        }
        a2e_dd_t* drives[4];
        const int n = a2e_card_drives(m, s, drives, 4);
        for (int d = 0; d < n; ++d)
            std::printf("%d:%d %-16s %-20s : %s\n", s, d, slot.driver->name, drives[d]->name.c_str(),
                        drives[d]->file ? drives[d]->file->pathname.c_str() : "*empty*");
    }
    return 0;
}

// Returns 0 for text, 1 for low resolution, 2 for high resolution and 3 for double high
// resolution. TEXT overrides the rest, and mode 3 needs DHIRES, HIRES and 80COL together: with
// 80COL off the result falls back to 2. MIXED is not considered.
int videoMode(const a2e_t* m) {
    const uint32_t sw = m->sw_state;
    if (sw & SW_TEXT) return 0;
    if ((sw & (SW_DHIRES | SW_HIRES | SW_80COL)) == (SW_DHIRES | SW_HIRES | SW_80COL)) return 3;
    return (sw & SW_HIRES) ? 2 : 1;
}

const a2e_rom_t* videoRom(const char* name) {
    // Passing the previous entry back in gives the next one of the class, and null starts the
    // walk. The result is null when no registered video ROM has exactly this name.
    for (const a2e_rom_t* r = a2e_rom_get_class(a2e_roms(), nullptr, "video"); r; r = a2e_rom_get_class(a2e_roms(), r, "video"))
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

int cmdVideo(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    const a2e_rom_t* current = videoRom(m->video_rom_name);
    // The ROM in use may have no registry entry. Its description is then empty, and no line of the
    // ROM list gets the star.
    const char* description = current ? current->description : "";
    if (argc < 2) {
        std::printf("VIDEO mode %d\n", videoMode(m));
        std::printf(" ROM %s (%s)\n", m->video_rom_name, description);
        std::printf(" ROM bank %s\n", m->rom_bank && m->video_rom_len > A2E_VIDEO_ROM_SIZE ? "alternative" : "main");
        std::printf(" AN3 mode %d\n", m->an3_mode);
        std::printf(" Monochrome %s\n", m->monochrome ? "yes" : "no");
        return 0;
    }
    const std::string sub = argv[1];
    if (sub == "color" || sub == "mono") {
        const uint8_t mode = sub == "color" ? 1 : 0;
        std::printf("AN3 REG %d -> %d\n", m->an3_mode, mode);
        m->an3_mode = mode;
        // The mode is held in two places, the mode field and the soft-switch byte for $C05F, and
        // both are set so that they agree. The refresh is needed because what is already drawn
        // used the old mode.
        m->sw[0x5F] = mode;
        a2e_video_full_refresh(m);
    } else if (sub == "clut") {
        // One line a colour number of the look in use: low resolution, auxiliary low
        // resolution, double high resolution.
        for (int i = 0; i < 16; ++i)
            std::printf("%01x: %08x %08x %08x\n", i, a2e_video_clut(m, i), a2e_video_clut(m, 16 + i), a2e_video_clut(m, 32 + i));
    } else if (sub == "dirty") {
        a2e_video_full_refresh(m);
    } else if (sub == "rom") {
        if (argc < 3) {
            // '*' the one in use, '+' one the machine has the image of.
            for (const a2e_rom_t* r = a2e_rom_get_class(a2e_roms(), nullptr, "video"); r; r = a2e_rom_get_class(a2e_roms(), r, "video"))
                std::printf("%c%s (%s)\n", r == current ? '*' : a2e_video_rom_has(m, r->name) ? '+' : ' ', r->name, r->description);
            return 0;
        }
        const a2e_rom_t* r = videoRom(argv[2]);
        if (!r) {
            std::printf("ROM %s not found\n", argv[2]);
            return -1;
        }
        // Being registered does not mean that this machine has the image, so the name is checked
        // against both before the ROM is selected.
        if (!a2e_video_rom_has(m, r->name)) {
            std::printf("ROM %s (%s) has no image in this machine\n", r->name, r->description);
            return -1;
        }
        a2e_video_rom_select(m, r->name);
        std::printf("ROM set to %s (%s)\n", r->name, r->description);
    } else if (sub == "bank") {
        if (a2e_video_rom_bank(m, m->rom_bank ? 0 : 1) != 0) {
            std::printf("Video rom %s doesn't have alternative charsets\n", m->video_rom_name);
            return -1;
        }
        std::printf("ROM %s alternative bank %s\n", m->video_rom_name, m->rom_bank ? "on" : "off");
    } else {
        std::printf("Unknown video command %s\n", argv[1]);
        std::printf("video [clut|color|mono|dirty|rom [name]|bank]\n");
        return -1;
    }
    return 0;
}

// ---- d2 ----

// One sector's fields as the track map finds them, decoded when both were found.
struct FoundSector {
    bool header = false, data = false, ok = false;
    a2e_sector_map_t map;
    uint8_t bytes[256] = {};
};

// Maps a track from its sync runs: 0 when all sixteen sectors were found.
int mapTrack(const a2e_track_t& t, int track, FoundSector out[16]) {
    a2e_sector_map_t map[16];
    uint32_t found = 0;
    const int r = a2e_floppy_map_track(t, track, map, &found, 0);
    for (int s = 0; s < 16; ++s) {
        FoundSector& fs = out[s];
        fs = FoundSector{};
        // The mapper reports its finds in one 32-bit word: bit s for the header of sector s and
        // bit 16 + s for its data field. Sector 3 uses bits 3 and 19.
        fs.header = found >> s & 1, fs.data = found >> (16 + s) & 1;
        fs.map = map[s];
        // Decoding needs the positions of both fields, so `ok` stays false for a sector that lacks
        // either one. `ok` therefore means found and decoded without error, which is more than the
        // function's result says.
        if (fs.header && fs.data) {
            uint8_t nib[343];
            a2e_floppy_read_sector_nibbles(t, fs.map, nib);
            fs.ok = a2e_floppy_decode_sector(nib, fs.bytes) == 0;
        }
    }
    return r;
}

// Prints a sector's sync counts and field positions, followed by the 32 track bits at each
// position. Shown for the stored and the found position, they let a reader see which of the two
// points at a real field mark.
void printSectorRecord(const a2e_track_t& t, int s, const a2e_sector_map_t& m) {
    std::printf("  %2d: h: %4d:%5d d: %3d:%5d %08x:%08x\n", s, int(m.hsync), int(m.header), int(m.dsync), int(m.data),
                a2e_floppy_read_track_bits(t, m.header, 32), a2e_floppy_read_track_bits(t, m.data, 32));
}

int cmdD2(a2sh_ctx_t* ctx, int argc, const char** argv) {
    a2e_t* m = ctx->a2e;
    if (!m->disk2) {
        std::printf("No Disk ][ card installed\n");
        return -1;
    }
    a2e_disk2_t& c = *m->disk2;
    // The commands below that name no drive act on the one chosen with "sel". The mask keeps the
    // index at 0 or 1.
    a2e_floppy_t& f = c.floppy[ctx->d2_drive & 1];
    const std::string sub = argc > 1 ? argv[1] : "list";
    if (sub == "list") {
        // The sequencer's whole index: state, read pulse, QA, Q6 and Q7.
        const unsigned mode = c.lss_state | c.last_pulse << 4 | (c.data_register >> 7) << 5 | c.q6 << 6 | c.q7 << 7;
        std::printf("LSS Status %02x Q6:%d Q7:%d\n", mode, c.q6, c.q7);
        for (int d = 0; d < 2; ++d) {
            const a2e_floppy_t& g = c.floppy[d];
            const int t = a2e_floppy_track(&g);
            std::printf("Drive %d %s\n", d, g.write_protect ? "WP" : "RW");
            std::printf("\tMotor: %3s qtrack:%3d Bit %6d/%6d\n", g.motor ? "ON" : "OFF", g.qtrack, int(g.bit_position),
                        int(g.tracks[t].bit_count));
        }
    } else if (sub == "sel") {
        if (argc > 2) ctx->d2_drive = int(std::strtol(argv[2], nullptr, 10)) & 1;
        std::printf("Selected drive: %d\n", ctx->d2_drive);
    } else if (sub == "wp") {
        // Keeps three bits, and a nonzero value lists the drive as "WP"; "wp 0" clears them all.
        if (argc > 2) f.write_protect = uint8_t(std::strtol(argv[2], nullptr, 10) & 7);
        std::printf("Drive %d Write protected: %d\n", ctx->d2_drive, f.write_protect);
    } else if (sub == "track") {
        const long t = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
        if (t < 0 || t >= A2E_TRACKS) {
            std::printf("Invalid track %d\n", int(t));
            return -1;
        }
        const a2e_track_t& track = f.tracks[t];
        if (argc > 3 && std::string(argv[3]) == "save") {
            if (ctx->no_files) return 0;
            char path[64];
            std::snprintf(path, sizeof path, "/tmp/track_%02d.bin", int(t));
            // A fixed name in a shared folder: never through a planted link.
            const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            // The whole track buffer is written, not just the bits in use, and a short write
            // counts as failure. The file is closed on that path as well, before the result is
            // reported.
            const bool done = fd >= 0 && ::write(fd, track.data, A2E_TRACK_BYTES) == ssize_t(A2E_TRACK_BYTES);
            if (fd >= 0) ::close(fd);
            if (!done) {
                std::printf("Can't save track %d to %s\n", int(t), path);
                return -1;
            }
            std::printf("Saved track %d to %s\n", int(t), path);
            return 0;
        }
        long count = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 256;
        // A negative or too large count prints the whole buffer. Output has eight bytes a line,
        // first as bits with the highest one first, then as hex.
        if (count < 0 || count > long(A2E_TRACK_BYTES)) count = A2E_TRACK_BYTES;
        for (long i = 0; i < count; i += 8) {
            std::string bits, words;
            for (long k = i; k < i + 8 && k < count; ++k) {
                for (int b = 7; b >= 0; --b) bits += char('0' + (track.data[k] >> b & 1));
                char w[12];
                std::snprintf(w, sizeof w, "%8x", track.data[k]);
                words += w;
            }
            std::printf("%s %s\n", bits.c_str(), words.c_str());
        }
    } else if (sub == "sector") {
        const long t = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
        const long s = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;
        if (argc < 4 || t < 0 || t >= A2E_TRACKS) {
            std::printf("sector <track 0-34> <sector 0-15>\n");
            return -1;
        }
        if (s < 0 || s > 15) {
            std::printf("Invalid sector %d\n", int(s));
            return -1;
        }
        FoundSector found[16];
        // The whole track is mapped to find one sector. The mapper's result is not used, because
        // other sectors may be missing without harm to this one; `fs.ok` decides.
        mapTrack(f.tracks[t], int(t), found);
        const FoundSector& fs = found[s];
        std::printf("Track %d Sector %d %s\n", int(t), int(s), fs.ok ? "OK" : "Invalid");
        if (fs.ok) a2e_hexdump("Sector", 0, fs.bytes, 256);
    } else if (sub == "dirty") {
        std::mt19937 rng(std::random_device{}());
        f.seed_dirty = f.seed_saved = uint32_t(rng());
    } else if (sub == "resync") {
        std::printf("Resyncing tracks\n");
        char name[32];
        std::snprintf(name, sizeof name, "Disk ][ S:%d D:%d", c.slot, (ctx->d2_drive & 1) + 1);
        for (int t = 0; t < A2E_TRACKS; ++t) a2e_floppy_resync_track(&f, t, true, name);
    } else if (sub == "map") {
        std::printf("Disk map:\n");
        for (int t = 0; t < A2E_TRACKS; ++t) {
            const a2e_track_t& track = f.tracks[t];
            FoundSector found[16];
            bool ok = mapTrack(track, t, found) == 0;
            // A track is OK only when the mapper succeeded and every sector also decoded, so one
            // bad data field is enough to list the details.
            for (const auto& fs : found) ok &= fs.ok;
            std::printf("Track %2d: %7s\n", t, ok ? "OK" : "Invalid");
            if (!ok) {
                std::printf("Track %d has %5d bits\n", t, int(track.bit_count));
                int shown = 0, headers = 0;
                for (const auto& fs : found) headers += fs.header;
                for (int s = 0; s < 16; ++s) {
                    if (!found[s].header) continue;
                    const a2e_sector_map_t& m = found[s].map;
                    ++shown;
                    // Prints two sectors a line, with -1 where the data field was not found. The
                    // comparison with `headers` ends the line after the last one too: with three
                    // sectors the separators are a space, a line end and a line end.
                    std::printf("[%2d hs:%4d h:%5d ds:%3d d:%5d]%s", s, int(m.hsync), int(m.header), int(m.dsync),
                                found[s].data ? int(m.data) : -1, (shown & 1) && shown != headers ? " " : "\n");
                }
            }
            // Where the fields are now against where the write-back expects them.
            if (!(track.flags & A2E_TRACK_MAPPED)) continue;
            for (int s = 0; s < 16; ++s) {
                const FoundSector& fs = found[s];
                const a2e_sector_map_t& stored = track.map[s];
                // Only fields that were found are compared. A missing one has no position to
                // compare, and it has already made the track "Invalid" above.
                if ((!fs.header || fs.map.header == stored.header) && (!fs.data || fs.map.data == stored.data)) continue;
                std::printf("Track %2d sector %2d mismatch\n", t, s);
                printSectorRecord(track, s, stored);
                printSectorRecord(track, s, fs.map);
            }
        }
    } else if (sub == "vcd") {
        // Each call flips the trace. The file restriction applies to switching it on, so a running
        // trace can still be stopped.
        const bool on = !(m->d2trace && m->d2trace->vcd);
        if (ctx->no_files && on) return 0;
        a2e_disk2_trace(m, on);
        std::printf(on ? "VCD ON\n" : "VCD OFF\n");
    } else {
        std::printf("d2: unknown command %s\n", sub.c_str());
        return -1;
    }
    return 0;
}

int cmdMouse(a2sh_ctx_t* ctx, int, const char**) {
    a2e_t* m = ctx->a2e;
    std::printf("mouse: cards:\n");
    int slots[7];
    const int n = a2e_mouse_cards(m, slots, 7);
    static const char* const kStatus[8] = {"PREV_BUT1", "MOVE_IRQ", "BUT_IRQ", "VBL_IRQ", "BUT1", "MOVED", "PREV_BUT0", "BUT0"};
    static const char* const kMode[4] = {"ON", "MOVE_IRQ", "BUT_IRQ", "VBL_IRQ"};
    for (int i = 0; i < n; ++i) {
        const int s = slots[i];
        std::printf("mouse %d:\n", s);
        const struct {
            uint16_t at;
            const char* name;
        } holes[6] = {{0x0478, "X_LO"}, {0x0578, "X_HI"}, {0x04F8, "Y_LO"}, {0x05F8, "Y_HI"}, {0x0778, "STATUS"}, {0x07F8, "MODE"}};
        // The card's values lie in bytes of the text pages that the screen does not show, one for
        // each slot: the address is the base plus the slot number. For slot 4, X_LO is at $0478 +
        // 4 = $047C. They are read straight from main memory, whatever is mapped there.
        for (const auto& h : holes) std::printf(" $%04x: %-10s: $%02x\n", h.at + s, h.name, m->main[h.at + s]);
        const uint8_t st = m->main[0x0778 + s], mode = m->main[0x07F8 + s];
        // The status flags print from bit 7 down and the mode flags from bit 0 up. Each name's
        // index is its bit number, and a clear bit prints as a dot.
        for (int b = 7; b >= 0; --b) std::printf("%s ", (st >> b & 1) ? kStatus[b] : ".");
        std::printf("\n");
        for (int b = 0; b < 4; ++b) std::printf("%s ", (mode >> b & 1) ? kMode[b] : ".");
        std::printf("\n");
    }
    return 0;
}

std::string binary(uint8_t v) {
    std::string s;
    for (int b = 7; b >= 0; --b) s += char('0' + (v >> b & 1));
    return s;
}

int cmdSsc(a2sh_ctx_t* ctx, int, const char**) {
    std::printf("SSC: cards:\n");
    for (int s = 1; s <= 7; ++s) {
        a2e_ssc_status_t st;
        // Slots without a serial card give no status and are skipped, so with none installed just
        // the heading appears.
        if (!a2e_ssc_status(ctx->a2e, s, &st)) continue;
        std::printf("SSC %d: %s FD: %2d path:%s %s\n", s, st.running ? "running" : "stopped", st.fd, st.path.c_str(),
                    st.description.c_str());
        std::printf("  RX: %2d/%2d TX: %2d/%2d -- total rx:%6d tx:%6d\n", int(st.rx_count), 15, int(st.tx_count), 15,
                    int(st.rx_total), int(st.tx_total));
        std::printf("  DIPSW1: %s DIPSW2: %s\n", binary(st.dipsw1).c_str(), binary(st.dipsw2).c_str());
        std::printf("  CONTROL: %s COMMAND: %s STATUS: %s\n", binary(st.control).c_str(), binary(st.command).c_str(),
                    binary(st.status).c_str());
    }
    return 0;
}

// Builds a null-terminated list of strings that lives as long as the program. Each use is a
// separate lambda with its own static array, called on the spot for its address. The static
// storage matters: the command entries keep these pointers after registerAll has returned, and
// every walk over them relies on the closing null.
#define NAMES(...) []() -> const char* const* { static const char* const n[] = {__VA_ARGS__, nullptr}; return n; }()

void registerAll() {
    struct Entry {
        const char* const* names;
        const char* const* help;
        a2sh_handler_t handler;
        uint32_t kind;
    };
    const Entry entries[] = {
        {NAMES("help"), NAMES("This help; help <command> for one"), cmdHelp, A2SH_KIND_SHELL},
        {NAMES("history"), NAMES("The command history"), cmdHistory, A2SH_KIND_SHELL},
        {NAMES("dis", "disconnect", "logout"), NAMES("Ends a network session"), cmdDisconnect, A2SH_KIND_SHELL},
        {NAMES("q", "quit"), NAMES("Ends the shell"), cmdQuit, A2SH_KIND_SHELL},
        {NAMES("a2sh"), NAMES("Shell state: clear, backlog [clear|max <n>|<n>]"), cmdA2sh, A2SH_KIND_SHELL},
        {NAMES("a2e"), NAMES("Machine state: reset, rgb, mem, analog, trace, poke, peek, speed, stop, quit, timers, roms, irq"), cmdA2e, A2SH_KIND_MACHINE},
        {NAMES("bp"), NAMES("Breakpoints: list, +<addr>[rws] [size], -<index>"), cmdBp, A2SH_KIND_MACHINE},
        {NAMES("il"), NAMES("Disassembles 20 instructions: il [addr]"), cmdIl, A2SH_KIND_MACHINE},
        {NAMES("dm", "db", "dw", "da"), NAMES("Dumps memory as the processor sees it: dm [addr]"), cmdDump, A2SH_KIND_MACHINE},
        {NAMES("mm", "mb", "mw", "ma"), NAMES("Dumps a memory bank: mm [bank:addr]"), cmdBankDump, A2SH_KIND_MACHINE},
        {NAMES("s", "step", "n", "next", "cont", "h", "halt"), NAMES("Steps, steps over, continues or halts"), cmdStep, A2SH_KIND_MACHINE},
        {NAMES("sr"), NAMES("Sets a register: sr <A,X,Y,S,PC,P> <value>"), cmdSr, A2SH_KIND_MACHINE},
        {NAMES("text"), NAMES("The text page on screen"), cmdText, A2SH_KIND_MACHINE},
        {NAMES("audio"), NAMES("Audio: record, mute [on|off|toggle], volume <v>"), cmdAudio, A2SH_KIND_MACHINE},
        {NAMES("bsave", "bload"), NAMES("Saves or loads main memory: bsave <file> <addr> <size>"), cmdBsave, A2SH_KIND_MACHINE},
        {NAMES("dd", "disk"), NAMES("The drives and their files"), cmdDd, A2SH_KIND_MACHINE},
        {NAMES("video"), NAMES("Video: clut, color, mono, dirty, rom [name], bank"), cmdVideo, A2SH_KIND_MACHINE},
        {NAMES("d2"), NAMES("Disk II: list, sel, wp, track, sector, dirty, resync, map, vcd"), cmdD2, A2SH_KIND_MACHINE},
        {NAMES("mouse"), NAMES("The mouse cards"), cmdMouse, A2SH_KIND_MACHINE},
        {NAMES("ssc"), NAMES("The serial cards"), cmdSsc, A2SH_KIND_MACHINE},
    };
    // The order of the table has no effect, since registration sorts by first name. New commands
    // need just a row here and a handler.
    for (const auto& e : entries) a2sh_register_cmd_kind(e.names, e.help, e.handler, nullptr, 0, e.kind);
}

}  // namespace

int a2sh_register_cmd_kind(const char* const* names, const char* const* help, a2sh_handler_t handler, void* param,
                           uint32_t flags, uint32_t kind) {
    // At least one name is required because the first one is the sort key. The help pointer must
    // be there, but its list may be empty.
    if (!names || !names[0] || !help || !handler) {
        std::fprintf(stderr, "%s invalid parameters\n", "a2sh_register_cmd_kind");
        return -1;
    }
    // The strings are not copied, so `names` and `help` must outlive the entry, and so must
    // anything `param` points at.
    auto* c = new a2sh_cmd_t{nullptr, nullptr, handler, param, kind, flags, names, help};  // kept for the program's life
    // `at` points at the link that will lead to the new entry, so the head of the list needs no
    // special case. The walk passes entries with an equal name, which puts a later registration of
    // the same name behind the earlier one.
    a2sh_cmd_t** at = &gList;
    a2sh_cmd_t* prev = nullptr;
    while (*at && std::strcmp((*at)->names[0], names[0]) <= 0) prev = *at, at = &(*at)->next;
    // The rest of the list is attached to the new entry before the link in front is overwritten;
    // otherwise the tail would be lost.
    c->next = *at;
    c->prev = prev;
    if (*at) (*at)->prev = c;
    *at = c;
    return 0;
}

const a2sh_cmd_t* a2sh_cmd_list() {
    // The first caller registers the built-in commands, and callers arriving meanwhile wait until
    // that is done. Commands registered earlier by other code keep their place in the sorted list.
    std::call_once(gOnce, registerAll);
    return gList;
}

const a2sh_cmd_t* a2sh_cmd_lookup(const char* line) {
    if (!line) return nullptr;
    size_t n = 0;
    while (line[n] && line[n] != ' ') ++n;
    // An empty word has to be refused here: comparing zero characters would match the first
    // command in the list.
    if (n == 0) return nullptr;
    // Only the typed characters are compared, so a prefix is enough and the first match in list
    // order wins: "a2" finds a2e, which sorts before a2sh. A word longer than the name does not
    // match.
    for (const a2sh_cmd_t* c = a2sh_cmd_list(); c; c = c->next)
        for (int i = 0; c->names[i]; ++i)
            if (std::strncmp(c->names[i], line, n) == 0) return c;
    return nullptr;
}

int a2sh_run_line(a2sh_ctx_t* ctx, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // At most 32 words are kept and the rest of the line is dropped. Any white space separates
    // words, and there is no quoting, so a file name cannot contain a space.
    for (std::string w; in >> w && words.size() < 32;) words.push_back(w);
    if (words.empty()) return 0;
    const a2sh_cmd_t* c = a2sh_cmd_lookup(words[0].c_str());
    if (!c) {
        std::printf("%sa2sh: Unknown command '%s'%s\n", kRed, words[0].c_str(), kPlain);
        return -1;
    }
    std::vector<const char*> argv;
    // The pointers refer to the strings in `words`, which must not change until the handler
    // returns. argv[0] is the word as typed, not the full name, and handlers pick their variant
    // from its letters: "bl" reaches cmdBsave as a load. The closing null keeps to the usual argv
    // form.
    for (const auto& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    // Stored before the handler runs, so "history" lists itself. Blank lines and unknown commands
    // have already returned and are not kept. Beyond 100 entries the oldest goes.
    ctx->history.push_back(line);
    if (ctx->history.size() > 100) ctx->history.erase(ctx->history.begin());
    return c->handler(ctx, int(words.size()), argv.data());
}

void a2e_hexdump(const char* title, uint32_t offset, const uint8_t* data, size_t length) {
    // `offset` only changes the addresses printed; reading starts at `data` itself. A null title
    // leaves out the heading.
    if (title) std::printf("%s (%d/0x%x):\n", title, int(length), unsigned(length));
    for (size_t i = 0; i < length; i += 16) {
        std::printf("%04x: ", unsigned(offset + i));
        // Positions past the end print three spaces, the width of one byte, so the text column of
        // a short last line stays aligned with the lines above.
        for (size_t k = i; k < i + 16; ++k) k < length ? std::printf("%02x ", data[k]) : std::printf("   ");
        for (size_t k = i; k < i + 16 && k < length; ++k) std::putchar(data[k] >= 32 && data[k] <= 126 ? data[k] : '.');
        std::putchar('\n');
    }
}

}  // namespace vantile::apple2
