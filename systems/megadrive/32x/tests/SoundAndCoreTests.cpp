// PWM registers and timer, a PWM tone through the console's sound (also with the
// FIFO running the processors ahead across frame ends), the factory with its firmware
// search, and save states: determinism with both processors, DMA and PWM busy, and
// damaged states refused.

#include "MarsFixture.hpp"

#include <gtest/gtest.h>

#include "emukit/EmulatorError.hpp"
#include "emukit/tests/ZipBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include <unistd.h>

using namespace marstest;

TEST(MarsPWM, RegistersFIFOsAndTimer) {
    Rig rig;
    Mars32X& m = *rig.mars;
    rig.release();
    SH2& c = rig.cpu();
    // Routing off: the timer stays stopped; pushes fill the FIFOs and nothing drains them.
    for (uint16_t s : {1, 2, 3, 4}) c.write16(0x20004034, s);
    EXPECT_EQ(c.read16(0x20004034), 0x8000);
    EXPECT_EQ(std::vector<uint16_t>(m.lch.begin(), m.lch.end()), (std::vector<uint16_t>{2, 3, 4}));
    EXPECT_EQ(c.read16(0x20004038), 0) << "mono status needs both channels";
    // Cycle 0 means 4095 (ticks every 4094 cycles); starting empties the FIFOs; TM 0 means 16.
    c.write16(0x20004032, 0);
    c.write16(0x20004030, 0x0005);
    EXPECT_EQ(m.pwmCycle, 4095);
    EXPECT_EQ(m.pwmTM, 16);
    EXPECT_TRUE(m.lch.empty());
    int64_t start = std::min(m.sh2[0].totalCycles, m.sh2[1].totalCycles);
    EXPECT_EQ(m.nextPWM, start + 4094);
    // A 68000 write changes only bits 6-0.
    c.write16(0x20004030, 0x0F05);
    m.mainWrite(0xA15130, 0x0005, 0xFFFF);
    EXPECT_EQ(m.pwmControl, 0x0F05);
    // Ticks drain a sample each and raise PWM every TM ticks on the enabled processor.
    c.write16(0x20004000, 0x0001);
    c.write16(0x20004030, 0x0205);
    for (uint16_t s : {100, 200, 300}) c.write16(0x20004038, s);
    EXPECT_EQ(c.read16(0x20004038), 0x8000);
    c.pendingIRQ = 0;
    c.sr = 0xF0;
    auto tick = [&] { m.run((m.nextPWM + 1) * 7 / 3 + 7); };
    tick();
    EXPECT_EQ(m.lch.size(), 2u);
    EXPECT_EQ(c.pendingIRQ & (1 << 6), 0);
    tick();
    EXPECT_NE(c.pendingIRQ & (1 << 6), 0);
    tick();
    EXPECT_EQ(c.read16(0x20004034), 0x4000);
    // Cycle 1 stops the timer.
    c.write16(0x20004032, 1);
    EXPECT_EQ(m.nextPWM, Mars32X::pwmStopped);
}

TEST(MarsPWM, LevelsFollowTheRouting) {
    // Cycle 101: a sample s plays as 2 * (s - 50) / 101. Left sample 75, right sample 25.
    const float high = 2.0f * 25 / 101, low = 2.0f * -25 / 101;
    struct Case {
        uint16_t control;
        float left, right;
    } cases[] = {
        {0x0005, high, low},  // each to its own side
        {0x000A, low, high},  // crossed
        {0x0009, low, 0},     // both to the left: the right channel's level wins
        {0x0006, 0, low},     // both to the right: the right channel's level wins
        {0x0001, high, 0},    // the right channel goes nowhere
        {0x000D, high, 0},    // routing 3 is nowhere too
    };
    for (const Case& k : cases) {
        Rig rig;
        Mars32X& m = *rig.mars;
        rig.release();
        SH2& c = rig.cpu();
        c.write16(0x20004032, 101);
        c.write16(0x20004030, k.control);
        c.write16(0x20004034, 75);
        c.write16(0x20004036, 25);
        m.run((m.nextPWM + 1) * 7 / 3 + 7);
        EXPECT_FLOAT_EQ(m.pwmLeft, k.left) << std::hex << k.control;
        EXPECT_FLOAT_EQ(m.pwmRight, k.right) << std::hex << k.control;
        EXPECT_TRUE(m.lch.empty());
        EXPECT_TRUE(m.rch.empty()) << "consumed even when routed nowhere";
        // An empty FIFO holds the level.
        m.run((m.nextPWM + 1) * 7 / 3 + 7);
        EXPECT_FLOAT_EQ(m.pwmLeft, k.left);
    }
}

