// The sector map of a track: where sector images and .nib tracks put their fields,
// the write-back that takes only the sectors whose CRC changed, and the lines the
// loaders and the write-back print on bad images.
#include <gtest/gtest.h>

#include <cstring>

#include "CardSupport.hpp"
#include "emukit/testing/ScopedEnv.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Disk bytes of a track as the latch frames them, from bit 0.
Bytes latchedBytes(const a2e_track_t& t) {
    Bytes out;
    uint8_t latch = 0;
    for (uint32_t p = 0; p < t.bit_count; ++p) {
        latch = uint8_t(latch << 1 | a2e_track_bit(t, p));
        if (latch & 0x80) out.push_back(latch), latch = 0;
    }
    return out;
}

// A .nib image made from a sector image's tracks, each track's bytes from its first
// sync run (sync bytes turn into plain FFs), padded with FF.
Bytes nibOfImage(const Bytes& dsk) {
    auto f = std::make_unique<a2e_floppy_t>();
    EXPECT_TRUE(a2e_floppy_load(f.get(), a2e_format::dsk, dsk));
    Bytes nib(A2E_NIB_SIZE, 0xFF);
    for (int t = 0; t < 35; ++t) {
        const Bytes b = latchedBytes(f->tracks[t]);
        std::copy_n(b.begin(), std::min<size_t>(b.size(), 6656), nib.begin() + ptrdiff_t(t) * 6656);
    }
    return nib;
}

// The offset in a .nib track of sector s's data field (the byte after D5 AA AD).
size_t nibDataOffset(const Bytes& nib, int t, int s) {
    const uint8_t* p = &nib[size_t(t) * 6656];
    for (size_t i = 0; i + 20 < 6656; ++i)
        if (p[i] == 0xD5 && p[i + 1] == 0xAA && p[i + 2] == 0x96 && (((p[i + 7] << 1) | 1) & p[i + 8]) == s)
            for (size_t j = i + 11; j + 3 < 6656; ++j)
                if (p[j] == 0xD5 && p[j + 1] == 0xAA && p[j + 2] == 0xAD) return j + 3;
    ADD_FAILURE() << "no sector " << s;
    return 0;
}

