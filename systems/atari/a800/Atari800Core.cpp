/*
 * Runs an Atari 400/800, XL or XE as an emulator core: the constructor tells a disk from a
 * cartridge, picks a model whose OS ROM is present, and powers on a machine with the disk in drive
 * 0. Each frame merges pad, analog and keyboard state into the machine's input lines, runs the CPU
 * until the frame is done, and drains the sound. Model changes replace the whole machine, so a
 * reference to it must be taken again after a step. Disks live outside the machine and keep their
 * changed sectors, which both the battery file and the save states record.
 */
#include "systems/atari/a800/Atari800Core.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cpu/mos6502/CPU6502Execute.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/atari/common/CoreDiagnostics.hpp"

namespace vantile::atari800 {

using atari::dump;
using atari::tracePC;

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A dot counts only after the last slash: "v1.2/game" has no extension, while "v1.2/Game.ATR"
// gives "atr".
std::string extensionOf(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lower(name.substr(dot + 1));
}

std::string stripExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

const char* env(const char* name) { return std::getenv(name); }

// Matched against the lowercased file name, so new tags must be lowercase. "(czech" is left open
// to match both "(czech)" and "(czech republic)".
constexpr const char* regionTags[] = {
    "(europe)", "(germany)", "(poland)", "(czech", "(netherlands)", "(uk)", "(united kingdom)", "(france)",
    "(spain)", "(italy)", "(denmark)", "(sweden)", "(norway)", "(finland)", "(hungary)", "(slovakia)",
    "(yugoslavia)", "(pal)", "(australia)", "(austria)", "(switzerland)", "(russia)", "(greece)", "(portugal)",
    "(belgium)", "(scandinavia)", "(croatia)", "(slovenia)", "(bulgaria)", "(romania)", "(turkey)", "(ireland)"};

// Games that only run on the 400/800, by CRC-32 of the file.
constexpr uint32_t needs800[] = {0x8C66751D};

// Counted in machine cycles: about five frames of 29868 cycles, or four of 35568. The drive still
// counts as busy during pauses shorter than this.
constexpr int64_t busyWindow = 150000;
// Host time that one call may spend running ahead while a disk loads, just under 12 ms.
constexpr int64_t fastLoadNanos = 11999999;
// Masks in the layout of keysDown, where the bit number is the key code: 0x0C sets bit 12 and 0x21
// sets bit 33.
constexpr uint64_t returnKey = uint64_t{1} << 0x0C, spaceKey = uint64_t{1} << 0x21;

// Writes the count first, then number and bytes per sector. Readers take the count themselves, so
// they can check its range before calling readChanged.
void writeChanged(StateWriter& w, const AtariDisk& d) {
    w.integer(static_cast<int64_t>(d.changed.size()));
    for (const auto& [n, bytes] : d.changed) {
        w.integer(n);
        w.bytes(bytes);
    }
}

// Reads `count` changed sectors; false when the reader fails on the way.
bool readChanged(StateReader& r, int64_t count, std::map<int, std::vector<uint8_t>>& out) {
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = r.integer();
        auto bytes = r.bytes();
        if (r.failed()) return false;
        // A sector number outside 1 to 65535 is dropped, but its bytes are already consumed, so
        // the reader stays lined up with the next entry. A repeated number keeps the last bytes.
        if (n >= 1 && n <= 0xFFFF) out[static_cast<int>(n)] = std::move(bytes);
    }
    return true;
}

}  // namespace

