/*
 * Turns a ROM file into banked memory: the constructor checks and decodes the header, picks a
 * board type and sizes the ROM and RAM, then control writes move the bank registers. Those
 * registers are the source of truth, and updateMapping derives the two ROM offsets from them, so
 * code that changes a bank register has to end with that call. RAM accesses go through ramOffset,
 * which applies the board's enable and bank rules, except where clock registers or the infrared
 * mode take over the window. The clock keeps a live and a latched register set: writes reach the
 * live one, reads see the latched one. Battery data and saved states are two separate formats, and
 * both mask clock registers when they are read back.
 */
#include "systems/gameboy/GBCartridge.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/UTF8.hpp"

namespace vantile::gb {

namespace {

// The cast through unsigned char matters because tolower is undefined for negative char values,
// which bytes above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A string of nothing but blanks returns empty early, since find_first_not_of then gives npos and
// there is no range to cut.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Sizes in bytes for the header's RAM code. Each nonzero result is a power of two, which ramOffset
// relies on when it wraps with ramSize - 1. Unknown codes mean no RAM.
int64_t ramBytes(uint8_t code) {
    switch (code) {
    case 1: return 2048;
    case 2: return 8192;
    case 3: return 32768;
    case 4: return 131072;
    case 5: return 65536;
    default: return 0;
    }
}

// Bits that exist in each clock register: seconds, minutes, hours, low eight day bits, then flags.
// In the flags, bit 0 is day bit 8, bit 6 halts the clock and bit 7 is the day carry.
constexpr std::array<uint8_t, 5> rtcMasks{0x3F, 0x3F, 0x1F, 0xFF, 0xC1};

// Seconds past which a stored clock time is believable, and the longest gap honoured.
constexpr int64_t earliestSaveTime = 852076800;
constexpr int64_t longestGap = 3153599999;

}  // namespace

// The size check has to come first, as the header reads below index the file without further
// bounds checks.
GBCartridge::GBCartridge(const std::vector<uint8_t>& file, const std::string& name, BuiltInSystem system) {
    // Every cartridge fills the two fixed banks (32 KiB); anything shorter is a cut file
    // that would run from padding.
    if (file.size() < 0x8000) throw EmulatorError::unsupportedROM(name + " is too small to be a Game Boy cartridge.");
    std::string low = lower(name);
    for (const char* ext : {".sav", ".srm", ".ram", ".sgm", ".txt", ".rtc"})
        if (low.ends_with(ext)) throw EmulatorError::unsupportedROM(name + " is not a Game Boy ROM.");

    header.cgbFlag = file[0x143];
    header.type = file[0x147];
    header.romSizeCode = file[0x148];
    header.ramSizeCode = file[0x149];
    header.headerChecksum = file[0x14D];
    header.licensee = file[0x14B];
    header.sgbFlag = file[0x146];
    int sum = 0;
    for (int i = 0x134; i <= 0x14C; ++i) sum += file[static_cast<size_t>(i)];
    // The header checksum subtracts each byte and one more from zero. The range 0x134-0x14C has 25
    // bytes, hence -25 - sum, cut to eight bits.
    header.headerChecksumValid = header.headerChecksum == static_cast<uint8_t>(-25 - sum);
    // With bit 7 of 0x143 set, that byte is the colour flag rather than a sixteenth title
    // character.
    size_t titleLength = (header.cgbFlag & 0x80) ? 15 : 16;
    std::string raw;
    for (size_t i = 0; i < titleLength; ++i) {
        uint8_t ch = file[0x134 + i];
        if (ch == 0) break;
        raw.push_back(ch >= 32 && ch <= 126 ? static_cast<char>(ch) : ' ');
    }
    header.title = trimmed(UTF8::repaired(raw));

    // Rounds up to a power of two so that a bank number can be wrapped with a mask. A 1.5 MiB file
    // becomes 2 MiB with mask 127, and the tail reads 0xFF.
    romSize = 32768;
    while (romSize < static_cast<int64_t>(file.size())) romSize *= 2;
    romBankMask = romSize / 16384 - 1;
    rom.assign(static_cast<size_t>(romSize), 0xFF);
    std::copy(file.begin(), file.end(), rom.begin());
    crc = Checksums::crc32(file);
    // Licensee 0x33 defers to the two-character code at 0x144, so both forms have to be tested.
    isNintendoLicensed = header.licensee == 0x01 || (header.licensee == 0x33 && file[0x144] == '0' && file[0x145] == '1');
    uint8_t tsum = 0;
    for (int i = 0x134; i <= 0x143; ++i) tsum = static_cast<uint8_t>(tsum + file[static_cast<size_t>(i)]);
    titleChecksum = tsum;

    bool small = file.size() <= 32768;
    bool headerRAM = true;
    // A board the core lacks, named with the file and the system it was chosen for.
    auto lacking = [&](const std::string& board) {
        return EmulatorError::unsupportedROM(name + " uses " + board + " cartridge board, which Vantile's " +
                                             displayName(system) + " doesn't have yet.");
    };
    switch (header.type) {
    // A type 0 header on a file over 32 KiB can't be right about having no mapper, so it is run as
    // MBC1 and its RAM code is honoured; a small one gets no RAM.
    case 0x00: mbc = small ? MBCType::none : MBCType::mbc1; headerRAM = !small; break;
    case 0x01: case 0x02: mbc = MBCType::mbc1; break;
    case 0x03: mbc = MBCType::mbc1; hasBattery = true; break;
    // MBC2 has 512 half-bytes of RAM inside the mapper. Clearing headerRAM keeps the header's size
    // code from overwriting that size further down.
    case 0x05: mbc = MBCType::mbc2; headerRAM = false; ramSize = 512; break;
    case 0x06: mbc = MBCType::mbc2; headerRAM = false; ramSize = 512; hasBattery = true; break;
    case 0x08: mbc = MBCType::none; break;
    case 0x09: mbc = MBCType::none; hasBattery = true; break;
    case 0x0F: case 0x10: mbc = MBCType::mbc3; hasBattery = true; hasRTC = true; break;
    case 0x11: case 0x12: mbc = MBCType::mbc3; break;
    case 0x13: mbc = MBCType::mbc3; hasBattery = true; break;
    case 0x19: case 0x1A: case 0x1C: case 0x1D: mbc = MBCType::mbc5; break;
    case 0x1B: case 0x1E: mbc = MBCType::mbc5; hasBattery = true; break;
    case 0xFF: mbc = MBCType::huc1; hasBattery = true; break;
    case 0x0B: case 0x0C: case 0x0D: throw lacking("an MMM01");
    case 0x20: throw lacking("an MBC6");
    case 0x22: throw lacking("an MBC7");
    case 0xFC: throw lacking("the Game Boy Camera's");
    case 0xFD: throw lacking("Bandai's TAMA5");
    case 0xFE: throw lacking("Hudson's HuC-3");
    default: mbc = small ? MBCType::none : MBCType::mbc5; break;
    }
    // Tells a multi-game MBC1 board apart by its contents, as it shares its type codes with plain
    // MBC1: a 1 MiB ROM whose bank 16 (0x40000) repeats the 48 logo bytes of bank 0 at offset
    // 0x104.
    if (mbc == MBCType::mbc1 && romSize == 0x100000 &&
        std::memcmp(&rom[0x40104], &rom[0x104], 48) == 0)
        mbc = MBCType::mbc1m;
    if (headerRAM) ramSize = ramBytes(header.ramSizeCode);
    // The vector holds at least one byte even without RAM, while ramSize stays 0. Tests for the
    // presence of RAM must therefore use ramSize, not ram.size().
    ram.assign(static_cast<size_t>(std::max<int64_t>(ramSize, 1)), 0xFF);
    reset();
}

// Only mapper registers go back to their starting values; RAM contents and the clock are left as
// they are.
void GBCartridge::reset() {
    ramEnabled = false;
    bankLow = 1;
    ramBank = 0;
    bankHigh = mode = 0;
    mbc3RTCMapped = huc1IRMode = false;
    updateMapping();
}

// Works out n, the bank at 0x4000-0x7FFF, and z, the bank at 0x0000-0x3FFF. For MBC1 it also
// derives ramBank from bankHigh and mode, so that a change to either register takes effect in any
// order.
void GBCartridge::updateMapping() {
    int64_t n = 1, z = 0;
    switch (mbc) {
    case MBCType::none: break;
    case MBCType::mbc1:
        // The zero test looks at the five low bits alone, so bankHigh 1 with bankLow 0 selects 33,
        // not 32. It also comes before the size mask: bankLow 16 on an 8-bank ROM passes the test
        // and then wraps to bank 0.
        n = (bankHigh & 3) * 32 + (bankLow & 31) + ((bankLow & 31) == 0 ? 1 : 0);
        if (mode & 1) {
            z = (bankHigh & 3) * 32;
            ramBank = bankHigh & 3;
        } else {
            ramBank = 0;
        }
        break;
    case MBCType::mbc1m:
        // Four bits select the bank, but the zero test still uses five: bankLow 0 gives bank 1 of
        // the group, while bankLow 16 gives bank 0 of it.
        n = (bankHigh & 3) * 16 + (bankLow & 15) + ((bankLow & 31) == 0 ? 1 : 0);
        if (mode & 1) z = (bankHigh & 3) * 16;
        ramBank = 0;
        break;
    case MBCType::mbc2: n = (bankLow & 15) ? (bankLow & 15) : 1; break;
    case MBCType::mbc3: n = (bankLow & 127) ? (bankLow & 127) : 1; break;
    // No zero adjustment here: MBC5 can map bank 0 into the upper window.
    case MBCType::mbc5: n = bankLow + 256 * (bankHigh & 1); break;
    case MBCType::huc1: n = (bankLow & 63) ? (bankLow & 63) : 1; break;
    }
    // Banks past the end wrap: on a 64 KiB ROM (mask 3), bank 5 reads bank 1.
    romXOffset = (n & romBankMask) * 16384;
    rom0Offset = (z & romBankMask) * 16384;
}

// Expects an address below 0x8000, split into four 8 KiB regions. Values are stored nearly raw,
// and updateMapping narrows them to the bits a board uses.
void GBCartridge::writeControl(uint16_t address, uint8_t value) {
    int region = address >> 13;  // 0..3
    switch (mbc) {
    case MBCType::none: return;
    case MBCType::mbc1:
    case MBCType::mbc1m:
        if (region == 0) ramEnabled = (value & 0x0F) == 0x0A;
        else if (region == 1) bankLow = value & 31;
        else if (region == 2) bankHigh = value & 3;
        else mode = value & 1;
        break;
    case MBCType::mbc2:
        if (address >= 0x4000) return;
        // Address bit 8 picks the register, not the region: 0x2100 sets the bank and 0x2000 the
        // RAM enable.
        if (address & 0x100) bankLow = value & 15;
        else ramEnabled = (value & 0x0F) == 0x0A;
        break;
    case MBCType::mbc3:
        if (region == 0) ramEnabled = (value & 0x0F) == 0x0A;
        else if (region == 1) bankLow = value;
        else if (region == 2) {
            ramBank = value;
            mbc3RTCMapped = value & 8;
        } else {
            rtcLatched = rtcReal;
        }
        break;
    case MBCType::mbc5:
        // The whole byte is compared here, so 0x1A, which enables RAM on MBC1, leaves it disabled.
        if (region == 0) ramEnabled = value == 0x0A;
        else if (region == 1) {
            if (address < 0x3000) bankLow = value;
            else bankHigh = value & 1;
        } else if (region == 2) {
            ramBank = value & 15;
        }
        break;
    case MBCType::huc1:
        if (region == 0) huc1IRMode = (value & 0x0F) == 0x0E;
        else if (region == 1) bankLow = value;
        else if (region == 2) ramBank = value & 3;
        break;
    }
    updateMapping();
}

// Gives an index into ram, or -1 when the window doesn't reach RAM. Small chips repeat through the
// window: with 2 KiB, 0xA800 lands on offset 0 again.
int64_t GBCartridge::ramOffset(uint16_t address) const {
    int64_t o = address & 0x1FFF;
    switch (mbc) {
    case MBCType::huc1:
        // This board has no enable flag to test; only the infrared mode hides its RAM.
        if (huc1IRMode || ramSize == 0) return -1;
        return (o + ramBank * 8192) & (ramSize - 1);
    case MBCType::mbc2:
        if (!ramEnabled) return -1;
        return address & 0x1FF;
    case MBCType::mbc3:
        if (!ramEnabled || ramSize == 0) return -1;
        if (hasRTC && mbc3RTCMapped) return -1;
        if (hasRTC && ramBank > 3) return -1;
        return (o + (ramBank & 3) * 8192) & (ramSize - 1);
    default:
        if (!ramEnabled || ramSize == 0) return -1;
        return (o + ramBank * 8192) & (ramSize - 1);
    }
}

// In infrared mode the window answers a fixed 0xC0. With a clock register mapped, bank values 8-12
// become indices 0-4; other values with bit 3 set, such as 0x0D, read 0xFF.
uint8_t GBCartridge::readRAM(uint16_t address) const {
    if (mbc == MBCType::huc1 && huc1IRMode) return 0xC0;
    if (mbc == MBCType::mbc3 && ramEnabled && hasRTC && mbc3RTCMapped) {
        int64_t i = ramBank - 8;
        if (i < 0 || i > 4) return 0xFF;
        return rtcLatched[static_cast<size_t>(i)] & rtcMasks[static_cast<size_t>(i)];
    }
    int64_t o = ramOffset(address);
    if (o < 0) return 0xFF;
    // Only four bits are stored per MBC2 cell, so the upper half reads as ones.
    if (mbc == MBCType::mbc2) return ram[static_cast<size_t>(o)] | 0xF0;
    return ram[static_cast<size_t>(o)];
}

void GBCartridge::writeRAM(uint16_t address, uint8_t value) {
    if (mbc == MBCType::mbc3 && ramEnabled && hasRTC && mbc3RTCMapped) {
        int64_t i = ramBank - 8;
        if (i < 0 || i > 4) return;
        rtcReal[static_cast<size_t>(i)] = value & rtcMasks[static_cast<size_t>(i)];
        // Setting the seconds also restarts the fraction of a second in progress.
        if (i == 0) rtcSubsecond = 0;
        return;
    }
    int64_t o = ramOffset(address);
    if (o < 0) return;
    ram[static_cast<size_t>(o)] = mbc == MBCType::mbc2 ? (value & 0x0F) : value;
}

// The day count is nine bits: register 3 plus bit 0 of register 4. When the low byte wraps, the
// old bit 0 is copied into the carry and then flipped. Day 255 turns flags 0x00 into 0x01; day 511
// turns 0x01 into 0x80, day 0 with the carry set. The carry stays set on later days.
void GBCartridge::addDay() {
    if (++rtcReal[3] == 0) rtcReal[4] = static_cast<uint8_t>((rtcReal[4] | ((rtcReal[4] & 1) << 7)) ^ 1);
}

void GBCartridge::rtcAdvance(uint64_t seconds) {
    // A halted clock ignores the elapsed time altogether.
    if (rtcReal[4] & 0x40) return;
    auto inRange = [&] { return rtcReal[0] <= 59 && rtcReal[1] <= 59 && rtcReal[2] <= 23; };
    auto tick = [&] {
        uint8_t s = rtcReal[0];
        rtcReal[0] = (s + 1) & 63;
        // Only 59 carries into the minutes. A value set beyond it counts on to 63 and wraps to 0
        // without a carry; minutes and hours behave the same way at their own limits.
        if (s != 59) return;
        rtcReal[0] = 0;
        uint8_t m = rtcReal[1];
        rtcReal[1] = (m + 1) & 63;
        if (m != 59) return;
        rtcReal[1] = 0;
        uint8_t hr = rtcReal[2];
        rtcReal[2] = (hr + 1) & 31;
        if (hr != 23) return;
        rtcReal[2] = 0;
        addDay();
    };
    // Registers out of range (a hand-edited or corrupt file) count up to their wraps one
    // second at a time first; that takes at most a few days of seconds, after which whole
    // days can be stepped. Stepping days while out of range would loop for billions.
    while (seconds > 0 && !inRange()) {
        tick();
        --seconds;
    }
    // Stepping whole days leaves the time of day alone, so 90061 seconds cost one addDay and 3661
    // ticks.
    uint64_t days = seconds / 86400;
    seconds %= 86400;
    // 512 days bring the day counter round again with the carry set: only the rest matters.
    if (days >= 1024) {
        rtcReal[4] |= 0x80;
        // Keeps the remainder modulo 512 but at least one full turn: 1500 days become 512 + 476 =
        // 988 steps, ending on the same day number.
        days = 512 + days % 512;
    }
    for (uint64_t i = 0; i < days; ++i) addDay();
    for (uint64_t i = 0; i < seconds; ++i) tick();
}

std::optional<std::vector<uint8_t>> GBCartridge::batteryData() const {
    if (!hasBattery) return std::nullopt;
    if (ramSize == 0 && !hasRTC) return std::nullopt;
    // Copies by ramSize, which leaves out the placeholder byte of a clock cartridge without RAM.
    std::vector<uint8_t> out(ram.begin(), ram.begin() + ramSize);
    if (hasRTC) {
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        // The clock block is 48 bytes, little-endian: five live and five latched registers as
        // 32-bit words, then the host time in seconds as 64 bits.
        for (uint8_t v : rtcReal) put32(v);
        for (uint8_t v : rtcLatched) put32(v);
        int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
        uint64_t t = now < 0 ? 0 : static_cast<uint64_t>(now);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(t >> (8 * i)));
    }
    return out;
}

