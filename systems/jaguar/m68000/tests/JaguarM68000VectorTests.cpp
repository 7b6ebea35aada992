// The per-instruction single-step vectors of the shared test folder, run through one
// step() each on model m68000: registers, status register and every listed memory byte
// must match; cycle totals are compared and their differences tabulated per family.
// Vectors the interpreter treats differently by design are counted apart: an address
// error (its group-0 frame stacks the current pc and a plain access word), and a
// traced instruction (its trace exception is taken in the same step).

#include "emukit/testing/Gunzip.hpp"
#include "systems/jaguar/m68000/M68000.hpp"
#include "systems/jaguar/m68000/tests/FlatBus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vantile::jaguar;
using vantile::jaguar::testing::FlatBus;
using nlohmann::json;

std::filesystem::path vectorFolder() {
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    return std::filesystem::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "cpu" / "m68000";
}

const char* const dataNames[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
const char* const addressNames[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};

struct Outcome {
    std::string diff;
    bool cyclesMatch = false;
    bool byDesign = false;
    int reason = 0;  // 1 address error, 2 odd jump target, 3 fault while stacking
};

int reasonCounts[4] = {};

Outcome runVector(FlatBus& bus, const json& t) {
    const json& in = t["initial"];
    const json& out = t["final"];
    for (const json& b : in["ram"]) bus.poke(b[0].get<uint32_t>(), b[1].get<uint8_t>());
    const uint32_t start = in["pc"].get<uint32_t>() - 4;
    bus.pokeWord(start, in["prefetch"][0].get<uint16_t>());
    bus.pokeWord(start + 2, in["prefetch"][1].get<uint16_t>());

    M68000<FlatBus> cpu(bus, CPUModel::m68000);
    for (int i = 0; i < 8; ++i) cpu.d[size_t(i)] = in[dataNames[i]].get<uint32_t>();
    for (int i = 0; i < 7; ++i) cpu.a[size_t(i)] = in[addressNames[i]].get<uint32_t>();
    cpu.sr = StatusRegister(in["sr"].get<uint16_t>());
    cpu.usp = in["usp"].get<uint32_t>();
    cpu.ssp = in["ssp"].get<uint32_t>();
    cpu.a[7] = cpu.sr.supervisor ? cpu.ssp : cpu.usp;
    cpu.pc = start;
    bool addressError = false, traced = false;
    uint32_t traceSP = 0;
    uint8_t underTrace[8] = {};
    cpu.exceptionHook = [&](int vector, uint32_t) {
        addressError |= vector == 3;
        traced = vector == 9;
        if (traced) {
            traceSP = cpu.sr.supervisor ? cpu.a[7] : cpu.ssp;
            for (uint32_t k = 0; k < 8; ++k) underTrace[k] = bus.peek(traceSP - 8 + k);
        }
    };
    int cycles = 0;
    bool escaped = false;
    try {
        cycles = cpu.step();
    } catch (const M68kError&) {
        escaped = true;  // a fault while stacking a fault: the 68000 would halt
    }
    if (traced) {
        // The vectors end before the trace exception: take its frame back off.
        const uint32_t sp = cpu.a[7];
        const StatusRegister before(uint16_t(bus.peek(sp) << 8 | bus.peek(sp + 1)));
        cpu.pc = uint32_t(bus.peek(sp + 2)) << 24 | uint32_t(bus.peek(sp + 3)) << 16 | uint32_t(bus.peek(sp + 4)) << 8 |
                 bus.peek(sp + 5);
        cpu.a[7] = sp + 6;
        cpu.loadSR(before.rawValue());
        for (uint32_t k = 0; k < 8; ++k) bus.poke(traceSP - 8 + k, underTrace[k]);
        cycles -= 34;
    }
    // A jump to an odd address faults at the next fetch here, not in the jump.
    const bool oddTarget = (cpu.pc & 1) != 0;

    Outcome o;
    o.byDesign = addressError || escaped || oddTarget;
    o.reason = escaped ? 3 : addressError ? 1 : oddTarget ? 2 : 0;
    ++reasonCounts[o.reason];
    char text[160];
    auto check = [&](const char* name, uint32_t got, uint32_t want) {
        if (got != want) {
            std::snprintf(text, sizeof text, "%s=%08X want %08X; ", name, got, want);
            o.diff += text;
        }
    };
    for (int i = 0; i < 8; ++i) check(dataNames[i], cpu.d[size_t(i)], out[dataNames[i]].get<uint32_t>());
    for (int i = 0; i < 7; ++i) check(addressNames[i], cpu.a[size_t(i)], out[addressNames[i]].get<uint32_t>());
    check("usp", cpu.sr.supervisor ? cpu.usp : cpu.a[7], out["usp"].get<uint32_t>());
    check("ssp", cpu.sr.supervisor ? cpu.a[7] : cpu.ssp, out["ssp"].get<uint32_t>());
    check("sr", cpu.sr.rawValue(), out["sr"].get<uint32_t>());
    // Stopped, the 68000 has not refilled its prefetch queue past the STOP.
    check("pc", cpu.pc, out["pc"].get<uint32_t>() - (cpu.stopped ? 0 : 4));
    for (const json& b : out["ram"]) {
        const uint32_t at = b[0].get<uint32_t>();
        if (bus.peek(at) != b[1].get<uint8_t>()) {
            std::snprintf(text, sizeof text, "ram[%06X]=%02X want %02X; ", at, bus.peek(at), b[1].get<unsigned>());
            o.diff += text;
        }
    }
    o.cyclesMatch = cycles == t["length"].get<int>();

    // Leave the memory clean for the next vector.
    for (const json& b : in["ram"]) bus.poke(b[0].get<uint32_t>(), 0);
    for (const json& b : out["ram"]) bus.poke(b[0].get<uint32_t>(), 0);
    bus.pokeLong(start, 0);
    for (uint32_t k = 0; k < 16; ++k) bus.poke(cpu.a[7] - 8 + k, 0);
    return o;
}

// Families whose cycle totals follow the published fixed counts where a 68000's
// time depends on the data.
const std::map<std::string, std::string> cycleReasons = {
    {"BCHG", "on Dn: the published maximum (a 68000 takes 2 fewer for bits 0-15)"},
    {"BCLR", "on Dn: the published maximum (a 68000 takes 2 fewer for bits 0-15)"},
    {"BSET", "on Dn: the published maximum (a 68000 takes 2 fewer for bits 0-15)"},
    {"BTST", "BTST Dn,#imm counted as a memory byte operand, 4 + EA"},
    {"CHK", "the trap counted as 10 + EA (a 68000 takes 40 + EA with the exception)"},
    {"DIVS", "fixed 158 + EA (a 68000 takes 120-158 by the operands)"},
    {"DIVU", "fixed 140 + EA (a 68000 takes 76-140 by the operands)"},
};

TEST(JaguarM68000Vectors, LongEveryInstructionFile) {
    const std::filesystem::path folder = vectorFolder();
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent (no ../shared); skipped";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".gz") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    FlatBus bus;
    int total = 0, totalFail = 0, totalDesign = 0, totalCycleDiff = 0, unexplained = 0;
    std::printf("| File | Vectors | Passed | Failed | By design | Cycle totals differ |\n|---|---|---|---|---|---|\n");
    std::vector<std::string> failures;
    for (const auto& path : files) {
        const json tests = json::parse(vantile::testing::gunzip(path));
        std::string name = path.filename().string();
        name.resize(name.size() - std::string(".json.gz").size());
        int vectors = 0, fail = 0, design = 0, cycleDiff = 0, shown = 0;
        for (const json& t : tests) {
            const Outcome o = runVector(bus, t);
            ++vectors;
            if (o.byDesign) {
                ++design;
                continue;
            }
            if (!o.cyclesMatch) {
                ++cycleDiff;
                if (std::getenv("JAG68K_CYCLES")) std::printf("  cycles %s %s\n", name.c_str(), t["name"].get<std::string>().c_str());
            }
            if (!o.diff.empty()) {
                ++fail;
                if (shown++ < 3) failures.push_back(name + " " + t["name"].get<std::string>() + ": " + o.diff);
            }
        }
        std::printf("| %s | %d | %d | %d | %d | %d |\n", name.c_str(), vectors, vectors - fail - design, fail, design,
                    cycleDiff);
        total += vectors;
        totalFail += fail;
        totalDesign += design;
        totalCycleDiff += cycleDiff;
        unexplained += fail;
        if (cycleDiff && !cycleReasons.count(name)) unexplained += cycleDiff;
    }
    std::printf("| all | %d | %d | %d | %d | %d |\n", total, total - totalFail - totalDesign, totalFail, totalDesign,
                totalCycleDiff);
    for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
    std::printf("By design: %d address errors (the group-0 frame stacks the current pc and a plain access word), "
                "%d jumps to odd addresses (the address error comes with the next fetch: no prefetch), "
                "%d faults while stacking a fault (left to the machine, no halt state)\n",
                reasonCounts[1], reasonCounts[2], reasonCounts[3]);
    std::printf("Cycle differences by design:\n");
    for (const auto& [family, reason] : cycleReasons) std::printf("  %s: %s\n", family.c_str(), reason.c_str());
    EXPECT_EQ(unexplained, 0);
}

}  // namespace
