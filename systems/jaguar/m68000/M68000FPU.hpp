/*
 * Executes the floating-point words on the register file fp and the control registers fpcr, fpsr
 * and fpiar. executeFPU splits a word by its type field and hands arithmetic and register moves to
 * executeFPGeneral, which fetches the command word, gets the source through readFPOperand and
 * finishes in performFPOperation. Results leave their condition byte in fpsr, where later
 * conditional instructions test it through fpTestCondition. An empty optional means the word was
 * declined; by then pc may already have moved past extension words.
 */
#pragma once
// The MC68881/68882 instructions of the 68020 and 68030 models, in host doubles
// (included by M68000.hpp). Only the condition byte of FPSR and the rounding mode of
// FPCR are kept; no floating-point exception is taken and packed decimal is refused.

#include "systems/jaguar/m68000/M68kFloat.hpp"

#include <cstring>

namespace vantile::jaguar {

namespace m68kdetail {
// Indexed by the three-bit format field: long, single, extended, packed, word, double, byte. The
// entry is the step that postincrement and predecrement use.
constexpr uint32_t fpFormatBytes[8] = {4, 4, 12, 12, 2, 8, 1, 0};
}

// Steps address registers itself because operands here can be 8 or 12 bytes, or a whole register
// list. With A0 at 0x1000, an extended operand at (A0)+ yields 0x1000 and leaves 0x100C, while
// -(A0) yields 0xFF4. Other modes may fetch extension words at pc, so call it once per operand and
// after the command word has been read.
template <typename Bus>
uint32_t M68000<Bus>::resolveFPAddress(int mode, int reg, uint32_t byteCount) {
    const size_t r = size_t(reg & 7);
    switch (mode) {
    case 2: return a[r];
    case 3: {
        const uint32_t at = a[r];
        a[r] += byteCount;
        return at;
    }
    case 4: a[r] -= byteCount; return a[r];
    default: {
        const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::longWord);
        if (!ea.isMemory()) throw M68kError::unimplementedAddressingMode(mode, reg);
        return ea.value;
    }
    }
}

// Replaces the top byte of fpsr alone. In it bit 27 is negative, bit 26 zero and bit 24 NaN, the
// three that fpTestCondition reads.
template <typename Bus>
void M68000<Bus>::setFPConditions(double v) {
    fpsr = (fpsr & 0x00FFFFFFu) | uint32_t(m68kfloat::conditions(v)) << 24;
}

template <typename Bus>
bool M68000<Bus>::fpTestCondition(int predicate) const {
    const bool n = fpsr & (1u << 27), z = fpsr & (1u << 26), nan = fpsr & (1u << 24);
    // Bit 4 of the predicate is ignored, so 16 to 31 answer like 0 to 15 and no exception is
    // raised for NaN. Unless NaN and zero are both set, predicates k and 15 - k are opposites:
    // with just NaN set, 2 (greater) is false and 13 is true.
    switch (predicate & 15) {
    case 0: return false;
    case 1: return z;
    case 2: return !(nan || z || n);
    case 3: return z || !(nan || n);
    case 4: return n && !(nan || z);
    case 5: return z || (n && !nan);
    case 6: return !(nan || z);
    case 7: return !nan;
    case 8: return nan;
    case 9: return nan || z;
    case 10: return nan || !(n || z);
    case 11: return nan || z || !n;
    case 12: return nan || (n && !z);
    case 13: return nan || z || n;
    case 14: return !z;
    default: return true;
    }
}

