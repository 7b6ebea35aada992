/*
 * Turns a media file into a running machine and drives it frame by frame. The constructor sorts
 * the file into tapes or one program, gathers the ROMs, builds the board and powers it on. Before
 * each frame the core looks whether BASIC is waiting and, once it is, types the command that
 * starts the media. The start phase, frame count, console buttons and port swap live beside the
 * board and follow it in a saved state. A state being loaded goes through a second machine before
 * the running one sees it.
 */
#include "systems/commodore/c64/C64Core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/commodore/common/CoreSupport.hpp"
#include "systems/commodore/common/CoreText.hpp"
#include "systems/commodore/common/DiskImage.hpp"
#include "emukit/StateRollback.hpp"

namespace vantile::c64 {

namespace {

constexpr double tapeClock = 985248.0;
// Input ports 0 and 1 are joysticks; the port numbered `players` carries the console buttons.
constexpr int players = 2;

}  // namespace

C64Core::C64Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context)
    : CBMKeyboardCore(file, name) {
    std::vector<std::unique_ptr<cbm::Datassette>> tapes;
    // A zip is known by its first four bytes whatever its name, while the other kinds go by
    // extension. The size test comes first so a shorter file is not read past its end.
    if (file.size() >= 4 && file[0] == 0x50 && file[1] == 0x4B && file[2] == 0x03 && file[3] == 0x04) {
        auto kept = ROMLoader::keptZipContents(file, name, BuiltInSystem::c64, [](const std::string& member) {
            return cbm::endsWith(member, ".tap") || cbm::endsWith(member, ".prg") || cbm::endsWith(member, ".p00") ||
                   cbm::endsWith(member, ".t64");
        });
        auto& members = kept.files;
        std::vector<std::string> tapeNames;
        for (auto& [member, bytes] : members)
            if (cbm::endsWith(member, ".tap")) tapeNames.push_back(member);
        // Names that sideOrder ranks equal keep the map's order, so the same archive gives the
        // same tape order each time.
        std::stable_sort(tapeNames.begin(), tapeNames.end(), cbm::sideOrder);
        for (auto& member : tapeNames)
            if (auto tape = cbm::Datassette::make(members[member], tapeClock)) tapes.push_back(std::move(tape));
        // A tape that could not be read was skipped above, so programs are considered only when no
        // tape is left. The first program by name decides, and the loop ends there.
        if (tapes.empty()) {
            // The map is already in plain string order.
            for (auto& [member, bytes] : members) {
                if (cbm::endsWith(member, ".prg") || cbm::endsWith(member, ".p00") || cbm::endsWith(member, ".t64")) {
                    program_ = cbm::programFile(bytes, member);
                    break;
                }
            }
            if (!program_)
                throw EmulatorError::unsupportedROM(kept.label + " holds no " + displayName(BuiltInSystem::c64) +
                                                    " tape or program Vantile can read.");
        }
    } else if (ROMLoader::extension(name) == "tap") {
        auto tape = cbm::Datassette::make(file, tapeClock);
        if (!tape) throw EmulatorError::unsupportedROM(ROMLoader::notATapeText(name, BuiltInSystem::c64));
        tapes.push_back(std::move(tape));
    } else if (ROMLoader::extension(name) == "d64") {
        // A disk starts its first program, loaded at its own address.
        program_ = cbm::firstProgramOnDisk(file);
        if (!program_) throw EmulatorError::unsupportedROM(cbm::noProgramOnDiskText(name));
    } else {
        program_ = cbm::programFile(file, name);
        if (!program_) throw EmulatorError::unsupportedROM(name + " is not a C64 tape or program Vantile can read.");
    }
    // Settled before the tapes are moved into the machine below, which leaves this vector empty.
    kind_ = tapes.empty() ? Kind::program : Kind::tape;

    std::string tags = cbm::lower(name);
    bool ntsc = false;
    for (const char* tag : {"(usa)", "(japan)", "(ntsc)", "(canada)"})
        if (tags.find(tag) != std::string::npos) ntsc = true;

    auto basic = context.bios({"c64_basic.bin", "basic-901226-01.bin", "cbm/C64/basic-901226-01.bin",
                               "cbm/C64/basic", "901226-01.u3", "901226-01.bin", "basic.901226-01.bin"});
    auto kernal = context.bios({"c64_kernal.bin", "kernal-901227-03.bin", "cbm/C64/kernal-901227-03.bin",
                                "cbm/C64/kernal", "901227-03.u4", "901227-03.bin", "kernal.901227-03.bin"});
    auto chars = context.bios({"c64_chargen.bin", "chargen-901225-01.bin", "cbm/C64/chargen-901225-01.bin",
                               "cbm/C64/chargen", "901225-01.u5", "901225-01.bin", "characters.901225-01.bin"});
    // A ROM that is too short counts as missing; a longer one is accepted and cut to its first
    // 8192 or 4096 bytes.
    if (!basic || basic->size() < 8192 || !kernal || kernal->size() < 8192 || !chars || chars->size() < 4096)
        throw EmulatorError::missingBIOS(missingROMsText);
    basic->resize(8192);
    kernal->resize(8192);
    chars->resize(4096);

    machine_ = std::make_unique<C64>(ntsc ? MOS6569::Model::ntsc6567R8 : MOS6569::Model::pal6569, *basic, *kernal,
                                     *chars, std::move(tapes));
    auto& vic = machine_->vic;
    // For 312 lines of 63 cycles at 985248 Hz this gives about 50.12 frames a second.
    frameRate_ = vic.clock / (vic.linesPerFrame * vic.cyclesPerLine);
    // Eight pixels leave the chip per cycle. A 985248 Hz PAL clock gives about 0.936, a 1022727 Hz
    // NTSC clock 0.75.
    aspect_ = (ntsc ? 12272727.0 : 14750000.0) / (vic.clock * 8) * 0.5;
    reset();
}

