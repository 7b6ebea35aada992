/*
 * Turns host key events and queued text into the keyboard matrix, where a 0 bit is a pressed key,
 * and into joystick bits. keyEvent() records presses by host code and type() queues characters;
 * tick() ages the presses and advances the queue. After a change recompute() rebuilds the rows and
 * the joystick from both sources, so nothing is patched in place. Timing is counted in ticks, so
 * tick() has to be called regularly for short presses and typed text to end.
 */
#include "systems/coco/CoCoKeyboard.hpp"

#include <cctype>
#include <cstring>

namespace vantile::coco {

namespace {

using K = CoCoKey;

struct CodeKey {
    uint16_t code;
    CoCoKey key;
};

constexpr CodeKey kLetters[] = {
    {0, K::a},  {1, K::s},  {2, K::d},  {3, K::f},  {4, K::h},  {5, K::g},  {6, K::z},  {7, K::x},  {8, K::c},
    {9, K::v},  {11, K::b}, {12, K::q}, {13, K::w}, {14, K::e}, {15, K::r}, {16, K::y}, {17, K::t}, {31, K::o},
    {32, K::u}, {34, K::i}, {35, K::p}, {37, K::l}, {38, K::j}, {40, K::k}, {45, K::n}, {46, K::m},
};
constexpr CodeKey kDigits[] = {{18, K::k1}, {19, K::k2}, {20, K::k3}, {21, K::k4}, {23, K::k5},
                               {22, K::k6}, {26, K::k7}, {28, K::k8}, {25, K::k9}, {29, K::k0}};
constexpr CodeKey kKeypad[] = {{82, K::k0}, {83, K::k1}, {84, K::k2}, {85, K::k3}, {86, K::k4},
                               {87, K::k5}, {88, K::k6}, {89, K::k7}, {91, K::k8}, {92, K::k9}};

CoCoKey keyAt(int raw) { return static_cast<CoCoKey>(raw); }

}  // namespace

// Values below 48 fill six rows of eight, and the rest go to row 6 with shift fixed at column 7.
// The Dragon has the same columns with the rows rotated: value 10 is row 1, column 2 on the Color
// Computer and row 3, column 2 on the Dragon.
std::pair<int, int> CoCoKeyboard::place(CoCoKey key) const {
    const int k = static_cast<int>(key);
    if (k >= 48) return {6, key == K::shift ? 7 : k - 48};
    static constexpr int dragonRows[6] = {2, 3, 4, 5, 0, 1};
    return {dragon ? dragonRows[k / 8] : k / 8, k % 8};
}

std::optional<std::pair<CoCoKey, bool>> CoCoKeyboard::character(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Both cases give the same key without shift. The unsigned copy matters, as isalpha() is
    // undefined for negative values.
    if (std::isalpha(c) && c < 0x80) return std::make_pair(keyAt(static_cast<int>(K::a) + (std::toupper(c) - 'A')), false);
    if (c >= '0' && c <= '9') return std::make_pair(keyAt(static_cast<int>(K::k0) + (c - '0')), false);
    static const char* plain = " @:;,-./";
    static constexpr CoCoKey plainKeys[] = {K::space, K::at, K::colon, K::semicolon, K::comma, K::minus, K::period, K::slash};
    static const char* shifted = "!\"#$%&'()*+<=>?^[]";
    static constexpr CoCoKey shiftedKeys[] = {K::k1,    K::k2,        K::k3,    K::k4,    K::k5,     K::k6,
                                              K::k7,    K::k8,        K::k9,    K::colon, K::semicolon, K::comma,
                                              K::minus, K::period,    K::slash, K::up,    K::down,   K::right};
    // strchr() would find a zero at the string's terminator, giving index 8 in the eight-entry
    // plainKeys.
    if (c == 0) return std::nullopt;
    if (const char* p = std::strchr(plain, c)) return std::make_pair(plainKeys[p - plain], false);
    if (const char* p = std::strchr(shifted, c)) return std::make_pair(shiftedKeys[p - shifted], true);
    return std::nullopt;
}

// The order of the tests decides. Fixed keys and letters go by host key position; what they leave
// is looked up by the character it produced. An empty shift in the result lets the host's Shift
// through, while true or false overrides it. The last number holds joystick bits: up 1, down 2,
// left 4, right 8, and 16 for space.
std::optional<CoCoKeyboard::Mapping> CoCoKeyboard::mapping(uint16_t code,
                                                           const std::optional<std::string>& characters) const {
    switch (code) {
    case 36: case 76: return Mapping{{K::enter}, std::nullopt, 0};
    case 49: return Mapping{{K::space}, std::nullopt, 16};
    case 51: case 117: return Mapping{{K::left}, std::nullopt, 0};
    case 53: case 119: return Mapping{{K::breakKey}, std::nullopt, 0};
    case 115: return Mapping{{K::clear}, std::nullopt, 0};
    case 123: return Mapping{{K::left}, std::nullopt, 4};
    case 124: return Mapping{{K::right}, std::nullopt, 8};
    case 125: return Mapping{{K::down}, std::nullopt, 2};
    case 126: return Mapping{{K::up}, std::nullopt, 1};
    default: break;
    }
    for (const auto& l : kLetters)
        if (l.code == code) return Mapping{{l.key}, std::nullopt, 0};
    // With Shift held the top row goes by character instead. If Shift and code 19 produce "@", the
    // result is the @ key with shift forced off, not a shifted 2.
    if (!shiftHeld)
        for (const auto& d : kDigits)
            if (d.code == code) return Mapping{{d.key}, std::nullopt, 0};
    for (const auto& d : kKeypad)
        if (d.code == code) return Mapping{{d.key}, false, 0};
    if (characters && !characters->empty())
        if (auto m = character((*characters)[0])) return Mapping{{m->first}, m->second, 0};
    return std::nullopt;
}

void CoCoKeyboard::keyEvent(uint16_t code, const std::optional<std::string>& characters, bool isDown) {
    if (isDown) {
        auto it = held.find(code);
        // A key already released but still waiting out its minimum time is not a repeat: it gets a
        // fresh press with age 0.
        if (it != held.end() && !it->second.released) return;  // host key repeat
        auto m = mapping(code, characters);
        if (!m) return;
        held[code] = Press{m->keys, m->shift, m->joystick, 0, false};
        recompute();
        return;
    }
    auto it = held.find(code);
    if (it == held.end()) return;
    // A press lasts until its third tick at least, so a tap that begins and ends between two ticks
    // is still seen. Such a release is only marked here, and tick() removes it.
    if (it->second.age < 3) it->second.released = true;
    else held.erase(it);
    recompute();
}

void CoCoKeyboard::type(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF is one line end
            typing.push_back({{K::enter}, false});
        } else if (auto m = character(c)) {
            // Characters without a key are skipped silently.
            typing.push_back({{m->first}, m->second});
        }
    }
    typingPhase = 0;
    recompute();
}

