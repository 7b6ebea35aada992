// Core construction from untrusted files: refused with an EmulatorError or built. One core
// per process, rebuilt for each file as a new one is built (NGPCore::rebuild). Byte 0 bit 4
// says whether the file starts as built, or is put in the demo running at the start of its
// second frame's vertical blank (so that any run takes the interrupt and reaches the code
// after it, which from power on only a whole frame does). Bits 0-2, XORed with three bits
// of the file's checksum, choose how much it then runs: nothing, the first 32 to 480 clocks
// of a line (from a sixteenth of one to its horizontal blank: NGPMachine::runLineStart), or
// the whole line. Short, since an input's run is most of its cost under the sanitizers, and
// the more code an input runs, the more the fuzzer's bookkeeping of it costs. By the
// checksum, since mutations of a file of kilobytes seldom touch byte 0, and the inputs that
// ran longest reach the most: with bits 0-2 alone, eight or nine in ten of a corpus ran the
// longest choice, as its seed did, while now a mutation of one mostly runs less (a short
// campaign ran about a sixth more inputs, for more coverage). Bit 3 says whether it is then
// put through a save and load; the rest is the file. Three more choices go by the file's
// checksum alone, so that mutations of an input that made them mostly do not: a file as
// built runs a whole frame for one file in 1,024 (the inputs that reach new code in a frame
// would fill the corpus, and a frame costs as much as a hundred slices); one in 8 of the
// files bit 3 asks it of is saved and loaded (a save and load costs more than the rebuild);
// and the battery save is written for one in 8 of the files whose run changed the flash (of
// a flash written over, it is megabytes). Seeded with the demo (without its blank tail: the
// fuzzer's inputs stay as small) built only, run for part of a line and saved; put in the
// running demo for part of a line, and for a line and saved; and built for a whole frame
// (each with as much blank tail as gives its checksum's choices).
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>

using namespace vantile;

namespace {

// How much runs: nothing, a line's first clocks or the whole line, as byte 0 bits 0-2 XORed
// with three bits of the file's checksum choose.
constexpr int64_t runClocks[8] = {0, 32, 64, 128, 256, 384, 480, ngp::NGPMachine::lineClocks};
int runChoice(uint8_t first, uint32_t crc) { return (first ^ (crc >> 16)) & 7; }
constexpr int64_t runningLine = 152;  // where the running start goes on: the vertical blank's first line

bool wholeFrame(uint32_t crc) { return (crc & 1023) == 0; }
bool saved(uint32_t crc) { return ((crc >> 10) & 7) == 0; }
bool batterySaved(uint32_t crc) { return ((crc >> 13) & 7) == 0; }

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

// The file with as much blank tail (read as the cartridge's past its end anyway) as its
// checksum's choices need, and byte 0 before it: `first` but for bits 0-2, which give the
// run `first` names with that checksum; none where no tail up to 16 KiB gives them.
std::vector<std::vector<uint8_t>> seedWith(uint8_t first, std::vector<uint8_t> file, bool (*choices)(uint32_t)) {
    for (int tail = 0; tail < 16384 && !choices(Checksums::crc32(file)); ++tail) file.push_back(0xFF);
    const uint32_t crc = Checksums::crc32(file);
    if (!choices(crc)) return {};
    file.insert(file.begin(), static_cast<uint8_t>((first & ~7) | runChoice(first, crc)));
    return {file};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    starts();  // the demo's frames run here, not in the first input
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const auto demo = ngp::fuzzing::trimmedDemo();
        const auto slices = [](uint32_t crc) { return !wholeFrame(crc); };
        const auto slicesSaved = [](uint32_t crc) { return !wholeFrame(crc) && saved(crc); };
        const struct {
            uint8_t first;
            bool (*choices)(uint32_t);
        } made[] = {{0x00, slices}, {0x0A, slicesSaved}, {0x12, slices}, {0x1F, slicesSaved}, {0x00, wholeFrame}};
        for (const auto& m : made)
            for (auto& s : seedWith(m.first, demo, m.choices)) seeds.push_back(std::move(s));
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
        const int choice = runChoice(data[0], core.crc());
        const int64_t line = running ? runningLine : 0;
        if (choice == 7)
            core.machine().runLine(line);
        else if (runClocks[choice])
            core.machine().runLineStart(line, runClocks[choice]);
    }
    if ((data[0] & 8) && saved(core.crc())) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core.saveStateInto(state) || !core.loadState(state)) std::abort();
    }
    if (core.machine().flashChanged && batterySaved(core.crc())) (void)core.batteryRAM();
    return 0;
}
