// Inside one display line: each plane's pixels decoded with their transparency, the
// matte weights and flags, the mix of the two planes over the backdrop or external
// video, and the cursor.

#include "systems/cdi/MCD212.hpp"

#include "emukit/FillCopies.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantile::cdi {

namespace {

struct Tables {
    std::array<uint8_t, 256> deltaY{}, deltaUV{};
    std::array<uint32_t, 768> limit{}, red{}, green{};
    std::array<int16_t, 256> uToB{}, uToG{}, vToG{}, vToR{};
    // weighted[w][a]: the share ((a − 16) × w) >> 6 of a component, at most 255.
    std::array<std::array<uint8_t, 256>, 256> weighted{};
    // sumLimit[s]: min(s, 239) + 16, the output component of a weighted sum.
    std::array<uint8_t, 512> sumLimit{};
    Tables() {
        for (int i = 0; i < 512; ++i) sumLimit[size_t(i)] = static_cast<uint8_t>(std::min(i, 239) + 16);
        static constexpr uint8_t D[16] = {0, 1, 4, 9, 16, 27, 44, 79, 128, 177, 212, 229, 240, 247, 252, 255};
        for (int i = 0; i < 256; ++i) {
            deltaY[size_t(i)] = D[i & 15];
            deltaUV[size_t(i)] = D[i >> 4];
            uToB[size_t(i)] = static_cast<int16_t>((i - 128) * 444 / 256);
            uToG[size_t(i)] = static_cast<int16_t>((128 - i) * 86 / 256);
            vToG[size_t(i)] = static_cast<int16_t>((128 - i) * 179 / 256);
            vToR[size_t(i)] = static_cast<int16_t>((i - 128) * 351 / 256);
        }
        for (int i = 0; i < 768; ++i) {
            limit[size_t(i)] = static_cast<uint32_t>(std::clamp(i - 256, 0, 255));
            red[size_t(i)] = limit[size_t(i)] << 16;
            green[size_t(i)] = limit[size_t(i)] << 8;
        }
        for (int w = 0; w < 256; ++w)
            for (int a = 0; a < 256; ++a) {
                const int reduced = a > 16 ? a - 16 : 0;
                weighted[size_t(w)][size_t(a)] = static_cast<uint8_t>(std::min((reduced * w) >> 6, 255));
            }
    }
};

const Tables& tables() {
    static const Tables t;  // built once, thread-safe
    return t;
}

// One column's output from the two planes' terms, each component weighted and summed.
inline uint32_t weigh(uint32_t a, uint32_t b, const uint8_t* ra, const uint8_t* rb, const uint8_t* limit) {
    return 0xFF000000 | uint32_t(limit[ra[(a >> 16) & 0xFF] + rb[(b >> 16) & 0xFF]]) << 16 |
           uint32_t(limit[ra[(a >> 8) & 0xFF] + rb[(b >> 8) & 0xFF]]) << 8 | limit[ra[a & 0xFF] + rb[b & 0xFF]];
}

// Keep masks of the two planes at a column: which terms enter the sum. Order: 0 mixed,
// 1 A in front, 2 B in front. Both transparent shows the background instead.
template <int Order>
inline void keepMasks(bool tA, bool tB, uint32_t& keepA, uint32_t& keepB) {
    if (Order == 0) {
        keepA = uint32_t(tA) - 1;
        keepB = uint32_t(tB) - 1;
    } else if (Order == 1) {
        keepA = uint32_t(tA) - 1;
        keepB = ~keepA;
    } else {
        keepB = uint32_t(tB) - 1;
        keepA = ~keepB;
    }
}

// Columns [i, end) of one run of fixed weights, Step columns at a time (2 when every
// pair repeats), without external video. Where the host has 128-bit integer vectors, two
// output pixels are weighed together, one 16-bit lane per component.
template <int Order, int Step>
inline int mixRun(uint32_t* out, const uint32_t* pa, const uint32_t* pb, const bool* ta, const bool* tb, int i,
                  int end, uint8_t wA, uint8_t wB, const uint8_t* ra, const uint8_t* rb, const uint8_t* limit,
                  uint32_t backdrop) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), sixteen = _mm_set1_epi16(16), top = _mm_set1_epi16(255);
    const __m128i weightA = _mm_set1_epi16(wA), weightB = _mm_set1_epi16(wB);
    if constexpr (Step == 2) {
        // Four columns, two pixels, with no scalar step: the flags widened to column
        // masks, the even columns weighed and each result written twice.
        const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), back = _mm_set1_epi32(int(backdrop));
        auto masks = [&](const bool* t) {
            uint32_t bytes;
            std::memcpy(&bytes, t, 4);
            const __m128i x = _mm_cvtsi32_si128(int(bytes));
            return _mm_cmpgt_epi32(_mm_unpacklo_epi16(_mm_unpacklo_epi8(x, x), _mm_unpacklo_epi8(x, x)), zero);
        };
        for (; i + 4 <= end; i += 4) {
            const __m128i clearA = masks(ta + i), clearB = masks(tb + i);  // all ones where transparent
            // The columns whose term is left out of the sum.
            __m128i dropA, dropB;
            if (Order == 0) {
                dropA = clearA;
                dropB = clearB;
            } else if (Order == 1) {
                dropA = clearA;
                dropB = _mm_andnot_si128(clearA, _mm_set1_epi32(-1));
            } else {
                dropB = clearB;
                dropA = _mm_andnot_si128(clearB, _mm_set1_epi32(-1));
            }
            const __m128i a4 = _mm_andnot_si128(dropA, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + i)));
            const __m128i b4 = _mm_andnot_si128(dropB, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + i)));
            __m128i A = _mm_unpacklo_epi8(_mm_shuffle_epi32(a4, _MM_SHUFFLE(3, 1, 2, 0)), zero);
            __m128i Bv = _mm_unpacklo_epi8(_mm_shuffle_epi32(b4, _MM_SHUFFLE(3, 1, 2, 0)), zero);
            A = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(A, sixteen), weightA), 6), top);
            Bv = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(Bv, sixteen), weightB), 6), top);
            const __m128i packed = _mm_packus_epi16(_mm_add_epi16(_mm_add_epi16(A, Bv), sixteen), zero);
            const __m128i mixed = _mm_or_si128(_mm_unpacklo_epi32(packed, packed), alpha);
            const __m128i both = _mm_and_si128(clearA, clearB);
            const __m128i v = _mm_or_si128(_mm_and_si128(both, back), _mm_andnot_si128(both, mixed));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        }
    }
    for (; i + 2 * Step <= end; i += 2 * Step) {
        const int j = i + Step;
        uint32_t keepA0, keepB0, keepA1, keepB1;
        keepMasks<Order>(ta[i], tb[i], keepA0, keepB0);
        keepMasks<Order>(ta[j], tb[j], keepA1, keepB1);
        const uint64_t a = uint64_t(pa[i] & keepA0) | uint64_t(pa[j] & keepA1) << 32;
        const uint64_t b = uint64_t(pb[i] & keepB0) | uint64_t(pb[j] & keepB1) << 32;
        __m128i A = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(a)), zero);
        __m128i Bv = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(b)), zero);
        // ((c - 16) × w) >> 6 is at most 1016: the signed minimum clamps it to 255, and
        // the saturating pack gives min(sum, 239) + 16.
        A = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(A, sixteen), weightA), 6), top);
        Bv = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(Bv, sixteen), weightB), 6), top);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(A, Bv), sixteen);
        const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(sum, zero))) | 0xFF000000FF000000ull;
        const uint32_t v0 = (ta[i] & tb[i]) ? backdrop : uint32_t(v);
        const uint32_t v1 = (ta[j] & tb[j]) ? backdrop : uint32_t(v >> 32);
        out[i] = v0;
        if (Step == 2) out[i + 1] = v0;
        out[j] = v1;
        if (Step == 2) out[j + 1] = v1;
    }
