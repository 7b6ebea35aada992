// The BIOS calls, answered by the machine itself on the processor's registers.

#include "systems/gba/GBAMachine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace vantile::gba {

namespace {
// The BIOS code's own arithmetic: 32-bit products and shifts that wrap, so large
// inputs give what the console gives (and ArcTan a sign-extended halfword).
int32_t mul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// ArcTan's steps as its code in `biosCode` takes them, with what it leaves in r1 (minus
// the square) and r3 (the polynomial).
struct ArcTanSteps {
    int32_t result, square, polynomial;
};
ArcTanSteps arcTan(int32_t x) {
    int32_t a = -(mul32(x, x) >> 14);
    int32_t b = (mul32(0xA9, a) >> 14) + 0x390;
    for (int32_t k : {0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9}) b = (mul32(b, a) >> 14) + k;
    return {mul32(x, b) >> 16, a, b};
}

// ArcTan2 divides and calls ArcTan on the quotient, so r1 and r3 are left as ArcTan leaves
// them; on an axis it returns at once with them untouched.
void arcTan2(std::array<uint32_t, 16>& r) {
    const auto x = static_cast<int32_t>(r[0]), y = static_cast<int32_t>(r[1]);
    auto q = [](int32_t n, int32_t d) {
        return static_cast<int32_t>(int64_t{static_cast<int32_t>(static_cast<uint32_t>(n) << 14)} / d);
    };
    if (y == 0 || x == 0) {
        r[0] = y == 0 ? (x >= 0 ? 0 : 0x8000) : (y >= 0 ? 0x4000 : 0xC000);
        return;
    }
    // The smaller over the larger: y / x is added to its half's base, x / y taken from
    // a quarter's.
    const int64_t ax = x < 0 ? -int64_t(x) : x, ay = y < 0 ? -int64_t(y) : y;
    const bool yOverX = y >= 0 ? ax >= ay : (x < 0 ? ax > ay : ax >= ay);
    const ArcTanSteps t = yOverX ? arcTan(q(y, x)) : arcTan(q(x, y));
    const int64_t angle = yOverX ? (x < 0 ? 0x8000 : y < 0 ? 0x10000 : 0) + t.result : (y >= 0 ? 0x4000 : 0xC000) - t.result;
    r[0] = static_cast<uint32_t>(angle) & 0xFFFF;
    r[1] = static_cast<uint32_t>(t.square);
    r[3] = static_cast<uint32_t>(t.polynomial);
}

const int32_t* sineTable() {
    static const auto table = [] {
        static int32_t t[256];
        for (int i = 0; i < 256; ++i) t[i] = static_cast<int32_t>(std::sin(2.0 * i * M_PI / 256.0) * 16384.0);
        return t;
    }();
    return table;
}
}  // namespace

