#pragma once
// The recent past of a running game, kept in memory so the player can jump back.
// Up to `limit` snapshots; a whole state (key) starts every run of at most `keyEvery`
// entries and every change of state size, the others are XOR differences from the
// snapshot before. Every entry is packed with StatePacking. Packing runs on one
// background worker in call order; the emulation thread only hands over the state.
//
// A rewind: read entries(), call state(i), and if the core accepts the state call
// discard(i, state) so play continues from there. A snapshot may carry the achievement
// progress taken with its state, packed on the worker as well.

#include "emukit/StateThumbnail.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace vantile {

class RewindBuffer {
public:
    static constexpr int64_t limit = 60;
    // Seconds between snapshots, for the caller; the buffer never reads it.
    static constexpr double interval = 15.0;
    static constexpr int64_t keyEvery = 8;

    struct Entry {
        double time = 0;
        // The packed whole state (key) or packed difference; shared, never changed.
        std::shared_ptr<const std::vector<uint8_t>> packed;
        bool isKey = false;
        std::optional<StateThumbnail> thumbnail;
        // The packed achievement progress taken with the state; null when there was none.
        std::shared_ptr<const std::vector<uint8_t>> progress;
    };

    // Runs a callback on the thread the caller chooses (the app passes its UI executor).
    using Executor = std::function<void(std::function<void()>)>;

    RewindBuffer();
    // Finishes the queued work, then stops the worker.
    ~RewindBuffer();
    RewindBuffer(const RewindBuffer&) = delete;
    RewindBuffer& operator=(const RewindBuffer&) = delete;

    // Returns at once; the state is packed on the worker.
    void add(double time, std::vector<uint8_t> state, std::optional<StateThumbnail> thumbnail,
             std::optional<std::vector<uint8_t>> progress = std::nullopt);

    // The current list, oldest first. Does not wait for queued packing.
    std::vector<Entry> entries() const;

    // The whole state of entry `index` after all queued packing, or absent.
    std::optional<std::vector<uint8_t>> state(int64_t index);
    // The same without blocking: rebuilt on the worker, handed to `completion` through
    // `callbackExecutor`.
    void state(int64_t index, Executor callbackExecutor,
               std::function<void(std::optional<std::vector<uint8_t>>)> completion);

    // Drops every entry after `index` and makes `state` (the one just loaded) the base
    // of the next difference.
    // The snapshot stamped with `time`, found after every pending pack has finished, so
    // that a ring trimmed since the caller listed its entries still yields the entry the
    // caller meant. Returns its current index, its rebuilt state and its progress, or absent.
    struct Found {
        int64_t index;
        std::vector<uint8_t> state;
        std::optional<std::vector<uint8_t>> progress;
    };
    std::optional<Found> stateAt(double time);
    void discard(int64_t index, std::vector<uint8_t> state);
    void clear();

    // Bytewise XOR, as long as `a`; bytes of `a` beyond the end of `b` are kept as they are.
    static std::vector<uint8_t> difference(std::span<const uint8_t> a, std::span<const uint8_t> b);

private:
    // out ^= b over their common length.
    static void xorInto(std::span<uint8_t> out, std::span<const uint8_t> b);
    void enqueue(std::function<void()> job);
    // Runs `job` on the worker after everything queued before it and waits for it; runs
    // it directly when called from the worker itself, which could not wait for itself.
    void runSynchronously(std::function<void()> job);
    void workerLoop();
    void pack(double time, const std::vector<uint8_t>& state, std::optional<StateThumbnail> thumbnail,
              std::optional<std::vector<uint8_t>> progress);
    void trim();
    static std::optional<std::vector<uint8_t>> rebuild(int64_t index, const std::vector<Entry>& list);

    mutable std::mutex lock_;  // guards storage_
    std::vector<Entry> storage_;

    // Worker-only state.
    std::optional<std::vector<uint8_t>> previous_;
    int64_t sinceKey_ = 0;

    std::mutex queueLock_;
    std::condition_variable queueSignal_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace vantile
