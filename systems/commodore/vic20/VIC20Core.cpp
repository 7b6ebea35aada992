/*
 * Turns a tape, program or cartridge file into a running VIC-20 and starts it without the user
 * typing. The constructor picks the reader by file extension, chooses video standard and RAM from
 * the name and contents, finds the ROMs and builds the machine. After a reset, step() runs frames
 * until BASIC waits for input, then loads or starts the software once; cartridges skip this.
 * runFrame() can run undrawn frames before the shown one and swaps picture buffers with the chip.
 * Saved states hold the machine and the progress of the automatic start.
 */
#include "systems/commodore/vic20/VIC20Core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/commodore/common/CoreText.hpp"
#include "emukit/StateRollback.hpp"

namespace vantile::vic20 {

namespace {

constexpr double tapeClock = 985248.0;
// Also the number of the port on which setInput() takes the console buttons, just after the
// joystick's.
constexpr int players = 1;

// The extension only admits the file; the load address comes from cartridgePart().
bool isCartridgeExtension(const std::string& ext) {
    for (const char* e : {"crt", "bin", "a0", "20", "40", "60"})
        if (ext == e) return true;
    return false;
}

}  // namespace

// Splits a cartridge file into load address and bytes. Sizes two or three over a multiple of 4096,
// or above 8193, are tried as having a two-byte address in front: 8194 bytes starting 00 A0 give
// 8192 bytes at $A000. Plain 4 or 8 KiB files go to $A000, and others are refused.
std::optional<cbm::Program> VIC20Core::cartridgePart(std::span<const uint8_t> file) {
    size_t n = file.size();
    if (n > 8193 || n % 4096 == 2 || n % 4096 == 3) {
        if (n >= 2) {
            uint16_t address = static_cast<uint16_t>(file[0] | file[1] << 8);
            uint8_t high = address >> 8;
            // The address must be a multiple of $1000 from $2000 to $B000, leaving out
            // $8000-$9FFF, which holds the character ROM and I/O. This keeps ordinary data from
            // passing as an address.
            if ((address & 0x0FFF) == 0 && high >= 0x20 && high <= 0xBF && !(high >= 0x80 && high <= 0x9F))
                return cbm::Program{address, std::vector<uint8_t>(file.begin() + 2, file.end())};
        }
    }
    if (n == 4096 || n == 8192) return cbm::Program{0xA000, std::vector<uint8_t>(file.begin(), file.end())};
    return std::nullopt;
}

// Chooses the RAM by the first source that speaks: the switch, then a tag in the name, then the
// program's address range. A set switch decides alone, so an unknown value gives the bare machine
// and block 5 stays unfitted.
Expansion VIC20Core::expansionFor(const std::string& name, std::optional<std::pair<int64_t, int64_t>> startAndLength,
                                  bool programAtBlock5, const char* ramSwitch) {
    Expansion e;
    if (ramSwitch) {
        std::string v = cbm::lower(ramSwitch);
        if (v == "3k") e.ram3K = true;
        else if (v == "8k") e.blk1 = true;
        else if (v == "16k") e.blk1 = e.blk2 = true;
        else if (v == "24k") e.blk1 = e.blk2 = e.blk3 = true;
        return e;
    }
    std::string tags = cbm::lower(name);
    if (cbm::containsAny(tags, {"(3k)", "(+3k)"})) {
        e.ram3K = true;
    } else if (cbm::containsAny(tags, {"(8k)", "(+8k)"})) {
        e.blk1 = true;
    } else if (cbm::containsAny(tags, {"(16k)", "(+16k)"})) {
        e.blk1 = e.blk2 = true;
    } else if (cbm::containsAny(tags, {"(24k)", "(+24k)", "(32k)", "(35k)"})) {
        e.blk1 = e.blk2 = e.blk3 = true;
    } else if (startAndLength) {
        // The end is exclusive: 4095 bytes at $1001 end at $2000 and fit the built-in RAM, while
        // 4096 bytes reach $2001 and bring in blocks 1 to 3.
        auto [s, n] = *startAndLength;
        // $1200 is an expanded machine's BASIC start saved with the leading zero before it.
        if (s >= 0x0400 && s <= 0x0FFF) e.ram3K = true;
        else if (s == 0x1200 || s == 0x1201 || (s >= 0x2000 && s <= 0x7FFF) || (s < 0x2000 && s + n > 0x2000))
            e.blk1 = e.blk2 = e.blk3 = true;
    }
    e.blk5 = programAtBlock5;
    return e;
}

// NTSC tags are looked at first, so a name with both (USA) and (Europe) is NTSC. The tape's own
// fields count only when no tag matches, and without either the machine is PAL.
bool VIC20Core::ntscFromName(const std::string& name, const cbm::Datassette* tape) {
    std::string tags = cbm::lower(name);
    if (cbm::containsAny(tags, {"(usa)", "(japan)", "(canada)", "(ntsc)", "(us)", "(jp)"})) return true;
    if (cbm::containsAny(tags, {"(europe)", "(pal)", "(germany)", "(uk)", "(sweden)", "(france)", "(italy)", "(spain)",
                        "(netherlands)", "(finland)", "(denmark)", "(norway)", "(australia)"}))
        return false;
    return tape && tape->machine == 1 && (tape->videoStandard == 1 || tape->videoStandard == 2);
}

VIC20Core::VIC20Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context)
    : CBMKeyboardCore(file, name) {
    std::unique_ptr<cbm::Datassette> tape;
    std::vector<cbm::Program> parts;
    std::string ext = ROMLoader::extension(name);
    ROMLoader::refuseLargerThanItsKind(name, file.size(), BuiltInSystem::vic20);
    if (ext == "tap") {
        tape = cbm::Datassette::make(file, tapeClock);
        if (!tape) throw EmulatorError::unsupportedROM(ROMLoader::notATapeText(name, BuiltInSystem::vic20));
        kind_ = Kind::tape;
    } else if (ext == "prg" || ext == "p00") {
        program_ = cbm::programFile(file, ext == "p00" ? "game.p00" : "game.prg");
        if (!program_) throw EmulatorError::unsupportedROM(name + " is not a VIC-20 program.");
        kind_ = Kind::program;
    } else if (isCartridgeExtension(ext)) {
        auto part = cartridgePart(file);
        if (!part) throw EmulatorError::unsupportedROM(name + " is not a VIC-20 cartridge Vantile can read.");
        parts.push_back(std::move(*part));
        // An unreadable companion is passed over, whereas an unreadable main file throws.
        for (const auto& companion : context.companionDisks)
            if (auto p = cartridgePart(companion.data)) parts.push_back(std::move(*p));
        kind_ = Kind::cartridge;
    } else {
        throw EmulatorError::unsupportedROM(name + " is not a VIC-20 tape, program or cartridge.");
    }

    // Looks into the tape, so it has to come before the tape is moved into the machine.
    bool ntsc = ntscFromName(name, tape.get());
    auto basic = context.bios({"vic20_basic.bin", "basic-901486-01.bin", "cbm/VIC20/basic-901486-01.bin",
                               "cbm/VIC20/basic", "901486-01.ue11", "901486-01.bin"});
    const std::vector<std::string> palKernal = {"vic20_kernal_pal.bin", "kernal-901486-07.bin",
                                                "cbm/VIC20/kernal-901486-07.bin", "cbm/VIC20/kernal",
                                                "901486-07.ue12", "901486-07.bin"};
    const std::vector<std::string> ntscKernal = {"vic20_kernal_ntsc.bin", "kernal-901486-06.bin",
                                                 "cbm/VIC20/kernal-901486-06.bin", "901486-06.ue12", "901486-06.bin"};
    auto kernal = context.bios(ntsc ? ntscKernal : palKernal);
    // The other standard's KERNAL is better than none; the video chip still follows ntsc.
    if (!kernal) kernal = context.bios(ntsc ? palKernal : ntscKernal);
    auto chars = context.bios({"vic20_chargen.bin", "chargen-901460-03.bin", "cbm/VIC20/chargen-901460-03.bin",
                               "cbm/VIC20/chargen", "901460-03.ud7", "901460-03.bin"});
    // Images that are too short count as missing, and longer ones are cut below to the size of the
    // ROM.
    if (!basic || basic->size() < 8192 || !kernal || kernal->size() < 8192 || !chars || chars->size() < 4096)
        throw EmulatorError::missingBIOS(missingROMsText);
    basic->resize(8192);
    kernal->resize(8192);
    chars->resize(4096);

    std::optional<std::pair<int64_t, int64_t>> extent;
    if (program_) {
        extent = std::pair<int64_t, int64_t>{program_->address, static_cast<int64_t>(program_->bytes.size())};
    } else if (tape) {
        // A header whose end lies before its start counts as length 0, so only its start address
        // can ask for RAM.
        if (auto h = tape->firstHeader()) extent = std::pair<int64_t, int64_t>{h->start, std::max(h->end - h->start, 0)};
    }
    // A program in block 5 needs RAM there, or the processor could not see the bytes that load()
    // stores.
    bool atBlock5 = program_ && program_->address >= 0xA000 && program_->address <= 0xBFFF;
    Expansion expansion = expansionFor(name, extent, atBlock5, std::getenv("CBM_VIC20_RAM"));

    machine_ = std::make_unique<VIC20>(ntsc ? MOS656x::Model::ntsc6560 : MOS656x::Model::pal6561, *basic, *kernal,
                                       *chars, expansion, std::move(tape));
    // Cartridges go in before reset(), so they are in place when the processor starts.
    for (const auto& part : parts) machine_->placeCartridge(part.address, part.bytes);
    auto& vic = machine_->vic;
    // Clock cycles per second over cycles per frame give the frames per second.
    frameRate_ = vic.clock / (vic.linesPerFrame * vic.cyclesPerLine);
    aspect_ = (ntsc ? 12272727.0 : 14750000.0) / (vic.clock * 4) * 0.5;
    // Must match the chip's buffer in size, because runFrame() swaps the two.
    output_.assign(vic.pixels.size(), 0xFF000000);
    reset();
}

