// Mikey's display (pixel formats, rotations, flip, DMA off), Mikey's audio channels and
// timer chaining, and Suzy's scaling, literal lines and collision switches, driven through
// the chips' registers with no program running.
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vantile::lynx {
namespace {

struct IdleMachine {
    LynxHost host;
    IdleMachine() {
        const std::vector<uint8_t> idle = {0x80, 0x08, 0x04, 0x00, 0x00, 0x0C, 'B', 'S', '9', '3', 0x80, 0xFE};
        const auto boot = testing::standInBootROM();
        EXPECT_EQ(lynxhost_open(&host, idle.data(), uint32_t(idle.size()), boot.data(), 512, 0), 0);
    }
    LynxSystem& sys() { return *host.lynx; }
};

// ---- Display -----------------------------------------------------------------------

// A picture of our own that the display draws into, and how often it was asked for one.
struct DisplayPicture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(LynxHost::pictureWords * 4, 0xEE);
    int handedOut = 0;
    static uint8_t* next(void* self, uint32_t) {
        auto* p = static_cast<DisplayPicture*>(self);
        ++p->handedOut;
        return p->bytes.data();
    }
};

// Runs Mikey from event to event until the display has asked for `calls` pictures.
void runUntilPictures(LynxSystem& s, const DisplayPicture& p, int calls) {
    for (int guard = 0; p.handedOut < calls && guard < 100000; ++guard) {
        if (s.gNextTimerEvent > s.gSystemCycleCount) s.gSystemCycleCount = s.gNextTimerEvent;
        s.mikey->update();
    }
    ASSERT_EQ(p.handedOut, calls);
}

// One whole frame drawn with the given attributes: the attributes ask for a picture, the
// first end of frame for the one drawn, the next end of frame closes it.
DisplayPicture drawFrame(LynxSystem& s, uint32_t rotation, uint32_t format, uint32_t pitch) {
    DisplayPicture p;
    s.mikey->displaySetAttributes(rotation, format, pitch, &DisplayPicture::next, &p, 0);
    runUntilPictures(s, p, 3);
    return p;
}

uint32_t pixel32(const DisplayPicture& p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p.bytes.data() + at, 4);
    return v;
}
uint16_t pixel16(const DisplayPicture& p, size_t at) {
    uint16_t v;
    std::memcpy(&v, p.bytes.data() + at, 2);
    return v;
}

void fillDisplay(LynxSystem& s, uint16_t base, uint8_t value) {
    s.poke(0xFD94, uint8_t(base));
    s.poke(0xFD95, uint8_t(base >> 8));
    std::memset(s.ramPointer() + base, value, 80 * 102);
}

TEST(MikeyDisplay, PixelFormatsOfAPaletteEntry) {
    struct Case {
        uint32_t format;
        uint8_t low, high;  // palette registers 0xFDA3 (green) and 0xFDB3 (blue, red)
        uint32_t pixel, bytes;
    };
    const Case cases[] = {
        {5, 0x0A, 0xF0, 0x0000AAFF, 4},  // blue 15, red 0, green 10
        {3, 0x0F, 0x08, 0x8FE0, 2},      // green 15, red 8: red 17, green 63
        {2, 0x0F, 0x08, 0x47E0, 2},      // red5 = 17, green5 = 31, blue 0
        {1, 0x0F, 0x08, 0x03F1, 2},      // blue 0, green5 = 31, red5 = 17
        {0, 0x0F, 0x08, 0x9C, 1},        // red 8 >> 1, green 15 >> 1, blue 0
    };
    for (const auto& c : cases) {
        IdleMachine m;
        LynxSystem& s = m.sys();
        s.poke(0xFDA3, c.low);
        s.poke(0xFDB3, c.high);
        fillDisplay(s, 0x2000, 0x33);
        const DisplayPicture p = drawFrame(s, 1, c.format, 160 * c.bytes);
        const uint32_t got = c.bytes == 4 ? pixel32(p, 0) : c.bytes == 2 ? pixel16(p, 0) : p.bytes[0];
        EXPECT_EQ(got, c.pixel) << "format " << c.format;
        // The line's last pixel and the last line's last pixel take the same colour.
        const size_t last = (101 * 160 + 159) * c.bytes;
        const uint32_t end = c.bytes == 4 ? pixel32(p, last) : c.bytes == 2 ? pixel16(p, last) : p.bytes[last];
        EXPECT_EQ(end, c.pixel) << "format " << c.format;
    }
}

