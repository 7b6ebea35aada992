/*
 * Keeps recent snapshots as a chain of packed whole states and XOR differences, with one worker
 * thread doing the packing. Adding a snapshot queues a job; the worker packs it against the state
 * before it, appends it to the list and trims the oldest. Every change to the list and to the base
 * of the next difference happens on the worker, so those jobs run one after another in call order.
 * The list has its own lock because other threads copy it, and a second lock guards the job queue.
 * Reads that need an up-to-date list first wait for the queue to reach them, then rebuild from a
 * copy.
 */
#include "emukit/RewindBuffer.hpp"

#include "emukit/StatePacking.hpp"

#include <cstring>
#include <future>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantile {

RewindBuffer::RewindBuffer() { worker_ = std::thread([this] { workerLoop(); }); }

RewindBuffer::~RewindBuffer() {
    {
        // Set under the queue's lock so the worker can't test the condition, miss the notification
        // and then sleep for good.
        std::lock_guard<std::mutex> guard(queueLock_);
        stopping_ = true;
    }
    queueSignal_.notify_one();
    worker_.join();
}

void RewindBuffer::workerLoop() {
    // Background work: a name for debuggers and a lower scheduling share (best effort).
    // Linux keeps at most 15 characters of a thread's name, so "Vantile rewind packing"
    // would be refused whole; the shorter name is the one that shows.
    pthread_setname_np(pthread_self(), "Vantile rewind");
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    for (;;) {
        // Declared inside the loop so that a finished job, and the state it captured, is freed
        // before the next wait.
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard(queueLock_);
            queueSignal_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Tests the queue, not stopping_, so jobs queued before destruction still run.
            if (queue_.empty()) return;  // stopping, and everything queued has run
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // A snapshot that cannot be packed (out of memory) is lost; the worker goes on.
        try {
            // Runs with the queue unlocked, so the emulation thread can add a snapshot while an
            // earlier one is being packed.
            job();
        } catch (...) {
        }
    }
}

void RewindBuffer::enqueue(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.push_back(std::move(job));
    }
    queueSignal_.notify_one();
}

