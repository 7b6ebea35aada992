// The decoder's register window, its frame and line programs, the frame sequence with
// its interlace weave, the interrupt flags, the cursor blink and the state block.

#include "systems/cdi/MCD212.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::cdi {

// blinkActive is set here because reset() leaves it alone: a later reset restarts blinkTime but
// keeps the cursor's current blink phase. The picture in screen_ survives a reset as well.
MCD212::MCD212(const uint8_t* planeA, const uint8_t* planeB)
    : planes{planeA, planeB},
      screen_(size_t(width) * height, black),
      interlaceField_(size_t(width) * fieldLines, 0) {
    blinkActive = false;
    reset();
}

// Both picture vectors stay empty, so an object built this way must not draw a line until
// readState has moved real buffers into it. The interrupt(false) inside reset() reaches only the
// default callback, which does nothing.
MCD212::MCD212(WithoutBuffers, const uint8_t* planeA, const uint8_t* planeB) : planes{planeA, planeB} {
    blinkActive = false;
    reset();
}

void MCD212::reset() {
    csrr = {};
    csrw = {};
    dcr = {};
    vsr = {};
    ddr = {};
    dcp = {};
    dca = {};
    clutBank = {};
    transparentColor = {};
    maskColor = {};
    dyuvAbsStart = {};
    mosaicHold = {};
    clut.fill(0);
    cursorPattern.fill(0);
    matteControl.fill(0);
    imageCodingMethod = transparencyControl = planeOrder = cursorPosition = cursorControl = backdropColor = 0;
    // Weight 0 takes a plane's share out of the sum, and sumLimit[0] is 16, so until weights are
    // loaded a column with an opaque plane mixes to 0x101010.
    for (auto& row : weightFactor) row.fill(0);
    for (auto& row : matteFlag) row.fill(false);
    icaHeight = 32;
    totalHeight = fieldLines;
    blinkTime = 0;
    std::fill(interlaceField_.begin(), interlaceField_.end(), 0);
    interrupt(false);
}

// Reading acknowledges: the caller gets the channel flags as they stood, then they are cleared and
// the line drops. With channel 0's flag up the first read returns 0x04 and the next one 0.
uint16_t MCD212::readCSR2() {
    const uint8_t v = csrr[1];
    csrr[1] = static_cast<uint8_t>(v & ~0x06);
    if (v & 0x06) interrupt(false);
    return v;
}

// Channel 1 answers at 0x00 to 0x0A and channel 0 at 0x10 to 0x1A. The status bits sit in the
// lower byte, so an access to the upper byte alone reads 0 and, at 0x00, must not go through
// readCSR2, which would lose pending flags.
std::optional<uint16_t> MCD212::readRegister(uint32_t offset, int byteLanes) {
    switch (offset) {
    case 0x00: return byteLanes != 0 ? readCSR2() : uint16_t(0);
    case 0x02: return dcr[1];
    case 0x04: return vsr[1];
    case 0x08: return ddr[1];
    case 0x0A: return static_cast<uint16_t>(dca[1]);
    case 0x10: return byteLanes != 0 ? uint16_t(csrr[0]) : uint16_t(0);
    case 0x12: return dcr[0];
    case 0x14: return vsr[0];
    case 0x18: return ddr[0];
    case 0x1A: return static_cast<uint16_t>(dca[0]);
    default: return std::nullopt;
    }
}

// Set bits of mask are the ones replaced: 0x1234 with mask 0x00FF over 0xABCD leaves 0xAB34.
// Writes at 0x00 and 0x10 land in csrw, apart from the csrr status that reads return, so a write
// never clears an interrupt flag.
bool MCD212::writeRegister(uint32_t offset, uint16_t value, uint16_t mask) {
    auto merge = [&](uint16_t& r) { r = static_cast<uint16_t>((r & ~mask) | (value & mask)); };
    // The list pointer is wider than the bus. Only its low 16 bits can change here, and the bits
    // above them are kept.
    auto mergeLow = [&](uint32_t& r) { r = (r & ~uint32_t(mask)) | (value & mask); };
    switch (offset) {
    case 0x00: merge(csrw[1]); return true;
    case 0x02: merge(dcr[1]); return true;
    case 0x04: merge(vsr[1]); return true;
    case 0x08: merge(ddr[1]); return true;
    case 0x0A: mergeLow(dca[1]); return true;
    case 0x10: merge(csrw[0]); return true;
    case 0x12: merge(dcr[0]); return true;
    case 0x14: merge(vsr[0]); return true;
    case 0x18: merge(ddr[0]); return true;
    case 0x1A: mergeLow(dca[0]); return true;
    default: return false;
    }
}

