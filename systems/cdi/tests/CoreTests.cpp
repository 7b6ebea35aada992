// The core on the stand-in ROM and the demo disc: the ROM's own checks, pictures,
// pointer, tune, battery RAM, states, and the factory's choices and refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <functional>

#include "emukit/EmulatorError.hpp"
#include "emukit/testing/StateEqualsChecks.hpp"
#include "systems/cdi/tests/CDiTestSupport.hpp"
#include "systems/cdi/tests/CoreTestSupport.hpp"

namespace vantile::cdi {
namespace {

using namespace testing;

constexpr size_t pixels = size_t(768) * 560;
constexpr uint32_t mouseXAt = 0x5C, mouseYAt = 0x5E, cursorWord = 0x1000 + 4 * 265;

std::vector<int16_t> run(CDiCore& core, int frames) {
    std::vector<int16_t> audio;
    int16_t buffer[2 * 4096];
    for (int f = 0; f < frames; ++f) {
        core.runFrame();
        for (int n; (n = core.readAudio(buffer, 4096)) > 0;) audio.insert(audio.end(), buffer, buffer + 2 * n);
    }
    return audio;
}

std::vector<int16_t> left(const std::vector<int16_t>& stereo, size_t from, size_t count) {
    std::vector<int16_t> out;
    for (size_t i = from; i < from + count && 2 * i < stereo.size(); ++i) out.push_back(stereo[2 * i]);
    return out;
}

double rms(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

TEST(CDiCore, StandInROMPassesEachOfItsChecks) {
    auto core = demoCore();
    auto& m = core->machine();
    run(*core, 160);
    static constexpr const char* checks[] = {"timer 0 counts and interrupts", "UART transmits and interrupts",
                                             "I2C start, address byte, stop", "DMA registers and completion interrupt",
                                             "MMU registers", "input controller identification",
                                             "both pictures read by DMA", "frame interrupts from the display program",
                                             "timekeeper clock running", "interrupt level registers"};
    const uint16_t result = ramWord(m, 4);
    for (int bit = 0; bit < 10; ++bit) EXPECT_TRUE(result >> bit & 1) << checks[bit];
    EXPECT_EQ(ramLong(m, 0), 0x43446921u);
    EXPECT_EQ(ramWord(m, 6), 0x600D);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m.ram5[0x10])), "CD-I STAND-IN CHECKS PASSED");
    EXPECT_EQ(ramLong(m, 0x68), 0u) << "unexpected exceptions";
    EXPECT_EQ(ramWord(m, 0x4C), 53);
    EXPECT_EQ(ramWord(m, 0x4E), 53);
}

TEST(CDiCore, DemoPicturesAtFixedFrames) {
    // Looked at as PNGs (VANTILE_CDI_PNG): at 30 the CLUT picture's upper half stands
    // over a still black plane B; from 150 on the delta-YUV photo shows through its
    // key-coloured lower half; the cursor sits top left.
    const std::map<int, uint64_t> pinned = {
        {30, 0xcd4ee48f25e9448f}, {150, 0x88ec4accf66bce6f}, {300, 0x88ec4accf66bce6f}};
    auto core = demoCore();
    for (int f = 1; f <= 300; ++f) {
        core->runFrame();
        auto it = pinned.find(f);
        if (it == pinned.end()) continue;
        const uint64_t hash = hashPixels(core->framebuffer(), pixels);
        dumpPNG("demo-" + std::to_string(f), core->framebuffer(), 768, 560);
        EXPECT_EQ(hash, it->second) << "frame " << f << ": 0x" << std::hex << hash;
    }
    for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(core->framebuffer()[i] >> 24, 0xFFu) << "published alpha";
}

TEST(CDiCore, CursorFollowsATouch) {
    auto core = demoCore();
    auto& m = core->machine();
    run(*core, 60);
    core->pointerEvent(400.7, 300.2, false);
    run(*core, 10);
    EXPECT_EQ(m.slave.mouseX, 400);
    EXPECT_EQ(m.slave.mouseY, 300);
    EXPECT_EQ(ramWord(m, mouseXAt), 400);
    EXPECT_EQ(ramWord(m, mouseYAt), 300);
    const uint32_t word = uint32_t(m.planeA[cursorWord]) << 24 | uint32_t(m.planeA[cursorWord + 1]) << 16 |
                          uint32_t(m.planeA[cursorWord + 2]) << 8 | m.planeA[cursorWord + 3];
    EXPECT_EQ(word, 0xCD000000u | 150u << 12 | 400u);
    // The arrow's tip: display line 150 is picture rows 300 and 301.
    const uint32_t tip = MCD212::paletteColor(15) | 0xFF000000u;
    EXPECT_EQ(core->framebuffer()[300 * 768 + 400], tip);
    EXPECT_EQ(core->framebuffer()[301 * 768 + 400], tip);
    // Off the picture aims at its edge; the touch stays until a direction is pressed.
    core->pointerEvent(-5, 900, true);
    run(*core, 10);
    EXPECT_EQ(m.slave.mouseX, 0);
    EXPECT_EQ(m.slave.mouseY, 559);
    EXPECT_EQ(ramWord(m, 0x60), 3) << "buttons: touch down is button 1";
}

