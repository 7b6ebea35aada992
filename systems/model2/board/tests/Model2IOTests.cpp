// The cabinet inputs per cabinet kind: registers, ports, steering ramp, gears, pedals,
// guns, analog channels, the I/O-board bytes, the EEPROM behind register 0 and the
// state record.
#include "systems/model2/board/Model2IO.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantile;
using namespace vantile::model2;
using ControlKind = Model2Controls::Kind;

namespace {

// Each player's inputs are one word with a bit per control, set while pressed. The ports answer
// the other way round, with a 0 for a pressed line.
constexpr uint32_t Up = 1u << 0, Down = 1u << 1, Left = 1u << 2, Right = 1u << 3, Coin = 1u << 10, Start = 1u << 11;
// Button 1 is bit 4 and button 6 is bit 9, so the six buttons used here fill the gap between Right
// (bit 3) and Coin (bit 10). B(7) would collide with Coin.
constexpr uint32_t B(int n) { return 1u << (3 + n); }

// Sets nothing but the kind and the pedal sense. The gear, ramp, aim and EEPROM stay as the
// constructor leaves them, and no frame has run yet.
Model2IO cabinet(ControlKind k, bool reversed = false) {
    Model2IO io;
    io.controls = {k, reversed};
    return io;
}

// One video frame as the tests count it. updateAnalog() steps the steering ramp and looks for new
// gear presses, so holding a button takes repeated calls and a fresh press needs a frame without
// it in between. Player 2 and the console word are left alone.
void frame(Model2IO& io, uint32_t p1) {
    io.inputs[0] = p1;
    io.updateAnalog();
}

// Register 0 drives the EEPROM: chip select bit 6, clock bit 7, data in bit 5; bit 0
// puts the data line on the system port.
struct EEPROMWires {
    Model2IO& io;
    // One serial bit takes two writes: the first puts the data up with the clock low, the second
    // raises the clock with the data unchanged. A 1 is sent as 0x61 then 0xE1, a 0 as 0x41 then
    // 0xC1; chip select and bit 0 stay set throughout.
    void clock(bool di) {
        const uint8_t base = static_cast<uint8_t>(0x41 | (di ? 0x20 : 0));
        io.write(0, base);
        io.write(0, static_cast<uint8_t>(base | 0x80));
    }
    // Most significant bit first. A count of 0 sends nothing, which is how commands without data
    // go out.
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) clock(value >> i & 1);
    }
    // Two opcode bits and a six-bit address follow the start bit, so 0x40 | 5 is a write of word 5
    // and 0x80 | 5 a read of it. The chip is left selected: a read can go on clocking data out,
    // while a write still needs deselect() to take effect.
    void command(uint32_t opcodeAndAddress, int extraBits = 0, uint32_t extra = 0) {
        io.write(0, 0x01);  // deselected
        clock(true);        // start bit
        bits(opcodeAndAddress, 8);
        bits(extra, extraBits);
    }
    // Drops chip select but keeps bit 0, so the data line can still be seen on the system port
    // afterwards.
    void deselect() { io.write(0, 0x01); }
    // Means the EEPROM's output only while bit 0 of register 0 is set; otherwise the same port bit
    // carries a start button.
    bool dataLine() { return io.read(1) & 0x20; }
};

}  // namespace

