/*
 * Keeps a list of open SDL controllers and publishes a plain copy of their state for other
 * threads. poll() initialises SDL's controller layer when needed, drops detached devices, opens
 * new ones, then reads every open handle into a fresh list. The mutex covers the published list
 * and the testing flag; the handles and instance ids are used by poll() alone, without the lock,
 * so poll() must stay on one thread.
 */
#include "platform/GameControllers.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

namespace vantile::platform {

GameControllers& GameControllers::shared() {
    static GameControllers controllers;
    return controllers;
}

std::vector<Gamepad> GameControllers::connected() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pads_;
}

void GameControllers::setForTesting(std::vector<Gamepad> pads) {
    std::lock_guard<std::mutex> guard(lock_);
    // Nothing clears this flag again, so from here on poll() returns before touching SDL or the
    // list.
    testing_ = true;
    pads_ = std::move(pads);
}

namespace {
// SDL axes run from -32768 to 32767, so full negative deflection divides to about -1.00003 and the
// clamp brings it back to -1.
float axis(SDL_GameController* c, SDL_GameControllerAxis a) {
    return std::clamp(SDL_GameControllerGetAxis(c, a) / 32767.0f, -1.0f, 1.0f);
}
std::optional<bool> optionalButton(SDL_GameController* c, SDL_GameControllerButton b) {
    // nullopt means the controller has no such button, which differs from false, a button that is
    // present but released.
    if (!SDL_GameControllerHasButton(c, b)) return std::nullopt;
    return SDL_GameControllerGetButton(c, b) != 0;
}
bool button(SDL_GameController* c, SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; }
}  // namespace

void GameControllers::poll() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (testing_) return;
    }
    // A failed initialisation leaves the published list as it was, and the next poll tries again.
    if (!(SDL_WasInit(SDL_INIT_GAMECONTROLLER) & SDL_INIT_GAMECONTROLLER) &&
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return;
    SDL_GameControllerUpdate();

    // Forget controllers that went away, keeping the others in connection order.
    for (size_t i = 0; i < handles_.size();) {
        auto* c = static_cast<SDL_GameController*>(handles_[i]);
        if (!SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            // handles_ and instanceIds_ are parallel, so both lose the same index. i stays put
            // here because the next entry has moved into this slot.
            handles_.erase(handles_.begin() + static_cast<long>(i));
            instanceIds_.erase(instanceIds_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    for (int j = 0; j < SDL_NumJoysticks(); ++j) {
        if (!SDL_IsGameController(j)) continue;
        // The index j shifts as devices come and go, while the instance id stays with one
        // connection, so only the id can tell whether a device is already open.
        int instance = SDL_JoystickGetDeviceInstanceID(j);
        if (std::find(instanceIds_.begin(), instanceIds_.end(), instance) != instanceIds_.end()) continue;
        if (SDL_GameController* c = SDL_GameControllerOpen(j)) {
            handles_.push_back(c);
            instanceIds_.push_back(instance);
        }
    }

    std::vector<Gamepad> pads;
    for (size_t i = 0; i < handles_.size(); ++i) {
        auto* c = static_cast<SDL_GameController*>(handles_[i]);
        Gamepad g;
        // SDL instance ids start at 0; adding 1 keeps id 0 for a default Gamepad, so instance 0
        // becomes id 1.
        g.id = static_cast<uint64_t>(instanceIds_[i]) + 1;
        g.dpadUp = button(c, SDL_CONTROLLER_BUTTON_DPAD_UP);
        g.dpadDown = button(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        g.dpadLeft = button(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        g.dpadRight = button(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        g.buttonA = button(c, SDL_CONTROLLER_BUTTON_A);
        g.buttonB = button(c, SDL_CONTROLLER_BUTTON_B);
        g.buttonX = button(c, SDL_CONTROLLER_BUTTON_X);
        g.buttonY = button(c, SDL_CONTROLLER_BUTTON_Y);
        g.leftShoulder = button(c, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
        g.rightShoulder = button(c, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
        g.leftTrigger = std::max(0.0f, axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        g.rightTrigger = std::max(0.0f, axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        g.leftX = axis(c, SDL_CONTROLLER_AXIS_LEFTX);
        g.leftY = axis(c, SDL_CONTROLLER_AXIS_LEFTY);
        g.rightX = axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        g.rightY = axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
        g.buttonMenu = button(c, SDL_CONTROLLER_BUTTON_START);
        g.buttonOptions = optionalButton(c, SDL_CONTROLLER_BUTTON_BACK);
        g.leftThumbstickButton = optionalButton(c, SDL_CONTROLLER_BUTTON_LEFTSTICK);
        g.rightThumbstickButton = optionalButton(c, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
        g.buttonHome = optionalButton(c, SDL_CONTROLLER_BUTTON_GUIDE);
        pads.push_back(g);
    }
    // The list was built without the lock, so a reader waits only for this move and sees a
    // complete poll, not a half-updated one.
    std::lock_guard<std::mutex> guard(lock_);
    pads_ = std::move(pads);
}

}  // namespace vantile::platform
