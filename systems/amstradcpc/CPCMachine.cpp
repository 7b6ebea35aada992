#include "systems/amstradcpc/CPCMachine.hpp"

#include "cpu/z80/Z80Execute.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::z80 {
template class BasicZ80<cpc::CPCMachine>;
}

namespace vantile::cpc {

namespace {

// RAM bank seen in slots 0-3 for each 6128 RAM configuration.
constexpr int arrangements[8][4] = {{0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
                                    {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3}};

// Developer traces, switched on by environment variables read once.
struct Traces {
    bool ga = false, crtc = false, keys = false, asic = false, pc = false;
    int64_t pcFrame = 0, pcFrom = 0, pcTo = 0;
    Traces() {
        ga = std::getenv("CPC_TRACE_GA") != nullptr;
        crtc = std::getenv("CPC_TRACE_CRTC") != nullptr;
        keys = std::getenv("CPC_TRACE_KEYS") != nullptr;
        asic = std::getenv("CPC_TRACE_ASIC") != nullptr;
        // frame:from:to (or with '-'): instructions of that frame between two T-states.
        if (const char* v = std::getenv("CPC_TRACE_PC")) {
            std::string text(v);
            for (char& c : text)
                if (c == '-') c = ':';
            int64_t n[3];
            int count = 0;
            size_t at = 0;
            while (count < 3 && at <= text.size()) {
                const size_t end = std::min(text.find(':', at), text.size());
                const std::string part = text.substr(at, end - at);
                if (part.empty() || part.size() > 18 || part.find_first_not_of("0123456789") != std::string::npos) break;
                n[count++] = std::strtoll(part.c_str(), nullptr, 10);
                at = end + 1;
            }
            if (count == 3 && at == text.size() + 1) {
                pc = true;
                pcFrame = n[0], pcFrom = n[1], pcTo = n[2];
            }
        }
    }
};

const Traces& traces() {
    static const Traces t;
    return t;
}

const char* yesNo(bool b) { return b ? "true" : "false"; }

std::vector<uint8_t> romImage(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(CPCMachine::bankSize, 0xFF);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), out.size()), out.begin());
    return out;
}

}  // namespace

CPCMachine::CPCMachine(CPCModel model, const std::vector<uint8_t>& os, const std::vector<uint8_t>& basic,
                       const std::vector<uint8_t>& amsdos, const std::vector<std::vector<uint8_t>>& pages)
    : model(model),
      plus(model == CPCModel::gx4000),
      asic(plus ? std::make_unique<ASIC>(crtc) : nullptr),
      gateArray(crtc, asic.get()),
      audio(4000000, 48000, 163840, 4.0, 0.94),
      ay(32, audio),
      osROM(romImage(os)),
      basicROM(romImage(basic)),
      amsdosROM(romImage(amsdos)) {
    crtc.plus = plus;
    // RAM and the cartridge in storage kept from the last machine where there is some
    // (emukit/SpareBuffers.hpp): fresh, every page of them faults in as it is filled.
    ram = SpareBuffers<uint8_t>::shared().take(8 * bankSize);
    ram.resize(8 * bankSize);  // cleared by powerOn below
    cartridgePages = std::max<int>(1, static_cast<int>(pages.size()));
    cartridge = SpareBuffers<uint8_t>::shared().take(static_cast<size_t>(cartridgePages * bankSize));
    cartridge.resize(static_cast<size_t>(cartridgePages * bankSize));
    std::memset(cartridge.data(), 0xFF, cartridge.size());  // one call: the fuzz build instruments a byte loop
    for (size_t k = 0; k < pages.size(); ++k)
        std::copy_n(pages[k].begin(), std::min<size_t>(pages[k].size(), bankSize), cartridge.begin() + static_cast<int64_t>(k) * bankSize);
    processor_ = std::make_unique<CPCProcessor>(*this);
    powerOn(true);  // the Gate Array's pictures are black from its construction
}

