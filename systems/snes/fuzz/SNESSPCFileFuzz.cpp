// SPC sound files: the input is the file after its signature (and, with the first byte
// odd, the whole file), so loading reaches the registers, RAM and S-DSP of any content;
// the loaded program then runs for a few milliseconds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "systems/snes/SNESAPU.hpp"

using namespace vantile;
using namespace vantile::snes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SNESAPU* apu = new SNESAPU(VideoStandard::ntsc);
    std::vector<uint8_t> file;
    if (size >= 1 && (data[0] & 1)) {
        file.assign(data, data + size);
    } else {
        file.assign(0x10200, 0);
        std::memcpy(file.data(), "SNES-SPC700 Sound File Data", 27);
        std::memcpy(file.data() + 27, data, std::min(size, file.size() - 27));
        if (size > file.size()) file.resize(size > 0x20000 ? 0x20000 : size);
    }
    try {
        apu->loadSPC(file);
        apu->run(100000);
        int16_t out[512];
        while (apu->readAudio(out, 256) > 0) {
        }
    } catch (const EmulatorError&) {
    }
    return 0;
}
