// The board's schedule, interrupts, timers, coprocessor protocol and address map, each
// on a board built straight from an assembled set.
#include "systems/model2/board/Model2Board.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include <gtest/gtest.h>

using namespace vantile::model2;
using namespace model2_test;
using namespace i960_test::enc;

namespace {

// A ROM with the boot layout of the synthetic program and `code` at 0x1000.
std::vector<uint8_t> romWith(const std::vector<uint32_t>& code)
{
    std::vector<uint8_t> rom = mainProgram({});
    std::fill(rom.begin() + 0x1000, rom.end(), 0);
    for (size_t k = 0; k < code.size(); ++k) std::memcpy(&rom[0x1000 + 4 * k], &code[k], 4);
    return rom;
}

std::unique_ptr<Model2Board> boardOf(const std::string& variant, const std::vector<uint32_t>& code = {halt()},
                                     std::optional<uint32_t> key = std::nullopt)
{
    Model2ROMs roms;
    roms.set.name = "edge";
    roms.set.title = "Edge";
    roms.set.board = variant;
    roms.set.cryptKey = key;
    roms.regions["maincpu"] = romWith(code);
    return std::make_unique<Model2Board>(std::move(roms));
}

struct CountingPicture : Model2Picture {
    int walks = 0;
    void parseDisplayList(Model2Board&) override { ++walks; }
    void render(Model2Board&, uint32_t*) override {}
};

}  // namespace

TEST(Model2Board, TheFrameSkipBitWalksTheDisplayListOnEvenFramesOnly)
{
    for (uint32_t control : {0u, 1u}) {
        auto b = boardOf("Model2ADriver");
        auto picture = std::make_unique<CountingPicture>();
        CountingPicture* seen = picture.get();
        b->picture = std::move(picture);
        b->videoControl = control;
        for (int f = 0; f < 5; ++f) b->runFrame();
        EXPECT_EQ(seen->walks, control ? 3 : 5);  // frames 0, 2 and 4
        EXPECT_EQ(b->now, 5 * 424 * 1025);
    }
}

// Lines run in slices of any length, across frame ends and after whole frames, keep the
// frames' schedule: the display list walk and the vertical blank at line 384, the frame
// counted at line 424.
TEST(Model2Board, SlicesOfLinesKeepTheFramesSchedule)
{
    auto whole = boardOf("Model2ADriver"), sliced = boardOf("Model2ADriver");
    auto* wholeWalks = new CountingPicture, *slicedWalks = new CountingPicture;
    whole->picture.reset(wholeWalks);
    sliced->picture.reset(slicedWalks);
    whole->intena = sliced->intena = 1;
    auto same = [&](const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(sliced->now, whole->now);
        EXPECT_EQ(sliced->frameNumber, whole->frameNumber);
        EXPECT_EQ(slicedWalks->walks, wholeWalks->walks);
        EXPECT_EQ(sliced->intreq, whole->intreq);
    };
    sliced->runLines(384);
    EXPECT_EQ(slicedWalks->walks, 0);
    EXPECT_EQ(sliced->intreq & 1, 0u);
    sliced->runLines(1);
    EXPECT_EQ(slicedWalks->walks, 1);
    EXPECT_EQ(sliced->intreq & 1, 1u);
    sliced->runLines(500 - 385);
    sliced->runLines(348);
    whole->runFrame();
    whole->runFrame();
    same("two frames as slices");
    sliced->runFrame();
    whole->runLines(424);
    same("a frame after whole frames");
}

TEST(Model2Board, VerticalBlankAndEnableDelay)
{
    auto b = boardOf("Model2ADriver");
    b->runFrame();
    EXPECT_EQ(b->intreq & 1, 0u);  // not enabled at the time: no request
    b->intena = 1;
    EXPECT_EQ(b->intreq & 1, 0u);  // and enabling later raises none
    b->runFrame();
    EXPECT_EQ(b->intreq & 1, 1u);

    // An enable written now takes effect two cycles on.
    b->intena = 0;
    b->write(0x00E80004, 0x405, 4);
    ASSERT_TRUE(b->intenaPending);
    EXPECT_EQ(b->intena, 0u);
    EXPECT_EQ(b->intenaPending->value, 0x405u);
    EXPECT_GE(b->intenaPending->at, b->now + 2);
    b->runFrame();
    EXPECT_EQ(b->intena, 0x405u);
    EXPECT_FALSE(b->intenaPending);

    // A byte write to intreq clears the bits outside its byte and keeps its own.
    b->intreq = 0xFFFF;
    b->write(0x00E80001, 0xFF, 1);
    EXPECT_EQ(b->intreq, 0xFF00u);
}

