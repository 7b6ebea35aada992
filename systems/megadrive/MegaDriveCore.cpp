/*
 * Runs one emulated console frame by frame. A ROM is checked, its header read for title and
 * region, and a machine built from it; each frame then runs that machine, copies its picture into
 * `output_` and mixes its sound into the queue that readAudio drains. An optional extension is
 * called around the frame and takes over the battery memory. States are written and read in one
 * fixed field order, tied to the cartridge by its CRC. A load copies the memories and the picture
 * last, so a refused state can be undone from a snapshot that leaves them out.
 */
#include "systems/megadrive/MegaDriveCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMImage.hpp"
#include "emukit/UTF8.hpp"
#include "systems/megadrive/DeveloperSwitches.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace vantile::md {

namespace {

// Master clock in Hz over the clocks of one frame, 3420 to a line: 53693175 / 896040 is about
// 59.92 frames a second, and the PAL figure comes to about 49.70.
constexpr double ntscRate = 53693175.0 / (3420.0 * 262.0);
constexpr double palRate = 53203424.0 / (3420.0 * 313.0);
constexpr double ntscAspect = 32.0 / 35.0;
constexpr double palAspect = 32.0 / 35.0 * 53203424.0 / 53693175.0;
constexpr size_t savedPixels = 320 * 240;

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 0x7F become
    // where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Header bytes as text: repaired UTF-8, white space and control characters trimmed.
std::string text(const std::vector<uint8_t>& image, size_t offset, size_t length) {
    std::string raw;
    for (size_t i = offset; i < offset + length && i < image.size(); ++i) raw += static_cast<char>(image[i]);
    return UTF8::trimmedOfSpaceAndControls(UTF8::repaired(raw));
}

}  // namespace

// The file name outranks the header, and within the name USA outranks Japan, which outranks
// Europe. With no clue in either, the answer is USA.
MegaDriveCore::Region MegaDriveCore::region(const std::string& name, const std::string& header) {
    std::string n = lower(name);
    bool usa = contains(n, "(usa") || contains(n, ", usa") || contains(n, "(world") || contains(n, "(brazil") ||
               contains(n, ", brazil");
    bool europe = contains(n, "europe") || contains(n, "(uk") || contains(n, "(germany") || contains(n, "(france") ||
                  contains(n, "(spain") || contains(n, "(italy") || contains(n, "(australia") ||
                  contains(n, "(sweden");
    bool japan = contains(n, "japan") || contains(n, "(korea") || contains(n, "(asia");
    if (usa) return Region::usa;
    // A name such as "Game (Japan, Europe)" counts as USA, which `build` turns into a machine that
    // is neither PAL nor Japanese.
    if (japan) return europe ? Region::usa : Region::japan;
    if (europe) return Region::europe;
    std::string h = header;
    for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (contains(h, "U") || contains(h, "4")) return Region::usa;
    // A lone hex digit is taken as a bit mask, tested in the order 4, 1, 8: "C" (12) has bit 4 and
    // gives USA, "9" gives Japan, "A" (10) gives Europe. Longer texts such as "JE" skip this and
    // are searched for letters.
    if (h.size() == 1 && std::isxdigit(static_cast<unsigned char>(h[0]))) {
        int v = std::stoi(h, nullptr, 16);
        if (v & 4) return Region::usa;
        if (v & 1) return Region::japan;
        if (v & 8) return Region::europe;
    }
    if (contains(h, "J")) return Region::japan;
    if (contains(h, "E")) return Region::europe;
    return Region::usa;
}

bool MegaDriveCore::is32X(const std::vector<uint8_t>& rom) {
    if (rom.size() < 273) return false;
    std::string raw(rom.begin() + 0x100, rom.begin() + 0x110);
    return contains(UTF8::repaired(raw), "32X");
}

// Takes the 48 bytes at 0x150, or those at 0x120 when the first are blank, and falls back to the
// file name if nothing printable in ASCII results. Runs of spaces collapse and words are recased:
// "SUPER  BALL 2" becomes "Super Ball 2".
std::string MegaDriveCore::titleFrom(const std::vector<uint8_t>& image, const std::string& name) {
    std::string t = text(image, 0x150, 48);
    if (t.empty()) t = text(image, 0x120, 48);
    std::string joined;
    size_t i = 0;
    while (i < t.size()) {
        size_t j = t.find(' ', i);
        if (j == std::string::npos) j = t.size();
        if (j > i) {
            if (!joined.empty()) joined += ' ';
            joined += t.substr(i, j - i);
        }
        i = j + 1;
    }
    if (joined.empty()) return name;
    for (unsigned char c : joined)
        if (c < 0x20 || c > 0x7E) return name;
    bool start = true;
    for (char& c : joined) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            start = true;
            continue;
        }
        c = static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
        start = false;
    }
    return joined;
}

