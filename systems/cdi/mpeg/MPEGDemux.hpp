#pragma once
// The MPEG-1 system-stream demultiplexer both cartridge decoder chips embed. It takes the
// stream one byte at a time together with the stream id its chip wants (0xC0-0xCF audio,
// 0xE0-0xEF video), tracks pack and packet headers and their clock references and time
// stamps, and says through `packetBody` which bytes are payload of that stream.
//
// A chip notes `packetBody` before each call: a byte is payload when it was set then.
// That counts a packet's last byte in and its header's last byte out.

#include <cstdint>

namespace vantile {
class StateWriter;
class StateReader;
}  // namespace vantile

namespace vantile::cdi {

class MPEGDemux {
public:
    enum class State : uint8_t {
        idle,
        magic0,
        magic2,
        magicMatch,
        pack0,
        pack1,
        pack2,
        pack3,
        pack4,
        pack5,
        pes0,
        pes1,
        pes2,
        pes3,
        pes4,
        pes5,
        pes6,
        pes7,
        pes8,
        pesDTS0,
        pesDTS1,
        pesDTS2,
        pesDTS3,
        pesDTS4,
    };
    static constexpr int stateCount = 24;

    void byte(uint8_t value, uint8_t streamID);
    void reset() { *this = MPEGDemux{}; }

    void save(StateWriter& w) const;
    // Refuses time stamps outside 33 bits and a packet body without a length counting
    // down; a state byte past the last state reads as idle. A refused read leaves the
    // demultiplexer as it was.
    bool load(StateReader& r);

    bool packetBody = false;
    int64_t scr = 0;  // 33-bit values at 90 kHz
    int64_t pts = 0;
    int64_t dts = 0;
    // These four describe only the latest byte.
    bool scrUpdated = false;
    bool ptsUpdated = false;
    bool dtsUpdated = false;
    bool programEnd = false;
    State state = State::idle;
    bool lengthDecreasing = false;
    uint16_t length = 0;
    bool dtsPresent = false;
    int64_t scrTemp = 0;
    int64_t ptsTemp = 0;
    int64_t dtsTemp = 0;
};

}  // namespace vantile::cdi
