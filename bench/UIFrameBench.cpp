// One frame of the shell's screens drawn with Dear ImGui without a window: the font
// atlas is built, no GL is touched; each iteration lays out and records one whole frame
// (NewFrame … Render) of the settings screen, of the BIOS files screen, of the games
// screen's view with a shelf of 10,000 games in each of the nine layouts (without GL the
// covers are not rendered offscreen and pictures are not uploaded), and of the home
// screen in each of its ten themes (10,000 games over 40 systems and 50 playlists); the
// selection moves every frame, pictures, information and counts are answered at once.

#include "bench/BenchSupport.hpp"
#include "bench/ScreenBenchHosts.hpp"
#include "app/library/BIOSLibrary.hpp"
#include "app/library/Collation.hpp"
#include "app/library/RomFolder.hpp"
#include "app/library/LibraryStore.hpp"
#include "app/screens/GamesScreenModel.hpp"
#include "app/screens/ui/GamesScreenView.hpp"
#include "app/shell/AppModel.hpp"
#include "app/library/SystemArt.hpp"
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/ui/RootView.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace vantile;

using vantile::bench::cpuModel;

// A Dear ImGui context for a 1280 × 800 window with the app's fonts, its atlas built as a
// renderer would; destroyed with the object.
struct ImGuiScope {
    // The context must exist before GetIO and the font installation, which act on the current one.
    // The fonts go in before the atlas is built, and the first NewFrame comes after that.
    ImGuiScope() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file name Dear ImGui neither loads nor saves window state, so one run leaves
        // nothing behind for the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        // A fixed step: Dear ImGui's own timing moves 1/60 s per frame however fast the loop runs.
        io.DeltaTime = 1.0f / 60;
        shell::ui::Fonts::install();
        unsigned char* pixels;
        int w, h;
        // Called for its side effect of building the atlas. The pixels stay owned by the atlas, so
        // nothing is freed here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~ImGuiScope() { ImGui::DestroyContext(); }
    // DestroyContext without an argument destroys the current context, so a copy would do it a
    // second time.
    ImGuiScope(const ImGuiScope&) = delete;
    ImGuiScope& operator=(const ImGuiScope&) = delete;
};

// The whole app model and its root view on a temporary folder, with secrets in memory and no
// window. Members are declared in order of dependence: app and view point into those above them
// and must go first.
struct Headless {
    // The process id keeps two bench processes apart. Objects within one process share the path,
    // and the destructor deletes it, so two must not live at once.
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("vantile-ui-bench-" + std::to_string(getpid()));
    platform::MemorySecretStore secrets;
    // Stands for the main thread's queue: jobs posted here run when the bench thread calls
    // drain(), as the constructor's settling loop does.
    platform::Executor main;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<library::RomFolder> roms;
    std::unique_ptr<library::BIOSDirectory> bios;
    std::unique_ptr<library::BIOSLibrary> biosLibrary;
    shell::WorkPool pool{2};
    ImGuiScope imgui;
    std::unique_ptr<shell::AppModel> app;
    std::unique_ptr<shell::ui::RootView> view;

