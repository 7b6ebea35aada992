/*
 * Emulates a serial clock chip reached through three port pins. A write to 0xC4 goes to
 * evaluatePins, which turns rising clock edges into bits; eight bits make a byte for receive,
 * which either prepares a reply in output or gathers the data bytes that perform then acts on.
 * Dropping the select pin abandons whatever was under way. No counter ticks here: the time is held
 * as baseSeconds, an offset against the machine's cycle count, so setting the clock only moves
 * that offset.
 */
#include "systems/gba/GBARTC.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::gba {

namespace {
// Rounds down where C++ division rounds towards zero: -1 / 86400 gives -1, so a moment before 2000
// falls in the previous day with a remainder of 0 or more.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
uint8_t bcd(int64_t v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }
// Digits are not checked: 0x1F gives 25, so callers must cope with values out of range.
int fromBCD(uint8_t x) { return (x & 15) + (x >> 4) * 10; }
constexpr int64_t secondsFrom1970To2000 = 946684800;
}  // namespace

// Returns days since 1970-01-01. Years are counted from March, which puts the leap day last:
// 2000-01-01 becomes year 1999, day 306, and yields 10957. A day past its month's end runs on into
// the next month.
int64_t GBARTC::daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = floorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

GBARTC::DateTime GBARTC::decompose(int64_t s) {
    s = std::clamp<int64_t>(s, minSeconds, maxSeconds + 366 * 86400LL * 1000);
    int64_t days = floorDiv(s, 86400);
    int64_t rem = s - days * 86400;
    DateTime t{};
    t.hour = static_cast<int>(rem / 3600);
    t.minute = static_cast<int>(rem / 60 % 60);
    t.second = static_cast<int>(rem % 60);
    // Day 0, 1 January 2000, gives 6 (Saturday), so Sunday is 0. The second modulo keeps days
    // before 2000 from going negative.
    t.weekday = static_cast<int>(((days + 6) % 7 + 7) % 7);
    int64_t z = days + secondsFrom1970To2000 / 86400 + 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing. On an era's last day, 146096, they give
    // 145999 / 365 = 399; without the last term it would be 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = yoe + era * 400 + (t.month <= 2);
    return t;
}

// The alarm bytes and baseSeconds are left as they are.
void GBARTC::power() {
    used = readEnable = false;
    data = direction = 0;
    control = 0x40;
    chipSelect = clock = false;
    shift = 0;
    bitCount = 0;
    commandActive = reading = false;
    command = bytesExpected = bytesDone = 0;
    output.clear();
    outputBit = 0;
    sioLevel = 0;
    pendingWrite.clear();
}

void GBARTC::write(uint32_t offset, uint16_t value, int64_t cycles) {
    if (trace) [[unlikely]]
        std::fprintf(stderr, "RTC write %X = %u (dir %u)\n", offset, value, direction);
    used = true;
    switch (offset & ~1u) {
    // Only this write looks at the pins; a new direction takes effect at the next data write.
    case 0xC4:
        data = value & 15;
        evaluatePins(cycles);
        break;
    case 0xC6: direction = value & 15; break;
    case 0xC8: readEnable = value & 1; break;
    default: break;
    }
}

uint16_t GBARTC::read(uint32_t offset) const {
    switch (offset & ~1u) {
    case 0xC8: return readEnable;
    case 0xC6: return direction;
    case 0xC4: {
        uint16_t v = data & direction & 15;
        // Pins set as inputs read 0, except bit 1, which carries the chip's reply.
        if (!(direction & 2)) v = static_cast<uint16_t>((v & ~2) | sioLevel << 1);
        return v;
    }
    default: return 0;
    }
}

