/*
 * Starts the program on a floppy disc by working the machine's keyboard and mouse as a player
 * would. One half turns the disc's root directory and title into command text, and that text into
 * key presses and releases. The other half is a state machine stepped once per frame: it waits for
 * a still screen, types the events, watches the bottom of the picture for a new icon, steers the
 * pointer there and clicks. The stages share one screen region, a reference copy of its pixels and
 * a stability counter, so the order in which they reset these matters. A player's input ends the
 * sequence at whatever stage it has reached.
 */
#include "systems/archimedes/ArchimedesStart.hpp"

#include "systems/archimedes/ArchimedesMachine.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace vantile::arc {

namespace {
// Digit codes used only for characters typed by number in keys(); ordinary digits take their codes
// from plain().
const std::map<char32_t, uint8_t>& keypad() {
    static const std::map<char32_t, uint8_t> t{{'0', 0x65}, {'1', 0x5A}, {'2', 0x5B}, {'3', 0x5C}, {'4', 0x48},
                                         {'5', 0x49}, {'6', 0x4A}, {'7', 0x37}, {'8', 0x38}, {'9', 0x39}};
    return t;
}
const std::map<char32_t, uint8_t>& plain() {
    static const std::map<char32_t, uint8_t> t = [] {
        std::map<char32_t, uint8_t> m{{'`', 0x10}, {'-', 0x1B}, {'=', 0x1C}, {'[', 0x31}, {']', 0x32}, {'\\', 0x33},
                                      {';', 0x45}, {'\'', 0x46}, {',', 0x55}, {'.', 0x56}, {'/', 0x57}, {' ', 0x5F}};
        for (int d = 1; d <= 9; ++d) m[static_cast<char32_t>('0' + d)] = static_cast<uint8_t>(0x10 + d);
        m['0'] = 0x1A;
        const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        // Codes run consecutively along each letter row, so a letter is its row's start plus its
        // position: 'e' is 0x27 + 2 = 0x29.
        const uint8_t starts[] = {0x27, 0x3C, 0x4E};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i) m[static_cast<char32_t>(rows[r][i])] = static_cast<uint8_t>(starts[r] + i);
        return m;
    }();
    return t;
}
const std::map<char32_t, uint8_t>& shifted() {
    static const std::map<char32_t, uint8_t> t = [] {
        std::map<char32_t, uint8_t> m{{'!', 0x11}, {'"', 0x12}, {'#', 0x13}, {'$', 0x14}, {'%', 0x15}, {'^', 0x16},
                                      {'&', 0x17}, {'*', 0x18}, {'(', 0x19}, {')', 0x1A}, {'_', 0x1B}, {'+', 0x1C},
                                      {'{', 0x31}, {'}', 0x32}, {'|', 0x33}, {':', 0x45}, {'@', 0x46}, {'<', 0x55},
                                      {'>', 0x56}, {'?', 0x57}, {'~', 0x10}};
        // A capital shares the key of its small letter, 32 code points higher; keys() supplies the
        // difference by holding 0x4C.
        for (char c = 'a'; c <= 'z'; ++c) m[static_cast<char32_t>(c - 32)] = plain().at(static_cast<char32_t>(c));
        return m;
    }();
    return t;
}

std::string toUTF8(const std::u32string& s) {
    std::string out;
    icu::UnicodeString u;
    for (char32_t c : s) u.append(static_cast<UChar32>(c));
    u.toUTF8String(out);
    return out;
}

// Case and accents folded without a locale: NFD, marks dropped, case folded.
std::u32string fold(const std::u32string& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString u;
    for (char32_t c : s) u.append(static_cast<UChar32>(c));
    // If the normalizer is unavailable the text stays composed, and accented letters then keep
    // their accents through the loop below.
    if (nfd && U_SUCCESS(status)) u = nfd->normalize(u, status);
    std::u32string out;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        // ICU strings are UTF-16, so a character outside the basic plane takes two units and must
        // be stepped over whole.
        i += U16_LENGTH(c);
        if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK) continue;
        out += static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    return out;
}

std::u32string lower(const std::u32string& s) {
    std::u32string out;
    for (char32_t c : s) out += static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    return out;
}
}  // namespace

std::u32string ArchimedesStart::fromUTF8(const std::string& text) {
    std::u32string out;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        out += static_cast<char32_t>(c);
    }
    return out;
}

