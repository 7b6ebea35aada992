// The machine's side of the CD32 and CDTV hardware: attaching it, its places in the
// memory map, its events, the CD DMA byte and the CD audio added to Paula's output.

#include "systems/amiga/cd/Akiko.hpp"
#include "systems/amiga/cd/CDSwitches.hpp"
#include "systems/amiga/cd/CDTVHardware.hpp"
#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::amiga {

namespace {

// One per device: its due time goes to its own field of the machine.
class MachineCDBus final : public CDBus {
public:
    // The member pointer picks which due time this bus writes, so one class serves both devices.
    MachineCDBus(AmigaMachine& machine, int64_t AmigaMachine::*next) : m(machine), next(next) {}
    int64_t ccks() const override { return m.ccks; }
    int64_t cckHz() const override { return m.cckHz; }
    uint8_t dmaRead8(uint32_t a) const override { return m.dmaRead8(a); }
    void dmaWrite8(uint32_t a, uint8_t v) override { m.dmaWrite8(a, v); }
    void raisePorts() override {
        // Sets the PORTS request bit. The CPU's interrupt level depends on intreq, so it is worked
        // out again straight after.
        m.intreq |= 0x0008;
        m.updateIPL();
    }
    void setNextEvent(int64_t due) override {
        m.*next = due;
        // cdNext is the earlier of the two device times, so one comparison can tell whether either
        // device is due.
        m.cdNext = std::min(m.akikoNext, m.cdtvNext);
        m.dropQuiet();  // the quiet span must stop before the new due time
    }
    uint32_t pc() const override { return m.cpu->debugPC(); }
    int64_t frameCounter() const override { return m.frameCounter; }

private:
    AmigaMachine& m;
    int64_t AmigaMachine::*next;
};

}  // namespace

void AmigaMachine::attachCD32(const std::vector<uint8_t>& extendedROM, std::shared_ptr<const CDImage> disc) {
    extRomSize = static_cast<uint32_t>(extendedROM.size());
    // The 16 extra bytes of 0xFF follow the image, so reads just beyond its end give 0xFF before
    // open bus begins.
    extRom.assign(extRomSize + 16, 0xFF);
    std::copy(extendedROM.begin(), extendedROM.end(), extRom.begin());
    // The bus has to exist first, because the device is constructed with a reference to it.
    akikoBus = std::make_unique<MachineCDBus>(*this, &AmigaMachine::akikoNext);
    akiko = std::make_unique<Akiko>(*akikoBus, std::move(disc));
}

void AmigaMachine::attachCDTV(const std::vector<uint8_t>& extendedROM, std::shared_ptr<const CDImage> disc) {
    cdtvBus = std::make_unique<MachineCDBus>(*this, &AmigaMachine::cdtvNext);
    cdtv = std::make_unique<CDTVHardware>(*cdtvBus, std::move(disc), extendedROM);
    cdtv->reset();
}

void AmigaMachine::cdEvents() {
    // Each device is checked against its own time, since reaching cdNext only says that one of
    // them is due.
    if (akiko && ccks >= akikoNext) akiko->event();
    if (cdtv && ccks >= cdtvNext) cdtv->event();
}

// Power-on starts the colour clock again at 0, so due times of the old clock go.
void AmigaMachine::cdPowerOn() {
    if (akiko) akiko->reset();
    if (cdtv) cdtv->reset();
}

void AmigaMachine::cdBoardsReset() {
    if (akiko) akiko->reset();
    if (cdtv) cdtv->reset();
}

void AmigaMachine::cdMute(bool on) {
    if (akiko) akiko->muted = on;
}

bool AmigaMachine::cdPortsPending() const { return cdtv && cdtv->interruptPending(); }

uint16_t AmigaMachine::cdtvAutoconfigRead(uint32_t address) const {
    // The board answers only while it has neither an address nor a shut-up mark, and reads 0xFFFF
    // after that.
    if (!cdtv || cdtv->base || cdtv->configuredShutUp) return 0xFFFF;
    return CDTVHardware::autoconfigWord(address & 0xFFFF);
}

void AmigaMachine::cdtvShutUp() {
    if (cdtv && !cdtv->base) cdtv->configuredShutUp = true;
}

