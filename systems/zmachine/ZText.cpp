// Z-encoded text, abbreviations, ZSCII and Unicode, the dictionary and tokenise.
#include "systems/zmachine/ZMachine.hpp"

#include <algorithm>

namespace vantile::zmachine {

namespace {
// Turns packed story text into characters and typed words into dictionary entries. Decoding
// unpacks each 16-bit word into three 5-bit letters, runs them through the three alphabets to
// ZSCII, and string() maps that to Unicode; an abbreviation goes back through the same decoder
// once. In the other direction tokenise() cuts a line into words, encode() packs each one, and
// lookUp() compares it with the dictionary. Both directions depend on the alphabets and the
// Unicode table, so the two set-up methods have to run first.
const char* const a0 = "abcdefghijklmnopqrstuvwxyz";
const char* const a1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// 25 characters for slots 1 to 25. The later row below has 24, since a line break takes slot 1.
const char* const a2v1 = "0123456789.,!?_#'\"/\\<-:()";
const char* const a2 = "0123456789.,!?_#'\"/\\-:()";

// Entry k belongs to ZSCII code 155 + k, so these 69 cover 155 to 223.
const uint32_t defaultUnicode[69] = {
    0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF, 0xBB, 0xAB, 0xEB, 0xEF, 0xFF, 0xCB, 0xCF, 0xE1, 0xE9, 0xED, 0xF3,
    0xFA, 0xFD, 0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDD, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9, 0xC0, 0xC8, 0xCC, 0xD2, 0xD9,
    0xE2, 0xEA, 0xEE, 0xF4, 0xFB, 0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xE5, 0xC5, 0xF8, 0xD8, 0xE3, 0xF1, 0xF5, 0xC3,
    0xD1, 0xD5, 0xE6, 0xC6, 0xE7, 0xC7, 0xFE, 0xF0, 0xDE, 0xD0, 0xA3, 0x153, 0x152, 0xA1, 0xBF};

// False for surrogates and values past the Unicode range, which string() shows as a question mark.
bool validScalar(uint32_t u) { return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF); }
}  // namespace

void ZMachine::setUpAlphabets() {
    for (int i = 0; i < 26; ++i) {
        alphabets[0][static_cast<size_t>(i)] = static_cast<unsigned char>(a0[i]);
        alphabets[1][static_cast<size_t>(i)] = static_cast<unsigned char>(a1[i]);
    }
    if (version == 1) {
        // Only a placeholder: letter 6 in this alphabet starts a two-letter escape, so
        // decodeZChars() does not look this slot up.
        alphabets[2][0] = 0;
        for (int i = 0; i < 25; ++i) alphabets[2][static_cast<size_t>(i + 1)] = static_cast<unsigned char>(a2v1[i]);
    } else {
        alphabets[2][0] = 0;
        alphabets[2][1] = 13;
        for (int i = 0; i < 24; ++i) alphabets[2][static_cast<size_t>(i + 2)] = static_cast<unsigned char>(a2[i]);
    }
    if (version >= 5) {
        const int64_t table = readWord(0x34);
        if (table != 0) {
            for (int i = 0; i < 26; ++i) {
                alphabets[0][static_cast<size_t>(i)] = readByte(table + i);
                alphabets[1][static_cast<size_t>(i)] = readByte(table + 26 + i);
            }
            // Starts at 2 so that a story's own table cannot replace the escape and the line
            // break. The three rows lie 26 bytes apart.
            for (int i = 2; i < 26; ++i) alphabets[2][static_cast<size_t>(i)] = readByte(table + 52 + i);
        }
    }
}

void ZMachine::setUpUnicodeTable() {
    unicodeTable.assign(std::begin(defaultUnicode), std::end(defaultUnicode));
    if (version < 5) return;
    const int64_t extension = readWord(0x36);
    // The address wanted is word 3 of the extension table, so the table must say it has at least
    // three words after its length.
    if (extension == 0 || readWord(extension) < 3) return;
    const int64_t address = readWord(extension + 6);
    if (address == 0) return;
    // The story's table replaces the default one completely. If its address is outside memory the
    // table stays empty, and codes from 155 to 251 print as question marks.
    unicodeTable.clear();
    if (!inMemory(address)) return;
    const int n = readByte(address);
    for (int k = 0; k < n; ++k) unicodeTable.push_back(readWord(address + 1 + 2 * k));
}