// What a .nib track's scan takes, found byte by byte: the four bytes of a mark shifted
// into a register emptied after each field taken. The bits it lays are 10 a sync byte,
// 40 before the first address field and 20 before the others, 4 before a data field, and
// the fields' bytes (15 and 350), up to the track's capacity.
struct NibScan {
    uint32_t bits = 0;
    uint16_t headers = 0, fields = 0;
    uint32_t dataAt[16] = {};  // for each sector with a data field: its last one's offset
};
NibScan scannedByteByByte(const uint8_t* src) {
    const size_t n = A2E_TRACK_BYTES;
    auto at = [&](size_t i) { return src[i % n]; };
    NibScan r;
    uint32_t reg = 0;
    bool wantData = false, first = true;
    int sector = -1;
    for (size_t i = 0; i < n; ++i) {
        reg = reg << 8 | src[i];
        if (!wantData && reg == 0xFFD5AA96) {
            const uint8_t s = uint8_t((at(i + 5) << 1 & 0xAA) | (at(i + 6) & 0x55));
            if (s > 15) continue;
            r.bits += (first ? 40 : 20) * 10 + 15 * 8;
            first = false;
            sector = s;
            r.headers = uint16_t(r.headers | 1u << s);
            i += 11, reg = 0, wantData = true;
        } else if (wantData && reg == 0xFFD5AAAD) {
            r.bits += 4 * 10 + 350 * 8;
            r.dataAt[sector] = uint32_t((i + 1) % n);
            r.fields = uint16_t(r.fields | 1u << sector);
            i += 346, reg = 0, wantData = false;
        }
    }
    r.bits = std::min(r.bits, A2E_TRACK_BITS_MAX);
    return r;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Apple2FloppyMap, SectorImagesRecordEveryFieldOfTheirTracks) {
    Bytes image(A2E_DSK_SIZE);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 / 256 + i);
    struct Case {
        a2e_format format;
        const uint8_t* order;
    } cases[] = {{a2e_format::dsk, a2e_dos_order}, {a2e_format::po, a2e_prodos_order}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        auto f = std::make_unique<a2e_floppy_t>();
        vantile::test::ScopedEnv log("APPLE2_START_LOG", "1");
        const std::string out = captured([&] { ASSERT_TRUE(a2e_floppy_load(f.get(), c.format, image, "/x/Game.dsk")); });
        EXPECT_EQ(out, std::string("a2e_floppy_dsk_load opening /x/Game.dsk as ") +
                           (c.format == a2e_format::po ? "PO" : "DO") +
                           ".\na2e_floppy_dsk_load: track  0 has 51552 bits 6444 bytes\n");
        for (int t : {0, 17, 34}) {
            const a2e_track_t& track = f->tracks[t];
            EXPECT_EQ(track.flags, A2E_TRACK_MAPPED);
            uint32_t expectHeader = 1000;
            for (int s = 0; s < 16; ++s) {
                const a2e_sector_map_t& m = track.map[s];
                EXPECT_EQ(m.hsync, s == 0 ? 1000u : 200u);
                EXPECT_EQ(m.header, expectHeader);
                EXPECT_EQ(m.dsync, 58u);
                EXPECT_EQ(m.data, m.header + 24 + 64 + 24 + 58);
                EXPECT_EQ(a2e_floppy_read_track_bits(track, m.header, 24), 0xD5AA96u);
                EXPECT_EQ(a2e_floppy_read_track_bits(track, m.data, 24), 0xD5AAADu);
                EXPECT_EQ(m.dsk_position, uint32_t(t * 4096 + c.order[s] * 256));
                // The data field decodes to the file's sector.
                uint8_t nib[343], back[256];
                EXPECT_EQ(a2e_floppy_read_sector_nibbles(track, m, nib), 0);
                ASSERT_EQ(a2e_floppy_decode_sector(nib, back), 0);
                EXPECT_EQ(std::memcmp(back, &image[m.dsk_position], 256), 0);
                expectHeader = m.data + 24 + 343 * 8 + 24 + 10 + 200;
            }
        }
    }
    // The CRC is CRC-16/CCITT-FALSE: "123456789" gives 0x29B1. Taken a byte at a time,
    // it must be the bit by bit sum for every start and length.
    const char* check = "123456789";
    EXPECT_EQ(a2e_floppy_crc(0xFFFF, reinterpret_cast<const uint8_t*>(check), 9), 0x29B1);
    for (uint32_t start : {0x0000u, 0xFFFFu, 0x1D0Fu, 0x8001u})
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(342)}) {
            uint16_t bitwise = uint16_t(start);
            for (size_t i = 0; i < n; ++i) {
                bitwise = uint16_t(bitwise ^ image[i * 37] << 8);
                for (int k = 0; k < 8; ++k) bitwise = uint16_t(bitwise & 0x8000 ? bitwise << 1 ^ 0x1021 : bitwise << 1);
            }
            Bytes bytes(n);
            for (size_t i = 0; i < n; ++i) bytes[i] = image[i * 37];
            EXPECT_EQ(a2e_floppy_crc(uint16_t(start), bytes.data(), n), bitwise) << start << " " << n;
        }
}

