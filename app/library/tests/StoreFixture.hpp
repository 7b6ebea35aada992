#pragma once
// A library store on a scratch folder, driven like the UI thread does: the test drains
// the main executor and moves its clock by hand, so nothing waits on real time.

#include "app/library/LibraryStore.hpp"
#include "app/library/NameTable.hpp"
#include "app/library/RomFolder.hpp"
#include "app/library/Collation.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

#include "TestFolder.hpp"

#include <chrono>
#include <memory>
#include <thread>

namespace vantile::library::libtest {

struct StoreFixture {
    TestFolder t;
    double clock = 0;
    platform::Executor main{[this] { return clock; }};
    platform::UserDefaults defaults;
    std::unique_ptr<RomFolder> roms;
    std::unique_ptr<LibraryStore> store;

    explicit StoreFixture(const std::string& name) : t(name), defaults(t.path / "settings.json") {
        collation::setLocale("root");
        NameTable::setResourceFolder(t.path / "names");
        roms = std::make_unique<RomFolder>(std::vector<std::string>{"vantile", "--roms", (t.path / "ROMs").string()},
                                           defaults, [this](const std::string& n) { return t.path / "docs" / n; });
        std::filesystem::create_directories(t.path / "ROMs");
    }
    ~StoreFixture() { store.reset(); }

    LibraryStore::Environment environment() {
        LibraryStore::Environment env;
        env.main = &main;
        env.folder = t.path / "support" / "Vantile";
        env.romFolder = roms.get();
        env.defaults = &defaults;
        return env;
    }
    LibraryStore& open() {
        store.reset();
        store = std::make_unique<LibraryStore>(environment());
        return *store;
    }
    // Runs main-thread work until `done` holds (the background passes post their steps).
    template <typename Predicate>
    bool until(Predicate done) {
        for (int i = 0; i < 60000; ++i) {
            main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A whole rescan and the identification pass it starts, without the delayed write.
    void rescanAndIdentify() {
        store->rescan();
        ASSERT_TRUE(until([&] { return !store->scanning(); }));
        ASSERT_TRUE(until([&] { return !store->identifying(); }));
    }
    void advance(double seconds) {
        clock += seconds;
        main.drain();
        store->waitForWrites();
    }
    const Game* game(const std::string& id) const {
        for (const auto& [system, list] : store->games())
            for (const auto& g : list)
                if (g.id == id) return &g;
        return nullptr;
    }
};

}  // namespace vantile::library::libtest