// Builds a big-endian instruction from two 16-bit words, each wrapped within the 512 KiB bank on
// its own. At 0x7FFFE the upper half comes from the bank's last word and the lower half from
// address 0.
uint32_t MCD212::fetch(int channel, uint32_t address) const {
    const uint8_t* bank = planes[static_cast<size_t>(channel)];
    const uint32_t hi = address & 0x7FFFE, lo = (address + 2) & 0x7FFFE;
    return uint32_t(bank[hi]) << 24 | uint32_t(bank[hi + 1]) << 16 | uint32_t(bank[lo]) << 8 | bank[lo + 1];
}

// A 22-bit pixel address is split: the low 16 bits go to vsr, the top six to the low bits of dcr,
// whose other bits are mode flags and must survive. 0x12345 becomes 0x2345 in vsr and 1 in dcr.
// processVSR joins and splits it the same way.
void MCD212::setVSR(int ch, uint32_t a) {
    vsr[static_cast<size_t>(ch)] = static_cast<uint16_t>(a);
    dcr[static_cast<size_t>(ch)] = static_cast<uint16_t>((dcr[static_cast<size_t>(ch)] & ~0x3F) | ((a >> 16) & 0x3F));
}

void MCD212::setDCP(int ch, uint32_t a) {
    dcp[static_cast<size_t>(ch)] = static_cast<uint16_t>(a);
    ddr[static_cast<size_t>(ch)] = static_cast<uint16_t>((ddr[static_cast<size_t>(ch)] & ~0x3F) | ((a >> 16) & 0x3F));
}

// Channel 0 sets bit 2 and channel 1 bit 1, together the 0x06 that readCSR2 clears.
void MCD212::raiseChannelInterrupt(int ch) {
    csrr[1] = static_cast<uint8_t>(csrr[1] | (1 << (2 - ch)));
    interrupt(true);
}

// The register number is the instruction's whole top byte. Most registers listen to one channel's
// program only, and a write from the other channel is dropped silently.
void MCD212::setRegister(int ch, uint32_t r, uint32_t v) {
    const size_t c = static_cast<size_t>(ch);
    if (r >= 0x80 && r <= 0xBF) {
        // The bank supplies the top two index bits: register 0x85 with bank 1 sets entry 69. The
        // low two bits of each component are dropped here and in the transparent and mask colours
        // alike, so that key comparisons in processVSR can match exactly.
        clut[(r & 0x3F) | (clutBank[c] & 3) << 6] = v & 0xFCFCFC;
        return;
    }
    const bool zero = ch == 0;
    switch (r) {
    case 0xC0: if (zero) imageCodingMethod = v; break;
    case 0xC1: if (zero) transparencyControl = v; break;
    case 0xC2: if (zero) planeOrder = v & 7; break;
    // Channel 1 reaches only banks 2 and 3, entries 128 to 255: a value of 0 selects bank 2.
    // Channel 0 may select any of the four.
    case 0xC3: clutBank[c] = zero ? (v & 3) : ((v & 1) | 2); break;
    case 0xC4: if (zero) transparentColor[0] = v & 0xFCFCFC; break;
    case 0xC6: if (!zero) transparentColor[1] = v & 0xFCFCFC; break;
    case 0xC7: if (zero) maskColor[0] = v & 0xFCFCFC; break;
    case 0xC9: if (!zero) maskColor[1] = v & 0xFCFCFC; break;
    case 0xCA: if (zero) dyuvAbsStart[0] = v; break;
    case 0xCB: if (!zero) dyuvAbsStart[1] = v; break;
    case 0xCD: if (zero) cursorPosition = v; break;
    case 0xCE: if (zero) cursorControl = v; break;
    case 0xCF: if (zero) cursorPattern[(v >> 16) & 15] = v & 0xFFFF; break;
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        // Either channel may write a matte entry. The per-column weights and flags derive from the
        // entries, so they are rebuilt at once for the lines drawn next.
        matteControl[r & 7] = v;
        updateMatteArrays();
        break;
    case 0xD8: if (zero) backdropColor = v; break;
    case 0xD9: if (zero) mosaicHold[0] = v; break;
    case 0xDA: if (!zero) mosaicHold[1] = v; break;
    case 0xDB:
        if (zero) {
            // Only column 0 is stored, as the starting weight; updateMatteArrays spreads it
            // rightwards until a matte entry changes it.
            weightFactor[0][0] = static_cast<uint8_t>(v);
            updateMatteArrays();
        }
        break;
    case 0xDC:
        if (!zero) {
            weightFactor[1][0] = static_cast<uint8_t>(v);
            updateMatteArrays();
        }
        break;
    default: break;
    }
}