#endif
    for (; i + Step <= end; i += Step) {
        const bool tA = ta[i], tB = tb[i];
        uint32_t v = backdrop;
        if (!(tA && tB)) {
            uint32_t keepA, keepB;
            keepMasks<Order>(tA, tB, keepA, keepB);
            v = weigh(pa[i] & keepA, pb[i] & keepB, ra, rb, limit);
        }
        out[i] = v;
        if (Step == 2) out[i + 1] = v;
    }
    return i;
}

// Kept out of line so the run loop gets the registers to itself.
template <int Order>
__attribute__((noinline)) void mixRunAll(bool paired, uint32_t* out, const uint32_t* pa, const uint32_t* pb, const bool* ta,
                      const bool* tb, int i, int end, uint8_t wA, uint8_t wB, const uint8_t* ra, const uint8_t* rb,
                      const uint8_t* limit, uint32_t backdrop) {
    if (paired) {
        if (i & 1) i = mixRun<Order, 1>(out, pa, pb, ta, tb, i, i + 1, wA, wB, ra, rb, limit, backdrop);
        i = mixRun<Order, 2>(out, pa, pb, ta, tb, i, end, wA, wB, ra, rb, limit, backdrop);
    }
    mixRun<Order, 1>(out, pa, pb, ta, tb, i, end, wA, wB, ra, rb, limit, backdrop);
}

}  // namespace

