// Akiko on a fake bus: the register file, the command and response rings, data DMA
// into slots with its timing, CD audio with subcode Q and the end message, the TOC,
// chunky-to-planar conversion and the EEPROM over the NVRAM port.
#include "systems/amiga/cd/Akiko.hpp"
#include "systems/amiga/cd/CDSwitches.hpp"
#include "systems/amiga/tests/AmigaDiscFixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vantile::amiga {
namespace {

using testing::FakeBus;

constexpr uint32_t rings = 0x10000, slots = 0x20000;

struct AkikoRig {
    FakeBus bus;
    std::shared_ptr<CDImage> disc = testing::openTestDisc();
    Akiko akiko{bus, disc};
    AkikoRig() { akiko.write(5, rings, 0xFFFFFFFF); }

    void send(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) bus.memory[rings + 0x200 + size_t(akiko.cmdEnd)] = b, akiko.cmdEnd = (akiko.cmdEnd + 1) & 255;
        akiko.write(7, uint32_t(akiko.cmdEnd) << 16, 0x00FF0000);
    }
    std::vector<uint8_t> response(int at, int n) const {
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) out.push_back(bus.memory[rings + size_t((at + i) & 255)]);
        return out;
    }
    void acknowledge() { akiko.write(1, akiko.status0 & ~0x10000000u, 0xFFFFFFFF); }
    // A 13-byte seek/read/play packet over [start, end) given as LBAs.
    static std::vector<uint8_t> packet(uint8_t cmd, int start, int end, uint8_t b7, uint8_t b8, uint8_t b10) {
        auto s = Akiko::msf(start + 150), e = Akiko::msf(end + 150);
        return {cmd, s[0], s[1], s[2], e[0], e[1], e[2], b7, b8, 0, b10, 0, 0};
    }
    int track2() const { return int(disc->tracks()[1].start); }
};

struct SwitchGuard {
    std::string name;
    SwitchGuard(const char* n, const char* v) : name(n) {
        setenv(n, v, 1);
        CDSwitches::reload();
    }
    ~SwitchGuard() {
        unsetenv(name.c_str());
        CDSwitches::reload();
    }
};

TEST(AmigaAkiko, IdentityAndEnableWriteDropsPendingBits) {
    AkikoRig r;
    EXPECT_EQ(r.akiko.read(0), 0x0000CAFEu);
    EXPECT_EQ(r.akiko.read16(0xB80002), 0xCAFE);
    EXPECT_EQ(r.akiko.read16(0xB80000), 0x0000);
    EXPECT_EQ(r.akiko.read8(0xB80003), 0xFE);
    r.akiko.write(1, 0x94000000, 0xFFFFFFFF);
    r.akiko.write(2, 0x10000000, 0xFFFFFFFF);
    EXPECT_EQ(r.akiko.status0, 0x10000000u);
    // A byte write stores zeros in the lanes it did not write.
    r.akiko.write8(0xB80010, 0x12);
    EXPECT_EQ(r.akiko.read(4), 0x12000000u);
}

TEST(AmigaAkiko, RingRepliesWithChecksumsAndUnknownNibbleStops) {
    AkikoRig r;
    r.send({0x02, 0x00, 0x03, 0x00});
    EXPECT_EQ(r.response(0, 6), (std::vector<uint8_t>{0x02, 0x00, 0xFD, 0x03, 0x00, 0xFC}));
    EXPECT_EQ(r.akiko.cmdStart, 4);
    EXPECT_EQ(r.akiko.cmdResp, 6);
    EXPECT_EQ(r.akiko.read(6), 0x00040600u);
    // Drive information: 20 bytes and the processor stops after it.
    r.acknowledge();
    r.send({0x07, 0x00, 0x00, 0x01});
    auto info = r.response(6, 21);
    EXPECT_EQ(info[0], 0x07);
    EXPECT_EQ(info[1], 0x01);
    EXPECT_EQ(info[20], uint8_t(0xFF - 0x08));
    EXPECT_EQ(r.akiko.cmdStart, 6);
    // Nibble 0 is no command: nothing is consumed, now or later.
    r.acknowledge();
    r.akiko.read(6);
    EXPECT_EQ(r.akiko.cmdStart, 6);
    EXPECT_EQ(r.akiko.cmdResp, 27);
}