namespace {
// The BIOS's own code: the exception vectors, the interrupt entry, the SWI dispatcher and
// the calls whose timing programs measure (Halt, Stop, IntrWait and VBlankIntrWait, whose
// halts, wakes and flag checks place the code after them against the display, CpuSet,
// SoundGetJumpList, which copies the console's list of 36 BIOS addresses in the console's
// time, ArcTan, whose results in r0, r1 and r3 and whose time are its polynomial's steps:
// nine multiplies, each as long as its operand's significant bytes, and Div and Sqrt, a
// quotient or result bit a round of shift and subtract, so their time follows their
// operands as the console's does). Programs see its cycles, the return addresses it leaves
// on the stack and, reading BIOS memory from outside, the last opcode fetched here, so the
// addresses are those of the console's BIOS: the interrupt entry at 0x128 (its return at
// 0x138), the dispatcher at 0x140 returning at 0x188, the HALTCNT write at 0x1B0
// (IntrWait's, at 0x534, is this BIOS's own place). The other calls are answered by the
// machine (`handleSWI`) without entering the BIOS: their table entries lead nowhere.
struct BIOSWord {
    uint32_t address, value;
    int bytes;  // 4: an ARM opcode or a word, 2: a Thumb opcode
};
constexpr BIOSWord biosCode[] = {
    {0x000, 0xEA000005, 4},  // b reset_loop
    {0x004, 0xEA000004, 4},  // b reset_loop
    {0x008, 0xEA00004C, 4},  // b swi_entry
    {0x00C, 0xEA000002, 4},  // b reset_loop
    {0x010, 0xEA000001, 4},  // b reset_loop
    {0x014, 0xEA000000, 4},  // b reset_loop
    {0x018, 0xEA000042, 4},  // b irq_entry
    {0x01C, 0xEAFFFFFE, 4},  // reset_loop: b reset_loop
    {0x128, 0xE92D500F, 4},  // irq_entry: stmfd sp!, {r0-r3, r12, lr}
    {0x12C, 0xE3A00301, 4},  // mov r0, #0x04000000
    {0x130, 0xE28FE000, 4},  // adr lr, irq_return
    {0x134, 0xE510F004, 4},  // ldr pc, [r0, #-4]  (the handler at 0x03FFFFFC)
    {0x138, 0xE8BD500F, 4},  // irq_return: ldmfd sp!, {r0-r3, r12, lr}
    {0x13C, 0xE25EF004, 4},  // subs pc, lr, #4
    {0x140, 0xE92D5800, 4},  // swi_entry: stmfd sp!, {r11, r12, lr}
    {0x144, 0xE55EC002, 4},  // ldrb r12, [lr, #-2]  (the comment field: the call's number)
    {0x148, 0xE28FB0D4, 4},  // adr r11, swi_table
    {0x14C, 0xE79BC10C, 4},  // ldr r12, [r11, r12, lsl #2]
    {0x150, 0xE14FB000, 4},  // mrs r11, spsr
    {0x154, 0xE92D0800, 4},  // stmfd sp!, {r11}
    {0x158, 0xE20BB080, 4},  // and r11, r11, #0x80
    {0x15C, 0xE38BB01F, 4},  // orr r11, r11, #0x1F
    {0x160, 0xE129F00B, 4},  // msr cpsr_fc, r11  (system mode, the caller's I flag)
    {0x164, 0xE92D4004, 4},  // stmfd sp!, {r2, lr}
    {0x168, 0xE28FE000, 4},  // adr lr, swi_return
    {0x16C, 0xE12FFF1C, 4},  // bx r12  (ARM or Thumb)
    {0x170, 0xE8BD4004, 4},  // swi_return: ldmfd sp!, {r2, lr}
    {0x174, 0xE3A0C0D3, 4},  // mov r12, #0xD3
    {0x178, 0xE129F00C, 4},  // msr cpsr_fc, r12
    {0x17C, 0xE8BD0800, 4},  // ldmfd sp!, {r11}
    {0x180, 0xE169F00B, 4},  // msr spsr_fc, r11
    {0x184, 0xE8BD5800, 4},  // ldmfd sp!, {r11, r12, lr}
    {0x188, 0xE1B0F00E, 4},  // movs pc, lr  (prefetches 0x18C and 0x190)
    {0x190, 0xE3A02004, 4},  // mov r2, #4  (read after a call by code outside)
    {0x1A0, 0xE3A02000, 4},  // halt: mov r2, #0
    {0x1A4, 0xEA000000, 4},  // b halt_write
    {0x1A8, 0xE3A02080, 4},  // stop: mov r2, #0x80
    {0x1AC, 0xE59FC004, 4},  // halt_write: ldr r12, =0x04000301
    {0x1B0, 0xE5CC2000, 4},  // strb r2, [r12]  (HALTCNT)
    {0x1B4, 0xE12FFF1E, 4},  // none: bx lr  (the calls answered outside)
    {0x1B8, 0x04000301, 4},  // the literal 0x04000301 (HALTCNT)
    {0x1C0, 0xB5F0, 2},  // cpu_set: push {r4-r7, lr}
    {0x1C2, 0x02D4, 2},  // lsl r4, r2, #11
    {0x1C4, 0x0AE4, 2},  // lsr r4, r4, #11
    {0x1C6, 0xD025, 2},  // beq cs_done
    {0x1C8, 0x0157, 2},  // lsl r7, r2, #5
    {0x1CA, 0x0FFF, 2},  // lsr r7, r7, #31  (bit 26: words)
    {0x1CC, 0x3701, 2},  // add r7, #1
    {0x1CE, 0x1C23, 2},  // mov r3, r4
    {0x1D0, 0x40BB, 2},  // lsl r3, r7  (the length in bytes)
    {0x1D2, 0xF822F000, 4},  // bl check_source
    {0x1D6, 0xD01D, 2},  // beq cs_done
    {0x1D8, 0x18CC, 2},  // add r4, r1, r3  (the end of the destination)
    {0x1DA, 0x01D3, 2},  // lsl r3, r2, #7  (bit 24 (fill) to the sign)
    {0x1DC, 0x2F02, 2},  // cmp r7, #2
    {0x1DE, 0xD00E, 2},  // beq cs_words
    {0x1E0, 0x2B00, 2},  // cmp r3, #0
    {0x1E2, 0xDA05, 2},  // bge cs_copy16
    {0x1E4, 0x8805, 2},  // ldrh r5, [r0]
    {0x1E6, 0x800D, 2},  // cs_fill16: strh r5, [r1]
    {0x1E8, 0x3102, 2},  // add r1, #2
    {0x1EA, 0x42A1, 2},  // cmp r1, r4
    {0x1EC, 0xD3FB, 2},  // bcc cs_fill16
    {0x1EE, 0xE011, 2},  // b cs_done
    {0x1F0, 0x8805, 2},  // cs_copy16: ldrh r5, [r0]
    {0x1F2, 0x3002, 2},  // add r0, #2
    {0x1F4, 0x800D, 2},  // strh r5, [r1]
    {0x1F6, 0x3102, 2},  // add r1, #2
    {0x1F8, 0x42A1, 2},  // cmp r1, r4
    {0x1FA, 0xD3F9, 2},  // bcc cs_copy16
    {0x1FC, 0xE00A, 2},  // b cs_done
    {0x1FE, 0x2B00, 2},  // cs_words: cmp r3, #0
    {0x200, 0xDA04, 2},  // bge cs_copy32
    {0x202, 0x6805, 2},  // ldr r5, [r0]
    {0x204, 0xC120, 2},  // cs_fill32: stmia r1!, {r5}
    {0x206, 0x42A1, 2},  // cmp r1, r4
    {0x208, 0xD3FC, 2},  // bcc cs_fill32
    {0x20A, 0xE003, 2},  // b cs_done
    {0x20C, 0xC820, 2},  // cs_copy32: ldmia r0!, {r5}
    {0x20E, 0xC120, 2},  // stmia r1!, {r5}
    {0x210, 0x42A1, 2},  // cmp r1, r4
    {0x212, 0xD3FB, 2},  // bcc cs_copy32
    {0x214, 0xBCF0, 2},  // cs_done: pop {r4-r7}
    {0x216, 0xBC08, 2},  // pop {r3}
    {0x218, 0x4718, 2},  // bx r3
    {0x21A, 0x0E45, 2},  // check_source (Z: the source lies in the BIOS): lsr r5, r0, #25
    {0x21C, 0xD001, 2},  // beq check_done
    {0x21E, 0x18C5, 2},  // add r5, r0, r3
    {0x220, 0x0E6D, 2},  // lsr r5, r5, #25
    {0x222, 0x4770, 2},  // check_done: bx lr
    {0x224, 0x000001B4, 4},  // swi_table: SWI 0x00
    {0x228, 0x000001B4, 4},  // SWI 0x01
    {0x22C, 0x000001A0, 4},  // SWI 0x02 Halt
    {0x230, 0x000001A8, 4},  // SWI 0x03 Stop
    {0x234, 0x000004F8, 4},  // SWI 0x04 IntrWait
    {0x238, 0x000004F0, 4},  // SWI 0x05 VBlankIntrWait
    {0x23C, 0x0000043C, 4},  // SWI 0x06 Div
    {0x240, 0x00000430, 4},  // SWI 0x07 DivArm
    {0x244, 0x000004B8, 4},  // SWI 0x08 Sqrt
    {0x248, 0x000003A0, 4},  // SWI 0x09 ArcTan
    {0x24C, 0x000001B4, 4},  // SWI 0x0A
    {0x250, 0x000001C1, 4},  // SWI 0x0B CpuSet
    {0x254, 0x000001B4, 4},  // SWI 0x0C
    {0x258, 0x000001B4, 4},  // SWI 0x0D
    {0x25C, 0x000001B4, 4},  // SWI 0x0E
    {0x260, 0x000001B4, 4},  // SWI 0x0F
    {0x264, 0x000001B4, 4},  // SWI 0x10
    {0x268, 0x000001B4, 4},  // SWI 0x11
    {0x26C, 0x000001B4, 4},  // SWI 0x12
    {0x270, 0x000001B4, 4},  // SWI 0x13
    {0x274, 0x000001B4, 4},  // SWI 0x14
    {0x278, 0x000001B4, 4},  // SWI 0x15
    {0x27C, 0x000001B4, 4},  // SWI 0x16
    {0x280, 0x000001B4, 4},  // SWI 0x17
    {0x284, 0x000001B4, 4},  // SWI 0x18
    {0x288, 0x000001B4, 4},  // SWI 0x19
    {0x28C, 0x000001B4, 4},  // SWI 0x1A
    {0x290, 0x000001B4, 4},  // SWI 0x1B
    {0x294, 0x000001B4, 4},  // SWI 0x1C
    {0x298, 0x000001B4, 4},  // SWI 0x1D
    {0x29C, 0x000001B4, 4},  // SWI 0x1E
    {0x2A0, 0x000001B4, 4},  // SWI 0x1F
    {0x2A4, 0x000001B4, 4},  // SWI 0x20
    {0x2A8, 0x000001B4, 4},  // SWI 0x21
    {0x2AC, 0x000001B4, 4},  // SWI 0x22
    {0x2B0, 0x000001B4, 4},  // SWI 0x23
    {0x2B4, 0x000001B4, 4},  // SWI 0x24
    {0x2B8, 0x000001B4, 4},  // SWI 0x25
    {0x2BC, 0x000001B4, 4},  // SWI 0x26
    {0x2C0, 0x000001B4, 4},  // SWI 0x27
    {0x2C4, 0x000001B4, 4},  // SWI 0x28
    {0x2C8, 0x000001B4, 4},  // SWI 0x29
    {0x2CC, 0x000002D0, 4},  // SWI 0x2A SoundGetJumpList
    {0x2D0, 0xE28F1030, 4},  // sound_get_jump_list: adr r1, jump_list
    {0x2D4, 0xE3A02024, 4},  // mov r2, #36
    {0x2D8, 0xE3A03000, 4},  // mov r3, #0  (three cycles of set-up: the console's call takes them)
    {0x2DC, 0xE3A03000, 4},  // mov r3, #0
    {0x2E0, 0xE3A03000, 4},  // mov r3, #0
    {0x2E4, 0xE4913004, 4},  // jl_copy: ldr r3, [r1], #4
    {0x2E8, 0xE4803004, 4},  // str r3, [r0], #4
    {0x2EC, 0xE3A0C006, 4},  // mov r12, #6  (24 cycles a word more: the console's 33 a word)
    {0x2F0, 0xE1A0C00C, 4},  // mov r12, r12
    {0x2F4, 0xE25CC001, 4},  // jl_wait: subs r12, r12, #1
    {0x2F8, 0x1AFFFFFD, 4},  // bne jl_wait
    {0x2FC, 0xE2522001, 4},  // subs r2, r2, #1
    {0x300, 0x1AFFFFF7, 4},  // bne jl_copy
    {0x304, 0xE12FFF1E, 4},  // bx lr
    {0x308, 0x00002665, 4},  // jump_list: the console BIOS's 36 entry addresses (Thumb)
    {0x30C, 0x000026CF, 4},
    {0x310, 0x000026EF, 4},
    {0x314, 0x00002709, 4},
    {0x318, 0x0000271D, 4},
    {0x31C, 0x00002665, 4},
    {0x320, 0x00002665, 4},
    {0x324, 0x00002665, 4},
    {0x328, 0x00002665, 4},
    {0x32C, 0x0000274B, 4},
    {0x330, 0x00002755, 4},
    {0x334, 0x00002769, 4},
    {0x338, 0x0000277B, 4},
    {0x33C, 0x000027A9, 4},
    {0x340, 0x000027BB, 4},
    {0x344, 0x000027CF, 4},
    {0x348, 0x000027E3, 4},
    {0x34C, 0x000027F5, 4},
    {0x350, 0x00002805, 4},
    {0x354, 0x0000280F, 4},
    {0x358, 0x0000281F, 4},
    {0x35C, 0x00002665, 4},
    {0x360, 0x00002665, 4},
    {0x364, 0x00002837, 4},
    {0x368, 0x00002665, 4},
    {0x36C, 0x00002665, 4},
    {0x370, 0x00002665, 4},
    {0x374, 0x0000284B, 4},
    {0x378, 0x00002665, 4},
    {0x37C, 0x00002629, 4},
    {0x380, 0x0000170B, 4},
    {0x384, 0x000023E7, 4},
    {0x388, 0x00001535, 4},
    {0x38C, 0x0000159D, 4},
    {0x390, 0x000023C7, 4},
    {0x394, 0x000023B1, 4},
    {0x3A0, 0xE0010090, 4},  // arctan: mul r1, r0, r0  (r1 = -(x * x >> 14))
    {0x3A4, 0xE1A01741, 4},  // asr r1, r1, #14
    {0x3A8, 0xE2611000, 4},  // rsb r1, r1, #0
    {0x3AC, 0xE3A030A9, 4},  // mov r3, #169  (the polynomial in r3, from 0xA9)
    {0x3B0, 0xE0030391, 4},  // mul r3, r1, r3
    {0x3B4, 0xE1A03743, 4},  // asr r3, r3, #14
    {0x3B8, 0xE2833E39, 4},  // add r3, r3, #912
    {0x3BC, 0xE0030391, 4},  // mul r3, r1, r3
    {0x3C0, 0xE1A03743, 4},  // asr r3, r3, #14
    {0x3C4, 0xE2833C09, 4},  // add r3, r3, #2304
    {0x3C8, 0xE283301C, 4},  // add r3, r3, #28
    {0x3CC, 0xE0030391, 4},  // mul r3, r1, r3
    {0x3D0, 0xE1A03743, 4},  // asr r3, r3, #14
    {0x3D4, 0xE2833C0F, 4},  // add r3, r3, #3840
    {0x3D8, 0xE28330B6, 4},  // add r3, r3, #182
    {0x3DC, 0xE0030391, 4},  // mul r3, r1, r3
    {0x3E0, 0xE1A03743, 4},  // asr r3, r3, #14
    {0x3E4, 0xE2833C16, 4},  // add r3, r3, #5632
    {0x3E8, 0xE28330AA, 4},  // add r3, r3, #170
    {0x3EC, 0xE0030391, 4},  // mul r3, r1, r3
    {0x3F0, 0xE1A03743, 4},  // asr r3, r3, #14
    {0x3F4, 0xE2833A02, 4},  // add r3, r3, #8192
    {0x3F8, 0xE2833081, 4},  // add r3, r3, #129
    {0x3FC, 0xE0030391, 4},  // mul r3, r1, r3
    {0x400, 0xE1A03743, 4},  // asr r3, r3, #14
    {0x404, 0xE2833C36, 4},  // add r3, r3, #13824
    {0x408, 0xE2833051, 4},  // add r3, r3, #81
    {0x40C, 0xE0030391, 4},  // mul r3, r1, r3
    {0x410, 0xE1A03743, 4},  // asr r3, r3, #14
    {0x414, 0xE2833CA2, 4},  // add r3, r3, #41472
    {0x418, 0xE28330F9, 4},  // add r3, r3, #249
    {0x41C, 0xE0000093, 4},  // mul r0, r3, r0
    {0x420, 0xE1A00840, 4},  // asr r0, r0, #16  (r0 = x * r3 >> 16)
    {0x424, 0xE12FFF1E, 4},  // bx lr
    {0x430, 0xE1A03000, 4},  // div_arm: mov r3, r0  (DivArm: the operands exchanged, three cycles more)
    {0x434, 0xE1A00001, 4},  // mov r0, r1
    {0x438, 0xE1A01003, 4},  // mov r1, r3
    {0x43C, 0xE3510000, 4},  // div: cmp r1, #0
    {0x440, 0x0A000017, 4},  // beq div_zero
    {0x444, 0xE1A0CFC0, 4},  // mov r12, r0, asr #31  (the numerator's sign)
    {0x448, 0xE02CBFC1, 4},  // eor r11, r12, r1, asr #31  (the quotient's sign)
    {0x44C, 0xE020000C, 4},  // eor r0, r0, r12
    {0x450, 0xE040000C, 4},  // sub r0, r0, r12  (|numerator|)
    {0x454, 0xE0212FC1, 4},  // eor r2, r1, r1, asr #31
    {0x458, 0xE0421FC1, 4},  // sub r1, r2, r1, asr #31  (|denominator|)
    {0x45C, 0xE3A03001, 4},  // mov r3, #1  (the quotient bit the denominator stands at)
    {0x460, 0xE15100A0, 4},  // div_align: cmp r1, r0, lsr #1
    {0x464, 0x91A01081, 4},  // movls r1, r1, lsl #1
    {0x468, 0x91A03083, 4},  // movls r3, r3, lsl #1
    {0x46C, 0x9AFFFFFB, 4},  // bls div_align  (doubled while it fits in the numerator twice)
    {0x470, 0xE3A02000, 4},  // mov r2, #0
    {0x474, 0xE1500001, 4},  // div_step: cmp r0, r1  (one quotient bit a round)
    {0x478, 0x20400001, 4},  // subcs r0, r0, r1
    {0x47C, 0x21822003, 4},  // orrcs r2, r2, r3
    {0x480, 0xE1A010A1, 4},  // mov r1, r1, lsr #1
    {0x484, 0xE1B030A3, 4},  // movs r3, r3, lsr #1
    {0x488, 0x1AFFFFF9, 4},  // bne div_step
    {0x48C, 0xE020100C, 4},  // eor r1, r0, r12
    {0x490, 0xE041100C, 4},  // sub r1, r1, r12
    {0x494, 0xE1A03002, 4},  // mov r3, r2  (|quotient|)
    {0x498, 0xE022000B, 4},  // eor r0, r2, r11
    {0x49C, 0xE040000B, 4},  // sub r0, r0, r11
    {0x4A0, 0xE12FFF1E, 4},  // bx lr
    {0x4A4, 0xE1A01000, 4},  // div_zero: mov r1, r0  (the console's call never returns: a defined answer)
    {0x4A8, 0xE3A03001, 4},  // mov r3, #1
    {0x4AC, 0xE1B00FC0, 4},  // movs r0, r0, asr #31
    {0x4B0, 0x03A00001, 4},  // moveq r0, #1
    {0x4B4, 0xE12FFF1E, 4},  // bx lr
    {0x4B8, 0xE3A0C101, 4},  // sqrt: mov r12, #0x40000000  (the result bit's square)
    {0x4BC, 0xE15C0000, 4},  // sqrt_align: cmp r12, r0
    {0x4C0, 0x81A0C12C, 4},  // movhi r12, r12, lsr #2
    {0x4C4, 0x8AFFFFFC, 4},  // bhi sqrt_align
    {0x4C8, 0xE3A02000, 4},  // mov r2, #0
    {0x4CC, 0xE082B00C, 4},  // sqrt_step: add r11, r2, r12  (one result bit a round)
    {0x4D0, 0xE150000B, 4},  // cmp r0, r11
    {0x4D4, 0x2040000B, 4},  // subcs r0, r0, r11
    {0x4D8, 0xE1A020A2, 4},  // mov r2, r2, lsr #1
    {0x4DC, 0x2082200C, 4},  // addcs r2, r2, r12
    {0x4E0, 0xE1B0C12C, 4},  // movs r12, r12, lsr #2
    {0x4E4, 0x1AFFFFF8, 4},  // bne sqrt_step
    {0x4E8, 0xE1A00002, 4},  // mov r0, r2
    {0x4EC, 0xE12FFF1E, 4},  // bx lr
    {0x4F0, 0xE3A00001, 4},  // vblank_intr_wait: mov r0, #1  (IntrWait(1, 1))
    {0x4F4, 0xE3A01001, 4},  // mov r1, #1
    {0x4F8, 0xE3A0C301, 4},  // intr_wait: mov r12, #0x04000000  (held while it waits)
    {0x4FC, 0xE3A03000, 4},  // iw_check: mov r3, #0
    {0x500, 0xE5CC3208, 4},  // strb r3, [r12, #0x208]  (IME off while the flags change)
    {0x504, 0xE15C20B8, 4},  // ldrh r2, [r12, #-8]  (the handler's flags, 0x03007FF8 mirrored)
    {0x508, 0xE0023001, 4},  // and r3, r2, r1  (the wanted ones that came)
    {0x50C, 0xE1C22001, 4},  // bic r2, r2, r1  (taken; the first time with r0 set, discarded)
    {0x510, 0xE14C20B8, 4},  // strh r2, [r12, #-8]
    {0x514, 0xE3A02001, 4},  // mov r2, #1
    {0x518, 0xE5CC2208, 4},  // strb r2, [r12, #0x208]  (IME on: the call sets it)
    {0x51C, 0xE3500000, 4},  // cmp r0, #0
    {0x520, 0x13A03000, 4},  // movne r3, #0  (discarding: none came yet)
    {0x524, 0x13A00000, 4},  // movne r0, #0
    {0x528, 0xE3530000, 4},  // cmp r3, #0
    {0x52C, 0x112FFF1E, 4},  // bxne lr  (one came: r0 = 0)
    {0x530, 0xE3A02000, 4},  // mov r2, #0
    {0x534, 0xE5CC2301, 4},  // strb r2, [r12, #0x301]  (HALTCNT: halt until a request)
    {0x538, 0xEAFFFFEF, 4},  // b iw_check  (the waking request is taken in it, before the check)
    {0x1534, 0x4770, 2},  // bx lr at each entry: no sound driver here, each returns at once
    {0x159C, 0x4770, 2},
    {0x170A, 0x4770, 2},
    {0x23B0, 0x4770, 2},
    {0x23C6, 0x4770, 2},
    {0x23E6, 0x4770, 2},
    {0x2628, 0x4770, 2},
    {0x2664, 0x4770, 2},
    {0x26CE, 0x4770, 2},
    {0x26EE, 0x4770, 2},
    {0x2708, 0x4770, 2},
    {0x271C, 0x4770, 2},
    {0x274A, 0x4770, 2},
    {0x2754, 0x4770, 2},
    {0x2768, 0x4770, 2},
    {0x277A, 0x4770, 2},
    {0x27A8, 0x4770, 2},
    {0x27BA, 0x4770, 2},
    {0x27CE, 0x4770, 2},
    {0x27E2, 0x4770, 2},
    {0x27F4, 0x4770, 2},
    {0x2804, 0x4770, 2},
    {0x280E, 0x4770, 2},
    {0x281E, 0x4770, 2},
    {0x2836, 0x4770, 2},
    {0x284A, 0x4770, 2},
};
}  // namespace

