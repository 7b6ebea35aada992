#include "systems/model2/cpu/Crypt3155881.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"

#include <cstring>
#include <utility>

namespace vantile::model2 {

namespace {

constexpr int kLineBytes = 512;
constexpr int kOffsets[4] = {0, 1, 0, -1};  // source offset in the previous line of copy codes

inline uint32_t flip(uint32_t v, int bit) { return v ^ (1u << bit); }

// Output bit k is input bit perm[k] (16: none, always 0 of a 16-bit word).
[[gnu::always_inline]] inline uint16_t permute(uint16_t v, const uint8_t* perm)
{
    uint32_t r = 0;
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) r |= ((uint32_t(v) >> perm[k]) & 1) << k;
    return uint16_t(r);
}

// Subkey bit n of a set of four 24-bit subkeys is bit n % 24 of subkey n / 24.
inline void flip_subkey(uint32_t* set, int n)
{
    if (n < 0 || n >= 96) return;
    set[n / 24] = flip(set[n / 24], n % 24);
}

}  // namespace

Crypt3155881::Crypt3155881(sega_m2_read_delegate read, uint32_t game_key, const Crypt3155881Tables* tables)
    : m_read(read), m_key(game_key), m_tables(tables ? tables : &crypt3155881_builtin_tables()),
      m_buffer(new uint8_t[2]()), m_line(new uint8_t[kLineBytes]()), m_line_prev(new uint8_t[kLineBytes]())
{
    compile();
}

void Crypt3155881::compile()
{
    const Crypt3155881Tables& t = *m_tables;
    Compiled& c = m_compiled;
    auto box = [](const sbox& from, CompiledBox& to) {
        std::memcpy(to.table, from.table, sizeof to.table);
        for (int j = 0; j < 6; ++j) to.inputs[j] = uint8_t(from.inputs[j] >= 0 && from.inputs[j] < 31 ? from.inputs[j] : 31);
        for (int o = 0; o < 2; ++o)
            to.outputs[o] = uint8_t(from.outputs[o] >= 0 && from.outputs[o] < 31 ? from.outputs[o] : 31);
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t index = 0;
            for (int j = 0; j < 6; ++j) index |= ((v >> to.inputs[j]) & 1) << j;
            to.low[v] = uint8_t(index);
        }
    };
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            box(t.fn1_sboxes[r][k], c.fn1[r][k]);
            box(t.fn2_sboxes[r][k], c.fn2[r][k]);
        }
    auto perm = [](const int* from, uint8_t* to) {
        for (int k = 0; k < 16; ++k) to[k] = uint8_t(from[k] >= 0 && from[k] < 16 ? from[k] : 16);
    };
    perm(t.counter_permutation, c.counter);
    perm(t.data_permutation, c.data);
    perm(t.result_permutation, c.result);
    std::memset(c.fn1_sequence, 0, sizeof c.fn1_sequence);
    std::memset(c.fn2_sequence, 0, sizeof c.fn2_sequence);
    std::memset(c.fn2_middle, 0, sizeof c.fn2_middle);
    for (const auto& p : t.fn1_sequence_key_scheduling)
        if (p[0] >= 0 && p[0] < 16) flip_subkey(c.fn1_sequence[p[0]], p[1]);
    for (int n = 0; n < 16; ++n) {
        flip_subkey(c.fn2_sequence[n], t.fn2_sequence_key_scheduling[n]);
        flip_subkey(c.fn2_middle[n], t.fn2_middle_result_scheduling[n]);
    }
}

void Crypt3155881::deviceReset()
{
    std::memset(m_buffer.get(), 0, 2);
    std::memset(m_line.get(), 0, kLineBytes);
    std::memset(m_line_prev.get(), 0, kLineBytes);
    m_first_read = false;
    m_addr = 0;
    m_subkey = 0;
    m_history = 0;
    m_header = 0;
    m_ready = false;
    m_buffer_pos = 0;
    m_line_pos = 0;
    m_line_length = 0;
    m_buffer_bit = 0;
    // The bit count, bit word, block fields and "compression done" carry over.
}

void Crypt3155881::addrlo_w(uint16_t data)
{
    m_addr = (m_addr & 0xFFFF0000u) | data;
    m_ready = false;
    m_first_read = true;
}

void Crypt3155881::addrhi_w(uint32_t, uint16_t data, uint16_t mask)
{
    // The written high half is kept (the board's window only reaches below 0x8000).
    m_addr = (m_addr & 0xFFFFu) | uint32_t(data & mask) << 16;
    m_ready = false;
    m_buffer_bit = 7;
    m_buffer_bit2 = 15;
    m_first_read = true;
}

