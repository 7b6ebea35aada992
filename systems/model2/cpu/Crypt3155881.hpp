#pragma once
// Sega 315-5881: the decryption chip of some Model 2 boards. The program writes a
// start address and a sub-key, then reads 16-bit words that the chip makes from the
// protected data: each fetched word goes through a 16-bit block cipher (two
// four-round networks keyed by the game key, the sub-key and the word's address),
// and the decrypted stream is delivered either in plain blocks or decompressed line
// by line. The cipher's boxes, key schedules, permutations and code trees are data
// (Crypt3155881Tables.cpp); the device never fails.
#include <cstdint>
#include <memory>

namespace vantile::model2 {

struct sega_m2_read_delegate {
    uint16_t (*read)(void* context, uint32_t word_address) = nullptr;
    void* context = nullptr;
    uint16_t operator()(uint32_t a) const { return read ? read(context, a) : 0; }
};

struct Crypt3155881Tables {
    struct sbox {
        uint8_t table[64];  // entries 0-3
        int inputs[6];      // input bit positions, -1 = none
        int outputs[2];     // output bit positions
    };
    sbox fn1_sboxes[4][4];
    sbox fn2_sboxes[4][4];
    int fn1_game_key_scheduling[38][2];      // (game-key bit, subkey bit), -1 = unused
    int fn2_game_key_scheduling[32][2];
    int fn1_sequence_key_scheduling[20][2];  // (sub-key bit, subkey bit)
    int fn2_sequence_key_scheduling[16];     // subkey bit flipped by sub-key bit n
    int fn2_middle_result_scheduling[16];    // subkey bit flipped by middle-result bit n
    // Output bit k of each permutation is input bit perm[k].
    int counter_permutation[16];
    int data_permutation[16];
    int result_permutation[16];
    uint8_t trees[9][2][32];
    bool supplied;  // false: the chip's own values are not part of this build
};

// The tables built into this program (see Crypt3155881Tables.cpp).
const Crypt3155881Tables& crypt3155881_builtin_tables();

class Crypt3155881 {
public:
    using sbox = Crypt3155881Tables::sbox;

    Crypt3155881(sega_m2_read_delegate read, uint32_t game_key, const Crypt3155881Tables* tables = nullptr);

    void deviceReset();
    void addrlo_w(uint16_t data);
    void addrhi_w(uint32_t offset, uint16_t data, uint16_t mask);
    void subkey_le_w(uint32_t offset, uint16_t data, uint16_t mask);
    uint16_t decrypt_le_r();

    uint16_t block_decrypt(uint32_t game_key, uint16_t sequence_key, uint16_t counter, uint16_t data) const;

    // Stream state, for the tests.
    uint32_t current_address() const { return m_addr; }
    int bit_count() const { return m_buffer_bit2; }
    uint32_t header() const { return m_header; }

private:
    uint16_t next_word();
    uint16_t do_decrypt();
    void enc_start();
    void enc_fill();
    void line_fill();
    int get_compressed_bit();

    // The tables compiled once for the chip: bit positions that select nothing point at
    // a bit that is always 0 (31 of a non-negative int, 16 of a 16-bit word), so a word's
    // cipher runs without a test for each; flips of the four subkeys are kept as masks.
    struct CompiledBox {
        uint8_t table[64];
        uint8_t inputs[6];
        uint8_t outputs[2];  // 31: none (masked off)
        uint8_t low[256];    // the box's index of each input below 256 (the usual ones)
    };
    struct Compiled {
        CompiledBox fn1[4][4], fn2[4][4];
        uint8_t counter[16], data[16], result[16];
        uint32_t fn1_sequence[16][4], fn2_sequence[16][4], fn2_middle[16][4];
    };
    void compile();
    static int feistel(int input, const CompiledBox* boxes, uint32_t subkeys);
    // The subkeys of the game key and the last sequence key, which change rarely.
    void subkeys_for(uint32_t game_key, uint16_t sequence_key, uint32_t* fn1, uint32_t* fn2) const;

    sega_m2_read_delegate m_read;
    bool m_first_read = false;
    uint32_t m_key;
    const Crypt3155881Tables* m_tables;
    std::unique_ptr<uint8_t[]> m_buffer;      // 2 bytes
    std::unique_ptr<uint8_t[]> m_line;        // 512 bytes
    std::unique_ptr<uint8_t[]> m_line_prev;   // 512 bytes
    uint32_t m_addr = 0;
    uint16_t m_subkey = 0;
    uint16_t m_history = 0;
    uint32_t m_header = 0;
    bool m_ready = false;
    int32_t m_buffer_pos = 0;
    int32_t m_line_pos = 0, m_line_length = 0;
    int32_t m_buffer_bit = 0;   // bit position 7..0
    int32_t m_buffer_bit2 = 0;  // bits taken from the bit word
    uint8_t m_bit_bytes[2] = {};
    uint16_t m_bit_word = 0;
    int32_t m_block_size = 0, m_block_pos = 0, m_block_lines = 0;
    int32_t m_done = 0;
    Compiled m_compiled;  // a part of the chip: one is built for every input fuzzed
    mutable bool m_keys_known = false;
    mutable uint32_t m_keys_game = 0;
    mutable uint16_t m_keys_sequence = 0;
    mutable uint32_t m_keys_fn1[4] = {}, m_keys_fn2[4] = {};
};

}  // namespace vantile::model2
