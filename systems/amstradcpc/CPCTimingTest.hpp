#pragma once
// A developer check of the CPC's instruction timing as the machine produces it: 101
// single instructions, each timed in microseconds on the Gate Array-stretched bus and
// compared with the table of what the hardware takes.

#include <string>

namespace vantile::cpc {

class CPCMachine;

namespace CPCTimingTest {
// Runs every case on the machine (changing its RAM, paging and registers; power it on
// again afterwards) and returns the failures, then "N of 101 instructions ...".
std::string run(CPCMachine& machine);
}  // namespace CPCTimingTest

}  // namespace vantile::cpc
