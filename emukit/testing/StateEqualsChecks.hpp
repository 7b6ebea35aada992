#pragma once
// The checks of a core's stateEquals, the comparison a refused load is checked with in
// place of a second save: it holds for the save the core is at, and fails for that save
// with any one byte changed (at each offset given), a byte short or a byte over. Returns
// what failed, empty when every check held.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vantile::testing {

template <class Core>
std::string stateEqualsFaults(Core& core, const std::vector<uint8_t>& good, std::initializer_list<size_t> changed,
                              uint8_t flip = 0x80) {
    std::string faults;
    if (!core.stateEquals(good)) faults += "the save itself does not match; ";
    for (size_t at : changed) {
        if (at >= good.size()) {
            faults += "offset " + std::to_string(at) + " lies past the save; ";
            continue;
        }
        auto other = good;
        other[at] ^= flip;
        if (core.stateEquals(other)) faults += "a byte changed at " + std::to_string(at) + " matches; ";
    }
    auto shorter = good, longer = good;
    shorter.pop_back();
    longer.push_back(0);
    if (core.stateEquals(shorter)) faults += "a byte short matches; ";
    if (core.stateEquals(longer)) faults += "a byte over matches; ";
    return faults;
}

}  // namespace vantile::testing
