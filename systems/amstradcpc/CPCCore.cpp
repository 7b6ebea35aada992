/*
 * Runs a CPC 6128 from a disc image and its companions, and types the command that starts the
 * game. The constructor opens the discs, lists their sides and prepares the commands; runFrame
 * then calls step, several times while the disc is busy, and passes on the sound of the last one.
 * After 60 frames step takes a snapshot and queues the first command, and checkTrial returns to
 * that snapshot for the next command if BASIC comes back. Saved states hold the machine and the
 * changed discs, and a load that fails puts the previous state back.
 */
#include "systems/amstradcpc/CPCCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/ROMLoader.hpp"
#include "systems/amstradcpc/CPCAutoRun.hpp"
#include "systems/amstradcpc/CPCTimingTest.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace vantile::cpc {

namespace {

// Frames a typed command gets before it counts as having started the game.
constexpr int64_t trialLimit = 3000;
// Disc activity this recent (in T-states) keeps the extra frames running.
constexpr int64_t busyWindow = 2000000;
// At most eight extra frames run per host frame, and none starts once 12 ms have gone by, which
// leaves part of a 20 ms frame for the normal step.
constexpr int extraFramesLimit = 8;
constexpr int64_t extraFramesBudgetNs = 11999999;

// Accepts plain digits. The limit of 18 keeps the largest value, 999999999999999999, within
// int64_t, so strtoll cannot overflow; signs and empty strings give none.
std::optional<int64_t> frameNumber(const std::string& s) {
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::strtoll(s.c_str(), nullptr, 10);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

// CPC_DUMP_RAM takes a frame and a path, as in 600:ram.bin. It is split at the first colon, so
// later colons stay in the path. A bad frame number leaves the option empty, which equals no
// frame.
struct Switches {
    std::optional<int64_t> statsFrame, dumpFrame;
    std::string dumpPath;
    Switches() {
        if (const char* v = std::getenv("CPC_STATS")) statsFrame = frameNumber(v);
        if (const char* v = std::getenv("CPC_DUMP_RAM")) {
            const std::string s(v);
            const size_t colon = s.find(':');
            if (colon != std::string::npos) {
                dumpFrame = frameNumber(s.substr(0, colon));
                dumpPath = s.substr(colon + 1);
            }
        }
    }
};

// The environment is read at the first call and kept for the life of the process.
const Switches& switches() {
    static const Switches s;
    return s;
}

}  // namespace

// Errors in the opened file are thrown as unsupportedROM, while a companion that cannot be used is
// left out so that it does not stop the game.
CPCCore::CPCCore(const std::vector<uint8_t>& file, const std::string& name, const std::vector<DiskFile>& others,
                 const std::vector<uint8_t>& firmware, const std::vector<uint8_t>& amsdos) {
    if (!DiskImage::isDiskImage(file))
        throw EmulatorError::unsupportedROM(name + " is not an Amstrad CPC disc image (.dsk).");
    std::optional<DiskImage> opened;
    try {
        opened.emplace(file);
    } catch (const DiskError& e) {
        throw EmulatorError::unsupportedROM(e.what());
    }
    // The firmware image is two 16K halves, handed to the machine separately just below; anything
    // shorter could not be split.
    if (firmware.size() < 32768 || amsdos.empty()) throw EmulatorError::missingBIOS(missingROMsText);
    // Identifies the opened disc in saved states, so loadState can refuse one made with another
    // disc.
    crc_ = Checksums::crc32(file);
    title_ = withoutExtension(ROMLoader::fileName(name));
    machine_ = std::make_unique<CPCMachine>(CPCModel::cpc6128,
                                            std::vector<uint8_t>(firmware.begin(), firmware.begin() + 16384),
                                            std::vector<uint8_t>(firmware.begin() + 16384, firmware.begin() + 32768),
                                            amsdos, std::vector<std::vector<uint8_t>>{});

    // Must be added before the companions: index 0 is how the opened file is found again after
    // sorting.
    files_.push_back({name, file, std::move(*opened)});
    for (const DiskFile& other : others) {
        if (other.data.size() < 256) continue;
        if (std::memcmp(other.data.data(), "MV - CPC", 8) != 0 && std::memcmp(other.data.data(), "EXTENDED", 8) != 0)
            continue;
        try {
            DiskImage image(other.data);
            files_.push_back({other.name, other.data, std::move(image)});
        } catch (const DiskError&) {
        }
    }
    // The order a file browser shows; the opened file stays first among equal names.
    std::vector<size_t> order(files_.size());
    // Indices are sorted instead of the files so the opened one can be traced. If B is opened with
    // A and C, files_ starts as B, A, C, the order becomes 1, 0, 2, and the opened file is found
    // at position 1.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return fileNameLess(files_[a].name, files_[b].name); });
    std::vector<DiscFile> sorted;
    for (size_t i : order) sorted.push_back(std::move(files_[i]));
    files_ = std::move(sorted);
    // Gives the sides of the discs one flat numbering, which selectDisk and the saved states use.
    // A one-sided disc followed by a two-sided one gives {0,0}, {1,0}, {1,1}.
    for (size_t f = 0; f < files_.size(); ++f)
        for (int s = 0; s < files_[f].image.sides(); ++s) sides_.push_back({static_cast<int>(f), s});
    const size_t openedAt = static_cast<size_t>(std::find(order.begin(), order.end(), 0) - order.begin());
    // Starts on the first side of the opened file, wherever sorting put it.
    for (size_t i = 0; i < sides_.size(); ++i)
        if (static_cast<size_t>(sides_[i].file) == openedAt) {
            currentDisk_ = static_cast<int>(i);
            break;
        }
    insertDisc();

    if (std::getenv("CPC_TIMING_TEST")) {
        // The test runs on the real machine, so it is powered on again afterwards and the game
        // does not start from what the test left behind.
        std::cout << CPCTimingTest::run(*machine_) << std::flush;
        machine_->powerOn();
        insertDisc();
    }
    // CPC_RUN replaces the commands worked out from the directory. Set but empty, it leaves the
    // list empty and nothing is typed.
    if (const char* run = std::getenv("CPC_RUN")) {
        std::string command;  // "\n" in the variable is a line break
        for (const char* p = run; *p; ++p) {
            if (p[0] == '\\' && p[1] == 'n') {
                command += '\n';
                ++p;
            } else {
                command += *p;
            }
        }
        if (!command.empty()) autoRuns_ = {command};
    } else {
        autoRuns_ = CPCAutoRun::commands(files_[openedAt].image, title_);
    }
    // The variable's presence counts, not its value; even an empty one turns the extra frames off.
    fastLoading_ = std::getenv("CPC_REAL_TIME_DISC") == nullptr;
    if (std::getenv("CPC_LOG_AUTORUN")) {
        std::string line = "CPC: " + title_ + ": catalogue [";
        if (const auto cat = CPCAutoRun::catalogue(files_[openedAt].image)) {
            for (size_t i = 0; i < cat->entries.size(); ++i) {
                const auto& e = cat->entries[i];
                const char* kind = e.kind == CPCAutoRun::Kind::basic ? "basic"
                                   : e.kind == CPCAutoRun::Kind::program ? "program"
                                                                        : "data";
                line += (i ? ", " : "") + quoted(e.name + (e.ext.empty() ? "" : "." + e.ext) + " " + kind +
                                                 (e.hidden ? " hidden" : ""));
            }
        }
        line += "], types " + (autoRuns_.empty() ? std::string("nothing") : quoted(autoRuns_[0]));
        line += " (then [";
        for (size_t i = 1; i < autoRuns_.size(); ++i) line += (i > 1 ? ", " : "") + quoted(quoted(autoRuns_[i]));
        std::cerr << line << "])\n";
    }
}

// The drive holds a pointer into files_, so that vector must not grow or be reordered once a disc
// is in. Call this after any change to currentDisk_.
void CPCCore::insertDisc() {
    const Side s = sides_[static_cast<size_t>(currentDisk_)];
    auto& drive = machine_->fdc.drives[0];
    drive.disc = &files_[static_cast<size_t>(s.file)].image;
    drive.side = s.side;
    drive.connected = true;
}

// autoRunIndex_ must be within autoRuns_, which both callers check first. The steps are added to
// the end of the script, so steps already waiting are kept.
void CPCCore::queueCommand() {
    auto& k = machine_->keyboard;
    const auto steps = CPCKeyboard::steps(autoRuns_[static_cast<size_t>(autoRunIndex_)], 3, 3);
    k.script.insert(k.script.end(), steps.begin(), steps.end());
    k.recompute();
}

void CPCCore::step() {
    ++framesSincePower_;
    if (!autoRunTyped_ && framesSincePower_ >= 60) {
        // Set before the snapshot so that the saved state carries it; otherwise going back to the
        // snapshot would make step type a command by itself as well as checkTrial.
        autoRunTyped_ = true;
        if (autoRunIndex_ < static_cast<int>(autoRuns_.size())) {
            // Taken before the command is queued, so a retry begins at the prompt with nothing
            // typed.
            trialSnapshot_ = saveState();
            trialFrames_ = 0;
            readiesBefore_ = machine_->basicReadies;
            queueCommand();
        }
    }
    // The keyboard moves on before the machine runs, so the frame sees the keys of the current
    // script step.
    machine_->keyboard.tick();
    machine_->runFrame();
    checkTrial();
}

// A trial is under way while trialSnapshot_ holds a state. A rise in basicReadies means the
// command dropped back to BASIC, so the next one is tried from the same starting point; reaching
// trialLimit without that counts as success.
void CPCCore::checkTrial() {
    if (!trialSnapshot_) return;
    ++trialFrames_;
    if (machine_->basicReadies > readiesBefore_) {
        if (autoRunIndex_ + 1 < static_cast<int>(autoRuns_.size())) {
            // Moved out first because a successful loadState clears trialSnapshot_, and the state
            // is needed again for any later command.
            auto snapshot = std::move(*trialSnapshot_);
            if (!loadState(snapshot)) {
                trialSnapshot_.reset();
                return;
            }
            ++autoRunIndex_;
            trialSnapshot_ = std::move(snapshot);
            trialFrames_ = 0;
            // Read after the load, so the comparison starts from the count the machine now has.
            readiesBefore_ = machine_->basicReadies;
            queueCommand();
        } else {
            // No command is left to try, so the machine stays as the last one left it.
            trialSnapshot_.reset();
        }
    } else if (trialFrames_ >= trialLimit) {
        trialSnapshot_.reset();
    }
}

// Empties the machine's audio buffer in scratch-sized pieces. With keep false the samples are
// thrown away but still read, so sound from the extra frames does not pile up ahead of the audible
// one.
void CPCCore::collectAudio(bool keep) {
    for (;;) {
        const int64_t n = machine_->audio.read(scratch_.data(), static_cast<int64_t>(scratch_.size()));
        if (n <= 0) break;
        if (!keep) continue;
        for (int64_t i = 0; i < n; ++i) {
            // Full scale 1.0 becomes 32767 and louder samples are held at the 16-bit limits, since
            // converting an out-of-range float to an integer is undefined.
            const float v = std::clamp(scratch_[static_cast<size_t>(i)] * 32767.0f, -32768.0f, 32767.0f);
            audio_.push(static_cast<int16_t>(v));
        }
    }
}

void CPCCore::runFrame() {
    const auto start = std::chrono::steady_clock::now();
    if (fastLoading_) {
        // Disc activity and time spent are checked before each extra frame, so the burst stops
        // soon after loading ends. The 2000000 T-state window is half a second at 4 MHz and
        // bridges short pauses between reads.
        for (int extra = 0; extra < extraFramesLimit; ++extra) {
            const CPCMachine& m = *machine_;
            if (m.frameT + m.pastT - m.fdc.lastAccess >= busyWindow) break;
            const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
            if (spent.count() > extraFramesBudgetNs) break;
            step();
            collectAudio(false);
        }
    }
    // This step runs whether or not there were extras, so a host frame advances the machine by one
    // to nine frames.
    step();
    collectAudio(true);
    // Counts calls, not emulated frames, and reset leaves it alone; the frame numbers in CPC_STATS
    // and CPC_DUMP_RAM refer to this count.
    ++hostFrames_;
    const Switches& sw = switches();
    if (sw.statsFrame == hostFrames_) {
        std::string typed = "nothing";
        if (autoRunIndex_ < static_cast<int>(autoRuns_.size())) {
            typed.clear();
            for (char c : autoRuns_[static_cast<size_t>(autoRunIndex_)]) typed += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        char pc[8];
        std::snprintf(pc, sizeof pc, "%X", static_cast<unsigned>(machine_->cpu().pc));
        std::cerr << "CPC stats: " << title_ << " | typed " << typed << " (try " << autoRunIndex_ + 1 << ") | sectors "
                  << machine_->fdc.sectorsRead << " | readies " << machine_->basicReadies << " | pc " << pc
                  << " | rom lower " << (machine_->gateArray.lowerROMEnabled ? "true" : "false") << " upper "
                  << (machine_->gateArray.upperROMEnabled ? "true" : "false") << " | mode " << machine_->gateArray.mode
                  << " | iff " << (machine_->cpu().iff1 ? "true" : "false") << "\n";
    }
    if (sw.dumpFrame == hostFrames_) {
        std::ofstream out(sw.dumpPath, std::ios::binary);
        if (out) out.write(reinterpret_cast<const char*>(machine_->ram.data()), static_cast<std::streamsize>(machine_->ram.size()));
    }
}

// Starts the auto-run over from its first command. The selected side stays in the drive, and
// changes written to the disc images remain because files_ is not touched.
void CPCCore::reset() {
    machine_->powerOn();
    machine_->keyboard.reset();
    insertDisc();
    autoRunIndex_ = 0;
    autoRunTyped_ = false;
    trialSnapshot_.reset();
    framesSincePower_ = 0;
    audio_.clear();
}

void CPCCore::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    auto& k = machine_->keyboard;
    bool changed = false;
    // The low six bits are the pad and bits 6-10 the five keys. On port 0 a state of 0x41 sets pad
    // bit 0 and holds Space, {5, 7}.
    const auto pad = static_cast<uint8_t>(state & 0x3F);
    if (k.pads[static_cast<size_t>(port)] != pad) {
        k.pads[static_cast<size_t>(port)] = pad;
        changed = true;
    }
    if (port == 0) {
        // Space, Return, Esc, 1 and 2 ride on the first pad's upper bits.
        static constexpr CPCKey keys[5] = {{5, 7}, {2, 2}, {8, 2}, {8, 0}, {8, 1}};
        // Built afresh on each call, so a key whose bit has gone is released by being absent.
        std::set<CPCKey> held;
        for (int i = 0; i < 5; ++i)
            if (state & (1u << (6 + i))) held.insert(keys[i]);
        if (held != k.padKeys) {
            k.padKeys = held;
            changed = true;
        }
    }
    if (changed) k.recompute();
}

void CPCCore::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                       bool isDown) {
    // Modifiers come first so that the key is handled with the current shift, control and copy
    // flags.
    modifiersChanged(modifiers);
    machine_->keyboard.keyEvent(keyCode, characters, isDown);
}

