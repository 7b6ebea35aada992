/*
 * Emulates a clock chip that is driven by command bytes and moves its data one byte at a time. It
 * stores no running time: the time is the host's, or a fixed one from the environment, plus an
 * offset, and setting the clock only changes that offset. A command either fills a buffer that
 * readData() hands out or opens a write that writeData() collects until the expected count is
 * there, when apply() decodes it. The status byte carries the kind of transfer from the command to
 * that last step.
 */
#include "systems/wonderswan/WSClock.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace vantile::ws {

namespace {

// Keeps the last two decimal digits: 59 becomes 0x59.
uint8_t toBCD(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
// Does not check the digits; callers rule out nibbles above 9 first.
int fromBCD(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

bool logging() {
    static const bool on = std::getenv("WS_CLOCKLOG") != nullptr;
    return on;
}

// Minute and second bytes: BCD of bits 0-6, 0 when not a valid 00-59.
int minuteOrSecond(uint8_t byte) {
    const uint8_t v = byte & 0x7F;
    // 0x4A is below 0x59 but has a low digit of 10, so both tests are needed; it gives 0.
    return (v <= 0x59 && (v & 0x0F) <= 9) ? fromBCD(v) : 0;
}

}  // namespace

std::optional<int64_t> WSClock::fixedTime() {
    static const std::optional<int64_t> value = []() -> std::optional<int64_t> {
        const char* text = std::getenv("WS_FIXED_TIME");
        if (!text || !*text) return std::nullopt;
        // strtoll reports overflow only through errno and does not clear it on success, so an
        // older error would be mistaken for one here.
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(text, &end, 10);
        // The whole text must be a number: "12x" is ignored and the host's time is used.
        if (errno != 0 || end == text || *end != '\0') return std::nullopt;
        return static_cast<int64_t>(v);
    }();
    return value;
}

int64_t WSClock::timeBase() {
    if (auto fixed = fixedTime()) return *fixed;
    return static_cast<int64_t>(std::time(nullptr));
}

WSClock::Components WSClock::currentComponents() const {
    Components c;
    const int64_t now = timeBase() + offset;
    // The key includes the offset, so setting the clock makes the kept breakdown stale without any
    // explicit reset.
    if (haveLast_ && now == lastTime_) return lastComponents_;
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.weekday = tm.tm_wday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    lastTime_ = now;
    lastComponents_ = c;
    haveLast_ = true;
    return c;
}

void WSClock::setTo(const Components& c) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // Lets mktime work out whether daylight saving applies. It also carries over days a month
    // lacks, so the 31st of a 30-day month becomes the 1st of the next.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // A time that cannot be represented leaves the clock as it was.
    if (t == static_cast<std::time_t>(-1)) return;
    offset = static_cast<int64_t>(t) - timeBase();
}

void WSClock::appendDate(const Components& c) {
    for (uint8_t b : {toBCD(c.year % 100), toBCD(c.month), toBCD(c.day), static_cast<uint8_t>(c.weekday)}) bytes.push_back(b);
}

// Bit 7 marks the afternoon in both modes: 15 o'clock is 0x95 in 24-hour mode (configuration bit
// 6) and 0x83 in 12-hour mode.
void WSClock::appendTime(const Components& c) {
    uint8_t h = (configuration & 0x40) ? toBCD(c.hour) : toBCD(c.hour % 12);
    if (c.hour >= 12) h |= 0x80;
    for (uint8_t b : {h, toBCD(c.minute), toBCD(c.second)}) bytes.push_back(b);
}

int WSClock::hour(uint8_t byte) const {
    const int d = byte & 0x0F;
    if (configuration & 0x40) {
        // Drops the afternoon mark, which the 24-hour value does not need: 0x95 gives 15.
        const int v = byte & 0x3F;
        return (d > 9 || v > 0x23) ? 0 : fromBCD(static_cast<uint8_t>(v));
    }
    const int v = byte & 0x1F;
    if (d <= 9 && v <= 0x11) return fromBCD(static_cast<uint8_t>(v)) + ((byte & 0x80) ? 12 : 0);
    // A bad hour falls back to the start of its half of the day, so 0x92 gives 12.
    return (byte & 0x80) ? 12 : 0;
}

void WSClock::endTransfer() {
    busy = false;
    writing = false;
    // Clears the in-progress bit and keeps the command's low digit: 0x95 becomes 0x85.
    status = static_cast<uint8_t>(0x80 | (status & 0x0F));
}

void WSClock::writeCommand(uint8_t command) {
    if (logging()) std::printf("clock command %02X ($CB %02X)\n", command, data);
    // Only 0x10 to 0x1B are commands. Others end the transfer and start none.
    if ((command >> 4) != 1 || (command & 0x0F) > 0xB) {
        busy = false;
        status = static_cast<uint8_t>(0x80 | (command & 0x1F));
        return;
    }
    bytes.clear();
    index = 0;
    int readCount = -1, writeCount = -1;
    switch (command) {
    case 0x10:
    case 0x11: {
        Components start;  // 2000-01-01 00:00:00
        setTo(start);
        configuration = 0;
        alarm = 0;
        busy = false;
        writing = false;
        status = static_cast<uint8_t>(0x80 | (command & 0x0F));
        return;
    }
    case 0x12:
        // Uses the data byte latched before the command, so no transfer follows.
        apply(2);
        return;
    case 0x13:
        configuration &= 0x7F;
        bytes = {configuration};
        readCount = 1;
        break;
    case 0x14: writeCount = 7; break;
    case 0x15:
        // Date and time each from a reading of the clock, as before (the second reading
        // is the kept breakdown unless the host's second has turned in between).
        appendDate(currentComponents());
        appendTime(currentComponents());
        readCount = 7;
        break;
    case 0x16: writeCount = 3; break;
    case 0x17: appendTime(currentComponents()); readCount = 3; break;
    case 0x18: writeCount = 2; break;
    case 0x19: alarm = 0xFFFF; bytes = {0xFF, 0xFF}; readCount = 2; break;
    // The two bytes are collected, but apply() has no case for this kind and drops them.
    case 0x1A: writeCount = 2; break;
    default: bytes = {0xFF, 0xFF}; readCount = 2; break;  // 0x1B
    }
    if (readCount > 0) {
        writing = false;
        index = 0;
        data = bytes.front();
    } else {
        writing = true;
        expected = writeCount;
        // The byte latched before the command is the first of the transfer, so a seven-byte write
        // needs six more calls of writeData().
        bytes = {data};
        index = 1;
    }
    busy = true;
    status = static_cast<uint8_t>(0x90 | command);
}

uint8_t WSClock::readData() {
    if (busy && !writing && index >= 0 && index < static_cast<int64_t>(bytes.size())) {
        const uint8_t v = bytes[static_cast<size_t>(index)];
        if (logging()) std::printf("clock read %02X\n", v);
        ++index;
        // After the last byte data is left alone, so further reads repeat that byte.
        if (index == static_cast<int64_t>(bytes.size()))
            endTransfer();
        else
            data = bytes[static_cast<size_t>(index)];
        return v;
    }
    return data;
}

void WSClock::writeData(uint8_t value) {
    // Latched even when idle, because the next command may take it as its first byte.
    data = value;
    if (logging()) std::printf("clock write %02X\n", value);
    if (busy && writing) {
        bytes.push_back(value);
        ++index;
        if (index >= expected) {
            apply(status & 0x0F);
            endTransfer();
        }
    }
}

void WSClock::apply(uint8_t kind) {
    switch (kind) {
    case 2:
        // Bits 1, 3, 5 and 6 can be written; bit 7 keeps its value and the rest become zero.
        configuration = static_cast<uint8_t>((configuration & 0x80) | (data & 0x6A));
        status = 0x82;
        busy = false;
        writing = false;
        break;
    case 4: {
        if (bytes.size() < 7) return;
        Components c;
        const uint8_t y = bytes[0], mo = bytes[1] & 0x1F, d = bytes[2] & 0x3F;
        // Two digits from 2000: 0x24 is 2024, and an invalid 0xA0 gives 2000. The weekday in
        // bytes[3] is ignored, since it follows from the date.
        c.year = ((y & 0x0F) <= 9 && y < 0x9A) ? 2000 + fromBCD(y) : 2000;
        c.month = (mo <= 0x12 && (mo & 0x0F) <= 9 && mo >= 1) ? fromBCD(mo) : 1;
        c.day = (d <= 0x31 && (d & 0x0F) <= 9 && d >= 1) ? fromBCD(d) : 1;
        c.hour = hour(bytes[4]);
        c.minute = minuteOrSecond(bytes[5]);
        c.second = minuteOrSecond(bytes[6]);
        setTo(c);
        break;
    }
    case 6: {
        if (bytes.size() < 3) return;
        // Starts from the present date so that only the time of day changes.
        Components c = currentComponents();
        c.hour = hour(bytes[0]);
        c.minute = minuteOrSecond(bytes[1]);
        c.second = minuteOrSecond(bytes[2]);
        setTo(c);
        break;
    }
    case 8:
        if (bytes.size() >= 2) alarm = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        break;
    default: break;
    }
}

std::array<uint8_t, 16> WSClock::saved() const {
    std::array<uint8_t, 16> b{};
    b[0] = 'R', b[1] = 'T', b[2] = 'C', b[3] = 0x01;
    b[4] = configuration;
    b[5] = static_cast<uint8_t>(alarm >> 8);
    b[6] = static_cast<uint8_t>(alarm);
    // Lowest byte first, shifted as unsigned so that a negative offset keeps its bits: -1 is eight
    // bytes of 0xFF.
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i));
    return b;
}

