/*
 * Builds a Color Computer or Dragon 32 from a tape, cartridge or disk file plus its firmware, then
 * runs it a host frame at a time. The constructor judges the file, gathers the ROMs and hands
 * everything to the machine. Each machine frame then goes through one step that types pending
 * commands, copies host input in, runs the machine and updates the activity counters. Those
 * counters decide whether the next host frame runs extra machine frames while a tape or disk is
 * busy. Automatic start reads BASIC's prompt out of RAM and types load and run commands through
 * the emulated keyboard. Save states cover the machine, the keyboard and the progress of that
 * start, and a load that fails is rolled back.
 */
#include "systems/coco/CoCoCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/coco/CoCoDiagnostics.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace vantile::coco {

namespace {

// A steady clock, so a change of the host's time of day cannot stretch or cut short the
// fast-forward budget in runFrame.
int64_t nanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed: tolower is undefined for a negative char, which a
    // non-ASCII byte of a file name can be.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The order is the preference: find tries the candidates from first to last, so among the zipped
// sets an earlier entry wins over a later one.
const std::vector<CoCoROMs::Candidate> kColorBASIC = {
    {"bas12.rom", 0x54368805}, {"bas13.rom", 0xD8F4D15E}, {"bas11.rom", 0x6270955A}, {"bas10.rom", 0x00B50AAA}};
const std::vector<CoCoROMs::Candidate> kExtendedBASIC = {{"extbas11.rom", 0xA82A6254}, {"extbas10.rom", 0x6111A086}};
const std::vector<std::string> kCoCoZips = {"coco2.zip", "coco.zip", "coco2b.zip"};

}  // namespace

// Looks for a ROM in falling order of certainty: a loose file whose name and checksum both match,
// then any loose or zipped image with a wanted checksum whatever its name, then a loose file that
// has the right name and a plausible size but an unknown checksum. A match in the first pass
// returns at once, so a loose bas13.rom that matches is taken before any zip is opened.
std::optional<std::vector<uint8_t>> CoCoROMs::find(const std::vector<Candidate>& candidates,
                                                   const std::vector<std::string>& zips, const CoreContext& context) {
    std::map<uint32_t, std::vector<uint8_t>> byCRC;
    for (const auto& c : candidates) {
        if (auto data = context.bios({c.name})) {
            uint32_t crc = Checksums::crc32(*data);
            // Kept even when the checksum is not this candidate's: a file named bas12.rom that
            // holds the bas13.rom image is still found by the checksum search below.
            byCRC[crc] = *data;
            if (crc == c.crc) return data;
        }
    }
    for (const auto& zip : zips) {
        auto data = context.bios({zip});
        if (!data) continue;
        try {
            for (auto& [name, bytes] : ROMLoader::zipContents(*data)) byCRC[Checksums::crc32(bytes)] = bytes;
        } catch (...) {
            continue;  // a damaged zip is skipped
        }
    }
    if (candidates.empty()) return std::nullopt;
    for (const auto& c : candidates)
        if (auto it = byCRC.find(c.crc); it != byCRC.end()) return it->second;
    // The last resort accepts an image of 8 or 16 KiB by name alone, so a patched or unlisted ROM
    // still works. Zipped images get no such allowance.
    for (const auto& c : candidates)
        if (auto data = context.bios({c.name}); data && (data->size() == 8192 || data->size() == 16384)) return data;
    return std::nullopt;
}

// True when the file opens with one or more 0x55 bytes followed directly by 0x3C, all within its
// first 512 bytes. 55 55 3C passes; a lone 3C, an empty file and an unbroken run of 55 do not. A
// tape whose bits are not byte-aligned fails here and depends on its .cas extension.
bool CoCoCore::looksLikeTape(const std::vector<uint8_t>& data) {
    const size_t n = std::min<size_t>(data.size(), 512);
    for (size_t i = 0; i < n; ++i) {
        if (data[i] == 0x3C) return i > 0;
        if (data[i] != 0x55) return false;
    }
    return false;
}

