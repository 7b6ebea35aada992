/*
 * Builds a Plus/4 from a media file and ROM images, then runs it frame by frame for its host. The
 * constructor turns the file into tapes or one program, picks the video standard and creates the
 * machine the other methods act on. Each step first lets startTick look for the BASIC prompt and
 * type the start command, then runs a frame and answers the tape-found wait. runFrame may repeat
 * that step undrawn before the frame it shows. The typing progress is saved with the machine, so a
 * loaded state carries on from the same point.
 */
#include "systems/commodore/plus4/Plus4Core.hpp"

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

namespace vantile::plus4 {

namespace {

constexpr double tapeClock = 886724.0;
constexpr int players = 2;

// Cuts a longer image to its first 16 KiB; a shorter or absent one passes through unchanged.
std::optional<std::vector<uint8_t>> firstBank(std::optional<std::vector<uint8_t>> image) {
    if (image && image->size() > 16384) image->resize(16384);
    return image;
}

}  // namespace

// Name tags win over the tape header, and the NTSC tags are tested first, so a name with both
// "(USA)" and "(Europe)" gives NTSC. Without a tag or an NTSC tape the answer is PAL.
bool Plus4Core::ntscFromName(const std::string& name, const cbm::Datassette* firstTape) {
    std::string tags = cbm::lower(name);
    if (cbm::containsAny(tags, {"(usa)", "(ntsc)", "(canada)"})) return true;
    if (cbm::containsAny(tags, {"(europe)", "(pal)", "(uk)", "(germany)", "(hungary)"})) return false;
    return firstTape && firstTape->videoStandard == 1;
}

Plus4Core::Plus4Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context)
    : CBMKeyboardCore(file, name) {
    std::vector<std::unique_ptr<cbm::Datassette>> tapes;
    // The zip signature in the content decides here, not the file's extension.
    if (file.size() >= 4 && file[0] == 'P' && file[1] == 'K' && file[2] == 3 && file[3] == 4) {
        auto kept = ROMLoader::keptZipContents(file, name, BuiltInSystem::plus4, [](const std::string& member) {
            const std::string l = cbm::lower(member);
            return cbm::endsWith(l, ".tap") || cbm::endsWith(l, ".prg") || cbm::endsWith(l, ".p00") ||
                   cbm::endsWith(l, ".t64");
        });
        const auto& entries = kept.files;
        // Tapes that cannot be parsed are skipped here, while a bare .tap that fails is an error.
        // Programs in the zip are looked at only when no tape was usable.
        for (const auto& [entry, bytes] : entries)
            if (cbm::endsWith(cbm::lower(entry), ".tap"))
                if (auto t = cbm::Datassette::make(bytes, tapeClock)) tapes.push_back(std::move(t));
        if (tapes.empty()) {
            for (const auto& [entry, bytes] : entries) {
                std::string l = cbm::lower(entry);
                if (cbm::endsWith(l, ".prg") || cbm::endsWith(l, ".p00") || cbm::endsWith(l, ".t64")) {
                    program_ = cbm::programFile(bytes, entry);
                    break;
                }
            }
            if (!program_)
                throw EmulatorError::unsupportedROM(kept.label + " holds no " + displayName(BuiltInSystem::plus4) +
                                                    " tape or program Vantile can read.");
        }
    } else if (ROMLoader::extension(name) == "tap") {
        auto t = cbm::Datassette::make(file, tapeClock);
        if (!t) throw EmulatorError::unsupportedROM(ROMLoader::notATapeText(name, BuiltInSystem::plus4));
        tapes.push_back(std::move(t));
    } else if (ROMLoader::extension(name) == "d64") {
        // A disk starts its first program, loaded at its own address.
        program_ = cbm::firstProgramOnDisk(file);
        if (!program_) throw EmulatorError::unsupportedROM(cbm::noProgramOnDiskText(name));
    } else {
        program_ = cbm::programFile(file, name);
        if (!program_) throw EmulatorError::unsupportedROM(name + " is not a Plus/4 tape or program Vantile can read.");
    }
    kind_ = tapes.empty() ? Kind::program : Kind::tape;

    bool ntsc = ntscFromName(name, tapes.empty() ? nullptr : tapes.front().get());
    auto basic = context.bios({"plus4_basic.bin", "basic-318006-01.bin", "cbm/PLUS4/basic-318006-01.bin",
                               "cbm/PLUS4/basic", "318006-01.u23", "318006-01.bin", "318006-01"});
    if (!basic || basic->size() < 16384) throw EmulatorError::missingBIOS(missingROMsText);
    const std::vector<std::string> palKernal = {"plus4_kernal.bin", "kernal-318004-05.bin",
                                                "cbm/PLUS4/kernal-318004-05.bin", "cbm/PLUS4/kernal",
                                                "318004-05.u24", "318004-05.bin", "318004-05"};
    const std::vector<std::string> ntscKernal = {"plus4_kernal_ntsc.bin", "kernal-318005-05.bin",
                                                 "cbm/PLUS4/kernal-318005-05.bin", "cbm/PLUS4/kernal.005",
                                                 "318005-05.u24", "318005-05.bin", "318005-05"};
    auto kernal = context.bios(ntsc ? ntscKernal : palKernal);
    // The other standard's KERNAL stands in when the preferred one is not found; the machine model
    // still follows ntsc.
    if (!kernal) kernal = context.bios(ntsc ? palKernal : ntscKernal);
    if (!kernal || kernal->size() < 16384) throw EmulatorError::missingBIOS(missingROMsText);
    // Both sizes were checked above, so these calls can only shorten an image, never pad it.
    basic->resize(16384);
    kernal->resize(16384);
    auto functionLow = firstBank(context.bios({"plus4_3plus1_low.bin", "3plus1-317053-01.bin",
                                               "cbm/PLUS4/3plus1-317053-01.bin", "cbm/PLUS4/3plus1lo",
                                               "317053-01.u25", "317053-01.bin", "317053-01"}));
    auto functionHigh = firstBank(context.bios({"plus4_3plus1_high.bin", "3plus1-317054-01.bin",
                                                "cbm/PLUS4/3plus1-317054-01.bin", "cbm/PLUS4/3plus1hi",
                                                "317054-01.u26", "317054-01.bin", "317054-01"}));

    // The tapes are moved away here, which is why kind_ and ntsc are settled earlier.
    machine_ = std::make_unique<Plus4>(ntsc ? MOS7360::Model::ntsc : MOS7360::Model::pal, *basic, *kernal, functionLow,
                                       functionHigh, std::move(tapes));
    auto& ted = machine_->ted;
    frameRate_ = ted.clock / (ted.linesPerFrame * MOS7360::ticksPerLine);
    aspect_ = (ntsc ? 12272727.0 : 14750000.0) / (ted.clock * 4) * 0.5;
    // Must be as large as the chip's buffer, because runFrame swaps the two. Opaque black gives
    // the host a valid picture before the first frame.
    output_.assign(ted.pixels.size(), 0xFF000000);
    reset();
}

