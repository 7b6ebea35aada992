// The public single-step vectors: one instruction from a given register and memory
// state, compared on registers, memory and every bus cycle (address, kind, data and
// the VDA/VPA/VPB/MLB signals).

#include "emukit/testing/Gunzip.hpp"
#include "cpu/w65c816/tests/CPU65816TestBus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace vantile::w65c816;
using namespace vantile::w65c816::testing;
namespace fs = std::filesystem;

// Runs every gzipped JSON vector file in the shared directory through the 65816 core and fails
// each file that has a differing vector. The test sorts the files and passes them one by one to
// runFile with a single RecordingBus, printing a row per file and a total. runFile plants the
// initial state, executes one instruction, compares the outcome and zeroes the memory it touched,
// so the next vector starts blank. The environment variable overrides the build-time directory; a
// missing directory skips the test, while one without vector files fails it.
fs::path vectorDir() {
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    return fs::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "cpu" / "65816";
}

using vantile::testing::gunzip;

// Tally for one file, or for the whole run. Passed and failed add up to vectors, and a vector with
// a cycle mismatch is always among the failed ones.
struct Row {
    std::string name;
    int vectors = 0, passed = 0, failed = 0, cycleMismatches = 0;
    std::string firstFailure;
};

void loadRegisters(CPU65816& cpu, const nlohmann::json& st) {
    cpu.a = st["a"];
    cpu.x = st["x"];
    cpu.y = st["y"];
    cpu.s = st["s"];
    cpu.d = st["d"];
    cpu.pc = st["pc"];
    cpu.dbr = st["dbr"];
    cpu.pbr = st["pbr"];
    // Must precede setP(), which depends on the mode for the M and X flags.
    cpu.e = st["e"].get<int>() != 0;
    cpu.setP(st["p"].get<uint8_t>());
}

// Which kind of cycle a vector's flag text describes: 'r', 'w' or 'i' (no valid address).
char vectorKind(const std::string& flags) {
    // The letter at index 3 counts only when VDA or VPA is shown: "d--r" gives 'r', but "---r"
    // gives 'i'.
    bool valid = flags.size() > 3 && (flags[0] == 'd' || flags[1] == 'p');
    return valid ? flags[3] : 'i';
}

// The bus status outputs the flag text shows: d (VDA), p (VPA), v (VPB), l (MLB).
uint8_t vectorSignal(const std::string& flags) {
    // Each letter has a fixed position, and the length tests let short text pass as signals not
    // asserted. "-p-r" yields VPA alone.
    uint8_t signal = 0;
    if (flags.size() > 0 && flags[0] == 'd') signal |= CPUSignal::vda;
    if (flags.size() > 1 && flags[1] == 'p') signal |= CPUSignal::vpa;
    if (flags.size() > 2 && flags[2] == 'v') signal |= CPUSignal::vpb;
    if (flags.size() > 7 && flags[7] == 'l') signal |= CPUSignal::mlb;
    return signal;
}

char ourKind(Call c) {
    switch (c) {
        case Call::read: return 'r';
        case Call::write:
        case Call::idleWrite: return 'w';
        // Polls would land here too, but runFile drops them before comparing.
        default: return 'i';
    }
}

