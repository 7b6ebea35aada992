#pragma once
// The command side of the machine's debug shell: a table of named commands kept in
// name order, a prefix lookup, the shell's own commands and the machine's inspection
// and control commands. The program has no reader for it: a front end (or a test)
// looks a line up and calls the handler with a small shell context.
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::apple2 {

struct a2e_t;

struct a2sh_ctx_t {
    a2e_t* a2e = nullptr;
    bool console = true;     // false: a network client
    bool quit = false;       // the shell asked to end
    bool close_client = false;
    std::vector<std::string> history;
    std::vector<std::string> backlog;
    int backlog_max = 1000;
    // Where the listings go on from.
    uint16_t il_next = 0;
    uint32_t dump_next = 0;
    uint32_t bank_next = 0;
    int d2_drive = 0;
    bool recording = false;
    // Commands that write files are left out (the fuzzer's shell).
    bool no_files = false;
};

using a2sh_handler_t = int (*)(a2sh_ctx_t* ctx, int argc, const char** argv);

enum : uint32_t { A2SH_KIND_CLIENT = 0x636C6965, A2SH_KIND_SHELL = 0x61327368, A2SH_KIND_MACHINE = 0x61326520 };

struct a2sh_cmd_t {
    a2sh_cmd_t* next = nullptr;
    a2sh_cmd_t* prev = nullptr;
    a2sh_handler_t handler = nullptr;
    void* param = nullptr;
    uint32_t kind = 0, flags = 0;
    const char* const* names = nullptr;  // null-terminated; the first is the sort key
    const char* const* help = nullptr;   // null-terminated
};

// 0, or -1 (with a line on standard error) for a missing names list, help or handler.
int a2sh_register_cmd_kind(const char* const* names, const char* const* help, a2sh_handler_t handler, void* param,
                           uint32_t flags, uint32_t kind);
const a2sh_cmd_t* a2sh_cmd_list();  // the table, filled on first use
const a2sh_cmd_t* a2sh_cmd_lookup(const char* line);
// Splits the line into words, looks it up and runs it; -1 for an unknown command.
int a2sh_run_line(a2sh_ctx_t* ctx, const std::string& line);

void a2e_hexdump(const char* title, uint32_t offset, const uint8_t* data, size_t length);

}  // namespace vantile::apple2
