#include "systems/gba/GBAAPU.hpp"

#include "systems/gba/GBAMachine.hpp"

#include <algorithm>

namespace vantile::gba {

namespace {
constexpr uint8_t dutyTable[4] = {0x01, 0x81, 0x87, 0x7E};
constexpr int noiseDivisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};
constexpr int64_t frameCycles = 280896;
}  // namespace

GBAAPU::GBAAPU()
    : left(16777216.0, 48000, 400000, 20.0, 0.94), right(16777216.0, 48000, 400000, 20.0, 0.94) {}

void GBAAPU::power(int64_t now) {
    regs.fill(0);
    waveRAM.fill(0);
    ch = {};
    fifo = {};
    time = now;
    frameOrigin = now;
    sequencerNext = now + sequencerPeriod;
    sequencerStep = 0;
    lastLeft = lastRight = 0;
    regs[0x88 - 0x60] = 0x00;
    regs[0x89 - 0x60] = 0x02;  // SOUNDBIAS 0x200
    left.clear();
    right.clear();
}

int64_t GBAAPU::period(int n) const {
    const Channel& c = ch[n];
    switch (n) {
    case 0: case 1: return int64_t(2048 - c.frequency) * 16;
    case 2: return int64_t(2048 - c.frequency) * 8;
    default: {
        uint8_t p = regs[0x7C - 0x60];
        return int64_t(noiseDivisor[p & 7]) << (p >> 4) << 2;
    }
    }
}

int GBAAPU::dacLevel(int n) const {
    const Channel& c = ch[n];
    if (!c.on) return 0;
    return c.output;
}

void GBAAPU::updateMix(int64_t at) {
    int l = 0, r = 0;
    if (regs[0x84 - 0x60] & 0x80) {
        uint8_t vol = regs[0x80 - 0x60], en = regs[0x81 - 0x60];
        uint16_t cnth = static_cast<uint16_t>(regs[0x82 - 0x60] | regs[0x83 - 0x60] << 8);
        static constexpr int ratioShift[4] = {2, 1, 0, 2};
        int shift = ratioShift[cnth & 3];
        int psgL = 0, psgR = 0;
        for (int n = 0; n < 4; ++n) {
            int level = dacLevel(n) * 2 - 15;
            if (!ch[n].on) level = 0;
            if (en & (0x10 << n)) psgL += level;
            if (en & (0x01 << n)) psgR += level;
        }
        l += ((psgL * ((vol >> 4 & 7) + 1)) >> shift);
        r += ((psgR * ((vol & 7) + 1)) >> shift);
        for (int f = 0; f < 2; ++f) {
            int s = fifo[f].sample * ((cnth & (4 << f)) ? 4 : 2);
            if (cnth & (0x200 << (4 * f))) l += s;
            if (cnth & (0x100 << (4 * f))) r += s;
        }
    }
    int64_t clock = std::max<int64_t>(0, at - frameOrigin);
    if (l != lastLeft) left.addDelta(clock, static_cast<float>(l - lastLeft) / 1536.0f);
    if (r != lastRight) right.addDelta(clock, static_cast<float>(r - lastRight) / 1536.0f);
    lastLeft = l;
    lastRight = r;
}

void GBAAPU::stepChannel(int n, int64_t until) {
    Channel& c = ch[n];
    if (!c.on) {
        c.next = until;
        return;
    }
    int64_t p = period(n);
    while (c.next <= until) {
        int before = c.output;
        switch (n) {
        case 0: case 1: {
            int duty = regs[(n == 0 ? 0x62 : 0x68) - 0x60] >> 6;
            c.position = (c.position + 1) & 7;
            c.output = (dutyTable[duty] >> c.position & 1) ? c.volume : 0;
            break;
        }
        case 2: {
            uint8_t sel = regs[0x70 - 0x60];
            int samples = (sel & 0x20) ? 64 : 32;
            c.position = (c.position + 1) % samples;
            int bank = (sel & 0x40) ? 1 : 0;
            int idx = (bank * 32 + c.position) & 63;
            uint8_t b = waveRAM[idx >> 1];
            int s = (idx & 1) ? (b & 15) : (b >> 4);
            uint8_t v = regs[0x73 - 0x60];
            if (v & 0x80)
                s = s * 3 / 4;
            else
                s = (v >> 5 & 3) ? s >> ((v >> 5 & 3) - 1) : 0;
            c.output = s;
            break;
        }
        default: {
            bool narrow = regs[0x7C - 0x60] & 8;
            uint32_t bit = (c.lfsr ^ (c.lfsr >> 1)) & 1;
            c.lfsr = (c.lfsr >> 1) | (bit << 14);
            if (narrow) c.lfsr = (c.lfsr & ~0x40u) | (bit << 6);
            c.output = (c.lfsr & 1) ? 0 : c.volume;
            break;
        }
        }
        if (c.output != before) updateMix(c.next);
        c.next += p;
    }
}

void GBAAPU::run(int64_t until) {
    while (time < until) {
        int64_t t = std::min(until, sequencerNext);
        for (int n = 0; n < 4; ++n) stepChannel(n, t);
        time = t;
        if (time >= sequencerNext) {
            clockSequencer();
            updateMix(time);
            sequencerNext += sequencerPeriod;
        }
    }
}

