// The System 22 cabinet controls from a game controller.
#include "systems/namco22/io/Namco22IO.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vantile::namco22 {

namespace {

// Turns the host's controller state into one cabinet reading: an input word whose bits go low when
// pressed, analogue channels, counters and a gun position. The layout key given to `init` picks a
// table row for the digital bits and, in `read`, a branch for the analogue values. `read` is not a
// pure query: steering, pitch and the trackball position live between calls and move on with each
// one, so how often it is called sets how fast they move.
enum class Panel { none, system22, super22 };

struct Bit {
    int bit;
    uint32_t buttons;  // player 1's buttons that clear it
};

// `start` is the input word with nothing pressed. Bits are only cleared from it, so one that
// starts at 0 stays 0: 0xFEFF holds bit 8 low throughout. Unused `keys` slots are null.
struct Layout {
    const char* keys[4];
    uint16_t start;
    Panel panel;
    std::vector<Bit> bits;
};

using P = Namco22IO;

// Built once on first use and never changed, so pointers into it stay valid for the whole run.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = {
        {{"ridgera", "ridgerac3m", "ridgera2"}, 0xFEFF, Panel::system22, {{0, P::kButton6}, {1, P::kButton3}}},
        {{"raverace"}, 0xFEFF, Panel::system22, {{0, P::kButton6}, {1, P::kButton3}, {6, P::kButton2}}},
        {{"ridgeracf"},
         0xFFFF,
         Panel::system22,
         {{0, P::kButton6}, {1, P::kButton3}, {5, P::kStart}, {6, P::kButton5}, {7, P::kButton2}}},
        {{"acedrive", "victlap"}, 0xFFFF, Panel::system22, {{0, P::kButton6}, {1, P::kButton3}, {6, P::kButton2}}},
        {{"cybrcomm"}, 0xFFFF, Panel::system22, {{6, P::kButton3}}},  // bits 0 and 1 below
        {{"alpiner", "alpines"},
         0xFE7F,
         Panel::super22,
         {{4, P::kButton4 | P::kStart}, {5, P::kLeft | P::kButton6}, {6, P::kRight | P::kButton3}}},
        {{"airco22"},
         0xFFFF,
         Panel::super22,
         {{4, P::kButton2 | P::kButton5}, {5, P::kButton1 | P::kButton4}, {6, P::kButton3 | P::kStart}}},
        {{"cybrcycc"}, 0xFFFF, Panel::super22, {{4, P::kButton2 | P::kStart}}},
        {{"dirtdash"}, 0xFDFF, Panel::super22, {{4, P::kButton2 | P::kStart}, {5, P::kButton3}, {6, P::kButton6}}},
        {{"tokyowar"},
         0xFFFF,
         Panel::super22,
         {{4, P::kButton2 | P::kStart}, {5, P::kButton3 | P::kButton4}, {6, P::kButton1 | P::kButton6}}},
        {{"aquajet"}, 0xFFFF, Panel::super22, {{4, P::kStart}}},
        {{"adillor", "propcycl"}, 0xFFFF, Panel::super22, {{8, P::kStart}}},
        {{"timecris"}, 0xFFFF, Panel::super22, {}},  // bits 4 and 5 below
    };
    return table;
}

// Null when no row has the key. The null test on `k` must come first, since comparing a string
// with a null pointer is undefined.
const Layout* layoutOf(const std::string& key) {
    for (const auto& l : layouts())
        for (const char* k : l.keys)
            if (k && key == k) return &l;
    return nullptr;
}

// Host input may hold anything; a value that is not a number counts as rest.
double finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Rounded to the nearest integer, halves away from zero; below 0 reads 0.
uint16_t channel(double v) {
    // Written as a negated test so that NaN also reads 0.
    if (!(v > 0)) return 0;
    return static_cast<uint16_t>(std::min(std::round(v), 65535.0));
}
// Maps -1..1 to o - s..o + s; with s 1408 and o 2048, -0.5 gives 1344. The clamp also absorbs sums
// outside the range, which some callers pass.
double centred(double v, double s, double o) { return std::clamp(v, -1.0, 1.0) * s + o; }
double pedal(double v, double s) { return std::clamp(v, 0.0, 1.0) * s; }

bool among(const std::string& key, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

}  // namespace

// Clears the eased and accumulated state too, so a new layout does not begin with the old one's
// wheel deflection or ball position.
void Namco22IO::init(std::string layout) {
    ports = std::move(layout);
    players = {};
    stick = rightStick = {};
    triggers = {};
    gunAim.reset();
    gunTrigger = gunReload = false;
    steering = pitch = 0;
    trackball = {};
}