// Top nibbles 0 to 7 are control instructions, and from 8 up the top byte is a register number.
// Some control codes act differently in a frame list and a line list, hence frameList. jumpTo is
// written only when the result is Step::jump.
MCD212::Step MCD212::execute(int ch, uint32_t instruction, bool frameList, uint32_t& jumpTo) {
    const size_t c = static_cast<size_t>(ch);
    const uint32_t op = instruction >> 24, operand = instruction & 0xFFFFFF;
    switch (op >> 4) {
    case 0x0: return Step::stop;
    case 0x1: return Step::next;
    case 0x2:
        if (frameList) {
            dcp[c] = static_cast<uint16_t>(operand & 0xFFFC);
            ddr[c] = static_cast<uint16_t>((ddr[c] & ~0x3F) | ((operand >> 16) & 0x3F));
        }
        return Step::next;
    case 0x3:
        setDCP(ch, operand & 0x3FFFFC);
        // In a line list the reload also moves the running pointer, taking effect on the next
        // line. In a frame list only dcp changes, and startFrame copies it over if that is
        // enabled.
        if (!frameList) dca[c] = operand & 0x7FFFC;
        return Step::stop;
    case 0x4:
        // The same code is a jump in a frame list but a pixel address load in a line list, so a
        // line list never jumps.
        if (frameList) {
            jumpTo = instruction & 0x7FFFE;
            return Step::jump;
        }
        setVSR(ch, operand & 0x3FFFFF);
        return Step::next;
    case 0x5: setVSR(ch, operand & 0x3FFFFF); return Step::stop;
    case 0x6: raiseChannelInterrupt(ch); return Step::next;
    case 0x7:
        if (op >= 0x78) {
            // Operand bits 0 to 3 become ddr bits 8 to 11, and bit 4 becomes dcr bit 11. An
            // operand of 0x1B gives ddr 0xB00, which processVSR reads as mosaic (0x300) with runs
            // of 4 << 2 = 16 columns.
            ddr[c] = static_cast<uint16_t>((ddr[c] & ~0x0F00) | ((operand & 0x0F) << 8));
            dcr[c] = static_cast<uint16_t>((dcr[c] & ~0x0800) | ((operand & 0x10) << 7));
        }
        return Step::next;
    default: setRegister(ch, op, operand); return Step::next;
    }
}

void MCD212::processICA(int ch) {
    // The budget is 32 × 120 = 3,840 instructions. It ends a list that jumps back to itself, which
    // would otherwise loop forever.
    int64_t budget = icaHeight * 120;
    // The start follows the field bit that drawLine flips. A jump placed at 0x400 can therefore
    // give that field a list of its own, while any instruction there that neither jumps nor stops
    // runs on into 0x404.
    uint32_t address = (csrr[0] & 0x20) ? 0x404 : 0x400;
    while (budget-- > 0) {
        uint32_t target = 0;
        const Step s = execute(ch, fetch(ch, address), true, target);
        if (s == Step::stop) return;
        address = s == Step::jump ? target : address + 4;
    }
}

