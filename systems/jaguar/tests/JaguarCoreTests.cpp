// The whole console running cartridges of the project's own (tests/carts, started without
// the boot ROM): boot and byte order, the frame loop and the picture, the battery EEPROM,
// saved states and their refusals, and the factory's sentences.
#include "emukit/Checksums.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace vantile;
using namespace vantile::jaguar;
using EventID = EventScheduler::EventID;

namespace {

std::vector<uint8_t> cart(const std::string& name) {
    std::ifstream in(std::string(JAGUAR_CARTS_DIR) + "/" + name + ".jag", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<JaguarCore> core(const std::string& name = "frame", VideoRegion region = VideoRegion::ntsc) {
    return std::make_unique<JaguarCore>(cart(name), name + ".jag", region, std::nullopt);
}

uint32_t dramLong(JaguarMachine& m, uint32_t at) { return m.bus().readLong(at); }

void drainAudio(JaguarCore& c) {
    std::vector<int16_t> sound(4096 * 2);
    while (c.readAudio(sound.data(), 4096) > 0) {
    }
}

// Picture and sound of the next `frames` frames.
uint64_t playHash(JaguarCore& c, int frames) {
    uint64_t h = 0;
    std::vector<int16_t> sound(4096 * 2);
    drainAudio(c);
    for (int i = 0; i < frames; ++i) {
        c.runFrame();
        h = h * 31 + Checksums::fnv1a(c.framebuffer(), JaguarCore::width * JaguarCore::height);
        const int n = c.readAudio(sound.data(), 4096);
        h = h * 31 + Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sound.data()), size_t(n) * 4));
    }
    return h;
}

// Jerry's DSP playing a 32-step sine through I2S (tests/programs/i2ssine.s).
void playTune(JaguarCore& c) {
    std::ifstream in(std::string(JAGUAR_PROGRAMS_DIR) + "/i2ssine.bin", std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(image.size(), 64u);
    std::copy(image.begin(), image.end(), c.machine().jerry().dspRam().begin());
    c.machine().jerry().dsp().pc = 0xF1B000;
    c.machine().bus().writeLong(0xF1A114, 1);
}

using vantile::test::goertzelPower;

std::string factoryError(const std::vector<uint8_t>& rom, const std::string& name) {
    try {
        makeJaguarCore(rom, name, CoreContext{});
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        return e.what();
    }
    return "";
}

}  // namespace

TEST(JaguarMachine, StartsTheCartridgeAsTheBootROMWouldLeaveIt) {
    auto m = JaguarMachine::hleBoot(cart("frame"), VideoRegion::ntsc);
    EXPECT_EQ(m->cpu().pc, 0x802000u);
    EXPECT_EQ(m->cpu().a[7], 0x4000u);
    EXPECT_EQ(dramLong(*m, 0x008), 0x400u);
    EXPECT_EQ(dramLong(*m, 0x3FC), 0x404u);
    EXPECT_EQ(m->tom().memcon1, 0x1865);  // ROM flags 0x04 in bits 1-4
    EXPECT_EQ(m->tom().olp, 0x1000u);
    EXPECT_EQ(m->jerry().sclk(), 19);
    EXPECT_EQ(m->jerry().smode(), 0x15);
    EXPECT_NEAR(*m->scheduler().scheduledTime(EventID::i2s), 1280 / JaguarClock::systemHz(VideoRegion::ntsc) * 1e6, 1e-9);
    EXPECT_DOUBLE_EQ(*m->scheduler().scheduledTime(EventID::halfline), 31.7778);
}