namespace {

std::vector<int16_t> collect(EmulatorCore& core, int frames, std::vector<int>* perFrame = nullptr,
                             const std::function<void()>& between = nullptr) {
    std::vector<int16_t> all;
    std::vector<int16_t> buf(8192);
    for (int f = 0; f < frames; ++f) {
        core.runFrame();
        if (between) between();
        int n = core.readAudio(buf.data(), 4096);
        if (perFrame) perFrame->push_back(n);
        all.insert(all.end(), buf.begin(), buf.begin() + 2 * n);
    }
    return all;
}

double goertzel(const std::vector<int16_t>& stereo, double freq, size_t from) {
    double w = 2 * std::numbers::pi * freq / 48000.0, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i + 1 < stereo.size(); i += 2) {
        double s = stereo[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace

TEST(MarsPWM, ToneAtItsPitchWithoutDriftAlsoUnderRunAhead) {
    Rig plain, ahead;
    startTonePrograms(plain);
    startTonePrograms(ahead);
    std::vector<int16_t> a = collect(*plain.core, 40);
    // Each frame end: nine FIFO words with nobody reading run the processors 28,672
    // master clocks past the frame, so their PWM steps land beyond it.
    Mars32X& m = *ahead.mars;
    std::vector<int16_t> b = collect(*ahead.core, 40, nullptr, [&] {
        m.mainWrite(0xA15106, 0x0000, 0x00FF);
        m.mainWrite(0xA15106, 0x0004, 0x00FF);
        m.mainWrite(0xA15110, 16, 0xFFFF);
        for (int i = 0; i < 9; ++i) m.mainWrite(0xA15112, uint16_t(i), 0xFFFF);
    });
    ASSERT_GT(a.size(), 60000u);
    // 22 kHz ticks, 50 a period: 440 Hz.
    const double tone = 53693175.0 * 3 / 7 / 1046 / 50;
    size_t skip = 2 * 4800;
    double on = goertzel(a, tone, skip);
    for (double off : {tone * 0.75, tone * 1.25, tone * 2})
        EXPECT_GT(on, 1000 * goertzel(a, off, skip)) << off;
    // The level swings around zero the same way in every frame: no drift at frame ends.
    // (The swing is the +-0.5 levels at the 0.87 mix, plus the band-limited edges' ringing.)
    const size_t perFrame = 2 * 800;
    std::vector<int> swings;
    for (size_t f = 6; f + 1 < a.size() / perFrame; ++f) {
        int lo = 32767, hi = -32768;
        for (size_t i = f * perFrame; i < (f + 1) * perFrame; i += 2) {
            lo = std::min<int>(lo, a[i]);
            hi = std::max<int>(hi, a[i]);
        }
        EXPECT_NEAR(hi, -lo, 0.1 * hi) << f;
        swings.push_back(hi - lo);
    }
    std::vector<int> sorted = swings;
    std::sort(sorted.begin(), sorted.end());
    int median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.87 * 32767 * 0.95);
    EXPECT_LT(median, 0.87 * 32767 * 1.35);
    for (int swing : swings) EXPECT_NEAR(swing, median, 0.05 * median);
    // Run ahead or not, the sound is the same.
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 2);
}

// ---- Factory

namespace {
std::string refusal(const CoreContext& context) {
    try {
        make32XCore(marsCartridge(), "game.32x", context);
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
        return e.description();
    }
    return "";
}
const std::string missing =
    "The 32X needs its three BIOS ROMs: the set 32x.zip, or 32X_G_BIOS.BIN, 32X_M_BIOS.BIN and 32X_S_BIOS.BIN. "
    "Choose the folder they are in in Settings \u25B8 BIOS.";
}  // namespace

TEST(Mars32XFactory, FindsImagesInFilesAndTheSet) {
    auto g = gImage(), mImg = masterImage(), s = slaveImage();
    g[0x10] = 0x42;
    std::vector<uint8_t> zip = vantile::testing::buildZip({{"32X_G_BIOS.BIN", g, false}, {"32x_m_bios.bin", mImg}, {"32X_S_BIOS.bin", s}}).bytes;
    {
        Rig rig;
        EXPECT_EQ(rig.md->mixLevel, 0.87f);
        EXPECT_EQ(rig.md->system(), BuiltInSystem::sega32x);
    }
    {
        // Only the set: the members are found whatever their case.
        auto core = make32XCore(marsCartridge(), "game.32x", firmwareContext({{"32x.zip", zip}}));
        auto* md = dynamic_cast<MegaDriveCore*>(core.get());
        auto* mars = static_cast<Mars32X*>(md->machine().mars.get());
        EXPECT_EQ(mars->biosG[0x10], 0x42);
        EXPECT_EQ(mars->biosSH[0][0x114], 0x02);
    }
    // A 255-byte G file is passed over for the set's member; without the set the sentence follows.
    std::vector<uint8_t> shortG(255, 0x77);
    {
        auto core = make32XCore(marsCartridge(), "game.32x",
                                firmwareContext({{"32X_G_BIOS.BIN", shortG}, {"32x.zip", zip}}));
        auto* mars = static_cast<Mars32X*>(dynamic_cast<MegaDriveCore*>(core.get())->machine().mars.get());
        EXPECT_EQ(mars->biosG[0x10], 0x42);
    }
    EXPECT_EQ(refusal(firmwareContext({{"32X_G_BIOS.BIN", shortG}, {"32X_M_BIOS.BIN", mImg}, {"32X_S_BIOS.BIN", s}})),
              missing);
    EXPECT_EQ(refusal(firmwareContext({})), missing);
    EXPECT_EQ(refusal(firmwareContext({{"32x.zip", {1, 2, 3}}})), missing);
    // The lower-case file names are asked for too.
    EXPECT_EQ(refusal(firmwareContext({{"32x_g_bios.bin", g}, {"32x_m_bios.bin", mImg}, {"32x_s_bios.bin", s}})), "");
}

// ---- Save states

namespace {
uint32_t pictureHash(EmulatorCore& core) {
    const uint32_t* p = core.framebuffer();
    uint32_t h = 2166136261u;
    for (int i = 0; i < core.videoWidth() * core.videoHeight(); ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}
}  // namespace

namespace {
// Plays `before` frames, saves, plays `after` more; loads and plays them again.
void resumesExactly(int before, int after) {
    Rig rig;
    startTonePrograms(rig);
    rig.mars->mainWrite(0xA15180, 0x0002, 0x00FF);
    collect(*rig.core, before);
    EXPECT_GT(rig.cpu(1).dmaUnits, 1000);
    auto saved = rig.core->saveState();
    ASSERT_TRUE(saved);
    auto first = collect(*rig.core, after);
    uint32_t picture = pictureHash(*rig.core);
    auto end = rig.core->saveState();
    ASSERT_TRUE(rig.core->loadState(*saved));
    auto again = collect(*rig.core, after);
    EXPECT_EQ(first, again);
    EXPECT_EQ(pictureHash(*rig.core), picture);
    EXPECT_EQ(*rig.core->saveState(), *end);
}
}  // namespace

TEST(Mars32XState, ResumesExactlyWithBothProcessorsDMAAndPWMBusy) { resumesExactly(10, 30); }

// 300 frames in all: 100 before the save, 200 played twice.
TEST(Mars32XState, ResumesExactlyOverLongPlayLong) { resumesExactly(100, 200); }

namespace {

// Offsets of the 32X block's fields within a saved state.
struct Layout {
    size_t block = 0;
    std::map<std::string, size_t> at;
};

Layout layout(const std::vector<uint8_t>& state, Mars32X& m) {
    StateWriter w(1 << 20);
    m.save(w);
    Layout l;
    l.block = state.size() - 16 - 320 * 240 * 4 - w.data.size();
    EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), state.begin() + long(l.block)));
    StateReader r(w.data);
    auto mark = [&](const char* n) { l.at[n] = l.block + size_t(r.position()); };
    std::vector<uint8_t> skip(0x40000 + 0x2000 + 0x40000);
    r.raw(skip.data(), int64_t(skip.size()));
    r.array<uint16_t>();
    r.boolean();
    r.boolean();
    r.u16();
    mark("accessAuth");
    r.integer();
    r.u16();
    r.u16();
    r.u16();
    r.array<uint16_t>();
    r.array<uint16_t>();
    r.u16();
    r.u16();
    r.array<uint16_t>();
    r.array<uint16_t>();
    mark("fifo0");
    r.array<uint16_t>();
    r.array<uint16_t>();
    mark("fifoWriteBlock");
    r.integer();
    mark("fifoReadBlock");
    r.integer();
    mark("fifoReady");
    for (int i = 0; i < 6; ++i) r.boolArray();
    r.u16();
    r.integer();
    r.integer();
    r.u16();
    r.u16();
    r.integer();
    r.integer();
    r.integer();
    mark("lch");
    r.array<uint16_t>();
    r.array<uint16_t>();
    r.u16();
    r.u16();
    mark("nextPWM");
    r.integer();
    r.f32();
    mark("pwmRight");
    r.f32();
    r.integer();
    r.integer();
    mark("displayMode");
    r.integer();
    r.integer();
    r.integer();
    r.u16();
    r.u16();
    mark("fbSwap");
    r.integer();
    mark("fbShown");
    r.integer();
    r.boolean();
    mark("masterReached");
    r.integer();
    mark("master");
    return l;
}