void GBAAPU::clockSequencer() {
    int s = sequencerStep;
    sequencerStep = (sequencerStep + 1) & 7;
    if ((s & 1) == 0) {
        for (auto& c : ch)
            if (c.lengthEnable && c.length > 0 && --c.length == 0) c.on = false;
    }
    if ((s == 2 || s == 6) && ch[0].sweepEnabled && ch[0].sweepPace) {
        Channel& c = ch[0];
        if (--c.sweepTimer <= 0) {
            c.sweepTimer = c.sweepPace;
            int delta = c.shadow >> c.sweepShift;
            int f = c.sweepDown ? c.shadow - delta : c.shadow + delta;
            if (f > 2047) {
                c.on = false;
            } else if (c.sweepShift) {
                c.shadow = c.frequency = f;
            }
        }
    }
    if (s == 7) {
        for (int n : {0, 1, 3}) {
            Channel& c = ch[n];
            if (!c.envPace) continue;
            if (--c.envTimer <= 0) {
                c.envTimer = c.envPace;
                if (c.envUp && c.volume < 15) ++c.volume;
                if (!c.envUp && c.volume > 0) --c.volume;
            }
        }
    }
}

void GBAAPU::trigger(int n) {
    Channel& c = ch[n];
    static constexpr uint32_t envRegs[4] = {0x63, 0x69, 0, 0x79};
    static constexpr int lengthMax[4] = {64, 64, 256, 64};
    c.on = true;
    if (c.length == 0) c.length = lengthMax[n];
    c.position = 0;
    c.next = time + period(n);
    if (n != 2) {
        uint8_t e = regs[envRegs[n] - 0x60];
        c.volume = e >> 4;
        c.envUp = e & 8;
        c.envPace = e & 7;
        c.envTimer = c.envPace;
        if ((e & 0xF8) == 0) c.on = false;  // DAC off
    } else {
        c.on = regs[0x70 - 0x60] & 0x80;
    }
    if (n == 3) c.lfsr = 0x7FFF;
    if (n == 0) {
        uint8_t s = regs[0];
        c.shadow = c.frequency;
        c.sweepPace = s >> 4 & 7;
        c.sweepDown = s & 8;
        c.sweepShift = s & 7;
        c.sweepTimer = c.sweepPace;
        c.sweepEnabled = c.sweepPace || c.sweepShift;
        // An increase that would overflow at once keeps the channel off.
        if (c.sweepShift && !c.sweepDown && c.shadow + (c.shadow >> c.sweepShift) > 2047) c.on = false;
    }
}

void GBAAPU::writeRegister8(uint32_t offset, uint8_t value) {
    if (offset < 0x60 || offset >= 0xB0) return;
    if (machine) run(machine->cycles);
    bool master = regs[0x84 - 0x60] & 0x80;
    if (!master && offset < 0x84 && offset != 0x82 && offset != 0x83) return;
    if (offset >= 0x90 && offset < 0xA0) {
        // The CPU reaches the bank that is not playing.
        int bank = (regs[0x70 - 0x60] & 0x40) ? 0 : 1;
        waveRAM[bank * 16 + (offset - 0x90)] = value;
        return;
    }
    if (offset >= 0xA0) {
        int n = offset >= 0xA4 ? 1 : 0;
        FIFO& f = fifo[n];
        int shift = 8 * (offset & 3);
        f.word = (f.word & ~(0xFFu << shift)) | uint32_t(value) << shift;
        if ((offset & 3) == 3) writeFIFO(n, f.word);
        return;
    }
    regs[offset - 0x60] = value;
    switch (offset) {
    case 0x62: ch[0].length = 64 - (value & 63); break;
    case 0x68: ch[1].length = 64 - (value & 63); break;
    case 0x72: ch[2].length = 256 - value; break;
    case 0x78: ch[3].length = 64 - (value & 63); break;
    case 0x70: if (!(value & 0x80)) ch[2].on = false; break;
    case 0x64: case 0x6C: case 0x74: {
        int n = offset == 0x64 ? 0 : offset == 0x6C ? 1 : 2;
        ch[n].frequency = (ch[n].frequency & 0x700) | value;
        break;
    }
    case 0x65: case 0x6D: case 0x75: case 0x7D: {
        int n = offset == 0x65 ? 0 : offset == 0x6D ? 1 : offset == 0x75 ? 2 : 3;
        if (n < 3) ch[n].frequency = (ch[n].frequency & 0xFF) | (value & 7) << 8;
        ch[n].lengthEnable = value & 0x40;
        if (value & 0x80) trigger(n);
        break;
    }
    case 0x83:
        if (value & 0x08) fifo[0] = {};
        if (value & 0x80) fifo[1] = {};
        regs[offset - 0x60] = value & 0x77;
        break;
    case 0x84:
        if (!(value & 0x80)) {
            for (uint32_t o = 0x60; o < 0x82; ++o) regs[o - 0x60] = 0;
            ch = {};
        }
        break;
    default: break;
    }
    updateMix(time);
}

