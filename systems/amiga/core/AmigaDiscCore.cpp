// The CD32 and CDTV branches of the core: the disc from the launcher's path, the
// extended ROM, the machine with Akiko or the CDTV hardware, and the battery data
// (the CD32's EEPROM, the CDTV's SRAM followed by its memory card).

#include "emukit/EmulatorError.hpp"
#include "systems/amiga/machine/EnvNumber.hpp"
#include "systems/amiga/cd/Akiko.hpp"
#include "systems/amiga/cd/CDTVHardware.hpp"
#include "systems/amiga/core/AmigaCore.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantile::amiga {

namespace {

bool holdsText(const std::vector<uint8_t>& bytes, const char* text) {
    size_t n = std::strlen(text);
    return std::search(bytes.begin(), bytes.end(), text, text + n) != bytes.end();
}

}  // namespace

const std::vector<std::vector<std::string>>& AmigaCore::cd32KickstartNames() {
    static const std::vector<std::vector<std::string>> names = {
        {"amiga-os-310-cd32.rom", "kick40060.CD32", "amiga/amiga-os-310-cd32.rom"}};
    return names;
}

const std::vector<std::string>& AmigaCore::cd32ExtendedNames() {
    static const std::vector<std::string> names = {"amiga-ext-310-cd32.rom", "kick40060.CD32.ext",
                                                   "amiga/amiga-ext-310-cd32.rom"};
    return names;
}

const std::vector<std::string>& AmigaCore::cdtvExtendedNames() {
    static const std::vector<std::string> names = {"amiga-ext-130-cdtv.rom", "kick34005.CDTV.ext", "kick34005.CDTV",
                                                   "amiga/amiga-ext-130-cdtv.rom"};
    return names;
}

std::shared_ptr<CDImage> AmigaCore::openDisc(const std::string& name, BuiltInSystem system) {
    if (!GameLocation::path) throw EmulatorError::unsupportedROM(name + ": the disc image's file wasn't given.");
    std::shared_ptr<CDImage> disc;
    try {
        disc = CDImage::open(*GameLocation::path, 0);
    } catch (const CDImageError& e) {
        // The image's own sentence names the file; the system is said after it.
        std::string text = e.description();
        while (!text.empty() && text.back() == '.') text.pop_back();
        throw EmulatorError::unsupportedROM(text + ", so it is no " + displayName(system) + " disc.");
    }
    // Both machines boot an ISO 9660 data track, whose volume descriptors start at its
    // sector 16 ("CD001" after the type byte); a disc of audio tracks alone plays as music.
    for (const auto& track : disc->tracks()) {
        if (track.isAudio()) continue;
        std::vector<uint8_t> sector(CDImage::sectorBytes, 0);
        const bool read = disc->readSector(track.start + 16, sector.data());
        const size_t user = track.mode == CDImage::Mode::mode2 ? 24 : 16;
        if (!read || std::memcmp(sector.data() + user + 1, "CD001", 5) != 0)
            throw EmulatorError::unsupportedROM(name +
                                                "'s data track holds no ISO 9660 file system, so it is no " +
                                                displayName(system) + " disc.");
        break;
    }
    return disc;
}

void AmigaCore::startDisc(std::shared_ptr<CDImage> disc, const CoreContext& context, const std::vector<uint8_t>& kick,
                          bool ntsc, AmigaModel model) {
    const bool cd32 = model == AmigaModel::cd32;

    std::optional<std::vector<uint8_t>> extended;
    if (cd32) {
        extended = context.bios(cd32ExtendedNames());
        if (!extended || extended->size() != 524288) throw EmulatorError::missingBIOS(cd32MissingText);
    } else {
        for (const auto& candidate : cdtvExtendedNames()) {
            auto answer = context.bios({candidate});
            if (answer && answer->size() == 262144 && holdsText(*answer, "CDTV Device Driver")) {
                extended = std::move(answer);
                break;
            }
        }
        if (!extended) throw EmulatorError::missingBIOS(cdtvMissingText);
    }

    if (cd32) {
        machine_ = std::make_unique<AmigaMachine>(kick, 2048, 0, 0, ntsc, model);
        machine_->ecs = true;
        machine_->attachCD32(*extended, disc);
    } else {
        int chipKB = 1024;
        if (auto n = envNumber("AMIGA_CHIP")) chipKB = int(std::clamp(*n, 0L, 1L << 20));
        machine_ = std::make_unique<AmigaMachine>(kick, chipKB, 0, 0, ntsc, model);
        machine_->ecs = true;
        machine_->attachCDTV(*extended, disc);
    }
    machine_->powerOn();
    frameRate_ = double(machine_->cckHz) / (machine_->linesPerFrameBase * (ntsc ? 227.5 : 227.0));
    // The CDTV keeps its internal floppy drive, empty; the CD32 has none.
    machine_->drives[0].image = nullptr;
    machine_->drives[0].present = !cd32;
    for (int i = 1; i < 4; ++i) machine_->drives[size_t(i)].present = false;
}

std::optional<std::vector<uint8_t>> AmigaCore::discBatteryRAM() const {
    if (machine_->akiko) return std::vector<uint8_t>(machine_->akiko->eeprom.data.begin(), machine_->akiko->eeprom.data.end());
    return machine_->cdtv->batteryData();
}

void AmigaCore::setDiscBatteryRAM(const std::vector<uint8_t>& data) {
    if (machine_->akiko) {
        auto& eeprom = machine_->akiko->eeprom.data;
        if (data.size() == eeprom.size()) std::copy(data.begin(), data.end(), eeprom.begin());
        return;
    }
    machine_->cdtv->loadBattery(data);
}

}  // namespace vantile::amiga
