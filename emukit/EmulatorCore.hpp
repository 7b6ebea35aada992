#pragma once
// The one interface through which the app drives every emulated system, and the
// optional capabilities a core may add. A capability is an interface that refines
// EmulatorCore virtually, so one core class can implement several; callers ask for
// one per object at the point of use with capability<T>(core), a cross-cast.
// A core class lists its capabilities as bases (class XCore : public MultiDiskCore,
// public AchievementCore); a core without any derives `public virtual EmulatorCore`
// when a subclass may add some, so that there is only ever one EmulatorCore.
//
// Picture: framebuffer() points to videoWidth() x videoHeight() pixels, rows top first
// with no gap, each a 32-bit word 0xAARRGGBB; it stays valid and unchanged until the
// next call into the core.
// Sound: interleaved stereo frames of signed 16-bit samples, left then right.
// Input: one 32-bit mask per port; player ports from 0, the console buttons on the
// port whose index equals the system's number of players; other ports are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emukit/BuiltInSystem.hpp"
#include "emukit/CoreTypes.hpp"

namespace vantile {

class EmulatorCore {
public:
    virtual ~EmulatorCore() = default;

    virtual BuiltInSystem system() const = 0;
    virtual std::string title() const = 0;
    // Emulated video frames per second.
    virtual double frameRate() const = 0;
    // May change between frames.
    virtual int videoWidth() const = 0;
    virtual int videoHeight() const = 0;
    // Width of one pixel divided by its height.
    virtual double pixelAspectRatio() const = 0;
    virtual const uint32_t* framebuffer() const = 0;
    // Read once per session; a core reports one value for its whole life.
    virtual OverscanInsets overscan() const { return OverscanInsets::none; }
    // Hz; constant.
    virtual int audioSampleRate() const = 0;

    // One video frame of picture and about audioSampleRate / frameRate sound frames.
    virtual void runFrame() = 0;
    // The console's reset.
    virtual void reset() = 0;
    virtual void setInput(int port, uint32_t state) = 0;
    // Moves up to maxFrames stereo frames (2 * maxFrames samples) into `into`; returns
    // how many were moved.
    virtual int readAudio(int16_t* into, int maxFrames) = 0;

    // The game's battery-backed memory, or absent when it has none.
    virtual std::optional<std::vector<uint8_t>> batteryRAM() const = 0;
    // Called once before the first frame with the stored save file, when there is
    // one. A core without battery memory ignores it.
    virtual void setBatteryRAM(std::optional<std::vector<uint8_t>> data) = 0;

    // The whole machine state, starting with the core's header; absent when the core
    // cannot save (it then gets neither checkpoints nor rewind).
    virtual std::optional<std::vector<uint8_t>> saveState() { return std::nullopt; }
    // The same state written over `into`, whose storage a core may reuse (callers that
    // save often keep one buffer); false, `into` unspecified, when the core cannot save.
    virtual bool saveStateInto(std::vector<uint8_t>& into) {
        auto state = saveState();
        if (!state) return false;
        into = std::move(*state);
        return true;
    }
    // Restores a state from saveState(); false (and the core unchanged) for another
    // tag or version, a short buffer or any bad value.
    virtual bool loadState(const std::vector<uint8_t>& state) { return false; }

protected:
    EmulatorCore() = default;
    EmulatorCore(const EmulatorCore&) = default;
    EmulatorCore& operator=(const EmulatorCore&) = default;
};

// Computer cores with a keyboard. Key codes are Macintosh virtual key codes (ANSI
// layout: A = 0, Return = 36, Space = 49, Escape = 53, ...).
class KeyboardCore : public virtual EmulatorCore {
public:
    // characters: the text the key types under the current shift state, if any.
    virtual void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                          bool isDown) = 0;
    virtual void modifiersChanged(HostModifiers modifiers) = 0;
    virtual bool keepsEscapeKey() const { return true; }
    virtual bool wantsCommandKeys() const { return true; }
    // No key stays held after this (the app went to the background).
    virtual void releaseAllKeys() {}
};

// Games of several disks or disk sides; indices from 0.
class MultiDiskCore : public virtual EmulatorCore {
public:
    virtual int diskCount() const = 0;
    virtual int currentDisk() const = 0;
    virtual void selectDisk(int index) = 0;
};

// Memory for the achievement service.
class AchievementCore : public virtual EmulatorCore {
public:
    // The service's console number; below 1 means no achievement session.
    virtual int achievementConsoleID() const = 0;
    // One byte of the service's memory map for this console, or absent past its end.
    virtual std::optional<uint8_t> achievementByte(uint32_t address) = 0;
};

// Stick positions per player port: each axis -1 to 1, 0 at rest, y grows downward.
class AnalogCore : public virtual EmulatorCore {
public:
    virtual void setStick(int port, double x, double y) = 0;
};

class DualAnalogCore : public virtual AnalogCore {
public:
    virtual void setRightStick(int port, double x, double y) = 0;
};

// Analogue triggers per port, 0 released to 1 fully pressed.
class TriggerCore : public virtual EmulatorCore {
public:
    virtual void setTriggers(int port, double left, double right) = 0;
};

class LightGunCore : public virtual EmulatorCore {
public:
    virtual bool hasLightGun() const = 0;
    // Framebuffer pixel coordinates; both absent when aimed off the picture.
    virtual void gunAim(std::optional<double> x, std::optional<double> y) = 0;
    virtual void gunButtons(bool trigger, bool reload) = 0;
};

class MouseCore : public virtual EmulatorCore {
public:
    // Motion since the previous frame; only called when it is not zero.
    virtual void mouseMoved(double dx, double dy) = 0;
    virtual void mouseButtons(bool left, bool right) = 0;
};

// Touches in framebuffer pixel coordinates.
class PointerCore : public virtual EmulatorCore {
public:
    virtual void pointerEvent(double x, double y, bool isDown) = 0;
    virtual bool isClickable(double x, double y) = 0;
};

// Programs that end by themselves.
class FinishingCore : public virtual EmulatorCore {
public:
    virtual bool hasFinished() const = 0;
    virtual std::optional<std::string> failureMessage() const = 0;
};

// Called on the stopping thread while the emulation loop may still be finishing.
class ShutdownCore : public virtual EmulatorCore {
public:
    virtual void shutdown() = 0;
};

// The capability of a core, or null when its class does not implement it.
template <class Capability>
Capability* capability(EmulatorCore* core) {
    return dynamic_cast<Capability*>(core);
}
template <class Capability>
Capability* capability(EmulatorCore& core) {
    return dynamic_cast<Capability*>(&core);
}
template <class Capability>
const Capability* capability(const EmulatorCore* core) {
    return dynamic_cast<const Capability*>(core);
}
template <class Capability>
const Capability* capability(const EmulatorCore& core) {
    return dynamic_cast<const Capability*>(&core);
}

}  // namespace vantile