// A tape is put on play at once, which the KERNAL sees on the first adapter's port A; the motor
// stays under the KERNAL's control. Cartridges start by themselves, so their start is already
// done.
void VIC20Core::reset() {
    machine_->powerOn();
    if (machine_->tape) machine_->tape->playing = true;
    start_ = kind_ == Kind::cartridge ? Start::done : Start::waiting;
    framesSincePower_ = 0;
    consoleWas_ = 0;
    audio_.clear();
}

// Tells whether BASIC is ready for typed text: the cursor is blinking ($CC is 0), the keyboard
// buffer is empty ($C6 is 0) and the prompt opens one of the first 12 screen rows. $0288 holds the
// screen's page: with $1E there, row 3 starts at $1E00 + 66 = $1E42. The frame count keeps RAM
// from being trusted too early.
bool VIC20Core::basicWaiting(const VIC20& m, int64_t framesSincePower) {
    if (framesSincePower < 31 || m.ram[0xCC] != 0 || m.ram[0xC6] != 0) return false;
    static constexpr uint8_t ready[] = {0x12, 0x05, 0x01, 0x04, 0x19, 0x2E};
    size_t screen = static_cast<size_t>(m.ram[0x0288]) * 256;
    for (size_t row = 0; row < 12; ++row) {
        size_t at = screen + row * 22;
        if (at + sizeof ready <= m.ram.size() && std::memcmp(&m.ram[at], ready, sizeof ready) == 0) return true;
    }
    return false;
}

