// Hostile tape images: TapePlayer::load, then the tape played for a bounded time as a
// loader would read it (EAR reads with B counting, frame ends, the trap's block taken
// now and then), with a save and load of the player on the way. Nothing may hang:
// every level lasts a T-state and timeless results are bounded.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> image(data + 1, data + size);
    TapePlayer p;
    p.is48K = (data[0] & 1) != 0;
    if (!p.load(image, "fuzz.tzx")) return 0;
    (void)p.firstFileType();
    (void)p.atEnd();
    const int64_t frame = 69888;
    int64_t t = 0;
    uint8_t b = 0;
    p.play(0, (data[0] & 2) != 0);
    for (int f = 1; f <= 6; ++f) {
        for (int i = 0; i < 40; ++i) {
            t += 300;
            p.earLevel(t, ++b);
        }
        if (data[0] & 4) {
            if (auto block = p.takeBlockForROM()) {
                if (block->empty() && p.blocks[static_cast<size_t>(p.romBlock)].length != 0) std::abort();
                (void)p.levelsForROMBlock();
                p.positionAfterROMRead(t);
            }
        }
        t = f * frame;
        p.endFrame(t, f, frame);
        (void)p.wantsFastForward();
        (void)p.atEnd();
        if (p.edgeLog.size() > 50000) p.edgeLog.clear();
    }
    StateWriter w;
    p.save(w);
    TapePlayer q;
    q.is48K = p.is48K;
    q.load(image, "fuzz.tzx");
    StateReader r(w.data);
    q.load(r);
    if (!r.ok() || r.remaining() != 0) std::abort();
    q.advance(t + 20000);
    return 0;
}
