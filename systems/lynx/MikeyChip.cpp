/*
 * Emulates Mikey: its timers, four sound channels, serial port, line-by-line display and
 * registers. update() is the centre: it catches each unit up with the shared clock in
 * gSystemCycleCount, passes borrows along the timer chain, sets the interrupt line and leaves in
 * gNextTimerEvent the time at which it next needs to run. poke() changes registers and, where
 * timing is affected, sets gNextTimerEvent to the present so that update() runs soon. Timer 0
 * draws a picture line and timer 2 ends the frame, so displaySetAttributes() must supply a picture
 * before anything is drawn. A snapshot is split between saveState() and saveExtras(), and
 * validAfterLoad() checks the ranges of the first part.
 */
#include "systems/lynx/MikeyChip.hpp"

#include "systems/lynx/LynxHost.hpp"
#include "systems/lynx/LynxSystem.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantile::lynx {

namespace {
// Marks a serial countdown that is not running. Being negative, it matches neither the "== 0" nor
// the "> 0" branch of serialUpdate(), so it stays put until a transfer sets a real count.
constexpr int32_t idle = int32_t(0x80000000);
// Counts a timer may lose in one step: more than any legal reload, far from overflow.
constexpr uint32_t maxElapsed = 0x100000;
}  // namespace

// ramPointer() reads through the system's RAM object, so the RAM must exist before this chip is
// made.
MikeyChip::MikeyChip(LynxSystem& system) : system_(system), ram_(system.ramPointer()) { reset(); }

// The picture, its attributes and the sound levels last sent to the host are left alone. Keeping
// lastLeft_ and lastRight_ lets the next updateSound() send the step from the old level down to
// silence.
void MikeyChip::reset() {
    displayAddress_ = reserved_ = status_ = mask_ = 0;
    ram_ = system_.ramPointer();
    timers_.fill({});
    audio_.fill({});
    outputs_.fill(0);
    for (uint32_t i = 0; i < 16; ++i) palette_[i] = i;
    attenuation_.fill(0xFF);
    sideMute_ = attenEnable_ = 0;
    rxIntEnable_ = txIntEnable_ = 0;
    rxCountdown_ = txCountdown_ = idle;
    sendBreak_ = txData_ = rxData_ = rxReady_ = serialBit4_ = serialBit0_ = 0;
    rxQueue_.fill(0);
    rxOut_ = rxWaiting_ = error2_ = overrun_ = 0;
    ioData_ = ioDirection_ = blank_ = 0;
    displayControl_.fill(0);
    lineDMACounter_ = linesLeft_ = dmaAddress_ = 0;
}

// Flipping the top bit moves a time by 2^31 modulo 2^32, just as update() moves the clock, so
// elapsed times are unchanged. Clock 0xF0000010 with lastCount 0xF0000000 becomes 0x70000010 and
// 0x70000000, still 16 apart.
void MikeyChip::foldClock() {
    for (auto& t : timers_) t.lastCount ^= 0x80000000u;
    for (auto& a : audio_) a.t.lastCount ^= 0x80000000u;
}

// ---- Timers ------------------------------------------------------------------------

void MikeyChip::countClocked(MikeyTimer& t, uint32_t shift) {
    // One count lasts 2^shift clocks. The unsigned subtraction gives the right distance even where
    // lastCount is numerically above the clock, as it can be after a fold.
    const uint32_t elapsed = std::min((system_.gSystemCycleCount - t.lastCount) >> shift, maxElapsed);
    if (!elapsed) {
        t.borrowIn = t.borrowOut = 0;
        return;
    }
    // Normally only whole counts are consumed and the remainder carries over: with shift 4 and 37
    // clocks gone, two counts are taken, lastCount moves by 32 and 5 clocks stay for the next
    // call. At the cap the excess is dropped, or later updates would go on working through it.
    if (elapsed == maxElapsed) t.lastCount = system_.gSystemCycleCount;
    else t.lastCount += elapsed << shift;
    t.count -= int32_t(elapsed);
    t.borrowIn = 1;
    t.borrowOut = t.count < 0;
}

// The source's borrow is a flag, so a linked timer steps by one at most in each update, however
// many periods the source ran through.
void MikeyChip::countLinked(MikeyTimer& t, uint32_t sourceBorrow) {
    t.lastLinkCarry = sourceBorrow;
    if (!sourceBorrow) {
        t.borrowIn = t.borrowOut = 0;
        return;
    }
    t.count -= 1;
    t.borrowIn = 1;
    t.borrowOut = t.count < 0;
}

void MikeyChip::offerEvent(const MikeyTimer& t, uint32_t shift) {
    // A timer expires on the count below zero, hence the + 1: count 3 with shift 4 waits 64
    // clocks. A count still negative asks for an update at the very next clock.
    const uint32_t wait = t.count < 0 ? 1 : (uint32_t(t.count) + 1) << shift;
    system_.gNextTimerEvent = std::min(system_.gNextTimerEvent, system_.gSystemCycleCount + wait);
}

// Timer 0 reloads whatever its reloadEnabled says, and its interrupt is raised in
// displayRenderLine() rather than here.
void MikeyChip::updateTimer0() {
    MikeyTimer& t = timers_[0];
    if (!t.countEnabled) return;
    const uint32_t shift = t.select == 7 ? 11 : t.select + 4;
    countClocked(t, shift);
    if (t.borrowOut) {
        // Adding reload + 1 keeps the overrun. With reload 158, a count of -1 becomes 158 and a
        // count of -3 becomes 156, so a late update does not stretch the average period.
        t.count += int32_t(t.reload) + 1;
        // Still below zero (an instruction ran past two or more counts of a timer reloaded
        // by 0 or 1): start the next period whole. Left below zero, the timer would ask for
        // an update every clock from then on, and a sleeping processor would wake each
        // clock; the underflows lost are those the overrun already merged.
        if (t.count < 0) t.count = int32_t(t.reload);
        t.done = 1;
        // The clocks taken by the line are only collected here; update() adds them to the clock
        // once every unit has run.
        lineClocks_ += displayRenderLine();
    }
    offerEvent(t, shift);
}