// The KERNAL's keyboard buffer at $0277 holds ten characters and $C6 counts them. The longest
// texts typed here, LOAD with RUN and a five-digit SYS, take nine with their returns.
void VIC20Core::type(const std::string& text) { cbm::typeKeys(machine_->ram, 0x0277, 0xC6, text); }

void VIC20Core::startTick() {
    if (start_ != Start::waiting || !basicWaiting(*machine_, framesSincePower_)) return;
    if (kind_ == Kind::tape) {
        type("LOAD\rRUN\r");
    } else if (kind_ == Kind::program && program_) {
        startProgram();
    }
    start_ = Start::typed;
}

// Puts the program at its own address and picks the way to start it. The pointer at $2B/$2C tells
// where BASIC begins on this machine, which depends on the RAM fitted, so an address equal to it
// means a BASIC program.
void VIC20Core::startProgram() {
    auto& m = *machine_;
    auto& ram = m.ram;
    uint32_t address = program_->address;
    m.load(program_->bytes, address);
    uint32_t basic = static_cast<uint32_t>(ram[0x2B] | ram[0x2C] << 8);
    // A program saved from one byte below BASIC's start begins with BASIC's leading zero:
    // it is a BASIC program all the same, and a SYS to its first byte would land on the zero.
    bool withZero = address + 1 == basic && !program_->bytes.empty() && program_->bytes[0] == 0;
    if (address != basic && !withZero) {
        if (address >= 0xA000 && address <= 0xBFFF) {
            // The KERNAL finds the program as an autostart cartridge.
            m.resetChips();
        } else {
            type("SYS" + std::to_string(address) + "\r");
        }
        return;
    }
    uint32_t end = address + static_cast<uint32_t>(program_->bytes.size());
    cbm::setBASICEnd(ram, end);
    // Up to the top of the largest RAM.
    uint32_t limit = std::min<uint32_t>(end, 0x8000);
    // Relinking begins at BASIC's start, not at the load address, since with a leading zero the
    // first line lies one byte further on.
    cbm::relinkBASIC(ram, basic, limit, limit);
    type("RUN\r");
}

