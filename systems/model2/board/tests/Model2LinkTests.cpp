// The link board alone in its ring: a slave waits for ever, a master numbers itself
// node 1 of 1 and gets its frames back, and passes over the ring always end.
#include "systems/model2/board/Model2Link.hpp"

#include <gtest/gtest.h>

using namespace vantile::model2;

namespace {

// Ticks until the link is up, at most `limit` frames; the frame count it took.
int bringUp(Model2Link& link, int limit = 400) {
    for (int f = 1; f <= limit; ++f) {
        link.tick();
        if (link.alive()) return f;
    }
    return -1;
}

}  // namespace

TEST(Model2Link, ASlaveAloneStaysDownAndItsFGByteToggles) {
    Model2Link link;
    link.cnWrite(1);
    EXPECT_EQ(link.cnRead(), 0xFF);
    EXPECT_EQ(link.sharedRead(1), 2);
    EXPECT_EQ(link.sharedRead(0x13), 0x0E);
    EXPECT_EQ(link.sharedRead(0x14), 0xC0);
    uint8_t last = link.fgRead();
    for (int f = 0; f < 300; ++f) {
        link.tick();
        const uint8_t fg = link.fgRead();
        EXPECT_TRUE(fg == 0x7E || fg == 0xFE);
        EXPECT_NE(fg, last) << f;
        last = fg;
    }
    EXPECT_FALSE(link.alive());
    EXPECT_EQ(link.sharedRead(0), 0);
    EXPECT_EQ(link.sharedRead(2), 0xFF);
    EXPECT_EQ(link.sharedRead(3), 0xFF);
    link.cnWrite(0);
    EXPECT_EQ(link.cnRead(), 0xFE);
    EXPECT_FALSE(link.enabled());
}

TEST(Model2Link, AMasterBecomesNodeOneOfOneAndReceivesItsOwnFrames) {
    Model2Link link;
    link.cnWrite(1);
    link.setFG(true);
    const int frames = bringUp(link);
    EXPECT_GE(frames, 230);
    EXPECT_LE(frames, 234);
    EXPECT_EQ(link.sharedRead(0), 1);
    EXPECT_EQ(link.sharedRead(1), 2);  // the role byte is left alone
    EXPECT_EQ(link.sharedRead(2), 1);
    EXPECT_EQ(link.sharedRead(3), 1);

    for (uint32_t i = 0; i < 16; ++i) link.sharedWrite(0x2000 + i, static_cast<uint8_t>(0xA0 + i));
    link.tick();  // sends the frame area
    // The first two FG reads after a tick take nothing; the third takes the frame.
    const uint8_t before = link.fgRead();
    EXPECT_EQ(link.fgRead(), before);
    EXPECT_EQ(link.sharedRead(0x21C0), 0x00);
    const uint8_t after = link.fgRead();
    EXPECT_NE(after & 0x80, before & 0x80);
    EXPECT_EQ(after & 0x7F, 0x7F);  // master flag in bit 0
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(link.sharedRead(0x21C0 + i), 0xA0 + i) << i;
    EXPECT_EQ(link.inTransit(), 0u);
}

TEST(Model2Link, RoleByteMakesAMasterAndFramesReachTheNextTick) {
    Model2Link link;
    link.cnWrite(1);
    link.sharedWrite(1, 1);
    ASSERT_GT(bringUp(link), 0);
    link.sharedWrite(0x2005, 0x5A);
    link.tick();
    link.tick();  // the next tick takes the frame as well
    EXPECT_EQ(link.sharedRead(0x21C5), 0x5A);
    EXPECT_LE(link.inTransit(), 2u);
}

TEST(Model2Link, EmptyFramesStillToggleAndShortMessagesAreSafe) {
    Model2Link link;
    link.cnWrite(1);
    link.setFG(true);
    ASSERT_GT(bringUp(link), 0);
    link.sharedWrite(0x12, 0);
    link.sharedWrite(0x13, 0);  // frame size 0 from now on
    link.tick();
    EXPECT_EQ(link.lastMessage().size(), 1u);  // the end-of-cycle message cut to its first byte
    const uint8_t zfg = link.zfg();
    link.fgRead();
    link.fgRead();
    link.fgRead();
    EXPECT_NE(link.zfg(), zfg);  // the empty frame came back

    // Set to 0 before the link is up, even the id and size messages are one byte long:
    // their missing bytes read 0, so the ring counts no node.
    Model2Link tiny;
    tiny.cnWrite(1);
    tiny.sharedWrite(0x12, 0);
    tiny.sharedWrite(0x13, 0);
    tiny.setFG(true);
    ASSERT_GT(bringUp(tiny), 0);
    EXPECT_EQ(tiny.count(), 0);
    tiny.tick();
    EXPECT_EQ(tiny.lastMessage().size(), 1u);
}

TEST(Model2Link, ARelayForwardingItsOwnFramesEndsEveryPass) {
    Model2Link link;
    link.cnWrite(1);
    link.setFG(true);
    ASSERT_GT(bringUp(link), 0);
    // Now a relay (role 0, not master): every frame it takes it sends on round the ring,
    // which is itself. Each pass still ends and the queue stays bounded.
    link.tick();
    link.setFG(false);
    link.sharedWrite(1, 0);
    for (int f = 0; f < 200; ++f) {
        link.fgRead();
        link.fgRead();
        link.fgRead();
        link.tick();
    }
    EXPECT_LE(link.inTransit(), Model2Link::ringLimit);
    // A frame size changed after a frame was queued: the copy stops at the message's end.
    link.sharedWrite(0x12, 0xFF);
    link.sharedWrite(0x13, 0xFF);
    link.fgRead();
    link.fgRead();
    link.fgRead();
    link.reset();
    EXPECT_EQ(link.inTransit(), 0u);
    EXPECT_FALSE(link.alive());
    EXPECT_EQ(link.cnRead(), 0xFE);
}
