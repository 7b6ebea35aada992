// Floppy images: every format boots the demo, bad images are refused with their
// sentence, and write-back changes exactly what was written.
#include <gtest/gtest.h>

#include <cstring>

#include "Apple2TestSupport.hpp"
#include "CardSupport.hpp"
#include "emukit/testing/ScopedEnv.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16(Bytes& d, size_t at, uint16_t v) { d[at] = uint8_t(v), d[at + 1] = uint8_t(v >> 8); }

a2e_floppy_t fromDsk(const Bytes& dsk) {
    a2e_floppy_t f;
    EXPECT_TRUE(a2e_floppy_load(&f, a2e_format::dsk, dsk));
    return f;
}

// The same disk in ProDOS sector order.
Bytes toPo(const Bytes& dsk) {
    Bytes po(dsk.size());
    // Physical sector 1 is file sector 7 in DOS order and 8 in ProDOS order, so on track 0 the
    // bytes at 1,792 move to 2,048.
    for (int t = 0; t < 35; ++t)
        for (int s = 0; s < 16; ++s)
            std::memcpy(&po[size_t(t) * 4096 + a2e_prodos_order[s] * 256u], &dsk[size_t(t) * 4096 + a2e_dos_order[s] * 256u], 256);
    return po;
}

// A .nib of the disk: each track's bits, 6,656 bytes (the sync bytes become plain FFs).
Bytes toNib(const Bytes& dsk) {
    const a2e_floppy_t f = fromDsk(dsk);
    Bytes nib(A2E_NIB_SIZE, 0xFF);
    for (int t = 0; t < 35; ++t) {
        const a2e_track_t& track = f.tracks[t];
        size_t out = size_t(t) * 6656;
        uint8_t latch = 0;
        for (uint32_t p = 0; p < track.bit_count && out < size_t(t + 1) * 6656; ++p) {
            // Frames bytes as the drive's latch does: bits shift in until the top bit is set, then
            // the latch starts again from empty. Zero bits between bytes drop out as leading
            // zeros, so a track's bytes end before 6,656 and the rest stays FF.
            latch = uint8_t(latch << 1 | a2e_track_bit(track, p));
            if (latch & 0x80) nib[out++] = latch, latch = 0;
        }
    }
    return nib;
}

// A WOZ 1 or 2 image with the disk's tracks on quarter tracks 4t-1 to 4t+1.
Bytes toWoz(const Bytes& dsk, int version) {
    const a2e_floppy_t f = fromDsk(dsk);
    Bytes d(12);
    std::memcpy(d.data(), version == 1 ? "WOZ1" : "WOZ2", 4);
    d[4] = 0xFF, d[5] = 0x0A, d[6] = 0x0D, d[7] = 0x0A;
    // Appends a zeroed chunk and returns its payload's offset, not a pointer, because the next
    // resize may move the buffer. After the 12-byte header, the payloads of INFO, TMAP and TRKS
    // land at 20, 88 and 256.
    auto chunk = [&d](const char* id, size_t size) {
        const size_t at = d.size();
        d.resize(at + 8 + size, 0);
        std::memcpy(&d[at], id, 4);
        put32(d, at + 4, uint32_t(size));
        return at + 8;
    };
    const size_t info = chunk("INFO", 60);
    d[info] = uint8_t(version), d[info + 1] = 1, d[info + 2] = 0;
    const size_t tmap = chunk("TMAP", 160);
    // Quarter tracks 3, 4 and 5 give (q + 2) / 4 = 1, while 2 and 6 stay empty with FF.
    for (int q = 0; q < 160; ++q) d[tmap + size_t(q)] = q < 140 && q % 4 != 2 ? uint8_t((q + 2) / 4) : 0xFF;
    // Quarter track 139 would come out as (139 + 2) / 4 = 35, one past the last track, so it has
    // to be blanked.
    d[tmap + 138] = d[tmap + 139] = 0xFF;
    if (version == 1) {
        const size_t trks = chunk("TRKS", 35 * 6656);
        for (int t = 0; t < 35; ++t) {
            const size_t rec = trks + size_t(t) * 6656;
            const uint32_t bytes = (f.tracks[t].bit_count + 7) / 8;
            std::memcpy(&d[rec], f.tracks[t].data, bytes);
            // A WOZ 1 record holds 6,646 bytes of bits, then the bytes used and the bit count as
            // 16-bit fields. The 51,552 bits of a track take 6,444 bytes, so both values fit.
            put16(d, rec + 6646, uint16_t(bytes));
            put16(d, rec + 6648, uint16_t(f.tracks[t].bit_count));
        }
    } else {
        // The 160 entries of 8 bytes take 1,280 bytes and end at 1,536, where block 3 starts. Each
        // track then gets 13 blocks, or 6,656 bytes.
        const size_t trks = chunk("TRKS", 1280 + 35 * 13 * 512);  // entries at 256, bits from block 3
        for (int t = 0; t < 35; ++t) {
            const size_t e = trks + size_t(t) * 8;
            put16(d, e, uint16_t(3 + t * 13));
            put16(d, e + 2, 13);
            put32(d, e + 4, f.tracks[t].bit_count);
            // Block numbers count from the start of the file, not of the chunk: track 1 is at
            // block 16, byte 8,192.
            std::memcpy(&d[size_t(3 + t * 13) * 512], f.tracks[t].data, (f.tracks[t].bit_count + 7) / 8);
        }
    }
    return d;
}

}  // namespace