// Gives a cartridge image of exactly 32 KiB. An 8 KiB file appears four times; a 12 KiB file lands
// at 0, 12288 and 24576, the last copy cut to 8 KiB; of a file larger than the region the first 32
// KiB are kept. The early return for empty data matters, since the loop would never advance with a
// step of zero.
std::vector<uint8_t> CoCoCore::cartridgeRegion(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> region(32768, 0xFF);
    if (data.empty()) return region;
    // The file repeated to fill the region, a copy of it at a time.
    for (size_t i = 0; i < region.size(); i += data.size())
        std::memcpy(region.data() + i, data.data(), std::min(data.size(), region.size() - i));
    return region;
}

// The picture is kept for the next core built (emukit/SpareBuffers.hpp): a fresh one is a
// new mapping whose every page faults in under the sanitizers.
CoCoCore::~CoCoCore() { SpareBuffers<uint32_t>::shared().give(std::move(output_)); }

// An opaque black picture of 372 by 300 pixels, the starting content of output_ before the video
// chip draws over it.
const std::vector<uint32_t>& CoCoCore::blackOutput() {
    static const std::vector<uint32_t> black(372 * 300, 0xFF000000u);
    return black;
}

// Throws when the file cannot be used or needed firmware is absent, so a core that exists has a
// complete machine. The machine takes ownership of the ROMs, tape and disks by move, and powerOn
// comes last because it works on that machine.
CoCoCore::CoCoCore(BuiltInSystem system, const std::vector<uint8_t>& file, const std::string& name,
                   const CoreContext& context)
    : system_(system), keyboard_(system == BuiltInSystem::dragon32) {
    crc_ = Checksums::crc32(file);
    // The last dot splits the name: "game.v2.CAS" gives the title "game.v2" and the extension
    // "cas". A name without a dot is all title and has an empty extension.
    const auto dot = name.find_last_of('.');
    title_ = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : lower(name.substr(dot + 1));
    const bool dragon = system == BuiltInSystem::dragon32;
    ROMLoader::refuseLargerThanItsKind(name, file.size(), system);

    static const char* const diskExtensions[] = {"dsk", "jvc", "dmk", "os9"};
    const bool diskExt = std::find(std::begin(diskExtensions), std::end(diskExtensions), ext) != std::end(diskExtensions);
    // The extension decides first. The contents are looked at when it is none of the known ones,
    // so a .bin or .rom that happens to begin like a tape stays a cartridge, and anything left
    // unrecognised is tried as a cartridge too.
    if (ext == "cas" || (ext != "ccc" && ext != "rom" && ext != "bin" && !diskExt && looksLikeTape(file)))
        kind_ = Kind::tape;
    else if (diskExt)
        kind_ = Kind::disk;
    else
        kind_ = Kind::cartridge;

    std::optional<CoCoCassette> cassette;
    std::optional<std::vector<uint8_t>> cartridge, diskROM;
    std::vector<FloppyImage> disks;
    switch (kind_) {
    case Kind::tape:
        cassette = CoCoCassette::fromCAS(file);
        if (!cassette)
            throw EmulatorError::unsupportedROM(name + " is not a tape Vantile's " + displayName(system) + " can read.");
        // A tape without a block BASIC could find still plays: CLOAD waits on it as it
        // would on a real tape of noise, and a program of the user's may read it raw.
        break;
    case Kind::cartridge:
        if (file.empty() || file.size() > 1048576)
            throw EmulatorError::unsupportedROM(name + " is not a cartridge Vantile's " + displayName(system) +
                                                " can read.");
        // Any size fits: a short image repeats through the 32 KiB region, as a small ROM
        // chip whose upper address lines are not wired shows itself again and again.
        cartridge = cartridgeRegion(file);
        break;
    case Kind::disk: {
        if (dragon)
            throw EmulatorError::unsupportedROM(name + " is a disk; Vantile's Dragon 32 has no disk drive (DragonDOS) yet.");
        // This must come before loadJVC, so that a file 16 bytes over a multiple of 256 gets the
        // message about its own format instead of the general one.
        if (file.size() % 256 == 16)
            throw EmulatorError::unsupportedROM(name + " is a DMK disk image (a copy-protected disk's own track layout), "
                                                       "which Vantile's Color Computer cannot read yet.");
        auto image = FloppyImage::loadJVC(file, 42, 2);
        if (!image)
            throw EmulatorError::unsupportedROM(name + " is not a disk image Vantile's " + displayName(system) +
                                                " can read (a JVC image of whole tracks).");
        diskCommand_ = startCommand(file, title_);
        disks.push_back(std::move(*image));
        break;
    }
    }

    // The firmware is asked for once the file is judged.
    std::vector<uint8_t> rom(16384, 0);
    if (dragon) {
        auto whole = CoCoROMs::find({{"d32.rom", 0xE3879310}}, {"dragon32.zip"}, context);
        // A d32.rom shorter than 16 KiB is not enough by itself, so the two 8 KiB halves are tried
        // before giving up.
        if (whole && whole->size() >= 16384) {
            std::copy(whole->begin(), whole->begin() + 16384, rom.begin());
        } else {
            auto low = CoCoROMs::find({{"dragon_data_ltd_1-0.ic18", 0xE192B3EB}}, {"dragon32.zip"}, context);
            auto high = CoCoROMs::find({{"dragon_data_ltd_1-1.ic17", 0x0E1D7BF0}}, {"dragon32.zip"}, context);
            if (!low || !high || low->size() < 8192 || high->size() < 8192)
                throw EmulatorError::missingBIOS(
                    "The Dragon 32 needs its BASIC, d32.rom (16 KB) or the set dragon32.zip, in the BIOS folder "
                    "(Settings ▸ BIOS).");
            std::copy(low->begin(), low->begin() + 8192, rom.begin());
            std::copy(high->begin(), high->begin() + 8192, rom.begin() + 8192);
        }
    } else {
        auto basic = CoCoROMs::find(kColorBASIC, kCoCoZips, context);
        if (!basic || basic->size() < 8192)
            throw EmulatorError::missingBIOS(
                "The Color Computer needs its BASIC: Color BASIC (bas12.rom) and Extended Color BASIC "
                "(extbas11.rom), on their own or in the set coco2.zip, in the BIOS folder (Settings ▸ BIOS).");
        // Color BASIC fills the upper 8 KiB of the 16 KiB image and Extended BASIC the lower.
        // Without the extended ROM the lower half stays zero and the machine is still built; the
        // flag then keeps loadFile from typing PCLEAR, a command Color BASIC alone does not know.
        std::copy(basic->begin(), basic->begin() + 8192, rom.begin() + 8192);
        if (auto extended = CoCoROMs::find(kExtendedBASIC, kCoCoZips, context))
            std::copy(extended->begin(), extended->begin() + std::min<size_t>(extended->size(), 8192), rom.begin());
        else
            hasExtendedBASIC_ = false;
    }

    if (kind_ == Kind::disk) {
        auto firmware = CoCoROMs::find({{"disk11.rom", 0x0B9C5415}, {"disk10.rom", 0xB4F9968E}},
                                       {"coco_fdc.zip", "coco_fdc_v11.zip"}, context);
        if (!firmware || firmware->size() < 8192)
            throw EmulatorError::missingBIOS(
                "Color Computer disks need Disk Extended Color BASIC: disk11.rom, on its own or in the set "
                "coco_fdc.zip, in the BIOS folder (Settings ▸ BIOS).");
        diskROM = std::vector<uint8_t>(firmware->begin(), firmware->begin() + 8192);
    }

    machine_ = std::make_unique<CoCoMachine>(dragon ? CoCoMachine::Model::dragon32 : CoCoMachine::Model::coco2,
                                             std::move(rom), std::move(cartridge), std::move(cassette),
                                             std::move(diskROM), std::move(disks));
    // screenFrame is a duration in attoseconds: a value of 2e16 would give 50 frames a second.
    frameRate_ = 1e18 / static_cast<double>(machine_->screenFrame);
    pixelAspectRatio_ = (dragon ? 7375000.0 : 6136363.5) / (2.0 * machine_->vdgHz);
    ffFrames_ = diag().ffFrames;
    powerOn();
}

