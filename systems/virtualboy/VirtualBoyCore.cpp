#include "systems/virtualboy/VirtualBoyCore.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/SystemSettings.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#if defined(__clang__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantile::vb {

namespace {

constexpr const char* stateTag = "VirtualBoy";

// Player mask bit n -> pad word bit.
constexpr uint16_t padBits[14] = {0x0800, 0x0400, 0x0200, 0x0100, 0x0004, 0x0008, 0x0020,
                                  0x0010, 0x1000, 0x2000, 0x0040, 0x8000, 0x4000, 0x0080};

std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) return name;
    return name.substr(0, dot);
}

// A decimal integer with an optional sign, or none.
std::optional<int64_t> envInteger(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end) return std::nullopt;
    return v;
}

std::optional<std::string> fromShiftJIS(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}

}  // namespace

std::optional<std::string> VirtualBoyCore::headerTitle(const std::vector<uint8_t>& rom) {
    const size_t n = rom.size();
    size_t p = 1024;
    while (p < n) p <<= 1;
    if (n < p - 524) return std::nullopt;
    std::string field(rom.begin() + static_cast<std::ptrdiff_t>(p - 544), rom.begin() + static_cast<std::ptrdiff_t>(p - 524));
    field = field.substr(0, field.find('\0'));
    auto text = fromShiftJIS(field);
    if (!text) return std::nullopt;
    const char* space = " \t\n\r\f\v";
    const size_t first = text->find_first_not_of(space);
    if (first == std::string::npos) return std::nullopt;
    return text->substr(first, text->find_last_not_of(space) - first + 1);
}

namespace {
void checkFile(const std::vector<uint8_t>& rom, const std::string& name) {
    if (rom.size() < 1024) throw EmulatorError::unsupportedROM(name + " is too small to be a Virtual Boy game.");
}
}  // namespace

VirtualBoyCore::VirtualBoyCore(const std::vector<uint8_t>& rom, const std::string& name) {
    checkFile(rom, name);
    debugEvery_ = envInteger("VB_DEBUG").value_or(0);
    machine_ = std::make_unique<VirtualBoyMachine>(rom);
    title_ = headerTitle(rom).value_or(withoutExtension(name));
}

void VirtualBoyCore::rebuild(const std::vector<uint8_t>& rom, const std::string& name) {
    checkFile(rom, name);
    debugEvery_ = envInteger("VB_DEBUG").value_or(0);
    machine_.reset();  // its memories are the new machine's (SpareBuffers)
    machine_ = std::make_unique<VirtualBoyMachine>(rom);
    title_ = headerTitle(rom).value_or(withoutExtension(name));
    audio_.clear();
    // Black until the first picture, as a new core.
    SpareBuffers<uint32_t>::shared().give(std::move(pixels_));
    pixels_.clear();
    videoWidth_ = 384;
    pictureDue_ = false;
    frameNumber_ = 0;
}

// The picture is kept for the next core built (emukit/SpareBuffers.hpp): a fresh one is a
// new mapping under the sanitizers, each page faulting in as it is written.
VirtualBoyCore::~VirtualBoyCore() { SpareBuffers<uint32_t>::shared().give(std::move(pixels_)); }

// A black picture made once, shown until a core composes its first picture: building a
// core does not pay for a picture of its own (a fill pixel by pixel, or a fresh mapping's
// faults under the sanitizers, were most of building one).
const std::vector<uint32_t>& VirtualBoyCore::blackPicture() {
    static const std::vector<uint32_t> black(768 * 224, 0xFF000000u);
    return black;
}

namespace {

// The colours of four shown pixels at once: row b holds the colours of the pixels whose
// values are the 2-bit fields of b, the first pixel lowest.
using PixelQuads = std::array<std::array<uint32_t, 4>, 256>;

PixelQuads pixelQuads(const uint32_t colour[4]) {
    PixelQuads t;
    for (size_t b = 0; b < 256; ++b)
        for (size_t i = 0; i < 4; ++i) t[b][i] = colour[(b >> (2 * i)) & 3];
    return t;
}

// Four pixels. In the fuzz build's compiler one 16-byte load and store: under the
// sanitizers one inline check each, where a 16-byte memcpy is a call.
inline void copy16(uint32_t* to, const uint32_t* from) {
#if defined(__clang__) && defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
    std::memcpy(to, from, 16);
#endif
}

// The row of pixelQuads for src[0..3] (their low two bits).
inline uint32_t quadIndex(const uint8_t* src) {
    uint32_t w;
    std::memcpy(&w, src, 4);
    w &= 0x03030303u;
    return (w | w >> 6 | w >> 12 | w >> 18) & 0xFF;
}

}  // namespace

