// The machine's cycle timers: countdowns, periodic callbacks that must not drift, the
// full registry, and snapshots across machines whose paddles did or didn't start.
#include <gtest/gtest.h>

#include <cstring>

#include "Apple2TestSupport.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/apple2/core/a2e_shim.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<a2e_t> machine() {
    auto m = std::make_unique<a2e_t>();
    const auto fw = standIns();
    a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data());
    return m;
}

// Puts `loop` at $0300 followed by JMP $0300 and runs single instructions until
// `cycles` more have passed.
void spin(a2e_t* m, std::vector<uint8_t> loop, uint64_t cycles) {
    loop.insert(loop.end(), {0x4C, 0x00, 0x03});
    std::memcpy(&m->main[0x300], loop.data(), loop.size());
    m->cpu_state &= ~A2E_BUS_RESET;
    m->cpu.pc = 0x300;
    m->trace_cpu = 2;  // one instruction a batch
    const uint64_t end = a2e_cycles(m) + cycles;
    while (a2e_cycles(m) < end) a2e_run(m);
}

const std::vector<uint8_t> kEveryCycleOnTheBus = {0xA5, 0x10};  // LDA $10: three accesses
const std::vector<uint8_t> kQuietCycles = {0xAA};                 // TAX: its second cycle is internal

struct Fires {
    std::vector<uint64_t> at;
    int64_t period = 65;  // prime to the test loops' lengths (7 and 6 cycles), so calls come at every phase
};

int64_t record(a2e_t* m, void* p) {
    auto* f = static_cast<Fires*>(p);
    f->at.push_back(a2e_cycles(m));
    return f->period;
}

}  // namespace

TEST(Apple2Timers, CountdownReadsItsCyclesLeftAndStaysIdleAfterwards) {
    auto m = machine();
    const uint8_t id = a2e_timer_register(m.get(), nullptr, nullptr, 0, "countdown");
    ASSERT_LT(id, A2E_TIMERS);
    spin(m.get(), kEveryCycleOnTheBus, 500);
    EXPECT_EQ(a2e_timer_get(m.get(), id), 0);  // registered idle: never runs on its own
    ASSERT_EQ(a2e_timer_set(m.get(), id, 100), 0);
    EXPECT_EQ(a2e_timer_get(m.get(), id), 100);
    const uint64_t start = a2e_cycles(m.get());
    spin(m.get(), kEveryCycleOnTheBus, 60);
    EXPECT_EQ(a2e_timer_get(m.get(), id), int64_t(100 - (a2e_cycles(m.get()) - start)));
    spin(m.get(), kEveryCycleOnTheBus, 100);
    EXPECT_EQ(a2e_timer_get(m.get(), id), 0);
    spin(m.get(), kEveryCycleOnTheBus, 1000);
    EXPECT_EQ(a2e_timer_get(m.get(), id), 0);
    // Unknown ids: read 0, refuse a set.
    for (uint8_t bad : {uint8_t(63), uint8_t(64), uint8_t(255)}) {
        EXPECT_EQ(a2e_timer_get(m.get(), bad), 0) << int(bad);
        EXPECT_EQ(a2e_timer_set(m.get(), bad, 10), -1) << int(bad);
    }
}

TEST(Apple2Timers, PeriodicCallbackRunsOnItsOwnScheduleHoweverLateItIsCalled) {
    // With accesses on every cycle the callback runs on its due cycle; with internal
    // cycles between accesses it may run a cycle late, but the next one is counted
    // from the due cycle, not from the late call.
    for (const auto* loop : {&kEveryCycleOnTheBus, &kQuietCycles}) {
        auto m = machine();
        Fires fires;
        const uint64_t start = a2e_cycles(m.get());
        const uint8_t id = a2e_timer_register(m.get(), record, &fires, 100, "periodic");
        ASSERT_LT(id, A2E_TIMERS);
        spin(m.get(), *loop, 100 + 65 * 40);
        ASSERT_GE(fires.at.size(), 40u);
        int late = 0;
        for (size_t k = 0; k < fires.at.size(); ++k) {
            const uint64_t due = start + 100 + 65 * k;
            ASSERT_GE(fires.at[k], due) << k;
            ASSERT_LE(fires.at[k], due + 1) << k;
            late += fires.at[k] != due;
        }
        if (loop == &kEveryCycleOnTheBus) EXPECT_EQ(late, 0);
        else EXPECT_GT(late, 0);  // the case this test is about did happen
        // A callback that asks for 0 cycles goes idle.
        fires.period = 0;
        const size_t before = fires.at.size();
        spin(m.get(), *loop, 200);
        EXPECT_EQ(fires.at.size(), before + 1);
        EXPECT_EQ(a2e_timer_get(m.get(), id), 0);
    }
}