void GBAMachine::installBIOS() {
    for (const BIOSWord& w : biosCode)
        for (int i = 0; i < w.bytes; ++i) bus.bios[w.address + uint32_t(i)] = static_cast<uint8_t>(w.value >> (8 * i));
}

namespace {
// A sliced call's suspended job: the newest of its kind made by this SWI with these r0-r3.
std::vector<GBAMachine::BiosJob>::iterator findJob(GBAMachine& m, int64_t kind) {
    const uint32_t here = m.executingAddress();
    const std::array<uint32_t, 4> args{m.cpu.r[0], m.cpu.r[1], m.cpu.r[2], m.cpu.r[3]};
    auto& jobs = m.biosJobs;
    for (auto it = jobs.end(); it != jobs.begin();) {
        --it;
        if (it->kind == kind && it->address == here && it->args == args) return it;
    }
    return jobs.end();
}

// Keeps a slice's progress and runs the same SWI again. Never more than eight jobs: an
// abandoned one (its SWI never reached again) must not grow the list without end.
void suspend(GBAMachine& m, GBAMachine::BiosJob job) {
    job.address = m.executingAddress();
    for (int i = 0; i < 4; ++i) job.args[i] = m.cpu.r[i];
    if (m.biosJobs.size() >= 8) m.biosJobs.erase(m.biosJobs.begin());
    m.biosJobs.push_back(job);
    m.cpu.repeatInstruction();
}

}  // namespace

