/*
 * Names and prioritises the calling thread, and queues tasks for one thread to run. Posting adds
 * to a queue under lock_; drain moves what is due into a local batch and runs it after letting the
 * lock go. A task may therefore post more work, which waits for the next drain.
 */
#include "platform/Threads.hpp"

#include "platform/Clock.hpp"

#include <pthread.h>
#include <sys/resource.h>

namespace vantile::platform {

void setCurrentThreadName(const std::string& name) {
    // Linux refuses a longer name outright instead of cutting it.
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

void raiseCurrentThreadPriority() {
    // A lower nice value for this thread only; refused silently without privileges.
    setpriority(PRIO_PROCESS, 0, -5);
}

Executor::Executor(std::function<double()> clock) : clock_(std::move(clock)) {}

double Executor::now() const { return clock_ ? clock_() : mediaTime(); }

void Executor::post(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
}

void Executor::postAfter(double seconds, std::function<void()> task) {
    std::lock_guard<std::mutex> guard(lock_);
    // The clock runs while lock_ is held, so it must not call post or empty.
    timed_.push_back({now() + seconds, std::move(task)});
}

int Executor::drain() {
    drainer_ = std::this_thread::get_id();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(lock_);
        batch.swap(tasks_);
        double time = now();
        // Due timed tasks follow the plain ones, in the order posted, not by due time.
        for (auto it = timed_.begin(); it != timed_.end();) {
            if (it->due <= time) {
                batch.push_back(std::move(it->task));
                it = timed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& task : batch) task();
    return static_cast<int>(batch.size());
}

bool Executor::onDrainingThread() const { return drainer_.load() == std::this_thread::get_id(); }

bool Executor::empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_.empty() && timed_.empty();
}

Executor& mainExecutor() {
    static Executor executor;
    return executor;
}

}  // namespace vantile::platform
