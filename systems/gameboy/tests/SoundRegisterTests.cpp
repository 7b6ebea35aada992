// Side effects of sound register writes on a playing channel.
#include <gtest/gtest.h>

#include "systems/gameboy/GBAPU.hpp"

namespace vantile::gb {
namespace {

TEST(SoundRegisters, VolumeWritesWhileAChannelPlaysNudgeItsVolume) {
    struct Case {
        const char* what;
        uint8_t old, value;
        int dmg, cgb;  // volume after the write
    };
    const Case cases[] = {
        {"period 0, increase, written again: one step up", 0x58, 0x58, 6, 6},
        {"full volume decreasing, written again: wraps on monochrome only", 0xF0, 0xF0, 0, 15},
        {"direction flipped to decrease: mirrored", 0x58, 0x50, 10, 11},
        {"a running period leaves the volume alone", 0x5B, 0x5B, 5, 5},
    };
    for (const Case& c : cases)
        for (bool cgb : {false, true}) {
            GBAPU apu(cgb);
            apu.powerOn(cgb);
            int64_t t = 100;
            for (int ch : {0, 1, 3}) {
                const int nrx2 = ch == 0 ? 0x12 : ch == 1 ? 0x17 : 0x21;
                apu.write(nrx2, c.old, t += 8);
                apu.write(nrx2 + 2, 0x80, t += 8);  // trigger
                ASSERT_TRUE(apu.channelActive(ch));
                ASSERT_EQ(apu.envelopeVolume(ch), c.old >> 4);
                apu.write(nrx2, c.value, t += 8);
                EXPECT_EQ(apu.envelopeVolume(ch), cgb ? c.cgb : c.dmg) << c.what << " channel " << ch << (cgb ? " cgb" : " dmg");
            }
        }
}

}  // namespace
}  // namespace vantile::gb
