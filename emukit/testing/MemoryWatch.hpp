#pragma once
// Fuzz-only: the whole cores' state fuzz programs' watch on the machine's large memories
// (the Saturn's work RAM, cartridge RAM, video RAM, frame buffers, sound RAM and picture:
// 10 MB of a save; the Archimedes' RAM, picture and disc), so that the check after a
// refused load compares only the parts written since they last matched the real state,
// not all their megabytes on every input.
// Its blocks are those of 2 KiB or more in the save (StateWriter::BlockCheck::minimum),
// which are the memories (or only those a program names, watchOnly). The first check
// compares them byte for byte and learns where each lies; from then on the whole pages
// inside each block are kept read-only, and the first write to one (by a load, a run or
// anything else in the process) stops on it: the page is made writable again and noted.
// A later check compares the noted pages and the bytes of each block outside whole pages
// (its ends, and blocks smaller than a page) with the real state, and once all matched
// makes the noted pages read-only again. A page never written since it last matched
// needs no comparison, so the check misses no change.
// The blocks are the machine's own memories, alive as long as it is (a block freed and
// mapped afresh would lose its watch). The watch's branches are the same whatever the
// input, so they give the fuzzer no coverage.

#include "emukit/Coverage.hpp"
#include "emukit/StateSerializer.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vantile::testing {

class MemoryWatch final : public StateWriter::BlockCheck {
public:
    // One watch per process: the fault handler finds it here.
    static MemoryWatch& instance() {
        static MemoryWatch watch;
        return watch;
    }

    // Only the blocks starting at these addresses are watched, the others compared whole
    // each time (a machine whose save has blocks of 2 KiB or more in storage a load
    // replaces, which a watch would lose); none named, every block is watched.
    void watchOnly(std::vector<const uint8_t*> starts) { only_ = std::move(starts); }

    // StateWriter::BlockCheck: the block at `at` against the real state's bytes.
    VANTILE_NO_COVERAGE bool same(const uint8_t* at, const uint8_t* expected, size_t count) override {
        if (!only_.empty() && std::find(only_.begin(), only_.end(), at) == only_.end())
            return std::memcmp(at, expected, count) == 0;
        const Block* b = find(reinterpret_cast<uintptr_t>(at));
        if (b == nullptr || b->at != at || b->count != count || b->expected != expected) {
            // Not seen before (or compared with other bytes): all of it, and learnt once
            // it matched (settle).
            const bool equal = std::memcmp(at, expected, count) == 0;
            if (equal) learnt_.push_back({at, expected, count, 0, 0, 0});
            return equal;
        }
        if (b->pagesFrom >= b->pagesTo) return std::memcmp(at, expected, count) == 0;
        // The block's ends outside its whole pages, then the pages written since.
        const size_t head = b->pagesFrom - reinterpret_cast<uintptr_t>(at);
        const size_t tail = reinterpret_cast<uintptr_t>(at) + count - b->pagesTo;
        if (std::memcmp(at, expected, head) != 0) return false;
        if (std::memcmp(at + count - tail, expected + count - tail, tail) != 0) return false;
        for (size_t i = 0, n = (b->pagesTo - b->pagesFrom) / pageSize; i < n; ++i) {
            if (!written_[b->firstPage + i]) continue;
            const size_t within = head + i * pageSize;
            if (std::memcmp(at + within, expected + within, pageSize) != 0) return false;
        }
        return true;
    }

    // A block check for a comparison with a state that is a real state the watch knows,
    // `base`, but for its bytes [from, to) (an edit loaded over the machine that held
    // `base`): a watched page unwritten since it last matched holds base's bytes, so of it
    // only the edited bytes are compared. A block that lies elsewhere in `base` than the
    // watch learnt, or that it does not know, is compared whole.
    class EditOf final : public StateWriter::BlockCheck {
    public:
        EditOf(const MemoryWatch& watch, const std::vector<uint8_t>& base, const std::vector<uint8_t>& state,
               size_t from, size_t to)
            : watch_(watch), base_(base), state_(state), from_(from), to_(to) {}
        VANTILE_NO_COVERAGE bool same(const uint8_t* at, const uint8_t* expected, size_t count) override {
            return watch_.sameAsEdit(at, expected, count, *this);
        }

    private:
        friend class MemoryWatch;
        const MemoryWatch& watch_;
        const std::vector<uint8_t>&base_, &state_;
        size_t from_, to_;
    };

    // Whether a save now would be the real state `real` (the core's stateEquals with this
    // watch); when it is, the pages written since the last check are watched again, and
    // the blocks first met in this one from now on.
    template <class Core>
    VANTILE_NO_COVERAGE bool stateEquals(const Core& core, const std::vector<uint8_t>& real) {
        learnt_.clear();
        if (!core.stateEquals(real, this)) return false;
        settle();
        return true;
    }

