/*
 * Translates SDL key changes into Macintosh key codes and delivers them to the game in play. An
 * event enters KeyboardHub::handle(), passes through the hub's single handler to
 * HardwareKeyboard::key(), and is tried there first as a modifier, then in the static table. A
 * session with a keyboard gets key events with text and modifiers; another gets held codes in its
 * input reader. The constructor takes the handler and stop(), which the destructor also calls,
 * gives it back.
 */
#include "app/session/HardwareKeyboard.hpp"

#include "app/session/GameSession.hpp"

#include <SDL2/SDL.h>

namespace vantile::session {

namespace HostKeys {

// Built once on the first call and never changed, so callers may keep references to its entries.
const std::map<int, Mapped>& table() {
    static const std::map<int, Mapped> built = [] {
        std::map<int, Mapped> t;
        // Letters: the Macintosh codes follow the physical ANSI positions, not the alphabet.
        static const uint16_t letters[26] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                             45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
        // SDL's letter scancodes run from A to Z without gaps, so i is both offset and alphabet
        // index: i = 1 gives B with code 11, "b" and "B".
        for (int i = 0; i < 26; ++i)
            t[SDL_SCANCODE_A + i] = {letters[i], std::string(1, char('a' + i)), std::string(1, char('A' + i))};
        // SDL numbers the digit row 1 ... 9, 0.
        static const uint16_t digits[10] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
        static const char* shiftedDigits[10] = {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")"};
        // The last pass, i = 9, is the 0 key. '1' + 9 would be ':', so its character is chosen
        // apart; it gets code 29 and ")" with shift.
        for (int i = 0; i < 10; ++i)
            t[SDL_SCANCODE_1 + i] = {digits[i], std::string(1, i == 9 ? '0' : char('1' + i)), shiftedDigits[i]};
        t[SDL_SCANCODE_MINUS] = {27, "-", "_"};
        t[SDL_SCANCODE_EQUALS] = {24, "=", "+"};
        t[SDL_SCANCODE_LEFTBRACKET] = {33, "[", "{"};
        t[SDL_SCANCODE_RIGHTBRACKET] = {30, "]", "}"};
        t[SDL_SCANCODE_BACKSLASH] = {42, "\\", "|"};
        t[SDL_SCANCODE_SEMICOLON] = {41, ";", ":"};
        t[SDL_SCANCODE_APOSTROPHE] = {39, "'", "\""};
        t[SDL_SCANCODE_GRAVE] = {50, "`", "~"};
        t[SDL_SCANCODE_COMMA] = {43, ",", "<"};
        t[SDL_SCANCODE_PERIOD] = {47, ".", ">"};
        t[SDL_SCANCODE_SLASH] = {44, "/", "?"};
        t[SDL_SCANCODE_SPACE] = {49, " ", " "};
        t[SDL_SCANCODE_RETURN] = {36, "\r", "\r"};
        // These keys type no text, so a keyboard core receives their code alone.
        const std::pair<int, uint16_t> silent[] = {
            {SDL_SCANCODE_TAB, 48},      {SDL_SCANCODE_BACKSPACE, 51}, {SDL_SCANCODE_ESCAPE, 53},
            {SDL_SCANCODE_LEFT, 123},    {SDL_SCANCODE_RIGHT, 124},    {SDL_SCANCODE_DOWN, 125},
            {SDL_SCANCODE_UP, 126},      {SDL_SCANCODE_HOME, 115},     {SDL_SCANCODE_END, 119},
            {SDL_SCANCODE_PAGEUP, 116},  {SDL_SCANCODE_PAGEDOWN, 121}, {SDL_SCANCODE_DELETE, 117},
            {SDL_SCANCODE_F1, 122},      {SDL_SCANCODE_F2, 120},       {SDL_SCANCODE_F3, 99},
            {SDL_SCANCODE_F4, 118},      {SDL_SCANCODE_F5, 96},        {SDL_SCANCODE_F6, 97},
            {SDL_SCANCODE_F7, 98},       {SDL_SCANCODE_F8, 100},       {SDL_SCANCODE_F9, 101},
            {SDL_SCANCODE_F10, 109},     {SDL_SCANCODE_F11, 103},      {SDL_SCANCODE_F12, 111},
        };
        for (auto [scancode, code] : silent) t[scancode] = {code, std::nullopt, std::nullopt};
        return t;
    }();
    return built;
}

// Left and right keys give the same modifier. An empty result tells HardwareKeyboard::key() to
// look the scancode up in the table.
std::optional<HostModifiers> modifier(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return HostModifiers::shift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return HostModifiers::control;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return HostModifiers::option;
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI: return HostModifiers::command;
    default: return std::nullopt;
    }
}

}  // namespace HostKeys

