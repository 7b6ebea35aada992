#pragma once
// What the Commodore cores do alike around their machines: the title and CRC of the game
// file, frame rate and pixel shape, the sound out, the program waiting for BASIC, the
// frames run ahead while a tape plays, the keys, typing into the KERNAL's keyboard buffer
// and setting up a BASIC program placed in RAM.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/commodore/common/CBMKeyboard.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"

namespace vantile {
class BlipBuffer;
}  // namespace vantile

namespace vantile::cbm {

class Datassette;

// Frames a core runs ahead, unseen and unheard, while a tape plays.
struct FastForward {
    // Frames per call when set (tests), else host time and 400 frames.
    std::optional<int64_t> fastForwardFrames;
    std::function<std::chrono::nanoseconds()> clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };

    // Whether one more frame runs ahead: the tape's motor is on, PLAY down and pulses are
    // left, and the frame limit (or else 400 frames and 14 ms since `began`) is not reached.
    bool runAhead(const Datassette* tape, int64_t extra, std::chrono::nanoseconds began) const;
};

// The part of a Commodore core that is the same on every machine: 48 kHz sound, no
// battery RAM, the keyboard keeping Escape and leaving the command keys to the host.
class CommodoreCore : public KeyboardCore, public FastForward {
public:
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    double pixelAspectRatio() const override { return aspect_; }
    int audioSampleRate() const override { return 48000; }
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}
    bool keepsEscapeKey() const override { return true; }
    bool wantsCommandKeys() const override { return false; }

    int64_t framesSincePower() const { return framesSincePower_; }

protected:
    // The title is the file's name without its extension; the file's CRC ties states to it.
    CommodoreCore(const std::vector<uint8_t>& file, const std::string& name);

    // Empties the sound chip's buffer into the sound out (one sample on both channels)
    // when `keep`, else drops it (the frames run ahead on a tape).
    void drainSound(BlipBuffer& blip, bool keep);

    std::string title_;
    AudioAccumulator audio_{32768};
    std::vector<float> scratch_ = std::vector<float>(8192);
    uint32_t crc_ = 0;
    // Set by each machine's constructor (from its video chip, or the PET's model).
    double frameRate_ = 50.0, aspect_ = 1.0;
    // The program file given, placed in RAM once BASIC is ready.
    std::optional<Program> program_;
    int64_t framesSincePower_ = 0;
    uint32_t consoleWas_ = 0;  // the console buttons as the last setInput had them
};

// A Commodore core whose machine (`Derived::machine()`) owns a CBMKeyboard that takes every
// host key, with the modifiers held.
template <class Derived>
class CBMKeyboardCore : public CommodoreCore {
public:
    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override {
        keyboard().keyEvent(keyCode, characters, modifiers, isDown);
    }
    void modifiersChanged(HostModifiers modifiers) override { keyboard().setModifiers(modifiers); }
    void releaseAllKeys() override { keyboard().releaseAll(); }

protected:
    using CommodoreCore::CommodoreCore;

private:
    CBMKeyboard& keyboard() { return static_cast<Derived&>(*this).machine().keyboard; }
};

// The console buttons pressed since the last call; `was` keeps this call's for the next.
inline uint32_t newPresses(uint32_t state, uint32_t& was) {
    uint32_t pressed = state & ~was;
    was = state;
    return pressed;
}

// The console of a machine with tape decks and two joystick ports: the deck's buttons,
// Next Tape Side (4), and the port swap (8), which moves the keyboard's joystick too.
template <typename Machine>
void pressConsole(Machine& m, uint32_t pressed, bool& portsSwapped) {
    if (auto* tape = m.activeTape()) tape->pressButtons(pressed);
    if (pressed & 4) m.nextTape();
    if (pressed & 8) {
        portsSwapped = !portsSwapped;
        m.keyboardJoystickPort = portsSwapped ? 1 : 2;
        std::swap(m.joysticks[0], m.joysticks[1]);
    }
}

// Writes at most ten characters of `text` into the keyboard buffer at `buffer`, their
// count at `count`.
void typeKeys(std::span<uint8_t> ram, size_t buffer, size_t count, const std::string& text);

// Points BASIC's variables, arrays and their end ($2D, $2F, $31) at `end`.
void setBASICEnd(std::span<uint8_t> ram, uint32_t end);

// Rewrites the line links of the BASIC program from `from`: lines start below `lineLimit`,
// the end of a line is looked for below `scanLimit`.
void relinkBASIC(std::span<uint8_t> ram, uint32_t from, uint32_t lineLimit, uint32_t scanLimit);

// Copies the program to its own address (what fits below 64 KiB). One that sits at
// BASIC's start (the pointer at $2B) gets BASIC's end pointers and gives the end (for
// relinking and RUN); any other gives none (it starts by SYS).
std::optional<uint32_t> placeProgram(std::span<uint8_t> ram, const Program& program);

}  // namespace vantile::cbm
