/*
 * Turns one host key press into the Atari key code that stands for it, by trying constant tables
 * in a fixed order. What the key typed counts before where it sits, so letters follow the host's
 * keyboard layout. Key position is used when the text is missing or holds no usable character. The
 * lookup keeps no state, so the same key and text give the same answer at press and release.
 */
#include "systems/atari/a800/Atari800Keys.hpp"

#include <map>

namespace vantile::atari800::Atari800Keys {

namespace {

struct Letter {
    uint16_t host;
    char letter;
    uint8_t code;
};
constexpr Letter letterTable[26] = {
    {0, 'A', 0x3F},  {11, 'B', 0x15}, {8, 'C', 0x12},  {2, 'D', 0x3A},  {14, 'E', 0x2A}, {3, 'F', 0x38},
    {5, 'G', 0x3D},  {4, 'H', 0x39},  {34, 'I', 0x0D}, {38, 'J', 0x01}, {40, 'K', 0x05}, {37, 'L', 0x00},
    {46, 'M', 0x25}, {45, 'N', 0x23}, {31, 'O', 0x08}, {35, 'P', 0x0A}, {12, 'Q', 0x2F}, {15, 'R', 0x28},
    {1, 'S', 0x3E},  {17, 'T', 0x2D}, {32, 'U', 0x0B}, {9, 'V', 0x10},  {13, 'W', 0x2E}, {7, 'X', 0x16},
    {16, 'Y', 0x2B}, {6, 'Z', 0x17}};

struct Typed {
    char c;
    uint8_t code;
    bool shift;
};
// The shift flag here is forced, since host and Atari pair characters differently: '@' gives code
// 0x35 with SHIFT on, while '<' gives 0x36 with SHIFT off even if the host needed Shift to type
// it.
constexpr Typed characterTable[38] = {
    {'1', 0x1F, false}, {'!', 0x1F, true},  {'2', 0x1E, false}, {'"', 0x1E, true},  {'3', 0x1A, false},
    {'#', 0x1A, true},  {'4', 0x18, false}, {'$', 0x18, true},  {'5', 0x1D, false}, {'%', 0x1D, true},
    {'6', 0x1B, false}, {'&', 0x1B, true},  {'7', 0x33, false}, {'\'', 0x33, true}, {'8', 0x35, false},
    {'@', 0x35, true},  {'9', 0x30, false}, {'(', 0x30, true},  {'0', 0x32, false}, {')', 0x32, true},
    {'-', 0x0E, false}, {'_', 0x0E, true},  {'=', 0x0F, false}, {'|', 0x0F, true},  {'+', 0x06, false},
    {'\\', 0x06, true}, {'*', 0x07, false}, {'^', 0x07, true},  {';', 0x02, false}, {':', 0x02, true},
    {',', 0x20, false}, {'[', 0x20, true},  {'.', 0x22, false}, {']', 0x22, true},  {'/', 0x26, false},
    {'?', 0x26, true},  {'<', 0x36, false}, {'>', 0x37, false}};

struct Special {
    uint16_t host;
    AtariKeyPress key;
};
// Home is CLEAR, SHIFT with "<" (0x36), and End is INSERT, SHIFT with ">" (0x37): the
// Atari's two keys "<" and ">" carry both, one shifted each.
const Special specialTable[] = {
    {36, {0x0C, std::nullopt, false}},  {76, {0x0C, std::nullopt, false}}, {48, {0x2C, std::nullopt, false}},
    {49, {0x21, std::nullopt, false}},  {51, {0x34, std::nullopt, false}}, {53, {0x1C, std::nullopt, false}},
    {97, {0x11, std::nullopt, false}},  {114, {0x11, std::nullopt, false}}, {100, {0x3C, std::nullopt, false}},
    {101, {0x27, std::nullopt, false}}, {115, {0x36, true, false}},         {117, {0x34, false, true}},
    {119, {0x37, true, false}},         {123, {0x06, false, true}},         {124, {0x07, false, true}},
    {125, {0x0F, false, true}},         {126, {0x0E, false, true}}};

std::optional<uint8_t> letterCode(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Letter& l : letterTable)
        if (l.letter == c) return l.code;
    return std::nullopt;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Only the first character of the text is looked at for a match. No value comes back when neither
// the text nor the position is known.
std::optional<AtariKeyPress> translate(uint16_t keyCode, const std::optional<std::string>& characters) {
    const bool typed = characters && !characters->empty();
    if (typed)
        if (auto code = letterCode((*characters)[0])) return AtariKeyPress{*code, std::nullopt, false};
    for (const Letter& l : letterTable) {
        if (l.host != keyCode) continue;
        if (!typed) return AtariKeyPress{l.code, std::nullopt, false};
        const std::string& s = *characters;
        const unsigned char first = static_cast<unsigned char>(s[0]);
        // With Control held a letter key can type a control character, such as 0x01 for A, so the
        // position decides. Other text leaves the loop: host key 46 typing ',' must become 0x20,
        // the comma, and not M's 0x25.
        if (isLetter(s[0]) || s == "\r\n" || (s.size() == 1 && first < 0x20))
            return AtariKeyPress{l.code, std::nullopt, false};
        break;
    }
    // Comes before the character table, so these keys go by position whatever they typed.
    for (const Special& s : specialTable)
        if (s.host == keyCode) return s.key;
    if (!typed) return std::nullopt;
    for (const Typed& t : characterTable)
        if (t.c == (*characters)[0]) return AtariKeyPress{t.code, t.shift, false};
    return std::nullopt;
}

}  // namespace vantile::atari800::Atari800Keys
