#pragma once
// The common shape of the save state fuzz programs: a few machines built once per process;
// the low six bits of the first input byte pick one, the rest is a whole state loaded into
// the live core.
// The corpus starts from real saves of each machine at several frame counts (seeds(),
// written by writeFuzzSeeds from LLVMFuzzerInitialize), so mutations land deep inside the
// format. An accepted state must keep the machine runnable for a frame (two with the top
// bit of the first byte set) and, with bit 6 set, save again into a state that loads (the
// states are large and each pass through them is slow under the sanitizers, so not every
// input pays for it); a refused one must leave the machine exactly as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "emukit/EmulatorCore.hpp"

namespace vantile::testing {

class StateFuzzer {
public:
    using Factory = std::function<std::unique_ptr<EmulatorCore>(int which)>;

    StateFuzzer(int machines, Factory make) : make_(std::move(make)), live_(static_cast<size_t>(machines)) {}

    // Saves of every machine after each of `frames` (counted from power on), with the
    // first pad's buttons changing now and then so the program takes other paths.
    std::vector<std::vector<uint8_t>> seeds(const std::vector<int>& frames) const {
        std::vector<std::vector<uint8_t>> out;
        for (size_t which = 0; which < live_.size(); ++which) {
            auto core = make_(static_cast<int>(which));
            int done = 0;
            for (int target : frames) {
                for (; done < target; ++done) {
                    core->setInput(0, (done / 8) % 2 ? 0x09u : 0x16u);
                    core->runFrame();
                }
                const auto state = core->saveState();
                if (!state) continue;
                std::vector<uint8_t> seed{static_cast<uint8_t>(which)};
                seed.insert(seed.end(), state->begin(), state->end());
                out.push_back(std::move(seed));
            }
        }
        return out;
    }

    int run(const uint8_t* data, size_t size) {
        if (size < 1) return 0;
        Live& m = live((data[0] & 0x3Fu) % live_.size());
        EmulatorCore& core = *m.core;
        state_.assign(data + 1, data + size);
        if (core.loadState(state_)) {
            if (data[0] & 0x40) {
                const auto again = core.saveState();
                if (!again || !core.loadState(*again)) std::abort();  // what it saves must load
            }
            core.runFrame();
            if (data[0] & 0x80) core.runFrame();
            if (!core.loadState(m.good)) std::abort();
        } else if (*core.saveState() != m.good) {
            std::abort();  // a refused state changed the machine
        }
        return 0;
    }

private:
    struct Live {
        std::unique_ptr<EmulatorCore> core;
        std::vector<uint8_t> good;  // what the machine is put back to after an accepted state
    };

    Live& live(size_t which) {
        Live& m = live_[which];
        if (!m.core) {
            m.core = make_(static_cast<int>(which));
            for (int i = 0; i < 3; ++i) m.core->runFrame();
            m.good = *m.core->saveState();
        }
        return m;
    }

    Factory make_;
    std::vector<Live> live_;
    std::vector<uint8_t> state_;  // keeps its storage from input to input
};

}  // namespace vantile::testing
