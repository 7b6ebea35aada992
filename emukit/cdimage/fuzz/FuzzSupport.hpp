#pragma once
// Fuzz targets feed readers through files: one private folder per process.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vantile::cdimage::fuzz {

inline std::string makeFolder() {
        // Memory-backed when the system has it: file writes per input are then cheap.
        char shm[] = "/dev/shm/vantile-fuzz-XXXXXX";
        if (const char* made = mkdtemp(shm)) return std::string(made);
        char tmp[] = "/tmp/vantile-fuzz-XXXXXX";
        const char* made = mkdtemp(tmp);
        return std::string(made ? made : "/tmp");
}

// Never destroyed, so the clean-up at exit can still use it.
inline const std::string& folder() {
    static const std::string* path = [] {
        auto* made = new std::string(makeFolder());
        std::atexit([] {
            std::error_code ec;
            if (folder() != "/tmp") std::filesystem::remove_all(folder(), ec);
        });
        return made;
    }();
    return *path;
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
