#pragma once
// The interpreter that runs cartridge programs on a machine: install it with
// pico8host_set_script_factory(make_lua_script).
#include "systems/pico8/Pico8.hpp"

#include <memory>

namespace vantile::p8::pico8 {
std::unique_ptr<script> make_lua_script(vm& m);
}  // namespace vantile::p8::pico8
