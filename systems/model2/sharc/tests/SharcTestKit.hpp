#pragma once
// Test fixture for the SHARC: a started, reset DSP on the stand-in bus, and programs
// uploaded the way the board does (host boot, 16-bit pieces into DMA channel 6).
#include "systems/model2/sharc/tests/SharcTestProgram.hpp"

#include <gtest/gtest.h>

namespace sharc_test {

// A started, reset DSP on the stand-in bus.
struct SharcFixture : ::testing::Test {
    ADSP21062 dsp{Model2MachineConfig{}, "copro_adsp", nullptr, 32000000};
    StandInBus bus;

    void SetUp() override
    {
        dsp.deviceStart();
        bus = StandInBus{};
        bus.dsp = &dsp;
        dsp.setExternal(&bus, StandInBus::read, StandInBus::write);
        dsp.deviceReset();
        bus.flags();
    }
    void upload(const std::map<uint32_t, uint64_t>& image) { upload_image(dsp, image); }
    // A program starting at 0x20005 (the first instruction after reset).
    void load(const std::vector<uint64_t>& program, std::map<uint32_t, uint64_t> extra = {})
    {
        for (size_t k = 0; k < program.size(); ++k) extra[0x20005 + uint32_t(k)] = program[k];
        upload(extra);
    }
    uint32_t& R(int n) { return dsp.core().r[n]; }
    uint32_t astat() { return dsp.core().astat; }
    uint32_t stky() { return dsp.core().stky; }
    std::string fatal_of(int cycles)
    {
        try {
            dsp.run(cycles);
        } catch (const m2_fatal& e) {
            return e.what();
        }
        return "";
    }
};

}  // namespace sharc_test
