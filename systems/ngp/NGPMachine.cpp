#include "systems/ngp/NGPMachine.hpp"

#include "cpu/z80/Z80Execute.hpp"
#include "systems/ngp/NGPBIOS.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantile::z80 {
template class BasicZ80<ngp::NGPMachine>;
}

namespace vantile::ngp {

namespace {
uint8_t cpuRead(void* context, uint32_t address) { return static_cast<NGPMachine*>(context)->memRead(address); }
void cpuWrite(void* context, uint32_t address, uint8_t value) {
    static_cast<NGPMachine*>(context)->memWrite(address, value);
}
bool leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int64_t monthLength(int64_t year, int64_t month) {
    static const int64_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}
uint8_t bcd(int64_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
bool pcDiagnostics() {
    static const bool on = std::getenv("NGP_PC") != nullptr;
    return on;
}
}  // namespace

NGPMachine::NGPMachine(const std::vector<uint8_t>& rom)
    : psg(double(clockRate), 32, maxFrameClocks, 0.103f),
      dacLeft(double(clockRate), 48000, maxFrameClocks, 4.0, 0.94),
      dacRight(double(clockRate), 48000, maxFrameClocks, 4.0, 0.94),
      ram(0x3000, 0),
      soundRAM(0x1000, 0),
      bios(0x10000, 0) {
    insertCartridge(rom);
    sound = std::make_unique<NGPSoundProcessor>(*this);
    cpu = vt_tlcs900_create(this, cpuRead, cpuWrite);
    vt_tlcs900_set_port_write(cpu, [](void* context, int32_t port, uint8_t value) {
        if (port == 7) static_cast<NGPMachine*>(context)->portA(value);
    });
    vt_tlcs900_set_trap(cpu, [](void* context, uint8_t code) { static_cast<NGPMachine*>(context)->hle->trap(code); });
    vt_tlcs900_set_analog(cpu, 0, 1023);
    // RAM, video memory, firmware and flash in read mode straight from the page tables
    // for fetches and block moves, as memRead and memWrite would take them.
    vt_tlcs900_set_pages(cpu, readPages.data(), writePages.data());
    video.vblankPin = [this](bool v) { vt_tlcs900_set_input(cpu, 7, v); };
    video.hblankPin = [this](bool v) { vt_tlcs900_set_input(cpu, 15, v); };
    hle = std::make_unique<NGPBIOS>(*this);
    NGPBIOS::build(bios);
    mapPages();
    powerOn();
}

void NGPMachine::insertCartridge(const std::vector<uint8_t>& rom) {
    romSize = std::min(rom.size(), flashSize);
    // Sized to the cartridge: a fresh four megabytes per core is costly where each page
    // of a new allocation faults in (under the sanitizers, every allocation).
    ++flashTouches_;
    original.assign((romSize + pageSize - 1) / pageSize * pageSize, 0xFF);
    std::copy_n(rom.begin(), romSize, original.begin());
    flash.assign(original.begin(), original.end());
    chips = FlashChip::chips(romSize);
    flashChanged = false;
}

NGPMachine::~NGPMachine() {
    vt_tlcs900_destroy(cpu);
    SpareBuffers<uint8_t>::shared().give(std::move(flash));  // for the next machine's growFlash
}

void NGPMachine::mapPages() {
    for (size_t i = 0; i < 3; ++i) readPages[4 + i] = writePages[4 + i] = ram.data() + i * pageSize;
    readPages[7] = writePages[7] = soundRAM.data();
    for (size_t i = 1; i < 4; ++i) readPages[8 + i] = writePages[8 + i] = video.vram.data() + i * pageSize;
    for (size_t i = 0; i < 16; ++i) readPages[0xFF0 + i] = bios.data() + i * pageSize;
    refreshFlashPages();
}

namespace {
// Where the image is not held: never written through (flash has no write pages).
alignas(64) const std::array<uint8_t, NGPMachine::pageSize> blankPage = [] {
    std::array<uint8_t, NGPMachine::pageSize> page{};
    page.fill(0xFF);
    return page;
}();
}  // namespace

void NGPMachine::refreshFlashPages() {
    for (size_t chip = 0; chip < 2; ++chip)
        if (chips[chip].present && chips[chip].state != FlashChip::State::read && flash.size() < (chip + 1) * FlashChip::window)
            growFlash((chip + 1) * FlashChip::window);
    for (size_t chip = 0; chip < 2; ++chip) {
        // Through a pointer: the table's operator[] is a call each in unoptimised builds,
        // and every load refreshes the thousand entries.
        uint8_t** pages = readPages.data() + (chip == 0 ? 0x200 : 0x800);
        const bool direct = chips[chip].present && chips[chip].state == FlashChip::State::read;
        if (!direct) {
            std::fill_n(pages, 512, nullptr);
            continue;
        }
        // The pages the image holds, then blank ones past its end.
        const size_t base = chip * FlashChip::window;
        const size_t held = flash.size() > base ? std::min<size_t>(512, (flash.size() - base + pageSize - 1) / pageSize) : 0;
        for (size_t k = 0; k < held; ++k) pages[k] = flash.data() + base + k * pageSize;
        std::fill_n(pages + held, 512 - held, const_cast<uint8_t*>(blankPage.data()));
    }
}

uint8_t* NGPMachine::flashWindow(size_t chip) { return flashUpTo(chip, FlashChip::window); }

uint8_t* NGPMachine::flashUpTo(size_t chip, size_t end) {
    ++flashTouches_;
    const size_t base = chip * FlashChip::window;
    // To the chip's own size where that covers the bytes (a game's saves), else to the
    // window's end: the image is as long as the furthest byte asks, whatever the order.
    const size_t need = base + (end <= chips[chip].size() ? chips[chip].size() : FlashChip::window);
    if (flash.size() < need) {
        growFlash(need);
        refreshFlashPages();
    }
    return flash.data() + base;
}

// The image to `size` bytes, 0xFF past what it held, in storage of a machine gone where
// there is one of that size (emukit/SpareBuffers.hpp): a fresh window of 2 MiB is a new
// mapping under the sanitizers, each page faulting in as it is filled.
void NGPMachine::growFlash(size_t size) {
    ++flashTouches_;
    if (flash.capacity() < size) {
        std::vector<uint8_t> grown = SpareBuffers<uint8_t>::shared().take(size);
        if (grown.capacity() != size) {
            grown = {};
            grown.reserve(size);
        }
        grown.assign(flash.begin(), flash.end());
        flash.swap(grown);
    }
    flash.resize(size, 0xFF);
}

bool NGPMachine::blankInCartridge(size_t from, size_t length) const {
    size_t held = std::min(from + length, original.size());
    return from >= held || std::all_of(original.begin() + static_cast<long>(from), original.begin() + static_cast<long>(held),
                                       [](uint8_t v) { return v == 0xFF; });
}

void NGPMachine::restoreFlash() {
    // assign keeps the buffer: no new allocation on a load.
    ++flashTouches_;
    flash.assign(original.begin(), original.end());
    refreshFlashPages();
}

void NGPMachine::powerOn() {
    std::fill(ram.begin(), ram.end(), 0);
    std::fill(soundRAM.begin(), soundRAM.end(), 0);
    io.fill(0);
    video.reset();
    psg.reset();
    dacLeft.clear();
    dacRight.clear();
    dacLevelLeft = dacLevelRight = 0;
    z80().reset();
    z80Running = z80IRQ = false;
    z80().irqLine = false;
    oldTO3 = 0;
    z80FrameStart = z80().tStates;
    for (auto& c : chips) c.state = FlashChip::State::read;
    refreshFlashPages();
    rtcFrames = lineClock = currentLine = cpuClock = 0;
    vt_tlcs900_reset(cpu);
    hle->poweredOff = false;
    hle->clockGear = 0;
}

uint8_t NGPMachine::memRead(uint32_t address) {
    address &= 0xFFFFFF;
    if (const uint8_t* page = readPages[address >> 12]) return page[address & 0xFFF];
    if (address >= 0x80 && address < 0xC0) return ioRead(address - 0x80);
    if (address >= 0x8000 && address < 0x9000) {
        if (address == 0x8008) return static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(cpuClock - lineClock, 0) / 4, 128));
        if (address == 0x8009) return static_cast<uint8_t>(currentLine);
        return video.vram[address - 0x8000];
    }
    // Out of read mode a present chip's window is held (refreshFlashPages); an absent
    // chip reads 0 without looking at the image.
    if (address >= 0x200000 && address < 0x400000)
        return chips[0].present ? chips[0].read(address - 0x200000, flashWindow(0)) : 0;
    if (address >= 0x800000 && address < 0xA00000)
        return chips[1].present ? chips[1].read(address - 0x800000, flashWindow(1)) : 0;
    return 0;
}

