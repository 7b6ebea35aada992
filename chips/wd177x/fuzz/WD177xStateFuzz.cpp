// Loads fuzzed controller states against a clock of its own, then drives the registers
// with the remaining bytes and runs the controller's timers for a while with no drive.
// A refused state must leave the controller as it was.
#include "chips/wd177x/WD177x.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

using namespace vantile;
using namespace vantile::chips;

namespace {

class FuzzClock final : public DiskClock {
public:
    FuzzClock() { due.fill(DiskTime::never()); }
    DiskTime diskNow() const override { return now; }
    void diskAdjust(int timer, DiskTime after, int64_t) override {
        if (timer < 0 || timer > 3) __builtin_trap();
        if (after.seconds < 0) after = DiskTime::zero();
        due[static_cast<size_t>(timer)] = now + after;
    }
    bool diskArmed(int timer) const override { return !due[static_cast<size_t>(timer)].isNever(); }
    DiskTime now{2, 0};
    std::array<DiskTime, 4> due{};
};

std::vector<uint8_t> busySave() {
    FuzzClock clock;
    WD177x wd(clock);
    wd.cmdW(0x80);
    clock.now = clock.now + microseconds(30);
    wd.timerFired(WD177x::cmdTimer);
    StateWriter w;
    wd.save(w);
    return w.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{busySave()}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzClock clock;
    WD177x wd(clock);
    StateWriter before;
    wd.save(before);
    StateReader r(data, size);
    wd.load(r);
    if (!r.ok()) {
        StateWriter after;
        wd.save(after);
        if (after.data != before.data) __builtin_trap();
        return 0;
    }
    for (size_t i = static_cast<size_t>(r.position()); i + 1 < size && i < 4096; i += 2) {
        const uint8_t v = data[i + 1];
        switch (data[i] & 7) {
        case 0: wd.cmdW(v); break;
        case 1: wd.trackW(v); break;
        case 2: wd.sectorW(v); break;
        case 3: wd.dataW(v); break;
        case 4: wd.statusR(); break;
        case 5: wd.dataR(); break;
        default: clock.now = clock.now + microseconds(v); break;
        }
    }
    // Fire due timers for up to a tenth of a second of disk time.
    const DiskTime end = clock.now + microseconds(100000);
    for (int n = 0; n < 20000; ++n) {
        int best = -1;
        for (int t = 0; t < 4; ++t)
            if (!clock.due[static_cast<size_t>(t)].isNever() && clock.due[static_cast<size_t>(t)] <= end &&
                (best < 0 || clock.due[static_cast<size_t>(t)] < clock.due[static_cast<size_t>(best)]))
                best = t;
        if (best < 0) break;
        if (clock.due[static_cast<size_t>(best)] > clock.now) clock.now = clock.due[static_cast<size_t>(best)];
        clock.due[static_cast<size_t>(best)] = DiskTime::never();
        wd.timerFired(best);
    }
    return 0;
}
