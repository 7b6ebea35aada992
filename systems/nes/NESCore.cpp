#include "systems/nes/NESCore.hpp"

#include <algorithm>

#include "emukit/EmulatorError.hpp"
#include "systems/nes/FDSDisk.hpp"

namespace vantile::nes {

namespace {

std::string stripExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

}  // namespace

NESCore::NESCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system,
                 const std::optional<std::vector<uint8_t>>& fdsBIOS)
    : system_(system), title_(stripExtension(name)), machine_(rom, name, fdsBIOS) {
    if (title_.empty()) title_ = "NES";
}

NESCore::~NESCore() = default;

OverscanInsets NESCore::overscan() const {
    if (machine_.region() == NESRegion::ntsc) return OverscanInsets{8, 8, 0, 0};
    return OverscanInsets::none;
}

// ---- save states ----

void NESCore::writeState(StateWriter& w) const {
    w.header("NES", NESMachine::stateVersion);
    w.u32(machine_.cartridge().crc);
    machine_.saveInto(w);
}

std::optional<std::vector<uint8_t>> NESCore::saveState() {
    machine_.catchUp();
    StateWriter w(static_cast<int64_t>(stateSize));
    writeState(w);
    stateSize = std::max(stateSize, w.data.size());
    return std::move(w.data);
}

bool NESCore::saveStateInto(std::vector<uint8_t>& into) {
    machine_.catchUp();
    StateWriter w(std::move(into));
    writeState(w);
    into = std::move(w.data);
    return true;
}

bool NESCore::loadState(const std::vector<uint8_t>& state) {
    // Version 1 states (no deferred length write in the audio unit) still load.
    int version = 1;
    if (StateReader probe(state); probe.header("NES", NESMachine::stateVersion)) version = NESMachine::stateVersion;
    StateReader r(state);
    if (!r.header("NES", version) || r.u32() != machine_.cartridge().crc || r.failed()) return false;
    // The machine as it was, in a buffer kept between loads, put back if the state is refused.
    machine_.catchUp();
    StateWriter backup;
    backup.data = std::move(loadBackup);
    backup.data.clear();
    writeState(backup);
    loadBackup = std::move(backup.data);
    if (machine_.loadFrom(r, version) && r.ok() && r.remaining() == 0) return true;
    StateReader restore(loadBackup);
    restore.header("NES", NESMachine::stateVersion);
    restore.u32();
    machine_.loadFrom(restore);
    return false;
}

// ---- factory ----

std::unique_ptr<EmulatorCore> makeNESCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context) {
    if (FDSDisk::isImage(rom)) {
        auto bios = context.bios({"disksys.rom"});
        if (!bios || bios->size() < 8192)
            throw EmulatorError::missingBIOS(
                "Famicom Disk System games need the Disk System's BIOS, disksys.rom, in the BIOS folder (Settings ▸ "
                "BIOS).");
        return std::make_unique<NESCore>(rom, name, context.system, std::move(bios));
    }
    return std::make_unique<NESCore>(rom, name, context.system);
}

}  // namespace vantile::nes