// Counts one line for each borrow of timer 0, whatever its own select says, so it must run after
// updateTimer0() in the same update. It offers no event because it can move only when timer 0
// does.
void MikeyChip::updateTimer2() {
    MikeyTimer& t = timers_[2];
    if (!t.countEnabled) return;
    t.lastLinkCarry = timers_[0].borrowOut;
    if (!t.lastLinkCarry) {
        t.borrowIn = t.borrowOut = 0;
        return;
    }
    t.borrowIn = 1;
    t.borrowOut = 0;
    if (--t.count < 0) {
        t.count += int32_t(t.reload) + 1;
        t.borrowOut = 1;
        t.done = 1;
        displayEndOfFrame();
    }
}

void MikeyChip::updateTimer4() {
    MikeyTimer& t = timers_[4];
    if (!t.countEnabled) return;
    // A count here lasts eight times as long as in the other timers with the same select: 128
    // clocks for select 0 against 16.
    const uint32_t shift = t.select + 7;
    const uint32_t elapsed = std::min((system_.gSystemCycleCount - t.lastCount) >> shift, maxElapsed);
    if (elapsed) {
        t.lastCount += elapsed << shift;
        t.count -= int32_t(elapsed);
        if (t.count < 0) {
            t.borrowOut = 1;
            // One underflow is one bit time. Several periods passed in a single update still
            // advance the serial port by one bit only.
            serialUpdate();
            t.count += int32_t(t.reload) + 1;
            if (t.count < 0) {
                t.count = int32_t(t.reload);
                // The periods that were overrun are given up, so the new one is timed from now.
                t.lastCount = system_.gSystemCycleCount;
            }
        }
    }
    offerEvent(t, shift);
}

// Both countdowns are in bit times: zero means the word is due on this call, and idle means
// nothing is under way. The receiver takes the next queued word 55 bit times after the last.
void MikeyChip::serialUpdate() {
    // One bit time of the serial port.
    if (rxCountdown_ == 0) {
        if (rxWaiting_) {
            rxData_ = rxQueue_[rxOut_];
            rxOut_ = (rxOut_ + 1) % 32;
            --rxWaiting_;
            rxCountdown_ = rxWaiting_ ? 55 : idle;
        } else {
            rxCountdown_ = idle;
        }
        // The flag is still set when the processor has not read the previous word from 0x8D. That
        // word has already been replaced, so only the overrun flag records its loss.
        if (rxReady_) overrun_ = 1;
        rxReady_ = 1;
    } else if (rxCountdown_ > 0) {
        --rxCountdown_;
    }
    // At zero the transmitter goes idle, which register 0x8C reports as ready and update() turns
    // into an interrupt if enabled. While a break is requested it starts another break word
    // instead.
    if (txCountdown_ == 0) {
        if (sendBreak_) {
            txData_ = 0x8000;
            txCountdown_ = 11;
            loopBack(0x8000);
        } else {
            txCountdown_ = idle;
        }
    } else if (txCountdown_ > 0) {
        --txCountdown_;
    }
}

// A word sent is also received by the sender. It is put at the front of the ring, ahead of words
// already waiting: adding 31 modulo 32 steps rxOut_ back by one, from 0 to 31. A full ring drops
// the word, and a countdown already running for waiting words is left alone.
void MikeyChip::loopBack(uint32_t word) {
    if (rxWaiting_ >= 32) return;
    if (!rxWaiting_) rxCountdown_ = 11;
    rxOut_ = (rxOut_ + 31) % 32;
    rxQueue_[rxOut_] = word;
    ++rxWaiting_;
}

void MikeyChip::updateGeneric(int n, uint32_t sourceBorrow) {
    MikeyTimer& t = timers_[size_t(n)];
    // A one-shot timer that has expired stands still until its done flag is cleared. The borrows
    // are cleared too, or the next timer in the chain would count the old borrow again at each
    // update.
    if (!t.countEnabled || (!t.reloadEnabled && t.done)) {
        t.borrowIn = t.borrowOut = 0;
        return;
    }
    const bool linked = t.select == 7 && (n == 3 || n == 5 || n == 7);
    uint32_t shift = 0;
    if (linked) {
        // Only 3, 5 and 7 take a carry. With the same select, timer 1 stands still and timer 6
        // counts every 2048 clocks.
        countLinked(t, sourceBorrow);
    } else if (n == 1 && t.select == 7) {
        t.borrowIn = t.borrowOut = 0;
        return;
    } else {
        shift = t.select == 7 ? 11 : t.select + 4;
        countClocked(t, shift);
    }
    if (t.borrowOut) {
        // The status bit is recorded only when the timer's interrupt is enabled at the moment of
        // the borrow; enabling it later does not bring back a past one.
        if (mask_ & (1u << n)) {
            status_ |= 1u << n;
            system_.gSystemIRQ = 1;
        }
        if (t.reloadEnabled) {
            t.count += int32_t(t.reload) + 1;
            if (t.count < 0) t.count = int32_t(t.reload);  // as timer 0 above
        } else {
            t.count = 0;
        }
        t.done = 1;
    }
    // A linked timer needs no event of its own, since it can only move in an update that its
    // source has asked for.
    if (!linked) offerEvent(t, shift);
}