bool GBAMachine::handleSWI(uint32_t n) {
    auto& r = cpu.r;
    if (diagnostics.logSWI != GBADiagnostics::SWILog::off) [[unlikely]]
        logSWI(n);
    // Halt, Stop, IntrWait, VBlankIntrWait, Div, DivArm, Sqrt, ArcTan, CpuSet and
    // SoundGetJumpList run the BIOS's code: through the SWI vector and the dispatcher.
    if ((n >= 0x02 && n <= 0x09) || n == 0x0B || n == 0x2A) return false;
    // The call's way in and out; a resumed slice of a long call is not charged again.
    const bool sliced = n == 0x01 || n == 0x0C;
    if (!sliced || findJob(*this, n) == biosJobs.end()) bus.cycles += 40;
    switch (n) {
    case 0x00: {
        uint8_t flag = bus.iwram[0x7FFA];
        biosJobs.clear();
        std::fill(bus.iwram.begin() + 0x7E00, bus.iwram.end(), 0);
        for (int i = 0; i <= 12; ++i) r[i] = 0;
        cpu.softReset(flag ? 0x02000000 : 0x08000000);
        break;
    }
    case 0x01: registerRamReset(r[0]); break;
    case 0x0A: arcTan2(r); break;
    case 0x0C: cpuSet(true); break;
    case 0x0D: r[0] = 0xBAAE187F; break;
    case 0x0E: bgAffineSet(); break;
    case 0x0F: objAffineSet(); break;
    case 0x10: bitUnPack(); break;
    case 0x11: lz77(false); break;
    case 0x12: lz77(true); break;
    case 0x13: huffman(); break;
    case 0x14: runLength(false); break;
    case 0x15: runLength(true); break;
    case 0x16: differenceUnfilter(true); break;
    case 0x17: differenceUnfilter(true, true); break;
    case 0x18: differenceUnfilter(false); break;
    case 0x19: {
        apu.run(bus.cycles);
        apu.bias = static_cast<uint16_t>(apu.bias & 0xFF00);
        apu.run(bus.cycles);
        apu.bias = static_cast<uint16_t>((apu.bias & 0x00FF) | (r[0] ? 0x0200 : 0));
        break;
    }
    case 0x1F: {
        // r0 = a sample header whose word at +4 is the sample's rate; r1 the key, r2 the fine pitch.
        double rate = static_cast<double>(bus.readMemory32(r[0] + 4, false));
        double key = static_cast<int32_t>(r[1]), pitch = static_cast<int32_t>(r[2]);
        double v = rate / std::pow(2.0, (180.0 - key - pitch / 256.0) / 12.0);
        r[0] = !(v > 0) ? 0 : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        break;
    }
    default: break;
    }
    bus.lastBIOSRead = 0xE3A02004;
    bus.busFreeFrom = bus.cycles;  // the call's accesses held the bus
    return true;
}

