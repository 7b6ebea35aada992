/*
 * Acts as the slave end of an I2C bus and keeps a calendar in the same 256 bytes that the bus
 * reads and writes. sdaWrite spots the start and stop conditions, sclWrite moves the bits and
 * acknowledgements, and the two share state, bits and the line levels; sdar is the level the chip
 * itself puts on the data line. Separately, advance gathers machine cycles and each 80000 of them
 * make one hundredth of a second for tick, unless the clock is stopped.
 */
#include "systems/archimedes/PCF8583.hpp"

namespace vantile::arc {

namespace {
// 0x59 gives 59. Digits above 9 are not refused: 0x1F gives 25.
int fromBCD(uint8_t v) { return (v >> 4) * 10 + (v & 15); }
uint8_t toBCD(int v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }
}  // namespace

// Data moving while the clock is high is a condition, not a bit: falling starts a transfer, rising
// ends it. A start is accepted in any state and leaves reg alone, so a read can follow the write
// that set the address.
void PCF8583::sdaWrite(bool level) {
    const int64_t l = level ? 1 : 0;
    if (sdaw == l) return;
    sdaw = l;
    if (scl == 1) {
        if (l == 0) {
            bits = 0;
            state = State::devsel;
        } else {
            state = State::idle;
        }
        sdar = 1;
    }
}

void PCF8583::sclWrite(bool level) {
    const int64_t l = level ? 1 : 0;
    if (scl == l) return;
    scl = l;
    const bool rising = l == 1;
    switch (state) {
    case State::devsel:
    case State::reg:
    case State::datain:
        if (bits < 8) {
            if (rising) {
                // Bits are sampled on the rising edge, highest first.
                shift = static_cast<uint8_t>(shift << 1 | sdaw);
                ++bits;
            }
        } else if (rising) {
            ++bits;
        } else if (bits == 8) {
            // This is the falling edge after the eighth bit. Pulling sdar low acknowledges the
            // byte; bits stays at 8 so that the ninth pulse is still counted, and the falling edge
            // after that releases the line.
            if (state == State::devsel) {
                devsel = shift;
                // 0xA0 selects writing and 0xA1 reading. Any other address leaves sdar high,
                // unacknowledged, and the chip waits for the next start.
                if ((shift & 0xFE) != 0xA0) {
                    state = State::idle;
                } else {
                    state = (shift & 1) ? State::readselack : State::reg;
                    sdar = 0;
                }
            } else if (state == State::reg) {
                reg = shift;
                state = State::datain;
                sdar = 0;
            } else {
                data[reg] = shift;
                // Only bytes from 16 up set the flag. reg is eight bits wide, so it wraps from 255
                // to 0 and stays inside data.
                if (reg >= 16) written = true;
                ++reg;
                sdar = 0;
            }
        } else {
            sdar = 1;
            bits = 0;
        }
        break;
    case State::readselack:
        bits = 0;
        state = State::dataout;
        break;
    case State::dataout:
        if (bits <= 7) {
            if (!rising) {
                uint8_t b;
                if (bits == 0) {
                    b = data[reg];
                    // With bit 3 of byte 0 set, the year and weekday bits are hidden from the
                    // reader: 0x45 in register 5 reads as 0x05.
                    if ((data[0] & 8) && reg == 5) b &= 0x3F;
                    if ((data[0] & 8) && reg == 6) b &= 0x1F;
                    ++reg;
                } else {
                    b = shift;
                }
                sdar = b >> 7;
                shift = static_cast<uint8_t>(b << 1);
            } else {
                ++bits;
            }
        } else if (!rising) {
            sdar = 1;
        } else {
            // On the ninth pulse the master answers: a high line means it wants no more bytes, a
            // low one lets the next falling edge load another.
            if (sdaw == 1) state = State::idle;
            bits = 0;
        }
        break;
    case State::idle: break;
    }
}

void PCF8583::tickAll() {
    while (cycles >= 80000) {
        cycles -= 80000;
        // A stopped clock still uses up its cycles, so it does not catch up when restarted.
        if (!(data[0] & 0x80)) tick();
    }
}

void PCF8583::tick() {
    int h = fromBCD(data[1]);
    if (h <= 98) {
        data[1] = toBCD(h + 1);
        return;
    }
    data[1] = 0;
    int s = fromBCD(data[2]), m = fromBCD(data[3]), H = fromBCD(data[4] & 0x3F), d = fromBCD(data[5] & 0x3F);
    int y = data[5] >> 6, w = data[6] >> 5, M = fromBCD(data[6] & 0x1F);
    auto newDay = [&] {
        H = 0;
        ++d;
        w = w < 6 ? w + 1 : w - 6;
    };
    // Bus writes can leave values no clock reaches, so the carries test for them as well. Minutes
    // of 75 become 0 at the next second and add an hour.
    if (s < 59) {
        ++s;
        if (m >= 60) {
            m = 0;
            if (H < 23) ++H; else newDay();
        } else if (H >= 24) {
            newDay();
        }
    } else if (m < 59) {
        s = 0;
        ++m;
        if (H >= 24) newDay();
    } else {
        s = 0;
        m = 0;
        if (H < 23) ++H; else newDay();
    }
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The guard keeps the table index in range; a month outside 1 to 12 leaves the day unwrapped.
    // Only the year modulo 4 is stored, so year 0 is the leap year.
    if (M >= 1 && M <= 12) {
        int length = lengths[M - 1] + (M == 2 && y == 0 ? 1 : 0);
        if (d > length) {
            d = 1;
            if (M == 12) {
                M = 1;
                y = (y + 1) % 4;
            } else {
                ++M;
            }
        }
    }
    data[2] = toBCD(s);
    data[3] = toBCD(m);
    data[4] = static_cast<uint8_t>((data[4] & 0xC0) | toBCD(H));
    data[5] = static_cast<uint8_t>(toBCD(d) | y << 6);
    data[6] = static_cast<uint8_t>(toBCD(M) | w << 5);
}

void PCF8583::powerOn(const std::optional<std::vector<uint8_t>>& defaults, std::time_t when) {
    data.fill(0);
    // Defaults of any size but 256 are ignored, leaving zeros. The time bytes are overwritten from
    // the host's clock either way.
    if (defaults && defaults->size() == 256) std::copy(defaults->begin(), defaults->end(), data.begin());
    state = State::idle;
    scl = sdaw = sdar = 1;
    bits = 0;
    shift = devsel = reg = 0;
    cycles = 0;
    written = false;
    std::tm t{};
    localtime_r(&when, &t);
    data[1] = 0;
    data[2] = toBCD(t.tm_sec % 60);
    data[3] = toBCD(t.tm_min);
    data[4] = toBCD(t.tm_hour);
    // The year keeps two bits: the 15th in 2023 gives 0x15 | 3 << 6 = 0xD5.
    data[5] = static_cast<uint8_t>(toBCD(t.tm_mday) | ((t.tm_year + 1900) & 3) << 6);
    data[6] = static_cast<uint8_t>(toBCD(t.tm_mon + 1) | t.tm_wday << 5);
}

void PCF8583::save(StateWriter& w) const {
    w.array(std::span<const uint8_t>(data));
    w.u8(static_cast<uint8_t>(state));
    for (int64_t v : {scl, sdaw, sdar, bits}) w.integer(v);
    w.u8(shift);
    w.u8(devsel);
    w.u8(reg);
    w.integer(cycles);
    w.boolean(written);
}

void PCF8583::load(StateReader& r) {
    auto d = r.array<uint8_t>();
    if (d.size() != 256) return r.fail();
    std::copy(d.begin(), d.end(), data.begin());
    uint8_t s = r.u8();
    // The enum's numbers are part of the saved form, so reordering State would change what an
    // older state means.
    state = s > 5 ? State::idle : static_cast<State>(s);
    scl = r.integer(), sdaw = r.integer(), sdar = r.integer(), bits = r.integer();
    shift = r.u8(), devsel = r.u8(), reg = r.u8();
    cycles = r.integer();
    written = r.boolean();
    // The lines are single bits and a byte has at most nine clock pulses.
    if (scl < 0 || scl > 1 || sdaw < 0 || sdaw > 1 || sdar < 0 || sdar > 1 || bits < 0 || bits > 9 || cycles < 0 ||
        cycles >= 80000)
        r.fail();
}

}  // namespace vantile::arc
