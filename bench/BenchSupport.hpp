#pragma once
// What every benchmark program shares: the host's processor name, printed with the
// figures so that numbers are only compared between runs on the same machine.

#include <fstream>
#include <string>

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

}  // namespace vantile::bench
