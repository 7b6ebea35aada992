#pragma once
// The floating-point unit's arithmetic in host doubles, kept out of the interpreter's
// template so it is compiled once, without contraction into fused multiply-adds.

#include <cstdint>

namespace vantile::jaguar::m68kfloat {

// `fpcr` bits 5-4: 0 nearest (ties to even), 1 toward zero, 2 toward -inf, 3 toward +inf.
double roundToInteger(double v, int mode);
// Rounded by the mode, a NaN as 0, clamped to the signed range of `bytes` (1, 2 or 4).
int32_t toInteger(double v, int mode, int bytes);
double fromSingleBits(uint32_t bits);
uint32_t toSingleBits(double v);
double roundToSingle(double v);
double fromExtended(uint32_t high, uint32_t middle, uint32_t low);
void toExtended(double v, uint32_t out[3]);
// FMOVECR's constant by number; 0.0 for the numbers without one.
double constant(int number);
// The condition byte (N Z I NAN in bits 3-0) for a value.
uint8_t conditions(double v);
// One dyadic or monadic operation by opmode (FSINCOS, FCMP and FTST excepted);
// false when the opmode is not one this unit carries out.
bool operate(int opmode, double s, double d, int roundingMode, double& result);
double compare(double d, double s);  // FCMP's difference
double getExponent(double v);
double sine(double v);
double cosine(double v);
double getMantissa(double v);

}  // namespace vantile::jaguar::m68kfloat
