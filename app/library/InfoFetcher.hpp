#pragma once
// Background fetching of game information: the fetcher that keeps requests to the
// service one at a time, in arrival order and paced to its quota, and the task that
// works through the library's games on the main executor.

#include "app/library/Game.hpp"
#include "app/library/InfoStore.hpp"
#include "app/library/ScreenScraper.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vantile::platform {
class Executor;
}

namespace vantile::library {

class LibraryStore;

// Time for pacing and back-off: tests drive it themselves so no test waits it out.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual double now() = 0;  // seconds, monotonic
    // Returns after `seconds`, or early once `stop` is requested.
    virtual void sleep(double seconds, std::stop_token stop) = 0;
    static WaitClock& system();
};

struct InfoResult {
    enum class Kind { found, stopped, unknown, failed };
    Kind kind = Kind::failed;
    GameInfo info;        // found
    std::string message;  // stopped
};

class InfoFetcher {
public:
    InfoFetcher(InfoStore& store, ScreenScraper& scraper, WaitClock& clock);
    static InfoFetcher& shared();

    // Blocks for the slot, the pacing and the request; never throws. A stop request
    // only cuts the pacing short.
    InfoResult fetch(const Game& game, std::stop_token stop = {});

private:
    void acquire();
    void release();

    InfoStore& store_;
    ScreenScraper& scraper_;
    WaitClock& clock_;
    std::mutex lock_;
    std::condition_variable turn_;
    uint64_t nextTicket_ = 0;  // first come, first served
    uint64_t serving_ = 0;
    double lastRequest_ = -1e300;
    double stoppedUntil_ = -1e300;
    std::string stopMessage_;
};

// Identified games of systems the service knows that have no record or marker yet,
// played and favourite games first, each group in library order.
std::vector<Game> gamesNeedingInfo(const std::vector<Game>& allGames, InfoStore& store);
std::vector<Game> gamesNeedingInfo(const LibraryStore& library, InfoStore& store);

// What the background task reads and publishes on the app model.
class InfoHost {
public:
    virtual ~InfoHost() = default;
    virtual bool libraryBusy() const = 0;  // scanning or identifying
    virtual std::vector<Game> gamesNeedingInfo() = 0;
    virtual bool playing() const = 0;  // a session is running
    virtual void setInfoRemaining(int count) = 0;
    virtual void setNotice(const std::string& notice) = 0;
};

// Seconds the background task waits in each case.
struct InfoTaskTiming {
    double busy = 2, idle = 30, playing = 5, stopped = 60, failed = 20, relist = 600;
};

class InfoTask : public std::enable_shared_from_this<InfoTask> {
public:
    using Timing = InfoTaskTiming;
    // Starts the loop on `main`; it holds the host weakly and ends when the host goes.
    static std::shared_ptr<InfoTask> start(std::weak_ptr<InfoHost> host, InfoFetcher& fetcher,
                                           platform::Executor& main, std::function<double()> now,
                                           Timing timing = InfoTaskTiming());
    ~InfoTask();
    // Ends the loop at its next step, also in the middle of a sleep or a pacing wait.
    void cancel();
    bool cancelled() const { return cancelled_; }
    bool fetching() const { return fetching_; }

private:
    InfoTask(std::weak_ptr<InfoHost> host, InfoFetcher& fetcher, platform::Executor& main,
             std::function<double()> now, Timing timing);
    void pass();
    void after(double seconds);
    void settle(const InfoResult& result);

    std::weak_ptr<InfoHost> host_;
    InfoFetcher& fetcher_;
    platform::Executor& main_;
    std::function<double()> now_;
    Timing timing_;
    std::deque<Game> queue_;
    double lastListing_ = -1e300;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> fetching_{false};
    std::jthread worker_;
};

// Replaces the running task (if any) with a new one.
void startInfoFetching(std::shared_ptr<InfoTask>& slot, std::weak_ptr<InfoHost> host, InfoFetcher& fetcher,
                       platform::Executor& main, std::function<double()> now, InfoTaskTiming timing = InfoTaskTiming());

}  // namespace vantile::library
