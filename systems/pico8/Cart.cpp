// Reading cartridges: the text form section by section, the picture form from the low
// bits of its pixels.
#include "systems/pico8/Cart.hpp"

#include "emukit/PNG.hpp"
#include "systems/pico8/Pico8.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace vantile::p8::pico8 {

// The index is the contract: load_png searches this table for the nearest entry and
// encode_png_cart looks colours up in it, so moving an entry changes what a stored label index
// 0-31 shows.
const std::array<uint32_t, 32> palette::argb = {
    0xff000000, 0xff1d2b53, 0xff7e2553, 0xff008751, 0xffab5236, 0xff5f574f, 0xffc2c3c7, 0xfffff1e8,
    0xffff004d, 0xffffa300, 0xffffec27, 0xff00e436, 0xff29adff, 0xff83769c, 0xffff77a8, 0xffffccaa,
    0xff291814, 0xff111d35, 0xff422136, 0xff125359, 0xff742f29, 0xff49333b, 0xffa28879, 0xfff3ef7d,
    0xffbe1250, 0xffff6c24, 0xffa8e72e, 0xff00b543, 0xff065ab5, 0xff754665, 0xffff6e59, 0xffff9d81,
};

namespace {
// Each byte is widened to unsigned before it is shifted, so a top byte of 0x80 or more does not
// land in a sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// 0x8000 bytes of ROM image, one version byte and a four-byte big-endian build number.
constexpr size_t bin_size = 0x8005;
}  // namespace

