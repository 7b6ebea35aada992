/*
 * Validates a cartridge and BIOS, powers on one machine with them and runs it a frame at a time.
 * Buttons and keypad keys go into the machine as soon as they are set, while stick positions wait
 * until the next frame starts. Each frame ends by moving the machine's sound into the queue that
 * readAudio empties. Saved states carry the cartridge CRC, and a load that fails part way is
 * undone from a snapshot taken just before it.
 */
#include "systems/atari/a5200/Atari5200Core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/atari/common/CoreDiagnostics.hpp"

namespace vantile::atari5200 {

using atari::dump;
using atari::tracePC;

namespace {
// A dot before the last slash belongs to a folder, so "v1.2/game" stays whole while
// "v1.2/game.bin" loses ".bin". The folder part is kept.
std::string stripExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

// Keypad key codes (KBCODE bits 1-4) of pad bits 6-20: Start, Pause, Reset, 1-9, 0, *, #.
constexpr int keyCodes[15] = {12, 8, 4, 15, 14, 13, 11, 10, 9, 7, 6, 5, 2, 3, 1};
}  // namespace

std::vector<uint8_t> Atari5200Core::cartridgeImage(const std::vector<uint8_t>& romImage, const std::string& name) {
    std::vector<uint8_t> rom = romImage;
    // Both the magic and the size must fit: 16400 bytes leave remainder 16 and shrink to 16384.
    // The minimum of 17 keeps a bare header from becoming an empty image.
    if (rom.size() >= 17 && rom.size() % 256 == 16 && std::equal(rom.begin(), rom.begin() + 4, "CART"))
        rom.erase(rom.begin(), rom.begin() + 16);
    const size_t n = rom.size();
    if (n != 4096 && n != 8192 && n != 16384 && n != 32768 && n != 40960)
        throw EmulatorError::unsupportedROM(name + " is not an Atari 5200 cartridge (4, 8, 16, 32 or 40 KB).");
    return rom;
}

Atari5200Core::Atari5200Core(const std::vector<uint8_t>& romImage, const std::vector<uint8_t>& bios,
                             const std::string& name) {
    // The CRC covers the stripped image, so dumps with and without a header accept each other's
    // states.
    const std::vector<uint8_t> rom = cartridgeImage(romImage, name);
    crc_ = Checksums::crc32(rom);
    machine_ = std::make_unique<Atari5200Machine>(rom, bios);
    title_ = stripExtension(name);
    machine_->powerOn();
}

void Atari5200Core::applySticks() {
    auto& m = *machine_;
    for (size_t p = 0; p < 4; ++p) {
        const auto [x, y] = sticks_[p];
        // The larger axis decides for both: (0.5, 0.05) keeps its small y. Inside the dead zone
        // the direction bits take over, and with opposite bits set the negative side wins.
        if (std::max(std::fabs(x), std::fabs(y)) > 0.15) {
            m.stickX[p] = std::clamp(x, -1.0, 1.0);
            m.stickY[p] = std::clamp(y, -1.0, 1.0);
        } else {
            const uint32_t s = pads_[p];
            m.stickX[p] = (s & 4) ? -1.0 : (s & 8) ? 1.0 : 0.0;
            m.stickY[p] = (s & 1) ? -1.0 : (s & 2) ? 1.0 : 0.0;
        }
    }
}

void Atari5200Core::runFrame() {
    applySticks();
    machine_->runFrame();
    ++frames_;
    auto& m = *machine_;
    if (tracePC) {
        const auto& v = m.video;
        std::printf("frame %lld pc %04X a %02X x %02X y %02X p %02X  irqen %02X nmien %02X dmactl %02X gractl %02X "
                    "prior %02X colbk %02X colpf %02X %02X %02X %02X colpm %02X %02X %02X %02X\n",
                    static_cast<long long>(frames_), m.cpu->pc, m.cpu->a, m.cpu->x, m.cpu->y, m.cpu->p, m.pokey.irqen,
                    v.nmien, v.dmactl, v.gractl, v.prior, v.colbk, v.colpf[0], v.colpf[1], v.colpf[2], v.colpf[3],
                    v.colpm[0], v.colpm[1], v.colpm[2], v.colpm[3]);
        std::printf("      pokey skctl %02X irqen %02X irqst %02X kbcode %02X skstat %02X consol %02X keys %04X\n",
                    m.pokey.skctl, m.pokey.irqen, m.pokey.irqst, m.pokey.kbcode, m.pokey.skstat, v.consol, m.keys[0]);
    }
    // The frame counter has already advanced, so frame 1 is the RAM after the first runFrame.
    if (frames_ == dump.frame)
        std::ofstream(dump.path, std::ios::binary).write(reinterpret_cast<const char*>(m.ram.data()), m.ram.size());
    drainMono(machine_->blip, samples_, audio_);
}

// Held buttons, stick positions and the frame count survive; queued sound does not.
void Atari5200Core::reset() {
    machine_->powerOn();
    audio_.clear();
}

void Atari5200Core::setInput(int port, uint32_t state) {
    if (port < 0 || port > 3) return;
    const size_t p = static_cast<size_t>(port);
    pads_[p] = state;
    auto& m = *machine_;
    m.lowerButton[p] = state & (1u << 4);
    m.upperButton[p] = state & (1u << 5);
    uint16_t keys = 0;
    // Bit 6 selects keyCodes[0], which is 12, and so sets 0x1000. No key uses code 0, which
    // keyboardScan treats as no key.
    for (int bit = 6; bit <= 20; ++bit)
        if (state & (1u << bit)) keys = static_cast<uint16_t>(keys | 1u << keyCodes[bit - 6]);
    m.keys[p] = keys;
    m.updateTriggers();
}

void Atari5200Core::setStick(int port, double x, double y) {
    if (port < 0 || port > 3) return;
    // A NaN or infinity becomes 0, which hands control to the direction bits.
    sticks_[static_cast<size_t>(port)] = {std::isfinite(x) ? x : 0.0, std::isfinite(y) ? y : 0.0};
}

std::optional<std::vector<uint8_t>> Atari5200Core::saveState() {
    std::vector<uint8_t> out;
    out.reserve(450000);
    saveStateInto(out);
    return out;
}

bool Atari5200Core::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("Atari5200", 1);
    w.u32(crc_);
    machine_->save(w);
    into = std::move(w.data);
    return true;
}

