// The 315-5881 over injected tables: the cipher against a reference written here,
// and the stream structure (dummy read, plain blocks, compressed lines, bit words).
#include "systems/model2/cpu/Crypt3155881.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

using namespace vantile::model2;

namespace {

using Tables = Crypt3155881Tables;

Tables neutral_tables() { return crypt3155881_builtin_tables(); }

Tables random_tables(uint32_t seed)
{
    std::mt19937 rng(seed);
    Tables t = neutral_tables();
    auto fill = [&](Tables::sbox(&set)[4][4]) {
        for (auto& round : set)
            for (auto& box : round) {
                for (uint8_t& e : box.table) e = uint8_t(rng() & 3);
                for (int& p : box.inputs) p = int(rng() % 9) - 1;  // -1..7
                box.outputs[0] = int(rng() % 8);
                box.outputs[1] = int(rng() % 8);
            }
    };
    fill(t.fn1_sboxes);
    fill(t.fn2_sboxes);
    for (auto& p : t.fn1_game_key_scheduling) p[0] = int(rng() % 32), p[1] = int(rng() % 96);
    for (auto& p : t.fn2_game_key_scheduling) p[0] = int(rng() % 32), p[1] = int(rng() % 96);
    for (auto& p : t.fn1_sequence_key_scheduling) p[0] = int(rng() % 16), p[1] = int(rng() % 96);
    for (int& n : t.fn2_sequence_key_scheduling) n = int(rng() % 96);
    for (int& n : t.fn2_middle_result_scheduling) n = int(rng() % 96);
    for (int* perm : {t.counter_permutation, t.data_permutation, t.result_permutation}) {
        for (int k = 0; k < 16; ++k) perm[k] = k;
        std::shuffle(perm, perm + 16, rng);
    }
    t.supplied = true;
    return t;
}

// The cipher as described, written independently: subkeys as 96 separate bits.
struct Reference {
    const Tables& t;
    static int bit(uint32_t v, int n) { return int(v >> n) & 1; }
    static uint16_t perm(uint16_t v, const int* p)
    {
        uint16_t r = 0;
        for (int k = 15; k >= 0; --k) r = uint16_t(r << 1 | bit(v, p[k]));
        return r;
    }
    static uint32_t subkey(const bool* bits, int n)
    {
        uint32_t v = 0;
        for (int b = 23; b >= 0; --b) v = v << 1 | (bits[24 * n + b] ? 1 : 0);
        return v;
    }
    int f(int input, const Tables::sbox* boxes, uint32_t key) const
    {
        int out = 0;
        for (int k = 0; k < 4; ++k) {
            int index = 0;
            for (int j = 5; j >= 0; --j) index = index << 1 | (boxes[k].inputs[j] < 0 ? 0 : bit(uint32_t(input), boxes[k].inputs[j]));
            index ^= int(key >> (6 * k)) & 63;
            int e = boxes[k].table[index];
            if (e & 1) out |= 1 << boxes[k].outputs[0];
            if (e & 2) out |= 1 << boxes[k].outputs[1];
        }
        return out;
    }
    uint16_t decrypt(uint32_t game_key, uint16_t seq, uint16_t counter, uint16_t data) const
    {
        bool k1[96] = {}, k2[96] = {};
        for (auto& p : t.fn1_game_key_scheduling)
            if (bit(game_key, p[0])) k1[p[1]] = !k1[p[1]];
        for (auto& p : t.fn2_game_key_scheduling)
            if (bit(game_key, p[0])) k2[p[1]] = !k2[p[1]];
        for (auto& p : t.fn1_sequence_key_scheduling)
            if (bit(seq, p[0])) k1[p[1]] = !k1[p[1]];
        for (int n = 0; n < 16; ++n)
            if (bit(seq, n)) k2[t.fn2_sequence_key_scheduling[n]] = !k2[t.fn2_sequence_key_scheduling[n]];
        auto network = [&](uint16_t v, const Tables::sbox (&boxes)[4][4], const bool* keys) {
            int hi = v >> 8, lo = v & 0xFF;
            for (int round = 0; round < 4; ++round) {
                if (round % 2 == 0)
                    lo = (lo ^ f(hi, boxes[round], subkey(keys, round))) & 0xFF;
                else
                    hi = (hi ^ f(lo, boxes[round], subkey(keys, round))) & 0xFF;
            }
            return uint16_t(hi << 8 | lo);
        };
        uint16_t middle = network(perm(counter, t.counter_permutation), t.fn1_sboxes, k1);
        for (int n = 0; n < 16; ++n)
            if (bit(middle, n)) k2[t.fn2_middle_result_scheduling[n]] = !k2[t.fn2_middle_result_scheduling[n]];
        return perm(network(perm(data, t.data_permutation), t.fn2_sboxes, k2), t.result_permutation);
    }
    // The raw word whose decryption is `dec` (the networks are bijective).
    uint16_t encrypt(uint32_t game_key, uint16_t seq, uint16_t counter, uint16_t dec) const
    {
        for (uint32_t raw = 0; raw < 0x10000; ++raw)
            if (decrypt(game_key, seq, counter, uint16_t(raw)) == dec) return uint16_t(raw);
        ADD_FAILURE() << "no raw word for " << dec;
        return 0;
    }
};

// Protected data: word address -> raw word, counting fetches.
struct Source {
    std::map<uint32_t, uint16_t> words;
    int fetches = 0;
    static uint16_t read(void* c, uint32_t a)
    {
        auto* s = static_cast<Source*>(c);
        ++s->fetches;
        auto it = s->words.find(a);
        return it == s->words.end() ? 0 : it->second;
    }
    // Lays out raw words so that the device's fetches starting at `at` deliver
    // `wanted`: each result takes its two low bits from its own decryption and the
    // rest from the previous one; history restarts at the indices in `restarts`.
    void place(uint32_t at, const std::vector<uint16_t>& wanted, const std::set<size_t>& restarts,
               const Reference* cipher = nullptr, uint32_t key = 0, uint16_t seq = 0)
    {
        for (size_t k = 0; k < wanted.size(); ++k) {
            uint16_t high = (k + 1 < wanted.size() && !restarts.count(k + 1)) ? wanted[k + 1] & 0xFFFC : 0;
            uint16_t dec = uint16_t(high | (wanted[k] & 3));
            uint32_t a = at + uint32_t(k);
            words[a] = cipher ? cipher->encrypt(key, seq, uint16_t(a), dec) : dec;
        }
    }
};

// 16-bit bit words, most significant bit first.
struct Bits {
    std::vector<uint16_t> words;
    int used = 0;
    void put(uint32_t v, int n)
    {
        for (int b = n - 1; b >= 0; --b) {
            if (used % 16 == 0) words.push_back(0);
            if ((v >> b) & 1) words.back() |= uint16_t(0x8000 >> (used % 16));
            ++used;
        }
    }
    void literal(uint8_t byte) { put(0, 1), put(byte, 8); }
    void run4(uint8_t byte) { put(2, 2), put(byte, 8); }
    void copy_same() { put(6, 3); }
    void copy2_next() { put(14, 4); }
    void nothing() { put(15, 4); }
};

// One code tree for every position: 0 literal, 10 literal x4, 110 copy one byte from
// the same place of the previous line, 1110 copy two from one place on, 1111 nothing.
Tables stream_tables()
{
    Tables t = neutral_tables();
    for (auto& tree : t.trees) {
        tree[0][0] = 0x80, tree[1][0] = 1;
        tree[0][1] = 0x83, tree[1][1] = 2;
        tree[0][2] = 0xC0, tree[1][2] = 3;
        tree[0][3] = 0xC9, tree[1][3] = 0xFF;
    }
    return t;
}

struct Crypt3155881Stream : ::testing::Test {
    Tables tables = stream_tables();
    Source src;
    Crypt3155881 chip{sega_m2_read_delegate{Source::read, &src}, 0x12345678, &tables};
    void start(uint32_t address)
    {
        chip.addrhi_w(0, uint16_t(address >> 16), 0xFFFF);
        chip.addrlo_w(uint16_t(address));
    }
};

}  // namespace