// Appends the text at address to out. If end is given, it receives the address after the last word
// read, or address itself when no full word is there.
void ZMachine::decodeInto(int64_t address, bool abbreviationsAllowed, std::vector<uint16_t>& out, int64_t* end) const {
    if (!inMemory(address + 1)) {
        if (end) *end = address;
        return;
    }
    // The words up to the one with the end bit (or past 30,000 letters), counted first
    // so the letters are unpacked straight into room made for them once.
    size_t words = 0;
    int64_t a = address;
    while (inMemory(a + 1)) {
        const uint16_t word = readWord(a);
        a += 2;
        ++words;
        if (word & 0x8000) break;
        // Bounds a string with no end bit: reading stops after 10,001 words.
        if (words * 3 > 30000) break;
    }
    std::vector<uint8_t> zchars(words * 3);
    uint8_t* to = zchars.data();
    for (size_t k = 0; k < words; ++k, to += 3) {
        const uint16_t word = readWord(address + 2 * static_cast<int64_t>(k));
        // The top bit is not part of any letter. 0x94A5 has it set and unpacks to 5, 5, 5, the
        // padding encode() writes.
        to[0] = static_cast<uint8_t>((word >> 10) & 31);
        to[1] = static_cast<uint8_t>((word >> 5) & 31);
        to[2] = static_cast<uint8_t>(word & 31);
    }
    if (end) *end = a;
    auto codes = decodeZChars(zchars, abbreviationsAllowed);
    // The common case takes over the decoded vector without copying it.
    if (out.empty())
        out = std::move(codes);
    else
        out.insert(out.end(), codes.begin(), codes.end());
}

ZMachine::Decoded ZMachine::decode(int64_t address, bool abbreviationsAllowed) const {
    Decoded d;
    d.end = address;
    decodeInto(address, abbreviationsAllowed, d.text, &d.end);
    return d;
}

std::vector<uint16_t> ZMachine::decodeZChars(const std::vector<uint8_t>& z, bool abbreviationsAllowed) const {
    std::vector<uint16_t> out;
    // locked is the alphabet to return to; current applies to the next letter and falls back to
    // locked once a character has been produced.
    int locked = 0, current = 0;
    const size_t n = z.size();
    out.reserve(std::min(n, maxDecodedCharacters));  // abbreviations aside, at most one code per letter
    for (size_t i = 0; i < n; ++i) {
        if (out.size() >= maxDecodedCharacters) break;
        const int c = z[i];
        if (c == 0) {
            out.push_back(32);
            current = locked;
        } else if (c == 1 && version == 1) {
            out.push_back(13);
        } else if ((c == 1 && version == 2) || (c <= 3 && version >= 3)) {
            // The letter after this one is part of the abbreviation number; a string that ends
            // between them is cut here.
            if (i + 1 >= n) break;
            const int x = z[++i];
            current = locked;
            // When abbreviations are not allowed the second letter is still consumed but nothing
            // is added.
            if (abbreviationsAllowed) {
                // Letters 2 and 5 give number 32 * 1 + 5 = 37, an entry 74 bytes into the table.
                // The entry holds half the address of the text.
                const int64_t entry = abbreviations + 2 * (32 * (c - 1) + x);
                const int64_t stringAt = 2 * static_cast<int64_t>(readWord(entry));
                std::vector<uint16_t> expansion;
                // Passing false limits expansion to one level, so an abbreviation that refers to
                // itself cannot recurse without end.
                decodeInto(stringAt, false, expansion, nullptr);
                out.insert(out.end(), expansion.begin(), expansion.end());
            }
        } else if (c <= 3) {  // versions 1 and 2: single shift
            // Shifts count from the locked alphabet: with 0 locked, letter 3 selects 2; with 1
            // locked it selects 0.
            current = (locked + (c == 2 ? 1 : 2)) % 3;
        } else if (c <= 5 && version <= 2) {
            locked = (locked + (c == 4 ? 1 : 2)) % 3;
            current = locked;
        } else if (c <= 5) {
            current = c == 4 ? 1 : 2;
        } else if (c == 6 && current == 2) {
            if (i + 2 >= n) break;
            const int h = z[i + 1], l = z[i + 2];
            i += 2;
            // Two 5-bit halves make a 10-bit ZSCII code: after the escape, 2 and 0 give 64.
            out.push_back(static_cast<uint16_t>(32 * h + l));
            current = locked;
        } else {
            out.push_back(static_cast<uint16_t>(alphabets[static_cast<size_t>(current)][static_cast<size_t>(c - 6)]));
            current = locked;
        }
    }
    // The limit is tested before each letter, so one abbreviation can run past it.
    if (out.size() > maxDecodedCharacters) out.resize(maxDecodedCharacters);
    return out;
}

