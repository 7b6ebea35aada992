#include "systems/ngp/NGPCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateRollback.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace vantile::ngp {

namespace {

int16_t sample(float v) {
    float s = v * 32767.0f;
    if (!(s == s)) return 0;
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return static_cast<int16_t>(s);
}

}  // namespace

// NGP_DUMP: "<frame>:<folder>"; anything else disables the dump, a frame number longer
// than 18 digits too (no frame count reaches it, and stoll would overflow). Read when a
// core is made.
std::optional<NGPCore::Dump> NGPCore::dumpSetting() {
    const char* v = std::getenv("NGP_DUMP");
    if (!v) return std::nullopt;
    std::string s(v);
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 18) return std::nullopt;
    std::string number = s.substr(0, colon);
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return Dump{std::stoll(number), s.substr(colon + 1)};
}

namespace {

constexpr std::string_view batteryTag = "NGPFlash";
constexpr std::string_view stateTag = "NeoGeoPocket";

}  // namespace

std::optional<int64_t> NGPCore::parseFixedTime(const char* text) {
    if (!text) return std::nullopt;
    std::string s(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size() || s.size() - i > 19) return std::nullopt;
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str() + i, nullptr, 10);
    if (errno) return std::nullopt;
    // Only values that fit a signed 64-bit integer parse; any other falls back to the host date.
    if (negative) {
        if (v > uint64_t(INT64_MAX) + 1) return std::nullopt;
        return NGPMachine::clampRTC(v ? -1 : 0);
    }
    if (v > uint64_t(INT64_MAX)) return std::nullopt;
    return NGPMachine::clampRTC(static_cast<int64_t>(v));
}

int64_t NGPCore::secondsFromDate(int year, int month, int day, int hour, int minute, int second) {
    year = std::clamp(year, 2000, 2199);
    return NGPMachine::clampRTC(NGPMachine::secondsFor(year, month, day, hour, minute, second));
}

void NGPCore::checkCartridge(const std::vector<uint8_t>& rom, const std::string& name) {
    if (rom.size() < 64) throw EmulatorError::unsupportedROM(name + " is too small to be a Neo Geo Pocket game.");
    uint32_t start = rom[0x1C] | uint32_t(rom[0x1D]) << 8 | uint32_t(rom[0x1E]) << 16 | uint32_t(rom[0x1F]) << 24;
    bool inCartridge = (start >= 0x200000 && start <= 0x3FFFFF) || (start >= 0x800000 && start <= 0x9FFFFF);
    if (!inCartridge)
        throw EmulatorError::unsupportedROM(
            name + " is not a Neo Geo Pocket game (its header has no start address in the cartridge).");
}

void NGPCore::setClock() {
    if (auto fixed = parseFixedTime(std::getenv("NGP_FIXED_TIME"))) {
        machine_->rtcSeconds = *fixed;
    } else {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local))
            machine_->rtcSeconds = secondsFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                   local.tm_min, std::min(local.tm_sec, 59));
    }
}

NGPCore::NGPCore(const std::vector<uint8_t>& rom, const std::string& name)
    : title_(withoutExtension(name, "/\\")), dump_(dumpSetting()) {
    checkCartridge(rom, name);
    crc_ = Checksums::crc32(rom);
    machine_ = std::make_unique<NGPMachine>(rom);
    // The machine came up powered on; the clock is no part of power on.
    setClock();
}

bool NGPCore::rebuild(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& from) {
    checkCartridge(rom, name);
    StateReader r(from);
    if (!r.header(stateTag, 1)) return false;
    (void)r.u32();  // the checksum of the cartridge it was saved with
    machine_->insertCartridge(rom);
    if (!readMachineAndPicture(r, nullptr)) return false;
    title_ = withoutExtension(name, "/\\");
    crc_ = Checksums::crc32(rom);
    frames_ = 0;
    audio_.clear();
    setClock();
    return true;
}

void NGPCore::runFrame() {
    machine_->runFrame();
    ++frames_;
    if (dump_ && frames_ == dump_->frame) dumpMemory();
    std::copy(machine_->video.screen.begin(), machine_->video.screen.end(), output_.begin());
    collectAudio();
}

void NGPCore::dumpMemory() {
    const auto& folder = dump_->folder;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ofstream ram(folder + "/ram.bin", std::ios::binary);
    ram.write(reinterpret_cast<const char*>(machine_->ram.data()), static_cast<std::streamsize>(machine_->ram.size()));
    ram.write(reinterpret_cast<const char*>(machine_->soundRAM.data()),
              static_cast<std::streamsize>(machine_->soundRAM.size()));
    std::ofstream vram(folder + "/vram.bin", std::ios::binary);
    vram.write(reinterpret_cast<const char*>(machine_->video.vram.data()),
               static_cast<std::streamsize>(machine_->video.vram.size()));
}

void NGPCore::collectAudio() {
    NGPMachine& m = *machine_;
    while (m.psg.leftBuffer().samplesAvailable() > 0) {
        int64_t n = m.psg.leftBuffer().read(left_.data(), 4096);
        if (n <= 0) break;
        m.psg.rightBuffer().read(right_.data(), n);
        int64_t nl = m.dacLeft.read(dacL_.data(), n), nr = m.dacRight.read(dacR_.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            size_t k = static_cast<size_t>(i);
            float l = left_[k] + (i < nl ? dacL_[k] : 0.0f), r = right_[k] + (i < nr ? dacR_[k] : 0.0f);
            audio_.push(sample(l), sample(r));
        }
    }
    while (m.dacLeft.read(dacL_.data(), 4096) > 0) {
    }
    while (m.dacRight.read(dacR_.data(), 4096) > 0) {
    }
}