// Also the constructor's last step, so a first start and a later reset run alike. The port swap is
// left as it was.
void C64Core::reset() {
    machine_->powerOn();
    if (auto* tape = machine_->activeTape()) tape->playing = true;
    start_ = Start::waiting;
    framesSincePower_ = 0;
    consoleWas_ = 0;
    audio_.clear();
}

bool C64Core::basicWaiting(const C64& m, int64_t framesSincePower) {
    // Zero page 0xCC is zero while the cursor blinks and 0xC6 counts the waiting keys. At least 31
    // frames must have run since power-on.
    if (framesSincePower < 31 || m.ram[0xCC] != 0 || m.ram[0xC6] != 0) return false;
    static constexpr uint8_t ready[] = {0x12, 0x05, 0x01, 0x04, 0x19, 0x2E};
    // 0x0288 holds the high byte of the screen's address: 4 puts the rows at 1024, 1064 and so on.
    // With 0xFF, row 7 would start at 65560, past the end of RAM, so each row is checked against
    // the size.
    size_t screen = static_cast<size_t>(m.ram[0x0288]) * 256;
    for (size_t row = 0; row < 12; ++row) {
        size_t at = screen + row * 40;
        if (at + sizeof ready <= m.ram.size() && std::memcmp(&m.ram[at], ready, sizeof ready) == 0) return true;
    }
    return false;
}

// The KERNAL's keyboard buffer holds ten keys. LOAD and RUN with their returns take nine, as does
// SYS with a five-digit address.
void C64Core::type(const std::string& text) { cbm::typeKeys(machine_->ram, 0x0277, 0xC6, text); }

void C64Core::startTick() {
    if (start_ == Start::typed || !basicWaiting(*machine_, framesSincePower_)) return;
    auto& ram = machine_->ram;
    if (kind_ == Kind::tape) {
        type("LOAD\rRUN\r");
    } else if (program_) {
        uint32_t address = program_->address;
        // With an end address the program is started by RUN once its line links are rebuilt.
        // Without one it is entered at its load address, 0xC000 as SYS49152.
        if (auto end = cbm::placeProgram(ram, *program_)) {
            // BASIC's lines stop at its ROM, a line's end is looked for up to the top of RAM.
            cbm::relinkBASIC(ram, address, std::min<uint32_t>(*end, 0xA000), std::min<uint32_t>(*end, 0xFFFF));
            type("RUN\r");
        } else {
            type("SYS" + std::to_string(address) + "\r");
        }
    }
    // The command is typed once; only a reset or a loaded state can bring the waiting phase back.
    start_ = Start::typed;
}