void put64(std::vector<uint8_t>& s, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}

}  // namespace

// A state refused late (past the 32X's memories, or past the picture) that carries other
// SDRAM, cache RAM, frame buffers and console memories than the core's: none is taken.
TEST(Mars32XState, LateRefusalTakesNoneOfTheStatesMemories) {
    Rig rig;
    startTonePrograms(rig);
    collect(*rig.core, 5);
    const auto good = *rig.core->saveState();
    collect(*rig.core, 20);
    Mars32X& m = *rig.mars;
    for (auto* memory : {&m.sdram, &m.cacheRAM[0], &m.cacheRAM[1], &rig.md->machine().ram})
        for (size_t i = 0; i < memory->size(); i += 61) (*memory)[i] ^= 0xA5;
    for (auto& d : m.dram)
        for (size_t i = 0; i < d.size(); i += 61) d[i] ^= 0x5AA5;
    const auto later = *rig.core->saveState();
    Layout l = layout(later, m);
    ASSERT_TRUE(rig.core->loadState(good));
    const size_t width = later.size() - 320 * 240 * 4 - 16;
    const struct {
        const char* what;
        size_t at;
        int64_t value;
    } fields[] = {
        {"masterReached far ahead", l.at["masterReached"], int64_t(1) << 50},
        {"slave time far ahead", l.at["master"] + SH2::recordSize + 101, int64_t(1) << 45},
        {"width of 300", width, 300},
    };
    auto refused = [&](const std::vector<uint8_t>& bad) {
        EXPECT_FALSE(rig.core->loadState(bad));
        EXPECT_EQ(*rig.core->saveState(), good);
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.what);
        auto bad = later;
        put64(bad, f.at, f.value);
        refused(bad);
    }
    {
        SCOPED_TRACE("cut in the picture");
        refused(std::vector<uint8_t>(later.begin(), later.end() - 100));
    }
    {
        SCOPED_TRACE("a byte past the picture");
        auto bad = later;
        bad.push_back(0);
        refused(bad);
    }
    ASSERT_TRUE(rig.core->loadState(later));
    EXPECT_EQ(*rig.core->saveState(), later);
}

