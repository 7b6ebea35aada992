// Conditions, condition sets, chains and triggers over a fake memory.
#include <gtest/gtest.h>

#include "Fixture.hpp"

using namespace vantile::ach;
using namespace vantile::ach::testing;

namespace {

// Runs a trigger frame by frame; `setup` writes memory before each frame.
struct TriggerRun {
    Memory m;
    Trigger t;
    explicit TriggerRun(const char* text) : t(text) {}
    int frame() { return t.frame(m); }
    // Follows the next links, which keep the order of the definition text, while the condition
    // array is grouped by kind. It covers the core group alone, and textIndex must be below its
    // number of conditions.
    ach_condition_t* cond(int textIndex)
    {
        ach_condition_t* c = t.t->requirement->conditions;
        while (textIndex-- > 0)
            c = c->next;
        return c;
    }
};

}  // namespace

TEST(AchCondition, SyntaxErrors)
{
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"X:0xH1=1", ACH_INVALID_CONDITION_TYPE}, {"1:0xH1=1", ACH_INVALID_CONDITION_TYPE},
        {"0xH1!1", ACH_INVALID_OPERATOR},         {"0xH1#1", ACH_INVALID_OPERATOR},
        {"0xH1", ACH_INVALID_OPERATOR},           {"R:0xH1", ACH_INVALID_OPERATOR},
        {"M:0xH1", ACH_INVALID_OPERATOR},  // no operator outside a value
        {"K:0xH1=2", ACH_INVALID_OPERATOR},       {"0xH1=1.3", ACH_INVALID_REQUIRED_HITS},
        {"0xH1=1(", ACH_INVALID_REQUIRED_HITS},   {"0xH1=1(3.", ACH_INVALID_REQUIRED_HITS},
        {"M:0xH1=1_M:0xH2=1", ACH_MULTIPLE_MEASURED}, {"M:0xH1=0xH2", ACH_INVALID_MEASURED_TARGET},
        {"M:0xH1=5SM:0xH2=6", ACH_MULTIPLE_MEASURED},
    };
    for (const Case& c : cases) {
        // The sizing pass already reports syntax errors, and Trigger keeps its negative result in
        // error without parsing.
        Trigger t(c.text);
        EXPECT_EQ(t.error, c.error) << c.text;
    }
    Trigger ok("A:0xH1=5_0xH2=3");  // a comparison on AddSource is dropped
    EXPECT_EQ(ok.error, 0);
    // G measures like M but sets the percent flag. The right side of the comparison, 5, becomes
    // the target.
    Trigger percent("G:0xH1=5");
    ASSERT_EQ(percent.error, 0);
    EXPECT_EQ(percent.t->measured_as_percent, 1);
    EXPECT_EQ(percent.t->measured_target, 5u);
}

TEST(AchCondition, HitCountsAndPause)
{
    // The first frame is false, which arms the trigger. Hits then run 1, paused at 1, 2 and 3, and
    // the third one meets the target.
    TriggerRun r("0xH1=5.3._P:0xH2=1");
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
    r.m.bytes[1] = 5;
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
    r.m.bytes[2] = 1;  // paused: hits kept
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_PAUSED);
    EXPECT_EQ(r.cond(0)->current_hits, 1u);
    r.m.bytes[2] = 0;
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_TRIGGERED);
    EXPECT_EQ(r.cond(0)->current_hits, 3u);
    // The return value and the stored state differ here: frames after the trigger report INACTIVE,
    // while the state field keeps TRIGGERED.
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_INACTIVE);  // stays triggered
    EXPECT_EQ(r.t.t->state, ACH_TRIGGER_STATE_TRIGGERED);
}

TEST(AchTrigger, TrueWhenArmedWaits)
{
    // The condition is already true in the first frame, so the trigger may not fire. It has to be
    // seen false once before a true frame counts.
    TriggerRun r("0xH1=5");
    r.m.bytes[1] = 5;
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_WAITING);
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_WAITING);
    r.m.bytes[1] = 0;
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
    r.m.bytes[1] = 5;
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_TRIGGERED);
}

TEST(AchCondition, PauseIfHitsClearUnlessTargeted)
{
    // Both pauses hold for one frame and collect one hit. When they turn false, the one without a
    // target drops to 0 and the one with target 2 keeps its 1. The condition on 0xH4 stays false,
    // so neither trigger can fire.
    TriggerRun a("P:0xH1=1_0xH3=1_0xH4=9");
    TriggerRun b("P:0xH1=1.2._0xH3=1_0xH4=9");
    for (TriggerRun* r : {&a, &b}) {
        r->m.bytes[1] = 1;
        r->frame();
        r->m.bytes[1] = 0;
        r->frame();
    }
    EXPECT_EQ(a.t.t->requirement->conditions->current_hits, 0u);
    EXPECT_EQ(b.t.t->requirement->conditions->current_hits, 1u);
}

