#include "emulation/Systems.hpp"

#include <algorithm>

#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/apple2/core/Apple2Core.hpp"
#include "systems/atari/a2600/Atari2600Core.hpp"
#include "systems/atari/a5200/Atari5200Core.hpp"
#include "systems/atari/a7800/Atari7800Core.hpp"
#include "systems/atari/a800/Atari800Core.hpp"
#include "systems/archimedes/ArchimedesCore.hpp"
#include "systems/bbcmicro/BBCCore.hpp"
#include "systems/cdi/CDiCore.hpp"
#include "systems/coco/CoCoCore.hpp"
#include "systems/amstradcpc/CPCCore.hpp"
#include "systems/amstradcpc/GX4000Core.hpp"
#include "systems/colecovision/ColecoVisionCore.hpp"
#include "systems/commodore/CommodoreCores.hpp"
#include "systems/gameandwatch/GameAndWatchCore.hpp"
#include "systems/gameboy/GBCore.hpp"
#include "systems/gba/GBACore.hpp"
#include "systems/intellivision/IntellivisionCore.hpp"
#include "systems/jaguar/JaguarCore.hpp"
#include "systems/laserdisc/LaserdiscCore.hpp"
#include "systems/lynx/LynxCore.hpp"
#include "systems/mastersystem/SMSCore.hpp"
#include "systems/megadrive/factory/MegaDriveFactory.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/msx/MSX2Core.hpp"
#include "systems/msx/MSXCore.hpp"
#include "systems/nes/NESCore.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/pcengine/PCECore.hpp"
#include "systems/pico8/Pico8Core.hpp"
#include "systems/saturn/SaturnCore.hpp"
#include "systems/saturn/stv/STVCore.hpp"
#include "systems/sg1000/SG1000Core.hpp"
#include "systems/odyssey2/Odyssey2Core.hpp"
#include "systems/snes/SNESCore.hpp"
#include "systems/vectrex/VectrexCore.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/wonderswan/WSCore.hpp"
#include "systems/x68000/X68kCore.hpp"
#include "systems/zmachine/ZMachineCore.hpp"
#include "systems/zxspectrum/SpectrumCore.hpp"