std::u32string ZMachine::string(const std::vector<uint16_t>& zscii) const {
    // At most one character per code: written in place, then cut to what was written.
    std::u32string s(zscii.size(), U'\0');
    char32_t* to = s.data();
    for (uint16_t c : zscii) {
        if (c == 9 || c == 11) {
            *to++ = U' ';
        } else if (c == 10 || c == 13) {
            *to++ = U'\n';
        } else if (c >= 32 && c <= 126) {
            *to++ = static_cast<char32_t>(c);
        } else if (c >= 155 && c <= 251) {
            // Codes with no case here, 0 among them, produce no character, which is why the string
            // is cut to length at the end.
            const size_t index = c - 155u;
            if (index < unicodeTable.size() && validScalar(unicodeTable[index]))
                *to++ = static_cast<char32_t>(unicodeTable[index]);
            else
                *to++ = U'?';
        }
    }
    s.resize(static_cast<size_t>(to - s.data()));
    return s;
}

// The reverse of string() for one character; empty when neither the plain range nor the Unicode
// table has it.
std::optional<int> ZMachine::zscii(uint32_t unicode) const {
    if (unicode == 10 || unicode == 13) return 13;
    if (unicode >= 32 && unicode <= 126) return static_cast<int>(unicode);
    for (size_t i = 0; i < unicodeTable.size(); ++i)
        if (unicodeTable[i] == unicode) return static_cast<int>(155 + i);
    return std::nullopt;
}

std::vector<uint16_t> ZMachine::encode(const std::vector<uint8_t>& word) const {
    // Six letters fill two words and nine fill three. Longer input is cut, so words that agree
    // that far get the same encoding.
    const size_t limit = version <= 3 ? 6 : 9;
    const int shiftA1 = version <= 2 ? 2 : 4, shiftA2 = version <= 2 ? 3 : 5;
    // Leaves out the slots for the escape and, after version 1, the line break, so a match there
    // is not used as a letter.
    const int firstA2 = version == 1 ? 1 : 2;
    std::vector<uint8_t> z;
    auto find = [&](int alphabet, int code) {
        for (int i = 0; i < 26; ++i)
            if (alphabets[static_cast<size_t>(alphabet)][static_cast<size_t>(i)] == code) return i;
        return -1;
    };
    for (uint8_t code : word) {
        if (z.size() >= limit) break;
        if (code == 32) {
            z.push_back(0);
            continue;
        }
        int i = find(0, code);
        if (i >= 0) {
            z.push_back(static_cast<uint8_t>(i + 6));
            continue;
        }
        i = find(1, code);
        if (i >= 0) {
            z.push_back(static_cast<uint8_t>(shiftA1));
            z.push_back(static_cast<uint8_t>(i + 6));
            continue;
        }
        i = find(2, code);
        if (i >= firstA2) {
            z.push_back(static_cast<uint8_t>(shiftA2));
            z.push_back(static_cast<uint8_t>(i + 6));
            continue;
        }
        // A code in no alphabet is spelled out as an escape: 64 becomes the shift, 6, 2 and 0.
        z.push_back(static_cast<uint8_t>(shiftA2));
        z.push_back(6);
        z.push_back(static_cast<uint8_t>((code >> 5) & 31));
        z.push_back(static_cast<uint8_t>(code & 31));
    }
    // Pads a short word with 5 and also trims the extra letters a shift or escape can add past the
    // limit. In version 3 "cat" becomes 8, 6, 25, 5, 5, 5, that is 0x20D9 and 0x94A5.
    z.resize(limit, 5);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < limit; i += 3)
        words.push_back(static_cast<uint16_t>(z[i] << 10 | z[i + 1] << 5 | z[i + 2]));
    // The end bit is part of what lookUp() compares.
    words.back() |= 0x8000;
    return words;
}

