// The decoder's saved state: its size, a round trip in the middle of a stream, and
// refusal of every field value the decoder never produces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "systems/cdi/mpeg/tests/mpeg_video_test_support.hpp"

using namespace vantile::cdi;
using namespace vantile::cdi::mpeg_test;

namespace {

// Checks that a saved decoder state has a fixed size, resumes a stream exactly, and is refused as
// a whole when a field is out of range. save() takes a snapshot that the tests compare byte for
// byte, patch at fixed offsets or load into another decoder. Those offsets are tied to the state's
// layout, so moving a field means changing them here. Reference pictures and the picture in
// progress are not in the state; the Caller holds them, and a resumed decoder needs both halves.
std::vector<uint8_t> save(cmpeg_video_handle* h) {
    std::vector<uint8_t> s(cmpeg_video_state_bytes(h));
    cmpeg_video_save(h, s.data());
    return s;
}

TEST(MPEGVideoState, SizeAtTheVideoChipsMaximum) {
    cmpeg_video_handle* h = cmpeg_video_create(768, 576);
    EXPECT_EQ(cmpeg_video_state_bytes(h), 1992258u);
    cmpeg_video_destroy(h);
    EXPECT_EQ(cmpeg_video_create(0, 576), nullptr);
    EXPECT_EQ(cmpeg_video_create(768, -1), nullptr);
}

TEST(MPEGVideoState, RoundTripMidStreamContinuesIdentically) {
    const auto data = readData("ibp.m1v");
    Caller whole;
    whole.feed(data);
    whole.finish();
    // The cuts include one near the start and one 500 bytes before the end. The stream must be
    // longer than 3001 bytes, as the offsets are not checked against its size.
    for (size_t split : {size_t(40), size_t(3001), data.size() / 2, data.size() - 500}) {
        Caller first;
        first.feed(data.data(), split);
        const auto state = save(first.handle);
        Caller second;
        ASSERT_TRUE(cmpeg_video_load(second.handle, state.data(), state.size()));
        // Saving straight after the load shows that no field was dropped or altered on the way in.
        EXPECT_EQ(save(second.handle), state);
        // The caller's own references and picture in progress travel beside the decoder state.
        second.pictures = first.pictures;
        second.current = first.current;
        second.older = first.older;
        second.newer = first.newer;
        // areas() picks the references by type, so without this copy a P or B picture cut in the
        // middle would go on with no reference areas.
        second.type = first.type;
        second.temporal = first.temporal;
        second.fillForMissing = first.fillForMissing;
        second.feed(data.data() + split, data.size() - split);
        second.finish();
        EXPECT_EQ(second.errors, 0);
        EXPECT_TRUE(second.pictures == whole.pictures) << "split " << split;
    }
}

TEST(MPEGVideoState, RefusesValuesNoDecoderReaches) {
    const auto data = readData("skip.m1v");
    Caller c;
    c.feed(data.data(), 900);  // inside the first picture
    const auto good = save(c.handle);
    ASSERT_EQ(good[1369], 1) << "the test state should be inside a picture";
    // One field to spoil: the low `bytes` bytes of value are written at offset `at`. Many values
    // lie just past a limit, such as 1361 for a 1360-byte buffer or 769 for a maximum width of
    // 768. Others depend on the picture in the good state: 23, 16 and 330 fit a picture of 22 by
    // 15 macroblocks, whose addresses end at 329.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
    } cases[] = {
        {"buffer length", 1360, 1361, 4},      {"bit position", 1364, 8 * 1360 + 1, 4},
        {"state", 1368, 12, 1},                {"flag", 1369, 2, 1},
        {"escape", 1373, 34, 4},               {"negative escape", 1373, uint32_t(-33), 4},
        {"width", 1377, 769, 4},               {"height", 1381, 577, 4},
        {"negative width", 1377, uint32_t(-16), 4}, {"mb width", 1385, 23, 4},
        {"mb height", 1389, 16, 4},            {"luma stride", 1393, 368, 4},
        {"chroma stride", 1397, 100, 4},       {"rate code", 1409, 9, 1},
        {"time code", 1410, 1u << 25, 4},      {"coding type", 1545, 5, 4},
        {"temporal reference", 1549, 1024, 2}, {"forward f", 1556, 3, 4},
        {"backward f", 1560, 128, 4},          {"scale", 1564, 32, 4},
        {"address low", 1568, uint32_t(-2), 4}, {"address high", 1568, 330, 4},
        {"dc predictor", 1572, 1u << 30, 4},   {"vector", 1584, 5000, 4},
        {"last flag", 1601, 7, 1},
    };
    for (const auto& k : cases) {
        auto bad = good;
        // Low byte first: 1361 is 0x551, so the bytes are 51 05 00 00.
        for (int i = 0; i < k.bytes; ++i) bad[k.at + size_t(i)] = uint8_t(k.value >> (8 * i));
        const char* error = nullptr;
        EXPECT_FALSE(cmpeg_video_check(c.handle, bad.data(), bad.size())) << k.what;
        EXPECT_FALSE(cmpeg_video_load(c.handle, bad.data(), bad.size(), &error)) << k.what;
        EXPECT_NE(error, nullptr) << k.what;
        // A load is all or nothing. The next case uses the same decoder, so a partly applied state
        // would also spoil what follows.
        EXPECT_EQ(save(c.handle), good) << k.what << ": a refused load changed the decoder";
    }
    auto nan = good;
    const double q = std::numeric_limits<double>::quiet_NaN();
    // NaN makes every ordered comparison false, so a check that only looks for values too low or
    // too high would let it through.
    std::memcpy(nan.data() + 1401, &q, 8);
    EXPECT_FALSE(cmpeg_video_load(c.handle, nan.data(), nan.size()));
    auto shortState = good;
    shortState.pop_back();
    EXPECT_FALSE(cmpeg_video_load(c.handle, shortState.data(), shortState.size()));
    // A check passes another sound state and changes nothing.
    auto other = good;
    other[0] ^= 0xFF;  // a buffered input byte
    // The decoder is put back to the good state first, so the save after the check can tell a
    // check from a load.
    ASSERT_TRUE(cmpeg_video_load(c.handle, good.data(), good.size()));
    EXPECT_TRUE(cmpeg_video_check(c.handle, other.data(), other.size()));
    EXPECT_EQ(save(c.handle), good);
    EXPECT_TRUE(cmpeg_video_load(c.handle, good.data(), good.size()));
    // The picture continues after an accepted load.
    c.feed(data.data() + 900, data.size() - 900);
    c.finish();
    EXPECT_EQ(c.errors, 0);
}

}  // namespace

