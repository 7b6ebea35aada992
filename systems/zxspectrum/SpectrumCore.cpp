/*
 * Wraps a ZX Spectrum machine as an emulator core that takes a tape or snapshot file, runs it a
 * host frame at a time and hands out pictures, sound and states. The constructor picks the 48K or
 * 128K model from the file, then builds the machine and starts it. A tape is loaded by key presses
 * queued once the machine waits for a key. Each host frame may run extra undrawn machine frames
 * while the tape wants fast-forwarding, then one drawn frame. A 48K tape that fails to load can
 * make the core rebuild itself as a 128K, so the machine object may be replaced during a run.
 */
#include "systems/zxspectrum/SpectrumCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/InputSpec.hpp"
#include "systems/zxspectrum/SpectrumDiagnostics.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace vantile::zx {

const char* const SpectrumCore::missing48Text = "The ZX Spectrum needs its ROM, zx48.rom, in the BIOS folder (Settings \u25B8 BIOS).";
const char* const SpectrumCore::missing128Text =
    "The ZX Spectrum 128K needs its ROM, zx128.rom, in the BIOS folder (Settings \u25B8 BIOS).";

// CRC-32 values of whole tape files that get the 128K even when needs128K finds no sign of it.
const std::set<uint32_t> SpectrumCore::known128K{0x011EC8DC, 0x6F9DF83D, 0xEC684A17, 0x79B1BED7, 0x91A4B22B};

