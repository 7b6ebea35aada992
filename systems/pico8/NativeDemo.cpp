/*
 * Plays the part of the interpreter behind the script interface: run_cart prepares the machine
 * through its api calls, and each tick reads the buttons, moves a sprite, draws the picture and
 * closes it with private_end_render. Position and frame counter are the program's changing state,
 * which persist and unpersist carry as text.
 */
#include "systems/pico8/NativeDemo.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::p8::pico8 {

bool native_demo::run_cart(const std::string& code) {
    if (!heavy_ && code.find("function _update60()") == std::string::npos) return false;
    m_.api_init_ram();
    m_.api_reload(0, 0, std::nullopt, false);
    m_.api_private_pal(std::nullopt, std::nullopt, 0);
    m_.api_clip(0, 0, 0, std::nullopt, false);
    m_.api_color(std::nullopt);
    m_.api_music(0, 0, 0);
    return true;
}

std::optional<int> native_demo::tick() {
    m_.api_buttons();
    auto held = [&](int b) { return m_.api_btn(b, 0, false).b; };
    if (held(0)) x -= 1;
    if (held(1)) x += 1;
    if (held(2)) y -= 1;
    if (held(3)) y += 1;
    // 120 keeps an 8-pixel sprite inside the 128-pixel screen: 120 + 7 = 127.
    x = std::clamp(x, 0, 120);
    y = std::clamp(y, 0, 120);
    frame += 1;
    m_.api_cls(1);
    m_.api_map(0, 0, 0, 0, 16, 16, 0);
    if (heavy_) {
        for (int i = 0; i < 40; ++i) {
            int px = (i * 37 + frame) % 128, py = (i * 53 + frame * 2) % 128;
            m_.api_circ(px, py, 6 + i % 10, fix_from_int(i % 16), true);
            m_.api_rect(py, px, py + 20, px + 12, fix_from_int((i + 3) % 16), true);
            m_.api_line(fix_from_int(px), fix_from_int(0), fix_from_int(127 - px), fix_from_int(127), fix_from_int(i % 16));
            m_.api_spr(1 + i % 4, px, py, std::nullopt, std::nullopt, i & 1, i & 2);
        }
        for (int i = 0; i < 8; ++i)
            m_.api_print(std::string("drawing test line"), fix_from_int(0), fix_from_int(i * 8), fix_from_int(7));
    }
    // The sprite alternates every eight frames: at frame 20, 20 / 8 is 2, giving sprite 1; at
    // frame 24 it is sprite 2.
    m_.api_spr(1 + (frame / 8) % 2, x, y, std::nullopt, std::nullopt, false, false);
    m_.api_print(std::string("vantile"), fix_from_int(2), fix_from_int(2), fix_from_int(7));
    m_.private_end_render();
    return 0;
}

std::optional<std::string> native_demo::persist() {
    char b[64];
    std::snprintf(b, sizeof b, "%d %d %d", x, y, frame);
    return std::string(b);
}

bool native_demo::unpersist(const std::string& s) {
    int a, b, c;
    // Parsing into locals leaves the members unchanged when fewer than three numbers are read.
    if (std::sscanf(s.c_str(), "%d %d %d", &a, &b, &c) != 3) return false;
    x = a; y = b; frame = c;
    return true;
}

}  // namespace vantile::p8::pico8
