/*
 * Turns host key changes into the bytes the computer receives, and obeys the command bytes it
 * sends back. key records each change and starts or stops auto-repeat, advance emits the repeats
 * that have fallen due, and both pass bytes out through the `send` callback. repeatKey and
 * nextRepeat work as a pair: stopRepeat sets both to their idle values, so a time of `never` tells
 * the machine that no repeat is pending.
 */
#include "systems/x68000/X68kKeyboard.hpp"

#include <unordered_map>

namespace vantile::x68k {

std::optional<uint8_t> X68kKeyboard::code(uint16_t hostKey) {
    static const std::unordered_map<uint16_t, uint8_t> table = {
        {0x35, 0x01}, {0x12, 0x02}, {0x13, 0x03}, {0x14, 0x04}, {0x15, 0x05}, {0x17, 0x06}, {0x16, 0x07},
        {0x1A, 0x08}, {0x1C, 0x09}, {0x19, 0x0A}, {0x1D, 0x0B}, {0x1B, 0x0C}, {0x18, 0x0D}, {0x32, 0x0E},
        {0x33, 0x0F}, {0x30, 0x10}, {0x0C, 0x11}, {0x0D, 0x12}, {0x0E, 0x13}, {0x0F, 0x14}, {0x11, 0x15},
        {0x10, 0x16}, {0x20, 0x17}, {0x22, 0x18}, {0x1F, 0x19}, {0x23, 0x1A}, {0x21, 0x1B}, {0x1E, 0x1C},
        {0x24, 0x1D}, {0x00, 0x1E}, {0x01, 0x1F}, {0x02, 0x20}, {0x03, 0x21}, {0x05, 0x22}, {0x04, 0x23},
        {0x26, 0x24}, {0x28, 0x25}, {0x25, 0x26}, {0x29, 0x27}, {0x27, 0x28}, {0x2A, 0x29}, {0x06, 0x2A},
        {0x07, 0x2B}, {0x08, 0x2C}, {0x09, 0x2D}, {0x0B, 0x2E}, {0x2D, 0x2F}, {0x2E, 0x30}, {0x2B, 0x31},
        {0x2F, 0x32}, {0x2C, 0x33}, {0x5E, 0x34}, {0x31, 0x35}, {0x73, 0x36}, {0x75, 0x37}, {0x74, 0x38},
        {0x79, 0x39}, {0x77, 0x3A}, {0x7B, 0x3B}, {0x7E, 0x3C}, {0x7C, 0x3D}, {0x7D, 0x3E}, {0x47, 0x3F},
        {0x4B, 0x40}, {0x43, 0x41}, {0x4E, 0x42}, {0x59, 0x43}, {0x5B, 0x44}, {0x5C, 0x45}, {0x45, 0x46},
        {0x56, 0x47}, {0x57, 0x48}, {0x58, 0x49}, {0x51, 0x4A}, {0x53, 0x4B}, {0x54, 0x4C}, {0x55, 0x4D},
        {0x4C, 0x4E}, {0x52, 0x4F}, {0x41, 0x51}, {0x67, 0x55}, {0x6F, 0x56}, {0x69, 0x57}, {0x6B, 0x58},
        {0x71, 0x59}, {0x72, 0x5E}, {0x7A, 0x63}, {0x78, 0x64}, {0x63, 0x65}, {0x76, 0x66}, {0x60, 0x67},
        {0x61, 0x68}, {0x62, 0x69}, {0x64, 0x6A}, {0x65, 0x6B}, {0x6D, 0x6C},
    };
    auto it = table.find(hostKey);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

void X68kKeyboard::key(uint8_t code, bool isDown, int64_t now) {
    const int i = code & 0x7F;
    // Host repeats of a held key stop here; only real changes go on. The state is noted even while
    // the keyboard is disabled.
    if (down[static_cast<size_t>(i)] == isDown) return;
    down[static_cast<size_t>(i)] = isDown;
    if (!enabled) return;
    if (isDown) {
        emit(static_cast<uint8_t>(i));
        // Codes above 0x6F send their bytes but do not take over the repeat. With the default
        // delay the first repeat comes 500 * 10,000 = 5,000,000 clocks after the press.
        if (i <= 0x6F) {
            repeatKey = i;
            nextRepeat = now + delay * clocksPerMs;
        }
    } else {
        emit(static_cast<uint8_t>(i | 0x80));
        if (i == repeatKey) stopRepeat();
    }
}

void X68kKeyboard::advance(int64_t now) {
    while (now >= nextRepeat) {
        if (repeatKey >= 0 && down[static_cast<size_t>(repeatKey)] && enabled) {
            emit(static_cast<uint8_t>(repeatKey));
            // Counted from the due time, not from `now`, so late calls catch up without drift.
            nextRepeat += repeatTime * clocksPerMs;
        } else {
            stopRepeat();
        }
    }
}

void X68kKeyboard::releaseAll(int64_t) {
    for (int i = 0; i < 128; ++i) {
        if (!down[static_cast<size_t>(i)]) continue;
        down[static_cast<size_t>(i)] = false;
        // A disabled keyboard drops its held keys without sending break bytes.
        if (enabled) {
            emit(static_cast<uint8_t>(i | 0x80));
            if (i == repeatKey) stopRepeat();
        }
    }
    down.fill(false);
    stopRepeat();
}

void X68kKeyboard::command(uint8_t b) {
    if (b >= 0x80) leds = b & 0x7F;
    if (b >= 0x48 && b <= 0x4F) enabled = b & 1;
    if (b >= 0x60 && b <= 0x6F) delay = (b & 0x0F) * 100 + 200;
    if (b >= 0x70 && b <= 0x7F) repeatTime = (b & 0x0F) * (b & 0x0F) * 5 + 30;
}

void X68kKeyboard::reset() {
    enabled = false;
    delay = 500;
    repeatTime = 110;
    stopRepeat();
    leds = 0x7F;
}

void X68kKeyboard::saveState(StateWriter& w) const {
    w.u32(128);
    for (bool d : down) w.u8(d ? 1 : 0);
    w.boolean(enabled);
    w.i64(delay), w.i64(repeatTime), w.i64(repeatKey), w.i64(nextRepeat);
    w.u8(leds);
}

void X68kKeyboard::loadState(StateReader& r, int64_t around) {
    auto d = r.array<uint8_t>();
    if (d.size() != 128) r.fail();
    const bool en = r.boolean();
    const int64_t dl = r.i64(), rt = r.i64(), rk = r.i64(), nr = r.i64();
    const uint8_t l = r.u8();
    // Delay 200-1,700 ms and interval 30-1,155 ms are all the commands can set; a
    // repeat lies at most one delay ahead (or is just overdue).
    const int64_t span = 1700 * clocksPerMs;
    if (dl < 200 || dl > 1700 || rt < 30 || rt > 1155 || rk < -1 || rk > 127) r.fail();
    if (nr != never && (nr < around - span || nr > around + span)) r.fail();
    // stopRepeat clears key and time together, so a time without a key is refused.
    if (rk < 0 && nr != never) r.fail();
    // Fields are assigned only after all checks, so a refused state leaves the keyboard as it was.
    if (r.failed()) return;
    for (size_t i = 0; i < 128; ++i) down[i] = d[i] != 0;
    enabled = en, delay = dl, repeatTime = rt, repeatKey = rk, nextRepeat = nr, leds = l & 0x7F;
}

}  // namespace vantile::x68k