void CoCoKeyboard::tick() {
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
    if (!typing.empty()) {
        // Each typed key takes six ticks: down in phases 0 to 2, up in 3 to 5. The gap makes a
        // doubled letter read as two presses, and four characters take 24 ticks.
        if (++typingPhase >= 6) {
            typing.pop_front();
            typingPhase = 0;
        }
        recompute();
    } else if (removed) {
        recompute();
    }
}

void CoCoKeyboard::recompute() {
    std::vector<CoCoKey> keys;
    uint8_t stick = 0;
    std::optional<bool> forced;
    bool listsShift = false;
    for (const auto& [code, press] : held) {
        for (CoCoKey k : press.keys) {
            keys.push_back(k);
            if (k == K::shift) listsShift = true;
        }
        stick |= press.joystick;
        // One press that forces shift on outweighs others that force it off: a quote mark held
        // with keypad 5 leaves shift down.
        if (press.shift) forced = forced.value_or(false) || *press.shift;
    }
    bool shiftDown;
    // While a typed key is down its own shift wins over the host's, though held keys stay in the
    // matrix. In the gap the held keys decide again.
    if (!typing.empty() && typingPhase <= 2) {
        for (CoCoKey k : typing.front().keys) keys.push_back(k);
        shiftDown = typing.front().shift;
    } else if (forced) {
        shiftDown = *forced;
    } else {
        shiftDown = shiftHeld || listsShift;
    }
    rows.fill(0xFF);
    for (CoCoKey k : keys) {
        // Shift is left out here because shiftDown alone decides it, through bit 7 of row 6 below.
        if (k == K::shift) continue;
        auto [row, column] = place(k);
        // A key at row 1, column 2 turns 0xFF into 0xFB.
        rows[static_cast<size_t>(row)] &= static_cast<uint8_t>(~(1 << column));
    }
    if (shiftDown) rows[6] &= static_cast<uint8_t>(~0x80);
    joystick = stick;
}

// Held host presses are not written, only the rows and joystick bits they produced. load() refuses
// a stream that does not start with the same first number.
void CoCoKeyboard::save(StateWriter& w) const {
    w.u32(7);
    w.raw(rows.data(), rows.size());
    w.u8(joystick);
    w.integer(static_cast<int64_t>(typing.size()));
    for (const auto& t : typing) {
        w.integer(static_cast<int64_t>(t.keys.size()));
        for (CoCoKey k : t.keys) w.u8(static_cast<uint8_t>(k));
        w.boolean(t.shift);
    }
    w.integer(typingPhase);
}

void CoCoKeyboard::load(StateReader& r) {
    if (r.u32() != 7) {
        r.fail();
        return;
    }
    std::array<uint8_t, 7> newRows{};
    r.raw(newRows.data(), 7);
    const uint8_t stick = r.u8();
    const int64_t count = r.integer();
    // A count the stream cannot hold is refused before anything is read.
    if (count < 0 || count > 4096) {
        r.fail();
        return;
    }
    // Everything is read into locals first, so a refused state leaves the keyboard untouched.
    std::deque<Typed> queue;
    for (int64_t i = 0; i < count && r.ok(); ++i) {
        const int64_t keys = r.integer();
        if (keys < 0 || keys > 8) {
            r.fail();
            return;
        }
        Typed t;
        for (int64_t k = 0; k < keys; ++k) {
            const uint8_t raw = r.u8();
            // An unknown key must not reach place(), whose row is derived from the value. The
            // failure ends the outer loop and is caught by the check after it.
            if (raw >= cocoKeyCount) r.fail();
            else t.keys.push_back(static_cast<CoCoKey>(raw));
        }
        t.shift = r.boolean();
        queue.push_back(std::move(t));
    }
    const int64_t phase = r.integer();
    if (!r.ok() || phase < 0 || phase > 5) {
        r.fail();
        return;
    }
    // Presses made before the load no longer apply. The restored rows stand until the next
    // recompute().
    held.clear();
    rows = newRows;
    joystick = stick;
    typing = std::move(queue);
    typingPhase = phase;
}

}  // namespace vantile::coco
