#pragma once
// The input shape of the Saturn chips' record fuzzers: a chip's own saved record with
// the input's edits. Byte 0: bit 0 takes the rest of the input as the whole record;
// otherwise bits 7-1 are bytes cut from the record's end, and the rest is triples of a
// 16-bit offset (little-endian, modulo the record's size) and the byte written there.

#include "emukit/StateSerializer.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantile::saturn::fuzz {

using vantile::testing::MemoryWatch;

// A chip's saved record as bytes.
template <class Chip>
std::vector<uint8_t> record(const Chip& chip) {
    StateWriter w;
    chip.saveState(w);
    return w.data;
}

// Loads the state into the chip; a refused state must leave the chip as it was, or the
// fuzzer stops on it.
// The records for the check go into storage kept from input to input: a fresh one of
// the CD block's size is a new mapping under the sanitizers.
template <class Chip>
void recordInto(const Chip& chip, std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    chip.saveState(w);
    into = std::move(w.data);
}

template <class Chip>
bool loadsOrStaysUnchanged(Chip& chip, const std::vector<uint8_t>& state) {
    static std::vector<uint8_t> before, after;
    recordInto(chip, before);
    StateReader r(state);
    if (chip.loadState(r)) return true;
    recordInto(chip, after);
    if (after != before) __builtin_trap();
    return false;
}

inline std::vector<uint8_t> edited(const std::vector<uint8_t>& record, const uint8_t* data, size_t size) {
    if (size == 0) return record;
    if (data[0] & 1) return std::vector<uint8_t>(data + 1, data + size);
    std::vector<uint8_t> out = record;
    for (size_t i = 1; i + 3 <= size; i += 3) {
        const size_t at = size_t(data[i] | data[i + 1] << 8) % out.size();
        out[at] = data[i + 2];
    }
    const size_t cut = data[0] >> 1;
    out.resize(out.size() > cut ? out.size() - cut : 0);
    return out;
}

// The input shape of the whole cores' state fuzzers (the Saturn's and the ST-V's): byte 0
// bit 0 takes the rest as the whole state; otherwise bit 1 picks which stretch of the save
// (`stretch` gives its start and length) the rest edits, as quadruples of a 24-bit offset
// within it and the byte written there, and bits 2-6 are bytes cut from the end. The
// state goes into storage kept from input to input: under AddressSanitizer a fresh buffer
// of megabytes is a new mapping whose every page faults in. A save is megabytes and an
// edit a few bytes, so the last input's edits are undone rather than the save copied
// again (a whole-state input goes into a buffer of its own, the edited save kept).
struct EditedSave {
    std::vector<uint8_t> edited, input;
    std::vector<size_t> written;  // the offsets this input wrote (perhaps some twice)
    bool whole = false;           // the input is the whole state (`input`), not edits of the save
};

template <class Stretch>
const EditedSave& editedSave(const std::vector<uint8_t>& base, const uint8_t* data, size_t size, Stretch stretch) {
    static EditedSave e;
    static bool made = false;
    std::vector<uint8_t>& out = e.edited;
    std::vector<size_t>& written = e.written;
    e.whole = size && (data[0] & 1);
    if (e.whole) {
        e.input.assign(data + 1, data + size);
        return e;
    }
    if (!made) {
        out = base;
        made = true;
    } else {
        const size_t kept = out.size();
        out.resize(base.size());
        std::memcpy(out.data() + kept, base.data() + kept, base.size() - kept);
        for (size_t at : written) out[at] = base[at];
    }
    written.clear();
    if (size == 0) return e;
    const auto [from, span] = stretch((data[0] & 2) != 0);
    for (size_t i = 1; i + 4 <= size; i += 4) {
        const size_t at = from + size_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % span;
        out[at] = data[i + 3];
        written.push_back(at);
    }
    const size_t cut = (data[0] >> 2) & 31;
    out.resize(out.size() > cut ? out.size() - cut : 0);
    return e;
}

