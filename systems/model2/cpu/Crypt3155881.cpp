#include "systems/model2/cpu/Crypt3155881.hpp"

#include <cstring>
#include <utility>

namespace vantile::model2 {

namespace {

constexpr int kLineBytes = 512;
constexpr int kOffsets[4] = {0, 1, 0, -1};  // source offset in the previous line of copy codes

inline uint32_t flip(uint32_t v, int bit) { return v ^ (1u << bit); }

uint16_t permute(uint16_t v, const int* perm)
{
    uint16_t r = 0;
    for (int k = 0; k < 16; ++k)
        if (perm[k] >= 0 && perm[k] < 16 && ((v >> perm[k]) & 1)) r |= uint16_t(1u << k);
    return r;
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

int Crypt3155881::feistel_function(int input, const sbox* boxes, uint32_t subkeys) const
{
    int result = 0;
    for (int k = 0; k < 4; ++k) {
        const sbox& box = boxes[k];
        int index = 0;
        for (int j = 0; j < 6; ++j)
            if (box.inputs[j] >= 0 && box.inputs[j] < 31 && ((input >> box.inputs[j]) & 1)) index |= 1 << j;
        index ^= int((subkeys >> (6 * k)) & 0x3F);
        int e = box.table[index];
        for (int o = 0; o < 2; ++o)
            if (box.outputs[o] >= 0 && box.outputs[o] < 31 && ((e >> o) & 1)) result |= 1 << box.outputs[o];
    }
    return result;
}

uint16_t Crypt3155881::block_decrypt(uint32_t game_key, uint16_t sequence_key, uint16_t counter, uint16_t data) const
{
    const Crypt3155881Tables& t = *m_tables;
    uint32_t fn1[4] = {}, fn2[4] = {};
    for (const auto& p : t.fn1_game_key_scheduling)
        if (p[0] >= 0 && p[0] < 32 && ((game_key >> p[0]) & 1)) flip_subkey(fn1, p[1]);
    for (const auto& p : t.fn2_game_key_scheduling)
        if (p[0] >= 0 && p[0] < 32 && ((game_key >> p[0]) & 1)) flip_subkey(fn2, p[1]);
    for (const auto& p : t.fn1_sequence_key_scheduling)
        if (p[0] >= 0 && p[0] < 16 && ((sequence_key >> p[0]) & 1)) flip_subkey(fn1, p[1]);
    for (int n = 0; n < 16; ++n)
        if ((sequence_key >> n) & 1) flip_subkey(fn2, t.fn2_sequence_key_scheduling[n]);

    uint16_t c = permute(counter, t.counter_permutation);
    int B = c >> 8, A = c & 0xFF;
    A ^= feistel_function(B, t.fn1_sboxes[0], fn1[0]);
    B ^= feistel_function(A, t.fn1_sboxes[1], fn1[1]);
    A ^= feistel_function(B, t.fn1_sboxes[2], fn1[2]);
    B ^= feistel_function(A, t.fn1_sboxes[3], fn1[3]);
    uint32_t middle = uint32_t((B & 0xFF) << 8 | (A & 0xFF));
    for (int n = 0; n < 16; ++n)
        if ((middle >> n) & 1) flip_subkey(fn2, t.fn2_middle_result_scheduling[n]);

    uint16_t d = permute(data, t.data_permutation);
    B = d >> 8;
    A = d & 0xFF;
    A ^= feistel_function(B, t.fn2_sboxes[0], fn2[0]);
    B ^= feistel_function(A, t.fn2_sboxes[1], fn2[1]);
    A ^= feistel_function(B, t.fn2_sboxes[2], fn2[2]);
    B ^= feistel_function(A, t.fn2_sboxes[3], fn2[3]);
    return permute(uint16_t((B & 0xFF) << 8 | (A & 0xFF)), t.result_permutation);
}

}  // namespace vantile::model2