TEST(Model2IO, CabinetKindComesFromTheSetsConfig) {
    auto forSet = [](const std::string& name) { return Model2Controls::forSet(model2Sets().at(name)); };
    EXPECT_EQ(forSet("indy500"), (Model2Controls{ControlKind::indy, false}));
    EXPECT_EQ(forSet("stcc"), (Model2Controls{ControlKind::indy, false}));
    EXPECT_EQ(forSet("overrev"), (Model2Controls{ControlKind::indy, true}));
    EXPECT_EQ(forSet("overrevb"), (Model2Controls{ControlKind::indy, true}));  // config indy500, inputs overrev
    // Both are indy cabinets, so this inequality rests on the reversed flag taking part in the
    // comparison.
    EXPECT_NE(forSet("overrev"), forSet("indy500"));
    EXPECT_EQ(forSet("srallyc").kind, ControlKind::driving);
    EXPECT_EQ(forSet("manxttc").kind, ControlKind::bike);
    EXPECT_EQ(forSet("motoraid").kind, ControlKind::bike);
    EXPECT_EQ(forSet("skytargt").kind, ControlKind::flight);
    EXPECT_EQ(forSet("vcop2").kind, ControlKind::lightgun);
    EXPECT_EQ(forSet("hotdp").kind, ControlKind::lightgun);
    EXPECT_EQ(forSet("rchase2a").kind, ControlKind::railChase);
    EXPECT_EQ(forSet("bel").kind, ControlKind::mountedGun);
    EXPECT_EQ(forSet("waverunr").kind, ControlKind::waveRunner);
    EXPECT_EQ(forSet("segawski").kind, ControlKind::waterSki);
    EXPECT_EQ(forSet("daytonase").kind, ControlKind::daytona);
    EXPECT_EQ(forSet("daytonam").kind, ControlKind::standard);  // "daytona_maxx" is no exact match
    EXPECT_EQ(forSet("desert").kind, ControlKind::desertTank);
    EXPECT_EQ(forSet("vcopa").kind, ControlKind::virtuaCop);
    EXPECT_EQ(forSet("vf2").kind, ControlKind::standard);
    int guns = 0;
    // Runs over all kinds rather than a list of names, so a new kind that has a light gun changes
    // the total and must be counted here.
    for (int k = 0; k < Model2Controls::kindCount; ++k) guns += Model2Controls{static_cast<ControlKind>(k)}.hasLightGun();
    EXPECT_EQ(guns, 4);
    EXPECT_TRUE(Model2Controls{ControlKind::virtuaCop}.hasLightGun());
}

TEST(Model2IO, SteeringRampsByEighthsOfATenthAndTheStickTakesOverPastItsDeadZone) {
    auto io = cabinet(ControlKind::driving);
    // The comparison with the dead zone is strict: at 0.06 the stick is ignored and the ramp runs,
    // while 0.061 below takes over.
    io.stick.x = 0.06;  // exactly the dead zone: centred
    for (int f = 1; f <= 13; ++f) {
        frame(io, Right);
        // Twelve steps of 0.08 reach 0.96. The thirteenth would give 1.04 and is cut to 1.0, so it
        // is left out of the formula and checked exactly after the loop.
        if (f < 13) {
            EXPECT_NEAR(io.steering(), 0.08 * f, 1e-9) << f;
        }
    }
    EXPECT_EQ(io.steering(), 1.0);
    // Released, the wheel returns by the same step: twelve frames leave about 0.04, and the
    // thirteenth must stop at exactly 0 instead of swinging past it.
    for (int f = 1; f <= 13; ++f) frame(io, 0);
    EXPECT_EQ(io.steering(), 0.0);
    frame(io, Left | Right);  // left wins
    EXPECT_NEAR(io.steering(), -0.08, 1e-12);
    io.stick.x = 0.061;
    frame(io, Left);
    // The stick replaces the ramp outright, so the Left still held adds nothing.
    EXPECT_EQ(io.steering(), 0.061);
    EXPECT_EQ(io.analog[0], 136);  // centred(0.061) = round(7.747) + 128
}

TEST(Model2IO, GearsMoveOncePerPressAndStayInOneToFour) {
    auto io = cabinet(ControlKind::driving);
    // Indexed by gear; entry 0 is only padding, since gears start at 1.
    const uint8_t bytes[5] = {0, 0xAF, 0x9F, 0xEF, 0xDF};
    EXPECT_EQ(io.read(2), bytes[1]);
    // Twenty frames of a held button are one press, so the gear goes from 1 to 2 and no further.
    for (int f = 0; f < 20; ++f) frame(io, B(3));
    EXPECT_EQ(io.gear(), 2);
    // The first pass shifts nothing, because the button is still down from the loop above. The
    // next two reach 4, and the rest show that 4 is the limit.
    for (int g = 0; g < 6; ++g) {
        frame(io, B(3));
        frame(io, 0);
    }
    EXPECT_EQ(io.gear(), 4);
    EXPECT_EQ(io.read(2), bytes[4]);
    // Up is handled first and is lost against the limit of 4, then down gives 3. Handled the other
    // way round, the result would be 4 again.
    frame(io, B(3) | B(6));  // up then down on the same frame
    EXPECT_EQ(io.gear(), 3);
    EXPECT_EQ(io.read(2), bytes[3]);
    for (int g = 0; g < 6; ++g) {
        frame(io, B(6));
        frame(io, 0);
    }
    EXPECT_EQ(io.gear(), 1);

    // The tank has two gears: the first press reaches 2 and the second, after a release, changes
    // nothing.
    auto tank = cabinet(ControlKind::desertTank);
    frame(tank, B(3));
    frame(tank, 0);
    frame(tank, B(3));
    EXPECT_EQ(tank.gear(), 2);
    // Bit 0 of the second input byte is low in gear 2; in gear 1 it is high, as in the tank's 0xEF
    // further down.
    EXPECT_EQ(tank.ioBoardInputs().first[1] & 1, 0);
    frame(tank, B(6));
    EXPECT_EQ(tank.gear(), 1);
    // A kind without a gear lever must ignore the shift buttons, even on a fresh press.
    auto pad = cabinet(ControlKind::standard);
    frame(pad, B(3));
    EXPECT_EQ(pad.gear(), 1);
}

