// The run loop. It keeps the program counter, the stack top and the current frame's
// locals in local variables (a store through a byte pointer would otherwise make the
// compiler reload every field of the machine), decodes every instruction itself and
// executes the common ones in place. Anything else is handed to the executors in
// ZInstructions.cpp with the machine's fields brought up to date first, and the loop
// reads them back afterwards, since calls, returns, restores and restarts move them.
#include "systems/zmachine/ZMachine.hpp"

#include <algorithm>
#include <type_traits>

// The loop's helpers are forced inline for GCC, which keeps the decoders' registers
// across them. Clang takes many minutes over one function that large, and inlines enough
// of them on its own, so it decides for itself.
#if defined(__clang__)
#define Z_INLINE
#else
#define Z_INLINE __attribute__((always_inline))
#endif

namespace vantile::zmachine {

namespace {
int16_t s16(uint16_t v) { return static_cast<int16_t>(v); }

// The longest instruction the loop executes itself is 13 bytes; one that may run past
// the end of memory goes through step(), which reads each byte with a bounds test.
constexpr uint64_t windowBytes = 24;

// Keys of the dispatch (below): 2OP 0-31 (long and variable forms), 1OP 32-47, 0OP 48-63,
// VAR 64-95. The operations the run loop executes in place; the others are handed over.
enum : int { oneOp = 32, zeroOp = 48, varOp = 64 };
constexpr bool executedInPlace(int key) {
    switch (key) {
        case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 10: case 13: case 15: case 16:
        case 20: case 21: case 22: case 23: case 24: case 25: case 26:
        case oneOp + 0: case oneOp + 5: case oneOp + 6: case oneOp + 8: case oneOp + 11: case oneOp + 12:
        case oneOp + 14:
        case zeroOp + 0: case zeroOp + 1: case zeroOp + 4: case zeroOp + 8:
        case varOp + 0: case varOp + 1: case varOp + 2: case varOp + 8: case varOp + 9: case varOp + 12:
        case varOp + 25: case varOp + 26:
            return true;
        default: return false;
    }
}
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

