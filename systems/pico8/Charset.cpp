// The console's 256 characters by their Unicode forms, and the conversions between
// UTF-8 and console codes.
#include "systems/pico8/Cart.hpp"

#include <algorithm>

namespace vantile::p8::pico8::charset {
namespace {

// The UTF-8 forms of codes 0-255 in order (code 0 is the one NUL byte at the start).
const char utf8_chars_tail[] =
    "¹²³⁴⁵⁶⁷⁸\t\nᵇᶜ\rᵉᶠ"
    "▮■□⁙⁘‖◀▶「」¥•、。゛゜"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
    "○"
    "█▒🐱⬇️░✽●♥☉웃⌂⬅️😐♪🅾️◆…➡️★⧗⬆️ˇ∧❎▤▥"
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんっゃゅょ"
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲンッャュョ"
    "◜◝";

// Both directions of the conversion. multibyte_start marks the first bytes of the longer forms, so
// ordinary ASCII skips the map search.
struct tables {
    std::array<std::string, 256> forms;
    std::map<std::string, uint8_t> to_pico8;
    std::array<bool, 256> multibyte_start{};
    tables() {
        // Set by hand because a C string ends at its first NUL.
        forms[0] = std::string(1, '\0');
        std::string all = utf8_chars_tail;
        size_t pos = 0;
        for (int c = 1; c < 256 && pos < all.size(); ++c) {
            uint8_t lead = uint8_t(all[pos]);
            // The lead byte tells the length of a UTF-8 character.
            size_t len = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            // A variation selector (U+FE0F) belongs to the character before it: the down arrow
            // takes 3 + 3 = 6 bytes and is still one code.
            if (all.compare(pos + len, 3, "\xEF\xB8\x8F") == 0) len += 3;
            forms[c] = all.substr(pos, len);
            pos += len;
        }
        for (int c = 0; c < 256; ++c) {
            to_pico8[forms[c]] = uint8_t(c);
            if (forms[c].size() >= 2) multibyte_start[uint8_t(forms[c][0])] = true;
        }
    }
};

const tables& get() {
    // Built on first use, so initialisers in other source files can convert text before this
    // file's own have run.
    static const tables t;
    return t;
}

const bool initialised = static_init();

}  // namespace

bool static_init() {
    get();
    return true;
}

const std::string& to_utf8(uint8_t code) { return get().forms[code]; }

std::string utf8_to_pico8(const std::string& text) {
    const tables& t = get();
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t b = uint8_t(text[i]);
        size_t remaining = text.size() - i;
        if (t.multibyte_start[b] && remaining >= 2) {
            bool found = false;
            // Longest form first, up to a four-byte character plus its selector; otherwise a
            // shorter match could leave the selector behind as stray bytes.
            for (size_t len = std::min<size_t>(remaining, 7); len >= 2; --len) {
                auto it = t.to_pico8.find(text.substr(i, len));
                if (it != t.to_pico8.end()) {
                    out.push_back(char(it->second));
                    i += len;
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        // No form matched: one byte is copied as it is, and the search resumes at the next.
        out.push_back(char(b));
        ++i;
    }
    return out;
}

std::string pico8_to_utf8(const std::string& text) {
    std::string out;
    for (char c : text) out += to_utf8(uint8_t(c));
    return out;
}

}  // namespace vantile::p8::pico8::charset
