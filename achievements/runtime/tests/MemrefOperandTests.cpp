// Addresses, operands, size transforms and typed arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "Fixture.hpp"

using namespace vantile::ach;
using namespace vantile::ach::testing;

TEST(AchMemref, AddressSyntax)
{
    // Both a space and no letter after 0x mean 16 bits. An address of more than 32 bits saturates
    // to 0xFFFFFFFF instead of wrapping.
    struct Case {
        const char* text;
        int result;
        uint8_t size;
        uint32_t address;
    } cases[] = {
        {"0xH1234", 0, ACH_MEMSIZE_8_BITS, 0x1234},
        {"0x 1234", 0, ACH_MEMSIZE_16_BITS, 0x1234},
        {"0x1234", 0, ACH_MEMSIZE_16_BITS, 0x1234},
        {"0xx1234", 0, ACH_MEMSIZE_32_BITS, 0x1234},
        {"0xW10", 0, ACH_MEMSIZE_24_BITS, 0x10},
        {"0xt10", 0, ACH_MEMSIZE_BIT_7, 0x10},
        {"0xK10", 0, ACH_MEMSIZE_BITCOUNT, 0x10},
        {"0xG10", 0, ACH_MEMSIZE_32_BITS_BE, 0x10},
        {"fF10", 0, ACH_MEMSIZE_FLOAT, 0x10},
        {"fm10", 0, ACH_MEMSIZE_MBF32, 0x10},
        {"fI10", 0, ACH_MEMSIZE_DOUBLE32_BE, 0x10},
        {"0xH123456789ABC", 0, ACH_MEMSIZE_8_BITS, 0xFFFFFFFF},
        {"0x0x12", ACH_INVALID_MEMORY_OPERAND, 0, 0},
        {"0xZ12", ACH_INVALID_MEMORY_OPERAND, 0, 0},
        {"0xH", ACH_INVALID_MEMORY_OPERAND, 0, 0},
        {"fZ12", ACH_INVALID_FP_OPERAND, 0, 0},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        // A marker value, so a parser that succeeds without writing the size is caught.
        uint8_t size = 0xEE;
        uint32_t address = 0;
        EXPECT_EQ(ach_parse_memref(&p, &size, &address), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(size, c.size) << c.text;
            EXPECT_EQ(address, c.address) << c.text;
            // The parser moves p forward. Standing on the terminator proves that the whole text
            // was consumed.
            EXPECT_EQ(*p, '\0') << c.text;
        }
    }
}

namespace {

// Keeps one preparse state for its whole life, so memrefs created by earlier operands stay
// registered and are updated again by later calls.
struct OperandEval {
    Memory memory;
    ach_preparse_state_t pre;
    OperandEval() { ach_init_preparse_state(&pre); }
    ~OperandEval() { ach_destroy_preparse_state(&pre); }
    // Parses and evaluates one operand after one memref update.
    int eval(const char* text, ach_typed_value_t* out)
    {
        ach_operand_t op;
        const char* p = text;
        int ret = ach_parse_operand(&op, &p, &pre.parse);
        if (ret)
            return ret;
        // Parsing registers the memref and evaluation reads its stored value, so the update has to
        // come between the two.
        ach_update_memref_values(&pre.memrefs, Memory::peek, &memory);
        // A zeroed state means nothing has been remembered, which is why {recall} evaluates to 0
        // below.
        ach_eval_state_t s{};
        ach_evaluate_operand(out, &op, &s);
        return 0;
    }
};

}  // namespace