// Restarts the machine, rewinds the tape and forgets all progress of the automatic start, so the
// program loads again. userTook_ is cleared as well, or a key pressed in the previous run would
// suppress the start of this one.
void CoCoCore::powerOn() {
    machine_->powerOn();
    if (auto& tape = machine_->cassette) {
        tape->position = 0;
        tape->stopped = false;
        tape->pad.reset();
    }
    start_ = kind_ == Kind::cartridge ? Start::done : Start::waiting;
    framesSincePower_ = 0;
    consoleWas_ = 0;
    followUps_ = 0;
    promptFrames_ = 0;
    framesSinceTapeRead_ = 0;
    ranFile_ = -1;
    userTook_ = false;
    // Taken from the machine's own counter after it has been powered on, so the first step does
    // not mistake old reads for new activity.
    tapeReadsSeen_ = machine_->tapeReads;
    motorWasOn_ = false;
    keyboard_.held.clear();
    keyboard_.shiftHeld = false;
    keyboard_.recompute();
    audio_.clear();
}

// Tells whether the machine is likely waiting on its disk or tape. A disk counts while the motor
// bit of its control register is set and the controller was busy within the last 30 frames; a tape
// counts within 30 frames of its last read or motor start. With a disk controller present the tape
// is not considered.
bool CoCoCore::fastForwarding() const {
    if (const auto& fdc = machine_->fdc) return (fdc->dskreg & 0x08) && framesSinceDiskBusy_ < 30;
    const auto& tape = machine_->cassette;
    if (!tape || tape->stopped) return false;
    // A motor that is off does not end the fast run while blocks remain ahead, because BASIC stops
    // the tape between blocks. Once the last block has passed, a motor that is off means the load
    // is over.
    if (!tape->motorOn && (tape->blockSpans.empty() || tape->position >= tape->blockSpans.back().second)) return false;
    return framesSinceTapeRead_ < 30;
}