TEST(Model2IO, PedalsAndReversedPedals) {
    auto indy = cabinet(ControlKind::indy);
    frame(indy, 0);
    EXPECT_EQ(indy.analog[1], 0x00);
    frame(indy, Up);
    EXPECT_EQ(indy.analog[1], 0xFF);
    auto rev = cabinet(ControlKind::indy, true);
    frame(rev, 0);
    // Reversed pedals are the normal value XORed with 0xFF, so a released pedal reads 0xFF and a
    // full one 0x00.
    EXPECT_EQ(rev.analog[1], 0xFF);
    EXPECT_EQ(rev.analog[2], 0xFF);
    rev.triggers.right = 1;
    frame(rev, 0);
    EXPECT_EQ(rev.analog[1], 0x00);
    // The left trigger comes first and drives channel 2; the right one drives channel 1.
    rev.triggers = {0.5, 0};
    frame(rev, 0);
    EXPECT_EQ(rev.analog[2], 0xFF ^ 128);  // full(0.5) = round(127.5) = 128

    auto bike = cabinet(ControlKind::bike);
    bike.stick.x = 1;
    frame(bike, B(4) | B(1));
    // centred() scales by 127 around 128, so its ends are 255 and 1 and never 0.
    EXPECT_EQ(bike.analog[0], 0xFF);
    EXPECT_EQ(bike.analog[1], 0xFF);
    EXPECT_EQ(bike.analog[2], 1);  // centred(-1)
}

TEST(Model2IO, RailChaseGunsKeepTheirLastAimOffScreen) {
    auto io = cabinet(ControlKind::railChase);
    frame(io, 0);
    EXPECT_EQ(io.analog[0], 0x7D);
    EXPECT_EQ(io.analog[1], 0x82);
    EXPECT_EQ(io.analog[2], 0x73);
    EXPECT_EQ(io.analog[3], 0x74);
    // Both scales fall as the aim grows: 166 at 0.25 and 58 at 1 are 144 per unit, which puts the
    // idle 0x82 (130) at 0.5.
    io.gunAim = Model2IO::Aim{0.25, 0.0};
    frame(io, 0);
    EXPECT_EQ(io.analog[1], 166);
    EXPECT_EQ(io.analog[3], 203);
    // An empty aim means off screen. The channels hold the last position instead of going back to
    // the idle values checked at the start.
    io.gunAim.reset();
    frame(io, 0);
    EXPECT_EQ(io.analog[1], 166);
    EXPECT_EQ(io.analog[3], 203);
    // The second coordinate lies past the screen and is held to 1. Carried on at its slope from
    // 203, it would fall below zero.
    io.gunAim = Model2IO::Aim{1.0, 2.0};
    frame(io, 0);
    EXPECT_EQ(io.analog[1], 58);
    EXPECT_EQ(io.analog[3], 28);

    auto mounted = cabinet(ControlKind::mountedGun);
    mounted.gunAim = Model2IO::Aim{0, 0.5};
    frame(mounted, 0);
    EXPECT_EQ(mounted.analog, (std::array<uint8_t, 8>{105, 0x50, 96, 0x5F, 0x80, 0x80, 0x80, 0x80}));
    // No frame is run after this: the port is worked out from the current flags when it is read,
    // and the reload pulls bit 4 low.
    mounted.gunReload = true;
    EXPECT_EQ(mounted.read(2), 0xEF);
}

