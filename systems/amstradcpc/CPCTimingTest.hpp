#pragma once
// A developer check of the CPC's instruction timing as the machine produces it: 101
// single instructions, each timed in microseconds on the Gate Array-stretched bus and
// compared with the table of what the hardware takes.

#include <cstdint>
#include <string>

namespace vantile::cpc {

class CPCMachine;

namespace CPCTimingTest {
// Runs every case on the machine (changing its RAM, paging and registers; power it on
// again afterwards) and returns the failures, then "N of 101 instructions ...".
std::string run(CPCMachine& machine);
// A measured time of `tStates` T-states in microseconds as a failure line shows it: the
// shortest decimal with a fraction, "3.0", "2.5", "0.75".
std::string microseconds(int64_t tStates);
}  // namespace CPCTimingTest

}  // namespace vantile::cpc
