// The games screen's per-frame rule work with a shelf of 10,000 games, in each of the
// nine layouts, the selection moving every frame: the shelf's games, the current game,
// the bar, and what each layout works out for the items in view (list rows, grid
// cards, carousel plates with the information panel's words, cover-flow placement and
// perspective strips). Drawing is not part of it.

#include "bench/BenchSupport.hpp"
#include "bench/ScreenBenchHosts.hpp"
#include "app/library/Collation.hpp"
#include "app/library/LibraryStore.hpp"
#include "app/library/RomFolder.hpp"
#include "app/screens/CoverFlow.hpp"
#include "app/screens/GameArt.hpp"
#include "app/screens/GamesScreenModel.hpp"
#include "app/screens/InfoPanelModel.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace vantile;
using namespace vantile::screens;

using vantile::bench::cpuModel;

using BenchHost = vantile::bench::GamesBenchHost;

// What one frame works out at 1280 × 800 for the items in view.
size_t frame(GamesScreenModel& screen, BenchHost& host) {
    size_t work = 0;
    const auto& games = screen.games();
    int index = indexOf(games, screen.selected());
    work += screen.countText().size() + screen.barNote().size();
    for (const auto& h : screen.hints()) work += h.label.size();
    const Game* current = screen.current();
    switch (screen.layout()) {
    case kList:
    case kCarouselLeft:
    case kCarouselRight: {
        // About 14 rows or plates in view around the selection, and the panel's words.
        int first = std::max(0, index - 7);
        for (int i = first; i < std::min<int>(first + 14, static_cast<int>(games.size())); ++i)
            work += displayTitle(games[static_cast<size_t>(i)]).size();
        if (current)
            work += panelTitle(*current, std::nullopt).size() + panelSubtitle(*current, std::nullopt, screen.mixed()).size();
        work += static_cast<size_t>(carouselColumnWidth(1280, false));
        break;
    }
    case kGrid: {
        int columns = gridColumns(1280, CoverArt::box3d);
        host.columns = columns;
        int row = index / columns;
        for (int i = std::max(0, (row - 2) * columns); i < std::min<int>((row + 3) * columns, static_cast<int>(games.size())); ++i)
            work += artKey(games[static_cast<size_t>(i)], CoverArt::box3d).size() + displayTitle(games[static_cast<size_t>(i)]).size();
        break;
    }
    case kCoverFlow: {
        auto geometry = flowGeometry(1280, 700, false);
        if (!geometry) break;
        double position = rowPosition(index, 0, geometry->spread);
        auto range = drawnRange(position, geometry->spread.reach, static_cast<int>(games.size()));
        for (int i = range.first; i <= range.last; ++i) {
            auto p = placeCover(i, position, geometry->spread);
            work += perspectiveStrips(geometry->spread.cover * p.scale, geometry->tall * p.scale, p.angle, 16).size();
            work += artKey(games[static_cast<size_t>(i)], CoverArt::box3d).size();
        }
        if (current) work += displayTitle(*current).size();
        break;
    }
    }
    return work;
}

void GamesScreenFrame(benchmark::State& state) {
    static BenchHost host(10000, 11);
    host.layout = static_cast<int>(state.range(0));
    GamesScreenModel screen(host, Shelf::all());
    screen.appear();
    bool forward = true;
    for (auto _ : state) {
        host.clock += 1.0 / 60;
        screen.hear(forward ? MenuCommand::right : MenuCommand::left);
        const auto& games = screen.games();
        int i = indexOf(games, screen.selected());
        if (i == static_cast<int>(games.size()) - 1) forward = false;
        if (i == 0) forward = true;
        benchmark::DoNotOptimize(frame(screen, host));
    }
    state.SetLabel(cpuModel() + ", " + layoutName(host.layout).value_or("?"));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x60fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(GamesScreenFrame)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

}  // namespace