TEST(Model2IO, RailChaseDriveBoardAnswersItsCommand) {
    auto io = cabinet(ControlKind::railChase);
    // A code is recognised in either nibble while the other is zero: 0x07 and 0x70 both give 0xF7.
    // The same code in both nibbles, or none, gives 0xFF.
    const std::pair<uint8_t, uint8_t> answers[] = {{0x07, 0xF7}, {0x70, 0xF7}, {0x0B, 0xFB}, {0xB0, 0xFB}, {0x0D, 0xFD},
                                                   {0xD0, 0xFD}, {0x0E, 0xFE}, {0xE0, 0xFE}, {0x77, 0xFF}, {0x00, 0xFF}};
    for (auto [command, answer] : answers) {
        io.write(4, command);
        EXPECT_EQ(io.read(3), answer) << int(command);
    }
    auto other = cabinet(ControlKind::standard);
    other.write(4, 0x07);
    EXPECT_EQ(other.driveCommand(), 0);
}

TEST(Model2IO, AnalogChannelRegisterWrapsAndLatchesReadBackWithoutConfig) {
    Model2IO io;
    for (int i = 0; i < 8; ++i) io.analog[size_t(i)] = uint8_t(i * 16);
    // Each read returns the selected channel and moves on to the next. The ninth read wraps to
    // channel 0.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(io.read(15), (i % 8) * 16) << i;
    // Only the low three bits select: 0x0E gives channel 6, and the read after it leaves 7
    // selected.
    io.write(15, 0x0E);
    EXPECT_EQ(io.read(15), 6 * 16);
    EXPECT_EQ(io.analogChannel(), 7);

    // With config 0 the registers 0 to 6 read back what was written; with 0xFF they read the input
    // side, here idle.
    io.write(8, 0x00);
    for (int r = 0; r < 7; ++r) io.write(r, uint8_t(0x10 + r));
    for (int r = 0; r < 7; ++r) EXPECT_EQ(io.read(r), 0x10 + r) << r;
    io.write(8, 0xFF);
    EXPECT_EQ(io.read(0), 0xFF);
    EXPECT_EQ(io.read(4), 0xFF);
    const int fixed[][2] = {{7, 0xFF}, {8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFF}, {12, 0xFF}, {13, 0x0C}, {14, 0xFF},
                            {16, 0xFF}, {-1, 0xFF}, {1000, 0xFF}};
    for (auto [r, v] : fixed) EXPECT_EQ(io.read(r), v) << r;
    // Register numbers outside the range must be dropped without touching the latches, just as
    // reads of them answer 0xFF.
    io.write(-1, 0);
    io.write(99, 0);
    io.write(14, 0x5A);
    EXPECT_EQ(io.mode(), 0x5A);
}

TEST(Model2IO, PortsPerCabinetKind) {
    struct Case {
        ControlKind kind;
        uint32_t p1, p2, console;
        uint8_t system, control, extra;
    };
    // In the first row, player 1's coin clears system bit 0, the console bits clear 2 and 3, and
    // the two starts clear 4 and 5: 0xFF becomes 0xC2. Button 1 and Left clear control bits 0 and
    // 7, giving 0x7E, and player 2's Up clears extra bit 5.
    const Case cases[] = {
        {ControlKind::standard, Coin | Start | B(1) | Left, Start | Up, 0x3, 0xC2, 0x7E, 0xDF},
        {ControlKind::driving, B(2) | Start | B(5), 0, 0, 0x9F, 0xAF, 0xFF},
        {ControlKind::driving, 0, Coin, 1, 0xF9, 0xAF, 0x00},
        {ControlKind::flight, Start, 0, 0, 0xBF, 0xFF, 0xFF},
        {ControlKind::flight, B(4) | B(5), 0, 0, 0xFF, 0xCF, 0xFF},
        {ControlKind::bike, B(2), 0, 2, 0xB7, 0xFF, 0xFF},
        {ControlKind::bike, B(3) | B(6), 0, 0, 0xFF, 0xCF, 0xFF},
        {ControlKind::waterSki, B(5) | B(2) | B(6) | B(3), 0, 0, 0xBF, 0xF1, 0xFF},
        {ControlKind::indy, Start | B(2) | B(5) | B(3) | B(6), 0, 0, 0xBF, 0xCC, 0xFF},
        {ControlKind::waveRunner, Start | B(2), 0, 0, 0xBF, 0xFE, 0xF7},
        {ControlKind::lightgun, B(1), B(1), 0, 0xFF, 0xFC, 0xFF},
        {ControlKind::mountedGun, B(2), B(2) | B(1), 0, 0xFF, 0xCD, 0xFF},
        {ControlKind::daytona, Down | Right, 0, 0, 0xFF, 0xAF, 0xFF},
    };
    for (const auto& c : cases) {
        // A new cabinet for each row keeps gears and latches from carrying over. No frame runs, so
        // the ports must follow the raw words and a gear byte shows first gear, 0xAF.
        auto io = cabinet(c.kind);
        io.inputs = {c.p1, c.p2, c.console};
        EXPECT_EQ(io.read(1), c.system) << int(c.kind);
        EXPECT_EQ(io.read(2), c.control) << int(c.kind);
        EXPECT_EQ(io.read(3), c.extra) << int(c.kind);
    }
}

