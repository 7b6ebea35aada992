// CDiCore::loadState on fuzzed states. The first input byte picks the player (bit 0): clear,
// the player without a cartridge on the demo disc; set, the player with the stand-in
// cartridge in the middle of the full-motion clip; and where it starts (bit 5): clear, at
// a frame's start; set, at a running start 1/64 of a frame before the frame's end, so
// that slices reach the vertical blank's interrupt and the code after it (the cartridge's
// decode at the blank's end too), which from a frame's start only a whole frame does.
// The rest replaces the bytes of a valid state of that player and start from fixed
// points on, with the picture kept from the valid state: without a cartridge, the bytes
// after its memories and video decoder block (the devices, on-chip units, time line and
// sound path); with one, its first 12 bytes the machine's cartridge flag and the
// cartridge's fields, the rest the bytes after the cartridge's video chip (the audio chip
// and both sound paths). The video chip's megabytes (its RAM, stores, queued pictures and
// decoder) have fuzz programs of their own: here they stay the valid state's, so a load
// need not copy them (CDiCore::loadStateHoldingMemories).
// A refused state must leave the core's own state unchanged: of the large memories only
// what was written since they last matched is compared (MemoryWatch.hpp; the video chip's
// RAM, stores and decoder planes among them), and the video chip's pictures are kept
// write-protected from a load that holds them until the chip next runs or is loaded.
// An accepted one runs when bit 1 of the first byte asks (and no event would fire
// thousands of times in it): bits 2-4 choose the first 1/256, 1/128, ... 1/8 of a frame's
// processor cycles, each choice twice the last (from a frame's start at most 1/16), the
// eighth as the first; the seventh the whole frame with its picture and sound (from the
// running start, the rest of the frame) for one input in 16 of those choosing it (in 4
// from the running start), by a mix of all their bytes, else as the first. A frame under
// the sanitizers costs as much as dozens of loads, so the fuzzer's mutations of an input
// that ran one mostly run slices, and its favourite bytes 0xFF and 0x00 are no frame.
// After each accepted state the core is put back to the valid one, holding what neither
// the input nor a run wrote; one in 256 of those is compared whole.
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

#include <sys/mman.h>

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

// The cartridge's video chip's pictures (megabytes a refused load's check would compare,
// in storage that a run replaces, so the watch cannot keep them), their whole pages kept
// write-protected from a load that holds them until the chip next runs or is loaded: a
// write to them meanwhile stops the program, and the check after a refused load compares
// only their ends.
class VideoGuard {
public:
    // Protected, unless they already are.
    VANTILE_NO_COVERAGE void protect(const vantile::cdi::MCD251& chip) {
        if (holds(chip)) return;
        release();
        auto add = [this](const std::vector<uint32_t>& rgb) {
            blocks_.push_back({reinterpret_cast<const uint8_t*>(rgb.data()), rgb.size() * 4});
        };
        for (const auto& p : chip.pictureFIFO) add(p.rgb);
        add(chip.display.rgb);
        set(PROT_READ);
    }
    // Writable again, before anything that may write or free them.
    VANTILE_NO_COVERAGE void release() {
        set(PROT_READ | PROT_WRITE);
        blocks_.clear();
    }
    // Whether the chip's pictures are the protected ones.
    VANTILE_NO_COVERAGE bool holds(const vantile::cdi::MCD251& chip) const {
        if (blocks_.size() != chip.pictureFIFO.size() + 1) return false;
        size_t i = 0;
        for (const auto& p : chip.pictureFIFO)
            if (!is(blocks_[i++], p.rgb)) return false;
        return is(blocks_[i], chip.display.rgb);
    }
    // The check of one of them after a load refused while they were protected: their
    // bytes outside whole pages.
    VANTILE_NO_COVERAGE bool held(const uint8_t* at, const uint8_t* expected, size_t count, bool& same) const {
        for (const Block& b : blocks_) {
            if (b.at != at || b.count != count) continue;
            const auto [from, to] = pages(b);
            const auto start = reinterpret_cast<uintptr_t>(at);
            const size_t head = from - start, tail = start + count - to;
            same = std::memcmp(at, expected, head) == 0 &&
                   std::memcmp(at + count - tail, expected + count - tail, tail) == 0;
            return true;
        }
        return false;
    }

private:
    struct Block {
        const uint8_t* at;
        size_t count;
    };
    static bool is(const Block& b, const std::vector<uint32_t>& rgb) {
        return b.at == reinterpret_cast<const uint8_t*>(rgb.data()) && b.count == rgb.size() * 4;
    }
    static std::pair<uintptr_t, uintptr_t> pages(const Block& b) {
        const uintptr_t page = 4096, from = (reinterpret_cast<uintptr_t>(b.at) + page - 1) & ~(page - 1);
        return {from, std::max(from, (reinterpret_cast<uintptr_t>(b.at) + b.count) & ~(page - 1))};
    }
    void set(int how) const {
        for (const Block& b : blocks_) {
            const auto [from, to] = pages(b);
            if (to > from && mprotect(reinterpret_cast<void*>(from), to - from, how) != 0) std::abort();
        }
    }
    std::vector<Block> blocks_;
};

