#pragma once
// The Spectrum's tape deck: TAP and TZX images become a list of blocks,
// the blocks a train of level changes timed in processor T-states that the machine
// reads as the EAR bit. The player also watches how the running program reads the
// port, to start the tape by itself when a loader polls it and to stop it again when
// the loader is gone, tells the core when fast-forwarding is worthwhile, and serves
// the ROM tape trap a whole standard block at once.
//
// All times are absolute T-states: the machine's frame base plus the T-state within
// the frame.

#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::zx {

struct TapeBlock {
    uint8_t id = 0;        // TZX block id; 0x10 for every .tap block
    int64_t offset = 0;    // image position of the data bytes
    int64_t length = 0;    // data bytes (sample bytes for 0x15)
    int64_t pilot = 2168;  // pilot pulse (also the tone pulse of 0x12)
    int64_t sync1 = 667;
    int64_t sync2 = 735;
    int64_t zero = 855;
    int64_t one = 1710;
    int64_t pilotCount = 0;
    int64_t usedBits = 8;  // bits used in the last data byte
    int64_t pause = 0;     // milliseconds after the block
    int64_t count = 0;     // tone pulses (0x12) or loop repetitions (0x24)
    std::vector<int64_t> list;  // pulse lengths (0x13) or relative block offsets (0x26)
    int64_t period = 0;    // T-states per sample (0x15)
    int64_t value = 0;     // relative jump (0x23) or level (0x2B)

    // A 0x10 or 0x11 block the ROM loader reads as it is: standard timings within a
    // tenth, at least 1000 pilot pulses and 2 bytes.
    bool isStandard() const;
};

// Loop or call entries, oldest first. Playing drops the oldest ones when the list is
// full; a ring, so that dropping moves nothing (a tape that nests past the cap on
// every block keeps doing it).
template <class Entry>
class NestingList {
public:
    class const_iterator {
    public:
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;
        using iterator_category = std::forward_iterator_tag;
        const_iterator() = default;
        const_iterator(const NestingList* list, size_t index) : list_(list), index_(index) {}
        const Entry& operator*() const { return (*list_)[index_]; }
        const Entry* operator->() const { return &(*list_)[index_]; }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++index_; return old; }
        bool operator==(const const_iterator& o) const { return index_ == o.index_; }
    private:
        const NestingList* list_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = Entry;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Entry& operator[](size_t i) const { return items_[slot(i)]; }
    Entry& operator[](size_t i) { return items_[slot(i)]; }
    Entry& back() { return (*this)[count_ - 1]; }
    const Entry& back() const { return (*this)[count_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }
    void clear() {
        items_.clear();
        first_ = count_ = 0;
    }
    void pop_back() { --count_; }
    void push_back(const Entry& e) {
        if (count_ < items_.size()) {
            // Field by field: a copy of the whole entry is a memcpy call that the fuzz
            // build checks, once per timeless pass of a tape of calls.
            auto& [to0, to1] = items_[slot(count_)];
            const auto& [from0, from1] = e;
            to0 = from0;
            to1 = from1;
        } else {
            // Full ring: straighten it before it grows (rare: only past its largest size).
            std::rotate(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(first_), items_.end());
            first_ = 0;
            items_.push_back(e);
        }
        ++count_;
    }
    void assign(size_t n, const Entry& e) {
        items_.assign(n, e);
        first_ = 0;
        count_ = n;
    }
    // Drops the oldest n entries.
    void dropOldest(size_t n) {
        if (n >= count_) {
            clear();
            return;
        }
        first_ = (first_ + n) % items_.size();
        count_ -= n;
    }
    // Compared from the newest entries, the ones a tape's passes change.
    bool operator==(const NestingList& o) const {
        if (count_ != o.count_) return false;
        for (size_t i = count_; i-- > 0;)
            if (!((*this)[i] == o[i])) return false;
        return true;
    }

private:
    size_t slot(size_t i) const {
        size_t s = first_ + i;
        return s < items_.size() ? s : s - items_.size();
    }
    std::vector<Entry> items_;
    size_t first_ = 0, count_ = 0;
};

class TapePlayer {
public:
    enum class Phase : uint8_t { start, pilot, sync1, sync2, data, tone, pulses, direct, pause, pauseLow };

    struct Loop {
        int64_t start = 0;
        int64_t remaining = 0;
        bool operator==(const Loop&) const = default;
    };
    struct Call {
        int64_t block = 0;
        int64_t index = 0;
        bool operator==(const Call&) const = default;
    };
    using Loops = NestingList<Loop>;
    using Calls = NestingList<Call>;
    // A resume point: the playback position and the signal's state.
    struct Position {
        int64_t block = 0;
        Phase phase = Phase::start;
        int64_t counter = 0, byteIndex = 0, bitIndex = 0;
        bool secondHalf = false;
        Loops loops;
        Calls calls;
        bool level = false, pulseIsPause = false, inPause = false, blockStarting = false, levelIsSet = true,
             levelFirstPulse = false;
        int64_t levelBlock = -1;
        std::optional<int64_t> remaining;
    };
    struct Produced {
        enum class Kind : uint8_t { edge, low, high, stop, end } kind = Kind::end;
        int64_t duration = 0;
    };
    struct Edge {
        int64_t time = 0;
        bool high = false;
    };

