/*
 * Turns held host keys, pads and typed scripts into the matrix bytes in `lines`. keyEvent and tick
 * keep the held presses and the script's position; when either changes what is down, recompute
 * builds the matrix again from nothing, so no source has to undo another's bits. mapping finds the
 * CPC key for a host key and steps does it for text, both through characterKey. save and load
 * carry the script, and load derives the keys of the step being pressed from it.
 */
#include "systems/amstradcpc/CPCKeyboard.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::cpc {

namespace {

struct Special {
    uint16_t code;
    CPCKey key;
    uint8_t joystick;
};
constexpr Special specials[] = {
    {36, {2, 2}, 0},  {48, {8, 4}, 0},  {49, {5, 7}, 0x10}, {50, {8, 2}, 0},  {51, {9, 7}, 0},    {65, {0, 7}, 0},
    {76, {0, 6}, 0},  {82, {1, 7}, 0},  {83, {1, 5}, 0},    {84, {1, 6}, 0},  {85, {0, 5}, 0},    {86, {2, 4}, 0},
    {87, {1, 4}, 0},  {88, {0, 4}, 0},  {89, {1, 2}, 0},    {91, {1, 3}, 0},  {92, {0, 3}, 0},    {96, {1, 4}, 0},
    {97, {0, 4}, 0},  {98, {1, 2}, 0},  {99, {0, 5}, 0},    {100, {1, 3}, 0}, {101, {0, 3}, 0},   {109, {1, 7}, 0},
    {115, {1, 1}, 0}, {117, {2, 0}, 0}, {118, {2, 4}, 0},   {120, {1, 6}, 0}, {122, {1, 5}, 0},   {123, {1, 0}, 0x04},
    {124, {0, 1}, 0x08}, {125, {0, 2}, 0x02}, {126, {0, 0}, 0x01},
};

// Letters a-z and digits 0-9 on the matrix.
constexpr CPCKey letters[26] = {{8, 5}, {6, 6}, {7, 6}, {7, 5}, {7, 2}, {6, 5}, {6, 4}, {5, 4}, {4, 3},
                                {5, 5}, {4, 5}, {4, 4}, {4, 6}, {5, 6}, {4, 2}, {3, 3}, {8, 3}, {6, 2},
                                {7, 4}, {6, 3}, {5, 2}, {6, 7}, {7, 3}, {7, 7}, {5, 3}, {8, 7}};
constexpr CPCKey digits[10] = {{4, 0}, {8, 0}, {8, 1}, {7, 1}, {7, 0}, {6, 1}, {6, 0}, {5, 1}, {5, 0}, {4, 1}};

// `shifted` says whether the CPC needs Shift for the character, whatever the host keyboard needs.
struct Symbol {
    const char* text;
    CPCKey key;
    bool shifted;
};
// The text is a string because the pound sign is two bytes in UTF-8.
const Symbol symbols[] = {
    {"-", {3, 1}, false}, {"^", {3, 0}, false}, {"@", {3, 2}, false}, {"[", {2, 1}, false}, {"]", {2, 3}, false},
    {";", {3, 4}, false}, {":", {3, 5}, false}, {"\\", {2, 6}, false}, {",", {4, 7}, false}, {".", {3, 7}, false},
    {"/", {3, 6}, false}, {"!", {8, 0}, true},  {"\"", {8, 1}, true},  {"#", {7, 1}, true},  {"$", {7, 0}, true},
    {"%", {6, 1}, true},  {"&", {6, 0}, true},  {"'", {5, 1}, true},   {"(", {5, 0}, true},  {")", {4, 1}, true},
    {"_", {4, 0}, true},  {"=", {3, 1}, true},  {"\xC2\xA3", {3, 0}, true}, {"|", {3, 2}, true}, {"{", {2, 1}, true},
    {"}", {2, 3}, true},  {"+", {3, 4}, true},  {"*", {3, 5}, true},   {"`", {2, 6}, true},  {"<", {4, 7}, true},
    {">", {3, 7}, true},  {"?", {3, 6}, true},
};

// The fallback by key position, used while Control is held or when the character has no CPC key.
struct Position {
    uint16_t code;
    CPCKey key;
};
constexpr Position positions[] = {
    {0, letters[0]},   {1, letters[18]},  {2, letters[3]},   {3, letters[5]},   {4, letters[7]},   {5, letters[6]},
    {6, letters[25]},  {7, letters[23]},  {8, letters[2]},   {9, letters[21]},  {11, letters[1]},  {12, letters[16]},
    {13, letters[22]}, {14, letters[4]},  {15, letters[17]}, {16, letters[24]}, {17, letters[19]}, {31, letters[14]},
    {32, letters[20]}, {34, letters[8]},  {35, letters[15]}, {37, letters[11]}, {38, letters[9]},  {40, letters[10]},
    {45, letters[13]}, {46, letters[12]}, {18, digits[1]},   {19, digits[2]},   {20, digits[3]},   {21, digits[4]},
    {22, digits[6]},   {23, digits[5]},   {25, digits[9]},   {26, digits[7]},   {28, digits[8]},   {29, digits[0]},
    {27, {3, 1}},      {24, {3, 0}},      {33, {3, 2}},      {30, {2, 1}},      {42, {2, 3}},      {41, {3, 5}},
    {39, {3, 4}},      {43, {4, 7}},      {47, {3, 7}},      {44, {3, 6}},
};

// The key of one character (a letter in either case, a digit or a symbol).
std::optional<std::pair<CPCKey, bool>> characterKey(const std::string& c) {
    // Both cases of a letter give the same key with the flag false: for a host key the held Shift
    // decides, and in a script "A" and "a" press the same key.
    if (c.size() == 1) {
        const char ch = c[0];
        if (ch >= 'a' && ch <= 'z') return std::pair{letters[ch - 'a'], false};
        if (ch >= 'A' && ch <= 'Z') return std::pair{letters[ch - 'A'], false};
        if (ch >= '0' && ch <= '9') return std::pair{digits[ch - '0'], false};
    }
    for (const Symbol& s : symbols)
        if (c == s.text) return std::pair{s.key, s.shifted};
    return std::nullopt;
}

// Splits UTF-8 text into its scalars (malformed bytes become single-byte pieces).
std::vector<std::string> scalars(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC2 >> 5 is 6, so a pound sign takes two bytes. A stray
        // continuation byte counts as one.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken a byte at a time.
        if (i + n > text.size()) n = 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

void CPCKeyboard::reset() {
    held_.clear();
    shiftHeld = controlHeld = copyHeld = false;
    pads = {0, 0};
    padKeys.clear();
    script.clear();
    scriptIndex = scriptFrame = 0;
    scriptPressing = false;
    scriptKeys.clear();
    recompute();
}

std::optional<CPCKeyboard::Press> CPCKeyboard::mapping(uint16_t code, const std::optional<std::string>& characters) const {
    for (const Special& s : specials)
        if (s.code == code) return Press{{s.key}, false, false, s.joystick};
    // Control can turn the character into a control code, so the position table decides then.
    if (!controlHeld && characters) {
        const auto pieces = scalars(*characters);
        if (pieces.size() == 1)
            if (auto k = characterKey(pieces[0])) {
                // Letters and digits set neither flag, so the held Shift passes through. A symbol
                // sets exactly one: Shift+2 typing "@" on the host suppresses Shift, because the
                // CPC has "@" unshifted.
                const bool symbol = !std::isalnum(static_cast<unsigned char>(pieces[0][0])) || pieces[0].size() > 1;
                return Press{{k->first}, symbol && k->second, symbol && !k->second, 0};
            }
    }
    for (const Position& p : positions)
        if (p.code == code) return Press{{p.key}, false, false, 0};
    return std::nullopt;
}

void CPCKeyboard::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown) {
    auto it = held_.find(keyCode);
    if (isDown) {
        // A key released but still waiting for its second frame may go down again; it then starts
        // a new press at age 0.
        if (it != held_.end() && !it->second.released) return;  // host auto-repeat
        auto press = mapping(keyCode, characters);
        if (!press) return;
        // The mapping is kept from the moment of the press, so the release lifts the same keys
        // even if Shift or the character has changed since.
        held_[keyCode] = *press;
        recompute();
    } else if (it != held_.end()) {
        // A tap shorter than a frame is only marked here: two ticks bring its age to 2 and the
        // second removes it, so the CPC's keyboard scan has time to see it.
        if (it->second.age >= 2) {
            held_.erase(it);
            recompute();
        } else {
            it->second.released = true;
        }
    }
}

void CPCKeyboard::tick() {
    bool removed = false;
    for (auto it = held_.begin(); it != held_.end();) {
        ++it->second.age;
        if (it->second.released && it->second.age >= 2) {
            it = held_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) recompute();
    if (scriptIndex < static_cast<int>(script.size())) {
        // Each step: `gap` frames up, then `hold` frames down.
        const Step& step = script[static_cast<size_t>(scriptIndex)];
        // With gap 3 and hold 3 the third tick presses the keys and the sixth lifts them. A hold
        // of 0 still lasts until the next tick.
        ++scriptFrame;
        if (!scriptPressing && scriptFrame >= step.gap) {
            scriptKeys = step.keys;
            scriptPressing = true;
            scriptFrame = 0;
            recompute();
        } else if (scriptPressing && scriptFrame >= step.hold) {
            scriptKeys.clear();
            scriptPressing = false;
            scriptFrame = 0;
            ++scriptIndex;
            recompute();
        }
    } else if (!scriptKeys.empty()) {
        // Reached when the script was replaced or emptied from outside during a press; without
        // this its keys would stay down.
        scriptKeys.clear();
        recompute();
    }
}

void CPCKeyboard::recompute() {
    // Sixteen entries because the machine indexes them with the low four bits of port C.
    lines.fill(0xFF);
    auto down = [this](CPCKey k) {
        if (k.line >= 0 && k.line < 16 && k.bit >= 0 && k.bit < 8)
            lines[static_cast<size_t>(k.line)] &= static_cast<uint8_t>(~(1 << k.bit));
    };
    bool force = false, suppress = false;
    uint8_t joystick = 0;
    for (const auto& [code, p] : held_) {
        for (CPCKey k : p.keys) down(k);
        force |= p.forceShift;
        suppress |= p.suppressShift;
        joystick |= p.joystick;
    }
    for (CPCKey k : scriptKeys) down(k);
    for (CPCKey k : padKeys) down(k);
    // Where one held key forces Shift and another suppresses it, forcing wins. A script's own
    // Shift is among its keys and is not suppressed.
    if ((shiftHeld && !suppress) || force) down(shift);
    if (controlHeld) down(control);
    if (copyHeld) down(copy);
    lines[9] &= static_cast<uint8_t>(~((pads[0] | joystick) & 0x3F));
    // The second pad shares these bits with ordinary keys: its bit 0 reads as the 6 key.
    lines[6] &= static_cast<uint8_t>(~(pads[1] & 0x3F));
}

std::vector<CPCKeyboard::Step> CPCKeyboard::steps(const std::string& text, int hold, int gap) {
    std::vector<Step> out;
    for (const std::string& c : scalars(text)) {
        Step s;
        s.hold = hold;
        s.gap = gap;
        if (c == "\n") {
            s.keys = {{2, 2}};
        } else if (c == " ") {
            s.keys = {{5, 7}};
        } else if (auto k = characterKey(c)) {
            // Shift goes down in the same step as its key: a double quote becomes {2, 5} and {8,
            // 1} together.
            if (k->second) s.keys.push_back(shift);
            s.keys.push_back(k->first);
        } else {
            // No step is added, so a skipped character costs no frames.
            continue;
        }
        out.push_back(std::move(s));
    }
    return out;
}

void CPCKeyboard::dropTypedSteps() {
    if (scriptIndex <= 0) return;
    script.erase(script.begin(), script.begin() + std::min<int64_t>(scriptIndex, static_cast<int64_t>(script.size())));
    // The frame count and pressing flag stay, since they belong to the current step, which is now
    // the first.
    scriptIndex = 0;
}

void CPCKeyboard::save(StateWriter& w) const {
    // Steps already typed are not needed to go on; leaving them out keeps a long
    // typing session within what a load accepts.
    const size_t from = static_cast<size_t>(std::clamp<int64_t>(scriptIndex, 0, static_cast<int64_t>(script.size())));
    w.integer(static_cast<int64_t>(script.size() - from));
    for (size_t i = from; i < script.size(); ++i) {
        const Step& s = script[i];
        w.integer(static_cast<int64_t>(s.keys.size()));
        for (CPCKey k : s.keys) {
            w.integer(k.line);
            w.integer(k.bit);
        }
        w.integer(s.hold);
        w.integer(s.gap);
    }
    // Relative to the steps written: with five steps and index 2, three are saved and this is 0.
    w.integer(scriptIndex - static_cast<int64_t>(from));
    w.integer(scriptFrame);
    w.boolean(scriptPressing);
}

void CPCKeyboard::load(StateReader& r) {
    const int64_t count = r.integer();
    if (r.failed() || count < 0 || count > maxSteps) {
        r.fail();
        return;
    }
    // Everything is read into locals and checked first, so a rejected state leaves the present
    // script untouched. The reads must keep the order of save.
    std::vector<Step> loaded;
    for (int64_t i = 0; i < count; ++i) {
        Step s;
        const int64_t keys = r.integer();
        if (r.failed() || keys < 0 || keys > 8) {
            r.fail();
            return;
        }
        for (int64_t k = 0; k < keys; ++k) {
            const int64_t line = r.integer(), bit = r.integer();
            // The masks keep any stored number inside the matrix.
            s.keys.push_back({static_cast<int>(line & 15), static_cast<int>(bit & 7)});
        }
        const int64_t hold = r.integer(), gap = r.integer();
        if (r.failed() || hold < 0 || hold > 1000 || gap < 0 || gap > 1000) {
            r.fail();
            return;
        }
        s.hold = static_cast<int>(hold);
        s.gap = static_cast<int>(gap);
        loaded.push_back(std::move(s));
    }
    const int64_t index = r.integer(), frame = r.integer();
    const bool pressing = r.boolean();
    // An index equal to the count is valid: the script has finished.
    if (r.failed() || index < 0 || index > count || frame < 0 || frame > 1000) {
        r.fail();
        return;
    }
    script = std::move(loaded);
    scriptIndex = static_cast<int>(index);
    scriptFrame = static_cast<int>(frame);
    scriptPressing = pressing;
    // The pressed keys are not in the state, so they come from the current step; a finished script
    // has none.
    scriptKeys = pressing && scriptIndex < static_cast<int>(script.size()) ? script[static_cast<size_t>(scriptIndex)].keys
                                                                           : std::vector<CPCKey>{};
    recompute();
}

}  // namespace vantile::cpc
