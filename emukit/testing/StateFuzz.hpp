#pragma once
// The common shape of the save state fuzz programs: a few machines built once per process,
// each keeping real saves of its own in memory (taken after each of a list of frame counts,
// the first pad's buttons changing now and then so the program takes other paths). Whole
// saves are hundreds of kilobytes, too large for the fuzzer to mutate usefully or quickly,
// so an input is a small edit of one of them:
//   byte 0  machine (bits 0-3, modulo the count), edit kind (bits 4-5), save again and
//           load that (bit 6), run a frame (bit 7)
//   byte 1  which save of that machine
//   2-4     offset into the save (little-endian, modulo its size plus one)
//   rest    bytes written over the save there, XORed into it, or the save cut at the
//           offset with these bytes as its new tail; edit kind 3 takes the rest as a whole
//           state instead.
// A refused state must leave the machine exactly as it was (its save compared byte for
// byte with the one taken before). An accepted one must, with bit 6, save again into a
// state that loads and, with bit 7, keep the machine runnable for a frame: a frame under
// the sanitizers costs as much as a hundred loads, so the fuzzer chooses which inputs pay
// for it (those that reach new code running stay in the corpus, so both kinds do).
// A machine whose whole frame costs much more than a load is given Slices instead: bit 7
// then runs 1 to 8 slices of a frame (byte 1's high four bits, its low four choosing the
// save), and its saves are taken at several points of a frame so runs also cross the
// frame's end. A program whose slice length comes from elsewhere in the input sets a
// Runner (runWith) in place of the frame.
// Nothing large is allocated per input: under AddressSanitizer every allocation past
// 128 KiB is a fresh mapping whose pages all fault in, which costs more than the rest of
// an input. The edited state and the saves for the checks go into buffers kept from input
// to input (EmulatorCore::saveStateInto).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emukit/Coverage.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/FuzzCache.hpp"

namespace vantile::testing {

// The edit an input makes of a whole save (bytes 1-4 and the rest of the layout above,
// the edit kind in bits 4-5 of byte 0), for the fuzz programs of whole cores
// (StateFuzzer) and of single parts alike. The edited state goes into storage kept from
// input to input.
class StateEdit {
public:
    enum Kind : uint8_t { overwrite = 0, flip = 1, cut = 2, whole = 3 };
    static constexpr size_t header = 5;

    // Inputs shorter than `header` are no edit: callers skip them.
    const std::vector<uint8_t>& of(const std::vector<uint8_t>& save, const uint8_t* data, size_t size) {
        const uint8_t* patch = data + header;
        const size_t patchSize = size - header;
        const auto kind = static_cast<Kind>((data[0] >> 4) & 3);
        // Whole and cut states go into a buffer of their own, so the edited saves stay
        // for the next edits of them (copied whole again otherwise).
        lastCopy_ = nullptr;
        if (kind == whole) {
            other_.resize(patchSize);
            if (patchSize) std::memcpy(other_.data(), patch, patchSize);
            return other_;
        }
        const size_t offset = (data[2] | data[3] << 8 | data[4] << 16) % (save.size() + 1);
        if (kind == cut) {
            other_.resize(offset + patchSize);
            if (offset) std::memcpy(other_.data(), save.data(), offset);
            if (patchSize) std::memcpy(other_.data() + offset, patch, patchSize);
            return other_;
        }
        // Each of the last few saves edited keeps its copy: where this save has one, only
        // the bytes its last edit changed are put back (a whole save is megabytes for
        // some machines, and inputs go from save to save).
        Copy* copy = nullptr;
        for (Copy& c : copies_)
            if (c.base == &save && c.state.size() == save.size()) copy = &c;
        if (copy) {
            std::memcpy(copy->state.data() + copy->dirtyFrom, save.data() + copy->dirtyFrom, copy->dirtyTo - copy->dirtyFrom);
        } else {
            copy = &copies_[next_];
            next_ = (next_ + 1) % copies_.size();
            copy->state.resize(save.size());
            if (!save.empty()) std::memcpy(copy->state.data(), save.data(), save.size());
            copy->base = &save;
        }
        std::vector<uint8_t>& state = copy->state;
        const size_t n = std::min(patchSize, save.size() - offset);
        if (kind == flip)
            xorInto(state.data() + offset, patch, n);
        else if (n)
            std::memcpy(state.data() + offset, patch, n);
        copy->dirtyFrom = offset;
        copy->dirtyTo = offset + n;
        lastCopy_ = copy;
        return state;
    }

