#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/amstradcpc/CPCCore.hpp"
#include "systems/amstradcpc/GX4000Core.hpp"
#include "systems/amstradcpc/programs/DataDisc.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

namespace {

using namespace vantile;
using namespace vantile::cpc;

// A standard .dsk of `cylinders` tracks a side, nine 512-byte sectors C1-C9 each,
// every data byte `fill`.
std::vector<uint8_t> disc(int sides = 1, uint8_t fill = 0xE5, int cylinders = 2) {
    std::vector<uint8_t> out(256, 0);
    std::memcpy(out.data(), "MV - CPC 3-inch Discs\r\nDisk-Info\r\n", 34);
    out[0x30] = static_cast<uint8_t>(cylinders);
    out[0x31] = static_cast<uint8_t>(sides);
    out[0x33] = 0x13;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < sides; ++h) {
            std::vector<uint8_t> b(256 + 9 * 512, fill);
            std::fill(b.begin(), b.begin() + 256, 0);
            std::memcpy(b.data(), "Track-Info\r\n", 12);
            b[0x10] = static_cast<uint8_t>(c);
            b[0x11] = static_cast<uint8_t>(h);
            b[0x14] = 2;
            b[0x15] = 9;
            b[0x16] = 0x4E;
            b[0x17] = 0xE5;
            for (int i = 0; i < 9; ++i) {
                b[0x18 + 8 * i] = static_cast<uint8_t>(c);
                b[0x18 + 8 * i + 1] = static_cast<uint8_t>(h);
                b[0x18 + 8 * i + 2] = static_cast<uint8_t>(0xC1 + i);
                b[0x18 + 8 * i + 3] = 2;
            }
            out.insert(out.end(), b.begin(), b.end());
        }
    return out;
}

std::unique_ptr<CPCCore> core(const std::vector<uint8_t>& file = disc(), const std::string& name = "Game.dsk",
                              const std::vector<DiskFile>& others = {}) {
    return std::make_unique<CPCCore>(file, name, others, programs::cpc6128Standin(), programs::amsdosStandin());
}

uint32_t machineHash(CPCCore& c) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.framebuffer());
    return Checksums::crc32(std::span<const uint8_t>(p, 768 * 272 * 4)) ^
           Checksums::crc32(std::span<const uint8_t>(c.machine().ram.data(), c.machine().ram.size()));
}

