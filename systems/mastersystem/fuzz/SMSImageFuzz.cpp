// Master System / Game Gear images of any content: header search, region and mapper
// choice, and, where the input asks for it, a run of whatever the image holds as a
// program. Byte 0 chooses: bits 0-1 the file name, bits 2-4 the size the rest is repeated
// up to (1 KiB << n, so small images too), bit 5 a run, bit 6 the Game Gear, bit 7 the
// rest as it is. With bit 5, byte 1's bits 0-2 choose how long a run: the first 1/512,
// 1/256 (twice), 1/128 (twice), 1/64 (twice) or 1/32 of a frame's cycles; the image
// follows it. Longer runs and the save-and-load go by the hash of all the input's bytes
// instead: one running input in 64 runs the whole frame with its picture and sound, one
// in 16 of the others the first eighth of it, and one in 8 saves the machine and loads
// that save back. A frame under the sanitizers costs as much as hundreds of image checks
// and a save and its load of half a megabyte as several short runs, so the fuzzer
// chooses which inputs pay for them; a choice in the bytes would pass it on to most of
// the offspring of an input kept for what its long run reached (whole frames, chosen by
// byte 1, had been most of the program's time).
// One core per console and file name takes image after image, its machine rebuilt in its
// memory blocks (SMSCore::loadImage): a new core per input spends most of its time
// building and clearing its picture and sound buffers. The name fixes the region, so the
// machine mostly keeps its sound chip's clock and outputs, and with them the chip. One
// input in 256 (by the same hash, or by the image's checksum for an input that does not
// run) also builds its image into a new core, whose saves, loaded and after the run, must
// be the used core's byte for byte.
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
    // The demos as they are, without a run and with the first 64th of a frame (longer runs
    // go by the input's hash: seeds of long runs would make most inputs pay for one).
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

namespace {
constexpr int shortShifts[8] = {9, 8, 8, 7, 7, 6, 6, 5};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = data[0];
    const bool run = selector & 0x20;
    if (run && size < 2) return 0;
    const size_t skip = run ? 2 : 1;
    // The rest repeated up to the size chosen, by doubling copies rather than byte by byte,
    // in storage kept from input to input.
    static std::vector<uint8_t> rom;
    rom.assign(data + skip, data + size);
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
    const char* name = names[selector & 3];
    const BuiltInSystem system = (selector & 0x40) ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem;
    static std::unique_ptr<sms::SMSCore> cores[8];
    auto& core = cores[(system == BuiltInSystem::gamegear ? 4 : 0) + (selector & 3)];
    if (!core) core = std::make_unique<sms::SMSCore>(std::vector<uint8_t>(1024, 0), "blank.sms", system);
    static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
    try {
        core->loadImage(rom, name);
        // An input that does not run has the image's checksum, which the load took anyway
        // (the hash of large inputs had been a twelfth of the program's time).
        const uint32_t hash = run ? testing::inputHash(data, size) : core->crc();
        // The used core as a new one would be (which takes every image the used one does),
        // loaded and after the same run.
        std::unique_ptr<sms::SMSCore> fresh;
        if ((hash >> 13) % 256 == 0) {
            try {
                fresh = std::make_unique<sms::SMSCore>(rom, name, system);
            } catch (const EmulatorError&) {
                __builtin_trap();
            }
            if (!core->saveStateInto(state) || !fresh->stateEquals(state)) __builtin_trap();
        }
        if (run) {
            const int shift = hash % 64 == 0 ? 0 : (hash >> 6) % 16 == 0 ? 3 : shortShifts[data[1] & 7];
            auto runOn = [shift](sms::SMSCore& c) {
                c.setInput(0, 0x7F);
                if (shift == 0) {
                    c.runFrame();
                    return;
                }
                sms::SMSMachine& m = c.machine();
                const int64_t end = m.frameCycle + (m.frameCycles >> shift);
                m.vdp.pictureDone = false;
                while (!m.vdp.pictureDone && m.frameCycle < end) m.cpu().step();
            };
            runOn(*core);
            if (fresh) {
                runOn(*fresh);
                if (!core->saveStateInto(state) || !fresh->stateEquals(state)) __builtin_trap();
            }
            if ((hash >> 10) % 8 == 0 && (!core->saveStateInto(state) || !core->loadState(state))) __builtin_trap();
        }
    } catch (const EmulatorError&) {
    }
    return 0;
}
