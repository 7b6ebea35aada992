#include "systems/lynx/LynxCore.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateRollback.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/lynx/LynxSystem.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace vantile::lynx {

namespace {

constexpr const char* stateTag = "Lynx";
constexpr int64_t stateVersion = 2;
constexpr const char* needsBootROM =
    "The Atari Lynx needs its boot ROM, lynxboot.img (or the set lynx.zip). Choose the folder it is in in Settings ▸ BIOS.";
constexpr const char* wrongBootROM =
    "The Atari Lynx's boot ROM in the BIOS folder is not the right one (lynxboot.img, CRC 0D973C9D). Choose the folder "
    "with the right one in Settings ▸ BIOS.";

std::string withoutExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) return name;
    return name.substr(0, dot);
}

// Games that play with the handheld turned, when their image carries no header saying so.
int tableRotation(const std::string& title) {
    static const std::map<std::string, int> rotations = {
        {"gauntlet - the third encounter", 1}, {"klax", 1}, {"lexis", 2}, {"nfl football", 2}, {"raiden", 2},
        {"centipede", 2}};
    std::string key = title.substr(0, title.find(" ("));
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto it = rotations.find(key);
    return it == rotations.end() ? 0 : it->second;
}

}  // namespace

std::optional<std::vector<uint8_t>> LynxCore::bootROM(const CoreContext& context) {
    if (auto file = context.bios({"lynxboot.img"}); file && file->size() >= 512)
        return std::vector<uint8_t>(file->begin(), file->begin() + 512);
    auto zip = context.bios({"lynx.zip"});
    if (!zip) return std::nullopt;
    std::map<std::string, std::vector<uint8_t>> members;
    try {
        members = ROMLoader::zipContents(*zip);
    } catch (...) {
        return std::nullopt;
    }
    auto it = members.find("lynx.bin");
    if (it == members.end() || it->second.size() < 512) return std::nullopt;
    return std::vector<uint8_t>(it->second.begin(), it->second.begin() + 512);
}

std::vector<uint8_t> LynxCore::prepareImage(const std::vector<uint8_t>& rom, const std::string& title, int& rotation) {
    rotation = 0;
    if (rom.size() < 4) return rom;
    if (std::memcmp(rom.data(), "LYNX", 4) == 0) {
        if (rom.size() >= 59 && rom[58] <= 2) rotation = rom[58];
        return rom;
    }
    const size_t size = rom.size();
    if (size < 65536 || size > 524288 || size % 65536) return rom;
    // Bank 0 holds 256 pages of one of the cartridge's page sizes: an image between two of
    // them is padded with erased bytes up to the next.
    size_t padded = 65536;
    while (padded < size) padded *= 2;
    rotation = tableRotation(title);
    std::vector<uint8_t> out(64, 0);
    std::memcpy(out.data(), "LYNX", 4);
    out[4] = 0;
    out[5] = uint8_t(padded >> 16);
    out[8] = 1;
    std::memcpy(out.data() + 10, title.data(), std::min<size_t>(31, title.size()));
    std::memcpy(out.data() + 42, "Vantile", 7);
    out[58] = uint8_t(rotation);
    out.insert(out.end(), rom.begin(), rom.end());
    out.resize(64 + padded, 0xFF);
    return out;
}

uint32_t LynxCore::buttonWord(uint32_t pad, int rotation) {
    // Up, Down, Left, Right under rotations 0, 1 and 2.
    static const uint32_t directions[3][4] = {
        {0x40, 0x80, 0x10, 0x20}, {0x10, 0x20, 0x80, 0x40}, {0x20, 0x10, 0x40, 0x80}};
    const int r = rotation >= 0 && rotation <= 2 ? rotation : 0;
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b)
        if (pad & (1u << b)) word |= directions[r][b];
    if (pad & 0x10) word |= 0x01;
    if (pad & 0x20) word |= 0x02;
    if (pad & 0x40) word |= 0x08;
    if (pad & 0x80) word |= 0x04;
    if (pad & 0x100) word |= 0x100;
    return word;
}

