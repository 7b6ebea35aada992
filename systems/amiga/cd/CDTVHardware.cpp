/*
 * Decodes byte accesses to the CDTV board's registers, moves sector data from the drive into
 * memory and merges the DMA and TPI interrupts into one line. A start strobe calls pump(), which
 * moves at most one sector; the drive calls it again for the next, until the count is zero and the
 * DMA interrupt is set. The drive's next due time goes to the bus after a reset and after each
 * event().
 */
#include "systems/amiga/cd/CDTVHardware.hpp"

#include "systems/amiga/cd/CDSwitches.hpp"

#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace vantile::amiga {

CDTVHardware::CDTVHardware(CDBus& b, std::shared_ptr<const CDImage> image, const std::vector<uint8_t>& extendedROM)
    : bus(b), sram(sramSize, 0), disc(std::move(image)) {
    // Kept from board to board (emukit/SpareBuffers.hpp): a fresh 256 KiB is a new mapping.
    SpareBuffers<uint8_t>::fill(memcard, memcardSize, 0);
    frameClocks = std::max<int64_t>(bus.cckHz() / 75, 1);
    sectorClocks = std::max<int64_t>(bus.cckHz() / (75 * int64_t(CDSwitches::get().cdtvSpeed)), 1);
    // The ROM is mirrored through the next power of two, so any size stays in its buffer.
    extendedSize = 1;
    while (extendedSize < std::max<size_t>(extendedROM.size(), 2)) extendedSize <<= 1;
    // A 200 KiB image gets a 256 KiB buffer whose last 56 KiB read 0xFF. extendedByte() masks with
    // extendedSize - 1, which works only for a power of two.
    extended.assign(extendedSize + 16, 0xFF);
    std::copy(extendedROM.begin(), extendedROM.end(), extended.begin());
    drive = std::make_unique<CR511B>(*this, disc);
    // Both callbacks capture this, so the object must stay at its address; copying is deleted.
    tpi.onIRQ = [this](bool level) {
        tpiIRQ = level;
        updateInterrupt();
    };
    // Both pins are active low: 0x01 means enabled with no command.
    tpi.onPortB = [this](uint8_t pins) {
        drive->enabled = !(pins & 2);
        drive->command = !(pins & 1);
    };
}

CDTVHardware::~CDTVHardware() { SpareBuffers<uint8_t>::shared().give(std::move(memcard)); }

// SRAM, memory card and the plain bytes in other keep their contents. schedule() comes last so
// that the bus gets the due time the drive has after its own reset.
void CDTVHardware::reset() {
    tpi.reset();
    dmaRunning = dmacIRQ = tpiIRQ = line = false;
    istr = cntr = dawr = 0;
    wtc = acr = 0;
    base.reset();
    configuredShutUp = false;
    drive->reset();
    schedule();
}

void CDTVHardware::schedule() { bus.setNextEvent(drive->nextDue()); }

void CDTVHardware::event() {
    drive->event(bus.ccks());
    schedule();
}

uint16_t CDTVHardware::autoconfigWord(uint32_t offset) {
    switch (offset & 0xFFFF) {
    case 0x00: return 0xCFFF;
    case 0x02: return 0x1FFF;
    case 0x06: return 0xCFFF;
    case 0x12: return 0xDFFF;
    case 0x16: return 0xDFFF;
    default: return 0xFFFF;
    }
}

uint8_t CDTVHardware::read8(uint32_t offset) {
    // This check also bounds the index into other, which has 256 entries.
    if (offset >= 0x100) return 0;
    uint8_t v;
    // Bit 0 is formed on each read and set while no transfer runs, so a finished transfer reads
    // 0x31 until it is acknowledged.
    if (offset == 0x41) v = static_cast<uint8_t>(istr | (dmaRunning ? 0 : 0x01));
    else if (offset == 0x43) v = cntr;
    else if (offset >= 0x80 && offset <= 0x83) v = static_cast<uint8_t>(wtc >> (8 * (0x83 - offset)));
    else if (offset >= 0x84 && offset <= 0x87) v = static_cast<uint8_t>(acr >> (8 * (0x87 - offset)));
    else if (offset == 0x8F) v = dawr;
    else if (offset >= 0x90 && offset <= 0x9F) v = 0xFF;
    else if (offset >= 0xA0 && offset <= 0xAF) v = (offset & 1) ? drive->read() : 0xFF;
    else if (offset >= 0xB0 && offset <= 0xBF) v = (offset & 1) ? tpi.read(int(offset - 0xB1) / 2) : 0xFF;
    else v = other[offset];
    if (CDSwitches::get().cdtvTrace && offset != 0x41 && offset != 0xB5 && offset != 0xBF)
        std::printf("CDTV read  %02X -> %02X  pc %06X\n", offset, v, bus.pc());
    return v;
}

