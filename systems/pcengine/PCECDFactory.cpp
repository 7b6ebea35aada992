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

// A disc the drive could read whole: every file of whole sectors, each track once and in
// order, each holding sectors, and no raw sectors behind a sheet that calls them cooked
// (2,048 or 2,336 bytes: read so, no sector would hold its data). What a sheet gets
// wrong is said of the sheet, as the CD-i says it.
void refuseBrokenDisc(const cdimage::CDImage& disc, const std::string& name) {
    const std::string whole = name + " is not a whole " + displayName(BuiltInSystem::pcenginecd) + " disc: ";
    if (auto file = disc.fileWithPartSector())
        throw EmulatorError::unsupportedROM(whole + *file + " ends in part of a sector.");
    if (auto number = disc.repeatedTrackNumber())
        throw EmulatorError::unsupportedROM(whole + "it lists track " + std::to_string(*number) + " twice.");
    const auto& tracks = disc.tracks();
    for (size_t i = 1; i < tracks.size(); ++i)
        if (tracks[i].number < tracks[i - 1].number)
            throw EmulatorError::unsupportedROM(whole + "it lists track " + std::to_string(tracks[i].number) +
                                                " after track " + std::to_string(tracks[i - 1].number) + ".");
    for (const auto& track : tracks) {
        const std::string number = std::to_string(track.number);
        if (track.start >= track.end)
            throw EmulatorError::unsupportedROM(whole + "its track " + number +
                                                " holds no sectors (its sheet starts it past the end of its file "
                                                "or of the track after it).");
        const auto* source = std::get_if<cdimage::CDImage::FileSource>(&track.source);
        if (track.isAudio() || !source || source->sectorSize == cdimage::CDImage::sectorBytes) continue;
        static constexpr uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        uint8_t start[12] = {};
        const uint64_t at = source->offset + uint64_t(std::max<int64_t>(track.start - track.storedFrom, 0)) *
                                                 uint64_t(source->sectorSize);
        if (source->file->read(at, 12, start) && std::equal(std::begin(sync), std::end(sync), start))
            throw EmulatorError::unsupportedROM(whole + "its sheet gives track " + number + " sectors of " +
                                                (source->sectorSize == 2048 ? "2,048" : "2,336") +
                                                " bytes, but it holds raw sectors of 2,352.");
    }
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
    refuseBrokenDisc(*disc, name);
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