TEST(MikeyDisplay, ThreeBytePixelsAreBlueGreenRedInEveryRotation) {
    // Colour 0x123: blue 1, red 2, green 3; each rotation's first pixel is its start.
    struct Case {
        uint32_t rotation, pitch;
        size_t first;
    };
    const Case cases[] = {{1, 480, 0}, {2, 306, 101 * 3}, {3, 480, 16319 * 3}, {4, 306, 159 * 306}};
    for (const auto& c : cases) {
        IdleMachine m;
        LynxSystem& s = m.sys();
        s.poke(0xFDA5, 0x03);
        s.poke(0xFDB5, 0x12);
        fillDisplay(s, 0x2000, 0x55);
        const DisplayPicture p = drawFrame(s, c.rotation, 4, c.pitch);
        EXPECT_EQ(p.bytes[c.first], 0x11) << "rotation " << c.rotation;
        EXPECT_EQ(p.bytes[c.first + 1], 0x33) << "rotation " << c.rotation;
        EXPECT_EQ(p.bytes[c.first + 2], 0x22) << "rotation " << c.rotation;
    }
}

TEST(MikeyDisplay, TurnedClockwiseLinesFillColumnsFromTheRight) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    fillDisplay(s, 0x2000, 0x11);
    std::memset(s.ramPointer() + 0x2000 + 80, 0x22, 80);  // the second line in pen 2
    const DisplayPicture p = drawFrame(s, 2, 5, 408);
    // With the reset palette pen i is green i.
    for (int row = 0; row < 160; ++row) {
        EXPECT_EQ(pixel32(p, size_t(row) * 408 + 101 * 4), 0x1100u) << row;
        EXPECT_EQ(pixel32(p, size_t(row) * 408 + 100 * 4), 0x2200u) << row;
    }
    EXPECT_EQ(pixel32(p, 99 * 4), 0x1100u);
}

TEST(MikeyDisplay, FlipReadsDownwardsLowNibbleFirst) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    fillDisplay(s, 0x2000, 0x00);
    uint8_t* ram = s.ramPointer();
    ram[0x2003] = 0x12, ram[0x2002] = 0x34, ram[0x2004] = 0x77;
    s.poke(0xFD92, 0x03);  // DMA on, flip
    const DisplayPicture p = drawFrame(s, 1, 5, 640);
    const uint32_t pens[4] = {2, 1, 4, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel32(p, size_t(i) * 4), pens[i] * 0x1100) << i;
}

TEST(MikeyDisplay, DmaOffDrawsNothingRaisesNothingAndCostsNothing) {
    for (bool dma : {true, false}) {
        IdleMachine m;
        LynxSystem& s = m.sys();
        fillDisplay(s, 0x2000, 0x11);
        s.poke(0xFD01, 0x98);  // timer 0: its interrupt, reload, count, 1 MHz
        s.poke(0xFD92, dma ? 0x01 : 0x00);
        DisplayPicture p;
        s.mikey->displaySetAttributes(1, 5, 640, &DisplayPicture::next, &p, 0);
        runUntilPictures(s, p, 2);
        // Ten lines into the frame: each event that reloads timer 0 was charged, or not.
        uint32_t charged = 0;
        for (int line = 0; line < 10; ++line) {
            s.gSystemCycleCount = std::max(s.gSystemCycleCount, s.gNextTimerEvent);
            const uint32_t before = s.gSystemCycleCount;
            s.poke(0xFD80, 0xFF);
            s.mikey->update();
            charged += s.gSystemCycleCount - before;
            EXPECT_EQ((s.mikey->interruptStatus() & 1) != 0, dma) << "line " << line;
        }
        EXPECT_EQ(charged, dma ? 7u * 720 : 0u);  // lines 4 to 10 are drawn
        EXPECT_EQ(pixel32(p, 0), dma ? 0x1100u : 0xEEEEEEEEu);
    }
}