TEST(AchMemref, OperandValues)
{
    OperandEval e;
    e.memory.bytes[0x10] = 0x1A;
    e.memory.bytes[0x11] = 0x0F;
    e.memory.bytes[0x12] = 0x08;
    e.memory.put32(0x20, 0x3FC00000);
    e.memory.put32(0x24, 0x7F800000);
    e.memory.put32(0x28, 0x7F800001);
    e.memory.put32(0x2C, 0x0000C03F);  // 1.5 big-endian
    // Little-endian storage puts 78 56 34 12 at 0x40, so the big-endian reads give 0x7856,
    // 0x785634 and 0x78563412.
    e.memory.put32(0x40, 0x12345678);
    // Byte 0x1A is binary 11010: three bits set for K, low nibble 0xA, high nibble 1, and as BCD 1
    // * 10 + 10 = 20. Inversion stays within the operand's size, so ~0x0F is 0xF0 for a byte, and
    // a single set bit becomes 0. The decimal constant above 32 bits saturates.
    struct Case {
        const char* text;
        uint8_t type;
        uint32_t u;
    } cases[] = {
        {"b0xH10", ACH_VALUE_TYPE_UNSIGNED, 20},  // BCD of 0x1A reads nibbles as digits
        {"~0xH11", ACH_VALUE_TYPE_UNSIGNED, 0xF0},
        {"~0xP12", ACH_VALUE_TYPE_UNSIGNED, 0},  // bit 3 of 8 is 1, inverted 0
        {"0xL10", ACH_VALUE_TYPE_UNSIGNED, 0xA},
        {"0xU10", ACH_VALUE_TYPE_UNSIGNED, 0x1},
        {"0xK10", ACH_VALUE_TYPE_UNSIGNED, 3},
        {"0xI40", ACH_VALUE_TYPE_UNSIGNED, 0x7856},
        {"0xJ40", ACH_VALUE_TYPE_UNSIGNED, 0x785634},
        {"0xG40", ACH_VALUE_TYPE_UNSIGNED, 0x78563412},
        {"0xW40", ACH_VALUE_TYPE_UNSIGNED, 0x345678},
        {"h1F", ACH_VALUE_TYPE_UNSIGNED, 31},
        {"f5", ACH_VALUE_TYPE_UNSIGNED, 5},
        {"v-7", ACH_VALUE_TYPE_UNSIGNED, uint32_t(-7)},
        {"4294967299", ACH_VALUE_TYPE_UNSIGNED, 0xFFFFFFFF},
        {"@Anything_1", ACH_VALUE_TYPE_UNSIGNED, 0},
        {"{recall}", ACH_VALUE_TYPE_UNSIGNED, 0},
    };
    for (const Case& c : cases) {
        ach_typed_value_t v;
        ASSERT_EQ(e.eval(c.text, &v), 0) << c.text;
        EXPECT_EQ(v.type, c.type) << c.text;
        EXPECT_EQ(v.value.u32, c.u) << c.text;
    }
    ach_typed_value_t v;
    ASSERT_EQ(e.eval("fF20", &v), 0);
    EXPECT_EQ(v.type, ACH_VALUE_TYPE_FLOAT);
    EXPECT_FLOAT_EQ(v.value.f32, 1.5f);
    ASSERT_EQ(e.eval("fF24", &v), 0);
    // 0x7F800000 has all exponent bits set and no mantissa, which is infinity. One mantissa bit
    // more, at 0x28, makes it NaN.
    EXPECT_TRUE(std::isinf(v.value.f32));
    ASSERT_EQ(e.eval("fF28", &v), 0);
    EXPECT_TRUE(std::isnan(v.value.f32));
    // The bytes at 0x2C are 3F C0 00 00, which read big-endian give 0x3FC00000, or 1.5.
    ASSERT_EQ(e.eval("fB2C", &v), 0);
    EXPECT_FLOAT_EQ(v.value.f32, 1.5f);
    ASSERT_EQ(e.eval("fM30", &v), 0);  // all zero MBF32
    EXPECT_EQ(v.value.f32, 0.0f);
    ASSERT_EQ(e.eval("f1.5", &v), 0);
    EXPECT_EQ(v.type, ACH_VALUE_TYPE_FLOAT);
    EXPECT_FLOAT_EQ(v.value.f32, 1.5f);
    ASSERT_EQ(e.eval("f-0.25", &v), 0);
    EXPECT_FLOAT_EQ(v.value.f32, -0.25f);
    // more than nine fraction digits: the rest are skipped, nothing overflows
    ASSERT_EQ(e.eval("f0.12345678901234567", &v), 0);
    EXPECT_NEAR(v.value.f32, 0.123456789f, 1e-7);
}

