#include "systems/model2/cpu/Model2CPU.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace vantile::model2;

namespace {

// Records every callback access and answers reads with a fixed pattern.
struct Fallback {
    struct Access {
        uint32_t address, data, size;
        bool write;
    };
    std::vector<Access> log;
    static uint64_t read(void* c, uint32_t a, uint32_t size)
    {
        static_cast<Fallback*>(c)->log.push_back({a, 0, size, false});
        return 0x1'AABBCCDDull;
    }
    static uint64_t write(void* c, uint32_t a, uint32_t d, uint32_t size)
    {
        static_cast<Fallback*>(c)->log.push_back({a, d, size, true});
        return 1;
    }
};

struct BusFixture : ::testing::Test {
    m2_bus bus;
    Fallback fb;
    void SetUp() override { bus.set_callbacks(&fb, Fallback::read, Fallback::write); }
};

class TestCPU : public Model2CPU {
public:
    TestCPU() : Model2CPU(Model2MachineConfig{}, "test", nullptr, 1000) {}
    void execute_run() override {}
    void step(uint32_t pc) { trace_step(pc); }
    void words() { m_trace_word_address = true; }
};

}  // namespace

TEST_F(BusFixture, FirstAddedRegionServesOverlapAndMisses)
{
    std::array<uint8_t, 16> a{}, b{};
    a[0] = 0x11;
    b[0] = 0x22;
    b[8] = 0x33;
    bus.add_region(0x100, 0x10F, a.data(), 16, 0xF, true);
    bus.add_region(0x100, 0x11F, b.data(), 16, 0xF, true);
    EXPECT_EQ(bus.read_byte(0x100), 0x11);
    EXPECT_EQ(bus.read_byte(0x118), 0x33);  // only the second covers it
    EXPECT_TRUE(fb.log.empty());
    // A miss: low bits of the callback's value, tag ORed into the address.
    bus.set_callbacks(&fb, Fallback::read, Fallback::write, 0x20000000);
    EXPECT_EQ(bus.read_byte(0x200), 0xDD);
    EXPECT_EQ(bus.read_word(0x200), 0xCCDD);
    EXPECT_EQ(bus.read_dword(0x200), 0xAABBCCDDu);
    bus.write_word(0x300, 0xBEEF);
    ASSERT_EQ(fb.log.size(), 4u);
    EXPECT_EQ(fb.log[0].address, 0x20000200u);
    EXPECT_EQ(fb.log[1].size, 2u);
    EXPECT_TRUE(fb.log[3].write);
    EXPECT_EQ(fb.log[3].address, 0x20000300u);
    EXPECT_EQ(fb.log[3].data, 0xBEEFu);
}

// Lookups remember the last region with the stretch it answers for: the stretch must
// stop where an earlier region begins, and a region added later must be seen at once.
TEST_F(BusFixture, LookupsInTurnAcrossOverlapsGapsAndALaterRegion)
{
    std::array<uint8_t, 16> first{}, later{};
    std::vector<uint8_t> wide(0x400);
    first[0] = 0xA1;
    wide[0x080] = 0xB1;
    wide[0x0FF] = 0xB2;
    wide[0x120] = 0xB3;
    later[0] = 0xC1;
    bus.add_region(0x100, 0x10F, first.data(), 16, 0xF, true);
    bus.add_region(0x000, 0x3FF, wide.data(), 0x400, 0x3FF, true);
    const std::pair<uint32_t, int> steps[] = {
        {0x080, 0xB1}, {0x100, 0xA1}, {0x120, 0xB3}, {0x0FF, 0xB2}, {0x500, 0xDD}, {0x0FF, 0xB2}, {0x500, 0xDD},
    };
    for (const auto& [address, value] : steps) EXPECT_EQ(bus.read_byte(address), value) << std::hex << address;
    EXPECT_EQ(fb.log.size(), 2u);
    bus.add_region(0x500, 0x50F, later.data(), 16, 0xF, true);
    EXPECT_EQ(bus.read_byte(0x500), 0xC1);
    EXPECT_EQ(bus.read_byte(0x600), 0xDD);
    EXPECT_EQ(bus.read_byte(0x100), 0xA1);
    EXPECT_EQ(fb.log.size(), 3u);
}

TEST_F(BusFixture, LittleEndianWordsAndReadOnlyRegionsDropWrites)
{
    std::array<uint8_t, 8> ram{}, rom{1, 2, 3, 4};
    bus.add_region(0, 7, ram.data(), 8, 7, true, 1);
    bus.add_region(0x1000, 0x1007, rom.data(), 8, 7, false);
    bus.write_dword(0, 0x44332211);
    EXPECT_EQ(ram[0], 0x11);
    EXPECT_EQ(ram[3], 0x44);
    EXPECT_EQ(bus.read_word(2), 0x4433);
    bus.write_dword(0x1000, 0xFFFFFFFF);
    EXPECT_EQ(bus.read_dword(0x1000), 0x04030201u);
    EXPECT_TRUE(fb.log.empty());  // the dropped write never reached the callback
    EXPECT_EQ(bus.read_dword_flags(0) >> 32, 1u);
    EXPECT_EQ(bus.read_dword_flags(0x5000) >> 32, 1u);  // the callback's flag
}

