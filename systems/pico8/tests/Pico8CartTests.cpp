// Cartridge loading (text and picture forms), the character set and both compressed
// forms of the program text.
#include "systems/pico8/Cart.hpp"
#include "systems/pico8/Host.hpp"
#include "systems/pico8/LuaScript.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

#include <zlib.h>

using namespace vantile::p8;
using namespace vantile::p8::pico8;

namespace {

// Bits written lowest first, as the newer form reads them.
struct bit_writer {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    void bit(int b) {
        // A new zero byte is added when pos crosses into it, so the unused high bits of the last
        // byte stay zero.
        if (pos / 8 >= bytes.size()) bytes.push_back(0);
        if (b) bytes[pos / 8] |= uint8_t(1 << (pos % 8));
        ++pos;
    }
    // The lowest bit of v goes out first: bits(6, 3) writes 0, 1, 1.
    void bits(uint32_t v, int n) { for (int i = 0; i < n; ++i) bit((v >> i) & 1); }
};

// Builds a code area in the newer form: a zero byte, "pxa", then the decoded and the compressed
// length, high byte first. The compressed length counts the 8 header bytes too. An override of 0
// means "work it out"; another value lets a test state a length that doesn't match the stream. The
// stream must fit in area_size - 8 bytes, because the copy doesn't check.
std::vector<uint8_t> pxa_area(const bit_writer& w, size_t decoded, size_t compressed_override = 0) {
    std::vector<uint8_t> area(code::area_size, 0);
    area[1] = 'p'; area[2] = 'x'; area[3] = 'a';
    area[4] = uint8_t(decoded >> 8); area[5] = uint8_t(decoded);
    size_t c = compressed_override ? compressed_override : 8 + w.bytes.size();
    area[6] = uint8_t(c >> 8); area[7] = uint8_t(c);
    std::copy(w.bytes.begin(), w.bytes.end(), area.begin() + 8);
    return area;
}

// A character by its move-to-front index (below 16 here: a 4-bit value).
void pxa_char(bit_writer& w, int index) { w.bit(1); w.bit(0); w.bits(uint32_t(index), 4); }
// The bits 0, 1, 1 announce a five-bit distance, stored less one, so distance must be 1 to 32. The
// count must be at least 3; what exceeds 3 is written in three-bit groups, where 7 means that
// another group follows. A count of 10 therefore needs the groups 7 and 0: the closing group is
// written even when nothing is left.
void pxa_copy5(bit_writer& w, int distance, int count) {
    w.bit(0); w.bit(1); w.bit(1); w.bits(uint32_t(distance - 1), 5);
    int extra = count - 3;
    while (extra >= 7) { w.bits(7, 3); extra -= 7; }
    w.bits(uint32_t(extra), 3);
}

// A picture made here, chunk by chunk: each chunk's check value right unless damaged.
std::vector<uint8_t> png_chunk(const char* kind, const std::vector<uint8_t>& body, bool damaged = false) {
    // The length field counts the body alone, not the kind or the check value.
    std::vector<uint8_t> out = {uint8_t(body.size() >> 24), uint8_t(body.size() >> 16), uint8_t(body.size() >> 8),
                                uint8_t(body.size())};
    out.insert(out.end(), kind, kind + 4);
    out.insert(out.end(), body.begin(), body.end());
    // The check value runs over the kind and the body but leaves out the length, so it is computed
    // in two steps, the second continuing from the first.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(kind), 4);
    crc = crc32(crc, body.data(), uInt(body.size()));
    if (damaged) crc ^= 0x5a5a5a5a;
    for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(crc >> shift));
    return out;
}

std::vector<uint8_t> png_header(uint32_t w, uint32_t h, uint8_t colour, uint8_t depth = 8) {
    // The 13 header bytes: width and height, high byte first, then depth, colour type,
    // compression, filter method and interlace. Tests that patch an encoded file count on these
    // positions.
    return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
            uint8_t(h >> 8), uint8_t(h), depth, colour, 0, 0, 0};
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    // compressBound gives the worst case for the buffer; compress then overwrites size with the
    // length really used, and the resize cuts the vector to it.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, raw.data(), uLong(raw.size()));
    out.resize(size);
    return out;
}