TEST(AchMemref, MBFAndDoubleSizes)
{
    OperandEval e;
    // MBF32 of 1.0: exponent byte 0x81, mantissa 0 (stored big-endian)
    e.memory.bytes[0x50] = 0x81;
    // MBF32 little-endian of -2.0: W = 0x82800000
    e.memory.put32(0x54, 0x82800000);
    // double 1.5 = 0x3FF8000000000000: upper half little-endian at 0x5C
    e.memory.put32(0x5C, 0x3FF80000);
    ach_typed_value_t v;
    ASSERT_EQ(e.eval("fM50", &v), 0);
    EXPECT_FLOAT_EQ(v.value.f32, 1.0f);
    ASSERT_EQ(e.eval("fL54", &v), 0);
    // The leading byte 0x82 is the exponent, one above that of 1.0, and the top bit of the next
    // byte is the sign, hence -2.0.
    EXPECT_FLOAT_EQ(v.value.f32, -2.0f);
    // Just the upper four bytes of the double are read. Exponent 0x3FF means a factor of 1, and
    // the top mantissa bit adds 0.5.
    ASSERT_EQ(e.eval("fH5C", &v), 0);
    EXPECT_FLOAT_EQ(v.value.f32, 1.5f);
}

TEST(AchMemref, OperandErrors)
{
    // The name cases differ in kind: a leading digit, 16 characters or a missing brace make the
    // name invalid, while {other} is well formed but unknown.
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"f1.", ACH_INVALID_FP_OPERAND},     {"f.", ACH_INVALID_FP_OPERAND},
        {"h0x12", ACH_INVALID_CONST_OPERAND}, {"h", ACH_INVALID_CONST_OPERAND},
        {"v-", ACH_INVALID_CONST_OPERAND},    {"@1", ACH_INVALID_FUNCTION_OPERAND},
        {"{1abc}", ACH_INVALID_VARIABLE_NAME}, {"{abcdefghijklmnop}", ACH_INVALID_VARIABLE_NAME},
        {"{other}", ACH_UNKNOWN_VARIABLE_NAME}, {"{recall", ACH_INVALID_VARIABLE_NAME},
        {"q", ACH_INVALID_MEMORY_OPERAND},
    };
    for (const Case& c : cases) {
        ach_typed_value_t v;
        // A new evaluator for each case keeps state left by a failed parse away from the next one.
        OperandEval e;
        EXPECT_EQ(e.eval(c.text, &v), c.result) << c.text;
    }
}

TEST(AchMemref, SharingAndPriorSizes)
{
    ach_preparse_state_t pre;
    ach_init_preparse_state(&pre);
    ach_operand_t a, b, c, d;
    const char* p;
    p = "0xM1234";
    ASSERT_EQ(ach_parse_operand(&a, &p, &pre.parse), 0);
    p = "0xT1234";
    ASSERT_EQ(ach_parse_operand(&b, &p, &pre.parse), 0);
    p = "p0xM1234";
    ASSERT_EQ(ach_parse_operand(&c, &p, &pre.parse), 0);
    p = "0xH1234";
    ASSERT_EQ(ach_parse_operand(&d, &p, &pre.parse), 0);
    // Bit 0, bit 6 and the whole byte at one address share a memref, since each can be extracted
    // from the same stored byte.
    EXPECT_EQ(a.value.memref, b.value.memref);
    EXPECT_EQ(a.value.memref, d.value.memref);
    // Prior needs its own memref at bit size. On the shared byte, a change in another bit would
    // count as a change and replace the prior value of bit 0.
    EXPECT_NE(a.value.memref, c.value.memref);
    EXPECT_EQ(c.value.memref->size, ACH_MEMSIZE_BIT_0);
    EXPECT_EQ(ach_memrefs_count_memrefs(&pre.memrefs), 2u);
    // The operands point at memrefs held by this state, so it is destroyed after the last check
    // that follows those pointers.
    ach_destroy_preparse_state(&pre);
}

