#include "systems/model2/board/Model2IO.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::model2 {

namespace {

using Kind = Model2Controls::Kind;

// Host mask bits.
constexpr int up = 0, down = 1, left = 2, right = 3, coin = 10, start = 11;
constexpr int button(int n) { return 3 + n; }  // Button 1 to 6 are bits 4 to 9
constexpr int test = 0, service = 1;           // console word

// Host values may be anything a float holds: NaN counts as 0 and the rest is held to a
// range an int takes before any conversion.
double tame(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -1e9, 1e9); }
int64_t nearest(double v) { return static_cast<int64_t>(std::round(tame(v))); }
int64_t truncated(double v) { return static_cast<int64_t>(tame(v)); }
uint8_t centred(double v) { return static_cast<uint8_t>(std::clamp<int64_t>(nearest(tame(v) * 127) + 128, 0, 255)); }
uint8_t full(double v) { return static_cast<uint8_t>(std::clamp<int64_t>(nearest(tame(v) * 255), 0, 255)); }
double unit(double v) { return std::clamp(tame(v), 0.0, 1.0); }

// A pressed control clears its bit.
void press(uint8_t& byte, int bit, bool pressed) {
    if (pressed) byte = static_cast<uint8_t>(byte & ~(1u << bit));
}

uint8_t pedal(double v) { return v < 1 ? static_cast<uint8_t>(std::clamp<int64_t>(nearest(std::max(tame(v), 0.0) * 192) + 32, 0, 255)) : 224; }

}  // namespace

Model2Controls Model2Controls::forSet(const Model2Set& set) {
    const std::string& c = set.config;
    if (c == "indy500" || c == "stcc" || c == "overrev2c") return {Kind::indy, set.inputs == "overrev"};
    if (c == "waverunr") return {Kind::waveRunner};
    if (c == "segawski") return {Kind::waterSki};
    if (c == "daytona") return {Kind::daytona};
    if (c == "desert") return {Kind::desertTank};
    if (c == "vcop") return {Kind::virtuaCop};
    return forConfig(c);
}

Model2Controls Model2Controls::forConfig(const std::string& c) {
    if (c == "srallyc") return {Kind::driving};
    if (c == "manxtt" || c == "manxttdx") return {Kind::bike};
    if (c == "skytargt") return {Kind::flight};
    if (c == "vcop2" || c == "hotd") return {Kind::lightgun};
    if (c == "rchase2") return {Kind::railChase};
    if (c == "gunblade" || c == "bel") return {Kind::mountedGun};
    return {Kind::standard};
}

bool Model2Controls::hasLightGun() const {
    return kind == Kind::lightgun || kind == Kind::railChase || kind == Kind::mountedGun || kind == Kind::virtuaCop;
}

uint8_t Model2IO::playerByte(uint32_t m) {
    uint8_t b = 0xFF;
    press(b, 0, m >> button(1) & 1);
    press(b, 1, m >> button(2) & 1);
    press(b, 2, m >> button(3) & 1);
    press(b, 3, m >> button(4) & 1);
    press(b, 4, m >> down & 1);
    press(b, 5, m >> up & 1);
    press(b, 6, m >> right & 1);
    press(b, 7, m >> left & 1);
    return b;
}

uint8_t Model2IO::gearByte(int gear) {
    static constexpr uint8_t codes[5] = {0x0, 0x2, 0x1, 0x6, 0x5};
    return static_cast<uint8_t>(codes[std::clamp(gear, 0, 4)] << 4 | 0x8F);
}

void Model2IO::reset() {
    latch_.fill(0);
    config_ = 0xFF;
    mode_ = 0;
    analogChannel_ = 0;
    ctrlMode_ = false;
    steering_ = 0;
    gear_ = 1;
    previousButtons_ = 0;
    gunMux_ = 0;
}

uint8_t Model2IO::systemPort() const {
    uint8_t b = 0xFF;
    press(b, 0, inputs[0] >> coin & 1);
    press(b, 1, inputs[1] >> coin & 1);
    press(b, 2, inputs[2] >> test & 1);
    press(b, 3, inputs[2] >> service & 1);
    if (ctrlMode_) {
        // Bit 5 carries the EEPROM's data line; 4, 6 and 7 read 1.
        b = static_cast<uint8_t>((b & 0x0F) | 0xD0 | (eeprom.dataOut() ? 0x20 : 0));
        return b;
    }
    switch (controls.kind) {
    case Kind::driving:
    case Kind::flight:
        press(b, 5, held(button(2)));
        press(b, 6, held(start));
        break;
    case Kind::bike: press(b, 6, held(button(2)) || held(start)); break;
    case Kind::waterSki: press(b, 6, held(button(5))); break;
    case Kind::indy:
    case Kind::waveRunner: press(b, 6, held(start)); break;
    default:
        press(b, 4, held(start));
        press(b, 5, held2(start));
        break;
    }
    return b;
}