void CDTVHardware::write8(uint32_t offset, uint8_t value) {
    if (offset >= 0x100) return;
    if (CDSwitches::get().cdtvTrace && offset != 0xA1)
        std::printf("CDTV write %02X <- %02X  pc %06X base %06X\n", offset, value, bus.pc(), base.value_or(0));
    if (offset == 0x43) {
        cntr = value;
    } else if (offset >= 0x80 && offset <= 0x83) {
        int s = 8 * int(0x83 - offset);
        // The lowest offset is the most significant byte: 0x82 gives s = 8, so only bits 15-8 are
        // replaced.
        wtc = (wtc & ~(0xFFu << s)) | uint32_t(value) << s;
    } else if (offset >= 0x84 && offset <= 0x87) {
        int s = 8 * int(0x87 - offset);
        acr = (acr & ~(0xFFu << s)) | uint32_t(value) << s;
    } else if (offset == 0x8F) {
        dawr = value;
    } else if ((offset >= 0xA0 && offset <= 0xAF) && (offset & 1)) {
        drive->write(value);
    } else if ((offset >= 0xB0 && offset <= 0xBF) && (offset & 1)) {
        tpi.write(int(offset - 0xB1) / 2, value);
    } else if (offset == 0xE0 || offset == 0xE1) {
        // Without bit 4 of cntr the strobe does nothing. wtc and acr change during the transfer,
        // so their starting values are saved for the trace. A count of zero completes at once and
        // still interrupts.
        if (cntr & 0x10) {
            dmaRunning = true;
            dmaStart = acr;
            dmaWords = wtc;
            pump();
        }
    } else if (offset == 0xE2 || offset == 0xE3) {
        dmaRunning = false;
    } else if (offset == 0xE4 || offset == 0xE5) {
        // Clears bits 4 and 5, which pump() sets on completion. The line falls only if the TPI is
        // idle too.
        istr &= 0xCF;
        dmacIRQ = false;
        updateInterrupt();
    } else if (offset == 0xE8 || offset == 0xE9) {
    } else {
        other[offset] = value;
    }
}

void CDTVHardware::pump() {
    if (!dmaRunning) return;
    // At most one sector's words per call: a drive that is not on its data channel
    // never drains its sector, and the transfer then waits instead of running on
    // through the whole count.
    int budget = (drive->sectorSize + 1) / 2;
    // The registers themselves count, so a later call resumes where this one stopped: with
    // 2,048-byte sectors, 1,500 words take 1,024 in one call and 476 in the next.
    while (wtc != 0) {
        if (!drive->dataReady || budget-- == 0) return;  // the drive calls again with its next sector
        // The declarators run left to right, so the drive's first byte lands at the even address.
        uint8_t hi = drive->read(), lo = drive->read();
        uint32_t a = acr & 0xFFFFFE;
        bus.dmaWrite8(a, hi);
        bus.dmaWrite8(a | 1, lo);
        --wtc;
        acr += 2;
    }
    dmaRunning = false;
    if (CDSwitches::get().cdtvTrace) {
        std::string bytes;
        char buf[8];
        for (uint32_t i = 0; i < 32; ++i) {
            std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bus.dmaRead8((dmaStart & 0xFFFFFE) + i));
            bytes += buf;
        }
        std::printf("CDTV DMA done: %u words to %06X..%06X: %s\n", dmaWords, dmaStart & 0xFFFFFE, acr, bytes.c_str());
    }
    istr |= 0x30;
    dmacIRQ = true;
    updateInterrupt();
}

void CDTVHardware::updateInterrupt() {
    // While one source holds the level, the other adds no new edge; both must drop before the next
    // request.
    bool level = dmacIRQ || tpiIRQ;
    if (CDSwitches::get().cdtvTrace && level != line)
        std::printf("CDTV INT2 %s (dmac %s tpi %s) pc %X\n", level ? "asserted" : "released", dmacIRQ ? "true" : "false",
                    tpiIRQ ? "true" : "false", bus.pc());
    if (level && !line) bus.raisePorts();  // only the rising edge raises the request
    line = level;
}

std::vector<uint8_t> CDTVHardware::batteryData() const {
    std::vector<uint8_t> out(sram);
    out.insert(out.end(), memcard.begin(), memcard.end());
    return out;
}

void CDTVHardware::loadBattery(const std::vector<uint8_t>& data) {
    if (data.size() != batterySize) return;  // another length is not this machine's memory
    // The layout is SRAM first, then the card, as batteryData() writes it; the size check keeps
    // both copies in range.
    std::copy_n(data.begin(), sramSize, sram.begin());
    std::copy(data.begin() + sramSize, data.end(), memcard.begin());
}

}  // namespace vantile::amiga