TEST(Apple2Timers, RegistryHoldsSixtyFourAndTheLineTimerIsOneOfThem) {
    auto m = machine();
    // The line timer and the Disk II's two.
    ASSERT_NE(m->disk2, nullptr);
    EXPECT_EQ(m->timer_map, 1ull << m->line_timer | 1ull << m->disk2->timer_off_id | 1ull << m->disk2->timer_lss_id);
    EXPECT_STREQ(m->timer[m->line_timer].name, "a2e_video_init");
    EXPECT_STREQ(m->timer[m->disk2->timer_off_id].name, "Disk ][ S:6 motor off");
    EXPECT_STREQ(m->timer[m->disk2->timer_lss_id].name, "Disk ][ S:6 LSS");
    for (int i = __builtin_popcountll(m->timer_map); i < A2E_TIMERS; ++i) ASSERT_LT(a2e_timer_register(m.get(), nullptr, nullptr, 0, "more"), A2E_TIMERS);
    testing::internal::CaptureStdout();
    EXPECT_EQ(a2e_timer_register(m.get(), nullptr, nullptr, 0, "one too many"), A2E_NO_TIMER);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a2e_timer_register no more timers!!\n");
    // A freed id is the next one given out.
    a2e_timer_unregister(m.get(), 17);
    EXPECT_EQ(a2e_timer_register(m.get(), nullptr, nullptr, 0, "again"), 17);
    // With every timer taken the paddles stay silent instead of failing.
    spin(m.get(), {0xAD, 0x70, 0xC0, 0xAD, 0x64, 0xC0, 0x85, 0x10}, 20);  // LDA $C070; LDA $C064; STA $10
    EXPECT_EQ(m->main[0x10] & 0x80, 0);
    // Frames still end on the line timer.
    m->trace_cpu = 0;
    const uint32_t frames = m->frame_count;
    a2e_run(m.get());
    a2e_run(m.get());
    EXPECT_GE(m->frame_count, frames + 1);
}

TEST(Apple2Timers, SnapshotsMatchPaddleTimersEitherWay) {
    auto fresh = machine();
    auto used = machine();
    used->paddle[0] = 200;
    spin(used.get(), {0xAD, 0x70, 0xC0}, 10);  // LDA $C070 starts the paddles
    ASSERT_TRUE(used->paddles_enabled);
    ASSERT_GT(a2e_timer_get(used.get(), used->paddle_timer[0]), 0);

    // A machine whose paddles never started, into one whose did: the paddle timers go.
    const Bytes quiet = a2e_state_save(fresh.get());
    auto target = machine();
    spin(target.get(), {0xAD, 0x70, 0xC0}, 10);
    std::string why;
    ASSERT_TRUE(a2e_state_load(target.get(), quiet.data(), quiet.size(), &why)) << why;
    EXPECT_FALSE(target->paddles_enabled);
    EXPECT_EQ(target->timer_map, fresh->timer_map);

    // And back: the paddles come with their ids and the cycles they have left.
    const Bytes running = a2e_state_save(used.get());
    ASSERT_TRUE(a2e_state_load(target.get(), running.data(), running.size(), &why)) << why;
    EXPECT_TRUE(target->paddles_enabled);
    EXPECT_EQ(target->timer_map, used->timer_map);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(target->paddle_timer[i], used->paddle_timer[i]);
        EXPECT_EQ(a2e_timer_get(target.get(), target->paddle_timer[i]), a2e_timer_get(used.get(), used->paddle_timer[i]));
    }
    EXPECT_EQ(a2e_state_save(target.get()), running);

    // A timer the machine doesn't have refuses the snapshot and changes nothing.
    auto extra = machine();
    a2e_timer_register(extra.get(), nullptr, nullptr, 0, "a card's");
    const Bytes before = a2e_state_save(target.get());
    const Bytes other = a2e_state_save(extra.get());
    EXPECT_FALSE(a2e_state_load(target.get(), other.data(), other.size(), &why));
    EXPECT_EQ(why, "the snapshot's cycle timers don't match this machine's");
    EXPECT_EQ(a2e_state_save(target.get()), before);
}