// A command is taken once all its bytes are in the ring: one that would run past the end
// waits for the rest. A ring whose end no whole number of commands reaches (pause
// commands of 2 bytes round 256 bytes, the end one byte short of them) ends the walk
// within one pass rather than cycling for ever.
TEST(AmigaAkiko, ACommandPastTheRingsEndWaitsForItsBytes) {
    AkikoRig r;
    // Half a seek packet: nothing is taken until its 13th byte is written.
    const auto seek = AkikoRig::packet(0x04, 0, 10, 0, 0, 0);
    r.send(std::vector<uint8_t>(seek.begin(), seek.begin() + 6));
    EXPECT_EQ(r.akiko.cmdStart, 0);
    EXPECT_EQ(r.akiko.cmdResp, 0);
    r.send(std::vector<uint8_t>(seek.begin() + 6, seek.end()));
    EXPECT_EQ(r.akiko.cmdStart, 13);
    EXPECT_EQ(r.akiko.cmdResp, 3);

    // A ring full of pause commands (2 bytes) from position 1, its end at 0: 127 are
    // taken, and the 128th, one byte short of the end, waits.
    AkikoRig odd;
    std::fill_n(odd.bus.memory.begin() + rings + 0x200, 256, uint8_t(0x02));
    odd.akiko.write(6, 0x00010000, 0x00FF0000);
    EXPECT_EQ(odd.akiko.cmdStart, 255);
    EXPECT_EQ(odd.akiko.cmdResp, (127 * 3) & 0xFF);
}

TEST(AmigaAkiko, TOCEntriesAfterASeekAreDelayedAndWaitForTheAcknowledge) {
    AkikoRig r;
    const int64_t ms = r.bus.hz / 1000;
    r.send(AkikoRig::packet(0x04, 0, 0, 0, 0, 0));  // seek to the start: TOC from 0xA2
    EXPECT_EQ(r.response(0, 3), (std::vector<uint8_t>{0x04, 0x00, 0xFB}));
    // An unacknowledged response holds the ring.
    r.send({0x05, 0x00, 0x00});
    EXPECT_EQ(r.akiko.cmdStart, 13);
    r.acknowledge();
    r.akiko.read(7);
    EXPECT_EQ(r.akiko.cmdStart, 16);
    EXPECT_EQ(r.bus.next, r.bus.clock + ms);
    // With the response bit set again the entry waits in steps of 256 colour clocks.
    r.akiko.write(1, 0x10000000, 0xFFFFFFFF);
    r.bus.runTo(ms, r.akiko);
    EXPECT_EQ(r.akiko.cmdResp, 3);
    EXPECT_EQ(r.bus.next, ms + 256);
    r.acknowledge();
    r.bus.runTo(ms + 256, r.akiko);
    auto e = r.response(3, 16);
    EXPECT_EQ(e[0], 0x06);
    EXPECT_EQ(e[1], 0x00);
    EXPECT_EQ(e[2 + 3], 0xA2);
    auto lead = Akiko::msf(r.disc->leadOut() + 150);
    EXPECT_EQ(e[2 + 8], lead[0]);
    EXPECT_EQ(e[2 + 9], lead[1]);
    EXPECT_EQ(e[2 + 10], lead[2]);
    int sum = 0;
    for (int i = 0; i < 15; ++i) sum += e[size_t(i)];
    EXPECT_EQ(e[15], uint8_t(0xFF - sum));
    // Then the tracks in order: track 1 is data.
    r.acknowledge();
    r.send({0x05, 0x00, 0x00});
    r.bus.runTo(r.bus.clock + ms, r.akiko);
    auto t1 = r.response(19, 15);
    EXPECT_EQ(t1[2 + 1], 0x41);
    EXPECT_EQ(t1[2 + 3], 0x01);
    EXPECT_EQ(t1[2 + 9], 0x02);  // 00:02:00
}

