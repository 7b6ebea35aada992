#pragma once
// A clock the test moves by hand; sleepers wake when it passes their deadline.
#include "app/library/InfoFetcher.hpp"

#include <condition_variable>
#include <mutex>

namespace vantile::library::libtest {

struct ManualClock final : WaitClock {
    std::mutex m;
    std::condition_variable_any cv;
    double t = 1000;
    double now() override {
        std::lock_guard g(m);
        return t;
    }
    void sleep(double seconds, std::stop_token stop) override {
        std::unique_lock g(m);
        double until = t + seconds;
        cv.wait(g, stop, [&] { return t >= until; });
    }
    void advance(double seconds) {
        {
            std::lock_guard g(m);
            t += seconds;
        }
        cv.notify_all();
    }
};

}  // namespace vantile::library::libtest
