// the instruction set of versions 1 to 8.
#include "systems/zmachine/ZMachine.hpp"

#include <cstdio>
#include <string>

namespace vantile::zmachine {

namespace {
// The address gets at least five hex digits: 0x4F2 prints as 004F2.
std::string unknownText(const char* form, int number, int64_t at) {
    char text[96];
    std::snprintf(text, sizeof text, "Unknown %s opcode %d at %05llX.", form, number, static_cast<long long>(at));
    return text;
}
// Operands are held unsigned; signed opcodes view them through this, so 0xFFFF is -1.
int16_t s16(uint16_t v) { return static_cast<int16_t>(v); }
std::u32string decimal(int value) {
    std::string s = std::to_string(value);
    return std::u32string(s.begin(), s.end());
}
}  // namespace

// Absent operands read as 0. The count can exceed 2, because the variable form also ends up here.
void ZMachine::execute2OP(int number, const uint16_t* ops, int count, int64_t at) {
    const uint16_t a = count > 0 ? ops[0] : 0;
    const uint16_t b = count > 1 ? ops[1] : 0;
    switch (number) {
    case 1: {  // je
        bool equal = false;
        // The first operand is compared with all the others, so a match with one is enough. With a
        // single operand the result is false.
        for (int i = 1; i < count; ++i) equal |= ops[i] == a;
        branch(equal);
        return;
    }
    case 2: branch(s16(a) < s16(b)); return;
    case 3: branch(s16(a) > s16(b)); return;
    case 4: {  // dec_chk
        // The step wraps at 16 bits before the signed comparison: 0x8000 - 1 gives 0x7FFF, which
        // counts as 32767. The in-place calls change the stack top for variable 0 and leave the
        // stack depth alone.
        const uint16_t v = static_cast<uint16_t>(readVariableInPlace(a & 0xFF) - 1);
        writeVariableInPlace(a & 0xFF, v);
        branch(s16(v) < s16(b));
        return;
    }
    case 5: {  // inc_chk
        const uint16_t v = static_cast<uint16_t>(readVariableInPlace(a & 0xFF) + 1);
        writeVariableInPlace(a & 0xFF, v);
        branch(s16(v) > s16(b));
        return;
    }
    // The second argument of relation() picks the link: 0 parent, 1 sibling, 2 child.
    case 6: branch(relation(a, 0) == b); return;
    // Branches when all bits of b are set in a: 0x0D passes a test for 0x05, and b = 0 passes
    // whatever a is.
    case 7: branch((b & ~a) == 0); return;
    case 8: storeResult(a | b); return;
    case 9: storeResult(a & b); return;
    case 10: branch(testAttribute(a, b)); return;
    case 11: setAttribute(a, b, true); return;
    case 12: setAttribute(a, b, false); return;
    case 13: writeVariableInPlace(a & 0xFF, b); return;
    case 14: insertObject(a, b); return;
    // The mask wraps the address at 64 K and makes negative indexes work: b = 0xFFFF adds 0x1FFFE,
    // which comes out as a - 2.
    case 15: storeResult(readWord((a + 2 * b) & 0xFFFF)); return;
    case 16: storeResult(readByte((a + b) & 0xFFFF)); return;
    case 17: storeResult(getProperty(a, b)); return;
    case 18: {
        auto found = findProperty(a, b);
        storeResult(found ? static_cast<uint16_t>(found->first) : 0);
        return;
    }
    case 19: storeResult(static_cast<uint16_t>(nextProperty(a, b))); return;
    case 20: storeResult(static_cast<uint16_t>(a + b)); return;
    case 21: storeResult(static_cast<uint16_t>(a - b)); return;
    // Without the casts both operands would be promoted to int, and 65535 * 65535 overflows it.
    case 22: storeResult(static_cast<uint16_t>(uint32_t(a) * uint32_t(b))); return;  // the low 16 bits, in unsigned arithmetic
    case 23:
    case 24: {
        if (b == 0) {
            halt("The game divided by zero.");
            return;
        }
        // The 32-bit values keep -32768 / -1 defined: 32768 is stored as 0x8000. Division
        // truncates toward zero, so -7 / 2 is -3 with remainder -1.
        const int32_t x = s16(a), y = s16(b);
        storeResult(static_cast<uint16_t>(number == 23 ? x / y : x % y));
        return;
    }
    case 25: {
        // The store byte follows the operands and has to be read before call() saves pc as the
        // return address.
        const int store = readByte(pc++);
        call(routineAddress(a), &b, 1, store);
        return;
    }
    case 26: call(routineAddress(a), &b, 1, -1); return;
    case 27:
        if (host) host->zSetColour(s16(a), s16(b));
        return;
    // The operands are the value and then the frame, the reverse of throwTo()'s parameters.
    case 28: throwTo(b, a); return;
    default: halt(unknownText("2OP", number, at)); return;
    }
}

void ZMachine::execute1OP(int number, uint16_t a, int64_t at) {
    switch (number) {
    case 0: branch(a == 0); return;
    case 1: {
        const uint16_t v = static_cast<uint16_t>(relation(a, 1));
        // The result is stored before the branch because the store byte comes first in the code,
        // ahead of the branch data.
        storeResult(v);
        branch(v != 0);
        return;
    }
    case 2: {
        const uint16_t v = static_cast<uint16_t>(relation(a, 2));
        storeResult(v);
        branch(v != 0);
        return;
    }
    case 3: storeResult(static_cast<uint16_t>(relation(a, 0))); return;
    case 4: storeResult(static_cast<uint16_t>(propertyLength(a))); return;
    case 5: writeVariableInPlace(a & 0xFF, static_cast<uint16_t>(readVariableInPlace(a & 0xFF) + 1)); return;
    case 6: writeVariableInPlace(a & 0xFF, static_cast<uint16_t>(readVariableInPlace(a & 0xFF) - 1)); return;
    // The operand is a plain byte address here, whereas opcode 13 has a packed one that
    // stringAddress() converts.
    case 7: printZSCII(decode(a, true).text); return;
    case 8: {
        const int store = readByte(pc++);
        call(routineAddress(a), nullptr, 0, store);
        return;
    }
    case 9: removeObject(a); return;
    case 10: printZSCII(shortName(a)); return;
    case 11: returnFromRoutine(a); return;
    // The pc is already past the operand, so an offset of 2 goes on with the next instruction.
    case 12: pc = pc + s16(a) - 2; return;
    case 13: printZSCII(decode(stringAddress(a), true).text); return;
    // Loading variable 0 copies the stack top and leaves it there.
    case 14: storeResult(readVariableInPlace(a & 0xFF)); return;
    default:  // 15
        // This number is a bitwise not up to version 4 and a call without a result from version 5.
        if (version <= 4)
            storeResult(static_cast<uint16_t>(~a));
        else
            call(routineAddress(a), nullptr, 0, -1);
        return;
    }
    (void)at;
}

void ZMachine::save(bool branchForm) {
    // The snapshot is taken before the branch or store below, so its pc still points at the bytes
    // that say where the result goes.
    if (host) host->zSaveGame(snapshot(pc));
    if (branchForm)
        branch(host != nullptr);
    else
        storeResult(host ? 1 : 0);
}

void ZMachine::restoreInstruction(bool branchForm) {
    // After a successful restore the pc and stack are those of the saved game, so nothing more may
    // be stored or branched on for this instruction.
    if (restoreGame()) return;
    if (branchForm)
        branch(false);
    else
        storeResult(0);
}

void ZMachine::execute0OP(int number, int64_t at) {
    switch (number) {
    case 0: returnFromRoutine(1); return;
    case 1: returnFromRoutine(0); return;
    case 2: {
        std::vector<uint16_t> text;
        // The text lies in the code right after the opcode. decodeInto() reports where it ends,
        // and pc must move there or the text would run as instructions.
        int64_t end = pc;
        decodeInto(pc, true, text, &end);
        pc = end;
        printZSCII(text);
        return;
    }
    case 3: {
        std::vector<uint16_t> text;
        int64_t end = pc;
        decodeInto(pc, true, text, &end);
        pc = end;
        // Code 13 is the newline. It joins the text before printing, and the routine then returns
        // 1.
        text.push_back(13);
        printZSCII(text);
        returnFromRoutine(1);
        return;
    }
    case 4: return;
    // Up to version 3 save and restore report by branching, later by storing a result.
    case 5: save(version <= 3); return;
    case 6: restoreInstruction(version <= 3); return;
    case 7: restart(); return;
    // The pop comes first, as returning cuts the stack back to the frame's base.
    case 8: returnFromRoutine(pop()); return;
    case 9:
        // Up to version 4 this discards the stack top. Later it stores the current frame's index,
        // the number throwTo() expects: with 3 frames that is 2.
        if (version <= 4)
            pop();
        else
            storeResult(static_cast<uint16_t>(frames.size() - 1));
        return;
    case 10: state = ZState::quit(); return;
    case 11: printZSCII({13}); return;
    case 12:
        if (version <= 3) showStatus();
        return;
    case 13: branch(verifyChecksum()); return;
    case 15: branch(true); return;
    default: halt(unknownText("0OP", number, at)); return;
    }
}

// Adds the bytes after the 64-byte header, up to the stated file length or the end of the story if
// that is sooner, and compares the low 16 bits with the header's word at 0x1C.
bool ZMachine::verifyChecksum() const {
    const int64_t end = std::min(static_cast<int64_t>(story.size()), fileLength);
    uint32_t sum = 0;
    for (int64_t i = 64; i < end; ++i) sum += story[static_cast<size_t>(i)];
    const uint16_t expected = static_cast<uint16_t>(story[0x1C] << 8 | story[0x1D]);
    return static_cast<uint16_t>(sum) == expected;
}

// Returns the address of the first entry equal to x, or 0 if there is none. Bit 7 of the form
// compares words rather than bytes, and the low seven bits are the entry size: 0x84 checks the
// word at the start of each 4-byte entry.
int64_t ZMachine::scanTable(uint16_t x, int64_t table, int64_t length, int form) const {
    if (length == 0) return 0;
    // Sizes 0 and 1 both step by one byte, so the address keeps moving.
    const int size = (form & 0x7F) >= 2 ? (form & 0x7F) : 1;
    const bool words = (form & 0x80) != 0;
    int64_t address = table;
    for (int64_t i = 0; i < length; ++i, address += size) {
        const uint16_t v = words ? readWord(address) : readByte(address);
        if (v == x) return address;
    }
    return 0;
}

// A destination of 0 clears the source area instead. A positive size copies so that overlap does
// no harm; a negative one forces a forward copy of that many bytes.
void ZMachine::copyTable(uint16_t from, uint16_t to, int64_t size) {
    const int64_t n = size < 0 ? -size : size;
    if (to == 0) {
        for (int64_t i = 0; i < n; ++i) writeByte(from + i, 0);
        return;
    }
    if (size == 0) return;
    // When the destination starts inside the source, the copy runs from the end. Moving 4 bytes
    // from 100 to 102 forwards would overwrite 102 and 103 before they were read.
    if (size > 0 && from <= to && to < from + size) {
        for (int64_t i = n - 1; i >= 0; --i) writeByte(to + i, readByte(from + i));
        return;
    }
    // With a negative size an overlap repeats data: size -4 from 100 to 101 spreads the byte at
    // 100 over 101 to 104.
    for (int64_t i = 0; i < n; ++i) writeByte(to + i, readByte(from + i));
}

void ZMachine::executeVAR(int number, const uint16_t* ops, int count, int64_t at) {
    // Absent operands become 0; opcodes with another default test count themselves.
    const uint16_t a = count > 0 ? ops[0] : 0;
    const uint16_t b = count > 1 ? ops[1] : 0;
    const uint16_t c = count > 2 ? ops[2] : 0;
    const uint16_t d = count > 3 ? ops[3] : 0;
    switch (number) {
    case 0:
    case 12: {
        // Both calls work alike, but number 12 can carry eight operands, the routine and seven
        // arguments. The store byte must be read before call() saves pc.
        const int store = readByte(pc++);
        call(routineAddress(a), ops + 1, count > 0 ? count - 1 : 0, store);
        return;
    }
    case 25:
    case 26: call(routineAddress(a), ops + 1, count > 0 ? count - 1 : 0, -1); return;
    case 1: writeWord((a + 2 * b) & 0xFFFF, c); return;
    case 2: writeByte((a + b) & 0xFFFF, static_cast<uint8_t>(c)); return;
    case 3: putProperty(a, b, c); return;
    case 4: beginRead(a, b, c, d); return;
    case 5: printZSCII({a}); return;
    case 6: printUnicode(decimal(s16(a))); return;
    case 7:
        // A positive range draws a number. Zero or a negative value seeds the generator with its
        // magnitude and stores 0; widening before the negation lets -32768 become 32768.
        if (s16(a) > 0) {
            storeResult(static_cast<uint16_t>(random.next(s16(a))));
        } else {
            random.seed(-static_cast<int64_t>(s16(a)));
            storeResult(0);
        }
        return;
    case 8: push(a); return;
    case 9: {
        // The pop precedes the write, which matters when the target is variable 0: with 7 below 9,
        // the 9 is popped and then replaces the 7.
        const uint16_t v = pop();
        if (version == 6)
            storeResult(v);
        else
            writeVariableInPlace(a & 0xFF, v);
        return;
    }
    case 10:
        if (host) host->zSplitWindow(s16(a));
        return;
    case 11:
        if (host) host->zSetWindow(a == 1 ? 1 : 0);
        return;
    case 13:
        if (host) host->zEraseWindow(s16(a));
        return;
    case 14:
        if (a == 1 && host) host->zEraseLine();
        return;
    case 15:
        if (host) host->zSetCursor(s16(a), s16(b));
        return;
    case 16: {
        auto [line, column] = host ? host->zGetCursor() : std::pair<int, int>{1, 1};
        writeWord(a, static_cast<uint16_t>(line));
        writeWord(a + 2, static_cast<uint16_t>(column));
        return;
    }
    case 17:
        if (host) host->zSetTextStyle(a);
        return;
    case 18:
        if (host) host->zSetBufferMode(a != 0);
        return;
    case 19: selectOutputStream(s16(a), b); return;
    // Nothing happens, but the operands have already been read, so the pc is right for the next
    // instruction.
    case 20: return;
    case 21:
        if ((a == 1 || a == 2) && host) host->zSoundEffect(a);
        return;
    case 22: beginReadChar(b, c); return;
    case 23: {
        // Without a fourth operand the form is 0x82: words, two bytes apart. The address is stored
        // first and the branch taken on it, in the order of the bytes in the code.
        const uint16_t r = static_cast<uint16_t>(scanTable(a, b, c, count > 3 ? d : 0x82));
        storeResult(r);
        branch(r != 0);
        return;
    }
    case 24: storeResult(count > 0 ? static_cast<uint16_t>(~a) : 0xFFFF); return;
    case 27: tokenise(a, b, c, d != 0); return;
    case 28: {
        std::vector<uint8_t> word;
        // Takes b characters starting c bytes into the text at a; the encoded words go to d, two
        // bytes apart.
        for (int64_t i = 0; i < b; ++i) word.push_back(readByte(static_cast<int64_t>(a) + c + i));
        auto words = encode(word);
        for (size_t i = 0; i < words.size(); ++i) writeWord(d + 2 * static_cast<int64_t>(i), words[i]);
        return;
    }
    case 29: copyTable(a, b, s16(c)); return;
    case 30: printTable(a, b, count > 2 ? c : 1, d); return;
    // Tests how many arguments the caller passed, including those that found no local.
    case 31: branch(frames.back().argumentCount >= a); return;
    default: return;
    }
    (void)at;
}

void ZMachine::executeEXT(int number, const uint16_t* ops, int count, int64_t at) {
    const uint16_t a = count > 0 ? ops[0] : 0;
    const uint16_t b = count > 1 ? ops[1] : 0;
    switch (number) {
    case 0:
        // Saving a chosen area of memory, asked for by a nonzero first operand, isn't offered and
        // reports 0. Restore below does the same.
        if (count > 0 && a != 0)
            storeResult(0);
        else
            save(false);
        return;
    case 1:
        if (count > 0 && a != 0)
            storeResult(0);
        else
            restoreInstruction(false);
        return;
    case 2: {
        // Logical shift, left for positive and right for negative places. Zeros come in at the
        // top, so 0x8000 by -1 is 0x4000; beyond 15 places either way the result is 0.
        const int shift = s16(b);
        uint16_t r = 0;
        if (shift >= 0 && shift <= 15)
            r = static_cast<uint16_t>(a << shift);
        else if (shift <= -1 && shift >= -15)
            r = static_cast<uint16_t>(a >> -shift);
        storeResult(r);
        return;
    }
    case 3: {
        const int shift = s16(b);
        uint16_t r = 0;
        if (shift >= 0)
            r = shift <= 15 ? static_cast<uint16_t>(a << shift) : 0;
        else
            r = static_cast<uint16_t>(s16(a) >> std::min(-shift, 15));
        storeResult(r);
        return;
    }
    case 4: storeResult(host ? static_cast<uint16_t>(host->zSetFont(a)) : 0); return;
    case 9:
        // When all levels are taken, the oldest state makes room.
        if (undoStates.size() == undoLevels) undoStates.erase(undoStates.begin());
        // The snapshot comes before the result, so its pc is on the store byte. After a restore,
        // the 2 stored below goes through that same byte: the game sees its save finish again with
        // 2 instead of 1.
        undoStates.push_back(snapshot(pc));
        storeResult(1);
        return;
    case 10:
        if (!undoStates.empty()) {
            // A restored state is used up: the next restore goes one level further back.
            const std::vector<uint8_t> copy = std::move(undoStates.back());
            undoStates.pop_back();
            if (restore(copy)) {
                storeResult(2);
                return;
            }
        }
        // Reached with no state left, or when restore() turned the state down.
        storeResult(0);
        return;
    case 11:
        // Surrogate halves are no characters by themselves and are skipped.
        if (a >= 0xD800 && a <= 0xDFFF) return;
        printUnicode(std::u32string(1, static_cast<char32_t>(a)));
        return;
    // The answer 3 has two bits set: the character can be printed and can be typed. Control codes,
    // delete and everything from 0xD800 up get 0.
    case 12: storeResult((a >= 32 && a <= 0xD7FF && a != 127) ? 3 : 0); return;
    case 13:
        if (host) host->zSetTrueColour(s16(a), s16(b));
        return;
    default: halt(unknownText("extended", number, at)); return;
    }
}

// Decoding one instruction at a time; run() in ZRun.cpp decodes the common ones itself.
uint16_t ZMachine::operand(int type) {
    // Type 0 is a word, 1 a byte and 2 a variable's number. Callers stop at type 3, the end of the
    // list, before coming here.
    switch (type) {
    case 0: {
        uint16_t v = readWord(pc);
        pc += 2;
        return v;
    }
    case 1: return fetch();
    default: return readVariable(fetch());
    }
}

// Decodes and runs one instruction. The path through a pointer and the one through fetch() must
// decode alike, so a change to one belongs in the other. Both leave pc just past the operands
// before executing, because store bytes, branch data and inline text are read from there.
[[gnu::always_inline]] inline void ZMachine::stepInline() {
    const int64_t at = pc;
    uint16_t ops[8];
    // Fast path: the whole instruction's operands lie inside memory (at most 1 + 2 + 8 x
    // 2 bytes), so they are read through a pointer without a bounds test per byte.
    if (at >= 0 && static_cast<uint64_t>(at) + 20 <= memory.size()) {
        const uint8_t* const base = memory.data();
        const uint8_t* p = base + at;
        const uint8_t op = *p++;
        if (op < 0x80) {
            const uint8_t first = p[0], second = p[1];
            pc = at + 3;
            // The first operand is read first: if both name variable 0, it gets the stack top and
            // the second gets the value below.
            ops[0] = (op & 0x40) ? readVariable(first) : first;
            ops[1] = (op & 0x20) ? readVariable(second) : second;
            execute2OP(op & 0x1F, ops, 2, at);
            return;
        }
        if (op < 0xC0) {
            // Before version 5 this byte isn't a prefix: it goes on as 0OP number 14, which halts
            // as unknown.
            if (op == 0xBE && version >= 5) {
                pc = at + 1;
                decodeExtended(at);
                return;
            }
            const int type = (op >> 4) & 3;
            if (type == 3) {
                pc = at + 1;
                execute0OP(op & 0x0F, at);
                return;
            }
            uint16_t a;
            if (type == 0) {
                a = static_cast<uint16_t>(p[0] << 8 | p[1]);
                pc = at + 3;
            } else {
                pc = at + 2;
                a = type == 1 ? p[0] : readVariable(p[0]);
            }
            execute1OP(op & 0x0F, a, at);
            return;
        }
        // The first type byte sits in the high half, so one shift formula serves four slots or
        // eight. 0x1B is 00 01 10 11: a word, a byte, a variable, then the end.
        uint16_t types = static_cast<uint16_t>(*p++ << 8);
        int slots = 4;
        // These two opcodes, the calls with up to seven arguments, have a second type byte.
        if (op == 0xEC || op == 0xFA) {
            types |= *p++;
            slots = 8;
        }
        int count = 0;
        for (int i = 0; i < slots; ++i) {
            const int type = (types >> (14 - 2 * i)) & 3;
            if (type == 3) break;
            if (type == 0) {
                ops[count++] = static_cast<uint16_t>(p[0] << 8 | p[1]);
                p += 2;
            } else if (type == 1) {
                ops[count++] = *p++;
            } else {
                // A variable operand may pop the stack, never move memory.
                ops[count++] = readVariable(*p++);
            }
        }
        pc = p - base;
        // With bit 5 clear this is a two-operand opcode in variable form, which is how je gets up
        // to four operands.
        if (op & 0x20)
            executeVAR(op & 0x1F, ops, count, at);
        else
            execute2OP(op & 0x1F, ops, count, at);
        return;
    }
    // Within the last 20 bytes of memory, or with pc outside it, bytes come one at a time through
    // fetch(), which also moves pc.
    const uint8_t op = fetch();
    if (op < 0x80) {
        const uint8_t first = fetch();
        ops[0] = (op & 0x40) ? readVariable(first) : first;
        const uint8_t second = fetch();
        ops[1] = (op & 0x20) ? readVariable(second) : second;
        execute2OP(op & 0x1F, ops, 2, at);
        return;
    }
    if (op < 0xC0) {
        if (op == 0xBE && version >= 5) {
            decodeExtended(at);
            return;
        }
        const int type = (op >> 4) & 3;
        if (type == 3) {
            execute0OP(op & 0x0F, at);
        } else {
            const uint16_t a = operand(type);
            execute1OP(op & 0x0F, a, at);
        }
        return;
    }
    uint16_t types = static_cast<uint16_t>(fetch() << 8);
    int slots = 4;
    if (op == 0xEC || op == 0xFA) {
        types |= fetch();
        slots = 8;
    }
    int count = 0;
    for (int i = 0; i < slots; ++i) {
        const int type = (types >> (14 - 2 * i)) & 3;
        if (type == 3) break;
        ops[count++] = operand(type);
    }
    if (op & 0x20)
        executeVAR(op & 0x1F, ops, count, at);
    else
        execute2OP(op & 0x1F, ops, count, at);
}

// Expects pc just past the 0xBE prefix. The opcode number comes before the single type byte, whose
// four pairs of bits are read from the top, so ops needs no more than four places.
void ZMachine::decodeExtended(int64_t at) {
    uint16_t ops[4];
    const int number = fetch();
    const uint8_t types = fetch();
    int count = 0;
    for (int shift = 6; shift >= 0; shift -= 2) {
        const int type = (types >> shift) & 3;
        if (type == 3) break;
        ops[count++] = operand(type);
    }
    executeEXT(number, ops, count, at);
}

void ZMachine::step() { stepInline(); }

}  // namespace vantile::zmachine