// Rows of `pixels` (bpp bytes each), each row given `filter` (the encoder's side).
std::vector<uint8_t> filtered(const std::vector<uint8_t>& pixels, size_t w, size_t h, size_t bpp, int filter) {
    std::vector<uint8_t> out;
    size_t stride = w * bpp;
    for (size_t y = 0; y < h; ++y) {
        // Each row starts with its own filter byte, so it takes stride + 1 bytes in the result.
        out.push_back(uint8_t(filter));
        for (size_t x = 0; x < stride; ++x) {
            // The left (a), upper (b) and upper-left (c) neighbours come from the unfiltered
            // pixels and count as 0 outside the picture. "Left" means bpp bytes back, the same
            // channel of the previous pixel.
            int a = x >= bpp ? pixels[y * stride + x - bpp] : 0, b = y ? pixels[(y - 1) * stride + x] : 0;
            int c = x >= bpp && y ? pixels[(y - 1) * stride + x - bpp] : 0, p = a + b - c;
            int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // All five predictions are worked out and filter, which must be 0 to 4, picks one. The
            // last is Paeth, where the order of the comparisons settles ties: a before b before c.
            // With a = 10, b = 20, c = 15, p is 15 and the distances are 5, 5 and 0, so c is
            // chosen.
            int predicted[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            // The difference wraps modulo 256, and the decoder's addition wraps back.
            out.push_back(uint8_t(pixels[y * stride + x] - predicted[filter]));
        }
    }
    return out;
}

// Puts the PNG signature before the chunks and checks nothing, so a case can leave out, repeat or
// reorder chunks at will.
std::vector<uint8_t> png_of(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

std::string cart_text(const std::string& body) { return "pico-8 cartridge // test\nversion 8\n" + body; }

}  // namespace

TEST(Pico8Charset, ConvertsTheListedFormsAndPassesOthers) {
    EXPECT_EQ(charset::utf8_to_pico8("\xC2\xB9"), std::string("\x01"));
    // The arrow is listed with its variation selector (EF B8 8F). The bare arrow on the next line
    // isn't a listed form, so its three bytes pass through unchanged.
    EXPECT_EQ(charset::utf8_to_pico8("\xE2\xAC\x87\xEF\xB8\x8F"), std::string("\x83"));
    EXPECT_EQ(charset::utf8_to_pico8("\xE2\xAC\x87"), std::string("\xE2\xAC\x87"));
    EXPECT_EQ(charset::utf8_to_pico8("plain ascii 123"), "plain ascii 123");
    for (int c = 0; c < 256; ++c) {
        ASSERT_FALSE(charset::to_utf8(uint8_t(c)).empty()) << c;
        // The expected string is built with an explicit length of one, so that byte 0 is compared
        // as a real character and not as an empty string.
        EXPECT_EQ(charset::utf8_to_pico8(charset::to_utf8(uint8_t(c))), std::string(1, char(c))) << c;
    }
    EXPECT_EQ(charset::to_utf8(255), "\xE2\x97\x9D");
}

TEST(Pico8Cart, TextSectionsFillTheImage) {
    // __kbd__ is no section the cart stores, and its line must not end up in the code. The sfx
    // line has 8 header digits and 32 notes of 5 digits, 168 in all; only the first note, 33051,
    // isn't zero.
    std::string t = cart_text(
        "__lua__\n-- my title\n-- by me\nprint(1)\n__kbd__\nignored\n"
        "__gfx__\n1f\n__gff__\n0102\n__map__\n1f\n__sfx__\n"
        "000c0008" + std::string("3305") + "1" + std::string(155, '0') + "\n"
        "__music__\n01 41424344\n__label__\n0123v\n");
    cart c;
    ASSERT_TRUE(c.load_p8(t));
    EXPECT_EQ(c.code, "-- my title\n-- by me\nprint(1)\n");
    EXPECT_EQ(c.title, " my title");
    EXPECT_EQ(c.author, " by me");
    // Sprite digits are stored low half first, so "1f" becomes 0xf1, whereas the map line "1f"
    // below stays 0x1f.
    EXPECT_EQ(c.rom[0], 0xf1);
    EXPECT_EQ(c.rom[0x3000], 0x01);
    EXPECT_EQ(c.rom[0x3001], 0x02);
    EXPECT_EQ(c.rom[0x2000], 0x1f);
    // The flags of a music line move into the top bits of the channel bytes: flag 01 sets bit 7 of
    // the first channel, 0x41 | 0x80 = 0xc1, and the second keeps 0x42.
    EXPECT_EQ(c.rom[0x3100], 0xc1);
    EXPECT_EQ(c.rom[0x3101], 0x42);
    EXPECT_EQ(c.rom[0x3104], 0x41);  // untouched patterns keep their empty channels
    // Note 0: pitch 0x33, instrument 0, volume 5, effect 1 -> plus header 00 0c 00 08.
    uint16_t note = uint16_t(c.rom[0x3200] | c.rom[0x3201] << 8);
    // The two bytes, low byte first, hold the pitch in bits 0 to 5, the volume from bit 9 and the
    // effect from bit 12: 0x33 + 0x0a00 + 0x1000 = 0x1a33.
    EXPECT_EQ(note, (0x33 & 0x3f) | 5 << 9 | 1 << 12);
    // The text puts the four header bytes before the notes, but the image keeps them after the 32
    // two-byte notes, at offsets 64 to 67.
    EXPECT_EQ(c.rom[0x3200 + 65], 0x0c);
    EXPECT_EQ(c.rom[0x3200 + 67], 0x08);
    // A short label is padded to the whole picture.
    ASSERT_EQ(c.label.size(), 16384u);
    EXPECT_EQ(c.label[3], 3);
    // Label digits are base 32, so "v" is 31, the highest colour number.
    EXPECT_EQ(c.label[4], 31);
    EXPECT_EQ(c.label[5], 0);
}

TEST(Pico8Cart, TextFormEdgeCases) {
    cart c;
    EXPECT_FALSE(c.load_p8(""));
    // The first line is matched exactly, case included and from the very first byte, and the
    // version must be on the line right after it.
    EXPECT_FALSE(c.load_p8("PICO-8 cartridge\nversion 8\n"));
    EXPECT_FALSE(c.load_p8(" pico-8 cartridge\nversion 8\n"));
    EXPECT_FALSE(c.load_p8("pico-8 cartridge\n__lua__\nversion 8\n"));
    EXPECT_TRUE(c.load_p8("pico-8 cartridge\nversion 0\n"));
    // Without a __label__ section the label stays empty; the padding to a full picture applies
    // only when there is one.
    EXPECT_TRUE(c.label.empty());
    // Byte-order mark and CR LF line ends read as the plain file.
    cart a, b;
    ASSERT_TRUE(a.load_p8("\xEF\xBB\xBFpico-8 cartridge\r\nversion 8\r\n__lua__\r\nx=1\r\n__gfx__\r\n12\r\n"));
    ASSERT_TRUE(b.load_p8("pico-8 cartridge\nversion 8\n__lua__\nx=1\n__gfx__\n12\n"));
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.rom, b.rom);
    // A header with an underscore inside the name stays in the code.
    ASSERT_TRUE(c.load_p8(cart_text("__lua__\n__a_b__\n__x1__\n")));
    // __x1__ does count as a header although no such section is known: it ends the code and
    // doesn't appear in it.
    EXPECT_EQ(c.code, "__a_b__\n");
    // An odd digit at the end of a gfx line is dropped.
    ASSERT_TRUE(c.load_p8(cart_text("__gfx__\n123\n45\n")));
    // "12" gives 0x21 and the 3 has no partner. The next line carries on at the next byte, not at
    // a new sprite row, so "45" lands in rom[1].
    EXPECT_EQ(c.rom[0], 0x21);
    EXPECT_EQ(c.rom[1], 0x54);
    // Program text converts from UTF-8.
    ASSERT_TRUE(c.load_p8(cart_text("__lua__\n\xE2\xAC\x85\xEF\xB8\x8F\n")));
    EXPECT_EQ(c.code, "\x8b\n");
}