void VirtualBoyCore::composePicture(VirtualBoyDisplay mode) const {
    // Every pixel shown is written by drawPicture; past them, what an earlier, wider
    // picture left (never shown) or black.
    const size_t width = mode == VirtualBoyDisplay::sideBySide ? 768 : 384;
    const size_t size = width * VIP::height;
    if (pixels_.empty()) pixels_ = SpareBuffers<uint32_t>::shared().take(size);  // another core's: drawn over
    if (pixels_.size() < size) pixels_.resize(size, 0xFF000000u);
    videoWidth_ = static_cast<int>(width);
    drawPicture(mode);
}

const uint32_t* VirtualBoyCore::framebuffer() const {
    if (pictureDue_) {
        composePicture(dueDisplay_);
        pictureDue_ = false;
    }
    return pixels_.empty() ? blackPicture().data() : pixels_.data();
}

// The same loops for every picture: no coverage hooks per pixel in the fuzz build. Kept
// apart from the sizing above, which in the same function cost the loops a few percent.
[[gnu::noinline]] VANTILE_NO_COVERAGE void VirtualBoyCore::drawPicture(VirtualBoyDisplay mode) const {
    const VIP& vip = machine_->vip;
    uint32_t levels[2][4];
    for (int eye = 0; eye < 2; ++eye)
        for (int i = 0; i < 4; ++i)
            levels[eye][i] = vip.shownOn[static_cast<size_t>(eye)]
                                 ? static_cast<uint32_t>(vip.shownBrightness[static_cast<size_t>(eye)][static_cast<size_t>(i)]) & 0xFF
                                 : 0;
    const int count = VIP::width * VIP::height;
    if (mode == VirtualBoyDisplay::redCyanGlasses) {
        uint32_t red[4], cyan[4];
        for (int i = 0; i < 4; ++i) {
            red[i] = 0xFF000000u | levels[0][i] << 16;
            cyan[i] = levels[1][i] << 8 | levels[1][i];
        }
        const PixelQuads left = pixelQuads(red), right = pixelQuads(cyan);
        const uint8_t* l = vip.shown[0].data();
        const uint8_t* r = vip.shown[1].data();
        for (int k = 0; k < count; k += 4) {
            const auto& a = left[quadIndex(l + k)];
            const auto& b = right[quadIndex(r + k)];
            for (size_t i = 0; i < 4; ++i) pixels_[static_cast<size_t>(k) + i] = a[i] | b[i];
        }
        return;
    }
    const int eyes = mode == VirtualBoyDisplay::sideBySide ? 2 : 1;
    for (int eye = 0; eye < eyes; ++eye) {
        uint32_t colour[4];
        for (int i = 0; i < 4; ++i) colour[i] = 0xFF000000u | levels[eye][i] << 16;
        const PixelQuads quads = pixelQuads(colour);
        const uint32_t* q = quads[0].data();  // row b at q + 4 b (the fuzz build's compiler called operator[])
        const uint8_t* src = vip.shown[static_cast<size_t>(eye)].data();
        for (int y = 0; y < VIP::height; ++y) {
            uint32_t* row = &pixels_[static_cast<size_t>(y * videoWidth_ + eye * VIP::width)];
            for (int x = 0; x < VIP::width; x += 4) copy16(row + x, q + 4 * quadIndex(src + y * VIP::width + x));
        }
    }
}

