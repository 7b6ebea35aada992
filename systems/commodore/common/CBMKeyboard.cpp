/*
 * Translates host key events into the pressed keys of a Commodore matrix, the joystick bits and
 * the restore flag. A key event goes through mapping to a Press, which is kept in held under its
 * key code; tick ages the presses and drops released ones once they are old enough. After a change
 * to held or to the modifiers, recompute builds the visible state anew from both. The layout
 * matters only in mapping, while the two tables tell where each key sits in a machine's matrix.
 */
#include "systems/commodore/common/CBMKeyboard.hpp"

namespace vantile::cbm {

using K = CBMKey;

// The range check comes before the cast, so no CBMKey is made from a number that would index past
// the arrays of cbmKeyCount entries.
std::optional<CBMKey> cbmKeyFromRaw(int raw) {
    if (raw < 0 || raw >= cbmKeyCount) return std::nullopt;
    return static_cast<CBMKey>(raw);
}

namespace {

// Inverts a listing by column and row into a table indexed by key. Each key listed must have a
// value below N, since the index isn't checked: a 64-entry table can't take cursorUp or the four
// keys after it.
template <size_t N>
void fill(std::array<std::optional<MatrixPosition>, N>& table, const std::array<std::array<K, 8>, 8>& columns) {
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            table[static_cast<size_t>(columns[static_cast<size_t>(c)][static_cast<size_t>(r)])] = MatrixPosition{c, r};
}

}  // namespace

// Built once, on the first call. The listing names each of the first 64 keys exactly once, so
// value_or never has to fall back on position 0, 0; a key dropped from it would silently share the
// place of k1.
const std::array<MatrixPosition, 64>& vic20Table() {
    static const std::array<MatrixPosition, 64> table = [] {
        std::array<std::optional<MatrixPosition>, 64> t{};
        fill(t, {{{K::k1, K::k3, K::k5, K::k7, K::k9, K::plus, K::pound, K::del},
                  {K::leftArrow, K::w, K::r, K::y, K::i, K::p, K::asterisk, K::ret},
                  {K::ctrl, K::a, K::d, K::g, K::j, K::l, K::semicolon, K::cursorRight},
                  {K::runStop, K::leftShift, K::x, K::v, K::n, K::comma, K::slash, K::cursorDown},
                  {K::space, K::z, K::c, K::b, K::m, K::period, K::rightShift, K::f1},
                  {K::commodore, K::s, K::f, K::h, K::k, K::colon, K::equals, K::f3},
                  {K::q, K::e, K::t, K::u, K::o, K::at, K::upArrow, K::f5},
                  {K::k2, K::k4, K::k6, K::k8, K::k0, K::minus, K::home, K::f7}}});
        std::array<MatrixPosition, 64> out{};
        for (size_t i = 0; i < 64; ++i) out[i] = t[i].value_or(MatrixPosition{});
        return out;
    }();
    return table;
}

const std::array<std::optional<MatrixPosition>, cbmKeyCount>& plus4Table() {
    static const std::array<std::optional<MatrixPosition>, cbmKeyCount> table = [] {
        std::array<std::optional<MatrixPosition>, cbmKeyCount> t{};
        fill(t, {{{K::del, K::ret, K::pound, K::help, K::f1, K::f2, K::f3, K::at},
                  {K::k3, K::w, K::a, K::k4, K::z, K::s, K::e, K::leftShift},
                  {K::k5, K::r, K::d, K::k6, K::c, K::f, K::t, K::x},
                  {K::k7, K::y, K::g, K::k8, K::b, K::h, K::u, K::v},
                  {K::k9, K::i, K::j, K::k0, K::m, K::k, K::o, K::n},
                  {K::cursorDown, K::p, K::l, K::cursorUp, K::period, K::colon, K::minus, K::comma},
                  {K::cursorLeft, K::asterisk, K::semicolon, K::cursorRight, K::escape, K::equals, K::plus, K::slash},
                  {K::k1, K::home, K::ctrl, K::k2, K::space, K::commodore, K::q, K::runStop}}});
        // Both shift keys sit at one place in this matrix. The keys that stay empty are f5, f7,
        // leftArrow and upArrow, so callers have to test the optional.
        t[static_cast<size_t>(K::rightShift)] = t[static_cast<size_t>(K::leftShift)];
        return t;
    }();
    return table;
}

namespace {

using Press = CBMKeyboard::Press;

// The shift argument has three states: true presses shift for this key, false lifts it even if the
// host holds it, and none leaves the host's shift as it is.
Press make(std::vector<K> keys, std::optional<bool> shift = std::nullopt, uint8_t joystick = 0, bool restore = false) {
    Press p;
    p.keys = std::move(keys);
    p.shift = shift;
    p.joystick = joystick;
    p.restore = restore;
    return p;
}

// The first code point of a UTF-8 string, or 0.
uint32_t firstCharacter(const std::string& s) {
    if (s.empty()) return 0;
    auto b = static_cast<uint8_t>(s[0]);
    if (b < 0x80) return b;
    // Two bytes are enough for the pound sign: C2 A3 gives (2 << 6) | 0x23 = 0xA3, the value in
    // the symbol table. Longer sequences give 0xFFFD, which matches no row there.
    if ((b & 0xE0) == 0xC0 && s.size() >= 2) return ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(s[1]) & 0x3Fu);
    return 0xFFFD;
}

// Runs before the shared lookups and replaces their answer where this keyboard differs: it has
// help and f2 keys and four separate cursor keys, so the cursor keys need no forced shift.
std::optional<Press> plus4Override(uint16_t code, const std::optional<std::string>& characters) {
    switch (code) {
        case 122: return make({K::f1}, false);
        case 118: return make({K::f1}, true);
        case 120: return make({K::f2}, false);
        case 96: return make({K::f2}, true);
        case 99: return make({K::f3}, false);
        case 97: return make({K::f3}, true);
        case 100: return make({K::help}, false);
        case 98: return make({K::help}, true);
        case 121: return make({K::escape});
        // An empty press is still an answer: it stops the search, so special can't turn this code
        // into restore.
        case 116: return make({});
        case 126: return make({K::cursorUp}, std::nullopt, 0x01);
        case 125: return make({K::cursorDown}, std::nullopt, 0x02);
        case 123: return make({K::cursorLeft}, std::nullopt, 0x04);
        case 124: return make({K::cursorRight}, std::nullopt, 0x08);
        default: break;
    }
    if (characters) {
        uint32_t ch = firstCharacter(*characters);
        // This matrix has no upArrow or leftArrow, the keys symbol would choose for these
        // characters. The caret becomes shifted 0 and the other two press nothing.
        if (ch == '^') return make({K::k0}, true);
        if (ch == '`' || ch == '_') return make({});
    }
    return std::nullopt;
}

std::optional<Press> special(uint16_t code) {
    switch (code) {
        case 36:
        case 76: return make({K::ret});
        case 48: return make({K::ctrl});
        case 49: return make({K::space}, std::nullopt, 0x10);
        case 51:
        case 117: return make({K::del});
        case 53: return make({K::runStop});
        case 115: return make({K::home});
        case 119: return make({K::home}, true);
        case 116: return make({}, std::nullopt, 0, true);
        case 122: return make({K::f1}, false);
        case 120: return make({K::f1}, true);
        case 99: return make({K::f3}, false);
        case 118: return make({K::f3}, true);
        case 96: return make({K::f5}, false);
        case 97: return make({K::f5}, true);
        case 98: return make({K::f7}, false);
        case 100: return make({K::f7}, true);
        // The matrix has cursor keys for down and right alone; up and left are the same keys with
        // shift. Forcing shift off for down and right keeps a held host shift from reversing them.
        // The last argument is the joystick bit.
        case 126: return make({K::cursorDown}, true, 0x01);
        case 125: return make({K::cursorDown}, false, 0x02);
        case 123: return make({K::cursorRight}, true, 0x04);
        case 124: return make({K::cursorRight}, false, 0x08);
        default: return std::nullopt;
    }
}

// Letters go by key code, not by character, so they are found whatever the modifiers make of the
// text. No shift is forced, so the host's shift passes through.
std::optional<K> letter(uint16_t code) {
    static constexpr std::pair<uint16_t, K> letters[] = {
        {0, K::a},  {1, K::s},  {2, K::d},  {3, K::f},  {4, K::h},  {5, K::g},  {6, K::z},  {7, K::x},  {8, K::c},
        {9, K::v},  {11, K::b}, {12, K::q}, {13, K::w}, {14, K::e}, {15, K::r}, {16, K::y}, {17, K::t}, {31, K::o},
        {32, K::u}, {34, K::i}, {35, K::p}, {37, K::l}, {38, K::j}, {40, K::k}, {45, K::n}, {46, K::m}};
    for (auto [c, k] : letters)
        if (c == code) return k;
    return std::nullopt;
}

// Goes by the character typed, so the host's own key and shift for it don't matter. If the host
// needs shift for @, the row's false lifts it again, as at is an unshifted key here.
std::optional<Press> symbol(uint32_t ch) {
    struct Row {
        uint32_t ch;
        K key;
        bool shift;
    };
    static constexpr Row rows[] = {
        {'!', K::k1, true},         {'"', K::k2, true},         {'#', K::k3, true},       {'$', K::k4, true},
        {'%', K::k5, true},         {'&', K::k6, true},         {'\'', K::k7, true},      {'(', K::k8, true},
        {')', K::k9, true},         {'+', K::plus, false},      {'-', K::minus, false},   {'=', K::equals, false},
        {'*', K::asterisk, false},  {'@', K::at, false},        {':', K::colon, false},   {';', K::semicolon, false},
        {',', K::comma, false},     {'.', K::period, false},    {'/', K::slash, false},   {'<', K::comma, true},
        {'>', K::period, true},     {'?', K::slash, true},      {'[', K::colon, true},    {']', K::semicolon, true},
        {'^', K::upArrow, false},   {0xA3, K::pound, false},    {'\\', K::pound, false},  {'`', K::leftArrow, false},
        {'_', K::leftArrow, false}, {'~', K::upArrow, true}};
    for (const Row& r : rows)
        if (r.ch == ch) return make({r.key}, r.shift);
    return std::nullopt;
}

// Two codes lead to each digit: 18 and 83 both give k1.
std::optional<K> digit(uint16_t code) {
    static constexpr std::pair<uint16_t, K> digits[] = {
        {18, K::k1}, {19, K::k2}, {20, K::k3}, {21, K::k4}, {23, K::k5}, {22, K::k6}, {26, K::k7},
        {28, K::k8}, {25, K::k9}, {29, K::k0}, {82, K::k0}, {83, K::k1}, {84, K::k2}, {85, K::k3},
        {86, K::k4}, {87, K::k5}, {88, K::k6}, {89, K::k7}, {91, K::k8}, {92, K::k9}};
    for (auto [c, k] : digits)
        if (c == code) return k;
    return std::nullopt;
}

}  // namespace