    // Copies kept of edited saves, for a program whose inputs go among more saves than
    // the eight kept otherwise (one per save: no whole save copied again). Before the
    // first edit.
    void keepCopies(size_t count) {
        copies_.assign(std::max<size_t>(count, 1), Copy{});
        next_ = 0;
        lastCopy_ = nullptr;
    }

    // Where the state the last `of` returned differs from the save it was given: true with
    // the range [from, to) for an overwrite or flip, false for a whole or cut state.
    bool lastChanged(size_t& from, size_t& to) const {
        if (!lastCopy_) return false;
        from = lastCopy_->dirtyFrom;
        to = lastCopy_->dirtyTo;
        return true;
    }

    // A starting input: save number `index` with up to eight of its bytes at `offset`
    // rewritten as themselves, so it loads and mutations of the offset and the bytes
    // start from there. `flags` is byte 0 but for the edit kind (overwrite).
    static std::vector<uint8_t> seed(uint8_t flags, uint8_t index, const std::vector<uint8_t>& save, size_t offset) {
        std::vector<uint8_t> seed{static_cast<uint8_t>(flags & ~0x30u), index, static_cast<uint8_t>(offset),
                                  static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset >> 16)};
        const size_t n = std::min<size_t>(8, save.size() - offset);
        seed.insert(seed.end(), save.begin() + static_cast<std::ptrdiff_t>(offset),
                    save.begin() + static_cast<std::ptrdiff_t>(offset + n));
        return seed;
    }

private:
    // Byte by byte under the fuzz programs' coverage, each byte's compare was traced.
    VANTILE_NO_COVERAGE static void xorInto(uint8_t* to, const uint8_t* from, size_t n) {
        for (size_t i = 0; i < n; ++i) to[i] ^= from[i];
    }

    // An edited save: `base` but for [dirtyFrom, dirtyTo), or none. Saves given to `of`
    // stay unchanged for the edit's life.
    struct Copy {
        const std::vector<uint8_t>* base = nullptr;
        std::vector<uint8_t> state;
        size_t dirtyFrom = 0, dirtyTo = 0;
    };
    // Eight unless told (keepCopies): a program of two machines with three saves each had
    // edited six saves, and with four copies most edits copied a whole save again.
    std::vector<Copy> copies_ = std::vector<Copy>(8);
    size_t next_ = 0;                 // the copy taken for the next save without one
    const Copy* lastCopy_ = nullptr;  // the last edit's, when it was an overwrite or flip
    std::vector<uint8_t> other_;      // the last whole or cut state
};

class StateFuzzer {
public:
    using Factory = std::function<std::unique_ptr<EmulatorCore>(int which)>;

    struct Slices {
        std::function<void(EmulatorCore&)> run;  // a bounded part of a frame
        std::vector<int> before;                 // for each save: slices run after its frames
    };

    // `frames`: when each machine's saves are taken, counted from power on.
    // `machinePerSave`: an input runs on a machine of its own for the save it edits, put
    // back to that save after each input, for cores whose load redraws what differs
    // from the picture shown: an edited save loads over a picture mostly its own.
    StateFuzzer(int machines, std::vector<int> frames, Factory make, bool machinePerSave = false)
        : make_(std::move(make)),
          frames_(std::move(frames)),
          live_(static_cast<size_t>(machines)),
          machinePerSave_(machinePerSave) {}
    StateFuzzer(int machines, std::vector<int> frames, Factory make, Slices slices)
        : StateFuzzer(machines, std::move(frames), std::move(make)) {
        slices_ = std::move(slices);
        slices_.before.resize(frames_.size());
    }

