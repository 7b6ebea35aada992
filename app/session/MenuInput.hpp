#pragma once
// Drives every screen without touching the glass: controller buttons and d-pad and
// the keyboard become navigation commands, broadcast to whoever listens. Receivers
// check the layer (dialog, manual viewer, in-game menu, ordinary screens) to learn
// whether a command is for them. One instance lives as long as the app.
//
// Controllers are polled (poll() each UI frame with the connected pads); a held
// direction repeats after 0.4 s and then every 0.1 s, checked by tick() each frame.

#include "platform/GameControllers.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::session {

class KeyboardHub;

// pageUp, pageDown, first and last come from the keyboard alone (long lists).
enum class MenuCommand {
    up, down, left, right, confirm, back, favorite, theme, options, settings, previous, next,
    pageUp, pageDown, first, last
};

// The device whose keys the hint bars name: the one that last sent a command (the
// controller's buttons until the app says otherwise at its start).
enum class InputDevice { keyboard, controller };
InputDevice lastInputDevice();
void setLastInputDevice(InputDevice device);
// Whether the machine has a touch screen (read at start-up); false on a desktop, where
// the texts say "click" rather than "tap".
bool touchScreenPresent();
void setTouchScreenPresent(bool present);
// The keyboard key that sends a command, as a hint names it ("Enter", "Esc", "A" ...).
const char* keyboardKeyName(MenuCommand command);

class MenuInput {
public:
    enum class Layer { screen, dialog, manual, game };
    using Receiver = std::function<void(MenuCommand)>;
    // Keeps a receiver subscribed while it is alive.
    using Subscription = std::shared_ptr<Receiver>;

    explicit MenuInput(KeyboardHub* hub = nullptr, std::function<double()> clock = nullptr);
    ~MenuInput();
    MenuInput(const MenuInput&) = delete;
    MenuInput& operator=(const MenuInput&) = delete;

    std::function<bool()> enabled = [] { return true; };
    std::function<Layer()> currentLayer = [] { return Layer::screen; };
    Layer layer() const { return layer_; }

    [[nodiscard]] Subscription subscribe(Receiver receiver);
    // Subscribes a screen: it gets commands only while the layer is `screen`.
    [[nodiscard]] Subscription onMenuCommand(Receiver perform);

    // Takes the keyboard's handler (again, after a game let it go).
    void attachKeyboard();
    // One key change, an SDL scancode.
    void key(int scancode, bool pressed);
    // Reads the controllers' buttons and d-pads; a change sends its command.
    void poll(const std::vector<platform::Gamepad>& pads);
    // Sends the repeats that are due.
    void tick();

    // The d-pad rule: the direction of (x, y), y positive upwards.
    static std::optional<MenuCommand> direction(double x, double y);
    void start(std::optional<MenuCommand> command);
    std::optional<MenuCommand> held() const { return held_; }

private:
    struct PadState {
        platform::Gamepad last;
        std::optional<MenuCommand> direction;
    };
    void send(MenuCommand command);

    KeyboardHub* hub_;
    std::function<double()> clock_;
    Layer layer_ = Layer::screen;
    std::vector<std::weak_ptr<Receiver>> receivers_;
    std::optional<MenuCommand> held_;
    std::optional<double> repeatAt_;  // the pending repeat
    std::map<uint64_t, PadState> pads_;
};

}  // namespace vantile::session
