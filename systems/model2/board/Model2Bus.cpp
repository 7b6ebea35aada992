// The i960's address map on the Model 2 board beyond its direct regions: the device
// ports, the coprocessor and geometrizer ports, interrupts, timers, cabinet I/O, the
// serial line, the link board, the texture and luma RAM, and the burst flag of each
// address (clear on ports, so a multi-word access repeats the same port).
#include "systems/model2/board/Model2Board.hpp"

#include <cinttypes>
#include <cstdio>

namespace vantile::model2 {

namespace {

constexpr uint64_t burstBit = 1ull << 32;

bool covers(uint32_t lane, uint32_t size, uint32_t byte) { return byte >= lane && byte < lane + size; }

uint32_t sizeMask(uint32_t size) { return size >= 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu; }

bool in(uint32_t a, uint32_t first, uint32_t last) { return a >= first && a <= last; }

// Board identification words, read from the top byte down: three letters and a zero.
constexpr uint32_t identification[4] = {0x56544C00, 0x4D4F4400, 0x454C3200, 0x42524400};  // "VTL" "MOD" "EL2" "BRD"

}  // namespace

bool Model2Board::burst(uint32_t a)
{
    return a < 0x00800000 || in(a, 0x00804000, 0x00883FFF) || in(a, 0x00900000, 0x0097FFFF) ||
           in(a, 0x01000000, 0x0101FFFF) || in(a, 0x01080000, 0x0181BFFF) || in(a, 0x01A00000, 0x01A03FFF) ||
           in(a, 0x01A10000, 0x01A13FFF) || in(a, 0x01D00000, 0x01D03FFF) || in(a, 0x02000000, 0x03FFFFFF) ||
           in(a, 0x06000000, 0x06FFFFFF) || in(a, 0x11000000, 0x1140FFFF) || in(a, 0x11600000, 0x116FFFFF) ||
           in(a, 0x12000000, 0x1281FFFF);
}

uint64_t Model2Board::readPort(uint32_t a, uint32_t size)
{
    const uint32_t lane = a & 3, word = a & ~3u;
    uint32_t value;
    if (word == 0x01A04000 || word == 0x01A14000) {
        value = link.cnRead();
        if (covers(lane, size, 2)) value |= uint32_t(link.fgRead()) << 16;
    } else if (crypt && in(a, 0x01D90000, 0x01D9FFFF)) {
        value = (a & 0xFFFC) == 0x000C && (covers(lane, size, 2) || covers(lane, size, 3)) ? uint32_t(crypt->decrypt()) << 16 : 0;
    } else if (is2B && in(a, 0x009C0000, 0x009C0007)) {
        uint32_t v = 0;
        if (a == 0x009C0000) v = uart.readData();
        else if (a == 0x009C0004) v = uart.readStatus();
        if (diag_.busLog) busLog("R", word, v, sizeMask(size));
        return v | burstBit * burst(a);
    } else if (word == 0x01C80000) {
        value = uint32_t(uart.readStatus()) << 16;
        if (covers(lane, size, 0)) value |= uart.readData();
    } else {
        value = read32(word);
    }
    const uint32_t result = (value >> (8 * lane)) & sizeMask(size);
    if (diag_.busLog) busLog("R", word, result << (8 * lane), sizeMask(size) << (8 * lane));
    return result | (burst(a) ? burstBit : 0);
}

uint64_t Model2Board::writePort(uint32_t a, uint32_t value, uint32_t size)
{
    const uint32_t lane = a & 3, word = a & ~3u;
    const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : sizeMask(size) << (8 * lane);
    const uint32_t wide = size >= 4 ? value : value << (8 * lane);
    if (diag_.busLog) busLog(word == 0x01C80000 ? "UW" : "W", word, wide & mask, mask);
    if (is2B && in(a, 0x009C0000, 0x009C0007)) {
        if (a == 0x009C0000) uart.writeData(uint8_t(value));
        else if (a == 0x009C0004) uart.writeControl(uint8_t(value));
        return 0;
    }
    if (crypt && in(a, 0x01D90000, 0x01D9FFFF)) {
        crypt->write(a & 0xFFFF, wide, mask);
        return 0;
    }
    write32(word, wide, mask);
    return burst(a) ? 1 : 0;
}

uint32_t Model2Board::coproPortWait()
{
    if (sharc) {  // the board's only coprocessor, and coproPort found its output empty
        if (!sharc->failed()) m2_i960_stall(cpu_.get());
        return 0;
    }
    if (auto w = coproRead()) return *w;
    // A stopped coprocessor will never answer: the read gives 0 instead of waiting.
    if (!coproFailed()) m2_i960_stall(cpu_.get());
    return 0;
}

uint32_t Model2Board::read32(uint32_t a)
{
    if (in(a, 0x00800000, 0x00803FFF)) {
        const uint32_t o = a & 0x3FFF;
        return o == 0x2008 ? geoWriteStart : o == 0x3008 ? geoReadStart : 0;
    }
    if (in(a, 0x00804000, 0x00807FFF)) return 0xFFFFFFFF;
    if (in(a, 0x00884000, 0x00887FFF)) return coproPort();
    switch (a) {
    case 0x00980000: return coproControl;
    case 0x00980004: {
        if (tgp) return tgp->output.empty() ? 1 : 0;
        if (sharc) return sharc->output.empty() ? 1 : 0;
        if (tgpx4) return tgpx4->output.empty() ? 1 : 0;
        return 1;
    }
    case 0x0098000C: {
        const uint32_t bit = renderMode ? frameNumber & 1 : (frameNumber >> 1) & 1;
        return (videoControl & 3) | bit << 2;
    }
    case 0x00980014:
        if (is2B || is2C) return coproCount == 0 ? 0xFFFFFFFF : 0;
        break;
    case 0x00980020:
        if (is2B) return 0;
        break;
    case 0x00E80000: return intreq;
    case 0x00E80004: return intena;
    default: break;
    }
    if (in(a, 0x00980030, 0x0098003F)) return identification[(a & 0xC) / 4];
    if (in(a, 0x00F00000, 0x00F0000F)) return timerRead(int(a / 4) & 3);
    if (ioBoard && in(a, 0x01C00000, 0x01C00FFF)) return ioBoard->read32(a & 0xFFF);
    if (in(a, 0x01C00000, 0x01C0001F)) {
        const int i = int(a >> 1) & 15;
        return uint32_t(io.read(i)) | uint32_t(io.read(i + 1)) << 16;
    }
    if (in(a, 0x01A00000, 0x01A03FFF) || in(a, 0x01A10000, 0x01A13FFF)) {
        const uint32_t o = a & 0x3FFC;
        return uint32_t(link.sharedRead(o)) | uint32_t(link.sharedRead(o + 1)) << 8 | uint32_t(link.sharedRead(o + 2)) << 16 |
               uint32_t(link.sharedRead(o + 3)) << 24;
    }
    if (in(a, 0x10000000, 0x101FFFFF))
        return uint32_t(renderTestMode) | uint32_t(renderMode) << 2 | uint32_t(renderUnknown) << 14;
    if (in(a, 0x10400000, 0x105FFFFF)) return 0;
    if (in(a, 0x12000000, 0x123FFFFF)) return textureRAM0.read32(size_t((a >> 2) & 0x7FFFF) * 4);
    if (in(a, 0x12400000, 0x127FFFFF)) return textureRAM1.read32(size_t((a >> 2) & 0x7FFFF) * 4);
    if (in(a, 0x12800000, 0x1281FFFF)) return lumaRAM.bytes[(a >> 2) & 0x7FFF];
    if ((is2B || is2C) && in(a, 0x11400000, 0x1140FFFF)) {
        const uint32_t o = (a - 0x11400000) >> 1;
        return uint32_t(lumaRAM.bytes[o & 0x7FFF]) | uint32_t(lumaRAM.bytes[(o + 1) & 0x7FFF]) << 16;
    }
    unmapped("read", a, 0);
    return 0;
}

void Model2Board::write32(uint32_t a, uint32_t value, uint32_t mask)
{
    if (in(a, 0x00800000, 0x00803FFF)) return geometryPort(a & 0x3FFF, value);
    if (in(a, 0x00804000, 0x00807FFF)) {
        if (geoControl & 0x80000000u) ++geoCount;
        else geoStore(value);
        return;
    }
    if (in(a, 0x00880000, 0x00883FFF)) return coproData((value & 0x800FFFFF) | ((a >> 4) & 0xFF) << 23);
    if (in(a, 0x00884000, 0x00887FFF)) {
        if (coproControl & 0x80000000u) {
            if (tgp) tgp->loadProgram(value, coproCount);
            if (tgpx4) tgpx4->loadProgram(value, coproCount);
            if (sharc) sharc->upload(coproCount, value & 0xFFFF);
            ++coproCount;
        } else {
            coproData(value);
        }
        return;
    }
    if (ioBoard && in(a, 0x01C00000, 0x01C00FFF)) return ioBoard->write32(a & 0xFFF, value, mask);
    if (is2B && in(a, 0x008C0000, 0x008C0FFF)) return sharc->iopWrite((a - 0x008C0000) >> 2, value);
    switch (a) {
    case 0x00980000: return writeCoproControl(value, mask);
    case 0x00980008:
        if ((value & 0x80000000u) && (value ^ geoControl) == 0x80000000u) geoCount = 0;
        geoControl = value;
        return;
    case 0x0098000C: videoControl = (videoControl & ~mask) | (value & mask); return;
    case 0x00980020:
        if (is2B) return;
        break;
    case 0x00E80000:
        intreq &= value & mask;  // bytes outside the write count as zero
        irqUpdate();
        return;
    case 0x00E80004: {
        const uint32_t base = intenaPending ? intenaPending->value : intena;
        intenaPending = PendingEnable{(base & ~mask) | (value & mask), now + int64_t(m2_i960_elapsed(cpu_.get())) + 2};
        m2_i960_end_run(cpu_.get());
        return;
    }
    case 0x01040000:
    case 0x01140000:
        if (mask & 0xFFFF) crtcX = renderX = int32_t(value & 0xFFFF) + 84;
        return;
    case 0x01060000:
    case 0x01160000:
        if (mask & 0xFFFF) crtcY = renderY = int32_t(value & 0xFFFF) + 130;
        return;
    case 0x0181C000:
        zclip = value;
        masterZClip = uint8_t(value);
        return;
    case 0x01A04000:
    case 0x01A14000:
        if (mask & 0xFF) link.cnWrite(uint8_t(value));
        if (mask & 0xFF0000) link.setFG((value >> 16) & 1);
        return;
    case 0x01C00040: return;
    case 0x01C80000:
        if (mask & 0xFF) uart.writeData(uint8_t(value));
        if (mask & 0xFF0000) uart.writeControl(uint8_t(value >> 16));
        return;
    default: break;
    }
    if (in(a, 0x00F00000, 0x00F0000F)) {
        const size_t i = (a / 4) & 3;
        timerValue[i] = (timerValue[i] & ~mask) | (value & mask);
        timerOrigin[i] = timerValue[i];
        timerStart[i] = now;
        timerRunning[i] = true;
        scheduleTimers();
        return;
    }
    if (in(a, 0x01020000, 0x0107FFFF) || in(a, 0x01120000, 0x0117FFFF)) return;
    if (in(a, 0x01A00000, 0x01A03FFF) || in(a, 0x01A10000, 0x01A13FFF)) {
        const uint32_t o = a & 0x3FFC;
        for (uint32_t k = 0; k < 4; ++k)
            if (mask >> (8 * k) & 0xFF) link.sharedWrite(o + k, uint8_t(value >> (8 * k)));
        return;
    }
    if (in(a, 0x01A00000, 0x01A1FFFF)) return;
    if (in(a, 0x01C00000, 0x01C0001F)) {
        const int i = int(a >> 1) & 15;
        if (mask & 0xFF) io.write(i, uint8_t(value));
        if (mask & 0xFF0000) io.write(i + 1, uint8_t(value >> 16));
        return;
    }
    if (in(a, 0x10000000, 0x101FFFFF)) {
        renderTestMode = value & 1;
        renderMode = value & 4;
        renderUnknown = value & 0x4000;
        return;
    }
    auto texture = [&](Model2Memory& m) {
        const size_t w = (((a >> 2) & 0x7FFFF) >> 1) * 4;
        const uint32_t old = m.read32(w);
        m.write32(w, (a & 4) ? (old & 0xFFFF) | (value & 0xFFFF) << 16 : (old & 0xFFFF0000u) | (value & 0xFFFF));
    };
    if (in(a, 0x12000000, 0x123FFFFF)) return texture(textureRAM0);
    if (in(a, 0x12400000, 0x127FFFFF)) return texture(textureRAM1);
    if (in(a, 0x12800000, 0x1281FFFF)) {
        if (mask & 0xFF) lumaRAM.bytes[(a >> 2) & 0x7FFF] = uint8_t(value);
        return;
    }
    if ((is2B || is2C) && in(a, 0x11400000, 0x1140FFFF)) {
        const uint32_t o = (a - 0x11400000) >> 1;
        if (mask & 0xFF) lumaRAM.bytes[o & 0x7FFF] = uint8_t(value);
        if (mask & 0xFF0000) lumaRAM.bytes[(o + 1) & 0x7FFF] = uint8_t(value >> 16);
        return;
    }
    unmapped("write", a, value);
}

void Model2Board::geoStore(uint32_t word)
{
    bufferRAM.write32(geoWriteStart & 0x1FFFC, word);
    geoWriteStart += 4;
}

void Model2Board::geometryPort(uint32_t o, uint32_t value)
{
    const uint32_t tag = (o >> 4) & 0x3F;
    if (o < 0x1000) {
        if (value & 0x80000000u) return geoStore((value & 0x800FFFFF) | tag << 23);
        if ((o & 0xF) != 0) return;
        const uint32_t x = tag == 1 && o > 0x3FF ? ((o >> 10) & 3) << 29 : 0;
        return geoStore((value & 0xFFFFF) | tag << 23 | x);
    }
    if (o == 0x1008) geoWriteStart = value & 0xFFFFF;
    else if (o == 0x3008) geoReadStart = value & 0xFFFFF;
}

void Model2Board::unmapped(const char* kind, uint32_t address, uint32_t value)
{
    if (!diagnostics().log || unknownLogged_ >= 200) return;
    ++unknownLogged_;
    std::printf("SM2: %s %08X (%08X) pc %08X frame %" PRId64 "\n", kind, address, value, m2_i960_pc(cpu_.get()), frameNumber);
}

void Model2Board::busLog(const char* kind, uint32_t address, uint32_t value, uint32_t mask)
{
    const auto range = *diagnostics().busLog;
    if (address + 3 < range.first || address > range.second) return;
    char key[64];
    std::snprintf(key, sizeof key, "%s%08X%08X%08X", kind, address, value, mask);
    if (++busLogged_[key] <= 3)
        std::printf("%s %" PRId64 " %08X %08X %08X\n", kind, frameNumber, address, value, mask);
}

}  // namespace vantile::model2