TEST(Pico8Cart, MapSecondHalfOrsIntoTheSpriteSheet) {
    std::string map_lines;
    // A row of 256 digits is 128 bytes, so rows 0 to 31 fill 0x2000 to 0x2fff and rows 32 to 63 go
    // to 0x1000 to 0x1fff, which the sprite digits have already set to 0x22.
    for (int row = 0; row < 64; ++row) map_lines += std::string(256, row < 32 ? '0' : '1') + "\n";
    cart c;
    ASSERT_TRUE(c.load_p8(cart_text("__gfx__\n" + std::string(128 * 128, '2') + "\n__map__\n" + map_lines)));
    EXPECT_EQ(c.rom[0x2000], 0x00);
    // 0x22 | 0x11 = 0x33 shows that neither section overwrites the other. The next check, one byte
    // below the shared half, must show the sprites alone.
    EXPECT_EQ(c.rom[0x1000], 0x22 | 0x11);
    EXPECT_EQ(c.rom[0x0fff], 0x22);
}

TEST(Pico8Cart, SetFromRamStaysInsideTheImage) {
    cart c;
    memory ram{};
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 7 + 1);
    // The arguments after ram are destination, source and length. 0x4300 is the first address past
    // what may be written, so all 16 bytes are dropped.
    c.set_from_ram(ram, 0x4300, 0, 16);
    EXPECT_EQ(c.rom[0x4300], 0);
    // This range straddles the limit: 0x100 of the 0x400 bytes fit, the last of them at 0x42ff.
    c.set_from_ram(ram, 0x4200, 0, 0x400);
    EXPECT_EQ(c.rom[0x42ff], ram[0xff]);
    EXPECT_EQ(c.rom[0x4300], 0);
    // A negative destination is the top of the address space: nothing is written.
    memory before = c.rom;
    c.set_from_ram(ram, -256, 0, 0x100);
    EXPECT_EQ(c.rom, before);
    // A source near the end of RAM is cut there.
    c.set_from_ram(ram, 0, 0xfff0, 0x100);
    EXPECT_EQ(c.rom[0x0f], ram[0xffff]);
    // Only 16 bytes remain from 0xfff0 on, so offset 0x10 must keep its old value; a read that
    // wrapped round would put ram[0] there.
    EXPECT_EQ(c.rom[0x10], before[0x10]);
}