bool Atari5200Core::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    // Loading overwrites the machine as it reads, so a false result after this check can leave it
    // half changed; loadState has to restore it. Leftover bytes also count as failure.
    if (!r.header("Atari5200", 1) || r.u32() != crc_ || r.failed()) return false;
    machine_->load(r);
    return r.ok() && r.remaining() == 0;
}

bool Atari5200Core::loadState(const std::vector<uint8_t>& state) {
    {
        // A state from another game is turned away here, before the cost of a snapshot.
        StateReader head(state);
        if (!head.header("Atari5200", 1) || head.u32() != crc_ || head.failed()) return false;
    }
    saveStateInto(loadBackup_);
    if (!apply(state)) {
        apply(loadBackup_);
        return false;
    }
    // Sound queued before the jump no longer fits the restored machine.
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makeAtari5200Core(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context) {
    Atari5200Core::cartridgeImage(rom, name);  // the game before the firmware
    auto bios = context.bios({"5200.rom", "5200.bin", "atari5200.rom"});
    if (!bios || bios->size() < 2048)
        throw EmulatorError::missingBIOS(
            "The Atari 5200 needs its BIOS, 5200.rom (2 KB), in the BIOS folder (Settings \u25B8 BIOS).");
    // A longer file is cut to its first 2 KB; a shorter one was refused above.
    bios->resize(2048);
    return std::make_unique<Atari5200Core>(rom, *bios, name);
}

}  // namespace vantile::atari5200