uint32_t MCD212::paletteColor(uint32_t index) {
    const uint32_t level = (index & 8) ? 0xE6 : 0x7A;
    const uint32_t r = (index & 4) ? level : 0x10, g = (index & 2) ? level : 0x10, b = (index & 1) ? level : 0x10;
    return 0xFF000000 | r << 16 | g << 8 | b;
}

void MCD212::processVSR(int ch, uint32_t* out, bool* tr) {
    const auto& T = tables();
    const size_t c = static_cast<size_t>(ch);
    const int W = decodedWidth();
    const uint32_t coding = (imageCodingMethod >> (ch ? 8 : 0)) & 15;
    const uint32_t field = (transparencyControl >> (ch ? 8 : 0)) & 15;
    uint32_t A = vsr[c] | uint32_t(dcr[c] & 0x3F) << 16;
    // Only 4-bit pixels can differ within an even-odd column pair.
    paired_[c] = coding != 11;
    // A plane that shows nothing is a line of black, filled by copies, and a transparent
    // one all flags set by one memset (a bool is one byte holding 0 or 1): a loop is
    // checked pixel by pixel under the sanitizers, most of a fuzzed frame's decoding.
    if (field == 0) {
        fillByCopies(out, size_t(W), black);
        std::memset(tr, 1, size_t(W));
        return;
    }
    if (coding == 0 || A == 0) {
        fillByCopies(out, size_t(W), black);
        std::fill(tr, tr + W, false);
        return;
    }
    const uint8_t* bank = planes[c];
    const uint32_t condition = field & 7;
    const bool invert = (field & 8) != 0;
    const bool useFlag = condition >= 3 && condition <= 6;
    int x = 0;

    if (coding == 5) {
        uint32_t Y = (dyuvAbsStart[c] >> 16) & 0xFF, U = (dyuvAbsStart[c] >> 8) & 0xFF, V = dyuvAbsStart[c] & 0xFF;
        const uint32_t* limit = T.limit.data() + 256;
        // The line's bytes, and the pair after them, gathered once so the loop needs no
        // wrap at the end of the bank.
        std::array<uint8_t, width / 2 + 2> span;
        const uint32_t from = A & 0x7FFFF, count = uint32_t(W / 2 + 2);
        const uint32_t head = std::min(count, bankBytes - from);
        std::memcpy(span.data(), bank + from, head);
        std::memcpy(span.data() + head, bank, count - head);
        const uint8_t* p = span.data();
        A += uint32_t(W / 2);
        // U and V after each pair are carried on: the next pair's chroma is looked at for
        // this pair's second pixel, and becomes the next pair's own.
        uint32_t U1 = (U + T.deltaUV[p[0]]) & 0xFF, V1 = (V + T.deltaUV[p[1]]) & 0xFF;
        const uint32_t* red = T.red.data() + 256;
        const uint32_t* green = T.green.data() + 256;
        for (; x < W; x += 4, p += 2) {
            const uint32_t Y1 = (Y + T.deltaY[p[0]]) & 0xFF, Y2 = (Y1 + T.deltaY[p[1]]) & 0xFF;
            const uint32_t Un = (U1 + T.deltaUV[p[2]]) & 0xFF, Vn = (V1 + T.deltaUV[p[3]]) & 0xFF;
            const uint32_t Um = (U1 + Un) >> 1, Vm = (V1 + Vn) >> 1;
            const int y1 = int(Y1), y2 = int(Y2);
            const uint32_t c1 = red[y1 + T.vToR[V1]] | green[y1 + T.uToG[U1] + T.vToG[V1]] | limit[y1 + T.uToB[U1]];
            const uint32_t c2 = red[y2 + T.vToR[Vm]] | green[y2 + T.uToG[Um] + T.vToG[Vm]] | limit[y2 + T.uToB[Um]];
            out[x] = out[x + 1] = c1;
            out[x + 2] = out[x + 3] = c2;
            Y = Y2;
            U1 = Un;
            V1 = Vn;
        }
        std::fill(tr, tr + W, false);
    } else {
        const bool rgb555 = coding == 1 && ch == 1;
        const bool fourBit = coding == 11;
        const uint32_t mode = ddr[c] & 0x300;
        const bool runLength = mode == 0x200, mosaic = mode == 0x300;
        const int mosaicColumns = 4 << ((ddr[c] >> 10) & 3);
        const uint32_t base = ch ? 128 : 0;
        const bool keyApplies = !rgb555 && (condition == 1 || condition == 5 || condition == 6);
        const bool bitApplies = rgb555 && condition == 2;
        const uint32_t keyMask = ~maskColor[c] & 0xFCFCFC;
        const uint32_t key = transparentColor[c] & keyMask;
        auto keyed = [&](uint32_t color) { return keyApplies && (((color & keyMask) == key) != invert); };
        // The CLUT index of a byte, for the one-colour codings.
        uint32_t indexMask = 0, indexBase = 0;
        switch (coding) {
        case 1: indexMask = 0xFF; break;
        case 3: indexMask = 0x7F; indexBase = base; break;
        case 4: indexMask = ch == 0 ? 0x7F : 0; indexBase = ch == 0 ? (imageCodingMethod >> 15) & 0x80 : 0; break;
        default: break;
        }
        if (!rgb555 && !fourBit && !runLength && !mosaic) {
            // Plain bitmap of one colour per byte: the common case.
            if (!keyApplies) {
                // One byte a pixel, gathered once so the loop needs no wrap at the bank's end.
                std::array<uint8_t, width / 2> span;
                const uint32_t from = A & 0x7FFFF, count = uint32_t(W / 2);
                const uint32_t head = std::min(count, bankBytes - from);
                std::memcpy(span.data(), bank + from, head);
                std::memcpy(span.data() + head, bank, count - head);
                A += count;
                const uint32_t* colors = clut.data() + indexBase;
                for (int k = 0; x < W; x += 2, ++k) out[x] = out[x + 1] = colors[span[size_t(k)] & indexMask];
                std::fill(tr, tr + W, false);
            }
            while (x < W) {
                const uint32_t color = clut[indexBase | (bank[A & 0x7FFFF] & indexMask)];
                A += 1;
                out[x] = out[x + 1] = color;
                tr[x] = tr[x + 1] = keyed(color);
                x += 2;
            }
        } else {
            uint32_t A2 = vsr[0] | uint32_t(dcr[0] & 0x3F) << 16;
            const uint8_t* bankA = planes[0];
            while (x < W) {
                const uint8_t b = bank[A & 0x7FFFF];
                A += 1;
                uint32_t c1, c2;
                bool t1 = false, t2 = false;
                if (rgb555) {
                    const uint32_t h = bankA[A2 & 0x7FFFF];
                    A2 += 1;
                    const uint32_t pixel = h << 8 | b;
                    c1 = c2 = ((pixel >> 10) & 31) << 19 | ((pixel >> 5) & 31) << 11 | (pixel & 31) << 3;
                    t1 = t2 = bitApplies && (((pixel & 0x8000) != 0) != invert);
                } else if (fourBit) {
                    const uint32_t hi = runLength ? (b >> 4) & 7 : b >> 4, lo = runLength ? b & 7 : b & 15;
                    c1 = clut[base + hi];
                    c2 = clut[base + lo];
                    t1 = keyed(c1);
                    t2 = keyed(c2);
                } else {
                    c1 = c2 = clut[indexBase | (b & indexMask)];
                    t1 = t2 = keyed(c1);
                }
                int end;
                if (mosaic) {
                    end = x + mosaicColumns;
                } else if (runLength && (b & 0x80)) {
                    const uint8_t n = bank[A & 0x7FFFF];
                    A += 1;
                    end = n == 0 ? W : x + 2 * n;
                } else {
                    end = x + 2;
                }
                end = std::min(end, W);
                for (; x < end; x += 2) {
                    out[x] = c1;
                    out[x + 1] = c2;
                    tr[x] = t1;
                    tr[x + 1] = t2;
                }
            }
        }
    }
    if (useFlag) {
        // Eight flags at a time: a bool is one byte holding 0 or 1.
        const bool* flags = matteFlag[(condition & 1) ^ 1].data();
        const uint64_t flip = invert ? 0x0101010101010101ull : 0;
        for (int i = 0; i < W; i += 8) {
            uint64_t t, f;
            std::memcpy(&t, tr + i, 8);
            std::memcpy(&f, flags + i, 8);
            t |= f ^ flip;
            std::memcpy(tr + i, &t, 8);
        }
    }
    vsr[c] = static_cast<uint16_t>(A);
    dcr[c] = static_cast<uint16_t>((dcr[c] & ~0x3F) | ((A >> 16) & 0x3F));
}

