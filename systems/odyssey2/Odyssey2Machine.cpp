#include "systems/odyssey2/Odyssey2Machine.hpp"

#include "emukit/Checksums.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace vantile::odyssey2 {

namespace {
constexpr double ntscDotClock = 7159090.0;
constexpr double palDotClock = 7093790.0;
// The 8048 takes 15 crystal clocks per machine cycle; a cycle lasts 20 dots of the
// NTSC picture and 18 of the PAL one.
constexpr int ntscDotsPerCycle = 20;
constexpr int palDotsPerCycle = 18;
constexpr int64_t attoPerSecond = 1'000'000'000'000'000'000;
}  // namespace

Odyssey2Machine::Odyssey2Machine(const std::vector<uint8_t>& biosImage, const std::vector<uint8_t>& cartImage,
                                 const std::vector<uint8_t>& charset, bool pal)
    : pal(pal),
      vdc(pal, charset),
      audio(pal ? palDotClock : ntscDotClock, 48000, 2 * int64_t(vdc.htotal) * vdc.vtotal + 4096, 10.0, 0.5),
      bios(biosImage),
      cart(cartImage),
      dotsPerCycle(pal ? palDotsPerCycle : ntscDotsPerCycle),
      dotsPerFrame(vdc.htotal * vdc.vtotal),
      altClock(std::getenv("O2_ALTCLOCK") != nullptr),
      attoPerCycle(attoPerSecond / (pal ? 394100 : 357955)),
      attoPerDot(attoPerSecond / (pal ? 7093790 : 7159090)) {
    bios.resize(1024, 0xFF);
    rally = cart.size() == 16384;
    fourInOne = cart.size() == 4096 &&
                std::find(fourInOneCRCs.begin(), fourInOneCRCs.end(), Checksums::crc32(cart)) != fourInOneCRCs.end();
    if (cart.empty()) cart = {0xFF};
    cartMask = static_cast<int>(std::bit_floor(cart.size())) - 1;

    processor_ = std::make_unique<Odyssey2Processor>(*this);
    vdc.beam = [this] { return beam(); };
    vdc.irqChanged = [this](bool level) { cpu().irqLine = level; };
    vdc.lum = [this] { return uint8_t((p1 & 0x80) ? 0 : 8); };
    vdc.soundChanged = [this](float value) {
        level = value;
        if (value != levelOut) {
            audio.addDelta(std::max<int64_t>(0, time - frameStart), value - levelOut);
            levelOut = value;
        }
    };
    powerOn();
}

Odyssey2Machine::~Odyssey2Machine() = default;

// Time 0 is line 243, dot 0: a frame runs from the start of line 243 to the next.
void Odyssey2Machine::powerOn() {
    ram.fill(0);
    p1 = p2 = 0xFF;
    rallyBank = 0;
    vdc.reset();
    const int64_t h = vdc.htotal, frame = dotsPerFrame;
    time = cycles = 0;
    frameOrigin = -I8244::height * h;
    nextHblank = I8244::lineEventDot;
    nextVblankIRQ = frame - h + I8244::vblankIRQDot;
    nextLine0 = frame - I8244::height * h;
    nextFrameEnd = frame;
    frameStart = 0;
    level = levelOut = 0;
    cpu().powerOn();
}

std::pair<int, int> Odyssey2Machine::beam() const {
    int64_t p = (time - frameOrigin) % dotsPerFrame;
    if (p < 0) p += dotsPerFrame;
    return {static_cast<int>(p / vdc.htotal), static_cast<int>(p % vdc.htotal)};
}

// Port 1: bits 0-1 cartridge bank, bit 2 set = keyboard and joysticks off, bit 3 set =
// 8244 off, bit 4 set = RAM and bank latch off, bit 6 set = no 8244 reads and no RAM or
// latch writes, bit 7 the picture's luminance.
uint8_t Odyssey2Machine::programRead(int a) {
    a &= 0xFFF;
    if (a < 1024) return bios[a];
    if (fourInOne) return cart[(a & 0xFFF) & (cart.size() - 1)];
    // 0x400-0xBFF is a 2 KB window; 0xC00-0xFFF repeats its upper half.
    const int offset = a < 3072 ? a - 1024 : a - 2048;
    if (rally) {
        const size_t base = (p1 & 1) ? 0x7F800 : size_t(rallyBank) * 2048;
        return cart[(base + offset) & (cart.size() - 1)];
    }
    return cart[(offset + (p1 & 3) * 2048) & cartMask];
}

uint8_t Odyssey2Machine::externalRead(int a) {
    a &= 0xFF;
    uint8_t v = 0xFF;
    if (fourInOne && (p1 & 2)) v = cart[(((p2 & 15) << 8) + a) & (cart.size() - 1)];
    if (!(p1 & 0x10) && a < 128) v &= ram[a];
    if (!(p1 & 0x08) && !(p1 & 0x40)) v &= vdc.read(a);
    return v;
}

void Odyssey2Machine::externalWrite(int a, uint8_t v) {
    a &= 0xFF;
    if (!(p1 & 0x40) && !(p1 & 0x10)) {
        if (a < 128) {
            ram[a] = v;
        } else if (rally) {
            rallyBank = v;
        }
    }
    if (!(p1 & 0x08)) vdc.write(a, v);
}

