#pragma once
// The board's side of the TGPx4 (MB86235) of the 2C board: its 4,096-instruction
// program RAM, the two FIFOs of eight words between it and the i960, and its external
// memory (a window on the buffer RAM and one on the set's data ROM).
#include "systems/model2/board/Model2FIFO.hpp"
#include "systems/model2/board/Model2Memory.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"

#include <memory>
#include <vector>

namespace vantile::model2 {

class Model2TGPx4 {
public:
    explicit Model2TGPx4(const std::vector<uint8_t>& data);
    Model2TGPx4(const Model2TGPx4&) = delete;
    Model2TGPx4& operator=(const Model2TGPx4&) = delete;

    void reset();
    // Word `at` is the low (even) or high (odd) half of instruction at / 2.
    void loadProgram(uint32_t word, uint32_t at);
    std::optional<uint32_t> popOutput() { return output.pop(); }
    // The board's push: false when the word went to the overflow list.
    bool pushInput(uint32_t word)
    {
        waitingForInput = false;
        return input.push(word);
    }
    // Runs the DSP unless held, waiting, or blocked on its output overflow.
    uint32_t run(uint32_t cycles);
    bool runnable() const { return !halted && !waitingForInput && output.extra.empty(); }

    const char* error() const { return m2_tgpx4_error(x_.get()); }
    uint32_t pc() const { return m2_tgpx4_pc(x_.get()); }
    vantile_tgpx4* device() { return x_.get(); }

    uint32_t memoryRead(uint32_t byteAddress) const;
    void memoryWrite(uint32_t byteAddress, uint32_t value);

    Model2Memory* bufferRAM = nullptr;  // set by the board
    std::vector<uint64_t> program = std::vector<uint64_t>(4096);
    std::vector<uint32_t> coproData;
    Model2FIFO<8> input, output;
    bool halted = true;
    bool waitingForInput = false;

private:
    std::unique_ptr<vantile_tgpx4, void (*)(vantile_tgpx4*)> x_;
};

}  // namespace vantile::model2
