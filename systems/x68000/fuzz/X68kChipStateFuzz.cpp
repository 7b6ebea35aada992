// Saved blocks of the small chips: byte 0 picks the MFP, keyboard, clock or serial
// controller, the rest is the block. A block that loads must leave the chip runnable:
// each is run for a second's worth of its clock with a bounded number of events.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/MC68901.hpp"
#include "systems/x68000/RP5C15.hpp"
#include "systems/x68000/X68kKeyboard.hpp"
#include "systems/x68000/Z8530.hpp"

using namespace vantile;
using namespace vantile::x68k;

namespace {
// Shared by the seeds and the loads. Z8530::loadState, for one, rejects a mouse byte due more than
// one byte time away from the clock it is given.
constexpr int64_t now = 50'000'000;

// Puts the chip number first, where LLVMFuzzerTestOneInput reads it back modulo 4.
std::vector<uint8_t> tagged(uint8_t chip, const StateWriter& w) {
    std::vector<uint8_t> out = {chip};
    out.insert(out.end(), w.data.begin(), w.data.end());
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        {
            MC68901 mfp;
            // Timer data (registers 16 and 17) is written before the control registers (13 and 14)
            // that start those timers.
            mfp.write(20, 0x88), mfp.write(16, 13), mfp.write(13, 1), mfp.write(21, 1), mfp.write(22, 1);
            mfp.write(3, 0x31), mfp.write(4, 0x70), mfp.write(17, 100), mfp.write(14, 0x74), mfp.write(11, 0x48);
            mfp.write(23, 0x49);
            mfp.queueByte(0x1E), mfp.queueByte(0x9E);
            mfp.advance(12345);
            StateWriter w(0);
            mfp.saveState(w);
            seeds.push_back(tagged(0, w));
        }
        {
            X68kKeyboard kb;
            kb.command(0x49);
            kb.key(0x1E, true, now);
            StateWriter w(0);
            kb.saveState(w);
            seeds.push_back(tagged(1, w));
        }
        {
            RP5C15 rtc;
            // Two seconds before midnight on 28 February of a leap year, where the date must roll
            // over to the 29th.
            rtc.setTime({2024, 2, 28, 3, 23, 59, 58});
            rtc.write(13, 0x0C);
            rtc.advance(now);
            StateWriter w(0);
            rtc.saveState(w);
            seeds.push_back(tagged(2, w));
        }
        {
            Z8530 scc;
            // Index 0 is channel B's control port, so the writes pair up as register number, then
            // value: WR3 = 1 enables the receiver and WR9 = 9 the interrupts.
            scc.write(0, 3, now), scc.write(0, 1, now), scc.write(0, 9, now), scc.write(0, 0x09, now);
            scc.mouseDX = 40, scc.mouseButtons = 1;
            // Raising RTS queues 1, 40, 0 from the mouse fields, which must be set by then.
            // Advancing 30000 clocks passes one byte time of 22916, so the snapshot has one byte
            // received and two waiting.
            scc.write(0, 5, now), scc.write(0, 2, now);
            scc.advance(now + 30000);
            StateWriter w(0);
            scc.saveState(w);
            seeds.push_back(tagged(3, w));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 20'000) return 0;
    StateReader r(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        MC68901 mfp;
        mfp.loadState(r);
        if (r.failed()) return 0;
        // At most 200 steps of 20000 clocks, 4,000,000 in all. Acknowledging each time lets
        // interrupts be taken, and clearing `transmitted` stops it from growing.
        for (int i = 0; i < 200; ++i) {
            const int64_t next = mfp.clocksToNextEvent();
            if (next < 1) __builtin_trap();
            mfp.advance(std::min<int64_t>(next, 20000));
            mfp.acknowledge();
            mfp.transmitted.clear();
        }
        break;
    }
    case 1: {
        X68kKeyboard kb;
        int sent = 0;
        // Connected before the load, so bytes sent during loading would count towards the limit as
        // well.
        kb.send = [&](uint8_t) { ++sent; };
        kb.loadState(r, now);
        if (r.failed()) return 0;
        kb.advance(now + 10'000'000);
        if (sent > 400) __builtin_trap();
        break;
    }
    case 2: {
        RP5C15 rtc;
        rtc.loadState(r, now);
        if (r.failed()) return 0;
        rtc.advance(now + 10'000'000);
        for (int i = 0; i < 16; ++i) rtc.read(i);
        break;
    }
    default: {
        Z8530 scc;
        scc.loadState(r, now);
        if (r.failed()) return 0;
        scc.advance(now + 10'000'000);
        // Walks control and data of both channels twice. The first control read uses whatever
        // register the saved pointer selects.
        for (int i = 0; i < 8; ++i) scc.read(i & 3, now + 10'000'000), scc.acknowledge();
        break;
    }
    }
    return 0;
}