void VirtualBoyCore::runFrame() {
    machine_->runFrame();
    machine_->vsu.resampler.drain(audio_);
    composePicture(VirtualBoySettings::display);
    pictureDue_ = false;
    ++frameNumber_;
    if (const auto n = envInteger("VB_PCHIST")) {
        if (frameNumber_ == *n - 1) {
            V810::histogramOn = true;
            V810::histogram().clear();
        } else if (frameNumber_ == *n) {
            V810::histogramOn = false;
            std::vector<std::pair<uint32_t, int64_t>> list(V810::histogram().begin(), V810::histogram().end());
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            for (size_t i = 0; i < std::min<size_t>(40, list.size()); ++i)
                std::printf("  %08X %" PRId64 "\n", list[i].first, list[i].second);
        }
    }
    if (debugEvery_ > 0 && frameNumber_ % debugEvery_ == 0) {
        const V810& c = machine_->cpu;
        const VIP& v = machine_->vip;
        std::printf("frame %" PRId64 " pc %08X psw %08X halted %d stopped %d sp %08X | DPSTTS %04X XPSTTS %04X INTENB %04X "
                    "INTPND %04X BRT %02X %02X %02X FRMCYC %d\n",
                    frameNumber_, c.pc, c.psw, c.halted ? 1 : 0, c.stopped ? 1 : 0, c.r[3], v.readRegister(0x20),
                    v.readRegister(0x40), v.intenb, v.intpnd, v.brta, v.brtb, v.brtc, v.frmcyc);
    }
}

void VirtualBoyCore::reset() {
    machine_->powerOn();
    audio_.clear();
}

void VirtualBoyCore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    uint16_t word = 0;
    for (int bit = 0; bit < 14; ++bit)
        if (state & (1u << bit)) word |= padBits[bit];
    machine_->buttons = word;
}

int VirtualBoyCore::readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audio_.read(into, maxFrames)); }

std::optional<std::vector<uint8_t>> VirtualBoyCore::batteryRAM() const {
    if (!machine_->sramUsed) return std::nullopt;
    return machine_->sram;
}

void VirtualBoyCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data || data->empty()) return;
    std::copy_n(data->begin(), std::min(data->size(), machine_->sram.size()), machine_->sram.begin());
    machine_->sramUsed = true;
}

std::optional<std::vector<uint8_t>> VirtualBoyCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(stateRoom);
    saveStateInto(out);
    return out;
}

bool VirtualBoyCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    // The whole state at once: grown by doubling, a first save copied itself into one
    // fresh mapping after another.
    w.data.reserve(stateRoom);
    write(w, true);
    into = std::move(w.data);
    return true;
}

void VirtualBoyCore::write(StateWriter& w, bool memories) const {
    w.header(stateTag, 1);
    machine_->save(w, memories);
}

bool VirtualBoyCore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    StateWriter w = StateWriter::comparingWith(state, blocks);
    write(w, true);
    return w.matches();
}

bool VirtualBoyCore::apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed) {
    StateReader r(state);
    if (!r.header(stateTag, 1)) return false;
    StateMemories later(memories);
    machine_->load(r, later);
    // Bytes left over mean a state this core did not write: refused like a short one.
    if (!r.ok() || r.remaining() != 0) return false;
    // The memories last, once all the rest has read well.
    if (changed) {
        later.takeWithin(state.data(), changed->from, changed->to);
        machine_->vip.takeShownWithin(state.data(), changed->from, changed->to);
    } else {
        later.take();
        machine_->vip.takeShown();
    }
    return true;
}

bool VirtualBoyCore::load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad) {
    {
        StateReader peek(state);
        if (!peek.header(stateTag, 1)) return false;
    }
    // A refused state never reaches the memories, so the snapshot to go back to leaves
    // out their half megabyte.
    if (!mustLoad) {
        StateWriter w(std::move(loadBackup_));
        write(w, false);
        loadBackup_ = std::move(w.data);
    }
    if (apply(state, true, changed)) {
        audio_.clear();
        dueDisplay_ = VirtualBoySettings::display;
        videoWidth_ = dueDisplay_ == VirtualBoyDisplay::sideBySide ? 768 : 384;
        pictureDue_ = true;
        return true;
    }
    if (!mustLoad) apply(loadBackup_, false);
    return false;
}

bool VirtualBoyCore::loadState(const std::vector<uint8_t>& state) { return load(state, nullptr, false); }

bool VirtualBoyCore::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                                   bool mustLoad) {
    const Changed changed{changedFrom, changedTo};
    return load(state, &changed, mustLoad);
}

std::unique_ptr<EmulatorCore> makeVirtualBoyCore(const std::vector<uint8_t>& rom, const std::string& name) {
    return std::make_unique<VirtualBoyCore>(rom, name);
}

}  // namespace vantile::vb