TEST(Model2Board, TimersCountDownAndExpireAtASliceTop)
{
    auto b = boardOf("Model2ADriver");
    b->intena = 1u << 3;  // timer 1
    b->now = 5000;
    b->write(0x00F00004, 100, 4);
    b->now = 5099;
    b->serviceTimers();
    EXPECT_TRUE(b->timerRunning[1]);
    EXPECT_EQ(b->read(0x00F00004, 4) & 0xFFFFFFFF, 1u);
    b->now = 5100;
    b->serviceTimers();
    EXPECT_FALSE(b->timerRunning[1]);
    EXPECT_EQ(b->intreq, 1u << 3);
    EXPECT_EQ(b->read(0x00F00004, 4) & 0xFFFFFFFF, 0xFFFFFu);

    b->write(0x00F00000, 1000, 4);
    b->now += 300;
    EXPECT_EQ(b->read(0x00F00000, 4) & 0xFFFFFFFF, 700u);
    b->now += 700;
    b->serviceTimers();
    EXPECT_EQ(b->intreq & (1u << 2), 0u);  // timer 0 not enabled
}

// The line loop looks at the timers only once the earliest is due: each of several
// running timers still expires at the first slice top at or after its own time.
TEST(Model2Board, EveryRunningTimerExpiresInTheLineLoop)
{
    auto b = boardOf("Model2ADriver", {reg(ADDO, g(0), 1, g(0), true), ctrl(B, -4)});
    b->intena = 0x3Cu;                // all four timers
    b->write(0x00F00004, 300000, 4);  // timer 1, late in the frame
    b->write(0x00F00008, 2000, 4);    // timer 2, early
    b->write(0x00F0000C, 2000, 4);    // timer 3, at the same time
    b->runFrame();
    EXPECT_EQ(b->intreq & 0x3Cu, 0x38u);  // 1, 2 and 3; timer 0 never started
    EXPECT_FALSE(b->timerRunning[1] || b->timerRunning[2] || b->timerRunning[3]);
    // One restarted before it is due goes by its new time.
    b->intreq = 0;
    b->write(0x00F00000, 500000, 4);  // past the frame
    b->write(0x00F00000, 100, 4);
    b->runFrame();
    EXPECT_EQ(b->intreq & 0x3Cu, 0x04u);
}

TEST(Model2Board, UploadModeAndBoot)
{
    auto b = boardOf("Model2ADriver");
    b->write(0x00980000, 0x80000000, 4);
    for (uint32_t w : {0x11u, 0x22u, 0x33u}) b->write(0x00884000, w, 4);
    EXPECT_TRUE(b->tgp->halted);
    b->write(0x00980000, 0, 4);
    EXPECT_FALSE(b->tgp->halted);
    EXPECT_EQ(b->coproCount, 3u);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(b->tgp->program.read32(4 * k), 0x11u * (k + 1));
    EXPECT_TRUE(b->tgp->input.empty());

    // Two bits changing at once neither enters upload mode (the count runs on) nor boots.
    auto c = boardOf("Model2ADriver");
    c->coproCount = 5;
    c->write(0x00980000, 0x80000001, 4);
    EXPECT_EQ(c->coproCount, 5u);
    c->write(0x00980000, 0x00000000, 4);
    EXPECT_TRUE(c->tgp->halted);
    c->write(0x00884000, 0x44, 4);
    EXPECT_EQ(c->tgp->input.waiting(), 1u);
    // A tagged word carries its port.
    c->write(0x00880120, 0xFFFFFFFF, 4);
    EXPECT_EQ(c->tgp->input.words.back(), (0xFFFFFFFFu & 0x800FFFFF) | (0x12u << 23));
    // 0x980014 is a 2B and 2C register.
    EXPECT_EQ(c->read(0x00980014, 4) & 0xFFFFFFFF, 0u);
    auto d = boardOf("Model2BDriver");
    EXPECT_EQ(d->read(0x00980014, 4) & 0xFFFFFFFF, 0xFFFFFFFFu);
    d->write(0x00980000, 0x80000000, 4);
    d->write(0x00884000, 1, 4);
    EXPECT_EQ(d->read(0x00980014, 4) & 0xFFFFFFFF, 0u);
}