void MegaDriveCore::refuseTooSmall(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system) {
    if (rom.size() >= 512) return;
    const char* what = system == BuiltInSystem::sega32x ? "32X" : "Mega Drive";
    throw EmulatorError::unsupportedROM(name + " is too small to be a " + what + " cartridge.");
}

// Passes an empty screen buffer, as there is no earlier machine to take one from; loadCartridge
// hands over the old one.
MegaDriveCore::MegaDriveCore(const std::vector<uint8_t>& rom, const std::string& name, BuiltInSystem system)
    : system_(system), output_(320 * 480, 0xFF000000u), fmLeft_(4096), fmRight_(4096), psgMono_(4096) {
    std::vector<uint32_t> screen;
    build(rom, name, screen);
}

// Members are assigned only once the new machine exists, so a ROM refused by one of the checks
// leaves the cartridge, title and CRC held before as they were.
void MegaDriveCore::build(const std::vector<uint8_t>& rom, const std::string& name, std::vector<uint32_t>& screen) {
    refuseTooSmall(rom, name, system_);
    std::vector<uint8_t> image = ROMImage::megaDrive(rom);
    // Checked again because the conversion above may return an image of another size, and the
    // header fields read below reach up to 0x1FF.
    if (image.size() < 512) throw EmulatorError::corrupt("The cartridge image is damaged.");
    if (image.size() > 0xA00000)
        throw EmulatorError::unsupportedROM(name + " is larger than any Mega Drive board Vantile supports.");
    // Taken before the odd-length padding below, so the added 0xFF is not part of the number that
    // ties states to this cartridge.
    const uint32_t crc = Checksums::crc32(image);
    std::string title = titleFrom(image, name);
    Region r = region(name, text(image, 0x1F0, 16));
    bool isPal = r == Region::europe;
    bool six = contains(text(image, 0x190, 16), "6");
    if (image.size() & 1) image.push_back(0xFF);
    machine_ = std::make_unique<MegaDriveMachine>(image, isPal, r != Region::japan, six, std::move(screen));
    setVideoStandard(isPal);
    crc_ = crc;
    title_ = std::move(title);
}

void MegaDriveCore::loadCartridge(const std::vector<uint8_t>& rom, const std::string& name) {
    if (extension_ || system_ != BuiltInSystem::megadrive)
        throw std::logic_error("only a plain Mega Drive core takes another cartridge");
    // The old machine is without its screen while `build` runs, so the handler must put the buffer
    // back before rethrowing; that machine stays in use after a refusal.
    std::vector<uint32_t> screen = std::move(machine_->vdp.screen);
    try {
        build(rom, name, screen);
    } catch (...) {
        machine_->vdp.screen = std::move(screen);
        throw;
    }
    videoWidth_ = 320;
    videoHeight_ = 224;
    audio_.clear();
    clearPicture();
}

// The picture shown cleared to black, unless it is black already (nothing drawn or loaded
// into it since it was): the cartridge fuzz program takes a cartridge per input, and
// most inputs draw no frame.
void MegaDriveCore::clearPicture() {
    if (!outputBlack_) fillPixels(output_, 0xFF000000u);
    outputBlack_ = true;
}

// Takes a machine built elsewhere, so none of the ROM checks in `build` run here. `machine` must
// not be null: runFrame and the state code use it unchecked.
MegaDriveCore::MegaDriveCore(BuiltInSystem system, std::string title, uint32_t crc, bool pal,
                             std::unique_ptr<MegaDriveMachine> machine, std::unique_ptr<MegaDriveCoreExtension> extension)
    : system_(system),
      title_(std::move(title)),
      machine_(std::move(machine)),
      crc_(crc),
      output_(320 * 480, 0xFF000000u),
      fmLeft_(4096),
      fmRight_(4096),
      psgMono_(4096),
      extension_(std::move(extension)) {
    setVideoStandard(pal);
}

void MegaDriveCore::setVideoStandard(bool pal) {
    frameRate_ = pal ? palRate : ntscRate;
    linePixelAspect_ = pal ? palAspect : ntscAspect;
}

void MegaDriveCore::runFrame() {
    if (extension_) {
        extension_->beforeFrame(*machine_);  // counts the frames and serves the dumps itself
    } else if (const auto& dumps = switches::mainDumps(); !dumps.frames.empty()) [[unlikely]] {
        // The count goes up before the compare, and the RAM written is as it stands before that
        // frame runs.
        switches::serveMainDump(dumps, ++dumpFrames_, machine_->ram.data(), machine_->ram.size());
    }
    machine_->runFrame();
    copyPicture();
    collectAudio();
    if (extension_) extension_->afterFrame(*machine_);
}