TEST(Crypt3155881Cipher, BlockDecryptMatchesTheReference)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        Tables t = random_tables(seed);
        Crypt3155881 chip(sega_m2_read_delegate{}, 0, &t);
        Reference ref{t};
        std::mt19937 rng(seed * 77);
        std::set<uint16_t> outputs;
        for (int k = 0; k < 3000; ++k) {
            uint32_t key = rng();
            uint16_t seq = uint16_t(rng()), counter = uint16_t(rng()), data = uint16_t(rng());
            uint16_t got = chip.block_decrypt(key, seq, counter, data);
            ASSERT_EQ(got, ref.decrypt(key, seq, counter, data)) << seed << " " << k;
            outputs.insert(got);
        }
        EXPECT_GT(outputs.size(), 2000u);  // the synthetic boxes do mix
    }
}

TEST(Crypt3155881Cipher, StreamWordsAreDecryptedWithTheAddressAsCounter)
{
    Tables t = random_tables(9);
    Reference ref{t};
    Source src;
    const uint32_t key = 0xA5A5F00D;
    const uint16_t seq = 0x1357;
    std::vector<uint16_t> wanted = {0, 0x0300, 0xBEEF, 0x1234};  // plain header, block of 4 bytes
    src.place(0x40, wanted, {0}, &ref, key, seq);
    Crypt3155881 chip(sega_m2_read_delegate{Source::read, &src}, key, &t);
    chip.addrhi_w(0, 0, 0xFFFF);
    chip.addrlo_w(0x40);
    chip.subkey_le_w(0, seq, 0xFFFF);
    EXPECT_EQ(chip.decrypt_le_r(), 0);
    EXPECT_EQ(chip.decrypt_le_r(), 0xBEEF);
    EXPECT_EQ(chip.decrypt_le_r(), 0x1234);
}

