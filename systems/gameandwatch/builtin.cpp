#include "systems/gameandwatch/gwlua.hpp"

#include <cstring>

namespace vantile::gw {

const uint8_t* gwlua_builtin_file(const char* name, size_t* size);  // generated

const uint8_t* gwlua_builtin(const char* name, size_t* size) {
    // The module script is run by the host, not served to the scripts.
    if (std::strcmp(name, "system.lua") == 0) return nullptr;
    return gwlua_builtin_file(name, size);
}

const uint8_t* gwlua_system_script(size_t* size) { return gwlua_builtin_file("system.lua", size); }

}  // namespace vantile::gw
