/*
 * Works out how to start a BBC Micro disc and which keys to press for it. The plan reads the
 * disc's catalogue, prefers the disc's own boot file, and otherwise picks one program by comparing
 * file names with the words of the title, giving a CHAIN or *RUN command. A separate step turns
 * such a text into key matrix positions with a shift flag. Nothing is kept between calls.
 */
#include "systems/bbcmicro/BBCStart.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <set>

namespace vantile::bbc::BBCStart {

namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The title's words: upper case, split at anything that is not a letter or digit.
std::set<std::string> titleWords(const std::string& title) {
    static const std::set<std::string> ignored{"THE", "A", "AN", "OF", "AND", "IN", "ON", "TO", "S"};
    std::set<std::string> words;
    std::string word;
    const auto* s = reinterpret_cast<const uint8_t*>(title.data());
    int32_t length = static_cast<int32_t>(std::min<size_t>(title.size(), 1 << 20));
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves i past the whole character and gives a negative c for malformed UTF-8,
        // which then ends a word like any separator.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && (u_isalpha(c) || u_isdigit(c))) {
            c = u_toupper(c);
            char buffer[4];
            int32_t n = 0;
            UBool error = false;
            U8_APPEND(reinterpret_cast<uint8_t*>(buffer), n, 4, c, error);
            if (!error) word.append(buffer, static_cast<size_t>(n));
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    // A title that ends in a letter or digit still has its last word pending here.
    if (!word.empty()) words.insert(word);
    for (const auto& w : ignored) words.erase(w);
    return words;
}

// Directory $ is left out: $.GAME gives GAME, while D.GAME keeps its prefix.
std::string path(const File& f) { return f.dir == '$' ? f.name : std::string(1, f.dir) + "." + f.name; }

// A name must equal a whole title word, so one with punctuation in it never matches. The longest
// name wins and the earlier file wins a tie; null means no match. The result points into the
// caller's files.
const File* bestMatch(const std::vector<const File*>& files, const std::set<std::string>& words) {
    const File* best = nullptr;
    for (const File* f : files)
        if (words.count(upper(f->name)) && (!best || f->name.size() > best->name.size())) best = f;
    return best;
}

}  // namespace

// A missing or too short first side leaves the buffer zeroed, giving option 0 and no files.
// bootOption may be null; it receives the whole byte, so the caller must mask it.
std::vector<File> catalogue(const BBCDisc& disc, int* bootOption) {
    std::array<uint8_t, 512> cat{};
    const auto& side = disc.data[0];
    if (disc.sides >= 1 && disc.tracks >= 1 && side.size() >= 512) std::copy_n(side.begin(), 512, cat.begin());
    if (bootOption) *bootOption = cat[0x106];
    std::vector<File> files;
    // The byte counts in steps of eight, one entry's size: 0x18 means 3 files.
    int count = cat[0x105] / 8;  // at most 31 entries fit the two sectors
    for (int i = 0; i < count && i < 31; ++i) {
        File f;
        std::string name;
        // Bit 7 is not part of the character and is masked off, here and in the directory letter.
        for (int k = 0; k < 7; ++k) name.push_back(static_cast<char>(cat[static_cast<size_t>(8 + 8 * i + k)] & 0x7F));
        size_t first = name.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        name = name.substr(first, name.find_last_not_of(' ') - first + 1);
        f.name = name;
        f.dir = static_cast<char>(cat[static_cast<size_t>(15 + 8 * i)] & 0x7F);
        auto at = [&](int offset) { return static_cast<int>(cat[static_cast<size_t>(0x108 + 8 * i + offset)]); };
        int e = at(6);
        // Byte 6 holds bits 16 and 17 of both values: 0xC0 with exec bytes 0x23, 0x80 gives
        // 0x38023, and bits 4 and 5 extend the length likewise.
        f.exec = at(2) + 256 * at(3) + 65536 * (e >> 6);
        f.length = at(4) + 256 * at(5) + 65536 * ((e >> 4) & 3);
        files.push_back(f);
    }
    return files;
}

