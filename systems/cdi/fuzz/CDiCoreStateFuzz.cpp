// CDiCore::loadState on fuzzed states. The first input byte picks the player (bit 0): clear,
// the player without a cartridge on the demo disc; set, the player with the stand-in
// cartridge in the middle of the full-motion clip. The rest replaces the bytes of a valid state of
// that player from a fixed point on (without a cartridge: after its memories and video
// decoder block, so the fuzzer works on the devices, on-chip units, time line and sound
// path; with one: from the machine's cartridge flag, so it works on the cartridge, its two
// chips and both sound paths), with the picture kept from the valid state. A refused
// state must leave the core's own state unchanged (of the large memories only what was
// written since they last matched is compared, MemoryWatch.hpp); an accepted one runs when bit 1 of the
// first byte asks (and no event would fire thousands of times in it): bits 2-4 choose the
// first 1/256, 1/128, ... 1/8 of a frame's processor cycles, each choice twice the last
// (the eighth as the sixth), the seventh the whole frame with its picture and sound. A
// frame under the sanitizers costs as much as dozens of loads, so the fuzzer chooses
// which inputs pay for how much of it, and its favourite bytes 0xFF and 0x00 are slices.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/testing/FuzzCache.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "systems/cdi/CDiCore.hpp"

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    // In one read: byte by byte through a stream iterator is slow under the sanitizers.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(in ? std::streamoff(in.tellg()) : 0, 0)));
    in.seekg(0);
    if (!bytes.empty()) in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// The watch's view of a core: its comparison with the watch judging the memories.
struct Watched {
    vantile::cdi::CDiCore& core;
    bool stateEquals(const std::vector<uint8_t>& state, vantile::StateWriter::BlockCheck* blocks) const {
        return core.stateEquals(state, blocks);
    }
};

constexpr size_t picture = size_t(768) * 560 * 4;
// Cartridge seeds carry the start of the cartridge's part: its fields, the chips'
// registers and queues; the rest comes from the valid state.
constexpr size_t cartridgeSeedBytes = 16'384;

struct Player {
    std::unique_ptr<vantile::cdi::CDiCore> core;
    std::vector<uint8_t> state;
    // The state under test: the valid state with the last input's `written` bytes from
    // the middle's start, and its length.
    std::vector<uint8_t> input;
    size_t written = 0;
    std::vector<std::vector<uint8_t>> seeds;
    size_t middleStart = 0, middleEnd = 0;

    Player(const char* disc, bool cartridge) {
        vantile::GameLocation::path = disc;
        vantile::CoreContext c;
        const auto rom = readFile(std::string(VANTILE_CDI_FIRMWARE) + "/cdi200.rom");
        c.loadBIOS = [rom](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            for (const auto& n : names)
                if (n == "cdi200.rom") return rom;
            return std::nullopt;
        };
        std::optional<std::vector<uint8_t>> image;
        if (cartridge) image = readFile(std::string(VANTILE_CDI_FIRMWARE) + "/dvc.rom");
        core = std::make_unique<vantile::cdi::CDiCore>("fuzz.cue", c, image);
        // The seeds and the state after the frames are kept in the fuzz cache
        // (FuzzCache.hpp) for the program's next process.
        const std::string entry = cartridge ? "cartridge" : "plain";
        const std::vector<int64_t> parameters{20, 40, 40};
        std::vector<std::vector<uint8_t>> cached;
        if (vantile::testing::readFuzzCache(entry, parameters, cached) && cached.size() == 4) {
            std::vector<uint8_t> check;
            if (core->loadState(cached.back()) && core->saveStateInto(check) && check == cached.back()) {
                state = std::move(cached.back());
                cached.pop_back();
                seeds = std::move(cached);
                middleStart = start();
                middleEnd = state.size() - picture;
                return;
            }
            core = std::make_unique<vantile::cdi::CDiCore>("fuzz.cue", c, image);  // a cache of another build
        }
        for (int frames : {20, 40, 40}) {
            while (frames-- > 0) core->runFrame();
            auto s = *core->saveState();
            const size_t from = start();
            const size_t end = cartridge ? std::min(s.size() - picture, from + cartridgeSeedBytes) : s.size() - picture;
            // The last of each player's seeds runs the first 1/256 of a frame.
            std::vector<uint8_t> seed{uint8_t((cartridge ? 1 : 0) | (seeds.size() == 2 ? 2 : 0))};
            seed.insert(seed.end(), s.begin() + long(from), s.begin() + long(end));
            seeds.push_back(std::move(seed));
        }
        state = *core->saveState();
        // Each input starts from this state, so a refused one is checked against it.
        std::vector<uint8_t> check;
        if (!core->loadState(state) || !core->saveStateInto(check) || check != state) std::abort();
        middleStart = start();
        middleEnd = state.size() - picture;
        auto blocks = seeds;
        blocks.push_back(state);
        vantile::testing::writeFuzzCache(entry, parameters, blocks);
    }