void MikeyChip::updateAudio(int c, uint32_t sourceBorrow) {
    MikeyAudio& a = audio_[size_t(c)];
    MikeyTimer& t = a.t;
    if (!t.countEnabled || (!t.reloadEnabled && t.done)) {
        t.borrowIn = t.borrowOut = 0;
        return;
    }
    const bool linked = t.select == 7;
    const uint32_t shift = t.select + 4;
    if (linked) countLinked(t, sourceBorrow);
    else countClocked(t, shift);
    if (t.borrowOut) {
        if (t.reloadEnabled) {
            // Same reload as the timers, but an overrun longer than the whole period restarts from
            // zero instead of from the reload value.
            t.count = std::max(0, t.count + int32_t(t.reload) + 1);
        } else {
            t.count = 0;
            t.done = 1;
        }
        // With both reload and select at zero the shift register is held, though the output below
        // is still recomputed from its last bit.
        if (t.reload || t.select) {
            // Taps: bit 12 enables register bit 7, bits 13-20 register bits 0-5, 10, 11.
            const uint32_t taps = a.shifter >> 12;
            const uint32_t tapMask = (taps & 1 ? 0x080 : 0) | ((taps >> 1) & 0x3F) | ((taps >> 7) & 3) << 10;
            // The new bit is the inverse of the tapped bits' parity, so an all-zero register does
            // not lock up. With only the tap for register bit 0, the register runs 0, 1, 2, 5: its
            // lowest bit alternates and the output is a square wave.
            const uint32_t parity = __builtin_parity(a.shifter & tapMask & 0xFFF);
            const uint32_t bit = parity ? 0 : 1;
            // Only the low twelve bits shift. The tap selection above them must survive, as it
            // shares the same word.
            a.shifter = (a.shifter & ~0xFFFu) | (((a.shifter << 1) & 0xFFE) | bit);
        }
        const int32_t s = (a.shifter & 1) ? a.volume : -int32_t(a.volume);
        // Without integration the output is plus or minus the volume. With it, the volume is added
        // to the previous output and held in eight bits: 100 plus 50 gives 127.
        if (!a.integrate) outputs_[size_t(c)] = int8_t(s);
        else outputs_[size_t(c)] = int8_t(std::clamp(outputs_[size_t(c)] + s, -128, 127));
    }
    if (!linked) offerEvent(t, shift);
}

// Mixes the four channels per side and tells the host only about changes of level. The high
// nibbles of the mute, enable and attenuation registers serve the left side, the low ones the
// right. Output 100 with attenuation 0x8F gives 50 on the left and 93 on the right.
void MikeyChip::updateSound() {
    int32_t left = 0, right = 0;
    for (int c = 0; c < 4; ++c) {
        const int32_t out = outputs_[size_t(c)];
        if (!(sideMute_ & (0x10u << c)))
            left += (attenEnable_ & (0x10u << c)) ? int32_t(attenuation_[size_t(c)] & 0xF0) * out / 256 : out;
        if (!(sideMute_ & (1u << c)))
            right += (attenEnable_ & (1u << c)) ? int32_t(attenuation_[size_t(c)] & 0x0F) * out / 16 : out;
    }
    // Sound times are in units of four clocks from the start of the sound frame; audioEndOfFrame()
    // must use the same unit.
    const uint32_t time = (system_.gSystemCycleCount - system_.gAudioLastUpdateCycle) >> 2;
    if (left != lastLeft_) {
        vtsound_change(system_.host, time, left - lastLeft_, 0);
        lastLeft_ = left;
    }
    if (right != lastRight_) {
        vtsound_change(system_.host, time, right - lastRight_, 1);
        lastRight_ = right;
    }
}

void MikeyChip::audioEndOfFrame() {
    // The frame's length is measured from the old starting point, so this call has to come before
    // gAudioLastUpdateCycle moves. The levels last sent are kept, as the sound carries on across
    // frames.
    vtsound_end_frame(system_.host, (system_.gSystemCycleCount - system_.gAudioLastUpdateCycle) >> 2);
    system_.gAudioBufferPointer = 0;
    system_.gAudioLastUpdateCycle = system_.gSystemCycleCount;
}

void MikeyChip::update() {
    LynxSystem& s = system_;
    // Folded well before 32 bits run out, because event and wake-up times are compared directly
    // with the clock and a wrap would break their order. gNextTimerEvent is not folded, since it
    // is rebuilt just below.
    if (s.gSystemCycleCount >= 0xF0000001u) {
        s.gSystemCycleCount &= 0x7FFFFFFF;
        ++s.clockFolds;
        s.gLastRunCycleCount ^= 0x80000000u;
        s.gThrottleNextCycleCheckpoint ^= 0x80000000u;
        s.gAudioLastUpdateCycle ^= 0x80000000u;
        foldClock();
        // Zero means that no wake-up is set. Flipping its top bit would turn it into a real time.
        if (s.gCPUWakeupTime) {
            s.gCPUWakeupTime ^= 0x80000000u;
            s.gIRQEntryCycle ^= 0x80000000u;
        }
    }
    // Starts at the latest possible time; each running unit then lowers it to its own next event.
    s.gNextTimerEvent = 0xFFFFFFFF;
    if (s.gCPUWakeupTime) {
        // A wake-up still ahead is offered as an event, so that an update takes place then. Once
        // it is reached, the sleep ends here.
        if (s.gSystemCycleCount < s.gCPUWakeupTime) {
            s.gNextTimerEvent = s.gCPUWakeupTime;
        } else {
            s.gSystemCPUSleep = s.gSystemCPUSleep_Saved = s.gCPUWakeupTime = 0;
        }
    }
    lineClocks_ = 0;
    updateTimer0();
    updateTimer2();
    updateTimer4();
    // The serial interrupt follows a condition, not a moment: clearing its status bit does not
    // last while the transmitter is idle or a word is unread and the matching enable is set.
    if ((txCountdown_ == idle && txIntEnable_) || (rxReady_ && rxIntEnable_)) {
        status_ |= 0x10;
        s.gSystemIRQ = 1;
    }
    // The order is that of the carry chain, 1 to 3 to 5 to 7 and on through the four sound
    // channels. Each needs the borrow its source has just produced; another order would delay or
    // repeat carries. Timer 6 is outside the chain.
    updateGeneric(1, 0);
    updateGeneric(3, timers_[1].borrowOut);
    updateGeneric(5, timers_[3].borrowOut);
    updateGeneric(7, timers_[5].borrowOut);
    updateGeneric(6, 0);
    if (s.gAudioEnabled) {
        updateAudio(0, timers_[7].borrowOut);
        updateAudio(1, audio_[0].t.borrowOut);
        updateAudio(2, audio_[1].t.borrowOut);
        updateAudio(3, audio_[2].t.borrowOut);
        updateSound();
    }
    s.gSystemIRQ = status_ != 0;
    if (status_ && s.gSystemCPUSleep) s.gSystemCPUSleep = s.gSystemCPUSleep_Saved = 0;
    // Added last so that all timers in this update work from the same clock. The display's share
    // is then seen as elapsed time by the next one.
    s.gSystemCycleCount += lineClocks_;
}

