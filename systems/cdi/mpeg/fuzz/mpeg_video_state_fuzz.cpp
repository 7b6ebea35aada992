// Loading hostile video decoder states: the input overwrites the fixed fields of a
// state saved inside a picture (the rest of the input is more stream). A refused load
// must leave the decoder as it was; an accepted one must decode on safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/mpeg/tests/mpeg_video_test_support.hpp"

using namespace vantile::cdi;

namespace {

// The first 1602 bytes of an input land on the state's fields and whatever follows is decoded as
// stream. The seed is cut with the same constant, so the two have to agree.
constexpr size_t fixedBytes = 1602;
constexpr size_t startBytes = 900;  // of skip.m1v: inside its first picture

struct Start {
    std::vector<uint8_t> stream, state;
};

// Built on the first call and then shared by the seed writer and all runs, which take copies and
// leave it as it is.
const Start& start() {
    static const Start s = [] {
        Start st;
        st.stream = mpeg_test::readData("skip.m1v");
        cmpeg_video_handle* h = cmpeg_video_create(352, 240);
        std::vector<uint8_t> current(352 * 240 * 3 / 2);
        cmpeg_video_areas areas{{current.data(), uint32_t(current.size())}, {}, {}};
        size_t at = 0;
        // A call returns early at a picture header or a finished picture with only part of the
        // bytes taken, hence the loop. The size handed over stops at startBytes, so the decoder
        // runs dry there.
        while (at < startBytes) {
            size_t used = 0;
            cmpeg_video_decode(h, st.stream.data() + at, startBytes - at, &used, areas, nullptr);
            at += used;
        }
        st.state.resize(cmpeg_video_state_bytes(h));
        cmpeg_video_save(h, st.state.data());
        cmpeg_video_destroy(h);
        return st;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // Unchanged fields followed by the stream from byte 900 on: the seed itself simply resumes
        // the interrupted picture.
        auto seed = std::vector<uint8_t>(start().state.begin(), start().state.begin() + fixedBytes);
        seed.insert(seed.end(), start().stream.begin() + startBytes, start().stream.end());
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Start& s = start();
    static cmpeg_video_handle* h = cmpeg_video_create(352, 240);
    // The handle outlives the run, so loading the known state first wipes what the previous input
    // left and gives the refusal check below something exact to compare with.
    if (!cmpeg_video_load(h, s.state.data(), s.state.size())) std::abort();
    std::vector<uint8_t> state = s.state;
    std::memcpy(state.data(), data, std::min(size, fixedBytes));
    if (!cmpeg_video_load(h, state.data(), state.size())) {
        std::vector<uint8_t> after(state.size());
        cmpeg_video_save(h, after.data());
        if (after != s.state) std::abort();
        return 0;
    }
    std::vector<uint8_t> current(352 * 240 * 3 / 2, 1), forward(current.size(), 2), backward(current.size(), 3);
    const cmpeg_video_areas areas{{current.data(), uint32_t(current.size())},
                                  {forward.data(), uint32_t(forward.size())},
                                  {backward.data(), uint32_t(backward.size())}};
    const uint8_t* rest = size > fixedBytes ? data + fixedBytes : nullptr;
    size_t left = size > fixedBytes ? size - fixedBytes : 0;
    // A call can return without taking input, for example when a start code already in the buffer
    // ends a picture. The count keeps the loop finite even then.
    for (int i = 0; i < 10000 && left; ++i) {
        size_t used = 0;
        cmpeg_video_decode(h, rest, left, &used, areas, nullptr);
        rest += used;
        left -= used;
    }
    // A last picture with no start code after it is only delivered by this call.
    cmpeg_video_complete_picture(h, areas, nullptr);
    return 0;
}
