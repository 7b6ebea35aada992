#pragma once
// What the two cores on the Saturn machine share, the Saturn's (SaturnCore.hpp) and the
// ST-V's (stv/STVCore.hpp): the SCSP's samples as 16-bit ones, names in lower case,
// and the plumbing of their saved states around each core's own record.

#include "emukit/EmulatorCore.hpp"
#include "emukit/StateSerializer.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::saturn {

// An SCSP sample (full scale 1.0) as a 16-bit one: scaled by 32,767, toward zero, clamped.
inline int16_t toSample(float v) {
    const float x = v * 32767.0f;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return int16_t(x);  // toward zero
}

inline std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// The saved states of a core on the Saturn machine. Each state opens with the core's
// `stateTag`, `stateVersion` and the game's name (`Core::stateName()`: the disc's title,
// the set's name), so a state of another game is refused before anything is read.
// `Core` writes its record with `write(StateWriter&, bool whole) const` and reads one with
// `apply(state, whole, changed)`; `whole` false is the snapshot a refused load goes back
// to, without the machine's large memories and the picture.
template <class Core>
class MachineStates : public virtual EmulatorCore {
public:
    std::optional<std::vector<uint8_t>> saveState() override {
        std::vector<uint8_t> out;
        out.reserve(6000000);
        saveStateInto(out);
        return out;
    }
    bool saveStateInto(std::vector<uint8_t>& into) override {
        writeInto(into, true);
        return true;
    }
    bool loadState(const std::vector<uint8_t>& state) override { return loadStateOver(state, nullptr, false); }

    // Whether a save now would be exactly `state`, with no save written for it (the fuzz
    // programs' check that a refused state left the machine as it was).
    // `blocks`: how the large memories are compared (StateWriter::BlockCheck), else byte
    // for byte.
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const {
        StateWriter w = StateWriter::comparingWith(state, blocks);
        core().write(w, true);
        return w.matches();
    }

    // Fuzz-only: loadState with two shortcuts of a fuzz program's round, the same result
    // when what they say holds. With `changed`, the core's large memories and picture
    // already hold `state`'s bytes but at those offsets into it (the edits of a state the
    // program loads over the real one, or the real one loaded back after them): all of
    // the state is read and checked as loadState does, but of the memories only those
    // bytes are copied, megabytes a load otherwise copies whole. With `mustLoad` the
    // caller stops if the state is refused (the real one loaded back), so no snapshot is
    // taken to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, const std::span<const size_t>* changed, bool mustLoad) {
        // A state of another game or system is refused before the snapshot is taken.
        {
            StateReader peek(state);
            if (!readHeader(peek)) return false;
        }
        // A refused state never reaches the large memories or the picture (they are copied
        // last), so the snapshot leaves out their megabytes.
        if (mustLoad) return core().apply(state, true, changed);
        writeInto(loadBackup_, false);
        if (core().apply(state, true, changed)) return true;
        core().apply(loadBackup_, false, nullptr);
        return false;
    }

protected:
    void writeHeader(StateWriter& w) const {
        const std::string& name = core().stateName();
        w.header(Core::stateTag, Core::stateVersion);
        w.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    }
    // False when the header is not this core's and game's (`r` may have failed).
    bool readHeader(StateReader& r) const {
        if (!r.header(Core::stateTag, Core::stateVersion)) return false;
        const std::vector<uint8_t> name = r.bytes();
        return r.ok() && std::string(name.begin(), name.end()) == core().stateName();
    }

private:
    Core& core() { return static_cast<Core&>(*this); }
    const Core& core() const { return static_cast<const Core&>(*this); }
    // The state over `into`'s storage (a snapshot of megabytes is otherwise a fresh buffer).
    void writeInto(std::vector<uint8_t>& into, bool whole) {
        StateWriter w(std::move(into));
        core().write(w, whole);
        into = std::move(w.data);
    }

    std::vector<uint8_t> loadBackup_;  // the snapshot a refused load goes back to, kept
};

}  // namespace vantile::saturn
