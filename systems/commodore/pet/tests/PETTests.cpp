// The PET board without ROMs of its own: the memory map and I/O decode, the CRTC
// registers, the 2001's sync, the frame bound, shift lock and the CB2 sound steps.
#include <gtest/gtest.h>

#include <vector>

#include "systems/commodore/pet/PET.hpp"

using namespace vantile;
using namespace vantile::pet;

namespace {

// A board whose ROM is a loop at $F000 (`jmp $F000`), powered on.
std::unique_ptr<PET> board(PET::Model model, int ram = 32768) {
    auto m = std::make_unique<PET>(model, ram, nullptr);
    m->rom.fill(0xEA);
    const size_t f000 = 0xF000 - 0x9000;
    m->rom[f000] = 0x4C;
    m->rom[f000 + 1] = 0x00;
    m->rom[f000 + 2] = 0xF0;
    m->rom[0xFFFC - 0x9000] = 0x00;
    m->rom[0xFFFD - 0x9000] = 0xF0;
    m->powerOn();
    return m;
}

void crtc(PET& m, int reg, int value) {
    m.poke(0xE880, static_cast<uint8_t>(reg));
    m.poke(0xE881, static_cast<uint8_t>(value));
}

}  // namespace

TEST(PET, MemoryMapAndDecode) {
    auto m40 = board(PET::Model::pet3032);
    auto m80 = board(PET::Model::pet8032);
    for (auto* m : {m40.get(), m80.get()}) {
        m->videoRAM[0x000] = 0x11;
        m->videoRAM[0x400] = 0x22;
    }
    EXPECT_EQ(m40->peek(0x8400), 0x11) << "1 KiB mirrored";
    EXPECT_EQ(m80->peek(0x8400), 0x22) << "2 KiB on the 8032";
    EXPECT_EQ(m40->peek(0x8800), 0);
    m40->poke(0x8800, 0x33);
    EXPECT_EQ(m40->videoRAM[0], 0x11);
    auto small = board(PET::Model::pet2001, 8192);
    small->poke(0x2000, 0x44);
    EXPECT_EQ(small->peek(0x2000), 0);
    small->poke(0x1FFF, 0x44);
    EXPECT_EQ(small->peek(0x1FFF), 0x44);
    m40->rom[0xE7FF - 0x9000] = 0x5A;
    m40->rom[0xF000 - 0x9000] = 0xA5;
    EXPECT_EQ(m40->peek(0xE7FF), 0x5A);
    EXPECT_EQ(m40->peek(0xF000), 0xA5);
    // PIA 1 at bit 4, PIA 2 at bit 5, the VIA at bit 6; several at once read as the AND.
    auto& m = *m40;
    m.pia1.write(1, 0x04);
    m.keyRow = 3;
    EXPECT_EQ(m.peek(0xE810), 0xF3) << "key row in bits 0-3, no tape: sense high";
    m.via.write(3, 0xFF);
    m.via.write(1, 0x3C);
    EXPECT_EQ(m.peek(0xE850), 0xF3 & 0xDF) << "VIA port B: bit 5 low outside vertical sync";
    EXPECT_EQ(m.peek(0xE841), 0x3C);
    EXPECT_EQ(m.peek(0xE800), 0xFF);
    m.poke(0xE830, 0x00);  // both PIAs: direction registers of port A
    EXPECT_EQ(m.pia2.ddrA, 0);
    // Without a CRTC the high addresses are only the chips under them.
    EXPECT_EQ(m.peek(0xE881), 0xFF);
}

