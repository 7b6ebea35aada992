/*
 * Interprets one instruction at a time over a bus supplied as a template argument. Each step
 * fetches a word at R7, the program counter, and sorts it by its upper four bits into a family
 * handler, which changes registers and flags and returns the cycle count. R6 is the stack pointer
 * and the stack grows upward: pushes write and then increment, pops decrement and then read. A
 * prefix instruction leaves a flag that changes how the next instruction reads memory. Interrupts
 * are taken by the caller between steps, after it has consulted the two interrupt flags, since the
 * call itself tests neither.
 */
#pragma once
// General Instrument CP1610, the Intellivision's 16-bit processor with ten-bit
// instruction words. One instruction per step(), which returns its length in processor
// cycles. The machine is the bus (read/write of 16-bit words) and decides when the
// vertical-blank interrupt is taken, from `interruptsEnabled` and `interruptible`.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantile::intv {

template <class Bus>
class CP1610 {
public:
    explicit CP1610(Bus& bus) : bus_(bus) {}

    // S, Z, O, C in bits 7-4.
    uint16_t statusByte() const {
        return static_cast<uint16_t>((sign ? 0x80 : 0) | (zero ? 0x40 : 0) | (overflow ? 0x20 : 0) | (carry ? 0x10 : 0));
    }

    // R6 is cleared too, so until the program loads it, a push or an interrupt writes from address
    // 0 upward.
    void reset(uint16_t vector) {
        r = {};
        r[7] = vector;
        sign = zero = overflow = carry = false;
        interruptsEnabled = doubleByte = halted = false;
        interruptible = true;
    }

    // Pushes the program counter and continues at `vector`.
    int interrupt(uint16_t vector) {
        // The same order as a store through R6, so a pop into R7 returns from the handler. The
        // enable flag stays as it was.
        bus_.write(r[6], r[7]);
        r[6] = static_cast<uint16_t>(r[6] + 1);
        r[7] = vector;
        // R7 had already moved past the halt, so the handler returns to the instruction after it.
        halted = false;
        return 9;
    }

    int step() {
        if (halted) {
            interruptible = true;
            return 4;  // idles until an interrupt
        }
        // Taken before execution because the prefix instruction sets the flag itself: with d
        // false, its own step leaves the flag standing for the next one.
        const bool d = doubleByte;
        const uint16_t word = static_cast<uint16_t>(fetch() & 0x3FF);
        // Set before execution so that handlers which hold interrupts off for one instruction can
        // clear it.
        interruptible = true;
        const int cycles = execute(word, d);
        if (d) doubleByte = false;  // the prefix lasts exactly one instruction
        return cycles;
    }

    std::array<uint16_t, 8> r{};
    bool sign = false;
    bool zero = false;
    bool overflow = false;
    bool carry = false;
    bool interruptsEnabled = false;
    bool doubleByte = false;
    bool halted = false;
    bool interruptible = true;

private:
    uint16_t fetch() {
        const uint16_t w = bus_.read(r[7]);
        r[7] = static_cast<uint16_t>(r[7] + 1);
        return w;
    }
    void setSZ(uint16_t v) {
        sign = (v & 0x8000) != 0;
        zero = v == 0;
    }
    // S from bit 7: the right shifts and SWAP report the byte that moved down.
    void setSZ7(uint16_t v) {
        sign = (v & 0x80) != 0;
        zero = v == 0;
    }
    // Overflow means both operands had the same sign and the result has the other: 0x7FFF + 1
    // gives 0x8000 with overflow set and carry clear.
    uint16_t add(uint16_t a, uint16_t b, uint32_t carryIn = 0) {
        const uint32_t sum = uint32_t(a) + b + carryIn;
        const auto result = static_cast<uint16_t>(sum);
        carry = sum > 0xFFFF;
        overflow = ((a ^ result) & (b ^ result) & 0x8000) != 0;
        setSZ(result);
        return result;
    }
    // Carry set means no borrow: 5 - 3 is 5 + 0xFFFC + 1 = 0x10002, so 2 with carry; 3 - 5 gives
    // 0xFFFE without it. The 1 goes in separately so that subtracting 0 also sets carry.
    uint16_t subtract(uint16_t a, uint16_t b) { return add(a, static_cast<uint16_t>(~b), 1); }

    int execute(uint16_t w, bool d) {
        switch (w >> 6) {
        case 0x0: return implied(w);
        case 0x1: return shift(w);
        case 0x8: return branch(w);
        case 0x9: return store(w);
        default: break;
        }
        // Groups 0x2 to 0x7 work between registers, 0xA to 0xF take an operand from memory. The
        // prefix matters to the latter alone.
        if (w < 0x200) return registers(w);
        return memory(w, d);
    }