TEST(AchMemref, DeltaAndPriorAcrossFrames)
{
    OperandEval e;
    ach_operand_t cur, delta, prior;
    // All three operands are parsed before the first update, so their history covers the same
    // frames.
    const char* p = "0xH10";
    ach_parse_operand(&cur, &p, &e.pre.parse);
    p = "d0xH10";
    ach_parse_operand(&delta, &p, &e.pre.parse);
    p = "p0xH10";
    ach_parse_operand(&prior, &p, &e.pre.parse);
    ach_eval_state_t s{};
    uint8_t seq[] = {1, 2, 2, 3};
    // Delta is the value of the frame before, even if it did not change: 1, 2, 2, 3 gives 0, 1, 2,
    // 2.
    uint32_t expectDelta[] = {0, 1, 2, 2};
    // Prior is the last value that differed from the current one. In the third frame the byte
    // stays 2, so prior remains 1 while delta has moved on to 2.
    uint32_t expectPrior[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        e.memory.bytes[0x10] = seq[i];
        ach_update_memref_values(&e.pre.memrefs, Memory::peek, &e.memory);
        ach_typed_value_t v;
        ach_evaluate_operand(&v, &cur, &s);
        EXPECT_EQ(v.value.u32, seq[i]);
        ach_evaluate_operand(&v, &delta, &s);
        EXPECT_EQ(v.value.u32, expectDelta[i]) << i;
        ach_evaluate_operand(&v, &prior, &s);
        EXPECT_EQ(v.value.u32, expectPrior[i]) << i;
    }
}