CPCMachine::~CPCMachine() {
    SpareBuffers<uint8_t>::shared().give(std::move(ram));
    SpareBuffers<uint8_t>::shared().give(std::move(cartridge));
}

void CPCMachine::powerOn(bool built) {
    std::memset(ram.data(), 0, ram.size());  // one call: the fuzz build instruments a byte loop
    gateArray.reset(built);
    crtc.reset();
    if (asic) asic->reset();
    ay.reset();
    fdc.reset();
    audio.clear();
    ramConfiguration = 0;
    upperROM = 0;
    ppiControl = 0x9B;
    portA = portB = portC = 0;
    frameT = pastT = videoDone = 0;
    quietUntil(0);
    cpu().reset();
    cpu().irqLine = false;
    updatePages();
}

void CPCMachine::updatePages() {
    if (plus) {
        updatePlusPages();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        uint8_t* bank = ram.data() + arrangements[ramConfiguration][i] * bankSize;
        readPages[static_cast<size_t>(i)] = bank;
        writePages[static_cast<size_t>(i)] = bank;
    }
    if (gateArray.lowerROMEnabled) readPages[0] = osROM.data();
    if (gateArray.upperROMEnabled) readPages[3] = upperROM == 7 ? amsdosROM.data() : basicROM.data();
}

void CPCMachine::updatePlusPages() {
    for (int i = 0; i < 4; ++i) {
        readPages[static_cast<size_t>(i)] = ram.data() + i * bankSize;
        writePages[static_cast<size_t>(i)] = ram.data() + i * bankSize;
    }
    const uint8_t r = asic->rmr2;
    registerPage = (r & 0x18) == 0x18;
    if (gateArray.lowerROMEnabled) {
        int slot = (r >> 3) & 3;
        if (slot == 3) slot = 0;
        readPages[static_cast<size_t>(slot)] = cartridge.data() + ((r & 7) % cartridgePages) * bankSize;
    }
    if (gateArray.upperROMEnabled) {
        const int u = upperROM >= 0x80 ? upperROM & 31 : 1;
        readPages[3] = cartridge.data() + (u % cartridgePages) * bankSize;
    }
}

// ------------------------------------------------------------------ video

void CPCMachine::runVideo(int64_t microseconds) {
    // The count stays in a register; nothing the steps call reads it.
    int64_t done = videoDone;
    const uint8_t* memory = ram.data();
    // Runs of plain characters at once, the steps where something changes one by one.
    if (!plus) {
        while (done < microseconds) {
            if (const int64_t plain = std::min<int64_t>(gateArray.plainSteps(), microseconds - done); plain > 0) {
                gateArray.runPlain(memory, static_cast<int>(plain));
                done += plain;
                if (done == microseconds) break;
            }
            gateArray.clock(memory);
            ++done;
        }
    } else {
        while (done < microseconds) {
            if (const int64_t plain = std::min<int64_t>(gateArray.plainSteps(), microseconds - done); plain > 0) {
                gateArray.runPlain(memory, static_cast<int>(plain));
                done += plain;
                if (done == microseconds) break;
            }
            const bool rose = gateArray.clock(memory);
            ++done;
            if (rose) {
                gateArray.hsyncRose = false;
                if (asic->dcsr & 7) runDMA(done * 4);
            }
        }
    }
    videoDone = done;
    quietUntil(done + gateArray.quietSteps());
    updateIRQ();
}

// One DMA line; its AY writes keep the register the program has selected.
void CPCMachine::runDMA(int64_t at) {
    asic->dmaLine(ram.data(), [this, at](int reg, uint8_t value) {
        const int64_t kept = ay.selected;
        ay.selectRegister(static_cast<uint8_t>(reg & 15));
        ay.writeSelected(value, at);
        ay.selected = kept;
    });
}

void CPCMachine::updateIRQ() {
    cpu().irqLine = gateArray.interruptRequest || (plus && (asic->dcsr & 0x70));
}

// ------------------------------------------------------------------ the bus