namespace {

// The snapshot of the previous version: the paddles' and the line's remaining cycles
// in place of the timers' due cycles, and no slot card names.
Bytes asVersion1(const Bytes& v2) {
    constexpr size_t kVersionAt = 8, kTimersAt = 131372;
    StateReader r(v2.data() + 26, 8);
    const uint64_t now = r.u64() + v2[21];
    StateReader t(v2.data() + kTimersAt, v2.size() - kTimersAt);
    t.u8();  // paddles enabled
    uint8_t value[4], id[4];
    for (int i = 0; i < 4; ++i) value[i] = t.u8(), id[i] = t.u8();
    t.u64();
    uint64_t due[A2E_TIMERS];
    for (auto& d : due) d = t.u64();
    const uint16_t line = t.u16();
    const uint32_t frame = t.u32();
    const uint8_t an3 = t.u8();
    const uint32_t sinceFrame = t.u32();
    const uint8_t level = t.u8();
    for (int s = 0; s < 7; ++s) {
        std::vector<uint8_t> name(t.u8());
        if (!name.empty()) t.raw(name.data(), int64_t(name.size()));
    }
    EXPECT_TRUE(t.ok());
    StateWriter w;
    w.raw(v2.data(), kTimersAt);
    for (int i = 0; i < 4; ++i) {
        const uint64_t d = id[i] < A2E_TIMERS ? due[id[i]] : 0;
        w.u8(value[i]);
        w.u32(uint32_t(d > now ? d - now : 0));
    }
    w.u16(line), w.u32(frame), w.u8(an3);
    w.u32(uint32_t(due[0] - now)), w.u32(sinceFrame);
    w.u8(level);
    // Version 3's tail (speed, clock, accelerator, mouse and seven empty card blocks)
    // and version 4's look and character set are left out too.
    constexpr size_t kVersion3Tail = 4 + 1 + 12 + 14 + 2 + 7 * 4;
    const size_t rest = v2.size() - size_t(t.remaining());
    w.raw(v2.data() + rest, v2.size() - rest - kVersion3Tail);
    Bytes out = std::move(w.data);
    out[kVersionAt] = 1;
    return out;
}

}  // namespace

TEST(Apple2Timers, PreviousVersionSnapshotsStillLoadAndRunTheSame) {
    // The demo with the stick pushed reads the paddles every frame.
    auto a = makeCore(demoDisk(), "Demo.dsk");
    a->setStick(0, 0.8, -0.5);
    runFrames(*a, 140);
    const Bytes state = *a->saveState();
    StateReader r(state);
    ASSERT_TRUE(r.header("Apple2", 1));
    const Bytes snapshot = r.bytes();
    const Bytes old = asVersion1(snapshot);
    ASSERT_LT(old.size(), snapshot.size());

    auto b = makeCore(demoDisk(), "Demo.dsk");
    ASSERT_TRUE(a->loadState(state));
    ASSERT_TRUE(a2e_state_load(&b->machine(), old.data(), old.size()));
    for (int i = 0; i < 30; ++i) {
        a2e_shim_run_frame(&a->machine());
        a2e_shim_run_frame(&b->machine());
    }
    EXPECT_TRUE(b->machine().paddles_enabled);
    EXPECT_EQ(a2e_state_save(&b->machine()), a2e_state_save(&a->machine()));

    // A snapshot of a version this program doesn't know is refused by name.
    Bytes newer = snapshot;
    newer[8] = 5;
    std::string why;
    EXPECT_FALSE(a2e_state_load(&b->machine(), newer.data(), newer.size(), &why));
    EXPECT_EQ(why, "not an Apple IIe snapshot, or one from a newer version");
}