const uint8_t* NGPMachine::zeroPage() {
    static constexpr std::array<uint8_t, pageSize> zeros{};
    return zeros.data();
}

const uint8_t* NGPMachine::plainPage(uint32_t address) const {
    address &= 0xFFFFFF;
    if (const uint8_t* page = readPages[address >> 12]) return page;
    const uint32_t page = address >> 12;
    if (page == 0 || page == 8) return nullptr;  // registers, video registers and memory
    if (address >= 0x200000 && address < 0x400000) return chips[0].present ? nullptr : zeroPage();
    if (address >= 0x800000 && address < 0xA00000) return chips[1].present ? nullptr : zeroPage();
    return zeroPage();
}

void NGPMachine::memWrite(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    if (uint8_t* page = writePages[address >> 12]) {
        page[address & 0xFFF] = value;
        return;
    }
    if (address >= 0x80 && address < 0xC0) ioWrite(address - 0x80, value);
    else if (address >= 0x8000 && address < 0x9000) video.write(address - 0x8000, value);
    else if (address >= 0x800000 && address < 0xA00000) flashWrite(1, address - 0x800000, value);
    else if (address >= 0x200000 && address < 0x400000) flashWrite(0, address - 0x200000, value);
}

void NGPMachine::flashWrite(int chip, uint32_t offset, uint8_t value) {
    FlashChip& c = chips[static_cast<size_t>(chip & 1)];
    if (!c.present) return;
    FlashChip::State was = c.state;
    // In read mode a write only starts a command: a stray write holds no window.
    uint8_t* data = c.state == FlashChip::State::read ? nullptr : flashWindow(static_cast<size_t>(chip & 1));
    if (c.write(offset, value, data)) flashChanged = true;
    if (c.state != was) refreshFlashPages();
}