TEST(Pico8Cart, PictureFormRoundTripsWithItsLabel) {
    std::vector<uint8_t> bin(0x8005, 0);
    for (size_t i = 0; i < 0x4300; ++i) bin[i] = uint8_t(i * 13);
    const char* program = "-- picture\n-- tests\nprint(2)";
    // The program is placed as plain bytes with no compression header, and the zeros after it mark
    // its end.
    std::copy(program, program + std::strlen(program), bin.begin() + 0x4300);
    std::vector<uint8_t> label(16384);
    // The values run through all 32 label colours, so each one has to survive the trip through the
    // picture.
    for (size_t i = 0; i < label.size(); ++i) label[i] = uint8_t(i % 32);
    auto png = encode_png_cart(bin, label);
    ASSERT_FALSE(png.empty());
    cart c;
    ASSERT_TRUE(c.load(png.data(), png.size()));
    EXPECT_TRUE(std::equal(bin.begin(), bin.begin() + 0x4300, c.rom.begin()));
    EXPECT_EQ(c.code, program);
    EXPECT_EQ(c.title, " picture");
    EXPECT_EQ(c.label, label);
    // The file is a well-formed PNG to the Debian checker, where it is installed.
    if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
        // The checker needs a real file, so the picture goes to the temporary folder first;
        // without the tool this step is skipped and the test still passes.
        std::string path = testing::TempDir() + "/pico8-cart.png";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
    }
}

TEST(Pico8Cart, PictureFormRefusals) {
    cart c;
    // A marker: each refused load below must leave the cart as it was, which the last line checks.
    c.code = "kept";
    // After the signature comes only a zero chunk length, with no kind and no check value.
    std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0};
    EXPECT_FALSE(c.load(sig.data(), sig.size()));
    std::vector<uint8_t> bin(0x8005, 0);
    auto png = encode_png_cart(bin, {});
    auto bad = png;
    // The header body starts at 16: 8 signature bytes, 4 of length, 4 of kind. Depth is at +8,
    // colour type at +9, interlace at +12. The check value isn't redone after these edits; the
    // decoder test accepts damaged ones, so the refusal comes from the changed field.
    bad[16 + 9] = 3;  // palette colour type
    EXPECT_FALSE(c.load(bad.data(), bad.size()));
    bad = png;
    bad[16 + 8] = 16;  // 16-bit samples
    EXPECT_FALSE(c.load(bad.data(), bad.size()));
    bad = png;
    bad[16 + 12] = 1;  // interlaced
    EXPECT_FALSE(c.load(bad.data(), bad.size()));
    bad.assign(png.begin(), png.begin() + png.size() / 2);  // truncated
    EXPECT_FALSE(c.load(bad.data(), bad.size()));
    EXPECT_EQ(c.code, "kept");
}