Plan plan(const BBCDisc& disc, const std::string& title) {
    int option = 0;
    auto files = catalogue(disc, &option);
    for (const File& f : files) {
        if (f.dir == '$' && upper(f.name) == "!BOOT") {
            // A !BOOT file counts only with a non-zero option in bits 4 and 5; with option 0 the
            // search below chooses a program instead.
            if (option & 0x30) return {true, std::nullopt};
            break;
        }
    }
    auto words = titleWords(title);
    std::vector<const File*> basic, code;
    for (const File& f : files) {
        // The upper two address bits are dropped so that 0x38023 and 0x8023 both count as BASIC.
        int exec = f.exec & 0xFFFF;
        if (exec == 0x8023 || exec == 0x801F || exec == 0x802B) basic.push_back(&f);
    }
    if (!basic.empty()) {
        const File* pick = bestMatch(basic, words);
        if (!pick) pick = basic.front();
        return {false, "CHAIN\"" + path(*pick) + "\""};
    }
    // Without BASIC programs, the candidates are files whose 16-bit execution address lies below
    // 0x8000, in any directory.
    for (const File& f : files)
        if (!(f.exec & 0x8000) && upper(f.name) != "!BOOT") code.push_back(&f);
    if (code.empty()) return {};
    const File* pick = bestMatch(code, words);
    // With no title match the shortest candidate is taken, the first one on equal lengths.
    if (!pick)
        for (const File* f : code)
            if (!pick || f->length < pick->length) pick = f;
    return {false, "*RUN " + path(*pick)};
}

// One character without a key makes the whole result nullopt, never a partial list; empty text
// gives an empty list. Lower case letters use the same unshifted keys as capitals.
std::optional<std::vector<Stroke>> keys(const std::string& text) {
    struct Key { char c; int column, row; };
    static constexpr Key plain[] = {
        {'Q', 0, 1}, {'W', 1, 2}, {'E', 2, 2}, {'R', 3, 3}, {'T', 3, 2}, {'Y', 4, 4}, {'U', 5, 3}, {'I', 5, 2},
        {'O', 6, 3}, {'P', 7, 3}, {'A', 1, 4}, {'S', 1, 5}, {'D', 2, 3}, {'F', 3, 4}, {'G', 3, 5}, {'H', 4, 5},
        {'J', 5, 4}, {'K', 6, 4}, {'L', 6, 5}, {'Z', 1, 6}, {'X', 2, 4}, {'C', 2, 5}, {'V', 3, 6}, {'B', 4, 6},
        {'N', 5, 5}, {'M', 5, 6}, {'1', 0, 3}, {'2', 1, 3}, {'3', 1, 1}, {'4', 2, 1}, {'5', 3, 1}, {'6', 4, 3},
        {'7', 4, 2}, {'8', 5, 1}, {'9', 6, 2}, {'0', 7, 2}, {' ', 2, 6}, {'\r', 9, 4}, {'-', 7, 1}, {':', 8, 4},
        {';', 7, 5}, {',', 6, 6}, {'.', 7, 6}, {'/', 8, 6}, {'@', 7, 4}, {'[', 8, 3}, {']', 8, 5}, {'^', 8, 1},
        {'_', 8, 2}};
    // Each entry repeats the position of a plain key: the double quote is 2 with shift, at column
    // 1, row 3.
    static constexpr Key shifted[] = {{'!', 0, 3}, {'"', 1, 3}, {'#', 1, 1}, {'$', 2, 1}, {'%', 3, 1},
                                      {'&', 4, 3}, {'\'', 4, 2}, {'(', 5, 1}, {')', 6, 2}, {'*', 8, 4},
                                      {'+', 7, 5}, {'<', 6, 6}, {'>', 7, 6}, {'?', 8, 6}, {'=', 7, 1}};
    std::vector<Stroke> out;
    for (char c : upper(text)) {
        auto find = [c](const auto& table) -> const Key* {
            for (const Key& k : table)
                if (k.c == c) return &k;
            return nullptr;
        };
        if (const Key* k = find(plain)) out.push_back({k->column, k->row, false});
        else if (const Key* s = find(shifted)) out.push_back({s->column, s->row, true});
        else return std::nullopt;
    }
    return out;
}

}  // namespace vantile::bbc::BBCStart