void GBCartridge::setBatteryData(const std::optional<std::vector<uint8_t>>& data) {
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    setBatteryData(data, now);
}

// Taking the current time as a parameter makes the catch-up repeatable. A short file fills the
// start of RAM and leaves the rest as it was; without a complete clock block after the RAM, the
// clock isn't touched.
void GBCartridge::setBatteryData(const std::optional<std::vector<uint8_t>>& data, int64_t now) {
    if (!hasBattery || !data) return;
    const auto& d = *data;
    size_t n = std::min(d.size(), static_cast<size_t>(ramSize));
    std::copy(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n), ram.begin());
    if (!hasRTC || d.size() < static_cast<size_t>(ramSize) + 48) return;
    size_t p = static_cast<size_t>(ramSize);
    // The registers hold only their own bits, whatever the file says.
    for (size_t i = 0; i < 5; ++i) rtcReal[i] = d[p + 4 * i] & rtcMasks[i];
    for (size_t i = 0; i < 5; ++i) rtcLatched[i] = d[p + 20 + 4 * i] & rtcMasks[i];
    uint64_t t = 0;
    for (int i = 0; i < 8; ++i) t |= static_cast<uint64_t>(d[p + 40 + static_cast<size_t>(i)]) << (8 * i);
    int64_t stored = static_cast<int64_t>(t);
    // Checking that now is later than stored keeps the difference positive before it becomes
    // unsigned. The catch-up moves only the live registers, so the latched ones keep their saved
    // time.
    if (stored > earliestSaveTime && now > stored && now - stored <= longestGap)
        rtcAdvance(static_cast<uint64_t>(now - stored));
}