TEST(AchTypedValue, Arithmetic)
{
    ach_typed_value_t v = ach_typed_u32(7), z = ach_typed_u32(0);
    // Division by zero is reported through the type, so callers must check for NONE before using
    // the value.
    ach_typed_value_divide(&v, &z);
    EXPECT_EQ(v.type, ACH_VALUE_TYPE_NONE);

    v = ach_typed_i32(-7);
    ach_typed_value_t two = ach_typed_i32(2);
    ach_typed_value_divide(&v, &two);
    // Signed division truncates toward zero and the remainder keeps the sign of the dividend: -3 *
    // 2 + -1 = -7.
    EXPECT_EQ(v.value.i32, -3);
    v = ach_typed_i32(-7);
    ach_typed_value_modulus(&v, &two);
    EXPECT_EQ(v.value.i32, -1);
    v = ach_typed_f32(7.5f);
    ach_typed_value_t utwo = ach_typed_u32(2);
    // One float operand makes the operation a float one: 7.5 - 3 * 2 = 1.5.
    ach_typed_value_modulus(&v, &utwo);
    EXPECT_FLOAT_EQ(v.value.f32, 1.5f);
    // In C++ INT32_MIN divided by -1 overflows, and the remainder is undefined too and can trap.
    // The expected results are a remainder of 0 and a quotient that wraps back to INT32_MIN.
    v = ach_typed_i32(INT32_MIN);
    ach_typed_value_t m1 = ach_typed_i32(-1);
    ach_typed_value_modulus(&v, &m1);
    EXPECT_EQ(v.value.i32, 0);
    v = ach_typed_i32(INT32_MIN);
    ach_typed_value_divide(&v, &m1);
    EXPECT_EQ(v.value.i32, INT32_MIN);

    // A plain cast of an out-of-range float is undefined, so the conversion clamps: negatives
    // become 0, 5e9 becomes the largest unsigned value, and NaN becomes 0.
    v = ach_typed_f32(-1.5f);
    ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
    EXPECT_EQ(v.value.u32, 0u);
    v = ach_typed_f32(5e9f);
    ach_typed_value_convert(&v, ACH_VALUE_TYPE_UNSIGNED);
    EXPECT_EQ(v.value.u32, 0xFFFFFFFFu);
    v = ach_typed_f32(NAN);
    ach_typed_value_convert(&v, ACH_VALUE_TYPE_SIGNED);
    EXPECT_EQ(v.value.i32, 0);

    v = ach_typed_u32(5);
    ach_typed_value_t f = ach_typed_f32(0.5f);
    ach_typed_value_multiply(&v, &f);
    EXPECT_EQ(v.type, ACH_VALUE_TYPE_FLOAT);
    EXPECT_FLOAT_EQ(v.value.f32, 2.5f);

    v = ach_typed_u32(3);
    // Negation changes an unsigned value to signed, since -3 has no unsigned form.
    ach_typed_value_negate(&v);
    EXPECT_EQ(v.type, ACH_VALUE_TYPE_SIGNED);
    EXPECT_EQ(v.value.i32, -3);

    ach_typed_value_t a = ach_typed_f32(1.0f), b = ach_typed_f32(1.0f + 1e-8f);
    EXPECT_TRUE(ach_typed_value_compare(&a, &b, ACH_OPERATOR_EQ));
    ach_typed_value_t n = ach_typed_f32(NAN);
    // An ordinary float comparison with NaN is false. This one is expected to report less-than, so
    // NaN sorts below 1.0.
    EXPECT_TRUE(ach_typed_value_compare(&n, &a, ACH_OPERATOR_LT));
    ach_typed_value_t s = ach_typed_i32(-1), u = ach_typed_u32(1);
    EXPECT_TRUE(ach_typed_value_compare(&s, &u, ACH_OPERATOR_LT));  // b converted to signed
    // The left type decides. Here -1 turns into 0xFFFFFFFF and 1 is below it, so both orders of
    // the same pair report less-than.
    EXPECT_TRUE(ach_typed_value_compare(&u, &s, ACH_OPERATOR_LT));  // b converted to unsigned
}

TEST(AchMemref, ArenaCapsOneRequest)
{
    ach_buffer_t buffer;
    ach_buffer_init(&buffer);
    // A request of the cap itself is refused, and the buffer stays usable for the allocations that
    // follow.
    EXPECT_EQ(ach_buffer_alloc(&buffer, ACH_MAX_ALLOCATION), nullptr);
    void* small = ach_buffer_alloc(&buffer, 100);
    EXPECT_NE(small, nullptr);
    void* big = ach_buffer_alloc(&buffer, 1000);  // past the embedded chunk
    EXPECT_NE(big, nullptr);
    uint8_t* reserved = ach_buffer_reserve(&buffer, 16);
    ach_buffer_consume(&buffer, reserved, reserved + 5);
    // Reserving alone claims nothing. Consuming 5 bytes moves the position on by 8, so the next
    // block stays 8-byte aligned.
    EXPECT_EQ(ach_buffer_reserve(&buffer, 8), reserved + 8);
    // Copies three characters and adds the terminator itself.
    char* s = ach_buffer_strncpy(&buffer, "abcdef", 3);
    EXPECT_STREQ(s, "abc");
    ach_buffer_destroy(&buffer);

    int32_t offset = 0;
    EXPECT_EQ(ach_alloc(reinterpret_cast<void*>(8), &offset, ACH_MAX_ALLOCATION, 8, nullptr, -1), nullptr);
    // On failure the offset carries the error code in place of a position, so it must be checked
    // for a negative value before further use.
    EXPECT_EQ(offset, ACH_OUT_OF_MEMORY);
}
