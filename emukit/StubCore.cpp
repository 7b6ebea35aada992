/*
 * Paints a test picture and generates a tone from a frame counter, the stored input masks and the
 * system's button list. runFrame advances the counter, repaints all of pixels_ from back to front
 * through fill and queues samples that readAudio drains, so a mask given to setInput shows up at
 * the next frame. A saved state holds neither pixels nor queued samples: after loadState the
 * framebuffer keeps the earlier picture until runFrame is called.
 */
#include "emukit/StubCore.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "emukit/InputSpec.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile {

namespace {

constexpr uint32_t barColours[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                    0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF202020};
constexpr uint32_t lowerBand = 0xFF101828;
constexpr uint32_t boxEdge = 0xFF000000;
constexpr uint32_t boxCentre = 0xFFFFFFFF;
constexpr uint32_t cellHeld = 0xFF50FF50;
constexpr uint32_t cellIdle = 0xFF303848;

constexpr double twoPi = 2.0 * std::numbers::pi;
// Frames stay far below the point where 2 * frame or frame + width could overflow.
constexpr int64_t maxFrame = int64_t(1) << 52;

}  // namespace

// width_ and height_ are declared before pixels_, so they are already clamped when the buffer
// takes its size from them.
StubCore::StubCore(BuiltInSystem system, std::string title, int width, int height, double frameRate,
                   double pixelAspectRatio)
    : system_(system),
      title_(std::move(title)),
      frameRate_(std::isfinite(frameRate) && frameRate > 0 ? frameRate : 60.0),
      width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixelAspectRatio_(pixelAspectRatio),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0xFF000000u) {}

// Paints a half-open rectangle after clipping it to the picture, so callers may pass shapes that
// stick out, as the 4-pixel box does on a picture 1 pixel high.
void StubCore::fill(int64_t top, int64_t bottom, int64_t left, int64_t right, uint32_t colour) {
    top = std::max<int64_t>(top, 0);
    left = std::max<int64_t>(left, 0);
    bottom = std::min<int64_t>(bottom, height_);
    right = std::min<int64_t>(right, width_);
    if (top >= bottom || left >= right) return;
    for (int64_t y = top; y < bottom; ++y) {
        uint32_t* row = pixels_.data() + y * width_;
        std::fill(row + left, row + right, colour);
    }
}

