// Sequential raw-sector reads from compressed CHD images, as a disc drive makes them.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "emukit/cdimage/CDImage.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"

using namespace vantile::cdimage;
using namespace vantile::cdimage::testing;

namespace {

constexpr int64_t frames = 4000;

// A Mode 1 sector whose user data repeats a short record, as file systems and game
// data often do; the sectors of rawSector() are random and so the worst case.
Bytes typicalSector(int64_t lba) {
    Bytes s(2352, 0);
    CDImage::makeHeader(lba, CDImage::Mode::mode1, s.data());
    for (int i = 0; i < 2048; ++i) s[16 + i] = static_cast<uint8_t>((i % 48) * 5 + lba / 16);
    CDImage::generateEDC(s.data());
    CDImage::generateECC(s.data());
    return s;
}

// A one-track disc in a fresh CHD; hunks of 8 frames, as CHD tools make for CDs.
std::string makeDisc(const std::string& name, const std::string& type, int codecSlot, bool typical = false) {
    static const std::string folder = makeTempFolder();
    CDImage::Mode mode = type == "AUDIO" ? CDImage::Mode::audio : CDImage::Mode::mode1;
    CHDTrack track;
    track.type = type;
    track.frames = frames;
    for (int64_t lba = 0; lba < frames; ++lba) {
        Bytes frame = chdFrameData(typical ? typicalSector(lba) : rawSector(lba, mode, 1), type);
        track.data.insert(track.data.end(), frame.begin(), frame.end());
    }
    CHDOptions options;
    options.stripSyncAndECC = true;
    options.plan = [codecSlot](int64_t, bool) { return CHDHunk{codecSlot, 0}; };
    std::string path = folder + "/" + name;
    writeFile(path, writeCHD({track}, options).bytes);
    return path;
}

void readSequentially(benchmark::State& state, const std::string& path) {
    auto image = CDImage::open(path);
    uint8_t sector[2352];
    int64_t lba = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(image->readSector(lba, sector));
        if (++lba == frames) lba = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("sectors/s = items_per_second");
}

void BM_CHDDeflateSequential(benchmark::State& state) {
    static const std::string path = makeDisc("zlib.chd", "MODE1_RAW", 1);
    readSequentially(state, path);
}

void BM_CHDFLACSequential(benchmark::State& state) {
    static const std::string path = makeDisc("flac.chd", "AUDIO", 2);
    readSequentially(state, path);
}

// Random sectors: the worst case for LZMA, which decodes them literal by literal.
void BM_CHDLZMASequential(benchmark::State& state) {
    static const std::string path = makeDisc("lzma.chd", "MODE1_RAW", 0);
    readSequentially(state, path);
}

void BM_CHDLZMATypicalData(benchmark::State& state) {
    static const std::string path = makeDisc("lzma-typical.chd", "MODE1_RAW", 0, true);
    readSequentially(state, path);
}

void BM_CHDDeflateTypicalData(benchmark::State& state) {
    static const std::string path = makeDisc("zlib-typical.chd", "MODE1_RAW", 1, true);
    readSequentially(state, path);
}

}  // namespace

BENCHMARK(BM_CHDDeflateSequential);
BENCHMARK(BM_CHDDeflateTypicalData);
BENCHMARK(BM_CHDLZMATypicalData);
BENCHMARK(BM_CHDFLACSequential);
BENCHMARK(BM_CHDLZMASequential);