    // Puts the real state's bytes back into the watched blocks where they may differ
    // (the pages written since the last check, the bytes outside whole pages), for a
    // load back of the real state that then need not copy or compare their megabytes
    // (a core's loadStateOver with no memories changed). False while none is known.
    VANTILE_NO_COVERAGE bool restore() {
        if (blocks_.empty()) return false;
        for (const Block& b : blocks_) restore(b);
        return true;
    }
    // The same for only the blocks starting at `starts` (one machine's, where the watch
    // holds several machines' memories, the others already at their real states). False,
    // and none put back, when the watch does not know one of them.
    VANTILE_NO_COVERAGE bool restore(const std::vector<const uint8_t*>& starts) {
        for (const uint8_t* at : starts) {
            const Block* b = find(reinterpret_cast<uintptr_t>(at));
            if (b == nullptr || b->at != at) return false;
        }
        for (const uint8_t* at : starts) restore(*find(reinterpret_cast<uintptr_t>(at)));
        return true;
    }

    // Whether bytes [at, at + count) may differ from the real state's as the last check
    // found them: they lie outside the watched pages (or no watched block holds them), or
    // a page of theirs was written since. False only where they were read-only since the
    // real state last matched.
    VANTILE_NO_COVERAGE bool mayDiffer(const uint8_t* at, size_t count) const {
        const auto from = reinterpret_cast<uintptr_t>(at), to = from + count;
        const Block* b = find(from);
        if (b == nullptr || from < b->pagesFrom || to > b->pagesTo) return true;
        for (uintptr_t page = from & ~uintptr_t(pageSize - 1); page < to; page += pageSize)
            if (written_[b->firstPage + (page - b->pagesFrom) / pageSize]) return true;
        return false;
    }

    // For a step about to write most of the watched memories (a whole state loaded over
    // them): every watched page is made writable and taken as written at once, in place
    // of a fault for each. The next check compares them all, as with no watch.
    VANTILE_NO_COVERAGE void writingAll() {
        for (const Block& b : blocks_) makeWritable(b);
    }
    // The same for the watched block starting at `at` alone (one machine's, where the
    // watch holds several machines' memories); nothing for a block it does not know.
    VANTILE_NO_COVERAGE void writingAll(const uint8_t* at) {
        const Block* b = find(reinterpret_cast<uintptr_t>(at));
        if (b != nullptr && b->at == at) makeWritable(*b);
    }

private:
    static constexpr size_t pageSize = 4096;

    VANTILE_NO_COVERAGE bool sameAsEdit(const uint8_t* at, const uint8_t* expected, size_t count, const EditOf& edit) const {
        const Block* b = find(reinterpret_cast<uintptr_t>(at));
        const uint8_t* state = edit.state_.data();
        const size_t offset = static_cast<size_t>(expected - state);
        const bool known = b != nullptr && b->at == at && b->count == count && b->pagesFrom < b->pagesTo &&
                           expected >= state && edit.state_.size() == edit.base_.size() &&
                           offset + count <= edit.base_.size() && b->expected == edit.base_.data() + offset &&
                           (only_.empty() || std::find(only_.begin(), only_.end(), at) != only_.end());
        if (!known) return std::memcmp(at, expected, count) == 0;
        const size_t head = b->pagesFrom - reinterpret_cast<uintptr_t>(at);
        const size_t tail = reinterpret_cast<uintptr_t>(at) + count - b->pagesTo;
        if (std::memcmp(at, expected, head) != 0) return false;
        if (std::memcmp(at + count - tail, expected + count - tail, tail) != 0) return false;
        for (size_t i = 0, n = (b->pagesTo - b->pagesFrom) / pageSize; i < n; ++i) {
            size_t within = head + i * pageSize, end = within + pageSize;
            if (!written_[b->firstPage + i]) {
                // base's bytes: the state's but for the edit.
                within = std::max(within, std::min(end, edit.from_ > offset ? edit.from_ - offset : 0));
                end = std::min(end, std::max(within, edit.to_ > offset ? edit.to_ - offset : 0));
            }
            if (within < end && std::memcmp(at + within, expected + within, end - within) != 0) return false;
        }
        return true;
    }
    static uintptr_t pageUp(const uint8_t* p) {
        return (reinterpret_cast<uintptr_t>(p) + pageSize - 1) & ~uintptr_t(pageSize - 1);
    }
    static uintptr_t pageDown(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(pageSize - 1); }

    struct Block {
        const uint8_t* at;
        const uint8_t* expected;
        size_t count;
        uintptr_t pagesFrom, pagesTo;  // its whole pages, kept read-only while unwritten
        size_t firstPage;              // the index of the first of them in written_
    };

