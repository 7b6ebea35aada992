#pragma once
// Helpers of the PC Engine tests: the built programs, a core from a file, picture and
// sound digests.

#include "systems/pcengine/PCECore.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace vantile::pce::testing {

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string programPath(const std::string& file) {
    std::string path = VANTILE_PCE_PROGRAMS "/";
    path += file;
    return path;
}

inline std::unique_ptr<PCECore> coreFor(const std::string& path, bool superGrafx = false) {
    auto bytes = readFile(path);
    EXPECT_FALSE(bytes.empty()) << path;
    return std::make_unique<PCECore>(bytes, path.substr(path.find_last_of('/') + 1), superGrafx);
}

// FNV-1a over the shown picture.
inline uint64_t pictureHash(const EmulatorCore& core) {
    uint64_t h = 1469598103934665603ull;
    const uint32_t* p = core.framebuffer();
    const size_t n = size_t(core.videoWidth()) * size_t(core.videoHeight());
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

inline std::vector<int16_t> drainAudio(EmulatorCore& core) {
    std::vector<int16_t> all, block(4096);
    int n;
    while ((n = core.readAudio(block.data(), 2048)) > 0) all.insert(all.end(), block.begin(), block.begin() + 2 * n);
    return all;
}

// Sets one environment variable for the life of the object (the diagnostic switches
// are read when a core is built).
struct ScopedEnv {
    std::string name;
    ScopedEnv(std::string n, const char* value) : name(std::move(n)) { setenv(name.c_str(), value, 1); }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every large memory of the machine (those a state load copies last) written with a
// pattern of `seed`'s, so a state saved afterwards holds memories unlike any it had.
inline void scribbleMemories(PCEMachine& m, uint8_t seed) {
    auto fill = [&](auto& memory) {
        using Cell = std::decay_t<decltype(memory[0])>;
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = Cell(seed + i * 7);
    };
    fill(m.ram), fill(m.cartRAM), fill(m.backupRAM), fill(m.superRAM);
    for (PCEVideo* v : {m.video.get(), m.video2.get()})
        if (v) fill(v->vram), fill(v->screen);
    if (m.cd) fill(m.cd->wram), fill(m.cd->adpcmRAM), fill(m.cd->sector);
    if (m.arcade) fill(m.arcade->dram);
}

}  // namespace vantile::pce::testing
