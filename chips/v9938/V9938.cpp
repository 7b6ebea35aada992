/*
 * Connects the host's ports to the registers and video memory, and advances the chip line by line.
 * Two-byte writes pass through latches that every port restarting a sequence must clear, while
 * data accesses go through an auto-incrementing address. run() hands cycles that reach a line edge
 * to runLines(), whose endOfLine() moves the frame position, refills the command engine's budget,
 * raises interrupt flags and draws. Registers and status bytes are shared with the engine, so a
 * port access can resume a waiting command. save() and load() depend on one common field order.
 */
#include "chips/v9938/V9938.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantile::chips {

namespace {

// writeRegister() applies these to registers 0 to 27 before comparing and storing, so a cleared
// bit cannot reach regs_ through the ports.
constexpr uint8_t registerMasks[28] = {0x7E, 0x7B, 0x7F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0xFB, 0xBF,
                                       0x07, 0x03, 0xFF, 0xFF, 0x07, 0x0F, 0x0F, 0xBF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x7F, 0x3F, 0x07};

// Red, green, blue levels of the power-on palette.
constexpr uint8_t defaultPalette[16][3] = {{0, 0, 0}, {0, 0, 0}, {1, 6, 1}, {3, 7, 3}, {1, 1, 7}, {2, 3, 7},
                                           {5, 1, 1}, {2, 6, 7}, {7, 1, 1}, {7, 3, 3}, {6, 6, 1}, {6, 6, 4},
                                           {1, 4, 1}, {6, 2, 5}, {5, 5, 5}, {7, 7, 7}};

// Reads the low four bits as two's complement: 7 stays 7, 8 becomes -8, and 15 gives (15 ^ 8) - 8
// = -1.
int64_t signedNibble(int v) { return ((v & 15) ^ 8) - 8; }

}  // namespace

V9938::V9938() : vram_(vramSize, 0), screen_(static_cast<size_t>(width * maxHeight), 0xFF000000u) {
    lineBuffer_.fill(0xFF000000u);
    reset();
}

// Leaves video memory and the picture alone; powerOn() clears those first. The engine's working
// values also stay, since writeCommand() sets them all before a command starts running.
void V9938::reset() {
    offsetX_ = 8;
    offsetY_ = 0;
    for (int i = 0; i < 16; ++i) {
        paletteRegs_[static_cast<size_t>(2 * i)] =
            static_cast<uint8_t>(defaultPalette[i][0] << 4 | defaultPalette[i][2]);
        paletteRegs_[static_cast<size_t>(2 * i + 1)] = defaultPalette[i][1];
        rebuildPen(i);
    }
    setGraphic7Colours();
    status_.fill(0);
    status_[2] = 0x0C;
    status_[4] = 0xFE;
    status_[6] = 0xFC;
    regs_.fill(0);
    paletteLatched_ = commandLatched_ = false;
    readAhead_ = 0;
    addressLatch_ = 0;
    intState_ = false;
    irqChanged = true;
    engine_ = Engine::none;
    scanline_ = lineCycle_ = 0;
    opsCount_ = 1;
    blink_ = false;
    blinkCount_ = 0;
    mode_ = 2;
    palMode_ = false;
    height_ = 262;
    vblankStart_ = 246;
    scanlineStart_ = 26;
    scanlineMax_ = 244;
    visibleY_ = 192;
}

void V9938::powerOn() {
    std::fill(vram_.begin(), vram_.end(), 0);
    std::fill(screen_.begin(), screen_.end(), 0xFF000000u);
    reset();
}

void V9938::rebuildPen(int i) {
    // Repeats the three bits downwards so the full range is reached: 7 gives 224 | 28 | 3 = 255, 4
    // gives 128 | 16 | 2 = 146, and 0 stays 0.
    auto level = [](uint32_t c) { return (c << 5) | (c << 2) | (c >> 1); };
    uint8_t rb = paletteRegs_[static_cast<size_t>(2 * i)];
    uint8_t g = paletteRegs_[static_cast<size_t>(2 * i + 1)];
    pen16_[static_cast<size_t>(i)] =
        0xFF000000u | level((rb >> 4) & 7) << 16 | level(g & 7) << 8 | level(rb & 7);
}

