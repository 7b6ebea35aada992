/*
 * Runs the Mega-CD side of the console: the sub CPU with its memories, registers, graphics unit,
 * transfers and sound. The main CPU's accesses enter through the main... functions and the sub
 * CPU's through read8, read16, write8 and write16; the two sides meet in word RAM, program RAM and
 * the communication registers. run() is the clock: it takes the sub CPU to the next due event and
 * then handles what is due. Devices report back through request(), which feeds updateIRQ(). Event
 * times are counted in sub CPU cycles.
 */
#include "systems/megadrive/megacd/SegaCD.hpp"

#include "cpu/m68000/M68000Execute.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Explicit instantiation: the CPU core's members for this class are compiled in this translation
// unit.
template class vantile::m68000::BasicM68000<vantile::md::SegaCD>;

namespace vantile::md {

namespace {

// An unset, empty or non-numeric variable gives unity gain. strtof stops at the first character it
// cannot use, so "0.5x" still counts as 0.5.
float gainFrom(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return 1.0f;
    char* end = nullptr;
    float g = std::strtof(v, &end);
    return end == v ? 1.0f : g;
}

// The gain is read once and kept, so load() can bound the saved mix by the same values that
// emitAudio() applies.
float cddaGain() {
    static const float g = gainFrom("SCD_CDDA_GAIN");
    return g;
}

float pcmGain() {
    static const float g = gainFrom("SCD_PCM_GAIN");
    return g;
}

bool logIFL2() {
    static const bool on = std::getenv("SCD_LOG_IFL2") != nullptr;
    return on;
}

bool logPCM() {
    static const bool on = std::getenv("SCD_LOG_PCM") != nullptr;
    return on;
}

// snprintf cuts the text at 159 characters and still terminates it. The arguments travel as C
// varargs, so each must match its conversion in f, which is why callers cast some of them.
std::string format(const char* f, auto... args) {
    char s[160];
    std::snprintf(s, sizeof s, f, args...);
    return s;
}

const char* modeName(bool m1) { return m1 ? "1M" : "2M"; }

// These 64 bytes fill the end of the 8 KB backup RAM, from 0x1FC0 to 0x1FFF, so the table's length
// and that offset must change together.
constexpr uint8_t backupFormat[64] = {
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,  // "___________"
    0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x7D, 0x00, 0x7D, 0x00, 0x7D, 0x00, 0x7D,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    'S', 'E', 'G', 'A', '_', 'C', 'D', '_', 'R', 'O', 'M',
    0x00, 0x01, 0x00, 0x00, 0x00,
    'R', 'A', 'M', '_', 'C', 'A', 'R', 'T', 'R', 'I', 'D', 'G', 'E', '_', '_', '_',
};

}  // namespace

// Firmware longer than 128 KB is cut, and a shorter one leaves 0xFF behind it. The CPU must exist
// before powerOn(), which sets its clock and interrupt line. The drive's callbacks capture this,
// so the object has to stay at its address while the drive can call them.
SegaCD::SegaCD(const std::vector<uint8_t>& firmware, std::shared_ptr<cdimage::CDImage> disc, int64_t rate)
    : masterClockRate(rate), bios(131072, 0xFF), prgRAM(524288, 0), wordRAM(262144, 0), backupRAM(8192, 0),
      drive(std::move(disc)) {
    std::copy_n(firmware.begin(), std::min<size_t>(firmware.size(), bios.size()), bios.begin());
    formatBackupRAM(backupRAM);
    sub_ = std::make_unique<Sub>(*this);
    drive.raiseCDD = [this] { request(4); };
    drive.raiseCDC = [this] { request(5); };
    drive.debugTime = [this] { return format("%8.4f s", double(sub().cycles) / subClock); };
    powerOn();
}

SegaCD::~SegaCD() = default;

void SegaCD::formatBackupRAM(std::vector<uint8_t>& ram) {
    ram.assign(8192, 0);
    std::copy(std::begin(backupFormat), std::end(backupFormat), ram.begin() + 0x1FC0);
}

// Backup RAM, the firmware and the PCM wave memory keep their contents. Word RAM starts out with
// the main CPU (ret set), and subNeedsReset makes run() reset the sub CPU once the main CPU lets
// it go.
void SegaCD::powerOn() {
    std::fill(prgRAM.begin(), prgRAM.end(), 0);
    std::fill(wordRAM.begin(), wordRAM.end(), 0);
    drive.resetCDD();
    drive.resetCDC();
    pcm.resetChannels();
    subReset = subBusRequest = subNeedsReset = true;
    ifl2 = false;
    writeProtect = 0;
    prgBank = 0;
    mode1M = false;
    ret = true;
    dmna = false;
    dmnaRequest = false;
    priorityMode = 0;
    hintVector = 0xFFFF;
    commFlags = 0;
    commCommand.fill(0);
    commStatus.fill(0);
    interruptMask = pending = timerValue = 0;
    stopwatchOrigin = 0;
    leds = fontColor = 0;
    fontBits = dmaAddress = 0;
    stampSize = stampMapBase = imageVCells = imageStart = imageOffset = imageHDots = imageVDots = 0;
    graphicsBusy = false;
    graphicsEnd = 0;
    subcodeAddress = 0;
    // 1024 is full volume; audioFrame() divides by it.
    fader = 1024;
    sub().cycles = 0;
    sub().setIRQ(0);
    nextAudioSample = 0;
    audioSamples = 0;
    nextPCMSample = 384;
    nextDMA = 0;
    cddaLevel = pcmLevel = {0.0f, 0.0f};
    lastLeft = lastRight = 0;
}

void SegaCD::trace(const std::string& message) const {
    std::fprintf(stderr, "[scd %8.4f s] %s\n", double(sub().cycles) / subClock, message.c_str());
}

// One word behind the core's pc, cut to the 24-bit address bus.
uint32_t SegaCD::subPC() const { return (sub().pc - 2) & 0xFFFFFF; }

// ---- interrupts

void SegaCD::request(int level) {
    uint8_t bit = static_cast<uint8_t>(1 << level);
    if (!(interruptMask & bit)) return;  // a masked request is lost
    pending |= bit;
    updateIRQ();
}

// Offers the CPU the highest level that is both pending and enabled: with mask 0x7E and pending
// 0x24, levels 2 and 5 wait and 5 wins. A level masked after it was requested stays pending and
// comes back with its mask bit.
void SegaCD::updateIRQ() {
    uint8_t active = interruptMask & pending;
    int level = 0;
    for (int n = 6; n >= 1; --n)
        if (active & (1 << n)) {
            level = n;
            break;
        }
    sub().setIRQ(level);
}

// Returns the 68000 autovector number, so level 2 gives 26. The pending bit must fall before
// updateIRQ(), or the same request would be offered again in place of the next lower one.
int SegaCD::interruptAcknowledge(int level) {
    if (level < 8) pending &= static_cast<uint8_t>(~(1 << level));
    // The main CPU can read this flag, so its fall shows that the request was taken.
    if (level == 2) ifl2 = false;
    updateIRQ();
    return 24 + level;
}

// ---- main CPU side

uint16_t SegaCD::mainRead16(uint32_t a) {
    // Only the low 22 bits count. Word RAM starts at 0x200000; below it lies the firmware or,
    // where bit 17 is set, a 128 KB window on program RAM. With prgBank 2, address 0x20010 reads
    // prgRAM[0x40010].
    a &= 0x3FFFFF;
    if (a >= 0x200000) return mainWordRAMRead16(a);
    if (a & 0x20000) {
        uint32_t i = (uint32_t(prgBank) << 17) + (a & 0x1FFFE);
        return static_cast<uint16_t>(prgRAM[i] << 8 | prgRAM[i + 1]);
    }
    uint32_t b = a & 0x3FFFE;
    // The main 68000's level 4 interrupt vector. Its high word is fixed, so the handler lies at
    // 0xFFFF0000 plus hintVector, which the main CPU can change at run time.
    if (b == 0x70) return 0xFFFF;
    if (b == 0x72) return hintVector;
    b &= 0x1FFFF;
    return static_cast<uint16_t>(bios[b] << 8 | bios[b | 1]);
}

void SegaCD::mainWrite8(uint32_t a, uint8_t v) {
    a &= 0x3FFFFF;
    if (a >= 0x200000) {
        uint32_t w = a & 0x3FFFF;
        // In 2M mode the main CPU owns word RAM only while ret is set, and its other writes are
        // dropped. In 1M mode it has a bank of its own, addressed by word index and byte lane.
        if (!mode1M) {
            if (ret) wordRAM[w] = v;
        } else if (w < 0x20000) {
            bank(mainBank(), w >> 1, int(a & 1)) = v;
        }
        return;
    }
    if (a & 0x20000) prgRAM[(uint32_t(prgBank) << 17) + (a & 0x1FFFF)] = v;
}

// Maps the cell-ordered view onto a plain bitmap 64 cells wide and returns a word index.
// Successive longwords run down a column of cells: 0x20000 gives word 0, 0x20004 gives word 0x80,
// one line of 256 bytes further on, and 0x20400, after 256 lines, gives word 2, the next column.
// The later ranges do the same with columns of 128, 64 and 32 lines.
uint32_t SegaCD::cellAddress(uint32_t w) {
    uint32_t v = (w >> 1) & 0x1FFFF;
    if (w < 0x30000) return (v & 0x8001) | ((v << 6) & 0x7F80) | ((v >> 8) & 0x7E);
    if (w < 0x38000) return (v & 0xC001) | ((v << 6) & 0x3F80) | ((v >> 7) & 0x7E);
    if (w < 0x3C000) return (v & 0xE001) | ((v << 6) & 0x1F80) | ((v >> 6) & 0x7E);
    return (v & 0xF001) | ((v << 6) & 0x0F80) | ((v >> 5) & 0x7E);
}

uint16_t SegaCD::mainWordRAMRead16(uint32_t a) {
    uint32_t w = a & 0x3FFFE;
    // While the sub CPU holds the 2M memory, the main CPU reads 0xFFFF.
    if (!mode1M) return ret ? static_cast<uint16_t>(wordRAM[w] << 8 | wordRAM[w + 1]) : 0xFFFF;
    int m = mainBank();
    uint32_t word = w < 0x20000 ? (w >> 1) : cellAddress(w);
    return static_cast<uint16_t>(bank(m, word, 0) << 8 | bank(m, word, 1));
}

// One tick is 384 sub CPU cycles. The count wraps at 12 bits, so it is back at 0 after 1572864
// cycles.
uint16_t SegaCD::stopwatch() const { return static_cast<uint16_t>(((sub().cycles - stopwatchOrigin) / 384) & 0xFFF); }

uint16_t SegaCD::mainRegisterRead16(uint32_t a) {
    switch (a & 0x3E) {
    case 0x00:
        // Bit 15 mirrors the sub CPU's level 2 enable and bit 8 stays up until that interrupt is
        // acknowledged. Bit 1 reports the bus as granted during reset too, and bit 0 is 1 while
        // reset is released.
        return static_cast<uint16_t>(((interruptMask & 4) ? 0x8000 : 0) | (ifl2 ? 0x100 : 0) |
                                     ((subBusRequest || subReset) ? 2 : 0) | (subReset ? 0 : 1));
    case 0x02:
        return static_cast<uint16_t>(writeProtect << 8 | prgBank << 6 | (mode1M ? 4 : 0) | (dmna ? 2 : 0) | (ret ? 1 : 0));
    case 0x04:
        return static_cast<uint16_t>((drive.edt ? 0x8000 : 0) | (drive.dsr ? 0x4000 : 0) | (drive.destination & 7) << 8);
    case 0x06: return hintVector;
    case 0x08:
        // This read has a side effect: it takes a word from the drive, provided the transfer is
        // aimed at the main CPU (destination 2).
        if (drive.transferring && drive.destination == 2) return drive.transferStep();
        return 0;
    case 0x0C: return stopwatch();
    case 0x0E: return commFlags;
    default: break;
    }
    uint32_t r = a & 0x3E;
    // 0x14 is commCommand[2]. The main CPU writes the command words and can only read the status
    // words; for the sub CPU it is the other way round.
    if (r >= 0x10 && r <= 0x1E) return commCommand[(r - 0x10) / 2];
    if (r >= 0x20 && r <= 0x2E) return commStatus[(r - 0x20) / 2];
    return 0;
}

void SegaCD::mainRegisterWrite8(uint32_t a, uint8_t v) {
    uint32_t r = a & 0x3F;
    switch (r) {
    case 0x00:
        if (v & 1) {
            if (logIFL2())
                log([&] {
                    return format("main sets IFL2 (mask %02X, pending %02X, sub sr %04X)", interruptMask, pending,
                                  unsigned(sub().sr()));
                });
            ifl2 = true;
            request(2);
        }
        return;
    case 0x01: {
        bool reset = (v & 1) == 0, busReq = (v & 2) != 0;
        if (reset != subReset || busReq != subBusRequest)
            log([&] { return format("main writes $A12001 = %02X (reset %d, bus request %d)", v, int(reset), int(busReq)); });
        // Reset is active low in bit 0. A change only leaves a mark here; run() resets the CPU
        // once both reset and bus request are off.
        if (reset != subReset) subNeedsReset = true;
        subReset = reset;
        subBusRequest = busReq;
        return;
    }
    case 0x02: writeProtect = v; return;
    case 0x03:
        prgBank = (v >> 6) & 3;
        // Setting DMNA in 2M mode passes word RAM to the sub CPU at once. In 1M mode a 1 is
        // remembered in dmnaRequest until the sub CPU leaves that mode, and a 0 raises dmna, which
        // subWriteMode() lowers when the banks are exchanged.
        if (!mode1M) {
            if ((v & 2) && ret) {
                ret = false;
                dmna = true;
            }
        } else if (v & 2) {
            dmnaRequest = true;
        } else {
            dmna = true;
        }
        log([&] {
            return format("main writes DMNA %d -> %s ret %d dmna %d request %d", (v >> 1) & 1, modeName(mode1M), int(ret),
                          int(dmna), int(dmnaRequest));
        });
        return;
    case 0x06: hintVector = static_cast<uint16_t>((hintVector & 0x00FF) | v << 8); return;
    case 0x07: hintVector = static_cast<uint16_t>((hintVector & 0xFF00) | v); return;
    case 0x0E:
    case 0x0F: {
        // Both byte addresses land in the high half of commFlags, which is the main CPU's; the low
        // half is the sub CPU's.
        uint8_t old = commFlags >> 8;
        commFlags = static_cast<uint16_t>((commFlags & 0xFF) | v << 8);
        if (old != v) log([&] { return format("main flags %02X -> %02X", old, v); });
        return;
    }
    default: break;
    }
    if (r >= 0x10 && r <= 0x1F) {
        // The mask drops the 0x10 base: 0x13 gives index 1, low byte.
        uint16_t& c = commCommand[(r >> 1) & 7];
        c = (r & 1) ? static_cast<uint16_t>((c & 0xFF00) | v) : static_cast<uint16_t>((c & 0x00FF) | v << 8);
    }
}

void SegaCD::mainRegisterWrite16(uint32_t a, uint16_t v) {
    uint32_t r = a & 0x3E;
    // Only the low byte of a word counts for the flags. Two byte writes would store the high byte
    // first and log a change that does not last.
    if (r == 0x0E) {
        uint8_t old = commFlags >> 8, now = static_cast<uint8_t>(v);
        commFlags = static_cast<uint16_t>((commFlags & 0xFF) | now << 8);
        if (old != now) log([&] { return format("main flags %02X -> %02X (word)", old, now); });
        return;
    }
    mainRegisterWrite8(r, static_cast<uint8_t>(v >> 8));
    mainRegisterWrite8(r | 1, static_cast<uint8_t>(v));
}

// ---- sub CPU side

uint8_t SegaCD::dotRead(uint32_t d) const {
    // Each address in this view stands for one 4-bit dot. The banks alternate word by word in
    // wordRAM, so four dots share a word and ret picks which: dot 5 with ret set is the low nibble
    // of byte 4, and dot 7 with ret clear is the low nibble of byte 7.
    d &= 0x3FFFF;
    uint8_t b = wordRAM[(d & 0x3FFFC) + ((d >> 1) & 1) + (ret ? 0 : 2)];
    return (d & 1) ? (b & 15) : (b >> 4);
}

void SegaCD::dotWrite(uint32_t d, uint8_t v) {
    d &= 0x3FFFF;
    uint8_t& b = wordRAM[(d & 0x3FFFC) + ((d >> 1) & 1) + (ret ? 0 : 2)];
    uint8_t dot = v & 15, old = (d & 1) ? (b & 15) : (b >> 4);
    // Mode 1 fills only dots that are still 0, mode 2 skips new dots that are 0, and the other
    // values write without a test. The other dot in the byte is kept.
    if (priorityMode == 1 && old != 0) return;
    if (priorityMode == 2 && dot == 0) return;
    b = (d & 1) ? static_cast<uint8_t>((b & 0xF0) | dot) : static_cast<uint8_t>((b & 0x0F) | dot << 4);
}

// i is a byte index with the bus's odd-address spacing already removed. From 0x1000 up it goes
// through the chip's wave window; 0x10 to 0x1F give the channel positions, low byte at the even
// index.
uint8_t SegaCD::pcmRead(uint32_t i) {
    if (i >= 0x1000) return pcm.wave(i);
    if (i >= 0x10 && i <= 0x1F) {
        uint8_t v = pcm.positionByte(static_cast<int>(i));
        if (logPCM()) log([&] { return format("PCM address read %02X = %02X (sub pc %06X)", i, v, subPC()); });
        return v;
    }
    return 0;
}

void SegaCD::pcmWrite(uint32_t i, uint8_t v) {
    if (i >= 0x1000) {
        pcm.wave(i) = v;
        return;
    }
    if (logPCM()) log([&] { return format("PCM register %02X = %02X (sub pc %06X)", i, v, subPC()); });
    if (i <= 8) pcm.write(static_cast<int>(i), v);
}

// In 2M mode word RAM answers at 0x80000 and only while ret is clear. In 1M mode the sub CPU's
// bank appears there as dots and at 0xC0000 as plain bytes. Backup RAM and the PCM chip sit on odd
// addresses: 0xFE0003 is backupRAM[1], and even addresses read 0xFF.
uint8_t SegaCD::read8(uint32_t address) {
    uint32_t a = address & 0xFFFFFF;
    if (a < 0x80000) return prgRAM[a];
    if (a < 0xC0000) {
        if (mode1M) return dotRead(a);
        return ret ? 0 : wordRAM[a & 0x3FFFF];
    }
    if (a < 0xE0000) return mode1M ? bank(subBank(), (a & 0x1FFFF) >> 1, int(a & 1)) : 0;
    if (a >= 0xFE0000 && a < 0xFF0000) return (a & 1) ? backupRAM[(a >> 1) & 0x1FFF] : 0xFF;
    if (a >= 0xFF0000 && a < 0xFF8000) return (a & 1) ? pcmRead((a >> 1) & 0x1FFF) : 0xFF;
    if (a >= 0xFF8000 && a < 0xFF8200) {
        uint32_t r = a & 0x1FF;
        // Answered here because the word path below would call drive.readRegister() for this byte
        // too.
        if (r == 0x06) return 0;
        if (r == 0x07) return drive.readRegister();
        if (r >= 0x38 && r <= 0x41) return drive.rx[r - 0x38];
        uint16_t w = subRegisterRead16(a & ~1u);
        return (a & 1) ? static_cast<uint8_t>(w) : static_cast<uint8_t>(w >> 8);
    }
    return 0;
}

uint16_t SegaCD::read16(uint32_t address) {
    uint32_t a = address & 0xFFFFFE;
    if (a < 0x80000) return static_cast<uint16_t>(prgRAM[a] << 8 | prgRAM[a + 1]);
    if (a < 0xC0000) {
        // A word holds two dots, each in the low nibble of its own byte.
        if (mode1M) return static_cast<uint16_t>(dotRead(a) << 8 | dotRead(a + 1));
        return ret ? 0 : static_cast<uint16_t>(wordRAM[a & 0x3FFFF] << 8 | wordRAM[(a & 0x3FFFF) + 1]);
    }
    if (a < 0xE0000) {
        if (!mode1M) return 0;
        uint32_t w = (a & 0x1FFFF) >> 1;
        return static_cast<uint16_t>(bank(subBank(), w, 0) << 8 | bank(subBank(), w, 1));
    }
    if (a >= 0xFE0000 && a < 0xFF0000) return static_cast<uint16_t>(0xFF00 | backupRAM[(a >> 1) & 0x1FFF]);
    if (a >= 0xFF0000 && a < 0xFF8000) return static_cast<uint16_t>(0xFF00 | pcmRead((a >> 1) & 0x1FFF));
    if (a >= 0xFF8000 && a < 0xFF8200) return subRegisterRead16(a);
    return 0;
}

void SegaCD::write8(uint32_t address, uint8_t v) {
    uint32_t a = address & 0xFFFFFF;
    if (a < 0x80000) {
        // writeProtect counts 512-byte pages from the bottom of program RAM, and the sub CPU's
        // writes below that limit are dropped: 0x10 protects the first 0x2000 bytes.
        if (a >= uint32_t(writeProtect) * 512) prgRAM[a] = v;
    } else if (a < 0xC0000) {
        if (mode1M) dotWrite(a, v);
        else if (!ret) wordRAM[a & 0x3FFFF] = v;
    } else if (a < 0xE0000) {
        if (mode1M) bank(subBank(), (a & 0x1FFFF) >> 1, int(a & 1)) = v;
    } else if (a >= 0xFE0000 && a < 0xFF0000) {
        if (a & 1) backupRAM[(a >> 1) & 0x1FFF] = v;
    } else if (a >= 0xFF0000 && a < 0xFF8000) {
        if (a & 1) pcmWrite((a >> 1) & 0x1FFF, v);
    } else if (a >= 0xFF8000 && a < 0xFF8200) {
        subRegisterWrite8(a, v);
    }
}

void SegaCD::write16(uint32_t address, uint16_t v) {
    uint32_t a = address & 0xFFFFFE;
    uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
    if (a < 0x80000) {
        if (a >= uint32_t(writeProtect) * 512) {
            prgRAM[a] = hi;
            prgRAM[a + 1] = lo;
        }
    } else if (a < 0xC0000) {
        if (mode1M) {
            dotWrite(a, hi);
            dotWrite(a + 1, lo);
        } else if (!ret) {
            wordRAM[a & 0x3FFFF] = hi;
            wordRAM[(a & 0x3FFFF) + 1] = lo;
        }
    } else if (a < 0xE0000) {
        if (mode1M) {
            uint32_t w = (a & 0x1FFFF) >> 1;
            bank(subBank(), w, 0) = hi;
            bank(subBank(), w, 1) = lo;
        }
    } else if (a >= 0xFE0000 && a < 0xFF0000) {
        // Backup RAM and the PCM chip take the low byte of a word; the high byte is dropped.
        backupRAM[(a >> 1) & 0x1FFF] = lo;
    } else if (a >= 0xFF0000 && a < 0xFF8000) {
        pcmWrite((a >> 1) & 0x1FFF, lo);
    } else if (a >= 0xFF8000 && a < 0xFF8200) {
        subRegisterWrite16(a, v);
    }
}

// Expands four bits of fontBits into four 4-bit dots. A 1 takes the upper nibble of fontColor and
// a 0 the lower, with i = 0 using the top four bits: fontBits 0xA000 and fontColor 0x21 give
// 0x2121.
uint16_t SegaCD::fontData(int i) const {
    uint16_t out = 0;
    for (int k = 0; k < 4; ++k) {
        bool one = (fontBits >> (12 - 4 * i + k)) & 1;
        out |= static_cast<uint16_t>((one ? fontColor >> 4 : fontColor & 0xF) << (4 * k));
    }
    return out;
}

uint16_t SegaCD::subRegisterRead16(uint32_t a) {
    uint32_t r = a & 0x1FE;
    switch (r) {
    case 0x00: return static_cast<uint16_t>(leds << 8 | 1);
    case 0x02:
        return static_cast<uint16_t>(writeProtect << 8 | priorityMode << 3 | (mode1M ? 4 : 0) | (dmna ? 2 : 0) | (ret ? 1 : 0));
    case 0x04:
        return static_cast<uint16_t>((drive.edt ? 0x8000 : 0) | (drive.dsr ? 0x4000 : 0) | (drive.destination & 7) << 8 |
                                     (drive.registerAddress & 15));
    case 0x06: return drive.readRegister();
    case 0x08:
        // As on the main side, reading takes a word out of the transfer, here for destination 3.
        if (drive.transferring && drive.destination == 3) return drive.transferStep();
        return 0;
    case 0x0A: return dmaAddress;
    case 0x0C: return stopwatch();
    case 0x0E: return commFlags;
    case 0x30: return timerValue;
    case 0x32: return interruptMask;
    // The fader sits from bit 4 up, so full volume reads as 0x4000.
    case 0x34: return static_cast<uint16_t>(fader << 4);
    case 0x36: return static_cast<uint16_t>((drive.dataMode ? 0x100 : 0) | (drive.hock ? 4 : 0));
    case 0x4C: return fontColor;
    case 0x4E: return fontBits;
    case 0x58: return static_cast<uint16_t>((graphicsBusy ? 0x8000 : 0) | (stampSize & 7));
    case 0x5A: return stampMapBase;
    case 0x5C: return imageVCells;
    case 0x5E: return imageStart;
    case 0x60: return imageOffset;
    case 0x62: return imageHDots;
    case 0x64: return imageVDots;
    case 0x68: return subcodeAddress;
    default: break;
    }
    if (r >= 0x10 && r <= 0x1E) return commCommand[(r - 0x10) / 2];
    if (r >= 0x20 && r <= 0x2E) return commStatus[(r - 0x20) / 2];
    if (r >= 0x38 && r <= 0x40) return static_cast<uint16_t>(drive.rx[r - 0x38] << 8 | drive.rx[r - 0x37]);
    if (r >= 0x42 && r <= 0x4A) return static_cast<uint16_t>(drive.tx[r - 0x42] << 8 | drive.tx[r - 0x41]);
    if (r >= 0x50 && r <= 0x56) return fontData(static_cast<int>((r - 0x50) / 2));
    return 0;
}

void SegaCD::subRegisterWrite8(uint32_t a, uint8_t v) {
    uint32_t r = a & 0x1FF;
    switch (r) {
    case 0x00: leds = v & 3; return;
    case 0x03:
        subWriteMode(v);
        log([&] {
            return format("sub writes mode %02X (pc %06X) -> %s ret %d dmna %d", v, subPC(), modeName(mode1M), int(ret),
                          int(dmna));
        });
        return;
    case 0x04: drive.destination = v & 7; return;
    case 0x05: drive.registerAddress = v & 15; return;
    case 0x07: drive.writeRegister(v); return;
    case 0x0A:
        dmaAddress = static_cast<uint16_t>((dmaAddress & 0x00FF) | v << 8);
        // A new address starts a fresh unit; otherwise the next transfer would begin part way into
        // it.
        dmaByteInUnit = 0;
        return;
    case 0x0B:
        dmaAddress = static_cast<uint16_t>((dmaAddress & 0xFF00) | v);
        dmaByteInUnit = 0;
        return;
    case 0x0C:
    // The value written is ignored: any write restarts the stopwatch from 0.
    case 0x0D: stopwatchOrigin = sub().cycles; return;
    case 0x0E:
    case 0x0F: {
        uint8_t old = static_cast<uint8_t>(commFlags);
        commFlags = static_cast<uint16_t>((commFlags & 0xFF00) | v);
        if (old != v) log([&] { return format("sub flags %02X -> %02X (sub pc %06X)", old, v, subPC()); });
        return;
    }
    case 0x31:
        timerValue = v;
        // The first interrupt comes v ticks of 384 cycles from now, so 10 means 3840 cycles. A 0
        // turns the timer off, because run() tests timerValue before it uses timerNext.
        timerNext = sub().cycles + int64_t(v) * 384;
        return;
    case 0x33: {
        // Only levels 1 to 6 can be enabled. updateIRQ() has to follow, since a new mask may hide
        // or uncover pending levels.
        uint8_t m = v & 0x7E;
        if (m != interruptMask) log([&] { return format("interrupt mask %02X (sub pc %06X)", m, subPC()); });
        interruptMask = m;
        updateIRQ();
        return;
    }
    case 0x34:
        // The high byte carries fader bits 4 to 9, and its bit 6 stands for the full 1024. Each
        // byte keeps the other's bits; the low one also clamps, as 1024 with low bits 15 would
        // make 1039.
        if (v & 0x40) fader = 1024;
        else fader = ((v & 0x3F) << 4) | (fader & 0xF);
        return;
    case 0x35: fader = std::min(1024, (fader & ~0xF) | (v >> 4)); return;
    case 0x37: drive.hock = (v & 4) != 0; return;
    case 0x4D: fontColor = v; return;
    case 0x4E: fontBits = static_cast<uint16_t>((fontBits & 0x00FF) | v << 8); return;
    case 0x4F: fontBits = static_cast<uint16_t>((fontBits & 0xFF00) | v); return;
    default: break;
    }
    if (r >= 0x20 && r <= 0x2F) {
        uint16_t& c = commStatus[(r >> 1) & 7];
        c = (r & 1) ? static_cast<uint16_t>((c & 0xFF00) | v) : static_cast<uint16_t>((c & 0x00FF) | v << 8);
    } else if (r >= 0x42 && r <= 0x4B) {
        drive.tx[r - 0x42] = v & 0xF;
        // A drive command is ten nibbles, and storing the last one marks it as ready. A word write
        // to 4A sends its high byte first, so the command is complete by then.
        if (r == 0x4B) drive.commandPending = true;
    } else if (r >= 0x58 && r <= 0x69) {
        // The graphics registers work on whole words, so a byte is merged with the value now held.
        // The busy bit that comes along from 58 is masked off in graphicsRegisterWrite().
        uint16_t cur = subRegisterRead16(r & 0x1FE);
        uint16_t value = (r & 1) ? static_cast<uint16_t>((cur & 0xFF00) | v) : static_cast<uint16_t>((cur & 0x00FF) | v << 8);
        graphicsRegisterWrite(r & 0x1FE, value);
    }
}

void SegaCD::subRegisterWrite16(uint32_t a, uint16_t v) {
    uint32_t r = a & 0x1FE;
    if (r == 0x0E) {
        uint8_t old = static_cast<uint8_t>(commFlags), now = static_cast<uint8_t>(v);
        commFlags = static_cast<uint16_t>((commFlags & 0xFF00) | now);
        if (old != now) log([&] { return format("sub flags %02X -> %02X (word, sub pc %06X)", old, now, subPC()); });
        return;
    }
    if (r == 0x34) {
        fader = std::min<int>((v >> 4) & 0x7FF, 1024);
        return;
    }
    // Passed on whole: split into bytes, a word to 66 would start the graphics unit twice.
    if (r >= 0x58 && r <= 0x68) {
        graphicsRegisterWrite(r, v);
        return;
    }
    subRegisterWrite8(r, static_cast<uint8_t>(v >> 8));
    subRegisterWrite8(r | 1, static_cast<uint8_t>(v));
}

// Bit 2 selects 1M mode and bit 0 is the new ret. In 1M mode ret chooses the banks, and dmna falls
// when the mode is entered or the choice changes; repeating the same value leaves dmna as it is.
void SegaCD::subWriteMode(uint8_t v) {
    priorityMode = (v >> 3) & 3;
    bool R = v & 1;
    if (v & 4) {
        if (!mode1M || R != ret) dmna = false;
        mode1M = true;
        ret = R;
    } else if (mode1M) {
        mode1M = false;
        // On leaving 1M mode, word RAM goes to the main CPU unless R is 0 and a DMNA request made
        // during 1M mode is waiting.
        bool x = !R && dmnaRequest;
        ret = !x;
        dmna = x;
        dmnaRequest = false;
    } else if (R && !ret) {
        // In 2M mode the sub CPU can only give the memory back. Writing R as 0 moves nothing,
        // since handing it over is the main CPU's step.
        ret = true;
        dmna = false;
    }
}

// ---- graphics unit

void SegaCD::graphicsRegisterWrite(uint32_t r, uint16_t value) {
    switch (r) {
    case 0x58: stampSize = value & 7; break;
    case 0x5A: stampMapBase = value; break;
    case 0x5C: imageVCells = value & 0x1F; break;
    case 0x5E: imageStart = value; break;
    case 0x60: imageOffset = value & 0x3F; break;
    case 0x62: imageHDots = value & 0x1FF; break;
    case 0x64: imageVDots = value & 0xFF; break;
    // This write starts the drawing, so the other registers must be set first. The vector table is
    // 8-byte aligned: 0x4002 means address 0x10008.
    case 0x66: startGraphics((uint32_t(value) * 4) & 0x3FFF8); break;
    case 0x68: subcodeAddress = value; break;
    default: break;
    }
}

// Draws the whole image at once; the time it takes is modelled afterwards through graphicsBusy and
// graphicsEnd, and run() raises level 1 at the end. Vectors, map, stamps and image all lie in
// wordRAM, so output that overlaps a source is seen by later dots.
void SegaCD::startGraphics(uint32_t T) {
    const bool bigMap = stampSize & 4, bigStamp = stampSize & 2, repeat = stampSize & 1;
    // S is the stamp side and M the map side in dots, and N the stamps along one map side, from
    // 256 / 32 = 8 up to 4096 / 16 = 256.
    const uint32_t S = bigStamp ? 32 : 16, M = bigMap ? 4096 : 256, N = M / S;
    uint32_t mapBase;
    // The base is aligned to the map's own size at two bytes an entry: 16 x 16 entries take 0x200
    // bytes, 8 x 8 take 0x80 and 128 x 128 take 0x8000. The 256 x 256 map fills the upper half of
    // word RAM, so its base is fixed.
    if (!bigMap) mapBase = (uint32_t(stampMapBase) * 4) & (bigStamp ? 0x3FF80 : 0x3FE00);
    else mapBase = bigStamp ? ((uint32_t(stampMapBase) * 4) & 0x38000) : 0x20000;
    const uint32_t H = imageHDots, V = imageVDots;
    const uint8_t* ram = wordRAM.data();
    auto word = [ram](uint32_t a) {
        a &= 0x3FFFE;
        return static_cast<uint16_t>(ram[a] << 8 | ram[a + 1]);
    };
    const uint32_t columnBytes = (uint32_t(imageVCells) + 1) * 32;
    const uint32_t offX = imageOffset & 7, offY = imageOffset >> 3;
    for (uint32_t y = 0; H != 0 && y < V; ++y) {
        // A line has four words: start X, start Y, step X and step Y. The starts carry 3 fraction
        // bits and are shifted to the 11 of the steps, so a start of 0x0008 and a step of 0x0800
        // both mean one dot.
        uint32_t t = T + 8 * y;
        uint32_t X = (uint32_t(word(t)) << 8) & 0xFFFFFF;
        uint32_t Y = (uint32_t(word(t + 2)) << 8) & 0xFFFFFF;
        int32_t dx = static_cast<int16_t>(word(t + 4)), dy = static_cast<int16_t>(word(t + 6));
        uint32_t yy = y + offY;
        for (uint32_t x = 0; x < H; ++x) {
            uint32_t px = X >> 11, py = Y >> 11;
            uint8_t d = 0;
            // With repeat the map tiles in both directions; without it, dots outside the map come
            // out as 0.
            if (repeat) {
                px &= M - 1;
                py &= M - 1;
            }
            if (px < M && py < M) {
                uint16_t entry = word(mapBase + 2 * ((px / S) + (py / S) * N));
                // Stamp data is numbered in 128-byte blocks. A 32-dot stamp takes four of them, so
                // the low two bits are dropped. Number 0 is a blank stamp and its data is not
                // fetched.
                uint32_t n = bigStamp ? ((entry & 0x7FC) >> 2) : (entry & 0x7FF);
                if (n != 0) {
                    uint32_t sx = px & (S - 1), sy = py & (S - 1);
                    // The flip comes before the rotation. In a 16-dot stamp, point (3, 0) becomes
                    // column 15, row 3 in case 1 and column 12, row 15 in case 2.
                    if (entry & 0x8000) sx = S - 1 - sx;
                    uint32_t c, r;
                    switch ((entry >> 13) & 3) {
                    case 0: c = sx; r = sy; break;
                    case 1: c = S - 1 - sy; r = sx; break;
                    case 2: c = S - 1 - sx; r = S - 1 - sy; break;
                    default: c = sy; r = S - 1 - sx; break;
                    }
                    uint32_t start = n * (bigStamp ? 512 : 128);
                    // Stamps are stored as columns 8 dots wide, four bytes a line: with S = 16,
                    // column 9, row 2 is at (16 + 2) * 4 = 72, low nibble.
                    uint8_t b = ram[(start + ((c >> 3) * S + r) * 4 + ((c >> 1) & 3)) & 0x3FFFF];
                    d = (c & 1) ? (b & 15) : (b >> 4);
                }
            }
            uint32_t xx = x + offX;
            // The image uses the same column layout, with imageVCells + 1 cells of 32 bytes in a
            // column. imageStart counts longwords and is rounded down to a whole cell; offX and
            // offY shift the picture within that cell.
            uint32_t at = ((((uint32_t(imageStart) & 0xFFF8) + yy) * 4 + (xx >> 3) * columnBytes) & 0x3FFFC) + ((xx >> 1) & 3);
            uint8_t& out = wordRAM[at];
            uint8_t old = (xx & 1) ? (out & 15) : (out >> 4);
            // The same priority rules as in dotWrite().
            bool write = priorityMode == 1 ? old == 0 : priorityMode == 2 ? d != 0 : true;
            if (write) out = (xx & 1) ? static_cast<uint8_t>((out & 0xF0) | d) : static_cast<uint8_t>((out & 0x0F) | d << 4);
            X = (X + static_cast<uint32_t>(dx)) & 0xFFFFFF;
            Y = (Y + static_cast<uint32_t>(dy)) & 0xFFFFFF;
        }
    }
    graphicsBusy = true;
    // A 256 by 192 image takes (768 + 32) * 192 = 153600 cycles. The floor of 64 gives an empty
    // image an end time in the future as well.
    graphicsEnd = sub().cycles + std::max<int64_t>((int64_t(H) * 3 + 32) * V, 64);
}

// ---- transfers

void SegaCD::dmaStep() {
    // Moves one word to the target named by destination; run() calls it for 4, 5 and 7. dmaAddress
    // counts units of 8 bytes, or 4 for PCM, and dmaByteInUnit is the place within one: 0x1000
    // starts at prgRAM[0x8000] and reaches 0x8008 after four steps.
    if (!drive.transferring) return;
    uint16_t w = drive.transferStep();
    uint8_t b0 = static_cast<uint8_t>(w >> 8), b1 = static_cast<uint8_t>(w);
    int unit = 8, cost = 8;
    uint32_t u = static_cast<uint32_t>(dmaByteInUnit);
    switch (drive.destination) {
    case 5: {
        uint32_t a = (uint32_t(dmaAddress) << 3) | u;
        prgRAM[a & 0x7FFFF] = b0;
        prgRAM[(a + 1) & 0x7FFFF] = b1;
        break;
    }
    case 4: {
        uint32_t a = ((uint32_t(dmaAddress) & 0x3FF) << 2) | u;
        pcm.wave(a) = b0;
        pcm.wave(a + 1) = b1;
        // PCM wave memory has the smaller unit and takes twice as long per word.
        unit = 4;
        cost = 16;
        break;
    }
    default: {
        uint32_t a = (uint32_t(dmaAddress) << 3) | u;
        if (!mode1M) {
            wordRAM[a & 0x3FFFF] = b0;
            wordRAM[(a + 1) & 0x3FFFF] = b1;
        } else {
            // In 1M mode the data goes to the bank the sub CPU holds at this moment.
            uint32_t wd = (a >> 1) & 0xFFFF;
            bank(subBank(), wd, 0) = b0;
            bank(subBank(), wd, 1) = b1;
        }
        break;
    }
    }
    // A unit ends when its bytes are used up, also from a count that passed its size.
    dmaByteInUnit += 2;
    if (dmaByteInUnit >= unit) {
        dmaByteInUnit = 0;
        ++dmaAddress;
    }
    nextDMA = sub().cycles + cost;
}

// ---- sound

void SegaCD::emitAudio(int64_t t) {
    // Sends only the change since the last output, so the receiver has to add the steps up. The
    // last levels move on even when no audioOut is set.
    float L = cddaLevel.first * cddaGain() + pcmLevel.first * pcmGain();
    float R = cddaLevel.second * cddaGain() + pcmLevel.second * pcmGain();
    if (L == lastLeft && R == lastRight) return;
    if (audioOut) audioOut(subToMaster(t), L - lastLeft, R - lastRight);
    lastLeft = L;
    lastRight = R;
}

void SegaCD::audioFrame() {
    // A sector holds 588 stereo frames of 4 bytes, each two little-endian 16-bit samples. Once
    // index 587 is played, the output is silent until audioIndex is set back.
    if (drive.audioPlaying && drive.audioIndex <= 587) {
        int64_t i = drive.audioIndex++;
        const uint8_t* s = drive.sector.data() + 4 * i;
        int16_t l = static_cast<int16_t>(s[0] | s[1] << 8), r = static_cast<int16_t>(s[2] | s[3] << 8);
        float g = static_cast<float>(fader) / 1024.0f;
        cddaLevel = {g * l * (1.0f / 32768.0f), g * r * (1.0f / 32768.0f)};
    } else {
        cddaLevel = {0.0f, 0.0f};
    }
    emitAudio(nextAudioSample);
}

// ---- scheduling

void SegaCD::run(int64_t untilMaster) {
    const int64_t target = masterToSub(untilMaster);
    auto& cpu = sub();
    while (cpu.cycles < target) {
        const bool dmaActive = drive.transferring && (drive.destination == 4 || drive.destination == 5 || drive.destination == 7);
        // Each pass stops at the earliest due time and then checks each source once. The checks
        // use >= because the clock may already stand past a due time.
        int64_t next = std::min({target, nextAudioSample, nextPCMSample});
        if (graphicsBusy) next = std::min(next, graphicsEnd);
        // nextDMA can be long past when a transfer begins. Aiming at least one cycle ahead keeps
        // the CPU moving between words.
        if (dmaActive) next = std::min(next, std::max(nextDMA, cpu.cycles + 1));
        if (timerValue) next = std::min(next, timerNext);
        if (subReset || subBusRequest) {
            // A held CPU does no work, but its clock must still advance, because the events are
            // timed by it.
            cpu.cycles = std::max(cpu.cycles, next);
        } else {
            // Done only here, with reset and bus request both off, so the CPU fetches its vectors
            // from memory as the main CPU left it.
            if (subNeedsReset) {
                subNeedsReset = false;
                cpu.reset();
                log([&] { return format("sub CPU reset: SSP %06X PC %06X", cpu.regs[15], subPC()); });
            }
            if (next > cpu.cycles) cpu.run(next);
        }
        const int64_t now = cpu.cycles;
        if (now >= nextAudioSample) {
            // 588 samples make one sector, which is 75 ticks a second. The tick comes before
            // audioFrame(), so a sector it brings in can be heard at once.
            if (audioSamples % 588 == 0) drive.tick();
            audioFrame();
            ++audioSamples;
            // Worked out from the count, not added up, so rounding does not build up: sample 1
            // falls at cycle 283 and sample 441 at exactly 125000. load() checks against the same
            // formula.
            nextAudioSample = audioSamples * 125000 / 441;
        }
        if (now >= nextPCMSample) {
            auto [l, r] = pcm.sample();
            pcmLevel = {l * (1.0f / 32768.0f), r * (1.0f / 32768.0f)};
            emitAudio(nextPCMSample);
            nextPCMSample += 384;
        }
        if (graphicsBusy && now >= graphicsEnd) {
            graphicsBusy = false;
            imageVDots = 0;
            request(1);
        }
        if (drive.transferring && (drive.destination == 4 || drive.destination == 5 || drive.destination == 7) &&
            now >= nextDMA)
            dmaStep();
        if (timerValue && now >= timerNext) {
            request(3);
            // Stepping from the due time, not from now, keeps the period exact when the CPU ran
            // past it.
            timerNext += int64_t(timerValue) * 384;
        }
    }
}

// ---- state

void SegaCD::save(StateWriter& w) const {
    // The firmware is not stored, so a state needs the same one in place. load() reads the fields
    // in this same order; a field added here must be added there at the same position.
    w.raw(prgRAM.data(), prgRAM.size());
    w.raw(wordRAM.data(), wordRAM.size());
    w.raw(backupRAM.data(), backupRAM.size());
    sub().saveState(w);
    drive.save(w);
    pcm.save(w);
    for (bool b : {subReset, subBusRequest, subNeedsReset, ifl2, mode1M, ret, dmna, graphicsBusy, dmnaRequest}) w.boolean(b);
    w.u8(writeProtect);
    for (int64_t v : {int64_t(prgBank), int64_t(priorityMode), int64_t(hintVector), int64_t(commFlags)}) w.integer(v);
    for (uint16_t c : commCommand) w.integer(c);
    for (uint16_t c : commStatus) w.integer(c);
    w.u8(interruptMask);
    w.u8(pending);
    w.u8(timerValue);
    w.integer(timerNext);
    w.integer(stopwatchOrigin);
    w.u8(leds);
    w.u8(fontColor);
    w.integer(fontBits);
    w.integer(dmaAddress);
    w.integer(dmaByteInUnit);
    for (uint16_t v : {stampSize, stampMapBase, imageVCells, imageStart, imageOffset, imageHDots, imageVDots, subcodeAddress})
        w.integer(v);
    for (int64_t v : {graphicsEnd, int64_t(fader), nextAudioSample, audioSamples, nextPCMSample, nextDMA}) w.integer(v);
    for (float f : {cddaLevel.first, cddaLevel.second, pcmLevel.first, pcmLevel.second, lastLeft, lastRight}) w.f32(f);
}

void SegaCD::load(StateReader& r) {
    r.raw(prgRAM.data(), 524288);
    r.raw(wordRAM.data(), 262144);
    r.raw(backupRAM.data(), 8192);
    sub().loadState(r);
    drive.load(r);
    pcm.load(r);
    bool* flags[] = {&subReset, &subBusRequest, &subNeedsReset, &ifl2, &mode1M, &ret, &dmna, &graphicsBusy, &dmnaRequest};
    for (bool* b : flags) *b = r.boolean();
    writeProtect = r.u8();
    // Values that serve as an index or a mode are cut to their range; here the mask keeps the
    // window within the 512 KB of program RAM.
    prgBank = static_cast<int>(r.integer() & 3);
    priorityMode = static_cast<int>(r.integer() & 3);
    hintVector = static_cast<uint16_t>(r.integer());
    commFlags = static_cast<uint16_t>(r.integer());
    for (uint16_t& c : commCommand) c = static_cast<uint16_t>(r.integer());
    for (uint16_t& c : commStatus) c = static_cast<uint16_t>(r.integer());
    interruptMask = r.u8() & 0x7E;
    pending = r.u8() & 0x7E;
    timerValue = r.u8();
    timerNext = r.integer();
    stopwatchOrigin = r.integer();
    leds = r.u8();
    fontColor = r.u8();
    fontBits = static_cast<uint16_t>(r.integer());
    dmaAddress = static_cast<uint16_t>(r.integer());
    dmaByteInUnit = static_cast<int>(r.integer() & 7);
    uint16_t* regs[] = {&stampSize, &stampMapBase, &imageVCells, &imageStart, &imageOffset, &imageHDots, &imageVDots, &subcodeAddress};
    for (uint16_t* g : regs) *g = static_cast<uint16_t>(r.integer());
    graphicsEnd = r.integer();
    fader = static_cast<int>(std::clamp<int64_t>(r.integer(), 0, 1024));
    nextAudioSample = r.integer();
    audioSamples = r.integer();
    nextPCMSample = r.integer();
    nextDMA = r.integer();
    // Samples over 32,768 (the CD's under its fader); the mix of the two under their gains.
    cddaLevel.first = r.f32Within(-1.0f, 1.0f);
    cddaLevel.second = r.f32Within(-1.0f, 1.0f);
    pcmLevel.first = r.f32Within(-1.0f, 1.0f);
    pcmLevel.second = r.f32Within(-1.0f, 1.0f);
    // Both levels lie within 1, so the mix cannot pass the sum of the gains' sizes. fabs covers a
    // negative gain.
    const float mixed = std::fabs(cddaGain()) + std::fabs(pcmGain());
    lastLeft = r.f32Within(-mixed, mixed);
    lastRight = r.f32Within(-mixed, mixed);
    // Event times must lie close to the sub CPU's clock, and that clock close to the
    // console's: a time far behind would have the loop fire one event a pass for hours.
    const int64_t now = sub().cycles;
    constexpr int64_t reach = subClock / 4;
    auto near = [&](int64_t t) { return t >= now - reach && t <= now + reach; };
    // The count is bounded before it is multiplied, and && stops at the first failure, so the
    // product cannot overflow. Timer and graphics times are tested only while in use, since they
    // mean nothing otherwise.
    bool ok = now >= 0 && now <= (int64_t{1} << 56) && audioSamples >= 0 && audioSamples <= (int64_t{1} << 40) &&
              nextAudioSample == audioSamples * 125000 / 441 && near(nextAudioSample) && near(nextPCMSample) &&
              near(nextDMA) && stopwatchOrigin >= 0 && stopwatchOrigin <= now && (!timerValue || near(timerNext)) &&
              (!graphicsBusy || near(graphicsEnd));
    if (ok && consoleTime) ok = near(masterToSub(consoleTime()));
    // By now the fields hold the stream's values, so a failure here does not bring the earlier
    // state back.
    if (!ok) r.fail();
    // Sets the CPU's interrupt line from the loaded mask and pending bits, so the three agree.
    updateIRQ();
}

// Reads the fields directly, because some register reads would advance a transfer.
std::string SegaCD::debugState() const {
    return format("reset %d busreq %d mode %s ret %d dmna %d flags %04X imask %02X pend %02X cmd %04X %04X stat %04X %04X",
                  int(subReset), int(subBusRequest), modeName(mode1M), int(ret), int(dmna), commFlags, interruptMask,
                  pending, commCommand[0], commCommand[1], commStatus[0], commStatus[1]);
}

}  // namespace vantile::md