std::optional<CBMKeyboard::Press> CBMKeyboard::mapping(uint16_t keyCode,
                                                       const std::optional<std::string>& characters) const {
    // The order decides: symbols come before digits, so a shifted digit key that types ! is taken
    // by its character. Only when no symbol matches does its code give the plain digit, with shift
    // off.
    if (layout == Layout::plus4)
        if (auto p = plus4Override(keyCode, characters)) return p;
    if (auto p = special(keyCode)) return p;
    if (auto k = letter(keyCode)) return make({*k});
    if (characters)
        if (auto p = symbol(firstCharacter(*characters))) return p;
    if (auto k = digit(keyCode)) return make({*k}, false);
    return std::nullopt;
}

void CBMKeyboard::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown) {
    auto it = held.find(keyCode);
    if (isDown) {
        // A press that is released but still waiting out its three frames is not a repeat: the new
        // event replaces it and its age starts again at 0.
        if (it != held.end() && !it->second.released) return;  // auto-repeat
        auto p = mapping(keyCode, characters);
        if (!p) return;
        held[keyCode] = *p;
    } else {
        // The lookup uses the key code alone, so a release finds its press even if the characters
        // have changed since. Keys without a mapping, or cleared by releaseAll, end here.
        if (it == held.end()) return;
        // A key let go before its third tick stays down: pressed and released within one frame, it
        // has age 0 and goes on the third tick.
        if (it->second.age >= 3) held.erase(it);
        else it->second.released = true;
    }
    recompute();
}