// Runs at most 16 instructions, one 64-byte slot of the list. It tests no enable bit, so that
// decision rests with the caller.
void MCD212::processDCA(int ch) {
    const size_t c = static_cast<size_t>(ch & 1);
    const uint32_t base = dca[c] & 0x7FFFE;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t instruction = fetch(ch & 1, base + 4 * i);
        uint32_t target = 0;
        if (execute(ch & 1, instruction, false, target) == Step::stop) {
            // A pointer reload names the next line's list itself.
            if ((instruction >> 28) == 0x3) return;
            break;
        }
    }
    // The next line starts a full slot further on, however early this one stopped. The sum may
    // pass the bank's end; the mask on base wraps it at the next call.
    dca[c] = base + 64;
}

// Bit 7 of csrr[0] is down from here until drawLine reaches the first displayed line.
void MCD212::startFrame() {
    csrr[0] &= 0x7F;
    if (dcr[0] & 0x200) processICA(0);
    if (dcr[1] & 0x200) processICA(1);
    // This must follow the frame lists, because they may have just loaded dcp and ddr, or switched
    // ddr's other bits.
    for (size_t n = 0; n < 2; ++n)
        if (dcr[n] & 0x100) dca[n] = dcp[n] | uint32_t(ddr[n] & 0x3F) << 16;
    // The periods below count in units of 60, and a frame adds 5 or 6. A period field of 2 is 120,
    // so it lasts 24 frames at 5 a frame or 20 at 6.
    blinkTime = static_cast<uint16_t>(blinkTime + 5 + ((dcr[0] & 0x2000) ? 1 : 0));
    if (!blinkActive) {
        if (blinkTime < ((cursorControl >> 19) & 7) * 60) return;
        blinkActive = true;
        blinkTime = 0;
    }
    // This is also tested in the frame that has just switched the phase on, with blinkTime 0. A
    // zero in bits 16 to 18 thus ends the phase at once, and drawCursor never sees it.
    if (((cursorControl >> 16) & 7) * 60 <= blinkTime) {
        blinkTime = 0;
        blinkActive = false;
    }
}

// Lines before icaHeight draw nothing. The field bit still flips after the last line, so each
// frame needs a call for line totalHeight - 1, and only one.
void MCD212::drawLine(int64_t L) {
    if (L >= icaHeight && L < totalHeight) {
        const int64_t p = (csrr[0] >> 5) & 1;
        const int64_t row = 2 * L + p;
        const int64_t display = L - icaHeight;
        // Blanking takes the first and last 20 displayed lines, 32 to 51 and 292 to 311. They skip
        // decoding, so the pixel addresses do not move on during them.
        const bool blanked = !(dcr[0] & 0x2000) && (csrw[0] & 2) && (display < 20 || L >= totalHeight - 20);
        csrr[0] |= 0x80;
        if (blanked) {
            line_.fill(black);
        } else {
            decodeAndMix(L, static_cast<int>(display));
            // The cursor goes on after the mix because decodeAndMix overwrites line_ and caches it
            // without the cursor. Moving or blinking the cursor then leaves the cached lines
            // usable.
            drawCursor(L);
        }
        const int64_t first = (row ^ 1) - 64, second = row - 64;
        // A screen row is written, and marked changed, only when its pixels differ.
        auto put = [&](int64_t y, const uint32_t* from) {
            uint32_t* to = &screen_[size_t(y) * width];
            if (std::memcmp(to, from, sizeof(uint32_t) * width) == 0) return;
            std::memcpy(to, from, sizeof(uint32_t) * width);
            // One bit per row, 64 to a word: row 70 is bit 6 of word 1.
            changedRows_[size_t(y >> 6)] |= uint64_t{1} << (y & 63);
        };
        if (first >= 0 && first < height && second >= 0 && second < height) {
            put(first, line_.data());
            if (dcr[0] & 0x1000) {
                uint32_t* previous = &interlaceField_[size_t(L) * width];
                // The stored line from the earlier field must reach the screen before the copy
                // below replaces it with the current one.
                put(second, previous);
                std::memcpy(previous, line_.data(), sizeof(uint32_t) * width);
            } else {
                put(second, line_.data());
            }
        }
    }
    // The flip happens whether or not the picture is interlaced. It selects the next frame list's
    // start as well as the row order.
    if (L == totalHeight - 1) csrr[0] ^= 0x20;
}

