/* Shared names of the Vantile Game Boy demo. */
#ifndef VANTILE_DEMO_H
#define VANTILE_DEMO_H

#define REG(a) (*(volatile unsigned char *)(a))
#define TUNE_STEPS 32

extern const unsigned int tune_lead[TUNE_STEPS];
extern const unsigned int tune_harmony[TUNE_STEPS];
extern const unsigned int tune_bass[TUNE_STEPS];
extern const unsigned char tune_drum[TUNE_STEPS];

#endif
