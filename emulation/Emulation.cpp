#include "emulation/Emulation.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/atari/a2600/Atari2600Core.hpp"
#include "systems/atari/a5200/Atari5200Core.hpp"
#include "systems/atari/a800/Atari800Core.hpp"
#include "systems/atari/a7800/Atari7800Core.hpp"
#include "systems/colecovision/ColecoVisionCore.hpp"
#include "systems/cps/CPSCore.hpp"
#include "systems/cps3/CPS3Core.hpp"
#include "systems/gameboy/GameBoyCore.hpp"
#include "systems/gba/GBACore.hpp"
#include "systems/mastersystem/MasterSystemCore.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/msx/MSX2Core.hpp"
#include "systems/msx/MSXCore.hpp"
#include "systems/neogeo/NeoGeoCore.hpp"
#include "systems/nes/NESCore.hpp"
#include "systems/odyssey2/Odyssey2Core.hpp"
#include "systems/pcengine/PCEngineCore.hpp"
#include "systems/sg1000/SG1000Core.hpp"
#include "systems/snes/SNESCore.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/wonderswan/WonderSwanCore.hpp"
#include "systems/zmachine/ZMachineCore.hpp"
#include "systems/zxspectrum/SpectrumCore.hpp"

// System components. Each system helper includes its factory header here and
// replaces its row below with the real call.

namespace vantile::Emulation {

namespace {

using S = BuiltInSystem;

[[noreturn]] void refuse(BuiltInSystem system) { throw EmulatorError::unsupportedROM(notInVantileText(system)); }

}  // namespace

std::unique_ptr<EmulatorCore> makeCore(BuiltInSystem system, const std::vector<uint8_t>& rom, const std::string& name,
                                       BIOSLoader loadBIOS, std::vector<DiskFile> companionDisks) {
    // The context always names the system asked for, also where one factory serves several.
    CoreContext context{system, std::move(loadBIOS), std::move(companionDisks)};

    // One row per system. A row not built yet refuses with the system's sentence; the
    // comment names the call that replaces it.
    switch (system) {
    case S::apple2:          refuse(system);  // makeApple2Core(rom, name, context)
    case S::atari2600:       return atari2600::makeAtari2600Core(rom, name, context);
    case S::nes:             return nes::makeNESCore(rom, name, context);
    case S::gameboy:         return std::make_unique<gb::GameBoyCore>(rom, name, system);
    case S::gameboycolor:    return std::make_unique<gb::GameBoyCore>(rom, name, system);
    case S::mastersystem:    return sms::makeMasterSystemCore(rom, name, context);
    case S::gamegear:        return sms::makeMasterSystemCore(rom, name, context);
    case S::sg1000:          return sg1000::makeSG1000Core(rom, name, context);
    case S::pcengine:        return pce::makePCEngineCore(rom, name, context);
    case S::supergrafx:      return pce::makePCEngineCore(rom, name, context);
    case S::pcenginecd:      return pce::makePCEngineCore(rom, name, context);
    case S::gba:             return gba::makeGBACore(rom, name, context);
    case S::megadrive:       return md::makeMegaDriveCore(rom, name, context);
    case S::segacd:          return md::makeMegaDriveCore(rom, name, context);
    case S::sega32x:         return md::makeMegaDriveCore(rom, name, context);
    case S::snes:            return snes::makeSNESCore(rom, name, context);
    case S::openbor:         refuse(system);  // no emulator: stays refused
    case S::zxspectrum:      return zx::makeZXSpectrumCore(rom, name, context);
    case S::gameandwatch:    refuse(system);  // makeGameAndWatchCore(rom, name, context)
    case S::n64:             refuse(system);  // no emulator: stays refused
    case S::cps1:            return cps::makeCPS1Core(rom, name);
    case S::cps2:            return cps::makeCPS2Core(rom, name);
    case S::cps3:            return cps3::makeCPS3Core(rom, name);
    case S::vectrex:         refuse(system);  // VectrexCore(rom, name)
    case S::msx:             return msx::makeMSXCore(rom, name, context);
    case S::atari7800:       return atari7800::makeAtari7800Core(rom, name, context);
    case S::amstradcpc:      refuse(system);  // makeAmstradCPCCore(rom, name, context)
    case S::gx4000:          refuse(system);  // makeGX4000Core(rom, name, context)
    case S::zcode:           return zmachine::makeZMachineCore(rom, name, context);
    case S::wonderswan:      return ws::makeWonderSwanCore(rom, name, context);
    case S::wonderswancolor: return ws::makeWonderSwanCore(rom, name, context);
    case S::intellivision:   refuse(system);  // makeIntellivisionCore(rom, name, context)
    case S::vic20:           refuse(system);  // makeVIC20Core(rom, name, context)
    case S::colecovision:    return coleco::makeColecoVisionCore(rom, name, context);
    case S::c64:             refuse(system);  // makeC64Core(rom, name, context)
    case S::plus4:           refuse(system);  // makePlus4Core(rom, name, context)
    case S::pico8:           refuse(system);  // makePico8Core(rom, name, context)
    case S::laserdisc:       refuse(system);  // makeLaserdiscCore(rom, name, context)
    case S::ngpc:            refuse(system);  // makeNeoGeoPocketCore(rom, name, context)
    case S::neogeo:          return neogeo::makeNeoGeoCore(rom, name, context);
    case S::atari5200:       return atari5200::makeAtari5200Core(rom, name, context);
    case S::cdi:             refuse(system);  // makeCDiCore(name, context); bytes not passed
    case S::coco:            refuse(system);  // makeCoCoCore(system, rom, name, context)
    case S::dragon32:        refuse(system);  // makeCoCoCore(system, rom, name, context)
    case S::pet:             refuse(system);  // makePETCore(rom, name, context)
    case S::psx:             refuse(system);  // no emulator: stays refused
    case S::x68000:          refuse(system);  // makeX68000Core(rom, name, context)
    case S::atari800:        return atari800::makeAtari800Core(rom, name, context);
    case S::amiga:           refuse(system);  // makeAmigaCore(rom, name, context)
    case S::amiga1200:       refuse(system);  // makeAmigaCore(rom, name, context)
    case S::amigacd32:       refuse(system);  // makeAmigaCore(rom, name, context)
    case S::amigacdtv:       refuse(system);  // makeAmigaCore(rom, name, context)
    case S::jaguar:          refuse(system);  // makeJaguarCore(rom, name, context)
    case S::bbcmicro:        refuse(system);  // makeBBCCore(rom, name, context)
    case S::msx2:            return msx::makeMSX2Core(rom, name, context);
    case S::archimedes:      refuse(system);  // makeArchimedesCore(rom, name, context)
    case S::odyssey2:        return odyssey2::makeOdyssey2Core(rom, name, context);
    case S::virtualBoy:      return vb::makeVirtualBoyCore(rom, name);
    case S::lynx:            refuse(system);  // makeLynxCore(rom, name, context)
    case S::saturn:          refuse(system);  // makeSaturnCore(name, context); bytes not passed
    case S::stv:             refuse(system);  // makeSTVCore(archive: rom, name, context)
    case S::model2:          refuse(system);  // makeModel2Core(archive: rom, name, context)
    case S::namco22:         refuse(system);  // makeNamco22Core(archive: rom, name, context)
    }
    refuse(system);  // a value outside the catalogue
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
