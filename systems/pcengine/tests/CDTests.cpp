// The CD system: the stand-in System Card boots a disc written by the test (a data
// track with the boot program and ADPCM data, an audio track with a 441 Hz tone), the
// drive's seek timing, ADPCM DMA and playback, CD-DA, the fader, the Arcade Card, the
// factory's sentences, and states in the middle of ADPCM playback.

#include "systems/pcengine/tests/PCETestSupport.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <regex>

namespace {

using namespace vantile;
using namespace vantile::pce;
using namespace vantile::pce::testing;
namespace images = vantile::cdimage::testing;

constexpr int dataSectors = 20;
constexpr int audioSectors = 300;  // 4 s

// The test disc as a CUE sheet over two files; returns the sheet's path.
std::string writeDisc() {
    const std::string folder = images::makeTempFolder();
    std::vector<uint8_t> data(size_t(dataSectors) * 2048, 0);
    auto boot = readFile(programPath("boot.bin"));
    std::copy(boot.begin(), boot.end(), data.begin());
    for (size_t i = 0; i < 8 * 2048; ++i) data[2 * 2048 + i] = (i / 8) % 2 ? 0xBB : 0x33;
    images::writeFile(folder + "/data.iso", data);
    std::vector<uint8_t> audio(size_t(audioSectors) * 2352);
    for (size_t s = 0; s < audio.size() / 4; ++s) {
        const int16_t v = (s % 100) < 50 ? 8000 : -8000;  // 441 Hz
        for (int c = 0; c < 2; ++c) {
            audio[4 * s + 2 * size_t(c)] = uint8_t(v);
            audio[4 * s + 2 * size_t(c) + 1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    images::writeFile(folder + "/audio.bin", audio);
    const std::string cue =
        "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
        "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    images::writeFile(folder + "/game.cue", std::vector<uint8_t>(cue.begin(), cue.end()));
    return folder + "/game.cue";
}

CoreContext contextWith(std::function<std::optional<std::vector<uint8_t>>(const std::string&)> card) {
    CoreContext context;
    context.system = BuiltInSystem::pcenginecd;
    context.loadBIOS = [card](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        return names.empty() ? std::nullopt : card(names.front());
    };
    return context;
}

std::unique_ptr<PCECore> discCore(const std::string& cue, const std::string& cardName = "syscard3.pce") {
    GameLocation::path = cue;
    auto card = readFile(programPath("syscard3.pce"));
    auto context = contextWith([&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        if (name == cardName) return card;
        return std::nullopt;
    });
    auto core = makePCECore({}, "game.cue", context);
    auto* pce = dynamic_cast<PCECore*>(core.get());
    if (!pce) return nullptr;
    core.release();
    return std::unique_ptr<PCECore>(pce);
}

uint8_t result(PCECore& core, int index) { return core.machine().ram[size_t(0x200 + index)]; }

// Frequency of the left channel: rising crossings through a quarter of the peak after
// being below minus that (a Schmitt trigger, so the ripple of a staircase between two
// steps is not counted).
double pitch(const std::vector<int16_t>& sound, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(sound[2 * i])));
    const int threshold = peak / 4;
    size_t first = 0, last = 0;
    int crossings = 0;
    bool low = false;
    for (size_t i = from; i < to; ++i) {
        const int v = sound[2 * i];
        if (v < -threshold) low = true;
        if (low && v > threshold) {
            low = false;
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? 48000.0 * (crossings - 1) / double(last - first) : 0;
}

TEST(PCECD, StandInCardBootsAndPlaysADPCMThenCDAudio) {
    auto core = discCore(writeDisc());
    ASSERT_TRUE(core);
    EXPECT_EQ(core->system(), BuiltInSystem::pcenginecd);
    ASSERT_TRUE(core->machine().arcade);
    std::vector<int16_t> sound;
    std::vector<int> endFrames;
    for (int frame = 0; frame < 360; ++frame) {
        core->runFrame();
        auto block = drainAudio(*core);
        sound.insert(sound.end(), block.begin(), block.end());
        endFrames.push_back(int(sound.size() / 2));
    }
    EXPECT_EQ(result(*core, 0), 0x00);  // the DMA read ended with status good
    EXPECT_EQ(result(*core, 3), 0x5A);
    EXPECT_EQ(result(*core, 2), 0x00);
    const auto& adpcm = core->machine().cd->adpcmRAM;
    for (size_t i : {size_t(0), size_t(7), size_t(8), size_t(16383)}) EXPECT_EQ(adpcm[i], (i / 8) % 2 ? 0xBB : 0x33) << i;
    // The ADPCM clip: 32,768 nibbles (2 s) of a 16,001.6 / 32 = 500.05 Hz triangle,
    // from the end of the DMA read (frame 33).
    EXPECT_GT(result(*core, 1), 0);
    const size_t clipStart = size_t(endFrames[34]);
    EXPECT_NEAR(pitch(sound, clipStart + 4800, clipStart + 48000), 16001.5625 / 32, 2.0);
    // CD-DA of track 2 plays after it: 441 Hz.
    EXPECT_NEAR(pitch(sound, sound.size() / 2 - 48000, sound.size() / 2 - 4800), 441.0, 2.0)
        << "drive mode " << int(core->machine().cd->driveMode);
}

// The pad port of a CD system has bit 7 clear: Run pressed with SEL low reads $37.
TEST(PCECD, PadPortReadsWithoutBitSeven) {
    auto core = discCore(writeDisc());
    ASSERT_TRUE(core);
    PCEMachine& m = core->machine();
    m.pad[0] = 1u << 7;
    m.writePhysical(0xFF, 0x1000, 0x00);
    EXPECT_EQ(m.readPhysical(0xFF, 0x1000), 0x37);
}

TEST(PCECD, ReadWaitsSeventeenSectorPeriods) {
    auto disc = cdimage::CDImage::open(writeDisc());
    PCECD unit(disc);
    bool bram = false;
    int64_t master = 0;
    auto advanceTicks = [&](int64_t ticks) {
        master += ticks * PCECD::masterRate / PCECD::cdRate + 1;
        unit.catchUp(master);
    };
    auto send = [&](std::initializer_list<uint8_t> bytes) {
        unit.write(0x0, 0, bram);
        for (uint8_t b : bytes) {
            unit.write(0x1, b, bram);
            unit.write(0x2, 0x80, bram);
            unit.write(0x2, 0x00, bram);
        }
    };
    EXPECT_EQ(unit.seekLatency(0), 17);
    EXPECT_EQ(unit.seekLatency(10000), 45);
    EXPECT_EQ(unit.seekLatency(100000), 106);
    send({0x08, 0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_TRUE(unit.readyLine);
    const int64_t commandTick = unit.now;
    const int64_t firstEvent = commandTick + (PCECD::sectorTicks - unit.driveClock);
    auto dataOffered = [&] { return (unit.readRegister(0x0, bram) & 0x58) == 0x48; };
    while (unit.now < firstEvent + 16 * PCECD::sectorTicks - 1) {
        advanceTicks(PCECD::sectorTicks / 4);
        if (unit.now < firstEvent + 16 * PCECD::sectorTicks - 1) {
            EXPECT_FALSE(dataOffered());
        }
    }
    advanceTicks(2);
    EXPECT_TRUE(dataOffered());  // the 17th sector event after the command
    auto boot = readFile(programPath("boot.bin"));
    for (int i = 0; i < 2048; ++i) {
        while (!dataOffered()) advanceTicks(1);
        ASSERT_EQ(unit.readRegister(0x8, bram), boot[size_t(i)]) << i;
    }
    advanceTicks(21);
    EXPECT_EQ(unit.readRegister(0x0, bram) & 0x78, 0x58);  // status phase
    EXPECT_TRUE(unit.completedLine);
    EXPECT_EQ(unit.readRegister(0x1, bram), 0x00);
}

TEST(PCECD, FaderRampsTheChosenSource) {
    auto disc = cdimage::CDImage::open(writeDisc());
    PCECD unit(disc);
    bool bram = false;
    unit.write(0xF, 0x0C, bram);  // on, fast (0.0004 a step), CD audio
    EXPECT_EQ(unit.faderMode, PCECD::FaderMode::cdda);
    unit.catchUp(21477273);      // one second: 1,000 steps
    EXPECT_NEAR(unit.faderVolume, 1.0 - 1000 * 0.0004, 0.001);
    unit.write(0xF, 0x0C, bram);  // the same value again changes nothing
    EXPECT_NEAR(unit.faderVolume, 0.6, 0.001);
    unit.catchUp(3 * 21477273);
    EXPECT_EQ(unit.faderVolume, 0.0);
    unit.write(0xF, 0x00, bram);
    EXPECT_EQ(unit.faderVolume, 1.0);
    EXPECT_EQ(unit.faderMode, PCECD::FaderMode::idle);
    unit.write(0xF, 0x0A, bram);  // slow, ADPCM: 1/6,000 a step
    unit.catchUp(4 * 21477273);
    EXPECT_NEAR(unit.faderVolume, 1.0 - 1000.0 / 6000.0, 0.002);
    EXPECT_EQ(unit.faderMode, PCECD::FaderMode::adpcm);
}

TEST(PCECD, ArcadeCardPagesAndShiftUnit) {
    PCEArcadeCard card;
    card.dram[0x10] = 0x42;
    card.pages[0] = {0x03, 0x000000, 0x0010, 0x0001};
    EXPECT_EQ(card.read(0x1A00), std::optional<uint8_t>(0x42));
    EXPECT_EQ(card.pages[0].offset, 0x11);
    card.pages[1] = {0x11, 0x1FFFFF, 0, 2};
    EXPECT_EQ(card.address(1), 0x1FFFFFu);
    EXPECT_EQ(card.address(1), 0x000001u);
    card.pages[2] = {0x0A, 0x000100, 0x0010, 0};
    EXPECT_EQ(card.address(2), 0x1F0110u);
    card.pages[3] = {0x20, 0x100, 0x10, 0};
    card.write(0x1A36, 0x00);
    EXPECT_EQ(card.pages[3].base, 0x100);
    card.write(0x1A35, 0x10);
    EXPECT_EQ(card.pages[3].base, 0x110);
    EXPECT_FALSE(card.read(0x1A0A).has_value());
    EXPECT_FALSE(card.read(0x1A80).has_value());
    EXPECT_EQ(card.read(0x1A45), card.read(0x1A05));
    card.aluValue = 1;
    card.write(0x1AE4, 0x02);
    EXPECT_EQ(card.aluValue, 4u);
    card.write(0x1AE4, 0x0F);
    EXPECT_EQ(card.aluValue, 2u);
    card.aluValue = 0x80000000u;
    card.write(0x1AE5, 0x01);
    EXPECT_EQ(card.aluValue, 1u);
    card.write(0x1AE5, 0x0F);
    EXPECT_EQ(card.aluValue, 0x80000000u);
    EXPECT_EQ(card.read(0x1AFE), std::optional<uint8_t>(0x10));
}

// Power-on clears the pages and the shift unit and keeps the DRAM (the console's reset
// is a power-on for the card).
TEST(PCECD, ResetKeepsArcadeDRAMAndClearsItsRegisters) {
    auto core = discCore(writeDisc());
    ASSERT_TRUE(core);
    auto& card = *core->machine().arcade;
    card.dram[0x1234] = 0x99;
    card.pages[2].base = 0x1234;
    card.aluValue = 7;
    core->reset();
    EXPECT_EQ(card.dram[0x1234], 0x99);
    EXPECT_EQ(card.pages[2].base, 0);
    EXPECT_EQ(card.aluValue, 0u);
}

// PCE_CD_LOG over the boot and the ADPCM read; PCE_CD_TRACE inside and outside its
// window, with the video dump's CD files.
TEST(PCECD, DiagnosticLogAndRegisterTrace) {
    const std::string cue = writeDisc();
    const std::regex prefix(R"(\[cd +(\d+\.\d{3}) s\] (.*))");
    auto run = [&](int frames) {
        ::testing::internal::CaptureStderr();
        auto core = discCore(cue);
        EXPECT_TRUE(core);
        for (int i = 0; core && i < frames; ++i) core->runFrame();
        return std::pair{::testing::internal::GetCapturedStderr(), std::move(core)};
    };
    {
        ScopedEnv log("PCE_CD_LOG", "1");
        const auto lines = linesOf(run(40).first);
        std::map<std::string, int> kinds;
        const std::pair<const char*, std::regex> forms[] = {
            {"read", std::regex(R"(command 08( [0-9a-f]{2}){5})")},
            {"seek", std::regex(R"(seek from \d+ to \d+: \d+ sector periods \(\d+ ticks\))")},
            {"sought", std::regex(R"(seek ended at \d+ after \d+ ticks)")},
            {"control", std::regex(R"(ADPCM control [0-9a-f]{2}: read [0-9a-f]{4} write [0-9a-f]{4} length [0-9a-f]{4} latch [0-9a-f]{4}( playing)?)")},
            {"dma", std::regex(R"(ADPCM DMA write [0-9a-f]{2} at [0-9a-f]{4})")},
            {"stale", std::regex(R"(read of \$1808 with no byte waiting \(\d+ such reads\))")},
            {"other command", std::regex(R"(command [0-9a-f]{2}( [0-9a-f]{2}){5}|command d[89a-e]( [0-9a-f]{2}){9})")},
        };
        double time = 0;
        for (const auto& line : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, prefix)) << line;
            EXPECT_GE(std::stod(m[1]), time) << line;
            time = std::stod(m[1]);
            const std::string text = m[2];
            auto form = std::find_if(std::begin(forms), std::end(forms),
                                     [&](const auto& f) { return std::regex_match(text, f.second); });
            ASSERT_NE(form, std::end(forms)) << line;
            ++kinds[form->first];
        }
        for (const char* kind : {"read", "seek", "sought", "control", "dma"}) EXPECT_GT(kinds[kind], 0) << kind;
        EXPECT_EQ(kinds["dma"], 16384) << "one line per byte of the 8-sector ADPCM read";
    }
    {
        ScopedEnv trace("PCE_CD_TRACE", "0-1000");
        auto [text, core] = run(10);
        const auto lines = linesOf(text);
        ASSERT_GT(lines.size(), 10u);
        const std::regex access(R"((read  |write )\$18[0-9A-F]{2} = [0-9A-F]{2}  pc [0-9a-f]{2}:[0-9a-f]{4})");
        const std::regex repeats(R"(\(last line \d+ more times\))");
        std::string previous;
        for (const auto& line : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, prefix)) << line;
            const std::string body = m[2];
            if (std::regex_match(body, repeats)) continue;
            ASSERT_TRUE(std::regex_match(body, access)) << line;
            EXPECT_NE(body, previous) << "a repeated line is only counted";
            previous = body;
        }
        EXPECT_TRUE(std::regex_match(core->machine().arcade->debugLocation(), std::regex(R"(pc [0-9a-f]{2}:[0-9a-f]{4})")));
        // Three equal lines, then another: the two repeats are counted before it.
        PCECD& unit = *core->machine().cd;
        unit.debugLocation = [] { return std::string("pc 00:e000"); };
        unit.lastTraced.clear();
        unit.tracedRepeats = 0;
        ::testing::internal::CaptureStderr();
        for (const char* access : {"read  $1800 = C8", "read  $1800 = C8", "read  $1800 = C8", "read  $1808 = 01"})
            unit.trace(access);
        const auto counted = linesOf(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(counted.size(), 3u);
        EXPECT_EQ(counted[0].substr(counted[0].find("] ") + 2), "read  $1800 = C8  pc 00:e000");
        EXPECT_EQ(counted[1].substr(counted[1].find("] ") + 2), "(last line 2 more times)");
        EXPECT_EQ(counted[2].substr(counted[2].find("] ") + 2), "read  $1808 = 01  pc 00:e000");
    }
    {
        const std::string folder = images::makeTempFolder();
        ScopedEnv trace("PCE_CD_TRACE", "1000-2000");
        ScopedEnv dump("PCE_DUMP_VIDEO", "5");
        ScopedEnv dir("PCE_DUMP_DIR", folder.c_str());
        auto [text, core] = run(5);
        EXPECT_EQ(text.find("[cd"), std::string::npos) << "nothing outside the window";
        EXPECT_EQ(readFile(folder + "/cdram.bin"), core->machine().cd->wram);
        EXPECT_EQ(readFile(folder + "/superram.bin"), core->machine().superRAM);
    }
}

TEST(PCECD, FactorySentences) {
    const std::string cue = writeDisc();
    auto none = contextWith([](const std::string&) { return std::nullopt; });
    auto tiny = contextWith([](const std::string& n) -> std::optional<std::vector<uint8_t>> {
        if (n == "syscard2.pce") return std::vector<uint8_t>(4096, 0);
        return std::nullopt;
    });
    struct Case {
        std::optional<std::string> path;
        CoreContext context;
        const char* error;
    };
    const Case cases[] = {
        {std::nullopt, none, "game.cue: the disc image's file wasn't given."},
        {cue, none,
         "The PC Engine CD-ROM² needs its System Card, syscard3.pce (the Super CD-ROM² System 3.0). Choose the folder "
         "it is in in Settings ▸ BIOS."},
        {cue, tiny, "syscard2.pce is not a PC Engine System Card."},
    };
    for (const auto& c : cases) {
        GameLocation::path = c.path;
        std::string error;
        try {
            makePCECore({}, "game.cue", c.context);
        } catch (const EmulatorError& e) {
            error = e.description();
        }
        EXPECT_EQ(error, c.error);
    }
    GameLocation::path = cue + ".missing.cue";
    EXPECT_THROW(makePCECore({}, "game.cue", none), EmulatorError);
    // A second-generation card: no Super System Card RAM, no Arcade Card, no ID bytes.
    auto plain = discCore(cue, "syscard2.pce");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->machine().arcade);
    EXPECT_EQ(plain->machine().readPhysical(0xFF, 0x18C5), 0xFF);
    auto super = discCore(cue);
    EXPECT_EQ(super->machine().readPhysical(0xFF, 0x18C5), 0xAA);
}

TEST(PCECD, StateInTheMiddleOfADPCMPlayback) {
    auto core = discCore(writeDisc());
    ASSERT_TRUE(core);
    for (int i = 0; i < 60; ++i) core->runFrame();
    drainAudio(*core);
    ASSERT_TRUE(core->machine().cd->playing);
    auto a = *core->saveState();
    auto run = [&] {
        std::vector<int16_t> sound;
        for (int i = 0; i < 300; ++i) {
            core->runFrame();
            auto block = drainAudio(*core);
            sound.insert(sound.end(), block.begin(), block.end());
        }
        return std::make_tuple(pictureHash(*core), *core->saveState(), sound);
    };
    auto first = run();
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(run(), first);

    struct Spoil {
        const char* name;
        std::function<void(PCECD&)> apply;
    };
    const Spoil spoils[] = {
        {"clock far behind", [](PCECD& u) { u.now -= 100000000; }},
        {"origin after the machine clock", [](PCECD& u) { u.origin += 100000000; }},
        {"sector period counter past its period", [](PCECD& u) { u.driveClock = PCECD::sectorTicks + 5; }},
        {"sample offset negative", [](PCECD& u) { u.sampleOffset = -4; }},
        {"ADPCM divider 0", [](PCECD& u) { u.divider = 0; }},
    };
    ASSERT_TRUE(core->loadState(a));
    for (const auto& s : spoils) {
        SCOPED_TRACE(s.name);
        auto spoiled = discCore(writeDisc());
        ASSERT_TRUE(spoiled->loadState(a));
        s.apply(*spoiled->machine().cd);
        auto bad = *spoiled->saveState();
        EXPECT_FALSE(core->loadState(bad));
        EXPECT_EQ(*core->saveState(), a);
    }

    // Refused late (the unit's clock checked after the Super System Card's and the Arcade
    // Card's memories, the picture last) with the memories of a later state: none taken.
    for (int i = 0; i < 30; ++i) core->runFrame();
    ASSERT_TRUE(core->machine().arcade);
    scribbleMemories(core->machine(), 0xA5);
    auto later = *core->saveState();
    ASSERT_TRUE(core->loadState(a));
    auto spoiled = discCore(writeDisc());
    ASSERT_TRUE(spoiled->loadState(later));
    spoiled->machine().cd->origin += 100000000;
    auto lateField = *spoiled->saveState();
    auto cutPicture = later;
    cutPicture.pop_back();
    for (const auto* bad : {&lateField, &cutPicture}) {
        EXPECT_FALSE(core->loadState(*bad));
        EXPECT_EQ(*core->saveState(), a);
    }
    ASSERT_TRUE(core->loadState(later));
    EXPECT_EQ(*core->saveState(), later);
}

}  // namespace

namespace {

using namespace vantile;
using namespace vantile::pce;

// A host on the unit's registers: sends a command, collects the data bytes, the status
// and the message.
struct Host {
    PCECD unit;
    bool bram = false;
    int64_t master = 0;
    explicit Host(std::shared_ptr<cdimage::CDImage> disc) : unit(std::move(disc)) {}
    void wait(int64_t ticks) {
        master += ticks * PCECD::masterRate / PCECD::cdRate + 1;
        unit.catchUp(master);
    }
    uint8_t bus() { return unit.readRegister(0x0, bram); }
    void ack() {
        unit.write(0x2, 0x80, bram);
        unit.write(0x2, 0x00, bram);
    }
    struct Reply {
        std::vector<uint8_t> data;
        int status = -1;
        int message = -1;
    };
    Reply command(std::vector<uint8_t> bytes) {
        bus();
        unit.write(0x0, 0, bram);
        for (uint8_t b : bytes) {
            unit.write(0x1, b, bram);
            ack();
        }
        Reply reply;
        for (int guard = 0; guard < 100000 && reply.message < 0; ++guard) {
            const uint8_t b = bus() & 0x78;
            if (b == 0x48) {
                reply.data.push_back(unit.readRegister(0x8, bram));
            } else if (b == 0x58) {
                reply.status = unit.readRegister(0x1, bram);
                ack();
            } else if (b == 0x78) {
                reply.message = unit.readRegister(0x1, bram);
                ack();
            }
            wait(25);
        }
        return reply;
    }
};

TEST(PCECDCommands, RepliesAndStatuses) {
    auto disc = cdimage::CDImage::open(writeDisc());
    ASSERT_EQ(disc->leadOut(), dataSectors + audioSectors);
    struct Case {
        const char* name;
        std::vector<uint8_t> command;
        std::vector<uint8_t> data;
        int status;
    };
    const Case cases[] = {
        {"test unit ready", {0x00, 0, 0, 0, 0, 0}, {}, 0},
        {"unknown operation", {0x03}, {}, 1},
        {"directory: tracks", {0xDE, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x02, 0x00, 0x00}, 0},
        {"directory: lead-out", {0xDE, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x06, 0x20, 0x00}, 0},  // 470
        {"directory: track 2", {0xDE, 2, 0x02, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x02, 0x20, 0x00}, 0},  // 170, audio
        {"directory: no track 5", {0xDE, 2, 0x05, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x06, 0x20, 0x01}, 0},
        {"directory: track 1 as LBA", {0xDE, 3, 0x01, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x00, 0x00, 0x04}, 0},
        {"pause while idle", {0xDA, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 1},
        {"audio start without position", {0xD8, 1, 0, 0, 0, 0, 0, 0, 0, 0xC0}, {}, 1},
        {"read of no sectors", {0x08, 0, 0, 0, 0, 0}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(disc);
        auto reply = host.command(c.command);
        EXPECT_EQ(reply.data, c.data);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.message, 0);
        EXPECT_EQ(host.bus() & 0x80, 0);  // the bus is free again
    }
    // READ SUBCHANNEL reports the play state first: idle 1, playing 0, paused 2.
    Host host(disc);
    EXPECT_EQ(host.command({0xDD, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data.at(0), 1);
    EXPECT_EQ(host.command({0xD8, 1, 0x02, 0, 0, 0, 0, 0, 0, 0x80}).status, 0);
    host.wait(20 * PCECD::sectorTicks);
    auto playing = host.command({0xDD, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data;
    ASSERT_EQ(playing.size(), 10u);
    EXPECT_EQ(playing[0], 0);
    EXPECT_EQ(playing[2], 0x02);  // track 2
    EXPECT_EQ(host.command({0xDA, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, 0);
    EXPECT_EQ(host.command({0xDD, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data.at(0), 2);
}

// AUDIO STOP in interrupt mode holds its status until the play ends.
TEST(PCECDCommands, HeldStatusArrivesAtTheEndOfThePlay) {
    auto disc = cdimage::CDImage::open(writeDisc());
    Host host(disc);
    host.command({0xD8, 1, 0, 0, 0, dataSectors, 0, 0, 0, 0x00});  // play from LBA 20
    host.bus();
    host.unit.write(0x0, 0, host.bram);
    for (uint8_t b : {0xD9, 0x02, 0, 0, 0, dataSectors + 5, 0, 0, 0, 0x00}) {  // until LBA 25, interrupt mode
        host.unit.write(0x1, uint8_t(b), host.bram);
        host.ack();
    }
    EXPECT_TRUE(host.unit.statusHeld);
    EXPECT_EQ(host.bus() & 0x40, 0);  // no status yet
    host.wait(30 * PCECD::sectorTicks);
    EXPECT_FALSE(host.unit.statusHeld);
    EXPECT_TRUE(host.unit.completedLine);
    EXPECT_EQ(host.bus() & 0x78, 0x58);
    EXPECT_EQ(host.unit.driveMode, PCECD::DriveMode::stopped);
}


// A seek to the farthest position a command can name (LBA $FFFFFF, over a thousand
// sector periods away) is a state like any other: it saves and loads.
TEST(PCECDCommands, StateDuringTheLongestSeekLoads) {
    auto disc = cdimage::CDImage::open(writeDisc());
    Host host(disc);
    EXPECT_EQ(host.command({0xD8, 1, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x00}).status, 0);
    ASSERT_EQ(host.unit.driveMode, PCECD::DriveMode::seeking);
    EXPECT_GT(host.unit.latency, 1000);
    StateWriter w(1 << 20);
    host.unit.save(w);
    Host other(disc);
    StateMemories memories;
    StateReader r(w.data);
    other.unit.load(r, memories);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(other.unit.latency, host.unit.latency);
}

// A read's end: the status phase, where $1808 returns the status without acknowledging
// it; the transfer-done line stays up until the first register access after the bus is
// free.
TEST(PCECDCommands, ReadEndsWithStatusAndFreesTheBus) {
    Host host(cdimage::CDImage::open(writeDisc()));
    host.bus();
    host.unit.write(0x0, 0, host.bram);
    for (uint8_t b : {0x08, 0x00, 0x00, 0x00, 0x01, 0x00}) {
        host.unit.write(0x1, b, host.bram);
        host.ack();
    }
    int bytes = 0;
    for (int guard = 0; guard < 1000000 && (host.bus() & 0x78) != 0x58; ++guard) {
        if ((host.bus() & 0x78) == 0x48 && (host.bus() & 0x40)) {
            host.unit.readRegister(0x8, host.bram);
            ++bytes;
        }
        host.wait(25);
    }
    EXPECT_EQ(bytes, 2048);
    EXPECT_TRUE(host.unit.completedLine);
    EXPECT_EQ(host.unit.readRegister(0x8, host.bram), 0x00);
    host.wait(25);
    EXPECT_EQ(host.bus() & 0x78, 0x58);  // still the status, not acknowledged
    EXPECT_EQ(host.bus() & 0x40, 0x40);
    host.ack();
    EXPECT_EQ(host.bus() & 0x78, 0x78);  // the message
    host.ack();
    EXPECT_TRUE(host.unit.completedLine);
    EXPECT_EQ(host.bus() & 0x80, 0);
    EXPECT_FALSE(host.unit.completedLine);
}

// AUDIO START with bit 0 clear seeks and pauses: the first sector is read, nothing plays;
// AUDIO STOP in mode 0 stops, and READ SUBCHANNEL then reports 3.
TEST(PCECDCommands, AudioStartPausedThenStopped) {
    Host host(cdimage::CDImage::open(writeDisc()));
    EXPECT_EQ(host.command({0xD8, 0, 0, 0, 0, dataSectors, 0, 0, 0, 0x00}).status, 0);
    host.wait(25 * PCECD::sectorTicks);
    EXPECT_EQ(host.unit.driveMode, PCECD::DriveMode::paused);
    EXPECT_EQ(host.unit.sectorLBA, dataSectors);
    EXPECT_EQ(int16_t(host.unit.sector[0] | host.unit.sector[1] << 8), 8000);
    EXPECT_EQ(host.unit.sampleLeft, 0);
    EXPECT_EQ(host.command({0xD9, 0, 0, 0, 0, dataSectors + 10, 0, 0, 0, 0x00}).status, 0);
    EXPECT_EQ(host.unit.driveMode, PCECD::DriveMode::stopped);
    EXPECT_EQ(host.command({0xDD, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data.at(0), 3);
}

// The bus shakes hands byte by byte: a ten-byte command asks for each of its first nine
// bytes and runs on the tenth.
TEST(PCECDCommands, TenByteCommandAsksForNineBytesThenRuns) {
    Host host(cdimage::CDImage::open(writeDisc()));
    host.unit.write(0x0, 0, host.bram);
    const uint8_t command[10] = {0xDE, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(host.bus() & 0xF8, 0xD0) << "byte " << i;  // busy, REQ, command phase
        host.unit.write(0x1, command[i], host.bram);
        host.ack();
    }
    EXPECT_EQ(host.bus() & 0xF8, 0xC8);  // data in
}

// $1803 flips the CD-DA channel that $1805/$1806 return and locks the backup memory;
// $1807 only unlocks it.
TEST(PCECDRegisters, SampleChannelAndBackupLock) {
    Host host(cdimage::CDImage::open(writeDisc()));
    host.unit.sampleLeft = 0x1234;
    host.unit.sampleRight = -2;
    host.bram = true;
    host.unit.write(0x7, 0x00, host.bram);
    EXPECT_TRUE(host.bram);
    EXPECT_EQ(host.unit.readRegister(0x5, host.bram), 0x34);
    EXPECT_EQ(host.unit.readRegister(0x6, host.bram), 0x12);
    EXPECT_EQ(host.unit.readRegister(0x3, host.bram) & 2, 0);
    EXPECT_FALSE(host.bram);
    EXPECT_EQ(host.unit.readRegister(0x5, host.bram), 0xFE);
    EXPECT_EQ(host.unit.readRegister(0x6, host.bram), 0xFF);
    EXPECT_EQ(host.unit.readRegister(0x3, host.bram) & 2, 2);
    host.unit.write(0x7, 0x80, host.bram);
    EXPECT_TRUE(host.bram);
    EXPECT_EQ(host.unit.readRegister(0x7, host.bram) & 0x80, 0x80);
}

TEST(PCECDRegisters, StateWithAShortRegisterArrayIsRefused) {
    Host host(cdimage::CDImage::open(writeDisc()));
    StateWriter w(1 << 20);
    host.unit.save(w);
    // After the sixteen bytes: one Bool, five Floats, one Bool.
    const size_t count = w.data.size() - 1 - 20 - 1 - 16 - 4;
    ASSERT_EQ(w.data[count], 16);
    std::vector<uint8_t> bad = w.data;
    bad[count] = 15;
    bad.erase(bad.begin() + ptrdiff_t(count + 4));
    Host other(cdimage::CDImage::open(writeDisc()));
    StateMemories memories;
    StateReader r(bad);
    other.unit.load(r, memories);
    EXPECT_FALSE(r.ok());
    StateReader good(w.data);
    other.unit.load(good, memories);
    EXPECT_TRUE(good.ok());
}

// The ADPCM voice through its registers: the address latches, the write and read ports
// with their 20-tick delay, the length count and the end, the decoder and its rate.
TEST(PCEADPCM, PortsLatchesLengthAndDecoder) {
    auto disc = cdimage::CDImage::open(writeDisc());
    {
        SCOPED_TRACE("latches act on rising edges");
        Host host(disc);
        host.unit.write(0x8, 0x00, host.bram);
        host.unit.write(0x9, 0x10, host.bram);  // latch $1000
        host.unit.write(0xD, 0x02, host.bram);
        EXPECT_EQ(host.unit.writeAddress, 0x0FFF);
        host.unit.write(0x8, 0x80, host.bram);
        host.unit.write(0xD, 0x02, host.bram);  // held: loads nothing
        EXPECT_EQ(host.unit.writeAddress, 0x0FFF);
        host.unit.write(0xD, 0x00, host.bram);
        host.unit.write(0xD, 0x03, host.bram);  // rising again, offset set: the latch itself
        EXPECT_EQ(host.unit.writeAddress, 0x1080);
    }
    {
        SCOPED_TRACE("two writes within 20 ticks");
        Host host(disc);
        host.unit.write(0x8, 0x00, host.bram);
        host.unit.write(0xD, 0x03, host.bram);  // write address 0
        host.unit.write(0xA, 0x11, host.bram);
        host.wait(5);
        EXPECT_EQ(host.unit.adpcmRAM[0], 0);
        host.unit.write(0xA, 0x22, host.bram);
        EXPECT_EQ(host.unit.adpcmRAM[0], 0x11);  // the first completes when the second arrives
        EXPECT_EQ(host.unit.readRegister(0xC, host.bram) & 4, 4);
        host.wait(25);
        EXPECT_EQ(host.unit.adpcmRAM[1], 0x22);
        EXPECT_EQ(host.unit.readRegister(0xC, host.bram) & 4, 0);
    }
    for (bool offset : {true, false}) {
        SCOPED_TRACE(offset ? "read port, offset set" : "read port, offset clear");
        Host host(disc);
        host.unit.adpcmRAM[0x0FFF] = 0xAA;
        host.unit.adpcmRAM[0x1000] = 0xBB;
        host.unit.readData = 0x5C;
        host.unit.write(0x8, 0x00, host.bram);
        host.unit.write(0x9, 0x10, host.bram);
        host.unit.write(0xD, offset ? 0x0C : 0x08, host.bram);
        EXPECT_EQ(host.unit.readRegister(0xA, host.bram), 0x5C);  // the byte fetched before
        host.wait(25);
        EXPECT_EQ(host.unit.readRegister(0xA, host.bram), offset ? 0xBB : 0xAA);
    }
    {
        SCOPED_TRACE("length 1: the first fetch counts down, the next one ends");
        Host host(disc);
        host.unit.write(0x8, 0x01, host.bram);
        host.unit.write(0xD, 0x10, host.bram);  // length = latch = 1
        host.unit.write(0xD, 0x60, host.bram);  // length latch off, playing, no repeat
        ASSERT_TRUE(host.unit.playing);
        host.unit.readRegister(0xA, host.bram);
        host.wait(21);
        EXPECT_EQ(host.unit.length, 0);
        EXPECT_FALSE(host.unit.endLine);
        host.unit.readRegister(0xA, host.bram);
        host.wait(21);
        EXPECT_TRUE(host.unit.endLine);
        EXPECT_FALSE(host.unit.playing);
    }
    // The decoder from sample 0 and step 0. Nibble 8: -2 and the step stays at 0;
    // nibble 7: +30 and step 8; a run of 7s ends at 2047 and step 48.
    struct Case {
        uint8_t rate;
        int64_t ticksPerNibble;
    };
    for (const Case c : {Case{15, 288}, Case{0, 16 * 288}}) {
        SCOPED_TRACE(int(c.rate));
        Host host(disc);
        host.unit.adpcmRAM[0] = 0x87;
        for (size_t i = 1; i < 200; ++i) host.unit.adpcmRAM[i] = 0x77;
        host.unit.write(0xE, c.rate, host.bram);
        host.unit.write(0x8, 0xFF, host.bram);
        host.unit.write(0x9, 0xFF, host.bram);
        host.unit.write(0xD, 0x1C, host.bram);  // read address $FFFF, length $FFFF
        host.unit.write(0xD, 0x24, host.bram);  // play
        host.unit.readAddress = 0;
        // Master clock by master clock (under half a tick each) to the next change.
        auto untilChange = [&] {
            const int64_t was = host.unit.msmSample;
            for (int64_t guard = 0; host.unit.msmSample == was && guard < 40000; ++guard)
                host.unit.catchUp(++host.master);
            return host.unit.now;
        };
        const int64_t first = untilChange();
        EXPECT_EQ(host.unit.msmSample, -2);
        EXPECT_EQ(host.unit.msmStep, 0);
        EXPECT_EQ(untilChange() - first, c.ticksPerNibble);
        EXPECT_EQ(host.unit.msmSample, 28);
        EXPECT_EQ(host.unit.msmStep, 8);
        if (c.rate == 15) {
            host.wait(300 * 288);
            EXPECT_EQ(host.unit.msmSample, 2047);
            EXPECT_EQ(host.unit.msmStep, 48);
        }
    }
}

// CD-DA from a data track is silence, and a level the mixer already holds is not handed
// on: a whole play of it makes no call.
TEST(PCEADPCM, DataTrackPlaysSilenceAndMakesNoCalls) {
    auto disc = cdimage::CDImage::open(writeDisc());
    Host host(disc);
    int calls = 0;
    host.unit.audioOut = [&](int64_t, float, float) { ++calls; };
    EXPECT_EQ(host.command({0xD8, 1, 0, 0, 0, 0, 0, 0, 0, 0x00}).status, 0);  // play from LBA 0, data
    host.wait(20 * PCECD::sectorTicks);
    ASSERT_EQ(host.unit.driveMode, PCECD::DriveMode::playing);
    EXPECT_EQ(host.unit.sampleLeft, 0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