void AmigaMachine::cdtvConfigure(uint32_t base) {
    if (!cdtv || cdtv->base || cdtv->configuredShutUp) return;
    // A base of 0 is replaced by 0xE90000. Once base is set the check above ignores further
    // attempts, so the board cannot be moved by a second write.
    cdtv->base = base ? base : 0xE90000;
}

// ---------------------------------------------------------------------------
// Memory map (addresses already reduced to 24 bits)

// The CDTV trace shows the firmware's walk of the expansion window; value -1 is a read.
void AmigaMachine::traceAutoconfig(uint32_t a, int value) const {
    if (!CDSwitches::get().cdtvTrace) return;
    if (value < 0)
        std::printf("autoconfig read %06X  pc %06X\n", a, cpu->debugPC());
    else
        std::printf("autoconfig write %06X <- %02X  pc %06X\n", a, value, cpu->debugPC());
}

uint16_t AmigaMachine::cdRead16(uint32_t a) {
    // Makes the address even, so that a is the high byte and a | 1 the low byte in all the cases
    // below.
    a &= 0xFFFFFE;
    if (akiko && (a & 0xFFFFC0) == 0xB80000) return akiko->read16(a);
    if (cdtv) {
        // Must come before the memory card test, because this 32 KiB window also lies below
        // 0xE80000.
        if ((a & 0xFF8000) == 0xDC8000) return uint16_t(cdtv->sramByte(a) << 8 | cdtv->sramByte(a | 1));
        if (a < 0xE80000) return uint16_t(cdtv->memcardByte(a) << 8 | cdtv->memcardByte(a | 1));
        if (a >= 0xF00000) return uint16_t(cdtv->extendedByte(a) << 8 | cdtv->extendedByte(a | 1));
        // The board fills 64 KiB from its base. With the base at 0xE90000, address 0xE90010
        // reaches register offset 0x10.
        if (cdtv->base && a >= *cdtv->base && a < *cdtv->base + 0x10000) {
            uint32_t o = a - *cdtv->base;
            // Read in a statement of its own because C++ does not fix the order in which the
            // operands of | are evaluated, and reading a device register can change its state. The
            // high byte must go first.
            uint8_t hi = cdtv->read8(o);
            return uint16_t(hi << 8 | cdtv->read8(o | 1));
        }
        traceAutoconfig(a, -1);
        return autoconfigRead(a);
    }
    // From here on there is no CDTV, and the range below 0xE80000 holds the CD32's extended ROM.
    if (a < 0xE80000) {
        uint32_t o = a - 0xE00000;
        // Both bytes must lie inside the vector. A 512 KiB image covers the whole window, while a
        // shorter one leaves open bus after its padding.
        if (o + 1 < extRom.size()) return uint16_t(extRom[o] << 8 | extRom[o + 1]);
        return switches().openBus16;
    }
    if (a < 0xF00000) return autoconfigRead(a);
    return switches().openBus16;
}

uint8_t AmigaMachine::cdRead8(uint32_t a) {
    if (akiko && (a & 0xFFFFC0) == 0xB80000) return akiko->read8(a);
    if (cdtv) {
        if ((a & 0xFF8000) == 0xDC8000) return cdtv->sramByte(a);
        if (a < 0xE80000) return cdtv->memcardByte(a);
        if (a >= 0xF00000) return cdtv->extendedByte(a);
        if (cdtv->base && a >= *cdtv->base && a < *cdtv->base + 0x10000) return cdtv->read8(a - *cdtv->base);
        traceAutoconfig(a, -1);
    } else if (a < 0xE80000) {
        uint32_t o = a - 0xE00000;
        return o < extRom.size() ? extRom[o] : switches().openBus8;
    } else if (a >= 0xF00000) {
        return switches().openBus8;
    }
    // Autoconfig is read as a whole word and the wanted half picked out: from 0x1234 an even
    // address gets 0x12 and an odd one 0x34.
    uint16_t v = autoconfigRead(a & ~1u);
    return static_cast<uint8_t>((a & 1) ? v : v >> 8);
}