TEST(MikeyDisplay, AnUnknownFormatGivesABlackPicture) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    fillDisplay(s, 0x2000, 0xFF);
    s.poke(0xFDAF, 0x0F);
    s.poke(0xFDBF, 0xFF);
    const DisplayPicture p = drawFrame(s, 1, 7, 640);
    // An unknown format writes no pixel at all: the picture keeps what it held.
    EXPECT_EQ(pixel32(p, 0), 0xEEEEEEEEu);
    DisplayPicture q;
    s.mikey->displaySetAttributes(1, 7, 640, &DisplayPicture::next, &q, 0);
    std::fill(q.bytes.begin(), q.bytes.end(), 0);
    runUntilPictures(s, q, 3);
    EXPECT_EQ(std::count(q.bytes.begin(), q.bytes.end(), 0), ptrdiff_t(q.bytes.size()));
}

TEST(MikeyDisplay, BlankSignalOnTheThreeLinesBeforeDrawing) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    s.poke(0xFD8A, 0x08);  // IODAT bit 3 an output
    s.poke(0xFD8B, 0x08);
    DisplayPicture p;
    s.mikey->displaySetAttributes(1, 5, 640, &DisplayPicture::next, &p, 0);
    runUntilPictures(s, p, 2);
    // Lines 1 to 6 after the end of frame: bit 3 reads 0 on lines 3 to 5.
    std::string seen;
    for (int line = 1; line <= 6; ++line) {
        s.gSystemCycleCount = std::max(s.gSystemCycleCount, s.gNextTimerEvent);
        s.mikey->update();
        seen += (s.peek(0xFD8B) & 0x08) ? '1' : '0';
    }
    EXPECT_EQ(seen, "110001");
}

// ---- Audio and timer chaining ------------------------------------------------------

// Steps audio channel 0 (clocked at 1 MHz, reload `reload`) through `underflows` underflows.
void underflowChannel0(LynxSystem& s, int underflows) {
    for (int i = 0; i < underflows; ++i) {
        const int32_t count = s.mikey->audio(0).t.count;
        s.gSystemCycleCount += uint32_t(count + 1) * 16;
        s.mikey->update();
    }
}

TEST(MikeyAudio, ChannelSteps) {
    struct Case {
        const char* what;
        uint8_t volume, feedback, shifter, reload, control, output;
        int underflows;
        uint32_t shifterAfter;
        int8_t outputAfter;
    };
    const Case cases[] = {
        {"tap on bit 0 set: a 0 comes in", 64, 0x01, 0x01, 5, 0x18, 0, 1, 0x002, -64},
        {"no tap: ones come in", 40, 0x00, 0x00, 5, 0x18, 0, 12, 0xFFF, 40},
        {"integrate clamps at 127", 100, 0x00, 0x01, 5, 0x38, 100, 1, 0x003, 127},
        {"integrate clamps at -128", 100, 0x01, 0x01, 5, 0x38, uint8_t(-100), 1, 0x002, -128},
        {"reload 0, select 0: no step, output again", 30, 0x00, 0x01, 0, 0x18, 0, 3, 0x001, 30},
    };
    for (const auto& c : cases) {
        IdleMachine m;
        LynxSystem& s = m.sys();
        s.poke(0xFD20, c.volume);
        s.poke(0xFD21, c.feedback);
        s.poke(0xFD23, c.shifter);
        s.poke(0xFD22, c.output);
        s.poke(0xFD24, c.reload);
        s.poke(0xFD26, 0);
        s.poke(0xFD25, c.control);
        underflowChannel0(s, c.underflows);
        EXPECT_EQ(s.mikey->audio(0).shifter & 0xFFF, c.shifterAfter) << c.what;
        EXPECT_EQ(s.mikey->output(0), c.outputAfter) << c.what;
    }
}

