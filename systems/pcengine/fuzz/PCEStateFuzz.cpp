// Save states with hostile values, loaded into live cores built once per process: the
// demo HuCard, the SuperGrafx test card and a CD system with the Arcade Card (the
// test disc and stand-in System Card, in the middle of its ADPCM DMA). The first input
// byte picks the core (its low five bits modulo 3), whether an accepted state saves again
// into a state that must load (bit 5) and runs (bit 6: for 4 to 32 lines as the second
// byte's low three bits choose, a whole frame where the second byte is 0xFE; a frame
// costs as much as a dozen loads under the sanitizers, so the fuzzer chooses which inputs
// pay for it, one in 256 of the running ones, and its favourite bytes 0xFF and 0x00 are
// slices) and the way the rest,
// after the second byte, is used (bit 7): as a whole
// state, or as patches (4-byte offset, 1-byte length, bytes) over a real save of that
// core, so mutations land deep in the format.
// A refused state must leave the core exactly as it was (its save is compared with the
// one taken once at the start, where every input begins: an accepted state is followed
// by the seed loaded again); an accepted one must keep it runnable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "emukit/cdimage/testing/ImageWriters.hpp"
#include "systems/pcengine/PCECore.hpp"

using namespace vantile;
using namespace vantile::pce;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Subject {
    std::unique_ptr<PCECore> core;
    std::vector<uint8_t> seed;
    std::vector<uint8_t> pristine;  // the core's own save once the seed is loaded, where every input starts
};

// Loaded from its seed, so the core is where it is put back to after every accepted state.
Subject& settle(Subject& s) {
    if (!s.core->loadState(s.seed) || !s.core->saveStateInto(s.pristine)) std::abort();
    return s;
}

// The CD tests' disc: the boot program and 16 KiB of ADPCM data on a data track.
Subject makeCD() {
    namespace images = vantile::cdimage::testing;
    const std::string programs = VANTILE_PCE_PROGRAMS;
    const std::string folder = images::makeTempFolder();
    std::vector<uint8_t> data(20 * 2048, 0x33);
    auto boot = readFile(programs + "/boot.bin");
    std::copy(boot.begin(), boot.end(), data.begin());
    images::writeFile(folder + "/data.iso", data);
    const std::string cue = "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    images::writeFile(folder + "/game.cue", std::vector<uint8_t>(cue.begin(), cue.end()));
    GameLocation::path = folder + "/game.cue";
    CoreContext context;
    context.system = BuiltInSystem::pcenginecd;
    const auto card = readFile(programs + "/syscard3.pce");
    context.loadBIOS = [card](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (!names.empty() && names.front() == "syscard3.pce") return card;
        return std::nullopt;
    };
    Subject s;
    auto core = makePCECore({}, "game.cue", context);
    s.core.reset(dynamic_cast<PCECore*>(core.release()));
    for (int i = 0; i < 20; ++i) s.core->runFrame();
    s.seed = *s.core->saveState();
    return s;
}

Subject make(bool superGrafx) {
    auto image = readFile(superGrafx ? std::string(VANTILE_PCE_PROGRAMS) + "/priority_sgx.sgx" : VANTILE_PCE_DEMO);
    if (image.size() < 8192) {  // a card that only idles at $E000
        image.assign(8192, 0x80);
        image[0] = 0x80, image[1] = 0xFE;
        image[0x1FFE] = 0x00, image[0x1FFF] = 0xE0;
    }
    Subject s;
    s.core = std::make_unique<PCECore>(image, superGrafx ? "fuzz.sgx" : "fuzz.pce", superGrafx);
    for (int i = 0; i < 3; ++i) s.core->runFrame();
    s.seed = *s.core->saveState();
    return s;
}

Subject& subject(int which) {
    static Subject subjects[3] = {make(false), make(true), makeCD()};
    static const bool settled = (settle(subjects[0]), settle(subjects[1]), settle(subjects[2]), true);
    (void)settled;
    return subjects[(which & 0x1F) % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int run = data[1] & 7;
    Subject& s = subject(data[0]);
    // Buffers kept from input to input: under AddressSanitizer a fresh one this large is
    // a new mapping whose every page faults in.
    static std::vector<uint8_t> state, after;
    // The seed `state` holds but for the runs of bytes in `patched`, or none: a patched
    // state is the seed again after only those are put back (a whole seed is megabytes
    // for the CD system, copied on every input otherwise).
    static const std::vector<uint8_t>* holds = nullptr;
    static std::vector<std::pair<size_t, size_t>> patched;  // (first, count)
    if (data[0] & 0x80) {
        state.resize(size - 2);
        if (size > 2) std::memcpy(state.data(), data + 2, size - 2);
        holds = nullptr;
    } else {
        if (holds == &s.seed && state.size() == s.seed.size()) {
            for (const auto& [first, count] : patched) std::memcpy(state.data() + first, s.seed.data() + first, count);
        } else {
            state.resize(s.seed.size());
            std::memcpy(state.data(), s.seed.data(), state.size());
            holds = &s.seed;
        }
        patched.clear();
        size_t i = 2;
        while (i + 5 <= size) {
            uint32_t offset = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                              uint32_t(data[i + 3]) << 24;
            size_t length = data[i + 4];
            i += 5;
            for (size_t k = 0; k < length && i < size; ++k, ++i) {
                const size_t at = (offset + k) % state.size();
                state[at] = data[i];
                if (!patched.empty() && patched.back().first + patched.back().second == at) ++patched.back().second;
                else patched.emplace_back(at, 1);
            }
        }
    }
    // A patched state differs from the seed, whose load the core holds, only at the
    // patched bytes: it and the seed loaded back after it (when nothing ran since) copy
    // only those of the memories and the picture.
    static std::vector<size_t> changed;
    changed.clear();
    if (holds)
        for (const auto& [first, count] : patched)
            for (size_t k = 0; k < count; ++k) changed.push_back(first + k);
    if (!(holds ? s.core->loadStateOver(state, changed) : s.core->loadState(state))) {
        if (!s.core->stateEquals(s.pristine)) std::abort();
        return 0;
    }
    // Whether the core's memories and picture are now the seed's but at the patched bytes
    // (its own save loaded again leaves them so): the seed then loads back over them.
    const bool over = holds && s.core->memoriesTakenOver();
    const bool ran = data[0] & 0x40, reloaded = data[0] & 0x20;
    if (ran) {
        if (data[1] == 0xFE) s.core->runFrame();
        else s.core->runFor((run + 1) * 4 * PCEVideo::lineClocks);
    }
    // Its own save is read and checked whole; its memories and picture are the core's
    // own, so none differ (loaded over, they are not compared again).
    static const std::vector<size_t> none;
    if (reloaded && (!s.core->saveStateInto(after) || !s.core->loadStateOver(after, none))) std::abort();
    if (!(over && !ran ? s.core->loadStateOver(s.seed, changed) : s.core->loadState(s.seed))) std::abort();
    return 0;
}
