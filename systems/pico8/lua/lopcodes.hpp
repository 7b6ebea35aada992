// The instruction set: Lua 5.2's register machine with the PICO-8 operators.
#pragma once

#include "systems/pico8/lua/lobject.hpp"

namespace vantile::p8::lua {

// Defines how an instruction is packed into 32 bits and gives the helpers that build, read and
// patch it. The opcode sits in the lowest bits, then A, then either C and B, one joined Bx field,
// or, with A included, one Ax field. The parser emits instructions and later rewrites single
// fields, such as jump distances or result counts, through the setters. luaP_opmodes describes for
// each opcode which of these layouts and operand kinds it uses.
enum OpMode { iABC, iABx, iAsBx, iAx };

// The widths add up to 6 + 8 + 9 + 9 = 32. C lies below B, so Bx starts at the position of C.
constexpr int SIZE_C = 9, SIZE_B = 9, SIZE_Bx = SIZE_C + SIZE_B, SIZE_A = 8, SIZE_Ax = SIZE_C + SIZE_B + SIZE_A,
              SIZE_OP = 6;
constexpr int POS_OP = 0, POS_A = POS_OP + SIZE_OP, POS_C = POS_A + SIZE_A, POS_B = POS_C + SIZE_C, POS_Bx = POS_C,
              POS_Ax = POS_A;
constexpr int MAXARG_Bx = (1 << SIZE_Bx) - 1;
// A signed sBx is stored with this value added: -1 becomes 131070 and 0 becomes 131071.
constexpr int MAXARG_sBx = MAXARG_Bx >> 1;
constexpr int MAXARG_Ax = (1 << SIZE_Ax) - 1;
constexpr int MAXARG_A = (1 << SIZE_A) - 1;
constexpr int MAXARG_B = (1 << SIZE_B) - 1;
constexpr int MAXARG_C = (1 << SIZE_C) - 1;

// Gives n one bits starting at bit p: MASK1(8, 6) is 0xFF << 6, the A field. n must stay below 32,
// the width of the shifted value.
constexpr uint32_t MASK1(int n, int p) { return (~((~uint32_t(0)) << n)) << p; }

// The order is shared with luaP_opnames and luaP_opmodes, which are indexed by opcode, so the
// three change together. OP_EXTRAARG has to stay last because NUM_OPCODES is derived from it.
enum OpCode {
    OP_MOVE, OP_LOADK, OP_LOADKX, OP_LOADBOOL, OP_LOADNIL, OP_GETUPVAL, OP_GETTABUP, OP_GETTABLE,
    OP_GETGLOBALUP, OP_GETGLOBAL, OP_SETTABUP, OP_SETUPVAL, OP_SETTABLE, OP_NEWTABLE, OP_SELF,
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_POW, OP_IDIV, OP_BAND, OP_BOR, OP_BXOR, OP_SHL, OP_SHR,
    OP_LSHR, OP_ROTL, OP_ROTR, OP_UNM, OP_BNOT, OP_NOT, OP_PEEK, OP_PEEK2, OP_PEEK4, OP_LEN, OP_CONCAT,
    OP_JMP, OP_EQ, OP_LT, OP_LE, OP_TEST, OP_TESTSET, OP_CALL, OP_TAILCALL, OP_RETURN, OP_FORLOOP,
    OP_FORPREP, OP_TFORCALL, OP_TFORLOOP, OP_SETLIST, OP_CLOSURE, OP_VARARG, OP_EXTRAARG
};
constexpr int NUM_OPCODES = OP_EXTRAARG + 1;

inline OpCode GET_OPCODE(Instruction i) { return static_cast<OpCode>((i >> POS_OP) & MASK1(SIZE_OP, 0)); }
inline void SET_OPCODE(Instruction& i, int o) { i = (i & ~MASK1(SIZE_OP, POS_OP)) | ((Instruction(o) << POS_OP) & MASK1(SIZE_OP, POS_OP)); }
inline int getarg(Instruction i, int pos, int size) { return int((i >> pos) & MASK1(size, 0)); }
// Clears the field and masks the new value, so a value that is too large loses its high bits but
// leaves the neighbouring fields alone.
inline void setarg(Instruction& i, int v, int pos, int size) { i = (i & ~MASK1(size, pos)) | ((Instruction(v) << pos) & MASK1(size, pos)); }
inline int GETARG_A(Instruction i) { return getarg(i, POS_A, SIZE_A); }
inline int GETARG_B(Instruction i) { return getarg(i, POS_B, SIZE_B); }
inline int GETARG_C(Instruction i) { return getarg(i, POS_C, SIZE_C); }
inline int GETARG_Bx(Instruction i) { return getarg(i, POS_Bx, SIZE_Bx); }
inline int GETARG_Ax(Instruction i) { return getarg(i, POS_Ax, SIZE_Ax); }
inline int GETARG_sBx(Instruction i) { return GETARG_Bx(i) - MAXARG_sBx; }
inline void SETARG_A(Instruction& i, int v) { setarg(i, v, POS_A, SIZE_A); }
inline void SETARG_B(Instruction& i, int v) { setarg(i, v, POS_B, SIZE_B); }
inline void SETARG_C(Instruction& i, int v) { setarg(i, v, POS_C, SIZE_C); }
inline void SETARG_Bx(Instruction& i, int v) { setarg(i, v, POS_Bx, SIZE_Bx); }
inline void SETARG_sBx(Instruction& i, int v) { SETARG_Bx(i, v + MAXARG_sBx); }
// Unlike setarg, the CREATE functions do not mask: an operand beyond its field would spill into
// the next one, so callers check ranges first.
inline Instruction CREATE_ABC(int o, int a, int b, int c) {
    return (Instruction(o) << POS_OP) | (Instruction(a) << POS_A) | (Instruction(b) << POS_B) | (Instruction(c) << POS_C);
}
inline Instruction CREATE_ABx(int o, int a, int bc) {
    return (Instruction(o) << POS_OP) | (Instruction(a) << POS_A) | (Instruction(bc) << POS_Bx);
}
inline Instruction CREATE_Ax(int o, int a) { return (Instruction(o) << POS_OP) | (Instruction(a) << POS_Ax); }

// A B or C operand is either a register or, with bit 256 set, a constant. RKASK(3) gives 259 and
// INDEXK(259) gives 3 again. Only constants 0 to 255 can be named this way.
constexpr int BITRK = 1 << (SIZE_B - 1);
inline bool ISK(int x) { return (x & BITRK) != 0; }
inline int INDEXK(int r) { return r & ~BITRK; }
constexpr int MAXINDEXRK = BITRK - 1;
inline int RKASK(int x) { return x | BITRK; }
constexpr int NO_REG = MAXARG_A;

enum OpArgMask { OpArgN, OpArgU, OpArgR, OpArgK };
extern const uint8_t luaP_opmodes[NUM_OPCODES];
extern const char* const luaP_opnames[NUM_OPCODES + 1];
// The mode byte holds the format in bits 0-1, the C kind in bits 2-3, the B kind in bits 4-5,
// "writes A" in bit 6 and "is a test" in bit 7.
inline OpMode getOpMode(int m) { return static_cast<OpMode>(luaP_opmodes[m] & 3); }
inline OpArgMask getBMode(int m) { return static_cast<OpArgMask>((luaP_opmodes[m] >> 4) & 3); }
inline OpArgMask getCMode(int m) { return static_cast<OpArgMask>((luaP_opmodes[m] >> 2) & 3); }
inline bool testAMode(int m) { return (luaP_opmodes[m] & (1 << 6)) != 0; }
inline bool testTMode(int m) { return (luaP_opmodes[m] & (1 << 7)) != 0; }

// Bounds how many constructor items wait in registers before the parser stores them into the
// table.
constexpr int LFIELDS_PER_FLUSH = 50;

}  // namespace vantile::p8::lua