TEST(Apple2FloppyMap, NibTracksAreReLaidWithTheirOwnSyncGaps) {
    const Bytes nib = nibOfImage(demoDisk());
    auto f = std::make_unique<a2e_floppy_t>();
    // With the start log: the loading line alone, no track reported incomplete.
    vantile::test::ScopedEnv log("APPLE2_START_LOG", "1");
    const std::string out = captured([&] { ASSERT_TRUE(a2e_floppy_load(f.get(), a2e_format::nib, nib, "demo.nib")); });
    EXPECT_EQ(out, "a2e_floppy_nib_load: loading NIB demo.nib\n");
    for (int t : {0, 20}) {
        const a2e_track_t& track = f->tracks[t];
        EXPECT_EQ(track.flags, A2E_TRACK_MAPPED);
        // 40 sync bytes before the first address field, 20 before the others, 4 before
        // each data field; the fields are the file's, FF included.
        EXPECT_EQ(track.bit_count, 3360u + 15 * 3160u);
        for (uint32_t k = 0; k < 40; ++k) ASSERT_EQ(a2e_floppy_read_track_bits(track, k * 10, 10), 0x3FCu) << k;
        uint32_t fieldStart = 400;
        for (int s = 0; s < 16; ++s) {
            const a2e_sector_map_t& m = track.map[s];
            EXPECT_EQ(m.hsync, s == 0 ? 400u : 200u);
            EXPECT_EQ(m.header, fieldStart + 8);
            EXPECT_EQ(m.dsync, 40u);
            EXPECT_EQ(m.data, m.header + 120 + 40);
            EXPECT_EQ(a2e_floppy_read_track_bits(track, m.header - 8, 32), 0xFFD5AA96u);
            for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(a2e_floppy_read_track_bits(track, m.data - 48 + k * 10, 10), 0x3FCu);
            EXPECT_EQ(a2e_floppy_read_track_bits(track, m.data - 8, 32), 0xFFD5AAADu);
            EXPECT_EQ(m.nib_position, nibDataOffset(nib, t, s));
            EXPECT_EQ(m.crc, a2e_floppy_crc(0xFFFF, &nib[size_t(t) * 6656 + m.nib_position], 342));
            fieldStart = m.data - 8 + 2800 + 200;
        }
    }
    // A track missing one data field loads with what it has and no map (the scan
    // looks for a data field until the next one, so it also passes sector 10's
    // address field); a track of zeros stops the load.
    Bytes missing = nib;
    const size_t at = 5 * 6656 + nibDataOffset(nib, 5, 9) - 1;
    missing[at] = 0x96;  // D5 AA 96: no data field there
    std::string text = captured([&] { ASSERT_TRUE(a2e_floppy_load(f.get(), a2e_format::nib, missing, "m.nib")); });
    EXPECT_NE(text.find("a2e_floppy_nib_render_track: track  5 incomplete? (header 0x0400 data 0x0400)\n"), std::string::npos)
        << text;
    EXPECT_FALSE(f->tracks[5].flags & A2E_TRACK_MAPPED);
    f->tracks[5].flags |= A2E_TRACK_DIRTY;
    ++f->seed_dirty;
    Bytes file = missing;
    text = captured([&] { ASSERT_TRUE(a2e_floppy_update_tracks(f.get(), a2e_format::nib, file)); });
    EXPECT_EQ(text, "a2e_floppy_update_tracks: track 5 is dirty, saving\na2e_floppy_write_track: track 5 has no map\n");
    EXPECT_EQ(file, missing);
    Bytes zeros = nib;
    std::fill_n(zeros.begin() + 7 * 6656, 6656, 0);
    text = captured([&] { EXPECT_FALSE(a2e_floppy_load(f.get(), a2e_format::nib, zeros, "z.nib")); });
    EXPECT_NE(text.find("a2e_floppy_nib_load: z.nib: Invalid track 7 has zero bits!\n"), std::string::npos) << text;
}

TEST(Apple2FloppyMap, WriteBackTakesOnlyTheSectorsWhoseCrcChanged) {
    uint8_t first[256], second[256];
    for (int i = 0; i < 256; ++i) first[i] = uint8_t(i * 5 + 3), second[i] = uint8_t(i ^ 0x5A);
    // .nib: the loaded CRCs are the file's, so only the written sector goes back, and
    // only its 343 disk bytes change.
    {
        const Bytes nib = nibOfImage(demoDisk());
        Bytes file = nib;
        auto f = std::make_unique<a2e_floppy_t>();
        captured([&] { ASSERT_TRUE(a2e_floppy_load(f.get(), a2e_format::nib, file)); });
        writeSector(*f, 12, 6, first);
        const std::string out = captured([&] { ASSERT_TRUE(a2e_floppy_update_tracks(f.get(), a2e_format::nib, file)); });
        EXPECT_EQ(out, "a2e_floppy_update_tracks: track 12 is dirty, saving\n"
                       "_a2e_floppy_nib_write_sector: T 12 S  6 has changed, writing sector\n");
        const size_t at = 12 * 6656 + f->tracks[12].map[6].nib_position;
        uint8_t encoded[343];
        a2e_floppy_encode_sector(first, encoded);
        for (size_t i = 0; i < file.size(); ++i)
            ASSERT_EQ(file[i], i >= at && i < at + 343 ? encoded[i - at] : nib[i]) << i;
        EXPECT_FALSE(f->tracks[12].flags & A2E_TRACK_DIRTY);
    }
    // Sector images: the first write-back of a dirty track takes all its sectors (the
    // loaded CRCs are of the values before translation), the rest byte for byte as
    // they were; after that only the changed one.
    for (a2e_format format : {a2e_format::dsk, a2e_format::po}) {
        SCOPED_TRACE(int(format));
        const Bytes original = demoDisk();
        Bytes file = original;
        auto f = std::make_unique<a2e_floppy_t>();
        captured([&] { ASSERT_TRUE(a2e_floppy_load(f.get(), format, file)); });
        writeSector(*f, 30, 2, first);
        std::string out = captured([&] { ASSERT_TRUE(a2e_floppy_update_tracks(f.get(), format, file)); });
        EXPECT_EQ(countOf(out, "has changed, writing sector"), 16u) << out;
        writeSector(*f, 30, 11, second);
        out = captured([&] { ASSERT_TRUE(a2e_floppy_update_tracks(f.get(), format, file)); });
        EXPECT_EQ(out, "a2e_floppy_update_tracks: track 30 is dirty, saving\n"
                       "_a2e_floppy_dsk_write_sector: T 30 S 11 has changed, writing sector\n");
        const size_t at2 = f->tracks[30].map[2].dsk_position, at11 = f->tracks[30].map[11].dsk_position;
        for (size_t i = 0; i < file.size(); ++i) {
            const uint8_t want = i >= at2 && i < at2 + 256     ? first[i - at2]
                                 : i >= at11 && i < at11 + 256 ? second[i - at11]
                                                               : original[i];
            ASSERT_EQ(file[i], want) << i;
        }
        // The track again with nothing changed: nothing is written. Forced (the file
        // known to be behind the bits) every sector goes again, to the same bytes.
        const Bytes same = file;
        f->tracks[30].flags |= A2E_TRACK_DIRTY;
        ++f->seed_dirty;
        out = captured([&] { ASSERT_TRUE(a2e_floppy_update_tracks(f.get(), format, file)); });
        EXPECT_EQ(countOf(out, "has changed"), 0u) << out;
        f->tracks[30].flags |= A2E_TRACK_DIRTY;
        ++f->seed_dirty;
        out = captured([&] { ASSERT_TRUE(a2e_floppy_update_tracks(f.get(), format, file, true)); });
        EXPECT_EQ(countOf(out, "has changed"), 16u) << out;
        EXPECT_EQ(file, same);
    }
}