TEST(Model2Board, AnEmptyCoprocessorPortStallsTheI960)
{
    auto b = boardOf("Model2ADriver", {memb(LD, g(6), 12), 0x00884000, reg(ADDO, g(0), 1, g(0), true), ctrl(B, -4)});
    b->runFrame();
    EXPECT_EQ(m2_i960_pc(b->cpu()), 0x1000u);
    // Four words waiting: a four-word load takes all four from the same port.
    auto q = boardOf("Model2ADriver", {memb(LDQ, g(4), 12), 0x00884000, memb(LDQ, g(8), 12), 0x00900000, halt()});
    for (uint32_t w : {5u, 6u, 7u, 8u}) q->tgp->output.push(w);
    for (uint32_t k = 0; k < 4; ++k) q->bufferRAM.write32(4 * k, 0x100 + k);
    q->runFrame();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(m2_i960_register(q->cpu(), 20 + k), 5u + k);
        EXPECT_EQ(m2_i960_register(q->cpu(), 24 + k), 0x100u + k);
    }
    EXPECT_FALSE(Model2Board::burst(0x00884000));
    EXPECT_TRUE(Model2Board::burst(0x00900000));
    EXPECT_EQ(q->read(0x00884000, 4) >> 32, 0u);
    EXPECT_EQ(q->read(0x00500000, 4) >> 32, 1u);
}

TEST(Model2Board, TheI960WaitsWhileTheSHARCsInputOverflows)
{
    auto b = boardOf("Model2BDriver", {reg(ADDO, g(0), 1, g(0), true), ctrl(B, -4)});
    for (uint32_t k = 0; k < 17; ++k) b->write(0x00884000, k, 4);
    EXPECT_EQ(b->sharc->input.extra.size(), 1u);
    const int64_t before = b->now;
    b->runFrame();
    EXPECT_EQ(m2_i960_register(b->cpu(), 16), 0u);  // never ran
    EXPECT_EQ(b->now - before, 424 * 1025);
    // The TGPx4's FIFO holds eight.
    auto c = boardOf("Model2CDriver");
    for (uint32_t k = 0; k < 9; ++k) c->write(0x00884000, k, 4);
    EXPECT_EQ(c->tgpx4->input.live(), 8u);
    EXPECT_EQ(c->tgpx4->input.extra.size(), 1u);
}

TEST(Model2Board, PortsOfTheAddressMap)
{
    auto b = boardOf("Model2ADriver");
    // The serial line: status OR 0x80 in bits 16-23; a byte read of lane 1 takes nothing.
    b->uart.receiveFromSound(0x5A);  // dropped: the receiver is off
    EXPECT_EQ(b->read(0x01C80000, 4) & 0x00800000, 0x00800000u);
    b->write(0x01C80000, 0x4E << 16, 4);
    b->write(0x01C80000, 0x04 << 16, 4);
    b->uart.receiveFromSound(0x5A);
    EXPECT_EQ(b->read(0x01C80001, 1) & 0xFF, 0u);
    EXPECT_TRUE(b->uart.status() & Model2UART::rxReady);
    EXPECT_EQ(b->read(0x01C80000, 4) & 0xFF, 0x5Au);
    EXPECT_FALSE(b->uart.status() & Model2UART::rxReady);
    // The geometrizer's registers.
    b->write(0x01040000, 0x12, 4);
    EXPECT_EQ(b->crtcX, 102);
    EXPECT_EQ(b->renderX, 102);
    b->write(0x01160000, 0x10, 2);
    EXPECT_EQ(b->crtcY, 146);
    b->write(0x00802008, 0x123, 4);
    EXPECT_EQ(b->geoWriteStart, 0u);
    b->write(0x00801008, 0x123, 4);
    EXPECT_EQ(b->read(0x00802008, 4) & 0xFFFFFFFF, 0x123u);
    b->write(0x00803008, 0xFFF40, 4);
    EXPECT_EQ(b->geoReadStart, 0xFFF40u);
    b->write(0x00801008, 0x10, 4);
    b->write(0x00800010, 0x80000005, 4);  // tag 1, bit 31
    EXPECT_EQ(b->bufferRAM.read32(0x10), 0x80800005u);
    // Texture RAM halves and the identification words.
    b->write(0x12000004, 0xBEEF, 4);
    b->write(0x12000000, 0x1234, 4);
    EXPECT_EQ(b->textureRAM0.read32(0), 0xBEEF1234u);
    EXPECT_EQ((b->read(0x00980030, 4) & 0xFF), 0u);
    // Cabinet registers in pairs.
    b->io.inputs[0] = 0;
    EXPECT_EQ(b->read(0x01C00000, 4) & 0xFF00FF, 0xFF00FFu);
    // Without a key the decryption window is unmapped.
    EXPECT_EQ(b->read(0x01D9000C, 4) & 0xFFFFFFFF, 0u);
    EXPECT_FALSE(b->crypt);
}