// The results are written only after the last check, so on false the caller's rgba, width and
// height are as they were.
bool decode_png(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    static const uint8_t signature[8] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
    if (size < 20 || std::memcmp(data, signature, 8) != 0) return false;
    // The chunks: the last header counts, the image data is gathered, everything else
    // (before the header too) is walked past. Check values are not looked at: a
    // cartridge whose picture a tool saved with a wrong one still loads.
    bool header = false;
    uint32_t w = 0, h = 0;
    uint8_t type = 0;
    std::vector<uint8_t> stream;
    // A chunk is 12 bytes around its body: length, kind and check value, four each. Fewer than 12
    // bytes left over end the walk without an error.
    for (size_t at = 8; at + 12 <= size;) {
        // Held in 64 bits so that the bounds test below cannot wrap, even for a claimed length
        // near 4 GB.
        uint64_t length = be32(data + at);
        if (at + 12 + length > size) return false;
        const uint8_t* kind = data + at + 4;
        const uint8_t* body = data + at + 8;
        if (std::memcmp(kind, "IHDR", 4) == 0) {
            if (length < 13) return false;
            w = be32(body);
            h = be32(body + 4);
            type = body[9];
            // Byte 8 is the bit depth, byte 9 the colour type (2 is RGB, 6 is RGBA) and byte 12
            // the interlace method. The unfiltering below handles just this combination.
            if (body[8] != 8 || body[12] != 0 || (type != 2 && type != 6)) return false;
            if (w < 1 || w > 4096 || h < 1 || h > 4096) return false;
            header = true;
        } else if (std::memcmp(kind, "IDAT", 4) == 0) {
            // The image data may be split over several chunks at arbitrary points; only the joined
            // bytes form one zlib stream.
            stream.insert(stream.end(), body, body + length);
        } else if (std::memcmp(kind, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    if (!header || stream.empty()) return false;

    // The rows inflate to exactly their size, a filter byte each: more or less is refused.
    const size_t bpp = type == 6 ? 4 : 3, stride = size_t(w) * bpp;
    // One more byte per row than the pixels need, for the filter number. A 160 x 205 RGBA picture
    // gives (640 + 1) * 205 = 131,405 bytes.
    std::vector<uint8_t> raw((stride + 1) * h);
    uLongf got = uLongf(raw.size());
    // A stream that is too long makes uncompress fail for lack of room; one that is too short
    // passes it and is caught by comparing got.
    if (uncompress(raw.data(), &got, stream.data(), uLong(stream.size())) != Z_OK || got != raw.size()) return false;

    // Filters undone in place: a byte depends only on bytes before it.
    for (size_t y = 0; y < h; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        uint8_t* out = &raw[y * (stride + 1) + 1];
        const uint8_t* in = out;
        // The row above has already been unfiltered, which is what the filters are defined on;
        // rows must therefore go top to bottom and bytes left to right.
        const uint8_t* up = y > 0 ? out - (stride + 1) : nullptr;
        for (size_t x = 0; x < stride; ++x) {
            // a is the same channel of the pixel to the left, b the one above, c the one above
            // left. Neighbours outside the picture count as 0.
            int a = x >= bpp ? out[x - bpp] : 0, b = up ? up[x] : 0, c = up && x >= bpp ? up[x - bpp] : 0;
            int predicted;
            switch (filter) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    // The neighbour closest to a + b - c wins, ties going to a, then b. With a =
                    // 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c
                    // is taken.
                    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: return false;
            }
            // The sum is meant to wrap at 256: a stored 250 with a prediction of 10 gives 4.
            out[x] = uint8_t(in[x] + predicted);
        }
    }
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
        // Pixel i sits in row i / w and column i % w; the extra 1 steps over that row's filter
        // byte.
        const uint8_t* from = &raw[(i / w) * (stride + 1) + 1 + (i % w) * bpp];
        std::memcpy(&px[i * 4], from, 3);
        px[i * 4 + 3] = bpp == 4 ? from[3] : 255;
    }
    rgba = std::move(px);
    width = w;
    height = h;
    return true;
}

// The first four signature bytes decide the form; anything else is tried as text, which load_p8
// refuses if its first line does not fit.
bool cart::load(const uint8_t* bytes, size_t size) {
    if (size >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4e && bytes[3] == 0x47)
        return load_png(bytes, size);
    return load_p8(std::string(reinterpret_cast<const char*>(bytes), size));
}

// Nothing in the cartridge changes before the last check has passed, so a failed load keeps the
// previous contents.
bool cart::load_png(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> px;
    uint32_t w = 0, h = 0;
    if (!decode_png(bytes, size, px, w, h)) return false;
    // 32,800 is 160 * 205. Only the product is tested, since the data is read by pixel number; 27
    // pixels are left over after bin_size.
    if (uint64_t(w) * h != 32800) return false;
    std::vector<uint8_t> bin(bin_size);
    for (size_t i = 0; i < bin_size; ++i) {
        const uint8_t* p = &px[i * 4];
        // Each pixel carries one byte, two bits per channel in the order alpha, red, green, blue.
        // Low bits 2, 1, 3, 0 give 0x80 + 0x10 + 0x0c + 0 = 0x9c.
        bin[i] = uint8_t((p[3] & 3) << 6 | (p[0] & 3) << 4 | (p[1] & 3) << 2 | (p[2] & 3));
    }
    // The label covers columns 16-143 and rows 24-151. A picture with the right pixel count can
    // still be too narrow or too low for it, and reading it would then run out of bounds.
    if (w >= 144 && h >= 152) {
        label.assign(16384, 0);
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x) {
                const uint8_t* p = &px[((24 + y) * w + 16 + x) * 4];
                int64_t best = 0x40000000;
                int index = 0;
                // The low bits hold cartridge data, so label pixels rarely equal a palette colour
                // and the smallest squared distance is taken instead. The strict comparison keeps
                // the lower index on a tie.
                for (int c = 0; c < 32; ++c) {
                    int64_t dr = int64_t(p[0]) - ((palette::argb[c] >> 16) & 0xff);
                    int64_t dg = int64_t(p[1]) - ((palette::argb[c] >> 8) & 0xff);
                    int64_t db = int64_t(p[2]) - (palette::argb[c] & 0xff);
                    int64_t d = dr * dr + dg * dg + db * db;
                    if (d < best) { best = d; index = c; }
                }
                label[y * 128 + x] = uint8_t(index);
            }
    }
    set_bin(bin);
    return true;
}

// Builds ROM, code, title and author from a binary image. A short image is padded with zeros, and
// a missing version or build number counts as 0.
void cart::set_bin(const std::vector<uint8_t>& bin) {
    rom.fill(0);
    std::copy_n(bin.begin(), std::min<size_t>(bin.size(), 0x8000), rom.begin());
    int version = bin.size() > 0x8000 ? bin[0x8000] : 0;
    uint32_t build = bin.size() >= bin_size ? be32(&bin[0x8001]) : 0;
    // The code area runs from 0x4300 to the end of the image: 0x4300 + 0x3d00 = 0x8000.
    std::vector<uint8_t> area(rom.begin() + 0x4300, rom.begin() + 0x4300 + code::area_size);
    code = code::decompress(area.data());
    init_title();
    p8log::info("version: %d.%u code: %zu chars\n", version, build, code.size());
    text.clear();
}

