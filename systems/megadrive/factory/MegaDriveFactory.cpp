/*
 * Picks the core from the requested system, the file name's extension and, last, the ROM's own
 * bytes; the first test that matches wins, so their order matters.
 */
#include "systems/megadrive/factory/MegaDriveFactory.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "systems/megadrive/32x/Mars32XCore.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"

namespace vantile::md {

std::unique_ptr<EmulatorCore> makeMegaDriveCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context) {
    std::string ext = ROMLoader::extension(name);
    BuiltInSystem system = context.system;
    // Must precede the extension test below, which would otherwise send a 32X row's "cue" to the
    // Mega-CD core.
    if (system == BuiltInSystem::sega32x && (ext == "cue" || ext == "chd" || ext == "ccd" || ext == "iso"))
        throw EmulatorError::unsupportedROM(
            "Vantile's built-in 32X plays cartridges. For a Mega-CD 32X disc, choose another emulator for this game.");
    if (system == BuiltInSystem::segacd) return makeSegaCDCore(name, context);
    // "iso" is absent here, so one reaches the Mega-CD core only through the segacd row.
    if (ext == "cue" || ext == "chd" || ext == "ccd") return makeSegaCDCore(name, context);
    // The content check catches 32X cartridges under another extension, even on the Mega Drive
    // row.
    if (system == BuiltInSystem::sega32x || ext == "32x" || MegaDriveCore::is32X(rom))
        return make32XCore(rom, name, context);
    return std::make_unique<MegaDriveCore>(rom, name, system);
}

}  // namespace vantile::md