void VIC20Core::step() {
    // Comes before the frame, so keys typed now are already in the buffer when the processor runs.
    startTick();
    machine_->runFrame();
    ++framesSincePower_;
}

void VIC20Core::runFrame() {
    auto began = clock();
    for (int64_t extra = 0; runAhead(machine_->tape.get(), extra, began); ++extra) {
        machine_->vic.setDrawing(false);
        step();
        // Sound is drained after each extra frame too, so it does not pile up for the shown one.
        drainSound(machine_->vic.audio, false);
    }
    machine_->vic.setDrawing(true);
    step();
    // Every shown pixel is drawn each frame, so the buffers can change places.
    auto& vic = machine_->vic;
    std::swap(output_, vic.pixels);
    // The chip's row pointer still aims into the buffer just given away, so it must be found again
    // before the next tick.
    vic.findRow();
    drainSound(vic.audio, true);
}

void VIC20Core::setInput(int port, uint32_t state) {
    auto& m = *machine_;
    if (port == 0) {
        // Five bits, which the machine merges with the joystick played on the keyboard.
        m.padJoystick = static_cast<uint8_t>(state & 31);
        return;
    }
    if (port != players) return;
    uint32_t pressed = cbm::newPresses(state, consoleWas_);
    if (auto* tape = m.tape.get()) tape->pressButtons(pressed);
}

std::optional<std::vector<uint8_t>> VIC20Core::saveState() {
    return stateInNewBuffer(100000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

// The field order is the one apply() reads, and a changed layout would need a new header number in
// both.
bool VIC20Core::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("VIC20", 1);
    w.u32(crc_);
    machine_->save(w);
    w.integer(static_cast<int64_t>(start_));
    w.integer(framesSincePower_);
    w.u32(consoleWas_);
    into = std::move(w.data);
    return true;
}

// Header and crc_ are checked before the machine is touched. The last fields are checked after the
// machine has loaded, so a false result can leave it changed; loadState() passes a backup for that
// case.
bool VIC20Core::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header("VIC20", 1) || r.u32() != crc_ || r.failed()) return false;
    machine_->load(r);
    if (r.failed()) return false;
    int64_t start = r.integer();
    int64_t frames = r.integer();
    uint32_t console = r.u32();
    // start_ is made by a cast from the number, so values outside 0 to 2 are turned away first.
    if (r.failed() || start < 0 || start > 2 || frames < 0) return false;
    start_ = static_cast<Start>(start);
    framesSincePower_ = frames;
    consoleWas_ = console;
    return true;
}

bool VIC20Core::loadState(const std::vector<uint8_t>& state) {
    const bool accepted = readStateOrRestoreInto(
        state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
        [this](const std::vector<uint8_t>& s) { return apply(s); });
    // The picture stays the last frame's: the chip's own buffer holds the frame before it
    // (the two change places every frame), and a state carries no picture.
    audio_.clear();
    return accepted;
}

// The constructor throws on an unreadable file or missing ROMs, so a returned core is never null.
std::unique_ptr<EmulatorCore> makeVIC20Core(const std::vector<uint8_t>& rom, const std::string& name,
                                            const CoreContext& context) {
    auto core = std::make_unique<VIC20Core>(rom, name, context);
    core->fastForwardFrames = parseFrames(std::getenv("CBM_FF_FRAMES"));
    return core;
}

}  // namespace vantile::vic20
