#include "platform/Threads.hpp"

#include <pthread.h>
#include <sys/resource.h>

namespace vantile::platform {

void setCurrentThreadName(const std::string& name) {
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

void raiseCurrentThreadPriority() {
    // A lower nice value for this thread only; refused silently without privileges.
    setpriority(PRIO_PROCESS, 0, -5);
}

void Executor::post(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
}

int Executor::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(lock_);
        batch.swap(tasks_);
    }
    for (auto& task : batch) task();
    return static_cast<int>(batch.size());
}

bool Executor::empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_.empty();
}

Executor& mainExecutor() {
    static Executor executor;
    return executor;
}

}  // namespace vantile::platform
