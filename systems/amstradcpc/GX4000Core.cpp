/*
 * Wraps a CPC machine built from a cartridge's pages as a core the host steps frame by frame. Each
 * frame runs the machine, then moves its float samples into a 16-bit queue for the host to read.
 * Pad bits and the light gun's trigger meet in one place before they reach the key matrix. Saved
 * states carry the cartridge's checksum, and a load that fails puts the earlier state back.
 */
#include "systems/amstradcpc/GX4000Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/ROMLoader.hpp"
#include "systems/amstradcpc/Cartridge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace vantile::cpc {

namespace {

// CPC_DUMP_RAM=frame:path writes the first 64 KiB of RAM after that frame.
struct DumpSwitch {
    int64_t frame = -1;
    std::string path;
    DumpSwitch() {
        const char* v = std::getenv("CPC_DUMP_RAM");
        if (!v) return;
        std::string s(v);
        const size_t colon = s.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return;
        // Only digits may precede the colon, so "120:ram.bin" gives frame 120 and "-1:ram.bin"
        // leaves the switch off.
        if (!std::all_of(s.begin(), s.begin() + static_cast<int64_t>(colon), [](char c) { return c >= '0' && c <= '9'; }))
            return;
        frame = std::strtoll(s.substr(0, colon).c_str(), nullptr, 10);
        path = s.substr(colon + 1);
    }
};

// The environment is read once, on the first call.
const DumpSwitch& dumpSwitch() {
    static const DumpSwitch d;
    return d;
}

}  // namespace

GX4000Core::GX4000Core(const std::vector<uint8_t>& file, const std::string& name) {
    auto pages = Cartridge::pages(file);
    if (!pages) throw EmulatorError::unsupportedROM(name + " is not an Amstrad GX4000 cartridge (.cpr).");
    crc_ = Checksums::crc32(file);
    title_ = withoutExtension(ROMLoader::fileName(name));
    machine_ = std::make_unique<CPCMachine>(CPCModel::gx4000, std::vector<uint8_t>{}, std::vector<uint8_t>{},
                                            std::vector<uint8_t>{}, *pages);
}

void GX4000Core::runFrame() {
    machine_->runFrame();
    ++frames_;
    // The count has already been raised, so the first frame is 1 and the default of -1 never
    // matches.
    if (const auto& d = dumpSwitch(); d.frame == frames_) {
        std::ofstream out(d.path, std::ios::binary);
        if (out) out.write(reinterpret_cast<const char*>(machine_->ram.data()), 65536);
    }
    for (;;) {
        const int64_t n = machine_->audio.read(scratch_.data(), static_cast<int64_t>(scratch_.size()));
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i) {
            // Clamped before the cast, since converting an out-of-range float to an integer is
            // undefined: 1.5 becomes 49150.5, then 32767.
            const float v = std::clamp(scratch_[static_cast<size_t>(i)] * 32767.0f, -32768.0f, 32767.0f);
            audio_.push(static_cast<int16_t>(v));
        }
    }
}

void GX4000Core::reset() {
    machine_->powerOn();
    machine_->keyboard.reset();
    padBits_ = {0, 0};
    audio_.clear();
}

void GX4000Core::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    padBits_[static_cast<size_t>(port)] = static_cast<uint8_t>(state & 0x3F);
    updatePads();
}

void GX4000Core::updatePads() {
    auto& k = machine_->keyboard;
    // The trigger is merged into a copy, so letting go of the gun does not release a button still
    // held in padBits_.
    const std::array<uint8_t, 2> pads{static_cast<uint8_t>(padBits_[0] | (trigger_ ? 0x10 : 0)), padBits_[1]};
    if (pads != k.pads) {
        k.pads = pads;
        k.recompute();
    }
}

std::optional<uint8_t> GX4000Core::achievementByte(uint32_t address) {
    if (address >= 0x10000) return std::nullopt;
    return machine_->ram[address];
}

std::optional<std::vector<uint8_t>> GX4000Core::saveState() {
    std::vector<uint8_t> out;
    saveStateInto(out);
    return out;
}

bool GX4000Core::saveStateInto(std::vector<uint8_t>& into) {
    // The caller's vector is moved into the writer and back out, so its storage can be used again.
    StateWriter w(std::move(into));
    w.data.reserve(400000);
    w.header("GX4000", 1);
    w.u32(crc_);
    machine_->save(w);
    into = std::move(w.data);
    return true;
}

bool GX4000Core::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    // Reads must follow the order saveStateInto writes: header, checksum, machine.
    if (!r.header("GX4000", 1) || r.u32() != crc_ || r.failed()) return false;
    machine_->load(r);
    return r.ok() && r.remaining() == 0;
}

bool GX4000Core::loadState(const std::vector<uint8_t>& state) {
    {
        // A state of another cartridge is turned away here, before the backup is made or the
        // machine touched.
        StateReader r(state);
        if (!r.header("GX4000", 1) || r.u32() != crc_ || r.failed()) return false;
    }
    // Loading alters the machine as it reads, so a state that breaks off midway needs this copy to
    // undo it.
    saveStateInto(loadBackup_);
    const bool ok = apply(state);
    if (!ok) apply(loadBackup_);
    if (ok) audio_.clear();
    return ok;
}

void GX4000LightGunCore::pointerEvent(double x, double y, bool isDown) {
    if (isDown) {
        auto& ga = machine().gateArray;
        // Clamped before the cast so that huge values convert safely; 800.7 ends as 767 and NaN as
        // 0. Release keeps the last aim.
        ga.lightPenX = std::clamp(static_cast<int>(std::isfinite(x) ? std::trunc(std::clamp(x, -1e6, 1e6)) : 0), 0, 767);
        ga.lightPenY = std::clamp(static_cast<int>(std::isfinite(y) ? std::trunc(std::clamp(y, -1e6, 1e6)) : 0), 0, 271);
    }
    trigger_ = isDown;
    updatePads();
}

std::unique_ptr<EmulatorCore> makeGX4000Core(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext&) {
    std::string lower = name;
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("skeet shoot") != std::string::npos || lower.find("enforcer") != std::string::npos)
        return std::make_unique<GX4000LightGunCore>(rom, name);
    return std::make_unique<GX4000Core>(rom, name);
}

}  // namespace vantile::cpc
