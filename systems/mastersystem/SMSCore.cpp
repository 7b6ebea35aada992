/*
 * Runs one SMSMachine behind the general core interface. build() identifies an image and makes or
 * reuses the machine for it, and the constructor calls it, so the other methods can count on a
 * machine being there. runFrame() passes on the pause button, runs the console, then copies the
 * visible picture to output_ and the new samples to audio_, which readAudio() empties at the
 * caller's own pace. Saves hold the machine and the picture together with the image's checksum, so
 * that a state belongs to one game.
 */
#include "systems/mastersystem/SMSCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/InputSpec.hpp"
#include "emukit/ROMImage.hpp"
#include "emukit/StateRollback.hpp"
#include "systems/mastersystem/SMSRegion.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vantile::sms {

namespace {
std::string lowerCased(std::string s) {
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// A dot counts as an extension's when it comes after the last slash and is not the first
// character. "a/b.sms" gives "a/b", while "v1.2/game" and ".sms" stay whole.
std::string withoutExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    size_t slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) return name;
    return name.substr(0, dot);
}
}  // namespace

SMSCore::SMSCore(const std::vector<uint8_t>& file, const std::string& name, BuiltInSystem system)
    : system_(system) {
    build(file, name);
}

void SMSCore::loadImage(const std::vector<uint8_t>& file, const std::string& name) {
    // This goes first because it can throw: sound, picture and counters of the old game are
    // dropped once the new one is in.
    build(file, name);
    audio_.clear();
    clearOutput();
    pausePressed_ = false;
    frameNumber_ = 0;
}

void SMSCore::clearOutput() {
    if (!outputBlack_) SMSVDP::fillBlack(output_);
    outputBlack_ = true;
}

void SMSCore::build(const std::vector<uint8_t>& file, const std::string& name) {
    const BuiltInSystem system = system_;
    if (file.size() < minimumImageSize)
        throw EmulatorError::unsupportedROM(name + " is too small to be a Master System or Game Gear game.");
    if (file.size() > 4194304)
        throw EmulatorError::unsupportedROM(name + " is too large to be a Master System or Game Gear game.");
    // The image in place, without a copier header: no copy of megabytes.
    std::span<const uint8_t> image(file);
    image = image.subspan(ROMImage::copierHeaderLength(file.size()));
    // Taken before any padding, so the checksum covers the image alone, without copier header or
    // filler.
    const uint32_t crc = Checksums::crc32(image);
    // Small homebrew images sit in a ROM chip of the next power of two, mirrored through
    // the bank; the chip's unused bytes read 0xFF.
    if (image.size() < 16384) {
        // An image of 5000 bytes gets an 8192-byte chip, with 3192 bytes of 0xFF at its end.
        size_t chip = 1024;
        while (chip < image.size()) chip <<= 1;
        smallChip_.assign(image.begin(), image.end());
        smallChip_.resize(chip, 0xFF);
        image = smallChip_;
    }
    SMSHeader header = SMSHeader::find(image);
    bool isGameGear = system == BuiltInSystem::gamegear;
    bool ggMode = false, pal = false;
    if (isGameGear) {
        std::string lower = lowerCased(name);
        // A Game Gear also plays Master System games. A name ending in .sms, or region code 3 or 4
        // in the header, keeps it out of Game Gear mode.
        bool smsFile = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".sms") == 0;
        bool smsHeader = header.regionCode && (*header.regionCode == 3 || *header.regionCode == 4);
        ggMode = !smsFile && !smsHeader;
    } else {
        pal = SMSRegion::isPAL(name) || SMSRegion::isPALOnly(crc);
    }
    bool japanese = SMSRegion::isJapanese(name, header);
    SMSMapper mapper = SMSRegion::mapper(image, crc, name);
    // Reusing the machine works if the sound chip would be built the same way; otherwise a new
    // machine is needed.
    if (machine_ && machine_->canRebuild(isGameGear, ggMode, pal))
        machine_->rebuild(image, isGameGear, ggMode, pal, japanese, mapper);
    else
        machine_ = std::make_unique<SMSMachine>(image, isGameGear, ggMode, pal, japanese, mapper);
    crc_ = crc;
    title_ = withoutExtension(name);
    traceFrames_ = std::getenv("SMS_TRACE") != nullptr;
    // CPU clock over cycles per frame: 3579545 / (262 * 228) is about 59.92, and 3546895 / (313 *
    // 228) about 49.70.
    frameRate_ = (pal ? 3546895.0 : 3579545.0) / static_cast<double>(machine_->frameCycles);
    width_ = ggMode ? 160 : 256;
    height_ = ggMode ? 144 : 192;
}