TEST_F(Crypt3155881Stream, FirstReadAfterAnAddressWriteIsADummy)
{
    src.place(0, {0, 0x0300, 0x1111, 0x2222}, {0});
    start(0);
    EXPECT_EQ(chip.decrypt_le_r(), 0);
    EXPECT_EQ(src.fetches, 0);
    EXPECT_EQ(chip.decrypt_le_r(), 0x1111);
    // A sub-key write ends the stream but is no dummy read.
    chip.subkey_le_w(0, 0, 0xFFFF);
    chip.addrhi_w(0, 0, 0xFFFF);
    EXPECT_EQ(chip.decrypt_le_r(), 0);
    chip.subkey_le_w(0, 0, 0xFFFF);
    src.fetches = 0;
    chip.decrypt_le_r();
    EXPECT_GT(src.fetches, 0);
    // The written high half is kept.
    chip.addrhi_w(0, 0x0001, 0xFFFF);
    chip.addrlo_w(0x0203);
    EXPECT_EQ(chip.current_address(), 0x10203u);
}

TEST_F(Crypt3155881Stream, PlainBlocksFetchTheirNextHeaderWithinARead)
{
    // Blocks of one line of four bytes: header (2 words), two data words, repeat.
    src.place(0, {0, 0x0300, 0xA1A2, 0xB1B2, 0, 0x0300, 0xC1C2, 0xD1D2, 0, 0x0300}, {0, 4, 8});
    start(0);
    EXPECT_EQ(chip.decrypt_le_r(), 0);
    EXPECT_EQ(chip.decrypt_le_r(), 0xA1A2);
    EXPECT_EQ(src.fetches, 3);
    EXPECT_EQ(chip.decrypt_le_r(), 0xB1B2);
    EXPECT_EQ(src.fetches, 6);  // the block's end read the next header at once
    EXPECT_EQ(chip.decrypt_le_r(), 0xC1C2);
    EXPECT_EQ(src.fetches, 7);
    EXPECT_EQ(chip.decrypt_le_r(), 0xD1D2);
    EXPECT_EQ(src.fetches, 10);
}

TEST_F(Crypt3155881Stream, CompressedLinesRunsCopiesAndTheHeaderFromTheBitWord)
{
    // Two lines of six bytes. Line 1: 11 22 then a run of four 33. Line 2: a code
    // that makes nothing, a copy of byte 0, two bytes copied from one place on, then
    // a run of four 44 clipped at the line's end.
    Bits bits;
    bits.literal(0x11);
    bits.literal(0x22);
    bits.run4(0x33);
    bits.nothing();
    bits.copy_same();
    bits.copy2_next();
    bits.run4(0x44);
    ASSERT_EQ(bits.used, 49);  // the last bit word has one bit taken: 15 left
    bits.words.back() |= 2;    // its low two bits become the next header's upper half
    std::vector<uint16_t> stream = {2, 0x0501};
    stream.insert(stream.end(), bits.words.begin(), bits.words.end());
    stream.push_back(0x0100);  // next header's lower half: one line of two bytes
    Bits next;
    next.literal(0xBE);
    next.literal(0xEF);
    stream.push_back(next.words[0]);
    stream.push_back(next.words[1]);
    src.place(0, stream, {0});
    start(0);
    EXPECT_EQ(chip.decrypt_le_r(), 0);
    std::vector<uint16_t> got;
    for (int k = 0; k < 6; ++k) got.push_back(chip.decrypt_le_r());
    // Each byte pair reads back in stream order, high byte first.
    EXPECT_EQ(got, (std::vector<uint16_t>{0x1122, 0x3333, 0x3333, 0x1133, 0x3344, 0x4444}));
    EXPECT_EQ(src.fetches, 6);  // header, then four bit words
    EXPECT_EQ(chip.bit_count(), 0);
    // The block is done: the next read takes only the lower half of the header.
    EXPECT_EQ(chip.decrypt_le_r(), 0xBEEF);
    EXPECT_EQ(src.fetches, 6 + 1 + 2);  // one header word, two bit words for 18 bits
    EXPECT_EQ(chip.header(), 0x20100u);
}

