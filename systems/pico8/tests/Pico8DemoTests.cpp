// The demo cartridge played through the host functions. Until the cartridge language
// runs, `native_demo` does what the demo's program says (the same calls in the same
// order), so the machine side of every frame is the demo's own.
#include "systems/pico8/Host.hpp"
#include "systems/pico8/NativeDemo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

using namespace vantile::p8;
using namespace vantile::p8::pico8;

namespace {

// Checks the demo cartridge end to end by opening its bytes through the host functions, stepping
// frames and comparing memory, pictures and samples with known results. The fixture opens a new
// host for each test and closes it afterwards; its helpers reduce a rendered picture to one hash
// or to a sprite position. Tests set the buttons before a tick and read picture or audio after it,
// since the tick is what advances the demo. Two tests stand apart from the fixture: one drives a
// bare machine through the screen modes, the other compares the built picture file with the text
// cartridge.
std::vector<uint8_t> demo_bytes() {
    std::ifstream in(VANTILE_PICO8_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Outside the anonymous namespace: the tests derive from it in a batch of test files.
struct Pico8Demo : ::testing::Test {
    pico8host* h = nullptr;
    std::vector<uint8_t> bytes = demo_bytes();
    void SetUp() override {
        // The setter takes no host, so the factory is installed just before the open and cleared
        // straight after it; hosts opened later in a test do not get the native demo from here.
        pico8host_set_script_factory([](vm& v) { return std::make_unique<native_demo>(v); });
        h = pico8host_open(bytes.data(), bytes.size(), 99);
        pico8host_set_script_factory(nullptr);
        // The fatal form keeps the test body from running with a null host; TearDown still runs.
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override { pico8host_close(h); }
    std::vector<uint32_t> picture() {
        std::vector<uint32_t> p(16384);
        pico8host_render(h, p.data());
        return p;
    }
    static uint64_t hash(const std::vector<uint32_t>& p) {
        uint64_t v = 1469598103934665603ull;
        // Each step folds in a whole 32-bit pixel and wraps modulo 2^64, so the result depends on
        // pixel order. The pinned frame hashes depend on these constants as much as on the
        // drawing.
        for (uint32_t w : p) v = (v ^ w) * 1099511628211ull;
        return v;
    }
    // The bounding box of the sprite's yellow face.
    std::pair<int, int> sprite_at() {
        auto p = picture();
        // Scans row by row and returns the first yellow pixel below row 10: the topmost one, and
        // the leftmost in that row. Index 2570 gives x 10, y 20. With no match the result is {-1,
        // -1}.
        for (int i = 0; i < 16384; ++i)
            if (p[i] == palette::argb[10] && i / 128 > 10) return {i % 128, i / 128};
        return {-1, -1};
    }
};

namespace {

// Goertzel filter: the squared strength of one frequency, for samples at 22050 per second. The
// result is not divided by the length, so compare only values taken over the same window.
double goertzel(const std::vector<int16_t>& s, double hz) {
    double w = 2 * M_PI * hz / 22050, k = 2 * std::cos(w), a = 0, b = 0;
    for (int16_t v : s) {
        double y = v / 32768.0 + k * a - b;
        b = a;
        a = y;
    }
    return a * a + b * b - k * a * b;
}

}  // namespace

TEST_F(Pico8Demo, LoadsWithItsSpritesMapAndTune) {
    vm& m = *pico8host_machine(h);
    EXPECT_EQ(m.game.title, " vantile demo");
    EXPECT_EQ(m.game.author, " the vantile project");
    EXPECT_EQ(m.ram[0x2000], 4);       // brick border
    EXPECT_EQ(m.ram[0x2000 + 129], 3);  // grass inside
    EXPECT_EQ(m.ram[0x3003], 1);       // grass and brick have flag 0
    EXPECT_EQ(m.ram[0x3100] & 0x80, 0x80);
    EXPECT_EQ(m.ram[0x3105] & 0x80, 0x80);
    EXPECT_EQ(m.st.music.pattern, 0);
}

TEST_F(Pico8Demo, ButtonsMoveTheSprite) {
    for (int i = 0; i < 10; ++i) pico8host_tick(h);
    auto start = sprite_at();
    pico8host_buttons(h, 0, 1 << 1);  // right
    for (int i = 0; i < 30; ++i) pico8host_tick(h);
    // This mask replaces the one for right, so x stops while y moves. One pixel per tick gives
    // exactly 30 and then 20.
    pico8host_buttons(h, 0, 1 << 3);  // down
    for (int i = 0; i < 20; ++i) pico8host_tick(h);
    auto end = sprite_at();
    EXPECT_EQ(end.first - start.first, 30);
    EXPECT_EQ(end.second - start.second, 20);
}

TEST_F(Pico8Demo, TunePlaysItsFirstNotesAtTheirPitch) {
    std::vector<int16_t> s;
    for (int i = 0; i < 20; ++i) {
        pico8host_tick(h);
        int16_t b[400];
        size_t n = pico8host_audio(h, b, 400);
        s.insert(s.end(), b, b + n);
    }
    // Guards the slices below, which reach up to sample 5700.
    ASSERT_GE(s.size(), 5800u);
    // Each window holds 2600 samples, about 118 ms, enough to tell 440 Hz from its neighbour a
    // semitone up at 466. The gap from 2800 to 3100 leaves out the change of note.
    std::vector<int16_t> first(s.begin() + 200, s.begin() + 2800);  // the first note: A 440 over A 220
    EXPECT_GT(goertzel(first, 440), 10 * goertzel(first, 466));
    EXPECT_GT(goertzel(first, 220), 10 * goertzel(first, 233));
    std::vector<int16_t> second(s.begin() + 3100, s.begin() + 5700);  // then C 523
    EXPECT_GT(goertzel(second, 523.25), 10 * goertzel(second, 440));
}

TEST_F(Pico8Demo, FrameHashesAtFixedFrames) {
    std::vector<uint64_t> hashes;
    for (int f = 1; f <= 300; ++f) {
        // Left is held for frames 101 to 149, so the picture at frame 120 falls in the middle of
        // the move, after 20 held ticks.
        pico8host_buttons(h, 0, f > 100 && f < 150 ? 1 << 0 : 0);
        pico8host_tick(h);
        if (f == 1 || f == 60 || f == 120 || f == 300) hashes.push_back(hash(picture()));
    }
    // Frames 1 and 60 differ only by the walking sprite's step, frame 120 by its move.
    EXPECT_NE(hashes[0], hashes[2]);
    EXPECT_NE(hashes[2], hashes[3]);
    const std::vector<uint64_t> expected = {17022955618132436545u, 13676557468788486696u, 17857758784455935650u, 17400705135931012236u};
    EXPECT_EQ(hashes, expected);
}

TEST_F(Pico8Demo, StateReplaysTheSame300Frames) {
    std::vector<uint8_t> k = {42, 42, 42};
    pico8host_set_state_key(k.data(), k.size());
    for (int i = 0; i < 45; ++i) pico8host_tick(h);
    uint8_t* buf = nullptr;
    size_t n = pico8host_save_state(h, &buf);
    ASSERT_GT(n, 0u);
    // The state is copied out first because the host's buffer has to go back through
    // pico8host_free.
    std::vector<uint8_t> a(buf, buf + n);
    pico8host_free(buf);
    auto play = [&] {
        uint64_t v = 0;
        for (int f = 0; f < 300; ++f) {
            // Buttons are set before every tick, down for 40 frames and then right for 40, so
            // whatever mask the previous run left behind cannot affect the replay.
            pico8host_buttons(h, 0, (f / 40) % 2 ? 1 << 1 : 1 << 3);
            pico8host_tick(h);
            v = v * 31 + hash(picture());
            int16_t b[400];
            size_t c = pico8host_audio(h, b, 400);
            // The cast keeps a negative sample to 16 bits: -1 adds 65535 instead of a
            // sign-extended 64-bit value.
            for (size_t i = 0; i < c; ++i) v = v * 1000003 + uint16_t(b[i]);
        }
        return v;
    };
    // The first run simply continues from the saved moment and the second starts from the loaded
    // state, so anything missing from the state that affects picture or sound makes the two
    // differ.
    uint64_t first = play();
    ASSERT_EQ(pico8host_load_state(h, a.data(), a.size()), 1);
    EXPECT_EQ(play(), first);
}

TEST_F(Pico8Demo, PictureFormLoadsTheSameCartridge) {
    vm& m = *pico8host_machine(h);
    std::vector<uint8_t> bin(m.game.rom.begin(), m.game.rom.begin() + 0x8005);
    std::string code = m.game.code;
    // The code goes in as plain text from 0x4300 and must fit in the rest of the 0x8005 bytes, as
    // std::copy does not check the end.
    std::copy(code.begin(), code.end(), bin.begin() + 0x4300);
    auto png = encode_png_cart(bin, std::vector<uint8_t>(16384, 12));
    auto* p = pico8host_open(png.data(), png.size(), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pico8host_machine(p)->game.code, code);
    // Only the bytes below 0x4300 are compared, because the code was written over what follows.
    EXPECT_TRUE(std::equal(m.game.rom.begin(), m.game.rom.begin() + 0x4300, pico8host_machine(p)->game.rom.begin()));
    EXPECT_EQ(pico8host_machine(p)->game.label, std::vector<uint8_t>(16384, 12));
    pico8host_close(p);
}

TEST(Pico8Screen, DrawingFrameHashesInEachMode) {
    vm m;
    m.api_init_ram();
    m.api_private_pal(std::nullopt, std::nullopt, 0);
    m.api_clip(0, 0, 0, std::nullopt, false);
    m.api_cls(1);
    // The shapes lie off centre, so flipped, turned or stretched pictures hash differently from
    // the plain one.
    m.api_rect(5, 5, 60, 30, fix_from_int(8), true);
    m.api_circ(90, 40, 20, fix_from_int(11), false);
    m.api_oval(10, 70, 70, 110, fix_from_int(12), true);
    m.api_line(fix_from_int(0), fix_from_int(127), fix_from_int(127), fix_from_int(60), fix_from_int(7));
    m.api_print(std::string("hello, pico"), fix_from_int(40), fix_from_int(100), fix_from_int(10));
    std::vector<uint64_t> hashes;
    for (int mode : {0, 1, 2, 3, 5, 6, 7, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}) {
        // The shapes are drawn once and only the mode byte is poked between turns, before the
        // frame is ended and rendered.
        m.ram[0x5f2c] = uint8_t(mode);
        m.private_end_render();
        std::vector<uint32_t> p(16384);
        m.render(p.data());
        uint64_t v = 1469598103934665603ull;
        for (uint32_t w : p) v = (v ^ w) * 1099511628211ull;
        hashes.push_back(v);
    }
    EXPECT_EQ(hashes[0], hashes[10]);  // 0x84 is the plain picture
    EXPECT_EQ(hashes[9], hashes[12]);  // both flips are the half turn
    std::set<uint64_t> distinct(hashes.begin(), hashes.end());
    // Fourteen modes with the two equal pairs above leave 12 distinct hashes, so no other two
    // modes may give the same picture.
    EXPECT_EQ(distinct.size(), hashes.size() - 2);
    const std::vector<uint64_t> expected = {
        10272301567948198704u, 300492789705864493u, 11526930284939195159u, 4069644894200257027u, 5211879848929055317u,
        5076299897872732735u, 15307973215571086979u, 5699932047834036218u, 16656952227451377988u, 14232783213156968430u,
        10272301567948198704u, 9431057823907591946u, 14232783213156968430u, 10916898402931417452u};
    EXPECT_EQ(hashes, expected);
}

TEST(Pico8DemoPicture, BuiltPictureFormOpensAsTheSameCartridge) {
    std::ifstream in(VANTILE_PICO8_DEMO_PNG, std::ios::binary);
    std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened reads as an empty vector without throwing, so it is caught
    // here.
    ASSERT_FALSE(png.empty());
    auto text = demo_bytes();
    auto* a = pico8host_open(png.data(), png.size(), 1);
    auto* b = pico8host_open(text.data(), text.size(), 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pico8host_machine(a)->game.code, pico8host_machine(b)->game.code);
    EXPECT_EQ(pico8host_machine(a)->game.title, " vantile demo");
    // Neither host has been ticked, so this compares the whole memory as loading left it.
    EXPECT_EQ(pico8host_machine(a)->ram, pico8host_machine(b)->ram);
    EXPECT_EQ(pico8host_machine(a)->game.label.size(), 16384u);
    pico8host_close(a);
    pico8host_close(b);
}
