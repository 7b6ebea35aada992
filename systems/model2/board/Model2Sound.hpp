#pragma once
// The SCSP sound board of the 2A, 2B and 2C boards: the shared SCSP with its own 68000,
// this board's program ROM and sample ROM in the 68000's upper address space, and the
// banking of the sample ROM's upper windows. Its MIDI port is the far end of the
// main board's serial line (`Model2UART`).

#include "chips/scsp/SCSPSound.hpp"
#include "systems/model2/board/Model2UART.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::model2 {

class Model2Sound final : public chips::SCSPHost {
public:
    // 424 lines at the board's frame rate.
    static constexpr double linesPerSecond = 24390.243902439026;

    // The UART outlives this board; its bytes go to the SCSP's MIDI input from now on.
    Model2Sound(std::vector<uint8_t> program, std::vector<uint8_t> samples, Model2UART& uart);
    ~Model2Sound() override;
    Model2Sound(const Model2Sound&) = delete;
    Model2Sound& operator=(const Model2Sound&) = delete;

    // Restarts the 68000 from the program's first 16 bytes (its reset vectors).
    void reset();
    // Once after every board line.
    void runLine(int64_t frame, int64_t line);

    // Off, every pass of the 68000's polling loops is stepped (tests compare the two ways).
    bool skipPolling = true;
    uint64_t pollPassesSkipped = 0;  // only for tests and diagnostics

    chips::SCSPSound& scsp() { return scsp_; }
    int64_t bank4() const { return bank4_; }
    int64_t bank5() const { return bank5_; }

    // SCSPHost
    double soundLinesPerSecond() const override { return linesPerSecond; }
    void soundInterrupt() override {}
    int64_t debugFrame() const override { return frame_; }
    int64_t debugLine() const override { return line_; }
    std::optional<uint16_t> soundBusRead16(uint32_t address) override;
    bool soundBusWrite16(uint32_t address, uint16_t value, uint16_t mask) override;
    bool midiConnected() const override { return true; }
    void midiOut(uint8_t byte) override { uart_.receiveFromSound(byte); }
    bool soundCPUWaits() const override { return true; }

private:
    // The formal address of a polling loop's first instruction (a test or compare of
    // sound RAM or the MIDI status, then a short branch back to it, in the program ROM)
    // at or just before `pc`, with the loop's length in bytes; else ~0.
    uint32_t pollLoopAt(uint32_t pc, uint32_t& length, uint32_t& address, uint32_t& size) const;
    // Runs a polling 68000 ahead of this line's samples while nothing but the 68000
    // can change what it reads, taking whole passes at once.
    void runPolling();
    // At the loop's start: steps two passes; when the second leaves the processor and
    // the chip exactly as the first did, adds the whole passes still ending before
    // `target` at once.
    void skipPoll(uint32_t start, int64_t target);
    struct PollState;
    PollState pollState() const;

    // pollLoopAt's answers for the last two addresses asked, the latest first.
    struct LoopAt {
        uint32_t pc = ~0u, start = ~0u, length = 0, address = 0, bytes = 0;
    };
    std::array<LoopAt, 2> loopAt_;
    std::vector<uint8_t> program_;
    std::vector<uint8_t> samples_;
    Model2UART& uart_;
    int64_t bank4_ = 0x200000, bank5_ = 0x600000;
    int64_t frame_ = 0, line_ = 0;
    uint64_t midiBytesIn_ = 0;
    uint32_t pollAddress_ = 0, pollSize_ = 0;
    // The last loop found to repeat: the processor and chip at its start, and the
    // cycles of a pass from there. Meeting that state again, a later line skips at once.
    std::unique_ptr<PollState> pollMemo_;
    uint32_t pollMemoStart_ = ~0u, pollMemoAddress_ = 0;
    int64_t pollMemoEach_ = 0;
    chips::SCSPSound scsp_;  // last: it is built with this object as its host
};

}  // namespace vantile::model2
