#pragma once
// Fuzz targets feed readers through files: one private folder per process.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantile::cdimage::fuzz {

inline const std::string& folder() {
    static const std::string path = [] {
        char pattern[] = "/tmp/vantile-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return path;
}

inline std::string put(const std::string& name, const uint8_t* data, size_t size, uint64_t at = 0) {
    std::string path = folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), at == 0 ? "wb" : "r+b");
    if (f) {
        if (at) std::fseek(f, static_cast<long>(at), SEEK_SET);
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace vantile::cdimage::fuzz