// The watch's view of a core: its comparison with the watch judging the memories, and
// the guard the cartridge's video chip's blocks it protected.
struct Watched {
    vantile::cdi::CDiCore& core;
    const VideoGuard* guard = nullptr;
    struct Check final : vantile::StateWriter::BlockCheck {
        vantile::StateWriter::BlockCheck* watch;
        const VideoGuard* guard;
        VANTILE_NO_COVERAGE bool same(const uint8_t* at, const uint8_t* expected, size_t count) override {
            bool held = false;
            if (guard && guard->held(at, expected, count, held)) return held;
            return watch->same(at, expected, count);
        }
    };
    bool stateEquals(const std::vector<uint8_t>& state, vantile::StateWriter::BlockCheck* blocks) const {
        Check check;
        check.watch = blocks;
        check.guard = guard;
        check.minimum = blocks->minimum;
        return core.stateEquals(state, &check);
    }
};

constexpr size_t picture = size_t(768) * 560 * 4;
constexpr int64_t frameCycles = vantile::cdi::CDiScheduler::frame.cycles();
// The running start: where slices from it reach the frame's end, the vertical blank's
// interrupt and the code after it (the cartridge's decode at the blank's end included).
constexpr int64_t runningCycles = frameCycles - frameCycles / 64;
// Byte 0's choice of the running start.
constexpr uint8_t running = 0x20;
// Cartridge seeds carry the cartridge flag and fields, then the start of the audio chip's
// part (its registers and queues); the rest comes from the valid state.
constexpr size_t cartridgeSeedBytes = 16'384;

struct Player {
    std::unique_ptr<vantile::cdi::CDiCore> core;
    std::vector<uint8_t> state;
    // The state under test: the valid state but for the last input's bytes at `written`
    // (ranges of the state), and its length.
    std::vector<uint8_t> input;
    std::vector<std::pair<size_t, size_t>> written;
    std::vector<std::vector<uint8_t>> seeds;
    // The ranges of the valid state that an input's bytes replace, in order; the last
    // ends before the picture.
    std::vector<std::pair<size_t, size_t>> middle;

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
        // The last: the layout of the seeds (the cartridge's in two parts).
        const std::vector<int64_t> parameters{20, 40, 40, from ? runningCycles : 0, 2};
        const size_t cachedBlocks = from ? 3 : 4;
        std::vector<std::vector<uint8_t>> cached;
        if (vantile::testing::readFuzzCache(entry, parameters, cached) && cached.size() == cachedBlocks) {
            std::vector<uint8_t> check;
            if (core->loadState(cached.back()) && core->saveStateInto(check) && check == cached.back()) {
                state = std::move(cached.back());
                cached.pop_back();
                seeds = std::move(cached);
                middle = ranges(state.size());
                return;
            }
            core = std::make_unique<vantile::cdi::CDiCore>("fuzz.cue", c, image);  // a cache of another build
        }
        auto seedOf = [&](uint8_t flags) {
            const auto s = *core->saveState();
            std::vector<uint8_t> seed{uint8_t((cartridge ? 1 : 0) | flags)};
            for (auto [from, to] : ranges(s.size())) {
                const size_t end = cartridge ? std::min(to, from + cartridgeSeedBytes - (seed.size() - 1)) : to;
                seed.insert(seed.end(), s.begin() + long(from), s.begin() + long(end));
            }
            seeds.push_back(std::move(seed));
        };
        if (from) {
            // Across the frame's end: the first 1/32 of a frame from here, and the first 1/8
            // (past the blank's end).
            if (!core->loadState(from->state) || core->machine().runFor(runningCycles)) std::abort();
            seedOf(running | 2 | 3 << 2);
            seedOf(running | 2 | 5 << 2);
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
        middle = ranges(state.size());
        auto blocks = seeds;
        blocks.push_back(state);
        vantile::testing::writeFuzzCache(entry, parameters, blocks);
    }