TEST(Apple2Disk, EveryFormatBootsTheDemo) {
    const Bytes dsk = demoDisk();
    const std::pair<std::string, Bytes> images[] = {
        {"demo.dsk", dsk}, {"demo.do", dsk}, {"demo.po", toPo(dsk)}, {"DEMO.NIB", toNib(dsk)},
        {"demo.woz", toWoz(dsk, 1)}, {"demo2.woz", toWoz(dsk, 2)},
    };
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        auto core = makeCore(image, name);
        runFrames(*core, 150);
        // The demo counts as booted when it runs in 0x0900 to 0x0FFF with hi-res on; a machine
        // still executing ROM code lies above that range.
        EXPECT_GE(core->machine().cpu.pc, 0x0900);
        EXPECT_LT(core->machine().cpu.pc, 0x1000);
        EXPECT_TRUE(core->machine().sw_state & SW_HIRES);
    }
}

// Without the start log a start prints nothing, whatever the format of its disk.
TEST(Apple2Disk, EveryFormatStartsSilently) {
    vantile::test::ScopedEnv log("APPLE2_START_LOG", nullptr);
    const Bytes dsk = demoDisk();
    const std::pair<std::string, Bytes> images[] = {
        {"demo.dsk", dsk}, {"demo.po", toPo(dsk)}, {"DEMO.NIB", toNib(dsk)}, {"demo.woz", toWoz(dsk, 1)},
        {"demo2.woz", toWoz(dsk, 2)},
    };
    for (const auto& entry : images) {
        const std::string& name = entry.first;
        const Bytes& image = entry.second;
        SCOPED_TRACE(name);
        // The core is made and goes out of scope inside the capture, so output from loading,
        // running and shutting down all counts.
        EXPECT_EQ(captured([&] {
                      auto core = makeCore(image, name);
                      runFrames(*core, 2);
                  }),
                  "");
    }
}

TEST(Apple2Disk, SectorOrders) {
    Bytes image(A2E_DSK_SIZE);
    // Fills each sector with its number in the file, modulo 256, so the first decoded byte tells
    // which file sector was laid there.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i / 256);
    struct Case {
        a2e_format format;
        uint8_t fileSector;
    } cases[] = {{a2e_format::dsk, 7}, {a2e_format::po, 8}};
    for (auto c : cases) {
        a2e_floppy_t f;
        ASSERT_TRUE(a2e_floppy_load(&f, c.format, image));
        // 16 sectors of 2,972 bits, with 1,000 sync bits before the first and 200 before each of
        // the other 15: 47,552 + 1,000 + 3,000.
        EXPECT_EQ(f.tracks[0].bit_count, 51552u);
        // Physical sector 1 of track 0: find its data field after the second address field.
        Bytes out(256);
        int fields = 0;
        uint8_t latch = 0;
        Bytes bytes;
        for (uint32_t p = 0; p < f.tracks[0].bit_count; ++p) {
            latch = uint8_t(latch << 1 | a2e_track_bit(f.tracks[0], p));
            if (latch & 0x80) bytes.push_back(latch), latch = 0;
        }
        // The bound leaves room for the 3 prologue bytes and the 343 of the field. The count rises
        // only on a full D5 AA AD, as && stops at the first mismatch. If no second field turned
        // up, out would keep its zeros and match neither 7 nor 8.
        for (size_t i = 0; i + 346 < bytes.size(); ++i)
            if (bytes[i] == 0xD5 && bytes[i + 1] == 0xAA && bytes[i + 2] == 0xAD && ++fields == 2) {
                ASSERT_EQ(a2e_floppy_decode_sector(&bytes[i + 3], out.data()), 0);
                break;
            }
        EXPECT_EQ(out[0], c.fileSector);
    }
}