void GBAMachine::logSWI(uint32_t n) {
    const auto& r = cpu.r;
    if (diagnostics.logSWI == GBADiagnostics::SWILog::all)
        std::fprintf(stderr, "SWI %x at pc %x r0=%x r1=%x r2=%x frame %lld line %d cycles %lld\n", n, executingAddress(),
                     r[0], r[1], r[2], static_cast<long long>(frameCount), line, static_cast<long long>(bus.cycles));
    bool known = n <= 0x19 || n == 0x1F || n == 0x2A;
    if (!known && std::find(unknownSWIsLogged.begin(), unknownSWIsLogged.end(), static_cast<int>(n)) ==
                      unknownSWIsLogged.end()) {
        unknownSWIsLogged.push_back(static_cast<int>(n));
        std::fprintf(stderr, "GBA: BIOS call %x is not implemented\n", n);
    }
}

void GBAMachine::cpuSet(bool fast) {
    // Long copies run in slices of about 400 cycles: the progress is kept as a job and the
    // SWI runs again, so video, timers and interrupts go on as while the real code ran.
    const int64_t kind = fast ? 12 : 11;
    const int64_t start = bus.cycles;
    // The BIOS refuses to copy itself, on every slice.
    if (cpu.r[0] < 0x4000) return;
    auto found = findJob(*this, kind);
    uint32_t ctl = cpu.r[2];
    bool fill = ctl & (1u << 24);
    bool word = fast || (ctl & (1u << 26));
    uint32_t unit = word ? 4 : 2;
    BiosJob job;
    if (found != biosJobs.end()) {
        job = *found;
        biosJobs.erase(found);
    } else {
        bus.cycles += 20;
        uint32_t count = ctl & 0x1FFFFF;
        if (fast) count = (count + 7) & ~7u;
        job.kind = kind;
        job.s0 = cpu.r[0] & ~(unit - 1);
        job.s1 = cpu.r[1] & ~(unit - 1);
        job.s2 = count;
        if (fill) {
            job.s3 = word ? bus.readMemory32(job.s0, false) : bus.readMemory16(job.s0, false);
            bus.cycles += bus.accessCost(job.s0, word, false);
        }
    }
    bool sequential = false;
    while (job.s2 > 0) {
        if (fast) {
            // A burst: eight words read, then eight written (an overlapping copy sees the
            // whole burst read first).
            std::array<uint32_t, 8> burst;
            burst.fill(job.s3);
            if (!fill) {
                for (uint32_t i = 0; i < 8; ++i) {
                    burst[i] = bus.readMemory32(job.s0, false);
                    bus.cycles += bus.accessCost(job.s0, true, i != 0);
                    job.s0 += 4;
                }
                job.s3 = burst[7];
            }
            for (uint32_t i = 0; i < 8; ++i) {
                bus.writeMemory32(job.s1, burst[i]);
                bus.cycles += bus.accessCost(job.s1, true, i != 0);
                job.s1 += 4;
            }
            job.s2 -= 8;
        } else {
            uint32_t v = job.s3;
            if (!fill) {
                v = word ? bus.readMemory32(job.s0, false) : bus.readMemory16(job.s0, false);
                bus.cycles += bus.accessCost(job.s0, word, sequential);
                job.s0 += unit;
                job.s3 = v;
            }
            if (word)
                bus.writeMemory32(job.s1, v);
            else
                bus.writeMemory16(job.s1, static_cast<uint16_t>(v));
            bus.cycles += bus.accessCost(job.s1, word, sequential);
            job.s1 += unit;
            --job.s2;
            sequential = true;
        }
        // The BIOS's loop around a burst: a copy's LDM (its fetch and internal cycle), the
        // STM's fetch, SUBS and the taken branch (three); a fill's loop has no LDM.
        bus.cycles += fast && fill ? 5 : 7;
        if (job.s2 > 0 && bus.cycles - start >= 400) return suspend(*this, job);
    }
}