    static constexpr int64_t farPast = -(int64_t(1) << 62);
    static constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    // Loop and call entries a state may hold, and what playing keeps.
    static constexpr size_t maxNesting = 1000;
    // Results taken without time passing (stops skipped while starting) before the
    // tape counts as ended.
    static constexpr int maxTimelessResults = 10000;
    // Generator passes (blocks and phases stepped through) for one result, for the
    // results of one start, and for one advance; a tape that needs more has ended.
    static constexpr int64_t maxPasses = 100000;
    static constexpr int64_t maxAdvancePasses = 4000000;
    // Passes without a result after which the generator watches for its position coming
    // round again.
    static constexpr int64_t repeatWatchFrom = 64;

    TapePlayer();

    // Replaces the tape; true when at least one block was read.
    bool load(const std::vector<uint8_t>& data, const std::string& name);
    void rewind();
    void play(int64_t t, bool byPlayer);
    bool earLevel(int64_t t, uint8_t b);
    void advance(int64_t t);
    void endFrame(int64_t now, int64_t frame, int64_t frameLength);

    bool wantsFastForward() const;
    bool atEnd() const;
    std::optional<uint8_t> firstFileType() const;
    std::string debugPosition() const;

    // The ROM fast path.
    std::optional<std::vector<uint8_t>> takeBlockForROM();
    std::pair<bool, bool> levelsForROMBlock() const;  // (start, afterFlag)
    void positionAfterROMRead(int64_t t);

    void save(StateWriter& w) const;
    void load(StateReader& r);

    // The generator's next result; moves the position.
    Produced produce();
    Produced produceWithin(int64_t& passes);
    Position position() const;

    // Tape contents.
    std::vector<TapeBlock> blocks;
    std::vector<uint8_t> image;
    std::string title;
    std::vector<std::string> comments;
    struct Hardware {
        uint8_t type = 0, id = 0, info = 0;
    };
    std::vector<Hardware> hardware;
    bool is48K = true;
    int64_t ticksPerMs = 3500;

    // Position.
    int64_t block = 0;
    Phase phase = Phase::start;
    int64_t counter = 0, byteIndex = 0, bitIndex = 0;
    bool secondHalf = false;
    Loops loops;
    Calls calls;

    // Signal.
    bool playing = false;
    bool level = false;
    int64_t nextEdge = 0;
    bool pulseIsPause = false;
    bool inPause = false;
    bool levelIsSet = true;
    bool levelFirstPulse = false;
    int64_t levelBlock = -1;
    bool blockStarting = false;
    std::vector<Edge> edgeLog;

    // Loader detection.
    int64_t lastReadT = 0;
    uint8_t lastReadB = 0;
    int64_t fastRun = 0;
    int64_t lastLoaderT = farPast;
    bool loaderSeenThisFrame = false;
    bool autoPlaying = false;
    std::optional<Position> resumePoint;
    std::optional<int64_t> pendingRemaining;
    int64_t readsThisFrame = 0;
    int64_t readsLastFrame = 0;
    bool previousReadLevel = false;
    bool edgeSeenAtPrevious = false;
    int64_t steadyGap = largest;
    int64_t reactionsThisFrame = 0;
    int64_t reactionsLastFrame = 0;
    int64_t framesSinceLoader = 100000;
    bool started = false;
    int64_t lastActivityFrame = -1000000;
    bool blockTakenThisFrame = false;

    // ROM fast path.
    int64_t romBlock = 0;

private:
    // The image readers, in TapeImages.cpp.
    void readTAP();
    void readTZX();
    void nextBlock();
    void endTape();  // moves past the last block
    int64_t clampBlock(int64_t index) const;
    void apply(const Produced& p, int64_t t);
    void stopAt(int64_t t);
    void restore(const Position& p);
    // The generator's next result other than `stop`; `end` when none comes within the
    // bound of timeless results (the tape is then ended).
    Produced produceSkippingStops();
    bool romFirstLevel() const;
    bool validPosition(int64_t block, Phase phase, int64_t counter, int64_t byteIndex, int64_t bitIndex,
                       const Loops& loops, const Calls& calls) const;
    static void pushCapped(Loops& list, Loop entry);
    static void pushCapped(Calls& list, Call entry);
    void holdPosition();
    bool atHeldPosition() const;

    // The position a long run of passes without a result is compared with (kept, so
    // that holding it again reuses its lists' storage).
    Position heldPosition;
};

}  // namespace vantile::zx