// ---- Display -----------------------------------------------------------------------

namespace {
uint32_t bytesPerPixel(uint32_t format) {
    switch (format) {
    case 0: return 1;
    case 1:
    case 2:
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    // Zero makes displayRenderLine() skip drawing for an unknown format while the line timing
    // carries on.
    default: return 0;
    }
}
}  // namespace

void MikeyChip::buildColourMap() {
    for (uint32_t c = 0; c < 4096; ++c) {
        // The index is a palette entry as the registers build it: blue in the top four bits, red
        // in the middle, green at the bottom. Entry 0x0F0 is therefore full red, 0xFF0000 in
        // format 5.
        const uint32_t g = c & 15, r = (c >> 4) & 15, b = c >> 8;
        // The top bits are repeated at the bottom so that full scale stays full scale: 15 becomes
        // 31, where a plain shift would stop at 30, and 8 becomes 17.
        auto x5 = [](uint32_t x) { return (x << 1) | (x >> 3); };
        auto x6 = [](uint32_t x) { return (x << 2) | (x >> 2); };
        uint32_t v = 0;
        switch (format_) {
        case 0: v = (r >> 1) << 5 | (g >> 1) << 2 | (b >> 2); break;
        case 1: v = x5(b) << 10 | x5(g) << 5 | x5(r); break;
        case 2: v = x5(r) << 10 | x5(g) << 5 | x5(b); break;
        case 3: v = x5(r) << 11 | x6(g) << 5 | x5(b); break;
        case 4: v = (b * 0x11) | (g * 0x11) << 8 | (r * 0x11) << 16; break;  // stored byte by byte
        case 5: v = (r * 0x11) << 16 | (g * 0x11) << 8 | b * 0x11; break;
        default: v = 0; break;
        }
        colourMap_[c] = v;
    }
}

// No line is drawn until displayEndOfFrame() has set a starting position for the new rotation and
// pitch, which is why hasWritePos_ is cleared.
void MikeyChip::displaySetAttributes(uint32_t rotate, uint32_t format, uint32_t pitch, DisplayCallback callback,
                                     void* context, uint32_t objref) {
    rotation_ = rotate;
    format_ = format;
    pitch_ = pitch;
    callback_ = callback;
    callbackContext_ = context;
    objref_ = objref;
    hasWritePos_ = false;
    picture_ = callback ? callback(context, objref) : nullptr;
    if (format > 5) system_.reportError("MikeyChip::SetScreenAttributes() - Unrecognised display format");
    buildColourMap();
    // Both timers are brought to the brink. With lastCount moved back by more than one count, the
    // next update makes timer 0 borrow, if it is running, and that borrow ends timer 2's frame, so
    // drawing starts at a fresh frame instead of part way down.
    for (int n : {0, 2}) {
        MikeyTimer& t = timers_[size_t(n)];
        t.count = 0;
        t.lastCount -= (1u << (t.select + 4)) + 1;
    }
    system_.gNextTimerEvent = system_.gSystemCycleCount;
}

// Gives a usable display to a program that sets none up: a line of 159 counts of 16 clocks, 2544
// in all, and 105 lines a frame. The fields are set directly, not through controlA(), so no
// interrupt is enabled.
void MikeyChip::presetForHomebrew() {
    MikeyTimer& t0 = timers_[0];
    t0.reload = 0x9E;
    t0.reloadEnabled = 0x10;
    t0.countEnabled = 0x08;
    t0.select = 0;
    MikeyTimer& t2 = timers_[2];
    t2.reload = 0x68;
    t2.reloadEnabled = 0x10;
    t2.countEnabled = 0x08;
    t2.select = 7;
    displayControl_ = {1, 0, 0, 1};
}

