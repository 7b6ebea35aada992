// The machine: construction, the memory map, interrupt acknowledge, the resets and the
// saved state. The frame loop is in Scheduler.cpp.
#include "systems/saturn/Saturn.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <cstdlib>
#include <cstring>

namespace vantile::saturn {

namespace {

// Big-endian access: the arrays hold the Saturn's bytes in bus order, so 0x12 0x34 in memory is
// 0x1234. Building values byte by byte keeps this independent of the host's own byte order.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The CD block's three 32-bit data-port addresses.
bool cdLongPort(uint32_t offset) { return offset == 0x18000 || offset == 0x80000 || offset == 0x98000; }

}  // namespace

// A BIOS image longer than biosSize is cut off and a shorter one fills just the start of the ROM.
// The chips are built before powerOn, which calls reset on them, so that call has to stay last.
// The buses and chips are handed this object's address, so it must not move in memory afterwards.
Saturn::Saturn(const std::vector<uint8_t>& biosBytes, std::shared_ptr<const CDImage> disc, bool pal, STVSlot* stv)
    : bios(biosSize), workLow(workSize), workHigh(workSize), backupRAM(backupSize), cartRAM(cartSize, 0xFF),
      sw_(SaturnSwitches::get()), stv_(stv), pal_(pal) {
    std::memcpy(bios.data(), biosBytes.data(), std::min<size_t>(biosBytes.size(), biosSize));
    for (auto& d : cacheData) d.assign(0x1000, 0);
    for (int i = 0; i < 2; ++i) {
        buses[i].cpu = i;
        buses[i].sat = this;
        buses[i].noCache = sw_.noCache;
        buses[i].watchesHigh = watchesHigh();
        sh2[i].bus = &buses[i];
    }
    scu = std::make_unique<SCU>(*this);
    scu->dsp.log = sw_.dspLog;
    smpc = std::make_unique<SMPC>(*this);
    smpc->setRegion(pal ? 12 : 4);
    vdp1 = std::make_unique<VDP1>(this);
    vdp2 = std::make_unique<VDP2>();
    // VDP2 is handed a raw pointer to VDP1, so VDP1 has to exist by now and must not be replaced
    // on its own later.
    vdp2->setSpriteSource(vdp1.get());
    vdp2->setPAL(pal);
    cd = std::make_unique<CDBlock>(*this, std::move(disc));
    sound = std::make_unique<chips::SCSPSound>(*this);
    formatBackupRAM(backupRAM.data());
    powerOn();
}

Saturn::~Saturn() = default;

void Saturn::formatBackupRAM(uint8_t* ram) {
    std::memset(ram, 0, backupSize);
    static const char text[] = "BackUpRam Format";
    // The 16 letters are written four times, filling bytes 0 to 63; the literal's terminating zero
    // is not copied. The rest of the RAM stays zero from the memset.
    for (int i = 0; i < 4; ++i) std::memcpy(ram + 16 * i, text, 16);
}

// The master SH-2's clock is the time base of the whole machine: line starts, chip event times and
// the slave's clock are all compared with it.
int64_t Saturn::masterCycles() const { return sh2[0].now(); }

// ---- Memory map

// ---- The ST-V board's areas (only with a board)

uint16_t Saturn::stvRead16(uint32_t a) {
    if ((a >> 20) == 0x004) return uint16_t(stv_->ioRead8(a) << 8 | stv_->ioRead8(a + 1));
    if (stv_->cartTraced()) return stv_->cartRead16(a);
    // Outside the I/O area and without a trace, the word comes straight from the image; 0x02000010
    // reads the bytes at offsets 0x10 and 0x11.
    return be16(stv_->cartImage() + ((a - 0x02000000) & ~1u));
}

// 16-bit reads of the I/O half of the map (everything but the plain memories).
uint16_t Saturn::ioRead16(uint32_t a, int cpu) {
    if (stvArea(a)) return stvRead16(a);
    switch (a >> 20) {
    case 0x001:
        if (a < 0x00180000) return uint16_t(smpc->read(a) << 8 | smpc->read(a + 1));
        // Backup RAM sits on the odd bytes alone, so the address is halved to index it and the
        // even byte reads as 0xFF. For example 0x00180002 gives index 1, and its byte arrives in
        // the low half of the word.
        return uint16_t(0xFF00 | backupRAM[(a >> 1) & 0x7FFF]);
    case 0x024: case 0x025: case 0x026: case 0x027: return be16(&cartRAM[a & 0x3FFFFE]);
    case 0x04F: return (a & 0xFFFFE) == 0xFFFFE ? 0xFF5C : 0xFFFF;
    case 0x058: return cd->read16(a & 0xFFFFF);
    case 0x05A: return be16(&sound->ram[a & 0x7FFFE]);
    case 0x05B: return sound->registerRead16(a & 0xFFE);
    case 0x05C:
        // Bit 19 picks the frame buffer over VRAM. The 256 KiB mask makes the frame buffer appear
        // twice in its 512 KiB half.
        if (a & 0x80000) return be16(vdp1->frameBuffer() + (a & 0x3FFFE));
        return be16(&vdp1->vram[a & 0x7FFFE]);
    case 0x05D: return vdp1->readRegister(a & 31);
    case 0x05E: return be16(&vdp2->vram[a & 0x7FFFE]);
    case 0x05F: {
        const uint32_t o = a & 0xFFFFF;
        if (o < 0x80000) return be16(&vdp2->cram[a & 0xFFE]);
        if (o < 0xC0000) {
            // With bit 9 of EXTEN clear, reading EXTEN itself latches the screen counters. The
            // horizontal one is the share of the line already passed, scaled to 427 steps: halfway
            // through a line gives 213. An access with the bit set leaves the latched values
            // alone.
            if ((a & 0x1FE) == VDP2::EXTEN && !(vdp2->reg(VDP2::EXTEN) & 0x200)) {
                const int64_t h = (sh2[0].now() - lineStart_) * 427 / cyclesPerLine();
                vdp2->latchCounters(int(h), line_);
            }
            return vdp2->readRegister(a & 0x1FF);
        }
        if (o >= 0xE0000 && o < 0xF0000) {
            // SCU registers are read whole and the wanted half is picked by bit 1 of the address,
            // the upper half being at the lower address.
            const uint32_t v = scu->read32(a & 0xFC);
            return uint16_t((a & 2) ? v : v >> 16);
        }
        return 0;
    }
    default:
        if (a >= 0x02000000 && a < 0x04000000) return 0xFFFF;  // empty cartridge space
        if (a >= 0x04000000 && a < 0x05000000) return 0xFFFF;
        return 0;
    }
}

// Writes of 8, 16 and 32 bits to the SCU all end here, with `value` already shifted into its place
// in the register and `mask` marking the bits really written. Most log lines come before the write
// so that they show the state the write meets.
void Saturn::scuRegisterWrite(uint32_t a, uint32_t value, uint32_t mask) {
    const uint32_t o = a & 0xFC;
    if (sw_.scuLog) std::printf("SCU %02X <- %08X mask %08X frame %lld line %d\n", o, value, mask,
                                (long long)frameCount_, line_);
    // The mask is tested as well as the value, so a write to the other half of the register is not
    // reported as a start.
    if (sw_.dspLog && o == 0x80 && (mask & 0x10000) && (value & 0x10000))
        std::printf("SCU DSP start at pc %02X frame %lld line %d\n", value & 0xFF, (long long)frameCount_, line_);
    if (sw_.dmaLog && o < 0x60)
        std::printf("SCU reg %02X <- %08X mask %08X frame %lld master pc %08X slave pc %08X\n", o, value, mask,
                    (long long)frameCount_, sh2[0].pc, sh2[1].pc);
    if (sw_.dspLog && o >= 0x80 && o <= 0x8C) logDSPPort(o, value, mask);
    scu->write32(o, value, mask);
    // This one comes after write32 because it prints the mask register as the write left it,
    // beside the value that was sent.
    if (sw_.scuLog && o == 0xA0)
        std::printf("SCU ISM <- %08X = %08X at %lld, frame %lld, master pc %08X pr %08X, slave pc %08X\n", value,
                    scu->registers().ism, (long long)sh2[0].now(), (long long)frameCount_, sh2[0].pc, sh2[0].pr,
                    sh2[1].pc);
}

// The DSP's ports while its 137th to 140th programs start, and its data port while a
// program address is set: at most 400 lines.
void Saturn::logDSPPort(uint32_t o, uint32_t value, uint32_t mask) {
    // Returning here also stops the tracking of the program address below, which matters to
    // nothing else once the lines are used up.
    if (dspPortLogged_ >= 400) return;
    const int64_t starts = scu->dsp.starts;
    if (starts >= 136 && starts <= 139) {
        ++dspPortLogged_;
        std::printf("SCU DSP port %02X <- %08X mask %08X master pc %08X pr %08X slave pc %08X\n", o, value, mask,
                    sh2[0].pc, sh2[0].pr, sh2[1].pc);
    }
    // The limit is tested again because the block above may just have used the last line. A single
    // write can match both blocks and then costs two lines.
    if ((o == 0x88 || o == 0x8C) && dspPortAddress_ != 0 && dspPortLogged_ < 400) {
        ++dspPortLogged_;
        std::printf("SCU DSP data port %02X <- %08X mask %08X frame %lld master pc %08X pr %08X\n", o, value, mask,
                    (long long)frameCount_, sh2[0].pc, sh2[0].pr);
    }
    // Updated after the tests, and only when the low byte is really written, so a data write is
    // judged by the address set before it.
    if (o == 0x84 && (mask & 0xFF)) dspPortAddress_ = uint8_t(value);
}

// ---- Write watches

void Saturn::applyWatches() {
    // The buses keep their own copy of watchesHigh(), so changed watch switches reach them through
    // this call and not by themselves.
    for (int i = 0; i < 2; ++i) {
        buses[i].watchesHigh = watchesHigh();
        sh2[i].forgetFetch();
    }
}

// A processor (or the SCU's DMA, as the master) writing work RAM high: the shadow word's
// 32-bit writes and the watched range, before the write.
void Saturn::noteHighWrite(uint32_t a, uint32_t v, int size, int cpu) {
    const SH2& c = sh2[cpu & 1];
    // The mask drops the top address bits, so a write through a mirror of this word is caught too.
    if (sw_.shadowWatch && size == 4 && (a & 0x07FFFFFC) == 0x06000348)
        std::printf("shadow <- %08X by %s pc %08X pr %08X at %lld frame %lld (master pc %08X sr %03X)\n", v,
                    cpu ? "slave" : "master", c.pc, c.pr, (long long)sh2[0].now(), (long long)frameCount_, sh2[0].pc,
                    sh2[0].sr);
    // The offset is aligned down to the access size, as the store will be: a 4-byte write at
    // offset 0x349 is checked and shown as 0x348.
    const uint32_t o = a & 0xFFFFF & ~uint32_t(size - 1);
    if (!sw_.highWatch.holds(o) || frameCount_ < sw_.watchFrom || workWatchCount_ >= 80) return;
    // The old bytes are put together in big-endian order to compare with `v`, which works because
    // the caller has not stored yet. Unchanged writes use up none of the 80 lines, a budget shared
    // with the work RAM low watch.
    if (sw_.watchChanges) {
        uint32_t old = 0;
        for (int i = 0; i < size; ++i) old = old << 8 | workHigh[o + uint32_t(i)];
        if (old == v) return;
    }
    ++workWatchCount_;
    std::printf("WRAM-H %05X <- %0*X (%d) cpu %d pc %08X pr %08X sr %03X frame %lld line %d\n", o, size * 2, v, size * 8,
                cpu, c.pc, c.pr, c.sr, (long long)frameCount_, line_);
}

// Work RAM low and VDP1 VRAM: one line per write into the range, up to `limit` in all.
void Saturn::noteWatchedWrite(const char* area, uint32_t offset, uint32_t v, int size, int cpu, int& count, int limit) {
    // The first letter of `area` chooses the range, so a caller's label is more than text: one
    // that starts with W is checked against lowWatch, and others against vramWatch.
    const auto& range = area[0] == 'W' ? sw_.lowWatch : sw_.vramWatch;
    if (!range.holds(offset) || frameCount_ < sw_.watchFrom || count >= limit) return;
    ++count;
    std::printf("%s %05X <- %0*X (%d) cpu %d master pc %08X slave pc %08X frame %lld line %d\n", area, offset, size * 2,
                v, size * 8, cpu, sh2[0].pc, sh2[1].pc, (long long)frameCount_, line_);
}

// The SMPC's port, IREG0, SF and command writes, before they take effect.
void Saturn::smpcWrite(uint32_t a, uint8_t v) {
    if (sw_.scuLog) [[unlikely]] {
        const uint32_t r = a & 0x7F;
        const SMPC::Registers& s = smpc->registers();
        if (r >= 0x75)
            std::printf("SMPC port reg %02X <- %02X frame %lld master pc %08X\n", r, v, (long long)frameCount_, sh2[0].pc);
        else if (r == 0x01 || r == 0x63)
            std::printf("SMPC %s <- %02X frame %lld line %d (sf %d stage %lld busy %d) master pc %08X\n",
                        r == 0x01 ? "IREG0" : "SF", v, (long long)frameCount_, line_, s.sf ? 1 : 0,
                        (long long)s.intbackStage, s.commandInProgress ? 1 : 0, sh2[0].pc);
        else if (r == 0x1F)
            std::printf("SMPC command %02X at %lld, frame %lld, master pc %08X (ireg %02X %02X %02X)\n", v,
                        (long long)sh2[0].now(), (long long)frameCount_, sh2[0].pc, s.ireg[0], s.ireg[1], s.ireg[2]);
    }
    // Done after the logging, whose sf, busy and ireg values are therefore those from before this
    // write.
    smpc->write(a, v);
}

void Saturn::ioWrite16(uint32_t a, uint16_t v, int cpu) {
    if (stvArea(a)) {
        // Board I/O is byte-wide, so a word becomes two byte writes, high byte first; cartridge
        // writes stay whole and carry their size.
        if ((a >> 20) != 0x004) return stv_->cartWrite(a, v, 2);
        stv_->ioWrite8(a, uint8_t(v >> 8));
        return stv_->ioWrite8(a + 1, uint8_t(v));
    }
    switch (a >> 20) {
    case 0x001:
        if (a < 0x00180000) {
            smpcWrite(a, uint8_t(v >> 8));
            smpcWrite(a + 1, uint8_t(v));
        } else {
            // The low byte falls on the odd address, where the RAM is, and the high byte is
            // dropped. backupUsed is set even when the stored byte does not change.
            backupRAM[(a >> 1) & 0x7FFF] = uint8_t(v);
            backupUsed = true;
        }
        return;
    // A write to these ranges is a strobe and its value is ignored: the lower 8 MiB signals the
    // slave, the upper 8 MiB the master.
    case 0x010: case 0x011: case 0x012: case 0x013: case 0x014: case 0x015: case 0x016: case 0x017:
        return capture(1);
    case 0x018: case 0x019: case 0x01A: case 0x01B: case 0x01C: case 0x01D: case 0x01E: case 0x01F:
        return capture(0);
    case 0x024: case 0x025: case 0x026: case 0x027: return put16(&cartRAM[a & 0x3FFFFE], v);
    case 0x058: return cd->write16(a & 0xFFFFF, v);
    case 0x05A: return sound->ramWrite16(a & 0x7FFFE, v);
    case 0x05B: return sound->registerWrite16(a & 0xFFE, v);
    case 0x05C:
        if (a & 0x80000) return put16(vdp1->frameBuffer() + (a & 0x3FFFE), v);
        if (sw_.vramWatch.on()) [[unlikely]]
            noteWatchedWrite("VDP1 VRAM", a & 0x7FFFE, v, 2, cpu, vramWatchCount_, 60);
        return put16(&vdp1->vram[a & 0x7FFFE], v);
    case 0x05D:
        vdp1->writeRegister(a & 31, v);
        return;
    case 0x05E: return put16(&vdp2->vram[a & 0x7FFFE], v);
    case 0x05F: {
        const uint32_t o = a & 0xFFFFF;
        if (o < 0x80000) return put16(&vdp2->cram[a & 0xFFE], v);
        if (o < 0xC0000) return vdp2->writeRegister(a & 0x1FE, v, 0xFFFF);
        if (o >= 0xE0000 && o < 0xF0000) {
            // A half-width write is moved to its place in the 32-bit register and masked, so the
            // other half keeps out of it.
            if (a & 2) return scuRegisterWrite(a, v, 0x0000FFFF);
            return scuRegisterWrite(a, uint32_t(v) << 16, 0xFFFF0000);
        }
        return;
    }
    default: return;
    }
}

uint8_t Saturn::ioRead8(uint32_t a, int cpu) {
    if (stvArea(a) && (a >> 20) == 0x004) return stv_->ioRead8(a);
    if ((a >> 20) == 0x001) {
        // The byte is read directly, not through ioRead16, which would also read the neighbouring
        // SMPC register.
        if (a < 0x00180000) return smpc->read(a);
        return (a & 1) ? backupRAM[(a >> 1) & 0x7FFF] : 0xFF;
    }
    // The remaining areas are read as the whole word around the address, so a byte read has the
    // same effects on the chip as a word read there. An even address takes the high byte.
    const uint16_t v = ioRead16(a & ~1u, cpu);
    return uint8_t((a & 1) ? v : v >> 8);
}

void Saturn::ioWrite8(uint32_t a, uint8_t v, int cpu) {
    if (stvArea(a)) {
        if ((a >> 20) == 0x004) return stv_->ioWrite8(a, v);
        return stv_->cartWrite(a, v, 1);
    }
    switch (a >> 20) {
    case 0x001:
        if (a < 0x00180000) return smpcWrite(a, v);
        // Backup RAM has no even bytes: a write to one is dropped and does not set backupUsed.
        if (a & 1) {
            backupRAM[(a >> 1) & 0x7FFF] = v;
            backupUsed = true;
        }
        return;
    case 0x024: case 0x025: case 0x026: case 0x027: cartRAM[a & 0x3FFFFF] = v; return;
    case 0x058: cd->read16(a & 0xFFFFE); return;  // a byte write stores nothing; the read's effects happen
    case 0x05A: return sound->ramWrite8(a & 0x7FFFF, v);
    case 0x05B: return sound->registerWrite8(a & 0xFFF, v);
    case 0x05C:
        if (a & 0x80000) {
            vdp1->frameBuffer()[a & 0x3FFFF] = v;
            return;
        }
        if (sw_.vramWatch.on()) [[unlikely]]
            noteWatchedWrite("VDP1 VRAM", a & 0x7FFFF, v, 1, cpu, vramWatchCount_, 60);
        vdp1->vram[a & 0x7FFFF] = v;
        return;
    case 0x05D: return;
    case 0x05E: vdp2->vram[a & 0x7FFFF] = v; return;
    case 0x05F: {
        const uint32_t o = a & 0xFFFFF;
        if (o < 0x80000) {
            vdp2->cram[a & 0xFFF] = v;
            return;
        }
        if (o < 0xC0000) {
            if (a & 1) return vdp2->writeRegister(a & 0x1FE, v, 0x00FF);
            return vdp2->writeRegister(a & 0x1FE, uint16_t(v << 8), 0xFF00);
        }
        if (o >= 0xE0000 && o < 0xF0000) {
            // The lowest address holds the top byte. At offset 1 the shift is 16, so 0xAB is
            // passed as 0x00AB0000 with mask 0x00FF0000.
            const int shift = 24 - 8 * int(a & 3);
            return scuRegisterWrite(a, uint32_t(v) << shift, 0xFFu << shift);
        }
        return;
    }
    default:
        // A byte write anywhere in a strobe range still strobes.
        if (a >= 0x01000000 && a < 0x02000000) ioWrite16(a & ~1u, 0, cpu);
        return;
    }
}

// The tests run from the top of the map down, and the first must stay first, since cache addresses
// also pass the work RAM high test. Masks repeat each memory through its range: the 512 KiB BIOS
// appears twice in the first megabyte.
uint8_t Saturn::read8(uint32_t a, int cpu) {
    if (a >= 0xC0000000) return cacheData[cpu & 1][a & 0xFFF];
    if (a >= 0x06000000) return workHigh[a & 0xFFFFF];
    if (a < 0x00100000) return bios[a & 0x7FFFF];
    // One unsigned comparison checks both ends of the range: an address below 0x00200000 wraps to
    // a huge number, as 0x00180000 becomes 0xFFF80000, and fails.
    if (a - 0x00200000 < 0x00100000) return workLow[a & 0xFFFFF];
    return ioRead8(a, cpu);
}

uint16_t Saturn::read16(uint32_t a, int cpu) {
    a &= ~1u;
    if (a >= 0xC0000000) return be16(&cacheData[cpu & 1][a & 0xFFE]);
    if (a >= 0x06000000) return be16(&workHigh[a & 0xFFFFE]);
    if (a < 0x00100000) return be16(&bios[a & 0x7FFFE]);
    if (a - 0x00200000 < 0x00100000) return be16(&workLow[a & 0xFFFFE]);
    return ioRead16(a, cpu);
}

uint32_t Saturn::read32(uint32_t a, int cpu) {
    a &= ~3u;
    if (a >= 0xC0000000) return be32(&cacheData[cpu & 1][a & 0xFFC]);
    if (a >= 0x06000000) return be32(&workHigh[a & 0xFFFFC]);
    if (a < 0x00100000) return be32(&bios[a & 0x7FFFC]);
    if (a - 0x00200000 < 0x00100000) return be32(&workLow[a & 0xFFFFC]);
    // The CD block's long ports are taken as one transfer; split into two word reads they would
    // reach read16 instead of dataLongRead.
    if ((a >> 20) == 0x058 && cdLongPort(a & 0xFFFFF)) return cd->dataLongRead();
    if ((a >> 16) == 0x05FE) return scu->read32(a & 0xFC);
    // The high half is read in a statement of its own because reads can have side effects and C++
    // does not fix the order of the two operands of `|`.
    const uint32_t hi = ioRead16(a, cpu);
    return hi << 16 | ioRead16(a + 2, cpu);
}

void Saturn::write8(uint32_t a, uint8_t v, int cpu) {
    if (a >= 0xC0000000) {
        cacheData[cpu & 1][a & 0xFFF] = v;
        return;
    }
    if (a >= 0x06000000) {
        if (watchesHigh()) [[unlikely]]
            noteHighWrite(a, v, 1, cpu);
        workHigh[a & 0xFFFFF] = v;
        return;
    }
    if (a - 0x00200000 < 0x00100000) {
        if (sw_.lowWatch.on()) [[unlikely]]
            noteWatchedWrite("WRAM-L", a & 0xFFFFF, v, 1, cpu, workWatchCount_, 80);
        workLow[a & 0xFFFFF] = v;
        return;
    }
    // Writes to the BIOS area are dropped here, so they never reach the I/O decoding.
    if (a < 0x00100000) return;
    ioWrite8(a, v, cpu);
}

void Saturn::write16(uint32_t a, uint16_t v, int cpu) {
    a &= ~1u;
    if (a >= 0xC0000000) return put16(&cacheData[cpu & 1][a & 0xFFE], v);
    if (a >= 0x06000000) {
        if (watchesHigh()) [[unlikely]]
            noteHighWrite(a, v, 2, cpu);
        return put16(&workHigh[a & 0xFFFFE], v);
    }
    if (a - 0x00200000 < 0x00100000) {
        if (sw_.lowWatch.on()) [[unlikely]]
            noteWatchedWrite("WRAM-L", a & 0xFFFFE, v, 2, cpu, workWatchCount_, 80);
        return put16(&workLow[a & 0xFFFFE], v);
    }
    if (a < 0x00100000) return;
    ioWrite16(a, v, cpu);
}

void Saturn::write32(uint32_t a, uint32_t v, int cpu) {
    a &= ~3u;
    if (a >= 0xC0000000) return put32(&cacheData[cpu & 1][a & 0xFFC], v);
    if (a >= 0x06000000) {
        if (watchesHigh()) [[unlikely]]
            noteHighWrite(a, v, 4, cpu);
        return put32(&workHigh[a & 0xFFFFC], v);
    }
    if (a - 0x00200000 < 0x00100000) {
        if (sw_.lowWatch.on()) [[unlikely]]
            noteWatchedWrite("WRAM-L", a & 0xFFFFC, v, 4, cpu, workWatchCount_, 80);
        return put32(&workLow[a & 0xFFFFC], v);
    }
    if (a < 0x00100000) return;
    if ((a >> 20) == 0x058 && cdLongPort(a & 0xFFFFF)) return cd->dataLongWrite(v);
    // Passed on whole, so the SCU sees a single register write and not two masked halves.
    if ((a >> 16) == 0x05FE) return scuRegisterWrite(a, v, 0xFFFFFFFF);
    if (a >= 0x01000000 && a < 0x02000000) return capture(a >= 0x01800000 ? 0 : 1);  // one strobe per write
    // Other chips take a long write as two words, upper half at the lower address first.
    ioWrite16(a, uint16_t(v >> 16), cpu);
    ioWrite16(a + 2, uint16_t(v), cpu);
}

void Saturn::capture(int cpu) {
    // The strobe is counted even when the slave is stopped and its input is left alone.
    ++captures[cpu];
    if (cpu == 1 && !slaveRunning_) return;
    sh2[cpu].captureInput();
}

// ---- Interrupts

void Saturn::setMasterIRQ(int level, bool on) { sh2[0].setIRQ(level, on); }

// Taking an interrupt drops its request line and returns the vector. The slave's vectors are fixed
// here, 67 for level 6 and 65 for others, while the master's comes from the SCU, whose
// currentVector is logged before the acknowledge.
int Saturn::acknowledge(int level, int cpu) {
    if (cpu == 1) {
        sh2[1].setIRQ(level, false);
        return level == 6 ? 67 : 65;
    }
    sh2[0].setIRQ(level, false);
    if (sw_.scuLog)
        std::printf("SCU interrupt level %d vector %02llX taken frame %lld line %d\n", level,
                    (long long)scu->registers().currentVector, (long long)frameCount_, line_);
    return scu->acknowledge();
}

void Saturn::soundInterrupt() {
    scu->soundRequest();
}

// ---- Resets

void Saturn::loadVectors(SH2& cpu) {
    // The BIOS opens with the start address and then the stack pointer. Both processors start from
    // this same pair.
    cpu.pc = be32(&bios[0]);
    cpu.r[15] = be32(&bios[4]);
}

// Work RAM is cleared, but backup RAM and cartridge RAM keep their contents. The slave is reset
// and left stopped; it gets its vectors when slaveReset releases it.
void Saturn::powerOn() {
    std::fill(workLow.begin(), workLow.end(), 0);
    std::fill(workHigh.begin(), workHigh.end(), 0);
    fastClock_ = false;
    scu->reset();
    smpc->reset();
    vdp1->reset();
    vdp2->reset();
    cd->reset();
    sound->reset();
    for (SH2& c : sh2) {
        c.reset();
        c.icount = 0;
        c.totalCycles = 0;
        c.runStart = 0;
        c.forgetFetch();
    }
    loadVectors(sh2[0]);
    slaveRunning_ = false;
    line_ = 0;
    lineStart_ = 0;
    inVBlank_ = false;
}

// Narrower than powerOn: work RAM, the SMPC, the CD block, the sound and the line counters are not
// touched here. The slave stays stopped until slaveReset(false).
void Saturn::systemReset() {
    scu->reset();
    vdp1->reset();
    vdp2->reset();
    sh2[0].reset();
    loadVectors(sh2[0]);
    slaveRunning_ = false;
}

void Saturn::masterNMI() {
    SH2& m = sh2[0];
    if (m.nmiLine) return;
    // Level 16 stands for the NMI. Raising and dropping the line in one go makes it a pulse, with
    // nothing for the caller to release.
    m.setIRQ(16, true);  // takes it at once, or after the delay slot
    m.setIRQ(16, false);
}

void Saturn::slaveReset(bool held) {
    if (held) {
        slaveRunning_ = false;
        return;
    }
    // Releasing a slave that already runs changes nothing, so a repeated release does not restart
    // its program.
    if (slaveRunning_) return;
    SH2& s = sh2[1];
    s.reset();
    // The slave's clock joins the master's present time; otherwise it would start with all the
    // cycles it spent stopped still to catch up. readState relies on the two being close while the
    // slave runs.
    s.totalCycles = sh2[0].now();
    s.icount = 0;
    s.runStart = 0;
    s.forgetFetch();
    loadVectors(s);
    slaveRunning_ = true;
}

int64_t Saturn::nextVisibleEnd() const {
    int64_t lines = visibleLines_ - line_;
    if (line_ >= visibleLines_) lines += linesPerFrame();
    return lineStart_ + int64_t(cyclesPerLine()) * lines;
}

// ---- State

void Saturn::saveState(StateWriter& w, bool memories) const {
    // The order of these writes is the format: readState and memories() must follow it exactly.
    // Without `memories` the record holds just the small state, and the VDPs, CD block and sound
    // are told to leave out their large memories too.
    if (memories) {
        w.raw(workLow.data(), workSize);
        w.raw(workHigh.data(), workSize);
        w.raw(backupRAM.data(), backupSize);
        for (const auto& d : cacheData) w.raw(d.data(), d.size());
        w.raw(cartRAM.data(), cartSize);
    }
    w.boolean(backupUsed);
    w.boolean(fastClock_);
    w.boolean(slaveRunning_);
    w.i64(line_);
    w.i64(visibleLines_);
    w.i64(lineStart_);
    w.boolean(inVBlank_);
    w.i64(frameCount_);
    w.i64(dspCredit_);
    for (const SH2& c : sh2) c.saveState(w);
    for (const SaturnBus& b : buses) b.cache.saveState(w);
    scu->saveState(w);
    smpc->saveState(w);
    vdp1->saveState(w, memories);
    vdp2->saveState(w, memories);
    cd->saveState(w, memories);
    sound->saveState(w, memories);
}

// The large memories in the order of the record.
std::array<std::span<uint8_t>, 6> Saturn::memories() {
    // The list below names the two cache arrays by hand, so a change in their number has to stop
    // the build here.
    static_assert(std::tuple_size_v<decltype(cacheData)> == 2);
    return {std::span(workLow.data(), workSize), std::span(workHigh.data(), workSize),
            std::span(backupRAM.data(), backupSize), std::span(cacheData[0]), std::span(cacheData[1]),
            std::span(cartRAM.data(), cartSize)};
}

// The second step of a load, for after readState has returned true. The state's buffer must still
// be alive, as the bytes are copied from it only now.
void Saturn::takeMemories() { memoriesRead_.take(); }

bool Saturn::readState(StateReader& r, bool memories) {
    // Noted where they lie, copied by takeMemories: a refused state then leaves them as
    // they were, so the core's snapshot need not hold their megabytes. The chips note
    // theirs (video RAM, frame buffers, sound RAM, sector buffers) in the same list.
    memoriesRead_.forget();
    StateMemories* noted = memories ? &memoriesRead_ : nullptr;
    if (memories)
        for (std::span<uint8_t> into : this->memories()) memoriesRead_.note(r, into);
    backupUsed = r.boolean();
    fastClock_ = r.boolean();
    slaveRunning_ = r.boolean();
    // Declarators in one declaration are initialised from left to right, so these reads follow the
    // order of the record.
    const int64_t line = r.i64(), visible = r.i64(), lineStart = r.i64();
    inVBlank_ = r.boolean();
    frameCount_ = r.i64();
    const int64_t credit = r.i64();
    // The line counters must lie inside the frame, and the DSP's credit below one step
    // of the largest divisor, or the next frame would run wild.
    if (line < 0 || line >= linesPerFrame() || visible < 1 || visible > linesPerFrame() || credit < 0 ||
        credit >= 28719600 || frameCount_ < 0)
        r.fail();
    // Stored even when the check above has failed: a refused load leaves the small state partly
    // overwritten, and the caller has to put its snapshot back.
    line_ = int(line);
    visibleLines_ = int(visible);
    dspCredit_ = credit;
    for (SH2& c : sh2) c.loadState(r);
    for (SaturnBus& b : buses) b.cache.loadState(r);
    // Times are in master cycles: the slave and the line start stay near the master, and
    // the master's count far from the end of its range (about 1,300 years of play).
    const int64_t now = sh2[0].totalCycles;
    constexpr int64_t near = int64_t(1820) * linesPAL * 2;
    // A stopped slave may lag by any amount, since slaveReset sets its clock on release; a running
    // one must be near. The upper limit on `now` is tested first, which keeps the sums after it
    // from overflowing.
    if (now < 0 || now > (int64_t(1) << 60) || lineStart > now || lineStart < now - near || sh2[1].totalCycles < 0 ||
        sh2[1].totalCycles > now + near || (slaveRunning_ && sh2[1].totalCycles < now - near))
        r.fail();
    lineStart_ = lineStart;
    // The chain stops at the first part that refuses, and no chip is loaded once the processors'
    // part has failed.
    if (!r.ok() || !scu->loadState(r) || !smpc->loadState(r) || !vdp1->readState(r, noted) ||
        !vdp2->readState(r, noted) || !cd->readState(r, noted) || !sound->readState(r, noted))
        r.fail();
    // Leaving here also keeps a `now` that failed its check out of the arithmetic below.
    if (!r.ok()) {
        memoriesRead_.forget();
        return false;
    }
    // Chip event times must lie near the master's time too.
    auto nearOrNone = [&](int64_t t) { return t == SCU::none || (t >= now - near && t <= now + (int64_t(1) << 40)); };
    const auto& s = scu->registers();
    bool ok = nearOrNone(s.timer1Due) && nearOrNone(s.vdp1EndAt);
    for (const auto& c : s.dma) ok = ok && nearOrNone(c.endAt);
    ok = ok && nearOrNone(smpc->registers().commandDue) && nearOrNone(smpc->registers().continueDue);
    ok = ok && nearOrNone(cd->state().commandDue) && nearOrNone(cd->state().sectorDue);
    for (SH2& c : sh2) c.forgetFetch();
    if (!ok) r.fail();
    // A late refusal must drop the notes as well, or a later takeMemories would copy from a state
    // that was turned down.
    if (!r.ok()) memoriesRead_.forget();
    return r.ok();
}

}  // namespace vantile::saturn