// Produces one host frame: any number of hidden machine frames while loading, then one that is
// drawn and heard.
void CoCoCore::runFrame() {
    const int64_t began = nanosecondsNow();
    lastExtraFrames_ = 0;
    while (fastForwarding()) {
        // Without a fixed count, hidden frames stop at 400 or after about 14 ms of real time. With
        // ffFrames_ set the clock plays no part, so the count does not depend on the host's speed.
        // The test comes before each step, so the last step may run past the limit.
        if (ffFrames_ ? lastExtraFrames_ >= *ffFrames_ : (lastExtraFrames_ >= 400 || nanosecondsNow() - began > 13'999'999))
            break;
        step();
        ++lastExtraFrames_;
        // The sound of hidden frames is read and dropped. Left in the buffer, it would be played
        // along with the visible frame's.
        while (machine_->audio.read(scratch_.data(), static_cast<int64_t>(scratch_.size())) > 0) {
        }
    }
    step();
    if (output_.empty()) SpareBuffers<uint32_t>::copy(output_, blackOutput());
    machine_->vdg.draw(output_.data());
    collectAudio();
    ++hostFrames_;
    if (diag().screen && *diag().screen == hostFrames_) {
        for (const auto& line : screenDump()) std::printf("SCREEN %s\n", line.c_str());
        const auto& tape = machine_->cassette;
        static const char* names[] = {"waiting", "loadingBASIC", "done", "loadingMachineCode"};
        std::printf("TAPE motor %s stopped %s start %s frames %lld\n", tape && tape->motorOn ? "true" : "false",
                    tape && tape->stopped ? "true" : "false", names[static_cast<int>(start_)],
                    static_cast<long long>(framesSincePower_));
    }
}

// Advances the machine by one frame. Typing and the automatic start come before applyInput, which
// copies the keyboard's rows to the machine, so what they queue is there before the frame runs.
// The keyboard's tick follows the frame, after the program has had a chance to read the keys.
void CoCoCore::step() {
    if (diag().type && diag().type->first == framesSincePower_) keyboard_.type(diag().type->second);
    startTick();
    applyInput();
    machine_->runFrame();
    keyboard_.tick();
    ++framesSincePower_;
    const int64_t reads = machine_->tapeReads;
    const auto& tape = machine_->cassette;
    const bool motor = tape && tape->motorOn;
    // A motor switching on counts as activity even before the first read, so fast-forward begins
    // with the leader rather than with the first data.
    if (reads != tapeReadsSeen_ || (motor && !motorWasOn_)) framesSinceTapeRead_ = 0;
    else ++framesSinceTapeRead_;
    tapeReadsSeen_ = reads;
    motorWasOn_ = motor;
    // Bit 0 of the controller's status is its busy flag; each idle frame adds one and a busy one
    // starts the count again.
    if (const auto& fdc = machine_->fdc) framesSinceDiskBusy_ = (fdc->wd.status & 1) ? 0 : framesSinceDiskBusy_ + 1;
    if (diag().ramDump && *diag().ramDump == framesSincePower_) {
        std::printf("RAM ");
        for (int i = 0; i < 512; ++i) std::printf("%02x", machine_->ram[static_cast<size_t>(i)]);
        std::printf("\n");
    }
}