TEST(MikeyAudio, WithoutAudioEnabledChannelsStandButWritesStillMix) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    s.gAudioEnabled = 0;
    s.poke(0xFD20, 64);
    s.poke(0xFD24, 5);
    s.poke(0xFD26, 0);
    s.poke(0xFD25, 0x18);
    m.host.sound.clear();
    s.gSystemCycleCount += 16 * 50;
    s.mikey->update();
    EXPECT_EQ(s.mikey->audio(0).t.count, 0);
    EXPECT_TRUE(m.host.sound.empty());
    s.poke(0xFD22, 25);  // a stored output is mixed at once
    ASSERT_EQ(m.host.sound.size(), 2u);
    EXPECT_EQ(m.host.sound[0].delta, 25);
    EXPECT_EQ(m.host.sound[1].side, 1);
}

TEST(MikeyAudio, MixThroughAttenuationsAndMutes) {
    struct Case {
        int channel;
        int8_t output;
        uint8_t attenuation, enable, mute;
        int32_t left, right;
    };
    const Case cases[] = {
        {0, 100, 0x83, 0x11, 0x00, 50, 18},    // 0x80 x 100 / 256, 3 x 100 / 16
        {0, -100, 0x83, 0x11, 0x00, -50, -18}, // truncated toward zero
        {0, 100, 0x83, 0x10, 0x00, 50, 100},   // the right side unattenuated
        {2, 100, 0x83, 0x44, 0x40, 0, 18},     // channel 2's left muted
        {2, 100, 0x83, 0x44, 0x04, 50, 0},     // and its right
        {3, 100, 0x83, 0x11, 0x00, 100, 100},  // enables of another channel
        {1, 100, 0x83, 0x00, 0xFF, 0, 0},
    };
    for (const auto& c : cases) {
        IdleMachine m;
        LynxSystem& s = m.sys();
        m.host.sound.clear();
        const uint32_t base = 0xFD20 + 8 * uint32_t(c.channel);
        s.poke(0xFD40 + uint32_t(c.channel), c.attenuation);
        s.poke(0xFD44, c.enable);
        s.poke(0xFD50, c.mute);
        s.poke(base + 2, uint8_t(c.output));
        int32_t left = 0, right = 0;
        for (const auto& change : m.host.sound) (change.side ? right : left) += change.delta;
        EXPECT_EQ(left, c.left) << "channel " << c.channel << " output " << int(c.output);
        EXPECT_EQ(right, c.right) << "channel " << c.channel << " output " << int(c.output);
    }
}

