// Hostile chip states: each chip either refuses the bytes or runs on from them
// without leaving its tables and buffers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/commodore/c64/MOS6526.hpp"
#include "systems/commodore/c64/MOS6569.hpp"
#include "systems/commodore/c64/MOS6581.hpp"

using namespace vantile;
using namespace vantile::c64;

// Seeds: a running state of each chip, behind its selector byte.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        auto seed = [&](uint8_t selector, const StateWriter& w) {
            std::vector<uint8_t> s{selector};
            s.insert(s.end(), w.data.begin(), w.data.end());
            seeds.push_back(s);
        };
        static std::array<uint8_t, 65536> ram{};
        MOS6569 vic;
        vic.ram = ram.data();
        vic.write(0x11, 0x1B);
        vic.write(0x15, 0xFF);
        for (int i = 0; i < 12345; ++i) vic.tick();
        StateWriter wv;
        vic.save(wv);
        seed(0, wv);
        MOS6526 cia;
        cia.write(4, 0x20);
        cia.write(5, 0);
        cia.write(13, 0x83);
        cia.write(14, 0x41);
        cia.write(12, 0x55);
        for (int i = 0; i < 333; ++i) cia.tick();
        StateWriter wc;
        cia.save(wc);
        seed(1, wc);
        MOS6581 sid(985248.0, 43408);
        for (int r = 0; r < 25; ++r) sid.write(r, static_cast<uint8_t>(r * 37 + 1), r * 10);
        sid.endFrame(5000);
        StateWriter ws;
        sid.save(ws);
        seed(2, ws);
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 3) {
        case 0: {
            static std::array<uint8_t, 65536> ram{};
            // Each model's chip as built, and the input's chip a copy of it made in place:
            // building one allocated its picture (a fresh mapping under the sanitizers) and
            // filled it pixel by pixel.
            static const MOS6569 built[2] = {MOS6569(MOS6569::Model::pal6569), MOS6569(MOS6569::Model::ntsc6567R8)};
            static MOS6569 vic;
            vic = built[data[0] & 0x80 ? 1 : 0];
            vic.ram = ram.data();
            StateReader r(bytes);
            vic.load(r);
            for (int i = 0; i < 20000; ++i) vic.tick();
            break;
        }
        case 1: {
            MOS6526 cia;
            StateReader r(bytes);
            cia.load(r);
            for (int i = 0; i < 5000; ++i) {
                cia.tick();
                if ((i & 255) == 0) cia.todClock();
            }
            break;
        }
        default: {
            MOS6581 sid(985248.0, 43408);
            StateReader r(bytes);
            sid.load(r);
            sid.endFrame(19656);
            break;
        }
    }
    return 0;
}
