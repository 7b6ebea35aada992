// A part the fuzz programs start every input from just reset. A refused load leaves it so
// (each program checks that), so only an accepted one needs putting back, at the next
// input's start (moved) or before its own end (back): by loading the reset part's save,
// where a reset and a save would write megabytes more.
#pragma once

#include <cstdint>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

template <class Part>
class ResetPoint {
public:
    using Save = const std::vector<uint8_t>& (*)(const Part&, StateWriter&);

    // The part just reset, and its save, for an input.
    const std::vector<uint8_t>& ready(Part& c, Save save) {
        if (!saved_) {
            c.reset();
            save(c, reset_);
            saved_ = justReset_ = true;
        } else if (!justReset_) {
            StateReader back(reset_.data);
            if (!c.load(back)) __builtin_trap();
            justReset_ = true;
        }
        return reset_.data;
    }
    // The input's state was accepted: the part is no longer as reset.
    void moved() { justReset_ = false; }
    // The same, the part put back to reset before the input ends: one put back at the
    // next input's start would leave this one holding more allocations than it began
    // with, which libFuzzer takes for a possible leak and runs the input again for.
    void back(Part& c) {
        StateReader r(reset_.data);
        if (!c.load(r)) __builtin_trap();
        justReset_ = true;
    }

private:
    StateWriter reset_;  // kept: a fresh save of megabytes is a new mapping under the sanitizers
    bool saved_ = false, justReset_ = false;
};

// Whether the part's save now would be exactly `expected`, with no save written (a
// refused load's check that it changed nothing).
template <class Part>
bool savesAs(const Part& c, const std::vector<uint8_t>& expected) {
    StateWriter w = StateWriter::comparingWith(expected);
    c.save(w);
    return w.matches();
}

}  // namespace vantile::cdi