TEST(Mikey, SerialQueueArrivesNewestFirstAndReportsOverrun) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    s.poke(0xFD10, 0);  // timer 4: a bit time every 128 clocks
    s.poke(0xFD11, 0x18);
    auto bitTimes = [&](int n) {
        for (int i = 0; i < n; ++i) {
            s.gSystemCycleCount += 128;
            s.mikey->update();
        }
    };
    s.poke(0xFD8D, 0x41);
    s.poke(0xFD8D, 0x42);  // looped back behind the first: the next to arrive
    bitTimes(11);
    EXPECT_EQ(s.peek(0xFD8C) & 0x40, 0);
    bitTimes(1);
    EXPECT_EQ(s.peek(0xFD8C) & 0x48, 0x40);
    EXPECT_EQ(s.mikey->receiveData(), 0x42u);
    bitTimes(55);
    EXPECT_EQ(s.mikey->receiveData(), 0x42u);
    bitTimes(1);  // the second word, the first not read: overrun
    EXPECT_EQ(s.mikey->receiveData(), 0x41u);
    EXPECT_EQ(s.peek(0xFD8C) & 0x48, 0x48);
    EXPECT_EQ(s.peek(0xFD8D), 0x41);
    EXPECT_EQ(s.peek(0xFD8C) & 0x48, 0x08);  // reading clears ready, not the error
    s.poke(0xFD8C, 0x08);
    EXPECT_EQ(s.peek(0xFD8C) & 0x08, 0);

    // A full queue of 32 drops what comes after.
    for (int i = 0; i < 40; ++i) s.poke(0xFD8D, uint8_t(i));
    int arrived = 0;
    for (int i = 0; i < 40 * 60 && arrived < 40; ++i) {
        bitTimes(1);
        if (s.peek(0xFD8C) & 0x40) {
            s.peek(0xFD8D);
            ++arrived;
        }
    }
    EXPECT_EQ(arrived, 32);
}

TEST(Mikey, LinkedTimerCountsItsSourcesUnderflows) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    s.poke(0xFD04, 1);  // timer 1: reload 1 at 1 MHz, an underflow every 32 clocks
    s.poke(0xFD06, 1);
    s.poke(0xFD05, 0x18);
    s.poke(0xFD0C, 9);  // timer 3: linked, count 2
    s.poke(0xFD0E, 2);
    s.poke(0xFD0D, 0x9F);
    const uint32_t start = s.gSystemCycleCount;
    s.mikey->update();
    // Timer 1's next underflow is the next event: timer 3 offers none of its own.
    EXPECT_EQ(s.gNextTimerEvent, start + 32);
    for (int i = 1; i <= 3; ++i) {
        s.gSystemCycleCount = start + 32 * uint32_t(i);
        s.mikey->update();
        EXPECT_EQ(s.mikey->timer(3).count, i < 3 ? 2 - i : 9) << i;
    }
    EXPECT_EQ(s.mikey->interruptStatus() & 8, 8u);
}

TEST(Mikey, OneShotRestartsAndInterruptSetWaitsForUpdate) {
    IdleMachine m;
    LynxSystem& s = m.sys();
    s.poke(0xFD06, 0);
    s.poke(0xFD05, 0x08);  // timer 1 one-shot
    s.gSystemCycleCount += 16;
    s.mikey->update();
    EXPECT_NE(s.mikey->timer(1).done, 0u);
    s.poke(0xFD06, 3);
    s.gSystemCycleCount += 16 * 10;
    s.mikey->update();
    EXPECT_EQ(s.mikey->timer(1).count, 3);  // done: it stands
    s.poke(0xFD05, 0x48);                   // bit 6 clears done
    s.gSystemCycleCount += 16 * 2;
    s.mikey->update();
    EXPECT_EQ(s.mikey->timer(1).count, 1);

    // Setting a status bit whose mask is clear asks for nothing until the next update.
    s.poke(0xFD80, 0xFF);
    s.mikey->update();
    s.gSystemIRQ = 0;
    s.poke(0xFD81, 0x40);
    EXPECT_EQ(s.gSystemIRQ, 0u);
    s.mikey->update();
    EXPECT_EQ(s.gSystemIRQ, 1u);
}

TEST(Mikey, IoDataReadsPinByPin) {
    struct Case {
        uint8_t direction, written, read;
    };
    // No EEPROM on this machine: bit 4 reads what was written either way.
    const Case cases[] = {
        {0x00, 0xFF, 0x11},  // inputs: bit 0 reads 1, bits 1-3 read 0
        {0x1F, 0x17, 0x1F},  // outputs: as written, bit 3 reads 1 while it is clear
        {0x1F, 0x00, 0x08},
        {0x1F, 0xFF, 0x1F},  // bits 5-7 read 0; bit 3 set without the blank signal reads 1
    };
    for (const auto& c : cases) {
        IdleMachine m;
        LynxSystem& s = m.sys();
        s.poke(0xFD8A, c.direction);
        s.poke(0xFD8B, c.written);
        EXPECT_EQ(s.peek(0xFD8B), c.read) << int(c.direction) << " " << int(c.written);
    }
}