Atari800Core::Atari800Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context) {
    // A steady clock, so a change of the system time cannot stretch or cut the fast-load budget in
    // runFrame.
    clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const std::string ext = extensionOf(name);
    bool isDisk;
    // The 0x96 0x02 signature makes a disk even of a file named .bin. Without a known extension,
    // the file is a disk unless it has at least four bytes and begins with "CA", as a CART header
    // does.
    if (ext == "atr" || ext == "xfd" || (file.size() >= 2 && file[0] == 0x96 && file[1] == 0x02)) isDisk = true;
    else if (ext == "bin" || ext == "car" || ext == "rom") isDisk = false;
    else isDisk = !(file.size() >= 4 && file[0] == 'C' && file[1] == 'A');

    std::optional<AtariDisk> mainDisk;
    if (isDisk) {
        try {
            mainDisk = AtariDisk::load(file, name);
        } catch (const AtariDisk::ImageError& e) {
            throw EmulatorError::unsupportedROM(e.what());
        }
    } else {
        cartridge_ = AtariCartridge::make(file);
        if (!cartridge_)
            throw EmulatorError::unsupportedROM(
                name + " is not an Atari 400/800 cartridge Vantile can run (8 or 16 KB, or a CART file of a known board).");
    }

    // A ROM of the wrong size counts as absent, so the next choice is tried and the machine is not
    // built on a truncated image.
    auto firmware = [&](const std::vector<std::string>& names, size_t size) -> std::optional<std::vector<uint8_t>> {
        auto bytes = context.bios(names);
        if (bytes && bytes->size() == size) return bytes;
        return std::nullopt;
    };
    osB = firmware({"ATARIOSB.ROM", "atariosb.rom", "ATARIOSB.rom", "osb.rom", "atari800/ATARIOSB.ROM"}, 10240);
    // Either 10 KB OS serves the 800 model, so this second choice goes into the same member, which
    // from here on only means that an 800 can be built.
    if (!osB) osB = firmware({"ATARIOSA.ROM", "atariosa.rom", "ATARIOSA.rom", "osa.rom", "atari800/ATARIOSA.ROM"}, 10240);
    osXL_ = firmware({"ATARIXL.ROM", "atarixl.rom", "ATARIXL.rom", "xlxe.rom", "atari800/ATARIXL.ROM"}, 16384);
    // BASIC is optional: without it, 8 KB of 0xFF take its place and no error is raised.
    basicROM_ = firmware({"ATARIBAS.ROM", "atariBAS.rom", "ataribas.rom", "basic.rom", "atari800/ATARIBAS.ROM"}, 8192)
                   .value_or(std::vector<uint8_t>(8192, 0xFF));

    // Covers the whole file, any header included. Save states carry it, and apply refuses a state
    // with another value.
    crc_ = Checksums::crc32(file);
    Atari800Model wanted;
    if (cartridge_) wanted = cartridge_->board == AtariCartridge::Board::xegs ? Atari800Model::xe : Atari800Model::a800;
    else wanted = std::find(std::begin(needs800), std::end(needs800), crc_) != std::end(needs800) ? Atari800Model::a800
                                                                                                 : Atari800Model::xe;
    // The variable overrides the choice made from the file; a value other than "a800" or "xl"
    // means XE.
    if (const char* m = env("ATARI_MODEL"))
        wanted = std::string(m) == "a800" ? Atari800Model::a800 : std::string(m) == "xl" ? Atari800Model::xl : Atari800Model::xe;
    std::optional<Atari800Model> chosen;
    // The wanted model gives way to the ROMs at hand: an 800 without its OS becomes an XE, and an
    // XL or XE without the 16 KB OS becomes an 800. With neither ROM there is nothing to build.
    if (wanted == Atari800Model::a800) chosen = osB ? Atari800Model::a800 : osXL_ ? std::optional(Atari800Model::xe) : std::nullopt;
    else chosen = osXL_ ? wanted : osB ? std::optional(Atari800Model::a800) : std::nullopt;
    if (!chosen)
        throw EmulatorError::missingBIOS(
            "The Atari 800 needs its OS ROM (ATARIOSB.ROM, 10 KB) or the XL's (ATARIXL.ROM, 16 KB) in the BIOS folder "
            "(Settings \u25B8 BIOS).");

    const std::string lowered = lower(name);
    for (const char* tag : regionTags)
        if (lowered.find(tag) != std::string::npos) pal_ = true;
    // Overrides the name tags in both directions: "1" forces PAL, and other values force NTSC even
    // for a name with "(europe)".
    if (const char* p = env("ATARI_PAL")) pal_ = std::string(p) == "1";

    machine_ = build(*chosen);
    // Cycles per frame are 114 a line: 312 lines make 35568 for PAL, 262 make 29868 for NTSC.
    frameRate_ = machine_->clock / (pal_ ? 35568.0 : 29868.0);
    title_ = stripExtension(name);

    if (mainDisk) {
        disks_.push_back(std::make_shared<AtariDisk>(std::move(*mainDisk)));
        for (const DiskFile& companion : context.companionDisks) {
            try {
                disks_.push_back(std::make_shared<AtariDisk>(AtariDisk::load(companion.data, companion.name)));
            } catch (const AtariDisk::ImageError&) {
                // A companion that cannot be read is left out.
            }
        }
        // Sorting moves the opened disk, so its pointer is kept to find it again. If one companion
        // sorts before it, current_ becomes 1, and that disk still goes into the drive.
        const auto main = disks_.front();
        std::stable_sort(disks_.begin(), disks_.end(),
                         [](const auto& a, const auto& b) { return fileNameLess(a->name, b->name); });
        current_ = static_cast<int>(std::find(disks_.begin(), disks_.end(), main) - disks_.begin());
        machine_->sio.drives[0] = disks_[static_cast<size_t>(current_)];
    }
    machine_->powerOn();
    bootFrames_ = 0;
}