    // Starting inputs: each save with a few of its bytes rewritten as themselves at four
    // places across it (half of them saving again, one of each machine's running), so
    // mutations of the offset and the bytes start from states that load. Few: the first
    // pass over them, with the machines' start, is much of a short run, and mutating the
    // offset reaches every other place. Inputs mostly keep their seed's kind, so a few
    // running keeps a short run's inputs cheap on the whole.
    // The saves are the live machines' own: the frames under the sanitizers are most of
    // a short run's start, so they are played once per process.
    std::vector<std::vector<uint8_t>> seeds() {
        std::vector<std::vector<uint8_t>> out;
        for (size_t which = 0; which < live_.size(); ++which) {
            const auto& saves = live(which).saves;
            for (size_t s = 0; s < saves.size(); ++s) {
                for (size_t part = 0; part < 4; ++part) {
                    const uint8_t again = part % 2 ? 0x40 : 0, run = part == 2 && s + 1 == saves.size() ? 0x80 : 0;
                    out.push_back(StateEdit::seed(static_cast<uint8_t>(which | again | run), static_cast<uint8_t>(s),
                                                  saves[s], saves[s].size() * part / 4));
                }
            }
        }
        return out;
    }

    // How a machine with an accepted state runs a little (byte 0 bit 7), in place of a
    // whole frame: given the input, to take the slice's length from it.
    using Runner = std::function<void(EmulatorCore& core, const uint8_t* data, size_t size)>;
    void runWith(Runner runner) { runner_ = std::move(runner); }

    // For a program whose inputs go among more saves than the edit keeps copies of by
    // default: that many copies kept (StateEdit::keepCopies).
    void keepEditedSaves(size_t count) { edit_.keepCopies(count); }

    // How a refused state's check asks whether the machine is still byte for byte the
    // save it was put back to, for a core that compares its save as it writes it
    // (StateWriter::comparingWith) rather than a save and a comparison of megabytes.
    using Equals = std::function<bool(EmulatorCore& core, const std::vector<uint8_t>& state)>;
    void checkWith(Equals equals) { equals_ = std::move(equals); }

    // How an accepted state's check (byte 0 bit 6) asks whether a save now would be the
    // state just loaded, byte for byte, compared as it is written. `base`, when given, is
    // the save the machine held when the state was loaded over it, the state being base
    // but for its bytes [from, to) (a watch of the memories then compares of its pages
    // unwritten since they matched base only the edited bytes); none, the state was
    // loaded whole. When the save would be the state, that state is what is loaded
    // again, as the save would have been, with no save of megabytes written for it; else
    // the save is written and loaded.
    using SameAs = std::function<bool(EmulatorCore& core, const std::vector<uint8_t>& state,
                                      const std::vector<uint8_t>* base, size_t from, size_t to)>;
    void resaveWith(SameAs sameAs) { sameAs_ = std::move(sameAs); }

    // How a core loads a state over the one it holds, given the bytes [from, to) at which
    // the two differ, copying only those of its large memories (a core's fuzz-only
    // loadStateOver; it reads and checks the state whole as loadState does, and takes the
    // memories whole where they lie elsewhere in the state than in the one it holds).
    // `mustLoad`: the load back of a state known good, for which the caller stops if it
    // is refused, so the core need keep nothing to go back to. Given one, an input runs
    // on a machine for the save it edits (as with machinePerSave), an edit of that save is
    // loaded over it, a save of an accepted state loaded over the machine that wrote it
    // (none of its memories differ), and, where the edit's memories went over, the save
    // loaded back over the edit when nothing ran since or, with `afterRuns` (a core whose
    // loadStateOver also puts back what running changed), always; every other load is
    // whole. One load back over in 64 is compared whole with the save.
    enum class Loaded { refused, whole, over };
    using LoadOver = std::function<Loaded(EmulatorCore& core, const std::vector<uint8_t>& state, size_t from,
                                          size_t to, bool mustLoad)>;
    void loadOverWith(LoadOver loadOver, bool afterRuns = false) {
        loadOver_ = std::move(loadOver);
        loadOverAfterRuns_ = afterRuns;
        machinePerSave_ = true;
    }

