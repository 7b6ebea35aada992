// Each device's state loader on hostile bytes: byte 0 picks the device (bits 0-1), the
// rest is its state. A refused load must leave the device exactly as it was; an accepted
// one must run on safely. The video decoder's state is megabytes (its picture buffers),
// too large to mutate quickly, so for it the rest is a small edit (StateEdit, its layout
// from byte 1 on) of one of two real ones kept in memory, a fresh decoder's and one whose
// frame program has started (byte 2 picks; edit kind 3 takes the rest as a whole state
// instead). An accepted state runs its frame program and then draws, by bits 0-2 of
// byte 1, 1, 2, 3, 4, 8, 16 or 32 display lines (a choice for each of the fuzzer's
// hit-count classes of a branch taken once a line; 0xFF and 0x00 draw one), and the
// whole frame for one input in 128, picked by the input's checksum (any edit is drawn
// whole by some value of the bits nothing else reads, byte 0's bits 2-7). A whole frame
// under the sanitizers costs as much as a hundred short inputs; chosen by a byte, it was
// kept for each new path of a line at the frame's hit counts and its offspring kept the
// choice, so campaigns spent most of their time drawing whole frames. By the checksum
// they stay a fixed share of the inputs run, whatever the corpus holds.
// The process's one decoder holds the fresh state when an input starts: an edit is loaded
// over it copying of the buffers only the bytes it changed, and after it only the rows
// its lines drew and those bytes are put back.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/Coverage.hpp"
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

// The save for the check goes into a writer kept from input to input. Returns whether the
// device took the state.
template <typename Device>
bool check(Device& device, const uint8_t* data, size_t size, void (*exercise)(Device&)) {
    static StateWriter before;
    before.data.clear();
    device.save(before);
    StateReader r(data, size);
    if (!device.load(r)) {
        // Compared as it saves: no second save written.
        StateWriter after = StateWriter::comparingWith(before.data);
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

// The picture buffers, the last bytes of the decoder's save.
constexpr size_t pictureBytes = size_t(MCD212::width) * (MCD212::fieldLines + MCD212::height) * sizeof(uint32_t);

// Whether each real state's picture buffers are the fresh decoder's.
const std::vector<bool>& freshPicture() {
    static const auto fresh = [] {
        const std::vector<uint8_t>& f = freshDecoderState(banks());
        std::vector<bool> out;
        for (const auto& s : videoStates())
            out.push_back(s.size() == f.size() && s.size() >= pictureBytes &&
                          std::equal(s.end() - long(pictureBytes), s.end(), f.end() - long(pictureBytes)));
        return out;
    }();
    return fresh;
}

// An input's own checksum, which picks the video decoder's whole frames.
VANTILE_NO_COVERAGE uint32_t checksum(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h ^ (h >> 16);
}

// Whether the decoder saves as `state`, compared as it saves: no second save written.
bool same(const MCD212& video, const std::vector<uint8_t>& state) {
    StateWriter w = StateWriter::comparingWith(state);
    video.save(w);
    return w.matches();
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
                // One of each draws 8 display lines, the rest 1: longer runs are a mutation
                // of that byte away, and seeds of long runs would make most inputs pay for
                // one (campaigns kept mostly inputs drawing the seeds' lines).
                const uint8_t lines = quarter == 2 ? 4 : 0;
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
            // An audio tick decodes an audio map's whole sector: one for every five sector
            // ticks (at each, the decode was most of the interface's input).
            for (int i = 0; i < 40; ++i) {
                d.sectorTick();
                if (i % 5 == 4) d.audioTick();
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
        // Display lines drawn after the frame program's lines: one choice for each of the
        // fuzzer's hit-count classes 1, 2, 3, 4-7, ... 32-127.
        static constexpr int64_t slices[8] = {1, 2, 3, 4, 8, 16, 32, 1};
        const bool wholeFrame = (checksum(data, size) & 127) == 0;
        // The decoder is put back to a fresh one only after an input it took: a refused one
        // leaves it fresh (the check traps otherwise). Put back are only the rows the last
        // input's lines wrote and the bytes its edit changed (the whole copy, megabytes,
        // was most of a short input's time), and one put-back in 64 is compared whole.
        static bool taken = true;
        static int64_t drawn = MCD212::fieldLines;
        static size_t changedFrom = 0, changedTo = 0;
        static unsigned putBacks = 0;
        const std::vector<uint8_t>& fresh = freshDecoderState(banks());
        MCD212& video = processDecoder(banks());
        if (taken) {
            freshDecoder(banks(), drawn, changedFrom, changedTo);
            if (++putBacks % 64 == 0 && !same(video, fresh)) __builtin_trap();
        }
        StateReader r(edited.data(), edited.size());
        const bool read = video.readState(r, true);
        if (!read) {
            if (!same(video, fresh)) __builtin_trap();
            taken = false;
            break;
        }
        // An edit of a save whose picture buffers are the fresh decoder's, which this one
        // holds: of the buffers only the bytes the edit changed are copied.
        size_t from = 0, to = 0;
        const bool over = edits[which].lastChanged(from, to) && freshPicture()[which];
        if (over)
            video.takeBufferLines(0, edited.data() + from, edited.data() + to);
        else
            video.takeBuffers();
        video.startFrame();
        const int64_t lines = wholeFrame ? video.totalHeight : video.icaHeight + slices[state[0] & 7];
        for (int64_t line = 0; line < lines; ++line) {
            video.drawLine(line);
            if (line >= video.icaHeight) video.processDCA(int(line & 1));
        }
        taken = true;
        drawn = over ? lines : MCD212::fieldLines;
        changedFrom = over ? from : 0;
        changedTo = over ? to : 0;
        break;
    }
    }
    return 0;
}
