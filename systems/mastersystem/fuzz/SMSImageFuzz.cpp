// Master System / Game Gear images of any content: header search, region and mapper
// choice, and two frames of whatever the image holds as a program.
#include "systems/mastersystem/MasterSystemCore.hpp"

#include "emukit/EmulatorError.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = data[0];
    std::vector<uint8_t> rom(data + 1, data + size);
    // Short inputs are repeated up to a playable size; the selector may keep them short.
    if (!(selector & 0x80) && !rom.empty())
        while (rom.size() < 0x8000 + (selector & 0x3F) * 0x400u) {
            std::vector<uint8_t> copy = rom;
            rom.insert(rom.end(), copy.begin(), copy.end());
        }
    static const char* names[] = {"Game.sms", "Game (Europe).sms", "Game (Japan).gg", "Game.gg"};
    const BuiltInSystem system = (selector & 0x40) ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem;
    try {
        sms::MasterSystemCore core(rom, names[selector & 3], system);
        core.setInput(0, 0x7F);
        core.runFrame();
        core.runFrame();
        auto state = core.saveState();
        if (!core.loadState(*state)) __builtin_trap();
    } catch (const EmulatorError&) {
    }
    return 0;
}
