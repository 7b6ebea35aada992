#include "systems/megadrive/factory/MegaDriveFactory.hpp"

#include "emukit/EmulatorError.hpp"
#include "systems/megadrive/32x/Mars32XCore.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"

#include <cctype>

namespace vantile::md {

namespace {

std::string extensionOf(const std::string& name) {
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

std::unique_ptr<EmulatorCore> makeMegaDriveCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context) {
    std::string ext = extensionOf(name);
    BuiltInSystem system = context.system;
    if (system == BuiltInSystem::sega32x && (ext == "cue" || ext == "chd" || ext == "ccd" || ext == "iso"))
        throw EmulatorError::unsupportedROM(
            "Vantile's built-in 32X plays cartridges. For a Mega-CD 32X disc, choose another emulator for this game.");
    if (system == BuiltInSystem::segacd) return makeSegaCDCore(name, context);
    if (ext == "cue" || ext == "chd" || ext == "ccd") return makeSegaCDCore(name, context);
    if (system == BuiltInSystem::sega32x || ext == "32x" || MegaDriveCore::is32X(rom))
        return make32XCore(rom, name, context);
    return std::make_unique<MegaDriveCore>(rom, name, system);
}

}  // namespace vantile::md
