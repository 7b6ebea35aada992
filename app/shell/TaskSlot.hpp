#pragma once
// Work bound to a view: runs on a worker pool, keyed by what it serves. Starting a
// new key stops the previous work (its stop token is set) and makes its result stale;
// a result reaches the main executor and is applied only while its key is still the
// slot's current one and the slot (the view) still exists.

#include "platform/Threads.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vantile::shell {

// A fixed set of worker threads taking jobs in order.
class WorkPool {
public:
    explicit WorkPool(int threads);
    ~WorkPool();  // finishes the queued jobs, then joins
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void submit(std::function<void()> job);
    // Blocks until every job submitted so far has finished (tests).
    void waitIdle();

    static WorkPool& shared();  // four threads, "Vantile work"

private:
    void work();

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    int busy_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

class TaskSlot {
public:
    explicit TaskSlot(WorkPool& pool = WorkPool::shared(), platform::Executor& main = platform::mainExecutor());
    ~TaskSlot();  // the view is gone: stops the work, drops its result
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    // Starts `work` for `key` unless `key` is already the current key (running or
    // finished). `apply` runs on the main executor with the result.
    template <typename R>
    void run(const std::string& key, std::function<R(std::stop_token)> work, std::function<void(R)> apply) {
        if (current_ && *current_ == key) return;
        auto token = restart(key);
        auto shared = state_;
        uint64_t generation = shared->generation;
        pool_.submit([shared, generation, token, work = std::move(work), apply = std::move(apply), main = &main_]() mutable {
            if (token.stop_requested()) return;
            auto result = std::make_shared<R>(work(token));
            if (token.stop_requested()) return;
            std::weak_ptr<State> weak = shared;
            main->post([weak, generation, result, apply = std::move(apply)] {
                auto state = weak.lock();
                if (!state || !state->alive || state->generation != generation) return;
                apply(std::move(*result));
            });
        });
    }

    // Stops the current work and forgets its key (the next run starts afresh).
    void cancel();
    const std::optional<std::string>& key() const { return current_; }

private:
    struct State {
        uint64_t generation = 0;  // main thread only
        bool alive = true;
    };
    std::stop_token restart(const std::string& key);

    WorkPool& pool_;
    platform::Executor& main_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::optional<std::string> current_;
    std::stop_source stop_;
};

}  // namespace vantile::shell