void MCD212::updateMatteArrays() {
    const int W = decodedWidth();
    const bool twoLists = (imageCodingMethod & 0x80000) != 0;
    const int end1 = twoLists ? 4 : 8;
    uint8_t weightA = weightFactor[0][0], weightB = weightFactor[1][0];
    bool flag[2] = {false, false};
    int list1 = 0, list2 = 4;
    auto apply = [&](uint32_t entry, int flagIndex) {
        const uint32_t op = (entry >> 20) & 15;
        const uint8_t weight = static_cast<uint8_t>((entry >> 10) & 63);
        switch (op) {
        case 4: case 12: case 13: weightA = weight; break;
        case 6: case 14: case 15: weightB = weight; break;
        default: break;
        }
        if (op == 8 || op == 9 || (op >= 12 && op <= 15)) flag[flagIndex] = (entry >> 20) & 1;
        return op != 0;
    };
    // Each list's next entry takes effect at its column, at most one entry a column; an
    // entry left of the column reached never does. Between those columns the values
    // stand, so they are filled a run at a time.
    auto nextColumn = [&](int list, int end, int x) {
        if (list >= end) return W;
        const int at = int(matteControl[size_t(list)] & 0x3FF);
        return at < x ? W : std::min(at, W);
    };
    auto fill = [&](int from, int to) {
        const size_t n = size_t(to - from);
        std::memset(weightFactor[0].data() + from, weightA, n);
        std::memset(weightFactor[1].data() + from, weightB, n);
        std::memset(matteFlag[0].data() + from, flag[0], n);
        std::memset(matteFlag[1].data() + from, flag[1], n);
    };
    for (int x = 0; x < W;) {
        const int at1 = nextColumn(list1, end1, x), at2 = twoLists ? nextColumn(list2, 8, x) : W;
        const int next = std::min(at1, at2);
        fill(x, next);
        if (next >= W) break;
        x = next;
        if (at1 == x) {
            const uint32_t entry = matteControl[size_t(list1)];
            const int which = twoLists ? 0 : int((entry >> 16) & 1);
            list1 = apply(entry, which) ? list1 + 1 : end1;
        }
        if (at2 == x) list2 = apply(matteControl[size_t(list2)], 1) ? list2 + 1 : 8;
        fill(x, x + 1);
        ++x;
    }
}

