// The 32X core: a Mega Drive core with the 32X attached, built around the user's three
// boot images (the 68000 vector block and the two SH-2 images).
#include "emukit/EmulatorError.hpp"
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

}  // namespace

std::unique_ptr<EmulatorCore> make32XCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context) {
    MegaDriveCore::refuseTooSmall(rom, name, BuiltInSystem::sega32x);  // the game before the firmware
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