namespace {
// The decompressors' header: type in bits 7-4, output size in bits 31-8. A wrong type or
// an empty output makes the call do nothing.
std::optional<uint32_t> compressedSize(GBAMachine& m, uint32_t type) {
    uint32_t header = m.bus.readMemory32(m.cpu.r[0], false);
    uint32_t size = header >> 8;
    if ((header >> 4 & 15) != type || size == 0) return std::nullopt;
    return size;
}

// Writes a decompressed output to r1: bytes, or halfwords (an even byte | the next << 8;
// an odd size ends with a halfword whose high byte is 0).
void writeOutput(GBAMachine& m, const std::vector<uint8_t>& out, bool halfwords) {
    uint32_t dst = m.cpu.r[1];
    if (!halfwords) {
        for (uint8_t b : out) m.bus.writeMemory8(dst++, b);
        return;
    }
    for (size_t i = 0; i < out.size(); i += 2, dst += 2) {
        uint32_t hi = i + 1 < out.size() ? out[i + 1] : 0;
        m.bus.writeMemory16(dst, static_cast<uint16_t>(out[i] | hi << 8));
    }
}
}  // namespace

void GBAMachine::lz77(bool vram) {
    auto size = compressedSize(*this, 1);
    if (!size) return;
    uint32_t src = cpu.r[0] + 4;
    std::vector<uint8_t> out;
    out.reserve(*size);
    while (out.size() < *size) {
        uint8_t flags = static_cast<uint8_t>(bus.readMemory8(src++));
        for (int i = 0; i < 8 && out.size() < *size; ++i, flags <<= 1) {
            if (flags & 0x80) {
                uint32_t b0 = bus.readMemory8(src++), b1 = bus.readMemory8(src++);
                uint32_t length = (b0 >> 4) + 3, distance = (((b0 & 15) << 8) | b1) + 1;
                for (uint32_t k = 0; k < length && out.size() < *size; ++k)
                    out.push_back(distance <= out.size() ? out[out.size() - distance] : 0);
            } else {
                out.push_back(static_cast<uint8_t>(bus.readMemory8(src++)));
            }
        }
    }
    writeOutput(*this, out, vram);
    bus.cycles += int64_t(*size) * 4;
}