    // The middle of the core's state now, of `size` bytes: after the header (11 bytes)
    // and checksum, without a cartridge from the end of the processor, the memories and
    // the video block; with one, the cartridge flag and fields (12 bytes), then from the
    // end of the video chip's block. Up to the picture.
    std::vector<std::pair<size_t, size_t>> ranges(size_t size) const {
        auto& m = core->machine();
        vantile::StateWriter head;
        if (m.dvc) {
            vantile::StateWriter dvc, video;
            m.save(head);
            m.dvc->save(dvc);
            m.dvc->fmv.save(video);
            const size_t flag = 15 + head.data.size() - dvc.data.size() - 1;
            return {{flag, flag + 12}, {flag + 12 + video.data.size(), size - picture}};
        }
        m.cpu().saveState(head);
        for (const auto* mem : {&m.planeA, &m.planeB, &m.ram5, &m.dvcRAM1, &m.dvcRAM2}) head.raw(mem->data(), mem->size());
        m.video.save(head);
        return {{15 + head.data.size(), size - picture}};
    }
};

struct Fixture {
    Player plain{VANTILE_CDI_DEMO, false};
    Player cartridge{VANTILE_CDI_FMV, true};
    Player plainRunning{VANTILE_CDI_DEMO, false, &plain};
    Player cartridgeRunning{VANTILE_CDI_FMV, true, &cartridge};
    Player* all[4] = {&plain, &cartridge, &plainRunning, &cartridgeRunning};

