// Paula's disk DMA: reads paced by the spinning disk (one word per word time, in the
// line's disk slots), writes taken whole at their start and stored when the time a
// real write takes has passed.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::amiga {

// Runs disk transfers from a register write through to the completion interrupt. A repeated length
// write arms and then starts a transfer, and diskSlot, called from the line's disk slots, moves it
// on while disk DMA is enabled. Both it and the byte register take their data from the selected
// spinning drive, looked up afresh on each call, so a drive change takes effect in mid-transfer.
AmigaDrive* AmigaMachine::activeDrive() {
    uint8_t p = static_cast<uint8_t>(ciaB.prb | ~ciaB.ddrb);
    for (int n = 0; n < 4; ++n) {
        AmigaDrive& d = drives[n];
        if (!((p >> (3 + n)) & 1) && d.present && d.motorOn && d.spinning && d.image) return &d;
    }
    return nullptr;
}

// A start takes two writes in a row of the same value with bit 15 set; a different second value
// only re-arms. The comparison needs the previous value, so dsklen is stored last.
void AmigaMachine::dskLenWritten(uint16_t value) {
    if (!(value & 0x8000)) {
        dskLenArmed = false;
        dskActive = false;
    } else if (dskLenArmed && value == dsklen) {
        int words = value & 0x3FFF;
        dskWordsLeft = words;
        dskWrite = value & 0x4000;
        dskActive = words != 0;
        dskSyncFound = !(adkcon & 0x400);
        // No position yet: the first read slot sets it to the next whole word, as the current one
        // is already partly past.
        dskLastIndex = -1;
        dskLenArmed = false;
        if (switches().traceDisk)
            if (AmigaDrive* d = activeDrive())
                std::printf("disk f%lld dma %s cyl %d side %d words %d to %06X adk %04X sync %04X\n",
                            static_cast<long long>(frameCounter), dskWrite ? "write" : "read", d->cylinder, driveSide, words,
                            dskpt, adkcon, dsksync);
        if (words == 0) {
            setIntreq(0x0002);
        } else if (dskWrite) {
            dskWriteBuffer.resize(size_t(words));
            for (int i = 0; i < words; ++i) dskWriteBuffer[size_t(i)] = chipWord(dskpt + 2u * uint32_t(i));
            dskWriteDone = ccks + 112 * int64_t(words) + 200;
        }
    } else {
        dskLenArmed = true;
    }
    dsklen = value;
}

// Returns true when the slot was used, which keeps the copper, blitter and CPU off it.
bool AmigaMachine::diskSlot() {
    if (!dskActive || (dmacon & 0x210) != 0x210) return false;
    if (dskWrite) {
        if (ccks >= dskWriteDone) {
            dskActive = false;
            // Sides alternate in the track number: cylinder 40, side 1 is track 81.
            if (AmigaDrive* d = activeDrive())
                d->image->writeTrack(2 * std::min(d->cylinder, 79) + driveSide, dskWriteBuffer);
            setIntreq(0x0002);
        }
        return false;
    }
    AmigaDrive* d = activeDrive();
    if (!d) return false;
    // Counts words since spin-up without wrapping, so a late slot still takes the next word in
    // order.
    int64_t h = std::max<int64_t>(ccks - d->spinStart, 0) * AmigaDiskImage::trackWords / d->clocksPerRevolution;
    if (dskLastIndex < 0) dskLastIndex = h + 1;
    if (h < dskLastIndex) return false;
    uint16_t w = d->word(static_cast<int>(dskLastIndex % AmigaDiskImage::trackWords), driveSide);
    ++dskLastIndex;
    dskdatr = w;
    dskByteReady = true;
    if (w == dsksync) {
        setIntreq(0x1000);
        if (!dskSyncFound) {
            dskSyncFound = true;
            return true;
        }
    }
    // Words before the sync, and the first sync word itself, use their slot but are neither stored
    // nor counted.
    if (!dskSyncFound) return true;
    if (switches().watch) [[unlikely]]
        watchDMAWrite(dskpt, w);
    setChipWord(dskpt, w);
    dskpt += 2;
    if (--dskWordsLeft <= 0) {
        dskActive = false;
        setIntreq(0x0002);
    }
    return true;
}

// Reading has a side effect: a second read within the same half word loses the ready bit. Word
// 0x4489 gives 0x44, then 0x89.
uint16_t AmigaMachine::dskbytr() {
    uint16_t v = 0;
    if (AmigaDrive* d = activeDrive()) {
        int q = d->position(ccks);
        uint16_t w = d->word(q, driveSide);
        bool secondHalf = ccks % 112 >= 56;
        uint8_t byte = static_cast<uint8_t>(secondHalf ? w : w >> 8);
        bool ready = q != dskByteIndexSeen || secondHalf != dskByteHalfSeen || dskByteReady;
        dskByteIndexSeen = q;
        dskByteHalfSeen = secondHalf;
        v = static_cast<uint16_t>(byte | (ready ? 0x8000 : 0));
    } else if (dskByteReady) {
        v = 0x8000;
    }
    dskByteReady = false;
    if (dskActive) v |= 0x4000;
    if (dskWrite) v |= 0x2000;
    if (dskdatr == dsksync) v |= 0x1000;
    return v;
}

}  // namespace vantile::amiga
