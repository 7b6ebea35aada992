#pragma once
// The cabinet controls of the System 22 games (seats, skis, bicycles, a tank's twin
// sticks, a flight stick, a light gun, a trackball) made from a game controller: once
// per frame, the active-low input word, eight analog channels, two option channels and
// the gun position that the board's I/O hardware reports. The layout is chosen by the
// set's input key. Buttons stand in for analog controls through an easing that moves a
// virtual axis toward its target by a fixed step per frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vantile::namco22 {

class Namco22IO {
public:
    // Pad mask bits of players 1 and 2.
    enum Pad : uint32_t {
        kUp = 1u << 0, kDown = 1u << 1, kLeft = 1u << 2, kRight = 1u << 3,
        kButton1 = 1u << 4, kButton2 = 1u << 5, kButton3 = 1u << 6, kButton4 = 1u << 7,
        kButton5 = 1u << 8, kButton6 = 1u << 9, kCoin = 1u << 10, kStart = 1u << 11,
    };
    // Console bits (players entry 2).
    enum Console : uint32_t { kTest = 1u << 0, kService = 1u << 1 };

    struct Axis {
        double x = 0, y = 0;
    };
    struct Triggers {
        double left = 0, right = 0;
    };
    struct Reading {
        uint16_t inputs = 0xFFFF;  // a pressed control clears its bit
        std::array<uint16_t, 8> adc{};
        std::array<uint16_t, 2> opt{};
        uint32_t gun = 0;  // x in bits 0-15, y in bits 16-31
    };

    // Easing: the step per frame, and the stick deflection below which it is centred.
    static constexpr double kEaseStep = 0.08;
    static constexpr double kDeadZone = 0.06;

    std::array<uint32_t, 3> players{};  // player 1, player 2, console
    Axis stick, rightStick;
    Triggers triggers;
    std::optional<Axis> gunAim;  // fractions of the picture; none when off screen
    bool gunTrigger = false, gunReload = false;
    std::string ports;

    // Kept between frames.
    double steering = 0, pitch = 0;
    Axis trackball;

    void init(std::string layout);
    // Once per frame, before the frame runs.
    Reading read();
    // The board's reset.
    void resetAxes() {
        steering = pitch = 0;
        trackball = {};
    }
    // Moves `state` one easing step (or to the stick) and returns it.
    double eased(double& state, double stickValue, uint32_t minus, uint32_t plus) const;

private:
    bool held(uint32_t mask) const { return (players[0] & mask) != 0; }
};

}  // namespace vantile::namco22
