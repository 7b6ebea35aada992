// Each device's state loader on hostile bytes: the first byte picks the device, the
// rest is its state. A refused load must leave the device exactly as it was; an
// accepted one must run on safely. The video decoder's state is megabytes (its picture
// buffers), too large to mutate quickly, so for it the rest is a small edit (StateEdit,
// its layout from byte 1 on) of one of two real ones kept in memory, a fresh decoder's
// and one whose frame program has started (byte 2 picks; edit kind 3 takes the rest as a
// whole state instead), and bits 0-2 of byte 1 choose how much of a frame it then draws:
// its first 2, 4, 9, ... lines, each choice twice the last, the eighth all of them (a
// frame under the sanitizers costs more than the rest of an input).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/cdi/CDIC.hpp"
#include "systems/cdi/CDiSlave.hpp"
#include "systems/cdi/MCD212.hpp"
#include "systems/cdi/fuzz/FreshDecoder.hpp"
#include "systems/cdi/MK48T08.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

std::vector<uint8_t>& banks() {
    static std::vector<uint8_t> b(2 * MCD212::bankBytes, 0x5A);
    return b;
}

// The saves for the check go into writers kept from input to input: the video decoder's
// is megabytes, under AddressSanitizer a fresh mapping whose every page faults in.
// `known` is the device's save when the caller has it already. Returns whether the
// device took the state.
template <typename Device>
bool check(Device& device, const uint8_t* data, size_t size, void (*exercise)(Device&),
           const std::vector<uint8_t>* known = nullptr) {
    static StateWriter before;
    if (!known) {
        before.data.clear();
        device.save(before);
        known = &before.data;
    }
    StateReader r(data, size);
    if (!device.load(r)) {
        // Compared as it saves: no second save written.
        StateWriter after = StateWriter::comparingWith(*known);
        device.save(after);
        if (!after.matches()) __builtin_trap();
        return false;
    }
    exercise(device);
    return true;
}

std::vector<uint8_t> tagged(uint8_t tag, const StateWriter& w) {
    std::vector<uint8_t> out{tag};
    out.insert(out.end(), w.data.begin(), w.data.end());
    return out;
}

// The video decoder's real states the edits start from: fresh, and with its frame
// program started.
const std::vector<std::vector<uint8_t>>& videoStates() {
    static const auto states = [] {
        MCD212 video(banks().data(), banks().data() + MCD212::bankBytes);
        StateWriter fresh, started;
        video.save(fresh);
        video.dcr[0] = 0x4300;
        video.startFrame();
        video.save(started);
        return std::vector<std::vector<uint8_t>>{fresh.data, started.data};
    }();
    return states;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        {
            CDIC cdic;
            cdic.writeRegister(509, 0x2800, 0xFFFF);
            cdic.audioTick();
            StateWriter w;
            cdic.save(w);
            seeds.push_back(tagged(0, w));
        }
        {
            CDiSlave slave;
            slave.write(3, 0xF7);
            slave.pollInputs();
            slave.write(2, 0xC1);
            StateWriter w;
            slave.save(w);
            seeds.push_back(tagged(1, w));
        }
        {
            MK48T08 clock;
            StateWriter w;
            clock.save(w);
            seeds.push_back(tagged(2, w));
        }
        for (size_t s = 0; s < videoStates().size(); ++s)
            for (size_t quarter = 0; quarter < 4; ++quarter) {
                const auto& state = videoStates()[s];
                // One of each draws its first 78 lines (the first picture rows among them),
                // the rest their first 2: the whole frame is a mutation of that byte away,
                // and seeds of whole frames would make most inputs pay for one.
                const uint8_t lines = quarter == 2 ? 5 : 0;
                auto edit = vantile::testing::StateEdit::seed(lines, uint8_t(s), state, state.size() * quarter / 4);
                edit.insert(edit.begin(), 3);
                seeds.push_back(std::move(edit));
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* state = data + 1;
    const size_t n = size - 1;
    switch (data[0] & 3) {
    case 0: {
        CDIC cdic;
        check<CDIC>(cdic, state, n, [](CDIC& d) {
            for (int i = 0; i < 40; ++i) {
                d.sectorTick();
                d.audioTick();
            }
            d.writeRegister(508, 0x3FF0, 0xFFFF);
        });
        break;
    }
    case 1: {
        CDiSlave slave;
        check<CDiSlave>(slave, state, n, [](CDiSlave& d) {
            for (int i = 0; i < 24; ++i) d.write(i, uint16_t(0xF0 + i));
            for (int i = 0; i < 24; ++i) d.read(i);
            d.pollInputs();
        });
        break;
    }
    case 2: {
        MK48T08 clock;
        check<MK48T08>(clock, state, n, [](MK48T08& d) {
            for (int i = 0; i < 4000; ++i) d.tick();
        });
        break;
    }
    default: {
        if (n < vantile::testing::StateEdit::header) break;
        static vantile::testing::StateEdit edits[2];
        const size_t which = state[1] % videoStates().size();
        const std::vector<uint8_t>& edited = edits[which].of(videoStates()[which], state, n);
        static int shift;  // for the exercise, which captures nothing
        shift = 7 - (state[0] & 7);
        // The decoder is put back to a fresh one only after an input it took: a refused one
        // leaves it fresh (the check traps otherwise), its save the fresh state itself.
        static bool taken = true;
        MCD212& video = taken ? freshDecoder(banks()) : processDecoder(banks());
        taken = check<MCD212>(video, edited.data(), edited.size(), [](MCD212& d) {
            d.startFrame();
            const int64_t lines = d.totalHeight >> shift;
            for (int64_t line = 0; line < lines; ++line) {
                d.drawLine(line);
                if (line >= d.icaHeight) d.processDCA(int(line & 1));
            }
        }, &freshDecoderState(banks()));
        break;
    }
    }
    return 0;
}
