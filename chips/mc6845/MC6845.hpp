#pragma once
// Motorola 6845 CRT controller at character resolution: 18 registers, the
// horizontal, raster and row counters with the vertical adjust, HSYNC and VSYNC
// of programmed widths, the two display enables and the 14-bit memory address.
// The host clocks it once per character and reads the counters and signals.
//
// Models differ in small ways (which registers read back, whether a sync width of 0
// means none or 16); `Model::amstradCPC` is the type 0 part fitted to the CPC. The
// Plus ASIC's split screen and vertical soft scroll are inputs of the CPC model.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::chips {

class MC6845 {
public:
    enum class Model : uint8_t { amstradCPC };

    explicit MC6845(Model model = Model::amstradCPC) : model(model) {}

    void reset();
    void select(uint8_t value) { selected = value & 31; }
    // A write to the selected register; R16 and up cannot be written.
    void write(uint8_t value);
    // The selected register where it reads back (R12-R17), else 0.
    uint8_t read() const;
    // One character; inline, as the host calls it every microsecond.
    void clock();

    void save(StateWriter& w) const;
    // Out-of-range counters or a register block of another size fail the reader.
    void load(StateReader& r);

    int hsyncWidth() const { return registers[3] & 15; }
    int vsyncWidth() const { return registers[3] >> 4; }
    int startAddress() const { return (registers[12] & 0x3F) << 8 | registers[13]; }

    Model model;
    std::array<uint8_t, 18> registers{};
    int selected = 0;
    int hcc = 0, vlc = 0, vcc = 0;
    bool adjusting = false;
    int adjustLines = 0;
    bool lastRow = false;
    int ma = 0, rowStart = 0, nextRowStart = 0;
    bool hDisplay = false, vDisplay = false, hsync = false, vsync = false;
    int hsyncCount = 0, vsyncCount = 0;

    // Plus ASIC inputs (not saved: the ASIC restores them).
    bool plus = false;
    int softScrollRows = 0;
    int splitLine = 0;
    int splitAddress = 0;

private:
    void endOfLine();
};

inline void MC6845::clock() {
    if (hcc == registers[0]) {
        hcc = 0;
        endOfLine();
    } else {
        hcc = (hcc + 1) & 255;
        ma = (ma + 1) & 0x3FFF;
    }
    bool startSync = true;
    if (hsync) {
        hsyncCount = (hsyncCount + 1) & 15;
        if (hsyncCount == hsyncWidth()) hsync = false;
        else startSync = false;
    }
    // A width of 0 gives no HSYNC on the CPC's part; the Plus counts it as 16.
    if (startSync && hcc == registers[2] && (hsyncWidth() != 0 || plus)) {
        hsync = true;
        hsyncCount = 0;
    }
    if (hcc == 0) hDisplay = true;
    if (hcc == registers[1]) {
        hDisplay = false;
        if (plus) {
            if (splitLine != 0 && (vcc % 32) * 8 + (vlc % 8) == splitLine) rowStart = splitAddress;
            else if ((softScrollRows + vlc) % 32 == registers[9]) rowStart = ma;
        } else if (vlc == registers[9]) {
            nextRowStart = ma;
        }
    }
}

}  // namespace vantile::chips