namespace {

// Upper bound for frame counters read from a state; it leaves ample room to go on counting without
// overflowing int64_t.
constexpr int64_t stateLimit = int64_t(1) << 62;

std::string lowered(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 0x7F can have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "Game.TAP" gives "tap"; a name without a dot gives an empty string, which the constructor
// rejects as an unknown kind of file.
std::string extensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lowered(name.substr(dot + 1));
}

std::string withoutExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Uses the steady clock, so a change of the system time cannot stretch or cut short the
// fast-forward budget in runFrame.
int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// The tape's hardware list decides only when it names a 128K id and no 48K id. Otherwise, as with
// ids 1 and 3 together, the title and file name decide: "Game 128" gives true, "Game 48-128" gives
// false because both numbers appear.
bool SpectrumCore::needs128K(const TapePlayer& tape, const std::string& name) {
    bool runs128 = false, runs48 = false;
    for (const auto& h : tape.hardware) {
        if (h.type != 0 || h.info == 3) continue;
        if (h.id >= 3 && h.id <= 5) runs128 = true;
        if (h.id <= 2) runs48 = true;
    }
    if (runs128 && !runs48) return true;
    std::string joined = lowered(tape.title + " " + withoutExtension(name));
    return joined.find("128") != std::string::npos && joined.find("48") == std::string::npos;
}

SpectrumCore::SpectrumCore(const std::vector<uint8_t>& file, const std::string& name,
                           std::optional<std::vector<uint8_t>> rom48, std::optional<std::vector<uint8_t>> rom128)
    : title_(withoutExtension(name)), fileData_(file), fileName_(name) {
    crc_ = Checksums::crc32(file);
    tapeTraps_ = !diagnostics::noTraps();
    fastForwardLimit_ = diagnostics::ffFrames();
    // The file is judged before the ROM is asked for.
    const std::string ext = extensionOf(name);
    if (ext == "sna" || ext == "z80") {
        snapshot_ = SpectrumSnapshot::parse(file, name);
        if (!snapshot_) throw EmulatorError::unsupportedROM(name + " is not a snapshot Vantile's ZX Spectrum can read.");
        model_ = snapshot_->model;
        isTape_ = false;
    } else if (ext == "tap" || ext == "tzx") {
        TapePlayer probe;
        if (!probe.load(file, name)) throw EmulatorError::unsupportedROM(name + " is not a tape Vantile's ZX Spectrum can read.");
        model_ = (needs128K(probe, name) || known128K.count(crc_)) ? SpectrumModel::k128 : SpectrumModel::k48;
        // For tapes the environment variable overrides both the detection and the CRC list; any
        // value other than "128" selects the 48K.
        if (const char* forced = std::getenv("ZX_MODEL"))
            model_ = std::string(forced) == "128" ? SpectrumModel::k128 : SpectrumModel::k48;
        isTape_ = true;
    } else {
        throw EmulatorError::unsupportedROM(name + " is not a ZX Spectrum tape or snapshot.");
    }
    // The 48K ROM is required for both models.
    if (!rom48 || rom48->size() != SpectrumMachine::bankSize) throw EmulatorError::missingBIOS(missing48Text);
    rom48_ = std::move(*rom48);
    // A 128K ROM of the wrong size counts as absent. That is an error only if the chosen model
    // needs it; for a 48K tape it just rules out the later switch to the 128K.
    if (rom128 && rom128->size() == 2 * SpectrumMachine::bankSize) rom128_ = std::move(rom128);
    if (model_ == SpectrumModel::k128 && !rom128_) throw EmulatorError::missingBIOS(missing128Text);
    rebuild(model_);
    start();
}

// Clock cycles per second divided by cycles per frame. With the 48K's well-known figures,
// 3,500,000 / (224 x 312) is about 50.08 frames a second.
double SpectrumCore::frameRate() const {
    const auto& t = machine_->timing;
    return t.cpuClock / static_cast<double>(t.lineLength * t.lines);
}

void SpectrumCore::setTapeTraps(bool on) {
    tapeTraps_ = on;
    machine_->tapeTraps = on;
}

// Destroys the current machine, so references into it, including its tape and keyboard, are
// invalid afterwards. The new machine has its own tape player, which is why the file is loaded
// again and the trap setting is passed on. It does not power the machine on: the caller follows
// with start() or loads a state.
void SpectrumCore::rebuild(SpectrumModel model) {
    model_ = model;
    machine_ = std::make_unique<SpectrumMachine>(model, rom48_, rom128_);
    if (isTape_) machine_->tape.load(fileData_, fileName_);
    machine_->tapeTraps = tapeTraps_;
}

void SpectrumCore::start() {
    SpectrumMachine& m = *machine_;
    framesBackInBASIC_ = 0;
    m.keyboard.reset();
    m.tape.rewind();
    framesSincePower_ = 0;
    consoleWas_ = 0;
    if (snapshot_) {
        m.apply(*snapshot_);
        autoLoad_ = AutoLoad::notNeeded;
        // The override is used only if it lies inside one frame, from 0 to frameLength() - 1.
        if (auto t = diagnostics::integer("ZX_START_T"); t && *t >= 0 && *t < m.frameLength()) m.frameT = *t;
    } else {
        m.powerOn();
        autoLoad_ = m.tape.blocks.empty() ? AutoLoad::notNeeded : AutoLoad::waiting;
    }
    std::fill(output_.begin(), output_.end(), 0xFF000000u);
    audio_.clear();
}

// Queues the loading keys once per start, after at least 40 frames and only when the machine is
// waiting for a key; earlier presses could be lost while it boots. The 128K needs one step, the
// 48K four, or six when the first file's type is 3.
void SpectrumCore::autoLoadTick() {
    SpectrumMachine& m = *machine_;
    if (autoLoad_ != AutoLoad::waiting || framesSincePower_ < 40 || !m.isWaitingForKey()) return;
    // Leaving the waiting state keeps the keys from being queued again, and runFrame looks for a
    // failed load only in this state.
    autoLoad_ = AutoLoad::typed;
    using Step = SpectrumKeyboard::Step;
    std::vector<Step> steps;
    if (model_ == SpectrumModel::k128) {
        steps.push_back(Step{{48}, 6, 10});
    } else {
        steps.push_back(Step{{51}, 4, 4});
        steps.push_back(Step{{57, 40}, 4, 4});
        steps.push_back(Step{{57, 40}, 4, 4});
        if (m.tape.firstFileType() == uint8_t{3}) {
            steps.push_back(Step{{0, 57}, 4, 4});
            steps.push_back(Step{{42}, 4, 4});
        }
        steps.push_back(Step{{48}, 4, 4});
    }
    m.keyboard.queue(steps);
    m.keyboard.recompute();
}

// Input is settled before the frame runs: queued keys advance first, then the joystick value is
// copied, so the machine sees both in this frame.
void SpectrumCore::machineStep() {
    SpectrumMachine& m = *machine_;
    autoLoadTick();
    m.keyboard.tick();
    m.kempston = m.keyboard.kempston;
    m.runFrame();
    framesSincePower_ += 1;
    // The test is "at or past" because the tape may move over several blocks within one frame; the
    // flag keeps the dump to a single write.
    if (const auto& dump = diagnostics::dumpAtBlock(); dump && !dumpedAtBlock_ && m.tape.block >= dump->first) {
        dumpedAtBlock_ = true;
        writeFile(dump->second, m.makeSNA());
    }
}

void SpectrumCore::collectAudio() { drainMono(machine_->audio, scratch_, audio_); }

void SpectrumCore::runFrame() {
    const int64_t began = nowNanoseconds();
    int64_t extra = 0;
    while (machine_->tape.wantsFastForward()) {
        // A configured limit counts frames only, so the result does not depend on host speed.
        // Without one, the loop stops after 400 extra frames or about 14 ms, checked between
        // frames.
        if (fastForwardLimit_) {
            if (extra >= *fastForwardLimit_) break;
        } else if (extra >= 400 || nowNanoseconds() - began > 13999999) {
            break;
        }
        machine_->video.drawing = false;
        machineStep();
        BlipBuffer& blip = machine_->audio;
        // Sound from skipped frames is read and thrown away so that it neither piles up nor
        // reaches the host; the break prevents an endless loop if a read yields nothing.
        while (blip.samplesAvailable() > 0)
            if (blip.read(scratch_.data(), static_cast<int64_t>(scratch_.size())) <= 0) break;
        ++extra;
    }
    machine_->video.drawing = true;
    lastExtraFrames_ = extra;
    if (diagnostics::traceFF2())
        std::printf("host frame: %lld extra machine frames, tape %s\n", static_cast<long long>(extra),
                    machine_->tape.debugPosition().c_str());
    machineStep();
    SpectrumMachine& m = *machine_;
    std::copy(m.video.pixels.begin(), m.video.pixels.end(), output_.begin());
    collectAudio();

    bool failedLoad = false;
    // Back at the key prompt with the tape played out suggests that the load failed. The condition
    // must hold for 26 frames in a row, as one frame without it resets the count.
    if (model_ == SpectrumModel::k48 && autoLoad_ == AutoLoad::typed && m.isWaitingForKey() && m.tape.started &&
        m.tape.atEnd()) {
        framesBackInBASIC_ += 1;
        failedLoad = framesBackInBASIC_ > 25;
    } else {
        framesBackInBASIC_ = 0;
    }
    if (model_ == SpectrumModel::k48 && (m.crashedWhileLoading || failedLoad) && rom128_ && !snapshot_) {
        if (diagnostics::traceTraps())
            std::printf("switching to the 128K (crashed %s, back in BASIC %lld)\n",
                        m.crashedWhileLoading ? "true" : "false", static_cast<long long>(framesBackInBASIC_));
        // This frees the machine that m refers to, so m must not be used from here on. The model
        // is now the 128K, so the switch cannot repeat.
        rebuild(SpectrumModel::k128);
        start();
        return;
    }
    hostFrames_ += 1;
    if (const auto& dump = diagnostics::dumpSNA(); dump && hostFrames_ == dump->first) writeFile(dump->second, m.makeSNA());
}

// Port 0 is the joystick; the port numbered just after the players carries the console buttons.
// Other ports are ignored.
void SpectrumCore::setInput(int port, uint32_t state) {
    SpectrumMachine& m = *machine_;
    const int players = inputSpec(BuiltInSystem::zxspectrum).players;
    if (port == 0) {
        uint8_t bits = static_cast<uint8_t>(state & 0x1F);
        if (bits != m.keyboard.padBits) {
            m.keyboard.padBits = bits;
            m.keyboard.recompute();
        }
        m.kempston = m.keyboard.kempston;
        return;
    }
    if (port != players) return;
    // Keeps only buttons that have just gone down: with bit 0 held over two calls, pressed is 1 in
    // the first and 0 in the second.
    const uint32_t pressed = state & ~consoleWas_;
    consoleWas_ = state;
    if (pressed & 1) {
        TapePlayer& tape = m.tape;
        const int64_t now = m.frameT + m.framesBase;
        if (tape.playing) {
            // Brings the tape up to the present before pausing. It may stop by itself on the way,
            // hence the second check of playing.
            tape.advance(now);
            if (tape.playing) {
                // Remembers how far off the next edge is, so the pulse is not lost: an edge at
                // 5000 paused at 4200 leaves 800.
                tape.pendingRemaining = std::max<int64_t>(tape.nextEdge - now, 0);
                tape.playing = false;
                tape.fastRun = 0;
            }
        } else {
            tape.play(now, true);
        }
    }
    if (pressed & 2) m.tape.rewind();
    if (pressed & 4) {
        m.keyboard.joystickMode = (m.keyboard.joystickMode + 1) % 4;
        m.keyboard.recompute();
        m.kempston = m.keyboard.kempston;
    }
}

// Either control or option holds symbol shift. The key matrix is recomputed only when one of the
// two shifts changes.
void SpectrumCore::syncModifiers(HostModifiers modifiers) {
    SpectrumKeyboard& k = machine_->keyboard;
    bool caps = modifiers.contains(HostModifiers::shift);
    bool symbol = modifiers.contains(HostModifiers::control) || modifiers.contains(HostModifiers::option);
    if (caps != k.shiftHeld || symbol != k.symbolHeld) {
        k.shiftHeld = caps;
        k.symbolHeld = symbol;
        k.recompute();
    }
}

void SpectrumCore::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                            bool isDown) {
    syncModifiers(modifiers);
    machine_->keyboard.keyEvent(keyCode, characters, isDown);
    machine_->kempston = machine_->keyboard.kempston;
}