TEST(CDiCore, PadDirectionsAccelerateAndButtonsCombine) {
    auto core = demoCore();
    core->setInput(0, 0x08);  // right
    std::vector<int> steps;
    for (int poll = 1; poll <= 60; ++poll) steps.push_back(core->pointerDelta().dx);
    for (int poll = 1; poll <= 60; ++poll) {
        const int expected = poll < 8 ? 2 : poll < 48 ? 2 + poll / 8 : 8;
        EXPECT_EQ(steps[size_t(poll - 1)], expected) << "poll " << poll;
    }
    core->setInput(0, 0x03);  // up and down cancel
    EXPECT_EQ(core->pointerDelta().dy, 0);
    core->setInput(0, 0x20);  // button 2
    core->pointerEvent(10, 10, true);
    EXPECT_EQ(core->pointerDelta().buttons, 0x03);
    core->pointerEvent(10, 10, false);
    EXPECT_EQ(core->pointerDelta().buttons, 0x02);
    core->setInput(1, 0x08);  // other ports are ignored
    EXPECT_EQ(core->pointerDelta().dx, 10);  // towards the touch from the start (0, 0)

    // Held right through the frames, the controller's cursor moves by the same steps.
    auto moving = demoCore();
    moving->setInput(0, 0x08);
    run(*moving, 30);
    EXPECT_GT(moving->machine().slave.mouseX, 60);
    EXPECT_EQ(ramWord(moving->machine(), mouseXAt), moving->machine().slave.mouseX);
}

TEST(CDiCore, TuneAtItsPitchAndLevel) {
    auto core = demoCore();
    const auto audio = run(*core, 100);
    // About 960 frames a frame at 48 kHz.
    EXPECT_NEAR(double(audio.size()) / 2, 96000, 400);
    // 0.9 s to 1.4 s into the session: the tune's opening 440 Hz.
    const auto window = left(audio, 43200, 24000);
    EXPECT_GT(toneShare(window, 48000, 440), 0.9);
    EXPECT_LT(toneShare(window, 48000, 523.25), 0.01);
    // Amplitude 12,000 at a quarter of full scale, a mono source reaching each side
    // through two attenuators at 0 dB: RMS 12,000 / 2 / sqrt 2.
    EXPECT_NEAR(rms(window), 4243, 300);
    // After the first two seconds of the tune comes the phrase's first note.
    auto later = run(*core, 40);
    EXPECT_GT(toneShare(left(later, 9600, 12000), 48000, 523.25), 0.5);
}

TEST(CDiCore, SoundKeepsFlowingPastNineSeconds) {
    // The frame end in cycles once overflowed 64 bits of attoseconds after 9.2 s.
    auto core = demoCore();
    run(*core, 455);
    for (int f = 0; f < 20; ++f) {
        const auto audio = run(*core, 1);
        EXPECT_NEAR(double(audio.size()) / 2, 960, 40) << "frame " << 456 + f;
    }
}

TEST(CDiCore, BatteryRAMRoundTripsWithTheRunningClock) {
    auto core = demoCore();
    run(*core, 10);
    auto battery = core->batteryRAM();
    ASSERT_TRUE(battery);
    ASSERT_EQ(battery->size(), 8192u);
    (*battery)[0x100] = 0x5A;
    (*battery)[0x1FF9] = 0x77;  // a clock register: rewritten from the running clock
    core->setBatteryRAM(battery);
    auto back = core->batteryRAM();
    EXPECT_EQ((*back)[0x100], 0x5A);
    EXPECT_EQ((*back)[0x1FF9], core->machine().timekeeper.seconds);
    const uint8_t before = (*back)[0x1FF9];
    run(*core, 110);
    EXPECT_NE((*core->batteryRAM())[0x1FF9], before) << "the seconds run";
    std::vector<uint8_t> shortImage(8191, 0xEE);
    const auto kept = core->batteryRAM();
    core->setBatteryRAM(shortImage);
    EXPECT_EQ(core->batteryRAM(), kept);
    core->setBatteryRAM(std::nullopt);
    EXPECT_EQ(core->batteryRAM(), kept);
}

