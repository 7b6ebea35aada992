// The ST-V core over the synthetic sets and the stand-in BIOS: the game's own checks
// (cartridge, I/O board, EEPROM through the SMPC's ports, the area code), the factory's
// lookups and sentences, the turned pictures, sound, battery memory and saved states.
#include "systems/saturn/stv/tests/STVFixture.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/ZipReader.hpp"
#include "systems/saturn/tests/CoreOutput.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;

namespace {

std::string factoryError(const std::vector<uint8_t>& archive, const std::string& name, const CoreContext& context,
                         EmulatorError::Kind* kind = nullptr) {
    try {
        makeSTVCore(archive, name, context, testTable());
    } catch (const EmulatorError& e) {
        if (kind) *kind = e.kind();
        return e.description();
    }
    return "built";
}

// A folder for the game, parent and BIOS archives of one test, removed at the end.
struct GameFolder {
    std::filesystem::path path;
    std::optional<std::string> saved = GameLocation::path;
    GameFolder() {
        char pattern[] = "/tmp/vantile-stv-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~GameFolder() {
        GameLocation::path = saved;
        std::filesystem::remove_all(path);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void launch(const std::string& name) const { GameLocation::path = (path / name).string(); }
};

uint32_t stateHash(STVCore& core) { return Checksums::crc32(*core.saveState()); }

}  // namespace

TEST(STVCore, SyntheticSetRunsItsChecksOnTheStandInBIOS) {
    ASSERT_FALSE(gameROM().empty()) << "build vantile_stv_programs first";
    auto core = makeTestCore();
    runUntilDone(*core);
    const Saturn& m = core->machine();
    ASSERT_TRUE(done(m)) << std::hex << word32(m, reportAt);
    EXPECT_EQ(core->title(), "Vantile ST-V Test (J 261219 V1.000)");
    EXPECT_EQ(m.workHigh[reportAt + 4], 1) << "the SMPC's area code for J";

    // Cartridge reads by the program: the game's own header, the 8-bit lane ROM (cut to
    // its row), the 16-bit ROM with the 8-bit one over its first odd bytes, and 0xFFFF
    // past the short ROMs and at the top of the area.
    const auto& lane = laneROM();
    const auto& word = wordROM();
    const auto& over = overROM();
    const uint16_t expected[] = {0x5653,
                                 uint16_t(0xFF00 | lane[0]),
                                 uint16_t(0xFF00 | lane[1]),
                                 uint16_t(0xFF00 | lane[0xFFFFF]),
                                 uint16_t(word[1] << 8 | over[0]),
                                 uint16_t(word[0x801] << 8 | word[0x800]),
                                 uint16_t(word[0xFFF] << 8 | word[0xFFE]),
                                 0xFFFF,
                                 0xFFFF,
                                 0xFFFF};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(word16(m, reportAt + 8 + 2 * uint32_t(i)), expected[i]) << "cartridge read " << i;
    EXPECT_EQ(word32(m, reportAt + 0x34), uint32_t(word[1] << 8 | over[0]) << 16 | uint32_t(word[3] << 8 | over[1]));
    EXPECT_EQ(m.workHigh[reportAt + 0x38], lane[0]) << "byte read of the low lane";
    EXPECT_EQ(m.workHigh[reportAt + 0x39], word[1]) << "a write leaves the cartridge as it was";

    // The I/O board: port 3 from its latch when its direction bit is clear, a 16-bit read.
    EXPECT_EQ(m.workHigh[reportAt + 0x30], 0x5A);
    EXPECT_EQ(m.workHigh[reportAt + 0x31], 0xFF);
    EXPECT_EQ(word16(m, reportAt + 0x32), 0xFFFF);

    // The EEPROM bit-banged through the SMPC's port lines: READ of the default image,
    // EWEN + WRITE, READ running on into the next word, ERASE, WRAL, ERAL, EWDS.
    const auto& image = eepromImage();
    auto def = [&](int i) { return uint16_t(image[2 * i] << 8 | image[2 * i + 1]); };
    const uint16_t words[] = {def(0), def(1), 0x1234, def(6), 0xFFFF, 0xA55A, 0xA55A, 0xFFFF, 0xFFFF, 0xBEEF};
    for (size_t i = 0; i < std::size(words); ++i)
        EXPECT_EQ(word16(m, reportAt + 0x40 + 2 * uint32_t(i)), words[i]) << "EEPROM read " << i;
    core->runFrame();
    EXPECT_TRUE(core->machine().slaveRunning());
    EXPECT_GT(word32(m, reportAt + 0x3C), 0u) << "the slave counts once turned on";
    const auto battery = *core->batteryRAM();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(battery[2 * i] << 8 | battery[2 * i + 1], i == 9 ? 0xBEEF : 0xFFFF) << "word " << i;
}

TEST(STVCore, EveryInputBitReachesItsRegister) {
    auto core = makeTestCore();
    runUntilDone(*core);
    ASSERT_TRUE(done(core->machine()));
    struct Case {
        int port, bit, reg;  // reg: index in the program's list (0: 0x01, 1: 0x03, 2: 0x05)
        uint8_t value;
    };
    const Case cases[] = {
        {0, 0, 0, 0xDF}, {0, 1, 0, 0xEF}, {0, 2, 0, 0x7F}, {0, 3, 0, 0xBF}, {0, 4, 0, 0xFE}, {0, 5, 0, 0xFD},
        {0, 6, 0, 0xFB}, {0, 7, 0, 0xF7}, {0, 8, 0, 0xFF}, {0, 9, 0, 0xFF}, {0, 10, 2, 0xFE}, {0, 11, 2, 0xEF},
        {1, 0, 1, 0xDF}, {1, 1, 1, 0xEF}, {1, 2, 1, 0x7F}, {1, 3, 1, 0xBF}, {1, 4, 1, 0xFE}, {1, 5, 1, 0xFD},
        {1, 6, 1, 0xFB}, {1, 7, 1, 0xF7}, {1, 10, 2, 0xFD}, {1, 11, 2, 0xDF}, {2, 0, 2, 0xFB}, {2, 1, 2, 0xF7},
    };
    const uint8_t* io = &core->machine().workHigh[reportAt + 0x24];
    for (const Case& c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port) + " bit " + std::to_string(c.bit));
        core->setInput(c.port, 1u << c.bit);
        core->runFrame();
        for (int r = 0; r < 3; ++r) EXPECT_EQ(io[r], r == c.reg ? c.value : 0xFF) << "register index " << r;
        EXPECT_EQ(io[11], io[0]) << "register 0x81 is register 0x01";
        core->setInput(c.port, 0);
    }
    // Registers 0x07-0x0D read their switches (none), 0x11 the direction, 0x00, 0x0F and 0x13 0xFF.
    const uint8_t rest[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < std::size(rest); ++i) EXPECT_EQ(io[3 + i], rest[i]) << "register index " << 3 + i;
    // Ports outside 0-2 change nothing.
    core->setInput(3, 0xFFFFFFFF);
    core->setInput(-1, 0xFFFFFFFF);
    core->runFrame();
    EXPECT_EQ(io[0], 0xFF);
    EXPECT_EQ(io[2], 0xFF);
}