TEST(CPCCore, DiscsCompanionsAndSides) {
    const std::vector<DiskFile> others = {{"Game (Disc 10).dsk", disc(2, 0x10)},
                                          {"readme.txt", std::vector<uint8_t>(300, 'x')},
                                          {"Game (Disc 2).dsk", disc(1, 0x02)},
                                          {"broken.dsk", std::vector<uint8_t>(256, 0)}};
    auto c = core(disc(), "Game (Disc 1).dsk", others);
    std::vector<std::string> names;
    for (const auto& f : c->files()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Game (Disc 1).dsk", "Game (Disc 2).dsk", "Game (Disc 10).dsk"}));
    ASSERT_EQ(c->diskCount(), 4);
    EXPECT_EQ(c->sides()[2].file, 2);
    EXPECT_EQ(c->sides()[3].side, 1);
    EXPECT_EQ(c->currentDisk(), 0);

    // A companion opened as the game: its first side is current.
    auto second = core(disc(2, 0x10), "Game (Disc 10).dsk", {{"Game (Disc 1).dsk", disc()}});
    EXPECT_EQ(second->currentDisk(), 1);
    EXPECT_EQ(second->machine().fdc.drives[0].disc, &second->files()[1].image);

    for (int bad : {0, -1, 4}) {
        c->selectDisk(bad);
        EXPECT_EQ(c->currentDisk(), 0) << bad;
    }
    c->selectDisk(3);
    EXPECT_EQ(c->currentDisk(), 3);
    EXPECT_EQ(c->machine().fdc.drives[0].disc, &c->files()[2].image);
    EXPECT_EQ(c->machine().fdc.drives[0].side, 1);

    EXPECT_EQ(c->achievementByte(0x1FFFF), c->machine().ram[0x1FFFF]);
    EXPECT_FALSE(c->achievementByte(0x20000));
}

TEST(CPCCore, RefusesOtherFilesAndMissingFirmware) {
    try {
        core(std::vector<uint8_t>(1000, 0), "notes.txt");
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_STREQ(e.what(), "notes.txt is not an Amstrad CPC disc image (.dsk).");
    }
    CoreContext none;
    // A disc that does not parse (claims past the byte budget) says so before any
    // firmware is asked for.
    std::vector<uint8_t> huge(256 + 86 * 256, 0);
    std::memcpy(huge.data(), "EXTENDED", 8);
    huge[0x30] = 86;
    huge[0x31] = 1;
    for (size_t i = 0; i < 86; ++i) {
        huge[0x34 + i] = 1;
        uint8_t* b = &huge[256 + 256 * i];
        std::memcpy(b, "Track-Info", 10);
        b[0x15] = 29;
        for (int k = 0; k < 29; ++k) b[0x18 + 8 * k + 3] = 7, b[0x18 + 8 * k + 6] = b[0x18 + 8 * k + 7] = 0xFF;
    }
    try {
        makeCPCCore(huge, "Huge.dsk", none);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_STREQ(e.what(), DiskImage::notADiskText);
    }

    const std::vector<uint8_t> shortROM(16384, 0);
    CoreContext shortOS;
    shortOS.loadBIOS = [&](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        return names[0] == "cpc6128.rom" ? shortROM : programs::amsdosStandin();
    };
    for (const CoreContext* context : {&none, &shortOS}) {
        try {
            makeCPCCore(disc(), "Game.dsk", *context);
            FAIL();
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
            EXPECT_STREQ(e.what(), CPCCore::missingROMsText);
            EXPECT_NE(std::string(e.what()).find("cpc6128.rom"), std::string::npos);
        }
    }
    CoreContext both;
    both.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        return names[0] == "cpc6128.rom" ? programs::cpc6128Standin() : programs::amsdosStandin();
    };
    EXPECT_NO_THROW(makeCPCCore(disc(), "Game.dsk", both));
}

// A program that fills 0xA000-0xA0FF with `mark` and idles, padded to `size` bytes
// of a pattern so that a wrongly loaded byte shows. It runs wherever it is loaded.
std::vector<uint8_t> markerProgram(uint8_t mark, size_t size = 13) {
    std::vector<uint8_t> code = {0xF3, 0x21, 0x00, 0xA0, 0x06, 0x00, 0x36, mark, 0x23, 0x10, 0xFB, 0x18, 0xFE};
    for (size_t i = code.size(); i < size; ++i) code.push_back(static_cast<uint8_t>(i * 7 + (i >> 8)));
    return code;
}

programs::AmsdosFile program(const std::string& name, const std::string& ext, uint8_t mark, size_t size = 13) {
    return {name, ext, programs::amsdosProgram(name, ext, 0x4000, 0x4000, markerProgram(mark, size))};
}

// The stand-in firmware's screen after power-on: screen memory 0xC000-0xFFFF all zero
// (the clear copies from RAM, not from the BASIC ROM paged over it) and the picture one
// colour, pen 0 and the border alike.
TEST(CPCCore, StandInFirmwareClearsTheScreen) {
    auto c = core();
    for (int i = 0; i < 20; ++i) c->runFrame();
    const auto& ram = c->machine().ram;
    int nonZero = 0;
    for (size_t a = 0xC000; a < 0x10000; ++a) nonZero += ram[a] != 0;
    EXPECT_EQ(nonZero, 0);
    const uint32_t* p = c->framebuffer();
    const size_t pixels = size_t(c->videoWidth()) * size_t(c->videoHeight());
    EXPECT_EQ(std::count(p, p + pixels, p[0]), static_cast<std::ptrdiff_t>(pixels));
}

