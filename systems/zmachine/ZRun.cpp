// The run loop. It keeps the program counter, the stack top and the current frame's
// locals in local variables (a store through a byte pointer would otherwise make the
// compiler reload every field of the machine), decodes every instruction itself and
// executes the common ones in place. Anything else is handed to the executors in
// ZInstructions.cpp with the machine's fields brought up to date first, and the loop
// reads them back afterwards, since calls, returns, restores and restarts move them.
#include "systems/zmachine/ZMachine.hpp"

#include <algorithm>

namespace vantile::zmachine {

namespace {
int16_t s16(uint16_t v) { return static_cast<int16_t>(v); }

// The longest instruction the loop executes itself is 13 bytes; one that may run past
// the end of memory goes through step(), which reads each byte with a bounds test.
constexpr uint64_t windowBytes = 24;
}  // namespace

int ZMachine::run(int maxSteps) {
    // The loop reads and writes the global variables through a pointer: a story whose
    // globals lie outside dynamic memory (or one not started) goes one step at a time.
    const bool globalsInPlace = globals >= 0 && globals + 480 <= staticBase;
    if (frames.empty() || !globalsInPlace) {
        for (int i = 0; i < maxSteps;) {
            step();
            ++i;
            if (state.kind != ZState::Kind::running || (interruptedState && interruptResult)) return i;
        }
        return maxSteps;
    }

    // Memory is never resized after construction, and the globals' place is fixed by
    // the header.
    uint8_t* const mem = memory.data();
    const uint64_t memSize = memory.size();
    uint8_t* const globalBytes = mem + globals;

    // The stack as three pointers: its top, the current frame's base (a pop below it
    // reads 0) and the end of the room a push may fill without growing or passing the
    // bound.
    int64_t ip = 0;
    uint16_t* sp = nullptr;
    uint16_t* spBase = nullptr;
    uint16_t* spEnd = nullptr;
    uint16_t* locals = nullptr;
    int localCount = 0;

    auto load = [&]() __attribute__((always_inline)) {
        ip = pc;
        uint16_t* const data = stack.data();
        sp = data + stack.size();
        spEnd = data + std::min<size_t>(stack.room(), static_cast<size_t>(maxStackWords));
        if (frames.empty()) return;  // only after a halt, which ends the run
        ZFrame& frame = frames.back();
        locals = &frame.locals[0];
        localCount = static_cast<int>(frame.locals.size());
        spBase = data + frame.stackBase;
    };
    auto handBack = [&]() __attribute__((always_inline)) {
        pc = ip;
        stack.setTop(static_cast<size_t>(sp - stack.data()));
    };
    auto stopped = [&]() __attribute__((always_inline)) { return state.kind != ZState::Kind::running || (interruptedState && interruptResult); };

    // The run ends after the instruction that stops the machine or ends an interrupt
    // routine: that instruction sets the count taken and ends the countdown.
    int left = maxSteps, taken = maxSteps;
    auto stopHere = [&]() __attribute__((always_inline)) {
        taken = std::min(taken, maxSteps - left);  // the first stop in an instruction counts
        left = 0;
    };
    // After the machine's members have run (a call, a return, any executor), the fields
    // are the truth: the loop reads them back.
    auto settle = [&]() __attribute__((always_inline)) {
        load();
        if (stopped()) stopHere();
    };

    auto readVar = [&](int v) __attribute__((always_inline)) -> uint16_t {
        if (static_cast<unsigned>(v - 1) < static_cast<unsigned>(localCount)) return locals[v - 1];
        if (v == 0) return sp > spBase ? *--sp : 0;
        if (v < 16) return 0;
        const uint8_t* g = globalBytes + 2 * (v - 16);
        return static_cast<uint16_t>(g[0] << 8 | g[1]);
    };
    auto pushValue = [&](uint16_t value) __attribute__((always_inline)) {
        if (sp < spEnd) {
            *sp++ = value;
            return;
        }
        handBack();
        push(value);  // grows the stack, or halts at its bound
        load();
        if (stopped()) stopHere();
    };
    auto writeVar = [&](int v, uint16_t value) __attribute__((always_inline)) {
        if (v == 0) {
            pushValue(value);
        } else if (v < 16) {
            if (v <= localCount) locals[v - 1] = value;
        } else {
            uint8_t* g = globalBytes + 2 * (v - 16);
            g[0] = static_cast<uint8_t>(value >> 8);
            g[1] = static_cast<uint8_t>(value);
        }
    };
    auto readInPlace = [&](int v) __attribute__((always_inline)) -> uint16_t {
        if (v == 0) return sp > spBase ? sp[-1] : 0;
        return readVar(v);
    };
    auto writeInPlace = [&](int v, uint16_t value) __attribute__((always_inline)) {
        if (v == 0 && sp > spBase)
            sp[-1] = value;
        else
            writeVar(v, value);
    };
    auto storeResult = [&](uint16_t value) __attribute__((always_inline)) { writeVar(mem[ip++], value); };
    auto branch = [&](bool condition) __attribute__((always_inline)) {
        const uint8_t b1 = mem[ip++];
        int64_t offset;
        if (b1 & 0x40) {
            offset = b1 & 0x3F;
        } else {
            offset = ((b1 & 0x3F) << 8) | mem[ip++];
            if (b1 & 0x20) offset -= 0x4000;
        }
        if (condition != ((b1 & 0x80) != 0)) return;
        if (offset == 0 || offset == 1) {
            handBack();
            returnFromRoutine(static_cast<uint16_t>(offset));
            settle();
            return;
        }
        ip += offset - 2;
    };

    // Calls and returns move the frame, so the loop hands its copies back first.
    auto enter = [&](uint16_t packed, const uint16_t* arguments, int argumentCount, int store) __attribute__((always_inline)) {
        handBack();
        call(routineAddress(packed), arguments, argumentCount, store);
        settle();
    };
    auto leave = [&](uint16_t value) __attribute__((always_inline)) {
        handBack();
        returnFromRoutine(value);
        settle();
    };

    // Keys of the dispatch: 2OP 0-31 (long and variable forms), 1OP 32-47, 0OP 48-63,
    // VAR 64-95.
    enum : int { oneOp = 32, zeroOp = 48, varOp = 64 };

    load();
    while (left > 0) {
        --left;
        const int64_t at = ip;
        if (static_cast<uint64_t>(at) + windowBytes > memSize) {
            handBack();
            step();
            settle();
            continue;
        }
        const uint8_t* p = mem + at;
        const uint8_t op = *p++;
        uint16_t ops[8];
        int count;
        uint16_t a, b;
        int key;
        if (op < 0x80) {
            a = ops[0] = (op & 0x40) ? readVar(p[0]) : p[0];
            b = ops[1] = (op & 0x20) ? readVar(p[1]) : p[1];
            p += 2;
            count = 2;
            key = op & 0x1F;
        } else if (op < 0xC0) {
            if (op == 0xBE && version >= 5) {
                handBack();
                step();
                settle();
                continue;
            }
            b = 0;
            const int type = (op >> 4) & 3;
            if (type == 3) {
                count = 0;
                a = 0;
                key = zeroOp + (op & 0x0F);
            } else {
                if (type == 0) {
                    a = static_cast<uint16_t>(p[0] << 8 | p[1]);
                    p += 2;
                } else {
                    a = type == 1 ? p[0] : readVar(p[0]);
                    ++p;
                }
                ops[0] = a;
                count = 1;
                key = oneOp + (op & 0x0F);
            }
        } else {
            // The type bytes shift up two bits per operand; the ones filled in below
            // them read as "omitted", which ends the list after the last slot.
            uint32_t types = static_cast<uint32_t>(*p++) << 24 | 0xFFFFFF;
            if (op == 0xEC || op == 0xFA) types = (types & 0xFF000000) | static_cast<uint32_t>(*p++) << 16 | 0xFFFF;
            count = 0;
            for (uint32_t type; (type = types >> 30) != 3; types <<= 2) {
                if (type == 0) {
                    ops[count++] = static_cast<uint16_t>(p[0] << 8 | p[1]);
                    p += 2;
                } else if (type == 1) {
                    ops[count++] = *p++;
                } else {
                    ops[count++] = readVar(*p++);
                }
            }
            a = count > 0 ? ops[0] : 0;
            b = count > 1 ? ops[1] : 0;
            key = (op & 0x20 ? varOp : 0) + (op & 0x1F);
        }
        ip = p - mem;

        switch (key) {
        case 1: {  // je
            bool equal = false;
            for (int k = 1; k < count; ++k) equal |= ops[k] == a;
            branch(equal);
            break;
        }
        case 2: branch(s16(a) < s16(b)); break;
        case 3: branch(s16(a) > s16(b)); break;
        case 4: {  // dec_chk
            const uint16_t v = static_cast<uint16_t>(readInPlace(a & 0xFF) - 1);
            writeInPlace(a & 0xFF, v);
            branch(s16(v) < s16(b));
            break;
        }
        case 5: {  // inc_chk
            const uint16_t v = static_cast<uint16_t>(readInPlace(a & 0xFF) + 1);
            writeInPlace(a & 0xFF, v);
            branch(s16(v) > s16(b));
            break;
        }
        case 7: branch((b & ~a) == 0); break;
        case 8: storeResult(a | b); break;
        case 9: storeResult(a & b); break;
        case 10: branch(testAttribute(a, b)); break;
        case 13: writeInPlace(a & 0xFF, b); break;
        case 15: {  // loadw
            const uint32_t address = (a + 2u * b) & 0xFFFF;
            storeResult(address + 1 < memSize ? static_cast<uint16_t>(mem[address] << 8 | mem[address + 1]) : readWord(address));
            break;
        }
        case 16: storeResult(mem[(a + b) & 0xFFFF]); break;  // memory is over 64K
        case 20: storeResult(static_cast<uint16_t>(a + b)); break;
        case 21: storeResult(static_cast<uint16_t>(a - b)); break;
        case 22: storeResult(static_cast<uint16_t>(a * b)); break;
        case 23:
        case 24:
            if (b == 0) {
                halt("The game divided by zero.");
                stopHere();
                break;
            }
            storeResult(static_cast<uint16_t>(key == 23 ? s16(a) / s16(b) : s16(a) % s16(b)));
            break;
        case 25:  // call_2s
            enter(a, &b, 1, mem[ip++]);
            break;
        case 26: enter(a, &b, 1, -1); break;  // call_2n
        case oneOp + 0: branch(a == 0); break;
        case oneOp + 8: enter(a, nullptr, 0, mem[ip++]); break;  // call_1s
        case oneOp + 11: leave(a); break;                        // ret
        case oneOp + 5: writeInPlace(a & 0xFF, static_cast<uint16_t>(readInPlace(a & 0xFF) + 1)); break;
        case oneOp + 6: writeInPlace(a & 0xFF, static_cast<uint16_t>(readInPlace(a & 0xFF) - 1)); break;
        case oneOp + 12: ip = ip + s16(a) - 2; break;
        case oneOp + 14: storeResult(readInPlace(a & 0xFF)); break;
        case zeroOp + 0: leave(1); break;  // rtrue
        case zeroOp + 1: leave(0); break;  // rfalse
        case zeroOp + 4: break;
        case zeroOp + 8: leave(sp > spBase ? *--sp : 0); break;  // ret_popped
        case varOp + 0:
        case varOp + 12:  // call_vs, call_vs2
            enter(a, ops + 1, count > 0 ? count - 1 : 0, mem[ip++]);
            break;
        case varOp + 25:
        case varOp + 26:  // call_vn, call_vn2
            enter(a, ops + 1, count > 0 ? count - 1 : 0, -1);
            break;
        case varOp + 1: {  // storew
            const uint32_t address = (a + 2u * b) & 0xFFFF;
            const uint16_t c = count > 2 ? ops[2] : 0;
            if (address + 1 < static_cast<uint64_t>(staticBase)) {
                mem[address] = static_cast<uint8_t>(c >> 8);
                mem[address + 1] = static_cast<uint8_t>(c);
            } else {
                writeWord(address, c);
            }
            break;
        }
        case varOp + 2:  // storeb
            writeByte((a + b) & 0xFFFF, static_cast<uint8_t>(count > 2 ? ops[2] : 0));
            break;
        case varOp + 8: pushValue(a); break;
        case varOp + 9:  // pull
            if (version == 6) goto elsewhere;
            {
                const uint16_t v = sp > spBase ? *--sp : 0;
                writeInPlace(a & 0xFF, v);
            }
            break;
        default:
        elsewhere:
            // Everything else: calls, returns, text, objects, input and streams.
            handBack();
            if (key < oneOp)
                execute2OP(key, ops, count, at);
            else if (key < zeroOp)
                execute1OP(key - oneOp, a, at);
            else if (key < varOp)
                execute0OP(key - zeroOp, at);
            else
                executeVAR(key - varOp, ops, count, at);
            settle();
            break;
        }
    }
    handBack();
    return taken;
}

}  // namespace vantile::zmachine