TEST(STVCore, FactorySentencesAndLookups) {
    const CoreContext ok = biosContext();
    const CoreContext none;
    const auto full = fullArchive();
    const std::vector<uint8_t> empty = zip({{"readme.txt", {1}}});
    const std::string noBIOS = "The ST-V needs its BIOS, stvbios.zip. Choose the folder it is in in Settings \u25B8 BIOS.";
    const std::string noMember =
        "stvbios.zip has none of the ST-V BIOS ROMs Vantile knows (epr-20091.ic8, epr-17952a.ic8, ...).";
    const auto swapped = [](std::vector<uint8_t> b) { return b; };
    const std::vector<uint8_t> biosImage = [&] {
        for (const auto& e : ZipReader::entries(biosArchive())) return ZipReader::extract(e, biosArchive());
        return std::vector<uint8_t>{};
    }();
    auto biosAs = [&](const std::string& member, std::vector<uint8_t> bytes) { return biosContext(zip({{member, swapped(std::move(bytes))}})); };
    std::vector<uint8_t> cut(biosImage.begin(), biosImage.begin() + 1000);
    std::vector<uint8_t> longer = biosImage;
    longer.resize(0xA0000, 0x77);

    struct Case {
        const char* what;
        std::vector<uint8_t> archive;
        std::string name;
        CoreContext context;
        EmulatorError::Kind kind;
        std::string sentence;  // "built" when the core is made
    };
    using K = EmulatorError::Kind;
    const Case cases[] = {
        {"the BIOS set chosen as a game", full, "STVBIOS.ZIP", ok, K::unsupportedROM,
         "STVBIOS.ZIP is the ST-V's BIOS, not a game: it goes in the BIOS folder."},
        {"an unknown set", full, "nosuchset.zip", ok, K::unsupportedROM, "nosuchset.zip is not an ST-V game Vantile knows."},
        {"a set without its ROM list", full, "bakubaku.zip", ok, K::unsupportedROM,
         "bakubaku.zip is an ST-V game whose ROM list Vantile doesn't have yet."},
        {"capitals", full, "STVTEST.zip", ok, K::corrupt, "built"},
        {"no extension", full, "stvtest", ok, K::corrupt, "built"},
        {"a missing ROM, the first in table order", zip({{"a", gameROM()}, {"b", wordROM()}}), "stvtest.zip", ok,
         K::unsupportedROM, "stvtest is missing a ROM (CRC " + [] {
             char t[9];
             std::snprintf(t, sizeof t, "%08X", Checksums::crc32(laneROM()));
             return std::string(t);
         }() + ")."},
        {"a real clone with nothing beside it", empty, "decathlto.zip", ok, K::unsupportedROM,
         "decathlto is missing a ROM (CRC C0446674)."},
        {"no BIOS archive", full, "stvtest.zip", none, K::missingBIOS, noBIOS},
        {"an unreadable BIOS archive", full, "stvtest.zip", biosContext({'P', 'K', 1, 2}), K::missingBIOS, noBIOS},
        {"a BIOS archive without a candidate", full, "stvtest.zip", biosAs("bios.bin", biosImage), K::missingBIOS, noMember},
        {"only a short candidate", full, "stvtest.zip", biosAs("epr-20091.ic8", cut), K::missingBIOS, noMember},
        {"a J set from the U list", full, "stvtest.zip", biosAs("EPR-17952A.IC8", biosImage), K::corrupt, "built"},
        {"a longer candidate is cut", full, "stvtest.zip", biosAs("epr-19730.ic8", longer), K::corrupt, "built"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmulatorError::Kind kind = K::corrupt;
        EXPECT_EQ(factoryError(c.archive, c.name, c.context, &kind), c.sentence);
        if (c.sentence != "built") {
            EXPECT_EQ(kind, c.kind);
        }
    }
    // A damaged game archive gives the zip reader's own error.
    std::vector<uint8_t> damaged = full;
    damaged.resize(damaged.size() - 10);
    EmulatorError::Kind kind = K::unsupportedROM;
    EXPECT_NE(factoryError(damaged, "stvtest.zip", ok, &kind), "built");
    EXPECT_EQ(kind, K::corrupt);

    // The shorter candidate is passed over for the next one in the list.
    auto twoBIOS = biosContext(zip({{"epr-20091.ic8", cut}, {"epr-19730.ic8", biosImage}}));
    EXPECT_EQ(factoryError(full, "stvtest.zip", twoBIOS), "built");
}

TEST(STVCore, BIOSAndParentBesideTheGame) {
    GameFolder folder;
    const std::vector<uint8_t> cloneOwn = zip({{"c1", gameROM()}, {"c2", laneROM()}, {"c4", overROM()}});
    folder.write("stvclone.zip", cloneOwn);
    folder.launch("stvclone.zip");
    const CoreContext none;
    // The clone lacks the shared ROM, and no BIOS anywhere.
    EXPECT_EQ(factoryError(cloneOwn, "stvclone.zip", biosContext()),
              "stvclone is missing a ROM (CRC " + [] {
                  char t[9];
                  std::snprintf(t, sizeof t, "%08X", Checksums::crc32(wordROM()));
                  return std::string(t);
              }() + ").");
    EXPECT_EQ(factoryError(cloneOwn, "stvclone.zip", none).rfind("The ST-V needs its BIOS", 0), 0u);
    // The BIOS set beside the game, in capitals; the parent beside it in other case.
    folder.write("STVBIOS.ZIP", biosArchive());
    folder.write("StvTest.Zip", fullArchive());
    auto core = makeSTVCore(cloneOwn, "stvclone.zip", none, testTable());
    runUntilDone(*core);
    ASSERT_TRUE(done(core->machine()));
    EXPECT_EQ(core->machine().workHigh[reportAt + 4], 2) << "the T area code";
    EXPECT_EQ(word16(core->machine(), reportAt + 8 + 8), uint16_t(wordROM()[1] << 8 | overROM()[0]));
    // A damaged parent archive ends the factory with the zip reader's error.
    folder.write("StvTest.Zip", {'P', 'K', 3, 4, 0, 0});
    EmulatorError::Kind kind = EmulatorError::Kind::unsupportedROM;
    factoryError(cloneOwn, "stvclone.zip", none, &kind);
    EXPECT_EQ(kind, EmulatorError::Kind::corrupt);
}

TEST(STVCore, AreaCodesFromTheTitlesLetters) {
    const struct {
        const char* title;
        const char* letters;
        int area;
        const char* first;
    } cases[] = {
        {"Cotton 2 (JUET 970902 V1.000)", "JUET", 1, "epr-20091.ic8"},
        {"DaeJeon! SanJeon SuJeon (AJTUE 990412 V1.000)", "AJTUE", 1, "epr-20091.ic8"},
        {"Die Hard Arcade (UET 960515 V1.000)", "UET", 4, "epr-17952a.ic8"},
        {"Critter Crusher (EA 951204 V1.000)", "EA", 12, "epr-17954a.ic8"},
        {"All Japan Pro-Wrestling Featuring Virtua (T 971123 V1.000)", "T", 2, "epr-19854.ic8"},
        {"Print Club 2 Puffy (J V1.100)", "J", 1, "epr-20091.ic8"},
        {"Print Club 2 Vol. 9 Autumn (J V1.100)", "J", 1, "epr-20091.ic8"},
        {"Fantasy Zone (medal game, REV.A) (J 990202 V1.000)", "J", 1, "epr-20091.ic8"},
        {"No letters (KA 990202 V1.000)", "KA", 1, "epr-20091.ic8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const STVRegion r = stvRegion(c.title);
        EXPECT_EQ(r.letters, c.letters);
        EXPECT_EQ(r.area, c.area);
        EXPECT_EQ(r.biosNames.front(), c.first);
    }
    EXPECT_EQ(stvRegion("x (E 990101 V1)").biosNames,
              (std::vector<std::string>{"epr-17954a.ic8", "epr-17952a.ic8", "epr-17741a.ic8"}));
    EXPECT_EQ(stvRegion("x (T 990101 V1)").biosNames.size(), 9u);
    // Every real set's area code as the core reports it: the date-less titles fall back to 1.
    EXPECT_EQ(stvRegion(stvSets().at("pclub2pf").title).area, 1);
    EXPECT_EQ(stvRegion(stvSets().at("sanjeon").title).area, 1);
    EXPECT_EQ(stvRegion(stvSets().at("tatacot").title).area, 1);
    EXPECT_EQ(stvRegion(stvSets().at("critcrsh").title).area, 12);
    EXPECT_EQ(stvRegion(stvSets().at("znpwfvt").title).area, 2);
}

TEST(STVCore, TurningMapsCornersAndSizes) {
    // A 352 x 240 picture with every pixel distinct.
    const int w = 352, h = 240;
    std::vector<uint32_t> from(size_t(w) * h), to(size_t(w) * h, 0);
    for (size_t i = 0; i < from.size(); ++i) from[i] = 0xFF000000u | uint32_t(i);
    auto at = [&](int x, int y) { return from[size_t(y) * w + size_t(x)]; };
    STVCore::turnPicture(from.data(), w, h, 270, to.data());
    EXPECT_EQ(to[0], at(w - 1, 0)) << "the source's top-right is the turned top-left";
    EXPECT_EQ(to[size_t(h) - 1], at(w - 1, h - 1));
    EXPECT_EQ(to[size_t(w - 1) * h], at(0, 0)) << "the source's top-left ends bottom-left";
    STVCore::turnPicture(from.data(), w, h, 90, to.data());
    EXPECT_EQ(to[0], at(0, h - 1)) << "clockwise: the bottom row becomes the left column";
    EXPECT_EQ(to[size_t(h) - 1], at(0, 0));
    std::vector<uint32_t> untouched(4, 7);
    STVCore::turnPicture(from.data(), w, 0, 270, untouched.data());
    EXPECT_EQ(untouched[0], 7u);

    // The cores: sizes and shape, and a known asymmetric picture loaded into the VDP2's
    // output through a state, turned both ways.
    uint32_t hashes[2];
    int k = 0;
    for (const char* name : {"stvturn.zip", "stvturn90.zip"}) {
        SCOPED_TRACE(name);
        auto core = makeTestCore(name);
        core->runFrame();
        const int vw = core->machine().vdp2->width(), vh = core->machine().vdp2->height();
        EXPECT_EQ(core->videoWidth(), vh);
        EXPECT_EQ(core->videoHeight(), vw);
        EXPECT_DOUBLE_EQ(core->pixelAspectRatio(), 0.75 / (double(vh) / vw));
        auto state = *core->saveState();
        const size_t picture = state.size() - size_t(VDP2::outputWidth) * VDP2::outputHeight * 4;
        for (int y = 0; y < vh; ++y)
            for (int x = 0; x < vw; ++x) {
                const uint32_t v = 0xFF000000u | uint32_t(x * 3 + y * 1000);
                std::memcpy(&state[picture + (size_t(y) * vw + size_t(x)) * 4], &v, 4);
            }
        ASSERT_TRUE(core->loadState(state));
        const uint32_t topRight = 0xFF000000u | uint32_t((vw - 1) * 3);
        const uint32_t bottomLeft = 0xFF000000u | uint32_t((vh - 1) * 1000);
        EXPECT_EQ(core->framebuffer()[0], k == 0 ? topRight : bottomLeft);
        hashes[k++] = pictureHash(*core);
    }
    EXPECT_NE(hashes[0], hashes[1]);
    // The upright core shows the VDP2's own buffer, 4:3.
    auto upright = makeTestCore();
    upright->runFrame();
    EXPECT_EQ(upright->framebuffer(), upright->machine().vdp2->output());
    EXPECT_DOUBLE_EQ(upright->pixelAspectRatio(),
                     (4.0 / 3.0) / (double(upright->videoWidth()) / upright->videoHeight()));
}

TEST(STVCore, SoundValuesBecomeSamples) {
    EXPECT_EQ(saturn::toSample(1.0f), 32767);
    EXPECT_EQ(saturn::toSample(-1.0f), -32767);
    EXPECT_EQ(saturn::toSample(-1.5f), -32768);
    EXPECT_EQ(saturn::toSample(0.5f), 16383);
    EXPECT_EQ(saturn::toSample(-0.00001f), 0);
}

TEST(STVCore, BatteryIsTheEEPROMAndSurvivesReset) {
    auto core = makeTestCore();
    EXPECT_EQ(*core->batteryRAM(), eepromImage()) << "the set's default image";
    std::vector<uint8_t> shortImage(127, 0x11);
    core->setBatteryRAM(shortImage);
    EXPECT_EQ(*core->batteryRAM(), eepromImage()) << "127 bytes are ignored";
    core->setBatteryRAM(std::nullopt);
    EXPECT_EQ(*core->batteryRAM(), eepromImage());
    std::vector<uint8_t> longImage(200);
    for (size_t i = 0; i < longImage.size(); ++i) longImage[i] = uint8_t(i);
    core->setBatteryRAM(longImage);
    EXPECT_EQ(*core->batteryRAM(), std::vector<uint8_t>(longImage.begin(), longImage.begin() + 128));
    // The game's own writes survive a reset, and so do the latches.
    runUntilDone(*core);
    ASSERT_TRUE(done(core->machine()));
    const auto written = *core->batteryRAM();
    core->board().latch[3] = 0x42;
    core->reset();
    EXPECT_EQ(*core->batteryRAM(), written);
    EXPECT_EQ(core->board().latch[3], 0x42);
    EXPECT_EQ(core->machine().smpc->registers().region, 1);
    EXPECT_FALSE(done(core->machine())) << "work RAM cleared by the power-on";
}

TEST(STVCore, StatesReplayAndRefuseOthers) {
    auto core = makeTestCore();
    runUntilDone(*core);
    core->setInput(0, 0x11);
    for (int i = 0; i < 5; ++i) core->runFrame();
    const auto a = *core->saveState();
    for (int i = 0; i < 300; ++i) core->runFrame();
    const uint32_t h = stateHash(*core);
    const uint32_t frame = pictureHash(*core);
    ASSERT_TRUE(core->loadState(a));
    for (int i = 0; i < 300; ++i) core->runFrame();
    EXPECT_EQ(stateHash(*core), h);
    EXPECT_EQ(pictureHash(*core), frame);

    // Another set's state, one cut short, a latch of six bytes: refused, the game unchanged.
    auto other = makeTestCore("stvturn.zip");
    other->runFrame();
    const auto foreign = *other->saveState();
    const auto before = *core->saveState();
    EXPECT_FALSE(core->loadState(foreign));
    EXPECT_EQ(*core->saveState(), before);
    std::vector<uint8_t> cut(a.begin(), a.begin() + long(a.size() / 2));
    EXPECT_FALSE(core->loadState(cut));
    EXPECT_EQ(*core->saveState(), before);
    std::vector<uint8_t> badLatch = a;
    // The latch's count sits just after the machine's record: find it from the end.
    const size_t picture = a.size() - size_t(VDP2::outputWidth) * VDP2::outputHeight * 4;
    StateWriter eeprom;
    core->board().eeprom.saveState(eeprom);
    const size_t count = picture - eeprom.data.size() - 1 - 7 - 4;
    ASSERT_EQ(badLatch[count], 7);
    badLatch[count] = 6;
    EXPECT_FALSE(core->loadState(badLatch));
    EXPECT_EQ(*core->saveState(), before);
    EXPECT_TRUE(core->stateEquals(before));
    badLatch = before;
    badLatch[count + 3] ^= 1;  // a latch: the comparison the fuzz program makes sees it
    EXPECT_FALSE(core->stateEquals(badLatch));
    EXPECT_FALSE(core->loadState({}));
    // Refused past the machine's record (the latch, the picture cut), from a state whose
    // memories and picture differ from the game's: none of them taken.
    // Each chip's memories (VDP1 VRAM and frame buffers, VDP2 VRAM and colour RAM, sound
    // RAM, a CD sector buffer) differ too, whatever the game drew: a chip taking its own
    // from the refused state would show.
    ASSERT_TRUE(core->loadState(a));
    Saturn& m = core->machine();
    for (auto* mem : {&m.vdp1->vram, &m.vdp1->frameBuffers[0], &m.vdp1->frameBuffers[1], &m.vdp2->vram,
                      &m.vdp2->cram, &m.sound->ram})
        (*mem)[mem->size() / 3 + 5] ^= 0x3C;
    const_cast<CDBlock::State&>(m.cd->state()).blocks[45].data[1000] ^= 0x3C;
    const auto poked = *core->saveState();
    ASSERT_TRUE(core->loadState(before));
    ASSERT_NE(a, before);
    for (const auto* from : {&a, &poked}) {
        std::vector<uint8_t> cutPicture(from->begin(), from->end() - 100);
        EXPECT_FALSE(core->loadState(cutPicture));
        EXPECT_EQ(*core->saveState(), before);
    }
    ASSERT_TRUE(core->loadState(poked));
    EXPECT_EQ(*core->saveState(), poked);
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(*core->saveState(), a);
}

// Only the members the set lists are unpacked: a damaged member the set doesn't name
// costs nothing and fails nothing; a damaged one it names gives the zip reader's error.
TEST(STVCore, OnlyTheSetsMembersAreUnpacked) {
    auto built = vantile::testing::buildZip({{"junk.bin", std::vector<uint8_t>(4096, 0x5A), false},
                                             {"a", gameROM()}, {"b", laneROM()}, {"c", wordROM()}, {"d", overROM()}});
    built.bytes[built.localHeaders[0] + 30 + 8 + 100] ^= 0xFF;  // junk's stored bytes no longer match its CRC
    EXPECT_THROW(ROMLoader::zipContents(built.bytes), std::exception) << "unpacking every member fails";
    EXPECT_EQ(factoryError(built.bytes, "stvtest.zip", biosContext()), "built");
    auto wanted = vantile::testing::buildZip({{"a", gameROM(), false}, {"b", laneROM()}, {"c", wordROM()}, {"d", overROM()}});
    wanted.bytes[wanted.localHeaders[0] + 30 + 1 + 40] ^= 0xFF;
    EmulatorError::Kind kind = EmulatorError::Kind::unsupportedROM;
    factoryError(wanted.bytes, "stvtest.zip", biosContext(), &kind);
    EXPECT_EQ(kind, EmulatorError::Kind::corrupt);
}

TEST(STVCore, SwitchesPickTheBIOSAndFillTheBackupMemory) {
    STVSwitches& sw = STVSwitches::get();
    const STVSwitches saved = sw;
    const std::vector<uint8_t> image = ZipReader::extract(ZipReader::entries(biosArchive())[0], biosArchive());
    // SAT_STVBIOS names a member outside the candidate lists; it is tried first.
    const auto context = biosContext(zip({{"my-bios.bin", image}}));
    EXPECT_NE(factoryError(fullArchive(), "stvtest.zip", context), "built");
    sw.bios = "my-bios.bin";
    sw.sram = 0x5A;
    auto core = makeSTVCore(fullArchive(), "stvtest.zip", context, testTable());
    sw = saved;
    EXPECT_EQ(core->machine().backupRAM.front(), 0x5A);
    EXPECT_EQ(core->machine().backupRAM.back(), 0x5A);
    runUntilDone(*core);
    EXPECT_TRUE(done(core->machine()));
}

// A picture the VDP2 and VDP1 draw, set up as a game would once the synthetic set has
// run its checks: NBG0 as a 512 x 256 bitmap of RGB dots (red rising to the right, blue
// downwards, a red block at the top-right corner and a green one at the bottom-left)
// and a VDP1 polygon, yellow, near the top-left, at 352 x 240. The turned cores show it
// with the source's top-right dot at their top-left (turn 270) or its bottom-left dot
// there (turn 90). Looked at: upright, the gradient with the polygon top-left; 270, turned
// counter-clockwise (red block top-left, polygon lower left, green block bottom-right);
// 90, turned clockwise (green block top-left, polygon upper right). With VANTILE_SATURN_PNG naming a folder, the pictures are written
// there as PNGs.
TEST(STVCore, TurnedSetsShowTheDrawnPicture) {
    struct Case {
        const char* name;
        int turn;
        uint32_t hash;
    } cases[] = {{"stvtest.zip", 0, 0x0A220A10}, {"stvturn.zip", 270, 0x3E829150}, {"stvturn90.zip", 90, 0xFCF5DD9C}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = makeTestCore(c.name);
        runUntilDone(*core);
        ASSERT_TRUE(done(core->machine()));
        Saturn& m = core->machine();
        VDP2& v = *m.vdp2;
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 512; ++x) {
                uint16_t dot = uint16_t(0x8000 | (x / 12) | (y / 8) << 10);
                if (x >= 320 && x < 352 && y < 32) dot = 0x801F;
                if (x < 32 && y >= 208 && y < 240) dot = 0x83E0;
                const uint32_t a = (x + y * 512) * 2;
                v.vram[a] = uint8_t(dot >> 8);
                v.vram[a + 1] = uint8_t(dot);
            }
        auto reg = [&](uint32_t r, uint16_t value) { v.writeRegister(r, value, 0xFFFF); };
        reg(0x010, 0x4FFF);  // NBG0's bitmap reads
        for (uint32_t r = 0x012; r <= 0x01E; r += 2) reg(r, 0xFFFF);
        reg(0x020, 0x0001);  // NBG0 on
        reg(0x028, 0x0032);  // bitmap 512 x 256, RGB dots
        reg(0x0F8, 0x0003);
        reg(0x0E0, 0x0020);  // sprites: RGB dots
        reg(0x0F0, 0x0505);
        // The VDP1's list: system clip, a yellow polygon, the end; drawn at each change.
        const uint16_t list[] = {0x0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 351, 239, 0, 0, 0, 0,
                                 0x0004, 0, 0, 0x83FF, 0, 0, 40, 20, 120, 30, 100, 90, 30, 60, 0, 0,
                                 0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < std::size(list); ++i) {
            m.vdp1->vram[2 * i] = uint8_t(list[i] >> 8);
            m.vdp1->vram[2 * i + 1] = uint8_t(list[i]);
        }
        m.vdp1->writeRegister(VDP1::PTMR, 2);
        reg(VDP2::TVMD, 0x8011);  // on, 352 x 240
        for (int f = 0; f < 3; ++f) core->runFrame();
        const int w = 352, h = 240;
        ASSERT_EQ(v.width(), w);
        ASSERT_EQ(v.height(), h);
        const uint32_t* src = v.output();
        const uint32_t* out = core->framebuffer();
        auto rgb = [](uint32_t p) { return p & 0xFFFFFF; };
        EXPECT_EQ(rgb(src[w - 1]), 0xF80000u);             // the red block, top-right
        EXPECT_EQ(rgb(src[size_t(h - 1) * w]), 0x00F800u);  // the green block, bottom-left
        EXPECT_EQ(rgb(src[size_t(40) * w + 60]), 0xF8F800u);  // the polygon
        if (c.turn == 0) {
            EXPECT_EQ(out, src);
        } else {
            EXPECT_EQ(core->videoWidth(), h);
            EXPECT_EQ(core->videoHeight(), w);
            EXPECT_EQ(rgb(out[0]), c.turn == 270 ? 0xF80000u : 0x00F800u);
        }
        savePNG(*core, "stv-turn" + std::to_string(c.turn) + ".png");
        const uint32_t hash = pictureHash(*core);
        EXPECT_EQ(hash, c.hash) << std::hex << hash;
    }
}
