// Saved states of the YM2151 and YM2610 handles: sizes, round trips, a mid-note
// reload that plays on identically, and blobs with fields out of range.

#include "chips/fm/copfm.h"
#include "chips/fm/tests/FMTestRig.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vantile::opfm::test;

namespace {

// Drives two chip handles through the C interface into a sounding state, saves them, and checks
// that the bytes can be sized, reloaded, refused and recognised again. The note helpers program
// registers, the hash helpers advance a chip while folding its output into one number, and the
// save helpers turn a handle into a byte vector. Because hashing moves the chip on, two hashes
// match only if both runs start from the same state and cover the same number of samples. Register
// numbers from 0x100 up go to the second port pair, with the low byte as the address.
void opnbWrite(copfm_opnb* h, uint32_t reg, uint8_t data) {
    copfm_opnb_write(h, reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
    copfm_opnb_write(h, reg >= 0x100 ? 3 : 1, data);
}

// Keys eight different voices with the LFO running, so that a state saved later holds moving
// envelopes, phases and modulation rather than reset values.
void opmNote(copfm_opm* h) {
    copfm_opm_write(h, 0x18, 0xC8);
    copfm_opm_write(h, 0x19, 0x40);
    // Register 0x19 holds two depths, told apart by bit 7: 0x40 sets the amplitude depth and 0xC0
    // the phase depth, both to 64. Neither write replaces the other.
    copfm_opm_write(h, 0x19, 0xC0);
    copfm_opm_write(h, 0x1B, 0x02);
    for (int c = 0; c < 8; ++c) {
        // The channel number serves as both feedback and algorithm, so the eight voices cover all
        // eight algorithms. Channel 3 gets 0xC0 | 0x18 | 3 = 0xDB.
        copfm_opm_write(h, static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(0xC0 | (c << 3) | c));
        copfm_opm_write(h, static_cast<uint8_t>(0x28 + c), static_cast<uint8_t>(0x30 + 5 * c));
        copfm_opm_write(h, static_cast<uint8_t>(0x38 + c), 0x55);
        for (int o = 0; o < 4; ++o) {
            // Operator registers run in groups of eight channels: channel 2 with o = 3 is offset
            // 26, hence total level register 0x7A.
            uint8_t off = static_cast<uint8_t>(c + 8 * o);
            copfm_opm_write(h, static_cast<uint8_t>(0x40 + off), static_cast<uint8_t>(o + 1));
            copfm_opm_write(h, static_cast<uint8_t>(0x60 + off), static_cast<uint8_t>(o == 3 ? 0 : 20));
            copfm_opm_write(h, static_cast<uint8_t>(0x80 + off), 0x14);
            copfm_opm_write(h, static_cast<uint8_t>(0xA0 + off), 0x85);
            copfm_opm_write(h, static_cast<uint8_t>(0xE0 + off), 0x34);
        }
        // Key-on comes after the channel's operators are set up; 0x78 keys all four operators.
        copfm_opm_write(h, 0x08, static_cast<uint8_t>(0x78 | c));
    }
}

// FNV-1a over the left and right output of n samples. It leaves the chip n samples further on, so
// a second call on the same handle gives the hash of the next stretch.
uint64_t opmHash(copfm_opm* h, int n) {
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < n; ++i) {
        int32_t l, r;
        copfm_opm_generate(h, &l, &r);
        hash = fnv(fnv(hash, l), r);
    }
    return hash;
}

// Repeatable pseudo-random bytes from a fixed seed; the first is 0xC6. The expected layout hash
// depends on this sequence.
std::vector<uint8_t> rom(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t seed = 1;
    for (auto& b : out) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

// Starts FM, ADPCM-A, ADPCM-B, SSG and timer A together, so that a save made afterwards finds
// every unit at work.
void opnbNote(copfm_opnb* h) {
    opnbWrite(h, 0x22, 0x0B);
    for (int c : {1, 2}) {
        for (int bank : {0, 0x100}) {
            opnbWrite(h, bank + 0xB0 + c, 0x3C);
            opnbWrite(h, bank + 0xB4 + c, 0xF7);
            for (int o : {0, 4, 8, 12}) {
                opnbWrite(h, bank + 0x30 + c + o, 0x02);
                opnbWrite(h, bank + 0x40 + c + o, o == 12 ? 0 : 30);
                opnbWrite(h, bank + 0x50 + c + o, 0x16);
                opnbWrite(h, bank + 0x60 + c + o, 0x88);
                opnbWrite(h, bank + 0x80 + c + o, 0x45);
                opnbWrite(h, bank + 0x90 + c + o, o == 4 ? 0x0A : 0);
            }
            // The high frequency byte is only latched; the low byte written next applies both.
            // Swapping the two lines would pair the low byte with an older latch.
            opnbWrite(h, bank + 0xA4 + c, 0x22);
            opnbWrite(h, bank + 0xA0 + c, static_cast<uint8_t>(0x40 + c));
        }
    }
    opnbWrite(h, 0x28, 0xF1);
    // Channel bits 6 mean channel 2 of the second bank, as bit 2 selects the bank. Two of the four
    // prepared voices are keyed.
    opnbWrite(h, 0x28, 0xF6);
    // ADPCM-A on two channels, ADPCM-B, SSG tone and envelope
    opnbWrite(h, 0x101, 0x3F);
    for (int c = 0; c < 2; ++c) {
        opnbWrite(h, 0x110 + c, static_cast<uint8_t>(c));
        opnbWrite(h, 0x120 + c, static_cast<uint8_t>(c + 6));
    }
    opnbWrite(h, 0x100, 0x03);
    opnbWrite(h, 0x11, 0xC0);
    opnbWrite(h, 0x14, 0x0F);
    opnbWrite(h, 0x19, 0x00);
    opnbWrite(h, 0x1A, 0x50);
    opnbWrite(h, 0x1B, 0xC0);
    opnbWrite(h, 0x10, 0x90);
    opnbWrite(h, 0x00, 0x40);
    opnbWrite(h, 0x07, 0x36);
    opnbWrite(h, 0x08, 0x10);
    opnbWrite(h, 0x0B, 0x20);
    opnbWrite(h, 0x0D, 0x0E);
    opnbWrite(h, 0x24, 0xF0);
    // Loads timer A and enables its flag. 0xF0 in register 0x24 gives 960, so it expires after
    // 1024 - 960 = 64 units of 144 clocks.
    opnbWrite(h, 0x27, 0x05);
}

uint64_t opnbHash(copfm_opnb* h, int n) {
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < n; ++i) {
        int32_t l, r, s;
        copfm_opnb_generate(h, &l, &r, &s);
        // One sample's worth of timer clocks, so the IRQ rises about 64 samples after the note
        // starts. Nothing here resets the flag, and the IRQ line goes into the hash too.
        copfm_opnb_clock_timers(h, 144);
        hash = fnv(fnv(fnv(hash, l), r), s);
        hash = fnv(hash, copfm_opnb_irq(h));
    }
    return hash;
}

// Saves in two calls: a null buffer asks for the size, then the second call fills a buffer of
// exactly that size.
std::vector<uint8_t> saveOPM(copfm_opm* h) {
    std::vector<uint8_t> out(copfm_opm_save(h, nullptr, 0));
    copfm_opm_save(h, out.data(), out.size());
    return out;
}

std::vector<uint8_t> saveOPNB(copfm_opnb* h) {
    std::vector<uint8_t> out(copfm_opnb_save(h, nullptr, 0));
    copfm_opnb_save(h, out.data(), out.size());
    return out;
}

}  // namespace

