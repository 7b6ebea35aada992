// The Model 2 core over synthetic sets: each board variant running the i960 program of
// Model2SyntheticSets.hpp with its coprocessor, sound board, timers and interrupts;
// the factory's refusals, the battery data, determinism and a failed processor.
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/SystemSettings.hpp"
#include "emukit/testing/ForceCRC.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

using namespace vantile;
using namespace vantile::model2;
using namespace model2_test;

namespace {

std::unique_ptr<Model2Core> coreOf(const SyntheticSet& s, const std::vector<const SyntheticSet*>& table = {})
{
    std::vector<const SyntheticSet*> sets = table;
    if (sets.empty()) sets = {&s};
    return makeModel2Core(s.zip(), s.set.name + ".zip", CoreContext{}, tableOf(sets));
}

uint32_t ram(Model2Core& c, uint32_t address) { return c.board().workRAM.read32(address - 0x500000); }

}  // namespace

TEST(Model2Core, EveryVariantRunsItsSyntheticSet)
{
    struct Case {
        SyntheticSet set;
        uint32_t answers[3];
    };
    const Case cases[] = {
        {set2A(), {11, 12, 13}},  // TGP: + 10
        {set2B(), {6, 7, 8}},     // SHARC: + 5
        {set2C(), {2, 3, 4}},     // TGPx4: + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.set.name);
        auto core = coreOf(c.set);
        for (int f = 0; f < 10; ++f) core->runFrame();
        EXPECT_FALSE(core->hasFinished()) << core->failureMessage().value_or("");
        EXPECT_EQ(core->board().statusLine().find("("), std::string::npos) << core->board().statusLine();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(ram(*core, results + 4 * k), c.answers[k]) << k;
        EXPECT_EQ(ram(*core, results + 0x1C), 1u);   // output queue empty again
        EXPECT_EQ(ram(*core, results + 0x10), 10u);  // one vertical blank a frame
        const uint32_t timers = ram(*core, results + 0x14);
        EXPECT_GE(timers, 40u);  // 4,346,000 cycles / 100,000, less the start
        EXPECT_LE(timers, 44u);
        EXPECT_EQ(ram(*core, results + 0x18), 0xFFFFFu);  // an expired timer reads 0xFFFFF
        EXPECT_EQ(ram(*core, results + 0x30), 0x42u);     // 0x41 + 1 from the sound board
        EXPECT_GE(ram(*core, results + 0x34), 1u);
        EXPECT_GT(ram(*core, results + 0x24), 1000u);  // the main loop runs
        EXPECT_EQ(core->board().backupRAM.read32(0), 1u);
        EXPECT_EQ(core->board().io.eeprom.word(1), 0xBEEF);
        EXPECT_EQ(ram(*core, results + 0x50), 0xFFFFu);  // an erased word 0
    }
}

TEST(Model2Core, TheFactoryRefusesWithItsSentences)
{
    SyntheticSet good = set2A();
    SyntheticSet maxx = syntheticSet("synthmaxx", "Model2OMaxxDriver", mainProgram({}));
    SyntheticSet first = syntheticSet("synthfirst", "Model2ODriver", mainProgram({}));
    SyntheticSet listless = set2B();
    listless.set.roms.clear();
    const auto table = tableOf({&good, &maxx, &first, &listless});
    auto refusal = [&](const std::vector<uint8_t>& zip, const std::string& name,
                       EmulatorError::Kind kind = EmulatorError::Kind::unsupportedROM) -> std::string {
        try {
            makeModel2Core(zip, name, CoreContext{}, table);
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), kind) << name;
            return e.description();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
        return "built";
    };
    // The first board runs, but only with its I/O board's firmware; its Maxx variant needs none.
    EXPECT_EQ(refusal(maxx.zip(), "synthmaxx.zip"), "built");
    EXPECT_EQ(refusal(first.zip(), "SYNTHFIRST.ZIP", EmulatorError::Kind::missingBIOS),
              "Synthetic synthfirst needs its I/O board's firmware, the set model1io.zip (with epr-14869c.25). Choose the "
              "folder it is in in Settings \u25B8 BIOS.");
    EXPECT_EQ(refusal(good.zip(), "nosuch.zip"), "nosuch.zip is not a Sega Model 2 game Vantile knows.");
    EXPECT_EQ(refusal(listless.zip(), "synth2b.zip"), "synth2b is a Model 2 game whose ROM list Vantile doesn't have yet.");
    SyntheticSet partial = good;
    partial.files.pop_back();  // no samples
    partial.files.pop_back();  // no sound program
    EXPECT_EQ(refusal(partial.zip(), "synth2a.zip"), "synth2a.zip is missing ROMs: synth2a.smp, synth2a.snd.");
    EXPECT_EQ(refusal(good.zip(), "Synth2A.zip"), "built");
    // An archive that isn't one fails as the zip reader says.
    EXPECT_THROW(makeModel2Core(std::vector<uint8_t>(300, 0x55), "synth2a.zip", CoreContext{}, table), EmulatorError);
}