uint32_t MikeyChip::displayRenderLine() {
    if (!picture_ || !hasWritePos_ || !displayControl_[0]) return 0;
    LynxSystem& s = system_;
    if (mask_ & 1) {
        status_ |= 1;
        s.gSystemIRQ = 1;
    }
    const uint32_t d = lineDMACounter_, b = timers_[2].reload;
    blank_ = (d == b - 2 || d == b - 3 || d == b - 4) ? 1 : 0;
    if (d == b - 3) {
        // The start is aligned to four bytes. A flipped picture is read backwards, so it begins at
        // the last byte of its group.
        dmaAddress_ = (displayAddress_ & 0xFFFC) + (displayControl_[1] ? 3 : 0);
        linesLeft_ = 102;
    }
    if (d) lineDMACounter_ = d - 1;
    if (!linesLeft_) return 0;
    --linesLeft_;

    const uint32_t bpp = bytesPerPixel(format_);
    int64_t pixelStep = 0, lineStep = 0;
    // Steps are in bytes through the host picture. Upright at four bytes a pixel and pitch 640,
    // they are 4 and 640; the two sideways rotations run pixels along a column and move one column
    // per line. Another value leaves pixelStep at zero and nothing is drawn.
    switch (rotation_) {
    case 1: pixelStep = bpp, lineStep = pitch_; break;
    case 2: pixelStep = pitch_, lineStep = -int64_t(bpp); break;
    case 3: pixelStep = -int64_t(bpp), lineStep = -int64_t(pitch_); break;
    case 4: pixelStep = -int64_t(pitch_), lineStep = bpp; break;
    default: break;
    }
    if (bpp && pixelStep) {
        const bool flip = displayControl_[1] != 0;
        // The line's sixteen host colours, looked up once.
        uint32_t pens[16];
        // Palette writes made during a line show from the next line on.
        for (int n = 0; n < 16; ++n) pens[n] = colourMap_[palette_[size_t(n)] & 0xFFF];
        const int64_t limit = int64_t(LynxHost::pictureWords * 4);
        // The positions move steadily in one direction, so the first and last of the 160 pixels
        // being inside proves the whole line is.
        const int64_t first = writeOffset_, last = writeOffset_ + 159 * pixelStep;
        const bool inside = first >= 0 && last >= 0 && first + bpp <= limit && last + bpp <= limit;
        if (bpp == 4 && inside) {
            // 32-bit pixels, the whole line inside the picture: straight stores.
            uint8_t* p = picture_ + writeOffset_;
            for (int i = 0; i < 80; ++i) {
                const uint8_t byte = ram_[dmaAddress_];
                // Adding 0xFFFF under the mask is a step back by one. The address stays within 16
                // bits, which the unmasked RAM read above relies on.
                dmaAddress_ = (dmaAddress_ + (flip ? 0xFFFF : 1)) & 0xFFFF;
                const uint32_t a = pens[flip ? byte & 15 : byte >> 4], b = pens[flip ? byte >> 4 : byte & 15];
                std::memcpy(p, &a, 4);
                std::memcpy(p + pixelStep, &b, 4);
                p += 2 * pixelStep;
            }
        } else {
            int64_t at = writeOffset_;
            auto put = [&](uint32_t nibble) {
                // A pixel outside the picture is skipped, but the position still advances, so
                // later pixels land in their right places.
                if (at >= 0 && at + bpp <= limit) {
                    const uint32_t v = pens[nibble];
                    uint8_t* p = picture_ + at;
                    switch (bpp) {
                    case 1: *p = uint8_t(v); break;
                    case 2: {
                        const uint16_t h = uint16_t(v);
                        std::memcpy(p, &h, 2);
                        break;
                    }
                    case 3: p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16); break;
                    default: std::memcpy(p, &v, 4); break;
                    }
                }
                at += pixelStep;
            };
            for (int i = 0; i < 80; ++i) {
                const uint8_t byte = ram_[dmaAddress_ & 0xFFFF];
                if (!flip) {
                    dmaAddress_ = (dmaAddress_ + 1) & 0xFFFF;
                    put(byte >> 4);
                    put(byte & 15);
                } else {
                    dmaAddress_ = (dmaAddress_ - 1) & 0xFFFF;
                    put(byte & 15);
                    put(byte >> 4);
                }
            }
        }
    } else {
        // The display address advances by a line's 80 bytes even when nothing is drawn, which
        // keeps the following lines in step.
        dmaAddress_ = (dmaAddress_ + (displayControl_[1] ? -80 : 80)) & 0xFFFF;
    }
    writeOffset_ += lineStep;
    return 720;
}

void MikeyChip::displayEndOfFrame() {
    LynxSystem& s = system_;
    linesLeft_ = 0;
    lineDMACounter_ = timers_[2].reload;
    if (s.gCPUWakeupTime) s.gCPUWakeupTime = s.gSystemCPUSleep = s.gSystemCPUSleep_Saved = 0;
    if (mask_ & 4) {
        status_ |= 4;
        s.gSystemIRQ = 1;
    }
    // The host is asked for a picture at each frame end and may hand over a different one. Null
    // stops drawing until a later frame supplies one.
    if (callback_) picture_ = callback_(callbackContext_, objref_);
    const uint32_t bpp = bytesPerPixel(format_);
    hasWritePos_ = true;
    // The first pixel lies in the corner that the rotation calls for. Case 3 uses 16319, which is
    // 160 * 102 - 1, the last pixel of a picture whose pitch is exactly 160 pixels; case 4 starts
    // at the left of the last row.
    switch (rotation_) {
    case 2: writeOffset_ = 101 * bpp; break;
    case 3: writeOffset_ = 16319 * int64_t(bpp); break;
    case 4: writeOffset_ = 159 * int64_t(pitch_); break;
    default: writeOffset_ = 0; break;
    }
}

// ---- Registers ---------------------------------------------------------------------

void MikeyChip::controlA(int n, uint8_t d) {
    MikeyTimer& t = timers_[size_t(n)];
    // Timer 4 has no enable here: the serial interrupts are enabled through register 0x8C.
    if (n != 4) mask_ = (mask_ & ~(1u << n)) | ((d >> 7) & 1) << n;
    t.reloadEnabled = d & 0x10;
    t.countEnabled = d & 0x08;
    t.select = d & 7;
    if (d & 0x40) t.done = 0;
    // Counting starts from now, so time spent stopped is not taken for elapsed counts.
    if (d & 0x48) {
        t.lastCount = system_.gSystemCycleCount;
        system_.gNextTimerEvent = system_.gSystemCycleCount;
    }
}