// Packs the five mode bits into one key. With register 0 at 0x06 and the two bits of register 1
// clear, the key is 8 + 4 = 12, mode 5. Unlisted combinations become mode 10; the command engine
// starts work in modes 5 to 8.
void V9938::updateMode() {
    int key = ((regs_[0] >> 3) & 1) * 16 + ((regs_[0] >> 2) & 1) * 8 + ((regs_[0] >> 1) & 1) * 4 +
              ((regs_[1] >> 4) & 1) * 2 + ((regs_[1] >> 3) & 1);
    switch (key) {
    case 2: mode_ = 0; break;
    case 1: mode_ = 1; break;
    case 0: mode_ = 2; break;
    case 4: mode_ = 3; break;
    case 8: mode_ = 4; break;
    case 12: mode_ = 5; break;
    case 16: mode_ = 6; break;
    case 20: mode_ = 7; break;
    case 28: mode_ = 8; break;
    case 10: mode_ = 9; break;
    default: mode_ = 10; break;
    }
}

void V9938::evaluateInterrupt() {
    // Two sources share the output, each a status flag gated by its enable bit. The level follows
    // the flags, so this must run after any change to either side.
    intState_ = ((regs_[1] & 0x20) && (status_[0] & 0x80)) || ((regs_[0] & 0x10) && (status_[1] & 0x01));
    irqChanged = true;
}

size_t V9938::cpuAddress() const {
    // The latch holds 14 bits and register 14 supplies the three above them, 17 in all.
    size_t a = static_cast<size_t>(addressLatch_) | static_cast<size_t>(regs_[14] & 7) << 14;
    // These modes spread neighbouring bytes over two 64 KB halves: the lowest address bit becomes
    // bit 16. Address 5 lands at 0x10002, which matches the layout byteAddress() uses for
    // commands.
    if (mode_ == 7 || mode_ == 8) a = (a & 1) << 16 | ((a >> 1) & 0xFFFF);
    return a;
}

uint8_t V9938::readData() {
    commandLatched_ = false;
    // The host gets the byte fetched by the access before this one; the fetch below prepares the
    // next read.
    uint8_t value = readAhead_;
    readAhead_ = (regs_[45] & 0x40) ? 0xFF : vram_[cpuAddress()];
    // The carry out of 14 bits reaches register 14 when either of these mode bits is set.
    // Otherwise the address wraps from 0x3FFF to 0 within the same 16 KB.
    if (addressLatch_ == 0x3FFF && (regs_[0] & 0x0C)) regs_[14] = (regs_[14] + 1) & 7;
    addressLatch_ = (addressLatch_ + 1) & 0x3FFF;
    return value;
}

void V9938::writeData(uint8_t value) {
    commandLatched_ = false;
    // With this bit set the byte is dropped, yet the address still advances below.
    if (!(regs_[45] & 0x40)) {
        size_t a = cpuAddress();
        if (a < 0x20000) vram_[a] = value;
    }
    if (addressLatch_ == 0x3FFF && (regs_[0] & 0x0C)) regs_[14] = (regs_[14] + 1) & 7;
    addressLatch_ = (addressLatch_ + 1) & 0x3FFF;
}

// The first byte is held until the second tells its purpose: below 0x40 sets a read address, 0x40
// to 0x7F a write address, 0x80 to 0xBF writes a register, and higher values are ignored.
void V9938::writeControl(uint8_t value) {
    if (!commandLatched_) {
        commandFirst_ = value;
        commandLatched_ = true;
        return;
    }
    commandLatched_ = false;
    if (!(value & 0x80)) {
        addressLatch_ = commandFirst_ | int64_t(value & 0x3F) << 8;
        // Fills the read-ahead so that the first data read returns the byte at the new address.
        // After 0x34, 0x12 the latch is 0x1234 and this leaves it at 0x1235.
        if (value < 0x40) readData();
    } else if (value < 0xC0) {
        writeRegister(value & 0x3F, commandFirst_);
    }
}

