/*
 * Unpacks Huffman-coded blocks into single bytes and copies of earlier output. `decode` asks
 * `decodeC` for a byte or a copy length and, for a copy, `decodeP` for the distance. When a block
 * is used up, `decodeC` reads the next block's codes, and their order is fixed: a first small code
 * goes into the `pt` tables, `readCLen` uses it to read the main code, and the position code then
 * overwrites it. `makeTable` builds the lookup tables for all three, with `left_` and `right_`
 * holding the branches of long codes.
 */
#include "systems/amiga/archives/LH5.hpp"

#include "systems/amiga/archives/LHA.hpp"

#include <algorithm>

namespace vantile::amiga {

namespace {
const char* codeTable = "a code table";
}

// A 13-bit dictionary needs the 14 position symbols 0 to 13, the last of which reaches distances
// up to 8191.
LH5::LH5(const uint8_t* input, size_t size, int dictionaryBits, int positionBits)
    : input_(input), size_(size), positionBits_(positionBits), np_(dictionaryBits + 1) {}

std::vector<uint8_t> LH5::decode(size_t originalSize, const std::string& name) {
    std::vector<uint8_t> out(originalSize);
    uint8_t* o = out.data();
    size_t pos = 0;
    while (pos < originalSize) {
        int c = decodeC(name);
        if (c <= 255) {
            o[pos++] = static_cast<uint8_t>(c);
        } else {
            // `p` is the distance less one, so 0 repeats the byte just written. The check below
            // refuses a copy from before the start of the output.
            size_t p = static_cast<size_t>(decodeP(name));
            if (pos < p + 1) throw LHAError::damaged(name);
            // Symbol 256 means 3 bytes, 257 means 4 and so on; the minimum cuts a last copy that
            // would run past the output.
            size_t n = std::min<size_t>(size_t(c - 253), originalSize - pos);
            const uint8_t* from = o + pos - p - 1;
            // byte by byte: an overlapping copy repeats its pattern
            for (size_t i = 0; i < n; ++i) o[pos + i] = from[i];
            pos += n;
        }
        // Ends the decoding of a cut-off input, with 8 bytes of leeway past its end.
        if (inputAt_ > size_ + 8) throw LHAError::damaged(name);
    }
    return out;
}

int LH5::decodeC(const std::string& name) {
    if (blockSize_ == 0) {
        blockSize_ = getbits(16);
        readPtLen(nt, 5, 3);
        readCLen();
        readPtLen(np_, positionBits_, -1);
    }
    --blockSize_;
    unsigned w = window();
    // The top 12 bits of the window find short codes at once. A value of `nc` or more is a tree
    // node, and the walk goes on with the bit after those 12, which is bit 3.
    unsigned j = cTable_[w >> 4];
    if (j >= unsigned(nc)) {
        unsigned mask = 1u << 3;
        do {
            j = (w & mask) ? right_[j] : left_[j];
            mask >>= 1;
        } while (j >= unsigned(nc) && mask);
        if (j >= unsigned(nc)) throw LHAError::damaged(name);
    }
    // The window was just looked at; the input moves on by the symbol's own code length.
    skip(cLen_[j]);
    return int(j);
}

int LH5::decodeP(const std::string& name) {
    unsigned w = window();
    unsigned j = ptTable_[w >> 8];
    if (j >= unsigned(np_)) {
        unsigned mask = 0x80;
        do {
            j = (w & mask) ? right_[j] : left_[j];
            mask >>= 1;
        } while (j >= unsigned(np_) && mask);
        if (j >= unsigned(np_)) throw LHAError::damaged(name);
    }
    skip(ptLen_[j]);
    if (j == 0) return 0;
    // The symbol gives the number of bits: 1 means distance 1 with no more bits, and 4 means 8
    // plus three bits, so 8 to 15.
    return int((1u << (j - 1)) + getbits(int(j) - 1));
}

void LH5::readPtLen(int nn, int nbit, int special) {
    int n = int(getbits(nbit));
    if (n == 0) {
        unsigned c = getbits(nbit);
        // the one symbol every code stands for must belong to the alphabet
        if (c >= unsigned(nn)) throw LHAError::damaged(codeTable);
        // Lengths of zero make the single symbol cost no input bits.
        std::fill(ptLen_.begin(), ptLen_.begin() + nn, 0);
        ptTable_.fill(static_cast<uint16_t>(c));
        return;
    }
    int i = 0;
    int limit = std::min(n, nn);
    while (i < limit) {
        unsigned w = window();
        int c = int(w >> 13);
        // Lengths up to 6 take three bits. From 7 on, each further 1 bit adds one and a 0 ends it:
        // 111110 is 9 and takes 9 - 3 = 6 bits.
        if (c == 7) {
            for (unsigned mask = 0x1000; mask && (w & mask); mask >>= 1) ++c;
        }
        if (c > 16) throw LHAError::damaged(codeTable);
        skip(c < 7 ? 3 : c - 3);
        ptLen_[size_t(i++)] = static_cast<uint8_t>(c);
        // After the third length of the first code, two bits tell how many zero lengths follow.
        // The position code passes -1, which `i` never equals.
        if (i == special) {
            int z = int(getbits(2));
            while (z-- > 0 && i < nn) ptLen_[size_t(i++)] = 0;
        }
    }
    while (i < nn) ptLen_[size_t(i++)] = 0;
    makeTable(nn, ptLen_.data(), 8, ptTable_.data());
}

void LH5::readCLen() {
    int n = int(getbits(9));
    if (n == 0) {
        unsigned c = getbits(9);
        if (c >= unsigned(nc)) throw LHAError::damaged(codeTable);
        cLen_.fill(0);
        cTable_.fill(static_cast<uint16_t>(c));
        return;
    }
    int i = 0;
    int limit = std::min(n, nc);
    while (i < limit) {
        unsigned w = window();
        unsigned c = ptTable_[w >> 8];
        if (c >= unsigned(nt)) {
            unsigned mask = 0x80;
            do {
                c = (w & mask) ? right_[c] : left_[c];
                mask >>= 1;
            } while (c >= unsigned(nt) && mask);
            if (c >= unsigned(nt)) throw LHAError::damaged(codeTable);
        }
        skip(ptLen_[c]);
        if (c > 2) {
            cLen_[size_t(i++)] = static_cast<uint8_t>(c - 2);
        } else {
            // Symbols 0 to 2 stand for runs of unused symbols: 0 for one, 1 for 3 to 18, 2 for 20
            // to 531. Larger symbols are a length plus two.
            int run = c == 0 ? 1 : c == 1 ? int(getbits(4)) + 3 : int(getbits(9)) + 20;
            while (run-- > 0 && i < nc) cLen_[size_t(i++)] = 0;
        }
    }
    while (i < nc) cLen_[size_t(i++)] = 0;
    makeTable(nc, cLen_.data(), 12, cTable_.data());
}

// Gives consecutive codes to symbols of equal length, in alphabet order. Codes of up to
// `tablebits` bits fill every table entry they begin; longer ones continue in a tree hung from
// their entry.
void LH5::makeTable(int nchar, const uint8_t* bitlen, int tablebits, uint16_t* table) {
    uint32_t count[17] = {}, start[18] = {}, weight[17] = {};
    for (int ch = 0; ch < nchar; ++ch) {
        if (bitlen[ch] > 16) throw LHAError::damaged(codeTable);
        ++count[bitlen[ch]];
    }
    for (int len = 1; len <= 16; ++len) start[len + 1] = start[len] + (count[len] << (16 - len));
    // A complete code fills the 16-bit range exactly: lengths 1, 2, 2 give 32768 + 2 * 16384 =
    // 65536. Zero means no symbol has a code.
    if (start[17] != 65536 && start[17] != 0) throw LHAError::damaged(codeTable);
    int jut = 16 - tablebits;
    for (int len = 1; len <= tablebits; ++len) {
        // Starts of short codes become table indices. In an 8-bit table a code of length 1 fills
        // 128 entries.
        start[len] >>= jut;
        weight[len] = 1u << (tablebits - len);
    }
    for (int len = tablebits + 1; len <= 16; ++len) weight[len] = 1u << (16 - len);
    uint32_t tableSize = 1u << tablebits;
    uint32_t i = start[tablebits + 1] >> jut;
    if (i != 0)
        for (; i < tableSize; ++i) table[i] = 0;
    // Nodes are numbered from the alphabet's size up, so a lookup can tell a node from a symbol by
    // its value.
    int avail = nchar;
    uint32_t mask = 1u << (15 - tablebits);
    for (int ch = 0; ch < nchar; ++ch) {
        int len = bitlen[ch];
        if (len == 0) continue;
        uint32_t next = start[len] + weight[len];
        if (len <= tablebits) {
            if (next > tableSize) throw LHAError::damaged(codeTable);
            for (uint32_t k = start[len]; k < next; ++k) table[k] = static_cast<uint16_t>(ch);
        } else {
            if (next > 65536) throw LHAError::damaged(codeTable);
            uint32_t k = start[len];
            uint16_t* slot = &table[k >> jut];
            for (int steps = len - tablebits; steps > 0; --steps) {
                // Zero marks a branch not yet made; a new node starts with both of its sides so
                // marked.
                if (*slot == 0) {
                    if (avail >= nodes) throw LHAError::damaged(codeTable);
                    left_[size_t(avail)] = right_[size_t(avail)] = 0;
                    *slot = static_cast<uint16_t>(avail++);
                }
                unsigned node = *slot;
                // A value below `nchar` here is a symbol, which would mean that a shorter code
                // begins this one.
                if (node < unsigned(nchar) || node >= unsigned(nodes)) throw LHAError::damaged(codeTable);
                slot = (k & mask) ? &right_[node] : &left_[node];
                k <<= 1;
            }
            *slot = static_cast<uint16_t>(ch);
        }
        start[len] = next;
    }
}

}  // namespace vantile::amiga
