// The SHARC through its flat functions: guarded start, reset, run and host writes.
#include "systems/model2/cpu/Model2FlatInterface.hpp"
#include "systems/model2/sharc/tests/SharcTestProgram.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace sharc_test::enc;
namespace m2 = vantile::model2;

namespace {

struct ExternalBus {
    bool throw_on_read = false;
    std::vector<uint32_t> reads;
    // The context pointer is the ExternalBus given at creation. The address is recorded before the
    // throw, so a faulting read is logged too.
    static uint64_t read(void* c, uint32_t a, uint32_t)
    {
        auto* b = static_cast<ExternalBus*>(c);
        b->reads.push_back(a);
        if (b->throw_on_read) throw std::runtime_error("external bus fault");
        return 0x1234;
    }
    static uint64_t write(void*, uint32_t, uint32_t, uint32_t) { return 0; }
};

struct SharcHandle {
    ExternalBus bus;
    m2::vantile_sharc* dsp = m2::m2_sharc_create(&bus, ExternalBus::read, ExternalBus::write);
    // The device goes first, while the bus it holds as context is still alive; members are
    // destroyed after this body.
    ~SharcHandle() { m2::m2_sharc_destroy(dsp); }
    // A program from 0x20005, uploaded in 16-bit pieces as the board does.
    void load(const std::vector<uint64_t>& program)
    {
        m2::m2_sharc_reset(dsp);
        // Five zero words fill 0x20000 to 0x20004, so the program's first instruction lands on
        // 0x20005.
        std::vector<uint64_t> image(5, 0);
        image.insert(image.end(), program.begin(), program.end());
        uint32_t index = 0;
        // The index counts 16-bit pieces, lowest piece first: word n takes 3n to 3n + 2, so the
        // program starts at index 15.
        for (uint64_t w : image)
            for (int k = 0; k < 3; ++k) m2::m2_sharc_dma_write(dsp, index++, (w >> (16 * k)) & 0xFFFF);
    }
};

}  // namespace

TEST(SharcFlat, RunsAProgramUploadedThroughTheHostPath)
{
    SharcHandle h;
    ASSERT_NE(h.dsp, nullptr);
    EXPECT_EQ(m2::m2_sharc_error(h.dsp), nullptr);
    h.load({dm_to_ureg(0x08, 0x400000), idle()});
    EXPECT_GT(m2::m2_sharc_run(h.dsp, 100), 0u);
    EXPECT_EQ(h.bus.reads, std::vector<uint32_t>{0x400000});
    // IDLE is the second instruction, and the program counter rests on it.
    EXPECT_EQ(m2::m2_sharc_pc(h.dsp), 0x20006u);
    EXPECT_EQ(m2::m2_sharc_error(h.dsp), nullptr);
}

TEST(SharcFlat, FatalErrorsAndOtherExceptionsAreKeptUntilReset)
{
    SharcHandle h;
    h.load({idle()});
    m2::m2_sharc_iop_write(h.dsp, 0x30, 1);  // 16-bit host packing: two writes, one word
    EXPECT_EQ(m2::m2_sharc_error(h.dsp), nullptr);
    // The second half completes the word as 0x00000001, and the refusal appears at this point.
    m2::m2_sharc_iop_write(h.dsp, 0x30, 0);
    ASSERT_NE(m2::m2_sharc_error(h.dsp), nullptr);
    // A search limited to position 0 tests the prefix, leaving the rest of the message open.
    EXPECT_EQ(std::string(m2::m2_sharc_error(h.dsp)).rfind("sharc_iop_w: Unimplemented IOP reg 30, 00000001", 0), 0u);
    EXPECT_EQ(m2::m2_sharc_run(h.dsp, 100), 0u);
    m2::m2_sharc_set_flag(h.dsp, 0, 1);  // still reaches the failed device
    m2::m2_sharc_reset(h.dsp);
    EXPECT_EQ(m2::m2_sharc_error(h.dsp), nullptr);
    EXPECT_GT(m2::m2_sharc_run(h.dsp, 100), 0u);

    // An exception of the board's own from inside the run.
    h.load({dm_to_ureg(0x08, 0x400000), idle()});
    h.bus.throw_on_read = true;
    // The exception must be caught inside the flat call: run returns 0 and the text is kept for
    // m2_sharc_error.
    EXPECT_EQ(m2::m2_sharc_run(h.dsp, 100), 0u);
    EXPECT_STREQ(m2::m2_sharc_error(h.dsp), "external bus fault");
    EXPECT_EQ(m2::m2_sharc_run(h.dsp, 100), 0u);
}

TEST(SharcFlat, TraceUsesTheSharcNameAndNullHandlesAreHarmless)
{
    SharcHandle h;
    h.load({nop(), idle()});
    m2::m2_sharc_trace(h.dsp, 1);
    testing::internal::CaptureStdout();
    m2::m2_sharc_run(h.dsp, 10);
    std::string out = testing::internal::GetCapturedStdout();
    // The NOP gives one line, address and twelve-digit instruction word; the IDLE after it adds
    // none.
    EXPECT_EQ(out, "sharc 20005  000000000000\n");
    m2::m2_sharc_destroy(nullptr);
    EXPECT_EQ(m2::m2_sharc_run(nullptr, 5), 0u);
    EXPECT_EQ(m2::m2_sharc_error(nullptr), nullptr);
}