template <typename Bus>
double M68000<Bus>::readFPOperand(int format, int mode, int reg) {
    using namespace m68kfloat;
    // A data register holds 32 bits, so extended, packed and double formats are refused here.
    if (mode == 0) {
        const uint32_t v = d[size_t(reg & 7)];
        switch (format) {
        case 0: return double(int32_t(v));
        case 1: return fromSingleBits(v);
        case 4: return double(int16_t(v));
        case 6: return double(int8_t(v));
        default: throw M68kError::unimplementedAddressingMode(0, reg);
        }
    }
    // Immediate data is taken from the instruction stream, and each fetch advances pc past it.
    if (mode == 7 && reg == 4) {
        switch (format) {
        case 0: return double(int32_t(fetchLong()));
        case 1: return fromSingleBits(fetchLong());
        case 2: {
            const uint32_t h = fetchLong(), m = fetchLong(), l = fetchLong();
            return fromExtended(h, m, l);
        }
        case 4: return double(int16_t(fetchWord()));
        case 5: {
            // The high half is fetched in its own statement because the operands of | have no
            // fixed evaluation order; two fetches in one expression could swap the halves.
            const uint64_t h = fetchLong();
            return std::bit_cast<double>(h << 32 | fetchLong());
        }
        // A byte immediate fills a whole word, with its value in the low half, so pc stays even.
        case 6: return double(int8_t(fetchWord() & 0xFF));
        default: throw M68kError::unimplementedOpcode(0xF200, pc);
        }
    }
    const uint32_t at = resolveFPAddress(mode, reg, m68kdetail::fpFormatBytes[format & 7]);
    // These reads go straight to the bus instead of through readMemory, so the synchronisation for
    // addresses below 0x200000 is repeated here, once for the whole operand.
    if ((at & 0xE00000) == 0 && ramReadSync) ramReadSync();
    switch (format) {
    case 0: return double(int32_t(bus.readLong(at)));
    case 1: return fromSingleBits(bus.readLong(at));
    case 2: {
        const uint32_t h = bus.readLong(at), m = bus.readLong(at + 4), l = bus.readLong(at + 8);
        return fromExtended(h, m, l);
    }
    case 4: return double(int16_t(bus.readWord(at)));
    case 5: {
        const uint64_t h = bus.readLong(at);
        return std::bit_cast<double>(h << 32 | bus.readLong(at + 4));
    }
    case 6: return double(int8_t(bus.readByte(at)));
    default: throw M68kError::unimplementedOpcode(0xF200, pc);
    }
}

template <typename Bus>
void M68000<Bus>::writeFPOperand(double value, int format, int mode, int reg) {
    using namespace m68kfloat;
    // Bits 4 and 5 of fpcr choose the rounding mode. It is applied to the integer formats; the
    // single, double and extended conversions below do not receive it.
    const int rounding = int((fpcr >> 4) & 3);
    if (mode == 0) {
        uint32_t& r = d[size_t(reg & 7)];
        switch (format) {
        case 0: r = uint32_t(toInteger(value, rounding, 4)); return;
        case 1: r = toSingleBits(value); return;
        // Word and byte results leave the upper part of the register alone: storing 5 as a byte
        // over 0x12345678 gives 0x12345605.
        case 4: r = (r & 0xFFFF0000u) | (uint32_t(toInteger(value, rounding, 2)) & 0xFFFF); return;
        case 6: r = (r & 0xFFFFFF00u) | (uint32_t(toInteger(value, rounding, 1)) & 0xFF); return;
        default: throw M68kError::unimplementedAddressingMode(0, reg);
        }
    }
    const uint32_t at = resolveFPAddress(mode, reg, m68kdetail::fpFormatBytes[format & 7]);
    switch (format) {
    case 0: bus.writeLong(at, uint32_t(toInteger(value, rounding, 4))); return;
    case 1: bus.writeLong(at, toSingleBits(value)); return;
    case 2: {
        uint32_t x[3];
        toExtended(value, x);
        bus.writeLong(at, x[0]);
        bus.writeLong(at + 4, x[1]);
        bus.writeLong(at + 8, x[2]);
        return;
    }
    case 4: bus.writeWord(at, uint16_t(toInteger(value, rounding, 2))); return;
    case 5: {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        bus.writeLong(at, uint32_t(bits >> 32));
        bus.writeLong(at + 4, uint32_t(bits));
        return;
    }
    case 6: bus.writeByte(at, uint8_t(toInteger(value, rounding, 1))); return;
    default: throw M68kError::unimplementedOpcode(0xF200, pc);
    }
}