    int implied(uint16_t w) {
        const int n = w & 7;
        uint16_t& reg = r[static_cast<size_t>(n)];
        switch (w >> 3) {
        case 0:
            switch (w) {
            case 0x000: halted = true; return 4;
            case 0x001: doubleByte = true; interruptible = false; return 4;
            case 0x002: interruptsEnabled = true; interruptible = false; return 4;
            case 0x003: interruptsEnabled = false; interruptible = false; return 4;
            case 0x004: return jump();
            case 0x005: interruptible = false; return 4;  // TCI: no line to toggle
            case 0x006: carry = false; interruptible = false; return 4;
            default: carry = true; interruptible = false; return 4;
            }
        // Carry and overflow are left alone here and in the next two cases. On R7, already past
        // this instruction, the increment skips a word.
        case 1: reg = static_cast<uint16_t>(reg + 1); setSZ(reg); return 6;   // INCR
        case 2: reg = static_cast<uint16_t>(reg - 1); setSZ(reg); return 6;   // DECR
        case 3: reg = static_cast<uint16_t>(~reg); setSZ(reg); return 6;      // COMR
        case 4:                                                               // NEGR
            // Flags as for 0 - reg: zero alone needs no borrow, and 0x8000 negates to itself.
            carry = reg == 0;
            overflow = reg == 0x8000;
            reg = static_cast<uint16_t>(0 - reg);
            setSZ(reg);
            return 6;
        case 5: {                                                             // ADCR
            const uint32_t sum = uint32_t(reg) + (carry ? 1 : 0);
            const auto result = static_cast<uint16_t>(sum);
            overflow = !(reg & 0x8000) && (result & 0x8000);
            carry = sum > 0xFFFF;
            reg = result;
            setSZ(reg);
            return 6;
        }
        case 6:
            // The multiplication puts the status in both bytes: 0xA0 becomes 0xA0A0.
            if (n < 4) reg = static_cast<uint16_t>(statusByte() * 0x0101);    // GSWD
            return 6;                                                         // NOP, SIN
        default: {                                                            // RSWD
            const uint16_t v = reg;
            sign = v & 0x80;
            zero = v & 0x40;
            overflow = v & 0x20;
            carry = v & 0x10;
            return 6;
        }
        }
    }

    // J, JSR and their interrupt-enabling and -disabling forms: three words.
    int jump() {
        const uint16_t w1 = fetch();
        const uint16_t w2 = bus_.read(r[7]);
        // R7 still points at the third word here, so a jump at 0x5000 links 0x5003.
        const auto ret = static_cast<uint16_t>(r[7] + 1);
        // The second word holds the upper six address bits in its bits 7-2, the third the lower
        // ten: 0x358 and 0x22C give 0x5A2C.
        const auto target = static_cast<uint16_t>(((w1 >> 2) & 0x3F) << 10 | (w2 & 0x3FF));
        const int link = (w1 >> 8) & 3;
        // Links 0 to 2 choose R4 to R6; 3 is a plain jump that saves nothing.
        if (link < 3) r[static_cast<size_t>(4 + link)] = ret;
        if ((w1 & 3) == 1) interruptsEnabled = true;
        if ((w1 & 3) == 2) interruptsEnabled = false;
        r[7] = target;
        return 12;
    }

    int shift(uint16_t w) {
        uint16_t& reg = r[w & 3];
        const bool two = (w & 4) != 0;
        const uint16_t v = reg;
        const int by = two ? 2 : 1;
        uint16_t result = 0;
        bool low = false;  // S from bit 7 for the right shifts and SWAP
        switch ((w >> 3) & 7) {
        // 0x1234 becomes 0x3412, or 0x3434 in the double form, which repeats the low byte.
        case 0: result = two ? static_cast<uint16_t>((v & 0xFF) * 0x0101) : static_cast<uint16_t>(v << 8 | v >> 8);
            low = true;
            break;
        case 1: result = static_cast<uint16_t>(v << by); break;
        case 2:
            if (two) {
                // The old flags must enter the result before they are replaced. With 0x8001, carry
                // clear and overflow set, the result is 0x0005 and the flags become carry set,
                // overflow clear.
                result = static_cast<uint16_t>(v << 2 | (carry ? 2 : 0) | (overflow ? 1 : 0));
                overflow = v & 0x4000;
            } else {
                result = static_cast<uint16_t>(v << 1 | (carry ? 1 : 0));
            }
            carry = v & 0x8000;
            break;
        case 3:
            result = static_cast<uint16_t>(v << by);
            if (two) overflow = v & 0x4000;
            carry = v & 0x8000;
            break;
        case 4: result = static_cast<uint16_t>(v >> by); low = true; break;
        case 5: result = static_cast<uint16_t>(static_cast<int16_t>(v) >> by); low = true; break;
        case 6:
            if (two) {
                // Overflow enters above carry, while bit 1 leaves to overflow and bit 0 to carry:
                // 0x0003 with overflow set and carry clear gives 0x8000 and sets both.
                result = static_cast<uint16_t>(v >> 2 | (overflow ? 0x8000 : 0) | (carry ? 0x4000 : 0));
                overflow = v & 2;
            } else {
                result = static_cast<uint16_t>(v >> 1 | (carry ? 0x8000 : 0));
            }
            carry = v & 1;
            low = true;
            break;
        default:
            result = static_cast<uint16_t>(static_cast<int16_t>(v) >> by);
            if (two) overflow = v & 2;
            carry = v & 1;
            low = true;
            break;
        }
        reg = result;
        if (low) setSZ7(result); else setSZ(result);
        interruptible = false;
        return two ? 8 : 6;
    }

