/*
 * Parses an MPEG-1 system stream as a state machine that takes one byte per call, with a packet
 * length countdown running beside the state. Header fields collect in the Temp members and reach
 * scr, pts and dts once whole, so a header abandoned halfway leaves the published values alone.
 * save and load carry the machine's entire position, mid-header included, and must list the same
 * fields in the same order.
 */
#include "systems/cdi/mpeg/MPEGDemux.hpp"

#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

namespace {

constexpr int64_t timeMask = (int64_t(1) << 33) - 1;

// Replaces `count` bits of a time stamp from bit `at` on.
void setBits(int64_t& value, int at, int count, uint32_t bits) {
    // Bits of the argument beyond the count are masked off, and the rest of the value is kept. The
    // stamp bytes 21 00 05 BF 21 give 2 << 15, 191 << 7 and 16, which is 90000, one second at 90
    // kHz.
    const int64_t mask = ((int64_t(1) << count) - 1) << at;
    value = (value & ~mask) | ((int64_t(bits) << at) & mask);
}

}  // namespace

void MPEGDemux::byte(uint8_t b, uint8_t streamID) {
    scrUpdated = ptsUpdated = dtsUpdated = programEnd = false;
    // Counts before the switch, so the byte that completes the length in pes1 is not counted
    // itself. With length 3 and bytes 0F AA BB, 0F leaves 2 and opens the body, AA leaves 1, and
    // BB reaches 0 and closes it.
    if (lengthDecreasing) {
        --length;
        if (length == 0) {
            lengthDecreasing = false;
            packetBody = false;
        }
    }
    // The payload starts only while the packet still has bytes to come: a packet that
    // ends with its header has none, and must not swallow the stream after it (nor the
    // next start code's first byte).
    const auto startBody = [this](State next) {
        packetBody = lengthDecreasing;
        state = lengthDecreasing ? next : State::idle;
    };

    switch (state) {
    case State::idle:
        // Payload is not searched for start codes; the countdown has to end the body first.
        if (b == 0 && !packetBody) state = State::magic0;
        break;
    case State::magic0:
        state = b == 0 ? State::magic2 : State::idle;
        break;
    case State::magic2:
        // Further zeros stay in this state, so 00 00 00 01 still matches.
        if (b == 1) state = State::magicMatch;
        else if (b != 0) state = State::idle;
        break;
    case State::magicMatch:
        if (b == 0xBA) {
            state = State::pack0;
        } else if ((b & 0xF0) == 0xC0 || (b & 0xF0) == 0xE0) {
            // A packet of another stream is not skipped by its length: the start code search
            // simply runs on through it.
            state = b == streamID ? State::pes0 : State::idle;
        } else {
            if (b == 0xB9) programEnd = true;
            state = State::idle;
        }
        break;
    case State::pack0:
        setBits(scrTemp, 30, 3, (b >> 1) & 7);
        state = State::pack1;
        break;
    case State::pack1:
        setBits(scrTemp, 22, 8, b);
        state = State::pack2;
        break;
    case State::pack2:
        setBits(scrTemp, 15, 7, b >> 1);
        state = State::pack3;
        break;
    case State::pack3:
        setBits(scrTemp, 7, 8, b);
        state = State::pack4;
        break;
    case State::pack4:
        setBits(scrTemp, 0, 7, b >> 1);
        state = State::pack5;
        break;
    case State::pack5:
        // This is the byte after the five that hold the clock reference. Its value is ignored, and
        // what remains of the pack header passes through idle.
        scr = scrTemp;
        scrUpdated = true;
        state = State::idle;
        break;
    case State::pes0:
        length = uint16_t((length & 0x00FF) | (b << 8));
        state = State::pes1;
        break;
    case State::pes1:
        length = uint16_t((length & 0xFF00) | b);
        // An empty packet has nothing to count down, nor any header to read.
        lengthDecreasing = length != 0;
        state = lengthDecreasing ? State::pes2 : State::idle;
        break;
    case State::pes2:
        // 0x2x announces a PTS alone, 0x3x a PTS and then a DTS. 0xFF is stuffing and stays here,
        // 0x40-0x7F starts a two-byte buffer size field, and 0x0F means no stamps.
        if ((b & 0xF1) == 0x31 || (b & 0xF1) == 0x21) {
            setBits(ptsTemp, 30, 3, (b >> 1) & 7);
            dtsPresent = (b & 0xF1) == 0x31;
            state = State::pes4;
        } else if (b == 0x0F) {
            startBody(State::idle);
        } else if ((b & 0xC0) == 0x40) {
            state = State::pes3;
        } else if (b != 0xFF) {
            state = State::idle;
        }
        break;
    case State::pes3:
        state = State::pes2;
        break;
    case State::pes4:
        setBits(ptsTemp, 22, 8, b);
        state = State::pes5;
        break;
    case State::pes5:
        if (!(b & 1)) {
            // A clear marker bit abandons the header: packetBody stays false, so the packet's
            // remaining bytes are not reported as payload.
            state = State::idle;
        } else {
            setBits(ptsTemp, 15, 7, b >> 1);
            state = State::pes6;
        }
        break;
    case State::pes6:
        setBits(ptsTemp, 7, 8, b);
        state = State::pes7;
        break;
    case State::pes7:
        if (!(b & 1)) {
            state = State::idle;
        } else {
            setBits(ptsTemp, 0, 7, b >> 1);
            if (dtsPresent) {
                state = State::pesDTS0;
            } else {
                startBody(State::pes8);
            }
        }
        break;
    case State::pes8:
        // Runs on the first payload byte, so the update flags rise with the data the stamps belong
        // to. Without a DTS, decoding time equals presentation time.
        pts = ptsTemp;
        ptsUpdated = true;
        dts = dtsPresent ? dtsTemp : ptsTemp;
        dtsUpdated = true;
        state = State::idle;
        break;
    case State::pesDTS0:
        if ((b & 0xF1) != 0x11) {
            state = State::idle;
        } else {
            setBits(dtsTemp, 30, 3, (b >> 1) & 7);
            state = State::pesDTS1;
        }
        break;
    case State::pesDTS1:
        setBits(dtsTemp, 22, 8, b);
        state = State::pesDTS2;
        break;
    case State::pesDTS2:
        if (!(b & 1)) {
            state = State::idle;
        } else {
            setBits(dtsTemp, 15, 7, b >> 1);
            state = State::pesDTS3;
        }
        break;
    case State::pesDTS3:
        setBits(dtsTemp, 7, 8, b);
        state = State::pesDTS4;
        break;
    case State::pesDTS4:
        if (!(b & 1)) {
            state = State::idle;
        } else {
            setBits(dtsTemp, 0, 7, b >> 1);
            startBody(State::pes8);
        }
        break;
    }
}

