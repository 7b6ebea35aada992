// The firmware and slot driver registries, interrupt sources and traps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Apple2TestSupport.hpp"
#include "emukit/testing/ScopedEnv.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

// Class decides before name: iic and iiee, of class main, stand between epromcard and smartport,
// while iic_video waits with the other video images at the end.
const std::vector<std::string> kSortedNames = {"disk2_p5", "epromcard", "iic",        "iiee",          "smartport",
                                               "ssc",      "iic_video", "iiee_video", "iiee_video_fr", "iiee_video_uk"};

std::vector<std::string> names(const a2e_rom_list_t& list) {
    std::vector<std::string> out;
    for (const a2e_rom_t* r = list.head; r; r = r->next) out.push_back(r->name);
    return out;
}

// Every call builds a fresh machine, so what one test installs or raises can't reach another. Slot
// 6 already holds a Disk II when it returns.
std::unique_ptr<a2e_t> machine() {
    auto m = std::make_unique<a2e_t>();
    const auto fw = standIns();
    a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data());
    return m;
}

}  // namespace

TEST(Apple2Registry, FirmwareListIsSortedByClassThenNameInAnyRegistrationOrder) {
    EXPECT_EQ(names(*a2e_roms()), kSortedNames);
    // The ten records again, registered in shuffled orders into lists of their own.
    std::vector<a2e_rom_t> copies;
    // Whole records are copied so that linking them elsewhere leaves the global list as it is. The
    // vector is complete before an address in it is taken, because growing it would move records
    // that a list points to.
    for (const a2e_rom_t* r = a2e_roms()->head; r; r = r->next) copies.push_back(*r);
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(copies.begin(), copies.end(), rng);
        // The shuffle moves values between the same addresses and so scrambles the next links of
        // the round before. Registration has to set next afresh, down to the null at the end.
        a2e_rom_list_t list;
        for (auto& r : copies) a2e_rom_register(&list, &r);
        EXPECT_EQ(names(list), kSortedNames) << "round " << round;
    }
}