// Takes the title from the first line and the author from the second, if they start with two
// dashes. "--my game\n--me\n" gives "my game" and "me". A line without its newline does not count,
// and a missing second comment still leaves the title set.
void cart::init_title() {
    title.clear();
    author.clear();
    if (code.compare(0, 2, "--") != 0) return;
    size_t p1 = code.find('\n');
    if (p1 == std::string::npos) return;
    title = code.substr(2, p1 - 2);
    if (code.compare(p1 + 1, 2, "--") != 0) return;
    size_t p2 = code.find('\n', p1 + 1);
    if (p2 == std::string::npos) return;
    author = code.substr(p1 + 3, p2 - p1 - 3);
}

void cart::set_from_ram(const memory& ram, int dest, int src, int count) {
    // Addresses are unsigned 16-bit; every byte is bounded by the image's cartridge part
    // and by RAM, so neither a large source nor a negative destination reaches outside.
    uint32_t d = uint32_t(dest) & 0xffff, s = uint32_t(src) & 0xffff;
    // The count is tested while still signed; converted first, a negative one would become a huge
    // length.
    if (d >= 0x4300 || count < 1) return;
    // A copy running into the code area is cut short: destination 0x4200 with count 0x200 copies
    // 0x100 bytes.
    uint32_t n = std::min<uint32_t>(0x4300 - d, uint32_t(count));
    n = std::min<uint32_t>(n, 0x10000 - s);
    std::copy_n(ram.begin() + s, n, rom.begin() + d);
}

namespace {
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
}  // namespace

// Works in two passes: the lines are sorted into per-section buffers, then the ROM is put together
// from them. Every refusal happens before the first member is written, so a failed load leaves the
// cartridge unchanged.
bool cart::load_p8(const std::string& t) {
    enum sec { none, lua, gfx, gff, map, sfx, music, lbl, ignored } current = none;
    std::map<int, std::vector<uint8_t>> data;
    std::string program;
    std::vector<uint8_t> lab;
    int version = -1;
    size_t pos = 0;
    bool first = true;
    if (t.empty()) return false;
    while (pos < t.size()) {
        size_t nl = t.find('\n', pos);
        std::string line = t.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? t.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            if (line.compare(0, 16, "pico-8 cartridge") != 0) return false;
            continue;
        }
        // Accepted only before the first section, so a program line starting with "version " stays
        // part of the program.
        if (current == none && version < 0 && line.size() >= 8 && line.compare(0, 8, "version ") == 0) {
            int v = std::atoi(line.c_str() + 8);
            if (v >= 0) version = v;
            continue;
        }
        // A marker needs a non-empty name of plain letters and digits between the underscores;
        // other lines of this shape are kept as section content. The test also applies inside the
        // program text, where such a line ends the section.
        if (line.size() > 4 && line.compare(0, 2, "__") == 0 && line.compare(line.size() - 2, 2, "__") == 0) {
            std::string name = line.substr(2, line.size() - 4);
            if (std::all_of(name.begin(), name.end(), alnum)) {
                current = name == "lua"     ? lua
                          : name == "gfx"   ? gfx
                          : name == "gff"   ? gff
                          : name == "map"   ? map
                          : name == "sfx"   ? sfx
                          : name == "music" ? music
                          : name == "label" ? lbl
                                            : ignored;
                continue;
            }
        }
        switch (current) {
        case none:
        case ignored:
            break;
        case lua:
            // Each line gets its newline back, so CRLF text becomes LF and the last line ends in
            // one too.
            program += line;
            program += '\n';
            break;
        case lbl:
            // One character per pixel in base 32, 0-9 then a-v; other characters are skipped.
            for (char c : line) {
                if (c >= '0' && c <= '9') lab.push_back(uint8_t(c - '0'));
                else if (c >= 'a' && c <= 'v') lab.push_back(uint8_t(c - 'a' + 10));
                else if (c >= 'A' && c <= 'V') lab.push_back(uint8_t(c - 'A' + 10));
            }
            break;
        default: {
            auto& v = data[current];
            for (size_t i = 0; i < line.size();) {
                int a = hex(line[i]);
                // Only two adjacent hex digits make a byte. A stray character, or a digit with no
                // partner beside it, is passed over alone.
                if (a < 0) { ++i; continue; }
                int b = i + 1 < line.size() ? hex(line[i + 1]) : -1;
                if (b < 0) { ++i; continue; }
                // Sprite rows are written pixel by pixel, and the left pixel lives in the low
                // nibble: "1f" becomes 0xf1 for gfx but 0x1f elsewhere.
                v.push_back(uint8_t(current == gfx ? b * 16 + a : a * 16 + b));
                i += 2;
            }
        }
        }
    }
    if (version < 0) return false;
    code = charset::utf8_to_pico8(program);
    init_title();
    rom.fill(0);
    // Laid down before the music section is copied, so patterns the section does not reach keep
    // 0x41 to 0x44 in their four channels.
    for (int p = 0; p < 64; ++p)
        for (int c = 0; c < 4; ++c) rom[0x3100 + 4 * p + c] = uint8_t(0x41 + c);
    // Looking up an absent section creates an empty buffer, so the copies below simply move
    // nothing for it.
    auto& g = data[gfx];
    auto& f = data[gff];
    auto& m = data[map];
    auto& s = data[sfx];
    auto& mu = data[music];
    p8log::info("version: %d code: %zu gfx: %zu/%d gff: %zu/%d map: %zu/%d sfx: %zu/%d mus: %zu/%d lab: %zu/%d\n",
                version, code.size(), g.size(), 0x2000, f.size(), 0x100, m.size(), 0x2000, s.size() / 84 * 68,
                0x1100, mu.size() / 5 * 4, 0x100, lab.size(), 0x4000);
    std::copy_n(g.begin(), std::min<size_t>(g.size(), 0x2000), rom.begin());
    std::copy_n(f.begin(), std::min<size_t>(f.size(), 0x100), rom.begin() + 0x3000);
    std::copy_n(m.begin(), std::min<size_t>(m.size(), 0x1000), rom.begin() + 0x2000);
    // The second half of the map shares 0x1000-0x1fff with the lower sprites. It is merged by OR,
    // which needs the sprite bytes in place already.
    for (size_t i = 0x1000; i < std::min<size_t>(m.size(), 0x2000); ++i) rom[i] |= m[i];
    if (mu.size() >= 5)
        for (size_t p = 0; p < 64 && p * 5 + 5 <= mu.size(); ++p) {
            // The text keeps four flags in a byte of their own; in ROM flag c is the top bit of
            // channel c. "01 00424344" becomes 80 42 43 44.
            uint8_t fl = mu[p * 5];
            for (int c = 0; c < 4; ++c) rom[0x3100 + 4 * p + c] = uint8_t(mu[p * 5 + 1 + c] | ((fl >> c) & 1) << 7);
        }
    // An effect is 84 bytes of text data, 4 of header and 32 notes of 5 hex digits, and 68 in ROM:
    // 32 two-byte notes, then the header.
    if (s.size() >= 84)
        for (size_t e = 0; e < 64 && e * 84 + 84 <= s.size(); ++e) {
            const uint8_t* r = &s[e * 84];
            uint8_t* dst = &rom[0x3200 + 68 * e];
            for (int j = 0; j < 32; ++j) {
                auto digit = [&](int k) { int b = r[4 + k / 2]; return k % 2 ? b & 15 : b >> 4; };
                int d = 5 * j;
                int P = digit(d) * 16 + digit(d + 1), I = digit(d + 2), V = digit(d + 3), E = digit(d + 4);
                uint16_t note = uint16_t((P & 0x3f) | (I & 7) << 6 | (V & 7) << 9 | (E & 7) << 12 | ((I >> 3) & 1) << 15);
                dst[2 * j] = uint8_t(note);
                dst[2 * j + 1] = uint8_t(note >> 8);
            }
            std::copy_n(r, 4, dst + 64);
        }
    // Readers expect no label or a whole one: a short section is padded with colour 0.
    label = std::move(lab);
    if (!label.empty()) label.resize(16384, 0);
    text.clear();
    return true;
}