// What each start leaves in the console's registers and memory, per region.
TEST(JaguarMachine, StartPresetsPerRegion) {
    struct Case {
        VideoRegion region;
        uint16_t clk2, hp, vp;
        double halflineUs;
    };
    for (const Case& c : {Case{VideoRegion::ntsc, 181, 844, 523, 31.7778}, Case{VideoRegion::pal, 226, 850, 623, 32.0}}) {
        auto m = JaguarMachine::hleBoot(cart("frame"), c.region);
        JaguarBus& b = m->bus();
        const Tom& t = m->tom();
        EXPECT_EQ(b.readWord(0xF10012), c.clk2);
        EXPECT_EQ(b.readWord(0xF10014), 4);
        EXPECT_EQ(b.readWord(0xF1A10C), 7);  // dEnd
        EXPECT_EQ(t.gEnd, 7);
        EXPECT_EQ(t.vmode, 0);
        EXPECT_EQ(t.hp, c.hp);
        EXPECT_EQ(t.vp, c.vp);
        EXPECT_EQ(t.vdb, 46);
        EXPECT_EQ(t.vde, 496);
        EXPECT_EQ(t.hdb1, 189);
        EXPECT_EQ(t.hdb2, 189);
        EXPECT_EQ(t.hde, 1654);
        EXPECT_EQ(t.vi, 497);
        EXPECT_EQ(b.readWord(0x400), 0x508F);
        EXPECT_EQ(b.readWord(0x402), 0x4E73);
        EXPECT_EQ(b.readWord(0x404), 0x4E73);
        EXPECT_EQ(dramLong(*m, 0x00C), 0x400u);
        EXPECT_EQ(dramLong(*m, 0x010), 0x404u);
        EXPECT_EQ(b.readWord(0x804), 1);
        EXPECT_EQ(dramLong(*m, 0x1000), 4u);
        EXPECT_EQ(dramLong(*m, 0x1004), 0u);
        EXPECT_EQ(t.framebuffer().size(), 76800u);
        EXPECT_NEAR(*m->scheduler().scheduledTime(EventID::i2s), 1280 / JaguarClock::systemHz(c.region) * 1e6, 1e-9);
        EXPECT_DOUBLE_EQ(*m->scheduler().scheduledTime(EventID::halfline), c.halflineUs);
        // Each halfline gives the GPU and the DSP 845 cycles, in PAL's longer one too.
        m->runHalflines(1);
        EXPECT_EQ(m->tom().gpuBudgetLeft, 845);
        EXPECT_EQ(m->jerry().sliceBudget(), 845);
        EXPECT_DOUBLE_EQ(m->jerry().slicePeriodUs(), c.halflineUs);

        std::vector<uint8_t> bios(64, 0);
        const uint8_t head[] = {0, 0, 0x40, 0, 0x00, 0xE0, 0x00, 0x08};
        std::copy(std::begin(head), std::end(head), bios.begin());
        auto r = JaguarMachine::biosBoot(cart("frame"), bios, c.region);
        EXPECT_EQ(r->tom().hp, c.hp);
        EXPECT_EQ(r->tom().vp, c.vp);
        EXPECT_EQ(dramLong(*r, 0x008), 0x00E005DCu);
        EXPECT_EQ(dramLong(*r, 0x3FC), 0x00E005DCu);
        EXPECT_EQ(r->cpu().a[7], 0x4000u);
        EXPECT_FALSE(r->scheduler().scheduledTime(EventID::i2s));
        EXPECT_DOUBLE_EQ(*r->scheduler().scheduledTime(EventID::halfline), c.halflineUs);
        EXPECT_EQ(r->tom().framebuffer().size(), 76800u);
    }
    // A boot ROM shorter than its two reset vectors is refused.
    EXPECT_THROW(JaguarMachine::biosBoot(cart("frame"), std::vector<uint8_t>(7, 0), VideoRegion::ntsc), MachineError);
    EXPECT_NO_THROW(JaguarMachine::biosBoot(cart("frame"), std::vector<uint8_t>(8, 0), VideoRegion::ntsc));
}

TEST(JaguarMachine, EntryPointsOutsideTheCartridgeStartAt0x802000) {
    auto image = cart("frame");
    for (uint32_t entry : {0xFF802000u, 0x00E00000u, 0x007FFFFEu, 0x00802001u}) {
        for (int i = 0; i < 4; ++i) image[0x404 + size_t(i)] = uint8_t(entry >> (24 - 8 * i));
        EXPECT_EQ(JaguarMachine::hleBoot(image, VideoRegion::ntsc)->cpu().pc, 0x802000u) << std::hex << entry;
    }
}

TEST(JaguarMachine, SwappedCartridgesArePutBackInOrder) {
    const auto image = cart("frame");
    EXPECT_EQ(JaguarMachine::normalisedCartridge(image), image);
    auto swapped = image;
    swapped.push_back(0x77);  // an odd trailing byte stays where it is
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    auto back = JaguarMachine::normalisedCartridge(swapped);
    EXPECT_EQ(back.back(), 0x77);
    back.pop_back();
    EXPECT_EQ(back, image);
    auto neither = image;
    neither[0x404] = 0x12;
    neither[0x405] = 0x34;
    EXPECT_EQ(JaguarMachine::normalisedCartridge(neither), neither);
    // A swapped dump runs like the original.
    swapped.pop_back();
    auto m = JaguarMachine::hleBoot(swapped, VideoRegion::ntsc);
    m->runFrames(3);
    EXPECT_EQ(dramLong(*m, 0x4100), 0x600D0000u);
}

TEST(JaguarMachine, BootROMPathStartsAtItsResetVectorAndFallsBackWhenTooLarge) {
    std::vector<uint8_t> bios(0x20000, 0);
    // Reset vectors, then "jmp $802000" at 0xE00008.
    const uint8_t head[] = {0, 0, 0x40, 0, 0x00, 0xE0, 0x00, 0x08, 0x4E, 0xF9, 0x00, 0x80, 0x20, 0x00};
    std::copy(std::begin(head), std::end(head), bios.begin());
    auto m = JaguarMachine::biosBoot(cart("frame"), bios, VideoRegion::ntsc);
    EXPECT_EQ(m->cpu().pc, 0xE00008u);
    EXPECT_EQ(dramLong(*m, 0x100), 0x00E005DCu);
    m->runFrames(3);
    EXPECT_EQ(dramLong(*m, 0x4100), 0x600D0000u);  // the jump reached the cartridge

    bios.push_back(0);
    EXPECT_THROW(JaguarMachine::biosBoot(cart("frame"), bios, VideoRegion::ntsc), BusError);
    JaguarCore c(cart("frame"), "frame.jag", VideoRegion::ntsc, bios);  // falls back to the start without it
    EXPECT_EQ(c.machine().cpu().pc, 0x802000u);
}

