// Waiting in a test for work another thread or process does, on that work's progress
// rather than on the clock: a busy two-core machine makes such a wait slower, never
// makes it fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace vantile::test {

// How long progress may stand still before a wait gives up: a thread that has made no
// progress for this long is stuck, not slow.
inline constexpr std::chrono::seconds stallLimit{180};

// Polls `done` until it holds and says whether it did. It gives up when `progress()`
// (frames emulated, passes drawn, messages received: any count that only grows while the
// awaited work goes on) has gone `budget` past its value at the start, or when it has not
// moved for `stallLimit`. `poll` is the pause between looks (none where `done` itself
// draws a pass).
template <class Done, class Progress>
bool waitOnProgress(Done&& done, Progress&& progress, int64_t budget,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const int64_t start = static_cast<int64_t>(progress());
    int64_t last = start;
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
        if (done()) return true;
        const int64_t now = static_cast<int64_t>(progress());
        if (now - start > budget) return done();
        if (now != last) {
            last = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > stallLimit) {
            return done();
        }
        if (poll.count() > 0) std::this_thread::sleep_for(poll);
    }
}

// Polls `done` until it holds, giving up only after `stallLimit`: for work with no count
// of its own to follow (a file appearing, a thread ending), where any shorter bound would
// be a guess at the machine's speed.
template <class Done>
bool waitUntil(Done&& done, std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto until = std::chrono::steady_clock::now() + stallLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        if (poll.count() > 0) std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace vantile::test
