/*
 * Turns a mode and register pair into an EffectiveAddress, then reads or writes through it.
 * Resolving consumes extension words from the instruction stream and moves address registers, so
 * it must run once per operand and in the order the words are encoded. Afterwards readOperand()
 * and writeOperand() can both use the same result, as a read-modify-write needs, without repeating
 * those side effects. Indexed modes go through resolveIndexedAddress(), and encodings that cannot
 * be resolved leave by throwing M68kError.
 */
#pragma once
// Effective-address resolution and operand access (included by M68000.hpp).

namespace vantile::jaguar {

template <typename Bus>
EffectiveAddress M68000<Bus>::resolveEffectiveAddress(int mode, int reg, OperandSize size) {
    const size_t r = size_t(reg & 7);
    switch (mode) {
    case 0: return EffectiveAddress::dataRegister(reg);
    case 1: return EffectiveAddress::addressRegister(reg);
    case 2: return EffectiveAddress::memory(a[r]);
    case 3: {
        const uint32_t at = a[r];
        // A byte access through A7 moves it by 2 so the stack pointer stays even. For example, a
        // byte at (A7)+ with A7 = 0x1000 reads 0x1000 and leaves 0x1002, where A0 would become
        // 0x1001.
        a[r] += (size == OperandSize::byte && r == 7) ? 2 : sizeBytes(size);
        return EffectiveAddress::memory(at);
    }
    case 4:
        a[r] -= (size == OperandSize::byte && r == 7) ? 2 : sizeBytes(size);
        return EffectiveAddress::memory(a[r]);
    case 5: {
        const int32_t disp = fetchSignedWord();
        return EffectiveAddress::memory(a[r] + uint32_t(disp));
    }
    case 6: return EffectiveAddress::memory(resolveIndexedAddress(a[r]));
    case 7:
        switch (reg) {
        case 0: return EffectiveAddress::memory(uint32_t(int32_t(fetchSignedWord())));
        case 1: return EffectiveAddress::memory(fetchLong());
        case 2: {
            // The base is the address of the displacement word itself, so pc must be saved before
            // the fetch advances it.
            const uint32_t base = pc;
            const int32_t disp = fetchSignedWord();
            return EffectiveAddress::memory(base + uint32_t(disp));
        }
        case 3: return EffectiveAddress::memory(resolveIndexedAddress(pc));
        case 4:
            // A byte immediate still occupies a whole extension word; the full word is fetched to
            // keep pc aligned and the low half kept.
            if (size == OperandSize::byte) return EffectiveAddress::immediate(fetchWord() & 0xFFu);
            if (size == OperandSize::word) return EffectiveAddress::immediate(fetchWord());
            return EffectiveAddress::immediate(fetchLong());
        default: break;
        }
        break;
    default: break;
    }
    throw M68kError::unimplementedAddressingMode(mode, reg);
}

template <typename Bus>
uint32_t M68000<Bus>::resolveIndexedAddress(uint32_t base) {
    const uint16_t ext = fetchWord();
    const uint32_t reg = (ext >> 15) ? a[(ext >> 12) & 7] : d[(ext >> 12) & 7];
    // A word index is sign-extended: a register holding 0x0000FFFE contributes -2, or -8 once the
    // scale below shifts it by 2.
    uint32_t index = (ext & 0x800) ? reg : uint32_t(int32_t(int16_t(reg)));
    // The plain 68000 stops here, ignoring the scale bits and bit 8, which the later models
    // interpret.
    if (model == CPUModel::m68000) return base + uint32_t(int32_t(int8_t(ext & 0xFF))) + index;
    index <<= (ext >> 9) & 3;
    if (!(ext & 0x100)) return base + uint32_t(int32_t(int8_t(ext & 0xFF))) + index;
    // Full format: base displacement, suppressions, memory indirection.
    uint32_t bd = 0;
    switch ((ext >> 4) & 3) {
    case 3: bd = fetchLong(); break;
    case 2: bd = uint32_t(int32_t(fetchSignedWord())); break;
    default: break;
    }
    const uint32_t basePart = (ext & 0x80) ? bd : base + bd;
    const uint32_t indexPart = (ext & 0x40) ? 0 : index;
    const int select = ext & 7;
    if (select == 0) return basePart + indexPart;
    if (select == 4) throw M68kError::unimplementedAddressingMode(-1, 4);
    uint32_t outer = 0;
    switch (select & 3) {
    case 2: outer = uint32_t(int32_t(fetchSignedWord())); break;
    case 3: outer = fetchLong(); break;
    default: break;
    }
    // Selects 1 to 3 add the index before the pointer is read; 5 to 7 read the pointer first and
    // index from what it holds. The outer displacement is added after the read in both cases.
    if (select < 4) return bus.readLong(basePart + indexPart) + outer;
    return bus.readLong(basePart) + indexPart + outer;
}

template <typename Bus>
uint32_t M68000<Bus>::readOperand(EffectiveAddress ea, OperandSize size) {
    switch (ea.kind) {
    case EffectiveAddress::Kind::dataRegister: return d[ea.value & 7] & sizeMask(size);
    case EffectiveAddress::Kind::addressRegister: return a[ea.value & 7] & sizeMask(size);
    case EffectiveAddress::Kind::memory: return readMemory(ea.value, size);
    default: return ea.value & sizeMask(size);
    }
}

template <typename Bus>
void M68000<Bus>::writeOperand(EffectiveAddress ea, OperandSize size, uint32_t value) {
    switch (ea.kind) {
    case EffectiveAddress::Kind::dataRegister: writeDataRegister(int(ea.value & 7), size, value); return;
    case EffectiveAddress::Kind::addressRegister:
        if (size == OperandSize::byte) throw M68kError(M68kError::Kind::invalidAddressRegisterByteAccess);
        // A word write replaces the whole register: 0x8000 is stored as 0xFFFF8000.
        a[ea.value & 7] = size == OperandSize::word ? uint32_t(int32_t(int16_t(value))) : value;
        return;
    case EffectiveAddress::Kind::memory: writeMemory(ea.value, size, value); return;
    default: throw M68kError(M68kError::Kind::cannotWriteImmediate);
    }
}

}  // namespace vantile::jaguar