// The host's Option key acts as Copy. The matrix is recomputed just when one of the three flags
// has changed.
void CPCCore::modifiersChanged(HostModifiers modifiers) {
    auto& k = machine_->keyboard;
    const bool shift = modifiers.contains(HostModifiers::shift), control = modifiers.contains(HostModifiers::control),
               copy = modifiers.contains(HostModifiers::option);
    if (shift == k.shiftHeld && control == k.controlHeld && copy == k.copyHeld) return;
    k.shiftHeld = shift;
    k.controlHeld = control;
    k.copyHeld = copy;
    k.recompute();
}

// The keyboard reset would also wipe the pads and the command being typed, so both are set aside
// and put back. Letting go of the host's keys therefore does not cut off an auto-run command
// halfway.
void CPCCore::releaseAllKeys() {
    auto& k = machine_->keyboard;
    const auto pads = k.pads;
    const auto padKeys = k.padKeys;
    const auto script = k.script;
    const int index = k.scriptIndex, frame = k.scriptFrame;
    const bool pressing = k.scriptPressing;
    const auto scriptKeys = k.scriptKeys;
    k.reset();
    k.pads = pads;
    k.padKeys = padKeys;
    k.script = script;
    k.scriptIndex = index;
    k.scriptFrame = frame;
    k.scriptPressing = pressing;
    k.scriptKeys = scriptKeys;
    k.shiftHeld = k.controlHeld = k.copyHeld = false;
    k.recompute();
}