LynxCore::LynxCore(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& boot)
    : title_(withoutExtension(name)), host_(std::make_unique<LynxHost>()) {
    const std::vector<uint8_t> bytes = prepareImage(rom, title_, rotation_);
    if (lynxhost_open(host_.get(), bytes.data(), uint32_t(bytes.size()), boot.data(), uint32_t(boot.size()),
                      rotation_) != 0)
        throw EmulatorError::missingBIOS(wrongBootROM);
    // A copy of a black picture made once: filling it word by word is much of building a
    // core under the sanitizers.
    static const std::vector<uint32_t> black(25600, 0xFF000000u);
    pixels_ = black;
    width_ = rotation_ == 0 ? 160 : 102;
    height_ = rotation_ == 0 ? 102 : 160;
}

LynxCore::~LynxCore() {
    lynxhost_close(host_.get());
    SpareBuffers<uint8_t>::shared().give(std::move(loadBackup_));  // for the next core's loads
}

namespace {
// The same for every picture: no coverage hooks per pixel in the fuzz build.
VANTILE_NO_COVERAGE void opaque(uint32_t* into, const uint32_t* from, size_t count) {
    for (size_t i = 0; i < count; ++i) into[i] = from[i] | 0xFF000000u;
}
}  // namespace

void LynxCore::copyPicture(bool resize) {
    int32_t w = 0, h = 0;
    const uint32_t* picture = lynxhost_frame(host_.get(), &w, &h);
    opaque(pixels_.data(), picture, size_t(w) * size_t(h));
    if (resize) width_ = w, height_ = h;
}

void LynxCore::runFrame() {
    const int64_t t = cycleRemainder_ + clocksPerSecond;
    lastBudget_ = uint32_t(t / 75);
    cycleRemainder_ = t % 75;
    lynxhost_run(host_.get(), lastBudget_);
    copyPicture(true);

    uint32_t length = 0;
    const int32_t n = lynxhost_sound(host_.get(), times_.get(), deltas_.get(), sides_.get(),
                                     int32_t(LynxHost::maxSoundChanges), &length);
    lastSoundClocks_ = length;
    for (int32_t i = 0; i < n; ++i) {
        const float delta = float(deltas_[size_t(i)]) * 0.000869140625f;
        (sides_[size_t(i)] ? right_ : left_).addDelta(times_[size_t(i)], delta);
    }
    left_.endFrame(length);
    right_.endFrame(length);
    const int64_t got = left_.read(leftScratch_.data(), int64_t(leftScratch_.size()));
    right_.read(rightScratch_.data(), got);
    for (int64_t i = 0; i < got; ++i)
        audio_.push(AudioAccumulator::pcm(leftScratch_[size_t(i)]), AudioAccumulator::pcm(rightScratch_[size_t(i)]));
}

void LynxCore::reset() {
    lynxhost_reset(host_.get());
    audio_.clear();
}

void LynxCore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    lynxhost_set_buttons(host_.get(), buttonWord(state, rotation_));
}

int LynxCore::readAudio(int16_t* into, int maxFrames) { return int(audio_.read(into, maxFrames)); }

std::optional<std::vector<uint8_t>> LynxCore::batteryRAM() const {
    std::vector<uint8_t> image = lynxhost_eeprom(host_.get());
    if (image.empty()) return std::nullopt;
    return image;
}

void LynxCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    lynxhost_set_eeprom(host_.get(), data->data(), uint32_t(std::min<size_t>(data->size(), UINT32_MAX)));
}

