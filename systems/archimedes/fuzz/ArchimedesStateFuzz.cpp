// ArchimedesCore::loadState on fuzzed states: the input replaces the bytes of a valid
// state after its RAM block (so header, CRC and processor stay valid and the fuzzer works
// on the machine's fields), with the disc block kept from the valid state. A refused
// state must leave the core's own state unchanged.
#include "systems/archimedes/ArchimedesCore.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Fixture {
    std::unique_ptr<vantile::arc::ArchimedesCore> core;
    std::vector<uint8_t> state;
    size_t ramEnd = 0, discStart = 0;
    Fixture() {
        vantile::CoreContext c;
        const std::string dir = VANTILE_ARC_FIRMWARE;
        c.loadBIOS = [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            for (const auto& n : names)
                if (std::filesystem::exists(dir + "/" + n)) return readFile(dir + "/" + n);
            return std::nullopt;
        };
        core = std::make_unique<vantile::arc::ArchimedesCore>(readFile(VANTILE_ARC_DEMO), "vantile-demo.adf", c);
        for (int i = 0; i < 20; ++i) core->runFrame();
        state = *core->saveState();
        // Header (tag block and version), CRC, processor (167 bytes), then the 2 MB RAM.
        ramEnd = 4 + 10 + 4 + 4 + 167 + 2097152;
        discStart = state.size() - 8 - 819200 - 4 - 1;
    }
};
Fixture& fixture() {
    static Fixture f;
    return f;
}
}  // namespace

// The machine boots its 20 frames here, before any input is timed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    std::vector<uint8_t> s(f.state.begin(), f.state.begin() + static_cast<long>(f.ramEnd));
    const size_t middle = f.discStart - f.ramEnd;
    s.insert(s.end(), data, data + std::min(size, middle + 64));
    if (size <= middle) s.insert(s.end(), f.state.begin() + static_cast<long>(f.ramEnd + size), f.state.end());
    auto before = *f.core->saveState();
    if (!f.core->loadState(s)) {
        if (*f.core->saveState() != before) std::abort();
    } else {
        f.core->runFrame();
        f.core->loadState(f.state);
    }
    return 0;
}
