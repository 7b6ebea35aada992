// The video decoder on arbitrary bytes, fed in pieces whose sizes come from the input
// itself, with picture areas kept as the video chip keeps them (some missing or short).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/mpeg/tests/mpeg_video_test_support.hpp"

using namespace vantile::cdi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // The streams up to their fourth picture (an intra, a forward and a bidirectional
        // one come first in each): an input costs what its pictures cost, and later ones
        // of the same kinds add nothing the fuzzer cannot reach by mutating these.
        std::vector<std::vector<uint8_t>> seeds;
        for (const char* name : {"skip.m1v", "matrix.m1v"}) {
            auto s = mpeg_test::readData(name);
            size_t at = 0;
            for (int picture = 0; picture < 4 && at != s.size(); ++picture) {
                const uint8_t code[] = {0x00, 0x00, 0x01, 0x00};
                at = size_t(std::search(s.begin() + ptrdiff_t(at + (picture ? 4 : 0)), s.end(), code, code + 4) - s.begin());
            }
            s.resize(at);
            s.insert(s.begin(), {0x00, 0x00, 0x00, 0x00});  // split pattern bytes
            seeds.push_back(std::move(s));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    data += 4;
    size -= 4;
    static cmpeg_video_handle* h = cmpeg_video_create(384, 288);
    cmpeg_video_clear(h);
    // Kept from input to input, emptied here (a fresh picture area is a new mapping under
    // the sanitizers); each is filled whole before it is used.
    static std::vector<uint8_t> current, forward, backward;
    current.clear(), forward.clear(), backward.clear();
    auto area = [](std::vector<uint8_t>& v) { return cmpeg_video_area{v.data(), uint32_t(v.size())}; };
    cmpeg_video_areas areas;
    size_t at = 0;
    int guard = 0;
    while (at < size && ++guard < 100000) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min(size - at, size_t(seed >> 16) % 700 + 1);
        size_t used = 0;
        cmpeg_video_picture_info info;
        const int r = cmpeg_video_decode(h, data + at, piece, &used, areas, &info);
        if (used > piece) __builtin_trap();
        at += used;
        if (r == cmpeg_video_picture_header) {
            const uint32_t bytes = cmpeg_video_area_bytes(h);
            // Now and then an area one byte short, to reach the refusals.
            const uint32_t shortBy = (seed >> 8) % 29 == 0 ? 1 : 0;
            current.assign(bytes - shortBy, 0x40);
            forward.resize(bytes, 0x80);
            backward.resize(bytes, 0xC0);
            areas = {area(current), area(forward), area(backward)};
        } else if (r == cmpeg_video_picture_done) {
            if (info.width <= 0 || info.height <= 0) __builtin_trap();
            backward.swap(forward);
            forward = current;
        }
        if (r == cmpeg_video_need_data && used == 0 && piece > 0) break;
    }
    cmpeg_video_picture_info info;
    cmpeg_video_complete_picture(h, areas, &info);
    return 0;
}
