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

// The first sector of the first data track as the drive reads it: the 12-byte sync
// pattern and a header of mode 1 or 2 (an image of 2,048-byte sectors has them made for
// it). A track of other bytes holds no data the System Card could boot; a disc of audio
// tracks alone is played by the card's CD player.
bool dataTrackReadable(const cdimage::CDImage& disc) {
    static constexpr uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (const auto& track : disc.tracks()) {
        if (track.isAudio()) continue;
        std::vector<uint8_t> sector(cdimage::CDImage::sectorBytes, 0);
        return disc.readSector(track.start, sector.data()) &&
               std::equal(std::begin(sync), std::end(sync), sector.begin()) && (sector[15] == 1 || sector[15] == 2);
    }
    return true;
}

}  // namespace

std::unique_ptr<EmulatorCore> makePCECDCore(const std::string& name, const CoreContext& context) {
    if (!GameLocation::path) throw EmulatorError::unsupportedROM(name + ": the disc image's file wasn't given.");
    // A CloneCD description is preferred to a cue sheet beside the same data file.
    const std::string path = cdimage::sheetBeside(*GameLocation::path, true);
    std::shared_ptr<cdimage::CDImage> disc;
    try {
        disc = cdimage::CDImage::open(path, 0);
    } catch (const std::exception& e) {
        // The image's own sentence names the file; the system is said after it.
        std::string text = e.what();
        while (!text.empty() && text.back() == '.') text.pop_back();
        throw EmulatorError::corrupt(text + ", so it is no " + displayName(BuiltInSystem::pcenginecd) + " disc.");
    }
    if (!disc)
        throw EmulatorError::corrupt(name + " can't be read, so it is no " + displayName(BuiltInSystem::pcenginecd) + " disc.");
    // A disc the drive could not read whole, said as the other disc systems say it.
    if (auto fault = disc->wholeDiscFault())
        throw EmulatorError::unsupportedROM(name + " is not a whole " + displayName(BuiltInSystem::pcenginecd) +
                                            " disc: " + *fault);
    if (!dataTrackReadable(*disc))
        throw EmulatorError::unsupportedROM(name + "'s data track holds no data sectors, so it is no " +
                                            displayName(BuiltInSystem::pcenginecd) + " disc.");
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
