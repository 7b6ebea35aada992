// ArchimedesCore::loadState on fuzzed states: the input after its first byte replaces the
// bytes of a valid state after its RAM block (so header, CRC and processor stay valid and
// the fuzzer works on the machine's fields), with the disc block kept from the valid
// state. The core holds the valid state when an input starts, so the input's state is
// loaded over it (ArchimedesCore::loadStateOver: read and checked whole, of the memories
// only the bytes the input wrote copied), and the check of a refused one compares of the
// memories only what was written since they last matched (MemoryWatch.hpp).
// A refused state must leave the core's own state unchanged; an accepted one runs
// when the first byte's low three bits are 6: with its bits 3-5 at 6 a whole frame, else
// the first 1/32 << k of one (k those bits, at most 4: a frame under the sanitizers costs
// as much as dozens of loads, so the fuzzer chooses which inputs pay for how much of one,
// and its favourite bytes 0xFF and 0x00 are no whole frame).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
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
        // The memories watched from the first check on (MemoryWatch.hpp): the machine's
        // RAM, picture and disc, whose storage stays for the process's life.
        vantile::arc::ArchimedesMachine& m = core->machine();
        auto& watch = vantile::testing::MemoryWatch::instance();
        watch.watchOnly({m.ram.data(), reinterpret_cast<const uint8_t*>(m.vidc.frame.data()), core->disc().data.data()});
        if (!watch.stateEquals(*core, state)) std::abort();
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
    const bool run = (data[0] & 7) == 6;
    const int slice = (data[0] >> 3) & 7;
    ++data;
    --size;
    // Buffers kept from input to input: under AddressSanitizer a fresh one of megabytes is
    // a new mapping whose every page faults in. The core holds f.state when an input
    // starts (each accepted one is put back to it). The state's first part, up to the
    // end of the RAM, is the valid state's for every input: written once.
    static std::vector<uint8_t> s;
    // The state holds the valid state's bytes but for the `written` bytes after the RAM
    // that the last input wrote, and its length may differ: put back only those (the
    // disc block alone is 800 KiB), then the new ones written.
    static size_t written = 0;
    if (s.size() < f.ramEnd) {
        s.assign(f.state.begin(), f.state.begin() + static_cast<long>(f.ramEnd));
        written = 0;
    }
    const size_t middle = f.discStart - f.ramEnd;
    const size_t taken = std::min(size, middle + 64);
    const size_t length = size <= middle ? f.state.size() : f.ramEnd + taken;
    const size_t before = s.size();
    const size_t dirtyEnd = std::min(f.ramEnd + written, std::min(before, length));
    if (dirtyEnd > f.ramEnd) std::memcpy(s.data() + f.ramEnd, f.state.data() + f.ramEnd, dirtyEnd - f.ramEnd);
    s.resize(length);
    if (length > before) std::memcpy(s.data() + before, f.state.data() + before, length - before);
    if (taken) std::memcpy(s.data() + f.ramEnd, data, taken);
    written = taken;
    // The core's memories (RAM, picture, disc) hold the valid state's bytes, which are
    // the input's state's but where it wrote: a load over them copies only those, once
    // the state has passed (a refused one leaves them untouched).
    vantile::testing::MemoryWatch& watch = vantile::testing::MemoryWatch::instance();
    if (!f.core->loadStateOver(s, f.ramEnd, f.ramEnd + taken, false)) {
        // Of the memories only what was written since they last matched is compared.
        if (!watch.stateEquals(*f.core, f.state)) std::abort();
    } else {
        if (run && slice == 6) f.core->runFrame();
        else if (run) f.core->machine().runSlice(vantile::arc::ArchimedesMachine::clockRate / 50 / 32 << std::min(slice, 4));
        // Back to the valid state: the memories where the watch saw them written (by the
        // load or the run), then the rest of the state over them.
        if (!watch.restore() || !f.core->loadStateOver(f.state, 0, 0, true)) std::abort();
    }
    return 0;
}
