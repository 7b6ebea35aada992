// The core: card preparation and board choice, factory dispatch and its sentences,
// battery memory, save states (round trip, refusals, determinism) and the frame bound.

#include "systems/pcengine/tests/PCETestSupport.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/testing/StateEqualsChecks.hpp"

#include <algorithm>
#include <functional>

namespace {

using namespace vantile;
using namespace vantile::pce;
using namespace vantile::pce::testing;

std::vector<uint8_t> demoImage() { return readFile(VANTILE_PCE_DEMO); }

// A card of `size` bytes whose first bank is the demo (so it boots).
std::vector<uint8_t> cardOfSize(size_t size) {
    auto image = demoImage();
    image.resize(size, 0xEA);
    if (size >= 0x2000) std::copy_n(demoImage().begin(), 0x2000, image.begin());
    return image;
}

std::string errorOf(const std::function<void()>& make) {
    try {
        make();
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

TEST(PCECore, CardSizesHeadersAndBoards) {
    struct Case {
        size_t size;
        const char* name;
        const char* error;
        Board board;
    };
    const Case cases[] = {
        {8191, "tiny.pce", "tiny.pce is too small to be a PC Engine game.", Board::linear},
        {8192 + 512, "header.pce", "", Board::linear},
        {0x400000 + 512, "max.pce", "", Board::linear},
        {0x400000 + 8192, "huge.pce", "huge.pce is too large to be a HuCard.", Board::linear},
        {0x60000 + 512, "split.pce", "", Board::split384},
        {0x280000, "street.pce", "", Board::banked},
        {0x80000, "Populous (J).pce", "", Board::withRAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = cardOfSize(c.size);
        if (c.size % 8192 == 512) {
            image.insert(image.begin(), 512, 0x00);  // header in front of a bootable image
            image.resize(c.size);
        }
        std::unique_ptr<PCECore> core;
        std::string error = errorOf([&] { core = std::make_unique<PCECore>(image, c.name, false); });
        EXPECT_EQ(error, c.error);
        if (!core) continue;
        EXPECT_EQ(core->machine().board, c.board);
        EXPECT_EQ(core->machine().romSize % 8192, 0);
        core->runFrame();
    }
}

TEST(PCECore, BitReversedImageRunsAsItsCorrectedForm) {
    auto image = demoImage();
    auto reversed = image;
    for (auto& b : reversed) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r |= uint8_t(((b >> i) & 1) << (7 - i));
        b = r;
    }
    PCECore plain(image, "demo.pce", false), flipped(reversed, "demo.pce", false);
    EXPECT_EQ(plain.crc(), flipped.crc());
    for (int i = 0; i < 30; ++i) {
        plain.runFrame();
        flipped.runFrame();
    }
    EXPECT_EQ(pictureHash(plain), pictureHash(flipped));
}

TEST(PCECore, FactoryDispatchBySystemAndExtension) {
    struct Case {
        BuiltInSystem system;
        const char* name;
        BuiltInSystem expected;
        const char* error;
    };
    const Case cases[] = {
        {BuiltInSystem::pcenginecd, "game.pce", BuiltInSystem::pcengine, ""},
        {BuiltInSystem::pcengine, "game.sgx", BuiltInSystem::supergrafx, ""},
        {BuiltInSystem::supergrafx, "game.pce", BuiltInSystem::supergrafx, ""},
        {BuiltInSystem::pcengine, "game.cue", BuiltInSystem::pcenginecd, "game.cue: the disc image's file wasn't given."},
        {BuiltInSystem::supergrafx, "game.chd", BuiltInSystem::pcenginecd, "game.chd: the disc image's file wasn't given."},
        {BuiltInSystem::pcenginecd, "game.iso", BuiltInSystem::pcenginecd, "game.iso: the disc image's file wasn't given."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameLocation::path.reset();
        CoreContext context;
        context.system = c.system;
        std::unique_ptr<EmulatorCore> core;
        EXPECT_EQ(errorOf([&] { core = makePCECore(demoImage(), c.name, context); }), c.error);
        if (core) {
            EXPECT_EQ(core->system(), c.expected);
        }
    }
}

TEST(PCECore, BatteryMemory) {
    PCECore core(demoImage(), "demo.pce", false);
    EXPECT_FALSE(core.batteryRAM().has_value());
    core.setBatteryRAM(std::vector<uint8_t>(2047, 1));
    EXPECT_FALSE(core.batteryRAM().has_value());
    std::vector<uint8_t> save(2048, 0);
    std::copy(PCEMachine::backupHeader.begin(), PCEMachine::backupHeader.end(), save.begin());
    save[100] = 0x5A;
    core.setBatteryRAM(save);
    ASSERT_TRUE(core.batteryRAM().has_value());
    EXPECT_EQ(*core.batteryRAM(), save);
    core.reset();
    EXPECT_EQ(*core.batteryRAM(), save);  // a reset keeps battery memory

    PCECore populous(cardOfSize(0x80000), "populous.pce", false);
    ASSERT_TRUE(populous.batteryRAM().has_value());
    EXPECT_EQ(populous.batteryRAM()->size(), 32768u);
}

TEST(PCECore, AchievementMemoryIsTheWorkRAM) {
    PCECore core(demoImage(), "demo.pce", false);
    core.runFrame();
    core.machine().ram[0x1FFF] = 0x77;
    EXPECT_EQ(core.achievementConsoleID(), 8);
    EXPECT_EQ(core.achievementByte(0x1FFF), std::optional<uint8_t>(0x77));
    EXPECT_FALSE(core.achievementByte(0x2000).has_value());
}

// A card loaded into a used core leaves it as a new core for that card: the same state,
// then the same pictures, sound, battery memory and states frame after frame (boards,
// the 2.5 MiB board's pads and the SuperGrafx's second unit change between cards).
TEST(PCECore, ACardLoadedIntoAUsedCoreMatchesANewCore) {
    auto bigBoard = readFile(programPath("bigboard.pce"));
    bigBoard.resize(0x280000, 0xEA);
    struct Case {
        std::vector<uint8_t> first, second;
        const char* secondName;
        bool superGrafx;
    };
    const Case cases[] = {
        {readFile(programPath("sprites.pce")), readFile(programPath("psg_dda.pce")), "psg_dda.pce", false},
        {bigBoard, cardOfSize(0x80000), "Populous.pce", false},
        {cardOfSize(0x80000), bigBoard, "big.pce", false},
        {demoImage(), readFile(programPath("timer_irq.pce")), "timer_irq.pce", false},
        {readFile(programPath("priority_sgx.sgx")), readFile(programPath("raster.pce")), "raster.sgx", true},
    };
    // Before the card change the used core ran frames; or, after a change to its first
    // card, a few lines (its picture and screen then cleared only where drawn), frames
    // and a few lines, or a few lines after a state.
    for (int before = 0; before < 4; ++before) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.secondName);
            SCOPED_TRACE(before);
            PCECore used(c.first, "first.pce", c.superGrafx);
            for (int i = 0; i < 20; ++i) {
                used.setInput(0, i % 3 ? 0x10u : 0x20u);
                used.runFrame();
            }
            if (before > 0) {
                const auto state = *used.saveState();
                used.loadCard(c.first, "first.pce");
                if (before == 2) used.runFrame(), used.runFrame();
                if (before == 3) ASSERT_TRUE(used.loadState(state));
                used.runFor(7 * PCEVideo::lineClocks);
            }
            used.setBatteryRAM(std::vector<uint8_t>(used.batteryRAM() ? used.batteryRAM()->size() : 2048, 0x33));
            used.loadCard(c.second, c.secondName);
            PCECore fresh(c.second, c.secondName, c.superGrafx);
            EXPECT_EQ(used.title(), fresh.title());
            EXPECT_EQ(used.crc(), fresh.crc());
            EXPECT_EQ(used.machine().board, fresh.machine().board);
            EXPECT_EQ(pictureHash(used), pictureHash(fresh));
            ASSERT_EQ(*used.saveState(), *fresh.saveState());
            for (int i = 0; i < 30; ++i) {
                for (auto* core : {&used, &fresh}) {
                    core->setInput(0, i % 4 ? 0x01u : 0x80u);
                    core->runFrame();
                }
                ASSERT_EQ(pictureHash(used), pictureHash(fresh)) << "frame " << i;
                ASSERT_EQ(drainAudio(used), drainAudio(fresh)) << "frame " << i;
            }
            EXPECT_EQ(used.batteryRAM(), fresh.batteryRAM());
            EXPECT_EQ(*used.saveState(), *fresh.saveState());
        }
    }
}

// A card refused by a used core changes nothing in it.
TEST(PCECore, ARefusedCardLeavesTheCoreAsItWas) {
    PCECore core(demoImage(), "demo.pce", false);
    for (int i = 0; i < 5; ++i) core.runFrame();
    const auto before = *core.saveState();
    EXPECT_EQ(errorOf([&] { core.loadCard(std::vector<uint8_t>(100, 0), "tiny.pce"); }),
              "tiny.pce is too small to be a PC Engine game.");
    EXPECT_EQ(*core.saveState(), before);
    EXPECT_EQ(core.title(), "demo");
}

TEST(PCECore, StateRoundTripAndDeterminism) {
    PCECore core(demoImage(), "demo.pce", false);
    for (int i = 0; i < 50; ++i) {
        core.setInput(0, i % 2 ? 8u : 2u);
        core.runFrame();
    }
    auto a = *core.saveState();
    auto run300 = [&] {
        for (int i = 0; i < 300; ++i) {
            core.setInput(0, (i / 20) % 2 ? 8u : 1u);
            core.runFrame();
        }
        return std::make_pair(pictureHash(core), *core.saveState());
    };
    auto [h1, s1] = run300();
    ASSERT_TRUE(core.loadState(a));
    auto [h2, s2] = run300();
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(s1, s2);

    // A state loads into a fresh core of the same game and shows its picture at once.
    PCECore other(demoImage(), "demo.pce", false);
    ASSERT_TRUE(other.loadState(s1));
    EXPECT_EQ(pictureHash(other), h1);
    auto longer = s1;
    longer.push_back(0);
    EXPECT_FALSE(other.loadState(longer));
    auto shorter = s1;
    shorter.pop_back();
    EXPECT_FALSE(other.loadState(shorter));
    PCECore stranger(cardOfSize(0x4000), "other.pce", false);
    EXPECT_FALSE(stranger.loadState(s1));
}

// The comparison a refused load is checked with: any byte changed, a byte short or over,
// or the machine moved on, and it no longer matches.
TEST(PCECore, StateEqualsIsTheWholeSaveByteForByte) {
    PCECore core(demoImage(), "demo.pce", false);
    for (int i = 0; i < 5; ++i) core.runFrame();
    const auto good = *core.saveState();
    EXPECT_EQ(vantile::testing::stateEqualsFaults(
                  core, good, {size_t(12), good.size() / 3, good.size() / 2, good.size() - 1}),
              "");
    core.runFrame();
    EXPECT_FALSE(core.stateEquals(good));
    EXPECT_TRUE(core.stateEquals(*core.saveState()));
}

// The fuzz programs' load over the state the core holds: a save edited in its fields, in
// video memory and in the picture loads as loadState loads it, copying only the edited
// bytes, and loading the save back puts everything back; a core that holds another
// state (a fresh one here) takes the memories whole.
TEST(PCECore, LoadOverTheStateItEditsIsLoadState) {
    PCECore core(demoImage(), "demo.pce", false);
    for (int i = 0; i < 5; ++i) core.runFrame();
    const auto good = *core.saveState();
    ASSERT_TRUE(core.loadState(good));
    const size_t picture = size_t(core.videoHeight()) * PCECore::width * 4;
    auto edited = good;
    const size_t inPicture = good.size() - picture / 2, inMemories = good.size() - picture - 20000;
    std::vector<size_t> changed = {inMemories, inPicture};
    for (size_t at : changed) edited[at] ^= 0x5A;
    PCECore plain(demoImage(), "demo.pce", false);
    ASSERT_TRUE(plain.loadState(edited));
    const auto expected = *plain.saveState();
    ASSERT_NE(expected, good);
    ASSERT_TRUE(core.loadStateOver(edited, changed));
    EXPECT_TRUE(core.memoriesTakenOver());
    EXPECT_EQ(*core.saveState(), expected);
    ASSERT_TRUE(core.loadStateOver(good, changed));
    EXPECT_EQ(*core.saveState(), good);
    // Its own save loaded again between the two leaves the memories the edit's.
    ASSERT_TRUE(core.loadStateOver(edited, changed));
    ASSERT_TRUE(core.loadState(*core.saveState()));
    EXPECT_FALSE(core.memoriesTakenOver());
    ASSERT_TRUE(core.loadStateOver(good, changed));
    EXPECT_EQ(*core.saveState(), good);
    // The load back of a state known good, with no snapshot, and the round trip of an
    // edited core's own save (which leaves out the memories) end as the whole loads.
    ASSERT_TRUE(core.loadStateOver(edited, changed));
    core.runFor(9 * PCEVideo::lineClocks);
    const auto ran = *core.saveState();
    PCECore reloaded(demoImage(), "demo.pce", false);
    ASSERT_TRUE(reloaded.loadState(ran));
    ASSERT_TRUE(core.ownSaveLoads());
    EXPECT_EQ(*core.saveState(), *reloaded.saveState());
    ASSERT_TRUE(core.loadState(good));
    ASSERT_TRUE(core.loadStateOver(edited, changed));
    ASSERT_TRUE(core.loadStateOver(good, changed, /*mustLoad*/ true));
    EXPECT_EQ(*core.saveState(), good);
    PCECore fresh(demoImage(), "demo.pce", false);
    ASSERT_TRUE(fresh.loadStateOver(edited, {}));
    EXPECT_FALSE(fresh.memoriesTakenOver());
    EXPECT_EQ(*fresh.saveState(), expected);
}

// States whose values would hang the machine or index outside its buffers are refused,
// and the core keeps running what it had.
TEST(PCECore, HostileStateValuesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(PCEMachine&)> spoil;
    };
    const Case cases[] = {
        {"timer counter far below zero", [](PCEMachine& m) { m.timerCounter = -1000000000000; }},
        {"timer counter above a step", [](PCEMachine& m) { m.timerCounter = 3073; }},
        {"multitap counter 1001", [](PCEMachine& m) { m.multitapCounter = 1001; }},
        {"background width 48", [](PCEMachine& m) { m.video->backgroundWidth = 48; }},
        {"background height 128", [](PCEMachine& m) { m.video->backgroundHeight = 128; }},
        {"line start far back", [](PCEMachine& m) { m.video->lineStart -= 1000000000; }},
        {"dot clock 5", [](PCEMachine& m) { m.video->dotClock = 5; }},
        {"address increment 0", [](PCEMachine& m) { m.video->addressIncrement = 0; }},
        {"sprite slots 17", [](PCEMachine& m) { m.video->slotCount = 17; }},
        {"sound time past the frame", [](PCEMachine& m) { m.psg.time = 1000000; }},
        {"sound time negative", [](PCEMachine& m) { m.psg.time = -5; }},
        {"sound origin after the clock", [](PCEMachine& m) { m.psg.frameOriginMaster = m.clock + 600; }},
        {"sound origin long before", [](PCEMachine& m) { m.psg.frameOriginMaster = m.clock - 100000000; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PCECore core(demoImage(), "demo.pce", false);
        for (int i = 0; i < 5; ++i) core.runFrame();
        auto good = *core.saveState();
        PCECore spoiled(demoImage(), "demo.pce", false);
        ASSERT_TRUE(spoiled.loadState(good));
        c.spoil(spoiled.machine());
        auto bad = *spoiled.saveState();
        EXPECT_FALSE(core.loadState(bad));
        EXPECT_EQ(*core.saveState(), good);
        // The fuzz programs' round trip of a core's own save refuses it as loadState does.
        EXPECT_FALSE(spoiled.ownSaveLoads());
    }
}

// A state refused late (past its memories, in the fields or the picture after them) that
// holds other memories and another picture than the core's: none of it is taken, the
// memories included, on the PC Engine and on the SuperGrafx (whose second unit and
// memory come later in the record).
TEST(PCECore, LateRefusalTakesNoneOfTheStatesMemories) {
    struct Edit {
        const char* name;
        // The state, a core to spoil it with, the size of its picture.
        std::function<void(std::vector<uint8_t>&, PCECore&, size_t)> apply;
    };
    const Edit edits[] = {
        {"multitap counter 1001 (the machine's last check)",
         [](std::vector<uint8_t>& s, PCECore& spoiled, size_t) {
             ASSERT_TRUE(spoiled.loadState(s));
             spoiled.machine().multitapCounter = 1001;
             s = *spoiled.saveState();
         }},
        {"shown lines 0", [](std::vector<uint8_t>& s, PCECore&, size_t picture) {
             std::fill_n(s.end() - std::ptrdiff_t(picture) - 8, 8, uint8_t(0));
         }},
        {"cut in the picture", [](std::vector<uint8_t>& s, PCECore&, size_t) { s.resize(s.size() - 100); }},
        {"a byte past the end", [](std::vector<uint8_t>& s, PCECore&, size_t) { s.push_back(0); }},
    };
    const struct {
        std::string path;
        bool superGrafx;
    } cards[] = {{VANTILE_PCE_DEMO, false}, {programPath("priority_sgx.sgx"), true}};
    for (const auto& card : cards) {
        SCOPED_TRACE(card.path);
        auto core = coreFor(card.path, card.superGrafx);
        auto spoiled = coreFor(card.path, card.superGrafx);
        for (int i = 0; i < 5; ++i) core->runFrame();
        const auto good = *core->saveState();
        const auto goodPicture = pictureHash(*core);
        for (int i = 0; i < 40; ++i) {
            core->setInput(0, i % 2 ? 0x10u : 0x01u);
            core->runFrame();
        }
        if (!card.superGrafx) ASSERT_NE(pictureHash(*core), goodPicture);  // the demo moves
        scribbleMemories(core->machine(), 0x5A);
        const auto later = *core->saveState();
        const size_t picture = size_t(core->videoHeight()) * PCECore::width * 4;
        ASSERT_TRUE(core->loadState(good));
        for (const auto& e : edits) {
            SCOPED_TRACE(e.name);
            auto bad = later;
            e.apply(bad, *spoiled, picture);
            EXPECT_FALSE(core->loadState(bad));
            EXPECT_EQ(*core->saveState(), good);
        }
        ASSERT_TRUE(core->loadState(later));
        EXPECT_EQ(*core->saveState(), later);
    }
}

// With VSW + VDS of 260 or more the display never begins; the frame still ends after
// two frames' worth of lines, and its sound is closed in buffer-sized pieces.
// A display starting and ending late in the line (HDS and HDW at their largest) holds
// each line open until its last event, six lines past the line's start: a state saved
// anywhere in such a line loads (the CD system's fuzz program met one its own save refused).
TEST(PCECore, StatesSavedWhileALateDisplayHoldsTheLineLoad) {
    std::vector<uint8_t> card(8192, 0xEA);
    const uint8_t program[] = {0x03, 0x0A, 0x13, 0x02, 0x23, 0x7F,  // HSR: HDS 127
                               0x03, 0x0B, 0x13, 0x7F, 0x23, 0x00,  // HDR: HDW 127
                               0x80, 0xFE};                          // and wait
    std::copy(std::begin(program), std::end(program), card.begin());
    card[0x1FFE] = 0x00, card[0x1FFF] = 0xE0;
    PCECore core(card, "late.pce", false), other(card, "late.pce", false);
    core.runFrame();
    int refused = 0, steps = 0;
    for (int64_t ran = 0; ran < 40 * 4 * 2048; ran += 211, ++steps) {
        core.runFor(211);
        const auto state = *core.saveState();
        if (!other.loadState(state) || !other.stateEquals(state)) ++refused;
    }
    EXPECT_EQ(refused, 0) << "of " << steps << " states";
}

TEST(PCECore, FrameWithoutDisplayEndsAndKeepsItsSound) {
    PCECore core(demoImage(), "demo.pce", false);
    for (int i = 0; i < 3; ++i) core.runFrame();
    drainAudio(core);
    PCEMachine& m = core.machine();
    m.video->vsw = 31;
    m.video->vds = 255;
    core.runFrame();  // ends normally; the next frame latches the timing
    drainAudio(core);
    const int64_t before = m.clock;
    core.runFrame();
    const int64_t length = m.clock - before;
    EXPECT_GE(length, PCEMachine::frameLimit);
    EXPECT_LT(length, PCEMachine::frameLimit + 100000);
    const auto sound = drainAudio(core);
    const double expected = double(length) / 21477272.7 * 48000.0;
    EXPECT_NEAR(double(sound.size() / 2), expected, 64.0);
}

}  // namespace

// The fuzz programs run bounded pieces of frames: pieces up to each frame's end leave the
// machine, its picture and its sound exactly where whole frames do.
TEST(PCECore, FramesRunInPiecesEndWhereWholeFramesDo) {
    PCECore whole(demoImage(), "demo.pce", false), pieces(demoImage(), "demo.pce", false);
    for (PCECore* core : {&whole, &pieces})
        for (int i = 0; i < 30; ++i) core->runFrame();
    for (int frame = 0; frame < 4; ++frame) {
        whole.runFrame();
        int calls = 1;
        while (!pieces.runFor(32 * PCEVideo::lineClocks)) ++calls;
        EXPECT_GE(calls, 200 / 32) << "frame " << frame;
        EXPECT_EQ(pictureHash(pieces), pictureHash(whole)) << "frame " << frame;
    }
    EXPECT_EQ(*pieces.saveState(), *whole.saveState());
}

// A piece that may stop inside a block move (the card fuzz program's) leaves the move to
// go on in the next piece, stoppable or not, exactly as the whole instruction runs: each
// kind of move at both speeds, 65,536 bytes and fewer, ends at the same instruction
// boundary with the same machine as when run an instruction at a time. A machine
// stopped inside one has no state to save.
TEST(PCECore, BlockMovesStoppedInsidePiecesGoOnExactly) {
    const std::vector<uint8_t> program = {
        0x78,                                      // sei
        0xA9, 0xF8, 0x53, 0x02,                    // lda #$F8, tam #$02: work RAM at $2000
        0x73, 0x00, 0xE0, 0x00, 0x20, 0x00, 0x00,  // tii $E000,$2000,0 (65,536 bytes)
        0xC3, 0xFF, 0x3F, 0x00, 0x30, 0x00, 0x30,  // tdd $3FFF,$3000,$3000
        0xD4,                                      // csh
        0xD3, 0x00, 0x20, 0x10, 0x20, 0x00, 0x80,  // tin $2000,$2010,$8000
        0xE3, 0x00, 0x30, 0x20, 0x20, 0xFF, 0x7F,  // tia $3000,$2020,$7FFF
        0xF3, 0x40, 0x20, 0x00, 0x21, 0x34, 0x12,  // tai $2040,$2100,$1234
        0xEE, 0x00, 0x20,                          // inc $2000
        0x80, 0xFB};                               // bra to the inc
    std::vector<uint8_t> card(0x2000);
    for (size_t i = 0; i < card.size(); ++i) card[i] = uint8_t(i * 7 + (i >> 8));  // bytes that show a slip
    std::copy(program.begin(), program.end(), card.begin());
    card[0x1FFE] = 0x00, card[0x1FFF] = 0xE0;
    PCECore whole(card, "moves.pce", false), pieces(card, "moves.pce", false);
    const int64_t end = 6'850'000;  // inside the last move
    while (whole.machine().clock < end) whole.runFor(1);
    uint32_t seed = 1;
    int stops = 0;
    while (pieces.machine().clock < end) {
        seed = seed * 1103515245u + 12345u;
        const int64_t left = end - pieces.machine().clock;
        pieces.runFor(std::min<int64_t>(left, 1 + (seed >> 8) % 4000), (seed >> 4) % 32 != 0);
        if (pieces.machine().cpu().moveStopped()) {
            ++stops;
            EXPECT_FALSE(pieces.saveState().has_value());
        }
    }
    while (pieces.machine().cpu().moveStopped()) pieces.runFor(1, true);
    EXPECT_GT(stops, 100);
    EXPECT_EQ(pieces.machine().clock, whole.machine().clock);
    EXPECT_EQ(pieces.machine().ram, whole.machine().ram);

    // The machine whole (the picture shown is taken where a piece ends, for a frame that
    // ends inside a move before the move's end).
    StateWriter a, b;
    pieces.machine().save(a);
    whole.machine().save(b);
    EXPECT_EQ(a.data, b.data);
    EXPECT_TRUE(pieces.saveState().has_value());
}