void CBMKeyboard::setModifiers(HostModifiers modifiers) {
    shiftHeld = modifiers.contains(HostModifiers::shift);
    controlHeld = modifiers.contains(HostModifiers::control);
    optionHeld = modifiers.contains(HostModifiers::option);
    recompute();
}

void CBMKeyboard::releaseAll() {
    held.clear();
    shiftHeld = controlHeld = optionHeld = false;
    recompute();
}

void CBMKeyboard::tap(CBMKey key, int frames) {
    Press p = make({key});
    // tick removes a released press at age 3, so this start value gives exactly the asked number
    // of ticks: for 10 frames the age runs from -7 to 3.
    p.age = 3 - frames;
    p.released = true;
    // The offset keeps taps apart from the key codes in the tables above, so releasing such a key
    // doesn't end a tap. A second tap of the same key replaces the first.
    held[static_cast<uint16_t>(0xF000 + static_cast<int>(key))] = p;
    recompute();
}

void CBMKeyboard::tick() {
    bool removed = false;
    for (auto it = held.begin(); it != held.end();) {
        ++it->second.age;
        if (it->second.released && it->second.age >= 3) {
            it = held.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // Ages alone don't change the matrix, so it is rebuilt only when a press has gone.
    if (removed) recompute();
}

// Starting from nothing lets two presses share a key: if codes 18 and 83 both hold k1, releasing
// one leaves it down.
void CBMKeyboard::recompute() {
    std::array<bool, cbmKeyCount> keys{};
    uint8_t joy = 0;
    bool rest = false;
    std::optional<bool> shift;
    for (const auto& [code, p] : held) {
        for (K k : p.keys) keys[static_cast<size_t>(k)] = true;
        joy |= p.joystick;
        rest |= p.restore;
        // When several presses have a say about shift, one that wants it wins over those that
        // don't.
        if (p.shift) shift = shift.value_or(false) || *p.shift;
    }
    if (shift) {
        if (*shift) {
            keys[static_cast<size_t>(K::leftShift)] = true;
        } else {
            // Runs after the loop, so it also lifts shift keys that are themselves held as
            // presses.
            keys[static_cast<size_t>(K::leftShift)] = false;
            keys[static_cast<size_t>(K::rightShift)] = false;
        }
    } else if (shiftHeld) {
        keys[static_cast<size_t>(K::leftShift)] = true;
    }
    if (controlHeld) keys[static_cast<size_t>(K::ctrl)] = true;
    if (optionHeld) keys[static_cast<size_t>(K::commodore)] = true;
    pressed = keys;
    joystick = joy;
    restore = rest;
}

// Saves the resulting matrix, not the presses behind it or the modifiers. The order must match
// load.
void CBMKeyboard::save(StateWriter& w) const {
    w.array(std::vector<bool>(pressed.begin(), pressed.end()));
    w.boolean(restore);
    w.u8(joystick);
}

void CBMKeyboard::load(StateReader& r) {
    std::vector<bool> keys = r.boolArray();
    // Arrays of 64 keys are accepted too; the five keys beyond them then stay up through the fill
    // below.
    if (r.failed() || (keys.size() != 69 && keys.size() != 64)) {
        r.fail();
        return;
    }
    bool rest = r.boolean();
    uint8_t joy = r.u8();
    // Nothing has been changed up to here, so a short state leaves the old keys whole.
    if (r.failed()) return;
    pressed.fill(false);
    for (size_t i = 0; i < keys.size(); ++i) pressed[i] = keys[i];
    restore = rest;
    joystick = joy;
    // Presses from before the load would otherwise replace the loaded keys at the next recompute.
    held.clear();
}

}  // namespace vantile::cbm
