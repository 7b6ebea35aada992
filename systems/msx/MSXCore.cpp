/*
 * Runs one MSX cartridge as an emulator core with a fixed picture of 256 by 192. A frame steps the
 * machine, copies its screen to output_ and moves its sound to audio_, from where the caller
 * fetches both. A saved state holds the machine and then output_, tied to the cartridge by its
 * CRC. The factory and the constructor apply the same size limits, so a core built directly is
 * checked as well.
 */
#include "systems/msx/MSXCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/StateRollback.hpp"
#include "platform/resources/Resources.hpp"
#include "systems/msx/MSXShared.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantile::msx {

// The names are found by the enum's numeric value, so their order must follow CartridgeMapper, and
// a new mapper needs its name at the matching place. A value of 9 or more gives "unknown".
const char* mapperName(CartridgeMapper mapper) {
    static const char* const names[] = {"plain ROM",  "Konami",               "Konami SCC",
                                        "ASCII 8 KB", "ASCII 16 KB",          "ASCII 8 KB with SRAM",
                                        "ASCII 16 KB with SRAM", "Super Lode Runner", "Generic 16 KB"};
    const auto i = static_cast<size_t>(mapper);
    return i < std::size(names) ? names[i] : "unknown";
}

std::optional<MSXCore::Firmware> MSXCore::loadFirmware() {
    auto main = Resources::load("MSX", "ROMs", "cbios_main_msx1", "rom");
    auto logo = Resources::load("MSX", "ROMs", "cbios_logo_msx1", "rom");
    // An empty image counts as missing, like one that was not found.
    if (!main || !logo || main->empty() || logo->empty()) return std::nullopt;
    return Firmware{std::move(*main), std::move(*logo)};
}

MSXCore::MSXCore(const std::vector<uint8_t>& rom, const std::string& name, const Firmware& firmware)
    : title_(withoutExtension(name, "/\\")) {
    if (rom.size() < 8192) throw EmulatorError::unsupportedROM(name + " is too small to be an MSX cartridge.");
    if (rom.size() > 2097152) throw EmulatorError::unsupportedROM(name + " is too large to be an MSX cartridge.");
    crc_ = Checksums::crc32(rom);
    // Unlike the MSX2 core, this one hands over no mapper; the log line shows what the cartridge
    // settled on.
    machine_ = std::make_unique<MSXMachine>(rom, firmware.main, firmware.logo);
    if (std::getenv("MSX_LOG_MAPPER"))
        std::fprintf(stderr, "MSX: %s: %s, %zu bytes\n", title_.c_str(), mapperName(machine_->cartridge.mapper),
                     rom.size());
}

void MSXCore::runFrame() {
    MSXMachine& m = *machine_;
    m.runFrame();
    const auto& screen = m.vdp.screen();
    // Takes the smaller of the two sizes, so neither buffer is overrun.
    std::copy_n(screen.begin(), std::min(screen.size(), output_.size()), output_.begin());
    drainMono(m.audio, scratch_, audio_);
}

void MSXCore::reset() {
    machine_->powerOn();
    audio_.clear();
    std::fill(output_.begin(), output_.end(), 0xFF000000u);
}

void MSXCore::setInput(int port, uint32_t state) { setJoystickInput(*machine_, port, state); }

int MSXCore::readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audio_.read(into, maxFrames)); }

// The address is an offset into the 64 KB of RAM and ignores the slots the processor has selected:
// 0xFFFF is the last byte, and 0x10000 gives none.
std::optional<uint8_t> MSXCore::achievementByte(uint32_t address) {
    if (address < 0x10000) return machine_->ram[address];
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> MSXCore::saveState() {
    return stateInNewBuffer(200000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

bool MSXCore::saveStateInto(std::vector<uint8_t>& into) {
    return writeGameState(into, "MSX", 1, crc_, [this](StateWriter& w) {
        machine_->save(w);
        // The picture is saved too, 256 * 192 * 4 = 196,608 bytes, so a loaded state can be shown
        // before another frame has run.
        w.raw(output_.data(), output_.size() * 4);
    });
}

bool MSXCore::loadState(const std::vector<uint8_t>& state) {
    // The reading order must stay that of saveStateInto: the machine first, the picture second.
    if (!loadGameState(state, "MSX", 1, crc_, *this, loadBackup_, [this](StateReader& r) {
            machine_->load(r);
            r.raw(output_.data(), static_cast<int64_t>(output_.size() * 4));
            return true;
        }))
        return false;
    // Sound still queued belongs to the moment before the load.
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makeMSXCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext&) {
    // The size is checked before the firmware is loaded, so a file that cannot run is refused for
    // its own fault even if the firmware is missing.
    if (rom.size() < 8192) throw EmulatorError::unsupportedROM(name + " is too small to be an MSX cartridge.");
    if (rom.size() > 2097152) throw EmulatorError::unsupportedROM(name + " is too large to be an MSX cartridge.");
    auto firmware = MSXCore::loadFirmware();
    if (!firmware) throw EmulatorError::unsupportedROM("C-BIOS, the MSX's BIOS, is missing from Vantile.");
    return std::make_unique<MSXCore>(rom, name, *firmware);
}

}  // namespace vantile::msx
