#pragma once
// The demo cartridge's program (demo/vantile-demo.p8) written as C++ against the
// machine: the same calls in the same order as its _init, _update60 and _draw. Tests
// and benches drive the console side of the demo with it while no interpreter runs.
// `drawing_heavy` is a second program that fills each frame with shapes, sprites, map
// and text, for measuring the drawing code.

#include "systems/pico8/Pico8.hpp"

namespace vantile::p8::pico8 {

class native_demo : public script {
public:
    explicit native_demo(vm& m, bool drawing_heavy = false) : m_(m), heavy_(drawing_heavy) {}
    bool run_cart(const std::string& code) override;
    std::optional<int> tick() override;
    std::optional<std::string> persist() override;
    bool unpersist(const std::string& s) override;
    int x = 60, y = 60, frame = 0;

private:
    vm& m_;
    bool heavy_;
};

}  // namespace vantile::p8::pico8