// ---- Cartridge EEPROM --------------------------------------------------------------

TEST(LynxEEPROMReset, KeepsTheStorageAndForgetsWriteEnable) {
    std::vector<uint8_t> cart(64 + 65536, 0);
    std::memcpy(cart.data(), "LYNX", 4);
    cart[5] = 1;  // 256-byte pages
    cart[8] = 1;
    cart[60] = 1;  // 93C46: 64 words, 6 address bits
    const auto boot = testing::standInBootROM();
    LynxHost host;
    ASSERT_EQ(lynxhost_open(&host, cart.data(), uint32_t(cart.size()), boot.data(), 512, 0), 0);
    auto send = [&](uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            const bool bit = (bits >> i) & 1;
            host.lynx->eeprom->write(true, false, bit);
            host.lynx->eeprom->write(true, true, bit);
        }
    };
    auto word = [&](int a) {
        const auto image = lynxhost_eeprom(&host);
        return image[size_t(2 * a)] | image[size_t(2 * a + 1)] << 8;
    };
    send(0b100111111, 9);                          // EWEN
    send(0b101000101, 9), send(0x1234, 16);        // WRITE word 5
    host.lynx->eeprom->write(false, false, false);  // chip select low
    ASSERT_EQ(word(5), 0x1234);
    lynxhost_reset(&host);
    EXPECT_EQ(word(5), 0x1234);
    send(0b101000110, 9), send(0x5678, 16);  // WRITE word 6, no EWEN since the reset
    host.lynx->eeprom->write(false, false, false);
    EXPECT_EQ(word(6), 0xFFFF);
}

// ---- Suzy --------------------------------------------------------------------------

struct LiteralSprite {
    uint8_t type = 5, control1 = 0x90, collision = 5;  // literal, sizes reloaded
    uint16_t x = 10, y = 20, hsize = 0x0100, vsize = 0x0100, stretch = 0, tilt = 0;
    std::vector<uint8_t> line;  // one literal data line, its offset byte first
    std::vector<uint8_t> data;  // or the whole data, end marks included
    uint8_t system = 0, go = 0x01;
    uint8_t depositoryBefore = 0xEE;
};
struct PaintedSprite {
    LynxHost host;
    LynxSystem* s = nullptr;
    uint8_t pen(int x, int y) const {
        const uint8_t b = s->ramPointer()[0x4000 + y * 80 + x / 2];
        return x & 1 ? b & 15 : b >> 4;
    }
    uint8_t collision(int x, int y) const {
        const uint8_t b = s->ramPointer()[0x6000 + y * 80 + x / 2];
        return x & 1 ? b & 15 : b >> 4;
    }
    uint8_t depository() const { return s->ramPointer()[0x3020]; }
};

