#pragma once
// Named threads and the small executor through which work reaches the UI thread.

#include <deque>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>

namespace vantile::platform {

// Linux limits thread names to 15 bytes; longer names are cut.
void setCurrentThreadName(const std::string& name);

// Asks for a higher scheduling share for latency-sensitive threads (emulation, video).
// Best effort: without the privilege nothing changes.
void raiseCurrentThreadPriority();

// A FIFO of tasks that one thread (the UI thread) drains. Any thread may post.
class Executor {
public:
    // `clock` gives the seconds postAfter and drain measure by (the monotonic clock
    // unless a test drives time itself).
    explicit Executor(std::function<double()> clock = {});

    void post(std::function<void()> task);
    // Queues a task to run at the first drain `seconds` from now or later.
    void postAfter(double seconds, std::function<void()> task);
    // Runs every task that is due, in order, on the calling thread; returns how many ran.
    int drain();
    bool empty() const;
    // Whether the calling thread is the one that drains this executor (the UI thread,
    // once it has drained): work posted from there could as well run at once.
    bool onDrainingThread() const;

private:
    struct Timed {
        double due;
        std::function<void()> task;
    };
    double now() const;

    std::function<double()> clock_;
    mutable std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    std::deque<Timed> timed_;
    std::atomic<std::thread::id> drainer_{};
};

// The app's UI-thread executor; the UI loop drains it once per pass.
Executor& mainExecutor();

}  // namespace vantile::platform