TEST(Apple2FloppyMap, WriteBackFindsMovedFieldsAndRefusesBadOnes) {
    const Bytes original = demoDisk();
    Bytes file = original;
    auto f = std::make_unique<a2e_floppy_t>();
    captured([&] { ASSERT_TRUE(a2e_floppy_load(f.get(), a2e_format::dsk, file)); });
    a2e_track_t& t = f->tracks[8];
    uint8_t data[256];
    for (int i = 0; i < 256; ++i) data[i] = uint8_t(i + 9);
    // Sector 3's data field slides 7 bits later, as a write a little off the old one
    // leaves it; sector 5's data field loses a bit (its checksum fails); sector 7's
    // prologue is gone.
    auto shiftLater = [&](uint32_t from, uint32_t count, uint32_t by) {
        for (uint32_t i = count; i-- > 0;) {
            const int b = a2e_track_bit(t, from + i);
            const uint32_t p = from + i + by;
            if (b) t.data[p >> 3] |= uint8_t(0x80 >> (p & 7));
            else t.data[p >> 3] &= uint8_t(~(0x80 >> (p & 7)));
        }
    };
    writeSector(*f, 8, 3, data);
    const uint32_t d3 = t.map[3].data;
    shiftLater(d3, 24 + 343 * 8 + 24, 7);
    const uint32_t d5 = t.map[5].data + 24 + 100 * 8 + 3;
    t.data[d5 >> 3] ^= uint8_t(0x80 >> (d5 & 7));
    const uint32_t d7 = t.map[7].data;
    t.data[d7 >> 3] = 0;
    t.data[(d7 >> 3) + 1] = 0;
    // Sector 12 with its gap laid 150 bits later, as a track formatted anew may have
    // it: too far to find near the old place, found by mapping the track again.
    uint8_t data12[256];
    for (int i = 0; i < 256; ++i) data12[i] = uint8_t(200 - i);
    const a2e_sector_map_t old12 = t.map[12];
    const uint32_t gap12 = old12.header - old12.hsync;
    shiftLater(gap12, old12.data + 24 + 343 * 8 + 24 - gap12, 150);
    writeSector(*f, 8, 12, data12);
    ++f->seed_dirty;
    // The debug shell's map shows where sector 3 went.
    a2e_sector_map_t found[16];
    uint32_t mask = 0;
    a2e_floppy_map_track(t, 8, found, &mask, 0);
    EXPECT_EQ(found[3].data, d3 + 7);
    const std::string out = captured([&] { ASSERT_TRUE(a2e_floppy_update_tracks(f.get(), a2e_format::dsk, file)); });
    EXPECT_NE(out.find("_a2e_floppy_dsk_write_sector: T  8 S  3 has changed, writing sector\n"), std::string::npos) << out;
    EXPECT_NE(out.find("_a2e_floppy_dsk_write_sector: T  8 S  5 has errors -- not writing sector\n"), std::string::npos) << out;
    EXPECT_NE(out.find("a2e_floppy_write_track: track  8 sector  7 not found "), std::string::npos) << out;
    EXPECT_EQ(t.map[3].data, d3 + 7);
    EXPECT_NE(out.find("_a2e_floppy_dsk_write_sector: T  8 S 12 has changed, writing sector\n"), std::string::npos) << out;
    EXPECT_EQ(t.map[12].data, old12.data + 150);
    EXPECT_EQ(t.map[12].header, old12.header + 150);
    EXPECT_EQ(std::memcmp(&file[old12.dsk_position], data12, 256), 0);
    const size_t at3 = t.map[3].dsk_position, at5 = t.map[5].dsk_position, at7 = t.map[7].dsk_position;
    EXPECT_EQ(std::memcmp(&file[at3], data, 256), 0);
    EXPECT_EQ(std::memcmp(&file[at5], &original[at5], 256), 0);
    EXPECT_EQ(std::memcmp(&file[at7], &original[at7], 256), 0);
    const size_t at12 = old12.dsk_position;
    for (size_t i = 0; i < file.size(); ++i)
        if ((i < at3 || i >= at3 + 256) && (i < at12 || i >= at12 + 256)) ASSERT_EQ(file[i], original[i]) << i;
}