void GBARTC::evaluatePins(int64_t cycles) {
    // Input pins count as low here. Bit 0 is the clock, bit 1 the data, bit 2 the select.
    uint8_t p = data & direction;
    auto restart = [&] {
        bytesDone = outputBit = 0;
        sioLevel = shift = 0;
        bitCount = 0;
        commandActive = reading = false;
        pendingWrite.clear();
    };
    if (!(p & 4)) {
        chipSelect = false;
        // The level is followed while deselected, so selecting with the clock already high is not
        // taken for an edge.
        clock = p & 1;
        restart();
        return;
    }
    if (!chipSelect) {
        chipSelect = true;
        restart();
    }
    if (!(p & 1)) {
        clock = false;
        return;
    }
    if (clock) return;
    clock = true;
    if (commandActive && reading) {
        // Clocking past the end of the reply reads zeros until the select pin drops.
        if (bytesDone >= static_cast<int>(output.size())) {
            sioLevel = 0;
        } else {
            sioLevel = output[bytesDone] >> outputBit & 1;
            if (++outputBit == 8) {
                outputBit = 0;
                ++bytesDone;
            }
        }
        return;
    }
    // Bits arrive lowest first, entering at bit 7 and moving down: 0,1,1,0,0,1,0,0 makes 0x26.
    shift = static_cast<uint8_t>(((p >> 1) & 1) << 7 | shift >> 1);
    if (++bitCount == 8) {
        uint8_t b = shift;
        shift = 0;
        bitCount = 0;
        receive(b, cycles);
    }
}

void GBARTC::receive(uint8_t b, int64_t cycles) {
    if (trace) [[unlikely]]
        std::fprintf(stderr, "RTC byte %X active %s\n", b, commandActive ? "true" : "false");
    if (commandActive) {
        pendingWrite.push_back(b);
        if (++bytesDone >= bytesExpected) {
            perform(cycles);
            pendingWrite.clear();
            commandActive = false;
        }
        return;
    }
    // A command has 6 in its low four bits, its number in bits 4-6 and the read flag in bit 7:
    // 0xA6 reads command 2. Other bytes are dropped, and the next eight bits are tried instead.
    if ((b & 15) != 6) return;
    command = b >> 4 & 7;
    reading = b & 0x80;
    commandActive = true;
    bytesDone = 0;
    pendingWrite.clear();
    if (reading) {
        outputBit = 0;
        // The time is taken once, as the command completes, so a reply clocked out slowly cannot
        // mix two moments.
        DateTime t = decompose(currentSeconds(cycles));
        switch (command) {
        case 1: output.assign(alarm.begin(), alarm.begin() + 3); break;
        case 2:
            output = {bcd(((t.year - 2000) % 100 + 100) % 100), bcd(t.month), bcd(t.day), static_cast<uint8_t>(t.weekday),
                      bcd(t.hour), bcd(t.minute), bcd(t.second)};
            break;
        case 4: output = {control}; break;
        case 5: output.assign(alarm.begin() + 3, alarm.end()); break;
        case 6: output = {bcd(t.hour), bcd(t.minute), bcd(t.second)}; break;
        default: output = {0, 0, 0}; break;
        }
        bytesExpected = (command == 0 || command == 3) ? 0 : static_cast<int>(output.size());
        return;
    }
    // These commands carry no data, so no later byte would trigger them.
    if (command == 0 || command == 3) {
        bytesExpected = 0;
        perform(cycles);
        commandActive = false;
        return;
    }
    bytesExpected = command == 2 ? 7 : command == 4 ? 1 : 3;
}

void GBARTC::setMoment(int64_t days, int hour, int minute, int second, int64_t cycles) {
    int64_t s = days * 86400 + hour * 3600 + minute * 60 + second - secondsFrom1970To2000;
    // Whole seconds already elapsed are taken off, at 16777216 cycles each: setting 00:00:10 on
    // 2000-01-01 at cycle 33554432 stores 8.
    baseSeconds = clampSeconds(s - cycles / 16777216);
}