// What the player keeps is what the next start finds: a battery save the core wrote
// loads into a fresh core whole, its clock registers (0x1FF1, 0x1FF8-0x1FFF) too, and a
// game's own bytes beside them.
TEST(CDiCore, WrittenBatterySaveLoadsBackWhole) {
    auto first = demoCore();
    run(*first, 70);
    auto save = first->batteryRAM();
    ASSERT_TRUE(save);
    (*save)[0x1000] = 0xA5;  // as a game stores its own bytes
    first->setBatteryRAM(save);
    save = first->batteryRAM();
    ASSERT_EQ((*save)[0x1000], 0xA5);
    run(*first, 130);  // the clock runs on in the save
    save = first->batteryRAM();

    auto second = demoCore();
    second->setBatteryRAM(save);
    EXPECT_EQ(second->batteryRAM(), save);
    EXPECT_EQ((*second->batteryRAM())[8186], (*save)[8186]);
}

// The switches read when a core is built: a clock preset and the instruction traces.
struct ScopedEnv {
    std::vector<std::string> names;
    void set(const char* name, const char* value) {
        ::setenv(name, value, 1);
        names.emplace_back(name);
    }
    ~ScopedEnv() {
        for (const auto& n : names) ::unsetenv(n.c_str());
    }
};

TEST(CDiCore, ClockPresetTakesExactlyFifteenDigits) {
    struct Case {
        const char* value;
        bool taken;
    };
    for (const Case& c : {Case{"200912312359597", true}, Case{"20091231235959", false},
                          Case{"2009123123595970", false}, Case{"20091231235959x", false}}) {
        ScopedEnv env;
        env.set("CDI_RTC", c.value);
        auto core = demoCore();
        const auto& tk = core->machine().timekeeper;
        const std::vector<uint8_t> preset = {0x20, 0x09, 0x12, 0x31, 0x23, 0x59, 0x59, 0x07};
        const std::vector<uint8_t> counters = {tk.century, tk.year, tk.month, tk.date,
                                               tk.hours,   tk.minutes, tk.seconds, tk.day};
        EXPECT_EQ(counters == preset, c.taken) << c.value;
        if (c.taken) {
            // Copied into the RAM the software reads.
            EXPECT_EQ(tk.data[0x1FF1], 0x20);
            EXPECT_EQ(tk.data[0x1FFF], 0x09);
            EXPECT_EQ(tk.data[0x1FF9], 0x59);
            EXPECT_EQ(tk.data[0x1FFC], 0x07);
        }
    }
}

