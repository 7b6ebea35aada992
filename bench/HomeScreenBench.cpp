// One home-screen frame's rule work in each of the ten themes: selection moved every
// frame, every shelf's count, badge, detail and covers read, layout sizes, about text
// and line budget, collage cells. 10,000 games over 40 systems and 50 playlists; the
// picture and count services answer at once. (The drawing itself is not included.)
#include "bench/BenchSupport.hpp"
#include "bench/ScreenBenchHosts.hpp"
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

using Library = vantile::bench::HomeBenchLibrary;

// The benchmark argument picks the theme by index. The library, screen and facts are built once,
// before the timed loop, so an iteration measures only the repeated frame work and not the setup.
void HomeFrame(benchmark::State& state) {
    auto theme = shell::allSystemThemes()[state.range(0)];
    Library lib;
    lib.currentTheme = theme;
    screens::SystemsScreen screen(lib);
    screen.show();
    // Two callbacks feed the facts: the first gives a shelf's game count, the second its covers. A
    // system shelf is counted under its system's id, any other under its own, and an id with no
    // entry counts as 0.
    screens::ShelfFacts facts({[&](const shell::Shelf& shelf) {
                                   auto found = lib.counts.find(shelf.system ? shelf.system->id : shelf.id);
                                   return found == lib.counts.end() ? 0 : found->second;
                               },
                               [&](const std::string& id) { return library::covers(lib.source, id); }});
    int direction = 1;
    for (auto _ : state) {
        auto shelves = screen.shelves();
        int index = screens::shelfIndex(shelves, screen.position());
        // Turns round before a step would leave the row, so the selection sweeps back and forth.
        // With 50 shelves, index 49 going right gives 50, so the direction becomes -1 and the
        // command below is left.
        if (index + direction < 0 || index + direction >= static_cast<int>(shelves.size())) direction = -direction;
        screen.hear(direction > 0 ? session::MenuCommand::right : session::MenuCommand::left);
        screen.refresh();
        facts.revise(1);
        // The position is read again after the move, so this is the newly selected shelf, looked
        // up in the list taken at the start of the frame.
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
            // Only shelves that are neither a game nor a system have collage cells worked out,
            // from their number of covers.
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
// DenseRange includes both ends, so this registers ten runs, one for each index from 0 to 9.
BENCHMARK(HomeFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// VANTILE_BENCH_FRAMES=N adds runs of exactly N frames (for counting instructions).
const bool fixedFrames = [] {
    // Runs during static initialisation, so the variable must be set before the program starts.
    // Without it only the self-timed runs above are registered.
    if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES"))
        benchmark::RegisterBenchmark("HomeFrameFixed", HomeFrame)->DenseRange(0, 9)->Iterations(std::atoi(frames));
    return true;
}();

}  // namespace