uint8_t NGPMachine::ioRead(uint32_t offset) {
    uint32_t a = offset + 0x80;
    if (a >= 0x91 && a <= 0x96) return rtcBytes()[a - 0x91];
    if (a == 0xB0) return pad;
    if (a == 0xB1) return 3;
    return io[offset & 63];
}

void NGPMachine::ioWrite(uint32_t offset, uint8_t value) {
    uint32_t a = offset + 0x80;
    if (a >= 0x91 && a <= 0x96) {
        setRTC(a, value);
    } else if (a == 0xA0 || a == 0xA1) {
        if (io[0xB8 - 0x80] == 0x55 && io[0xB9 - 0x80] == 0xAA) psg.write(int(a - 0xA0), value, cpuClock);
    } else if (a == 0xA2) {
        setDAC(dacRight, dacLevelRight, value);
    } else if (a == 0xA3) {
        setDAC(dacLeft, dacLevelLeft, value);
    } else if (a == 0xB8) {
        psg.run(cpuClock);
        if (value == 0xAA || value == 0x55) {
            psg.setEnabled(value == 0x55);
            psg.refresh(psg.lastClock());
        }
    } else if (a == 0xB9) {
        if (value == 0xAA) {
            catchUpZ80();
            z80Running = false;
        } else if (value == 0x55) {
            catchUpZ80();
            z80().reset();
            z80Running = true;
            z80IRQ = false;
            z80().irqLine = false;
            z80FrameStart = z80().tStates - static_cast<uint64_t>(std::max<int64_t>(cpuClock, 0) / 2);
        }
    } else if (a == 0xBA) {
        catchUpZ80();
        if (!z80().nmiLine()) {
            z80().setNMILine(true);
            z80().setNMILine(false);
        }
    }
    io[offset & 63] = value;
}