TEST(Model2IO, LightGunMultiplexer) {
    auto io = cabinet(ControlKind::lightgun);
    auto gun = [&](uint8_t mux) {
        io.write(10, mux);
        return io.read(12);
    };
    // A position is two bytes, the low one at the even selector and the high one after it.
    auto word = [&](uint8_t mux) { return gun(mux) | gun(uint8_t(mux + 1)) << 8; };
    // With no aim the first gun reports the start of its ranges, which counts as off screen. The
    // second gun rests in the middle of its own.
    EXPECT_EQ(word(0), 36);
    EXPECT_EQ(word(2), 137);
    EXPECT_EQ(word(4), (36 + 425) / 2);
    EXPECT_EQ(word(6), (134 + 627) / 2);
    // Bit 0 is set while the first gun is off screen, bit 1 while the second is. Selectors from 8
    // up, tried here with 8, 9 and 200, read these flags.
    EXPECT_EQ(gun(8), 0xFD);
    io.gunAim = Model2IO::Aim{0.5, 0.5};
    EXPECT_EQ(word(2), 383);  // 0.5 * 493 + 137 = 383.5, truncated
    EXPECT_EQ(word(0), 230);
    EXPECT_EQ(gun(9), 0xFC);
    io.gunAim = Model2IO::Aim{0.02, 0.5};  // inside the range, outside its 5% margin
    EXPECT_EQ(gun(200), 0xFD);
    // A value below the range is held to 0 and a NaN is taken as 0, so both axes land on their
    // starts.
    io.gunAim = Model2IO::Aim{-5, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(word(2), 137);
    EXPECT_EQ(word(0), 36);
    io.gunAim = Model2IO::Aim{0.5, 0.5};
    // Reloading counts as pointing off screen and overrides a valid aim.
    io.gunReload = true;
    EXPECT_EQ(word(2), 137);
    EXPECT_EQ(cabinet(ControlKind::mountedGun).read(12), 0xFF);
}

TEST(Model2IO, IOBoardBytesAndVirtuaCopGuns) {
    auto d = cabinet(ControlKind::daytona);
    d.stick.x = 1;
    frame(d, B(2) | Start);
    auto [in, an] = d.ioBoardInputs();
    EXPECT_EQ(in, (std::vector<uint8_t>{0xCF, 0xAF, 0xFF}));
    EXPECT_EQ(an, (std::vector<uint8_t>{224, 32, 32, 0xFF}));
    d.stick.x = -1;
    // The board's analog bytes run from 32 to 224: half a pedal is 32 + 0.5 * 192 = 128, and a
    // trigger of 2.0 is held to 1 and gives 224.
    d.triggers = {0.5, 2.0};
    frame(d, 0);
    EXPECT_EQ(d.ioBoardInputs().second, (std::vector<uint8_t>{32, 224, 128, 0xFF}));

    auto tank = cabinet(ControlKind::desertTank);
    tank.stick.y = -0.5;
    tank.triggers.right = 0.6;
    frame(tank, B(2));
    EXPECT_EQ(tank.ioBoardInputs().first, (std::vector<uint8_t>{0xDF, 0xEF, 0xFF}));
    EXPECT_EQ(tank.ioBoardInputs().second, (std::vector<uint8_t>{128, 128, 32, 0xFF}));

    auto cop = cabinet(ControlKind::virtuaCop);
    cop.inputs = {Coin, Start | B(1), 0};
    EXPECT_EQ(cop.ioBoardInputs().first, (std::vector<uint8_t>{0xDE, 0xFD, 0xFF}));
    EXPECT_EQ(cop.ioBoardInputs().second, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(cop.virtuaCopGuns(), (std::vector<uint16_t>{36, 131, 232, 377}));
    cop.gunAim = Model2IO::Aim{0.5, 0.5};
    // Truncated like the multiplexer's words: 36 + 0.5 * 389 = 230.5 becomes 230, and 131 + 0.5 *
    // 499 = 380.5 becomes 380. The second gun's pair stays put whatever the aim.
    EXPECT_EQ(cop.virtuaCopGuns(), (std::vector<uint16_t>{230, 380, 232, 377}));
    cop.gunAim = Model2IO::Aim{1, 1};
    EXPECT_EQ(cop.virtuaCopGuns(), (std::vector<uint16_t>{425, 630, 232, 377}));
    cop.gunReload = true;
    EXPECT_EQ(cop.virtuaCopGuns(), (std::vector<uint16_t>{36, 131, 232, 377}));

    EXPECT_EQ(cabinet(ControlKind::indy).ioBoardInputs().second, (std::vector<uint8_t>{0x80, 0x20, 0x20, 0xFF}));
}

TEST(Model2IO, FlightAndWaveRunnerAxes) {
    auto f = cabinet(ControlKind::flight);
    frame(f, Up | Right);
    EXPECT_EQ(f.analog[0], 1);    // pitch -1
    EXPECT_EQ(f.analog[2], 118);  // centred(-0.08) = round(-10.16) + 128
    auto w = cabinet(ControlKind::waveRunner);
    w.stick = {0.5, 0.5};
    w.triggers = {0.25, 1};
    frame(w, 0);
    // The stick gives round(63.5) + 128 = 192 on two channels. 223 fits centred(1 - 0.25), the
    // difference of the triggers, and 64 is full(0.25).
    EXPECT_EQ(w.analog, (std::array<uint8_t, 8>{192, 192, 223, 64, 0x80, 0x80, 0x80, 0x80}));
    auto s = cabinet(ControlKind::waterSki);
    s.stick.x = -1;
    frame(s, 0);
    EXPECT_EQ(s.analog[0], 1);
    EXPECT_EQ(s.analog[1], 0x80);
}

// Converting a NaN or an oversized double to an integer is undefined in C++, so these values have
// to be caught before the cast. Simply getting through the calls is most of the check; the
// steering must also stay finite, since the ramp builds on its last value.
TEST(Model2IO, HostileHostValuesStayInRange) {
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e300, -1e300};
    for (int k = 0; k < Model2Controls::kindCount; ++k)
        for (double v : odd) {
            auto io = cabinet(static_cast<ControlKind>(k));
            io.stick = {v, v};
            io.triggers = {v, v};
            io.gunAim = Model2IO::Aim{v, v};
            frame(io, 0);
            // A second frame with a key held makes the ramp start from whatever the odd stick
            // value left behind.
            frame(io, Left);
            (void)io.ioBoardInputs();
            (void)io.virtuaCopGuns();
            for (int m = 0; m < 10; ++m) {
                io.write(10, uint8_t(m));
                (void)io.read(12);
            }
            EXPECT_TRUE(std::isfinite(io.steering()));
        }
}

TEST(Model2IO, EEPROMBehindRegisterZero) {
    Model2IO io;
    EEPROMWires e{io};
    EXPECT_EQ(io.eeprom.contents(), (std::array<uint8_t, 128>{[] {
                  std::array<uint8_t, 128> a{};
                  a.fill(0xFF);
                  return a;
              }()}));
    // Without the enable command a write changes nothing.
    e.command(0x40 | 5, 16, 0x1234);
    // Dropping chip select is the moment a write would be stored, so the word is checked only
    // after it.
    e.deselect();
    EXPECT_EQ(io.eeprom.word(5), 0xFFFF);
    // The enable outlasts deselection and covers the later write command.
    e.command(0x30);  // enable writes
    e.deselect();
    e.command(0x40 | 5, 16, 0x1234);
    EXPECT_EQ(io.eeprom.word(5), 0xFFFF);  // stored when chip select falls
    e.deselect();
    EXPECT_EQ(io.eeprom.word(5), 0x1234);
    // Words are kept high byte first: word 5 is bytes 10 and 11.
    EXPECT_EQ(io.eeprom.contents()[10], 0x12);
    EXPECT_EQ(io.eeprom.contents()[11], 0x34);

    // Read it back through the system port's data line.
    e.command(0x80 | 5);
    EXPECT_TRUE(io.ctrlMode());
    EXPECT_FALSE(e.dataLine());  // the dummy zero
    EXPECT_EQ(io.read(1) & 0xD0, 0xD0);
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i) {
        // Clock first, then sample: the first clock moves the line from the dummy zero to bit 15.
        e.clock(false);
        word = word << 1 | e.dataLine();
    }
    EXPECT_EQ(word, 0x1234u);
    e.deselect();
    EXPECT_TRUE(e.dataLine());
    io.write(0, 0x00);  // data line off the port: the start buttons again
    io.inputs[0] = Start;
    EXPECT_EQ(io.read(1), 0xEF);
}

