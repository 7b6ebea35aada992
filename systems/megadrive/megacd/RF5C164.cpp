/*
 * Plays and mixes the sample channels. Register writes go to the channel picked by channelBank,
 * except registers 7 and 8, which act on the whole chip; sample() then moves the sounding channels
 * through ram and adds up their output. A position is a 16-bit wave address above 11 fraction
 * bits, so a step of 0x0800 moves one byte per call.
 */
#include "systems/megadrive/megacd/RF5C164.hpp"

#include <algorithm>

namespace vantile::md {

void RF5C164::write(int r, uint8_t v) {
    Channel& c = channels[channelBank];
    switch (r) {
    case 0: c.envelope = v; break;
    case 1: c.pan = v; break;
    case 2: c.step = static_cast<uint16_t>((c.step & 0xFF00) | v); break;
    case 3: c.step = static_cast<uint16_t>((c.step & 0x00FF) | v << 8); break;
    case 4: c.loop = static_cast<uint16_t>((c.loop & 0xFF00) | v); break;
    case 5: c.loop = static_cast<uint16_t>((c.loop & 0x00FF) | v << 8); break;
    case 6:
        // start counts 256-byte pages: 0x12 means wave address 0x1200.
        c.start = v;
        // A sounding channel only takes the new start at its next switch-off.
        if (!c.enabled) c.address = uint32_t(v) << 19;
        break;
    case 7:
        enabled = (v & 0x80) != 0;
        // Bit 6 decides what the low bits select: 0xC3 picks channel 3, while 0x83 opens the 4 KB
        // wave window at 0x3000.
        if (v & 0x40) channelBank = v & 7;
        else waveBank = (v & 0xF) << 12;
        break;
    case 8:
        for (int i = 0; i < 8; ++i) {
            Channel& ch = channels[i];
            // A set bit means off, and switching off rewinds the channel. A 0 for a channel
            // already on leaves its position alone.
            if (v & (1 << i)) {
                ch.enabled = false;
                ch.address = uint32_t(ch.start) << 19;
            } else {
                ch.enabled = true;
            }
        }
        break;
    default: break;
    }
}

std::pair<int32_t, int32_t> RF5C164::sample() {
    if (!enabled) return {0, 0};
    int32_t left = 0, right = 0;
    for (Channel& c : channels) {
        if (!c.enabled) continue;
        uint8_t s = ram[(c.address >> 11) & 0xFFFF];
        // 0xFF marks the end of a sample and is not played. The jump to loop drops the fraction.
        if (s == 0xFF) {
            c.address = uint32_t(c.loop) << 11;
            s = ram[c.loop];
            if (s == 0xFF) continue;  // a loop onto a marker stays silent where it is
        }
        c.address += c.step;
        int32_t m = s & 0x7F;
        // The largest product, 15 * 255 * 127 >> 5, is 15180, so several channels together can
        // pass 16 bits and need the clamp at the end.
        int32_t l = ((c.pan & 0xF) * c.envelope * m) >> 5;
        int32_t r = ((c.pan >> 4) * c.envelope * m) >> 5;
        if (s & 0x80) {
            left += l;
            right += r;
        } else {
            left -= l;
            right -= r;
        }
    }
    return {std::clamp(left, -32768, 32767), std::clamp(right, -32768, 32767)};
}

void RF5C164::resetChannels() {
    channels = {};
    enabled = false;
    channelBank = 0;
    waveBank = 0;
}

void RF5C164::save(StateWriter& w) const {
    w.raw(ram.data(), ram.size());
    for (const Channel& c : channels) {
        w.boolean(c.enabled);
        w.u8(c.envelope);
        w.u8(c.pan);
        w.u8(c.start);
        w.u32(c.address);
        w.integer(c.step);
        w.integer(c.loop);
    }
    w.boolean(enabled);
    w.integer(channelBank);
    w.integer(waveBank);
}

void RF5C164::load(StateReader& r) {
    r.raw(ram.data(), 65536);
    for (Channel& c : channels) {
        c.enabled = r.boolean();
        c.envelope = r.u8();
        c.pan = r.u8();
        c.start = r.u8();
        c.address = r.u32();
        c.step = static_cast<uint16_t>(r.integer());
        c.loop = static_cast<uint16_t>(r.integer());
    }
    enabled = r.boolean();
    // The masks keep the index within the eight channels and the window within 64 KB.
    channelBank = static_cast<int>(r.integer() & 7);
    waveBank = static_cast<int>(r.integer() & 0xF000);
}

}  // namespace vantile::md