TEST(AmigaAkiko, DataReadIntoSlotsWithDoubleSpeedSeekAndOrResume) {
    AkikoRig r;
    r.akiko.write(4, slots, 0xFFFFFFFF);
    r.akiko.write(2, 0x04000000, 0xFFFFFFFF);
    r.send(AkikoRig::packet(0x04, 16, 40, 0x80, 0x40, 0));
    EXPECT_EQ(r.response(0, 2), (std::vector<uint8_t>{0x04, 0x02}));
    EXPECT_EQ(r.akiko.speed, 2);
    r.acknowledge();
    r.akiko.write(8, 0x00030000, 0xFFFFFFFF);
    r.akiko.write(9, 0x04000000, 0xFFFFFFFF);
    const int64_t sector = r.bus.hz / 75;
    // 16 sectors from the head is a near seek: only the spin-up and half a sector time.
    EXPECT_EQ(r.bus.next, r.bus.hz * 460 / 1000 + sector / 2);
    r.bus.runTo(r.bus.next + sector, r.akiko);
    EXPECT_EQ(r.akiko.readMask, 0x0003);
    EXPECT_EQ(r.akiko.status0 & 0x04000000u, 0x04000000u);
    EXPECT_EQ(r.bus.raised, 1);
    EXPECT_EQ(r.bus.next, INT64_MAX);
    const uint8_t* s0 = r.bus.memory.data() + slots;
    EXPECT_EQ(s0[3], 0);
    EXPECT_EQ(s0[4], 0xFF);
    EXPECT_EQ(s0[11], 0xFF);
    EXPECT_EQ(s0[12], 0x00);
    EXPECT_EQ(s0[13], 0x02);
    EXPECT_EQ(s0[14], 0x16);
    EXPECT_EQ(s0[15], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s0 + 17), 5), "CD001");
    EXPECT_EQ(r.bus.memory[slots + 0x1000 + 3], 1);
    // The "or" request resumes without a seek: the third sector goes to slot 2.
    const int64_t at = r.bus.clock;
    r.akiko.write(8, 0x00040000, 0xFFFFFFFF);
    EXPECT_EQ(r.bus.next, at + sector / 2);
    r.bus.runTo(r.bus.next, r.akiko);
    EXPECT_EQ(r.bus.memory[slots + 0x2000 + 3], 2);
    EXPECT_EQ(r.akiko.lbaCur, 19);
}

// The timing and time-offset switches: when the first sector of a single-speed read of
// LBA 16 is due (spin-up, no seek, one sector time) and the time written into its slot.
TEST(AmigaAkiko, SpeedSeekAndOffsetSwitches) {
    struct Case {
        const char* var;
        const char* value;  // nullptr: none set
        int64_t (*due)(int64_t hz);
        uint8_t seconds;  // byte 13 of the slot: the seconds of the sector's time
    };
    const Case cases[] = {
        {nullptr, nullptr, [](int64_t hz) { return hz * 460 / 1000 + hz / 75; }, 0x02},
        {"AMIGA_CD32_SEEK", "0", [](int64_t hz) { return hz / 75; }, 0x02},
        {"AMIGA_CD32_SEEK", "no", [](int64_t hz) { return hz * 460 / 1000 + hz / 75; }, 0x02},
        {"AMIGA_CD32_SPEED", "2", [](int64_t hz) { return hz * 460 / 1000 + hz / 150; }, 0x02},
        {"AMIGA_CD32_SPEED", "0", [](int64_t hz) { return hz * 460 / 1000 + 64; }, 0x02},
        {"AMIGA_CD32_SPEED", "fast", [](int64_t hz) { return hz * 460 / 1000 + hz / 75; }, 0x02},
        {"AMIGA_AKIKO_ABS", "0", [](int64_t hz) { return hz * 460 / 1000 + hz / 75; }, 0x00},
        {"AMIGA_AKIKO_ABS", "1", [](int64_t hz) { return hz * 460 / 1000 + hz / 75; }, 0x02},
    };
    for (const auto& c : cases) {
        std::unique_ptr<SwitchGuard> guard;
        if (c.var) guard = std::make_unique<SwitchGuard>(c.var, c.value);
        const std::string label = c.var ? std::string(c.var) + "=" + c.value : "(none)";
        AkikoRig r;
        r.akiko.write(4, slots, 0xFFFFFFFF);
        const int offset = CDSwitches::get().timeOffset;
        // The packet's times are in the same offset as the switch sets.
        auto s = Akiko::msf(16 + offset), e = Akiko::msf(40 + offset);
        r.send({0x04, s[0], s[1], s[2], e[0], e[1], e[2], 0x80, 0, 0, 0, 0, 0});
        r.acknowledge();
        r.akiko.write(8, 0x00010000, 0xFFFFFFFF);
        const int64_t start = r.bus.clock;
        r.akiko.write(9, 0x04000000, 0xFFFFFFFF);
        EXPECT_EQ(r.bus.next - start, c.due(r.bus.hz)) << label;
        r.bus.runTo(r.bus.next, r.akiko);
        EXPECT_EQ(r.akiko.readMask, 0x0001) << label;
        EXPECT_EQ(r.bus.memory[slots + 13], c.seconds) << label;
        EXPECT_EQ(r.bus.memory[slots + 14], 0x16) << label;
    }
}

