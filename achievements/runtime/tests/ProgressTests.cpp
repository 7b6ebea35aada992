// The runtime container and its progress blob.
#include <gtest/gtest.h>

#include <vector>

#include "Fixture.hpp"

using namespace vantile::ach;
using namespace vantile::ach::testing;

namespace {

// Owns one runtime for the length of a test. Memory goes to peek as its user pointer, so a test
// changes f.m.bytes and the next frame() reads the new values.
struct RuntimeFixture {
    ach_runtime_t rt;
    Memory m;
    RuntimeFixture() { ach_runtime_init(&rt); }
    ~RuntimeFixture() { ach_runtime_destroy(&rt); }
    void frame() { ach_runtime_do_frame(&rt, Memory::peek, &m); }
    // Asks for the size first and serializes into exactly that many bytes. A failure is recorded
    // by EXPECT_EQ, but the blob is still returned.
    std::vector<uint8_t> save()
    {
        uint32_t size = ach_runtime_progress_size(&rt);
        std::vector<uint8_t> blob(size);
        EXPECT_EQ(ach_runtime_serialize_progress_sized(blob.data(), size, &rt), 0);
        return blob;
    }
    // Hands back the error code unchecked, because many tests expect the load to be refused.
    int load(const std::vector<uint8_t>& blob)
    {
        return ach_runtime_deserialize_progress_sized(&rt, blob.data(), uint32_t(blob.size()));
    }
    ach_trigger_t* trigger(uint32_t i) { return rt.triggers[i].trigger; }
};

// Follows the condition list of t->requirement from its head. index must be below the number of
// conditions, since the walk doesn't test for the end of the list.
uint32_t hitsOf(ach_trigger_t* t, int index = 0)
{
    ach_condition_t* c = t->requirement->conditions;
    while (index-- > 0)
        c = c->next;
    return c->current_hits;
}

// Byte 9 must equal 1 on two frames before "Hit twice" is shown. Otherwise the default line prints
// byte 7, a value that is paused while byte 8 is 1.
const char* kScript =
    "Lookup:L\n1=One\n\n"
    "Display:\n"
    "?0xH9=1.2.?Hit twice\n"
    "Value @Number(P:0xH8=1_M:0xH7)\n";

// A failed ASSERT here leaves only this function, and the calling test carries on.
void populate(RuntimeFixture& f)
{
    // Ten hits are needed, so the few frames run by these tests count hits without completing the
    // achievement. The I: part adds the value of byte 0x20 to the address 4 of the next condition.
    ASSERT_EQ(ach_runtime_activate_achievement(&f.rt, 1, "0xH1=1.10._I:0xH20_0xH4=2"), 0);
    ASSERT_EQ(ach_runtime_activate_achievement(&f.rt, 2, "0xH2=1.10."), 0);
    // The cancel condition 0=1 can't be true, so this leaderboard leaves the started state only
    // through a submit or a reset.
    ASSERT_EQ(ach_runtime_activate_lboard(&f.rt, 7, "STA:0xH3=1::CAN:0=1::SUB:0xH3=2::VAL:0xH4"), 0);
    ASSERT_EQ(ach_runtime_activate_richpresence(&f.rt, kScript), 0);
}

}  // namespace

TEST(AchProgress, MinimumBlob)
{
    RuntimeFixture f;
    // 28 is the 4-byte marker plus the DONE chunk: 4 for the tag, 4 for the size and 16 for the
    // digest.
    EXPECT_EQ(ach_runtime_progress_size(&f.rt), 28u);
    std::vector<uint8_t> blob = f.save();
    EXPECT_EQ(memcmp(blob.data(), "RAP\nDONE", 8), 0);
    EXPECT_EQ(f.load(blob), 0);
    // One byte under the minimum is a size error in both directions, while a null buffer with a
    // sufficient size is a state error.
    std::vector<uint8_t> small(27);
    EXPECT_EQ(ach_runtime_serialize_progress_sized(small.data(), 27, &f.rt), ACH_INSUFFICIENT_BUFFER);
    EXPECT_EQ(ach_runtime_serialize_progress_sized(nullptr, 28, &f.rt), ACH_INVALID_STATE);
    EXPECT_EQ(f.load(small), ACH_INSUFFICIENT_BUFFER);
    blob[0] = 'X';
    EXPECT_EQ(f.load(blob), ACH_INVALID_STATE);
}

