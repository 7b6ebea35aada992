#pragma once
// The Model 1 sound board used by first-generation Model 2 sets: a 68000 at 10 MHz with
// its program ROM and 64 KiB of RAM, two MultiPCMs on banked sample ROMs, a YM3438 and
// the serial port the i960 sends its sound commands through. The board's line loop calls
// runLine() after every line; the core drains `samples` (44,100 Hz stereo) each frame.

#include "chips/fm/copfm.h"
#include "cpu/m68000/M68000.hpp"
#include "systems/model2/board/Model1PCM.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantile::model2 {

class Model1Sound;

// The 68000's side of the board, complete ahead of the board so the processor can be
// instantiated over it with every access inlined.
struct Model1SoundBus final {
    Model1Sound* board;
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    uint8_t tas(uint32_t address);
    int interruptAcknowledge(int level) { return 24 + level; }
    void resetInstruction() {}
};

class Model1Sound final {
public:
    enum class Next : uint8_t { mode, sync1, sync2, command };

    Model1Sound(std::vector<uint8_t> program, std::vector<uint8_t> pcm1, std::vector<uint8_t> pcm2);
    ~Model1Sound();
    Model1Sound(const Model1Sound&) = delete;
    Model1Sound& operator=(const Model1Sound&) = delete;

    void reset();
    void runLine();  // 410 cycles and a fraction of sound time
    void receive(uint8_t byte);  // a byte from the i960

    std::vector<std::pair<float, float>> samples;
    std::function<void(uint8_t)> reply;  // bytes the 68000 transmits

    int64_t cycles() const { return cycles_; }
    uint8_t status() const { return status_; }
    int pcmBank(int chip) const { return pcmBank_[static_cast<size_t>(chip)]; }
    uint8_t pcmRead(int chip, uint32_t address) const;
    Model1PCM& pcm(int chip) { return *pcm_[static_cast<size_t>(chip)]; }
    m68000::BasicM68000<Model1SoundBus>& cpu() { return *cpu_; }

    // The 68000's bus.
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    uint8_t tas(uint32_t address);

    static constexpr int64_t byteCycles = 3200;

private:
    void serialControl(uint8_t value);
    void transmit(uint8_t value);
    void updateInterrupt();

    std::vector<uint8_t> program_;
    std::array<std::vector<uint8_t>, 2> pcmROM_;
    std::array<int, 2> pcmBank_{};
    std::vector<uint8_t> ram_;  // 64 KiB, kept from boards gone (emukit/SpareBuffers.hpp)
    std::array<std::unique_ptr<Model1PCM>, 2> pcm_;
    // The FM chip's handle is ours: freed with the board.
    std::unique_ptr<copfm_opn2, void (*)(copfm_opn2*)> ym_{nullptr, copfm_opn2_destroy};
    Model1SoundBus bus_{this};
    std::unique_ptr<m68000::BasicM68000<Model1SoundBus>> cpu_;

    int64_t cycles_ = 0;
    int64_t nextPCM_ = 224;
    double nextYM_ = 180.0;
    double nextOut_ = 0.0;
    std::pair<float, float> lastPCM_{}, prevPCM_{}, lastYM_{};
    double sampleFraction_ = 0;
    Next next_ = Next::mode;
    uint8_t command_ = 0;
    uint8_t status_ = 0x05;
    uint8_t rxData_ = 0;
    std::deque<uint8_t> txQueue_;
    int64_t txDone_ = 0;
};

}  // namespace vantile::model2
