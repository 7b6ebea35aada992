// One frame of the shell's screens drawn with Dear ImGui without a window: the font
// atlas is built, no GL is touched; each iteration lays out and records one whole frame
// (NewFrame … Render) of the settings screen and of the BIOS files screen.

#include "bench/BenchSupport.hpp"
#include "app/library/BIOSLibrary.hpp"
#include "app/library/Collation.hpp"
#include "app/library/RomFolder.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/ui/RootView.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace vantile;

using vantile::bench::cpuModel;

struct Headless {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("vantile-ui-bench-" + std::to_string(getpid()));
    platform::MemorySecretStore secrets;
    platform::Executor main;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<library::RomFolder> roms;
    std::unique_ptr<library::BIOSDirectory> bios;
    std::unique_ptr<library::BIOSLibrary> biosLibrary;
    shell::WorkPool pool{2};
    std::unique_ptr<shell::AppModel> app;
    std::unique_ptr<shell::ui::RootView> view;

    explicit Headless(const std::string& screen) {
        std::filesystem::create_directories(root);
        platform::Keychain::use(&secrets);
        library::collation::setLocale("root");
        defaults = std::make_unique<platform::UserDefaults>(root / "settings.json");
        defaults->set("Setup Done", true);
        auto folder = [this](const std::string& n) { return root / "documents" / n; };
        roms = std::make_unique<library::RomFolder>(std::vector<std::string>{"vantile"}, *defaults, folder);
        bios = std::make_unique<library::BIOSDirectory>(std::vector<std::string>{"vantile"}, *defaults, folder);
        biosLibrary = std::make_unique<library::BIOSLibrary>([this] { return bios->url(); },
                                                             library::BIOSLibrary::knownFiles());
        shell::AppModel::Environment env;
        env.defaults = defaults.get();
        env.main = &main;
        env.pool = &pool;
        env.library.main = &main;
        env.library.folder = root / "support";
        env.library.romFolder = roms.get();
        env.library.defaults = defaults.get();
        env.romFolder = [this] { return roms->url(); };
        env.documentsFolder = [folder](const std::string& n) {
            std::filesystem::create_directories(folder(n));
            return folder(n);
        };
        env.documents = root / "documents";
        env.achievements = &shell::retroAchievementsAccount();
        env.installSevenZip = false;
        env.roms = roms.get();
        env.bios = bios.get();
        env.biosLibrary = biosLibrary.get();
        env.version = "bench";
        env.hasPeriodLook = [](BuiltInSystem s) { return s == BuiltInSystem::nes; };
        env.makeSession = [](BuiltInSystem, const std::string&, const std::string&) {
            return std::shared_ptr<session::GameSession>();
        };

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60;
        shell::ui::Fonts::install();
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        app = std::make_unique<shell::AppModel>(env);
        view = std::make_unique<shell::ui::RootView>(*app, std::vector<std::string>{"vantile", "--open-screen", screen});
        // Let the first frames settle (the scan ends, the BIOS check reports back).
        for (int i = 0; i < 200; ++i) {
            frame();
            pool.waitIdle();
            main.drain();
            if (!app->library().scanning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Headless() {
        view.reset();
        app.reset();
        ImGui::DestroyContext();
        platform::Keychain::use(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void frame() {
        ImGui::NewFrame();
        view->drawHeadless(1280, 800);
        ImGui::Render();
    }
};

void report(benchmark::State& state, const char* what) {
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_60Hz"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(what) + " on " + cpuModel());
}

void SettingsFrame(benchmark::State& state) {
    Headless h("settings");
    for (auto _ : state) h.frame();
    report(state, "settings");
}
BENCHMARK(SettingsFrame)->Unit(benchmark::kMicrosecond);

void BIOSFilesFrame(benchmark::State& state) {
    Headless h("bios");
    for (auto _ : state) h.frame();
    report(state, "BIOS files");
}
BENCHMARK(BIOSFilesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
