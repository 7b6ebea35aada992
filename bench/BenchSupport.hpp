#pragma once
// What every benchmark program shares: the host's processor name, printed with the
// figures so that numbers are only compared between runs on the same machine.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantile::bench {

inline std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        const auto start = colon == std::string::npos ? std::string::npos : line.find_first_not_of(' ', colon + 1);
        if (start != std::string::npos) return line.substr(start);
    }
    return "unknown";
}

// Records the processor's name in the benchmark output; called once from a static.
inline bool addCpuModelContext() {
    benchmark::AddCustomContext("cpu_model", cpuModel());
    return true;
}

// A whole file; empty when it cannot be read.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace vantile::bench
