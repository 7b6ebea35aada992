#include "systems/jaguar/JaguarCore.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace vantile::jaguar {

namespace {

uint32_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    return h;
}

void checkSize(const std::vector<uint8_t>& rom, const std::string& name) {
    if (rom.size() < JaguarMachine::minCartSize)
        throw EmulatorError::unsupportedROM(name + " is too small to be an Atari Jaguar cartridge.");
    // The bus would refuse it with its own diagnostic; the user gets a sentence.
    if (rom.size() > JaguarBus::maxCartSize)
        throw EmulatorError::unsupportedROM(name + " is larger than 6 MiB, more than an Atari Jaguar cartridge holds.");
}

}  // namespace

VideoRegion JaguarCore::regionFromName(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool europe = lower.find("(europe") != std::string::npos;
    const bool other = lower.find("usa") != std::string::npos || lower.find("world") != std::string::npos;
    return europe && !other ? VideoRegion::pal : VideoRegion::ntsc;
}

JaguarCore::JaguarCore(std::vector<uint8_t> cart, const std::string& name, VideoRegion region,
                       std::optional<std::vector<uint8_t>> bios)
    : cart_(std::move(cart)), region_(region), bios_(std::move(bios)) {
    checkSize(cart_, name);
    SpareBuffers<uint32_t>::copy(picture_, blackPicture());
    cartTag_ = fnv1a(cart_);
    machine_ = boot();
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    title_ = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
    if (title_.empty()) title_ = "Atari Jaguar";
}

JaguarCore::~JaguarCore() { SpareBuffers<uint32_t>::shared().give(std::move(picture_)); }

// The boot ROM when there is one that works, else the start without it.
std::unique_ptr<JaguarMachine> JaguarCore::boot() const {
    if (bios_) {
        try {
            return JaguarMachine::biosBoot(cart_, *bios_, region_);
        } catch (const std::exception&) {
        }
    }
    return JaguarMachine::hleBoot(cart_, region_);
}

namespace {
// The whole picture, the same steps every frame: out of the fuzz build's coverage hooks.
// Four pixels a step: the sanitized build checks every access.
VANTILE_NO_COVERAGE void opaqueCopy(uint32_t* to, const uint32_t* from, size_t n) {
    typedef uint32_t Four __attribute__((vector_size(16)));
    constexpr Four alpha = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Four four;
        std::memcpy(&four, from + i, 16);
        four |= alpha;
        std::memcpy(to + i, &four, 16);
    }
    for (; i < n; ++i) to[i] = from[i] | 0xFF000000u;
}
}  // namespace

const std::vector<uint32_t>& JaguarCore::blackPicture() {
    static const std::vector<uint32_t> black(size_t(width) * height, 0xFF000000u);
    return black;
}

void JaguarCore::copyPicture() const {
    const Tom& tom = machine_->tom();
    const auto& fb = tom.framebuffer();
    if (picture_.size() != fb.size()) picture_.resize(fb.size());
    opaqueCopy(picture_.data(), fb.data(), fb.size());
    pictureWidth_ = tom.shownWidth();
    pictureClocks_ = tom.shownColumnClocks();
}

void JaguarCore::runFrame() {
    Jerry& jerry = machine_->jerry();
    jerry.pads = pads_;
    pictureLoaded_ = pictureHeld_ = false;  // drawn over by the frame
    try {
        machine_->runFrames(1);
    } catch (const std::exception&) {
        // The frame ends where it stopped; what was drawn is shown.
    }
    copyPicture();
    if (jerry.audioPairs.empty()) return;
    const double rate = jerry.i2sRate();
    if (!resampler_ || std::fabs(rate - resamplerRate_) > 1.0) {
        resampler_ = std::make_unique<PCMResampler>(rate, 48000.0, 8192);
        resamplerRate_ = rate;
    }
    resampler_->push(jerry.audioPairs.data(), int64_t(jerry.audioPairs.size() / 2));
    resampler_->drain(audio_);
    jerry.audioPairs.clear();
}

void JaguarCore::runHalflines(int count) {
    machine_->jerry().pads = pads_;
    pictureHeld_ = false;
    try {
        machine_->runHalflines(count);
    } catch (const std::exception&) {
        // The slice ends where it stopped, as a frame does.
    }
    // Tom's picture as the slice left it is the one shown: the loaded one unless a field
    // was presented, copied when first asked for.
    pictureLoaded_ = true;
}

void JaguarCore::reset() {
    showLoadedPicture();  // the picture stays through a reset
    pictureHeld_ = false;
    try {
        auto fresh = boot();
        SerialEEPROM& old = machine_->jerry().eeprom();
        if (old.hasData()) {
            const auto bytes = old.contents();
            fresh->jerry().eeprom().setContents(bytes);
        }
        machine_ = std::move(fresh);
    } catch (const std::exception&) {
        // The old machine stays.
    }
    resampler_.reset();
    resamplerRate_ = 0;
    audio_.clear();
}