void NGPMachine::setDAC(BlipBuffer& buffer, float& level, uint8_t value) {
    float now = (float(value) - 128.0f) / 128.0f * 0.4f;
    if (now != level) {
        buffer.addDelta(std::max<int64_t>(cpuClock, 0), now - level);
        level = now;
    }
}

int64_t NGPMachine::z80Clock() const { return static_cast<int64_t>(z80().tStates - z80FrameStart) * 2; }

void NGPMachine::catchUpZ80() {
    if (z80Running) runZ80To(z80FrameStart + static_cast<uint64_t>(std::max<int64_t>(cpuClock, 0) / 2));
}

// The frame start stands below zero, wrapped, when the Z80 starts before it has run as
// long as the main processor (0x55 at 0xB9), so its count and the target are compared by
// their difference: a count already past the target (a state saved mid-frame, run again
// from the frame's first line) runs nothing, where a plain comparison across the wrap
// would run it for ever.
void NGPMachine::runZ80To(uint64_t until) {
    auto& z = z80();
    while (static_cast<int64_t>(z.tStates - until) < 0) z.step();
}

void NGPMachine::portA(uint8_t value) {
    ++portAWrites;
    if ((value & 8) && !oldTO3 && z80Running) {
        catchUpZ80();
        z80IRQ = true;
        z80().irqLine = true;
        ++z80Interrupts;
    }
    oldTO3 = value & 8;
}

uint8_t NGPMachine::read(uint16_t address) {
    if (address < 0x1000) return soundRAM[address];
    if (address == 0x8000) return io[0xBC - 0x80];
    return 0xFF;
}

void NGPMachine::write(uint16_t address, uint8_t value) {
    if (address < 0x1000) soundRAM[address] = value;
    else if (address == 0x4000 || address == 0x4001) psg.write(address & 1, value, z80Clock());
    else if (address == 0x8000) io[0xBC - 0x80] = value;
    else if (address == 0xC000) vt_tlcs900_set_input(cpu, 8, 1);
}

void NGPMachine::portWrite(uint16_t, uint8_t) {
    z80IRQ = false;
    z80().irqLine = false;
    vt_tlcs900_set_input(cpu, 8, 0);
}

void NGPMachine::runCPU(int64_t target) {
    while (cpuClock < target) {
        int32_t n = vt_tlcs900_run(cpu, static_cast<int32_t>(target - cpuClock));
        cpuClock += n > 1 ? n : 1;
    }
}

void NGPMachine::runLine(int64_t line) {
    lineClock = line * lineClocks;
    currentLine = line;
    video.lineStart(static_cast<int>(line));
    runCPU(lineClock + 480);
    video.hblankPin(false);
    runCPU(lineClock + lineClocks);
    if (z80Running) runZ80To(z80FrameStart + static_cast<uint64_t>((lineClock + lineClocks) / 2));
}

void NGPMachine::runLineStart(int64_t line, int64_t clocks) {
    clocks = std::clamp<int64_t>(clocks, 0, lineClocks);
    lineClock = line * lineClocks;
    currentLine = line;
    video.lineStart(static_cast<int>(line));
    runCPU(lineClock + std::min<int64_t>(clocks, 480));
    if (clocks <= 480) return;
    video.hblankPin(false);
    runCPU(lineClock + clocks);
}

void NGPMachine::runFrame() {
    for (int64_t line = 0; line < lines; ++line) runLine(line);
    endFrame();
}