void V9938::writePalette(uint8_t value) {
    if (!paletteLatched_) {
        paletteFirst_ = value;
        paletteLatched_ = true;
        return;
    }
    // Register 16 picks the entry and steps on after the second byte, 15 wrapping to 0, so a whole
    // palette can be sent in one run. The pen changes once both bytes are in.
    size_t n = regs_[16] & 15;
    paletteRegs_[2 * n] = paletteFirst_ & 0x77;
    paletteRegs_[2 * n + 1] = value & 7;
    rebuildPen(static_cast<int>(n));
    regs_[16] = static_cast<uint8_t>((regs_[16] + 1) & 15);
    paletteLatched_ = false;
}

void V9938::writeIndirect(uint8_t value) {
    int reg = regs_[17] & 63;
    // The pointer register cannot be overwritten through itself, but a write aimed at it still
    // counts for the increment.
    if (reg != 17) writeRegister(reg, value);
    if (!(regs_[17] & 0x80)) regs_[17] = static_cast<uint8_t>((regs_[17] + 1) & 63);
}

void V9938::writeRegister(int reg, uint8_t value) {
    if (reg < 0 || reg > 46) return;
    if (reg <= 27) {
        value &= registerMasks[reg];
        // An unchanged value has no side effects here. Registers 28 to 46 skip this test, so
        // sending the same colour byte or command twice acts twice.
        if (value == regs_[static_cast<size_t>(reg)]) return;
    }
    switch (reg) {
    case 0:
    case 1: {
        regs_[static_cast<size_t>(reg)] = value;
        int64_t old = mode_;
        updateMode();
        // A mode change drops a running command, as its addresses and step sizes were worked out
        // for the old mode. Its position is not written back to the registers as endCommand()
        // would do.
        if (engine_ != Engine::none && mode_ != old) {
            engine_ = Engine::none;
            status_[2] &= 0xFE;
        }
        evaluateInterrupt();
        break;
    }
    case 9:
    case 18:
        regs_[static_cast<size_t>(reg)] = value;
        // The low nibble acts at once and gives 1 to 16: 7 yields 1, 0 yields 8, 8 yields 16. The
        // high nibble waits for the next frame start in endOfLine().
        offsetX_ = 8 - signedNibble(regs_[18]);
        break;
    case 15:
        regs_[15] = value;
        paletteLatched_ = false;
        break;
    case 25:
    case 26:
    case 27: regs_[static_cast<size_t>(reg)] = 0; break;
    case 44: writeColour(value); break;
    case 46: writeCommand(value); break;
    default: regs_[static_cast<size_t>(reg)] = value; break;
    }
}

uint8_t V9938::readStatus() {
    commandLatched_ = false;
    int s = regs_[15] & 15;
    if (s > 9) return 0xFF;
    uint8_t value;
    switch (s) {
    case 0:
        value = status_[0];
        status_[0] &= 0x1F;
        break;
    case 1:
        value = status_[1];
        status_[1] &= 0xFE;
        break;
    case 2:
        // Worked out on demand from the position in the line: the bit reads as set from cycle 171
        // (171 × 6 = 1026) to the end of the line.
        if (lineCycle_ * 6 >= 1024) status_[2] |= 0x20;
        else status_[2] &= 0xDF;
        value = status_[2];
        break;
    case 7:
        value = status_[7];
        // Taking the byte clears the transfer flag, which lets runLMCM() fetch the next pixel. The
        // value was copied first because that fetch overwrites status 7.
        status_[2] &= 0x7F;
        if (engine_ != Engine::none && opsCount_ >= 1) runEngine();
        status_[7] = regs_[44];
        break;
    default: value = status_[static_cast<size_t>(s)]; break;
    }
    // Reading status 0 or 1 may have cleared a flag that held the interrupt up.
    evaluateInterrupt();
    return value;
}

void V9938::runLines(int64_t cycles) {
    while (cycles > 0) {
        // Cuts the time at line edges so no line end is skipped. From cycle 200, 300 cycles split
        // into 28, 228 and 44, with two line ends, and lineCycle_ stays below 228 afterwards.
        int64_t step = std::min(cyclesPerLine - lineCycle_, cycles);
        lineCycle_ += step;
        cycles -= step;
        if (lineCycle_ == cyclesPerLine) endOfLine();
    }
}

