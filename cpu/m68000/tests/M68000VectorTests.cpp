// The per-instruction single-step vectors of the shared test folder on the mc68000
// model: registers, status register, memory, cycle count and the order of the bus
// accesses of every vector. Prints one row per instruction file.

#include "emukit/testing/Gunzip.hpp"
#include "cpu/m68000/M68000.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace vantile::m68000;
using nlohmann::json;

struct Access {
    char kind;  // r, w, t
    uint32_t address;
    bool word;
    bool operator==(const Access&) const = default;
};

class VectorBus final : public M68000Bus {
public:
    std::unordered_map<uint32_t, uint8_t> memory;
    std::vector<Access> log;

    uint8_t byte(uint32_t a) {
        auto it = memory.find(a & 0xFFFFFF);
        return it == memory.end() ? 0 : it->second;
    }
    uint8_t read8(uint32_t a) override {
        log.push_back({'r', a, false});
        return byte(a);
    }
    uint16_t read16(uint32_t a) override {
        log.push_back({'r', a, true});
        return static_cast<uint16_t>(byte(a) << 8 | byte(a + 1));
    }
    void write8(uint32_t a, uint8_t v) override {
        log.push_back({'w', a, false});
        memory[a & 0xFFFFFF] = v;
    }
    void write16(uint32_t a, uint16_t v) override {
        log.push_back({'w', a, true});
        memory[a & 0xFFFFFF] = static_cast<uint8_t>(v >> 8);
        memory[(a + 1) & 0xFFFFFF] = static_cast<uint8_t>(v);
    }
    uint8_t tas(uint32_t a) override {
        log.push_back({'t', a, false});
        uint8_t v = byte(a);
        memory[a & 0xFFFFFF] = v | 0x80;
        return v;
    }
    int interruptAcknowledge(int level) override { return 24 + level; }
    void resetInstruction() override {}
};

using vantile::testing::gunzip;

std::filesystem::path vectorFolder(const char* name) {
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    return std::filesystem::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "cpu" / name;
}

