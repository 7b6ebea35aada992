// The PICO-8 core: the demo played through it with the real interpreter, its input,
// pointer, battery, reset and save-state behaviour, and the state key.
#include "systems/pico8/Pico8Core.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "systems/pico8/Host.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::p8;

namespace {

// Reads the demo from a path fixed when the tests are built; if the file can't be opened the
// result is an empty vector.
std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_PICO8_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> coreCart(const std::string& code) {
    std::string t = "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\n" + code + "\n";
    return {t.begin(), t.end()};
}

uint64_t hash(const uint32_t* p) {
    uint64_t v = 1469598103934665603ull;
    // Takes a whole pixel per step, and the order of the pixels counts. The frame hashes listed in
    // the demo test hold only for these constants and this step.
    for (int i = 0; i < 16384; ++i) v = (v ^ p[i]) * 1099511628211ull;
    return v;
}

// The reference belongs to the core's present engine. reset() makes a new one, so fetch it again
// after that.
pico8::vm& machine(Pico8Core& c) { return *pico8host_machine(c.host()); }

}  // namespace

// Outside the anonymous namespace: the tests derive from it in a batch of test files.
struct Pico8CoreTest : ::testing::Test {
    void SetUp() override {
        // A fixed key makes saved states independent of a key file on the machine running the
        // tests. TearDown must clear it, as the provider is shared by the whole process.
        setStateKeyProvider([] { return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(32, 0x5a)); });
    }
    void TearDown() override { setStateKeyProvider(nullptr); }
};

namespace {

// Measures the power of s at one frequency; a and b hold the last two values of the recurrence.
// The result isn't scaled by the number of samples, so compare only results taken from the same
// samples.
double goertzel(const std::vector<float>& s, double hz, double rate) {
    double w = 2 * M_PI * hz / rate, k = 2 * std::cos(w), a = 0, b = 0;
    for (float v : s) {
        double y = v + k * a - b;
        b = a;
        a = y;
    }
    return a * a + b * b - k * a * b;
}

}  // namespace

TEST(Pico8CoreNames, TitlesButtonsAndRefusal) {
    // Folders and a cart ending go, whatever the case of the ending, and .p8.png goes as a whole;
    // another ending such as .txt stays.
    const std::pair<const char*, const char*> titles[] = {
        {"game.p8.png", "game"}, {"GAME.PNG", "GAME"}, {"notes.txt", "notes.txt"}, {"carts/jump.p8", "jump"},
        {"Celeste.P8.PNG", "Celeste"}, {"demo.png", "demo"}};
    for (auto [name, title] : titles) EXPECT_EQ(Pico8Core::titleOf(name), title) << name;
    // Pad bits up, down, left, right, O, X and the console's pause.
    const std::pair<uint32_t, uint32_t> pads[] = {{1u << 0, 1u << 2}, {1u << 1, 1u << 3}, {1u << 2, 1u << 0},
                                                  {1u << 3, 1u << 1}, {1u << 4, 1u << 4}, {1u << 5, 1u << 5},
                                                  {0xFFFFFFC0u, 0}};
    // The pad counts up, down, left, right from bit 0, but the cart's mask has left, right, up,
    // down. So up, pad bit 0, becomes bit 2.
    for (auto [pad, mask] : pads) EXPECT_EQ(Pico8Core::buttonMask(pad, 0), mask) << pad;
    // Only bit 0 of the second argument is pause, and it lands on bit 6.
    EXPECT_EQ(Pico8Core::buttonMask(0, 1), 1u << 6);
    EXPECT_EQ(Pico8Core::buttonMask(0, 2), 0u);
    try {
        Pico8Core c(std::vector<uint8_t>{1, 2, 3}, "carts/bad.p8");
        // Reached only if the constructor accepts the three bytes.
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(e.description(), "carts/bad.p8 is not a PICO-8 cart Vantile can read.");
    }
    // A seed has to fit in 32 bits: 4294967296 is 2^32, one too many. A sign is allowed as long as
    // the value isn't negative, but a leading space isn't.
    EXPECT_EQ(Pico8Switches::parseSeed("42"), 42u);
    EXPECT_EQ(Pico8Switches::parseSeed("+7"), 7u);
    EXPECT_EQ(Pico8Switches::parseSeed("-0"), 0u);
    EXPECT_EQ(Pico8Switches::parseSeed("-1"), std::nullopt);
    EXPECT_EQ(Pico8Switches::parseSeed("4294967296"), std::nullopt);
    EXPECT_EQ(Pico8Switches::parseSeed(" 1"), std::nullopt);
}