    // The players' memories watched from their first check on (MemoryWatch.hpp): the RAM
    // banks, the video decoder's field and picture, the core's picture, the cartridge's
    // video chip's RAM, stores and decoder planes (all that a load holding them leaves as
    // it is), whose storage stays for the process's life.
    Fixture() {
        auto& watch = vantile::testing::MemoryWatch::instance();
        std::vector<const uint8_t*> blocks;
        for (Player* p : all) {
            auto& m = p->core->machine();
            for (const auto* mem : {&m.planeA, &m.planeB, &m.ram5, &m.dvcRAM1, &m.dvcRAM2}) blocks.push_back(mem->data());
            for (const uint32_t* b : {m.video.interlaceField(), m.video.screen(), p->core->framebuffer()})
                blocks.push_back(reinterpret_cast<const uint8_t*>(b));
            if (m.dvc) {
                blocks.push_back(m.dvc->fmv.dram.data());
                for (const auto& store : m.dvc->fmv.stores) blocks.push_back(store.data());
                for (int i = 0; i < vantile::cdi::cmpeg_video_planes; ++i) {
                    size_t bytes = 0;
                    blocks.push_back(m.dvc->fmv.decoderPlane(i, bytes));
                }
            }
        }
        watch.watchOnly(blocks);
        for (Player* p : all)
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
    const bool whole = slice == 6 && (vantile::testing::inputHash(data, size) & (fromRunning ? 3 : 15)) == 0;
    // From the frame's start at most 1/16: the cartridge's decode at the blank's end
    // (1/10 of a frame on) is for the running start's 1/8 and the whole frame.
    const int64_t cycles = frameCycles >> (slice < 6 ? std::max(8 - slice, fromRunning ? 3 : 4) : 8);
    ++data;
    --size;
    // Buffers kept from input to input: under AddressSanitizer a fresh one of megabytes is
    // a new mapping whose every page faults in.
    // The core holds f.state when an input starts (each accepted one is put back to it).
    // Each player's buffer keeps the valid state's bytes from input to input: only the
    // bytes the last input wrote are put back (a state of megabytes copied per input
    // would be most of its time), then the new ones written. An input longer than the
    // middle ends the state after its last part (the picture left out).
    std::vector<uint8_t>& s = f.input;
    size_t middle = 0;
    for (auto [from, to] : f.middle) middle += to - from;
    const size_t take = std::min(size, middle + 64);
    const size_t before = s.size();
    size_t length = f.state.size();
    const auto [lastFrom, lastTo] = f.middle.back();
    if (size > middle) length = lastFrom + (take - (middle - (lastTo - lastFrom)));
    for (auto [from, to] : f.written) {
        const size_t end = std::min(to, std::min(before, length));
        if (end > from) std::memcpy(s.data() + from, f.state.data() + from, end - from);
    }
    s.resize(length);
    if (length > before) std::memcpy(s.data() + before, f.state.data() + before, length - before);
    f.written.clear();
    for (size_t i = 0, done = 0; i < f.middle.size() && done < take; ++i) {
        const auto [from, to] = f.middle[i];
        const size_t n = i + 1 == f.middle.size() ? take - done : std::min(take - done, to - from);
        std::memcpy(s.data() + from, data + done, n);
        f.written.push_back({from, from + n});
        done += n;
    }
    // The input never reaches the RAM banks, the video decoder's buffers or the
    // cartridge's video chip (they lie outside the middle), nor the picture unless it is
    // longer than the middle, and the core holds the valid state's: then a load need not
    // copy their megabytes again. Whatever writes the memories (a load, a run) the watch
    // notes, page by page; the rest of the video chip a load holding it leaves alone (its
    // pictures write-protected meanwhile), and the load back after a run copies.
    const bool untouched = size <= middle;
    auto& watch = vantile::testing::MemoryWatch::instance();
    auto* dvc = f.core->machine().dvc.get();
    static VideoGuard guard;
    if (dvc && untouched) guard.protect(dvc->fmv);
    else if (dvc) guard.release();
    const bool loaded =
        untouched ? f.core->loadStateHoldingMemories(s, false, /*holdingVideo*/ true) : f.core->loadState(s);
    const bool guarded = dvc && guard.holds(dvc->fmv);
    if (!loaded) {
        if (!watch.stateEquals(Watched{*f.core, guarded ? &guard : nullptr}, f.state)) std::abort();
        int16_t sample[2];
        if (f.core->readAudio(sample, 1) != 0) std::abort();
    } else {
        // A run on the loaded state, unless a period would fire thousands of times in it
        // (one cycle is valid but slow under the sanitizers).
        bool ran = false;
        if (run) {
            bool quick = true;
            for (const auto& p : f.core->machine().scheduler.period)
                if (p != vantile::cdi::AttoTime::zero() && p < vantile::cdi::AttoTime::fromCycles(700)) quick = false;
            if (quick) {
                ran = true;
                if (dvc) guard.release();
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
        // load or the run), then the rest of the state, holding them (and the video chip,
        // unless it ran). One in 256 is then compared whole (megabytes: one in 64 would be
        // a tenth of the time of the cheapest inputs).
        if (!watch.restore() || !f.core->loadStateHoldingMemories(f.state, /*mustLoad*/ true, !ran)) std::abort();
        static uint64_t loadsBack = 0;
        if (++loadsBack % 256 == 0 && !f.core->stateEquals(f.state)) std::abort();
    }
    return 0;
}
