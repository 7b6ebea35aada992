/*
 * Presents a cartridge and its console as one emulator core: it builds both from a ROM image, runs
 * them by frames or lines, and passes on pictures, sound, pad input, battery memory and states.
 * Nearly all the work is delegated to the machine, while this layer keeps the identity checks and
 * the recovery from bad states. A state load runs in stages: a snapshot without the large
 * memories, then the small fields, and the memories only after everything else has read well. That
 * order is what lets a failed load be undone cheaply.
 */
#include "systems/snes/SNESCore.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESAPU.hpp"
#include "systems/snes/coprocessors/SA1.hpp"
#include "systems/snes/coprocessors/SPC7110.hpp"
#include "systems/snes/coprocessors/SharpRTC.hpp"

namespace vantile::snes {

namespace {

// The chips built so far; every other name is refused with the user's sentence.
bool chipEmulated(const std::string& name) {
    return name == SNESCartridgeInfo::obc1 || name == SNESCartridgeInfo::sharpRTC || name == SNESCartridgeInfo::sdd1 ||
           name == SNESCartridgeInfo::dsp1 || name == SNESCartridgeInfo::dsp2 || name == SNESCartridgeInfo::st010 ||
           name == SNESCartridgeInfo::spc7110 || name == SNESCartridgeInfo::cx4 ||
           name == SNESCartridgeInfo::superFX || name == SNESCartridgeInfo::sa1;
}

// The environment is read once, on the first call, and later changes to the frame list have no
// effect. Without a dump directory the set is empty and no frame matches.
const std::set<int64_t>& dumpFrames() {
    static const std::set<int64_t> frames = [] {
        if (!std::getenv("SNES_DEBUG_DUMP_DIR")) return std::set<int64_t>{};
        return SNESCore::parseDumpFrames(std::getenv("SNES_DEBUG_DUMP_FRAMES"));
    }();
    return frames;
}

}  // namespace

// Reads a comma-separated list of signed decimal numbers and drops any item that is not wholly
// one, spaces included. "10,+20,,7a,-3" gives -3, 10 and 20; a null list gives an empty set.
std::set<int64_t> SNESCore::parseDumpFrames(const char* list) {
    std::set<int64_t> out;
    if (!list) return out;
    std::string text(list);
    size_t start = 0;
    // A trailing comma leaves start equal to the length. substr allows that and returns an empty
    // item, and the loop then ends at the break.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            size_t i = 0;
            bool negative = false;
            if (item[0] == '+' || item[0] == '-') {
                negative = item[0] == '-';
                i = 1;
            }
            // A lone sign has no digits and is refused. Eighteen digits fit in 64 bits whatever
            // they are, so the sum below cannot overflow.
            bool ok = i < item.size() && item.size() - i <= 18;
            int64_t value = 0;
            for (size_t k = i; ok && k < item.size(); ++k) {
                if (item[k] < '0' || item[k] > '9') ok = false;
                else value = value * 10 + (item[k] - '0');
            }
            if (ok) out.insert(negative ? -value : value);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The cartridge comes first because its header decides the rest. A game with an unsupported chip
// is refused by exception before the machine is built.
SNESCore::SNESCore(const std::vector<uint8_t>& rom, const std::string& name) {
    cart_ = std::make_unique<Cartridge>(std::span<const uint8_t>(rom), name);
    const auto& info = cart_->info;
    if (info.coprocessor && !chipEmulated(*info.coprocessor))
        throw EmulatorError::unsupportedROM("This game needs the " + *info.coprocessor +
                                            " cartridge chip, which Vantile does not emulate yet.");
    title_ = info.title.empty() ? name : info.title;
    frameRate_ = info.pal ? 50.006978908188586 : 60.098813897440515;
    // Kept because every state carries it: write() stores it and apply() compares it.
    romCRC_ = Checksums::crc32(cart_->rom);
    machine_ = std::make_unique<SNESMachine>(*cart_);
    machine_->power();
}

SNESCore::~SNESCore() = default;

int SNESCore::videoWidth() const { return static_cast<int>(machine_->ppu->frameWidth); }
int SNESCore::videoHeight() const { return static_cast<int>(machine_->ppu->frameHeight); }
const uint32_t* SNESCore::framebuffer() const { return machine_->ppu->framebuffer.data(); }

double SNESCore::pixelAspectRatio() const {
    // At 256 pixels across this is 8/7, about 1.143, and at 512 it is 4/7. More than 240 lines
    // means doubled vertical resolution, so each pixel is half as high and the ratio doubles: 512
    // by 448 is 8/7 again.
    double r = (2048.0 / 7.0) / videoWidth();
    return videoHeight() > 240 ? r * 2 : r;
}

void SNESCore::runFrame() {
    machine_->runFrame();
    machine_->ppu->finishFrame();
    ++debugFrame_;
    if (dumpFrames().count(debugFrame_)) dumpFrame();
}

// Advances by part of a frame. Until the machine reports a frame complete, the picture is not
// finished and the frame is not counted.
bool SNESCore::runLines(int64_t lines) {
    if (!machine_->runLines(lines)) return false;
    machine_->ppu->finishFrame();
    ++debugFrame_;
    return true;
}

void SNESCore::dumpFrame() {
    const char* dir = std::getenv("SNES_DEBUG_DUMP_DIR");
    if (!dir) return;
    std::error_code ignored;
    // Errors are ignored: if the directory cannot be made, the streams below fail to open and
    // write nothing, and emulation goes on.
    std::filesystem::create_directories(dir, ignored);
    char base[64];
    // Frame 60 becomes /frame00060, so the files sort in order up to frame 99999.
    std::snprintf(base, sizeof base, "/frame%05lld", static_cast<long long>(debugFrame_));
    std::string path = std::string(dir) + base;
    std::ofstream(path + ".mem2.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(machine_->wram.data()),
               static_cast<std::streamsize>(machine_->wram.size()));
    if (cart_->sramSize >= 1)
        std::ofstream(path + ".mem0.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(cart_->sram.data()), static_cast<std::streamsize>(cart_->sramSize));
}

// Translates the host's button bits to the console's pad word: bit i of state selects bits[i].
// With bits 0 and 4 set, 0x0800 and 0x8000 combine to 0x8800. The low four bits of the word stay
// zero, and ports other than 0 and 1 are ignored.
void SNESCore::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    static constexpr uint16_t bits[12] = {0x0800, 0x0400, 0x0200, 0x0100, 0x8000, 0x4000,
                                          0x2000, 0x1000, 0x0080, 0x0040, 0x0020, 0x0010};
    uint16_t word = 0;
    for (int i = 0; i < 12; ++i)
        if (state & (1u << i)) word |= bits[i];
    machine_->padButtons[port] = word;
    // Has to follow the assignment, so that the latch is updated from the new buttons.
    machine_->updatePadLatch();
}

int SNESCore::readAudio(int16_t* into, int maxFrames) { return machine_->apu->readAudio(into, maxFrames); }

// Returns the save RAM followed by the clock chip's bytes, if there is one; setBatteryRAM relies
// on that order. Without battery-backed RAM there is no result, even if the cartridge has a clock.
std::optional<std::vector<uint8_t>> SNESCore::batteryRAM() const {
    if (cart_->sramSize < 1 || !cart_->info.batteryBacked) return std::nullopt;
    std::vector<uint8_t> out(cart_->sram.begin(), cart_->sram.begin() + cart_->sramSize);
    if (auto& rtc = machine_->sharpRTC) {
        // The clock chip is brought up to the machine's present time first, or the saved time
        // would lag behind.
        rtc->run(machine_->clock);
        auto clockBytes = rtc->batteryBytes();
        out.insert(out.end(), clockBytes.begin(), clockBytes.end());
    }
    if (machine_->spc7110 && machine_->spc7110->rtc) {
        auto& rtc = *machine_->spc7110->rtc;
        rtc.run(machine_->clock);
        auto clockBytes = rtc.batteryBytes();
        out.insert(out.end(), clockBytes.begin(), clockBytes.end());
    }
    return out;
}

void SNESCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data || cart_->sramSize < 1 || !cart_->info.batteryBacked) return;
    // Short data replaces only the start of the save RAM and leaves the rest as it is; surplus
    // bytes are not copied into it.
    size_t n = std::min<size_t>(data->size(), static_cast<size_t>(cart_->sramSize));
    std::copy_n(data->begin(), n, cart_->sram.begin());
    const size_t ram = static_cast<size_t>(cart_->sramSize);
    // Clock data counts only if all 16 bytes are there. With 8192 bytes of save RAM, 8208 bytes
    // restore the clock too, while 8200 restore the RAM alone.
    if (data->size() >= ram + 16) {
        if (auto& rtc = machine_->sharpRTC) rtc->loadBattery(data->data() + ram, 16);
        if (machine_->spc7110 && machine_->spc7110->rtc) machine_->spc7110->rtc->loadBattery(data->data() + ram, 16);
    }
}