KeyboardHub& KeyboardHub::shared() {
    static KeyboardHub hub;
    return hub;
}

void KeyboardHub::key(int scancode, bool pressed) {
    // The handler may replace itself while it runs.
    Handler handler = handler_;
    // Running the copy keeps the function object alive even if handler_ is assigned during the
    // call. With no handler set, the key change is dropped.
    if (handler) handler(scancode, pressed);
}

bool KeyboardHub::handle(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
    // A repeat still counts as handled, so the caller gets true, but the handler doesn't see it.
    if (event.key.repeat) return true;
    key(event.key.keysym.scancode, event.type == SDL_KEYDOWN);
    return true;
}

bool arrowsAlsoMoveThePad(BuiltInSystem system) {
    // Computers whose keyboard does not steer their games' joystick or pad by itself: the
    // arrows go to the keyboard (the BBC Micro's, X68000's and Apple IIe's cursor keys,
    // which many of their games read) and hold the pad's directions too. The Odyssey 2's
    // keyboard has no cursor keys, so there they steer the joysticks only.
    switch (system) {
    case BuiltInSystem::odyssey2:
    case BuiltInSystem::bbcmicro:
    case BuiltInSystem::x68000:
    case BuiltInSystem::apple2: return true;
    default: return false;
    }
}

namespace {
// Left, right, down and up, in the table's order; stop() walks the same range.
bool isArrow(uint16_t code) { return code >= 123 && code <= 126; }
}  // namespace

HardwareKeyboard::HardwareKeyboard(const std::shared_ptr<GameSession>& session, KeyboardHub& hub)
    : session_(session), hub_(hub) {
    // KeyboardHub::key() runs a copy of the handler, which can outlast this object. The weak flag
    // expires with alive_, so a late call does nothing instead of using a dead this.
    std::weak_ptr<bool> alive = alive_;
    hub_.setHandler([this, alive](int scancode, bool pressed) {
        if (alive.lock()) key(scancode, pressed);
    }, this);
}

HardwareKeyboard::~HardwareKeyboard() { stop(); }

// May run twice, once by hand and again from the destructor. A later owner's handler is left
// alone, but the release event is queued again if the session still lives.
void HardwareKeyboard::stop() {
    hub_.clearHandler(this);
    auto session = session_.lock();
    if (session && session->hasKeyboard()) {
        session->addKeyEvent({GameSession::kReleaseAllKeys, std::nullopt, HostModifiers{}, false});
        session->setModifiers(HostModifiers{});
        // key() also entered the arrows in the input reader's held codes, a separate set from the
        // queued key events, so they are let go there one by one.
        if (arrowsAlsoMoveThePad(session->system()))
            for (uint16_t code = 123; code <= 126; ++code) session->input().setKey(code, false);
    }
}

void HardwareKeyboard::key(int scancode, bool pressed) {
    auto session = session_.lock();
    if (!session) return;
    // Modifier keys end in this branch: they change modifiers_ and never become key events or held
    // codes themselves.
    if (auto m = HostKeys::modifier(scancode)) {
        if (pressed)
            modifiers_.insert(*m);
        else
            modifiers_.remove(*m);
        if (session->hasKeyboard()) session->setModifiers(modifiers_);
        return;
    }
    const auto& table = HostKeys::table();
    auto it = table.find(scancode);
    if (it == table.end()) return;
    const HostKeys::Mapped& mapped = it->second;
    if (session->hasKeyboard()) {
        // Shift picks the shifted text where the key has one: the 1 key sends code 18 with "!"
        // under Shift and "1" without. The left arrow sends 123 with no text.
        auto characters = modifiers_.contains(HostModifiers::shift) && mapped.shifted ? mapped.shifted : mapped.character;
        session->addKeyEvent({mapped.code, characters, modifiers_, pressed});
        if (isArrow(mapped.code) && arrowsAlsoMoveThePad(session->system())) session->input().setKey(mapped.code, pressed);
    } else {
        // Text and modifiers don't matter here; the code stays held until its release arrives.
        session->input().setKey(mapped.code, pressed);
    }
}

}  // namespace vantile::session