TEST(JaguarMachine, RunsFieldsAndTakesTheVerticalInterrupt) {
    auto m = JaguarMachine::hleBoot(cart("frame"), VideoRegion::ntsc);
    m->runFrames(0);
    EXPECT_EQ(m->frameCount(), 0);
    int lines = 0;
    m->halflineHook = [&](uint32_t) { ++lines; };
    m->runFrames(2);
    EXPECT_EQ(m->frameCount(), 2);
    EXPECT_FALSE(m->cpuHalted());
    EXPECT_EQ(dramLong(*m, 0x4100), 0x600D0000u);
    const uint16_t fields = m->bus().readWord(0x4104);
    EXPECT_GE(fields, 1);
    m->runFrames(10);
    EXPECT_EQ(m->bus().readWord(0x4104), fields + 10);  // one vertical interrupt a field
    EXPECT_EQ(lines, 12 * 225);                         // lines 46-494, even halflines only
    EXPECT_NEAR(m->scheduler().nowUs(), 12 * 524 * 31.7778, 2 * 31.7778);
}

// Tom's level-2 request waits while the 68000's mask is 2 or more and is taken at mask 1,
// ending a STOP.
TEST(JaguarMachine, TomsInterruptWaitsForTheMask) {
    auto m = JaguarMachine::hleBoot(cart("frame"), VideoRegion::ntsc);
    m->runFrames(2);
    ASSERT_TRUE(m->cpu().stopped);  // in the cartridge's idle loop
    const uint16_t fields = m->bus().readWord(0x4104);
    struct Case {
        int mask;
        bool taken;
    };
    for (const Case c : {Case{2, false}, Case{7, false}, Case{1, true}}) {
        const uint16_t before = m->bus().readWord(0x4104);
        m->cpu().sr.interruptMask = uint8_t(c.mask);
        m->runFrames(2);
        EXPECT_EQ(m->bus().readWord(0x4104) != before, c.taken) << "mask " << c.mask;
        if (!c.taken) {
            EXPECT_TRUE(m->cpu().stopped) << "mask " << c.mask;
            EXPECT_TRUE(m->tom().irqPresented()) << "mask " << c.mask;
        }
    }
    EXPECT_GT(m->bus().readWord(0x4104), fields);
}

// Halflines run one at a time reach the state whole fields reach, and a slice stops
// after its count, at the halfline's event (no 68000 batch run past it).
TEST(JaguarMachine, HalflineSlicesAddUpToFields) {
    auto whole = JaguarMachine::hleBoot(cart("frame"), VideoRegion::ntsc);
    auto sliced = JaguarMachine::hleBoot(cart("frame"), VideoRegion::ntsc);
    whole->runFrames(2);
    while (sliced->frameCount() < 2) sliced->runHalflines(1);
    EXPECT_EQ(sliced->saveState(), whole->saveState());
    const double period = 31.7778;
    const double before = sliced->scheduler().nowUs();
    sliced->runHalflines(40);
    EXPECT_NEAR(sliced->scheduler().nowUs() - before, 40 * period, 1e-6);
    sliced->runHalflines(0);
    EXPECT_NEAR(sliced->scheduler().nowUs() - before, 40 * period, 1e-6);
}

TEST(JaguarMachine, ForcesAFieldEvery1250Halflines) {
    auto m = JaguarMachine::hleBoot(cart("frame"), VideoRegion::ntsc);
    m->runFrames(1);
    m->tom().vp = 2000;
    const double before = m->scheduler().nowUs();
    m->runFrames(2);
    EXPECT_NEAR(m->scheduler().nowUs() - before, 2 * 1250 * 31.7778, 600 * 31.7778);
}

TEST(JaguarMachine, ABusFaultStopsThe68000ButNotTheConsole) {
    auto image = cart("frame");
    // At the entry: lea $1.w,a7 / move.w d0,-(a7): the address error cannot stack its
    // frame on an odd stack, which the 68000 cannot survive.
    const uint8_t fault[] = {0x4F, 0xF8, 0x00, 0x01, 0x3F, 0x00};
    std::copy(std::begin(fault), std::end(fault), image.begin() + 0x2000);
    auto m = JaguarMachine::hleBoot(image, VideoRegion::ntsc);
    m->runFrames(2);
    EXPECT_TRUE(m->cpuHalted());
    EXPECT_EQ(m->frameCount(), 2);
    const auto i2s = m->jerry().audioPairs.size();
    m->runFrames(1);
    EXPECT_GT(m->jerry().audioPairs.size(), i2s);
}