TEST(PET, CRTCRegistersThroughTheBus) {
    auto m = board(PET::Model::pet4032);
    crtc(*m, 12, 0x10);
    EXPECT_EQ(m->crtc->registers[12], 0x10);
    EXPECT_EQ(m->peek(0xE881), 0) << "R12 does not read back";
    crtc(*m, 14, 0x25);
    EXPECT_EQ(m->peek(0xE881), 0x25);
    EXPECT_EQ(m->peek(0xE880), 0xFF) << "even addresses are not the CRTC's";
    m->via.write(3, 0xFF);
    m->via.write(1, 0x0F);
    EXPECT_EQ(m->peek(0xE8C1), 0x05) << "ANDed with the VIA's port A";
    crtc(*m, 1, 40);
    crtc(*m, 6, 25);
    crtc(*m, 13, 0x34);
    crtc(*m, 12, 0x01);
    crtc(*m, 9, 7);
    auto l = m->layout();
    EXPECT_EQ(l.textColumns, 40);
    EXPECT_EQ(l.textRows, 25);
    EXPECT_EQ(l.screenStart, 0x134);
    EXPECT_EQ(l.lineHeight, 8);
    EXPECT_FALSE(l.normalVideo);
    auto w = board(PET::Model::pet8032);
    crtc(*w, 1, 40);
    EXPECT_EQ(w->layout().textColumns, 80);
}

TEST(PET, SyncOfThe2001) {
    auto m = board(PET::Model::pet2001);
    std::vector<uint64_t> ends;
    for (int f = 0; f < 4; ++f) {
        m->runFrame();
        ends.push_back(m->cycles);
    }
    // A frame ends on the cycle of the rising toggle or within the instruction after it.
    const uint64_t expected[] = {8333, 25000, 41666, 58333};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GE(ends[i], expected[i]) << i;
        EXPECT_LT(ends[i], expected[i] + 3) << i;
    }
    EXPECT_TRUE(m->sync);
    EXPECT_TRUE(m->pia1.inCB1);
    EXPECT_EQ(m->syncCount, 7u);
}

TEST(PET, FramesWithoutVerticalSyncAreBounded) {
    struct Case {
        std::vector<std::pair<int, int>> regs;
        uint64_t cycles;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{{0, 49}, {4, 39}, {5, 0}, {7, 32}, {9, 9}}, 20000, "a 50 Hz screen"},
        {{{0, 49}, {4, 39}, {5, 0}, {7, 40}, {9, 9}}, PET::frameBound, "R7 = R4 + 1 never syncs"},
        {{{0, 10}, {4, 39}, {9, 9}}, 64 * 312, "R0 < 16: the 64 x 312 fallback"},
    };
    for (const auto& c : cases) {
        auto m = board(PET::Model::pet4032);
        for (auto [r, v] : c.regs) crtc(*m, r, v);
        m->crtc->reset();
        for (int f = 0; f < 3; ++f) m->runFrame();
        uint64_t before = m->cycles;
        m->runFrame();
        EXPECT_NEAR(static_cast<double>(m->cycles - before), static_cast<double>(c.cycles), 3) << c.what;
    }
}

// A reset during vertical sync ends it; PIA 1's CB1 must see that so the next sync's
// rising edge still sets the flag the firmware's 60 Hz interrupt comes from.
TEST(PET, ResetInVerticalSyncKeepsTheNextSyncEdge) {
    for (auto model : {PET::Model::pet4032, PET::Model::pet2001}) {
        for (bool inSync : {true, false}) {
            auto m = board(model);
            if (model == PET::Model::pet4032)
                for (auto [r, v] : {std::pair{0, 49}, {4, 39}, {5, 0}, {7, 32}, {9, 9}}) crtc(*m, r, v);
            for (int f = 0; f < 3; ++f) m->runFrame();  // each frame ends just after the sync rose
            if (!inSync) {
                // Past the sync's end (16 lines; the 2001's half period), before the next.
                uint64_t stop = m->cycles + (model == PET::Model::pet2001 ? 9000 : 2000);
                while (m->cycles < stop) m->cpu.step();
            }
            ASSERT_EQ(m->verticalSync(), inSync) << static_cast<int>(model);
            m->powerOn();
            EXPECT_FALSE(m->verticalSync());
            EXPECT_FALSE(m->pia1.inCB1) << "CB1 follows the ended sync";
            EXPECT_FALSE(m->pia1.irqB1) << "the fall came while the PIA was held in reset";
            m->poke(0xE813, 0x02);  // CB1 on the rising edge, no interrupt output
            m->runFrame();
            EXPECT_TRUE(m->verticalSync());
            EXPECT_TRUE(m->pia1.irqB1) << static_cast<int>(model) << (inSync ? " reset in sync" : " reset outside");
        }
    }
}