// The order and widths here must match readState exactly, and a change to them changes stateBytes:
// 4,305 bytes of registers and arrays, then 2,678,784 of pictures. The line cache, changed-row
// bits, callbacks and bank pointers are not written.
void MCD212::save(StateWriter& w, bool buffers) const {
    w.u8(csrr[0]);
    w.u8(csrr[1]);
    for (const auto* a : {&csrw, &dcr, &vsr, &ddr, &dcp})
        for (uint16_t v : *a) w.u16(v);
    for (uint32_t v : dca) w.u32(v);
    for (uint32_t v : clut) w.u32(v);
    w.u32(imageCodingMethod);
    w.u32(transparencyControl);
    w.u32(planeOrder);
    for (const auto* a : {&clutBank, &transparentColor, &maskColor, &dyuvAbsStart})
        for (uint32_t v : *a) w.u32(v);
    w.u32(cursorPosition);
    w.u32(cursorControl);
    for (uint32_t v : cursorPattern) w.u32(v);
    for (uint32_t v : matteControl) w.u32(v);
    w.u32(backdropColor);
    for (uint32_t v : mosaicHold) w.u32(v);
    // The weights and matte flags, a pair per pixel, as one block: byte by byte they are
    // thousands of calls in each save and in each comparison with one.
    std::array<uint8_t, 4 * width> pairs;
    for (size_t p = 0; p < 2; ++p)
        for (size_t x = 0; x < width; ++x) {
            pairs[2 * (p * width + x)] = weightFactor[p][x];
            pairs[2 * (p * width + x) + 1] = matteFlag[p][x] ? 1 : 0;
        }
    w.raw(pairs.data(), pairs.size());
    w.i64(icaHeight);
    w.i64(totalHeight);
    w.u16(blinkTime);
    w.boolean(blinkActive);
    // The pictures come last, so a record without them is simply the front part of a full one.
    if (!buffers) return;
    w.raw(interlaceField_.data(), interlaceField_.size() * sizeof(uint32_t));
    w.raw(screen_.data(), screen_.size() * sizeof(uint32_t));
}

void MCD212::takeBuffers(bool held) {
    if (fieldRead_ && !held)
        std::memcpy(interlaceField_.data(), fieldRead_, interlaceField_.size() * sizeof(uint32_t));
    if (screenRead_ && !held) std::memcpy(screen_.data(), screenRead_, screen_.size() * sizeof(uint32_t));
    // The pointers are dropped even when nothing was copied, since the record may not outlive this
    // call. A second call then does nothing.
    fieldRead_ = screenRead_ = nullptr;
}

void MCD212::takeBufferLines(int64_t lines, const uint8_t* from, const uint8_t* to) {
    // Line L writes field line L and screen rows 2L - 64 and 2L - 63 (drawLine), from the
    // first line after the frame program's on.
    const size_t fieldFrom = size_t(std::clamp<int64_t>(icaHeight, 0, fieldLines));
    const size_t fieldRows = size_t(std::clamp<int64_t>(lines, int64_t(fieldFrom), fieldLines)) - fieldFrom;
    const size_t screenRows = size_t(std::clamp<int64_t>(2 * lines - 64, 0, height));
    if (fieldRead_)
        std::memcpy(interlaceField_.data() + fieldFrom * width, fieldRead_ + fieldFrom * width * sizeof(uint32_t),
                    fieldRows * width * sizeof(uint32_t));
    if (screenRead_) std::memcpy(screen_.data(), screenRead_, screenRows * width * sizeof(uint32_t));
    // Copies the overlap of [from, to) with one buffer's place in the record. Addresses are
    // compared as integers because the range may lie wholly outside the buffer; the default null
    // range gives hi = 0 and copies nothing.
    auto part = [&](const uint8_t* read, uint32_t* into, size_t bytes) {
        if (!read) return;
        const auto at = reinterpret_cast<uintptr_t>(read);
        const uintptr_t lo = std::max(reinterpret_cast<uintptr_t>(from), at);
        const uintptr_t hi = std::min(reinterpret_cast<uintptr_t>(to), at + bytes);
        if (lo < hi) std::memcpy(reinterpret_cast<uint8_t*>(into) + (lo - at), read + (lo - at), hi - lo);
    };
    part(fieldRead_, interlaceField_.data(), interlaceField_.size() * sizeof(uint32_t));
    part(screenRead_, screen_.data(), screen_.size() * sizeof(uint32_t));
    fieldRead_ = screenRead_ = nullptr;
}