// The counterpart of load_png: it places the label and the bits where that method looks for them,
// so the two must change together.
std::vector<uint8_t> encode_png_cart(const std::vector<uint8_t>& bin, const std::vector<uint8_t>& lab) {
    const int w = 160, h = 205;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t colour = 0xff202020;
            // A label of any other size is left out and the area keeps the background colour.
            if (x >= 16 && x < 144 && y >= 24 && y < 152 && lab.size() == 16384)
                colour = palette::argb[lab[(y - 24) * 128 + (x - 16)] & 31];
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(colour >> 16);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour);
            p[3] = 0xff;
            size_t i = size_t(y) * w + x;
            uint8_t b = i < bin.size() ? bin[i] : 0;
            // Replacing the two lowest bits moves a channel by at most 3, so the picture looks
            // almost the same. Pixels past the end of bin carry zeros.
            p[0] = uint8_t((p[0] & ~3) | ((b >> 4) & 3));
            p[1] = uint8_t((p[1] & ~3) | ((b >> 2) & 3));
            p[2] = uint8_t((p[2] & ~3) | (b & 3));
            p[3] = uint8_t((p[3] & ~3) | ((b >> 6) & 3));
        }
    return PNG::encodeRGBA(rgba.data(), w, h);
}

}  // namespace vantile::p8::pico8