TEST(JaguarCore, DrawsTheCartridgesBitmap) {
    auto c = core();
    for (int i = 0; i < 3; ++i) c->runFrame();
    const uint32_t* p = c->framebuffer();
    const uint32_t red = Tom::rgb16ToRGB(0xF800) | 0xFF000000u;
    EXPECT_EQ(p[37 * 320 + 40], red);
    EXPECT_EQ(p[76 * 320 + 55], red);  // one row per even halfline: 40 rows
    EXPECT_NE(p[36 * 320 + 40], red);
    EXPECT_NE(p[37 * 320 + 56], red);
    EXPECT_NE(p[37 * 320 + 39], red);
    EXPECT_NE(p[77 * 320 + 40], red);
    int count = 0;
    for (int i = 0; i < 320 * 240; ++i) count += p[i] == red;
    EXPECT_EQ(count, 16 * 40);
}

TEST(JaguarCore, FrameSizeRateAndTitle) {
    auto c = core();
    EXPECT_EQ(c->videoWidth(), 320);
    EXPECT_EQ(c->videoHeight(), 240);
    EXPECT_NEAR(c->frameRate(), 60.0544, 1e-3);
    EXPECT_EQ(c->audioSampleRate(), 48000);
    EXPECT_EQ(c->title(), "frame");
    JaguarCore pal(cart("frame"), "", VideoRegion::pal, std::nullopt);
    EXPECT_NEAR(pal.frameRate(), 50.0801, 1e-3);
    EXPECT_EQ(pal.title(), "Atari Jaguar");
    EXPECT_EQ(JaguarCore(cart("frame"), "Game", VideoRegion::ntsc, std::nullopt).title(), "Game");
    // Jerry's I2S at 20,774 Hz comes out at 48 kHz: about 800 frames a field.
    c->runFrame();
    std::vector<int16_t> sound(8192);
    while (c->readAudio(sound.data(), 4096) > 0) {
    }
    int total = 0;
    for (int i = 0; i < 10; ++i) {
        c->runFrame();
        total += c->readAudio(sound.data(), 4096);
    }
    EXPECT_NEAR(total / 10.0, 799.3, 20);
}

// A game that changes the I2S clock still comes out at 48 kHz: the resampler follows the
// new input rate.
TEST(JaguarCore, TheResamplerFollowsTheI2SClock) {
    auto c = core();
    std::vector<int16_t> sound(8192);
    for (uint16_t sclk : {19, 9, 39}) {
        c->machine().bus().writeWord(0xF1A150, sclk);
        for (int i = 0; i < 2; ++i) c->runFrame();
        drainAudio(*c);
        int total = 0;
        for (int i = 0; i < 10; ++i) {
            c->runFrame();
            total += c->readAudio(sound.data(), 4096);
        }
        EXPECT_NEAR(total / 10.0, 799.3, 20) << "sclk " << sclk;
    }
}

TEST(JaguarCore, TheDSPsTuneComesOutAt48kHz) {
    for (VideoRegion region : {VideoRegion::ntsc, VideoRegion::pal}) {
        auto c = core("frame", region);
        c->runFrame();
        playTune(*c);
        c->runFrame();
        drainAudio(*c);
        std::vector<int16_t> sound(8192);
        std::vector<float> left;
        const int fields = 30;
        for (int i = 0; i < fields; ++i) {
            c->runFrame();
            const int n = c->readAudio(sound.data(), 4096);
            for (int k = 0; k < n; ++k) left.push_back(sound[2 * size_t(k)] / 32768.0f);
        }
        // 20,774 Hz (20,776 PAL) in, 48,000 out: 799.3 (958.5) frames a field.
        EXPECT_NEAR(double(left.size()) / fields, region == VideoRegion::pal ? 958.5 : 799.3, 3);
        const double tone = c->machine().jerry().i2sRate() / 32;  // about 649 Hz
        EXPECT_GT(goertzelPower(left, tone, 48000), 1000 * goertzelPower(left, tone * 1.5, 48000));
        EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.3f);  // the table peaks at 0x2EE0
    }
}

TEST(JaguarCore, RegionComesFromTheFileName) {
    const struct {
        const char* name;
        VideoRegion region;
    } cases[] = {{"Game (Europe).jag", VideoRegion::pal},   {"Game (EUROPE).jag", VideoRegion::pal},
                 {"Game (Europe, USA).jag", VideoRegion::ntsc}, {"Game (Europe) (World).j64", VideoRegion::ntsc},
                 {"Game (USA).jag", VideoRegion::ntsc},     {"Game.jag", VideoRegion::ntsc}};
    for (const auto& t : cases) EXPECT_EQ(JaguarCore::regionFromName(t.name), t.region) << t.name;
}