// A load over the state the core holds (the fuzz program's loadStateOver), given the
// bytes an edit changed in the SDRAM, a cache RAM or a frame buffer, ends as the whole
// load of the edited state does; the held state loaded back over it is that state again.
TEST(Mars32XState, ALoadOverTheHeldStateEndsAsTheWholeLoad) {
    Rig rig, whole;
    startTonePrograms(rig);
    collect(*rig.core, 5);
    const auto good = *rig.core->saveState();
    Mars32X& m = *rig.mars;
    auto offsetOf = [&](const std::function<void()>& change) {
        EXPECT_TRUE(rig.core->loadState(good));
        change();
        const auto changed = *rig.core->saveState();
        return size_t(std::mismatch(good.begin(), good.end(), changed.begin()).first - good.begin());
    };
    const struct {
        const char* what;
        size_t at;
    } cases[] = {
        {"SDRAM", offsetOf([&] { m.sdram[0x2345] ^= 1; })},
        {"cache RAM", offsetOf([&] { m.cacheRAM[1][77] ^= 1; })},
        {"frame buffer", offsetOf([&] { m.dram[1][0x4000] ^= 1; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto edited = good;
        for (size_t i = c.at; i < c.at + 4; ++i) edited[i] ^= 0x21;
        ASSERT_TRUE(rig.core->loadState(good));
        ASSERT_TRUE(whole.core->loadState(edited));
        ASSERT_TRUE(rig.md->loadStateOver(edited, c.at, c.at + 4, false));
        EXPECT_EQ(*rig.core->saveState(), *whole.core->saveState());
        ASSERT_TRUE(rig.md->loadStateOver(good, c.at, c.at + 4, true));
        EXPECT_EQ(*rig.core->saveState(), good);
    }
}

TEST(Mars32XState, DamagedStatesAreRefusedAndPlayGoesOn) {
    Rig rig, twin;
    startTonePrograms(rig);
    startTonePrograms(twin);
    collect(*rig.core, 20);
    collect(*twin.core, 20);
    auto good = *rig.core->saveState();
    Layout l = layout(good, *rig.mars);
    size_t master = l.at["master"];
    size_t slave = master + SH2::recordSize;
    size_t ch0 = slave + 291;  // the slave's DMA channel 0 (running)
    int64_t sh = rig.cpu(0).totalCycles;
    struct Damage {
        const char* name;
        size_t at;
        int64_t value;
    };
    const Damage damages[] = {
        {"fbShown", l.at["fbShown"], 2},
        {"fbSwap", l.at["fbSwap"], -1},
        {"fifoWriteBlock", l.at["fifoWriteBlock"], 2},
        {"fifoReadBlock", l.at["fifoReadBlock"], 7},
        {"displayMode", l.at["displayMode"], 4},
        {"accessAuth", l.at["accessAuth"], 2},
        {"nextPWM far ahead", l.at["nextPWM"], sh + (int64_t(1) << 40)},
        {"masterReached far ahead", l.at["masterReached"], int64_t(1) << 50},
        {"master time far behind", master + 101, -(int64_t(1) << 50)},
        {"slave time far ahead", slave + 101, sh + (int64_t(1) << 45)},
        {"pendingIRQ above bit 15", master + 109, 0x10000},
        {"internalIRQLevel", master + 119, 16},
        {"sleepMode", master + 136, 3},
        {"DMA count", ch0 + 25, 0x2000000},
        {"DMA incs", ch0 + 33, 3},
        {"DMA incd", ch0 + 41, -1},
        {"DMA size", ch0 + 49, 4},
        {"dmaActive", ch0 + 57, 2},
        {"dmaNext far behind", ch0 + 65, sh - 1000000000},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        auto bad = good;
        put64(bad, d.at, d.value);
        if (d.at == ch0 + 65) put64(bad, ch0 + 57, 1);  // on a running channel
        EXPECT_FALSE(rig.core->loadState(bad));
        EXPECT_EQ(*rig.core->saveState(), good);
    }
    // Arrays longer than their hardware: a FIFO block of 5 words, a PWM FIFO of 4 samples.
    for (auto [field, count] : {std::pair<const char*, uint32_t>{"fifo0", 5}, {"lch", 4}}) {
        SCOPED_TRACE(field);
        auto bad = good;
        size_t at = l.at[field];
        uint32_t old = uint32_t(bad[at]) | uint32_t(bad[at + 1]) << 8;
        for (int i = 0; i < 4; ++i) bad[at + i] = uint8_t(count >> (8 * i));
        bad.insert(bad.begin() + long(at + 4 + 2 * old), 2 * (count - old), 0);
        EXPECT_FALSE(rig.core->loadState(bad));
        EXPECT_EQ(*rig.core->saveState(), good);
    }
    // A flag pair of three flags, and of a count past the state's end.
    for (uint32_t count : {3u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(count);
        auto bad = good;
        size_t at = l.at["fifoReady"];
        for (int i = 0; i < 4; ++i) bad[at + i] = uint8_t(count >> (8 * i));
        if (count == 3) bad.insert(bad.begin() + long(at + 6), 1, 0);
        EXPECT_FALSE(rig.core->loadState(bad));
        EXPECT_EQ(*rig.core->saveState(), good);
    }
    {
        // A non-finite PWM level.
        auto bad = good;
        uint32_t nan = 0x7FC00000;
        for (int i = 0; i < 4; ++i) bad[l.at["pwmRight"] + i] = uint8_t(nan >> (8 * i));
        EXPECT_FALSE(rig.core->loadState(bad));
    }
    // Play goes on as if nothing had been offered.
    EXPECT_EQ(collect(*rig.core, 10), collect(*twin.core, 10));
    EXPECT_EQ(*rig.core->saveState(), *twin.core->saveState());
}

TEST(Mars32XState, StoppedPWMAndPaletteCount) {
    Rig rig;
    rig.release();
    collect(*rig.core, 2);
    ASSERT_EQ(rig.mars->nextPWM, Mars32X::pwmStopped);
    rig.mars->palette[7] = 0x1234;
    auto good = *rig.core->saveState();
    Layout l = layout(good, *rig.mars);
    int64_t stored = 0;
    for (int i = 0; i < 8; ++i) stored |= int64_t(good[l.at["nextPWM"] + i]) << (8 * i);
    EXPECT_EQ(stored, -1) << "a stopped timer is saved as -1";
    // Another timer state, then the saved one back: stopped again.
    rig.mars->nextPWM = rig.cpu(0).totalCycles + 100;
    ASSERT_TRUE(rig.core->loadState(good));
    EXPECT_EQ(rig.mars->nextPWM, Mars32X::pwmStopped);
    // A palette of 255 entries is refused and changes nothing.
    auto bad = good;
    const size_t count = l.block + 0x40000 + 0x2000 + 0x40000;
    ASSERT_EQ(bad[count], 0x00);
    ASSERT_EQ(bad[count + 1], 0x01);  // 256, little-endian
    bad[count] = 0xFF;
    bad[count + 1] = 0x00;
    rig.mars->palette[7] = 0x4321;
    EXPECT_FALSE(rig.core->loadState(bad));
    EXPECT_EQ(rig.mars->palette[7], 0x4321);
}

// The developer switches, read once per process: checked in child processes of this
// program that have them set.
TEST(Mars32XSwitches, StatusLinesAndFrameBufferDumps) {
    if (std::getenv("VANTILE_MARS_SWITCH_CHILD")) {
        Rig rig;
        rig.release();
        for (int f = 0; f < 125; ++f) rig.core->runFrame();
        return;
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vantile-mars-switches-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    auto child = [&](const std::string& switches) {
        const fs::path out = dir / "out.txt";
        const std::string command = "VANTILE_MARS_SWITCH_CHILD=1 TMPDIR=" + dir.string() + " " + switches + " " +
                                    fs::read_symlink("/proc/self/exe").string() +
                                    " --gtest_filter=Mars32XSwitches.StatusLinesAndFrameBufferDumps > " + out.string() +
                                    " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << switches;
        std::ifstream in(out);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            if (l.rfind("32X frame ", 0) == 0 || l.rfind("framebuffers dumped", 0) == 0) lines.push_back(l);
        return lines;
    };
    // Every 60th frame counted since the board was made.
    auto status = child("MARS_DEBUG=60");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].rfind("32X frame 60 68k pc ", 0), 0u) << status[0];
    EXPECT_NE(status[0].find(" aden 1 res 1 fm 0 | master pc "), std::string::npos) << status[0];
    EXPECT_EQ(status[1].rfind("32X frame 120 ", 0), 0u) << status[1];
    for (const char* off : {"MARS_DEBUG=0", "MARS_DEBUG=-5", "MARS_DEBUG=6x"}) EXPECT_TRUE(child(off).empty()) << off;
    // Frame 1's buffers, once, into the temporary directory.
    auto dumps = child("MARS_DUMPFB=1");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], "framebuffers dumped to " + dir.string() + " (shown 0, mode 0)");
    for (const char* name : {"mars_fb0.bin", "mars_fb1.bin"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_EQ(fs::file_size(dir / name), 131072u) << name;
    }
    fs::remove_all(dir);
}