template <typename Bus>
std::optional<int> M68000<Bus>::executeFPU(uint16_t op, uint32_t ipc) {
    fpiar = ipc;
    const int mode = (op >> 3) & 7, reg = op & 7;
    switch ((op >> 6) & 7) {
    case 0: return executeFPGeneral(op);
    case 1: {
        if (mode == 1 || (mode == 7 && reg >= 2 && reg <= 4)) return std::nullopt;  // FDBcc, FTRAPcc
        // The predicate word comes before any extension words of the destination, so it has to be
        // fetched before the address is resolved.
        const int predicate = fetchWord() & 0x3F;
        const uint8_t byte = fpTestCondition(predicate) ? 0xFF : 0x00;
        if (mode == 0)
            d[size_t(reg)] = (d[size_t(reg)] & 0xFFFFFF00u) | byte;
        else
            bus.writeByte(resolveFPAddress(mode, reg, 1), byte);
        return 12;
    }
    case 2:
    case 3: {
        // Fetched even if the branch is not taken, so that pc ends up past the displacement.
        const uint32_t disp = ((op >> 6) & 7) == 2 ? uint32_t(int32_t(fetchSignedWord())) : fetchLong();
        if (fpTestCondition(op & 0x3F)) {
            // The displacement counts from the word after the opcode, not from the current pc. At
            // 0x4000 a displacement of 0x10 leads to 0x4012, and a word displacement of 0xFFFE
            // leads back to 0x4000.
            const uint32_t target = ipc + 2 + disp;
            checkJumpTarget(target, ipc);
            pc = target;
        }
        return 10;
    }
    // FSAVE writes one zero longword, a null state frame, and leaves the floating-point registers
    // as they are.
    case 4: bus.writeLong(resolveFPAddress(mode, reg, 4), 0); return 12;
    case 5: {
        // FRESTORE discards the frame word, but the read still lets a bus fault show and the
        // address step still moves (An)+ by 4, the size FSAVE writes here.
        const uint32_t at = resolveFPAddress(mode, reg, 4);
        (void)bus.readLong(at);
        return 12;
    }
    default: return std::nullopt;
    }
}

