// Hostile tape images: TapePlayer::load, then the tape played for a bounded time as a
// loader would read it (EAR reads with B counting, frame ends, the trap's block taken
// now and then), with a save and load of the player on the way. Nothing may hang:
// every level lasts a T-state and timeless results are bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "systems/zxspectrum/TapePlayer.hpp"

using namespace vantile;
using namespace vantile::zx;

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
