// The 32X core: a Mega Drive core with the 32X attached, built around the user's three
// boot images (the 68000 vector block and the two SH-2 images).
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMImage.hpp"
#include "emukit/ROMLoader.hpp"
#include "systems/megadrive/32x/Mars32X.hpp"
#include "systems/megadrive/32x/Mars32XCore.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"

#include <algorithm>
#include <cctype>

namespace vantile::md {

namespace {

std::optional<std::vector<uint8_t>> findImage(const CoreContext& context, const std::vector<std::string>& names,
                                              const std::string& member, size_t size) {
    if (auto d = context.bios(names); d && d->size() >= size) return std::vector<uint8_t>(d->begin(), d->begin() + long(size));
    auto zip = context.bios({"32x.zip"});
    if (!zip) return std::nullopt;
    std::map<std::string, std::vector<uint8_t>> entries;
    try {
        entries = ROMLoader::zipContents(*zip);
    } catch (...) {
        return std::nullopt;
    }
    for (const auto& [name, data] : entries) {
        std::string lower = name;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower == member && data.size() >= size) return std::vector<uint8_t>(data.begin(), data.begin() + long(size));
    }
    return std::nullopt;
}

// A cartridge the 32X would not start, judged from its header as the core will read it
// (a copier's interleaving undone): every cartridge names its console ("SEGA") at 0x100,
// and its first 2 KiB hold the 32X's own header (0x3C0) and the code the SH-2s are sent
// to, so an image cut shorter holds no game.
void refuseDamagedCartridge(const std::vector<uint8_t>& rom, const std::string& name) {
    const std::vector<uint8_t> image = ROMImage::megaDrive(rom);
    const std::string system = displayName(BuiltInSystem::sega32x);
    if (image.size() < 0x800)
        throw EmulatorError::unsupportedROM(name + " is cut short: " + std::to_string(image.size()) + " bytes, where a " +
                                            system + " cartridge's header and start take the first 2,048.");
    auto holds = [&](size_t at) { return std::equal(image.begin() + long(at), image.begin() + long(at) + 4, "SEGA"); };
    if (!holds(0x100) && !holds(0x101))
        throw EmulatorError::unsupportedROM(name + " lacks the SEGA name a " + system +
                                            " cartridge's header carries at byte 256.");
}

}  // namespace

std::unique_ptr<EmulatorCore> make32XCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context) {
    MegaDriveCore::refuseTooSmall(rom, name, BuiltInSystem::sega32x);  // the game before the firmware
    refuseDamagedCartridge(rom, name);
    auto g = findImage(context, {"32X_G_BIOS.BIN", "32x_g_bios.bin"}, "32x_g_bios.bin", 256);
    auto m = findImage(context, {"32X_M_BIOS.BIN", "32x_m_bios.bin"}, "32x_m_bios.bin", 2048);
    auto s = findImage(context, {"32X_S_BIOS.BIN", "32x_s_bios.bin"}, "32x_s_bios.bin", 1024);
    if (!g || !m || !s)
        throw EmulatorError::missingBIOS(
            "The 32X needs its three BIOS ROMs: the set 32x.zip, or 32X_G_BIOS.BIN, 32X_M_BIOS.BIN and "
            "32X_S_BIOS.BIN. Choose the folder they are in in Settings ▸ BIOS.");
    auto core = std::make_unique<MegaDriveCore>(rom, name, BuiltInSystem::sega32x);
    MegaDriveMachine& machine = core->machine();
    machine.attachMars(std::make_unique<Mars32X>(machine, *g, *m, *s));
    core->mixLevel = 0.87f;
    machine.powerOn();
    return core;
}

}  // namespace vantile::md
