/*
 * Connects the emulated machine to the host: it builds the machine from disks and ROMs, runs it
 * frame by frame, and turns host input into joystick bits and key codes. Each frame runs to an
 * absolute clock target, then its sound samples pass through the resampler to the audio buffer.
 * Pad buttons and host keys can stand for the same emulated key, so setInput and keyEvent each
 * check what the other still holds before they send a release.
 */
#include "systems/x68000/X68kCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "systems/x68000/RP5C15.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace vantile::x68k {

namespace {
// Ties a bit of the host's pad state to the key code it presses.
struct PadKey {
    uint32_t bit;
    uint8_t code;
};
// The bits are 6 to 11, which is the 0xFC0 mask in setInput; a new entry outside that range would
// not be seen there.
constexpr PadKey padKeys[6] = {{1u << 6, 0x35}, {1u << 7, 0x1D}, {1u << 8, 0x01},
                               {1u << 9, 0x63}, {1u << 10, 0x02}, {1u << 11, 0x03}};

std::string withoutExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    // A dot in a folder name or at the very start is no extension: "a.b/disk" and ".disk" come
    // back unchanged.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) return name;
    return name.substr(0, dot);
}

// Failures go unreported: the stream only records them, so a dump that can't be written doesn't
// stop emulation.
void writeFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
}  // namespace

X68kCore::X68kCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context) {
    // The disk is judged before the firmware is asked for.
    std::shared_ptr<X68kDisk> launched;
    try {
        launched = X68kDisk::load(file, name);
    } catch (const ImageError& e) {
        throw EmulatorError::unsupportedROM(e.what());
    }
    auto ipl = context.bios({"iplrom.dat", "x68000/iplrom.dat"});
    if (!ipl || ipl->size() != X68kMachine::iplSize) throw EmulatorError::missingBIOS(firmwareMessage);
    auto cgrom = context.bios({"cgrom.dat", "x68000/cgrom.dat"});
    if (!cgrom || cgrom->size() != X68kMachine::cgromSize) throw EmulatorError::missingBIOS(firmwareMessage);
    disks_.push_back(launched);
    for (const auto& companion : context.companionDisks) {
        // Companions are optional: an empty or unreadable one is left out, whereas a bad launched
        // image ends the construction.
        if (companion.data.empty()) continue;
        try {
            disks_.push_back(X68kDisk::load(companion.data, companion.name));
        } catch (const ImageError&) {
        }
    }
    std::stable_sort(disks_.begin(), disks_.end(),
                     [](const auto& a, const auto& b) { return fileNameLess(a->name, b->name); });
    // Sorting may have moved the launched disk, so it is found again by pointer; names could be
    // equal.
    const int position = static_cast<int>(std::find(disks_.begin(), disks_.end(), launched) - disks_.begin());
    crc_ = Checksums::crc32(file);
    title_ = withoutExtension(name);
    machine_ = std::make_unique<X68kMachine>(std::move(*ipl), std::move(*cgrom));
    machine_->insert(0, launched);
    if (disks_.size() >= 2) {
        // Wraps past the end: with three disks and the launched one at index 2, drive 1 gets index
        // 0. A lone disk leaves drive 1 alone.
        currentDisk_ = (position + 1) % static_cast<int>(disks_.size());
        machine_->insert(1, disks_[static_cast<size_t>(currentDisk_)]);
    }
    const int64_t start = X68kSettings::fixedTime ? *X68kSettings::fixedTime : static_cast<int64_t>(std::time(nullptr));
    machine_->rtc.setTime(ClockDate::local(start));
    machine_->reset();
    // Frame ends are kept in 1/65536 clock, counted from the CPU's current cycle.
    frameEnd16_ = machine_->cpu().cycles * 65536;

    if (const char* dump = std::getenv("X68K_DUMP")) {
        const std::string v = dump;
        const auto colon = v.find(':');
        if (colon != std::string::npos) {
            // "60:/tmp/out" dumps after frame 60 into /tmp/out. The first colon splits, so the
            // path may hold more of them. Text that is no number gives 0, a frame that doesn't
            // come, since the count is raised before the test.
            dumpFrame_ = std::strtoll(v.substr(0, colon).c_str(), nullptr, 10);
            dumpDirectory_ = v.substr(colon + 1);
        }
    }
    pcLog_ = std::getenv("X68K_PCLOG") != nullptr;
}

void X68kCore::runFrame() {
    // A frame is about 180317.48 clocks. The fraction stays in the sum, so frames of 180317 and
    // 180318 clocks mix and no drift builds up. The target doesn't depend on where the CPU really
    // stopped, so an overrun shortens the next frame.
    frameEnd16_ += frameClocks16;
    machine_->run(frameEnd16_ / 65536);
    ++frameCount_;
    serveDiagnostics();
    auto& sound = machine_->sound;
    // The sound must catch up with the CPU before its samples are taken, or the frame's tail would
    // be missing.
    sound.advance(machine_->cpu().cycles);
    const size_t n = std::min(sound.left.size(), sound.right.size());
    for (size_t i = 0; i < n; ++i) resampler_.push(sound.left[i] / 32768.0f, sound.right[i] / 32768.0f);
    sound.left.clear();
    sound.right.clear();
    resampler_.drain(audio_);
    machine_->ejected = 0;
}