// Looks for the first directory block at 1 KB steps and reads its entries; the result is empty
// when no tag is found. Offsets are checked against the shorter of the image and 64 KB, so a
// truncated image gives fewer entries and no read past its end.
std::vector<ArchimedesStart::Entry> ArchimedesStart::rootEntries(const ADFSDisc& disc) {
    std::vector<Entry> entries;
    const auto& d = disc.data;
    const size_t limit = std::min<size_t>(d.size(), 65536);
    if (limit < 3073) return entries;
    for (size_t D = 1024; D <= 62464; D += 1024) {
        if (D + 5 > limit) break;
        const std::string tag(reinterpret_cast<const char*>(&d[D + 1]), 4);
        if (tag != "Hugo" && tag != "Nick") continue;
        for (size_t i = 0; i < 78; ++i) {
            // Entries are 26 bytes each and follow a 5-byte header, so entry 2 starts at D + 57. A
            // zero first byte ends the list.
            const size_t e = D + 5 + 26 * i;
            if (e + 26 > limit || d[e] == 0) break;
            std::u32string name;
            for (size_t k = 0; k < 10; ++k) {
                const uint8_t b = d[e + k];
                // A name shorter than ten bytes ends at a control character, or at 0x8D, which is
                // a carriage return with its top bit set.
                if (b < 32 || (b & 0x7F) == 13) break;
                name += static_cast<char32_t>(b);
            }
            entries.push_back({toUTF8(name), (d[e + 25] & 8) != 0});
        }
        // Only the first directory found counts; later blocks with the same tag would be other
        // directories.
        break;
    }
    return entries;
}

// Chooses what to type: a !boot entry first, then the application matching the title, then the
// first application, and with no application just the opening of the directory.
std::u32string ArchimedesStart::commands(const ADFSDisc& disc, const std::string& title) {
    const auto entries = rootEntries(disc);
    const std::u32string open = std::u32string(1, marker) + U"Filer_OpenDir adfs::0.$";
    auto run = [&](const std::string& name) { return open + U"\rFiler_Run adfs::0.$." + fromUTF8(name) + U"\r\r"; };
    for (const Entry& e : entries)
        if (lower(fromUTF8(e.name)) == U"!boot") return run(e.name);
    static const std::set<std::u32string> excluded{U"!system", U"!scrap", U"!fonts", U"!boot"};
    std::vector<const Entry*> apps;
    // Applications are directories whose names begin with '!'; the shared resource ones are
    // excluded because they are not what the disc is meant to start.
    for (const Entry& e : entries) {
        const std::u32string n = fromUTF8(e.name);
        if (e.isDirectory && !n.empty() && n[0] == '!' && !excluded.count(lower(n))) apps.push_back(&e);
    }
    if (apps.empty()) return open + U"\r\r";
    std::vector<std::u32string> words;
    std::u32string word;
    // The added space ends the last word, which would otherwise never be pushed.
    for (char32_t c : lower(fromUTF8(title)) + U" ") {
        if (u_isalnum(static_cast<UChar32>(c))) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(fold(word));
            word.clear();
        }
    }
    for (const Entry* app : apps) {
        const std::u32string name = fold(fromUTF8(app->name).substr(1));
        // A name of four or more letters may also match the start of a longer title word: !Elite
        // matches "elite2", while !Pac needs the exact word "pac". The outer loop is over
        // applications, so directory order settles ties.
        for (const auto& w : words)
            if (w == name || (name.size() >= 4 && w.compare(0, name.size(), name) == 0)) return run(app->name);
    }
    return run(apps.front()->name);
}

// Each tap is a press followed by a release, so a capital letter becomes four events. Characters
// from 256 up have no key sequence and are dropped.
std::vector<ArchimedesStart::KeyEvent> ArchimedesStart::keys(const std::u32string& text) {
    std::vector<KeyEvent> out;
    auto tap = [&](uint8_t code) {
        out.push_back({code, true});
        out.push_back({code, false});
    };
    for (char32_t c : text) {
        if (c == 13) {
            tap(0x47);
        } else if (c == marker) {
            tap(0x0C);
        } else if (c < 128 && plain().count(c)) {
            tap(plain().at(c));
        } else if (c < 128 && shifted().count(c)) {
            out.push_back({0x4C, true});
            tap(shifted().at(c));
            out.push_back({0x4C, false});
        } else if (c < 256) {
            // Characters without a key of their own are entered as their decimal code with 0x5E
            // held throughout: é is 233, tapped as 2, 3, 3 on the keypad codes.
            out.push_back({0x5E, true});
            for (char digit : std::to_string(static_cast<unsigned>(c))) tap(keypad().at(static_cast<char32_t>(digit)));
            out.push_back({0x5E, false});
        }
    }
    return out;
}