    int run(const uint8_t* data, size_t size) {
        if (size < 5) return 0;
        const size_t which = (data[0] & 0x0Fu) % live_.size();
        Live& m = live(which);
        if (m.saves.empty()) return 0;
        const bool sliced = static_cast<bool>(slices_.run);
        const size_t save = (sliced ? data[1] & 15 : data[1]) % m.saves.size();
        EmulatorCore& core = machinePerSave_ ? atSave(m, which, save) : *m.core;
        const std::vector<uint8_t>& good = machinePerSave_ ? m.goodAtSave[save] : m.good;
        const auto& state = edit_.of(m.saves[save], data, size);
        // With loadOver_, the machine holds its save (when its own save of it is that save
        // byte for byte) and `state` is that save but at the bytes the edit wrote.
        size_t from = 0, to = 0;
        const bool over = loadOver_ && m.sameAtSave[save] && edit_.lastChanged(from, to);

        const Loaded loaded = over ? loadOver_(core, state, from, to, false)
                              : core.loadState(state) ? Loaded::whole
                                                      : Loaded::refused;
        if (loaded != Loaded::refused) {
            if (data[0] & 0x40) {  // what it saves must load
                // Read and checked whole; its memories are the machine's own, so none
                // differ where a core loads over.
                const bool same = sameAs_ && sameAs_(core, state, loaded == Loaded::over ? &good : nullptr, from, to);
                if (!same && !core.saveStateInto(check_)) std::abort();
                const std::vector<uint8_t>& again = same ? state : check_;
                if (!(loadOver_ ? loadOver_(core, again, 0, 0, false) != Loaded::refused : core.loadState(again)))
                    std::abort();
            }
            if (data[0] & 0x80) {
                if (sliced)
                    for (int i = 0, n = 1 + (data[1] >> 4 & 7); i < n; ++i) slices_.run(core);
                else if (runner_)
                    runner_(core, data, size);
                else
                    core.runFrame();
            }
            const bool backOver = loaded == Loaded::over && (loadOverAfterRuns_ || !(data[0] & 0x80));
            if (!(backOver ? loadOver_(core, good, from, to, true) != Loaded::refused : core.loadState(good)))
                std::abort();
            if (backOver && ++loadsBackOver_ % 64 == 0 &&
                !(equals_ ? equals_(core, good) : core.saveStateInto(check_) && check_ == good))
                std::abort();  // a load back over did not end as the whole load
        } else if (equals_ ? !equals_(core, good) : !core.saveStateInto(check_) || check_ != good) {
            std::abort();  // a refused state changed the machine
        }
        return 0;
    }

private:
    struct Live {
        std::unique_ptr<EmulatorCore> core;
        std::vector<uint8_t> good;  // what the machine is put back to after an accepted state
        std::vector<std::vector<uint8_t>> saves;
        // With a machine for each save: those machines and what each is put back to.
        std::vector<std::unique_ptr<EmulatorCore>> atSave;
        std::vector<std::vector<uint8_t>> goodAtSave;
        std::vector<bool> sameAtSave;  // whether each of those is its save byte for byte
    };

