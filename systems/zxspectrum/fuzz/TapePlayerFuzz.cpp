// Hostile tape images: TapePlayer::load, then the tape played for a bounded time as a
// loader would read it (EAR reads with B counting, frame ends, the trap's block taken
// now and then), with a save and load of the player on the way. Nothing may hang:
// every level lasts a T-state and timeless results are bounded.
//
// Byte 0 chooses: bit 0 the 48K, bit 1 a start by the player, bit 2 the trap's blocks;
// the image follows it. How long a play and whether the save and its load follow go by
// the hash of all the input's bytes instead: most inputs play two frames, one in 8 all
// six, and one in 4 saves the player and loads that save into a second one, which
// plays on. A long play under the sanitizers costs as much as many short ones (a tape
// of one-T-state pulses gives a result a T-state), and the second load as much as the
// first; a choice in the bytes would pass it on to most of the offspring of an input
// kept for what its long play reached.
// The players and the image are kept from input to input, copied back from a new player
// after each input (the copy keeps their storage): a new player per input spent much of
// its time allocating and faulting in its lists and its edge log. One input in 64 also
// takes the whole path on new players, whose state after the same frames must be the
// kept player's byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/zxspectrum/TapePlayer.hpp"
#include "systems/zxspectrum/programs/Programs.hpp"
#include "systems/zxspectrum/programs/TapeFiles.hpp"

using namespace vantile;
using namespace vantile::zx;

// Seeds: the demo tape, and a TZX of many block kinds with loops, calls and jumps.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        using namespace vantile::zx::files;
        std::vector<std::vector<uint8_t>> seeds;
        auto tap = programs::demoTap();
        tap.insert(tap.begin(), 7);
        seeds.push_back(tap);
        Bytes tzx{5};
        append(tzx, tzxStart());
        append(tzx, tzxGroupStart("seed"));
        append(tzx, tzxHardware({{0, 3, 0}}));
        append(tzx, tzxStandard(block(0x00, header(3, "seed", 4, 0x8000, 0)), 10));
        append(tzx, tzxLoopStart(2));
        append(tzx, tzxTurbo(block(0xFF, {1, 2, 3, 4}), 2168, 667, 735, 855, 1710, 1000, 8, 5));
        append(tzx, Bytes{0x25});
        append(tzx, tzxCall({2}));
        append(tzx, tzxJump(3));
        append(tzx, tzxTone(100, 3));
        append(tzx, Bytes{0x27});
        append(tzx, tzxPulses({10, 20}));
        append(tzx, tzxPureData({0xAA}, 855, 1710, 4, 1));
        append(tzx, tzxDirect({0xF0, 0x0F}, 79, 8, 0));
        append(tzx, tzxPause(0));
        append(tzx, tzxSetLevel(true));
        append(tzx, Bytes{0x2A, 0, 0, 0, 0});
        seeds.push_back(tzx);
        return seeds;
    });
    return 0;
}

namespace {

constexpr int64_t frameLength = 69888;
constexpr int shortFrames = 2, longFrames = 6;

// A loaded player's frames from..to as a loader reads the tape: 40 EAR reads with B
// counting, the trap's block now and then, the frame's end. Gives the time reached.
int64_t playFrames(TapePlayer& p, uint8_t selector, int from, int to, int64_t t, uint8_t& b) {
    for (int f = from; f <= to; ++f) {
        for (int i = 0; i < 40; ++i) {
            t += 300;
            p.earLevel(t, ++b);
        }
        if (selector & 4) {
            if (auto block = p.takeBlockForROM()) {
                if (block->empty() && p.blocks[static_cast<size_t>(p.romBlock)].length != 0) std::abort();
                (void)p.levelsForROMBlock();
                p.positionAfterROMRead(t);
            }
        }
        t = f * frameLength;
        p.endFrame(t, f, frameLength);
        (void)p.wantsFastForward();
        (void)p.atEnd();
        if (p.edgeLog.size() > 50000) p.edgeLog.clear();
    }
    return t;
}

// The player's state, into storage kept by the caller.
void saveInto(const TapePlayer& p, std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    p.save(w);
    into = std::move(w.data);
}

// A second player loads the image and the first one's save, and plays on a little.
void loadInto(TapePlayer& q, bool is48K, const std::vector<uint8_t>& image, const std::vector<uint8_t>& state,
              int64_t t) {
    q.is48K = is48K;
    q.load(image, "fuzz.tzx");
    StateReader r(state);
    q.load(r);
    if (!r.ok() || r.remaining() != 0) std::abort();
    q.advance(t + 20000);
}

// Back to a new player's state, keeping the storage of its image, blocks and edge log.
// The loop and call lists go with theirs: loading a state and the trap's search put
// lists of their own in their place, which an input must not end holding (an input that
// ends with more allocated than it began with is run again, for a leak).
void renew(TapePlayer& p) {
    static const TapePlayer fresh;
    p = fresh;
    p.loops = {};
    p.calls = {};
}

// Starts a loaded player's play; false when the image has no block.
bool start(TapePlayer& p, uint8_t selector, const std::vector<uint8_t>& image) {
    p.is48K = (selector & 1) != 0;
    if (!p.load(image, "fuzz.tzx")) return false;
    (void)p.firstFileType();
    (void)p.atEnd();
    p.play(0, (selector & 2) != 0);
    return true;
}

// The path as a new player takes it, compared with the kept player's state after the
// same frames; then the rest of the whole path.
void checkWholePath(uint8_t selector, const std::vector<uint8_t>& image, int frames, const TapePlayer& kept,
                    const std::vector<uint8_t>& keptState) {
    TapePlayer p;
    if (!start(p, selector, image)) std::abort();
    uint8_t b = 0;
    int64_t t = playFrames(p, selector, 1, frames, 0, b);
    StateWriter w;
    p.save(w);
    if (w.data != keptState || p.blocks.size() != kept.blocks.size() || p.edgeLog.size() != kept.edgeLog.size())
        std::abort();
    t = playFrames(p, selector, frames + 1, longFrames, t, b);
    StateWriter whole;
    p.save(whole);
    TapePlayer q;
    loadInto(q, p.is48K, image, whole.data, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static TapePlayer p, q;
    static std::vector<uint8_t> image, state;
    const uint8_t selector = data[0];
    const uint32_t hash = vantile::testing::inputHash(data, size);
    const int frames = hash % 8 == 0 ? longFrames : shortFrames;
    const bool saveAndLoad = (hash >> 3) % 4 == 0;
    const bool check = (hash >> 5) % 64 == 0;
    image.assign(data + 1, data + size);
    if (!start(p, selector, image)) {
        renew(p);
        return 0;
    }
    uint8_t b = 0;
    const int64_t t = playFrames(p, selector, 1, frames, 0, b);
    if (saveAndLoad || check) saveInto(p, state);
    if (check) checkWholePath(selector, image, frames, p, state);
    if (saveAndLoad) loadInto(q, p.is48K, image, state, t);
    // Back to new players now, so that what this input allocated is freed within it.
    renew(p);
    renew(q);
    return 0;
}