// The stand-in firmware at work: power-on, the command typed at frame 60, BASIC hands
// RUN"name to the disc ROM, which reads the directory, the header and the file through
// the controller and starts it; |CPM boots sector 0x41 of a system disc. A command that
// cannot start anything goes back to BASIC's ready point.
TEST(CPCCore, StandInFirmwareStartsProgramsFromTheDisc) {
    auto basicFile = program("LISTING", "BAS", 0x99);
    basicFile.bytes[18] = 0;  // a BASIC program: the stand-in cannot run it
    unsigned sum = 0;
    for (size_t i = 0; i < 67; ++i) sum += basicFile.bytes[i];
    basicFile.bytes[67] = static_cast<uint8_t>(sum), basicFile.bytes[68] = static_cast<uint8_t>(sum >> 8);
    auto broken = program("BROKEN", "BIN", 0x98);
    broken.bytes[67] ^= 1;  // header checksum off
    const auto data = programs::amsdosDisc({program("GAME", "BIN", 0x5A, 3000), program("OTHER", "BIN", 0x11),
                                            program("BIG", "BIN", 0x22, 20000), basicFile, broken});
    const auto system = programs::amsdosDisc({program("LOADER", "BIN", 0x33)}, 0x41, markerProgram(0x44));
    struct Case {
        const char* what;
        const std::vector<uint8_t>& disc;
        std::string command;
        int mark;  // -1: back to ready
        size_t size;
    } cases[] = {
        {"name without extension", data, "run\"game\n", 0x5A, 3000},
        {"name with extension", data, "run\"other.bin\n", 0x11, 13},
        {"file over two extents", data, "run\"big\n", 0x22, 20000},
        {"program on a system disc", system, "run\"loader\n", 0x33, 13},
        {"|cpm on a system disc", system, "|cpm\n", 0x44, 0},
        {"unknown name", data, "run\"nosuch\n", -1, 0},
        {"BASIC program", data, "run\"listing\n", -1, 0},
        {"damaged header", data, "run\"broken\n", -1, 0},
        {"|cpm on a data disc", data, "|cpm\n", -1, 0},
        {"no command", data, "cat\n", -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = core(k.disc);
        c->setAutoRuns({k.command});
        for (int i = 0; i < 60; ++i) c->runFrame();
        ASSERT_TRUE(c->trialRunning());
        const int64_t readies = c->machine().basicReadies;
        auto& ram = c->machine().ram;
        for (int i = 0; i < 400 && ram[0xA000] == 0 && c->machine().basicReadies == readies; ++i) c->runFrame();
        if (k.mark < 0) {
            EXPECT_GT(c->machine().basicReadies, readies);
            EXPECT_EQ(ram[0xA000], 0);
            continue;
        }
        EXPECT_EQ(c->machine().basicReadies, readies);
        EXPECT_EQ(ram[0xA000], k.mark);
        EXPECT_EQ(ram[0xA0FF], k.mark);
        const auto code = markerProgram(static_cast<uint8_t>(k.mark), k.size);
        EXPECT_TRUE(std::equal(code.begin(), code.end(), ram.begin() + (k.size ? 0x4000 : 0x0100)));
        EXPECT_GT(c->machine().fdc.sectorsRead, 0);
    }
}

// The first command names no file on the disc; the second starts GAME.BIN.
TEST(CPCCore, FailedCommandRestoresTheFrame60StateAndTriesTheNext) {
    auto c = core(programs::amsdosDisc({program("GAME", "BIN", 0xAA)}));
    c->setAutoRuns({"run\"a\n", "run\"game\n"});
    for (int i = 0; i < 59; ++i) c->runFrame();
    EXPECT_FALSE(c->trialRunning());
    const int64_t readies = c->machine().basicReadies;
    int frames = 0;
    while (c->autoRunIndex() == 0 && frames < 300) {
        c->runFrame();
        ++frames;
    }
    ASSERT_EQ(c->autoRunIndex(), 1);
    EXPECT_GT(c->machine().basicReadies, readies);
    EXPECT_TRUE(c->trialRunning());
    // Back at the moment before typing; the failed command's disc reads keep fast
    // loading on, so the rest of this host frame may have run a few more.
    EXPECT_GE(c->framesSincePower(), 60);
    EXPECT_LE(c->framesSincePower(), 60 + 8);
    EXPECT_EQ(c->machine().ram[0xA000], 0);
    for (int i = 0; i < 300; ++i) c->runFrame();
    EXPECT_EQ(c->machine().ram[0xA000], 0xAA);
    EXPECT_EQ(c->machine().ram[0xA0FF], 0xAA);
    EXPECT_TRUE(c->trialRunning());
    for (int i = 0; i < 2700 && c->trialRunning(); ++i) c->runFrame();
    EXPECT_FALSE(c->trialRunning());  // 3,000 frames from the second command's start

    // A reset drops the trial and types the first command again 60 frames later (the
    // disc reads before the reset do not make those frames fast).
    c->reset();
    EXPECT_EQ(c->autoRunIndex(), 0);
    for (int i = 0; i < 60; ++i) c->runFrame();
    EXPECT_TRUE(c->trialRunning());
    EXPECT_EQ(c->autoRunIndex(), 0);
}

TEST(CPCCore, FastLoadingOnlyWhileTheControllerIsBusy) {
    auto c = core();
    c->setAutoRuns({});
    c->runFrame();
    EXPECT_EQ(c->framesSincePower(), 1);
    c->machine().writePort(0xFB7F, 0x08);  // sense interrupt status: a controller access
    c->runFrame();
    EXPECT_GT(c->framesSincePower(), 2);
    EXPECT_LE(c->framesSincePower(), 2 + 8);
    // About 25 frames of quiet (2,000,000 T-states) end it.
    for (int i = 0; i < 30; ++i) c->runFrame();
    const int64_t before = c->framesSincePower();
    EXPECT_LE(before, 2 + 8 + 30 + 8 * 3);
    for (int i = 0; i < 10; ++i) c->runFrame();
    EXPECT_EQ(c->framesSincePower(), before + 10);
}

TEST(CPCCore, StatesWithAWrittenDiscReplayAndRefuseOthers) {
    auto c = core();
    c->setAutoRuns({});
    for (int i = 0; i < 20; ++i) c->runFrame();
    // The game writes its disc: sector C3 of track 0.
    ASSERT_TRUE(c->machine().fdc.drives[0].disc->writeSector(0, 0, 2, std::vector<uint8_t>(512, 0x5A), false));
    auto a = c->saveState();
    ASSERT_TRUE(a);
    auto hashRun = [&] {
        for (int i = 0; i < 300; ++i) c->runFrame();
        return machineHash(*c);
    };
    const uint32_t h = hashRun();
    // Another write after the state: loading brings the state's disc back.
    ASSERT_TRUE(c->machine().fdc.drives[0].disc->writeSector(0, 0, 2, std::vector<uint8_t>(512, 0x11), false));
    ASSERT_TRUE(c->loadState(*a));
    EXPECT_EQ(c->files()[0].image.track(0, 0)->sectors[2].data[0], 0x5A);
    EXPECT_EQ(hashRun(), h);

    // A state of another disc, a truncated one and a damaged one change nothing.
    auto other = core(disc(1, 0x33));
    auto foreign = other->saveState();
    const auto before = c->saveState();
    EXPECT_FALSE(c->loadState(*foreign));
    auto truncated = *a;
    truncated.resize(truncated.size() - 5);
    EXPECT_FALSE(c->loadState(truncated));
    auto negative = *a;
    negative[negative.size() - 2] = 0xFF;  // frames since power below zero
    EXPECT_FALSE(c->loadState(negative));
    EXPECT_EQ(c->saveState(), before);
}

TEST(CPCCore, StateWhoseSectorUnderWayIsNotOnItsDiscIsRefused) {
    auto c = core();
    c->setAutoRuns({});
    c->runFrame();
    auto& m = c->machine();
    m.writePort(0xFA7E, 1);  // motor on
    for (uint8_t b : {0x46, 0, 0, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF}) m.writePort(0xFB7F, b);
    ASSERT_EQ(m.fdc.phase, chips::UPD765::Phase::execution);
    ASSERT_EQ(m.fdc.sectorIndex, 8);
    const auto reading = *c->saveState();
    // The same moment with track 0 formatted to one sector.
    ASSERT_TRUE(m.fdc.drives[0].disc->formatTrack(0, 0, {{0, 0, 0xC1, 2}}, 0xE5, 0x52));
    const auto formatted = *c->saveState();
    // Loads as it is; the reading controller on the one-sector track is refused.
    auto fresh = core();
    ASSERT_TRUE(fresh->loadState(reading));
    auto fresh2 = core();
    const auto before = fresh2->saveState();
    EXPECT_FALSE(fresh2->loadState(formatted));
    EXPECT_EQ(fresh2->saveState(), before);
    EXPECT_EQ(fresh2->files()[0].image.track(0, 0)->sectors.size(), 9u);
}

}  // namespace