void NGPMachine::endFrame() {
    psg.endFrame(frameClocks);
    dacLeft.endFrame(frameClocks);
    dacRight.endFrame(frameClocks);
    cpuClock -= frameClocks;
    int64_t t = z80Carry + frameClocks;
    z80FrameStart += static_cast<uint64_t>(t / 2);
    z80Carry = t % 2;
    // A stopped Z80 keeps no time; its frame start follows its count so a saved state
    // always holds the two within a frame (0x55 to 0xB9 sets it afresh anyway).
    if (!z80Running) z80FrameStart = z80().tStates;
    if (pcDiagnostics() && frameCount % 30 == 0) diagnostics();
    ++frameCount;
    if (++rtcFrames >= 60) {
        rtcFrames -= 60;
        if (rtcSeconds < rtcLimit - 1) ++rtcSeconds;
    }
}

void NGPMachine::diagnostics() {
    std::string traps;
    std::vector<std::string> entries;
    for (auto [key, count] : hle->trapCounts) {
        char b[32];
        std::snprintf(b, sizeof b, "%02X:%lld", key, static_cast<long long>(count));
        entries.emplace_back(b);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) traps += (traps.empty() ? "" : " ") + e;
    std::fprintf(stderr, "[ngp] frame %lld pc %06X sr %04X sp %06X halted %u z80 %s pc %04X  k2ge %02X inte45 %02X traps %s\n",
                 static_cast<long long>(frameCount), vt_tlcs900_reg(cpu, 0), vt_tlcs900_reg(cpu, 1) & 0xFFFF,
                 vt_tlcs900_reg(cpu, 5) & 0xFFFFFF, vt_tlcs900_halted(cpu), z80Running ? "on" : "off", z80().pc,
                 video.vram[0], vt_tlcs900_read8(cpu, 0x71), traps.c_str());
    std::fprintf(stderr, "      trun %02X tffcr %02X t23mod %02X porta writes %lld z80 ints %lld iff %d im %d\n",
                 vt_tlcs900_read8(cpu, 0x20), vt_tlcs900_read8(cpu, 0x25), vt_tlcs900_read8(cpu, 0x28),
                 static_cast<long long>(portAWrites), static_cast<long long>(z80Interrupts), z80().iff1 ? 1 : 0,
                 z80().interruptMode);
    hle->trapCounts.clear();
    portAWrites = z80Interrupts = 0;
}

NGPMachine::Date NGPMachine::dateParts() const {
    // Bounded: the clock is kept within 2000-2199, so at most 200 years are walked.
    int64_t seconds = clampRTC(rtcSeconds);
    int64_t days = seconds / 86400, s = seconds - days * 86400;
    Date d{};
    d.weekday = (days + 6) % 7;
    int64_t year = 2000;
    while (days >= (leap(year) ? 366 : 365)) days -= leap(year++) ? 366 : 365;
    int64_t month = 1;
    while (month < 12 && days >= monthLength(year, month)) days -= monthLength(year, month++);
    d.year = year;
    d.month = month;
    d.day = days + 1;
    d.hour = s / 3600;
    d.minute = (s / 60) % 60;
    d.second = s % 60;
    return d;
}

std::array<uint8_t, 7> NGPMachine::rtcBytes() const {
    Date d = dateParts();
    return {bcd(d.year % 100), bcd(d.month),  bcd(d.day), bcd(d.hour), bcd(d.minute), bcd(d.second),
            static_cast<uint8_t>(((d.year % 4) << 4) | d.weekday)};
}