// Some reads have effects: a timer's count first runs update() to be current, and 0x8D releases
// the receive buffer. A sound channel's count is returned as of the last update.
uint8_t MikeyChip::peek(uint32_t address) {
    const uint32_t off = address & 0xFF;
    LynxSystem& s = system_;
    if (off < 0x20) {
        const int n = int(off >> 2);
        MikeyTimer& t = timers_[size_t(n)];
        switch (off & 3) {
        case 0: return uint8_t(t.reload);
        case 1: return uint8_t(((mask_ >> n) & 1) << 7 | (t.reloadEnabled ? 0x10 : 0) | (t.countEnabled ? 8 : 0) | t.select);
        case 2: update(); return uint8_t(t.count);
        default: return uint8_t((t.done ? 8 : 0) | (t.spare ? 4 : 0) | (t.borrowIn ? 2 : 0) | (t.borrowOut ? 1 : 0));
        }
    }
    if (off < 0x40) {
        MikeyAudio& a = audio_[(off - 0x20) >> 3];
        MikeyTimer& t = a.t;
        switch (off & 7) {
        case 0: return uint8_t(a.volume);
        case 1: return uint8_t(a.shifter >> 13);
        case 2: return uint8_t(outputs_[(off - 0x20) >> 3]);
        case 3: return uint8_t(a.shifter);
        case 4: return uint8_t(t.reload);
        case 5:
            return uint8_t(((a.shifter >> 12) & 1) << 7 | (a.integrate ? 0x20 : 0) | (t.reloadEnabled ? 0x10 : 0) |
                           (t.countEnabled ? 8 : 0) | t.select);
        case 6: return uint8_t(t.count);
        default:
            return uint8_t(((a.shifter >> 8) & 0xF) << 4 | (t.spare ? 8 : 0) | (t.borrowIn ? 2 : 0) | (t.borrowOut ? 1 : 0));
        }
    }
    if (off >= 0x40 && off <= 0x43) return attenuation_[off - 0x40];
    if (off >= 0xA0 && off <= 0xAF) return uint8_t(palette_[off - 0xA0] & 0x0F);
    if (off >= 0xB0 && off <= 0xBF) return uint8_t(palette_[off - 0xB0] >> 4);
    switch (off) {
    case 0x44: return uint8_t(attenEnable_);
    case 0x50: return uint8_t(sideMute_);
    case 0x80:
    case 0x81: return uint8_t(status_);
    case 0x84:
    case 0x85: return 0;
    case 0x86: return 0x80;
    case 0x88: return 1;
    case 0x8B: {
        uint8_t v = 0;
        const uint32_t w = ioData_, dir = ioDirection_;
        // A pin driven out reads back what was written. As an input it shows the EEPROM's data
        // line if the cartridge has one.
        if (dir & 0x10) v |= w & 0x10;
        else v |= s.eeprom ? uint8_t(s.eeprom->dataOut() << 4) : (w & 0x10);
        if (dir & 0x08) v |= ((w & 0x08) && blank_) ? 0 : 0x08;
        if (dir & 0x04) v |= w & 0x04;
        if (dir & 0x02) v |= w & 0x02;
        v |= (dir & 0x01) ? (w & 0x01) : 1;
        return v;
    }
    case 0x8C:
        return uint8_t((txCountdown_ == idle ? 0xA0 : 0) | (rxReady_ ? 0x40 : 0) | (overrun_ ? 8 : 0) | (error2_ ? 4 : 0) |
                       ((rxData_ >> 15) & 1) << 1 | ((rxData_ >> 8) & 1));
    case 0x8D: rxReady_ = 0; return uint8_t(rxData_);
    case 0x94: return uint8_t(displayAddress_);
    case 0x95: return uint8_t(displayAddress_ >> 8);
    default: return 0xFF;
    }
}