TEST(AchProgress, RoundTripRestoresHitsStatesAndMemory)
{
    RuntimeFixture f;
    populate(f);
    // The leaderboard has to see its start condition false once before it can start, so this frame
    // runs while byte 3 is still 0.
    f.frame();
    f.m.bytes[1] = 1;
    f.m.bytes[2] = 1;
    f.m.bytes[9] = 1;
    f.m.bytes[7] = 33;
    f.m.bytes[3] = 1;
    // The indirect address becomes 0x10 + 4 = 0x14, and the byte there is set to the 2 that the
    // condition compares with.
    f.m.bytes[0x20] = 0x10;
    f.m.bytes[0x14] = 2;
    for (int i = 0; i < 3; ++i)
        f.frame();
    EXPECT_EQ(hitsOf(f.trigger(0)), 3u);
    EXPECT_EQ(f.rt.lboards[0].lboard->state, ACH_LBOARD_STATE_STARTED);
    std::vector<uint8_t> blob = f.save();
    EXPECT_EQ(blob.size(), ach_runtime_progress_size(&f.rt));

    // one byte too small never writes past the given size
    std::vector<uint8_t> shortBuf(blob.size() + 4, 0xAB);
    EXPECT_EQ(ach_runtime_serialize_progress_sized(shortBuf.data(), uint32_t(blob.size() - 1), &f.rt),
              ACH_INSUFFICIENT_BUFFER);
    // Starts at the first byte outside the given size, so five bytes must keep the fill: the last
    // one of a full blob and the four extra ones.
    for (size_t i = blob.size() - 1; i < shortBuf.size(); ++i)
        EXPECT_EQ(shortBuf[i], 0xAB);

    // Moves the runtime away from the saved state: hits go from 3 to 5, then byte 7 changes to 5.
    // Without this the checks after the load would pass even if it restored nothing.
    for (int i = 0; i < 2; ++i)
        f.frame();
    f.m.bytes[7] = 5;
    f.m.bytes[1] = 0;
    f.frame();
    EXPECT_EQ(hitsOf(f.trigger(0)), 5u);
    ASSERT_EQ(f.load(blob), 0);
    EXPECT_EQ(hitsOf(f.trigger(0)), 3u);
    EXPECT_EQ(hitsOf(f.trigger(1)), 3u);
    EXPECT_EQ(f.rt.lboards[0].lboard->state, ACH_LBOARD_STATE_STARTED);
    // the restored memref: byte 7 was 33 when saved; the frame after the load sees 5 as a change
    ach_richpresence_t* rp = f.rt.richpresence->richpresence;
    EXPECT_EQ(rp->values->value.value, 33u);
    char text[64];
    // Byte 9 was 1 for three frames before the save, so the two-hit line was already reached and
    // still wins over the default.
    ach_runtime_get_richpresence(&f.rt, text, sizeof(text), Memory::peek, &f.m);
    EXPECT_STREQ(text, "Hit twice");
}

TEST(AchProgress, DeltasCompareAgainstStoredPriors)
{
    RuntimeFixture f;
    ASSERT_EQ(ach_runtime_activate_achievement(&f.rt, 1, "0xH1=d0xH1_0xH2=1"), 0);
    f.m.bytes[1] = 4;
    f.frame();
    f.frame();  // byte 1 steady: value 4, prior 0, unchanged
    std::vector<uint8_t> blob = f.save();
    f.m.bytes[1] = 9;
    f.frame();
    ASSERT_EQ(f.load(blob), 0);
    // The first address in the definition is byte 1. The frame with 9 left value 9 and a set
    // change flag, so 4 and 0 here must come from the blob.
    ach_memref_t* m = &f.rt.memrefs->memrefs.items[0];
    EXPECT_EQ(m->value, 4u);
    EXPECT_EQ(m->changed, 0);
}