// The field order has to match load exactly. The ROM offsets aren't stored, as load rebuilds them
// from the bank registers.
void GBCartridge::save(StateWriter& w) const {
    w.raw(ram.data(), ram.size());
    w.boolean(ramEnabled);
    w.integer(ramBank);
    w.u8(bankLow);
    w.u8(bankHigh);
    w.u8(mode);
    w.boolean(mbc3RTCMapped);
    w.boolean(huc1IRMode);
    w.array(std::vector<uint8_t>(rtcReal.begin(), rtcReal.end()));
    w.array(std::vector<uint8_t>(rtcLatched.begin(), rtcLatched.end()));
    w.integer(rtcSubsecond);
}

void GBCartridge::load(StateReader& r) {
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    ramEnabled = r.boolean();
    ramBank = r.integer();
    bankLow = r.u8();
    bankHigh = r.u8();
    mode = r.u8();
    mbc3RTCMapped = r.boolean();
    huc1IRMode = r.boolean();
    auto real = r.array<uint8_t>();
    auto latched = r.array<uint8_t>();
    rtcSubsecond = r.integer();
    // Checked before the copy loop, which reads five entries from each array.
    if (real.size() != 5 || latched.size() != 5) {
        r.fail();
        return;
    }
    // The RAM bank register holds what a game can write: 0..255.
    if (ramBank < 0 || ramBank > 255 || rtcSubsecond < 0 || rtcSubsecond >= 8388608) {
        r.fail();
        return;
    }
    for (size_t i = 0; i < 5; ++i) {
        rtcReal[i] = real[i] & rtcMasks[i];
        rtcLatched[i] = latched[i] & rtcMasks[i];
    }
    // Needed last, once every bank register is in place, or the ROM windows would still show the
    // banks from before the load.
    updateMapping();
}

}  // namespace vantile::gb
