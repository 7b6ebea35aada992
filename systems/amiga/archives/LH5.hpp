#pragma once
// The static-Huffman LZ77 decoder of LHA's -lh5-, -lh6- and -lh7- methods (they differ
// only in the window, hence the position alphabet). Used by the archive reader; the
// output array is also the dictionary.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::amiga {

class LH5 {
public:
    // dictionaryBits 13/15/16, positionBits 4/5/5 for -lh5-/-lh6-/-lh7-.
    LH5(const uint8_t* input, size_t size, int dictionaryBits, int positionBits);
    // Exactly originalSize bytes, or LHAError::damaged(name) (or "a code table").
    std::vector<uint8_t> decode(size_t originalSize, const std::string& name);

private:
    static constexpr int nc = 510;   // literal-and-length symbols
    static constexpr int nt = 19;    // code-length symbols
    static constexpr int nodes = 1020;

    void fill(int k) {
        while (count_ < k) {
            uint8_t b = inputAt_ < size_ ? input_[inputAt_] : 0;
            ++inputAt_;
            buffer_ = ((buffer_ & 0xFF'FFFF'FFFFull) << 8) | b;
            count_ += 8;
        }
    }
    unsigned getbits(int k) {
        if (k == 0) return 0;
        fill(k);
        unsigned v = unsigned(buffer_ >> (count_ - k)) & ((1u << k) - 1);
        count_ -= k;
        return v;
    }
    unsigned window() {
        fill(16);
        return unsigned(buffer_ >> (count_ - 16)) & 0xFFFF;
    }
    void skip(int k) { count_ -= k; }

    int decodeC(const std::string& name);
    int decodeP(const std::string& name);
    void readPtLen(int nn, int nbit, int special);
    void readCLen();
    void makeTable(int nchar, const uint8_t* bitlen, int tablebits, uint16_t* table);

    const uint8_t* input_;
    size_t size_;
    size_t inputAt_ = 0;
    uint64_t buffer_ = 0;
    int count_ = 0;
    int positionBits_;
    int np_;
    std::array<uint8_t, nc> cLen_{};
    std::array<uint8_t, nt> ptLen_{};
    std::array<uint16_t, 4096> cTable_{};
    std::array<uint16_t, 256> ptTable_{};
    std::array<uint16_t, nodes> left_{}, right_{};
    int64_t blockSize_ = 0;
};

}  // namespace vantile::amiga
