// The cartridge's audio chip: registers, frame search, start at the first stamp,
// decoding ahead, attenuated render, running dry and its state.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "systems/cdi/GSC38GG307.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

// Reads the whole file into memory. A file that cannot be opened gives an empty vector and no
// error, so a caller that depends on the contents has to check for that.
std::vector<uint8_t> mpegData(const std::string& name) {
    std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wires the chip's callbacks to plain counters and records, with a clock that moves only through
// advance(). The callbacks capture this, so a Chip must stay where it was built and not be copied
// or moved.
struct Chip {
    GSC38GG307 chip;
    // Far from zero on purpose of the checks below: the display clock reads 90,000 two seconds
    // after this, so it counts from a base and not from absolute time.
    AttoTime time{3'000'000, 0};
    std::vector<bool> lines;
    std::optional<AttoTime> audioDelay;
    int transfers = 0, updates = 0;
    std::function<void()> onTransfer = [] {};

    Chip() {
        chip.interrupt = [this](bool l) { lines.push_back(l); };
        chip.now = [this] { return time; };
        chip.schedule = [this](Timer t, std::optional<AttoTime> d, AttoTime) {
            // Requests for other timers are dropped, and the repeat period is ignored; audioDelay
            // holds just the latest first delay.
            if (t == Timer::dvcAudio) audioDelay = d;
        };
        chip.transferRequest = [this] {
            ++transfers;
            onTransfer();
        };
        chip.soundUpdate = [this] { ++updates; };
        // Reset runs after the callbacks are in place because it already uses them: the 10 ms
        // audio tick it schedules is kept in audioDelay. Line changes it may cause are cleared, so
        // tests see their own.
        chip.reset();
        lines.clear();
    }
    void write(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) chip.writeData(b);
    }
    // One millisecond is 10^15 attoseconds.
    void advance(int64_t ms) { time = time + AttoTime{0, ms * 1'000'000'000'000'000}; }
};

// An audio packet of stream 0xC0 without stamps.
std::vector<uint8_t> audioPacket(const std::vector<uint8_t>& payload) {
    // The length field counts what follows it: the 0x0F byte plus the payload. 100 payload bytes
    // give a length of 101 and a packet of 107 bytes.
    const size_t length = payload.size() + 1;
    std::vector<uint8_t> p(7 + payload.size());
    const uint8_t header[7] = {0, 0, 1, 0xC0, uint8_t(length >> 8), uint8_t(length), 0x0F};
    std::copy(header, header + 7, p.begin());
    std::copy(payload.begin(), payload.end(), p.begin() + 7);
    return p;
}

}  // namespace

TEST(GSC38GG307, RegistersAndStatusRead) {
    Chip c;
    EXPECT_EQ(c.audioDelay, (AttoTime{0, 10'000'000'000'000'000}));
    struct Case {
        int index;
        uint16_t value;
    };
    for (const Case& k : {Case{2, 7}, Case{3, 0x900}, Case{7, 0x42}, Case{18, 4}, Case{15, 0}, Case{40, 0}})
        EXPECT_EQ(c.chip.readRegister(k.index), k.value) << k.index;
    c.chip.writeRegister(4, 0x1A);
    // Just the low four bits are kept: 0x1A reads back as 0x0A.
    EXPECT_EQ(c.chip.readRegister(5), 0x0A);
    EXPECT_TRUE(c.chip.pendingStreamChange);
    c.chip.status = 0x14;
    EXPECT_EQ(c.chip.readRegister(1), 0x204);  // little queued and buffered: 0x10 reads 0
    // This is the total since construction, so the status read is matched by a single sound
    // update.
    EXPECT_EQ(c.updates, 1);
    // Interrupt status reads and clears; the line drops once.
    c.chip.isr = 0x004;
    // The status bit was already set, so enabling it is enough to raise the line.
    c.chip.writeRegister(14, 0x004);
    EXPECT_EQ(c.lines, std::vector<bool>{true});
    EXPECT_EQ(c.chip.readRegister(13), 0x004);
    EXPECT_EQ(c.chip.readRegister(13), 0);
    EXPECT_EQ(c.lines, (std::vector<bool>{true, false}));
    // The clock's high half latches the low half.
    c.time = c.time + AttoTime{2, 0};
    const uint32_t clock = c.chip.dclk();
    // 2 s at 45 kHz. 90,000 is 0x15F90, more than 16 bits, so both halves read below are nonzero
    // (1 and 0x5F90).
    EXPECT_EQ(clock, 90'000u);
    EXPECT_EQ(c.chip.readRegister(8), clock >> 16);
    EXPECT_EQ(c.chip.readRegister(9), clock & 0xFFFF);
}

TEST(GSC38GG307, FrameSearchSkipsWhatTheDecoderCannotTake) {
    // Layer II stereo at 32, 48, 56, 80 kbit/s, mono above 192, layer III, free format.
    const std::vector<std::vector<uint8_t>> refused = {
        {0xFF, 0xFD, 0x14, 0x00}, {0xFF, 0xFD, 0x24, 0x00}, {0xFF, 0xFD, 0x34, 0x00}, {0xFF, 0xFD, 0x54, 0x00},
        {0xFF, 0xFD, 0xB4, 0xC0}, {0xFF, 0xFB, 0x94, 0x00}, {0xFF, 0xFD, 0x04, 0x00}, {0xFF, 0xFD, 0x9C, 0x00},
    };
    // The last header, with third byte 0x9C, carries the reserved sampling frequency code 3.
    for (const auto& h : refused) {
        Chip c;
        std::vector<uint8_t> payload = h;
        // Enough bytes that a refusal cannot be mistaken for waiting for more data: the 224 kbit/s
        // mono header at 48 kHz would need 144 * 224,000 / 48,000 = 672.
        payload.resize(2000, 0);
        c.write(audioPacket(payload));
        ASSERT_EQ(c.chip.buffered(), 2000);
        c.chip.decodePending();
        // A header takes four bytes, so the last three could still be the start of one completed
        // by the next packet.
        EXPECT_EQ(c.chip.buffered(), 3) << int(h[2]);  // scanned to the last 3 bytes
        EXPECT_EQ(c.chip.queued(), 0u);
    }
}

TEST(GSC38GG307, StartsAtTheFirstStampAndPlays) {
    Chip c;
    c.chip.writeRegister(14, 0x00F);
    const auto stream = mpegData("system.mpg");
    ASSERT_FALSE(stream.empty());
    c.write(stream);
    ASSERT_TRUE(c.chip.scrStartValid);
    // Widened to signed 64 bits before subtracting, so a stamp already in the past shows as
    // negative instead of wrapping.
    const int64_t wait = c.chip.scrStartTime - int64_t(c.chip.dclk());
    EXPECT_GE(wait, 0);
    c.chip.decodePending();
    // 1152 samples per channel is one Layer II frame.
    EXPECT_GE(c.chip.queued(), 1152u);
    EXPECT_EQ(c.chip.sampleRate, 44'100);  // made at 44.1 kHz
    EXPECT_NE(c.chip.isr & 0x014, 0);
    // Ticks before the stamp keep it silent.
    std::vector<float> out;
    while (int64_t(c.chip.dclk()) + 450 < c.chip.scrStartTime) {
        // 450 clock ticks are 10 ms, so each step taken here still ends before the stamp, and the
        // one step after the loop reaches or passes it.
        c.advance(10);
        c.chip.audioTick();
        ASSERT_FALSE(c.chip.dspEnable);
    }
    c.chip.render(100, out);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    c.advance(10);
    c.chip.audioTick();
    EXPECT_TRUE(c.chip.dspEnable);
    out.clear();
    // Rendering moves head on, so the start is noted first; the comparison relies on the played
    // samples still lying at their old indices.
    const size_t first = c.chip.head;
    c.chip.render(500, out);
    double energy = 0;
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(out[2 * i], c.chip.samplesL[first + i] / 32768.0f);  // default: straight through
        ASSERT_EQ(out[2 * i + 1], c.chip.samplesR[first + i] / 32768.0f);
        energy += out[2 * i] * out[2 * i];
    }
    // Without this, a silent stream would satisfy the comparisons above.
    EXPECT_GT(energy, 0.0);
    // Played out with little left: one tick stops playback and says so.
    while (c.chip.queued() > 0) {
        out.clear();
        c.chip.render(1000, out);
        // Refills the queue after each render, so the loop ends once nothing decodable remains
        // either.
        c.chip.decodePending();
    }
    c.chip.audioTick();
    EXPECT_FALSE(c.chip.dspEnable);
    EXPECT_NE(c.chip.isr & 0x008, 0);
    EXPECT_EQ(c.chip.status & 0x18, 0x08);
}

TEST(GSC38GG307, AttenuationMutesThroughTheDSPWindow) {
    Chip c;
    c.chip.dspEnable = true;
    c.chip.samplesL = {16384, 16384};
    c.chip.samplesR = {-8192, -8192};
    std::vector<float> out;
    c.chip.render(1, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -0.25f}));
    // Register 17 selects an address and register 18 writes its data. Five data writes follow but
    // four updates are counted, as many as there are attenuation values.
    c.chip.writeRegister(17, 1);
    c.chip.writeRegister(18, 0x93);
    c.chip.writeRegister(17, 7);
    for (int i = 0; i < 4; ++i) c.chip.writeRegister(18, 0x80);
    EXPECT_EQ(c.updates, 4);
    out.clear();
    c.chip.render(1, out);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f}));
    // 20 dB down on both straight paths.
    c.chip.writeRegister(17, 1);
    c.chip.writeRegister(18, 0x93);
    c.chip.writeRegister(17, 7);
    // 20 dB is a factor of 0.1, so 0.5 becomes 0.05. The two middle values stay muted; an open
    // cross path would add to the result.
    for (uint8_t v : {20, 0x80, 0x80, 20}) c.chip.writeRegister(18, v);
    // The two earlier renders used up both samples of each queue.
    c.chip.samplesL.push_back(16384);
    c.chip.samplesR.push_back(16384);
    out.clear();
    c.chip.render(1, out);
    EXPECT_NEAR(out[0], 0.05f, 1e-6);
    EXPECT_NEAR(out[1], 0.05f, 1e-6);
}