uint8_t GBAAPU::readByte(uint32_t offset) const {
    if (offset < 0x60 || offset >= 0xB0) return 0;
    if (offset == 0x84) {
        uint8_t v = regs[0x84 - 0x60] & 0x80;
        for (int n = 0; n < 4; ++n)
            if (ch[n].on) v |= static_cast<uint8_t>(1 << n);
        return v;
    }
    if (offset >= 0x90 && offset < 0xA0) {
        int bank = (regs[0x70 - 0x60] & 0x40) ? 0 : 1;
        return waveRAM[bank * 16 + (offset - 0x90)];
    }
    if (offset >= 0xA0) return 0;
    return regs[offset - 0x60];
}

void GBAAPU::writeFIFO(int channel, uint32_t value) {
    FIFO& f = fifo[channel & 1];
    for (int i = 0; i < 4; ++i) {
        if (f.count >= 32) break;
        f.data[(f.read + f.count) & 31] = static_cast<int8_t>(value >> (8 * i));
        ++f.count;
    }
}

void GBAAPU::timerOverflow(int timer, int64_t at) {
    uint16_t cnth = static_cast<uint16_t>(regs[0x82 - 0x60] | regs[0x83 - 0x60] << 8);
    if (!(regs[0x84 - 0x60] & 0x80)) return;
    for (int f = 0; f < 2; ++f) {
        if (((cnth >> (10 + 4 * f)) & 1) != timer) continue;
        if (!(cnth & (0x300 << (4 * f)))) continue;
        if (at > time) run(at);
        FIFO& q = fifo[f];
        if (q.count > 0) {
            q.sample = q.data[q.read];
            q.read = (q.read + 1) & 31;
            --q.count;
        }
        updateMix(std::max(at, time));
        if (q.count <= 16 && machine) machine->requestFIFO(f);
    }
}

void GBAAPU::save(StateWriter& w) const {
    w.raw(regs.data(), regs.size());
    w.raw(waveRAM.data(), waveRAM.size());
    for (const Channel& c : ch) {
        w.boolean(c.on);
        w.i32(c.volume);
        w.i32(c.envStart);
        w.i32(c.envPace);
        w.i32(c.envTimer);
        w.boolean(c.envUp);
        w.i32(c.length);
        w.boolean(c.lengthEnable);
        w.i32(c.frequency);
        w.i64(c.next);
        w.i32(c.position);
        w.i32(c.output);
        w.i32(c.sweepPace);
        w.i32(c.sweepTimer);
        w.i32(c.sweepShift);
        w.boolean(c.sweepDown);
        w.boolean(c.sweepEnabled);
        w.i32(c.shadow);
        w.u32(c.lfsr);
    }
    for (const FIFO& f : fifo) {
        w.raw(f.data.data(), f.data.size());
        w.i32(f.read);
        w.i32(f.count);
        w.i32(f.sample);
        w.u32(f.word);
    }
    w.i64(time);
    w.i64(frameOrigin);
    w.i64(sequencerNext);
    w.i32(sequencerStep);
    w.i32(lastLeft);
    w.i32(lastRight);
    left.save(w);
    right.save(w);
}

void GBAAPU::load(StateReader& r, int64_t now) {
    r.raw(regs.data(), regs.size());
    r.raw(waveRAM.data(), waveRAM.size());
    auto near = [&](int64_t t) { return t >= now - frameCycles && t <= now + frameCycles; };
    for (Channel& c : ch) {
        c.on = r.boolean();
        c.volume = r.i32() & 15;
        c.envStart = r.i32() & 15;
        c.envPace = r.i32() & 7;
        c.envTimer = r.i32() & 7;
        c.envUp = r.boolean();
        c.length = r.i32() & 0x1FF;
        c.lengthEnable = r.boolean();
        c.frequency = r.i32() & 0x7FF;
        c.next = r.i64();
        c.position = r.i32() & 63;
        c.output = r.i32() & 15;
        c.sweepPace = r.i32() & 7;
        c.sweepTimer = r.i32() & 7;
        c.sweepShift = r.i32() & 7;
        c.sweepDown = r.boolean();
        c.sweepEnabled = r.boolean();
        c.shadow = r.i32() & 0x7FF;
        c.lfsr = r.u32() & 0x7FFF;
        if (!near(c.next)) r.fail();
    }
    for (FIFO& f : fifo) {
        r.raw(f.data.data(), f.data.size());
        f.read = r.i32() & 31;
        f.count = r.i32();
        f.sample = static_cast<int8_t>(r.i32());
        f.word = r.u32();
        if (f.count < 0 || f.count > 32) r.fail();
    }
    time = r.i64();
    frameOrigin = r.i64();
    sequencerNext = r.i64();
    sequencerStep = r.i32() & 7;
    lastLeft = r.i32();
    lastRight = r.i32();
    if (!near(time) || !near(frameOrigin) || !near(sequencerNext) || frameOrigin > time) r.fail();
    if (lastLeft < -4096 || lastLeft > 4096 || lastRight < -4096 || lastRight > 4096) r.fail();
    left.load(r);
    right.load(r);
}

}  // namespace vantile::gba
