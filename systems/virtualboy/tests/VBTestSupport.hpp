#pragma once
// Helpers shared by the core and demo tests: a picture hash, a display-mode scope and
// the Goertzel power of the left channel.

#include "emukit/EmulatorCore.hpp"
#include "emukit/SystemSettings.hpp"
#include "emukit/testing/Spectrum.hpp"

#include <cstdint>
#include <vector>

namespace vantile::vb::testing {

inline uint64_t hashPicture(const EmulatorCore& core) {
    uint64_t h = 1469598103934665603ull;
    const uint32_t* p = core.framebuffer();
    for (int i = 0; i < core.videoWidth() * core.videoHeight(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Sets the display mode for one test and puts the single view back after it.
struct DisplayMode {
    explicit DisplayMode(VirtualBoyDisplay d) { VirtualBoySettings::display = d; }
    ~DisplayMode() { VirtualBoySettings::display = VirtualBoyDisplay::singleView; }
};

inline double goertzel(const std::vector<int16_t>& stereo, double hz) { return vantile::test::goertzelPower(stereo, hz); }

}  // namespace vantile::vb::testing
