#pragma once
// The one record of what exists: a row per system the factory builds a core for, with
// where its firmware comes from and its bundled demo. A system missing here is refused
// ("… is not in Vantile yet.") and the app shows none of its settings, credits or
// firmware. A new system lands by adding its row in Systems.cpp.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "emukit/BuiltInSystem.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"

namespace vantile::Emulation {

enum class Firmware {
    none,     // the machine starts from the game alone
    user,     // the user's own firmware file, asked for through CoreContext::bios
    standIn,  // a clean-room replacement the project ships
};

using CoreFactory = std::unique_ptr<EmulatorCore> (*)(BuiltInSystem system, const std::vector<uint8_t>& rom,
                                                      const std::string& name, const CoreContext& context);

struct SystemRow {
    BuiltInSystem system;
    CoreFactory make;
    Firmware firmware;
    const char* demo;  // the bundled demo's file in <build>/games, or null
};

// In the catalogue's order (allBuiltInSystems()).
std::span<const SystemRow> systemRows();
// The row of a system, or null when the factory builds no core for it.
const SystemRow* systemRow(BuiltInSystem system);
inline bool isBuilt(BuiltInSystem system) { return systemRow(system) != nullptr; }

}  // namespace vantile::Emulation
