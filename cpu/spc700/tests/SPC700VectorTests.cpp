// The public SPC700 single-step vectors: one instruction from a register and RAM
// state, compared on registers, RAM and every bus cycle (kind; address and value of
// reads and writes).

#include "emukit/testing/Gunzip.hpp"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SPC700TestBench.hpp"

namespace {

using namespace vantile::spc700;
namespace fs = std::filesystem;

// The environment variable, when set, takes the place of the directory compiled in as the macro of
// the same name.
fs::path vectorDir() {
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    return fs::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "cpu" / "spc700";
}

using vantile::testing::gunzip;

TEST(SPC700Vectors, EveryOpcodeMatchesRegistersRAMAndCycles) {
    // Without the vector files the test is skipped rather than failed, so a checkout that lacks
    // them still builds and runs.
    if (!fs::is_directory(vectorDir())) GTEST_SKIP() << "no SPC700 vectors at " << vectorDir();
    int total = 0, failedOpcodes = 0;
    std::string report, grid = "passed cases per opcode (rows: high nibble):\n";
    for (int op = 0; op < 256; ++op) {
        char name[16];
        std::snprintf(name, sizeof name, "%02x.json.gz", op);
        fs::path file = vectorDir() / name;
        if (!fs::exists(file)) continue;
        auto cases = nlohmann::json::parse(gunzip(file));
        int passed = 0, count = 0;
        std::string first;
        for (const auto& c : cases) {
            ++count;
            // Each case gets a new bench with zeroed RAM, so bytes poked by one case cannot reach
            // the next.
            SPC700TestBench bench;
            const auto& in = c["initial"];
            bench.setRegisters(in["pc"], in["a"], in["x"], in["y"], in["sp"], in["psw"]);
            for (const auto& m : in["ram"]) bench.poke(m[0], static_cast<uint8_t>(m[1].get<int>()));
            const auto& expected = c["cycles"];
            // The expected cycle count bounds how long a halted core is stepped. The log is a
            // reference into the bench's bus and changes with the next execute call.
            const auto& log = bench.execute(static_cast<int>(expected.size()));
            const auto& out = c["final"];
            auto regs = bench.registers();
            bool ok = regs[0] == out["pc"] && regs[1] == out["a"] && regs[2] == out["x"] && regs[3] == out["y"] &&
                      regs[4] == out["sp"] && regs[5] == out["psw"];
            for (const auto& m : out["ram"])
                if (bench.peek(m[0]) != m[1].get<int>()) ok = false;
            // This length check must come before the loop: a mismatch clears ok, which keeps
            // expected[i] from being indexed past its end.
            if (log.size() != expected.size()) ok = false;
            for (size_t i = 0; ok && i < log.size(); ++i) {
                const auto& e = expected[i];
                std::string kind = e[2];
                // Kinds other than read and write map to 2, for which only the kind is compared,
                // because idle logs -1 as address and value. For reads and writes a null expected
                // value leaves just the address to match.
                int k = kind == "read" ? 0 : kind == "write" ? 1 : 2;
                if (log[i].kind != k) ok = false;
                else if (k != 2 && (log[i].address != e[0].get<int>() ||
                                    (!e[1].is_null() && log[i].value != e[1].get<int>())))
                    ok = false;
            }
            if (ok) ++passed;
            else if (first.empty()) first = c["name"];
        }
        total += count;
        char cell[32];
        // The separator depends on the low nibble: opcode 0x00 gets none, 0x10 starts a new row,
        // and 0x11 gets a space.
        std::snprintf(cell, sizeof cell, "%s%3d/%-3d", (op & 15) ? " " : (op ? "\n" : ""), passed, count);
        grid += cell;
        if (passed != count) {
            ++failedOpcodes;
            report += "  " + std::string(name) + ": " + std::to_string(passed) + "/" + std::to_string(count) +
                      " (first failure " + first + ")\n";
        }
    }
    std::printf("%s\nSPC700 vectors: %d cases, %d opcodes failing\n", grid.c_str(), total, failedOpcodes);
    // Cases are tallied over all opcodes before this one assertion, so a single failing opcode
    // does not hide the others.
    EXPECT_EQ(failedOpcodes, 0) << report;
}

}  // namespace
