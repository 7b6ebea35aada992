// Arbitrary bytes as JVC images with each header size: byte 0 picks the header size
// (0-4), the next bytes are the header, the rest the sectors, cut to whole 256-byte
// units so that every header size is reached. A loaded image is built into tracks that
// must all be sorted flux positions within one revolution. Every track costs the same
// steps to build whatever its bytes, so images of more than two track sides (one track
// of both sides, or two of one; few sectors a track make many tracks of few bytes) go
// only through the geometry (which reads the header and the length alone, the length as
// the loader pads it): a whole disk built each time made each input cost as much as
// dozens, and each further track side built costs as much as the rest of an input. One image is loaded
// into from input to input: its tracks are megabytes, each a fresh mapping under the
// sanitizers when allocated anew.
#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/FloppyImage.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace vantile;

namespace {

constexpr size_t builtSides = 2;  // track sides of standard sectors an input may build

// Tens of thousands of positions a track, the same compares for every image: out of the
// fuzz build's coverage, eight positions at a time through a block of a fixed size (kept
// in registers by the sanitized build, where each position's own check was most of it),
// read as four 8-byte moves (a copy of 32 bytes is a call into the sanitizer's memcpy
// there). The track is checked by the sanitizer once as a whole (checkRange, by the
// caller), not at each move.
VANTILE_NO_COVERAGE VANTILE_UNCHECKED bool sortedInRevolution(const uint32_t* p, size_t n) {
    uint32_t last = 0;
    bool ok = true;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint32_t block[8];
        for (size_t q = 0; q < 8; q += 2) {
            uint64_t two;
            std::memcpy(&two, p + i + q, 8);
            std::memcpy(block + q, &two, 8);
        }
        for (size_t j = 0; j < 8; ++j) {
            ok &= block[j] < coco::FloppyImage::revolution && (i + j == 0 || block[j] > last);
            last = block[j];
        }
    }
    for (; i < n; ++i) {
        ok &= p[i] < coco::FloppyImage::revolution && (i == 0 || p[i] > last);
        last = p[i];
    }
    return ok;
}

// The image loaded into from input to input. Its every track is first built once, at
// the start: storage an input had to allocate for good would have libFuzzer take it for
// a leak, running the input again and then searching the whole heap.
coco::FloppyImage& image() {
    static coco::FloppyImage disk = [] {
        coco::FloppyImage d(42, 2);
        std::vector<uint8_t> whole = {18, 2};
        whole.resize(whole.size() + 42 * 2 * 4608, 0);
        if (!coco::FloppyImage::loadJVC(whole, 42, 2, d)) __builtin_trap();
        return d;
    }();
    return disk;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    image();
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const std::vector<std::vector<uint8_t>> headers = {{}, {18}, {18, 2}, {9, 1, 2}, {10, 1, 1, 0}};
        for (size_t h = 0; h < headers.size(); ++h) {
            std::vector<uint8_t> seed = {static_cast<uint8_t>(h)};
            seed.insert(seed.end(), headers[h].begin(), headers[h].end());
            // The headerless one a whole disk, so that inputs reach the lengths only the
            // geometry reads.
            auto body = coco::test::diskImage({{"GAME", "BIN", 2, coco::test::machineCode(0x3000, {0x39}, 0x3000)}});
            body.resize(h == 0 ? body.size() : builtSides * 4608);
            seed.insert(seed.end(), body.begin(), body.end());
            seeds.push_back(seed);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 400'000) return 0;
    const size_t header = data[0] % 5;
    if (size - 1 < header) return 0;
    std::vector<uint8_t> file(data + 1, data + 1 + header);
    const size_t body = ((size - 1 - header) / 256) * 256;
    size_t length = header + body;  // as the loader pads it
    if (length % 256 == 0 && length % 4608 != 0 && length < 42 * 4608) length = (length / 4608 + 1) * 4608;
    const auto g = coco::FloppyImage::jvcGeometry(length, file);
    if (g && (g->tracks < 0 || g->tracks > 82 || g->heads < 1 || g->sectorsPerTrack < 1)) __builtin_trap();
    if (body > builtSides * 4608 || (g && g->tracks * g->heads > static_cast<int>(builtSides))) return 0;
    file.insert(file.end(), data + 1 + header, data + 1 + header + body);
    coco::FloppyImage& disk = image();
    if (!coco::FloppyImage::loadJVC(file, 42, 2, disk)) return 0;
    if (disk.tracks != 42 || disk.heads != 2 || !disk.writtenTracks.empty()) __builtin_trap();
    for (int t = 0; t < 42; ++t)
        for (int h = 0; h < 2; ++h) {
            const auto& buf = disk.buffer(t, h);
            vantile::checkRange(buf.data(), buf.size() * sizeof(uint32_t));
            if (!sortedInRevolution(buf.data(), buf.size())) __builtin_trap();
        }
    return 0;
}