void CoCoCore::collectAudio() {
    drainMono(machine_->audio, scratch_, audio_);
}

// ---- Automatic start ----

bool CoCoCore::basicIsWaiting() const {
    // Recognises BASIC's prompt from memory alone: the cursor at the start of a line and "OK"
    // followed by a blank on the line above. Keys still being typed, a running tape motor or the
    // first 30 frames after power on rule it out, since the text may then be stale or about to
    // change.
    const auto& m = *machine_;
    if (framesSincePower_ <= 30 || !keyboard_.typing.empty()) return false;
    if (m.cassette && m.cassette->motorOn) return false;
    if (!m.showsTextScreen()) return false;
    // The cursor's address, high byte first. 1056 is the start of the second text line, so the
    // line above it is on the screen, and a high byte of at most 5 keeps it below 0x600, the
    // screen's end. With the cursor at 1120, "OK" is looked for at 1088.
    const int c = m.ram[0x88] * 256 + m.ram[0x89];
    if (m.ram[0x88] > 5 || c < 1056 || c % 32 != 0) return false;
    return m.ram[static_cast<size_t>(c - 32)] == 0x4F && m.ram[static_cast<size_t>(c - 31)] == 0x4B &&
           m.ram[static_cast<size_t>(c - 30)] == 0x60;
}

// Turns the 512 bytes at 0x400 into sixteen lines of ASCII, with graphic blocks as spaces. The
// screen codes are not ASCII: 0x4F and its inverse 0x0F both become "O", 0x70 becomes "0" and 0x60
// a space.
std::array<std::string, 16> CoCoCore::screenLines() const {
    std::array<std::string, 16> lines;
    for (int l = 0; l < 16; ++l)
        for (int i = 0; i < 32; ++i) {
            const uint8_t b = machine_->ram[static_cast<size_t>(0x400 + l * 32 + i)];
            lines[static_cast<size_t>(l)] += b >= 0x80 ? ' ' : static_cast<char>((b & 0x20) ? (b & 0x3F) : (b | 0x40));
        }
    return lines;
}

// The COCO_SCREEN dump: the text as the prompt test reads it, with the semigraphic bytes
// shown as "#" when any of their four blocks is lit, else ".".
std::array<std::string, 16> CoCoCore::screenDump() const {
    auto lines = screenLines();
    for (int l = 0; l < 16; ++l)
        for (int i = 0; i < 32; ++i) {
            const uint8_t b = machine_->ram[static_cast<size_t>(0x400 + l * 32 + i)];
            if (b >= 0x80) lines[static_cast<size_t>(l)][static_cast<size_t>(i)] = (b & 0x0F) ? '#' : '.';
        }
    return lines;
}

// Finds the command a program asks the user to type, such as TYPE "RUN". Lines are searched from
// the bottom up, so the newest request wins over older text still on the screen, and a line with
// TYPE but no known command is passed over.
std::optional<std::string> CoCoCore::commandAsked() const {
    const auto lines = screenLines();
    for (int l = 15; l >= 0; --l) {
        const std::string& line = lines[static_cast<size_t>(l)];
        const auto at = line.find("TYPE");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 4);
        const auto trim = [](char c) { return c == ' ' || c == '\'' || c == '"'; };
        while (!rest.empty() && trim(rest.front())) rest.erase(rest.begin());
        while (!rest.empty() && trim(rest.back())) rest.pop_back();
        // CLOADM must be tested before CLOAD, which is a prefix of it and would match first.
        for (const char* word : {"CLOADM", "CLOAD", "RUN", "EXEC"})
            if (rest.rfind(word, 0) == 0) return std::string(word);
    }
    return std::nullopt;
}

// The first file whose name block begins beyond the tape's position. Files are listed in tape
// order, so the first match is the nearest; at position 0 all of them are unread, as the tape
// opens with silence.
std::optional<size_t> CoCoCore::nextUnreadFile() const {
    const auto& tape = machine_->cassette;
    if (!tape) return std::nullopt;
    for (size_t i = 0; i < tape->files.size(); ++i)
        if (tape->files[i].start > tape->position) return i;
    return std::nullopt;
}