    auto load = [&]() Z_INLINE {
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
    auto handBack = [&]() Z_INLINE {
        pc = ip;
        stack.setTop(static_cast<size_t>(sp - stack.data()));
    };
    auto stopped = [&]() Z_INLINE { return state.kind != ZState::Kind::running || (interruptedState && interruptResult); };

    // The run ends after the instruction that stops the machine or ends an interrupt
    // routine: that instruction sets the count taken and ends the countdown.
    int left = maxSteps, taken = maxSteps;
    auto stopHere = [&]() Z_INLINE {
        taken = std::min(taken, maxSteps - left + 1);  // the first stop in an instruction counts
        left = 0;
    };
    // After the machine's members have run (a call, a return, any executor), the fields
    // are the truth: the loop reads them back.
    auto settle = [&]() Z_INLINE {
        load();
        if (stopped()) stopHere();
    };

    auto readVar = [&](int v) Z_INLINE -> uint16_t {
        // Slots past a routine's count of locals hold 0 (ZLocals keeps them so).
        if (static_cast<unsigned>(v - 1) < 15u) return locals[v - 1];
        if (v == 0) return sp > spBase ? *--sp : 0;
        const uint8_t* g = globalBytes + (2 * v - 32);  // variable 16 is the first global
        return static_cast<uint16_t>(g[0] << 8 | g[1]);
    };
    auto pushValue = [&](uint16_t value) Z_INLINE {
        if (sp < spEnd) [[likely]] {
            *sp++ = value;
            return;
        }
        handBack();
        push(value);  // grows the stack, or halts at its bound
        load();
        if (stopped()) stopHere();
    };
    auto writeVar = [&](int v, uint16_t value) Z_INLINE {
        if (v == 0) {
            pushValue(value);
        } else if (v < 16) {
            if (v <= localCount) locals[v - 1] = value;
        } else {
            uint8_t* g = globalBytes + (2 * v - 32);
            g[0] = static_cast<uint8_t>(value >> 8);
            g[1] = static_cast<uint8_t>(value);
        }
    };
    auto readInPlace = [&](int v) Z_INLINE -> uint16_t {
        if (v == 0) return sp > spBase ? sp[-1] : 0;
        return readVar(v);
    };
    auto writeInPlace = [&](int v, uint16_t value) Z_INLINE {
        if (v == 0 && sp > spBase)
            sp[-1] = value;
        else
            writeVar(v, value);
    };
    auto storeResult = [&](uint16_t value) Z_INLINE { writeVar(mem[ip++], value); };
    auto branch = [&](bool condition) Z_INLINE {
        const uint8_t b1 = mem[ip++];
        int64_t offset;
        if (b1 & 0x40) {
            offset = b1 & 0x3F;
        } else {
            offset = ((b1 & 0x3F) << 8) | mem[ip++];
            if (b1 & 0x20) offset -= 0x4000;
        }
        if (condition != ((b1 & 0x80) != 0)) return;
        if (offset == 0 || offset == 1) [[unlikely]] {
            handBack();
            returnFromRoutine(static_cast<uint16_t>(offset));
            settle();
            return;
        }
        ip += offset - 2;
    };

    // Calls and returns: the common cases in place, the rest (a call to address 0, the
    // depth bound, versions with initial values, returning from the main routine or an
    // interrupt routine) through call() and returnFromRoutine().
    auto frameChanged = [&]() Z_INLINE {
        ZFrame& frame = frames.back();
        locals = &frame.locals[0];
        localCount = static_cast<int>(frame.locals.size());
        spBase = stack.data() + frame.stackBase;
    };
    auto enter = [&](uint16_t packed, const uint16_t* arguments, int argumentCount, int store) Z_INLINE {
        const int64_t address = routineAddress(packed);
        if (address == 0 || version <= 4 || static_cast<uint64_t>(address) >= memSize ||
            static_cast<int64_t>(frames.size()) >= maxFrames) [[unlikely]] {
            handBack();
            call(address, arguments, argumentCount, store);
            settle();
            return;
        }
        const int n = mem[address] > 15 ? 15 : mem[address];
        ZFrame& frame = frames.emplace_back();
        frame.locals.assign(static_cast<size_t>(n), 0);
        for (int k = 0; k < n && k < argumentCount; ++k) frame.locals[static_cast<size_t>(k)] = arguments[k];
        frame.returnPC = ip;
        frame.storeVariable = store;
        frame.argumentCount = argumentCount;
        frame.stackBase = sp - stack.data();
        ip = address + 1;
        frameChanged();
    };
    auto leave = [&](uint16_t value) Z_INLINE {
        const ZFrame& frame = frames.back();
        uint16_t* const frameBase = stack.data() + frame.stackBase;
        if (frames.size() < 2 || frame.storeVariable == -2 || frameBase > sp) [[unlikely]] {
            handBack();
            returnFromRoutine(value);
            settle();
            return;
        }
        const int store = frame.storeVariable;
        ip = frame.returnPC;
        sp = frameBase;
        frames.pop_back();
        frameChanged();
        if (store >= 0) writeVar(store, value);
    };


    const uint64_t lastWindowStart = memSize - windowBytes;  // memory is over 64K
    load();
    if (left > 0) do {
        // left counts the steps still to take, this one included.
        const int64_t at = ip;
        if (static_cast<uint64_t>(at) > lastWindowStart) [[unlikely]] {
            handBack();
            step();
            settle();
            continue;
        }
        // Each opcode byte gets its own copy of the decoder and the executor, so the
        // form, the operand types of the short and long forms and the operation are
        // known when it is compiled and cost nothing at run time.
        auto instruction = [&](auto opcode) Z_INLINE {
            constexpr uint8_t op = decltype(opcode)::value;
            // The operation's key is known from the opcode, so the switch below compiles to
            // its one case for each opcode.
            constexpr int key = op < 0x80   ? op & 0x1F
                                : op < 0xC0 ? (((op >> 4) & 3) == 3 ? zeroOp : oneOp) + (op & 0x0F)
                                            : (op & 0x20 ? varOp : 0) + (op & 0x1F);
            // An operation the loop does not execute itself goes through step(), which
            // decodes it as well: one copy of that path, not a decoder for each opcode.
            if constexpr (!executedInPlace(key)) {
                handBack();
                step();
                settle();
                return;
            }
            const uint8_t* p = mem + at + 1;
            uint16_t ops[8];
            int count;
            uint16_t a, b;
            if constexpr (op < 0x80) {
                a = ops[0] = (op & 0x40) ? readVar(p[0]) : p[0];
                b = ops[1] = (op & 0x20) ? readVar(p[1]) : p[1];
                p += 2;
                count = 2;
            } else if constexpr (op < 0xC0) {
                if (op == 0xBE && version >= 5) [[unlikely]] {
                    handBack();
                    step();
                    settle();
                    return;
                }
                b = 0;
                constexpr int type = (op >> 4) & 3;
                if constexpr (type == 3) {
                    count = 0;
                    a = 0;
                } else {
                    if constexpr (type == 0) {
                        a = static_cast<uint16_t>(p[0] << 8 | p[1]);
                        p += 2;
                    } else {
                        a = type == 1 ? p[0] : readVar(p[0]);
                        ++p;
                    }
                    ops[0] = a;
                    count = 1;
                }
            } else {
                // Two type bytes for the two calls with up to 8 arguments; the slots are
                // unrolled, the first "omitted" ends the list.
                constexpr int slots = op == 0xEC || op == 0xFA ? 8 : 4;
                uint32_t types = static_cast<uint32_t>(*p++) << 24;
                if constexpr (slots == 8) types |= static_cast<uint32_t>(*p++) << 16;
                int slot = 0;
#pragma GCC unroll 8
                for (; slot < slots; ++slot) {
                    const uint32_t type = (types >> (30 - 2 * slot)) & 3;
                    if (type == 3) break;
                    if (type == 0) {
                        ops[slot] = static_cast<uint16_t>(p[0] << 8 | p[1]);
                        p += 2;
                    } else if (type == 1) {
                        ops[slot] = *p++;
                    } else {
                        ops[slot] = readVar(*p++);
                    }
                }
                count = slot;
                a = count > 0 ? ops[0] : 0;
                b = count > 1 ? ops[1] : 0;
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
            case 22: storeResult(static_cast<uint16_t>(uint32_t(a) * b)); break;  // wraps as 16-bit mul does
            case 23:
            case 24:
                if (b == 0) [[unlikely]] {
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
        };
        switch (mem[at]) {
#define Z_CASE(n) \
    case n: instruction(std::integral_constant<uint8_t, n>{}); break;
#define Z_CASES4(n) Z_CASE(n) Z_CASE(n + 1) Z_CASE(n + 2) Z_CASE(n + 3)
#define Z_CASES16(n) Z_CASES4(n) Z_CASES4(n + 4) Z_CASES4(n + 8) Z_CASES4(n + 12)
#define Z_CASES64(n) Z_CASES16(n) Z_CASES16(n + 16) Z_CASES16(n + 32) Z_CASES16(n + 48)
            Z_CASES64(0x00) Z_CASES64(0x40) Z_CASES64(0x80) Z_CASES64(0xC0)
#undef Z_CASES64
#undef Z_CASES16
#undef Z_CASES4
#undef Z_CASE
        }
    } while (--left > 0);
    handBack();
    return taken;
}

}  // namespace vantile::zmachine
