/*
 * Lays out an on-screen keyboard and turns touches on it into key events and latched modifiers.
 * rows() gives the keys and their relative widths, frames() fits them into panel(), and key()
 * finds the one under a point. touchesBegan() remembers in down_ what each touch pressed, so
 * touchesEnded() can release exactly that; modifier keys toggle instead and stay on after the
 * finger lifts. Results leave through the callbacks, which connect() ties to a session.
 */
#include "app/session/KeyboardView.hpp"

#include "app/session/GameSession.hpp"

#include <algorithm>

namespace vantile::session {

namespace {
using Key = KeyboardView::Key;

Key plain(std::string label, uint16_t code, double width = 1) { return {std::move(label), code, std::nullopt, std::nullopt, width, {}}; }
Key typing(std::string label, uint16_t code, std::string character, std::string shifted, double width = 1) {
    return {std::move(label), code, std::move(character), std::move(shifted), width, {}};
}
// Takes a capital and derives the unshifted text from its distance to 'A', so 'Q' types "q" and,
// with shift, "Q".
Key letter(char upper, uint16_t code) {
    return typing(std::string(1, upper), code, std::string(1, char(upper - 'A' + 'a')), std::string(1, upper));
}
Key latch(std::string label, uint16_t code, double width, HostModifiers modifier) {
    return {std::move(label), code, std::nullopt, std::nullopt, width, modifier};
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. The left
// arrow is three bytes but counts as 1, so captionSize() gives it the large size.
size_t characterCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

const std::vector<std::vector<Key>>& KeyboardView::rows() {
    // Row totals differ, for instance 13 units in the top row and 15 in the one starting with
    // Ctrl; frames() stretches each to the full width. The codes must agree with
    // HostKeys::table(), so that both keyboards send the same key.
    static const std::vector<std::vector<Key>> built = {
        {plain("Esc", 53, 1.5), plain("F1", 122), plain("F2", 120), plain("F3", 99), plain("F4", 118), plain("F5", 96),
         plain("F6", 97), plain("F7", 98), plain("F8", 100), plain("F9", 101), plain("F10", 109), plain("Home", 115, 1.5)},
        {typing("`", 50, "`", "~"), typing("1", 18, "1", "!"), typing("2", 19, "2", "@"), typing("3", 20, "3", "#"),
         typing("4", 21, "4", "$"), typing("5", 23, "5", "%"), typing("6", 22, "6", "^"), typing("7", 26, "7", "&"),
         typing("8", 28, "8", "*"), typing("9", 25, "9", "("), typing("0", 29, "0", ")"), typing("-", 27, "-", "_"),
         typing("=", 24, "=", "+"), plain("Del", 51, 1.5)},
        {plain("Tab", 48, 1.5), letter('Q', 12), letter('W', 13), letter('E', 14), letter('R', 15), letter('T', 17),
         letter('Y', 16), letter('U', 32), letter('I', 34), letter('O', 31), letter('P', 35), typing("[", 33, "[", "{"),
         typing("]", 30, "]", "}"), typing("\\", 42, "\\", "|")},
        {latch("Ctrl", 59, 1.75, HostModifiers::control), letter('A', 0), letter('S', 1), letter('D', 2), letter('F', 3),
         letter('G', 5), letter('H', 4), letter('J', 38), letter('K', 40), letter('L', 37), typing(";", 41, ";", ":"),
         typing("'", 39, "'", "\""), typing("Return", 36, "\r", "\r", 2.25)},
        {latch("Shift", 56, 2.25, HostModifiers::shift), letter('Z', 6), letter('X', 7), letter('C', 8), letter('V', 9),
         letter('B', 11), letter('N', 45), letter('M', 46), typing(",", 43, ",", "<"), typing(".", 47, ".", ">"),
         typing("/", 44, "/", "?"), latch("Shift", 60, 1.75, HostModifiers::shift)},
        {latch("Opt", 58, 1.5, HostModifiers::option), latch("Cmd", 55, 1.5, HostModifiers::command),
         typing("Space", 49, " ", " ", 6), plain("\u2190", 123), plain("\u2191", 126), plain("\u2193", 125),
         plain("\u2192", 124)},
    };
    return built;
}

// A twelfth of the view's height within limits: 480 gives 40, 360 would give 30 and is raised to
// 34, and 600 would give 50 and is cut to 46.
double KeyboardView::rowHeight() const { return std::clamp(size_.height / 12, 34.0, 46.0); }

TouchRect KeyboardView::panel() const {
    double rh = rowHeight();
    double pw = std::min(size_.width - safe_.left - safe_.right, 980.0);
    // The 6 is the number of rows in rows() and must change with it. At a row height of 40 the
    // panel is 254 high.
    double ph = 6 * rh + 14;
    return {(size_.width - pw) / 2, size_.height - safe_.bottom - ph - 2, pw, ph};
}

std::vector<KeyboardView::Placed> KeyboardView::frames() const {
    TouchRect p = panel();
    TouchRect inner{p.x + 4, p.y + 6, p.width - 8, p.height - 12};
    double rh = rowHeight();
    std::vector<Placed> out;
    const auto& all = rows();
    for (size_t r = 0; r < all.size(); ++r) {
        double units = 0;
        for (const auto& k : all[r]) units += k.width;
        double top = inner.y + rh * static_cast<double>(r) + 1.5;
        double x = inner.x;
        for (const auto& k : all[r]) {
            // A key's share of the row is its width over the row's total. In a panel 788 wide the
            // inner width is 780, so in the 13-unit top row Esc takes 90 and is drawn 87 wide, the
            // 3 left over being the gap.
            double kw = inner.width * k.width / units;
            out.push_back({k, {x + 1.5, top, kw - 3, rh - 3}});
            x += kw;
        }
    }
    return out;
}

// Sits above the panel with a gap of 6, outside its rectangle, which is why pointInside() tests
// both buttons separately.
TouchRect KeyboardView::hideButton() const {
    TouchRect p = panel();
    return {p.maxX() - 92, p.y - 38, 88, 32};
}

TouchRect KeyboardView::menuButton() const {
    TouchRect p = panel();
    return {p.x + 4, p.y - 38, 72, 32};
}

// True in the gaps between keys as well, since the whole panel counts.
bool KeyboardView::pointInside(double x, double y) const {
    return panel().contains(x, y) || hideButton().contains(x, y) || menuButton().contains(x, y);
}

std::optional<KeyboardView::Key> KeyboardView::key(double x, double y) const {
    for (const auto& placed : frames()) {
        // Drawn keys lie 3 apart, so growing each by 2 on every side leaves no dead strip between
        // neighbours. The grown edges overlap by 1, and there the key that comes first in row
        // order wins.
        TouchRect grown{placed.rect.x - 2, placed.rect.y - 2, placed.rect.width + 4, placed.rect.height + 4};
        if (grown.contains(x, y)) return placed.key;
    }
    return std::nullopt;
}

void KeyboardView::touchesBegan(const std::vector<Touch>& touches) {
    for (const Touch& t : touches) {
        // Hide and MENU end the event: hiding removes the keyboard, view and all.
        if (hideButton().contains(t.x, t.y)) {
            // The local copy keeps the callback alive if closing destroys this view. Nothing of
            // the view may be used after the call, hence the immediate return, which also drops
            // the event's remaining touches.
            if (auto close = onClose) close();
            return;
        }
        if (menuButton().contains(t.x, t.y)) {
            if (auto menu = onMenu) menu();
            return;
        }
        auto k = key(t.x, t.y);
        if (!k) continue;
        // A modifier key isn't entered in down_, so lifting the finger changes nothing and a
        // second tap turns it off.
        if (k->modifier) {
            if (!modifiers_.contains(*k->modifier))
                modifiers_.insert(*k->modifier);
            else
                modifiers_.remove(*k->modifier);
            if (onModifiers) onModifiers(modifiers_);
            continue;
        }
        auto characters = modifiers_.contains(HostModifiers::shift) && k->shifted ? k->shifted : k->character;
        // A touch that somehow begins twice first lets go of its earlier key.
        if (auto old = down_.find(t.id); old != down_.end()) {
            // Otherwise the new entry would overwrite the old one in down_, and the first key
            // would never get its release.
            if (auto lit = litCodes_.find(old->second.first); lit != litCodes_.end()) litCodes_.erase(lit);
            if (onKey) onKey(old->second.first, old->second.second, modifiers_, false);
        }
        // The text is stored with the code so that the release repeats it even if Shift has been
        // toggled meanwhile: a key pressed as "!" is released as "!".
        down_[t.id] = {k->code, characters};
        litCodes_.insert(k->code);
        if (onKey) onKey(k->code, characters, modifiers_, true);
    }
}

void KeyboardView::touchesEnded(const std::vector<Touch>& touches) {
    for (const Touch& t : touches) {
        auto it = down_.find(t.id);
        // Touches that began on a modifier key or between keys have no entry and need no release.
        if (it == down_.end()) continue;
        // Copies the pair, because the erase below destroys the entry. The modifiers sent with the
        // release are the current ones, not those at the press.
        auto [code, characters] = it->second;
        down_.erase(it);
        if (onKey) onKey(code, characters, modifiers_, false);
        if (auto lit = litCodes_.find(code); lit != litCodes_.end()) litCodes_.erase(lit);
    }
}

bool KeyboardView::isLit(const Key& k) const {
    if (litCodes_.count(k.code)) return true;
    // Both Shift keys light together, as they share one modifier.
    return k.modifier && modifiers_.contains(*k.modifier);
}

std::string KeyboardView::caption(const Key& k) const {
    auto text = modifiers_.contains(HostModifiers::shift) && k.shifted ? k.shifted : k.character;
    // Space and Return type text that can't be seen, so they show their label, as do keys without
    // text. A letter shows "q" until Shift is on, then "Q".
    if (!text || *text == " " || *text == "\r") return k.label;
    return *text;
}

double KeyboardView::captionSize(const std::string& caption, const TouchRect& frame) const {
    // Captions of three or more characters, such as "F10", get the small size. On a key 31 high
    // the cap is 13.02, which shrinks a single letter from 17 but leaves 11 as it is.
    double size = characterCount(caption) > 2 ? 11 : 17;
    return std::min(size, 0.42 * frame.height);
}

void KeyboardView::connect(const std::shared_ptr<GameSession>& session) {
    // The callbacks hold the session weakly, so the keyboard doesn't keep a finished game alive;
    // once it is gone, or if it takes no key events, touches are ignored.
    std::weak_ptr<GameSession> weak = session;
    onKey = [weak](uint16_t code, const std::optional<std::string>& characters, HostModifiers modifiers, bool down) {
        auto s = weak.lock();
        if (s && s->hasKeyboard()) s->addKeyEvent({code, characters, modifiers, down});
    };
    onModifiers = [weak](HostModifiers modifiers) {
        auto s = weak.lock();
        if (s && s->hasKeyboard()) s->setModifiers(modifiers);
    };
}

}  // namespace vantile::session
