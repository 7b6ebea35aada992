#pragma once
// The cabinet side of a Model 2 board: the host's pads, stick, triggers and light gun
// become the active-low bytes of the game's input ports and the values of its analog
// converter, in the way of the cabinet the set was built for (wheel, bike, yoke, guns).
// The 2A, 2B and 2C boards reach it through sixteen byte registers; on the first board
// it only prepares the I/O board's bytes once a frame. It carries the cabinet EEPROM.

#include "chips/eeprom93c46/EEPROM93C46.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/model2/board/Model2Sets.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::model2 {

struct Model2Controls {
    enum class Kind : uint8_t {
        indy,        // wheel, two pedals, 4-speed shifter
        standard,    // two joysticks with buttons
        driving,     // wheel, pedals, shifter
        bike,        // lean, throttle, brake
        flight,      // yoke with two axes
        lightgun,    // two light guns through a multiplexer
        railChase,   // mounted guns as analog values, and a drive board
        mountedGun,  // mounted guns as analog values
        waveRunner,  // handlebar with throttle and tilt
        waterSki,    // ski board
        daytona,     // wheel and pedals through the first-generation I/O board
        desertTank,  // tank controls through the first-generation I/O board
        virtuaCop,   // two light guns through the first-generation I/O board
    };
    static constexpr int kindCount = 13;

    Kind kind = Kind::standard;
    bool reversedPedals = false;  // `indy` only

    static Model2Controls forSet(const Model2Set& set);
    static Model2Controls forConfig(const std::string& config);
    bool hasLightGun() const;
    bool operator==(const Model2Controls&) const = default;
};

class Model2IO {
public:
    struct Stick {
        double x = 0, y = 0;  // -1 to 1, y positive downwards
    };
    struct Triggers {
        double left = 0, right = 0;  // 0 to 1
    };
    struct Aim {
        double x = 0.5, y = 0.5;  // 0 to 1 across the picture
    };
    struct Range {
        int lower = 0, upper = 0;
        bool operator==(const Range&) const = default;
    };
    struct GunRanges {
        Range x1{137, 630}, y1{36, 425}, x2{134, 627}, y2{36, 425};
        bool operator==(const GunRanges&) const = default;
    };

    // Host inputs, written by the core each frame: player 1, player 2, console.
    std::array<uint32_t, 3> inputs{};
    Stick stick;
    Triggers triggers;
    std::optional<Aim> gunAim;  // none: off screen
    bool gunTrigger = false;
    bool gunReload = false;
    Model2Controls controls;
    GunRanges gunRange;
    std::array<uint8_t, 8> analog = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    chips::EEPROM93C46 eeprom;

    // Registers 0-15 (the board maps them in pairs onto 32-bit words).
    uint8_t read(int reg);
    void write(int reg, uint8_t value);

    // Once a frame before the board runs: edges, steering, gears, analog channels.
    void updateAnalog();
    // Once a frame on the first board: three input bytes and four analog bytes.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> ioBoardInputs() const;
    // Once a frame for the Virtua Cop cabinet: gun 1 y and x, gun 2 y and x.
    std::vector<uint16_t> virtuaCopGuns() const;

    // The board's reset: the registers and the steering, gear and edge state; inputs,
    // analog values, aim, cabinet kind, gun ranges, drive command and EEPROM stay.
    void reset();

    uint8_t latch(int i) const { return latch_[static_cast<size_t>(i) % latch_.size()]; }
    uint8_t config() const { return config_; }
    uint8_t mode() const { return mode_; }
    int analogChannel() const { return analogChannel_; }
    bool ctrlMode() const { return ctrlMode_; }
    double steering() const { return steering_; }
    int gear() const { return gear_; }
    uint8_t gunMux() const { return gunMux_; }
    uint8_t driveCommand() const { return driveCommand_; }
    Aim railAim() const { return railAim_; }

    // The player byte of a host mask, as the joystick ports and I/O-board cabinets read it.
    static uint8_t playerByte(uint32_t mask);
    static uint8_t gearByte(int gear);

    // Everything above but the host's per-frame inputs; a refused record changes nothing.
    void saveState(StateWriter& w) const;
    bool loadState(StateReader& r);

private:
    uint8_t systemPort() const;
    uint8_t controlPort() const;
    uint8_t extraPort() const;
    uint8_t gunByte() const;
    int gun1(bool xAxis) const;
    double accelerator() const;
    double brake() const;
    double pitch() const;
    bool held(int bit) const { return inputs[0] >> bit & 1; }
    bool held2(int bit) const { return inputs[1] >> bit & 1; }

    std::array<uint8_t, 7> latch_{};
    uint8_t config_ = 0xFF;
    uint8_t mode_ = 0;
    int analogChannel_ = 0;
    bool ctrlMode_ = false;
    double steering_ = 0;
    int gear_ = 1;
    uint32_t previousButtons_ = 0;
    uint8_t gunMux_ = 0;
    uint8_t driveCommand_ = 0;
    Aim railAim_;
};

}  // namespace vantile::model2
