#pragma once
// All memory of a game's pictures, sprites, sounds and background comes from one
// tracked list, so closing the game releases everything at once.

#include <cstddef>
#include <cstdlib>

namespace vantile::gw {

class TrackedAllocator {
public:
    // A game's pictures, sounds and backgrounds together may not pass this: a script
    // that keeps making them gets an out-of-memory error instead of taking the host's.
    static constexpr size_t limit = size_t(64) << 20;

    TrackedAllocator() = default;
    TrackedAllocator(const TrackedAllocator&) = delete;
    TrackedAllocator& operator=(const TrackedAllocator&) = delete;
    ~TrackedAllocator() { releaseAll(); }

    void* gwhost_malloc(size_t size) {
        if (size > limit - bytes_) return nullptr;
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block) return nullptr;
        block->previous = nullptr;
        block->next = head_;
        block->size = size;
        if (head_) head_->previous = block;
        head_ = block;
        ++count_;
        bytes_ += size;
        return block + 1;
    }
    void gwhost_free(void* bytes) {
        if (!bytes) return;
        Block* block = static_cast<Block*>(bytes) - 1;
        if (block->previous) block->previous->next = block->next;
        else head_ = block->next;
        if (block->next) block->next->previous = block->previous;
        --count_;
        bytes_ -= block->size;
        std::free(block);
    }
    void releaseAll() {
        while (head_) {
            Block* next = head_->next;
            std::free(head_);
            head_ = next;
        }
        count_ = 0;
        bytes_ = 0;
    }
    size_t blocks() const { return count_; }
    size_t bytes() const { return bytes_; }

private:
    struct alignas(std::max_align_t) Block {
        Block* previous;
        Block* next;
        size_t size;
    };
    Block* head_ = nullptr;
    size_t count_ = 0;
    size_t bytes_ = 0;
};

}  // namespace vantile::gw
