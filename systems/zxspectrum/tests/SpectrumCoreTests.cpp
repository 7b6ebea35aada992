// The core on the stand-in ROMs: the factory, the model choice, typed
// loading, tapes loaded by the trap and from the signal, the 128K fallback, the
// demo's picture, sound and joystick, states and the achievement memory.
#include "SpectrumTestSupport.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vantile;
using namespace vantile::zx;
using namespace vantile::zx::test;
using namespace vantile::zx::files;

namespace {

// Only the first name asked for decides the answer. The lambda copies both flags, because it is
// called after this function has returned.
CoreContext contextWith(bool rom48, bool rom128) {
    CoreContext context;
    context.system = BuiltInSystem::zxspectrum;
    context.loadBIOS = [=](const std::vector<std::string>& names) -> std::optional<Bytes> {
        if (names.front() == "zx48.rom" && rom48) return programs::zx48();
        if (names.front() == "zx128.rom" && rom128) return programs::zx128();
        return std::nullopt;
    };
    return context;
}

// An empty string means that the core was made. An exception of another type is not caught and
// fails the test.
std::string errorOf(const Bytes& file, const std::string& name, const CoreContext& context) {
    try {
        makeSpectrumCore(file, name, context);
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

// Loads ten bytes and starts nothing, so the machine falls back to BASIC afterwards. Tests watch
// 0x9000 for the first byte, which must therefore not be zero.
Bytes smallTape() { return tapBytesFile("small", 0x9000, pattern(10, 1)); }

// The condition is tested before each frame, so the core stops right at the frame that met it, and
// runs none if it already holds. Reaching the limit is not reported; callers check the result
// themselves.
void runUntil(SpectrumCore& core, const std::function<bool()>& done, int limit) {
    for (int f = 0; f < limit && !done(); ++f) core.runFrame();
}

// A loader program at 0xFE00 that reads the blocks listed in its table with the ROM's
// block loader, counts them at 0xFD00 and ends with 1 (all read) or 2 (a failure) at
// 0xFD01. Its block ends at 0xFF53 with its own address, so LOAD "" CODE starts it.
Bytes loaderBlock(const std::vector<std::pair<int, int>>& loads) {
    Bytes code{0x21, 0x40, 0xFE,                    // ld hl, table
               0x5E, 0x23, 0x56, 0x23,              // next: ld e,(hl); inc hl; ld d,(hl); inc hl
               0x7A, 0xB3, 0x28, 0x1A,              // ld a,d; or e; jr z, done
               0x4E, 0x23, 0x46, 0x23,              // ld c,(hl); inc hl; ld b,(hl); inc hl
               0xE5, 0xC5, 0xDD, 0xE1,              // push hl; push bc; pop ix
               0x3E, 0xFF, 0x37, 0xCD, 0x56, 0x05,  // ld a,0xFF; scf; call 0x0556
               0xE1, 0x30, 0x11,                    // pop hl; jr nc, fail
               0x3A, 0x00, 0xFD, 0x3C, 0x32, 0x00, 0xFD,  // count
               0x18, 0xDE,                          // jr next
               0x3E, 0x01, 0x32, 0x01, 0xFD, 0xFB, 0x18, 0xFE,   // done
               0x3E, 0x02, 0x32, 0x01, 0xFD, 0xFB, 0x18, 0xFE};  // fail
    // The table starts at 0xFE40, the address loaded into HL above. Each entry is a length, taken
    // into DE, and a destination, taken into IX; the code saves HL around the ROM call to keep its
    // place.
    code.resize(0x40, 0);
    for (auto [length, dest] : loads) {
        put16(code, length);
        put16(code, dest);
    }
    // A zero length ends the table.
    put16(code, 0);
    // The padding puts the last two bytes at 0xFF52 and 0xFF53, just below standInLoadSP (0xFF54),
    // where the return address of the ROM's load lies. They replace it with 0xFE00, so the load
    // returns into this program. The size must stay 0x154 bytes, which leaves the table room for
    // 68 loads.
    code.resize(0x152, 0);
    code.push_back(0x00);
    code.push_back(0xFE);
    return code;
}

// Everything the loader program leaves: its marks and the destinations.
struct Loaded {
    // The default comparison covers marks and memory together, so one check compares a load by
    // trap with a load from the signal.
    uint8_t count = 0, result = 0;
    Bytes memory;
    bool operator==(const Loaded&) const = default;
};

// Fast forward is off, so `frames` limits the machine's own frames. The program writes 0xFD01
// last, which makes it the sign of the end; if it is still 0 at the limit, the caller's check of
// the result fails. The 0x800 bytes cover eight destinations 0x100 apart.
Loaded loadThrough(const Bytes& file, const std::string& name, bool traps, int frames) {
    auto c = core(file, name, false);
    c->setTapeTraps(traps);
    c->setFastForwardLimit(0);
    auto& m = c->machine();
    runUntil(*c, [&] { return m.peek(0xFD01) != 0; }, frames);
    return Loaded{m.peek(0xFD00), m.peek(0xFD01), memoryMap(m, 0x9000, 0x800)};
}

// The cast wraps for k = 7 (280 becomes 24), yet the seeds for 1 to 7 all differ, so a block
// loaded to the wrong place shows.
Bytes dataFor(int k) { return pattern(16, static_cast<uint8_t>(k * 40)); }

// The picture hash and all the sound of `frames` frames.
std::pair<uint64_t, uint64_t> runHash(SpectrumCore& core, int frames) {
    // Both hashes depend on order, so the same frames or samples in another sequence give another
    // result. Sound queued before the call is hashed too; drain it first where two runs are
    // compared.
    uint64_t picture = 1469598103934665603ull, sound = 1469598103934665603ull;
    std::vector<int16_t> buffer(2 * 4096);
    for (int f = 0; f < frames; ++f) {
        core.runFrame();
        picture = picture * 1099511628211ull ^ pictureHash(core);
        // The count is in stereo pairs, hence twice as many values. The cast to 16 bits keeps a
        // negative sample from setting the upper bits of the hash by sign extension.
        for (int n; (n = core.readAudio(buffer.data(), 4096)) > 0;)
            for (int i = 0; i < 2 * n; ++i) sound = (sound ^ static_cast<uint16_t>(buffer[static_cast<size_t>(i)])) * 1099511628211ull;
    }
    return {picture, sound};
}

// Does nothing unless the variable names a directory, which must exist already. The pictures are
// for looking at; no test reads them.
void writePNG(const EmulatorCore& core, const std::string& name) {
    const char* dir = std::getenv("VANTILE_ZX_PNG_DIR");
    if (!dir) return;
    auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace

// The cases pin which check speaks first. A name with 128 asks for the 128K ROM even though the
// 48K one is there, while a plain tape needs only the 48K ROM and is accepted without the other.
TEST(SpectrumCore, FactorySentences) {
    const Bytes tape = smallTape();
    EXPECT_EQ(errorOf(tape, "game.tap", contextWith(false, true)),
              "The ZX Spectrum needs its ROM, zx48.rom, in the BIOS folder (Settings \u25B8 BIOS).");
    EXPECT_EQ(errorOf(tape, "game 128.tap", contextWith(true, false)),
              "The ZX Spectrum 128K needs its ROM, zx128.rom, in the BIOS folder (Settings \u25B8 BIOS).");
    EXPECT_EQ(errorOf(tape, "game.bak", contextWith(true, true)), "game.bak is not a ZX Spectrum tape or snapshot.");
    EXPECT_EQ(errorOf(Bytes(100, 1), "bad.sna", contextWith(true, true)), "bad.sna is not a snapshot Vantile's ZX Spectrum can read.");
    EXPECT_EQ(errorOf(Bytes(5, 1), "bad.z80", contextWith(true, true)), "bad.z80 is not a snapshot Vantile's ZX Spectrum can read.");
    EXPECT_EQ(errorOf(Bytes{1}, "bad.tap", contextWith(true, true)), "bad.tap is not a tape Vantile's ZX Spectrum can read.");
    EXPECT_EQ(errorOf(tape, "game.tap", contextWith(true, false)), "");
    // The bytes are a TAP although the name says TZX: the file must still be taken as a tape, with
    // its extension recognised in capitals and left out of the title.
    auto capitals = makeSpectrumCore(tape, "GAME.TZX", contextWith(true, true));
    EXPECT_TRUE(dynamic_cast<SpectrumCore&>(*capitals).isTape());
    EXPECT_EQ(capitals->title(), "GAME");
    EXPECT_EQ(capitals->system(), BuiltInSystem::zxspectrum);
    EXPECT_NEAR(capitals->frameRate(), 3500000.0 / 69888, 1e-9);
    EXPECT_EQ(capitals->overscan(), (OverscanInsets{24, 24, 16, 16}));
    auto* keyboard = capability<KeyboardCore>(*capitals);
    ASSERT_TRUE(keyboard);
    EXPECT_FALSE(keyboard->keepsEscapeKey());
    EXPECT_FALSE(keyboard->wantsCommandKeys());
    EXPECT_EQ(capability<AchievementCore>(*capitals)->achievementConsoleID(), 59);
}

// An entry is type, machine and how it runs there. The cases show the order of precedence: a 128K
// entry beats "48" in the file name, and with no entries the group name or the file name decides.
TEST(SpectrumCore, ModelFromTheTape) {
    auto modelOf = [](const Bytes& file, const std::string& name) { return core(file, name)->model(); };
    auto withHardware = [](std::vector<std::array<uint8_t, 3>> entries, const std::string& group) {
        Bytes image = tzxStart();
        if (!group.empty()) append(image, tzxGroupStart(group));
        append(image, tzxHardware(entries));
        append(image, tzxStandard(block(0xFF, {1, 2}), 0));
        return image;
    };
    EXPECT_EQ(modelOf(withHardware({{0, 3, 0}}, ""), "game 48.tzx"), SpectrumModel::k128);
    EXPECT_EQ(modelOf(withHardware({{0, 3, 0}, {0, 1, 0}}, ""), "game 48.tzx"), SpectrumModel::k48);
    EXPECT_EQ(modelOf(withHardware({{0, 3, 0}, {0, 1, 3}}, ""), "game.tzx"), SpectrumModel::k128);  // 48K: does not run
    EXPECT_EQ(modelOf(withHardware({{1, 3, 0}}, ""), "game.tzx"), SpectrumModel::k48);  // not a computer entry
    EXPECT_EQ(modelOf(withHardware({}, "Game 128"), "game.tzx"), SpectrumModel::k128);
    EXPECT_EQ(modelOf(smallTape(), "game (128K).tap"), SpectrumModel::k128);
    // With both numbers in the name, the 48K wins.
    EXPECT_EQ(modelOf(smallTape(), "game 128 48.tap"), SpectrumModel::k48);
    EXPECT_EQ(modelOf(smallTape(), "game.tap"), SpectrumModel::k48);
    auto c = core(smallTape(), "game (128K).tap");
    EXPECT_NEAR(c->frameRate(), 3546900.0 / 70908, 1e-9);
}

// Typing starts in the 41st frame, so 40 frames must leave the core waiting. The script is read
// right after that frame, before the keys have been played out.
TEST(SpectrumCore, TypesLoadOnceTheROMWaits) {
    auto c = core(smallTape(), "game.tap", false);
    auto& k = c->machine().keyboard;
    EXPECT_EQ(c->autoLoad(), SpectrumCore::AutoLoad::waiting);
    for (int f = 0; f < 40; ++f) c->runFrame();
    EXPECT_EQ(c->autoLoad(), SpectrumCore::AutoLoad::waiting);
    c->runFrame();
    EXPECT_EQ(c->autoLoad(), SpectrumCore::AutoLoad::typed);
    // LOAD, the quote twice, two strokes for CODE, then ENTER. The program file below leaves out
    // the two for CODE and so has four.
    ASSERT_EQ(k.script.size(), 6u);  // a Bytes file: CODE before ENTER
    EXPECT_EQ(k.script[0].keys, (std::vector<int>{51}));
    EXPECT_EQ(k.script[1].keys, (std::vector<int>{57, 40}));
    EXPECT_EQ(k.script[2].keys, (std::vector<int>{57, 40}));
    EXPECT_EQ(k.script[3].keys, (std::vector<int>{0, 57}));
    EXPECT_EQ(k.script[4].keys, (std::vector<int>{42}));
    EXPECT_EQ(k.script[5].keys, (std::vector<int>{48}));
    EXPECT_EQ(k.script[0].hold, 4);
    EXPECT_EQ(k.script[0].gap, 4);
    // A program file: no CODE. The 128K chooses the menu's tape loader with ENTER.
    Bytes program = tapEntry(block(0x00, header(0, "prog", 4, 10, 4)));
    append(program, tapEntry(block(0xFF, {1, 2, 3, 4})));
    auto p = core(program, "prog.tap", false);
    for (int f = 0; f < 41; ++f) p->runFrame();
    EXPECT_EQ(p->machine().keyboard.script.size(), 4u);
    auto k128 = core(program, "prog128.tap");
    for (int f = 0; f < 41; ++f) k128->runFrame();
    ASSERT_EQ(k128->machine().keyboard.script.size(), 1u);
    EXPECT_EQ(k128->machine().keyboard.script[0].keys, (std::vector<int>{48}));
    EXPECT_EQ(k128->machine().keyboard.script[0].hold, 6);
    EXPECT_EQ(k128->machine().keyboard.script[0].gap, 10);
    // The typed line loads the file.
    runUntil(*c, [&] { return c->machine().peek(0x9000) != 0; }, 300);
    EXPECT_EQ(memoryMap(c->machine(), 0x9000, 10), pattern(10, 1));
}

// The loader is the first file on the tape and takes the three blocks after it itself. Equal
// results show that the trap leaves the same memory as the ROM reading the pulses, over the whole
// 0x800 bytes and not only where blocks were meant to go.
TEST(SpectrumCore, TapLoadsTheSameByTrapAndFromTheSignal) {
    Bytes image = tapBytesFile("loader", 0xFE00, loaderBlock({{16, 0x9000}, {16, 0x9100}, {16, 0x9200}}));
    for (int k = 1; k <= 3; ++k) append(image, tapEntry(block(0xFF, dataFor(k))));
    Loaded trapped = loadThrough(image, "loader.tap", true, 2000);
    Loaded read = loadThrough(image, "loader.tap", false, 3000);
    EXPECT_EQ(trapped.result, 1);
    EXPECT_EQ(trapped.count, 3);
    EXPECT_EQ(read, trapped);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Bytes(trapped.memory.begin() + (k - 1) * 0x100, trapped.memory.begin() + (k - 1) * 0x100 + 16), dataFor(k));
}

TEST(SpectrumCore, TzxOfEveryBlockKindLoadsTheSameByTrapAndFromTheSignal) {
    // The ROM's own pulse lengths with a short pilot: 1000 pulses of 2168 T-states last about 0.6
    // seconds, which keeps the run from the signal short.
    auto turbo = [](const Bytes& data, int pauseMs) {
        return tzxTurbo(block(0xFF, data), 2168, 667, 735, 855, 1710, 1000, 8, pauseMs);
    };
    const std::vector<std::pair<int, int>> loads{{16, 0x9000}, {16, 0x9100}, {16, 0x9200}, {16, 0x9300},
                                                 {16, 0x9400}, {16, 0x9500}, {16, 0x9600}, {16, 0x9700}};
    // The blocks up to the loader's header carry information and no signal, so the player has to
    // step over each by its own length rule to find the first data.
    Bytes image = tzxStart();
    append(image, tzxGroupStart("Vantile loader test"));
    append(image, tzxText(0x30, "Every block kind"));
    append(image, Bytes{0x31, 3, 4, 'T', 'e', 's', 't'});
    append(image, Bytes{0x32, 8, 0, 1, 0, 5, 'T', 'i', 't', 'l', 'e'});
    append(image, tzxHardware({{0, 1, 0}}));
    append(image, Bytes{0x34, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes custom{0x35};
    custom.insert(custom.end(), 16, 'v');
    custom.insert(custom.end(), {1, 0, 0, 0, 0});
    append(image, custom);
    append(image, Bytes{0x40, 0, 0, 0, 0});
    append(image, Bytes{0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
    Bytes loader = loaderBlock(loads);
    append(image, tzxTurbo(block(0x00, header(3, "loader", static_cast<int>(loader.size()), 0xFE00, 0)), 2168, 667, 735,
                           855, 1710, 1000, 8, 100));
    append(image, tzxTurbo(block(0xFF, loader), 2168, 667, 735, 855, 1710, 1000, 8, 100));
    append(image, Bytes{0x22});
    append(image, turbo(dataFor(1), 100));                                 // 0x9000
    append(image, tzxSetLevel(false));
    // These three blocks make up one ROM block: pilot, the two sync pulses, then the flag, data
    // and checksum. Nothing may come between them, or the loader loses the signal.
    append(image, tzxTone(2168, 600));                                     // 0x9100: tone,
    append(image, tzxPulses({667, 735}));                                  // pulses and
    append(image, tzxPureData(block(0xFF, dataFor(2)), 855, 1710, 8, 100)); // pure data
    append(image, tzxPause(50));
    append(image, tzxDirect(directSamples(block(0xFF, dataFor(3)), 400, 79), 79, 8, 100));  // 0x9200
    append(image, Bytes{0x28, 3, 0, 1, 0, 0});
    // Were the jump not taken, the 0xEE pattern would land at 0x9300 and each later block one
    // place too far.
    append(image, tzxJump(2));
    append(image, turbo(pattern(16, 0xEE), 100));                          // jumped over
    // One block on the tape is read twice, which is why `expected` below holds 4 two times.
    append(image, tzxLoopStart(2));
    append(image, turbo(dataFor(4), 100));                                 // 0x9300 and 0x9400
    append(image, Bytes{0x25});
    // The call reaches the turbo block two places on, and the 0x27 returns to the jump after the
    // call. That jump then passes over the called block to the pause, so the block is played once.
    append(image, tzxCall({2}));
    append(image, tzxJump(3));
    append(image, turbo(dataFor(5), 100));                                 // 0x9500, called
    append(image, Bytes{0x27});
    append(image, tzxPause(0));                                            // stop
    // This block and the 0x4B after it have to be passed over by the 32-bit length each one
    // states; their bytes are not a loadable block.
    append(image, Bytes{0x19, 2, 0, 0, 0, 0xAA, 0xBB});
    append(image, Bytes{0x4B, 1, 0, 0, 0, 0xCC});
    append(image, tzxStandard(block(0xFF, dataFor(6)), 100));              // 0x9600
    append(image, Bytes{0x2A, 0, 0, 0, 0});                                // stop on the 48K
    append(image, turbo(dataFor(7), 0));                                   // 0x9700
    // The signal run gets more frames, as it has to sit through every pilot, data pulse and pause.
    Loaded trapped = loadThrough(image, "every block.tzx", true, 3000);
    Loaded read = loadThrough(image, "every block.tzx", false, 4000);
    EXPECT_EQ(trapped.result, 1);
    EXPECT_EQ(trapped.count, 8);
    EXPECT_EQ(read, trapped);
    const int expected[8] = {1, 2, 3, 4, 4, 5, 6, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Bytes(trapped.memory.begin() + i * 0x100, trapped.memory.begin() + i * 0x100 + 16), dataFor(expected[i]))
            << i;
}

// Even if all 24000 bits were zeros, at 1710 T-states each, the data would last 587 frames. The
// loop's 400 host frames can therefore only be enough if extra frames are run.
TEST(SpectrumCore, FastForwardRunsExtraFramesWhileTheTapeLoads) {
    auto c = core(tapBytesFile("big", 0x8000, pattern(3000, 4)), "big.tap", false);
    c->setTapeTraps(false);
    c->setFastForwardLimit(20);
    int64_t extra = 0;
    int frames = 0;
    // Bytes arrive in ascending order, so the last one turning non-zero ends the load; the pattern
    // must not end in zero.
    for (; frames < 400 && c->machine().peek(0x8000 + 2999) == 0; ++frames) {
        c->runFrame();
        extra += c->lastExtraFrames();
    }
    EXPECT_EQ(memoryMap(c->machine(), 0x8000, 3000), pattern(3000, 4));
    EXPECT_GT(extra, 100);
    // Frames since power count the machine's frames, extra ones included, while host frames count
    // calls to runFrame.
    EXPECT_EQ(c->framesSincePower(), frames + extra);
    EXPECT_EQ(c->hostFrames(), frames);
}

TEST(SpectrumCore, A48KLoadBackInBASICIsTriedAgainOnThe128K) {
    auto c = core(smallTape(), "small.tap");
    EXPECT_EQ(c->model(), SpectrumModel::k48);
    // The loop stops at the very switch, so the checks below see the new machine before its first
    // frame: the counter is at 0 and the load has yet to be typed again.
    runUntil(*c, [&] { return c->model() == SpectrumModel::k128; }, 600);
    ASSERT_EQ(c->model(), SpectrumModel::k128);
    EXPECT_EQ(c->autoLoad(), SpectrumCore::AutoLoad::waiting);
    EXPECT_EQ(c->framesSincePower(), 0);
    runUntil(*c, [&] { return c->machine().peek(0x9000) != 0; }, 600);
    EXPECT_EQ(memoryMap(c->machine(), 0x9000, 10), pattern(10, 1));
    EXPECT_EQ(c->autoLoad(), SpectrumCore::AutoLoad::typed);
    // Without the 128K ROM it stays on the 48K.
    auto plain = core(smallTape(), "small.tap", false);
    for (int f = 0; f < 400; ++f) plain->runFrame();
    EXPECT_EQ(plain->model(), SpectrumModel::k48);
    EXPECT_EQ(memoryMap(plain->machine(), 0x9000, 10), pattern(10, 1));
    // The count goes on past 25 here, with no 128K to move to.
    EXPECT_GT(plain->framesBackInBASIC(), 25);
}

TEST(SpectrumCore, ALoadThatCrashesIsTriedAgainOnThe128K) {
    // The block lands on the loader's return address: it waits half a second, then
    // jumps to 0x0000, a reset.
    Bytes crash{0x21, 0x00, 0x00, 0x2B, 0x7C, 0xB5, 0x20, 0xFB, 0xC3, 0x00, 0x00};
    // HL starts at 0 and the first decrement wraps it, so the loop makes 65536 passes of 26
    // T-states, about 24 frames. The padding and the address at the end work as in loaderBlock.
    crash.resize(0x152, 0);
    crash.insert(crash.end(), {0x00, 0xFE});
    Bytes image = tapBytesFile("crash", 0xFE00, crash);
    auto c = core(image, "crash.tap");
    runUntil(*c, [&] { return c->model() == SpectrumModel::k128; }, 400);
    EXPECT_EQ(c->model(), SpectrumModel::k128);
    auto plain = core(image, "crash.tap", false);
    for (int f = 0; f < 300; ++f) plain->runFrame();
    EXPECT_EQ(plain->model(), SpectrumModel::k48);
    // The crash is still recorded when there is no 128K ROM to try again with.
    EXPECT_TRUE(plain->machine().crashedWhileLoading);
}

TEST(SpectrumCore, SnapshotsAreNeverTypedOrMoved) {
    auto c = core(programs::demoZ80(), "vantile-demo.z80");
    EXPECT_EQ(c->model(), SpectrumModel::k128);
    EXPECT_EQ(c->autoLoad(), SpectrumCore::AutoLoad::notNeeded);
    EXPECT_FALSE(c->isTape());
    // Past the 41st frame, where a tape would have been typed.
    for (int f = 0; f < 60; ++f) c->runFrame();
    EXPECT_TRUE(c->machine().keyboard.script.empty());
    EXPECT_EQ(c->model(), SpectrumModel::k128);
}

TEST(SpectrumCore, DemoPictureOnBothModels) {
    auto c48 = core(programs::demoTap(), "vantile-demo.tap");
    // With extra frames the number of frames run would no longer be fixed, and the hash needs one
    // exact frame because the bottom row flashes. The 100 frames are counted from the demo's
    // start, not from power on.
    c48->setFastForwardLimit(0);
    auto& m = c48->machine();
    runUntil(*c48, [&] { return m.cpu().pc >= 0xF000; }, 300);
    ASSERT_GE(m.cpu().pc, 0xF000);
    EXPECT_EQ(m.peek(programs::demoIs128), 0);
    for (int f = 0; f < 100; ++f) c48->runFrame();
    // The 128K ROM is available too, so this also shows that a running program is not taken for a
    // failed load.
    EXPECT_EQ(c48->model(), SpectrumModel::k48);
    writePNG(*c48, "demo48.png");
    // Colour bands, bright below, the striped floor, the flashing bottom row (inverted
    // in this frame), the ball in the middle and a blue border.
    EXPECT_EQ(pictureHash(*c48), 0x0231EF626F2EB275ull) << std::hex << pictureHash(*c48);

    auto c128 = core(programs::demoZ80(), "vantile-demo.z80");
    for (int f = 0; f < 100; ++f) c128->runFrame();
    EXPECT_EQ(c128->machine().peek(programs::demoIs128), 1);
    writePNG(*c128, "demo128.png");
    EXPECT_EQ(pictureHash(*c128), 0xEE2FC30E01DADE75ull) << std::hex << pictureHash(*c128);
}

TEST(SpectrumCore, DemoTuneOnTheBeeperAndTheAY) {
    // 48K: the first note, 9 times the frame rate (450.7 Hz), played in step with the
    // frames.
    auto c48 = core(programs::demoTap(), "vantile-demo.tap");
    c48->setFastForwardLimit(0);
    auto& m = c48->machine();
    runUntil(*c48, [&] { return m.cpu().pc >= 0xF000; }, 300);
    for (int f = 0; f < 5; ++f) c48->runFrame();  // past the drawing of the screen
    drainAudio(*c48);
    // 18 frames at 50.08 Hz give about 17250 sample times at 48000 Hz, just over the limit below.
    // The demo must still be on note 0 at the end, or the recording would hold two pitches.
    for (int f = 0; f < 18; ++f) c48->runFrame();
    EXPECT_EQ(m.peek(programs::demoNote), 0);
    auto beeper = drainAudio(*c48);
    ASSERT_GT(beeper.size(), 17000u);
    const double note48 = programs::demoFirstBeepHarmonic * 3500000.0 / 69888;
    double at = goertzel(beeper, note48, 48000);
    // Comparing with 0.8 and 1.25 times the pitch, about 361 and 563 Hz, rules out noise or a
    // wrong note that is merely loud.
    EXPECT_GT(at, 4 * goertzel(beeper, note48 * 0.8, 48000));
    EXPECT_GT(at, 4 * goertzel(beeper, note48 * 1.25, 48000));
    EXPECT_GT(at, 0.05);
    EXPECT_GT(rms(beeper), 0.05);
    EXPECT_LT(rms(beeper), 0.5);
    // 128K: the AY's tone period 252 (439.8 Hz).
    auto c128 = core(programs::demoZ80(), "vantile-demo.z80");
    for (int f = 0; f < 3; ++f) c128->runFrame();
    drainAudio(*c128);
    for (int f = 0; f < 20; ++f) c128->runFrame();
    auto ay = drainAudio(*c128);
    // The AY runs at half the processor's clock and divides by 16 for each unit of the period,
    // hence 32: 3546900 / 8064 = 439.8 Hz.
    const double note128 = 3546900.0 / (32 * programs::demoFirstAYPeriod);
    double ayAt = goertzel(ay, note128, 48000);
    EXPECT_GT(ayAt, 4 * goertzel(ay, note128 * 0.8, 48000));
    EXPECT_GT(ayAt, 4 * goertzel(ay, note128 * 1.25, 48000));
    EXPECT_GT(ayAt, 0.02);
    EXPECT_GT(rms(ay), 0.02);
}

TEST(SpectrumCore, TheJoystickMovesTheBall) {
    auto c = core(programs::demoZ80(), "vantile-demo.z80");
    for (int f = 0; f < 10; ++f) c->runFrame();
    auto& m = c->machine();
    EXPECT_EQ(m.peek(programs::demoBallX), 120);
    const uint64_t still = pictureHash(*c);
    c->setInput(0, 1u << 3);  // right: Kempston in joystick mode 0
    for (int f = 0; f < 10; ++f) c->runFrame();
    // Two pixels a frame: 120 + 10 * 2.
    EXPECT_EQ(m.peek(programs::demoBallX), 140);
    c->setInput(0, 1u << 1 | 1u << 4);  // down and fire
    for (int f = 0; f < 5; ++f) c->runFrame();
    EXPECT_EQ(m.peek(programs::demoBallY), 98);
    EXPECT_EQ(m.borderColour, 2);
    EXPECT_NE(pictureHash(*c), still);
    c->setInput(0, 0);
    // The console's joystick button: as cursor keys the pad no longer reaches Kempston.
    c->setInput(1, 4);
    c->setInput(1, 0);
    EXPECT_EQ(m.keyboard.joystickMode, 1);
    c->setInput(0, 1u << 3);
    for (int f = 0; f < 5; ++f) c->runFrame();
    // The pad is held to the right as before, but the demo reads Kempston only, so the ball stays
    // where it was.
    EXPECT_EQ(m.peek(programs::demoBallX), 140);
    EXPECT_EQ(m.kempston, 0);
}

TEST(SpectrumCore, StatesReplayTheSameOnBothModels) {
    for (auto [file, name] : {std::pair{programs::demoTap(), std::string("vantile-demo.tap")},
                              std::pair{programs::demoZ80(), std::string("vantile-demo.z80")}}) {
        auto c = core(file, name);
        for (int f = 0; f < 150; ++f) c->runFrame();
        // Emptied before the save, so that the first run's hash holds only sound made after the
        // state.
        drainAudio(*c);
        auto state = c->saveState();
        ASSERT_TRUE(state);
        auto first = runHash(*c, 300);
        ASSERT_TRUE(c->loadState(*state));
        EXPECT_EQ(runHash(*c, 300), first) << name;
        // Into a fresh core of the same file as well.
        auto other = core(file, name);
        ASSERT_TRUE(other->loadState(*state));
        // Compared before any frame runs, as the next frame would change the state.
        EXPECT_EQ(*other->saveState(), *state);
        EXPECT_EQ(runHash(*other, 300), first) << name;
    }
}

TEST(SpectrumCore, A128KStateLoadsIntoA48KCoreAndOtherFilesAreRefused) {
    auto c = core(smallTape(), "small.tap");
    // The file starts on the 48K and reaches the 128K only through the second try, so the state
    // below belongs to another model than a fresh core of the same file has.
    runUntil(*c, [&] { return c->model() == SpectrumModel::k128; }, 600);
    ASSERT_EQ(c->model(), SpectrumModel::k128);
    for (int f = 0; f < 30; ++f) c->runFrame();
    auto state = *c->saveState();
    drainAudio(*c);
    auto fresh = core(smallTape(), "small.tap");
    EXPECT_EQ(fresh->model(), SpectrumModel::k48);
    ASSERT_TRUE(fresh->loadState(state));
    EXPECT_EQ(fresh->model(), SpectrumModel::k128);
    EXPECT_EQ(*fresh->saveState(), state);
    EXPECT_EQ(runHash(*fresh, 20), runHash(*c, 20));

    auto other = core(tapBytesFile("other", 0x9000, pattern(10, 2)), "other.tap");
    for (int f = 0; f < 10; ++f) other->runFrame();
    // A refused load must change nothing, so the save taken before is compared byte for byte with
    // one taken after each refusal.
    const auto before = *other->saveState();
    EXPECT_FALSE(other->loadState(state));
    EXPECT_EQ(*other->saveState(), before);
    // A damaged state of the same file: refused, the core put back.
    auto own = before;
    own.resize(own.size() - 1);
    EXPECT_FALSE(other->loadState(own));
    EXPECT_EQ(*other->saveState(), before);
    auto damaged = before;
    // The offset counts from the end of the state: a field added after autoLoad moves it, and this
    // number has to follow.
    damaged[damaged.size() - 28] = 3;  // the core's autoLoad
    EXPECT_FALSE(other->loadState(damaged));
    EXPECT_EQ(*other->saveState(), before);
    // A 128K state of this file refused part way: the core goes back to the 48K.
    auto model128 = state;
    StateReader peek(model128);
    peek.header("ZXSpectrum", 1);
    // The file's checksum matches, so the refusal below cannot come from the check for another
    // file.
    EXPECT_EQ(peek.u32(), Checksums::crc32(smallTape()));
    auto shortState = state;
    // Half of the state ends inside the picture, beyond the model and the 131072 bytes of RAM. The
    // load is thus well under way when the data runs out, and the old machine has to be put back.
    shortState.resize(shortState.size() / 2);
    auto back = core(smallTape(), "small.tap");
    for (int f = 0; f < 5; ++f) back->runFrame();
    const auto saved = *back->saveState();
    EXPECT_FALSE(back->loadState(shortState));
    EXPECT_EQ(back->model(), SpectrumModel::k48);
    EXPECT_EQ(*back->saveState(), saved);
}

// No frame is run, so the bytes written straight into RAM stay as they are. On the 48K the pages
// follow the processor's addresses from 0x4000 up: banks 5, 2 and 0, then nothing from 0xC000.
TEST(SpectrumCore, AchievementMemoryPages) {
    auto c48 = core(smallTape(), "small.tap");
    auto& m = c48->machine();
    m.ram[5 * 16384] = 0x51;
    m.ram[5 * 16384 + 0x3FFF] = 0x52;
    m.ram[2 * 16384] = 0x21;
    m.ram[0 * 16384 + 0x3FFF] = 0x03;
    EXPECT_EQ(c48->achievementByte(0), 0x51);
    EXPECT_EQ(c48->achievementByte(0x3FFF), 0x52);
    EXPECT_EQ(c48->achievementByte(0x4000), 0x21);
    EXPECT_EQ(c48->achievementByte(0xBFFF), 0x03);
    EXPECT_EQ(c48->achievementByte(0xC000), std::nullopt);
    auto c128 = core(smallTape(), "small 128.tap");
    auto& k = c128->machine();
    // The first three pages match the 48K's and the other banks follow in rising order: address
    // 0xC000 is page 3, which is bank 1. Testing both ends of each page catches a wrong page size.
    const int banks[8] = {5, 2, 0, 1, 3, 4, 6, 7};
    for (int page = 0; page < 8; ++page) {
        k.ram[static_cast<size_t>(banks[page]) * 16384] = static_cast<uint8_t>(page + 1);
        k.ram[static_cast<size_t>(banks[page]) * 16384 + 0x3FFF] = static_cast<uint8_t>(page + 100);
    }
    for (uint32_t page = 0; page < 8; ++page) {
        EXPECT_EQ(c128->achievementByte(page << 14), page + 1);
        EXPECT_EQ(c128->achievementByte((page << 14) + 0x3FFF), page + 100);
    }
    EXPECT_EQ(c128->achievementByte(0x20000), std::nullopt);
}

TEST(SpectrumCore, ConsoleTapeButtons) {
    auto c = core(smallTape(), "small.tap", false);
    c->setTapeTraps(false);
    auto& tape = c->machine().tape;
    c->setInput(1, 1);  // play
    EXPECT_TRUE(tape.playing);
    // Started by the player, which is kept apart from a start by the machine.
    EXPECT_FALSE(tape.autoPlaying);
    c->runFrame();
    // Released first, so that the next call is a new press and not the same one held down.
    c->setInput(1, 0);
    c->setInput(1, 1);  // stop: the time to the next edge is kept
    EXPECT_FALSE(tape.playing);
    ASSERT_TRUE(tape.pendingRemaining);
    const int64_t remaining = *tape.pendingRemaining;
    EXPECT_GE(remaining, 0);
    // No more than one pilot pulse, as a single frame is not enough to leave the pilot.
    EXPECT_LE(remaining, 2168);
    c->setInput(1, 0);
    c->setInput(1, 1);  // play again: the interrupted pulse goes on
    EXPECT_TRUE(tape.playing);
    // The sum is the machine's running time, the frame's position plus all frames before it; the
    // edge is due after just the part of the pulse that was left.
    EXPECT_EQ(tape.nextEdge, c->machine().frameT + c->machine().framesBase + remaining);
    c->setInput(1, 2);  // rewind
    EXPECT_FALSE(tape.playing);
    EXPECT_EQ(tape.block, 0);
    // The same bit on port 1 would change the joystick mode.
    c->setInput(7, 4);  // another port: nothing
    EXPECT_EQ(c->machine().keyboard.joystickMode, 0);
}