void AmigaMachine::cdWrite16(uint32_t a, uint16_t value) {
    a &= 0xFFFFFE;
    if (akiko && (a & 0xFFFFC0) == 0xB80000) {
        akiko->write16(a, value);
        return;
    }
    if (cdtv) {
        if ((a & 0xFF8000) == 0xDC8000) {
            // Words are stored big-endian, with the high byte at the even address.
            cdtv->setSramByte(a, uint8_t(value >> 8));
            cdtv->setSramByte(a | 1, uint8_t(value));
            return;
        }
        if (a < 0xE80000) {
            cdtv->setMemcardByte(a, uint8_t(value >> 8));
            cdtv->setMemcardByte(a | 1, uint8_t(value));
            return;
        }
        if (a >= 0xF00000) return;
        if (cdtv->base && a >= *cdtv->base && a < *cdtv->base + 0x10000) {
            uint32_t o = a - *cdtv->base;
            // Goes through the byte-wide registers as two writes, high byte first, matching the
            // order in cdRead16().
            cdtv->write8(o, uint8_t(value >> 8));
            cdtv->write8(o | 1, uint8_t(value));
            return;
        }
        traceAutoconfig(a, value >> 8);
    } else if (a < 0xE80000 || a >= 0xF00000) {
        return;  // the CD32's extended ROM
    }
    // Autoconfig takes only the upper half of the bus, so a word write of 0xE900 passes on 0xE9.
    autoconfigWrite(a, static_cast<uint8_t>(value >> 8));
}

void AmigaMachine::cdWrite8(uint32_t a, uint8_t value) {
    if (akiko && (a & 0xFFFFC0) == 0xB80000) {
        akiko->write8(a, value);
        return;
    }
    if (cdtv) {
        if ((a & 0xFF8000) == 0xDC8000) {
            cdtv->setSramByte(a, value);
            return;
        }
        if (a < 0xE80000) {
            cdtv->setMemcardByte(a, value);
            return;
        }
        // Writes to the CDTV's extended ROM are dropped here, before they can reach the autoconfig
        // path.
        if (a >= 0xF00000) return;
        if (cdtv->base && a >= *cdtv->base && a < *cdtv->base + 0x10000) {
            cdtv->write8(a - *cdtv->base, value);
            return;
        }
        traceAutoconfig(a, value);
    } else if (a < 0xE80000 || a >= 0xF00000) {
        return;
    }
    autoconfigWrite(a, value);
}

// The caller must know that akiko exists and that the address is in its window, as neither is
// checked. The index is a longword number: 0xB80010 gives register 4.
uint32_t AmigaMachine::akikoRead32(uint32_t a) { return akiko->read((a >> 2) & 15); }
// The full mask marks all four bytes as written.
void AmigaMachine::akikoWrite32(uint32_t a, uint32_t value) { akiko->write((a >> 2) & 15, value, 0xFFFFFFFF); }

// ---------------------------------------------------------------------------
// CD DMA and CD audio

void AmigaMachine::dmaWrite8(uint32_t address, uint8_t value) {
    uint32_t a = address & 0xFFFFFF;
    // A watch address of 0 turns the trace off. Otherwise 16 bytes starting at that address are
    // watched.
    if (uint32_t w = switches().watch; w && a >= w && a < w + 16) [[unlikely]]
        std::printf("WATCH akiko dma write8 %06X <- %02X at pc %06X f%lld\n", a, value, cpu->debugPC(),
                    static_cast<long long>(frameCounter));
    // Chip memory is tried first, then fast memory. A write that hits neither is discarded, and
    // the matching read returns 0.
    if (a < chipSize) chip[a & chipMask] = value;
    else if (inFast(a)) fast[a - fastBase] = value;
}

uint8_t AmigaMachine::dmaRead8(uint32_t address) const {
    uint32_t a = address & 0xFFFFFF;
    if (a < chipSize) return chip[a & chipMask];
    if (inFast(a)) return fast[a - fastBase];
    return 0;
}

// Adds to the sums passed in and never replaces them. When it returns false both are untouched.
bool AmigaMachine::cdAudioSample(double& left, double& right) {
    std::optional<std::pair<int, int>> s;
    if (akiko) s = akiko->audioSample(48000);
    // The CDTV drive is asked only if Akiko gave no sample, and its audio player is null when
    // there is no disc.
    if (!s && cdtv && cdtv->drive->audio) s = cdtv->drive->audio->sample(48000);
    if (!s) return false;
    // CD samples are mixed in at 0.6 of their size, so 10000 adds 6000.
    left += 0.6 * s->first;
    right += 0.6 * s->second;
    return true;
}

}  // namespace vantile::amiga