void StubCore::runFrame() {
    if (frame_ < maxFrame) ++frame_;
    const int64_t t = frame_;
    const int64_t W = width_, H = height_;

    // Colour bars over the top two thirds, scrolling left one pixel every second frame.
    const int64_t barWidth = W >= 16 ? W / 8 : 1;
    const int64_t barsBottom = 2 * H / 3;
    // With W = 20 a bar is 2 pixels wide, so on frame 1 columns 16 to 19 start over with the first
    // two colours.
    for (int64_t x = 0; x < W; ++x) fill(0, barsBottom, x, x + 1, barColours[((x + t / 2) / barWidth) % 8]);

    fill(barsBottom, H, 0, W, lowerBand);

    // A box bouncing between the sides, bobbing around a third of the height.
    const int64_t size = H >= 40 ? H / 8 : 4;
    // At least 1, or a picture exactly as wide as the box would make the modulo below divide by
    // zero.
    const int64_t range = std::max<int64_t>(W - size, 1);
    // A triangle wave: W = 256 and H = 240 give size 30 and range 226, so frame 113 puts the box
    // at 226, touching the right side, and frame 150 has p = 300 and boxX = 152 on the way back.
    const int64_t p = (2 * t) % (2 * range);
    const int64_t boxX = p < range ? p : 2 * range - p;
    const int64_t boxY = H / 3 + static_cast<int64_t>(std::sin(static_cast<double>(t) * 0.05) * static_cast<double>(H / 6));
    fill(boxY, boxY + size, boxX, boxX + size, boxEdge);
    const int64_t centre = size >= 6 ? size - 4 : 1;
    fill(boxY + 2, boxY + 2 + centre, boxX + 2, boxX + 2 + centre, boxCentre);

    // One row of cells per player port, then one for the console buttons.
    const InputSpec& spec = inputSpec(system_);
    const int64_t cellWidth = std::clamp<int64_t>(W / static_cast<int64_t>(spec.buttons.size() + 2), 3, 14);
    const int64_t cellHeight = H >= 80 ? H / 20 : 3;
    const int rows = spec.players + (spec.console.empty() ? 0 : 1);
    // The console row reads the mask after the last player's, so with two players it shows
    // inputs_[2]; the ports bound keeps i inside inputs_.
    for (int i = 0; i < rows && i < ports; ++i) {
        const auto& buttons = i < spec.players ? spec.buttons : spec.console;
        const int64_t top = barsBottom + 4 + i * (cellHeight + 3);
        for (size_t k = 0; k < buttons.size(); ++k) {
            const int64_t left = 4 + static_cast<int64_t>(k) * (cellWidth + 2);
            bool held = (inputs_[static_cast<size_t>(i)] & buttons[k].mask()) != 0;
            fill(top, top + cellHeight, left, left + cellWidth, held ? cellHeld : cellIdle);
        }
    }

    // The tone: a frame's share of 48 kHz samples, the fraction carried over.
    const double due = sampleDebt_ + sampleRate / frameRate_;
    const int64_t n = static_cast<int64_t>(due);
    // At 70 frames a second 685.71 samples are due: the first frame makes 685 and keeps 0.71, the
    // second makes 686 and keeps 0.43.
    sampleDebt_ = due - static_cast<double>(n);
    double frequency = 220.0;
    if (inputs_[0] & 1) frequency = 440.0;
    // Tested last, so 110 Hz wins when both bits are set.
    if (inputs_[0] & 2) frequency = 110.0;
    const double step = twoPi * frequency / sampleRate;
    for (int64_t i = 0; i < n; ++i) {
        audio_.push(static_cast<int16_t>(std::sin(tonePhase_) * 3000.0));
        tonePhase_ += step;
    }
    if (tonePhase_ > twoPi) tonePhase_ -= twoPi;
}

void StubCore::reset() {
    // The masks, tone phase and sample debt are kept, so held buttons stay held across a reset.
    frame_ = 0;
    audio_.clear();
}

void StubCore::setInput(int port, uint32_t state) {
    if (port >= 0 && port < ports) inputs_[static_cast<size_t>(port)] = state;
}

int StubCore::readAudio(int16_t* into, int maxFrames) {
    if (!into || maxFrames <= 0) return 0;
    return static_cast<int>(audio_.read(into, maxFrames));
}

std::optional<std::vector<uint8_t>> StubCore::saveState() {
    StateWriter w(76);
    w.header("StubCore", 1);
    w.i64(frame_);
    w.array(std::span<const uint32_t>(inputs_));
    w.f64(tonePhase_);
    w.f64(sampleDebt_);
    return std::move(w.data);
}

bool StubCore::loadState(const std::vector<uint8_t>& state) {
    // Everything is read into locals and checked before the first member changes, so a refused
    // state leaves the core as it was.
    StateReader r(state);
    if (!r.header("StubCore", 1)) return false;
    const int64_t frame = r.i64();
    const auto masks = r.array<uint32_t>();
    // The tone's phase loses 2 pi a frame and gains up to 46: 1e12 is years of running.
    const double phase = r.f64Within(0.0, 1e12);
    const double debt = r.f64();
    // The size check also keeps the copy below inside the fixed inputs_ array.
    if (r.failed() || r.remaining() != 0 || masks.size() != ports) return false;
    // Values no saved state holds would overflow the picture arithmetic or the tone.
    if (frame < 0 || frame > maxFrame || !(debt >= 0.0 && debt < 1.0)) return false;
    frame_ = frame;
    std::copy(masks.begin(), masks.end(), inputs_.begin());
    tonePhase_ = phase;
    sampleDebt_ = debt;
    audio_.clear();
    return true;
}

}  // namespace vantile
