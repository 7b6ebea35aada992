#pragma once
// Loading a saved state into a running core all or nothing, and the saving beside it.

#include "emukit/StateSerializer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantile {

// Whether `state` starts with this core's tag and version and the running game's checksum.
inline bool stateMatches(const std::vector<uint8_t>& state, std::string_view tag, int64_t version, uint32_t crc) {
    StateReader peek(state);
    return peek.header(tag, version) && peek.u32() == crc;
}

// `read` may leave the core half written when a state turns out bad part way, so a
// snapshot from `save` taken first is read back in that case.
template <class Save, class Read>
bool readStateOrRestore(const std::vector<uint8_t>& state, Save&& save, Read&& read) {
    std::optional<std::vector<uint8_t>> snapshot = save();
    if (!snapshot) return false;
    if (read(state)) return true;
    read(*snapshot);
    return false;
}

// The same with the snapshot written by `saveInto` over `snapshot`, storage the core keeps
// from load to load: a state of megabytes is otherwise a fresh buffer each time.
template <class SaveInto, class Read>
bool readStateOrRestoreInto(const std::vector<uint8_t>& state, std::vector<uint8_t>& snapshot, SaveInto&& saveInto,
                            Read&& read) {
    if (!saveInto(snapshot)) return false;
    if (read(state)) return true;
    read(snapshot);
    return false;
}

// A game's state over the storage of `into`: the core's tag and version and the game's
// checksum, then what `body` writes to the StateWriter it is given.
template <class Body>
bool writeGameState(std::vector<uint8_t>& into, std::string_view tag, int64_t version, uint32_t crc, Body&& body) {
    StateWriter w(std::move(into));
    w.header(tag, version);
    w.u32(crc);
    body(w);
    into = std::move(w.data);
    return true;
}

// Loads a state that writeGameState wrote, all or nothing. One of another core or game is
// refused untouched; for the rest `body` reads what follows the checksum from the
// StateReader it is given (false for a value it refuses), and a state that it refuses, that
// fails to read or leaves bytes over is followed by the read of the snapshot `core`'s
// saveStateInto wrote over `snapshot` first. So `body` may set the core's fields as it reads.
template <class Core, class Body>
bool loadGameState(const std::vector<uint8_t>& state, std::string_view tag, int64_t version, uint32_t crc,
                   Core& core, std::vector<uint8_t>& snapshot, Body&& body) {
    if (!stateMatches(state, tag, version, crc)) return false;
    return readStateOrRestoreInto(
        state, snapshot, [&core](std::vector<uint8_t>& into) { return core.saveStateInto(into); },
        [&](const std::vector<uint8_t>& s) {
            StateReader r(s);
            if (!r.header(tag, version) || r.u32() != crc) return false;
            return body(r) && !r.failed() && r.remaining() == 0;
        });
}

// A state in a new buffer with room for `expected` bytes, written by `saveInto` (a core's
// saveStateInto, which the app otherwise calls with storage of its own).
template <class SaveInto>
std::optional<std::vector<uint8_t>> stateInNewBuffer(size_t expected, SaveInto&& saveInto) {
    std::vector<uint8_t> out;
    out.reserve(expected);
    saveInto(out);
    return out;
}

}  // namespace vantile
