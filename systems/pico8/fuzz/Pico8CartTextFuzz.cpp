// Text cartridges from arbitrary bytes: the loader reads them or refuses them, and a
// machine opened on an accepted one draws a frame. Seeded with the demo.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pico8/Host.hpp"

#include <fstream>
#include <iterator>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::ifstream in(VANTILE_PICO8_DEMO, std::ios::binary);
        std::vector<uint8_t> demo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string small = "pico-8 cartridge\nversion 8\n__lua__\n-- a\n-- b\n__gfx__\n0123\n__map__\n0102\n"
                            "__sfx__\n000c0008330501\n__music__\n01 41424344\n__label__\n01234\n";
        return std::vector<std::vector<uint8_t>>{demo, {small.begin(), small.end()}};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (data && size && data[0] == 0x89) return 0;  // the picture form has its own target
    pico8host* h = pico8host_open(data, size, 1);
    if (!h) return 0;
    vantile::p8::pico8::vm& m = *vantile::p8::pico8host_machine(h);
    m.api_music(0, 0, 0);
    m.api_map(0, 0, 0, 0, std::nullopt, std::nullopt, 0);
    m.private_end_render();
    pico8host_tick(h);
    uint32_t px[16384];
    pico8host_render(h, px);
    pico8host_close(h);
    return 0;
}