TEST(Model2Core, BatteryDataIsTheEEPROMThenTheBackupRAM)
{
    const SyntheticSet s = set2A();
    auto first = coreOf(s);
    auto empty = first->batteryRAM();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 16512u);
    for (int f = 0; f < 3; ++f) first->runFrame();
    auto saved = *first->batteryRAM();
    EXPECT_EQ(saved[128], 1);  // one boot counted
    saved[0] = 0x12;
    saved[1] = 0x34;  // EEPROM word 0, high byte first

    auto second = coreOf(s);
    for (size_t wrong : {16511u, 16513u, 0u}) {
        second->setBatteryRAM(std::vector<uint8_t>(wrong, 0xAA));
        EXPECT_EQ(second->board().backupRAM.read32(0), 0u);
        EXPECT_EQ(second->board().io.eeprom.word(0), 0xFFFF);
    }
    second->setBatteryRAM(std::nullopt);
    second->setBatteryRAM(saved);
    EXPECT_EQ(second->board().io.eeprom.word(0), 0x1234);
    second->runFrame();
    EXPECT_EQ(ram(*second, results + 0x50), 0x1234u);  // the program reads it back through the registers
    EXPECT_EQ(second->board().backupRAM.read32(0), 2u);  // it booted again on the kept RAM
    auto again = *second->batteryRAM();
    EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + 128), std::vector<uint8_t>(saved.begin(), saved.begin() + 128));
    EXPECT_FALSE(second->saveState());
    EXPECT_FALSE(second->loadState(saved));
}

TEST(Model2Core, InputsReachTheCabinetRegisters)
{
    auto core = coreOf(set2A());
    core->runFrame();
    const uint32_t idle = ram(*core, results + 0x44);
    core->setInput(0, 0xFFFFFFFF);
    core->setInput(3, 0xFFFFFFFF);  // no such port
    core->runFrame();
    EXPECT_NE(ram(*core, results + 0x44), idle);
    EXPECT_EQ(core->board().io.inputs, (std::array<uint32_t, 3>{0xFFFFFFFF, 0, 0}));
    core->setStick(1, 0.5, 0.5);
    EXPECT_EQ(core->board().io.stick.x, 0.0);
    core->setStick(0, 0.5, -0.5);
    EXPECT_EQ(core->board().io.stick.y, -0.5);
    core->setTriggers(0, 0.25, 0.75);
    EXPECT_EQ(core->board().io.triggers.right, 0.75);
    core->gunAim(248.0, 96.0);
    ASSERT_TRUE(core->board().io.gunAim);
    EXPECT_EQ(core->board().io.gunAim->x, 0.5);
    EXPECT_EQ(core->board().io.gunAim->y, 0.25);
    core->gunAim(248.0, std::nullopt);
    EXPECT_FALSE(core->board().io.gunAim);
    core->gunButtons(true, false);
    EXPECT_TRUE(core->board().io.gunTrigger);
    EXPECT_FALSE(core->hasLightGun());
    EXPECT_EQ(core->framebuffer()[0], 0xFF000000u);  // no picture side yet: black
    EXPECT_NEAR(core->frameRate(), 57.52416014726185, 1e-9);
}

