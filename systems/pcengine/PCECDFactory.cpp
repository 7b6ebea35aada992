#include "emukit/EmulatorError.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/pcengine/PCECore.hpp"

#include <algorithm>
#include <filesystem>

namespace vantile::pce {

namespace {

const char* const missingSystemCard =
    "The PC Engine CD-ROM² needs its System Card, syscard3.pce (the Super CD-ROM² System 3.0). Choose the folder it "
    "is in in Settings ▸ BIOS.";

}  // namespace

std::unique_ptr<EmulatorCore> makePCECDCore(const std::string& name, const CoreContext& context) {
    if (!GameLocation::path) throw EmulatorError::unsupportedROM(name + ": the disc image's file wasn't given.");
    // A CloneCD description is preferred to a cue sheet beside the same data file.
    const std::string path = cdimage::sheetBeside(*GameLocation::path, true);
    std::shared_ptr<cdimage::CDImage> disc;
    try {
        disc = cdimage::CDImage::open(path, 0);
    } catch (const std::exception& e) {
        throw EmulatorError::corrupt(e.what());
    }
    if (!disc) throw EmulatorError::corrupt(path);
    std::optional<std::vector<uint8_t>> card;
    std::string cardName;
    for (const char* candidate : {"syscard3.pce", "syscard3u.pce", "syscard2.pce", "syscard2u.pce", "syscard1.pce"}) {
        card = context.bios({candidate});
        if (card) {
            cardName = candidate;
            break;
        }
    }
    if (!card) throw EmulatorError::missingBIOS(missingSystemCard);
    return std::make_unique<PCECore>(std::move(disc), std::move(*card), cardName, name);
}

}  // namespace vantile::pce
