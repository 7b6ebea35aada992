#include "emulation/Emulation.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SystemSettings.hpp"
#include "emulation/Systems.hpp"
#include "systems/cps/CPSCore.hpp"
#include "systems/cps3/CPS3Core.hpp"
#include "systems/gameboy/GBCore.hpp"
#include "systems/neogeo/NeoGeoCore.hpp"
#include "systems/pico8/Pico8Core.hpp"
#include "systems/vectrex/VectrexLibrary.hpp"

namespace vantile::Emulation {

namespace {

[[noreturn]] void refuse(BuiltInSystem system) { throw EmulatorError::unsupportedROM(notInVantileText(system)); }

}  // namespace

std::unique_ptr<EmulatorCore> makeCore(BuiltInSystem system, const std::vector<uint8_t>& rom, const std::string& name,
                                       BIOSLoader loadBIOS, std::vector<DiskFile> companionDisks) {
    // The context always names the system asked for, also where one factory serves several.
    CoreContext context{system, std::move(loadBIOS), std::move(companionDisks)};

    // Arcade boards whose entries exist but refuse until their boards are emulated. They
    // have no row, so the app shows nothing of them; the entries give their own sentence.
    switch (system) {
    case BuiltInSystem::cps1: return cps::makeCPS1Core(rom, name);
    case BuiltInSystem::cps2: return cps::makeCPS2Core(rom, name);
    case BuiltInSystem::cps3: return cps3::makeCPS3Core(rom, name);
    case BuiltInSystem::neogeo: return neogeo::makeNeoGeoCore(rom, name, context);
    default: break;
    }

    // The record's row builds the core; a system without one is refused.
    const SystemRow* row = systemRow(system);
    if (!row) refuse(system);
    return row->make(system, rom, name, context);
}

std::unique_ptr<EmulatorCore> makeCore(BuiltInSystem system, const std::string& path, BIOSLoader loadBIOS) {
    GameLocation::path = path;
    // A system without an emulator reads nothing of the file: only that it can be read.
    const bool built = systemRow(system) && system != BuiltInSystem::cps1 && system != BuiltInSystem::cps2 &&
                       system != BuiltInSystem::cps3 && system != BuiltInSystem::neogeo;
    if (!built) {
        ROMLoader::checkReadable(path, system);
        return makeCore(system, {}, ROMLoader::fileName(path), std::move(loadBIOS), {});
    }
    auto loaded = ROMLoader::load(path, system);
    try {
        return makeCore(system, loaded.data, loaded.name, std::move(loadBIOS), {});
    } catch (const EmulatorError& refusal) {
        throw inArchive(refusal, ROMLoader::fileName(path), loaded.name);
    }
}

EmulatorError inArchive(const EmulatorError& refusal, const std::string& archive, const std::string& member) {
    const std::string& text = refusal.description();
    if (member == archive || refusal.kind() == EmulatorError::Kind::missingBIOS || text.find(archive) != std::string::npos)
        return refusal;
    // "The header of …" reads on after the comma in lower case; a file's name keeps its own.
    std::string rest = text;
    for (const char* word : {"The ", "This ", "A ", "An ", "Couldn't "})
        if (rest.rfind(word, 0) == 0) rest[0] = char(rest[0] - 'A' + 'a');
    return {refusal.kind(), "In " + archive + ", " + rest};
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

std::vector<std::string> vectrexBundledGames() {
    std::vector<std::string> games;
    for (const auto& path : vectrex::VectrexLibrary::bundledGames()) games.push_back(path.string());
    return games;
}

void setVirtualBoyOptions(int display) {
    VirtualBoySettings::display = virtualBoyDisplay(display).value_or(VirtualBoyDisplay::singleView);
}

void setPico8StateKeyProvider(std::function<std::optional<std::vector<uint8_t>>()> provider) {
    p8::setStateKeyProvider(std::move(provider));
}

BuiltInSystem screenSystem(const EmulatorCore& core) {
    if (auto* gameBoy = dynamic_cast<const gb::GBCore*>(&core); gameBoy && gameBoy->isSuperGameBoy())
        return BuiltInSystem::snes;
    return core.system();
}

}  // namespace vantile::Emulation