// Paints one literal 4-bit sprite from an SCB at 0x3000 over video 0xFF and collision 0x33.
void paintLiteral(const LiteralSprite& sp, PaintedSprite& out) {
    const std::vector<uint8_t> idle = {0x80, 0x08, 0x04, 0x00, 0x00, 0x0C, 'B', 'S', '9', '3', 0x80, 0xFE};
    const auto boot = testing::standInBootROM();
    ASSERT_EQ(lynxhost_open(&out.host, idle.data(), uint32_t(idle.size()), boot.data(), 512, 0), 0);
    LynxSystem& s = *out.host.lynx;
    out.s = &s;
    uint8_t* ram = s.ramPointer();
    std::memset(ram + 0x4000, 0xFF, 8160);
    std::memset(ram + 0x6000, 0x33, 8160);
    std::vector<uint8_t> scb = {uint8_t(0xC0 | sp.type), sp.control1, sp.collision, 0x00, 0x00, 0x00, 0x31};
    const int depth = (sp.control1 >> 4) & 3;
    std::vector<uint16_t> words = {sp.x, sp.y};
    if (depth >= 1) words.insert(words.end(), {sp.hsize, sp.vsize});
    if (depth >= 2) words.push_back(sp.stretch);
    if (depth >= 3) words.push_back(sp.tilt);
    for (uint16_t w : words) scb.insert(scb.end(), {uint8_t(w), uint8_t(w >> 8)});
    scb.insert(scb.end(), {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
    std::memcpy(ram + 0x3000, scb.data(), scb.size());
    ram[0x3020] = sp.depositoryBefore;
    std::vector<uint8_t> data = sp.data;
    if (data.empty()) {
        data = sp.line;
        data.push_back(0);  // end of sprite
    }
    std::memcpy(ram + 0x3100, data.data(), data.size());
    auto poke16 = [&](uint32_t a, uint16_t v) {
        s.poke(a, uint8_t(v));
        s.poke(a + 1, uint8_t(v >> 8));
    };
    poke16(0xFC08, 0x4000);
    poke16(0xFC0A, 0x6000);
    poke16(0xFC24, 0x20);
    poke16(0xFC10, 0x3000);
    s.poke(0xFC92, sp.system);
    s.poke(0xFC90, 1);
    s.poke(0xFC91, sp.go);
    s.suzy->paintSprites();
}

TEST(SuzySprites, HorizontalScaleAndTheLiteralLinesEnd) {
    // Pens 1-4 then index 0, padded: the final index never reads, so the line ends there.
    const std::vector<uint8_t> line = {4, 0x12, 0x34, 0x00};
    struct Case {
        uint16_t hsize;
        const char* pens;  // from column 10; '.' untouched
    };
    const Case cases[] = {
        {0x0100, "1234.."},
        {0x0200, "11223344.."},
        {0x0080, "24...."},  // the size offset 0x7F: every other pixel, from the second
    };
    for (const auto& c : cases) {
        LiteralSprite sp;
        sp.hsize = c.hsize;
        sp.line = line;
        PaintedSprite p;
        paintLiteral(sp, p);
        std::string got;
        for (size_t i = 0; i < std::strlen(c.pens); ++i) {
            const uint8_t v = p.pen(10 + int(i), 20);
            got += v == 15 ? '.' : char('0' + v);
        }
        EXPECT_EQ(got, c.pens) << "size " << std::hex << c.hsize;
        EXPECT_EQ(p.pen(9, 20), 15);
        EXPECT_EQ(p.pen(10, 21), 15);
    }
    // Three pixels' worth of bits: the fourth is index 0 and ends the line early.
    LiteralSprite sp;
    sp.type = 1;  // writes every pen, 0 included
    sp.line = {3, 0x12, 0x34};
    PaintedSprite p;
    paintLiteral(sp, p);
    EXPECT_EQ(p.pen(12, 20), 3);
    EXPECT_EQ(p.pen(13, 20), 15);
}

TEST(SuzySprites, DontCollideAndOffScreenMarking) {
    struct Case {
        const char* what;
        uint8_t type, collision, system, go;
        uint16_t x;
        uint8_t before, depository, collisionAfter;
    };
    const Case cases[] = {
        {"collides: the buffer's 3 kept, 5 left", 4, 0x05, 0x00, 0x01, 10, 0x6E, 0x03, 5},
        {"its own don't collide", 4, 0x25, 0x00, 0x01, 10, 0x6E, 0x6E, 3},
        {"every sprite's don't collide", 4, 0x05, 0x20, 0x01, 10, 0x6E, 0x6E, 3},
        {"off screen, marked", 5, 0x05, 0x00, 0x05, 300, 0x6E, 0xEE, 3},
        {"on screen, marked", 5, 0x05, 0x00, 0x05, 10, 0xEE, 0x6E, 3},
        {"off screen unmarked", 5, 0x05, 0x00, 0x01, 300, 0x6E, 0x6E, 3},
        {"off screen, collides, marked", 4, 0x05, 0x00, 0x05, 300, 0x6E, 0x80, 3},
    };
    for (const auto& c : cases) {
        LiteralSprite sp;
        sp.type = c.type, sp.collision = c.collision, sp.system = c.system, sp.go = c.go, sp.x = c.x;
        sp.depositoryBefore = c.before;
        sp.line = {4, 0x12, 0x34, 0x00};
        PaintedSprite p;
        paintLiteral(sp, p);
        EXPECT_EQ(p.depository(), c.depository) << c.what;
        EXPECT_EQ(p.collision(10, 20), c.collisionAfter) << c.what;
    }
}

// Pixels drawn by a sprite (pen 15 is the untouched video), as "x,y=pen" in row order.
std::string drawnPixels(const PaintedSprite& p) {
    std::string out;
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 160; ++x)
            if (const uint8_t v = p.pen(x, y); v != 15)
                out += (out.empty() ? "" : " ") + std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(v);
    return out;
}

TEST(SuzySprites, QuadrantsStretchTiltAndVerticalStretch) {
    // Data lines of one pixel each: {2, 0x10} is index 1; 1 ends a quadrant, 0 the sprite.
    struct Case {
        const char* what;
        uint8_t control1, system;
        uint16_t vsize, stretch, tilt;
        std::vector<uint8_t> data;
        const char* pixels;
    };
    const Case cases[] = {
        // Each quadrant's one pixel: down-right, up-right, up-left, down-left of the
        // start, the later ones stepped off the start line and column they share.
        {"four quadrants", 0x90, 0, 0x0100, 0, 0,
         {2, 0x10, 1, 2, 0x20, 1, 2, 0x30, 1, 2, 0x40, 0},
         "9,19=3 10,19=2 9,20=4 10,20=1"},
        {"start upwards: quadrant 1 first", 0x92, 0, 0x0100, 0, 0, {2, 0x10, 1, 2, 0x20, 0}, "9,20=2 10,20=1"},
        {"start leftwards: quadrant 3 first", 0x91, 0, 0x0100, 0, 0, {2, 0x10, 1, 2, 0x20, 0}, "10,20=1 11,20=2"},
        // Packed: a literal run of two (1 0001, indices 5 and 6), a repeat of three
        // (0 0010, index 7), then the end (0 0000).
        {"packed runs", 0x10, 0, 0x0100, 0, 0, {5, 0x8A, 0xB0, 0x9C, 0x00, 0},
         "10,20=5 11,20=6 12,20=7 13,20=7 14,20=7"},
        // Three screen lines of one data line, each one wider and shifted one right.
        {"stretch and tilt", 0xB0, 0, 0x0300, 0x0100, 0x0100, {2, 0x10, 0},
         "10,20=1 11,21=1 12,21=1 12,22=1 13,22=1 14,22=1"},
        // The second data line is twice as high, the stretch added once per line drawn.
        {"vertical stretch", 0xA0, 0x10, 0x0100, 0x0100, 0, {2, 0x10, 2, 0x20, 0},
         "10,20=1 10,21=2 11,21=2 10,22=2 11,22=2 12,22=2"},
    };
    for (const auto& c : cases) {
        LiteralSprite sp;
        sp.control1 = c.control1, sp.system = c.system, sp.vsize = c.vsize, sp.stretch = c.stretch, sp.tilt = c.tilt;
        sp.data = c.data;
        PaintedSprite p;
        paintLiteral(sp, p);
        EXPECT_EQ(drawnPixels(p), c.pixels) << c.what;
    }
}

}  // namespace
}  // namespace vantile::lynx