TEST(Model2Core, TheRenderScaleComesFromTheSettingUnlessSM2ScaleSaysOtherwise)
{
    EXPECT_EQ(model2ScaleSwitch("3"), 3);
    EXPECT_EQ(model2ScaleSwitch("+4"), 4);
    EXPECT_EQ(model2ScaleSwitch("-2"), -2);
    EXPECT_FALSE(model2ScaleSwitch("x"));
    EXPECT_FALSE(model2ScaleSwitch(""));
    EXPECT_FALSE(model2ScaleSwitch(nullptr));
    if (std::getenv("SM2_SCALE")) GTEST_SKIP() << "SM2_SCALE is set";
    const int saved = Model2Settings::enhancedScale;
    Model2Settings::enhancedScale = 3;
    auto core = coreOf(set2A());
    EXPECT_EQ(core->renderScale(), 3);
    EXPECT_EQ(core->videoWidth(), 496);  // scale 3 draws the software picture
    EXPECT_EQ(core->videoHeight(), 384);
    Model2Settings::enhancedScale = saved;
}

namespace {

// Work RAM, backup RAM, a hash of the sound and the board's clock after `frames` frames.
auto fingerprint(const SyntheticSet& s, int frames)
{
    auto core = coreOf(s);
    uint32_t sound = 2166136261u;
    std::vector<int16_t> buffer(4096);
    for (int f = 0; f < frames; ++f) {
        core->runFrame();
        for (int n; (n = core->readAudio(buffer.data(), 2048)) > 0;)
            for (int i = 0; i < 2 * n; ++i) sound = (sound ^ uint16_t(buffer[size_t(i)])) * 16777619u;
    }
    return std::make_tuple(core->board().workRAM.bytes, core->board().backupRAM.bytes, sound, core->board().now);
}

}  // namespace

TEST(Model2Core, TwoRunsAreTheSame)
{
    for (const SyntheticSet& s : {set2A(), set2C()}) {
        const auto a = fingerprint(s, 30);
        EXPECT_EQ(a, fingerprint(s, 30));
        // Lines end late only by the overrun of an i960 instruction.
        EXPECT_GE(std::get<3>(a), 30 * 424 * 1025);
        EXPECT_LT(std::get<3>(a), 30 * 424 * 1025 + 30 * 424 * 64);
    }
}

TEST(Model2Core, TwoLongRunsOf300FramesAreTheSame)
{
    const SyntheticSet s = set2B();
    EXPECT_EQ(fingerprint(s, 300), fingerprint(s, 300));
}

TEST(Model2Core, AStoppedProcessorEndsTheGameWithAMessage)
{
    // The TGPx4 stops on its first instruction: its port answers 0 and the i960 goes on.
    using namespace tgp_test::x4;
    const u64 fatal = store(24, 0x36);  // sets prp from an illegal source
    SyntheticSet x4 = syntheticSet("synthbad", "Model2CDriver", mainProgram({uint32_t(fatal), uint32_t(fatal >> 32)}));
    auto core = coreOf(x4);
    for (int f = 0; f < 3; ++f) core->runFrame();
    ASSERT_TRUE(core->hasFinished());
    EXPECT_EQ(core->failureMessage()->rfind("The Model 2's geometry processor (TGPx4) stopped: TGPx4: ", 0), 0u)
        << *core->failureMessage();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ram(*core, results + 4 * k), 0u);
    EXPECT_GT(ram(*core, results + 0x24), 1000u);  // the main loop still counts

    // The i960 itself.
    SyntheticSet bad = set2A();
    std::vector<uint8_t> rom = mainProgram(tgpEcho());
    const uint32_t unknown = 0x02000000;
    std::memcpy(&rom[0x1000], &unknown, 4);
    bad = syntheticSet("synthbad", "Model2ADriver", rom);
    auto stopped = coreOf(bad);
    stopped->runFrame();
    EXPECT_EQ(stopped->failureMessage(), "The Model 2's main processor (i960) stopped: I960: 1000: Unhandled 02");
    stopped->reset();
    EXPECT_FALSE(stopped->hasFinished());
}