TEST(GSC38GG307, TransferThenResetClearsWhatItDelivered) {
    Chip c;
    c.onTransfer = [&] { c.write(audioPacket(std::vector<uint8_t>(100, 0x55))); };
    c.chip.writeRegister(0, 0x8001);
    EXPECT_EQ(c.transfers, 1);
    // Zero shows the order: the transfer runs inside the register write and the reset follows. The
    // other way round, 100 bytes would remain.
    EXPECT_EQ(c.chip.buffered(), 0);
    EXPECT_EQ(c.chip.cmd, 0x8001);
}

TEST(GSC38GG307, BufferDropsBeyondItsSize) {
    Chip c;
    for (int i = 0; i < 3; ++i) c.write(audioPacket(std::vector<uint8_t>(30'000, 0)));
    // 90,000 bytes were offered, so this tests the limit only while esBytes is below that.
    EXPECT_EQ(c.chip.buffered(), GSC38GG307::esBytes);
}

TEST(GSC38GG307, StateRoundTripAndRefusals) {
    Chip c;
    c.write(mpegData("system.mpg"));
    c.chip.decodePending();
    c.chip.dspEnable = true;
    std::vector<float> out;
    // Leaves the saved state partway through the queue, with playback running.
    c.chip.render(300, out);
    StateWriter w;
    c.chip.save(w);
    {
        Chip d;
        StateReader r(w.data);
        ASSERT_TRUE(d.chip.load(r));
        StateWriter again;
        d.chip.save(again);
        EXPECT_EQ(again.data, w.data);
        // Both play on alike.
        std::vector<float> a, b;
        c.chip.render(2000, a);
        d.chip.render(2000, b);
        EXPECT_EQ(a, b);
    }
    struct Damage {
        const char* what;
        std::function<void(GSC38GG307&)> set;
        bool accepted;
    };
    const std::vector<Damage> damages = {
        {"stream", [](GSC38GG307& g) { g.stream = 16; }, false},
        {"long queues", [](GSC38GG307& g) {
             g.samplesL.assign(GSC38GG307::maxQueuedSamples + 1, 0);
             // Equal queues and a zero head leave the length as the one thing wrong.
             g.samplesR = g.samplesL;
             g.head = 0;
         }, false},
        {"rate", [](GSC38GG307& g) { g.sampleRate = 0; }, false},
        {"attenuation index", [](GSC38GG307& g) { g.attenIndex = 5; }, false},
        {"unequal queues", [](GSC38GG307& g) { g.samplesR.push_back(1); }, true},
    };
    for (const Damage& dmg : damages) {
        Chip bad;
        bad.write(mpegData("system.mpg"));
        bad.chip.decodePending();
        dmg.set(bad.chip);
        StateWriter bw;
        bad.chip.save(bw);
        Chip target;
        StateWriter before;
        target.chip.save(before);
        StateReader r(bw.data);
        EXPECT_EQ(target.chip.load(r), dmg.accepted) << dmg.what;
        if (dmg.accepted) {
            // Unequal queues do not refuse the state; it loads with nothing queued.
            EXPECT_EQ(target.chip.queued(), 0u);
            continue;
        }
        StateWriter after;
        target.chip.save(after);
        EXPECT_EQ(after.data, before.data) << dmg.what;
    }
    // More buffered bytes than the buffer holds.
    {
        StateWriter big;
        Chip g;
        g.chip.save(big);
        // The buffer array is followed by the decoder array and the line: rebuild it.
        Chip target;
        std::vector<uint8_t> data = big.data;
        const size_t decoderBytes = size_t(4 + 16'392 + 1);
        // The chip is fresh, so its buffer array is just a four-byte count of zero.
        const size_t bufferAt = data.size() - decoderBytes - 4;
        ASSERT_EQ(data[bufferAt], 0);
        // Copied before the resize below cuts it off.
        std::vector<uint8_t> tail(data.end() - ptrdiff_t(decoderBytes), data.end());
        data.resize(bufferAt);
        const uint32_t n = GSC38GG307::esBytes + 1;
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(n >> (8 * i)));
        // The bytes really are supplied, so the load fails on the count and not on running out of
        // data.
        data.resize(data.size() + n, 0);
        data.insert(data.end(), tail.begin(), tail.end());
        StateReader r(data);
        EXPECT_FALSE(target.chip.load(r));
    }
    for (size_t cut : {size_t(5), w.data.size() - 1}) {
        Chip t;
        StateReader r(w.data.data(), cut);
        EXPECT_FALSE(t.chip.load(r)) << cut;
    }
}
