/*
 * Runs an Apple IIe as an emulator core by driving an a2e machine handle through the a2e_shim
 * functions. Disk images live in memory, and the one in the drive also exists as a file in a
 * private folder, so syncDisks has to bring the drive's writes back before the images are saved or
 * the drive's disk is exchanged. Each runFrame feeds input to the machine, runs it, copies the
 * picture, and turns speaker clicks and card sound into 16-bit samples for readAudio. powerOn
 * builds a complete machine for both the constructor and reset. Save states join the machine's
 * snapshot with the other disks and the input and sound state held here.
 */
#include "systems/apple2/core/Apple2Core.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <span>

#include "emukit/EmulatorError.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/apple2/core/a2e_shim.hpp"

namespace vantile::apple2 {

const char* const Apple2Core::missingFirmwareText =
    "The Apple IIe needs its firmware: put iiee.rom, iiee_video.rom and disk2_p5.rom in the BIOS folder "
    "(Settings \u25B8 BIOS).";

namespace {

constexpr double kClickAmplitude = 0.113;
// Length of one synthesis frame in machine clocks. runFrame holds click times and the frame's end
// to it, and loadState must build its buffer with the same value.
constexpr int64_t kBlipFrameClocks = 17094;

// The environment is read on the first call only; setting the variable later has no effect.
bool debugCycles() {
    static const bool on = std::getenv("APPLE2_DEBUG_CYCLES") != nullptr;
    return on;
}

// Lower-case and without the dot: "Side.A.DSK" gives "dsk", and a name with no dot gives an empty
// string. The cast to unsigned char is needed because tolower is undefined for negative values.
std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A length as the refusals give it: the plain number, "143872 bytes" ("1 byte" for one,
// not "1 bytes").
std::string byteCount(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Throws the player's sentence when the extension is unknown or the contents don't fit it. Sector
// and nibble images are judged by exact length. A WOZ file is judged by its signature alone;
// whether it can be read shows when the drive loads it.
void checkDisk(const Apple2Core::Disk& d) {
    const std::string ext = extensionOf(d.name);
    const std::string n = byteCount(d.data.size());
    if (ext == "dsk" || ext == "do" || ext == "po") {
        if (d.data.size() != A2E_DSK_SIZE)
            throw EmulatorError::unsupportedROM(d.name + " is not an Apple II 5.25-inch disk image (" + n + "; 143,360 expected).");
    } else if (ext == "nib") {
        if (d.data.size() != A2E_NIB_SIZE)
            throw EmulatorError::unsupportedROM(d.name + " is not an Apple II 5.25-inch .nib image (" + n + "; 232,960 expected).");
    } else if (ext == "woz") {
        // The length test comes first, so memcmp has its four bytes to read.
        if (d.data.size() < 257 || (std::memcmp(d.data.data(), "WOZ1", 4) != 0 && std::memcmp(d.data.data(), "WOZ2", 4) != 0))
            throw EmulatorError::unsupportedROM(d.name + " is not an Apple II WOZ disk image.");
    } else {
        throw EmulatorError::unsupportedROM("Vantile plays Apple II 5.25-inch disk images (.dsk, .do, .po, .nib, .woz); " +
                                            d.name + " is not one of those.");
    }
}

// A new private file; never one that exists.
bool writeNewFile(const std::string& path, const std::vector<uint8_t>& data) {
    // O_EXCL makes the open fail when the path exists, and mode 0600 keeps the file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // close runs whether or not the data went out, and an error it reports counts as a failed
    // write. A partial file stays behind for insert to unlink.
    return ::close(fd) == 0 && done == data.size();
}

// The core's own machines, with no card: the Disk II is the core's to install.
a2e_t* newMachine(const Apple2Firmware& fw) { return a2e_shim_create(fw.rom.data(), fw.video.data(), fw.p5.data()); }

// The whole file, or nothing when it can't be read.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    // A read of 0 is the end of the file, so an empty file gives an empty vector and not nullopt.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return data;
}

// Maps -1..1 to 0..255: -1 gives 0, 1 gives 255, and 0 gives 127.5, which rounds to 128, the same
// centre the pad uses. The clamp comes before the cast because converting an out-of-range double
// is undefined.
uint8_t paddleFrom(double v) {
    const double p = std::round((v + 1) * 127.5);
    return uint8_t(std::clamp(p, 0.0, 255.0));
}

}  // namespace

Apple2Core::Apple2Core(std::vector<Disk> disks, size_t first, Apple2Firmware firmware, Apple2MachineMaker makeMachine)
    : firmware_(std::move(firmware)), makeMachine_(makeMachine ? std::move(makeMachine) : newMachine), pixels_(size_t(A2E_WIDTH) * A2E_HEIGHT, 0xFF000000u), disks_(std::move(disks)) {
    // Disks and firmware are checked before the folder is made, so a refusal here leaves nothing
    // on disk.
    if (disks_.empty()) throw EmulatorError::corrupt("There is no disk.");
    for (const auto& d : disks_) checkDisk(d);
    if (firmware_.rom.size() != A2E_ROM_SIZE || firmware_.video.size() != A2E_VIDEO_ROM_SIZE ||
        firmware_.p5.size() != A2E_P5_SIZE)
        throw EmulatorError::missingBIOS(missingFirmwareText);
    // An index past the end falls back to the first disk.
    if (first >= disks_.size()) first = 0;
    const std::string& name = disks_[first].name;
    title_ = name.substr(0, name.rfind('.'));
    blip_ = std::make_unique<BlipBuffer>(A2E_CLOCK_HZ, 48000, kBlipFrameClocks, 4.0, 0.94);
    // A private folder for the disk files the drive reads and writes.
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
    // folder's real name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/VantileApple2-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw EmulatorError::corrupt("Couldn't make a folder for the Apple II's disks.");
    folder_ = pattern;
    // The destructor doesn't run when a constructor throws, so the folder must be removed here.
    try {
        a2e_ = powerOn(first);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        throw;
    }
    resetAudio();
}

void Apple2Core::Destroy::operator()(a2e_t* h) const { a2e_shim_destroy(h); }

Apple2Core::~Apple2Core() {
    // The machine goes first, while its disk file still exists. The error_code form of remove_all
    // reports a failure without throwing out of the destructor.
    a2e_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

// The order matters: the card goes into its slot, then the disk into the card, and the cold reset
// comes last so the machine boots with the disk in place. The handle is owned from the first line,
// so a throw at a later step destroys it. insert also updates the members that describe the drive,
// which reset must allow for.
Apple2Core::Machine Apple2Core::powerOn(size_t index) {
    Machine m(makeMachine_(firmware_));
    if (!m) throw EmulatorError::corrupt("Couldn't make the Apple II.");
    // The only card the core installs; no probe flag, so nothing else is added.
    if (a2e_shim_slot_register(m.get(), 6, "disk2") != 0) throw EmulatorError::corrupt("Couldn't put the Disk II in slot 6.");
    a2e_shim_prepare(m.get(), 0);
    if (!insert(m.get(), index)) throw EmulatorError::unsupportedROM(disks_[index].name + " couldn't be read as a disk.");
    a2e_shim_reset(m.get(), 1);
    return m;
}

// Each call uses a new file name, since writeNewFile refuses an existing one; the serial goes up
// even when the insert fails. On failure the new file is removed and insertedPath_, inserted_ and
// diskSeed_ stay as they were. The previous file is unlinked only once the drive has taken the new
// one.
bool Apple2Core::insert(a2e_t* machine, size_t index) {
    ++serial_;
    const std::string ext = extensionOf(disks_[index].name);
    const std::string path = folder_ + "/disk" + std::to_string(serial_) + "." + ext;
    if (!writeNewFile(path, disks_[index].data) || a2e_shim_load_disk(machine, 6, 0, path.c_str()) != 0) {
        ::unlink(path.c_str());
        return false;
    }
    if (!insertedPath_.empty()) ::unlink(insertedPath_.c_str());
    insertedPath_ = path;
    inserted_ = index;
    // The seed at insertion is the mark syncDisks compares against to see whether the disk has
    // changed since.
    diskSeed_ = a2e_shim_disk_seed(machine, 6, 0);
    return true;
}

// Called after powerOn, by the constructor and reset. Side and amplitude are taken from the new
// machine, so the first frame adds no step for a level that hasn't changed.
void Apple2Core::resetAudio() {
    a2e_t* m = a2e_.get();
    speakerSide_ = float(a2e_shim_speaker_side(m));
    speakerAmplitude_ = kClickAmplitude * double(a2e_shim_audio_scale(m));
    a2e_shim_speaker_clear(m);
    blip_->clear();
    accumulator_.clear();
    // What the previous machine's cards left is not this machine's sound.
    cardSound_.clear();
    cardPosition_ = 0;
    heldCode_.reset();
    heldFrames_ = 0;
    // powerOn has just written the drive's file from the image in memory, so no forced flush is
    // due.
    fileBehind_ = false;
}

void Apple2Core::runFrame() {
    a2e_t* m = a2e_.get();
    // Bits 2 and 3 push paddle 0 to its ends, and bits 0 and 1 do so for paddle 1. With both bits
    // of a pair set, the 0 end wins.
    uint8_t p0 = (padState_ & 4) ? 0 : (padState_ & 8) ? 255 : 128;
    uint8_t p1 = (padState_ & 1) ? 0 : (padState_ & 2) ? 255 : 128;
    // Either axis beyond 0.15 hands both paddles to the stick. At x = 0.5, y = 0, paddle 0 gets
    // 191 and paddle 1 gets 128, whatever the pad says.
    if (std::fabs(stickX_) > 0.15 || std::fabs(stickY_) > 0.15) p0 = paddleFrom(stickX_), p1 = paddleFrom(stickY_);
    a2e_shim_set_analog(m, 0, p0);
    a2e_shim_set_analog(m, 1, p1);
    a2e_shim_set_button(m, 0, openApple_ || (padState_ & 16));
    a2e_shim_set_button(m, 1, closedApple_ || (padState_ & 32));
    if (heldCode_) {
        const int64_t n = ++heldFrames_;
        // keyEvent has already sent the first press. The held key repeats at frame 30 and then
        // every sixth frame: 36, 42, 48.
        if (n >= 30 && (n - 30) % 6 == 0) a2e_shim_keypress(m, heldKey_);
    }
    // Clicks are stamped with the machine's running cycle count, so the count before the run is
    // needed to turn them into offsets within this frame.
    const uint64_t c0 = a2e_shim_cycles(m);
    const int64_t ran = a2e_shim_run_frame(m);
    // The speaker's steps must fit the synthesis buffer's frame.
    const int64_t fc = std::min<int64_t>(ran, kBlipFrameClocks);
    if (debugCycles() && ++debugFrame_ % 100 == 0) {
        const uint16_t pc = a2e_shim_pc(m);
        std::fprintf(stderr, "frame %lld  cycles %lld  PC %04X  bytes %02X %02X %02X\n", (long long)debugFrame_,
                     (long long)ran, pc, a2e_shim_peek(m, pc), a2e_shim_peek(m, uint16_t(pc + 1)),
                     a2e_shim_peek(m, uint16_t(pc + 2)));
    }
    // Copied only when the machine drew a line since the last copy.
    if (const uint32_t lines = a2e_shim_video_lines(m); lines != linesCopied_) {
        a2e_shim_video_frame(m, pixels_.data());
        linesCopied_ = lines;
    }
    // The machine's volume and muting: the level moves to the new amplitude as the
    // frame starts.
    const float scale = a2e_shim_audio_scale(m);
    if (const double amplitude = kClickAmplitude * double(scale); amplitude != speakerAmplitude_) {
        // The step is the change in amplitude times the current side. Halving the scale from 1
        // with the side at +1 moves the level from 0.113 to 0.0565, a delta of -0.0565.
        blip_->addDelta(0, float(speakerSide_ * (amplitude - speakerAmplitude_)));
        speakerAmplitude_ = amplitude;
    }
    const uint64_t* clicks = nullptr;
    const uint32_t n = a2e_shim_speaker_clicks(m, &clicks);
    // Each click flips the speaker, so the step is twice the amplitude towards the other side:
    // from +0.113 to -0.113 is -0.226. speakerSide_ carries over to the next frame.
    for (uint32_t i = 0; i < n; ++i) {
        const float old = speakerSide_;
        speakerSide_ = -old;
        // The unsigned difference is cast to signed before the clamp, so a click stamped before c0
        // becomes negative and lands on 0 and not at the far end.
        const int64_t t = std::clamp<int64_t>(int64_t(clicks[i] - c0), 0, fc);
        blip_->addDelta(t, float(-2.0 * old * speakerAmplitude_));
    }
    a2e_shim_speaker_clear(m);
    blip_->endFrame(fc);
    // Cards' sound waiting since the last frame, as the machine's audio sink mixes it.
    float chunk[1024];
    for (int got; (got = a2e_shim_audio_run(m, chunk, 1024)) > 0;) cardSound_.insert(cardSound_.end(), chunk, chunk + got);
    const float cardGain = 0.5f * scale;
    for (;;) {
        const int64_t n = blip_->read(mono_.data(), int64_t(mono_.size()));
        if (n <= 0) break;
        constexpr double step = double(A2E_AUDIO_RATE) / 48000.0;
        // Picks the card sample at or before the position, without interpolation. cardPosition_
        // keeps its fraction between reads and frames, so the rate conversion doesn't drift.
        for (int64_t i = 0; i < n && size_t(cardPosition_) < cardSound_.size(); ++i, cardPosition_ += step)
            mono_[size_t(i)] += cardSound_[size_t(cardPosition_)] * cardGain;
        for (int64_t i = 0; i < n; ++i) {
            const float v = mono_[size_t(i)] * 32767.0f;
            // Limited before the cast, since converting a float outside the int16_t range is
            // undefined.
            accumulator_.push(v >= 32767.0f ? int16_t(32767) : v <= -32768.0f ? int16_t(-32768) : int16_t(v));
        }
    }
    // Keep what the output hasn't taken yet (a little, the rates differ).
    const size_t used = std::min(cardSound_.size(), size_t(cardPosition_));
    cardSound_.erase(cardSound_.begin(), cardSound_.begin() + ptrdiff_t(used));
    cardPosition_ -= double(used);
    // Bounds the backlog: more than 8192 waiting samples are dropped, so card sound can't lag ever
    // further behind.
    if (cardSound_.size() > 8192) cardSound_.clear(), cardPosition_ = 0;
}

// Brings disks_ up to date with the drive; it is const because battery data and saves need it,
// hence the mutable members. Unsaved writes are flushed to the file first. When nothing is unsaved
// but the seed has moved, the drive has already saved by itself and the file only needs reading.
// An unchanged seed means there is nothing to do.
void Apple2Core::syncDisks() const {
    if (insertedPath_.empty()) return;
    a2e_t* m = a2e_.get();
    if (a2e_shim_disk_dirty(m, 6, 0) || fileBehind_) {
        // After loadState the file is older than the machine's disk even if the drive counts
        // nothing as unsaved, so the flush is forced.
        a2e_shim_disk_flush(m, 6, 0, fileBehind_ ? 1 : 0);
    } else if (a2e_shim_disk_seed(m, 6, 0) == diskSeed_) {
        return;
    }
    fileBehind_ = false;
    diskSeed_ = a2e_shim_disk_seed(m, 6, 0);
    // The drive wrote its changes into the file; the disk is what the file now holds.
    const auto file = readWholeFile(insertedPath_);
    // A file that can't be read, or whose length differs from the original, leaves the image in
    // memory as it was.
    if (file && file->size() == disks_[inserted_].original.size()) disks_[inserted_].data = *file;
}

void Apple2Core::selectDisk(int index) {
    if (index < 0 || size_t(index) >= disks_.size() || size_t(index) == inserted_) return;
    // Must come before insert, which deletes the outgoing disk's file.
    syncDisks();
    insert(a2e_.get(), size_t(index));
    if (debugCycles())
        std::fprintf(stderr, "Apple II: disk %d of %zu is in the drive: %s\n", index + 1, disks_.size(),
                     disks_[size_t(index)].name.c_str());
}

void Apple2Core::reset() {
    // The new machine boots from disks_, so what the old drive wrote has to be in there first.
    syncDisks();
    // The new machine is made first; the old one stays, with its drive's file, when that
    // fails. The old file is left in the folder either way.
    const std::string oldPath = insertedPath_;
    const size_t oldInserted = inserted_;
    // With an empty path, insert has no previous file to unlink, and the old machine's file
    // survives until the new one is known to work.
    insertedPath_.clear();
    Machine fresh;
    try {
        fresh = powerOn(inserted_);
    } catch (...) {
        insertedPath_ = oldPath;
        inserted_ = oldInserted;
        return;
    }
    a2e_ = std::move(fresh);
    // The new machine keeps its own line count, which could happen to equal the old one; this
    // value makes the next frame copy the picture.
    linesCopied_ = ~0u;
    resetAudio();
}

// Port 0 is the pad. On another port, bit 0 acts as a reset key: a warm reset on the press, and
// nothing more until it has been released and pressed again.
void Apple2Core::setInput(int port, uint32_t state) {
    if (port == 0) {
        padState_ = state;
        return;
    }
    const bool pressed = state & 1;
    if (pressed && !resetHeld_) a2e_shim_reset(a2e_.get(), 0);
    resetHeld_ = pressed;
}

void Apple2Core::setStick(int port, double x, double y) {
    if (port != 0) return;
    stickX_ = x, stickY_ = y;
}

// The listed key codes win whatever characters come with them. Other keys need exactly one ASCII
// character, with lower case raised to upper: 'a' (97) becomes 65. Longer text or a byte from 128
// up gives nullopt.
std::optional<uint8_t> Apple2Core::ascii(uint16_t keyCode, const std::optional<std::string>& characters) {
    switch (keyCode) {
    case 36: case 76: return 13;
    case 48: return 9;
    case 51: case 123: return 8;
    case 53: return 27;
    case 117: return 127;
    case 124: return 21;
    case 125: return 10;
    case 126: return 11;
    default: break;
    }
    if (!characters || characters->size() != 1) return std::nullopt;
    uint8_t c = uint8_t((*characters)[0]);
    if (c >= 128) return std::nullopt;
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    return c;
}

// The newest key owns the repeat. Releasing an older key does nothing, because its code no longer
// matches heldCode_, and a press without an Apple II code leaves the held key alone.
void Apple2Core::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers, bool isDown) {
    if (isDown) {
        const auto a = ascii(keyCode, characters);
        if (!a) return;
        a2e_shim_keypress(a2e_.get(), *a);
        a2e_shim_set_key_down(a2e_.get(), 1);
        heldCode_ = keyCode;
        heldKey_ = *a;
        heldFrames_ = 0;
    } else if (heldCode_ && *heldCode_ == keyCode) {
        heldCode_.reset();
        a2e_shim_set_key_down(a2e_.get(), 0);
    }
}

void Apple2Core::modifiersChanged(HostModifiers m) {
    openApple_ = m.contains(HostModifiers::option);
    closedApple_ = m.contains(HostModifiers::command);
}

std::optional<std::vector<uint8_t>> Apple2Core::batteryRAM() const {
    syncDisks();
    // Without a changed disk there is no battery data at all.
    if (std::all_of(disks_.begin(), disks_.end(), [](const Disk& d) { return d.data == d.original; })) return std::nullopt;
    StateWriter w;
    w.header("Apple2Disks", 1);
    w.u32(uint32_t(disks_.size()));
    // One flag byte for each disk, then the images of the changed ones only. With two disks and
    // the second changed, that is count 2, flags 0 and 1, and one image.
    for (const auto& d : disks_) w.u8(d.data != d.original ? 1 : 0);
    for (const auto& d : disks_)
        if (d.data != d.original) w.bytes(d.data);
    // w.data is a member, so a plain return would copy it.
    return std::move(w.data);
}

// Everything is read into locals before a disk is touched, so data that is cut short or made for
// another number of disks changes nothing. Disks are matched by position, and an image of the
// wrong length is passed over.
void Apple2Core::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    StateReader r(*data);
    if (!r.header("Apple2Disks", 1) || r.u32() != disks_.size() || !r.ok()) return;
    std::vector<uint8_t> changed(disks_.size());
    for (auto& c : changed) c = r.u8();
    std::vector<std::optional<std::vector<uint8_t>>> contents(disks_.size());
    for (size_t i = 0; i < disks_.size(); ++i)
        if (changed[i]) contents[i] = r.bytes();
    if (!r.ok()) return;
    bool driveChanged = false;
    for (size_t i = 0; i < disks_.size(); ++i) {
        if (!contents[i] || contents[i]->size() != disks_[i].original.size()) continue;
        disks_[i].data = std::move(*contents[i]);
        if (i == inserted_) driveChanged = true;
    }
    // Boots the restored disk; when its file can't be written the drive keeps the disk it
    // had, and a cold start would only throw away what the player was doing.
    if (driveChanged && insert(a2e_.get(), inserted_)) a2e_shim_reset(a2e_.get(), 1);
}

std::optional<std::vector<uint8_t>> Apple2Core::saveState() {
    std::vector<uint8_t> out;
    if (!saveStateInto(out)) return std::nullopt;
    return out;
}

// The field order here is the format: loadState reads the same fields in the same order.
bool Apple2Core::saveStateInto(std::vector<uint8_t>& into) {
    syncDisks();
    // The snapshot and the state are written over storage kept from save to save (a
    // fresh whole state is a new mapping under the sanitizers).
    a2e_state_save_into(a2e_.get(), snapshot_);
    StateWriter w(std::move(into));
    w.data.reserve(snapshot_.size() + 4096);
    w.header("Apple2", 1);
    w.bytes(snapshot_);
    w.u32(uint32_t(disks_.size()));
    w.u32(uint32_t(inserted_));
    // The disk in the drive is left out because the snapshot carries it.
    for (size_t i = 0; i < disks_.size(); ++i)
        if (i != inserted_) w.bytes(disks_[i].data);
    w.f32(speakerSide_);
    w.boolean(openApple_), w.boolean(closedApple_), w.boolean(resetHeld_);
    w.u32(padState_);
    // 0xFFFF stands for no key held; loadState turns it back into an empty heldCode_.
    w.u16(heldCode_ ? *heldCode_ : 0xFFFF);
    w.u8(heldKey_);
    w.i64(heldFrames_);
    blip_->save(w);
    into = std::move(w.data);
    return true;
}

// Works in three steps: the whole state is parsed into locals, then the machine takes the disk and
// the snapshot, and only then are the core's own fields replaced. A malformed state is refused
// before the machine is touched.
bool Apple2Core::loadState(const std::vector<uint8_t>& state) {
    StateReader head(state);
    if (!head.header("Apple2", 1)) return false;
    // The snapshot viewed where it lies (no copy); the reader goes on after it.
    const uint32_t snapshotSize = head.u32();
    if (head.failed() || uint64_t(head.remaining()) < snapshotSize) return false;
    const std::span<const uint8_t> snapshot(state.data() + head.position(), snapshotSize);
    StateReader r(snapshot.data() + snapshot.size(), state.size() - size_t(head.position()) - snapshotSize);
    const uint32_t count = r.u32(), ins = r.u32();
    if (!r.ok() || count != disks_.size() || ins >= count) return false;
    std::vector<std::vector<uint8_t>> others(disks_.size());
    for (size_t i = 0; i < disks_.size(); ++i)
        if (i != ins) others[i] = r.bytes();
    const float side = r.f32();
    const bool open = r.boolean(), closed = r.boolean(), held = r.boolean();
    const uint32_t pad = r.u32();
    const uint16_t code = r.u16();
    const uint8_t key = r.u8();
    const int64_t frames = r.i64();
    // Loaded into a separate buffer, so a refused state leaves the current sound alone. The
    // settings match the constructor's.
    auto blip = std::make_unique<BlipBuffer>(A2E_CLOCK_HZ, 48000, kBlipFrameClocks, 4.0, 0.94);
    blip->load(r);
    // Bytes left over refuse the state. The side must be exactly 1 or -1 because runFrame uses it
    // as the sign of each step.
    if (!r.ok() || r.remaining() != 0 || (side != 1.0f && side != -1.0f) || frames < 0) return false;

    // The saved disk goes into the drive first (the snapshot carries its bits, the
    // drive needs its file). A machine refusing a snapshot keeps itself as it was, all
    // but that disk, so when it took one the disk in the drive before goes back, with
    // the machine as it was just before the swap.
    syncDisks();
    a2e_t* m = a2e_.get();
    const size_t oldInserted = inserted_;
    uint64_t asWasSize = 0;
    uint8_t* asWas = nullptr;
    if (ins != inserted_) {
        asWas = a2e_shim_state_save(m, &asWasSize);
        if (!asWas || !insert(m, ins)) {
            a2e_shim_state_free(asWas);
            return false;
        }
    }
    if (a2e_shim_state_load(m, snapshot.data(), snapshot.size()) != 0) {
        if (asWas) {
            if (insert(m, oldInserted)) a2e_shim_state_load(m, asWas, asWasSize);
            // The drive may stand at another seed after being put back, so the mark is taken again
            // for syncDisks.
            diskSeed_ = a2e_shim_disk_seed(m, 6, 0);
            a2e_shim_state_free(asWas);
        }
        return false;
    }
    a2e_shim_state_free(asWas);
    // The disk in the drive is skipped; its contents come from the snapshot at the next syncDisks.
    for (size_t i = 0; i < disks_.size(); ++i)
        if (i != ins && others[i].size() == disks_[i].original.size()) disks_[i].data = std::move(others[i]);
    blip_ = std::move(blip);
    speakerSide_ = side;
    openApple_ = open, closedApple_ = closed, resetHeld_ = held;
    padState_ = pad;
    heldCode_ = code == 0xFFFF ? std::nullopt : std::optional<uint16_t>(code);
    heldKey_ = key;
    heldFrames_ = frames;
    // Shows the loaded picture at once, without waiting for a frame to run.
    a2e_shim_video_frame(m, pixels_.data());
    linesCopied_ = a2e_shim_video_lines(m);
    accumulator_.clear();
    a2e_shim_speaker_clear(m);
    // The drive's file still holds the disk from before the snapshot, so the next syncDisks must
    // write it out in full and read it back.
    fileBehind_ = true;
    return true;
}

std::unique_ptr<EmulatorCore> makeApple2Core(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context) {
    std::vector<Apple2Core::Disk> disks;
    auto add = [&disks](const std::string& n, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> data = bytes;
        const std::string ext = extensionOf(n);
        // Cuts off up to 511 extra bytes: 143,488 becomes 143,360, while 143,872 stays and is
        // refused by checkDisk. The trimmed bytes also serve as the original, so trimming doesn't
        // count as a change.
        if ((ext == "dsk" || ext == "do" || ext == "po") && data.size() > A2E_DSK_SIZE && data.size() < A2E_DSK_SIZE + 512)
            data.resize(A2E_DSK_SIZE);
        disks.push_back({n, data, data});
    };
    add(name, rom);
    for (const auto& d : context.companionDisks) add(d.name, d.data);
    // Battery data and save states refer to disks by position, so the order comes from the names
    // and not from how the disks were passed. The stable sort keeps the opened disk ahead of a
    // companion with the same name, and the search below then finds it.
    std::stable_sort(disks.begin(), disks.end(), [](const auto& a, const auto& b) { return fileNameLess(a.name, b.name); });
    size_t first = 0;
    for (size_t i = 0; i < disks.size(); ++i)
        if (disks[i].name == name) {
            first = i;
            break;
        }
    for (const auto& d : disks) checkDisk(d);
    // The firmware, one file at a time, each of exactly its length.
    Apple2Firmware fw;
    // The lengths are the firmware registry's.
    auto load = [&context](const char* image) {
        const a2e_rom_t* rom = a2e_rom_get(a2e_roms(), image);
        auto bytes = context.bios({std::string(image) + ".rom"});
        if (!rom || !bytes || bytes->size() != rom->len) throw EmulatorError::missingBIOS(Apple2Core::missingFirmwareText);
        return std::move(*bytes);
    };
    fw.rom = load("iiee");
    fw.video = load("iiee_video");
    fw.p5 = load("disk2_p5");
    return std::make_unique<Apple2Core>(std::move(disks), first, std::move(fw));
}

}  // namespace vantile::apple2