uint8_t Model2IO::controlPort() const {
    uint8_t b = 0xFF;
    switch (controls.kind) {
    case Kind::standard:
    case Kind::daytona:
    case Kind::desertTank:
    case Kind::virtuaCop: return playerByte(inputs[0]);
    case Kind::driving: return gearByte(gear_);
    case Kind::indy:
        press(b, 0, held(button(2)));
        press(b, 1, held(button(1)) || held(button(5)));
        press(b, 4, held(button(3)));
        press(b, 5, held(button(6)));
        break;
    case Kind::bike:
        press(b, 4, held(button(3)));
        press(b, 5, held(button(6)));
        break;
    case Kind::flight:
        press(b, 4, held(button(1)) || held(button(4)) || triggers.right > 0.5);
        press(b, 5, held(button(3)) || held(button(5)) || triggers.left > 0.5);
        break;
    case Kind::lightgun:
    case Kind::railChase:
        press(b, 0, gunTrigger || gunReload || held(button(1)));
        press(b, 1, held2(button(1)));
        break;
    case Kind::mountedGun:
        press(b, 0, gunTrigger || held(button(1)));
        press(b, 1, held2(button(1)));
        press(b, 4, gunReload || held(button(2)));
        press(b, 5, held2(button(2)));
        break;
    case Kind::waveRunner: press(b, 0, held(button(2))); break;
    case Kind::waterSki:
        press(b, 0, held(button(4)) || held(start));
        press(b, 1, held(button(2)));
        press(b, 2, held(button(6)));
        press(b, 3, held(button(3)));
        break;
    }
    return b;
}

uint8_t Model2IO::extraPort() const {
    switch (controls.kind) {
    case Kind::standard: return playerByte(inputs[1]);
    case Kind::driving: return held(button(5)) ? 0xFF : 0x00;
    case Kind::waveRunner: return 0xF7;
    case Kind::railChase:
        // The drive board answers a command in either nibble.
        switch (driveCommand_) {
        case 0x07: case 0x70: return 0xF7;
        case 0x0B: case 0xB0: return 0xFB;
        case 0x0D: case 0xD0: return 0xFD;
        case 0x0E: case 0xE0: return 0xFE;
        default: return 0xFF;
        }
    default: return 0xFF;
    }
}

int Model2IO::gun1(bool xAxis) const {
    const Range& r = xAxis ? gunRange.x1 : gunRange.y1;
    if (!gunAim || gunReload) return r.lower;
    const double a = unit(xAxis ? gunAim->x : gunAim->y);
    return static_cast<int>(std::clamp<int64_t>(truncated(a * (double(r.upper) - r.lower) + r.lower), INT32_MIN, INT32_MAX));
}

uint8_t Model2IO::gunByte() const {
    auto half = [](const Range& r) { return static_cast<int>((int64_t(r.lower) + r.upper) / 2); };
    auto byteOf = [&](int value) { return static_cast<uint8_t>(gunMux_ & 1 ? value >> 8 : value); };
    switch (gunMux_) {
    case 0: case 1: return byteOf(gun1(false));
    case 2: case 3: return byteOf(gun1(true));
    case 4: case 5: return byteOf(half(gunRange.y2));
    case 6: case 7: return byteOf(half(gunRange.x2));
    default: {
        auto inside = [](const Range& r, int v) {
            const int64_t margin = (int64_t(r.upper) - r.lower) * 5 / 100;
            return r.lower + margin < v && v < r.upper - margin;
        };
        return inside(gunRange.x1, gun1(true)) && inside(gunRange.y1, gun1(false)) ? 0xFC : 0xFD;
    }
    }
}

uint8_t Model2IO::read(int reg) {
    const bool live = reg >= 0 && reg < 7 && (config_ >> reg & 1);
    switch (reg) {
    case 0: return live ? 0xFF : latch_[0];
    case 1: return live ? systemPort() : latch_[1];
    case 2: return live ? controlPort() : latch_[2];
    case 3: return live ? extraPort() : latch_[3];
    case 4: case 5: case 6: return live ? 0xFF : latch_[static_cast<size_t>(reg)];
    case 12: return controls.kind == Kind::lightgun ? gunByte() : 0xFF;
    case 13: return 0x0C;
    case 15: {
        const uint8_t v = analog[static_cast<size_t>(analogChannel_)];
        analogChannel_ = (analogChannel_ + 1) & 7;
        return v;
    }
    default: return 0xFF;
    }
}

