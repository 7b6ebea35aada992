// The self-checking programs, on both timing profiles with the cache on and off.
#include "cpu/sh2/tests/Rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace vantile::sh2;
using namespace vantile::sh2::test;

constexpr uint32_t result = 0x060F1000;

// checks: instruction groups; onchip: addressing corners, illegal codes (also in a
// slot), FRT with input capture, WDT, SLEEP and DMA. The timers fire between slices,
// as the owner does, and a level 2 line is pulsed there.
TEST(SH2Programs, ChecksPassOnBothProfilesWithAndWithoutTheCache) {
  for (const char* file : {"checks", "onchip"}) {
    SCOPED_TRACE(file);
    std::string path = VANTILE_SH2_PROGRAMS "/";
    path += file;
    path += ".bin";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> program{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(program.size(), 64u);
    for (bool alt : {false, true}) {
        for (bool cached : {false, true}) {
            Rig rig;
            std::copy(program.begin(), program.end(), rig.bus->at(Rig::code));
            rig.cpu->altTimingOn = alt;
            if (cached) rig.cpu->write8(0xFFFFFE92, Cache::CE);
            // Slices end at the timers' events, as the owner's loop does.
            for (int i = 0; i < 20000 && rig.bus->peek32(result) == 0; ++i) {
                TestSH2& c = *rig.cpu;
                int64_t next = std::min({c.totalCycles + 100, c.p.frtEvent, c.p.wdtEvent});
                c.run(int(std::max<int64_t>(1, next - c.totalCycles)));
                c.serviceTimers();
                // A machine's own interrupt line, here level 2: under the alternative
                // timing the check it makes is what takes a waiting on-chip request.
                c.setIRQ(2, true);
                c.setIRQ(2, false);
            }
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
}

// The run loop takes a delayed branch's slot at once when nothing comes between them;
// stepped one instruction a run, every slot waits for the next run instead. Both ways
// reach the same record, work RAM and cycle count after the whole checks program.
TEST(SH2Programs, SlotsTakenAtOnceMatchSlotsStepped) {
    std::ifstream in(VANTILE_SH2_PROGRAMS "/checks.bin", std::ios::binary);
    std::vector<uint8_t> program{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(program.size(), 64u);
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        Rig whole, stepped;
        for (Rig* rig : {&whole, &stepped}) {
            std::copy(program.begin(), program.end(), rig->bus->at(Rig::code));
            rig->cpu->altTimingOn = alt;
        }
        for (int i = 0; i < 20000 && whole.bus->peek32(result) == 0; ++i) {
            whole.cpu->run(100);
            whole.cpu->serviceTimers();
        }
        ASSERT_EQ(whole.bus->peek32(result), 0x600Du);
        int64_t steps = 0;
        while (stepped.cpu->totalCycles < whole.cpu->totalCycles && steps < 10000000) {
            stepped.cpu->run(1);
            stepped.cpu->serviceTimers();
            ++steps;
        }
        EXPECT_EQ(stepped.cpu->totalCycles, whole.cpu->totalCycles);
        EXPECT_EQ(stepped.record(), whole.record());
        EXPECT_TRUE(std::equal(whole.bus->high.begin(), whole.bus->high.end(), stepped.bus->high.begin()));
    }
}

}  // namespace