// Going back to Start::waiting makes startTick type the start command again after each reset. The
// joystick swap is left as it was.
void Plus4Core::reset() {
    machine_->powerOn();
    if (auto* t = machine_->activeTape()) t->playing = true;
    start_ = Start::waiting;
    framesSincePower_ = 0;
    consoleWas_ = 0;
    audio_.clear();
}

void Plus4Core::type(const std::string& text) { cbm::typeKeys(machine_->ram, 0x0527, 0xEF, text); }

void Plus4Core::startTick() {
    auto& m = *machine_;
    auto& ram = m.ram;
    // Types once per power-on, after at least 31 frames, and only while the keyboard buffer's
    // count at 0xEF is zero, so waiting keys are not overwritten.
    if (start_ != Start::waiting || framesSincePower_ < 31 || ram[0xEF] != 0) return;
    // READY. in screen codes, looked for at the left edge of the top 12 rows of 40 cells; the last
    // row tried starts at 0x0C00 + 11 * 40 = 0x0DB8.
    static constexpr uint8_t ready[] = {0x12, 0x05, 0x01, 0x04, 0x19, 0x2E};
    bool shown = false;
    for (size_t row = 0; row < 12 && !shown; ++row)
        shown = std::memcmp(&ram[0x0C00 + row * 40], ready, sizeof ready) == 0;
    if (!shown) return;
    if (kind_ == Kind::tape) {
        // Nine characters with both returns, which fits the ten the buffer takes.
        type("LOAD\rRUN\r");
    } else if (program_) {
        uint32_t address = program_->address;
        if (auto end = cbm::placeProgram(ram, *program_)) {
            // Up to the I/O area.
            uint32_t limit = std::min<uint32_t>(*end, 0xFD00);
            cbm::relinkBASIC(ram, address, limit, limit);
            type("RUN\r");
        } else {
            // Without an end address the program is started by its load address: 0x2000 gives
            // "SYS8192". Five digits at most keep this to nine characters.
            type("SYS" + std::to_string(address) + "\r");
        }
    }
    start_ = Start::typed;
}

