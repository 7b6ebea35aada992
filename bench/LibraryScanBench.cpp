// The game library over a ROM folder of 10,000 small generated games on five systems,
// with or without sparse multi-GiB disc and disk images beside them: the folder scan
// alone, and a whole rescan plus identification up to the last result applied (a
// fresh, empty library each time). Run on one core (taskset -c 0) with a warm file
// cache; the target is under 2 s for the whole pass, unmoved by the large images.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/library/Collation.hpp"
#include "app/library/LibraryStore.hpp"
#include "app/library/NameTable.hpp"
#include "app/library/RomFolder.hpp"
#include "app/library/RomScanner.hpp"
#include "emukit/Checksums.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

namespace fs = std::filesystem;
using namespace vantile;
using namespace vantile::library;

namespace {

constexpr int kGames = 10000;

using vantile::bench::cpuModel;

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Folder {
    fs::path dir;
    explicit Folder(bool largeImages) {
        std::string pattern = (fs::temp_directory_path() / "vantile-libbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        struct System {
            const char* folder;
            const char* ext;
            size_t size;
        };
        const System systems[] = {{"nes", "nes", 1024}, {"gb", "gb", 2048}, {"snes", "sfc", 1536},
                                  {"megadrive", "md", 2048}, {"gba", "gba", 4096}};
        std::string tables[5];
        for (int i = 0; i < kGames; ++i) {
            const System& s = systems[i % 5];
            std::vector<uint8_t> bytes(s.size);
            for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 13 + i * 7 + (k >> 7));
            std::string title = "Game " + std::to_string(i) + " (USA)";
            int shelf = (i / 5) % 20;  // a few subfolders per system
            writeFile(dir / "ROMs" / s.folder / ("Shelf " + std::to_string(shelf)) / (title + "." + s.ext), bytes);
            // Half the games are in the system's name table.
            if (i % 2 == 0) {
                char crc[9];
                std::snprintf(crc, sizeof crc, "%08X", Checksums::crc32(bytes));
                tables[i % 5] += std::string(crc) + "\t" + title + "\n";
            }
        }
        const char* ids[] = {"nes", "gb", "snes", "megadrive", "gba"};
        for (int k = 0; k < 5; ++k) {
            std::vector<uint8_t> text(tables[k].begin(), tables[k].end());
            writeFile(dir / "names" / (std::string(ids[k]) + ".tsv"), text);
        }
        if (largeImages) {
            // Sparse: they take no room, but a reader that opened them whole would pay.
            auto sparse = [&](const fs::path& path, uintmax_t size) {
                fs::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary).put('\0');
                fs::resize_file(path, size);
            };
            sparse(dir / "ROMs/pcengine/Big Disc (Japan).iso", uintmax_t(4) << 30);
            sparse(dir / "ROMs/amiga/Workbench.hdf", uintmax_t(2) << 30);
            sparse(dir / "ROMs/cdi/Film.iso", uintmax_t(3) << 30);
            sparse(dir / "ROMs/saturn/Game (Track 1).bin", uintmax_t(3) << 30);
            writeFile(dir / "ROMs/saturn/Game.cue",
                      std::vector<uint8_t>{'F', 'I', 'L', 'E', ' ', '"', 'G', 'a', 'm', 'e', ' ', '(', 'T', 'r', 'a',
                                           'c', 'k', ' ', '1', ')', '.', 'b', 'i', 'n', '"', ' ', 'B', 'I', 'N', 'A',
                                           'R', 'Y', '\n'});
        }
    }
    ~Folder() { fs::remove_all(dir); }
};

const bool cpuNamed = (benchmark::AddCustomContext("cpu_model", cpuModel()), true);

Folder& folder(bool large) {
    static Folder small(false);
    static Folder big(true);
    return large ? big : small;
}

void BM_RomScannerScan(benchmark::State& state) {
    collation::setLocale("root");
    Folder& f = folder(state.range(0) != 0);
    size_t found = 0;
    for (auto _ : state) {
        auto result = RomScanner::scan(f.dir / "ROMs");
        found = 0;
        for (auto& [id, list] : result.games) found += list.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["games"] = double(found);
    state.counters["games/s"] = benchmark::Counter(double(found) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RescanAndIdentify(benchmark::State& state) {
    collation::setLocale("root");
    Folder& f = folder(state.range(0) != 0);
    NameTable::setResourceFolder(f.dir / "names");
    NameTable::forSystem("nes");  // tables are parsed once per run, as in the app
    platform::UserDefaults defaults(f.dir / "settings.json");
    RomFolder roms({"vantile", "--roms", (f.dir / "ROMs").string()}, defaults);
    platform::Executor main([] { return 0.0; });  // the delayed write never comes due here
    int identified = 0;
    for (auto _ : state) {
        fs::remove_all(f.dir / "support");
        LibraryStore::Environment env;
        env.main = &main;
        env.folder = f.dir / "support";
        env.romFolder = &roms;
        env.defaults = &defaults;
        auto store = std::make_unique<LibraryStore>(env);
        store->rescan();
        while (store->scanning() || store->identifying() ) {
            if (main.drain() == 0) std::this_thread::yield();
        }
        identified = 0;
        for (const auto& g : store->allGames()) identified += g.canonical.has_value();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["games"] = double(kGames);
    state.counters["named"] = double(identified);
    state.counters["games/s"] = benchmark::Counter(double(kGames) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RomScannerScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RescanAndIdentify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