void MCD212::mixLines(int displayLine) {
    const auto& T = tables();
    const int W = decodedWidth(), B = W == 768 ? 0 : 24;
    std::fill(line_.begin(), line_.begin() + B, black);
    auto hold = [&](int plane) {
        const uint32_t h = mosaicHold[size_t(plane)];
        if (!(h & 0x800000)) return 0;
        int factor = int(h & 0xFF) * 2;
        if (factor && ((imageCodingMethod >> (plane ? 8 : 0)) & 15) == 11) factor /= 2;
        return factor;
    };
    const int hA = hold(0), hB = hold(1);
    const bool external = (imageCodingMethod & 0x40000) != 0;
    const uint32_t backdrop = external ? 0 : paletteColor(backdropColor & 15);
    const bool mixing = !(transparencyControl & 0x800000);
    const bool bFront = (planeOrder & 1) != 0;
    const uint32_t* pa = planeA_.data();
    const uint32_t* pb = planeB_.data();
    if (hA || hB) {
        // Each run of `h` columns repeats its first.
        auto holdPlane = [W](const uint32_t* from, int h, std::array<uint32_t, width>& into) {
            if (!h) {
                std::copy(from, from + W, into.begin());
                return;
            }
            for (int i = 0; i < W; i += h) std::fill(into.begin() + i, into.begin() + std::min(W, i + h), from[i]);
        };
        holdPlane(pa, hA, heldA_);
        holdPlane(pb, hB, heldB_);
        pa = heldA_.data();
        pb = heldB_.data();
    }
    const bool* ta = transparentA_.data();
    const bool* tb = transparentB_.data();
    const uint8_t* wA = weightFactor[0].data();
    const uint8_t* wB = weightFactor[1].data();
    uint32_t* outLine = line_.data() + B;
    const uint8_t* limit = T.sumLimit.data();
    auto background = [&](int i) __attribute__((noinline)) {
        if (external && externalVideo)
            if (auto v = externalVideo(B + i, displayLine)) return *v;
        return backdrop;
    };
    auto column = [&](int i, const uint8_t* ra, const uint8_t* rb) __attribute__((always_inline)) {
        const bool tA = ta[i], tB = tb[i];
        if (tA && tB) return background(i);
        uint32_t termA = 0, termB = 0;
        if (mixing) {
            termA = tA ? 0 : pa[i] & 0xFFFFFF;
            termB = tB ? 0 : pb[i] & 0xFFFFFF;
        } else if (!bFront) {
            if (!tA) termA = pa[i] & 0xFFFFFF;
            else termB = pb[i] & 0xFFFFFF;  // here tB is clear
        } else {
            if (!tB) termB = pb[i] & 0xFFFFFF;
            else termA = pa[i] & 0xFFFFFF;
        }
        return 0xFF000000 | uint32_t(limit[ra[termA >> 16] + rb[termB >> 16]]) << 16 |
               uint32_t(limit[ra[(termA >> 8) & 0xFF] + rb[(termB >> 8) & 0xFF]]) << 8 |
               limit[ra[termA & 0xFF] + rb[termB & 0xFF]];
    };
    // Runs of columns sharing weights and matte flags: the weight rows are picked once
    // per run. The arrays can come from a saved state, so the runs are found here.
    std::array<int16_t, width + 1> ends;
    int runs = 0;
    {
        const uint8_t* fA = reinterpret_cast<const uint8_t*>(matteFlag[0].data());
        const uint8_t* fB = reinterpret_cast<const uint8_t*>(matteFlag[1].data());
        auto differs = [&](int j) {
            return (wA[j] != wA[j + 1]) | (wB[j] != wB[j + 1]) | (fA[j] != fA[j + 1]) | (fB[j] != fB[j + 1]);
        };
        auto word = [](const uint8_t* p, int at) {
            uint64_t v;
            std::memcpy(&v, p + at, 8);
            return v;
        };
        int j = 0;
#if defined(__SSE2__)
        auto step = [](const uint8_t* p, int at) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1)));
        };
        for (; j + 17 <= W; j += 16) {
            const __m128i same = _mm_and_si128(_mm_and_si128(step(wA, j), step(wB, j)), _mm_and_si128(step(fA, j), step(fB, j)));
            for (uint32_t m = ~uint32_t(_mm_movemask_epi8(same)) & 0xFFFF; m; m &= m - 1)
                ends[size_t(runs++)] = static_cast<int16_t>(j + std::countr_zero(m) + 1);
        }
