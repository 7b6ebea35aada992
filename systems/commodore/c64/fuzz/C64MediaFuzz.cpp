// The media choice over hostile archives and files: the input is offered as a zip (when
// it starts like one), a .tap and a program. Each either builds a core whose tapes are
// the readable .tap members in side order, or is refused with a sentence.
#include <cstdlib>
#include <string>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/commodore/c64/C64Core.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> tap(int pulses) {
    std::vector<uint8_t> f = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < pulses; ++i) f.push_back(i % 9 == 8 ? 0xC0 : (i % 2 ? 0x80 : 0x40));
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<uint8_t> prg = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, '2', '0', '6', '1', 0, 0, 0, 0x60};
        auto tapes = vantile::testing::buildZip({{"game (side 2).tap", tap(300)},
                                                 {"game (side 1).tap", tap(200), false},
                                                 {"game.prg", prg}})
                         .bytes;
        auto programs = vantile::testing::buildZip({{"b.prg", prg}, {"a.p00", prg, false}, {"bad.tap", {1, 2, 3}}}).bytes;
        return std::vector<std::vector<uint8_t>>{tapes, programs, tap(100), prg};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    CoreContext context;
    context.system = BuiltInSystem::c64;
    context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        return std::vector<uint8_t>(names.front() == "c64_chargen.bin" ? 4096 : 8192, 0);
    };
    for (const char* name : {"fuzz.zip", "fuzz.tap", "fuzz (USA).prg"}) {
        try {
            c64::C64Core core(file, name, context);
            auto& m = core.machine();
            if ((core.kind() == c64::C64Core::Kind::tape) == m.tapes.empty()) std::abort();
            for (auto& t : m.tapes)
                if (t->pulses.empty()) std::abort();
        } catch (const EmulatorError&) {
            // Refused with its sentence.
        }
    }
    return 0;
}