    // Builds from the bottom up: storage and folders, then the environment of pointers to them,
    // then the app model and the view. It ends with 200 frames that are not timed.
    explicit Headless(const std::string& screen) {
        std::filesystem::create_directories(root);
        platform::Keychain::use(&secrets);
        library::collation::setLocale("root");
        defaults = std::make_unique<platform::UserDefaults>(root / "settings.json");
        defaults->set("Setup Done", true);
        // Names a folder without creating it; documentsFolder below also creates it. The lambda
        // and its copies hold this, so the object must stay where it was built.
        auto folder = [this](const std::string& n) { return root / "documents" / n; };
        roms = std::make_unique<library::RomFolder>(std::vector<std::string>{"vantile"}, *defaults, folder);
        bios = std::make_unique<library::BIOSDirectory>(std::vector<std::string>{"vantile"}, *defaults, folder);
        // The folder is asked of bios at each call instead of being fixed here.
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
        // Gives an empty pointer, so no emulator core is built through this callback.
        env.makeSession = [](BuiltInSystem, const std::string&, const std::string&) {
            return std::shared_ptr<session::GameSession>();
        };

        app = std::make_unique<shell::AppModel>(env);
        // The screen is chosen through the argument list, as if the program had been started with
        // --open-screen.
        view = std::make_unique<shell::ui::RootView>(*app, std::vector<std::string>{"vantile", "--open-screen", screen});
        // Let the first frames settle (the scan ends, the BIOS check reports back).
        for (int i = 0; i < 200; ++i) {
            // The order matters: the frame may ask for work, waitIdle lets the workers finish it,
            // and drain runs on this thread what they posted back, for the next frame to show.
            frame();
            pool.waitIdle();
            main.drain();
            if (!app->library().scanning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The view refers to the app and the app to the other members, so they go in that order. The
    // keychain lets go of secrets before that member dies, and the error code keeps a failed
    // removal from throwing out of a destructor.
    ~Headless() {
        view.reset();
        app.reset();
        platform::Keychain::use(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Render closes the draw lists and nothing consumes them, so the cost is layout and recording.
    void frame() {
        ImGui::NewFrame();
        view->drawHeadless(1280, 800);
        ImGui::Render();
    }
};

// kIsRate divides by the measured time, by default the CPU time of the benchmark thread, so work
// on the pool's threads does not count. 6,000 frames in one such second give x_60Hz = 100.
void report(benchmark::State& state, const char* what) {
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_60Hz"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(what) + " on " + cpuModel());
}

// Setup and settling lie before the loop, where the clock is not yet running. The library may call
// this function several times with growing iteration counts, and the setup is repeated each time.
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

struct QuickPictures : screens::PictureServices {
    library::PicturePtr picture = [] {
        auto p = std::make_shared<library::Picture>();
        p->width = p->height = 4;
        // 4 × 4 pixels of 4 bytes make the 64; the buffer must agree with width and height.
        p->rgba.assign(64, 200);
        return p;
    }();
    library::PicturePtr boxArt(const library::Game&, library::ArtKind, std::stop_token) override { return picture; }
    std::optional<library::GameInfo> info(const library::Game&) override { return std::nullopt; }
    library::PicturePtr box3D(const library::Game&, const library::GameInfo&, std::stop_token) override {
        return nullptr;
    }
};

// One frame: the selection moves, then the whole frame is laid out and recorded. Kept
// out of line so that callgrind can count it alone (--toggle-collect=*gamesFrame*).
[[gnu::noinline]] void gamesFrame(bench::GamesBenchHost& host, screens::GamesScreenModel& model, screens::ui::GamesScreenView& view,
                                  bool& forward) {
    // The clock moves by a fixed step before anything reads it, so animations advance equally per
    // frame on any machine.
    host.clock += 1.0 / 60;
    model.hear(forward ? session::MenuCommand::right : session::MenuCommand::left);
    // The turn is decided after the move and takes effect in the next frame: on reaching index
    // 9,999 of 10,000 the next command is left, at 0 it is right again. With a single game both
    // tests hold and forward ends true.
    int i = screens::indexOf(model.games(), model.selected());
    if (i == static_cast<int>(model.games().size()) - 1) forward = false;
    if (i == 0) forward = true;
    // Runs what is waiting on the process-wide executor before the layout, so its results show in
    // this same frame.
    platform::mainExecutor().drain();
    ImGui::NewFrame();
    // Position and size apply to the next Begin and so must precede it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 800));
    ImGui::Begin("games", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    view.draw(dl, ImVec2(0, 44), ImVec2(1280, 764), false, host.clock);
    view.drawToast(dl, ImVec2(0, 0), ImVec2(1280, 800), host.clock);
    ImGui::End();
    ImGui::Render();
}

void GamesScreenFrame(benchmark::State& state) {
    // Static, so the 10,000 games are made once for all layouts and repeated calls. The host's
    // clock therefore runs on from one run to the next, while model and view are new.
    static bench::GamesBenchHost host(10000);
    static QuickPictures pictures;
    host.layout = static_cast<int>(state.range(0));
    // Outlives the inner block, so the view and model are gone before the context and its fonts
    // are.
    ImGuiScope imgui;
    {
        screens::GamesScreenModel model(host, shell::Shelf::all());
        model.appear();
        screens::InfoSource info;
        // Builds its strings anew at each call, so a lookup made during a timed frame is part of
        // that frame's cost.
        info.stored = [](const library::Game& g) {
            library::GameInfo i;
            i.developer = "Developer";
            i.publisher = "Publisher";
            i.genre = "Genre";
            i.released = "1990";
            i.rating = 0.6;
            i.description = "The synopsis of " + g.title + ", long enough to wrap over a few lines of the panel.";
            return std::optional<library::GameInfo>(i);
        };
        screens::ui::GamesDrawing drawing;
        drawing.font = [](float size, bool semibold) {
            return shell::ui::Fonts::face(shell::ui::style(size, semibold ? shell::Weight::semibold : shell::Weight::regular),
                                          size);
        };
        screens::ui::GamesScreenView view(model, pictures, info, drawing, [] { return shell::GridArt::box; });
        bool forward = true;
        auto one = [&] { gamesFrame(host, model, view, forward); };
        // Ten untimed frames keep first-use work out of the figures.
        for (int i = 0; i < 10; ++i) one();
        for (auto _ : state) one();
        // A plain total, not a rate; read here because the view dies with the block.
        state.counters["built"] = view.builtItems();
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_60Hz"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
    state.SetLabel(screens::layoutName(host.layout).value_or("?") + " on " + cpuModel());
}
BENCHMARK(GamesScreenFrame)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

library::PicturePtr benchPicture(int w, int h) {
    auto p = std::make_shared<library::Picture>();
    p->width = w, p->height = h;
    // The cast makes the product a size_t from the first factor on. A 64 × 90 picture takes 23,040
    // bytes.
    p->rgba.assign(size_t(w) * h * 4, 0x80);
    return p;
}

void HomeFrame(benchmark::State& state) {
    // The argument is a plain index into the theme list, so the range registered below must stay
    // within it.
    auto theme = shell::allSystemThemes()[state.range(0)];
    bench::HomeBenchLibrary lib;
    lib.currentTheme = theme;
    ImGuiScope imgui;
    // The look is global state; it is set back to normal at the end, or later benchmarks would
    // draw with this theme's.
    shell::Palette::setLook(shell::look(theme));
    {
        // Time driven by hand: executor, backdrop and view read this variable by reference, and
        // each frame adds 1/60 s.
        double now = 0;
        platform::Executor main([&] { return now; });
        shell::WorkPool pool(2);
        auto box = benchPicture(64, 90), snap = benchPicture(64, 56), wide = benchPicture(96, 54),
             photo = benchPicture(80, 50), logo = benchPicture(60, 16);
        screens::PictureSources sources;
        sources.boxArt = [&](const library::Game&, library::ArtKind kind) {
            return kind == library::ArtKind::box ? box : snap;
        };
        sources.systemArt = [&](const library::GameSystem&, library::SystemArtKind kind) {
            return kind == library::SystemArtKind::background ? wide : photo;
        };
        sources.showcase = [&](const library::GameSystem&) { return snap; };
        // Counts are looked up by system id, or by the shelf's own id when it has no system; an
        // unknown id counts as 0.
        screens::ShelfFacts facts({[&](const shell::Shelf& shelf) {
                                       auto found = lib.counts.find(shelf.system ? shelf.system->id : shelf.id);
                                       return found == lib.counts.end() ? 0 : found->second;
                                   },
                                   [&](const std::string& id) { return library::covers(lib.source, id); }});
        screens::Backdrop backdrop(sources, [&] { return now; }, pool, main);
        screens::SystemsScreen screen(lib);
        screen.show();
        screens::SystemsScreenView view(screen, lib, facts, backdrop, [&] { return now; });
        // Pictures become quads of a stand-in texture, as the real drawer's would.
        view.setPictures(
            sources,
            [](ImDrawList* list, const library::PicturePtr&, const screens::Rect& r, bool) {
                // The id is merely recorded, as no renderer follows. Pictures sharing one id can
                // merge into one draw command, so there may be fewer commands than with real
                // textures.
                list->AddImage(reinterpret_cast<ImTextureID>(intptr_t(1)), ImVec2(float(r.x), float(r.y)),
                               ImVec2(float(r.x + r.width), float(r.y + r.height)));
            },
            [&](const std::string& key) { return key.size() % 2 ? logo : nullptr; }, pool, main);
        int direction = 1;
        auto frame = [&] {
            auto shelves = lib.list;
            int index = screens::shelfIndex(shelves, screen.position());
            // Here the turn comes before the move: at index 89 of 90 shelves, 89 + 1 is out of
            // range, so the direction flips and this frame already goes left.
            if (index + direction < 0 || index + direction >= static_cast<int>(shelves.size())) direction = -direction;
            screen.hear(direction > 0 ? session::MenuCommand::right : session::MenuCommand::left);
            // Advanced before the drain, so the executor and the drawing see the new time in this
            // frame.
            now += 1.0 / 60;
            main.drain();
            ImGui::NewFrame();
            facts.revise(1);
            screen.refresh();
            view.draw(1280, 800);
            ImGui::Render();
        };
        for (int i = 0; i < 120; ++i) {  // every shelf's pictures loaded once
            // What the workers post back after this frame is run by the drain in the next one.
            frame();
            pool.waitIdle();
        }
        for (auto _ : state) frame();
        // Pictures, sources and view are declared after the pool and die before it. Waiting lets
        // the workers finish with them, and the drain runs their posted results while the captured
        // objects still exist.
        pool.waitIdle();
        main.drain();
    }
    shell::Palette::setLook(shell::Look::normal);
    report(state, ("home " + shell::rawValue(theme)).c_str());
}
BENCHMARK(HomeFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// VANTILE_BENCH_FRAMES=N adds runs of exactly N home frames (for counting instructions).
const bool fixedHomeFrames = [] {
    // Runs during static initialisation, so the benchmark is registered before main starts them.
    // For one theme, counts taken at 100 and 300 frames differ by 200 frames' work; the setup and
    // the 120 warm-up frames cancel out.
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES"))
        benchmark::RegisterBenchmark("HomeFrameFixed", HomeFrame)->DenseRange(0, 9)->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