TEST(CDiCore, InstructionTracesAndTheirReplacement) {
    auto traced = [](std::initializer_list<std::pair<const char*, const char*>> vars) {
        ScopedEnv env;
        for (auto [n, v] : vars) env.set(n, v);
        auto core = demoCore();
        ::testing::internal::CaptureStdout();
        core->runFrame();
        std::fflush(stdout);
        std::vector<std::string> lines;
        std::string text = ::testing::internal::GetCapturedStdout(), line;
        for (char ch : text) {
            if (ch != '\n') {
                line += ch;
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        return lines;
    };
    const auto steps = traced({{"CDI_STEPS", "3"}});
    ASSERT_EQ(steps.size(), 3u);
    for (const auto& l : steps) EXPECT_THAT(l, ::testing::MatchesRegex("[0-9]+ [0-9A-F]{8} [0-9A-F]{4} csr1w [0-9A-F]{4}")) << l;
    const auto window = traced({{"CDI_WINDOW", "0:200"}});
    ASSERT_FALSE(window.empty());
    for (const auto& l : window) {
        EXPECT_THAT(l, ::testing::MatchesRegex("[0-9]+ [0-9A-F]{8} [0-9A-F]{4} SR [0-9A-F]{4} A7 [0-9A-F]{8} D0 [0-9A-F]{8}")) << l;
        EXPECT_LT(std::stoll(l), 200);
    }
    // The step count replaces the window, a count of 0 with silence.
    EXPECT_EQ(traced({{"CDI_WINDOW", "0:200"}, {"CDI_STEPS", "2"}}).size(), 2u);
    EXPECT_TRUE(traced({{"CDI_WINDOW", "0:200"}, {"CDI_STEPS", "0"}}).empty());
    EXPECT_TRUE(traced({{"CDI_WINDOW", "0-200"}}).empty());
}

uint64_t hashRun(CDiCore& core, int frames) {
    const auto audio = run(core, frames);
    uint64_t h = hashPixels(core.framebuffer(), pixels);
    for (int16_t v : audio) h = (h ^ uint16_t(v)) * 1099511628211ull;
    return h;
}

TEST(CDiCore, StateRestoresTheSamePictureAndSound) {
    auto core = demoCore();
    run(*core, 60);
    const auto a = core->saveState();
    ASSERT_TRUE(a);
    EXPECT_EQ(core->saveState(), a) << "saving twice gives the same bytes";
    const uint64_t h = hashRun(*core, 300);
    ASSERT_TRUE(core->loadState(*a));
    EXPECT_EQ(hashRun(*core, 300), h);
    // Into a fresh core too.
    auto other = demoCore();
    ASSERT_TRUE(other->loadState(*a));
    EXPECT_EQ(hashRun(*other, 300), h);
}

// The fuzz programs' check that a refused state changed nothing compares as it saves:
// it must see every byte of the save, its length, and the picture at the end.
TEST(CDiCore, StateEqualsIsTheWholeSaveByteForByte) {
    auto core = demoCore();
    run(*core, 40);
    const auto good = *core->saveState();
    EXPECT_EQ(vantile::testing::stateEqualsFaults(
                  *core, good, {size_t(5), size_t(100000), good.size() / 2, good.size() - 1}, 0x40),
              "");
    run(*core, 1);
    EXPECT_FALSE(core->stateEquals(good));
    EXPECT_TRUE(core->stateEquals(*core->saveState()));
}

TEST(CDiCore, RefusedStatesLeaveTheCoreAsItWas) {
    auto core = demoCore();
    auto& m = core->machine();
    run(*core, 40);
    const auto good = *core->saveState();
    // Each case spoils one field, saves, and puts the good state back.
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const AttoTime now = AttoTime::fromCycles(m.cpu().cycles);
    auto due = [&](Timer k) -> AttoTime& { return m.scheduler.due[size_t(k)]; };
    const std::vector<Case> cases = {
        {"raster row", [&] { m.scheduler.scanlineVpos = 624; }},
        {"interrupt level", [&] { m.irq.ipl = 8; }},
        {"UART receive pointer", [&] { m.uart.receivePointer = 2; }},
        {"UART transmit pointer", [&] { m.uart.transmitPointer = -2; }},
        {"I2C state", [&] { m.i2c.state = 11; }},
        {"I2C clock phase", [&] { m.i2c.clockChange = 4; }},
        {"frame end disarmed", [&] { due(Timer::vblank) = AttoTime::never(); }},
        {"frame end two frames on", [&] { due(Timer::vblank) = m.scheduler.vblankStart + CDiScheduler::frame + CDiScheduler::frame; }},
        {"due time beyond 16 s", [&] { due(Timer::lcd) = now + AttoTime{17, 0}; }},
        {"attoseconds out of range", [&] { due(Timer::lcd).attoseconds = AttoTime::perSecond; }},
        {"negative seconds", [&] { m.scheduler.vblankStart.seconds = -1; }},
        {"period of one attosecond", [&] { m.scheduler.period[size_t(Timer::lcd)] = {0, 1}; }},
        {"period above 16 s", [&] { m.scheduler.period[size_t(Timer::lcd)] = {17, 0}; }},
    };
    for (const auto& c : cases) {
        c.spoil();
        const auto bad = *core->saveState();
        ASSERT_TRUE(core->loadState(good));
        EXPECT_FALSE(core->loadState(bad)) << c.name;
        EXPECT_EQ(core->saveState(), good) << c.name;
        int16_t sample[2];
        EXPECT_EQ(core->readAudio(sample, 1), 0) << c.name;
    }
    // Sound path fields, spoiled in the bytes: the CD path follows the header (11
    // bytes), the ROM checksum and the machine, and starts with its rate, volume switch,
    // time and owed count.
    StateWriter machineBlock;
    m.save(machineBlock);
    const size_t soundAt = 15 + machineBlock.data.size();
    auto spoilSound = [&](int64_t field, int64_t value) {
        auto bad = good;
        const size_t offsets[] = {0, 9, 17};
        std::memcpy(&bad[soundAt + offsets[field]], &value, 8);
        return bad;
    };
    const std::pair<int64_t, int64_t> soundCases[] = {{0, 0}, {0, 22050}, {1, m.cpu().cycles + 1000}, {2, 15'000'000}, {2, -1}};
    for (auto [field, value] : soundCases) {
        EXPECT_FALSE(core->loadState(spoilSound(field, value))) << "sound field " << field << " = " << value;
        EXPECT_EQ(core->saveState(), good);
    }
    // Another ROM's state, a truncated one, one with a byte too many.
    auto otherROM = good;
    otherROM[11] ^= 1;
    auto truncated = good;
    truncated.resize(good.size() - 100);
    auto half = good;
    half.resize(good.size() / 2);
    auto longer = good;
    longer.push_back(0);
    for (const auto* s : {&otherROM, &truncated, &half, &longer}) {
        EXPECT_FALSE(core->loadState(*s));
        EXPECT_EQ(core->saveState(), good);
    }
}

TEST(CDiCore, RefusedLaterStatesNeverReachTheMemoriesOrThePicture) {
    // A load copies the RAM banks, the video decoder's buffers and the picture only once
    // the whole state has read well: a later state refused for a fault after them must
    // leave them as they were (the snapshot a refused load goes back to leaves them out).
    auto core = demoCore();
    auto& m = core->machine();
    run(*core, 40);
    const auto good = *core->saveState();
    run(*core, 60);
    const auto later = *core->saveState();
    // Where the large blocks lie: the banks after the header, checksum and processor; the
    // decoder's buffers at the end of its block; the picture at the end.
    StateWriter processor, video, machineBlock;
    m.cpu().saveState(processor);
    m.video.save(video);
    m.save(machineBlock);
    const size_t banksAt = 15 + processor.data.size();
    const size_t banksEnd =
        banksAt + m.planeA.size() + m.planeB.size() + m.ram5.size() + m.dvcRAM1.size() + m.dvcRAM2.size();
    const size_t buffersEnd = banksEnd + video.data.size();
    const size_t buffersAt = buffersEnd - size_t(768) * (560 + 312) * 4;
    auto differs = [&](size_t from, size_t to) {
        return !std::equal(good.begin() + long(from), good.begin() + long(to), later.begin() + long(from));
    };
    ASSERT_TRUE(differs(banksAt, banksEnd)) << "the banks";
    ASSERT_TRUE(differs(buffersAt, buffersEnd)) << "the decoder's buffers";
    const long picture = long(pixels * 4);
    ASSERT_FALSE(std::equal(good.end() - picture, good.end(), later.end() - picture)) << "the picture";
    const size_t soundAt = 15 + machineBlock.data.size();
    auto spoiled = [&](const std::function<void()>& spoil) {
        EXPECT_TRUE(core->loadState(later));
        spoil();
        return *core->saveState();
    };
    auto edited = [&](const std::function<void(std::vector<uint8_t>&)>& edit) {
        auto bad = later;
        edit(bad);
        return bad;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bad;
    };
    const std::vector<Case> cases = {
        {"a device: the I2C state", spoiled([&] { m.i2c.state = 11; })},
        {"the time line: the raster row", spoiled([&] { m.scheduler.scanlineVpos = 624; })},
        {"the sound path: rate 0", edited([&](auto& b) { std::memset(&b[soundAt], 0, 8); })},
        {"the picture a byte short", edited([](auto& b) { b.pop_back(); })},
        {"a byte past the picture", edited([](auto& b) { b.push_back(0); })},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(core->loadState(good)) << c.name;
        EXPECT_FALSE(core->loadState(c.bad)) << c.name;
        EXPECT_EQ(*core->saveState(), good) << c.name;
    }
}

// The fuzz program's load for a caller whose core already holds the state's large blocks:
// it copies none of the RAM banks, the decoder's buffers or the picture, and loads all
// else as loadState does, refusals included.
TEST(CDiCore, LoadHoldingMemoriesLeavesOnlyTheLargeBlocksAlone) {
    auto core = demoCore();
    auto& m = core->machine();
    run(*core, 40);
    const auto good = *core->saveState();
    run(*core, 60);
    const auto later = *core->saveState();
    StateWriter processor, video;
    m.cpu().saveState(processor);
    m.video.save(video);
    const size_t banksAt = 15 + processor.data.size();
    const size_t banksEnd =
        banksAt + m.planeA.size() + m.planeB.size() + m.ram5.size() + m.dvcRAM1.size() + m.dvcRAM2.size();
    const size_t buffersEnd = banksEnd + video.data.size();
    const size_t buffersAt = buffersEnd - size_t(768) * (560 + 312) * 4;
    // The later state with the good one's banks, buffers and picture (the sound path's
    // queues between them may differ in length).
    auto expected = later;
    for (auto [from, to] : {std::pair{banksAt, banksEnd}, {buffersAt, buffersEnd}})
        std::copy(good.begin() + long(from), good.begin() + long(to), expected.begin() + long(from));
    const long picture = long(pixels * 4);
    std::copy(good.end() - picture, good.end(), expected.end() - picture);
    ASSERT_NE(expected, later);
    ASSERT_NE(expected, good);
    ASSERT_TRUE(core->loadState(good));
    ASSERT_TRUE(core->loadStateHoldingMemories(later));
    EXPECT_EQ(*core->saveState(), expected);
    ASSERT_TRUE(core->loadState(good));
    ASSERT_TRUE(core->loadStateHoldingMemories(good));
    EXPECT_EQ(*core->saveState(), good);
    auto bad = good;
    bad.pop_back();
    EXPECT_FALSE(core->loadStateHoldingMemories(bad));
    EXPECT_TRUE(core->stateEquals(good));
}

// The fuzz program's watch on the memories judges them as the comparison's block check:
// it must be given every block a load holding memories leaves alone, and its verdict be
// the comparison's.
TEST(CDiCore, StateEqualsLeavesTheLargeBlocksToItsCheck) {
    auto core = demoCore();
    auto& m = core->machine();
    run(*core, 40);
    const auto good = *core->saveState();
    struct Recorder final : StateWriter::BlockCheck {
        std::vector<const uint8_t*> starts;
        bool verdict = true;
        bool same(const uint8_t* at, const uint8_t* expected, size_t count) override {
            starts.push_back(at);
            return verdict && std::memcmp(at, expected, count) == 0;
        }
    } check;
    EXPECT_TRUE(core->stateEquals(good, &check));
    std::vector<const uint8_t*> held{reinterpret_cast<const uint8_t*>(m.video.interlaceField()),
                                     reinterpret_cast<const uint8_t*>(m.video.screen()),
                                     reinterpret_cast<const uint8_t*>(core->framebuffer())};
    for (const auto* mem : {&m.planeA, &m.planeB, &m.ram5, &m.dvcRAM1, &m.dvcRAM2})
        if (mem->size() >= check.minimum) held.push_back(mem->data());
    for (const uint8_t* at : held) EXPECT_THAT(check.starts, ::testing::Contains(at));
    check.verdict = false;
    EXPECT_FALSE(core->stateEquals(good, &check));
}

TEST(CDiCore, ResetKeepsThePictureUntilTheNextFrame) {
    auto core = demoCore();
    run(*core, 120);
    const uint64_t before = hashPixels(core->framebuffer(), pixels);
    core->reset();
    EXPECT_EQ(hashPixels(core->framebuffer(), pixels), before);
    int16_t sample[2];
    EXPECT_EQ(core->readAudio(sample, 1), 0);
    EXPECT_LT(core->machine().cpu().cycles, 100) << "the clock starts again";
    EXPECT_EQ(core->machine().scheduler.vblankStart, AttoTime::zero());
    // The program starts over from the ROM's vectors; the RAM kept its contents.
    EXPECT_EQ(ramLong(core->machine(), 0), 0x43446921u);
    core->runFrame();
    const uint32_t* screen = core->machine().video.screen();
    for (size_t i = 0; i < pixels; i += 997) ASSERT_EQ(core->framebuffer()[i], screen[i] | 0xFF000000u);
}

// ---- Factory

std::string expectError(const std::function<void()>& make) {
    try {
        make();
    } catch (const EmulatorError& e) {
        return e.what();
    }
    return "no error";
}

TEST(CDiFactory, RefusesWithTheSentences) {
    CoreContext context;
    context.loadBIOS = biosOf({{"cdi200.rom", standInROM()}});
    GameLocation::path.reset();
    EXPECT_EQ(expectError([&] { CDiCore("Game.cue", context); }), "Game.cue: the disc image's file wasn't given.");
    GameLocation::path = "/nonexistent/folder/game.cue";
    const std::string unreadable = expectError([&] { CDiCore("game.cue", context); });
    EXPECT_NE(unreadable, "no error");
    EXPECT_FALSE(unreadable.empty());
    GameLocation::path = VANTILE_CDI_DEMO;
    const std::string sentence = CDiCore::biosMessage;
    CoreContext none;
    none.loadBIOS = biosOf({});
    EXPECT_EQ(expectError([&] { CDiCore("demo.cue", none); }), sentence);
    CoreContext halfROM;
    halfROM.loadBIOS = biosOf({{"cdi200.rom", std::vector<uint8_t>(262144, 0)}});
    EXPECT_EQ(expectError([&] { CDiCore("demo.cue", halfROM); }), sentence);
}

TEST(CDiFactory, SystemROMByChecksumThenByName) {
    const auto plain = standInROM();
    const auto first = withCRC(plain, 0x40C4E6B9), second = withCRC(plain, 0x279683CA);
    ASSERT_EQ(Checksums::crc32(first), 0x40C4E6B9u);
    const std::vector<uint8_t> shortROM(262144, 0x4E);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        std::optional<uint32_t> crc;
    };
    const std::vector<Case> cases = {
        {"cdimono1.zip's cdi200.rom of another checksum, by name",
         {{"cdimono1.zip", storedZip({{"cdimono1/CDI200.ROM", plain}})}}, Checksums::crc32(plain)},
        {"cdibios.zip when cdimono1.zip is missing", {{"cdibios.zip", storedZip({{"cdi220b.rom", plain}})}},
         Checksums::crc32(plain)},
        {"a known checksum beats the name", {{"cdi200.rom", plain}, {"cdi220b.rom", second}}, 0x279683CAu},
        {"the first known checksum beats the second",
         {{"cdimono1.zip", storedZip({{"cdi200.rom", second}, {"cdi220b.rom", first}})}}, 0x40C4E6B9u},
        {"cdi200.rom before cdi220b.rom", {{"cdi200.rom", plain}, {"cdi220b.rom", std::vector<uint8_t>(524288, 1)}},
         Checksums::crc32(plain)},
        {"a short cdi200.rom is refused beside a good cdi220b.rom", {{"cdi200.rom", shortROM}, {"cdi220b.rom", plain}},
         std::nullopt},
        {"a set that is not a zip archive is dropped", {{"cdimono1.zip", plain}, {"cdi220b.rom", plain}},
         Checksums::crc32(plain)},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rom = findSystemROM(biosOf(c.files));
        ASSERT_EQ(rom.has_value(), c.crc.has_value()) << c.name;
        if (rom) {
            EXPECT_EQ(rom->crc, *c.crc) << c.name;
        }
    }
    // The core starts on a ROM longer than 512 KiB, its checksum over the whole file.
    GameLocation::path = VANTILE_CDI_DEMO;
    CoreContext context;
    context.loadBIOS = biosOf({{"cdi200.rom", first}});
    CDiCore core("demo.cue", context);
    EXPECT_EQ(core.romCRC(), 0x40C4E6B9u);
    for (int f = 0; f < 160; ++f) core.runFrame();
    EXPECT_EQ(ramWord(core.machine(), 6), 0x600D);
}

TEST(CDiFactory, SheetBesideTheBinAndTheTitle) {
    namespace fs = std::filesystem;
    const std::string folder = images::makeTempFolder();
    fs::copy_file(std::string(VANTILE_CDI_DEMO).substr(0, std::string(VANTILE_CDI_DEMO).size() - 4) + ".bin",
                  folder + "/Game.bin");
    const std::string cue = "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    images::writeFile(folder + "/Game.cue", Bytes(cue.begin(), cue.end()));
    EXPECT_EQ(cdimage::sheetBeside(folder + "/Game.bin"), folder + "/Game.cue");
    images::writeFile(folder + "/Game.ccd", Bytes{'x'});
    EXPECT_EQ(cdimage::sheetBeside(folder + "/Game.bin"), folder + "/Game.cue") << ".cue wins over .ccd";
    fs::remove(folder + "/Game.cue");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/Game.bin"), folder + "/Game.ccd");
    EXPECT_EQ(cdimage::sheetBeside(folder + "/Game.chd"), folder + "/Game.chd");
    images::writeFile(folder + "/Game.cue", Bytes(cue.begin(), cue.end()));

    CoreContext context;
    context.loadBIOS = biosOf({{"cdi200.rom", standInROM()}});
    GameLocation::path = folder + "/Game.bin";
    CDiCore core("Game.bin", context);
    EXPECT_EQ(core.title(), "VANTILE CD-I DEMO");

    // A disc without the label "CD-I " is titled by its file name.
    std::vector<Bytes> sectors;
    for (int64_t lba = 0; lba < 40; ++lba) sectors.push_back(xaSector(lba, 0, 0, 0x08, 0, Bytes(2328, 0x20)));
    GameLocation::path = writeDisc(sectors);
    EXPECT_EQ(CDiCore("Plain Disc.cue", context).title(), "Plain Disc");
    // Or when its volume identifier is blank.
    Bytes label(2328, 0);
    const std::string mark = "\x01" "CD-I ";
    std::copy(mark.begin(), mark.end(), label.begin());
    std::fill(label.begin() + 40, label.begin() + 72, ' ');
    sectors[16] = xaSector(16, 0, 0, 0x08, 0, label);
    GameLocation::path = writeDisc(sectors);
    EXPECT_EQ(CDiCore("blank.cue", context).title(), "blank");
    // A volume identifier is read as UTF-8: valid sequences stay, ill-formed ones are replaced.
    struct Label {
        std::string id, title;
    };
    for (const Label& c : {Label{"  CAF\xC3\x89 DISC  ", "CAF\xC3\x89 DISC"},
                           Label{"A\xFF" "B", "A\xEF\xBF\xBD" "B"}}) {
        std::fill(label.begin() + 40, label.begin() + 72, ' ');
        std::copy(c.id.begin(), c.id.end(), label.begin() + 40);
        sectors[16] = xaSector(16, 0, 0, 0x08, 0, label);
        GameLocation::path = writeDisc(sectors);
        EXPECT_EQ(CDiCore("utf8.cue", context).title(), c.title) << c.id;
    }
}

TEST(CDiCoreDeathTest, PlaneDumpWritesBothPlanesOnceWithoutFollowingLinks) {
    // The switch is read once per process, so the run happens in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again from the start: it finds the folder through the environment.
    const char* given = std::getenv("VANTILE_CDI_DUMP_TEST");
    const std::filesystem::path folder =
        given ? std::filesystem::path(given)
              : std::filesystem::temp_directory_path() / ("vantile-cdi-dump-" + std::to_string(::getpid()));
    ::setenv("VANTILE_CDI_DUMP_TEST", folder.c_str(), 1);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto outside = folder / "outside.bin";
    { std::ofstream(outside) << "kept"; }
    std::filesystem::create_symlink(outside, folder / "planeB.bin");
    const std::string where = (folder / "sub").string();
    std::filesystem::create_directories(where);
    std::filesystem::create_symlink(outside, folder / "sub" / "planeB.bin");
    EXPECT_EXIT(
        {
            ::setenv("CDI_DUMP", ("2:" + where).c_str(), 1);
            auto core = demoCore();
            for (int i = 0; i < 3; ++i) core->runFrame();
            std::exit(std::filesystem::exists(where + "/planeA.bin") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(std::filesystem::file_size(where + "/planeA.bin"), 524'288u);
    EXPECT_EQ(std::filesystem::status(where + "/planeA.bin").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(outside), 4u) << "a link at the name is not followed";
    std::filesystem::remove_all(folder);
    ::unsetenv("VANTILE_CDI_DUMP_TEST");
}

}  // namespace
}  // namespace vantile::cdi

// What no player takes as a disc is refused before its firmware is looked for, naming the
// file and the system: blank sectors (64 MiB of zeros), a track file ending in part of a
// sector, a sheet listing one track twice. An .iso is judged as itself, never by a cue
// sheet of its name beside it.
TEST(CDiFactory, RefusesWhatIsNoDisc) {
    namespace fs = std::filesystem;
    CoreContext context;
    context.loadBIOS = biosOf({});  // a refusal of the disc comes before the firmware's sentence
    const std::string cdi = displayName(BuiltInSystem::cdi);
    const std::string folder = images::makeTempFolder();

    images::writeFile(folder + "/Zeros.iso", {});
    fs::resize_file(folder + "/Zeros.iso", 64 << 20);
    // A sheet of the same name whose track is missing: the sentence is about the .iso.
    const std::string sheet = "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    images::writeFile(folder + "/Zeros.cue", Bytes(sheet.begin(), sheet.end()));
    GameLocation::path = folder + "/Zeros.iso";
    EXPECT_EQ(expectError([&] { CDiCore("Zeros.iso", context); }),
              "Zeros.iso is not a " + cdi + " disc: it has no disc label, only blank sectors where it belongs.");

    std::vector<Bytes> sectors;
    for (int64_t lba = 0; lba < 40; ++lba) sectors.push_back(xaSector(lba, 0, 0, 0x08, 0, Bytes(2328, 0x20)));
    const std::string disc = writeDisc(sectors);
    const std::string discFolder = fs::path(disc).parent_path().string();
    GameLocation::path = disc;
    EXPECT_EQ(expectError([&] { CDiCore("disc.cue", context); }), CDiCore::biosMessage) << "a whole disc";

    {
        std::ofstream(discFolder + "/data.bin", std::ios::app | std::ios::binary) << "cut";
        EXPECT_EQ(expectError([&] { CDiCore("disc.cue", context); }),
                  "disc.cue is not a whole " + cdi + " disc: data.bin ends in part of a sector.");
        fs::resize_file(discFolder + "/data.bin", 40 * 2352);
    }
    const std::string twice = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                              "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:20\n";
    images::writeFile(discFolder + "/Twice.cue", Bytes(twice.begin(), twice.end()));
    GameLocation::path = discFolder + "/Twice.cue";
    EXPECT_EQ(expectError([&] { CDiCore("Twice.cue", context); }),
              "Twice.cue is not a whole " + cdi + " disc: it lists track 1 twice.");
}