void JaguarCore::setInput(int port, uint32_t state) {
    if (port == 0 || port == 1) pads_[size_t(port)] = state;
}

int JaguarCore::readAudio(int16_t* into, int maxFrames) { return int(audio_.read(into, maxFrames)); }

std::optional<std::vector<uint8_t>> JaguarCore::batteryRAM() const {
    const SerialEEPROM& e = machine_->jerry().eeprom();
    if (!e.hasData()) return std::nullopt;
    const auto bytes = e.contents();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void JaguarCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    SerialEEPROM& e = machine_->jerry().eeprom();
    e.setContents(*data);
    e.setTracking(true, e.revision());
}

std::optional<std::vector<uint8_t>> JaguarCore::saveState() {
    std::vector<uint8_t> out;
    saveStateInto(out);
    return out;
}

bool JaguarCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    writeState(w, 0);
    into = std::move(w.data);
    return true;
}

bool JaguarCore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    // The blob's length goes before it: the one the state gives is compared, and the
    // blob written must be that long.
    StateReader head(state);
    if (!head.header(stateTag, stateVersion)) return false;
    head.u32();
    const uint32_t length = head.u32();
    if (head.failed()) return false;
    StateWriter w = StateWriter::comparingWith(state, blocks);
    return writeState(w, length) == length && w.matches();
}

// The whole save, giving the length of the machine's blob. A writer that fills a buffer
// gets that length patched in before the blob; a comparing one compares `blobLength`.
uint32_t JaguarCore::writeState(StateWriter& w, uint32_t blobLength) const {
    w.header(stateTag, stateVersion);
    w.u32(cartTag_);
    // The machine's blob as a byte block, written in place: its length goes in after it.
    const size_t lengthAt = w.size();
    w.u32(blobLength);
    machine_->saveState(w);
    const uint32_t length = uint32_t(w.size() - lengthAt - 4);
    if (w.data.size() == w.size())
        for (size_t i = 0; i < 4; ++i) w.data[lengthAt + i] = uint8_t(length >> (8 * i));
    w.boolean(resampler_ != nullptr);
    w.f64(resampler_ ? resamplerRate_ : 0.0);
    if (resampler_) resampler_->save(w);
    return length;
}

bool JaguarCore::loadState(const std::vector<uint8_t>& state) { return load(state, 0, state.size(), false, false); }

bool JaguarCore::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad) {
    return load(state, changedFrom, changedTo, pictureHeld_, mustLoad);
}

bool JaguarCore::load(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool pictureHeld,
                      bool mustLoad) {
    StateReader head(state);
    if (!head.header(stateTag, stateVersion) || head.u32() != cartTag_) return false;
    // The machine's byte block, viewed where it lies (megabytes: no copy); the reader
    // goes on after it.
    const uint32_t blobSize = head.u32();
    if (head.failed() || uint64_t(head.remaining()) < blobSize) return false;
    const std::span<const uint8_t> blob(state.data() + head.position(), blobSize);
    StateReader r(blob.data() + blob.size(), state.size() - size_t(head.position()) - blobSize);
    const bool hasResampler = r.boolean();
    const double rate = r.f64();
    if (r.failed()) return false;
    std::unique_ptr<PCMResampler> loaded;
    if (hasResampler) {
        if (!(rate > 0 && rate < 1'000'000.0)) return false;
        // A load sets all of a resampler's state, so one kept at this rate serves.
        if (spareResampler_ && spareRate_ == rate) loaded = std::move(spareResampler_);
        else loaded = std::make_unique<PCMResampler>(rate, 48000.0, 8192);
        loaded->load(r);
    }
    auto keep = [&](std::unique_ptr<PCMResampler> spare, double spareRate) {
        if (!spare) return;
        spareResampler_ = std::move(spare);
        spareRate_ = spareRate;
    };
    // The machine takes the blob whole or keeps its own state, told which of its bytes
    // changed.
    const size_t blobAt = size_t(head.position());
    auto inBlob = [&](size_t at) { return std::clamp(at, blobAt, blobAt + blobSize) - blobAt; };
    if (r.failed() || r.remaining() != 0 ||
        !machine_->loadStateOver(blob, inBlob(changedFrom), inBlob(std::max(changedFrom, changedTo)), pictureHeld,
                                 mustLoad)) {
        keep(std::move(loaded), rate);
        return false;
    }
    pictureLoaded_ = true;
    pictureHeld_ = true;
    keep(std::move(resampler_), resamplerRate_);
    resampler_ = std::move(loaded);
    resamplerRate_ = resampler_ ? rate : 0.0;
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makeJaguarCore(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context) {
    checkSize(rom, name);
    const VideoRegion region = JaguarCore::regionFromName(name);
    return std::make_unique<JaguarCore>(rom, name, region, context.bios({"jagboot.rom"}));
}

}  // namespace vantile::jaguar