TEST(AmigaAkiko, FarSeekCostsSpinUpAndTwoHundredMilliseconds) {
    AkikoRig r;
    const int64_t sector = r.bus.hz / 75;
    r.send(AkikoRig::packet(0x04, 30000, 30010, 0x80, 0, 0));
    r.akiko.write(8, 0x00010000, 0xFFFFFFFF);
    r.akiko.write(9, 0x04000000, 0xFFFFFFFF);
    EXPECT_EQ(r.bus.next - r.bus.clock, r.bus.hz * 660 / 1000 + sector);
    // The next read 10,000 sectors on is near.
    r.akiko.write(9, 0, 0xFFFFFFFF);
    r.acknowledge();
    r.send(AkikoRig::packet(0x04, 40000, 40010, 0x80, 0, 0));
    r.akiko.write(9, 0x04000000, 0xFFFFFFFF);
    EXPECT_EQ(r.bus.next - r.bus.clock, sector);
}

TEST(AmigaAkiko, AudioPlayFramesEndMessageAndSubcodeQ) {
    AkikoRig r;
    const int t2 = r.track2();
    r.send(AkikoRig::packet(0x04, t2, t2 + 10, 0, 0, 0x04));
    EXPECT_EQ(r.response(0, 6), (std::vector<uint8_t>{0x04, 0x42, 0xB9, 0x04, 0x0B, 0xF0}));
    EXPECT_TRUE(r.akiko.audioActive);
    r.akiko.write(2, 0x80000000, 0xFFFFFFFF);
    int samples = 0, frames = 0, nonZero = 0;
    double clock = 0;
    while (auto s = r.akiko.audioSample(44100)) {
        ++samples;
        if (s->first) ++nonZero;
        clock += double(r.bus.hz) / 44100;
        r.bus.runTo(int64_t(clock), r.akiko);
        if (r.akiko.status0 & 0x80000000u) {
            ++frames;
            r.akiko.status0 &= ~0x80000000u;
        }
    }
    EXPECT_EQ(samples, 5880);
    EXPECT_GT(nonZero, 5000);
    EXPECT_NEAR(frames, 10, 1);
    EXPECT_TRUE(r.akiko.audioEnded);
    r.acknowledge();
    r.bus.runTo(r.bus.clock + 2, r.akiko);
    EXPECT_EQ(r.response(6, 3), (std::vector<uint8_t>{0x04, 0x01, 0xFA}));

    // Subcode Q while playing: relative and absolute time in BCD.
    r.acknowledge();
    r.send(AkikoRig::packet(0x04, t2, t2 + 100, 0, 0, 0x04));
    r.akiko.audioLBA = t2 + 50;
    r.acknowledge();
    r.send({0x06, 0x00});
    auto q = r.response(r.akiko.cmdResp - 16, 15);
    EXPECT_EQ(q[0], 0x06);
    EXPECT_EQ(q[3], 0x01);
    EXPECT_EQ(q[4], 0x02);
    EXPECT_EQ((std::vector<uint8_t>(q.begin() + 6, q.begin() + 9)), (std::vector<uint8_t>{0x00, 0x00, 0x50}));
    auto abs = Akiko::msf(t2 + 50 + 150);
    EXPECT_EQ((std::vector<uint8_t>(q.begin() + 10, q.begin() + 13)), (std::vector<uint8_t>(abs.begin(), abs.end())));
    EXPECT_EQ(Akiko::msf(1200), (std::array<uint8_t, 3>{0x00, 0x16, 0x00}));
}