// Dereferences the OS image without a check, so callers must first make sure that the ROM for this
// model is present.
std::unique_ptr<Atari800Machine> Atari800Core::build(Atari800Model m) {
    return std::make_unique<Atari800Machine>(m, m == Atari800Model::a800 ? *osB : *osXL_, basicROM_, cartridge_, pal_);
}

// Returns false with nothing changed when the model already runs or its ROM is absent. On success
// the old machine waits in previous_, from which loadState can bring it back; other callers must
// drop it.
bool Atari800Core::switchModel(Atari800Model to) {
    if (machine_->model == to) return false;
    if (to == Atari800Model::a800 ? !osB : !osXL_) return false;
    previous_ = std::move(machine_);
    machine_ = build(to);
    // A new machine knows nothing of the disks, so the current one goes in before power-on for the
    // boot to find.
    if (!disks_.empty()) machine_->sio.drives[0] = disks_[static_cast<size_t>(current_)];
    machine_->powerOn();
    bootFrames_ = 0;
    audio_.clear();
    return true;
}

void Atari800Core::step() {
    applyInput();
    Atari800Machine& m = *machine_;
    m.frameDone = false;
    while (!m.frameDone) m.cpu->step();
    // Closes the frame's sound at the clock it reached; the next frame then counts its sound
    // clocks from zero.
    m.blip.endFrame(m.blipClock);
    m.blipClock = 0;
    ++frames_;
    ++bootFrames_;
    if (!m.busRing.empty() && m.cpu->isJammed() && !jamReported_) {
        jamReported_ = true;
        std::printf("JAMMED at frame %lld, pc %04X; last bus cycles:\n", static_cast<long long>(frames_), m.cpu->pc);
        const int64_t count = std::min<int64_t>(m.busRingPos, 40000);
        for (int64_t i = m.busRingPos - count; i < m.busRingPos; ++i) {
            // The ring holds 65536 entries, so the mask wraps the running position. Bit 31 marks a
            // write, bits 8 to 23 hold the address and the low byte the data: 0x80D40E40 prints as
            // "W D40E 40".
            const uint32_t e = m.busRing[static_cast<size_t>(i & 0xFFFF)];
            std::printf("%s %04X %02X\n", (e & 0x80000000u) ? "W" : "R", (e >> 8) & 0xFFFF, e & 0xFF);
        }
    }
    // A disk that crashes on an XL or XE is started again on an 800, at most once, as fellBack_
    // then blocks it. The signs are a jammed CPU or 121 frames in a row ending with the pc in page
    // zero, about two seconds; one frame ending elsewhere restarts the count.
    if (m.model != Atari800Model::a800 && !fellBack_ && !disks_.empty() && !cartridge_ && osB) {
        zeroPageFrames_ = m.cpu->pc > 0x00FF ? 0 : zeroPageFrames_ + 1;
        if (m.cpu->isJammed() || zeroPageFrames_ >= 121) {
            fellBack_ = true;
            switchModel(Atari800Model::a800);
            // No return to the old machine is needed here. m still refers to it, so m must not be
            // used after this line.
            previous_.reset();
            zeroPageFrames_ = 0;
        }
    }
}