TEST_F(BusFixture, MaskedRegionMirrors)
{
    std::vector<uint8_t> ram(0x4000);
    bus.add_region(0x100000, 0x10FFFF, ram.data(), uint32_t(ram.size()), 0x3FFF, true);
    bus.write_dword(0x100010, 0xCAFEF00D);
    EXPECT_EQ(bus.read_dword(0x104010), 0xCAFEF00Du);
    EXPECT_EQ(bus.read_dword(0x10C010), 0xCAFEF00Du);
}

TEST_F(BusFixture, AccessRunningPastRegionEndNeverLeavesBuffer)
{
    // A 6-byte buffer whose end is not word aligned: the word at 4 has two bytes
    // inside and two outside, which go to the callbacks byte by byte.
    std::array<uint8_t, 8> guard{};
    guard.fill(0x77);
    bus.add_region(0, 5, guard.data(), 6, 0xFFFFFFFF, true);
    uint32_t v = bus.read_dword(4);
    EXPECT_EQ(v, 0xDDDD7777u);
    ASSERT_EQ(fb.log.size(), 2u);
    EXPECT_EQ(fb.log[0].address, 6u);
    EXPECT_EQ(fb.log[0].size, 1u);
    fb.log.clear();
    bus.write_dword(4, 0x11223344);
    EXPECT_EQ(guard[4], 0x44);
    EXPECT_EQ(guard[5], 0x33);
    EXPECT_EQ(guard[6], 0x77);  // beyond the region: untouched
    ASSERT_EQ(fb.log.size(), 2u);
    EXPECT_EQ(fb.log[0].data, 0x22u);

    // A region whose range is larger than its host memory (a bad mapping): the part
    // past the buffer is never touched.
    m2_bus b2;
    Fallback f2;
    b2.set_callbacks(&f2, Fallback::read, Fallback::write);
    b2.add_region(0, 0xFF, guard.data(), 6, 0xFF, true);
    EXPECT_EQ(b2.read_byte(7), 0xDD);
    b2.write_byte(6, 0);
    EXPECT_EQ(guard[6], 0x77);
    // A mirrored word straddling the mask boundary wraps inside the buffer.
    std::array<uint8_t, 4> small{1, 2, 3, 4};
    m2_bus b3;
    b3.add_region(0, 0xFF, small.data(), 4, 3, true);
    EXPECT_EQ(b3.read_dword(2), 0x02010403u);
}

TEST(Model2CPU, StateFieldsAndTrace)
{
    TestCPU cpu;
    uint8_t a = 0xAB;
    uint16_t b = 0x1234;
    uint32_t c = 0xDEADBEEF, c2 = 5;
    uint64_t odd = 9;
    cpu.add_state_field(7, &odd, 8);
    cpu.add_state_field(1, &a, 1);
    cpu.add_state_field(2, &b, 2);
    cpu.add_state_field(-1, &c, 4);
    cpu.add_state_field(-1, &c2, 4);
    EXPECT_EQ(cpu.state_value(1), 0xABu);
    EXPECT_EQ(cpu.state_value(2), 0x1234u);
    EXPECT_EQ(cpu.state_value(-1), 0xDEADBEEFu);
    EXPECT_EQ(cpu.state_value(7), 0u);
    EXPECT_EQ(cpu.state_value(99), 0u);

    std::array<uint8_t, 64> prog{};
    prog[8] = 0x78;
    prog[9] = 0x56;
    prog[10] = 0x34;
    prog[11] = 0x12;
    cpu.space(0).add_region(0, 63, prog.data(), 64, 63, false);
    char* text = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&text, &len);
    cpu.set_trace_output(out);
    cpu.set_trace(3, "cpu");
    for (int i = 0; i < 5; ++i) cpu.step(8);
    cpu.words();
    cpu.set_trace(1, "tgp");
    cpu.step(2);
    std::fclose(out);
    std::string s(text, len);
    std::free(text);
    EXPECT_EQ(s, "cpu 00008  12345678\ncpu 00008  12345678\ncpu 00008  12345678\ntgp 00002  12345678\n");
    EXPECT_EQ(cpu.trace_count(), 0);
}

TEST(Model2CPU, FatalMessagesKeep255Characters)
{
    std::string long_text(400, 'x');
    try {
        m2_fatalerror("%s: %s", "device", long_text.c_str());
        FAIL();
    } catch (const m2_fatal& e) {
        EXPECT_EQ(std::string(e.what()).size(), 255u);
        EXPECT_EQ(std::string(e.what()).substr(0, 9), "device: x");
    }
    try {
        throw m2_emu_fatalerror("%s: Unimplemented opcode %012llX at %08X", "device", 0x18ull << 40, 0x20005u);
    } catch (const m2_fatal& e) {
        EXPECT_STREQ(e.what(), "device: Unimplemented opcode 180000000000 at 00020005");
    }
    TestCPU cpu;
    EXPECT_EQ(cpu.execute_min_cycles(), 1u);
    EXPECT_EQ(cpu.execute_clocks_to_cycles(77), 77u);
    EXPECT_EQ(cpu.create_disassembler(), nullptr);
    EXPECT_EQ(cpu.clock(), 1000u);
}
