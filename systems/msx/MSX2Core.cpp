/*
 * Runs one MSX2 cartridge as an emulator core. The factory screens the file and loads the
 * firmware; the core then owns a machine and keeps its own copies of the picture and the sound for
 * the caller. Saves, refused-load snapshots and comparisons share writeBody, and apply reads in
 * that same order: header, CRC, machine, height. A load reads its whole record before it touches
 * the RAM, the VRAM or the picture, but the processor and chips change while it reads, so a caller
 * of apply needs a snapshot to undo a refusal.
 */
#include "systems/msx/MSX2Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/StateRollback.hpp"
#include "platform/resources/Resources.hpp"
#include "systems/msx/MSXShared.hpp"
#include "systems/msx/MSXCore.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vantile::msx {

namespace {
std::string lowerExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    size_t slash = name.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "games.v2/zone" has no extension, while
    // "a/GAME.DSK" gives "dsk".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = name.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a non-ASCII char may have.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}
}  // namespace

std::optional<MSX2Core::Firmware> MSX2Core::loadFirmware() {
    auto main = Resources::load("MSX", "ROMs", "cbios_main_msx2", "rom");
    auto logo = Resources::load("MSX", "ROMs", "cbios_logo_msx2", "rom");
    auto sub = Resources::load("MSX", "ROMs", "cbios_sub", "rom");
    // An empty image counts as missing, so a returned Firmware has bytes in all three parts.
    if (!main || !logo || !sub || main->empty() || logo->empty() || sub->empty()) return std::nullopt;
    return Firmware{std::move(*main), std::move(*logo), std::move(*sub)};
}

MSX2Core::MSX2Core(const std::vector<uint8_t>& rom, const std::string& name, const Firmware& firmware)
    : title_(withoutExtension(name, "/\\")) {
    if (rom.size() < 8192) throw EmulatorError::unsupportedROM(name + " is too small to be an MSX cartridge.");
    if (rom.size() > 2097152) throw EmulatorError::unsupportedROM(name + " is too large to be an MSX cartridge.");
    crc_ = Checksums::crc32(rom);
    std::optional<CartridgeMapper> mapper;
    int sramSize = 0;
    // A known CRC settles the mapper and the SRAM size. Without a hit the mapper stays empty and
    // the size 0, and the log line marks the mapper the cartridge ended up with as guessed.
    auto hit = CartridgeDatabase::msx2().find(crc_);
    if (hit != CartridgeDatabase::msx2().end()) {
        mapper = hit->second.first;
        sramSize = hit->second.second;
    }
    machine_ = std::make_unique<MSX2Machine>(rom, mapper, sramSize, firmware.main, firmware.logo, firmware.sub);
    if (std::getenv("MSX_LOG_MAPPER"))
        std::fprintf(stderr, "MSX2: %s: %s%s, %zu bytes\n", title_.c_str(), mapperName(machine_->cartridge.mapper),
                     mapper ? "" : " (guessed)", rom.size());
}

// Copies the shown rows, 544 pixels each: 264,384 pixels at height 486 and 319,872 at 588, which
// is all output_ holds. outputHeight_ must therefore be set first and must not pass 588.
void MSX2Core::copyPicture() {
    const auto& screen = machine_->vdp.screen();
    size_t count = std::min(screen.size(), static_cast<size_t>(544 * outputHeight_));
    std::copy_n(screen.begin(), count, output_.begin());
}

void MSX2Core::runFrame() {
    MSX2Machine& m = *machine_;
    m.runFrame();
    outputHeight_ = m.vdp.palMode() ? 588 : 486;
    copyPicture();
    // The shown picture is no longer that of a loaded state, so the next loadStateOver has to copy
    // all of it.
    outputLoaded_ = false;
    drainMono(m.audio, scratch_, audio_);
}

// The height is left alone, so it stays that of the last frame or load until another frame runs.
void MSX2Core::reset() {
    machine_->powerOn();
    audio_.clear();
    std::fill(output_.begin(), output_.end(), 0xFF000000u);
    outputLoaded_ = false;
}

void MSX2Core::setInput(int port, uint32_t state) { setJoystickInput(*machine_, port, state); }

int MSX2Core::readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audio_.read(into, maxFrames)); }

std::optional<std::vector<uint8_t>> MSX2Core::batteryRAM() const {
    const Cartridge& c = machine_->cartridge;
    // SRAM that the game has not written is reported as none, so there is nothing to store for it.
    if (c.sram.empty() || !c.sramWritten) return std::nullopt;
    return c.sram;
}

void MSX2Core::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (data) machine_->cartridge.restoreSRAM(*data);
}