// Bad indices and the side already in the drive are ignored. The index counts sides in the order
// of sides_, not files.
void CPCCore::selectDisk(int index) {
    if (index < 0 || index >= static_cast<int>(sides_.size()) || index == currentDisk_) return;
    currentDisk_ = index;
    insertDisc();
}

// The address is an offset into the whole RAM array, whatever bank the CPU has mapped in; past the
// end there is no value.
std::optional<uint8_t> CPCCore::achievementByte(uint32_t address) {
    if (address >= machine_->ram.size()) return std::nullopt;
    return machine_->ram[address];
}

std::optional<std::vector<uint8_t>> CPCCore::saveState() {
    std::vector<uint8_t> out;
    saveStateInto(out);
    return out;
}

// Writes the fields in the order loadState reads them, so the two must change together. The
// caller's buffer is moved into the writer and handed back at the end.
bool CPCCore::saveStateInto(std::vector<uint8_t>& into) {
    machine_->keyboard.dropTypedSteps();
    int64_t discBytes = 0;
    // Unchanged discs cost a single flag, since loadState can rebuild them from the original
    // bytes. The sum is just an estimate for reserving memory, with 64K to spare per changed disc.
    for (const auto& f : files_)
        if (f.image.modified) discBytes += f.image.storedBytes() + 64 * 1024;
    StateWriter w(std::move(into));
    w.data.reserve(static_cast<size_t>(400000 + discBytes));
    w.header("AmstradCPC", 1);
    w.u32(crc_);
    machine_->save(w);
    w.integer(currentDisk_);
    w.integer(static_cast<int64_t>(files_.size()));
    for (const auto& f : files_) {
        w.boolean(f.image.modified);
        if (f.image.modified) f.image.save(w);
    }
    w.integer(framesSincePower_);
    w.boolean(autoRunTyped_);
    into = std::move(w.data);
    return true;
}