Row runFile(const fs::path& path, RecordingBus& bus) {
    Row row;
    // A file called "a9.n.json.gz" gets the row name "a9.n".
    row.name = path.filename().string().substr(0, 4);
    nlohmann::json tests = nlohmann::json::parse(gunzip(path));
    for (const auto& t : tests) {
        ++row.vectors;
        const auto& init = t["initial"];
        const auto& fin = t["final"];
        for (const auto& cell : init["ram"]) bus.memory[cell[0].get<uint32_t>()] = cell[1].get<uint8_t>();
        // A new CPU per vector keeps pending or waiting state from leaking into the next one.
        CPU65816 cpu(bus);
        loadRegisters(cpu, init);
        bus.calls.clear();
        cpu.execute();

        std::string why;
        // Keeps only the first difference, so the order of the checks below decides which one is
        // reported.
        auto check = [&](const char* name, int got, int want) {
            if (got != want && why.empty()) why = std::string(name) + " " + std::to_string(got) + " != " + std::to_string(want);
        };
        check("pc", cpu.pc, fin["pc"]);
        check("s", cpu.s, fin["s"]);
        check("p", cpu.p(), fin["p"]);
        check("a", cpu.a, fin["a"]);
        check("x", cpu.x, fin["x"]);
        check("y", cpu.y, fin["y"]);
        check("dbr", cpu.dbr, fin["dbr"]);
        check("d", cpu.d, fin["d"]);
        check("pbr", cpu.pbr, fin["pbr"]);
        check("e", cpu.e, fin["e"]);
        for (const auto& cell : fin["ram"]) check("ram", bus.memory[cell[0].get<uint32_t>()], cell[1]);

        // Polls are not bus cycles; left in, they would shift every later index against the
        // expected list.
        std::vector<BusCall> cycles;
        for (const BusCall& c : bus.calls)
            if (c.kind != Call::poll) cycles.push_back(c);
        const auto& want = t["cycles"];
        check("cycles", static_cast<int>(cycles.size()), static_cast<int>(want.size()));
        bool cycleMismatch = cycles.size() != want.size();
        // Stops at the shorter list; surplus cycles on either side are already caught by the size
        // comparison.
        for (size_t k = 0; k < std::min(cycles.size(), want.size()); ++k) {
            const auto& w = want[k];
            char kind = vectorKind(w[2].get<std::string>());
            bool same = cycles[k].address == w[0].get<uint32_t>() && ourKind(cycles[k].kind) == kind;
            // Address and kind must match on every cycle, data and signals only on reads and
            // writes. A null in the vector means the data is not compared.
            if (same && kind != 'i' && !w[1].is_null()) same = cycles[k].value == w[1].get<int>();
            if (same && kind != 'i') same = cycles[k].signal == vectorSignal(w[2].get<std::string>());
            cycleMismatch |= !same;
        }
        row.cycleMismatches += cycleMismatch;
        if (why.empty() && cycleMismatch) why = "cycle list: " + describe(bus.calls);
        if (why.empty()) {
            ++row.passed;
        } else {
            ++row.failed;
            if (row.firstFailure.empty()) row.firstFailure = t["name"].get<std::string>() + ": " + why;
        }
        for (const auto& cell : init["ram"]) bus.memory[cell[0].get<uint32_t>()] = 0;
        for (const auto& cell : fin["ram"]) bus.memory[cell[0].get<uint32_t>()] = 0;
        // A wrong instruction may write where neither RAM list points, so every address seen on
        // the bus is cleared as well. The mask matches the one RecordingBus applies when it
        // stores.
        for (const BusCall& c : cycles) bus.memory[c.address & 0xFFFFFF] = 0;
    }
    return row;
}

TEST(CPU65816VectorLong, EveryVectorPasses) {
    fs::path dir = vectorDir();
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no vectors at " << dir;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().string().ends_with(".json.gz")) files.push_back(entry.path());
    // Directory iteration order is unspecified; sorting keeps the table the same from run to run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    RecordingBus bus;
    Row total;
    std::printf("%-6s %8s %8s %8s %8s\n", "opcode", "vectors", "passed", "failed", "cyc-mism");
    for (const fs::path& file : files) {
        Row row = runFile(file, bus);
        std::printf("%-6s %8d %8d %8d %8d\n", row.name.c_str(), row.vectors, row.passed, row.failed,
                    row.cycleMismatches);
        // A non-fatal check, so the remaining files still run and the total is still printed.
        EXPECT_EQ(row.failed, 0) << row.firstFailure;
        total.vectors += row.vectors;
        total.passed += row.passed;
        total.failed += row.failed;
        total.cycleMismatches += row.cycleMismatches;
    }
    std::printf("%-6s %8d %8d %8d %8d (%zu files)\n", "total", total.vectors, total.passed, total.failed,
                total.cycleMismatches, files.size());
}

}  // namespace