void GBAMachine::runLength(bool vram) {
    auto size = compressedSize(*this, 3);
    if (!size) return;
    uint32_t src = cpu.r[0] + 4;
    std::vector<uint8_t> out;
    out.reserve(*size);
    while (out.size() < *size) {
        uint8_t f = static_cast<uint8_t>(bus.readMemory8(src++));
        if (f & 0x80) {
            uint32_t n = (f & 0x7F) + 3;
            uint8_t v = static_cast<uint8_t>(bus.readMemory8(src++));
            for (uint32_t k = 0; k < n && out.size() < *size; ++k) out.push_back(v);
        } else {
            uint32_t n = (f & 0x7F) + 1;
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t v = static_cast<uint8_t>(bus.readMemory8(src++));
                if (out.size() < *size) out.push_back(v);
            }
        }
    }
    writeOutput(*this, out, vram);
    bus.cycles += int64_t(*size) * 3;
}

void GBAMachine::huffman() {
    auto size = compressedSize(*this, 2);
    if (!size) return;
    const uint32_t bits = bus.readMemory8(cpu.r[0]) & 15;
    if (bits != 4 && bits != 8) return;
    uint32_t tree = cpu.r[0] + 4;
    uint32_t treeSize = bus.readMemory8(tree);
    uint32_t stream = tree + (treeSize + 1) * 2;
    const uint32_t root = tree + 1;
    uint32_t node = root;
    std::vector<uint8_t> out;
    out.reserve(*size + 3);
    uint32_t pending = 0, pendingBits = 0;
    const uint32_t streamStart = stream;
    // A tree that never reaches a leaf would read forever. Real data spends under 9 bits
    // of stream per output byte; 8 bytes per byte is far past any of it: such data writes
    // nothing.
    const uint64_t streamLimit = std::min<uint64_t>(0x400000, 16 + uint64_t{*size} * 8);
    while (out.size() < *size) {
        if (stream - streamStart > streamLimit) return;
        uint32_t word = bus.readMemory32(stream, false);
        stream += 4;
        for (int b = 31; b >= 0 && out.size() < *size; --b) {
            uint8_t n = static_cast<uint8_t>(bus.readMemory8(node));
            uint32_t next = (node & ~1u) + (n & 0x3F) * 2 + 2;
            bool right = word >> b & 1;
            bool leaf = right ? (n & 0x40) : (n & 0x80);
            node = next + (right ? 1 : 0);
            if (!leaf) continue;
            uint32_t value = bus.readMemory8(node) & ((1u << bits) - 1);
            node = root;
            pending |= value << pendingBits;  // two 4-bit values: the first in the low nibble
            pendingBits += bits;
            if (pendingBits == 8) {
                out.push_back(static_cast<uint8_t>(pending));
                pending = pendingBits = 0;
            }
        }
    }
    // Whole words; the bytes of the last one past the size are 0.
    out.resize((out.size() + 3) & ~size_t{3}, 0);
    for (size_t i = 0; i < out.size(); i += 4)
        bus.writeMemory32(cpu.r[1] + uint32_t(i),
                      out[i] | out[i + 1] << 8 | out[i + 2] << 16 | uint32_t(out[i + 3]) << 24);
    bus.cycles += int64_t(*size) * 6;
}

void GBAMachine::bitUnPack() {
    uint32_t src = cpu.r[0], dst = cpu.r[1], info = cpu.r[2];
    uint32_t length = bus.readMemory16(info, false);
    uint32_t srcWidth = bus.readMemory8(info + 2), dstWidth = bus.readMemory8(info + 3);
    uint32_t offset = bus.readMemory32(info + 4, false);
    bool zeroFlag = offset & 0x80000000u;
    offset &= 0x7FFFFFFF;
    auto valid = [](uint32_t w) { return w == 1 || w == 2 || w == 4 || w == 8 || w == 16 || w == 32; };
    if (!valid(srcWidth) || srcWidth > 8 || !valid(dstWidth)) return;
    uint32_t out = 0, outBits = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(bus.readMemory8(src + i));
        for (uint32_t bit = 0; bit < 8; bit += srcWidth) {
            uint32_t v = (b >> bit) & ((1u << srcWidth) - 1);
            if (v || zeroFlag) v += offset;
            out |= (dstWidth == 32 ? v : (v & ((1u << dstWidth) - 1))) << outBits;
            outBits += dstWidth;
            if (outBits >= 32) {
                bus.writeMemory32(dst, out);
                dst += 4;
                out = 0;
                outBits = 0;
            }
        }
    }
    bus.cycles += int64_t(length) * 12;
}

void GBAMachine::differenceUnfilter(bool bytes, bool vram) {
    auto size = compressedSize(*this, 8);
    if (!size) return;
    uint32_t src = cpu.r[0] + 4;
    std::vector<uint8_t> out;
    if (bytes) {
        out.reserve(*size);
        uint8_t acc = 0;
        for (uint32_t i = 0; i < *size; ++i) {
            acc = static_cast<uint8_t>(acc + bus.readMemory8(src + i));
            out.push_back(acc);
        }
    } else {
        uint16_t acc = 0;
        const uint32_t halfwords = (*size + 1) / 2;
        out.reserve(2 * halfwords);
        for (uint32_t i = 0; i < halfwords; ++i) {
            acc = static_cast<uint16_t>(acc + bus.readMemory16(src + 2 * i, false));
            out.push_back(static_cast<uint8_t>(acc));
            out.push_back(static_cast<uint8_t>(acc >> 8));
        }
    }
    // The work-RAM 8-bit call writes bytes, as the console's does: in halfwords an odd
    // size would write a zero past the output's end.
    writeOutput(*this, out, vram || !bytes);
    bus.cycles += int64_t(*size) * 3;
}

