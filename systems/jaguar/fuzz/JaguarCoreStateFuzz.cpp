// Hostile saved states loaded into a running Jaguar core: a refused state changes
// nothing; an accepted one saves back to itself and, with bit 7 of byte 0, then runs
// without trouble: a slice of 4 halflines, with bit 6 as well 16, and rarely longer
// (runLength): 160 halflines (across the frame's end) or a whole frame as the core runs
// one. Running inputs are most of a campaign's corpus (they reach new code, and their
// offspring run too), and a hostile state's 68000 may take an address error every few
// cycles, each stacking its frame where the state points (the blitter's registers, a
// blit a word), so the usual run is a few lines. A long run costs as much as many loads:
// it is a choice that the fuzzer's favourite bytes 0xFF and 0x00 do not make, that the
// fuzzer is not steered to by its compares, and that few of its offspring keep (with a
// choice of bits alone, the long runs were up to half of a campaign's corpus and most of
// its time); no seed makes one.
// A whole state is megabytes, too large to mutate quickly, so an input is a small edit
// (StateEdit) of the core's own save, taken three quarters into its fourth frame; edit
// kind 3 takes the rest as a whole state. The core is put back to that save after each
// accepted state, so every input starts from the same machine.
// Of an overwrite or a flip (edit kinds 0 and 1) the core's loads copy only the bytes
// edited of DRAM and Tom's picture (loadStateOver: the state is read and checked whole,
// and a refused one touches neither). DRAM, 2 MiB of the save, is watched
// (MemoryWatch.hpp): a refused state's check compares of it only the pages written since
// it last matched the save, an accepted edit's those and the edited ones, and the put
// back after a run copies only those written (the picture, which a run draws over, whole).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

// A cartridge whose 68000 enables Tom's video interrupt and idles in STOP.
std::vector<uint8_t> idleCart() {
    std::vector<uint8_t> c(0x2020, 0);
    const uint8_t entry[] = {0x00, 0x80, 0x20, 0x00};
    std::copy(std::begin(entry), std::end(entry), c.begin() + 0x404);
    const uint8_t code[] = {0x33, 0xFC, 0x01, 0x01, 0x00, 0xF0, 0x00, 0xE0,  // move.w #$0101,$F000E0
                            0x46, 0xFC, 0x21, 0x00,                          // move.w #$2100,sr
                            0x4E, 0x72, 0x21, 0x00,                          // stop #$2100
                            0x60, 0xFA};                                     // bra.s stop
    std::copy(std::begin(code), std::end(code), c.begin() + 0x2000);
    return c;
}

JaguarCore& running() {
    static auto core = std::make_unique<JaguarCore>(idleCart(), "idle.jag", VideoRegion::ntsc, std::nullopt);
    return *core;
}

// The save every input edits and the core is put back to: three frames and 400 of the
// next one's 524 halflines. A whole frame then runs to that frame's end, a quarter of a
// frame (whole frames from its start, the fuzzer's favourites for the code they reach,
// were most of a run's time), and slices cross the frame's end.
const std::vector<uint8_t>& good() {
    static const std::vector<uint8_t> save = [] {
        JaguarCore& c = running();
        for (int i = 0; i < 3; ++i) c.runFrame();
        c.machine().runHalflines(400);
        return *c.saveState();
    }();
    return save;
}

// The bus whose DRAM the checks watch, found once (the core's machine() draws a loaded
// picture first).
const JaguarBus& dramOf() {
    static const JaguarBus& bus = running().machine().bus();
    return bus;
}

// The machine's DRAM, watched from the first check on (its storage stays for the
// core's life; the other blocks of the save are compared whole).
vantile::testing::MemoryWatch& watch() {
    static vantile::testing::MemoryWatch& w = []() -> vantile::testing::MemoryWatch& {
        auto& made = vantile::testing::MemoryWatch::instance();
        made.watchOnly({dramOf().dramPtr});
        if (!made.stateEquals(running(), good())) std::abort();
        return made;
    }();
    return w;
}

// Where DRAM lies in the good save: the end of the machine's blob, whose length the
// core's header gives.
size_t dramInGood() {
    static const size_t at = [] {
        const std::vector<uint8_t>& g = good();
        const JaguarBus& bus = dramOf();
        const size_t blobEnd = 22 + size_t(g[18] | g[19] << 8 | g[20] << 16 | uint32_t(g[21]) << 24);
        if (blobEnd > g.size() || blobEnd < bus.dramCount ||
            std::memcmp(g.data() + blobEnd - bus.dramCount, bus.dramPtr, bus.dramCount) != 0)
            std::abort();
        return blobEnd - bus.dramCount;
    }();
    return at;
}