void Model2IO::write(int reg, uint8_t v) {
    if (reg >= 0 && reg < 7) latch_[static_cast<size_t>(reg)] = v;
    switch (reg) {
    case 0:
        ctrlMode_ = v & 1;
        eeprom.write(v >> 6 & 1, v >> 7 & 1, v >> 5 & 1);
        break;
    case 4:
        if (controls.kind == Kind::railChase) driveCommand_ = v;
        break;
    case 8: config_ = v; break;
    case 10: gunMux_ = v; break;
    case 14: mode_ = v; break;
    case 15: analogChannel_ = v & 7; break;
    default: break;
    }
}

double Model2IO::accelerator() const {
    const double a = std::max(tame(triggers.right), 0.0);
    return held(up) || held(button(4)) ? std::max(a, 1.0) : a;
}

double Model2IO::brake() const {
    const double b = std::max(tame(triggers.left), 0.0);
    return held(down) || held(button(1)) ? std::max(b, 1.0) : b;
}

double Model2IO::pitch() const {
    if (std::fabs(stick.y) > 0.06) return stick.y;
    return held(up) ? -1.0 : held(down) ? 1.0 : 0.0;
}

void Model2IO::updateAnalog() {
    const uint32_t buttons = inputs[0];
    const uint32_t pressed = buttons & ~previousButtons_;
    previousButtons_ = buttons;

    if (std::fabs(stick.x) > 0.06) {
        steering_ = tame(stick.x);
    } else {
        const double target = held(left) ? -1.0 : held(right) ? 1.0 : 0.0;
        steering_ = steering_ < target ? std::min(steering_ + 0.08, target) : std::max(steering_ - 0.08, target);
    }
    const double acc = accelerator(), brk = brake(), p = pitch();

    const bool newB3 = pressed >> button(3) & 1, newB6 = pressed >> button(6) & 1;
    const Kind k = controls.kind;
    if (k == Kind::driving || k == Kind::indy || k == Kind::daytona) {
        if (newB3) gear_ = std::min(gear_ + 1, 4);
        if (newB6) gear_ = std::max(gear_ - 1, 1);
    } else if (k == Kind::desertTank) {
        if (newB3) gear_ = 2;
        if (newB6) gear_ = 1;
    }

    int gunX = 0, gunY = 0;
    if (k == Kind::railChase || k == Kind::mountedGun) {
        // An off-screen gun keeps its last position.
        if (gunAim) railAim_ = {tame(gunAim->x), tame(gunAim->y)};
        const double x = railAim_.x, y = railAim_.y;
        if (k == Kind::railChase) {
            gunX = x < 1 ? static_cast<int>(nearest(std::max(x, 0.0) * -144 + 202)) : 58;
            gunY = y < 1 ? static_cast<int>(nearest(std::max(y, 0.0) * -175 + 203)) : 28;
        } else {
            gunX = x < 1 ? static_cast<int>(nearest(std::max(x, 0.0) * 150 + 105)) : 255;
            gunY = y < 1 ? static_cast<int>(nearest(std::max(y, 0.0) * 157 + 17)) : 174;
        }
    }

    auto& a = analog;
    const uint8_t m = controls.reversedPedals ? 0xFF : 0x00;
    switch (k) {
    case Kind::driving:
        a[0] = centred(steering_);
        a[1] = full(acc);
        a[2] = full(brk);
        break;
    case Kind::indy:
        a[0] = centred(steering_);
        a[1] = full(acc) ^ m;
        a[2] = full(brk) ^ m;
        break;
    case Kind::bike:
        a[0] = full(acc);
        a[1] = full(brk);
        a[2] = centred(-steering_);
        break;
    case Kind::flight:
        a[0] = centred(p);
        a[2] = centred(-steering_);
        break;
    case Kind::railChase:
        a[0] = 0x7D;
        a[1] = static_cast<uint8_t>(gunX);
        a[2] = 0x73;
        a[3] = static_cast<uint8_t>(gunY);
        break;
    case Kind::mountedGun:
        a[0] = static_cast<uint8_t>(gunX);
        a[1] = 0x50;
        a[2] = static_cast<uint8_t>(gunY);
        a[3] = 0x5F;
        break;
    case Kind::waveRunner:
        a[0] = centred(steering_);
        a[1] = centred(steering_);
        a[2] = centred(acc - brk);
        a[3] = centred(-p);
        break;
    case Kind::waterSki: a[0] = centred(steering_); break;
    default: break;
    }
}