// Loads the input's state into `core`, which is at the save it edits (`base`), runs it
// when the input asks and loads the save back: the whole cores' state fuzzers' round.
// An edited save differs from the core's only where the input wrote, so it and the save
// after it (when nothing ran in between) are loaded by the core's fuzz-only
// loadStateOver, which copies only those bytes of the memories (megabytes otherwise, for
// each load); the save loaded back takes no snapshot (a refusal of it stops the fuzzer).
// A refused state must leave the core as it was (compared with the save as a save would
// be written, which checks the load back after the last accepted one too; of the large
// memories only what was written since they last matched, MemoryWatch.hpp). After a run
// or a whole state the memories are put back where the watch saw them written.
template <class Core, class Run>
void loadRunAndRestore(Core& core, const std::vector<uint8_t>& base, const EditedSave& e, bool run, Run runIt) {
    const std::span<const size_t> written(e.written);
    const bool loaded = e.whole ? core.loadState(e.input) : core.loadStateOver(e.edited, &written, false);
    if (!loaded) {
        if (!MemoryWatch::instance().stateEquals(core, base)) __builtin_trap();
        return;
    }
    if (run) runIt();
    int16_t sound[4096];
    while (core.readAudio(sound, 2048) > 0) {
    }
    // A run may have changed any memory, and a whole state any byte: then all of it back,
    // the memories where the watch saw them written (MemoryWatch).
    static const std::vector<size_t> none;
    const std::span<const size_t> noMemory(none);
    const std::span<const size_t>* over = &written;
    if (run || e.whole) over = MemoryWatch::instance().restore() ? &noMemory : nullptr;
    const bool back = core.loadStateOver(base, over, true);
    if (!back) __builtin_trap();
}

// How an accepted state runs in the whole cores' state fuzzers (byte 0 bit 7): a frame
// of both SH-2s under the sanitizers costs as much as dozens of loads, so mostly the
// first lines of one. The byte after the last whole quadruple of edits, if any, chooses:
// its high three bits c give 1 << c lines for c up to 6; c = 7 the whole frame (`frame`)
// with bits 4-1 set and bit 0 clear (0xFE), else 32 lines (the whole frame one choice in
// 256: it costs as much as a hundred other inputs, and at one in 32 the frames were most
// of the programs' time); with no such byte, 16 lines.
template <class Core, class Frame>
void runSome(Core& core, const uint8_t* data, size_t size, Frame frame) {
    const size_t spare = (data[0] & 1) ? 0 : (size - 1) % 4;
    const uint8_t choice = spare ? data[size - spare] : 0x80;
    const unsigned c = choice >> 5;
    if (choice == 0xFE) {
        frame();
        return;
    }
    core.machine().runFirstLines(c == 7 ? 32 : 1 << c);
    core.machine().sound->takeSamples([](float, float) {});
}

// One input of the whole cores' state fuzzers: `core`, at the real state `base` it was
// saved from, loads the input's state `e` and, with byte 0 bit 7, runs some of it.
template <class Core>
void stateRound(Core& core, const std::vector<uint8_t>& base, const EditedSave& e, const uint8_t* data, size_t size) {
    // The core's own save is the real state it was taken from (checked once): a refused
    // state leaves the core as it was, and the real state loaded back after an accepted
    // one must put it wholly back too, whatever the accepted one left (both checked in
    // loadRunAndRestore on every refused input). A whole save is megabytes: the core's
    // save is compared with the real state as it goes, none written, and no second copy
    // of it is kept; this first check compares all of it and shows the memory watch the
    // large memories (MemoryWatch.hpp), later ones only what was written since.
    static const bool asSaved = MemoryWatch::instance().stateEquals(core, base);
    if (!asSaved) __builtin_trap();
    loadRunAndRestore(core, base, e, size && data[0] & 0x80, [&] {
        runSome(core, data, size, [&] { core.runFrame(); });
    });
}

// Seeds: the record unchanged, and with each of a few places rewritten as itself.
inline std::vector<std::vector<uint8_t>> seedsFor(const std::vector<uint8_t>& record) {
    std::vector<std::vector<uint8_t>> out{{0}};
    for (size_t part = 0; part < 8; ++part) {
        const size_t at = record.size() * part / 8;
        out.push_back({0, uint8_t(at), uint8_t(at >> 8), record[at]});
    }
    return out;
}

}  // namespace vantile::saturn::fuzz