TEST(Model2Board, TheDecryptionWindow)
{
    auto run = [](bool narrowFirst) {
        auto b = boardOf("Model2ADriver", {halt()}, 0x12345678u);
        for (uint32_t k = 0; k < 64; ++k) b->crypt->ram.write32(4 * k, k * 0x9E3779B9u);
        b->write(0x01D9000C, 0x5555, 4);  // subkey
        b->write(0x01D90008, 0, 4);       // address, both halves
        std::vector<uint32_t> words;
        if (narrowFirst) {
            EXPECT_EQ(b->read(0x01D9000C, 2) & 0xFFFF, 0u);  // takes nothing
        }
        for (int k = 0; k < 6; ++k) words.push_back(uint32_t(b->read(0x01D9000E, 2) & 0xFFFF));
        return words;
    };
    const auto plain = run(false);
    EXPECT_EQ(plain[0], 0u);  // the dummy read after an address write
    EXPECT_EQ(run(true), plain);
    // A byte write to the upper half of 0x0C does nothing; the RAM is a direct region.
    auto b = boardOf("Model2ADriver", {memb(LDA, g(4), 12), 0xCAFE, memb(ST, g(4), 12), 0x01D80010, halt()}, 1u);
    b->runFrame();
    EXPECT_EQ(b->crypt->ram.read32(0x10), 0xCAFEu);
    EXPECT_EQ(b->crypt->sourceWord(8), 0xFECAu);
    EXPECT_EQ(b->crypt->sourceWord(0x8000), 0u);
}

TEST(Model2Board, ResetPresetsTheBufferRAMAndHoldsTheCoprocessors)
{
    auto b = boardOf("Model2CDriver");
    b->write(0x00980000, 0x80000000, 4);
    b->write(0x00980000, 0, 4);
    EXPECT_FALSE(b->tgpx4->halted);
    b->write(0x00884000, 1, 4);
    b->backupRAM.write32(0, 0x77);
    b->reset();
    EXPECT_TRUE(b->tgpx4->halted);
    EXPECT_TRUE(b->tgpx4->input.empty());
    EXPECT_EQ(b->bufferRAM.read32(0x1FFFC), 0x07800F0Fu);
    EXPECT_EQ(b->backupRAM.read32(0), 0x77u);
    EXPECT_EQ(b->timerValue[3], 0xFFFFFu);
}

TEST(Model2Board, AKeyedSetsProgramReadsTheDecryptedStream)
{
    // The i960 fills the source RAM, writes the subkey and the address, then takes
    // eight words from the data port into work RAM; a chip driven directly with the same
    // key and data gives the same words.
    // Chip words (big-endian in the RAM): a plain block header of 16 bytes, then data.
    const uint16_t chip[16] = {0x0000, 0x0F00, 0xBEEF, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1111,
                               0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999};
    auto swap = [](uint16_t w) { return uint32_t(uint16_t(w << 8 | w >> 8)); };
    uint32_t source[8];
    for (int k = 0; k < 8; ++k) source[k] = swap(chip[2 * k]) | swap(chip[2 * k + 1]) << 16;
    Code c{{}, 0x1000};
    for (uint32_t k = 0; k < 8; ++k) c.store(source[k], 0x01D80000 + 4 * k, g(4));
    c.store(0x1234, 0x01D9000C, g(4));
    c.store(0, 0x01D90008, g(4));
    for (uint32_t k = 0; k < 8; ++k) {
        c.ld(g(5), 0x01D9000C);
        c.st(g(5), 0x00500000 + 4 * k);
    }
    c << halt();
    const uint32_t key = 0x0C5A3E71;
    auto b = boardOf("Model2BDriver", c.words, key);
    b->runFrame();

    Model2Crypt direct(key);
    for (uint32_t k = 0; k < 8; ++k) direct.ram.write32(4 * k, source[k]);
    direct.write(0x000C, 0x1234, 0xFFFFFFFF);
    direct.write(0x0008, 0, 0xFFFFFFFF);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(b->workRAM.read32(4 * k), uint32_t(direct.decrypt()) << 16) << k;
    EXPECT_EQ(b->workRAM.read32(0), 0u);  // the dummy read
    uint32_t any = 0;
    for (uint32_t k = 1; k < 8; ++k) any |= b->workRAM.read32(4 * k);
    EXPECT_NE(any, 0u);
    EXPECT_EQ(b->crypt->ram.read32(4), direct.ram.read32(4));
}

