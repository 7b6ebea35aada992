#pragma once
// What the Spectrum tests share: machines on the stand-in ROMs, small programs put
// into RAM, tapes made by the tests, picture and sound measures.

#include "emukit/Checksums.hpp"
#include "emukit/CoreTypes.hpp"
#include "systems/zxspectrum/SpectrumCore.hpp"
#include "systems/zxspectrum/SpectrumMachine.hpp"
#include "systems/zxspectrum/programs/Programs.hpp"
#include "systems/zxspectrum/programs/TapeFiles.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vantile::zx::test {

using Bytes = std::vector<uint8_t>;

inline std::unique_ptr<SpectrumMachine> machine48() {
    return std::make_unique<SpectrumMachine>(SpectrumModel::k48, programs::zx48(), std::nullopt);
}
inline std::unique_ptr<SpectrumMachine> machine128() {
    return std::make_unique<SpectrumMachine>(SpectrumModel::k128, programs::zx48(), programs::zx128());
}

// A core on the stand-in ROMs (both, unless `with128` is false). Fast-forwarding is
// held to 10 extra frames per host frame, so that runs do not depend on host time.
inline std::unique_ptr<SpectrumCore> core(const Bytes& file, const std::string& name, bool with128 = true) {
    auto c = std::make_unique<SpectrumCore>(file, name, programs::zx48(),
                                            with128 ? std::optional<Bytes>(programs::zx128()) : std::nullopt);
    c->setFastForwardLimit(10);
    return c;
}

// Writes bytes into the machine's memory map (RAM only) without timing.
inline void poke(SpectrumMachine& m, uint16_t address, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) m.poke(static_cast<uint16_t>(address + i), bytes[i]);
}

inline uint64_t pictureHash(const EmulatorCore& core) {
    return Checksums::fnv1a(core.framebuffer(), int64_t(core.videoWidth()) * core.videoHeight());
}

// All the sound a core has, as mono samples (left channel).
inline std::vector<float> drainAudio(EmulatorCore& core) {
    std::vector<float> out;
    std::vector<int16_t> buffer(2 * 4096);
    for (int n; (n = core.readAudio(buffer.data(), 4096)) > 0;)
        for (int i = 0; i < n; ++i) out.push_back(buffer[static_cast<size_t>(2 * i)] / 32768.0f);
    return out;
}

// Power of a frequency in the samples (Goertzel), normalised to the amplitude of a
// sine of that frequency.
inline double goertzel(const std::vector<float>& s, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double q1 = 0, q2 = 0;
    for (float x : s) {
        double q0 = coefficient * q1 - q2 + x;
        q2 = q1;
        q1 = q0;
    }
    double power = q1 * q1 + q2 * q2 - coefficient * q1 * q2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(s.size());
}

inline double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float x : s) sum += double(x) * x;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// The 16-bit memory of a machine as the processor sees it.
inline Bytes memoryMap(const SpectrumMachine& m, uint16_t from, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.push_back(m.peek(static_cast<uint16_t>(from + i)));
    return out;
}

// Bytes with a pattern that is easy to recognise.
inline Bytes pattern(size_t count, uint8_t seed) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 3));
    return out;
}

}  // namespace vantile::zx::test