void GBARTC::perform(int64_t cycles) {
    const auto& d = pendingWrite;
    // A loaded state restores bytesDone and the pending bytes separately, so n may fall short of
    // the command's length; hence the size checks below.
    size_t n = d.size();
    // Bits 6 and 7 are masked off: 0x93 gives 13.
    auto hourOf = [](uint8_t x) { return (x & 15) + ((x >> 4) & 3) * 10; };
    switch (command) {
    case 0:
        control = 0;
        baseSeconds = clampSeconds(startSeconds - cycles / 16777216);
        break;
    case 1: std::copy_n(d.begin(), std::min<size_t>(3, n), alarm.begin()); break;
    case 5: std::copy_n(d.begin(), std::min<size_t>(3, n), alarm.begin() + 3); break;
    case 2:
        if (n >= 7) {
            // The weekday byte, d[3], is ignored, since decompose derives the weekday from the
            // date.
            int month = std::clamp(fromBCD(d[1]), 1, 12), day = std::clamp(fromBCD(d[2]), 1, 31);
            setMoment(daysFromCivil(2000 + fromBCD(d[0]), month, day), hourOf(d[4]), fromBCD(d[5]), fromBCD(d[6]), cycles);
        }
        break;
    case 4:
        // Bit 7 cannot be written; it keeps its present value.
        if (n >= 1) control = static_cast<uint8_t>((control & 0x80) | (d[0] & 0x7F));
        break;
    case 6:
        if (n >= 3) {
            // Setting the time alone keeps the current date, so that is worked out first.
            DateTime t = decompose(currentSeconds(cycles));
            setMoment(daysFromCivil(t.year, t.month, t.day), hourOf(d[0]), fromBCD(d[1]), fromBCD(d[2]), cycles);
        }
        break;
    default: break;
    }
}

// The order and widths here must match load exactly.
void GBARTC::save(StateWriter& w) const {
    w.boolean(used);
    w.boolean(readEnable);
    w.u8(data);
    w.u8(direction);
    w.u8(control);
    w.boolean(chipSelect);
    w.boolean(clock);
    w.u8(shift);
    w.integer(bitCount);
    w.boolean(commandActive);
    w.boolean(reading);
    w.integer(command);
    w.integer(bytesExpected);
    w.integer(bytesDone);
    w.bytes(output);
    w.integer(outputBit);
    w.u8(sioLevel);
    w.bytes(std::span<const uint8_t>(alarm.data(), alarm.size()));
    w.bytes(pendingWrite);
    w.i64(baseSeconds);
}

void GBARTC::load(StateReader& r) {
    used = r.boolean();
    readEnable = r.boolean();
    data = r.u8() & 15;
    direction = r.u8() & 15;
    control = r.u8();
    chipSelect = r.boolean();
    clock = r.boolean();
    shift = r.u8();
    bitCount = static_cast<int>(r.integer() & 7);
    commandActive = r.boolean();
    reading = r.boolean();
    command = static_cast<int>(r.integer() & 7);
    int64_t expected = r.integer(), done = r.integer();
    // bytesDone indexes output and outputBit is a shift count, so besides the failure report both
    // are forced into range.
    if (expected < 0 || expected > 7 || done < 0 || done > 8) r.fail();
    bytesExpected = static_cast<int>(std::clamp<int64_t>(expected, 0, 7));
    bytesDone = static_cast<int>(std::clamp<int64_t>(done, 0, 8));
    output = r.bytes();
    if (output.size() > 7) r.fail();
    int64_t bit = r.integer();
    if (bit < 0 || bit > 7) r.fail();
    outputBit = static_cast<int>(bit & 7);
    sioLevel = r.u8() & 1;
    std::vector<uint8_t> alarms = r.bytes();
    // alarm has a fixed size, so a block of another length must not be copied into it.
    if (alarms.size() == alarm.size()) {
        std::copy(alarms.begin(), alarms.end(), alarm.begin());
    } else {
        alarm.fill(0);
        r.fail();
    }
    pendingWrite = r.bytes();
    if (pendingWrite.size() > 7) r.fail();
    baseSeconds = clampSeconds(r.i64());
}

}  // namespace vantile::gba
