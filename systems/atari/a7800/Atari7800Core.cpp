/*
 * Wraps the 7800 machine for the front end. The constructor checks the image and connects the
 * machine's sound to a 16-bit queue; runFrame then fills that queue and copies out the visible
 * lines. Save states put a header and the cartridge's CRC before the machine's data, and loadState
 * checks both before it touches the machine.
 */
#include "systems/atari/a7800/Atari7800Core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"

namespace vantile::atari7800 {

namespace {
// A dot counts only after the last slash: "a.b/game" stays whole, while "dir/game.a78" becomes
// "dir/game", folder included.
std::string stripExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}
}  // namespace

Atari7800Core::Atari7800Core(const std::vector<uint8_t>& rom, const std::string& name) {
    if (rom.size() < 4096) throw EmulatorError::unsupportedROM(name + " is too small to be an Atari 7800 cartridge.");
    if (rom.size() > 262272) throw EmulatorError::unsupportedROM(name + " is too large to be an Atari 7800 cartridge.");
    crc_ = Checksums::crc32(rom);
    machine_ = std::make_unique<Atari7800Machine>(rom);
    title_ = stripExtension(name);
    // The lambda keeps this object's address, so the core must not be moved while its machine can
    // still produce sound.
    machine_->audio.sink = [this](const float* s, int n) {
        for (int i = 0; i < n; ++i) {
            // Clamped as a float first: a restored state may hold any level.
            float v = std::isfinite(s[i]) ? std::clamp(s[i] * 32767.0f, -32768.0f, 32767.0f) : 0.0f;
            // Truncates towards zero: a level of 0.5 gives 16383.5 and is stored as 16383.
            int64_t x = static_cast<int64_t>(v);
            audio_.push(static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767)));
        }
    };
    if (std::getenv("A7800_LOG_BOARD"))
        std::fprintf(stderr, "7800: %s: %s, %zu bytes\n", title_.c_str(), boardName(machine_->cart.board), rom.size());
}

void Atari7800Core::runFrame() {
    machine_->runFrame();
    std::copy_n(machine_->screen.data() + 27 * 320, 224 * 320, output_.data());
}

void Atari7800Core::reset() {
    // Held pads and console switches survive a reset, and the last picture stays in output_ until
    // the next frame.
    machine_->powerOn();
    audio_.clear();
}

void Atari7800Core::setInput(int port, uint32_t state) {
    if (port == 0 || port == 1) machine_->pads[port] = state;
    else if (port == 2) machine_->console = state;
    else return;
    machine_->updateInputs();
}

std::optional<uint8_t> Atari7800Core::achievementByte(uint32_t a) {
    // The ranges match those peek answers, so registers in the gaps yield no value.
    if ((a >= 0x40 && a < 0x100) || (a >= 0x140 && a < 0x200) || (a >= 0x480 && a < 0x500) ||
        (a >= 0x580 && a < 0x600) || (a >= 0x1800 && a < 0x2800))
        return machine_->peek(a);
    // The mask folds the 2 KB mirrors onto ramB: 0x3912 becomes 0x2112, then index 0x112.
    if (a >= 0x2800 && a < 0x4000) return machine_->ramB[(a & 0x27FF) - 0x2000];
    if (a >= 0x4000 && a < 0x8000) return machine_->cart.ramByte(static_cast<int>(a - 0x4000));
    if (a >= 0x8000 && a < 0x10000) return machine_->cart.read(static_cast<int>(a));
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> Atari7800Core::saveState() {
    StateWriter w(80000);
    w.header("Atari7800", 1);
    w.u32(crc_);
    machine_->save(w);
    return std::move(w.data);
}

bool Atari7800Core::loadState(const std::vector<uint8_t>& state) {
    StateReader head(state);
    if (!head.header("Atari7800", 1) || head.u32() != crc_ || head.failed()) return false;
    // The machine loads in place and can fail halfway, so the old state is kept for restoring.
    auto backup = *saveState();
    size_t skip = static_cast<size_t>(head.position());
    StateReader r(state.data() + skip, state.size() - skip);
    machine_->load(r);
    // Leftover bytes refuse the state as well.
    if (r.ok() && r.remaining() == 0) {
        audio_.clear();
        return true;
    }
    // The same offset fits the backup, because its header and CRC were written by the same code.
    StateReader back(backup.data() + skip, backup.size() - skip);
    machine_->load(back);
    return false;
}

std::unique_ptr<EmulatorCore> makeAtari7800Core(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext&) {
    return std::make_unique<Atari7800Core>(rom, name);
}

}  // namespace vantile::atari7800