void MPEGDemux::save(StateWriter& w) const {
    w.boolean(packetBody);
    w.i64(scr);
    w.i64(pts);
    w.i64(dts);
    w.boolean(scrUpdated);
    w.boolean(ptsUpdated);
    w.boolean(dtsUpdated);
    w.boolean(programEnd);
    w.u8(uint8_t(state));
    w.boolean(lengthDecreasing);
    w.u16(length);
    w.boolean(dtsPresent);
    w.i64(scrTemp);
    w.i64(ptsTemp);
    w.i64(dtsTemp);
}

bool MPEGDemux::load(StateReader& r) {
    MPEGDemux d;
    d.packetBody = r.boolean();
    d.scr = r.i64();
    d.pts = r.i64();
    d.dts = r.i64();
    d.scrUpdated = r.boolean();
    d.ptsUpdated = r.boolean();
    d.dtsUpdated = r.boolean();
    d.programEnd = r.boolean();
    const uint8_t s = r.u8();
    d.state = s < stateCount ? State(s) : State::idle;
    d.lengthDecreasing = r.boolean();
    d.length = r.u16();
    d.dtsPresent = r.boolean();
    d.scrTemp = r.i64();
    d.ptsTemp = r.i64();
    d.dtsTemp = r.i64();
    if (!r.ok()) return false;
    // setBits leaves bits above 32 untouched, so a stray one loaded into a Temp field would
    // survive into later stamps.
    for (int64_t t : {d.scr, d.pts, d.dts, d.scrTemp, d.ptsTemp, d.dtsTemp})
        if (t < 0 || t > timeMask) return false;
    // The body flag is cleared by the countdown; without one, idle would keep passing over start
    // codes.
    if (d.packetBody && !d.lengthDecreasing) return false;
    *this = d;
    return true;
}

}  // namespace vantile::cdi
