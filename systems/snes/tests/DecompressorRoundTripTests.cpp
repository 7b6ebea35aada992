// The S-DD1 and SPC7110 decompressors against encoders written here from the same
// models: random data encoded by the test must decode to itself in every mode.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "systems/snes/coprocessors/SDD1.hpp"
#include "systems/snes/coprocessors/SPC7110Decompressor.hpp"

namespace {

using namespace vantile::snes;

// MSB-first bit writer.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int64_t count = 0;
    void put(int bit) {
        // A zero byte is appended at every eighth bit, so back() exists before it is used and the
        // unwritten low bits of the last byte stay 0. The third bit put (count 2) lands on 0x20.
        if (count % 8 == 0) bytes.push_back(0);
        if (bit) bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
        ++count;
    }
};

// ---- S-DD1: Golomb run codes per order, 32 adaptive contexts, bit-plane context model.

struct SDD1Encoder {
    // A context's status indexes this table. A full run is 1 << order probable symbols; nextIfMps
    // follows a run that reached that length, nextIfLps one cut short by the less probable symbol.
    struct Evolution {
        int order, nextIfMps, nextIfLps;
    };
    static constexpr Evolution evolution[33] = {
        {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
        {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
        {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
        {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
        {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
    };
    // One code word. A full run costs a single 0 bit; a cut run costs a 1 bit and then order bits
    // that give zeros, the symbols before the cut. In order 2, four probable symbols take one bit,
    // while two and then an improbable one give {2, true, 2}, three bits.
    struct Code {
        int order;
        bool lps;
        int zeros;
    };

    // Model state and codes carry over between calls and are not reset, so each stream needs its
    // own encoder.
    explicit SDD1Encoder(uint8_t header) : header(header) {
        mode = header & 0xC0;
        contextBits = header & 0x30;
        // The start values make the first modelBit call land on plane 0: 1 ^ 1 is 0; 7 ^ 1 is 6,
        // and adding 2 wraps to 0; 3 ^ 1 is 2, and ^ 2 gives 0. Mode 0xC0 takes its plane from
        // bitNumber alone.
        plane = mode == 0x00 ? 1 : mode == 0x40 ? 7 : mode == 0x80 ? 3 : 0;
    }

    // The data bytes in the order the decoder hands them out.
    std::vector<uint8_t> encode(const std::vector<uint8_t>& data) {
        if (mode == 0xC0) {
            for (uint8_t byte : data)
                for (int bit = 0; bit < 8; ++bit) modelBit((byte >> bit) & 1);
        } else {
            // Two bytes are interleaved bit by bit from bit 7 down. A last byte without a partner
            // is not encoded, so these modes need an even length.
            for (size_t i = 0; i + 1 < data.size(); i += 2)
                for (int bit = 7; bit >= 0; --bit) {
                    modelBit((data[i] >> bit) & 1);
                    modelBit((data[i + 1] >> bit) & 1);
                }
        }
        BitWriter out;
        for (int i = 7; i >= 4; --i) out.put((header >> i) & 1);
        for (const Code& c : codes) {
            out.put(c.lps);
            if (!c.lps) continue;
            // zeros is below 1 << order here, since a run that reaches that length closes as a
            // full one. The search ends only because some word yields the count; in order 0 the
            // word stays 0 and no bits follow.
            int word = 0;  // the g bits whose run count is the number of zeros
            while (SDD1::runCount((1 << c.order) | word) != c.zeros) ++word;
            for (int i = c.order - 1; i >= 0; --i) out.put((word >> i) & 1);
        }
        out.bytes.resize(out.bytes.size() + 16, 0);
        return out.bytes;
    }

    void modelBit(int b) {
        int p;
        switch (mode) {
        case 0x00: p = plane ^= 1; break;
        case 0x40:
            p = plane ^= 1;
            // Every 128 bits (16 data bytes) the next pair of planes begins. Bit 127 leaves plane
            // at 1; at bit 128 it goes to 0 and then to 2. bitNumber wraps at 256, a multiple of
            // 128, so the wrap keeps this rhythm.
            if ((bitNumber & 0x7F) == 0) p = plane = (plane + 2) & 7;
            break;
        case 0x80:
            p = plane ^= 1;
            if ((bitNumber & 0x7F) == 0) p = plane ^= 2;
            break;
        default: p = plane = bitNumber & 7; break;
        }
        const int h = history[p];
        int part;
        // Each choice mixes older bits of the same plane with its latest ones into a part of 0 to
        // 15. With h = 0x141 and selector 0x00, 0x140 >> 5 is 0x0A and the low bit makes 0x0B; on
        // an odd plane the context is then 0x1B.
        switch (contextBits) {
        case 0x00: part = ((h & 0x1C0) >> 5) | (h & 1); break;
        case 0x10: part = ((h & 0x180) >> 5) | (h & 1); break;
        case 0x20: part = ((h & 0xC0) >> 5) | (h & 1); break;
        default: part = ((h & 0x180) >> 5) | (h & 3); break;
        }
        const int context = (p & 1) << 4 | part;
        // The context must come from the history without b, because the decoder has to choose it
        // before it knows the bit. The history therefore changes only afterwards.
        estimate(context, b);
        history[p] = ((h << 1) | b) & 0xFFFF;
        bitNumber = (bitNumber + 1) & 0xFF;
    }

    void estimate(int context, int b) {
        const int s = status[context];
        const Evolution e = evolution[s];
        const int g = e.order;
        const int bit = b ^ mps[context];
        // A run belongs to an order, so contexts of equal order share it. Its code takes its place
        // in the stream when the run opens, because the decoder needs the word at the run's first
        // symbol. A run still open at the end keeps the full-run code, whose surplus symbols are
        // simply not used.
        if (!runOpen[g]) {
            runOpen[g] = true;
            zeros[g] = 0;
            runCode[g] = codes.size();
            codes.push_back({g, false, 0});
        }
        bool end;
        if (bit == 0) {
            end = ++zeros[g] == (1 << g);
        } else {
            codes[runCode[g]] = {g, true, zeros[g]};
            end = true;
        }
        if (!end) return;
        // Only the context whose symbol ended the run changes status; others that added to the run
        // keep theirs.
        runOpen[g] = false;
        if (bit) {
            if (s <= 1) mps[context] ^= 1;
            status[context] = e.nextIfLps;
        } else {
            status[context] = e.nextIfMps;
        }
    }

    uint8_t header;
    int mode, contextBits, plane;
    int bitNumber = 0;
    std::array<int, 8> history{};
    std::array<int, 32> status{}, mps{};
    std::array<bool, 8> runOpen{};
    std::array<int, 8> zeros{};
    std::array<size_t, 8> runCode{};
    std::vector<Code> codes;
};

// Data with runs and repeats, so the contexts and run lengths vary.
std::vector<uint8_t> shapedData(std::mt19937& random, size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) {
        // Repeats look two bytes back because the paired modes put every second byte on the same
        // plane of a pair.
        switch (random() % 4) {
        case 0: data[i] = static_cast<uint8_t>(random()); break;
        case 1: data[i] = i >= 2 ? data[i - 2] : 0; break;
        case 2: data[i] = 0; break;
        default: data[i] = static_cast<uint8_t>(i >= 2 ? data[i - 2] ^ (1 << (random() % 8)) : 0xFF); break;
        }
    }
    return data;
}

TEST(SDD1, RoundTripsEncodedDataInEveryMode) {
    std::mt19937 random(2024);
    for (int mode = 0; mode < 4; ++mode)
        for (int contextBits = 0; contextBits < 4; ++contextBits)
            for (int trial = 0; trial < 3; ++trial) {
                const uint8_t header = static_cast<uint8_t>(mode << 6 | contextBits << 4);
                const auto data = shapedData(random, 600);
                SDD1Encoder encoder(header);
                auto stream = encoder.encode(data);
                std::vector<uint8_t> rom(0x10000, 0);
                // The stream fits: 600 bytes are 4,800 model bits, which open at most 4,800 codes
                // of at most 8 bits, so about 4,800 bytes plus header and padding.
                std::copy(stream.begin(), stream.end(), rom.begin() + 0x100);
                SDD1 chip(nullptr, rom.data(), static_cast<int64_t>(rom.size()));
                chip.startStream(0xC00100);
                for (size_t i = 0; i < data.size(); ++i)
                    ASSERT_EQ(chip.nextByte(), data[i]) << "header " << std::hex << int(header) << std::dec << " byte " << i;
            }
}

// ---- SPC7110: adaptive binary arithmetic code, 75 contexts, move-to-front colours.

struct SPC7110Encoder {
    // probability is the share of the range given to the less likely bit, on a scale where the
    // range runs from 128 to 256.
    struct Row {
        int probability, nextIfMore, nextIfLess;
    };
    static constexpr Row table[53] = {
        {90, 1, 1},   {37, 2, 6},   {17, 3, 8},   {8, 4, 10},   {3, 5, 12},   {1, 5, 15},   {90, 7, 7},
        {63, 8, 19},  {44, 9, 21},  {32, 10, 22}, {23, 11, 23}, {17, 12, 25}, {12, 13, 26}, {9, 14, 28},
        {7, 15, 29},  {5, 16, 31},  {4, 17, 32},  {3, 18, 34},  {2, 5, 35},   {90, 20, 20}, {72, 21, 39},
        {58, 22, 40}, {46, 23, 42}, {38, 24, 44}, {31, 25, 45}, {25, 26, 46}, {21, 27, 25}, {17, 28, 26},
        {14, 29, 26}, {11, 30, 27}, {9, 31, 28},  {8, 32, 29},  {7, 33, 30},  {5, 34, 31},  {4, 35, 33},
        {4, 36, 33},  {3, 37, 34},  {2, 38, 35},  {2, 5, 36},   {88, 40, 39}, {77, 41, 47}, {67, 42, 48},
        {59, 43, 49}, {52, 44, 50}, {46, 45, 51}, {41, 46, 44}, {37, 24, 45}, {86, 48, 47}, {79, 49, 47},
        {71, 50, 48}, {65, 51, 49}, {60, 52, 50}, {55, 43, 51},
    };

    explicit SPC7110Encoder(int mode) : bpp(1 << mode) {}

    static uint64_t toFront(uint64_t map, uint64_t v) {
        // Values ahead of v move back one place: with low nibbles 3210, moving 2 gives 3102. For i
        // = 15 nothing lies above, and the shift by 64 that the formula would need is undefined in
        // C++.
        for (int i = 0; i < 16; ++i) {
            if (((map >> (4 * i)) & 15) != v) continue;
            const uint64_t below = map & ((uint64_t{1} << (4 * i)) - 1);
            const uint64_t above = i == 15 ? 0 : map >> (4 * (i + 1)) << (4 * (i + 1));
            return above | below << 4 | v;
        }
        return map;
    }

    // The low end of the interval as a binary fraction, bit 0 worth one half.
    void addToLow(int64_t value) {
        // Each doubling of the range moves the unit one place further right. At shifts 0, adding
        // 166 writes 10100110 into low[0] to low[7].
        int64_t at = 8 + shifts - 1;
        if (static_cast<int64_t>(low.size()) <= at) low.resize(static_cast<size_t>(at + 1), 0);
        int carry = 0;
        // The carry may run past the value's own bits into ones stored long ago, which is why low
        // stays editable until stream() packs it.
        for (int j = 0; at >= 0 && (j < 9 || carry); ++j, --at) {
            const int v = low[static_cast<size_t>(at)] + (j < 9 ? (value >> j) & 1 : 0) + carry;
            low[static_cast<size_t>(at)] = static_cast<uint8_t>(v & 1);
            carry = v >> 1;
        }
    }

    void bit(int context, int b) {
        const Row row = table[prediction[context]];
        // The likely bit keeps the lower d of the interval; the other takes the top part, so low
        // rises by d and the range becomes exactly row.probability. From range 256 and probability
        // 90, that is d = 166 and a new range of 90.
        const int64_t d = (range - row.probability) & 0xFF;
        const int less = b ^ swap[context];
        if (less) {
            addToLow(d);
            range -= d;
        } else {
            range = d;
        }
        output = ((output << 1) | b) & 0xFF;
        // The prediction moves only when the range has to be doubled. A less likely bit always
        // gets here, as no probability exceeds 90; the range of 90 above becomes 180 after one
        // shift.
        if (range < 128) {
            prediction[context] = static_cast<uint8_t>(less ? row.nextIfLess : row.nextIfMore);
            while (range < 128) {
                range = (range & 0x7FFF) << 1;
                ++shifts;
            }
        }
        if (less && row.probability >= 86) swap[context] ^= 1;
    }

    void row(const std::array<int, 8>& colours) {
        for (int k = 0; k < 8; ++k) {
            int con = 0;
            uint64_t list = colormap;
            if (bpp > 1) {
                // Neighbours come from the pixel history: b is 8 pixels back and c is 9, directly
                // above and above left. a is the previous pixel at 4 bpp but the one before that
                // at 2 bpp.
                uint64_t a, b, c;
                if (bpp == 4) {
                    a = pixels & 15, b = (pixels >> 28) & 15, c = (pixels >> 32) & 15;
                } else {
                    a = (pixels >> 2) & 3, b = (pixels >> 14) & 3, c = (pixels >> 16) & 3;
                }
                con = a == b && b == c ? 0 : a != b && b == c ? 1 : a != b && a == c ? 2 : a == b ? 3 : 4;
                // Only a moves to the front for good; the list for this pixel starts from the
                // older map and puts a, b, c first. With order 0, 1, 2, 3 and a = 2, b = c = 1 the
                // list begins 2, 1, 0, 3, so colour 1 is symbol 1.
                const uint64_t previous = colormap;
                colormap = toFront(colormap, a);
                list = toFront(toFront(toFront(previous, c), b), a);
            }
            int symbol;
            if (bpp == 1) {
                symbol = colours[k] ^ static_cast<int>((pixels >> 15) & 1);
            } else {
                symbol = 0;
                while (static_cast<int>((list >> (4 * symbol)) & 15) != colours[k]) ++symbol;
            }
            for (int i = 0; i < bpp; ++i) {
                // mask + m numbers the nodes of a binary tree by the bits already coded: 0, then 1
                // to 2, 3 to 6 and 7 to 14. Each sel has 15 such places. The highest context
                // reached is 7 + 1 + 15 * 4 = 68, inside the 75.
                const int64_t mask = bpp == 1 ? (1 << (k & 3)) - 1 : (1 << i) - 1;
                const int64_t m = output & mask;
                const int sel = bpp == 2 ? con : bpp == 4 ? ((i < 2 || m > 1) ? 0 : con) : (k >= 4 ? 1 : 0);
                bit(static_cast<int>(mask + m + 15 * sel), (symbol >> (bpp - 1 - i)) & 1);
            }
            pixels = (pixels << bpp) | static_cast<uint64_t>(colours[k]);
        }
    }

    std::vector<uint8_t> stream() const {
        // low itself lies in the final interval, so it can be sent as it stands, and zeros after
        // it do not change its value.
        BitWriter out;
        for (uint8_t b : low) out.put(b);
        out.bytes.resize(out.bytes.size() + 16, 0);
        return out.bytes;
    }

    int bpp;
    std::array<uint8_t, 75> prediction{}, swap{};
    int64_t range = 256, output = 0, shifts = 0;
    uint64_t pixels = 0, colormap = 0xFEDCBA9876543210ull;
    std::vector<uint8_t> low;
};

// A row in the decompressor's output layout: bit planes from the highest, pixel 0 in bit 7.
uint32_t planarRow(const std::array<int, 8>& colours, int bpp) {
    uint32_t out = 0;
    // At 2 bpp, colour 2 in pixel 0 alone gives 0x0080 and colour 1 gives 0x8000.
    for (int plane = 0; plane < bpp; ++plane)
        for (int k = 0; k < 8; ++k)
            if ((colours[k] >> (bpp - 1 - plane)) & 1) out |= uint32_t{0x80u >> k} << (8 * plane);
    return out;
}

TEST(SPC7110Decompressor, RoundTripsEncodedRowsInEveryMode) {
    std::mt19937 random(77);
    for (int mode = 0; mode < 3; ++mode)
        for (int trial = 0; trial < 4; ++trial) {
            const int bpp = 1 << mode;
            std::vector<std::array<int, 8>> rows(200);
            for (size_t r = 0; r < rows.size(); ++r)
                for (int k = 0; k < 8; ++k) {
                    const int previous = k > 0 ? rows[r][k - 1] : r > 0 ? rows[r - 1][7] : 0;
                    const int above = r > 0 ? rows[r - 1][k] : 0;
                    const int pick = static_cast<int>(random() % 5);
                    rows[r][k] = pick == 0 ? previous : pick == 1 ? above : static_cast<int>(random() % (1u << bpp));
                    // The first trial is pure noise, which exercises poor predictions; the others
                    // mix in copies of the left and upper pixels.
                    if (trial == 0) rows[r][k] = static_cast<int>(random() % (1u << bpp));
                }
            SPC7110Encoder encoder(mode);
            for (const auto& row : rows) encoder.row(row);
            const auto stream = encoder.stream();
            const int64_t origin = 0x40;
            SPC7110Decompressor d;
            // The offset checks that reading starts at the given origin. stream is declared before
            // d, so it outlives the reference held here.
            d.read = [&](int64_t a) {
                const int64_t i = a - origin;
                return i >= 0 && i < static_cast<int64_t>(stream.size()) ? stream[static_cast<size_t>(i)] : uint8_t{0};
            };
            d.initialize(mode, origin);
            for (size_t r = 0; r < rows.size(); ++r) {
                d.decode();
                if (bpp == 1) ASSERT_EQ(d.result & 0xFF, planarRow(rows[r], 1)) << "1 bpp row " << r;
                else ASSERT_EQ(d.result, planarRow(rows[r], bpp)) << bpp << " bpp row " << r << " trial " << trial;
            }
        }
}

}  // namespace