TEST(JaguarCore, FactorySentences) {
    EXPECT_EQ(factoryError(std::vector<uint8_t>(1031, 0), "tiny.jag"),
              "tiny.jag is too small to be an Atari Jaguar cartridge.");
    EXPECT_EQ(factoryError(std::vector<uint8_t>(1032, 0), "small.jag"), "");
    EXPECT_EQ(factoryError(std::vector<uint8_t>(0x600000, 0), "full.jag"), "");
    EXPECT_EQ(factoryError(std::vector<uint8_t>(0x600001, 0), "huge.jag"),
              "huge.jag is larger than 6 MiB, more than an Atari Jaguar cartridge holds.");
    EXPECT_THROW(JaguarCore(std::vector<uint8_t>(0x600001, 0), "huge.jag", VideoRegion::ntsc, std::nullopt),
                 EmulatorError);
    // The boot ROM is asked for by its one name; a PAL name runs PAL.
    CoreContext context;
    std::vector<std::string> asked;
    context.loadBIOS = [&](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        asked = names;
        return std::nullopt;
    };
    auto c = makeJaguarCore(cart("frame"), "frame (Europe).jag", context);
    EXPECT_EQ(asked, std::vector<std::string>{"jagboot.rom"});
    EXPECT_EQ(dynamic_cast<JaguarCore&>(*c).region(), VideoRegion::pal);
}

TEST(JaguarCore, InputGoesToPadsZeroAndOne) {
    auto c = core();
    c->setInput(0, 0x11);
    c->setInput(1, 0x22);
    c->setInput(2, 0x33);
    c->runFrame();
    EXPECT_EQ(c->machine().jerry().pads, (std::array<uint32_t, 2>{0x11, 0x22}));
}

TEST(JaguarCore, BatteryIsTheEEPROM) {
    auto c = core();
    for (int i = 0; i < 5; ++i) c->runFrame();
    EXPECT_FALSE(c->batteryRAM());

    auto writer = core("eeprom");
    EXPECT_FALSE(writer->batteryRAM());
    for (int i = 0; i < 3; ++i) writer->runFrame();
    ASSERT_TRUE(writer->batteryRAM());
    EXPECT_EQ((*writer->batteryRAM())[0], 0xBE);
    EXPECT_EQ((*writer->batteryRAM())[1], 0xEF);

    std::vector<uint8_t> hundred(100);
    for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = uint8_t(i * 7);
    c->setBatteryRAM(hundred);
    auto back = *c->batteryRAM();
    ASSERT_EQ(back.size(), 128u);
    EXPECT_TRUE(std::equal(hundred.begin(), hundred.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 100, back.end(), [](uint8_t b) { return b == 0xFF; }));
    c->reset();
    EXPECT_EQ(c->batteryRAM(), back);

    auto empty = core();
    empty->setBatteryRAM(std::vector<uint8_t>{});
    ASSERT_TRUE(empty->batteryRAM());
    EXPECT_EQ(*empty->batteryRAM(), std::vector<uint8_t>(128, 0xFF));
}

TEST(JaguarCore, ResetKeepsThePictureUntilTheNextFrame) {
    auto c = core();
    for (int i = 0; i < 3; ++i) c->runFrame();
    const std::vector<uint32_t> before(c->framebuffer(), c->framebuffer() + 320 * 240);
    c->reset();
    EXPECT_EQ(std::vector<uint32_t>(c->framebuffer(), c->framebuffer() + 320 * 240), before);
    EXPECT_EQ(c->machine().frameCount(), 0);
}

TEST(JaguarCore, StatesReplayExactly) {
    for (VideoRegion region : {VideoRegion::ntsc, VideoRegion::pal}) {
        auto c = core("frame", region);
        c->runFrame();
        playTune(*c);  // the resampler's queue is in the state too
        for (int i = 0; i < 6; ++i) c->runFrame();
        const auto a = c->saveState();
        ASSERT_TRUE(a);
        const uint64_t h = playHash(*c, 300);
        ASSERT_TRUE(c->loadState(*a));
        EXPECT_EQ(playHash(*c, 300), h);
        // And into a fresh core of the same cartridge.
        auto other = core("frame", region);
        ASSERT_TRUE(other->loadState(*a));
        EXPECT_EQ(playHash(*other, 300), h);
    }
}

// A load's picture is shown at once, before any frame: the one the state holds, whatever
// the core showed before, also when the machine is reached or the core reset first.
TEST(JaguarCore, ALoadedStateShowsItsPicture) {
    auto c = core();
    const auto dark = *c->saveState();
    for (int i = 0; i < 3; ++i) c->runFrame();
    const auto drawn = *c->saveState();
    const std::vector<uint32_t> bitmap(c->framebuffer(), c->framebuffer() + 320 * 240);
    const std::vector<uint32_t> black(320 * 240, 0xFF000000u);
    ASSERT_NE(bitmap, black);
    auto picture = [](JaguarCore& k) { return std::vector<uint32_t>(k.framebuffer(), k.framebuffer() + 320 * 240); };

    auto fresh = core();
    ASSERT_TRUE(fresh->loadState(drawn));
    EXPECT_EQ(picture(*fresh), bitmap);
    ASSERT_TRUE(c->loadState(dark));
    EXPECT_EQ(picture(*c), black);
    // Halflines run straight on the machine draw into Tom, not into the picture shown.
    ASSERT_TRUE(c->loadState(drawn));
    c->machine().runHalflines(600);
    ASSERT_TRUE(c->loadState(dark));
    c->machine().runHalflines(600);
    EXPECT_EQ(picture(*c), black);
    ASSERT_TRUE(c->loadState(drawn));
    c->reset();
    EXPECT_EQ(picture(*c), bitmap);
}