TEST(AchCondition, ChainsAndHits)
{
    {
        // AndNext: the second condition gains a hit just in frames where 0xH1=1 holds too. Byte 9
        // is set to 1 so that 0xH9=0 stays false and the trigger cannot fire.
        TriggerRun r("N:0xH1=1_0xH2=1.2._0xH9=0");
        r.m.bytes[9] = 1;
        r.frame();
        r.m.bytes[1] = 1;
        r.frame();  // only the first holds
        EXPECT_EQ(r.cond(1)->current_hits, 0u);
        r.m.bytes[2] = 1;
        r.frame();
        EXPECT_EQ(r.cond(1)->current_hits, 1u);
    }
    {
        // OrNext: either 0xH1 or 0xH2 is enough. Byte 9 makes the first frame false to arm the
        // trigger, then is cleared so that the pair alone decides.
        TriggerRun r("O:0xH1=1_0xH2=1_0xH9=0");
        r.m.bytes[9] = 1;
        r.frame();
        r.m.bytes[9] = 0;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
        r.m.bytes[1] = 1;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_TRIGGERED);
    }
    {
        // ResetNextIf: Z clears the hits of the condition that follows it. Three frames build 3 of
        // 5 hits, and setting byte 3 wipes them.
        TriggerRun r("Z:0xH3=1_0xH2=1.5.");
        r.m.bytes[2] = 1;
        r.frame();
        r.frame();
        r.frame();
        EXPECT_EQ(r.cond(1)->current_hits, 3u);
        r.m.bytes[3] = 1;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_RESET);  // was-cond-reset with hits
        EXPECT_EQ(r.cond(1)->current_hits, 0u);
    }
    {
        // AddHits: the hits of 0xH1 count toward the target of 3 on 0xH2. After one frame the
        // total is 2, after two frames it is 4.
        TriggerRun r("C:0xH1=1_0xH2=1.3._0xH9=0");
        r.m.bytes[9] = 1;
        r.frame();
        r.m.bytes[9] = 0;
        r.m.bytes[1] = 1;
        r.m.bytes[2] = 1;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);  // 1 + 1
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_TRIGGERED);  // 2 + 2 >= 3
    }
    {
        // SubHits: the hits of 0xH1 are taken off those of 0xH2. Both gain one in the first
        // counted frame, so the total is 1 - 1 = 0, short of the target of 2.
        TriggerRun r("D:0xH1=1_0xH2=1.2._0xH9=0");
        r.m.bytes[9] = 1;
        r.frame();
        r.m.bytes[9] = 0;
        r.m.bytes[1] = 1;
        r.m.bytes[2] = 1;
        for (int i = 0; i < 4; ++i)
            EXPECT_NE(r.frame(), ACH_TRIGGER_STATE_TRIGGERED);  // sum below zero counts as 0
    }
}

