/* The tune, kept in ROM bank 2: per step a note for each square channel (0 = rest),
 * a wave-channel note and a noise hit. Notes are Game Boy frequency values. */
#include "demo.h"

const unsigned int tune_lead[TUNE_STEPS] = {
    1546, 0, 1602, 0, 1650, 1650, 1602, 0, 1546, 0, 1650, 0, 1714, 1714, 0, 0,
    1602, 0, 1650, 0, 1714, 1714, 1650, 0, 1602, 0, 1546, 0, 1602, 1602, 0, 0};
const unsigned int tune_harmony[TUNE_STEPS] = {
    1046, 1046, 1046, 1046, 1155, 1155, 1155, 1155, 1253, 1253, 1253, 1253, 1155, 1155, 1155, 1155,
    1046, 1046, 1046, 1046, 1155, 1155, 1155, 1155, 1253, 1253, 1253, 1253, 1297, 1297, 1297, 1297};
const unsigned int tune_bass[TUNE_STEPS] = {
    1046, 0, 1046, 0, 1155, 0, 1155, 0, 1253, 0, 1253, 0, 1155, 0, 1155, 0,
    1046, 0, 1046, 0, 1155, 0, 1155, 0, 1253, 0, 1253, 0, 1297, 0, 1297, 0};
const unsigned char tune_drum[TUNE_STEPS] = {
    1, 0, 2, 0, 1, 0, 2, 2, 1, 0, 2, 0, 1, 1, 2, 0, 1, 0, 2, 0, 1, 0, 2, 2, 1, 0, 2, 0, 1, 2, 2, 2};