std::optional<size_t> CoCoCore::lastReadFile() const {
    const auto& tape = machine_->cassette;
    if (!tape) return std::nullopt;
    // The loop runs on to the end, so the last file begun before the current position is kept. It
    // may have been read in part only.
    std::optional<size_t> last;
    for (size_t i = 0; i < tape->files.size(); ++i)
        if (tape->files[i].start < tape->position) last = i;
    return last;
}

void CoCoCore::typeCommand(const std::string& text) {
    if (diag().logStart) {
        std::string shown;
        for (char c : text) shown += c == '\r' ? std::string("\\r") : std::string(1, c);
        std::printf("TYPED %lld %s\n", static_cast<long long>(framesSincePower_), shown.c_str());
    }
    keyboard_.type(text);
}

// Types the load command for a file and sets what startTick does when the prompt returns. A null
// file stands for a tape on which no name block was found, and is loaded as BASIC of size 0.
void CoCoCore::loadFile(const CoCoCassette::File* file) {
    if (file && file->type != 0) {
        // EXEC comes as a line of its own once the load has ended (startTick): keys typed
        // while the tape loads are never read, and one line holding both is not needed.
        typeCommand("CLOADM\r");
        // A file with a load address but an exec address of 0 gets no EXEC; the follow-ups carry
        // on from there. If both are 0, EXEC is still typed.
        start_ = file->exec == 0 && file->load != 0 ? Start::done : Start::loadingMachineCode;
        return;
    }
    const int64_t size = file ? file->size : 0;
    const auto& ram = machine_->ram;
    // The room between two big-endian pointers in BASIC's work area. A 20000-byte program needs at
    // least 20512 free bytes, else PCLEAR1 is typed first to give graphics pages back to BASIC.
    const int64_t freeBytes = (ram[0x21] * 256 + ram[0x22]) - (ram[0x19] * 256 + ram[0x1A]);
    typeCommand(freeBytes >= size + 512 || !hasExtendedBASIC_ ? "CLOAD\r" : "PCLEAR1:CLOAD\r");
    start_ = Start::loadingBASIC;
}

// Runs before every machine frame and types at most one command, and then only after the prompt
// has stood for a number of consecutive frames; any frame without it starts the count again. A
// disk gets a single command. A tape goes from loading to running, and then through a few
// follow-ups for programs made of several parts.
void CoCoCore::startTick() {
    if (diag().noStart) return;
    if (kind_ == Kind::disk) {
        if (start_ != Start::waiting || userTook_) return;
        if (!basicIsWaiting()) {
            promptFrames_ = 0;
            return;
        }
        if (++promptFrames_ >= 15) {
            typeCommand(diskCommand_);
            start_ = Start::done;
        }
        return;
    }
    if (kind_ != Kind::tape) return;
    // After the first program has started, up to four follow-ups are allowed, and none once the
    // user has pressed a key. The limit keeps a program that keeps falling back to the prompt from
    // being restarted without end.
    if (start_ == Start::done && (followUps_ > 3 || userTook_)) return;
    if (!basicIsWaiting()) {
        promptFrames_ = 0;
        return;
    }
    ++promptFrames_;
    const auto& tape = *machine_->cassette;
    if (start_ == Start::done) {
        if (promptFrames_ < 30) return;
        promptFrames_ = 0;
        ++followUps_;
        const auto last = lastReadFile();
        // What the screen asks for comes before any guess from the tape's contents, since a loader
        // may want its parts in an order of its own.
        const auto asked = commandAsked();
        if (asked == "CLOADM") {
            typeCommand("CLOADM\r");
        } else if (asked == "CLOAD") {
            CoCoCassette::File basic;
            // The size of the next file lets loadFile judge whether memory must be freed first;
            // the type stays 0, so CLOAD is typed whatever that file is.
            if (auto next = nextUnreadFile()) basic.size = tape.files[*next].size;
            loadFile(&basic);
        } else if (asked == "RUN") {
            ranFile_ = last ? static_cast<int64_t>(*last) : -1;
            typeCommand("RUN\r");
        } else if (asked == "EXEC") {
            // Otherwise a BASIC file that was read but not yet run is started. ranFile_ stops the
            // same one from being run again each time it ends at the prompt.
            typeCommand("EXEC\r");
        } else if (last && static_cast<int64_t>(*last) != ranFile_ && tape.files[*last].type == 0) {
            ranFile_ = static_cast<int64_t>(*last);
            typeCommand("RUN\r");
        } else if (auto next = nextUnreadFile()) {
            const auto file = tape.files[*next];
            loadFile(&file);
        } else {
            // Nothing is left to read or run, so the count is set to the value at which the
            // follow-ups end.
            followUps_ = 4;
        }
        return;
    }
    if (promptFrames_ < 15) return;
    promptFrames_ = 0;
    if (start_ == Start::loadingBASIC) {
        const auto last = lastReadFile();
        ranFile_ = last ? static_cast<int64_t>(*last) : -1;
        typeCommand("RUN\r");
        start_ = Start::done;
    } else if (start_ == Start::loadingMachineCode) {
        // Back at the prompt with the motor off: the load has ended. EXEC only a file that
        // was read; after a failed load the follow-ups take over.
        const auto last = lastReadFile();
        if (last && tape.files[*last].type != 0) {
            ranFile_ = static_cast<int64_t>(*last);
            typeCommand("EXEC\r");
        }
        start_ = Start::done;
    } else if (!tape.files.empty()) {
        const auto file = tape.files.front();
        loadFile(&file);
    } else {
        loadFile(nullptr);
    }
}