const char* const dataNames[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
const char* const addressNames[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};

struct FileResult {
    std::string name;
    int vectors = 0, passed = 0, failed = 0, orderMismatches = 0;
    std::vector<std::string> firstFailures;
};

// Runs one vector; returns an empty text when it passes, else what differs.
std::string runVector(const json& t, bool& orderMismatch) {
    VectorBus bus;
    M68000 cpu(bus);
    const json& in = t["initial"];
    for (int i = 0; i < 8; ++i) cpu.regs[i] = in[dataNames[i]].get<uint32_t>();
    for (int i = 0; i < 7; ++i) cpu.regs[8 + i] = in[addressNames[i]].get<uint32_t>();
    cpu.loadTestState(in["sr"].get<uint16_t>(), in["usp"].get<uint32_t>(), in["ssp"].get<uint32_t>());
    cpu.setState(in["pc"].get<uint32_t>() - 4, in["prefetch"][0].get<uint16_t>(), in["prefetch"][1].get<uint16_t>());
    for (const json& b : in["ram"]) bus.memory[b[0].get<uint32_t>()] = b[1].get<uint8_t>();
    cpu.cycles = 0;
    // One instruction as the vectors record it: a traced instruction stops before its
    // trace exception, which the vectors leave to the next step.
    cpu.ird = cpu.ir;
    try {
        cpu.execute(cpu.ird);
    } catch (const M68000AddressError&) {
        cpu.routeFault();
    }

    std::string diff;
    char text[160];
    const json& out = t["final"];
    auto check = [&](const char* name, uint32_t got, uint32_t want) {
        if (got != want) {
            std::snprintf(text, sizeof text, "%s=%08X want %08X; ", name, got, want);
            diff += text;
        }
    };
    for (int i = 0; i < 8; ++i) check(dataNames[i], cpu.regs[i], out[dataNames[i]].get<uint32_t>());
    for (int i = 0; i < 7; ++i) check(addressNames[i], cpu.regs[8 + i], out[addressNames[i]].get<uint32_t>());
    check("usp", cpu.usp(), out["usp"].get<uint32_t>());
    check("ssp", cpu.ssp(), out["ssp"].get<uint32_t>());
    check("sr", cpu.sr(), out["sr"].get<uint32_t>());
    check("pc", cpu.pc + 2, out["pc"].get<uint32_t>());
    check("ir", cpu.ir, out["prefetch"][0].get<uint32_t>());
    check("irc", cpu.irc, out["prefetch"][1].get<uint32_t>());
    for (const json& b : out["ram"]) {
        uint32_t a = b[0].get<uint32_t>();
        if (bus.byte(a) != b[1].get<uint8_t>()) {
            std::snprintf(text, sizeof text, "ram[%06X]=%02X want %02X; ", a, bus.byte(a), b[1].get<unsigned>());
            diff += text;
        }
    }
    check("cycles", static_cast<uint32_t>(cpu.cycles), t["length"].get<uint32_t>());

    std::vector<Access> want;
    for (const json& x : t["transactions"]) {
        std::string kind = x[0].get<std::string>();
        if (kind != "r" && kind != "w") continue;
        want.push_back({kind[0], x[3].get<uint32_t>() & 0xFFFFFF, x[4].get<std::string>() == ".w"});
    }
    std::vector<Access> got;
    for (const Access& a : bus.log) {
        if (a.kind == 't') {
            // The test-and-set cycle is a read and a write of the byte.
            got.push_back({'r', a.address, false});
            got.push_back({'w', a.address, false});
        } else {
            got.push_back(a);
        }
    }
    for (Access& a : got) a.address &= 0xFFFFFF;
    // The vectors give byte accesses on the word address (the strobes pick the byte).
    for (Access& a : got)
        if (!a.word) a.address &= ~1u;
    for (Access& a : want)
        if (!a.word) a.address &= ~1u;
    orderMismatch = got != want;
    return diff;
}

// Runs every instruction file of one folder, prints a row per file and the first
// failures, and checks that every vector passed with its bus accesses in order.
void runFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".gz") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << folder << " holds no vector files";
    std::vector<FileResult> results;
    int total = 0, totalFailed = 0, totalOrder = 0;
    for (const auto& path : files) {
        json tests = json::parse(gunzip(path));
        FileResult r;
        r.name = path.filename().string();
        r.name.resize(r.name.size() - std::string(".json.gz").size());
        for (const json& t : tests) {
            bool order = false;
            std::string diff = runVector(t, order);
            ++r.vectors;
            if (diff.empty())
                ++r.passed;
            else {
                ++r.failed;
                if (r.firstFailures.size() < 3) r.firstFailures.push_back(t["name"].get<std::string>() + ": " + diff);
            }
            if (order) ++r.orderMismatches;
        }
        total += r.vectors;
        totalFailed += r.failed;
        totalOrder += r.orderMismatches;
        results.push_back(r);
    }
    std::printf("| File | Vectors | Passed | Failed | Access-order mismatches |\n|---|---|---|---|---|\n");
    for (const FileResult& r : results)
        std::printf("| %s | %d | %d | %d | %d |\n", r.name.c_str(), r.vectors, r.passed, r.failed, r.orderMismatches);
    std::printf("| all | %d | %d | %d | %d |\n", total, total - totalFailed, totalFailed, totalOrder);
    for (const FileResult& r : results)
        for (const std::string& f : r.firstFailures) std::printf("  %s: %s\n", r.name.c_str(), f.c_str());
    EXPECT_EQ(totalFailed, 0);
    EXPECT_EQ(totalOrder, 0);
}

TEST(M68000Vectors, LongEveryInstructionFile) {
    const std::filesystem::path folder = vectorFolder("m68000");
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent (no ../shared); skipped";
    runFolder(folder);
}

// The vectors kept apart from the main folder: MOVE.L from memory to an odd absolute
// long address, whose status word (in SR and in the frame) is the point of them.
TEST(M68000Vectors, ExtraFolder) {
    const std::filesystem::path folder = vectorFolder("m68000-extra");
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent (no ../shared); skipped";
    runFolder(folder);
}

}  // namespace
