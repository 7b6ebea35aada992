// ArchimedesCore::loadState on fuzzed states: the input after its first byte replaces the
// bytes of a valid state after its RAM block (so header, CRC and processor stay valid and
// the fuzzer works on the machine's fields), with the disc block kept from the valid
// state. A refused state must leave the core's own state unchanged; an accepted one runs
// a frame when the first byte's low three bits are 6 (a frame under the sanitizers costs
// as much as dozens of loads, so the fuzzer chooses which inputs pay for it, and its
// favourite bytes 0xFF and 0x00 are none).
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/archimedes/ArchimedesCore.hpp"

#include <algorithm>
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
        // Each input starts from this state, so a refused one is checked against it.
        std::vector<uint8_t> check;
        if (!core->loadState(state) || !core->saveStateInto(check) || check != state) std::abort();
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
    // The machine's fields as they are, without and with a frame.
    vantile::testing::writeFuzzSeeds([] {
        const Fixture& f = fixture();
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t flags : {0, 6}) {
            std::vector<uint8_t> seed{flags};
            seed.insert(seed.end(), f.state.begin() + static_cast<long>(f.ramEnd),
                        f.state.begin() + static_cast<long>(std::min(f.ramEnd + 256, f.discStart)));
            seeds.push_back(std::move(seed));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    const bool frame = (data[0] & 7) == 6;
    ++data;
    --size;
    // Buffers kept from input to input: under AddressSanitizer a fresh one of megabytes is
    // a new mapping whose every page faults in. The core holds f.state when an input
    // starts (each accepted one is put back to it). The state's first part, up to the
    // end of the RAM, is the valid state's for every input: written once.
    static std::vector<uint8_t> s;
    if (s.size() < f.ramEnd) s.assign(f.state.begin(), f.state.begin() + static_cast<long>(f.ramEnd));
    const size_t middle = f.discStart - f.ramEnd;
    const size_t taken = std::min(size, middle + 64), rest = size <= middle ? f.state.size() - f.ramEnd - size : 0;
    s.resize(f.ramEnd + taken + rest);
    if (taken) std::memcpy(s.data() + f.ramEnd, data, taken);
    if (rest) std::memcpy(s.data() + f.ramEnd + taken, f.state.data() + f.ramEnd + size, rest);
    if (!f.core->loadState(s)) {
        if (!f.core->stateEquals(f.state)) std::abort();
    } else {
        if (frame) f.core->runFrame();
        if (!f.core->loadState(f.state)) std::abort();
    }
    return 0;
}
