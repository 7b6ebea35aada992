/*
 * Checks the whole machine through its bus, its PIAs, its event queue and its saved state. Most
 * tests build a powered-on machine with the helper below, then poke registers or fields directly
 * instead of running a program. Times are in attoseconds, and the CPU rate set through the
 * multiplexer decides how many of them a cycle takes. The last test patches single fields of a
 * saved state by byte offset, so it depends on the exact order in which save() writes them.
 */
#include "systems/coco/CoCoMachine.hpp"
#include "systems/coco/programs/Programs.hpp"

#include <gtest/gtest.h>

using vantile::coco::CoCoMachine;
using Model = CoCoMachine::Model;

namespace {

// The ROM image is 16K with BASIC in its upper half, and the lower half stays zero. BASIC must not
// exceed 8192 bytes, or the copy would run past the end. An absent cart means no cartridge.
std::unique_ptr<CoCoMachine> machine(Model model = Model::coco2, std::optional<std::vector<uint8_t>> cart = {}) {
    std::vector<uint8_t> rom(16384, 0);
    auto basic = vantile::coco::programs::colorBASIC();
    std::copy(basic.begin(), basic.end(), rom.begin() + 8192);
    auto m = std::make_unique<CoCoMachine>(model, rom, std::move(cart), std::nullopt);
    m->powerOn();
    return m;
}

}  // namespace

TEST(CoCoMachine, AddressMapOfTheMultiplexer) {
    auto m = machine();
    m->ram[0x9234] = 0x5A;
    m->ram[0x1234] = 0x11;
    m->ram[0xC000] = 0x77;
    EXPECT_EQ(m->samRead(0x1234), 0x11);
    // Multiplexer bits are set by a write to an odd address and cleared by one to the even address
    // below it; the data byte does not matter. The bit number is (address - 0xFFC0) / 2, so 0xFFDF
    // sets bit 15, the 0x8000 tested below.
    m->samWrite(0xFFDD, 0);  // M1
    m->samWrite(0xFFD5, 0);  // P1: the lower 32K reach the upper RAM
    EXPECT_EQ(m->samRead(0x1234), 0x5A);
    m->samWrite(0xFFD4, 0);
    m->samWrite(0xFFDF, 0);  // TY: all RAM
    EXPECT_EQ(m->samRead(0xC000), 0x77);
    // The top of memory still comes from ROM in the all-RAM map: 0xFFE0 reads ROM offset 0x3FE0.
    EXPECT_EQ(m->samRead(0xFFE0), m->rom[0x3FE0]);
    m->samWrite(0xFFDE, 0);
    EXPECT_EQ(m->samState & 0x8000, 0);
    EXPECT_EQ(m->samRead(0xC000), 0);  // no cartridge
    EXPECT_EQ(m->samRead(0xFF83), 2);  // the hard-disk stub
    m->samWrite(0xFF86, 2);
    EXPECT_NE(m->samRead(0xFF83), 2);  // now the floating bus

    auto dragon = machine(Model::dragon32);
    dragon->samWrite(0xFFDD, 0);
    dragon->samWrite(0xFFDF, 0);
    dragon->samWrite(0x9000, 0x42);
    EXPECT_EQ(dragon->samRead(0x9000), 0);  // no RAM above 32K
}

// The processor's reads take a page map where samRead would give plain memory: both
// must agree at every address below the I/O page, in every map of the multiplexer, on
// both machines, for each kind of cartridge, and after a state load changed the map.
TEST(CoCoMachine, BusReadsAgreeWithTheMultiplexerInEveryMap) {
    // Factor 13 gives the same offset in two different pages of a 64K block different bytes, so a
    // page mapped to the wrong place shows up as a mismatch.
    auto pattern = [](size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + seed);
        return bytes;
    };
    // The sizes cover no cartridge, an empty one, one that must repeat, one that ends inside a
    // 256-byte page and one larger than the cartridge area.
    const std::optional<std::vector<uint8_t>> carts[] = {std::nullopt, std::vector<uint8_t>{}, pattern(8192, 1),
                                                         pattern(300, 2), pattern(32768, 3)};
    auto agree = [](CoCoMachine& m, const char* when) {
        for (uint32_t a = 0; a < 0xFF00; ++a)
            if (m.read(static_cast<uint16_t>(a)) != m.samRead(static_cast<uint16_t>(a))) {
                ADD_FAILURE() << when << ": map " << std::hex << m.samState << " address " << a;
                // One mismatch is enough; going on could report tens of thousands of addresses.
                return;
            }
    };
    for (Model model : {Model::coco2, Model::dragon32})
        for (const auto& cart : carts) {
            auto setMap = [](CoCoMachine& m, int map) {
                m.samWrite(static_cast<uint16_t>(0xFFD4 + ((map & 1) ? 1 : 0)), 0);  // P1
                m.samWrite(static_cast<uint16_t>(0xFFDC + ((map & 2) ? 1 : 0)), 0);  // M1
                m.samWrite(static_cast<uint16_t>(0xFFDE + ((map & 4) ? 1 : 0)), 0);  // TY
            };
            auto m = machine(model, cart);
            m->runFrame();  // a state the loader takes
            // The pattern goes in after the frame has run, so the program cannot overwrite it
            // before the comparisons.
            const auto ram = pattern(m->ram.size(), 9);
            std::copy(ram.begin(), ram.end(), m->ram.begin());
            vantile::StateWriter w;
            setMap(*m, 7);
            m->save(w);  // in the all-RAM map with P1 and M1 set
            for (int map = 0; map < 8; ++map) {
                setMap(*m, map);
                agree(*m, "written");
            }
            // This machine never had map 7 written to it, so its reads agree only if load() also
            // brings the page map in line with the loaded multiplexer state.
            auto loaded = machine(model, cart);
            vantile::StateReader r(w.data);
            loaded->load(r);
            ASSERT_TRUE(r.ok());
            agree(*loaded, "loaded");
        }
}

