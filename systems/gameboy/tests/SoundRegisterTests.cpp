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

TEST(SoundRegisters, SweepWriteRechecksTheLastCalculation) {
    struct Case {
        const char* what;
        uint8_t nr10;       // at the trigger, which calculates once when the shift is not 0
        uint16_t frequency;
        uint8_t written;
        bool dmgOn, cgbOn;  // square 1 after the write
    };
    const Case cases[] = {
        {"negated calculation, negation cleared", 0x0F, 0x400, 0x07, false, false},
        {"negated calculation, negation kept", 0x0F, 0x400, 0x0F, true, true},
        {"increase to exactly 0x7FF: the monochrome carry-in overflows", 0x07, 0x7F0, 0x07, false, true},
        {"increase to 0x7FF, negation set by the write", 0x07, 0x7F0, 0x0F, true, true},
        {"increase well in range", 0x01, 0x400, 0x01, true, true},
        {"no calculation since the trigger", 0x08, 0x7FF, 0x00, true, true},
    };
    for (const Case& c : cases)
        for (bool cgb : {false, true}) {
            GBAPU apu(cgb);
            apu.powerOn(cgb);
            int64_t t = 100;
            apu.write(0x26, 0x80, t += 8);
            apu.write(0x10, c.nr10, t += 8);
            apu.write(0x12, 0xF0, t += 8);
            apu.write(0x13, static_cast<uint8_t>(c.frequency), t += 8);
            apu.write(0x14, static_cast<uint8_t>(0x80 | (c.frequency >> 8)), t += 8);
            ASSERT_TRUE(apu.channelActive(0)) << c.what;
            // The trigger's own calculation takes a few half-rate ticks; write after it,
            // catching up each machine cycle as the machine does.
            for (int i = 0; i < 50; ++i) apu.catchUp(t += 8);
            apu.write(0x10, c.written, t += 8);
            EXPECT_EQ(apu.channelActive(0), cgb ? c.cgbOn : c.dmgOn) << c.what << (cgb ? " cgb" : " dmg");
        }
}

}  // namespace
}  // namespace vantile::gb