namespace {
std::optional<int64_t> typingAt() {
    // Read once per process. The whole value must be a decimal number; with trailing text it is
    // ignored and the screen test decides instead.
    static const std::optional<int64_t> v = []() -> std::optional<int64_t> {
        const char* t = std::getenv("ARC_TYPE_AT");
        if (!t || !*t) return std::nullopt;
        char* end = nullptr;
        long long n = std::strtoll(t, &end, 10);
        if (*end) return std::nullopt;
        return n;
    }();
    return v;
}
bool startLog() {
    static const bool on = std::getenv("ARC_STARTLOG") != nullptr;
    return on;
}
const char* stageName(ArchimedesAutoStart::Stage s) {
    // Indexed by the enum's value, so the order here must follow the order of Stage.
    static const char* names[] = {"booting", "typing", "waitingForIcon", "steering", "clicking", "done"};
    return names[static_cast<int>(s)];
}
int nearest(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

// Keeps a pointer to the machine, which must therefore outlive this object.
ArchimedesAutoStart::ArchimedesAutoStart(ArchimedesMachine& machine, std::vector<ArchimedesStart::KeyEvent> typed)
    : machine_(&machine), typed_(std::move(typed)) {}

void ArchimedesAutoStart::enter(Stage s) {
    stage = s;
    // step() increments the frame after its switch, so the new stage's first step sees an elapsed
    // count of 0.
    stageStart = frame + 1;
    if (startLog()) std::fprintf(stderr, "START frame %lld: %s\n", static_cast<long long>(frame), stageName(s));
}

// Copies the region row by row; its right and bottom edges are exclusive. newIcon() relies on this
// order to turn an index back into a position.
std::vector<uint32_t> ArchimedesAutoStart::pixels() const {
    std::vector<uint32_t> out;
    const auto& f = machine_->vidc.frame;
    for (int y = region[1]; y < region[3]; ++y)
        for (int x = region[0]; x < region[2]; ++x) out.push_back(f[static_cast<size_t>(y * VIDC::width + x)]);
    return out;
}

// Samples the bottom 40 lines every tenth frame and reports true after five matches in a row. Any
// difference starts the count again.
bool ArchimedesAutoStart::desktopStill() {
    if (lastTaskStart < 0 || frame % 10 != 0) return false;
    const auto r = machine_->vidc.displayRect();
    region = {r[0], std::max(r[3] - 40, r[1]), r[2], r[3]};
    auto now = pixels();
    if (now.size() == reference.size() && now == reference) {
        // A blank or two-colour strip is also still, so it does not count as a desktop. Counting
        // stops at the third colour.
        std::set<uint32_t> colours;
        for (size_t i = 0; i < now.size() && i < 200000 && colours.size() <= 2; ++i) colours.insert(now[i]);
        if (colours.size() > 2)
            stableFrames += 10;
        else
            stableFrames = 0;
    } else {
        stableFrames = 0;
    }
    reference = std::move(now);
    return stableFrames > 49;
}

// Returns the box around all pixels that differ from the reference, with inclusive edges. A change
// in the left half, or a box over 160 pixels wide or 120 high, is refused as something other than
// one icon.
std::optional<ArchimedesAutoStart::Box> ArchimedesAutoStart::newIcon() const {
    if (region[0] >= region[2] || region[1] >= region[3]) return std::nullopt;
    const auto now = pixels();
    if (now.size() != reference.size()) return std::nullopt;
    const int width = region[2] - region[0];
    int minX = INT32_MAX, maxX = -1, minY = INT32_MAX, maxY = -1;
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] == reference[i]) continue;
        // With a region 640 wide, index 1300 is x 20, y 2.
        const int x = static_cast<int>(i % static_cast<size_t>(width)), y = static_cast<int>(i / static_cast<size_t>(width));
        if (x < width / 2) return std::nullopt;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    if (maxX < 0 || maxX - minX > 159 || maxY - minY >= 120) return std::nullopt;
    return Box{region[0] + minX, region[1] + minY, region[0] + maxX, region[1] + maxY};
}