TEST(Model2Core, IOFirmwareIsLookedForInTheBIOSFolderThenBesideTheGame)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "vantile-model2-firmware";
    fs::create_directories(folder);
    const auto saved = GameLocation::path;
    GameLocation::path = (folder / "vcop.zip").string();
    const std::vector<uint8_t> firmware(0x100, 0x3C);
    auto writeFile = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const auto named = vantile::testing::buildZip({{"epr-17181.6", firmware}}).bytes;
    CoreContext damaged;
    damaged.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        EXPECT_EQ(names, std::vector<std::string>{"model1io2.zip"});
        return std::vector<uint8_t>(64, 0x50);
    };
    fs::remove(folder / "model1io2.zip");
    EXPECT_FALSE(findModel2IOFirmware("vcop", damaged));
    writeFile("model1io2.zip", named);
    EXPECT_EQ(findModel2IOFirmware("vcop", damaged), firmware);  // the good copy beside the game
    CoreContext inFolder;
    const std::vector<uint8_t> other(0x80, 0x11);
    inFolder.loadBIOS = [&](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
        return vantile::testing::buildZip({{"epr-17181.6", other}}).bytes;
    };
    EXPECT_EQ(findModel2IOFirmware("vcop", inFolder), other);  // the BIOS folder's first
    // The checksum wins over the name: the right bytes under another name are taken
    // before a file of the right name.
    std::vector<uint8_t> real(0x200, 0x77);
    vantile::testing::forceCRC(real, 0x1ADD2B82);
    CoreContext byCRC;
    byCRC.loadBIOS = [&](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
        return vantile::testing::buildZip({{"epr-17181.6", other}, {"renamed.bin", real}}).bytes;
    };
    EXPECT_EQ(findModel2IOFirmware("vcop", byCRC), real);
    EXPECT_EQ(model2IOFirmwareFor("daytona").archive, "model1io.zip");
    EXPECT_EQ(model2MissingIOFirmwareMessage("T", "vcop"),
              "T needs its I/O board's firmware, the set model1io2.zip (with epr-17181.6). Choose the folder it is in in "
              "Settings \u25B8 BIOS.");
    EXPECT_EQ(model2MissingIOFirmwareMessage("D", "daytona"),
              "D needs its I/O board's firmware, the set model1io.zip (with epr-14869c.25). Choose the folder it is in in "
              "Settings \u25B8 BIOS.");
    fs::remove_all(folder);
    GameLocation::path = saved;
}

TEST(Model2Core, AParentArchiveBesideTheGameGivesTheSharedFiles)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "vantile-model2-parent";
    fs::create_directories(folder);
    const auto saved = GameLocation::path;
    SyntheticSet parent = set2A();
    SyntheticSet clone = set2A();
    clone.set.name = "synth2aj";
    clone.set.parent = "synth2a";
    clone.files.erase(clone.files.begin() + 1, clone.files.end());  // only its program
    const auto table = tableOf({&parent, &clone});
    GameLocation::path = (folder / "synth2aj.zip").string();
    fs::remove(folder / "synth2a.zip");
    EXPECT_THROW(makeModel2Core(clone.zip(), "synth2aj.zip", CoreContext{}, table), EmulatorError);
    const auto zip = parent.zip();
    std::ofstream(folder / "synth2a.zip", std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    auto core = makeModel2Core(clone.zip(), "synth2aj.zip", CoreContext{}, table);
    core->runFrame();
    EXPECT_EQ(ram(*core, results), 11u);
    fs::remove_all(folder);
    GameLocation::path = saved;
}

