// The self-checking programs, on both timing profiles with the cache on and off.
#include "cpu/sh2/tests/Rig.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace vantile::sh2;
using namespace vantile::sh2::test;

constexpr uint32_t result = 0x060F1000;

TEST(SH2Programs, ChecksPassOnBothProfilesWithAndWithoutTheCache) {
    std::ifstream in(std::string(VANTILE_SH2_PROGRAMS) + "/checks.bin", std::ios::binary);
    std::vector<uint8_t> program{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(program.size(), 64u);
    for (bool alt : {false, true}) {
        for (bool cached : {false, true}) {
            Rig rig;
            std::copy(program.begin(), program.end(), rig.bus->at(Rig::code));
            rig.cpu->altTimingOn = alt;
            if (cached) rig.cpu->write8(0xFFFFFE92, Cache::CE);
            for (int i = 0; i < 100 && rig.bus->peek32(result) == 0; ++i) rig.cpu->run(1000);
            uint32_t word = rig.bus->peek32(result);
            std::string name;
            if (word != 0x600D && word != 0) {
                for (uint32_t a = rig.bus->peek32(result + 4); a && *rig.bus->at(a) && name.size() < 64; ++a)
                    name += char(*rig.bus->at(a));
            }
            EXPECT_EQ(word, 0x600Du) << (alt ? "alternative" : "normal") << " timing, cache " << (cached ? "on" : "off")
                                     << ": check " << word << " " << name;
        }
    }
}

}  // namespace