void V9938::endOfLine() {
    lineCycle_ = 0;
    if (++scanline_ >= height_) {
        scanline_ = 0;
        // Frame parameters are taken from the registers at the frame start.
        bool pal = regs_[9] & 0x02;
        if (pal != palMode_) {
            palMode_ = pal;
            height_ = pal ? 313 : 262;
            vblankStart_ = height_ - 16;
        }
        // Ranges from -7 to 8, the limits load() checks.
        offsetY_ = -signedNibble(regs_[18] >> 4);
        bool lines212 = regs_[9] & 0x80;
        if (palMode_) {
            scanlineStart_ = lines212 ? 43 : 53;
            scanlineMax_ = 255;
        } else {
            scanlineStart_ = lines212 ? 16 : 26;
            scanlineMax_ = lines212 ? 234 : 244;
        }
        visibleY_ = lines212 ? 212 : 192;
    }
    // Unused budget is not saved up, but a debt carries over: -500 becomes 13162.
    if (opsCount_ > 0) opsCount_ = opsPerLine;
    else opsCount_ += opsPerLine;
    if (engine_ != Engine::none && opsCount_ >= 1) runEngine();

    // Line number relative to the first picture line, negative in the top border. With a start of
    // 26, no offset and 192 lines, d reaches 192 at scanline 218, where the frame flag is raised.
    int64_t d = scanline_ - (scanlineStart_ + offsetY_);
    if (d == 0) status_[2] &= 0xBF;
    if (d == visibleY_) {
        status_[2] |= 0x40;
        status_[0] |= 0x80;
    }
    // Register 23 shifts the compared line: with register 19 at 100 and register 23 at 20 the
    // match comes at d = 80. While the line interrupt is enabled the flag stays until status 1 is
    // read; otherwise the next line without a match drops it.
    if (d >= 0 && d <= scanlineMax_ && regs_[19] == ((regs_[23] + d) & 0xFF)) status_[1] |= 0x01;
    else if (!(regs_[0] & 0x10)) status_[1] &= 0xFE;
    evaluateInterrupt();

    if (scanline_ == vblankStart_) {
        status_[2] ^= 0x02;
        int on = regs_[13] >> 4, off = regs_[13] & 15;
        if (on == 0) {
            blink_ = false;
        } else if (off == 0) {
            blink_ = true;
        } else {
            if (blinkCount_ > 0) --blinkCount_;
            if (blinkCount_ == 0) {
                // The phase about to begin sets the length, in tens of frames: 3 on and 2 off give
                // 30 frames with blink_ true, then 20 with it false. The longest is 150.
                blinkCount_ = 10 * (blink_ ? off : on);
                blink_ = !blink_;
            }
        }
    }

    int64_t lastLine = palMode_ ? 293 : 242;
    if (scanline_ <= lastLine) {
        drawLine(d);
        size_t row = static_cast<size_t>(2 * scanline_);
        if (regs_[9] & 0x08) {
            // Interlaced frames write one row of each pair, chosen by the bit toggled once per
            // frame, and leave the other row from the frame before.
            row += (status_[2] >> 1) & 1;
            std::copy(lineBuffer_.begin(), lineBuffer_.end(), screen_.begin() + static_cast<long>(row * width));
        } else {
            std::copy(lineBuffer_.begin(), lineBuffer_.end(), screen_.begin() + static_cast<long>(row * width));
            std::copy(lineBuffer_.begin(), lineBuffer_.end(), screen_.begin() + static_cast<long>((row + 1) * width));
        }
        if (scanline_ == lastLine) pictureDone = true;
    }
}