// Fetches and reads change nothing the video shows, so the video catches up before
// writes, port accesses, register-page reads and at every instruction's end instead:
// the picture and the interrupt line come out the same, with far fewer catch-ups.
uint8_t CPCMachine::fetch(uint16_t address) {
    frameT = (frameT + 3) & ~int64_t(3);
    if (registerPage && (address >> 14) == 1) catchUp(frameT / 4);
    const uint8_t v = memoryRead(address);
    frameT += 4;
    return v;
}

uint8_t CPCMachine::read(uint16_t address) {
    frameT = (frameT + 3) & ~int64_t(3);
    if (registerPage && (address >> 14) == 1) catchUp(frameT / 4);
    const uint8_t v = memoryRead(address);
    frameT += 3;
    return v;
}

void CPCMachine::write(uint16_t address, uint8_t value) {
    frameT = (frameT + 3) & ~int64_t(3);
    catchUp(frameT / 4);
    if (registerPage && (address >> 14) == 1) {
        if ((address & 0x2000) && traces().asic)
            std::printf("asic write %X = %X frame %lld line %d hcc %d pc %X\n", address, value,
                        static_cast<long long>(debugFrames), crtc.vlc + crtc.vcc * 8, crtc.hcc, cpu().pc);
        asic->write(address, value);
        quietUntil(videoDone);
        updateIRQ();
    } else {
        writePages[address >> 14][address & 0x3FFF] = value;
    }
    frameT += 3;
}

// On the 6128 the keyboard, the AY and the disc controller see nothing of the video:
// only the CRTC and the PPI's port B (VSYNC) need it caught up for a read. The video's
// AY writes on the Plus (its DMA) keep every port access there in order with them.
namespace {
bool readSeesVideo(uint16_t port) {
    return (port & 0x4300) == 0x0300 || (port & 0x0B00) == 0x0100;
}
// The PPI's port B and no CRTC or disc controller: VSYNC is all the read sees of the video.
bool readsPortBAlone(uint16_t port) {
    return (port & 0x0B00) == 0x0100 && (port & 0x4300) != 0x0300 && (port & 0x0580) != 0x0100;
}
// Ports the 6128's video ignores: neither the Gate Array, the RAM banking, the CRTC nor
// the ROM select is addressed (the PPI and the disc controller alone).
bool writeSeesVideo(uint16_t port) { return (port & 0xE000) != 0xE000; }
}  // namespace

uint8_t CPCMachine::portRead(uint16_t port) {
    frameT |= 3;
    const int64_t at = (frameT + 2) / 4;
    // VSYNC moves only where the count passes R0: a poll of port B before the next line
    // end reads it as it is.
    const bool vsyncAsItIs =
        readsPortBAlone(port) && crtc.registers[0] >= crtc.hcc && at - videoDone <= crtc.registers[0] - crtc.hcc;
    if ((plus || readSeesVideo(port)) && !vsyncAsItIs) catchUp(at);
    const uint8_t v = readPort(port);
    frameT += 4;
    return v;
}

void CPCMachine::portWrite(uint16_t port, uint8_t value) {
    frameT |= 3;
    if (plus || writeSeesVideo(port)) catchUp((frameT + 2) / 4);
    writePort(port, value);
    updateIRQ();  // a counter reset drops the request at once
    frameT += 4;
}

uint8_t CPCMachine::interruptAcknowledge() {
    frameT += (2 - (frameT & 3) + 4) & 3;
    catchUp((frameT + 3) / 4);
    if (traces().crtc)
        std::printf("int  frame %lld t %lld line %lld vcc %d vlc %d hcc %d pc %X\n", static_cast<long long>(debugFrames),
                    static_cast<long long>(frameT), static_cast<long long>(frameT / 256), crtc.vcc, crtc.vlc, crtc.hcc,
                    cpu().pc);
    uint8_t v = 0xFF;
    if (!plus) {
        gateArray.acknowledge();
    } else {
        const bool raster = gateArray.interruptRequest;
        if (raster) gateArray.acknowledge();
        v = asic->acknowledge(raster);
    }
    quietUntil(videoDone);
    updateIRQ();
    frameT += 6;
    return v;
}

