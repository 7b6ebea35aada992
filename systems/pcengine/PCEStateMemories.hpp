#pragma once
// The large memories of a state (work RAM, card and backup memory, VRAM, the pictures,
// the CD unit's memories, the Super System Card's and the Arcade Card's RAM) noted where
// they lie in the record as it is read, and copied into the machine only once all the
// rest has read well. A refused state then never reaches them, so the snapshot a core
// goes back to after a refusal can leave their megabytes out.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantile::pce {

class StateMemories {
public:
    // `inRecord` false: a record written without its memories, read with none.
    explicit StateMemories(bool inRecord) : inRecord_(inRecord) {}
    bool inRecord() const { return inRecord_; }

    // The next `size` bytes of the record are `into`'s, copied there by take().
    void read(StateReader& r, void* into, size_t size) {
        if (!inRecord_ || size == 0) return;
        const uint8_t* from = r.view(int64_t(size));
        if (!from) return;
        if (count_ == blocks_.size()) std::abort();  // more memories than a machine has
        blocks_[count_++] = {into, from, size};
    }
    // Copies the memories noted; the record must still be alive.
    void take() {
        for (size_t i = 0; i < count_; ++i) std::memcpy(blocks_[i].into, blocks_[i].from, blocks_[i].size);
        count_ = 0;
    }

private:
    struct Block {
        void* into;
        const uint8_t* from;
        size_t size;
    };
    std::array<Block, 16> blocks_{};
    size_t count_ = 0;
    bool inRecord_;
};

}  // namespace vantile::pce