#endif
        for (; j + 16 <= W; j += 8) {
            const uint64_t d = (word(wA, j) ^ word(wA, j + 1)) | (word(wB, j) ^ word(wB, j + 1)) |
                               (word(fA, j) ^ word(fA, j + 1)) | (word(fB, j) ^ word(fB, j + 1));
            if (d)
                for (int k = j; k < j + 8; ++k)
                    if (differs(k)) ends[size_t(runs++)] = static_cast<int16_t>(k + 1);
        }
        for (; j + 1 < W; ++j)
            if (differs(j)) ends[size_t(runs++)] = static_cast<int16_t>(j + 1);
        ends[size_t(runs++)] = static_cast<int16_t>(W);
    }
    // Outside 4-bit coding a plane pixel covers two columns from an even one, so inside
    // a run a pair's inputs all repeat and it is mixed once. The external video differs
    // per column, so it is asked column by column.
    const bool paired = !external && paired_[0] && paired_[1];
    int start = 0;
    for (int n = 0; n < runs; ++n) {
        const int end = ends[size_t(n)];
        int i = start;
        const uint8_t* ra = T.weighted[wA[start]].data();
        const uint8_t* rb = T.weighted[wB[start]].data();
        if (!external) {
            if (mixing)
                mixRunAll<0>(paired, outLine, pa, pb, ta, tb, i, end, wA[start], wB[start], ra, rb, limit, backdrop);
            else if (!bFront)
                mixRunAll<1>(paired, outLine, pa, pb, ta, tb, i, end, wA[start], wB[start], ra, rb, limit, backdrop);
            else
                mixRunAll<2>(paired, outLine, pa, pb, ta, tb, i, end, wA[start], wB[start], ra, rb, limit, backdrop);
            start = end;
            continue;
        }
        if (paired) {
            if (i & 1) {
                outLine[i] = column(i, ra, rb);
                ++i;
            }
            for (; i + 1 < end; i += 2) outLine[i] = outLine[i + 1] = column(i, ra, rb);
        }
        for (; i < end; ++i) outLine[i] = column(i, ra, rb);
        start = end;
    }
    std::fill(line_.begin() + B + W, line_.begin() + B + W + B, black);
}

