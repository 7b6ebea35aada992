// Colour-clock stepping: the per-line slot plan decides who owns each memory slot
// (refresh, disk, audio, sprites, bitplanes fixed by the plan; then copper, blitter
// or CPU), so a CCK costs one table lookup and a small switch.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>

namespace vantile::amiga {

namespace {

// Plane index to CCK offset within a fetch group: low resolution (widths 1, 2, 4),
// then high resolution (widths 1, 2, 4).
constexpr int positionTables[6][8] = {
    {7, 3, 1, 5, 0, 2, 4, 6},     {7, 3, 1, 5, 0, 2, 4, 6},     {7, 3, 1, 5, 0, 2, 4, 6},
    {3, 1, 2, 0, -1, -1, -1, -1}, {3, 1, 2, 0, 7, 5, 6, 4},     {3, 1, 2, 0, 7, 5, 6, 4},
};

}  // namespace

int AmigaMachine::numberOfPlanes() const {
    if (aga && (bplcon0 & 0x10)) return 8;
    return (bplcon0 >> 12) & 7;
}

int AmigaMachine::verticalStart() const {
    if (!diwhighWritten) return diwstrt >> 8;
    return (diwhigh & 7) << 8 | (diwstrt >> 8);
}

int AmigaMachine::verticalStop() const {
    if (!diwhighWritten) return (diwstop & 0x8000) ? (diwstop >> 8) : ((diwstop >> 8) | 0x100);
    return (diwhigh & 0x700) | (diwstop >> 8);
}

void AmigaMachine::buildPlan() {
    // Most lines plan like the one before: everything the plan depends on is its key.
    bool inWindow = vpos >= verticalStart() && vpos < verticalStop();
    const std::array<int, 8> key{lineCCKs, dmacon, inWindow, ddfstrt, ddfstop, bplcon0, fmode, switches().fetchOld};
    if (key == planKey) return;
    planKey = key;
    buildPlanSlots();
    // For quiet spans: the next clock with a planned owner or the fetch end, and each
    // fetch slot's word index in the line.
    const int used = std::min<int>(lineCCKs + 8, 256);
    nextSlot[used] = 255;
    grantAt[used] = 0x7FFF;
    for (int h = used - 1; h >= 0; --h) {
        const uint8_t code = plan[h];
        nextSlot[h] = (code || h == fetchEndCCK) ? static_cast<uint8_t>(h) : nextSlot[h + 1];
        if (code >= 32) planWord[h] = static_cast<uint8_t>(fetchWidth * ((h - fetchStartCCK) / fetchGroupLen));
        // Refresh and bitplane slots are never the processor's; disk, audio and sprite
        // slots are when their owner does not want them (the lazy window ends before
        // any that does).
        const bool owned = code >= 2 && code < 32;
        grantAt[h] = (!(h & 1) && (code == 0 || owned)) ? static_cast<uint16_t>(h) : grantAt[h + 1];
    }
    int count = 0;
    for (int h = 0; h < used; ++h) {
        fetchesFrom[h] = static_cast<uint8_t>(count);
        if (plan[h] >= 32) plannedFetches[count++] = {static_cast<uint8_t>(h), static_cast<uint8_t>(plan[h] - 32), planWord[h]};
    }
    fetchesFrom[used] = static_cast<uint8_t>(count);
    plannedFetches[count] = {255, 0, 0};
    plannedPlanes = fetchStartCCK >= 0 ? numberOfPlanes() : 0;
    for (int p = 0; p < plannedPlanes; ++p) {
        int before = 0;
        for (int h = 0; h < used; ++h) {
            planeFetchesBefore[p][h] = static_cast<uint8_t>(before);
            if (plan[h] == 32 + p) ++before;
        }
        planeFetchesBefore[p][used] = static_cast<uint8_t>(before);
    }
}

void AmigaMachine::buildPlanSlots() {
    std::fill(plan.begin(), plan.begin() + std::min<int>(lineCCKs + 8, 256), 0);
    plan[1] = plan[3] = plan[5] = plan[225] = 1;
    bool inWindow = vpos >= verticalStart() && vpos < verticalStop();
    if (dmacon & 0x200) {
        if (dmacon & 0x10) plan[7] = plan[9] = plan[11] = 2;
        for (int c = 0; c < 4; ++c)
            if (dmacon & (1 << c)) plan[13 + 2 * c] = static_cast<uint8_t>(3 + c);
        if (dmacon & 0x20) {
            if (!inWindow) {
                for (int s = 21; s <= 51; s += 2) plan[s] = static_cast<uint8_t>(16 + (s - 21) / 2);
            } else if (!aga && (ddfstrt & 0xFC) <= 24) {
                plan[21] = 16;
            } else {
                int limit = aga ? std::max(ddfstrt & 0xFE, 24) : (ddfstrt & 0xFC) - 1;
                plan[21] = 16;
                plan[23] = 17;
                for (int s = 25; s <= 51; s += 2)
                    if (limit >= s + 1) plan[s] = static_cast<uint8_t>(16 + (s - 21) / 2);
            }
        }
    }
    fetchStartCCK = fetchEndCCK = -1;
    int planes = numberOfPlanes();
    if ((dmacon & 0x300) != 0x300 || planes == 0 || !inWindow) return;
    bool hires = bplcon0 & 0x8000;
    int width = 1, g = hires ? 4 : 8;
    if (aga) {
        int f = fmode & 3;
        if (f == 1 || f == 2) {
            width = 2;
            g = hires ? 8 : 16;
        } else if (f == 3) {
            width = 4;
            g = hires ? 16 : 32;
        }
    }
    int start = aga ? (ddfstrt & 0xFE) : (ddfstrt & 0xFC);
    int stop = aga ? (ddfstop & 0x1FE) : (ddfstop & 0x1FC);
    start = std::max(start, 24);
    stop = std::min(stop, 216);
    if (stop < start) return;
    int step = width == 1 ? 8 : g;
    int steps = (stop - start + step - 1) / step;
    // The earlier rule starts at the clamped start; the current one aligns the first group.
    int groupsOld;
    if (!hires && width == 1) {
        groupsOld = ((((stop + 7) & 0x3F8) - start) / 8) + 1;
    } else {
        int m = ((stop - start) + 7) & ~7;
        groupsOld = (m + g - 1) / g + (g < 8 ? 2 : 1);
    }
    int alignedFirst = start;
    while ((alignedFirst - 56) % g != 0) ++alignedFirst;
    const int groupsNew = (step / g) * (steps + 1);
    if (switches().planLog || switches().planLogFrame >= 0) [[unlikely]]
        tracePlan(hires, start, stop, width, g, groupsNew, groupsOld);
    const int first = switches().fetchOld ? start : alignedFirst;
    int groups = switches().fetchOld ? groupsOld : groupsNew;
    groups = std::min(groups, 64 / width);
    int latency = (hires && width == 1) ? 4 : 8;
    fetchStartCCK = first;
    fetchGroupLen = g;
    fetchGroups = groups;
    fetchWidth = width;
    fetchWords = groups * width;
    fetchLatency = latency;
    fetchEndCCK = first + (groups - 1) * g + latency;
    const int* table = positionTables[(hires ? 3 : 0) + (width == 1 ? 0 : width == 2 ? 1 : 2)];
    for (int k = 0; k < groups; ++k)
        for (int p = 0; p < planes; ++p) {
            int o = table[p];
            int at = first + k * g + o;
            if (o >= 0 && at < lineCCKs) plan[at] = static_cast<uint8_t>(32 + p);
        }
}

void AmigaMachine::spriteComparatorsMoved(int n) {
    if (vpos < firstSpriteLine()) return;
    if (vpos == sprVStart[n]) sprDMAActive[n] = true;
    if (vpos == sprVStop[n]) sprDMAActive[n] = false;
}

bool AmigaMachine::spriteSlot(int code) {
    int first = firstSpriteLine();
    if (vpos < first) return false;
    int n = (code - 16) >> 1, w = (code - 16) & 1;
    int width = 1;
    if (aga) {
        int f = (fmode >> 2) & 3;
        width = f == 0 ? 1 : f == 3 ? 4 : 2;
    }
    if (vpos == first || vpos == sprVStop[n]) {
        uint16_t word = chipWord(sprpt[n]);
        sprpt[n] += width * 2;
        if (w == 0) {
            sprpos[n] = word;
        } else {
            sprctl[n] = word;
            sprArmed[n] = false;
            sprVStart[n] = (sprpos[n] >> 8) | ((word >> 2) & 1) << 8;
            sprVStop[n] = (word >> 8) | ((word >> 1) & 1) << 8;
            if (vpos != first) spriteComparatorsMoved(n);
        }
        return true;
    }
    if (!sprDMAActive[n]) return false;
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t(chipWord(sprpt[n] + 2 * i)) << (48 - 16 * i);
    sprpt[n] += width * 2;
    if (w == 0) {
        sprdata[n] = v;
        sprArmed[n] = true;
        sprArmedByDMA[n] = true;
    } else {
        sprdatb[n] = v;
    }
    return true;
}

void AmigaMachine::spritesStartLine() {
    int first = firstSpriteLine();
    for (int n = 0; n < 8; ++n) {
        if (vpos == first || vpos == sprVStop[n]) {
            sprDMAActive[n] = false;
            if (vpos == first && sprArmedByDMA[n] && (dmacon & 0x220) != 0x220) sprArmed[n] = false;
        } else if (vpos == sprVStart[n] && vpos > first) {
            sprDMAActive[n] = true;
        }
    }
}

void AmigaMachine::startLine() {
    lineCCKs = 227 + ((ntsc && (vpos & 1)) ? 1 : 0);
    ciaB.todPulse();
    buildPlan();
    denise.x = 0;
    denise.hamStarted = false;
    planeLoadCount = 0;
    denise.loadCursor[0] = denise.loadCursor[1] = 0;
    spritesStartLine();
    keyboardDelivery();
}

void AmigaMachine::startFrame() {
    vpos = 0;
    if (bplcon0 & 4) {
        interlaced = true;
        lof = !lof;
    } else {
        lof = true;
        interlaced = false;
    }
    linesPerFrame = linesPerFrameBase + ((interlaced && lof) ? 1 : 0);
    frameLinesDone = 0;
    copperFrameRestart();
    for (bool& a : sprDMAActive) a = false;
    denise.loadedByWrite = false;
    ciaA.todPulse();
    intreq |= 0x0020;
    updateIPL();
    denise.x = 0;
}

// The lazy window, inside the quiet one: it also ends before the first disk, audio or
// sprite slot whose owner wants it (audio slots that only store their word excepted),
// and is empty while a blit counts clocks.
void AmigaMachine::quietBounds() {
    settle();
    quietWindow();
    lazyEnd = quietEndDMA = quietEnd;
    audioSlotsLazy = false;
    // An empty window (the copper running, an event due now) has no lazy clocks either.
    if (quietEndPastAudio == ccks) return;
    // Channel events of channels playing by DMA only change the output and ask for a
    // word: settling takes them at their clocks, and the line's audio slots too while
    // every one still ahead only stores its word: a playing channel whose fetch raises
    // no interrupt the processor can see (not at the end of its sample, or its
    // interrupt masked, so the level stays and INTREQR settles first).
    bool dmaOnly = true;
    for (int c = 0; c < 4; ++c)
        if (audState[c] == 2 && !((dmacon & 0x200) && (dmacon & (1 << c)))) dmaOnly = false;
    audioSlotsLazy = true;
    const bool audioInterrupts = intena & 0x4000;
    for (int c = 0; c < 4; ++c) {
        const bool quietFetch = audLeft[c] > 1 || !audioInterrupts || !(intena & (0x80 << c));
        if (hpos <= 13 + 2 * c && plan[13 + 2 * c] == 3 + c && !(audState[c] == 2 && quietFetch))
            audioSlotsLazy = false;
    }
    if (dmaOnly) quietEndDMA = quietEndPastAudio;
    if (dmaOnly && (hpos > 19 || audioSlotsLazy)) lazyEnd = quietEndPastAudio;
    if (blitBusy && (dmacon & 0x240) == 0x240) {
        lazyEnd = ccks;
        return;
    }
    // The first slot from here on whose owner wants it: disk at 7, 9 and 11, audio
    // channel c at 13 + 2c, sprite n at 21 + 4n and 23 + 4n, where the plan gives them.
    if (hpos > 51) return;  // past the last of them
    int best = static_cast<int>(std::min<int64_t>(hpos + (lazyEnd - ccks), 255));
    auto consider = [&](int h, int code) {
        if (h >= hpos && h < best && plan[h] == code) best = h;
    };
    if (dskActive && (dmacon & 0x210) == 0x210)
        for (int h = 7; h <= 11; h += 2) consider(h, 2);
    if (!audioSlotsLazy)
        for (int c = 0; c < 4; ++c)
            if (audWordRequest[c]) consider(13 + 2 * c, 3 + c);
    const int first = firstSpriteLine();
    if (vpos >= first && hpos <= 51)
        for (int n = 0; n < 8; ++n)
            if (vpos == first || vpos == sprVStop[n] || sprDMAActive[n]) {
                consider(21 + 4 * n, 16 + 2 * n);
                consider(23 + 4 * n, 17 + 2 * n);
            }
    lazyEnd = std::min(lazyEnd, ccks + (best - hpos));
}

// The lazy clocks' bitplane fetches in slot order (with the modulos at the fetch's end),
// then their sound (with the audio slots the window passed) and timer counts at once,
// as the quiet window's clocks would have.
void AmigaMachine::settleClocks() {
    const int n = static_cast<int>(ccks - settledAt);
    settledAt = ccks;
    // Every fetch slot lies between the fetch's start and its end.
    const int from = hpos - n;
    if (fetchStartCCK >= 0 && from <= fetchEndCCK && hpos > fetchStartCCK) {
        const PlannedFetch* f = &plannedFetches[fetchesFrom[from]];
        if (fetchWidth == 1) {
            // Plane by plane (fetches only read memory, so their order across planes
            // does not matter): the k-th fetch of a plane is its word k.
            for (int p = 0; p < plannedPlanes; ++p) {
                const int k = planeFetchesBefore[p][from];
                const int end = planeFetchesBefore[p][hpos];
                if (k == end) continue;
                uint16_t* words = &lineWords[p * 64 + k];
                chipWords(bplpt[p], words, end - k);
                bplpt[p] += 2u * unsigned(end - k);
                bpldat[p] = words[end - k - 1];
            }
        } else {
            for (; f->clock < hpos; ++f) fetchPlane(f->plane, f->word);
        }
        // The modulos follow the last fetch.
        if (fetchEndCCK < hpos) {
            int planes = numberOfPlanes();
            for (int p = 0; p < planes; ++p) bplpt[p] += static_cast<uint32_t>((p & 1) ? bplmod2 : bplmod1);
        }
    }
    // The audio slots among the clocks, each before its clock's channel events.
    if (audioSlotsLazy && from <= 19 && hpos > 13) {
        int at = from;
        for (int c = 0; c < 4; ++c) {
            const int h = 13 + 2 * c;
            if (h < from || h >= hpos || plan[h] != 3 + c) continue;
            audioAdvanceEvents(h - at);
            at = h;
            audioSlot(c);
        }
        audioAdvanceEvents(hpos - at);
    } else {
        audioAdvanceEvents(n);
    }
    skipEClocks(n);
}

// The quiet window: colour clocks up to the copper's wake-up, a channel event, a CIA
// underflow and the line's last clock, none while the copper runs.
void AmigaMachine::quietWindow() {
    quietValid = true;
    quietEnd = quietEndPastAudio = ccks;
    const bool copperOn = (dmacon & 0x280) == 0x280;
    if (copState <= 1 && copperOn) return;
    int64_t limit = lineCCKs - 1 - hpos;
    if (copState == 6) {
        limit = std::min(limit, copWakeAt - ccks);
    } else if (copState == 2 && copperOn && (copWaitBFD || !blitBusy)) {
        int v = (vpos & 0xFF) & copWaitVM, wanted = copWaitVP & copWaitVM;
        if (v >= wanted) {
            int wakeH = hpos;
            if (v == wanted) {
                if (copWaitHM != 0x7F) return;
                wakeH = std::max(hpos, 2 * (copWaitHP & 0x7F));
            }
            limit = std::min(limit, std::max(copWaitEvalAt, ccks + (wakeH - hpos)) - ccks);
        }
    }
    if (cdNext != INT64_MAX) limit = std::min(limit, cdNext - ccks - 1);
    int64_t ticks = std::min(ciaA.quietTicks(), ciaB.quietTicks());
    if (ticks < INT64_MAX / 8) limit = std::min(limit, 5 * ticks + 4 - eCount);
    if (limit > 0) quietEndPastAudio = ccks + limit;
    if (audioNextEvent != INT64_MAX) limit = std::min(limit, audioNextEvent - audioSkipped - 1);
    if (limit > 0) quietEnd = ccks + limit;
}

// Colour clocks the processor does not contend for, done in one pass while nothing but
// bitplane fetches, a counting blitter, timers and the sound accumulators moves: stops
// at the quiet window's end and before any other DMA slot that does work and the blit's
// end. Returns false if the next clock is not quiet.
bool AmigaMachine::quietSpan(int64_t target) {
    settle();
    if (!quietValid) quietBounds();
    // Channel events in the span are taken at its end, so it passes them only where no
    // audio slot follows.
    int64_t limit = std::min(target, hpos > 19 ? quietEndDMA : quietEnd) - ccks;
    if (limit <= 0) return false;

    const bool blitCounting = blitBusy && (dmacon & 0x240) == 0x240;
    const int first = firstSpriteLine();
    int h = hpos;
    const int stop = hpos + static_cast<int>(limit);
    for (;;) {
        // Free clocks up to the next planned slot: only a running blit counts them.
        int freeRun = std::min<int>(nextSlot[h], stop) - h;
        if (freeRun > 0) {
            if (blitCounting) {
                int64_t k = std::clamp<int64_t>(blitCyclesLeft - 1, 0, freeRun);
                blitCyclesLeft -= k;
                blitStreak += static_cast<int>(k);
                h += static_cast<int>(k);
                if (k < freeRun) break;
            } else {
                h += freeRun;
            }
        }
        if (h >= stop) break;
        uint8_t code = plan[h];
        bool slotFree = true;
        if (code >= 32) {
            int p = code - 32;
            int i = planWord[h];
            for (int k = 0; k < fetchWidth; ++k, ++i) {
                uint16_t w = chipWord(bplpt[p]);
                bplpt[p] += 2;
                if (i < 64) lineWords[p * 64 + i] = w;
                bpldat[p] = w;
            }
            slotFree = false;
        } else if (code == 1) {
            slotFree = false;
        } else if (code == 2) {
            if (dskActive && (dmacon & 0x210) == 0x210) break;
        } else if (code >= 3 && code <= 6) {
            if (audWordRequest[code - 3]) break;
        } else if (code >= 16) {
            int n = (code - 16) >> 1;
            if (vpos >= first && (vpos == first || vpos == sprVStop[n] || sprDMAActive[n])) break;
        }
        if (slotFree && blitCounting) {
            if (blitCyclesLeft <= 1) break;
            --blitCyclesLeft;
            ++blitStreak;
        }
        if (h == fetchEndCCK) {
            int planes = numberOfPlanes();
            for (int p = 0; p < planes; ++p) bplpt[p] += static_cast<uint32_t>((p & 1) ? bplmod2 : bplmod1);
        }
        ++h;
    }
    int n = h - hpos;
    if (n == 0) return false;
    audioAdvanceEvents(n);
    skipEClocks(n);
    hpos = h;
    ccks += n;
    settledAt = ccks;
    return true;
}

bool AmigaMachine::stepCCK(bool cpuWants) {
    settle();
    dropQuiet();
    bool slotFree = true;
    uint8_t code = plan[hpos];
    if (code) {
        if (code == 1) {
            slotFree = false;
        } else if (code == 2) {
            slotFree = !diskSlot();
        } else if (code <= 6) {
            slotFree = !audioSlot(code - 3);
        } else if (code >= 32) {
            int p = code - 32;
            int i = fetchWidth * ((hpos - fetchStartCCK) / fetchGroupLen);
            for (int k = 0; k < fetchWidth; ++k, ++i) {
                uint16_t w = chipWord(bplpt[p]);
                bplpt[p] += 2;
                if (i < 64) lineWords[p * 64 + i] = w;
                bpldat[p] = w;
            }
            slotFree = false;
        } else if (code >= 16) {
            slotFree = !spriteSlot(code);
        }
    }
    if (hpos == fetchEndCCK) {
        int planes = numberOfPlanes();
        for (int p = 0; p < planes; ++p) bplpt[p] += static_cast<uint32_t>((p & 1) ? bplmod2 : bplmod1);
    }
    if (copState == 2) copperWatch();

    bool granted = false;
    if (copState == 6 && ccks >= copWakeAt) copState = 0;
    if (slotFree) {
        bool blitterOn = (dmacon & 0x240) == 0x240;
        if (hpos & 1) {
            if (blitBusy && blitterOn) {
                if (--blitCyclesLeft <= 0) {
                    blitBusy = false;
                    blitCyclesLeft = 0;
                    setIntreq(0x0040);
                }
                ++blitStreak;
            }
        } else if (copState <= 1 && (dmacon & 0x280) == 0x280) {
            copperCycle();
        } else if (!blitBusy) {
            if (cpuWants) {
                granted = true;
                blitStreak = 0;
            }
        } else if (!blitterOn) {
            if (cpuWants) {
                granted = true;
                blitStreak = 0;
            }
        } else if (cpuWants && !bltpri && blitStreak >= 3) {
            granted = true;
            blitStreak = 0;
        } else {
            if (--blitCyclesLeft <= 0) {
                blitBusy = false;
                blitCyclesLeft = 0;
                setIntreq(0x0040);
            }
            ++blitStreak;
        }
    }
    audioTick();
    if (++eCount == 5) {
        eCount = 0;
        ciaA.tick();
        ciaB.tick();
    }
    ++hpos;
    ++ccks;
    settledAt = ccks;
    if (ccks >= cdNext) [[unlikely]]
        cdEvents();
    if (hpos >= lineCCKs) {
        renderTo(1024);
        finishLine();
        ++vpos;
        hpos = 0;
        lineStartCCK = ccks;
        if (vpos >= linesPerFrame) {
            startFrame();
            frameDone = true;
        }
        startLine();
    }
    return granted;
}

}  // namespace vantile::amiga