TEST(AmigaAkiko, PauseResumeAndQWithoutAudio) {
    AkikoRig r;
    r.send({0x06, 0x00});
    EXPECT_EQ(r.response(0, 2), (std::vector<uint8_t>{0x06, 0x80}));
    r.acknowledge();
    r.send(AkikoRig::packet(0x04, r.track2(), r.track2() + 50, 0, 0, 0x04));
    r.acknowledge();
    r.send({0x02, 0x00});
    EXPECT_EQ(r.response(r.akiko.cmdResp - 3, 2), (std::vector<uint8_t>{0x02, 0x08}));
    EXPECT_FALSE(r.akiko.audioSample(48000));
    r.acknowledge();
    r.send({0x03, 0x00});
    EXPECT_EQ(r.response(r.akiko.cmdResp - 3, 2), (std::vector<uint8_t>{0x03, 0x08}));
    EXPECT_TRUE(r.akiko.audioSample(48000));
    // Muted: the play goes on but gives no samples.
    r.akiko.muted = true;
    EXPECT_FALSE(r.akiko.audioSample(48000));
    EXPECT_TRUE(r.akiko.audioActive);
}

TEST(AmigaAkiko, PlayOnADataTrackIsRefusedUnlessSwitchedToPlay) {
    {
        AkikoRig r;
        r.send(AkikoRig::packet(0x04, 0, 100, 0, 0, 0x04));
        EXPECT_EQ(r.response(0, 2), (std::vector<uint8_t>{0x04, 0x80}));
        EXPECT_FALSE(r.akiko.audioActive);
        EXPECT_EQ(r.akiko.settleClocks, r.bus.hz * 400 / 1000);
    }
    SwitchGuard play("AMIGA_AKIKO_DATAPLAY", "0");
    AkikoRig r;
    r.send(AkikoRig::packet(0x04, 0, 100, 0, 0, 0x04));
    EXPECT_EQ(r.response(0, 2), (std::vector<uint8_t>{0x04, 0x42}));
    EXPECT_TRUE(r.akiko.audioActive);
}

TEST(AmigaAkiko, BehaviourSwitchesChangeRepliesAndRequests) {
    {
        SwitchGuard quiet("AMIGA_AKIKO_ASYNC", "0");
        AkikoRig r;
        r.send(AkikoRig::packet(0x04, r.track2(), r.track2() + 1, 0, 0, 0x04));
        EXPECT_EQ(r.response(0, 3), (std::vector<uint8_t>{0x04, 0x08, 0xF3}));
        EXPECT_EQ(r.akiko.cmdResp, 3);
        while (r.akiko.audioSample(44100)) {
        }
        r.acknowledge();
        r.bus.runTo(r.bus.clock + 10, r.akiko);
        EXPECT_EQ(r.akiko.cmdResp, 3);  // no end message
    }
    {
        SwitchGuard before("AMIGA_AKIKO_UNPAUSE_BEFORE", "1");
        AkikoRig r;
        r.send(AkikoRig::packet(0x04, r.track2(), r.track2() + 50, 0, 0, 0x04));
        r.acknowledge();
        r.send({0x02, 0x00});
        r.acknowledge();
        r.send({0x03, 0x00});
        EXPECT_EQ(r.response(r.akiko.cmdResp - 3, 2), (std::vector<uint8_t>{0x03, 0x00}));  // it was paused
        EXPECT_FALSE(r.akiko.audioPaused);
    }
    {
        SwitchGuard ack("AMIGA_AKIKO_REQ", "ack");
        AkikoRig r;
        r.akiko.readMask = 0x0007;
        r.akiko.write(8, 0x00020000, 0xFFFFFFFF);
        EXPECT_EQ(r.akiko.readMask, 0x0005);
        EXPECT_EQ(r.akiko.readRequestMask, 0x0002);
    }
    {
        SwitchGuard replace("AMIGA_AKIKO_REQ", "replace");
        AkikoRig r;
        r.send(AkikoRig::packet(0x04, 16, 40, 0x80, 0, 0));
        r.akiko.write(8, 0x00030000, 0xFFFFFFFF);
        r.akiko.write(9, 0x04000000, 0xFFFFFFFF);
        r.bus.runTo(r.bus.hz, r.akiko);
        r.akiko.write(8, 0x00040000, 0xFFFFFFFF);
        EXPECT_EQ(r.akiko.readRequestMask, 0x0004);
        EXPECT_EQ(r.bus.next, INT64_MAX);  // "replace" does not restart the transfer
    }
    {
        SwitchGuard toc("AMIGA_AKIKO_TOCPLAY", "0");
        AkikoRig r;
        r.send(AkikoRig::packet(0x04, r.track2(), r.track2() + 50, 0, 0, 0x04));
        r.acknowledge();
        const int resp = r.akiko.cmdResp;
        r.send({0x05, 0x00, 0x00});
        r.bus.runTo(r.bus.clock + r.bus.hz / 1000, r.akiko);
        EXPECT_EQ(r.akiko.cmdResp, resp);  // dropped while audio plays
    }
}

