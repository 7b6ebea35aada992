#pragma once
// Reads a whole gzip file (the shared per-instruction test vectors come so); empty when
// the file cannot be opened. The test program links zlib.

#include <zlib.h>

#include <filesystem>
#include <string>

namespace vantile::testing {

inline std::string gunzip(const std::filesystem::path& path) {
    std::string out;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return out;
    char buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    gzclose(file);
    return out;
}

}  // namespace vantile::testing