// Runs whole instructions up to the given line, and stops at the end of the frame if that comes
// first. It applies no input and closes no sound frame, unlike step.
void Atari800Core::runToLine(int until) {
    Atari800Machine& m = *machine_;
    m.frameDone = false;
    while (m.line < until && !m.frameDone) m.cpu->step();
}

void Atari800Core::runFrame() {
    static const bool flatOut = !(env("ATARI_FF") && std::string(env("ATARI_FF")) == "0");
    // Looks up machine_ at each call, because a step in between may have replaced the machine.
    auto busy = [&] { return machine_->sio.lastBusy >= machine_->cycleCount - busyWindow; };
    if (!flatOut || disks_.empty() || !busy()) {
        step();
    } else {
        const int64_t t0 = clock();
        bool limited = false;
        // While the disk is busy, one call runs many frames: up to 40 here and one more after the
        // loop. It ends early when the drive goes quiet or the time budget is spent.
        for (int pass = 0; pass < 40; ++pass) {
            if (clock() - t0 > fastLoadNanos) {
                step();
                // On the first pass nothing has been run ahead, so the single frame keeps its
                // sound.
                if (pass > 0) machine_->blip.clear();
                limited = true;
                break;
            }
            step();
            machine_->blip.clear();  // the sound of frames run ahead is dropped
            if (!busy()) break;
        }
        if (!limited) {
            step();
            machine_->blip.clear();
        }
    }
    // Taken only after the steps, since they can swap the machine.
    Atari800Machine& m = *machine_;
    if (tracePC) {
        const auto& v = m.video;
        std::printf("frame %lld pc %04X a %02X x %02X y %02X p %02X  irqen %02X nmien %02X dmactl %02X gractl %02X "
                    "prior %02X colbk %02X colpf %02X %02X %02X %02X\n",
                    static_cast<long long>(frames_), m.cpu->pc, m.cpu->a, m.cpu->x, m.cpu->y, m.cpu->p, m.pokey.irqen,
                    v.nmien, v.dmactl, v.gractl, v.prior, v.colbk, v.colpf[0], v.colpf[1], v.colpf[2], v.colpf[3]);
        std::printf("      pokey skctl %02X irqen %02X irqst %02X kbcode %02X skstat %02X keys %016llX shift %d ctrl %d\n",
                    m.pokey.skctl, m.pokey.irqen, m.pokey.irqst, m.pokey.kbcode, m.pokey.skstat,
                    static_cast<unsigned long long>(m.keysDown), m.shiftLine ? 1 : 0, m.ctrlLine ? 1 : 0);
    }
    // Compared once per call, so a dump frame passed during fast loading is not written: a call
    // going from 100 to 141 misses 120.
    if (frames_ == dump.frame) {
        std::ofstream(dump.path, std::ios::binary).write(reinterpret_cast<const char*>(m.ram.data()), m.ram.size());
        // ANTIC's view of memory too, beside the RAM.
        std::vector<uint8_t> view(65536);
        for (size_t a = 0; a < view.size(); ++a) view[a] = m.peek(static_cast<uint16_t>(a));
        std::ofstream(dump.path + ".mem", std::ios::binary).write(reinterpret_cast<const char*>(view.data()), view.size());
    }
    drainMono(machine_->blip, samples_, audio_);
}

void Atari800Core::reset() {
    machine_->powerOn();
    bootFrames_ = 0;
    audio_.clear();
}

void Atari800Core::systemReset() {
    // Clears the top three status bits and sets bit 5, the Reset key's: 0x9F becomes 0x3F. This
    // comes before the NMI so that the handler can see the cause.
    machine_->video.nmist = static_cast<uint8_t>((machine_->video.nmist & 0x1F) | 0x20);
    machine_->pulseNMI();
}