void GBAMachine::bgAffineSet() {
    const int32_t* sine = sineTable();
    uint32_t src = cpu.r[0], dst = cpu.r[1], count = std::min<uint32_t>(cpu.r[2], 0x10000);
    for (uint32_t i = 0; i < count; ++i, src += 20, dst += 16) {
        uint32_t ox = bus.readMemory32(src, false);
        uint32_t oy = bus.readMemory32(src + 4, false);
        int32_t cx = static_cast<int16_t>(bus.readMemory16(src + 8, false));
        int32_t cy = static_cast<int16_t>(bus.readMemory16(src + 10, false));
        int32_t sx = static_cast<int16_t>(bus.readMemory16(src + 12, false));
        int32_t sy = static_cast<int16_t>(bus.readMemory16(src + 14, false));
        uint32_t theta = bus.readMemory16(src + 16, false) >> 8;
        int32_t s = sine[theta], c = sine[(theta + 64) & 255];
        int32_t pa = (sx * c) >> 14, pb = -((sx * s) >> 14), pc = (sy * s) >> 14, pd = (sy * c) >> 14;
        bus.writeMemory16(dst, static_cast<uint16_t>(pa));
        bus.writeMemory16(dst + 2, static_cast<uint16_t>(pb));
        bus.writeMemory16(dst + 4, static_cast<uint16_t>(pc));
        bus.writeMemory16(dst + 6, static_cast<uint16_t>(pd));
        // 32-bit arithmetic that wraps, as the processor's.
        auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
        bus.writeMemory32(dst + 8, ox - u(pa) * u(cx) - u(pb) * u(cy));
        bus.writeMemory32(dst + 12, oy - u(pc) * u(cx) - u(pd) * u(cy));
    }
    bus.cycles += int64_t(count) * 60;
}

void GBAMachine::objAffineSet() {
    const int32_t* sine = sineTable();
    uint32_t src = cpu.r[0], dst = cpu.r[1], count = std::min<uint32_t>(cpu.r[2], 0x10000), stride = cpu.r[3];
    for (uint32_t i = 0; i < count; ++i, src += 8) {
        int32_t sx = static_cast<int16_t>(bus.readMemory16(src, false));
        int32_t sy = static_cast<int16_t>(bus.readMemory16(src + 2, false));
        uint32_t theta = bus.readMemory16(src + 4, false) >> 8;
        int32_t s = sine[theta], c = sine[(theta + 64) & 255];
        bus.writeMemory16(dst, static_cast<uint16_t>((sx * c) >> 14));
        bus.writeMemory16(dst + stride, static_cast<uint16_t>(-((sx * s) >> 14)));
        bus.writeMemory16(dst + 2 * stride, static_cast<uint16_t>((sy * s) >> 14));
        bus.writeMemory16(dst + 3 * stride, static_cast<uint16_t>((sy * c) >> 14));
        dst += 4 * stride;
    }
    bus.cycles += int64_t(count) * 50;
}

void GBAMachine::registerRamReset(uint32_t r0) {
    // Clearing up to 330 KiB takes the real call a long time: like the copies, it runs in
    // slices kept as a job, so video, timers and interrupts go on meanwhile.
    const uint32_t here = executingAddress();
    const std::array<uint32_t, 4> args{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]};
    auto found = std::find_if(biosJobs.begin(), biosJobs.end(), [&](const BiosJob& j) {
        return j.kind == 1 && j.address == here && j.args == args;
    });
    const int64_t start = bus.cycles;
    BiosJob job;
    if (found == biosJobs.end()) {
        ppu.setDispcnt(0x0080);
        job.kind = 1;
        job.address = here;
        job.s0 = r0 & 0xFF;
        job.s2 = 0;
    } else {
        job = *found;
        biosJobs.erase(found);
    }
    struct Region {
        uint32_t bit, base, length;
    };
    static constexpr Region regions[] = {{0x01, 0x02000000, 0x40000},
                                         {0x02, 0x03000000, 0x7E00},  // the top 0x200 bytes stay
                                         {0x04, 0x05000000, 0x400},
                                         {0x08, 0x06000000, 0x18000},
                                         {0x10, 0x07000000, 0x400}};
    auto clearBlock = [&](uint32_t bit, uint32_t offset) {
        switch (bit) {
        case 0x01: std::fill_n(bus.ewram.begin() + offset, 32, 0); break;
        case 0x02: std::fill_n(bus.iwram.begin() + offset, 32, 0); break;
        case 0x04: std::fill_n(ppu.palette.begin() + offset / 2, 16, 0); break;
        case 0x08: std::fill_n(ppu.vram.begin() + offset, 32, 0); break;
        default: std::fill_n(ppu.oam.begin() + offset / 2, 16, 0); break;
        }
    };
    for (const Region& g : regions) {
        if (!(job.s0 & g.bit)) continue;
        for (;;) {
            uint32_t offset = static_cast<uint32_t>(std::clamp<int64_t>(job.s2, 0, g.length - 32)) & ~31u;
            clearBlock(g.bit, offset);
            uint32_t a = g.base + offset;
            bus.cycles += bus.accessCost(a, true, false) + 7 * bus.accessCost(a + 4, true, true) + 5;
            job.s2 = offset + 32;
            bool regionDone = job.s2 >= g.length;
            if (regionDone) {
                job.s0 &= ~g.bit;
                job.s2 = 0;
            }
            if (bus.cycles - start >= 400 && (!regionDone || (job.s0 & 0x1F))) {
                job.args = args;
                if (biosJobs.size() >= 8) biosJobs.erase(biosJobs.begin());
                biosJobs.push_back(job);
                cpu.repeatInstruction();
                return;
            }
            if (regionDone) break;
        }
    }
    if (job.s0 & 0x20) {
        for (uint32_t o = 0x120; o <= 0x12A; o += 2) writeIO16(o, 0);
        writeIO16(0x134, 0x8000);
        for (uint32_t o = 0x140; o <= 0x158; o += 2) writeIO16(o, 0);
    }
    if (job.s0 & 0x40) apu.biosReset();
    if (job.s0 & 0x80) {
        for (uint32_t o = 0x02; o <= 0x56; o += 2) ppu.writeRegister16(o, 0);
        for (uint32_t o : {0x20u, 0x26u, 0x30u, 0x36u}) ppu.writeRegister16(o, 0x0100);
        for (GBADMA::Channel& d : dma) {
            d.source = d.target = d.length = 0;
            d.control = 0;
            d.enabled = false;
        }
        for (uint32_t o = 0x100; o <= 0x10E; o += 2) writeIO16(o, 0);
        writeIO16(0x134, 0x8000);
        writeIO16(0x204, 0);
    }
}

}  // namespace vantile::gba
