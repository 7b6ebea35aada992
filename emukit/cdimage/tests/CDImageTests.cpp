/*
 * Checks sector building and image reading against results worked out independently: parity
 * syndromes and a bit-by-bit CRC here, the writers' raw sectors elsewhere. Most tests write a
 * small file into a TempFolder, open it with CDImage::open and compare the sectors and subchannel
 * Q that come back, while the model test builds a CDImage from Track values directly. Buffers are
 * often filled with 0xEE before a read, so a byte the reader left untouched can't pass for a zero.
 * The remaining tests cover positioned file reads, file lookup and text decoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "TestSupport.hpp"
#include "emukit/cdimage/CDImage.hpp"

using namespace vantile::cdimage;
using namespace vantile::cdimage::testing;
using Mode = CDImage::Mode;

namespace {

// GF(2^8) with the polynomial 0x11D, computed bit by bit (independent of the tables).
uint8_t gfMul(uint8_t a, uint8_t b) {
    // Shift-and-add multiplication. When a's top bit is shifted out, the cast drops bit 8 and
    // 0x1D, the low byte of 0x11D, folds it back: 0x80 times 2 gives 0x1D.
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// Both syndromes of one Reed-Solomon codeword: sum of the bytes, and sum of byte i
// times alpha^(n-1-i). A valid codeword gives zero for both.
std::pair<uint8_t, uint8_t> syndromes(const std::vector<uint8_t>& word) {
    uint8_t s0 = 0, s1 = 0;
    for (uint8_t v : word) {
        s0 ^= v;
        // Horner's rule: each step multiplies everything read so far by alpha (2), so no power
        // table is needed. Both sums matter: {1, 2} gives s1 = 0 but s0 = 3, so it isn't a
        // codeword.
        s1 = static_cast<uint8_t>(gfMul(s1, 2) ^ v);
    }
    return {s0, s1};
}

// Checks every P column and Q diagonal of a sector (header zeroed for Mode 2).
void expectValidParity(Bytes sector) {
    // The sector is passed by value, so clearing the header here leaves the caller's copy intact.
    if (sector[15] == 2) std::memset(sector.data() + 12, 0, 4);
    // The parity region starts at the header. Its 2,064 bytes form 24 rows of 86 and end at 2076,
    // where the 86 first P bytes begin, followed by the 86 second ones at 2162.
    const uint8_t* region = sector.data() + 12;
    for (int c = 0; c < 86; ++c) {
        std::vector<uint8_t> word;
        for (int n = 0; n < 24; ++n) word.push_back(region[(c + 86 * n) % 2064]);
        word.push_back(sector[2076 + c]);
        word.push_back(sector[2162 + c]);
        EXPECT_EQ(syndromes(word), std::make_pair(uint8_t(0), uint8_t(0))) << "P column " << c;
    }
    for (int d = 0; d < 52; ++d) {
        std::vector<uint8_t> word;
        // A Q diagonal moves one row down and one byte pair right (86 + 2 = 88) and wraps at 2236
        // = 2064 + 172, because Q also covers the P bytes. Diagonal 51 starts at 2151 and
        // continues at 2239 - 2236 = 3. Q must therefore be computed after P.
        int index = (d / 2) * 86 + d % 2;
        for (int n = 0; n < 43; ++n) {
            word.push_back(region[index]);
            index = (index + 88) % 2236;
        }
        word.push_back(sector[2248 + d]);
        word.push_back(sector[2300 + d]);
        EXPECT_EQ(syndromes(word), std::make_pair(uint8_t(0), uint8_t(0))) << "Q diagonal " << d;
    }
}

}  // namespace

TEST(CDImageSector, HeaderAddressesInBCDClampedAtZero) {
    struct Case {
        int64_t lba;
        uint8_t m, s, f;
    } cases[] = {{0, 0x00, 0x02, 0x00}, {4350, 0x01, 0x00, 0x00}, {-150, 0, 0, 0}, {-1000, 0, 0, 0},
                 {449849, 0x99, 0x59, 0x74}, {74, 0x00, 0x02, 0x74}};
    // The address is LBA + 150 frames in BCD: 4350 + 150 = 4500 frames is 01:00:00, and 449849
    // gives 99:59:74, the last address two BCD digits can hold. LBAs below -150 stay at 00:00:00.
    for (const Case& c : cases) {
        uint8_t s[16];
        CDImage::makeHeader(c.lba, Mode::mode2, s);
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[11], 0);
        for (int i = 1; i <= 10; ++i) EXPECT_EQ(s[i], 0xFF);
        EXPECT_EQ(s[12], c.m) << c.lba;
        EXPECT_EQ(s[13], c.s) << c.lba;
        EXPECT_EQ(s[14], c.f) << c.lba;
        EXPECT_EQ(s[15], 2);
    }
    // msf takes a plain frame count and adds no 150, so 4500 + 150 + 3 is 1:02:03. lba does
    // subtract the 150, which is why 0:02:00 is LBA 0.
    EXPECT_EQ(CDImage::msf(4500 + 75 * 2 + 3), (CDImage::MSF{1, 2, 3}));
    EXPECT_EQ(CDImage::msf(-5), (CDImage::MSF{0, 0, 0}));
    EXPECT_EQ(CDImage::lba(0, 2, 0), 0);
    EXPECT_EQ(CDImage::lba(1, 0, 0), 4350);
}

TEST(CDImageSector, EDCIsTheReflectedCRCOfECMA130) {
    EXPECT_EQ(CDImage::edc(nullptr, 0), 0u);
    // The polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, reflected, bit by bit.
    Bytes data = rawSector(1234, Mode::mode1, 5);
    // The register starts at zero and isn't inverted at the end, which is why an empty input gives
    // 0. The 2,064 bytes are sync, header and user data, everything in front of a Mode 1 sector's
    // EDC field.
    uint32_t r = 0;
    for (int i = 0; i < 2064; ++i) {
        r ^= data[i];
        for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);
    }
    EXPECT_EQ(CDImage::edc(data.data(), 2064), r);
}

TEST(CDImageSector, ECCFormsReedSolomonCodewordsAndCheckSeesDamage) {
    Bytes mode1 = rawSector(777, Mode::mode1, 1);
    expectValidParity(mode1);
    auto good = CDImage::check(mode1.data());
    EXPECT_TRUE(good.edc);
    EXPECT_TRUE(good.ecc);

    Bytes damaged = mode1;
    // Byte 100 lies in the user data, which both the EDC and the parity cover, so one flipped bit
    // must fail both checks.
    damaged[100] ^= 0x40;
    auto bad = CDImage::check(damaged.data());
    EXPECT_FALSE(bad.edc);
    EXPECT_FALSE(bad.ecc);

    // Mode 2 parity ignores the header; Mode 1 parity covers it.
    Bytes mode2 = rawSector(778, Mode::mode2, 1);
    // expectValidParity only makes sense for Form 1, since Form 2 sectors carry no ECC; a
    // different submode byte stops the test here.
    ASSERT_EQ(mode2[18], 0x08);  // Form 1
    expectValidParity(mode2);
    Bytes noHeader = mode2;
    // Only the three address bytes are cleared. The mode byte at 15 stays, so the sector still
    // says which mode it is when the parity is regenerated.
    std::memset(noHeader.data() + 12, 0, 3);
    CDImage::generateECC(noHeader.data());
    EXPECT_TRUE(std::equal(noHeader.begin() + 2076, noHeader.end(), mode2.begin() + 2076));
    Bytes mode1NoHeader = mode1;
    std::memset(mode1NoHeader.data() + 12, 0, 3);
    CDImage::generateECC(mode1NoHeader.data());
    EXPECT_FALSE(std::equal(mode1NoHeader.begin() + 2076, mode1NoHeader.end(), mode1.begin() + 2076));
}

TEST(CDImageRaw, UserDataDumpRebuildsTheRawSectors) {
    TempFolder dir;
    Bytes raw, cooked;
    for (int lba = 0; lba < 20; ++lba) {
        Bytes s = rawSector(lba, Mode::mode1, 9);
        raw.insert(raw.end(), s.begin(), s.end());
        // Bytes 16 to 2063 are the 2,048 user bytes. Sync, header, EDC and ECC are left out, so
        // the .iso can match rawSector only if the reader rebuilds them.
        cooked.insert(cooked.end(), s.begin() + 16, s.begin() + 2064);
    }
    auto iso = CDImage::open(dir.write("game.iso", cooked));
    auto bin = CDImage::open(dir.write("game.BIN", raw));
    for (auto* image : {iso.get(), bin.get()}) {
        ASSERT_EQ(image->tracks().size(), 1u);
        EXPECT_EQ(image->tracks()[0].mode, Mode::mode1);
        EXPECT_EQ(image->leadOut(), 20);
        expectSectors(*image, 0, 20, [](int64_t lba) { return rawSector(lba, Mode::mode1, 9); });
    }
    auto q = std::get<CDImage::FileSource>(iso->tracks()[0].source);
    EXPECT_EQ(q.sectorSize, 2048);

    // Past the lead-out: zeros, false, and lead-out subchannel Q.
    Bytes out(2352, 0xEE);
    // Sector 25 lies five past the lead-out at 20, hence the relative time of 5 below. In 0x41 the
    // high nibble marks data and the low one is the ADR value 1.
    EXPECT_FALSE(iso->readSector(25, out.data()));
    EXPECT_EQ(out, zeros());
    expectQ(*iso, 25, 0x41, 0xAA, 1, 5);
    expectQ(*iso, 3, 0x41, 0x01, 1, 3);
}

TEST(CDImageRaw, SizeSyncAndModeDecideTheLayout) {
    TempFolder dir;
    // A multiple of 2,352 bytes without sync is a 2,048-byte dump.
    Bytes noSync(2352 * 16, 0x11);
    // The file holds 37,632 bytes, which is 18 sectors of 2,048 with 768 bytes left over; the
    // partial sector doesn't count towards the lead-out.
    auto a = CDImage::open(dir.write("a.img", noSync));
    EXPECT_EQ(std::get<CDImage::FileSource>(a->tracks()[0].source).sectorSize, 2048);
    EXPECT_EQ(a->leadOut(), 2352 * 16 / 2048);

    Bytes mode2;
    // Sixteen sectors keep the file above the size limit that the 15-sector file below runs into.
    for (int lba = 0; lba < 16; ++lba) {
        Bytes s = rawSector(lba, Mode::mode2, 2);
        mode2.insert(mode2.end(), s.begin(), s.end());
    }
    auto b = CDImage::open(dir.write("b.bin", mode2));
    EXPECT_EQ(b->tracks()[0].mode, Mode::mode2);

    auto small = errorOf([&] { CDImage::open(dir.write("small.iso", Bytes(2048 * 15, 0))); });
    EXPECT_EQ(small.first, "small.iso is too small to be a disc image.");
    EXPECT_EQ(small.second, CDImageError::Kind::unreadable);
}

TEST(CDImageOpen, DispatchesOnExtensionInAnyCase) {
    TempFolder dir;
    // The message about tracks shows that the upper-case name reached the cue sheet reader rather
    // than being turned away as an unknown type.
    auto cue = errorOf([&] { CDImage::open(dir.write("Empty.CUE", "REM nothing\n")); });
    EXPECT_EQ(cue.first, "Empty.CUE lists no tracks.");
    auto mdf = errorOf([&] { CDImage::open(dir.write("disc.mdf", Bytes(100, 0))); });
    EXPECT_EQ(mdf.first, "disc.mdf is not a disc image Vantile reads (.cue, .ccd, .chd, .pbp or .iso).");
    EXPECT_EQ(mdf.second, CDImageError::Kind::unsupported);
    auto missing = errorOf([&] { CDImage::open(dir.file("gone.iso")); });
    EXPECT_EQ(missing.first, "Couldn't open gone.iso.");
}

TEST(CDImageModel, SynthesisedPregapsAndSubchannelQ) {
    TempFolder dir;
    // All the file's bytes are 0x5A, so a pregap sector wrongly taken from the file would differ
    // from both zeros and a synthesised sector.
    auto file = std::make_shared<SectorFile>(dir.write("t.bin", Bytes(2352 * 400, 0x5A)));
    CDImage::Track data;
    data.number = 1;
    data.mode = Mode::mode1;
    data.pregap = 0;
    data.start = 0;
    data.end = 200;
    data.source = CDImage::FileSource{file, 0, 2352};
    data.storedFrom = 0;
    CDImage::Track audio = data;
    audio.number = 2;
    audio.mode = Mode::audio;
    audio.pregap = 200;
    audio.start = 350;
    audio.end = 400;
    audio.storedFrom = 350;
    CDImage::Track data3 = data;
    data3.number = 3;
    data3.pregap = 400;
    data3.start = 450;
    data3.end = 500;
    data3.storedFrom = 450;
    // The disc runs: data 0 to 199, audio pregap 200 to 349, audio 350 to 399, data pregap 400 to
    // 449, data 450 to 499. Because storedFrom equals start, neither pregap is in the file.
    CDImage image({data, audio, data3}, 500, "x");

    Bytes out(2352);
    EXPECT_TRUE(image.readSector(210, out.data()));
    EXPECT_EQ(out, zeros());  // audio pregap not held
    EXPECT_TRUE(image.readSector(420, out.data()));
    EXPECT_EQ(out, synthesised(420, Mode::mode1));
    // In a pregap the index is 0 and the relative time counts down to the start: 350 - 200 = 150
    // at the first sector, 1 at the last. From the start on it counts up from 0 with index 1.
    expectQ(image, 349, 0x01, 0x02, 0, 1);
    expectQ(image, 350, 0x01, 0x02, 1, 0);
    expectQ(image, 200, 0x01, 0x02, 0, 150);
    expectQ(image, 449, 0x41, 0x03, 0, 1);
    expectQ(image, 510, 0x41, 0xAA, 1, 10);
    EXPECT_EQ(image.firstTrack(), 1);
    EXPECT_EQ(image.lastTrack(), 3);
    // Track ends are exclusive, so 399 is the last audio sector and 500 belongs to no track.
    // trackIndex gives a position in the list, whereas track looks up the track number.
    EXPECT_EQ(image.trackIndex(399), 1u);
    EXPECT_EQ(image.trackIndex(0), 0u);
    EXPECT_EQ(image.trackIndex(500), std::nullopt);
    EXPECT_EQ(image.track(2)->start, 350);
    EXPECT_FALSE(image.track(9).has_value());

    // Extreme LBAs are simply outside the disc.
    for (int64_t far : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
        EXPECT_FALSE(image.readSector(far, out.data()));
        // Byte 1 is the track number. Even the lowest LBA reports the lead-out, and the distance
        // to it can't be represented in 64 bits, so only this byte is compared.
        EXPECT_EQ(image.subchannelQ(far)[1], 0xAA);
    }

    CDImage empty({}, 0, "y");
    EXPECT_EQ(empty.firstTrack(), 1);
    EXPECT_EQ(empty.lastTrack(), 1);
    EXPECT_EQ(empty.trackIndex(0), std::nullopt);
    // With no last track to take the control bits from, the lead-out of an empty disc is reported
    // as audio, 0x01.
    expectQ(empty, 10, 0x01, 0xAA, 1, 10);
}

TEST(SectorFileTest, PositionedReadsAndLookup) {
    TempFolder dir;
    std::string path = dir.write("Mixed Case.BIN", Bytes{1, 2, 3, 4, 5});
    SectorFile file(path);
    EXPECT_EQ(file.size(), 5u);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    // The arguments are offset, count and buffer. A count of zero succeeds, a negative one fails.
    EXPECT_TRUE(file.read(1, 0, out));
    EXPECT_FALSE(file.read(0, -1, out));
    EXPECT_TRUE(file.read(1, 3, out));
    EXPECT_EQ(out[0], 2);
    // Only two of the four bytes exist. They are delivered, the rest is zeroed and the result is
    // false; out[2] held 4 from the previous read, so the zero there was really written.
    EXPECT_FALSE(file.read(3, 4, out));
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);

    std::string sheet = dir.file("disc.cue");
    // The sheet need not exist, since only its folder matters. The result has the spelling found
    // on disk, not the one asked for.
    EXPECT_EQ(SectorFile::find("MIXED CASE.BIN", sheet), path);
    EXPECT_EQ(SectorFile::find("Mixed Case.BIN", sheet), path);
    EXPECT_EQ(SectorFile::find("other.bin", sheet), std::nullopt);
    // This path leads back to the very same file, yet a name with folder parts isn't matched; nor
    // is the absolute path below.
    EXPECT_EQ(SectorFile::find("../" + std::filesystem::path(dir.path()).filename().string() + "/Mixed Case.BIN",
                               sheet),
              std::nullopt);
    EXPECT_EQ(SectorFile::find(path, sheet), std::nullopt);
}

TEST(CDImageText, DecodingFallsBackOrReplaces) {
    Bytes latin = {'C', 0xE9, 'D'};
    // The literal is split because D is a hex digit and would otherwise become part of the \xA9
    // escape.
    EXPECT_EQ(decodeText(latin), "C\xC3\xA9" "D");
    EXPECT_EQ(decodeUTF8Replacing(latin), "C\xEF\xBF\xBD" "D");
    Bytes utf8 = {'A', 0xC3, 0xA9};
    EXPECT_EQ(decodeText(utf8), "A\xC3\xA9");
    EXPECT_EQ(decodeUTF8Replacing(utf8), "A\xC3\xA9");
    // A lead byte cut off by the end of the input gives one replacement character.
    EXPECT_EQ(decodeUTF8Replacing(Bytes{0xC3}), "\xEF\xBF\xBD");
}