void RewindBuffer::runSynchronously(std::function<void()> job) {
    // A job that waited here for another job would block the only thread able to run it.
    if (std::this_thread::get_id() == worker_.get_id()) {
        job();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing locals by reference is sound because this call doesn't return until the job has
    // finished. An exception from the job is rethrown to the caller by get().
    enqueue([&] {
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void RewindBuffer::add(double time, std::vector<uint8_t> state, std::optional<StateThumbnail> thumbnail,
                       std::optional<std::vector<uint8_t>> progress) {
    enqueue([this, time, state = std::move(state), thumbnail = std::move(thumbnail),
             progress = std::move(progress)]() mutable { pack(time, state, std::move(thumbnail), std::move(progress)); });
}

void RewindBuffer::pack(double time, const std::vector<uint8_t>& state, std::optional<StateThumbnail> thumbnail,
                        std::optional<std::vector<uint8_t>> progress) {
    // A key is due when there is no base, the size changed, or seven differences followed the last
    // key: with sinceKey_ at 7, 7 + 1 < 8 fails. An undisturbed run therefore has keys at entries
    // 0, 8, 16.
    const bool isKey = !(previous_ && previous_->size() == state.size() && sinceKey_ + 1 < keyEvery);
    Entry entry;
    entry.time = time;
    entry.isKey = isKey;
    entry.thumbnail = std::move(thumbnail);
    if (progress) entry.progress = std::make_shared<const std::vector<uint8_t>>(StatePacking::pack(*progress));
    if (isKey) {
        entry.packed = std::make_shared<const std::vector<uint8_t>>(StatePacking::pack(state));
        sinceKey_ = 0;
    } else {
        entry.packed = std::make_shared<const std::vector<uint8_t>>(StatePacking::pack(difference(state, *previous_)));
        ++sinceKey_;
    }
    // The next difference is taken from this state, so it must match the newest entry in the list.
    previous_ = state;
    {
        std::lock_guard<std::mutex> guard(lock_);
        storage_.push_back(std::move(entry));
    }
    trim();
}

void RewindBuffer::trim() {
    std::vector<Entry> copy;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (static_cast<int64_t>(storage_.size()) <= limit) return;
        // Repacking works on a copy so readers aren't held up. Writing it back loses nothing,
        // since only worker jobs change the list. Replacing a packed pointer leaves entries
        // already handed out as they were.
        copy = storage_;
    }
    while (static_cast<int64_t>(copy.size()) > limit) {
        // The difference that becomes first is made whole, so the list starts with a key.
        if (!copy[1].isKey) {
            if (auto whole = rebuild(1, copy)) {
                copy[1].packed = std::make_shared<const std::vector<uint8_t>>(StatePacking::pack(*whole));
                copy[1].isKey = true;
            }
        }
        copy.erase(copy.begin());
    }
    std::lock_guard<std::mutex> guard(lock_);
    storage_ = std::move(copy);
}

std::optional<std::vector<uint8_t>> RewindBuffer::rebuild(int64_t index, const std::vector<Entry>& list) {
    if (index < 0 || index >= static_cast<int64_t>(list.size())) return std::nullopt;
    // Walks back to the nearest key, then applies each difference forward: with keys at 0 and 8,
    // entry 10 is state 8 XOR difference 9 XOR difference 10.
    int64_t k = index;
    while (k > 0 && !list[static_cast<size_t>(k)].isKey) --k;
    if (!list[static_cast<size_t>(k)].isKey) return std::nullopt;
    auto state = StatePacking::unpack(*list[static_cast<size_t>(k)].packed);
    if (!state) return std::nullopt;
    for (int64_t j = k + 1; j <= index; ++j) {
        auto d = StatePacking::unpack(*list[static_cast<size_t>(j)].packed);
        if (!d || d->size() != state->size()) return std::nullopt;
        xorInto(*state, *d);
    }
    return state;
}

std::vector<RewindBuffer::Entry> RewindBuffer::entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return storage_;
}

std::optional<std::vector<uint8_t>> RewindBuffer::state(int64_t index) {
    // An empty job serves as a barrier, because the queue runs in order.
    runSynchronously([] {});  // every earlier add has been packed and trimmed
    std::vector<Entry> copy = entries();
    return rebuild(index, copy);
}

std::optional<RewindBuffer::Found> RewindBuffer::stateAt(double time) {
    runSynchronously([] {});
    std::vector<Entry> copy = entries();
    for (int64_t i = 0; i < static_cast<int64_t>(copy.size()); ++i) {
        // An exact comparison, so the caller must pass the time as read from an entry; the first
        // match wins.
        if (copy[static_cast<size_t>(i)].time != time) continue;
        auto state = rebuild(i, copy);
        if (!state) return std::nullopt;
        const auto& progress = copy[static_cast<size_t>(i)].progress;
        return Found{i, std::move(*state), progress ? StatePacking::unpack(*progress) : std::nullopt};
    }
    return std::nullopt;
}

void RewindBuffer::state(int64_t index, Executor callbackExecutor,
                         std::function<void(std::optional<std::vector<uint8_t>>)> completion) {
    // Runs behind earlier adds without blocking the caller. The executor itself is called on the
    // worker, so packing waits until it returns.
    enqueue([this, index, callbackExecutor = std::move(callbackExecutor), completion = std::move(completion)]() mutable {
        auto result = rebuild(index, entries());
        callbackExecutor([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

void RewindBuffer::discard(int64_t index, std::vector<uint8_t> state) {
    runSynchronously([&] {
        int64_t differences = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (index >= 0 && index < static_cast<int64_t>(storage_.size()) - 1)
                storage_.erase(storage_.begin() + index + 1, storage_.end());
            // Recounts the differences after the last remaining key. With keys at 0, 8 and 16,
            // discarding after entry 10 leaves two, so five more may follow before the next key.
            for (auto it = storage_.rbegin(); it != storage_.rend() && !it->isKey; ++it) ++differences;
        }
        previous_ = std::move(state);
        sinceKey_ = differences;
    });
}

void RewindBuffer::clear() {
    runSynchronously([&] {
        {
            std::lock_guard<std::mutex> guard(lock_);
            storage_.clear();
        }
        previous_.reset();
        sinceKey_ = 0;
    });
}

std::vector<uint8_t> RewindBuffer::difference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    std::vector<uint8_t> out(a.begin(), a.end());
    xorInto(out, b);
    return out;
}

void RewindBuffer::xorInto(std::span<uint8_t> out, std::span<const uint8_t> b) {
    // For 20 common bytes, the word loop covers 0 to 15 and the byte loop 16 to 19.
    const size_t n = std::min(out.size(), b.size());
    uint8_t* o = out.data();
    const uint8_t* q = b.data();
    size_t i = 0;
    // A word at a time (unaligned loads); the compiler widens this further.
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, o + i, 8);
        std::memcpy(&y, q + i, 8);
        x ^= y;
        std::memcpy(o + i, &x, 8);
    }
    for (; i < n; ++i) o[i] ^= q[i];
}

}  // namespace vantile