DictionaryInfo ZMachine::dictionaryInfo(int64_t address) const {
    DictionaryInfo info;
    const int n = readByte(address);
    for (int i = 0; i < n; ++i) info.separators.insert(readByte(address + 1 + i));
    info.entryLength = readByte(address + 1 + n);
    // A negative count marks an unsorted dictionary; its size is the absolute value.
    const int16_t v = static_cast<int16_t>(readWord(address + 2 + n));
    info.count = v < 0 ? -static_cast<int64_t>(v) : v;
    info.sorted = v > 0;
    // Four bytes besides the separators: their count, the entry length and the two-byte word
    // count. With 3 separators the entries start at address + 7.
    info.entries = address + n + 4;
    return info;
}

// Returns the address of the matching entry, or 0 for none.
int64_t ZMachine::lookUp(const std::vector<uint16_t>& encoded, const DictionaryInfo& info) const {
    auto compare = [&](int64_t entry) {
        ++dictionaryComparisons;
        for (size_t k = 0; k < encoded.size(); ++k) {
            const uint16_t w = readWord(entry + 2 * static_cast<int64_t>(k));
            // The first differing word decides, compared unsigned. Only the encoded text at the
            // start of an entry is read, not the data after it.
            if (w != encoded[k]) return w > encoded[k] ? 1 : -1;
        }
        return 0;
    };
    if (info.count == 0) return 0;
    // Without an order to rely on, the entries are tried one by one.
    if (!info.sorted) {
        for (int64_t i = 0; i < info.count; ++i) {
            const int64_t entry = info.entries + i * info.entryLength;
            if (compare(entry) == 0) return entry;
        }
        return 0;
    }
    int64_t low = 0, high = info.count - 1;
    while (low <= high) {
        // Needs entries in ascending order. Among 7 entries number 3 is tried first, then 1 or 5.
        const int64_t middle = (low + high) / 2;
        const int64_t entry = info.entries + middle * info.entryLength;
        const int r = compare(entry);
        if (r == 0) return entry;
        if (r > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return 0;
}

void ZMachine::tokenise(int64_t text, int64_t parse, int64_t dictionaryAddress, bool keepUnknown) {
    const DictionaryInfo info = dictionaryInfo(dictionaryAddress == 0 ? dictionary : dictionaryAddress);
    std::vector<uint8_t> chars;
    int64_t first;
    if (version <= 4) {
        // The offset of the first letter in the text buffer, added below to turn an index in chars
        // into a position there.
        first = 1;
        for (int64_t a = text + 1; inMemory(a) && chars.size() < 255; ++a) {
            const uint8_t c = readByte(a);
            if (c == 0) break;
            chars.push_back(c);
        }
    } else {
        first = 2;
        const int n = readByte(text + 1);
        for (int i = 0; i < n; ++i) chars.push_back(readByte(text + 2 + i));
    }
    struct Word {
        size_t start, length;
    };
    std::vector<Word> words;
    size_t i = 0;
    while (i < chars.size()) {
        const uint8_t c = chars[i];
        if (c == 32) {
            ++i;
        } else if (info.separators.count(c)) {
            // A separator is a word by itself even without spaces: "take lamp,sword" gives four
            // words, the comma among them.
            words.push_back({i, 1});
            ++i;
        } else {
            const size_t start = i;
            while (i < chars.size() && chars[i] != 32 && !info.separators.count(chars[i])) ++i;
            words.push_back({start, i - start});
        }
    }
    // The first byte of the parse buffer says how many words it has room for; further words are
    // dropped.
    const size_t count = std::min<size_t>(readByte(parse), words.size());
    writeByte(parse + 1, static_cast<uint8_t>(count));
    for (size_t k = 0; k < count; ++k) {
        const Word& w = words[k];
        std::vector<uint8_t> word(chars.begin() + static_cast<std::ptrdiff_t>(w.start),
                                  chars.begin() + static_cast<std::ptrdiff_t>(w.start + w.length));
        const int64_t entry = lookUp(encode(word), info);
        // The slot is skipped but still counted, so what was there before stays and later words
        // keep their places.
        if (entry == 0 && keepUnknown) continue;
        const int64_t at = parse + 2 + 4 * static_cast<int64_t>(k);
        writeWord(at, static_cast<uint16_t>(entry));
        writeByte(at + 2, static_cast<uint8_t>(w.length >= 256 ? 255 : w.length));
        // A word at index 5 is recorded as position 6 up to version 4 and as 7 later.
        writeByte(at + 3, static_cast<uint8_t>(static_cast<int64_t>(w.start) + first));
    }
}

}  // namespace vantile::zmachine
