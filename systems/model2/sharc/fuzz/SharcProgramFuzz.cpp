// Random 48-bit programs uploaded through the host path and run for a bounded number
// of cycles against the stand-in bus: each run ends in a result or a caught fatal
// error, never a crash.
#include "systems/model2/sharc/tests/SharcTestProgram.hpp"

#include <cstddef>
#include <cstdint>

using namespace sharc_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ADSP21062* dsp = [] {
        auto* d = new ADSP21062(M2MachineConfig{}, "copro_adsp", nullptr, 32000000);
        d->deviceStart();
        return d;
    }();
    StandInBus bus;
    bus.dsp = dsp;
    bus.table = {1, 2, 3, 4};
    for (uint32_t k = 0; k < 8; ++k) bus.input.push_back(k * 0x01010101u);
    dsp->set_external(&bus, StandInBus::read, StandInBus::write);
    try {
        dsp->deviceStart();
        dsp->deviceReset();
        bus.flags();
        // The first two bytes choose a few run slices; the rest is the program, six
        // bytes to a word, from 0x20005 on (vectors below stay as the bytes give).
        std::map<uint32_t, uint64_t> image;
        size_t words = size / 6;
        if (words > 0x600) words = 0x600;
        for (size_t k = 0; k < words; ++k) {
            uint64_t w = 0;
            for (int b = 0; b < 6; ++b) w = w << 8 | data[6 * k + b];
            image[0x20000 + uint32_t(k)] = w;
        }
        upload_image(*dsp, image);
        for (int slice = 0; slice < 8; ++slice) {
            dsp->execute_set_input(slice % 3, slice & 1);
            dsp->run(512);
            if (bus.output.size() > 4096) bus.output.clear();
        }
    } catch (const vantile::model2::m2_fatal&) {
        // A refusal: the device stops, as the flat functions expect.
    }
    return 0;
}