void ArchimedesAutoStart::step() {
    auto& kb = machine_->keyboard;
    switch (stage) {
    case Stage::booting: {
        bool go;
        if (auto at = typingAt())
            go = frame >= *at;
        else
            go = frame >= 2000 || desktopStill();
        if (go) {
            const auto r = machine_->vidc.displayRect();
            // The icon search needs a taller strip than the stillness test, so the region grows to
            // 160 lines and the reference is taken again, before any key can alter the picture.
            region = {r[0], std::max(r[3] - 160, r[1]), r[2], r[3]};
            mode = machine_->vidc.modeKey();
            reference = pixels();
            enter(Stage::typing);
        }
        break;
    }
    case Stage::typing: {
        const int64_t e = frame - stageStart;
        // One event every third frame, so a tap holds its key for three frames. The first turn
        // past the last event moves on.
        if (e >= 0 && e % 3 == 0) {
            const size_t index = static_cast<size_t>(e / 3);
            if (index < typed_.size()) {
                kb.key(typed_[index].code, typed_[index].down);
            } else {
                lastBox.reset();
                stableFrames = 0;
                enter(Stage::waitingForIcon);
            }
        }
        break;
    }
    case Stage::waitingForIcon: {
        const int64_t e = frame - stageStart;
        // A changed display mode means something has taken over the screen, so there is no icon
        // left to click.
        if (machine_->vidc.modeKey() != mode) {
            enter(Stage::done);
        } else if (e >= 6001) {
            enter(Stage::done);
        } else if (e % 5 == 0) {
            const auto box = newIcon();
            // The same box must be seen again on ten consecutive samples, five frames apart, so an
            // icon still being drawn is not taken as the target.
            if (box && lastBox && *box == *lastBox) {
                stableFrames += 5;
                if (stableFrames >= 50) {
                    target = {((*box)[0] + (*box)[2]) / 2, ((*box)[1] + (*box)[3]) / 2};
                    moves = 0;
                    enter(Stage::steering);
                }
            } else {
                stableFrames = 0;
            }
            lastBox = box;
        }
        break;
    }
    case Stage::steering: {
        // Moves are spaced four frames apart, and each is worked out afresh from where the cursor
        // now is, so errors in the scale correct themselves.
        if ((frame - stageStart) % 4 != 0) break;
        const auto [px, py] = machine_->vidc.cursorPosition();
        const int dx = target.first - px - 2, dy = target.second - py - 2;
        // Within 3 pixels on both axes is close enough; after 40 moves it clicks wherever the
        // pointer is, so steering cannot go on for ever.
        if ((std::abs(dx) <= 3 && std::abs(dy) <= 3) || moves >= 40) {
            kb.key(0x70, true);
            enter(Stage::clicking);
            break;
        }
        // Converts a pixel distance to mouse units, at most 60 per move: 100 pixels across gives
        // 100 / 2.4, rounded to 42, while 300 gives 125 and is cut to 60.
        auto amount = [](int d, double scale) {
            if (std::abs(d) <= 3) return 0;
            int m = nearest(d / scale);
            if (m == 0) m = d > 0 ? 1 : -1;
            return std::clamp(m, -60, 60);
        };
        kb.mouseX += amount(dx, 2.4);
        // Subtracted because screen y grows downwards while the mouse count grows upwards.
        kb.mouseY -= amount(dy, 1.8);
        kb.sendNext();
        ++moves;
        break;
    }
    case Stage::clicking:
        if (frame - stageStart >= 4) {
            // Released only if still held, as it may have been let go in the meantime.
            if (kb.down.count(0x70)) kb.key(0x70, false);
            enter(Stage::done);
        }
        break;
    case Stage::done: break;
    }
    ++frame;
}

void ArchimedesAutoStart::playerActed() {
    if (stage == Stage::done) return;
    if (startLog()) std::fprintf(stderr, "START frame %lld: the player took over\n", static_cast<long long>(frame));
    // Lets go of the button pressed by the steering stage, since the clicking stage will no longer
    // run to do it.
    if (stage == Stage::clicking && machine_->keyboard.down.count(0x70)) machine_->keyboard.key(0x70, false);
    stage = Stage::done;
}

}  // namespace vantile::arc
