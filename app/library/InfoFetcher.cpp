/*
 * Fetches details for games from ScreenScraper and keeps hits and misses on disk, so that neither
 * is asked for again. Callers of the fetcher queue for a single slot, which guards the pacing and
 * the stop period they share. The background task runs as a chain on the executor: a pass picks
 * the front game, a worker thread fetches it, and settling the result starts or schedules the next
 * pass. Closures hold the task weakly, so dropping it ends the chain.
 */
#include "app/library/InfoFetcher.hpp"

#include "app/library/GameSystem.hpp"
#include "app/library/LibraryStore.hpp"
#include "platform/Clock.hpp"
#include "platform/Files.hpp"
#include "platform/Keychain.hpp"
#include "platform/Threads.hpp"

#include <chrono>
#include <cmath>

namespace vantile::library {

namespace {

class SystemClock final : public WaitClock {
public:
    double now() override { return platform::mediaTime(); }
    void sleep(double seconds, std::stop_token stop) override {
        // Written as a negation so that NaN returns here too, before the conversion to an integer.
        if (!(seconds > 0)) return;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // Nothing notifies this condition variable and the predicate stays false, so the wait ends
        // at the timeout or at a stop request.
        cv.wait_for(lock, stop, std::chrono::nanoseconds(int64_t(seconds * 1e9)), [] { return false; });
    }
};

}  // namespace

WaitClock& WaitClock::system() {
    static SystemClock clock;
    return clock;
}

InfoFetcher::InfoFetcher(InfoStore& store, ScreenScraper& scraper, WaitClock& clock)
    : store_(store), scraper_(scraper), clock_(clock) {}

InfoFetcher& InfoFetcher::shared() {
    static InfoFetcher fetcher(InfoStore::shared(), ScreenScraper::shared(), WaitClock::system());
    return fetcher;
}

// A ticket lock: callers are served in order of arrival. With serving_ at 4, the holder of ticket
// 5 sleeps until one release() makes it 5.
void InfoFetcher::acquire() {
    std::unique_lock lock(lock_);
    uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

void InfoFetcher::release() {
    std::lock_guard lock(lock_);
    ++serving_;
    // Each waiter wants a different number, so waking just one could wake the wrong thread and
    // leave the next in line asleep.
    turn_.notify_all();
}

// Answers from the store first, without taking the slot, so cached games never wait behind a
// request. A key that is known but has no info is an earlier miss and gives unknown.
InfoResult InfoFetcher::fetch(const Game& game, std::stop_token stop) {
    using K = InfoResult::Kind;
    const GameSystem* system = GameSystem::named(game.systemID);
    if (!system || system->screenScraperID == 0) return {K::unknown, {}, {}};
    if (auto info = store_.info(game)) return {K::found, *info, {}};
    std::string key = InfoStore::key(game);
    if (store_.isKnown(key)) return {K::unknown, {}, {}};

    // Each return below must be preceded by release(), or later tickets would wait for ever.
    acquire();
    // Only the slot holder touches the pacing and stop state.
    if (stoppedUntil_ > clock_.now()) {
        InfoResult r{K::stopped, {}, stopMessage_};
        release();
        return r;
    }
    // The gap is counted from the end of the last request: with a pause of 1.2, a last request at
    // 100.0 and the clock at 100.5, this sleeps 0.7 seconds.
    double wait = lastRequest_ + scraper_.pause() - clock_.now();
    if (wait > 0) clock_.sleep(wait, stop);

    auto reply = scraper_.jeuInfos(ScreenScraper::gameQuery(game, *system),
                                   platform::Keychain::get("ScreenScraper User"),
                                   platform::Keychain::get("ScreenScraper Password"));
    ScreenScraper::Result result = reply.answer;
    // A game in the reply takes precedence over whatever answer came with it.
    if (reply.game) result = {ScreenScraper::Result::Kind::found, ScreenScraper::parse(*reply.game), {}, 0};
    lastRequest_ = clock_.now();

    InfoResult out;
    switch (result.kind) {
    case ScreenScraper::Result::Kind::found: {
        // The replace handler swaps invalid UTF-8 for the replacement character; the default
        // handler would throw.
        std::string json = result.info.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        platform::writeFileAtomically(store_.folder() / (key + ".json"),
                                      std::vector<uint8_t>(json.begin(), json.end()));
        store_.insertKnown(key);
        out = {K::found, result.info, {}};
        break;
    }
    case ScreenScraper::Result::Kind::stop:
        // Until this time passes, callers get the same message back without a request being sent.
        stoppedUntil_ = clock_.now() + result.pause;
        stopMessage_ = result.message;
        out = {K::stopped, {}, result.message};
        break;
    case ScreenScraper::Result::Kind::notFound:
        // An empty file records the miss. A failed request writes nothing, so the game stays
        // eligible for another try.
        platform::writeFileAtomically(store_.folder() / (key + ".none"), std::vector<uint8_t>{});
        store_.insertKnown(key);
        out = {K::unknown, {}, {}};
        break;
    case ScreenScraper::Result::Kind::failed: out = {K::failed, {}, {}}; break;
    }
    release();
    return out;
}

// Played or favourite games come first, each group keeping its order: plain A, favourite B, plain
// C, played D gives B, D, A, C.
std::vector<Game> gamesNeedingInfo(const std::vector<Game>& allGames, InfoStore& store) {
    std::vector<Game> first, rest;
    for (const auto& g : allGames) {
        if (g.identified != true) continue;
        const GameSystem* system = GameSystem::named(g.systemID);
        if (!system || system->screenScraperID == 0) continue;
        if (store.isKnown(InfoStore::key(g))) continue;
        (g.lastPlayed || g.favorite ? first : rest).push_back(g);
    }
    first.insert(first.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return first;
}

std::vector<Game> gamesNeedingInfo(const LibraryStore& library, InfoStore& store) {
    return gamesNeedingInfo(library.allGames(), store);
}

// ---- background task ----

InfoTask::InfoTask(std::weak_ptr<InfoHost> host, InfoFetcher& fetcher, platform::Executor& main,
                   std::function<double()> now, Timing timing)
    : host_(std::move(host)), fetcher_(fetcher), main_(main), now_(std::move(now)), timing_(timing) {}

std::shared_ptr<InfoTask> InfoTask::start(std::weak_ptr<InfoHost> host, InfoFetcher& fetcher,
                                          platform::Executor& main, std::function<double()> now, Timing timing) {
    std::shared_ptr<InfoTask> task(new InfoTask(std::move(host), fetcher, main, std::move(now), timing));
    std::weak_ptr<InfoTask> weak = task;
    // The first pass is posted, not run here, so the caller has its pointer before any host call
    // is made.
    main.post([weak] {
        if (auto t = weak.lock()) t->pass();
    });
    return task;
}

InfoTask::~InfoTask() {
    cancelled_ = true;
    worker_.request_stop();
    // Waits for a running fetch to return, since the worker uses the fetcher and executor through
    // raw pointers.
    if (worker_.joinable()) worker_.join();
}

// Returns without joining. A fetch under way may still store its answer, but settle() then ignores
// the result.
void InfoTask::cancel() {
    cancelled_ = true;
    worker_.request_stop();
}

void InfoTask::after(double seconds) {
    std::weak_ptr<InfoTask> weak = weak_from_this();
    main_.postAfter(seconds, [weak] {
        if (auto t = weak.lock()) t->pass();
    });
}

// Each pass ends in one timer, one worker or the end of the chain, so at most one fetch is in
// flight. The list is rebuilt when empty or older than the relist interval.
void InfoTask::pass() {
    if (cancelled_) return;
    auto host = host_.lock();
    if (!host) return;
    if (host->libraryBusy()) return after(timing_.busy);
    if (queue_.empty() || now_() - lastListing_ > timing_.relist) {
        auto games = host->gamesNeedingInfo();
        queue_.assign(games.begin(), games.end());
        lastListing_ = now_();
    }
    host->setInfoRemaining(int(queue_.size()));
    if (queue_.empty()) return after(timing_.idle);
    if (host->playing()) return after(timing_.playing);

    // The game stays at the front until settle() removes it, so a stopped or failed fetch is
    // retried.
    Game game = queue_.front();
    std::weak_ptr<InfoTask> weak = weak_from_this();
    fetching_ = true;
    // The previous worker has already posted its result, so this join is brief.
    if (worker_.joinable()) worker_.join();
    InfoFetcher* fetcher = &fetcher_;
    platform::Executor* main = &main_;
    worker_ = std::jthread([weak, game, fetcher, main](std::stop_token stop) {
        platform::setCurrentThreadName("vantile-info");
        InfoResult result = fetcher->fetch(game, stop);
        main->post([weak, result] {
            if (auto t = weak.lock()) t->settle(result);
        });
    });
}

void InfoTask::settle(const InfoResult& result) {
    fetching_ = false;
    if (cancelled_) return;
    auto host = host_.lock();
    if (!host) return;
    switch (result.kind) {
    case InfoResult::Kind::stopped:
        host->setNotice(result.message);
        return after(timing_.stopped);
    case InfoResult::Kind::failed: return after(timing_.failed);
    case InfoResult::Kind::found:
    case InfoResult::Kind::unknown:
        // Both outcomes are final for this game. The next pass follows at once because the fetcher
        // does the pacing.
        if (!queue_.empty()) queue_.pop_front();
        host->setNotice("");
        return pass();
    }
}

void startInfoFetching(std::shared_ptr<InfoTask>& slot, std::weak_ptr<InfoHost> host, InfoFetcher& fetcher,
                       platform::Executor& main, std::function<double()> now, InfoTask::Timing timing) {
    if (slot) slot->cancel();
    // Replacing the old task may destroy it here, which waits for its worker.
    slot = InfoTask::start(std::move(host), fetcher, main, std::move(now), timing);
}

}  // namespace vantile::library