TEST(CoCoMachine, EightKilobyteCartridgeRepeatsAndRateBitsChangeTheClock) {
    std::vector<uint8_t> cart(8192);
    for (size_t i = 0; i < cart.size(); ++i) cart[i] = static_cast<uint8_t>(i);
    auto m = machine(Model::coco2, cart);
    EXPECT_EQ(m->samRead(0xC005), 5);
    EXPECT_EQ(m->samRead(0xE005), 5);
    EXPECT_EQ(m->samRead(0xFE05), m->samRead(0xDE05));
    EXPECT_EQ(m->cpuHz, 894886);
    EXPECT_EQ(m->cpuAtto, 1'117'460'771'539);
    // The divisor is cpuAtto shifted right by divShift: 1'117'460'771'539 >> 10 = 1'091'270'284.
    // Both have to follow when the rate changes.
    EXPECT_EQ(m->divShift, 10);
    EXPECT_EQ(m->divisor, 1'091'270'284);
    m->samWrite(0xFFD7, 0);  // R0
    EXPECT_EQ(m->cpuHz, 14318181 / 8);
}

TEST(CoCoMachine, RateChangeInASliceRetimesItsCycles) {
    auto m = machine();
    m->sliceStart = 1000;
    m->sliceDone = 9;
    m->samWrite(0xFFD7, 0);
    // Nine cycles were done and one more is counted, and all ten take the new, shorter period.
    EXPECT_EQ(m->cpuTime, 1000 + 10 * m->cpuAtto);
}

TEST(CoCoMachine, ComparatorTextScreenAndDac) {
    auto m = machine();
    // Select lines low, DAC as output.
    m->pia1.write(1, 0x00);
    // With bit 2 of the control register clear, this write reaches the direction register and
    // makes bits 2 to 7 outputs. Control value 0x04 then selects the data register, which the DAC
    // writes below need.
    m->pia1.write(0, 0xFC);
    m->pia1.write(1, 0x3C);  // CB2 high: sound on ... via CRB below
    m->pia1.write(3, 0x3C);
    m->pia1.write(1, 0x04);
    struct Case {
        uint8_t dac;
        int axis;
        bool bit;
    };
    // Axis 512 corresponds to DAC level 32, and equality still sets the bit: 32 gives true, 33
    // gives false.
    for (const auto& c : {Case{31, 512, true}, Case{32, 512, true}, Case{33, 512, false}, Case{0, 0, true}}) {
        m->joystickAxes[0] = c.axis;
        m->pia1.write(0, static_cast<uint8_t>(c.dac << 2));
        EXPECT_EQ(m->dacOutput, c.dac);
        EXPECT_EQ((m->pia0.inA & 0x80) != 0, c.bit) << int(c.dac) << " " << c.axis;
    }
    m->pia1.write(0, 0xFC);
    EXPECT_EQ(m->analogAudioLevel, 63);
    m->pia1.write(3, 0x34);  // sound off: the level stays
    m->pia1.write(0, 0x00);
    EXPECT_EQ(m->analogAudioLevel, 63);

    m->samWrite(0xFFC9, 0);  // F = 2: $0400
    m->pia1.write(3, 0x00);
    m->pia1.write(2, 0xF8);
    m->pia1.write(3, 0x04);
    m->pia1.write(2, 0x00);
    EXPECT_TRUE(m->showsTextScreen());
    m->pia1.write(2, 0x80);
    EXPECT_FALSE(m->showsTextScreen());
}

TEST(CoCoMachine, EventsOfEqualTimeFireInArmingOrder) {
    auto m = machine();
    m->arm(CoCoMachine::wdGen, 5000, 0);
    m->arm(CoCoMachine::cartLine, 5000, 0);
    EXPECT_EQ(m->nextEvent(), CoCoMachine::wdGen);
    m->arm(CoCoMachine::wdGen, 5000, 0);  // re-armed: behind the other
    EXPECT_EQ(m->nextEvent(), CoCoMachine::cartLine);
    // Partial cycles are dropped: one attosecond short of a cycle gives 0, and ten cycles plus 5
    // give 10. The value never must come back unchanged instead of being divided.
    EXPECT_EQ(m->cyclesTo(m->cpuTime + m->cpuAtto - 1), 0);
    EXPECT_EQ(m->cyclesTo(m->cpuTime + 10 * m->cpuAtto + 5), 10);
    EXPECT_EQ(m->cyclesTo(CoCoMachine::never), CoCoMachine::never);
}

TEST(CoCoMachine, FramesAreOneFieldAndTheTimeBaseRebases) {
    for (auto model : {Model::coco2, Model::dragon32}) {
        auto m = machine(model);
        const int64_t field = m->screenFrame;
        // Seventy frames last more than a second at both 50 and 60 Hz, so whole seconds must have
        // moved from cpuTime into baseSeconds. Signed 64-bit attoseconds would overflow after
        // about 9.2 seconds.
        for (int i = 0; i < 70; ++i) m->runFrame();
        EXPECT_EQ(m->framesDone, 70);
        EXPECT_GE(m->baseSeconds, 1);
        EXPECT_LT(m->cpuTime, CoCoMachine::attoPerSecond);
        EXPECT_EQ(m->screenFrame, field);
        EXPECT_EQ(m->vdg.linesUntilRetrace, model == Model::dragon32 ? 293 : 243);
    }
}

TEST(CoCoMachine, StateRefusesRatesReplayLogsAndTimesItCannotHave) {
    auto m = machine();
    for (int i = 0; i < 3; ++i) m->runFrame();
    vantile::StateWriter w;
    m->save(w);
    {
        auto copy = machine();
        vantile::StateReader r(w.data);
        copy->load(r);
        EXPECT_TRUE(r.ok());
        vantile::StateWriter again;
        copy->save(again);
        EXPECT_EQ(again.data, w.data);
    }
    // Offsets from the end: the disk flag (1), the step mode (8), ..., counted back.
    const size_t stepMode = w.data.size() - 1 - 8;
    // Each offset is derived from the one after it in the state, so a field added to save() shifts
    // all those before it.
    const size_t params = stepMode - 1 - 15 * 8;
    const size_t cart = params - (1 + 1 + 1 + 1 + 1 + 8);
    const size_t events = cart - (8 + 1 + 5 * 8) - 15 * 24;
    const size_t hz = events - 3 * 8;
    auto refused = [&](std::vector<uint8_t> bytes) {
        auto copy = machine();
        vantile::StateReader r(bytes);
        copy->load(r);
        return !r.ok();
    };
    auto with = [&](size_t at, int64_t value) {
        auto bytes = w.data;
        // Values are stored low byte first: 0x1234 becomes 34 12 and six zero bytes.
        for (int i = 0; i < 8; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    EXPECT_TRUE(refused(with(hz, 0)));
    // This lies between the two rates 894886 and 1789772, so a plain range check would not refuse
    // it.
    EXPECT_TRUE(refused(with(hz, 1000000)));
    EXPECT_FALSE(refused(with(hz, 14318181 / 8)));
    EXPECT_TRUE(refused(with(events + 8, 0)));               // hsync without a period
    EXPECT_TRUE(refused(with(events, int64_t{1} << 62)));   // hsync due in years
    EXPECT_TRUE(refused(with(stepMode, 3)));
    // Replaying with an empty log, or a log longer than one step makes.
    auto replay = [&](int64_t count) {
        auto bytes = with(stepMode, 1);
        // In step mode 1 a log follows the mode, so the disk flag comes off here and goes back on
        // at the end.
        bytes.pop_back();
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
        for (int64_t i = 0; i < std::min<int64_t>(count, 100); ++i) bytes.push_back(0);
        for (int i = 0; i < 4; ++i) bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    };
    EXPECT_TRUE(refused(replay(0)));
    // All 65 entries are present, so the refusal comes from the count and not from running out of
    // data.
    EXPECT_TRUE(refused(replay(65)));
}