TEST(FMState, SizesAndRefusedSizes) {
    copfm_opm* opm = copfm_opm_create();
    copfm_opnb* opnb = copfm_opnb_create();
    EXPECT_EQ(copfm_opm_save(opm, nullptr, 0), 648u);
    EXPECT_EQ(copfm_opnb_save(opnb, nullptr, 0), 1142u);
    std::vector<uint8_t> small(100, 0xAA);
    EXPECT_EQ(copfm_opm_save(opm, small.data(), small.size()), 648u);
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0xAA)) << "a buffer too small receives nothing";

    auto a = saveOPM(opm);
    auto b = saveOPNB(opnb);
    // One byte short, one byte long and empty: a state is accepted at its exact size, not as a
    // prefix or with a tail.
    for (size_t n : {647u, 649u, 0u}) {
        std::vector<uint8_t> blob(n);
        EXPECT_EQ(copfm_opm_load(opm, blob.data(), blob.size()), 0);
    }
    for (size_t n : {1141u, 1143u}) {
        std::vector<uint8_t> blob(n);
        EXPECT_EQ(copfm_opnb_load(opnb, blob.data(), blob.size()), 0);
    }
    // Compares with the snapshots taken before the refused loads, which must have left no trace.
    EXPECT_EQ(saveOPM(opm), a);
    EXPECT_EQ(saveOPNB(opnb), b);
    copfm_opm_destroy(opm);
    copfm_opnb_destroy(opnb);
    copfm_opm_destroy(nullptr);
    copfm_opnb_destroy(nullptr);
}