void MikeyChip::poke(uint32_t address, uint8_t data) {
    const uint32_t off = address & 0xFF;
    LynxSystem& s = system_;
    if (off < 0x20) {
        const int n = int(off >> 2);
        MikeyTimer& t = timers_[size_t(n)];
        switch (off & 3) {
        case 0: t.reload = data; break;
        case 1: controlA(n, data); break;
        case 2:
            t.count = data;
            s.gNextTimerEvent = s.gSystemCycleCount;
            break;
        default:
            // These hold the masked bit itself, such as 8 or 4, not 1, so test them for non-zero
            // only.
            t.done = data & 8, t.spare = data & 4, t.borrowIn = data & 2, t.borrowOut = data & 1;
            break;
        }
        return;
    }
    if (off <= 0x50) {
        if (off < 0x40) {
            const size_t c = (off - 0x20) >> 3;
            MikeyAudio& a = audio_[c];
            MikeyTimer& t = a.t;
            switch (off & 7) {
            case 0: a.volume = int8_t(data); break;
            case 1: a.shifter = (a.shifter & ~(0xFFu << 13)) | uint32_t(data) << 13; break;
            case 2: outputs_[c] = int8_t(data); break;
            case 3: a.shifter = (a.shifter & ~0xFFu) | data; break;
            case 4:
                // Leaving a reload of zero restarts the timing, so that the time spent at zero is
                // not counted.
                if (data && !t.reload) {
                    t.lastCount = s.gSystemCycleCount;
                    s.gNextTimerEvent = s.gSystemCycleCount;
                }
                t.reload = data;
                break;
            case 5:
                t.reloadEnabled = data & 0x10;
                t.countEnabled = data & 0x08;
                t.select = data & 7;
                a.integrate = data & 0x20;
                if (data & 0x40) t.done = 0;
                a.shifter = (a.shifter & ~(1u << 12)) | uint32_t(data >> 7) << 12;
                if (data & 0x48) {
                    t.lastCount = s.gSystemCycleCount;
                    s.gNextTimerEvent = s.gSystemCycleCount;
                }
                break;
            case 6: t.count = data; break;
            default:
                a.shifter = (a.shifter & ~0xF00u) | uint32_t(data >> 4) << 8;
                t.spare = data & 4, t.borrowIn = data & 2, t.borrowOut = data & 1;
                break;
            }
        } else if (off <= 0x43) {
            attenuation_[off - 0x40] = data;
        } else if (off == 0x44) {
            attenEnable_ = data;
        } else if (off == 0x50) {
            sideMute_ = data;
        }
        // Sound registers act at once: the new mix goes to the host with the time of this write.
        updateSound();
        return;
    }
    if (off >= 0xA0 && off <= 0xAF) {
        palette_[off - 0xA0] = (palette_[off - 0xA0] & 0xFF0) | (data & 0x0F);
        return;
    }
    if (off >= 0xB0 && off <= 0xBF) {
        palette_[off - 0xB0] = (palette_[off - 0xB0] & 0x00F) | uint32_t(data) << 4;
        return;
    }
    switch (off) {
    case 0x80:
        // Ones clear: status 0x05 written with 0x01 leaves 0x04. The requested update then works
        // out the interrupt line again.
        status_ &= ~uint32_t(data);
        s.gSystemIRQ = (status_ & mask_) != 0;
        s.gNextTimerEvent = s.gSystemCycleCount;
        break;
    case 0x81:
        status_ |= data;
        s.gSystemIRQ = (status_ & mask_) != 0;
        s.gNextTimerEvent = s.gSystemCycleCount;
        break;
    case 0x87:
        // The text is built before reset() so that it names the PC of this write. gSystemHalt is
        // set after it, so it holds whatever reset() does.
        if (!(data & 2)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Runtime Alert - System Halted\nMikeyChip::Poke(SYSCTL1) - Lynx power down occured at PC=$%04x.\n"
                          "Resetting system.",
                          s.cpu->PC);
            s.reportError(text);
            s.reset();
            s.gSystemHalt = 1;
        }
        // The strobe comes first: it may shift the address counter, and the EEPROM must sample the
        // counter as the strobe left it.
        s.cart->cartAddressStrobe(data & 1);
        s.eepromCounter(s.cart->counter());
        break;
    case 0x8A:
        ioDirection_ = data;
        // Switching the pin to output drives out the data bit written earlier, so a change of
        // direction alone can alter the EEPROM's input.
        s.eepromIO(ioDirection_, ioData_);
        break;
    case 0x8B:
        ioData_ = data;
        s.cart->cartAddressData(data & 2);
        if (ioDirection_ & 0x10) s.cart->setBank1WriteEnable(data & 0x10);
        s.eepromIO(ioDirection_, ioData_);
        break;
    case 0x8C:
        txIntEnable_ = data & 0x80;
        rxIntEnable_ = data & 0x40;
        serialBit4_ = data & 0x10;
        serialBit0_ = data & 0x01;
        sendBreak_ = data & 0x02;
        if (data & 0x08) error2_ = overrun_ = 0;
        // The first break word starts at once; serialUpdate() repeats it every time the countdown
        // runs out until the bit is cleared.
        if (sendBreak_) {
            txCountdown_ = 11;
            loopBack(0x8000);
        }
        break;
    case 0x8D:
        txData_ = data;
        txCountdown_ = 11;
        loopBack(data);
        break;
    case 0x91:
        // The sprites are painted in one go, and the processor then sleeps for the clocks they
        // cost. update() ends the sleep at that time, or earlier on an interrupt or the end of a
        // frame.
        s.gCPUWakeupTime = s.gSystemCycleCount + s.suzy->paintSprites();
        s.gSystemCPUSleep = 1;
        break;
    case 0x92:
        for (int b = 0; b < 4; ++b) displayControl_[size_t(b)] = (data >> b) & 1;
        break;
    case 0x94: displayAddress_ = (displayAddress_ & 0xFF00) | data; break;
    case 0x95: displayAddress_ = (displayAddress_ & 0x00FF) | uint32_t(data) << 8; break;
    case 0x9C:
    case 0x9D:
    case 0x9E: s.reportError("MikeyChip::Poke() - Write to MTEST2"); break;
    default: break;
    }
}

// ---- Snapshot ----------------------------------------------------------------------

namespace {
bool putTimer(StateWriter& w, const MikeyTimer& t) {
    bool ok = true;
    // The order is the record's format and must match getTimer(). A count below zero survives the
    // trip through an unsigned word.
    for (uint32_t v : {t.reload, t.reloadEnabled, t.countEnabled, t.select, uint32_t(t.count), t.done, t.spare,
                       t.borrowIn, t.borrowOut, t.lastLinkCarry, t.lastCount})
        ok &= putWord(w, v);
    return ok;
}
bool getTimer(StateReader& r, MikeyTimer& t) {
    uint32_t count = 0;
    const bool ok = getWord(r, t.reload) && getWord(r, t.reloadEnabled) && getWord(r, t.countEnabled) &&
                    getWord(r, t.select) && getWord(r, count) && getWord(r, t.done) && getWord(r, t.spare) &&
                    getWord(r, t.borrowIn) && getWord(r, t.borrowOut) && getWord(r, t.lastLinkCarry) && getWord(r, t.lastCount);
    t.count = int32_t(count);
    return ok;
}
// The counter is eight bits (below zero only within an update, never by more than one
// update's steps): a count past it made the wait to the timer's next event wrap to
// nothing, and a sleeping processor then waited for it for ever.
bool timerSane(const MikeyTimer& t) {
    // These limits bound the wait in offerEvent(): at most 256 counts shifted by 14, about four
    // million clocks, far below the range of the clock.
    return t.reload <= 0xFF && t.select <= 7 && t.count <= 0xFF && t.count >= -int32_t(maxElapsed);
}
}  // namespace