// ---- Input ----

void CoCoCore::setInput(int port, uint32_t state) {
    if (port == 0 || port == 1) {
        pads_[static_cast<size_t>(port)] = state;
        return;
    }
    if (port != 2) return;
    // Console buttons act on the frame they go down: with state 1 before and 3 now, just bit 1
    // counts as pressed. Without this a held button would toggle the tape at every call.
    const uint32_t pressed = state & ~consoleWas_;
    consoleWas_ = state;
    if (pressed & 3) userTook_ = true;
    auto& tape = machine_->cassette;
    if (!tape) return;
    if (pressed & 1) {
        // The position is brought up to the present before stopped changes, because update adds no
        // tape movement while the tape is stopped and the time just played would be lost.
        tape->update(machine_->secondsNow());
        tape->stopped = !tape->stopped;
        tape->pad.reset();
    }
    if (pressed & 2) {
        tape->position = 0;
        tape->stopped = false;
        tape->pad.reset();
    }
}

void CoCoCore::setStick(int port, double x, double y) {
    if (port == 0 || port == 1) sticks_[static_cast<size_t>(port)] = {x, y};
}

// Merges the digital pads, the keyboard's joystick (first port only) and the analog sticks into
// the machine's axes and buttons. Opposite directions held together resolve to left or up.
void CoCoCore::applyInput() {
    auto& m = *machine_;
    m.keyboardRows = keyboard_.rows;
    const uint32_t masks[2] = {pads_[0] | keyboard_.joystick, pads_[1]};
    uint8_t buttons = 0;
    for (int j = 0; j < 2; ++j) {
        const uint32_t mask = masks[j];
        double x = (mask & 4) ? -1 : (mask & 8) ? 1 : 0;
        double y = (mask & 1) ? -1 : (mask & 2) ? 1 : 0;
        const auto [sx, sy] = sticks_[static_cast<size_t>(j)];
        // Past 0.15 on either axis the stick replaces both digital directions: with x at 0.2 and y
        // at 0, a held down button has no effect.
        if (std::abs(sx) > 0.15 || std::abs(sy) > 0.15) {
            x = std::clamp(sx, -1.0, 1.0);
            y = std::clamp(sy, -1.0, 1.0);
        }
        // Maps -1 to 1 onto 0 to 1023; the centre, 511.5, rounds to 512.
        m.joystickAxes[static_cast<size_t>(j * 2)] = static_cast<int>(std::round((x + 1) * 0.5 * 1023.0));
        m.joystickAxes[static_cast<size_t>(j * 2 + 1)] = static_cast<int>(std::round((y + 1) * 0.5 * 1023.0));
        if (mask & 16) buttons |= static_cast<uint8_t>(1 << j);
    }
    m.joystickButtons = buttons;
    m.pollKeyboard();
}