TEST(Pico8Picture, DecoderFollowsTheCartridgeRules) {
    // A 3 x 2 RGBA picture, its bytes all different.
    const size_t w = 3, h = 2;
    std::vector<uint8_t> pixels(w * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
    const auto ihdr = png_chunk("IHDR", png_header(w, h, 6));
    const auto idat = png_chunk("IDAT", deflated(filtered(pixels, w, h, 4, 0)));
    const auto iend = png_chunk("IEND", {});
    // The right raw length is 2 * (1 + 3 * 4) = 26 bytes; the two variants have 27 and 25.
    std::vector<uint8_t> longer = filtered(pixels, w, h, 4, 0), shorter = longer;
    longer.push_back(0);
    shorter.pop_back();

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool decodes;
    } cases[] = {
        {"plain", png_of({ihdr, idat, iend}), true},
        {"damaged check values", png_of({png_chunk("IHDR", png_header(w, h, 6), true),
                                         png_chunk("IDAT", deflated(filtered(pixels, w, h, 4, 0)), true), iend}),
         true},
        {"a chunk before the header", png_of({png_chunk("tEXt", {'a', 0, 'b'}), ihdr, idat, iend}), true},
        {"no end chunk", png_of({ihdr, idat}), true},
        {"a later header replaces the first", png_of({png_chunk("IHDR", png_header(9, 9, 2)), ihdr, idat, iend}), true},
        {"image data split in two", [&] {
             auto z = deflated(filtered(pixels, w, h, 4, 0));
             // The cut falls inside the zlib stream, so neither part inflates alone: the bodies
             // have to be joined first.
             std::vector<uint8_t> a(z.begin(), z.begin() + 5), b(z.begin() + 5, z.end());
             return png_of({ihdr, png_chunk("IDAT", a), png_chunk("IDAT", b), iend});
         }(),
         true},
        {"one byte more than the picture holds", png_of({ihdr, png_chunk("IDAT", deflated(longer)), iend}), false},
        {"one byte less", png_of({ihdr, png_chunk("IDAT", deflated(shorter)), iend}), false},
        {"no header", png_of({idat, iend}), false},
        {"no image data", png_of({ihdr, iend}), false},
        {"4,097 wide", png_of({png_chunk("IHDR", png_header(4097, 1, 6)), idat, iend}), false},
        {"grey", png_of({png_chunk("IHDR", png_header(w, h, 0)), idat, iend}), false},
        {"palette", png_of({png_chunk("IHDR", png_header(w, h, 3)), idat, iend}), false},
        {"16-bit", png_of({png_chunk("IHDR", png_header(w, h, 6, 16)), idat, iend}), false},
        {"filter type 5", [&] {
             auto raw = filtered(pixels, w, h, 4, 0);
             // Row 1 starts after the 13 bytes of row 0, so offset w * 4 + 1 is its filter byte. 5
             // is one past the last filter PNG defines.
             raw[w * 4 + 1] = 5;
             return png_of({ihdr, png_chunk("IDAT", deflated(raw)), iend});
         }(),
         false},
        {"a chunk running past the end", [&] {
             auto f = png_of({ihdr, idat, iend});
             // The end chunk takes 12 bytes, so cutting 14 also removes the last two bytes of the
             // image data's check value. Leaving out the end chunk alone is accepted, as a case
             // above shows.
             f.resize(f.size() - 14);
             return f;
         }(),
         false},
    };
    for (const auto& c : cases) {
        // The outputs start with values no decode here gives, so a refusal that writes to them is
        // noticed.
        std::vector<uint8_t> got = {1, 2, 3};
        uint32_t gw = 77, gh = 88;
        bool decoded = decode_png(c.file.data(), c.file.size(), got, gw, gh);
        EXPECT_EQ(decoded, c.decodes) << c.what;
        // On a wrong verdict the output checks would only repeat the failure, so the next case
        // follows.
        if (decoded != c.decodes) continue;
        if (c.decodes) {
            EXPECT_EQ(gw, w) << c.what;
            EXPECT_EQ(gh, h) << c.what;
            EXPECT_EQ(got, pixels) << c.what;
        } else {
            EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3})) << c.what << ": outputs untouched";
            EXPECT_EQ(gw, 77u) << c.what;
        }
    }
}

TEST(Pico8Picture, EveryRowFilterIsUndoneAndRGBGetsFullAlpha) {
    const size_t w = 5, h = 4;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i * i * 29 + i * 7) >> 1);
    // 0 to 4 are PNG's row filters: none, sub, up, average and Paeth. The rows are filtered with 3
    // bytes a pixel, while the decoder hands back 4.
    for (int filter = 0; filter <= 4; ++filter) {
        auto file = png_of({png_chunk("IHDR", png_header(w, h, 2)), png_chunk("IDAT", deflated(filtered(rgb, w, h, 3, filter))),
                            png_chunk("IEND", {})});
        std::vector<uint8_t> got;
        uint32_t gw = 0, gh = 0;
        ASSERT_TRUE(decode_png(file.data(), file.size(), got, gw, gh)) << "filter " << filter;
        ASSERT_EQ(got.size(), w * h * 4);
        for (size_t i = 0; i < w * h; ++i) {
            ASSERT_EQ(0, std::memcmp(&got[i * 4], &rgb[i * 3], 3)) << "filter " << filter << " pixel " << i;
            ASSERT_EQ(got[i * 4 + 3], 255) << "filter " << filter << " pixel " << i;
        }
    }
}