TEST(Model2IO, ResetKeepsInputsKindRangesDriveCommandAndEEPROM) {
    auto io = cabinet(ControlKind::railChase);
    io.write(8, 0);
    io.write(3, 0x33);
    io.write(4, 0x0B);
    io.write(10, 5);
    io.write(0, 0x01);
    io.gunRange.x1 = {1, 2};
    frame(io, B(3));
    // Set after the frame so that updateAnalog() cannot overwrite it before the reset.
    io.analog[5] = 0x42;
    io.reset();
    EXPECT_EQ(io.config(), 0xFF);
    EXPECT_EQ(io.latch(3), 0);
    EXPECT_FALSE(io.ctrlMode());
    EXPECT_EQ(io.gunMux(), 0);
    EXPECT_EQ(io.driveCommand(), 0x0B);
    EXPECT_EQ(io.controls.kind, ControlKind::railChase);
    EXPECT_EQ(io.gunRange.x1, (Model2IO::Range{1, 2}));
    EXPECT_EQ(io.analog[5], 0x42);
    EXPECT_EQ(io.inputs[0], B(3));
}

TEST(Model2IO, StateRoundTripsAndBadRecordsChangeNothing) {
    auto io = cabinet(ControlKind::indy, true);
    io.write(8, 0x0F);
    io.write(6, 0x66);
    io.stick.x = 0.5;
    frame(io, B(3));
    // Turns on the EEPROM's write enable so that the record carries a state the default object
    // lacks.
    EEPROMWires{io}.command(0x30);
    StateWriter w;
    io.saveState(w);
    const auto good = w.data;

    Model2IO other;
    StateReader r(good);
    ASSERT_TRUE(other.loadState(r));
    StateWriter again;
    other.saveState(again);
    // Saving again and comparing bytes covers every field in the record, also those without an
    // accessor checked below.
    EXPECT_EQ(again.data, good);
    EXPECT_EQ(other.controls, io.controls);
    EXPECT_EQ(other.gear(), 2);
    EXPECT_TRUE(other.eeprom.writeEnabled());

    // Offsets: latches 0-6, config 7, mode 8, channel 9, ctrl 10, steering 11-18,
    // gear 19, buttons 20-23, mux 24, drive 25, aim 26-41, analog 42-49, kind 50.
    struct Bad {
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<uint8_t> nanBytes(8);
    std::memcpy(nanBytes.data(), &nan, 8);
    // Channel 8 is past 7, gears 0 and 5 lie outside 1 to 4, 13 matches no kind, and the steering
    // and the aim must not be NaN.
    const Bad bads[] = {{9, {8}}, {19, {0}}, {19, {5}}, {50, {13}}, {11, nanBytes}, {26, nanBytes}};
    for (const auto& b : bads) {
        auto bad = good;
        std::copy(b.bytes.begin(), b.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(b.at));
        Model2IO target;
        // A refused record must leave the object untouched. The kind sits near the end, so loading
        // has to check everything before it assigns anything.
        StateWriter before;
        target.saveState(before);
        StateReader br(bad);
        EXPECT_FALSE(target.loadState(br)) << b.at;
        StateWriter after;
        target.saveState(after);
        EXPECT_EQ(after.data, before.data) << b.at;
    }
    // An empty record, one that stops between the gear and the buttons, and one that lacks only
    // its last byte.
    for (size_t cut : {size_t(0), size_t(20), good.size() - 1}) {
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        StateReader pr(part);
        Model2IO target;
        EXPECT_FALSE(target.loadState(pr)) << cut;
    }
}