    VANTILE_NO_COVERAGE void makeWritable(const Block& b) {
        if (b.pagesFrom >= b.pagesTo) return;
        protect(b.pagesFrom, b.pagesTo - b.pagesFrom, PROT_READ | PROT_WRITE);
        const size_t pages = (b.pagesTo - b.pagesFrom) / pageSize;
        std::fill_n(written_.begin() + static_cast<std::ptrdiff_t>(b.firstPage), pages, uint8_t(1));
        anyWritten_ = true;
    }

    // Puts the real state's bytes back into block b where they may differ.
    VANTILE_NO_COVERAGE void restore(const Block& b) {
        auto* into = const_cast<uint8_t*>(b.at);
        if (b.pagesFrom >= b.pagesTo) {
            std::memcpy(into, b.expected, b.count);
            return;
        }
        const size_t head = b.pagesFrom - reinterpret_cast<uintptr_t>(b.at);
        const size_t tail = reinterpret_cast<uintptr_t>(b.at) + b.count - b.pagesTo;
        std::memcpy(into, b.expected, head);
        std::memcpy(into + b.count - tail, b.expected + b.count - tail, tail);
        if (!anyWritten_) return;
        for (size_t i = 0, n = (b.pagesTo - b.pagesFrom) / pageSize; i < n; ++i) {
            if (!written_[b.firstPage + i]) continue;
            const size_t within = head + i * pageSize;
            std::memcpy(into + within, b.expected + within, pageSize);
        }
    }

    // The last block starting at or before `address`, if any.
    VANTILE_NO_COVERAGE const Block* find(uintptr_t address) const {
        size_t lo = 0, hi = blocks_.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (reinterpret_cast<uintptr_t>(blocks_[mid].at) <= address)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo ? &blocks_[lo - 1] : nullptr;
    }

    VANTILE_NO_COVERAGE void settle() {
        // The written pages match again: read-only, runs of neighbours at once.
        if (anyWritten_) {
            for (const Block& b : blocks_) {
                const size_t n = (b.pagesTo - b.pagesFrom) / pageSize;
                for (size_t i = 0; i < n;) {
                    if (!written_[b.firstPage + i]) {
                        ++i;
                        continue;
                    }
                    size_t j = i;
                    for (; j < n && written_[b.firstPage + j]; ++j) written_[b.firstPage + j] = 0;
                    protect(b.pagesFrom + i * pageSize, (j - i) * pageSize, PROT_READ);
                    i = j;
                }
            }
            anyWritten_ = false;
        }
        if (learnt_.empty()) return;
        // New blocks (the first check's, all of them): watched from now on.
        for (Block b : learnt_) {
            bool known = false;
            for (const Block& x : blocks_) known = known || x.at == b.at;
            if (known) continue;
            b.pagesFrom = pageUp(b.at);
            b.pagesTo = std::max(b.pagesFrom, pageDown(b.at + b.count));
            blocks_.push_back(b);
        }
        learnt_.clear();
        std::sort(blocks_.begin(), blocks_.end(), [](const Block& x, const Block& y) { return x.at < y.at; });
        size_t pages = 0;
        for (Block& b : blocks_) {
            b.firstPage = pages;
            pages += (b.pagesTo - b.pagesFrom) / pageSize;
        }
        written_.assign(pages, 0);
        installHandler();
        for (const Block& b : blocks_)
            if (b.pagesFrom < b.pagesTo) protect(b.pagesFrom, b.pagesTo - b.pagesFrom, PROT_READ);
    }

    static void protect(uintptr_t from, size_t bytes, int how) {
        if (mprotect(reinterpret_cast<void*>(from), bytes, how) != 0) std::abort();
    }

    // A write to a watched page: noted and let through. Any other fault is the previous
    // handler's (the sanitizer's report), which takes it once the access is tried again.
    VANTILE_NO_COVERAGE static void onFault(int, siginfo_t* info, void*) {
        MemoryWatch& w = instance();
        const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
        const Block* b = w.find(at);
        if (b && at >= b->pagesFrom && at < b->pagesTo) {
            const uintptr_t page = at & ~uintptr_t(pageSize - 1);
            if (mprotect(reinterpret_cast<void*>(page), pageSize, PROT_READ | PROT_WRITE) == 0) {
                w.written_[b->firstPage + (page - b->pagesFrom) / pageSize] = 1;
                w.anyWritten_ = true;
                return;
            }
        }
        sigaction(SIGSEGV, &w.previous_, nullptr);
    }

    void installHandler() {
        if (installed_) return;
        struct sigaction action {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGSEGV, &action, &previous_) != 0) std::abort();
        installed_ = true;
    }

    std::vector<Block> blocks_;         // by address
    std::vector<Block> learnt_;         // met in this check
    std::vector<const uint8_t*> only_;  // the blocks watched, if not all
    std::vector<uint8_t> written_;      // for each watched page: written since the last check
    bool anyWritten_ = false;
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace vantile::testing
