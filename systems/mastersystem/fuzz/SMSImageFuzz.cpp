// Master System / Game Gear images of any content: header search, region and mapper
// choice, and, where the input asks for it, a run of whatever the image holds as a
// program. Byte 0 chooses: bits 0-1 the file name, bits 2-4 the size the rest is repeated
// up to (1 KiB << n, so small images too), bit 5 a run and a save-and-load, bit 6 the
// Game Gear, bit 7 the rest as it is. With bit 5, byte 1 chooses how long a run (bits
// 0-2): the first 1/256, 1/128, ... 1/8 of a frame's cycles, each choice twice the last
// (the eighth as the sixth), the seventh the whole frame with its picture and sound; the
// image follows it. A frame under the sanitizers costs as much as hundreds of image
// checks, so the fuzzer chooses which inputs pay for how much of it, and its favourite
// bytes 0xFF and 0x00 are slices. One core per console takes image after image: a new
// core per input spends most of its time building and clearing its picture and sound
// buffers.
#include "systems/mastersystem/SMSCore.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if defined(VANTILE_SMS_DEMO) && defined(VANTILE_GG_DEMO)
    // The demos as they are, without a run and with the first eighth of a frame (a whole
    // frame is a mutation of that byte away; seeds of whole frames would make most
    // inputs pay for one).
    testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const char* path : {VANTILE_SMS_DEMO, VANTILE_GG_DEMO}) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
            const uint8_t gg = path == std::string(VANTILE_GG_DEMO) ? 0x40 : 0;
            for (uint8_t frame : {uint8_t(0), uint8_t(0x20)}) {
                std::vector<uint8_t> seed{static_cast<uint8_t>(0x80 | gg | frame | (gg ? 3 : 0))};
                if (frame) seed.push_back(5);
                seed.insert(seed.end(), image.begin(), image.end());
                seeds.push_back(std::move(seed));
            }
        }
        return seeds;
    });
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = data[0];
    const bool run = selector & 0x20;
    if (run && size < 2) return 0;
    const int slice = run ? data[1] & 7 : 0, shift = slice == 6 ? 0 : 8 - std::min(slice, 5);
    const size_t skip = run ? 2 : 1;
    // The rest repeated up to the size chosen, by doubling copies rather than byte by byte.
    std::vector<uint8_t> rom(data + skip, data + size);
    if (!(selector & 0x80) && !rom.empty()) {
        const size_t target = size_t(1024) << ((selector >> 2) & 7);
        size_t filled = rom.size();
        if (filled < target) {
            rom.resize(target);
            while (filled < target) {
                const size_t n = std::min(filled, target - filled);
                std::memcpy(rom.data() + filled, rom.data(), n);
                filled += n;
            }
        }
    }
    static const char* names[] = {"Game.sms", "Game (Europe).sms", "Game (Japan).gg", "Game.gg"};
    const BuiltInSystem system = (selector & 0x40) ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem;
    static std::unique_ptr<sms::SMSCore> cores[2];
    auto& core = cores[system == BuiltInSystem::gamegear];
    if (!core) core = std::make_unique<sms::SMSCore>(std::vector<uint8_t>(1024, 0), "blank.sms", system);
    try {
        core->loadImage(rom, names[selector & 3]);
        if (run) {
            core->setInput(0, 0x7F);
            if (shift == 0) {
                core->runFrame();
            } else {
                sms::SMSMachine& m = core->machine();
                const int64_t end = m.frameCycle + (m.frameCycles >> shift);
                m.vdp.pictureDone = false;
                while (!m.vdp.pictureDone && m.frameCycle < end) m.cpu().step();
            }
            static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
            if (!core->saveStateInto(state) || !core->loadState(state)) __builtin_trap();
        }
    } catch (const EmulatorError&) {
    }
    return 0;
}