bool MCD212::readState(StateReader& r, bool buffers) {
    // Cleared first, so that a refused read cannot leave pointers into an earlier record for
    // takeBuffers to follow.
    fieldRead_ = screenRead_ = nullptr;
    // Everything is read into a copy first; only a complete, sensible block is applied.
    MCD212 n(WithoutBuffers{}, planes[0], planes[1]);
    n.csrr[0] = r.u8();
    n.csrr[1] = r.u8();
    for (auto* a : {&n.csrw, &n.dcr, &n.vsr, &n.ddr, &n.dcp})
        for (uint16_t& v : *a) v = r.u16();
    for (uint32_t& v : n.dca) v = r.u32();
    for (uint32_t& v : n.clut) v = r.u32();
    n.imageCodingMethod = r.u32();
    n.transparencyControl = r.u32();
    n.planeOrder = r.u32();
    for (auto* a : {&n.clutBank, &n.transparentColor, &n.maskColor, &n.dyuvAbsStart})
        for (uint32_t& v : *a) v = r.u32();
    n.cursorPosition = r.u32();
    n.cursorControl = r.u32();
    for (uint32_t& v : n.cursorPattern) v = r.u32();
    for (uint32_t& v : n.matteControl) v = r.u32();
    n.backdropColor = r.u32();
    for (uint32_t& v : n.mosaicHold) v = r.u32();
    if (const uint8_t* pairs = r.view(4 * width))
        for (size_t p = 0; p < 2; ++p)
            for (size_t x = 0; x < width; ++x) {
                n.weightFactor[p][x] = pairs[2 * (p * width + x)];
                // Any nonzero byte becomes true. The pixel code handles these flags eight at a
                // time as bytes of 0 or 1, so a raw byte must not be copied into the bool.
                n.matteFlag[p][x] = pairs[2 * (p * width + x) + 1] != 0;
            }
    n.icaHeight = r.i64();
    n.totalHeight = r.i64();
    n.blinkTime = r.u16();
    n.blinkActive = r.boolean();
    if (!r.ok() || (buffers && r.remaining() < int64_t(interlaceField_.size() + screen_.size()) * 4)) {
        r.fail();
        return false;
    }
    // The decoder only ever runs 32 frame-program lines in a 312-line frame; other
    // heights would index past the field store or give the frame list a huge budget.
    if (n.icaHeight != 32 || n.totalHeight != fieldLines) {
        r.fail();
        return false;
    }
    // Enough bytes are left (checked above), so these views cannot fail.
    const uint8_t* field = buffers ? r.view(int64_t(interlaceField_.size() * sizeof(uint32_t))) : nullptr;
    const uint8_t* screen = buffers ? r.view(int64_t(screen_.size() * sizeof(uint32_t))) : nullptr;
    if (!r.ok()) return false;
    // Noted in n, because the move assignment at the end replaces this object's own pointers with
    // n's.
    n.fieldRead_ = field;
    n.screenRead_ = screen;
    // No refusal may come after this point: the buffers and callbacks leave this object for n and
    // return only with the final assignment. The old picture stays in them until takeBuffers or
    // takeBufferLines copies the new one.
    n.interlaceField_ = std::move(interlaceField_);
    n.screen_ = std::move(screen_);
    n.interrupt = std::move(interrupt);
    n.externalVideo = std::move(externalVideo);
    // The line cache keeps its storage (megabytes), every line drawn afresh.
    for (DrawnLine& d : drawn_) d.valid = false;
    n.drawn_ = std::move(drawn_);
    *this = std::move(n);
    return true;
}

}  // namespace vantile::cdi
