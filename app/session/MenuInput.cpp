/*
 * Turns key changes and controller snapshots into menu commands and broadcasts them to the
 * subscribed receivers. Keys arrive through the hub's handler, pads through poll(), and both end
 * in send(). Directions first pass through start(), which keeps one held direction shared by the
 * keyboard and the pads; tick() repeats it while it stays held. The clock given at construction
 * times the repeats, so tick() has to be called regularly.
 */
#include "app/session/MenuInput.hpp"

#include "app/session/HardwareKeyboard.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"

#include <SDL2/SDL.h>

#include <atomic>
#include <cmath>

namespace vantile::session {

namespace {
constexpr double kFirstRepeat = 0.4;
constexpr double kRepeat = 0.1;

bool isDirection(MenuCommand c) {
    return c == MenuCommand::up || c == MenuCommand::down || c == MenuCommand::left || c == MenuCommand::right;
}
}  // namespace

// A null hub means the shared one and an empty clock means the platform's media time. The hub is
// kept as a plain pointer and used again in the destructor, so it must outlive this object.
MenuInput::MenuInput(KeyboardHub* hub, std::function<double()> clock)
    : hub_(hub ? hub : &KeyboardHub::shared()), clock_(clock ? std::move(clock) : platform::mediaTime) {
    attachKeyboard();
}

// The handler captures this, so it has to be withdrawn before the object goes; this is also the
// owner passed to setHandler().
MenuInput::~MenuInput() { hub_->clearHandler(this); }

// The list keeps only a weak reference. The returned token is the sole owner, so a caller that
// drops it is unsubscribed at once.
MenuInput::Subscription MenuInput::subscribe(Receiver receiver) {
    auto token = std::make_shared<Receiver>(std::move(receiver));
    receivers_.push_back(token);
    return token;
}

MenuInput::Subscription MenuInput::onMenuCommand(Receiver perform) {
    // The layer is tested when a command arrives, not when the screen subscribes, so one
    // subscription stays valid while dialogs open and close.
    return subscribe([this, perform = std::move(perform)](MenuCommand c) {
        if (layer_ == Layer::screen) perform(c);
    });
}

namespace {
std::atomic<InputDevice> lastDevice{InputDevice::controller};
}  // namespace

InputDevice lastInputDevice() { return lastDevice.load(); }
void setLastInputDevice(InputDevice device) { lastDevice = device; }

namespace {
std::atomic<bool> touchScreen{false};
}  // namespace

bool touchScreenPresent() { return touchScreen.load(); }
void setTouchScreenPresent(bool present) { touchScreen = present; }

// The one table between the keyboard and the commands: key() reads keys through it and
// the hints name its first key for each command.
namespace {
struct KeyCommand {
    int scancode;
    MenuCommand command;
    const char* name;
};
// Order matters where several keys share a command: keyboardKeyName() returns the first match, so
// confirm is named "Enter" and not "Z". Give a scancode one row only, because key() lets the last
// match win.
constexpr KeyCommand kKeyTable[] = {
    {SDL_SCANCODE_UP, MenuCommand::up, "\u2191"},          {SDL_SCANCODE_DOWN, MenuCommand::down, "\u2193"},
    {SDL_SCANCODE_LEFT, MenuCommand::left, "\u2190"},      {SDL_SCANCODE_RIGHT, MenuCommand::right, "\u2192"},
    {SDL_SCANCODE_RETURN, MenuCommand::confirm, "Enter"}, {SDL_SCANCODE_KP_ENTER, MenuCommand::confirm, "Enter"},
    {SDL_SCANCODE_Z, MenuCommand::confirm, "Z"},          {SDL_SCANCODE_ESCAPE, MenuCommand::back, "Esc"},
    {SDL_SCANCODE_X, MenuCommand::back, "X"},             {SDL_SCANCODE_BACKSPACE, MenuCommand::back, "Backspace"},
    {SDL_SCANCODE_A, MenuCommand::favorite, "A"},         {SDL_SCANCODE_S, MenuCommand::theme, "S"},
    {SDL_SCANCODE_TAB, MenuCommand::options, "Tab"},      {SDL_SCANCODE_SPACE, MenuCommand::settings, "Space"},
    {SDL_SCANCODE_Q, MenuCommand::previous, "Q"},         {SDL_SCANCODE_W, MenuCommand::next, "W"},
    {SDL_SCANCODE_PAGEUP, MenuCommand::pageUp, "Page Up"}, {SDL_SCANCODE_PAGEDOWN, MenuCommand::pageDown, "Page Down"},
    {SDL_SCANCODE_HOME, MenuCommand::first, "Home"},       {SDL_SCANCODE_END, MenuCommand::last, "End"},
};
}  // namespace

const char* keyboardKeyName(MenuCommand command) {
    for (const auto& k : kKeyTable)
        if (k.command == command) return k.name;
    return "";
}

void MenuInput::send(MenuCommand command) {
    if (!enabled()) return;
    // The layer is read once, before the broadcast. If a screen opens a dialog on confirm,
    // receivers later in the list still see the layer the command was meant for.
    layer_ = currentLayer();
    // Receivers may subscribe or go away while they run.
    auto list = receivers_;
    // Locking keeps a receiver alive during its own call. One released earlier in this broadcast
    // is skipped, and one added during it waits for the next command.
    for (auto& weak : list)
        if (auto r = weak.lock()) (*r)(command);
    std::erase_if(receivers_, [](const std::weak_ptr<Receiver>& w) { return w.expired(); });
}

void MenuInput::attachKeyboard() {
    hub_->setHandler([this](int scancode, bool pressed) { key(scancode, pressed); }, this);
}

// The larger axis wins and a tie goes to the horizontal, so (1, 1) is right. A value of exactly
// 0.5 is still no direction.
std::optional<MenuCommand> MenuInput::direction(double x, double y) {
    bool horizontal = std::abs(y) <= std::abs(x);
    double v = horizontal ? x : y;
    if (v > 0.5) return horizontal ? MenuCommand::right : MenuCommand::up;
    if (v < -0.5) return horizontal ? MenuCommand::left : MenuCommand::down;
    return std::nullopt;
}

void MenuInput::start(std::optional<MenuCommand> command) {
    // A repeated press of the held direction changes nothing, so it neither moves again nor
    // restarts the delay. An empty command differs from any held one and ends the hold.
    if (command == held_) return;
    repeatAt_.reset();
    held_ = command;
    if (!command) return;
    send(*command);
    repeatAt_ = clock_() + kFirstRepeat;
}

void MenuInput::tick() {
    if (!held_ || !repeatAt_) return;
    double now = clock_();
    // One repeat per tick: a stalled frame does not burst several moves.
    if (now >= *repeatAt_) {
        // The next time is set before sending, as a receiver may change the hold. With a repeat
        // due at 10.4, a tick at 10.45 sets 10.5, while a tick delayed to 12.0 sets 12.0 and drops
        // the missed repeats.
        repeatAt_ = std::max(*repeatAt_ + kRepeat, now);
        send(*held_);
    }
}

void MenuInput::key(int scancode, bool pressed) {
    std::optional<MenuCommand> command;
    for (const auto& k : kKeyTable)
        if (k.scancode == scancode) command = k.command;
    if (!command) return;
    if (pressed) setLastInputDevice(InputDevice::keyboard);
    if (isDirection(*command)) {
        if (pressed)
            start(command);
        else if (held_ == command) {
            // Only the release of the direction still held stops it. Press up, then right, then
            // let go of up: right keeps repeating.
            repeatAt_.reset();
            held_.reset();
        }
        return;
    }
    if (pressed) send(*command);
}

// Compares each pad with its snapshot from the previous poll, so a button sends once per press. A
// pad seen for the first time has no earlier state, and whatever is down on it counts as just
// pressed.
void MenuInput::poll(const std::vector<platform::Gamepad>& pads) {
    for (const auto& pad : pads) {
        if (!pad.hasExtendedProfile) continue;
        auto [it, fresh] = pads_.try_emplace(pad.id);
        PadState& state = it->second;
        // A reference into the stored state, not a copy: state.last may be overwritten only after
        // the comparisons below.
        const platform::Gamepad& was = state.last;
        auto pressedNow = [&, fresh = fresh](bool now, bool before) { return now && (fresh || !before); };
        auto send = [this](MenuCommand command) {
            setLastInputDevice(InputDevice::controller);
            this->send(command);
        };
        bool swapped = false;
        // The preference is looked up only when A or B has just gone down, not on every poll.
        if (pressedNow(pad.buttonA, was.buttonA) || pressedNow(pad.buttonB, was.buttonB))
            swapped = platform::UserDefaults::standard().boolean("Menu Buttons Swapped");
        if (pressedNow(pad.buttonA, was.buttonA)) send(swapped ? MenuCommand::back : MenuCommand::confirm);
        if (pressedNow(pad.buttonB, was.buttonB)) send(swapped ? MenuCommand::confirm : MenuCommand::back);
        if (pressedNow(pad.buttonX, was.buttonX)) send(MenuCommand::favorite);
        if (pressedNow(pad.buttonY, was.buttonY)) send(MenuCommand::theme);
        if (pressedNow(pad.buttonMenu, was.buttonMenu)) send(MenuCommand::options);
        if (pad.buttonOptions && pressedNow(*pad.buttonOptions, was.buttonOptions.value_or(false)))
            send(MenuCommand::settings);
        if (pressedNow(pad.leftShoulder, was.leftShoulder)) send(MenuCommand::previous);
        if (pressedNow(pad.rightShoulder, was.rightShoulder)) send(MenuCommand::next);
        // Opposite sides cancel out: left and right together give 0.
        double x = (pad.dpadRight ? 1 : 0) - (pad.dpadLeft ? 1 : 0);
        double y = (pad.dpadUp ? 1 : 0) - (pad.dpadDown ? 1 : 0);
        auto dir = direction(x, y);
        // The d-pad reports changes: only a change of this pad's direction moves.
        if (fresh ? dir.has_value() : dir != state.direction) {
            if (dir) setLastInputDevice(InputDevice::controller);
            // Letting go of the d-pad passes an empty direction and ends the hold. An idle pad
            // shows no change and never gets here, so it does not interrupt a direction held on
            // the keyboard.
            start(dir);
        }
        state.direction = dir;
        state.last = pad;
    }
}

}  // namespace vantile::session