TEST(Model2Board, SerialBytesGoOutACharacterApart)
{
    // Mode 0x4E: 8 data bits, one stop bit, clock / 16 (800 cycles a bit): 8,000 a character.
    Code c{{}, 0x1000};
    for (uint32_t v : {0x4Eu, 0x05u}) {
        c.lda(g(4), v);
        c.stob(g(4), 0x01C80002);
    }
    for (uint32_t v : {0x41u, 0x42u}) {
        c.lda(g(4), v);
        c.stob(g(4), 0x01C80000);
    }
    c << halt();
    auto b = boardOf("Model2ADriver", c.words);
    std::vector<std::pair<uint8_t, int64_t>> sent;
    b->uart.deliver = [&](uint8_t byte) { sent.push_back({byte, b->now}); };
    b->runFrame();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 0x41);
    EXPECT_EQ(sent[1].first, 0x42);
    EXPECT_GE(sent[1].second - sent[0].second, 8000 - 64);
    EXPECT_LE(sent[1].second - sent[0].second, 8000 + 64);
    EXPECT_EQ(b->uart.frameCycles(), 8000);
}

TEST(Model2Board, AStoppedSHARCLosesItsOverflowAndItsPortReadsZero)
{
    // The SHARC's first instruction is a multi-function operation it doesn't have.
    using namespace sharc_test::enc;
    const auto upload = sharcUpload({{0x20005, compute(multi(2, 0, 0, 0, 4, 8, 12))}});
    auto b = boardOf("Model2BDriver", {memb(LD, g(6), 12), 0x00884000, reg(ADDO, g(0), 1, g(0), true), ctrl(B, -4)});
    b->write(0x00980000, 0x80000000, 4);
    for (uint32_t w : upload) b->write(0x00884000, w, 4);
    b->write(0x00980000, 0, 4);
    for (uint32_t k = 0; k < 20; ++k) b->write(0x00884000, k, 4);
    EXPECT_EQ(b->sharc->input.extra.size(), 4u);
    b->runFrame();
    ASSERT_NE(b->sharc->error(), nullptr);
    EXPECT_TRUE(b->sharc->input.extra.empty());
    EXPECT_GT(m2_i960_register(b->cpu(), 16), 1000u);  // the i960 runs: its port read gave 0
    EXPECT_EQ(m2_i960_register(b->cpu(), 22), 0u);
    EXPECT_EQ(b->failure()->rfind("The Model 2's geometry processor (SHARC) stopped: ", 0), 0u);
}