// True when the CPU is in the wait loop itself, or in the routine at 0xE2EA to 0xE2F7 called from
// that loop. The same routine called from elsewhere does not count.
bool Plus4Core::inFoundWait(const Plus4& m) {
    uint16_t pc = m.cpu.pc;
    if (pc >= 0xEA01 && pc <= 0xEA15) return true;
    if (pc < 0xE2EA || pc > 0xE2F7) return false;
    uint8_t s = m.cpu.s;
    // JSR pushes the address of its own last byte, low byte nearest the stack pointer, so 0xEA03
    // means a call at 0xEA01 and 0xEA06 one at 0xEA04. The casts wrap within page 1 as the CPU
    // does: with s at 0xFF the bytes come from 0x100 and 0x101.
    uint16_t back = static_cast<uint16_t>(m.ram[0x100 + static_cast<uint8_t>(s + 1)] |
                                          m.ram[0x100 + static_cast<uint8_t>(s + 2)] << 8);
    return back == 0xEA03 || back == 0xEA06;
}

// Typing comes before the frame so the machine can see the keys in it. The wait is tested at the
// frame's end, from where the CPU stopped.
void Plus4Core::step() {
    startTick();
    machine_->runFrame();
    ++framesSincePower_;
    if (kind_ == Kind::tape && inFoundWait(*machine_)) machine_->keyboard.tap(cbm::CBMKey::commodore, 3);
}

void Plus4Core::runFrame() {
    auto began = clock();
    // Extra frames run whole steps, so the start typing and the Commodore key work in them too;
    // only drawing is off.
    for (int64_t extra = 0; runAhead(machine_->activeTape(), extra, began); ++extra) {
        machine_->ted.drawing = false;
        step();
        drainSound(machine_->ted.audio, false);
    }
    machine_->ted.drawing = true;
    step();
    // Every shown pixel is drawn each frame, so the buffers can change places.
    auto& ted = machine_->ted;
    std::swap(output_, ted.pixels);
    // Has to follow the swap: a row located earlier would lie in the buffer now being shown.
    ted.findRow();
    drainSound(ted.audio, true);
}

void Plus4Core::setInput(int port, uint32_t state) {
    auto& m = *machine_;
    if (port < players) {
        // Port 0 drives joystick 1 and port 1 joystick 0; a swap flips the lowest bit, so port 0
        // then drives joystick 0.
        int index = (port == 0 ? 1 : 0) ^ (portsSwapped_ ? 1 : 0);
        m.joysticks[static_cast<size_t>(index)] = static_cast<uint8_t>(state & 31);
        return;
    }
    // The port after the joysticks carries the console buttons; higher ones are ignored.
    if (port != players) return;
    cbm::pressConsole(m, cbm::newPresses(state, consoleWas_), portsSwapped_);
}

std::optional<std::vector<uint8_t>> Plus4Core::saveState() {
    return stateInNewBuffer(200000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

// The field order must match apply. The caller's buffer is moved into the writer and back, so its
// storage can be reused.
bool Plus4Core::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("PLUS4", 1);
    w.u32(crc_);
    machine_->save(w);
    w.integer(static_cast<int64_t>(start_));
    w.integer(framesSincePower_);
    w.u32(consoleWas_);
    w.boolean(portsSwapped_);
    into = std::move(w.data);
    return true;
}

// The machine is overwritten before the last fields are checked, so a false result can leave it
// changed; loadState relies on its backup for that. The core's own fields go through locals and
// are set only once all have passed.
bool Plus4Core::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header("PLUS4", 1) || r.u32() != crc_ || r.failed()) return false;
    machine_->load(r);
    if (r.failed()) return false;
    int64_t start = r.integer();
    int64_t frames = r.integer();
    uint32_t console = r.u32();
    bool swapped = r.boolean();
    // The range test keeps the cast below within the two Start values.
    if (r.failed() || start < 0 || start > 1 || frames < 0) return false;
    start_ = static_cast<Start>(start);
    framesSincePower_ = frames;
    consoleWas_ = console;
    portsSwapped_ = swapped;
    return true;
}

// Saves the present state to loadBackup_ so a refused state can be undone. Queued sound is dropped
// whether or not the state was accepted.
bool Plus4Core::loadState(const std::vector<uint8_t>& state) {
    const bool accepted = readStateOrRestoreInto(
        state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
        [this](const std::vector<uint8_t>& s) { return apply(s); });
    // The picture stays the last frame's: the chip's own buffer holds the frame before it
    // (the two change places every frame), and a state carries no picture.
    audio_.clear();
    return accepted;
}

std::unique_ptr<EmulatorCore> makePlus4Core(const std::vector<uint8_t>& rom, const std::string& name,
                                            const CoreContext& context) {
    auto core = std::make_unique<Plus4Core>(rom, name, context);
    // CBM_FF_FRAMES in the environment sets the fast-forward frame count; getenv gives null when
    // it is unset.
    core->fastForwardFrames = cbm::parseFrames(std::getenv("CBM_FF_FRAMES"));
    return core;
}

}  // namespace vantile::plus4