template <typename Bus>
std::optional<int> M68000<Bus>::executeFPGeneral(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint16_t cmd = fetchWord();
    const int opclass = cmd >> 13;
    const size_t dst = (cmd >> 7) & 7;
    // A load from the constant table uses the encoding of a memory source with format 7, so it
    // must be caught before that field is taken as an operand format. 0x5C80 loads constant 0 into
    // FP1.
    if (opclass == 2 && (cmd & 0xFC00) == 0x5C00) {
        fp[dst] = m68kfloat::constant(cmd & 0x7F);
        setFPConditions(fp[dst]);
        return 20;
    }
    switch (opclass) {
    case 0: return performFPOperation(cmd & 0x7F, fp[(cmd >> 10) & 7], int(dst));
    case 2: {
        const int format = (cmd >> 10) & 7;
        // Packed decimal is declined before the operand is resolved, so no address register has
        // moved.
        if (format == 3) return std::nullopt;
        const double source = readFPOperand(format, mode, reg);
        return performFPOperation(cmd & 0x7F, source, int(dst));
    }
    case 3: {
        const int format = (cmd >> 10) & 7;
        if (format == 3 || format == 7) return std::nullopt;
        // For a store the destination field names the source register. The condition byte is not
        // changed.
        writeFPOperand(fp[dst], format, mode, reg);
        return 16;
    }
    case 4:
    case 5: {
        // Gathers the selected control registers in their fixed transfer order, so every path
        // below can treat them as a plain list.
        uint32_t* regs[3];
        int count = 0;
        if (cmd & 0x1000) regs[count++] = &fpcr;
        if (cmd & 0x0800) regs[count++] = &fpsr;
        if (cmd & 0x0400) regs[count++] = &fpiar;
        if (count == 0) return std::nullopt;
        const bool toOperand = cmd & 0x2000;
        if (mode == 7 && reg == 4) {
            if (toOperand) return std::nullopt;
            for (int i = 0; i < count; ++i) *regs[i] = fetchLong();
            return 12;
        }
        if (mode == 0 && count == 1) {
            if (toOperand)
                d[size_t(reg)] = *regs[0];
            else
                *regs[0] = d[size_t(reg)];
            return 10;
        }
        if (mode <= 1) throw M68kError::unimplementedAddressingMode(mode, reg);
        // The whole block is reserved in one step, so fpcr has the lowest address even with
        // predecrement. Three registers to -(A7) from 0x2000 go to 0x1FF4, 0x1FF8 and 0x1FFC.
        uint32_t at = resolveFPAddress(mode, reg, 4 * uint32_t(count));
        for (int i = 0; i < count; ++i, at += 4) {
            if (toOperand)
                bus.writeLong(at, *regs[i]);
            else
                *regs[i] = bus.readLong(at);
        }
        return 12;
    }
    case 6:
    case 7: {
        if (cmd & 0x0800) return std::nullopt;  // the list in a data register
        const uint32_t list = cmd & 0xFF;
        if (list == 0) return 10;
        const int count = std::popcount(list);
        // Writes one register as a 12-byte extended image, high longword first.
        auto store = [&](size_t n, uint32_t at) {
            uint32_t x[3];
            m68kfloat::toExtended(fp[n], x);
            bus.writeLong(at, x[0]);
            bus.writeLong(at + 4, x[1]);
            bus.writeLong(at + 8, x[2]);
        };
        if (!(cmd & 0x1000)) {
            if (mode != 4) return std::nullopt;
            // In the predecrement form bit n stands for FPn. Going down from bit 7 puts the
            // lowest-numbered register at the lowest address: list 0x03 with A0 at 0x1000 stores
            // FP1 at 0xFF4 and FP0 at 0xFE8.
            for (int bit = 7; bit >= 0; --bit) {
                if (!(list & (1u << bit))) continue;
                a[size_t(reg)] -= 12;
                store(size_t(bit), a[size_t(reg)]);
            }
            return 12 + 8 * count;
        }
        uint32_t at;
        if (mode == 3) {
            at = a[size_t(reg)];
            a[size_t(reg)] += 12 * uint32_t(count);
        } else {
            at = resolveFPAddress(mode, reg, 12 * uint32_t(count));
        }
        for (int bit = 7; bit >= 0; --bit) {
            if (!(list & (1u << bit))) continue;
            // Here the list is mirrored, with bit 7 standing for FP0, and addresses rise.
            // Registers saved by predecrement with list 0x03 are therefore reloaded with list 0xC0
            // from the same layout.
            const size_t n = size_t(7 - bit);
            if (cmd & 0x2000) {
                store(n, at);
            } else {
                const uint32_t h = bus.readLong(at), m = bus.readLong(at + 4), l = bus.readLong(at + 8);
                fp[n] = m68kfloat::fromExtended(h, m, l);
            }
            at += 12;
        }
        return 12 + 8 * count;
    }
    default: return std::nullopt;
    }
}

template <typename Bus>
std::optional<int> M68000<Bus>::performFPOperation(int opmode, double s, int destination) {
    const size_t dst = size_t(destination & 7);
    if (opmode >= 0x30 && opmode <= 0x37) {
        // Sine and cosine together: the low three bits name the cosine register. Sine is written
        // second, so it wins when both name the same register. The source was passed by value and
        // survives the first write.
        fp[size_t(opmode & 7)] = m68kfloat::cosine(s);
        fp[dst] = m68kfloat::sine(s);
        setFPConditions(fp[dst]);
        return 40;
    }
    if (opmode == 0x38) {
        // A compare updates the condition byte and no register. The destination is the left
        // operand, so swapping the arguments would reverse the ordering predicates.
        setFPConditions(m68kfloat::compare(fp[dst], s));
        return 14;
    }
    if (opmode == 0x3A) {
        setFPConditions(s);
        return 12;
    }
    double r;
    // r has no value until operate() accepts the opmode. When it declines, neither the destination
    // nor the condition byte has been touched.
    if (!m68kfloat::operate(opmode, s, fp[dst], int((fpcr >> 4) & 3), r)) return std::nullopt;
    fp[dst] = r;
    setFPConditions(r);
    return 20;
}

}  // namespace vantile::jaguar