// The DSP looks at its flag inputs only while it runs: the i960's queue changes reach
// them when its next run starts, its own at once.
TEST(Model2Board, TheSHARCsFlagsFollowBothQueues)
{
    using namespace sharc_test::enc;
    auto boot = [](Model2Board& b, const std::map<uint32_t, uint64_t>& image) {
        b.write(0x00980000, 0x80000000, 4);
        for (uint32_t w : sharcUpload(image)) b.write(0x00884000, w, 4);
        b.write(0x00980000, 0, 4);
    };
    const std::vector<uint32_t> spin = {reg(ADDO, g(0), 1, g(0), true), ctrl(B, -4)};
    {
        // Wait while FLAG0 (no input), take a word, wait while FLAG1 (output full), give it.
        auto b = boardOf("Model2BDriver", spin);
        boot(*b, {{0x20005, jump(0x20005, 9)},
                  {0x20006, dm_to_ureg(0x08, 0x400000)},
                  {0x20007, jump(0x20007, 10)},
                  {0x20008, ureg_to_dm(0x08, 0xC00000)},
                  {0x20009, jump(0x20005)}});
        for (uint32_t k = 0; k < 20; ++k) b->write(0x00884000, 100 + k, 4);
        b->runFrame();
        // Sixteen out, the seventeenth held by FLAG1: no word went to the overflow.
        EXPECT_EQ(b->sharc->output.live(), 16u);
        EXPECT_TRUE(b->sharc->output.extra.empty());
        EXPECT_EQ(b->sharc->input.live(), 3u);
        std::vector<uint32_t> seen;
        for (int k = 0; k < 16; ++k) seen.push_back(uint32_t(b->read(0x00884000, 4)));
        b->runFrame();
        // The rest once the i960 made room, and nothing read from the empty input.
        EXPECT_EQ(b->sharc->output.live(), 4u);
        while (!b->sharc->output.empty()) seen.push_back(uint32_t(b->read(0x00884000, 4)));
        std::vector<uint32_t> sent(20);
        for (uint32_t k = 0; k < 20; ++k) sent[k] = 100 + k;
        EXPECT_EQ(seen, sent);
        EXPECT_FALSE(b->failure());
    }
    {
        // A program that makes FLAG0 an output is stopped once the board drives it.
        auto b = boardOf("Model2BDriver", spin);
        boot(*b, {{0x20005, ureg_imm(0x7A, 1u << 15)}, {0x20006, jump(0x20006)}});
        b->runFrame();
        EXPECT_FALSE(b->failure());  // FLAG0 stays high while no word comes
        b->write(0x00884000, 1, 4);
        b->runFrame();
        ASSERT_TRUE(b->failure());
        EXPECT_NE(b->failure()->find("flag 0 is set output"), std::string::npos) << *b->failure();
        EXPECT_TRUE(b->sharc->failed());
    }
}

// The i960 reaches the coprocessor port's words directly, but not while the bus log
// is on: then they go through the bus callbacks and are logged.
TEST(Model2Board, TheBusLogStillSeesTheCoprocessorPort)
{
    auto& d = Model2Board::diagnostics();
    const auto saved = d.busLog;
    d.busLog = std::pair<uint32_t, uint32_t>{0x00884000, 0x00884003};
    testing::internal::CaptureStdout();
    {
        auto b = boardOf("Model2BDriver", {mema(LDA, g(0), 0x123), memb(ST, g(0), 12), 0x00884000, halt()});
        b->runFrame();
        EXPECT_EQ(b->sharc->input.live(), 1u);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    d.busLog = saved;
    EXPECT_NE(out.find("W 0 00884000 00000123 FFFFFFFF"), std::string::npos) << out;
}

TEST(Model2Board, TheFirstBoardShowsItsProgramAt0x220000)
{
    // ld 0x220000 -> g4; st g4 -> 0x220000 (lost); ld 0x220000 -> g5; st -> work RAM; and on 2A it is RAM.
    const std::vector<uint32_t> code = {memb(LD, g(4), 12), 0x00220000, memb(LDA, g(6), 12), 0x1234, memb(ST, g(6), 12),
                                        0x00220000, memb(LD, g(5), 12), 0x00220000, halt()};
    for (const char* variant : {"Model2ODriver", "Model2ADriver"}) {
        SCOPED_TRACE(variant);
        Model2ROMs roms;
        roms.set.board = variant;
        roms.regions["maincpu"] = romWith(code);
        roms.regions["maincpu"].resize(0x30000);
        const uint32_t marker = 0xC0FFEE11;
        std::memcpy(&roms.regions["maincpu"][0x20000], &marker, 4);
        Model2Board b(std::move(roms));
        b.runFrame();
        const bool first = std::string(variant) == "Model2ODriver";
        EXPECT_EQ(m2_i960_register(b.cpu(), 20), first ? marker : 0u);
        EXPECT_EQ(m2_i960_register(b.cpu(), 21), first ? marker : 0x1234u);
        EXPECT_EQ(bool(b.tgp), true);
        EXPECT_FALSE(b.sound);
    }
}