namespace {
// Version 2: the tag and version, the clock remainder, then the machine's record in line.
// Version 1 held the same record as a block behind its byte count; both are read.
constexpr int64_t blockVersion = 1;

// The remainder of a frame's clocks, 0 to 74.
bool readRemainder(StateReader& r, int64_t& remainder) {
    remainder = r.i64();
    return !r.failed() && remainder >= 0 && remainder < 75;
}

// A state's wrapper, read up to the machine's record: where it starts and, for the block
// form, where it ends. False where the tag, version, remainder or block size is wrong.
struct Wrapper {
    int64_t remainder = 0;
    size_t recordAt = 0, recordEnd = 0;  // recordEnd 0: the record runs on into the rest
};
bool readWrapper(const std::vector<uint8_t>& state, Wrapper& out) {
    {
        StateReader r(state);
        if (r.header(stateTag, stateVersion) && readRemainder(r, out.remainder)) {
            out.recordAt = size_t(r.position());
            return true;
        }
    }
    StateReader r(state);
    if (!r.header(stateTag, blockVersion) || !readRemainder(r, out.remainder)) return false;
    const uint32_t size = r.u32();
    if (r.failed() || size == 0 || size > uint64_t(r.remaining())) return false;
    out.recordAt = size_t(r.position());
    out.recordEnd = out.recordAt + size;
    return true;
}
}  // namespace

std::optional<std::vector<uint8_t>> LynxCore::saveState() {
    std::vector<uint8_t> out;
    if (!saveStateInto(out)) return std::nullopt;
    return out;
}

bool LynxCore::saveStateInto(std::vector<uint8_t>& into) {
    if (!host_->lynx) return false;
    StateWriter w(std::move(into));
    w.data.clear();
    // Room for the whole state at once: grown as written, a first save (a load's backup on
    // a new core) moved itself into fresh mappings twice.
    w.data.reserve(stateRoom_);
    w.header(stateTag, stateVersion);
    w.i64(cycleRemainder_);
    lynxhost_save_state(host_.get(), w);
    // After the machine's record: what it leaves out, so that a load replays exactly.
    const LynxSystem& sys = *host_->lynx;
    sys.mikey->saveExtras(w);
    w.u32(sys.previousStrobe);
    left_.save(w);
    right_.save(w);
    w.u32(host_->drawing);
    for (const auto& picture : host_->pictures) w.raw(picture.data(), picture.size() * 4);
    stateRoom_ = std::max(stateRoom_, w.data.size());
    into = std::move(w.data);
    return true;
}

bool LynxCore::apply(const std::vector<uint8_t>& state) {
    Wrapper wrapper;
    if (!readWrapper(state, wrapper)) return false;
    StateReader r(state.data() + wrapper.recordAt, state.size() - wrapper.recordAt);
    if (wrapper.recordEnd) {
        // The block form: the record within its block, the rest after it.
        StateReader record(state.data() + wrapper.recordAt, wrapper.recordEnd - wrapper.recordAt);
        if (!lynxhost_load_state(host_.get(), record)) return false;
        r.skip(int64_t(wrapper.recordEnd - wrapper.recordAt));
    } else if (!lynxhost_load_state(host_.get(), r)) {
        return false;
    }
    LynxSystem& sys = *host_->lynx;
    sys.mikey->loadExtras(r);
    const uint32_t strobe = r.u32();
    left_.load(r);
    right_.load(r);
    const uint32_t drawing = r.u32();
    if (r.failed() || drawing > 1) return false;
    for (auto& picture : host_->pictures) r.raw(picture.data(), picture.size() * 4);
    if (r.failed() || r.remaining() != 0) return false;
    sys.previousStrobe = strobe ? 1 : 0;
    host_->drawing = drawing;
    host_->shown = drawing ^ 1;
    sys.mikey->setPicture(reinterpret_cast<uint8_t*>(host_->pictures[drawing].data()));
    cycleRemainder_ = wrapper.remainder;
    return true;
}