void X68kCore::serveDiagnostics() {
    // Equality makes the dump happen once; the default of -1 matches no frame.
    if (frameCount_ == dumpFrame_) {
        namespace fs = std::filesystem;
        // With an error code the call doesn't throw if the folder can't be made.
        std::error_code ec;
        const fs::path dir(dumpDirectory_);
        fs::create_directories(dir, ec);
        const auto& v = machine_->video;
        writeFile(dir / "ram.bin", machine_->ram.data(), machine_->ram.size());
        writeFile(dir / "pcg.bin", v.pcg.data(), v.pcg.size() * 2);
        writeFile(dir / "spritereg.bin", v.spriteReg.data(), v.spriteReg.size() * 2);
        writeFile(dir / "gvram.bin", v.gvram.data(), v.gvram.size() * 2);
        writeFile(dir / "tvram.bin", v.tvram.data(), v.tvram.size() * 2);
        const std::string text = v.debugDescription();
        writeFile(dir / "video.txt", text.data(), text.size());
    }
    if (pcLog_) {
        const auto& c = machine_->cpu();
        std::fprintf(stderr, "frame %lld pc %06X sr %04X imask %d irq %d stopped %d\n",
                     static_cast<long long>(frameCount_), (c.pc - 2) & 0xFFFFFF, c.sr(), c.interruptMask, c.irqLevel,
                     c.stopped ? 1 : 0);
    }
}

void X68kCore::reset() {
    machine_->reset();
    // The target must follow the cycle count after a reset; an old one could make the next frame
    // far too long or empty.
    frameEnd16_ = machine_->cpu().cycles * 65536;
    audio_.clear();
    resampler_.clear();
}

void X68kCore::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    uint8_t joy = 0xFF;
    static constexpr int bits[6] = {0, 1, 2, 3, 5, 6};
    for (int i = 0; i < 6; ++i)
        if (state & (1u << i)) joy = static_cast<uint8_t>(joy & ~(1u << bits[i]));
    machine_->joystick[static_cast<size_t>(port)] = joy;
    if (port != 0) return;
    const uint32_t now = state & 0xFC0;
    // The host sends levels, the keyboard wants changes, so only buttons that differ from the last
    // call are sent.
    const uint32_t changed = now ^ padKeysDown_;
    padKeysDown_ = now;
    for (const auto& k : padKeys) {
        if (!(changed & k.bit)) continue;
        // The release is held back while the host keyboard still has the same key down; keyEvent
        // then sends it.
        if (now & k.bit) machine_->keyboard.key(k.code, true, machine_->now());
        else if (!keysDown_.count(k.code)) machine_->keyboard.key(k.code, false, machine_->now());
    }
}

void X68kCore::keyEvent(uint16_t keyCode, const std::optional<std::string>&, HostModifiers modifiers, bool isDown) {
    // Modifiers go first, so that a shift reaches the machine before the key it applies to, even
    // if that key has no code here.
    modifiersChanged(modifiers);
    const auto code = X68kKeyboard::code(keyCode);
    if (!code) return;
    if (isDown) keysDown_.insert(*code);
    else keysDown_.erase(*code);
    // The mirror of the check in setInput: a key that a pad button still holds is not released.
    // keysDown_ is already updated, so the pad's own release will get through.
    if (!isDown)
        for (const auto& k : padKeys)
            if (k.code == *code && (padKeysDown_ & k.bit)) return;
    machine_->keyboard.key(*code, isDown, machine_->now());
}

// Turns the host's modifier flags into key presses and releases by comparing them with the last
// set. Repeated calls with the same flags send nothing.
void X68kCore::modifiersChanged(HostModifiers m) {
    static const std::pair<HostModifiers, uint8_t> pairs[3] = {
        {HostModifiers::shift, 0x70}, {HostModifiers::control, 0x71}, {HostModifiers::option, 0x72}};
    for (const auto& [flag, code] : pairs) {
        const bool on = m.contains(flag);
        if (on != modifiersDown_.contains(flag)) machine_->keyboard.key(code, on, machine_->now());
    }
    modifiersDown_ = m & (HostModifiers::shift | HostModifiers::control | HostModifiers::option);
}

// With the modifiers forgotten, one that is still held is sent as a new press at the next key or
// modifier event.
void X68kCore::releaseAllKeys() {
    machine_->keyboard.releaseAll(machine_->now());
    keysDown_.clear();
    modifiersDown_ = HostModifiers();
}

// Changes drive 1; the launched disk stays in drive 0. An index out of range, or a core with a
// single disk, is ignored, but choosing the current disk again does insert it anew.
void X68kCore::selectDisk(int index) {
    if (index < 0 || index >= diskCount() || diskCount() < 2) return;
    currentDisk_ = index;
    machine_->insert(1, disks_[static_cast<size_t>(index)]);
    machine_->iocStatus |= 0x40;
    machine_->updateIRQ();
}

std::unique_ptr<EmulatorCore> makeX68kCore(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context) {
    return std::make_unique<X68kCore>(rom, name, context);
}

}  // namespace vantile::x68k