// How the checks of an accepted edit compare DRAM with a state's: the edit's own or the
// machine's save of it, taken since. The edit is the good save but for bytes [from, to),
// and a page of DRAM the watch saw unwritten since it last matched the good save holds
// that save's bytes, in the machine and in a save taken since alike, so only the pages
// written since or edited are read. (DRAM ends the machine's blob: it lies where the good
// save has it unless the edit runs across it, and then all of it counts as edited.)
class EditOfGood final : public StateWriter::BlockCheck {
public:
    EditOfGood(size_t from, size_t to) {
        const size_t at = dramInGood(), count = dramOf().dramCount;
        from_ = std::clamp(from, at, at + count) - at;
        to_ = std::clamp(to, at, at + count) - at;
    }
    VANTILE_NO_COVERAGE bool same(const uint8_t* at, const uint8_t* expected, size_t count) override {
        const JaguarBus& bus = dramOf();
        if (at != bus.dramPtr || count != bus.dramCount) return std::memcmp(at, expected, count) == 0;
        // Spans of pages asked at once (most are unwritten), then the pages of a span that
        // may differ.
        auto differs = [&](size_t i, size_t n) {
            const bool edited = i < to_ && i + n > from_;
            return edited || watch().mayDiffer(at + i, n);
        };
        for (size_t i = 0; i < count;) {
            const size_t span = std::min(count - i, spanBytes - (reinterpret_cast<uintptr_t>(at + i) & (spanBytes - 1)));
            if (differs(i, span)) {
                for (size_t j = i; j < i + span;) {
                    const size_t n = std::min(i + span - j, page - (reinterpret_cast<uintptr_t>(at + j) & (page - 1)));
                    if (differs(j, n) && std::memcmp(at + j, expected + j, n) != 0) return false;
                    j += n;
                }
            }
            i += span;
        }
        return true;
    }

private:
    static constexpr size_t page = 4096, spanBytes = 64 * page;
    size_t from_, to_;  // the DRAM bytes edited
};

// How long a running input runs (-1 a whole frame, else halflines): 4, with bit 6 16;
// with bit 6, bits 0-2 at 5 and bits 0-2 of byte 1 at 5 160, with bits 6 and 3, bits 0-2
// at 6 and byte 1's the whole frame, for one input in four of those by the input's hash.
// That last part makes the long runs rare among the offspring of one (a mutation
// changes the hash), which otherwise, kept for the code they reach, filled campaigns with
// long runs; and the choice is out of the coverage hooks, so the fuzzer does not steer
// inputs to it by its compares.
VANTILE_NO_COVERAGE int runLength(const uint8_t* data, size_t size) {
    if (!(data[0] & 0x40)) return 4;
    const bool rare = (data[1] & 7) == 5 && vantile::testing::inputHash(data, size) % 4 == 0;
    if (rare && (data[0] & 0xCF) == 0xCE) return -1;
    if (rare && (data[0] & 0xCF) == 0xC5) return 160;
    return 16;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    good();
    dramInGood();
    watch();
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (size_t part = 0; part < 4; ++part)
            seeds.push_back(vantile::testing::StateEdit::seed(part == 2 ? 0x80 : part == 3 ? 0xC0 : 0, 0, good(),
                                                              good().size() * part / 4));
        return seeds;
    });
    return 0;
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < vantile::testing::StateEdit::header) return 0;
    JaguarCore& c = running();
    static vantile::testing::StateEdit edit;
    static std::vector<uint8_t> loaded;  // kept: a fresh buffer of megabytes is new mappings under ASan
    // The checks compare the machine's save as it is written (stateEquals): a save of
    // megabytes and a comparison cost more than the rest of an input.
    const std::vector<uint8_t>& state = edit.of(good(), data, size);
    // An overwrite or a flip (edit kinds 0 and 1) leaves the save as it was but for the
    // bytes it edits, so loads between it and the save the core is at copy only those of
    // DRAM and Tom's picture (loadStateOver): they are most of a state.
    size_t from = 0, to = state.size();
    const bool edited = edit.lastChanged(from, to);
    // A cut or whole state's load copies all of DRAM if it passes, page by page through
    // the watch: nearly all are refused, and their checks then compare only the pages
    // written since the last (marking all written first made each compare all of DRAM).
    if (!c.loadStateOver(state, from, to)) {
        if (!watch().stateEquals(c, good())) std::abort();
        return 0;
    }
    // What it saves must load and save the same again. Most accepted states are their
    // own save, found so with a comparison in place of a save.
    EditOfGood ofGood(from, to);
    StateWriter::BlockCheck* dram = edited ? &ofGood : nullptr;
    const std::vector<uint8_t>* saved = &state;
    if (!c.stateEquals(state, dram)) {
        if (!c.saveStateInto(loaded)) std::abort();
        saved = &loaded;
    }
    if (!c.loadStateOver(*saved, 0, 0) || !c.stateEquals(*saved, dram)) std::abort();
    const bool runs = data[0] & 0x80;
    const int halflines = runs ? runLength(data, size) : 0;
    if (halflines < 0) c.runFrame();
    else if (halflines) c.runHalflines(halflines);
    // Back to the save: unrun, only the bytes the state changed (the machine's own save of
    // an edit holds the edit's DRAM and picture); run, DRAM where the watch saw it written
    // (by the loads or the run), then the rest of the save over it (the picture whole).
    const bool back = runs ? watch().restore() && c.loadStateOver(good(), 0, 0, /*mustLoad*/ true)
                           : c.loadStateOver(good(), from, to, /*mustLoad*/ true);
    if (!back) std::abort();
    return 0;
}