int64_t NGPMachine::secondsFor(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                               int64_t second) {
    int64_t days = 0;
    for (int64_t y = 2000; y < year; ++y) days += leap(y) ? 366 : 365;
    month = std::clamp<int64_t>(month, 1, 12);
    for (int64_t m = 1; m < month; ++m) days += monthLength(year, m);
    days += std::max<int64_t>(day, 1) - 1;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void NGPMachine::setRTC(uint32_t reg, uint8_t value) {
    Date d = dateParts();
    int64_t f[6] = {d.year % 100, d.month, d.day, d.hour, d.minute, d.second};
    f[reg - 0x91] = (value >> 4) * 10 + (value & 15);
    rtcSeconds = clampRTC(secondsFor(2000 + f[0], f[1], f[2], f[3], f[4], f[5]));
}

// The image made the cartridge as loaded with the pages read over it. Page by page, and
// only where a page differs: a load back to the state the machine holds (a rewind, a
// fuzz program's after each input) writes nothing. Where nothing was handed out for
// writing since the last load's pages went in, only those pages and the new ones can
// differ; else every page is compared. The image keeps its length, which changes nothing
// read from it: past its end every byte is blank as it is within.
void NGPMachine::putPages() {
    const bool onlyPut = flashTouches_ == touchesAfterPut_;
    std::array<const uint8_t*, flashPages> source{};
    for (size_t i = 0; i < pagesRead_.size(); ++i) {
        const size_t at = pagesRead_[i] * pageSize % FlashChip::window;
        flashUpTo(pagesRead_[i] * pageSize / FlashChip::window, at + pageSize);
        source[pagesRead_[i]] = pageBytesRead_.data() + i * pageSize;
    }
    const size_t cartridgePages = original.size() / pageSize;
    auto put = [&](size_t p) {
        if (p >= flash.size() / pageSize) return;  // past the end: blank
        const uint8_t* from = source[p]                ? source[p]
                              : p < cartridgePages ? original.data() + p * pageSize
                                                   : blankPage.data();
        uint8_t* to = flash.data() + p * pageSize;
        if (std::memcmp(to, from, pageSize) != 0) std::memcpy(to, from, pageSize);
    };
    if (onlyPut) {
        for (uint32_t p : pagesPut_) put(p);
        for (uint32_t p : pagesRead_) put(p);
    } else {
        for (size_t p = 0; p < flash.size() / pageSize; ++p) put(p);
    }
    pagesPut_ = pagesRead_;
    touchesAfterPut_ = flashTouches_;
}

void NGPMachine::takeFlash() {
    if (!pagesHeld_) return;
    pagesHeld_ = false;
    putPages();
    refreshFlashPages();
}

std::vector<uint32_t> NGPMachine::changedPages() const {
    std::vector<uint32_t> pages;
    findChangedPages(pages);
    return pages;
}

void NGPMachine::findChangedPages(std::vector<uint32_t>& pages) const {
    pages.clear();
    // Past the image's end every page is blank, as past the cartridge's.
    auto changed = [&](uint32_t p) {
        if (p >= flash.size() / pageSize) return false;
        const uint8_t* page = flash.data() + p * pageSize;
        return p < original.size() / pageSize ? std::memcmp(page, original.data() + p * pageSize, pageSize) != 0
                                              : std::memcmp(page, blankPage.data(), pageSize) != 0;
    };
    if (flashTouches_ == touchesAfterPut_) {
        // Nothing handed out for writing since the last load's pages went in (putPages):
        // only those can differ, in ascending order as the whole walk finds them.
        pages.assign(pagesPut_.begin(), pagesPut_.end());
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        std::erase_if(pages, [&](uint32_t p) { return !changed(p); });
        return;
    }
    for (uint32_t p = 0; p < flash.size() / pageSize; ++p)
        if (changed(p)) pages.push_back(p);
}

void NGPMachine::writePageList(StateWriter& w) const {
    findChangedPages(pagesChanged_);
    w.u32(static_cast<uint32_t>(pagesChanged_.size()));
    for (uint32_t p : pagesChanged_) w.u32(p);
    for (uint32_t p : pagesChanged_) w.raw(flash.data() + p * pageSize, pageSize);
}

bool NGPMachine::readPageList(StateReader& r, std::vector<uint32_t>& pages, std::vector<uint8_t>& bytes) {
    uint32_t n = r.u32();
    if (r.failed()) return false;
    // Bound the count before anything is read or allocated.
    if (n > flashPages || static_cast<uint64_t>(n) * (pageSize + 4) > static_cast<uint64_t>(r.remaining())) {
        r.fail();
        return false;
    }
    pages.resize(n);
    for (auto& p : pages) {
        p = r.u32();
        if (p >= flashPages) {
            r.fail();
            return false;
        }
    }
    bytes.resize(static_cast<size_t>(n) * pageSize);
    r.raw(bytes.data(), static_cast<int64_t>(bytes.size()));
    return r.ok();
}

void NGPMachine::save(StateWriter& w, bool memories) const {
    const size_t size = vt_tlcs900_state_size(cpu);
    cpuBlock_.resize(size);  // kept from save to save
    vt_tlcs900_save(cpu, cpuBlock_.data());
    w.u32(static_cast<uint32_t>(size));
    w.raw(cpuBlock_.data(), size);
    z80().saveState(w);
    if (memories) {
        w.raw(ram.data(), ram.size());
        w.raw(soundRAM.data(), soundRAM.size());
    }
    w.u32(64);
    w.raw(io.data(), io.size());
    w.u8(pad);
    w.i64(cpuClock);
    w.boolean(z80Running);
    w.boolean(z80IRQ);
    w.u8(oldTO3);
    w.u64(z80FrameStart);
    w.f32(dacLevelLeft);
    w.f32(dacLevelRight);
    w.i64(rtcSeconds);
    w.i64(rtcFrames);
    for (const auto& c : chips) {
        w.i64(static_cast<int64_t>(c.state));
        w.u8(c.command);
    }
    if (memories) writePageList(w);
    video.save(w, memories);
    psg.save(w);
    dacLeft.save(w);
    dacRight.save(w);
    hle->save(w);
    // The half Z80 clock carried between frames: without it a state loaded on another
    // frame's parity would run the sound processor half a clock apart.
    w.u8(static_cast<uint8_t>(z80Carry));
}

void NGPMachine::load(StateReader& r, StateMemories* later) {
    pagesHeld_ = false;
    uint32_t size = r.u32();
    if (r.failed() || size != vt_tlcs900_state_size(cpu) || r.remaining() < static_cast<int64_t>(size)) {
        r.fail();
        return;
    }
    // Read where it lies in the record.
    const uint8_t* block = r.view(size);
    if (!block || !vt_tlcs900_load(cpu, block, size)) {
        r.fail();
        return;
    }
    z80().loadState(r);
    if (later) {
        later->read(r, ram.data(), ram.size());
        later->read(r, soundRAM.data(), soundRAM.size());
    } else {
        r.raw(ram.data(), static_cast<int64_t>(ram.size()));
        r.raw(soundRAM.data(), static_cast<int64_t>(soundRAM.size()));
    }
    uint32_t ioCount = r.u32();
    if (ioCount != 64) r.fail();
    else r.raw(io.data(), 64);
    pad = r.u8() & 0x7F;
    cpuClock = r.i64();
    z80Running = r.boolean();
    z80IRQ = r.boolean();
    oldTO3 = r.u8() & 8;
    z80FrameStart = r.u64();
    dacLevelLeft = r.f32Within(-1, 1);
    dacLevelRight = r.f32Within(-1, 1);
    rtcSeconds = r.i64();
    rtcFrames = r.i64();
    if (r.failed()) return;
    // Values a running machine never holds: a frame must stay bounded.
    int64_t lag = static_cast<int64_t>(z80().tStates - z80FrameStart);
    if (cpuClock < 0 || cpuClock > frameClocks + 1024 || lag < -frameClocks || lag > frameClocks ||
        rtcSeconds < 0 || rtcSeconds >= rtcLimit || rtcFrames < 0 || rtcFrames >= 60) {
        r.fail();
        return;
    }
    for (auto& c : chips) {
        int64_t s = r.i64();
        c.state = s >= 1 && s <= 8 ? static_cast<FlashChip::State>(s) : FlashChip::State::read;
        c.command = r.u8();
    }
    if (!later || later->inRecord()) {
        if (!readPageList(r, pagesRead_, pageBytesRead_)) return;
        if (later) pagesHeld_ = true;
        else putPages();
    }
    video.load(r, later);
    psg.load(r);
    dacLeft.load(r);
    dacRight.load(r);
    hle->load(r);
    const uint8_t carry = r.u8();
    if (r.failed() || carry > 1) {
        r.fail();
        return;
    }
    z80Carry = carry;
    z80().irqLine = z80IRQ;
    refreshFlashPages();
}

}  // namespace vantile::ngp