void SpectrumCore::modifiersChanged(HostModifiers modifiers) {
    syncModifiers(modifiers);
    machine_->kempston = machine_->keyboard.kempston;
}

// Clears keys and shifts but leaves padBits alone, since the pad reports its own state through
// setInput.
void SpectrumCore::releaseAllKeys() {
    SpectrumKeyboard& k = machine_->keyboard;
    k.held.clear();
    k.shiftHeld = false;
    k.symbolHeld = false;
    k.recompute();
    machine_->kempston = k.kempston;
}

// Maps a flat address to RAM banks, starting with 5, 2 and 0, the order in which the 48K sees them
// from 0x4000 up. Address 0x4001 is thus bank 2, offset 1. The 48K has only those three banks, so
// it ends at 0xC000.
std::optional<uint8_t> SpectrumCore::achievementByte(uint32_t address) {
    if (address >= 0x20000) return std::nullopt;
    if (model_ == SpectrumModel::k48 && address >= 0xC000) return std::nullopt;
    static constexpr int banks[8] = {5, 2, 0, 1, 3, 4, 6, 7};
    return machine_->ram[static_cast<size_t>(banks[address >> 14]) * SpectrumMachine::bankSize + (address & 0x3FFF)];
}

// ------------------------------------------------------------------ states