bool LynxCore::loadState(const std::vector<uint8_t>& state) {
    // A wrong wrapper is refused before anything is saved or written.
    Wrapper wrapper;
    if (!readWrapper(state, wrapper) || !host_->lynx) return false;
    // A record refused part way is undone: the machine reads back the state taken first.
    // That state goes into a buffer kept from load to load, on a new core one of a core
    // gone where there is one of this size: a fresh one is a new mapping under the sanitizers.
    if (loadBackup_.capacity() == 0) loadBackup_ = SpareBuffers<uint8_t>::shared().take(stateRoom_);
    // An older record ("LYS2") carries the cartridge's banks and the boot ROM, which this
    // core's own states leave out: kept aside, they are put back when the load is refused.
    LynxSystem& sys = *host_->lynx;
    const bool older = state.size() >= wrapper.recordAt + 4 && std::memcmp(state.data() + wrapper.recordAt, "LYS2", 4) == 0;
    std::optional<LynxCart::Image> cartImage;
    std::array<uint8_t, 512> bootBytes{};
    if (older) {
        cartImage = sys.cart->image();
        bootBytes = sys.rom->bytes();
    }
    if (!readStateOrRestoreInto(
            state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
            [this](const std::vector<uint8_t>& s) { return apply(s); })) {
        if (cartImage) {
            sys.cart->setImage(std::move(*cartImage));
            sys.rom->setBytes(bootBytes);
        }
        return false;
    }
    audio_.clear();
    copyPicture(false);
    return true;
}

namespace {

std::string byteCount(size_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    out += n == 1 ? " byte" : " bytes";
    return out;
}

}  // namespace

void LynxCore::checkImage(const std::vector<uint8_t>& rom, const std::string& name) {
    const std::string file = ROMLoader::fileName(name);
    auto refuse = [&](const std::string& why) { throw EmulatorError::unsupportedROM(file + why); };
    if (rom.empty()) refuse(" is empty: it holds no Atari Lynx game.");
    const bool program = rom.size() >= 10 && std::memcmp(rom.data() + 6, "BS93", 4) == 0;
    if (ROMLoader::extension(name) == "o" && !program)
        refuse(" is not an Atari Lynx program: it is " + byteCount(rom.size()) +
               " long and lacks the 10-byte BS93 header a program starts with.");
    if (program) {
        // The header's length counts the header; the program is loaded into the 64 KiB RAM.
        const size_t length = size_t(rom[4]) << 8 | rom[5];
        if (length > rom.size())
            refuse(" is shorter than its header says: an Atari Lynx program of " + byteCount(length) + " in " +
                   byteCount(rom.size()) + ".");
        if (rom.size() > 65536 + 10) refuse(" is larger than any Atari Lynx program (64 KiB).");
        return;
    }
    const bool headed = rom.size() >= 64 && std::memcmp(rom.data(), "LYNX", 4) == 0;
    if (ROMLoader::extension(name) == "lnx" && !headed)
        refuse(" is not an Atari Lynx cartridge image: it is " + byteCount(rom.size()) +
               " long and lacks the 64-byte LYNX header a .lnx file starts with.");
    if (headed && rom.size() == 64) refuse(" is an Atari Lynx cartridge's header alone, with no cartridge after it.");
    if (headed && (rom[8] | rom[9] << 8) == 1) {
        // Each bank holds 256 pages of the header's page size.
        const size_t pages = 256 * (size_t(rom[4] | rom[5] << 8) + size_t(rom[6] | rom[7] << 8));
        if (pages > rom.size() - 64)
            refuse(" is shorter than its header says: an Atari Lynx cartridge of " + byteCount(pages) + " in " +
                   byteCount(rom.size() - 64) + " after the header.");
    }
}

std::unique_ptr<EmulatorCore> makeLynxCore(const std::vector<uint8_t>& rom, const std::string& name,
                                           const CoreContext& context) {
    LynxCore::checkImage(rom, name);  // the game before the boot ROM
    auto boot = LynxCore::bootROM(context);
    if (!boot) throw EmulatorError::missingBIOS(needsBootROM);
    return std::make_unique<LynxCore>(rom, name, *boot);
}

}  // namespace vantile::lynx