TEST(Apple2Registry, FirmwareRecordsCarryLengthsButNoBytes) {
    struct Case {
        const char* name;
        const char* cls;
        uint32_t len;
    };
    const Case cases[] = {{"iiee", "main", 16384},  {"iiee_video", "video", 4096}, {"disk2_p5", "disk2_p5", 256},
                          {"iic", "main", 32768},   {"epromcard", "epromcard", 1048576},
                          {"ssc", "ssc", 2048},     {"iiee_video_uk", "video", 8192}};
    for (const auto& c : cases) {
        const a2e_rom_t* r = a2e_rom_get(a2e_roms(), c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_STREQ(r->cls, c.cls) << c.name;
        EXPECT_EQ(r->len, c.len) << c.name;
        EXPECT_EQ(r->rom, nullptr) << c.name;
    }
    EXPECT_EQ(a2e_rom_get(a2e_roms(), "iigs"), nullptr);
    // An unknown name gives null, but a null name gives the first record in sorted order.
    EXPECT_STREQ(a2e_rom_get(a2e_roms(), nullptr)->name, "disk2_p5");
}

TEST(Apple2Registry, ClassWalkVisitsEveryVideoImageThenStops) {
    std::vector<std::string> seen;
    // The previous record is the cursor: null starts the walk, and each call goes on behind the
    // record passed in. Passing null again would return iic_video again.
    for (const a2e_rom_t* r = a2e_rom_get_class(a2e_roms(), nullptr, "video"); r;
         r = a2e_rom_get_class(a2e_roms(), r, "video"))
        seen.push_back(r->name);
    EXPECT_EQ(seen, (std::vector<std::string>{"iic_video", "iiee_video", "iiee_video_fr", "iiee_video_uk"}));
    EXPECT_EQ(a2e_rom_get_class(a2e_roms(), nullptr, "mouse"), nullptr);
}

TEST(Apple2Registry, SlotDriverInstallationRefusals) {
    auto m = machine();
    // Calls number slots from 1, the array from 0: slot 6 is slot[5].
    ASSERT_NE(m->slot[5].driver, nullptr);  // the machine put the Disk II in slot 6
    EXPECT_STREQ(m->slot[5].driver->name, "disk2");
    struct Case {
        int slot;
        const char* name;
        const char* line;
    };
    // Slots 1 to 7 are valid, so 0 and 8 test both edges. Slot 5 is still free, which leaves the
    // unknown and the null name as the grounds for refusal there.
    const Case cases[] = {
        {6, "disk2", "a2e_slot_drv_register slot 6 already has a driver (disk2)\n"},
        {0, "disk2", "a2e_slot_drv_register invalid slot id 0\n"},
        {8, "disk2", "a2e_slot_drv_register invalid slot id 8\n"},
        {5, "nothing", "a2e_slot_drv_register driver nothing not found\n"},
        {5, nullptr, "a2e_slot_drv_register invalid args\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(a2e_slot_drv_register(m.get(), c.slot, c.name), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    for (int s = 0; s < 7; ++s) EXPECT_EQ(m->slot[s].driver != nullptr, s == 5) << "slot " << s + 1;
    // A second Disk II in slot 5 answers its own I/O space; commands reach only installed drivers.
    EXPECT_EQ(a2e_slot_drv_register(m.get(), 5, "disk2"), 0);
    // Three ways to get -1: slot 4 has no driver, 99 is no command of the Disk II, and the file to
    // load does not exist.
    EXPECT_EQ(a2e_slot_command(m.get(), 4, A2E_DISK2_CMD_LOAD, nullptr), -1);
    EXPECT_EQ(a2e_slot_command(m.get(), 6, 99, nullptr), -1);
    EXPECT_EQ(a2e_slot_command(m.get(), 6, A2E_DISK2_CMD_LOAD, const_cast<char*>("/nonexistent/disk.dsk")), -1);
}

TEST(Apple2Registry, InterruptSourcesCountRisingEdgesAndReachTheProcessor) {
    auto m = machine();
    const uint8_t id = a2e_irq_register(m.get(), "test");
    ASSERT_LT(id, 16);
    // The second raise finds the source already up and adds nothing. Clearing and raising again
    // makes a new edge, so the count goes 1, 1, 2. The last raise is not cleared, and the
    // processor part below depends on that.
    a2e_irq_raise(m.get(), id);
    a2e_irq_raise(m.get(), id);
    EXPECT_EQ(m->irq[id].count, 1);
    a2e_irq_clear(m.get(), id);
    a2e_irq_raise(m.get(), id);
    EXPECT_EQ(m->irq[id].count, 2);
    a2e_irq_raise(m.get(), 200);  // ignored
    for (int i = 1; i < 16; ++i) EXPECT_LT(a2e_irq_register(m.get(), "more"), 16);
    testing::internal::CaptureStdout();
    EXPECT_EQ(a2e_irq_register(m.get(), "one too many"), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a2e_irq_register no more IRQs!!\n");
    // A raised source takes the processor through $FFFE once interrupts are enabled.
    m->cpu_state &= ~A2E_BUS_RESET;
    // NOPs fill $0300 to $030F, CLI then replaces the first, and $0310 gets JMP $0310 with its
    // address low byte first. The program therefore never leaves $0300 to $0312 by itself.
    for (uint16_t a = 0x300; a < 0x310; ++a) m->main[a] = 0xEA;  // NOPs
    m->main[0x300] = 0x58;  // CLI
    m->main[0x310] = 0x4C, m->main[0x311] = 0x10, m->main[0x312] = 0x03;
    m->cpu.pc = 0x300;
    // Interrupts start masked, so the raised source has to wait until the CLI has run.
    m->cpu.p |= A2E_I;
    // Taken before the run, because the interrupt pushes the high byte of the return address here
    // and the low byte one below. The program pushes nothing itself. The cast below keeps the
    // lower address in the stack page: with sp at 0 it is $01FF.
    const uint8_t sp = m->cpu.s;
    for (int i = 0; i < 3; ++i) a2e_run(m.get());
    // The interrupt sequence pushed a return address inside the loop.
    const uint16_t pushed = uint16_t(m->main[0x100 + uint8_t(sp - 1)] | m->main[0x100 + sp] << 8);
    EXPECT_GE(pushed, 0x301);
    EXPECT_LE(pushed, 0x312);
}

TEST(Apple2Registry, RegisteredTrapCallsItsHandlerAndRunsOn) {
    auto m = machine();
    // The handler is a plain function pointer, so the lambda can't capture and reports through
    // statics. 0xFF lies outside the trap numbers and so can't pass for one.
    static int calls = 0;
    static uint8_t seen = 0xFF;
    const uint8_t n = a2e_register_trap(m.get(), [](a2e_t*, uint8_t number) { ++calls, seen = number; });
    ASSERT_LT(n, 16);
    m->cpu_state &= ~A2E_BUS_RESET;
    // The first three bytes are the trap with its number. Then come LDA #$42 at $0303, STA $10 at
    // $0305 and JMP $0307 onto itself, so $42 in $10 proves that execution went on behind the
    // trap's number byte.
    const uint8_t program[] = {0xEB, 0xFB, n, 0xA9, 0x42, 0x85, 0x10, 0x4C, 0x07, 0x03};
    for (size_t i = 0; i < sizeof program; ++i) m->main[0x300 + i] = program[i];
    m->cpu.pc = 0x300;
    a2e_run(m.get());  // the trap ends the batch
    a2e_run(m.get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, n);
    EXPECT_EQ(m->state, 1);
    EXPECT_EQ(m->main[0x10], 0x42);
    // A null handler is accepted and still takes a number, so fifteen of them use up the rest.
    for (int i = 1; i < 16; ++i) EXPECT_LT(a2e_register_trap(m.get(), nullptr), 16);
    testing::internal::CaptureStdout();
    EXPECT_EQ(a2e_register_trap(m.get(), nullptr), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a2e_register_trap no more traps!!\n");
}

TEST(Apple2Registry, LoadingAStateKeepsCardsInterruptSourcesAndTraps) {
    auto m = machine();
    const uint8_t id = a2e_irq_register(m.get(), "kept");
    const uint8_t n = a2e_register_trap(m.get(), [](a2e_t*, uint8_t) {});
    const auto state = a2e_state_save(m.get());
    // The snapshot goes back into the machine it came from. The driver and handler pointers have
    // to come through the load, as do the two maps, where the id is the bit number: one bit each
    // for the single registrations above.
    ASSERT_TRUE(a2e_state_load(m.get(), state.data(), state.size()));
    ASSERT_NE(m->slot[5].driver, nullptr);
    EXPECT_STREQ(m->slot[5].driver->name, "disk2");
    EXPECT_EQ(m->irq_map, 1u << id);
    EXPECT_EQ(m->trap_map, 1u << n);
    EXPECT_NE(m->trap[n], nullptr);
    EXPECT_EQ(a2e_slot_command(m.get(), 6, 99, nullptr), -1);
    EXPECT_EQ(a2e_slot_command(m.get(), 6, A2E_DISK2_CMD_LOAD, const_cast<char*>("/nonexistent/x.dsk")), -1);
}

TEST(Apple2Registry, CardsNotBuiltYetAreListedAndRefusedByName) {
    struct Case {
        const char* name;
        const char* description;
        uint32_t flag;
    };
    const Case cases[] = {
        {"disk2", "Apple Disk ][", 0},          {"eecard", "EEPROM 1MB card", 0}, {"mockingboard", "Mockingboard", 0},
        {"mouse", "Mouse card", 0},             {"nsc", "No Slot Clock", 1},      {"smartport", "SmartPort card", 0},
        {"ssc", "Super Serial card", 0},        {"titan", "Titan Accelerator IIe", 2},
    };
    // The list in name order, each record with its description and probe flag.
    const a2e_slot_driver_t* d = a2e_slot_drivers()->head;
    // d moves along the driver list in step with the table. A missing driver stops at the null
    // check, an extra one fails the final null check, and a misplaced one shows as a wrong name.
    for (const auto& c : cases) {
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_STREQ(d->name, c.name);
        EXPECT_STREQ(d->description, c.description);
        EXPECT_EQ(d->enable_flag, c.flag) << c.name;
        EXPECT_EQ(d->probe != nullptr, c.flag != 0) << c.name;
        d = d->next;
    }
    EXPECT_EQ(d, nullptr);

    auto m = machine();
    // The clock and the accelerator take no slot; the SmartPort and serial cards need
    // the user's ROM.
    const struct {
        const char* name;
        const char* line;
    } refusals[] = {
        {"nsc", "nsc: the No Slot Clock takes no slot; it is installed by its probe flag\n"},
        {"titan", "titan: the Titan Accelerator IIe takes no slot; it is installed by its probe flag\n"},
        {"smartport", "smartport: the SmartPort card needs the Smartport Driver ROM \"smartport\" (256 bytes)\n"},
        {"ssc", "ssc: the Super Serial card needs its ROM \"ssc\" (2,048 bytes)\n"},
    };
    // Two lines are expected: the driver's own reason, then the registry's report that init
    // failed. The slot must be empty afterwards, or the next case would be refused as occupied
    // instead.
    for (const auto& c : refusals) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 4, c.name), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(c.line) + "a2e_slot_drv_register driver " + c.name + " init failed\n");
        EXPECT_EQ(m->slot[3].driver, nullptr) << c.name;
    }
    // Preparing lists every driver when the switch asks, and prints nothing otherwise;
    // only the probes their flags switch on install.
    std::string listing;
    for (const auto& c : cases) listing += std::string("a2e_prepare driver: ") + c.name + "\n";
    for (const char* asked : {"1", static_cast<const char*>(nullptr)}) {
        vantile::test::ScopedEnv list("APPLE2_START_LOG", asked);
        testing::internal::CaptureStdout();
        a2e_prepare(m.get(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), asked ? listing : "");
    }
    EXPECT_EQ(m->titan, 0);
    EXPECT_EQ(m->nsc.installed, 0);
    testing::internal::CaptureStdout();
    // Flag 2 is titan's alone, so the accelerator changes the speed while the clock, with flag 1,
    // stays out. The output is captured only to be dropped.
    a2e_prepare(m.get(), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m->titan, 5);
    EXPECT_FLOAT_EQ(m->speed, 3.58f);
    EXPECT_EQ(m->nsc.installed, 0);
    for (int s = 0; s < 7; ++s) EXPECT_EQ(m->slot[s].driver != nullptr, s == 5) << "slot " << s + 1;
}

TEST(Apple2Registry, SnapshotsAreTakenOnlyByMachinesWithTheSameCards) {
    auto plain = machine();
    auto twoCards = machine();
    ASSERT_EQ(a2e_slot_drv_register(twoCards.get(), 5, "disk2"), 0);
    const auto fromTwo = a2e_state_save(twoCards.get());
    const auto fromPlain = a2e_state_save(plain.get());
    struct Case {
        a2e_t* into;
        const std::vector<uint8_t>* state;
        const char* why;
    };
    const Case cases[] = {
        {plain.get(), &fromTwo, "the snapshot has a \"disk2\" card in slot 5, this machine none"},
        {twoCards.get(), &fromPlain, "the snapshot has no card in slot 5, this machine a \"disk2\" card"},
    };
    for (const auto& c : cases) {
        // Comparing whole snapshots from before and after shows that a refused load has changed
        // nothing that a snapshot holds.
        const auto before = a2e_state_save(c.into);
        std::string why;
        EXPECT_FALSE(a2e_state_load(c.into, c.state->data(), c.state->size(), &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(a2e_state_save(c.into), before);
    }
    std::string why;
    // The counterpart: a snapshot with matching cards loads, so it is the cards that decided the
    // refusals above.
    EXPECT_TRUE(a2e_state_load(twoCards.get(), fromTwo.data(), fromTwo.size(), &why)) << why;
}
