/*
 * Routes bus accesses to ROM, chip registers or the DRAM window, and hands stream words to the
 * chips as two bytes, high byte first. A chip asks for data through its transferRequest callback;
 * the matching burst copies words from memory, advances the DMA channel and then starts decoding.
 * Interrupt changes in either chip end in updateInterrupt, which holds the combined level in
 * intreqState. Loading checks the video block before either chip changes.
 */
#include "systems/cdi/DigitalVideoCartridge.hpp"

namespace vantile::cdi {

// The even file sets the length: a shorter odd file is filled up with zeros and a longer one is
// cut. Even 0x12 and odd 0x34 become the bytes 12 34, which read() returns as 0x1234.
std::vector<uint8_t> DigitalVideoCartridge::interleave(const std::vector<uint8_t>& even, const std::vector<uint8_t>& odd) {
    std::vector<uint8_t> out(2 * even.size(), 0);
    for (size_t i = 0; i < even.size(); ++i) {
        out[2 * i] = even[i];
        out[2 * i + 1] = i < odd.size() ? odd[i] : 0;
    }
    return out;
}

DigitalVideoCartridge::DigitalVideoCartridge(std::vector<uint8_t> image) : rom(std::move(image)) {
    rom.resize(romBytes, 0xFF);  // a short image reads as erased; address decoding assumes 128 KiB
    // These callbacks capture this, so the object has to stay at its address. The level a chip
    // passes is ignored, because the line depends on both chips.
    fmv.interrupt = [this](bool) { updateInterrupt(); };
    fma.interrupt = [this](bool) { updateInterrupt(); };
    fmv.transferRequest = [this] { videoBurst(); };
    fma.transferRequest = [this] { audioBurst(); };
    // The video chip's timer tick shows up as a status bit of the audio chip, so the audio chip's
    // enable register decides whether it interrupts.
    fmv.timerTick = [this] { fma.raiseStatus(0x100); };
}

void DigitalVideoCartridge::reset() {
    ramEnabled = false;
    ramEnableCount = 0;
    transferForFMA = false;
    intreqState = false;
    // Sent even if the line was already low, so the listener starts from a known level. Resetting
    // the audio chip then runs updateInterrupt again with its status cleared.
    interrupt(false);
    fmv.reset();
    fma.reset();
}

void DigitalVideoCartridge::updateInterrupt() {
    const bool level = (fma.isr & fma.ier) != 0 || (fmv.isr & fmv.ier) != 0;
    // Forwards changes of level alone; a second cause arriving while the line is high makes no new
    // call.
    if (level != intreqState) {
        intreqState = level;
        interrupt(level);
    }
}

uint8_t DigitalVideoCartridge::interruptAcknowledge() const {
    // The audio chip wins when both have an enabled request pending.
    if (fma.isr & fma.ier) return uint8_t(fma.ivec);
    // The video chip's vector register holds the vector from bit 3 up.
    return uint8_t(fmv.ivec >> 3);
}

std::optional<uint16_t> DigitalVideoCartridge::read(uint32_t address) {
    if ((address & 0xFFFC0000u) == 0xE40000u) {
        // The window spans 256 KiB but the mask keeps 128 KiB, so the ROM appears twice: 0xE40000
        // and 0xE60000 read the same word. Bit 0 is dropped, which keeps a + 1 inside the image.
        const uint32_t a = address & 0x1FFFE;
        return uint16_t(rom[a] << 8 | rom[a + 1]);
    }
    if ((address & 0xFFFC0000u) == 0xE00000u) {
        // Registers are numbered by word offset: 0xE04000 gives w = 0x2000, video register 0, and
        // 0xE03000 gives 0x1800, audio register 0.
        const uint32_t w = (address - 0xE00000u) >> 1;
        if ((w & 0x7F00) == 0x2000) return fmv.readRegister(int(w & 0xFF));
        if ((w & 0x7F00) == 0x1800) return fma.readRegister(int(w & 0xFF));
        return 0;
    }
    if (!ramEnabled) return std::nullopt;
    // Wraps at 256 Ki words, so 0xE80000 is word 0 of the DRAM.
    const size_t word = (address >> 1) & 0x3FFFF;
    return uint16_t(fmv.dram[2 * word] << 8 | fmv.dram[2 * word + 1]);
}

bool DigitalVideoCartridge::write(uint32_t address, uint16_t value, uint16_t mask) {
    if ((address & 0xFFFC0000u) == 0xE40000u) return true;
    if ((address & 0xFFFC0000u) == 0xE00000u) {
        const uint32_t w = (address - 0xE00000u) >> 1;
        // Any write in this window counts, whatever its offset. Counting stops once the window is
        // open, so the count never passes the 64 that readFields accepts.
        if (!ramEnabled && ++ramEnableCount >= 64) ramEnabled = true;
        if ((w & 0x7F00) == 0x0800) {
            // ignored
        } else if ((w & 0x7FFF) == 0x206F) {
            // The data port follows the chip that took the latest DMA burst.
            if (transferForFMA) {
                fma.writeData(uint8_t(value >> 8));
                fma.writeData(uint8_t(value));
                fma.decodePending();
            } else {
                fmv.writeData(uint8_t(value >> 8));
                fmv.writeData(uint8_t(value));
                fmv.decodePending();
            }
        } else if ((w & 0x7F00) == 0x2000) {
            fmv.writeRegister(int(w & 0xFF), value);
        } else if ((w & 0x7F00) == 0x1800) {
            fma.writeRegister(int(w & 0xFF), value);
        }
        return true;
    }
    if (!ramEnabled) return false;
    const size_t word = (address >> 1) & 0x3FFFF;
    const uint16_t old = uint16_t(fmv.dram[2 * word] << 8 | fmv.dram[2 * word + 1]);
    // Set mask bits take the new value, the others keep the old: 0x1234 written with 0xABCD under
    // mask 0xFF00 becomes 0xAB34.
    const uint16_t merged = uint16_t((old & ~mask) | (value & mask));
    fmv.dram[2 * word] = uint8_t(merged >> 8);
    fmv.dram[2 * word + 1] = uint8_t(merged);
    return true;
}

void DigitalVideoCartridge::videoBurst() {
    auto [address, count] = dmaChannel();
    transferForFMA = false;
    for (uint32_t i = 0; i < count; ++i, address += 2) {
        const uint16_t word = readMemory(address);
        fmv.writeData(uint8_t(word >> 8));
        fmv.writeData(uint8_t(word));
    }
    // The channel counts words but is advanced in bytes, so 0x400 words move it by 0x800.
    dmaAdvance(uint32_t(count) * 2);
    fmv.decodePending();
}

void DigitalVideoCartridge::audioBurst() {
    auto [address, count] = dmaChannel();
    transferForFMA = true;
    for (uint32_t i = 0; i < count; ++i, address += 2) {
        const uint16_t word = readMemory(address);
        fma.writeData(uint8_t(word >> 8));
        fma.writeData(uint8_t(word));
    }
    dmaAdvance(uint32_t(count) * 2);
    // Clears the command bit that started this burst. The chip stores cmd before it requests the
    // transfer, so the cleared bit stays cleared.
    fma.cmd &= 0x7FFF;
    fma.decodePending();
}

void DigitalVideoCartridge::save(StateWriter& w, bool video) const {
    w.boolean(ramEnabled);
    w.i64(ramEnableCount);
    w.boolean(transferForFMA);
    w.boolean(intreqState);
    if (video) fmv.save(w);
    fma.save(w);
}

bool DigitalVideoCartridge::readFields(StateReader& r, Fields& f) {
    f.ramEnabled = r.boolean();
    f.ramEnableCount = r.i64();
    f.transferForFMA = r.boolean();
    f.intreqState = r.boolean();
    return r.ok() && f.ramEnableCount >= 0 && f.ramEnableCount <= 64;
}

void DigitalVideoCartridge::take(const Fields& f) {
    ramEnabled = f.ramEnabled;
    ramEnableCount = f.ramEnableCount;
    transferForFMA = f.transferForFMA;
    intreqState = f.intreqState;
}

bool DigitalVideoCartridge::readState(StateReader& r, bool video) {
    // Forgets a position noted by an earlier record, so takeVideo cannot read from it.
    videoRead_.reset();
    Fields fields;
    if (!readFields(r, fields)) return false;
    // The video chip's check finds where the audio chip's block starts, writing nothing;
    // the audio chip loads all or nothing.
    StateReader audio = r;
    if (video && !fmv.check(audio)) return false;
    if (!fma.load(audio)) return false;
    if (video) videoRead_ = r;
    r = audio;  // past both chips
    take(fields);
    return true;
}

bool DigitalVideoCartridge::takeVideo(bool held, bool heldMemories) {
    if (!videoRead_ || held) {
        videoRead_.reset();
        return true;
    }
    // Copied out before the reset destroys it; a position serves one call.
    StateReader from = *videoRead_;
    videoRead_.reset();
    return fmv.load(from, heldMemories);
}

bool DigitalVideoCartridge::load(StateReader& r) {
    Fields fields;
    if (!readFields(r, fields)) return false;
    // The video chip's check finds where the audio chip's block starts, writing nothing.
    StateReader audio = r;
    if (!fmv.check(audio)) return false;
    // The audio chip loads all or nothing, so it goes first, with a snapshot of its own
    // (kilobytes, where the video chip's are megabytes) for a video block still refused.
    loadBackup_.data.clear();
    fma.save(loadBackup_);
    if (!fma.load(audio)) return false;
    // r still stands at the video block, since the check moved the copy alone.
    if (!fmv.load(r)) {
        StateReader back(loadBackup_.data);
        fma.load(back);
        return false;
    }
    r = audio;  // past both chips
    take(fields);
    return true;
}

}  // namespace vantile::cdi