namespace vantile::Emulation {

namespace {

using S = BuiltInSystem;
using F = Firmware;

// A system's factory of the usual form, make<System>Core(rom, name, context).
template <auto make>
std::unique_ptr<EmulatorCore> call(BuiltInSystem, const std::vector<uint8_t>& rom, const std::string& name,
                                   const CoreContext& context) {
    return make(rom, name, context);
}

std::unique_ptr<EmulatorCore> gameBoy(BuiltInSystem system, const std::vector<uint8_t>& rom, const std::string& name,
                                      const CoreContext&) {
    return std::make_unique<gb::GBCore>(rom, name, system);
}

// The Virtual Boy needs no firmware or disks, so its factory takes no context.
std::unique_ptr<EmulatorCore> virtualBoy(BuiltInSystem, const std::vector<uint8_t>& rom, const std::string& name,
                                         const CoreContext&) {
    return vb::makeVirtualBoyCore(rom, name);
}

// The CD-i opens its disc by path (GameLocation::path): no bytes reach it.
std::unique_ptr<EmulatorCore> cdiCore(BuiltInSystem, const std::vector<uint8_t>&, const std::string& name,
                                      const CoreContext& context) {
    return cdi::makeCDiCore(name, context);
}

// The Saturn too opens its disc by path.
std::unique_ptr<EmulatorCore> saturnCore(BuiltInSystem, const std::vector<uint8_t>&, const std::string& name,
                                         const CoreContext& context) {
    return saturn::makeSaturnCore(name, context);
}

// The ST-V takes its set's whole zip archive; the BIOS set and a clone's parent archive
// come from the BIOS folder or beside it.
std::unique_ptr<EmulatorCore> stvCore(BuiltInSystem, const std::vector<uint8_t>& archive, const std::string& name,
                                      const CoreContext& context) {
    return saturn::makeSTVCore(archive, name, context);
}

// The Model 2 takes its set's whole zip archive too; a clone's parent archive is read from
// beside it.
std::unique_ptr<EmulatorCore> model2Core(BuiltInSystem, const std::vector<uint8_t>& archive, const std::string& name,
                                         const CoreContext& context) {
    return model2::makeModel2Core(archive, name, context);
}

// The System 22 takes its set's zip archive; the parent's archive is read from beside it,
// the two firmware archives through the BIOS folder or beside it.
std::unique_ptr<EmulatorCore> namco22Core(BuiltInSystem, const std::vector<uint8_t>& archive, const std::string& name,
                                          const CoreContext& context) {
    return namco22::makeNamco22Core(archive, name, context);
}

// One row per system, in the catalogue's order. Firmware: the user's where the core
// asks for a file (for the NES, only the Disk System's), a stand-in where one ships.
constexpr SystemRow kRows[] = {
    {S::apple2, call<apple2::makeApple2Core>, F::user, "vantile-demo.dsk"},
    {S::atari2600, call<atari2600::makeAtari2600Core>, F::none, "vantile-demo.a26"},
    {S::nes, call<nes::makeNESCore>, F::user, "vantile-demo.nes"},
    {S::gameboy, gameBoy, F::none, "vantile-demo.gb"},
    {S::gameboycolor, gameBoy, F::none, "vantile-demo.gb"},
    {S::mastersystem, call<sms::makeSMSCore>, F::none, "vantile-demo.sms"},
    {S::gamegear, call<sms::makeSMSCore>, F::none, "vantile-demo.gg"},
    {S::sg1000, call<sg1000::makeSG1000Core>, F::none, "vantile-test.sg"},
    {S::pcengine, call<pce::makePCECore>, F::none, "vantile-demo.pce"},
    {S::supergrafx, call<pce::makePCECore>, F::none, nullptr},
    {S::pcenginecd, call<pce::makePCECore>, F::user, nullptr},
    {S::gba, call<gba::makeGBACore>, F::standIn, "vantile-demo.gba"},
    {S::megadrive, call<md::makeMegaDriveCore>, F::none, "vantile-demo.md"},
    {S::segacd, call<md::makeMegaDriveCore>, F::user, nullptr},
    {S::snes, call<snes::makeSNESCore>, F::none, "vantile-demo.sfc"},
    {S::zxspectrum, call<zx::makeSpectrumCore>, F::user, "vantile-demo.tap"},
    {S::gameandwatch, call<gw::makeGameAndWatchCore>, F::none, "vantile-demo.mgw"},
    {S::vectrex, call<vectrex::makeVectrexCore>, F::user, "vantile-demo.vec"},
    {S::msx, call<msx::makeMSXCore>, F::standIn, nullptr},
    {S::atari7800, call<atari7800::makeAtari7800Core>, F::none, nullptr},
    {S::amstradcpc, call<cpc::makeCPCCore>, F::user, "vantile-demo-cpc.dsk"},
    {S::gx4000, call<cpc::makeGX4000Core>, F::none, "vantile-demo.cpr"},
    {S::zcode, call<zmachine::makeZMachineCore>, F::none, "vantile-demo.z5"},
    {S::wonderswan, call<ws::makeWSCore>, F::none, "vantile-demo.wsc"},
    {S::wonderswancolor, call<ws::makeWSCore>, F::none, "vantile-demo.wsc"},
    {S::intellivision, call<intv::makeIntellivisionCore>, F::user, "vantile-demo.int"},
    {S::vic20, call<vic20::makeVIC20Core>, F::user, "vantile-demo-vic20.prg"},
    {S::colecovision, call<coleco::makeColecoVisionCore>, F::user, nullptr},
    {S::c64, call<c64::makeC64Core>, F::user, "vantile-demo.prg"},
    {S::plus4, call<plus4::makePlus4Core>, F::user, "vantile-demo-plus4.prg"},
    {S::pico8, call<p8::makePico8Core>, F::none, "vantile-demo.p8"},
    // The board's ROMs come in a zip beside the game's folder, not through the firmware lookup.
    {S::laserdisc, call<laserdisc::makeLaserdiscCore>, F::none, nullptr},
    {S::ngpc, call<ngp::makeNGPCore>, F::none, "vantile-demo.ngc"},
    {S::atari5200, call<atari5200::makeAtari5200Core>, F::user, nullptr},
    {S::cdi, cdiCore, F::user, "vantile-demo-cdi.cue"},
    {S::coco, coco::makeCoCoCore, F::user, "vantile-demo.ccc"},
    {S::dragon32, coco::makeCoCoCore, F::user, "vantile-demo.ccc"},
    {S::pet, call<pet::makePETCore>, F::user, "vantile-demo-pet.prg"},
    {S::x68000, call<x68k::makeX68kCore>, F::user, "vantile-demo.xdf"},
    {S::atari800, call<atari800::makeAtari800Core>, F::user, nullptr},
    {S::amiga, call<amiga::makeAmigaCore>, F::user, nullptr},
    {S::amiga1200, call<amiga::makeAmigaCore>, F::user, nullptr},
    {S::amigacd32, call<amiga::makeAmigaCore>, F::user, nullptr},
    {S::amigacdtv, call<amiga::makeAmigaCore>, F::user, nullptr},
    // The boot ROM is optional: without it the cartridge is started directly.
    {S::jaguar, call<jaguar::makeJaguarCore>, F::user, "vantile-demo.jag"},
    {S::bbcmicro, call<bbc::makeBBCCore>, F::user, "vantile-demo.ssd"},
    {S::msx2, call<msx::makeMSX2Core>, F::standIn, nullptr},
    {S::archimedes, call<arc::makeArchimedesCore>, F::user, "vantile-demo-archimedes.adf"},
    {S::odyssey2, call<odyssey2::makeOdyssey2Core>, F::user, "vantile-demo.bin"},
    {S::virtualBoy, virtualBoy, F::none, "vantile-demo.vb"},
    {S::lynx, call<lynx::makeLynxCore>, F::user, "vantile-demo.o"},
    {S::sega32x, call<md::makeMegaDriveCore>, F::user, nullptr},
    {S::saturn, saturnCore, F::user, "vantile-demo-saturn.cue"},
    {S::stv, stvCore, F::user, nullptr},
    {S::model2, model2Core, F::user, nullptr},
    {S::namco22, namco22Core, F::user, nullptr},
};

}  // namespace

std::span<const SystemRow> systemRows() { return kRows; }

const SystemRow* systemRow(BuiltInSystem system) {
    auto it = std::find_if(std::begin(kRows), std::end(kRows), [system](const SystemRow& r) { return r.system == system; });
    return it == std::end(kRows) ? nullptr : &*it;
}

}  // namespace vantile::Emulation