namespace {

// The bundled demo disc on the stand-in firmware, started by the command the disc's
// catalogue gives. Pinned after looking at the pictures: sixteen colour bars, the
// floor and the white block in the middle; with up, right and fire held from frame
// 150, the block yellow in the top right corner.
TEST(CPCCore, DemoDiscStartsByItsOwnCommand) {
    using namespace vantile;
    struct Case {
        uint32_t pad;
        int frames;
        uint32_t hash;
    } cases[] = {{0, 200, 1455845086u}, {0x19, 250, 4156128715u}};
    for (const auto& k : cases) {
        cpc::CPCCore core(cpc::programs::demoDisc(), "vantile-demo-cpc.dsk", {}, cpc::programs::cpc6128Standin(),
                          cpc::programs::amsdosStandin());
        EXPECT_EQ(core.autoRuns(), std::vector<std::string>{"run\"vantile.bin\n"});
        for (int i = 0; i < k.frames; ++i) {
            core.setInput(0, i >= 150 ? k.pad : 0);
            core.runFrame();
        }
        EXPECT_TRUE(core.trialRunning());  // BASIC never came back
        const uint32_t h = Checksums::crc32(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()), 768 * 272 * 4));
        EXPECT_EQ(h, k.hash) << k.pad;
    }
}

}  // namespace