TEST(FMState, MidNoteReloadPlaysOnIdentically) {
    {
        copfm_opm* h = copfm_opm_create();
        opmNote(h);
        opmHash(h, 3000);
        auto saved = saveOPM(h);
        uint64_t first = opmHash(h, 5000);
        copfm_opm* other = copfm_opm_create();
        ASSERT_EQ(copfm_opm_load(other, saved.data(), saved.size()), 1);
        // Saved again before any sample is generated, since playing would change the bytes.
        EXPECT_EQ(saveOPM(other), saved);
        EXPECT_EQ(opmHash(other, 5000), first);
        // This handle is 5000 samples past the save, so the load must also overwrite state that
        // has moved on, not just fill in a fresh chip.
        ASSERT_EQ(copfm_opm_load(h, saved.data(), saved.size()), 1);
        EXPECT_EQ(opmHash(h, 5000), first);
        copfm_opm_destroy(other);
        copfm_opm_destroy(h);
    }
    {
        auto samples = rom(1 << 16);
        copfm_opnb* h = copfm_opnb_create();
        copfm_opnb_set_rom(h, 0, samples.data(), samples.size());
        copfm_opnb_set_rom(h, 1, samples.data(), samples.size());
        opnbNote(h);
        opnbHash(h, 3000);
        auto saved = saveOPNB(h);
        uint64_t first = opnbHash(h, 5000);
        copfm_opnb* other = copfm_opnb_create();
        // The 65536 ROM bytes cannot be in a 1142-byte state, so the second chip needs the same
        // samples attached before it can play the same output.
        copfm_opnb_set_rom(other, 0, samples.data(), samples.size());
        copfm_opnb_set_rom(other, 1, samples.data(), samples.size());
        ASSERT_EQ(copfm_opnb_load(other, saved.data(), saved.size()), 1);
        EXPECT_EQ(saveOPNB(other), saved);
        EXPECT_EQ(opnbHash(other, 5000), first);
        copfm_opnb_destroy(other);
        copfm_opnb_destroy(h);
    }
}