// ------------------------------------------------------------------ ports

uint8_t CPCMachine::readPort(uint16_t port) {
    uint8_t v = 0xFF;
    if ((port & 0x4300) == 0x0300) {
        const uint8_t r = crtc.read();
        if (traces().crtc)
            std::printf("crtc read R%d = %d  frame %lld pc %X\n", crtc.selected, r, static_cast<long long>(debugFrames),
                        cpu().pc);
        v &= r;
    }
    if (!(port & 0x0800)) v &= readPPI((port >> 8) & 3);
    if (!plus && (port & 0x0580) == 0x0100) v &= (port & 1) ? fdc.readData(frameT + pastT) : fdc.status(frameT + pastT);
    return v;
}

void CPCMachine::writePort(uint16_t port, uint8_t value) {
    if ((port & 0xC000) == 0x4000) {
        if (traces().ga && (value & 0xC0) != 0x40)
            std::printf("ga %X frame %lld t %lld pc %X asic %s\n", value, static_cast<long long>(debugFrames),
                        static_cast<long long>(frameT), cpu().pc, yesNo(asic && asic->unlocked));
        gateArray.write(value);
        if ((value & 0xC0) == 0x80) updatePages();
    }
    // The 6128's RAM banking decodes A15 alone, so the Gate Array's own port (the one
    // the firmware uses) reaches it as well.
    if (!plus && !(port & 0x8000) && value >= 0xC0) {
        ramConfiguration = value & 7;
        updatePages();
    }
    if (!(port & 0x4000)) {
        switch ((port >> 8) & 3) {
        case 0:
            crtc.select(value);
            if (asic) asic->lockWrite(value);
            break;
        case 1:
            if (traces().crtc)
                std::printf("crtc R%d=%d  frame %lld t %lld line %lld vcc %d vlc %d hcc %d pc %X\n", crtc.selected, value,
                            static_cast<long long>(debugFrames), static_cast<long long>(frameT),
                            static_cast<long long>(frameT / 256), crtc.vcc, crtc.vlc, crtc.hcc, cpu().pc);
            crtc.write(value);
            break;
        default: break;
        }
    }
    if (!(port & 0x2000)) {
        upperROM = value;
        updatePages();
    }
    if (!(port & 0x0800)) writePPI((port >> 8) & 3, value);
    if (!plus && !(port & 0x0400) && !(port & 0x0080)) {
        if (port & 0x0100) fdc.writeData(value, frameT + pastT);
        else fdc.motorOn = value & 1;
    }
    quietUntil(videoDone);
}

uint8_t CPCMachine::readPPI(int function) {
    switch (function) {
    case 0:
        if (!portAInput()) return portA;
        if ((portC >> 6) == 1) {
            if (ay.selected >= 16) return 0xFF;
            ay.portAInput = keyboard.lines[portC & 15];
            const uint8_t v = ay.readSelected(frameT);
            if (traces().keys)
                std::printf("keys frame %lld line %d register %lld read %X pc %X\n", static_cast<long long>(debugFrames),
                            portC & 15, static_cast<long long>(ay.selected), v, cpu().pc);
            return v;
        }
        return 0xFF;
    case 1:
        if (!plus && !(ppiControl & 0x02)) return portB;
        return static_cast<uint8_t>(0x5E | (crtc.vsync ? 1 : 0));
    case 2: {
        uint8_t v = portC;
        if (!plus) {
            if (ppiControl & 0x08) v |= 0xF0;
            if (ppiControl & 0x01) v |= 0x0F;
        }
        return v;
    }
    default: return 0xFF;
    }
}

