/*
 * Emulates a byte-addressed RAM whose top bytes double as a BCD calendar clock. The running
 * counters are kept apart from the RAM: `tick` advances them and normally copies them into it,
 * while `write` uses bits 7 and 6 of the control byte at 0x1FF8 to decide when the two sides are
 * exchanged. A RAM image can therefore bring back a time as well as data, and the state block
 * stores both sides because they may differ.
 */
#include "systems/cdi/MK48T08.hpp"

namespace vantile::cdi {

namespace {

uint8_t bcd(int v) {
    v %= 100;
    if (v < 0) v += 100;
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

int fromBCD(uint8_t v) { return (v >> 4) * 10 + (v & 15); }

// One BCD step of a register's field; true when it wrapped to `first`.
bool increment(uint8_t& reg, uint8_t field, uint8_t tens, uint8_t last, uint8_t first) {
    const uint8_t kept = static_cast<uint8_t>(reg & ~field);
    unsigned v = (reg & field) + 1u;
    // The carry out of the low digit: 0x09 becomes 0x0A, then 0x10. 0x59 becomes 0x60, which
    // exceeds `last` and wraps.
    if ((v & 0x0F) > 9) v = (v & tens) + 0x10;
    else v &= field;
    if (v > last) {
        reg = static_cast<uint8_t>(kept | first);
        return true;
    }
    reg = static_cast<uint8_t>(kept | (v & field));
    return false;
}

}  // namespace

MK48T08::MK48T08() {
    data.fill(0xFF);
    setClock(std::time(nullptr));
    data[0x1FF0] = 0;
    countersToRAM();
}

void MK48T08::setClock(std::time_t when) {
    std::tm t{};
    // Without a local time the clock starts at midnight on 1 January 2000.
    if (!localtime_r(&when, &t)) {
        t = {};
        t.tm_mday = 1;
        t.tm_year = 100;
    }
    seconds = bcd(t.tm_sec);
    minutes = bcd(t.tm_min);
    hours = bcd(t.tm_hour);
    day = bcd(t.tm_wday + 1);
    date = bcd(t.tm_mday);
    month = bcd(t.tm_mon + 1);
    const int fullYear = t.tm_year + 1900;
    year = bcd(fullYear % 100);
    century = bcd(fullYear / 100);
}

void MK48T08::countersToRAM() {
    data[0x1FF8] = control;
    data[0x1FF9] = seconds;
    data[0x1FFA] = minutes;
    data[0x1FFB] = hours;
    data[0x1FFC] = day;
    data[0x1FFD] = date;
    data[0x1FFE] = month;
    data[0x1FFF] = year;
    data[0x1FF1] = century;
}

void MK48T08::loadCountersFromRAM() {
    control = data[0x1FF8];
    seconds = data[0x1FF9];
    minutes = data[0x1FFA];
    hours = data[0x1FFB];
    day = data[0x1FFC];
    date = data[0x1FFD];
    month = data[0x1FFE];
    year = data[0x1FFF];
    century = data[0x1FF1];
}

bool MK48T08::holdsTime() const {
    auto field = [](uint8_t v, int low, int high) {
        return (v & 0x0F) <= 9 && (v >> 4) <= 9 && fromBCD(v) >= low && fromBCD(v) <= high;
    };
    // The masks drop bits that are not part of the time, such as the stop bit in seconds. The date
    // is not checked against its month: 31 February passes, and the next midnight makes it 1
    // March.
    return field(data[0x1FF9] & 0x7F, 0, 59) && field(data[0x1FFA] & 0x7F, 0, 59) &&
           field(data[0x1FFB] & 0x3F, 0, 23) && (data[0x1FFC] & 7) >= 1 && (data[0x1FFC] & 7) <= 7 &&
           field(data[0x1FFD] & 0x3F, 1, 31) && field(data[0x1FFE] & 0x1F, 1, 12) && field(data[0x1FFF], 0, 99) &&
           field(data[0x1FF1], 0, 99);
}

void MK48T08::loadRAM(const std::vector<uint8_t>& image) {
    if (image.size() != size) return;
    std::copy(image.begin(), image.end(), data.begin());
    // An image without a valid time leaves the counters running as they were, and the copy below
    // then replaces its clock bytes.
    if (holdsTime()) loadCountersFromRAM();
    countersToRAM();
}

uint8_t MK48T08::monthLength() const {
    // BCD, because `increment` compares them with the date register as its `last`.
    static constexpr uint8_t lengths[12] = {0x31, 0x28, 0x31, 0x30, 0x31, 0x30, 0x31, 0x31, 0x30, 0x31, 0x30, 0x31};
    const int m = (month >> 4) * 10 + (month & 15);
    // The year counts as a decimal number: 2012 is a leap year, 2010 is not.
    if (m == 2 && fromBCD(year) % 4 == 0) return 0x29;
    if (m >= 1 && m <= 12) return lengths[m - 1];
    return 0x31;
}

void MK48T08::tick() {
    // Bit 7 of seconds stops the clock, and bit 7 of control freezes it while software sets a new
    // time.
    if ((seconds & 0x80) || (control & 0x80)) return;
    // Each && passes the carry on: a counter moves when the one before it wrapped.
    if (increment(seconds, 0x7F, 0x70, 0x59, 0x00) && increment(minutes, 0x7F, 0x70, 0x59, 0x00) &&
        increment(hours, 0x3F, 0x30, 0x23, 0x00)) {
        // Saturday (7) is followed by Sunday (1): the chip's day register counts 1-7,
        // so a 0 would be a weekday the player's software never set.
        const int weekday = day & 7;
        day = static_cast<uint8_t>((day & 0xF8) | (weekday >= 7 ? 1 : weekday + 1));
        if (increment(date, 0x3F, 0x30, monthLength(), 0x01) && increment(month, 0x1F, 0x10, 0x12, 0x01) &&
            increment(year, 0xFF, 0xF0, 0x99, 0x00))
            increment(century, 0xFF, 0xF0, 0x99, 0x00);
    }
    // With bit 6 set the counters run on but the RAM holds still, so a multi-byte read stays
    // consistent.
    if (control < 0x40) countersToRAM();
}

void MK48T08::write(int address, uint8_t value) {
    address &= size - 1;
    if (address == 0x1FF8) {
        // Clearing bit 7 commits the time written to RAM. This must precede the copy below, which
        // would overwrite it with the old counters.
        if ((control & 0x80) && !(value & 0x80)) loadCountersFromRAM();
        if ((control & 0x40) && !(value & 0x80)) countersToRAM();
        control = value;
    }
    data[static_cast<size_t>(address)] = value;
}

void MK48T08::save(StateWriter& w) const {
    w.raw(data.data(), data.size());
    for (uint8_t v : {control, seconds, minutes, hours, day, date, month, year, century}) w.u8(v);
}

bool MK48T08::load(StateReader& r) {
    // Read into locals first, so a short state leaves the chip unchanged.
    std::array<uint8_t, size> ram{};
    r.raw(ram.data(), size);
    uint8_t regs[9];
    for (auto& v : regs) v = r.u8();
    if (!r.ok()) return false;
    data = ram;
    control = regs[0];
    seconds = regs[1];
    minutes = regs[2];
    hours = regs[3];
    day = regs[4];
    date = regs[5];
    month = regs[6];
    year = regs[7];
    century = regs[8];
    return true;
}

}  // namespace vantile::cdi