TEST(Pico8Code, PlainAndLegacyForms) {
    std::vector<uint8_t> area(code::area_size, 'x');
    // With no known header the area is plain text, and with no zero in it the text ends at the
    // area's end.
    EXPECT_EQ(code::decompress(area.data()).size(), code::area_size);
    // The older form's mark needs a zero as its fourth byte; with 1 there, the same letters are
    // read as program text.
    area[0] = ':'; area[1] = 'c'; area[2] = ':'; area[3] = 1;
    EXPECT_EQ(code::decompress(area.data()).substr(0, 3), ":c:");
    std::vector<uint8_t> a(code::area_size, 0);
    // After the 8 header bytes: 00 41 is a literal "A", and 0f is the 15th table character, "c".
    // In 3c 11 the offset is (0x3c - 60) * 16 + 1 = 1 and the count 1 + 2 = 3, giving "ccc"; 0d is
    // "a". That makes the 6 characters the header states.
    const uint8_t tokens[] = {':', 'c', ':', 0, 0, 6, 0, 0, 0x00, 0x41, 0x0f, 0x3c, 0x11, 0x0d};
    std::copy(std::begin(tokens), std::end(tokens), a.begin());
    EXPECT_EQ(code::decompress(a.data()), "Acccca");
    // A copy reaching before the output is dropped; offset 0 appends zeros that end it.
    std::vector<uint8_t> b(code::area_size, 0);
    // 0d is "a"; 3d 10 asks for offset 16 with one character written, so it adds nothing; 0e is
    // "b"; 3c 00 has offset 0. The stated length of 10 is never reached, so the zeros are what
    // stops the text before the final "c".
    const uint8_t t2[] = {':', 'c', ':', 0, 0, 10, 0, 0, 0x0d, 0x3d, 0x10, 0x0e, 0x3c, 0x00, 0x0f};
    std::copy(std::begin(t2), std::end(t2), b.begin());
    EXPECT_EQ(code::decompress(b.data()), "ab");
    // The tidy-up of an appended frame loop (matched as a pattern, not literally).
    std::string text = "x=1 if_update60_update=function_update60_update60end";
    std::vector<uint8_t> c(code::area_size, 0);
    const uint8_t head[] = {':', 'c', ':', 0, uint8_t(text.size() >> 8), uint8_t(text.size()), 0, 0};
    std::copy(std::begin(head), std::end(head), c.begin());
    size_t p = 8;
    // Each character is stored as a zero and its byte, which works for any character, in the table
    // or not.
    for (char ch : text) { c[p++] = 0; c[p++] = uint8_t(ch); }
    EXPECT_EQ(code::decompress(c.data()), "x=1 ");
}

TEST(Pico8Code, NewerFormBitStreams) {
    {   // two characters, then a copy of distance 2 and count 4
        bit_writer w;
        pxa_char(w, 9);   // byte 9 (tab)
        pxa_char(w, 10);  // byte 10 (newline); table now 10 9 0 1 ...
        pxa_copy5(w, 2, 4);
        auto area = pxa_area(w, 6);
        // Index 9 gives byte 9 and moves it to the front; the entries from 10 on haven't shifted,
        // so index 10 is still byte 10. The copy then repeats the last two bytes twice.
        EXPECT_EQ(code::decompress(area.data()), "\t\n\t\n\t\n");
    }
    {   // A copy of 3 + 7 + 7 + 2 = 19 bytes reads three count values.
        bit_writer w;
        pxa_char(w, 5);
        pxa_copy5(w, 1, 19);
        // With distance 1 the copy reads bytes it has just written, so a single character fills
        // all 20 places.
        EXPECT_EQ(code::decompress(pxa_area(w, 20).data()), std::string(20, '\x05'));
    }
    {   // The zero character ends the text.
        bit_writer w;
        pxa_char(w, 0);
        EXPECT_EQ(code::decompress(pxa_area(w, 5).data()), "");
    }
    {   // Raw run after a 10-bit offset of 0.
        bit_writer w;
        // The bits 0, 1, 0 announce a ten-bit distance. Its value 0, which would mean distance 1,
        // marks a run of raw 8-bit bytes that a zero byte ends.
        w.bit(0); w.bit(1); w.bit(0); w.bits(0, 10);
        w.bits('h', 8); w.bits('i', 8); w.bits(0, 8);
        EXPECT_EQ(code::decompress(pxa_area(w, 2).data()), "hi");
    }
    {   // Headers that hold nothing.
        bit_writer w;
        pxa_char(w, 3);
        EXPECT_EQ(code::decompress(pxa_area(w, 0).data()), "");
        // A compressed length of 8 covers just the header, so no character is read although four
        // are promised.
        EXPECT_EQ(code::decompress(pxa_area(w, 4, 8).data()), "");
    }
}