namespace {

// The video is caught up lazily: an instruction ending where the video can change
// nothing the processor sees skips the catch-up. The machine must end its frames (every
// tenth compared) exactly as when the video is caught up after every instruction: a busy program with interrupts that
// moves HSYNC and the line length, the CPC demo disc through its loading, and the
// GX4000 demo with the pad moving its sprite.
TEST(CPCMachine, LazyVideoEndsEveryFrameAsCatchingUpAlways) {
    using namespace vantile;
    auto state = [](cpc::CPCMachine& m) {
        StateWriter w;
        m.save(w);
        return w.data;
    };
    {
        auto make = [] {
            return std::make_unique<cpc::CPCMachine>(cpc::CPCModel::cpc6128, cpc::programs::busyVideo(),
                                                     std::vector<uint8_t>(16384, 0), std::vector<uint8_t>(16384, 0),
                                                     std::vector<std::vector<uint8_t>>{});
        };
        auto lazy = make(), always = make();
        always->alwaysCatchUp = true;
        for (int f = 0; f < 150; ++f) {
            lazy->runFrame();
            always->runFrame();
            if (f % 10 == 9) ASSERT_EQ(state(*lazy), state(*always)) << "frame " << f;
        }
        EXPECT_GT(lazy->ram[0x8000], 0);  // the interrupt ran
    }
    {
        auto make = [] {
            return std::make_unique<cpc::CPCCore>(cpc::programs::demoDisc(), "vantile-demo-cpc.dsk",
                                                  std::vector<DiskFile>{}, cpc::programs::cpc6128Standin(),
                                                  cpc::programs::amsdosStandin());
        };
        auto lazy = make(), always = make();
        always->machine().alwaysCatchUp = true;
        for (auto* c : {lazy.get(), always.get()}) c->setFastLoading(false);  // host time must not count
        for (int f = 0; f < 240; ++f) {
            for (auto* c : {lazy.get(), always.get()}) {
                c->setInput(0, f >= 220 ? 0x16 : 0);
                c->runFrame();
            }
            if (f % 10 == 9) ASSERT_EQ(state(lazy->machine()), state(always->machine())) << "frame " << f;
        }
        EXPECT_EQ(lazy->machine().ram[0x4000], 0xF3);  // the demo is in and running (DI first)
        EXPECT_TRUE(lazy->trialRunning());
    }
    {
        cpc::GX4000Core lazy(cpc::programs::demoCartridge(), "vantile-demo.cpr");
        cpc::GX4000Core always(cpc::programs::demoCartridge(), "vantile-demo.cpr");
        always.machine().alwaysCatchUp = true;
        for (int f = 0; f < 120; ++f) {
            for (auto* c : {&lazy, &always}) {
                c->setInput(0, f >= 40 ? 0x19 : 0);
                c->runFrame();
            }
            if (f % 10 == 9) ASSERT_EQ(state(lazy.machine()), state(always.machine())) << "frame " << f;
        }
    }
}

}  // namespace