std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Model2IO::ioBoardInputs() const {
    uint8_t b0 = 0xFF;
    press(b0, 0, inputs[0] >> coin & 1);
    press(b0, 1, inputs[1] >> coin & 1);
    press(b0, 2, inputs[2] >> test & 1);
    press(b0, 3, inputs[2] >> service & 1);
    press(b0, 4, held(start));
    const uint8_t steer = static_cast<uint8_t>(std::clamp<int64_t>(nearest(steering_ * 96) + 128, 32, 224));
    switch (controls.kind) {
    case Kind::daytona:
        press(b0, 5, held(button(2)));
        press(b0, 6, held(button(5)));
        return {{b0, gearByte(gear_), 0xFF}, {steer, pedal(accelerator()), pedal(brake()), 0xFF}};
    case Kind::desertTank: {
        press(b0, 5, held(button(2)));
        uint8_t b1 = 0xFF;
        press(b1, 0, gear_ > 1);
        press(b1, 4, held(button(1)) || triggers.right > 0.5);
        press(b1, 5, held(button(5)) || triggers.left > 0.5);
        const double p = tame(pitch());
        const uint8_t forward = p <= 0 ? pedal(std::min(-p, 1.0)) : 32;
        const uint8_t back = p >= 0 ? pedal(std::min(p, 1.0)) : 32;
        return {{b0, b1, 0xFF}, {steer, forward, back, 0xFF}};
    }
    case Kind::virtuaCop: {
        press(b0, 5, held2(start));
        uint8_t b1 = 0xFF;
        press(b1, 0, gunTrigger || gunReload || held(button(1)));
        press(b1, 1, held2(button(1)));
        return {{b0, b1, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
    }
    default: return {{b0, 0xFF, 0xFF}, {0x80, 0x20, 0x20, 0xFF}};
    }
}

std::vector<uint16_t> Model2IO::virtuaCopGuns() const {
    if (!gunAim || gunReload) return {36, 131, 232, 377};
    const double x = tame(gunAim->x), y = tame(gunAim->y);
    const auto gy = static_cast<uint16_t>(y < 1 ? truncated(std::max(y, 0.0) * 389 + 36) : 425);
    const auto gx = static_cast<uint16_t>(x < 1 ? truncated(std::max(x, 0.0) * 499 + 131) : 630);
    return {gy, gx, 232, 377};
}

void Model2IO::saveState(StateWriter& w) const {
    for (uint8_t v : latch_) w.u8(v);
    w.u8(config_);
    w.u8(mode_);
    w.u8(static_cast<uint8_t>(analogChannel_));
    w.boolean(ctrlMode_);
    w.f64(steering_);
    w.u8(static_cast<uint8_t>(gear_));
    w.u32(previousButtons_);
    w.u8(gunMux_);
    w.u8(driveCommand_);
    w.f64(railAim_.x);
    w.f64(railAim_.y);
    for (uint8_t v : analog) w.u8(v);
    w.u8(static_cast<uint8_t>(controls.kind));
    w.boolean(controls.reversedPedals);
    for (const Range* r : {&gunRange.x1, &gunRange.y1, &gunRange.x2, &gunRange.y2}) {
        w.i32(r->lower);
        w.i32(r->upper);
    }
    eeprom.saveState(w);
}

bool Model2IO::loadState(StateReader& r) {
    std::array<uint8_t, 7> latch{};
    for (auto& v : latch) v = r.u8();
    const uint8_t config = r.u8(), mode = r.u8(), channel = r.u8();
    const bool ctrl = r.boolean();
    const double steering = r.f64Within(-1.0, 1.0);  // follows the stick, -1 to 1
    const uint8_t gear = r.u8();
    const uint32_t previous = r.u32();
    const uint8_t mux = r.u8(), drive = r.u8();
    const Aim aim{r.f64Within(0.0, 1.0), r.f64Within(0.0, 1.0)};  // across the picture
    std::array<uint8_t, 8> an{};
    for (size_t i = 0; i < an.size(); ++i) an[i] = r.u8();
    const uint8_t kind = r.u8();
    const bool reversed = r.boolean();
    GunRanges ranges;
    for (Range* g : {&ranges.x1, &ranges.y1, &ranges.x2, &ranges.y2}) {
        g->lower = r.i32();
        g->upper = r.i32();
    }
    chips::EEPROM93C46 e = eeprom;
    if (r.failed() || channel > 7 || gear < 1 || gear > 4 || kind >= Model2Controls::kindCount ||
        !e.loadState(r)) {
        r.fail();
        return false;
    }
    latch_ = latch;
    config_ = config;
    mode_ = mode;
    analogChannel_ = channel;
    ctrlMode_ = ctrl;
    steering_ = steering;
    gear_ = gear;
    previousButtons_ = previous;
    gunMux_ = mux;
    driveCommand_ = drive;
    railAim_ = aim;
    analog = an;
    controls = {static_cast<Kind>(kind), reversed};
    gunRange = ranges;
    eeprom = e;
    return true;
}

}  // namespace vantile::model2