bool MikeyChip::saveState(StateWriter& w) {
    bool ok = putTag(w, "MikeyChip::ContextSave");
    for (uint32_t v : {displayAddress_, reserved_, status_, mask_}) ok &= putWord(w, v);
    for (uint32_t v : palette_) ok &= putWord(w, v);
    for (uint32_t v : {ioData_, blank_, ioDirection_}) ok &= putWord(w, v);
    for (uint32_t v : displayControl_) ok &= putWord(w, v);
    for (const auto& t : timers_) ok &= putTimer(w, t);
    for (size_t c = 0; c < 4; ++c) {
        ok &= putTimer(w, audio_[c].t);
        const uint8_t vo[2] = {uint8_t(audio_[c].volume), uint8_t(outputs_[c])};
        ok &= putBytes(w, vo, 2);
        ok &= putWord(w, audio_[c].integrate);
        ok &= putWord(w, audio_[c].shifter);
    }
    ok &= putWord(w, sideMute_);
    for (uint32_t v : {rxIntEnable_, txIntEnable_, uint32_t(txCountdown_), uint32_t(rxCountdown_), sendBreak_, txData_,
                       rxData_, rxReady_, serialBit4_, serialBit0_})
        ok &= putWord(w, v);
    return ok;
}

// Fields are overwritten as they are read, so a failure leaves the chip partly loaded. Values are
// not judged here; validAfterLoad() does that.
bool MikeyChip::loadState(StateReader& r) {
    if (!getTag(r, "MikeyChip::ContextSave")) return false;
    if (!getWord(r, displayAddress_) || !getWord(r, reserved_) || !getWord(r, status_) || !getWord(r, mask_)) return false;
    for (uint32_t& v : palette_)
        if (!getWord(r, v)) return false;
    if (!getWord(r, ioData_) || !getWord(r, blank_) || !getWord(r, ioDirection_)) return false;
    for (uint32_t& v : displayControl_)
        if (!getWord(r, v)) return false;
    for (auto& t : timers_)
        if (!getTimer(r, t)) return false;
    for (size_t c = 0; c < 4; ++c) {
        uint8_t vo[2];
        if (!getTimer(r, audio_[c].t) || !getBytes(r, vo, 2) || !getWord(r, audio_[c].integrate) ||
            !getWord(r, audio_[c].shifter))
            return false;
        audio_[c].volume = int8_t(vo[0]);
        outputs_[c] = int8_t(vo[1]);
    }
    uint32_t tx, rx;
    if (!getWord(r, sideMute_) || !getWord(r, rxIntEnable_) || !getWord(r, txIntEnable_) || !getWord(r, tx) ||
        !getWord(r, rx) || !getWord(r, sendBreak_) || !getWord(r, txData_) || !getWord(r, rxData_) || !getWord(r, rxReady_) ||
        !getWord(r, serialBit4_) || !getWord(r, serialBit0_))
        return false;
    txCountdown_ = int32_t(tx);
    rxCountdown_ = int32_t(rx);
    return true;
}

// Holds state that saveState() does not write, in the order loadExtras() reads it. The picture,
// its format and its rotation are in neither; displaySetAttributes() supplies those.
void MikeyChip::saveExtras(StateWriter& w) const {
    for (uint8_t a : attenuation_) w.u8(a);
    w.u32(attenEnable_);
    for (uint32_t q : rxQueue_) w.u32(q);
    for (uint32_t v : {rxOut_, rxWaiting_, error2_, overrun_, uint32_t(lastLeft_), uint32_t(lastRight_), lineDMACounter_,
                       linesLeft_, dmaAddress_})
        w.u32(v);
    w.i64(writeOffset_);
    w.boolean(hasWritePos_);
}

void MikeyChip::loadExtras(StateReader& r) {
    const uint8_t* atten = r.view(4);  // null when the state ends early
    const uint32_t attenEnable = r.u32();
    std::array<uint32_t, 32> queue;
    for (uint32_t& q : queue) q = r.u32();
    uint32_t v[9];
    for (uint32_t& x : v) x = r.u32();
    const int64_t offset = r.i64();
    const bool hasPos = r.boolean();
    // Everything is read into locals and checked before any member changes, so a refused record
    // leaves these fields as they were. v[0] indexes the 32-word ring and v[8] indexes RAM
    // directly, so their limits guard memory accesses.
    if (r.failed() || !atten || v[0] >= 32 || v[1] > 32 || v[6] > 0xFF || v[7] > 102 || v[8] > 0xFFFF || offset < -1000000 ||
        offset > 1000000 || int32_t(v[4]) < -2048 || int32_t(v[4]) > 2048 || int32_t(v[5]) < -2048 ||
        int32_t(v[5]) > 2048) {
        r.fail();
        return;
    }
    std::copy_n(atten, attenuation_.size(), attenuation_.begin());
    attenEnable_ = attenEnable;
    rxQueue_ = queue;
    rxOut_ = v[0], rxWaiting_ = v[1], error2_ = v[2], overrun_ = v[3];
    lastLeft_ = int32_t(v[4]), lastRight_ = int32_t(v[5]);
    lineDMACounter_ = v[6], linesLeft_ = v[7], dmaAddress_ = v[8];
    writeOffset_ = offset;
    hasWritePos_ = hasPos;
}

bool MikeyChip::validAfterLoad() const {
    for (uint32_t p : palette_)
        if (p > 0xFFF) return false;
    for (const auto& t : timers_)
        if (!timerSane(t)) return false;
    // The shift register has 21 bits: twelve of register and nine of taps.
    for (const auto& a : audio_)
        if (!timerSane(a.t) || a.shifter >= (1u << 21)) return false;
    // 55 is the longest countdown that serialUpdate() sets. Any negative value but idle would
    // never reach zero and would stall the port.
    auto countdownOK = [](int32_t c) { return c == idle || (c >= 0 && c <= 55); };
    return displayAddress_ <= 0xFFFF && countdownOK(txCountdown_) && countdownOK(rxCountdown_) && status_ <= 0xFF &&
           mask_ <= 0xFF;
}

}  // namespace vantile::lynx