std::optional<std::vector<uint8_t>> SNESCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(600000);
    saveStateInto(out);
    return out;
}

bool SNESCore::saveStateInto(std::vector<uint8_t>& into) {
    // The caller's buffer is moved into the writer and back, so its storage can be used again.
    StateWriter w(std::move(into));
    write(w, true);
    into = std::move(w.data);
    return true;
}

bool SNESCore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    // Runs the same write path against a comparing writer, so equality covers exactly what a save
    // holds.
    StateWriter w = StateWriter::comparingWith(state, blocks);
    write(w, true);
    return w.matches();
}

void SNESCore::write(StateWriter& w, bool memories) const {
    w.header("SNES", 1);
    w.integer(cart_->romSize);
    w.u32(romCRC_);
    machine_->saveState(w, memories);
}

// The checks before machine_->loadState leave the machine untouched. After that call a false
// result means it may be part-read, and load() has to restore it.
bool SNESCore::apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed) {
    StateReader r(state);
    if (!r.header("SNES", 1)) return false;
    if (r.integer() != cart_->romSize) return false;
    // The size alone does not tell two games apart.
    if (r.u32() != romCRC_) return false;
    StateMemories later(memories);
    machine_->loadState(r, later);
    // Bytes left over also count as failure. The memories have only been noted so far, so they
    // still hold their old contents.
    if (!r.ok() || r.remaining() != 0) return false;
    // The snapshot path ends here: its memories were left out when it was written and have not
    // been changed since.
    if (!memories) return true;
    // The memories last, once all the rest has read well.
    later.placesIn(state.data(), places_);
    // A partial copy is allowed only if the memories lie at the same places in this state as in
    // the last one taken in full. Otherwise the changed range would not describe the same bytes.
    memoriesTakenOver_ = changed && places_ == heldPlaces_;
    if (memoriesTakenOver_) {
        later.takeWithin(state.data(), changed->from, changed->to);
    } else {
        later.take();
        // Swapping records the new layout and leaves the old vector's storage for the next load.
        heldPlaces_.swap(places_);
    }
    return true;
}

