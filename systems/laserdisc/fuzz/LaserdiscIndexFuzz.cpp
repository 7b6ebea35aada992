// Index files and streams of any bytes. Byte 0 picks the half: an index file read
// against the test disc's stream (whose size the fuzzer's bytes 1-8 may match), or a
// stream to scan and open. A trusted index must describe GOPs inside the stream.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/laserdisc/LaserdiscVideo.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace vantile::laserdisc;

namespace {

// A small stream: a sequence header, then GOP headers each before two pictures.
const std::vector<uint8_t>& stream() {
    // Built once and kept for the process, because MemorySource holds only a view of these bytes.
    // The length is 12 + 4 * (8 + 2 * 10) = 124 bytes, with GOP headers at offsets 12, 40, 68 and
    // 96.
    static const std::vector<uint8_t> s = [] {
        std::vector<uint8_t> v = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x14, 0, 0, 0, 0};
        for (int g = 0; g < 4; ++g) {
            const uint8_t gop[] = {0, 0, 1, 0xB8, 0, 0, 0, static_cast<uint8_t>(g ? 0 : 0x40)};
            v.insert(v.end(), std::begin(gop), std::end(gop));
            for (int p = 0; p < 2; ++p) {
                const uint8_t pic[] = {0, 0, 1, 0, 0, static_cast<uint8_t>(p ? 0x50 : 0x08), 0xFF, 0xF8, 0x12, 0x34};
                v.insert(v.end(), std::begin(pic), std::end(pic));
            }
        }
        return v;
    }();
    return s;
}

// Aborts, which the fuzzer reports as a crash, unless the index has at least one GOP and its two
// lists pair up. Offsets and first frames must both rise strictly, so two GOPs sharing either
// value fail.
void check(const VideoIndex& index, int64_t size) {
    if (index.gopFirstFrame.empty() || index.gopFirstFrame.size() != index.gopOffset.size()) std::abort();
    for (size_t g = 0; g < index.gopOffset.size(); ++g) {
        if (index.gopOffset[g] < 0 || index.gopOffset[g] >= size) std::abort();
        if (g && (index.gopOffset[g] <= index.gopOffset[g - 1] || index.gopFirstFrame[g] <= index.gopFirstFrame[g - 1]))
            std::abort();
        // The bound is exclusive: with 8 frames, a GOP may start at frame 7 but not at 8, so the
        // last GOP holds at least one frame.
        if (index.gopFirstFrame[g] >= index.frameCount) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> out;
        const MemorySource source(stream());
        auto index = LaserdiscVideo::scan(source);
        // The leading byte is the selector the entry point strips off; an even one sends the rest
        // to readIndex.
        std::vector<uint8_t> file = {0};
        const auto bytes = LaserdiscVideo::indexBytes(*index, static_cast<int64_t>(stream().size()));
        file.insert(file.end(), bytes.begin(), bytes.end());
        out.push_back(file);
        std::vector<uint8_t> scan = {1};
        scan.insert(scan.end(), stream().begin(), stream().end());
        out.push_back(scan);
        return out;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    // Only the low bit counts, so 3 scans like 1 and 2 reads an index like 0.
    if (data[0] & 1) {
        const MemorySource source(rest);
        if (auto index = LaserdiscVideo::scan(source)) check(*index, source.size());
        if (size - 1 <= 4096) {
            // The video takes ownership of its source, so this one holds its own bytes instead of
            // viewing the fuzzer's buffer.
            struct Copy final : ByteSource {
                std::vector<uint8_t> b;
                int64_t size() const override { return static_cast<int64_t>(b.size()); }
                size_t readAt(int64_t offset, uint8_t* into, size_t count) const override {
                    return MemorySource(b).readAt(offset, into, count);
                }
            };
            auto copy = std::make_unique<Copy>();
            copy->b.assign(rest.begin(), rest.end());
            // With no index file at that path and no cache, the index has to come from the stream
            // itself.
            if (auto video = LaserdiscVideo::open(std::move(copy), "/nonexistent.dat", std::nullopt))
                check(video->index(), static_cast<int64_t>(size - 1));
        }
    } else {
        const MemorySource source(stream());
        if (auto index = LaserdiscVideo::readIndex(rest, source)) check(*index, source.size());
    }
    return 0;
}
