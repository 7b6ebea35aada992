/*
 * Wraps a package host as an emulator core. Creation opens the package, takes the ownership token
 * and runs one tick, so a picture exists before the first runFrame(). Each later frame passes the
 * pads to the host, converts its RGB565 screen and sends its sound through the resampler into the
 * queue that readAudio() empties. Methods that touch the host first check isOwner(), so a core
 * replaced by a newer one keeps its last picture and does nothing more.
 */
#include "systems/gameandwatch/GameAndWatchCore.hpp"

#include "emukit/EmulatorError.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace vantile::gw {

namespace {

// The newest core drives its game and older ones fall silent: each successful creation
// takes a new token, and only the holder of the latest one acts.
std::atomic<uint64_t> latestOwner{0};
// Tokens start at 1 because 0 stands for no owner, both in latestOwner and in a core's initial
// token_.
std::atomic<uint64_t> nextToken{1};

// Converting a NaN or an out-of-range double to int is undefined, hence the zero and the clamp.
// floor() keeps points just outside the picture outside: -0.5 becomes -1, where a plain cast would
// give 0.
int pointerCoordinate(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::floor(v), -100000.0, 100000.0));
}

// RGB565 to 0xFFRRGGBB, each field widened by repeating its top bits.
const uint32_t* rgb565Table() {
    // Built once, on first use. For 0x8410 the fields are 16, 32 and 16, which widen to 0x84, 0x82
    // and 0x84, so the entry is 0xFF848284; full fields reach 255.
    static const auto table = [] {
        auto t = std::make_unique<uint32_t[]>(65536);
        for (uint32_t p = 0; p < 65536; ++p) {
            const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            t[p] = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
        return t;
    }();
    return table.get();
}

// Keeps the directory part and cuts only at the last dot of the file name: "sets/a.b.zip" gives
// "sets/a.b". A dot in a directory name, or one that starts the file name, doesn't count.
std::string withoutExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
        (slash != std::string::npos && dot == slash + 1))
        return name;
    return name.substr(0, dot);
}

}  // namespace

int64_t GameAndWatchCore::clock() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

GameAndWatchCore::GameAndWatchCore(const std::vector<uint8_t>& file, const std::string& name)
    : title_(withoutExtension(name)), host_(std::make_unique<GameAndWatchHost>()),
      output_(size_t(480) * 320, 0xFF000000u) {
    if (host_->gwhost_open(file.data(), file.size(), clock()) != 0) {
        if (!host_->gwhost_not_a_package()) throw EmulatorError::unsupportedROM(host_->gwhost_error());
        const std::string detail = host_->gwhost_package_detail();
        // Without a slash find_last_of() gives npos, and npos + 1 wraps to 0, so the whole name is
        // used.
        throw EmulatorError::unsupportedROM(name.substr(name.find_last_of('/') + 1) + " is not a Game & Watch package" +
                                            (detail.empty() ? "" : " (" + detail + ")") + ".");
    }
    // Ownership is taken only after the package has opened; a throw above leaves the earlier core
    // in charge.
    token_ = nextToken.fetch_add(1);
    latestOwner.store(token_);
    host_->gwhost_frame(0, 0);
    copyPicture();
    firstFrameReady_ = true;
}

GameAndWatchCore::~GameAndWatchCore() {
    uint64_t mine = token_;
    // Clears the owner only while it is still this core, so destroying an old core can't silence a
    // newer one. The exchange writes to its first argument when it fails, hence the local copy.
    latestOwner.compare_exchange_strong(mine, 0);
}

bool GameAndWatchCore::isOwner() const { return token_ != 0 && latestOwner.load() == token_; }

void GameAndWatchCore::copyPicture() {
    int w, h, pitch;
    const uint16_t* pixels = host_->gwhost_screen(&w, &h, &pitch);
    // Without a screen from the host the previous picture and size stay.
    if (!pixels) return;
    // The buffer grows but never shrinks, and rows are packed at the current width from its start.
    // Growing may move it, so a pointer from framebuffer() must be fetched again after a frame.
    if (output_.size() < size_t(w) * size_t(h)) output_.resize(size_t(w) * size_t(h));
    width_ = w;
    height_ = h;
    const uint32_t* table = rgb565Table();
    for (int y = 0; y < h; ++y) {
        // The pitch counts pixels, not bytes, as it is added to a uint16_t pointer.
        const uint16_t* row = pixels + size_t(y) * size_t(pitch);
        uint32_t* out = output_.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) out[x] = table[row[x]];
    }
}

