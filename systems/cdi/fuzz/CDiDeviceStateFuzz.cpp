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
// its lines drew and those bytes are put back. Its buffers' pages stay read-only but
// where an accepted input writes, so a refused state's check compares all but them (a
// load that wrote them would have faulted); one put-back in 64 is compared whole.

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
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

// The decoder's picture buffers, their whole pages read-only between inputs and while a
// state loads: a load may write them only once the state has passed, so a refused one
// that wrote them faults, and its check need not compare them (StateWriter::HeldBytes).
// An accepted input makes writable only what it writes: the bytes its edit changed and
// the rows its lines draw, which are put back and made read-only again after it.
class HeldPicture {
public:
    explicit HeldPicture(const MCD212& video) {
        const size_t bytes[2] = {size_t(MCD212::width) * MCD212::fieldLines * 4, size_t(MCD212::width) * MCD212::height * 4};
        const uint8_t* at[2] = {reinterpret_cast<const uint8_t*>(video.interlaceField()),
                                reinterpret_cast<const uint8_t*>(video.screen())};
        for (size_t b = 0; b < 2; ++b) {
            const uintptr_t from = (reinterpret_cast<uintptr_t>(at[b]) + page - 1) & ~(page - 1);
            const uintptr_t to = (reinterpret_cast<uintptr_t>(at[b]) + bytes[b]) & ~(page - 1);
            start_[b] = reinterpret_cast<uintptr_t>(at[b]);
            held_[b] = {reinterpret_cast<const void*>(from), to > from ? to - from : 0};
            protect(b, 0, bytes[b], PROT_READ);
        }
        // Writable again at the end, for the decoder's own destruction.
        static HeldPicture* self = this;
        std::atexit([] {
            for (size_t b = 0; b < 2; ++b) self->protect(b, 0, SIZE_MAX, PROT_READ | PROT_WRITE);
        });
    }
    const std::array<std::pair<const void*, size_t>, 2>& held() const { return held_; }

    // An accepted input's writes: the record's bytes [from, to) (the buffers lie at its
    // end) and, for `lines` lines drawn, the field lines from the frame program's end and
    // the screen rows they write (MCD212::takeBufferLines). `all` for a whole state.
    void open(size_t from, size_t to, int64_t lines, bool all) { mark(from, to, lines, all, PROT_READ | PROT_WRITE); }
    void close() { mark(from_, to_, lines_, all_, PROT_READ); }

private:
    static constexpr uintptr_t page = 4096;
    static constexpr size_t row = size_t(MCD212::width) * 4;
    static constexpr size_t fieldAt = size_t(MCD212::stateBytes) - row * (MCD212::fieldLines + MCD212::height);
    static constexpr size_t screenAt = fieldAt + row * MCD212::fieldLines;
    static constexpr int64_t frameProgramLines = 32;  // a load refuses other heights

    VANTILE_NO_COVERAGE void mark(size_t from, size_t to, int64_t lines, bool all, int how) {
        from_ = from, to_ = to, lines_ = lines, all_ = all;
        if (all) {
            for (size_t b = 0; b < 2; ++b) protect(b, 0, SIZE_MAX, how);
            return;
        }
        if (from < to) {
            protect(0, from < fieldAt ? 0 : from - fieldAt, to < fieldAt ? 0 : to - fieldAt, how);
            protect(1, from < screenAt ? 0 : from - screenAt, to < screenAt ? 0 : to - screenAt, how);
        }
        const int64_t field = std::clamp<int64_t>(lines, frameProgramLines, MCD212::fieldLines);
        protect(0, frameProgramLines * row, size_t(field) * row, how);
        protect(1, 0, size_t(std::clamp<int64_t>(2 * lines - 64, 0, MCD212::height)) * row, how);
    }

    // The whole pages of buffer `b` among its bytes [from, to).
    VANTILE_NO_COVERAGE void protect(size_t b, size_t from, size_t to, int how) const {
        const auto [at, bytes] = held_[b];
        const uintptr_t lo = std::max(reinterpret_cast<uintptr_t>(at), (start_[b] + from) & ~(page - 1));
        const uintptr_t hi = std::min(reinterpret_cast<uintptr_t>(at) + bytes,
                                      to == SIZE_MAX ? UINTPTR_MAX : (start_[b] + to + page - 1) & ~(page - 1));
        if (lo < hi && mprotect(reinterpret_cast<void*>(lo), hi - lo, how) != 0) __builtin_trap();
    }

    uintptr_t start_[2] = {};
    std::array<std::pair<const void*, size_t>, 2> held_{};
    size_t from_ = 0, to_ = 0;
    int64_t lines_ = 0;
    bool all_ = false;
};

// Whether the decoder saves as `state`, compared as it saves (no second save written);
// with `held`, the pages HeldPicture keeps read-only are taken as the same.
bool same(const MCD212& video, const std::vector<uint8_t>& state, const HeldPicture* held = nullptr) {
    std::optional<StateWriter::HeldBytes> heldBytes;
    if (held) heldBytes.emplace(held->held());
    StateWriter w = held ? StateWriter::comparingWith(state, &*heldBytes) : StateWriter::comparingWith(state);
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
        const bool wholeFrame = (vantile::testing::inputHash(data, size) & 127) == 0;
        // The process's decoder holds the fresh state whenever an input starts, its picture
        // held read-only (a refused state leaves it so: the check traps otherwise).
        const std::vector<uint8_t>& fresh = freshDecoderState(banks());
        MCD212& video = processDecoder(banks());
        static HeldPicture held(video);
        StateReader r(edited.data(), edited.size());
        if (!video.readState(r, true)) {
            if (!same(video, fresh, &held)) __builtin_trap();
            break;
        }
        // An edit of a save whose picture buffers are the fresh decoder's, which this one
        // holds: of the buffers only the bytes the edit changed are copied, and put back
        // after it with the rows its lines drew (the whole copy, megabytes, was most of a
        // short input's time).
        size_t from = 0, to = 0;
        const bool over = edits[which].lastChanged(from, to) && freshPicture()[which];
        const int64_t lines = wholeFrame ? video.totalHeight : video.icaHeight + slices[state[0] & 7];
        held.open(from, to, lines, !over);
        if (over)
            video.takeBufferLines(0, edited.data() + from, edited.data() + to);
        else
            video.takeBuffers();
        video.startFrame();
        for (int64_t line = 0; line < lines; ++line) {
            video.drawLine(line);
            if (line >= video.icaHeight) video.processDCA(int(line & 1));
        }
        if (over)
            freshDecoder(banks(), lines, from, to);
        else
            freshDecoder(banks());
        // One put-back in 64 compared whole.
        static unsigned putBacks = 0;
        if (++putBacks % 64 == 0 && !same(video, fresh)) __builtin_trap();
        held.close();
        break;
    }
    }
    return 0;
}
