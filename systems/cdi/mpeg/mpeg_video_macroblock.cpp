// Macroblock layer of the MPEG-1 video decoder: address increments, macroblock types,
// motion vectors, block coefficients, dequantisation, the inverse DCT and motion
// compensated prediction into the working picture (frame 0).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "emukit/Coverage.hpp"
#include "systems/cdi/mpeg/mpeg_video_decoder.hpp"

namespace vantile::cdi::mpeg {

namespace {

enum : int { mb_quant = 0x01, mb_forward = 0x02, mb_backward = 0x04, mb_pattern = 0x08, mb_intra = 0x10 };

// One variable-length code through a lookup: a code cut short by the end of the data
// waits for more, a code that cannot exist is an error.
int read_code(mpeg_video& d, const vlc_table& table) {
    const uint32_t a = d.available_bits();
    if (a == 0) throw mpeg_video::limit_hit{};
    const int n = int(std::min<uint32_t>(a, uint32_t(table.length)));
    const vlc_entry e = table.entries[d.peek(n) << (table.length - n)];
    if (e.length == 0 || e.length > n) {
        if (a >= uint32_t(table.length)) throw mpeg_video::invalid_stream{};
        throw mpeg_video::limit_hit{};
    }
    d.skip(e.length);
    return e.value;
}

// A run/level pair after the first one (or the first of a non-intra block, whose
// "1s" code is read by the caller).
void read_coefficient(mpeg_video& d, int& run, int& level) {
    static const std::vector<dct_entry>& table = dct_coefficient_table();
    const uint32_t a = d.available_bits();
    if (a == 0) throw mpeg_video::limit_hit{};
    const int n = int(std::min<uint32_t>(a, 16));
    const dct_entry e = table[d.peek(n) << (16 - n)];
    if (e.length == 0 || e.length > n || e.run == -2) {
        if (a >= 16 || e.run == -2) throw mpeg_video::invalid_stream{};
        throw mpeg_video::limit_hit{};
    }
    d.skip(e.length);
    if (e.run == -1) {
        run = int(d.get(6));
        const uint32_t b = d.get(8);
        if (b == 0x80) {
            const int v = int(d.get(8));
            if (v < 1 || v > 128) throw mpeg_video::invalid_stream{};
            level = v - 256;
        } else if (b == 0x00) {
            const int v = int(d.get(8));
            if (v < 128) throw mpeg_video::invalid_stream{};
            level = v;
        } else {
            level = int(int8_t(uint8_t(b)));
        }
        return;
    }
    run = e.run;
    level = d.get(1) ? -e.level : e.level;
}

int motion_component(mpeg_video& d, uint32_t f, int& predictor, bool full_pel) {
    if (f == 0) throw mpeg_video::invalid_stream{};
    const int code = read_code(d, motion_code_table());
    int complement = 0;
    if (f != 1 && code != 0) {
        const int r = int(d.get(std::countr_zero(f)));
        complement = int(f) - 1 - r;
    }
    const int fi = int(f);
    int little = code * fi, big = 0;
    if (little > 0) {
        little -= complement;
        big = little - 32 * fi;
    } else if (little < 0) {
        little += complement;
        big = little + 32 * fi;
    }
    const int sum = predictor + little;
    predictor = (sum >= -16 * fi && sum < 16 * fi) ? sum : predictor + big;
    return full_pel ? predictor * 2 : predictor;
}

inline uint8_t clamp_sample(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One plane's block of `size` samples from `ref` into `dst` at (bx, by).
// The block's pixels, the same loop whatever the stream: no coverage hooks per pixel in
// the fuzz build (not inlined, or they come back with the caller's); which of the four
// kinds runs is chosen, and covered, once per block.
template <int HX, int HY>
VANTILE_NO_COVERAGE void predict_rows(const uint8_t* s, uint8_t* o, int stride, int size, bool average) {
    // A whole-sample vector copies rows (the reference is another frame's store), which
    // the sanitizers check a row at a time rather than a sample at a time.
    // Copies of a constant size become inline loads and stores, with no call per row.
    if (!HX && !HY && !average) {
        if (size == 16)
            for (int y = 0; y < 16; ++y, s += stride, o += stride) std::memcpy(o, s, 16);
        else if (size == 8)
            for (int y = 0; y < 8; ++y, s += stride, o += stride) std::memcpy(o, s, 8);
        else
            for (int y = 0; y < size; ++y, s += stride, o += stride) std::memcpy(o, s, size_t(size));
        return;
    }
    for (int y = 0; y < size; ++y, s += stride, o += stride) {
        for (int x = 0; x < size; ++x) {
            int v;
            if (HX && HY) v = (s[x] + s[x + 1] + s[x + stride] + s[x + stride + 1] + 2) >> 2;
            else if (HX) v = (s[x] + s[x + 1] + 1) >> 1;
            else if (HY) v = (s[x] + s[x + stride] + 1) >> 1;
            else v = s[x];
            o[x] = average ? uint8_t((o[x] + v + 1) >> 1) : uint8_t(v);
        }
    }
}

void predict_block(const uint8_t* ref, int stride, int rows, uint8_t* dst, int bx, int by, int size, int vx,
                   int vy, bool average) {
    const int ix = vx >> 1, iy = vy >> 1, hx = vx & 1, hy = vy & 1;
    const int sx = bx + ix, sy = by + iy;
    if (sx < 0 || sy < 0 || sx + size + hx > stride || sy + size + hy > rows) throw mpeg_video::invalid_stream{};
    const uint8_t* s = ref + size_t(sy) * size_t(stride) + size_t(sx);
    uint8_t* o = dst + size_t(by) * size_t(stride) + size_t(bx);
    if (hx && hy) predict_rows<1, 1>(s, o, stride, size, average);
    else if (hx) predict_rows<1, 0>(s, o, stride, size, average);
    else if (hy) predict_rows<0, 1>(s, o, stride, size, average);
    else predict_rows<0, 0>(s, o, stride, size, average);
}

void predict_direction(mpeg_video& d, const mpeg_video::frame& ref, int address, motion_vector v, bool average) {
    const int col = address % d.m_mb_width, row = address / d.m_mb_width;
    mpeg_video::frame& out = d.m_frames[0];
    const int luma_rows = 16 * d.m_mb_height, chroma_rows = 8 * d.m_mb_height;
    predict_block(ref.y.data(), d.m_luma_stride, luma_rows, out.y.data(), 16 * col, 16 * row, 16, v.x, v.y, average);
    const int cx = v.x / 2, cy = v.y / 2;
    predict_block(ref.cb.data(), d.m_chroma_stride, chroma_rows, out.cb.data(), 8 * col, 8 * row, 8, cx, cy, average);
    predict_block(ref.cr.data(), d.m_chroma_stride, chroma_rows, out.cr.data(), 8 * col, 8 * row, 8, cx, cy, average);
}

}  // namespace

void mpeg_video::predict(bool forward, motion_vector fv, bool backward, motion_vector bv) {
    if (forward) predict_direction(*this, m_frames[1], m_macroblock_address, fv, false);
    if (backward) predict_direction(*this, m_frames[2], m_macroblock_address, bv, forward);
}

void mpeg_video::skipped_macroblock(int address) {
    m_macroblock_address = address;
    for (int& p : m_dc_predictor) p = 1024;
    if (m_coding_type == 2) {
        m_forward_vector = {};
        predict(true, {}, false, {});
    } else if (m_coding_type == 3) {
        if (!m_last_forward && !m_last_backward) throw mpeg_video::invalid_stream{};
        const motion_vector fv{m_forward_vector.x * (m_full_pel_forward ? 2 : 1),
                               m_forward_vector.y * (m_full_pel_forward ? 2 : 1)};
        const motion_vector bv{m_backward_vector.x * (m_full_pel_backward ? 2 : 1),
                               m_backward_vector.y * (m_full_pel_backward ? 2 : 1)};
        predict(m_last_forward, fv, m_last_backward, bv);
    } else {
        throw mpeg_video::invalid_stream{};
    }
}

void mpeg_video::decode_address() {
    const int count = picture_macroblocks();
    int increment;
    for (;;) {
        const uint32_t a = available_bits();
        if (a < 8 && (a == 0 || peek(int(a)) == 0)) throw mpeg_video::limit_hit{};
        if (a >= 8 && peek(8) == 1) {
            const uint32_t code = peek(11);
            if (code == 0x00F) {  // stuffing
                skip(11);
                continue;
            }
            if (code == 0x008) {  // escape: 33 more
                skip(11);
                m_address_escape += 33;
                if (m_macroblock_address + m_address_escape >= count) throw mpeg_video::invalid_stream{};
                continue;
            }
            throw mpeg_video::invalid_stream{};
        }
        increment = read_code(*this, address_increment_table());
        break;
    }
    const int address = m_address_escape + m_macroblock_address + increment;
    if (address < 0 || address >= count) throw mpeg_video::invalid_stream{};
    if (!m_slice_start)
        for (int skipped = m_macroblock_address + 1; skipped < address; ++skipped) skipped_macroblock(skipped);
    m_macroblock_address = address;
    m_address_escape = 0;
}

void mpeg_video::decode_macroblock() {
    if (m_coding_type < 1 || m_coding_type > 4) throw mpeg_video::invalid_stream{};
    const int type = read_code(*this, macroblock_type_table(m_coding_type));
    if (type & mb_quant) {
        const uint32_t scale = get(5);
        if (scale == 0) throw mpeg_video::invalid_stream{};
        m_quantizer_scale = scale;
    }
    const bool intra = type & mb_intra;
    motion_vector fv, bv;
    if (m_coding_type == 3) {
        if (type & mb_forward) {
            fv.x = motion_component(*this, m_forward_f, m_forward_vector.x, m_full_pel_forward);
            fv.y = motion_component(*this, m_forward_f, m_forward_vector.y, m_full_pel_forward);
        } else {
            const int k = m_full_pel_forward ? 2 : 1;
            fv = {m_forward_vector.x * k, m_forward_vector.y * k};
        }
        if (type & mb_backward) {
            bv.x = motion_component(*this, m_backward_f, m_backward_vector.x, m_full_pel_backward);
            bv.y = motion_component(*this, m_backward_f, m_backward_vector.y, m_full_pel_backward);
        } else {
            const int k = m_full_pel_backward ? 2 : 1;
            bv = {m_backward_vector.x * k, m_backward_vector.y * k};
        }
    } else if (m_coding_type == 2) {
        if (type & mb_forward) {
            fv.x = motion_component(*this, m_forward_f, m_forward_vector.x, m_full_pel_forward);
            fv.y = motion_component(*this, m_forward_f, m_forward_vector.y, m_full_pel_forward);
        } else {
            m_forward_vector = {};
        }
    }
    int pattern = 0;
    if (intra) pattern = 63;
    else if (type & mb_pattern) pattern = read_code(*this, coded_block_pattern_table());

    // Parse every block before touching the picture, so a retried macroblock leaves no trace.
    int blocks[6][64];
    int last[6] = {};  // each block's last coefficient given, in zigzag order
    for (int i = 0; i < 6; ++i) {
        if (!(pattern & (32 >> i))) continue;
        int* c = blocks[i];
        std::memset(c, 0, sizeof blocks[i]);
        int index;
        if (intra) {
            const int size = read_code(*this, dc_size_table(i >= 4));
            int differential = 0;
            if (size) {
                const int v = int(get(size));
                differential = (v >> (size - 1)) ? v : v - ((1 << size) - 1);
            }
            c[0] = differential;
            index = 0;
        } else {
            int run, level;
            if (peek(1)) {
                level = get(2) & 1 ? -1 : 1;
                run = 0;
            } else {
                read_coefficient(*this, run, level);
            }
            if (run >= 64) throw mpeg_video::invalid_stream{};
            index = run;
            c[index] = level;
        }
        if (m_coding_type != 4)
            for (;;) {
                if (peek(2) == 2) {
                    skip(2);
                    break;
                }
                int run, level;
                read_coefficient(*this, run, level);
                index += run + 1;
                if (index >= 64) throw mpeg_video::invalid_stream{};
                c[index] = level;
            }
        last[i] = index;
    }
    if (m_coding_type == 4 && !get(1)) throw mpeg_video::invalid_stream{};

    if (!intra) {
        for (int& p : m_dc_predictor) p = 1024;
        predict(m_coding_type == 2 || (type & mb_forward), fv, (type & mb_backward) != 0, bv);
    }
    for (int i = 0; i < 6; ++i)
        if (pattern & (32 >> i)) reconstruct_block(i, blocks[i], last[i], intra);
    if (intra) {
        m_forward_vector = m_backward_vector = {};
        m_last_forward = m_last_backward = false;
    } else if (m_coding_type == 3) {
        m_last_forward = type & mb_forward;
        m_last_backward = type & mb_backward;
    }
}

namespace {
// The block's samples into the picture, the same loop whatever the stream (no coverage
// hooks per sample in the fuzz build), a row read and written whole (a check each under
// the sanitizers, not one per sample).
VANTILE_NO_COVERAGE void store_block(uint8_t* p, int stride, const int* out, bool intra) {
    for (int y = 0; y < 8; ++y, p += stride) {
        uint8_t row[8];
        std::memcpy(row, p, 8);
        for (int x = 0; x < 8; ++x) row[x] = clamp_sample(intra ? out[y * 8 + x] : row[x] + out[y * 8 + x]);
        std::memcpy(p, row, 8);
    }
}
}  // namespace

void mpeg_video::reconstruct_block(int index, const int* coefficients, int last, bool intra) {
    const uint8_t* matrix = intra ? m_intra_matrix : m_non_intra_matrix;
    const int q = int(m_quantizer_scale);
    int natural[64] = {};
    bool has_ac = false;
    // The coefficients past the last one given are all zero.
    for (int zz = 0; zz <= last; ++zz) {
        const int level = coefficients[zz];
        if (level == 0) continue;
        const int k = zigzag_to_natural[zz];
        if (k != 0) has_ac = true;
        if (intra && k == 0) continue;
        const int sign = level > 0 ? 1 : -1;
        int v = intra ? (2 * level * q * matrix[k]) / 16 : ((2 * level + sign) * q * matrix[k]) / 16;
        if (v != 0 && (v & 1) == 0) v -= v > 0 ? 1 : -1;
        natural[k] = std::clamp(v, -2048, 2047);
    }
    if (intra) {
        int& predictor = m_dc_predictor[index < 4 ? 0 : index - 3];
        predictor += coefficients[0] * 8;
        natural[0] = predictor;
    }
    int out[64];
    if (!has_ac) {
        const int v = std::clamp(int(std::round(natural[0] / 8.0)), -256, 255);
        std::fill(out, out + 64, v);
    } else {
        idct(natural, out);
    }
    const int col = m_macroblock_address % m_mb_width, row = m_macroblock_address / m_mb_width;
    uint8_t* plane;
    int stride, x0, y0;
    if (index < 4) {
        plane = m_frames[0].y.data();
        stride = m_luma_stride;
        x0 = 16 * col + 8 * (index & 1);
        y0 = 16 * row + 8 * (index >> 1);
    } else {
        plane = (index == 4 ? m_frames[0].cb : m_frames[0].cr).data();
        stride = m_chroma_stride;
        x0 = 8 * col;
        y0 = 8 * row;
    }
    store_block(plane + size_t(y0) * size_t(stride) + size_t(x0), stride, out, intra);
}

// The separable double-precision sum, rows first. Zero coefficients and rows of zeros are
// left out: each would add an exact zero to a sum that is never -0, so every sum is the
// same, term for term in the same order. The same loops whatever the stream (no coverage
// hooks per term in the fuzz build).
VANTILE_NO_COVERAGE void mpeg_video::idct(const int* natural, int* out) const {
    double rows[8][8];
    int used[8], used_count = 0;
    for (int v = 0; v < 8; ++v) {
        const int* f = natural + 8 * v;
        int given[8], count = 0;
        for (int u = 0; u < 8; ++u)
            if (f[u]) given[count++] = u;
        if (count == 0) continue;
        used[used_count++] = v;
        for (int x = 0; x < 8; ++x) {
            double acc = 0.0;
            for (int i = 0; i < count; ++i) acc = std::fma(m_idct_basis[x][given[i]], double(f[given[i]]), acc);
            rows[v][x] = acc;
        }
    }
    // With the first row alone, every output row is the same sum (the first basis column
    // holds one value): worked out once.
    const int distinct_rows = used_count == 1 && used[0] == 0 ? 1 : 8;
    for (int y = 0; y < distinct_rows; ++y) {
        for (int x = 0; x < 8; ++x) {
            double acc = 0.0;
            for (int i = 0; i < used_count; ++i) acc = std::fma(m_idct_basis[y][used[i]], rows[used[i]][x], acc);
            const int r = int(std::round(acc));
            out[y * 8 + x] = r < -256 ? -256 : r > 255 ? 255 : r;
        }
    }
    for (int y = distinct_rows; y < 8; ++y) std::memcpy(out + 8 * y, out, 8 * sizeof(int));
}

}  // namespace vantile::cdi::mpeg
