#pragma once
// Fuzz programs whose inputs only reach deep from a real starting point (saved states,
// say) make those inputs themselves: called from LLVMFuzzerInitialize, this writes them
// into the folder named by VANTILE_FUZZ_SEEDS (tools/fuzz.sh sets it to the program's
// corpus) and does nothing without it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emukit/Coverage.hpp"

namespace vantile::testing {

inline void writeFuzzSeeds(const std::function<std::vector<std::vector<uint8_t>>()>& make) {
    const char* folder = std::getenv("VANTILE_FUZZ_SEEDS");
    if (!folder || !*folder) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto seeds = make();
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%03zu", i);
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
}

// A hash of all of an input's bytes (FNV-1a), for a program choosing which inputs pay for
// a long run: almost any mutation changes it, so an input kept for what its long run
// reached does not pass the run on to most of its offspring, as a choice in bytes the
// mutations mostly leave alone does. Harness code the same whatever the input: no
// coverage, and so no comparison the fuzzer could learn. Its high half is folded into
// the low one, whose bits alone would depend only on the low bits of each byte.
VANTILE_NO_COVERAGE inline uint32_t inputHash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h ^ (h >> 16);
}

}  // namespace vantile::testing