// Either the whole state is taken over or the core goes back to where it was and the result is
// false.
bool CPCCore::loadState(const std::vector<uint8_t>& state) {
    {
        // A separate reader checks the header and the disc's checksum first, so a foreign state is
        // refused before anything has changed.
        StateReader r(state);
        if (!r.header("AmstradCPC", 1) || r.u32() != crc_ || r.failed()) return false;
    }
    // machine_->load overwrites the machine as it reads, so the way back has to be stored
    // beforehand.
    saveStateInto(loadBackup_);
    StateReader r(state);
    r.header("AmstradCPC", 1);
    r.u32();
    machine_->load(r);
    const int64_t disk = r.integer();
    const int64_t count = r.integer();
    bool failed = r.failed() || count != static_cast<int64_t>(files_.size());
    // New images are gathered here, leaving files_ untouched until the rest of the state has been
    // read and checked.
    std::vector<std::optional<DiskImage>> images;
    for (size_t i = 0; !failed && i < files_.size(); ++i) {
        if (r.boolean()) {
            auto image = DiskImage::load(r);
            if (!image) failed = true;
            images.push_back(std::move(image));
        } else if (files_[i].image.modified) {
            // The disc was unchanged when the state was saved but has been written to since, so it
            // is made again from the bytes it was opened with.
            try {
                images.emplace_back(DiskImage(files_[i].data));
            } catch (const DiskError&) {
                failed = true;
            }
        } else {
            images.emplace_back(std::nullopt);  // the current image stays
        }
    }
    const int64_t frames = r.integer();
    const bool typed = r.boolean();
    // Leftover bytes count as failure too, because they mean the fields did not line up with what
    // was written.
    failed = failed || !r.ok() || r.remaining() != 0 || images.size() != files_.size() || disk < 0 ||
             disk >= static_cast<int64_t>(sides_.size()) || frames < 0;
    if (!failed) {
        // The controller's sector under way must exist on the disc that comes back.
        std::vector<DiskImage> previous;
        for (size_t i = 0; i < files_.size(); ++i) previous.push_back(files_[i].image);
        for (size_t i = 0; i < files_.size(); ++i)
            if (images[i]) files_[i].image = std::move(*images[i]);
        const int keptDisk = currentDisk_;
        currentDisk_ = static_cast<int>(disk);
        // The drive must point at the incoming disc before fitsDiscs is asked, as the check
        // concerns the controller and its discs together.
        insertDisc();
        if (!machine_->fdc.fitsDiscs()) {
            for (size_t i = 0; i < files_.size(); ++i) files_[i].image = std::move(previous[i]);
            currentDisk_ = keptDisk;
            failed = true;
        }
    }
    // Just the machine part of the backup is read. The images and currentDisk_ are either
    // untouched or already put back above, and insertDisc points the drive at them again.
    if (failed) {
        StateReader back(loadBackup_);
        back.header("AmstradCPC", 1);
        back.u32();
        machine_->load(back);
        insertDisc();
        return false;
    }
    // Loading a state ends a running trial, which would otherwise rewind the loaded game later.
    // checkTrial relies on this and puts its own snapshot back.
    trialSnapshot_.reset();
    framesSincePower_ = frames;
    autoRunTyped_ = typed;
    audio_.clear();
    return true;
}

// Checks the disc and the ROM sizes before building the core, and asks for a full 16K AMSDOS ROM
// where the constructor just wants one that is not empty.
std::unique_ptr<EmulatorCore> makeCPCCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context) {
    if (!DiskImage::isDiskImage(rom))
        throw EmulatorError::unsupportedROM(name + " is not an Amstrad CPC disc image (.dsk).");
    // A disc that does not parse says so before any firmware is asked for.
    try {
        // Parsed for its errors alone and then dropped; the constructor opens the disc again.
        DiskImage check(rom);
    } catch (const DiskError& e) {
        throw EmulatorError::unsupportedROM(e.what());
    }
    const auto firmware = context.bios({"cpc6128.rom"});
    const auto amsdos = context.bios({"amsdos.rom"});
    if (!firmware || firmware->size() < 32768 || !amsdos || amsdos->size() < 16384)
        throw EmulatorError::missingBIOS(CPCCore::missingROMsText);
    return std::make_unique<CPCCore>(rom, name, context.companionDisks, *firmware, *amsdos);
}

}  // namespace vantile::cpc