void Crypt3155881::subkey_le_w(uint32_t, uint16_t data, uint16_t)
{
    m_subkey = data;
    m_ready = false;
}

uint16_t Crypt3155881::decrypt_le_r()
{
    if (m_first_read) {
        m_first_read = false;
        return 0;
    }
    return do_decrypt();
}

// The two low bits come from this word's decryption, the upper fourteen from the
// previous word's.
uint16_t Crypt3155881::next_word()
{
    uint16_t raw = m_read(m_addr);
    uint16_t dec = block_decrypt(m_key, m_subkey, uint16_t(m_addr), raw);
    uint16_t result = uint16_t((m_history & 0xFFFC) | (dec & 3));
    m_history = dec;
    ++m_addr;
    return result;
}

uint16_t Crypt3155881::do_decrypt()
{
    if (!m_ready) enc_start();
    const uint8_t* p;
    if (m_header & 0x20000) {
        // At or past the line's end (an odd line length never meets it exactly).
        if (m_line_pos >= m_line_length) {
            if (m_done == 1) enc_start();
            line_fill();
        }
        p = m_line.get() + m_line_pos;
        m_line_pos += 2;
    } else {
        // 2 means the word is used up; anything else but 0 is the bit reader's byte
        // position left by a compressed block, and takes a fresh word too.
        if (m_buffer_pos != 0) enc_fill();
        p = m_buffer.get() + m_buffer_pos;
        m_buffer_pos += 2;
    }
    return uint16_t(p[0] | p[1] << 8);
}

void Crypt3155881::enc_start()
{
    m_block_pos = 0;
    m_done = 0;
    m_buffer_pos = 2;
    uint32_t hi;
    if (m_buffer_bit2 > 13) {
        m_history = 0;
        hi = next_word();
    } else {
        hi = m_bit_word & 3;
    }
    uint32_t lo = next_word();
    m_header = hi << 16 | lo;
    m_block_lines = int32_t(m_header & 0xFF) + 1;
    int32_t length = int32_t((m_header >> 8) & 0x1FF) + 1;
    m_block_size = length * m_block_lines;
    if (m_header & 0x20000) {
        m_line_length = length;
        m_line_pos = length;
        m_buffer_bit = 7;
        m_buffer_bit2 = 15;
    }
    m_ready = true;
}

void Crypt3155881::enc_fill()
{
    uint16_t w = next_word();
    m_buffer[0] = uint8_t(w);
    m_buffer[1] = uint8_t(w >> 8);
    m_block_pos += 2;
    if (!(m_header & 0x20000) && m_block_pos == m_block_size) enc_start();
    m_buffer_pos = 0;
}

int Crypt3155881::get_compressed_bit()
{
    if (m_buffer_bit2 != 15) {
        ++m_buffer_bit2;
    } else {
        m_buffer_bit2 = 0;
        m_bit_word = next_word();
        m_bit_bytes[0] = uint8_t(m_bit_word);
        m_bit_bytes[1] = uint8_t(m_bit_word >> 8);
        m_buffer_pos = 0;
    }
    int bit = (m_bit_bytes[(m_buffer_pos & 1) ^ 1] >> m_buffer_bit) & 1;
    if (m_buffer_bit-- == 0) {
        m_buffer_bit = 7;
        ++m_buffer_pos;
    }
    return bit;
}

void Crypt3155881::line_fill()
{
    std::swap(m_line, m_line_prev);
    m_line_pos = 0;
    uint8_t* line = m_line.get();
    const uint8_t* prev = m_line_prev.get();
    const int32_t L = m_line_length;  // 1..512
    // Codes that produce nothing (0xFF, or a walk through a broken tree) are bounded
    // so a hostile stream cannot hold the reader; the rest of such a line reads 0.
    int32_t idle = 0;
    const int32_t idle_limit = 64 + 4 * L;
    int32_t i = 0;
    while (i < L) {
        int tree = i == 0 ? 0 : i < L - 7 ? 1 : (i & 7) + 1;
        int node = 0, v = 0xFF;
        for (int steps = 0; steps < 32; ++steps) {
            uint8_t e = m_tables->trees[tree][get_compressed_bit()][node];
            if (e & 0x80) {
                v = e;
                break;
            }
            node = e & 31;
        }
        if (v == 0xFF) {
            if (++idle > idle_limit) {
                for (; i < L; ++i) line[i ^ 1] = 0;
                break;
            }
            continue;
        }
        int count = (v & 7) + 1;
        if (v & 0x40) {
            int offset = kOffsets[(v >> 3) & 3];
            for (int k = 0; k < count && i < L; ++k, ++i) {
                int from = ((i + offset) % L + L) % L;
                line[i ^ 1] = prev[from ^ 1];
            }
        } else {
            int byte = 0;
            for (int b = 0; b < 8; ++b) byte = byte << 1 | get_compressed_bit();
            for (int k = 0; k < count && i < L; ++k, ++i) line[i ^ 1] = uint8_t(byte);
        }
    }
    if (++m_block_pos == m_block_lines) m_done = 1;
}