TEST(Model2Core, TheSoundBoardPlaysItsToneAndAnswersTheI960)
{
#ifdef VANTILE_MODEL2_SOUNDTONE
    std::ifstream in(VANTILE_MODEL2_SOUNDTONE, std::ios::binary);
    const std::vector<uint8_t> assembled{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(assembled, soundTone());
#endif
    auto core = coreOf(set2A());
    std::vector<int16_t> left;
    std::vector<int16_t> buffer(4096);
    for (int f = 0; f < 12; ++f) {
        core->runFrame();
        for (int n; (n = core->readAudio(buffer.data(), 2048)) > 0;)
            for (int i = 0; i < n; ++i) left.push_back(buffer[size_t(2 * i)]);
    }
    EXPECT_EQ(ram(*core, results + 0x30), 0x42u);
    ASSERT_GT(left.size(), 8000u);
    // Goertzel power over the last 8,192 samples at the tone and at other pitches.
    auto power = [&](double hz) {
        const size_t n = 8192, from = left.size() - n;
        const double w = 2 * M_PI * hz / 44100.0, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < n; ++i) {
            const double s = double(left[from + i]) + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    const double tone = power(toneHz);
    EXPECT_GT(tone, 1e9);
    for (double other : {toneHz * 0.8, toneHz * 1.25, 1000.0, 440.0}) EXPECT_GT(tone, 50 * power(other)) << other;
}

// The sound program waits for MIDI bytes in a polling loop on the status register; the
// sound board adds that loop's passes at once. Stepping every pass instead must give the
// same 68000 (cycles included), sound RAM, chip registers and samples after every frame,
// with the serial bytes going both ways.
TEST(Model2Core, SkippedSoundPollingPassesChangeNothing)
{
    for (const SyntheticSet& s : {set2A(), set2B(true)}) {
        auto fast = coreOf(s);
        auto slow = coreOf(s);
        slow->board().sound->skipPolling = false;
        std::vector<int16_t> a(4096), b(4096);
        for (int f = 1; f <= 40; ++f) {
            fast->runFrame();
            slow->runFrame();
            const auto& x = fast->board().sound->scsp();
            const auto& y = slow->board().sound->scsp();
            ASSERT_EQ(x.cpu.cycles, y.cpu.cycles) << s.set.name << " frame " << f;
            ASSERT_EQ(x.cpu.pc, y.cpu.pc) << s.set.name << " frame " << f;
            ASSERT_EQ(x.cpu.sr(), y.cpu.sr()) << s.set.name << " frame " << f;
            ASSERT_TRUE(std::equal(std::begin(x.cpu.regs), std::end(x.cpu.regs), std::begin(y.cpu.regs))) << s.set.name << " frame " << f;
            ASSERT_TRUE(x.ram == y.ram) << s.set.name << " frame " << f;
            ASSERT_TRUE(x.common == y.common) << s.set.name << " frame " << f;
            int n = 0;
            do {
                n = fast->readAudio(a.data(), 2048);
                ASSERT_EQ(slow->readAudio(b.data(), 2048), n) << s.set.name << " frame " << f;
                ASSERT_TRUE(std::equal(a.begin(), a.begin() + 2 * n, b.begin())) << s.set.name << " frame " << f;
            } while (n > 0);
            ASSERT_TRUE(fast->board().workRAM.bytes == slow->board().workRAM.bytes) << s.set.name << " frame " << f;
        }
        EXPECT_EQ(ram(*fast, results + 0x30), 0x42u) << s.set.name;  // the reply reached the i960
        EXPECT_GT(fast->board().sound->pollPassesSkipped, 100000u) << s.set.name;  // the loop was taken in bulk
        EXPECT_EQ(slow->board().sound->pollPassesSkipped, 0u) << s.set.name;
    }
}