TEST(Pico8Code, NewerFormHostileStreamsStayBounded) {
    {   // A copy reaching before the start of the output is dropped.
        bit_writer w;
        pxa_char(w, 7);
        pxa_copy5(w, 20, 3);
        pxa_char(w, 8);
        // Dropping the copy must not lose the place in the stream: the character after it still
        // decodes. Index 8 is byte 8, as moving 7 to the front leaves later entries where they
        // were.
        EXPECT_EQ(code::decompress(pxa_area(w, 2).data()), "\x07\x08");
    }
    {   // A character index above 255 (a long prefix) is dropped.
        bit_writer w;
        w.bit(1);
        // The five extra ones widen the index from 4 to 9 bits, and its range then starts at 512 -
        // 16 = 496. With 0x1ff the index is 496 + 511 = 1007, far outside the table.
        for (int i = 0; i < 5; ++i) w.bit(1);
        w.bit(0);
        w.bits(0x1ff, 9);
        pxa_char(w, 4);
        EXPECT_EQ(code::decompress(pxa_area(w, 1).data()), "\x04");
    }
    {   // A compressed length past the code area reads no further than the area.
        // Filled with 0xff, the stream is one run of ones with no zero to end a prefix, so the
        // decoder must stop at the area's end by itself.
        std::vector<uint8_t> area(code::area_size, 0xff);
        area[0] = 0; area[1] = 'p'; area[2] = 'x'; area[3] = 'a';
        area[4] = 0xff; area[5] = 0xff; area[6] = 0xff; area[7] = 0xff;
        std::string out = code::decompress(area.data());
        EXPECT_LE(out.size(), 0x10000u + 0x10000u);
    }
}

namespace {

// The older form, each character a table token or a zero and the byte, with a copy token
// for every repeat of three bytes or more within its 16 * 196 byte reach.
std::vector<uint8_t> legacy_area(const std::string& text) {
    // A token is the position plus one, because 0 introduces a raw byte. The 59 characters take
    // tokens 1 to 59, and 60 upwards means a copy.
    static const std::string table = "\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";
    std::vector<uint8_t> a = {':', 'c', ':', 0, uint8_t(text.size() >> 8), uint8_t(text.size()), 0, 0};
    for (size_t i = 0; i < text.size();) {
        size_t best = 0, from = 0;
        // 195 * 16 + 15 = 3135 is the farthest offset whose first byte, 60 + 195, still fits in 8
        // bits. A match may run past i into itself, and at equal length the nearest one wins.
        for (size_t o = 1; o <= std::min<size_t>(i, 195 * 16 + 15); ++o) {
            size_t n = 0;
            while (n < 17 && i + n < text.size() && text[i + n] == text[i + n - o]) ++n;
            if (n > best) best = n, from = o;
        }
        if (best >= 3) {
            // For offset 20 and 5 characters the bytes are 60 + 1 = 61 and 3 << 4 | 4 = 0x34. The
            // count is kept less two in four bits, which is why a match stops at 17.
            a.push_back(uint8_t(60 + from / 16));
            a.push_back(uint8_t((best - 2) << 4 | (from & 15)));
            i += best;
            continue;
        }
        size_t t = table.find(text[i]);
        if (t != std::string::npos && text[i] != '\0') a.push_back(uint8_t(t + 1));
        else a.push_back(0), a.push_back(uint8_t(text[i]));
        ++i;
    }
    a.resize(code::area_size, 0);
    return a;
}

// The newer form: move-to-front characters, and copies of three bytes or more.
std::vector<uint8_t> pxa_text_area(const std::string& text) {
    bit_writer w;
    // Has to change in step with the decoder's table: it starts in byte order, a character moves
    // to the front, and a copy leaves it alone.
    uint8_t mtf[256];
    for (int i = 0; i < 256; ++i) mtf[i] = uint8_t(i);
    for (size_t i = 0; i < text.size();) {
        size_t best = 0, from = 0;
        for (size_t o = 1; o <= std::min<size_t>(i, 32767); ++o) {
            size_t n = 0;
            while (n < 200 && i + n < text.size() && text[i + n] == text[i + n - o]) ++n;
            if (n > best) best = n, from = o;
        }
        if (best >= 3) {
            // Distances up to 32 take 5 bits after 1, 1; up to 1024 they take 10 after 1, 0; the
            // rest take 15 after a single 0.
            w.bit(0);
            if (from <= 32) w.bit(1), w.bit(1), w.bits(uint32_t(from - 1), 5);
            else if (from <= 1024 && from != 1) w.bit(1), w.bit(0), w.bits(uint32_t(from - 1), 10);
            else w.bit(0), w.bits(uint32_t(from - 1), 15);
            size_t extra = best - 3;
            while (extra >= 7) w.bits(7, 3), extra -= 7;
            w.bits(uint32_t(extra), 3);
            i += best;
            continue;
        }
        int index = 0;
        while (mtf[index] != uint8_t(text[i])) ++index;
        // Four bits hold indices 0 to 15, five hold 16 to 47, six hold 48 to 111. Index 40 is thus
        // written as 1, 1, 0 and then 40 - 16 = 24 in five bits.
        int n = 4;
        while (index >= (1 << n) - 16 + (1 << n)) ++n;  // indices 2^n - 16 .. 2^(n+1) - 17
        w.bit(1);
        for (int k = 4; k < n; ++k) w.bit(1);
        w.bit(0);
        w.bits(uint32_t(index - ((1 << n) - 16)), n);
        // Saved first, because the shift below overwrites this slot.
        uint8_t ch = mtf[index];
        std::memmove(mtf + 1, mtf, size_t(index));
        mtf[0] = ch;
        ++i;
    }
    return pxa_area(w, text.size());
}

}  // namespace