    // Header (11 bytes) and checksum, then without a cartridge the processor, the
    // memories and the video block; with one, the whole machine up to its cartridge flag.
    size_t start() const {
        auto& m = core->machine();
        vantile::StateWriter head;
        if (m.dvc) {
            vantile::StateWriter dvc;
            m.save(head);
            m.dvc->save(dvc);
            return 15 + head.data.size() - dvc.data.size() - 1;
        }
        m.cpu().saveState(head);
        for (const auto* mem : {&m.planeA, &m.planeB, &m.ram5, &m.dvcRAM1, &m.dvcRAM2}) head.raw(mem->data(), mem->size());
        m.video.save(head);
        return 15 + head.data.size();
    }
};

struct Fixture {
    Player plain{VANTILE_CDI_DEMO, false};
    Player cartridge{VANTILE_CDI_FMV, true};

    // Both players' memories watched from their first check on (MemoryWatch.hpp): the RAM
    // banks, the video decoder's field and picture, the core's picture (all that a load
    // holding them leaves as it is), whose storage stays for the process's life.
    Fixture() {
        auto& watch = vantile::testing::MemoryWatch::instance();
        std::vector<const uint8_t*> blocks;
        for (Player* p : {&plain, &cartridge}) {
            auto& m = p->core->machine();
            for (const auto* mem : {&m.planeA, &m.planeB, &m.ram5, &m.dvcRAM1, &m.dvcRAM2}) blocks.push_back(mem->data());
            for (const uint32_t* b : {m.video.interlaceField(), m.video.screen(), p->core->framebuffer()})
                blocks.push_back(reinterpret_cast<const uint8_t*>(b));
        }
        watch.watchOnly(blocks);
        for (Player* p : {&plain, &cartridge})
            if (!watch.stateEquals(Watched{*p->core}, p->state)) std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fixtures play 100 frames each: built here, outside the time limit of the first input.
    fixture();
    vantile::testing::writeFuzzSeeds([] {
        auto seeds = fixture().plain.seeds;
        for (const auto& s : fixture().cartridge.seeds) seeds.push_back(s);
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto& f = (data[0] & 1) ? fixture().cartridge : fixture().plain;
    const bool run = data[0] & 2;
    const int slice = (data[0] >> 2) & 7, shift = slice == 6 ? 0 : 8 - std::min(slice, 5);
    ++data;
    --size;
    // Buffers kept from input to input: under AddressSanitizer a fresh one of megabytes is
    // a new mapping whose every page faults in.
    // The core holds f.state when an input starts (each accepted one is put back to it).
    // Each player's buffer keeps the valid state's bytes from input to input: only the
    // bytes the last input wrote are put back (a state of megabytes copied per input
    // would be most of its time), then the new ones written. An input longer than the
    // middle ends the state (the picture left out).
    std::vector<uint8_t>& s = f.input;
    const size_t middle = f.middleEnd - f.middleStart;
    const size_t take = std::min(size, middle + 64);
    const size_t length = size <= middle ? f.state.size() : f.middleStart + take;
    const size_t before = s.size();
    const size_t dirtyEnd = std::min(f.middleStart + f.written, std::min(before, length));
    if (dirtyEnd > f.middleStart)
        std::memcpy(s.data() + f.middleStart, f.state.data() + f.middleStart, dirtyEnd - f.middleStart);
    s.resize(length);
    if (length > before) std::memcpy(s.data() + before, f.state.data() + before, length - before);
    if (take) std::memcpy(s.data() + f.middleStart, data, take);
    f.written = take;
    // The input never reaches the RAM banks or the video decoder's buffers (they lie
    // before the middle), nor the picture unless it is longer than the middle, and the
    // core holds the valid state's: then a load need not copy their megabytes again.
    // Whatever writes them (a load, a run) the watch notes, page by page.
    const bool untouched = size <= middle;
    auto& watch = vantile::testing::MemoryWatch::instance();
    const bool loaded = untouched ? f.core->loadStateHoldingMemories(s) : f.core->loadState(s);
    if (!loaded) {
        if (!watch.stateEquals(Watched{*f.core}, f.state)) std::abort();
        int16_t sample[2];
        if (f.core->readAudio(sample, 1) != 0) std::abort();
    } else {
        // A run on the loaded state, unless a period would fire thousands of times in it
        // (one cycle is valid but slow under the sanitizers).
        if (run) {
            bool quick = true;
            for (const auto& p : f.core->machine().scheduler.period)
                if (p != vantile::cdi::AttoTime::zero() && p < vantile::cdi::AttoTime::fromCycles(700)) quick = false;
            if (quick) {
                if (shift == 0)
                    f.core->runFrame();
                else
                    f.core->machine().runFor(vantile::cdi::CDiScheduler::frame.cycles() >> shift);
            }
        }
        // Back to the valid state: the memories where the watch saw them written (by the
        // load or the run), then the rest of the state, holding them.
        if (!watch.restore() || !f.core->loadStateHoldingMemories(f.state)) std::abort();
    }
    return 0;
}