void MCD212::drawCursor(int64_t L) {
    if (!(cursorControl & 0x800000)) return;
    uint32_t k = cursorControl & 15;
    if (blinkActive) {
        if (!(cursorControl & 0x400000)) return;
        k ^= 7;
    }
    const int64_t r = L - icaHeight - int64_t((cursorPosition >> 12) & 0x3FF);
    if (r < 0 || r > 15) return;
    const int W = decodedWidth();
    const int x0 = int(cursorPosition & 0x3FF);
    const int s = (cursorControl & 0x8000) ? 1 : 2;
    const uint32_t color = paletteColor(k);
    const uint32_t pattern = cursorPattern[size_t(r)];
    for (int b = 0; b < 16; ++b) {
        if (!(pattern & (0x8000u >> b))) continue;
        for (int k2 = 0; k2 < s; ++k2) {
            const int x = x0 + b * s + k2;
            if (x < W) line_[size_t(x)] = color;
        }
    }
}

}  // namespace vantile::cdi

namespace vantile::cdi {

std::array<uint32_t, 16> MCD212::lineRegisters() const {
    const auto address = [&](size_t c) { return vsr[c] | uint32_t(dcr[c] & 0x3F) << 16; };
    return {imageCodingMethod,
            transparencyControl,
            planeOrder,
            backdropColor,
            mosaicHold[0],
            mosaicHold[1],
            maskColor[0],
            maskColor[1],
            transparentColor[0],
            transparentColor[1],
            dyuvAbsStart[0],
            dyuvAbsStart[1],
            uint32_t(ddr[0]) | uint32_t(ddr[1]) << 16,
            uint32_t(decodedWidth()),
            uint32_t(address(0) == 0) | uint32_t(address(1) == 0) << 1,
            0};
}

void MCD212::decodeAndMix(int64_t L, int display) {
    auto decode = [&] {
        processVSR(0, planeA_.data(), transparentA_.data());
        processVSR(1, planeB_.data(), transparentB_.data());
        mixLines(display);
    };
    // External video differs per column and frame; RGB 5:5:5 reads both banks for plane B.
    if ((imageCodingMethod & 0x40000) || ((imageCodingMethod >> 8) & 15) == 1 || L < 0 || L >= fieldLines) {
        decode();
        return;
    }
    if (drawn_.empty()) drawn_.resize(fieldLines);
    DrawnLine& d = drawn_[size_t(L)];
    const std::array<uint32_t, 2> start = {vsr[0] | uint32_t(dcr[0] & 0x3F) << 16, vsr[1] | uint32_t(dcr[1] & 0x3F) << 16};
    // The bytes at a plane's address, across the bank's end.
    auto sameBytes = [&](size_t c) {
        const uint32_t from = start[c] & 0x7FFFF, n = d.read[c], head = std::min(n, bankBytes - from);
        return std::memcmp(d.bytes[c].data(), planes[c] + from, head) == 0 &&
               std::memcmp(d.bytes[c].data() + head, planes[c], n - head) == 0;
    };
    const auto registers = lineRegisters();
    if (d.valid && d.registers == registers && d.clut == clut && d.weights == weightFactor && d.flags == matteFlag &&
        sameBytes(0) && sameBytes(1)) {
        line_ = d.line;
        paired_ = d.paired;
        for (size_t c = 0; c < 2; ++c) {
            const uint32_t end = start[c] + d.advance[c];
            vsr[c] = static_cast<uint16_t>(end);
            dcr[c] = static_cast<uint16_t>((dcr[c] & ~0x3F) | ((end >> 16) & 0x3F));
        }
        return;
    }
    decode();
    d.valid = false;
    for (size_t c = 0; c < 2; ++c) {
        const uint32_t end = vsr[c] | uint32_t(dcr[c] & 0x3F) << 16;
        d.advance[c] = (end - start[c]) & 0x3FFFFF;
        // Delta-YUV looks at the pair after the line's bytes as well.
        const bool dyuv = ((imageCodingMethod >> (c ? 8 : 0)) & 15) == 5;
        d.read[c] = d.advance[c] + (dyuv ? 2 : 0);
        if (d.read[c] > d.bytes[c].size()) return;
        const uint32_t from = start[c] & 0x7FFFF, n = d.read[c], head = std::min(n, bankBytes - from);
        std::memcpy(d.bytes[c].data(), planes[c] + from, head);
        std::memcpy(d.bytes[c].data() + head, planes[c], n - head);
    }
    d.registers = registers;
    d.clut = clut;
    d.weights = weightFactor;
    d.flags = matteFlag;
    d.paired = paired_;
    d.line = line_;
    d.valid = true;
}

}  // namespace vantile::cdi