TEST(AchCondition, ModifierChainsFold)
{
    struct Case {
        const char* text;
        void (*setup)(Memory&);
        bool expected;
    } cases[] = {
        {"A:0xH1_B:0xH2_0xH3=10", [](Memory& m) { m.bytes[1] = 5; m.bytes[2] = 7; m.bytes[3] = 12; }, true},
        {"A:0xH1_B:0xH2_0xH3=10", [](Memory& m) { m.bytes[1] = 5; m.bytes[2] = 7; m.bytes[3] = 11; }, false},
        {"B:0xH1_0xH2=3", [](Memory& m) { m.bytes[1] = 2; m.bytes[2] = 5; }, true},
        {"B:0xH1_B:0xH2_0xH3=1", [](Memory& m) { m.bytes[1] = 1; m.bytes[2] = 1; m.bytes[3] = 3; }, true},
        {"A:0xH1*2_0xH2=10", [](Memory& m) { m.bytes[1] = 4; m.bytes[2] = 2; }, true},
        {"A:0xH1/0_0xH2=2", [](Memory& m) { m.bytes[1] = 4; m.bytes[2] = 2; }, true},  // none adds nothing
        {"A:0xH1*f0.5_0xH2=3", [](Memory& m) { m.bytes[1] = 5; m.bytes[2] = 1; }, true},  // 2.5 + 1 = 3.5 > 3
        {"I:0xX10_0xH4=1", [](Memory& m) { m.put32(0x10, 0x100); m.bytes[0x104] = 1; }, true},
        {"I:0xX10_0xH4=1", [](Memory& m) { m.put32(0x10, 0x100); m.bytes[0x4] = 1; }, false},
        {"I:0xX10_I:0xX4_0xH8=7",
         [](Memory& m) { m.put32(0x10, 0x100); m.put32(0x104, 0x200); m.bytes[0x208] = 7; }, true},
        {"I:0xH10*2_0xH1=9", [](Memory& m) { m.bytes[0x10] = 8; m.bytes[17] = 9; }, true},
        {"K:0xH1*2_{recall}=6", [](Memory& m) { m.bytes[1] = 3; }, true},
        {"K:0xH1*2_{recall}=6", [](Memory& m) { m.bytes[1] = 4; }, false},
        {"K:0xH1_K:{recall}*3_{recall}=9", [](Memory& m) { m.bytes[1] = 3; }, true},
        {"A:0xH1_K:0xH2_{recall}=5", [](Memory& m) { m.bytes[1] = 2; m.bytes[2] = 3; }, true},
        {"0xH1=0xH1", [](Memory&) {}, true},
        {"5=5", [](Memory&) {}, true},
        {"5>6", [](Memory&) {}, false},
        {"0xH1*2=1", [](Memory&) {}, true},  // an arithmetic operator counts as true
        {"fF20>f1.25", [](Memory& m) { m.put32(0x20, 0x3FC00000); }, true},
        {"0xH1<v-1", [](Memory& m) { m.bytes[1] = 1; }, true},  // unsigned compare against 0xFFFFFFFF
    };
    for (const Case& c : cases) {
        TriggerRun r(c.text);
        ASSERT_EQ(r.t.error, 0) << c.text;
        ach_condition_t guard{};
        (void)guard;
        // arm with everything false, then evaluate with the case memory
        r.t.t->state = ACH_TRIGGER_STATE_ACTIVE;
        c.setup(r.m);
        // With the state forced to ACTIVE, one true frame is enough to fire. From WAITING, a first
        // frame that is true would keep waiting and the cases expected to be true would fail.
        int state = r.frame();
        EXPECT_EQ(state == ACH_TRIGGER_STATE_TRIGGERED, c.expected) << c.text;
    }
}

TEST(AchCondition, SharedFoldedMemrefs)
{
    // Identical chains in two conditions read the same modified memref.
    Trigger t("A:0xH1_0xH2=3_A:0xH1_0xH2=4");
    ASSERT_EQ(t.error, 0);
    // The two A:0xH1_0xH2 sums collapse into one modified memref, built on the two plain memrefs
    // for 0xH1 and 0xH2.
    EXPECT_EQ(ach_memrefs_count_modified_memrefs(ach_trigger_get_memrefs(t.t)), 1u);
    EXPECT_EQ(ach_memrefs_count_memrefs(ach_trigger_get_memrefs(t.t)), 2u);
}

TEST(AchCondition, GroupLayoutAndOrder)
{
    // The text mixes the kinds on purpose. In the array they are sorted as pause, reset, hit
    // target, measured and other, and the N condition counts as other together with the one it
    // chains to.
    Trigger t("R:0xH1=1_0xH2=1.3._P:0xH3=1_N:0xH4=1_0xH5=1_M:0xH6=9");
    ASSERT_EQ(t.error, 0);
    ach_condset_t* cs = t.t->requirement;
    EXPECT_EQ(cs->num_pause_conditions, 1);
    EXPECT_EQ(cs->num_reset_conditions, 1);
    EXPECT_EQ(cs->num_hittarget_conditions, 1);
    EXPECT_EQ(cs->num_measured_conditions, 1);
    EXPECT_EQ(cs->num_other_conditions, 2);
    ach_condition_t* a = ach_condset_get_conditions(cs);
    // Array order by address: pause 3, reset 1, hit target 2, measured 6, then the chained pair 4
    // and 5, which must stay adjacent and in order.
    uint32_t expectedAddresses[] = {3, 1, 2, 6, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a[i].operand1.value.memref->address, expectedAddresses[i]) << i;
    uint32_t textOrder[] = {1, 2, 3, 4, 5, 6};
    // The linked list still runs in text order, and the final count proves that it reaches all six
    // conditions.
    int i = 0;
    for (ach_condition_t* c = cs->conditions; c; c = c->next, ++i)
        EXPECT_EQ(c->operand1.value.memref->address, textOrder[i]);
    EXPECT_EQ(i, 6);
    EXPECT_EQ(t.t->measured_target, 9u);
}