void C64Core::step() {
    // Typing comes before the frame, so the keys are in the buffer when the processor runs.
    startTick();
    machine_->runFrame();
    ++framesSincePower_;
    // After finding a file on tape the KERNAL pauses in this loop until a key or a timeout, and
    // the Commodore key cuts the pause short. The test is made once a frame, on where the
    // processor stands at its end.
    if (kind_ == Kind::tape && machine_->cpu.pc >= 0xE4E2 && machine_->cpu.pc <= 0xE4EB)
        machine_->keyboard.tap(cbm::CBMKey::commodore, 3);
}

void C64Core::runFrame() {
    auto began = clock();
    // The extra frames run undrawn, then one is drawn, so a call ends with one new picture however
    // many frames it ran.
    for (int64_t extra = 0; runAhead(machine_->activeTape(), extra, began); ++extra) {
        machine_->vic.drawing = false;
        step();
        drainSound(machine_->sid.audio, false);
    }
    machine_->vic.drawing = true;
    step();
    drainSound(machine_->sid.audio, true);
}

void C64Core::setInput(int port, uint32_t state) {
    if (port < 0 || port > players) return;
    auto& m = *machine_;
    if (port < players) {
        // Unswapped, port 0 drives joysticks[1] and port 1 drives joysticks[0]; the swap exchanges
        // them.
        int entry = (port == 0) != portsSwapped_ ? 1 : 0;
        m.joysticks[entry] = static_cast<uint8_t>(state & 0x1F);
        return;
    }
    cbm::pressConsole(m, cbm::newPresses(state, consoleWas_), portsSwapped_);
}

std::optional<std::vector<uint8_t>> C64Core::saveState() {
    return stateInNewBuffer(200000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

// The fields must keep the order in which read takes them back. The caller's vector is lent to the
// writer and handed back, so its storage can be used again.
bool C64Core::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("C64", 1);
    w.u32(crc_);
    machine_->save(w);
    w.i64(static_cast<int64_t>(start_));
    w.i64(framesSincePower_);
    w.u32(consoleWas_);
    w.boolean(portsSwapped_);
    into = std::move(w.data);
    return true;
}

bool C64Core::read(C64& machine, const std::vector<uint8_t>& state, CoreFields& fields) const {
    StateReader r(state);
    if (!r.header("C64", 1) || r.u32() != crc_ || r.failed()) return false;
    machine.load(r);
    if (r.failed()) return false;
    // The machine has already taken its part of the state here, so a bad field below returns false
    // with the machine changed.
    int64_t start = r.i64();
    fields.frames = r.i64();
    fields.console = r.u32();
    fields.swapped = r.boolean();
    // Checked before the cast, since Start has no other values.
    if (r.failed() || (start != 0 && start != 1)) return false;
    fields.start = static_cast<Start>(start);
    return true;
}

bool C64Core::apply(const std::vector<uint8_t>& state) {
    // The core's fields wait in a local copy until the whole state has been read.
    CoreFields f;
    if (!read(*machine_, state, f)) return false;
    start_ = f.start;
    framesSincePower_ = f.frames;
    consoleWas_ = f.console;
    portsSwapped_ = f.swapped;
    return true;
}

bool C64Core::loadState(const std::vector<uint8_t>& state) {
    // A state is read into the spare machine first, so one refused part way through never
    // reaches this machine. Reading back this machine's own state is no safe undo: a
    // hostile state accepted earlier can run on to one that no longer reads back (steps
    // left in the sound buffer whose sum grows past what a state may hold, say).
    if (!spare_) spare_ = machine_->twin();
    CoreFields unused;
    if (!read(*spare_, state, unused)) return false;
    const bool accepted = readStateOrRestoreInto(
        state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
        [this](const std::vector<uint8_t>& s) { return apply(s); });
    // Sound still queued belongs to the time before the load; a refused state leaves it alone.
    if (accepted) audio_.clear();
    return accepted;
}

std::optional<int64_t> C64Core::parseFrames(const char* text) { return cbm::parseFrames(text); }

std::unique_ptr<EmulatorCore> makeC64Core(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context) {
    auto core = std::make_unique<C64Core>(rom, name, context);
    // The one environment switch, read here so cores built directly (tests) never see it.
    core->fastForwardFrames = C64Core::parseFrames(std::getenv("CBM_FF_FRAMES"));
    return core;
}

}  // namespace vantile::c64