void MegaDriveCore::copyPicture() {
    const VDP& v = machine_->vdp;
    int width = v.h40() ? 320 : 256;
    bool tall = (v.regs[1] & 0x08) && v.pal;
    // Only a PAL machine with this register bit set gets 240 lines; a double frame doubles either
    // height, up to the 480 lines `output_` has room for.
    int height = v.doubleFrame ? (tall ? 480 : 448) : (tall ? 240 : 224);
    videoWidth_ = width;
    videoHeight_ = height;
    // Code that writes pixels into `output_` must drop this flag, or the next clearPicture would
    // skip the fill and leave them showing.
    outputBlack_ = false;
    // Source rows lie 320 pixels apart, but output rows are packed at the current width: at 256
    // wide, row 1 is read from pixel 320 and written to pixel 256.
    for (int y = 0; y < height; ++y)
        std::memcpy(&output_[static_cast<size_t>(y) * width], &v.screen[static_cast<size_t>(y) * 320],
                    static_cast<size_t>(width) * sizeof(uint32_t));
}

void MegaDriveCore::collectAudio() {
    YM2612& ym = machine_->ym;
    auto& psg = machine_->psg;
    while (ym.left.samplesAvailable() > 0) {
        // Takes equal counts from all streams so they stay in step. With 900 FM and 890 PSG
        // samples, 890 are mixed, then `n` is 0 and the loop ends, leaving 10 FM samples for the
        // next call.
        int64_t n = std::min<int64_t>({psg.samplesAvailable(), ym.left.samplesAvailable(), 4096});
        if (n <= 0) break;
        ym.left.read(fmLeft_.data(), n);
        ym.right.read(fmRight_.data(), n);
        psg.read(psgMono_.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            float p = psgMono_[i] * 0.125f;
            auto pcm = [&](float fm) -> int16_t {
                float v = (fm + p) * mixLevel * 32767.0f;
                // Clamped before the cast, since converting an out-of-range float to an integer is
                // undefined. A NaN fails both compares and is caught by the `v != v` test.
                if (v >= 32767.0f) return 32767;
                if (v <= -32768.0f) return -32768;
                if (v != v) return 0;
                return static_cast<int16_t>(v);
            };
            audio_.push(pcm(fmLeft_[i]), pcm(fmRight_[i]));
        }
    }
}

void MegaDriveCore::reset() {
    machine_->powerOn();
    audio_.clear();
    clearPicture();
}

void MegaDriveCore::setInput(int port, uint32_t state) {
    if (port == 0 || port == 1) machine_->pads[port] = state;
}

int MegaDriveCore::readAudio(int16_t* into, int maxFrames) {
    return static_cast<int>(audio_.read(into, maxFrames));
}

std::optional<std::vector<uint8_t>> MegaDriveCore::batteryRAM() const {
    if (extension_) return extension_->battery();
    if (!machine_->sram) return std::nullopt;
    return *machine_->sram;
}

void MegaDriveCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (extension_ && data && !data->empty()) return extension_->setBattery(*data);
    if (!data || data->empty() || !machine_->sram) return;
    // Data of another size is accepted: a longer block is cut, a shorter one replaces only the
    // start, so 8192 bytes loaded into 32768 leave the last 24576 unchanged.
    size_t n = std::min(data->size(), machine_->sram->size());
    std::copy(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(n), machine_->sram->begin());
}

std::optional<uint8_t> MegaDriveCore::achievementByte(uint32_t a) {
    // Work RAM is held with the two bytes of each word swapped relative to these addresses, so
    // address 0 reads `ram[1]` and address 1 reads `ram[0]`. Battery RAM, from 0x10000 up, is read
    // unswapped.
    if (a < 0x10000) return machine_->ram[a ^ 1];
    if (a < 0x20000) {
        uint32_t i = a - 0x10000;
        if (machine_->sram && i < machine_->sram->size()) return (*machine_->sram)[i];
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> MegaDriveCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(700000);
    saveStateInto(out);
    return out;
}

bool MegaDriveCore::saveStateInto(std::vector<uint8_t>& into) {
    write(into, true);
    return true;
}

void MegaDriveCore::write(std::vector<uint8_t>& into, bool whole) const {
    StateWriter w(std::move(into));
    write(w, whole);
    into = std::move(w.data);
}

// `apply` reads these fields back in the same order and demands that nothing is left over, so a
// change here needs the same change there.
void MegaDriveCore::write(StateWriter& w, bool whole) const {
    w.header("MegaDrive", 1);
    w.u32(crc_);
    machine_->save(w, whole);
    w.integer(videoWidth_);
    w.integer(videoHeight_);
    if (whole) w.raw(output_.data(), savedPixels * sizeof(uint32_t));
}

// Goes through the same `write` as a save, with a writer that compares, so a field added to the
// record is compared as well.
bool MegaDriveCore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    StateWriter w = blocks ? StateWriter::comparingWith(state, blocks) : StateWriter::comparingWith(state);
    write(w, true);
    return w.matches();
}