void CoCoCore::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                        bool isDown) {
    if (isDown) userTook_ = true;
    // Shift is brought up to date before the key itself, so the key is taken with the shift state
    // the host reported alongside it.
    keyboard_.shiftHeld = modifiers.contains(HostModifiers::shift);
    keyboard_.recompute();
    keyboard_.keyEvent(keyCode, characters, isDown);
}

void CoCoCore::modifiersChanged(HostModifiers modifiers) {
    keyboard_.shiftHeld = modifiers.contains(HostModifiers::shift);
    keyboard_.recompute();
}

void CoCoCore::releaseAllKeys() { keyboard_.releaseAll(); }

// ---- State ----

void CoCoCore::writeState(StateWriter& w) const {
    w.header(system_ == BuiltInSystem::dragon32 ? "DRAGON32" : "CoCo", 2);
    w.u32(crc_);
    machine_->save(w);
    keyboard_.save(w);
    w.integer(static_cast<int64_t>(start_));
    w.integer(framesSincePower_);
    w.u32(consoleWas_);
    w.integer(followUps_);
    w.boolean(userTook_);
    w.integer(ranFile_);
}

std::optional<std::vector<uint8_t>> CoCoCore::saveState() {
    StateWriter w(120000);
    writeState(w);
    return std::move(w.data);
}

bool CoCoCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    writeState(w);
    into = std::move(w.data);
    return true;
}

// Reads a state straight into the machine and the keyboard, and checks the core's own fields
// afterwards. When it returns false the machine may therefore be partly overwritten, which is why
// loadState takes a snapshot first.
bool CoCoCore::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header(system_ == BuiltInSystem::dragon32 ? "DRAGON32" : "CoCo", 2) || r.u32() != crc_) return false;
    machine_->load(r);
    keyboard_.load(r);
    const int64_t start = r.integer(), frames = r.integer();
    const uint32_t console = r.u32();
    const int64_t followUps = r.integer();
    const uint8_t took = r.u8();
    const int64_t ran = r.integer();
    // Bytes left over are refused as well as missing ones. The four start stages are 0 to 3, and
    // ranFile_ must be -1 or the index of a file on this tape, because startTick compares it with
    // such indexes; without a tape it must be -1.
    if (!r.ok() || r.remaining() != 0 || start < 0 || start > 3 || frames < 0 || took > 1 || followUps < 0 ||
        ran < -1 || (machine_->cassette ? ran >= static_cast<int64_t>(machine_->cassette->files.size()) : ran != -1))
        return false;
    start_ = static_cast<Start>(start);
    framesSincePower_ = frames;
    consoleWas_ = console;
    followUps_ = followUps;
    userTook_ = took != 0;
    ranFile_ = ran;
    return true;
}

// Either the whole state takes effect or the previous one is put back from the snapshot. A state
// of another system or file is turned away by its header and checksum before the snapshot is made.
bool CoCoCore::loadState(const std::vector<uint8_t>& state) {
    {
        StateReader peek(state);
        if (!peek.header(system_ == BuiltInSystem::dragon32 ? "DRAGON32" : "CoCo", 2) || peek.u32() != crc_)
            return false;
    }
    // The snapshot's storage is kept from load to load (a disk's written tracks make it
    // megabytes).
    StateWriter backup;
    backup.data = std::move(loadBackup_);
    backup.data.clear();
    writeState(backup);
    loadBackup_ = std::move(backup.data);
    if (!apply(state)) {
        apply(loadBackup_);
        return false;
    }
    // These counters are not part of the state. The read count and motor flag are taken from the
    // loaded machine, or the first step would see a difference and count it as new tape activity.
    promptFrames_ = 0;
    framesSinceTapeRead_ = 0;
    tapeReadsSeen_ = machine_->tapeReads;
    motorWasOn_ = machine_->cassette && machine_->cassette->motorOn;
    if (output_.empty()) SpareBuffers<uint32_t>::copy(output_, blackOutput());
    // Drawn at once so that the picture matches the loaded machine before another frame runs;
    // sound left from before the load is dropped.
    machine_->vdg.draw(output_.data());
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makeCoCoCore(BuiltInSystem system, const std::vector<uint8_t>& rom,
                                           const std::string& name, const CoreContext& context) {
    return std::make_unique<CoCoCore>(system, rom, name, context);
}

}  // namespace vantile::coco