std::optional<std::vector<uint8_t>> MSX2Core::saveState() {
    return stateInNewBuffer(1200000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

bool MSX2Core::saveStateInto(std::vector<uint8_t>& into) {
    write(into, true);
    return true;
}

void MSX2Core::write(std::vector<uint8_t>& into, bool memories) const {
    writeGameState(into, "MSX2", 1, crc_, [&](StateWriter& w) { writeBody(w, memories); });
}

void MSX2Core::writeBody(StateWriter& w, bool memories) const {
    machine_->save(w, memories);
    w.integer(outputHeight_);
}

// Runs the save through a comparing writer. The header and the CRC are repeated here in the order
// apply reads them; the rest comes from writeBody, so a field added there is compared too.
bool MSX2Core::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    StateWriter w = StateWriter::comparingWith(state, blocks);
    w.header("MSX2", 1);
    w.u32(crc_);
    writeBody(w, true);
    return w.matches();
}

bool MSX2Core::apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed) {
    StateReader r(state);
    // A foreign record or another cartridge's state is refused here, before the machine has
    // changed.
    if (!r.header("MSX2", 1) || r.u32() != crc_) return false;
    StateMemories later(memories);
    machine_->load(r, &later);
    int64_t height = r.integer();
    // The height sizes the copy into output_, so 0 or 589 is refused, and the cast to int below
    // loses nothing.
    if (r.failed() || height < 1 || height > 588) return false;
    audio_.clear();
    if (!memories) {
        // The snapshot of a refused load: the memories and the picture are as they were.
        outputHeight_ = static_cast<int>(height);
        return true;
    }
    // The RAM, the VRAM and the picture last, once all the rest has read well.
    later.placesIn(state.data(), placesRead_);
    // The changed range is counted in bytes of the state, so it points at the right memory only if
    // the memories lie where they lay in the last loaded state. The comparison has to come before
    // the swap. An empty list is refused because places_.back() is read further down.
    const bool over = changed && placesRead_ == places_ && !places_.empty();
    places_.swap(placesRead_);
    // Keeps the old flag for the test below, since output_ counts as loaded from here on.
    const bool shownWasLoaded = outputLoaded_;
    outputLoaded_ = true;
    if (!over) {
        later.take();
        outputHeight_ = static_cast<int>(height);
        copyPicture();
        return true;
    }
    later.takeWithin(state.data(), changed->from, changed->to);
    const auto& screen = machine_->vdp.screen();
    // A frame shown since the last load drew over the shown picture: all of it again.
    if (!shownWasLoaded || height != outputHeight_ || places_.back().second != screen.size() * 4) {
        outputHeight_ = static_cast<int>(height);
        copyPicture();
        return true;
    }
    // The shown picture held the picture's bytes too: only the pixels changed are copied.
    const auto [at, size] = places_.back();  // the picture is the last memory
    // Cuts the change to the picture's bytes, counted from its start, then widens it to whole
    // pixels of 4 bytes. Bytes 5 up to 9 give first = 5 / 4 = 1 and last = (9 + 3) / 4 = 3, so
    // pixels 1 and 2 are copied. A change outside the picture makes lo equal hi and copies
    // nothing.
    const size_t lo = std::clamp(changed->from, at, at + size) - at, hi = std::clamp(changed->to, at, at + size) - at;
    const size_t count = std::min(screen.size(), static_cast<size_t>(544 * outputHeight_));
    const size_t first = std::min(lo / 4, count), last = std::min((hi + 3) / 4, count);
    if (last > first) std::copy(screen.begin() + first, screen.begin() + last, output_.begin() + first);
    return true;
}

bool MSX2Core::loadState(const std::vector<uint8_t>& state) {
    // A refused state never reaches the memories, so the snapshot to go back to leaves
    // out their megabyte. (A big-endian host reads the picture value by value: whole.)
    constexpr bool noted = std::endian::native == std::endian::little;
    write(loadBackup_, !noted);
    if (apply(state, true)) return true;
    // The flag must match the one the snapshot was written with, or the reader would expect
    // memories the record does not hold.
    apply(loadBackup_, !noted);
    return false;
}

bool MSX2Core::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                             bool mustLoad) {
    if constexpr (std::endian::native != std::endian::little) return loadState(state);
    if (!mustLoad) write(loadBackup_, false);
    const Changed changed{changedFrom, changedTo};
    if (apply(state, true, &changed)) return true;
    if (!mustLoad) apply(loadBackup_, false);
    // With mustLoad nothing was put back, so the machine stays as far as the refused load had
    // brought it.
    return false;
}

std::unique_ptr<EmulatorCore> makeMSX2Core(const std::vector<uint8_t>& rom, const std::string& name,
                                           const CoreContext&) {
    static const char* const mediaExtensions[] = {"dsk", "di1", "di2", "dmk", "fd1",
                                                  "fd2", "cas", "wav", "xsa", "m3u"};
    const std::string ext = lowerExtension(name);
    // The name is checked before the size because a 737,280-byte disk image lies between the two
    // limits and would otherwise be taken for a cartridge.
    for (const char* media : mediaExtensions)
        if (ext == media)
            throw EmulatorError::unsupportedROM(
                "Vantile's MSX2 plays cartridges; disks and tapes need MSX-BASIC and a drive, which it does not "
                "have. Open " + name + " in another emulator.");
    if (rom.size() < 8192) throw EmulatorError::unsupportedROM(name + " is too small to be an MSX cartridge.");
    if (rom.size() > 2097152) throw EmulatorError::unsupportedROM(name + " is too large to be an MSX cartridge.");
    auto firmware = MSX2Core::loadFirmware();
    if (!firmware) throw EmulatorError::unsupportedROM("C-BIOS, the MSX2's BIOS, is missing from Vantile.");
    return std::make_unique<MSX2Core>(rom, name, *firmware);
}

}  // namespace vantile::msx
