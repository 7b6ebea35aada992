/*
 * Worker threads take jobs from one locked queue, while a slot on the main thread decides whose
 * result still counts. Each restart or cancel stops the old token and raises the generation, which
 * a posted result compares with the one it was started under before it is applied.
 */
#include "app/shell/TaskSlot.hpp"

namespace vantile::shell {

WorkPool::WorkPool(int threads) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            platform::setCurrentThreadName("Vantile work");
            work();
        });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

WorkPool& WorkPool::shared() {
    static WorkPool pool(4);
    return pool;
}

void WorkPool::submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkPool::waitIdle() {
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [&] { return jobs_.empty() && busy_ == 0; });
}

void WorkPool::work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return ending_ || !jobs_.empty(); });
        // The queue can be empty here only when the pool is ending, so queued jobs are still run
        // before a worker leaves.
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        guard.unlock();
        job();
        // Destroys what the job captured while the lock is free and before the job counts as
        // finished, so waitIdle() also waits for that.
        job = nullptr;
        guard.lock();
        --busy_;
        if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
}

TaskSlot::TaskSlot(WorkPool& pool, platform::Executor& main) : pool_(pool), main_(main) {}

TaskSlot::~TaskSlot() {
    state_->alive = false;
    stop_.request_stop();
}

std::stop_token TaskSlot::restart(const std::string& key) {
    stop_.request_stop();
    // A stop request cannot be undone, so new work needs a new source; old tokens stay stopped.
    stop_ = std::stop_source();
    ++state_->generation;
    current_ = key;
    return stop_.get_token();
}

void TaskSlot::cancel() {
    stop_.request_stop();
    stop_ = std::stop_source();
    ++state_->generation;
    current_.reset();
}

}  // namespace vantile::shell