TEST(Apple2FloppyMap, LoadersNameWhatTheyRefuse) {
    auto f = std::make_unique<a2e_floppy_t>();
    struct Case {
        const char* what;
        a2e_format format;
        Bytes image;
        const char* line;
    } cases[] = {
        {"not a WOZ file", a2e_format::woz2, Bytes{'N', 'O', 'P', 'E', 0, 0, 0, 0}, "a2e_floppy_woz_load: not a WOZ file NOPE\n"},
        {"an empty WOZ file", a2e_format::woz1, Bytes{}, "a2e_floppy_woz_load: not a WOZ file"},
        {"no format", a2e_format::none, Bytes(16), "a2e_floppy_load: unsupported format 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = captured([&] { EXPECT_FALSE(a2e_floppy_load(f.get(), c.format, c.image, "bad.img")); });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        for (const auto& t : f->tracks) EXPECT_TRUE(t.flags & A2E_TRACK_NOISE);
    }
}

TEST(Apple2FloppyMap, NibScanTakesTheMarksAByteByByteScanTakes) {
    // Tracks of the marks' bytes at random, with fields overlapping, marks straddling
    // the end of the one before and at the track's end, sector numbers past 15: the
    // fields taken, their places and the bits laid must be those of a scan byte by byte.
    const uint8_t alphabet[] = {0xFF, 0xD5, 0xAA, 0x96, 0xAD, 0xAB, 0xAF, 0xFE};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    Bytes nib(A2E_NIB_SIZE);
    for (int round = 0; round < 8; ++round) {
        for (size_t t = 0; t < 35; ++t) {
            uint8_t* p = &nib[t * A2E_TRACK_BYTES];
            // Every track with at least one whole field so the load goes on; some with a
            // mark in the last bytes of the track.
            for (size_t i = 0; i < A2E_TRACK_BYTES; ++i) p[i] = alphabet[next() % (round % 2 ? 8 : 5)];
            const uint8_t mark[] = {0xFF, 0xD5, 0xAA, 0x96, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAB};
            std::memcpy(p, mark, sizeof mark);
            if (t % 3 == 0) std::memcpy(p + A2E_TRACK_BYTES - 4, mark, 4);
            if (t % 3 == 1) std::memcpy(p + A2E_TRACK_BYTES - 3, mark, 3);
        }
        auto f = std::make_unique<a2e_floppy_t>();
        captured([&] { ASSERT_TRUE(a2e_floppy_load(f.get(), a2e_format::nib, nib, "r.nib")); });
        for (size_t t = 0; t < 35; ++t) {
            SCOPED_TRACE(testing::Message() << "round " << round << " track " << t);
            const NibScan want = scannedByteByByte(&nib[t * A2E_TRACK_BYTES]);
            const a2e_track_t& track = f->tracks[t];
            EXPECT_EQ(track.bit_count, want.bits);
            EXPECT_EQ(bool(track.flags & A2E_TRACK_MAPPED), want.headers == 0xFFFF && want.fields == 0xFFFF);
            for (int s = 0; s < 16; ++s)
                if (want.fields >> s & 1) EXPECT_EQ(track.map[s].nib_position, want.dataAt[s]) << s;
        }
    }
}
