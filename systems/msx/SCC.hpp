#pragma once
// Konami's SCC wavetable chip inside SCC cartridges: five channels playing 32-sample
// signed waveforms (channel 5 shares table 4) at a 12-bit period and a 4-bit volume.
// Output changes go as steps, at their exact CPU clock, into the machine's BlipBuffer.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::msx {

class SCC {
public:
    // The longest frame the machine runs, in CPU clocks (twice the nominal 59,736).
    static constexpr int64_t maxFrameClocks = 2 * 59736;

    explicit SCC(BlipBuffer& audio);

    void reset();
    // `offset` is the low 8 bits of the address within the 0x9800-0x9FFF window.
    uint8_t read(int offset, int64_t time);
    void write(int offset, uint8_t value, int64_t time);
    void catchUp(int64_t to);
    // Frame end: after the machine has caught the chip up to `length` and closed the buffer.
    void endFrame(int64_t length) { time -= length; }

    void save(StateWriter& w) const;
    // Refuses (reader failed, chip unchanged) values the chip could never hold.
    void load(StateReader& r);

    std::array<std::array<int8_t, 32>, 4> wave{};
    std::array<int64_t, 5> period{};
    std::array<int64_t, 5> volume{};
    uint8_t enable = 0;
    std::array<int64_t, 5> countdown{1, 1, 1, 1, 1};
    std::array<int64_t, 5> position{};
    int64_t time = 0;
    float level = 0;

private:
    float output() const;
    void emit(int64_t at);

    BlipBuffer* audio_;
};

}  // namespace vantile::msx