[[gnu::always_inline]] inline int Crypt3155881::feistel(int input, const CompiledBox* boxes, uint32_t subkeys)
{
    const uint32_t in = uint32_t(input) & 0x7FFFFFFF;  // bit 31 selects nothing
    uint32_t result = 0;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const CompiledBox& box = boxes[k];
        uint32_t index = box.low[in & 0xFF];
        if (in > 0xFF) {
            index = 0;
            for (int j = 0; j < 6; ++j) index |= ((in >> box.inputs[j]) & 1) << j;
        }
        index ^= (subkeys >> (6 * k)) & 0x3F;
        const uint32_t e = box.table[index];
        result |= (e & 1) << box.outputs[0] | ((e >> 1) & 1) << box.outputs[1];
    }
    return int(result & 0x7FFFFFFF);
}

void Crypt3155881::subkeys_for(uint32_t game_key, uint16_t sequence_key, uint32_t* fn1, uint32_t* fn2) const
{
    if (!m_keys_known || game_key != m_keys_game || sequence_key != m_keys_sequence) {
        const Crypt3155881Tables& t = *m_tables;
        uint32_t a[4] = {}, b[4] = {};
        for (const auto& p : t.fn1_game_key_scheduling)
            if (p[0] >= 0 && p[0] < 32 && ((game_key >> p[0]) & 1)) flip_subkey(a, p[1]);
        for (const auto& p : t.fn2_game_key_scheduling)
            if (p[0] >= 0 && p[0] < 32 && ((game_key >> p[0]) & 1)) flip_subkey(b, p[1]);
        for (int n = 0; n < 16; ++n)
            if ((sequence_key >> n) & 1)
                for (int w = 0; w < 4; ++w) {
                    a[w] ^= m_compiled.fn1_sequence[n][w];
                    b[w] ^= m_compiled.fn2_sequence[n][w];
                }
        std::memcpy(m_keys_fn1, a, sizeof a);
        std::memcpy(m_keys_fn2, b, sizeof b);
        m_keys_game = game_key;
        m_keys_sequence = sequence_key;
        m_keys_known = true;
    }
    std::memcpy(fn1, m_keys_fn1, sizeof m_keys_fn1);
    std::memcpy(fn2, m_keys_fn2, sizeof m_keys_fn2);
}

// A word's cipher branches only on its loops' counters, the middle result's bits and
// whether a box's input is past a byte, so the fuzz build leaves out its coverage hooks
// (hundreds a word, most of an input's cost there); its reads are of the chip's own
// compiled tables, at indices and shifts in range by construction (compile), so neither
// are they checked one by one.
VANTILE_NO_COVERAGE VANTILE_UNCHECKED uint16_t Crypt3155881::block_decrypt(uint32_t game_key, uint16_t sequence_key,
                                                                          uint16_t counter, uint16_t data) const
{
    const Compiled& t = m_compiled;
    uint32_t fn1[4], fn2[4];
    subkeys_for(game_key, sequence_key, fn1, fn2);

    uint16_t c = permute(counter, t.counter);
    int B = c >> 8, A = c & 0xFF;
    A ^= feistel(B, t.fn1[0], fn1[0]);
    B ^= feistel(A, t.fn1[1], fn1[1]);
    A ^= feistel(B, t.fn1[2], fn1[2]);
    B ^= feistel(A, t.fn1[3], fn1[3]);
    uint32_t middle = uint32_t((B & 0xFF) << 8 | (A & 0xFF));
    for (int n = 0; n < 16; ++n)
        if ((middle >> n) & 1)
            for (int w = 0; w < 4; ++w) fn2[w] ^= t.fn2_middle[n][w];

    uint16_t d = permute(data, t.data);
    B = d >> 8;
    A = d & 0xFF;
    A ^= feistel(B, t.fn2[0], fn2[0]);
    B ^= feistel(A, t.fn2[1], fn2[1]);
    A ^= feistel(B, t.fn2[2], fn2[2]);
    B ^= feistel(A, t.fn2[3], fn2[3]);
    return permute(uint16_t((B & 0xFF) << 8 | (A & 0xFF)), t.result);
}

}  // namespace vantile::model2
