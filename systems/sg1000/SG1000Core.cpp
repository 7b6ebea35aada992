/*
 * Runs one cartridge and hands its picture, sound and state to the front end. The constructor
 * picks the television standard from tags in the file name and the cartridge RAM from the image's
 * CRC-32, then builds the machine. Each runFrame copies the finished picture into output_ and
 * moves the waiting samples into audio_, from which readAudio serves the caller. Saved states hold
 * the machine, the pause level and the picture, but not the queued sound.
 */
#include "systems/sg1000/SG1000Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/InputSpec.hpp"
#include "emukit/StateRollback.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::sg1000 {

// "Game (Europe, Japan) (Rev 1)" gives "europe", "japan" and "rev 1". A second '(' before the ')'
// starts the group over, and a group left open or an empty piece gives no tag.
std::set<std::string> SG1000Core::regionTags(const std::string& name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::set<std::string> tags;
    size_t open = std::string::npos;
    for (size_t i = 0; i < lower.size(); ++i) {
        if (lower[i] == '(') {
            open = i;
        } else if (lower[i] == ')' && open != std::string::npos) {
            std::string group = lower.substr(open + 1, i - open - 1);
            size_t start = 0;
            while (start <= group.size()) {
                size_t comma = std::min(group.find(',', start), group.size());
                std::string piece = group.substr(start, comma - start);
                size_t b = piece.find_first_not_of(" \t\r\n"), e = piece.find_last_not_of(" \t\r\n");
                if (b != std::string::npos) tags.insert(piece.substr(b, e - b + 1));
                start = comma + 1;
            }
            open = std::string::npos;
        }
    }
    return tags;
}

// One tag of another region outweighs the European one: (Europe) is PAL, (USA, Europe) is not, and
// neither is a name without tags.
bool SG1000Core::isPAL(const std::string& name) {
    auto tags = regionTags(name);
    if (!tags.count("e") && !tags.count("europe")) return false;
    for (const char* other : {"u", "usa", "j", "japan", "world"})
        if (tags.count(other)) return false;
    return true;
}

int SG1000Core::cartridgeRAM(uint32_t crc) {
    switch (crc) {
    case 0xAF4F14BCu: return 2048;
    case 0x092F29D6u: return 8192;
    default: return 0;
    }
}

SG1000Core::SG1000Core(const std::vector<uint8_t>& rom, const std::string& name)
    : title_(withoutExtension(name, "/\\")) {
    if (rom.size() < 1024) throw EmulatorError::unsupportedROM(name + " is too small to be an SG-1000 game.");
    if (rom.size() > 65536) throw EmulatorError::unsupportedROM(name + " is too large to be an SG-1000 game.");
    crc_ = Checksums::crc32(rom);
    bool pal = isPAL(name);
    machine_ = std::make_unique<SG1000Machine>(rom, pal, cartridgeRAM(crc_));
    // The rate is the processor clock over the cycles of a frame: 3579545 / 59736 is about 59.92
    // Hz, and 3546895 / 71364 about 49.70 Hz for PAL.
    frameRate_ = (pal ? 3546895.0 : 3579545.0) / static_cast<double>(machine_->frameCycles);
    const char* traceValue = std::getenv("SG1000_TRACE");
    traceFrames_ = traceValue != nullptr;
    traceSprites_ = traceValue && std::strcmp(traceValue, "sprites") == 0;
    if (const char* dump = std::getenv("SG1000_DUMP")) dumpPath_ = dump;
}

void SG1000Core::runFrame() {
    SG1000Machine& m = *machine_;
    m.runFrame();
    const auto& screen = m.vdp.screen();
    std::copy_n(screen.begin(), std::min<size_t>(screen.size(), output_.size()), output_.begin());
    // One read asks for at most the 4096 samples the scratch buffers hold, so the loop goes on
    // until none wait; the break keeps a read that returns nothing from looping forever.
    while (m.psg.samplesAvailable() > 0) {
        int64_t n = m.psg.read(leftScratch_.data(), rightScratch_.data(), 4096);
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i)
            audio_.push(AudioAccumulator::pcm(leftScratch_[static_cast<size_t>(i)]),
                        AudioAccumulator::pcm(rightScratch_[static_cast<size_t>(i)]));
    }
    ++frameNumber_;
    // The file is rewritten each frame, so it ends up with the video memory of the last one.
    if (dumpPath_) {
        if (FILE* f = std::fopen(dumpPath_->c_str(), "wb")) {
            std::fwrite(m.vdp.vram().data(), 1, m.vdp.vram().size(), f);
            std::fclose(f);
        }
    }
    if (traceFrames_ && frameNumber_ % 30 == 0) trace();
}