TEST(PET, KeyboardRowsShiftLockAndTapeSense) {
    for (auto model : {PET::Model::pet3032, PET::Model::pet8032}) {
        auto m = board(model);
        int shiftRow = model == PET::Model::pet8032 ? 6 : 8;
        m->pia1.write(0, 0x0F);  // port A bits 0-3 drive the row
        m->pia1.write(1, 0x04);
        m->pia1.write(3, 0x04);
        m->keyRows[static_cast<size_t>(shiftRow)] = 0xFF;
        m->keyRows[2] = 0xFB;
        m->pia1.write(0, static_cast<uint8_t>(shiftRow));
        EXPECT_EQ(m->pia1.read(2), 0xFF);
        m->shiftLock = true;
        EXPECT_EQ(m->pia1.read(2), 0xFE) << "shift lock holds the left Shift";
        m->pia1.write(0, 2);
        EXPECT_EQ(m->pia1.read(2), 0xFB);
        m->pia1.write(0, 12);
        EXPECT_EQ(m->pia1.read(2), 0xFF) << "rows 10-15 have no keys";
    }
}

TEST(PET, CB2SoundSteps) {
    auto m = board(PET::Model::pet3032);
    EXPECT_TRUE(m->cb2) << "the 6522 starts with CB2 high";
    m->write(0xE84C, 0xC0);
    m->runFrame();
    m->runFrame();
    std::vector<float> drain(4000);
    while (m->audio.read(drain.data(), 4000) > 0) {
    }
    // CB2 high then low through the VIA's manual output mode, 1,000 cycles apart.
    for (int i = 0; i < 2000; ++i) m->read(0xF000);
    m->write(0xE84C, 0xE0);
    EXPECT_TRUE(m->cb2);
    EXPECT_FLOAT_EQ(m->audioLevel, 0.25f);
    for (int i = 0; i < 1000; ++i) m->read(0xF000);
    m->write(0xE84C, 0xC0);
    EXPECT_FALSE(m->cb2);
    EXPECT_FLOAT_EQ(m->audioLevel, 0.0f);
    m->runFrame();
    std::vector<float> s(2000);
    auto n = m->audio.read(s.data(), static_cast<int64_t>(s.size()));
    ASSERT_GT(n, 500);
    // At 48 kHz the pulse is ~48 samples long and starts ~96 samples in.
    float high = 0;
    int peakAt = 0;
    for (int64_t i = 0; i < n; ++i)
        if (s[static_cast<size_t>(i)] > high) high = s[static_cast<size_t>(i)], peakAt = static_cast<int>(i);
    // The steps are +0.25 and -0.25 over a baseline the high-pass filter still pulls along.
    ASSERT_GT(peakAt, 60);
    EXPECT_NEAR(high - s[static_cast<size_t>(peakAt - 60)], 0.25, 0.03);
    EXPECT_NEAR(high - s[static_cast<size_t>(peakAt + 80)], 0.25, 0.03);
    EXPECT_NEAR(peakAt, 120, 30);
}

TEST(PET, StateRoundTripAndRangeChecks) {
    auto m = board(PET::Model::pet4032);
    crtc(*m, 0, 49);
    crtc(*m, 4, 39);
    crtc(*m, 7, 32);
    crtc(*m, 9, 9);
    for (int f = 0; f < 5; ++f) m->runFrame();
    StateWriter w;
    m->save(w);
    auto n = board(PET::Model::pet4032);
    StateReader r(w.data);
    n->load(r);
    ASSERT_FALSE(r.failed());
    for (int f = 0; f < 5; ++f) {
        m->runFrame();
        n->runFrame();
    }
    EXPECT_EQ(m->cycles, n->cycles);
    EXPECT_EQ(m->crtc->lineCount, n->crtc->lineCount);
    // A 2001 state does not fit a 4032 (no CRTC part).
    auto o = board(PET::Model::pet2001);
    StateWriter w2;
    o->save(w2);
    auto p = board(PET::Model::pet4032);
    StateReader r2(w2.data);
    p->load(r2);
    EXPECT_TRUE(r2.failed());
}
