#pragma once
// The 2B board's side of its SHARC (ADSP-21062) geometry DSP: the two queues of 16
// words between the i960 and the DSP, with their overflow lists, the DSP's external
// bus (queues, the buffer RAM window, the data ROM) and the two flag inputs that tell
// the DSP program whether input waits (FLAG0) and whether the output is full (FLAG1).
#include "systems/model2/board/Model2FIFO.hpp"
#include "systems/model2/board/Model2Memory.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace vantile::model2 {

class Model2SHARC {
public:
    explicit Model2SHARC(const std::vector<uint8_t>& data);
    Model2SHARC(const Model2SHARC&) = delete;
    Model2SHARC& operator=(const Model2SHARC&) = delete;

    void reset();
    // A word from the i960; one that has to wait ends the i960's slice.
    void pushInput(uint32_t word)
    {
        if (!input.push(word) && mainCPU) m2_i960_end_run(mainCPU);
    }
    std::optional<uint32_t> popOutput() { return output.pop(); }
    // The flag inputs are looked at only while the DSP runs, so the i960's queue
    // changes reach them when the next run starts.
    uint32_t run(uint32_t cycles)
    {
        if (halted || cycles < 1) return 0;
        // A flag refused here leaves the DSP failed, and then the run returns 0.
        setFlag(0, input.empty());
        setFlag(1, output.live() >= 16);
        const uint32_t used = m2_sharc_run(dsp_.get(), cycles);
        if (used == 0) failed_ = error() != nullptr;
        return used;
    }
    // The board's program upload and IOP writes.
    void upload(uint32_t index, uint32_t value);
    void iopWrite(uint32_t address, uint32_t value);

    const char* error() const { return m2_sharc_error(dsp_.get()); }
    // error() != nullptr, kept after every call that can stop the DSP.
    bool failed() const { return failed_; }
    uint32_t pc() const { return m2_sharc_pc(dsp_.get()); }
    vantile_sharc* device() { return dsp_.get(); }

    // The DSP's external bus; its queue words, the busy case, inline.
    uint32_t busRead(uint32_t address)
    {
        if (address - 0x00400000u < 0x800000u) {
            const uint32_t w = input.pop().value_or(0);
            updateFlag0();
            return w;
        }
        return busReadOther(address);
    }
    void busWrite(uint32_t address, uint32_t value)
    {
        if (address - 0x00C00000u < 0x800000u) {
            output.push(value);
            updateFlag1();
            return;
        }
        busWriteOther(address, value);
    }

    // SM2_SHARCTRACE, read once: instructions to trace from the boot.
    static int32_t traceCount();

    Model2Memory* bufferRAM = nullptr;  // set by the board
    vantile_i960* mainCPU = nullptr;    // set by the board: its slice ends on an overflow
    std::vector<uint32_t> coproData;
    Model2FIFO<16> input, output;
    bool halted = true;

private:
    // FLAG0 high while no input waits, FLAG1 high while the output is full; each level
    // is driven only when it changes. The DSP's own queue accesses change them in its
    // run, which goes on after a refused flag: that failure is taken at once.
    void updateFlag0()
    {
        if (flags_[0] != input.empty()) driveInRun(0, input.empty());
    }
    void updateFlag1()
    {
        if (flags_[1] != (output.live() >= 16)) driveInRun(1, output.live() >= 16);
    }
    [[gnu::noinline]] void driveInRun(int flag, bool level)
    {
        setFlag(flag, level);
        failed_ = error() != nullptr;
    }
    uint32_t busReadOther(uint32_t address);
    void busWriteOther(uint32_t address, uint32_t value);
    void setFlag(int flag, bool level)
    {
        if (flags_[flag] == level) return;
        flags_[flag] = level;
        m2_sharc_set_flag(dsp_.get(), flag, level ? 1 : 0);
    }

    bool flags_[2] = {true, false};
    bool failed_ = false;
    std::unique_ptr<vantile_sharc, void (*)(vantile_sharc*)> dsp_;
};

// A decimal count with an optional sign; 0 when absent, empty or not a number.
int32_t model2SignedSwitch(const char* text);

}  // namespace vantile::model2