TEST(AchCondition, ResetIfStopsHitTargetsAndClearsMeasured)
{
    TriggerRun r("R:0xH1=1_0xH2=1.3._M:0xH3=1.4.");
    r.m.bytes[2] = 1;
    r.m.bytes[3] = 1;
    r.frame();
    r.frame();
    // In the grouped array, index 0 is the ResetIf, 1 the hit target and 2 the measured condition.
    // For these three the text order happens to be the same.
    ach_condition_t* arr = ach_condset_get_conditions(r.t.t->requirement);
    EXPECT_EQ(arr[1].current_hits, 2u);
    EXPECT_EQ(arr[2].current_hits, 2u);
    // M has a hit target here, so its measured value is the hit count (2 of 4) and not the byte in
    // memory.
    EXPECT_EQ(r.t.t->measured_value, 2u);
    r.m.bytes[1] = 1;
    // Bytes 2 and 3 still match in this frame, yet both counts end at 0: the reset wins over hits
    // that could have been added.
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_RESET);
    EXPECT_EQ(arr[1].current_hits, 0u);
    EXPECT_EQ(arr[2].current_hits, 0u);
    EXPECT_EQ(arr[0].state_bits & 2, 2);
    EXPECT_EQ(r.t.t->measured_value, 0u);
}

TEST(AchTrigger, AlternativesPauseAndMeasured)
{
    {
        // S separates groups: the core must hold along with at least one alternative. Here the
        // second alternative completes the trigger while the first stays false.
        TriggerRun r("0xH1=1S0xH2=1S0xH3=1");
        r.frame();
        r.m.bytes[1] = 1;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
        r.m.bytes[3] = 1;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_TRIGGERED);
    }
    {
        // A pause inside an alternative stops that alternative alone. PAUSED is reported while
        // both are paused, and freeing the second one brings back ACTIVE, since its 0xH9=1 is
        // still false.
        TriggerRun r("0xH1=1SP:0xH2=1_0xH9=1SP:0xH3=1_0xH9=1");
        r.frame();
        r.m.bytes[1] = 1;
        r.m.bytes[2] = 1;
        r.m.bytes[3] = 1;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_PAUSED);
        r.m.bytes[3] = 0;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
    }
    {
        TriggerRun r("M:0xH1=10");
        EXPECT_EQ(r.t.t->measured_value, 0xFFFFFFFFu);  // unknown until evaluated
        r.m.bytes[1] = 4;
        r.frame();
        EXPECT_EQ(r.t.t->measured_value, 4u);
        EXPECT_EQ(r.t.t->measured_target, 10u);
    }
    {
        // A text that starts with S has an empty core, so both measured conditions sit in
        // alternatives.
        TriggerRun r("SM:0xH1=10SM:0xH2=10");
        r.m.bytes[1] = 3;
        r.m.bytes[2] = 7;
        r.frame();
        EXPECT_EQ(r.t.t->measured_value, 7u);  // the greater alternative
    }
    {
        TriggerRun r("0xH1=1_R:0xH2=1");
        r.frame();
        r.m.bytes[1] = 1;  // has no hits yet: ResetIf reports the state
        r.m.bytes[2] = 1;
        EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_ACTIVE);
    }
}

TEST(AchTrigger, ResetFiresWithHits)
{
    // Two hits of five exist when the reset comes, which is what makes the frame report RESET. The
    // stored state stays ACTIVE, so the trigger remains armed.
    TriggerRun r("0xH1=1.5._R:0xH2=1");
    r.m.bytes[1] = 1;
    r.frame();
    r.frame();
    r.m.bytes[2] = 1;
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_RESET);
    EXPECT_EQ(r.t.t->state, ACH_TRIGGER_STATE_ACTIVE);
    EXPECT_EQ(r.cond(0)->current_hits, 0u);
    // An explicit reset goes back to WAITING, unlike a ResetIf, so the trigger has to see a false
    // frame again.
    ach_reset_trigger(r.t.t);
    EXPECT_EQ(r.t.t->state, ACH_TRIGGER_STATE_WAITING);
    EXPECT_FALSE(ach_trigger_state_active(ACH_TRIGGER_STATE_TRIGGERED));
    EXPECT_TRUE(ach_trigger_state_active(9));
}

TEST(AchTrigger, EmptyCondsetIsTrue)
{
    // ach_test_trigger is asked directly because a frame would go through the waiting state, and a
    // trigger that is true from the start does not fire there.
    TriggerRun r("");
    ASSERT_EQ(r.t.error, 0);
    EXPECT_TRUE(ach_test_trigger(r.t.t, Memory::peek, &r.m));
}

TEST(AchTrigger, PauseRememberRecallFixup)
{
    // The pause group runs first: the recall in the pause group reads what it remembered.
    TriggerRun r("K:0xH1_P:{recall}=5_0xH2=1_{recall}=3");
    ASSERT_EQ(r.t.error, 0);
    // Byte 1 holds 5, so K remembers 5 and the pause comparison {recall}=5 is true. If the pause
    // ran before K, the recall would not yet hold that value.
    r.t.t->state = ACH_TRIGGER_STATE_ACTIVE;
    r.m.bytes[1] = 5;
    r.m.bytes[2] = 1;
    EXPECT_EQ(r.frame(), ACH_TRIGGER_STATE_PAUSED);
}
