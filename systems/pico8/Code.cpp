// The program text of a cartridge image: plain, the older ":c:" token form and the
// newer "pxa" bit stream.
#include "systems/pico8/Cart.hpp"
#include "systems/pico8/Pico8.hpp"

#include <cstring>
#include <regex>

namespace vantile::p8::pico8::code {
namespace {

const char legacy_table[] = "\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";

std::string legacy_decompress(const uint8_t* in) {
    size_t length = size_t(in[4]) << 8 | in[5];
    std::string out;
    size_t pos = 8;
    // A two-byte token at the area's last byte reads a zero beyond it.
    auto at = [&](size_t p) -> uint8_t { return p < area_size ? in[p] : 0; };
    while (out.size() < length && pos < area_size) {
        uint8_t c = in[pos];
        if (c == 0) {
            out.push_back(char(at(pos + 1)));
            pos += 2;
        } else if (c < 60) {
            out.push_back(legacy_table[c - 1]);
            pos += 1;
        } else {
            uint8_t c2 = at(pos + 1);
            size_t offset = size_t(c - 60) * 16 + (c2 & 15);
            size_t count = (c2 >> 4) + 2;
            if (offset <= out.size()) {
                for (size_t k = 0; k < count; ++k) out.push_back(offset ? out[out.size() - offset] : '\0');
            }
            pos += 2;
        }
    }
    if (out.size() != length) p8log::info("expected %zu code bytes, got %zu\n", length, out.size());
    size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    static const std::regex junk("if(_update60)_update=function()_update60([)_update_buttons(]*)_update60()end$");
    return std::regex_replace(out, junk, "");
}

// Reads the newer form's bits, lowest bit of each byte first, up to `end`.
struct bit_reader {
    const uint8_t* data;
    size_t pos, end;
    bool done() const { return pos >= end; }
    int bit() {
        if (pos >= end) return 0;
        int b = (data[pos >> 3] >> (pos & 7)) & 1;
        ++pos;
        return b;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b = uint32_t(bit());
            if (i < 32) v |= b << i;
        }
        return v;
    }
};

std::string pxa_decompress(const uint8_t* in) {
    size_t length = size_t(in[4]) << 8 | in[5];
    size_t compressed = size_t(in[6]) << 8 | in[7];
    std::string out;
    if (length == 0 || compressed * 8 < 65) return out;
    // The stream never reads past the code area, whatever length the header claims.
    if (compressed > area_size) compressed = area_size;
    uint8_t mtf[256];
    for (int i = 0; i < 256; ++i) mtf[i] = uint8_t(i);
    bit_reader r{in, 64, compressed * 8};
    while (out.size() < length && !r.done()) {
        if (r.bit()) {
            int n = 4;
            while (!r.done() && r.bit()) ++n;
            uint32_t v = r.bits(n);
            // Long prefixes reach indices past the table: such characters are dropped.
            if (n > 8) continue;
            uint32_t index = v + (1u << n) - 16;
            if (index > 255) continue;
            uint8_t ch = mtf[index];
            std::memmove(mtf + 1, mtf, index);
            mtf[0] = ch;
            if (ch == 0) break;
            out.push_back(char(ch));
        } else {
            int width;
            if (r.done()) {
                width = 15;
            } else if (r.bit() == 0) {
                width = 15;
            } else {
                width = r.done() ? 10 : (r.bit() ? 5 : 10);
            }
            uint32_t o = r.bits(width);
            if (width == 10 && o == 0) {
                while (!r.done()) {
                    uint32_t b = r.bits(8);
                    if (b == 0) break;
                    out.push_back(char(b));
                }
                continue;
            }
            size_t count = 3;
            for (;;) {
                uint32_t part = r.bits(3);
                count += part;
                if (part != 7 || r.done()) break;
            }
            // A copy reaching before the start of the output is dropped.
            if (size_t(o) + 1 > out.size()) continue;
            for (size_t k = 0; k < count; ++k) out.push_back(out[out.size() - o - 1]);
        }
    }
    return out;
}

}  // namespace

std::string decompress(const uint8_t* area) {
    if (std::memcmp(area, ":c:\0", 4) == 0) return legacy_decompress(area);
    if (std::memcmp(area, "\0pxa", 4) == 0) return pxa_decompress(area);
    const void* zero = std::memchr(area, 0, area_size);
    size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - area) : area_size;
    return std::string(reinterpret_cast<const char*>(area), n);
}

}  // namespace vantile::p8::pico8::code
