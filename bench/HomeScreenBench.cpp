// One home-screen frame's rule work in each of the ten themes: selection moved every
// frame, every shelf's count, badge, detail and covers read, layout sizes, about text
// and line budget, collage cells. 10,000 games over 40 systems and 50 playlists; the
// picture and count services answer at once. (The drawing itself is not included.)
#include "bench/BenchSupport.hpp"
#include "app/library/SystemArt.hpp"
#include "app/screens/About.hpp"
#include "app/screens/Collage.hpp"
#include "app/screens/LineLayout.hpp"
#include "app/screens/ShelfFacts.hpp"
#include "app/screens/ShelfTexts.hpp"
#include "app/screens/SystemsCarousel.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/SystemsGrid.hpp"
#include "app/screens/SystemsScreen.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>

using namespace vantile;

namespace {

using vantile::bench::cpuModel;

struct Library : screens::HomeHost {
    library::CoverSource source;
    std::vector<shell::Shelf> list;
    std::map<std::string, int> counts;
    shell::SystemTheme currentTheme = shell::SystemTheme::line;
    std::optional<std::string> saved;

    Library() {
        const auto& systems = library::GameSystem::all();
        for (int s = 0; s < 40; ++s) {
            source.systems.push_back(systems[s]);
            auto& games = source.games[systems[s].id];
            for (int g = 0; g < 250; ++g) {
                library::Game game;
                game.systemID = systems[s].id;
                game.title = "Game " + std::to_string(g);
                game.path = game.title + ".bin";
                game.id = game.systemID + "/" + game.path;
                game.favorite = g % 50 == 0;
                if (game.favorite) source.favorites.push_back(game);
                games.push_back(game);
            }
        }
        for (int p = 0; p < 50; ++p) source.playlists.push_back({source.games[systems[p % 40].id][p]});
        source.lastPlayed = {source.games[systems[0].id][1], source.games[systems[1].id][2]};
        for (const auto& game : source.lastPlayed) list.push_back(shell::Shelf::forGame(game));
        for (const auto* shelf : {&shell::Shelf::all(), &shell::Shelf::favorites(), &shell::Shelf::playlists()})
            list.push_back(*shelf);
        for (const auto& system : source.systems) list.push_back(shell::Shelf::forSystem(system));
        counts = {{"all", 10000}, {"favorites", static_cast<int>(source.favorites.size())}, {"playlists", 50}};
        for (const auto& system : source.systems) counts[system.id] = 250;
    }
    std::vector<shell::Shelf> shelves() const override { return list; }
    shell::SystemTheme theme() const override { return currentTheme; }
    void setTheme(shell::SystemTheme theme) override { currentTheme = theme; }
    std::optional<std::string> selectedShelfID() const override { return saved; }
    void setSelectedShelfID(std::optional<std::string> id) override { saved = std::move(id); }
    int gridColumns() const override { return 8; }
    void push(shell::Screen) override {}
    void launch(const library::Game&) override {}
};

void HomeFrame(benchmark::State& state) {
    auto theme = shell::allSystemThemes()[state.range(0)];
    Library lib;
    lib.currentTheme = theme;
    screens::SystemsScreen screen(lib);
    screen.show();
    screens::ShelfFacts facts({[&](const shell::Shelf& shelf) {
                                   auto found = lib.counts.find(shelf.system ? shelf.system->id : shelf.id);
                                   return found == lib.counts.end() ? 0 : found->second;
                               },
                               [&](const std::string& id) { return library::covers(lib.source, id); }});
    int direction = 1;
    for (auto _ : state) {
        auto shelves = screen.shelves();
        int index = screens::shelfIndex(shelves, screen.position());
        if (index + direction < 0 || index + direction >= static_cast<int>(shelves.size())) direction = -direction;
        screen.hear(direction > 0 ? session::MenuCommand::right : session::MenuCommand::left);
        screen.refresh();
        facts.revise(1);
        const auto* current = screens::currentShelf(shelves, screen.position());
        auto line = screens::LineLayout::sizes(1280, 800, false);
        auto grid = screens::SystemsGrid::sizes(1280, false);
        auto wheel = screens::SystemsCarousel::sizes(1280, 800, false);
        auto flow = screens::SystemsCoverFlow::sizes(1280, 800);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(grid);
        benchmark::DoNotOptimize(wheel);
        benchmark::DoNotOptimize(flow);
        for (const auto& shelf : shelves) {
            benchmark::DoNotOptimize(facts.badge(shelf));
            if (!shelf.game && !shelf.system)
                benchmark::DoNotOptimize(screens::Collage::cells(196, 147, static_cast<int>(facts.covers(shelf).size())));
        }
        const auto& detail = facts.detail(*current);
        auto about = screens::aboutText(*current);
        benchmark::DoNotOptimize(screens::About::lineBudget(screens::About::room(600, false, true), false, !detail.empty()));
        benchmark::DoNotOptimize(about);
    }
    state.SetLabel(shell::rawValue(theme) + " on " + cpuModel());
}
BENCHMARK(HomeFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// VANTILE_BENCH_FRAMES=N adds runs of exactly N frames (for counting instructions).
const bool fixedFrames = [] {
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES"))
        benchmark::RegisterBenchmark("HomeFrameFixed", HomeFrame)->DenseRange(0, 9)->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