    // The machine for save number `save`, built on first use and loaded with that save
    // (with the pads the live machine keeps); its own save of it is what it is put back to.
    EmulatorCore& atSave(Live& m, size_t which, size_t save) {
        m.atSave.resize(m.saves.size());
        m.goodAtSave.resize(m.saves.size());
        m.sameAtSave.resize(m.saves.size());
        auto& core = m.atSave[save];
        if (!core) {
            core = make_(static_cast<int>(which));
            core->setInput(0, 0);
            // The machine's own save must load.
            if (!core->loadState(m.saves[save]) || !core->saveStateInto(m.goodAtSave[save])) std::abort();
            m.sameAtSave[save] = m.goodAtSave[save] == m.saves[save];
        }
        return *core;
    }

    // Runs a machine from power on, saving after each of frames_.
    std::vector<std::vector<uint8_t>> savesOf(EmulatorCore& core) const {
        std::vector<std::vector<uint8_t>> out;
        int done = 0;
        for (size_t at = 0; at < frames_.size(); ++at) {
            for (; done < frames_[at]; ++done) {
                core.setInput(0, (done / 8) % 2 ? 0x09u : 0x16u);
                core.runFrame();
            }
            if (slices_.run)
                for (int i = 0; i < slices_.before[at]; ++i) slices_.run(core);
            if (auto state = core.saveState()) out.push_back(std::move(*state));
        }
        return out;
    }

    // The live machine is the one the saves come from (the frames under the sanitizers
    // are most of a short run's start), left after the last of them. The saves and that
    // last state are kept in the fuzz cache (FuzzCache.hpp) for the program's next
    // process: a machine built and loaded with that state is where the machine is after
    // any accepted input, so inputs run the same with the cache and without.
    Live& live(size_t which) {
        Live& m = live_[which];
        if (!m.core) {
            m.core = make_(static_cast<int>(which));
            // Pads are live, not state: a core may take them into the machine when it
            // loads, so the machine is put back to a state taken with the pads it keeps.
            m.core->setInput(0, 0);
            const std::string entry = "machine-" + std::to_string(which);
            std::vector<int64_t> parameters(frames_.begin(), frames_.end());
            if (slices_.run) parameters.insert(parameters.end(), slices_.before.begin(), slices_.before.end());
            std::vector<std::vector<uint8_t>> cached;
            if (readFuzzCache(entry, parameters, cached) && cached.size() >= 2) {
                m.good = std::move(cached.back());
                cached.pop_back();
                m.saves = std::move(cached);
                if (m.core->loadState(m.good) && m.core->saveStateInto(check_) && check_ == m.good) return m;
                m.core = make_(static_cast<int>(which));  // a cache of another build: from power on
                m.core->setInput(0, 0);
            }
            m.saves = savesOf(*m.core);
            m.core->setInput(0, 0);
            m.core->runFrame();
            if (!m.core->saveStateInto(m.good)) m.saves.clear();
            if (!m.saves.empty()) {
                auto blocks = m.saves;
                blocks.push_back(m.good);
                writeFuzzCache(entry, parameters, blocks);
            }
        }
        return m;
    }

    Factory make_;
    std::vector<int> frames_;
    Slices slices_;
    std::vector<Live> live_;
    Runner runner_;               // none: a whole frame
    Equals equals_;               // none: a save compared
    SameAs sameAs_;               // none: an accepted state's check writes its save
    LoadOver loadOver_;           // none: every load whole
    bool loadOverAfterRuns_ = false;
    uint64_t loadsBackOver_ = 0;  // for the whole comparison of one in 64
    bool machinePerSave_ = false;
    StateEdit edit_;              // the state under test
    std::vector<uint8_t> check_;  // the machine's own save, for the checks
};

}  // namespace vantile::testing

// libFuzzer's two entry points for a state fuzz program whose StateFuzzer `fuzzer()`
// returns: its seeds written at start, each input run through it.
#define VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)                                           \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                  \
        vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });                \
        return 0;                                                                         \
    }                                                                                     \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {             \
        return fuzzer().run(data, size);                                                  \
    }