void SG1000Core::trace() {
    const SG1000Machine& m = *machine_;
    if (traceSprites_) {
        std::printf("sprites:");
        // Register 5 places the sprite table in steps of 128 bytes: 0x7E puts it at 0x3F00. A y of
        // 208 ends the list early.
        int base = (m.vdp.regs()[5] & 0x7F) << 7;
        for (int i = 0; i < 32; ++i) {
            const uint8_t* e = &m.vdp.vram()[static_cast<size_t>(base + 4 * i)];
            if (e[0] == 208) {
                std::printf(" end@%d", i);
                break;
            }
            std::printf(" [%d: y%d x%d n%d c%X]", i, e[0], e[1], e[2], e[3]);
        }
        std::printf("\n");
    }
    const auto& z = m.cpu();
    std::printf("frame %lld pc %04X sp %04X iff1 %s im %d halted %s vdp", static_cast<long long>(frameNumber_), z.pc,
                z.sp, z.iff1 ? "true" : "false", z.interruptMode, z.halted ? "true" : "false");
    for (uint8_t r : m.vdp.regs()) std::printf(" %02X", r);
    std::printf("\n");
}

void SG1000Core::reset() {
    machine_->powerOn();
    audio_.clear();
    std::fill(output_.begin(), output_.end(), 0xFF000000u);
}

// The port after the last player's is the pause button, which drives the NMI line. Only a change
// of level is passed on, so a button held over many calls sets the line once.
void SG1000Core::setInput(int port, uint32_t state) {
    int players = inputSpec(BuiltInSystem::sg1000).players;
    if (port >= 0 && port < players && port < 2) {
        machine_->pad[static_cast<size_t>(port)] = state;
    } else if (port == players) {
        bool level = state & 1;
        if (level != pausePressed_) {
            pausePressed_ = level;
            machine_->cpu().setNMILine(level);
        }
    }
}

int SG1000Core::readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audio_.read(into, maxFrames)); }

// These addresses are not the processor's: cartridge RAM starts at 0x4000 here but at 0x8000 on
// the bus. With 2048 bytes of it, 0x47FF is the last address that answers.
std::optional<uint8_t> SG1000Core::achievementByte(uint32_t address) {
    if (address < 0x400) return machine_->ram[address];
    if (address >= 0x4000 && address < 0x6000 && static_cast<int>(address - 0x4000) < machine_->cartRAMSize)
        return machine_->cartRAM[address - 0x4000];
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> SG1000Core::saveState() {
    return stateInNewBuffer(200000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

bool SG1000Core::saveStateInto(std::vector<uint8_t>& into) {
    return writeGameState(into, "SG1000", 1, crc_, [this](StateWriter& w) {
        machine_->save(w);
        w.boolean(pausePressed_);
        w.raw(output_.data(), output_.size() * 4);
    });
}

// The reads follow the order in which saveStateInto wrote. Queued sound belongs to the time before
// the load, so it is dropped, but only once the load has succeeded.
bool SG1000Core::loadState(const std::vector<uint8_t>& state) {
    if (!loadGameState(state, "SG1000", 1, crc_, *this, loadBackup_, [this](StateReader& r) {
            machine_->load(r);
            pausePressed_ = r.boolean();
            r.raw(output_.data(), static_cast<int64_t>(output_.size() * 4));
            return true;
        }))
        return false;
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makeSG1000Core(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext&) {
    return std::make_unique<SG1000Core>(rom, name);
}

}  // namespace vantile::sg1000