TEST(Apple2Disk, RefusesBadImagesWithTheirSentences) {
    // The .2mg case has exactly the size of a sector image, so its refusal can't be down to
    // length.
    struct Case {
        std::string name;
        Bytes image;
        std::string sentence;
    } cases[] = {
        {"Game.dsk", Bytes(143872), "Game.dsk is not an Apple II 5.25-inch disk image (143872 bytes; 143,360 expected)."},
        {"Game.nib", Bytes(1000), "Game.nib is not an Apple II 5.25-inch .nib image (1000 bytes; 232,960 expected)."},
        {"Game.do", Bytes(1), "Game.do is not an Apple II 5.25-inch disk image (1 byte; 143,360 expected)."},
        {"Game.po", Bytes(), "Game.po is not an Apple II 5.25-inch disk image (0 bytes; 143,360 expected)."},
        {"Game.nib", Bytes(999), "Game.nib is not an Apple II 5.25-inch .nib image (999 bytes; 232,960 expected)."},
        {"Game.woz", [] { Bytes b(256); std::memcpy(b.data(), "WOZ2", 4); return b; }(), "Game.woz is not an Apple II WOZ disk image."},
        {"Game.2mg", Bytes(143360), "Vantile plays Apple II 5.25-inch disk images (.dsk, .do, .po, .nib, .woz); Game.2mg is not one of those."},
    };
    for (const auto& c : cases) {
        try {
            makeCore(c.image, c.name);
            ADD_FAILURE() << c.name;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(e.description(), c.sentence);
        }
    }
    // A sector image a little long is cut to size.
    Bytes longer = demoDisk();
    // 140 bytes too many pass, while the 512 too many of the first case above are refused.
    longer.resize(143500, 0xEE);
    EXPECT_NO_THROW(makeCore(longer, "Game.dsk"));
}

