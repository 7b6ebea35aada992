/*
 * Runs one cartridge and one machine behind the core contract, and converts between the caller's
 * formats and the machine's. The constructor builds the cartridge first, picks a model from its
 * header, then builds the machine on that cartridge. Each runFrame steps the machine until a
 * picture is handed off and moves that frame's sound into the audio queue. Save states are written
 * and read back in one fixed order of parts, so saveStateInto and apply must change together.
 */
#include "systems/gameboy/GBCore.hpp"

#include <cstdlib>
#include <cstring>

#include "emukit/StateRollback.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/gameboy/GBSuperGameBoy.hpp"

namespace vantile::gb {


// A cgbFlag of 0xC0 gives the Color model whatever system was chosen. One of 0x80 under the
// gameboy system gives dmg, or sgb when both header marks and the setting agree; under
// gameboycolor, sgb needs the second setting too.
GBModel defaultModel(const CartridgeHeader& h, BuiltInSystem system) {
    GBModel m = (system == BuiltInSystem::gameboycolor || h.cgbFlag == 0xC0) ? GBModel::cgb : GBModel::dmg;
    if (h.sgbFlag == 0x03 && h.licensee == 0x33 && h.cgbFlag != 0xC0 && GameBoySettings::superGameBoy) {
        if (system != BuiltInSystem::gameboycolor || GameBoySettings::superGameBoyForColour) m = GBModel::sgb;
    }
    return m;
}

namespace {
std::string withoutExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // Only a dot inside the last path part counts: "a.b/game" stays whole, and so does ".gb",
    // which would otherwise become empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) return name;
    return name.substr(0, dot);
}
}  // namespace

GBCore::GBCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system,
                         std::optional<GBModel> model)
    : system_(system) {
    cart_ = std::make_unique<GBCartridge>(rom, name, system);
    GBModel m = model ? *model : defaultModel(cart_->header, system);
    title_ = cart_->header.title.empty() ? withoutExtension(name) : cart_->header.title;
    bool colourMode = m == GBModel::cgb && (cart_->header.cgbFlag & 0x80);
    machine_ = std::make_unique<GBMachine>(m, *cart_, colourMode);
}

GBCore::~GBCore() = default;

const uint32_t* GBCore::framebuffer() const {
    return machine_->sgb ? machine_->sgb->output.data() : machine_->screen.data();
}

void GBCore::runFrame() {
    GBMachine& m = *machine_;
    m.frameReady = false;
    // Bounds the call when no frame gets handed off, so the loop still ends after about four
    // frames' worth of units.
    constexpr int64_t limit = 4 * GBMachine::frameUnitsLength + 1;
    while (!m.frameReady && m.frameUnits < limit) m.step();
    // The sound needs the frame's length, so the count is zeroed only afterwards.
    m.apu.endFrame(m.frameUnits, audio_);
    m.frameUnits = 0;
}

void GBCore::reset() {
    machine_->powerOn();
    machine_->apu.clearBuffers();
    audio_.clear();
}

void GBCore::setInput(int port, uint32_t state) {
    if (port < 0 || port > 3) return;
    if (port > 0 && !machine_->sgb) return;
    // Only the low eight bits count. Up, right and A together (0x19) become 0x04 | 0x01 | 0x10 =
    // 0x15; the upper four need no reordering.
    uint8_t s = static_cast<uint8_t>(state);
    // Pad order (up, down, left, right, A, B, Select, Start) to the joypad lines.
    uint8_t k = static_cast<uint8_t>(((s & 1) ? 0x04 : 0) | ((s & 2) ? 0x08 : 0) | ((s & 4) ? 0x02 : 0) |
                                     ((s & 8) ? 0x01 : 0) | (s & 0xF0));
    if (port == 0) {
        machine_->setKeys(k);
        return;
    }
    uint8_t& other = machine_->sgb->otherKeys[static_cast<size_t>(port - 1)];
    if (other == k) return;
    other = k;
    machine_->setKeys(machine_->keys);
    machine_->refreshJoypad();
}

std::optional<std::vector<uint8_t>> GBCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(160000);
    saveStateInto(out);
    return out;
}

bool GBCore::saveStateInto(std::vector<uint8_t>& into) {
    // The caller's buffer is moved into the writer and handed back at the end, so a return in
    // between would lose it.
    StateWriter w(std::move(into));
    w.header("GameBoy", GBMachine::stateVersion);
    w.u32(cart_->crc);
    w.boolean(machine_->isCGB);
    machine_->save(w);
    machine_->apu.save(w);
    cart_->save(w);
    if (machine_->sgb) machine_->sgb->save(w);
    into = std::move(w.data);
    return true;
}