// Bits 0 to 3 are the stick, 4 fire, 6 to 8 the console keys, 9 Reset, 10 Space, 11 Return and 12
// Break. Port 1 gives only stick and fire.
void Atari800Core::setInput(int port, uint32_t state) {
    if (port != 0 && port != 1) return;
    const size_t p = static_cast<size_t>(port);
    padStick_[p] = state & 15;
    padFire_[p] = state & (1u << 4);
    if (port != 0) return;
    padConsol_ = (state >> 6) & 7;
    padKeys_ = ((state & (1u << 11)) ? returnKey : 0) | ((state & (1u << 10)) ? spaceKey : 0);
    const bool resetDown = state & (1u << 9);
    // Acts on the press alone; a button held over many frames resets once.
    if (resetDown && !padReset_) systemReset();
    padReset_ = resetDown;
    padBreak_ = state & (1u << 12);
}

void Atari800Core::setStick(int port, double x, double y) {
    if (port < 0 || port > 3) return;
    // A value that is not finite becomes centre, which keeps NaN and infinity out of the paddle
    // position.
    analog_[static_cast<size_t>(port)] = {std::isfinite(x) ? x : 0.0, std::isfinite(y) ? y : 0.0};
}

void Atari800Core::applyInput() {
    Atari800Machine& m = *machine_;
    for (size_t i = 0; i < 4; ++i) {
        const auto [x, y] = analog_[i];
        uint8_t dirs = padStick_[i];
        // Direction bits are 1 up, 2 down, 4 left and 8 right, with negative y as up. An axis must
        // pass half its travel to count as a direction.
        if (x < -0.5) dirs |= 4;
        if (x > 0.5) dirs |= 8;
        if (y < -0.5) dirs |= 1;
        if (y > 0.5) dirs |= 2;
        if (i == 0) dirs |= kbStick_;
        m.stick[i] = dirs;
        m.fire[i] = padFire_[i] || (i == 0 && kbFire_);
    }
    for (size_t i = 0; i < 2; ++i) {
        double& paddle = m.paddle[i];
        // Beyond a small dead zone the analog axis sets the paddle directly: -1 gives 8, 0.5 gives
        // 167 and 1 gives 220.
        if (std::fabs(analog_[i].first) > 0.15) {
            paddle = std::clamp(analog_[i].first, -1.0, 1.0) * 106.0 + 114.0;
        } else {
            // Otherwise left and right from pad or keyboard move it 3 steps a frame between 1 and
            // 228, and it stays where it was left.
            if (m.stick[i] & 4) paddle = std::max(1.0, paddle - 3.0);
            if (m.stick[i] & 8) paddle = std::min(228.0, paddle + 3.0);
        }
    }
    uint8_t consol = kbConsol_ | padConsol_;
    // Holds Option for the first 30 frames after power-on, which keeps the built-in BASIC of an XL
    // or XE off so that the disk or cartridge can start.
    if (bootFrames_ < 30 && m.model != Atari800Model::a800 && (cartridge_ || !disks_.empty())) consol |= 4;
    m.consolKeys = consol;
    uint64_t keys = padKeys_;
    std::optional<bool> forced;
    bool ctrl = hostControl_;
    for (const auto& [host, key] : hostKeys_) {
        keys |= uint64_t{1} << (key.code & 63);
        // A shift setting carried by a held key replaces the host's own Shift, since the two
        // keyboards shift different characters. With several such keys, the last in the map's
        // order decides.
        if (key.shift) forced = key.shift;
        ctrl = ctrl || key.ctrl;
    }
    m.keysDown = keys;
    m.shiftLine = forced.value_or(hostShift_);
    m.ctrlLine = ctrl;
    m.breakLine = padBreak_ || breakKey_;
    m.updateInputs();
}

