/*
 * Gives a test its own model, settings, folders, worker pool and clock under a temporary folder
 * that is deleted at the end. A test first prepares files, defaults and switches on the fixture,
 * then calls open(), which builds the model from environment(). Background work runs on the pool,
 * and its results wait in the main executor until settle(), until() or advance() drains it. The
 * environment holds raw pointers and callbacks into the fixture, so the fixture must stay in place
 * and outlive the model.
 */
#pragma once
// An app model on a scratch folder, driven like the UI thread: the test drains the
// main executor itself. Sessions come from a fake launcher that builds a small test
// core, or fails with a given sentence.

#include "app/library/NameTable.hpp"
#include "app/library/Collation.hpp"
#include "app/library/BIOSLibrary.hpp"
#include "app/library/RomFolder.hpp"
#include "app/shell/AppModel.hpp"
#include "emukit/CheckpointStore.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/TestCore.hpp"
#include "platform/UserDefaults.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

namespace vantile::shell::testing {

// The process id keeps test programs running side by side apart, and the counter does so for
// folders within one process: "bios" could become vantile-shell-bios-4711-3. Anything left under
// that name by an earlier process with the same id is removed first.
inline std::filesystem::path scratchFolder(const std::string& name) {
    static std::atomic<int> counter{0};
    auto path = std::filesystem::temp_directory_path() /
                ("vantile-shell-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Signing in only records the names and enters signingIn. It never finishes by itself: the test
// sets current to signedIn or failed, and then moves the clock so that whoever is waiting looks
// again.
class FakeAccount final : public AchievementAccount {
public:
    State current = State::signedOut;
    std::string failText;
    std::optional<std::string> user;
    std::vector<std::pair<std::string, std::string>> signIns;
    int restores = 0, signOuts = 0;
    State state() const override { return current; }
    std::string failure() const override { return current == State::failed ? failText : ""; }
    std::optional<std::string> storedUser() const override { return user; }
    void signIn(const std::string& u, const std::string& p) override {
        signIns.emplace_back(u, p);
        current = State::signingIn;
    }
    void signOut() override {
        ++signOuts;
        user.reset();
        current = State::signedOut;
    }
    void restore() override { ++restores; }
};

// A fixed three-byte state, and a load that accepts anything, let saving and resuming succeed
// without a real emulator.
class SavingCore : public vantile::testing::TestCore {
public:
    std::string title() const override { return "Fake Game"; }
    std::optional<std::vector<uint8_t>> saveState() override { return std::vector<uint8_t>{1, 2, 3}; }
    bool loadState(const std::vector<uint8_t>&) override { return true; }
};

// Member order matters: root comes before defaults, whose initialiser runs `before` on the new
// folder and then names the settings file, so a settings.json laid out there is already present
// when the defaults are made.
struct ModelFixture {
    std::filesystem::path root;
    std::vector<std::string> arguments;
    double clock = 0;  // the main executor's seconds, moved by the test
    platform::Executor main{[this] { return clock; }};
    platform::UserDefaults defaults;
    std::unique_ptr<library::RomFolder> roms;
    std::unique_ptr<library::BIOSDirectory> bios;
    std::unique_ptr<library::BIOSLibrary> biosLibrary;
    // Looked up at each call, so a test may change the set after open(). everySystemRuns below is
    // read once, while open() builds the environment.
    std::set<BuiltInSystem> periodSystems{BuiltInSystem::nes, BuiltInSystem::gameboy, BuiltInSystem::megadrive};
    // Every system's rows, as if each had a core; false: the factory's record decides.
    bool everySystemRuns = true;
    FakeAccount account;
    WorkPool pool{2};
    std::unique_ptr<AppModel> model;

    // What the fake launcher did, and what it does next.
    std::vector<std::string> launchedPaths;
    // When set, a launch throws a missing-BIOS error with this sentence.
    std::optional<std::string> failWith;
    std::string sessionTitle = "Fake Game";

    // `before` lays out files in the scratch folder before anything reads them.
    explicit ModelFixture(const std::string& name, std::vector<std::string> arguments = {"vantile"},
                          const std::function<void(const std::filesystem::path&)>& before = {})
        : root(scratchFolder(name)), arguments(arguments), defaults((before ? before(root) : void(), root / "settings.json")) {
        // The root locale makes sorting the same on each machine, and the name tables are looked
        // for in the scratch folder. Both are static settings, shared by the whole test process.
        library::collation::setLocale("root");
        library::NameTable::setResourceFolder(root / "names");
        roms = std::make_unique<library::RomFolder>(arguments, defaults,
                                                    [this](const std::string& n) { return documents() / n; });
        bios = std::make_unique<library::BIOSDirectory>(arguments, defaults,
                                                        [this](const std::string& n) { return documents() / n; });
        biosLibrary = std::make_unique<library::BIOSLibrary>([this] { return bios->url(); },
                                                             library::BIOSLibrary::knownFiles());
        // A new BIOS folder makes earlier findings worthless, so the library drops them.
        bios->changed = [this] { biosLibrary->reset(); };
    }
    ~ModelFixture() {
        if (model) {
            // The model is ended first and its remaining work run, while the objects it points to
            // still exist.
            model->end();
            settle();
        }
        pool.waitIdle();
        // Done by hand: the launcher's record is declared after the model, so it would otherwise
        // be destroyed before it.
        model.reset();
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::filesystem::path documents() const { return root / "documents"; }

    AppModel::Environment environment() {
        AppModel::Environment env;
        env.defaults = &defaults;
        env.main = &main;
        env.pool = &pool;
        env.library.main = &main;
        env.library.folder = root / "support" / "Vantile";
        env.library.romFolder = roms.get();
        env.library.defaults = &defaults;
        env.romFolder = [this] { return roms->url(); };
        env.documentsFolder = [this](const std::string& n) {
            // Created on request here, while the folders' own callbacks in the constructor only
            // name a path.
            std::filesystem::create_directories(documents() / n);
            return documents() / n;
        };
        env.documents = documents();
        env.achievements = &account;
        env.installSevenZip = false;
        env.roms = roms.get();
        env.bios = bios.get();
        env.biosLibrary = biosLibrary.get();
        env.version = "9.8";
        env.share = root / "share";
        env.hasPeriodLook = [this](BuiltInSystem s) { return periodSystems.count(s) > 0; };
        env.scanAtStart = !AppModel::startsAGame(arguments);
        if (everySystemRuns) env.runs = [](BuiltInSystem) { return true; };
        env.makeSession = [this](BuiltInSystem, const std::string&, const std::string& path) {
            // Recorded before the possible failure, so a failed launch counts too.
            launchedPaths.push_back(path);
            if (failWith) throw EmulatorError::missingBIOS(*failWith);
            auto session = std::make_shared<session::GameSession>(std::make_unique<SavingCore>(), sessionTitle,
                                                                  std::nullopt);
            return session;
        };
        return env;
    }

    AppModel& open() {
        model = std::make_unique<AppModel>(environment());
        return *model;
    }

    // Runs main-thread work until `done` holds.
    template <typename Predicate>
    bool until(Predicate done) {
        // Gives up after 20000 turns of at least a millisecond each, so 20 seconds or more. The
        // fixture's clock stands still meanwhile: work timed by it needs advance().
        for (int i = 0; i < 20000; ++i) {
            main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void advance(double seconds) {
        clock += seconds;
        main.drain();
    }
    // Lets the background work finish and the main thread take its results.
    void settle() {
        // Several rounds, because a result taken on the main thread can start more background
        // work.
        for (int i = 0; i < 3; ++i) {
            pool.waitIdle();
            main.drain();
        }
        if (model) until([&] { return !model->library().scanning() && !model->library().identifying(); });
    }
};

}  // namespace vantile::shell::testing