// PICO8_SEED and PICO8_DUMP_CODE are read at every open: a reset sees their new values.
TEST_F(Pico8CoreTest, SeedAndDumpSwitchesAreReadAtEveryOpen) {
    setenv("PICO8_SEED", "42", 1);
    EXPECT_EQ(Pico8Switches::get().seed, 42u);
    setenv("PICO8_SEED", "43", 1);
    EXPECT_EQ(Pico8Switches::get().seed, 43u);
    unsetenv("PICO8_SEED");
    EXPECT_EQ(Pico8Switches::get().seed, std::nullopt);
    const std::string a = testing::TempDir() + "/pico8-dump-a.lua", b = testing::TempDir() + "/pico8-dump-b.lua";
    // Files left by an earlier run would let the searches below succeed without any dump.
    std::remove(a.c_str());
    std::remove(b.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    setenv("PICO8_DUMP_CODE", a.c_str(), 1);
    Pico8Core c(coreCart("x = 1"), "d.p8");
    // Changed between open and reset, so text in the second file proves that the reset read the
    // switch again.
    setenv("PICO8_DUMP_CODE", b.c_str(), 1);
    c.reset();
    unsetenv("PICO8_DUMP_CODE");
    EXPECT_NE(slurp(a).find("x = 1"), std::string::npos);
    EXPECT_NE(slurp(b).find("x = 1"), std::string::npos);
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST_F(Pico8CoreTest, PortsReachThePlayersButtons) {
    // btn() returns player 1 in the low byte and player 2 in the next; poke writes the two at
    // 0x4300 and 0x4301.
    Pico8Core c(coreCart("function _update60() poke(0x4300, btn() & 255, btn() >> 8) end"), "b.p8");
    c.runFrame();  // buttons count once they have been seen released
    c.setInput(0, 1u << 0);  // up
    c.setInput(1, 1u << 2);  // left
    c.setInput(2, 1);        // pause
    // Ports 3 and -1 don't exist. Their 0xFF would show up as extra bits below if either reached a
    // player.
    c.setInput(3, 0xFF);
    c.setInput(-1, 0xFF);
    c.runFrame();
    c.runFrame();
    EXPECT_EQ(machine(c).ram[0x4300], (1 << 2) | (1 << 6));
    EXPECT_EQ(machine(c).ram[0x4301], 1 << 0);  // player 2: left, never pause
}

TEST_F(Pico8CoreTest, PointerIsClampedAndATapLastsOneFrame) {
    Pico8Core c(coreCart("function _update60() end"), "p.p8");
    auto& st = machine(c).st;
    c.pointerEvent(200.7, -3.2, false);
    c.runFrame();
    // Positions are 16.16 fixed point, so pixel 127 is 127 << 16. Fractions are cut off, not
    // rounded: 12.9 gives 12 and 5.99 gives 5.
    EXPECT_EQ(st.mouse_x, 127 << 16);
    EXPECT_EQ(st.mouse_y, 0);
    c.pointerEvent(12.9, 5.99, false);
    c.runFrame();
    EXPECT_EQ(st.mouse_x, 12 << 16);
    EXPECT_EQ(st.mouse_y, 5 << 16);
    // Press and release both arrive before the next frame, which must still see the button down.
    // NaN counts as 0 and 1e300 as the far edge.
    c.pointerEvent(NAN, 1e300, true);
    c.pointerEvent(NAN, 1e300, false);
    c.runFrame();
    EXPECT_EQ(st.mouse_buttons, 1 << 16);
    EXPECT_EQ(st.mouse_x, 0);
    EXPECT_EQ(st.mouse_y, 127 << 16);
    c.runFrame();
    EXPECT_EQ(st.mouse_buttons, 0);
}

TEST_F(Pico8CoreTest, BatteryIs256BytesAndResetKeepsIt) {
    const char* program = "cartdata(\"vt_core_test\")\ndset(0, dget(0) + 1)\nfunction _update60() end";
    Pico8Core c(coreCart(program), "d.p8");
    // Nothing to save yet: the cart calls cartdata() only once its program runs, in the first
    // frame.
    EXPECT_EQ(c.batteryRAM(), std::nullopt);
    c.runFrame();
    ASSERT_TRUE(c.batteryRAM());
    ASSERT_EQ(c.batteryRAM()->size(), 256u);
    EXPECT_EQ((*c.batteryRAM())[2], 1);  // dget(0) = 1: the word 0x00010000
    c.reset();
    c.runFrame();
    EXPECT_EQ((*c.batteryRAM())[2], 2);  // the new engine read the kept cart data
    // Blocks of the wrong size are ignored; one that got in would show its 9 here in place of the
    // 2.
    for (size_t n : {255u, 257u, 0u}) {
        c.setBatteryRAM(std::vector<uint8_t>(n, 9));
        EXPECT_EQ((*c.batteryRAM())[2], 2) << n;
    }
    c.setBatteryRAM(std::nullopt);
    EXPECT_TRUE(c.batteryRAM());
    std::vector<uint8_t> mine(256, 0);
    mine[2] = 40;
    c.setBatteryRAM(mine);
    EXPECT_EQ(c.batteryRAM(), mine);
    // The running machine has the new bytes at once, without another frame.
    EXPECT_EQ(machine(c).cartdata, mine);
}

TEST_F(Pico8CoreTest, DemoFramesSpriteAndTune) {
    Pico8Core c(demo(), "games/vantile-demo.p8");
    EXPECT_EQ(c.title(), "vantile-demo");
    std::vector<uint64_t> hashes;
    std::vector<float> left;
    int16_t buf[2 * 2048];
    auto sprite = [&] {
        // Looks from row 11 down, row by row, for the first pixel of colour 10. (-1, -1) means
        // that none was found.
        for (int i = 128 * 11; i < 16384; ++i)
            if (c.framebuffer()[i] == pico8::palette::argb[10]) return std::pair<int, int>{i % 128, i / 128};
        return std::pair<int, int>{-1, -1};
    };
    std::pair<int, int> before{}, after{};
    for (int f = 1; f <= 300; ++f) {
        // Frames 101 to 149 hold left, 49 in all, and at one pixel a frame the sprite ends 49
        // pixels further left.
        c.setInput(0, f > 100 && f < 150 ? 1u << 2 : 0);  // left for 49 frames
        c.runFrame();
        int n = c.readAudio(buf, 2048);
        // Keeps the left channel of each stereo pair, scaled to -1 to 1.
        for (int i = 0; i < n; ++i) left.push_back(buf[2 * i] / 32768.0f);
        if (f == 100) before = sprite();
        if (f == 150) after = sprite();
        if (f == 1 || f == 60 || f == 120 || f == 300) hashes.push_back(hash(c.framebuffer()));
        if (f == 120 && std::getenv("PICO8_TEST_PNG")) {
            auto png = PNG::encode(c.framebuffer(), 128, 128);
            std::ofstream(std::getenv("PICO8_TEST_PNG"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
        }
    }
    // The same frames as the demo's program played natively through the host.
    const std::vector<uint64_t> expected = {17022955618132436545u, 13676557468788486696u, 17857758784455935650u,
                                            17400705135931012236u};
    EXPECT_EQ(hashes, expected);
    EXPECT_EQ(before.first - after.first, 49);
    EXPECT_EQ(before.second, after.second);
    // 48,000 frames a second: the first note is A 440 over A 220, then C 523.
    ASSERT_GE(left.size(), 48000u * 20 / 60);
    // The slices leave a gap around the change from one note to the next, so each holds a single
    // note. Each pitch must be ten times as strong as one that shouldn't sound, such as 466 Hz, a
    // semitone above 440.
    std::vector<float> first(left.begin() + 500, left.begin() + 6000), second(left.begin() + 7000, left.begin() + 12400);
    EXPECT_GT(goertzel(first, 440, 48000), 10 * goertzel(first, 466, 48000));
    EXPECT_GT(goertzel(first, 220, 48000), 10 * goertzel(first, 233, 48000));
    EXPECT_GT(goertzel(second, 523.25, 48000), 10 * goertzel(second, 440, 48000));
    // 300 frames at 60 a second are 5 seconds, 240,000 samples. The tolerance of 1100 is less than
    // two frames of 800.
    EXPECT_NEAR(double(left.size()), 48000.0 * 300 / 60, 1100.0);
}

TEST_F(Pico8CoreTest, StateReplaysTheSame300FramesAndBadStatesAreRefused) {
    Pico8Core c(demo(), "vantile-demo.p8");
    for (int i = 0; i < 45; ++i) c.runFrame();
    auto a = c.saveState();
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->begin() + 8), "VTPICO81");
    auto play = [&](bool with_sound) {
        uint64_t v = 0;
        int16_t buf[2 * 2048];
        for (int f = 0; f < 300; ++f) {
            // The pad changes every 40 frames between down and right, the same in each run, so two
            // runs from one state must match.
            c.setInput(0, (f / 40) % 2 ? 1u << 3 : 1u << 1);
            c.runFrame();
            v = v * 31 + hash(c.framebuffer());
            // The sound is read even when it isn't hashed, so both kinds of run empty the buffer
            // alike.
            int n = c.readAudio(buf, 2048);
            for (int i = 0; with_sound && i < 2 * n; ++i) v = v * 1000003 + uint16_t(buf[i]);
        }
        return v;
    };
    // Loading clears the resampler's history, so the sound compares from a load on;
    // the pictures also match the run that was never saved.
    const uint64_t pictures = play(false);
    ASSERT_TRUE(c.loadState(*a));
    EXPECT_EQ(play(false), pictures);
    ASSERT_TRUE(c.loadState(*a));
    const uint64_t h = play(true);
    ASSERT_TRUE(c.loadState(*a));
    EXPECT_EQ(play(true), h);
    // Refused: 8 bytes, a truncated state, a flipped byte (its tag fails), another key.
    auto flipped = *a;
    flipped[70000] ^= 1;
    auto truncated = std::vector<uint8_t>(a->begin(), a->end() - 1);
    for (const auto& bad : {std::vector<uint8_t>(a->begin(), a->begin() + 8), truncated, flipped}) {
        // A refused state must leave the picture on the screen as it was.
        const uint64_t shown = hash(c.framebuffer());
        EXPECT_FALSE(c.loadState(bad));
        EXPECT_EQ(hash(c.framebuffer()), shown);
    }
    setStateKeyProvider([] { return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(32, 1)); });
    // A second core with the same cart but another key: the key alone must make the state
    // unreadable.
    Pico8Core other(demo(), "vantile-demo.p8");
    EXPECT_FALSE(other.loadState(*a));
    // Play goes on after every refusal.
    const uint64_t before = hash(c.framebuffer());
    c.setInput(0, 1u << 0);
    for (int i = 0; i < 5; ++i) c.runFrame();
    EXPECT_NE(hash(c.framebuffer()), before);
}

TEST(Pico8CoreKey, KeyFileIsMadeOnceOwnerOnlyAndCheckedOnRead) {
    // The process number keeps runs at the same time apart, and the folder is emptied first so
    // that the key really is made here.
    auto dir = std::filesystem::temp_directory_path() / ("vt-p8key-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    setStateKeyProvider(nullptr);
    setStateKeyFolder(dir);
    auto k1 = currentStateKey();
    ASSERT_TRUE(k1);
    EXPECT_EQ(k1->size(), 32u);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "pico8-state.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(currentStateKey(), k1);
    // A provider that answers wins; one that answers nothing falls back to the file.
    setStateKeyProvider([] { return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(16, 3)); });
    // The provider's key is passed on as it is; 16 bytes are accepted although the file's key has
    // 32.
    EXPECT_EQ(currentStateKey(), std::vector<uint8_t>(16, 3));
    setStateKeyProvider([] { return std::optional<std::vector<uint8_t>>(); });
    EXPECT_EQ(currentStateKey(), k1);
    // A key others can read is not used.
    ::chmod((dir / "pico8-state.key").c_str(), 0644);
    // The answer is no key at all: neither the exposed one nor a new one in its place.
    EXPECT_EQ(currentStateKey(), std::nullopt);
    // Both settings belong to the process, so they go back to their defaults before the folder is
    // deleted.
    setStateKeyProvider(nullptr);
    setStateKeyFolder(std::nullopt);
    std::filesystem::remove_all(dir);
}