void V9938::save(StateWriter& w, bool memories) const {
    if (memories) w.raw(vram_.data(), 0x30000);
    w.array(std::span<const uint8_t>(regs_));
    w.array(std::span<const uint8_t>(status_));
    w.array(std::span<const uint8_t>(paletteRegs_));
    w.integer(mode_);
    w.integer(offsetX_);
    w.integer(offsetY_);
    w.integer(visibleY_);
    w.boolean(paletteLatched_);
    w.u8(paletteFirst_);
    w.boolean(commandLatched_);
    w.u8(commandFirst_);
    w.u8(readAhead_);
    w.integer(addressLatch_);
    w.boolean(intState_);
    w.integer(scanline_);
    w.integer(lineCycle_);
    w.boolean(palMode_);
    w.integer(height_);
    w.integer(vblankStart_);
    w.integer(scanlineStart_);
    w.integer(scanlineMax_);
    w.boolean(blink_);
    w.integer(blinkCount_);
    w.u8(static_cast<uint8_t>(engine_));
    w.integer(opsCount_);
    // load() reads these back by position into c[0] to c[13], so the order must change in both
    // places together.
    for (int64_t v : {cSX_, cSY_, cDX_, cDY_, cTX_, cTY_, cNX_, cNY_, cMX_, cASX_, cADX_, cANX_, cMXS_, cMXD_})
        w.integer(v);
    w.u8(cCL_);
    w.u8(cLO_);
    w.u8(cCM_);
    // The picture little-endian, written in place: a copy this large is a fresh
    // allocation on every save.
    if (!memories) {
    } else if constexpr (std::endian::native == std::endian::little) {
        w.raw(screen_.data(), screen_.size() * 4);
    } else {
        for (uint32_t p : screen_) w.u32(p);
    }
}