TEST(FMState, FieldsOutOfRangeAreRefusedAndTheChipKept) {
    auto samples = rom(1 << 16);
    copfm_opm* opm = copfm_opm_create();
    opmNote(opm);
    opmHash(opm, 100);
    auto opmGood = saveOPM(opm);
    struct Patch {
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* what;
    };
    // Offsets are written as table start + record size * index + field. Operator records take 10
    // bytes, so 327 + 10 * 3 + 6 = 363 is a field of operator 3. Any change to the saved layout
    // moves these numbers.
    const Patch opmPatches[] = {
        {327 + 10 * 3 + 6, {6}, "envelope state past the cached rates"},
        {327 + 10 * 3 + 6, {0}, "envelope state 0"},
        {327 + 10 * 5 + 4, {0x00, 0x04}, "attenuation 1024"},
        {5, {0}, "clock prescale 0 (timer periods of nothing)"},
    };
    for (const Patch& p : opmPatches) {
        // A new copy for each patch, so that a single field is wrong and the refusal can be put
        // down to it.
        auto blob = opmGood;
        std::copy(p.bytes.begin(), p.bytes.end(), blob.begin() + static_cast<long>(p.offset));
        EXPECT_EQ(copfm_opm_load(opm, blob.data(), blob.size()), 0) << p.what;
        // A refused load must be all or nothing: fields ahead of the bad one may not reach the
        // chip either.
        EXPECT_EQ(saveOPM(opm), opmGood) << p.what;
    }

    copfm_opnb* opnb = copfm_opnb_create();
    copfm_opnb_set_rom(opnb, 0, samples.data(), samples.size());
    copfm_opnb_set_rom(opnb, 1, samples.data(), samples.size());
    opnbNote(opnb);
    opnbHash(opnb, 100);
    auto good = saveOPNB(opnb);
    // Little-endian bytes of a 32-bit field: 24577 is 0x6001 and becomes 01 60 00 00.
    auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                    static_cast<uint8_t>(v >> 24)};
    };
    // Several values lie just past a limit: step index 49 where the last is 48, and steps 126 and
    // 24577 around the range 127 to 24576.
    const Patch opnbPatches[] = {
        {0, {0x00, 0x02}, "address latch 0x200"},
        {9, {0}, "clock prescale 0"},
        {568 + 10 * 7 + 6, {9}, "FM envelope state 9"},
        {928 + 24 * 1 + 20, u32(49), "ADPCM-A step index 49"},
        {928 + 24 * 2 + 4, u32(2), "ADPCM-A nibble index 2"},
        {1089 + 8, u32(7), "ADPCM-B nibble count 7"},
        {1089 + 32, u32(126), "ADPCM-B step 126"},
        {1089 + 32, u32(24577), "ADPCM-B step 24577"},
        {1089 + 12, u32(0x10000), "ADPCM-B position 0x10000"},
        {1089 + 20, u32(0x7FFFFFFF), "ADPCM-B accumulator out of 16 bits"},
        {1089 + 28, u32(0x80000000), "ADPCM-B previous output out of 16 bits"},
        {868 + 4, u32(0x4AE00000), "SSG last output beyond the amplitude table"},
    };
    for (const Patch& p : opnbPatches) {
        auto blob = good;
        std::copy(p.bytes.begin(), p.bytes.end(), blob.begin() + static_cast<long>(p.offset));
        EXPECT_EQ(copfm_opnb_load(opnb, blob.data(), blob.size()), 0) << p.what;
        EXPECT_EQ(saveOPNB(opnb), good) << p.what;
    }
    // Boundary values are taken.
    auto blob = good;
    // The largest step allowed, next to the refused 24577. This load succeeds and changes the
    // chip, so it comes after the comparisons with the good state.
    auto v = u32(24576);
    std::copy(v.begin(), v.end(), blob.begin() + 1089 + 32);
    EXPECT_EQ(copfm_opnb_load(opnb, blob.data(), blob.size()), 1);
    copfm_opm_destroy(opm);
    copfm_opnb_destroy(opnb);
}

// The saved bytes are the format: a state saved before any change to the code must load
// after it. The blobs of a chip mid-note hash as they always have.
TEST(FMState, SavedBytesKeepTheirLayout) {
    // Each byte is widened to 32 bits before hashing, so fnv also folds in three zero bytes. A
    // plain bytewise FNV-1a would not give the expected constants.
    auto hashOf = [](const std::vector<uint8_t>& bytes) {
        uint64_t hash = 14695981039346656037ull;
        for (uint8_t b : bytes) hash = fnv(hash, b);
        return hash;
    };
    copfm_opm* opm = copfm_opm_create();
    opmNote(opm);
    opmHash(opm, 3000);
    // The constant depends on the register writes in opmNote and the 3000 samples as well as the
    // layout, so editing that helper changes it too.
    EXPECT_EQ(hashOf(saveOPM(opm)), 0x87f57f70ffc8fcceull);
    copfm_opm_destroy(opm);

    auto samples = rom(1 << 16);
    copfm_opnb* opnb = copfm_opnb_create();
    copfm_opnb_set_rom(opnb, 0, samples.data(), samples.size());
    copfm_opnb_set_rom(opnb, 1, samples.data(), samples.size());
    opnbNote(opnb);
    opnbHash(opnb, 3000);
    EXPECT_EQ(hashOf(saveOPNB(opnb)), 0x4cad213b5d86eeb3ull);
    copfm_opnb_destroy(opnb);
}