void GameAndWatchCore::runFrame() {
    if (!isOwner()) return;
    // The constructor, reset() and setBatteryRAM() have already run a tick. The next call only
    // delivers that tick's picture and sound, so the game isn't advanced twice.
    if (!firstFrameReady_) {
        host_->gwhost_frame(pads_[0], pads_[1]);
        copyPicture();
    } else {
        firstFrameReady_ = false;
    }
    if (const int16_t* block = host_->gwhost_audio()) {
        resampler_.push(block, RL_FRAMES_PER_TICK);
    } else {
        // A tick without sound still pushes its full length of silence, which keeps the audio in
        // step with the frames.
        for (int i = 0; i < RL_FRAMES_PER_TICK; ++i) resampler_.push(0.0f, 0.0f);
    }
    resampler_.drain(audio_);
}

void GameAndWatchCore::reset() {
    if (!isOwner()) return;
    // The host gets the current time again, and held buttons are dropped before the tick that
    // prepares the new picture.
    host_->gwhost_reset(clock());
    pads_[0] = pads_[1] = 0;
    host_->gwhost_frame(0, 0);
    copyPicture();
    firstFrameReady_ = true;
}

void GameAndWatchCore::setInput(int port, uint32_t state) {
    // The low 16 buttons move up one bit, so bit 0 of the host's value is always clear: 0x8001
    // becomes 0x10002. Other ports are ignored.
    if (port == 0 || port == 1) pads_[port] = (state & 0xFFFF) << 1;
}

int GameAndWatchCore::readAudio(int16_t* into, int maxFrames) {
    return static_cast<int>(audio_.read(into, maxFrames));
}

std::optional<std::vector<uint8_t>> GameAndWatchCore::batteryRAM() const {
    if (!isOwner()) return std::nullopt;
    // The first call, without a buffer, asks for the length; the second fills a vector of that
    // size. An empty registry counts as no battery memory.
    const size_t length = host_->gwhost_registry_save(nullptr, 0);
    if (length < 1) return std::nullopt;
    std::vector<uint8_t> text(length);
    host_->gwhost_registry_save(reinterpret_cast<char*>(text.data()), length);
    return text;
}

void GameAndWatchCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!isOwner() || !data || data->empty()) return;
    host_->gwhost_registry_load(data->data(), data->size());
    // The reset comes after the load so that the game starts with the restored values.
    host_->gwhost_reset(clock());
    host_->gwhost_frame(0, 0);
    copyPicture();
    firstFrameReady_ = true;
}

void GameAndWatchCore::pointerEvent(double x, double y, bool isDown) {
    if (!isOwner()) return;
    host_->gwhost_pointer(pointerCoordinate(x), pointerCoordinate(y), isDown);
}

bool GameAndWatchCore::isClickable(double x, double y) {
    if (!isOwner()) return false;
    return host_->gwhost_button_at(pointerCoordinate(x), pointerCoordinate(y)) != 0;
}

std::vector<ButtonZone> GameAndWatchCore::buttonZones() const {
    if (!isOwner()) return {};
    gwhost_zone_t zones[GWHOST_MAX_ZONES];
    // A count above the array's size is cut, which keeps the loop inside zones.
    const int count = std::min(host_->gwhost_zones(zones, GWHOST_MAX_ZONES), GWHOST_MAX_ZONES);
    std::vector<ButtonZone> out;
    for (int i = 0; i < count; ++i)
        out.push_back({zones[i].button, zones[i].x0, zones[i].y0, zones[i].x1, zones[i].y1, zones[i].arrows});
    return out;
}

std::unique_ptr<EmulatorCore> makeGameAndWatchCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext&) {
    return std::make_unique<GameAndWatchCore>(rom, name);
}

}  // namespace vantile::gw
