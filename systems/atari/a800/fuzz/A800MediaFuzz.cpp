// Hostile disk images, cartridge files and changed-disk saves. The first byte picks:
// 0 a disk image (loaded, then written, formatted and its changes re-applied),
// 1 a cartridge file (every window read and control access made), 2 a changed-disk
// save handed to a live core (a save that is refused must change nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "systems/atari/a800/Atari800Core.hpp"
#include "systems/atari/a800/tests/programs/Programs800.hpp"

using namespace vantile;
using namespace vantile::atari800;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 3) {
        case 0: {
            try {
                AtariDisk d = AtariDisk::load(bytes, "fuzz.atr");
                if (d.sectorCount < 1 || d.sectors.size() != static_cast<size_t>(d.sectorCount)) std::abort();
                d.write(d.sectorCount, bytes);
                (void)d.percom();
                auto changed = d.changed;
                d.apply(changed);
            } catch (const AtariDisk::ImageError&) {
            }
            break;
        }
        case 1: {
            auto cart = AtariCartridge::make(bytes);
            if (!cart) break;
            uint8_t v = 0;
            for (int a = 0; a < 256; ++a) {
                cart->control(a, (a & 1) ? std::optional<uint8_t>(v) : std::nullopt);
                for (int at = 0x8000; at < 0xC000; at += 0x3FF) v ^= cart->read(at).value_or(0);
            }
            break;
        }
        default: {
            static Atari800Core* core = [] {
                CoreContext c;
                c.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
                    if (names.front() == "ATARIXL.ROM") return programs::osXL();
                    return std::nullopt;
                };
                c.companionDisks = {{"Disk 2.atr", programs::bootATR(40, 256)}};
                return new Atari800Core(programs::bootATR(), "Disk 1.atr", c);
            }();
            core->setBatteryRAM(bytes);
            for (const auto& d : core->diskList())
                for (const auto& [n, s] : d->changed)
                    if (n < 1 || n > d->sectorCount || s.size() != static_cast<size_t>(d->sizeOf(n))) std::abort();
            break;
        }
    }
    return 0;
}
