// Box-art ingest (decode, shrink to 320 wide, JPEG encode) of one 640 x 480 picture,
// and the listing of games that need information over a 10,000-game library.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/library/InfoFetcher.hpp"
#include "app/library/InfoStore.hpp"
#include "app/library/Pictures.hpp"
#include "emukit/PNG.hpp"
#include "platform/ImageCodec.hpp"

using namespace vantile;
using namespace vantile::library;

namespace {

using vantile::bench::cpuModel;

// Builds a pattern that varies from pixel to pixel, each colour wrapping at 256, with opaque
// alpha. For x = 100, y = 10: red is 310 - 256 = 54, green is 20, and blue is (100 ^ 10) * 5 =
// 550, which wraps to 38.
std::vector<uint8_t> samplePNG() {
    std::vector<uint8_t> rgba(640 * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = &rgba[(y * 640 + x) * 4];
            p[0] = uint8_t(x * 3 + y);
            p[1] = uint8_t(y * 2);
            p[2] = uint8_t((x ^ y) * 5);
            p[3] = 255;
        }
    return PNG::encodeRGBA(rgba.data(), 640, 480);
}

void BoxArtIngest(benchmark::State& state) {
    // Made before the loop, so encoding the PNG is not part of the measured time.
    auto png = samplePNG();
    for (auto _ : state) {
        auto picture = decodePicture(png);
        auto small = platform::shrunk(*picture, 320);
        auto jpeg = platform::encodeJPEG(small, 85);
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(cpuModel() + "; pictures/s");
}
BENCHMARK(BoxArtIngest)->Unit(benchmark::kMillisecond);

void GamesNeedingInfo10k(benchmark::State& state) {
    // The process ID keeps runs going on at the same time out of each other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("vantile-bench-info-" + std::to_string(getpid()));
    InfoStore store({folder / "Info", folder / "Box3D", folder / "manual", nullptr, nullptr});
    std::vector<Game> games;
    const char* systems[] = {"nes", "snes", "gb", "megadrive", "zcode"};
    for (int i = 0; i < 10000; ++i) {
        Game g;
        g.systemID = systems[i % 5];
        g.path = "Games/Game number " + std::to_string(i) + ".bin";
        g.id = g.systemID + "/" + g.path;
        // The strides 7, 50 and 3 overlap, so the listing meets mixed cases: game 21 is
        // unidentified but known, game 150 is a favourite and known. As 50 is a multiple of 5, all
        // 200 favourites fall on "nes".
        g.identified = i % 7 != 0;
        g.favorite = i % 50 == 0;
        if (i % 3 == 0) store.insertKnown(InfoStore::key(g));
        games.push_back(g);
    }
    for (auto _ : state) benchmark::DoNotOptimize(gamesNeedingInfo(games, store).size());
    state.SetLabel(cpuModel() + "; listings/s");
    // One item is a whole listing of the 10,000 games, not one game.
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(folder);
}
BENCHMARK(GamesNeedingInfo10k)->Unit(benchmark::kMillisecond);

}  // namespace