std::optional<std::vector<uint8_t>> SpectrumCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(700000);
    saveStateInto(out);
    return out;
}

// Takes over the caller's buffer and gives it back, so repeated saves can reuse its memory. The
// order of the fields must match apply().
bool SpectrumCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.data.reserve(700000);
    w.header("ZXSpectrum", 1);
    w.u32(crc_);
    w.integer(static_cast<int64_t>(model_));
    machine_->save(w);
    w.integer(static_cast<int64_t>(autoLoad_));
    w.integer(framesSincePower_);
    w.u32(consoleWas_);
    w.integer(framesBackInBASIC_);
    into = std::move(w.data);
    return true;
}

// Past the model check this changes the machine before the rest of the state is verified, so a
// false result can leave it half loaded; loadState undoes that from its backup. The core's own
// fields are set only after every check has passed.
bool SpectrumCore::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header("ZXSpectrum", 1) || r.u32() != crc_) return false;
    int64_t stored = r.integer();
    if (stored != 0 && stored != 1) return false;
    const SpectrumModel model = static_cast<SpectrumModel>(stored);
    if (model != model_) rebuild(model);
    machine_->load(r);
    int64_t autoLoad = r.integer();
    int64_t frames = r.integer();
    uint32_t console = r.u32();
    int64_t backInBASIC = r.integer();
    if (r.failed() || r.remaining() != 0 || autoLoad < 0 || autoLoad > 2 || frames < 0 || frames > stateLimit ||
        backInBASIC < 0 || backInBASIC > stateLimit)
        return false;
    autoLoad_ = static_cast<AutoLoad>(autoLoad);
    framesSincePower_ = frames;
    consoleWas_ = console;
    framesBackInBASIC_ = backInBASIC;
    return true;
}

bool SpectrumCore::loadState(const std::vector<uint8_t>& state) {
    {
        // Turns away states of another file or format before the cost of a backup, with the
        // machine untouched.
        StateReader peek(state);
        if (!peek.header("ZXSpectrum", 1) || peek.u32() != crc_) return false;
        int64_t stored = peek.integer();
        if (peek.failed() || (stored != 0 && stored != 1)) return false;
    }
    saveStateInto(loadBackup_);
    bool taken = apply(state);
    // The backup also holds the model, so this rebuilds the former machine if the failed attempt
    // had switched it.
    if (!taken) apply(loadBackup_);
    const auto& pixels = machine_->video.pixels;
    std::copy(pixels.begin(), pixels.end(), output_.begin());
    // Sound still queued belongs to the moment before the load; after a failed load it remains
    // valid and is kept.
    if (taken) audio_.clear();
    return taken;
}

// Passes on whatever ROMs the context finds; the constructor decides which are required and throws
// if one is missing.
std::unique_ptr<EmulatorCore> makeSpectrumCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                 const CoreContext& context) {
    auto rom48 = context.bios({SpectrumCore::rom48Name});
    auto rom128 = context.bios({SpectrumCore::rom128Name});
    return std::make_unique<SpectrumCore>(rom, name, std::move(rom48), std::move(rom128));
}

}  // namespace vantile::zx
