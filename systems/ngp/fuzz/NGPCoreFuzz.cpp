// Core construction from untrusted files: refused with an EmulatorError or built. One core
// per process, rebuilt for each file as a new one is built (NGPCore::rebuild). Byte 0
// bit 4 says whether the file starts as built, or is put in the demo running four lines
// before its second frame's vertical blank (so slices reach the interrupt and the code
// after it, which from power on only a whole frame does). It then runs a whole frame, for
// one file in 16 as built (by the file's checksum, so that mutations of an input that ran
// one mostly run slices: the inputs that reach new code in a frame would fill the corpus,
// and a frame under the sanitizers costs as much as many slices), else as many lines as
// byte 0 bits 0-2 choose (across the frame's end from the running start); bit 3 whether it
// is then put through a save and load; the rest is the file. Seeded with the demo
// (without its blank tail: the fuzzer's inputs stay as small) built only, run for 8 lines
// and saved, and for a whole frame and saved (with as much blank tail as gives a frame's
// checksum); and put in the running demo for 8 lines, and for 16 and saved.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>

using namespace vantile;

namespace {

// Byte 0 bits 0-2: mostly short runs, up to a third of a frame.
constexpr int64_t sliceLines[8] = {0, 4, 8, 16, 24, 32, 48, 64};
constexpr int64_t runningLine = 148;  // where the running start goes on

bool wholeFrame(uint32_t crc) { return (crc & 15) == 0; }

struct Starts {
    ngp::NGPCore core{ngp::fuzzing::trimmedDemo(), "demo.ngc"};
    std::vector<uint8_t> built, running;
    Starts() {
        built = *core.saveState();
        core.runFrame();
        for (int64_t line = 0; line < runningLine; ++line) core.machine().runLine(line);
        running = *core.saveState();
    }
};

Starts& starts() {
    static Starts& s = *new Starts;  // never destroyed: a process's last input may still run
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    starts();  // the demo's frames run here, not in the first input
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const auto demo = ngp::fuzzing::trimmedDemo();
        for (uint8_t run : {0x00, 0x0A, 0x12, 0x1B}) {
            seeds.push_back({run});
            seeds.back().insert(seeds.back().end(), demo.begin(), demo.end());
        }
        auto frame = demo;
        for (int tail = 0; tail < 64 && !wholeFrame(Checksums::crc32(frame)); ++tail) frame.push_back(0xFF);
        if (wholeFrame(Checksums::crc32(frame))) {
            seeds.push_back({0x08});
            seeds.back().insert(seeds.back().end(), frame.begin(), frame.end());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Starts& s = starts();
    ngp::NGPCore& core = s.core;
    static std::vector<uint8_t> file;  // kept: a fresh copy of a large file is a new mapping under the sanitizers
    file.assign(data + 1, data + size);
    const bool running = data[0] & 0x10;
    try {
        if (!core.rebuild(file, "fuzz.ngc", running ? s.running : s.built)) std::abort();
    } catch (const EmulatorError&) {
        return 0;
    }
    core.setInput(0, 0x7F);
    if (!running && wholeFrame(core.crc())) {
        core.runFrame();
    } else {
        const int64_t count = sliceLines[data[0] & 7];
        int64_t line = running ? runningLine : 0;
        for (int64_t n = 0; n < count; ++n) {
            core.machine().runLine(line);
            if (++line == ngp::NGPMachine::lines) {
                core.machine().endFrame();
                line = 0;
            }
        }
    }
    if (data[0] & 8) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core.saveStateInto(state) || !core.loadState(state)) std::abort();
    }
    (void)core.batteryRAM();
    return 0;
}