namespace {

uint32_t field32(const std::vector<uint8_t>& s, size_t at) {
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24;
}

TEST(MPEGVideoState, MacroblockCutShortKeepsScaleAndVectorsFromBeforeIt) {
    BitWriter w;
    w.sequenceHeader(32, 16);
    w.pictureHeader(2);
    w.slice(0, 4);
    w.put("1"), w.put("00010"), w.put(20, 5);  // motion, coded, new scale 20
    w.put("010"), w.put("1");                  // vector (+1, 0)
    w.put("1010"), w.put("10");                // block 0: level +1
    // The count is 227 bits here, so the cut falls after 28 bytes, or 224 bits. That is three bits
    // into the block pattern "1010": the new scale and the vector have been read, but the
    // macroblock is not complete.
    const size_t cut = size_t(w.bits) / 8;      // before the end of block
    w.put("10");
    w.put("1"), w.put("001"), w.put("011"), w.put("1");  // macroblock 1: motion only, vector back to 0
    w.startCode(0xB7);
    Caller caller;
    caller.feed(w.bytes.data(), cut);
    auto s = save(caller.handle);
    EXPECT_EQ(s[1368], 9);                    // still at the macroblock step
    // The 20 already read must not show, because the macroblock is decoded again from its start
    // when more data comes.
    EXPECT_EQ(field32(s, 1564), 4u);          // the slice's scale
    EXPECT_EQ(field32(s, 1584), 0u);          // forward vector predictor x
    EXPECT_EQ(int(field32(s, 1568)), 0);      // address of the cut macroblock
    caller.feed(w.bytes.data() + cut, w.bytes.size() - cut);
    EXPECT_EQ(caller.errors, 0);
    ASSERT_EQ(caller.pictures.size(), 1u);
    s = save(caller.handle);
    // Macroblock 1 carries no scale of its own, so the 20 from macroblock 0 stays.
    EXPECT_EQ(field32(s, 1564), 20u);
    // The vectors are coded as differences: +1 from macroblock 0, then -1.
    EXPECT_EQ(field32(s, 1584), 0u);
}

}  // namespace