TEST_F(Crypt3155881Stream, DeviceResetKeepsTheBitCount)
{
    Bits bits;
    bits.literal(0x5A);
    bits.put(0, 7);  // 16 bits: one bit word, then the block ends
    std::vector<uint16_t> stream = {2, 0x0000};  // compressed, one line of one byte
    stream.insert(stream.end(), bits.words.begin(), bits.words.end());
    src.place(0, stream, {0});
    start(0);
    chip.decrypt_le_r();
    chip.decrypt_le_r();  // header and the line's one byte
    ASSERT_LE(chip.bit_count(), 13);
    int before = chip.bit_count();
    chip.deviceReset();
    EXPECT_EQ(chip.bit_count(), before);
    src.place(0x100, {0x0300, 0x7777}, {});
    chip.addrlo_w(0x100);
    src.fetches = 0;
    EXPECT_EQ(chip.decrypt_le_r(), 0);
    chip.decrypt_le_r();
    EXPECT_EQ(src.fetches, 2);  // one header word (its upper half from the bit word), one data word
    // After an upper-address write the count is 15 and the header takes two words.
    src.place(0x200, {0, 0x0300, 0x7777}, {0});
    chip.deviceReset();
    chip.addrhi_w(0, 0, 0xFFFF);
    chip.addrlo_w(0x200);
    src.fetches = 0;
    chip.decrypt_le_r();
    EXPECT_EQ(chip.decrypt_le_r(), 0x7777);
    EXPECT_EQ(src.fetches, 3);
}

TEST_F(Crypt3155881Stream, HostileStreamsStayInsideTheLineAndEnd)
{
    // An odd line length: reads step by two and must still start the next line.
    Bits bits;
    for (int k = 0; k < 12; ++k) bits.literal(uint8_t(k));
    std::vector<uint16_t> stream = {2, 0x0202};  // three lines of three bytes
    stream.insert(stream.end(), bits.words.begin(), bits.words.end());
    src.place(0, stream, {0});
    start(0);
    chip.decrypt_le_r();
    for (int k = 0; k < 40; ++k) chip.decrypt_le_r();
    // Trees that never reach a leaf and codes that make nothing: each line ends.
    Tables broken = neutral_tables();
    for (auto& tree : broken.trees)
        for (auto& branch : tree)
            for (uint8_t& e : branch) e = 0;
    for (const Tables* t : {static_cast<const Tables*>(&broken), &crypt3155881_builtin_tables()}) {
        Source zeros;
        zeros.place(0, {2, 0xFF00 | 0x00}, {0});  // lines of 256 bytes
        Crypt3155881 c(sega_m2_read_delegate{Source::read, &zeros}, 0, t);
        c.addrhi_w(0, 0, 0xFFFF);
        c.addrlo_w(0);
        c.decrypt_le_r();
        for (int k = 0; k < 300; ++k) EXPECT_EQ(c.decrypt_le_r(), 0);
    }
}

TEST(Crypt3155881Flat, BuiltInTablesPassWordsThroughWithTheirPairing)
{
    EXPECT_FALSE(crypt3155881_builtin_tables().supplied);
    Source src;
    src.place(0x10, {0, 0x0300, 0x4321, 0x8765}, {0});
    Crypt3155881* chip = m2_5881_create(&src, Source::read, 0x1234);
    m2_5881_reset(chip);
    m2_5881_addrhi_w(chip, 0);
    m2_5881_addrlo_w(chip, 0x10);
    m2_5881_subkey_w(chip, 0x55);
    EXPECT_EQ(m2_5881_decrypt_r(chip), 0);
    EXPECT_EQ(m2_5881_decrypt_r(chip), 0x4321);
    EXPECT_EQ(m2_5881_decrypt_r(chip), 0x8765);
    m2_5881_destroy(chip);
    m2_5881_destroy(nullptr);
}