bool SNESCore::loadState(const std::vector<uint8_t>& state) { return load(state, nullptr, false); }

// The caller vouches that, outside the given range, the machine's memories already match the
// state; differences elsewhere would stay uncopied. With mustLoad no snapshot is made, so a
// failure can leave the machine part-read.
bool SNESCore::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                             bool mustLoad) {
    const Changed changed{changedFrom, changedTo};
    return load(state, &changed, mustLoad);
}

bool SNESCore::load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad) {
    // The memories are taken only from a state that reads well, so the snapshot to go
    // back to leaves out their megabytes (most of a save).
    if (!mustLoad) {
        StateWriter w(std::move(loadBackup_));
        write(w, false);
        loadBackup_ = std::move(w.data);
    }
    const bool ok = apply(state, true, changed);
    // Undoes the small fields only, which is enough because a failed apply has not copied the
    // memories.
    if (!ok && !mustLoad) apply(loadBackup_, false);
    // A cartridge without such a chip keeps the map it was built with.
    if (machine_->mapFollowsState()) machine_->buildMemoryMap();
    return ok;
}

// Maps a flat address space onto separate memories: work RAM below 0x20000, save RAM from there to
// 0x9FFFF, and 2 KB of SA-1 RAM from 0xA0000. Address 0x20010 reads save RAM byte 0x10. Addresses
// past the actual save RAM, or for a chip that is not fitted, give no value instead of zero.
std::optional<uint8_t> SNESCore::achievementByte(uint32_t address) {
    if (address < 0x20000) return machine_->wram[address];
    if (address < 0xA0000) {
        uint32_t offset = address - 0x20000;
        if (offset < static_cast<uint64_t>(cart_->sramSize)) return cart_->sram[offset];
        return std::nullopt;
    }
    if (address < 0xA0800 && machine_->sa1) return machine_->sa1->iram[address - 0xA0000];
    return std::nullopt;
}

std::unique_ptr<EmulatorCore> makeSNESCore(const std::vector<uint8_t>& rom, const std::string& name,
                                           const CoreContext&) {
    return std::make_unique<SNESCore>(rom, name);
}

}  // namespace vantile::snes
