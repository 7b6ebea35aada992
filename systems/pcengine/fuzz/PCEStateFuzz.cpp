// Save states with hostile values, loaded into live cores built once per process: the
// demo HuCard, the SuperGrafx test card and a CD system with the Arcade Card (the
// test disc and stand-in System Card, in the middle of its ADPCM DMA). The first input
// byte picks the core (its low five bits modulo 3), whether an accepted state's own
// save must then load (bit 5) and runs (bit 6: for 2 to 16 lines as the second byte's
// low three bits choose, a whole frame where the second byte is 0xFE for one input in
// four of those, by the input's hash; a frame costs as much as a dozen loads under the
// sanitizers, so the fuzzer chooses which inputs pay for it, one in a thousand of the
// running ones, its favourite bytes 0xFF and 0x00 are slices, few of a frame's
// offspring run one, as a mutation changes the hash, and the choice is out of the
// coverage hooks: with the second byte alone, campaigns kept whole frames, their
// offspring ran them too, and frames were a quarter of the time) and the way the rest,
// after the second byte, is used (bit 7): as a whole
// state, or as patches (4-byte offset, 1-byte length, bytes) over a real save of that
// core, so mutations land deep in the format.
// Every input starts from the core holding that save. A refused state must leave the
// core exactly as it was (its save is compared with the one taken once at the start);
// an accepted one must keep it runnable, its save after the run must load, and the save
// loaded back must put it back. The CD system's memories and picture are megabytes of
// a save, so none are copied or compared whole for an input: a patched state and the
// save after it (when nothing ran) copy only the patched bytes (loadStateOver); after
// a run or a whole state, the memories are put back where the watch saw them written
// (MemoryWatch.hpp) and the save loaded over them; a refused state's check compares of
// them only what was written since they last matched (and so does the check of every
// 64th load back); the round trip of the core's own save leaves out their bytes, which
// a load only copies (ownSaveLoads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "emukit/Coverage.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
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
    // The patched state, kept from input to input (under AddressSanitizer a fresh one of
    // megabytes is a new mapping whose every page faults in): the seed but for the runs
    // of bytes in `patched` (first, count), put back before the next input's patches.
    std::vector<uint8_t> state;
    std::vector<std::pair<size_t, size_t>> patched;
};

// The core's large memories and picture: the blocks of its save the watch keeps (all
// of them, for the put back after a run; the save's other blocks of kilobytes, such as
// the CD's command buffers, are storage a load replaces, which a watch would lose).
std::vector<const uint8_t*> memoriesOf(PCECore& core) {
    PCEMachine& m = core.machine();
    auto at = [](const auto& v) { return reinterpret_cast<const uint8_t*>(v.data()); };
    std::vector<const uint8_t*> out{at(m.ram), at(m.cartRAM), at(m.backupRAM), at(m.video->vram),
                                    at(m.video->screen), reinterpret_cast<const uint8_t*>(core.framebuffer())};
    if (m.superGrafx) {
        out.push_back(m.ram.data() + 8192);
        out.push_back(at(m.video2->vram));
        out.push_back(at(m.video2->screen));
    }
    if (m.cd) {
        out.push_back(at(m.cd->wram));
        out.push_back(at(m.cd->adpcmRAM));
        out.push_back(at(m.cd->sector));
    }
    if (!m.superRAM.empty()) out.push_back(at(m.superRAM));
    if (m.arcade) out.push_back(at(m.arcade->dram));
    return out;
}

// Loaded from its seed, so the core is where it is put back to after every accepted
// state; the first check shows the watch its memories.
void settle(Subject& s) {
    if (!s.core->loadState(s.seed) || !s.core->saveStateInto(s.pristine)) std::abort();
    if (!testing::MemoryWatch::instance().stateEquals(*s.core, s.pristine)) std::abort();
    s.state = s.seed;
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
    static const bool settled = [] {
        std::vector<const uint8_t*> watched;
        for (Subject& s : subjects)
            for (const uint8_t* block : memoriesOf(*s.core)) watched.push_back(block);
        testing::MemoryWatch::instance().watchOnly(std::move(watched));
        for (Subject& s : subjects) settle(s);
        return true;
    }();
    (void)settled;
    return subjects[(which & 0x1F) % 3];
}

// How long a running input runs: lines, or -1 for a whole frame (see the top).
VANTILE_NO_COVERAGE int runLength(const uint8_t* data, size_t size) {
    if (data[1] == 0xFE && testing::inputHash(data, size) % 4 == 0) return -1;
    return ((data[1] & 7) + 1) * 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Subject& s = subject(data[0]);
    testing::MemoryWatch& watch = testing::MemoryWatch::instance();
    // A whole state goes into a buffer of its own (kept, as the patched ones are).
    static std::vector<uint8_t> whole;
    const bool patches = !(data[0] & 0x80);
    // The patched state differs from the seed, whose load the core holds, only at the
    // patched bytes: it and the seed loaded back after it (when nothing ran since) copy
    // only those of the memories and the picture.
    static std::vector<size_t> changed;
    changed.clear();
    if (!patches) {
        whole.assign(data + 2, data + size);
    } else {
        for (const auto& [first, count] : s.patched) std::memcpy(s.state.data() + first, s.seed.data() + first, count);
        s.patched.clear();
        size_t i = 2;
        while (i + 5 <= size) {
            uint32_t offset = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                              uint32_t(data[i + 3]) << 24;
            size_t length = data[i + 4];
            i += 5;
            for (size_t k = 0; k < length && i < size; ++k, ++i) {
                const size_t at = (offset + k) % s.state.size();
                s.state[at] = data[i];
                changed.push_back(at);
                if (!s.patched.empty() && s.patched.back().first + s.patched.back().second == at) ++s.patched.back().second;
                else s.patched.emplace_back(at, 1);
            }
        }
    }
    if (!(patches ? s.core->loadStateOver(s.state, changed) : s.core->loadState(whole))) {
        if (!watch.stateEquals(*s.core, s.pristine)) std::abort();
        return 0;
    }
    // Whether the core's memories and picture are now the seed's but at the patched bytes.
    const bool over = patches && s.core->memoriesTakenOver();
    const bool ran = data[0] & 0x40, reloaded = data[0] & 0x20;
    if (ran) {
        const int lines = runLength(data, size);
        if (lines < 0) s.core->runFrame();
        else s.core->runFor(lines * PCEVideo::lineClocks);
    }
    if (reloaded && !s.core->ownSaveLoads()) std::abort();
    // Back to the seed: unrun and loaded over, only the patched bytes; otherwise the
    // memories where the watch saw them written (by the load or the run), then the seed
    // over them. Every 64th load back is compared with the save it must give.
    static const std::vector<size_t> none;
    const bool back = over && !ran ? s.core->loadStateOver(s.seed, changed, true)
                                   : watch.restore() && s.core->loadStateOver(s.seed, none, true);
    if (!back) std::abort();
    static uint64_t loadsBack = 0;
    if (++loadsBack % 64 == 0 && !watch.stateEquals(*s.core, s.pristine)) std::abort();
    return 0;
}