// Header and CRC are tested before the machine is touched. Past that point a false return may
// leave it partly read over, which is why `load` keeps a snapshot. `restoring` sets the picture
// size even from a record that fails, forced to a legal value.
bool MegaDriveCore::apply(const std::vector<uint8_t>& data, bool restoring, bool whole, const RecordSpan* within,
                          bool mustLoad) {
    StateReader r(data);
    if (!r.header("MegaDrive", 1) || r.u32() != crc_) return false;
    machine_->readState(r, whole);
    int64_t w = r.integer(), h = r.integer();
    // The machine's memories and the picture are copied last, once all has read well.
    const uint8_t* picture = whole ? r.view(savedPixels * sizeof(uint32_t)) : nullptr;
    bool ok = r.ok() && r.remaining() == 0 && (w == 256 || w == 320) && (h == 224 || h == 240 || h == 448 || h == 480);
    if (ok || restoring) {
        videoWidth_ = static_cast<int>(w == 256 ? 256 : 320);
        videoHeight_ = static_cast<int>((h == 240 || h == 448 || h == 480) ? h : 224);
    }
    // Where the memories and the picture lie in the record: a load over the state held
    // copies only the changed bytes where they lie as in that state. Where they lie
    // elsewhere, it takes them all (where they differ), and so does every load over
    // after it up to the next that must load: its changed bytes may be given from a
    // state loaded before.
    const RecordSpan all{data.data(), data.data() + data.size()};
    if (ok && whole) {
        std::array<size_t, 11> places{};
        const auto noted = machine_->memoriesNoted();
        // Offsets are stored plus one so that 0 can mean a memory absent from the record.
        for (size_t i = 0; i < noted.size(); ++i) places[i] = noted[i] ? size_t(noted[i] - data.data()) + 1 : 0;
        places[10] = size_t(picture - data.data());
        const bool over = within != nullptr;
        // Say A is loaded whole and B, laid out differently, over it: B is taken in full and
        // `moved_` set. C, laid out like B, is still taken in full. D with `mustLoad` is too, but
        // clears the flag, so E in the same layout copies only its span.
        if (over && (moved_ || places != heldPlaces_)) {
            within = &all;
            moved_ = true;
        }
        if (!over || mustLoad) moved_ = false;
        heldPlaces_ = places;
    }
    if (ok) {
        machine_->takeMemories(within);
        if (picture) {
            takeBlock(reinterpret_cast<uint8_t*>(output_.data()), picture, savedPixels * sizeof(uint32_t), within);
            outputBlack_ = false;
        }
    }
    return ok;
}

bool MegaDriveCore::loadState(const std::vector<uint8_t>& data) { return load(data, nullptr, false); }

bool MegaDriveCore::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                                  bool mustLoad) {
    // Clamped to the record and to each other: for 100 bytes, 120 to 200 becomes the empty span
    // 100 to 100, and a reversed 50 to 20 becomes 20 to 20.
    const size_t to = std::min(changedTo, state.size()), from = std::min(changedFrom, to);
    const RecordSpan within{state.data() + from, state.data() + to};
    return load(state, &within, mustLoad);
}

bool MegaDriveCore::load(const std::vector<uint8_t>& data, const RecordSpan* within, bool mustLoad) {
    // No snapshot is taken on this path, so nothing is put back if the state is refused.
    if (mustLoad) {
        if (!apply(data, false, true, within, true)) return false;
        audio_.clear();
        return true;
    }
    {
        // Turns away another cartridge's state before the cost of writing a snapshot.
        StateReader r(data);
        if (!r.header("MegaDrive", 1) || r.u32() != crc_) return false;
    }
    // The machine as it was, in a buffer kept between loads, put back if the state is
    // refused. A refused state never reaches the memories or the picture (they are copied
    // last), so the snapshot leaves them out.
    write(loadBackup_, false);
    if (apply(data, false, true, within)) {
        audio_.clear();
        return true;
    }
    // With `whole` false the record of where the held memories lie is left alone, which is right
    // because the refused state did not replace them.
    apply(loadBackup_, true, false);
    return false;
}

}  // namespace vantile::md
