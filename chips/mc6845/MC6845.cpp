/*
 * Keeps the vertical timing of a 6845-type CRT controller, along with its register file and its
 * saved state. At each line end one of three routines moves the scan line, row and adjust
 * counters: a plain one, one with interlace and cursor blink, and one for the 6545. All of them
 * work on the same counter fields and compare them with the registers, so a register write takes
 * effect at the next comparison. Skews and line length are derived from registers and must be
 * refreshed after registers change, as write, reset and the loaders do.
 */
#include "chips/mc6845/MC6845.hpp"

namespace vantile::chips {

namespace {
// Indexed by register number. The masks keep register 4 within 7 bits and registers 5 and 9 within
// 5, matching the wrap of the counters compared with them: 0xFF written to register 9 is stored as
// 31, which vlc can reach.
constexpr std::array<uint8_t, 16> writeMasks{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,
                                             0xF3, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF};
}

void MC6845::reset() {
    if (model == Model::mos6545) {
        // The PET's reset keeps the registers; only the counters and sync start again.
        hcc = vlc = vcc = adjustLines = vsyncCount = lineCount = 0;
        adjusting = false;
        vsync = false;
        updateLineLength();
        return;
    }
    registers.fill(0);
    selected = hcc = vlc = vcc = adjustLines = 0;
    ma = rowStart = nextRowStart = hsyncCount = vsyncCount = 0;
    adjusting = lastRow = hDisplay = vDisplay = hsync = vsync = false;
    field = deHistory = cursorHistory = blinkCount = 0;
    // Negative means no delayed vertical sync is pending; endOfLineHD arms one only in that state.
    vsyncAt = -1;
    cursorOn = false;
    updateSkews();
}

void MC6845::newFieldHD() {
    field = (registers[8] & 1) ? field ^ 1 : 0;
    adjusting = false;
    adjustLines = 0;
    vlc = interlaceVideo() ? field : 0;
    vcc = 0;
    rowStart = nextRowStart = ma = startAddress();
    vDisplay = registers[6] != 0;
    lastRow = registers[4] == 0;
    // The 6-bit field counter drives the blink: bit 4 gives 16 fields off and 16 on, bit 5 gives
    // 32 and 32.
    blinkCount = (blinkCount + 1) & 63;
    switch ((registers[10] >> 5) & 3) {
    case 0: cursorOn = true; break;
    case 1: cursorOn = false; break;
    case 2: cursorOn = (blinkCount & 16) != 0; break;
    default: cursorOn = (blinkCount & 32) != 0; break;
    }
}

void MC6845::endOfLineHD() {
    bool ilv = interlaceVideo();
    bool newRow = false;
    if (adjusting) {
        adjustLines = (adjustLines + 1) & 31;
        // The adjust line that set the flag counts as the first, so register 5 = 3 gives exactly
        // three lines: the counter reaches 1 and 2, then the third line end starts the field.
        if (adjustLines < registers[5]) {
            vlc = (vlc + 1) & 31;
            ma = rowStart;
        } else {
            newFieldHD();
            newRow = true;
        }
    } else if (!(ilv ? (vlc & ~1) == (registers[9] & 0xFE) : vlc == registers[9])) {
        vlc = (vlc + (ilv ? 2 : 1)) & 31;
        ma = rowStart;
    } else {
        vlc = ilv ? field : 0;
        newRow = true;
        if (lastRow && registers[5] == 0) {
            newFieldHD();
        } else {
            if (lastRow) {
                adjusting = true;
                adjustLines = 0;
            }
            // The row also advances on entering the adjust lines, so with register 4 = 38 they run
            // as row 39, and display end or sync can still match that number.
            vcc = (vcc + 1) & 127;
            rowStart = nextRowStart;
        }
    }
    if (newRow) {
        ma = rowStart;
        if (!adjusting) lastRow = vcc == registers[4];
        if (vcc == registers[6]) vDisplay = false;
    }
    if (vsync) {
        vsyncCount = (vsyncCount + 1) & 15;
        // While sync runs nothing below is reached, so it cannot restart; on the line where it
        // ends a new one may begin.
        if (vsyncCount != vsyncWidth()) return;
        vsync = false;
    }
    if (vsyncAt < 0 && newRow && vcc == registers[7]) {
        if ((registers[8] & 1) && field == 1) {
            // The odd field starts its sync half a line late: register 0 = 63 gives character 32.
            vsyncAt = (registers[0] + 1) >> 1;
        } else {
            vsync = true;
            vsyncCount = 0;
        }
    }
}

void MC6845::write(uint8_t value) {
    // Registers 16 and 17 can be selected and read but not written here.
    if (selected < 16) registers[static_cast<size_t>(selected)] = value & writeMasks[static_cast<size_t>(selected)];
    if (selected == 8) updateSkews();
    if (model == Model::mos6545) updateLineLength();
}

uint8_t MC6845::read() const {
    if (model == Model::mos6545) return selected >= 14 && selected <= 17 ? registers[static_cast<size_t>(selected)] : 0;
    return selected >= 12 && selected <= 17 ? registers[static_cast<size_t>(selected)] : 0;
}

void MC6845::endOfLine() {
    bool boundary = false;
    bool frameEnd = false;
    if (adjusting) {
        adjustLines = (adjustLines + 1) & 31;
        if (adjustLines >= registers[5]) frameEnd = true;
        else vlc = (vlc + 1) & 31;
    } else if (vlc != registers[9]) {
        vlc = (vlc + 1) & 31;
    } else {
        vlc = 0;
        if (lastRow && registers[5] == 0) {
            frameEnd = true;
        } else {
            if (lastRow) {
                adjusting = true;
                adjustLines = 0;
            }
            vcc = (vcc + 1) & 127;
            // With plus set, rowStart is left alone here and changes in this routine at frame end
            // only.
            if (!plus) rowStart = nextRowStart;
            boundary = true;
        }
    }
    if (frameEnd) {
        adjustLines = vlc = vcc = 0;
        adjusting = false;
        rowStart = nextRowStart = startAddress();
        vDisplay = registers[6] != 0;
        boundary = true;
    }
    ma = rowStart;
    if (boundary) {
        // Decided as a row starts and used at its end; write does not refresh it.
        if (!adjusting) lastRow = vcc == registers[4];
        if (vcc == registers[6]) vDisplay = false;
    }
    if (vsync) {
        vsyncCount = (vsyncCount + 1) & 15;
        if (vsyncCount != vsyncWidth()) return;
        vsync = false;
    }
    if (boundary && vcc == registers[7]) {
        vsync = true;
        vsyncCount = 0;
    }
}

void MC6845::newFrame6545() {
    lineCount = vlc = vcc = adjustLines = 0;
    adjusting = false;
}

void MC6845::startVSync6545() {
    if (vsync) return;
    // The sync length is the high nibble of register 3, counted down, with 0 standing for 16: 0x20
    // gives 2 lines, 0x0F gives 16.
    vsyncCount = registers[3] >> 4;
    if (vsyncCount == 0) vsyncCount = 16;
    vsync = true;
}

// hcc, vlc, vcc, adjustLines, adjusting and vsyncCount serve as the 6545's character,
// scan line, row, adjust lines, adjust flag and sync lines left.
void MC6845::endOfLine6545() {
    ++lineCount;
    // Counting down before any start below gives a new sync its full length. Testing <= 0 also
    // ends a sync loaded with a count of 0 or -1.
    if (vsync && --vsyncCount <= 0) vsync = false;
    if (!geometryValid()) {
        // Without a usable geometry the chip still produces a frame and a sync every 312 lines.
        if (lineCount >= 312) {
            newFrame6545();
            startVSync6545();
        }
        return;
    }
    if (adjusting) {
        if (++adjustLines >= registers[5]) {
            newFrame6545();
            if (registers[7] == 0) startVSync6545();
        }
        return;
    }
    // Greater-than rather than equality: if register 9 drops to 3 while vlc is 6, the row ends at
    // once instead of running on.
    if (++vlc > (registers[9] & 31)) {
        vlc = 0;
        ++vcc;
        if (vcc <= registers[4]) {
            if (vcc == registers[7]) startVSync6545();
        } else if (registers[5] == 0) {
            newFrame6545();
            if (registers[7] == 0) startVSync6545();
            return;
        } else {
            adjusting = true;
            adjustLines = 0;
            return;
        }
    }
    // Registers allow 128 rows of 32 lines, 4096 in all; this cuts such a frame short and forces a
    // sync.
    if (lineCount > 1000) {
        newFrame6545();
        startVSync6545();
    }
}

// The field order is the format and must match load and load6545. The 6545 layout is separate, and
// the interlace and blink fields are appended for the HD model alone.
void MC6845::save(StateWriter& w) const {
    if (model == Model::mos6545) {
        w.raw(registers.data(), registers.size());
        w.integer(selected);
        w.boolean(vsync);
        for (int v : {hcc, vlc, vcc, adjustLines}) w.integer(v);
        w.boolean(adjusting);
        w.integer(vsyncCount);
        w.integer(lineCount);
        return;
    }
    w.array(std::span<const uint8_t>(registers));
    for (int v : {selected, hcc, vlc, vcc}) w.integer(v);
    w.boolean(adjusting);
    w.integer(adjustLines);
    w.boolean(lastRow);
    for (int v : {ma, rowStart, nextRowStart}) w.integer(v);
    for (bool v : {hDisplay, vDisplay, hsync, vsync}) w.boolean(v);
    w.integer(hsyncCount);
    w.integer(vsyncCount);
    if (model != Model::hd6845) return;
    for (int v : {field, vsyncAt, deHistory, cursorHistory, blinkCount}) w.integer(v);
    w.boolean(cursorOn);
}

void MC6845::load6545(StateReader& r) {
    std::array<uint8_t, 18> regs{};
    r.raw(regs.data(), static_cast<int64_t>(regs.size()));
    int64_t sel = r.integer();
    bool vs = r.boolean();
    // All values go into locals first, so a refused state leaves the chip untouched. Row 128 is
    // accepted because vcc reaches register 4 plus one, at most 127 + 1, during the adjust lines.
    int64_t h = r.integer(), line = r.integer(), row = r.integer(), adj = r.integer();
    bool inAdj = r.boolean();
    int64_t vsLines = r.integer(), count = r.integer();
    // Every counter stays where a running chip can put it, so no frame stalls.
    if (r.failed() || sel < 0 || sel > 31 || h < 0 || h > 255 || line < 0 || line > 31 || row < 0 || row > 128 ||
        adj < 0 || adj > 31 || vsLines < -1 || vsLines > 16 || count < 0 || count > 1001) {
        r.fail();
        return;
    }
    registers = regs;
    selected = static_cast<int>(sel);
    vsync = vs;
    hcc = static_cast<int>(h);
    vlc = static_cast<int>(line);
    vcc = static_cast<int>(row);
    adjustLines = static_cast<int>(adj);
    adjusting = inAdj;
    vsyncCount = static_cast<int>(vsLines);
    lineCount = static_cast<int>(count);
    updateLineLength();
    // The character may be valid on its own yet lie past the line the loaded registers describe,
    // so this check needs the length just recomputed.
    if (hcc >= lineLength) hcc = 0;
}

void MC6845::load(StateReader& r) {
    if (model == Model::mos6545) {
        load6545(r);
        return;
    }
    auto regs = r.array<uint8_t>();
    int64_t sel = r.integer(), h = r.integer(), vl = r.integer(), vc = r.integer();
    bool adj = r.boolean();
    int64_t adjLines = r.integer();
    bool last = r.boolean();
    int64_t m = r.integer(), rs = r.integer(), nrs = r.integer();
    bool hd = r.boolean(), vd = r.boolean(), hs = r.boolean(), vs = r.boolean();
    int64_t hc = r.integer(), vsc = r.integer();
    // Models without these fields in their state load with no delayed sync pending and field 0.
    int64_t fld = 0, vAt = -1, deH = 0, curH = 0, blink = 0;
    bool curOn = false;
    if (model == Model::hd6845) {
        fld = r.integer();
        vAt = r.integer();
        deH = r.integer();
        curH = r.integer();
        blink = r.integer();
        curOn = r.boolean();
        // A delayed sync far beyond the line would never start: refuse it.
        if (fld < 0 || fld > 1 || vAt < -1 || vAt > 255) r.fail();
    }
    if (r.failed() || regs.size() != registers.size() || sel < 0 || sel >= 32 || h < 0 || h >= 256 || vl < 0 ||
        vl >= 32 || vc < 0 || vc >= 128) {
        r.fail();
        return;
    }
    // The size check above has to come first, as the copy fills a fixed array with however many
    // bytes were read.
    std::copy(regs.begin(), regs.end(), registers.begin());
    updateSkews();
    selected = static_cast<int>(sel);
    hcc = static_cast<int>(h);
    vlc = static_cast<int>(vl);
    vcc = static_cast<int>(vc);
    adjusting = adj;
    // From here on, out-of-range counters and addresses are cut to their width rather than
    // refused: an address of 0x4001 loads as 0x0001.
    adjustLines = static_cast<int>(adjLines & 31);
    lastRow = last;
    ma = static_cast<int>(m & 0x3FFF);
    rowStart = static_cast<int>(rs & 0x3FFF);
    nextRowStart = static_cast<int>(nrs & 0x3FFF);
    hDisplay = hd;
    vDisplay = vd;
    hsync = hs;
    vsync = vs;
    hsyncCount = static_cast<int>(hc & 15);
    vsyncCount = static_cast<int>(vsc & 15);
    field = static_cast<int>(fld);
    vsyncAt = static_cast<int>(vAt);
    deHistory = static_cast<int>(deH & 7);
    cursorHistory = static_cast<int>(curH & 7);
    blinkCount = static_cast<int>(blink & 63);
    cursorOn = curOn;
}

}  // namespace vantile::chips