// The keyboard row selected by port 2 answers with the highest held column. The matrix
// has six rows: selecting row 6 or 7 finds no key, whatever a loaded state holds there.
uint8_t Odyssey2Machine::portRead(int port) {
    if (port != 2 || (p1 & 4) || (p2 & 7) >= 6) return 0xFF;
    const uint8_t row = keyRows[p2 & 7];
    if (row == 0) return 0xFF;
    const int column = 7 - std::countl_zero(row);
    return static_cast<uint8_t>(((7 - column) << 5) | 0x0F);
}

void Odyssey2Machine::portWrite(int port, uint8_t v) {
    if (port == 1) {
        if ((v ^ p1) & 0x80) {
            auto [line, dot] = beam();
            vdc.updatePartial(line, dot);
        }
        p1 = v;
    } else {
        p2 = v;
    }
}

uint8_t Odyssey2Machine::busRead() {
    if ((p1 & 4) || (p2 & 7) > 1) return 0xFF;
    return static_cast<uint8_t>(~joysticks[p2 & 7]);
}

int Odyssey2Machine::testRead(int pin) { return (pin == 1 && (vdc.vblank() || vdc.hblank())) ? 1 : 0; }

void Odyssey2Machine::runFrame() {
    auto& processor = cpu();
    bool ended = false;
    for (;;) {
        const int64_t next = std::min({nextHblank, nextVblankIRQ, nextLine0, nextFrameEnd});
        if (time < next) {
            if (ended) break;
            processor.step();
            continue;
        }
        if (next == nextHblank) {
            vdc.hblankBegins();
            nextHblank += vdc.htotal;
        } else if (next == nextVblankIRQ) {
            vdc.controlStatus |= 0x08;
            if (!vdc.irqLine) {
                vdc.irqLine = true;
                processor.irqLine = true;
            }
            nextVblankIRQ += dotsPerFrame;
        } else if (next == nextLine0) {
            vdc.lastPartialScan = 0;
            vdc.partialScanHpos = 0;
            nextLine0 = next + dotsPerFrame;
        } else {
            vdc.updatePartial(I8244::lastVisibleLine);
            nextFrameEnd += dotsPerFrame;
            frameOrigin += dotsPerFrame;
            ended = true;
        }
    }
    audio.endFrame(time - frameStart);
    frameStart = time;
}

void Odyssey2Machine::save(StateWriter& w) const {
    processor_->cpu.save(w);
    vdc.save(w);
    w.array(std::span<const uint8_t>(ram));
    w.u8(p1);
    w.u8(p2);
    w.u8(rallyBank);
    w.array(std::span<const uint8_t>(keyRows));
    w.array(std::span<const uint8_t>(joysticks));
    for (int64_t t : {time, frameOrigin, nextHblank, nextVblankIRQ, nextLine0, nextFrameEnd, frameStart}) w.i64(t);
    w.f32(level);
    w.f32(levelOut);
    audio.save(w);
}

void Odyssey2Machine::load(StateReader& r) {
    cpu().load(r);
    if (!r.ok()) return;
    vdc.load(r);
    if (!r.ok()) return;
    auto newRAM = r.array<uint8_t>();
    const uint8_t newP1 = r.u8(), newP2 = r.u8(), newBank = r.u8();
    auto rows = r.array<uint8_t>();
    auto sticks = r.array<uint8_t>();
    int64_t t[7];
    for (auto& v : t) v = r.i64();
    const float newLevel = r.f32(), newLevelOut = r.f32();
    if (!r.ok() || newRAM.size() != ram.size() || rows.size() != keyRows.size() || sticks.size() != joysticks.size()) {
        r.fail();
        return;
    }
    // Every schedule time lies within a frame of `time`; one far off would make a frame
    // run for hours or repeat its event, and the sound frame would outgrow its buffer.
    const int64_t frame = dotsPerFrame, now = t[0];
    if (now < 0 || now > (int64_t(1) << 60)) {
        r.fail();
        return;
    }
    for (int i = 1; i < 7; ++i) {
        const int64_t reach = i == 1 ? 2 * frame : frame;  // the frame's origin lies up to 243 lines further back
        if (t[i] < now - reach || t[i] > now + frame) {
            r.fail();
            return;
        }
    }
    if (t[6] > now || !(newLevel >= 0.0f && newLevel <= 0.5f) || !(newLevelOut >= 0.0f && newLevelOut <= 0.5f)) {
        r.fail();
        return;
    }
    audio.load(r);
    if (!r.ok()) return;
    std::copy(newRAM.begin(), newRAM.end(), ram.begin());
    p1 = newP1;
    p2 = newP2;
    rallyBank = newBank;
    std::copy(rows.begin(), rows.end(), keyRows.begin());
    std::copy(sticks.begin(), sticks.end(), joysticks.begin());
    time = t[0];
    frameOrigin = t[1];
    nextHblank = t[2];
    nextVblankIRQ = t[3];
    nextLine0 = t[4];
    nextFrameEnd = t[5];
    frameStart = t[6];
    level = newLevel;
    levelOut = newLevelOut;
    cpu().irqLine = vdc.irqLine;
}

}  // namespace vantile::odyssey2
