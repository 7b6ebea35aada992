#pragma once
// What a fuzz program computes before its first input (the saves its machines play
// frames for, say) kept from one process of the program to the next: with
// VANTILE_FUZZ_CACHE naming a folder (tools/fuzz.sh sets it for each program and empties
// it when the program is built again), each entry is a file there. An entry records the
// parameters it was made with (frame counts, say) and is used only when they match; a
// program checks what it reads against the machine (a save that loads and saves back
// the same) and makes the entry again when it does not.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::testing {

inline std::string fuzzCachePath(const std::string& entry) {
    const char* folder = std::getenv("VANTILE_FUZZ_CACHE");
    if (!folder || !*folder) return {};
    return (std::filesystem::path(folder) / entry).string();
}

// The entry's byte blocks, or false without a cache, without the entry or with one made
// with other parameters (or damaged).
inline bool readFuzzCache(const std::string& entry, const std::vector<int64_t>& parameters,
                          std::vector<std::vector<uint8_t>>& blocks) {
    const std::string path = fuzzCachePath(entry);
    if (path.empty()) return false;
    // In one read: byte by byte through a stream iterator, megabytes of saves take much
    // of a short run's start under the sanitizers.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff length = in.tellg();
    if (length < 0) return false;
    std::vector<uint8_t> file(static_cast<size_t>(length));
    in.seekg(0);
    if (!file.empty() && !in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size())))
        return false;
    StateReader r(file);
    if (!r.header("FuzzCache", 1) || r.u32() != parameters.size()) return false;
    for (int64_t p : parameters)
        if (r.i64() != p) return false;
    const uint32_t count = r.u32();
    // Each block takes at least its four-byte length.
    if (!r.ok() || count > r.remaining() / 4) return false;
    blocks.clear();
    for (uint32_t i = 0; i < count && r.ok(); ++i) blocks.push_back(r.bytes());
    return r.ok() && r.remaining() == 0;
}

inline void writeFuzzCache(const std::string& entry, const std::vector<int64_t>& parameters,
                           const std::vector<std::vector<uint8_t>>& blocks) {
    const std::string path = fuzzCachePath(entry);
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    StateWriter w;
    w.header("FuzzCache", 1);
    w.u32(static_cast<uint32_t>(parameters.size()));
    for (int64_t p : parameters) w.i64(p);
    w.u32(static_cast<uint32_t>(blocks.size()));
    for (const auto& b : blocks) w.bytes(b);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.data.data()), static_cast<std::streamsize>(w.data.size()));
}

}  // namespace vantile::testing