// stateEquals answers as a save and a comparison would, for the state itself and for
// states a byte off anywhere, cut short, one byte long, or with the blob's length field
// changed (its bytes compared as given, the blob written must be that long).
TEST(JaguarCore, StateEqualsIsASaveCompared) {
    auto c = core();
    for (int i = 0; i < 3; ++i) c->runFrame();
    playTune(*c);
    c->runFrame();
    const auto state = *c->saveState();
    EXPECT_TRUE(c->stateEquals(state));
    const size_t lengthAt = 4 + 6 + 4 + 4;  // header (length, "Jaguar", version), cartridge tag
    // The blob ends before the resampler's flag, rate and record.
    ASSERT_GT(state.size() - lengthAt - 4 - StateReader(state.data() + lengthAt, 4).u32(), 9u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto flipped = [&](size_t at) {
        auto s = state;
        s[at] ^= 0x10;
        return s;
    };
    std::vector<Case> cases = {
        {"header", flipped(5)},
        {"cartridge tag", flipped(lengthAt - 1)},
        {"parts", flipped(lengthAt + 40)},
        {"DRAM", flipped(state.size() / 2)},
        {"resampler", flipped(state.size() - 3)},
        {"cut short", std::vector<uint8_t>(state.begin(), state.end() - 1)},
        {"a byte longer", state},
        {"empty", {}},
    };
    cases[6].bytes.push_back(0);
    for (uint32_t delta : {1u, 0xFFFFFFFFu}) {
        auto s = state;
        const uint32_t length = StateReader(s.data() + lengthAt, 4).u32() + delta;
        for (size_t i = 0; i < 4; ++i) s[lengthAt + i] = uint8_t(length >> (8 * i));
        cases.push_back({"length field", s});
    }
    for (const auto& k : cases) {
        EXPECT_NE(k.bytes, state) << k.what;
        EXPECT_FALSE(c->stateEquals(k.bytes)) << k.what;
    }
    EXPECT_TRUE(c->stateEquals(state));
}

// loadStateOver, told which bytes of a state differ from the core's own save, ends where
// loadState would: DRAM edited (and put back) within the range, the parts before DRAM
// edited with DRAM left alone, and a range running past the state's end.
TEST(JaguarCore, LoadingOverTheCoresOwnSaveCopiesTheChangedBytes) {
    auto c = core();
    for (int i = 0; i < 3; ++i) c->runFrame();
    const auto state = *c->saveState();
    // The blob after the header, the tag and its length; DRAM ends it, the resampler's
    // record follows.
    const size_t blobEnd = 22 + StateReader(state.data() + 18, 4).u32();
    const size_t dramAt = blobEnd - JaguarBus::dramSize;
    ASSERT_EQ(StateReader(state.data() + dramAt - 4, 4).u32(), JaguarBus::dramSize);
    struct Case {
        const char* what;
        size_t from, to;
    };
    const Case cases[] = {
        {"DRAM's first bytes", dramAt, dramAt + 6},
        {"DRAM's middle", dramAt + 0x12345, dramAt + 0x12345 + 300},
        {"DRAM's last bytes", dramAt + JaguarBus::dramSize - 5, dramAt + JaguarBus::dramSize},
        {"across DRAM's length", dramAt - 2, dramAt + 2},
        {"into the tail", dramAt + JaguarBus::dramSize - 2, state.size()},
    };
    for (const Case& k : cases) {
        auto edited = state;
        for (size_t i = k.from; i < k.to; ++i)
            if (i < dramAt - 4 || i >= dramAt) edited[i] ^= 0x5A;
        if (k.to > blobEnd) std::copy(state.begin() + blobEnd, state.end(), edited.begin() + blobEnd);
        ASSERT_TRUE(c->loadStateOver(edited, k.from, k.to)) << k.what;
        EXPECT_TRUE(c->stateEquals(edited)) << k.what;
        ASSERT_TRUE(c->loadStateOver(state, k.from, k.to)) << k.what;
        EXPECT_TRUE(c->stateEquals(state)) << k.what;
    }
    // The frame count, before DRAM: DRAM is not touched.
    auto later = state;
    const size_t frames = 4 + 6 + 4 + 4 + 4 + 9;  // header, tag, length, then the blob's own header
    later[frames] ^= 1;
    ASSERT_TRUE(c->loadStateOver(later, frames, frames + 1));
    EXPECT_TRUE(c->stateEquals(later));
    EXPECT_EQ(c->machine().frameCount(), StateReader(later.data() + frames, 8).i64());
}

// Tom's picture in a load over: of a picture held (loaded, nothing run since) only the
// changed bytes are copied, into the field shown and the one drawn next; after a slice
// it is taken whole; a refused state's picture is never taken. Each load over ends as
// a whole load of the same state does: the same save, the same fields shown and drawn,
// and the same save after a frame.
TEST(JaguarCore, LoadingOverTakesThePictureAsTheWholeLoadDoes) {
    auto c = core(), twin = core();
    for (int i = 0; i < 3; ++i) c->runFrame();
    const auto state = *c->saveState();
    // The picture: its count and pixels, as the machine holds them.
    const auto& shown = c->machine().tom().framebuffer();
    const size_t pictureBytes = shown.size() * 4;
    size_t pictureAt = 0;
    for (size_t i = 0; i + 4 + pictureBytes <= state.size() && !pictureAt; ++i)
        if (StateReader(state.data() + i, 4).u32() == shown.size() &&
            std::memcmp(state.data() + i + 4, shown.data(), pictureBytes) == 0)
            pictureAt = i + 4;
    ASSERT_NE(pictureAt, 0u);
    // Tom's vc: before the two RAMs and the fields between them and the picture.
    const size_t vcAt = pictureAt - 4 - 36 - Tom::gpuRamSize - Tom::ramSize - 12;
    const size_t dramAt = 22 + StateReader(state.data() + 18, 4).u32() - JaguarBus::dramSize;
    auto endsAsWhole = [&](const std::vector<uint8_t>& s, const char* what) {
        ASSERT_TRUE(twin->loadState(s)) << what;
        EXPECT_TRUE(c->stateEquals(s)) << what;
        const Tom &tom = c->machine().tom(), &wholeTom = twin->machine().tom();
        EXPECT_TRUE(tom.framebuffer() == wholeTom.framebuffer()) << what;
        EXPECT_TRUE(tom.work() == wholeTom.work()) << what;
        c->runFrame();
        twin->runFrame();
        EXPECT_EQ(*c->saveState(), *twin->saveState()) << what;
        ASSERT_TRUE(c->loadState(state));
    };
    ASSERT_TRUE(c->loadState(state));
    struct Case {
        const char* what;
        size_t from, to;
    };
    const Case cases[] = {
        {"the picture's first pixels", pictureAt, pictureAt + 10},
        {"rows in the middle", pictureAt + pictureBytes / 2, pictureAt + pictureBytes / 2 + 4000},
        {"its last bytes and past it", pictureAt + pictureBytes - 3, pictureAt + pictureBytes + 8},
    };
    for (const Case& k : cases) {
        auto edited = state;
        for (size_t i = k.from; i < k.to; ++i) edited[i] ^= 0x3C;
        ASSERT_TRUE(c->loadStateOver(edited, k.from, k.to)) << k.what;
        endsAsWhole(edited, k.what);
        // And back over the edit, as a load that must pass.
        ASSERT_TRUE(c->loadStateOver(edited, k.from, k.to));
        ASSERT_TRUE(c->loadStateOver(state, k.from, k.to, /*mustLoad*/ true)) << k.what;
        endsAsWhole(state, k.what);
    }
    // After a slice past a field's end, DRAM given whole but the picture outside the range:
    // taken whole all the same.
    c->runHalflines(600);
    ASSERT_TRUE(c->loadStateOver(state, dramAt - 4, state.size()));
    endsAsWhole(state, "after a slice");
    // Refused, its picture edited with it: nothing changes.
    auto refused = state;
    refused[vcAt + 1] |= 0x10;
    for (size_t i = pictureAt; i < pictureAt + 64; ++i) refused[i] ^= 0xFF;
    ASSERT_FALSE(c->loadStateOver(refused, vcAt, pictureAt + 64));
    endsAsWhole(state, "refused");
}

TEST(JaguarCore, RefusedStatesLeavePlayUnchanged) {
    auto c = core();
    for (int i = 0; i < 5; ++i) c->runFrame();
    const auto good = *c->saveState();
    for (int i = 0; i < 3; ++i) c->runFrame();
    const auto now = *c->saveState();

    // Offsets into the machine blob: the state's header, the tag and the block's length first.
    StateReader peek(good);
    peek.header(JaguarCore::stateTag, JaguarCore::stateVersion);
    peek.u32();
    const size_t blobAt = size_t(peek.position()) + 4;
    const std::vector<uint8_t> blob = peek.bytes();
    ASSERT_EQ(std::string(blob.begin(), blob.begin() + 4), "JAGS");
    auto patched = [&](size_t at, const std::vector<uint8_t>& bytes) {
        auto s = good;
        std::copy(bytes.begin(), bytes.end(), s.begin() + ptrdiff_t(blobAt + at));
        return s;
    };
    auto le = [](uint64_t v, int n) {
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
        return out;
    };

    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    auto otherCart = cart("eeprom");
    auto other = std::make_unique<JaguarCore>(otherCart, "eeprom.jag", VideoRegion::ntsc, std::nullopt);
    bad.emplace_back("another cartridge", *other->saveState());
    auto trailing = good;
    trailing.push_back(0);
    bad.emplace_back("a trailing byte", trailing);
    bad.emplace_back("truncated", std::vector<uint8_t>(good.begin(), good.end() - 1));
    bad.emplace_back("half", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2)));
    bad.emplace_back("wrong version", patched(4, le(4, 2)));
    bad.emplace_back("wrong tag", patched(3, {'T'}));
    bad.emplace_back("reserved word set", patched(6, le(1, 2)));
    bad.emplace_back("wrong region", patched(8, le(1, 1)));

    // The scheduler's record sits just before the DRAM block: time, count, then entries
    // of (time, id). Find the halfline entry and move or drop it.
    const size_t dramAt = blob.size() - (4 + 0x200000);
    auto sched = [&](int count) { return dramAt - (12 + 9 * size_t(count)); };
    int count = -1;
    for (int n = 0; n <= 6; ++n)
        if (StateReader(blob.data() + sched(n) + 8, 4).u32() == uint32_t(n)) count = n;
    ASSERT_GE(count, 1);
    const size_t entries = sched(count) + 12;
    size_t halfline = 0;
    for (int i = 0; i < count; ++i)
        if (blob[entries + 9 * size_t(i) + 8] == 0) halfline = entries + 9 * size_t(i);
    ASSERT_NE(halfline, 0u);
    const double nowUs = StateReader(blob.data() + sched(count), 8).f64();
    bad.emplace_back("halfline far ahead", patched(halfline, le(std::bit_cast<uint64_t>(nowUs + 3.6e9), 8)));
    bad.emplace_back("no halfline", patched(halfline + 8, le(5, 1)));  // the uart instead
    // Refused once every part was read, with DRAM of its own: the machine's stays.
    auto otherDRAM = patched(halfline + 8, le(5, 1));
    for (size_t i = 1; i <= 4096; i += 7) otherDRAM[blobAt + blob.size() - i] ^= 0x5A;
    bad.emplace_back("no halfline, other DRAM", otherDRAM);
    bad.emplace_back("frame count", patched(9, le(uint64_t(1) << 63, 8)));
    // Tom's record follows the 18-byte machine header and the 99-byte 68000 record:
    // 19 words, vc, olp, gpc, its RAM and the GPU's, four bytes of interrupt state, the
    // timer's two words, then cyclesIntoHalfline, the GPU latches, gpuBudgetLeft and
    // m68kCyclesInBatch.
    const size_t tom = 18 + 99, vc = tom + 38, intoHalfline = tom + 50 + 0x4000 + 0x1000 + 8, budget = intoHalfline + 12,
                 batch = budget + 8;
    bad.emplace_back("vc bit 12", patched(vc, le(0x1000, 4)));
    bad.emplace_back("GPU budget 846", patched(budget, le(846, 8)));
    bad.emplace_back("GPU budget -1001", patched(budget, le(uint64_t(-1001), 8)));
    bad.emplace_back("huge GPU budget", patched(budget, le(uint64_t(1) << 40, 8)));
    bad.emplace_back("68000 batch", patched(batch, le((1u << 20) + 1, 8)));
    bad.emplace_back("halfline position", patched(intoHalfline, le((1u << 20) + 1, 8)));
    // The same places with sound values load: the offsets above are the fields meant.
    {
        auto twin = core();
        EXPECT_TRUE(twin->loadState(patched(budget, le(uint64_t(-1000), 8))));
        EXPECT_EQ(twin->machine().tom().gpuBudgetLeft, -1000);
        EXPECT_TRUE(twin->loadState(patched(batch, le(3, 8))));
        EXPECT_EQ(twin->machine().tom().m68kCyclesInBatch, 3u);
        EXPECT_TRUE(twin->loadState(patched(intoHalfline, le(7, 8))));
        EXPECT_EQ(twin->machine().tom().cyclesIntoHalfline, 7u);
        EXPECT_TRUE(twin->loadState(patched(vc, le(0x805, 4))));
        EXPECT_EQ(twin->machine().tom().vc, 0x805u);
        EXPECT_TRUE(twin->loadState(patched(halfline, le(std::bit_cast<uint64_t>(StateReader(blob.data() + halfline, 8).f64() - 0.001), 8))));
        EXPECT_TRUE(twin->loadState(patched(9, le(12345, 8))));
        EXPECT_EQ(twin->machine().frameCount(), 12345);
    }

    for (const auto& [what, state] : bad) {
        EXPECT_FALSE(c->loadState(state)) << what;
        EXPECT_EQ(*c->saveState(), now) << what;
    }
    // Play goes on exactly as it would have.
    auto twin = core();
    ASSERT_TRUE(twin->loadState(now));
    EXPECT_EQ(playHash(*c, 20), playHash(*twin, 20));
}

// A walk that faults ends the call with its error, but the halfline is armed again, so
// the next call goes on with the console.
TEST(JaguarMachine, AFaultingObjectListKeepsTheHalflineArmed) {
    auto m = JaguarMachine::hleBoot(cart("frame"), VideoRegion::ntsc);
    m->runFrames(2);
    m->bus().unmappedPolicy = UnmappedPolicy::fault;
    m->cpu().stopped = true;
    m->cpu().sr.interruptMask = 7;  // the 68000 no longer rebuilds the list
    m->tom().olp = 0xFFFFF8;
    EXPECT_THROW(m->runFrames(1), BusError);
    EXPECT_TRUE(m->scheduler().scheduledTime(EventID::halfline));
    m->tom().olp = 0x1000;
    const int64_t before = m->frameCount();
    m->runFrames(2);
    EXPECT_EQ(m->frameCount(), before + 2);
}