void V9938::load(StateReader& r, StateMemories* memories) {
    // Read into a buffer kept between loads and committed once every value checks out,
    // or (little-endian) noted for the machine to copy once all its record has read well.
    const bool noted = memories && std::endian::native == std::endian::little;
    if (!noted) loadScratch_.resize(0x30000 + screen_.size() * 4);
    uint8_t* const vram = loadScratch_.data();
    uint8_t* const pixels = noted ? nullptr : vram + 0x30000;
    if (noted) memories->read(r, vram_.data(), 0x30000);
    else r.raw(vram, 0x30000);
    auto regs = r.array<uint8_t>();
    auto status = r.array<uint8_t>();
    auto palette = r.array<uint8_t>();
    // The sizes must match before the commit, which copies each list whole into a fixed array.
    if (regs.size() != 48 || status.size() != 10 || palette.size() != 32) {
        r.fail();
        return;
    }
    int64_t mode = r.integer(), offsetX = r.integer(), offsetY = r.integer(), visibleY = r.integer();
    bool paletteLatched = r.boolean();
    uint8_t paletteFirst = r.u8();
    bool commandLatched = r.boolean();
    uint8_t commandFirst = r.u8();
    uint8_t readAhead = r.u8();
    int64_t addressLatch = r.integer();
    bool intState = r.boolean();
    int64_t scanline = r.integer(), lineCycle = r.integer();
    bool palMode = r.boolean();
    int64_t height = r.integer(), vblankStart = r.integer(), scanlineStart = r.integer(), scanlineMax = r.integer();
    bool blink = r.boolean();
    int64_t blinkCount = r.integer();
    uint8_t engineByte = r.u8();
    int64_t opsCount = r.integer();
    std::array<int64_t, 14> c{};
    for (auto& v : c) v = r.integer();
    uint8_t cl = r.u8(), lo = r.u8(), cm = r.u8();
    if (noted) memories->read(r, screen_.data(), screen_.size() * 4);
    else r.raw(pixels, static_cast<int64_t>(screen_.size() * 4));
    // An unknown engine number is read as idle and does not fail the load.
    Engine engine = (engineByte >= 1 && engineByte <= 10) ? static_cast<Engine>(engineByte) : Engine::none;

    if (mode < 0 || mode > 10 || lineCycle < 0 || lineCycle >= cyclesPerLine) r.fail();
    // The drawing and the line timing index with these; each must be a value the
    // chip itself can reach.
    if (offsetX < 1 || offsetX > 16 || offsetY < -7 || offsetY > 8) r.fail();
    if (visibleY != 192 && visibleY != 212) r.fail();
    if (height != (palMode ? 313 : 262) || vblankStart != height - 16) r.fail();
    if (scanline < 0 || scanline >= height) r.fail();
    bool pairOK = palMode ? (scanlineMax == 255 && (scanlineStart == 53 || scanlineStart == 43))
                          : ((scanlineStart == 26 && scanlineMax == 244) || (scanlineStart == 16 && scanlineMax == 234));
    if (!pairOK) r.fail();
    if (addressLatch < 0 || addressLatch > 0x3FFF) r.fail();
    if (blinkCount < 0 || blinkCount > 150) r.fail();
    // A unit starts with at least 1 in the budget and costs at most 1599, so the debt ends at
    // -1598 or above.
    if (opsCount < 1 - 1599 || opsCount > opsPerLine) r.fail();
    // Working values are tested just for an active engine; an idle one gets new values before its
    // next run.
    if (engine != Engine::none) {
        auto [sx, sy, dx, dy, tx, ty, nx, ny, mx, asx, adx, anx, mxs, mxd] = c;
        if (mx != 256 && mx != 512) r.fail();
        if (nx < 0 || nx > 1023 || ny < -1024 || ny > 1023 || anx < -1024 || anx > 1023) r.fail();
        if (engine == Engine::line && (adx < 0 || adx > nx)) r.fail();
        if (tx != 1 && tx != -1 && tx != 2 && tx != -2 && tx != 4 && tx != -4) r.fail();
        if (ty != 1 && ty != -1) r.fail();
        if ((mxs != 0 && mxs != 1) || (mxd != 0 && mxd != 1)) r.fail();
        (void)sx, (void)sy, (void)dx, (void)dy, (void)asx;
    }
    // No member that makes up the chip's state has been changed before this point, so a failed
    // reader leaves the chip as it was.
    if (!r.ok()) return;

    if (!noted) std::memcpy(vram_.data(), vram, 0x30000);
    std::copy(regs.begin(), regs.end(), regs_.begin());
    std::copy(status.begin(), status.end(), status_.begin());
    std::copy(palette.begin(), palette.end(), paletteRegs_.begin());
    // Pens are derived from the palette registers and are not part of the record.
    for (int i = 0; i < 16; ++i) rebuildPen(i);
    setGraphic7Colours();
    mode_ = mode;
    offsetX_ = offsetX;
    offsetY_ = offsetY;
    visibleY_ = visibleY;
    paletteLatched_ = paletteLatched;
    paletteFirst_ = paletteFirst;
    commandLatched_ = commandLatched;
    commandFirst_ = commandFirst;
    readAhead_ = readAhead;
    addressLatch_ = addressLatch;
    intState_ = intState;
    scanline_ = scanline;
    lineCycle_ = lineCycle;
    palMode_ = palMode;
    height_ = height;
    vblankStart_ = vblankStart;
    scanlineStart_ = scanlineStart;
    scanlineMax_ = scanlineMax;
    blink_ = blink;
    blinkCount_ = blinkCount;
    engine_ = engine;
    opsCount_ = opsCount;
    cSX_ = c[0], cSY_ = c[1], cDX_ = c[2], cDY_ = c[3], cTX_ = c[4], cTY_ = c[5], cNX_ = c[6], cNY_ = c[7];
    cMX_ = c[8], cASX_ = c[9], cADX_ = c[10], cANX_ = c[11], cMXS_ = c[12], cMXD_ = c[13];
    cCL_ = cl;
    cLO_ = lo;
    cCM_ = cm;
    if (noted) {
    } else if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(screen_.data(), pixels, screen_.size() * 4);
    } else {
        for (size_t i = 0; i < screen_.size(); ++i)
            screen_[i] = uint32_t(pixels[4 * i]) | uint32_t(pixels[4 * i + 1]) << 8 | uint32_t(pixels[4 * i + 2]) << 16 |
                         uint32_t(pixels[4 * i + 3]) << 24;
    }
    // Makes the host read the restored interrupt level again.
    irqChanged = true;
}

}  // namespace vantile::chips
