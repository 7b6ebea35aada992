// The store's two background passes: the rescan of the ROM folder and the
// identification of the games it found.

#include "app/library/FolderLocation.hpp"
#include "app/library/LibraryStore.hpp"
#include "app/library/RomScanner.hpp"
#include "platform/Threads.hpp"

#include <sys/resource.h>

#include <unordered_map>
#include <unordered_set>

namespace vantile::library {

namespace {
constexpr size_t kBatchSize = 60;

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
}  // namespace

void LibraryStore::rescan() {
    if (scanning_) return;
    scanning_ = true;
    // The status line words the scan itself; a text here would read "Looking in Looking
    // for games" there.
    scanStatus_.clear();
    changed();
    std::filesystem::path folder = env_.romFolder->url();
    auto previous = std::make_shared<std::unordered_map<std::string, Game>>();
    auto wasMissing = std::make_shared<std::unordered_set<std::string>>();
    for (const auto& [id, g] : missing_) {
        (*previous)[id] = g;
        wasMissing->insert(id);
    }
    for (const auto& [system, list] : games_)
        for (const auto& g : list) (*previous)[g.id] = g;

    if (scanThread_.joinable()) scanThread_.join();  // the last scan has already ended
    std::weak_ptr<Life> life = life_;
    platform::Executor* main = env_.main;
    auto onMain = [life, main](std::function<void()> task) {
        main->post([life, task = std::move(task)] {
            auto alive = life.lock();
            if (alive && !alive->ended) task();
        });
    };
    scanThread_ = std::thread([this, folder, previous, wasMissing, life, onMain] {
        platform::setCurrentThreadName("library scan");
        if (!isReadableFolder(folder)) {
            // A folder that went away (or a stored one that no longer resolves) leaves the
            // library and its file as they were.
            onMain([this] {
                scanning_ = false;
                folderProblem_ = "ROM folder not found";
                changed();
            });
            return;
        }
        auto result = RomScanner::scan(folder, [&](const std::string& text) {
            onMain([this, text] {
                scanStatus_ = text;
                changed();
            });
        });
        if (auto alive = life.lock(); !alive || alive->ended) return;

        std::map<std::string, std::vector<Game>> library;
        std::unordered_set<std::string> found;
        for (auto& [system, list] : result.games) {
            bool renamed = false;  // the scan sorted by file titles; a kept name may sort elsewhere
            for (auto& g : list) {
                found.insert(g.id);
                auto it = previous->find(g.id);
                if (it == previous->end()) continue;
                std::string title = std::move(g.title);
                g = it->second;
                g.title = std::move(title);
                renamed = renamed || g.canonical.has_value();
            }
            if (renamed) sortBySortKey(list);
            library[system] = std::move(list);
        }
        // What lay in folders that could not be listed this time is kept as it was.
        if (!result.unreadable.empty()) {
            std::map<std::string, bool> touched;
            for (const auto& entry : *previous) {
                const Game& g = entry.second;
                if (wasMissing->count(g.id)) continue;  // stays missing
                bool inside = false;
                for (const auto& folder : result.unreadable)
                    if (startsWith(g.path, folder + "/")) inside = true;
                if (!inside) continue;
                auto& list = library[g.systemID];
                if (found.insert(g.id).second) {
                    list.push_back(g);
                    touched[g.systemID] = true;
                }
            }
            for (const auto& [system, yes] : touched) sortBySortKey(library[system]);
        }
        // A game not found keeps what the user did with it, out of sight, until its file
        // is back: a folder briefly away or another one chosen wipes no favourite or play.
        auto missing = std::make_shared<std::map<std::string, Game>>();
        for (const auto& [id, g] : *previous)
            if (!found.count(id) && holdsUserData(g)) missing->emplace(id, g);
        auto shared = std::make_shared<std::map<std::string, std::vector<Game>>>(std::move(library));
        onMain([this, shared, missing] {
            folderProblem_.clear();
            scanning_ = false;
            scanStatus_.clear();
            missing_ = std::move(*missing);
            setGames(std::move(*shared));
            saveSoon();
            identify();
        });
    });
}

void LibraryStore::identify() {
    if (identifying_) return;
    std::vector<Game> pending;
    for (const auto& [system, list] : games_)
        for (const auto& g : list)
            if (g.identified != true) pending.push_back(g);
    if (pending.empty()) return;
    identifying_ = true;
    std::filesystem::path folder = env_.romFolder->url();
    {
        std::lock_guard<std::mutex> guard(life_->lock);
        life_->batchesApplied = 0;
    }

    if (identifyThread_.joinable()) identifyThread_.join();  // the last pass has already ended
    std::weak_ptr<Life> life = life_;
    platform::Executor* main = env_.main;
    auto onMain = [life, main](std::function<void()> task) {
        main->post([life, task = std::move(task)] {
            auto alive = life.lock();
            if (alive && !alive->ended) task();
        });
    };
    identifyThread_ = std::thread([this, pending = std::move(pending), folder, life, onMain] {
        platform::setCurrentThreadName("library identify");
        // Utility work: a large library must not crowd the screens.
        setpriority(PRIO_PROCESS, 0, 10);
        auto batch = std::make_shared<std::vector<Identified>>();
        uint64_t sent = 0;
        for (const auto& game : pending) {
            if (auto alive = life.lock(); !alive || alive->ended) return;
            const GameSystem* system = GameSystem::named(game.systemID);
            if (!system) continue;  // stays pending for a later pass
            batch->push_back(identifyGame(game, *system, folder));
            if (batch->size() < kBatchSize) continue;
            ++sent;
            onMain([this, batch, life] {
                apply(*batch);
                if (auto alive = life.lock()) {
                    std::lock_guard<std::mutex> guard(alive->lock);
                    ++alive->batchesApplied;
                    alive->applied.notify_all();
                }
            });
            batch = std::make_shared<std::vector<Identified>>();
            // The pass goes on once the main thread has taken the batch in.
            auto alive = life.lock();
            if (!alive) return;
            std::unique_lock<std::mutex> guard(alive->lock);
            alive->applied.wait(guard, [&] { return alive->ended || alive->batchesApplied >= sent; });
            if (alive->ended) return;
        }
        onMain([this, batch] {
            apply(*batch);
            identifying_ = false;
            saveSoon();
        });
    });
}

void LibraryStore::apply(const std::vector<Identified>& results) {
    std::map<std::string, bool> noted;
    std::map<std::string, std::unordered_map<std::string_view, size_t>> index;  // per system, built on first need
    for (const auto& r : results) {
        auto it = games_.find(r.system);
        if (it == games_.end()) continue;
        auto [where, made] = index.try_emplace(r.system);
        if (made)
            for (size_t i = 0; i < it->second.size(); ++i) where->second.emplace(it->second[i].id, i);
        auto at = where->second.find(r.id);
        if (at == where->second.end()) continue;
        Game* g = &it->second[at->second];
        g->canonical = r.name;
        g->identified = true;
        g->crc = r.crc;
        g->entry = r.entry;
        g->size = r.size;
        noted[r.system] = true;
    }
    for (const auto& [system, yes] : noted) sortBySortKey(games_[system]);
    if (!noted.empty()) {
        allGamesCache_.reset();
        changed();
    }
}

}  // namespace vantile::library
