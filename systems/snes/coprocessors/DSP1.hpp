/*
 * Declares a byte port that gathers a command, computes it and queues the answer, together with
 * the state that outlives a command: a stored view and three matrices that later commands read.
 * The arithmetic helpers are static and need no instance.
 */
#pragma once
// The DSP-1 at the level of its commands: 3-D rotation, projection and Mode 7 raster
// math with the chip's fixed-point rules, tables computed from their formulas.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "systems/snes/coprocessors/SNESDSPChip.hpp"

namespace vantile::snes {

class DSP1 final : public SNESDSPChip {
public:
    explicit DSP1(int64_t version) : version(version) {}

    // 0x100 for the first games' chip, 0x101 otherwise (SNES_DSP1_VERSION overrides).
    static int64_t versionFor(const std::string& title);

    void power() override;
    uint8_t readData() override;
    // The status is constant because writeData finishes a command before it returns.
    uint8_t readStatus() override { return 0x80; }
    void writeData(uint8_t value) override;
    void saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;

    int64_t version;
    // -1 while no command has been written since power; afterwards the code from servedCommand,
    // not the byte as written.
    int64_t command = -1;
    std::vector<uint8_t> parameters;
    // Total parameter bytes of the current command, not the number left; 0 means that the next
    // byte is a command.
    int64_t parametersWanted = 0;
    std::vector<uint8_t> output;
    int64_t outputIndex = 0;
    // The line after the one held in output, since raster results are computed ahead of the reads.
    int64_t rasterLine = 0;
    int64_t sinAas = 0, cosAas = 0, sinAzs = 0, cosAzs = 0;
    int64_t nx = 0, ny = 0, nz = 0;
    int64_t centreX = 0, centreY = 0;
    int64_t gx = 0, gy = 0, gz = 0;
    // les equals lesCoefficient * 2^lesExponent, with the exponent between -15 and 0. The height
    // is kept in the same form.
    int64_t les = 0, lesCoefficient = 0, lesExponent = 0;
    int64_t heightCoefficient = 0, heightExponent = 0;
    int64_t secant1 = 0, secant1Exponent = 0, secant2 = 0, secant2Exponent = 0;
    int64_t vOffset = 0;
    // Row-major 3x3 matrices, stored at half the requested scale.
    std::array<std::array<int64_t, 9>, 3> matrices{};

    // The chip's arithmetic, exposed for tests.
    static int64_t sine(int64_t a);
    static int64_t cosine(int64_t a);
    static void inverse(int64_t c, int64_t e, int64_t& coefficient, int64_t& exponent);
    static void normalizeDouble(int64_t p, int64_t& coefficient, int64_t& exponent);
    static int64_t servedCommand(uint8_t byte);
    static int64_t inputWords(int64_t command);
    static bool isServed(int64_t command);

private:
    void execute();
    void answer(const std::vector<int64_t>& words);
    int64_t word(size_t i) const;
    int64_t distance(int64_t x, int64_t y, int64_t z) const;
    std::vector<int64_t> parameter(int64_t fx, int64_t fy, int64_t fz, int64_t lfe, int64_t les, int64_t aas,
                                   int64_t azs);
    std::vector<int64_t> project(int64_t x, int64_t y, int64_t z) const;
    std::vector<int64_t> target(int64_t h, int64_t v) const;
    std::vector<int64_t> raster(int64_t y) const;
};

}  // namespace vantile::snes