void NGPCore::reset() {
    machine_->powerOn();
    audio_.clear();
}

void NGPCore::setInput(int port, uint32_t state) {
    if (port == 0) machine_->pad = static_cast<uint8_t>(state & 0x7F);
}

int NGPCore::readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audio_.read(into, maxFrames)); }

std::optional<std::vector<uint8_t>> NGPCore::batteryRAM() const {
    StateWriter w(4096);
    w.header(batteryTag, 1);
    w.u32(crc_);
    machine_->writePageList(w);
    machine_->flashChanged = false;
    return std::move(w.data);
}

void NGPCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    StateReader r(*data);
    if (!r.header(batteryTag, 1) || r.u32() != crc_) return;
    NGPMachine& m = *machine_;
    uint32_t n = r.u32();
    // More pages than the image holds is no save of this core: nothing is applied, and
    // nothing is read or allocated for a count the buffer cannot hold.
    if (r.failed() || n > NGPMachine::flashPages) return;
    // Page numbers first: any out of range and nothing is applied.
    std::vector<uint32_t> pages;
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        uint32_t p = r.u32();
        if (r.ok() && p >= NGPMachine::flashPages) return;
        pages.push_back(p);
    }
    for (uint32_t p : pages) {
        if (r.remaining() < static_cast<int64_t>(NGPMachine::pageSize)) r.fail();
        if (r.failed()) break;
        const size_t at = p * NGPMachine::pageSize;
        r.raw(m.flashUpTo(at / FlashChip::window, at % FlashChip::window + NGPMachine::pageSize) + at % FlashChip::window,
              NGPMachine::pageSize);
    }
    // A buffer cut short leaves the game as it came.
    if (r.failed()) m.restoreFlash();
    m.refreshFlashPages();
}

// The picture is kept for the next core built (emukit/SpareBuffers.hpp): a fresh one is a
// new mapping under the sanitizers, each page faulting in as it is written.
NGPCore::~NGPCore() { SpareBuffers<uint32_t>::shared().give(std::move(output_)); }

std::optional<std::vector<uint8_t>> NGPCore::saveState() {
    std::vector<uint8_t> out;
    saveStateInto(out);
    return out;
}

bool NGPCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.data.reserve(stateRoom);
    write(w, true);
    into = std::move(w.data);
    return true;
}

void NGPCore::write(StateWriter& w, bool memories) const {
    w.header(stateTag, 1);
    w.u32(crc_);
    machine_->save(w, memories);
    if (!memories) return;
    // The picture in one block where the memory order is the stream's (little-endian).
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(output_.data(), output_.size() * sizeof(uint32_t));
    } else {
        for (uint32_t p : output_) w.u32(p);
    }
}

bool NGPCore::stateEquals(const std::vector<uint8_t>& state) const {
    StateWriter w = StateWriter::comparingWith(state);
    write(w, true);
    return w.matches();
}

// The machine and then the picture, which must be all that is left (none in a snapshot
// without memories).
bool NGPCore::readMachineAndPicture(StateReader& r, StateMemories* later) {
    machine_->load(r, later);
    if (r.failed()) return false;
    if (later && !later->inRecord()) return r.remaining() == 0;
    if (r.remaining() != static_cast<int64_t>(output_.size() * 4)) return false;
    if constexpr (std::endian::native == std::endian::little) {
        if (later) later->read(r, output_.data(), output_.size() * sizeof(uint32_t));
        else r.raw(output_.data(), static_cast<int64_t>(output_.size() * sizeof(uint32_t)));
    } else {
        for (auto& p : output_) p = r.u32();
    }
    return !r.failed() && r.remaining() == 0;
}

bool NGPCore::apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed) {
    StateReader r(state);
    if (!r.header(stateTag, 1) || r.u32() != crc_) return false;
    // The state's memories noted in a list kept from load to load (a new one grew by an
    // allocation a memory); a snapshot's list stays empty.
    StateMemories none(false);
    StateMemories& later = memories ? noted_ : none;
    later.forget();  // a refused state's
    if (!readMachineAndPicture(r, &later)) return false;
    // The memories and the flash last, once all the rest has read well.
    if (changed)
        later.takeWithin(state.data(), changed->from, changed->to);
    else
        later.take();
    machine_->takeFlash();
    audio_.clear();
    return true;
}

bool NGPCore::loadState(const std::vector<uint8_t>& state) { return load(state, nullptr, false); }

bool NGPCore::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad) {
    const Changed changed{changedFrom, changedTo};
    return load(state, &changed, mustLoad);
}

bool NGPCore::load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad) {
    if (!stateMatches(state, stateTag, 1, crc_)) return false;
    if (mustLoad) return apply(state, true, changed);
    // A refused state never reaches the memories, the flash or the pictures (copied only
    // once it has read well), so the snapshot to go back to leaves them out: a tenth of
    // the state. Where the pictures' memory order is not the stream's they are read as
    // they come, and the snapshot holds them.
    constexpr bool whole = std::endian::native != std::endian::little;
    StateWriter w(std::move(loadBackup_));
    write(w, whole);
    loadBackup_ = std::move(w.data);
    if (apply(state, true, changed)) return true;
    apply(loadBackup_, whole);
    return false;
}

std::unique_ptr<EmulatorCore> makeNGPCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext&) {
    return std::make_unique<NGPCore>(rom, name);
}

}  // namespace vantile::ngp