TEST(AmigaAkiko, ChunkyToPlanar) {
    AkikoRig r;
    r.akiko.write(14, 0xFF000000, 0xFFFFFFFF);
    for (int i = 0; i < 7; ++i) r.akiko.write(14, 0, 0xFFFFFFFF);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(r.akiko.read(14), 0x80000000u) << k;
    EXPECT_EQ(r.akiko.read(14), 0x80000000u);  // a ninth read converts again
    r.akiko.write(14, 0x01020304, 0xFFFFFFFF);
    for (int i = 0; i < 7; ++i) r.akiko.write(14, 0, 0xFFFFFFFF);
    std::vector<uint32_t> planes;
    for (int k = 0; k < 8; ++k) planes.push_back(r.akiko.read(14));
    EXPECT_EQ(planes, (std::vector<uint32_t>{0xA0000000, 0x60000000, 0x10000000, 0, 0, 0, 0, 0}));
}

// An I2C master on Akiko's NVRAM register, as the firmware drives it.
struct PortMaster {
    Akiko& a;
    void lines(bool scl, bool sda) {
        // A high data line is let go (input) so the chip can pull it down.
        a.write(12, (scl ? 0x80000000u : 0) | (sda ? 0 : 0x4000u) | 0x8000u, 0xFFFFFFFF);
    }
    bool sda() { return a.read(12) & 0x40000000u; }
    void start() { lines(true, true), lines(true, false), lines(false, false); }
    void stop() { lines(false, false), lines(true, false), lines(true, true); }
    bool byte(int b) {
        for (int i = 7; i >= 0; --i) {
            bool bit = (b >> i) & 1;
            lines(false, bit), lines(true, bit), lines(false, bit);
        }
        lines(false, true), lines(true, true);
        bool ack = !sda();
        lines(false, true);
        return ack;
    }
    int read(bool ack) {
        int v = 0;
        for (int i = 0; i < 8; ++i) {
            lines(false, true), lines(true, true);
            v = v << 1 | sda();
            lines(false, true);
        }
        lines(false, !ack), lines(true, !ack), lines(false, !ack), lines(false, true);
        return v;
    }
};

TEST(AmigaAkiko, NVRAMPortDrivesTheEEPROM) {
    AkikoRig r;
    r.akiko.write(12, 0x0000C000, 0xFFFFFFFF);
    EXPECT_FALSE(r.akiko.eeprom.masterSCL);
    EXPECT_FALSE(r.akiko.eeprom.masterSDA);
    EXPECT_EQ(r.akiko.read(12), 0x0000C000u);
    PortMaster m{r.akiko};
    m.stop();
    m.start();
    EXPECT_TRUE(m.byte(0xA2));
    EXPECT_TRUE(m.byte(0x40));
    EXPECT_TRUE(m.byte(0xC3));
    EXPECT_TRUE(m.byte(0x3C));
    m.stop();
    EXPECT_EQ(r.akiko.eeprom.data[0x140], 0xC3);
    EXPECT_EQ(r.akiko.eeprom.data[0x141], 0x3C);
    m.start();
    m.byte(0xA2);
    m.byte(0x40);
    m.start();
    m.byte(0xA3);
    EXPECT_EQ(m.read(true), 0xC3);
    EXPECT_EQ(m.read(false), 0x3C);
    m.stop();
}

}  // namespace
}  // namespace vantile::amiga