// A stick outside the dead zone sets the state at once. Otherwise the state moves one `kEaseStep`
// per call towards -1, 1 or, with no button held, 0; min and max stop it from overshooting.
// `minus` wins when both are held.
double Namco22IO::eased(double& state, double stickValue, uint32_t minus, uint32_t plus) const {
    stickValue = finite(stickValue);
    if (std::fabs(stickValue) > kDeadZone) return state = stickValue;
    const double target = held(minus) ? -1.0 : held(plus) ? 1.0 : 0.0;
    if (state < target)
        state = std::min(state + kEaseStep, target);
    else if (state > target)
        state = std::max(state - kEaseStep, target);
    return state;
}

Namco22IO::Reading Namco22IO::read() {
    // Easing could never leave a NaN or infinite state, as adding a step does not change it, so it
    // restarts from the centre.
    if (!std::isfinite(steering)) steering = 0;
    if (!std::isfinite(pitch)) pitch = 0;
    const double X = eased(steering, stick.x, kLeft, kRight);
    const double rt = finite(triggers.right), lt = finite(triggers.left);
    // A held button counts as a fully pressed pedal, whatever the trigger says.
    const double G = std::max(rt, held(kUp | kButton4 | kStart) ? 1.0 : 0.0);
    const double B = std::max(lt, held(kDown | kButton1) ? 1.0 : 0.0);

    Reading r;
    const Layout* layout = layoutOf(ports);
    // An unknown key returns the default reading, though the steering has already moved one step.
    if (!layout) return r;

    uint32_t w = layout->start;
    // Works on `w` by reference, so the layout branches further down can still clear bits before
    // the word is stored at the end.
    auto clear = [&w](int bit, bool on) {
        if (on) w &= ~(1u << bit);
    };
    for (const Bit& b : layout->bits) clear(b.bit, held(b.buttons));
    const uint32_t p1 = players[0], p2 = players[1], console = players[2];
    if (layout->panel == Panel::system22) {
        clear(12, p1 & kCoin);
        clear(9, p2 & kCoin);
        clear(11, console & kService);
        clear(10, console & kTest);
    } else if (layout->panel == Panel::super22) {
        // Both players' coins share one bit here, while the other panel has a bit for each.
        clear(0, (p1 | p2) & kCoin);
        clear(2, console & kService);
        clear(3, console & kTest);
    }

    const std::string& k = ports;
    auto& adc = r.adc;
    if (among(k, {"ridgera", "ridgerac3m", "ridgera2", "raverace", "ridgeracf"})) {
        adc[0] = channel(centred(X, 1408, 2048));
        adc[1] = channel(pedal(G, 1552));
        adc[2] = channel(pedal(B, 1552));
    } else if (among(k, {"acedrive", "victlap"})) {
        adc[0] = channel(centred(X, 1536, 2048));
        adc[1] = channel(pedal(G, 1152));
        adc[2] = channel(pedal(B, 576));
    } else if (k == "cybrcomm") {
        clear(0, held(kButton1 | kButton4 | kStart) || rt > 0.5);
        clear(1, held(kButton2 | kButton5) || lt > 0.5);
        const double sx = finite(stick.x), sy = finite(stick.y);
        const double rx = finite(rightStick.x), ry = finite(rightStick.y);
        double L, R, Lx = 0, Rx = 0;
        // One axis outside the dead zone hands all four channels to the sticks; the direction
        // buttons then count for nothing.
        if (std::fabs(sx) >= kDeadZone || std::fabs(sy) >= kDeadZone || std::fabs(rx) >= kDeadZone ||
            std::fabs(ry) >= kDeadZone) {
            L = sy, R = ry, Lx = sx, Rx = rx;
        } else {
            const double F = held(kUp) ? -1.0 : held(kDown) ? 1.0 : 0.0;
            const double Tn = held(kLeft) ? -1.0 : held(kRight) ? 1.0 : 0.0;
            // Sums can reach 2 either way and are clamped in `centred`. Up with Left gives L = -2
            // and R = 0, so adc[1] reads 71 and adc[0] 127.
            L = F + Tn, R = F - Tn;
        }
        adc[0] = channel(centred(R, 56, 127));
        adc[1] = channel(centred(L, 56, 127));
        adc[2] = channel(centred(Rx, 56, 127));
        adc[3] = channel(centred(Lx, 56, 127));
    } else if (among(k, {"alpiner", "alpines"})) {
        const double rx = finite(rightStick.x);
        // The second axis follows the right stick when it is moved and the steering otherwise.
        const double E = std::fabs(rx) > kDeadZone ? rx : X;
        // "alpines" has this axis mirrored about 512: full right reads 128 instead of 896.
        adc[0] = channel(k == "alpines" ? 1024 - centred(X, 384, 512) : centred(X, 384, 512));
        adc[1] = channel(centred(E, 384, 512));
    } else if (k == "airco22") {
        const double Pv = eased(pitch, stick.y, kUp, kDown);
        adc[0] = channel(centred(X, 256, 512));
        adc[1] = channel(centred(Pv, 256, 512));
        // The triggers work against each other, so equal pressure rests at 512.
        adc[2] = channel(centred(rt - lt, 256, 512));
    } else if (k == "cybrcycc") {
        adc[0] = channel(centred(X, 508, 512));
        adc[1] = channel(pedal(G, 768));
        adc[2] = channel(pedal(B, 256));
    } else if (k == "dirtdash") {
        adc[0] = channel(centred(X, 511, 512));
        adc[1] = channel(pedal(G, 320));
        adc[2] = channel(pedal(B, 256));
    } else if (k == "tokyowar") {
        adc[0] = channel(centred(X, 256, 512));
        adc[2] = held(kUp) ? 256 : channel(pedal(rt, 256));
        adc[3] = held(kDown) ? 256 : channel(pedal(lt, 256));
    } else if (k == "aquajet") {
        const double Pv = eased(pitch, stick.y, kUp, kDown);
        double T;
        if (held(kButton1 | kButton4))
            T = 508;
        else if (rt <= 0)
            T = 224;
        else if (rt >= 1)
            T = 508;
        else
            T = rt * 284 + 224;
        adc[0] = channel(1016 - centred(X, 508, 508));
        // Reversed, so the channel falls from 508 at rest to 224 at full.
        adc[1] = channel(732 - T);
        adc[2] = channel(1016 - centred(Pv, 508, 508));
    } else if (k == "propcycl") {
        const double Pv = eased(pitch, stick.y, kUp, kDown);
        adc[0] = channel(1022 - centred(X, 320, 511));
        adc[1] = channel(centred(Pv, 320, 511));
        // Each side is halved and a button alone counts as half a trigger. Button 4 alone makes d
        // = 0.25, which reads 96; button 1 alone reads 160.
        const double a = std::max(lt / 2, held(kButton1) ? 0.25 : 0.0);
        const double b = std::max(rt / 2, held(kButton4) ? 0.25 : 0.0);
        const double d = b - a;
        // Triggers are not limited to 0..1 before this, so the outer cases keep the result within
        // 1..255.
        r.opt[0] = d <= -1 ? 255 : d > 1 ? 1 : channel(128 - 127 * d);
    } else if (k == "adillor") {
        const double sx = finite(stick.x), sy = finite(stick.y);
        const double x = std::fabs(sx) > kDeadZone ? sx : held(kLeft) ? -1.0 : held(kRight) ? 1.0 : 0.0;
        const double y = std::fabs(sy) > kDeadZone ? sy : held(kUp) ? -1.0 : held(kDown) ? 1.0 : 0.0;
        // A position, not a speed: full deflection adds 100 per read and the sum carries over. Y
        // is subtracted, so up counts upwards.
        trackball.x += 100 * x;
        trackball.y -= 100 * y;
        // The integer part, modulo 65536 in two's complement.
        auto wrap = [](double v) {
            // `fmod` comes first because converting a double outside the int32 range is undefined.
            // It keeps the sign, so -100 becomes 65436.
            return static_cast<uint16_t>(static_cast<int32_t>(std::trunc(std::fmod(v, 65536.0))));
        };
        // Large finite inputs can still add up to infinity, whose `fmod` is NaN and must not reach
        // the conversion.
        if (!std::isfinite(trackball.x)) trackball.x = 0;
        if (!std::isfinite(trackball.y)) trackball.y = 0;
        r.opt[0] = wrap(trackball.x);
        r.opt[1] = wrap(trackball.y);
    } else if (k == "timecris") {
        clear(4, gunTrigger || held(kButton1 | kButton4 | kStart) || rt > 0.5);
        // The opposite sense to the other bits: low at rest, and left high while reloading.
        clear(5, !(gunReload || held(kButton2 | kButton5) || lt > 0.5));
        if (gunAim) {
            const double gx = gunAim->x * 626 + 68, gy = gunAim->y * 241 + 43;
            // Strict bounds leave out aims on or beyond the edge, and NaN, so `gun` keeps its
            // default. The centre (0.5, 0.5) gives x 381 in the low half and y 163 in the high
            // half.
            if (gx > 68 && gx < 694 && gy > 43 && gy < 284)
                r.gun = static_cast<uint32_t>(gx) | static_cast<uint32_t>(gy) << 16;
        }
    }
    r.inputs = static_cast<uint16_t>(w);
    return r;
}

}  // namespace vantile::namco22