void CPCMachine::writePPI(int function, uint8_t value) {
    switch (function) {
    case 0: portA = value; break;
    case 1: portB = value; return;
    case 2: portC = value; break;
    default:
        if (value & 0x80) {
            ppiControl = value;
            if (!plus) portA = portB = portC = 0;
        } else {
            const uint8_t bit = static_cast<uint8_t>(1 << ((value >> 1) & 7));
            portC = (value & 1) ? (portC | bit) : (portC & ~bit);
        }
        break;
    }
    soundChipBus();
}

void CPCMachine::soundChipBus() {
    switch (portC >> 6) {
    case 2:
        if (!portAInput()) ay.writeSelected(portA, frameT);
        break;
    case 3: ay.selectRegister(portAInput() ? 255 : portA); break;
    default: break;
    }
}

// ------------------------------------------------------------------ frames

void CPCMachine::runFrame() {
    gateArray.frameDone = false;
    auto& z = cpu();
    const Traces& tr = traces();
    const bool tracePC = tr.pc && tr.pcFrame == debugFrames;
    const bool always = alwaysCatchUp;
    while (frameT < frameLimit) {
        if (tracePC && frameT >= tr.pcFrom && frameT < tr.pcTo)
            std::printf("pc %X t %lld line %lld iff %s rom %s\n", z.pc, static_cast<long long>(frameT),
                        static_cast<long long>(frameT / 256), yesNo(z.iff1), yesNo(gateArray.lowerROMEnabled));
        z.step();
        if (frameT > quietT_ || always) catchUp(frameT / 4);
        if (z.pc == basicReadyPoint && gateArray.upperROMEnabled && upperROM != 7 && !plus) ++basicReadies;
        if (gateArray.frameDone) break;
    }
    catchUp(frameT / 4);
    const int64_t t = frameT & ~int64_t(3);
    ay.catchUp(t);
    audio.endFrame(t);
    ay.endFrame(t);
    pastT += t;
    frameT -= t;
    videoDone -= t / 4;
    quietUntil(videoDone);
    ++debugFrames;
}

void CPCMachine::runUntil(int64_t t) {
    gateArray.frameDone = false;
    auto& z = cpu();
    const int64_t end = std::min(t, frameLimit);
    while (frameT < end) {
        z.step();
        if (frameT > quietT_ || alwaysCatchUp) catchUp(frameT / 4);
        if (gateArray.frameDone) break;
    }
    catchUp(frameT / 4);
}

// ------------------------------------------------------------------ state

void CPCMachine::save(StateWriter& w) const {
    cpu().saveState(w);
    w.raw(ram.data(), ram.size());
    w.integer(ramConfiguration);
    w.u8(upperROM);
    w.u8(ppiControl);
    w.u8(portA);
    w.u8(portB);
    w.u8(portC);
    w.integer(frameT);
    w.integer(pastT);
    w.integer(videoDone);
    gateArray.save(w);
    crtc.save(w);
    ay.save(w);
    fdc.save(w);
    keyboard.save(w);
    audio.save(w);
    if (asic) asic->save(w);
}

void CPCMachine::load(StateReader& r) {
    cpu().loadState(r);
    r.raw(ram.data(), static_cast<int64_t>(ram.size()));
    ramConfiguration = static_cast<int>(r.integer() & 7);
    upperROM = r.u8();
    ppiControl = r.u8();
    portA = r.u8();
    portB = r.u8();
    portC = r.u8();
    frameT = r.integer();
    pastT = r.integer();
    videoDone = r.integer();
    if (frameT < 0 || frameT >= 159809 || videoDone < 0 || videoDone > frameT / 4 + 64 || pastT < 0) r.fail();
    if (r.ok()) gateArray.load(r);
    if (r.ok()) crtc.load(r);
    if (r.ok()) ay.load(r);
    if (r.ok()) fdc.load(r);
    if (r.ok()) keyboard.load(r);
    if (r.ok()) audio.load(r);
    if (r.ok() && asic) asic->load(r);
    if (r.failed()) frameT = videoDone = 0;
    quietUntil(videoDone);
    updatePages();
    updateIRQ();
}

}  // namespace vantile::cpc