void Atari800Core::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                            bool isDown) {
    hostShift_ = modifiers.contains(HostModifiers::shift);
    hostControl_ = modifiers.contains(HostModifiers::control);
    uint8_t direction = 0;
    switch (keyCode) {
        case 126: direction = 1; break;
        case 125: direction = 2; break;
        case 123: direction = 4; break;
        case 124: direction = 8; break;
        default: break;
    }
    if (direction) {
        if (isDown) {
            // Arrows act as the joystick, but with Control held they go to the Atari keyboard.
            if (!hostControl_) kbStick_ |= direction;
            else if (auto key = Atari800Keys::translate(keyCode, std::nullopt)) hostKeys_[keyCode] = *key;
        } else {
            // Releases both uses, because Control may have changed since the press and would
            // otherwise leave a direction or key stuck.
            kbStick_ &= static_cast<uint8_t>(~direction);
            hostKeys_.erase(keyCode);
        }
        return;
    }
    // Space fires and is also typed, as control goes on to the translation below.
    if (keyCode == 49) kbFire_ = isDown;
    switch (keyCode) {
        case 96:
            if (isDown) systemReset();
            return;
        case 98: breakKey_ = isDown; return;
        case 99: kbConsol_ = isDown ? (kbConsol_ | 2) : (kbConsol_ & ~2); return;
        case 118: kbConsol_ = isDown ? (kbConsol_ | 1) : (kbConsol_ & ~1); return;
        case 120: kbConsol_ = isDown ? (kbConsol_ | 4) : (kbConsol_ & ~4); return;
        default: break;
    }
    if (isDown) {
        // Stored by host key code, not by character, so the release finds the entry even if Shift
        // changed the character meanwhile.
        if (auto key = Atari800Keys::translate(keyCode, characters)) hostKeys_[keyCode] = *key;
    } else {
        hostKeys_.erase(keyCode);
    }
}

void Atari800Core::modifiersChanged(HostModifiers modifiers) {
    hostShift_ = modifiers.contains(HostModifiers::shift);
    hostControl_ = modifiers.contains(HostModifiers::control);
}

// Clears keyboard state only; what the pad holds stays pressed.
void Atari800Core::releaseAllKeys() {
    hostKeys_.clear();
    breakKey_ = kbFire_ = hostShift_ = hostControl_ = false;
    kbStick_ = kbConsol_ = 0;
}

// Ignored with fewer than two disks. Sectors changed on the disk taken out stay with it in disks_.
void Atari800Core::selectDisk(int index) {
    if (index < 0 || index >= diskCount() || disks_.size() < 2) return;
    current_ = index;
    machine_->sio.drives[0] = disks_[static_cast<size_t>(index)];
}

std::optional<std::vector<uint8_t>> Atari800Core::batteryRAM() const {
    // With no changed sector on any disk there is nothing to keep. Otherwise each disk gets a
    // record, an unchanged one with a count of zero.
    if (std::none_of(disks_.begin(), disks_.end(), [](const auto& d) { return !d->changed.empty(); })) return std::nullopt;
    StateWriter w(4096);
    w.header("ATARISAV", 1);
    w.integer(static_cast<int64_t>(disks_.size()));
    for (const auto& d : disks_) {
        w.u32(d->crc());
        writeChanged(w, *d);
    }
    return std::move(w.data);
}

void Atari800Core::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    StateReader r(*data);
    if (!r.header("ATARISAV", 1)) return;
    const int64_t count = r.integer();
    // Limits on the counts stop a damaged file from driving huge loops. Disks handled before the
    // damage was met keep their applied sectors.
    if (r.failed() || count < 0 || count > 64) return;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t key = r.u32();
        const int64_t changedCount = r.integer();
        if (r.failed() || changedCount < 0 || changedCount > 1000000) return;
        std::map<int, std::vector<uint8_t>> entries;
        if (!readChanged(r, changedCount, entries)) return;
        for (const auto& d : disks_) {
            // Matched by checksum, not position, so a different disk order does no harm. A record
            // without a matching disk is skipped, already fully read.
            if (d->crc() != key) continue;
            d->apply(entries);
            break;
        }
    }
}

