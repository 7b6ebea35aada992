// Loading a 4 MiB game from a plain file, a deflated zip member and a 7z archive,
// reported in MiB/s of game bytes delivered.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/sevenzip/SevenZipArchive.hpp"
#include "emukit/tests/ZipBuilder.hpp"

namespace fs = std::filesystem;
using vantile::ROMLoader;

namespace {

// Compares how fast ROMLoader delivers the same game from three containers. One shared fixture
// builds the contents, writes the three files to a temporary folder and installs the 7z loader;
// each benchmark then passes one path to load. An empty path means the archive could not be made,
// and that benchmark is skipped.
constexpr size_t romSize = 4 << 20;

// Cartridge-like contents: code-ish stretches, tables and padding, so the archives
// compress about as much as real games (roughly half).
std::vector<uint8_t> makeROM() {
    auto rom = vantile::testing::pattern(romSize, 42);
    for (size_t i = 0; i < romSize; ++i) {
        // Padding is tested first and wins where the bands overlap. Offset 0x3005 lies in 4 KiB
        // block 3 and becomes 0xFF, although its 1 KiB block, 12, is also a table block; offset
        // 0x0C05 is in block 3 of 1 KiB and becomes 0x05.
        if ((i >> 12) % 4 == 3) rom[i] = 0xFF;            // padding
        else if ((i >> 10) % 3 == 0) rom[i] = uint8_t(i); // tables
        else rom[i] &= 0x3F;                              // code with a small alphabet
    }
    return rom;
}

struct Fixture {
    fs::path dir;
    std::string plain, zip, sevenZip;
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "vantile-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder
        // name afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        const auto rom = makeROM();
        plain = (dir / "Game.md").string();
        std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), romSize);
        zip = (dir / "Game.zip").string();
        const auto zipBytes = vantile::testing::buildZip({{"Game.md", rom, true}}).bytes;
        std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(zipBytes.data()), std::streamsize(zipBytes.size()));
        sevenZip = (dir / "Game.7z").string();
        const std::string command = "7z a -bd -y -t7z '" + sevenZip + "' '" + plain + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) sevenZip.clear();
        // The archive was packed from a single file, so its first entry is the game. Failures are
        // thrown, because the return type has no empty case.
        ROMLoader::sevenZipLoader = [](const std::string& path, int64_t, vantile::BuiltInSystem) {
            auto archive = vantile::SevenZipArchive::open(path);
            if (!archive || archive->entries().empty()) throw vantile::EmulatorError::corrupt("Couldn't open the 7z archive.");
            auto bytes = archive->extract(archive->entries()[0]);
            if (!bytes) throw vantile::EmulatorError::corrupt("Couldn't unpack the game.");
            return ROMLoader::Loaded{std::move(*bytes), archive->entries()[0].name};
        };
    }
    ~Fixture() { fs::remove_all(dir); }
};

// Built on first use, when a benchmark body asks for a path, and destroyed at program exit, which
// removes the folder.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void load(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("the 7z tool is not installed");
        return;
    }
    for (auto _ : state) {
        auto loaded = ROMLoader::load(path);
        benchmark::DoNotOptimize(loaded.data.data());
    }
    // Counts unpacked bytes rather than file size, so the three rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(romSize));
}

}  // namespace

static void BM_LoadPlainFile(benchmark::State& state) { load(state, fixture().plain); }
static void BM_LoadDeflatedZip(benchmark::State& state) { load(state, fixture().zip); }
static void BM_Load7z(benchmark::State& state) { load(state, fixture().sevenZip); }
BENCHMARK(BM_LoadPlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDeflatedZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load7z)->Unit(benchmark::kMillisecond);