void SMSCore::runFrame() {
    SMSMachine& m = *machine_;
    // A Game Gear running a Master System game has Start act as the Pause button. The Z80 takes an
    // NMI on the line's edge, so the line is moved when the button changes and a held button gives
    // one interrupt.
    bool level = (m.isGameGear && !m.ggMode) ? (m.pad[0] & padStart) != 0 : (m.consoleButtons & 1) != 0;
    if (level != pausePressed_) {
        pausePressed_ = level;
        m.cpu().setNMILine(level);
    }
    m.runFrame();

    const SMSVDP& vdp = m.vdp;
    int active = vdp.activeLines();
    outputBlack_ = false;
    if (!m.ggMode) {
        width_ = 256;
        height_ = active;
        // Rows below `active` keep what they had; videoHeight() tells the reader where to stop.
        std::copy(vdp.screen.begin(), vdp.screen.begin() + 256 * active, output_.begin());
    } else {
        width_ = 160;
        height_ = 144;
        // The small screen is the middle of the large one: 48 = (256 - 160) / 2 columns are
        // skipped at the left and, with 192 active lines, 24 at the top.
        int top = (active - 144) / 2;
        for (int y = 0; y < 144; ++y)
            std::copy_n(&vdp.screen[static_cast<size_t>((top + y) * 256 + 48)], 160, &output_[static_cast<size_t>(y * 160)]);
    }

    while (m.psg.samplesAvailable() > 0) {
        // 4096 is the size of the scratch buffers, so a longer stretch of sound takes several
        // rounds.
        int64_t n = m.psg.read(leftScratch_.data(), rightScratch_.data(), 4096);
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i)
            audio_.push(AudioAccumulator::pcm(leftScratch_[static_cast<size_t>(i)]),
                        AudioAccumulator::pcm(rightScratch_[static_cast<size_t>(i)]));
    }

    ++frameNumber_;
    if (traceFrames_ && frameNumber_ % 30 == 0) {
        const auto& z = m.cpu();
        std::printf("frame %lld pc %04X sp %04X iff1 %s halted %s regs", static_cast<long long>(frameNumber_), z.pc,
                    z.sp, z.iff1 ? "true" : "false", z.halted ? "true" : "false");
        for (int i = 0; i < 11; ++i) std::printf(" %02X", vdp.regs[static_cast<size_t>(i)]);
        std::printf(" slots %d %d %d ctl %02X\n", m.slot[0], m.slot[1], m.slot[2], m.mapperControl);
    }
}

void SMSCore::reset() {
    // Cartridge RAM outlives this, as powerOn() leaves it alone.
    machine_->powerOn();
    audio_.clear();
    clearOutput();
}

void SMSCore::setInput(int port, uint32_t state) {
    // The port after the last player is the console itself: with two players, ports 0 and 1 are
    // pads and port 2 carries the console's buttons.
    int players = inputSpec(system_).players;
    if (port >= 0 && port < players && port < 2) machine_->pad[static_cast<size_t>(port)] = state;
    else if (port == players) machine_->consoleButtons = state;
}

int SMSCore::readAudio(int16_t* into, int maxFrames) {
    return static_cast<int>(audio_.read(into, maxFrames));
}

std::optional<std::vector<uint8_t>> SMSCore::batteryRAM() const {
    // A game that has not touched cartridge RAM has nothing to store. The Codemasters mapper
    // reaches 8 KiB of it, so no more is handed out.
    if (!machine_->sramUsed) return std::nullopt;
    size_t size = machine_->mapper == SMSMapper::codemasters ? 8192 : 32768;
    return std::vector<uint8_t>(machine_->sram.begin(), machine_->sram.begin() + static_cast<long>(size));
}

void SMSCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data || data->empty()) return;
    // Shorter data fills the front and leaves the rest as it was; longer data is cut off.
    size_t n = std::min<size_t>(data->size(), machine_->sram.size());
    std::copy_n(data->begin(), n, machine_->sram.begin());
    machine_->sramUsed = true;
}

std::optional<uint8_t> SMSCore::achievementByte(uint32_t address) {
    if (address < 0x2000) return machine_->ram[address];
    // Addresses from 0x2000 run through the 32 KiB of cartridge RAM: 0x2005 is sram[5].
    if (address < 0xA000) return machine_->sram[address - 0x2000];
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> SMSCore::saveState() {
    return stateInNewBuffer(400000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

// The order here is the save format. loadState() reads the same fields in the same order, so a
// change in one needs the other, and a new version number. The picture goes in whole, all 256 *
// 240 pixels, whatever size is shown.
void SMSCore::writeBody(StateWriter& w) const {
    machine_->save(w);
    w.boolean(pausePressed_);
    w.integer(width_);
    w.integer(height_);
    w.raw(output_.data(), output_.size() * 4);
}

bool SMSCore::saveStateInto(std::vector<uint8_t>& into) {
    return writeGameState(into, "MasterSystem", 1, crc_, [this](StateWriter& w) { writeBody(w); });
}

bool SMSCore::stateEquals(const std::vector<uint8_t>& state) const {
    StateWriter w = StateWriter::comparingWith(state);
    // Name, version and checksum have to agree with those saveStateInto() passes on, or no state
    // would match.
    w.header("MasterSystem", 1);
    w.u32(crc_);
    writeBody(w);
    return w.matches();
}

bool SMSCore::loadState(const std::vector<uint8_t>& state) {
    if (!loadGameState(state, "MasterSystem", 1, crc_, *this, loadBackup_, [this](StateReader& r) {
            // Cleared before anything is read, because output_ may be overwritten even if the
            // state is refused later.
            outputBlack_ = false;
            machine_->load(r);
            pausePressed_ = r.boolean();
            int64_t w = r.integer(), h = r.integer();
            r.raw(output_.data(), static_cast<int64_t>(output_.size() * 4));
            // Checked before use: a larger size would have readers of the framebuffer run past
            // output_.
            if ((w != 256 && w != 160) || h < 1 || h > 240) return false;
            width_ = static_cast<int>(w);
            height_ = static_cast<int>(h);
            return true;
        }))
        return false;
    // Samples still waiting belong to the moment before the load.
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makeSMSCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext& context) {
    return std::make_unique<SMSCore>(rom, name, context.system);
}

}  // namespace vantile::sms