std::optional<std::vector<uint8_t>> Atari800Core::saveState() {
    std::vector<uint8_t> out;
    out.reserve(0x20000 + 400000);  // the largest RAM and the rest of the machine
    saveStateInto(out);
    return out;
}

bool Atari800Core::saveStateInto(std::vector<uint8_t>& into) {
    // The caller's buffer is moved in and handed back below, so its memory can be reused. The
    // write order here must match the reads in apply, with the model ahead of the machine data
    // because apply needs it to build the right machine.
    StateWriter w(std::move(into));
    w.header("Atari800", 1);
    w.u32(crc_);
    w.integer(static_cast<int64_t>(machine_->model));
    machine_->save(w);
    w.integer(frames_);
    w.integer(bootFrames_);
    w.integer(current_);
    w.integer(static_cast<int64_t>(disks_.size()));
    for (const auto& d : disks_) writeChanged(w, *d);
    into = std::move(w.data);
    return true;
}

// Returning false can leave the machine and disks partly loaded; loadState undoes that.
bool Atari800Core::apply(const std::vector<uint8_t>& data) {
    StateReader r(data);
    if (!r.header("Atari800", 1) || r.u32() != crc_) return false;
    const int64_t m = r.integer();
    if (r.failed() || m < 0 || m > 2) return false;
    const auto model = static_cast<Atari800Model>(m);
    if (model != machine_->model) {
        // A state from an 800 counts as already fallen back, while an XL or XE state lets step try
        // the fallback again.
        fellBack_ = model == Atari800Model::a800;
        if (!switchModel(model)) return false;
    }
    machine_->load(r);
    const int64_t f = r.integer(), boot = r.integer(), disk = r.integer(), count = r.integer();
    // The state must have as many disks as are loaded, and its current disk must be one of them,
    // or 0 when there are none.
    if (r.failed() || count != static_cast<int64_t>(disks_.size()) || disk < 0 ||
        (disks_.empty() ? disk != 0 : disk >= count))
        return false;
    for (const auto& d : disks_) {
        const int64_t changedCount = r.integer();
        if (r.failed() || changedCount < 0 || changedCount > 1000000) return false;
        std::map<int, std::vector<uint8_t>> entries;
        if (!readChanged(r, changedCount, entries)) return false;
        // The state lists only changed sectors, so each disk first returns to its original
        // contents; otherwise writes made after the save would survive the load.
        d->sectors = d->original;
        d->changed.clear();
        d->apply(entries);
    }
    // Bytes left over also refuse the state. The counters and current disk are set only past this
    // point.
    if (r.failed() || r.remaining() != 0) return false;
    frames_ = f;
    bootFrames_ = boot;
    current_ = static_cast<int>(disk);
    if (!disks_.empty()) machine_->sio.drives[0] = disks_[static_cast<size_t>(current_)];
    audio_.clear();
    return true;
}

bool Atari800Core::loadState(const std::vector<uint8_t>& state) {
    saveStateInto(loadBackup_);
    const bool wasFellBack = fellBack_;
    // Emptied first, so that a machine found here after apply can only come from a model switch
    // during this load.
    previous_.reset();
    const bool ok = apply(state);
    if (!ok && previous_) {
        // A refused state of another model: the machine that ran, untouched, rather than
        // a new one of its model (powered on, then loaded, it is not quite the same).
        machine_ = std::move(previous_);
        if (!disks_.empty()) machine_->sio.drives[0] = disks_[static_cast<size_t>(current_)];
    }
    previous_.reset();
    if (ok) return true;
    // Also needed after the machine is put back, since the disks and counters may have changed.
    // apply can alter fellBack_, hence its own restore afterwards.
    apply(loadBackup_);
    fellBack_ = wasFellBack;
    return false;
}

std::unique_ptr<EmulatorCore> makeAtari800Core(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext& context) {
    // Errors thrown by the constructor, for an unusable file or a missing OS ROM, pass on to the
    // caller.
    return std::make_unique<Atari800Core>(rom, name, context);
}

}  // namespace vantile::atari800
