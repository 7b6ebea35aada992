// The first Model 2 board end to end: the synthetic set's i960 program talking to the
// Z80 I/O board through its dual-port RAM (inputs, A/D channels, the EEPROM mailbox and
// on the gun board the FPGA and CTC) and to the Model 1 sound board over the serial line,
// with each stand-in firmware kind; the firmware lookup's refusals; determinism.
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/SystemSettings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace vantile;
using namespace vantile::model2;
using namespace model2_test;

namespace {

std::unique_ptr<Model2Core> firstCore(const SyntheticSet& s, bool gunBoard)
{
    return makeModel2Core(s.zip(), s.set.name + ".zip", firmwareContext(ioFirmwareZip(gunBoard)), tableOf({&s}));
}

uint32_t firstRam(Model2Core& c, uint32_t address) { return c.board().workRAM.read32(address - 0x500000); }

// The dual-port byte b as the vertical-blank handler last copied it.
uint8_t copied(Model2Core& c, uint32_t b) { return uint8_t(firstRam(c, results + 0x100 + (b & ~1u) * 2) >> (b & 1 ? 16 : 0)); }

std::vector<int16_t> drain(Model2Core& c)
{
    std::vector<int16_t> left, buffer(4096);
    for (int n; (n = c.readAudio(buffer.data(), 2048)) > 0;)
        for (int i = 0; i < n; ++i) left.push_back(buffer[size_t(2 * i)]);
    return left;
}

double power(const std::vector<int16_t>& x, double hz)
{
    const double k = 2 * std::cos(2 * M_PI * hz / 44100.0);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
        const double s0 = double(v) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

double peakNear(const std::vector<int16_t>& x, double expected)
{
    double best = 0, bestPower = -1;
    for (double f = expected * 0.97; f <= expected * 1.03; f += expected * 0.0002) {
        const double p = power(x, f);
        if (p > bestPower) bestPower = p, best = f;
    }
    return best;
}

}  // namespace

TEST(Model2FirstBoard, TheSyntheticSetRunsWithEachFirmwareKind)
{
    for (const bool gunBoard : {false, true}) {
        SCOPED_TRACE(gunBoard ? "model1io2" : "model1io");
        const SyntheticSet s = setFirst(gunBoard);
        auto core = firstCore(s, gunBoard);
        Model2Board& b = core->board();
        ASSERT_TRUE(b.ioBoard);
        ASSERT_TRUE(b.m1Sound);
        ASSERT_TRUE(b.tgp);
        EXPECT_FALSE(b.sound);
        EXPECT_EQ(b.ioBoard->kind(), gunBoard ? Model2IOBoard::Kind::model1io2 : Model2IOBoard::Kind::model1io);
        EXPECT_EQ(b.io.controls.kind, gunBoard ? Model2Controls::Kind::virtuaCop : Model2Controls::Kind::standard);
        if (gunBoard) core->gunAim(248.0, 192.0);  // mid-picture
        core->setInput(0, 1u << 10);  // player 1's coin, if the layout has one: whatever it is, it reaches byte 0
        std::vector<int16_t> left;
        uint8_t ticksAt25 = 0;
        for (int f = 0; f < 30; ++f) {
            if (f == 25) ticksAt25 = copied(*core, 0x10);
            core->runFrame();
            const auto more = drain(*core);
            left.insert(left.end(), more.begin(), more.end());
        }
        ASSERT_FALSE(core->hasFinished()) << core->failureMessage().value_or("");
        EXPECT_EQ(b.statusLine().find("("), std::string::npos) << b.statusLine();

        // The TGP's answers, timers and vertical blanks as on the other boards.
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(firstRam(*core, results + 4 * k), 11 + k) << k;
        EXPECT_EQ(firstRam(*core, results + 0x10), 30u);
        EXPECT_GE(firstRam(*core, results + 0x14), 120u);
        EXPECT_GT(firstRam(*core, results + 0x24), 1000u);  // the main loop runs

        // The EEPROM mailbox: word 5 written with command 2 and read back with command 1.
        EXPECT_EQ(b.ioBoard->eeprom().word(5), 0xBEEF);
        EXPECT_EQ(firstRam(*core, results + 0x50), 0x00EF00BEu);
        EXPECT_EQ(firstRam(*core, results + 0x54), 2u);
        EXPECT_EQ(b.ioBoard->dpram()[0x100], 0);  // the command byte, cleared when done

        // The cabinet as the firmware left it in the window: the core's copy of the
        // cabinet bytes, the A/D channels read bit by bit, the pass counter.
        const auto [inputs, analog] = b.io.ioBoardInputs();
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(copied(*core, k), inputs[k]) << k;
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(copied(*core, 3 + k), analog[k]) << k;
        EXPECT_NE(copied(*core, 7), 0);
        if (gunBoard) {
            // CTC channel 0 every 4,096 Z80 cycles at 9.8304 MHz: 208.6 in five frames
            // (the firmware counts them in a byte).
            EXPECT_NEAR(uint8_t(copied(*core, 0x10) - ticksAt25), 5 * 434600 * 0.393216 / 4096, 1.5);
            EXPECT_EQ(copied(*core, 0x19), 0xFC);  // both guns on screen, past the warm-up
            const auto guns = b.io.virtuaCopGuns();
            EXPECT_EQ(copied(*core, 0x11) | copied(*core, 0x12) << 8, guns[0]);  // gun 1 y
            EXPECT_EQ(copied(*core, 0x13) | copied(*core, 0x14) << 8, guns[1]);  // gun 1 x
            EXPECT_EQ(b.ioBoard->fpgaCounter(), Model2IOBoard::fpgaWarmUp);
        }

        // The Model 1 sound board answered both commands, in order, through the UART.
        EXPECT_EQ(firstRam(*core, results + 0x34), 2u);
        EXPECT_EQ(firstRam(*core, results + 0x80) & 0xFFFF, 0x8381u);
        EXPECT_EQ(firstRam(*core, results + 0x30) & 0xFF, 0x83u);

        // Its sample and FM note at their pitches, through the core's audio.
        ASSERT_GT(left.size(), 20000u);
        const std::vector<int16_t> tail(left.end() - 16384, left.end());
        EXPECT_NEAR(peakNear(tail, firstBoardToneHz) / firstBoardToneHz, 1.0, 0.001);
        EXPECT_NEAR(peakNear(tail, firstBoardFMHz) / firstBoardFMHz, 1.0, 0.001);
        EXPECT_GT(power(tail, firstBoardToneHz), 100 * power(tail, firstBoardToneHz * 1.35));
        EXPECT_GT(power(tail, firstBoardFMHz), 100 * power(tail, firstBoardFMHz * 1.35));
    }
}

TEST(Model2FirstBoard, TheGunBoardReportsAGunAtItsRangeBound)
{
    const SyntheticSet s = setFirst(true);
    auto core = firstCore(s, true);
    core->gunAim(std::nullopt, std::nullopt);  // off screen: gun 1 at its lower bounds
    for (int f = 0; f < 8; ++f) core->runFrame();
    EXPECT_EQ(copied(*core, 0x19), 0xFD);
}

TEST(Model2FirstBoard, TheDualPortWindowOnTheI960sBus)
{
    const SyntheticSet s = setFirst(false);
    auto core = firstCore(s, false);
    Model2Board& b = core->board();
    auto& dp = b.ioBoard->dpram();
    std::fill(dp.begin(), dp.end(), 0x11);
    b.write(0x01C00006, 0xAB, 1);  // byte 3 alone (mask 0x00FF0000)
    EXPECT_EQ(dp[2], 0x11);
    EXPECT_EQ(dp[3], 0xAB);
    b.write(0x01C00FFC, 0x00660055, 4);
    EXPECT_EQ(dp[0x7FE], 0x55);
    EXPECT_EQ(dp[0x7FF], 0x66);
    EXPECT_EQ(b.read(0x01C00004, 4) & 0xFFFFFFFF, 0x00AB0011u);
    EXPECT_EQ(b.read(0x01C00006, 1) & 0xFF, 0xABu);
    // 0x01C00040 is dual-port RAM here, not the ignored register of the later boards.
    b.write(0x01C00040, 0x77, 4);
    EXPECT_EQ(dp[0x20], 0x77);
}

TEST(Model2FirstBoard, FirmwareIsRequiredFoundAndMayBeShort)
{
    const SyntheticSet s = setFirst(true);
    const auto table = tableOf({&s});
    const std::string sentence = "Synthetic synth1g needs its I/O board's firmware, the set model1io2.zip (with epr-17181.6). "
                                 "Choose the folder it is in in Settings \u25B8 BIOS.";
    const auto saved = GameLocation::path;
    GameLocation::path.reset();
    auto refusal = [&](const CoreContext& context) -> std::string {
        try {
            makeModel2Core(s.zip(), "synth1g.zip", context, table);
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
            return e.description();
        }
        return "built";
    };
    EXPECT_EQ(refusal(CoreContext{}), sentence);                                       // missing
    EXPECT_EQ(refusal(firmwareContext(std::vector<uint8_t>(200, 0x50))), sentence);    // damaged
    EXPECT_EQ(refusal(firmwareContext(ioFirmwareZip(false))), sentence);               // the other kind's
    EXPECT_EQ(refusal(firmwareContext(vantile::testing::buildZip({{"readme", {1, 2}}}).bytes)), sentence);  // foreign

    // Beside the game when the BIOS folder hasn't it.
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "vantile-model2-firstboard";
    fs::create_directories(folder);
    const auto zip = ioFirmwareZip(true);
    std::ofstream(folder / "model1io2.zip", std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    GameLocation::path = (folder / "synth1g.zip").string();
    EXPECT_EQ(refusal(CoreContext{}), "built");
    fs::remove_all(folder);
    GameLocation::path = saved;

    // Firmware shorter than its window reads 0xFF past its end (here: rst 38h for ever).
    auto core = makeModel2Core(s.zip(), "synth1g.zip", firmwareContext(ioFirmwareZip(true, std::vector<uint8_t>{0x00, 0x00})), table);
    for (int f = 0; f < 2; ++f) core->runFrame();
    EXPECT_FALSE(core->hasFinished());
    EXPECT_EQ(core->board().ioBoard->read(0x0002), 0xFF);
    EXPECT_EQ(core->board().ioBoard->read(0x7FFF), 0xFF);
}

TEST(Model2FirstBoard, TheMaxxAndGTXStringsGetTheSoundBoardAlone)
{
    SyntheticSet maxx = setFirst(false);
    maxx.set.name = "synthmaxx";
    maxx.set.board = "Model2OMaxxDriver";
    auto core = makeModel2Core(maxx.zip(), "synthmaxx.zip", CoreContext{}, tableOf({&maxx}));  // no firmware asked for
    EXPECT_TRUE(core->board().m1Sound);
    EXPECT_FALSE(core->board().ioBoard);
    EXPECT_FALSE(core->board().tgp);
    core->runFrame();
    EXPECT_FALSE(core->hasFinished());
}

TEST(Model2FirstBoard, TwoLongRunsOf300FramesAreTheSame)
{
    for (const bool gunBoard : {false, true}) {
        SCOPED_TRACE(gunBoard ? "model1io2" : "model1io");
        const SyntheticSet s = setFirst(gunBoard);
        auto run = [&] {
            auto core = firstCore(s, gunBoard);
            uint32_t sound = 0;
            for (int f = 0; f < 300; ++f) {
                core->setInput(0, (f / 7) & 1 ? 1u << 10 : 0);
                core->runFrame();
                const auto left = drain(*core);
                sound = Checksums::crc32Update(sound, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(left.data()), left.size() * 2));
            }
            const auto& b = core->board();
            return std::make_tuple(b.workRAM.bytes, std::vector<uint8_t>(b.ioBoard->dpram().begin(), b.ioBoard->dpram().end()),
                                   sound, b.now);
        };
        EXPECT_EQ(run(), run());
    }
}