TEST(Pico8Cart, PictureFormCodeReadsAsItsTextForm) {
    const std::string program =
        "function ball:update()\n"
        "\tlocal squishedAngle = 1/8\t\t-- 45 degrees\n"
        "\tsquishedAngle += 1/32 * cos(self.phase)\n"
        "\tself.angle = squishedAngle\n"
        "end\n";
    cart text;
    ASSERT_TRUE(text.load_p8(cart_text("__lua__\n" + program)));
    // Form 0 is the older compression, 1 the newer, 2 plain text. All three must give the code
    // that the text loader gave.
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        std::vector<uint8_t> area = form == 0 ? legacy_area(text.code) : form == 1 ? pxa_text_area(text.code)
                                                                                  : std::vector<uint8_t>(text.code.begin(), text.code.end());
        area.resize(code::area_size, 0);
        std::vector<uint8_t> bin(text.rom.begin(), text.rom.begin() + 0x8005);
        std::copy(area.begin(), area.end(), bin.begin() + 0x4300);
        auto png = encode_png_cart(bin, {});
        cart picture;
        ASSERT_TRUE(picture.load(png.data(), png.size()));
        EXPECT_EQ(picture.code, text.code);
    }
}

// The picture form's program runs as its text form does: a compound assignment on the
// line after one that ends in tabs and a comment, inside a method, with either line end,
// in each of the three code forms the picture may carry.
TEST(Pico8Cart, PictureFormProgramRunsWithItsCompoundAssignment) {
    for (const std::string eol : {"\n", "\r\n"}) {
        const std::string program = "ball = {phase = 0}" + eol + "function ball:update()" + eol +
                                    "\tlocal squishedAngle = 1/8\t\t-- 45 degrees" + eol +
                                    "\tsquishedAngle += 1/32 * cos(self.phase)" + eol +
                                    "\tself.angle = squishedAngle" + eol + "end" + eol +
                                    "ball:update()" + eol + "poke(0x4300, ball.angle * 256)" + eol +
                                    "function _update60() end" + eol;
        for (int form = 0; form < 3; ++form) {
            SCOPED_TRACE(testing::Message() << "form " << form << (eol.size() == 2 ? " CRLF" : " LF"));
            std::vector<uint8_t> area = form == 0 ? legacy_area(program) : form == 1 ? pxa_text_area(program)
                                                                                    : std::vector<uint8_t>(program.begin(), program.end());
            area.resize(code::area_size, 0);
            std::vector<uint8_t> bin(0x8005, 0);
            std::copy(area.begin(), area.end(), bin.begin() + 0x4300);
            bin[0x8000] = 41;
            const auto png = encode_png_cart(bin, {});
            // The factory is set for the whole process, so it is cleared right after the open and
            // later tests don't inherit it.
            pico8host_set_script_factory(make_lua_script);
            pico8host* h = pico8host_open(png.data(), png.size(), 7);
            pico8host_set_script_factory(nullptr);
            ASSERT_NE(h, nullptr);
            // The picture form keeps the line ends as they are, so in the CR LF run the CR
            // characters are still there.
            EXPECT_EQ(pico8host_machine(h)->game.code, program);
            pico8host_tick(h);
            pico8host_tick(h);
            // The poke stands at the top level of the program, outside the empty _update60. cos(0)
            // is 1, so the whole 1/32 is added to 1/8.
            EXPECT_EQ(pico8host_machine(h)->ram[0x4300], 40);  // (1/8 + 1/32) * 256
            pico8host_close(h);
        }
    }
}
