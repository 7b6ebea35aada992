#pragma once
// Motorola 6845 CRT controller at character resolution: 18 registers, the
// horizontal, raster and row counters with the vertical adjust, HSYNC and VSYNC
// of programmed widths, the two display enables and the 14-bit memory address.
// The host clocks it once per character and reads the counters and signals.
//
// Models differ in small ways (which registers read back, whether a sync width of 0
// means none or 16); `Model::amstradCPC` is the type 0 part fitted to the CPC. The
// Plus ASIC's split screen and vertical soft scroll are inputs of the CPC model.
// `Model::hd6845` is the Hitachi part of the BBC Micro: interlace sync and video,
// display-enable and cursor skew, the cursor with its blink, a vertical sync width of
// 0 meaning 16 lines; it runs its own clock path so the CPC's stays as it was.
// `Model::mos6545` is the PET's part, seen only through line ends and vertical sync:
// the host counts characters with `clock6545()`; a geometry too small to be a picture
// (R0 < 16 or under 100 lines) runs as 64-character lines and 312-line frames.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::chips {

class MC6845 {
public:
    enum class Model : uint8_t { amstradCPC, hd6845, mos6545 };

    explicit MC6845(Model model = Model::amstradCPC) : model(model) {}

    void reset();
    void select(uint8_t value) { selected = value & 31; }
    // A write to the selected register; R16 and up cannot be written.
    void write(uint8_t value);
    // The selected register where it reads back (R12-R17), else 0.
    uint8_t read() const;
    // One character; inline, as the host calls it every microsecond.
    void clock();
    // The 6545's character: true when it ended a line (vsync may have changed then).
    bool clock6545() {
        if (++hcc < lineLength) return false;
        hcc = 0;
        endOfLine6545();
        return true;
    }
    // R0 >= 16 and at least 100 lines a frame.
    bool geometryValid() const {
        return registers[0] >= 16 && (registers[4] + 1) * ((registers[9] & 31) + 1) + registers[5] >= 100;
    }

    void save(StateWriter& w) const;
    // Out-of-range counters or a register block of another size fail the reader.
    void load(StateReader& r);

    // Display enable and cursor after their skew (R8 bits 4-5 and 6-7; 3 = off).
    bool displayEnable() const { return (deHistory & deMask) != 0; }
    bool cursor() const { return (cursorHistory & cursorMask) != 0; }
    bool interlaceVideo() const { return (registers[8] & 3) == 3; }
    int cursorAddress() const { return (registers[14] & 0x3F) << 8 | registers[15]; }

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

    // HD6845 only (saved by that model alone, so CPC states keep their layout).
    int field = 0;
    int vsyncAt = -1;  // character of a vertical sync delayed by half a line
    int deHistory = 0, cursorHistory = 0;  // bit 0 newest
    int blinkCount = 0;
    bool cursorOn = false;
    // The history bit each output shows, from R8's skews (0 for skew 3: off).
    int deMask = 1, cursorMask = 1;
    void updateSkews() {
        int de = (registers[8] >> 4) & 3, cur = registers[8] >> 6;
        deMask = de == 3 ? 0 : 1 << de;
        cursorMask = cur == 3 ? 0 : 1 << cur;
    }

    // MOS6545 only: lines since the frame began, characters per line (R0 + 1 or 64).
    int lineCount = 0;
    int lineLength = 64;
    void updateLineLength() { lineLength = geometryValid() ? registers[0] + 1 : 64; }

    // Plus ASIC inputs (not saved: the ASIC restores them).
    bool plus = false;
    int softScrollRows = 0;
    int splitLine = 0;
    int splitAddress = 0;

private:
    void endOfLine();
    void clockHD();
    void endOfLineHD();
    void newFieldHD();
    void endOfLine6545();
    void newFrame6545();
    void startVSync6545();
    void load6545(StateReader& r);
};

inline void MC6845::clock() {
    if (model == Model::hd6845) {
        clockHD();
        return;
    }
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

// The HD6845's character clock: the CPC's counters plus interlace sync and video,
// the half-line delay of an odd field's vertical sync and the skew histories.
[[gnu::always_inline]] inline void MC6845::clockHD() {
    if (hcc != registers[0]) {
        hcc = (hcc + 1) & 255;
        ma = (ma + 1) & 0x3FFF;
    } else {
        hcc = 0;
        endOfLineHD();
    }
    if (hsync) {
        hsyncCount = (hsyncCount + 1) & 15;
        if (hsyncCount == hsyncWidth()) hsync = false;
    }
    if (!hsync && hcc == registers[2] && hsyncWidth() != 0) {
        hsync = true;
        hsyncCount = 0;
    }
    if (vsyncAt >= 0 && hcc == vsyncAt) {
        vsync = true;
        vsyncCount = 0;
        vsyncAt = -1;
    }
    bool ilv = interlaceVideo();
    if (hcc == 0) hDisplay = true;
    if (hcc == registers[1]) {
        hDisplay = false;
        if (ilv ? (vlc & ~1) == (registers[9] & 0xFE) : vlc == registers[9]) nextRowStart = ma;
    }
    int cursorBit = 0;
    int de = 0;
    if (hDisplay && vDisplay) {
        de = 1;
        int line = ilv ? (vlc & ~1) : vlc;
        if (cursorOn && ma == cursorAddress() && (registers[10] & 31) <= line && line <= (registers[11] & 31))
            cursorBit = 1;
    }
    deHistory = ((deHistory & 3) << 1) | de;
    cursorHistory = ((cursorHistory & 3) << 1) | cursorBit;
}

}  // namespace vantile::chips
