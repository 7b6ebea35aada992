/*
 * Turns host key events and pad bits into the pressed keys of the Spectrum matrix and a Kempston
 * joystick byte. A key down goes through mapping(), which yields either a press that stays in held
 * under its host key code, or timed steps that queue() appends to the script. tick() ages the
 * presses and plays the script one step at a time. Both sources, the shift flags and the pad bits
 * meet in recompute(), which rebuilds the rows from nothing, so a change to that state shows in
 * the rows only after it has run.
 */
#include "systems/zxspectrum/SpectrumKeyboard.hpp"

#include <algorithm>

namespace vantile::zx {

namespace SKey {

// Key numbers run eight to a half-row, counted from the outer edge of the keyboard inward: A to G
// are 8 to 12, while L back to H are 49 to 52.
const std::map<char32_t, int>& letters() {
    static const std::map<char32_t, int> table{
        {U'a', 8},  {U'b', 60}, {U'c', 3},  {U'd', 10}, {U'e', 18}, {U'f', 11}, {U'g', 12}, {U'h', 52}, {U'i', 42},
        {U'j', 51}, {U'k', 50}, {U'l', 49}, {U'm', 58}, {U'n', 59}, {U'o', 41}, {U'p', 40}, {U'q', 16}, {U'r', 19},
        {U's', 9},  {U't', 20}, {U'u', 43}, {U'v', 4},  {U'w', 17}, {U'x', 2},  {U'y', 44}, {U'z', 1}};
    return table;
}

const std::map<char32_t, int>& digits() {
    static const std::map<char32_t, int> table{{U'0', 32}, {U'1', 24}, {U'2', 25}, {U'3', 26}, {U'4', 27},
                                               {U'5', 28}, {U'6', 36}, {U'7', 35}, {U'8', 34}, {U'9', 33}};
    return table;
}

// Characters typed with SYMBOL SHIFT, mapped to the key that carries them: the double quote is on
// P, 40.
const std::map<char32_t, int>& symbols() {
    static const std::map<char32_t, int> table{
        {U'!', 24}, {U'@', 25}, {U'#', 26}, {U'$', 27}, {U'%', 28}, {U'&', 36},     {U'\'', 35}, {U'(', 34}, {U')', 33},
        {U'_', 32}, {U'<', 19}, {U'>', 20}, {U';', 41}, {U'"', 40}, {U'-', 51},     {U'+', 50},  {U'=', 49}, {U':', 1},
        {U'?', 3},  {U'/', 4},  {U'*', 60}, {U',', 59}, {U'.', 58}, {U'^', 52},     {U'\u00A3', 2}};
    return table;
}

// Characters that need extended mode first, then SYMBOL SHIFT with the key given here.
const std::map<char32_t, int>& extended() {
    static const std::map<char32_t, int> table{{U'[', 44}, {U']', 43}, {U'{', 11}, {U'}', 12},
                                               {U'\\', 10}, {U'|', 9}, {U'~', 8},  {U'\u00A9', 40}};
    return table;
}

}  // namespace SKey

namespace {

// The one Unicode scalar of a UTF-8 string, or none when it holds zero, several or an
// ill-formed sequence.
std::optional<char32_t> singleScalar(const std::string& s) {
    if (s.empty()) return std::nullopt;
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    size_t length;
    char32_t value;
    if (c < 0x80) {
        length = 1;
        value = c;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2;
        value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        value = c & 0x07;
    } else {
        return std::nullopt;
    }
    // The first byte must account for the whole string, so a second character or a cut sequence
    // gives none.
    if (s.size() != length) return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: C2 A3 starts as 2, then becomes 2 * 64 + 0x23 =
        // 0xA3, the pound sign.
        value = (value << 6) | (b(i) & 0x3F);
    }
    // Smallest value allowed for each length, indexed by length. It rejects overlong forms such as
    // C0 80, which would decode to 0; surrogates and values above 0x10FFFF are refused as well.
    static constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

// Host virtual key codes of the letter and digit keys to the Spectrum key in that place.
const std::map<uint16_t, int>& positions() {
    static const std::map<uint16_t, int> table{
        {0, 8},   {1, 9},   {2, 10},  {3, 11},  {4, 52},  {5, 12},  {6, 1},   {7, 2},   {8, 3},
        {9, 4},   {11, 60}, {12, 16}, {13, 17}, {14, 18}, {15, 19}, {16, 44}, {17, 20}, {18, 24},
        {19, 25}, {20, 26}, {21, 27}, {22, 36}, {23, 28}, {25, 33}, {26, 35}, {28, 34}, {29, 32},
        {31, 41}, {32, 43}, {34, 42}, {35, 40}, {37, 49}, {38, 51}, {40, 50}, {45, 59}, {46, 58}};
    return table;
}

SpectrumKeyboard::Press keysPress(std::vector<int> keys) {
    SpectrumKeyboard::Press p;
    p.keys = std::move(keys);
    return p;
}

}  // namespace

// Drops presses, shifts, pad bits and script, but leaves joystickMode as it was. recompute() comes
// last so that the rows and the Kempston byte follow the emptied state.
void SpectrumKeyboard::reset() {
    held.clear();
    shiftHeld = false;
    symbolHeld = false;
    padBits = 0;
    script.clear();
    scriptKeys.clear();
    scriptIndex = 0;
    scriptFrame = 0;
    scriptPressing = false;
    recompute();
}

// CAPS SHIFT with digit n, which is how the Spectrum reaches its editing functions. n must be 0 to
// 9, since at() throws for a character outside the table.
void SpectrumKeyboard::function(std::optional<Mapped>& into, int n) {
    Mapped m;
    m.press = keysPress({SKey::digits().at(static_cast<char32_t>(U'0' + n))});
    m.press.forceCapsShift = true;
    into = std::move(m);
}

// Tries fixed key codes first, then the typed character, then the key's position. Characters come
// before positions so that the host's layout decides what is typed; a position serves only when
// the character is missing or has no Spectrum equivalent. Gives none for a key that matches
// nothing.
std::optional<SpectrumKeyboard::Mapped> SpectrumKeyboard::mapping(uint16_t keyCode,
                                                                  const std::optional<std::string>& characters) const {
    std::optional<Mapped> out;
    auto capsWith = [&](int key) {
        Mapped m;
        m.press = keysPress({key});
        m.press.forceCapsShift = true;
        out = std::move(m);
    };
    auto joystick = [&](uint8_t bits) {
        Mapped m;
        m.press.joystick = bits;
        out = std::move(m);
    };
    switch (keyCode) {
    case 36:
    case 76: out = Mapped{keysPress({SKey::enter}), {}}; return out;
    case 48: capsWith(24); return out;
    case 49: {
        Mapped m{keysPress({SKey::space}), {}};
        // Space also acts as fire, but only on the Kempston byte: recompute() presses no matrix
        // key for bit 16 of a host key.
        m.press.joystick = 16;
        out = std::move(m);
        return out;
    }
    case 51:
    // CAPS SHIFT with 0 is the Spectrum's DELETE, and CAPS SHIFT with SPACE, below, is BREAK.
    case 117: capsWith(32); return out;
    case 53: capsWith(SKey::space); return out;
    case 122: function(out, 1); return out;
    case 120: function(out, 2); return out;
    case 99: function(out, 3); return out;
    case 118: function(out, 4); return out;
    case 101: function(out, 9); return out;
    // Direction bits are 1 up, 2 down, 4 left and 8 right, the same layout as padBits.
    case 123: joystick(4); return out;
    case 124: joystick(8); return out;
    case 125: joystick(2); return out;
    case 126: joystick(1); return out;
    default: break;
    }
    if (characters) {
        if (auto scalar = singleScalar(*characters)) {
            char32_t c = *scalar;
            // Upper case finds the same key as lower case. CAPS SHIFT is not added here; it comes
            // from shiftHeld in recompute().
            char32_t lower = (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
            if (auto it = SKey::letters().find(lower); it != SKey::letters().end()) {
                out = Mapped{keysPress({it->second}), {}};
                return out;
            }
            if (auto it = SKey::digits().find(c); it != SKey::digits().end()) {
                out = Mapped{keysPress({it->second}), {}};
                return out;
            }
            if (auto it = SKey::symbols().find(c); it != SKey::symbols().end()) {
                Mapped m{keysPress({it->second}), {}};
                m.press.forceSymbolShift = true;
                // Typing such a character often needs the host's shift. Without this, CAPS SHIFT
                // would go down beside SYMBOL SHIFT, and the two together mean extended mode
                // instead of the symbol.
                m.press.suppressShift = true;
                out = std::move(m);
                return out;
            }
            if (auto it = SKey::extended().find(c); it != SKey::extended().end()) {
                Mapped m;
                // Two steps in sequence: both shifts together enter extended mode, then SYMBOL
                // SHIFT with the key picks the character. They cannot be one press, because the
                // ROM has to see the first combination released before the second.
                m.extendedSteps.push_back(Step{{SKey::capsShift, SKey::symbolShift}, 3, 2});
                m.extendedSteps.push_back(Step{{SKey::symbolShift, it->second}, 3, 2});
                out = std::move(m);
                return out;
            }
        }
    }
    if (auto it = positions().find(keyCode); it != positions().end()) out = Mapped{keysPress({it->second}), {}};
    return out;
}

// Presses are stored by host key code, so a release finds its press even if the character has
// changed meanwhile, for example because shift was let go first.
void SpectrumKeyboard::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown) {
    if (isDown) {
        auto mapped = mapping(keyCode, characters);
        if (!mapped) return;
        auto it = held.find(keyCode);
        if (!mapped->extendedSteps.empty()) {
            if (it != held.end()) return;
            queue(mapped->extendedSteps);
            recompute();
            // An empty press marks the host key as down, so that its auto-repeat does not queue
            // the sequence again.
            held[keyCode] = Press{};
            return;
        }
        // Auto-repeat of a key still down is ignored; a key released but still lingering is
        // pressed afresh with its age back at 0.
        if (it != held.end() && !it->second.released) return;
        Press p = std::move(mapped->press);
        p.age = 0;
        p.released = false;
        held[keyCode] = std::move(p);
        recompute();
        return;
    }
    auto it = held.find(keyCode);
    // A tap shorter than two ticks stays down until agePresses() drops it, so that the machine
    // gets a chance to scan it. Pressed and released before the first tick, it has age 1 after
    // that tick and is removed on the second.
    if (it != held.end() && it->second.age < 2) {
        it->second.released = true;
        return;
    }
    if (it != held.end()) held.erase(it);
    recompute();
}

// Removes the steps already played before appending, so the script does not grow with use. The
// index moves back by the same amount and still names the current step: with 4 of 6 played, it
// goes from 4 to 0 and two steps remain. Steps beyond maxScriptSteps are dropped; load() refuses a
// longer script.
void SpectrumKeyboard::queue(const std::vector<Step>& steps) {
    int64_t played = std::clamp<int64_t>(scriptIndex, 0, static_cast<int64_t>(script.size()));
    if (played > 0) {
        script.erase(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(played));
        scriptIndex -= played;
    }
    for (const auto& step : steps)
        if (script.size() < maxScriptSteps) script.push_back(step);
}

void SpectrumKeyboard::agePresses() {
    bool removed = false;
    for (auto it = held.begin(); it != held.end();) {
        it->second.age += 1;
        if (it->second.released && it->second.age >= 2) {
            it = held.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) recompute();
}

// Advances the script by one tick, or just ages the presses when no step is left. A step first
// waits out its gap, then holds its keys: with a gap of 2 and a hold of 3, the keys go down on the
// third tick and up on the sixth. Host presses keep ageing meanwhile, so taps still end on time.
void SpectrumKeyboard::tick() {
    if (scriptIndex >= 0 && scriptIndex < static_cast<int64_t>(script.size())) {
        agePresses();
        const Step& step = script[static_cast<size_t>(scriptIndex)];
        if (scriptPressing) {
            scriptFrame += 1;
            if (scriptFrame >= step.hold) {
                scriptKeys.clear();
                scriptPressing = false;
                scriptFrame = 0;
                scriptIndex += 1;
                recompute();
            }
        } else if (scriptFrame >= step.gap) {
            scriptKeys = step.keys;
            scriptPressing = true;
            scriptFrame = 0;
            recompute();
        } else {
            scriptFrame += 1;
        }
        return;
    }
    // With no step left to release them, script keys still down are let go here.
    if (!scriptKeys.empty()) {
        scriptKeys.clear();
        recompute();
    }
    agePresses();
}

// Reorders up, down, left, right (1, 2, 4, 8) into the Kempston order, where right is 1, left 2,
// down 4 and up 8. Fire is 16 in both, so up with fire, 17, becomes 24.
uint8_t SpectrumKeyboard::kempstonBits(uint8_t j) {
    uint8_t k = 0;
    if (j & 1) k |= 8;
    if (j & 2) k |= 4;
    if (j & 4) k |= 2;
    if (j & 8) k |= 1;
    if (j & 16) k |= 16;
    return k;
}

// Starts from empty rows because several sources can hold one key: the left arrow and the 5 key
// both press 28, and releasing one must not lift the other.
void SpectrumKeyboard::recompute() {
    rows.fill(0);
    bool suppress = false, forceCaps = false, forceSymbol = false;
    uint8_t joystick = 0;
    for (const auto& [code, p] : held) {
        for (int k : p.keys) press(k);
        suppress = suppress || p.suppressShift;
        forceCaps = forceCaps || p.forceCapsShift;
        forceSymbol = forceSymbol || p.forceSymbolShift;
        joystick |= p.joystick;
    }
    for (int k : scriptKeys) press(k);
    // One press that suppresses shift hides the host's shift for all held keys, yet a press that
    // forces CAPS SHIFT still gets it.
    if ((shiftHeld && !suppress) || forceCaps) press(SKey::capsShift);
    if (symbolHeld || forceSymbol) press(SKey::symbolShift);
    kempston = kempstonBits(joystick);
    // Host arrows also press the cursor keys 5, 6, 7 and 8 (left, down, up, right), whatever the
    // joystick mode.
    if (joystick & 4) press(28);
    if (joystick & 2) press(36);
    if (joystick & 1) press(35);
    if (joystick & 8) press(34);
    // Up, down, left, right, fire of modes 1 to 3.
    static constexpr int modeKeys[4][5] = {{0, 0, 0, 0, 0}, {35, 36, 28, 34, 32}, {33, 34, 36, 35, 32}, {27, 26, 24, 25, 28}};
    // Mode 0 sends the pad to the Kempston byte, added to what the host keys set there. In the
    // other modes it presses matrix keys: mode 1 uses 7, 6, 5, 8 and 0, mode 2 uses 9, 8, 6, 7 and
    // 0, mode 3 uses 4, 3, 1, 2 and 5.
    if (joystickMode == 0) {
        kempston |= kempstonBits(padBits);
    } else if (joystickMode >= 1 && joystickMode <= 3) {
        for (int bit = 0; bit < 5; ++bit)
            if (padBits & (1u << bit)) press(modeKeys[joystickMode][bit]);
    }
}

// Writes only the steps still to play, with the index made relative to the first of them. Held
// keys, shifts and pad bits are left out, as they reflect what the host is pressing now. load()
// must read the fields in exactly this order.
void SpectrumKeyboard::save(StateWriter& w) const {
    size_t from = static_cast<size_t>(std::clamp<int64_t>(scriptIndex, 0, static_cast<int64_t>(script.size())));
    w.u32(static_cast<uint32_t>(script.size() - from));
    for (size_t i = from; i < script.size(); ++i) {
        const Step& s = script[i];
        w.u32(static_cast<uint32_t>(s.keys.size()));
        for (int k : s.keys) w.integer(k);
        w.integer(s.hold);
        w.integer(s.gap);
    }
    w.integer(scriptIndex - static_cast<int64_t>(from));
    w.integer(scriptFrame);
    w.boolean(scriptPressing);
    w.integer(joystickMode);
}

// Reads everything into locals and assigns only once the reader reports no failure, so a bad state
// leaves the keyboard unchanged.
void SpectrumKeyboard::load(StateReader& r) {
    uint32_t count = r.u32();
    // Checked before reserve(), so a corrupt count cannot ask for a huge allocation.
    if (count > maxScriptSteps) {
        r.fail();
        return;
    }
    std::vector<Step> steps;
    steps.reserve(count);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        Step s;
        uint32_t keys = r.u32();
        if (keys > maxStepKeys) {
            r.fail();
            return;
        }
        for (uint32_t k = 0; k < keys; ++k) {
            int64_t key = r.integer();
            if (key < 0 || key > 63) r.fail();
            s.keys.push_back(static_cast<int>(key & 63));
        }
        s.hold = r.integer();
        s.gap = r.integer();
        steps.push_back(std::move(s));
    }
    int64_t index = r.integer();
    int64_t frame = r.integer();
    bool pressing = r.boolean();
    int64_t mode = r.integer();
    if (index < 0 || index > static_cast<int64_t>(steps.size()) || mode < 0 || mode > 3) r.fail();
    if (r.failed()) return;
    script = std::move(steps);
    scriptIndex = index;
    scriptFrame = frame;
    scriptPressing = pressing;
    joystickMode = mode;
    // The script's pressed keys are not in the state; they are taken again from the step that was
    // being held.
    if (scriptPressing && scriptIndex < static_cast<int64_t>(script.size()))
        scriptKeys = script[static_cast<size_t>(scriptIndex)].keys;
    else
        scriptKeys.clear();
    recompute();
}

}  // namespace vantile::zx
