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
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/Coverage.hpp"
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
constexpr int64_t frameCycles = vantile::cdi::CDiScheduler::frame.cycles();
// The running start: where slices from it reach the frame's end, the vertical blank's
// interrupt and the code after it (the cartridge's decode at the blank's end included).
constexpr int64_t runningCycles = frameCycles - frameCycles / 64;
// Byte 0's choice of the running start.
constexpr uint8_t running = 0x20;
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

    // `from` given: the running start, `from`'s state run on to 1/64 of a frame before
    // its frame's end, with seeds of its own.
    Player(const char* disc, bool cartridge, const Player* from = nullptr) {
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
        const std::string entry = std::string(cartridge ? "cartridge" : "plain") + (from ? "-running" : "");
        const std::vector<int64_t> parameters{20, 40, 40, from ? runningCycles : 0};
        const size_t cachedBlocks = from ? 3 : 4;
        std::vector<std::vector<uint8_t>> cached;
        if (vantile::testing::readFuzzCache(entry, parameters, cached) && cached.size() == cachedBlocks) {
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
        auto seedOf = [&](uint8_t flags) {
            const auto s = *core->saveState();
            const size_t at = start();
            const size_t end = cartridge ? std::min(s.size() - picture, at + cartridgeSeedBytes) : s.size() - picture;
            std::vector<uint8_t> seed{uint8_t((cartridge ? 1 : 0) | flags)};
            seed.insert(seed.end(), s.begin() + long(at), s.begin() + long(end));
            seeds.push_back(std::move(seed));
        };
        if (from) {
            // Across the frame's end: the first 1/32 of a frame from here, and the rest of
            // the frame with the core's work at its end.
            if (!core->loadState(from->state) || core->machine().runFor(runningCycles)) std::abort();
            seedOf(running | 2 | 3 << 2);
            seedOf(running | 2 | 6 << 2);
        } else {
            for (int frames : {20, 40, 40}) {
                while (frames-- > 0) core->runFrame();
                // The last of each player's seeds runs the first 1/256 of a frame.
                seedOf(seeds.size() == 2 ? 2 : 0);
            }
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
    Player plainRunning{VANTILE_CDI_DEMO, false, &plain};
    Player cartridgeRunning{VANTILE_CDI_FMV, true, &cartridge};
    Player* all[4] = {&plain, &cartridge, &plainRunning, &cartridgeRunning};

    // Both players' memories watched from their first check on (MemoryWatch.hpp): the RAM
    // banks, the video decoder's field and picture, the core's picture (all that a load
    // holding them leaves as it is), whose storage stays for the process's life.
    Fixture() {
        auto& watch = vantile::testing::MemoryWatch::instance();
        std::vector<const uint8_t*> blocks;
        for (Player* p : all) {
            auto& m = p->core->machine();
            for (const auto* mem : {&m.planeA, &m.planeB, &m.ram5, &m.dvcRAM1, &m.dvcRAM2}) blocks.push_back(mem->data());
            for (const uint32_t* b : {m.video.interlaceField(), m.video.screen(), p->core->framebuffer()})
                blocks.push_back(reinterpret_cast<const uint8_t*>(b));
        }
        watch.watchOnly(blocks);
        if (std::getenv("CDI_FUZZ_DEBUG"))
            for (Player* p : all) {
                auto& m = p->core->machine();
                std::fprintf(stderr, "state %zu middle %zu..%zu", p->state.size(), p->middleStart, p->middleEnd);
                if (m.dvc) {
                    auto& v = m.dvc->fmv;
                    std::fprintf(stderr, " fifo %zu display %zu es %zu sound %lld", v.pictureFIFO.size(), v.display.rgb.size() * 4, v.videoES.size(), (long long)0);
                    vantile::StateWriter w; v.save(w); std::fprintf(stderr, " fmv %zu", w.data.size());
                    vantile::StateWriter a; m.dvc->fma.save(a); std::fprintf(stderr, " fma %zu", a.data.size());
                }
                vantile::StateWriter vs; m.video.save(vs, false); std::fprintf(stderr, " mcd212 %zu\n", vs.data.size());
            }
        for (Player* p : all)
            if (!watch.stateEquals(Watched{*p->core}, p->state)) std::abort();
    }
};

// A quick mix of all the input's bytes (its branches tell the fuzzer nothing).
VANTILE_NO_COVERAGE uint64_t mix(const uint8_t* data, size_t size) {
    uint64_t h = size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15u;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3u;
    return h ^ (h >> 32);
}

Fixture& fixture() {
    static Fixture f;
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fixtures play 100 frames each: built here, outside the time limit of the first input.
    fixture();
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const Player* p : fixture().all) seeds.insert(seeds.end(), p->seeds.begin(), p->seeds.end());
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool fromRunning = data[0] & running;
    Player& f = *fixture().all[(data[0] & 1) | (fromRunning ? 2 : 0)];
    const bool run = data[0] & 2;
    const int slice = (data[0] >> 2) & 7;
    // The whole frame for one input in 16 of those choosing it, by their bytes (from the
    // running start, the rest of the frame with the core's work at its end, one in 4): the
    // fuzzer's mutations of an input that ran one mostly run slices.
    const bool whole = slice == 6 && (mix(data, size) & (fromRunning ? 3 : 15)) == 0;
    const int64_t cycles = frameCycles >> (slice < 6 ? 8 - slice : 8);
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
                if (whole) {
                    f.core->runFrame();
                } else {
                    // From the running start a slice goes on past the frame's end.
                    auto& m = f.core->machine();
                    const int64_t stop = m.cpu().cycles + cycles;
                    for (int part = 0; part < 2 && m.cpu().cycles < stop; ++part)
                        if (!m.runFor(stop - m.cpu().cycles)) break;
                }
            }
        }
        // Back to the valid state: the memories where the watch saw them written (by the
        // load or the run), then the rest of the state, holding them.
        if (!watch.restore() || !f.core->loadStateHoldingMemories(f.state, /*mustLoad*/ true)) std::abort();
    }
    return 0;
}
