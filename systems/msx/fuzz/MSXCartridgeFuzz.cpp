// MSX cartridge images of any content: mapper guessing, the plain image, bank writes
// and reads through the whole slot, and a save state patched by the input.
#include "systems/msx/Cartridge.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vantile;
using namespace vantile::msx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    static BlipBuffer audio(3579545.0, 48000, 2 * 59736 + 4096, 0, 0.94);
    const uint8_t selector = data[0];
    std::vector<uint8_t> rom(data + 1, data + size);
    std::optional<CartridgeMapper> mapper;
    if (selector & 8) mapper = static_cast<CartridgeMapper>((selector & 7) + ((selector & 0x20) ? 1 : 0));  // 0-8
    Cartridge cart(rom, audio, mapper, (selector & 0x10) ? 32768 : 0);
    // The image's own bytes drive a few bank writes, then every page is read.
    for (size_t i = 0; i + 2 < std::min<size_t>(rom.size(), 96); i += 3)
        cart.write(rom[i] | rom[i + 1] << 8, rom[i + 2], static_cast<int64_t>(i));
    uint32_t sum = 0;
    for (int a = 0; a < 0x10000; a += 0x101) sum += cart.read(a, 1000);
    StateWriter w;
    cart.save(w);
    std::vector<uint8_t> state = w.data;
    for (size_t i = 0; i < state.size() && i + 1 < rom.size() && i < 64; ++i) state[i] ^= rom[i];
    StateReader r(state);
    cart.load(r);
    for (int a = 0x4000; a < 0xC000; a += 0x2001) sum += cart.read(a, 2000);
    audio.endFrame(4000);
    audio.clear();
    volatile uint32_t keep = sum;
    (void)keep;
    return 0;
}