// Loads straight into the running machine, so a false result can leave it half changed; loadState
// supplies the backup that undoes this.
bool GBCore::apply(const std::vector<uint8_t>& state) {
    // States of the previous layouts (versions 2 and 3) still load.
    int version = GBMachine::stateVersion;
    StateReader current(state);
    const bool isCurrent = current.header("GameBoy", version);
    StateReader previous(state);
    if (!isCurrent) {
        version = 3;
        if (!previous.header("GameBoy", version)) {
            // Each header attempt starts from a fresh reader, at the first byte.
            previous = StateReader(state);
            version = 2;
            if (!previous.header("GameBoy", version)) return false;
        }
    }
    StateReader& r = isCurrent ? current : previous;
    // Another game's state, or one from the other kind of machine, is refused before anything is
    // changed.
    if (r.u32() != cart_->crc || !r.ok()) return false;
    if (r.boolean() != machine_->isCGB || !r.ok()) return false;
    machine_->load(r, version);
    if (r.failed()) return false;
    machine_->apu.load(r);
    if (r.failed()) return false;
    cart_->load(r);
    if (r.failed()) return false;
    if (r.remaining() > 0) {
        if (machine_->sgb) {
            if (!machine_->sgb->load(r)) return false;
        } else {
            // Super Game Boy data met by a machine without one is parsed and dropped, so the check
            // for leftover bytes still passes.
            GBSuperGameBoy scratch;
            if (!scratch.load(r)) return false;
        }
    }
    return r.ok() && r.remaining() == 0;
}

bool GBCore::loadState(const std::vector<uint8_t>& state) {
    // A refused state puts back exactly what ran before the call.
    if (!readStateOrRestoreInto(
            state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
            [this](const std::vector<uint8_t>& s) { return apply(s); }))
        return false;
    // Sound queued before the load belongs to the abandoned timeline.
    audio_.clear();
    return true;
}

std::optional<uint8_t> GBCore::achievementByte(uint32_t address) {
    const GBMachine& m = *machine_;
    const GBCartridge& c = *cart_;
    if (address < 0x4000) return c.rom[static_cast<size_t>(c.rom0Offset + address)];
    if (address < 0x8000) return c.rom[static_cast<size_t>(c.romXOffset + (address - 0x4000))];
    if (address < 0xA000) return m.vram[static_cast<size_t>(m.vramBank * 0x2000 + (address - 0x8000))];
    if (address < 0xC000) {
        // This window shows the start of cartridge RAM whatever bank is mapped, even with RAM
        // disabled.
        if (address - 0xA000 >= static_cast<uint64_t>(c.ramSize)) return std::nullopt;
        return c.ram[address - 0xA000];
    }
    if (address < 0xE000) return m.wram[address - 0xC000];
    if (address < 0xFE00) return m.wram[address - 0xE000];
    if (address < 0xFEA0) return m.oam[address - 0xFE00];
    if (address < 0xFF80) return std::nullopt;
    if (address < 0xFFFF) return m.hram[address - 0xFF80];
    if (address == 0xFFFF) return m.ie;
    if (address >= 0x10000 && address < 0x16000) {
        if (!m.isCGB) return std::nullopt;
        // Continues work RAM past the first 8 KB: 0x10000 reads offset 0x2000, and 0x15FFF reads
        // 0x7FFF.
        return m.wram[address - 0xE000];
    }
    if (address >= 0x16000 && address < 0x34000) {
        // Cartridge RAM beyond its first 8 KB: 0x16000 gives offset 0x2000.
        uint64_t o = address - 0x14000;
        if (o >= static_cast<uint64_t>(c.ramSize)) return std::nullopt;
        return c.ram[o];
    }
    return std::nullopt;
}

void GBCore::setRawColours(bool raw) {
    machine_->colorCorrection = raw ? GBColorCorrection::raw : GBColorCorrection::corrected;
    // Palette entries hold finished colours, so they must be rebuilt for the new setting to show.
    machine_->recomputePalettes();
}

std::unique_ptr<EmulatorCore> makeGBCore(const std::vector<uint8_t>& rom, const std::string& name,
                                              const CoreContext& context) {
    return std::make_unique<GBCore>(rom, name, context.system);
}

}  // namespace vantile::gb
