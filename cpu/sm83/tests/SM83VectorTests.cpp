// Every opcode's single-step vectors through the flat test bus: registers, memory and
// the bus cycles in order (reads and writes with address and value, idle cycles by kind).
#include "emukit/testing/Gunzip.hpp"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "cpu/sm83/tests/SM83TestBench.hpp"

namespace vantile::gb {
namespace {

namespace fs = std::filesystem;
const fs::path vectorDir = fs::path(VANTILE_SHARED_DIR) / "testroms/cpu/sm83";

using vantile::testing::gunzip;

SM83TestBench::Registers registersOf(const nlohmann::json& j) {
    SM83TestBench::Registers r;
    r.a = j["a"], r.f = j["f"], r.b = j["b"], r.c = j["c"], r.d = j["d"], r.e = j["e"], r.h = j["h"], r.l = j["l"];
    r.sp = j["sp"], r.pc = j["pc"];
    r.ime = j.value("ime", 0) != 0;
    r.eiPending = j.value("ei", 0) != 0;
    return r;
}

// Where the vectors' convention differs from this processor's:
// - HALT makes one extra read of the next byte and then halts (the vectors count three
//   cycles): registers and memory are checked, the cycle list is not;
// - STOP on the flat bus stops after consuming its second byte (the vectors leave pc
//   on it): memory only;
// - EI with interrupts already enabled arms nothing (the vectors set the pending flag).
bool cyclesComparable(const std::string& opcode) { return opcode != "76" && opcode != "10"; }

struct FileResult {
    int tests = 0;
    int failed = 0;
    std::string firstFailure;
};

FileResult runFile(const fs::path& path, SM83TestBench& bench) {
    FileResult result;
    std::string stem = path.filename().string();
    std::string opcode = stem.substr(0, stem.find('.'));
    auto tests = nlohmann::json::parse(gunzip(path));
    for (const auto& t : tests) {
        ++result.tests;
        const auto& in = t["initial"];
        const auto& out = t["final"];
        for (const auto& cell : in["ram"]) bench.write(cell[0], cell[1]);
        bench.setRegisters(registersOf(in));
        const auto& cycles = bench.step();
        std::string why;
        auto expected = registersOf(out);
        auto got = bench.registers();
        if (!out.contains("ei") || (opcode == "fb" && registersOf(in).ime)) got.eiPending = expected.eiPending;
        if (opcode == "10") got.pc = expected.pc;
        if (!(got == expected)) why = "registers";
        for (const auto& cell : out["ram"])
            if (why.empty() && bench.read(cell[0]) != static_cast<uint8_t>(cell[1])) why = "memory";
        if (why.empty() && cyclesComparable(opcode)) {
            const auto& list = t["cycles"];
            if (list.size() != cycles.size()) why = "cycle count";
            for (size_t i = 0; why.empty() && i < list.size(); ++i) {
                const auto& c = list[i];
                int kind = c[2].is_null() ? 0 : (c[2].get<std::string>()[0] == 'r' ? 1 : (c[2].get<std::string>()[1] == 'w' ? 2 : 0));
                if (kind != cycles[i].kind) why = "cycle kind";
                else if (kind != 0 && (c[0] != cycles[i].address || c[1] != cycles[i].value)) why = "cycle access";
            }
        }
        for (const auto& cell : in["ram"]) bench.write(cell[0], 0);
        for (const auto& cell : out["ram"]) bench.write(cell[0], 0);
        if (!why.empty()) {
            if (result.failed++ == 0) result.firstFailure = t["name"].get<std::string>() + ": " + why;
        }
    }
    return result;
}

TEST(SM83Vectors, EveryOpcodeMatchesItsVectors) {
    if (!fs::is_directory(vectorDir)) GTEST_SKIP() << "no SM83 vectors at " << vectorDir;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(vectorDir))
        if (entry.path().string().ends_with(".json.gz")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    SM83TestBench bench;
    int total = 0, failedFiles = 0;
    for (const auto& file : files) {
        FileResult r = runFile(file, bench);
        total += r.tests;
        if (r.failed) {
            ++failedFiles;
            ADD_FAILURE() << file.filename() << ": " << r.failed << " of " << r.tests << " failed, first " << r.firstFailure;
        }
    }
    std::printf("SM83 vectors: %zu files, %d tests, %d files failing\n", files.size(), total, failedFiles);
    EXPECT_GT(total, 0);
}

TEST(SM83Bench, HaltAndStopEndTheirStepsAsTheMachineDoes) {
    SM83TestBench bench;
    bench.write(0x100, 0x76);
    bench.write(0x101, 0x00);
    bench.setRegisters({.sp = 0xFFFE, .pc = 0x100});
    auto cycles = bench.step();
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[1].address, 0x101);
    EXPECT_TRUE(bench.halted());
    EXPECT_EQ(bench.registers().pc, 0x101);

    bench.write(0x200, 0x10);
    bench.setRegisters({.sp = 0xFFFE, .pc = 0x200});
    EXPECT_FALSE(bench.halted());  // setting the registers resumes
    cycles = bench.step();
    EXPECT_EQ(cycles.size(), 2u);
    EXPECT_TRUE(bench.stopped());
    EXPECT_EQ(bench.registers().pc, 0x202);
}

TEST(SM83Bench, UndefinedOpcodesLockTheProcessor) {
    for (uint8_t op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        SM83TestBench bench;
        bench.write(0x100, op);
        bench.setRegisters({.sp = 0xFFFE, .pc = 0x100});
        bench.step();
        EXPECT_TRUE(bench.locked()) << int(op);
        bench.step();
        EXPECT_EQ(bench.registers().pc, 0x101) << int(op);
    }
}

TEST(SM83Bench, EnableTakesEffectAfterTheNextInstruction) {
    SM83TestBench bench;
    bench.write(0x100, 0xFB);  // EI
    bench.write(0x101, 0xF3);  // DI
    bench.setRegisters({.sp = 0xFFFE, .pc = 0x100});
    bench.step();
    EXPECT_FALSE(bench.registers().ime);
    EXPECT_TRUE(bench.registers().eiPending);
    bench.step();
    EXPECT_FALSE(bench.registers().ime);
    EXPECT_FALSE(bench.registers().eiPending);
}

}  // namespace
}  // namespace vantile::gb
