#include "emukit/EmulatorError.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/pcengine/PCEngineCore.hpp"

#include <algorithm>
#include <filesystem>

namespace vantile::pce {

namespace {

const char* const missingSystemCard =
    "The PC Engine CD-ROM² needs its System Card, syscard3.pce (the Super CD-ROM² System 3.0). Choose the folder it "
    "is in in Settings ▸ BIOS.";

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

std::unique_ptr<EmulatorCore> makePCEngineCDCore(const std::string& name, const CoreContext& context) {
    if (!GameLocation::path) throw EmulatorError::unsupportedROM(name + ": the disc image's file wasn't given.");
    std::string path = *GameLocation::path;
    const std::string ext = lowerExtension(path);
    if (ext == "img" || ext == "iso" || ext == "bin" || ext == "sub") {
        for (const char* description : {".ccd", ".cue"}) {
            std::filesystem::path candidate = std::filesystem::path(path).replace_extension(description);
            std::error_code error;
            if (std::filesystem::exists(candidate, error)) {
                path = candidate.string();
                break;
            }
        }
    }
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
    return std::make_unique<PCEngineCore>(std::move(disc), std::move(*card), cardName, name);
}

}  // namespace vantile::pce
