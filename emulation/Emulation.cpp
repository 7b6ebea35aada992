#include "emulation/Emulation.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SystemSettings.hpp"
#include "emulation/Systems.hpp"
#include "systems/gameboy/GameBoyCore.hpp"

namespace vantile::Emulation {

namespace {


[[noreturn]] void refuse(BuiltInSystem system) { throw EmulatorError::unsupportedROM(notInVantileText(system)); }

}  // namespace

std::string notInVantileText(BuiltInSystem system) { return displayName(system) + " is not in Vantile yet."; }

std::unique_ptr<EmulatorCore> makeCore(BuiltInSystem system, const std::vector<uint8_t>& rom, const std::string& name,
                                       BIOSLoader loadBIOS, std::vector<DiskFile> companionDisks) {
    // The context always names the system asked for, also where one factory serves several.
    CoreContext context{system, std::move(loadBIOS), std::move(companionDisks)};

    // The record's row builds the core; a system without one is refused.
    const SystemRow* row = systemRow(system);
    if (!row) refuse(system);
    return row->make(system, rom, name, context);
}

std::unique_ptr<EmulatorCore> makeCore(BuiltInSystem system, const std::string& path, BIOSLoader loadBIOS) {
    GameLocation::path = path;
    auto loaded = ROMLoader::load(path, system);
    return makeCore(system, loaded.data, loaded.name, std::move(loadBIOS), {});
}

void setModel2Options(int scale) { Model2Settings::enhancedScale = scale; }
void setNamco22Options(int scale) { Namco22Settings::enhancedScale = scale; }

void setGameBoyOptions(bool superGameBoy, bool superGameBoyForColour) {
    GameBoySettings::superGameBoy = superGameBoy;
    GameBoySettings::superGameBoyForColour = superGameBoyForColour;
}

void setVectrexOptions(bool overlays, bool periodLook) {
    VectrexSettings::overlays = overlays;
    VectrexSettings::periodLook = periodLook;
}

void setVirtualBoyOptions(int display) {
    switch (display) {
    case 1: VirtualBoySettings::display = VirtualBoyDisplay::sideBySide; break;
    case 2: VirtualBoySettings::display = VirtualBoyDisplay::redCyanGlasses; break;
    default: VirtualBoySettings::display = VirtualBoyDisplay::singleView; break;
    }
}

BuiltInSystem screenSystem(const EmulatorCore& core) {
    if (auto* gameBoy = dynamic_cast<const gb::GameBoyCore*>(&core); gameBoy && gameBoy->isSuperGameBoy())
        return BuiltInSystem::snes;
    return core.system();
}

}  // namespace vantile::Emulation
