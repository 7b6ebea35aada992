/*
 * Presents the ColecoVision machine to the app as an emulator core. The factory checks the game's
 * size and header, then finds the BIOS and builds the core, which picks PAL or NTSC from the file
 * name. Each runFrame() copies the finished picture into output_ and mixes the sound of two chips
 * into audio_, which readAudio() then draws from. Saved states carry the machine, the console
 * buttons and the picture, and are tagged with the game's CRC.
 */
#include "systems/colecovision/ColecoVisionCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/InputSpec.hpp"
#include "emukit/StateRollback.hpp"

#include <algorithm>
#include <cctype>

namespace vantile::coleco {

// Alternative names for one image, handed together to context.bios.
const std::vector<std::string> ColecoVisionCore::biosNames = {
    "colecovision.rom", "coleco.rom", "Machines/COL - ColecoVision/coleco.rom", "313 10031-4005 73108a.u2",
    "coleco.bin"};

const char* const ColecoVisionCore::missingBIOSText =
    "The ColecoVision needs its BIOS, colecovision.rom. Choose the folder it is in in Settings ▸ BIOS.";

namespace {
// A mixed sample (the two chips together can pass full scale) as 16 bits, NaN silent.
int16_t clamp16(float v) {
    float s = v * 32767.0f;
    // Only NaN differs from itself. std::clamp would let it through, and converting it to an
    // integer is undefined.
    if (!(s == s)) return 0;
    return static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}
}  // namespace

// Both limits are inclusive: files of exactly 1024 bytes and of maximumSize pass.
void ColecoVisionCore::refuseBadSize(const std::vector<uint8_t>& rom, const std::string& name) {
    if (rom.size() < 1024) throw EmulatorError::unsupportedROM(name + " is too small to be a ColecoVision game.");
    if (rom.size() > maximumSize) throw EmulatorError::unsupportedROM(name + " is too large to be a ColecoVision game.");
}

ColecoVisionCore::ColecoVisionCore(const std::vector<uint8_t>& rom, const std::string& name,
                                   const std::vector<uint8_t>& bios)
    : title_(withoutExtension(name, "/\\")) {
    refuseBadSize(rom, name);
    if (bios.size() < 8192) throw EmulatorError::missingBIOS(missingBIOSText);
    // Taken over the file as given, before the machine pads it to a power of two.
    crc_ = Checksums::crc32(rom);
    std::string lower(name);
    // The cast matters for names with non-ASCII bytes: std::tolower is undefined for a negative
    // char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // PAL needs one of the two tags in its own brackets and no "usa" in the name; a name without a
    // tag runs as NTSC.
    bool pal = (lower.find("(europe)") != std::string::npos || lower.find("(pal)") != std::string::npos) &&
               lower.find("usa") == std::string::npos;
    machine_ = std::make_unique<ColecoVisionMachine>(bios, rom, pal);
    // NTSC gives 3579545 / (262 * 228) = about 59.92 frames a second, PAL 3546895 / (313 * 228) =
    // about 49.70.
    frameRate_ = (pal ? 3546895.0 : 3579545.0) / static_cast<double>(machine_->frameCycles);
}

void ColecoVisionCore::runFrame() {
    ColecoVisionMachine& m = *machine_;
    m.runFrame();
    const auto& screen = m.vdp.screen();
    std::copy_n(screen.begin(), std::min<size_t>(screen.size(), output_.size()), output_.begin());
    while (m.psg.samplesAvailable() > 0) {
        // 4096 is the length of the scratch buffers, so a longer run of samples takes several
        // passes.
        int64_t n = m.psg.read(leftScratch_.data(), rightScratch_.data(), 4096);
        if (n <= 0) break;
        // The AY is read in step with the PSG even while unused. If it has fewer samples, say 798
        // against 800, the last two carry the PSG alone.
        int64_t got = m.ayAudio.samplesAvailable() > 0 ? m.ayAudio.read(ayScratch_.data(), n) : 0;
        for (int64_t i = 0; i < n; ++i) {
            // ayUsed turns true at the game's first write to the AY's data port; until then its
            // output is left out of the mix.
            float a = (i < got && m.ayUsed) ? ayScratch_[static_cast<size_t>(i)] : 0.0f;
            audio_.push(clamp16(a + leftScratch_[static_cast<size_t>(i)]),
                        clamp16(a + rightScratch_[static_cast<size_t>(i)]));
        }
    }
    // The AY's surplus is dropped, so without the Super Game Module its buffer never fills.
    while (m.ayAudio.samplesAvailable() > 0)
        if (m.ayAudio.read(ayScratch_.data(), 4096) <= 0) break;
}

// A power cycle, not the reset button: RAM gets its power-on pattern again. consoleWas_ is kept,
// so a button still held does not count as a new press.
void ColecoVisionCore::reset() {
    machine_->powerOn();
    audio_.clear();
    std::fill(output_.begin(), output_.end(), 0xFF000000u);
}

void ColecoVisionCore::setInput(int port, uint32_t state) {
    int players = inputSpec(BuiltInSystem::colecovision).players;
    // The last test guards the array of pads should the input spec ever list more than two
    // players.
    if (port >= 0 && port < players && port < 2) {
        machine_->pads[static_cast<size_t>(port)] = state;
    } else if (port == players) {
        // Acts only as bit 0 goes from 0 to 1, so a held button resets once: states 0, 1, 1, 0, 1
        // give two resets.
        if ((state & 1) && !(consoleWas_ & 1)) machine_->resetButton();
        consoleWas_ = state;
    }
}

int ColecoVisionCore::readAudio(int16_t* into, int maxFrames) {
    return static_cast<int>(audio_.read(into, maxFrames));
}

std::optional<std::vector<uint8_t>> ColecoVisionCore::saveState() {
    return stateInNewBuffer(200000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

bool ColecoVisionCore::saveStateInto(std::vector<uint8_t>& into) {
    // The name, the 1 and the CRC are repeated in loadState, which must also read the fields in
    // this order.
    return writeGameState(into, "ColecoVision", 1, crc_, [this](StateWriter& w) {
        machine_->save(w);
        w.u32(consoleWas_);
        w.raw(output_.data(), output_.size() * 4);
    });
}

// The sound is emptied once a state of this game is offered, whether it loads or the
// snapshot goes back.
bool ColecoVisionCore::loadState(const std::vector<uint8_t>& state) {
    return loadGameState(state, "ColecoVision", 1, crc_, *this, loadBackup_, [this](StateReader& r) {
        machine_->load(r);
        // Restored so that a button held both in the state and now is not taken for a new press.
        consoleWas_ = r.u32();
        r.raw(output_.data(), static_cast<int64_t>(output_.size() * 4));
        audio_.clear();
        return true;
    });
}

void ColecoVisionCore::refuseWithoutHeader(const std::vector<uint8_t>& rom, const std::string& name) {
    // The BIOS starts a cartridge whose first bytes at 0x8000 are AA 55 (after its title
    // screen) or 55 AA (straight away); any other it tells to be taken out. A MegaCart
    // maps its last 16 KiB bank there, as the machine pads it.
    size_t at = 0;
    // Up to 32 KiB the file itself starts at 0x8000, so the header is at offset 0.
    if (rom.size() > 32768) {
        // The same padding as in the machine's constructor; the two must agree. For 100000 bytes
        // padded is 131072 and the header is looked for at 114688.
        size_t padded = 8192;
        while (padded < rom.size()) padded <<= 1;
        at = padded - 16384;
    }
    // Past the end of the file the machine's padding is 0xFF, so a 70000-byte file, whose last
    // bank at 114688 is all padding, is refused.
    const uint8_t first = at < rom.size() ? rom[at] : 0xFF, second = at + 1 < rom.size() ? rom[at + 1] : 0xFF;
    if (!((first == 0xAA && second == 0x55) || (first == 0x55 && second == 0xAA)))
        throw EmulatorError::unsupportedROM(name + " lacks the AA 55 header by which the ColecoVision's BIOS knows a cartridge.");
}

std::unique_ptr<EmulatorCore> makeColecoVisionCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext& context) {
    ColecoVisionCore::refuseBadSize(rom, name);  // the game before the firmware
    ColecoVisionCore::refuseWithoutHeader(rom, name);
    auto bios = context.bios(ColecoVisionCore::biosNames);
    // A BIOS not found and one shorter than 8 KiB give the same message.
    if (!bios || bios->size() < 8192) throw EmulatorError::missingBIOS(ColecoVisionCore::missingBIOSText);
    // The constructor repeats the size checks but not the header check, so a core built directly
    // accepts a cartridge without one.
    return std::make_unique<ColecoVisionCore>(rom, name, *bios);
}

}  // namespace vantile::coleco
