// Build-time tool: a PNG to the run-length picture format. Alpha picks the run code:
// transparent, a quarter, half, three quarters or opaque.
//   gw-png2rle input.png output.rle
#include "emukit/PNG.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Turns a decoded PNG into a picture file: a header, a table of row offsets, then the rows' runs.
// Each pixel's alpha is reduced to a code from 0 to 4, and neighbours of equal code share a run.
// Rows are first encoded into separate buffers, because the pixel total and offsets written ahead
// of them depend on their contents.
int codeOf(int alpha) {
    if (alpha < 32) return 0;
    if (alpha < 96) return 1;
    if (alpha < 160) return 2;
    if (alpha < 224) return 3;
    return 4;
}

// High byte first, whatever the host's own byte order.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gw-png2rle input.png output.rle\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto image = vantile::PNG::decode(bytes);
    if (!image || image->width > 0xFFFF || image->height > 0xFFFF) {
        std::fprintf(stderr, "gw-png2rle: cannot read %s\n", argv[1]);
        return 1;
    }
    const int w = image->width, h = image->height;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
    uint32_t used = 0;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t>& row = rows[size_t(y)];
        std::vector<uint8_t> runs;
        int count = 0;
        for (int x = 0; x < w;) {
            const uint8_t* p = &image->rgba[(size_t(y) * w + x) * 4];
            const int code = codeOf(p[3]);
            int length = 0;
            // The length has the low 13 bits of the run word, so longer stretches split at 8191.
            // The first pixel matches its own code, so length is at least 1 and x moves on.
            while (x + length < w && length < 0x1FFF && codeOf(image->rgba[(size_t(y) * w + x + length) * 4 + 3]) == code)
                ++length;
            put16(runs, uint32_t(code) << 13 | uint32_t(length));
            // Transparent runs store only their length and add nothing to used.
            if (code) {
                for (int i = 0; i < length; ++i) {
                    const uint8_t* q = &image->rgba[(size_t(y) * w + x + i) * 4];
                    // Packs to 5-6-5 bits: 255, 128, 0 gives 31, 32, 0, or 0xFC00.
                    put16(runs, uint32_t(q[0] >> 3) << 11 | uint32_t(q[1] >> 2) << 5 | uint32_t(q[2] >> 3));
                }
                used += uint32_t(length);
            }
            x += length;
            ++count;
        }
        put16(row, 1);  // the run count follows at once
        put16(row, uint32_t(count));
        row.insert(row.end(), runs.begin(), runs.end());
    }
    std::vector<uint8_t> out;
    put16(out, uint32_t(w));
    put16(out, uint32_t(h));
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(used >> s));
    // Offsets count from the end of this table: a row of 400 opaque pixels takes 6 + 800 bytes, so
    // the next starts at 806.
    uint32_t offset = 0;
    for (const auto& row : rows) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(offset >> s));
        offset += uint32_t(row.size());
    }
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return 0;
}