    int registers(uint16_t w) {
        const uint16_t s = r[(w >> 3) & 7];
        const int dn = w & 7;
        uint16_t& dst = r[static_cast<size_t>(dn)];
        switch (w >> 6) {
        case 0x2: dst = s; setSZ(s); return dn >= 6 ? 7 : 6;           // MOVR
        case 0x3: dst = add(dst, s); return 6;                         // ADDR
        case 0x4: dst = subtract(dst, s); return 6;                    // SUBR
        // The difference is dropped; the call is made for its flags.
        case 0x5: subtract(dst, s); return 6;                          // CMPR
        case 0x6: dst = static_cast<uint16_t>(dst & s); setSZ(dst); return 6;  // ANDR
        default: dst = static_cast<uint16_t>(dst ^ s); setSZ(dst); return 6;   // XORR
        }
    }

    bool condition(int c) const {
        switch (c) {
        case 0: return true;
        case 1: return carry;
        case 2: return overflow;
        case 3: return !sign;
        case 4: return zero;
        // Signed less-than after a compare: 0x8000 against 1 leaves 0x7FFF with sign clear and
        // overflow set, so it still counts as less.
        case 5: return sign != overflow;
        case 6: return zero || sign != overflow;
        default: return sign != carry;
        }
    }

    int branch(uint16_t w) {
        const uint16_t at = r[7];
        const uint16_t displacement = fetch();
        if (w & 0x10) return 7;  // BEXT: no external condition is ever met
        // Bit 3 inverts the test, so condition 0 with it set is never taken and just passes over
        // the displacement.
        const bool taken = condition(w & 7) != ((w & 8) != 0);
        if (!taken) return 7;
        // Forward counts from after the displacement word, backward from that word itself. For a
        // branch at 0x5000, forward 2 reaches 0x5004 and backward 1 reaches 0x5000 again.
        r[7] = (w & 0x20) ? static_cast<uint16_t>(at - displacement) : static_cast<uint16_t>(r[7] + displacement);
        return 9;
    }

    int store(uint16_t w) {
        const int mode = (w >> 3) & 7;
        interruptible = false;
        if (mode == 0) {
            const uint16_t address = fetch();
            bus_.write(address, r[w & 7]);
            return 11;
        }
        const uint16_t value = r[w & 7];
        uint16_t& pointer = r[static_cast<size_t>(mode)];
        bus_.write(pointer, value);
        // R4 to R7 advance after the write, R1 to R3 stay. Through R7 the value lands in the word
        // after the instruction.
        if (mode >= 4) pointer = static_cast<uint16_t>(pointer + 1);
        return 9;
    }

    int memory(uint16_t w, bool d) {
        const int mode = (w >> 3) & 7;
        uint16_t value = 0;
        int cycles = 8;
        if (mode == 0) {
            value = bus_.read(fetch());
            cycles = 10;
        } else if (mode == 6) {
            uint16_t& sp = r[6];
            sp = static_cast<uint16_t>(sp - 1);
            value = bus_.read(sp);
            cycles = 11;
            if (d) {
                sp = static_cast<uint16_t>(sp - 1);
                // The first pop supplies the low byte and the second, one address lower, the high
                // byte.
                value = static_cast<uint16_t>((value & 0xFF) | (bus_.read(sp) & 0xFF) << 8);
                cycles = 13;
            }
        } else {
            uint16_t& pointer = r[static_cast<size_t>(mode)];
            const bool advances = mode >= 4;
            value = bus_.read(pointer);
            if (advances) pointer = static_cast<uint16_t>(pointer + 1);
            if (d) {
                // Low byte first: 0x34 then 0x12 gives 0x1234. R1 to R3 do not advance, so both
                // halves come from one word and 0x56 gives 0x5656. Mode 7 is the immediate form,
                // and its advance steps R7 over the operand.
                value = static_cast<uint16_t>((value & 0xFF) | (bus_.read(pointer) & 0xFF) << 8);
                if (advances) pointer = static_cast<uint16_t>(pointer + 1);
                cycles = 10;
            }
        }
        // Used after the pointer has moved, so a load into its own pointer register keeps the
        // loaded value, and a load into R7 jumps.
        uint16_t& dst = r[w & 7];
        switch (w >> 6) {
        // The load leaves the flags untouched, unlike the register move.
        case 0xA: dst = value; break;                                                   // MVI
        case 0xB: dst = add(dst, value); break;                                         // ADD
        case 0xC: dst = subtract(dst, value); break;                                    // SUB
        case 0xD: subtract(dst, value); break;                                          // CMP
        case 0xE: dst = static_cast<uint16_t>(dst & value); setSZ(dst); break;          // AND
        default: dst = static_cast<uint16_t>(dst ^ value); setSZ(dst); break;           // XOR
        }
        return cycles;
    }

    Bus& bus_;
};

}  // namespace vantile::intv
