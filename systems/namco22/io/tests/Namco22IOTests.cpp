// The cabinet controls: easing, panel bits, every layout's input word and channels,
// option channels and the gun.
#include "systems/namco22/io/Namco22IO.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace vantile::namco22;
using IO = Namco22IO;

namespace {

// Each case builds its own object, so easing state and trackball start at zero and nothing carries
// over between cases.
IO make(const char* key) {
    IO io;
    io.init(key);
    return io;
}

// The step is 0.08, so twelve frames give 0.96 and the thirteenth would pass 1. The exact
// comparisons hold because easing lands on its target instead of overshooting it, at full lock and
// again at centre. The limit of 100 frames ends the loop if the axis stalls.
TEST(Namco22IOEasing, PadMovesSteeringInThirteenFramesBothWays) {
    IO io = make("ridgera");
    io.players[0] = IO::kRight;
    int frames = 0;
    while (io.steering < 1.0 && frames < 100) {
        io.read();
        ++frames;
    }
    EXPECT_EQ(frames, 13);
    EXPECT_EQ(io.steering, 1.0);
    io.players[0] = 0;
    frames = 0;
    while (io.steering > 0.0 && frames < 100) {
        io.read();
        ++frames;
    }
    EXPECT_EQ(frames, 13);
    EXPECT_EQ(io.steering, 0.0);
}

TEST(Namco22IOEasing, StickDeadZoneMinusWinsAndEveryLayoutEasesSteering) {
    IO io = make("no such layout");
    double s = 0;
    io.eased(s, 0.06, 0, 0);
    EXPECT_EQ(s, 0.0);  // exactly 0.06 is centred
    // A deflection beyond the dead zone is taken as it is, without stepping, so the state jumps to
    // 0.061 in one call.
    io.eased(s, 0.061, 0, 0);
    EXPECT_EQ(s, 0.061);
    io.players[0] = IO::kUp | IO::kDown;
    s = 0;
    EXPECT_DOUBLE_EQ(io.eased(s, 0, IO::kUp, IO::kDown), -0.08);
    // Left wins over right for the steering, and it eases on an unknown layout too.
    io.players[0] = IO::kLeft | IO::kRight;
    io.read();
    EXPECT_DOUBLE_EQ(io.steering, -0.08);
    // A stick that is not a number counts as centred.
    io.stick.x = std::numeric_limits<double>::quiet_NaN();
    // Steering stands at -0.08 here, so one released frame brings it to centre. A NaN that got
    // into the state would stay there, since arithmetic on it gives NaN again.
    io.players[0] = 0;
    io.read();
    EXPECT_DOUBLE_EQ(io.steering, 0.0);
}

TEST(Namco22IOEasing, PitchMovesOnlyOnItsLayouts) {
    for (const char* key : {"airco22", "aquajet", "propcycl", "ridgera", "alpiner"}) {
        IO io = make(key);
        io.players[0] = IO::kDown;
        io.read();
        // Down is the plus direction, so one frame gives +0.08. The other two layouts must leave
        // pitch at zero even though steering eases on them.
        const bool moves = std::string(key) == "airco22" || std::string(key) == "aquajet" ||
                           std::string(key) == "propcycl";
        EXPECT_DOUBLE_EQ(io.pitch, moves ? 0.08 : 0.0) << key;
    }
}

// The numbers are bit positions, not masks: 12 stands for 0x1000.
struct PanelCase {
    const char* key;
    int p1Coin, p2Coin, service, test;  // bits cleared, -1 none
};

TEST(Namco22IOPanel, CoinServiceAndTestBits) {
    const PanelCase cases[] = {
        {"ridgera", 12, 9, 11, 10},  {"acedrive", 12, 9, 11, 10}, {"cybrcomm", 12, 9, 11, 10},
        {"alpiner", 0, 0, 2, 3},     {"timecris", 0, 0, 2, 3},    {"propcycl", 0, 0, 2, 3},
        {"nothing", -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        // The word at rest is the reference, because some layouts hold bits low with nothing
        // pressed, such as 0xFEFF for ridgera. Comparing with 0xFFFF would count those bits as
        // pressed.
        const uint16_t rest = make(c.key).read().inputs;
        auto cleared = [&](int player, uint32_t mask) {
            IO io = make(c.key);
            io.players[static_cast<size_t>(player)] = mask;
            const uint16_t w = io.read().inputs;
            // Keeps the bits that are 1 at rest and 0 now. A coin on ridgera turns 0xFEFF into
            // 0xEEFF, which leaves 0x1000 and so bit 12.
            const uint16_t diff = static_cast<uint16_t>(rest & ~w);
            // The logarithm of zero is minus infinity, which cannot be converted to an int, so an
            // unchanged word returns early.
            if (diff == 0) return -1;
            return static_cast<int>(std::log2(diff));
        };
        EXPECT_EQ(cleared(0, IO::kCoin), c.p1Coin) << c.key;
        EXPECT_EQ(cleared(1, IO::kCoin), c.p2Coin) << c.key;
        EXPECT_EQ(cleared(2, IO::kService), c.service) << c.key;
        EXPECT_EQ(cleared(2, IO::kTest), c.test) << c.key;
    }
}

// The whole word is compared, so a case also fails when a button disturbs a bit that is not its
// own.
struct WordCase {
    const char* key;
    uint32_t buttons;
    uint16_t expected;
};

TEST(Namco22IOLayouts, InputWords) {
    // Resting bits and pressed bits combine: alpiner rests at 0xFE7F, and kButton3 clears bit 6 to
    // give 0xFE3F. The same button can differ between related keys, as kButton2 does nothing on
    // ridgera but clears bit 6 on raverace. An unknown key ignores the full pad mask.
    const WordCase cases[] = {
        {"ridgera", 0, 0xFEFF},
        {"ridgerac3m", IO::kButton6, 0xFEFE},
        {"ridgera2", IO::kButton3, 0xFEFD},
        {"ridgera", IO::kButton2, 0xFEFF},
        {"raverace", IO::kButton2, 0xFEBF},
        {"ridgeracf", 0, 0xFFFF},
        {"ridgeracf", IO::kStart | IO::kButton5 | IO::kButton2, 0xFF1F},
        {"acedrive", IO::kButton6 | IO::kButton3 | IO::kButton2, 0xFFBC},
        {"victlap", IO::kButton2, 0xFFBF},
        {"cybrcomm", IO::kButton4, 0xFFFE},
        {"cybrcomm", IO::kButton5, 0xFFFD},
        {"cybrcomm", IO::kButton3, 0xFFBF},
        {"alpiner", 0, 0xFE7F},
        {"alpines", IO::kStart, 0xFE6F},
        {"alpiner", IO::kLeft, 0xFE5F},
        {"alpiner", IO::kButton3, 0xFE3F},
        {"airco22", IO::kButton5, 0xFFEF},
        {"airco22", IO::kButton1, 0xFFDF},
        {"airco22", IO::kStart, 0xFFBF},
        {"cybrcycc", IO::kButton2, 0xFFEF},
        {"cybrcycc", IO::kButton3, 0xFFFF},
        {"dirtdash", 0, 0xFDFF},
        {"dirtdash", IO::kStart | IO::kButton3 | IO::kButton6, 0xFD8F},
        {"tokyowar", IO::kButton4, 0xFFDF},
        {"tokyowar", IO::kButton1, 0xFFBF},
        {"aquajet", IO::kStart, 0xFFEF},
        {"adillor", IO::kStart, 0xFEFF},
        {"propcycl", IO::kStart, 0xFEFF},
        {"timecris", 0, 0xFFDF},             // reload released clears bit 5
        {"timecris", IO::kButton2, 0xFFFF},  // reload held
        {"timecris", IO::kButton1, 0xFFCF},
        {"unknown", 0xFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        IO io = make(c.key);
        io.players[0] = c.buttons;
        EXPECT_EQ(io.read().inputs, c.expected) << c.key << " " << std::hex << c.buttons;
    }
    IO io = make("cybrcomm");
    // The triggers clear the same two bits as kButton4 and kButton5, but only beyond half travel:
    // exactly 0.5 still counts as released.
    io.triggers = {0.6, 0.6};
    EXPECT_EQ(io.read().inputs, 0xFFFC);
    io.triggers = {0.5, 0.5};
    EXPECT_EQ(io.read().inputs, 0xFFFF);
    io = make("timecris");
    // Holding reload sets bit 5, which is low at rest, and the trigger clears bit 4, so 0xFFDF
    // becomes 0xFFEF.
    io.gunTrigger = true;
    io.gunReload = true;
    EXPECT_EQ(io.read().inputs, 0xFFEF);
}

struct ChannelCase {
    const char* key;
    std::function<void(IO&)> set;
    std::array<int, 4> adc;  // -1: not checked
};

TEST(Namco22IOLayouts, AnalogChannels) {
    auto stickX = [](double x) { return [x](IO& io) { io.stick.x = x; }; };
    auto pad = [](uint32_t m) { return [m](IO& io) { io.players[0] = m; }; };
    // Expected values follow from a centre and a span. On ridgera the wheel is 2048 plus or minus
    // 1408, and a pedal reaches 1552, so a trigger at 0.25 gives 388 while a held button gives the
    // full 1552. On aquajet the right trigger lowers its channel from 508 to 224, so half travel
    // gives 366.
    const ChannelCase cases[] = {
        {"ridgera", stickX(-1), {640, 0, 0, 0}},
        {"ridgera", stickX(0), {2048, 0, 0, 0}},
        {"ridgeracf", stickX(1), {3456, 0, 0, 0}},
        {"ridgera", [](IO& io) { io.triggers = {0, 0.5}; }, {2048, 776, 0, 0}},
        {"ridgera", [](IO& io) { io.triggers = {0.25, 0.5}, io.players[0] = IO::kUp; }, {2048, 1552, 388, 0}},
        {"raverace", pad(IO::kButton1), {2048, 0, 1552, 0}},
        {"acedrive", [](IO& io) { io.stick.x = -1, io.players[0] = IO::kStart | IO::kDown; }, {512, 1152, 576, 0}},
        {"victlap", stickX(0.5), {2816, 0, 0, 0}},
        {"cybrcomm", pad(IO::kUp), {71, 71, 127, 127}},
        {"cybrcomm", pad(IO::kUp | IO::kRight), {71, 127, 127, 127}},
        {"cybrcomm", pad(IO::kDown | IO::kLeft), {183, 127, 127, 127}},
        // 0.06 counts as analog for the tank sticks.
        {"cybrcomm", [](IO& io) { io.stick.x = 0.06, io.players[0] = IO::kUp; }, {127, 127, 127, 130}},
        {"cybrcomm", [](IO& io) { io.stick = {-1, 1}, io.rightStick = {1, -0.5}; }, {99, 183, 183, 71}},
        {"alpiner", stickX(-1), {128, 128, 0, 0}},
        {"alpiner", [](IO& io) { io.stick.x = 1, io.rightStick.x = -0.5; }, {896, 320, 0, 0}},
        {"alpines", stickX(-1), {896, 128, 0, 0}},
        {"alpines", stickX(1), {128, 896, 0, 0}},
        {"airco22", [](IO& io) { io.stick = {1, -1}, io.triggers = {0.25, 1}; }, {768, 256, 704, 0}},
        {"cybrcycc", [](IO& io) { io.stick.x = -1, io.triggers = {1, 0.5}; }, {4, 384, 256, 0}},
        {"dirtdash", [](IO& io) { io.stick.x = 1, io.triggers = {0.5, 1}; }, {1023, 320, 128, 0}},
        {"tokyowar", [](IO& io) { io.triggers = {0.5, 0.25}; }, {512, 0, 64, 128}},
        {"tokyowar", pad(IO::kUp | IO::kDown), {512, 0, 256, 256}},
        {"aquajet", [](IO&) {}, {508, 508, 508, 0}},
        {"aquajet", [](IO& io) { io.triggers.right = 1; }, {508, 224, 508, 0}},
        {"aquajet", [](IO& io) { io.triggers.right = 0.5; }, {508, 366, 508, 0}},
        {"aquajet", [](IO& io) { io.stick = {1, 1}, io.players[0] = IO::kButton4; }, {0, 224, 0, 0}},
        {"propcycl", [](IO& io) { io.stick = {1, -1}; }, {191, 191, 0, 0}},
        {"unknown", [](IO& io) { io.stick = {1, 1}, io.triggers = {1, 1}; }, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        IO io = make(c.key);
        c.set(io);
        // One read is enough for the stick cases, since a deflected stick bypasses the easing and
        // reaches its value in the first frame.
        const auto r = io.read();
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r.adc[i], c.adc[i]) << c.key << " channel " << i;
        for (size_t i = 4; i < 8; ++i) EXPECT_EQ(r.adc[i], 0) << c.key;
        // Propcycl is left out because its first option channel rests at 128, not 0.
        if (std::string(c.key) != "propcycl" && std::string(c.key) != "adillor") {
            EXPECT_EQ(r.opt[0], 0) << c.key;
            EXPECT_EQ(r.gun, 0u) << c.key;
        }
    }
}

// The channel rests at 128. The right trigger lowers it to 65 and the left raises it to 192, so
// both together cancel out. A button gives half of that effort, 32 either way, and a light trigger
// pull of 0.2 does not weaken it.
TEST(Namco22IOOptions, PropCyclePedalling) {
    struct Case {
        double left, right;
        uint32_t buttons;
        uint16_t expected;
    } cases[] = {
        {0, 0, 0, 128}, {0, 1, 0, 65}, {1, 0, 0, 192}, {0, 0, IO::kButton4, 96},
        {0, 0, IO::kButton1, 160}, {1, 1, 0, 128}, {0, 0.2, IO::kButton4, 96},
    };
    for (const auto& c : cases) {
        IO io = make("propcycl");
        io.triggers = {c.left, c.right};
        io.players[0] = c.buttons;
        const auto r = io.read();
        EXPECT_EQ(r.opt[0], c.expected) << c.left << " " << c.right;
        EXPECT_EQ(r.opt[1], 0);
    }
}

// The pad moves the ball by 100 counts per frame and the stick by its fraction of 100. The
// channels report the running position modulo 65536, so -100 reads as 0xFF9C.
TEST(Namco22IOOptions, TrackballAccumulatesWrapsAndResetsOnlyOnReset) {
    IO io = make("adillor");
    io.players[0] = IO::kLeft | IO::kDown;
    auto r = io.read();
    EXPECT_EQ(r.opt[0], 0xFF9C);  // -100
    EXPECT_EQ(r.opt[1], 0xFF9C);
    io.players[0] = 0;
    // A negative stick y raises the count, just as pad down lowered it: -0.25 adds 25.
    io.stick = {0.5, -0.25};
    r = io.read();
    EXPECT_EQ(r.opt[0], 0xFFCE);  // -50
    EXPECT_EQ(r.opt[1], 0xFFB5);  // -100 + 25 = -75
    io.stick = {};
    r = io.read();
    EXPECT_EQ(r.opt[0], 0xFFCE);  // a read does not move it back
    // The three whole turns of 65536 vanish and the fraction is cut off, which leaves 7. Setting
    // the position directly saves the nearly two thousand frames the pad would need.
    io.trackball.x = 65536.0 * 3 + 7.9;
    EXPECT_EQ(io.read().opt[0], 7);
    io.resetAxes();
    r = io.read();
    EXPECT_EQ(r.opt[0], 0);
    EXPECT_EQ(r.opt[1], 0);
}

// Horizontally the fraction runs from 68 to 694, so 0.5 gives 381, and both end values are already
// outside. When either coordinate is outside, the whole word is zero, not just its half. A NaN aim
// has to be caught before it is converted to an integer.
TEST(Namco22IOOptions, TimeCrisisGun) {
    struct Case {
        std::optional<IO::Axis> aim;
        uint32_t expected;
    } cases[] = {
        {std::nullopt, 0},
        {IO::Axis{0, 0}, 0},            // gx = 68 is outside
        {IO::Axis{0.5, 0.5}, (163u << 16) | 381u},
        {IO::Axis{0.999, 0.999}, (283u << 16) | 693u},
        {IO::Axis{1, 0.5}, 0},          // gx = 694
        {IO::Axis{0.5, 1}, 0},          // gy = 284
        {IO::Axis{std::nan(""), 0.5}, 0},
    };
    for (const auto& c : cases) {
        IO io = make("timecris");
        io.gunAim = c.aim;
        EXPECT_EQ(io.read().gun, c.expected);
    }
    // The same aim that yields a position on timecris must leave the word at zero on a layout
    // without a gun.
    IO other = make("ridgera");
    other.gunAim = IO::Axis{0.5, 0.5};
    EXPECT_EQ(other.read().gun, 0u);
}

}  // namespace
