// The public instruction exercisers (zexdoc: documented flags; zexall: all flags) run
// in a minimal CP/M host. They take billions of T-states, hence the Long names.

#include "cpu/z80/Z80.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vantile::z80::Z80;
using vantile::z80::Z80Bus;

// 64 KiB of RAM; the program sits at 0x0100. A fetch at 0x0005 is a BDOS call (served
// before the RET there runs), a fetch at 0x0000 the end of the program.
class CpmHost final : public Z80Bus {
public:
    std::array<uint8_t, 65536> memory{};
    Z80* cpu = nullptr;
    std::string output;
    bool finished = false;

    uint8_t fetch(uint16_t address) override {
        if (address == 0x0005) bdos();
        else if (address == 0x0000) finished = true;
        return memory[address];
    }
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
    uint8_t portRead(uint16_t) override { return 0xFF; }
    void portWrite(uint16_t, uint8_t) override {}
    void internalCycles(int) override {}
    uint8_t interruptAcknowledge() override { return 0xFF; }

private:
    void bdos() {
        if (cpu->c == 2) {
            output += static_cast<char>(cpu->e);
        } else if (cpu->c == 9) {
            for (uint16_t p = cpu->de(); memory[p] != '$' && output.size() < 1'000'000; ++p)
                output += static_cast<char>(memory[p]);
        }
    }
};

struct ExerciserResult {
    std::string output;
    uint64_t tStates = 0;
    double seconds = 0;
};

ExerciserResult runExerciser(const std::vector<uint8_t>& program) {
    CpmHost host;
    Z80 cpu(host);
    host.cpu = &cpu;
    std::copy(program.begin(), program.end(), host.memory.begin() + 0x100);
    host.memory[0x0000] = 0x76;  // HALT: the program returned to CP/M
    host.memory[0x0005] = 0xC9;  // RET from BDOS
    host.memory[0x0006] = 0x00;  // top of the program area, where zex puts its stack
    host.memory[0x0007] = 0xF0;
    cpu.pc = 0x0100;
    cpu.sp = 0xF000;
    auto start = std::chrono::steady_clock::now();
    // A generous bound: a full run takes well under 100 billion T-states.
    while (!host.finished && cpu.tStates < 100'000'000'000ULL) {
        cpu.run(cpu.tStates + 10'000'000);
        if (cpu.halted && !host.finished) break;
    }
    ExerciserResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.output = host.output;
    result.tStates = cpu.tStates;
    return result;
}

void runSuite(const char* name, int groups) {
    // VANTILE_SHARED_DIR in the environment overrides the folder beside the checkout.
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    std::filesystem::path path = std::filesystem::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "z80" / name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (no ../shared); skipped";
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(program.size(), 0u);

    ExerciserResult result = runExerciser(program);
    std::printf("%s\n%s: %llu T-states in %.1f s\n", result.output.c_str(), name,
                static_cast<unsigned long long>(result.tStates), result.seconds);

    EXPECT_EQ(result.output.find("ERROR"), std::string::npos) << result.output;
    size_t ok = 0;
    for (size_t p = result.output.find("OK"); p != std::string::npos; p = result.output.find("OK", p + 2)) ++ok;
    EXPECT_EQ(ok, static_cast<size_t>(groups)) << result.output;
    EXPECT_NE(result.output.find("Tests complete"), std::string::npos) << result.output;
}

TEST(Z80Long, Zexdoc) { runSuite("zexdoc.com", 67); }
TEST(Z80Long, Zexall) { runSuite("zexall.com", 67); }

}  // namespace