TEST(AchProgress, ChangedByteFailsDigestAndResetsEverything)
{
    RuntimeFixture f;
    populate(f);
    f.frame();
    f.m.bytes[1] = 1;
    for (int i = 0; i < 3; ++i)
        f.frame();
    std::vector<uint8_t> blob = f.save();
    // find the first hit count (3) of achievement 1 and change it
    bool changed = false;
    // Starts after the 4-byte marker, and the upper bound keeps the four compared bytes inside the
    // blob.
    for (size_t i = 4; i + 4 < blob.size() && !changed; ++i) {
        if (memcmp(&blob[i], "ACHV", 4) == 0) {
            // tag, size, id, md5, state, measured, is-paused, then the first hits
            size_t at = i + 8 + 4 + 16 + 4 + 4 + 4;
            // The offset is 40 bytes from the tag, where the low byte of the hit count lies. The
            // check stops the test if the layout moves, before some other field is altered.
            ASSERT_EQ(blob[at], 3);
            blob[at] = 4;
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    // The stored digest was not renewed, so it no longer matches the content.
    EXPECT_EQ(f.load(blob), ACH_INVALID_STATE);
    // A refused blob does not leave the running state alone: triggers and the leaderboard go back
    // to waiting, and the checked hit counts go to 0.
    for (uint32_t i = 0; i < f.rt.trigger_count; ++i) {
        EXPECT_EQ(f.trigger(i)->state, ACH_TRIGGER_STATE_WAITING);
        EXPECT_EQ(hitsOf(f.trigger(i)), 0u);
    }
    EXPECT_EQ(f.rt.lboards[0].lboard->state, ACH_LBOARD_STATE_WAITING);
}

TEST(AchProgress, ChangedDefinitionResetsOnlyItself)
{
    RuntimeFixture f;
    populate(f);
    f.frame();
    f.m.bytes[1] = 1;
    f.m.bytes[2] = 1;
    for (int i = 0; i < 3; ++i)
        f.frame();
    std::vector<uint8_t> blob = f.save();
    // Same id, but the hit target goes from 10 to 11, so the definition differs from the one the
    // blob was saved with.
    ASSERT_EQ(ach_runtime_activate_achievement(&f.rt, 2, "0xH2=1.11."), 0);
    // Gives the new definition a hit of its own, and achievement 1 a fourth. The load must clear
    // the first and take the second back to 3.
    f.frame();
    ASSERT_EQ(f.load(blob), 0);
    EXPECT_EQ(hitsOf(f.trigger(0)), 3u);
    EXPECT_EQ(hitsOf(f.trigger(1)), 0u);
    EXPECT_EQ(f.trigger(1)->state, ACH_TRIGGER_STATE_WAITING);
    // a stored achievement no longer active is skipped
    ach_runtime_deactivate_achievement(&f.rt, 1);
    EXPECT_EQ(f.load(blob), 0);
}

namespace {

// Rebuilds a blob with an extra chunk before DONE and a fresh final digest.
std::vector<uint8_t> withChunk(const std::vector<uint8_t>& blob, const char tag[4], const std::vector<uint8_t>& payload,
                               uint32_t declared)
{
    // Cuts off the DONE chunk, 4 + 4 + 16 bytes, so the blob passed in must end with one.
    std::vector<uint8_t> out(blob.begin(), blob.end() - 24);
    out.insert(out.end(), tag, tag + 4);
    // Writes the size low byte first, so 0x100 becomes 00 01 00 00. It comes from declared and not
    // from the payload, which lets a test state a wrong length.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(declared >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), {'D', 'O', 'N', 'E', 16, 0, 0, 0});
    uint8_t digest[16];
    // The digest covers everything before it, including the DONE tag and size. With a stale one
    // the load would be refused for that reason and the chunk rule would go untested.
    ach_md5(out.data(), out.size(), digest);
    out.insert(out.end(), digest, digest + 16);
    return out;
}

}  // namespace

TEST(AchProgress, UnknownChunks)
{
    RuntimeFixture f;
    populate(f);
    f.m.bytes[1] = 1;
    f.frame();
    f.frame();
    std::vector<uint8_t> blob = f.save();
    std::vector<uint8_t> small = withChunk(blob, "ZZZZ", std::vector<uint8_t>(8, 1), 8);
    EXPECT_EQ(f.load(small), 0);
    // This chunk is complete and its size is true, yet it is refused: an unknown chunk is skipped
    // only while it is small enough.
    std::vector<uint8_t> bigPayload(0x10000, 0);
    std::vector<uint8_t> big = withChunk(blob, "ZZZZ", bigPayload, 0x10000);
    EXPECT_EQ(f.load(big), ACH_INVALID_STATE);
    // Declares 256 bytes, but only 8 bytes of payload and the 24 of DONE follow.
    std::vector<uint8_t> past = withChunk(blob, "ZZZZ", std::vector<uint8_t>(8, 1), 0x100);
    EXPECT_EQ(f.load(past), ACH_INSUFFICIENT_BUFFER);
    // a known chunk whose record runs past its payload is a failed restore
    std::vector<uint8_t> achv(4 + 16 + 4, 0);
    achv[0] = 1;
    // With the id and md5 of the active achievement 1 the record is a match, so the failure comes
    // from its missing fields.
    memcpy(&achv[4], f.rt.triggers[0].md5, 16);
    // The 28 bytes passed in lose 24 inside withChunk, which leaves just the marker in front of
    // the cut chunk.
    std::vector<uint8_t> cut = withChunk(std::vector<uint8_t>(blob.begin(), blob.begin() + 4 + 24), "ACHV", achv,
                                         uint32_t(achv.size()));
    // the rebuilt blob has only the marker, the cut ACHV and DONE
    cut.erase(cut.begin() + 4, cut.begin() + 4);
    EXPECT_EQ(f.load(cut), ACH_INVALID_STATE);
    EXPECT_EQ(f.trigger(0)->state, ACH_TRIGGER_STATE_WAITING);
}

TEST(AchProgress, VarsWithUnknownNameStopsThere)
{
    RuntimeFixture f;
    ASSERT_EQ(ach_runtime_activate_richpresence(&f.rt, "Display:\n@Number(P:0xH8=1_M:0xH7) @Number(P:0xH8=2_M:0xH6)"), 0);
    ASSERT_EQ(ach_runtime_activate_achievement(&f.rt, 1, "0xH1=1.10."), 0);
    f.m.bytes[7] = 11;
    f.m.bytes[6] = 22;
    f.m.bytes[1] = 1;
    f.frame();
    f.frame();
    std::vector<uint8_t> blob = f.save();
    // rename the first variable's hash: the reader stops at it, both variables reset,
    // and the chunks after VARS are still read
    size_t vars = 0;
    for (size_t i = 4; i + 4 < blob.size(); ++i)
        if (memcmp(&blob[i], "VARS", 4) == 0) {
            vars = i;
            break;
        }
    // The scan starts at 4, so 0 can stand for "not found".
    ASSERT_NE(vars, 0u);
    // Offset 12 passes the tag, the size and four more bytes. XOR with a nonzero value is certain
    // to change the byte.
    blob[vars + 12] ^= 0x55;
    // Removes only the 16 digest bytes; the DONE tag and size stay and are hashed again.
    blob.resize(blob.size() - 16);
    uint8_t digest[16];
    ach_md5(blob.data(), blob.size(), digest);
    blob.insert(blob.end(), digest, digest + 16);
    f.frame();
    ASSERT_EQ(f.load(blob), 0);
    ach_value_t* v = f.rt.richpresence->richpresence->values;
    EXPECT_EQ(v->value.value, 0u);
    EXPECT_EQ(v->next->value.value, 0u);
    // The extra frame raised the count to 3, so 2 shows that the achievement was restored in spite
    // of the unknown variable.
    EXPECT_EQ(hitsOf(f.trigger(0)), 2u);
}

TEST(AchRuntime, RichPresenceActivation)
{
    RuntimeFixture f;
    EXPECT_EQ(ach_runtime_activate_richpresence(&f.rt, nullptr), ACH_MISSING_DISPLAY_STRING);
    EXPECT_EQ(ach_runtime_activate_richpresence(&f.rt, "Display:\n@Number(0xZ1)"), ACH_INVALID_MEMORY_OPERAND);
    ASSERT_EQ(ach_runtime_activate_richpresence(&f.rt, "Display:\nLevel @Number(0xH1)"), 0);
    f.m.bytes[1] = 5;
    f.frame();
    char text[32];
    EXPECT_EQ(ach_runtime_get_richpresence(&f.rt, text, sizeof(text), Memory::peek, &f.m), 7);
    EXPECT_STREQ(text, "Level 5");
    ASSERT_EQ(ach_runtime_activate_richpresence(&f.rt, "Display:\nLevel @Number(0xH1)"), 0);  // same script
    ASSERT_EQ(ach_runtime_activate_richpresence(&f.rt, "Display:\nWorld @Number(0xH1)"), 0);
    // No frame runs between activating the new script and this call, yet the text already has the
    // value of byte 1.
    ach_runtime_get_richpresence(&f.rt, text, sizeof(text), Memory::peek, &f.m);
    EXPECT_STREQ(text, "World 5");
    EXPECT_EQ(ach_memrefs_count_memrefs(f.rt.memrefs), 1u);  // the memref is shared
    ach_runtime_reset(&f.rt);

    ASSERT_EQ(ach_runtime_activate_achievement(&f.rt, 3, "0xH1=5_0xH2=1"), 0);
    ach_memref_t* m1 = &f.rt.memrefs->memrefs.items[0];
    ach_memref_t* m2 = &f.rt.memrefs->memrefs.items[1];
    EXPECT_TRUE(ach_trigger_contains_memref(f.trigger(0), m1));
    EXPECT_TRUE(ach_trigger_contains_memref(f.trigger(0), m2));
    // The last condition has an address but no comparison. The whole achievement is refused and
    // trigger_count stays at 1.
    EXPECT_EQ(ach_runtime_activate_achievement(&f.rt, 4, "0xH1=5_0xH2"), ACH_INVALID_OPERATOR);
    EXPECT_EQ(f.rt.trigger_count, 1u);
}