// WOZ images whose fields point outside the file or the floppy are refused whole.
TEST(Apple2Disk, MalformedWozImagesAreRefused) {
    const Bytes good2 = toWoz(demoDisk(), 2), good1 = toWoz(demoDisk(), 1);
    // Offsets in toWoz's layout, the same for both versions; the 8 steps over a chunk's id and
    // size. In a WOZ 2 image trks + 0 is track 0's start block and trks + 4 its bit count.
    const size_t tmap = 80 + 8, trks = 248 + 8;
    struct Case {
        const char* what;
        Bytes image;
    } cases[] = {
        {"TMAP names track 40", [&] { Bytes b = good2; b[tmap + 5] = 40; return b; }()},
        {"block past the file", [&] { Bytes b = good2; put16(b, trks + 0, 0xFFF0); return b; }()},
        {"bit count over 53,248", [&] { Bytes b = good2; put32(b, trks + 4, 60000); return b; }()},
        {"bit count zero", [&] { Bytes b = good2; put32(b, trks + 4, 0); return b; }()},
        {"chunk size past the end", [&] { Bytes b = good2; put32(b, 248 + 4, 0x7FFFFFFF); return b; }()},
        {"WOZ 1 bytes used over 6,646", [&] { Bytes b = good1; put16(b, trks + 6646, 7000); return b; }()},
        {"cut short", Bytes(good2.begin(), good2.begin() + 3000)},
        {"CRC-32 that does not match", [&] { Bytes b = good2; put32(b, 8, 0x12345678); return b; }()},
        {"one bit flipped under a CRC-32", [&] {
             Bytes b = good2;
             // The checksum covers what follows the 12-byte header, so storing it at byte 8
             // doesn't alter the sum.
             put32(b, 8, Checksums::crc32(std::span<const uint8_t>(b).subspan(12)));
             // Byte 420 of the entry table belongs to entry 52, past the 35 in use, so the flip
             // leaves the fields of the real tracks valid and only the checksum gives it away.
             b[trks + 8 * 40 + 100] ^= 1;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        a2e_floppy_t f;
        // The fourth byte is the version digit, which none of the cases damages. The core is tried
        // as well, since it has to turn the loader's false into an EmulatorError.
        EXPECT_FALSE(a2e_floppy_load(&f, c.image[3] == '1' ? a2e_format::woz1 : a2e_format::woz2, c.image));
        EXPECT_THROW(makeCore(c.image, "Bad.woz"), EmulatorError);
    }
}

TEST(Apple2Disk, WriteBackChangesExactlyTheWrittenSector) {
    const Bytes dsk = demoDisk();
    uint8_t data[256];
    // 7 is odd, so the 256 values are all different and a shifted or swapped byte would show.
    for (int i = 0; i < 256; ++i) data[i] = uint8_t(i * 7 + 1);
    for (a2e_format format : {a2e_format::dsk, a2e_format::po}) {
        Bytes image = format == a2e_format::po ? toPo(dsk) : dsk;
        const Bytes before = image;
        a2e_floppy_t f;
        ASSERT_TRUE(a2e_floppy_load(&f, format, image));
        writeSector(f, 17, 5, data);
        ASSERT_TRUE(a2e_floppy_update_tracks(&f, format, image));
        const size_t at = 17 * 4096 + size_t(format == a2e_format::po ? a2e_prodos_order[5] : a2e_dos_order[5]) * 256;
        // The whole file is compared because the first write-back of a track from a sector image
        // rewrites all 16 of its sectors, and the other 15 must come back to the same bytes.
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_EQ(image[i], i >= at && i < at + 256 ? data[i - at] : before[i]) << i;
    }
    // WOZ: the track's bits and a zeroed CRC, nothing else.
    Bytes woz = toWoz(dsk, 2);
    // toWoz leaves the checksum at zero, so a real one goes in first; otherwise the zero expected
    // after the write-back would prove nothing.
    put32(woz, 8, Checksums::crc32(std::span<const uint8_t>(woz).subspan(12)));
    const Bytes before = woz;
    a2e_floppy_t f;
    ASSERT_TRUE(a2e_floppy_load(&f, a2e_format::woz2, woz));
    writeSector(f, 3, 9, data);
    ASSERT_TRUE(a2e_floppy_update_tracks(&f, a2e_format::woz2, woz));
    const size_t track = size_t(3 + 3 * 13) * 512;
    for (size_t i = 0; i < woz.size(); ++i) {
        if (i >= 8 && i < 12) {
            EXPECT_EQ(woz[i], 0);
        } else if (i < track || i >= track + 6656) {
            ASSERT_EQ(woz[i], before[i]) << i;
        }
    }
    // The loop passes over the track's own bytes, so without this check a write-back that only
    // cleared the checksum would pass.
    EXPECT_NE(Bytes(woz.begin() + long(track), woz.begin() + long(track) + 6656),
              Bytes(before.begin() + long(track), before.begin() + long(track) + 6656));
}

TEST(Apple2Disk, ReadOnlyFloppyIsNotWrittenBack) {
    Bytes image = demoDisk();
    a2e_floppy_t f;
    ASSERT_TRUE(a2e_floppy_load(&f, a2e_format::dsk, image));
    // Set after loading, this doesn't keep writeSector from changing the bits in memory; it is the
    // write-back that refuses.
    f.write_protect = 2;
    uint8_t data[256] = {1};
    writeSector(f, 1, 1, data);
    EXPECT_FALSE(a2e_floppy_update_tracks(&f, a2e_format::dsk, image));
    EXPECT_EQ(image, demoDisk());
    // The track stays dirty after the refusal, so the change is still marked as unsaved.
    EXPECT_TRUE(f.tracks[1].flags & A2E_TRACK_DIRTY);
}