void WSClock::restore(const std::vector<uint8_t>& block) {
    // A block of another size or tag changes nothing.
    if (block.size() != 16 || block[0] != 'R' || block[1] != 'T' || block[2] != 'C' || block[3] != 0x01) return;
    configuration = block[4];
    alarm = static_cast<uint16_t>(block[5] << 8 | block[6]);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(block[static_cast<size_t>(8 + i)]) << (8 * i);
    offset = static_cast<int64_t>(v);
}

// Unlike saved(), this includes a transfer in progress. The order must match load(), as the fields
// carry no names.
void WSClock::save(StateWriter& w) const {
    w.i64(offset);
    w.u8(configuration);
    w.u16(alarm);
    w.u8(status);
    w.boolean(busy);
    w.boolean(writing);
    w.array(bytes);
    w.integer(index);
    w.u8(data);
    w.integer(expected);
}

void WSClock::load(StateReader& r) {
    offset = r.i64();
    configuration = r.u8();
    alarm = r.u16();
    status = r.u8();
    busy = r.boolean();
    writing = r.boolean();
    r.array(bytes);  // into the bytes' storage
    index = r.integer();
    data = r.u8();
    expected = r.integer();
    // The longest transfer is seven bytes; anything else would let a write grow without end.
    // A negative position is refused too: no transfer ever stood there.
    if (index < 0 || bytes.size() > 7 || expected < 0 || expected > 7) {
        r.fail();
        return;
    }
    // A transfer whose position is past its bytes, or a read with none left to give, is
    // over: the clock loads idle rather than waiting on a byte that is not there.
    const auto size = static_cast<int64_t>(bytes.size());
    // A write normally stands at index == size, waiting for its next byte, so only a read is over
    // at that point.
    if (busy && (index > size || (!writing && index >= size))) endTransfer();
}

}  // namespace vantile::ws
