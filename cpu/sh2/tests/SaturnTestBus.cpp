// The processor over the test bus, instantiated once for all the tests, in both record layouts.
#include "cpu/sh2/tests/SaturnTestBus.hpp"

#include "cpu/sh2/SH2OnChip.hpp"

template class vantile::sh2::BasicSH2<vantile::sh2::test::SaturnTestBus>;
template class vantile::sh2::BasicSH2<vantile::sh2::test::MarsLayoutTestBus>;