namespace {

double goertzel(const std::vector<int16_t>& s, double freq, double rate) {
    const double w = 2 * std::numbers::pi * freq / rate, k = 2 * std::cos(w);
    double a = 0, b = 0;
    for (int16_t v : s) {
        const double n = v + k * a - b;
        b = a;
        a = n;
    }
    return a * a + b * b - k * a * b;
}

// The demo disc's tune: a note every twelve frames on the AY's channel A, its step at
// 0x7003 and the frames left of it at 0x7004 (cpcdemo.asm).
TEST(CPCCore, DemoDiscTunePlaysOnTheAY) {
    using namespace vantile;
    cpc::CPCCore core(cpc::programs::demoDisc(), "vantile-demo-cpc.dsk", {}, cpc::programs::cpc6128Standin(),
                      cpc::programs::amsdosStandin());
    std::vector<int16_t> buffer(2 * 4096);
    auto drain = [&](std::vector<int16_t>* into) {
        for (int n; (n = core.readAudio(buffer.data(), 4096)) > 0;)
            if (into)
                for (int k = 0; k < n; ++k) into->push_back(buffer[static_cast<size_t>(2 * k)]);
    };
    for (int i = 0; i < 250; ++i) {  // loaded and the disc quiet again
        core.runFrame();
        drain(nullptr);
    }
    const auto& ram = core.machine().ram;
    for (int i = 0; i < 13 && ram[0x7004] != 12; ++i) {  // a note has just begun
        core.runFrame();
        drain(nullptr);
    }
    ASSERT_EQ(ram[0x7004], 12);
    constexpr int periods[8] = {239, 190, 159, 119, 159, 190, 213, 179};
    const double note = 1000000.0 / (16 * periods[ram[0x7003] & 7]);
    std::vector<int16_t> all;
    for (int i = 0; i < 10; ++i) {
        core.runFrame();
        drain(&all);
    }
    ASSERT_GT(all.size(), 9000u);
    EXPECT_GT(goertzel(all, note, 48000), 20 * goertzel(all, note * 1.5, 48000));
    EXPECT_GT(goertzel(all, note, 48000), 20 * goertzel(all, note / 1.5, 48000));
}

}  // namespace
