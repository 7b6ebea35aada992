#include "systems/nes/NESCore.hpp"

#include <algorithm>

#include "emukit/EmulatorError.hpp"
#include "emukit/StateRollback.hpp"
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
    StateWriter w(static_cast<int64_t>(stateSize_));
    writeState(w);
    stateSize_ = std::max(stateSize_, w.data.size());
    return std::move(w.data);
}

bool NESCore::saveStateInto(std::vector<uint8_t>& into) {
    machine_.catchUp();
    StateWriter w(std::move(into));
    writeState(w);
    into = std::move(w.data);
    return true;
}

// The whole state over the machine; false (the machine part-read) on a bad one.
bool NESCore::apply(const std::vector<uint8_t>& state) {
    // Older states (version 1: no deferred length write in the audio unit; 2: no
    // controller latch) still load.
    int version = 1;
    for (int v = NESMachine::stateVersion; v > 1; --v)
        if (StateReader probe(state); probe.header("NES", v)) {
            version = v;
            break;
        }
    StateReader r(state);
    if (!r.header("NES", version) || r.u32() != machine_.cartridge().crc || r.failed()) return false;
    return machine_.loadFrom(r, version) && r.ok() && r.remaining() == 0;
}

bool NESCore::loadState(const std::vector<uint8_t>& state) {
    // A state of another game or core is refused before the machine is touched.
    const uint32_t crc = machine_.cartridge().crc;
    bool known = false;
    for (int v = 1; v <= NESMachine::stateVersion; ++v) known = known || stateMatches(state, "NES", v, crc);
    if (!known) return false;
    // The machine as it was, in a buffer kept between loads, is put back if the state is refused.
    return readStateOrRestoreInto(
        state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
        [this](const std::vector<uint8_t>& s) { return apply(s); });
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
