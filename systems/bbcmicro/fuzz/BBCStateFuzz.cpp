// Save states with hostile values, loaded into the demo running on the stand-in ROMs.
// Each input is a small edit of one of the core's own saves at several frame counts
// (during the boot's disc reads, on the mode 7 title page and in the mode 2 scene).
// A frame under the sanitizers costs as much as many loads, so a running input mostly
// runs a slice of one (the fuzzer's runner): byte 1's high five bits choose 1 to 8 32nds
// of a frame (their low three bits, plus one), or with 31 the whole frame and its sound
// (a frame's inputs reach code the slices do not, so the fuzzer favours them: one choice
// in 32 keeps them few). Each save has a machine of its own, put back to it after each
// input: a load redraws the rows of the picture that differ from the one shown, and the
// three saves' pictures (boot, title page, scene) differ in nearly every row.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/bbcmicro/BBCCore.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace vantile;

namespace {
std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void runSlices(EmulatorCore& core, const uint8_t* data, size_t) {
    const int choice = data[1] >> 3;
    if (choice == 31) {
        core.runFrame();
        return;
    }
    bbc::BBCMicro& m = dynamic_cast<bbc::BBCCore&>(core).machine();
    m.runFrame(bbc::BBCMicro::minFrameCycles / 32 * ((choice & 7) + 1));
    // Its sound read off, as a whole frame's is.
    static std::vector<float> sound(4096);
    while (m.psg.samplesAvailable() > 0 && m.psg.read(sound.data(), static_cast<int64_t>(sound.size())) > 0) {
    }
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(1, {5, 40, 210}, [](int) -> std::unique_ptr<EmulatorCore> {
        CoreContext context;
        context.system = BuiltInSystem::bbcmicro;
        context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            for (const auto& n : names) {
                auto p = std::filesystem::path(VANTILE_BBC_FIRMWARE) / n;
                if (std::filesystem::exists(p)) return readFile(p);
            }
            return std::nullopt;
        };
        return bbc::makeBBCCore(readFile(VANTILE_BBC_DEMO), "vantile-demo.ssd", context);
    }, true);
    static const bool checked = [] {
        // A refused state's check compares the save as it is written: no save for it.
        f.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return dynamic_cast<bbc::BBCCore&>(core).stateEquals(state);
        });
        f.runWith(runSlices);
        return true;
    }();
    (void)checked;
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
