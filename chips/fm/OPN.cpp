/*
 * Handles the YM2612's four ports and produces the YM3438's samples. Bit 8 of the address latch
 * records which port pair set it, and a data port ignores an address latched through the other
 * pair. DAC writes stay in the chip object and the rest go to the engine, while generate clocks
 * the engine once per sample and mixes both.
 */
#include "chips/fm/OPN.hpp"

namespace vantile::opfm {

template class OPNRegistersBase<true>;
template class FMEngineBase<OPNARegisters>;

uint8_t YM2612::read(uint32_t offset) {
    if ((offset & 3) != 0) return 0;
    uint8_t result = fm_.status() & 0x7F;
    if (fm_.intf().isBusy()) result |= 0x80;
    return result;
}

void YM2612::write(uint32_t offset, uint8_t data) {
    switch (offset & 3) {
    case 0:
        address_ = data;
        break;
    case 1:
        if (bitfield(address_, 8)) break;
        if (address_ == 0x2A) {
            // Flipping the top bit turns offset binary into two's complement, held in bits 1 to 8:
            // 0x80 becomes 0 and 0xFF becomes 0xFE. Bit 0 belongs to register 0x2C and is kept.
            dacData_ = static_cast<uint16_t>((dacData_ & ~0x1FEu) | (static_cast<uint32_t>(data ^ 0x80) << 1));
        } else if (address_ == 0x2B) {
            dacEnable_ = static_cast<uint8_t>(bitfield(data, 7));
        } else if (address_ == 0x2C) {
            dacData_ = static_cast<uint16_t>((dacData_ & ~1u) | bitfield(data, 3));
        } else {
            fm_.write(address_, data);
        }
        fm_.intf().setBusyEnd(32 * fm_.clockPrescale());
        break;
    case 2:
        address_ = static_cast<uint16_t>(0x100 | data);
        break;
    case 3:
        if (!bitfield(address_, 8)) break;
        fm_.write(address_, data);
        fm_.intf().setBusyEnd(32 * fm_.clockPrescale());
        break;
    }
}

void YM3438::generate(OutputData* output, uint32_t numsamples) {
    for (uint32_t s = 0; s < numsamples; ++s, ++output) {
        fm_.clock(FMEngine::ALL_CHANNELS);
        OutputData& out = *output;
        uint32_t mask = FMEngine::ALL_CHANNELS;
        if (dacEnable_) {
            // the DAC takes channel 6's place
            int32_t dac = static_cast<int32_t>(static_cast<uint32_t>(dacData_) << 23) >> 23;
            out[0] = fm_.regs().chOutput0(0x102) ? dac : 0;
            out[1] = fm_.regs().chOutput1(0x102) ? dac : 0;
            // Drops channel 6 from the FM sum, since the DAC value already stands in its place.
            mask = 0x1F;
        } else {
            out[0] = out[1] = 0;
        }
        fm_.output(out, 5, 256, mask);
        // Multiplying before dividing keeps small values: 1 becomes 21 instead of 0. Six channels
        // at -256 sum to -1536, which scales to -32768.
        out[0] = out[0] * 128 / 6;
        out[1] = out[1] * 128 / 6;
    }
}

}  // namespace vantile::opfm
